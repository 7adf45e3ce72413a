// Failures while the new files are written: each is reported, and nothing is lost. The POSIX
// build's system calls are failed with strace; the Windows build's through its test seam
// (platform/windows_faults.h), with Windows errors, reported in Wine's words for them, where the
// program's own handling of that very Windows call is tested. Every call failing in turn, on
// both systems, is the model disk's sweep (src/driver/upgrade_disk_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/config_text.h"
#include "support/emulation.h"
#include "support/golden.h"
#include "support/lease_holder.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTypical = fs::path(TOLLVANE_GOLDEN) / "typical";

class Failure : public testing::Test {
 protected:
  Failure() : oldConfig(readFile(kTypical / "TOLVANE.CFG")) { dir.write("TOLVANE.CFG", oldConfig); }

  // The error screen, as the transcript of a run without a terminal gives it: the reason, no
  // word of completion, and none of the screen's bells.
  static void expectErrorScreen(const RunResult& run, std::string_view says) {
    std::string afterPrompt = run.out.substr(run.out.rfind("(Y/N)") + 1);
    EXPECT_EQ(run.status, 2) << afterPrompt;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\a'), 0);
    EXPECT_NE(run.out.find("\nERROR "), std::string::npos) << afterPrompt;
    EXPECT_NE(run.out.find(says), std::string::npos) << afterPrompt;
    EXPECT_EQ(run.out.find("Upgrade complete!"), std::string::npos);
  }

  void expectNothingChanged() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
    EXPECT_FALSE(dir.has("access.lst"));
    EXPECT_FALSE(dir.has("TOLVANE.OLD"));
    expectNoTemporaryFile();
  }

  // The state a failure in the last steps may leave: the old configuration, with the new list
  // and the kept old file beside it. A plain rerun finishes the upgrade.
  void expectOldConfigurationThatARerunFinishes() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
    expectNoTemporaryFile();
    RunResult rerun = runUpgradeIn(dir.path());
    EXPECT_EQ(rerun.status, 0);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(kTypical));
    EXPECT_EQ(dir.read("access.lst"), readFile(kTypical / "expected" / "access.lst"));
    EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
  }

  void expectNoTemporaryFile() const {
    EXPECT_FALSE(dir.has("NEWCFG.$$$"));
    EXPECT_FALSE(dir.has("ACCESS.$$$"));
    EXPECT_FALSE(dir.has("OLDCFG.$$$"));
  }

  // Puts the folder back as it was before the upgrade.
  void reset() {
    dir.write("TOLVANE.CFG", oldConfig);
    fs::remove(dir / "access.lst");
    fs::remove(dir / "TOLVANE.OLD");
  }

  std::string oldConfig;
  ScratchDir dir;
};

TEST_F(Failure, AReadOnlyFolder) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine runs only as the owner of its prefix, here root, whom no permission bits stop; a "
      "file that cannot be made is the model disk's");
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_all | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  RunResult run = runUpgradeIn(dir.path(), /*asNobody=*/true);
  fs::permissions(dir.path(), fs::perms::all);
  expectErrorScreen(run, "NEWCFG.$$$: Permission denied.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectNothingChanged();
}

// A file server's write lease on TOLVANE.CFG (its kernel oplocks): the run and the dry run wait
// for the holder to give it up, within five seconds, and otherwise say who holds the file. (The
// test reads no file while the lease is kept: its own open would wait for the lease's break.)
TEST_F(Failure, AFileServersLeaseIsWaitedOutOrNamed) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine grants no Linux lease; a Windows scanner's open is the model disk's");
  SKIP_FOR_EMULATED_BUILD(
      "qemu-user passes a lease break's signal on without the file it names "
      "on some targets (si_fd 0 under qemu-arm and qemu-s390x)");
  if (LeaseHolder::breakTime() <= 10) GTEST_SKIP() << "the system breaks a lease within the wait";
  struct Refused {
    RunResult run;
    std::chrono::steady_clock::duration waited;
  };
  std::vector<Refused> refused;
  {
    LeaseHolder holder(dir / "TOLVANE.CFG", LeaseHolder::WhenBroken::kKeepsIt);
    if (!holder.held()) GTEST_SKIP() << "no write lease here: " << holder.reason();
    for (bool dryRun : {false, true}) {
      auto start = std::chrono::steady_clock::now();
      RunResult run = dryRun ? runProgram(dir.path(), programCommand({"--dry-run"}), "")
                             : runUpgradeIn(dir.path());
      refused.push_back({run, std::chrono::steady_clock::now() - start});
    }
  }
  for (const Refused& each : refused) {
    expectErrorScreen(
        each.run,
        "ERROR - A file server or another program holds TOLVANE.CFG open: close it\n"
        "        (or stop sharing the folder) and run again. Nothing has been changed.\n");
    EXPECT_GE(each.waited, std::chrono::milliseconds(4900));
    EXPECT_LT(each.waited, std::chrono::seconds(10));
  }
  expectNothingChanged();

  LeaseHolder holder(dir / "TOLVANE.CFG", LeaseHolder::WhenBroken::kGivesItUp);
  ASSERT_TRUE(holder.held()) << holder.reason();
  RunResult run = runUpgradeIn(dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(kTypical));
  EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
}

// A limit on the size of the files the program may write (ulimit -f) fails a write as a full
// disk does: reported, with nothing changed, and no half-written file left.
TEST_F(Failure, AFileSizeLimitFailsTheWrite) {
  SKIP_FOR_WINDOWS_BUILD("Windows has no limit on the size of a process's files");
  std::vector<std::string> command = {"/bin/sh", "-c", "ulimit -f 1; exec \"$@\"", "sh"};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  RunResult run = runProgram(dir.path(), command, "y\n");
  expectErrorScreen(run, "NEWCFG.$$$: File too large.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectNothingChanged();
}

struct FaultCase {
  const char* calls;
  const char* inject;
  const char* says;
};

// Faults in writing the new configuration, each before the old one is touched.
const FaultCase kConfigFaults[] = {
    {"openat", "error=EACCES", "NEWCFG.$$$: Permission denied."},
    {"write", "error=ENOSPC", "NEWCFG.$$$: No space left on device."},
    {"write", "error=EIO", "NEWCFG.$$$: Input/output error."},
    {"fsync", "error=EIO", "NEWCFG.$$$: Input/output error."},
    {"close", "error=EIO", "NEWCFG.$$$: Input/output error."},
};

TEST_F(Failure, FaultsWritingTheNewConfiguration) {
  SKIP_FOR_WINDOWS_BUILD("these calls failing in turn is the model disk's sweep");
  for (const FaultCase& fault : kConfigFaults) {
    SCOPED_TRACE(std::string(fault.calls) + " " + fault.inject);
    reset();
    RunResult run = runWithFault(dir.path(), "NEWCFG.$$$", fault.calls, fault.inject);
    expectErrorScreen(run, fault.says);
    EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
    expectNothingChanged();
  }
}

// The list is written before anything is put in place: its failure changes nothing.
TEST_F(Failure, AFailingAccessListLeavesEverythingAsItWas) {
  SKIP_FOR_WINDOWS_BUILD("a full disk on Windows is the model disk's sweep");
  RunResult run = runWithFault(dir.path(), "ACCESS.$$$", "write", "error=ENOSPC");
  expectErrorScreen(run, "ACCESS.$$$: No space left on device.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectNothingChanged();
}

// A folder where a new file must go is found before anything changes, and named, by a run and a
// dry run alike.
TEST_F(Failure, AFolderInTheWayOfANewFileIsFoundFirst) {
  for (const char* name : {"access.lst", "NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$"}) {
    fs::create_directory(dir / name);
    for (const char* flag : {"", "--dry-run"}) {
      SCOPED_TRACE(testing::Message() << name << " " << flag);
      RunResult run =
          *flag ? runProgram(dir.path(), programCommand({flag}), "") : runUpgradeIn(dir.path());
      expectErrorScreen(
          run, std::string("- A folder named ") + name + " is in the way: move it elsewhere.");
      EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
      EXPECT_TRUE(fs::is_directory(dir / name));
      EXPECT_FALSE(dir.has("TOLVANE.OLD"));
      EXPECT_TRUE(std::string_view(name) == "access.lst" || !dir.has("access.lst"));
    }
    fs::remove(dir / name);
    expectNoTemporaryFile();
  }
}

struct KeptBackupCase {
  const char* name;  // the file the fault concerns
  const char* calls;
  const char* inject;
  std::vector<const char*> says;
  bool listInPlace;
};

// A fault in any step before the last rename leaves an earlier TOLVANE.OLD as it was, and the
// screen says what the folder holds: where no link can be made, a copy that cannot be made; a
// new list that cannot be put in place; an earlier backup that cannot be moved aside (a sticky
// folder, say, and another owner), the new list in place already.
const KeptBackupCase kKeptBackupCases[] = {
    {"OLDCFG.$$$",
     "linkat,openat",
     "error=EACCES",
     {"- The old configuration could not be kept as TOLVANE.OLD.", "OLDCFG.$$$: Permission denied.",
      "TOLVANE.CFG has not been changed."},
     false},
    {"ACCESS.$$$",
     "rename,renameat,renameat2",
     "error=EIO",
     {"- The new files could not be put in place.", "TOLVANE.CFG has not been changed."},
     false},
    {"TOLVANE.OLD",
     "renameat2",
     "error=EPERM",
     {"TOLVANE.OLD: Operation not permitted.",
      "TOLVANE.CFG has not been changed. access.lst is the new one already."},
     true},
};

TEST_F(Failure, FaultsBeforeTheLastRenameKeepTheEarlierBackup) {
  SKIP_FOR_WINDOWS_BUILD("strace injects the faults");
  for (const KeptBackupCase& c : kKeptBackupCases) {
    SCOPED_TRACE(std::string(c.calls) + " on " + c.name);
    reset();
    dir.write("TOLVANE.OLD", "the operator's own backup\r\n");
    RunResult run = runWithFault(dir.path(), c.name, c.calls, c.inject);
    for (const char* text : c.says) expectErrorScreen(run, text);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
    EXPECT_EQ(dir.read("TOLVANE.OLD"), "the operator's own backup\r\n");
    EXPECT_FALSE(dir.has("TOLVANE.O01"));
    EXPECT_EQ(dir.has("access.lst"), c.listInPlace);
    expectNoTemporaryFile();
  }
}

// On Windows an antivirus scanner or the search indexer opens a file for an instant: the open
// and the move it fails are tried again for up to two seconds (Windows errors 32, a sharing
// violation; 33, a lock violation; 5, access denied).
struct SharingCase {
  const char* call;
  const char* file;
  const char* error;  // and the calls it fails
};
const SharingCase kBriefSharing[] = {
    {"CreateFileW", "TOLVANE.CFG", "32:1-10"},
    {"CreateFileW", "TOLVANE.CFG", "33:1-10"},
    {"MoveFileExW", "NEWCFG.$$$", "32:1-10"},
    {"MoveFileExW", "NEWCFG.$$$", "5:1-10"},
};

TEST_F(Failure, ABriefSharingViolationOnWindowsIsWaitedOut) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "Windows' sharing violations";
  for (const SharingCase& c : kBriefSharing) {
    SCOPED_TRACE(std::string(c.call) + " on " + c.file + ": " + c.error);
    reset();
    RunResult run = runWithFault(dir.path(), c.file, c.call, c.error);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(kTypical));
    EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
  }
}

TEST_F(Failure, ASharingViolationThatLastsOnWindowsIsNamed) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "Windows' sharing violations";
  RunResult opened = runWithFault(dir.path(), "TOLVANE.CFG", "CreateFileW", "32");
  expectErrorScreen(
      opened,
      "ERROR - A file server or another program holds TOLVANE.CFG open: close it\n"
      "        (or stop sharing the folder) and run again. Nothing has been changed.\n");
  expectNothingChanged();
  RunResult moved = runWithFault(dir.path(), "NEWCFG.$$$", "MoveFileExW", "33");
  expectErrorScreen(moved,
                    "- The new files could not be put in place.\n"
                    "        TOLVANE.CFG: a file server or another program holds it open.\n");
  expectOldConfigurationThatARerunFinishes();
}

TEST_F(Failure, TheNewConfigurationCannotBeRenamedIntoPlace) {
  bool windows = testingWindowsBuild();
  RunResult run =
      windows ? runWithFault(dir.path(), "NEWCFG.$$$", "MoveFileExW", "17")
              : runWithFault(dir.path(), "NEWCFG.$$$", "rename,renameat,renameat2", "error=EXDEV");
  expectErrorScreen(
      run, windows ? "TOLVANE.CFG: Not same device." : "TOLVANE.CFG: Invalid cross-device link.");
  EXPECT_NE(run.out.find("- The new files could not be put in place."), std::string::npos);
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectOldConfigurationThatARerunFinishes();
}

TEST_F(Failure, AnExistingAccessListSurvivesAFailedReplacement) {
  SKIP_FOR_WINDOWS_BUILD("a failing flush on Windows is the model disk's sweep");
  dir.write("access.lst", "the operator's list\r\n");
  RunResult run = runWithFault(dir.path(), "ACCESS.$$$", "fsync", "error=EIO");
  expectErrorScreen(run, "ACCESS.$$$: Input/output error.");
  EXPECT_EQ(dir.read("access.lst"), "the operator's list\r\n");
  expectNoTemporaryFile();
}

// A read-only configuration that cannot be replaced stays as it was, read-only too (Windows takes
// the attribute off for the move, and must put it back).
TEST_F(Failure, AReadOnlyConfigurationThatCannotBeReplacedStaysReadOnly) {
  constexpr fs::perms kReadOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir / "TOLVANE.CFG", kReadOnly);
  bool windows = testingWindowsBuild();
  RunResult run =
      windows ? runWithFault(dir.path(), "NEWCFG.$$$", "MoveFileExW", "17")
              : runWithFault(dir.path(), "NEWCFG.$$$", "rename,renameat,renameat2", "error=EXDEV");
  expectErrorScreen(run, "- The new files could not be put in place.");
  EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
  EXPECT_EQ(fs::status(dir / "TOLVANE.CFG").permissions() & fs::perms::all, kReadOnly);
  expectNoTemporaryFile();
}

// A listing of the folder that fails half-way is an error with the system's reason, never a
// shorter list (which would miss TOLVANE.CFG, or a second one in another letter case).
TEST_F(Failure, AFolderThatCannotBeListedIsAnError) {
  bool windows = testingWindowsBuild();
  RunResult run = windows ? runWithFault(dir.path(), ".", "FindNextFileW", "64")
                          : runWithFault(dir.path(), ".", "getdents64", "error=EIO");
  expectErrorScreen(run, windows ? "- This folder could not be opened: Network name deleted."
                                 : "- This folder could not be opened: Input/output error.");
  EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos);
  expectNothingChanged();
}

// The folder is flushed twice: once the list and the old file are in place, and again after
// TOLVANE.CFG is.
TEST_F(Failure, TheFolderCannotBeFlushed) {
  SKIP_FOR_WINDOWS_BUILD("no folder flush on Windows: MoveFileEx writes each rename through");
  RunResult first = runWithFault(dir.path(), ".", "fsync", "error=EIO:when=1");
  expectErrorScreen(first, "- The new files could not be put in place.");
  EXPECT_NE(first.out.find(".: Input/output error."), std::string::npos);
  EXPECT_NE(first.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectOldConfigurationThatARerunFinishes();

  reset();
  RunResult last = runWithFault(dir.path(), ".", "fsync", "error=EIO:when=2");
  expectErrorScreen(last, "TOLVANE.CFG was upgraded, but the disk did not confirm it.");
  EXPECT_NE(last.out.find("access.lst is in place, and TOLVANE.OLD holds your old configuration."),
            std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(kTypical));
  EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
  expectNoTemporaryFile();
}

// A file of several megabytes is read and written in chunks: a fault or a signal at a later one,
// with some of the file read or some of a new file written already, changes nothing either.
struct LargeFileFault {
  const char* name;
  const char* calls;
  const char* inject;
  const char* says;  // the words of the error screen; none for a signal
};

const LargeFileFault kLargeFileFaults[] = {
    {"TOLVANE.CFG", "read", "error=EIO:when=5",
     "TOLVANE.CFG could not be read: Input/output error."},
    {"NEWCFG.$$$", "write", "error=ENOSPC:when=3", "NEWCFG.$$$: No space left on device."},
    {"ACCESS.$$$", "write", "error=EIO:when=2", "ACCESS.$$$: Input/output error."},
    {"TOLVANE.CFG", "read", "signal=SIGINT:when=5", nullptr},
    {"NEWCFG.$$$", "write", "signal=SIGTERM:when=3", nullptr},
};

TEST_F(Failure, FaultsPartWayThroughALargeFile) {
  SKIP_FOR_WINDOWS_BUILD("strace injects the faults; every call failing is the model disk's sweep");
  oldConfig = configText(numberedItems(150'000));
  for (const LargeFileFault& fault : kLargeFileFaults) {
    SCOPED_TRACE(std::string(fault.inject) + " at " + fault.calls + " of " + fault.name);
    reset();
    RunResult run = runWithFault(dir.path(), fault.name, fault.calls, fault.inject);
    if (fault.says) {
      expectErrorScreen(run, fault.says);
    } else {
      EXPECT_TRUE(run.status == 128 + SIGINT || run.status == 128 + SIGTERM) << run.status;
      EXPECT_TRUE(run.out.ends_with("\nInterrupted: nothing has been changed.\n") ||
                  run.out.ends_with("\nInterrupted: TOLVANE.CFG has not been changed.\n"))
          << run.out;
    }
    expectNothingChanged();
  }
}

}  // namespace
