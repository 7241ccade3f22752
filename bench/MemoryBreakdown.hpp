#pragma once

// Where a process's resident memory lies, for the memory benchmarks to print beside their figures: the
// anonymous and file-backed parts of the resident set, and what the allocator holds in use and free; and
// the peak of the resident set over a stretch of work.

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandrel::bench {

// A value in kilobytes of /proc/self/status ("RssAnon", "RssFile", ...), 0 when absent.
inline long ownStatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// One line: resident memory split into anonymous and file-backed pages, and the allocator's blocks in
// use, free in its heaps, and mapped of their own.
inline void printMemoryBreakdown(const char* when) {
    std::printf("    memory %s: resident %ld kB (anonymous %ld, files %ld)", when,
                ownStatusKilobytes("VmRSS"), ownStatusKilobytes("RssAnon"),
                ownStatusKilobytes("RssFile") + ownStatusKilobytes("RssShmem"));
#if defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    std::printf("; allocated %zu kB in use, %zu kB free in the heaps, %zu kB mapped blocks",
                info.uordblks / 1024, info.fordblks / 1024, info.hblkhd / 1024);
#endif
    std::printf("\n");
    std::fflush(stdout);
}

// Starts a new peak of the resident set ("VmHWM") at what is resident now, with the allocator's free
// pages handed back first, so that a following peak counts only the pages touched from here on. False
// where the kernel does not allow it.
inline bool resetPeakResident() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

} // namespace vandrel::bench
