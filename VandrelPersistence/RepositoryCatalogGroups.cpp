/*
 * Changes groups and the placement of repositories in them, and builds the snapshot of the whole
 * library. The changing operations do their checks and lookups on fresh fetches before they touch
 * a record, so a refused request leaves nothing half done, and they finish with a single
 * `saveChanges`. The snapshot only reads: it sorts its own fetched lists and copies them into
 * plain values, independent of the lists the catalog publishes.
 */
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vandrel {

namespace {

// Group names are the same when they differ only in letter case or diacritics (Work, work, Wórk).
bool sameGroupName(std::string_view lhs, std::string_view rhs) {
    // Folding serves the comparison only; the stored name keeps its letter case and accents.
    return caseAndDiacriticFolded(lhs) == caseAndDiacriticFolded(rhs);
}

} // namespace

RepositoryGroupSnapshot RepositoryCatalog::createGroup(std::string_view name, std::optional<double> order) {
    const std::string trimmed = validatedGroupName(name);
    const auto groups = context_.fetchAll<RepositoryGroupRecord>();
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const GroupHandle& group) { return sameGroupName(group->name, trimmed); })) {
        throw RepositoryCatalogError(RepositoryCatalogError::DuplicateGroupName{trimmed});
    }
    // A position that is not a number would make the group order meaningless.
    if (order && !std::isfinite(*order)) {
        throw RepositoryCatalogError(RepositoryCatalogError::InvalidOrder{});
    }
    // Without a given position the group goes last: 0 for the first group, otherwise the highest
    // position plus one, so 0 and 2.5 lead to 3.5.
    double position = 0;
    if (order) {
        position = *order;
    } else if (!groups.empty()) {
        const auto last = std::max_element(
            groups.begin(), groups.end(),
            [](const GroupHandle& lhs, const GroupHandle& rhs) { return lhs->order < rhs->order; });
        position = (*last)->order + 1;
    }
    // One reading of the clock serves both time stamps of the new group.
    const Date now = clock_.now();
    auto group = std::make_shared<RepositoryGroupRecord>(UUID::random(), trimmed, position, now, now);
    context_.insert(group);
    saveChanges();
    // A new group has no members, hence the empty list.
    return group->snapshot({});
}

void RepositoryCatalog::renameGroup(const UUID& groupID, std::string_view name) {
    const std::string trimmed = validatedGroupName(name);
    const auto groups = context_.fetchAll<RepositoryGroupRecord>();
    const auto target = std::find_if(groups.begin(), groups.end(),
                                     [&](const GroupHandle& group) { return group->id == groupID; });
    if (target == groups.end()) {
        throw RepositoryCatalogError(RepositoryCatalogError::GroupNotFound{groupID});
    }
    // The group itself is left out of the comparison, so a change of letter case alone, Work to
    // work, is accepted.
    if (std::any_of(groups.begin(), groups.end(), [&](const GroupHandle& group) {
            return group != *target && sameGroupName(group->name, trimmed);
        })) {
        throw RepositoryCatalogError(RepositoryCatalogError::DuplicateGroupName{trimmed});
    }
    (*target)->name = trimmed;
    (*target)->updatedAt = clock_.now();
    saveChanges();
}

void RepositoryCatalog::reorderGroups(const UUID& groupID, double order) {
    // Infinity is refused along with NaN: the next group created without a position would get
    // infinity plus one, which is infinity again, and the two would tie.
    if (!std::isfinite(order)) {
        throw RepositoryCatalogError(RepositoryCatalogError::InvalidOrder{});
    }
    const GroupHandle target = group(groupID);
    // Only this group's position changes. To put it between groups at 1 and 2, a caller can pass
    // 1.5.
    target->order = order;
    target->updatedAt = clock_.now();
    saveChanges();
}

void RepositoryCatalog::deleteGroup(const UUID& groupID) {
    const GroupHandle target = group(groupID);
    // Members are released in the same save that removes the group, so no stored repository is
    // left pointing to a group that is gone.
    for (const auto& record : context_.fetchAll<RepositoryRecord>()) {
        if (record->groupID == groupID) {
            record->groupID.reset();
        }
    }
    context_.remove(target);
    saveChanges();
}

void RepositoryCatalog::moveRepository(const UUID& repositoryID, std::optional<UUID> groupID,
                                       std::optional<double> order) {
    // Called only for the exception it throws when the group does not exist.
    if (groupID) {
        (void)group(*groupID);
    }
    if (order && !std::isfinite(*order)) {
        throw RepositoryCatalogError(RepositoryCatalogError::InvalidOrder{});
    }
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    target->groupID = groupID;
    target->libraryOrder = order;
    saveChanges();
}

void RepositoryCatalog::arrangeRepositories(std::optional<UUID> groupID,
                                            const std::vector<UUID>& orderedIDs) {
    if (groupID) {
        (void)group(*groupID);
    }
    // The handles are collected in a first pass and changed in a second, so an unknown identifier
    // at the end of the list cannot leave the earlier ones already moved.
    std::vector<RecordHandle> targets;
    targets.reserve(orderedIDs.size());
    for (const UUID& repositoryID : orderedIDs) {
        RecordHandle target = record(repositoryID);
        if (!target) {
            throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
        }
        targets.push_back(std::move(target));
    }
    // Listing C, A, B gives them 0, 1 and 2. An identifier listed twice ends up with its last
    // index, and repositories not listed keep their group and position.
    for (std::size_t index = 0; index < targets.size(); ++index) {
        targets[index]->groupID = groupID;
        targets[index]->libraryOrder = static_cast<double>(index);
    }
    saveChanges();
}

RepositoryLibrarySnapshot RepositoryCatalog::librarySnapshot(int recentLimit) {
    auto records = context_.fetchAll<RepositoryRecord>();
    std::stable_sort(records.begin(), records.end(), [](const RecordHandle& lhs, const RecordHandle& rhs) {
        return libraryRepositoryOrder(*lhs, *rhs);
    });
    auto groups = context_.fetchAll<RepositoryGroupRecord>();
    std::stable_sort(groups.begin(), groups.end(), [](const GroupHandle& lhs, const GroupHandle& rhs) {
        return libraryGroupOrder(*lhs, *rhs);
    });
    auto receipts = context_.fetchAll<RemovedRepositoryReceiptRecord>();
    std::stable_sort(
        receipts.begin(), receipts.end(),
        [](const ReceiptHandle& lhs, const ReceiptHandle& rhs) { return lhs->removedAt > rhs->removedAt; });

    RepositoryLibrarySnapshot snapshot;
    // Filled while walking the sorted records, so each group's members come out in library order
    // without another sort.
    std::unordered_map<UUID, std::vector<UUID>> members;
    for (const auto& record : records) {
        snapshot.repositories.push_back(RepositoryLibrarySnapshot::Repository{
            .id = record->repositoryID,
            .url = record->repositoryURL(),
            .displayName = record->displayName,
            .alias = record->alias,
            .groupID = record->groupID,
            .order = record->libraryOrder,
            .lastOpenedAt = record->lastOpenedAt,
            .summary = record->launcherSummary(),
            // The catalog never looks at the file system; the library store checks availability.
            .availability = RepositoryAvailability::unknown,
            .automaticFetchEnabled = record->automaticFetchEnabled});
        // A repository whose group no longer exists still appears in the snapshot with that
        // identifier, but in no group's member list.
        if (record->groupID) {
            members[*record->groupID].push_back(record->repositoryID);
        }
    }
    for (const auto& group : groups) {
        // A group without members has no entry in the map and gets an empty list.
        auto found = members.find(group->id);
        snapshot.groups.push_back(
            group->snapshot(found != members.end() ? found->second : std::vector<UUID>{}));
    }
    // The copy starts in library order and the sort is stable, so repositories opened at the same
    // time stay in library order; `reload` settles such ties by path.
    auto recent = records;
    std::stable_sort(recent.begin(), recent.end(), [](const RecordHandle& lhs, const RecordHandle& rhs) {
        return lhs->lastOpenedAt > rhs->lastOpenedAt;
    });
    // Compared as signed numbers, so that a negative limit becomes 0 and not a huge unsigned
    // count; a limit of 10 with 4 records keeps 4.
    const auto kept = static_cast<std::size_t>(
        std::clamp<long long>(recentLimit, 0, static_cast<long long>(recent.size())));
    for (std::size_t index = 0; index < kept; ++index) {
        snapshot.recentRepositoryIDs.push_back(recent[index]->repositoryID);
    }
    for (const auto& receipt : receipts) {
        snapshot.removedRepositories.push_back(receipt->receipt());
    }
    return snapshot;
}

} // namespace vandrel
