#include "platform/terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// Kept in plain static storage so that the signal handler can reach them safely.
char gReset[64];
std::size_t gResetLength = 0;
char gRemoveOnSignal[256];
termios gSavedModes;
bool gHaveSavedModes = false;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
void onEndingSignal(int signal) {
  if (gRemoveOnSignal[0] != '\0') ::unlink(gRemoveOnSignal);
  restoreTerminal();
  writeAll(STDOUT_FILENO, "\r\n", 2);  // the shell's prompt then starts on a line of its own
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered, with its default action, as soon as this handler returns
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

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readInputLine(std::size_t keep) {
  // Input read ahead of the line end waits here for the next line. A terminal in line mode
  // hands over one line a read anyway; a pipe would otherwise cost a call a byte.
  static char buffer[4096];
  static std::size_t next = 0, end = 0;
  LineModeScope lineMode;
  std::string line;
  bool readAnything = false;
  for (;;) {
    if (next == end) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      next = 0;
      end = static_cast<std::size_t>(n);
    }
    readAnything = true;
    char c = buffer[next++];
    if (c == '\n') break;
    if (line.size() < keep) line.push_back(c);
  }
  if (!readAnything) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TerminalGuard::TerminalGuard(std::string_view resetSequence) {
  gResetLength = std::min(resetSequence.size(), sizeof gReset);
  std::memcpy(gReset, resetSequence.data(), gResetLength);
  gHaveSavedModes = ::tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
  // A closed output pipe must not kill the program in the middle of replacing a file.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  for (int s : kEndingSignals) ::sigaction(s, &action, nullptr);
}

TerminalGuard::~TerminalGuard() {
  for (int s : kEndingSignals) ::signal(s, SIG_DFL);
  restoreTerminal();
  gHaveSavedModes = false;
}

void removeOnSignal(std::string_view name) {
  // Cleared first, so that a signal in between never sees half a name.
  gRemoveOnSignal[0] = '\0';
  if (name.size() >= sizeof gRemoveOnSignal) return;
  std::memcpy(gRemoveOnSignal + 1, name.data() + 1, name.empty() ? 0 : name.size() - 1);
  gRemoveOnSignal[name.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!name.empty()) gRemoveOnSignal[0] = name[0];
}

}  // namespace platform
