#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <cstdint>
#include <tuple>

namespace vandrel {

// One stash at one position of the stash list. A stash is named by its commit and its position
// together: after a newer stash is pushed, the same commit at the next position is another occurrence,
// so an action prepared for one occurrence cannot silently reach a different stash.
struct StashOccurrenceID {
    // The number in the stash's reflog name; 0 is the newest stash.
    std::int64_t index = 0;
    GitObjectID objectID;

    friend bool operator==(const StashOccurrenceID&, const StashOccurrenceID&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<StashOccurrenceID>;

} // namespace vandrel
