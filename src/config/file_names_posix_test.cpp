#include "config/file_names.h"

#include <gtest/gtest.h>

#include "support/in_scratch_dir.h"

namespace {

using CaseLookup = InScratchDir;

TEST_F(CaseLookup, PrefersTheExactName) {
  dir.write("TOLVANE.CFG", "");
  dir.write("tolvane.cfg", "");
  EXPECT_EQ(findIgnoringCase("TOLVANE.CFG"), "TOLVANE.CFG");
}

TEST_F(CaseLookup, FindsTheNameUnderAnotherCase) {
  dir.write("tolvane.cfg", "");
  dir.write("TOLVANE.TAB", "");
  EXPECT_EQ(findIgnoringCase("TOLVANE.CFG"), "tolvane.cfg");
}

TEST_F(CaseLookup, TakesTheFirstInByteOrderWhenSeveralMatch) {
  dir.write("tolvane.cfg", "");
  dir.write("Tolvane.Cfg", "");
  EXPECT_EQ(findIgnoringCase("TOLVANE.CFG"), "Tolvane.Cfg");
}

TEST_F(CaseLookup, GivesTheNameItselfWhenNothingMatches) {
  dir.write("TOLVANE.CFG.BAK", "");
  dir.write("TOLVANE_CFG", "");
  EXPECT_EQ(findIgnoringCase("TOLVANE.CFG"), "TOLVANE.CFG");
}

TEST_F(CaseLookup, ChangesOnlyAsciiLetters) {
  dir.write("acc\xc9ss.lst", "");
  EXPECT_EQ(findIgnoringCase("ACC\xe9SS.LST"), "ACC\xe9SS.LST");
}

}  // namespace
