// Writes the lines of a DOS text file, each ended by CR LF, in large chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class LineWriter {
 public:
  // Takes each chunk of finished bytes.
  using Sink = std::function<void(std::string_view bytes)>;

  // Lines are gathered into chunks of at most this many bytes; only a longer line's own bytes
  // go to the sink in a larger piece.
  static constexpr std::size_t kChunkSize = 1024 * 1024;

  explicit LineWriter(Sink sink);

  // Writes `text` and then `suffix` as one line.
  void line(std::string_view text, std::string_view suffix = {});
  // Writes `bytes` at the start of the next line, before what line() adds: a long line in
  // pieces.
  void write(std::string_view bytes);
  // Hands on whatever is still held.
  void flush();

 private:
  Sink sink_;
  std::string pending_;
};
