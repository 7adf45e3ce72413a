// The files of the folder the program runs in: locking it, looking at its entries, reading one
// file, and writing new ones that take the place of others only once they are complete. Written
// once for every system, on the calls of a Disk (platform/disk.h): the system's own, or a test's.
//
// Every name may have been planted by someone else: nothing here follows a symbolic link, opens
// anything but a regular file, or blocks on what it opens. Failures are thrown as UpgradeError
// (platform/error.h), kind kSystem unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_hash.h"
#include "platform/disk.h"
#include "platform/error.h"
#include "platform/signals.h"

namespace platform {

// An open file of `disk` that is closed when this goes.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(Disk& disk, NativeFile file) : disk_(&disk), file_(file) {}
  ~FileHandle() { reset(); }
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  NativeFile get() const { return file_; }
  explicit operator bool() const { return file_ != kNoFile; }
  // Closes it now, throwing if the system reports that the data did not make it.
  void close(const std::string& name);
  // Closes it, if open, ignoring what the system says.
  void reset() noexcept;

 private:
  Disk* disk_ = nullptr;
  NativeFile file_ = kNoFile;
};

// The current directory of `disk`, opened once and locked against other runs of the program for
// as long as this lives.
class Folder {
 public:
  // Throws kBusy if another run holds the lock, kSystem if the folder cannot be opened (one that
  // can be written but not read fails here) or locked.
  explicit Folder(Disk& disk = systemDisk());
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The names of the folder's entries, "." and ".." left out.
  std::vector<std::string> list() const;
  Entry look(const std::string& name) const;
  // Removes the file `name` if it is there.
  void remove(const std::string& name) const;
  // Renames `from` over `to` in one atomic step.
  void rename(const std::string& from, const std::string& to) const;
  // Renames `from` to `to` unless something stands under `to`: false then, and nothing moved.
  bool renameToFree(const std::string& from, const std::string& to) const;
  // Flushes the folder, so that the renames in it survive a crash (see Disk::flushFolder()).
  void sync() const;
  // Flushes the whole file system the folder is on (see Disk::flushFileSystem()).
  void syncFileSystem() const;
  // True where a renamed file must be flushed too before its new name holds it on the disk (see
  // RenameDurability::kFileFlush); NewFile::settle() does so.
  bool renamesNeedFileFlush() const { return renames_ == RenameDurability::kFileFlush; }
  // True where a file keeps its number while no one holds it open (see Disk::numbersHold()):
  // elsewhere only an open file's number says which file stands under a name.
  bool numbersHold() const { return numbersHold_; }
  // True if `name` holds the data `seen` had, as far as stamps tell: the same file, size and
  // modification time; where numbers do not hold, the same size and time, and the bytes are
  // the caller's to compare.
  bool holdsSameData(const std::string& name, const FileStamp& seen) const;
  // Throws kCannotWrite if this process may not create files in the folder: what a dry run
  // asks, where a run would find out by trying.
  void checkWritable() const;
  // The stamp of what stands under `name` now, a link not followed; all zeros for nothing.
  FileStamp stampOf(const std::string& name) const;
  // What keeps this process from replacing or moving away what stands under `name` (see
  // Disk::cannotReplace()).
  Obstacle cannotReplace(const std::string& name) const;
  // Removes the leftover `name` of an earlier run, if there is one, unless its data is another
  // name's too (nameSharingData()): kSharedData then.
  void removeLeftover(const std::string& name) const;
  // The names of temporary files that a new file gave up without removing them, for another
  // program's file stood there by then (or none could tell): the run names them.
  std::vector<std::string> takeLeftAlone() const noexcept { return std::move(leftAlone_); }
  // Another name in the folder whose file shares its data with the regular file `name`, which
  // removing `name` would free (see Disk::dataStart()); nothing where none does, or none can tell.
  // Asked only where renames need the file's own flush: FAT and the file systems taken for it.
  std::optional<std::string> nameSharingData(const std::string& name) const;

 private:
  friend class InputFile;
  friend class NewFile;

  Disk& disk_;
  FileHandle handle_;
  RenameDurability renames_;
  bool numbersHold_;
  void leaveAlone(const std::string& name) const noexcept;
  mutable std::vector<std::string> leftAlone_;
};

// An existing regular file opened for reading.
class InputFile {
 public:
  // The file `name` of `folder`, opened without blocking and checked on the open file; nothing
  // when no regular file stands there (a missing name, a link, a folder, a FIFO, a device).
  // Throws when a regular file is there but cannot be opened.
  static std::optional<InputFile> open(const Folder& folder, const std::string& name);

  const std::string& name() const { return name_; }
  const Ownership& ownership() const { return ownership_; }
  // The file as it was when opened.
  const FileStamp& openedStamp() const { return opened_; }
  // True if the file has been written since it was opened: its size or modification time differs
  // now, a read found its end before the size it had, or its record changed and the bytes read
  // so far read differently now (a writer that put the time back). A change of details alone (a
  // chmod, a new link, an access time) is no change: the bytes are read again to tell.
  bool changedSinceOpened();
  // True if the file's data has been written since it was opened, as far as its size and
  // modification time tell, or a read found its end early. A rename over it, or a new name for
  // it, moves only its record's time.
  bool writtenSinceOpened() const;
  // Reads up to `capacity` bytes into `buffer`; 0 at the end of the file.
  std::size_t read(char* buffer, std::size_t capacity);
  // Reads from the start again.
  void rewind();
  // Keeps other programs from writing the file while this is open, where the system can (see
  // Disk::keepWritersOff()): false if another program has it open for writing now.
  bool keepWritersOff();
  // True if another program has opened the file for writing since keepWritersOff().
  bool writerCame() const;
  // The fingerprint of the bytes read since the start (the last rewind()).
  const ContentHash& bytesRead() const { return read_; }
  // The file's size when it was opened: a hint, for the file may change while it is read.
  std::uint64_t size() const { return opened_.size; }
  // How many names the file had when opened, here and in other folders (hard links).
  std::uint32_t names() const { return names_; }
  // Where its data starts on the device, if the system can tell (see Disk::dataStart()).
  std::optional<std::uint64_t> dataStart() const;
  // Gives this very file (not whatever stands under its name now) a second name, `name`, in
  // `folder`. False where the file system or the system's rules do not allow it: copy instead.
  // The link changes the file's record, not its data: changedSinceOpened() tells only of data.
  bool linkAs(const Folder& folder, const std::string& name);
  // Flushes the file's data to the disk, so that a second name of it holds its bytes after a
  // power loss. False where the system flushes only what this process may write (Windows, a
  // read-only or foreign file): make a copy, which is flushed, instead.
  bool flushToDisk() const;

 private:
  InputFile(const Folder& folder, std::string name, OpenedFile opened);
  friend class NewFile;
  FileStamp stamp() const;
  // True if the bytes read since the start read the same again; the next read goes on after them.
  bool readsAgainAsRead();
  // True if the file, read from its start, holds `bytes` and nothing more.
  bool holdsOnly(const ContentHash& bytes);

  const Folder* folder_;
  std::string name_;
  FileHandle file_;
  Ownership ownership_;
  FileStamp opened_;
  std::uint32_t names_;
  std::uint64_t position_ = 0;
  bool endedEarly_ = false;
  ContentHash read_;
};

// A new file, written in full under its own name before it takes the place of another. Until
// putInPlace() a NewFile that is destroyed, or a signal that ends the program, removes it, if its
// name still holds it: a file another program put there meanwhile stays (Folder::leftAlone()).
class NewFile {
 public:
  // Creates `name` afresh, readable and writable by this process alone; a leftover file of that
  // name is removed first.
  NewFile(const Folder& folder, std::string name);
  // A second name `name` for `source` itself, whose data is flushed to the disk: a new file that
  // is complete already. Nothing where the file system or the system's rules allow no link.
  static std::unique_ptr<NewFile> linkTo(const Folder& folder, std::string name, InputFile& source);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& name() const { return name_; }
  void write(std::string_view bytes);
  // Writes the whole of `source` from its start; holes in it stay holes. False if it ended
  // before its size: another program is writing it.
  bool copyFrom(InputFile& source);
  // Gives the file `ownership` (the owner and group where this process may and the file system
  // keeps them; the bits where it keeps them) and starts the disk on the last of its data.
  // Nothing more is written to it; other work may go on while the disk takes it.
  void finish(const Ownership& ownership);
  // Waits until the finished file is on the disk: it is complete, and closed. Where the system
  // lets an open file be renamed, a second handle holds it open until this goes, so that its
  // number stays its own (see Disk::numbersHold()) and a check of its name can trust it.
  void flush();
  // finish() and flush() in one.
  void complete(const Ownership& ownership);
  // Renames the completed file over `target` in one atomic step; it is then no longer removed.
  // In a folder others may write, they may swap either name for a file of their own at any time:
  // where the file's own name no longer holds it, nothing moves (and what stands there now is
  // not removed), thrown as "replaced by another program". Where a rename needs the file's own
  // flush, the file it replaces is held open until settle(), so that its data is not freed
  // before the entry that named it holds the new file.
  void putInPlace(const std::string& target);
  // The same where nothing is to stand under `target`: false, and nothing moved, where something
  // does by then (another program made the name meanwhile), for that is not this run's to replace.
  bool putInFreePlace(const std::string& target);
  // The same in one swap, where the file system has one that a power loss keeps whole (see
  // Disk::exchange()): the file takes `target`'s name, and what stood there comes out under this
  // file's own name (swappedOut()), not gone, for the caller to look at: to remove, if it is the
  // file the new one replaces, or to swap back. False where there is no such swap: nothing moved,
  // and putInPlace() is the way. Throws as putInPlace() does where the file's own name no longer
  // holds it, moving nothing. A putInPlace() straight after a false takes that look for its own.
  bool swapInPlace(const std::string& target);
  // The name what swapInPlace() took out stands under: the file's own name before it.
  const std::string& swappedOut() const { return swappedOut_; }
  // Undoes swapInPlace(): `target` holds again what it held, and this file its own name, to be
  // removed as any new file that is not in place.
  void swapBack();
  // Once in place, makes the new name hold the file after a power loss: where a rename needs the
  // file's own flush, flushes the folder (the old name gone, the replaced file still whole under
  // `target`) and then the file (its start and size in `target`'s entry), and lets the replaced
  // file go. Elsewhere the folder's next flush does it all, and this does nothing. A file
  // destroyed unsettled is settled first, whatever the system says.
  void settle();
  // Keeps the completed file under its own name, as it is: it is no longer removed.
  void keep();
  // True if the completed file has been written since, as its size or time tell through the
  // handle still held (see flush()): an editor saving its buffer over the name it took.
  bool writtenSinceCompleted() const;
  // Throws the same if `target` does not hold the file put there.
  void checkInPlace(const std::string& target) const;

 private:
  struct Linked {
    bool already;  // the name is a second name of the file already
  };
  NewFile(const Folder& folder, std::string name, Linked linked);
  // Takes the name: a leftover of a killed run goes unless `keep`, and a signal removes what
  // comes in its place. A leftover that shares its data with another name stays: kSharedData.
  void claimName(bool keep);
  void discard();
  // True if the file's name still holds the file made; where another stands there, or none can
  // tell, the folder is told to leave it alone.
  bool stillMade() const noexcept;
  // Starts the disk on what has been written since it last did.
  void startWriteBack();
  // True if `name` holds this very file: by its number, while it is held open or where numbers
  // hold; elsewhere by its size, time and the bytes written.
  bool heldOpen() const { return file_ || held_ || linked_; }
  bool isUnder(const std::string& name) const;
  // The stamp of this file now, where it is held open; as made otherwise.
  FileStamp identity() const;

  const Folder& folder_;
  std::string name_;
  FileHandle file_;
  FileHandle held_;                  // the file held open once flushed (Disk::holdAlso())
  std::optional<InputFile> linked_;  // a link held open, for its number to stay its own
  FileStamp made_;                   // which file this is
  ContentHash written_;              // the bytes write() wrote
  std::uint64_t writtenBack_ = 0;    // how much the disk has been asked to take already
  bool placed_ = false;
  std::string swappedOut_;   // where swapInPlace() put what it took the place of
  bool justLooked_ = false;  // swapInPlace() found the file under its own name, and moved nothing
  std::optional<RemoveOnSignal> removeOnSignal_;
  std::optional<InputFile> replaced_;  // what putInPlace() renamed over, until settle()
  bool unsettled_ = false;             // renamed, and settle() has work to do
};

}  // namespace platform
