// tollvane-upgrade: turns a version 1.2 TOLVANE.CFG in the current directory into version 2.0.
#include <cstdio>
#include <exception>
#include <string_view>

#include "driver/terminal_console.h"
#include "driver/upgrade.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// The longest answer worth keeping: anything longer than "yYnN" is asked again anyway.
constexpr std::size_t kLongestAnswerKept = 256;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: tollvane-upgrade [--help | --version]\n"
    "\n"
    "Run it in a folder holding copies of the version 1.2 files of the Tollvane door.\n"
    "After you confirm, it turns TOLVANE.CFG into version 2.0 and writes access.lst.\n"
    "\n"
    "Exit status: 0 upgrade completed, 1 declined or no answer, 2 error.\n";

int runInteractive() {
  platform::SignalGuard signals;
  platform::TerminalGuard terminal(kTerminalReset);
  // The upgrade shows its own failures once it is under way; this catches what comes before
  // (say, no memory for the first screen), with the terminal still restored on the way out.
  try {
    TerminalConsole console(
        platform::writeOutput, [] { return platform::readInputLine(kLongestAnswerKept); },
        !platform::inputIsTerminal());
    return static_cast<int>(runUpgrade(console));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tollvane-upgrade: %s\n", error.what());
    return static_cast<int>(Outcome::kFailed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return runInteractive();
  std::string_view argument = argv[1];
  if (argc == 2 && argument == "--help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    std::puts("tollvane-upgrade " TOLLVANE_VERSION);
    return 0;
  }
  std::fprintf(stderr, "tollvane-upgrade: unexpected argument '%s'; try --help\n", argv[1]);
  return kUsageError;
}
