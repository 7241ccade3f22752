#pragma once

#include <cstdint>

namespace vandrel {

// The length of the marker runs Git writes into a conflicted file unless its conflict-marker-size
// attribute sets another.
inline constexpr std::int64_t defaultConflictMarkerSize = 7;

} // namespace vandrel
