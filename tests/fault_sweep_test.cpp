// Signal sweeps on the real system: a whole upgrade, run once for every file-system call it makes,
// with the program signalled on that call (the removal of the temporary files on a signal runs
// outside the disk interface), and a few of the calls failing for real. Whatever happens, the
// operator's configuration is either the old file or the complete new one. Every call failing or
// the run killed at it, and a power loss at any point, are the model disk's sweeps
// (src/driver/upgrade_disk_test.cpp), on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTypical = fs::path(TOLLVANE_GOLDEN) / "typical";

enum class Kind { kError, kSignal };

struct Fault {
  const char* name;
  Kind kind;
  const char* inject;  // what strace does at the chosen call
  int signal = 0;
};

const Fault kFaults[] = {
    {"EIO", Kind::kError, "error=EIO"},
    {"SIGINT", Kind::kSignal, "signal=SIGINT", SIGINT},
    {"SIGTERM", Kind::kSignal, "signal=SIGTERM", SIGTERM},
    {"SIGHUP", Kind::kSignal, "signal=SIGHUP", SIGHUP},
    {"SIGQUIT", Kind::kSignal, "signal=SIGQUIT", SIGQUIT},
};

struct Call {
  const char* name;
  bool failedForReal;  // swept with EIO as well as the signals
};

// The file-system calls a run makes, each swept. CoversEveryFileCallOfARun keeps the list
// complete.
const Call
    kCalls[] =
        {
            {"openat", false},     {"read", false},           {"pread64", false},
            {"write", true},       {"fsync", true},           {"close", false},
            {"renameat", true},    {"unlinkat", false},       {"linkat", true},
            {"fchown", false},     {"fchmod", false},         {"newfstatat", false},
            {"getdents64", false}, {"fcntl", false},          {"flock", false},
            {"lseek", false},      {"sync_file_range", true}, {"fstatfs", true},
            {"renameat2", true},  // the swap of the new TOLVANE.CFG, where the file system has one
};

// Calls a run makes that touch no file: loading, memory, signals, the terminal.
const std::vector<std::string> kOtherCalls = {
    "execve",          "brk",    "mmap",         "munmap",         "mprotect",
    "arch_prctl",      "access", "prlimit64",    "getrandom",      "set_tid_address",
    "set_robust_list", "rseq",   "rt_sigaction", "rt_sigprocmask", "ioctl",
    "exit_group",      "geteuid"};

struct SweepCase {
  Fault fault;
  std::string call;
};

std::vector<SweepCase> sweepCases() {
  std::vector<SweepCase> cases;
  for (const Fault& fault : kFaults) {
    for (const Call& call : kCalls) {
      if (fault.kind == Kind::kSignal || call.failedForReal) {
        cases.push_back({fault, call.name});
      }
    }
  }
  return cases;
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.fault.name << " at " << c.call; }

// How many calls of each kind a normal upgrade makes, by strace's own count.
std::map<std::string, int> countCalls(const std::string& oldConfig) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", oldConfig);
  // The report outside the folder: a run looks at every name in it, and the sweep's runs have no
  // such file there.
  ScratchDir reports;
  fs::path report = reports / "strace-count";
  RunResult run = runProgram(dir.path(), programUnderStrace({"-c"}, report), "y\n");
  EXPECT_EQ(run.status, 0) << "a normal run";
  std::map<std::string, int> counts;
  std::istringstream table(readFile(report));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[3][0])) && w.back() != "total") {
      counts[w.back()] = std::stoi(w[3]);
    }
  }
  return counts;
}

class Sweep : public testing::TestWithParam<SweepCase> {
 protected:
  // Checks what a run with the fault at one call left behind: the old configuration, or the
  // complete set of new files; never anything in between.
  void checkFolder(const ScratchDir& dir, const RunResult& run) {
    const Fault& fault = GetParam().fault;
    ASSERT_TRUE(dir.has("TOLVANE.CFG")) << "the configuration is never missing";
    std::string config = dir.read("TOLVANE.CFG");
    bool isOld = config == oldConfig;
    ASSERT_TRUE(isOld || config == newConfig) << "TOLVANE.CFG is neither the old nor the new file";
    EXPECT_TRUE(!dir.has("access.lst") || dir.read("access.lst") == newList)
        << "access.lst is absent or complete";
    EXPECT_TRUE(!dir.has("TOLVANE.OLD") || dir.read("TOLVANE.OLD") == oldConfig)
        << "TOLVANE.OLD is absent or the old file";
    if (!isOld) expectCompleteSet(dir);

    bool saidComplete = run.out.find("Upgrade complete!") != std::string::npos;
    EXPECT_FALSE(saidComplete && isOld) << "said complete with the old configuration";
    if (fault.kind == Kind::kError) {
      EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$")) << "a temporary file is left";
      if (isOld) {
        // 1: the answer itself could not be read; 127: the program could not even start.
        EXPECT_TRUE(run.status == 1 || run.status == 2 || run.status == 127) << run.status;
        if (run.status == 2) {
          EXPECT_TRUE(saysUnchanged(run.out)) << run.out;
        }
      } else if (saidComplete) {
        EXPECT_EQ(run.status, 0);
      } else if (run.status != 0) {
        // (Status 0 without the words: the screen's own write failed, which stops no upgrade.)
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("the disk did not confirm it"), std::string::npos) << run.out;
      }
    } else {
      EXPECT_EQ(run.status, 128 + fault.signal);
    }
    if (fault.kind == Kind::kSignal) {
      EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$")) << "a temporary file is left";
      // Without a terminal there is nothing to reset: the transcript stays plain text, and its
      // last line says what the run left, truly.
      EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
      std::vector<std::string> notes = {"\nInterrupted: the upgrade is in place.\n"};
      if (isOld) {
        notes = {"\nInterrupted: nothing has been changed.\n",
                 "\nInterrupted: TOLVANE.CFG has not been changed.\n"};
      }
      // (Ended before the program began to draw, while it was still being loaded: no word.)
      EXPECT_TRUE(run.out.empty() ||
                  std::any_of(notes.begin(), notes.end(),
                              [&run](const std::string& n) { return run.out.ends_with(n); }))
          << run.out;
    }
  }

  void expectCompleteSet(const ScratchDir& dir) const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), newConfig);
    EXPECT_TRUE(dir.has("access.lst") && dir.read("access.lst") == newList);
    EXPECT_TRUE(dir.has("TOLVANE.OLD") && dir.read("TOLVANE.OLD") == oldConfig);
  }

  static bool saysUnchanged(const std::string& out) {
    for (std::string_view says : {"Nothing has been changed.", "TOLVANE.CFG has not been changed.",
                                  "TOLVANE.CFG not found in current directory."}) {
      if (out.find(says) != std::string::npos) return true;
    }
    return false;
  }

  const std::string oldConfig = readFile(kTypical / "TOLVANE.CFG");
  const std::string newConfig = expectedConfig(kTypical);
  const std::string newList = readFile(kTypical / "expected" / "access.lst");
};

TEST_P(Sweep, TheConfigurationIsAlwaysOldOrCompletelyNew) {
  SKIP_FOR_WINDOWS_BUILD("the sweep counts and fails the POSIX system calls, with strace");
  SKIP_FOR_EMULATED_BUILD("strace counts, and fails, the emulator's own calls as well");
  if (testingSanitizedBuild())
    GTEST_SKIP()
        << "the sanitizers' runtime makes file calls of its own, and fails on their faults";
  const auto& [fault, call] = GetParam();
  int calls = countCalls(oldConfig)[call];
  ASSERT_GT(calls, 0) << "a run makes no " << call << " call any more: take it off the list";
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE(testing::Message() << fault.name << " at " << call << " number " << n);
    ScratchDir dir;
    dir.write("TOLVANE.CFG", oldConfig);
    std::string inject = call + ":" + fault.inject + ":when=" + std::to_string(n);
    RunResult run = runProgram(
        dir.path(), programUnderStrace({"-e", "trace=" + call, "-e", "inject=" + inject}), "y\n");
    checkFolder(dir, run);
    if (HasFatalFailure()) return;
  }
  std::cout << "swept " << calls << " " << call << " calls with " << fault.name << "\n";
}

TEST(Sweep, CoversEveryFileCallOfARun) {
  SKIP_FOR_WINDOWS_BUILD("the sweep counts and fails the POSIX system calls, with strace");
  SKIP_FOR_EMULATED_BUILD("strace counts, and fails, the emulator's own calls as well");
  if (testingSanitizedBuild()) GTEST_SKIP() << "the sanitizers' runtime makes calls of its own";
  for (const auto& [call, count] : countCalls(readFile(kTypical / "TOLVANE.CFG"))) {
    bool swept = std::any_of(std::begin(kCalls), std::end(kCalls),
                             [&call](const Call& c) { return c.name == call; });
    bool known =
        swept || std::find(kOtherCalls.begin(), kOtherCalls.end(), call) != kOtherCalls.end();
    EXPECT_TRUE(known) << call << " (" << count << " calls) is neither swept nor known harmless";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, Sweep, testing::ValuesIn(sweepCases()),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.fault.name) + "_" + info.param.call;
                         });

}  // namespace
