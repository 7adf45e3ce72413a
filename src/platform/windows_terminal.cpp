#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>

#include "platform/terminal.h"

namespace platform {
namespace {

// Kept in plain static storage so that the console control handler can reach them.
char gReset[64];
DWORD gResetLength = 0;
wchar_t gRemoveOnSignal[256];
DWORD gSavedOutputMode = 0;
DWORD gSavedInputMode = 0;
bool gHaveOutputMode = false;
bool gHaveInputMode = false;

// What a POSIX shell reports for a program ended by SIGINT, SIGHUP: the same statuses here.
constexpr UINT kInterruptedStatus = 128 + 2;
constexpr UINT kHungUpStatus = 128 + 1;

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

void writeAll(const char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!::WriteFile(output(), bytes, length, &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

void restoreConsole() {
  writeAll(gReset, gResetLength);
  if (gHaveOutputMode) ::SetConsoleMode(output(), gSavedOutputMode);
  if (gHaveInputMode) ::SetConsoleMode(input(), gSavedInputMode);
}

// Ctrl-C, Ctrl-Break and closing the window end the program as SIGINT and SIGHUP do elsewhere.
BOOL WINAPI onControlEvent(DWORD event) {
  if (gRemoveOnSignal[0] != L'\0') ::DeleteFileW(gRemoveOnSignal);
  restoreConsole();
  writeAll("\r\n", 2);  // the shell's prompt then starts on a line of its own
  ::ExitProcess(event == CTRL_CLOSE_EVENT ? kHungUpStatus : kInterruptedStatus);
}

// Turns on the console's line editing and echo for one read, if something left them off.
class LineModeScope {
 public:
  LineModeScope() {
    if (!::GetConsoleMode(input(), &before_)) return;
    DWORD lineMode = before_ | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    changed_ = lineMode != before_ && ::SetConsoleMode(input(), lineMode);
  }
  ~LineModeScope() {
    if (changed_) ::SetConsoleMode(input(), before_);
  }
  LineModeScope(const LineModeScope&) = delete;
  LineModeScope& operator=(const LineModeScope&) = delete;

 private:
  DWORD before_ = 0;
  bool changed_ = false;
};

}  // namespace

void writeOutput(std::string_view bytes) {
  writeAll(bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool inputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(input(), &mode) != 0;
}

std::optional<std::string> readInputLine(std::size_t keep) {
  static char buffer[4096];
  static DWORD next = 0, end = 0;
  LineModeScope lineMode;
  std::string line;
  bool readAnything = false;
  for (;;) {
    if (next == end) {
      DWORD n = 0;
      if (!::ReadFile(input(), buffer, sizeof buffer, &n, nullptr) || n == 0) break;
      next = 0;
      end = n;
    }
    readAnything = true;
    char c = buffer[next++];
    if (c == '\n') break;
    if (line.size() < keep) line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Ctrl-Z then Enter is how a console ends its input.
  if (!readAnything || line == "\x1a") return std::nullopt;
  return line;
}

TerminalGuard::TerminalGuard(std::string_view resetSequence) {
  gResetLength = static_cast<DWORD>(std::min(resetSequence.size(), sizeof gReset));
  std::memcpy(gReset, resetSequence.data(), gResetLength);
  gHaveInputMode = ::GetConsoleMode(input(), &gSavedInputMode) != 0;
  gHaveOutputMode = ::GetConsoleMode(output(), &gSavedOutputMode) != 0;
  if (gHaveOutputMode) {
    ::SetConsoleMode(
        output(), gSavedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

TerminalGuard::~TerminalGuard() {
  ::SetConsoleCtrlHandler(onControlEvent, FALSE);
  restoreConsole();
  gHaveInputMode = gHaveOutputMode = false;
}

void removeOnSignal(std::string_view name) {
  gRemoveOnSignal[0] = L'\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  wchar_t wide[256];
  int length = name.empty() ? 0
                            : ::MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                                    static_cast<int>(name.size()), wide, 255);
  if (length <= 0) return;
  wide[length] = L'\0';
  // The handler sees either no name or the whole of it: the first character goes in last.
  std::wmemcpy(gRemoveOnSignal + 1, wide + 1, static_cast<std::size_t>(length));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRemoveOnSignal[0] = wide[0];
}

}  // namespace platform
