#include "VandrelDomain/WorkingTree/StashEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

StashOccurrenceID StashEntry::id() const {
    return StashOccurrenceID{index, objectID};
}

template struct JSONForm<StashEntry>;

} // namespace vandrel
