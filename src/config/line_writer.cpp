#include "config/line_writer.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

LineWriter::LineWriter(Sink sink) : sink_(std::move(sink)) {}

void LineWriter::line(std::string_view text, std::string_view suffix) {
  std::size_t length = text.size() + suffix.size() + kLineEnd.size();
  if (pending_.size() + length > kChunkSize) {
    flush();
    if (length > kChunkSize) {
      write(text);
      write(suffix);
      write(kLineEnd);
      return;
    }
  }
  pending_.append(text).append(suffix).append(kLineEnd);
}

void LineWriter::write(std::string_view bytes) {
  if (pending_.size() + bytes.size() > kChunkSize) {
    flush();
    // A huge value goes straight through rather than being copied once more.
    if (bytes.size() > kChunkSize) {
      sink_(bytes);
      return;
    }
  }
  pending_.append(bytes);
}

void LineWriter::flush() {
  if (pending_.empty()) return;
  sink_(pending_);
  pending_.clear();
}
