// A disk made of a log's writes, or a whole disk checked against them, streamed: the disk is
// never held in memory, only where its bytes come from (disk_overlay.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "power_loss/disk_overlay.h"
#include "power_loss/file_access.h"
#include "power_loss/write_log.h"

namespace power_loss {

// One entry of the log as a state has it: all of it, or only its first `length` bytes (a write
// torn by the power loss). Entries that change nothing (flushes, kernel marks) never appear.
struct Applied {
  std::size_t entry = 0;
  std::uint64_t length = 0;
};

// A ToolError unless every entry of `log` lies within a disk of `size` bytes.
void checkFitsOn(const WriteLog& log, std::uint64_t size);

// Where each byte of a zeroed disk comes from once `writes` are laid on it in their order.
std::vector<Piece> replay(const WriteLog& log, const std::vector<Applied>& writes);

// Makes `path` a disk of `size` bytes holding `pieces` of `log` on zeros, writing only them.
void writeImage(const File& log, const std::vector<Piece>& pieces, const std::string& path,
                std::uint64_t size);

struct Difference {
  std::uint64_t offset = 0;        // the first byte of `image` that differs
  std::uint64_t source = kZeroes;  // where the replay takes that byte from (disk_overlay.h)
};

// Where `image` first differs from the disk of `pieces` of `log` (zeros elsewhere), if it does.
std::optional<Difference> firstDifference(const File& log, const std::vector<Piece>& pieces,
                                          const File& image);

// The number of the entry whose data holds byte `source` of the log.
std::size_t entryHolding(const WriteLog& log, std::uint64_t source);

}  // namespace power_loss
