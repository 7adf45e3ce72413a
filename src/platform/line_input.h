// Lines out of a byte stream that may hand over more than one line a read, as a pipe does.
// Shared by the POSIX and Windows forms of readInputLine().
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class LineInput {
 public:
  // Reads up to `capacity` bytes into `buffer`: how many, 0 at the end or on a failure.
  using Read = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  // The next line without its line end (LF, or CR LF), at most `longest` bytes of it; nullopt when
  // the stream ended before anything was read. Bytes read past the line end wait for the next.
  std::optional<std::string> next(const Read& read, std::size_t longest);
  // Forgets the bytes read past the last line end.
  void discard() { next_ = end_ = 0; }

 private:
  char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

}  // namespace platform
