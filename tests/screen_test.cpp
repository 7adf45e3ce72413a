// The program's screens as a real terminal shows them, run on a pseudo-terminal: the POSIX build's
// control sequences, or the Windows build's console under Wine, whose console host draws the
// console's cells on the terminal. Both must show the same screen, cell by cell, but for what
// the console lacks (blinking) or does its own way (the keyboard).
#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <string>

#include "support/config_text.h"
#include "support/program.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

constexpr std::string_view kPrompt = "Do you wish to proceed with the upgrade? (Y/N): ";
constexpr int kAnswerColumn = 49;

struct Look {
  int foreground;
  int background;
  bool blink = false;
};

constexpr Look kOnRed{kBrightWhite, kRed};
constexpr Look kNotice{kBrightRed, kRed};
constexpr Look kPlain{kBrightWhite, kBlack};
constexpr Look kHighlight{kYellow, kBlack};
constexpr Look kGreen{kBrightGreen, kBlack};
// The console has no blinking: there the word shows in its colour, steady.
const Look kErrorWord{kBrightRed, kBlack, !testingWindowsBuild()};
constexpr Look kErrorText{kBrightBlue, kBlack};
// The terminal's own colours; the console's own on Windows, white on black in Wine's.
const Look kOwnColours =
    testingWindowsBuild() ? Look{kWhite, kBlack} : Look{kDefaultColour, kDefaultColour};

// Checks every cell of `text` at (row, column): its character and its colours.
void expectText(const PtySession& screen, int row, int column, std::string_view text, Look look) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = column + static_cast<int>(i);
    Cell cell = screen.cell(row, c);
    SCOPED_TRACE(testing::Message() << "row " << row << ", column " << c);
    EXPECT_EQ(cell.character, static_cast<char32_t>(static_cast<unsigned char>(text[i])));
    EXPECT_EQ(cell.foreground, look.foreground);
    EXPECT_EQ(cell.background, look.background);
    EXPECT_EQ(cell.blink, look.blink);
  }
}

// A whole row as the terminal shows it: `text`, then blanks to column 80.
std::string fullRow(std::string_view text) {
  return std::string(text).append(80 - text.size(), ' ');
}

std::string blankRow() { return fullRow(""); }

// The screen's text, its rows one after the other: a text that wraps reads on.
std::string shownText(const PtySession& screen) {
  std::string text = screen.screenText();
  std::erase(text, '\n');
  return text;
}

// Nothing the program wrote is a control sequence. (Only the POSIX build's output can show it:
// Wine's console host draws even plain text with control sequences of its own.)
void expectNoControlSequence(const PtySession& session) {
  if (testingWindowsBuild()) return;
  EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
}

// The completion's first line: the new files named as they are in the folder, where letter case
// counts (on Windows, where it does not, in capitals).
std::string completionLine() {
  return std::string("Upgrade complete! Copy TOLVANE.CFG and ") +
         (testingWindowsBuild() ? "ACCESS.LST" : "access.lst") + " in the current directory";
}

// The program run by the shell with `script`, which runs it as "$@".
std::vector<std::string> inShell(const std::string& script) {
  std::vector<std::string> command = {"/bin/sh", "-c", script, "sh"};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  return command;
}

// Below the prompt, the line that says what the interrupted run left; what a shell writes next
// shows on a line of its own after it, in the terminal's own colours: the program left the
// terminal as it found it.
void expectShellPromptBelowThePrompt(PtySession& session) {
  EXPECT_TRUE(session.row(15).starts_with("Interrupted: nothing has been changed.  "))
      << session.screenText();
  session.writeAsAnotherProgram("$ ");
  Cell shell = session.cell(16, 1);
  EXPECT_EQ(shell.character, U'$') << session.screenText();
  EXPECT_EQ(shell.foreground, kOwnColours.foreground);
  EXPECT_EQ(shell.background, kOwnColours.background);
}

class Screen : public testing::Test {
 protected:
  Screen() { dir.write("TOLVANE.CFG", readFile(std::string(TOLLVANE_EXAMPLES) + "/TOLVANE.CFG")); }

  void answer(PtySession& session, std::string_view keys) {
    ASSERT_TRUE(session.waitForText(kPrompt)) << session.screenText();
    session.type(keys);
  }

  // Waits until the question is asked again: drawn once more, alone on its row, with nothing
  // left below it. (Wine's console host may draw the row again before that, with the refused
  // answer still there.)
  static bool askedAgain(PtySession& session) {
    return session.waitUntil([&session] {
      std::size_t first = session.output().find(kPrompt);
      return first != std::string::npos &&
             session.output().find(kPrompt, first + 1) != std::string::npos &&
             session.row(14) == fullRow(kPrompt) && session.row(15) == blankRow();
    });
  }

  ScratchDir dir;
};

TEST_F(Screen, BannerIntroductionAndPrompt) {
  PtySession session(dir.path());
  ASSERT_TRUE(session.waitForText(kPrompt)) << session.screenText();

  for (int row : {1, 2}) {
    EXPECT_EQ(session.cell(row, 18).background, kBlack) << "bar starts at column 19";
    EXPECT_EQ(session.cell(row, 19).background, kRed);
    EXPECT_EQ(session.cell(row, 58).background, kRed);
    EXPECT_EQ(session.cell(row, 59).background, kBlack) << "bar ends at column 58";
  }
  expectText(session, 1, 19, "    Tollvane Upgrade 1.2 -> 2.0", kOnRed);
  EXPECT_NE(session.cell(2, 30).character, U' ') << "the notice begins at column 30";
  expectText(session, 2, 30, session.row(2).substr(29, 20), kNotice);
  EXPECT_EQ(session.row(3), blankRow());

  expectText(session, 5, 1, "This is the upgrade program that will convert as much of you existing",
             kPlain);
  expectText(session, 6, 1,
             "configuration over to v2.0 compatable format.  If you are not upgrading", kPlain);
  expectText(session, 7, 1,
             "from v1.2, please exit this program and do the setup via the setup WCX", kPlain);
  expectText(session, 8, 1, "that was bundled in the archive (TOLSETUP).", kPlain);
  EXPECT_EQ(session.row(9), blankRow());
  expectText(session, 10, 1, "Make sure you have copied your existing v1.2 ", kPlain);
  expectText(session, 10, 46, "TOLVANE.CFG ", kHighlight);
  expectText(session, 10, 58, "and ", kPlain);
  expectText(session, 10, 62, "TOLVANE.TAB", kHighlight);
  expectText(session, 11, 1, "files into this directory, and your short description field DOES NOT",
             kPlain);
  expectText(session, 12, 1, "contain any commas in it before proceeding any further...", kPlain);
  expectText(session, 14, 1, kPrompt, kGreen);
  EXPECT_EQ(session.bells(), 0);
}

// The screen is the PC's: black wherever nothing is written, whatever the terminal's own
// background (a light theme's white, say) and whatever it showed before; only the banner's bar
// is red.
TEST_F(Screen, EveryBlankCellIsBlack) {
  std::string before;
  for (int row = 1; row <= 25; ++row)
    before += "\x1b[" + std::to_string(row) + "H" + std::string(80, '#');
  PtySession session(dir.path(), {.shownBefore = before + "\x1b[H"});
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = session.cell(row, column);
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      EXPECT_NE(cell.character, U'#') << "what the terminal showed before is gone";
      bool bar = row <= 2 && column >= 19 && column <= 58;
      if (cell.character != U' ' || bar) continue;
      EXPECT_EQ(cell.background, kBlack);
    }
  }
}

TEST_F(Screen, AnswerYesRunsEveryStageAndCompletes) {
  PtySession session(dir.path());
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 14, kAnswerColumn, "y", kGreen);
  expectText(session, 15, 1, " - Reading OLD Configuration file", kHighlight);
  expectText(session, 16, 1, " - Writing NEW Configuration file", kHighlight);
  expectText(session, 17, 1, " - Writing ACCESS.LST file", kHighlight);
  EXPECT_EQ(session.row(18), blankRow());
  expectText(session, 19, 1, completionLine(), kPlain);
  expectText(session, 20, 1, "                  to your Tollvane working directory.", kPlain);
  expectText(session, 21, 1, "The original is kept as TOLVANE.OLD.", kPlain);
  for (int row = 22; row <= 25; ++row) {
    EXPECT_EQ(session.row(row), blankRow()) << "row " << row << ": every item has seven fields";
  }
  EXPECT_EQ(session.bells(), 0);
  EXPECT_TRUE(dir.has("access.lst"));
}

TEST_F(Screen, AnswerNoEndsWithNothingTouched) {
  std::string before = dir.read("TOLVANE.CFG");
  PtySession session(dir.path());
  answer(session, "N\r");
  EXPECT_EQ(session.waitForExit(), 1);
  expectText(session, 14, kAnswerColumn, "N", kGreen);
  EXPECT_EQ(session.row(15), blankRow());
  EXPECT_EQ(dir.read("TOLVANE.CFG"), before);
  EXPECT_FALSE(dir.has("access.lst"));
}

// An answer outside "yYnN" is blanked and the prompt asked again on row 14, where the next
// answer is typed and taken.
struct RepeatCase {
  const char* name;
  const char* refused;
  const char* then;
  int status;
  const char* nextRow;  // row 15 once the second answer is taken
};

const RepeatCase kRepeatCases[] = {
    {"OneKeyThenYes", "x", "y", 0, " - Reading OLD Configuration file"},
    {"AWordThenNo", "yes please", "n", 1, ""},
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << '[' << c.refused << "] then " << c.then;
}

class PromptRepeat : public Screen, public testing::WithParamInterface<RepeatCase> {};

TEST_P(PromptRepeat, ARefusedAnswerIsBlankedAndAskedForAgainOnRow14) {
  const RepeatCase& c = GetParam();
  PtySession session(dir.path());
  answer(session, std::string(c.refused) + "\r");
  ASSERT_TRUE(askedAgain(session)) << session.screenText();
  session.type(std::string(c.then) + "\r");
  ASSERT_EQ(session.waitForExit(), c.status) << session.screenText();
  std::string prompted = std::string(kPrompt) + c.then;
  EXPECT_EQ(session.row(14), fullRow(prompted)) << "nothing of the refused answer is left";
  expectText(session, 14, 1, prompted, kGreen);
  EXPECT_EQ(session.row(15), fullRow(c.nextRow));
  expectText(session, 15, 1, c.nextRow, kHighlight);
}

// However the terminal showed a refused answer (arrow keys as ^[[A, a long one wrapped over the
// rows below), nothing of it is left when the next is typed. (A Windows console's line editing
// takes the arrow keys for its own, for the lines typed before: they make no answer there.)
TEST_F(Screen, ARefusedAnswerLeavesNothingBehind) {
  std::vector<std::string> refusals = {"yes please", std::string(300, 'x')};
  if (!testingWindowsBuild()) refusals.push_back("\x1b[A\x1b[A");
  for (const std::string& refused : refusals) {
    SCOPED_TRACE(testing::PrintToString(refused));
    PtySession session(dir.path());
    answer(session, refused + "\r");
    ASSERT_TRUE(askedAgain(session)) << session.screenText();
    session.type("n\r");
    EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
    EXPECT_EQ(session.row(14), (std::string(kPrompt) + "n").append(80 - kPrompt.size() - 1, ' '));
    for (int row = 15; row <= 25; ++row) EXPECT_EQ(session.row(row), blankRow()) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Screen, PromptRepeat, testing::ValuesIn(kRepeatCases),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Screen, AnEmptyAnswerGoesOn) {
  PtySession session(dir.path());
  answer(session, "\r");
  EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 15, 1, " - Reading OLD Configuration file", kHighlight);
}

TEST_F(Screen, EndOfInputIsNoAnswer) {
  std::string before = dir.read("TOLVANE.CFG");
  PtySession session(dir.path());
  answer(session, testingWindowsBuild() ? "\x1a\r" : "\x04");  // Ctrl-Z Enter; Ctrl-D
  EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
  expectText(session, 15, 1, "No answer came: nothing has been changed.", kPlain);
  EXPECT_EQ(session.screenText().find("Reading OLD"), std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), before);
}

TEST_F(Screen, MissingConfigurationRingsTwiceAndExplains) {
  std::filesystem::remove(dir / "TOLVANE.CFG");
  dir.write("TOLVANE.TAB", "");
  PtySession session(dir.path());
  answer(session, "y\r");
  EXPECT_EQ(session.waitForExit(), 2);
  EXPECT_EQ(session.bells(), 2);
  expectText(session, 16, 1, "ERROR ", kErrorWord);
  expectText(session, 16, 7, "- TOLVANE.CFG not found in current directory.  Please correct this",
             kErrorText);
  expectText(session, 17, 1, "        and try again.", kErrorText);
  EXPECT_EQ(session.row(18), blankRow());
  EXPECT_FALSE(dir.has("access.lst"));
  EXPECT_FALSE(dir.has("TOLVANE.CFG"));
}

TEST_F(Screen, AConfigurationThatCannotBeReadIsReported) {
  std::string before = dir.read("TOLVANE.CFG");
  bool windows = testingWindowsBuild();
  PtySession session(
      dir.path(), {.command = windows ? windowsProgramWithFault("ReadFile", "TOLVANE.CFG", "1117")
                                      : programUnderStrace({"-P", "TOLVANE.CFG", "-e", "trace=read",
                                                            "-e", "inject=read:error=EIO"})});
  answer(session, "y\r");
  EXPECT_EQ(session.waitForExit(), 2) << session.screenText();
  EXPECT_EQ(session.bells(), 2);
  expectText(session, 16, 1, "ERROR ", kErrorWord);
  expectText(session, 16, 7,
             windows ? "- TOLVANE.CFG could not be read: I/O device error."
                     : "- TOLVANE.CFG could not be read: Input/output error.",
             kErrorText);
  expectText(session, 17, 1, "        Nothing has been changed.", kErrorText);
  EXPECT_EQ(session.screenText().find("Upgrade complete!"), std::string::npos);
  EXPECT_EQ(dir.read("TOLVANE.CFG"), before);
}

TEST_F(Screen, TheOldConfigurationIsFoundUnderAnotherCase) {
  std::filesystem::rename(dir / "TOLVANE.CFG", dir / "tolvane.cfg");
  PtySession session(dir.path());
  answer(session, "y\r");
  EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
  EXPECT_NE(session.screenText().find("Upgrade complete!"), std::string::npos);
}

// Started from Explorer, the console window is the program's own and closes when it ends: the
// program waits for a key first, however it ends, below what it showed. The Enter that answered
// is no such key. Started from a shell, or with its output redirected, it never waits.
TEST_F(Screen, AWindowOfItsOwnWaitsForAKeyAndAShellsNever) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "a terminal's window is its shell's";
  constexpr std::string_view kClose = "Press any key to close this window.";
  struct Case {
    const char* end;
    int columns;  // 80 to be asked, fewer to be refused at once
    bool withConfig;
    // The run's, which the key leaves; nullopt for Ctrl-C, which ends the wait at once, though
    // under Wine as the terminal's interrupt, with a status of Wine's.
    std::optional<int> status;
    int closeRow;  // the first free row
    const char* key;
  };
  for (Case c :
       {Case{"completed", 80, true, 0, 22, "x"}, Case{"too small", 60, true, 2, 5, " "},
        Case{"failed", 80, false, 2, 19, "z"}, Case{"interrupted", 80, true, {}, 22, "\x03"}}) {
    SCOPED_TRACE(c.end);
    ScratchDir folder;
    if (c.withConfig) folder.write("TOLVANE.CFG", dir.read("TOLVANE.CFG"));
    PtySession session(folder.path(),
                       {.command = windowsProgramFromExplorer(), .columns = c.columns});
    // Keys typed on after the answer, while the run works, do not close the window.
    if (c.columns == 80) answer(session, "y\rzz");
    ASSERT_TRUE(session.waitForText(kClose)) << session.screenText();
    EXPECT_TRUE(session.row(c.closeRow).starts_with(kClose)) << session.screenText();
    EXPECT_TRUE(session.stillRunningAfter(500)) << "it waits";
    session.type(c.key);
    int status = session.waitForExit();
    EXPECT_NE(status, -1) << "it has ended";
    EXPECT_EQ(status, c.status.value_or(status)) << session.screenText();
  }
  std::vector<std::string> redirected = {"/bin/sh", "-c", "exec \"$@\" > transcript.txt", "sh"};
  for (std::string& word : windowsProgramFromExplorer()) redirected.push_back(word);
  for (const std::vector<std::string>& command : {programCommand(), redirected}) {
    SCOPED_TRACE(command.front());
    std::filesystem::remove(dir / "access.lst");
    PtySession session(dir.path(), {.command = command});
    answer(session, "y\r");  // the console shows the question where the output goes elsewhere
    EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
    EXPECT_EQ(session.output().find(kClose), std::string::npos);
    std::filesystem::rename(dir / "TOLVANE.OLD", dir / "TOLVANE.CFG");
  }
}

// The Windows build run by Wine's Command Prompt with `arguments`, after the command `first`:
// cmd /c "FIRST&& PROGRAM ARGUMENTS".
std::vector<std::string> inCommandPrompt(const std::string& first, const std::string& arguments) {
  std::vector<std::string> command = programCommand();
  std::string exe = "Z:" + command.back();
  std::replace(exe.begin(), exe.end(), '/', '\\');
  command.back() = "cmd";
  command.insert(command.end(), {"/c", first + "&& " + exe + arguments});
  return command;
}

// The titles the console took, in order: Wine's console host tells the terminal of each.
std::vector<std::string> titlesTaken(const PtySession& session) {
  constexpr std::string_view kSetTitle = "\x1b]0;";
  std::vector<std::string> titles;
  const std::string& output = session.output();
  for (std::size_t at = output.find(kSetTitle); at != std::string::npos;
       at = output.find(kSetTitle, at + 1)) {
    std::size_t start = at + kSetTitle.size();
    titles.push_back(output.substr(start, output.find('\a', start) - start));
  }
  return titles;
}

// While it runs, the console's title is the program's name, not the path of the .exe that
// Windows shows; the title it found is put back however the run ends.
TEST_F(Screen, TheConsoleTitleIsTheProgramsNameWhileItRuns) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "a terminal's title is its shell's";
  struct Case {
    const char* end;
    const char* arguments;
    const char* keys;  // the answer, or nullptr for none asked
  };
  for (Case c : {Case{"completed", "", "y\r"}, Case{"declined", "", "n\r"},
                 Case{"interrupted", "", "\x03"}, Case{"dry run", " --dry-run", nullptr}}) {
    SCOPED_TRACE(c.end);
    ScratchDir folder;
    folder.write("TOLVANE.CFG", dir.read("TOLVANE.CFG"));
    PtySession session(folder.path(), {.command = inCommandPrompt("title before", c.arguments)});
    if (c.keys != nullptr) answer(session, c.keys);
    EXPECT_NE(session.waitForExit(), -1) << session.screenText();
    EXPECT_EQ(titlesTaken(session),
              (std::vector<std::string>{"before", "tollvane-upgrade", "before"}));
  }
}

// The words on the screen, row after row, one space apart.
std::string wordsShown(const PtySession& session) {
  std::string words;
  for (char c : session.screenText()) {
    bool blank = c == ' ' || c == '\n';
    if (!blank) words += c;
    if (blank && !words.empty() && words.back() != ' ') words += ' ';
  }
  return words;
}

// A window too small for the screens is refused before anything is drawn or touched, in lines
// that break between words, however narrow the window.
TEST_F(Screen, AWindowTooSmallIsRefusedBeforeAnythingIsDrawn) {
  std::string before = dir.read("TOLVANE.CFG");
  for (auto [columns, rows] : {std::pair{60, 20}, std::pair{79, 25}, std::pair{80, 23}}) {
    SCOPED_TRACE(testing::Message() << columns << " by " << rows);
    PtySession session(dir.path(), {.rows = rows, .columns = columns});
    EXPECT_EQ(session.waitForExit(), 2);
    std::string said = "this window is " + std::to_string(columns) + " columns by " +
                       std::to_string(rows) + " rows; the upgrade needs at least 80 by 24.";
    EXPECT_NE(wordsShown(session).find(said), std::string::npos) << session.screenText();
    EXPECT_NE(wordsShown(session).find(
                  "Make the window larger and run it again. Nothing has been changed."),
              std::string::npos)
        << "no word is broken across rows: " << session.screenText();
    EXPECT_EQ(shownText(session).find("Tollvane Upgrade"), std::string::npos) << "nothing is drawn";
    expectNoControlSequence(session);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), before);
    EXPECT_FALSE(dir.has("access.lst"));
  }
}

// The longest run with an error, a failed access list, fits the smallest window taken.
TEST_F(Screen, AnErrorRunFitsTheSmallestWindowTaken) {
  std::string path = (dir / "ACCESS.$$$").lexically_normal().string();
  PtySession session(
      dir.path(),
      {.command = testingWindowsBuild()
                      ? windowsProgramWithFault("WriteFile", "ACCESS.$$$", "112")
                      : programUnderStrace({"-P", "ACCESS.$$$", "-P", path, "-e", "trace=write",
                                            "-e", "inject=write:error=ENOSPC"}),
       .rows = 24,
       .columns = 80});
  answer(session, "y\r");
  EXPECT_EQ(session.waitForExit(), 2) << session.screenText();
  expectText(session, 1, 19, "    Tollvane Upgrade 1.2 -> 2.0", kOnRed);
  expectText(session, 14, 1, std::string(kPrompt) + "y", kGreen);
  expectText(session, 17, 1, " - Writing ACCESS.LST file", kHighlight);
  expectText(session, 18, 1, "ERROR ", kErrorWord);
  EXPECT_NE(session.row(20).find("TOLVANE.CFG has not been changed."), std::string::npos)
      << session.screenText();
}

// The longest run of all: item lines without seven fields, named in yellow below the completion
// message, as many as the rows left in the smallest window taken (80 by 24) hold, and how many
// more. Nothing scrolls off the top, and a level name's control bytes reach the terminal only
// as text. The files are written as ever.
TEST_F(Screen, ShiftedItemLinesAreNamedWithinTheSmallestWindowTaken) {
  std::string config = readFile(std::string(TOLLVANE_EXAMPLES) + "/TOLVANE.CFG");
  std::string shifted =
      "\x1b[5n,1,2,3,4,5,A, B\r\n"  // a request that a terminal would answer
      "\x9b"
      "5n,1,2,3,4,5,A, B\r\n"  // the same with the one-byte CSI
      "SILVER,1,2,3,4,5,6\r\n"
      "NOCOMMA\r\n"
      "GOLD,1500,30,0,Y,Y,Gold, with extras\r\n"
      "BRONZE,1,2,3,4,5,A, B, C\r\n";
  config.insert(config.find("VISITOR,"), shifted);
  dir.write("TOLVANE.CFG", config);
  PtySession session(dir.path(), {.rows = 24, .columns = 80});
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 1, 19, "    Tollvane Upgrade 1.2 -> 2.0", kOnRed);
  expectText(session, 19, 1, "Upgrade complete!", kPlain);
  expectText(session, 21, 1,
             "The original is kept as TOLVANE.OLD: tollvane-upgrade --undo puts it back.", kPlain);
  expectText(session, 22, 1,
             "Line 14 (\\x1b[5n): 8 fields, version 1.2 has 7. A comma in its description?",
             kHighlight);
  expectText(session, 23, 1, "...and 4 more item lines without 7 fields.", kHighlight);
  EXPECT_EQ(session.row(24), blankRow());
  EXPECT_EQ(session.output().find("\x1b[5n"), std::string::npos) << "no sequence of the file's";
  EXPECT_EQ(session.output().find('\x9b'), std::string::npos) << "no sequence of the file's";
  EXPECT_NE(dir.read("TOLVANE.CFG").find("\r\nGOLD,1500,30,0,Y,Y,Gold, with extras,,,1\r\n"),
            std::string::npos);
}

// A terminal that does not know its size is taken to be large enough.
TEST_F(Screen, AWindowOfUnknownSizeIsUsed) {
  PtySession session(dir.path(), {.sizeKnown = false});
  answer(session, "y\r");
  EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 19, 1, "Upgrade complete!", kPlain);
}

// A terminal that cannot place text gets the transcript: the screen's rows one after the other,
// no control sequence, no bell, and the answer typed after its prompt.
TEST_F(Screen, ADumbTerminalGetsThePlainTranscript) {
  PtySession session(dir.path(), {.environment = {"TERM=dumb"}});
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  expectNoControlSequence(session);
  EXPECT_EQ(session.bells(), 0);
  const std::string completion = completionLine();
  // Its lines one after the other, as a terminal that only scrolls shows them: the list of what
  // changed pushes the banner off the top, and the outcome ends the screen.
  std::string shown;
  for (int row = 1; row <= 25; ++row) {
    std::string text = session.row(row);
    shown += text.erase(text.find_last_not_of(' ') + 1) + "\n";
  }
  EXPECT_EQ(shown,
            "What the upgrade changed in TOLVANE.CFG:\n"
            "  Line 1 -> line 1, its quotes taken away: Harbor Light BBS, Est. 1994\n"
            "  Line 2 -> line 2: Harbor Light BBS\n"
            "  Line 3 -> line 3: Dana Whitfield\n"
            "  Line 4 -> line 4: (555) 555-0134\n"
            "  Added as line 5 (title): = ITEMS AVAILABLE FOR PURCHASE =\n"
            "  Line 5 -> line 6: Main Board\n"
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
            "  Lines 14 to 17: the 4 item lines, each with ,,,1 added (Acc# 1)\n"
            "  Lines 18 to 60: the notes of version 2.0, in place of the old file's\n"
            "\n" +
                completion +
                "\n"
                "                  to your Tollvane working directory.\n"
                "The original is kept as TOLVANE.OLD.\n"
                "\n")
      << session.screenText();
  // What scrolled off came before it, in its order. (Wine's console host draws its own way.)
  if (testingWindowsBuild()) return;
  const std::string_view before[] = {
      "                      Tollvane Upgrade 1.2 -> 2.0",
      "This is the upgrade program that will convert as much of you existing",
      "Do you wish to proceed with the upgrade? (Y/N): y",
      " - Reading OLD Configuration file",
      " - Writing ACCESS.LST file",
      "What the upgrade changed in TOLVANE.CFG:",
  };
  std::size_t at = 0;
  for (std::string_view text : before) {
    at = session.output().find(text, at);
    ASSERT_NE(at, std::string::npos) << text << " in order in\n" << session.output();
  }
}

// With the output in a file (and its errors too) and the keyboard on the terminal, the terminal
// shows the transcript as well, so that the person at the keyboard sees the warning, the
// question and the outcome; the file gets the transcript all the same.
TEST_F(Screen, TheTerminalShowsTheRunWhenTheOutputGoesToAFile) {
  SKIP_FOR_WINDOWS_BUILD("Wine's console host does not open CONOUT$ beside a redirected output");
  for (const char* redirect : {">transcript.txt", ">transcript.txt 2>errors.txt"}) {
    SCOPED_TRACE(redirect);
    PtySession session(dir.path(), {.command = inShell(std::string("exec \"$@\" ") + redirect)});
    answer(session, "y\r");
    ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
    // The list of what changed scrolls the warning and the question off; the outcome ends the
    // screen.
    const std::string_view shownTexts[] = {
        "contain any commas in it before proceeding any further...",
        "Do you wish to proceed with the upgrade? (Y/N): y", "\nWhat the upgrade changed in"};
    for (std::string_view text : shownTexts) {
      EXPECT_NE(session.output().find(text), std::string::npos) << text << " in\n"
                                                                << session.output();
    }
    EXPECT_EQ(session.row(22), fullRow(completionLine())) << session.screenText();
    std::string transcript = dir.read("transcript.txt");
    EXPECT_NE(transcript.find("\n" + std::string(kPrompt) + "y\n - Reading OLD"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("\nUpgrade complete!"), std::string::npos) << transcript;
    std::filesystem::remove(dir / "access.lst");
    std::filesystem::remove(dir / "TOLVANE.OLD");
    dir.write("TOLVANE.CFG", readFile(std::string(TOLLVANE_EXAMPLES) + "/TOLVANE.CFG"));
  }
}

// An answer piped in while the screen is on a terminal shows after its prompt, in green, as if
// it had been typed.
TEST_F(Screen, APipedAnswerShowsOnTheScreen) {
  PtySession session(dir.path(), {.command = inShell("printf 'x\\ny\\n' | exec \"$@\"")});
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 14, 1, std::string(kPrompt) + "y", kGreen);
  EXPECT_EQ(session.row(14), (std::string(kPrompt) + "y").append(80 - kPrompt.size() - 1, ' '));
  expectText(session, 15, 1, " - Reading OLD Configuration file", kHighlight);
}

// NO_COLOR set and not empty: the same screen, every cell in the terminal's own colours, the
// word ERROR still blinking (where anything blinks). Set but empty, it asks for nothing.
TEST_F(Screen, NoColourKeepsThePlacesAndDropsTheColours) {
  std::filesystem::remove(dir / "TOLVANE.CFG");
  for (std::string setting : {"NO_COLOR=1", "NO_COLOR="}) {
    SCOPED_TRACE(setting);
    bool colourless = setting != "NO_COLOR=";
    PtySession session(dir.path(), {.environment = {setting}});
    answer(session, "y\r");
    EXPECT_EQ(session.waitForExit(), 2) << session.screenText();
    Look plain = colourless ? kOwnColours : kPlain;
    Look blinking = plain;
    blinking.blink = kErrorWord.blink;
    expectText(session, 5, 1, "This is the upgrade program", plain);
    expectText(session, 14, 1, kPrompt, colourless ? plain : kGreen);
    expectText(session, 16, 1, "ERROR ", colourless ? blinking : kErrorWord);
    expectText(session, 16, 7, "- TOLVANE.CFG not found", colourless ? plain : kErrorText);
    EXPECT_EQ(session.cell(1, 19).background, colourless ? kOwnColours.background : kRed);
    EXPECT_EQ(session.cell(25, 80).background, colourless ? kOwnColours.background : kBlack);
    EXPECT_EQ(session.bells(), 2);
  }
}

// The terminal starts without line editing or echo, as a program that crashed may leave it; the
// program reads its answer in line mode all the same and puts the modes back when Ctrl-C ends it.
TEST_F(Screen, CtrlCAtThePromptLeavesTheTerminalAsItWas) {
  termios modes{};
  cfmakeraw(&modes);
  modes.c_lflag |= ISIG;
  modes.c_cc[VINTR] = 0x03;
  modes.c_oflag |= OPOST | ONLCR;
  PtySession session(dir.path(), {.modes = &modes});
  answer(session, "\x03");
  EXPECT_EQ(session.waitForExit(), 128 + SIGINT);
  termios after = session.modes();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), modes.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(session.cursorVisible());
  if (!testingWindowsBuild()) {
    EXPECT_NE(session.output().rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(session.output().rfind("\x1b[0m"), session.output().rfind(kPrompt))
        << "colours are reset after the last coloured text";
  }
  expectShellPromptBelowThePrompt(session);
}

// An interrupt while the files are put in place: the line below the screen says what the
// folder holds, before the last rename and after it.
TEST_F(Screen, AnInterruptDuringTheWorkSaysWhatTheRunLeft) {
  SKIP_FOR_WINDOWS_BUILD("strace brings the signal");
  const std::string old = dir.read("TOLVANE.CFG");
  struct Case {
    // The rename the interrupt comes at: access.lst, TOLVANE.OLD, TOLVANE.CFG; where the file
    // system swaps names in one step, TOLVANE.CFG's is the first swap (renameat2).
    int rename;
    int swap;
    const char* note;
    bool upgraded;
  };
  const Case cases[] = {
      {1, 0, "Interrupted: TOLVANE.CFG has not been changed.", false},
      {3, 1, "Interrupted: the upgrade is in place.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    dir.write("TOLVANE.CFG", old);
    std::filesystem::remove(dir / "access.lst");
    std::filesystem::remove(dir / "TOLVANE.OLD");
    std::vector<std::string> options = {
        "-e", "trace=renameat,renameat2", "-e",
        "inject=renameat:signal=SIGINT:when=" + std::to_string(c.rename)};
    if (c.swap != 0) {
      options.insert(options.end(),
                     {"-e", "inject=renameat2:signal=SIGINT:when=" + std::to_string(c.swap)});
    }
    PtySession session(dir.path(), {.command = programUnderStrace(options)});
    answer(session, "y\r");
    EXPECT_EQ(session.waitForExit(), 128 + SIGINT);
    std::string out = session.output();
    std::size_t reset = out.rfind("\x1b[0m\x1b[?25h");
    ASSERT_NE(reset, std::string::npos);
    std::string after = out.substr(reset + 10);
    std::erase(after, '\r');
    EXPECT_EQ(after, "\n" + std::string(c.note) + "\n");
    EXPECT_EQ(dir.read("TOLVANE.CFG") != old, c.upgraded);
  }
}

// A window made too small at the prompt says so, with both sizes, and an Enter there is not
// taken; made large enough again, the whole screen comes back with what was typed, still to be
// answered.
TEST_F(Screen, AResizeAtThePromptIsNoticedAndRedraws) {
  SKIP_FOR_WINDOWS_BUILD("Wine's console reports no window-size change to the program");
  PtySession session(dir.path(), {.rows = 24, .columns = 80});
  answer(session, "n");
  ASSERT_TRUE(session.waitForText(std::string(kPrompt) + "n")) << session.screenText();
  session.resize(20, 60);
  ASSERT_TRUE(session.waitForText("This window is 60 columns by 20 rows")) << session.screenText();
  session.type("\r");  // not taken: the question cannot be seen, as it says again
  ASSERT_TRUE(session.waitForOutput("This window is 60 columns by 20 rows", 2))
      << session.screenText();
  session.resize(24, 80);
  ASSERT_TRUE(session.waitForText(std::string(kPrompt) + "n")) << session.screenText();
  expectText(session, 1, 23, "Tollvane Upgrade 1.2 -> 2.0", kOnRed);
  expectText(session, 14, 1, std::string(kPrompt) + "n", kGreen);
  session.type("\r");
  EXPECT_EQ(session.waitForExit(), 1) << "the N typed before stands";
  EXPECT_FALSE(dir.has("access.lst"));
}

// A run started with hang-ups ignored (nohup, a service manager) keeps them ignored: the terminal
// going away does not end it.
TEST_F(Screen, AHangUpIgnoredAtStartStaysIgnored) {
  SKIP_FOR_WINDOWS_BUILD("Windows has no signals to ignore");
  std::vector<std::string> command = {"/bin/sh", "-c", "trap '' HUP; exec \"$@\"", "sh"};
  for (std::string& word : programCommand()) command.push_back(std::move(word));
  PtySession session(dir.path(), {.command = command});
  ASSERT_TRUE(session.waitForText(kPrompt));
  session.signal(SIGHUP);
  session.type("n\r");
  EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
}

TEST_F(Screen, EndingSignalsAtThePromptResetTheTerminal) {
  SKIP_FOR_WINDOWS_BUILD(
      "Windows has no signals, and of the console's own events Wine passes on only Ctrl-C "
      "(CtrlCAtThePrompt...), not Ctrl-Break or the closing of the window");
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    if (signal == SIGQUIT) {  // last, as the skip ends the test
      SKIP_FOR_EMULATED_BUILD(
          "qemu-user writes a line of its own on the terminal for a SIGQUIT that ends the "
          "program");
    }
    PtySession session(dir.path());
    ASSERT_TRUE(session.waitForText(kPrompt));
    session.signal(signal);
    EXPECT_EQ(session.waitForExit(), 128 + signal);
    // The reset, then on a line of its own what the run left (line ends the terminal may have
    // turned into CR CR LF).
    const std::string& out = session.output();
    std::size_t reset = out.rfind("\x1b[0m\x1b[?25h");
    ASSERT_NE(reset, std::string::npos);
    std::string after = out.substr(reset + 10);
    std::erase(after, '\r');
    EXPECT_EQ(after, "\nInterrupted: nothing has been changed.\n");
    EXPECT_FALSE(dir.has("access.lst"));
    expectShellPromptBelowThePrompt(session);
  }
}

// Ctrl-C pressed twice while a large file is read, the second while the first is still being
// handled (its reset and note held up by XOFF): the program ends once, with one reset and one
// line that says what the run left.
TEST_F(Screen, ASecondInterruptWhileTheFirstIsHandledEndsTheRunOnce) {
  SKIP_FOR_WINDOWS_BUILD("Windows has no signals; a console event runs on a thread of its own");
  dir.write("TOLVANE.CFG", configText(numberedItems(1'000'000)));
  PtySession session(dir.path());
  answer(session, "y\r");
  ASSERT_TRUE(session.waitForText(" - Reading OLD Configuration file")) << session.screenText();
  session.type("\x13");  // XOFF: the terminal takes no more output until XON
  session.stillRunningAfter(50);
  session.signal(SIGINT);
  session.stillRunningAfter(100);
  session.signal(SIGINT);
  session.stillRunningAfter(200);
  session.type("\x11");
  EXPECT_EQ(session.waitForExit(), 128 + SIGINT);
  std::string out = session.output().substr(session.output().find(" - Reading OLD"));
  std::size_t reset = out.find("\x1b[0m\x1b[?25h");
  ASSERT_NE(reset, std::string::npos) << out;
  std::string after = out.substr(reset + 10);
  std::erase(after, '\r');
  EXPECT_EQ(after, "\nInterrupted: TOLVANE.CFG has not been changed.\n");
  EXPECT_FALSE(dir.has("TOLVANE.OLD"));
}

// Ctrl-Z at the prompt: while the program is stopped the terminal is the shell's again, its
// colours, cursor and line mode; continued, the program draws its screen again with what was
// typed, and the answer goes on in green.
TEST_F(Screen, StopAndContinueAtThePrompt) {
  SKIP_FOR_WINDOWS_BUILD("a console has no stop and continue: Ctrl-Z there ends the input");
  PtySession session(dir.path());
  answer(session, "Y");
  ASSERT_TRUE(session.waitForText(std::string(kPrompt) + "Y")) << session.screenText();
  session.type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(session.waitUntilStopped()) << session.screenText();

  EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_TRUE(session.cursorVisible());
  session.writeAsAnotherProgram("\r\n$ ");  // the shell's prompt
  Cell shell = session.cell(15, 1);
  EXPECT_EQ(shell.character, U'$');
  EXPECT_EQ(shell.foreground, kDefaultColour);
  EXPECT_EQ(shell.background, kDefaultColour);

  session.signal(SIGCONT);
  ASSERT_TRUE(session.waitForOutput(kPrompt, 2)) << session.screenText();
  session.type("\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  expectText(session, 1, 19, "    Tollvane Upgrade 1.2 -> 2.0", kOnRed);
  expectText(session, 14, 1, std::string(kPrompt) + "Y", kGreen);
  EXPECT_EQ(session.row(15), std::string(" - Reading OLD Configuration file").append(47, ' '))
      << "nothing of the shell's is left";
  expectText(session, 19, 1, "Upgrade complete!", kPlain);
}

// Keys typed at the prompt are edited as the terminal's line mode would: erase, erase word and
// kill, with the terminal's own keys for them; control keys show as ^X.
TEST_F(Screen, TheAnswerIsEditedAsItIsTyped) {
  SKIP_FOR_WINDOWS_BUILD("the console edits the line itself, with its own keys");
  termios modes{};
  cfmakeraw(&modes);
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ISIG | ICANON | ECHO;
  modes.c_cc[VERASE] = '#';  // an old terminal's erase key
  modes.c_cc[VKILL] = '@';
  modes.c_cc[VWERASE] = 0x17;
  modes.c_cc[VINTR] = 0x03;
  PtySession session(dir.path(), {.modes = &modes});
  answer(session, "no way\x17\x17x\x15y\x01");
  ASSERT_TRUE(session.waitForText(std::string(kPrompt) + "y^A")) << session.screenText();
  session.type("\x7f\x7f#Nx@n\r");
  EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
  EXPECT_EQ(session.row(14), (std::string(kPrompt) + "n").append(80 - kPrompt.size() - 1, ' '));
}

TEST_F(Screen, TypingWorksWhenTheTerminalStartedRaw) {
  termios modes{};
  cfmakeraw(&modes);
  modes.c_oflag |= OPOST | ONLCR;
  PtySession session(dir.path(), {.modes = &modes});
  answer(session, "n\r");
  EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
  expectText(session, 14, kAnswerColumn, "n", kGreen);
  EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO), 0u) << "raw again afterwards";
}

// Keys typed the moment the question shows are its answer. The program is held just after it
// has written the question out, so that they come before it reads.
TEST_F(Screen, KeysTypedAsTheQuestionShowsAreTheAnswer) {
  SKIP_FOR_WINDOWS_BUILD("strace holds the program");
  PtySession session(dir.path(),
                     {.command = programUnderStrace(
                          {"-e", "trace=write", "-e", "inject=write:delay_exit=1000000:when=1"})});
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  EXPECT_EQ(session.row(14), fullRow(std::string(kPrompt) + "y"));
  EXPECT_TRUE(dir.has("access.lst"));
}

// Keys typed before the question is asked again (with the answer it refuses) are no answer to
// it: the answer is what is typed once it shows.
TEST_F(Screen, KeysTypedBeforeTheQuestionIsAskedAgainAreDiscarded) {
  PtySession session(dir.path());
  answer(session, "x\rn\r");
  ASSERT_TRUE(askedAgain(session)) << session.screenText();
  session.type("y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  EXPECT_EQ(session.row(14), fullRow(std::string(kPrompt) + "y"));
  EXPECT_TRUE(dir.has("access.lst"));
}

// Keys typed before the question shows (while the screen was drawn, or even before the program
// started) are no answer to it: the answer is what is typed at the prompt.
TEST_F(Screen, KeysTypedBeforeThePromptAreDiscarded) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine's console host reads the terminal only from the program's first read on, so keys "
      "typed before are not yet in the console's input to discard");
  PtySession session(dir.path(), {.typedAhead = "n\r"});
  answer(session, "y\r");
  ASSERT_EQ(session.waitForExit(), 0) << session.screenText();
  EXPECT_EQ(session.row(14), fullRow(std::string(kPrompt) + "y"));
  EXPECT_TRUE(dir.has("access.lst"));
}

}  // namespace
