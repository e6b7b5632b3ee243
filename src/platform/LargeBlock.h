#pragma once
// Memory for blocks of a megabyte or more that are written whole at once: a firmware
// text, the flash image. Where the system offers large pages, such a block asks for
// them. Every fresh small page costs a page fault on its first write, and for a few
// megabytes those faults are a large share of a short run such as `vantrel info`.

#include <cstddef>

namespace vantrel {

// At least `bytes` bytes, uninitialised. Throws std::bad_alloc, as operator new does,
// when there is no memory.
void* AllocateLargeBlock(std::size_t bytes);
// `bytes` is the size the block was allocated with.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

} // namespace vantrel
