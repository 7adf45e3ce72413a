#include <new>

#include "platform/bulk_memory.h"

namespace platform {

// Large pages are given on Windows only to a process holding the right to lock memory, which a
// program run by an operator has not: the ordinary heap.
void* allocateBulk(std::size_t size) { return ::operator new(size); }

void freeBulk(void* memory, std::size_t) noexcept { ::operator delete(memory); }

}  // namespace platform
