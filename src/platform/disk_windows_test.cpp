// The share mode that keeps writers off the file read, on Windows: refused while a writer has
// the file open, no writer let in afterwards, and the file still flushed (through the handle
// that keeps them off) so that its second name stays a link.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/in_scratch_dir.h"

namespace {

class ShareMode : public InScratchDir {
 protected:
  void SetUp() override { dir.write("TOLVANE.CFG", "settings\r\n"); }

  static HANDLE openToWrite() {
    return ::CreateFileW(L"TOLVANE.CFG", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }

  platform::Folder folder;
};

TEST_F(ShareMode, AWriterThatHasTheFileOpenIsFound) {
  HANDLE writer = openToWrite();
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->keepWritersOff());
  ::CloseHandle(writer);
}

TEST_F(ShareMode, NoWriterIsLetInUntilTheFileIsClosed) {
  {
    std::optional<platform::InputFile> file = platform::InputFile::open(folder, "TOLVANE.CFG");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->keepWritersOff());
    EXPECT_EQ(openToWrite(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(file->flushToDisk()) << "the flush goes through the handle that keeps writers off";
    EXPECT_FALSE(file->writerCame());
  }
  HANDLE writer = openToWrite();
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  ::CloseHandle(writer);
}

}  // namespace
