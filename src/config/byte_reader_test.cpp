#include "config/byte_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// CR CR LF, what a file given DOS line ends twice has, is one line end, and so is the CR CR CR
// LF of three times; CR CR alone is two.
TEST(ByteReader, TakesCrCrLfAsOneLineEnd) {
  const std::string text = "one\r\r\r\ntwo\r\rthree\r\r";
  for (std::size_t piece : {1, 2, 3, 1000}) {
    ByteReader in(fillFrom(text), piece);
    EXPECT_EQ(readLines(in, {kAll, kAll, kAll, kAll, kAll, kAll}),
              (std::vector<Line>{{"one", Stop::kLineEnd},
                                 {"two", Stop::kLineEnd},
                                 {"", Stop::kLineEnd},
                                 {"three", Stop::kLineEnd},
                                 {"", Stop::kLineEnd},
                                 {"", Stop::kDataEnd}}))
        << "pieces of " << piece;
    EXPECT_TRUE(in.tookDoubledLineEnd());
  }
  ByteReader plain("one\r\ntwo\r\rthree\n");
  readLines(plain, {kAll, kAll, kAll, kAll});
  EXPECT_FALSE(plain.tookDoubledLineEnd());
}

// Where the first line end is LF CR, a file's CR LF turned round, each LF CR is one line end; an
// LF alone or a CR LF still ends a line. Where it is not, LF CR is two, as ever.
TEST(ByteReader, TakesLfCrAsOneLineEndWhereTheFirstLineEndIsOne) {
  const struct {
    std::string text;
    std::vector<Line> lines;
    bool lfCr;
  } kCases[] = {
      {"one\n\rtwo\n\r\n\rthree\nfour\r\nfive\n\r",
       {{"one", Stop::kLineEnd},
        {"two", Stop::kLineEnd},
        {"", Stop::kLineEnd},
        {"three", Stop::kLineEnd},
        {"four", Stop::kLineEnd},
        {"five", Stop::kLineEnd},
        {"", Stop::kDataEnd}},
       true},
      {"\n\rone\n\r", {{"", Stop::kLineEnd}, {"one", Stop::kLineEnd}, {"", Stop::kDataEnd}}, true},
      {"one\r\ntwo\n\rthree",
       {{"one", Stop::kLineEnd},
        {"two", Stop::kLineEnd},
        {"", Stop::kLineEnd},
        {"three", Stop::kDataEnd}},
       false},
      {"one\ntwo\n\rthree",
       {{"one", Stop::kLineEnd},
        {"two", Stop::kLineEnd},
        {"", Stop::kLineEnd},
        {"three", Stop::kDataEnd}},
       false},
  };
  for (const auto& c : kCases) {
    for (std::size_t piece : {1, 2, 3, 4, 1000}) {
      ByteReader in(fillFrom(c.text), piece);
      std::vector<std::size_t> limits(c.lines.size(), kAll);
      EXPECT_EQ(readLines(in, limits), c.lines)
          << testing::PrintToString(c.text) << " in pieces of " << piece;
      EXPECT_EQ(in.takesLfCrLineEnds(), c.lfCr) << testing::PrintToString(c.text);
    }
  }
}

// The plain lines of a file with LF CR line ends are taken as readLine() takes them, wherever
// the buffer ends.
TEST(ByteReader, TakesPlainLinesEndedByLfCr) {
  std::string text = "first\n\r";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back("line" + std::to_string(i) + (i % 3 == 0 ? "" : ",a,b"));
    text += expected.back() + "\n\r";
  }
  for (std::size_t piece : {5, 7, 64, 1000}) {
    ByteReader in(fillFrom(text), piece);
    std::string first;
    ASSERT_EQ(in.readLine(first), Stop::kLineEnd);
    std::vector<std::string> lines;
    while (!in.atEnd()) {
      in.takePlainLines([&lines](std::string_view line, std::size_t) {
        lines.emplace_back(line);
        return true;
      });
      if (in.atEnd()) break;
      std::string line;
      ASSERT_EQ(in.readLine(line), Stop::kLineEnd);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, expected) << "pieces of " << piece;
  }
}

// A Ctrl-Z that only padding follows ends the data; any other stops the reading there for good.
TEST(ByteReader, ACtrlZEndsTheDataWhereOnlyPaddingFollows) {
  const struct {
    std::string text;
    std::vector<Line> lines;
  } kCases[] = {
      // The line before it is whole: the Ctrl-Z says so, as the end of the data cannot.
      {"one\r\ntwo\x1a", {{"one", Stop::kLineEnd}, {"two", Stop::kCtrlZEnd}}},
      {"one\r\ntwo\x1a\r\n\x1a", {{"one", Stop::kLineEnd}, {"two", Stop::kCtrlZEnd}}},
      {"one\r\ntwo", {{"one", Stop::kLineEnd}, {"two", Stop::kDataEnd}}},
      {"one\r\n\x1a\x1a \t\r\n\x1a\n", {{"one", Stop::kLineEnd}, {"", Stop::kCtrlZEnd}}},
      {"one\r\ntw\x1ao\r\n", {{"one", Stop::kLineEnd}, {"tw", Stop::kCtrlZ}, {"", Stop::kCtrlZ}}},
      {"one\x1a\r\n\x1a x", {{"one", Stop::kCtrlZ}, {"", Stop::kCtrlZ}}},
  };
  for (const auto& c : kCases) {
    for (std::size_t piece : {1, 1000}) {
      ByteReader in(fillFrom(c.text), piece);
      std::vector<std::size_t> limits(c.lines.size(), kAll);
      EXPECT_EQ(readLines(in, limits), c.lines)
          << testing::PrintToString(c.text) << " in pieces of " << piece;
    }
  }
}

// NUL bytes are part of a line; the reader says the line held one.
TEST(ByteReader, TellsALineHeldNulBytes) {
  ByteReader in(std::string_view("a\0b\r\nc\r\n", 8));
  std::string line;
  EXPECT_EQ(in.readLine(line), Stop::kLineEnd);
  EXPECT_EQ(line, std::string("a\0b", 3));
  EXPECT_TRUE(in.lineHeldNul());
  line.clear();
  in.readLine(line);
  EXPECT_FALSE(in.lineHeldNul());
}

// Every comma of a line and none of the next, whatever the line's length (a long one is counted
// in runs, its counters summed before they overflow) and wherever the pieces of the file end.
TEST(ByteReader, CountsTheCommasOfEachLine) {
  std::vector<std::string> lines;
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 57, 4080, 4097, 9000}) {
    for (std::size_t every : {1, 2, 7}) {
      std::string line(length, 'a');
      for (std::size_t i = 0; i < length; i += every) line[i] = ',';
      lines.push_back(line);
    }
  }
  lines.push_back(std::string(",a\0,b", 5));  // a NUL is part of the line
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 2 == 0 ? "\r\n" : "\n");
  for (std::size_t piece : {1, 7, 64, 1 << 20}) {
    ByteReader in(fillFrom(text), piece);
    for (const std::string& expected : lines) {
      std::string line;
      ASSERT_EQ(in.readLine(line), Stop::kLineEnd);
      ASSERT_EQ(line, expected) << "pieces of " << piece;
      EXPECT_EQ(in.lineCommas(),
                static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')))
          << "a line of " << line.size() << " bytes, pieces of " << piece;
    }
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
  EXPECT_EQ(inPlace.bytesLeft(), 11u);
}

}  // namespace
