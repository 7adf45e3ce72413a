#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <optional>
#include <string_view>

#include "platform/own_window.h"

namespace platform {
namespace {

constexpr std::string_view kCloseNote = "Press any key to close this window.";

// When `process` started, in the system's 100 ns ticks; nullopt if it is not known.
std::optional<ULONGLONG> startTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart;
}

std::optional<ULONGLONG> startTime(DWORD processId) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return std::nullopt;
  std::optional<ULONGLONG> time = startTime(process);
  ::CloseHandle(process);
  return time;
}

// The system's entry for the process `id`, from `snapshot`.
std::optional<PROCESSENTRY32W> entryOf(HANDLE snapshot, DWORD id) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == id) return entry;
  }
  return std::nullopt;
}

// True when the process that started this one is Explorer. A process's id names another
// process once it has ended, so the parent must have started before this one.
bool startedByExplorer() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  std::optional<PROCESSENTRY32W> self = entryOf(snapshot, ::GetCurrentProcessId());
  std::optional<PROCESSENTRY32W> parent =
      self ? entryOf(snapshot, self->th32ParentProcessID) : std::nullopt;
  ::CloseHandle(snapshot);
  if (!parent || ::lstrcmpiW(parent->szExeFile, L"explorer.exe") != 0) return false;
  std::optional<ULONGLONG> parentStart = startTime(parent->th32ProcessID);
  std::optional<ULONGLONG> ownStart = startTime(::GetCurrentProcess());
  return parentStart && ownStart && *parentStart <= *ownStart;
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

bool isModifier(WORD key) {
  constexpr WORD kModifiers[] = {VK_SHIFT,    VK_CONTROL,  VK_MENU,   VK_LWIN,   VK_RWIN,
                                 VK_CAPITAL,  VK_NUMLOCK,  VK_SCROLL, VK_LSHIFT, VK_RSHIFT,
                                 VK_LCONTROL, VK_RCONTROL, VK_LMENU,  VK_RMENU};
  for (WORD modifier : kModifiers) {
    if (key == modifier) return true;
  }
  return false;
}

// Waits for the next key pressed that is not a modifier alone, or for the input to fail.
void waitForKey(HANDLE input) {
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown && !isModifier(key.wVirtualKeyCode)) return;
  }
}

}  // namespace

void holdOwnWindowOpen() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(input) || !isConsole(output) || !startedByExplorer()) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  bool midRow = ::GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.X != 0;
  DWORD written = 0;
  if (midRow) ::WriteConsoleA(output, "\r\n", 2, &written, nullptr);
  ::WriteConsoleA(output, kCloseNote.data(), static_cast<DWORD>(kCloseNote.size()), &written,
                  nullptr);
  // The Enter that answered the last question, and whatever was typed since, closes nothing.
  ::FlushConsoleInputBuffer(input);
  // Ctrl-C as a key, which ends the wait as any key does, rather than as an interrupt.
  DWORD mode = 0;
  bool haveMode = ::GetConsoleMode(input, &mode) != 0;
  if (haveMode) ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  waitForKey(input);
  if (haveMode) ::SetConsoleMode(input, mode);
  ::WriteConsoleA(output, "\r\n", 2, &written, nullptr);
}

}  // namespace platform
