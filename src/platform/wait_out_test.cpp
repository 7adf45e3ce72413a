// The bounded wait for a file another program holds, on a clock that only counts.
#include "platform/wait_out.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using std::chrono::milliseconds;

// Time moves only in pause(), so `waited` is the exact sum of the pauses and a try itself takes no
// time.
struct CountingClock final : platform::WaitClock {
  milliseconds waited{0};
  int pauses = 0;
  milliseconds now() override { return waited; }
  void pause(milliseconds length) override {
    waited += length;
    ++pauses;
  }
};

TEST(WaitOut, AHoldGivenUpWithinTheBoundIsWaitedOut) {
  const platform::WaitBound bounds[] = {platform::kLeaseWait, platform::kSharingWait};
  for (const platform::WaitBound& bound : bounds) {
    CountingClock clock;
    int tries = 0;
    // Three tries fail and the fourth succeeds, so three pauses pass: 300 ms under kLeaseWait, 60
    // ms under kSharingWait.
    EXPECT_TRUE(platform::waitOut(bound, clock, [&] { return ++tries == 4; }));
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(clock.waited, 3 * bound.every);
  }
}

TEST(WaitOut, AHoldThatOutlastsTheBoundEndsTheWaitAtIt) {
  CountingClock clock;
  int tries = 0;
  // The count never drops below zero, so this try fails each time while still being counted.
  EXPECT_FALSE(platform::waitOut(platform::kLeaseWait, clock, [&] { return ++tries < 0; }));
  // Every 100 ms for 5 s: the first try, and one at each of the 50 pauses.
  EXPECT_EQ(clock.waited, milliseconds(5000));
  EXPECT_EQ(tries, 51);
  CountingClock windows;
  EXPECT_FALSE(platform::waitOut(platform::kSharingWait, windows, [] { return false; }));
  // 100 pauses of 20 ms: the one that ends exactly on the bound is still made.
  EXPECT_EQ(windows.waited, milliseconds(2000));
}

TEST(WaitOut, AFileThatIsNotHeldIsNeverWaitedFor) {
  CountingClock clock;
  EXPECT_TRUE(platform::waitOut(platform::kLeaseWait, clock, [] { return true; }));
  // The first try comes before any pause, so a free file costs no delay.
  EXPECT_EQ(clock.pauses, 0);
}

TEST(WaitOut, ATryThatFailsOtherwiseEndsTheWaitWithItsError) {
  CountingClock clock;
  EXPECT_THROW(platform::waitOut(platform::kLeaseWait, clock,
                                 []() -> bool { throw std::runtime_error("I/O error"); }),
               std::runtime_error);
  // The error leaves waitOut() from the first try; had it been taken for a hold, a pause would
  // show here.
  EXPECT_EQ(clock.pauses, 0);
}

TEST(WaitOut, TheRefusalNamesTheFileAsFound) {
  UpgradeError error = platform::heldOpenError("tolvane.cfg");
  EXPECT_EQ(error.kind, ErrorKind::kHeldOpen);
  EXPECT_EQ(error.file, "tolvane.cfg");
}

}  // namespace
