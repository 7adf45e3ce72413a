// A write lease another program holds on the file read, as a file server's oplocks do: the
// non-blocking open is refused while it lasts, and is tried again within a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/files.h"
#include "platform/wait_out.h"
#include "support/emulation.h"
#include "support/in_scratch_dir.h"
#include "support/lease_holder.h"

namespace {

using std::chrono::milliseconds;

// Counts the time asked for, and waits a little of it for real, so that a holder can answer.
struct QuickClock final : platform::WaitClock {
  milliseconds waited{0};
  milliseconds now() override { return waited; }
  void pause(milliseconds length) override {
    waited += length;
    ::usleep(1000);
  }
};

class HeldFile : public InScratchDir {
 protected:
  void SetUp() override { dir.write("TOLVANE.CFG", "settings\r\n"); }

  // The lease taken, or the test skipped where the system grants none here.
  std::unique_ptr<LeaseHolder> hold(LeaseHolder::WhenBroken whenBroken) {
    auto holder = std::make_unique<LeaseHolder>(dir / "TOLVANE.CFG", whenBroken);
    if (!holder->held()) return nullptr;
    return holder;
  }

  QuickClock clock;
  std::unique_ptr<platform::Disk> disk = platform::systemDiskWith(clock);
  platform::Folder folder{*disk};
};

TEST_F(HeldFile, AHolderThatKeepsItIsRefusedByNameAtTheBound) {
  if (LeaseHolder::breakTime() <= 5) GTEST_SKIP() << "the system breaks a lease within the wait";
  auto holder = hold(LeaseHolder::WhenBroken::kKeepsIt);
  if (!holder) GTEST_SKIP() << "no write lease here";
  try {
    platform::InputFile::open(folder, "TOLVANE.CFG");
    ADD_FAILURE() << "opened a file another program holds";
  } catch (const UpgradeError& error) {
    EXPECT_EQ(error.kind, ErrorKind::kHeldOpen);
    EXPECT_EQ(error.file, "TOLVANE.CFG");
  }
  EXPECT_EQ(clock.waited, milliseconds(5000));
}

TEST_F(HeldFile, AHolderThatGivesItUpWhenBrokenLetsTheFileBeRead) {
  SKIP_FOR_EMULATED_BUILD(
      "qemu-user passes a lease break's signal on without the file it names "
      "on some targets (si_fd 0 under qemu-arm and qemu-s390x)");
  auto holder = hold(LeaseHolder::WhenBroken::kGivesItUp);
  if (!holder) GTEST_SKIP() << "no write lease here";
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
  ASSERT_TRUE(file);
  EXPECT_GT(clock.waited, milliseconds(0)) << "the lease was never met";
  EXPECT_LT(clock.waited, milliseconds(5000));
  char buffer[32];
  EXPECT_EQ(file->read(buffer, sizeof buffer), 10U);
}

}  // namespace
