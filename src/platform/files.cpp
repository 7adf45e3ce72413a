// The file layer of every system, on the calls of its Disk.
#include "platform/files.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A large file goes to the disk while the rest is still being made, rather than all at the flush.
// It pays at a million items: 1.22 times the floor of scripts/bench.sh with it, 1.33 without.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
constexpr std::size_t kRereadChunk = 64 * 1024;

UpgradeError replacedError(const std::string& name) {
  return UpgradeError(ErrorKind::kSystem, name, "replaced by another program");
}

// The regular file under `name`, held open, where one can be; nothing otherwise.
std::optional<InputFile> holdOpen(const Folder& folder, const std::string& name) {
  try {
    return InputFile::open(folder, name);
  } catch (const UpgradeError&) {
    return std::nullopt;  // a file this process may not read: only its data's fate is at stake
  }
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept
    : disk_(other.disk_), file_(std::exchange(other.file_, kNoFile)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    disk_ = other.disk_;
    file_ = std::exchange(other.file_, kNoFile);
  }
  return *this;
}

void FileHandle::close(const std::string& name) {
  disk_->close(std::exchange(file_, kNoFile), name);
}

void FileHandle::reset() noexcept {
  if (file_ != kNoFile) disk_->closeQuietly(std::exchange(file_, kNoFile));
}

UpgradeError busyError() {
  return UpgradeError(ErrorKind::kBusy, "", "another upgrade is running in this folder");
}

Folder::Folder(Disk& disk)
    : disk_(disk),
      handle_(disk, disk.openFolder()),
      renames_(disk.renameDurability(handle_.get())),
      numbersHold_(disk.numbersHold(handle_.get())) {}

std::vector<std::string> Folder::list() const { return disk_.list(handle_.get()); }

Entry Folder::look(const std::string& name) const { return disk_.look(handle_.get(), name); }

void Folder::remove(const std::string& name) const { disk_.remove(handle_.get(), name); }

void Folder::rename(const std::string& from, const std::string& to) const {
  disk_.rename(handle_.get(), from, to);
}

bool Folder::renameToFree(const std::string& from, const std::string& to) const {
  return disk_.renameToFree(handle_.get(), from, to);
}

void Folder::sync() const { disk_.flushFolder(handle_.get()); }

void Folder::syncFileSystem() const { disk_.flushFileSystem(handle_.get()); }

void Folder::checkWritable() const { disk_.checkWritable(handle_.get()); }

FileStamp Folder::stampOf(const std::string& name) const {
  return disk_.stampOf(handle_.get(), name);
}

bool Folder::holdsSameData(const std::string& name, const FileStamp& seen) const {
  FileStamp now = stampOf(name);
  return numbersHold_ ? now.sameData(seen) : now != FileStamp{} && now.sameSizeAndTime(seen);
}

Obstacle Folder::cannotReplace(const std::string& name) const {
  return disk_.cannotReplace(handle_.get(), name);
}

void Folder::removeLeftover(const std::string& name) const {
  // Removing a name that shares another's data frees that data: the disk needs its check.
  if (std::optional<std::string> other = nameSharingData(name)) {
    throw UpgradeError(ErrorKind::kSharedData, name, "shares its data with " + *other);
  }
  // A link in its place is removed, never followed.
  remove(name);
}

void Folder::leaveAlone(const std::string& name) const noexcept {
  try {
    leftAlone_.push_back(name);
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory left to say it in
  }
}

std::optional<std::string> Folder::nameSharingData(const std::string& name) const {
  // Only FAT-like file systems leave two names on one chain: elsewhere shared data is a
  // reflink or a link, counted by the file system, and removing one name frees nothing.
  if (!renamesNeedFileFlush()) return std::nullopt;
  std::optional<InputFile> file = holdOpen(*this, name);
  std::optional<std::uint64_t> start = file ? file->dataStart() : std::nullopt;
  if (!start) return std::nullopt;
  for (const std::string& other : list()) {
    if (other == name) continue;
    std::optional<InputFile> each = holdOpen(*this, other);
    // Two names of one file (a link) share nothing that removing either frees.
    if (each && !each->openedStamp().sameFile(file->openedStamp()) && each->dataStart() == start) {
      return other;
    }
  }
  return std::nullopt;
}

InputFile::InputFile(const Folder& folder, std::string name, OpenedFile opened)
    : folder_(&folder),
      name_(std::move(name)),
      file_(folder.disk_, opened.file),
      ownership_(opened.ownership),
      opened_(opened.stamp),
      names_(opened.names) {}

std::optional<InputFile> InputFile::open(const Folder& folder, const std::string& name) {
  std::optional<OpenedFile> opened = folder.disk_.openToRead(folder.handle_.get(), name);
  if (!opened) return std::nullopt;
  return InputFile(folder, name, *opened);
}

FileStamp InputFile::stamp() const { return folder_->disk_.stamp(file_.get(), name_); }

std::optional<std::uint64_t> InputFile::dataStart() const {
  return folder_->disk_.dataStart(file_.get());
}

bool InputFile::changedSinceOpened() {
  if (writtenSinceOpened()) return true;
  FileStamp now = stamp();
  if (now.changed == opened_.changed) return false;
  // Only its record moved: a chmod, a new link, an access time, or a writer that put the time
  // back. Its bytes tell which.
  if (!readsAgainAsRead()) return true;
  opened_.changed = now.changed;
  return false;
}

bool InputFile::holdsOnly(const ContentHash& bytes) {
  read_ = bytes;  // what readsAgainAsRead() reads again
  return readsAgainAsRead() && position_ == opened_.size;
}

bool InputFile::readsAgainAsRead() {
  ContentHash before = read_;
  rewind();
  std::vector<char> buffer(kRereadChunk);
  for (std::uint64_t left = before.length(); left > 0;) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    std::size_t n = read(buffer.data(), want);
    if (n == 0) break;
    left -= n;
  }
  // Read to the same point again, the next read goes on where the first one stopped.
  return read_ == before && !endedEarly_;
}

bool InputFile::writtenSinceOpened() const { return endedEarly_ || !stamp().sameData(opened_); }

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  std::size_t n = folder_->disk_.read(file_.get(), buffer, capacity, name_);
  position_ += n;
  read_.add(std::string_view(buffer, n));
  if (n == 0 && capacity > 0 && position_ < opened_.size) endedEarly_ = true;
  return n;
}

bool InputFile::keepWritersOff() {
  return folder_->disk_.keepWritersOff(file_.get(), name_) != Writers::kOneHasItOpen;
}

bool InputFile::writerCame() const { return folder_->disk_.writerCame(file_.get()); }

void InputFile::rewind() {
  folder_->disk_.readFromStart(file_.get(), name_);
  position_ = 0;
  read_ = {};
}

bool InputFile::linkAs(const Folder& folder, const std::string& name) {
  if (!folder.disk_.link(folder.handle_.get(), file_.get(), name_, name)) return false;
  // The new link count changes the record's time; the data's time and size tell of writers.
  FileStamp now = stamp();
  if (now.sameData(opened_)) opened_.changed = now.changed;
  return true;
}

bool InputFile::flushToDisk() const {
  return folder_->disk_.flushRead(folder_->handle_.get(), file_.get(), name_);
}

NewFile::NewFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {
  claimName(false);
  file_ = FileHandle(folder_.disk_, folder_.disk_.create(folder_.handle_.get(), name_));
  try {
    made_ = folder_.disk_.stamp(file_.get(), name_);
    removeOnSignal_->onlyWhileItIs(made_.volume, made_.id);
  } catch (...) {
    discard();  // no destructor runs for what a constructor leaves
    throw;
  }
}

NewFile::NewFile(const Folder& folder, std::string name, Linked linked)
    : folder_(folder), name_(std::move(name)) {
  claimName(linked.already);
}

std::unique_ptr<NewFile> NewFile::linkTo(const Folder& folder, std::string name,
                                         InputFile& source) {
  if (!source.flushToDisk()) return nullptr;
  // A second name of this very file, left by a run that ended before it could remove it (Windows
  // removes no name of a file that is open, as this one is): it is the link to make.
  bool already = folder.stampOf(name).sameFile(source.openedStamp());
  std::unique_ptr<NewFile> link(new NewFile(folder, std::move(name), Linked{already}));
  link->made_ = source.openedStamp();
  link->removeOnSignal_->onlyWhileItIs(link->made_.volume, link->made_.id);
  try {
    if (!already && !source.linkAs(folder, link->name_)) return nullptr;
  } catch (...) {
    source.file_.reset();  // linked, but failed after: the new name can go only once it is closed
    throw;
  }
  // Held open under its new name while the source is, so that both show one number: where
  // numbers hold only while a file is open, that number then goes on telling it by name.
  if (!folder.disk_.openFilesStayPut()) {
    link->linked_ = holdOpen(folder, link->name_);
    if (link->linked_ && !link->linked_->openedStamp().sameFile(link->made_)) link->linked_.reset();
  }
  return link;
}

void NewFile::claimName(bool keep) {
  if (!keep) folder_.removeLeftover(name_);
  removeOnSignal_.emplace(name_);
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (unsettled_) {
    // A run that fails between a rename and its settle() still lets the replaced file's data go
    // only once the entry that named it names this file.
    try {
      settle();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor's last try
    }
  }
  // Looked at while the file is still open: some FUSE file systems number a file afresh once
  // no one holds it.
  bool remove = !placed_ && stillMade();
  file_.reset();  // Windows removes no name of a file that is open
  held_.reset();
  linked_.reset();
  replaced_.reset();
  if (remove) folder_.disk_.removeQuietly(folder_.handle_.get(), name_);
  removeOnSignal_.reset();
}

bool NewFile::stillMade() const noexcept {
  try {
    if (folder_.stampOf(name_) == FileStamp{}) return false;
    // Before its stamp is taken, the name can hold only the file just made.
    if (made_ == FileStamp{} || isUnder(name_)) return true;
  } catch (...) {  // NOLINT(bugprone-empty-catch): what cannot be looked at cannot be shown ours
  }
  folder_.leaveAlone(name_);
  return false;
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = folder_.disk_.write(file_.get(), bytes, name_);
    written_.add(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  if (written_.length() - writtenBack_ >= kWriteBackStep) startWriteBack();
}

void NewFile::startWriteBack() {
  // This only starts the writing: flush() still waits for all of it.
  folder_.disk_.startWriteBack(file_.get(), writtenBack_, written_.length() - writtenBack_);
  writtenBack_ = written_.length();
}

bool NewFile::copyFrom(InputFile& source) {
  bool whole = folder_.disk_.copyData(source.file_.get(), file_.get(), name_);
  // The bytes the source was read with, where they are all of it: what the copy must hold.
  if (source.bytesRead().length() == source.size()) written_ = source.bytesRead();
  return whole;
}

void NewFile::finish(const Ownership& ownership) {
  if (!file_) return;  // a link: complete when made
  folder_.disk_.giveOwnership(file_.get(), name_, ownership);
  if (written_.length() > writtenBack_) startWriteBack();
}

void NewFile::flush() {
  if (!file_) return;
  folder_.disk_.flush(file_.get(), name_);
  made_ = folder_.disk_.stamp(file_.get(), name_);  // complete: what a look by name must find
  held_ = FileHandle(folder_.disk_, folder_.disk_.holdAlso(file_.get(), name_));
  file_.close(name_);  // what a file system says only at the close (NFS) is said here
}

void NewFile::complete(const Ownership& ownership) {
  finish(ownership);
  flush();
}

FileStamp NewFile::identity() const {
  if (file_) return folder_.disk_.stamp(file_.get(), name_);
  if (held_) return folder_.disk_.stamp(held_.get(), name_);
  if (linked_) return linked_->stamp();
  return made_;
}

bool NewFile::isUnder(const std::string& name) const {
  FileStamp self = identity();
  FileStamp under = folder_.stampOf(name);
  if (under.sameFile(self)) return true;
  if (folder_.numbersHold() || heldOpen() || under == FileStamp{} || !under.sameSizeAndTime(self))
    return false;
  // No number to go by: the bytes tell, where they are known.
  if (written_.length() != self.size) return true;
  std::optional<InputFile> file = holdOpen(folder_, name);
  return file && file->holdsOnly(written_);
}

void NewFile::putInPlace(const std::string& target) {
  bool ours = std::exchange(justLooked_, false) || isUnder(name_);
  if (ours) {
    // A replaced file that cannot be held open would have its data freed as the rename ends,
    // still named by its entry: refused before anything moves.
    if (folder_.renamesNeedFileFlush()) replaced_ = InputFile::open(folder_, target);
    folder_.rename(name_, target);
    name_ = target;
    unsettled_ = folder_.renamesNeedFileFlush();
  }
  placed_ = true;  // moved, or another's file stands there: not this one's to remove
  removeOnSignal_.reset();
  if (!ours) throw replacedError(name_);
}

bool NewFile::putInFreePlace(const std::string& target) {
  if (!isUnder(name_)) {
    placed_ = true;  // another's file stands there: not this one's to remove
    removeOnSignal_.reset();
    throw replacedError(name_);
  }
  if (!folder_.renameToFree(name_, target)) return false;
  name_ = target;
  placed_ = true;
  removeOnSignal_.reset();
  unsettled_ = folder_.renamesNeedFileFlush();
  return true;
}

bool NewFile::swapInPlace(const std::string& target) {
  if (!isUnder(name_)) {
    placed_ = true;  // another's file stands there: not this one's to remove
    removeOnSignal_.reset();
    throw replacedError(name_);
  }
  if (!folder_.disk_.exchange(folder_.handle_.get(), name_, target)) {
    justLooked_ = true;  // the rename that follows need not look again, widening its instant
    return false;
  }
  // What came out is not this run's to remove on a signal: it may be the operator's save.
  removeOnSignal_.reset();
  swappedOut_ = std::exchange(name_, target);
  placed_ = true;
  // The replaced file is not freed: it keeps a name. A FUSE file system still needs the flush.
  unsettled_ = folder_.renamesNeedFileFlush();
  return true;
}

void NewFile::swapBack() {
  if (!folder_.disk_.exchange(folder_.handle_.get(), name_, swappedOut_)) {
    throw UpgradeError(ErrorKind::kSystem, name_, "could not be swapped back");
  }
  name_ = std::exchange(swappedOut_, "");
  placed_ = false;
  unsettled_ = false;
  removeOnSignal_.emplace(name_);
  removeOnSignal_->onlyWhileItIs(made_.volume, made_.id);
}

void NewFile::settle() {
  if (!unsettled_) return;
  folder_.sync();
  if (file_) folder_.disk_.flush(file_.get(), name_);
  if (held_) folder_.disk_.flush(held_.get(), name_);
  unsettled_ = false;
  replaced_.reset();
}

void NewFile::keep() {
  if (file_) file_.close(name_);
  held_.reset();
  placed_ = true;
  removeOnSignal_.reset();
}

bool NewFile::writtenSinceCompleted() const {
  return held_ && !folder_.disk_.stamp(held_.get(), name_).sameSizeAndTime(made_);
}

void NewFile::checkInPlace(const std::string& target) const {
  if (!isUnder(target)) throw replacedError(target);
}

}  // namespace platform
