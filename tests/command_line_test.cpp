// What the program does with its command line, without a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/config_text.h"
#include "support/program.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

struct ArgumentCase {
  std::vector<std::string> arguments;
  int status;
  const char* stdoutHas;
  const char* stderrHas;
};

const ArgumentCase kArgumentCases[] = {
    {{"--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"-h"}, 0, "Usage: tollvane-upgrade", ""},
    {{"-n", "extra"}, 2, "", "unexpected argument 'extra'"},
    {{"--dry-run", "-h"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version"}, 0, "tollvane-upgrade 2.0", ""},
    {{"-y"}, 2, "", "unexpected argument '-y'"},
    {{"--yes"}, 2, "", "unexpected argument '--yes'"},
    {{"TOLVANE.CFG"}, 2, "", "unexpected argument 'TOLVANE.CFG'"},
    // --help anywhere is a request for the help; otherwise the first wrong argument is named.
    {{"--help", "extra"}, 0, "Usage: tollvane-upgrade", ""},
    {{"-y", "--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version", "--help"}, 0, "Usage: tollvane-upgrade", ""},
    {{"--version", "extra"}, 2, "", "unexpected argument 'extra'"},
    {{"-y", "--version"}, 2, "", "unexpected argument '-y'"},
    {{"-y", "-z"}, 2, "", "unexpected argument '-y'"},
    // An option given twice is given once; the version goes before a dry run.
    {{"--version", "--version"}, 0, "tollvane-upgrade 2.0", ""},
    {{"-n", "-n"}, 0, "A run would upgrade TOLVANE.CFG", ""},
    {{"-n", "--dry-run"}, 0, "A run would upgrade TOLVANE.CFG", ""},
    {{"-n", "--version"}, 0, "tollvane-upgrade 2.0", ""},
    // "--" ends the options: what follows is an operand, refused as any is.
    {{"-n", "--"}, 0, "A run would upgrade TOLVANE.CFG", ""},
    {{"--", "extra"}, 2, "", "unexpected argument 'extra'"},
    {{"--", "-n"}, 2, "", "unexpected argument '-n'"},
    {{"--", "--help"}, 2, "", "unexpected argument '--help'"},
    {{"--", "--"}, 2, "", "unexpected argument '--'"},
    // An argument's control bytes are shown as text, never sent to the terminal.
    // (C1 bytes are shown so too, but Windows hands an argument over in its code page.)
    {{"\x1b]0;title\x07"}, 2, "", "unexpected argument '\\x1b]0;title\\x07'"},
};

TEST(CommandLine, AnswersArgumentsWithoutTouchingAnything) {
  for (const ArgumentCase& c : kArgumentCases) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines);
    std::vector<std::string> command = programCommand();
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = runProgram(dir.path(), command, "y\n");
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no screen is drawn";
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kSettingLines);
    EXPECT_FALSE(dir.has("access.lst"));
  }
}

// "/?" is how a Windows program is asked for its help: in the Windows build it is --help, taken
// as the other options are; elsewhere it is an argument like any other.
TEST(CommandLine, SlashQuestionMarkIsTheHelpOnWindowsOnly) {
  struct Case {
    std::vector<std::string> arguments;
    bool helpOnWindows;
  };
  for (const Case& c : {Case{{"/?"}, true}, Case{{"-n", "/?"}, true}, Case{{"--", "/?"}, false}}) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines);
    RunResult run = runProgram(dir.path(), programCommand(c.arguments), "y\n");
    if (testingWindowsBuild() && c.helpOnWindows) {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(run.out.starts_with("Usage: tollvane-upgrade")) << run.out;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find("unexpected argument '/?'"), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kSettingLines);
  }
}

// "--" alone asks for a run; an N answered ends it with nothing written after the answer.
TEST(CommandLine, DoubleDashAloneRunsAndAnNIsSilent) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kSettingLines);
  RunResult run = runProgram(dir.path(), programCommand({"--"}), "n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.ends_with("(Y/N): n\n")) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("TOLVANE.CFG"), kSettingLines);
}

// The help fits a terminal of 80 columns, its last column free; the version says the licence.
TEST(CommandLine, TheHelpFitsAndTheVersionSaysItsLicence) {
  ScratchDir dir;
  RunResult help = runProgram(dir.path(), programCommand({"--help"}), "");
  EXPECT_EQ(help.status, 0);
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  RunResult version = runProgram(dir.path(), programCommand({"--version"}), "");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("tollvane-upgrade 2.0.0\nCopyright (C) 2026 "))
      << version.out;
  EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
}

// Standard output that cannot be written is said on standard error, once. A script asking for
// the help or the version must not be told it has it; an upgrade done is done all the same.
TEST(CommandLine, OutputThatCannotBeWrittenIsSaidOnStandardError) {
  struct Case {
    std::vector<std::string> arguments;
    const char* input;
    int status;
    std::string lost;
  };
  const Case cases[] = {
      {{}, "y\n", 0, "the transcript"},
      {{"-n"}, "", 0, "the transcript"},
      {{"--help"}, "", 2, "the help"},
      {{"--version"}, "", 2, "the version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    for (std::string& word : programCommand(c.arguments)) command.push_back(std::move(word));
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines + "SHORT,1\r\n");  // a line to mend, for the transcript
    RunResult run = runProgram(dir.path(), command, c.input);
    EXPECT_EQ(run.status, c.status);
    // The system's own words: Windows says "There is not enough space on the disk".
    std::string said = "tollvane-upgrade: " + c.lost + " could not be written: ";
    if (testingWindowsBuild()) {
      EXPECT_TRUE(run.err.starts_with(said)) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    } else {
      EXPECT_EQ(run.err, said + "No space left on device\n");
    }
    EXPECT_EQ(dir.has("access.lst"), c.arguments.empty()) << "the run upgraded, the others not";
  }
}

// A dry run of a folder a run would refuse says why, as the run would, and leaves it as it was.
TEST(DryRun, SaysWhyARunWouldRefuse) {
  struct Case {
    std::string config;
    const char* says;
  };
  const Case cases[] = {
      {dosText({"only one line"}), "- TOLVANE.CFG ends before its thirteenth setting."},
      {kSettingLines + "GOLD,1,2,3,Y,N,Gold\r\n", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", c.config);
    for (const char* flag : {"--dry-run", "-n"}) {
      RunResult run = runProgram(dir.path(), programCommand({flag}), "");
      EXPECT_EQ(run.status, *c.says ? 2 : 0) << run.out;
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
      EXPECT_EQ(dir.read("TOLVANE.CFG"), c.config);
      EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD"));
    }
  }
  // What a run would find only by trying: a folder it may not write in, a folder in the way of a
  // temporary name.
  ScratchDir inTheWay;
  inTheWay.write("TOLVANE.CFG", kSettingLines);
  std::filesystem::create_directory(inTheWay / "OLDCFG.$$$");
  RunResult blocked = runProgram(inTheWay.path(), programCommand({"-n"}), "");
  EXPECT_EQ(blocked.status, 2);
  EXPECT_NE(blocked.out.find("- A folder named OLDCFG.$$$ is in the way"), std::string::npos)
      << blocked.out;
  if (!testingWindowsBuild()) {
    ScratchDir readOnly;
    readOnly.write("TOLVANE.CFG", kSettingLines);
    std::filesystem::permissions(readOnly.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
    RunResult denied = runProgram(readOnly.path(), programCommand({"-n"}), "", /*asNobody=*/true);
    EXPECT_EQ(denied.status, 2);
    EXPECT_NE(denied.out.find("- No file can be made in this folder: Permission denied."),
              std::string::npos)
        << denied.out;
  }
  ScratchDir empty;
  RunResult missing = runProgram(empty.path(), programCommand({"-n"}), "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("ERROR - TOLVANE.CFG not found in current directory."),
            std::string::npos);
}

// A dry run names every item line to mend, each on a line of its own, with no rows to keep to:
// below the outcome, what a run would do with the old file, then the lines.
TEST(DryRun, NamesEveryItemLineToMend) {
  struct Case {
    const char* what;
    std::size_t items;
    std::vector<std::size_t> toMend;  // indexes into the items
  };
  const Case cases[] = {
      {"one", 5, {2}},
      {"three", 5, {0, 2, 4}},
      {"twenty", 30, {0, 1, 2, 3, 5, 7, 9, 10, 11, 12, 14, 16, 18, 20, 21, 22, 25, 27, 28, 29}},
      {"more than the door's 14", 16, {3, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> items(c.items, "LEVEL,1500,30,0,Y,Y,Level");
    for (std::size_t i : c.toMend) items[i] = "MEND" + std::to_string(i) + ",1,2";
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines + dosText(items));
    RunResult run = runProgram(dir.path(), programCommand({"-n"}), "");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string expected = "It would keep the original as TOLVANE.OLD, for --undo to put back.\n";
    if (c.items > 14) {
      expected +=
          "The door takes 14 levels; this file has " + std::to_string(c.items) + " item lines.\n";
    }
    for (std::size_t i : c.toMend) {
      expected += "Line " + std::to_string(14 + i) + " (MEND" + std::to_string(i) +
                  "): 3 fields, version 1.2 has 7. It looks cut short.\n";
    }
    expected += "Nothing has been changed.\n";
    EXPECT_TRUE(run.out.ends_with(expected)) << run.out;
  }
}

TEST(PipedInput, TheAnswerCanBePipedIn) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kSettingLines);
  RunResult run = runProgram(dir.path(), programCommand(), "y\r\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nDo you wish to proceed with the upgrade? (Y/N): y\n"),
            std::string::npos)
      << "the piped answer follows the prompt";
  EXPECT_NE(run.out.find("Upgrade complete!"), std::string::npos);
}

// Without a terminal the screen is a transcript: its texts in the order of its rows, one line
// each, with no control sequence and no bell; each prompt and its answer on a line of their own.
TEST(PipedInput, TheScreenIsAPlainTranscript) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kSettingLines);
  RunResult run = runProgram(dir.path(), programCommand(), "x\ny\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "                      Tollvane Upgrade 1.2 -> 2.0\n"
            "                             Back up your files first\n"
            "\n"
            "\n"
            "This is the upgrade program that will convert as much of you existing\n"
            "configuration over to v2.0 compatable format.  If you are not upgrading\n"
            "from v1.2, please exit this program and do the setup via the setup WCX\n"
            "that was bundled in the archive (TOLSETUP).\n"
            "\n"
            "Make sure you have copied your existing v1.2 TOLVANE.CFG and TOLVANE.TAB\n"
            "files into this directory, and your short description field DOES NOT\n"
            "contain any commas in it before proceeding any further...\n"
            "\n"
            "Do you wish to proceed with the upgrade? (Y/N): x\n"
            "Do you wish to proceed with the upgrade? (Y/N): y\n"
            " - Reading OLD Configuration file\n"
            " - Writing NEW Configuration file\n"
            " - Writing ACCESS.LST file\n"
            "\n"
            "What the upgrade changed in TOLVANE.CFG:\n"
            "  Line 1 -> line 1: Harbor Light\n"
            "  Line 2 -> line 2: two\n"
            "  Line 3 -> line 3: three\n"
            "  Line 4 -> line 4: four\n"
            "  Added as line 5 (title): = ITEMS AVAILABLE FOR PURCHASE =\n"
            "  Line 5 -> line 6: Main\n"
            "  Line 6 dropped: 1\n"
            "  Line 7 dropped: 0\n"
            "  Line 8 dropped: 25\n"
            "  Line 9 dropped: 0\n"
            "  Added as line 7 (sysop notification): BELL\n"
            "  Added as line 8 (savings accounts): NOSAVINGS\n"
            "  Added as line 9 (built-in accounting): YESACCOUNTING\n"
            "  Line 10 -> line 10: ABC\n"
            "  Line 11 -> line 11: 30\n"
            "  Line 12 -> line 12: Y\n"
            "  Line 13 -> line 13: 6\n"
            "  Lines 14 to 56: the notes of version 2.0, in place of the old file's\n"
            "\n"
            "Upgrade complete! Copy TOLVANE.CFG and " +
                std::string(testingWindowsBuild() ? "ACCESS.LST" : "access.lst") +
                " in the current directory\n"
                "                  to your Tollvane working directory.\n"
                "The original is kept as TOLVANE.OLD.\n");
  EXPECT_EQ(run.err, "") << "no keyboard: the question is not shown elsewhere";
}

// Every line of a transcript ends as the system's text files do: CR LF on Windows, LF elsewhere.
TEST(PipedInput, TheTranscriptEndsItsLinesAsTheSystemDoes) {
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"-n"}, ""}, {{}, "y\n"}, {{"--version"}, ""}};
  for (const auto& [arguments, input] : runs) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines + "SHORT,1\r\n");
    RunResult run = runProgram(dir.path(), programCommand(arguments), input);
    const std::string& written = run.rawOut;
    SCOPED_TRACE(written);
    std::size_t lineFeeds =
        static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
    ASSERT_GT(lineFeeds, 2u);
    std::size_t crLfs = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos;
         at = written.find("\r\n", at + 2)) {
      ++crLfs;
    }
    EXPECT_EQ(crLfs, testingWindowsBuild() ? lineFeeds : 0);
  }
}

TEST(PipedInput, EmptyOrEndedInputIsNoAnswer) {
  for (std::string input : {"", "x\n", "x\nyes\n"}) {
    ScratchDir dir;
    dir.write("TOLVANE.CFG", kSettingLines);
    RunResult run = runProgram(dir.path(), programCommand(), input);
    EXPECT_EQ(run.status, 1) << "input [" << input << "]";
    EXPECT_NE(run.out.find("No answer came: nothing has been changed."), std::string::npos);
    EXPECT_EQ(run.out.find("Reading OLD"), std::string::npos);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), kSettingLines);
  }
}

TEST(PipedInput, ALongAnswerIsAskedAgainAndMemoryStaysSmall) {
  ScratchDir dir;
  dir.write("TOLVANE.CFG", kSettingLines);
  RunResult run = runProgram(dir.path(), programCommand(), std::string(5'000'000, 'y') + "\nn\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(run.out.size(), 10'000u) << "only the start of a long answer is kept and echoed";
}

}  // namespace
