// Whether the upgrade's screen can be drawn on the terminal the program writes to.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal.h"

// The window the screens need: the PC's 80 columns, and the rows of the longest run, an access
// list that cannot be written: the prompt on row 14, three progress lines, three lines of error
// and a blank row, with the cursor on row 22 at the end.
inline constexpr platform::WindowSize kScreenNeeds{22, 80};

// What to tell the operator when the window is too small for the screens: the size it has and
// the size it needs. nullopt when it is large enough, or of a size not known.
std::optional<std::string> windowTooSmall(std::optional<platform::WindowSize> size);
