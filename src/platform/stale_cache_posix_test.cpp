// On FUSE (here bindfs) the pages cached for a file may hold what the far side has written over
// since: a save made there, of the same size and with its time put back, must be read all the
// same when the file read is read again. Needs root, /dev/fuse and bindfs; skipped without them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs a command, its output discarded: true if it ended well.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class StaleCache : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || !fs::exists("/dev/fuse") || !run("command -v bindfs")) {
      GTEST_SKIP() << "needs root, /dev/fuse and bindfs";
    }
    fs::create_directory(back);
    fs::create_directory(front);
    if (!run("bindfs '" + back.string() + "' '" + front.string() + "'")) {
      GTEST_SKIP() << "bindfs could not mount here";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) run("umount '" + front.string() + "' || fusermount -u '" + front.string() + "'");
  }

  // A save in place from the far side: the same size, its modification time put back.
  void saveOnTheFarSide(const std::string& bytes) const {
    fs::path file = back / "TOLVANE.CFG";
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    writeFile(file, bytes);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  static std::string readAll(platform::InputFile& file) {
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = file.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }

  ScratchDir dir;
  fs::path back = dir / "back";
  fs::path front = dir / "front";
  bool mounted = false;
};

TEST_F(StaleCache, ASaveOnTheFarSideIsReadWhenTheFileIsReadAgain) {
  CurrentDirectory here(front);
  platform::Folder folder;
  int seen = 0;
  constexpr int kSaves = 20;
  for (int save = 0; save < kSaves; ++save) {
    std::string before(339, static_cast<char>('a' + save % 13));
    std::string after(339, static_cast<char>('A' + save % 13));
    writeFile(back / "TOLVANE.CFG", before);
    std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
    ASSERT_TRUE(file);
    ASSERT_EQ(readAll(*file), before);
    saveOnTheFarSide(after);
    file->rewind();
    seen += readAll(*file) == after;
  }
  EXPECT_EQ(seen, kSaves);
}

}  // namespace
