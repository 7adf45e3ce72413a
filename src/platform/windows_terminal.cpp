#include <windows.h>

#include <cassert>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/error.h"
#include "platform/line_input.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {
namespace {

bool gGuarding = false;  // one guard at a time: a second would take the first's state as found

// What the guard puts back, kept in plain static storage so that the console control handler
// can reach it: the console's colours, its cursor and the keyboard's modes as they were found.
bool gScreenDrawn = false;
WORD gSavedColours = 0;
CONSOLE_CURSOR_INFO gSavedCursor{};
DWORD gSavedInputMode = 0;
bool gHaveColours = false;
bool gHaveCursor = false;
bool gHaveInputMode = false;
// The console's title as found: while the guard lives the window is titled with the program's
// name, not the path of the .exe that Windows shows.
constexpr wchar_t kProgramTitle[] = L"tollvane-upgrade";
wchar_t gSavedTitle[1024];
bool gHaveTitle = false;
// The console the keyboard belongs to, where standard output is not it.
HANDLE gKeyboardConsole = INVALID_HANDLE_VALUE;

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

// 0, or the error that stopped the write (a write of nothing is a full disk's).
DWORD writeAll(HANDLE to, const char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!::WriteFile(to, bytes, length, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    bytes += written;
    length -= written;
  }
  return 0;
}

DWORD gOutputError = 0;  // the first write to standard output that failed

// Writes `bytes` with Windows' line ends, CR LF, in a file or a pipe as on the console: each LF
// gets the CR before it that it lacks.
DWORD writeLines(HANDLE to, std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) lines += '\r';
    lines += bytes[i];
  }
  return writeAll(to, lines.data(), static_cast<DWORD>(lines.size()));
}

// Reads the console's title into gSavedTitle: false where there is no console, or where the
// title is too long to be read whole (better left as it is than put back cut).
bool saveTitle() {
  ::SetLastError(0);
  DWORD length = ::GetConsoleTitleW(gSavedTitle, std::size(gSavedTitle));
  if (length == 0 && ::GetLastError() != 0) return false;  // an empty title is a title
  return length + 1 < std::size(gSavedTitle);
}

void restoreConsole() {
  if (gHaveTitle) ::SetConsoleTitleW(gSavedTitle);
  if (gHaveColours) ::SetConsoleTextAttribute(output(), gSavedColours);
  if (gHaveCursor) ::SetConsoleCursorInfo(output(), &gSavedCursor);
  if (gHaveInputMode) ::SetConsoleMode(input(), gSavedInputMode);
}

void restoreOnControlEvent(const char* note) {
  restoreConsole();
  // The note, then the shell's prompt, each on a line of its own below the screen.
  if (gScreenDrawn || note != nullptr) writeAll(output(), "\r\n", 2);
  if (note != nullptr) {
    writeAll(output(), note, static_cast<DWORD>(std::strlen(note)));
    writeAll(output(), "\r\n", 2);
  }
  if (note != nullptr && gKeyboardConsole != INVALID_HANDLE_VALUE) {
    writeAll(gKeyboardConsole, "\r\n", 2);
    writeAll(gKeyboardConsole, note, static_cast<DWORD>(std::strlen(note)));
    writeAll(gKeyboardConsole, "\r\n", 2);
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

// How long a read cut short by Ctrl-C or Ctrl-Break waits for the control handler to end the
// program.
constexpr DWORD kControlHandlerGrace = 5000;

// A console read cut short by Ctrl-C or Ctrl-Break comes back empty (with ERROR_OPERATION_ABORTED
// on Windows, with no error at all under Wine), while the control handler ends the program on a
// thread of its own: that is no end of the input to act on, before the handler has done so. (A
// console never hands over an empty line otherwise: Enter alone is a line end.)
std::size_t readKeyboard(char* buffer, std::size_t capacity) {
  std::size_t n = readInput(buffer, capacity);
  if (n == 0) ::Sleep(kControlHandlerGrace);
  return n;
}

}  // namespace

void writeOutput(std::string_view bytes) {
  DWORD error = writeLines(output(), bytes);
  if (gOutputError == 0) gOutputError = error;
}

std::optional<std::string> outputLost() {
  if (gOutputError == 0) return std::nullopt;
  return systemError("", static_cast<int>(gOutputError)).what();
}

void writeError(std::string_view bytes) { writeLines(::GetStdHandle(STD_ERROR_HANDLE), bytes); }

void writeKeyboardTerminal(std::string_view bytes) {
  if (gKeyboardConsole != INVALID_HANDLE_VALUE) writeLines(gKeyboardConsole, bytes);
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

std::optional<std::string> readInputLine(std::size_t longest) {
  return gInput.next(readInput, longest);
}

void retypeLine(std::string_view) {}

void discardTypeahead() {
  if (!inputIsTerminal()) return;  // a pipe's lines, read ahead or not, are all answers
  ::FlushConsoleInputBuffer(input());
  gInput.discard();
}

std::optional<std::string> readKeyboardLine(std::size_t longest,
                                            const std::function<void(std::string_view)>&,
                                            const std::function<void()>&) {
  LineModeScope lineMode;
  std::optional<std::string> line = gInput.next(readKeyboard, longest);
  // Ctrl-Z then Enter is how a console ends its input.
  if (line == "\x1a") return std::nullopt;
  return line;
}

TerminalGuard::TerminalGuard(std::string_view resetSequence) {
  assert(!gGuarding);
  if (resetSequence.size() > kLongestTerminalReset) {
    throw std::length_error("terminal reset sequence too long");
  }
  gScreenDrawn = !resetSequence.empty();
  CONSOLE_SCREEN_BUFFER_INFO info;
  gHaveColours = ::GetConsoleScreenBufferInfo(output(), &info) != 0;
  gSavedColours = info.wAttributes;
  gHaveCursor = ::GetConsoleCursorInfo(output(), &gSavedCursor) != 0;
  gHaveInputMode = ::GetConsoleMode(input(), &gSavedInputMode) != 0;
  if (inputIsTerminal() && !outputIsTerminal()) {
    gKeyboardConsole =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  }
  gHaveTitle = saveTitle();
  restoreOnSignal(restoreOnControlEvent);
  // Only once a signal would put it back.
  if (gHaveTitle) ::SetConsoleTitleW(kProgramTitle);
  gGuarding = true;
}

TerminalGuard::~TerminalGuard() {
  // Put back before a signal stops doing so: a signal in between puts it back again, no harm.
  restoreConsole();
  restoreOnSignal(nullptr);
  gHaveColours = gHaveCursor = gHaveInputMode = gHaveTitle = false;
  if (gKeyboardConsole != INVALID_HANDLE_VALUE) ::CloseHandle(gKeyboardConsole);
  gKeyboardConsole = INVALID_HANDLE_VALUE;
  gGuarding = false;
}

}  // namespace platform
