#include "driver/upgrade.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ascii.h"
#include "driver/presence.h"
#include "driver/shifted_items.h"
#include "driver/stages.h"

namespace {

constexpr int kBannerLeft = 19;
constexpr int kBannerWidth = 40;
constexpr int kPromptRow = 14;
constexpr int kFirstErrorRow = 16;  // below the prompt and an empty row
constexpr std::string_view kAcceptedAnswers = "yYnN";

// The stages in their fixed order, each with the step it is in the error screens.
constexpr std::pair<UpgradeStage, Step> kStages[] = {
    {readLegacyConfig, Step::kReadConfig},
    {writeUpgradedConfig, Step::kWriteConfig},
    {writeAccessList, Step::kWriteAccessList},
};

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

// The error screen of each step: what could not be done, whether the file and the system's
// reason follow on a line of their own, and what the folder holds now.
struct ErrorText {
  Step step;
  std::string_view headline;
  bool namesTheFile;
  std::string_view state;
};

constexpr std::string_view kNothingChanged = "Nothing has been changed.";
constexpr std::string_view kConfigUnchanged = "{config} has not been changed.";

constexpr ErrorText kErrorTexts[] = {
    {Step::kBusy, "- Another upgrade is running in this folder.", false, kNothingChanged},
    {Step::kLock, "- This folder could not be opened: {reason}.", false, kNothingChanged},
    {Step::kNameClash, "- This folder holds {reason}: keep only one.", false, kNothingChanged},
    {Step::kLink, "- {config} is a symbolic link: put a copy of the file here.", false,
     kNothingChanged},
    {Step::kReadConfig, "- {config} could not be read: {reason}.", false, kNothingChanged},
    {Step::kRefused, "- {config} {reason}.", false, kNothingChanged},
    {Step::kWriteConfig, "- The new configuration could not be written.", true, kConfigUnchanged},
    {Step::kWriteAccessList, "- {list} could not be written.", true, kConfigUnchanged},
    {Step::kKeepOld, "- The old configuration could not be kept as {old}.", true, kConfigUnchanged},
    {Step::kPlace, "- The new files could not be put in place.", true, kConfigUnchanged},
    {Step::kConfirm, "- {config} was upgraded, but the disk did not confirm it.", true,
     "{list} and {old} are in place too."},
};

// `text` with each {name} replaced by its value.
std::string fillIn(std::string_view text, const UpgradeNames& names, const StageFailure& failure) {
  const std::pair<std::string_view, std::string_view> kValues[] = {
      {"{config}", names.config},
      {"{list}", names.accessList},
      {"{old}", names.oldConfig},
      {"{reason}", failure.what()},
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

std::vector<std::string> errorLines(const StageFailure& failure, const UpgradeNames& names) {
  for (const ErrorText& text : kErrorTexts) {
    if (text.step != failure.step) continue;
    std::vector<std::string> lines = {fillIn(text.headline, names, failure)};
    if (text.namesTheFile) lines.push_back(failure.file + ": " + failure.what() + ".");
    lines.push_back(fillIn(text.state, names, failure));
    return lines;
  }
  return {"- " + std::string(failure.what()) + "."};
}

void showCompletion(Console& console) {
  console.writeLine("");
  console.setColour(kTextColour);
  console.writeLine("Upgrade complete! Copy TOLVANE.CFG and ACCESS.LST in the current directory");
  console.writeLine("                  to your Tollvane working directory.");
}

// After the confirmation: the folder locked and the old configuration found, the stages, the new
// files put in place and the completion message. Throws StageFailure; `reached` tells how far
// it came.
Outcome upgradeFolder(Console& console, UpgradeNames& names, Step& reached) {
  std::unique_ptr<platform::Folder> folder = lockFolder();
  names = findNames(*folder);
  refuseLink(*folder, names.config);
  Run run{*folder, names, fileIsPresent(*folder, names.config), {}, nullptr, nullptr};
  if (!run.oldConfig) {
    console.moveTo(kFirstErrorRow, 1);
    showError(console, {"- TOLVANE.CFG not found in current directory.  Please correct this",
                        "and try again."});
    return Outcome::kFailed;
  }
  for (const auto& [stage, step] : kStages) {
    reached = step;
    stage(console, run);
  }
  reached = Step::kKeepOld;
  commitRun(run);
  showCompletion(console);
  showShiftedItems(console, run.config.items);
  return Outcome::kCompleted;
}

// A failure no stage foresaw, such as running out of memory, as the error of the step reached.
StageFailure unforeseen(Step reached, const std::exception& error) {
  bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
  return StageFailure(reached, "tollvane-upgrade", outOfMemory ? "out of memory" : error.what());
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

  UpgradeNames names;
  Step reached = Step::kLock;
  std::optional<StageFailure> failure;
  try {
    if (upgradeFolder(console, names, reached) == Outcome::kFailed) return Outcome::kFailed;
  } catch (const StageFailure& stopped) {
    failure = stopped;
  } catch (const std::exception& error) {
    failure = unforeseen(reached, error);
  }
  if (failure) {
    // Before the stages there is no progress line: the error takes its usual row.
    if (failure->step < Step::kReadConfig) console.moveTo(kFirstErrorRow, 1);
    showError(console, errorLines(*failure, names));
    return Outcome::kFailed;
  }
  return Outcome::kCompleted;
}
