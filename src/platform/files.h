// The files of the folder the program runs in: locking it, looking at its entries, reading one
// file, and writing new ones that take the place of others only once they are complete.
//
// Every name may have been planted by someone else: nothing here follows a symbolic link, opens
// anything but a regular file, or blocks on what it opens. Failures are thrown as SystemError.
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

// Another run of the program holds the folder.
class FolderBusy : public std::runtime_error {
 public:
  FolderBusy() : std::runtime_error("another upgrade is running in this folder") {}
};

// Who owns a file, and which of its bits a new file in its place may take: the permission bits
// (POSIX, never setuid, setgid or sticky) or the read-only attribute (Windows).
struct Ownership {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
};

// What stands under a name, looked at without following a link.
enum class EntryKind { kNone, kRegular, kLink, kOther };

struct Entry {
  EntryKind kind = EntryKind::kNone;
  Ownership ownership;  // for a regular file
};

// The current directory, opened once and locked against other runs of the program for as long
// as this lives.
class Folder {
 public:
  // Throws FolderBusy if another run holds the lock, SystemError if the folder cannot be opened
  // (one that can be written but not read fails here) or locked.
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The names of the folder's entries, "." and ".." left out.
  std::vector<std::string> list() const;
  Entry look(const std::string& name) const;
  // Removes `name` if it is there.
  void remove(const std::string& name) const;
  // Renames `from` over `to` in one atomic step.
  void rename(const std::string& from, const std::string& to) const;
  // Flushes the folder, so that the renames in it survive a crash.
  void sync() const;

  NativeFile native() const { return folder_; }

 private:
  // POSIX: the folder's own descriptor, which holds the lock. Windows: the lock file.
  NativeFile folder_ = kNoFile;
};

// An existing regular file opened for reading.
class InputFile {
 public:
  // The file `name` of `folder`, or nothing when no regular file this process can read stands
  // there: a missing file, a link, a folder, a FIFO or a device (never opened, or opened
  // without blocking and checked on the open file).
  static std::optional<InputFile> open(const Folder& folder, const std::string& name);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;

  const std::string& name() const { return name_; }
  const Ownership& ownership() const { return ownership_; }
  // Reads up to `capacity` bytes into `buffer`; 0 at the end of the file.
  std::size_t read(char* buffer, std::size_t capacity);
  // Reads from the start again.
  void rewind();
  // The file's size now: a hint, for the file may change while it is read.
  std::uint64_t size() const;
  // Gives this very file (not whatever stands under its name now) a second name, `name`, in
  // `folder`. False where the file system cannot: the caller copies instead.
  bool linkAs(const Folder& folder, const std::string& name) const;

 private:
  InputFile(std::string name, NativeFile file, Ownership ownership);

  std::string name_;
  NativeFile file_ = kNoFile;
  Ownership ownership_;
};

// A new file, written in full under its own name before it takes the place of another. Until
// putInPlace() a NewFile that is destroyed, or a signal that ends the program, removes it.
class NewFile {
 public:
  // Creates `name` afresh, readable and writable by this process alone; a leftover file of that
  // name is removed first.
  NewFile(const Folder& folder, std::string name);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void write(std::string_view bytes);
  // Gives the file `ownership` (the owner and group where this process may; the bits always),
  // flushes it to the disk and closes it.
  void finish(const Ownership& ownership);
  // Renames the finished file over `target` in one atomic step; it is then no longer removed.
  void putInPlace(const std::string& target);
  // Keeps the finished file under its own name.
  void keep();

 private:
  void discard();

  const Folder& folder_;
  std::string name_;
  NativeFile file_ = kNoFile;
  std::uint64_t written_ = 0;
  std::uint64_t writtenBack_ = 0;  // how much the disk has been asked to take already (POSIX)
  bool kept_ = false;
  std::optional<RemoveOnSignal> removeOnSignal_;
};

}  // namespace platform
