// Runs the real program to its end with piped input, as a script or a scheduler would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
  long peakMemoryKiB;  // the largest resident set of the process (or of its largest child)
};

// Runs `command` in `dir` with `input` on its standard input. `asNobody`: as the unprivileged
// user "nobody" when the tests run as root, whom permission bits would not stop.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& command,
                     const std::string& input, bool asNobody = false);

// The program itself with "y" piped in: a whole upgrade without a keyboard.
RunResult runUpgradeIn(const std::filesystem::path& dir, bool asNobody = false);
