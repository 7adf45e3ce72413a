#include <cassert>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The actions found when the guard began, given back at its end.
struct sigaction gFound[std::size(kEndingSignals)];
struct sigaction gFoundPipe;
struct sigaction gFoundFileSize;
bool gGuarding = false;  // one guard at a time: a second would take the first's as found

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// Only async-signal-safe calls here.
void onEndingSignal(int signal) {
  signal_core::runCleanups();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered, with its default action, as soon as this handler returns
}

void act(int signal, const struct sigaction* action, struct sigaction* before) {
  if (::sigaction(signal, action, before) != 0) throw systemError("sigaction", errno);
}

}  // namespace

void signal_core::removeNow(const char* name, const FileIdentity* only) {
  struct stat st;
  if (only && (::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
               st.st_dev != only->volume || st.st_ino != only->id)) {
    return;  // another program's file stands there now
  }
  ::unlink(name);
}

SignalGuard::SignalGuard() {
  assert(!gGuarding);
  // The default action of SIGQUIT (and of a crash) writes a core file, into the operator's folder
  // and perhaps as root, with what the program had read: none is ever written.
  struct rlimit noCore {};
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0) throw systemError("setrlimit", errno);
  // A closed output pipe, or a limit on the size of the files it writes (ulimit -f), must not
  // kill the program in the middle of replacing a file: the write fails, and is reported.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  act(SIGPIPE, &ignore, &gFoundPipe);
  act(SIGXFSZ, &ignore, &gFoundFileSize);
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  action.sa_mask = endingSignals();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    act(kEndingSignals[i], nullptr, &gFound[i]);
    if (gFound[i].sa_handler != SIG_IGN) act(kEndingSignals[i], &action, nullptr);
  }
  gGuarding = true;
}

SignalGuard::~SignalGuard() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &gFound[i], nullptr);
  }
  ::sigaction(SIGPIPE, &gFoundPipe, nullptr);
  ::sigaction(SIGXFSZ, &gFoundFileSize, nullptr);
  gGuarding = false;
}

}  // namespace platform

namespace platform {

HoldSignals::HoldSignals() {
  sigset_t held = endingSignals();
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

HoldSignals::~HoldSignals() {
  sigset_t held = endingSignals();
  ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

}  // namespace platform
