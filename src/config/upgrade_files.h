// The files of an upgrade, made so that a run ended at any instant, by a crash, a signal or a
// power loss, leaves one of two states that a plain rerun can finish: the old TOLVANE.CFG (with
// whatever else), or the complete set of new TOLVANE.CFG, access.lst and TOLVANE.OLD. Nothing
// the operator had is ever removed: an earlier TOLVANE.OLD that is not the file being upgraded
// moves to a numbered name.
//
// Before anything changes, every new file is made in full under a temporary name and flushed to
// the disk, the old configuration's data included. Then, in this order:
//   1. the new list takes the name access.lst (a failure here leaves the folder as it was);
//   2. an earlier TOLVANE.OLD that differs moves aside (moveEarlierBackup), the folder is
//      flushed, and the old configuration takes the name TOLVANE.OLD;
//   3. the folder is flushed;
//   4. the new configuration takes TOLVANE.CFG's name, and the folder is flushed again. Where
//      the file system swaps two names in one step (ext4, XFS, btrfs, tmpfs), it is swapped in,
//      and what comes out must be the file read, with the bytes read, or it is swapped back and
//      the run refused as changed: a save made in the last instant, by a rename or in place,
//      stays; what came out is then removed. Elsewhere it is renamed over TOLVANE.CFG. Where an
//      open file can be renamed over, the one replaced is then read again, and a save into it
//      made since the last look is put back (keepOldFile(), then a rename) and refused as a
//      change.
// A file system may keep a later rename and lose an earlier one that was never flushed: step 3
// makes sure the old file is kept wherever the new one is, and the flush in step 2 that the
// earlier backup is kept wherever the old file took its name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "config/file_names.h"
#include "config/line_writer.h"
#include "platform/files.h"

// Writes what `writeLines` produces to a new file `name`, finished with `ownership` and on its
// way to the disk: not yet flushed (NewFile::flush()), nor in place. The file is removed if this
// throws.
std::unique_ptr<platform::NewFile> writeNewFile(const platform::Folder& folder,
                                                std::string_view name,
                                                const platform::Ownership& ownership,
                                                const std::function<void(LineWriter&)>& writeLines);

// True when the open file `file` has names outside `folder` too: a hard link from the door's own
// folder, or a snapshot made with `cp -al`. A second name of it here would hold whatever is later
// written there, as `cp` rewrites a file in place: the operator's next copy of the new file.
bool namedElsewhere(const platform::Folder& folder, const platform::InputFile& file);

// The same for the regular file `name` of `folder`, opened now; false where none stands there.
bool namedElsewhere(const platform::Folder& folder, const std::string& name);

// Whether keepOldFile() may keep the file as a second name of itself.
enum class KeepAs { kLinkOrCopy, kCopy };

// The open old configuration under the temporary name, complete and not yet in place: a second
// name of the file itself where `keepAs` and the file system allow one (no copy, and the old
// blocks stay in use), a copy otherwise. A copy that does not hold `size` bytes, the first of
// them those `read` was taken of, is refused as kChanged: another program wrote the file while it
// was copied, which its stamp may not tell.
std::unique_ptr<platform::NewFile> keepOldFile(const platform::Folder& folder,
                                               platform::InputFile& old,
                                               const platform::ContentHash& read,
                                               std::uint64_t size, KeepAs keepAs);

// A run ended between swapping the new configuration in and removing what came out (step 4)
// leaves the old one under the temporary name: removed where it is another name of
// names.oldConfig or holds its bytes, for that keeps it. True where anything else stands there:
// it may be a save made in that instant, and is kept.
bool removeSwappedOutOld(const platform::Folder& folder, const UpgradeNames& names);

// True when something stands under `name` (the folder's TOLVANE.OLD) that is not a regular file
// holding the same bytes as `old`: it must move aside before the new TOLVANE.OLD takes its name.
bool earlierBackupDiffers(const platform::Folder& folder, const std::string& name,
                          platform::InputFile& old);

// The regular file `name` of `folder`, opened by name and read again, if it has `size` bytes and
// its first ones are those that `read` was taken of; nothing otherwise. The last check before
// the new file takes its place (its timestamps may not have moved for an edit: whole seconds, or
// put back).
std::optional<platform::InputFile> openIfItHolds(const platform::Folder& folder,
                                                 const std::string& name,
                                                 const platform::ContentHash& read,
                                                 std::uint64_t size);

// True if `file`, found by openIfItHolds() to hold what `read` was taken of, holds it still: no
// write has moved its size or time, and its first bytes read again are the same. Once the new
// file has taken its name, what tells of a save into it made just before.
bool stillHolds(platform::InputFile& file, const platform::ContentHash& read);

// True if the open files `a` and `b` hold the same bytes, read from their starts.
bool sameBytes(platform::InputFile& a, platform::InputFile& b);

// Reads up to `size` bytes of `file` into `buffer`, fewer only at the end of the file.
std::size_t readFull(platform::InputFile& file, char* buffer, std::size_t size);

// The fingerprint of all of `file`, read from its start.
const platform::ContentHash& readWhole(platform::InputFile& file);

// An earlier TOLVANE.OLD copied, before anything changes, to the first free numbered name from
// names.spareBackup, where a rename needs the file's own flush (Folder::renamesNeedFileFlush()):
// there a rename to a new name is written empty first, and a power loss would leave the earlier
// backup under no name. The copy is complete and checked, but removed like any new file unless
// kept; the earlier file stays open, so that the commit can tell it is unchanged.
struct EarlierBackupCopy {
  std::optional<platform::InputFile> source;
  std::unique_ptr<platform::NewFile> copy;
};

// The numbered backup (TOLVANE.O01 and on) that holds all the bytes of the regular file `name`
// already, if one does; empty otherwise. A run cut short on FAT between the copy of an earlier
// backup and the commit leaves one.
std::string numberedCopyOf(const platform::Folder& folder, const std::string& name);

// The copy of the regular file names.oldConfig; nothing where no regular file stands there. It
// takes a free number; where none is, the number of a copy an earlier run left (numberedCopyOf()),
// which it replaces rather than trusts: a power loss may have left that one on clusters the disk
// calls free. Throws kChanged if it was written as it was copied, kKeepOld if no number is left.
EarlierBackupCopy copyEarlierBackup(const platform::Folder& folder, const UpgradeNames& names);

// Step 2 with such a copy: keeps it, if names.oldConfig still holds the file copied, unchanged,
// and flushes the folder; returns its name. Otherwise the copy goes and a new one is made and
// kept; nothing where names.oldConfig has gone, kInTheWay where it is no regular file now, and
// kChanged where it changes again meanwhile.
std::string keepEarlierBackup(const platform::Folder& folder, const UpgradeNames& names,
                              EarlierBackupCopy& earlier);

// Step 2: moves names.oldConfig to names.spareBackup (which must be a number), or to the next
// free number after it if someone took that one meanwhile, and flushes the folder; returns the
// name it now has, empty if it has gone meanwhile.
std::string moveEarlierBackup(const platform::Folder& folder, const UpgradeNames& names);
