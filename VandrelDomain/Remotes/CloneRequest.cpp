#include "VandrelDomain/Remotes/CloneRequest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

template struct JSONForm<CloneRequest>;

} // namespace vandrel
