#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <stdexcept>

#include <vterm.h>

#include "support/program.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr auto kPatience = std::chrono::seconds(10);

int colourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (!VTERM_COLOR_IS_INDEXED(&colour)) throw std::runtime_error("unexpected RGB colour");
  return colour.indexed.idx;
}

}  // namespace

PtySession::PtySession(const std::filesystem::path& dir) : PtySession(dir, programCommand()) {}

PtySession::PtySession(const std::filesystem::path& dir, std::vector<std::string> command,
                       const termios* modes) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  if (::openpty(&master_, &slave_, nullptr, modes, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(master_);
    if (::login_tty(::dup(slave_)) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::close(slave_);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  vterm_ = vterm_new(kRows, kColumns);
  vterm_set_utf8(vterm_, 0);
  screen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &PtySession::onBell;
    c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      return onTermProp(prop, value, self);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  if (exitStatus_ < 0 && child_ > 0) {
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
  auto deadline = std::chrono::steady_clock::now() + kPatience;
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

void PtySession::signal(int number) { ::kill(child_, number); }

int PtySession::waitForExit() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (exitStatus_ < 0 && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pump(exitStatus_ < 0 ? 20 : 0);
  }
  while (pump(0)) {
  }
  return exitStatus_;
}

Cell PtySession::cell(int row, int column) const {
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  return Cell{c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), colourIndex(c.fg, true),
              colourIndex(c.bg, false), c.attrs.blink != 0};
}

std::string PtySession::row(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(cell(row, column).character));
  }
  return text;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int r = 1; r <= kRows; ++r) text += row(r) + "\n";
  return text;
}

termios PtySession::modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}
