// How the upgrade's screen is shown on the program's output, and whether it fits.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal.h"

enum class ScreenForm {
  kColour,      // the screen in the PC's colours
  kNoColour,    // the same screen in the terminal's own colours
  kTranscript,  // plain lines: no terminal, or one that cannot place text
};

// The form for an output that is a terminal or not, with the environment's TERM and NO_COLOR
// (null when not set): a "dumb" terminal gets the transcript, and a NO_COLOR that is set and not
// empty takes the colours away.
ScreenForm chooseScreenForm(bool outputIsTerminal, const char* term, const char* noColour);

// The window the screens need: the PC's 80 columns, and the rows of the longest run, a completed
// one with notes of shifted item lines: the prompt on row 14, three progress lines, a blank row,
// two rows of completion and three of notes (driver/shifted_items.h), with the cursor on row 24
// at the end. (A failed access list, the longest with an error, ends on row 22.)
inline constexpr platform::WindowSize kScreenNeeds{24, 80};

// What to tell the operator when the window is too small for the screens: the size it has and
// the size it needs, in lines that fit the window, broken at word boundaries. nullopt when it is
// large enough, or of a size not known.
std::optional<std::string> windowTooSmall(std::optional<platform::WindowSize> size);

// What the screen shows instead of itself when the window is made too small for it while the
// program waits for the answer: the two sizes, and that the screen comes back, in lines that fit
// the window, each but the last ending in CR LF.
std::string windowShrunk(platform::WindowSize size);
