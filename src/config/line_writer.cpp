/*
 * Gathers bytes in one fixed chunk and calls the sink when the next piece would not fit.
 */
#include "config/line_writer.h"

LineWriter::LineWriter(Sink sink) : sink_(std::move(sink)), chunk_(new char[kChunkSize]) {}

void LineWriter::lineAfterFlush(std::string_view text, std::string_view suffix) {
  flush();
  // flush() left the chunk empty, so a line that passes this test fits and line() cannot come back
  // here.
  if (text.size() + suffix.size() + kLineEnd.size() <= kChunkSize) return line(text, suffix);
  write(text);
  write(suffix);
  write(kLineEnd);
}

void LineWriter::write(std::string_view bytes) {
  if (bytes.size() > kChunkSize - used_) {
    flush();
    // A huge value goes straight through rather than being copied once more.
    if (bytes.size() > kChunkSize) {
      sink_(bytes);
      return;
    }
  }
  std::copy(bytes.begin(), bytes.end(), chunk_.get() + used_);
  used_ += bytes.size();
}

void LineWriter::flush() {
  // The sink is not called with zero bytes.
  if (used_ == 0) return;
  sink_(std::string_view(chunk_.get(), used_));
  used_ = 0;
}
