/*
 * Runs the judge's command line in-process on small folders built for the purpose and checks its
 * verdict line, exit status and error text. The fixture writes the expected files once per test
 * into a directory of their own, and fill lays out the folder to be judged. The first test walks a
 * table of folders and options, each with the exact line it must give. The second keeps a folder
 * that cannot be read, which is a verdict, apart from a bad command line, which is not.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "power_loss/judge_cli.h"
#include "support/scratch_dir.h"

namespace power_loss {
namespace {

// The two configurations differ in length as well as content, 64 bytes against 55, and the
// "broken" lines quote such sizes. The cases take them from size(), so these texts can change
// without touching the expected lines.
const std::string kOld = "GOLD,1500,30,0,Y,Y,Gold membership\r\nSILVER,900,30,0,Y,N,Silver\r\n";
const std::string kNew = "; version 2.0\r\nGOLD,1500,30,0,Y,Y,Gold membership,,,1\r\n";
const std::string kList = "GOLD ALL\r\nSILVER ALL\r\n";
// Differs from kOld on purpose: a TOLVANE.OLD that holds the old configuration must not pass for
// the earlier backup.
const std::string kEarlier = "an earlier TOLVANE.OLD, kept by the operator\r\n";
const std::string kFolder = "<folder>";  // a directory in the folder, not a file

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// The expected files lie outside the judged folder. Inside it, earlier.old would itself be a file
// that holds the earlier backup, and the cases where that backup is lost could not fail as they
// should.
class Judge : public ::testing::Test {
 protected:
  Judge() {
    expected_.write("old.cfg", kOld);
    expected_.write("new.cfg", kNew);
    expected_.write("new.lst", kList);
    expected_.write("earlier.old", kEarlier);
  }

  std::string expectedFile(const std::string& name) const { return (expected_ / name).string(); }

  // Passes the three required files each time, so a case has to give only what it adds, such as
  // --clean or --undo.
  ToolRun judge(const std::string& folder, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {folder,
                                     "--old",
                                     expectedFile("old.cfg"),
                                     "--new-config",
                                     expectedFile("new.cfg"),
                                     "--new-list",
                                     expectedFile("new.lst")};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out;
    std::ostringstream err;
    int status = judgeMain(args, out, err);
    return {status, out.str(), err.str()};
  }

  ScratchDir expected_;
};

// A file whose bytes equal kFolder becomes a directory instead. Names that differ only in case
// need a case-sensitive file system to be two files, which the case with TOLVANE.CFG and
// tolvane.cfg relies on.
void fill(const ScratchDir& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    if (bytes == kFolder) {
      std::filesystem::create_directory(folder / name);
    } else {
      folder.write(name, bytes);
    }
  }
}

// `line` is the verdict without its newline. The exit status has no field because the loop works
// it out from this text.
struct Case {
  const char* what;
  std::map<std::string, std::string> files;
  std::vector<std::string> options;  // "earlier" stands for --earlier and the earlier backup
  std::string line;
};

// Must stay below kOld, kNew and kList: it copies them during static initialisation, which runs in
// the order of definition within a file.
const std::map<std::string, std::string> kNewSet = {
    {"TOLVANE.CFG", kNew}, {"access.lst", kList}, {"TOLVANE.OLD", kOld}};

std::map<std::string, std::string> newSetWith(std::map<std::string, std::string> more) {
  std::map<std::string, std::string> files = kNewSet;
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// What a power loss may leave, and what the judge says of each: the old configuration, whatever
// else is there, or the whole new set, each earlier backup under some name; with --clean (after
// a rerun) only the new set and no temporary file.
TEST_F(Judge, SaysOldNewOrWhyBroken) {
  // Built at run time because it quotes the scratch directory's path; the size in it comes to 46
  // bytes.
  const std::string earlierText = "no file holds the earlier backup " +
                                  expectedFile("earlier.old") + " (" +
                                  std::to_string(kEarlier.size()) + " bytes)";
  // The same folder gets different verdicts by option, so the cases repeat it. kNewSet is "new"
  // alone or with --clean, "old" with --undo, and broken with both, since a finished undo may not
  // leave it. After an undo without --clean the list may be whole or gone, but not emptied.
  const Case cases[] = {
      {"untouched", {{"TOLVANE.CFG", kOld}}, {}, "old"},
      {"old, the run's leftovers beside it",
       {{"TOLVANE.CFG", kOld}, {"access.lst", ""}, {"NEWCFG.$$$", kNew.substr(0, 5)}},
       {},
       "old"},
      {"the new set", kNewSet, {}, "new"},
      {"the new set under a DOS copy's names",
       {{"tolvane.cfg", kNew}, {"ACCESS.LST", kList}, {"tolvane.old", kOld}},
       {},
       "new"},
      {"the earlier backup moved aside",
       newSetWith({{"TOLVANE.O01", kEarlier}}),
       {"earlier"},
       "new"},
      {"the earlier backup under no name", kNewSet, {"earlier"}, "broken: " + earlierText},
      {"the earlier backup emptied",
       {{"TOLVANE.CFG", kOld}, {"TOLVANE.O01", ""}},
       {"earlier"},
       "broken: " + earlierText},
      {"a 0-byte access.lst",
       newSetWith({{"access.lst", ""}}),
       {},
       "broken: TOLVANE.CFG is new, but access.lst holds 0 bytes, not the new list (" +
           std::to_string(kList.size()) + " bytes)"},
      {"no TOLVANE.OLD",
       {{"TOLVANE.CFG", kNew}, {"access.lst", kList}},
       {},
       "broken: TOLVANE.CFG is new, but no TOLVANE.OLD (the old configuration)"},
      {"a 0-byte TOLVANE.CFG",
       {{"TOLVANE.CFG", ""}, {"TOLVANE.OLD", kOld}},
       {},
       "broken: TOLVANE.CFG holds 0 bytes, neither the old configuration (" +
           std::to_string(kOld.size()) + " bytes) nor the new (" + std::to_string(kNew.size()) +
           " bytes)"},
      {"no TOLVANE.CFG",
       {{"TOLVANE.OLD", kOld}, {"access.lst", kList}},
       {},
       "broken: no TOLVANE.CFG"},
      {"a folder named TOLVANE.CFG",
       {{"TOLVANE.CFG", kFolder}},
       {},
       "broken: TOLVANE.CFG is not a regular file"},
      {"two names by case",
       {{"TOLVANE.CFG", kOld}, {"tolvane.cfg", kOld}},
       {},
       "broken: two names: TOLVANE.CFG, tolvane.cfg"},
      {"clean: the new set", kNewSet, {"--clean"}, "new"},
      {"clean: a temporary left",
       newSetWith({{"OLDCFG.$$$", kOld}}),
       {"--clean"},
       "broken: OLDCFG.$$$ is still there"},
      {"clean: a temporary in lower case",
       newSetWith({{"newcfg.$$$", ""}}),
       {"--clean"},
       "broken: newcfg.$$$ is still there"},
      {"clean: still old",
       {{"TOLVANE.CFG", kOld}},
       {"--clean"},
       "broken: TOLVANE.CFG is still the old one"},
      // --undo judges an undo of the new set: that set is "old", the original put back "new".
      {"undo: the new set", kNewSet, {"--undo"}, "old"},
      {"undo: put back, the list still there",
       newSetWith({{"TOLVANE.CFG", kOld}}),
       {"--undo"},
       "new"},
      {"undo: put back, the list gone",
       {{"TOLVANE.CFG", kOld}, {"TOLVANE.OLD", kOld}},
       {"--undo"},
       "new"},
      {"undo: put back, TOLVANE.OLD lost",
       {{"TOLVANE.CFG", kOld}},
       {"--undo"},
       "broken: TOLVANE.CFG is put back, but no TOLVANE.OLD (the old configuration)"},
      {"undo: put back, the list emptied",
       newSetWith({{"TOLVANE.CFG", kOld}, {"access.lst", ""}}),
       {"--undo"},
       "broken: TOLVANE.CFG is put back, but access.lst is not the new list"},
      {"undo: half the new set",
       {{"TOLVANE.CFG", kNew}, {"TOLVANE.OLD", kOld}},
       {"--undo"},
       "broken: TOLVANE.CFG is new, but no access.lst (the new list)"},
      {"undo, clean: undone",
       {{"TOLVANE.CFG", kOld}, {"TOLVANE.OLD", kOld}},
       {"--undo", "--clean"},
       "new"},
      {"undo, clean: the list left",
       newSetWith({{"TOLVANE.CFG", kOld}}),
       {"--undo", "--clean"},
       "broken: TOLVANE.CFG is put back, but access.lst is still there"},
      {"undo, clean: the new set",
       kNewSet,
       {"--undo", "--clean"},
       "broken: the new set is still there"},
  };
  for (const Case& test : cases) {
    // A new directory for each case, so that no file of the case before can count in this one.
    ScratchDir folder;
    fill(folder, test.files);
    std::vector<std::string> options;
    for (const std::string& option : test.options) {
      // Becomes two arguments, the option and the path of the backup in the fixture's own
      // directory.
      if (option == "earlier") {
        options.insert(options.end(), {"--earlier", expectedFile("earlier.old")});
      } else {
        options.push_back(option);
      }
    }
    ToolRun run = judge(folder.path().string(), options);
    EXPECT_EQ(run.out, test.line + "\n") << test.what;
    // Both good verdicts, "old" and "new", exit with 0; only the line tells them apart.
    EXPECT_EQ(run.status, test.line.starts_with("broken") ? 1 : 0) << test.what;
    // Even a broken state leaves `err` empty, because its reasons are part of the verdict on
    // `out`.
    EXPECT_EQ(run.err, "") << test.what;
  }
}
// A folder that is gone is a state's fault: broken. A command line it does not take, or an
// expected file it cannot read, is the checker's: status 2, and no verdict.
TEST_F(Judge, TellsABrokenStateFromABadCommandLine) {
  // The expected files are readable here, so the missing folder is the one thing wrong and status
  // 1 can come only from it.
  ToolRun gone = judge((expected_ / "no such folder").string(), {});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "broken: the folder cannot be read: No such file or directory\n");

  ScratchDir folder;
  // The folder is a good "old" state, so a flaw in the command line that slipped through would
  // show as a verdict and status 0.
  fill(folder, {{"TOLVANE.CFG", kOld}});
  const std::string path = folder.path().string();
  // One flaw to a line: --new-list left out, an expected file that does not exist, a directory
  // given as the earlier backup, --old twice, an unknown option, a second folder, and --new-list
  // without its value.
  const std::vector<std::vector<std::string>> cases = {
      {path, "--old", expectedFile("old.cfg"), "--new-config", expectedFile("new.cfg")},
      {path, "--old", expectedFile("missing"), "--new-config", expectedFile("new.cfg"),
       "--new-list", expectedFile("new.lst")},
      {path, "--old", expectedFile("old.cfg"), "--new-config", expectedFile("new.cfg"),
       "--new-list", expectedFile("new.lst"), "--earlier", expected_.path().string()},
      {path, "--old", expectedFile("old.cfg"), "--old", expectedFile("old.cfg"), "--new-config",
       expectedFile("new.cfg"), "--new-list", expectedFile("new.lst")},
      {path, "--old", expectedFile("old.cfg"), "--new-config", expectedFile("new.cfg"),
       "--new-list", expectedFile("new.lst"), "--tidy"},
      {path, path, "--old", expectedFile("old.cfg"), "--new-config", expectedFile("new.cfg"),
       "--new-list", expectedFile("new.lst")},
      {path, "--old", expectedFile("old.cfg"), "--new-config", expectedFile("new.cfg"),
       "--new-list"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(judgeMain(args, out, err), 2) << args.back();
    // Nothing may reach `out`, or a checker that reads that line could take a failed call for a
    // verdict.
    EXPECT_EQ(out.str(), "") << args.back();
    EXPECT_TRUE(err.str().starts_with("power_loss_judge: ")) << err.str();
  }
}

}  // namespace
}  // namespace power_loss
