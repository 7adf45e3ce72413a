#include <windows.h>

#include <cassert>

#include "platform/error.h"
#include "platform/signals.h"

namespace platform {
namespace {

// What a POSIX shell reports for a program ended by SIGINT, SIGHUP: the same statuses here.
constexpr UINT kInterruptedStatus = 128 + 2;
constexpr UINT kHungUpStatus = 128 + 1;

// Ctrl-C, Ctrl-Break and closing the window end the program as SIGINT and SIGHUP do elsewhere.
// The handler runs on a thread of its own, not in signal context.
// Held by HoldSignals; the handler waits for it.
SRWLOCK gHeld = SRWLOCK_INIT;
bool gGuarding = false;  // one guard at a time

BOOL WINAPI onControlEvent(DWORD event) {
  ::AcquireSRWLockExclusive(&gHeld);
  signal_core::runCleanups();
  ::ExitProcess(event == CTRL_CLOSE_EVENT ? kHungUpStatus : kInterruptedStatus);
}

}  // namespace

void signal_core::removeNow(const char* name, const FileIdentity*) {
  wchar_t wide[RemoveOnSignal::kLongestRemovedName + 1];
  int length = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, static_cast<int>(std::size(wide)));
  if (length > 0) ::DeleteFileW(wide);
}

// A console program started with Ctrl-C ignored (start /b, some services) has the flag in its
// process parameters; SetConsoleCtrlHandler(nullptr, ...) is the only switch, and it is kept.
SignalGuard::SignalGuard() {
  assert(!gGuarding);
  if (!::SetConsoleCtrlHandler(onControlEvent, TRUE)) {
    throw systemError("SetConsoleCtrlHandler", static_cast<int>(::GetLastError()));
  }
  gGuarding = true;
}

SignalGuard::~SignalGuard() {
  ::SetConsoleCtrlHandler(onControlEvent, FALSE);
  gGuarding = false;
}

HoldSignals::HoldSignals() { ::AcquireSRWLockExclusive(&gHeld); }

HoldSignals::~HoldSignals() { ::ReleaseSRWLockExclusive(&gHeld); }

}  // namespace platform
