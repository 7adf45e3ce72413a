// The log of a disk's writes that QEMU's blklogwrites block driver keeps, in the format of
// Linux's dm-log-writes target: what the power-loss test records a run into and rebuilds the
// disk from. Every field is little-endian.
//
//   log sector 0   the super block: u64 magic, u64 version (1), u64 nr_entries, u32 sector_size,
//                  then zeros to the end of the sector;
//   log sector 1   the first entry: u64 sector, u64 nr_sectors, u64 flags, u64 data_len, then
//                  zeros (the text of a kernel mark) to the end of the sector;
//                  then, unless it is a discard, nr_sectors log sectors of the data written;
//   ...            the next entry, and so on for nr_entries entries.
// A log sector is sector_size bytes (QEMU's log-sector-size, 512 unless set; the kernel's is the
// device's logical block), and sector and nr_sectors count them too. QEMU logs a write once it
// has completed, a flush once it has (FLUSH, no sectors), writes zeros as a write of zeros, and
// never sets FUA: the block layer makes a FUA write a write and then a flush. It rewrites the
// super block at each flush (and every log-super-update-interval entries), so entries logged
// after the last one are not counted: they are not read, and said.
#pragma once

#include <cstdint>
#include <vector>

#include "power_loss/file_access.h"

namespace power_loss {

inline constexpr std::uint64_t kLogMagic = 0x6a736677736872;
inline constexpr std::uint64_t kLogVersion = 1;
inline constexpr std::uint64_t kFlushFlag = 1 << 0;
inline constexpr std::uint64_t kFuaFlag = 1 << 1;
inline constexpr std::uint64_t kDiscardFlag = 1 << 2;
inline constexpr std::uint64_t kMarkFlag = 1 << 3;      // a kernel mark: text, no sectors
inline constexpr std::uint64_t kMetadataFlag = 1 << 4;  // the kernel's REQ_META: a hint only
inline constexpr std::uint64_t kKnownFlags =
    kFlushFlag | kFuaFlag | kDiscardFlag | kMarkFlag | kMetadataFlag;
inline constexpr std::uint32_t kSuperBlockBytes = 28;
inline constexpr std::uint32_t kEntryHeaderBytes = 32;

struct LogEntry {
  std::uint64_t flags = 0;
  std::uint64_t diskOffset = 0;    // in bytes
  std::uint64_t length = 0;        // the bytes of the disk it writes or discards
  std::uint64_t headerOffset = 0;  // where it starts in the log
  std::uint64_t dataOffset = 0;    // where its data starts in the log (a discard has none)

  bool isFlush() const { return (flags & kFlushFlag) != 0; }
  bool isDiscard() const { return (flags & kDiscardFlag) != 0; }
  // A write with data or a discard (whose sectors read as zeros after it).
  bool changesDisk() const { return length > 0; }
  bool writesData() const { return length > 0 && !isDiscard(); }
};

struct WriteLog {
  std::uint32_t sectorSize = 0;
  std::vector<LogEntry> entries;     // in log order, numbered from 0
  std::uint64_t uncountedBytes = 0;  // after the last entry the super block counts
  // The log sector after it holds more than zeros: an entry the super block does not count,
  // not the zeros that pad a disk the log was copied to.
  bool uncountedEntry = false;
};

// Reads and checks the whole log, never its data. A log it cannot take whole is a ToolError
// naming what is wrong and where: a magic, version or sector size it does not know, more entries
// than the file has room for, an entry cut short, unknown flags, a header that is not one (all
// zeros, or bytes where zeros belong).
WriteLog readWriteLog(const File& log);

}  // namespace power_loss
