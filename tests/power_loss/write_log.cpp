/*
 * Turns a write log into a list of entries that say which bytes of the disk each one touches and
 * where its data lies in the log. The super block is checked first, since its sector size sets the
 * step for all that follows and its entry count sets how many headers are read. One reader then
 * walks the entries in order, each header giving the offset of the next, so a wrong length would
 * misplace every later entry. Hence any failed check throws, and no partial list is returned.
 */
#include "power_loss/write_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace power_loss {

namespace {

// Bounds the sector arithmetic below, so that turning sectors into bytes cannot wrap.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Starts from the last byte, the most significant: 00 02 00 00 gives 2, then 2 << 8 = 512. `count`
// may be 8 at most, or the high bytes are shifted out.
std::uint64_t littleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The lower bound keeps an entry's fixed fields, and the shorter super block, within one sector;
// `checkHeader` subtracts on the strength of it. 512 & 511 is 0 and passes, while 48 & 47 is 32
// and fails.
bool validSectorSize(std::uint64_t size) {
  bool powerOfTwo = size != 0 && (size & (size - 1)) == 0;
  return powerOfTwo && size >= kEntryHeaderBytes && size < (1u << 24);
}

struct Super {
  std::uint64_t entries;
  std::uint32_t sectorSize;
};

Super readSuper(const File& log, std::uint64_t fileSize) {
  if (fileSize < kSuperBlockBytes) {
    throw ToolError(log.path() + " holds " + std::to_string(fileSize) +
                    " bytes, too few for a write log's super block");
  }
  unsigned char super[kSuperBlockBytes];
  log.readAt(super, sizeof super, 0);
  std::uint64_t magic = littleEndian(super, 8);
  std::uint64_t version = littleEndian(super + 8, 8);
  std::uint64_t sectorSize = littleEndian(super + 24, 4);
  if (magic != kLogMagic) {
    throw ToolError(log.path() + " is not a write log: its magic is " + hex(magic) +
                    ", a log's is " + hex(kLogMagic));
  }
  if (version != kLogVersion) {
    throw ToolError(log.path() + " is a write log of version " + std::to_string(version) +
                    "; only version 1 is known");
  }
  if (!validSectorSize(sectorSize)) {
    throw ToolError(log.path() + ": log sector size " + std::to_string(sectorSize) +
                    " is no power of two from 32 bytes to 8 MiB");
  }
  // The size is below 2^24 by now, so the cast loses nothing. The entry count is still unchecked:
  // `readWriteLog` holds it against the file's size.
  return {littleEndian(super + 16, 8), static_cast<std::uint32_t>(sectorSize)};
}

// Keeps a reference to the log, which must outlive it, and one sector-sized buffer that each read
// overwrites.
class EntryReader {
 public:
  EntryReader(const File& log, std::uint32_t sectorSize, std::uint64_t fileSize)
      : log_(log), sectorSize_(sectorSize), fileSize_(fileSize), header_(sectorSize) {}

  // The entry that starts at `offset`; `next` becomes where the one after it starts.
  LogEntry read(std::uint64_t index, std::uint64_t offset, std::uint64_t& next) {
    // Set before any check, because `fail` puts it in its message.
    where_ = "entry " + std::to_string(index) + " (at byte " + std::to_string(offset) + ")";
    // `offset` must not exceed the file's size, or this unsigned subtraction wraps. The caller
    // starts within the file, and the data check below keeps `next` within it too.
    if (fileSize_ - offset < sectorSize_) fail("the log ends inside its header: cut short");
    log_.readAt(header_.data(), header_.size(), offset);
    LogEntry entry;
    entry.headerOffset = offset;
    entry.flags = littleEndian(&header_[16], 8);
    checkHeader(entry.flags);
    placeOnDisk(entry);
    entry.dataOffset = offset + sectorSize_;
    // A discard's length counts disk bytes only: one of 8 sectors of 512 covers 4096 bytes, yet
    // the next header follows its own directly.
    std::uint64_t dataBytes = entry.isDiscard() ? 0 : entry.length;
    if (fileSize_ - entry.dataOffset < dataBytes) {
      fail("its " + std::to_string(dataBytes) +
           " bytes of data run past the end of the log: cut short");
    }
    next = entry.dataOffset + dataBytes;
    return entry;
  }

 private:
  void placeOnDisk(LogEntry& entry) const {
    std::uint64_t sector = littleEndian(&header_[0], 8);
    std::uint64_t sectors = littleEndian(&header_[8], 8);
    // A header of zeros ends here; a flush also has no sectors, but its flag lets it through.
    if (sectors == 0 && entry.flags == 0) fail("no flags and no sectors: not an entry");
    if ((entry.flags & kMarkFlag) != 0 && sectors != 0) fail("a kernel mark that writes sectors");
    // Dividing first avoids the overflow being tested for. It also bounds the sum, so `diskOffset
    // + length` fits in 64 bits as well.
    if (sector > kLargest / sectorSize_ || sectors > kLargest / sectorSize_ - sector) {
      fail("sector " + std::to_string(sector) + " and count " + std::to_string(sectors) +
           " lie past any disk");
    }
    entry.diskOffset = sector * sectorSize_;
    entry.length = sectors * sectorSize_;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw ToolError(log_.path() + ": " + where_ + ": " + what);
  }

  // Only a kernel mark has text after the fields; anything else there means the reading lost
  // its place, or the log is not one.
  void checkHeader(std::uint64_t flags) const {
    if ((flags & ~kKnownFlags) != 0) fail("unknown flags " + hex(flags & ~kKnownFlags));
    std::uint64_t textLength = littleEndian(&header_[24], 8);
    std::uint64_t room = sectorSize_ - kEntryHeaderBytes;
    bool mark = (flags & kMarkFlag) != 0;
    if (!mark && textLength != 0) {
      fail("data_len " + std::to_string(textLength) + ", which only a mark has");
    }
    // Must precede the padding check, whose start would otherwise lie beyond the buffer. Text that
    // fills the room exactly is accepted and leaves no padding to check.
    if (textLength > room) {
      fail("a mark of " + std::to_string(textLength) + " bytes, more than its sector holds");
    }
    auto padding = header_.begin() + static_cast<std::ptrdiff_t>(kEntryHeaderBytes + textLength);
    if (std::any_of(padding, header_.end(), [](unsigned char byte) { return byte != 0; })) {
      fail("bytes other than zeros after its header");
    }
  }

  const File& log_;
  std::uint32_t sectorSize_;
  std::uint64_t fileSize_;
  std::vector<unsigned char> header_;
  std::string where_;
};

}  // namespace

WriteLog readWriteLog(const File& log) {
  std::uint64_t fileSize = log.size();
  Super super = readSuper(log, fileSize);
  if (fileSize < super.sectorSize) {
    throw ToolError(log.path() + ": the log ends inside its super block's sector: cut short");
  }
  // Every entry takes at least its header's sector, and the super block takes one: a file of 10
  // sectors has room for 9. This also bounds the `reserve` below by the file's size, whatever
  // count the log claims.
  std::uint64_t room = fileSize / super.sectorSize - 1;
  if (super.entries > room) {
    throw ToolError(log.path() + ": the super block counts " + std::to_string(super.entries) +
                    " entries, but the log has room for " + std::to_string(room) + " at most");
  }
  WriteLog result;
  result.sectorSize = super.sectorSize;
  result.entries.reserve(static_cast<std::size_t>(super.entries));
  EntryReader reader(log, super.sectorSize, fileSize);
  std::uint64_t offset = super.sectorSize;
  for (std::uint64_t index = 0; index < super.entries; ++index) {
    // `offset` goes in by value and comes back through `next`, so the reader still works from the
    // old position while the new one is stored.
    result.entries.push_back(reader.read(index, offset, offset));
  }
  result.uncountedBytes = fileSize - offset;
  // A tail shorter than a sector cannot hold a header, so it is counted in `uncountedBytes` but
  // not looked at. Of a longer tail only the first sector is read.
  if (result.uncountedBytes >= super.sectorSize) {
    std::vector<unsigned char> after(super.sectorSize);
    log.readAt(after.data(), after.size(), offset);
    result.uncountedEntry =
        std::any_of(after.begin(), after.end(), [](unsigned char byte) { return byte != 0; });
  }
  return result;
}

}  // namespace power_loss
