// The tests' way of running a program to its end: it must take all of both output streams,
// however much of each comes and in whatever order.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(RunProgram, TakesBothStreamsWhicheverFillsFirst) {
  // A run that waited on one stream while the other filled would hang: end it instead.
  ::alarm(60);
  // Far more than a pipe holds on standard error before standard output has a byte, then the
  // other way round.
  RunResult run = runProgram(std::filesystem::temp_directory_path(),
                             {"/bin/sh", "-c",
                              "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero; "
                              "echo end >&2; exit 3"},
                             "");
  ::alarm(0);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, std::string(300'000, '\0'));
  EXPECT_EQ(run.err, std::string(300'000, '\0') + "end\n");
}

}  // namespace
