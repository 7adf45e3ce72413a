#include "config/byte_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace {

using Stop = ByteReader::LineStop;

struct Line {
  std::string bytes;
  Stop stop;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  *os << testing::PrintToString(line.bytes) << " stopped " << static_cast<int>(line.stop);
}

// Reads lines with the limits given, one for each line.
std::vector<Line> readLines(ByteReader& in, const std::vector<std::size_t>& limits) {
  std::vector<Line> lines;
  for (std::size_t most : limits) {
    Line line;
    line.stop = in.readLine(line.bytes, most);
    lines.push_back(line);
  }
  return lines;
}

const std::string kText = std::string(100, 'x') + "\r\n\r\nnext\rlast\n\nabc";
constexpr std::size_t kAll = std::string::npos;
const std::vector<std::size_t> kLimits = {10, 90, kAll, kAll, 4, kAll, 2, kAll};
const std::vector<Line> kLines = {
    {std::string(10, 'x'), Stop::kLimit},    // the line goes on...
    {std::string(90, 'x'), Stop::kLineEnd},  // ...to its end, which a line just as long takes
    {"", Stop::kLineEnd},
    {"next", Stop::kLineEnd},
    {"last", Stop::kLineEnd},
    {"", Stop::kLineEnd},  // LF alone ends a line too
    {"ab", Stop::kLimit},
    {"c", Stop::kDataEnd},
};

// A file arrives in pieces: a line, a CR LF or the bytes a line may take can span any two.
TEST(ByteReader, ReadsLinesAsFarAsAskedWhateverPiecesTheFileComesIn) {
  for (std::size_t piece : {1, 2, 7, 64, 1000}) {
    ByteReader in(fillFrom(kText), piece);
    EXPECT_EQ(readLines(in, kLimits), kLines) << "pieces of " << piece;
    EXPECT_TRUE(in.atEnd()) << "pieces of " << piece;
    EXPECT_EQ(in.offset(), kText.size());
  }
  ByteReader in(kText);
  EXPECT_EQ(readLines(in, kLimits), kLines) << "read in place";
}

TEST(ByteReader, CtrlZEndsTheData) {
  const std::string text = "one\r\ntw\x1ao\r\nthree\r\n";
  for (std::size_t piece : {1, 1000}) {
    ByteReader in(fillFrom(text), piece);
    EXPECT_EQ(
        readLines(in, {kAll, kAll, kAll}),
        (std::vector<Line>{{"one", Stop::kLineEnd}, {"tw", Stop::kDataEnd}, {"", Stop::kDataEnd}}));
  }
}

// What is left by the size given: a hint, never below zero, exact for a text read in place.
TEST(ByteReader, CountsTheBytesLeftBySizeGiven) {
  ByteReader hinted(fillFrom("abc\r\ndefgh"), 4, 10);
  std::string line;
  hinted.readLine(line);
  EXPECT_EQ(hinted.bytesLeft(), 5u);
  ByteReader unknown(fillFrom("abc\r\ndefgh"), 4);
  unknown.readLine(line);
  EXPECT_EQ(unknown.bytesLeft(), 0u);
  ByteReader short_(fillFrom("abc\r\ndefgh"), 4, 3);
  short_.readLine(line);
  EXPECT_EQ(short_.bytesLeft(), 0u) << "the data ran on beyond the size given";
  ByteReader inPlace("abc\r\ndefgh\x1a tail");
  inPlace.readLine(line);
  EXPECT_EQ(inPlace.bytesLeft(), 5u);
}

}  // namespace
