// The program's standard input and output, and the terminal behind them.
//
// Everything here speaks to the operating system directly; the rest of the program sees only
// these few calls.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `bytes` to standard output. A failed write is dropped: the screen is a courtesy,
// and losing it must not stop an upgrade half-way. outputLost() tells of it.
void writeOutput(std::string_view bytes);
// The system's reason for the first write to standard output that failed; nothing while none has.
std::optional<std::string> outputLost();
// The same for standard error.
void writeError(std::string_view bytes);

// Writes all of `bytes` to the terminal the keyboard belongs to (the controlling terminal,
// /dev/tty; on Windows the console, CONOUT$), wherever standard output and error go, while a
// TerminalGuard lives and the keyboard is a terminal that standard output is not; dropped
// otherwise.
void writeKeyboardTerminal(std::string_view bytes);

// True when the terminal shows bytes above 127 as UTF-8: the locale's character set (LC_ALL,
// LC_CTYPE or LANG, the first that is set) is UTF-8. Never on Windows, whose console shows the
// file's bytes in its code page.
bool terminalTakesUtf8();

// True when standard input is a terminal: a keyboard, read with readKeyboardLine().
bool inputIsTerminal();
// True when standard output is a terminal (on Windows a console).
bool outputIsTerminal();

struct WindowSize {
  int rows;
  int columns;
};

// The size of the terminal window on standard output; nullopt when it is not known.
std::optional<WindowSize> outputSize();

// Reads one line from standard input that is not a terminal (a pipe, a file). Returns the line
// without its line end, at most `longest` bytes of it; nullopt when the input ended, or failed,
// before anything was read.
std::optional<std::string> readInputLine(std::size_t longest);

// Reads one line typed at the keyboard, standard input being a terminal; at most `longest` bytes
// of it are kept. nullopt when the input ends (Ctrl-D on an empty line; Ctrl-Z then Enter on
// Windows) or fails.
//
// POSIX, while a TerminalGuard lives: key by key, the program doing the line editing (erase,
// erase word, kill, with the terminal's own keys for them too) and the echo, through `echo`; so
// it knows what was typed when it is stopped (Ctrl-Z) and continued, or when the window's size
// changes, and calls `redraw` then, for the screen to be drawn again with it. Windows: the
// console's own line editing and echo, in the console's current colours; neither is called.
std::optional<std::string> readKeyboardLine(std::size_t longest,
                                            const std::function<void(std::string_view)>& echo,
                                            const std::function<void()>& redraw);

// Discards the keys typed at the keyboard and not yet read (those put back by retypeLine()
// too): typed before the question they would answer shows, they are none. Nothing where standard
// input is no keyboard, whose lines are all answers.
void discardTypeahead();

// The longest reset sequence a TerminalGuard takes; a longer one is the program's mistake, and
// the guard throws std::length_error.
inline constexpr std::size_t kLongestTerminalReset = 64;

// Puts `keys` back before whatever is typed next, as if typed again: a line that was not taken
// (Enter pressed where the screen could not be seen) stays typed for the next readKeyboardLine().
// Windows: the console edits its lines itself, and nothing is put back.
void retypeLine(std::string_view keys);

// Leaves the terminal as it was found: at its end, and when a signal ends the program while it
// lives (see platform/signals.h); after a signal the note of platform/signals.h follows on a
// line of its own (on the keyboard's terminal too where standard output is not one), so that
// the shell's prompt starts on a line of its own. One guard at a time.
//
// POSIX: `resetSequence` is written to standard output and the terminal's modes restored. While
// the guard lives, a keyboard on standard input hands over each key as it is typed, unechoed,
// for readKeyboardLine() to edit and echo; Ctrl-C and the like still send their signals. A stop
// (Ctrl-Z, SIGTSTP) leaves the terminal as at the end before the program stops; when it is
// continued, the keyboard is set key by key again, and a line being read redraws.
//
// Windows: the console takes no control sequences where it has no virtual-terminal processing,
// and its state can be read: its colours, cursor and keyboard modes as found are put back
// instead, and `resetSequence` only tells whether a screen is drawn. While the guard lives the
// console's title is the program's name; the title found is put back with the rest. Ctrl-C, Ctrl-Break and
// closing the window are the signals.
class TerminalGuard {
 public:
  explicit TerminalGuard(std::string_view resetSequence);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

}  // namespace platform
