// Whole runs of the upgrade on the model disk (tests/support/model_disk.h), as POSIX and as
// Windows would have them: every call failing in turn, the run stopped at every call, and the
// power cut at every point. Whatever happens, TOLVANE.CFG is the old file or the complete new
// set is there, no earlier backup is lost, the screen says what the folder holds, and a plain
// rerun finishes the upgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/transcript_console.h"
#include "driver/upgrade.h"
#include "support/config_text.h"
#include "support/model_disk.h"

namespace {

using model::Fault;
using model::Files;
using model::ModelDisk;
using model::Persistence;

const std::string kOldConfig = configText(
    {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membership"});
constexpr char kEarlierBackup[] = "the operator's own backup\r\n";

// A file read, and whose new files are written, in a few chunks each: a fault can come part of
// the way through.
const std::string kLargeConfig = configText(numberedItems(70'000));

struct RunResult {
  Outcome outcome = Outcome::kFailed;
  bool stopped = false;
  std::string screen;
};

RunResult runOn(ModelDisk& disk, bool dryRun = false) {
  RunResult result;
  TranscriptConsole console(
      [&result](std::string_view bytes) { result.screen += bytes; }, nullptr,
      [](const Echo&, const Redraw&) { return std::optional<std::string>("y"); }, false);
  RunOptions options;
  options.disk = &disk;
  options.dryRun = dryRun;
  try {
    result.outcome = runUpgrade(console, options);
  } catch (const model::Stopped&) {
    result.stopped = true;
  }
  return result;
}

bool says(const RunResult& run, std::string_view text) {
  return run.screen.find(text) != std::string::npos;
}

// A folder the run starts from, and what the complete upgrade leaves there.
struct Layout {
  const char* name;
  bool windows;
  bool earlierBackup;  // a TOLVANE.OLD of the operator's own, which must move to TOLVANE.O01
  bool readOnly;       // TOLVANE.CFG read-only: Windows copies it rather than link it
  bool large = false;  // kLargeConfig in place of kOldConfig
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

const Layout kLayouts[] = {
    {"POSIX", false, false, false},
    {"POSIX, an earlier TOLVANE.OLD", false, true, false},
    {"Windows", true, false, false},
    {"Windows, an earlier TOLVANE.OLD", true, true, false},
    {"Windows, read-only", true, false, true},
    {"POSIX, a large file", false, false, false, true},
    {"Windows, a large file", true, false, false, true},
};

class ModelRun : public testing::TestWithParam<Layout> {
 protected:
  static const std::string& oldConfig() { return GetParam().large ? kLargeConfig : kOldConfig; }

  void SetUp() override {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    RunResult run = runOn(*disk);
    ASSERT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    calls = disk->calls();
    for (int call = 1; call <= calls; ++call) callNames.push_back(disk->callName(call));
    newConfig = *disk->read("TOLVANE.CFG");
    newList = *disk->read("access.lst");
    ASSERT_NE(newConfig, oldConfig());
  }

  std::unique_ptr<ModelDisk> freshDisk() const {
    auto disk = std::make_unique<ModelDisk>(model::Options{GetParam().windows});
    disk->put("TOLVANE.CFG", oldConfig(), GetParam().readOnly ? 0444 : 0644);
    if (GetParam().earlierBackup) disk->put("TOLVANE.OLD", kEarlierBackup);
    return disk;
  }

  static std::unique_ptr<ModelDisk> diskHolding(const model::Entries& entries, bool windows) {
    auto disk = std::make_unique<ModelDisk>(model::Options{windows});
    disk->put(entries);
    return disk;
  }

  static std::optional<std::string> find(const Files& files, const std::string& name) {
    auto file = files.find(name);
    if (file == files.end()) return std::nullopt;
    return file->second;
  }

  bool isCompleteSet(const Files& files) const {
    return find(files, "TOLVANE.CFG") == newConfig && find(files, "access.lst") == newList &&
           find(files, "TOLVANE.OLD") == oldConfig() &&
           (!GetParam().earlierBackup || find(files, "TOLVANE.O01") == kEarlierBackup);
  }

  // The folder holds the old TOLVANE.CFG or the complete new set, and nothing the operator had
  // is gone: an earlier backup is under its name or the one it moves to.
  void expectOldOrCompleteNew(const Files& files) const {
    std::optional<std::string> config = find(files, "TOLVANE.CFG");
    ASSERT_TRUE(config == oldConfig() || config == newConfig) << "TOLVANE.CFG is neither";
    if (config == newConfig) {
      EXPECT_TRUE(isCompleteSet(files)) << "the new TOLVANE.CFG without the rest of the set";
    } else {
      std::optional<std::string> list = find(files, "access.lst");
      EXPECT_TRUE(!list || list == newList) << "access.lst is half made";
    }
    if (GetParam().earlierBackup) {
      EXPECT_TRUE(find(files, "TOLVANE.OLD") == kEarlierBackup ||
                  find(files, "TOLVANE.O01") == kEarlierBackup)
          << "the earlier backup is lost";
    }
  }

  // A plain rerun on what is left finishes the upgrade, or finds it done.
  void expectARerunFinishes(ModelDisk& disk) const {
    disk.restart();
    bool done = disk.read("TOLVANE.CFG") == newConfig;
    RunResult rerun = runOn(disk);
    EXPECT_EQ(rerun.outcome, done ? Outcome::kFailed : Outcome::kCompleted) << rerun.screen;
    Files after = disk.files();
    EXPECT_TRUE(isCompleteSet(after) ||
                (GetParam().earlierBackup && find(after, "TOLVANE.CFG") == newConfig &&
                 find(after, "TOLVANE.OLD") == oldConfig() && find(after, "access.lst") == newList))
        << "the rerun leaves no complete set";
    for (const char* temporary : {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$"}) {
      EXPECT_FALSE(after.count(temporary)) << temporary << " is left after the rerun";
    }
  }

  // What the screen says of a failed run must be what the folder holds.
  void expectTrueWords(const RunResult& run, const Files& files) const {
    bool old = find(files, "TOLVANE.CFG") == oldConfig();
    if (run.outcome == Outcome::kCompleted) {
      EXPECT_TRUE(says(run, "Upgrade complete!"));
      EXPECT_TRUE(isCompleteSet(files));
      return;
    }
    ASSERT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_FALSE(says(run, "Upgrade complete!"));
    if (old) {
      EXPECT_TRUE(says(run, "Nothing has been changed.") ||
                  says(run, "TOLVANE.CFG has not been changed."))
          << run.screen;
      if (says(run, "Nothing has been changed.")) {
        EXPECT_FALSE(files.count("access.lst") || files.count("TOLVANE.O01"));
      }
    } else {
      EXPECT_TRUE(says(run, "TOLVANE.CFG was upgraded, but the disk did not confirm it."))
          << run.screen;
    }
    for (const char* temporary : {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$"}) {
      EXPECT_FALSE(files.count(temporary)) << temporary << " is left";
    }
  }

  static int failureCount() {
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Whether the sweeps fail or stop `call`. Of a large file, only the reads and the writes of
  // the stages, which it makes in chunks: its other calls are a small file's, and so are the
  // last check's reads.
  bool swept(int call) const {
    if (!GetParam().large) return true;
    const std::string& name = callNames[static_cast<std::size_t>(call - 1)];
    auto opened = std::find(callNames.begin(), callNames.end(), "openToRead TOLVANE.CFG");
    auto lastCheck = std::find(opened + 1, callNames.end(), "openToRead TOLVANE.CFG");
    bool inStages = call - 1 < lastCheck - callNames.begin();
    return inStages && (name.starts_with("read ") || name.starts_with("write "));
  }

  int calls = 0;
  std::vector<std::string> callNames;  // of a clean run
  std::string newConfig;
  std::string newList;
};

// Each call of a run fails in turn, as a failing device or a full disk fails it, or the run is
// stopped dead at it (nothing it does afterwards reaches the disk, as after a kill).
TEST_P(ModelRun, EveryCallFailingOrStoppedInTurn) {
  for (Fault fault : {Fault::kError, Fault::kNoSpace, Fault::kStop}) {
    for (int call = 1; call <= calls; ++call) {
      if (!swept(call)) continue;
      std::unique_ptr<ModelDisk> disk = freshDisk();
      disk->failAt(call, fault);
      RunResult run = runOn(*disk);
      SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(fault) << " at call " << call
                                      << ": " << disk->callName(call));
      // A stop at a call that reports nothing (a close or a removal that is cleaning up) freezes
      // the disk and lets the run go on: it is stopped all the same.
      bool stopped = disk->stopped();
      EXPECT_EQ(stopped, fault == Fault::kStop);
      EXPECT_TRUE(!run.stopped || stopped);
      Files files = disk->files();
      expectOldOrCompleteNew(files);
      if (!stopped) expectTrueWords(run, files);
      expectARerunFinishes(*disk);
      if (HasFailure()) return;
    }
  }
}

// A power loss at any point of a run, with what the file system may have kept.
TEST_P(ModelRun, EveryCrashStateIsOldOrCompleteNewAndARerunFinishesIt) {
  if (GetParam().large) {
    GTEST_SKIP() << "a large file's crash states are a small one's, with more writes between";
  }
  std::unique_ptr<ModelDisk> disk = freshDisk();
  ASSERT_EQ(runOn(*disk).outcome, Outcome::kCompleted);
  constexpr std::size_t kBound = 4096;  // weak states drawn at any one point, at most
  for (Persistence persistence : {Persistence::kStrict, Persistence::kWeak}) {
    std::size_t enumerated = 0;
    std::vector<model::Entries> states = disk->crashStates(persistence, kBound, &enumerated);
    std::set<model::Entries> distinct(states.begin(), states.end());
    std::set<Files> folders;
    std::set<Files> wrong;
    for (const model::Entries& entries : distinct) {
      Files files = model::filesOf(entries);
      folders.insert(files);
      int failures = failureCount();
      expectOldOrCompleteNew(files);
      expectARerunFinishes(*diskHolding(entries, GetParam().windows));
      if (failureCount() == failures) continue;
      wrong.insert(files);
      std::string shown;
      for (const auto& [name, bytes] : files)
        shown += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
      ADD_FAILURE() << "in the folder" << shown;
    }
    const char* model = persistence == Persistence::kStrict ? "strict" : "weak";
    std::cout << GetParam().name << ", " << model << ": " << enumerated << " crash states, "
              << states.size() << " checked, " << folders.size() << " distinct folders, "
              << wrong.size() << " of them wrong\n";
  }
}

// What a clean run makes of `config`.
std::string upgraded(const std::string& config) {
  ModelDisk disk;
  disk.put("TOLVANE.CFG", config);
  runOn(disk);
  return disk.read("TOLVANE.CFG").value_or("");
}

// The call number of `wanted` in a clean run of `options` (with call `failing`, if any, failing
// as a device would), 0 if it makes none.
int callOf(const model::Options& options, std::string_view wanted, int failing = 0) {
  ModelDisk disk(options);
  disk.put("TOLVANE.CFG", kOldConfig);
  if (failing != 0) disk.failAt(failing, Fault::kError);
  runOn(disk);
  for (int call = 1; call <= disk.calls(); ++call) {
    if (disk.callName(call) == wanted) return call;
  }
  return 0;
}

// Another program saves over TOLVANE.CFG in place, at any call of a run, on a disk whose times
// move in steps of a second or two and with the time put back or not, with the file's size
// changed or the same, TOLVANE.OLD a second name of the file or a copy: the save is never lost.
// The run is refused with the save in place, or upgraded the file whole: the one it read, kept
// as TOLVANE.OLD.
TEST(ModelEdit, ASaveAtAnyCallIsNeverLost) {
  const std::string longer =
      configText({"GOLD,1500,30,0,Y,Y,Gold membership for a month",
                  "silver,900,30,0,Y,N,Silver membership", "bronze,500,7,0,N,N,Bronze"});
  const std::string sameSize = configText(
      {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membershiP"});
  ASSERT_EQ(sameSize.size(), kOldConfig.size());
  const std::string upgradedOld = upgraded(kOldConfig);
  constexpr std::uint64_t kSecond = 1'000'000'000;
  for (const std::string& edited : {longer, sameSize}) {
    const std::string upgradedEdit = upgraded(edited);
    for (bool windows : {false, true}) {
      for (std::uint64_t tick : {kSecond, 2 * kSecond}) {
        for (auto [keepTime, copy] : {std::pair{false, false}, {true, false}, {true, true}}) {
          const model::Options options{windows, tick};
          const int link = copy ? callOf(options, "link OLDCFG.$$$") : 0;
          for (int call = 1;; ++call) {
            ModelDisk disk(options);
            disk.put("TOLVANE.CFG", kOldConfig);
            if (copy) disk.failAt(link, Fault::kError);
            disk.beforeCall(call, [&](ModelDisk& d) {
              d.writeAsAnotherProgram("TOLVANE.CFG", edited, keepTime);
            });
            RunResult run = runOn(disk);
            if (call > disk.calls()) break;
            SCOPED_TRACE(testing::Message()
                         << (windows ? "Windows" : "POSIX") << ", " << tick / kSecond << " s, "
                         << (edited.size() == kOldConfig.size() ? "same size" : "longer")
                         << ", time " << (keepTime ? "put back" : "moved") << ", "
                         << (copy ? "copied" : "linked") << ", saved before call " << call << ": "
                         << disk.callName(call));
            // The last look the run takes at the file: its bytes or its stamp (after the new
            // file takes its name, a look is at the new one).
            int lastLook = 0;
            for (int i = 1; i <= disk.calls(); ++i) {
              if (disk.callName(i) == "rename NEWCFG.$$$ -> TOLVANE.CFG") break;
              for (const char* look :
                   {"read TOLVANE.CFG", "stamp TOLVANE.CFG", "stampOf TOLVANE.CFG"}) {
                if (disk.callName(i) == look) lastLook = i;
              }
            }
            std::optional<std::string> config = disk.read("TOLVANE.CFG");
            std::optional<std::string> kept = disk.read("TOLVANE.OLD");
            if (run.outcome == Outcome::kCompleted) {
              ASSERT_TRUE(kept == kOldConfig || kept == edited);
              // Upgraded from the saved file, or saved over the new one once it was in place.
              // On Windows, where an open file cannot be renamed over, the file is not looked at
              // once replaced: saved after the run's last look, it is kept in TOLVANE.OLD where
              // that is a second name of it, and lost where that is a copy.
              bool unseenOnWindows =
                  windows && call > lastLook && config == upgradedOld && (kept == edited || copy);
              EXPECT_TRUE(config == edited || (kept == edited && config == upgradedEdit) ||
                          unseenOnWindows)
                  << run.screen;
            } else {
              EXPECT_EQ(config, edited) << "the save stands";
              // (A TOLVANE.OLD that is a second name of the file takes the save too.)
              EXPECT_TRUE(!kept || kept == kOldConfig || kept == edited);
              EXPECT_TRUE(says(run, "changed while it was read")) << run.screen;
              EXPECT_TRUE(says(run, "TOLVANE.CFG has not been changed.")) << run.screen;
            }
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// A save into TOLVANE.CFG after the run's last look at it, just before the new file takes its
// name, goes into a file that only TOLVANE.OLD (a second name of it) or nothing names now: it is
// seen once replaced and put back, and the run refused as changed, for a rerun to upgrade the
// save. Where putting it back fails or stops at any call, what the screen says is what the
// folder holds.
TEST(ModelLateSave, IsPutBackOrToldAtEveryFault) {
  const std::string saved = configText(
      {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membershiP"});
  ASSERT_EQ(saved.size(), kOldConfig.size());
  constexpr std::string_view kChanged =
      "- TOLVANE.CFG changed while it was read: another program is writing it.\n"
      "        TOLVANE.CFG has not been changed.";
  constexpr std::string_view kLost =
      "- TOLVANE.CFG was saved as it was replaced and could not be put back.";
  constexpr std::string_view kUnconfirmed =
      "- TOLVANE.CFG was saved as it was replaced; it is put back, unconfirmed.";
  const model::Options options{false, 1'000'000'000};  // whole seconds, and the time put back
  const std::string upgradedOld = upgraded(kOldConfig);
  const int link = callOf(options, "link OLDCFG.$$$");
  for (bool copy : {false, true}) {
    const int rename = callOf(options, "rename NEWCFG.$$$ -> TOLVANE.CFG", copy ? link : 0);
    ASSERT_GT(rename, 0);
    auto savedAtTheRename = [&] {
      auto disk = std::make_unique<ModelDisk>(options);
      disk->put("TOLVANE.CFG", kOldConfig);
      if (copy) disk->failAt(link, Fault::kError);
      disk->beforeCall(
          rename, [&saved](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", saved, true); });
      return disk;
    };
    std::unique_ptr<ModelDisk> clean = savedAtTheRename();
    RunResult put = runOn(*clean);
    SCOPED_TRACE(copy ? "TOLVANE.OLD a copy" : "TOLVANE.OLD a second name");
    EXPECT_TRUE(says(put, kChanged)) << put.screen;
    EXPECT_EQ(clean->read("TOLVANE.CFG"), saved);
    EXPECT_EQ(clean->read("TOLVANE.OLD"), copy ? kOldConfig : saved);
    const int calls = clean->calls();
    clean->restart();
    EXPECT_EQ(runOn(*clean).outcome, Outcome::kCompleted);
    EXPECT_EQ(clean->read("TOLVANE.OLD"), saved) << "the rerun upgrades the save";

    for (Fault fault : {Fault::kNoSpace, Fault::kStop}) {
      for (int call = rename + 1; call <= calls; ++call) {
        std::unique_ptr<ModelDisk> disk = savedAtTheRename();
        disk->failAt(call, fault);
        RunResult run = runOn(*disk);
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(fault) << " at call "
                                        << call << ": " << disk->callName(call));
        std::optional<std::string> config = disk->read("TOLVANE.CFG");
        bool upgraded = config != saved;
        EXPECT_TRUE(!upgraded || config == upgradedOld) << config.value_or("(none)");
        if (!disk->stopped()) {
          EXPECT_EQ(run.outcome, Outcome::kFailed);
          EXPECT_TRUE(upgraded ? says(run, kLost) || says(run, "did not confirm it")
                               : says(run, kChanged) || says(run, kUnconfirmed))
              << run.screen;
        }
        // Lost only where TOLVANE.OLD is a copy, and told of unless the run was stopped.
        EXPECT_TRUE(!upgraded || disk->read("TOLVANE.OLD") == (copy ? kOldConfig : saved));
        disk->restart();
        RunResult rerun = runOn(*disk);
        EXPECT_EQ(rerun.outcome, upgraded ? Outcome::kFailed : Outcome::kCompleted) << rerun.screen;
        if (HasFailure()) return;
      }
    }
  }
}

// Where the system keeps writers off the file read (Linux's lease, Windows' share mode): one that
// has the file open is refused before it is read, and one that opens it while it is read is let
// in and refused at the next check, as POSIX and as Windows: named, unless the check of the
// file's stamp comes first and finds what it wrote (either refusal is true).
TEST(ModelWriters, AreRefusedByName) {
  const std::string edited = kOldConfig + "extra,1,2,3,Y,N,Extra\r\n";
  constexpr std::string_view kRefusal =
      "- Another program has TOLVANE.CFG open for writing: close it and run again.\n"
      "        TOLVANE.CFG has not been changed.";
  constexpr std::string_view kChanged =
      "- TOLVANE.CFG changed while it was read: another program is writing it.\n"
      "        TOLVANE.CFG has not been changed.";
  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows" : "POSIX");
    model::Options options{windows, 1, true};
    ModelDisk held(options);
    held.put("TOLVANE.CFG", kOldConfig);
    held.holdOpenForWriting("TOLVANE.CFG");
    RunResult refused = runOn(held);
    EXPECT_EQ(refused.outcome, Outcome::kFailed);
    EXPECT_TRUE(says(refused, kRefusal)) << refused.screen;
    EXPECT_EQ(held.files(), (Files{{"TOLVANE.CFG", kOldConfig}}));

    // The calls from the moment writers are kept off to the last check of whether one came.
    ModelDisk clean(options);
    clean.put("TOLVANE.CFG", kOldConfig);
    ASSERT_EQ(runOn(clean).outcome, Outcome::kCompleted);
    int keptOff = 0;
    int lastCheck = 0;
    for (int call = 1; call <= clean.calls(); ++call) {
      if (clean.callName(call) == "keepWritersOff TOLVANE.CFG") keptOff = call;
      if (clean.callName(call) == "writerCame ") lastCheck = call;
    }
    ASSERT_GT(keptOff, 0);
    ASSERT_GT(lastCheck, keptOff);
    for (int call = keptOff + 1; call <= lastCheck; ++call) {
      SCOPED_TRACE(testing::Message() << "a writer before call " << call);
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOldConfig);
      disk.beforeCall(call,
                      [&](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", edited, false); });
      RunResult run = runOn(disk);
      EXPECT_EQ(run.outcome, Outcome::kFailed);
      EXPECT_TRUE(says(run, kRefusal) || (call > keptOff + 1 && says(run, kChanged))) << run.screen;
      EXPECT_EQ(disk.read("TOLVANE.CFG"), edited);
    }
  }
}

// In a folder others may write, a neighbour swaps a file of their own in under a temporary name
// just before the run looks at it, or between the look and the rename: the neighbour's file is
// never taken for the run's own, nor removed, and the screen says what the folder holds.
TEST(ModelSwap, AFileSwappedInUnderATemporaryNameIsNeverTakenForTheRunsOwn) {
  constexpr char kNeighbours[] = "nothing to see\r\n";
  constexpr std::string_view kNotPlaced = "- The new files could not be put in place.";
  constexpr std::string_view kOnlyList =
      "TOLVANE.CFG has not been changed. access.lst is the new one already.";
  const struct {
    const char* temporary;
    const char* target;
    bool atRename;  // swapped between the look and the rename, not before the look
    std::string_view headline;
    std::string_view state;
  } kCases[] = {
      {"ACCESS.$$$", "access.lst", false, kNotPlaced, "TOLVANE.CFG has not been changed."},
      {"ACCESS.$$$", "access.lst", true, kNotPlaced, "TOLVANE.CFG has not been changed."},
      {"OLDCFG.$$$", "TOLVANE.OLD", false, kNotPlaced, kOnlyList},
      {"OLDCFG.$$$", "TOLVANE.OLD", true, kNotPlaced, kOnlyList},
      {"NEWCFG.$$$", "TOLVANE.CFG", false, kNotPlaced, kOnlyList},
      {"NEWCFG.$$$", "TOLVANE.CFG", true,
       "- TOLVANE.CFG was upgraded, but the disk did not confirm it.",
       "access.lst is in place, and TOLVANE.OLD holds your old configuration."},
  };
  for (bool windows : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << (windows ? "Windows: " : "POSIX: ") << c.temporary
                                      << (c.atRename ? " at its rename" : " before its look"));
      model::Options options{windows};
      int rename = callOf(options, std::string("rename ") + c.temporary + " -> " + c.target);
      ASSERT_GT(rename, 1);
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOldConfig);
      disk.beforeCall(c.atRename ? rename : rename - 1,
                      [&](ModelDisk& d) { d.replaceAsAnotherProgram(c.temporary, kNeighbours); });
      RunResult run = runOn(disk);
      EXPECT_EQ(run.outcome, Outcome::kFailed);
      std::string named = c.atRename ? c.target : c.temporary;
      EXPECT_TRUE(says(run, std::string(c.headline) + "\n        " + named +
                                ": replaced by another program.\n        " + std::string(c.state)))
          << run.screen;
      EXPECT_EQ(disk.read(named), kNeighbours) << "the neighbour's file stays where it is";
      bool configReplaced = c.atRename && named == "TOLVANE.CFG";
      EXPECT_EQ(disk.read("TOLVANE.CFG") == kOldConfig, !configReplaced);
    }
  }
}

// Where no link can be had and the times move by whole seconds, another program saves the file
// in place while it is copied (cut to nothing, half written, the rest written): the stamps do
// not tell, and TOLVANE.CFG holds the whole file again by the last look, but the copy that would
// be TOLVANE.OLD holds half. Refused, as a change.
TEST(ModelCopy, ASaveDuringTheCopyIsRefused) {
  const std::string half = kOldConfig.substr(0, kOldConfig.size() / 3);
  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows" : "POSIX");
    model::Options options{windows, 1'000'000'000};
    int link = callOf(options, "link OLDCFG.$$$");
    int copy = callOf(options, "copyData OLDCFG.$$$");
    ASSERT_GT(link, 0);
    ASSERT_EQ(copy, 0) << "a clean run links";
    ModelDisk disk(options);
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.failAt(link, Fault::kError);
    disk.duringCopy([&](ModelDisk& d) {
      d.writeAsAnotherProgram("TOLVANE.CFG", half, false);
      d.beforeCall(d.calls() + 1, [&](ModelDisk& later) {
        later.writeAsAnotherProgram("TOLVANE.CFG", kOldConfig, false);
      });
    });
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_TRUE(says(run,
                     "- TOLVANE.CFG changed while it was read: another program is writing it.\n"
                     "        TOLVANE.CFG has not been changed."))
        << run.screen;
    EXPECT_EQ(disk.files(), (Files{{"TOLVANE.CFG", kOldConfig}}));
  }
}

// A name the commit would replace or move away that this process may not (a sticky folder and
// another user's file, or a file another program holds open on Windows) is refused before
// anything changes, by the dry run too. On Windows the run's own open TOLVANE.CFG is looked at
// once the run has closed it, as a dry run closes it too.
TEST(ModelReplace, ANameThatMayNotBeReplacedIsRefusedBeforeAnyChange) {
  constexpr char kReason[] = "only its owner may, in this folder";
  for (bool windows : {false, true}) {
    for (bool dryRun : {false, true}) {
      for (const char* name : {"TOLVANE.CFG", "access.lst", "TOLVANE.OLD"}) {
        SCOPED_TRACE(testing::Message() << (windows ? "Windows, " : "POSIX, ")
                                        << (dryRun ? "dry run, " : "run, ") << name);
        ModelDisk disk(model::Options{windows});
        disk.put("TOLVANE.CFG", kOldConfig);
        disk.put("access.lst", "the list before\r\n");
        disk.put("TOLVANE.OLD", kEarlierBackup);
        Files before = disk.files();
        disk.refuseReplacing({{name, platform::Obstacle::kNotOwner}});
        RunResult run = runOn(disk, dryRun);
        EXPECT_EQ(disk.files(), before);
        EXPECT_EQ(run.outcome, Outcome::kFailed);
        EXPECT_TRUE(says(run, std::string("- ") + name + " cannot be replaced: " + kReason +
                                  ".\n        TOLVANE.CFG has not been changed."))
            << run.screen;
      }
    }
  }
}

// The clock of the model disk keeps the steps asked of it.
TEST(ModelEdit, TimesMoveInTheStepsAsked) {
  for (std::uint64_t tick : {1'000'000'000ULL, 2'000'000'000ULL}) {
    ModelDisk disk(model::Options{false, tick});
    disk.put("TOLVANE.CFG", kOldConfig);
    ASSERT_EQ(runOn(disk).outcome, Outcome::kCompleted);
    platform::FileStamp stamp = disk.stampOf(platform::kNoFile, "TOLVANE.CFG");
    EXPECT_EQ(stamp.modified % tick, 0U);
    EXPECT_EQ(stamp.changed % tick, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModelRun, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
