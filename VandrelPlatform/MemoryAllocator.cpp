#include "VandrelPlatform/MemoryAllocator.hpp"

#if defined(__GLIBC__)
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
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

void mapPagesForWriting(const void* start, std::size_t length) noexcept {
    if (start == nullptr || length == 0) {
        return;
    }
#if defined(MADV_POPULATE_WRITE)
    // The request faults the pages in as writes would, without writing: whatever the range holds then
    // (even if it was unmapped and mapped again for something else) keeps its contents.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = address & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(first), address + length - first, MADV_POPULATE_WRITE);
#endif
}

} // namespace vandrel
