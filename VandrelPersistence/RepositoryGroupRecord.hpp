#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The stored record of one library group. Members point at their group through their own `groupID`;
// the group knows nothing of them. Shared like every record: identity is the object.
class RepositoryGroupRecord {
public:
    // Trims white space and line breaks off the name (an empty name is accepted here); without
    // `updatedAt` the record was last updated when it was created.
    RepositoryGroupRecord(UUID id, std::string_view name, double order, Date createdAt,
                          std::optional<Date> updatedAt = std::nullopt);
    // The empty record the store fills from a row.
    RepositoryGroupRecord() = default;

    UUID id;
    std::string name;
    double order = 0;
    Date createdAt;
    Date updatedAt;

    // The group as the library window receives it, with the given members in the given order.
    RepositoryGroupSnapshot snapshot(std::vector<UUID> repositoryIDs) const;
};

// Whether `lhs` is listed before `rhs`: lower `order` first, then the name in the file-browser order.
bool libraryGroupOrder(const RepositoryGroupRecord& lhs, const RepositoryGroupRecord& rhs);

} // namespace vandrel
