// The hashing of RepositoryCommand's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommandFields.hpp"

namespace vandrel {

template std::size_t JSONForm<RepositoryCommand>::hash(const RepositoryCommand&);

} // namespace vandrel
