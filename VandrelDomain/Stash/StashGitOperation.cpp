#include "VandrelDomain/Stash/StashGitOperation.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

template struct JSONForm<StashObjectPreparation>;
template struct JSONForm<StashPreparedObjects>;
template struct JSONForm<StashPrivateIndexCommand>;
template struct JSONForm<StashGitOperation>;

} // namespace vandrel
