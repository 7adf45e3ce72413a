// Failures while the new files are written: each is reported, and nothing is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.h"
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
  }

  // Runs the upgrade with `calls` failing as `inject` says, wherever they concern the file
  // `name` of the folder.
  RunResult runWithFault(std::string_view name, const std::string& calls,
                         const std::string& inject) {
    // strace matches a name as the call gives it, and a descriptor by its full path.
    std::string path = (dir / name).lexically_normal().string();
    return runProgram(
        dir.path(),
        programUnderStrace({"-P", std::string(name), "-P", path, "-e", "trace=" + calls, "-e",
                            "inject=" + calls + ":" + inject}),
        "y\n");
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
  SKIP_FOR_WINDOWS_BUILD();
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_all | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  RunResult run = runUpgradeIn(dir.path(), /*asNobody=*/true);
  expectErrorScreen(run, "NEWCFG.$$$: Permission denied.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectNothingChanged();
}

TEST_F(Failure, AFolderInTheWayOfTheTemporaryFile) {
  fs::create_directory(dir / "NEWCFG.$$$");
  RunResult run = runUpgradeIn(dir.path());
  expectErrorScreen(run, "NEWCFG.$$$: ");  // the system's reason differs between systems
  EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
  EXPECT_TRUE(fs::is_directory(dir / "NEWCFG.$$$")) << "what was in the way is left alone";
  EXPECT_FALSE(dir.has("access.lst"));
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
  SKIP_FOR_WINDOWS_BUILD();
  for (const FaultCase& fault : kConfigFaults) {
    SCOPED_TRACE(std::string(fault.calls) + " " + fault.inject);
    reset();
    RunResult run = runWithFault("NEWCFG.$$$", fault.calls, fault.inject);
    expectErrorScreen(run, fault.says);
    EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
    expectNothingChanged();
  }
}

// The list is written before anything is put in place: its failure changes nothing.
TEST_F(Failure, AFailingAccessListLeavesEverythingAsItWas) {
  SKIP_FOR_WINDOWS_BUILD();
  RunResult run = runWithFault("ACCESS.$$$", "write", "error=ENOSPC");
  expectErrorScreen(run, "ACCESS.$$$: No space left on device.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectNothingChanged();
}

TEST_F(Failure, TheOldFileCannotBeKept) {
  SKIP_FOR_WINDOWS_BUILD();
  fs::create_directory(dir / "TOLVANE.OLD");
  fs::create_directory(dir / "TOLVANE.OLD" / "in the way");
  RunResult run = runUpgradeIn(dir.path());
  expectErrorScreen(run, "- The old configuration could not be kept as TOLVANE.OLD.");
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), oldConfig);
  EXPECT_FALSE(dir.has("access.lst"));
  expectNoTemporaryFile();
}

TEST_F(Failure, TheNewConfigurationCannotBeRenamedIntoPlace) {
  SKIP_FOR_WINDOWS_BUILD();
  RunResult run = runWithFault("NEWCFG.$$$", "rename,renameat,renameat2", "error=EXDEV");
  expectErrorScreen(run, "TOLVANE.CFG: Invalid cross-device link.");
  EXPECT_NE(run.out.find("- The new files could not be put in place."), std::string::npos);
  EXPECT_NE(run.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectOldConfigurationThatARerunFinishes();
}

TEST_F(Failure, AnExistingAccessListSurvivesAFailedReplacement) {
  SKIP_FOR_WINDOWS_BUILD();
  dir.write("access.lst", "the operator's list\r\n");
  RunResult run = runWithFault("ACCESS.$$$", "fsync", "error=EIO");
  expectErrorScreen(run, "ACCESS.$$$: Input/output error.");
  EXPECT_EQ(dir.read("access.lst"), "the operator's list\r\n");
  expectNoTemporaryFile();
}

// The folder is flushed twice: once the list and the old file are in place, and again after
// TOLVANE.CFG is.
TEST_F(Failure, TheFolderCannotBeFlushed) {
  SKIP_FOR_WINDOWS_BUILD();
  RunResult first = runWithFault(".", "fsync", "error=EIO:when=1");
  expectErrorScreen(first, "- The new files could not be put in place.");
  EXPECT_NE(first.out.find(".: Input/output error."), std::string::npos);
  EXPECT_NE(first.out.find("TOLVANE.CFG has not been changed."), std::string::npos);
  expectOldConfigurationThatARerunFinishes();

  reset();
  RunResult last = runWithFault(".", "fsync", "error=EIO:when=2");
  expectErrorScreen(last, "TOLVANE.CFG was upgraded, but the disk did not confirm it.");
  EXPECT_NE(last.out.find("access.lst and TOLVANE.OLD are in place too."), std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(kTypical));
  EXPECT_EQ(dir.read("TOLVANE.OLD"), oldConfig);
  expectNoTemporaryFile();
}

}  // namespace
