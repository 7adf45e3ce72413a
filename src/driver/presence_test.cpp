#include "driver/presence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/in_scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using Probe = InScratchDir;

TEST_F(Probe, FindsAReadableFileAndLeavesItAsItWas) {
  dir.write("TOLVANE.CFG", "settings\r\n");
  auto before = fs::last_write_time(dir / "TOLVANE.CFG");
  EXPECT_TRUE(fileIsPresent("TOLVANE.CFG"));
  EXPECT_EQ(dir.read("TOLVANE.CFG"), "settings\r\n");
  EXPECT_EQ(fs::last_write_time(dir / "TOLVANE.CFG"), before);
}

TEST_F(Probe, NamesThatGiveFalse) {
  fs::create_directory(dir / "FOLDER");
  EXPECT_FALSE(fileIsPresent(""));
  EXPECT_FALSE(fileIsPresent("ABSENT.CFG"));
  EXPECT_FALSE(fileIsPresent("FOLDER"));
  EXPECT_FALSE(fileIsPresent(std::string_view("\0TOLVANE.CFG", 12)));
}

TEST_F(Probe, ANulEndsTheName) {
  dir.write("TOLVANE.CFG", "x");
  EXPECT_TRUE(fileIsPresent(std::string_view("TOLVANE.CFG\0.BAK", 16)));
}

TEST_F(Probe, OnlyTheFirst79CharactersCount) {
  std::string name79(79, 'A');
  dir.write(name79, "x");
  EXPECT_TRUE(fileIsPresent(name79 + "IGNORED"));
  std::string name78(78, 'B');
  dir.write(name78, "x");
  EXPECT_FALSE(fileIsPresent(name78 + "CD")) << "the 79th character is part of the name";
}

}  // namespace
