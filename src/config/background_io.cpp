#include "config/background_io.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/bulk_memory.h"

namespace background_io {

// A ring of chunks from a maker to a taker on the other thread. The maker fills a free chunk and
// hands it on; the taker works through it and frees it. Two are enough: each side only needs the
// next one ready, and together they fill one large page.
struct Relay {
  static constexpr std::size_t kChunks = 2;

  struct Chunk {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t taken = 0;  // how much of it the taker has had
  };

  // In one piece of bulk memory: one large page, where 4 KiB ones would each cost a fault.
  explicit Relay(std::size_t chunkSize)
      : memorySize(kChunks * chunkSize),
        memory(static_cast<char*>(platform::allocateBulk(memorySize))) {
    for (std::size_t i = 0; i < kChunks; ++i) chunks[i].bytes = memory + i * chunkSize;
  }
  ~Relay() { platform::freeBulk(memory, memorySize); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The maker's next chunk to fill, once one is free; null once the maker is to stop (told so,
  // with every chunk full) or the taker failed.
  Chunk* toMake() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return failed || made - freed < kChunks || stopMaking; });
    if (failed || made - freed == kChunks) return nullptr;
    Chunk& chunk = chunks[made % kChunks];
    chunk.size = chunk.taken = 0;
    return &chunk;
  }
  void handOn() {
    update([this] { ++made; });
  }
  // The maker makes no more: at the end of the data, or because `why` was thrown.
  void close(std::exception_ptr why = nullptr) {
    update([this, &why] {
      closed = true;
      if (why) failure = std::move(why);
    });
  }

  // The taker's next chunk once it is made; null after the last one. Throws what the maker
  // threw, at the point where it happened.
  Chunk* next() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return made > freed || closed; });
    if (made > freed) return &chunks[freed % kChunks];
    if (failure) std::rethrow_exception(failure);
    return nullptr;
  }
  void free() {
    update([this] { ++freed; });
  }
  // The taker takes no more, because `why` was thrown; the maker's next toMake() ends it.
  void fail(std::exception_ptr why) {
    update([this, &why] {
      failed = true;
      failure = std::move(why);
    });
  }
  // The maker may stop once every chunk is full.
  void stop() {
    update([this] { stopMaking = true; });
  }

  std::exception_ptr failureSoFar() {
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
  }

  template <typename Change>
  void update(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
    }
    changed.notify_all();
  }

  std::size_t memorySize;
  char* memory;
  Chunk chunks[kChunks];
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t made = 0;
  std::uint64_t freed = 0;
  bool closed = false;      // the maker has made its last chunk
  bool failed = false;      // the taker has failed
  bool stopMaking = false;  // the taker wants no more than fills the ring
  std::exception_ptr failure;
};

}  // namespace background_io

using background_io::Relay;

namespace {

// Starts `work` on `thread`; false where the system gives no thread (its limit on them), and the
// caller does the work itself.
template <typename Work>
bool startThread(std::thread& thread, Work work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

ReadAhead::ReadAhead(Read read, std::size_t first, std::size_t chunk, std::uint64_t aheadFrom)
    : read_(std::move(read)), first_(first), chunk_(chunk), aheadFrom_(aheadFrom) {}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  relay_->stop();
  thread_.join();
}

std::size_t ReadAhead::readNow(char* buffer, std::size_t capacity) {
  std::size_t count = read_(buffer, readSoFar_ == 0 ? std::min(capacity, first_) : capacity);
  readSoFar_ += count;
  return count;
}

void ReadAhead::startReadingAhead() {
  relay_ = std::make_unique<Relay>(chunk_);
  bool started = startThread(thread_, [this] {
    try {
      while (Relay::Chunk* chunk = relay_->toMake()) {
        chunk->size = readNow(chunk->bytes, chunk_);
        if (chunk->size == 0) return relay_->close();
        relay_->handOn();
      }
    } catch (...) {
      relay_->close(std::current_exception());
    }
  });
  if (!started) {  // the reads go on as they are asked for
    relay_.reset();
    aheadFrom_ = std::numeric_limits<std::uint64_t>::max();
  }
}

std::size_t ReadAhead::fill(char* buffer, std::size_t capacity) {
  if (!relay_ && readSoFar_ >= aheadFrom_) startReadingAhead();
  if (!relay_) return readNow(buffer, capacity);
  Relay::Chunk* chunk = relay_->next();
  if (chunk == nullptr) return 0;
  std::size_t count = std::min(capacity, chunk->size - chunk->taken);
  std::memcpy(buffer, chunk->bytes + chunk->taken, count);
  chunk->taken += count;
  if (chunk->taken == chunk->size) relay_->free();
  return count;
}

WriteBehind::WriteBehind(Write write, std::size_t chunk)
    : write_(std::move(write)), chunk_(chunk) {}

WriteBehind::~WriteBehind() { stopThread(); }

void WriteBehind::stopThread() noexcept {
  if (!thread_.joinable()) return;
  relay_->close();
  thread_.join();
}

void WriteBehind::startWritingBehind() {
  relay_ = std::make_unique<Relay>(chunk_);
  bool started = startThread(thread_, [this] {
    try {
      while (Relay::Chunk* chunk = relay_->next()) {
        write_(std::string_view(chunk->bytes, chunk->size));
        relay_->free();
      }
    } catch (...) {
      relay_->fail(std::current_exception());
    }
  });
  if (!started) {  // the writes are made as they come
    relay_.reset();
    threadless_ = true;
  }
}

void WriteBehind::write(std::string_view bytes) {
  if (!relay_ && wroteFirst_ && !threadless_) startWritingBehind();
  wroteFirst_ = true;
  if (!relay_) return write_(bytes);
  while (!bytes.empty()) {
    Relay::Chunk* chunk = relay_->toMake();
    if (chunk == nullptr) std::rethrow_exception(relay_->failureSoFar());
    chunk->size = std::min(bytes.size(), chunk_);
    std::memcpy(chunk->bytes, bytes.data(), chunk->size);
    bytes.remove_prefix(chunk->size);
    relay_->handOn();
  }
}

void WriteBehind::finish() {
  stopThread();
  if (relay_) {
    if (std::exception_ptr failure = relay_->failureSoFar()) std::rethrow_exception(failure);
  }
}
