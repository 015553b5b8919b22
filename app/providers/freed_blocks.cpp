#include "providers/freed_blocks.h"

#include <cstdlib>

namespace pos {

void mergeFreedBlocks() {
#if defined(__GLIBC__)
    // glibc merges its fast lists before serving a request beyond its small sizes (and its thread cache's).
    constexpr std::size_t kBeyondSmallSizes = 4096;
    void* block = std::malloc(kBeyondSmallSizes);
    // Kept: a compiler may drop an allocation that nothing uses.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
#endif
}

}  // namespace pos
