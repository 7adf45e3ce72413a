// The program's one error: what went wrong, the file it concerns and why. Every layer throws it;
// the run catches it once and shows it on the error screen, the kind's own texts.
#pragma once

#include <stdexcept>
#include <string>

enum class ErrorKind {
  // A system call failed. The platform layer cannot know what the run was doing: the step of the
  // run it failed in makes it that step's kind as it leaves (one of the kinds marked "step"
  // below), the file and the system's reason kept. Outside every step it shows as it is.
  kSystem,

  // Before the stages, nothing changed yet.
  kBusy,        // another run holds the folder
  kOpenFolder,  // step: opening, locking and listing the folder
  kNameClash,   // two entries differ only in letter case; the reason names both
  kLink,        // TOLVANE.CFG is a symbolic link
  kNotFound,    // no regular file named TOLVANE.CFG
  kUnreadable,  // step: TOLVANE.CFG is there but could not be opened
  // Another program (a file server's lease, a scanner) held a file through the whole wait for it.
  // Found opening TOLVANE.CFG it shows as it is; in any later step, as that step's kind.
  kHeldOpen,

  // The stages, nothing changed yet.
  kReadConfig,       // step: reading TOLVANE.CFG
  kRefused,          // TOLVANE.CFG is no version 1.2 configuration; the reason says why
  kChanged,          // TOLVANE.CFG changed while it was being read or upgraded
  kWriterOpen,       // another program has TOLVANE.CFG open for writing
  kWriteConfig,      // step: writing the new configuration
  kWriteAccessList,  // step: writing the new access list
  kKeepOld,          // step: keeping the old configuration under a name of its own
  kInTheWay,         // a folder stands under a name a new file must take; the reason names it
  kCannotWrite,      // a dry run found that this process may not write in the folder
  kCannotReplace,    // a file the commit replaces or moves away may not be; the reason says why
  kSharedData,       // a leftover temporary names another file's data; the reason names that one

  // The commit: TOLVANE.CFG unchanged until its last step, the upgrade in place after it.
  kPlace,         // step: putting the new files in place
  kPlaceTheRest,  // step: the new access.lst is in place, the others are being put there
  kConfirm,       // step: all is in place; the disk did not confirm it
  // A save into TOLVANE.CFG as the new one took its name: the file as saved put back under it.
  kLateSaveLost,         // step: putting it back; the new file stands there still
  kLateSaveUnconfirmed,  // step: it is put back; the disk did not confirm it
};

class UpgradeError : public std::runtime_error {
 public:
  // `reason`: the words the error screen shows; for kSystem the system's own.
  UpgradeError(ErrorKind errorKind, std::string errorFile, const std::string& reason)
      : std::runtime_error(reason), kind(errorKind), file(std::move(errorFile)) {}

  ErrorKind kind;
  std::string file;  // the file concerned; empty if none
};

namespace platform {

// The error of a failed system call on `file`: errno, or GetLastError() on Windows, as the
// system's own words.
UpgradeError systemError(std::string file, int errorNumber);
// The error of a folder that another run of the program holds.
UpgradeError busyError();

}  // namespace platform
