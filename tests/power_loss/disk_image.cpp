/*
 * Turns a choice of log writes into the contents of a disk, as a list of pieces, then writes that
 * list out as an image or compares an image with it. The list comes from replay in disk order and
 * without overlaps; a piece's source is an offset in the log file, and bytes that no piece covers
 * are zeros. Replay takes the offsets as they are: only checkFitsOn looks at the size of the disk.
 */
#include "power_loss/disk_image.h"

#include <algorithm>
#include <cstring>

namespace power_loss {

namespace {

constexpr std::size_t kChunk = 1 << 20;

std::size_t chunkOf(std::uint64_t left) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
}

// Compares `image` from `offset` on, for `length` bytes, with the log's bytes from `source`
// (or zeros), a chunk at a time.
class Comparison {
 public:
  Comparison(const File& log, const File& image) : log_(log), image_(image) {}

  std::optional<Difference> range(std::uint64_t offset, std::uint64_t length,
                                  std::uint64_t source) {
    for (std::uint64_t done = 0; done < length;) {
      std::size_t chunk = chunkOf(length - done);
      image_.readAt(held_.data(), chunk, offset + done);
      const char* wanted = zeros_.data();
      if (source != kZeroes) {
        log_.readAt(wanted_.data(), chunk, source + done);
        wanted = wanted_.data();
      }
      if (std::memcmp(held_.data(), wanted, chunk) != 0) {
        auto at = static_cast<std::uint64_t>(
            std::mismatch(held_.data(), held_.data() + chunk, wanted).first - held_.data());
        // With offset 4096, done 1048576 and at 5 the difference is at byte 1052677. The same two
        // steps are added to the source, except for kZeroes, which is a marker and no offset.
        return Difference{offset + done + at, source == kZeroes ? kZeroes : source + done + at};
      }
      done += chunk;
    }
    return std::nullopt;
  }

 private:
  const File& log_;
  const File& image_;
  std::vector<char> held_ = std::vector<char>(kChunk);
  std::vector<char> wanted_ = std::vector<char>(kChunk);
  const std::vector<char> zeros_ = std::vector<char>(kChunk);
};

}  // namespace

void checkFitsOn(const WriteLog& log, std::uint64_t size) {
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const LogEntry& entry = log.entries[i];
    if (entry.changesDisk() && entry.diskOffset + entry.length > size) {
      throw ToolError("entry " + std::to_string(i) + " writes bytes " +
                      std::to_string(entry.diskOffset) + " to " +
                      std::to_string(entry.diskOffset + entry.length) + ", past the end of a " +
                      std::to_string(size) + "-byte disk");
    }
  }
}

std::vector<Piece> replay(const WriteLog& log, const std::vector<Applied>& writes) {
  Overlay overlay;
  for (const Applied& write : writes) {
    const LogEntry& entry = log.entries.at(write.entry);
    // The length comes from the state, not from the entry, so a torn write covers only its first
    // bytes. Later puts cover earlier ones, so the order of `writes` decides the result.
    overlay.put({entry.diskOffset, write.length, entry.isDiscard() ? kZeroes : entry.dataOffset});
  }
  return overlay.pieces();
}

void writeImage(const File& log, const std::vector<Piece>& pieces, const std::string& path,
                std::uint64_t size) {
  File image = File::createForWriting(path);
  image.resize(size);
  for (const Piece& piece : pieces) {
    // The file was empty before resize, so a discarded range already reads as zeros.
    if (piece.source != kZeroes)
      copyRange(log, piece.source, image, piece.diskOffset, piece.length);
  }
  // Closed here and not left to the destructor, which would drop an error.
  image.close();
}

std::optional<Difference> firstDifference(const File& log, const std::vector<Piece>& pieces,
                                          const File& image) {
  Comparison compare(log, image);
  std::uint64_t size = image.size();
  std::uint64_t at = 0;
  for (const Piece& piece : pieces) {
    if (auto gap = compare.range(at, piece.diskOffset - at, kZeroes)) return gap;
    if (auto inside = compare.range(piece.diskOffset, piece.length, piece.source)) return inside;
    at = piece.diskEnd();
  }
  // Every piece was read from the image above, or readAt would have thrown, so `at` is not past
  // the end and the subtraction cannot wrap.
  return compare.range(at, size - at, kZeroes);
}

std::size_t entryHolding(const WriteLog& log, std::uint64_t source) {
  // Finds the first entry whose header starts after `source`; the one before it holds the byte.
  // With headers at 512 and 1536, source 1000 gives entry 0. The headers must be in rising order,
  // and `source` a real offset, not kZeroes and not before the first header.
  auto after = std::upper_bound(
      log.entries.begin(), log.entries.end(), source,
      [](std::uint64_t offset, const LogEntry& entry) { return offset < entry.headerOffset; });
  return static_cast<std::size_t>(after - log.entries.begin()) - 1;
}

}  // namespace power_loss
