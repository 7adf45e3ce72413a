// Another program holding a write lease on a file, as a file server's kernel oplocks do (Linux):
// a child process that takes F_SETLEASE F_WRLCK and either gives it up as soon as an open breaks
// it, or keeps it until the system takes it (after /proc/sys/fs/lease-break-time seconds). Gone
// with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class LeaseHolder {
 public:
  enum class WhenBroken { kGivesItUp, kKeepsIt };

  // Starts holding `path`; held() says whether the lease was granted, reason() why not.
  LeaseHolder(const std::filesystem::path& path, WhenBroken whenBroken) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      hold(path, whenBroken, ready[1]);
    }
    ::close(ready[1]);
    char answer[128] = {};
    ssize_t n = child_ > 0 ? ::read(ready[0], answer, sizeof answer - 1) : -1;
    ::close(ready[0]);
    held_ = n > 0 && answer[0] == '+';
    reason_ = n > 1 ? std::string(answer + 1, static_cast<std::size_t>(n - 1)) : "no answer";
  }
  ~LeaseHolder() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held() const { return held_; }
  const std::string& reason() const { return reason_; }

  // The seconds the system gives a holder before it breaks the lease itself.
  static int breakTime() {
    std::ifstream setting("/proc/sys/fs/lease-break-time");
    int seconds = 0;
    setting >> seconds;
    return seconds;
  }

 private:
  static void giveUp(int, siginfo_t* info, void*) { ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK); }

  [[noreturn]] static void hold(const std::filesystem::path& path, WhenBroken whenBroken,
                                int ready) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (whenBroken == WhenBroken::kGivesItUp) {
      action.sa_sigaction = giveUp;
      action.sa_flags = SA_SIGINFO;
    } else {
      action.sa_handler = SIG_IGN;
    }
    ::sigaction(SIGRTMIN + 1, &action, nullptr);
    int file = ::open(path.c_str(), O_RDONLY);
    bool granted = file >= 0 && ::fcntl(file, F_SETSIG, SIGRTMIN + 1) == 0 &&
                   ::fcntl(file, F_SETLEASE, F_WRLCK) == 0;
    std::string answer = granted ? "+" : std::string("-") + std::strerror(errno);
    if (::write(ready, answer.data(), answer.size()) < 0) ::_exit(1);
    ::close(ready);
    for (;;) ::pause();
  }

  pid_t child_ = -1;
  bool held_ = false;
  std::string reason_;
};
