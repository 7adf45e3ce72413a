#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {
namespace {

constexpr mode_t kPermissionBits = 0777;  // never setuid, setgid or sticky
constexpr mode_t kPrivateMode = 0600;
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

int fd(NativeFile file) { return static_cast<int>(file); }

Ownership ownershipOf(const struct stat& st) {
  return {st.st_uid, st.st_gid, st.st_mode & kPermissionBits};
}

void closeKeepingErrno(NativeFile file) {
  int error = errno;
  ::close(fd(file));
  errno = error;
}

}  // namespace

SystemError::SystemError(std::string file, int errorNumber)
    : std::runtime_error(std::strerror(errorNumber)), file_(std::move(file)) {}

Folder::Folder() {
  int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw SystemError(".", errno);
  folder_ = dir;
  // Released by the system however the program ends, so a killed run never blocks the next.
  if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(dir);
    if (error == EWOULDBLOCK) throw FolderBusy();
    throw SystemError(".", error);
  }
}

Folder::~Folder() { ::close(fd(folder_)); }

std::vector<std::string> Folder::list() const {
  // A listing of its own: readdir keeps a position, and closedir closes the descriptor.
  int dir = ::openat(fd(folder_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw SystemError(".", errno);
  DIR* entries = ::fdopendir(dir);
  if (entries == nullptr) {
    closeKeepingErrno(dir);
    throw SystemError(".", errno);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = errno;
  ::closedir(entries);
  if (error != 0) throw SystemError(".", error);
  return names;
}

Entry Folder::look(const std::string& name) const {
  struct stat st;
  if (::fstatat(fd(folder_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    throw SystemError(name, errno);
  }
  if (S_ISLNK(st.st_mode)) return {EntryKind::kLink, {}};
  if (!S_ISREG(st.st_mode)) return {EntryKind::kOther, {}};
  return {EntryKind::kRegular, ownershipOf(st)};
}

void Folder::remove(const std::string& name) const {
  if (::unlinkat(fd(folder_), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw SystemError(name, errno);
  }
}

void Folder::rename(const std::string& from, const std::string& to) const {
  if (::renameat(fd(folder_), from.c_str(), fd(folder_), to.c_str()) != 0) {
    throw SystemError(to, errno);
  }
}

void Folder::sync() const {
  if (::fsync(fd(folder_)) != 0) throw SystemError(".", errno);
}

std::optional<InputFile> InputFile::open(const Folder& folder, const std::string& name) {
  // O_NONBLOCK: a FIFO put in the file's place must not hang the run. O_NOFOLLOW: a link is
  // refused, never read through.
  int file = ::openat(fd(folder.native()), name.c_str(),
                      O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(file);
    return std::nullopt;
  }
  return InputFile(name, file, ownershipOf(st));
}

InputFile::~InputFile() {
  if (file_ != kNoFile) ::close(fd(file_));
}

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd(file_), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw SystemError(name_, errno);
  }
}

void InputFile::rewind() {
  if (::lseek(fd(file_), 0, SEEK_SET) != 0) throw SystemError(name_, errno);
}

std::uint64_t InputFile::size() const {
  struct stat st;
  if (::fstat(fd(file_), &st) != 0) throw SystemError(name_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

bool InputFile::linkAs(const Folder& folder, const std::string& name) const {
  // The open file by its descriptor, not by its name, which someone may have changed since.
  std::string self = "/proc/self/fd/" + std::to_string(file_);
  return ::linkat(AT_FDCWD, self.c_str(), fd(folder.native()), name.c_str(), AT_SYMLINK_FOLLOW) ==
         0;
}

NewFile::NewFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {
  // A leftover of a killed run goes first; a link in its place is removed, never followed.
  folder_.remove(name_);
  removeOnSignal_.emplace(name_);
  int file = ::openat(fd(folder_.native()), name_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  if (file < 0) {
    int error = errno;
    removeOnSignal_.reset();
    throw SystemError(name_, error);
  }
  file_ = file;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (file_ != kNoFile) ::close(fd(file_));
  file_ = kNoFile;
  if (!kept_) ::unlinkat(fd(folder_.native()), name_.c_str(), 0);
  removeOnSignal_.reset();
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd(file_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemError(name_, errno);
    if (n == 0) throw SystemError(name_, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
#ifdef __linux__
  // A large file goes to the disk while the rest is still being made, rather than all at the
  // flush. This only starts the writing: finish() still waits for all of it.
  if (written_ - writtenBack_ >= kWriteBackStep) {
    ::sync_file_range(fd(file_), static_cast<off_t>(writtenBack_),
                      static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
#endif
}

void NewFile::finish(const Ownership& ownership) {
  int file = fd(file_);
  mode_t mode = ownership.mode & kPermissionBits;
  // Only a privileged run may give a file away; any other keeps it, and its group too if the
  // run is a member. A group it cannot keep gets no more than others had.
  if (::fchown(file, ownership.owner, ownership.group) != 0) {
    if (errno != EPERM) throw SystemError(name_, errno);
    if (::fchown(file, static_cast<uid_t>(-1), ownership.group) != 0) {
      if (errno != EPERM) throw SystemError(name_, errno);
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
    }
  }
  if (::fchmod(file, mode) != 0) throw SystemError(name_, errno);
  if (::fsync(file) != 0) throw SystemError(name_, errno);
  file_ = kNoFile;
  if (::close(file) != 0) throw SystemError(name_, errno);
}

}  // namespace platform
