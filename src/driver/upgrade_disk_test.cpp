// Whole runs of the upgrade on the model disk (tests/support/model_disk.h), as POSIX, Windows and
// Linux FAT would have them: every call failing in turn, the run stopped at every call, and the
// power cut at every point. Whatever happens, TOLVANE.CFG is the old file or the complete new
// set is there, no earlier backup is lost, the screen says what the folder holds, and a plain
// rerun finishes the upgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/file_names.h"
#include "driver/transcript_console.h"
#include "driver/upgrade.h"
#include "support/config_text.h"
#include "support/model_disk.h"
#include "support/model_run.h"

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

using model::RunResult;
using model::says;

RunResult runOn(ModelDisk& disk, bool dryRun = false) {
  return model::runOn(disk, model::RunKind::kUpgrade, dryRun);
}

// The systems the model disk plays.
// POSIX with an exchange of two names (ext4's, see Disk::exchange()), or without (FUSE, NFS).
// exFAT through FUSE: no links, renames that need the file's flush, and numbers that change
// whenever no one holds the file open.
// Windows on exFAT: a file's index changes whenever it is renamed, or no one holds it open.
enum class System { kPosix, kExchange, kWindows, kFat, kFuseExfat, kWindowsExfat };

model::Options optionsOf(System system) {
  switch (system) {
    case System::kPosix:
      return {};
    case System::kExchange: {
      model::Options ext4;
      ext4.exchanges = true;
      return ext4;
    }
    case System::kWindows:
      return model::Options{true};
    case System::kFat:
      return model::linuxFat();
    case System::kFuseExfat: {
      model::Options exfat;
      exfat.renames = platform::RenameDurability::kFileFlush;
      exfat.links = false;
      exfat.foldsCase = true;
      exfat.unstableNumbers = true;
      return exfat;
    }
    case System::kWindowsExfat: {
      model::Options exfat{true};
      exfat.links = false;
      exfat.unstableNumbers = true;
      return exfat;
    }
  }
  return {};
}

// A folder the run starts from, and what the complete upgrade leaves there.
struct Layout {
  const char* name;
  System system;
  bool earlierBackup;  // a TOLVANE.OLD of the operator's own, which must move to TOLVANE.O01
  bool readOnly;       // TOLVANE.CFG read-only: Windows copies it rather than link it
  bool large = false;  // kLargeConfig in place of kOldConfig
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

const Layout kLayouts[] = {
    {"POSIX", System::kPosix, false, false},
    {"POSIX, an earlier TOLVANE.OLD", System::kPosix, true, false},
    {"POSIX with an exchange", System::kExchange, false, false},
    {"POSIX with an exchange, an earlier TOLVANE.OLD", System::kExchange, true, false},
    {"Windows", System::kWindows, false, false},
    {"Windows, an earlier TOLVANE.OLD", System::kWindows, true, false},
    {"Windows, read-only", System::kWindows, false, true},
    {"FAT", System::kFat, false, false},
    {"FAT, an earlier TOLVANE.OLD", System::kFat, true, false},
    {"exFAT through FUSE", System::kFuseExfat, false, false},
    {"exFAT through FUSE, an earlier TOLVANE.OLD", System::kFuseExfat, true, false},
    {"Windows on exFAT", System::kWindowsExfat, false, false},
    {"POSIX, a large file", System::kPosix, false, false, true},
    {"Windows, a large file", System::kWindows, false, false, true},
};

constexpr const char* kTemporaries[] = {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$"};
constexpr std::string_view kSharedData =
    "- A power cut has left two names on the data of one file.";

// A folder a power loss left, as the judge of it sees it: its files, and what in it the run is
// not to blame for.
struct Seen {
  model::Entries entries;
  Files files;
  // Names that hold a file others made, cut by the power loss (see ModelDisk::OthersCut).
  std::map<std::string, ModelDisk::OthersCut> othersCut;
  // Names whose data another name shares, as a FAT rename cut short leaves them.
  std::set<std::string> sharing;
  // The bytes the earlier backup is to be kept with: those the operator put there, unless the
  // power loss cut them (nothing, its entry) before the run could read them.
  std::optional<std::string> earlier = kEarlierBackup;
};

Seen seenOf(const model::Entries& entries,
            const std::map<std::string, ModelDisk::OthersCut>& othersCut, bool links) {
  Seen seen{entries, model::filesOf(entries), othersCut, {}};
  for (const auto& [name, cut] : othersCut) {
    if (cut.madeAs != "TOLVANE.OLD") continue;
    auto file = seen.files.find(name);
    seen.earlier = file == seen.files.end() ? std::nullopt : std::optional(file->second);
  }
  if (links) return seen;
  std::map<int, std::vector<std::string>> names;
  for (const auto& [name, entry] : entries) names[entry.first].push_back(name);
  for (const auto& [file, each] : names) {
    if (each.size() > 1) seen.sharing.insert(each.begin(), each.end());
  }
  return seen;
}

Seen seenOf(const Files& files) {
  model::Entries entries;
  int number = 0;
  for (const auto& [name, bytes] : files) entries[name] = {++number, bytes};
  return {entries, files, {}, {}};
}

// One content TOLVANE.CFG may hold when a run starts, or gets while it runs, and the set an
// upgrade of it makes.
struct Version {
  std::string config;
  std::string upgraded;
  std::string list;
  // What TOLVANE.OLD may hold beside the upgraded file: the config, or a save made into that
  // very file once it was read for the last time.
  std::vector<std::string> keptAs;
};

class ModelRun : public testing::TestWithParam<Layout> {
 protected:
  static const std::string& oldConfig() { return GetParam().large ? kLargeConfig : kOldConfig; }
  static model::Options options() { return optionsOf(GetParam().system); }
  static bool links() { return options().links; }

  void SetUp() override {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    RunResult run = runOn(*disk);
    ASSERT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    calls = disk->calls();
    for (int call = 1; call <= calls; ++call) callNames.push_back(disk->callName(call));
    newConfig = *disk->read("TOLVANE.CFG");
    newList = *disk->read("access.lst");
    ASSERT_NE(newConfig, oldConfig());
    versions = {{oldConfig(), newConfig, newList, {oldConfig()}}};
  }

  std::unique_ptr<ModelDisk> freshDisk() const {
    auto disk = std::make_unique<ModelDisk>(options());
    disk->put("TOLVANE.CFG", oldConfig(), GetParam().readOnly ? 0444 : 0644);
    if (GetParam().earlierBackup) disk->put("TOLVANE.OLD", kEarlierBackup);
    return disk;
  }

  static std::unique_ptr<ModelDisk> diskHolding(const model::Entries& entries) {
    auto disk = std::make_unique<ModelDisk>(options());
    disk->put(entries);
    return disk;
  }

  static std::optional<std::string> find(const Files& files, const std::string& name) {
    auto file = files.find(name);
    if (file == files.end()) return std::nullopt;
    return file->second;
  }

  const Version* versionHeld(const std::optional<std::string>& config) const {
    for (const Version& version : versions) {
      if (config == version.config) return &version;
    }
    return nullptr;
  }

  const Version* versionUpgraded(const std::optional<std::string>& config) const {
    for (const Version& version : versions) {
      if (config == version.upgraded) return &version;
    }
    return nullptr;
  }

  bool isCompleteSet(const Seen& seen) const {
    const Files& files = seen.files;
    const Version* version = versionUpgraded(find(files, "TOLVANE.CFG"));
    if (!version || find(files, "access.lst") != version->list) return false;
    std::optional<std::string> kept = find(files, "TOLVANE.OLD");
    // A save another program made into the very file once it was read for the last time, cut
    // by the power loss before anyone flushed it.
    auto cut = seen.othersCut.find("TOLVANE.OLD");
    bool saveCut = version->keptAs.size() > 1 && cut != seen.othersCut.end() &&
                   cut->second.madeAs == "TOLVANE.CFG" && !cut->second.beforeRun;
    if (!saveCut &&
        std::find(version->keptAs.begin(), version->keptAs.end(), kept) == version->keptAs.end()) {
      return false;
    }
    return !GetParam().earlierBackup || !seen.earlier || keptUnderANumber(seen);
  }

  // The earlier backup under a numbered name: TOLVANE.O01, or the next one free where a run cut
  // short left a copy of it there.
  static bool keptUnderANumber(const Seen& seen) {
    return std::any_of(seen.files.begin(), seen.files.end(), [&seen](const auto& file) {
      return file.first.starts_with("TOLVANE.O") && file.first != "TOLVANE.OLD" &&
             file.second == seen.earlier;
    });
  }

  // TOLVANE.CFG still the file the operator copied in, and cut by the power loss (or its entry
  // lost): the run did nothing to it yet, and there is nothing it could do.
  static bool copiedInAndCut(const Seen& seen) {
    auto cut = seen.othersCut.find("TOLVANE.CFG");
    return cut != seen.othersCut.end() && cut->second.madeAs == "TOLVANE.CFG";
  }

  // The folder holds an old TOLVANE.CFG or the complete new set, and nothing the operator had is
  // gone: an earlier backup is under its name or the one it moves to. Never is TOLVANE.CFG other
  // than the old while TOLVANE.OLD does not hold it.
  void expectOldOrCompleteNew(const Seen& seen) const {
    const Files& files = seen.files;
    std::optional<std::string> config = find(files, "TOLVANE.CFG");
    bool old = versionHeld(config) != nullptr || copiedInAndCut(seen);
    ASSERT_TRUE(old || versionUpgraded(config)) << "TOLVANE.CFG is neither";
    if (!old) {
      EXPECT_TRUE(isCompleteSet(seen)) << "the new TOLVANE.CFG without the rest of the set";
    } else {
      // On FAT a new name's entry is written empty before the file's own flush fills it in.
      std::optional<std::string> list = find(files, "access.lst");
      bool writtenEmpty = list == "" && seen.entries.at("access.lst").first < 0;
      EXPECT_TRUE(!list || versionUpgraded(config) || writtenEmpty ||
                  std::any_of(versions.begin(), versions.end(),
                              [&list](const Version& v) { return list == v.list; }))
          << "access.lst is half made";
    }
    if (GetParam().earlierBackup) {
      std::optional<std::string> earlier = seen.earlier;
      EXPECT_TRUE(!earlier || find(files, "TOLVANE.OLD") == earlier || keptUnderANumber(seen))
          << "the earlier backup is lost";
    }
  }

  // A plain rerun on what is left finishes the upgrade, or finds it done. Where two names share
  // one file's data it removes neither, for that would free the other's data: it asks for a
  // check of the disk, after which a rerun finishes.
  void expectARerunFinishes(ModelDisk& disk, const Seen& seen) const {
    disk.restart();
    bool done = versionUpgraded(disk.read("TOLVANE.CFG")) != nullptr;
    RunResult rerun = runOn(disk);
    Files after = disk.files();
    if (!seen.sharing.empty() && says(rerun, kSharedData)) {
      for (const std::string& name : seen.sharing) {
        EXPECT_TRUE(find(after, name) == find(seen.files, name))
            << name << " shares data, and went";
      }
      EXPECT_TRUE(find(after, "TOLVANE.CFG") == find(seen.files, "TOLVANE.CFG"));
      model::Entries checked;
      int number = 0;
      for (const auto& [name, entry] : seen.entries) checked[name] = {++number, entry.second};
      return expectARerunFinishes(*diskHolding(checked), seenOf(model::filesOf(checked)));
    }
    EXPECT_EQ(rerun.outcome, done ? Outcome::kFailed : Outcome::kCompleted) << rerun.screen;
    EXPECT_TRUE(isCompleteSet(seenAfter(seen, after)) ||
                (GetParam().earlierBackup && versionUpgraded(find(after, "TOLVANE.CFG")) &&
                 find(after, "TOLVANE.OLD") == oldConfig() && find(after, "access.lst") == newList))
        << "the rerun leaves no complete set";
    for (const char* temporary : kTemporaries) {
      bool shares = seen.sharing.count(temporary) != 0;
      // A put-back cut short leaves the file it was putting back under its temporary name: a
      // rerun that finds the upgrade done leaves it as it is.
      bool putBack = putBackCutShort && done && temporary == std::string_view("OLDCFG.$$$") &&
                     find(after, temporary) == find(seen.files, temporary);
      // A power loss before a save swapped out was swapped back leaves it under NEWCFG.$$$ with
      // the upgrade in place: the rerun keeps it, and names it.
      bool swappedOut = done && temporary == std::string_view("NEWCFG.$$$") &&
                        find(after, temporary) == find(seen.files, temporary) &&
                        says(rerun, "NEWCFG.$$$ may hold a save");
      EXPECT_TRUE(after.count(temporary) == 0 || shares || putBack || swappedOut)
          << temporary << " is left after the rerun";
      EXPECT_TRUE(!shares || after.count(temporary)) << temporary << " shares data, and went";
    }
  }

  // The folder after a rerun, with what the judge knew of the folder before it.
  static Seen seenAfter(const Seen& before, const Files& after) {
    Seen seen = seenOf(after);
    seen.othersCut = before.othersCut;
    seen.earlier = before.earlier;
    return seen;
  }

  // What the screen says of a failed run must be what the folder holds.
  void expectTrueWords(const RunResult& run, const Files& files) const {
    bool old = find(files, "TOLVANE.CFG") == oldConfig();
    if (run.outcome == Outcome::kCompleted) {
      EXPECT_TRUE(says(run, "Upgrade complete!"));
      EXPECT_TRUE(isCompleteSet(seenOf(files)));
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
    // Unless it is named: one the run could not remove.
    for (const char* temporary : kTemporaries) {
      EXPECT_TRUE(!files.count(temporary) || says(run, std::string(temporary) + ": "))
          << temporary << " is left";
    }
  }

  using Judged = std::set<std::pair<model::Entries, std::map<std::string, ModelDisk::OthersCut>>>;

  // Judges every crash state of `disk` from operation `from` on, strict and weak (at most
  // `bound` weak states drawn at any one point): each as expectOldOrCompleteNew() and a rerun
  // have it, and by `more`. A folder is judged once, however many states leave it; once across
  // many runs where they share `judged`, the tally then left unsaid.
  void expectEveryCrashState(const ModelDisk& disk, std::size_t from, std::size_t bound,
                             const std::function<void(const Seen&)>& more = nullptr,
                             Judged* judged = nullptr, bool weak = true) const {
    for (Persistence persistence : {Persistence::kStrict, Persistence::kWeak}) {
      if (persistence == Persistence::kWeak && !weak) continue;
      std::size_t enumerated = 0;
      std::vector<ModelDisk::CrashState> states =
          disk.crashStates(persistence, bound, &enumerated, from);
      Judged distinct;
      for (const ModelDisk::CrashState& state : states) {
        if (!judged || judged->emplace(state.entries, state.othersCut).second) {
          distinct.emplace(state.entries, state.othersCut);
        }
      }
      std::size_t wrong = 0;
      for (const auto& [entries, othersCut] : distinct) {
        Seen seen = seenOf(entries, othersCut, links());
        int failures = failureCount();
        expectOldOrCompleteNew(seen);
        if (more) more(seen);
        // What the copy-in left of TOLVANE.CFG, a rerun cannot mend.
        if (!copiedInAndCut(seen)) expectARerunFinishes(*diskHolding(entries), seen);
        if (failureCount() == failures) continue;
        ++wrong;
        std::string shown;
        for (const auto& [name, entry] : entries) {
          shown += " " + name + " (" + std::to_string(entry.second.size()) + " bytes" +
                   (entry.first < 0 ? ", an entry of its own" : "") +
                   (othersCut.count(name) ? ", cut by others" : "") + ")";
        }
        ADD_FAILURE() << "in the folder" << shown;
        if (wrong > 5) return;
      }
      if (judged) continue;
      const char* model = persistence == Persistence::kStrict ? "strict" : "weak";
      std::cout << GetParam().name << ", " << model << ": " << enumerated << " crash states, "
                << states.size() << " checked, " << distinct.size() << " distinct folders, "
                << wrong << " of them wrong\n";
    }
  }

  // What a clean run on this layout makes of `config`.
  Version versionOf(const std::string& config) const {
    auto disk = std::make_unique<ModelDisk>(options());
    disk->put("TOLVANE.CFG", config);
    if (GetParam().earlierBackup) disk->put("TOLVANE.OLD", kEarlierBackup);
    EXPECT_EQ(runOn(*disk).outcome, Outcome::kCompleted);
    return {config,
            disk->read("TOLVANE.CFG").value_or(""),
            disk->read("access.lst").value_or(""),
            {config}};
  }

  // The call number of `wanted` in a clean run (with call `failing`, if any, failing as a device
  // would), 0 if it makes none.
  int callIn(int failing, std::string_view wanted) const {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    if (failing != 0) disk->failAt(failing, Fault::kError);
    runOn(*disk);
    for (int call = 1; call <= disk->calls(); ++call) {
      if (disk->callName(call) == wanted) return call;
    }
    return 0;
  }

  // The call that puts the new TOLVANE.CFG in place, a rename or an exchange, in a clean run
  // (with call `failing` failing as a device would); 0 if it makes none.
  int lastRenameIn(int failing) const {
    int rename = callIn(failing, "rename NEWCFG.$$$ -> TOLVANE.CFG");
    return rename != 0 ? rename : callIn(failing, "exchange NEWCFG.$$$ <-> TOLVANE.CFG");
  }

  // The calls of a run where `saved` is saved into TOLVANE.CFG before call `rename`.
  int callsOfLateSave(int link, int rename, const std::string& saved) const {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    if (link) disk->failAt(link, Fault::kError);
    disk->beforeCall(
        rename, [&saved](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", saved, true); });
    runOn(*disk);
    return disk->calls();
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
  std::vector<Version> versions;  // what TOLVANE.CFG may hold, and what an upgrade makes of each
  bool putBackCutShort = false;   // whether a run may have been putting back a save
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
      expectOldOrCompleteNew(seenOf(files));
      if (!stopped) expectTrueWords(run, files);
      expectARerunFinishes(*disk, seenOf(files));
      if (HasFailure()) return;
    }
  }
}

constexpr std::size_t kBound = 4096;  // weak states drawn at any one point, at most

// A power loss at any point of a run, with what the file system may have kept.
TEST_P(ModelRun, EveryCrashStateIsOldOrCompleteNewAndARerunFinishesIt) {
  if (GetParam().large) {
    GTEST_SKIP() << "a large file's crash states are a small one's, with more writes between";
  }
  std::unique_ptr<ModelDisk> disk = freshDisk();
  ASSERT_EQ(runOn(*disk).outcome, Outcome::kCompleted);
  expectEveryCrashState(*disk, 0, kBound);
}

// The lines a run shows, each with the operations the disk had done as it showed it.
class TimedConsole : public TranscriptConsole {
 public:
  explicit TimedConsole(const ModelDisk& disk)
      : TranscriptConsole(
            [](std::string_view) {}, nullptr,
            [](const Echo&, const Redraw&) { return std::optional<std::string>("y"); }, false),
        disk_(disk) {}
  void writeLine(std::string_view text) override {
    lines.emplace_back(std::string(text), disk_.operationCount());
    TranscriptConsole::writeLine(text);
  }
  // The operations done when the first line holding `text` showed; nothing if none did.
  std::optional<std::size_t> shown(std::string_view text) const {
    for (const auto& [line, operations] : lines) {
      if (line.find(text) != std::string::npos) return operations;
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::size_t>> lines;

 private:
  const ModelDisk& disk_;
};

// A run on `console`, stopped or not.
void runWith(Console& console, ModelDisk& disk) {
  RunOptions options;
  options.disk = &disk;
  try {
    runUpgrade(console, options);
  } catch (const model::Stopped&) {
  }
}

// Once the screen says "Upgrade complete!", the complete new set is on the disk: every power loss
// from then on leaves it. Windows has no call that waits for a rename (see Disk::flushFolder()):
// there only the order the journal keeps is the program's to rely on, and the weak states, where
// the journal has not reached the disk yet, may still hold the old file.
TEST_P(ModelRun, OnceTheScreenSaysCompleteEveryCrashStateIsTheCompleteSet) {
  if (GetParam().large) GTEST_SKIP() << "a small file's states are a large one's";
  std::unique_ptr<ModelDisk> disk = freshDisk();
  TimedConsole console(*disk);
  runWith(console, *disk);
  std::optional<std::size_t> complete = console.shown("Upgrade complete!");
  ASSERT_TRUE(complete);
  expectEveryCrashState(
      *disk, *complete, kBound,
      [this](const Seen& seen) {
        EXPECT_TRUE(isCompleteSet(seen)) << "not the complete set after \"Upgrade complete!\"";
      },
      nullptr, !options().windows);
}

// A content of TOLVANE.CFG as another program saves it: the same size as the old one, so that
// only its bytes tell.
std::string savedOver(const std::string& config) {
  std::string saved = config;
  saved[saved.rfind("membership")] = 'M';
  return saved;
}

// Where an open file can be renamed over, a save into TOLVANE.CFG after the run's last look at
// it, just before the new file takes its name, is put back: a power loss at any point leaves
// the old file or the save, or the complete set beside either. Once the screen says that
// TOLVANE.CFG has not been changed, every crash state holds the save there; once it says the save
// could not be put back, the new file.
TEST_P(ModelRun, ALateSaveIsPutBackThroughAPowerLossAndAsTheScreenSays) {
  if (GetParam().large || options().windows) {
    GTEST_SKIP() << "Windows replaces no open file, and looks no more once it is replaced";
  }
  const std::string saved = savedOver(oldConfig());
  ASSERT_EQ(saved.size(), oldConfig().size());
  ASSERT_NE(saved, oldConfig());
  versions = {{oldConfig(), newConfig, newList, {oldConfig(), saved}}, versionOf(saved)};
  putBackCutShort = true;
  Judged judged;
  Judged claimedSaved;
  Judged claimedNew;
  for (bool copy : {false, true}) {
    if (!copy && !links()) continue;
    SCOPED_TRACE(copy ? "TOLVANE.OLD a copy" : "TOLVANE.OLD a second name");
    const int link = copy ? callIn(0, "link OLDCFG.$$$") : 0;
    const int rename = lastRenameIn(link);
    ASSERT_GT(rename, 0);
    const int clean = callsOfLateSave(link, rename, saved);
    for (int failing = 0; failing <= clean; failing = failing == 0 ? rename + 1 : failing + 1) {
      std::unique_ptr<ModelDisk> disk = freshDisk();
      if (link) disk->failAt(link, Fault::kError);
      disk->beforeCall(
          rename, [&saved](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", saved, true); });
      if (failing) disk->failAt(failing, Fault::kNoSpace);
      TimedConsole console(*disk);
      runWith(console, *disk);
      SCOPED_TRACE(testing::Message()
                   << "no space at call " << failing << ": " << disk->callName(failing));
      if (failing == 0) {
        ASSERT_TRUE(console.shown("changed while it was read"));
      }
      expectEveryCrashState(*disk, 0, failing == 0 ? kBound : 64, nullptr, &judged);
      std::optional<std::size_t> unchanged = console.shown("TOLVANE.CFG has not been changed.");
      std::optional<std::size_t> lost = console.shown("could not be put back");
      if (unchanged) {
        expectEveryCrashState(
            *disk, *unchanged, 64,
            [&saved](const Seen& seen) {
              EXPECT_EQ(find(seen.files, "TOLVANE.CFG"), saved) << "the save is not back";
            },
            &claimedSaved);
      }
      if (lost) {
        expectEveryCrashState(
            *disk, *lost, 64,
            [this](const Seen& seen) {
              EXPECT_EQ(find(seen.files, "TOLVANE.CFG"), newConfig) << "the new file is not there";
            },
            &claimedNew);
      }
      if (HasFailure()) return;
    }
  }
}

// Each call after the last rename failing in turn, as a full disk fails it: a power loss at any
// point from then on leaves the old TOLVANE.CFG or the new one. On FAT a failure before
// settle() has flushed the file ends the run, whose close would let the replaced file's data go
// while the entry still names it, were the file not settled as it is closed.
TEST_P(ModelRun, AFaultBetweenARenameAndItsSettleLeavesNoNameOnFreedData) {
  if (GetParam().large) GTEST_SKIP() << "a small file's states are a large one's";
  const int rename = lastRenameIn(0);
  ASSERT_GT(rename, 0);
  Judged judged;
  for (int failing = rename + 1; failing <= calls; ++failing) {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    disk->failAt(failing, Fault::kNoSpace);
    runOn(*disk);
    SCOPED_TRACE(testing::Message()
                 << "no space at call " << failing << ": " << disk->callName(failing));
    expectEveryCrashState(*disk, 0, 64, nullptr, &judged);
    if (HasFailure()) return;
  }
}

// Another program saves TOLVANE.CFG in place at any call of a run, without a flush of its own:
// a power loss at any point leaves the file as it was or as saved (or, as that program left it,
// cut), or the complete set made from either.
TEST_P(ModelRun, ASaveAtAnyCallLeavesEveryCrashStateOldSavedOrComplete) {
  if (GetParam().large) GTEST_SKIP() << "a small file's states are a large one's";
  const std::string edited = oldConfig() + "bronze,500,7,0,N,N,Bronze\r\n";
  versions = {{oldConfig(), newConfig, newList, {oldConfig(), edited}}, versionOf(edited)};
  putBackCutShort = true;
  Judged judged;
  for (int call = 1; call <= calls; ++call) {
    std::unique_ptr<ModelDisk> disk = freshDisk();
    disk->beforeCall(
        call, [&edited](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", edited, false); });
    RunResult run = runOn(*disk);
    SCOPED_TRACE(testing::Message() << "saved before call " << call << ": " << callNames[call - 1]);
    // Where no number tells the new file once it is closed (Windows on exFAT), a save into it
    // once in place makes it another file to the last check: not confirmed, the save there.
    bool unconfirmed = options().unstableNumbers && options().windows &&
                       says(run, "did not confirm it") && disk->read("TOLVANE.CFG") == edited;
    EXPECT_TRUE(run.outcome == Outcome::kCompleted || says(run, "changed while it was read") ||
                says(run, "open for writing") || unconfirmed)
        << run.screen;
    expectEveryCrashState(*disk, 0, 16, nullptr, &judged);
    if (HasFailure()) return;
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
              // Upgraded from the saved file, or saved over the new one once it was in place and
              // looked at.
              // On Windows, where an open file cannot be renamed over, the file is not looked at
              // once replaced: saved after the run's last look, it is kept in TOLVANE.OLD where
              // that is a second name of it, and lost where that is a copy.
              bool unseenOnWindows =
                  windows && call > lastLook && config == upgradedOld && (kept == edited || copy);
              // A save over the new one counts only once the run has looked at it for the last
              // time: one before is the run's to see.
              EXPECT_TRUE((config == edited && call > lastLook) ||
                          (kept == edited && config == upgradedEdit) || unseenOnWindows)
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

// An editor saves TOLVANE.CFG the way most do, at any call of a run: it writes the save under a
// name of its own and renames it over TOLVANE.CFG. Where the file system swaps two names in one
// step, the save is never lost: it is upgraded, refused with it in place, or stands over the new
// file. Where there is no such step, it is lost only when it lands in the one instant between
// the last look and the rename: one call of the run.
TEST(ModelRenameSave, IsNeverLostWhereNamesSwap) {
  const std::string saved = configText(
      {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membershiP"});
  for (bool exchanges : {true, false}) {
    model::Options options;
    options.exchanges = exchanges;
    std::vector<std::string> lost;
    for (int call = 1;; ++call) {
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOldConfig);
      disk.beforeCall(call,
                      [&saved](ModelDisk& d) { d.replaceAsAnotherProgram("TOLVANE.CFG", saved); });
      RunResult run = runOn(disk);
      if (call > disk.calls()) break;
      SCOPED_TRACE(testing::Message()
                   << (exchanges ? "an exchange" : "no exchange") << ", saved before call " << call
                   << ": " << disk.callName(call));
      if (disk.read("TOLVANE.CFG") != saved && disk.read("TOLVANE.OLD") != saved) {
        lost.push_back(disk.callName(call));
        EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
      }
      for (const char* temporary : kTemporaries) {
        EXPECT_FALSE(disk.read(temporary)) << temporary << " is left";
      }
      if (HasFailure()) return;
    }
    const std::vector<std::string> expected =
        exchanges ? std::vector<std::string>{}
                  : std::vector<std::string>{"rename NEWCFG.$$$ -> TOLVANE.CFG"};
    EXPECT_EQ(lost, expected);
  }
}

// Another program changes only the details of TOLVANE.CFG at any call of a run: a chmod, a
// backup's hard link, `touch -a`, a utime that keeps the modification time. Its record's time
// moves, its bytes do not: no writer, and the run goes on to the complete set.
TEST(ModelDetails, AChangeOfDetailsAloneIsNoWriter) {
  const std::string upgradedOld = upgraded(kOldConfig);
  // Windows lets no other program open the file for writing while it is read.
  for (auto [windows, openedForWriting] :
       {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
    const model::Options options{windows, 1, true};
    for (int call = 1;; ++call) {
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOldConfig);
      disk.beforeCall(call, [openedForWriting](ModelDisk& d) {
        d.changeDetailsAsAnotherProgram("TOLVANE.CFG", 0640, openedForWriting);
      });
      RunResult run = runOn(disk);
      if (call > disk.calls()) break;
      SCOPED_TRACE(testing::Message() << (windows ? "Windows" : "POSIX") << ", details changed "
                                      << (openedForWriting ? "through an open for writing " : "")
                                      << "before call " << call << ": " << disk.callName(call));
      EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
      EXPECT_EQ(disk.read("TOLVANE.CFG"), upgradedOld);
      EXPECT_EQ(disk.read("TOLVANE.OLD"), kOldConfig);
      if (HasFailure()) return;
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
      // The run's look at its own file under the temporary name, the last before the rename.
      int look = 0;
      for (ModelDisk clean(options); look == 0;) {
        clean.put("TOLVANE.CFG", kOldConfig);
        runOn(clean);
        for (int call = rename - 1; call > 0 && look == 0; --call) {
          if (clean.callName(call) == std::string("stampOf ") + c.temporary) look = call;
        }
        ASSERT_GT(look, 0);
      }
      ModelDisk disk(options);
      disk.put("TOLVANE.CFG", kOldConfig);
      disk.beforeCall(c.atRename ? rename : look,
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

// Another program saves `saved` into TOLVANE.CFG once half of it is copied, and the old bytes
// back at the next call.
void saveAndUndoDuringTheCopy(ModelDisk& disk, const std::string& saved) {
  disk.duringCopy([saved](ModelDisk& d) {
    d.writeAsAnotherProgram("TOLVANE.CFG", saved, false);
    d.beforeCall(d.calls() + 1, [](ModelDisk& later) {
      later.writeAsAnotherProgram("TOLVANE.CFG", kOldConfig, false);
    });
  });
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
    saveAndUndoDuringTheCopy(disk, half);
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_TRUE(says(run,
                     "- TOLVANE.CFG changed while it was read: another program is writing it.\n"
                     "        TOLVANE.CFG has not been changed."))
        << run.screen;
    EXPECT_EQ(disk.files(), (Files{{"TOLVANE.CFG", kOldConfig}}));
  }
}

// A copy is read again once made: on FAT, where times move every two seconds and no lease tells
// of a writer (another owner's file), a save during the copy that another save undoes at once
// moves no stamp, and TOLVANE.OLD would hold half of each.
TEST(ModelCopy, ASaveUndoneWithinATickIsFoundByTheCopysBytes) {
  model::Options options = model::linuxFat();
  options.keepsWritersOff = false;
  std::string edited = kOldConfig;
  edited.replace(edited.size() - 8, 6, "edited");
  ModelDisk disk(options);
  disk.put("TOLVANE.CFG", kOldConfig);
  saveAndUndoDuringTheCopy(disk, edited);
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_TRUE(says(run, "- TOLVANE.CFG changed while it was read")) << run.screen;
  EXPECT_EQ(disk.files(), (Files{{"TOLVANE.CFG", kOldConfig}}));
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

// Writes the disk takes only in part (as a signal or a filling disk cuts them short) are
// written again from where they ended: the files made are whole, on every system.
TEST(ModelShortWrites, MakeWholeFiles) {
  for (System system : {System::kPosix, System::kWindows, System::kFat}) {
    model::Options options = optionsOf(system);
    ModelDisk whole(options);
    whole.put("TOLVANE.CFG", kOldConfig);
    ASSERT_EQ(runOn(whole).outcome, Outcome::kCompleted);
    options.shortWrites = true;
    ModelDisk cut(options);
    cut.put("TOLVANE.CFG", kOldConfig);
    RunResult run = runOn(cut);
    EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    EXPECT_EQ(cut.files(), whole.files());
  }
}

// A link or a folder under a name the run would read or make is never followed nor replaced: it
// is named, and nothing changes.
// On FAT a leftover of an earlier run may name clusters a power loss left free, which the first
// new file written would take: every leftover goes before that, not as each name is taken.
TEST(ModelLeftovers, GoBeforeTheFirstNewFileOnFat) {
  auto fresh = [] {
    auto disk = std::make_unique<ModelDisk>(model::linuxFat());
    disk->put("TOLVANE.CFG", kOldConfig);
    for (const char* name : {"NEWCFG.$$$", "ACCESS.$$$", "OLDCFG.$$$"}) disk->put(name, "left\r\n");
    return disk;
  };
  std::unique_ptr<ModelDisk> clean = fresh();
  ASSERT_EQ(runOn(*clean).outcome, Outcome::kCompleted);
  int firstCreate = 1;
  while (firstCreate <= clean->calls() && !clean->callName(firstCreate).starts_with("create ")) {
    ++firstCreate;
  }
  ASSERT_LE(firstCreate, clean->calls());
  std::unique_ptr<ModelDisk> disk = fresh();
  Files atFirstCreate;
  disk->beforeCall(firstCreate, [&atFirstCreate](ModelDisk& d) { atFirstCreate = d.files(); });
  ASSERT_EQ(runOn(*disk).outcome, Outcome::kCompleted);
  EXPECT_EQ(atFirstCreate, (Files{{"TOLVANE.CFG", kOldConfig}}));
}

TEST(ModelSpecialNames, AreRefusedByName) {
  // On FAT a folder TOLVANE.OLD cannot move aside safely either: renamed to a free name, its
  // entry is written empty first, and it cannot be copied as a file is.
  const struct {
    const char* name;
    bool folder;
    bool fat;
    std::string_view said;
  } kCases[] = {
      {"TOLVANE.CFG", false, false,
       "- TOLVANE.CFG is a symbolic link: put a copy of the file here."},
      {"access.lst", true, false, "- A folder named access.lst is in the way: move it elsewhere."},
      {"NEWCFG.$$$", true, false, "- A folder named NEWCFG.$$$ is in the way: move it elsewhere."},
      {"TOLVANE.OLD", true, true, "- A folder named TOLVANE.OLD is in the way: move it elsewhere."},
  };
  for (const auto& c : kCases) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (dryRun ? ", dry run" : ", run"));
      ModelDisk disk(c.fat ? model::linuxFat() : model::Options{});
      disk.put("TOLVANE.CFG", kOldConfig);  // (a link put under its name takes its place)
      if (c.folder) {
        disk.putFolder(c.name);
      } else {
        disk.putLink(c.name);
      }
      Files before = disk.files();
      RunResult run = runOn(disk, dryRun);
      EXPECT_EQ(run.outcome, Outcome::kFailed);
      EXPECT_TRUE(says(run, c.said)) << run.screen;
      EXPECT_EQ(disk.files(), before);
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

// On FAT an earlier TOLVANE.OLD is copied to its number before the commit; where another program
// writes it after that copy, the commit moves it by a rename instead. A rename to a new name is
// written there empty first: the earlier backup, as it was or as written, must still stand
// under some name at every point a power loss may leave, unless it is that program's own
// unflushed write that the power loss cut.
TEST(ModelEarlierBackup, WrittenAfterItsCopyIsKeptThroughAPowerLossOnFat) {
  const std::string edited = std::string(kEarlierBackup) + "and a line added later\r\n";
  auto freshFat = [] {
    auto disk = std::make_unique<ModelDisk>(model::linuxFat());
    disk->put("TOLVANE.CFG", kOldConfig);
    disk->put("TOLVANE.OLD", kEarlierBackup);
    return disk;
  };
  std::unique_ptr<ModelDisk> clean = freshFat();
  ASSERT_EQ(runOn(*clean).outcome, Outcome::kCompleted);
  for (int call = 1; call <= clean->calls(); ++call) {
    std::unique_ptr<ModelDisk> disk = freshFat();
    disk->beforeCall(
        call, [&edited](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.OLD", edited, false); });
    runOn(*disk);
    SCOPED_TRACE(testing::Message()
                 << "written before call " << call << ": " << clean->callName(call));
    for (const ModelDisk::CrashState& state : disk->crashStates(model::Persistence::kStrict)) {
      Files files = model::filesOf(state.entries);
      bool kept = std::any_of(files.begin(), files.end(), [&edited](const auto& file) {
        return file.first.starts_with("TOLVANE.O") &&
               (file.second == kEarlierBackup || file.second == edited);
      });
      bool cut = std::any_of(state.othersCut.begin(), state.othersCut.end(),
                             [](const auto& each) { return each.second.madeAs == "TOLVANE.OLD"; });
      std::string shown;
      for (const auto& [name, entry] : state.entries) {
        shown += " " + name + " (" + std::to_string(entry.second.size()) + " bytes" +
                 (entry.first < 0 ? ", an entry of its own" : "") + ")";
      }
      ASSERT_TRUE(kept || cut) << "the earlier backup is under no name: in the folder" << shown
                               << " at operation " << state.point;
    }
  }
}

// On FAT the earlier TOLVANE.OLD is copied to a free number before the commit, and stays under
// its own name until the old configuration takes it: a run stopped between the two leaves a
// second copy of it under a number. With one number free when the first run began, a plain
// rerun must still finish, not find every number taken.
TEST(ModelEarlierBackup, ARunStoppedAfterItsCopyLeavesANumberForTheRerunOnFat) {
  auto freshFat = [] {
    auto disk = std::make_unique<ModelDisk>(model::linuxFat());
    disk->put("TOLVANE.CFG", kOldConfig);
    disk->put("TOLVANE.OLD", kEarlierBackup);
    for (int number = 2; number <= kLastBackupNumber; ++number) {
      disk->put(numberedBackupName(number), "backup " + std::to_string(number) + "\r\n");
    }
    return disk;
  };
  std::unique_ptr<ModelDisk> clean = freshFat();
  ASSERT_EQ(runOn(*clean).outcome, Outcome::kCompleted);
  int rename = 0;
  for (int call = 1; call <= clean->calls(); ++call) {
    if (clean->callName(call) == "rename OLDCFG.$$$ -> TOLVANE.OLD") rename = call;
  }
  ASSERT_GT(rename, 0);
  std::unique_ptr<ModelDisk> disk = freshFat();
  disk->failAt(rename, Fault::kStop);
  runOn(*disk);
  ASSERT_EQ(disk->read("TOLVANE.CFG"), kOldConfig);
  disk->restart();
  RunResult rerun = runOn(*disk);
  EXPECT_EQ(rerun.outcome, Outcome::kCompleted) << rerun.screen;
}

}  // namespace

// A temporary that another program put in the run's own place, found as the failed run cleans
// up: it may hold what that program cares for, so it stays, and the screen names it.
TEST(ModelSwap, AFileSwappedInUnderATemporaryStaysWhenTheRunFailsAndIsNamed) {
  constexpr char kNeighbours[] = "nothing to see\r\n";
  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows" : "POSIX");
    model::Options options{windows};
    int nextCreate = callOf(options, "create ACCESS.$$$");
    ASSERT_GT(nextCreate, 1);
    ModelDisk disk(options);
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.beforeCall(nextCreate,
                    [&](ModelDisk& d) { d.replaceAsAnotherProgram("NEWCFG.$$$", kNeighbours); });
    disk.failAt(nextCreate, Fault::kError);
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_EQ(disk.read("NEWCFG.$$$"), kNeighbours);
    EXPECT_TRUE(says(run, "NEWCFG.$$$ holds a file another program put there: left as it is."))
        << run.screen;
    EXPECT_EQ(disk.read("TOLVANE.CFG"), kOldConfig);
  }
}

// TOLVANE.CFG is a second name of the door's own file (made by `ln` or `cp -al`). A link kept as
// TOLVANE.OLD would follow the operator's next step, a `cp` of the new file over the door's,
// which rewrites that file in place: TOLVANE.OLD must be a copy, and the screen says why.
TEST(ModelLinks, AConfigNamedOutsideTheFolderIsKeptAsACopy) {
  for (bool dryRun : {true, false}) {
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.nameElsewhere("TOLVANE.CFG");
    RunResult run = runOn(disk, dryRun);
    ASSERT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    EXPECT_TRUE(says(run, dryRun ? "TOLVANE.CFG has a name outside this folder too: TOLVANE.OLD "
                                   "would be a copy."
                                 : "TOLVANE.CFG has a name outside this folder too: TOLVANE.OLD "
                                   "is a copy of it."))
        << run.screen;
    if (dryRun) continue;
    std::optional<std::string> upgraded = disk.read("TOLVANE.CFG");
    ASSERT_TRUE(upgraded);
    disk.writeElsewhere(*upgraded);
    EXPECT_EQ(disk.read("TOLVANE.OLD"), kOldConfig);
  }
  // A second name in the folder itself, as a killed run leaves one, is no name elsewhere.
  ModelDisk disk;
  disk.put({{"TOLVANE.CFG", {1, kOldConfig}}, {"OLDCFG.$$$", {1, kOldConfig}}});
  RunResult run = runOn(disk);
  ASSERT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
  EXPECT_FALSE(says(run, "outside this folder")) << run.screen;
}

// An editor that read TOLVANE.CFG before the run writes its buffer back into the name, in place,
// in the instant after the new file was swapped in and before the run's last look at it: the name
// then holds version 1.2 bytes. A save renamed there in that instant is told ("replaced by another
// program"); one written in place must be told too, never "Upgrade complete!" over a file that is
// not the upgrade.
TEST(ModelEdit, ASaveInPlaceAfterTheSwapIsNeverCalledComplete) {
  const std::string saved = configText(
      {"GOLD,1500,30,0,Y,Y,Gold membership for a month", "silver,900,30,0,Y,N,Silver membershiP"});
  model::Options options;
  options.exchanges = true;
  const std::string upgradedOld = upgraded(kOldConfig);
  const int swap = callOf(options, "exchange NEWCFG.$$$ <-> TOLVANE.CFG");
  ASSERT_GT(swap, 0);
  ModelDisk probe(options);
  probe.put("TOLVANE.CFG", kOldConfig);
  runOn(probe);
  int lastLook = 0;
  for (int call = swap + 1; call <= probe.calls(); ++call) {
    if (probe.callName(call) == "stampOf TOLVANE.CFG") lastLook = call;
  }
  ASSERT_GT(lastLook, swap);
  for (int call = swap + 1; call <= lastLook; ++call) {
    ModelDisk disk(options);
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.beforeCall(
        call, [&saved](ModelDisk& d) { d.writeAsAnotherProgram("TOLVANE.CFG", saved, false); });
    RunResult run = runOn(disk);
    SCOPED_TRACE(testing::Message() << "saved before call " << call << ": " << disk.callName(call));
    if (run.outcome == Outcome::kCompleted) {
      EXPECT_TRUE(disk.read("TOLVANE.CFG") == upgradedOld)
          << "said complete over the save in place:\n"
          << run.screen.substr(run.screen.rfind("Upgrade"));
    }
  }
}

namespace {

// A name elsewhere may come while the run works (a snapshot by `cp -al`, a backup's hard link, an
// `ln` into the door's folder): counted only as the file is opened, the link kept as TOLVANE.OLD
// would then follow the operator's next `cp` over that name. Wherever the other name came before
// the link was made and counted again, TOLVANE.OLD must still hold the version 1.2 bytes after
// the copy, or the run must not say it is complete. (One made after that, in the instant before
// the commit, is not seen.)
TEST(ModelLinks, ANameElsewhereMadeDuringTheRunNeverTakesTheOriginal) {
  const int link = callOf({}, "link OLDCFG.$$$");
  ASSERT_GT(link, 0);
  for (int call = 1; call <= link; ++call) {
    ModelDisk disk;
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.beforeCall(call, [](ModelDisk& d) {
      if (d.read("TOLVANE.CFG") == kOldConfig) d.nameElsewhere("TOLVANE.CFG");
    });
    RunResult run = runOn(disk);
    SCOPED_TRACE(testing::Message()
                 << "named elsewhere before call " << call << ": " << disk.callName(call));
    if (run.outcome != Outcome::kCompleted) continue;
    std::optional<std::string> upgraded = disk.read("TOLVANE.CFG");
    ASSERT_TRUE(upgraded);
    disk.writeElsewhere(*upgraded);
    EXPECT_EQ(disk.read("TOLVANE.OLD"), kOldConfig) << "TOLVANE.OLD follows the other name";
  }
}

}  // namespace

namespace {

// A program that opens TOLVANE.CFG for writing while it is read, writes nothing yet, and keeps it
// open could write at any later instant: refused as open for writing, as it ever was. (One that
// closes it again, as `touch` does, goes on: ModelDetails.)
TEST(ModelWriters, OneThatOpensTheFileAndKeepsItOpenIsRefused) {
  const model::Options options{false, 1, true};  // writers kept off, as Linux's lease does
  const int read = callOf(options, "read TOLVANE.CFG");
  ASSERT_GT(read, 0);
  ModelDisk disk(options);
  disk.put("TOLVANE.CFG", kOldConfig);
  disk.beforeCall(read, [](ModelDisk& d) {
    d.changeDetailsAsAnotherProgram("TOLVANE.CFG", 0644, true);
    d.holdOpenForWriting("TOLVANE.CFG");
  });
  RunResult run = runOn(disk);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_TRUE(
      says(run, "- Another program has TOLVANE.CFG open for writing: close it and run again."))
      << run.screen;
  EXPECT_EQ(disk.read("TOLVANE.CFG"), kOldConfig);
}

}  // namespace
