#include "driver/upgrade.h"

#include <string>
#include <vector>

#include "config/ascii.h"
#include "driver/presence.h"
#include "driver/shifted_items.h"
#include "driver/stages.h"

namespace {

constexpr int kBannerLeft = 19;
constexpr int kBannerWidth = 40;
constexpr int kPromptRow = 14;
constexpr int kMissingFileErrorRow = 16;
constexpr std::string_view kAcceptedAnswers = "yYnN";

void showBanner(Console& console) {
  console.clearScreen();
  console.setColour(kBannerColour);
  for (int row : {1, 2}) {
    console.moveTo(row, kBannerLeft);
    console.writeText(std::string(kBannerWidth, ' '));
  }
  console.moveTo(1, 23);
  console.writeLine("Tollvane Upgrade 1.2 -> 2.0");
  console.moveTo(2, 30);
  console.setColour(kNoticeColour);
  console.writeLine("Back up your files first");
  console.setColour(kTextColour);
}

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
// ends first.
std::optional<std::string> askToProceed(Console& console) {
  for (;;) {
    console.moveTo(kPromptRow, 1);
    console.writeText("Do you wish to proceed with the upgrade? (Y/N): ");
    // Nothing is drawn below the prompt yet: whatever a refused answer left there goes, however
    // the terminal echoed it and however many rows it wrapped over.
    console.clearToEnd();
    std::optional<std::string> answer = console.readLine();
    if (!answer || kAcceptedAnswers.find(*answer) != std::string_view::npos) return answer;
  }
}

// The first line follows "ERROR "; the others are indented under it.
void showError(Console& console, const std::vector<std::string>& lines) {
  constexpr std::string_view kIndent = "        ";
  console.beep();
  console.beep();
  console.setColour(kErrorWordColour);
  console.writeText("ERROR ");
  console.setColour(kErrorTextColour);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    console.writeLine(i == 0 ? lines[i] : std::string(kIndent) + lines[i]);
  }
  console.setColour(kTextColour);
  console.writeLine("");
}

// What the folder holds after a stage failed.
enum class FolderState { kUnchanged, kConfigUnchanged, kConfigOnly, kUpgraded };

FolderState stateAfter(const StageFailure& failure) {
  bool unconfirmed = failure.fault == Fault::kUnconfirmed;
  switch (failure.step) {
    case Step::kReadConfig:
      return FolderState::kUnchanged;
    case Step::kWriteConfig:
      return unconfirmed ? FolderState::kConfigOnly : FolderState::kConfigUnchanged;
    case Step::kWriteAccessList:
      return unconfirmed ? FolderState::kUpgraded : FolderState::kConfigOnly;
  }
  return FolderState::kUnchanged;
}

std::string describeState(FolderState state, const RunFiles& files) {
  switch (state) {
    case FolderState::kUnchanged:
      return "Nothing has been changed.";
    case FolderState::kConfigUnchanged:
      return files.config + " has not been changed.";
    case FolderState::kConfigOnly:
      return files.config + " has been upgraded, but " + files.accessList + " was not written.";
    case FolderState::kUpgraded:
      return files.config + " has been upgraded.";
  }
  return {};
}

// The first line of the error screen: what could not be done.
std::string describeFailure(const StageFailure& failure, const RunFiles& files) {
  const std::string& target =
      failure.step == Step::kWriteAccessList ? files.accessList : files.config;
  switch (failure.fault) {
    case Fault::kRefused:
      return "- " + files.config + " " + failure.what() + ".";
    case Fault::kUnconfirmed:
      return "- " + target +
             (failure.step == Step::kWriteConfig ? " was upgraded" : " was written") +
             ", but the disk did not confirm it.";
    case Fault::kSystem:
      break;
  }
  switch (failure.step) {
    case Step::kReadConfig:
      return "- " + files.config + " could not be read: " + failure.what() + ".";
    case Step::kWriteConfig:
      return "- The new configuration could not be written.";
    case Step::kWriteAccessList:
      return "- " + files.accessList + " could not be written.";
  }
  return {};
}

std::vector<std::string> errorLines(const StageFailure& failure, const RunFiles& files) {
  std::vector<std::string> lines = {describeFailure(failure, files)};
  // A write names the file and the system's reason on a line of its own.
  if (failure.step != Step::kReadConfig) {
    lines.push_back(failure.file + ": " + failure.what() + ".");
  }
  lines.push_back(describeState(stateAfter(failure), files));
  return lines;
}

void showCompletion(Console& console) {
  console.writeLine("");
  console.setColour(kTextColour);
  console.writeLine("Upgrade complete! Copy TOLVANE.CFG and ACCESS.LST in the current directory");
  console.writeLine("                  to your Tollvane working directory.");
}

}  // namespace

Outcome runUpgrade(Console& console) {
  showBanner(console);
  showIntroduction(console);
  std::optional<std::string> answer = askToProceed(console);
  if (!answer) {
    console.writeLine("");  // the input ended with the cursor still on the prompt
    console.setColour(kTextColour);
    console.writeLine("No answer came: nothing has been changed.");
    return Outcome::kDeclined;
  }
  if (toAsciiUpper(*answer) == "N") return Outcome::kDeclined;

  RunFiles files = findRunFiles();
  if (!fileIsPresent(files.config)) {
    console.moveTo(kMissingFileErrorRow, 1);
    showError(console, {"- TOLVANE.CFG not found in current directory.  Please correct this",
                        "and try again."});
    return Outcome::kFailed;
  }

  LegacyConfig config;
  try {
    for (UpgradeStage stage : kStages) stage(console, files, config);
  } catch (const StageFailure& failure) {
    showError(console, errorLines(failure, files));
    return Outcome::kFailed;
  }
  showCompletion(console);
  showShiftedItems(console, config.items);
  return Outcome::kCompleted;
}
