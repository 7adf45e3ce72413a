// The program's standard input and output, and the terminal behind them.
//
// Everything here speaks to the operating system directly; the rest of the program sees only
// these few calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `bytes` to standard output. A failed write is dropped: the screen is a courtesy,
// and losing it must not stop an upgrade half-way.
void writeOutput(std::string_view bytes);
// The same for standard error.
void writeError(std::string_view bytes);

// True when standard input is a terminal, which then echoes what is typed.
bool inputIsTerminal();
// True when standard output is a terminal (on Windows a console).
bool outputIsTerminal();

struct WindowSize {
  int rows;
  int columns;
};

// The size of the terminal window on standard output; nullopt when it is not known.
std::optional<WindowSize> outputSize();

// Reads one line from standard input, in the terminal's own line mode (echo and erase as the
// terminal does them). Returns the line without its line end, at most `keep` bytes of it; nullopt
// when the input ended, or failed, before anything was read.
std::optional<std::string> readInputLine(std::size_t keep);

// Leaves the terminal as it was found: at its end, and when a signal ends the program while it
// lives (see platform/signals.h), it writes `resetSequence` to standard output and restores the
// terminal modes; after a signal a line end follows a reset that is not empty. One guard at a
// time.
class TerminalGuard {
 public:
  explicit TerminalGuard(std::string_view resetSequence);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

}  // namespace platform
