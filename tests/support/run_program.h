// Runs the real program to its end with piped input, as a script or a scheduler would.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended the program
  // What the program wrote, each line ending in LF: the Windows build's CR LF is taken as one,
  // so that a test compares the same text for both builds.
  std::string out;
  std::string err;
  // Standard output as the program wrote it, line ends and all.
  std::string rawOut;
};

// Runs `command` in `dir` with `input` on its standard input. `asNobody`: as the unprivileged
// user "nobody" when the tests run as root, whom permission bits would not stop.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& command,
                     const std::string& input, bool asNobody = false);

// The program itself with "y" piped in: a whole upgrade without a keyboard.
RunResult runUpgradeIn(const std::filesystem::path& dir, bool asNobody = false);

// The program with "y" piped in, `calls` failing as `inject` says wherever they concern the
// file `name` of `dir`: strace's calls and injection (say "error=EIO") for the POSIX build, the
// seam's call and a Windows error number for the Windows one.
RunResult runWithFault(const std::filesystem::path& dir, std::string_view name,
                       const std::string& calls, const std::string& inject);

// As runUpgradeIn, and the program's peak resident memory in KiB, as GNU time measures it.
// (A forked test process would count its own memory in the child's peak; time's is small.)
RunResult runUpgradeMeasuringMemory(const std::filesystem::path& dir, long& peakKiB);
