// What the program does with its command line, without a terminal.
#include <gtest/gtest.h>

#include "support/program.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

const std::string kOldConfig =
    "Harbor\r\nb\r\nc\r\nd\r\ne\r\n1\r\n2\r\n3\r\n4\r\nABC\r\n30\r\nY\r\n6\r\n";

struct ArgumentCase {
  std::vector<std::string> arguments;
  int status;
  const char* stdoutHas;
  const char* stderrHas;
};

const ArgumentCase kArgumentCases[] = {
    {{"--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version"}, 0, "tollvane-upgrade 2.0", ""},
    {{"-y"}, 2, "", "unexpected argument '-y'"},
    {{"TOLVANE.CFG"}, 2, "", "unexpected argument 'TOLVANE.CFG'"},
    // --help anywhere is a request for the help; otherwise the wrong argument is named.
    {{"--help", "extra"}, 0, "Usage: tollvane-upgrade", ""},
    {{"-y", "--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version", "--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version", "extra"}, 2, "", "unexpected argument 'extra'"},
    {{"--version", "--version"}, 2, "", "unexpected argument '--version'"},
    {{"-y", "--version"}, 2, "", "unexpected argument '-y'"},
};

TEST(CommandLine, AnswersArgumentsWithoutTouchingAnything) {
  for (const ArgumentCase& c : kArgumentCases) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kOldConfig);
    std::vector<std::string> command = programCommand();
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = runProgram(dir.path(), command, "y\n");
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no screen is drawn";
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kOldConfig);
    EXPECT_FALSE(dir.has("access.lst"));
  }
}

TEST(PipedInput, TheAnswerCanBePipedIn) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kOldConfig);
  RunResult run = runProgram(dir.path(), programCommand(), "y\r\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("(Y/N): \x1b[Jy\r\n"), std::string::npos) << "the piped answer is echoed";
  EXPECT_NE(run.out.find("Upgrade complete!"), std::string::npos);
}

TEST(PipedInput, EmptyOrEndedInputIsNoAnswer) {
  for (std::string input : {"", "x\n", "x\nyes\n"}) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kOldConfig);
    RunResult run = runProgram(dir.path(), programCommand(), input);
    EXPECT_EQ(run.status, 1) << "input [" << input << "]";
    EXPECT_NE(run.out.find("No answer came: nothing has been changed."), std::string::npos);
    EXPECT_EQ(run.out.find("Reading OLD"), std::string::npos);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kOldConfig);
  }
}

TEST(PipedInput, ALongAnswerIsAskedAgainAndMemoryStaysSmall) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kOldConfig);
  RunResult run = runProgram(dir.path(), programCommand(), std::string(5'000'000, 'y') + "\nn\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(run.out.size(), 10'000u) << "only the start of a long answer is kept and echoed";
}

}  // namespace
