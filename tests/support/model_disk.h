// A disk in memory for the tests, behind the program's own Disk interface: one folder of regular
// files that a run works in as it would on a real disk, but where any call can be made to fail,
// the run stopped dead at any call, the file changed by another program at any call, and the
// power cut at any point, with what a file system may then have kept.
//
// Three personalities: POSIX (Linux on ext4); Windows (NTFS): names that ignore letter case, an
// open file that cannot be renamed or renamed over, a read-only file that cannot be flushed
// through a handle that may only read, and no folder flush (renames reach the disk in order);
// and Linux FAT (linuxFat()): names that ignore letter case, no links, times in steps of two
// seconds, and a rename that reaches the disk in two steps (see crashStates()).
//
// The files put() there before the run are as the operator has just copied them in: neither
// their data nor their entries flushed yet.
//
// Calls are numbered from 1 in the order the program makes them, every call of the interface
// counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/wait_out.h"

namespace model {

// What the model throws when a run is stopped: as a kill would, it ends the run wherever it is.
// Not a std::exception, so that no catch of the program takes it for an error of its own.
struct Stopped {};

// What happens to one call.
enum class Fault {
  kError,    // it fails as a failing device would (EIO)
  kNoSpace,  // it fails as a full disk would (ENOSPC)
  kStop,     // the run is stopped at it: the call is not made, and the disk is frozen
};

// The folder's files, name to bytes.
using Files = std::map<std::string, std::string>;
// The same with which file each name is: names of one file share its number (on FAT, where no
// file has two names, two entries on one file's data). A negative number is an entry of its own
// that names no file the run knows: a FAT entry written empty, or one left on freed data.
using Entries = std::map<std::string, std::pair<int, std::string>>;
Files filesOf(const Entries& entries);

// What a FAT entry left on a file's freed data reads as: its clusters may be anyone's by now.
inline constexpr char kFreedByte = '\xF6';

// How much a power loss may take (see ModelDisk::crashStates()).
enum class Persistence {
  kStrict,  // the disk holds the operations up to some point, in order
  kWeak,    // unflushed data and unflushed entries each kept or lost on their own
};

struct Options {
  bool windows = false;
  // The clock's step: file times are whole multiples of it (a second, two seconds on FAT).
  std::uint64_t timeTick = 1;  // nanoseconds
  // Whether the disk can keep writers off a file read (a lease, a share mode), as Linux and
  // Windows can; where it cannot, keepWritersOff() says it cannot tell.
  bool keepsWritersOff = false;
  // The file system's rule for renames (see Disk::renameDurability()). kFileFlush is FAT's: a
  // rename is an entry step and a data step, and a file's data is freed once nothing names it or
  // holds it open (see crashStates()).
  platform::RenameDurability renames = platform::RenameDurability::kFolderFlush;
  // Names that differ only in letter case are one name (always so on Windows). The program on
  // Linux is not told so: namesIgnoreCase() is Windows' alone.
  bool foldsCase = false;
  // Whether a file can have a second name: link() says false where not.
  bool links = true;
  // Whether the file system swaps two names in one step that a power loss keeps whole (see
  // Disk::exchange()), as ext4 does; never on FAT, nor on Windows.
  bool exchanges = false;
  // Whether a file's number changes whenever no one holds it open, as on exFAT through FUSE,
  // where the kernel forgets a file it drops from its cache: every look at it then gives a new
  // number, and only an open file keeps the one it has.
  bool unstableNumbers = false;
  // Every other write() takes half of what it is given (at least a byte), as one cut short by a
  // signal or a disk filling up may.
  bool shortWrites = false;
};

// Linux vfat: names that ignore letter case, no links, times in steps of two seconds, leases as
// on any Linux file system, and renames that need the file's own flush.
Options linuxFat();

// The names this process may not replace (see Disk::cannotReplace()), as the POSIX sticky
// folder's owner rule or a Windows program holding a file open (however it shares it) has it. (On
// Windows a file open here blocks too, as the system's does.)
using Unreplaceable = std::map<std::string, platform::Obstacle>;

class ModelDisk final : public platform::Disk {
 public:
  explicit ModelDisk(Options options = {});
  ~ModelDisk() override;

  // Puts a file in the folder, as the operator copies one in: its entry and data not flushed.
  void put(const std::string& name, std::string_view bytes, std::uint32_t permissions = 0644);
  // Puts these files there, names of one file as one file (where no links are, two files that
  // share their data, see shareData()). Entries of negative numbers are files of their own.
  void put(const Entries& entries);
  // What stands under `name` is a symbolic link, or a folder, that look() reports as such; no
  // file can be opened, created or renamed over there.
  void putLink(const std::string& name);
  void putFolder(const std::string& name);
  // The program starts again on what the disk holds: whatever it had open is closed, its lock
  // gone, and no fault or hook is left.
  void restart();
  // The folder's files as they stand, and one of them (nullopt if none).
  Files files() const;
  std::optional<std::string> read(const std::string& name) const;
  std::uint32_t permissions(const std::string& name) const;

  // Makes call number `call` (from 1) meet `fault`.
  void failAt(int call, Fault fault);
  // Runs `hook` just before call number `call` is made: another program acting then.
  void beforeCall(int call, std::function<void(ModelDisk&)> hook);
  // Another program writes the file `name` in place with `bytes`: its modification time moves,
  // unless `keepTime` (the time put back, as `touch -d` does). Where writers are kept off the
  // file, it is not kept waiting (as with a lease given up at once), and writerCame() tells. Its
  // writes are operations of the disk, not flushed, as a power loss may keep them or not; so
  // are replaceAsAnotherProgram()'s.
  void writeAsAnotherProgram(const std::string& name, std::string_view bytes, bool keepTime);
  // Another program changes the details of the file `name` only, as a chmod, a new link or
  // `touch -a` does: its mode goes to `permissions`, and its record's time moves, its data's not.
  // `openedForWriting`: as `touch` does it, opening the file for writing first, which a lease
  // sees as a writer (writerCame()).
  void changeDetailsAsAnotherProgram(const std::string& name, std::uint32_t permissions,
                                     bool openedForWriting = false);
  // Another program has the file `name` open for writing from now on.
  void holdOpenForWriting(const std::string& name);
  // Another program moves the file `name` away and puts a file of its own, holding `bytes`, in
  // its place: the name is another file's now.
  void replaceAsAnotherProgram(const std::string& name, std::string_view bytes);
  // Runs `hook` once copyData() has copied half of the file: another program writing meanwhile.
  void duringCopy(std::function<void(ModelDisk&)> hook);
  // The file `name` has one more name, in another folder (the door's own file, say); what is
  // written there later, as `cp` rewrites a file in place, writeElsewhere() does.
  void nameElsewhere(const std::string& name);
  void writeElsewhere(std::string_view bytes);
  // Another program holds the file `name` for `heldFor` of the run's waiting (for good, without
  // it), as a file server's lease on Linux does for openToRead(), and on Windows a scanner's or
  // an indexer's open (a sharing violation) for openToRead(), rename(), renameToFree() and
  // remove() as well. The disk waits it out as the system's does (platform/wait_out.h), on a
  // clock that only counts: no test waits for it. Kept over a restart(): a hold is no process's.
  void holdBriefly(const std::string& name,
                   std::optional<std::chrono::milliseconds> heldFor = std::nullopt);
  // How long the run has waited for held files so far.
  std::chrono::milliseconds waited() const { return waitClock_.waited; }
  // This process may not replace or move away what stands under these names, for these reasons.
  void refuseReplacing(Unreplaceable names) { unreplaceable_ = std::move(names); }
  // The file `name` and the file `other` start their data at one place on the device, as a FAT
  // rename cut short leaves two names (see Disk::dataStart()); each is still a file of its own.
  void shareData(const std::string& name, const std::string& other);
  int calls() const { return static_cast<int>(callNames_.size()); }
  // How many operations have changed the disk so far (see crashStates()).
  std::size_t operationCount() const { return operations_.size(); }
  // What call number `call` was, for a test's messages.
  std::string callName(int call) const;
  bool stopped() const { return stopped_; }

  // A file others made or wrote (the operator's copy, another program's) of which a power loss
  // took some of what they wrote into it, or its very entry.
  struct OthersCut {
    std::string madeAs;  // the name they made it under, or wrote it under
    bool beforeRun;      // what was cut was written before the run began: the run could flush it
    auto operator<=>(const OthersCut&) const = default;
  };
  // What a power loss may leave.
  struct CrashState {
    Entries entries;
    // The operations done before the power came off (see operationCount()).
    std::size_t point = 0;
    // The names that stand for such a file (or, absent, lost its entry). What one holds is no
    // fault of the run, but for what it could have flushed.
    std::map<std::string, OthersCut> othersCut;
  };

  // The folders a power loss at any point of the run so far, from operation `from` on, may
  // leave. Strict: every prefix of the operations. Weak: at every point, each file's data
  // written since its last flush kept, lost, cut short or zero-filled, and each create, rename,
  // link and removal since the folder's last flush kept or undone on its own (on Windows, where
  // no folder flush is, kept in order up to some point).
  //
  // On FAT a rename is two steps. Its entry step (the old name's entry marked deleted, and a new
  // entry for a name that was free written empty, while a replaced name's entry still names the
  // replaced file's data) is kept with the folder's flush; its data step (the moved file's start
  // and size in the new entry) with that file's flush. Strict keeps a data step only so; weak
  // keeps or loses each one not yet flushed on its own. A file's flush writes its own entry (a
  // create too). A file's data is freed once nothing names it or holds it open: an entry left
  // on it reads as kFreedByte.
  //
  // At most `bound` states of each point, drawn with a fixed seed where there are more;
  // `enumerated` gets how many there are in full.
  std::vector<CrashState> crashStates(Persistence persistence, std::size_t bound = 0,
                                      std::size_t* enumerated = nullptr,
                                      std::size_t from = 0) const;

  // The Disk.
  bool namesIgnoreCase() const override { return options_.windows; }
  bool openFilesStayPut() const override { return options_.windows; }
  platform::RenameDurability renameDurability(platform::NativeFile folder) override;
  bool numbersHold(platform::NativeFile) override { return !options_.unstableNumbers; }
  platform::Obstacle cannotReplace(platform::NativeFile folder, const std::string& name) override;
  platform::NativeFile openFolder() override;
  std::vector<std::string> list(platform::NativeFile folder) override;
  platform::Entry look(platform::NativeFile folder, const std::string& name) override;
  platform::FileStamp stampOf(platform::NativeFile folder, const std::string& name) override;
  void checkWritable(platform::NativeFile folder) override;
  void rename(platform::NativeFile folder, const std::string& from, const std::string& to) override;
  bool renameToFree(platform::NativeFile folder, const std::string& from,
                    const std::string& to) override;
  bool exchange(platform::NativeFile folder, const std::string& a, const std::string& b) override;
  void remove(platform::NativeFile folder, const std::string& name) override;
  void removeQuietly(platform::NativeFile folder, const std::string& name) noexcept override;
  void flushFolder(platform::NativeFile folder) override;
  std::optional<platform::OpenedFile> openToRead(platform::NativeFile folder,
                                                 const std::string& name) override;
  platform::NativeFile create(platform::NativeFile folder, const std::string& name) override;
  std::size_t read(platform::NativeFile file, char* buffer, std::size_t capacity,
                   const std::string& name) override;
  void readFromStart(platform::NativeFile file, const std::string& name) override;
  platform::Writers keepWritersOff(platform::NativeFile file, const std::string& name) override;
  bool writerCame(platform::NativeFile file) override;
  std::size_t write(platform::NativeFile file, std::string_view bytes,
                    const std::string& name) override;
  void startWriteBack(platform::NativeFile file, std::uint64_t offset,
                      std::uint64_t length) override;
  bool copyData(platform::NativeFile source, platform::NativeFile target,
                const std::string& name) override;
  platform::FileStamp stamp(platform::NativeFile file, const std::string& name) override;
  std::optional<std::uint64_t> dataStart(platform::NativeFile file) override;
  void giveOwnership(platform::NativeFile file, const std::string& name,
                     const platform::Ownership& ownership) override;
  void flush(platform::NativeFile file, const std::string& name) override;
  bool flushRead(platform::NativeFile folder, platform::NativeFile file,
                 const std::string& name) override;
  bool link(platform::NativeFile folder, platform::NativeFile file, const std::string& fileName,
            const std::string& name) override;
  platform::NativeFile holdAlso(platform::NativeFile file, const std::string& name) override;
  void close(platform::NativeFile file, const std::string& name) override;
  void closeQuietly(platform::NativeFile file) noexcept override;

  struct Inode {
    std::string data;
    platform::Ownership ownership;
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
  };
  // One change to the disk, as a power loss may keep it or not.
  struct Operation {
    enum Kind {
      kWrite,
      kRewrite,  // the whole file cut to nothing and written again with `bytes`, as a save does
      kFlushFile,
      kCreate,
      kRename,
      kExchange,  // `name` and `to` swap their files
      kLink,
      kRemove,
      kFlushFolder,
      kFree,  // FAT: the file's data freed, nothing naming it or holding it open
    };
    Kind kind;
    int inode = 0;
    std::string name;  // the name made, moved, or removed
    std::string to;    // where a rename moves it
    std::uint64_t offset = 0;
    std::string bytes;
    bool byOthers = false;  // the operator's copy or another program, not the run
  };

 private:
  struct Open {
    int inode = 0;
    std::uint64_t position = 0;
    bool writes = false;
    bool writersKeptOff = false;
    bool writerCame = false;
  };

  // A clock that moves only by the pauses asked of it.
  struct CountingClock final : platform::WaitClock {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds now() override { return waited; }
    void pause(std::chrono::milliseconds length) override { waited += length; }
  };
  // Waits out a hold on `name` (see holdBriefly()); throws kHeldOpen if it outlasts the wait.
  void waitOutHold(const std::string& name);

  // Counts the call and throws what it is to meet (a fault, or Stopped).
  void call(std::string what, const std::string& name);
  // The same for a call that fails quietly: false if it was stopped or is to fail.
  bool quietCall(std::string what, const std::string& name) noexcept;
  std::string key(const std::string& name) const;
  int inodeOf(const std::string& name) const;  // 0 for none
  Open& open(platform::NativeFile file);
  bool isOpen(int inode) const;
  void move(const std::string& from, const std::string& to);
  void touch(Inode& inode, bool data);
  void record(Operation operation);
  // Takes a name from the folder, and frees its file's data where that was the last hold on it.
  void unname(const std::string& name, bool byOthers);
  void freeIfUnheld(int inode);
  bool named(int inode) const;
  bool fat() const { return options_.renames == platform::RenameDurability::kFileFlush; }
  // Where something other than a regular file stands under `name`.
  platform::EntryKind special(const std::string& name) const;

  Options options_;
  std::map<std::string, std::pair<std::string, int>> entries_;  // key: name as given, inode
  std::map<int, Inode> inodes_;
  int namedElsewhere_ = 0;  // the inode nameElsewhere() gave a name outside the folder
  std::map<platform::NativeFile, Open> opens_;
  platform::NativeFile nextHandle_ = 100;
  int nextInode_ = 1;
  bool locked_ = false;
  std::set<int> heldForWriting_;
  Unreplaceable unreplaceable_;
  std::function<void(ModelDisk&)> duringCopy_;
  CountingClock waitClock_;
  // key: the held name; until when of waitClock_, or nullopt for good.
  std::map<std::string, std::optional<std::chrono::milliseconds>> held_;
  // The number a file shows (see Options::unstableNumbers): a new one at a look while no one
  // holds it open.
  std::uint64_t numberOf(int inode, bool held);
  platform::FileStamp stampOfInode(int inode, bool held);
  std::map<int, std::uint64_t> numbers_;
  std::uint64_t nextNumber_ = 1'000'000'000;
  std::map<int, std::uint64_t> dataStarts_;  // inode to where its data starts, where a test says
  std::uint64_t clock_ = 1'700'000'000'000'000'000ULL;
  std::map<std::string, platform::EntryKind> specials_;  // key: links and folders
  int writes_ = 0;

  std::vector<std::string> callNames_;
  std::map<int, Fault> faults_;
  std::map<int, std::function<void(ModelDisk&)>> hooks_;
  bool stopped_ = false;

  std::optional<std::size_t> runStart_;  // the operations before the first call are others'
  std::vector<Operation> operations_;
};

}  // namespace model
