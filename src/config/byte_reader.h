// Reads a DOS text file line by line, through a buffer.
//
// A line end is CR, LF, CR LF, or CR CR LF (CR CR CR LF...) as one; and where the first line end
// is LF CR, each LF CR too, as a file converted the wrong way round has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class ByteReader {
 public:
  // Fills the buffer with up to `capacity` bytes and returns how many; 0 at the end.
  using Fill = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  // Reads what `fill` gives, `capacity` bytes at a time at most. `size`: how many bytes the data
  // is expected to hold (a file's size), 0 if nobody knows.
  explicit ByteReader(Fill fill, std::size_t capacity = kDefaultCapacity, std::uint64_t size = 0);
  // Reads `text` itself, in place; it must outlive the reader.
  explicit ByteReader(std::string_view text);

  static constexpr std::size_t kDefaultCapacity = 1024 * 1024;
  // The DOS end of file.
  static constexpr char kCtrlZ = 0x1A;

  // The data ends at the end of the file, or at a Ctrl-Z byte (the DOS end of file) that only
  // padding follows: Ctrl-Z bytes, blanks, tabs and line ends, as DOS tools leave them. Telling
  // that reads the padding, and no further.
  bool atEnd() {
    // Inline for what it finds at almost every call: a byte that is no Ctrl-Z.
    if (next_ < end_ && (strayCtrlZ_ || data_[next_] != kCtrlZ)) return false;
    return atEndOrCtrlZ();
  }

  // How readLine() stopped.
  enum class LineStop {
    kLineEnd,   // at a line end, which it took too
    kDataEnd,   // at the end of the data, the line without a line end
    kCtrlZEnd,  // at a Ctrl-Z that ends the data: the line without a line end, but the DOS end
                // of file after it shows the data whole
    kLimit,     // after as many bytes as it was allowed: the line goes on
    kCtrlZ,     // at a Ctrl-Z byte that more than padding follows: it stops there for good
  };
  // Takes the bytes up to the next line end, at most `most` of them, and appends them to `out`
  // (a string, or anything with its append(bytes, count)); then the line end, if it comes next.
  // NUL bytes are taken as any other.
  template <typename Text>
  LineStop readLine(Text& out, std::size_t most = std::string::npos) {
    beginLine();
    for (;;) {
      Piece piece = nextPiece(most);
      out.append(piece.bytes.data(), piece.bytes.size());
      if (piece.last) return endLine();
    }
  }
  // Takes the lines that follow while each stands whole in the buffer, ended by LF or CR LF and
  // free of NUL and Ctrl-Z bytes, as readLine() would take them: `take(line, commas)` gets each
  // (its bytes valid until it returns) and returns false to leave it, and the rest, to
  // readLine(). The plain lines of a large file go so, without readLine()'s checks for what a
  // plain line cannot be.
  template <typename Take>
  void takePlainLines(Take&& take) {
    for (PlainLine line; nextPlainLine(line) && take(line.bytes, line.commas);) {
      next_ += line.taken;
    }
  }
  // Takes `bytes` (a few, at most the look-ahead a buffer keeps) if the data goes on with them;
  // false, taking nothing, if it does not.
  bool skip(std::string_view bytes);
  // Whether the bytes the last readLine() took held a NUL byte.
  bool lineHeldNul() const { return lineHeldNul_; }
  // How many commas the bytes the last readLine() took held: an item's fields, counted in the
  // pass that finds its end.
  std::size_t lineCommas() const { return lineCommas_; }
  // Whether a line end taken so far was CR CR LF: a file given DOS line ends twice.
  bool tookDoubledLineEnd() const { return doubledLineEnd_; }
  // Whether the first line end was LF CR, so that each LF CR is one.
  bool takesLfCrLineEnds() const { return lineEnds_ == LineEnds::kLfCr; }

  // How many bytes have been taken from the start of the data.
  std::uint64_t offset() const { return before_ + next_; }
  // How many bytes are still to come by the size the data was expected to have: a hint, 0 when
  // the size is unknown or the data runs on beyond it.
  std::uint64_t bytesLeft() const { return size_ > offset() ? size_ - offset() : 0; }

 private:
  // Bytes of the line being read, which stand in the buffer until the next call.
  struct Piece {
    std::string_view bytes;
    bool last;  // the line stops after them: endLine() tells how
  };
  struct PlainLine {
    std::string_view bytes;  // without its line end
    std::size_t commas;
    std::size_t taken;  // with its line end
  };
  // The line that comes next, if it is plain (see takePlainLines()); nothing is taken yet.
  bool nextPlainLine(PlainLine& line) const;

  void beginLine() {
    lineHeldNul_ = false;
    lineCommas_ = 0;
  }
  // The next bytes of the line, at most `most` of them (less what it takes).
  Piece nextPiece(std::size_t& most);
  // How the line stopped, taking its line end if one comes next.
  LineStop endLine();

  bool refill();
  // atEnd() where the next byte is a Ctrl-Z or none is at hand.
  bool atEndOrCtrlZ();
  // Makes at least `count` bytes from next_ on stand in the buffer, where the data has them.
  void ensure(std::size_t count);
  // At a Ctrl-Z: whether only padding follows, read up to its end or to the first byte that
  // is not padding.
  bool onlyPaddingFollows();
  // Takes a line end if one comes next; true if it did. LF and CR LF inline, the rest (a lone
  // CR, CR CR LF and longer runs of CRs, one at the end of the buffer, the first line end, LF
  // CR) out of line.
  bool skipLineEnd() {
    if (lineEnds_ == LineEnds::kUnknown) return skipFirstLineEnd();
    if (data_[next_] == '\n') {
      ++next_;
      if (lineEnds_ == LineEnds::kLfCr) skipCrAfterLf();
      return true;
    }
    if (data_[next_] == '\r' && end_ - next_ >= 2 && data_[next_ + 1] == '\n') {
      next_ += 2;
      return true;
    }
    return skipOtherLineEnd();
  }
  bool skipOtherLineEnd();
  bool skipFirstLineEnd();
  void skipCrAfterLf();

  Fill fill_;
  std::size_t capacity_ = 0;        // what a fill asks for; the buffer holds a few bytes more, to
                                    // look past a CR
  std::unique_ptr<char[]> buffer_;  // left uninitialised: a small file touches little of it
  const char* data_ = nullptr;      // the buffer, or the text read in place
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t before_ = 0;  // the bytes of the data that came before the buffer's
  std::uint64_t size_ = 0;
  bool ended_ = false;       // nothing more comes from `fill`
  bool strayCtrlZ_ = false;  // at a Ctrl-Z that ends nothing: no line is read past it
  bool lineHeldNul_ = false;
  std::size_t lineCommas_ = 0;
  bool doubledLineEnd_ = false;
  bool endedAtCtrlZ_ = false;  // the data ended at a Ctrl-Z that only padding followed
  // What the first line end told: whether LF CR is one.
  enum class LineEnds { kUnknown, kLfCr, kOthers };
  LineEnds lineEnds_ = LineEnds::kUnknown;
  // How the line stopped, if it stopped without a line end or a limit after it.
  std::optional<LineStop> stop_;
};
