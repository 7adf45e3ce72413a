// The files of --undo, which puts back the version 1.2 TOLVANE.CFG that an upgrade kept as
// TOLVANE.OLD: what the folder holds after an upgrade, and the commit that goes back.
//
// It acts only where nothing the operator made since the upgrade is lost: TOLVANE.CFG is exactly
// what this version makes of TOLVANE.OLD (or absent, moved aside by the operator), and access.lst
// goes only where its bytes are the ones the upgrade writes. TOLVANE.OLD and the earlier backups
// (TOLVANE.O01 and on) stay as they are.
//
// The commit, each file checked again just before it moves, in this order:
//   1. a checked copy of TOLVANE.OLD, made in full under a temporary name and flushed, is renamed
//      over TOLVANE.CFG, settled (NewFile::settle()) and the folder flushed;
//   2. then the upgrade's access.lst is removed, and the folder flushed.
// A run ended anywhere leaves the folder as it was, or TOLVANE.CFG put back: that counts as
// undone, and a rerun of --undo (which then removes the list) or of the upgrade finishes it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/file_names.h"
#include "config/legacy_config.h"
#include "platform/files.h"

// Why --undo will not act, with nothing changed.
enum class UndoCause {
  kNoOriginal,         // there is no TOLVANE.OLD
  kOriginalLink,       // TOLVANE.OLD is a symbolic link
  kOriginalNotFile,    // TOLVANE.OLD is a folder, a device or the like
  kOriginalNotLegacy,  // TOLVANE.OLD is no version 1.2 configuration; the reason says why
  kConfigLink,         // TOLVANE.CFG is a symbolic link
  kConfigNotFile,      // TOLVANE.CFG is a folder, a device or the like
  kEdited,             // TOLVANE.CFG is not what the upgrade made of TOLVANE.OLD; see line
  kChanged,            // a file changed while --undo read or copied it
  // TOLVANE.CFG was saved as the original took its name: the original is back, and the save is
  // kept under a name of its own (file).
  kSavedMeanwhile,
  // A leftover under the temporary name (file) that is not the undo's own copy of TOLVANE.OLD:
  // an upgrade ended as it swapped the new file in may have taken a save out there.
  kMayHoldASave,
};

class UndoRefused : public std::runtime_error {
 public:
  UndoRefused(UndoCause undoCause, std::string undoFile, const std::string& reason,
              std::size_t differingLine = 0)
      : std::runtime_error(reason),
        cause(undoCause),
        file(std::move(undoFile)),
        line(differingLine) {}

  UndoCause cause;
  std::string file;
  std::size_t line;  // kEdited: the first line of TOLVANE.CFG that differs, from 1
};

// What TOLVANE.CFG holds beside TOLVANE.OLD.
enum class ConfigFound {
  kUpgraded,  // exactly what this version's upgrade makes of TOLVANE.OLD
  kOriginal,  // the bytes of TOLVANE.OLD: put back already
  kAbsent,    // nothing stands under the name
};

// What stands under access.lst.
enum class ListFound {
  kUpgrades,  // the list the upgrade writes for TOLVANE.OLD
  kAbsent,
  kOther,  // anything else: the upgrade did not make it, and it is kept
};

// The folder as --undo found it, and what its commit checks again.
struct UndoFiles {
  LegacyConfig original;  // TOLVANE.OLD as the upgrade read it
  ConfigFound config = ConfigFound::kAbsent;
  ListFound list = ListFound::kAbsent;
  std::vector<std::string> earlierBackups;  // TOLVANE.O01 and on, in order
  std::optional<platform::InputFile> oldFile;
  platform::ContentHash oldBytes;      // all of TOLVANE.OLD
  platform::ContentHash configBytes;   // all of TOLVANE.CFG, where it is kUpgraded
  platform::ContentHash listBytes;     // all of access.lst, where it is kUpgrades
  std::string lateSave;                // where a save made as the original took its name is kept
  std::vector<std::string> leftovers;  // temporaries of a run cut short, which go first

  // False where TOLVANE.CFG is the original already and nothing of the upgrade's is left.
  bool somethingToUndo() const {
    return config != ConfigFound::kOriginal || list == ListFound::kUpgrades || !leftovers.empty();
  }
};

// Opens TOLVANE.OLD (names.oldConfig) and reads it as the upgrade that kept it read it. Throws
// UndoRefused (kNoOriginal, kOriginalLink, kOriginalNotFile, kOriginalNotLegacy, kChanged), or
// UpgradeError where it cannot be read.
UndoFiles findOriginal(const platform::Folder& folder, const UpgradeNames& names);

// findOriginal(), then TOLVANE.CFG and access.lst each read and compared with what the upgrade
// makes of the original. Throws as findOriginal() does, and UndoRefused kEdited (the first line
// that differs), kConfigLink or kConfigNotFile.
UndoFiles findUndoFiles(const platform::Folder& folder, const UpgradeNames& names);

// Before step 1: the temporaries a run cut short left (files.leftovers) removed, each as
// Folder::removeLeftover() does (kSharedData where another name shares its data on FAT).
void removeLeftovers(const platform::Folder& folder, UndoFiles& files);

// Step 1: TOLVANE.CFG put back from TOLVANE.OLD, unless it is the original already. Throws
// UndoRefused kChanged, before anything moves, where TOLVANE.OLD or TOLVANE.CFG is no longer as
// found; UpgradeError where the system fails. Nothing has changed unless it returns, or
// files.config is kOriginal: the failure came after the rename, which the disk may not have kept.
// Where the system lets an open file be renamed over (not `openFilesStayPut`), the file replaced
// is held open through the rename and read again after it: a save into it made since the last
// look is copied to asideName() and thrown as kSavedMeanwhile, that name in files.lateSave.
void putOriginalBack(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files,
                     bool openFilesStayPut);

// A name nothing stands under, for a TOLVANE.CFG to move aside to: TOLVANE.EDT, or TOLVANE.E01
// and on where that is taken.
std::string asideName(const platform::Folder& folder);

// Step 2: the upgrade's access.lst removed, if there is one. Throws UndoRefused kChanged, keeping
// it, where it is no longer as found; UpgradeError (kSharedData where a power loss left another
// name on its data on FAT, which removing it would free). Where the system lets an open file be
// removed, the list is held open through its removal and read again: a save into it made since
// the last look is put back under its name and thrown as kSavedMeanwhile.
void removeUpgradesList(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files,
                        bool openFilesStayPut);
