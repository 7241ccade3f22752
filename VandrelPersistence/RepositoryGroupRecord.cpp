/*
 * Builds group records, compares them for listing, and turns one into a snapshot once the caller
 * supplies its member ids.
 */
#include "VandrelPersistence/RepositoryGroupRecord.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <utility>

namespace vandrel {

RepositoryGroupRecord::RepositoryGroupRecord(UUID id, std::string_view name, double order, Date createdAt,
                                             std::optional<Date> updatedAt)
    : id(id), name(trimWhitespaceAndNewlines(name)), order(order), createdAt(createdAt),
      updatedAt(updatedAt.value_or(createdAt)) {}

RepositoryGroupSnapshot RepositoryGroupRecord::snapshot(std::vector<UUID> repositoryIDs) const {
    return RepositoryGroupSnapshot{
        .id = id, .name = name, .order = order, .repositoryIDs = std::move(repositoryIDs)};
}

bool libraryGroupOrder(const RepositoryGroupRecord& lhs, const RepositoryGroupRecord& rhs) {
    // The name counts only between equal orders. Two groups equal in both give false either way
    // round, as a sort comparison requires.
    if (lhs.order != rhs.order) {
        return lhs.order < rhs.order;
    }
    return localizedStandardCompare(lhs.name, rhs.name) < 0;
}

} // namespace vandrel
