#pragma once

#include <cstddef>

namespace vandrel {

// Sets how the allocator keeps memory, once (the application does once its first frame is drawn). By
// default it raises the size from which blocks are mapped of their own to the largest block freed so far
// and keeps a heap per thread, so the large, short-lived buffers of a read (a page of tens of thousands
// of history rows, a whole status) are carved from heaps that long-lived values share afterwards and
// never go back to the system. Fixed limits let freed buffers go back: a long history then costs what its
// values need. Threads keep a heap they took before the call.
void configureMemoryAllocator() noexcept;

// Hands the memory the allocator holds free back to the system, in every thread's heap. Costs a walk
// over the free memory, so it suits the end of large reads only.
void releaseFreedMemory() noexcept;

// Has the system map every page of the range for writing now, leaving what it holds as it is, so that
// the first writes to it do not stop at each page. Meant to run beside the thread that writes, on memory
// it is about to fill; a range that is no longer mapped (or a system without the request) is left alone.
void mapPagesForWriting(const void* start, std::size_t length) noexcept;

} // namespace vandrel
