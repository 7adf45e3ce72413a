// The read lease that keeps writers off the file read, on Linux: refused while a writer has the
// file open, and a writer that opens it later is let in at once and told of.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/files.h"
#include "support/emulation.h"
#include "support/in_scratch_dir.h"

namespace {

class Lease : public InScratchDir {
 protected:
  void SetUp() override {
    dir.write("TOLVANE.CFG", "settings\r\n");
    // Leases need the file's owner (or CAP_LEASE) and a file system that grants them.
    int probe = ::open("TOLVANE.CFG", O_RDONLY);
    ASSERT_GE(probe, 0);
    int granted = ::fcntl(probe, F_SETLEASE, F_RDLCK);
    int error = errno;
    ::fcntl(probe, F_SETLEASE, F_UNLCK);
    ::close(probe);
    if (granted != 0) GTEST_SKIP() << "no read lease here: " << std::strerror(error);
  }

  platform::Folder folder;
};

TEST_F(Lease, AWriterThatHasTheFileOpenIsFound) {
  int writer = ::open("TOLVANE.CFG", O_WRONLY);
  ASSERT_GE(writer, 0);
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->keepWritersOff());
  ::close(writer);
}

// The writer's open is not held up for the lease's break time (45 seconds by default): the lease
// is given up at once, and the file read tells that a writer came.
TEST_F(Lease, AWriterThatOpensTheFileLaterIsLetInAndToldOf) {
  SKIP_FOR_EMULATED_BUILD(
      "qemu-user passes a lease break's signal on without the file it names "
      "on some targets (si_fd 0 under qemu-arm and qemu-s390x)");
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->keepWritersOff());
  EXPECT_FALSE(file->writerCame());
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int writer = ::open("TOLVANE.CFG", O_WRONLY);
    ::_exit(writer >= 0 && ::write(writer, "X", 1) == 1 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(file->writerCame());
}

// Closed, the file holds no lease, and the lease's signal has its action back.
TEST_F(Lease, GoesWithTheFile) {
  struct sigaction before {};
  ::sigaction(SIGRTMIN, nullptr, &before);
  {
    std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->keepWritersOff());
  }
  struct sigaction after {};
  ::sigaction(SIGRTMIN, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  int writer = ::open("TOLVANE.CFG", O_WRONLY | O_NONBLOCK);
  EXPECT_GE(writer, 0) << "a lease would refuse a non-blocking open: " << std::strerror(errno);
  ::close(writer);
}

}  // namespace
