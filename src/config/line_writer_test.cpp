#include "config/line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LineWriter, EndsEveryLineWithCrLfAndKeepsOrderAcrossChunks) {
  std::vector<std::string> lines = {
      "short", std::string(70'000, 'a'), "", std::string(100, 'b'), std::string(200'000, 'c'),
      "last"};
  std::vector<std::string> chunks;
  LineWriter writer([&chunks](std::string_view bytes) { chunks.emplace_back(bytes); });
  std::string expected;
  for (const std::string& line : lines) {
    writer.line(line, ",,,1");
    expected += line + ",,,1\r\n";
  }
  writer.flush();
  std::string joined;
  for (const std::string& chunk : chunks) joined += chunk;
  EXPECT_EQ(joined, expected);
  EXPECT_LT(chunks.size(), 10u) << "small lines are gathered, not written one by one";
}

TEST(LineWriter, HandsNothingOnForNothingWritten) {
  int calls = 0;
  LineWriter writer([&calls](std::string_view) { ++calls; });
  writer.flush();
  EXPECT_EQ(calls, 0);
}

}  // namespace
