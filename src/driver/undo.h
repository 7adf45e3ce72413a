// --undo from start to end: after an upgrade, the version 1.2 TOLVANE.CFG put back from
// TOLVANE.OLD and the upgrade's access.lst removed (config/undo_files.h says when, and how it
// commits). It says what it would do, asks its own question, which only Y or N answers, and says
// what it did; where it will not act it names the cause and the mend, with nothing changed.
#pragma once

#include "config/file_names.h"
#include "driver/console.h"
#include "driver/upgrade.h"
#include "platform/error.h"
#include "platform/files.h"

// Runs --undo in the current directory on `console`. options.dryRun: says what it would do,
// asking nothing and changing nothing. kCompleted once the original is back (or would be, or is
// already), kDeclined for N or no answer, kFailed where it refuses or fails.
Outcome runUndo(Console& console, const RunOptions& options = {});

// Where an upgrade is refused as done already (`failure` is the reader's kAlreadyUpgraded) and
// TOLVANE.OLD of `folder` holds an original --undo can put back: says so on `console`, and a dry
// run names the item lines to mend in it, which keep their line numbers in the new file. False,
// with nothing shown, for any other failure or folder.
bool showUpgradeDone(Console& console, const platform::Folder* folder, const UpgradeNames& names,
                     const UpgradeError& failure, const RunOptions& options);
