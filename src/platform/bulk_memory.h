// Memory for the large buffers a run fills from end to end: the item lines it keeps.
//
// Where the system offers them, it comes in pages of 2 MiB rather than 4 KiB: the first touch
// of each page is a trip into the kernel, and a million items (59 MB) took 14,000 of them, 45
// ms of a run's 170 ms before its first write (a dry run, perf). In large pages they are thirty.
// Smaller requests go to the ordinary heap.
#pragma once

#include <cstddef>

namespace platform {

// At least `size` bytes, aligned for any type; throws std::bad_alloc if there are none.
void* allocateBulk(std::size_t size);
// Gives back what allocateBulk(size) returned, told the same size.
void freeBulk(void* memory, std::size_t size) noexcept;

// An allocator for standard containers that takes its memory from allocateBulk().
template <typename T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() = default;
  template <typename U>
  explicit BulkAllocator(const BulkAllocator<U>&) {}

  T* allocate(std::size_t count) { return static_cast<T*>(allocateBulk(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) noexcept { freeBulk(memory, count * sizeof(T)); }

  template <typename U>
  bool operator==(const BulkAllocator<U>&) const {
    return true;
  }
};

}  // namespace platform
