// The disk on Linux. Every name is taken relative to the folder's own descriptor, opened once,
// so that what was locked is what is changed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include "platform/disk.h"
#include "platform/wait_out.h"

namespace platform {
namespace {

constexpr mode_t kPermissionBits = 0777;  // never setuid, setgid or sticky
constexpr mode_t kPrivateMode = 0600;
constexpr std::size_t kCopyChunk = 1024 * 1024;

int fd(NativeFile file) { return static_cast<int>(file); }

Ownership ownershipOf(const struct stat& st) {
  return {st.st_uid, st.st_gid, st.st_mode & kPermissionBits};
}

std::uint64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U +
         static_cast<std::uint64_t>(t.tv_nsec);
}

FileStamp stampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
          nanoseconds(st.st_ctim)};
}

struct stat statOf(NativeFile file, const std::string& name) {
  struct stat st;
  if (::fstat(fd(file), &st) != 0) throw systemError(name, errno);
  return st;
}

// Errors that say the file system keeps no owners or bits (FAT, SMB, some FUSE file systems),
// or that this process may not give them.
bool keepsNoOwnership(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// False if the source ends before `to`: it got shorter meanwhile.
bool copyRange(int source, int target, off_t from, off_t to, const std::string& name) {
  std::vector<char> buffer(kCopyChunk);
  while (from < to) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - from, kCopyChunk));
    ssize_t n = ::pread(source, buffer.data(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError(name, errno);
    if (n == 0) return false;
    for (ssize_t done = 0; done < n;) {
      ssize_t w =
          ::pwrite(target, buffer.data() + done, static_cast<std::size_t>(n - done), from + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw systemError(name, w < 0 ? errno : ENOSPC);
      done += w;
    }
    from += n;
  }
  return true;
}

// The file systems whose folder flush keeps its renames whole (the types fstatfs() gives:
// linux/magic.h). Any other, FAT, exFAT and FUSE among them, gets a flush of each file it renames.
constexpr std::uint64_t kFolderFlushTypes[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs: nothing survives a power loss there anyway
    // exFAT: a rename rewrites the entries whole, start and size with them, and a folder's flush
    // writes all of the device. Copying instead of renaming only made new entries that the
    // power-loss test saw torn, which the kernel then refused.
    0x2011BAB0,
};

// The file systems whose page cache may hold what another machine, or the other side of a FUSE
// server, has since written over (linux/magic.h): FUSE, NFS, SMB and CIFS, Ceph, 9P, AFS, Coda.
// A local file system's cache is the file itself.
constexpr std::uint64_t kRemoteTypes[] = {
    0x65735546, 0x6969,     0x517B,     0xFF534D42, 0xFE534D42,
    0x00C36400, 0x01021997, 0x5346414F, 0x6B414653, 0x73757245,
};

bool isRemote(int file) {
  struct statfs fs;
  if (::fstatfs(file, &fs) != 0) return true;  // what cannot be told is read afresh
  const auto* end = std::end(kRemoteTypes);
  return std::find(std::begin(kRemoteTypes), end, static_cast<std::uint64_t>(fs.f_type)) != end;
}

// The file systems whose exchange of two names a power loss keeps whole, or that have none and
// say so (FUSE, where the server decides). FAT and exFAT are left out on purpose: vfat has the
// exchange since Linux 6.0, but writes it as two entries that a power loss can tear.
constexpr std::uint64_t kExchangeTypes[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x65735546,  // FUSE
};

bool exchangesWhole(std::uint64_t type) {
  return std::find(std::begin(kExchangeTypes), std::end(kExchangeTypes), type) !=
         std::end(kExchangeTypes);
}

// The file systems whose files may be numbered anew while no one holds them open.
constexpr std::uint64_t kUnstableNumberTypes[] = {
    0x65735546,  // FUSE
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
};

RenameDurability durabilityOfType(std::uint64_t type) {
  const auto* end = std::end(kFolderFlushTypes);
  bool known = std::find(std::begin(kFolderFlushTypes), end, type) != end;
  return known ? RenameDurability::kFolderFlush : RenameDurability::kFileFlush;
}

// The one file read under a lease, and whether a writer has broken it: plain static storage for
// the handler.
std::atomic<int> gLeased{-1};
std::atomic<bool> gLeaseBroken{false};
struct sigaction gLeaseActionFound;

// A writer has opened the leased file: it must not wait for us. Only async-signal-safe calls.
void onLeaseBreak(int, siginfo_t* info, void*) {
  if (info->si_fd != gLeased.load()) return;
  int savedErrno = errno;  // the call it interrupted may not have read it yet
  ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = savedErrno;
  gLeaseBroken.store(true);
}

// The signal a lease break is told by: one of the program's own, not SIGIO, whose default ends
// the process.
int leaseSignal() { return SIGRTMIN; }

// Gives back the lease signal's action once the leased file is closed, the lease with it.
void endLease(int file) {
  if (gLeased.load() != file) return;
  gLeased.store(-1);
  ::sigaction(leaseSignal(), &gLeaseActionFound, nullptr);
}

// A listing of its own, closed however the listing ends: readdir keeps a position, and
// closedir closes the descriptor.
struct CloseListing {
  void operator()(DIR* entries) const { ::closedir(entries); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

class PosixDisk final : public Disk {
 public:
  explicit PosixDisk(WaitClock& clock) : clock_(&clock) {}

  bool namesIgnoreCase() const override { return false; }
  bool openFilesStayPut() const override { return false; }

  bool numbersHold(NativeFile folder) override {
    struct statfs fs;
    if (::fstatfs(fd(folder), &fs) != 0) throw systemError(".", errno);
    const auto* end = std::end(kUnstableNumberTypes);
    return std::find(std::begin(kUnstableNumberTypes), end,
                     static_cast<std::uint64_t>(fs.f_type)) == end;
  }

  RenameDurability renameDurability(NativeFile folder) override {
    struct statfs fs;
    if (::fstatfs(fd(folder), &fs) != 0) throw systemError(".", errno);
    return durabilityOfType(static_cast<std::uint64_t>(fs.f_type));
  }

  NativeFile openFolder() override {
    int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw systemError(".", errno);
    // Released by the system however the program ends, so a killed run never blocks the next.
    if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(dir);
      if (error == EWOULDBLOCK) {
        throw busyError();
      }
      throw systemError(".", error);
    }
    return dir;
  }

  std::vector<std::string> list(NativeFile folder) override {
    int dir = ::openat(fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw systemError(".", errno);
    Listing entries(::fdopendir(dir));
    if (!entries) {
      int error = errno;
      ::close(dir);
      throw systemError(".", error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(entries.get())) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) throw systemError(".", errno);
    return names;
  }

  Entry look(NativeFile folder, const std::string& name) override {
    struct stat st;
    if (::fstatat(fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      throw systemError(name, errno);
    }
    if (S_ISLNK(st.st_mode)) return {EntryKind::kLink, {}};
    if (S_ISDIR(st.st_mode)) return {EntryKind::kFolder, {}};
    if (!S_ISREG(st.st_mode)) return {EntryKind::kOther, {}};
    return {EntryKind::kRegular, ownershipOf(st)};
  }

  FileStamp stampOf(NativeFile folder, const std::string& name) override {
    struct stat st;
    if (::fstatat(fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return platform::stampOf(st);
    }
    if (errno == ENOENT) return {};
    throw systemError(name, errno);
  }

  void checkWritable(NativeFile folder) override {
    if (::faccessat(fd(folder), ".", W_OK | X_OK, AT_EACCESS) != 0) {
      throw UpgradeError(ErrorKind::kCannotWrite, ".", std::strerror(errno));
    }
  }

  Obstacle cannotReplace(NativeFile folder, const std::string& name) override {
    struct stat dir = statOf(folder, ".");
    if ((dir.st_mode & S_ISVTX) == 0) return Obstacle::kNone;
    uid_t self = ::geteuid();
    if (self == 0 || dir.st_uid == self) return Obstacle::kNone;
    struct stat st;
    if (::fstatat(fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Obstacle::kNone;
      throw systemError(name, errno);
    }
    return st.st_uid == self ? Obstacle::kNone : Obstacle::kNotOwner;
  }

  void rename(NativeFile folder, const std::string& from, const std::string& to) override {
    int dir = fd(folder);
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) {
      // Gone from under its name, it is `from` that the screen must name; any other failure is
      // the target's.
      throw systemError(errno == ENOENT ? from : to, errno);
    }
    // Two names of one file: the rename does nothing, and `from` must go by hand.
    struct stat source;
    struct stat target;
    if (::fstatat(dir, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(dir, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino &&
        ::unlinkat(dir, from.c_str(), 0) != 0) {
      throw systemError(from, errno);
    }
  }

  bool exchange(NativeFile folder, const std::string& a, const std::string& b) override {
    struct statfs fs;
    if (::fstatfs(fd(folder), &fs) != 0) throw systemError(".", errno);
    if (!exchangesWhole(static_cast<std::uint64_t>(fs.f_type))) return false;
    int dir = fd(folder);
    if (::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    // A kernel, or a FUSE server, without the flag: nothing moved.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    throw systemError(errno == ENOENT ? a : b, errno);
  }

  bool renameToFree(NativeFile folder, const std::string& from, const std::string& to) override {
    int dir = fd(folder);
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw systemError(from, errno);
    // A file system without the flag: the folder is locked against other runs, and a name taken
    // in the instant between the look and the rename is all that is lost to it.
    if (look(folder, to).kind != EntryKind::kNone) return false;
    rename(folder, from, to);
    return true;
  }

  void remove(NativeFile folder, const std::string& name) override {
    if (::unlinkat(fd(folder), name.c_str(), 0) != 0 && errno != ENOENT) {
      throw systemError(name, errno);
    }
  }

  void removeQuietly(NativeFile folder, const std::string& name) noexcept override {
    ::unlinkat(fd(folder), name.c_str(), 0);
  }

  void flushFolder(NativeFile folder) override {
    if (::fsync(fd(folder)) != 0) throw systemError(".", errno);
  }

  // syncfs() writes FAT's folder entries, which the folder's fsync() does not, but asks the disk
  // for no flush there: the fsync() after it does, the writes then waiting for it.
  void flushFileSystem(NativeFile folder) override {
    if (::syncfs(fd(folder)) != 0) throw systemError(".", errno);
    flushFolder(folder);
  }

  std::optional<OpenedFile> openToRead(NativeFile folder, const std::string& name) override {
    int dir = fd(folder);
    // O_NONBLOCK: a FIFO put in the file's place must not hang the run. O_NOFOLLOW: a link is
    // refused, never read through.
    // A lease another program holds (a file server's oplock) refuses the open with EWOULDBLOCK
    // and asks the holder to give it up: tried again until it does, within the bound.
    int file = -1;
    int error = 0;
    bool answered = waitOut(kLeaseWait, *clock_, [&] {
      file = ::openat(dir, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      error = errno;
      return file >= 0 || error != EWOULDBLOCK;
    });
    if (!answered) throw heldOpenError(name);
    if (file < 0) {
      // A regular file that cannot be opened is there all the same: say why it cannot.
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
      }
      throw systemError(name, error);
    }
    struct stat st;
    if (::fstat(file, &st) != 0) {
      error = errno;
      ::close(file);
      throw systemError(name, error);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(file);
      return std::nullopt;
    }
    if (isRemote(file)) remote_.insert(file);
    return OpenedFile{file, ownershipOf(st), platform::stampOf(st),
                      static_cast<std::uint32_t>(st.st_nlink)};
  }

  NativeFile create(NativeFile folder, const std::string& name) override {
    int file = ::openat(fd(folder), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (file < 0) throw systemError(name, errno);
    return file;
  }

  std::size_t read(NativeFile file, char* buffer, std::size_t capacity,
                   const std::string& name) override {
    for (;;) {
      ssize_t n = ::read(fd(file), buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw systemError(name, errno);
    }
  }

  // On FUSE and network file systems the pages cached here are dropped first, so that a read
  // again reads the file as it is now, with what the far side has written since.
  void readFromStart(NativeFile file, const std::string& name) override {
    if (remote_.count(fd(file)) != 0) ::posix_fadvise(fd(file), 0, 0, POSIX_FADV_DONTNEED);
    if (::lseek(fd(file), 0, SEEK_SET) != 0) throw systemError(name, errno);
  }

  Writers keepWritersOff(NativeFile file, const std::string&) override {
    if (gLeased.load() == fd(file)) {
      // Taken before, and broken by a writer: once more, which only one still open refuses.
      gLeaseBroken.store(false);
      if (::fcntl(fd(file), F_SETLEASE, F_RDLCK) == 0) return Writers::kKeptOff;
      return errno == EAGAIN ? Writers::kOneHasItOpen : Writers::kCannotTell;
    }
    if (gLeased.load() != -1) return Writers::kCannotTell;  // one file at a time
    struct sigaction action {};
    action.sa_sigaction = onLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(leaseSignal(), &action, &gLeaseActionFound) != 0) return Writers::kCannotTell;
    gLeased.store(fd(file));
    gLeaseBroken.store(false);
    if (::fcntl(fd(file), F_SETSIG, leaseSignal()) == 0 &&
        ::fcntl(fd(file), F_SETLEASE, F_RDLCK) == 0) {
      return Writers::kKeptOff;
    }
    int error = errno;
    endLease(fd(file));
    return error == EAGAIN ? Writers::kOneHasItOpen : Writers::kCannotTell;
  }

  bool writerCame(NativeFile file) override {
    return gLeased.load() == fd(file) && gLeaseBroken.load();
  }

  std::size_t write(NativeFile file, std::string_view bytes, const std::string& name) override {
    for (;;) {
      ssize_t n = ::write(fd(file), bytes.data(), bytes.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) throw systemError(name, ENOSPC);
      if (errno != EINTR) throw systemError(name, errno);
    }
  }

  void startWriteBack(NativeFile file, std::uint64_t offset, std::uint64_t length) override {
    ::sync_file_range(fd(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
  }

  bool copyData(NativeFile source, NativeFile target, const std::string& name) override {
    off_t size = statOf(source, name).st_size;
    off_t copied = 0;
    // Only the stretches that hold data are copied; a file system that cannot tell has one.
    for (off_t at = 0; at < size;) {
      off_t data = ::lseek(fd(source), at, SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // only a hole is left
      off_t hole = data < 0 ? size : ::lseek(fd(source), data, SEEK_HOLE);
      if (data < 0 && errno != EINVAL) throw systemError(name, errno);
      if (data < 0) data = at;
      if (hole < 0) throw systemError(name, errno);
      hole = std::min(hole, size);  // what was written past the size since is no part of it
      if (!copyRange(fd(source), fd(target), data, hole, name)) return false;
      at = hole;
      copied = hole;
    }
    // Only a hole at the end needs the size set: some file systems (FUSE FAT) refuse the call.
    if (copied < size && ::ftruncate(fd(target), size) != 0) throw systemError(name, errno);
    return true;
  }

  FileStamp stamp(NativeFile file, const std::string& name) override {
    return platform::stampOf(statOf(file, name));
  }

  // Where FIEMAP is not to be had: FIBMAP's block of the file's first block, which only a
  // privileged run may ask. Counted in blocks, not bytes, but alike for every file there.
  static std::optional<std::uint64_t> firstBlock(NativeFile file) {
    int block = 0;
    if (::ioctl(fd(file), FIBMAP, &block) != 0 || block <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(block);
  }

  std::optional<std::uint64_t> dataStart(NativeFile file) override {
    // The request and room for the one extent asked for, which the system writes after it.
    alignas(struct fiemap) std::byte room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)]{};
    auto* map = new (room)::fiemap();
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    if (::ioctl(fd(file), FS_IOC_FIEMAP, map) != 0) return firstBlock(file);
    if (map->fm_mapped_extents == 0) return std::nullopt;
    const struct fiemap_extent& first = map->fm_extents[0];
    // Data shared on purpose (a reflink) is counted by the file system: no sign of a torn rename.
    constexpr std::uint32_t kNotPlaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                         FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_SHARED;
    if ((first.fe_flags & kNotPlaced) != 0) return std::nullopt;
    return first.fe_physical;
  }

  void giveOwnership(NativeFile file, const std::string& name,
                     const Ownership& ownership) override {
    mode_t mode = ownership.permissions & kPermissionBits;
    // Only a privileged run may give a file away; any other keeps it, and its group too if the
    // run is a member. A group it cannot keep gets no more than others had.
    if (::fchown(fd(file), ownership.owner, ownership.group) != 0) {
      if (!keepsNoOwnership(errno)) throw systemError(name, errno);
      if (errno == EPERM && ::fchown(fd(file), static_cast<uid_t>(-1), ownership.group) != 0) {
        if (!keepsNoOwnership(errno)) throw systemError(name, errno);
        mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
      }
    }
    // Where the bits cannot be set the file keeps those it was made with: this process's alone.
    if (::fchmod(fd(file), mode) != 0 && !keepsNoOwnership(errno)) throw systemError(name, errno);
  }

  void flush(NativeFile file, const std::string& name) override {
    if (::fsync(fd(file)) != 0) throw systemError(name, errno);
  }

  bool flushRead(NativeFile, NativeFile file, const std::string& name) override {
    flush(file, name);
    return true;
  }

  bool link(NativeFile folder, NativeFile file, const std::string&,
            const std::string& name) override {
    // The open file by its descriptor, not by its name, which someone may have changed since:
    // directly where this process may, else through /proc.
    if (::linkat(fd(file), "", fd(folder), name.c_str(), AT_EMPTY_PATH) == 0) return true;
    std::string self = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, self.c_str(), fd(folder), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  NativeFile holdAlso(NativeFile file, const std::string& name) override {
    int held = ::fcntl(fd(file), F_DUPFD_CLOEXEC, 0);
    if (held < 0) throw systemError(name, errno);
    return held;
  }

  void close(NativeFile file, const std::string& name) override {
    remote_.erase(fd(file));
    int result = ::close(fd(file));
    int error = errno;
    endLease(fd(file));
    if (result != 0) throw systemError(name, error);
  }

  void closeQuietly(NativeFile file) noexcept override {
    remote_.erase(fd(file));
    ::close(fd(file));
    endLease(fd(file));
  }

 private:
  WaitClock* clock_;
  std::set<int> remote_;  // the files read on FUSE or a network file system
};

class SteadyClock final : public WaitClock {
 public:
  std::chrono::milliseconds now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void pause(std::chrono::milliseconds length) override {
    struct timespec rest {
      static_cast<time_t>(length.count() / 1000),
          static_cast<long>(length.count() % 1000) * 1'000'000
    };
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

UpgradeError systemError(std::string file, int errorNumber) {
  return UpgradeError(ErrorKind::kSystem, std::move(file), std::strerror(errorNumber));
}

WaitClock& systemWaitClock() {
  static SteadyClock clock;
  return clock;
}

Disk& systemDisk() {
  static PosixDisk disk(systemWaitClock());
  return disk;
}

std::unique_ptr<Disk> systemDiskWith(WaitClock& clock) {
  return std::make_unique<PosixDisk>(clock);
}

}  // namespace platform
