// Reads a DOS text file byte by byte and line by line, through a buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ByteReader {
 public:
  // Fills the buffer with up to `capacity` bytes and returns how many; 0 at the end.
  using Fill = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  explicit ByteReader(Fill fill);
  // Reads `text` itself.
  explicit ByteReader(std::string_view text);

  // The data ends at the end of the file or at a Ctrl-Z byte, which DOS editors leave there.
  bool atEnd();
  // The next byte without taking it, or -1 at the end.
  int peek();
  void skip();
  // Takes a line end (CR, LF, or CR LF as one) if one comes next; true if it did.
  bool skipLineEnd();
  // Appends the bytes up to the next line end to `out`, at most `keep` of them, and takes the
  // whole line and its line end.
  void readLine(std::string& out, std::size_t keep = std::string::npos);

 private:
  bool refill();

  Fill fill_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};
