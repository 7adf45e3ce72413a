// The calls to the file system that differ between systems, and nothing else: one form for POSIX
// (posix_disk.cpp), one for Windows (windows_disk.cpp), and an in-memory disk for the tests. The
// folder, the file read and the new files are built once on these calls (platform/files.h).
//
// Every call names its file as the program does, for the error it may throw: UpgradeError of kind
// kSystem with the system's own reason (systemError()), unless said otherwise. A handle is what
// the disk gave out; the disk alone knows what it stands for.
//
// What each call promises on each system is said beside it. Where the promise is about a power
// loss, POSIX is Linux on a journalling file system (ext4, XFS, btrfs) unless renameDurability()
// says otherwise, and Windows is NTFS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

// An open file or folder as the disk knows it: a POSIX descriptor, a Windows HANDLE, or a number
// of the test disk's own.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// Who owns a file and its permission bits (never setuid, setgid or sticky). Windows keeps no
// owner here, and its read-only attribute reads as bits 0444, any other file as 0666.
struct Ownership {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
};

// What identifies an open file's content: which file it is, its size, and when its data and its
// record last changed. A file whose stamp is unchanged has not been written meanwhile, as far as
// the file system's clock can tell (its times may move only once a tick, or every two seconds).
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
  // The same file, whatever it holds.
  bool sameFile(const FileStamp& other) const { return volume == other.volume && id == other.id; }
  // The same file with the same data: its record may have changed (a new name, say).
  bool sameData(const FileStamp& other) const { return sameFile(other) && sameSizeAndTime(other); }
  // The same size and modification time, whichever file it is.
  bool sameSizeAndTime(const FileStamp& other) const {
    return volume == other.volume && size == other.size && modified == other.modified;
  }
};

// What stands under a name, looked at without following a link.
enum class EntryKind { kNone, kRegular, kLink, kFolder, kOther };

// What keeps this process from renaming over, or moving away, what stands under a name.
enum class Obstacle {
  kNone,
  kNotOwner,       // a sticky folder, where only the file's owner, the folder's or root may
  kOpenElsewhere,  // another program has the file open
};

struct Entry {
  EntryKind kind = EntryKind::kNone;
  Ownership ownership;  // for a regular file
};

// How the file system the folder is on makes a rename survive a power loss.
enum class RenameDurability {
  // A flush of the folder keeps every rename made in it so far, with the file it names (ext4,
  // XFS, btrfs, tmpfs, exFAT; NTFS, whose journal reaches the disk in order).
  kFolderFlush,
  // The folder's flush writes the entry a rename made, but the renamed file's start and size go
  // into that entry only with the file's own record: Linux FAT writes a new entry empty and
  // fills it in when the file is flushed, and frees a replaced file's data as the rename ends.
  // Taken for FUSE and every file system not known to be of the first kind.
  kFileFlush,
};

// What keepWritersOff() could do.
enum class Writers {
  kKeptOff,       // no other program writes the file while it is open here, or writerCame() tells
  kOneHasItOpen,  // another program has the file open for writing now
  kCannotTell,    // the system cannot say here: the content check alone must tell
};

// A regular file opened for reading, as the disk found it.
struct OpenedFile {
  NativeFile file = kNoFile;
  Ownership ownership;
  FileStamp stamp;
  // How many names the file has, in this folder and elsewhere (hard links).
  std::uint32_t names = 1;
};

class Disk {
 public:
  Disk() = default;
  virtual ~Disk() = default;
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // True where names ignore letter case (Windows).
  virtual bool namesIgnoreCase() const = 0;
  // True where a file open here cannot be renamed over or moved away (Windows).
  virtual bool openFilesStayPut() const = 0;
  // True where a file keeps its number (FileStamp::id) while no one holds it open. POSIX: every
  // file system but FUSE, whose kernel side forgets a file it drops from its cache and whose
  // server may number it anew then (exFAT, after `echo 2 > /proc/sys/vm/drop_caches`), and SMB.
  // Windows: every one but FAT and exFAT, whose file index changes on a rename. An open file
  // keeps its number everywhere.
  virtual bool numbersHold(NativeFile folder) = 0;
  // How renames in `folder` reach the disk. POSIX asks fstatfs() for the file system's type;
  // Windows: kFolderFlush.
  virtual RenameDurability renameDurability(NativeFile folder) = 0;

  // --- The folder: the current directory, and the names in it.

  // Opens the current directory and locks it against other runs of the program until it is
  // closed, or the process ends however it ends. Throws kBusy if another run holds it.
  // POSIX: the folder's descriptor under flock(); every later name is taken relative to it.
  // Windows: a hidden lock file held open without sharing and deleted on close; names are
  // relative to the current directory.
  virtual NativeFile openFolder() = 0;
  // The names in the folder, "." and ".." (and Windows' lock file) left out. A listing that fails
  // part way is an error, never a shorter list.
  virtual std::vector<std::string> list(NativeFile folder) = 0;
  // What stands under `name` now, a link not followed.
  virtual Entry look(NativeFile folder, const std::string& name) = 0;
  // The stamp of what stands under `name` now, a link not followed; all zeros for nothing.
  virtual FileStamp stampOf(NativeFile folder, const std::string& name) = 0;
  // Throws kCannotWrite if this process may not create files in the folder (POSIX asks the
  // system; Windows grants rights through access lists that only a try reads truly: nothing).
  virtual void checkWritable(NativeFile folder) = 0;
  // What keeps this process from renaming over, or moving away, what stands under `name` now;
  // kNone where it may, or nothing stands there. POSIX: in a sticky folder only the owner of a
  // file, of the folder, or root may. Windows: no other program may have the file open at all, even
  // sharing its deletion (this process's own handles count as another's).
  virtual Obstacle cannotReplace(NativeFile folder, const std::string& name) = 0;
  // Renames `from` over `to` in one atomic step, never a copy: whoever looks sees one or the
  // other. Where both are names of one file, `from` goes. Windows: a read-only `to` is replaced
  // all the same, and keeps its attribute if the move fails; an open `to` cannot be replaced.
  virtual void rename(NativeFile folder, const std::string& from, const std::string& to) = 0;
  // Swaps what stands under `a` and what stands under `b` in one atomic step, as a rename is,
  // and one a power loss keeps whole: whoever looks sees both as they were, or both swapped.
  // False, and nothing moved, where the file system has no such step. POSIX (Linux):
  // renameat2() with RENAME_EXCHANGE on ext4, XFS, btrfs and tmpfs, and on FUSE where its server
  // has it (EINVAL where not); never on FAT or exFAT, whose exchange (vfat's, since Linux 6.0) a
  // power loss can tear. Windows: false.
  virtual bool exchange(NativeFile folder, const std::string& a, const std::string& b) = 0;
  // Renames `from` to `to` unless something stands under `to`: false then, and nothing moved.
  virtual bool renameToFree(NativeFile folder, const std::string& from, const std::string& to) = 0;
  // Removes the file `name` (a link itself, never what it leads to) if it is there.
  virtual void remove(NativeFile folder, const std::string& name) = 0;
  // The same for a file being discarded, whatever the system says.
  virtual void removeQuietly(NativeFile folder, const std::string& name) noexcept = 0;
  // Makes the creates, renames, links and removals made in the folder so far survive a power
  // loss. POSIX: fsync() of the folder; before it, a rename may be lost while a later one stays.
  // Windows has no such call for a folder: this does nothing. MOVEFILE_WRITE_THROUGH, which
  // every rename passes, makes only a move done as a copy (across volumes, which this program
  // never asks) wait for its data; a rename on one volume returns once NTFS has put it in its
  // journal in memory. The journal reaches the disk in order, so a power loss keeps the renames
  // up to some point and none after it: a later rename never survives an earlier one. FAT keeps
  // no journal, and promises not even that.
  virtual void flushFolder(NativeFile folder) = 0;
  // Writes everything of the file system the folder is on to the disk, and flushes it: where the
  // folder's flush does not write a removal (Linux FAT, as the power-loss test shows, writes a
  // folder's entries with the files' own flushes, and a removed file has none). POSIX: syncfs(),
  // then the folder's flush, which asks the disk to flush. Elsewhere the folder's flush.
  virtual void flushFileSystem(NativeFile folder) { flushFolder(folder); }

  // --- Files in the folder.

  // Opens the regular file `name` for reading, never following a link and never blocking (a FIFO
  // put in its place), and checks on the open file that it is a regular one. Nothing when no
  // regular file stands there (a missing name, a link, a folder, a FIFO, a device); throws when
  // one is there but cannot be opened. Others may go on reading and writing it. Windows: no
  // other program may rename or delete it while it is open.
  // Another program's brief hold is waited out (platform/wait_out.h), and one that outlasts the
  // wait throws kHeldOpen: POSIX a lease (a file server's oplock, kLeaseWait), Windows a sharing
  // or lock violation (a scanner, kSharingWait).
  virtual std::optional<OpenedFile> openToRead(NativeFile folder, const std::string& name) = 0;
  // Creates `name`, which must not exist (not even as a link), for writing by this process alone.
  virtual NativeFile create(NativeFile folder, const std::string& name) = 0;
  // Reads up to `capacity` bytes from where the last read ended; 0 at the end of the file.
  virtual std::size_t read(NativeFile file, char* buffer, std::size_t capacity,
                           const std::string& name) = 0;
  // The next read starts from the file's start again. POSIX: on FUSE and network file systems
  // (as fstatfs() names them) it reads the file as it is now, past the pages cached here.
  virtual void readFromStart(NativeFile file, const std::string& name) = 0;
  // Keeps other programs from writing the file opened for reading as `file`, the file `name`,
  // until it is closed, or learns when one opens it. POSIX (Linux): a read lease (F_SETLEASE,
  // F_RDLCK), refused while any writer has the file open; a writer that opens it later is not
  // kept waiting: the lease's own signal (F_SETSIG) gives it up at once, and writerCame() tells.
  // The signal's handler is set here and given back when the file is closed. A file of another
  // owner (without CAP_LEASE) or on NFS, some FUSE and overlay file systems: kCannotTell.
  // Windows: a second handle that shares no writing, open until the file is closed; the flush of
  // the file goes through it where it may write.
  // Asked again once a writer came, it takes the lease once more: kOneHasItOpen where a writer
  // has the file open still.
  virtual Writers keepWritersOff(NativeFile file, const std::string& name) = 0;
  // True if another program has opened the file for writing since keepWritersOff().
  virtual bool writerCame(NativeFile file) = 0;
  // Writes some of `bytes` (at least one) after what was written before; returns how many.
  virtual std::size_t write(NativeFile file, std::string_view bytes, const std::string& name) = 0;
  // Starts putting `length` bytes from `offset` on the disk without waiting for them; may do
  // nothing (Windows does). A flush still waits for all of them.
  virtual void startWriteBack(NativeFile file, std::uint64_t offset, std::uint64_t length) = 0;
  // Copies the whole of `source` into the empty `target` (the file `name`). POSIX keeps holes as
  // holes; Windows writes them out. False if the data ended before the size the source had when
  // the copy began: another program is writing it.
  virtual bool copyData(NativeFile source, NativeFile target, const std::string& name) = 0;
  // The stamp of the open file.
  virtual FileStamp stamp(NativeFile file, const std::string& name) = 0;
  // Where the open file's data starts on the device: two files share the number only if they
  // share their data. A FAT rename cut short by a power loss can leave two names on one chain of
  // clusters, and removing either frees the other's data. Nothing for an empty file, data not yet
  // placed, or where the system cannot tell. POSIX: the first extent FIEMAP gives. Windows:
  // nothing.
  virtual std::optional<std::uint64_t> dataStart(NativeFile file) = 0;
  // Gives the new file as much of `ownership` as this process may and the file system keeps:
  // POSIX the owner, group and bits (a file system without them is no error); Windows only the
  // read-only attribute.
  virtual void giveOwnership(NativeFile file, const std::string& name,
                             const Ownership& ownership) = 0;
  // Waits until the data of the file written through `file` is on the disk and survives a power
  // loss (its name does only once the folder is flushed). POSIX: fsync() (macOS would need
  // F_FULLFSYNC). Windows: FlushFileBuffers().
  virtual void flush(NativeFile file, const std::string& name) = 0;
  // The same for the file `name` opened for reading through `file`. False where the system
  // cannot: Windows flushes only through a handle that may write, opened by name, which a
  // read-only file or another owner's does not give.
  virtual bool flushRead(NativeFile folder, NativeFile file, const std::string& name) = 0;
  // Gives the open file `file` (read under the name `fileName`) the second name `name`: that very
  // file, not whatever stands under its name now. False where the file system or the system's
  // rules allow no link. POSIX: linkat() on the descriptor (AT_EMPTY_PATH, or through /proc).
  // Windows: CreateHardLinkW() by name, which cannot change while the file is open.
  virtual bool link(NativeFile folder, NativeFile file, const std::string& fileName,
                    const std::string& name) = 0;
  // A second handle on the open file `file` (the file `name`), which holds the file open once
  // `file` is closed: its number stays its own (see numbersHold()), and it can be flushed
  // through. POSIX: a duplicate of the descriptor. Windows: kNoFile, for there a file open
  // cannot be renamed.
  virtual NativeFile holdAlso(NativeFile file, const std::string& name) = 0;
  // Closes `file` (and gives up what keepWritersOff() took), throwing if the system reports that
  // written data did not make it.
  virtual void close(NativeFile file, const std::string& name) = 0;
  // Closes `file`, whatever the system says.
  virtual void closeQuietly(NativeFile file) noexcept = 0;
};

class WaitClock;

// The disk of the system the program runs on.
Disk& systemDisk();
// The same disk waiting out a held file (openToRead()) by `clock`, as a test has it.
std::unique_ptr<Disk> systemDiskWith(WaitClock& clock);

}  // namespace platform
