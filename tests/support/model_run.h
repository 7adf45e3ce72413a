// A whole run of the program on the model disk (support/model_disk.h), answered "y" and shown as
// a transcript: what the model tests of the upgrade and the undo start from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/transcript_console.h"
#include "driver/undo.h"
#include "driver/upgrade.h"
#include "support/model_disk.h"

namespace model {

struct RunResult {
  Outcome outcome = Outcome::kFailed;
  bool stopped = false;  // the disk stopped the program at a call, as a kill would
  std::string screen;
};

// Which of the program's runs to make.
enum class RunKind { kUpgrade, kUndo };

inline RunResult runOn(ModelDisk& disk, RunKind kind, bool dryRun) {
  RunResult result;
  TranscriptConsole console(
      [&result](std::string_view bytes) { result.screen += bytes; }, nullptr,
      [](const Echo&, const Redraw&) { return std::optional<std::string>("y"); }, false);
  RunOptions options;
  options.disk = &disk;
  options.dryRun = dryRun;
  try {
    result.outcome =
        kind == RunKind::kUpgrade ? runUpgrade(console, options) : runUndo(console, options);
  } catch (const Stopped&) {
    result.stopped = true;
  }
  return result;
}

inline bool says(const RunResult& run, std::string_view text) {
  return run.screen.find(text) != std::string::npos;
}

}  // namespace model
