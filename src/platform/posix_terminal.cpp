#include "platform/terminal.h"

#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/line_editor.h"
#include "platform/line_input.h"
#include "platform/signals.h"

namespace platform {
namespace {

bool gGuarding = false;  // one guard at a time: a second would take the first's modes as found

// Kept in plain static storage so that the signal handlers can reach them safely.
char gReset[kLongestTerminalReset];
std::size_t gResetLength = 0;
termios gSavedModes;
bool gHaveSavedModes = false;
// The keyboard's modes while the guard lives, key by key: set again after a stop.
termios gKeyModes;
std::atomic<bool> gKeyByKey{false};
// Keys typed past a line's end (typed ahead, or pasted) wait for the next line.
std::string gTypedAhead;
// The keyboard's terminal, where standard output is not it; -1 for none.
int gKeyboardTerminal = -1;
// A byte in this pipe says that the program was continued after a stop, or that the window's
// size changed: the reader, waiting for a key, wakes up and redraws.
int gWake[2] = {-1, -1};

// 0, or the error that stopped the write (a write of nothing is a full disk's).
int writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

int gOutputError = 0;  // the first write to standard output that failed

// The signal handlers run what follows, down to onContinue(): only async-signal-safe calls.
void restoreTerminal() {
  writeAll(STDOUT_FILENO, gReset, gResetLength);
  if (gHaveSavedModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

void restoreOnEndingSignal(const char* note) {
  restoreTerminal();
  // The note, then the shell's prompt, each on a line of its own below the screen; a transcript
  // (no reset) has plain line ends.
  std::string_view lineEnd = gResetLength > 0 ? "\r\n" : "\n";
  if (gResetLength > 0 || note != nullptr) writeAll(STDOUT_FILENO, lineEnd.data(), lineEnd.size());
  if (note != nullptr) {
    writeAll(STDOUT_FILENO, note, std::strlen(note));
    writeAll(STDOUT_FILENO, lineEnd.data(), lineEnd.size());
  }
  if (note != nullptr && gKeyboardTerminal >= 0) {
    writeAll(gKeyboardTerminal, "\r\n", 2);
    writeAll(gKeyboardTerminal, note, std::strlen(note));
    writeAll(gKeyboardTerminal, "\r\n", 2);
  }
}

void onStop(int);
void onWake(int);

// The stop, continue and resize actions found when the guard began, given back at its end. A
// stop that was ignored then (a job started with it ignored) stays ignored.
struct sigaction gFoundStop;
struct sigaction gFoundContinue;
struct sigaction gFoundResize;

void installStopHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a stage's calls go on as if nothing had happened
  action.sa_handler = onStop;
  if (gFoundStop.sa_handler != SIG_IGN) ::sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = onWake;
  ::sigaction(SIGCONT, &action, nullptr);
  ::sigaction(SIGWINCH, &action, nullptr);
}

// Ctrl-Z: the terminal as it was found, then the stop itself, by the default action.
void onStop(int) {
  int savedErrno = errno;
  restoreTerminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);
  // Stops here, unless the process group is orphaned (no shell could continue it): then the
  // stop is ignored and the program goes on at once.
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  installStopHandlers();
  if (gKeyByKey.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &gKeyModes);
  errno = savedErrno;
}

void onWake(int) {
  int savedErrno = errno;
  if (gWake[1] >= 0 && ::write(gWake[1], "", 1) < 0) {
    // The pipe is full: a wake-up is waiting already.
  }
  errno = savedErrno;
}

// The terminal's own keys for erase, erase word, kill and end, as its line mode knew them.
void bindTerminalKeys(LineEditor& editor) {
  const std::pair<int, LineEditor::Edit> keys[] = {{VERASE, LineEditor::Edit::kErase},
                                                   {VWERASE, LineEditor::Edit::kEraseWord},
                                                   {VKILL, LineEditor::Edit::kKill},
                                                   {VEOF, LineEditor::Edit::kEnd}};
  for (auto [index, edit] : keys) {
    if (gSavedModes.c_cc[index] != _POSIX_VDISABLE) editor.bind(gSavedModes.c_cc[index], edit);
  }
}

// Waits for keys, or a continue; true with keys read into `keys`, false when the input ended.
bool waitForKeys(std::string& keys, const std::function<void()>& redraw) {
  for (;;) {
    pollfd waits[] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};  // -1: ignored
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waits[1].revents & POLLIN) {
      char drained[16];
      while (::read(gWake[0], drained, sizeof drained) > 0) {
      }
      redraw();
    }
    if (waits[0].revents == 0) continue;
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    keys.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace

void writeOutput(std::string_view bytes) {
  int error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
  if (gOutputError == 0) gOutputError = error;
}

std::optional<std::string> outputLost() {
  if (gOutputError == 0) return std::nullopt;
  return systemError("", gOutputError).what();
}

void writeError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes.data(), bytes.size()); }

void writeKeyboardTerminal(std::string_view bytes) {
  if (gKeyboardTerminal >= 0) writeAll(gKeyboardTerminal, bytes.data(), bytes.size());
}

bool terminalTakesUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string set = value;
    for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return set.find("utf-8") != std::string::npos || set.find("utf8") != std::string::npos;
  }
  return false;
}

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

std::optional<std::string> readInputLine(std::size_t longest) {
  static LineInput input;
  return input.next(
      [](char* buffer, std::size_t capacity) -> std::size_t {
        for (;;) {
          ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return 0;  // a failed read ends the input
        }
      },
      longest);
}

void retypeLine(std::string_view keys) { gTypedAhead.insert(0, keys); }

void discardTypeahead() {
  gTypedAhead.clear();
  if (inputIsTerminal()) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

std::optional<std::string> readKeyboardLine(std::size_t longest,
                                            const std::function<void(std::string_view)>& echo,
                                            const std::function<void()>& redraw) {
  std::string& typedAhead = gTypedAhead;
  LineEditor editor(longest);
  if (gHaveSavedModes) bindTerminalKeys(editor);
  for (;;) {
    if (typedAhead.empty() && !waitForKeys(typedAhead, redraw)) return std::nullopt;
    std::size_t used = 0;
    LineEditor::KeyResult step;
    while (used < typedAhead.size() && !step.entered && !step.ended) {
      step = editor.take(typedAhead[used++]);
      if (!step.echo.empty()) echo(step.echo);
    }
    typedAhead.erase(0, used);
    if (step.entered) return editor.line();
    if (step.ended) return std::nullopt;
  }
}

TerminalGuard::TerminalGuard(std::string_view resetSequence) {
  assert(!gGuarding);
  if (resetSequence.size() > sizeof gReset) {
    throw std::length_error("terminal reset sequence too long");
  }
  gResetLength = resetSequence.size();
  std::memcpy(gReset, resetSequence.data(), gResetLength);
  gHaveSavedModes = ::tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
  if (gHaveSavedModes) {
    // Key by key from the start: a key typed while the screen is drawn is not echoed over it
    // (and is then discarded, before the question shows).
    gKeyModes = gSavedModes;
    gKeyModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    gKeyModes.c_cc[VMIN] = 1;
    gKeyModes.c_cc[VTIME] = 0;
    gKeyByKey.store(::tcsetattr(STDIN_FILENO, TCSANOW, &gKeyModes) == 0);
  }
  // Only a keyboard is read key by key. Without the pipe there is no redraw after a stop.
  if (!gHaveSavedModes || ::pipe(gWake) != 0) gWake[0] = gWake[1] = -1;
  for (int fd : gWake) {
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (inputIsTerminal() && !outputIsTerminal()) {
    gKeyboardTerminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  restoreOnSignal(restoreOnEndingSignal);
  ::sigaction(SIGTSTP, nullptr, &gFoundStop);
  ::sigaction(SIGCONT, nullptr, &gFoundContinue);
  ::sigaction(SIGWINCH, nullptr, &gFoundResize);
  installStopHandlers();
  gGuarding = true;
}

TerminalGuard::~TerminalGuard() {
  ::sigaction(SIGTSTP, &gFoundStop, nullptr);
  ::sigaction(SIGCONT, &gFoundContinue, nullptr);
  ::sigaction(SIGWINCH, &gFoundResize, nullptr);
  restoreOnSignal(nullptr);
  gKeyByKey.store(false);
  restoreTerminal();
  gHaveSavedModes = false;
  for (int& fd : gWake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (gKeyboardTerminal >= 0) ::close(gKeyboardTerminal);
  gKeyboardTerminal = -1;
  gGuarding = false;
}

}  // namespace platform
