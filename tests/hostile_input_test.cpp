// Inputs no operator should have, and some an operator may well have: each ends in a clear
// error or a correct upgrade, with nothing lost, no hang and bounded memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/config_text.h"
#include "support/program.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::size_t countLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

class Hostile : public testing::Test {
 protected:
  // An upgrade that completed: both files whole, with the notes and the legend at their ends.
  void expectUpgraded(const RunResult& run, std::size_t items) {
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
    std::string config = dir.read("TOLVANE.CFG");
    std::string list = dir.read("access.lst");
    EXPECT_EQ(countLines(config), 13 + items + 43);
    EXPECT_TRUE(config.ends_with("\r\nD - Discover\r\n"));
    EXPECT_EQ(countLines(list), items + 2);
    EXPECT_TRUE(list.ends_with("\r\nItem/Level Name Purchasing:Current Security Level\r\n"));
    EXPECT_TRUE(dir.has("TOLVANE.OLD"));
    EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$"));
  }

  // A refusal: exit status 2, the reason on the screen, the folder as it was.
  void expectRefused(const RunResult& run, std::string_view says) {
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find(says), std::string::npos) << run.out.substr(run.out.rfind("(Y/N)"));
    EXPECT_FALSE(dir.has("access.lst") || dir.has("TOLVANE.OLD"));
    EXPECT_FALSE(dir.has("NEWCFG.$$$") || dir.has("ACCESS.$$$"));
  }

  // Runs the upgrade; its memory may grow with the bytes it keeps (all the input, here), but to
  // at most 1.25 times as many, plus 8 MiB.
  RunResult runWithinMemory(std::size_t keptBytes) {
    long peakKiB = 0;
    RunResult run = runUpgradeMeasuringMemory(dir.path(), peakKiB);
    // Wine's own memory, an emulator's, or the sanitizers' shadow memory, would count.
    if (!testingWindowsBuild() && !testingSanitizedBuild() && !testingEmulatedBuild()) {
      EXPECT_LE(peakKiB, static_cast<long>(keptBytes / 1024 * 5 / 4 + 8 * 1024));
    }
    return run;
  }

  ScratchDir dir;
};

// A file cut short, or no configuration at all, would only give made-up settings or lose items:
// each is refused with its reason, and nothing changes.
TEST_F(Hostile, FilesCutShortOrNoConfigurationAreRefused) {
  const std::string kNoThirteenth = "TOLVANE.CFG ends before its thirteenth setting.";
  const std::string kUtf16 = "TOLVANE.CFG is saved as UTF-16: save it as plain text.";
  const std::string kItems = "GOLD,1500,30,0,Y,Y,Gold\r\nSILVER,900,30,0,Y,N,Silver";
  const std::pair<std::string, std::string> kRefused[] = {
      {"", kNoThirteenth},
      {"\x1a", kNoThirteenth},
      {"\x1a\r\nmore",
       "TOLVANE.CFG holds a Ctrl-Z byte (the DOS end of file) before its end,\n        "
       "in line 1: remove it or put another character in its place."},
      {"\r\n\r\n \r\n\r\n", kNoThirteenth},
      {"Harbor Light\r\n", kNoThirteenth},
      {"Harbor Light\r\ntwo", kNoThirteenth},
      {settingLinesWith({{13, ""}}), kNoThirteenth},
      {kSettingLines.substr(0, kSettingLines.rfind("6\r\n")), kNoThirteenth},
      {kSettingLines + "GOLD,1500,30,0,Y,Y,Gold\r\nSILVER,900",
       "TOLVANE.CFG is cut short in line 15, which has no line end."},
      {kSettingLines + kItems + "\r\nBRONZE,",
       "TOLVANE.CFG is cut short in line 16, which has no line end."},
      {utf16Text(configText({kItems}), true, true), kUtf16},
      {utf16Text(configText({kItems}), true, false), kUtf16},
      {utf16Text(configText({kItems}), false, true), kUtf16},
      {utf16Text(configText({kItems}), false, false), kUtf16},
      {std::string(1024 * 1024, '\0'), "TOLVANE.CFG is not a text file: line 1 holds NUL bytes."},
      {configText({}, settingLinesWith({{1, std::string_view("Har\0bor", 7)}})),
       "TOLVANE.CFG is not a text file: line 1 holds NUL bytes."},
      {settingLinesWith({{2, std::string(50 * 1024 * 1024, 'x')}}),
       "TOLVANE.CFG is no configuration: line 2 is too long for a setting."},
  };
  for (const auto& [content, says] : kRefused) {
    SCOPED_TRACE(testing::PrintToString(content.substr(0, 40)));
    dir.write("TOLVANE.CFG", content);
    expectRefused(runUpgradeIn(dir.path()), says);
    EXPECT_EQ(dir.read("TOLVANE.CFG"), content);
  }
  dir.write("TOLVANE.CFG", kSettingLines);
  expectUpgraded(runUpgradeIn(dir.path()), 0);
}

// The file as an operator's editors, transfer tools and copy programs save it: read right, with a
// note where the door will see it otherwise, or refused with what to do.
TEST_F(Hostile, FilesAsToolsSaveThemAreReadRightOrRefusedByName) {
  const std::string kMark = "\xEF\xBB\xBF";
  const std::vector<std::string> kTwo = {"GOLD,1500,30,0,Y,Y,Gold", "SILVER,900,30,0,Y,N,Silver"};
  const std::string kQuotedName =
      settingLinesWith({{1, "\"Harbor Light BBS, Est. 1994\""}, {2, "(555) 555-0134"}});
  auto withLineEnds = [](std::string text, std::string_view end) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += end.size()) {
      text.replace(at, 2, end);
    }
    return text;
  };
  const std::string crCrLf = withLineEnds(configText(kTwo), "\r\r\n");
  // Version 2.0 with its keywords quoted, its title and BELL edited, its items given levels of
  // their own and its marker dated: only its notes and keywords still tell.
  std::string notes = readFile(fs::path(TOLLVANE_GOLDEN) / "notes-block.txt");
  notes.replace(notes.find("<date here>"), 11, "12/01/26   ");
  std::string edited2 = settingLinesWith({{5, "=== Harbor Light Shop ==="},
                                          {7, "NOTIFY"},
                                          {8, "\"NOSAVINGS\""},
                                          {9, "\"YESACCOUNTING\""}}) +
                        dosText({"GOLD,1500,30,0,Y,Y,Gold,GOLDPLUS,,2"}) + notes;
  const std::string kUtf32 = "TOLVANE.CFG is saved as UTF-32: save it as plain text.";
  const std::string kTooLong = "TOLVANE.CFG is no configuration: line 1 is too long for a setting.";
  std::vector<std::string> keywordsIn2And3(kSettingValues.begin(), kSettingValues.end());
  keywordsIn2And3[1] = "BELL";
  keywordsIn2And3[2] = "NOSAVINGS";
  const struct {
    const char* shape;
    std::string content;
    std::string says;  // on the screen
    int items;         // upgraded with as many, or -1: refused
    std::string firstLine = {};
  } kShapes[] = {
      {"a UTF-8 mark before a quoted name with a comma", kMark + configText(kTwo, kQuotedName),
       "\nTOLVANE.CFG began with a UTF-8 mark: the new files are without it.\n", 2,
       "Harbor Light BBS, Est. 1994\r\n(555) 555-0134\r\n"},
      {"a UTF-8 mark before an unquoted name", kMark + configText(kTwo),
       "\nTOLVANE.CFG began with a UTF-8 mark: the new files are without it.\n", 2,
       "Harbor Light\r\n"},
      {"a UTF-8 mark, and bytes beyond ASCII",
       kMark + configText({"CAF\xc3\x89,1,2,3,Y,N,Caf\xc3\xa9"}),
       "\nUTF-8 mark dropped; the door will show bytes beyond ASCII as other characters.\n", 1},
      {"CR CR LF line ends", crCrLf,
       "\nTOLVANE.CFG had doubled line ends (CR CR LF): each was read as one.\n", 2},
      {"a Ctrl-Z inside an item line", configText({kTwo[0], "ARROW,1,2,3,Y,N,Up \x1a", kTwo[1]}),
       "TOLVANE.CFG holds a Ctrl-Z byte (the DOS end of file) before its end,\n        in line 15: "
       "remove it or put another character in its place.",
       -1},
      {"Ctrl-Z padding at the end", kSettingLines + dosText(kTwo) + std::string(100, '\x1a'),
       "Upgrade complete!", 2},
      {"a description cut short, no line end",
       kSettingLines + dosText(kTwo) + "extra,500,0,5,N,Y,Five dol",
       "TOLVANE.CFG is cut short in line 16, which has no line end.\n        If the file is whole, "
       "end that line (Enter at its end)\n        or add a marker line (;) after it.",
       -1},
      {"a last line of blanks and a tab, no line end", kSettingLines + dosText(kTwo) + "  \t",
       "Upgrade complete!", 2},
      {"NUL bytes where the items end", kSettingLines + dosText(kTwo) + std::string(4096, '\0'),
       "TOLVANE.CFG is not a text file: line 16 holds NUL bytes\n        (a crash can leave them). "
       "If the items before it are all there,\n        put a marker line (;) in front of it.",
       -1},
      {"UTF-32, little end first, with its mark",
       std::string("\xFF\xFE\0\0", 4) +
           utf16Text(utf16Text(configText(kTwo), true, false), true, false),
       kUtf32, -1},
      {"UTF-32, big end first", utf16Text(utf16Text(configText(kTwo), false, false), false, false),
       kUtf32, -1},
      {"version 2.0, keywords quoted, title and BELL edited, marker dated", edited2,
       "ERROR - TOLVANE.CFG is already a version 2.0 configuration:\n"
       "        line 8 is NOSAVINGS, line 9 is YESACCOUNTING.\n",
       -1},
      {"version 1.2 whose carried values read as version 2.0 keywords",
       configText(kTwo, dosText(keywordsIn2And3)),
       "ERROR - TOLVANE.CFG is already a version 2.0 configuration:\n"
       "        line 2 is BELL, line 3 is NOSAVINGS.\n",
       -1},
      {"LF CR line ends", withLineEnds(configText(kTwo), "\n\r"),
       "\nTOLVANE.CFG had LF CR line ends: each pair was read as one.\n", 2, "Harbor Light\r\n"},
      {"an empty settings line (version 1.2 writes an empty setting as \"\")",
       configText(kTwo, settingLinesWith({{4, ""}})),
       "ERROR - TOLVANE.CFG has an empty line 4: version 1.2 reads the next line as\n"
       "        that setting. Write \"\" for an empty setting, or remove the line.\n"
       "        Nothing has been changed.\n",
       -1},
      {"an empty settings line, LF CR line ends",
       withLineEnds(configText(kTwo, settingLinesWith({{9, ""}})), "\n\r"),
       "ERROR - TOLVANE.CFG has an empty line 9: version 1.2 reads the next line as\n", -1},
      {"blank lines before the first setting", "\r\n  \r\n" + configText(kTwo), "Upgrade complete!",
       2, "Harbor Light\r\n"},
      {"a Ctrl-Z straight after the last item, no marker",
       kSettingLines + kTwo[0] + "\r\n" + kTwo[1] + "\x1a", "Upgrade complete!", 2},
      {"two files joined, the second saved with a UTF-8 mark",
       kSettingLines + dosText(kTwo) + kMark + configText(kTwo),
       "ERROR - TOLVANE.CFG has a UTF-8 mark starting line 16: two files joined?\n"
       "        Keep only one of them, or remove the mark if its lines belong there.\n",
       -1},
      // The longest line is counted past the mark, as the NUL bytes are looked for.
      {"a first line longer than any, then a NUL byte", std::string(512, 'A') + "\0\n"s, kTooLong,
       -1},
      {"the same after a UTF-8 mark", kMark + std::string(512, 'A') + "\0\n"s, kTooLong, -1},
      {"version 1.2 with a dated marker and notes",
       readFile(fs::path(TOLLVANE_EXAMPLES) / "TOLVANE.CFG"), "Upgrade complete!", 4},
  };
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.shape);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    dir.write("TOLVANE.CFG", c.content);
    RunResult run = runUpgradeIn(dir.path());
    if (c.items < 0) {
      expectRefused(run, c.says);
      EXPECT_EQ(dir.read("TOLVANE.CFG"), c.content);
      // Each line of the error within the screen's 79 columns, for the refusals shown whole.
      if (c.says.starts_with("ERROR ")) {
        std::istringstream lines(c.says);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
      }
      RunResult dryRun = runProgram(dir.path(), programCommand({"--dry-run"}), "");
      EXPECT_EQ(dryRun.status, 2);
      EXPECT_NE(dryRun.out.find(c.says), std::string::npos) << "the dry run says the same";
    } else {
      expectUpgraded(run, static_cast<std::size_t>(c.items));
      if (run.status != 0) continue;  // its reason is shown above
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out.substr(run.out.rfind("(Y/N)"));
      EXPECT_TRUE(dir.read("TOLVANE.CFG").starts_with(c.firstLine));
      EXPECT_EQ(dir.read("TOLVANE.OLD"), c.content) << "the old file kept whole";
    }
  }
}

// Version 2.0 writes an empty setting (version 1.2's "") as an empty line: a second run on such
// an upgrade is told it is one, not that a line is empty.
TEST_F(Hostile, AnUpgradeWithAnEmptySettingIsToldForWhatItIs) {
  dir.write("TOLVANE.CFG",
            configText({"GOLD,1500,30,0,Y,Y,Gold"}, settingLinesWith({{2, "\"\""}})));
  expectUpgraded(runUpgradeIn(dir.path()), 1);
  ASSERT_TRUE(dir.read("TOLVANE.CFG").starts_with("Harbor Light\r\n\r\nthree\r\n"));
  fs::remove(dir / "TOLVANE.OLD");
  fs::remove(dir / "access.lst");
  expectRefused(runUpgradeIn(dir.path()),
                "ERROR - TOLVANE.CFG is already a version 2.0 configuration:\n"
                "        line 5 is the version 2.0 title, line 7 is BELL.\n");
}

// A file of NUL bytes is seen for what it is in its first line: refused at once, whatever its
// size, having read no more.
TEST_F(Hostile, TwoGigabytesOfNulBytesAreRefusedAtOnce) {
  SKIP_FOR_WINDOWS_BUILD("a sparse file made with truncate, and GNU time, are POSIX matters");
  constexpr off_t kSize = 2LL * 1024 * 1024 * 1024;
  dir.write("TOLVANE.CFG", "");
  ASSERT_EQ(::truncate((dir / "TOLVANE.CFG").c_str(), kSize), 0);  // reads as NUL bytes
  auto start = std::chrono::steady_clock::now();
  long peakKiB = 0;
  RunResult run = runUpgradeMeasuringMemory(dir.path(), peakKiB);
  auto took = std::chrono::steady_clock::now() - start;
  expectRefused(run, "TOLVANE.CFG is not a text file: line 1 holds NUL bytes.");
  if (!testingSanitizedBuild()) {
    EXPECT_LT(took, std::chrono::seconds(1));
    if (!testingEmulatedBuild()) {  // the emulator's memory would count
      EXPECT_LT(peakKiB, 32 * 1024);
    }
  }
  // What it read of the file, as strace shows the reads that brought its NUL bytes.
  fs::path trace = dir.path().parent_path() / (dir.path().filename().string() + ".reads");
  runProgram(dir.path(), programUnderStrace({"-e", "trace=read"}, trace.string()), "y\n");
  std::istringstream reads(readFile(trace));
  fs::remove(trace);
  long fromFile = 0;
  for (std::string line; std::getline(reads, line);) {
    if (line.find("read(") != std::string::npos && line.find(", \"\\0\\0") != std::string::npos) {
      fromFile += std::stol(line.substr(line.rfind("= ") + 2));
    }
  }
  EXPECT_GT(fromFile, 0);
  EXPECT_LE(fromFile, 16 * 1024) << "bytes read of the file";
}

// Random bytes hold NUL bytes: no text at all. Made text (no NUL, no Ctrl-Z, no line longer
// than a setting may be, a line end at the end), they are upgraded by the rules.
TEST_F(Hostile, RandomBytesAreRefusedOrUpgradedByTheRules) {
  std::mt19937 random(20261223);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  dir.write("TOLVANE.CFG", noise);
  expectRefused(runUpgradeIn(dir.path()), "TOLVANE.CFG is not a text file: line ");
  std::replace(noise.begin(), noise.end(), '\0', 'n');
  std::replace(noise.begin(), noise.end(), '\x1a', 'z');  // a Ctrl-Z would end the file early
  std::string text;
  for (std::size_t at = 0; at < noise.size(); at += 300) text += noise.substr(at, 300) + "\r\n";
  dir.write("TOLVANE.CFG", text);
  RunResult run = runUpgradeIn(dir.path());
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.rfind("(Y/N)"));
  EXPECT_TRUE(dir.read("TOLVANE.CFG").ends_with("\r\nD - Discover\r\n"));
  EXPECT_TRUE(dir.has("access.lst"));
}

// Zeros where an item line should be (what a crash can leave of a file) are no text: refused
// at the first of them, however many follow.
TEST_F(Hostile, NulBytesInItemLinesAreRefusedAtOnce) {
  const std::string kLine15 =
      "TOLVANE.CFG is not a text file: line 15 holds NUL bytes\n        (a crash can leave them). "
      "If the items before it are all there,\n        put a marker line (;) in front of it.";
  std::string item("GO\0LD,1,2,3,Y,N,De\0sc", 21);
  dir.write("TOLVANE.CFG", configText({"GOLD,1,2,3,Y,N,Gold", item}));
  expectRefused(runUpgradeIn(dir.path()), kLine15);
  if (testingWindowsBuild() || testingSanitizedBuild()) return;
  std::string settingsAndAnItem = kSettingLines + "GOLD,1,2,3,Y,N,Gold\r\n";
  dir.write("TOLVANE.CFG", settingsAndAnItem);
  ASSERT_EQ(::truncate((dir / "TOLVANE.CFG").c_str(), 2LL * 1024 * 1024 * 1024), 0);
  long peakKiB = 0;
  RunResult run = runUpgradeMeasuringMemory(dir.path(), peakKiB);
  expectRefused(run, kLine15);
  if (!testingEmulatedBuild()) {  // the emulator's memory would count
    EXPECT_LT(peakKiB, 32 * 1024);
  }
}

// A long item line takes what it holds and no more: room for it all at once, never a copy that
// doubles. No comma in it: its whole line is the level name, for the list and the notes below
// the completion message.
TEST_F(Hostile, ASingleLongItemLine) {
  std::string line(64 * 1024 * 1024, 'x');
  std::string config = configText({line});
  dir.write("TOLVANE.CFG", config);
  RunResult run = runWithinMemory(config.size());
  expectUpgraded(run, 1);
  EXPECT_NE(dir.read("TOLVANE.CFG").find("\r\n" + line + ",,,1\r\n"), std::string::npos);
  EXPECT_TRUE(dir.read("access.lst").starts_with(std::string(line.size(), 'X') + ":ALL\r\n"));
  EXPECT_NE(run.out.find("Line 14 (xxx"), std::string::npos);
}

TEST_F(Hostile, AMillionShortItems) {
  constexpr int kItems = 1'000'000;
  std::vector<std::string> items;
  for (int i = 0; i < kItems; ++i) items.push_back("L" + std::to_string(i) + ",1");
  std::string config = configText(items);
  dir.write("TOLVANE.CFG", config);
  RunResult run = runWithinMemory(config.size());
  expectUpgraded(run, kItems);
  std::string list = dir.read("access.lst");
  EXPECT_TRUE(list.starts_with("L0:ALL\r\nL1:ALL\r\n"));
  EXPECT_NE(list.find("\r\nL999999:ALL\r\n;------"), std::string::npos);
}

// (Windows has folders there too, but no FIFOs or device files.)
TEST_F(Hostile, ThingsThatAreNoFileAreNotFound) {
  std::string message = "TOLVANE.CFG not found in current directory.";
  if (!testingWindowsBuild()) {
    ASSERT_EQ(::mkfifo((dir / "TOLVANE.CFG").c_str(), 0644), 0);
    expectRefused(runUpgradeIn(dir.path()), message);
    EXPECT_TRUE(fs::is_fifo(dir / "TOLVANE.CFG"));
    fs::remove(dir / "TOLVANE.CFG");

    ASSERT_EQ(::mknod((dir / "TOLVANE.CFG").c_str(), S_IFCHR | 0644, ::makedev(1, 5)), 0);
    expectRefused(runUpgradeIn(dir.path()), message);
    EXPECT_TRUE(fs::is_character_file(dir / "TOLVANE.CFG"));
    fs::remove(dir / "TOLVANE.CFG");
  }

  fs::create_directory(dir / "TOLVANE.CFG");
  expectRefused(runUpgradeIn(dir.path()), message);
  EXPECT_TRUE(fs::is_directory(dir / "TOLVANE.CFG"));
}

// A link may lead anywhere: to the door's live file, or to one that whoever planted it could
// not read. It is never read through; the operator is asked for a copy.
TEST_F(Hostile, ALinkIsRefusedAndLeftAlone) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine takes a POSIX symbolic link for the file it leads to; it makes no Windows links");
  ScratchDir elsewhere;
  std::string old = configText({"GOLD,1"});
  elsewhere.write("TOLVANE.CFG", old);
  for (fs::path target : {elsewhere / "TOLVANE.CFG", fs::path("/dev/zero"), fs::path("GONE")}) {
    SCOPED_TRACE(target);
    fs::remove(dir / "TOLVANE.CFG");
    fs::create_symlink(target, dir / "TOLVANE.CFG");
    expectRefused(runUpgradeIn(dir.path()),
                  "TOLVANE.CFG is a symbolic link: put a copy of the file here.");
    EXPECT_EQ(fs::read_symlink(dir / "TOLVANE.CFG"), target);
  }
  EXPECT_EQ(elsewhere.read("TOLVANE.CFG"), old);
}

TEST_F(Hostile, AReadOnlyConfigurationInAWritableFolderIsUpgradedAndStaysReadOnly) {
  constexpr fs::perms kReadOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  dir.write("TOLVANE.CFG", configText({"GOLD,1"}));
  fs::permissions(dir / "TOLVANE.CFG", kReadOnly);
  fs::permissions(dir.path(), fs::perms::all);
  expectUpgraded(runUpgradeIn(dir.path(), /*asNobody=*/true), 1);
  EXPECT_EQ(fs::status(dir / "TOLVANE.CFG").permissions() & fs::perms::all, kReadOnly);
}

// The operator sees the file with ls: the screen says why it cannot be read, not that it is
// gone. (Wine runs only as the owner of its prefix, here root, whom no permission bits stop: the
// Windows build is denied the file through its test seam.)
TEST_F(Hostile, AnUnreadableConfigurationSaysWhy) {
  std::string old = configText({"GOLD,1"});
  dir.write("TOLVANE.CFG", old);
  fs::permissions(dir / "TOLVANE.CFG", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::all);
  bool windows = testingWindowsBuild();
  RunResult run =
      windows ? runProgram(dir.path(), windowsProgramWithFault("CreateFileW", "TOLVANE.CFG", "5"),
                           "y\n")
              : runUpgradeIn(dir.path(), /*asNobody=*/true);
  expectRefused(run, windows ? "TOLVANE.CFG could not be read: Access denied."
                             : "TOLVANE.CFG could not be read: Permission denied.");
  EXPECT_EQ(dir.read("TOLVANE.CFG"), old);
}

}  // namespace
