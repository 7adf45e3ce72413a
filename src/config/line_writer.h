// Writes the lines of a DOS text file, each ended by CR LF, in large chunks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class LineWriter {
 public:
  // Takes each chunk of finished bytes.
  using Sink = std::function<void(std::string_view bytes)>;

  explicit LineWriter(Sink sink);

  // Writes `text` and then `suffix` as one line.
  void line(std::string_view text, std::string_view suffix = {});
  // Hands on whatever is still held.
  void flush();

 private:
  Sink sink_;
  std::string pending_;
};
