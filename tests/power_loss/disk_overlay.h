// What a replay puts on a disk, kept as where each byte comes from rather than the bytes: a
// piece of the log's data, or zeros. Small whatever the disk's size, and two replays that leave
// every byte from the same place give equal pieces().
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace power_loss {

// The source of a discarded range, which reads as zeros.
inline constexpr std::uint64_t kZeroes = std::numeric_limits<std::uint64_t>::max();

struct Piece {
  std::uint64_t diskOffset = 0;
  std::uint64_t length = 0;
  std::uint64_t source = kZeroes;  // the offset in the log of its first byte, or kZeroes

  std::uint64_t diskEnd() const { return diskOffset + length; }
  auto operator<=>(const Piece&) const = default;
};

class Overlay {
 public:
  // Lays `piece` over whatever was there.
  void put(const Piece& piece);
  // Everything put and not covered since, in the disk's order, each stretch that comes from
  // one run of the log's bytes (or of zeros) as one piece.
  std::vector<Piece> pieces() const;

 private:
  std::map<std::uint64_t, Piece> byStart_;  // never overlapping
};

}  // namespace power_loss
