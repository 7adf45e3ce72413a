#include "platform/content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ContentHash;

ContentHash hashOf(std::string_view bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash;
}

const std::string kText = "GOLD,1500,30,0,Y,Y,Gold membership\r\nsilver,900,30,0,Y,N,Silver\r\n";

// However the reads cut the file, the fingerprint is that of its bytes.
TEST(ContentHash, IsTheSameHoweverTheBytesArrive) {
  ContentHash whole = hashOf(kText);
  for (std::size_t cut = 0; cut <= kText.size(); ++cut) {
    ContentHash pieces;
    pieces.add(std::string_view(kText).substr(0, cut));
    pieces.add(std::string_view(kText).substr(cut));
    EXPECT_EQ(pieces.value(), whole.value()) << "cut at " << cut;
  }
  ContentHash bytes;
  for (char c : kText) bytes.add(std::string_view(&c, 1));
  EXPECT_EQ(bytes.value(), whole.value());
  EXPECT_EQ(bytes.length(), kText.size());
}

// What a program saving the file does to it: a byte changed anywhere, bytes added (NULs of a
// zero-filled tail too), lines moved.
TEST(ContentHash, TellsEveryEditApart) {
  ContentHash original = hashOf(kText);
  for (std::size_t at = 0; at < kText.size(); ++at) {
    for (char flip : {'\x01', '\x80'}) {
      std::string edited = kText;
      edited[at] = static_cast<char>(edited[at] ^ flip);
      EXPECT_NE(hashOf(edited).value(), original.value()) << "byte " << at;
    }
  }
  EXPECT_FALSE(hashOf(kText + '\0') == original);
  EXPECT_NE(hashOf(std::string(9, '\0')).value(), hashOf(std::string(8, '\0')).value());
  std::string moved = kText.substr(36) + kText.substr(0, 36);
  EXPECT_NE(hashOf(moved).value(), original.value());
  EXPECT_TRUE(hashOf(kText) == original);
}

}  // namespace
