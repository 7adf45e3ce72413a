#include "driver/stages.h"

#include <functional>

#include "config/access_list.h"
#include "config/file_names.h"
#include "config/legacy_reader.h"
#include "config/safe_write.h"
#include "config/upgraded_writer.h"

namespace {

// Shows a stage's progress line, yellow, and leaves the colours for ordinary text.
void beginStage(Console& console, std::string_view progressLine) {
  console.setColour(kHighlightColour);
  console.writeLine(progressLine);
  console.setColour(kTextColour);
  // The line shows while the stage works, however long a large file takes.
  console.flush();
}

// Writes `target` through `temporary` and flushes the folder, reporting a failure as `step`.
void writeStageFile(Step step, std::string_view temporary, const std::string& target,
                    const std::function<void(LineWriter&)>& writeLines) {
  try {
    writeFileSafely(temporary, target, writeLines);
  } catch (const platform::SystemError& error) {
    throw StageFailure(step, Fault::kSystem, error.file(), error.what());
  }
  try {
    platform::syncDirectory();
  } catch (const platform::SystemError& error) {
    throw StageFailure(step, Fault::kUnconfirmed, error.file(), error.what());
  }
}

}  // namespace

RunFiles findRunFiles() {
  return {findIgnoringCase(kConfigName), findIgnoringCase(kAccessListName)};
}

void readLegacyConfig(Console& console, const RunFiles& files, LegacyConfig& config) {
  beginStage(console, " - Reading OLD Configuration file");
  try {
    readLegacyConfigFile(files.config, config);
  } catch (const platform::SystemError& error) {
    throw StageFailure(Step::kReadConfig, Fault::kSystem, files.config, error.what());
  } catch (const RefusedConfig& refusal) {
    throw StageFailure(Step::kReadConfig, Fault::kRefused, files.config, refusal.what());
  }
}

void writeUpgradedConfig(Console& console, const RunFiles& files, LegacyConfig& config) {
  beginStage(console, " - Writing NEW Configuration file");
  writeStageFile(Step::kWriteConfig, kTemporaryConfigName, files.config,
                 [&config](LineWriter& out) { writeUpgradedLines(config, out); });
}

void writeAccessList(Console& console, const RunFiles& files, LegacyConfig& config) {
  beginStage(console, " - Writing ACCESS.LST file");
  writeStageFile(Step::kWriteAccessList, kTemporaryAccessListName, files.accessList,
                 [&config](LineWriter& out) { writeAccessLines(config.items, out); });
}
