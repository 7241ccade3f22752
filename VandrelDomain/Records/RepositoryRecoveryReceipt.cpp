#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

template struct JSONForm<RepositoryRecoveryReceipt>;

} // namespace vandrel
