// Runs the real program to its end with piped input, as a script or a scheduler would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

// Runs `command` in `dir` with `input` on its standard input. `asNobody`: as the unprivileged
// user "nobody" when the tests run as root, whom permission bits would not stop.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& command,
                     const std::string& input, bool asNobody = false);

// The program itself with "y" piped in: a whole upgrade without a keyboard.
RunResult runUpgradeIn(const std::filesystem::path& dir, bool asNobody = false);

// As runUpgradeIn, and the program's peak resident memory in KiB, as GNU time measures it.
// (A forked test process would count its own memory in the child's peak; time's is small.)
RunResult runUpgradeMeasuringMemory(const std::filesystem::path& dir, long& peakKiB);
