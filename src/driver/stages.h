// The steps of a run after the operator's confirmation, each a plain routine over the run's
// record: the folder opened and the old configuration found, the three stages in their fixed
// order (each shows its progress line, then does its part through config/), the old file kept,
// and the commit. Nothing in the folder changes before the commit. Each step tells what fails
// in it as its own failure (a failed system call as the step's kind of error), for only the
// step knows what the run was doing.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/file_names.h"
#include "config/legacy_config.h"
#include "config/upgrade_files.h"
#include "driver/console.h"
#include "platform/error.h"
#include "platform/files.h"

// What one run works on. The names are the plain ones until the folder has been listed.
struct Run {
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // Closes what the run holds in the one order that works on every system (close()).
  ~Run() { close(); }
  // The files read first, for Windows removes no name of a file that is open; then the new
  // files, each removed unless it is in place; the folder, and its lock, last.
  void close() noexcept;

  platform::Disk* disk = &platform::systemDisk();
  std::unique_ptr<platform::Folder> folder;
  UpgradeNames names{std::string(kConfigName), std::string(kAccessListName),
                     std::string(kOldConfigName), 0};
  platform::FileStamp oldStamp;      // the old file as it was read, once it is closed
  platform::ContentHash oldContent;  // the bytes of it that were read
  bool oldNamedElsewhere = false;    // it has a name outside the folder: kept as a copy
  LegacyConfig legacy;
  std::unique_ptr<platform::NewFile> newConfig;
  std::unique_ptr<platform::NewFile> newAccessList;
  std::unique_ptr<platform::NewFile> oldCopy;
  std::string earlierBackup;      // where an earlier TOLVANE.OLD goes, if it must move
  EarlierBackupCopy earlierCopy;  // made beforehand where a rename could lose it
  // TOLVANE.CFG as the last check found it, kept open while the new file takes its name, where
  // the system lets a file open be replaced: a save into it then is seen after.
  std::optional<platform::InputFile> lastLook;
  std::optional<platform::InputFile> oldFile;
  // The temporary names close() found holding another program's file, and left as they are.
  std::vector<std::string> leftAlone;
  bool swappedOutKept = false;  // a leftover NEWCFG.$$$ that may hold a save is left as it is
};

// `error` as it leaves the step `step`: a failed system call (kSystem) as a failure of the
// step, and a failure no step foresaw (no memory, say) too, the program's name as its file; an
// error of a kind of its own as it is.
UpgradeError failureIn(ErrorKind step, const std::exception& error);

// Does `work` as the step `step`: what fails in it leaves as failureIn() says.
template <typename Work>
void inStep(ErrorKind step, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    throw failureIn(step, error);
  }
}

// Locks the folder, finds the run's names in it and opens the old configuration. Throws
// UpgradeError: kNotFound when there is no regular file to read.
void openFolder(Run& run);

// Removes what a run ended as it swapped the new TOLVANE.CFG in left under NEWCFG.$$$, where
// TOLVANE.OLD keeps it (removeSwappedOutOld()); anything else there stays, and is named if the
// run is refused as already upgraded. Before a run's first stage; a dry run changes nothing.
void removeSwappedOutConfig(Run& run);

// One step of the upgrade. The first stage fills the record; the later ones only read it.
using UpgradeStage = void (*)(Console& console, Run& run);

void readLegacyConfig(Console& console, Run& run);
void writeUpgradedConfig(Console& console, Run& run);
void writeAccessList(Console& console, Run& run);

// Waits until both new files are on the disk: the list is made while the disk takes the new
// configuration, and a failure of either is its own stage's.
void flushNewFiles(Run& run);

// Makes sure the new files can take their names: whether an earlier TOLVANE.OLD must move aside,
// and where to, and that no folder stands in their way. Changes nothing.
void checkTheNewNames(Run& run);

// Keeps the old configuration under a temporary name and checks that it is still the file that
// was read. The last step before anything changes.
void keepOldConfig(Run& run);

// Closes the old configuration, keeping its stamp, and checks that nothing now keeps it from
// being replaced (on Windows, another program that has it open). The last step before the commit;
// a dry run takes it too.
void closeOldConfig(Run& run);

// Puts the new files in place, TOLVANE.CFG last.
void commitRun(Run& run);
