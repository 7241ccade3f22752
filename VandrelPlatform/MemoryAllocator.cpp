#include "VandrelPlatform/MemoryAllocator.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandrel {

void configureMemoryAllocator() noexcept {
#if defined(__GLIBC__)
    // Blocks from 128 KiB on are mapped of their own and unmapped when freed, whatever was freed before.
    (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Free memory at the top of a heap goes back once it passes 128 KiB.
    (void)::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // The workers share two heaps with the main thread's: a read's freed buffers are then reused by the
    // next read rather than held in a heap of their own.
    (void)::mallopt(M_ARENA_MAX, 2);
#endif
}

void releaseFreedMemory() noexcept {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

} // namespace vandrel
