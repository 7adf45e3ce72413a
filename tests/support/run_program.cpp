#include "support/run_program.h"

#include "support/program.h"
#include "support/scratch_dir.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Reads both pipes as the program writes to them, until both are closed. Reading one to its
// end first would leave the program stuck once the other pipe is full.
void readBoth(int outFd, int errFd, RunResult& result) {
  pollfd pipes[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[] = {&result.out, &result.err};
  for (int open = 2; open > 0;) {
    if (::poll(pipes, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(pipes[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(pipes[i].fd);
        pipes[i].fd = -1;  // poll passes over it from now on
        --open;
      }
    }
  }
}

std::string withLineFeeds(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines += text[i];
  }
  return lines;
}

}  // namespace

RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& command,
                     const std::string& input, bool asNobody) {
  // The input goes through a file, so that it is all there however much the program reads.
  char inputName[] = "/tmp/tollvane-input-XXXXXX";
  int in = ::mkstemp(inputName);
  if (in < 0 || ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write the program's input");
  }
  ::lseek(in, 0, SEEK_SET);
  ::unlink(inputName);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) {
    for (int fd : {in, out[0], out[1], err[0], err[1]}) ::close(fd);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in, out[0], out[1], err[0], err[1]}) ::close(fd);
    constexpr uid_t kNobody = 65534;
    // Wine runs only as the owner of its prefix; the Windows build is tested as that user.
    asNobody = asNobody && !testingWindowsBuild();
    // No supplementary group either: root's would let "nobody" keep a root group.
    if (asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    resetSignalsForTheProgram();
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result{-1, "", "", ""};
  readBoth(out[0], err[0], result);
  result.rawOut = result.out;
  if (testingWindowsBuild()) {
    for (std::string* text : {&result.out, &result.err}) *text = withLineFeeds(*text);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runUpgradeIn(const std::filesystem::path& dir, bool asNobody) {
  return runProgram(dir, programCommand(), "y\n", asNobody);
}

RunResult runWithFault(const std::filesystem::path& dir, std::string_view name,
                       const std::string& calls, const std::string& inject) {
  if (testingWindowsBuild()) {
    return runProgram(dir, windowsProgramWithFault(calls, std::string(name), inject), "y\n");
  }
  // strace matches a name as the call gives it, and a descriptor by its full path.
  std::string path = (dir / name).lexically_normal().string();
  return runProgram(dir,
                    programUnderStrace({"-P", std::string(name), "-P", path, "-e", "trace=" + calls,
                                        "-e", "inject=" + calls + ":" + inject}),
                    "y\n");
}

RunResult runUpgradeMeasuringMemory(const std::filesystem::path& dir, long& peakKiB) {
  std::filesystem::path report = dir.parent_path() / (dir.filename().string() + ".peak");
  // -q: the peak alone, whatever the exit status.
  std::vector<std::string> command = {"/usr/bin/time", "-q", "-f", "%M", "-o", report.string()};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  RunResult run = runProgram(dir, command, "y\n");
  peakKiB = std::stol(readFile(report));
  std::filesystem::remove(report);
  return run;
}
