#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line_input.h"
#include "platform/signals.h"

namespace platform {
namespace {

// Kept in plain static storage so that the signal handler can reach them safely.
char gReset[64];
std::size_t gResetLength = 0;
termios gSavedModes;
bool gHaveSavedModes = false;

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void restoreTerminal() {
  writeAll(STDOUT_FILENO, gReset, gResetLength);
  if (gHaveSavedModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

// Only async-signal-safe calls here.
void restoreOnEndingSignal() {
  restoreTerminal();
  // The shell's prompt then starts on a line of its own, below the screen.
  if (gResetLength > 0) writeAll(STDOUT_FILENO, "\r\n", 2);
}

// Turns on the terminal's line editing and echo for one read, if something left them off.
class LineModeScope {
 public:
  LineModeScope() {
    if (::tcgetattr(STDIN_FILENO, &before_) != 0) return;
    termios lineMode = before_;
    lineMode.c_lflag |= ICANON | ECHO | ECHOE;
    lineMode.c_iflag |= ICRNL;
    changed_ = lineMode.c_lflag != before_.c_lflag || lineMode.c_iflag != before_.c_iflag;
    if (changed_) ::tcsetattr(STDIN_FILENO, TCSANOW, &lineMode);
  }
  ~LineModeScope() {
    if (changed_) ::tcsetattr(STDIN_FILENO, TCSANOW, &before_);
  }
  LineModeScope(const LineModeScope&) = delete;
  LineModeScope& operator=(const LineModeScope&) = delete;

 private:
  termios before_{};
  bool changed_ = false;
};

}  // namespace

void writeOutput(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

void writeError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes.data(), bytes.size()); }

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<WindowSize> outputSize() {
  winsize size{};
  // A terminal that was never told its size says 0 by 0.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_row, size.ws_col};
}

std::optional<std::string> readInputLine(std::size_t keep) {
  static LineInput input;
  LineModeScope lineMode;
  return input.next(
      [](char* buffer, std::size_t capacity) -> std::size_t {
        for (;;) {
          ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return 0;  // a failed read ends the input
        }
      },
      keep);
}

TerminalGuard::TerminalGuard(std::string_view resetSequence) {
  gResetLength = std::min(resetSequence.size(), sizeof gReset);
  std::memcpy(gReset, resetSequence.data(), gResetLength);
  gHaveSavedModes = ::tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
  restoreOnSignal(restoreOnEndingSignal);
}

TerminalGuard::~TerminalGuard() {
  restoreOnSignal(nullptr);
  restoreTerminal();
  gHaveSavedModes = false;
}

}  // namespace platform
