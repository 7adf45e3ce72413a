// The stages of the upgrade, in their fixed order: each shows its progress line and then does
// its part of the work through config/.
#pragma once

#include <stdexcept>
#include <string>

#include "config/legacy_config.h"
#include "driver/console.h"

// The names the run's files have in the folder, looked up once at the start.
struct RunFiles {
  std::string config;
  std::string accessList;
};

RunFiles findRunFiles();

// Which stage failed.
enum class Step { kReadConfig, kWriteConfig, kWriteAccessList };

// How it failed.
enum class Fault {
  kSystem,       // a system call failed: what() is the system's reason
  kRefused,      // the file was read but must not be upgraded: what() says why
  kUnconfirmed,  // the stage's file is in place, but the disk did not confirm it
};

// What a stage that cannot finish throws: which stage, how, the file concerned and, in what(),
// the reason. The driver turns it into the error screen.
class StageFailure : public std::runtime_error {
 public:
  StageFailure(Step failedStep, Fault how, std::string failedFile, const std::string& reason)
      : std::runtime_error(reason), step(failedStep), fault(how), file(std::move(failedFile)) {}

  Step step;
  Fault fault;
  std::string file;
};

// One step of the upgrade. The first stage fills the record; the later ones only read it.
using UpgradeStage = void (*)(Console& console, const RunFiles& files, LegacyConfig& config);

void readLegacyConfig(Console& console, const RunFiles& files, LegacyConfig& config);
void writeUpgradedConfig(Console& console, const RunFiles& files, LegacyConfig& config);
void writeAccessList(Console& console, const RunFiles& files, LegacyConfig& config);

inline constexpr UpgradeStage kStages[] = {readLegacyConfig, writeUpgradedConfig, writeAccessList};
