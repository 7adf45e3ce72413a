// The program under test, and the ways the tests start it.
#pragma once

#include <string>
#include <vector>

// The command that runs the program with `arguments`: the native build, or, when the
// environment's TOLLVANE_TEST_WINDOWS_EXE names a Windows build, that one under Wine.
std::vector<std::string> programCommand(std::vector<std::string> arguments = {});

// True when the program under test is the Windows build.
bool testingWindowsBuild();

// True when the program under test carries the sanitizers, whose runtime makes memory and file
// calls of its own.
bool testingSanitizedBuild();

// Skips a test, in a test body or SetUp(), of what only the POSIX build can show: faults
// injected with strace, permission bits, links, FIFOs, other users, a pseudo-terminal.
#define SKIP_FOR_WINDOWS_BUILD() \
  if (testingWindowsBuild()) GTEST_SKIP() << "a POSIX matter; the Windows build runs under Wine"

// A command that runs the native program, and every process it starts, under strace with these
// options (fault injection, mostly); strace's own report goes to `report`.
std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions,
                                            const std::string& report = "/dev/null");
