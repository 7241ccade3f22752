#include "VandrelDomain/Remotes/GitRemote.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto GitRemote::jsonFields() {
    return std::tuple{jsonField("name", &GitRemote::name), jsonField("fetchURLs", &GitRemote::fetchURLs),
                      jsonField("pushURLs", &GitRemote::pushURLs)};
}

template struct JSONForm<GitRemote>;

} // namespace vandrel
