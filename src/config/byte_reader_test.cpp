#include "config/byte_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace {

TEST(ByteReader, ReadLineKeepsAtMostWhatItIsAskedToButTakesTheWholeLine) {
  const std::string text = std::string(100'000, 'x') + "\r\nnext\n";
  ByteReader in(text);
  std::string first, second;
  in.readLine(first, 10);
  in.readLine(second);
  EXPECT_EQ(first, std::string(10, 'x'));
  EXPECT_EQ(second, "next");
  EXPECT_TRUE(in.atEnd());
}

// A file arrives in pieces: a line, a CR LF or the bytes a line may keep can span any two.
TEST(ByteReader, ReadLineGivesTheSameLinesWhateverPiecesTheFileComesIn) {
  const std::string text = std::string(100, 'x') + "\r\n\r\nnext\rlast";
  for (std::size_t piece : {1, 2, 7, 64, 1000}) {
    ByteReader in(fillFrom(text), piece);
    std::vector<std::string> lines(4);
    in.readLine(lines[0], 10);
    for (std::size_t i = 1; i < lines.size(); ++i) in.readLine(lines[i]);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(10, 'x'), "", "next", "last"}))
        << "pieces of " << piece;
    EXPECT_TRUE(in.atEnd()) << "pieces of " << piece;
  }
}

}  // namespace
