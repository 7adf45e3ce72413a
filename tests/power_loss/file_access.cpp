/*
 * Wraps a file descriptor whose reads and writes carry their own offsets, so none depends on a
 * position left by another call. A File owns its descriptor until close or the destructor; one
 * that was closed or moved from holds -1, and its destructor closes nothing. The members report a
 * failed system call through fail, which reads errno and so has to come straight after that call.
 */
#include "power_loss/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace power_loss {

namespace {

std::string reason() { return std::strerror(errno); }

int openOrFail(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw ToolError("cannot open " + path + ": " + reason());
  return fd;
}

}  // namespace

File File::openForReading(const std::string& path) {
  return File(openOrFail(path, O_RDONLY), path);
}

File File::createForWriting(const std::string& path) {
  return File(openOrFail(path, O_RDWR | O_CREAT | O_TRUNC), path);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

void File::fail(const std::string& what) const {
  throw ToolError("cannot " + what + " " + path_ + ": " + reason());
}

// Moves the descriptor's file position, which pread and pwrite neither use nor change.
std::uint64_t File::size() const {
  off_t end = ::lseek(fd_, 0, SEEK_END);  // a block device's too, which fstat gives as 0
  if (end < 0) fail("find the size of");
  return static_cast<std::uint64_t>(end);
}

// One pread may return less than asked, so it goes on until all has come. Asking a 100-byte file
// for 80 bytes at 60 gets 40, then 0, and the error says that it ends at byte 100, before 40 more
// bytes.
void File::readAt(void* into, std::size_t length, std::uint64_t offset) const {
  auto* bytes = static_cast<char*>(into);
  while (length > 0) {
    ssize_t got = ::pread(fd_, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) {
      throw ToolError(path_ + " ends at byte " + std::to_string(offset) + ", before " +
                      std::to_string(length) + " more bytes it should hold");
    }
    bytes += got;
    length -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

void File::writeAt(const void* from, std::size_t length, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(from);
  while (length > 0) {
    ssize_t put = ::pwrite(fd_, bytes, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail("write");
    bytes += put;
    length -= static_cast<std::size_t>(put);
    offset += static_cast<std::uint64_t>(put);
  }
}

void File::resize(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail("set the size of");
}

void File::close() {
  int fd = fd_;
  // Given up before the call, so that the destructor does not close the same number again when
  // fail throws.
  fd_ = -1;
  if (::close(fd) != 0) fail("close");
}

void copyRange(const File& from, std::uint64_t fromOffset, File& to, std::uint64_t toOffset,
               std::uint64_t length) {
  constexpr std::uint64_t kPiece = 1 << 20;
  // No larger than the copy itself; 2.5 MiB goes through it as 1, 1 and 0.5 MiB.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(length, kPiece)));
  for (std::uint64_t done = 0; done < length;) {
    auto piece = static_cast<std::size_t>(std::min(length - done, kPiece));
    from.readAt(buffer.data(), piece, fromOffset + done);
    to.writeAt(buffer.data(), piece, toOffset + done);
    done += piece;
  }
}

}  // namespace power_loss
