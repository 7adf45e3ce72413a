/*
 * Keeps a map of pieces free of overlaps: put removes or trims what a new piece covers, and pieces
 * joins neighbours again on the way out. The map may hold one run of the log in several parts, so
 * two overlays are compared by their pieces.
 */
#include "power_loss/disk_overlay.h"

#include <iterator>

namespace power_loss {

namespace {

// The part of `piece` from `from` on.
Piece tailOf(const Piece& piece, std::uint64_t from) {
  std::uint64_t cut = from - piece.diskOffset;
  std::uint64_t source = piece.source == kZeroes ? kZeroes : piece.source + cut;
  return {from, piece.length - cut, source};
}

bool continues(const Piece& before, const Piece& after) {
  if (before.diskEnd() != after.diskOffset) return false;
  // No length may be added to kZeroes, so runs of zeros are settled before the sum below.
  if (before.source == kZeroes || after.source == kZeroes) return before.source == after.source;
  return before.source + before.length == after.source;
}

}  // namespace

void Overlay::put(const Piece& piece) {
  // An empty piece would take its offset as a key, and a later piece at that offset would not be
  // stored.
  if (piece.length == 0) return;
  auto it = byStart_.upper_bound(piece.diskOffset);
  if (it != byStart_.begin() && std::prev(it)->second.diskEnd() > piece.diskOffset) --it;
  while (it != byStart_.end() && it->second.diskOffset < piece.diskEnd()) {
    Piece old = it->second;
    it = byStart_.erase(it);
    if (old.diskOffset < piece.diskOffset) {
      // Laying 40 to 60 over a piece 0 to 100 from source 1000 leaves 0 to 40 from 1000, and 60 to
      // 100 from 1060.
      byStart_.emplace(old.diskOffset,
                       Piece{old.diskOffset, piece.diskOffset - old.diskOffset, old.source});
    }
    if (old.diskEnd() > piece.diskEnd()) {
      Piece tail = tailOf(old, piece.diskEnd());
      byStart_.emplace(tail.diskOffset, tail);
    }
  }
  byStart_.emplace(piece.diskOffset, piece);
}

std::vector<Piece> Overlay::pieces() const {
  std::vector<Piece> result;
  for (const auto& [start, piece] : byStart_) {
    if (!result.empty() && continues(result.back(), piece)) {
      result.back().length += piece.length;
    } else {
      result.push_back(piece);
    }
  }
  return result;
}

}  // namespace power_loss
