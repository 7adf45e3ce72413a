// The content fingerprint's values, pinned: XXH64 with seed 0, on every machine the program is
// built for, whatever its byte order or the signedness of its char, however the bytes arrive.
// Each expected value is xxh64sum's (Debian's xxhash) over the same bytes, never this code's:
//   printf 'GOLD' | xxh64sum
//   python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 167 + 13) % 256
//                for i in range(1000)))' | xxh64sum
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/content_hash.h"

namespace {

using platform::ContentHash;

// `size` bytes that take every value from 0 to 255 in turn, in no simple order.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + 13) % 256);
  return bytes;
}

struct KnownAnswer {
  const char* what;
  std::string bytes;
  std::uint64_t xxh64;
};

// Every path through the tail (a byte, four, eight), one stripe of 32 and more, up to a MiB.
const KnownAnswer kAnswers[] = {
    {"nothing", "", 0xef46db3751d8e999},
    {"one byte", "G", 0x69c9af6156370960},
    {"three bytes above 0x7f", "\xe9\xff\x80", 0x04ef21b719cb3c4c},
    {"four bytes", "GOLD", 0x6d8b4b8b0965e9f1},
    {"seven bytes", "GOLD,15", 0x0dab3031fc65aac5},
    {"eight bytes", "GOLD,150", 0x8c012ae7f8a05074},
    {"an item line", "GOLD,1500,30,0,Y,Y,Gold membership\r\n", 0xc2e41393438ff5d1},
    {"31 bytes", pattern(31), 0x65c5feb01da7464d},
    {"32 bytes", pattern(32), 0x7665c921c9bf2ec7},
    {"33 bytes", pattern(33), 0xb5a9d9ef259ae821},
    {"63 bytes", pattern(63), 0xb0289cd9324034f0},
    {"64 bytes", pattern(64), 0xfff2525c99bf2005},
    {"100 bytes", pattern(100), 0x74e502db362efd4c},
    {"1000 bytes", pattern(1000), 0x626443c8029d0542},
    {"1 MiB", pattern(1 << 20), 0x51a26d03ff55b71d},
};

TEST(FingerprintKnownAnswer, IsXxh64WithSeedZeroWholeOrInPieces) {
  for (const KnownAnswer& answer : kAnswers) {
    SCOPED_TRACE(answer.what);
    ContentHash whole;
    whole.add(answer.bytes);
    EXPECT_EQ(whole.value(), answer.xxh64);
    EXPECT_EQ(whole.length(), answer.bytes.size());
    // Pieces that start and end anywhere in a stripe.
    ContentHash pieces;
    const std::size_t kPieceSizes[] = {1, 7, 32, 33, 4093};
    for (std::size_t at = 0, i = 0; at < answer.bytes.size(); ++i) {
      std::size_t size =
          std::min(kPieceSizes[i % std::size(kPieceSizes)], answer.bytes.size() - at);
      pieces.add(std::string_view(answer.bytes).substr(at, size));
      at += size;
    }
    EXPECT_EQ(pieces.value(), answer.xxh64);
  }
}

}  // namespace
