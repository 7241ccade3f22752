#include "VandrelPlatform/MemoryAllocator.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace memory_allocator_tests {

// How many of the range's pages are in memory.
std::size_t residentPages(void* start, std::size_t length) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((length + page - 1) / page);
    EXPECT_EQ(::mincore(start, length, resident.data()), 0);
    std::size_t count = 0;
    for (const unsigned char flags : resident) {
        count += flags & 1;
    }
    return count;
}

TEST(MemoryAllocator, MapsPagesForWritingWithoutChangingWhatTheyHoldAndLeavesAnUnmappedRangeAlone) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = 64;
    // Shared, as the window's drawing memory is: the pages come from a memory file.
    auto* memory = static_cast<unsigned char*>(
        ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    // The first page written, the others untouched; the range starts inside a page.
    std::memset(memory, 0x5a, page);
    EXPECT_EQ(residentPages(memory, pages * page), 1u);

    mapPagesForWriting(memory + 100, pages * page - 200);
    EXPECT_EQ(residentPages(memory, pages * page), pages);
    for (std::size_t index = 0; index < page; ++index) {
        ASSERT_EQ(memory[index], 0x5a);
    }
    for (std::size_t index = page; index < pages * page; ++index) {
        ASSERT_EQ(memory[index], 0);
    }

    ASSERT_EQ(::munmap(memory, pages * page), 0);
    mapPagesForWriting(memory, pages * page);
    mapPagesForWriting(nullptr, page);
}

} // namespace memory_allocator_tests
} // namespace vandrel
