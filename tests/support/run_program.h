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

// Runs `command` in `dir` with `input` on its standard input.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& command,
                     const std::string& input);
