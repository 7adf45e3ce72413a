// Whole upgrades of small fixture folders, compared byte for byte with the files expected.
//
// Each folder under golden/ holds a version 1.2 TOLVANE.CFG and, under expected/, the
// TOLVANE.CFG (its head: support/golden.h) and access.lst that the upgrade must leave, and
// changes.txt, the rows of what it changes that the dry run and the transcript show.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = TOLLVANE_GOLDEN;

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kGolden)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `command` with the bytes beyond ASCII shown as an 8-bit terminal takes them, whatever the
// locale the tests run in.
std::vector<std::string> inTheCLocale(const std::vector<std::string>& command) {
  std::vector<std::string> inLocale = {"env", "LC_ALL=C"};
  inLocale.insert(inLocale.end(), command.begin(), command.end());
  return inLocale;
}

class Golden : public testing::TestWithParam<std::string> {
 protected:
  fs::path fixture() const { return kGolden / GetParam(); }
  // The list of what the upgrade changes, below its heading.
  std::string changes(std::string_view heading) const {
    return "\n" + std::string(heading) + "\n" + readFile(fixture() / "expected" / "changes.txt") +
           "\n";
  }
};

TEST_P(Golden, UpgradesByteForByte) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", readFile(fixture() / "TOLVANE.CFG"));
  RunResult run = runProgram(dir.path(), inTheCLocale(programCommand()), "y\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(" - Writing ACCESS.LST file\n" +
                         changes("What the upgrade changed in TOLVANE.CFG:") + "Upgrade complete!"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(fixture()));
  EXPECT_EQ(dir.read("access.lst"), readFile(fixture() / "expected" / "access.lst"));
  EXPECT_EQ(dir.read("TOLVANE.OLD"), readFile(fixture() / "TOLVANE.CFG")) << "the old file kept";
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}))
      << "no temporary file is left";
}

// The calls that change a folder, as strace reports them: none may appear in a dry run.
bool changesTheFolder(const std::string& call) {
  for (std::string_view sign : {"O_CREAT", "O_WRONLY", "O_RDWR", "unlink", "rename", "link(",
                                "linkat(", "mkdir", "fchown", "fchmod", "truncate"}) {
    if (call.find(sign) != std::string::npos) return true;
  }
  return false;
}

// A dry run reads the folder as a run would and says what the run would do; it asks nothing,
// and changes and creates nothing, not even for a moment.
TEST_P(Golden, ADryRunSaysWhatARunWouldDoAndTouchesNothing) {
  ScratchDir dir;
  std::string old = readFile(fixture() / "TOLVANE.CFG");
  dir.write("TOLVANE.CFG", old);
  fs::path report = dir.path().parent_path() / (dir.path().filename().string() + ".calls");
  std::vector<std::string> command = programCommand({"--dry-run"});
  if (!testingWindowsBuild()) {
    command = programUnderStrace({"-e", "trace=%file,%desc"}, report.string());
    command.push_back("--dry-run");
  }
  RunResult run = runProgram(dir.path(), inTheCLocale(command), "");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(" - Reading OLD Configuration file\n" +
                         changes("What a run would change in TOLVANE.CFG:") +
                         "A run would upgrade TOLVANE.CFG ("),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\nNothing has been changed.\n")) << run.out;
  EXPECT_EQ(run.out.find("(Y/N)"), std::string::npos) << "nothing is asked";
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TOLVANE.CFG"});
  EXPECT_EQ(dir.read("TOLVANE.CFG"), old);
  if (testingWindowsBuild()) return;
  std::istringstream calls(readFile(report));
  fs::remove(report);
  for (std::string call; std::getline(calls, call);) {
    // (The dynamic loader's own files and the terminal are not the folder's.)
    if (call.find(dir.path().string()) == std::string::npos &&
        call.find("\"") != std::string::npos && call.find("\"/") != std::string::npos) {
      continue;
    }
    EXPECT_FALSE(changesTheFolder(call)) << call;
  }
}

// What the screen says of the version 2.0 file the upgrade leaves, with the signs that tell.
const std::string kUpgradedAlready =
    "TOLVANE.CFG is already a version 2.0 configuration:\n"
    "        line 5 is the version 2.0 title, line 7 is BELL.\n";

// What the upgrade leaves is known for version 2.0: run on it, the program refuses it and
// changes nothing.
TEST_P(Golden, ItsUpgradeIsRefusedAsVersion2) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", expectedConfig(fixture()));
  RunResult run = runUpgradeIn(dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(kUpgradedAlready), std::string::npos)
      << run.out.substr(run.out.rfind("(Y/N)"));
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(fixture()));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TOLVANE.CFG"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, testing::ValuesIn(fixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

class Upgrade : public testing::Test {
 protected:
  Upgrade() { dir.write("TOLVANE.CFG", readFile(kGolden / "typical" / "TOLVANE.CFG")); }
  std::string expected(std::string_view name) const {
    const fs::path typical = kGolden / "typical";
    return name == "TOLVANE.CFG" ? expectedConfig(typical) : readFile(typical / "expected" / name);
  }
  ScratchDir dir;
};

TEST_F(Upgrade, ASecondRunIsRefusedAndChangesNothing) {
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  dir.write("access.lst", "edited by the operator\r\n");
  RunResult second = runUpgradeIn(dir.path());
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(
      second.out.find("The upgrade is done: TOLVANE.CFG is already a version 2.0 "
                      "configuration:\nline 5 is the version 2.0 title, line 7 is BELL.\n"
                      "TOLVANE.OLD holds the original: tollvane-upgrade --undo puts it back."),
      std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Upgrade complete!"), std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expected("TOLVANE.CFG"));
  EXPECT_EQ(dir.read("access.lst"), "edited by the operator\r\n");
}

TEST_F(Upgrade, KeepsTheOldFilesPermissionBits) {
  SKIP_FOR_WINDOWS_BUILD("no permission bits on Windows: its read-only attribute is Hostile's");
  fs::permissions(dir / "TOLVANE.CFG",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  EXPECT_EQ(fs::status(dir / "TOLVANE.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Upgrade, ReplacesFilesUnderTheLetterCaseTheyHave) {
  std::string old = dir.read("TOLVANE.CFG");
  fs::rename(dir / "TOLVANE.CFG", dir / "tolvane.cfg");
  dir.write("ACCESS.LST", "an old list\r\n");
  dir.write("Tolvane.Old", "an older configuration\r\n");
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("tolvane.cfg"), expected("TOLVANE.CFG"));
  EXPECT_EQ(dir.read("ACCESS.LST"), expected("access.lst"));
  EXPECT_EQ(dir.read("Tolvane.Old"), old);
  // The earlier backup is another file: it is kept under the next number, and the screen says so.
  EXPECT_EQ(dir.read("TOLVANE.O01"), "an older configuration\r\n");
  EXPECT_NE(run.out.find("The original is kept as Tolvane.Old, the earlier Tolvane.Old as "
                         "TOLVANE.O01.\n"),
            std::string::npos)
      << run.out;
  // The new files are named as they are in the folder, where letter case counts.
  EXPECT_NE(run.out.find("Upgrade complete! Copy " +
                         std::string(testingWindowsBuild() ? "TOLVANE.CFG and ACCESS.LST"
                                                           : "tolvane.cfg and ACCESS.LST")),
            std::string::npos);
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"ACCESS.LST", "TOLVANE.O01", "Tolvane.Old", "tolvane.cfg"}));
}

// A TOLVANE.OLD that is the old file itself under a second name (a run killed just before its
// last rename leaves one) is simply kept: no temporary name is left beside it.
TEST_F(Upgrade, ATolvaneOldThatIsTheFileItselfStaysAndNothingIsLeft) {
  fs::create_hard_link(dir / "TOLVANE.CFG", dir / "TOLVANE.OLD");
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  EXPECT_EQ(dir.read("TOLVANE.OLD"), readFile(kGolden / "typical" / "TOLVANE.CFG"));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}));
}

// Earlier backups are numbered in the order they were made, and none is ever overwritten.
TEST_F(Upgrade, KeepsEveryEarlierBackupUnderTheNextNumber) {
  dir.write("TOLVANE.OLD", "the second backup\r\n");
  dir.write("TOLVANE.O01", "the first backup\r\n");
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  EXPECT_EQ(dir.read("TOLVANE.O01"), "the first backup\r\n");
  EXPECT_EQ(dir.read("TOLVANE.O02"), "the second backup\r\n");
  EXPECT_EQ(dir.read("TOLVANE.OLD"), readFile(kGolden / "typical" / "TOLVANE.CFG"));
}

// What a killed run leaves: its temporary files, and perhaps the new list and the kept old file
// beside the old configuration. A plain rerun finishes the job.
TEST_F(Upgrade, ARerunFinishesWhatAKilledRunLeft) {
  dir.write("NEWCFG.$$$", "half a file from a run that was killed");
  dir.write("ACCESS.$$$", "half a list");
  dir.write("access.lst", expected("access.lst"));
  dir.write("OLDCFG.$$$", "half a copy");
  // Put in place by the killed run: the same bytes as TOLVANE.CFG, so nothing to keep aside.
  dir.write("TOLVANE.OLD", readFile(kGolden / "typical" / "TOLVANE.CFG"));
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expected("TOLVANE.CFG"));
  EXPECT_EQ(dir.read("TOLVANE.OLD"), readFile(kGolden / "typical" / "TOLVANE.CFG"));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}));
}

TEST_F(Upgrade, ATemporaryNameThatIsALinkIsReplacedNotFollowed) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine takes a POSIX symbolic link for the file it leads to, and deletes that; it makes no "
      "Windows links");
  dir.write("elsewhere", "must survive");
  fs::create_symlink("elsewhere", dir / "NEWCFG.$$$");
  ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
  EXPECT_EQ(dir.read("elsewhere"), "must survive");
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expected("TOLVANE.CFG"));
}

TEST_F(Upgrade, ShowsEachStageThenCompletion) {
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0);
  std::size_t reading = run.out.find("\n - Reading OLD Configuration file\n");
  std::size_t writing = run.out.find("\n - Writing NEW Configuration file\n");
  std::size_t access = run.out.find("\n - Writing ACCESS.LST file\n");
  std::size_t complete = run.out.find("Upgrade complete!");
  ASSERT_NE(complete, std::string::npos);
  EXPECT_LT(reading, writing);
  EXPECT_LT(writing, access);
  EXPECT_LT(access, complete);
  EXPECT_TRUE(
      run.out.ends_with("\n                  to your Tollvane working directory.\n"
                        "The original is kept as TOLVANE.OLD.\n"))
      << "no notes for item lines of seven fields: " << run.out.substr(complete);
}

// Item lines without seven fields are named after the completion message, in the transcript as
// on the screen; the files are upgraded as ever, those lines too.
TEST_F(Upgrade, NamesTheItemLinesWithoutSevenFields) {
  const fs::path fixture = kGolden / "item-without-comma";
  dir.write("TOLVANE.CFG", readFile(fixture / "TOLVANE.CFG"));
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "\n                  to your Tollvane working directory.\n"
      "The original is kept as TOLVANE.OLD: tollvane-upgrade --undo puts it back.\n"
      "Line 14 (NOCOMMA): 1 field, version 1.2 has 7. It looks cut short.\n"))
      << run.out.substr(run.out.rfind("Upgrade complete!"));
  EXPECT_EQ(dir.read("TOLVANE.CFG"), expectedConfig(fixture));
}

}  // namespace
