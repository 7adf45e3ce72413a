/*
 * Moves configuration files and their backups about without losing bytes that are not also held
 * elsewhere. Each comparison rests on reading a file through platform::InputFile, which keeps a
 * hash of what was read; a copy is made as a platform::NewFile, then opened again by name and
 * checked against that hash before it is returned. An existing names.oldConfig goes to a numbered
 * name either by copyEarlierBackup() followed by keepEarlierBackup(), which checks the source once
 * more, or by a plain rename in moveEarlierBackup(). Content that changes during a copy ends in
 * UpgradeError kChanged.
 */
#include "config/upgrade_files.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kCompareChunk = 64 * 1024;

// True if the first bytes of `file`, read from its start, are those `read` was taken of.
bool readsAsBefore(platform::InputFile& file, const platform::ContentHash& read) {
  // The hash has to start from the first byte again, as earlier reads of the same file would
  // otherwise count towards it.
  file.rewind();
  std::vector<char> buffer(kCompareChunk);
  // Reads exactly read.length() bytes, so a longer file with the same beginning passes; callers
  // that need the whole file compare its size as well. For 150,000 bytes the reads are 65,536,
  // 65,536 and 18,928; a file that has become shorter fails on a short read.
  for (std::uint64_t left = read.length(); left > 0;) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (readFull(file, buffer.data(), want) != want) return false;
    left -= want;
  }
  return file.bytesRead() == read;
}

}  // namespace

// Both files are rewound, and their read positions are lost to the caller. Two empty files count
// as the same.
bool sameBytes(platform::InputFile& a, platform::InputFile& b) {
  if (a.openedStamp().size != b.openedStamp().size) return false;
  a.rewind();
  b.rewind();
  std::vector<char> left(kCompareChunk);
  std::vector<char> right(kCompareChunk);
  for (;;) {
    std::size_t n = readFull(a, left.data(), left.size());
    // readFull() comes up short only at the end of a file, so unequal counts mean unequal lengths,
    // even where a file has grown or shrunk since its size was taken on opening.
    if (readFull(b, right.data(), right.size()) != n) return false;
    if (n == 0) return true;
    if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n), right.begin())) {
      return false;
    }
  }
}

// A single read() may return less than was asked for, so it is repeated until the buffer is full
// or a read gives 0. A result below size therefore means the end of the file.
std::size_t readFull(platform::InputFile& file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = file.read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::unique_ptr<platform::NewFile> writeNewFile(
    const platform::Folder& folder, std::string_view name, const platform::Ownership& ownership,
    const std::function<void(LineWriter&)>& writeLines) {
  auto file = std::make_unique<platform::NewFile>(folder, std::string(name));
  LineWriter writer([&file](std::string_view bytes) { file->write(bytes); });
  writeLines(writer);
  // Lines still held in the writer must reach the file before finish(), or its tail would be
  // missing.
  writer.flush();
  file->finish(ownership);
  return file;
}

// Compares the file's count of hard links with the entries of this folder that are the same file:
// with 3 names of which 2 are here, one is elsewhere and the result is true. A file with one name
// is settled without listing the folder.
bool namedElsewhere(const platform::Folder& folder, const platform::InputFile& file) {
  if (file.names() <= 1) return false;
  std::vector<std::string> names = folder.list();
  auto here = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
    return folder.stampOf(name).sameFile(file.openedStamp());
  });
  return file.names() > static_cast<std::uint64_t>(here);
}

bool namedElsewhere(const platform::Folder& folder, const std::string& name) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  return file && namedElsewhere(folder, *file);
}

std::unique_ptr<platform::NewFile> keepOldFile(const platform::Folder& folder,
                                               platform::InputFile& old,
                                               const platform::ContentHash& read,
                                               std::uint64_t size, KeepAs keepAs) {
  std::string name(kTemporaryOldConfigName);
  // A link needs no copying, but not every file system offers one; where linkTo() gives nothing,
  // the copy below is made instead.
  if (keepAs == KeepAs::kLinkOrCopy) {
    if (auto link = platform::NewFile::linkTo(folder, name, old)) return link;
  }
  auto copy = std::make_unique<platform::NewFile>(folder, name);
  bool whole = copy->copyFrom(old);
  copy->complete(old.ownership());  // closed: Windows lets no one read it while it is written
  if (!whole || !openIfItHolds(folder, name, read, size)) {
    throw UpgradeError(ErrorKind::kChanged, old.name(), "changed while it was read");
  }
  return copy;
}

// True means the earlier backup holds something of its own and must be kept. A second name for the
// same file as `old` is no difference, and is settled without reading either.
bool earlierBackupDiffers(const platform::Folder& folder, const std::string& name,
                          platform::InputFile& old) {
  if (folder.look(name).kind == platform::EntryKind::kNone) return false;
  try {
    std::optional<platform::InputFile> earlier = platform::InputFile::open(folder, name);
    if (!earlier)
      return true;  // a link, a folder: not a backup of this file, but kept all the same
    return !earlier->openedStamp().sameFile(old.openedStamp()) && !sameBytes(*earlier, old);
  } catch (const UpgradeError&) {
    return true;  // what cannot be read cannot be shown to be the same
  }
}

// True means the temporary was left in place because its content could not be shown to stand under
// names.oldConfig too; false means nothing stands under that name now.
bool removeSwappedOutOld(const platform::Folder& folder, const UpgradeNames& names) {
  const std::string temporary(kTemporaryConfigName);
  if (folder.look(temporary).kind == platform::EntryKind::kNone) return false;
  try {
    std::optional<platform::InputFile> out = platform::InputFile::open(folder, temporary);
    std::optional<platform::InputFile> kept = platform::InputFile::open(folder, names.oldConfig);
    if (!out || !kept) return true;
    if (!out->openedStamp().sameFile(kept->openedStamp()) && !sameBytes(*out, *kept)) return true;
  } catch (const UpgradeError&) {
    return true;  // what cannot be read cannot be shown to be kept
  }
  // Both files were closed as the try block ended, which matters on Windows, where an open file
  // can refuse removal.
  folder.removeLeftover(temporary);
  folder.sync();
  return false;
}

std::optional<platform::InputFile> openIfItHolds(const platform::Folder& folder,
                                                 const std::string& name,
                                                 const platform::ContentHash& read,
                                                 std::uint64_t size) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  // The size test catches added bytes that the hash cannot: with 1,000 bytes hashed, a file of
  // 1,200 with the same first 1,000 would pass readsAsBefore().
  if (!file || file->size() != size || !readsAsBefore(*file, read)) return std::nullopt;
  return file;
}

// No size is compared here, so bytes added past the hashed length show up only through
// writtenSinceOpened().
bool stillHolds(platform::InputFile& file, const platform::ContentHash& read) {
  return !file.writtenSinceOpened() && readsAsBefore(file, read);
}

const platform::ContentHash& readWhole(platform::InputFile& file) {
  file.rewind();
  std::vector<char> buffer(kCompareChunk);
  // Starting at 1 merely lets the loop begin. The buffer's content is dropped, since the reading
  // itself builds the hash; the reference returned belongs to `file`, which must outlive it.
  for (std::size_t got = 1; got > 0;) got = readFull(file, buffer.data(), buffer.size());
  return file.bytesRead();
}

namespace {

// The first numbered backup name from names.spareBackup that nothing stands under; empty where
// every one is taken.
std::string freeBackupName(const platform::Folder& folder, const UpgradeNames& names) {
  if (names.spareBackup == 0) return "";
  for (int tried = 0; tried < kLastBackupNumber; ++tried) {
    // Counts up from spareBackup and wraps round to 1: from 5 it tries 5, 6 and on to
    // kLastBackupNumber, then 1 to 4, each number once.
    std::string name = numberedBackupName((names.spareBackup - 1 + tried) % kLastBackupNumber + 1);
    if (folder.look(name).kind == platform::EntryKind::kNone) return name;
  }
  return "";
}

// The numbered backup that holds `bytes`, all of them, if one does.
std::string numberedHolding(const platform::Folder& folder, const platform::ContentHash& bytes) {
  for (int number = 1; number <= kLastBackupNumber; ++number) {
    std::string name = numberedBackupName(number);
    if (folder.look(name).kind == platform::EntryKind::kRegular &&
        openIfItHolds(folder, name, bytes, bytes.length())) {
      return name;
    }
  }
  return "";
}

// True if names.oldConfig still holds the file copied, unchanged since.
bool stillTheCopied(const platform::Folder& folder, const UpgradeNames& names,
                    const EarlierBackupCopy& earlier) {
  const platform::InputFile& source = *earlier.source;
  return folder.stampOf(names.oldConfig).sameFile(source.openedStamp()) &&
         !source.writtenSinceOpened();
}

}  // namespace

std::string numberedCopyOf(const platform::Folder& folder, const std::string& name) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  return file ? numberedHolding(folder, readWhole(*file)) : "";
}

// Where names.oldConfig cannot be opened as a file, the result has neither source nor copy, and
// callers must test for that. The source stays open in the result so that keepEarlierBackup() can
// tell whether it was written or replaced since.
EarlierBackupCopy copyEarlierBackup(const platform::Folder& folder, const UpgradeNames& names) {
  EarlierBackupCopy earlier;
  earlier.source = platform::InputFile::open(folder, names.oldConfig);
  if (!earlier.source) return earlier;
  platform::InputFile& source = *earlier.source;
  const platform::ContentHash& bytes = readWhole(source);
  std::string name = freeBackupName(folder, names);
  // With no number free, a backup that already holds these same bytes can lend its name, as
  // nothing different is lost by it.
  if (name.empty()) name = numberedHolding(folder, bytes);
  if (name.empty()) {
    throw UpgradeError(ErrorKind::kKeepOld, names.oldConfig, std::string(kNoBackupNumberLeft));
  }
  earlier.copy = std::make_unique<platform::NewFile>(folder, name);
  bool whole = earlier.copy->copyFrom(source);
  earlier.copy->complete(source.ownership());
  if (!whole || source.writtenSinceOpened() ||
      !openIfItHolds(folder, earlier.copy->name(), bytes, bytes.length())) {
    throw UpgradeError(ErrorKind::kChanged, names.oldConfig, "changed while it was copied");
  }
  return earlier;
}

// Needs an `earlier` whose source is open. Returns the name of the backup kept, or an empty string
// where names.oldConfig has gone meanwhile. A changed source is copied afresh once; a further
// change throws kChanged instead of trying on.
std::string keepEarlierBackup(const platform::Folder& folder, const UpgradeNames& names,
                              EarlierBackupCopy& earlier) {
  if (!stillTheCopied(folder, names, earlier)) {
    // Written or replaced since: copied again, not renamed, for the same reason it was copied.
    earlier.copy.reset();
    // The right side of the assignment below runs before the old value is replaced, so without
    // these resets the outdated copy and open source would still be there while the new copy picks
    // its name.
    earlier.source.reset();
    earlier = copyEarlierBackup(folder, names);
    if (!earlier.copy) {
      if (folder.look(names.oldConfig).kind == platform::EntryKind::kNone) return "";
      throw UpgradeError(ErrorKind::kInTheWay, names.oldConfig, names.oldConfig);
    }
    if (!stillTheCopied(folder, names, earlier)) {
      throw UpgradeError(ErrorKind::kChanged, names.oldConfig, "changed while it was copied");
    }
  }
  earlier.copy->keep();
  folder.sync();
  return earlier.copy->name();
}

std::string moveEarlierBackup(const platform::Folder& folder, const UpgradeNames& names) {
  for (int tried = 0; tried < kLastBackupNumber; ++tried) {
    // Gone meanwhile: there is nothing left to keep aside.
    if (folder.look(names.oldConfig).kind == platform::EntryKind::kNone) return "";
    std::string to = numberedBackupName((names.spareBackup - 1 + tried) % kLastBackupNumber + 1);
    // A number taken since spareBackup was chosen makes the rename fail without replacing
    // anything, and the next number is tried.
    if (folder.renameToFree(names.oldConfig, to)) {
      // The move must be on the disk before the name it left is taken: a file system may keep a
      // later rename and lose this one, and the earlier backup with it.
      folder.sync();
      return to;
    }
  }
  throw UpgradeError(ErrorKind::kKeepOld, names.oldConfig, std::string(kNoBackupNumberLeft));
}
