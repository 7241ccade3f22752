#pragma once

namespace vandrel {

// Hands the memory the allocator holds free back to the system, in every thread's arena. Freed memory
// otherwise stays resident: after a large read is turned into a compact form, the read's buffers,
// freed on a worker thread, would keep the process as large as it was while both existed. Costs a walk
// over the free memory, so it suits the end of large reads only.
void releaseFreedMemory() noexcept;

} // namespace vandrel
