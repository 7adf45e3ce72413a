#include "driver/stages.h"

#include <new>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/upgrade_files.h"
#include "config/upgraded_writer.h"
#include "driver/presence.h"
#include "driver/screen_parts.h"
#include "platform/signals.h"

namespace {

// What an interrupted run tells the operator it leaves, from the moment each holds.
constexpr char kConfigUnchangedNote[] = "Interrupted: TOLVANE.CFG has not been changed.";
constexpr char kInPlaceNote[] = "Interrupted: the upgrade is in place.";

[[noreturn]] void refuseChanged(const Run& run) {
  throw UpgradeError(ErrorKind::kChanged, run.names.config, "changed while it was read");
}

[[noreturn]] void refuseWriterOpen(const Run& run) {
  throw UpgradeError(ErrorKind::kWriterOpen, run.names.config, "open for writing");
}

// A change is refused, naming the writer that opened the file since where one did. A writer
// that changed nothing (`touch`, an editor that opened it and wrote nothing) is no change once
// it has closed the file: writers are kept off once more, and one that has it open still is
// refused as open for writing.
void refuseIfChanged(Run& run) {
  bool writerCame = run.oldFile->writerCame();
  if (run.oldFile->changedSinceOpened()) {
    if (writerCame) refuseWriterOpen(run);
    refuseChanged(run);
  }
  if (writerCame && !run.oldFile->keepWritersOff()) refuseWriterOpen(run);
}

// The owner and bits of a new access list: those of the list it replaces, when the owner of the
// old configuration made that one; otherwise those of the old configuration, whose files these
// are. (A list someone else planted must not hand them the new one, nor its items.)
platform::Ownership ownershipForAccessList(const Run& run) {
  const platform::Ownership& config = run.oldFile->ownership();
  platform::Entry entry = run.folder->look(run.names.accessList);
  bool sameOwner =
      entry.kind == platform::EntryKind::kRegular && entry.ownership.owner == config.owner;
  return sameOwner ? entry.ownership : config;
}

// The words after "cannot be replaced: ", to fit the error line of an 80-column screen.
std::string_view whyNotReplaced(platform::Obstacle obstacle) {
  switch (obstacle) {
    case platform::Obstacle::kNotOwner:
      return "only its owner may, in this folder";
    case platform::Obstacle::kOpenElsewhere:
      return "another program has it open";
    case platform::Obstacle::kNone:
      break;
  }
  return "";
}

// Refuses before anything changes where a name the commit replaces or moves away holds what
// this process may not replace: the commit would fail half-way. Where the system keeps an open
// file in place, the run's own open file is checked only once it is closed (`closed`).
void refuseIfCannotReplace(const Run& run, bool closed) {
  bool ownFileBlocks = run.disk->openFilesStayPut() && !closed;
  // A leftover temporary too: one that cannot go would stop the run at its stage.
  for (std::string_view each :
       {std::string_view(run.names.config), std::string_view(run.names.accessList),
        std::string_view(run.names.oldConfig), kTemporaryConfigName, kTemporaryAccessListName,
        kTemporaryOldConfigName}) {
    std::string name(each);
    if (ownFileBlocks && run.folder->stampOf(name).sameFile(run.oldFile->openedStamp())) continue;
    if (platform::Obstacle obstacle = run.folder->cannotReplace(name);
        obstacle != platform::Obstacle::kNone) {
      throw UpgradeError(ErrorKind::kCannotReplace, name, std::string(whyNotReplaced(obstacle)));
    }
  }
}

// A save into TOLVANE.CFG between the last check and the rename went into the file that only
// TOLVANE.OLD, where it is a second name, or nothing names now; the new file is made from other
// bytes. The file as saved takes its name again, and the run is refused as changed: a rerun
// upgrades the save. Ending signals are held by the caller.
void putBackALateSave(Run& run) {
  if (!run.lastLook) return;
  bool same = false;
  inStep(ErrorKind::kConfirm, [&run, &same] { same = stillHolds(*run.lastLook, run.oldContent); });
  if (same) return;
  std::unique_ptr<platform::NewFile> back;
  inStep(ErrorKind::kLateSaveLost, [&run, &back] {
    const platform::ContentHash& saved = readWhole(*run.lastLook);
    try {
      back = keepOldFile(*run.folder, *run.lastLook, saved, saved.length(), KeepAs::kLinkOrCopy);
    } catch (const UpgradeError& error) {
      if (error.kind != ErrorKind::kChanged) throw;
      throw UpgradeError(ErrorKind::kLateSaveLost, run.names.config,
                         "written again as it was copied");
    }
    back->putInPlace(run.names.config);
    platform::noteOnSignal(kConfigUnchangedNote);
  });
  inStep(ErrorKind::kLateSaveUnconfirmed, [&run, &back] {
    back->checkInPlace(run.names.config);
    back->settle();
    run.folder->sync();
  });
  refuseChanged(run);
}

// What stands under TOLVANE.CFG, held open; nothing where no regular file does.
std::optional<platform::InputFile> holdOpenToFlush(const Run& run) {
  return platform::InputFile::open(*run.folder, run.names.config);
}

// Undoes the swap of the new TOLVANE.CFG, or says where what came out stands. What is back may
// be a save no one flushed: it is the operator's, on the disk before the screen says it stands.
void swapBack(Run& run) {
  std::string out = run.newConfig->swappedOut();
  inStep(ErrorKind::kLateSaveLost, [&run, &out] {
    try {
      run.newConfig->swapBack();
    } catch (const UpgradeError&) {
      // The new file stays in place, and what came out under `out`: both on the disk, as said.
      if (auto kept = platform::InputFile::open(*run.folder, out)) kept->flushToDisk();
      run.folder->sync();
      throw UpgradeError(ErrorKind::kLateSaveLost, out, "holds it: rename it TOLVANE.CFG");
    }
  });
  inStep(ErrorKind::kLateSaveUnconfirmed, [&run] {
    if (std::optional<platform::InputFile> back = holdOpenToFlush(run)) back->flushToDisk();
    run.folder->sync();
  });
}

// Step 4 where the file system swaps two names in one step: the new file is swapped in, and
// what comes out must be the file last looked at, holding the bytes read. A save made in the
// instant since (renamed over TOLVANE.CFG, or written into it) is swapped back, and the run
// refused as changed. False where there is no such swap, nothing moved.
bool swapNewConfigIn(Run& run) {
  if (!run.lastLook || !run.newConfig->swapInPlace(run.names.config)) return false;
  bool theFileRead = false;
  try {
    const std::string& out = run.newConfig->swappedOut();
    theFileRead = run.folder->stampOf(out).sameFile(run.lastLook->openedStamp()) &&
                  stillHolds(*run.lastLook, run.oldContent);
  } catch (const UpgradeError&) {
    swapBack(run);  // what cannot be checked goes back where it was
    throw;
  }
  if (!theFileRead) {
    swapBack(run);
    refuseChanged(run);
  }
  return true;
}

// Step 4 where names cannot be swapped: a save renamed over TOLVANE.CFG after the last look
// would be lost, so the last look at the name comes right before the rename, nothing between.
void renameNewConfigIn(Run& run) {
  if (run.lastLook &&
      !run.folder->stampOf(run.names.config).sameFile(run.lastLook->openedStamp())) {
    refuseChanged(run);
  }
  run.newConfig->putInPlace(run.names.config);
}

// Step 2 of the commit: an earlier TOLVANE.OLD that differs is kept under a number before the
// name is taken, by the copy made beforehand or by a rename.
void keepTheEarlierBackup(Run& run) {
  if (run.earlierBackup.empty()) return;
  if (run.earlierCopy.copy) {
    run.earlierBackup = keepEarlierBackup(*run.folder, run.names, run.earlierCopy);
  } else {
    run.earlierBackup = moveEarlierBackup(*run.folder, run.names);
  }
}

// On FAT a leftover's entry may name clusters that a power loss left free: a new file written
// first could take them, and removing the leftover after would free that file's data. So there
// every leftover goes before the first new file is written.
void removeLeftoversFirst(const Run& run) {
  if (!run.folder->renamesNeedFileFlush()) return;
  for (std::string_view name :
       {kTemporaryConfigName, kTemporaryAccessListName, kTemporaryOldConfigName}) {
    run.folder->removeLeftover(std::string(name));
  }
}

// A new file cannot be made, nor a rename replace, where a folder stands: better said by name
// before the first new file is written, and again before the commit, than half-way through.
void refuseFoldersInTheWay(const Run& run) {
  for (std::string_view name : {std::string_view(run.names.accessList), kTemporaryConfigName,
                                kTemporaryAccessListName, kTemporaryOldConfigName}) {
    std::string file(name);
    if (run.folder->look(file).kind == platform::EntryKind::kFolder) {
      throw UpgradeError(ErrorKind::kInTheWay, file, file);
    }
  }
}

}  // namespace

void Run::close() noexcept {
  oldFile.reset();
  lastLook.reset();
  earlierCopy.source.reset();
  earlierCopy.copy.reset();
  oldCopy.reset();
  newAccessList.reset();
  newConfig.reset();
  if (folder) leftAlone = folder->takeLeftAlone();
  folder.reset();
}

UpgradeError failureIn(ErrorKind step, const std::exception& error) {
  if (const auto* known = dynamic_cast<const UpgradeError*>(&error)) {
    UpgradeError failure = *known;
    // A file held through the wait is a refusal of its own only where the run starts: later,
    // the step says what stands then.
    bool heldLater = failure.kind == ErrorKind::kHeldOpen && step != ErrorKind::kUnreadable &&
                     step != ErrorKind::kSystem;
    if (failure.kind == ErrorKind::kSystem || heldLater) failure.kind = step;
    return failure;
  }
  bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
  return UpgradeError(step, "tollvane-upgrade", outOfMemory ? "out of memory" : error.what());
}

void openFolder(Run& run) {
  inStep(ErrorKind::kOpenFolder, [&run] {
    run.folder = std::make_unique<platform::Folder>(*run.disk);
    run.names = findUpgradeNames(run.folder->list());
    if (run.folder->look(run.names.config).kind == platform::EntryKind::kLink) {
      throw UpgradeError(ErrorKind::kLink, run.names.config, "is a symbolic link");
    }
  });
  inStep(ErrorKind::kUnreadable, [&run] {
    run.oldFile = fileIsPresent(*run.folder, run.names.config);
    if (run.oldFile) run.oldNamedElsewhere = namedElsewhere(*run.folder, *run.oldFile);
  });
  if (!run.oldFile) throw UpgradeError(ErrorKind::kNotFound, run.names.config, "not found");
}

void removeSwappedOutConfig(Run& run) {
  inStep(ErrorKind::kWriteConfig,
         [&run] { run.swappedOutKept = removeSwappedOutOld(*run.folder, run.names); });
}

void readLegacyConfig(Console& console, Run& run) {
  inStep(ErrorKind::kReadConfig, [&console, &run] {
    showProgress(console, " - Reading OLD Configuration file");
    platform::noteOnSignal(kConfigUnchangedNote);
    // From here until the old file is closed, before the commit, no other program writes it
    // where the system can keep it off; the content check covers the rest.
    if (!run.oldFile->keepWritersOff()) refuseWriterOpen(run);
    try {
      readLegacyConfigFile(*run.oldFile, run.legacy);
    } catch (UpgradeError& error) {
      // A file cut short or garbled by a program writing it meanwhile: that is the cause to tell.
      refuseIfChanged(run);
      // An upgrade ended as it swapped the new file in may have taken out a save made then.
      if (run.swappedOutKept && std::string_view(error.what()).starts_with(kAlreadyUpgraded)) {
        throw UpgradeError(error.kind, error.file,
                           std::string(error.what()) + ";\nNEWCFG.$$$ may hold a save of it");
      }
      throw;
    }
    refuseIfChanged(run);
    run.oldContent = run.oldFile->bytesRead();
  });
}

void writeUpgradedConfig(Console& console, Run& run) {
  inStep(ErrorKind::kWriteConfig, [&console, &run] {
    showProgress(console, " - Writing NEW Configuration file");
    refuseFoldersInTheWay(run);
    removeLeftoversFirst(run);
    run.newConfig = writeNewFile(*run.folder, kTemporaryConfigName, run.oldFile->ownership(),
                                 [&run](LineWriter& out) { writeUpgradedLines(run.legacy, out); });
  });
}

void writeAccessList(Console& console, Run& run) {
  inStep(ErrorKind::kWriteAccessList, [&console, &run] {
    showProgress(console, " - Writing ACCESS.LST file");
    run.newAccessList =
        writeNewFile(*run.folder, kTemporaryAccessListName, ownershipForAccessList(run),
                     [&run](LineWriter& out) { writeAccessLines(run.legacy.items, out); });
  });
}

void flushNewFiles(Run& run) {
  inStep(ErrorKind::kWriteConfig, [&run] { run.newConfig->flush(); });
  inStep(ErrorKind::kWriteAccessList, [&run] { run.newAccessList->flush(); });
}

void checkTheNewNames(Run& run) {
  inStep(ErrorKind::kKeepOld, [&run] {
    refuseFoldersInTheWay(run);
    refuseIfCannotReplace(run, false);
    if (!earlierBackupDiffers(*run.folder, run.names.oldConfig, *run.oldFile)) return;
    // A folder renamed to a free name on FAT is written empty first, as a file is, and cannot be
    // copied instead: a power loss would leave what it holds under no name.
    if (run.folder->renamesNeedFileFlush() &&
        run.folder->look(run.names.oldConfig).kind == platform::EntryKind::kFolder) {
      throw UpgradeError(ErrorKind::kInTheWay, run.names.oldConfig, run.names.oldConfig);
    }
    if (run.names.spareBackup == 0) {
      // On FAT a run cut short after its copy leaves one: a new copy takes that number.
      if (run.folder->renamesNeedFileFlush()) {
        run.earlierBackup = numberedCopyOf(*run.folder, run.names.oldConfig);
      }
      if (!run.earlierBackup.empty()) return;
      throw UpgradeError(ErrorKind::kKeepOld, run.names.oldConfig,
                         std::string(kNoBackupNumberLeft));
    }
    run.earlierBackup = numberedBackupName(run.names.spareBackup);
  });
}

void keepOldConfig(Run& run) {
  checkTheNewNames(run);
  inStep(ErrorKind::kKeepOld, [&run] {
    if (!run.earlierBackup.empty() && run.folder->renamesNeedFileFlush()) {
      run.earlierCopy = copyEarlierBackup(*run.folder, run.names);
      if (run.earlierCopy.copy) run.earlierBackup = run.earlierCopy.copy->name();
    }
    KeepAs keepAs = run.oldNamedElsewhere ? KeepAs::kCopy : KeepAs::kLinkOrCopy;
    run.oldCopy =
        keepOldFile(*run.folder, *run.oldFile, run.oldContent, run.oldFile->size(), keepAs);
    // A name elsewhere may have come while the files were read and written (`cp -al`, `ln`):
    // counted again on the link now made, which goes for a copy where one did.
    if (keepAs == KeepAs::kLinkOrCopy &&
        namedElsewhere(*run.folder, std::string(kTemporaryOldConfigName))) {
      run.oldNamedElsewhere = true;
      run.oldCopy.reset();
      run.oldCopy = keepOldFile(*run.folder, *run.oldFile, run.oldContent, run.oldFile->size(),
                                KeepAs::kCopy);
    }
    // What TOLVANE.OLD keeps must be the bytes that were upgraded.
    refuseIfChanged(run);
  });
  closeOldConfig(run);
}

void closeOldConfig(Run& run) {
  inStep(ErrorKind::kKeepOld, [&run] {
    run.oldStamp = run.oldFile->openedStamp();
    run.oldFile.reset();  // an open file cannot be replaced, nor its links renamed, on every system
    if (run.disk->openFilesStayPut()) refuseIfCannotReplace(run, true);
  });
}

void commitRun(Run& run) {
  // In a folder others may write, each name is seen to hold the run's file before and after it
  // moves: what someone swapped in is never put in place, nor taken for the run's own.
  inStep(ErrorKind::kPlace, [&run] {
    run.newAccessList->putInPlace(run.names.accessList);
    run.newAccessList->checkInPlace(run.names.accessList);
    run.newAccessList->settle();
  });
  // From the last rename until the run knows what TOLVANE.CFG holds, an ending signal waits: the
  // note it leaves must say what the folder holds.
  std::optional<platform::HoldSignals> held;
  bool swapped = false;
  inStep(ErrorKind::kPlaceTheRest, [&run, &held, &swapped] {
    keepTheEarlierBackup(run);
    run.oldCopy->putInPlace(run.names.oldConfig);
    run.oldCopy->checkInPlace(run.names.oldConfig);
    run.oldCopy->settle();
    run.folder->sync();
    // The last moment to see a save over the file, or in it, that the flushes gave time for.
    if (!run.folder->holdsSameData(run.names.config, run.oldStamp)) refuseChanged(run);
    // Its times may not tell (whole seconds, or put back): its bytes do.
    run.lastLook = openIfItHolds(*run.folder, run.names.config, run.oldContent, run.oldStamp.size);
    if (!run.lastLook) refuseChanged(run);
    if (run.disk->openFilesStayPut()) run.lastLook.reset();
    held.emplace();
    swapped = swapNewConfigIn(run);
    if (!swapped) renameNewConfigIn(run);
    platform::noteOnSignal(kInPlaceNote);
  });
  inStep(ErrorKind::kConfirm, [&run, swapped] {
    // What came out is the file TOLVANE.OLD keeps: a rerun removes it too, where this fails.
    // A file someone put under that name since is theirs, and stays.
    const std::string& out = run.newConfig->swappedOut();
    if (swapped && run.folder->stampOf(out).sameFile(run.lastLook->openedStamp())) {
      run.folder->remove(out);
    }
    run.newConfig->settle();
    run.folder->sync();
    run.newConfig->checkInPlace(run.names.config);
    // A save written into the name once the new file took it holds the bytes the operator has
    // now: never to be called an upgrade; a rerun upgrades it.
    if (run.newConfig->writtenSinceCompleted()) refuseChanged(run);
  });
  putBackALateSave(run);
}
