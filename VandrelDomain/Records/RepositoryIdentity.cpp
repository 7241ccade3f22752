#include "VandrelDomain/Records/RepositoryIdentity.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryIdentity::jsonFields() {
    return std::tuple{jsonField("stableID", &RepositoryIdentity::stableID),
                      jsonField("displayName", &RepositoryIdentity::displayName),
                      jsonField("canonicalPath", &RepositoryIdentity::canonicalPath)};
}

template struct JSONForm<RepositoryIdentity>;

} // namespace vandrel
