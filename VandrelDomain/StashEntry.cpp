/*
 * Forms an entry's occurrence ID from its index and object ID.
 */
#include "VandrelDomain/StashEntry.hpp"

namespace vandrel {

StashOccurrenceID StashEntry::id() const {
    return StashOccurrenceID{index, objectID};
}

} // namespace vandrel
