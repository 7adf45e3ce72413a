#include "driver/stages.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

struct StepCase {
  const char* name;
  std::function<void()> fail;
  ErrorKind kind;
  const char* file;
  const char* reason;
};

// What leaves a step: a failed call as the step's failure, file and reason kept; a failure no
// step foresaw as the step's too, in the program's name; an error of its own kind as it is; and
// within a step inside another, the inner one's.
const StepCase kStepCases[] = {
    {"FailedCall",
     [] { throw UpgradeError(ErrorKind::kSystem, "NEWCFG.$$$", "No space left on device"); },
     ErrorKind::kWriteConfig, "NEWCFG.$$$", "No space left on device"},
    {"OwnKind",
     [] { throw UpgradeError(ErrorKind::kChanged, "TOLVANE.CFG", "changed while it was read"); },
     ErrorKind::kChanged, "TOLVANE.CFG", "changed while it was read"},
    {"NoMemory", [] { throw std::bad_alloc(); }, ErrorKind::kWriteConfig, "tollvane-upgrade",
     "out of memory"},
    {"Unforeseen", [] { throw std::length_error("too many files to remove on a signal"); },
     ErrorKind::kWriteConfig, "tollvane-upgrade", "too many files to remove on a signal"},
    {"InnerStep",
     [] {
       inStep(ErrorKind::kPlace, [] { throw UpgradeError(ErrorKind::kSystem, ".", "I/O error"); });
     },
     ErrorKind::kPlace, ".", "I/O error"},
};

TEST(Steps, WhatLeavesAStepIsTheStepsFailure) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.name);
    try {
      inStep(ErrorKind::kWriteConfig, c.fail);
      ADD_FAILURE() << "nothing left the step";
    } catch (const UpgradeError& error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.file, c.file);
      EXPECT_STREQ(error.what(), c.reason);
    }
  }
}

}  // namespace
