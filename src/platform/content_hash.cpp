#include "platform/content_hash.h"

namespace platform {
namespace {

// The multipliers of xxHash64, whose round this is: one lane, eight bytes at a time.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr unsigned kWord = 8;

constexpr std::uint64_t rotateLeft(std::uint64_t value, unsigned bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Reads eight bytes as a number, the first in the lowest byte, on any machine.
std::uint64_t littleEndWord(const char* bytes) {
  std::uint64_t word = 0;
  for (unsigned i = 0; i < kWord; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return word;
}

}  // namespace

void ContentHash::addWord(std::uint64_t word) {
  state_ = rotateLeft(state_ + word * kPrime2, 31) * kPrime1;
}

void ContentHash::add(std::string_view bytes) {
  auto held = static_cast<unsigned>(length_ % kWord);
  length_ += bytes.size();
  // First the word begun by the pieces before.
  while (held != 0 && !bytes.empty()) {
    pending_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.front())) << (8 * held);
    bytes.remove_prefix(1);
    if (++held == kWord) {
      addWord(pending_);
      pending_ = 0;
      held = 0;
    }
  }
  for (; bytes.size() >= kWord; bytes.remove_prefix(kWord)) addWord(littleEndWord(bytes.data()));
  for (unsigned i = 0; i < bytes.size(); ++i) {
    pending_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
}

std::uint64_t ContentHash::value() const {
  // The bytes of the last word, then the length, then xxHash64's avalanche.
  std::uint64_t hash = rotateLeft(state_ ^ (pending_ * kPrime3), 27) * kPrime1 + length_;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace platform
