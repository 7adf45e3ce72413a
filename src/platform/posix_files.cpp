#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any program creates files

bool isRegularFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

SystemError::SystemError(std::string file, int errorNumber)
    : std::runtime_error(std::strerror(errorNumber)), file_(std::move(file)) {}

bool canOpenForReading(const std::string& name) {
  if (!isRegularFile(name)) return false;
  int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

bool nameExists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

std::vector<std::string> listCurrentDirectory() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

InputFile::InputFile(const std::string& name) : name_(name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SystemError(name_, errno);
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno
              : S_ISDIR(st.st_mode) ? EISDIR
              : S_ISREG(st.st_mode) ? 0
                                    : EINVAL;
  if (error != 0) {
    ::close(fd);
    throw SystemError(name_, error);
  }
  file_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(static_cast<int>(file_)); }

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file_), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw SystemError(name_, errno);
  }
}

ReplacementFile::ReplacementFile(std::string temporary, std::string target)
    : temporary_(std::move(temporary)), target_(std::move(target)) {
  struct stat st;
  bool keepMode = ::stat(target_.c_str(), &st) == 0;
  if (!keepMode && errno != ENOENT) throw SystemError(target_, errno);
  if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT) throw SystemError(temporary_, errno);
  removeOnSignal_.emplace(temporary_);
  int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kNewFileMode);
  if (fd < 0) {
    int error = errno;
    removeOnSignal_.reset();
    throw SystemError(temporary_, error);
  }
  file_ = fd;
  targetMode_ = keepMode ? st.st_mode & kPermissionBits : 0;
  if (keepMode && ::fchmod(fd, targetMode_) != 0) {
    // No destructor runs for a constructor that throws: clean up here.
    int error = errno;
    discard();
    throw SystemError(temporary_, error);
  }
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (file_ != kNoFile) ::close(static_cast<int>(file_));
  file_ = kNoFile;
  if (!replaced_) ::unlink(temporary_.c_str());
  removeOnSignal_.reset();
}

void ReplacementFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(file_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemError(temporary_, errno);
    if (n == 0) throw SystemError(temporary_, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReplacementFile::finish() {
  int fd = static_cast<int>(file_);
  if (::fsync(fd) != 0) throw SystemError(temporary_, errno);
  file_ = kNoFile;
  if (::close(fd) != 0) throw SystemError(temporary_, errno);
}

void ReplacementFile::replace() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw SystemError(target_, errno);
  replaced_ = true;
  removeOnSignal_.reset();
}

void syncDirectory() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SystemError(".", errno);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) throw SystemError(".", error);
}

}  // namespace platform
