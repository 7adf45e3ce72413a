// Writes the lines of a DOS text file, each ended by CR LF, in large chunks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

class LineWriter {
 public:
  // Takes each chunk of finished bytes.
  using Sink = std::function<void(std::string_view bytes)>;

  // Lines are gathered into chunks of at most this many bytes; only a longer line's own bytes
  // go to the sink in a larger piece.
  static constexpr std::size_t kChunkSize = 1024 * 1024;

  explicit LineWriter(Sink sink);

  // Writes `text` and then `suffix` as one line. Inline, straight into the chunk: it runs for
  // every item, in each new file; so the two writers take a third fewer instructions.
  void line(std::string_view text, std::string_view suffix = {}) {
    std::size_t length = text.size() + suffix.size() + kLineEnd.size();
    if (length > kChunkSize - used_) return lineAfterFlush(text, suffix);
    char* at = copyText(text, chunk_.get() + used_);
    at = std::copy(suffix.begin(), suffix.end(), at);
    std::copy(kLineEnd.begin(), kLineEnd.end(), at);
    used_ += length;
  }
  // Where a line of up to `most` bytes (its line end not counted) is made in place, straight in
  // the chunk, for a writer that makes each byte itself; then endLine() with the end of what it
  // made. Null if no chunk holds that much: line() or write() then.
  char* lineRoom(std::size_t most) {
    if (most > kChunkSize - kLineEnd.size()) return nullptr;
    // Counted up from what is used: the chunk may be full to its last byte, or one short.
    if (used_ + most + kLineEnd.size() > kChunkSize) flush();
    return chunk_.get() + used_;
  }
  void endLine(char* end) {
    end = std::copy(kLineEnd.begin(), kLineEnd.end(), end);
    used_ = static_cast<std::size_t>(end - chunk_.get());
  }
  // Writes `bytes` at the start of the next line, before what line() adds: a long line in
  // pieces.
  void write(std::string_view bytes);
  // Hands on whatever is still held.
  void flush();

 private:
  static constexpr std::string_view kLineEnd = "\r\n";

  // std::copy, 16 bytes at a time for a text of 16 to 256 bytes, the last 16 taken whole where
  // the length is no multiple of 16: an item's call to memmove took as many instructions again.
  static char* copyText(std::string_view text, char* to) {
    constexpr std::size_t kStep = 16;
    std::size_t size = text.size();
    if (size < kStep || size > 16 * kStep) return std::copy(text.begin(), text.end(), to);
    const char* from = text.data();
    for (std::size_t done = 0; done + kStep < size; done += kStep) {
      std::memcpy(to + done, from + done, kStep);
    }
    std::memcpy(to + size - kStep, from + size - kStep, kStep);
    return to + size;
  }

  // line() for a line that does not fit in what is left of the chunk.
  void lineAfterFlush(std::string_view text, std::string_view suffix);

  Sink sink_;
  std::unique_ptr<char[]> chunk_;  // left uninitialised: a short file touches little of it
  std::size_t used_ = 0;
};
