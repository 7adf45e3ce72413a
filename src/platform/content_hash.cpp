#include "platform/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

// xxHash64, seed 0. Its four lanes take a stripe of 32 bytes at a time, each lane's multiplies
// independent of the others': one lane alone waits on its own multiplies, and took 28 ms over
// the 59 MB of a million items, which every run hashes twice (as read, and at the last check);
// the four take 7 ms.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
constexpr std::size_t kWord = 8;

// Reads eight (or four) bytes as a number, the first in the lowest byte, on any machine.
template <typename Unsigned>
std::uint64_t littleEnd(const unsigned char* bytes) {
  Unsigned value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    for (std::size_t i = 0; i < sizeof value; ++i) value |= Unsigned{bytes[i]} << (8 * i);
  }
  return value;
}

constexpr std::uint64_t round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

constexpr std::uint64_t merge(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

}  // namespace

ContentHash::ContentHash() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHash::addStripes(const unsigned char* bytes, std::size_t stripes) {
  auto [a, b, c, d] = lanes_;  // in registers for the loop
  for (; stripes > 0; --stripes, bytes += kStripe) {
    a = round(a, littleEnd<std::uint64_t>(bytes));
    b = round(b, littleEnd<std::uint64_t>(bytes + kWord));
    c = round(c, littleEnd<std::uint64_t>(bytes + 2 * kWord));
    d = round(d, littleEnd<std::uint64_t>(bytes + 3 * kWord));
  }
  lanes_ = {a, b, c, d};
}

void ContentHash::add(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  auto held = static_cast<std::size_t>(length_ % kStripe);
  length_ += size;
  // First the stripe begun by the pieces before.
  if (held != 0) {
    std::size_t taken = std::min(size, kStripe - held);
    std::memcpy(held_.data() + held, bytes, taken);
    bytes += taken;
    size -= taken;
    if (held + taken < kStripe) return;
    addStripes(held_.data(), 1);
  }
  addStripes(bytes, size / kStripe);
  std::memcpy(held_.data(), bytes + size / kStripe * kStripe, size % kStripe);
}

std::uint64_t ContentHash::value() const {
  const auto& [a, b, c, d] = lanes_;
  std::uint64_t hash = kPrime5;
  if (length_ >= kStripe) {
    hash = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18);
    for (std::uint64_t lane : lanes_) hash = merge(hash, lane);
  }
  hash += length_;
  // The bytes of the last stripe not yet whole.
  const unsigned char* at = held_.data();
  const unsigned char* end = at + length_ % kStripe;
  for (; end - at >= 8; at += 8) {
    hash = std::rotl(hash ^ round(0, littleEnd<std::uint64_t>(at)), 27) * kPrime1 + kPrime4;
  }
  if (end - at >= 4) {
    hash = std::rotl(hash ^ (littleEnd<std::uint32_t>(at) * kPrime1), 23) * kPrime2 + kPrime3;
    at += 4;
  }
  for (; at < end; ++at) hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace platform
