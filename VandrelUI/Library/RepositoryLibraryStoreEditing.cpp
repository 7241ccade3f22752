/*
 * Carries the edits made in the library window into the catalog: groups, order, additions,
 * relocation, opening and removal. An edit is written to the catalog first and `reload()` then
 * brings the store's state up to date, so the snapshot and tree are not edited by hand here. Where
 * a catalog or admission exception is caught and reported, its text goes to `errorMessage`.
 * Folders pass admission before the catalog or the open callback receives them. Dropped folders
 * join the single-folder path, one call for each accepted folder.
 */
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <algorithm>
#include <exception>

namespace vandrel {
namespace {

RepositoryRemovalRequest removalRequest(const UUID& id) {
    // One clock reading serves both dates, so the receipt lasts exactly 2,592,000 seconds (30
    // days) from the request: requested at 1,000, it expires at 2,593,000.
    const Date now = SystemClock::shared().now();
    return RepositoryRemovalRequest{
        .repositoryID = id,
        .requestedAt = now,
        .receiptExpiresAt = Date{now.secondsSince2001 + RepositoryLibraryStore::receiptLifetimeSeconds}};
}

} // namespace

void RepositoryLibraryStore::saveGroup(std::string_view name) {
    RepositoryGroupSnapshot created;
    try {
        created = catalog_->createGroup(name);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    reload();
    const RepositoryLibraryNodeID id = RepositoryLibraryNodeID::group(created.id);
    // Opened even while a search shows every row open, so that the group is still open once the search
    // is cleared.
    expandedItemIDs_.insert(id);
    // The set was changed directly rather than through `setExpandedItemIDs`, so the announcement
    // and the saving are done here.
    notify(Property::expandedItemIDs);
    writeExpansion();
    setSelectedItemIDs(NodeIDs{id});
}

void RepositoryLibraryStore::removeGroupFromLibrary(const UUID& groupID) {
    try {
        // Members go before their group, and an exception leaves the loop, so the group is deleted
        // only after each removal has returned. The reload waits until the walk over the snapshot
        // is over.
        for (const auto& repository : snapshot_.repositories) {
            if (repository.groupID == groupID) {
                (void)catalog_->removeFromLibrary(removalRequest(repository.id));
            }
        }
        catalog_->deleteGroup(groupID);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    reload();
}

void RepositoryLibraryStore::moveRepositories(const std::vector<UUID>& ids, std::optional<UUID> toGroup,
                                              std::optional<int> index) {
    // The container is renumbered whole in the order it shows, so a drop lands exactly where it was
    // made whatever orders the neighbours had.
    std::vector<RepositoryLibrarySnapshot::Repository> container;
    // With no `toGroup` this gathers the repositories that belong to no group. Repositories
    // arriving from another group are not in the container yet; they join at the insertion below.
    for (const auto& repository : snapshot_.repositories) {
        if (repository.groupID == toGroup) {
            container.push_back(repository);
        }
    }
    std::stable_sort(container.begin(), container.end(), libraryRepositoryPrecedes);
    const auto isMoved = [&](const UUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // The drop index counts the rows as the container shows them, the moved ones still in place; rows
    // moved from above the index no longer stand before it.
    std::size_t position = 0;
    std::vector<UUID> arranged;
    arranged.reserve(container.size() + ids.size());
    // Example: rows A, B, C, D with A dropped at index 2. A is skipped, B counts, C and D do not,
    // so `position` is 1 and the result is B, A, C, D. Using the index 2 directly would give B, C,
    // A, D.
    for (std::size_t row = 0; row < container.size(); ++row) {
        if (isMoved(container[row].id)) {
            continue;
        }
        // A negative index is raised to 0 before the cast, which would otherwise turn it into a
        // huge row number. An index past the end counts every remaining row and so appends.
        if (index && row < static_cast<std::size_t>(std::max(*index, 0))) {
            ++position;
        }
        arranged.push_back(container[row].id);
    }
    // A repeated id keeps its first place, so no repository is listed twice; the moved rows follow
    // the order of `ids`, not their old order.
    std::vector<UUID> moved;
    for (const UUID& id : ids) {
        if (std::find(moved.begin(), moved.end(), id) == moved.end()) {
            moved.push_back(id);
        }
    }
    arranged.insert(index ? arranged.begin() + static_cast<std::ptrdiff_t>(position) : arranged.end(),
                    moved.begin(), moved.end());
    if (!moved.empty()) {
        try {
            catalog_->arrangeRepositories(toGroup, arranged);
        } catch (const std::exception& error) {
            setErrorMessage(std::string(error.what()));
            return;
        }
    }
    reload();
}

void RepositoryLibraryStore::addRepository(const FileURL& url, std::optional<UUID> group) {
    try {
        admission_.admit(url);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    const auto record = catalog_->addRepository(url);
    // An explicit group wins over the selected one; with neither, the repository stays where the
    // catalog put it.
    const std::optional<UUID> target = group ? group : selectedGroupID();
    if (record && target) {
        try {
            catalog_->moveRepository(record->repositoryID, target, std::nullopt);
        } catch (const std::exception&) {
            // A group that went away leaves the repository ungrouped; nothing to tell.
        }
    }
    reload();
}

std::vector<FileURL> RepositoryLibraryStore::addDroppedFolders(const std::vector<FileURL>& urls,
                                                               std::optional<UUID> group) {
    std::vector<FileURL> skipped;
    for (const FileURL& url : urls) {
        // Admission, the root check and the catalog all get this same path, while the skipped list
        // keeps the caller's form.
        const FileURL standardized = standardizedFileURL(url);
        try {
            admission_.admit(standardized);
        } catch (const std::exception&) {
            skipped.push_back(url);
            continue;
        }
        if (!isGitRepositoryRoot(standardized)) {
            skipped.push_back(url);
            continue;
        }
        // Without a group, the selected group is looked up again for each folder, since
        // `addRepository` resolves it and reloads every time.
        addRepository(standardized, group);
    }
    return skipped;
}

void RepositoryLibraryStore::locateRepository(const UUID& id, const FileURL& url) {
    const FileURL standardized = standardizedFileURL(url);
    try {
        admission_.admit(standardized);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    if (!isGitRepositoryRoot(standardized)) {
        setErrorMessage(std::string(RepositoryLibraryStoreText::chooseRepositoryRoot));
        return;
    }
    try {
        // No security-scoped bookmarks on this platform: the stored path is the grant.
        catalog_->relocateRepository(id, standardized, std::nullopt);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    reload();
}

namespace {

// Walks depth first, so ids come out in tree order, each once even when several of its rows are
// chosen. A chosen group adds nothing by itself: its children are visited, but count only when
// their own row ids are in `ids`.
void collectRepositoryIDs(const std::vector<RepositoryLibraryNode>& nodes,
                          const RepositoryLibraryStore::NodeIDs& ids, std::vector<UUID>& found) {
    for (const RepositoryLibraryNode& node : nodes) {
        if (ids.contains(node.id) && node.repository &&
            std::find(found.begin(), found.end(), node.repository->id) == found.end()) {
            found.push_back(node.repository->id);
        }
        collectRepositoryIDs(node.children, ids, found);
    }
}

} // namespace

void RepositoryLibraryStore::openRepositories(const NodeIDs& ids) {
    // The ids are copied out before anything opens, so the loop does not depend on `tree_` staying
    // unchanged while the callback runs.
    std::vector<UUID> repositoryIDs;
    collectRepositoryIDs(tree_, ids, repositoryIDs);
    for (const UUID& id : repositoryIDs) {
        const auto found = repository(id);
        if (!found) {
            continue;
        }
        try {
            admission_.admit(found->url);
        } catch (const std::exception& error) {
            // A refusal skips only this repository: with the second of three refused, the first
            // and third still open. After several refusals the message is that of the last.
            setErrorMessage(std::string(error.what()));
            continue;
        }
        (void)catalog_->addRepository(found->url);
        // The callback is optional, and calling an empty `std::function` would throw.
        if (openRepository_) {
            openRepository_(found->url);
        }
    }
    reload();
}

void RepositoryLibraryStore::removeRepositoriesFromLibrary(const std::vector<UUID>& ids) {
    // The first exception ends the run, so the ids after it are not tried. Each id gets its own
    // request, with its own time and expiry.
    try {
        for (const UUID& id : ids) {
            (void)catalog_->removeFromLibrary(removalRequest(id));
        }
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    reload();
}

} // namespace vandrel
