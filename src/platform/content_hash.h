// A fingerprint of the bytes of a file, taken while they are read: what tells, at the last check
// before the upgrade is put in place, whether the file still holds what was upgraded. Fast, and
// no proof against a forger: the writer to catch is another program saving the file meanwhile,
// whose changes a file system's timestamps may not show (times in whole seconds, or put back).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class ContentHash {
 public:
  ContentHash();
  // Takes the next bytes of the stream: how it is cut into pieces makes no difference.
  void add(std::string_view bytes);
  // How many bytes have been taken.
  std::uint64_t length() const { return length_; }
  // The fingerprint of all bytes taken, their number included.
  std::uint64_t value() const;
  bool operator==(const ContentHash& other) const {
    return length_ == other.length_ && value() == other.value();
  }

 private:
  static constexpr std::size_t kStripe = 32;
  void addStripes(const unsigned char* bytes, std::size_t stripes);

  std::array<std::uint64_t, 4> lanes_;
  std::uint64_t length_ = 0;
  std::array<unsigned char, kStripe> held_{};  // the bytes of a stripe not yet whole
};

}  // namespace platform
