#include "driver/presence.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class Probe : public testing::Test {
 protected:
  ScratchDir dir;
  CurrentDirectory here{dir.path()};
};

TEST_F(Probe, FindsAReadableFileAndLeavesItAsItWas) {
  dir.write("TOLVANE.CFG", "settings\r\n");
  auto before = fs::last_write_time(dir / "TOLVANE.CFG");
  EXPECT_TRUE(fileIsPresent("TOLVANE.CFG"));
  EXPECT_EQ(dir.read("TOLVANE.CFG"), "settings\r\n");
  EXPECT_EQ(fs::last_write_time(dir / "TOLVANE.CFG"), before);
}

TEST_F(Probe, LeavesNoHandleOpen) {
  dir.write("TOLVANE.CFG", "x");
  int lowestFree = ::dup(0);
  ::close(lowestFree);
  ASSERT_TRUE(fileIsPresent("TOLVANE.CFG"));
  int next = ::dup(0);
  ::close(next);
  EXPECT_EQ(next, lowestFree);
}

TEST_F(Probe, NamesThatGiveFalse) {
  fs::create_directory(dir / "FOLDER");
  fs::create_symlink("GONE", dir / "DANGLING");
  EXPECT_FALSE(fileIsPresent(""));
  EXPECT_FALSE(fileIsPresent("ABSENT.CFG"));
  EXPECT_FALSE(fileIsPresent("FOLDER"));
  EXPECT_FALSE(fileIsPresent("DANGLING"));
  EXPECT_FALSE(fileIsPresent(std::string_view("\0TOLVANE.CFG", 12)));
}

TEST_F(Probe, FollowsALinkToAFile) {
  dir.write("REAL.CFG", "x");
  fs::create_symlink("REAL.CFG", dir / "TOLVANE.CFG");
  EXPECT_TRUE(fileIsPresent("TOLVANE.CFG"));
}

TEST_F(Probe, ANulEndsTheName) {
  dir.write("TOLVANE.CFG", "x");
  EXPECT_TRUE(fileIsPresent(std::string_view("TOLVANE.CFG\0.BAK", 16)));
}

TEST_F(Probe, OnlyTheFirst79CharactersCount) {
  std::string name79(79, 'A');
  dir.write(name79, "x");
  EXPECT_TRUE(fileIsPresent(name79 + "IGNORED"));
  std::string name78(78, 'B');
  dir.write(name78, "x");
  EXPECT_FALSE(fileIsPresent(name78 + "CD")) << "the 79th character is part of the name";
}

// A FIFO with no writer would block an ordinary open forever.
TEST_F(Probe, AFifoGivesFalseWithoutBlocking) {
  ASSERT_EQ(::mkfifo("TOLVANE.CFG", 0644), 0);
  alarm(10);  // a hang fails the test instead of stalling the suite
  EXPECT_FALSE(fileIsPresent("TOLVANE.CFG"));
  alarm(0);
}

TEST_F(Probe, ADeviceGivesFalse) {
  fs::create_symlink("/dev/zero", dir / "TOLVANE.CFG");
  EXPECT_FALSE(fileIsPresent("TOLVANE.CFG"));
}

// Root reads any file whatever its permission bits, so the probe runs as an ordinary user in a
// child process.
TEST_F(Probe, AFileThatCannotBeOpenedForReadingGivesFalse) {
  dir.write("TOLVANE.CFG", "x");
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::all);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(fileIsPresent("TOLVANE.CFG") ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: probed present; 3: could not drop privileges";
}

}  // namespace
