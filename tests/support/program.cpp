/*
 * Builds the command lines that start the program under test, and readies a child's signals before
 * it executes one. An environment variable, read afresh at each call, chooses between the Windows
 * build under Wine and the native one. programCommand makes that choice and the fault wrapper
 * builds on it; the strace wrapper takes the native or emulated command directly. Nothing here
 * starts a process: the caller forks and executes the words.
 */
#include "support/program.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

const char* windowsExe() { return std::getenv("TOLLVANE_TEST_WINDOWS_EXE"); }

// The program, without arguments: in a cross build after its emulator's command.
std::vector<std::string> nativeOrEmulated() {
  std::vector<std::string> command;
  if (testingEmulatedBuild()) {
    // Split at white space alone, with no quoting: "qemu -L root" becomes three words.
    std::istringstream words(kEmulator);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.push_back(TOLLVANE_BINARY);
  return command;
}

}  // namespace

bool testingWindowsBuild() { return windowsExe() != nullptr; }

bool testingSanitizedBuild() {
#ifdef TOLLVANE_SANITIZED
  // The macro is fixed at compile time, while the environment may name a Windows program at run
  // time.
  return !testingWindowsBuild();
#else
  return false;
#endif
}

std::vector<std::string> programCommand(std::vector<std::string> arguments) {
  std::vector<std::string> command;
  if (testingWindowsBuild()) {
    command = {TOLLVANE_WINE_RUN, windowsExe()};
  } else {
    command = nativeOrEmulated();
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

std::vector<std::string> programUnderStrace(std::vector<std::string> straceOptions,
                                            const std::string& report) {
  // LeakSanitizer cannot run under ptrace; a sanitizer build must not fail for that alone.
  std::vector<std::string> command = {"strace", "-f", "-o",
                                      report,   "-E", "ASAN_OPTIONS=detect_leaks=0"};
  // These must come before the program's words: strace takes the first word that is no option as
  // the command.
  command.insert(command.end(), straceOptions.begin(), straceOptions.end());
  for (std::string& word : nativeOrEmulated()) command.push_back(std::move(word));
  return command;
}

std::vector<std::string> windowsProgramWithFault(const std::string& call, const std::string& file,
                                                 const std::string& error) {
  std::vector<std::string> command = {"env",
                                      "TOLLVANE_TEST_FAULT=" + call + ":" + file + ":" + error};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  return command;
}

// Built beside the program's tests, in the Windows build's tree.
std::vector<std::string> windowsFolderHolder() {
  std::filesystem::path exe = windowsExe();
  return {TOLLVANE_WINE_RUN, (exe.parent_path() / "tests" / "hold_folder.exe").string()};
}

std::vector<std::string> windowsProgramFromExplorer() {
  std::filesystem::path exe = windowsExe();
  return {TOLLVANE_WINE_RUN, (exe.parent_path() / "tests" / "explorer.exe").string(), exe.string()};
}

void resetSignalsForTheProgram() {
  // Ignored signals and the blocked mask both survive exec, so they are reset beforehand.
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
