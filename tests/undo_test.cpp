// --undo as the operator runs it, after a real upgrade: the original back, the list gone, the
// refusals with their mends, and what a run after an upgrade says.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/config_text.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Item line 2 has a comma in its description: a line to mend, line 15 of either file.
const std::string kOriginal =
    configText({"GOLD,1500,30,0,Y,Y,Gold membership", "SILVER,900,30,0,Y,N,Silver, monthly"});

// Each test gets its own folder in which a real upgrade of kOriginal has just succeeded. The tests
// then compare whole files with the two states a run may leave, upgraded or undone.
class Undo : public testing::Test {
 protected:
  void SetUp() override {
    dir.write("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runUpgradeIn(dir.path()).status, 0);
    upgraded = dir.read("TOLVANE.CFG");
    // Were the two texts equal, the checks below could not tell an undone folder from an upgraded
    // one.
    ASSERT_NE(upgraded, kOriginal);
  }

  // The default input answers one question; a test that expects no question, or another answer,
  // passes its own.
  RunResult run(std::vector<std::string> arguments, const std::string& input = "y\n") const {
    return runProgram(dir.path(), programCommand(std::move(arguments)), input);
  }

  // Searches standard output after CR LF has become LF, so a text with line ends matches for both
  // builds. An empty text is found in any output.
  static bool says(const RunResult& run, std::string_view text) {
    return run.out.find(text) != std::string::npos;
  }

  void expectUpgraded() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), upgraded);
    EXPECT_EQ(dir.read("TOLVANE.OLD"), kOriginal);
    EXPECT_TRUE(dir.has("access.lst"));
  }

  // An undo leaves TOLVANE.OLD in place, so the original then stands under both names. The
  // temporary names must be free again.
  void expectUndone() const {
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kOriginal);
    EXPECT_EQ(dir.read("TOLVANE.OLD"), kOriginal);
    EXPECT_FALSE(dir.has("access.lst"));
    EXPECT_FALSE(dir.has("UNDOCFG.$$$") || dir.has("UNDOLST.$$$"));
  }

  ScratchDir dir;
  // The bytes this folder's upgrade made, kept because tests change or replace TOLVANE.CFG.
  std::string upgraded;
};

TEST_F(Undo, PutsTheOriginalBackAndSaysWhatItDid) {
  RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.out;
  // The input is a pipe, which echoes nothing, so the "y" and its line end are the program's own
  // writing.
  EXPECT_TRUE(says(undo, "Put the original TOLVANE.CFG back from TOLVANE.OLD? (Y/N): y\n"));
  EXPECT_TRUE(says(undo, "Undo complete!")) << undo.out;
  EXPECT_TRUE(says(undo, "access.lst that the upgrade wrote is removed.")) << undo.out;
  expectUndone();
  // Done: a second --undo finds nothing to do, and the upgrade runs again as at first.
  RunResult again = run({"--undo"});
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(says(again, "there is nothing to undo")) << again.out;
  // The upgrade must accept the TOLVANE.OLD that is still there and give the same bytes as the
  // first time.
  EXPECT_EQ(runUpgradeIn(dir.path()).status, 0);
  expectUpgraded();
}

// Only Y or N answers; Enter alone, N, or the input ending changes nothing.
TEST_F(Undo, OnlyYesUndoes) {
  // No answer here is a yes: "yes" is not Y, and the last input runs out after three lines that
  // settle nothing. Status 1 sets a declined undo apart from a refusal, which is 2. As nothing
  // changes, one folder serves all five.
  for (const char* input : {"\n", "n\n", "N\n", "", "\nyes\nx\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    RunResult undo = run({"--undo"}, input);
    EXPECT_EQ(undo.status, 1) << undo.out;
    EXPECT_FALSE(says(undo, "Undo complete!"));
    expectUpgraded();
  }
  // Enter and "x" do not end the questions, so the capital Y on the third line still counts.
  RunResult late = run({"--undo"}, "\nx\nY\n");
  EXPECT_EQ(late.status, 0) << late.out;
  expectUndone();
}

TEST_F(Undo, ADryRunSaysWhatItWouldDoAndChangesNothing) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--undo", "-n"},
                                             {"--dry-run", "--undo"},
                                             {
                                                 "--undo",
                                                 "--",
                                             }}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    // The "--" case is the control: it ends the options, so that run is a real one, answered "n"
    // and ending with 1. The dry runs get empty input and must still end with 0, which shows they
    // need no answer.
    bool dry = arguments[1] != "--";
    RunResult undo = run(arguments, dry ? "" : "n\n");
    EXPECT_EQ(undo.status, dry ? 0 : 1) << undo.out;
    EXPECT_EQ(says(undo, "Dry run: what --undo would do, changing nothing."), dry);
    EXPECT_TRUE(says(undo, "access.lst, which the upgrade wrote, would be removed.")) << undo.out;
    EXPECT_EQ(says(undo, "(Y/N)"), !dry);
    expectUpgraded();
  }
}

// Edited since the upgrade: refused naming the line, with a mend that works.
TEST_F(Undo, AnEditedFileIsRefusedWithAMendThatWorks) {
  std::string edited = upgraded;
  edited.replace(edited.find("GOLD"), 4, "PLATINUM");
  dir.write("TOLVANE.CFG", edited);
  RunResult undo = run({"-n", "--undo"});
  EXPECT_EQ(undo.status, 2);
  EXPECT_TRUE(says(undo, "- TOLVANE.CFG is not as the upgrade made it: line 14 differs."))
      << undo.out;
  // The advice is a command for the user's own shell, so its wording depends on the build.
  std::string move =
      testingWindowsBuild() ? "(ren TOLVANE.CFG TOLVANE.EDT)" : "(mv TOLVANE.CFG TOLVANE.EDT)";
  EXPECT_TRUE(says(undo, move)) << undo.out;
  EXPECT_TRUE(says(undo, "Nothing has been changed."));
  EXPECT_EQ(run({"--undo"}).status, 2);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), edited);
  // Does what the advice says. TOLVANE.CFG is then missing altogether, and the undo must still put
  // the original back without touching the edited copy.
  fs::rename(dir / "TOLVANE.CFG", dir / "TOLVANE.EDT");
  RunResult mended = run({"--undo"});
  EXPECT_EQ(mended.status, 0) << mended.out;
  expectUndone();
  EXPECT_EQ(dir.read("TOLVANE.EDT"), edited);
}

TEST_F(Undo, RefusesWhereThereIsNoOriginalToPutBack) {
  struct Case {
    const char* what;
    std::string old;  // empty: none
    const char* says;
  };
  const Case cases[] = {
      {"no TOLVANE.OLD", "", "- There is no TOLVANE.OLD here: no original to put back."},
      {"TOLVANE.OLD no version 1.2 file", dosText({"only one line"}),
       "- TOLVANE.OLD ends before its thirteenth setting."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Removing a file that is not there is no error, so this also works in the second case, after
    // the first has left none.
    fs::remove(dir / "TOLVANE.OLD");
    if (!test.old.empty()) dir.write("TOLVANE.OLD", test.old);
    // "--" makes the second run a real one, with "y" waiting on its input: the refusal must hold
    // even for a user who agrees.
    for (const char* dry : {"-n", "--"}) {
      RunResult undo = run({"--undo", dry});
      EXPECT_EQ(undo.status, 2);
      EXPECT_TRUE(says(undo, test.says)) << undo.out;
      EXPECT_TRUE(says(undo, "Nothing has been changed."));
      EXPECT_EQ(dir.read("TOLVANE.CFG"), upgraded);
      EXPECT_TRUE(dir.has("access.lst"));
    }
  }
  // A version 1.2 TOLVANE.CFG beside no TOLVANE.OLD: nothing to go back to.
  dir.write("TOLVANE.CFG", kOriginal);
  fs::remove(dir / "TOLVANE.OLD");
  // With a TOLVANE.OLD beside it, this same TOLVANE.CFG counts as already undone and gives 0;
  // without one it is refused.
  EXPECT_EQ(run({"--undo"}).status, 2);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), kOriginal);
}

TEST_F(Undo, ALinkForTheOriginalIsRefused) {
  SKIP_FOR_WINDOWS_BUILD("Wine makes no symbolic link a Windows program sees as one");
  // The link leads to the genuine original, so only its being a link can be the reason for the
  // refusal.
  fs::rename(dir / "TOLVANE.OLD", dir / "elsewhere");
  fs::create_symlink("elsewhere", dir / "TOLVANE.OLD");
  RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 2);
  EXPECT_TRUE(says(undo, "- TOLVANE.OLD is a symbolic link: put a copy of the file here."))
      << undo.out;
  EXPECT_EQ(dir.read("TOLVANE.CFG"), upgraded);
}

// Arguments beside --undo are taken as they are without it.
TEST_F(Undo, TakesOnlyTheOtherOptions) {
  // `out` and `err` are pieces of the two streams; an empty one matches anything and so checks
  // nothing.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* err;
  };
  // After "--" even --undo is a plain argument. Help and version win over --undo in either order,
  // and giving --undo twice is the same as once.
  const Case cases[] = {
      {{"--undo", "extra"}, 2, "", "unexpected argument 'extra'"},
      {{"--undo", "-y"}, 2, "", "unexpected argument '-y'"},
      {{"--", "--undo"}, 2, "", "unexpected argument '--undo'"},
      {{"--undo", "--help"}, 0, "      --undo     after an upgrade", ""},
      {{"-h", "--undo"}, 0, "Usage: tollvane-upgrade", ""},
      {{"--undo", "--version"}, 0, "tollvane-upgrade 2.0", ""},
      {{"--undo", "--undo", "-n"}, 0, "would be removed", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.arguments));
    RunResult undo = run(test.arguments);
    EXPECT_EQ(undo.status, test.status);
    EXPECT_TRUE(says(undo, test.out)) << undo.out;
    EXPECT_NE(undo.err.find(test.err), std::string::npos) << undo.err;
    // Each run had "y" on its input, so an undo started by mistake would show here.
    expectUpgraded();
  }
}

// After an upgrade a run and a dry run say it is done and how to go back; the dry run names the
// item lines to mend, as TOLVANE.OLD has them.
TEST_F(Undo, ARunAfterTheUpgradeSaysHowToGoBack) {
  for (const char* dry : {"--", "-n"}) {
    SCOPED_TRACE(dry);
    RunResult again = run({dry});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(says(again,
                     "The upgrade is done: TOLVANE.CFG is already a version 2.0 "
                     "configuration:\nline 5 is the version 2.0 title, line 7 is BELL.\n"
                     "TOLVANE.OLD holds the original: tollvane-upgrade --undo puts it back.\n"))
        << again.out;
    // The comma in "Silver, monthly" splits the description, which makes 8 fields where GOLD's
    // line has 7. Only the dry run may list the line.
    EXPECT_EQ(says(again, "Line 15 (SILVER): 8 fields"), std::string(dry) == "-n") << again.out;
    expectUpgraded();
  }
}

}  // namespace

std::vector<std::string> undoUnderStrace(std::vector<std::string> options,
                                         const std::string& report) {
  std::vector<std::string> command = programUnderStrace(std::move(options), report);
  // The program is the last word of the strace command, so what is appended goes to the program
  // and not to strace.
  command.emplace_back("--undo");
  return command;
}

// --undo on the real system, run once for every file-system call it makes with that call failing
// (EIO) or the program signalled there: the folder holds the upgraded set or the original put
// back, no temporary file is left, what the program says is true, and a rerun finishes.
TEST(UndoSweep, EveryCallFailingOrSignalledLeavesTheSetOrTheOriginal) {
  SKIP_FOR_WINDOWS_BUILD("the sweep counts and fails the POSIX system calls, with strace");
  SKIP_FOR_EMULATED_BUILD("strace counts, and fails, the emulator's own calls as well");
  if (testingSanitizedBuild()) GTEST_SKIP() << "the sanitizers' runtime makes calls of its own";
  // Calls that touch no file: loading, memory, signals, the terminal.
  const std::set<std::string> kOtherCalls = {
      "execve",          "brk",    "mmap",         "munmap",         "mprotect",
      "arch_prctl",      "access", "prlimit64",    "getrandom",      "set_tid_address",
      "set_robust_list", "rseq",   "rt_sigaction", "rt_sigprocmask", "ioctl",
      "exit_group",      "geteuid"};
  // Returns the result instead of asserting, as googletest's fatal assertions work only in
  // functions that return void; the callers assert it.
  auto upgradedFolder = [](ScratchDir& dir) {
    dir.write("TOLVANE.CFG", kOriginal);
    return runUpgradeIn(dir.path()).status == 0;
  };
  // How often an undisturbed undo makes each call, which sets how far the sweep below counts.
  std::map<std::string, int> counts;
  {
    ScratchDir dir;
    ASSERT_TRUE(upgradedFolder(dir));
    // Kept beside the folder, not in it, so that the program works among its usual files only.
    fs::path report = dir.path().parent_path() / (dir.path().filename().string() + ".count");
    RunResult run = runProgram(dir.path(), undoUnderStrace({"-c"}, report), "y\n");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream table(readFile(report));
    fs::remove(report);
    for (std::string line; std::getline(table, line);) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      // A row reads: share, seconds, microseconds per call, calls, errors if there were some,
      // name. The name is therefore taken from the end: "0.00 0.000000 0 3 1 openat" gives openat
      // 3. The digit test drops the heading and the rules of dashes.
      if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[3][0])) &&
          w.back() != "total" && !kOtherCalls.count(w.back())) {
        counts[w.back()] = std::stoi(w[3]);
      }
    }
  }
  // Without a rename and a removal in the table, the sweep would pass without having disturbed the
  // steps that matter.
  ASSERT_TRUE((counts.count("renameat") || counts.count("renameat2")) && counts.count("unlinkat"))
      << "no commit was seen";
  const std::string upgraded = [&] {
    ScratchDir dir;
    EXPECT_TRUE(upgradedFolder(dir));
    return dir.read("TOLVANE.CFG");
  }();
  int runs = 0;
  for (const auto& [call, count] : counts) {
    for (const char* inject : {"error=EIO", "signal=SIGTERM"}) {
      // strace counts calls from 1, as `n` does. Each run needs a fresh upgraded folder, since the
      // one before may have been undone.
      for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(testing::Message() << inject << " at " << call << " number " << n);
        ScratchDir dir;
        ASSERT_TRUE(upgradedFolder(dir));
        // For example "unlinkat:error=EIO:when=2" fails the second unlinkat and lets the others
        // through.
        std::string faults = call + ":" + inject + ":when=" + std::to_string(n);
        RunResult run = runProgram(
            dir.path(),
            undoUnderStrace({"-e", "trace=" + call, "-e", "inject=" + faults}, "/dev/null"), "y\n");
        ++runs;
        std::string config = dir.read("TOLVANE.CFG");
        bool undone = config == kOriginal;
        ASSERT_TRUE(undone || config == upgraded) << "TOLVANE.CFG is neither\n" << run.out;
        EXPECT_EQ(dir.read("TOLVANE.OLD"), kOriginal);
        // The original must be back before the list goes. A run cut short between the two may
        // leave both the original and access.lst, but never the upgraded file without its list.
        EXPECT_TRUE(undone || dir.has("access.lst")) << "the list went before the original came";
        // Only the upgrade's file, taken out by a swap, may wait for the rerun to remove it.
        EXPECT_TRUE(!dir.has("UNDOCFG.$$$") || (undone && dir.read("UNDOCFG.$$$") == upgraded))
            << "a temporary file is left";
        bool saidComplete = run.out.find("Undo complete!") != std::string::npos;
        // Success may be claimed only when both steps are done. The reverse is not asked: a run
        // may finish both and be stopped before it says so.
        EXPECT_FALSE(saidComplete && (!undone || dir.has("access.lst"))) << run.out;
        if (std::string(inject) == "signal=SIGTERM") {
          // runProgram gives 128 plus the number for a program killed by a signal, so dying of it
          // and exiting with that status both pass.
          EXPECT_EQ(run.status, 128 + SIGTERM);
          // No output is allowed, as the signal may come before the first write. Otherwise the
          // last words must match what the folder really holds.
          EXPECT_TRUE(run.out.empty() ||
                      run.out.ends_with(undone
                                            ? "\nInterrupted: TOLVANE.CFG is the original again.\n"
                                            : "\nInterrupted: nothing has been changed.\n"))
              << run.out;
        } else if (!undone && run.status == 2) {
          EXPECT_NE(run.out.find("Nothing has been changed."), std::string::npos) << run.out;
        }
        // Runs without strace from whatever state was left. Status 0 covers both finishing the
        // undo and finding nothing left to do.
        RunResult rerun = runProgram(dir.path(), programCommand({"--undo"}), "y\n");
        EXPECT_EQ(rerun.status, 0) << rerun.out;
        EXPECT_EQ(dir.read("TOLVANE.CFG"), kOriginal);
        EXPECT_FALSE(dir.has("access.lst"));
        EXPECT_FALSE(dir.has("UNDOCFG.$$$") || dir.has("UNDOLST.$$$"))
            << "the rerun leaves a temporary file";
        if (HasFatalFailure()) return;
      }
    }
  }
  // The runs come to twice the sum of the counts, one with the error and one with the signal for
  // each call.
  std::cout << "swept " << counts.size() << " kinds of call in " << runs << " runs\n";
}
