// Where a console's lines come from: a pipe, or a keyboard whose keys the program echoes itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Shows what a typed key did, at the cursor.
using Echo = std::function<void(std::string_view bytes)>;
// Draws the screen again as it was: the program was stopped and continued while it waited, and
// the terminal may show anything by now.
using Redraw = std::function<void()>;

// Reads one line, without its line end; nullopt when the input has ended. A source that echoes
// the keys itself does so through `echo`; every other echoes nothing.
using LineSource =
    std::function<std::optional<std::string>(const Echo& echo, const Redraw& redraw)>;
