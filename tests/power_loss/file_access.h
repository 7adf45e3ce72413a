// Whole reads and writes at given offsets of a file, each failure a ToolError that names the file
// and the system's reason: the power-loss tools stop at the first thing they cannot do, rather
// than judge a disk they could not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace power_loss {

// What a tool reports and ends with (exit status 2): a log it cannot parse, a file it cannot
// read or write, a command line it does not take.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class File {
 public:
  static File openForReading(const std::string& path);
  // Created, or truncated to nothing.
  static File createForWriting(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::string& path() const { return path_; }
  std::uint64_t size() const;  // of a regular file or a block device
  // All `length` bytes at `offset`; a file that ends before them is an error.
  void readAt(void* into, std::size_t length, std::uint64_t offset) const;
  void writeAt(const void* from, std::size_t length, std::uint64_t offset);
  // Sets the size; what it adds reads as zeros and takes no space.
  void resize(std::uint64_t size);
  // Closes it, reporting what the system reports then (a write it could not finish).
  void close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  [[noreturn]] void fail(const std::string& what) const;

  int fd_;
  std::string path_;
};

// Copies `length` bytes from one file to another, a piece at a time.
void copyRange(const File& from, std::uint64_t fromOffset, File& to, std::uint64_t toOffset,
               std::uint64_t length);

}  // namespace power_loss
