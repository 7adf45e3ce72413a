// What the probe gives for what only POSIX systems have: links, FIFOs, devices, permissions.
#include "driver/presence.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/in_scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using PosixProbe = InScratchDir;

TEST_F(PosixProbe, ADanglingLinkGivesFalse) {
  fs::create_symlink("GONE", dir / "TOLVANE.CFG");
  EXPECT_FALSE(fileIsPresent("TOLVANE.CFG"));
}

TEST_F(PosixProbe, LeavesNoHandleOpen) {
  dir.write("TOLVANE.CFG", "x");
  int lowestFree = ::dup(0);
  ::close(lowestFree);
  ASSERT_TRUE(fileIsPresent("TOLVANE.CFG"));
  int next = ::dup(0);
  ::close(next);
  EXPECT_EQ(next, lowestFree);
}

TEST_F(PosixProbe, FollowsALinkToAFile) {
  dir.write("REAL.CFG", "x");
  fs::create_symlink("REAL.CFG", dir / "TOLVANE.CFG");
  EXPECT_TRUE(fileIsPresent("TOLVANE.CFG"));
}

// A FIFO with no writer would block an ordinary open forever.
TEST_F(PosixProbe, AFifoGivesFalseWithoutBlocking) {
  ASSERT_EQ(::mkfifo("TOLVANE.CFG", 0644), 0);
  alarm(10);  // a hang fails the test instead of stalling the suite
  EXPECT_FALSE(fileIsPresent("TOLVANE.CFG"));
  alarm(0);
}

TEST_F(PosixProbe, ADeviceGivesFalse) {
  fs::create_symlink("/dev/zero", dir / "TOLVANE.CFG");
  EXPECT_FALSE(fileIsPresent("TOLVANE.CFG"));
}

// Root reads any file whatever its permission bits, so the probe runs as an ordinary user in a
// child process.

// Root reads any file whatever its permission bits, so the probe runs as an ordinary user in a
// child process.
TEST_F(PosixProbe, AFileThatCannotBeOpenedForReadingGivesFalse) {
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
