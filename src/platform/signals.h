// What happens when a signal ends the program: the half-written files go first, then the
// terminal is put back with a line that says what the run has left, then the program ends as the
// signal would have ended it.
//
// Everything here speaks to the operating system directly.
#pragma once

#include <csignal>
#include <cstdint>
#include <string_view>

namespace platform {

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows Ctrl-C, Ctrl-Break and closing
// the window) run the cleanups registered below and then end the program with the status the
// shell reports for that signal. A signal that was ignored when the program started (nohup, a
// service manager) stays ignored. At its end every signal gets back the action it had. One at a
// time; throws UpgradeError (kind kSystem) if the system refuses.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// While it lives, an ending signal waits, and acts when this goes: for a step and the note that
// tells of it to be done together.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
};

// Removes the file `name` of the current directory if a signal ends the program while this
// lives. At most kRemoveSlots live at once, each name at most kLongestRemovedName bytes: more is a
// fault of the program, thrown as std::length_error.
class RemoveOnSignal {
 public:
  static constexpr int kRemoveSlots = 4;
  static constexpr std::size_t kLongestRemovedName = 255;

  explicit RemoveOnSignal(std::string_view name);
  ~RemoveOnSignal();
  // From now on the name is removed only while it names the file `id` of the volume `volume` (as
  // a FileStamp gives them): what another program put in its place stays. Windows removes by
  // name, for no one replaces a file this process holds open there.
  void onlyWhileItIs(std::uint64_t volume, std::uint64_t id);
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

 private:
  int slot_;
};

// A routine that an ending signal runs after removing the files, to put the terminal back and
// then show `note` (see noteOnSignal(); null for none) on a line of its own. It may make only
// calls that are safe in a signal handler. Null clears it.
using SignalRestore = void (*)(const char* note);
void restoreOnSignal(SignalRestore restore);

// The line an ending signal shows from now on: what the run has left. `note` must stay as it is
// until it is replaced or cleared with null.
void noteOnSignal(const char* note);

namespace signal_core {

// Runs the cleanups above, in their order: for the system's own handler, in signal context.
void runCleanups();
// Which file a name to remove must still hold (see RemoveOnSignal::onlyWhileItIs()).
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t id;
};

// The system's part of runCleanups(): removes `name` of the current directory, signal-safely;
// where `only` is given, only while the name holds that file.
void removeNow(const char* name, const FileIdentity* only);

}  // namespace signal_core

}  // namespace platform
