// Files in the current directory: the probe, reading, listing, and replacing a file safely.
//
// Everything here speaks to the operating system directly. Failures are thrown as SystemError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signals.h"

namespace platform {

// An open file as the system knows it: a POSIX descriptor or a Windows HANDLE; -1 for none.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// A failed operating-system call: the file it concerned, and in what() the system's own reason.
class SystemError : public std::runtime_error {
 public:
  // `errorNumber`: the system's own code (errno, or GetLastError() on Windows).
  SystemError(std::string file, int errorNumber);
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// True when `name` is a regular file (or a link to one) that this process can open for
// reading. It is opened read-only and closed at once; anything else (a folder, a FIFO, a
// device) is never opened, so the probe can neither block nor disturb it.
bool canOpenForReading(const std::string& name);

// True when something, of any kind, stands under `name`.
bool nameExists(const std::string& name);

// The names of the entries of the current directory, "." and ".." left out; empty if it
// cannot be listed.
std::vector<std::string> listCurrentDirectory();

// An existing file opened for reading.
class InputFile {
 public:
  explicit InputFile(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `capacity` bytes into `buffer`; 0 at the end of the file.
  std::size_t read(char* buffer, std::size_t capacity);

 private:
  std::string name_;
  NativeFile file_ = kNoFile;
  std::uint64_t size_ = 0;
};

// A new file written under a temporary name that takes the place of `target` only once it is
// complete and on the disk. Until then `target` is untouched; a ReplacementFile that is
// destroyed before replace() removes its temporary file.
class ReplacementFile {
 public:
  // Creates `temporary` afresh (a leftover file of that name is removed first), with the
  // permission bits of `target` if it exists.
  ReplacementFile(std::string temporary, std::string target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void write(std::string_view bytes);
  // Flushes the temporary file to the disk and closes it.
  void finish();
  // Renames the finished temporary file over `target` in one atomic step.
  void replace();

 private:
  // Closes and removes the temporary file, unless it has taken the target's place.
  void discard();

  std::string temporary_;
  std::string target_;
  NativeFile file_ = kNoFile;
  // The target's permission bits (POSIX) or attributes (Windows), which the new file keeps.
  std::uint32_t targetMode_ = 0;
  bool replaced_ = false;
  std::optional<RemoveOnSignal> removeOnSignal_;
};

// Flushes the current directory, so that the renames in it survive a crash.
void syncDirectory();

}  // namespace platform
