#include "platform/LargeBlock.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace vantrel {
namespace {

// The large page size of x86-64 and of most ARM64 systems.
constexpr std::size_t kLargePageBytes = 2u * 1024 * 1024;

} // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    // Whole large pages only: a page shared with other allocations would stay small.
    const std::size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    void* block = std::aligned_alloc(kLargePageBytes, rounded == 0 ? kLargePageBytes : rounded);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Only a hint: where large pages are off or used up, the block works the same.
    ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLargeBlock(void* block, std::size_t /*bytes*/) noexcept {
    std::free(block);
}

} // namespace vantrel
