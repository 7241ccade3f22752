#include "VandrelDomain/WorkingTree/StashOccurrenceID.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashOccurrenceID::jsonFields() {
    return std::tuple{jsonField("index", &StashOccurrenceID::index),
                      jsonField("objectID", &StashOccurrenceID::objectID)};
}

template struct JSONForm<StashOccurrenceID>;

} // namespace vandrel
