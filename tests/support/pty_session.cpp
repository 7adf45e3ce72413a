#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include <vterm.h>

namespace {

std::chrono::seconds patience() { return std::chrono::seconds(testingWindowsBuild() ? 60 : 10); }

int colourIndex(const VTermColor& colour, bool foreground) {
  // The default is tested first because a default colour need not be an indexed one, and would
  // then throw below.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (!VTERM_COLOR_IS_INDEXED(&colour)) throw std::runtime_error("unexpected RGB colour");
  return colour.indexed.idx;
}

// In the job, before the program starts: its environment.
void setEnvironment(const std::vector<std::string>& settings) {
  ::setenv("TERM", "xterm", 1);
  ::unsetenv("NO_COLOR");
  for (const std::string& setting : settings) {
    // Splits at the first equals sign, so a value may hold more of them: "A=b=c" sets A to "b=c".
    std::size_t equals = setting.find('=');
    ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
}

// The forked child, session leader on the terminal `slave`: starts the program as a shell starts
// a command, in a process group of its own in the terminal's foreground; writes its process id
// to `report`; and ends as the program ended.
[[noreturn]] void runAsShell(int slave, const std::filesystem::path& dir,
                             std::vector<std::string> command, const PtyOptions& options,
                             int report) {
  // login_tty() starts a new session with this terminal as its controlling terminal and standard
  // streams. Status 126 stands for a failed setup, 127 below for a failed exec.
  if (::login_tty(::dup(slave)) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
  ::close(slave);
  pid_t job = ::fork();
  if (job == 0) {
    ::close(report);
    resetSignalsForTheProgram();
    ::setpgid(0, 0);
    // A background group that takes the foreground is sent SIGTTOU.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    setEnvironment(options.environment);
    // The pointers lead into the strings of `command`, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(job, job);  // whichever of the two runs first
  // Sent once the job is forked, not once its exec has worked: a program that cannot be executed
  // shows up later, as exit status 127.
  if (::write(report, &job, sizeof job) != sizeof job) ::_exit(126);
  ::close(report);
  int status = 0;
  // Without WUNTRACED this returns only when the job ends, so a stopped job keeps the shell
  // waiting. Death by a signal becomes 128 plus its number, 137 for SIGKILL.
  while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

PtySession::PtySession(const std::filesystem::path& dir, PtyOptions options)
    : rows_(options.rows), columns_(options.columns) {
  winsize size{};
  // Otherwise the terminal reports 0 by 0, while the emulator still uses the given rows and
  // columns.
  if (options.sizeKnown) {
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
  }
  if (::openpty(&master_, &slave_, nullptr, options.modes, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  if (options.modes == nullptr && testingWindowsBuild()) {
    // Wine's console host takes the keys one by one, unechoed and untranslated, but leaves Ctrl-C
    // to the terminal's SIGINT; it sets the terminal so once the program first reads. The
    // Windows build's terminal starts so, or keys typed before would go through the terminal's
    // line mode (echoed, and Enter made a line feed). Ctrl-Z is the console's own key, which
    // ends its input, not the terminal's stop.
    termios modes{};
    ::tcgetattr(slave_, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    ::tcsetattr(slave_, TCSANOW, &modes);
  }
  // Written before the fork, so the keys already wait in the terminal when the program starts,
  // handled under the modes set above.
  if (::write(master_, options.typedAhead.data(), options.typedAhead.size()) !=
      static_cast<ssize_t>(options.typedAhead.size())) {
    throw std::runtime_error("could not type ahead at the terminal");
  }
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(master_);
    ::close(report[0]);
    runAsShell(slave_, dir, std::move(options.command), options, report[1]);
  }
  ::close(report[1]);
  // The parent's write end must be closed by now: a shell that dies early then gives end of file
  // here instead of an endless wait.
  bool reported = ::read(report[0], &job_, sizeof job_) == sizeof job_;
  ::close(report[0]);
  if (!reported) throw std::runtime_error("the program did not start");
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 0);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because the emulator keeps the pointer, not a copy of the table.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &PtySession::onBell;
    c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      return onTermProp(prop, value, self);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The callbacks are set before the reset so that the properties it announces, such as cursor
  // visibility, reach this object.
  vterm_screen_reset(screen_, 1);
  // Goes to the emulator alone: screenText() shows it, but waitForOutput() never counts it.
  vterm_input_write(vterm_, options.shownBefore.data(), options.shownBefore.size());
}

void PtySession::resize(int rows, int columns) {
  while (pump(0)) {
    // what has come shows in the old size
  }
  rows_ = rows;
  columns_ = columns;
  // The emulator changes size before the terminal does, since the kernel then sends SIGWINCH and
  // the program may redraw at once.
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

PtySession::~PtySession() {
  // A negative status means the shell has not been reaped. After reaping, the process ids could
  // belong to others and must not be killed.
  if (exitStatus_ < 0 && child_ > 0) {
    ::kill(job_, SIGKILL);
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
  ::close(slave_);
  vterm_free(vterm_);
}

int PtySession::onBell(void* self) {
  ++static_cast<PtySession*>(self)->bells_;
  return 1;
}

int PtySession::onTermProp(int prop, void* value, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<PtySession*>(self)->cursorVisible_ = static_cast<VTermValue*>(value)->boolean;
  }
  return 1;
}

// Reads at most one buffer a call, hence the loops on pump(0) that drain the terminal. False means
// nothing was read, whether from silence, an error or the end.
bool PtySession::pump(int timeoutMs) {
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
  return true;
}

bool PtySession::waitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + patience();
  // The condition is tested ahead of the deadline, so output from the last pump still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(50);
  }
  return true;
}

bool PtySession::waitForText(std::string_view text) {
  return waitUntil([&] { return screenText().find(text) != std::string::npos; });
}

bool PtySession::waitForOutput(std::string_view text, int times) {
  return waitUntil([&] {
    int seen = 0;
    // Counts over all output since the start, not since this call, and overlaps count: "aa" is
    // seen twice in "aaa".
    for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) {
      ++seen;
    }
    return seen >= times;
  });
}

void PtySession::type(std::string_view keys) {
  if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("could not type at the terminal");
  }
}

void PtySession::signal(int number) { ::kill(job_, number); }

bool PtySession::waitUntilStopped() {
  std::string stat = "/proc/" + std::to_string(job_) + "/stat";
  bool stopped = waitUntil([&] {
    // pid (name) state ...: the name may hold blanks and parentheses, the state follows the last.
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    std::size_t close = line.rfind(')');
    // If the process is gone the line is empty, no parenthesis is found, and the wait goes on to
    // its deadline.
    return close != std::string::npos && line.compare(close, 3, ") T") == 0;
  });
  // A stopped job writes no more, so this leaves the screen complete.
  while (pump(0)) {
  }
  return stopped;
}

void PtySession::writeAsAnotherProgram(std::string_view text) {
  // Taken before the write, as the text comes back through the master: "a\n" may return as the
  // three bytes "a\r\n".
  std::size_t before = output_.size();
  if (::write(slave_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("could not write on the terminal");
  }
  // The terminal's output processing may add to it, never take away.
  waitUntil([&] { return output_.size() >= before + text.size(); });
}

bool PtySession::stillRunningAfter(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (exitStatus_ < 0 && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      // A child can be reaped only once, so the status is kept for waitForExit() and the
      // destructor.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pump(20);
  }
  return exitStatus_ < 0;
}

// Gives a negative number if the program outlasts the deadline.
int PtySession::waitForExit() {
  auto deadline = std::chrono::steady_clock::now() + patience();
  while (exitStatus_ < 0 && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pump(exitStatus_ < 0 ? 20 : 0);
  }
  // The slave end held open here keeps the program's last output readable after its exit.
  while (pump(0)) {
  }
  return exitStatus_;
}

Cell PtySession::cell(int row, int column) const {
  VTermScreenCell c;
  // Rows and columns count from 1 here and from 0 in the emulator, so cell(1, 1) reads position 0,
  // 0.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  Cell cell{c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), colourIndex(c.fg, true),
            colourIndex(c.bg, false), c.attrs.blink != 0};
  if (testingWindowsBuild()) {
    // Makes a cell left in the default colours equal to one set explicitly to white on black.
    if (cell.foreground == kDefaultColour) cell.foreground = kWhite;
    if (cell.background == kDefaultColour) cell.background = kBlack;
  }
  return cell;
}

// Trailing blanks stay, so the result has exactly columns_ characters.
std::string PtySession::row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text.push_back(static_cast<char>(cell(row, column).character));
  }
  return text;
}

std::string PtySession::screenText() const {
  std::string text;
  // The line feed after each row means that text wrapped over two rows is not found by
  // waitForText().
  for (int r = 1; r <= rows_; ++r) text += row(r) + "\n";
  return text;
}

termios PtySession::modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}
