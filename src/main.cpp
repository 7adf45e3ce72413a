// tollvane-upgrade: turns a version 1.2 TOLVANE.CFG in the current directory into version 2.0.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string_view>

#include "driver/screen_console.h"
#include "driver/screen_form.h"
#include "driver/terminal_console.h"
#include "driver/transcript_console.h"
#include "driver/undo.h"
#include "driver/upgrade.h"
#include "driver/visible_text.h"
#include "platform/own_window.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// The longest answer worth keeping: anything longer than "yYnN" is asked again anyway.
constexpr std::size_t kLongestAnswerKept = 256;
constexpr int kUsageError = 2;
constexpr std::size_t kLongestArgumentShown = 200;

constexpr std::string_view kUsage =
    "Usage: tollvane-upgrade [--undo] [--dry-run] | --help | --version\n"
    "\n"
    "Run it in a folder holding copies of the version 1.2 files of the Tollvane\n"
    "door. After you confirm, it turns TOLVANE.CFG into version 2.0, writes\n"
    "access.lst, and keeps the original as TOLVANE.OLD.\n"
    "\n"
    "  -n, --dry-run  say what an upgrade (or --undo) would do, asking nothing and\n"
    "                 changing nothing\n"
    "      --undo     after an upgrade, put the original TOLVANE.CFG back from\n"
    "                 TOLVANE.OLD and remove the access.lst the upgrade wrote; only\n"
    "                 where TOLVANE.CFG is still as the upgrade made it, or absent\n"
    "  -h, --help     show this text\n"
    "      --version  show the program's version and licence\n"
    "\n"
    "Exit status: 0 upgrade (or undo) completed, or would be, 1 declined or no\n"
    "answer, 2 error (or a run would refuse) or window too small.\n";

constexpr std::string_view kVersionText =
    "tollvane-upgrade " TOLLVANE_VERSION
    "\n"
    "Copyright (C) 2026 The tollvane-upgrade developers.\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// What the command line asks for, in the order of precedence: the help wherever it stands, then
// a wrong argument, the version, and then what runs: an upgrade or an undo, dry or not.
enum class Request { kHelp, kWrong, kShowVersion, kRun };

struct Option {
  std::string_view name;
  Request request;
  bool dryRun = false;
  bool undo = false;
};

constexpr Option kOptions[] = {
    {"-h", Request::kHelp},
    {"--help", Request::kHelp},
    {"--version", Request::kShowVersion},
    {"-n", Request::kRun, true},
    {"--dry-run", Request::kRun, true},
    {"--undo", Request::kRun, false, true},
#ifdef _WIN32
    {"/?", Request::kHelp},  // how Windows programs are asked for their help
#endif
};

struct CommandLine {
  Request request = Request::kRun;
  bool dryRun = false;
  bool undo = false;
  std::string_view wrong;  // the first argument refused, for kWrong
};

// As GNU programs read theirs: "--" ends the options, and an option given twice is given once.
// The program takes no operand: one is refused, before or after "--".
CommandLine readCommandLine(std::span<char*> arguments) {
  CommandLine line;
  bool options = true;
  for (std::string_view argument : arguments) {
    if (options && argument == "--") {
      options = false;
      continue;
    }
    const Option* found = nullptr;
    for (const Option& option : kOptions) {
      if (options && argument == option.name) found = &option;
    }
    Request request = found ? found->request : Request::kWrong;
    if (request == Request::kWrong && line.request != Request::kWrong) line.wrong = argument;
    line.request = std::min(line.request, request);
    line.dryRun = line.dryRun || (found && found->dryRun);
    line.undo = line.undo || (found && found->undo);
  }
  return line;
}

TextBytes namesOnTerminal() {
  return platform::terminalTakesUtf8() ? TextBytes::kUtf8 : TextBytes::kEightBit;
}

// Runs `run` with the signals and the terminal guarded. The upgrade shows its own failures once
// it is under way; this catches what comes before (a guard the system refuses, say, or no memory
// for the first screen), with the terminal restored on the way out.
template <typename Run>
int guarded(std::string_view terminalReset, Run run) {
  try {
    platform::SignalGuard signals;
    platform::TerminalGuard terminal(terminalReset);
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tollvane-upgrade: %s\n", error.what());
    return static_cast<int>(Outcome::kFailed);
  }
}

// Says on standard error, once, that `what` did not all reach standard output, and why: true
// then.
bool saidOutputLost(std::string_view what) {
  std::optional<std::string> reason = platform::outputLost();
  if (!reason) return false;
  std::fprintf(stderr, "tollvane-upgrade: %.*s could not be written: %s\n",
               static_cast<int>(what.size()), what.data(), reason->c_str());
  return true;
}

// What runs: the upgrade, or the undo.
using Runner = Outcome (*)(Console& console, const RunOptions& options);

// The screen's texts as a plain transcript on standard output, the keyboard left alone: for a
// dry run. Its status is what a run would do, whether or not the transcript got through.
int runDryRun(Runner runner) {
  int status = guarded("", [runner] {
    LineSource noInput = [](const Echo&, const Redraw&) { return std::optional<std::string>(); };
    TranscriptConsole console(platform::writeOutput, nullptr, noInput, false);
    return static_cast<int>(
        runner(console, {.dryRun = true, .names = namesOnTerminal(), .noteRows = kAnyRows}));
  });
  saidOutputLost("the transcript");
  return status;
}

int runInteractive(Runner runner) {
  bool keyboard = platform::inputIsTerminal();
  bool screen = platform::outputIsTerminal();
  ScreenForm form = chooseScreenForm(screen, std::getenv("TERM"), std::getenv("NO_COLOR"));
  if (form != ScreenForm::kTranscript) {
    // Before anything is drawn: a screen that wraps and scrolls would be worse than none.
    if (std::optional<std::string> tooSmall = windowTooSmall(platform::outputSize())) {
      platform::writeError(*tooSmall);
      return static_cast<int>(Outcome::kFailed);
    }
  }
  LineSource input = [keyboard](const Echo& echo, const Redraw& redraw) {
    return keyboard ? platform::readKeyboardLine(kLongestAnswerKept, echo, redraw)
                    : platform::readInputLine(kLongestAnswerKept);
  };
  int status = guarded(form == ScreenForm::kTranscript ? "" : kTerminalReset, [&] {
    if (form == ScreenForm::kTranscript) {
      // Whoever is at the keyboard sees the transcript, wherever it goes; a terminal that shows
      // the transcript shows the answer as it is typed.
      TranscriptConsole::Output keyboardScreen;
      if (keyboard && !screen) keyboardScreen = platform::writeKeyboardTerminal;
      TranscriptConsole console(platform::writeOutput, keyboardScreen, input,
                                !(keyboard && screen));
      return static_cast<int>(runner(console, {.names = namesOnTerminal(), .noteRows = kAnyRows}));
    }
    std::unique_ptr<Console> console =
        openScreenConsole(input, {.echoInput = !keyboard,
                                  .colour = form == ScreenForm::kColour,
                                  .windowSize = platform::outputSize});
    return static_cast<int>(runner(*console, {.names = namesOnTerminal()}));
  });
  // The files are as the status says, whatever became of the transcript.
  if (form == ScreenForm::kTranscript) saidOutputLost("the transcript");
  return status;
}

// Prints `text`, the `what`, on standard output: 0, or the error status if it did not get there
// (a full disk, a closed output), so that a script is not told it has what it asked for.
int print(std::string_view text, std::string_view what) {
  platform::writeOutput(text);
  return saidOutputLost(what) ? kUsageError : 0;
}

// What the command line asks for, done: the exit status.
int answer(const CommandLine& line) {
  switch (line.request) {
    case Request::kHelp:
      return print(kUsage, "the help");
    case Request::kShowVersion:
      return print(kVersionText, "the version");
    case Request::kRun: {
      Runner runner = line.undo ? runUndo : runUpgrade;
      return line.dryRun ? runDryRun(runner) : runInteractive(runner);
    }
    case Request::kWrong:
      break;
  }
  // Shown as text: an argument's bytes must not reach the terminal as control sequences.
  std::string shown = visibleText(line.wrong, kLongestArgumentShown, namesOnTerminal());
  std::fprintf(stderr, "tollvane-upgrade: unexpected argument '%s'; try --help\n", shown.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> arguments(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  int status = answer(readCommandLine(arguments));
  // An operator who answers N has chosen to leave: the window closes as asked.
  if (status != static_cast<int>(Outcome::kDeclined)) platform::holdOwnWindowOpen();
  return status;
}
