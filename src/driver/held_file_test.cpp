// Whole runs on the model disk where another program holds a file for a while: a file server's
// lease (Linux) or a scanner's open (Windows). A hold that ends within the wait costs the run
// nothing but the wait; one that outlasts it is refused by name, with nothing changed.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "driver/transcript_console.h"
#include "driver/upgrade.h"
#include "support/config_text.h"
#include "support/model_disk.h"
#include "support/model_run.h"

namespace {

using model::Files;
using model::ModelDisk;
using std::chrono::milliseconds;

const std::string kOldConfig = configText({"GOLD,1500,30,0,Y,Y,Gold membership for a month"});

using model::RunResult;

RunResult runOn(ModelDisk& disk, bool dryRun = false) {
  return model::runOn(disk, model::RunKind::kUpgrade, dryRun);
}

std::string refusalFor(const std::string& name) {
  return "ERROR - A file server or another program holds " + name +
         " open: close it\n        (or stop sharing the folder) and run again. Nothing has been "
         "changed.\n";
}

struct HeldCase {
  const char* what;
  bool windows;
  const char* configName;  // as the operator's folder has it
  std::optional<milliseconds> heldFor;
  milliseconds waited;
};

const HeldCase kHeldConfig[] = {
    {"a lease given up in 300 ms", false, "TOLVANE.CFG", milliseconds(300), milliseconds(300)},
    {"a lease given up just within the wait", false, "TOLVANE.CFG", milliseconds(5000),
     milliseconds(5000)},
    {"a lease kept", false, "TOLVANE.CFG", std::nullopt, milliseconds(5000)},
    {"a lease kept, the name in lower case", false, "tolvane.cfg", std::nullopt,
     milliseconds(5000)},
    {"a scanner's open of 200 ms", true, "TOLVANE.CFG", milliseconds(200), milliseconds(200)},
    {"an open kept", true, "TOLVANE.CFG", std::nullopt, milliseconds(2000)},
};

TEST(ModelHeldFile, TheConfigurationHeldIsWaitedOutOrRefusedByName) {
  for (const HeldCase& c : kHeldConfig) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (dryRun ? ", dry run" : ""));
      ModelDisk disk(model::Options{c.windows});
      disk.put(c.configName, kOldConfig);
      disk.holdBriefly(c.configName, c.heldFor);
      RunResult run = runOn(disk, dryRun);
      EXPECT_EQ(disk.waited(), c.waited);
      if (c.heldFor) {
        EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
        continue;
      }
      EXPECT_EQ(run.outcome, Outcome::kFailed);
      EXPECT_NE(run.screen.find(refusalFor(c.configName)), std::string::npos) << run.screen;
      EXPECT_EQ(disk.files(), (Files{{c.configName, kOldConfig}}));
    }
  }
}

// On Windows a scanner opens the new files too, as soon as they are written: the renames and
// removals of the commit wait for it as the open does.
TEST(ModelHeldFile, OnWindowsTheCommitWaitsForABriefOpen) {
  for (const char* held : {"NEWCFG.$$$", "ACCESS.$$$", "TOLVANE.CFG"}) {
    SCOPED_TRACE(held);
    ModelDisk disk(model::Options{true});
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.holdBriefly(held, milliseconds(500));
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, Outcome::kCompleted) << run.screen;
    EXPECT_EQ(disk.waited(), milliseconds(500));
    EXPECT_EQ(disk.read("TOLVANE.OLD"), kOldConfig);
  }
}

// Held for good, it is found before the commit begins, as an open file that cannot be replaced.
TEST(ModelHeldFile, OnWindowsANewFileHeldForGoodIsNamedBeforeAnyChange) {
  for (const char* held : {"NEWCFG.$$$", "ACCESS.$$$"}) {
    SCOPED_TRACE(held);
    ModelDisk disk(model::Options{true});
    disk.put("TOLVANE.CFG", kOldConfig);
    disk.holdBriefly(held);
    RunResult run = runOn(disk);
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_NE(run.screen.find(std::string("- ") + held +
                              " cannot be replaced: another program has it open.\n"
                              "        TOLVANE.CFG has not been changed."),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(disk.waited(), milliseconds(2000));
    EXPECT_EQ(disk.read("TOLVANE.CFG"), kOldConfig);
  }
}

}  // namespace
