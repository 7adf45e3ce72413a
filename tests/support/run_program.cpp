#include "support/run_program.h"

#include "support/program.h"
#include "support/scratch_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

void drain(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    into.append(buffer, static_cast<std::size_t>(n));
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
    if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result{-1, "", ""};
  // Standard error is small; read standard output to its end first, then the rest.
  drain(out[0], result.out);
  drain(err[0], result.err);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runUpgradeIn(const std::filesystem::path& dir, bool asNobody) {
  return runProgram(dir, programCommand(), "y\n", asNobody);
}

RunResult runUpgradeMeasuringMemory(const std::filesystem::path& dir, long& peakKiB) {
  std::filesystem::path report = dir.parent_path() / (dir.filename().string() + ".peak");
  std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  RunResult run = runProgram(dir, command, "y\n");
  peakKiB = std::stol(readFile(report));
  std::filesystem::remove(report);
  return run;
}
