// Inputs no operator should have, and some an operator may well have: each ends in a clear
// error or a correct upgrade, with nothing lost, no hang and bounded memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/config_text.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::size_t countLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

class Hostile : public testing::Test {
 protected:
  // An upgrade that completed: both files whole, with the notes and the legend at their ends.
  void expectUpgraded(const RunResult& run, std::size_t items) {
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
    std::string config = dir.read("TOLVANE.CFG");
    std::string list = dir.read("access.lst");
    EXPECT_EQ(countLines(config), 13 + items + 43);
    EXPECT_TRUE(config.ends_with("\r\nD - Discover\r\n"));
    EXPECT_EQ(countLines(list), items + 2);
    EXPECT_TRUE(list.ends_with("\r\nItem/Level Name Purchasing:Current Security Level\r\n"));
    EXPECT_TRUE(dir.has("TOLVANE.OLD"));
    EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$"));
  }

  // A refusal: exit status 2, the reason on the screen, the folder as it was.
  void expectRefused(const RunResult& run, std::string_view says) {
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find(says), std::string::npos) << run.out.substr(run.out.rfind("(Y/N)"));
    EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD"));
    EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$"));
  }

  // Runs the upgrade; its memory may grow with the input, but to at most one and a half times
  // the input's size, plus 8 MiB.
  RunResult runWithinMemory(std::size_t inputBytes) {
    long peakKiB = 0;
    RunResult run = runUpgradeMeasuringMemory(dir.path(), peakKiB);
    // Wine's own memory, or the sanitizers' shadow memory, would count.
    if (!testingWindowsBuild() && !testingSanitizedBuild()) {
      EXPECT_LE(peakKiB, static_cast<long>(inputBytes / 1024 * 3 / 2 + 8 * 1024));
    }
    return run;
  }

  ScratchDir dir;
};

// A file cut short has no thirteenth setting to read: upgrading it would make settings up.
TEST_F(Hostile, FilesCutShortAreRefused) {
  const std::string kCutShort[] = {
      "",
      "\x1a",
      "\x1a\r\nmore",
      "\r\n\r\n \r\n\r\n",
      "Harbor Light\r\n",
      "Harbor Light\r\ntwo",
      std::string(1024 * 1024, '\0'),
      settingLinesWith({{13, ""}}),
      kSettingLines.substr(0, kSettingLines.rfind("6\r\n")),
  };
  for (const std::string& content : kCutShort) {
    SCOPED_TRACE(testing::PrintToString(content.substr(0, 40)));
    dir.write("TOLVANE.CFG", content);
    expectRefused(runUpgradeIn(dir.path()), "TOLVANE.CFG ends before its thirteenth setting.");
    EXPECT_EQ(dir.read("TOLVANE.CFG"), content);
  }
  dir.write("TOLVANE.CFG", kSettingLines);
  expectUpgraded(runUpgradeIn(dir.path()), 0);
}

TEST_F(Hostile, RandomBytesAreUpgradedByTheRules) {
  std::mt19937 random(20261223);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::replace(noise.begin(), noise.end(), '\x1a', 'z');  // a Ctrl-Z would end the file early
  dir.write("TOLVANE.CFG", noise);
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(dir.read("TOLVANE.CFG").ends_with("\r\nD - Discover\r\n"));
  EXPECT_TRUE(dir.has("access.lst"));
}

TEST_F(Hostile, NulBytesPassThrough) {
  std::string item("GO\0LD,1,2,3,Y,N,De\0sc", 21);
  dir.write("TOLVANE.CFG",
            configText({item}, settingLinesWith({{1, std::string_view("Har\0bor", 7)}})));
  RunResult run = runUpgradeIn(dir.path());
  expectUpgraded(run, 1);
  EXPECT_TRUE(dir.read("TOLVANE.CFG").starts_with(std::string("Har\0bor\r\n", 9)));
  EXPECT_NE(dir.read("TOLVANE.CFG").find(item + ",,,1\r\n"), std::string::npos);
  EXPECT_TRUE(dir.read("access.lst").starts_with(std::string("GO\0LD:ALL\r\n", 11)));
}

TEST_F(Hostile, ASingleFiftyMegabyteLine) {
  std::string line(50 * 1024 * 1024, 'x');
  dir.write("TOLVANE.CFG", settingLinesWith({{1, line}}));
  RunResult run = runWithinMemory(line.size());
  expectUpgraded(run, 0);
  EXPECT_TRUE(dir.read("TOLVANE.CFG").starts_with(line + "\r\n"));
}

TEST_F(Hostile, AMillionShortItems) {
  constexpr int kItems = 1'000'000;
  std::vector<std::string> items;
  for (int i = 0; i < kItems; ++i) items.push_back("L" + std::to_string(i) + ",1");
  std::string config = configText(items);
  dir.write("TOLVANE.CFG", config);
  RunResult run = runWithinMemory(config.size());
  expectUpgraded(run, kItems);
  std::string list = dir.read("access.lst");
  EXPECT_TRUE(list.starts_with("L0:ALL\r\nL1:ALL\r\n"));
  EXPECT_NE(list.find("\r\nL999999:ALL\r\n;------"), std::string::npos);
}

// (Windows has folders there too, but no FIFOs or device files.)
TEST_F(Hostile, ThingsThatAreNoFileAreNotFound) {
  std::string message = "TOLVANE.CFG not found in current directory.";
  if (!testingWindowsBuild()) {
    ASSERT_EQ(::mkfifo((dir / "TOLVANE.CFG").c_str(), 0644), 0);
    expectRefused(runUpgradeIn(dir.path()), message);
    EXPECT_TRUE(fs::is_fifo(dir / "TOLVANE.CFG"));
    fs::remove(dir / "TOLVANE.CFG");

    ASSERT_EQ(::mknod((dir / "TOLVANE.CFG").c_str(), S_IFCHR | 0644, ::makedev(1, 5)), 0);
    expectRefused(runUpgradeIn(dir.path()), message);
    EXPECT_TRUE(fs::is_character_file(dir / "TOLVANE.CFG"));
    fs::remove(dir / "TOLVANE.CFG");
  }

  fs::create_directory(dir / "TOLVANE.CFG");
  expectRefused(runUpgradeIn(dir.path()), message);
  EXPECT_TRUE(fs::is_directory(dir / "TOLVANE.CFG"));
}

// A link may lead anywhere: to the door's live file, or to one that whoever planted it could
// not read. It is never read through; the operator is asked for a copy.
TEST_F(Hostile, ALinkIsRefusedAndLeftAlone) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine takes a POSIX symbolic link for the file it leads to; it makes no Windows links");
  ScratchDir elsewhere;
  std::string old = configText({"GOLD,1"});
  elsewhere.write("TOLVANE.CFG", old);
  for (fs::path target : {elsewhere / "TOLVANE.CFG", fs::path("/dev/zero"), fs::path("GONE")}) {
    SCOPED_TRACE(target);
    fs::remove(dir / "TOLVANE.CFG");
    fs::create_symlink(target, dir / "TOLVANE.CFG");
    expectRefused(runUpgradeIn(dir.path()),
                  "TOLVANE.CFG is a symbolic link: put a copy of the file here.");
    EXPECT_EQ(fs::read_symlink(dir / "TOLVANE.CFG"), target);
  }
  EXPECT_EQ(elsewhere.read("TOLVANE.CFG"), old);
}

TEST_F(Hostile, AReadOnlyConfigurationInAWritableFolderIsUpgradedAndStaysReadOnly) {
  constexpr fs::perms kReadOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  dir.write("TOLVANE.CFG", configText({"GOLD,1"}));
  fs::permissions(dir / "TOLVANE.CFG", kReadOnly);
  fs::permissions(dir.path(), fs::perms::all);
  expectUpgraded(runUpgradeIn(dir.path(), /*asNobody=*/true), 1);
  EXPECT_EQ(fs::status(dir / "TOLVANE.CFG").permissions() & fs::perms::all, kReadOnly);
}

// The operator sees the file with ls: the screen says why it cannot be read, not that it is
// gone. (Wine runs only as the owner of its prefix, here root, whom no permission bits stop: the
// Windows build is denied the file through its test seam.)
TEST_F(Hostile, AnUnreadableConfigurationSaysWhy) {
  std::string old = configText({"GOLD,1"});
  dir.write("TOLVANE.CFG", old);
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::all);
  bool windows = testingWindowsBuild();
  RunResult run =
      windows ? runProgram(dir.path(), windowsProgramWithFault("CreateFileW", "TOLVANE.CFG", "5"),
                           "y\n")
              : runUpgradeIn(dir.path(), /*asNobody=*/true);
  expectRefused(run, windows ? "TOLVANE.CFG could not be read: Access denied."
                             : "TOLVANE.CFG could not be read: Permission denied.");
  EXPECT_EQ(dir.read("TOLVANE.CFG"), old);
}

}  // namespace
