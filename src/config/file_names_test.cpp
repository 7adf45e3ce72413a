// Finding the run's files in a folder whose names may come in any letter case.
#include "config/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LookupCase {
  const char* name;
  std::vector<std::string> entries;
  UpgradeNames found;
};

// With 1 and 3 taken the number is 4, not the gap at 2; TOLVANE.O1 and TOLVANE.O100 do not count,
// since a backup name has exactly two digits. With 99 taken no number comes after it, so the
// search starts again at 1 and finds 2.
const LookupCase kLookups[] = {
    {"the names themselves when nothing matches",
     {"TOLVANE.CFG.BAK", "TOLVANE_CFG", "TOLVANE.TAB"},
     {"TOLVANE.CFG", "access.lst", "TOLVANE.OLD", 1}},
    {"each under the case it has",
     {"tolvane.cfg", "ACCESS.LST", "Tolvane.Old"},
     {"tolvane.cfg", "ACCESS.LST", "Tolvane.Old", 1}},
    {"only ASCII letters fold",
     {"tolvane.cfg", "acc\xc9ss.lst"},
     {"tolvane.cfg", "access.lst", "TOLVANE.OLD", 1}},
    {"an earlier backup goes after the highest number taken, in any case",
     {"TOLVANE.CFG", "TOLVANE.O01", "tolvane.o03", "TOLVANE.O1", "TOLVANE.O100"},
     {"TOLVANE.CFG", "access.lst", "TOLVANE.OLD", 4}},
    {"the first free one when the last number is taken",
     {"TOLVANE.CFG", "TOLVANE.O01", "TOLVANE.O99"},
     {"TOLVANE.CFG", "access.lst", "TOLVANE.OLD", 2}},
};

TEST(CaseLookup, NoNumberWhenEveryOneIsTaken) {
  std::vector<std::string> entries = {"TOLVANE.CFG"};
  for (int number = 1; number <= kLastBackupNumber; ++number) {
    entries.push_back(numberedBackupName(number));
  }
  EXPECT_EQ(findUpgradeNames(entries).spareBackup, 0);
  // Entry 0 is the configuration, so entry 40 is backup 40; with 99 still taken, the search from 1
  // stops at this gap.
  entries.erase(entries.begin() + 40);
  EXPECT_EQ(findUpgradeNames(entries).spareBackup, 40);
}

TEST(CaseLookup, FindsTheNameEachFileHas) {
  for (const LookupCase& c : kLookups) {
    UpgradeNames names = findUpgradeNames(c.entries);
    // Compared field by field, as UpgradeNames has no operator==; a failure then shows which name
    // was wrong.
    EXPECT_EQ(names.config, c.found.config) << c.name;
    EXPECT_EQ(names.accessList, c.found.accessList) << c.name;
    EXPECT_EQ(names.oldConfig, c.found.oldConfig) << c.name;
    EXPECT_EQ(names.spareBackup, c.found.spareBackup) << c.name;
  }
}

struct ClashCase {
  std::vector<std::string> entries;
  const char* named;
};

// Capitals sort before small letters in ASCII, so TOLVANE.OLD is named first though it is listed
// second. Each case clashes on a different one of the three files.
const ClashCase kClashes[] = {
    {{"TOLVANE.CFG", "tolvane.cfg"}, "TOLVANE.CFG and tolvane.cfg"},
    {{"TOLVANE.CFG", "access.lst", "ACCESS.LST"}, "ACCESS.LST and access.lst"},
    {{"tolvane.old", "TOLVANE.OLD", "TOLVANE.CFG"}, "TOLVANE.OLD and tolvane.old"},
};

// With two of them, a run could read one and leave the other stale beside the new files.
TEST(CaseLookup, RefusesAFileUnderTwoCasesNamingBoth) {
  for (const ClashCase& c : kClashes) {
    try {
      findUpgradeNames(c.entries);
      // Reports a lookup that did not throw, which would otherwise pass unnoticed; the loop goes
      // on to the next case.
      ADD_FAILURE() << "no clash found in " << c.named;
    } catch (const UpgradeError& clash) {
      EXPECT_EQ(clash.kind, ErrorKind::kNameClash);
      EXPECT_STREQ(clash.what(), c.named);
    }
  }
}

}  // namespace
