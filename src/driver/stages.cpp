#include "driver/stages.h"

#include <functional>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/upgrade_files.h"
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

// Runs `work`, reporting a failed system call as `step`.
void attempt(Step step, const std::function<void()>& work) {
  try {
    work();
  } catch (const platform::SystemError& error) {
    throw StageFailure(step, error.file(), error.what());
  }
}

// The owner and bits of a new access list: those of the list it replaces, when the owner of the
// old configuration made that one; otherwise those of the old configuration, whose files these
// are. (A list someone else planted must not hand them the new one, nor its items.)
platform::Ownership ownershipForAccessList(const Run& run) {
  const platform::Ownership& config = run.oldConfig->ownership();
  platform::Entry entry = run.folder.look(run.names.accessList);
  bool sameOwner =
      entry.kind == platform::EntryKind::kRegular && entry.ownership.owner == config.owner;
  return sameOwner ? entry.ownership : config;
}

}  // namespace

std::unique_ptr<platform::Folder> lockFolder() {
  try {
    return std::make_unique<platform::Folder>();
  } catch (const platform::FolderBusy& busy) {
    throw StageFailure(Step::kBusy, "", busy.what());
  } catch (const platform::SystemError& error) {
    throw StageFailure(Step::kLock, error.file(), error.what());
  }
}

UpgradeNames findNames(const platform::Folder& folder) {
  UpgradeNames names;
  attempt(Step::kLock, [&] {
    try {
      names = findUpgradeNames(folder.list());
    } catch (const NameClash& clash) {
      throw StageFailure(Step::kNameClash, "", clash.what());
    }
  });
  return names;
}

void refuseLink(const platform::Folder& folder, const std::string& name) {
  attempt(Step::kLock, [&] {
    if (folder.look(name).kind == platform::EntryKind::kLink) {
      throw StageFailure(Step::kLink, name, "is a symbolic link");
    }
  });
}

void readLegacyConfig(Console& console, Run& run) {
  beginStage(console, " - Reading OLD Configuration file");
  attempt(Step::kReadConfig, [&] {
    try {
      readLegacyConfigFile(*run.oldConfig, run.config);
    } catch (const RefusedConfig& refusal) {
      throw StageFailure(Step::kRefused, run.names.config, refusal.what());
    }
  });
}

void writeUpgradedConfig(Console& console, Run& run) {
  beginStage(console, " - Writing NEW Configuration file");
  attempt(Step::kWriteConfig, [&] {
    run.newConfig = writeNewFile(run.folder, kTemporaryConfigName, run.oldConfig->ownership(),
                                 [&run](LineWriter& out) { writeUpgradedLines(run.config, out); });
  });
}

void writeAccessList(Console& console, Run& run) {
  beginStage(console, " - Writing ACCESS.LST file");
  attempt(Step::kWriteAccessList, [&] {
    run.newAccessList =
        writeNewFile(run.folder, kTemporaryAccessListName, ownershipForAccessList(run),
                     [&run](LineWriter& out) { writeAccessLines(run.config.items, out); });
  });
}

void commitRun(Run& run) {
  constexpr struct {
    CommitStep commit;
    Step step;
  } kSteps[] = {{CommitStep::kKeepOld, Step::kKeepOld},
                {CommitStep::kPlace, Step::kPlace},
                {CommitStep::kConfirm, Step::kConfirm}};
  try {
    commitUpgrade(run.folder, run.names, run.oldConfig, *run.newConfig, *run.newAccessList);
  } catch (const CommitFailure& failure) {
    for (const auto& s : kSteps) {
      if (s.commit == failure.step) throw StageFailure(s.step, failure.file(), failure.what());
    }
    throw;
  }
}
