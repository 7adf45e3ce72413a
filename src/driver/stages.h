// The stages of the upgrade, in their fixed order: each shows its progress line and then does
// its part of the work through config/. Nothing in the folder changes before the last stage
// has written its file; then the new files are put in place together.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "config/file_names.h"
#include "config/legacy_config.h"
#include "driver/console.h"
#include "platform/files.h"

// What one run works on: its locked folder, the names found there once, the old configuration
// opened once, the record read from it and the new files as the stages write them.
struct Run {
  const platform::Folder& folder;
  UpgradeNames names;
  std::optional<platform::InputFile> oldConfig;
  LegacyConfig config;
  std::unique_ptr<platform::NewFile> newConfig;
  std::unique_ptr<platform::NewFile> newAccessList;
};

// Where a run stopped. The steps before kReadConfig come before the stages begin.
enum class Step {
  kBusy,             // another run holds the folder
  kLock,             // the folder could not be opened or locked
  kNameClash,        // two names differ only in letter case
  kLink,             // TOLVANE.CFG is a symbolic link
  kReadConfig,       // TOLVANE.CFG could not be read
  kRefused,          // TOLVANE.CFG is no version 1.2 configuration
  kWriteConfig,      // the new configuration could not be written
  kWriteAccessList,  // the new access list could not be written
  kKeepOld,          // TOLVANE.OLD could not be made
  kPlace,            // the new files could not be put in place
  kConfirm,          // all is in place, but the disk did not confirm it
};

// What a run that cannot finish throws: where it stopped, the file concerned (empty if none)
// and, in what(), the reason. The driver turns it into the error screen.
class StageFailure : public std::runtime_error {
 public:
  StageFailure(Step failedStep, std::string failedFile, const std::string& reason)
      : std::runtime_error(reason), step(failedStep), file(std::move(failedFile)) {}

  Step step;
  std::string file;
};

// The current folder, locked against other runs. Throws StageFailure.
std::unique_ptr<platform::Folder> lockFolder();

// The names of the run's files in the folder. Throws StageFailure.
UpgradeNames findNames(const platform::Folder& folder);

// Throws StageFailure if `name` is a symbolic link, which the run never reads through.
void refuseLink(const platform::Folder& folder, const std::string& name);

// One step of the upgrade. The first stage fills the record; the later ones only read it.
using UpgradeStage = void (*)(Console& console, Run& run);

void readLegacyConfig(Console& console, Run& run);
void writeUpgradedConfig(Console& console, Run& run);
void writeAccessList(Console& console, Run& run);

// Puts the new files in place, TOLVANE.CFG last. Throws StageFailure.
void commitRun(Run& run);
