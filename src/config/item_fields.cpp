#include "config/item_fields.h"

#include <cstdint>
#include <cstring>

std::size_t countFields(std::string_view itemLine) {
  // Eight bytes at a time, every item being counted as it is read: each comma made a zero
  // byte, the zeros marked by their high bits exactly (no borrow crosses bytes), and the marks
  // summed by a multiplication, which needs no popcount instruction.
  constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2C;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const char* at = itemLine.data();
  const char* end = at + itemLine.size();
  std::size_t commas = 0;
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    std::uint64_t x = word ^ kCommas;
    std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
    commas += static_cast<std::size_t>(((zeros >> 7) * kOnes) >> 56);
  }
  for (; at < end; ++at) commas += *at == ',' ? 1 : 0;
  return commas + 1;
}
