// Putting the new files of an upgrade in place so that a run ended at any instant, by a crash,
// a signal or a power loss, leaves one of two states that a plain rerun can finish: the old
// TOLVANE.CFG (with whatever else), or the complete set of new TOLVANE.CFG, access.lst and
// TOLVANE.OLD.
//
// The new files are written in full and flushed first. Then TOLVANE.OLD (the old file under a
// second name) and access.lst are put in place and the folder is flushed, and only then is the
// new configuration renamed over TOLVANE.CFG and the folder flushed again: a file system may
// keep a later rename and lose an earlier one that was never flushed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "config/file_names.h"
#include "config/line_writer.h"
#include "platform/files.h"

// Writes what `writeLines` produces to a new file `name`, flushed and closed with `ownership`,
// and not yet in place. Throws platform::SystemError; the file is removed if it does.
std::unique_ptr<platform::NewFile> writeNewFile(const platform::Folder& folder,
                                                std::string_view name,
                                                const platform::Ownership& ownership,
                                                const std::function<void(LineWriter&)>& writeLines);

// The step of commitUpgrade() that failed.
enum class CommitStep {
  kKeepOld,  // TOLVANE.OLD could not be made: TOLVANE.CFG is unchanged
  kPlace,    // access.lst or the new TOLVANE.CFG could not be put in place: TOLVANE.CFG unchanged
  kConfirm,  // everything is in place, but the disk did not confirm the last rename
};

class CommitFailure : public platform::SystemError {
 public:
  CommitFailure(CommitStep failedStep, const platform::SystemError& error)
      : platform::SystemError(error), step(failedStep) {}
  CommitStep step;
};

// Keeps `old` (the open old configuration) as names.oldConfig, then puts `accessList` and
// `config` in place in the order above. `old` is closed on the way. Throws CommitFailure.
void commitUpgrade(const platform::Folder& folder, const UpgradeNames& names,
                   std::optional<platform::InputFile>& old, platform::NewFile& config,
                   platform::NewFile& accessList);
