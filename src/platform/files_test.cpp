// The file layer on the model disk: how a new file takes its name on each kind of file system,
// and what a leftover of an earlier run may not take with it.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/model_disk.h"

namespace {

using model::ModelDisk;
using platform::RenameDurability;

ModelDisk diskWith(RenameDurability renames) {
  model::Options options;
  options.renames = renames;
  return ModelDisk(options);
}

// The calls the disk saw from call `first` on.
std::vector<std::string> callsFrom(const ModelDisk& disk, int first) {
  std::vector<std::string> calls;
  for (int call = first; call <= disk.calls(); ++call) calls.push_back(disk.callName(call));
  return calls;
}

// Writes `bytes` to a new file `name`, complete, renames it over `target` and settles it there;
// returns the calls from the rename on.
std::vector<std::string> placeAndSettle(ModelDisk& disk, const std::string& name,
                                        const std::string& target) {
  platform::Folder folder(disk);
  platform::NewFile file(folder, name);
  file.write("new bytes\r\n");
  file.complete({});
  int before = disk.calls();
  file.putInPlace(target);
  file.settle();
  std::vector<std::string> calls = callsFrom(disk, before + 1);
  auto rename = std::find(calls.begin(), calls.end(), "rename " + name + " -> " + target);
  EXPECT_NE(rename, calls.end());
  return {rename, calls.end()};
}

TEST(Settle, WhereARenameNeedsTheFilesFlushTheFolderIsFlushedThenTheFileAndOnlyThenTheOldGoes) {
  ModelDisk disk = diskWith(RenameDurability::kFileFlush);
  disk.put("access.lst", "the old list\r\n");
  std::vector<std::string> calls = placeAndSettle(disk, "ACCESS.$$$", "access.lst");
  // The replaced file is held open through the flushes: its data stays named until the new
  // entry is on the disk. (The new file stays open, for its number to stay its own.)
  const std::vector<std::string> expected = {"rename ACCESS.$$$ -> access.lst", "flushFolder .",
                                             "flush access.lst", "closeQuietly "};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(disk.read("access.lst"), "new bytes\r\n");
}

TEST(Settle, WhereTheFoldersFlushKeepsARenameItAddsNothing) {
  ModelDisk disk = diskWith(RenameDurability::kFolderFlush);
  disk.put("access.lst", "the old list\r\n");
  std::vector<std::string> calls = placeAndSettle(disk, "ACCESS.$$$", "access.lst");
  EXPECT_EQ(calls, std::vector<std::string>{"rename ACCESS.$$$ -> access.lst"});
}

TEST(Settle, ANewNameHoldsNothingToKeepOpen) {
  ModelDisk disk = diskWith(RenameDurability::kFileFlush);
  std::vector<std::string> calls = placeAndSettle(disk, "ACCESS.$$$", "access.lst");
  const std::vector<std::string> expected = {"rename ACCESS.$$$ -> access.lst", "flushFolder .",
                                             "flush access.lst"};
  EXPECT_EQ(calls, expected);
}

struct LeftoverCase {
  const char* name;
  RenameDurability renames;
  bool shared;    // the leftover and TOLVANE.CFG start their data at one place
  bool sameFile;  // the leftover is a second name of TOLVANE.CFG itself (a link)
  bool removable;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class Leftover : public testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftover, GoesUnlessItSharesAnotherFilesData) {
  const LeftoverCase& c = GetParam();
  ModelDisk disk = diskWith(c.renames);
  if (c.sameFile) {
    disk.put({{"TOLVANE.CFG", {1, "the old file\r\n"}}, {"NEWCFG.$$$", {1, "the old file\r\n"}}});
  } else {
    disk.put("TOLVANE.CFG", "the new file\r\n");
    disk.put("NEWCFG.$$$", "the new file\r\n");
  }
  if (c.shared) disk.shareData("NEWCFG.$$$", "TOLVANE.CFG");
  platform::Folder folder(disk);
  if (c.removable) {
    platform::NewFile file(folder, "NEWCFG.$$$");
    file.write("made again\r\n");
    file.complete({});
    file.keep();
    EXPECT_EQ(disk.read("NEWCFG.$$$"), "made again\r\n");
  } else {
    try {
      platform::NewFile file(folder, "NEWCFG.$$$");
      FAIL() << "a leftover that shares the data of TOLVANE.CFG was taken";
    } catch (const UpgradeError& error) {
      EXPECT_EQ(error.kind, ErrorKind::kSharedData);
      EXPECT_EQ(error.file, "NEWCFG.$$$");
      EXPECT_STREQ(error.what(), "shares its data with TOLVANE.CFG");
    }
    EXPECT_EQ(disk.read("NEWCFG.$$$"), "the new file\r\n");
  }
  EXPECT_TRUE(disk.read("TOLVANE.CFG").has_value());
}

// Only where a rename needs the file's own flush (FAT) can two names share data the file system
// does not count: elsewhere shared data is a reflink, which a removal does not free.
const LeftoverCase kLeftovers[] = {
    {"a file of its own", RenameDurability::kFileFlush, false, false, true},
    {"two names on one file's data", RenameDurability::kFileFlush, true, false, false},
    {"a second name of the same file", RenameDurability::kFileFlush, true, true, true},
    {"a reflink where the folder's flush keeps renames", RenameDurability::kFolderFlush, true,
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Leftover, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<LeftoverCase>& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

}  // namespace
