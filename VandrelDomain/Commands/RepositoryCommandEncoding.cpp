// The writing of RepositoryCommand's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommandFields.hpp"

namespace vandrel {

template JSON JSONForm<RepositoryCommand>::encode(const RepositoryCommand&, const JSONEncoder&);

} // namespace vandrel
