/*
 * Splits what `read` delivers into lines, keeping bytes past a newline in the buffer for the next
 * call.
 */
#include "platform/line_input.h"

namespace platform {

std::optional<std::string> LineInput::next(const Read& read, std::size_t longest) {
  std::string line;
  bool readAnything = false;
  for (;;) {
    if (next_ == end_) {
      end_ = read(buffer_, sizeof buffer_);
      next_ = 0;
      if (end_ == 0) break;
    }
    readAnything = true;
    char c = buffer_[next_++];
    if (c == '\n') break;
    // The excess is still consumed, so the next call starts after this line's newline.
    if (line.size() < longest) line.push_back(c);
  }
  // A bare "\n" gives an empty line; only end of input before any byte gives nothing.
  if (!readAnything) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform
