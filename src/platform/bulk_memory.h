// Memory for the large buffers a run fills from end to end: the item lines it keeps.
//
// Where the system offers them, it comes in pages of 2 MiB rather than 4 KiB: the first touch
// of each page is a trip into the kernel, which zeroes it. A dry run of a million items (59 MB)
// took 14,485 of them and 166 to 181 ms so; in large pages it takes 822, and 97 to 136 ms.
// Smaller requests go to the ordinary heap.
#pragma once

#include <cstddef>

namespace platform {

// At least `size` bytes, aligned for any type; throws std::bad_alloc if there are none.
void* allocateBulk(std::size_t size);
// Gives back what allocateBulk(size) returned, told the same size.
void freeBulk(void* memory, std::size_t size) noexcept;

}  // namespace platform
