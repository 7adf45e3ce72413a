#include "config/byte_reader.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
