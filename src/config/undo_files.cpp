#include "config/undo_files.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/line_writer.h"
#include "config/upgrade_files.h"
#include "config/upgraded_writer.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Compares the bytes it is given, piece by piece, with those of `file` from its start, counting
// the lines that match: a million items are compared without being held.
class FileComparison {
 public:
  explicit FileComparison(platform::InputFile& file) : file_(file) { file_.rewind(); }

  void take(std::string_view bytes) {
    while (!bytes.empty() && !differs_) {
      std::size_t want = std::min(bytes.size(), buffer_.size());
      std::size_t got = readFull(file_, buffer_.data(), want);
      auto [mine, theirs] = std::mismatch(
          bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), buffer_.begin());
      lineEnds_ += static_cast<std::size_t>(std::count(bytes.begin(), mine, '\n'));
      differs_ = mine != bytes.begin() + static_cast<std::ptrdiff_t>(got) || got < want;
      bytes.remove_prefix(want);
    }
  }

  // The first line that differs, counted from 1, once all the bytes are given; 0 where the file
  // holds those bytes and no more.
  std::size_t firstDifferingLine() {
    char more = 0;
    if (!differs_ && readFull(file_, &more, 1) != 0) differs_ = true;
    return differs_ ? lineEnds_ + 1 : 0;
  }

 private:
  platform::InputFile& file_;
  std::vector<char> buffer_ = std::vector<char>(kChunk);
  std::size_t lineEnds_ = 0;
  bool differs_ = false;
};

// The first line where `file` differs from what `writeLines` makes; 0 where it holds just that.
std::size_t firstLineUnlike(platform::InputFile& file,
                            const std::function<void(LineWriter&)>& writeLines) {
  FileComparison comparison(file);
  LineWriter writer([&comparison](std::string_view bytes) { comparison.take(bytes); });
  writeLines(writer);
  writer.flush();
  return comparison.firstDifferingLine();
}

// True if `file` holds the bytes of `original`, all of them and no more.
bool holdsTheBytesOf(platform::InputFile& file, platform::InputFile& original) {
  return file.openedStamp().sameFile(original.openedStamp()) || sameBytes(file, original);
}

// TOLVANE.OLD read as the upgrade that made TOLVANE.CFG read it. The one place the reader is
// asked for it: refusals it took on since (an empty settings line, a mark mid-file) must not keep
// the file an older upgrade kept from coming back.
void readAsTheUpgradeDid(platform::InputFile& file, LegacyConfig& config) {
  readLegacyConfigFile(file, config, ReadRules::kLenient);
}

// Makes the removals made so far survive a power loss. Linux FAT's folder flush does not write
// them (it writes the entries of the files flushed, and a removed file has none): there the
// whole file system is.
void syncRemovals(const platform::Folder& folder) {
  if (folder.renamesNeedFileFlush()) {
    folder.syncFileSystem();
  } else {
    folder.sync();
  }
}

[[noreturn]] void refuseChanged(const std::string& name) {
  throw UndoRefused(UndoCause::kChanged, name, "changed while it was read");
}

// The regular file `name`, or the cause to refuse what stands there (`link`, `notFile`);
// nothing where nothing does.
std::optional<platform::InputFile> openRegular(const platform::Folder& folder,
                                               const std::string& name, UndoCause link,
                                               UndoCause notFile) {
  switch (folder.look(name).kind) {
    case platform::EntryKind::kNone:
      return std::nullopt;
    case platform::EntryKind::kLink:
      throw UndoRefused(link, name, "is a symbolic link");
    case platform::EntryKind::kFolder:
    case platform::EntryKind::kOther:
      throw UndoRefused(notFile, name, "is not a regular file");
    case platform::EntryKind::kRegular:
      break;
  }
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  // Swapped for something else since it was looked at.
  if (!file) throw UndoRefused(notFile, name, "is not a regular file");
  return file;
}

void findConfig(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files) {
  std::optional<platform::InputFile> config =
      openRegular(folder, names.config, UndoCause::kConfigLink, UndoCause::kConfigNotFile);
  if (!config) {
    files.config = ConfigFound::kAbsent;
    return;
  }
  std::size_t differs = firstLineUnlike(
      *config, [&files](LineWriter& out) { writeUpgradedLines(files.original, out); });
  if (differs == 0) {
    files.config = ConfigFound::kUpgraded;
    files.configBytes = config->bytesRead();
  } else if (holdsTheBytesOf(*config, *files.oldFile)) {
    files.config = ConfigFound::kOriginal;
  } else {
    throw UndoRefused(UndoCause::kEdited, names.config, "is not what the upgrade made", differs);
  }
  if (config->changedSinceOpened()) refuseChanged(names.config);
}

void findList(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files) {
  platform::EntryKind kind = folder.look(names.accessList).kind;
  files.list = kind == platform::EntryKind::kNone ? ListFound::kAbsent : ListFound::kOther;
  if (kind != platform::EntryKind::kRegular) return;
  std::optional<platform::InputFile> list = platform::InputFile::open(folder, names.accessList);
  if (!list) return;
  std::size_t differs = firstLineUnlike(
      *list, [&files](LineWriter& out) { writeAccessLines(files.original.items, out); });
  if (differs != 0 || list->changedSinceOpened()) return;
  files.list = ListFound::kUpgrades;
  files.listBytes = list->bytesRead();
}

// True if the regular file `name` holds what `writeLines` writes, all of it and no more: the file
// the upgrade made, moved aside by an undo cut short.
bool holdsOnlyLines(const platform::Folder& folder, const std::string& name,
                    const std::function<void(LineWriter&)>& writeLines) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  return file && firstLineUnlike(*file, writeLines) == 0;
}

// True if the regular file `name` is `original` itself, or holds all of its bytes and no more.
bool holdsAllOf(const platform::Folder& folder, const std::string& name,
                platform::InputFile& original) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  return file && holdsTheBytesOf(*file, original);
}

// True if the regular file `name` is `original` itself, or holds its first bytes, some perhaps
// zero where a power loss cut the copy short: the undo's own copy of it, or what an upgrade's
// swap took out.
bool holdsPartOf(const platform::Folder& folder, const std::string& name,
                 platform::InputFile& original) {
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, name);
  if (!file) return false;
  if (file->openedStamp().sameFile(original.openedStamp())) return true;
  if (file->size() > original.size()) return false;
  original.rewind();
  std::vector<char> mine(kChunk);
  std::vector<char> theirs(kChunk);
  for (;;) {
    std::size_t n = readFull(*file, mine.data(), mine.size());
    if (n == 0) return true;
    if (readFull(original, theirs.data(), n) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (mine[i] != theirs[i] && mine[i] != 0) return false;
    }
  }
}

// The temporaries a run cut short may leave, and what each may hold to go as a leftover: the
// upgrade's (NEWCFG.$$$ the old file a swap took out, or the new one; ACCESS.$$$ the new list)
// and the undo's own (its copy of the original, perhaps cut short, or the upgrade's file a swap
// took out; the upgrade's list moved aside). Anything else may hold a save: it stays, and the
// undo is refused, naming it. (OLDCFG.$$$ may hold a save an upgrade was putting back: it stays.)
void findLeftovers(const platform::Folder& folder, UndoFiles& files) {
  auto upgraded = [&files](LineWriter& out) { writeUpgradedLines(files.original, out); };
  auto list = [&files](LineWriter& out) { writeAccessLines(files.original.items, out); };
  platform::InputFile& old = *files.oldFile;
  const std::pair<std::string_view, std::function<bool(const std::string&)>> kLeftovers[] = {
      {kTemporaryConfigName,
       [&](const std::string& name) {
         return holdsAllOf(folder, name, old) || holdsOnlyLines(folder, name, upgraded);
       }},
      {kTemporaryAccessListName,
       [&](const std::string& name) { return holdsOnlyLines(folder, name, list); }},
      // Its copy, whole (a FAT rename cut short leaves both names), or cut short while TOLVANE.CFG
      // is not the original yet: once the copy, flushed before, has taken the name, anything else
      // here is what a swap took out.
      {kUndoConfigName,
       [&](const std::string& name) {
         return holdsAllOf(folder, name, old) || holdsOnlyLines(folder, name, upgraded) ||
                (files.config != ConfigFound::kOriginal && holdsPartOf(folder, name, old));
       }},
      {kUndoAccessListName,
       [&](const std::string& name) { return holdsOnlyLines(folder, name, list); }},
  };
  for (const auto& [each, mayGo] : kLeftovers) {
    std::string name(each);
    platform::EntryKind kind = folder.look(name).kind;
    if (kind == platform::EntryKind::kNone) continue;
    if (kind == platform::EntryKind::kRegular && !mayGo(name)) {
      throw UndoRefused(UndoCause::kMayHoldASave, name, "may hold a save");
    }
    files.leftovers.push_back(name);
  }
}

void findEarlierBackups(const platform::Folder& folder, UndoFiles& files) {
  for (int number = 1; number <= kLastBackupNumber; ++number) {
    std::string name = numberedBackupName(number);
    if (folder.look(name).kind != platform::EntryKind::kNone) files.earlierBackups.push_back(name);
  }
}

// TOLVANE.CFG as it was found, looked at once more just before the copy takes its name: false
// where it is not. The file is `lastLook` then, held open where `holdOpen`.
bool configAsFound(const platform::Folder& folder, const UpgradeNames& names,
                   const UndoFiles& files, bool holdOpen,
                   std::optional<platform::InputFile>& lastLook) {
  if (files.config == ConfigFound::kAbsent) {
    return folder.look(names.config).kind == platform::EntryKind::kNone;
  }
  lastLook = openIfItHolds(folder, names.config, files.configBytes, files.configBytes.length());
  bool same = lastLook.has_value();
  // Windows renames over no file that is open.
  if (!holdOpen) lastLook.reset();
  return same;
}

// True if `file`, renamed over or removed, still holds all of what `bytes` was taken of. By its
// bytes alone: FAT and exFAT give a file they unlink a new modification time.
bool holdsStill(platform::InputFile& file, const platform::ContentHash& bytes) {
  return readWhole(file) == bytes;
}

// A save into the file the original replaced, made after the last look, copied to a name of its
// own: thrown as kSavedMeanwhile. Nothing where there is none.
void keepALateSave(const platform::Folder& folder, std::optional<platform::InputFile>& replaced,
                   UndoFiles& files) {
  if (!replaced || holdsStill(*replaced, files.configBytes)) return;
  const platform::ContentHash& saved = readWhole(*replaced);
  auto copy = std::make_unique<platform::NewFile>(folder, asideName(folder));
  bool whole = copy->copyFrom(*replaced);
  copy->complete(replaced->ownership());
  copy->keep();
  folder.sync();
  files.lateSave = copy->name();
  if (!whole || !openIfItHolds(folder, copy->name(), saved, saved.length())) {
    throw UndoRefused(UndoCause::kChanged, files.lateSave, "written again as it was kept");
  }
  throw UndoRefused(UndoCause::kSavedMeanwhile, files.lateSave, "saved meanwhile");
}

// A save into access.lst made after the last look, which only the open file holds now, put back
// under its name: thrown as kSavedMeanwhile.
void putBackALateSave(const platform::Folder& folder, const UpgradeNames& names,
                      platform::InputFile& removed, UndoFiles& files) {
  const platform::ContentHash& saved = readWhole(removed);
  auto back = std::make_unique<platform::NewFile>(folder, std::string(kUndoAccessListName));
  bool whole = back->copyFrom(removed);
  back->complete(removed.ownership());
  if (!whole || !openIfItHolds(folder, back->name(), saved, saved.length())) {
    throw UndoRefused(UndoCause::kChanged, names.accessList, "written again as it was put back");
  }
  back->putInPlace(names.accessList);
  back->checkInPlace(names.accessList);
  back->settle();
  folder.sync();
  files.list = ListFound::kOther;
  throw UndoRefused(UndoCause::kSavedMeanwhile, names.accessList, "saved meanwhile");
}

// Where the file system swaps two names in one step, the original is swapped in, and what comes
// out must be the upgrade's file last looked at, holding its bytes: a save renamed over
// TOLVANE.CFG in the instant since is swapped back, and refused as a change. False where there
// is no such swap, nothing moved.
bool swapOriginalIn(const platform::Folder& folder, const UpgradeNames& names,
                    platform::NewFile& copy, std::optional<platform::InputFile>& lastLook,
                    const UndoFiles& files) {
  if (!lastLook || !copy.swapInPlace(names.config)) return false;
  bool theFileRead = folder.stampOf(copy.swappedOut()).sameFile(lastLook->openedStamp()) &&
                     holdsStill(*lastLook, files.configBytes);
  if (!theFileRead) {
    copy.swapBack();
    refuseChanged(names.config);
  }
  return true;
}

// Where a rename needs no file's flush, the list moves aside under UNDOLST.$$$ in one step and is
// checked there before it goes: a save renamed over access.lst in the instant since stays under
// access.lst, and is refused as kSavedMeanwhile. Removed, and true, where it was the upgrade's
// list; false where a rename there wants the file's own flush (FAT), and it goes by name.
bool moveListAside(const platform::Folder& folder, const UpgradeNames& names,
                   const std::optional<platform::InputFile>& list, UndoFiles& files) {
  std::string aside(kUndoAccessListName);
  if (folder.renamesNeedFileFlush()) return false;
  // Cleared before the copy: whatever stands there now another program put there, perhaps a save.
  if (!folder.renameToFree(names.accessList, aside)) {
    throw UndoRefused(UndoCause::kMayHoldASave, aside, "may hold a save");
  }
  bool theList = false;
  try {
    if (list) {
      theList = folder.stampOf(aside).sameFile(list->openedStamp());
    } else {
      theList = openIfItHolds(folder, aside, files.listBytes, files.listBytes.length()).has_value();
    }
    if (theList) folder.remove(aside);
  } catch (const std::exception&) {
    // Back under its name, where it can go: a failed undo leaves no temporary behind.
    try {
      folder.renameToFree(aside, names.accessList);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the first error tells
    }
    throw;
  }
  if (!theList) {
    if (folder.renameToFree(aside, names.accessList)) {
      folder.sync();
      files.list = ListFound::kOther;
      throw UndoRefused(UndoCause::kSavedMeanwhile, names.accessList, "saved meanwhile");
    }
    throw UndoRefused(UndoCause::kMayHoldASave, aside, "may hold a save");
  }
  return true;
}

}  // namespace

UndoFiles findOriginal(const platform::Folder& folder, const UpgradeNames& names) {
  UndoFiles files;
  files.oldFile =
      openRegular(folder, names.oldConfig, UndoCause::kOriginalLink, UndoCause::kOriginalNotFile);
  if (!files.oldFile) throw UndoRefused(UndoCause::kNoOriginal, names.oldConfig, "not found");
  try {
    readAsTheUpgradeDid(*files.oldFile, files.original);
  } catch (const UpgradeError& error) {
    if (files.oldFile->changedSinceOpened()) refuseChanged(names.oldConfig);
    if (error.kind != ErrorKind::kRefused) throw;
    throw UndoRefused(UndoCause::kOriginalNotLegacy, names.oldConfig, error.what());
  }
  files.oldBytes = readWhole(*files.oldFile);
  if (files.oldFile->changedSinceOpened()) refuseChanged(names.oldConfig);
  return files;
}

UndoFiles findUndoFiles(const platform::Folder& folder, const UpgradeNames& names) {
  UndoFiles files = findOriginal(folder, names);
  findConfig(folder, names, files);
  findList(folder, names, files);
  findLeftovers(folder, files);
  findEarlierBackups(folder, files);
  return files;
}

void putOriginalBack(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files,
                     bool openFilesStayPut) {
  if (files.config == ConfigFound::kOriginal) return;
  platform::InputFile& old = *files.oldFile;
  auto copy = std::make_unique<platform::NewFile>(folder, std::string(kUndoConfigName));
  bool whole = copy->copyFrom(old);
  copy->complete(old.ownership());
  if (!whole || old.writtenSinceOpened() ||
      !openIfItHolds(folder, copy->name(), files.oldBytes, files.oldBytes.length())) {
    refuseChanged(names.oldConfig);
  }
  std::optional<platform::InputFile> lastLook;
  if (!configAsFound(folder, names, files, !openFilesStayPut, lastLook)) {
    refuseChanged(names.config);
  }
  // Where TOLVANE.CFG was absent, a file another program made there since is none of the undo's.
  bool swapped = false;
  if (files.config == ConfigFound::kAbsent) {
    if (!copy->putInFreePlace(names.config)) refuseChanged(names.config);
  } else {
    swapped = swapOriginalIn(folder, names, *copy, lastLook, files);
    if (!swapped) copy->putInPlace(names.config);
  }
  files.config = ConfigFound::kOriginal;  // whatever the disk says of it now
  copy->checkInPlace(names.config);
  copy->settle();
  folder.sync();
  keepALateSave(folder, lastLook, files);
  // What the swap took out is the upgrade's file, checked: it goes, unless another program put a
  // file of its own there since.
  if (swapped && folder.stampOf(copy->swappedOut()).sameFile(lastLook->openedStamp())) {
    folder.remove(copy->swappedOut());
    folder.sync();
  }
}

void removeLeftovers(const platform::Folder& folder, UndoFiles& files) {
  // On FAT a leftover's entry may name clusters a power loss left free, which the copy could
  // take: they go before it is made.
  for (const std::string& name : files.leftovers) folder.removeLeftover(name);
  if (files.leftovers.empty()) return;
  syncRemovals(folder);
  files.leftovers.clear();
}

std::string asideName(const platform::Folder& folder) {
  std::string name = "TOLVANE.EDT";
  for (int number = 1;
       number <= kLastBackupNumber && folder.look(name).kind != platform::EntryKind::kNone;
       ++number) {
    name = std::string("TOLVANE.E") + (number < 10 ? "0" : "") + std::to_string(number);
  }
  return name;
}

void removeUpgradesList(const platform::Folder& folder, const UpgradeNames& names, UndoFiles& files,
                        bool openFilesStayPut) {
  if (files.list != ListFound::kUpgrades) return;
  std::optional<platform::InputFile> list =
      openIfItHolds(folder, names.accessList, files.listBytes, files.listBytes.length());
  if (!list) {
    files.list = ListFound::kOther;
    throw UndoRefused(UndoCause::kChanged, names.accessList, "changed while it was read");
  }
  // Windows removes no name of a file that is open; elsewhere it is held, to be read again.
  if (openFilesStayPut) list.reset();
  if (!moveListAside(folder, names, list, files)) folder.removeLeftover(names.accessList);
  // On FAT the list's clusters are freed as this, its last holder, closes it: not before the
  // removal is on the disk, or an entry would name free clusters.
  syncRemovals(folder);
  files.list = ListFound::kAbsent;
  if (list && !holdsStill(*list, files.listBytes)) putBackALateSave(folder, names, *list, files);
}
