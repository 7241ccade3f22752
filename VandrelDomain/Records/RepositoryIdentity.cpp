#include "VandrelDomain/Records/RepositoryIdentity.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

template struct JSONForm<RepositoryIdentity>;

} // namespace vandrel
