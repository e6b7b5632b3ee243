#include "platform/LargeBlock.h"

#include <new>

namespace vantrel {

// Large pages need a privilege that users do not hold; ordinary memory it is.
void* AllocateLargeBlock(std::size_t bytes) {
    return ::operator new(bytes == 0 ? 1 : bytes);
}

void FreeLargeBlock(void* block, std::size_t /*bytes*/) noexcept {
    ::operator delete(block);
}

} // namespace vantrel
