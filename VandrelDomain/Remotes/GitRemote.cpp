#include "VandrelDomain/Remotes/GitRemote.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

template struct JSONForm<GitRemote>;

} // namespace vandrel
