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

class PosixProbe : public InScratchDir {
 protected:
  bool present() { return fileIsPresent(folder, "TOLVANE.CFG").has_value(); }

  platform::Folder folder;
};

// A link is never read through: it may lead to a file its planter could not read.
TEST_F(PosixProbe, ALinkGivesFalseWhereverItLeads) {
  dir.write("REAL.CFG", "x");
  for (const char* target : {"REAL.CFG", "GONE", "/dev/zero"}) {
    fs::remove(dir / "TOLVANE.CFG");
    fs::create_symlink(target, dir / "TOLVANE.CFG");
    EXPECT_FALSE(present()) << target;
  }
}

TEST_F(PosixProbe, TheOpenFileIsHeldUntilItIsDropped) {
  dir.write("TOLVANE.CFG", "x");
  int lowestFree = ::dup(0);
  ::close(lowestFree);
  {
    std::optional<platform::InputFile> file = fileIsPresent(folder, "TOLVANE.CFG");
    ASSERT_TRUE(file);
  }
  int next = ::dup(0);
  ::close(next);
  EXPECT_EQ(next, lowestFree) << "no descriptor outlives the file";
}

// A FIFO with no writer would block an ordinary open forever.
TEST_F(PosixProbe, AFifoGivesFalseWithoutBlocking) {
  ASSERT_EQ(::mkfifo("TOLVANE.CFG", 0644), 0);
  alarm(10);  // a hang fails the test instead of stalling the suite
  EXPECT_FALSE(present());
  alarm(0);
}

// A regular file that is there but cannot be opened is no missing file: the probe says why. Root
// reads any file whatever its permission bits, so the probe runs as an ordinary user in a child.
TEST_F(PosixProbe, AFileThatCannotBeOpenedForReadingSaysWhy) {
  dir.write("TOLVANE.CFG", "x");
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::all);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      ::_exit(present() ? 1 : 2);
    } catch (const UpgradeError& error) {
      ::_exit(std::string_view(error.what()) == "Permission denied" ? 0 : 4);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: probed present; 2: probed missing; 3: could not drop privileges; 4: another reason";
}

}  // namespace
