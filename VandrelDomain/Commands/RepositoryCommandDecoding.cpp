// The reading of RepositoryCommand's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommandFields.hpp"

namespace vandrel {

template RepositoryCommand JSONForm<RepositoryCommand>::decode(const JSON&, JSONDecoder&);

} // namespace vandrel
