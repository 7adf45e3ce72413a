// What happens when a signal ends the program: the half-written files go first, then the
// terminal is put back, then the program ends as the signal would have ended it.
//
// Everything here speaks to the operating system directly.
#pragma once

#include <string_view>

namespace platform {

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows Ctrl-C, Ctrl-Break and closing
// the window) run the cleanups registered below and then end the program with the status the shell
// reports for that signal. At its end the signals get their default actions back. One at a time.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// Removes the file `name` (short: under 256 bytes) of the current directory if a signal ends the
// program while this lives. A few may live at once.
class RemoveOnSignal {
 public:
  explicit RemoveOnSignal(std::string_view name);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

 private:
  int slot_;
};

// A routine that an ending signal runs after removing the files; it may make only calls that are
// safe in a signal handler. Null clears it.
using SignalRestore = void (*)();
void restoreOnSignal(SignalRestore restore);

}  // namespace platform
