/*
 * Lists the JSON fields of a stash entry, compiles its JSON form and derives its occurrence ID.
 */
#include "VandrelDomain/WorkingTree/StashEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashEntry::jsonFields() {
    return std::tuple{
        jsonField("index", &StashEntry::index), jsonField("referenceName", &StashEntry::referenceName),
        jsonField("objectID", &StashEntry::objectID), jsonField("subject", &StashEntry::subject),
        jsonField("createdAt", &StashEntry::createdAt)};
}

StashOccurrenceID StashEntry::id() const {
    // Built anew on each call, so it follows any later change to either field.
    return StashOccurrenceID{index, objectID};
}

template struct JSONForm<StashEntry>;

} // namespace vandrel
