/*
 * Gives the library snapshot, its groups and repositories, and the row identity their JSON form
 * through one table of key and member pairs per type. The explicit instantiations at the end match
 * the header's extern template declarations, so code that includes the header links to the coding
 * compiled here. Every table has a deduced return type, so its body must stand above the point
 * that uses it.
 */
#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryLibraryItemID::jsonFields() {
    return std::tuple{jsonField("repositoryID", &RepositoryLibraryItemID::repositoryID),
                      jsonField("occurrence", &RepositoryLibraryItemID::occurrence)};
}

constexpr auto RepositoryGroupSnapshot::jsonFields() {
    return std::tuple{jsonField("id", &RepositoryGroupSnapshot::id),
                      jsonField("name", &RepositoryGroupSnapshot::name),
                      jsonField("order", &RepositoryGroupSnapshot::order),
                      jsonField("repositoryIDs", &RepositoryGroupSnapshot::repositoryIDs)};
}

constexpr auto RepositoryLibrarySnapshot::Repository::jsonFields() {
    // A member added to the struct needs an entry here too, or JSON would drop it while equality
    // still compares it.
    return std::tuple{jsonField("id", &Repository::id),
                      jsonField("url", &Repository::url),
                      jsonField("displayName", &Repository::displayName),
                      jsonField("alias", &Repository::alias),
                      jsonField("groupID", &Repository::groupID),
                      jsonField("order", &Repository::order),
                      jsonField("lastOpenedAt", &Repository::lastOpenedAt),
                      jsonField("summary", &Repository::summary),
                      jsonField("availability", &Repository::availability),
                      jsonField("automaticFetchEnabled", &Repository::automaticFetchEnabled)};
}

constexpr auto RepositoryLibrarySnapshot::jsonFields() {
    using S = RepositoryLibrarySnapshot;
    return std::tuple{jsonField("groups", &S::groups), jsonField("repositories", &S::repositories),
                      jsonField("recentRepositoryIDs", &S::recentRepositoryIDs),
                      jsonField("removedRepositories", &S::removedRepositories)};
}

std::string RepositoryLibraryItemID::id() const {
    // The place comes first, so one repository gives different texts in the recent section and in
    // its group. JSON does not use this text: it stores the two fields under their own keys.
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
