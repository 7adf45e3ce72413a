// What the POSIX and Windows forms of the file layer share: the life cycle of a new file.
#include "platform/files.h"

#include <utility>

#include "platform/file_calls.h"

namespace platform {
namespace {

// A large file goes to the disk while the rest is still being made, rather than all at the flush.
// It pays at a million items: 1.22 times the floor of scripts/bench.sh with it, 1.33 without.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : file_(std::exchange(other.file_, kNoFile)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    file_ = std::exchange(other.file_, kNoFile);
  }
  return *this;
}

void FileHandle::close(const std::string& name) {
  if (!calls::close(std::exchange(file_, kNoFile), name))
    throw systemError(name, lastSystemError());
}

void FileHandle::reset() {
  if (file_ != kNoFile) calls::close(std::exchange(file_, kNoFile));
}

InputFile::InputFile(std::string name, FileHandle file, Ownership ownership, FileStamp opened)
    : name_(std::move(name)), file_(std::move(file)), ownership_(ownership), opened_(opened) {}

bool InputFile::changedSinceOpened() const { return endedEarly_ || stamp() != opened_; }

bool InputFile::linkAs(const Folder& folder, const std::string& name) {
  if (!calls::link(file_.get(), name_, folder.handle_.get(), name)) return false;
  // The new link count changes the record's time; the data's time and size tell of writers.
  FileStamp now = stamp();
  if (now.sameData(opened_)) opened_.changed = now.changed;
  return true;
}

bool InputFile::flushToDisk() const { return calls::flushInput(file_.get(), name_); }

NewFile::NewFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {
  claimName();
  file_ = calls::createPrivate(folder_.handle_.get(), name_);
}

NewFile::NewFile(const Folder& folder, std::string name, Linked)
    : folder_(folder), name_(std::move(name)) {
  claimName();
}

std::unique_ptr<NewFile> NewFile::linkTo(const Folder& folder, std::string name,
                                         InputFile& source) {
  if (!source.flushToDisk()) return nullptr;
  std::unique_ptr<NewFile> link(new NewFile(folder, std::move(name), Linked{}));
  if (!source.linkAs(folder, link->name_)) return nullptr;
  return link;
}

void NewFile::claimName() {
  // A link in its place is removed, never followed.
  folder_.remove(name_);
  removeOnSignal_.emplace(name_);
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  file_.reset();
  if (!placed_) calls::removeQuietly(folder_.handle_.get(), name_);
  removeOnSignal_.reset();
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = calls::writeSome(file_.get(), bytes, name_);
    bytes.remove_prefix(n);
    written_ += n;
  }
  // This only starts the writing: complete() still waits for all of it.
  if (written_ - writtenBack_ >= kWriteBackStep) {
    calls::startWriteBack(file_.get(), writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
}

void NewFile::copyFrom(InputFile& source) {
  calls::copyData(source.file_.get(), file_.get(), name_);
}

void NewFile::complete(const Ownership& ownership) {
  if (!file_) return;  // a link: complete when made
  calls::giveOwnership(file_.get(), name_, ownership);
  calls::flushToDisk(file_.get(), name_);
  file_.close(name_);
}

void NewFile::putInPlace(const std::string& target) {
  folder_.rename(name_, target);
  placed_ = true;
  removeOnSignal_.reset();
}

}  // namespace platform
