// What a completed run stands for: the file it upgraded is the file the operator had, whole, and
// TOLVANE.OLD holds those very bytes, on the disk before the new file is, however it was made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/config_text.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class Integrity : public testing::Test {
 protected:
  void SetUp() override { SKIP_FOR_WINDOWS_BUILD("strace injects the faults and slows the calls"); }

  static std::string manyItems(int count) {
    std::vector<std::string> items;
    for (int i = 1; i <= count; ++i) {
      items.push_back("LEVEL" + std::to_string(i) + ",100,30,0,Y,N,Level number " +
                      std::to_string(i));
    }
    return configText(items);
  }

  static std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // Whether this file system grants the program a read lease on `file`; why not, if it does not.
  static std::optional<std::string> noLease(const fs::path& file) {
    int probe = ::open(file.c_str(), O_RDONLY);
    int granted = ::fcntl(probe, F_SETLEASE, F_RDLCK);
    int error = errno;
    ::fcntl(probe, F_SETLEASE, F_UNLCK);
    ::close(probe);
    if (granted == 0) return std::nullopt;
    return std::string("no read lease here: ") + std::strerror(error);
  }

  ScratchDir dir;
};

// Waits until `done`, for a few seconds at most; false if it never came.
bool waitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// True when a process working in `file`'s folder holds `file` open: the program, reading it.
bool openInItsFolder(const fs::path& file) {
  const fs::path folder = fs::canonical(file.parent_path());
  std::error_code ignored;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", ignored)) {
    if (fs::read_symlink(process.path() / "cwd", ignored) != folder) continue;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      if (fs::read_symlink(fd.path(), ignored) == folder / file.filename()) return true;
    }
  }
  return false;
}

// True when some process holds a lease on `file` (the program, about to read it).
bool leaseHeldOn(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Rewrites the file in place, as an editor saving over it or a door updating it would: emptied,
// then written piece by piece, again and again after `pause` each time, until told to stop after a
// whole rewrite.
class Rewriter {
 public:
  Rewriter(const fs::path& file, std::string text, std::chrono::microseconds pause)
      : text_(std::move(text)), pause_(pause) {
    fd_ = ::open(file.c_str(), O_WRONLY);
    thread_ = std::thread([this] { loop(); });
  }
  ~Rewriter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  void loop() {
    constexpr std::size_t kPiece = 4096;
    while (!stop_) {
      std::this_thread::sleep_for(pause_);
      if (::ftruncate(fd_, 0) != 0) return;
      for (std::size_t at = 0; at < text_.size(); at += kPiece) {
        std::size_t n = std::min(kPiece, text_.size() - at);
        if (::pwrite(fd_, text_.data() + at, n, static_cast<off_t>(at)) < 0) return;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    }
  }

  std::string text_;
  std::chrono::microseconds pause_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a run may truly say of a file it met half rewritten: that it changed, or what the part
// it read lacks (which of them depends on the moment it read, and on how far the writer had got).
bool refusedForATrueReason(const std::string& out) {
  for (std::string_view reason :
       {"open for writing: close it and run again", "changed while it was read",
        "ends before its thirteenth setting", "is cut short in line "}) {
    if (out.find(reason) != std::string::npos) return true;
  }
  return false;
}

// Every trial is refused before anything changes, for a true reason, or completes with every
// item: never an upgrade of half a file.
TEST_F(Integrity, AFileRewrittenDuringTheRunIsRefusedOrUpgradedWhole) {
  constexpr int kItems = 3000;
  constexpr int kTrials = 20;
  const std::string old = manyItems(kItems);
  int refused = 0;
  int complete = 0;
  int lost = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    ScratchDir folder;
    folder.write("TOLVANE.CFG", old);
    RunResult run;
    {
      // From always writing to mostly at rest, so that runs meet the file in every state.
      Rewriter rewriter(folder / "TOLVANE.CFG", old, std::chrono::microseconds(trial * 500));
      run = runUpgradeIn(folder.path());
    }
    if (run.status == 2) {
      ++refused;
      EXPECT_TRUE(refusedForATrueReason(run.out)) << run.out.substr(run.out.rfind("(Y/N)"));
      // Refused at the last moment, the new list and the kept file may be in place already:
      // whole, and what a rerun finishes.
      EXPECT_EQ(folder.read("TOLVANE.CFG"), old);
      EXPECT_TRUE(!folder.has("TOLVANE.OLD") || folder.read("TOLVANE.OLD") == old);
      EXPECT_TRUE(!folder.has("access.lst") || lineCount(folder.read("access.lst")) == kItems + 2);
    } else if (run.status == 0 && lineCount(folder.read("access.lst")) == kItems + 2) {
      ++complete;
      EXPECT_EQ(folder.read("TOLVANE.OLD"), old);
    } else {
      ++lost;
      ADD_FAILURE() << "status " << run.status << ", " << lineCount(folder.read("access.lst"))
                    << " list lines";
    }
  }
  std::cout << "refused " << refused << ", complete " << complete << ", lost " << lost << " of "
            << kTrials << "\n";
  EXPECT_EQ(lost, 0);
}

// The first read of the file is held up by a second, and another program adds a line meanwhile.
// Where the system grants a read lease, the writer's open breaks it, is let in at once (not held
// up for the lease's break time), and the run names it; elsewhere the change is found.
TEST_F(Integrity, AFileThatChangesWhileReadIsRefusedNamingTheCause) {
  SKIP_FOR_EMULATED_BUILD(
      "qemu-user passes a lease break's signal on without the file it names "
      "on some targets (si_fd 0 under qemu-arm and qemu-s390x)");
  const std::string old = manyItems(3000);
  dir.write("TOLVANE.CFG", old);
  std::string path = (dir / "TOLVANE.CFG").lexically_normal().string();
  bool leased = !noLease(path);
  std::chrono::steady_clock::duration opening{};
  std::thread writer([&path, leased, &opening] {
    // Once the program has the file open (and its lease, where it gets one): its first read
    // then holds it.
    EXPECT_TRUE(
        waitUntil([&path, leased] { return leased ? leaseHeldOn(path) : openInItsFolder(path); }));
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    opening = std::chrono::steady_clock::now() - start;
    if (fd < 0 || ::write(fd, "MORE,1,2,3,Y,N,More\r\n", 21) != 21) ADD_FAILURE() << "append";
    ::close(fd);
  });
  RunResult run =
      runProgram(dir.path(),
                 programUnderStrace({"-P", "TOLVANE.CFG", "-P", path, "-e", "trace=read", "-e",
                                     "inject=read:delay_exit=1000000:when=1"}),
                 "y\n");
  writer.join();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(leased ? "- Another program has TOLVANE.CFG open for writing: close it "
                                  "and run again.\n        TOLVANE.CFG has not been changed."
                                : "- TOLVANE.CFG changed while it was read: another program is "
                                  "writing it.\n        TOLVANE.CFG has not been changed."),
            std::string::npos)
      << run.out;
  EXPECT_LT(opening, std::chrono::seconds(5)) << "the writer was kept waiting";
  EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD"));
}

// A program that holds the file open for writing (a copy still being made, say) for longer than
// the run: refused before anything is read, where the system can tell.
TEST_F(Integrity, AFileAnotherProgramHasOpenForWritingIsRefused) {
  const std::string old = manyItems(10);
  dir.write("TOLVANE.CFG", old);
  if (std::optional<std::string> why = noLease(dir / "TOLVANE.CFG")) GTEST_SKIP() << *why;
  int writer = ::open((dir / "TOLVANE.CFG").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  RunResult run = runUpgradeIn(dir.path());
  ::close(writer);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("- Another program has TOLVANE.CFG open for writing: close it and run "
                         "again.\n        TOLVANE.CFG has not been changed."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(dir.read("TOLVANE.CFG"), old);
  EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD") || dir.has("NEWCFG.$$$"));
  RunResult rerun = runUpgradeIn(dir.path());
  EXPECT_EQ(rerun.status, 0) << "closed, it is upgraded";
}

// A save while the folder is flushed, the last step before the new file takes the name: the run
// is refused and the save stands, whether the editor wrote a new file or into the old one.
TEST_F(Integrity, ASaveJustBeforeTheLastRenameIsNeverLost) {
  const std::string old = manyItems(10);
  const std::string edited = manyItems(11);
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "written in place" : "saved as a new file");
    ScratchDir folder;
    folder.write("TOLVANE.CFG", old);
    std::thread editor([&] {
      // TOLVANE.OLD in place: the folder's flush, held, comes next.
      EXPECT_TRUE(waitUntil([&] { return folder.has("TOLVANE.OLD"); }));
      if (inPlace) {
        writeFile(folder / "TOLVANE.CFG", edited);
      } else {
        writeFile(folder / "saved.tmp", edited);
        fs::rename(folder / "saved.tmp", folder / "TOLVANE.CFG");
      }
    });
    RunResult run = runWithFault(folder.path(), ".", "fsync", "delay_enter=1000000:when=1");
    editor.join();
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("changed while it was read"), std::string::npos) << run.out;
    EXPECT_EQ(folder.read("TOLVANE.CFG"), edited);
    RunResult rerun = runUpgradeIn(folder.path());
    ASSERT_EQ(rerun.status, 0) << rerun.out;
    EXPECT_EQ(folder.read("TOLVANE.OLD"), edited);
    EXPECT_EQ(lineCount(folder.read("access.lst")), 11U + 2);
  }
}

// Where no link can be made, the old file is copied under a temporary name first: a kill in
// the middle of the copy never leaves half a TOLVANE.OLD, and a rerun finishes.
TEST_F(Integrity, AKillInTheMiddleOfTheCopyLeavesNoPartialBackup) {
  std::string old = configText({"GOLD,1,2,3,Y,N,Gold"}) + std::string(3 * 1024 * 1024, 'x');
  dir.write("TOLVANE.CFG", old);
  std::string copy = (dir / "OLDCFG.$$$").lexically_normal().string();
  RunResult run =
      runProgram(dir.path(),
                 programUnderStrace({"-P", "OLDCFG.$$$", "-P", copy, "-e", "trace=linkat,pwrite64",
                                     "-e", "inject=linkat:error=EPERM", "-e",
                                     "inject=pwrite64:signal=SIGKILL:when=2"}),
                 "y\n");
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), old);
  EXPECT_FALSE(dir.has("TOLVANE.OLD"));
  RunResult rerun = runUpgradeIn(dir.path());
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(dir.read("TOLVANE.OLD"), old);
  EXPECT_FALSE(dir.has("OLDCFG.$$$"));
}

// Some file systems (FAT through FUSE) refuse to set a file's size: a copy whose data ends at
// the file's end never asks them to.
TEST_F(Integrity, ACopyWithoutAHoleAtTheEndSetsNoSize) {
  std::string old = configText({"GOLD,1,2,3,Y,N,Gold"});
  dir.write("TOLVANE.CFG", old);
  std::string copy = (dir / "OLDCFG.$$$").lexically_normal().string();
  RunResult run = runProgram(
      dir.path(),
      programUnderStrace({"-P", "OLDCFG.$$$", "-P", copy, "-e", "trace=linkat,ftruncate", "-e",
                          "inject=linkat:error=EPERM", "-e", "inject=ftruncate:error=EPERM"}),
      "y\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("TOLVANE.OLD"), old);
}

// A file with a hole after its marker is copied hole for hole: the copy takes no more disk
// than the original.
TEST_F(Integrity, ACopyOfASparseFileStaysSparse) {
  constexpr off_t kSize = 1024LL * 1024 * 1024;
  std::string config = configText({"GOLD,1,2,3,Y,N,Gold"});
  dir.write("TOLVANE.CFG", config);
  ASSERT_EQ(::truncate((dir / "TOLVANE.CFG").c_str(), kSize), 0);
  RunResult run = runWithFault(dir.path(), "OLDCFG.$$$", "linkat", "error=EXDEV");
  ASSERT_EQ(run.status, 0) << run.out;
  struct stat old;
  ASSERT_EQ(::stat((dir / "TOLVANE.OLD").c_str(), &old), 0);
  EXPECT_EQ(old.st_size, kSize);
  EXPECT_EQ(old.st_nlink, 1U) << "a copy, not a link";
  EXPECT_LT(old.st_blocks * 512, 1024 * 1024) << "holes copied as holes";
  std::string head(config.size(), '\0');
  int fd = ::open((dir / "TOLVANE.OLD").c_str(), O_RDONLY);
  ASSERT_EQ(::read(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::close(fd);
  EXPECT_EQ(head, config);
}

struct FlushCase {
  const char* name;
  std::vector<std::string> injections;
  const char* keptFile;  // whose descriptor is flushed: the old file itself, or its copy
};

const FlushCase kFlushCases[] = {
    {"kept as a link", {}, "TOLVANE.CFG>"},
    {"kept as a copy", {"-e", "inject=linkat:error=EPERM"}, "OLDCFG.$$$>"},
};

// The old file's data is on the disk before the folder flush that precedes the last rename: a
// power loss cannot leave an empty TOLVANE.OLD beside the new TOLVANE.CFG.
TEST_F(Integrity, TheKeptFileIsFlushedBeforeTheLastRename) {
  for (const FlushCase& c : kFlushCases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    folder.write("TOLVANE.CFG", configText({"GOLD,1,2,3,Y,N,Gold"}));
    fs::path report = folder.path().parent_path() / (folder.path().filename().string() + ".calls");
    std::vector<std::string> options = {"-y", "-e", "trace=fsync,renameat,renameat2,linkat"};
    options.insert(options.end(), c.injections.begin(), c.injections.end());
    RunResult run = runProgram(folder.path(), programUnderStrace(options, report), "y\n");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> calls;
    std::istringstream lines(readFile(report));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    fs::remove(report);
    // A rename, or where the file system has one a swap (renameat2 with RENAME_EXCHANGE).
    auto isLastRename = [](const std::string& call) {
      return call.find("\"NEWCFG.$$$\"") != std::string::npos &&
             call.find("\"TOLVANE.CFG\"") != std::string::npos && call.ends_with(" = 0");
    };
    auto isFlushOf = [](const std::string& call, const std::string& file) {
      return call.starts_with("fsync(") || call.find(" fsync(") != std::string::npos
                 ? call.find(file) != std::string::npos
                 : false;
    };
    std::size_t lastRename = std::find_if(calls.begin(), calls.end(), isLastRename) - calls.begin();
    ASSERT_LT(lastRename, calls.size()) << "no last rename";
    std::size_t folderFlush = lastRename;
    while (folderFlush > 0 && !isFlushOf(calls[folderFlush], folder.path().string() + ">")) {
      --folderFlush;
    }
    ASSERT_GT(folderFlush, 0U) << "no folder flush before the last rename";
    bool keptFlushed =
        std::any_of(calls.begin(), calls.begin() + static_cast<long>(folderFlush),
                    [&](const std::string& call) { return isFlushOf(call, c.keptFile); });
    EXPECT_TRUE(keptFlushed) << "the kept file is not flushed before the folder";
  }
}

struct OwnershipCase {
  const char* calls;
  const char* inject;
  int status;
};

// A file system that keeps no owners or bits (FAT, SMB, some FUSE) says so in one of three
// ways; each is no reason to stop. Any other failure still is.
const OwnershipCase kOwnershipCases[] = {
    {"fchown,fchmod", "error=ENOSYS", 0},
    {"fchown,fchmod", "error=EOPNOTSUPP", 0},
    {"fchown,fchmod", "error=EPERM", 0},
    {"fchmod", "error=EIO", 2},
};

TEST_F(Integrity, FileSystemsWithoutOwnersOrBitsAreNoObstacle) {
  const std::string old = configText({"GOLD,1,2,3,Y,N,Gold"});
  for (const OwnershipCase& c : kOwnershipCases) {
    SCOPED_TRACE(std::string(c.calls) + " " + c.inject);
    ScratchDir folder;
    folder.write("TOLVANE.CFG", old);
    RunResult run =
        runProgram(folder.path(),
                   programUnderStrace({"-e", std::string("trace=") + c.calls, "-e",
                                       std::string("inject=") + c.calls + ":" + c.inject}),
                   "y\n");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(folder.read("TOLVANE.CFG") == old, c.status != 0);
  }
}

// An exFAT image mounted through FUSE, as a USB stick often is, for as long as this lives; a
// reason instead where this machine cannot (no root, no FUSE, no exFAT tools, no loop device).
class ExfatThroughFuse {
 public:
  ExfatThroughFuse() {
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    for (const char* tool :
         {"/usr/sbin/mount.exfat-fuse", "/usr/sbin/mkfs.exfat", "/usr/sbin/losetup", "/dev/fuse"}) {
      if (!fs::exists(tool)) {
        why_ = std::string(tool) + " is missing (apt-get install exfat-fuse exfatprogs)";
        return;
      }
    }
    fs::path image = base_.path() / "stick.img";
    fs::create_directory(mount_);
    if (!shell("truncate -s 32M " + image.string() + " && mkfs.exfat " + image.string() +
               " >/dev/null 2>&1 && losetup -f --show " + image.string() + " > " +
               (base_.path() / "loop").string())) {
      why_ = "the image could not be made or given a loop device";
      return;
    }
    std::ifstream(base_.path() / "loop") >> loop_;
    if (!shell("mount.exfat-fuse " + loop_ + " " + mount_.string() + " >/dev/null 2>&1")) {
      why_ = "mount.exfat-fuse failed";
      return;
    }
    mounted_ = true;
  }
  ~ExfatThroughFuse() {
    if (mounted_) shell("umount " + mount_.string());
    if (!loop_.empty()) shell("losetup -d " + loop_);
  }
  ExfatThroughFuse(const ExfatThroughFuse&) = delete;
  ExfatThroughFuse& operator=(const ExfatThroughFuse&) = delete;

  const std::optional<std::string>& whyNot() const { return why_; }
  const fs::path& folder() const { return mount_; }

 private:
  static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

  ScratchDir base_;
  fs::path mount_ = base_.path() / "stick";
  std::string loop_;
  bool mounted_ = false;
  std::optional<std::string> why_;
};

// On exFAT through FUSE a file the kernel drops from its cache comes back with a new number, as
// memory pressure or `echo 2 > /proc/sys/vm/drop_caches` makes it: with the caches dropped all
// through the run, every run completes the upgrade, nothing left behind, as with the numbers
// standing still. (Before, the runs were refused as changed, or as replaced by another program,
// and a temporary stayed.)
TEST_F(Integrity, NumbersThatChangeOnExfatThroughFuseAreNoChange) {
  ExfatThroughFuse stick;
  if (stick.whyNot()) GTEST_SKIP() << *stick.whyNot();
  int dropCaches = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (dropCaches < 0) GTEST_SKIP() << "/proc/sys/vm/drop_caches cannot be written here";
  const std::string old = configText({"GOLD,1500,30,0,Y,Y,Gold membership for a month"});
  std::atomic<bool> stop = false;
  std::atomic<int> drops = 0;
  std::thread dropper([&] {
    // Each write from the start: the setting takes none past it.
    while (!stop) drops += ::pwrite(dropCaches, "2", 1, 0) == 1 ? 1 : 0;
  });
  constexpr int kRuns = 10;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    for (const auto& entry : fs::directory_iterator(stick.folder())) fs::remove(entry.path());
    writeFile(stick.folder() / "TOLVANE.CFG", old);
    RunResult result = runUpgradeIn(stick.folder());
    EXPECT_EQ(result.status, 0) << result.out.substr(result.out.rfind("(Y/N)"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(stick.folder())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}));
    EXPECT_EQ(readFile(stick.folder() / "TOLVANE.OLD"), old);
    if (HasFailure()) break;
  }
  stop = true;
  dropper.join();
  ::close(dropCaches);
  EXPECT_GT(drops, kRuns) << "the caches were not dropped during the runs";
}

}  // namespace
