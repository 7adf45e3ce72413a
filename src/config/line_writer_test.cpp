#include "config/line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines of every size up to 300 bytes (either side of those copied 16 bytes at a time), over
// several chunks: small ones gathered up to a chunk, and one longer than a chunk handed on by
// itself; every byte in order, each line ended by CR LF.
TEST(LineWriter, EndsEveryLineWithCrLfAndKeepsOrderAcrossChunks) {
  constexpr std::size_t kChunk = LineWriter::kChunkSize;
  std::vector<std::string> lines;
  for (int i = 0; i < 40'000; ++i)
    lines.push_back(std::string(static_cast<std::size_t>(i % 300), 'a' + i % 26));
  lines.insert(lines.begin() + 20'000, std::string(kChunk + 10, 'H'));
  lines.push_back("last");
  std::vector<std::string> chunks;
  LineWriter writer([&chunks](std::string_view bytes) { chunks.emplace_back(bytes); });
  std::string expected;
  for (const std::string& line : lines) {
    writer.line(line, ",,,1");
    expected += line + ",,,1\r\n";
  }
  writer.flush();
  ASSERT_GT(expected.size(), 3 * kChunk);
  std::string joined;
  for (const std::string& chunk : chunks) joined += chunk;
  EXPECT_EQ(joined, expected);
  for (const std::string& chunk : chunks) {
    EXPECT_TRUE(chunk.size() <= kChunk || chunk == lines[20'000])
        << "a chunk of " << chunk.size() << " bytes";
  }
  EXPECT_LT(chunks.size(), 10u) << "small lines are gathered, not written one by one";
}

// A line written in pieces, as a huge one may be, is the same line.
TEST(LineWriter, WritesALineInPieces) {
  std::string text;
  LineWriter writer([&text](std::string_view bytes) { text += bytes; });
  writer.line("first");
  writer.write("pie");
  writer.write(std::string(LineWriter::kChunkSize + 1, 'c'));
  writer.line("es", ":ALL");
  writer.flush();
  EXPECT_EQ(text, "first\r\npie" + std::string(LineWriter::kChunkSize + 1, 'c') + "es:ALL\r\n");
}

// A line made in place after lines that left the chunk full, or a byte short of full: it
// starts the next chunk, never past the end of this one.
TEST(LineWriter, MakesALineInPlaceAfterAFullChunk) {
  constexpr std::size_t kChunk = LineWriter::kChunkSize;
  for (std::size_t left : {0, 1, 2}) {
    std::vector<std::string> chunks;
    LineWriter writer([&chunks](std::string_view bytes) { chunks.emplace_back(bytes); });
    std::string filler(kChunk - left - 2, 'f');  // with its CR LF, all but `left` of the chunk
    writer.line(filler);
    char* at = writer.lineRoom(3);
    ASSERT_NE(at, nullptr);
    writer.endLine(std::copy_n("abc", 3, at));
    writer.flush();
    ASSERT_EQ(chunks.size(), 2u) << left << " bytes left in the chunk";
    EXPECT_EQ(chunks[0].size(), kChunk - left) << left << " bytes left in the chunk";
    EXPECT_EQ(chunks[1], "abc\r\n") << left << " bytes left in the chunk";
  }
}

TEST(LineWriter, HandsNothingOnForNothingWritten) {
  int calls = 0;
  LineWriter writer([&calls](std::string_view) { ++calls; });
  writer.flush();
  EXPECT_EQ(calls, 0);
}

}  // namespace
