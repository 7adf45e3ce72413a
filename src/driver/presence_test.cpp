/*
 * Makes files in a scratch folder, probes for them by name, and checks both what comes back and
 * that the file on disk is unchanged.
 */
#include "driver/presence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/in_scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class Probe : public InScratchDir {
 protected:
  // The opened file is a temporary, gone when this returns; a test that reads it must keep the
  // optional itself.
  bool present(std::string_view name) { return fileIsPresent(folder, name).has_value(); }

  platform::Folder folder;
};

TEST_F(Probe, OpensAReadableFileAndLeavesItAsItWas) {
  dir.write("TOLVANE.CFG", "settings\r\n");
  auto before = fs::last_write_time(dir / "TOLVANE.CFG");
  std::optional<platform::InputFile> file = fileIsPresent(folder, "TOLVANE.CFG");
  ASSERT_TRUE(file);
  char bytes[16];
  EXPECT_EQ(std::string_view(bytes, file->read(bytes, sizeof bytes)), "settings\r\n")
      << "the probe's open is the one the run reads";
  EXPECT_EQ(dir.read("TOLVANE.CFG"), "settings\r\n");
  EXPECT_EQ(fs::last_write_time(dir / "TOLVANE.CFG"), before);
}

TEST_F(Probe, NamesThatGiveFalse) {
  fs::create_directory(dir / "FOLDER");
  EXPECT_FALSE(present(""));
  EXPECT_FALSE(present("ABSENT.CFG"));
  EXPECT_FALSE(present("FOLDER"));
  // The length 12 keeps the leading NUL in the view; cut there, the name is empty.
  EXPECT_FALSE(present(std::string_view("\0TOLVANE.CFG", 12)));
}

TEST_F(Probe, ANulEndsTheName) {
  dir.write("TOLVANE.CFG", "x");
  EXPECT_TRUE(present(std::string_view("TOLVANE.CFG\0.BAK", 16)));
}

TEST_F(Probe, OnlyTheFirst79CharactersCount) {
  std::string name79(79, 'A');
  dir.write(name79, "x");
  EXPECT_TRUE(present(name79 + "IGNORED"));
  std::string name78(78, 'B');
  dir.write(name78, "x");
  // Cut to 79, the name is the 78 Bs and a C, which does not exist. A cut at 78 would find the
  // file.
  EXPECT_FALSE(present(name78 + "CD")) << "the 79th character is part of the name";
}

}  // namespace
