// The comparison of RepositoryCommand's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Commands/RepositoryCommand.hpp"

namespace vandrel {

bool operator==(const RepositoryCommand&, const RepositoryCommand&) = default;

} // namespace vandrel
