#include <windows.h>

#include <atomic>
#include <cwchar>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr int kSlots = 4;
constexpr int kLongestName = 255;

// What a POSIX shell reports for a program ended by SIGINT, SIGHUP: the same statuses here.
constexpr UINT kInterruptedStatus = 128 + 2;
constexpr UINT kHungUpStatus = 128 + 1;

// Plain static storage, so that the control handler can reach it. A slot's first character is
// written last: the handler sees either no name or the whole of it.
wchar_t gRemove[kSlots][kLongestName + 1];
std::atomic<SignalRestore> gRestore{nullptr};

// Ctrl-C, Ctrl-Break and closing the window end the program as SIGINT and SIGHUP do elsewhere.
BOOL WINAPI onControlEvent(DWORD event) {
  for (const wchar_t* name : gRemove) {
    if (name[0] != L'\0') ::DeleteFileW(name);
  }
  if (SignalRestore restore = gRestore.load()) restore();
  ::ExitProcess(event == CTRL_CLOSE_EVENT ? kHungUpStatus : kInterruptedStatus);
}

}  // namespace

SignalGuard::SignalGuard() { ::SetConsoleCtrlHandler(onControlEvent, TRUE); }

SignalGuard::~SignalGuard() { ::SetConsoleCtrlHandler(onControlEvent, FALSE); }

RemoveOnSignal::RemoveOnSignal(std::string_view name) : slot_(-1) {
  wchar_t wide[kLongestName + 1];
  int length = name.empty()
                   ? 0
                   : ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                           wide, kLongestName);
  if (length <= 0) return;
  wide[length] = L'\0';
  for (int i = 0; i < kSlots; ++i) {
    if (gRemove[i][0] != L'\0') continue;
    std::wmemcpy(gRemove[i] + 1, wide + 1, static_cast<std::size_t>(length));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gRemove[i][0] = wide[0];
    slot_ = i;
    return;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) gRemove[slot_][0] = L'\0';
}

void restoreOnSignal(SignalRestore restore) { gRestore.store(restore); }

}  // namespace platform
