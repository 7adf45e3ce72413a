// Runs the real program on a pseudo-terminal and shows what it writes on an emulated terminal
// (libvterm, 80 columns by 25 rows unless told), so that tests can look at the screen cell by cell.
//
// The program runs as a shell runs a command: a job of its own, in the terminal's foreground,
// under a parent that waits for it. Job control then reaches it as in any shell (the terminal's
// Ctrl-Z stops it); a session leader's own group would be orphaned, where stop signals do nothing.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

struct VTerm;
struct VTermScreen;

// The ANSI palette as the emulator reports it. Testing the Windows build, the terminal's default
// colours read as white on black: Wine's console host draws the console's own colours, white on
// black, as the defaults (and sometimes the console's black too).
enum AnsiColour {
  kBlack = 0,
  kRed = 1,
  kWhite = 7,
  kBrightRed = 9,
  kBrightGreen = 10,
  kYellow = 11,
  kBrightBlue = 12,
  kBrightWhite = 15,
  kDefaultColour = -1,
};

struct Cell {
  char32_t character;  // a blank for an empty cell
  int foreground;      // an AnsiColour index, or kDefaultColour
  int background;
  bool blink;
};

struct PtyOptions {
  // The program, or a tool that runs it.
  std::vector<std::string> command = programCommand();
  // The terminal's modes at the start; by default a terminal's usual line mode with echo (for
  // the Windows build, the modes its console host sets).
  const termios* modes = nullptr;
  int rows = 25;
  int columns = 80;
  // False: the terminal reports a size of 0 by 0, as one that was never told its size.
  bool sizeKnown = true;
  // NAME=value settings for the program, over its usual ones: TERM=xterm (the emulator is one)
  // and no NO_COLOR.
  std::vector<std::string> environment = {};
  // Keys typed at the terminal before the program starts.
  std::string typedAhead = {};
  // What the terminal shows before the program starts, as another program left it.
  std::string shownBefore = {};
};

class PtySession {
 public:
  // Starts the command in `dir`, its standard input, output and error on the terminal.
  explicit PtySession(const std::filesystem::path& dir, PtyOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Shows output until `done` holds; false if it does not within a few seconds (more for the
  // Windows build, as Wine may be slow to start).
  bool waitUntil(const std::function<bool()>& done);
  // Shows output until `text` is on the screen.
  bool waitForText(std::string_view text);
  // Shows output until the program has written `text` `times` times in all.
  bool waitForOutput(std::string_view text, int times);
  // Types keys at the terminal.
  void type(std::string_view keys);
  // Sends the program a signal.
  void signal(int number);
  // Shows output until the program is stopped (by job control); false if it is not within a few
  // seconds.
  bool waitUntilStopped();
  // Makes the window `rows` by `columns`, as a person dragging its corner would: the emulated
  // screen takes the new size, and the program is told (SIGWINCH). What the program wrote before
  // shows in the old size as far as it has come: wait for what must show first.
  void resize(int rows, int columns);
  // Writes `text` on the terminal as another program would, a shell say, and shows it.
  void writeAsAnotherProgram(std::string_view text);
  // Shows output for `ms` milliseconds; true if the program has not ended by then.
  bool stillRunningAfter(int ms);
  // Shows output until the program ends; its exit status, or 128 + the signal that ended it,
  // or -1 if it has not ended within a few seconds.
  int waitForExit();

  // Row `row` (from 1) as text, a character a column, 8-bit cells as Latin-1.
  std::string row(int row) const;
  Cell cell(int row, int column) const;
  std::string screenText() const;
  int bells() const { return bells_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The terminal's modes as the program left them.
  termios modes() const;
  // Everything the program wrote.
  const std::string& output() const { return output_; }

 private:
  bool pump(int timeoutMs);
  static int onBell(void* self);
  static int onTermProp(int prop, void* value, void* self);

  int rows_;
  int columns_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;  // the parent that waits for the program
  pid_t job_ = -1;    // the program, leader of its own process group
  int exitStatus_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int bells_ = 0;
  bool cursorVisible_ = true;
  std::string output_;
};
