#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

std::string RepositoryLibraryItemID::id() const {
    std::string text(rawValue(occurrence));
    text += ':';
    text += repositoryID.text();
    return text;
}

template struct JSONForm<RepositoryLibraryItemID>;
template struct JSONForm<RepositoryGroupSnapshot>;
template struct JSONForm<RepositoryLibrarySnapshot::Repository>;
template struct JSONForm<RepositoryLibrarySnapshot>;

} // namespace vandrel
