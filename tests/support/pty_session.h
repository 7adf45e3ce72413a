// Runs the real program on a pseudo-terminal and shows what it writes on an emulated terminal
// of 80 columns by 25 rows (libvterm), so that tests can look at the screen cell by cell.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// The ANSI palette as the emulator reports it.
enum AnsiColour {
  kBlack = 0,
  kRed = 1,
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

class PtySession {
 public:
  // Starts `command` (the program, or a tool that runs it) in `dir`, its standard input, output
  // and error on the terminal. `modes` start the terminal; by default a terminal's usual line
  // mode with echo.
  PtySession(const std::filesystem::path& dir, std::vector<std::string> command,
             const termios* modes = nullptr);
  explicit PtySession(const std::filesystem::path& dir);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Shows output until `text` is on the screen; false if it is not within a few seconds.
  bool waitForText(std::string_view text);
  // Shows output until the program has written `text` `times` times in all.
  bool waitForOutput(std::string_view text, int times);
  // Types keys at the terminal.
  void type(std::string_view keys);
  // Sends the program a signal.
  void signal(int number);
  // Shows output until the program ends; its exit status, or 128 + the signal that ended it,
  // or -1 if it has not ended within a few seconds.
  int waitForExit();

  // Row `row` (from 1) as text, 80 characters, 8-bit cells as Latin-1.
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
  bool waitUntil(const std::function<bool()>& done);
  static int onBell(void* self);
  static int onTermProp(int prop, void* value, void* self);

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  int exitStatus_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int bells_ = 0;
  bool cursorVisible_ = true;
  std::string output_;
};
