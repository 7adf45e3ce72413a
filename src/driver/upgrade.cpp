#include "driver/upgrade.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ascii.h"
#include "driver/change_list.h"
#include "driver/file_notes.h"
#include "driver/screen_parts.h"
#include "driver/shifted_items.h"
#include "driver/stages.h"
#include "driver/undo.h"
#include "platform/signals.h"

namespace {

constexpr int kPromptRow = 14;
constexpr int kFirstErrorRow = 16;  // below the prompt and an empty row
constexpr std::string_view kAcceptedAnswers = "yYnN";

// The stages in their fixed order.
constexpr UpgradeStage kStages[] = {readLegacyConfig, writeUpgradedConfig, writeAccessList};

constexpr char kNothingChangedNote[] = "Interrupted: nothing has been changed.";

void showIntroduction(Console& console) {
  console.moveTo(5, 1);
  console.writeLine("This is the upgrade program that will convert as much of you existing");
  console.writeLine("configuration over to v2.0 compatable format.  If you are not upgrading");
  console.writeLine("from v1.2, please exit this program and do the setup via the setup WCX");
  console.writeLine("that was bundled in the archive (TOLSETUP).");
  console.moveTo(10, 1);
  console.writeText("Make sure you have copied your existing v1.2 ");
  console.setColour(kHighlightColour);
  console.writeText("TOLVANE.CFG ");
  console.setColour(kTextColour);
  console.writeText("and ");
  console.setColour(kHighlightColour);
  console.writeLine("TOLVANE.TAB");
  console.setColour(kTextColour);
  console.writeLine("files into this directory, and your short description field DOES NOT");
  console.writeLine("contain any commas in it before proceeding any further...");
  console.setColour(kPromptColour);
}

// Asks until the answer is found inside "yYnN" (the empty answer is). nullopt if the input
// ends first. An answer is typed once its question shows: keys typed before, while the screen
// was drawn or the last answer refused, are none.
std::optional<std::string> askToProceed(Console& console) {
  for (;;) {
    console.discardTypeahead();
    console.moveTo(kPromptRow, 1);
    console.writeText("Do you wish to proceed with the upgrade? (Y/N): ");
    // Nothing is drawn below the prompt yet: whatever a refused answer left there goes, however
    // the terminal echoed it and however many rows it wrapped over.
    console.clearToEnd();
    std::optional<std::string> answer = console.readLine();
    if (!answer || kAcceptedAnswers.find(*answer) != std::string_view::npos) return answer;
  }
}

// The error screen of each kind of failure: whether it comes before the stages (there is no
// progress line above it then), what could not be done, whether the file and the system's reason
// follow on a line of their own, and what the folder holds now.
struct ErrorText {
  bool beforeStages;
  std::string_view headline;
  bool namesTheFile;
  std::string_view state;
};

constexpr std::string_view kNothingChanged = "Nothing has been changed.";
constexpr std::string_view kConfigUnchanged = "{config} has not been changed.";

// Every kind has its case, with no default: a kind left out does not compile (-Werror=switch).
ErrorText errorTextFor(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kBusy:
      return {true, "- Another upgrade is running in this folder.", false, kNothingChanged};
    case ErrorKind::kOpenFolder:
      return {true, "- This folder could not be opened: {reason}.", false, kNothingChanged};
    case ErrorKind::kNameClash:
      return {true, "- This folder holds {reason}: keep only one.", false, kNothingChanged};
    case ErrorKind::kLink:
      return {true, "- {config} is a symbolic link: put a copy of the file here.", false,
              kNothingChanged};
    case ErrorKind::kNotFound:
      return {true, "- TOLVANE.CFG not found in current directory.  Please correct this", false,
              "and try again."};
    case ErrorKind::kUnreadable:
      return {true, "- {config} could not be read: {reason}.", false, kNothingChanged};
    case ErrorKind::kHeldOpen:
      return {true, "- A file server or another program holds {file} open: close it", false,
              "(or stop sharing the folder) and run again. Nothing has been changed."};
    case ErrorKind::kReadConfig:
      return {false, "- {config} could not be read: {reason}.", false, kNothingChanged};
    case ErrorKind::kRefused:
      return {false, "- {config} {reason}.", false, kNothingChanged};
    case ErrorKind::kChanged:
      return {false, "- {config} changed while it was read: another program is writing it.", false,
              kConfigUnchanged};
    case ErrorKind::kWriterOpen:
      return {false, "- Another program has {config} open for writing: close it and run again.",
              false, kConfigUnchanged};
    case ErrorKind::kWriteConfig:
      return {false, "- The new configuration could not be written.", true, kConfigUnchanged};
    case ErrorKind::kWriteAccessList:
      return {false, "- {list} could not be written.", true, kConfigUnchanged};
    case ErrorKind::kKeepOld:
      return {false, "- The old configuration could not be kept as {old}.", true, kConfigUnchanged};
    case ErrorKind::kInTheWay:
      return {false, "- A folder named {reason} is in the way: move it elsewhere.", false,
              kConfigUnchanged};
    case ErrorKind::kCannotWrite:
      return {true, "- No file can be made in this folder: {reason}.", false, kNothingChanged};
    case ErrorKind::kCannotReplace:
      return {false, "- {file} cannot be replaced: {reason}.", false, kConfigUnchanged};
    case ErrorKind::kSharedData:
      return {false, "- A power cut has left two names on the data of one file.", true,
              "Check the disk (fsck) and run again. {config} has not been changed."};
    case ErrorKind::kPlace:
      return {false, "- The new files could not be put in place.", true, kConfigUnchanged};
    case ErrorKind::kPlaceTheRest:
      return {false, "- The new files could not be put in place.", true,
              "{config} has not been changed. {list} is the new one already."};
    case ErrorKind::kConfirm:
      return {false, "- {config} was upgraded, but the disk did not confirm it.", true,
              "{list} is in place, and {old} holds your old configuration."};
    case ErrorKind::kLateSaveLost:
      return {false, "- {config} was saved as it was replaced and could not be put back.", true,
              "The new {config} is made from the file before that save."};
    case ErrorKind::kLateSaveUnconfirmed:
      return {false, "- {config} was saved as it was replaced; it is put back, unconfirmed.", true,
              "{config} should hold the save: look before you run the upgrade again."};
    case ErrorKind::kSystem:
      break;
  }
  // A failure outside every step, where nothing is changed yet: as it is.
  return {false, "- {reason}.", false, kConfigUnchanged};
}

// `text` with each {name} replaced by its value.
std::string fillIn(std::string_view text, const UpgradeNames& names, const UpgradeError& error) {
  const std::pair<std::string_view, std::string_view> kValues[] = {
      {"{config}", names.config}, {"{list}", names.accessList}, {"{old}", names.oldConfig},
      {"{reason}", error.what()}, {"{file}", error.file},
  };
  std::string filled(text);
  for (const auto& [key, value] : kValues) {
    for (auto at = filled.find(key); at != std::string::npos; at = filled.find(key, at)) {
      filled.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return filled;
}

// The error screen for `error`, the run's files named as in the folder, and the temporary names
// it left to what another program put there.
void showFailure(Console& console, const UpgradeError& error, const Run& run) {
  ErrorText text = errorTextFor(error.kind);
  std::vector<std::string> lines = {fillIn(text.headline, run.names, error)};
  if (text.namesTheFile) lines.push_back(error.file + ": " + error.what() + ".");
  lines.push_back(fillIn(text.state, run.names, error));
  for (const std::string& name : run.leftAlone) {
    lines.push_back(name + " holds a file another program put there: left as it is.");
  }
  if (text.beforeStages) console.moveTo(kFirstErrorRow, 1);
  showError(console, lines);
}

// The names the completion gives the new files: as they are in the folder, where letter case
// counts.
std::string shownName(const Run& run, std::string_view capitals, const std::string& found) {
  return run.disk->namesIgnoreCase() ? std::string(capitals) : found;
}

// Below the completion: where the file the run started from is now (or would be), and how to
// start again when some item lines need mending; an earlier backup too, on the same line where
// it fits. Then the notes: on the file as a whole first, then on the item lines. A dry run's
// lines, saying what a run would do, keep to the 79 columns of a row as the run's do.
void showKeptFileAndNotes(Console& console, const Run& run, const RunOptions& options) {
  const std::string& old = run.names.oldConfig;
  const std::string& earlier = run.earlierBackup;
  bool dryRun = options.dryRun;
  std::vector<std::string> leading;
  std::string kept = (dryRun ? "It would keep the original as " : "The original is kept as ") + old;
  if (run.legacy.itemsWithoutSevenFields > 0) {
    kept += dryRun ? ", for --undo to put back." : ": tollvane-upgrade --undo puts it back.";
    if (!earlier.empty()) {
      leading.push_back("The earlier " + old + (dryRun ? " would go to " : " is kept as ") +
                        earlier + ".");
    }
  } else if (!earlier.empty()) {
    kept += (dryRun ? ", the earlier one as " : ", the earlier " + old + " as ") + earlier + ".";
  } else {
    kept += ".";
  }
  if (run.oldNamedElsewhere) {
    leading.push_back(run.names.config + " has a name outside this folder too: " + old +
                      (dryRun ? " would be a copy." : " is a copy of it."));
  }
  for (std::string& note : fileNotes(run.legacy.traits, run.names.config)) {
    leading.push_back(std::move(note));
  }
  console.setColour(kTextColour);
  console.writeLine(kept);
  console.setColour(kHighlightColour);
  for (const std::string& line : itemNotes(run.legacy.items, run.legacy.itemsWithoutSevenFields,
                                           leading, options.names, options.noteRows)) {
    console.writeLine(line);
  }
  console.setColour(kTextColour);
}

// What the upgrade changes in the configuration, setting by setting, below `heading`: in the dry
// run and in a transcript, which have the rows for it (the screen has not: it stays as it is).
// Above the outcome, so that a terminal showing the transcript ends on the outcome and its notes.
void showChanges(Console& console, const Run& run, const RunOptions& options,
                 const std::string& heading) {
  if (!options.dryRun && options.noteRows != kAnyRows) return;
  console.writeLine("");
  console.setColour(kTextColour);
  console.writeLine(heading);
  for (const std::string& row : changeList(run.legacy, options.names)) console.writeLine(row);
}

void showCompletion(Console& console, const Run& run, const RunOptions& options) {
  std::string config = shownName(run, kConfigName, run.names.config);
  showChanges(console, run, options, "What the upgrade changed in " + config + ":");
  console.writeLine("");
  console.setColour(kTextColour);
  console.writeLine("Upgrade complete! Copy " + config + " and " +
                    shownName(run, "ACCESS.LST", run.names.accessList) +
                    " in the current directory");
  console.writeLine("                  to your Tollvane working directory.");
  showKeptFileAndNotes(console, run, options);
}

// What a run would do, having read the folder as it would.
void showDryRunOutcome(Console& console, const Run& run, const RunOptions& options) {
  showChanges(console, run, options, "What a run would change in " + run.names.config + ":");
  console.writeLine("");
  console.setColour(kTextColour);
  console.writeLine("A run would upgrade " + run.names.config + " (" +
                    std::to_string(run.legacy.items.size()) + " item lines) and write " +
                    run.names.accessList + ".");
  showKeptFileAndNotes(console, run, options);
  console.writeLine("Nothing has been changed.");
}

// After the confirmation: the folder locked and the old configuration found, the stages, the new
// files put in place and the completion message. Throws UpgradeError.
void upgradeFolder(Console& console, Run& run, const RunOptions& options) {
  openFolder(run);
  if (options.dryRun) {
    run.folder->checkWritable();
    readLegacyConfig(console, run);
    checkTheNewNames(run);
    closeOldConfig(run);
    showDryRunOutcome(console, run, options);
    return;
  }
  removeSwappedOutConfig(run);
  for (UpgradeStage stage : kStages) stage(console, run);
  flushNewFiles(run);
  keepOldConfig(run);
  commitRun(run);
  // The upgrade is in place: a failure to say so says that it is.
  inStep(ErrorKind::kConfirm, [&] { showCompletion(console, run, options); });
}

}  // namespace

Outcome runUpgrade(Console& console, const RunOptions& options) {
  platform::noteOnSignal(kNothingChangedNote);
  showBanner(console, "Back up your files first", 30);
  showIntroduction(console);
  if (options.dryRun) {
    console.moveTo(kPromptRow, 1);
    console.writeLine("Dry run: what an upgrade would do, changing nothing.");
  } else {
    std::optional<std::string> answer = askToProceed(console);
    if (!answer) {
      console.writeLine("");  // the input ended with the cursor still on the prompt
      console.setColour(kTextColour);
      console.writeLine("No answer came: nothing has been changed.");
      return Outcome::kDeclined;
    }
    if (toAsciiUpper(*answer) == "N") return Outcome::kDeclined;
  }

  Run run;
  run.disk = options.disk;
  try {
    upgradeFolder(console, run, options);
    return Outcome::kCompleted;
  } catch (const std::exception& error) {
    UpgradeError failure = failureIn(ErrorKind::kSystem, error);
    run.oldFile.reset();
    if (!showUpgradeDone(console, run.folder.get(), run.names, failure, options)) {
      run.close();  // the temporaries go first, so that the screen can name any that stay
      showFailure(console, failure, run);
    }
  }
  return Outcome::kFailed;
}
