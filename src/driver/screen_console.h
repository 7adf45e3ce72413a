// The Console that draws the screen on the program's own output, a terminal or a console. The
// screen itself is the upgrade's (driver/upgrade.cpp); this only translates its calls for the
// system: on POSIX into control sequences (TerminalConsole, driver/posix_screen_console.cpp),
// on Windows into the console's own calls (platform/console_screen.h,
// driver/windows_screen_console.cpp), which every Windows console takes, with or without
// virtual-terminal processing. A Windows console has no blinking: blinking text shows in its
// colours, steady.
#pragma once

#include <memory>

#include "driver/console.h"
#include "driver/line_source.h"
#include "driver/terminal_console.h"

// `options` as for TerminalConsole: echo the lines of input that nothing echoes, and the PC's
// colours or the terminal's own (on Windows the colours the console had at the start).
std::unique_ptr<Console> openScreenConsole(LineSource input, TerminalConsole::Options options);
