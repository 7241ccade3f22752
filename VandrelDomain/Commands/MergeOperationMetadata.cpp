#include "VandrelDomain/Commands/MergeOperationMetadata.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto MergeOperationMetadata::jsonFields() {
    return std::tuple{jsonField("headObjectIDs", &MergeOperationMetadata::headObjectIDs),
                      jsonField("message", &MergeOperationMetadata::message),
                      jsonField("unsupportedReason", &MergeOperationMetadata::unsupportedReason)};
}

template struct JSONForm<MergeOperationMetadata>;

} // namespace vandrel
