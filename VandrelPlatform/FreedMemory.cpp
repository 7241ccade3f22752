/*
 * Trims the heap through malloc_trim on glibc; does nothing elsewhere.
 */
#include "VandrelPlatform/FreedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandrel {

void releaseFreedMemory() noexcept {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

} // namespace vandrel
