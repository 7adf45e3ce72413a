// Reads a DOS text file byte by byte and line by line, through a buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class ByteReader {
 public:
  // Fills the buffer with up to `capacity` bytes and returns how many; 0 at the end.
  using Fill = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  // Reads what `fill` gives, `capacity` bytes at a time at most.
  explicit ByteReader(Fill fill, std::size_t capacity = kDefaultCapacity);
  // Reads `text` itself, in place; it must outlive the reader.
  explicit ByteReader(std::string_view text);

  static constexpr std::size_t kDefaultCapacity = 1024 * 1024;

  // The data ends at the end of the file or at a Ctrl-Z byte, which DOS editors leave there.
  bool atEnd();
  // The next byte without taking it, or -1 at the end.
  int peek();
  void skip();
  // Takes a line end (CR, LF, or CR LF as one) if one comes next; true if it did.
  bool skipLineEnd();
  // Takes the bytes up to the first for which `stops` holds, or to the end, and appends them to
  // `out` unless it is null.
  template <typename Stop>
  void takeUntil(Stop stops, std::string* out);
  // Appends the bytes up to the next line end to `out`, at most `keep` of them, and takes the
  // whole line and its line end.
  void readLine(std::string& out, std::size_t keep = std::string::npos);

 private:
  bool refill();
  // Ends the data at its first Ctrl-Z, if it has one.
  void stopAtCtrlZ();

  Fill fill_;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: a small file touches little of it
  const char* data_ = nullptr;      // the buffer, or the text read in place
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

inline bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

template <typename Stop>
void ByteReader::takeUntil(Stop stops, std::string* out) {
  while (!atEnd()) {
    const char* start = data_ + next_;
    const char* limit = data_ + end_;
    const char* stop = std::find_if(
        start, limit, [&stops](char c) { return stops(static_cast<unsigned char>(c)); });
    std::size_t length = static_cast<std::size_t>(stop - start);
    if (out != nullptr) out->append(start, length);
    next_ += length;
    if (next_ < end_) return;
  }
}
