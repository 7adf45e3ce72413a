// A large file's reads made ahead of its reader, and its writes made behind its writer, on a
// thread of their own: while the program works through one chunk of bytes, the system copies the
// next one (and the fingerprint of what is read takes it in). At a million items that halves
// the time the reading and the writing wait on the system.
//
// A small file goes without a thread, which would cost more to start than it saves; so do the
// first bytes of every file, which may show it to be no configuration at all; so does all of a
// file where the system gives the program no thread.
//
// What the reads and writes throw reaches the program's own thread, at the point of the data
// where it happened: there the program handles it as it would without a thread. A signal may be
// taken on either thread: the handlers of the signals that end a run end it wherever they run,
// and nothing is drawn on the screen while the second thread is at work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace background_io {
struct Relay;
}

class ReadAhead {
 public:
  // Reads up to `capacity` bytes into `buffer`, 0 at the end.
  using Read = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  // Reads through `read` in chunks of `chunk` bytes, the first of `first` only: as fill() asks
  // until `aheadFrom` bytes are read, then ahead of it, on a thread.
  ReadAhead(Read read, std::size_t first, std::size_t chunk, std::uint64_t aheadFrom);
  // Waits for the reads under way, which go on until two chunks are read past what fill() took,
  // or to the end: the bytes read are the same for the same data, however fast each side went.
  ~ReadAhead();

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Gives what `read` gave, in order: up to `capacity` bytes, 0 at the end. What `read` threw
  // is thrown here, once the bytes before it are taken.
  std::size_t fill(char* buffer, std::size_t capacity);

 private:
  std::size_t readNow(char* buffer, std::size_t capacity);
  void startReadingAhead();

  Read read_;
  std::size_t first_;
  std::size_t chunk_;
  std::uint64_t aheadFrom_;
  std::uint64_t readSoFar_ = 0;
  std::unique_ptr<background_io::Relay> relay_;
  std::thread thread_;
};

class WriteBehind {
 public:
  // Writes all of `bytes`, or throws.
  using Write = std::function<void(std::string_view bytes)>;

  // Writes through `write`: the first piece at once, the rest on a thread, in chunks of `chunk`
  // bytes.
  WriteBehind(Write write, std::size_t chunk);
  // Waits for the writes under way, their failure dropped: for a writer that is unwinding.
  ~WriteBehind();

  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands on `bytes`, copied. Throws what an earlier write threw.
  void write(std::string_view bytes);
  // Waits for every write; throws what the first to fail threw.
  void finish();

 private:
  void startWritingBehind();
  void stopThread() noexcept;

  Write write_;
  std::size_t chunk_;
  bool wroteFirst_ = false;
  bool threadless_ = false;  // no thread could be had
  std::unique_ptr<background_io::Relay> relay_;
  std::thread thread_;
};
