#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/line_input.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Kept in plain static storage so that the console control handler can reach them.
char gReset[64];
DWORD gResetLength = 0;
DWORD gSavedOutputMode = 0;
DWORD gSavedInputMode = 0;
bool gHaveOutputMode = false;
bool gHaveInputMode = false;
// The console the keyboard belongs to, where standard output is not it.
HANDLE gKeyboardConsole = INVALID_HANDLE_VALUE;

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

void writeAll(HANDLE to, const char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!::WriteFile(to, bytes, length, &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

void restoreConsole() {
  writeAll(output(), gReset, gResetLength);
  if (gHaveOutputMode) ::SetConsoleMode(output(), gSavedOutputMode);
  if (gHaveInputMode) ::SetConsoleMode(input(), gSavedInputMode);
}

void restoreOnControlEvent(const char* note) {
  restoreConsole();
  // The note, then the shell's prompt, each on a line of its own below the screen.
  if (gResetLength > 0 || note != nullptr) writeAll(output(), "\r\n", 2);
  if (note != nullptr) {
    writeAll(output(), note, static_cast<DWORD>(std::strlen(note)));
    writeAll(output(), "\r\n", 2);
  }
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

// Lines of standard input, whether a console or not.
LineInput gInput;

std::size_t readInput(char* buffer, std::size_t capacity) {
  DWORD n = 0;
  if (!::ReadFile(input(), buffer, static_cast<DWORD>(capacity), &n, nullptr)) {
    return 0;  // a failed read ends the input
  }
  return n;
}

}  // namespace

void writeOutput(std::string_view bytes) {
  writeAll(output(), bytes.data(), static_cast<DWORD>(bytes.size()));
}

void writeError(std::string_view bytes) {
  writeAll(::GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()));
}

void writeKeyboardTerminal(std::string_view bytes) {
  if (gKeyboardConsole != INVALID_HANDLE_VALUE) {
    writeAll(gKeyboardConsole, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
}

bool terminalTakesUtf8() { return false; }

bool inputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(input(), &mode) != 0;
}

bool outputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(output(), &mode) != 0;
}

std::optional<WindowSize> outputSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output(), &info)) return std::nullopt;
  // The window onto the screen buffer: what the operator sees.
  return WindowSize{info.srWindow.Bottom - info.srWindow.Top + 1,
                    info.srWindow.Right - info.srWindow.Left + 1};
}

std::optional<std::string> readInputLine(std::size_t keep) { return gInput.next(readInput, keep); }

std::optional<std::string> readKeyboardLine(std::size_t keep,
                                            const std::function<void(std::string_view)>&,
                                            const std::function<void()>&) {
  LineModeScope lineMode;
  std::optional<std::string> line = gInput.next(readInput, keep);
  // Ctrl-Z then Enter is how a console ends its input.
  if (line == "\x1a") return std::nullopt;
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
  if (inputIsTerminal() && !outputIsTerminal()) {
    gKeyboardConsole =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  }
  restoreOnSignal(restoreOnControlEvent);
}

TerminalGuard::~TerminalGuard() {
  restoreOnSignal(nullptr);
  restoreConsole();
  gHaveInputMode = gHaveOutputMode = false;
  if (gKeyboardConsole != INVALID_HANDLE_VALUE) ::CloseHandle(gKeyboardConsole);
  gKeyboardConsole = INVALID_HANDLE_VALUE;
}

}  // namespace platform
