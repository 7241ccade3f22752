#include "VandrelDomain/WorkingTree/StashEntry.hpp"

namespace vandrel {

StashOccurrenceID StashEntry::id() const {
    return StashOccurrenceID{index, objectID};
}

} // namespace vandrel
