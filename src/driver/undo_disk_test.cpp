// --undo on the model disk (tests/support/model_disk.h), as POSIX, Windows and Linux FAT have
// it, after a real upgrade there: every call failing in turn, the run stopped at every call, and
// the power cut at every point. Whatever happens the folder holds the upgraded set or the
// original put back (the upgrade's access.lst still there or gone), TOLVANE.OLD is never lost,
// the screen says what the folder holds, and a rerun of --undo, or of the upgrade, finishes.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/upgraded_writer.h"
#include "driver/transcript_console.h"
#include "driver/undo.h"
#include "driver/upgrade.h"
#include "support/config_text.h"
#include "support/lines.h"
#include "support/model_disk.h"
#include "support/model_run.h"

namespace {

using model::Fault;
using model::Files;
using model::ModelDisk;
using model::Persistence;

const std::string kOriginal = configText(
    {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membership"});

using model::RunResult;
using model::says;

// A run of --undo (or, `upgrade`, of the upgrade) answered "y".
RunResult runOn(ModelDisk& disk, bool upgrade = false, bool dryRun = false) {
  return model::runOn(disk, upgrade ? model::RunKind::kUpgrade : model::RunKind::kUndo, dryRun);
}

std::optional<std::string> find(const Files& files, const std::string& name) {
  auto file = files.find(name);
  return file == files.end() ? std::nullopt : std::optional(file->second);
}

struct System {
  const char* name;
  model::Options options;
};

// The folder an upgrade of kOriginal leaves, as the model disk holds it.
Files upgradedFolder() {
  ModelDisk disk;
  disk.put("TOLVANE.CFG", kOriginal);
  EXPECT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
  return disk.files();
}

// True if some file of `disk` holds `bytes`: a save, under whatever name.
bool anyFileHolds(const ModelDisk& disk, const std::string& bytes) {
  Files files = disk.files();
  return std::any_of(files.begin(), files.end(),
                     [&bytes](const auto& file) { return file.second == bytes; });
}

// A model disk holding `folder`.
std::unique_ptr<ModelDisk> diskWith(const Files& folder) {
  auto disk = std::make_unique<ModelDisk>();
  for (const auto& [name, bytes] : folder) disk->put(name, bytes);
  return disk;
}

// The first call of an undo of `folder` whose name ends with `wanted`: its number on a disk
// that starts from `folder`; 0 if none.
int undoCallOf(const Files& folder, std::string_view wanted) {
  std::unique_ptr<ModelDisk> disk = diskWith(folder);
  runOn(*disk);
  for (int call = 1; call <= disk->calls(); ++call) {
    if (disk->callName(call).ends_with(wanted)) return call;
  }
  return 0;
}

void PrintTo(const System& system, std::ostream* os) { *os << system.name; }

const System kSystems[] = {
    {"POSIX", {}},
    {"Windows", model::Options{true}},
    {"FAT", model::linuxFat()},
};

constexpr const char* kTemporaries[] = {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$", "UNDOCFG.$$$",
                                        "UNDOLST.$$$"};
constexpr std::string_view kSharedData =
    "- A power cut has left two names on the data of one file.";

class ModelUndo : public testing::TestWithParam<System> {
 protected:
  void SetUp() override {
    std::unique_ptr<ModelDisk> disk = upgradedDisk();
    upgraded = disk->files();
    ASSERT_EQ(find(upgraded, "TOLVANE.OLD"), kOriginal);
    ASSERT_TRUE(upgraded.count("access.lst"));
    RunResult run = runOn(*disk);
    ASSERT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    calls = disk->calls();
  }

  // The folder after an upgrade of kOriginal, the program started again on it.
  static std::unique_ptr<ModelDisk> upgradedDisk() {
    auto disk = std::make_unique<ModelDisk>(GetParam().options);
    disk->put("TOLVANE.CFG", kOriginal);
    EXPECT_EQ(runOn(*disk, true).outcome, Outcome::kCompleted);
    disk->restart();
    return disk;
  }

  bool isUpgraded(const Files& files) const {
    for (const char* name : {"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}) {
      if (find(files, name) != find(upgraded, name)) return false;
    }
    return true;
  }

  // The original back as TOLVANE.CFG and kept as TOLVANE.OLD; the upgrade's list still there
  // unless `clean`.
  bool isUndone(const Files& files, bool clean) const {
    std::optional<std::string> list = find(files, "access.lst");
    return find(files, "TOLVANE.CFG") == kOriginal && find(files, "TOLVANE.OLD") == kOriginal &&
           (!list || (!clean && list == find(upgraded, "access.lst")));
  }

  void expectUpgradedOrUndone(const Files& files) const {
    EXPECT_TRUE(isUpgraded(files) || isUndone(files, false))
        << "neither the upgraded set nor the original put back";
  }

  // A rerun of --undo leaves the original alone, the list gone and no temporary; one of the
  // upgrade the complete new set. Where a power cut left two names on one file's data, the
  // rerun removes neither and asks for the disk's check, after which it finishes.
  void expectRerunsFinish(const model::Entries& entries) const {
    for (bool upgrade : {false, true}) {
      auto disk = std::make_unique<ModelDisk>(GetParam().options);
      disk->put(entries);
      RunResult rerun = runOn(*disk, upgrade);
      if (says(rerun, kSharedData)) {
        model::Entries checked;
        int number = 0;
        for (const auto& [name, entry] : entries) checked[name] = {++number, entry.second};
        expectRerunsFinish(checked);
        return;
      }
      Files after = disk->files();
      SCOPED_TRACE(upgrade ? "the upgrade rerun" : "--undo rerun");
      if (upgrade) {
        EXPECT_TRUE(isUpgraded(after)) << rerun.screen;
        continue;
      }
      EXPECT_EQ(rerun.outcome, Outcome::kCompleted) << rerun.screen;
      EXPECT_TRUE(isUndone(after, true)) << rerun.screen;
      for (const char* temporary : kTemporaries) {
        EXPECT_FALSE(after.count(temporary)) << temporary << " is left";
      }
    }
  }

  static model::Entries entriesOf(const Files& files) {
    model::Entries entries;
    int number = 0;
    for (const auto& [name, bytes] : files) entries[name] = {++number, bytes};
    return entries;
  }

  // The screen's words are the folder's state.
  void expectTrueWords(const RunResult& run, const Files& files) const {
    if (run.outcome == Outcome::kCompleted) {
      EXPECT_TRUE(says(run, "Undo complete!"));
      EXPECT_TRUE(isUndone(files, true));
      return;
    }
    ASSERT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_FALSE(says(run, "Undo complete!"));
    EXPECT_TRUE(!says(run, "Nothing has been changed.") || isUpgraded(files)) << run.screen;
    if (isUndone(files, false)) {
      EXPECT_TRUE(says(run, "TOLVANE.CFG is the original again") ||
                  says(run, "TOLVANE.CFG is put back, unconfirmed"))
          << run.screen;
    }
    for (const char* temporary : kTemporaries) {
      EXPECT_FALSE(files.count(temporary)) << temporary << " is left";
    }
  }

  // Every crash state of the undo on `disk` from operation `from` on, strict and weak: each
  // by expectUpgradedOrUndone() and `more`, and rerun.
  void expectEveryCrashState(const ModelDisk& disk, std::size_t from,
                             const std::function<void(const Files&)>& more = nullptr,
                             bool weak = true) const {
    for (Persistence persistence : {Persistence::kStrict, Persistence::kWeak}) {
      if (persistence == Persistence::kWeak && !weak) continue;
      std::size_t enumerated = 0;
      std::set<model::Entries> distinct;
      for (const ModelDisk::CrashState& state :
           disk.crashStates(persistence, kBound, &enumerated, from)) {
        distinct.insert(state.entries);
      }
      for (const model::Entries& entries : distinct) {
        Files files = model::filesOf(entries);
        std::string shown;
        for (const auto& [name, entry] : entries) {
          shown += " " + name + " (" + std::to_string(entry.second.size()) + " bytes)";
        }
        SCOPED_TRACE("in the folder" + shown);
        expectUpgradedOrUndone(files);
        if (more) more(files);
        expectRerunsFinish(entries);
        if (HasFailure()) return;
      }
      std::cout << GetParam().name
                << (persistence == Persistence::kStrict ? ", strict: " : ", weak: ") << enumerated
                << " crash states, " << distinct.size() << " distinct folders\n";
    }
  }

  static constexpr std::size_t kBound = 4096;
  Files upgraded;
  int calls = 0;
};

// Each call of --undo fails in turn, as a failing device or a full disk fails it, or the run is
// stopped dead at it.
TEST_P(ModelUndo, EveryCallFailingOrStoppedInTurn) {
  for (Fault fault : {Fault::kError, Fault::kNoSpace, Fault::kStop}) {
    for (int call = 1; call <= calls; ++call) {
      std::unique_ptr<ModelDisk> disk = upgradedDisk();
      disk->failAt(call, fault);
      RunResult run = runOn(*disk);
      SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(fault) << " at call " << call
                                      << ": " << disk->callName(call));
      Files files = disk->files();
      expectUpgradedOrUndone(files);
      if (!disk->stopped()) expectTrueWords(run, files);
      expectRerunsFinish(entriesOf(files));
      if (HasFailure()) return;
    }
  }
}

// A power loss at any point of --undo, with what the file system may have kept. (Windows' weak
// states reach back before the undo, into what the journal of the upgrade had not yet written:
// its strict ones, the journal's order, are the undo's.)
TEST_P(ModelUndo, EveryCrashStateIsUpgradedOrUndoneAndARerunFinishes) {
  std::unique_ptr<ModelDisk> disk = upgradedDisk();
  std::size_t from = disk->operationCount();
  ASSERT_EQ(runOn(*disk).outcome, Outcome::kCompleted);
  expectEveryCrashState(*disk, from, nullptr, !GetParam().options.windows);
}

// Once the screen says "Undo complete!", every power loss leaves the original back and the list
// gone. (Windows has no call that waits for a rename: only the journal's order holds there, and
// the weak states may still hold the upgraded set.)
TEST_P(ModelUndo, OnceTheScreenSaysCompleteEveryCrashStateIsUndone) {
  std::unique_ptr<ModelDisk> disk = upgradedDisk();
  // The operations the disk had done as the line showed.
  class TimedConsole : public TranscriptConsole {
   public:
    explicit TimedConsole(const ModelDisk& disk)
        : TranscriptConsole(
              [](std::string_view) {}, nullptr,
              [](const Echo&, const Redraw&) { return std::optional<std::string>("y"); }, false),
          disk_(disk) {}
    void writeLine(std::string_view text) override {
      if (!complete && text.starts_with("Undo complete!")) complete = disk_.operationCount();
      TranscriptConsole::writeLine(text);
    }
    std::optional<std::size_t> complete;

   private:
    const ModelDisk& disk_;
  } console(*disk);
  RunOptions options;
  options.disk = disk.get();
  ASSERT_EQ(runUndo(console, options), Outcome::kCompleted);
  ASSERT_TRUE(console.complete);
  expectEveryCrashState(
      *disk, *console.complete,
      [this](const Files& files) {
        EXPECT_TRUE(isUndone(files, true)) << "not undone after \"Undo complete!\"";
      },
      !GetParam().options.windows);
}

INSTANTIATE_TEST_SUITE_P(Systems, ModelUndo, testing::ValuesIn(kSystems),
                         [](const testing::TestParamInfo<System>& info) {
                           return std::string(info.param.name);
                         });

// What the folder holds decides whether --undo acts, and it refuses with the cause and nothing
// changed where it would lose what the operator made.
TEST(ModelUndoFolders, ActsOnlyWhereNothingMadeSinceIsLost) {
  std::string upgradedConfig;
  std::string list;
  {
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
    upgradedConfig = *disk.read("TOLVANE.CFG");
    list = *disk.read("access.lst");
  }
  std::string edited = upgradedConfig;
  edited.replace(edited.find("silver"), 6, "SILVER");
  struct Case {
    const char* what;
    Files files;
    Outcome outcome;
    const char* says;
    Files after;  // empty: as before
  };
  const Files undone = {{"TOLVANE.CFG", kOriginal}, {"TOLVANE.OLD", kOriginal}};
  const Case cases[] = {
      {"the upgraded set",
       {{"TOLVANE.CFG", upgradedConfig}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list}},
       Outcome::kCompleted,
       "The access.lst that the upgrade wrote is removed.",
       undone},
      {"TOLVANE.CFG moved aside",
       {{"TOLVANE.OLD", kOriginal}, {"access.lst", list}, {"TOLVANE.EDT", edited}},
       Outcome::kCompleted,
       "Undo complete!",
       {{"TOLVANE.CFG", kOriginal}, {"TOLVANE.OLD", kOriginal}, {"TOLVANE.EDT", edited}}},
      {"the list edited",
       {{"TOLVANE.CFG", upgradedConfig}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list + "X"}},
       Outcome::kCompleted,
       "access.lst is not the one the upgrade wrote: it is kept.",
       {{"TOLVANE.CFG", kOriginal}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list + "X"}}},
      {"between the two steps",
       {{"TOLVANE.CFG", kOriginal}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list}},
       Outcome::kCompleted,
       "The access.lst that the upgrade wrote is removed.",
       undone},
      {"undone already", undone, Outcome::kCompleted, "there is nothing to undo", {}},
      {"earlier backups stay",
       {{"TOLVANE.CFG", upgradedConfig},
        {"TOLVANE.OLD", kOriginal},
        {"access.lst", list},
        {"TOLVANE.O01", "one"},
        {"TOLVANE.O02", "two"}},
       Outcome::kCompleted,
       "The earlier backups TOLVANE.O01 to TOLVANE.O02 (2 files) stay as they are.",
       {{"TOLVANE.CFG", kOriginal},
        {"TOLVANE.OLD", kOriginal},
        {"TOLVANE.O01", "one"},
        {"TOLVANE.O02", "two"}}},
      {"TOLVANE.CFG edited",
       {{"TOLVANE.CFG", edited}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list}},
       Outcome::kFailed,
       "- TOLVANE.CFG is not as the upgrade made it: line 15 differs.",
       {}},
      {"TOLVANE.CFG cut short",
       {{"TOLVANE.CFG", upgradedConfig.substr(0, upgradedConfig.size() - 2)},
        {"TOLVANE.OLD", kOriginal},
        {"access.lst", list}},
       Outcome::kFailed,
       "line 58 differs",
       {}},
      {"TOLVANE.CFG longer",
       {{"TOLVANE.CFG", upgradedConfig + "\r\n"}, {"TOLVANE.OLD", kOriginal}, {"access.lst", list}},
       Outcome::kFailed,
       "line 59 differs",
       {}},
      {"a version 1.2 TOLVANE.CFG and no TOLVANE.OLD",
       {{"TOLVANE.CFG", kOriginal}},
       Outcome::kFailed,
       "- There is no TOLVANE.OLD here: no original to put back.",
       {}},
      {"TOLVANE.OLD no version 1.2 file",
       {{"TOLVANE.CFG", upgradedConfig}, {"TOLVANE.OLD", upgradedConfig}, {"access.lst", list}},
       Outcome::kFailed,
       "- TOLVANE.OLD is already a version 2.0 configuration:\n        line ",
       {}},
      {"TOLVANE.OLD and tolvane.old",
       {{"TOLVANE.CFG", upgradedConfig},
        {"TOLVANE.OLD", kOriginal},
        {"tolvane.old", kOriginal},
        {"access.lst", list}},
       Outcome::kFailed,
       "- This folder holds TOLVANE.OLD and tolvane.old: keep only one.",
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ModelDisk disk;
    for (const auto& [name, bytes] : test.files) disk.put(name, bytes);
    RunResult dry = runOn(disk, false, true);
    EXPECT_EQ(dry.outcome, test.outcome) << dry.screen;
    EXPECT_EQ(disk.files(), test.files) << "a dry run changes nothing";
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, test.outcome) << run.screen;
    EXPECT_TRUE(says(run, test.says)) << run.screen;
    EXPECT_EQ(disk.files(), test.after.empty() ? test.files : test.after);
    EXPECT_TRUE(test.outcome != Outcome::kFailed || says(run, "Nothing has been changed."));
  }
}

// A link or anything but a regular file under TOLVANE.OLD or TOLVANE.CFG is refused by name.
TEST(ModelUndoFolders, SpecialNamesAreRefused) {
  struct Case {
    const char* name;
    bool link;
    const char* says;
  };
  const Case cases[] = {
      {"TOLVANE.OLD", true, "- TOLVANE.OLD is a symbolic link: put a copy of the file here."},
      {"TOLVANE.OLD", false, "- TOLVANE.OLD is not a regular file"},
      {"TOLVANE.CFG", true, "- TOLVANE.CFG is a symbolic link: move it aside"},
      {"TOLVANE.CFG", false, "- TOLVANE.CFG is not a regular file: move it aside"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.says);
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
    disk.restart();
    std::string moved = std::string(test.name) == "TOLVANE.OLD" ? "TOLVANE.OLD" : "TOLVANE.CFG";
    Files before = disk.files();
    before.erase(moved);
    ModelDisk fresh;
    for (const auto& [name, bytes] : before) fresh.put(name, bytes);
    test.link ? fresh.putLink(moved) : fresh.putFolder(moved);
    Files files = fresh.files();
    RunResult run = runOn(fresh);
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_TRUE(says(run, test.says)) << run.screen;
    EXPECT_EQ(fresh.files(), files);
  }
}

// A file another program writes while --undo works is never lost: the undo stops with nothing
// changed, or, for the list once TOLVANE.CFG is back, keeps it.
TEST(ModelUndoWriters, ASaveAtAnyCallIsKept) {
  for (const char* saved : {"TOLVANE.CFG", "TOLVANE.OLD", "access.lst"}) {
    ModelDisk probe;
    probe.put("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runOn(probe, true).outcome, Outcome::kCompleted);
    probe.restart();
    int first = probe.calls();
    ASSERT_EQ(runOn(probe).outcome, Outcome::kCompleted);
    for (int call = first + 1; call <= probe.calls(); ++call) {
      SCOPED_TRACE(testing::Message() << saved << " saved before call " << call - first << ": "
                                      << probe.callName(call));
      ModelDisk disk;
      disk.put("TOLVANE.CFG", kOriginal);
      ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
      disk.restart();
      const std::string save = "the operator's save\r\n";
      bool made = false;
      disk.beforeCall(call, [saved, &save, &made](ModelDisk& d) {
        if (!d.read(saved)) return;
        d.writeAsAnotherProgram(saved, save, true);
        made = true;
      });
      RunResult run = runOn(disk);
      if (!made) continue;  // a call that cleans up runs no hook
      Files files = disk.files();
      bool kept = anyFileHolds(disk, save);
      EXPECT_TRUE(kept) << "the save is lost\n" << run.screen;
      if (run.outcome == Outcome::kCompleted) {
        EXPECT_FALSE(std::string(saved) == "TOLVANE.CFG" && find(files, "TOLVANE.CFG") != save);
      }
      if (HasFailure()) return;
    }
  }
}

// Only Y or N answers the question: Enter alone, or anything else, asks again; N changes nothing.
TEST(ModelUndoQuestion, OnlyYOrNAnswersIt) {
  struct Case {
    std::vector<std::string> answers;
    Outcome outcome;
  };
  const Case cases[] = {
      {{"", "yes", "yY", "y"}, Outcome::kCompleted},
      {{"Y"}, Outcome::kCompleted},
      {{"", "n"}, Outcome::kDeclined},
      {{"N"}, Outcome::kDeclined},
      {{""}, Outcome::kDeclined},  // then the input ends
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.answers));
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
    disk.restart();
    Files before = disk.files();
    std::size_t next = 0;
    std::string screen;
    TranscriptConsole console(
        [&screen](std::string_view bytes) { screen += bytes; }, nullptr,
        [&](const Echo&, const Redraw&) {
          return next < test.answers.size() ? std::optional(test.answers[next++]) : std::nullopt;
        },
        true);
    RunOptions options;
    options.disk = &disk;
    EXPECT_EQ(runUndo(console, options), test.outcome) << screen;
    EXPECT_EQ(disk.files() == before, test.outcome != Outcome::kCompleted) << screen;
    EXPECT_EQ(next, test.answers.size()) << "every answer before Y or N is asked again";
  }
}

// After an upgrade a rerun says it is done and how to undo it; a dry run names the item lines to
// mend, as TOLVANE.OLD has them.
TEST(ModelUpgradeDone, ARerunSaysHowToUndoAndADryRunNamesTheLinesToMend) {
  ModelDisk disk;
  disk.put("TOLVANE.CFG", configText({"GOLD,1500,30,0,Y,Y,Gold", "SHORT,1"}));
  ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
  disk.restart();
  Files before = disk.files();
  RunResult rerun = runOn(disk, true);
  EXPECT_EQ(rerun.outcome, Outcome::kFailed);
  EXPECT_TRUE(says(rerun, "The upgrade is done")) << rerun.screen;
  EXPECT_TRUE(says(rerun, "tollvane-upgrade --undo puts it back.")) << rerun.screen;
  EXPECT_FALSE(says(rerun, "ERROR")) << rerun.screen;
  disk.restart();
  RunResult dry = runOn(disk, true, true);
  EXPECT_TRUE(says(dry, "tollvane-upgrade --undo puts it back.")) << dry.screen;
  EXPECT_TRUE(says(dry, "Line 15 (SHORT): 2 fields")) << dry.screen;
  EXPECT_EQ(disk.files(), before);
}

}  // namespace

namespace {

// An earlier release upgraded a file that this one refuses (an empty settings line, read as
// version 1.2 reads it): the undo reads TOLVANE.OLD as that upgrade did, and puts it back.
TEST(ModelUndoFolders, AnOriginalTheReaderNowRefusesComesBackAsItWasUpgraded) {
  const std::string original =
      configText({"GOLD,1500,30,0,Y,Y,Gold membership"}, settingLinesWith({{4, "\r\nfour"}}));
  ASSERT_THROW(parseLegacyConfig(original), UpgradeError);
  LegacyConfig read = parseLegacyConfig(original, ReadRules::kLenient);
  ModelDisk disk;
  disk.put("TOLVANE.OLD", original);
  disk.put("TOLVANE.CFG", collectLines([&](LineWriter& out) { writeUpgradedLines(read, out); }));
  disk.put("access.lst", collectLines([&](LineWriter& out) { writeAccessLines(read.items, out); }));
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
  EXPECT_EQ(disk.read("TOLVANE.CFG"), original);
  EXPECT_FALSE(disk.read("access.lst"));
}

}  // namespace

namespace {

// TOLVANE.CFG moved aside for the undo to act, and another program makes a new one in the
// instant before the original takes the name: that file is no upgrade's, and stays.
TEST(ModelUndoFolders, ATolvaneCfgMadeMeanwhileWhereThereWasNoneIsNotReplaced) {
  constexpr char kMadeMeanwhile[] = "made by another program\r\n";
  Files before = upgradedFolder();
  before.erase("TOLVANE.CFG");
  // The rename that puts the original back, whichever kind it is.
  int rename = undoCallOf(before, " UNDOCFG.$$$ -> TOLVANE.CFG");
  ASSERT_GT(rename, 0);
  std::unique_ptr<ModelDisk> folder = diskWith(before);
  ModelDisk& disk = *folder;
  disk.beforeCall(rename, [&](ModelDisk& d) { d.put("TOLVANE.CFG", kMadeMeanwhile); });
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kFailed) << run.screen;
  EXPECT_EQ(disk.read("TOLVANE.CFG"), kMadeMeanwhile);
  EXPECT_EQ(disk.read("TOLVANE.OLD"), kOriginal);
  EXPECT_FALSE(disk.read("UNDOCFG.$$$"));
}

}  // namespace

namespace {

// An upgrade killed between swapping the new TOLVANE.CFG in and looking at what came out leaves
// under NEWCFG.$$$ whatever TOLVANE.CFG held in that instant: an editor's save renamed over it
// then, one that only cut the last lines off too (the first bytes of the original). The
// upgrade's rerun keeps it ("NEWCFG.$$$ may hold a save of it") and points to --undo; --undo
// must keep it too, and name it, never remove it as a leftover of its own.
TEST(ModelUndoFolders, ASaveTheSwapTookOutUnderNewcfgIsKept) {
  const Files upgraded = upgradedFolder();
  for (const std::string& saved : {configText({"GOLD,1500,30,0,Y,Y,Gold membership for a month",
                                               "silver,900,30,0,Y,N,Silver membershiP"}),
                                   kOriginal.substr(0, kOriginal.rfind("silver"))}) {
    std::unique_ptr<ModelDisk> folder = diskWith(upgraded);
    ModelDisk& disk = *folder;
    disk.put("NEWCFG.$$$", saved);
    RunResult rerun = runOn(disk, true);
    ASSERT_TRUE(says(rerun, "NEWCFG.$$$ may hold a save of it")) << rerun.screen;
    RunResult undo = runOn(disk);
    EXPECT_TRUE(anyFileHolds(disk, saved)) << "the save is gone after:\n" << undo.screen;
    EXPECT_EQ(undo.outcome, Outcome::kFailed);
    EXPECT_TRUE(says(undo, "- NEWCFG.$$$ is none of the files a run leaves: a run cut short may"))
        << undo.screen;
    EXPECT_EQ(disk.read("TOLVANE.CFG"), upgraded.at("TOLVANE.CFG")) << "nothing is undone";
  }
}

}  // namespace

namespace {

// A save made by rename (a new file under the name, as most editors save) while --undo works is
// never lost either, where the file system swaps names: before each call in turn, TOLVANE.CFG or
// access.lst is replaced by a file of another program's.
TEST(ModelUndoWriters, ASaveByRenameAtAnyCallIsKept) {
  model::Options options;
  options.exchanges = true;
  for (const char* saved : {"TOLVANE.CFG", "access.lst"}) {
    ModelDisk probe(options);
    probe.put("TOLVANE.CFG", kOriginal);
    ASSERT_EQ(runOn(probe, true).outcome, Outcome::kCompleted);
    probe.restart();
    int first = probe.calls();
    ASSERT_EQ(runOn(probe).outcome, Outcome::kCompleted);
    for (int call = first + 1; call <= probe.calls(); ++call) {
      SCOPED_TRACE(testing::Message() << saved << " saved by rename before call " << call - first
                                      << ": " << probe.callName(call));
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOriginal);
      ASSERT_EQ(runOn(disk, true).outcome, Outcome::kCompleted);
      disk.restart();
      const std::string save = "the operator's save\r\n";
      disk.beforeCall(call, [saved, &save](ModelDisk& d) { d.put(saved, save); });
      RunResult run = runOn(disk);
      bool kept = anyFileHolds(disk, save);
      EXPECT_TRUE(kept) << "the save is lost\n" << run.screen;
      if (!kept) break;  // the first call that loses it, for each file
    }
  }
}

}  // namespace

namespace {

// A neighbour puts a file of their own under UNDOLST.$$$ once the undo has cleared it: the list
// cannot move aside to be checked, so it is not removed unchecked either; both stay, named.
TEST(ModelUndoFolders, AFilePlantedWhereTheListMovesAsideStopsTheUndo) {
  constexpr char kPlanted[] = "a neighbour's file\r\n";
  Files upgraded = upgradedFolder();
  int aside = undoCallOf(upgraded, "renameToFree access.lst -> UNDOLST.$$$");
  ASSERT_GT(aside, 0);
  std::unique_ptr<ModelDisk> folder = diskWith(upgraded);
  ModelDisk& disk = *folder;
  disk.beforeCall(aside, [&](ModelDisk& d) { d.put("UNDOLST.$$$", kPlanted); });
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_TRUE(says(run, "UNDOLST.$$$ is none of the files a run leaves")) << run.screen;
  EXPECT_EQ(disk.read("UNDOLST.$$$"), kPlanted);
  EXPECT_EQ(disk.read("access.lst"), upgraded.at("access.lst"));
}

}  // namespace

namespace {

// A save of the list that a killed undo left under UNDOLST.$$$, access.lst gone: the mend moves
// it back under its own name.
TEST(ModelUndoFolders, AListsSaveLeftAsideIsToldToGoBack) {
  ModelDisk disk;
  disk.put("TOLVANE.CFG", kOriginal);
  disk.put("TOLVANE.OLD", kOriginal);
  disk.put("UNDOLST.$$$", "GOLD:ALL\r\nNEWLEVEL:the operator's\r\n");
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_TRUE(says(run, "(mv UNDOLST.$$$ access.lst), or else away,")) << run.screen;
  EXPECT_EQ(disk.read("UNDOLST.$$$"), "GOLD:ALL\r\nNEWLEVEL:the operator's\r\n");
}

}  // namespace

namespace {

// An undo killed just after its swap took out a save renamed over TOLVANE.CFG in that instant,
// one that holds the start of the original (its last lines cut off), or nothing: once TOLVANE.CFG
// is the original, UNDOCFG.$$$ can be no copy of the undo's cut short, and it stays, named.
TEST(ModelUndoFolders, ASaveTheUndosSwapTookOutIsKeptThoughItHoldsTheOriginalsStart) {
  for (const std::string& saved : {kOriginal.substr(0, kOriginal.rfind("silver")), std::string()}) {
    std::unique_ptr<ModelDisk> folder =
        diskWith({{"TOLVANE.CFG", kOriginal}, {"TOLVANE.OLD", kOriginal}, {"UNDOCFG.$$$", saved}});
    RunResult run = runOn(*folder);
    EXPECT_EQ(run.outcome, Outcome::kFailed) << run.screen;
    EXPECT_TRUE(says(run, "UNDOCFG.$$$ is none of the files a run leaves")) << run.screen;
    EXPECT_EQ(folder->read("UNDOCFG.$$$"), saved);
  }
}

}  // namespace

namespace {

// What an undo cut short leaves where a save came in its last instant, the run killed before it
// looked: the save under the undo's temporary name, the folder otherwise undone. --undo keeps it
// and names it; the upgrade, which a rerun may be too, must not write its own file over it.
TEST(ModelUndoFolders, ASaveAnUndoCutShortLeftUnderATemporaryOutlivesTheUpgradesRerun) {
  ModelDisk upgraded;
  upgraded.put("TOLVANE.CFG", kOriginal);
  ASSERT_EQ(runOn(upgraded, true).outcome, Outcome::kCompleted);
  const std::string editedConfig = *upgraded.read("TOLVANE.CFG") + "; the operator's edit\r\n";
  const std::string editedList = *upgraded.read("access.lst") + "NEWLEVEL,the operator's\r\n";
  struct Case {
    const char* name;
    const char* temporary;
    const std::string& save;
    bool listStays;
  };
  for (const Case& c : {Case{"swap", "UNDOCFG.$$$", editedConfig, true},
                        Case{"list aside", "UNDOLST.$$$", editedList, false}}) {
    SCOPED_TRACE(c.name);
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOriginal);
    disk.put("TOLVANE.OLD", kOriginal);
    if (c.listStays) disk.put("access.lst", *upgraded.read("access.lst"));
    disk.put(c.temporary, c.save);
    RunResult upgrade = runOn(disk, true);
    EXPECT_TRUE(anyFileHolds(disk, c.save)) << "the save is gone after:\n" << upgrade.screen;
  }
}

}  // namespace
