#include "config/background_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1000;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// Bytes that show where each came from.
std::string numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// A file's bytes read through `read` calls, counting them, failing from the call `failAt` on
// (counted from 1; 0, never), slow if asked.
struct Source {
  std::string bytes;
  int failAt = 0;
  bool slow = false;
  std::size_t at = 0;
  std::atomic<int> calls = 0;

  ReadAhead::Read read() {
    return [this](char* buffer, std::size_t capacity) -> std::size_t {
      if (++calls >= failAt && failAt > 0) throw std::runtime_error("read failed");
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::size_t count = std::min(capacity, bytes.size() - at);
      std::copy_n(bytes.data() + at, count, buffer);
      at += count;
      return count;
    };
  }
};

// Takes everything fill() gives, `step` bytes at most at a time.
std::string takeAll(ReadAhead& ahead, std::size_t step) {
  std::string taken;
  std::vector<char> buffer(step);
  while (std::size_t count = ahead.fill(buffer.data(), step)) taken.append(buffer.data(), count);
  return taken;
}

// Whether the reads are made as asked or ahead, and whatever the reader asks for at a time, it
// gets the bytes whole and in order; the first read asks for no more than the first size.
TEST(ReadAhead, GivesTheBytesInOrderHoweverTheyAreAskedFor) {
  struct Case {
    std::uint64_t aheadFrom;
    std::size_t step;
  };
  const Case kCases[] = {
      {kNever, 300}, {0, 300}, {0, 1}, {0, 4 * kChunk}, {2500, 700}, {2500, kChunk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "ahead from " << c.aheadFrom << ", " << c.step);
    Source source{numbered(20 * kChunk + 17)};
    std::vector<std::size_t> asked;
    ReadAhead ahead(
        [&asked, read = source.read()](char* buffer, std::size_t capacity) {
          asked.push_back(capacity);
          return read(buffer, capacity);
        },
        100, kChunk, c.aheadFrom);
    EXPECT_EQ(takeAll(ahead, c.step), source.bytes);
    ASSERT_FALSE(asked.empty());
    EXPECT_LE(asked.front(), 100u);
  }
}

// A failed read is thrown where it happened in the data: after every byte before it, and
// again if asked once more.
TEST(ReadAhead, ThrowsAFailureAfterTheBytesBeforeIt) {
  for (std::uint64_t aheadFrom : {kNever, std::uint64_t{0}, std::uint64_t{2 * kChunk}}) {
    SCOPED_TRACE(aheadFrom);
    Source source{numbered(10 * kChunk), 5};
    ReadAhead ahead(source.read(), kChunk, kChunk, aheadFrom);
    std::string taken;
    char buffer[kChunk];
    EXPECT_THROW(for (;;) taken.append(buffer, ahead.fill(buffer, sizeof buffer)),
                 std::runtime_error);
    EXPECT_EQ(taken, source.bytes.substr(0, 4 * kChunk));
    EXPECT_THROW(ahead.fill(buffer, sizeof buffer), std::runtime_error);
  }
}

// A reader that stops early leaves the reads ahead of it a few chunks on, the same number
// whichever side is the faster: the calls a run makes do not depend on its timing.
TEST(ReadAhead, StopsAFixedWayPastWhatWasTaken) {
  std::vector<int> calls;
  for (bool slowSource : {false, true, false, true}) {
    Source source{numbered(50 * kChunk), 0, slowSource};
    {
      ReadAhead ahead(source.read(), kChunk, kChunk, 0);
      char buffer[kChunk];
      for (int i = 0; i < 4; ++i) ASSERT_EQ(ahead.fill(buffer, kChunk), kChunk);
      if (!slowSource) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    calls.push_back(source.calls);
  }
  EXPECT_EQ(calls, std::vector<int>(4, 4 + 2)) << "four taken, and the two chunks ahead";
}

// What is written goes out whole and in order, through chunks of the given size, the first at
// once; a piece larger than a chunk too.
TEST(WriteBehind, WritesEverythingInOrder) {
  std::string written;
  std::vector<std::size_t> pieces;
  std::string expected;
  {
    WriteBehind behind(
        [&written, &pieces](std::string_view bytes) {
          written += bytes;
          pieces.push_back(bytes.size());
        },
        kChunk);
    behind.write(numbered(kChunk));
    EXPECT_EQ(written.size(), kChunk) << "the first chunk is written at once";
    expected = numbered(kChunk);
    for (std::size_t size : {std::size_t{10}, kChunk, 3 * kChunk + 5, std::size_t{1}}) {
      std::string bytes = numbered(size);
      bytes.front() = 'X';
      behind.write(bytes);
      expected += bytes;
    }
    behind.finish();
  }
  EXPECT_EQ(written, expected);
  EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), kChunk);
}

// A failed write is thrown by a later write() or by finish(), and nothing after it is written.
TEST(WriteBehind, AFailureComesBackAndEndsTheWriting) {
  for (bool finishFirst : {false, true}) {
    SCOPED_TRACE(finishFirst);
    int writes = 0;
    WriteBehind behind(
        [&writes](std::string_view) {
          if (++writes == 3) throw std::runtime_error("disk full");
        },
        kChunk);
    std::string chunk = numbered(kChunk);
    if (finishFirst) {
      for (int i = 0; i < 3; ++i) behind.write(chunk);  // the last one fails
      EXPECT_THROW(behind.finish(), std::runtime_error);
    } else {
      EXPECT_THROW(for (int i = 0; i < 100; ++i) behind.write(chunk), std::runtime_error);
      EXPECT_THROW(behind.finish(), std::runtime_error);
    }
    EXPECT_EQ(writes, 3);
  }
}

// A writer unwinding for a reason of its own ends the thread without finish(), its failure
// dropped.
TEST(WriteBehind, EndsWithoutFinish) {
  int writes = 0;
  {
    WriteBehind behind(
        [&writes](std::string_view) {
          if (++writes == 3) throw std::runtime_error("disk full");
        },
        kChunk);
    for (int i = 0; i < 3; ++i) behind.write(numbered(kChunk));
  }
  EXPECT_EQ(writes, 3);
}

}  // namespace
