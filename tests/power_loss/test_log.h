// Write logs made by the tests, in the layout QEMU writes them (write_log.h), and the disks
// they describe, worked out here on a string of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "power_loss/write_log.h"

namespace power_loss {

class TestLog {
 public:
  explicit TestLog(std::uint32_t sectorSize = 512) : sectorSize_(sectorSize) {}

  std::uint32_t sectorSize() const { return sectorSize_; }

  // Each returns the number of the entry it adds.
  std::size_t write(std::uint64_t sector, std::string data, std::uint64_t flags = 0) {
    std::uint64_t sectors = data.size() / sectorSize_;
    return add({sector, sectors, flags, std::move(data), ""});
  }
  std::size_t flush() { return add({0, 0, kFlushFlag, "", ""}); }
  std::size_t discard(std::uint64_t sector, std::uint64_t sectors) {
    return add({sector, sectors, kDiscardFlag, "", ""});
  }
  std::size_t kernelMark(std::string text) { return add({0, 0, kMarkFlag, "", std::move(text)}); }
  // The block the recording guest writes past the file system: the mark's text, then zeros.
  std::size_t mark(std::uint64_t sector, std::string_view text) {
    std::string block(4096, '\0');
    block.replace(0, text.size(), text);
    return write(sector, block);
  }

  // The log's bytes; its super block counts `counted` entries, all unless told.
  std::string bytes(std::optional<std::uint64_t> counted = std::nullopt) const {
    std::string log =
        sector(field(kLogMagic) + field(kLogVersion) + field(counted.value_or(entries_.size())) +
               field(sectorSize_).substr(0, 4));
    for (const Entry& entry : entries_) {
      log += sector(field(entry.sector) + field(entry.sectors) + field(entry.flags) +
                    field(entry.text.size()) + entry.text);
      log += entry.data;
    }
    return log;
  }

  // The disk of `size` bytes that the entries `whole`, then the first `tornBytes` of entry
  // `torn`, leave on zeros.
  std::string disk(std::uint64_t size, const std::vector<std::size_t>& whole,
                   std::optional<std::size_t> torn = std::nullopt,
                   std::uint64_t tornBytes = 0) const {
    std::string bytes(size, '\0');
    for (std::size_t entry : whole) lay(bytes, entry, entries_.at(entry).sectors * sectorSize_);
    if (torn) lay(bytes, *torn, tornBytes);
    return bytes;
  }

 private:
  struct Entry {
    std::uint64_t sector;
    std::uint64_t sectors;
    std::uint64_t flags;
    std::string data;
    std::string text;
  };

  std::size_t add(Entry entry) {
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
  }

  static std::string field(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
    return bytes;
  }

  std::string sector(std::string start) const {
    start.resize(sectorSize_, '\0');
    return start;
  }

  void lay(std::string& disk, std::size_t index, std::uint64_t length) const {
    const Entry& entry = entries_.at(index);
    std::uint64_t at = entry.sector * sectorSize_;
    if ((entry.flags & kDiscardFlag) != 0) {
      disk.replace(at, length, std::string(length, '\0'));
    } else {
      disk.replace(at, length, entry.data.substr(0, length));
    }
  }

  std::uint32_t sectorSize_;
  std::vector<Entry> entries_;
};

// `count` sectors of 512 bytes, each filled with its own byte from `first` on: a write cut in
// the wrong place shows.
inline std::string sectorsOf(char first, std::size_t count, std::size_t sectorSize = 512) {
  std::string data;
  for (std::size_t i = 0; i < count; ++i) {
    data += std::string(sectorSize, static_cast<char>(first + static_cast<char>(i)));
  }
  return data;
}

}  // namespace power_loss
