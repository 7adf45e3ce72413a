// The program under test, and the ways the tests start it.
#pragma once

#include <string>
#include <vector>

#include "support/emulation.h"

// The command that runs the program with `arguments`: the native build, or, when the
// environment's TOLLVANE_TEST_WINDOWS_EXE names a Windows build, that one under Wine. In a cross
// build, the target's program started by the emulator these tests run under (qemu-user with the
// target's runtime), so that the machine needs no binfmt_misc handler.
std::vector<std::string> programCommand(std::vector<std::string> arguments = {});

// True when the program under test is the Windows build.
bool testingWindowsBuild();

// True when the program under test carries the sanitizers, whose runtime makes memory and file
// calls of its own.
bool testingSanitizedBuild();

// Skips a test, in a test body or SetUp(), of what the Windows build under Wine cannot show;
// `reason` says why, in the test's output.
#define SKIP_FOR_WINDOWS_BUILD(reason) \
  if (testingWindowsBuild()) GTEST_SKIP() << "not for the Windows build: " << reason

// The Windows build with one call of its file layer failing, through the test build's fault
// seam (platform/windows_faults.h): `call` on the file `file`, with the Windows error `error`
// ("112", or "112:2" for the second such call only).
std::vector<std::string> windowsProgramWithFault(const std::string& call, const std::string& file,
                                                 const std::string& error);

// A Windows program that holds the folder it runs in as a run of the upgrade does, until its
// standard input ends; it writes "held" when it has the folder (tests/support/hold_folder.cpp).
std::vector<std::string> windowsFolderHolder();

// The Windows build started as Explorer starts a program that is double-clicked: under a parent
// named explorer.exe (tests/support/explorer.cpp), on that one's console.
std::vector<std::string> windowsProgramFromExplorer();

// A command that runs the program, and every process it starts, under strace with these options
// (fault injection, mostly); strace's own report goes to `report`. Under emulation strace sees
// the emulator's calls besides those it makes for the program.
std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions,
                                            const std::string& report = "/dev/null");

// In a child about to start the program: every signal's action and mask as a shell started in
// a new terminal has them, however the tests were started (in a script's background, SIGINT
// and SIGQUIT come ignored).
void resetSignalsForTheProgram();
