#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/bulk_memory.h"

namespace platform {
namespace {

// The large page of x86-64 and of most other systems' defaults; an alignment that costs nothing
// where pages are of another size.
constexpr std::size_t kLargePage = 2 * 1024 * 1024;

std::size_t inLargePages(std::size_t size) {
  return (size + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* allocateBulk(std::size_t size) {
  if (size < kLargePage) return ::operator new(size);
  std::size_t length = inLargePages(size);
  // A large page must start at a multiple of its size: map one page more, and trim to that.
  void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(mapped);
  std::size_t skipped =
      (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
  char* memory = start + skipped;
  if (skipped > 0) ::munmap(start, skipped);
  if (skipped < kLargePage) ::munmap(memory + length, kLargePage - skipped);
#if defined(MADV_HUGEPAGE)
  // Only advice: where large pages are off, or none is free, the small ones come as ever.
  ::madvise(memory, length, MADV_HUGEPAGE);
#endif
  return memory;
}

void freeBulk(void* memory, std::size_t size) noexcept {
  if (size < kLargePage) return ::operator delete(memory);
  ::munmap(memory, inLargePages(size));
}

}  // namespace platform
