#include "VandrelDomain/Remotes/CloneRequest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto CloneRequest::jsonFields() {
    return std::tuple{jsonField("remoteURL", &CloneRequest::remoteURL),
                      jsonField("destinationURL", &CloneRequest::destinationURL),
                      jsonField("branch", &CloneRequest::branch),
                      jsonField("recurseSubmodules", &CloneRequest::recurseSubmodules)};
}

template struct JSONForm<CloneRequest>;

} // namespace vandrel
