#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The guard keeps its reset where a signal handler can reach it, in a buffer of fixed size: a
// longer one is refused, never cut short without a word.
TEST(TerminalGuard, RefusesAResetLongerThanItKeeps) {
  std::string reset(platform::kLongestTerminalReset + 1, 'x');
  EXPECT_THROW(platform::TerminalGuard{reset}, std::length_error);
}

}  // namespace
