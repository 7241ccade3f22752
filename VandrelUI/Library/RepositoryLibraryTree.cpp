/*
 * Turns the library's stored data and the user's query into the rows of an outline, and supplies
 * the matching and ordering rules those rows follow. makeRepositoryLibraryTree first merges live
 * values into copies of the repositories, then builds Recent, the groups, Ungrouped and the
 * removed receipts in that order. Repositories in groups and in Ungrouped go through
 * containerRows, which sorts, filters and converts them. Every text match ends in
 * libraryTextContains, and the query must already be trimmed by then. Nothing is kept between
 * calls, so each call builds its tree afresh.
 */
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextCase.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel {
namespace {

using Repository = RepositoryLibrarySnapshot::Repository;

// The folder's path as the user reads it: a directory URL's trailing "/" is no part of it.
std::string folderPath(const FileURL& url) {
    std::string path = url.path();
    // The size check keeps the root path "/" from becoming empty; "/work/app//" becomes
    // "/work/app".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// A repository with no entry gets nullopt rather than a default state, so its row carries no
// update information at all.
std::optional<LibraryAutomaticUpdateState>
updateState(const std::unordered_map<UUID, LibraryAutomaticUpdateState>& states, const UUID& id) {
    const auto found = states.find(id);
    return found == states.end() ? std::nullopt : std::optional(found->second);
}

// The occurrence goes into the item from which both the row's ID and its kind are made, since one
// repository can have a row under Recent and another under its group or Ungrouped.
RepositoryLibraryNode repositoryRow(const Repository& repository, RepositoryLibraryItemOccurrence occurrence,
                                    const std::unordered_map<UUID, LibraryAutomaticUpdateState>& states) {
    const RepositoryLibraryItemID item{.repositoryID = repository.id, .occurrence = occurrence};
    return RepositoryLibraryNode{
        .id = RepositoryLibraryNodeID::repository(item),
        .kind = {RepositoryLibraryNodeKind::Repository{item}},
        .title = repository.visibleName(),
        .subtitle = folderPath(repository.url),
        .repository = repository,
        .receipt = std::nullopt,
        .children = {},
        .remoteUpdate = updateState(states, repository.id),
    };
}

// Takes its children by value and moves them in, so callers hand over finished rows. It accepts an
// empty list; leaving out empty sections is up to the caller.
RepositoryLibraryNode section(RepositoryLibraryNodeID id, std::string_view title,
                              std::vector<RepositoryLibraryNode> children) {
    return RepositoryLibraryNode{.id = std::move(id),
                                 .kind = {RepositoryLibraryNodeKind::Section{}},
                                 .title = std::string(title),
                                 .subtitle = std::nullopt,
                                 .repository = std::nullopt,
                                 .receipt = std::nullopt,
                                 .children = std::move(children),
                                 .remoteUpdate = std::nullopt};
}

std::vector<RepositoryLibraryNode>
containerRows(std::vector<Repository> members, std::string_view title, std::string_view query,
              const std::unordered_map<UUID, LibraryAutomaticUpdateState>& states) {
    // Sorting comes before filtering, which only removes elements, so the order survives. The sort
    // is stable: members that compare equal stay in input order and rows do not swap between
    // builds.
    std::stable_sort(members.begin(), members.end(), libraryRepositoryPrecedes);
    std::vector<RepositoryLibraryNode> rows;
    for (const Repository& member : filterLibraryRepositories(std::move(members), title, query)) {
        rows.push_back(repositoryRow(member, RepositoryLibraryItemOccurrence::library, states));
    }
    return rows;
}

// Checks the alias, the display name and the shown folder path. The display name is searched even
// when an alias replaces it as the row's title, so a receipt can match on text its title does not
// show.
bool receiptMatches(const RemovedRepositoryReceipt& receipt, std::string_view query) {
    return (receipt.alias && libraryTextContains(*receipt.alias, query)) ||
           libraryTextContains(receipt.displayName, query) ||
           libraryTextContains(folderPath(receipt.repositoryURL), query);
}

} // namespace

// The failure count is taken from the list itself, so it cannot disagree with the recorded
// failures; the other two are separate counters.
std::string RepositoryLibraryBatchResult::summary() const {
    return "Moved " + std::to_string(moved) + " \u00B7 Already missing " + std::to_string(alreadyMissing) +
           " \u00B7 Failed " + std::to_string(failures.size());
}

bool libraryTextContains(std::string_view text, std::string_view query) {
    if (query.empty()) {
        return true;
    }
    // Both sides go through the same lowercasing, so the query "REPO" is found in "MyRepo" as
    // "repo" within "myrepo".
    return localizedLowercase(text).find(localizedLowercase(query)) != std::string::npos;
}

// The explicit order decides first and the name only breaks ties: order 1 "Zoo" comes before order
// 2 "Ant", while two groups of order 1 are sorted by name.
bool libraryGroupPrecedes(const RepositoryGroupSnapshot& a, const RepositoryGroupSnapshot& b) {
    if (a.order != b.order) {
        return a.order < b.order;
    }
    return localizedStandardCompare(a.name, b.name) < 0;
}

bool libraryRepositoryPrecedes(const Repository& a, const Repository& b) {
    // Repositories with an explicit order come before those without one, whatever their names.
    // With Beta at 2, Alpha at 5 and Aaa unordered, the result is Beta, Alpha, Aaa.
    if (a.order.has_value() != b.order.has_value()) {
        return a.order.has_value();
    }
    // Both sides have an order here or neither does, so testing a.order is enough before
    // dereferencing both. Equal orders and two missing orders fall through to the visible name.
    if (a.order && *a.order != *b.order) {
        return *a.order < *b.order;
    }
    return localizedStandardCompare(a.visibleName(), b.visibleName()) < 0;
}

// Takes the list by value so that it can be trimmed in place and returned. With the query "wor", a
// container titled "Work" returns all its members, even those that do not match themselves.
std::vector<Repository> filterLibraryRepositories(std::vector<Repository> repositories,
                                                  std::string_view containerTitle, std::string_view query) {
    if (query.empty() || libraryTextContains(containerTitle, query)) {
        return repositories;
    }
    std::erase_if(repositories, [&](const Repository& repository) {
        return !repositoryMatchesLibraryQuery(repository, query);
    });
    return repositories;
}

// The cheap text fields are tried first, then the name held by the summary's head. A repository
// without a summary can therefore match only on alias, display name or path.
bool repositoryMatchesLibraryQuery(const Repository& repository, std::string_view query) {
    if ((repository.alias && libraryTextContains(*repository.alias, query)) ||
        libraryTextContains(repository.displayName, query) ||
        libraryTextContains(folderPath(repository.url), query)) {
        return true;
    }
    if (!repository.summary) {
        return false;
    }
    // Only the Named and Unborn heads carry a name to search; any other alternative counts as no
    // match.
    const auto& head = repository.summary->head.value;
    if (const auto* named = std::get_if<RepositoryLauncherHead::Named>(&head)) {
        return libraryTextContains(named->name, query);
    }
    if (const auto* unborn = std::get_if<RepositoryLauncherHead::Unborn>(&head)) {
        return libraryTextContains(unborn->name, query);
    }
    return false;
}

std::vector<RepositoryLibraryNode> makeRepositoryLibraryTree(const RepositoryLibraryTreeInputs& inputs) {
    const std::string_view query = trimWhitespaceAndNewlines(inputs.query);
    // Decided after trimming, so a query of spaces alone counts as no search and Recent stays
    // visible.
    const bool searching = !query.empty();

    std::vector<Repository> effective;
    effective.reserve(inputs.repositories.size());
    std::unordered_map<UUID, std::size_t> indexByID;
    for (const Repository& repository : inputs.repositories) {
        // The index is the position the copy is about to take in effective, so a repository that
        // is emplaced must also be pushed. A repeated ID fails to insert and is skipped: the first
        // entry wins.
        if (!indexByID.emplace(repository.id, effective.size()).second) {
            continue;
        }
        // The inputs are const references, so live values go into a copy. An ID missing from
        // either map keeps the value from the snapshot.
        Repository copy = repository;
        if (const auto summary = inputs.liveSummaries.find(repository.id);
            summary != inputs.liveSummaries.end()) {
            copy.summary = summary->second;
        }
        if (const auto available = inputs.availability.find(repository.id);
            available != inputs.availability.end()) {
            copy.availability = available->second;
        }
        effective.push_back(std::move(copy));
    }

    std::vector<RepositoryLibraryNode> tree;
    if (!searching) {
        std::vector<RepositoryLibraryNode> recent;
        // Rows follow the order of the recent IDs, not the library's sort order. An ID that no
        // longer belongs to a repository is passed over.
        for (const UUID& id : inputs.recentRepositoryIDs) {
            if (const auto found = indexByID.find(id); found != indexByID.end()) {
                recent.push_back(repositoryRow(effective[found->second],
                                               RepositoryLibraryItemOccurrence::recent,
                                               inputs.remoteUpdateStates));
            }
        }
        if (!recent.empty()) {
            tree.push_back(section(RepositoryLibraryNodeID::recentSection(),
                                   RepositoryLibraryText::recentSection, std::move(recent)));
        }
    }

    std::vector<RepositoryGroupSnapshot> groups = inputs.groups;
    std::stable_sort(groups.begin(), groups.end(), libraryGroupPrecedes);
    std::unordered_map<UUID, std::vector<Repository>> membersByGroup;
    std::vector<Repository> ungrouped;
    for (const Repository& repository : effective) {
        if (repository.groupID) {
            membersByGroup[*repository.groupID].push_back(repository);
        } else {
            ungrouped.push_back(repository);
        }
    }
    for (const RepositoryGroupSnapshot& group : groups) {
        auto members = membersByGroup.find(group.id);
        // The members are copied, not moved, out of the map; a group without members gets an empty
        // list.
        auto rows =
            containerRows(members == membersByGroup.end() ? std::vector<Repository>{} : members->second,
                          group.name, query, inputs.remoteUpdateStates);
        // An empty group stays visible in normal use but is dropped during a search, even when its
        // own title matches, because there are no rows to show.
        if (searching && rows.empty()) {
            continue;
        }
        tree.push_back(RepositoryLibraryNode{.id = RepositoryLibraryNodeID::group(group.id),
                                             .kind = {RepositoryLibraryNodeKind::Group{group.id}},
                                             .title = group.name,
                                             .subtitle = std::nullopt,
                                             .repository = std::nullopt,
                                             .receipt = std::nullopt,
                                             .children = std::move(rows),
                                             .remoteUpdate = std::nullopt});
    }

    auto ungroupedRows = containerRows(std::move(ungrouped), RepositoryLibraryText::ungroupedSection, query,
                                       inputs.remoteUpdateStates);
    // Unlike a group, Ungrouped disappears whenever it has no rows, searching or not.
    if (!ungroupedRows.empty()) {
        tree.push_back(section(RepositoryLibraryNodeID::ungroupedSection(),
                               RepositoryLibraryText::ungroupedSection, std::move(ungroupedRows)));
    }

    std::vector<RemovedRepositoryReceipt> receipts;
    for (const RemovedRepositoryReceipt& receipt : inputs.removedRepositories) {
        // A receipt whose expiry equals now is already left out.
        if (receipt.expiresAt > inputs.now && (!searching || receiptMatches(receipt, query))) {
            receipts.push_back(receipt);
        }
    }
    // Newest removal first; receipts removed at the same moment keep their input order.
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const auto& a, const auto& b) { return a.removedAt > b.removedAt; });
    std::vector<RepositoryLibraryNode> receiptRows;
    // The loop variable is a non-const reference because the receipt is moved into its row.
    // Designated initialisers run in the order written, so the ID, title and subtitle are read
    // before the move empties the receipt; keep .receipt after them.
    for (RemovedRepositoryReceipt& receipt : receipts) {
        receiptRows.push_back(RepositoryLibraryNode{
            .id = RepositoryLibraryNodeID::receipt(receipt.id),
            .kind = {RepositoryLibraryNodeKind::Removed{receipt.id}},
            .title = receipt.alias ? *receipt.alias : receipt.displayName,
            .subtitle = folderPath(receipt.repositoryURL),
            .repository = std::nullopt,
            .receipt = std::move(receipt),
            .children = {},
            .remoteUpdate = std::nullopt,
        });
    }
    if (!receiptRows.empty()) {
        tree.push_back(section(RepositoryLibraryNodeID::removedSection(),
                               RepositoryLibraryText::removedSection, std::move(receiptRows)));
    }
    return tree;
}

RepositoryLibraryRefreshScheduling RepositoryLibraryRefreshScheduling::system() {
    // The clock is stored as a function, so the time is read at each call and not fixed when this
    // object is made.
    return RepositoryLibraryRefreshScheduling{.now = [] { return SystemClock::shared().now(); },
                                              .timers = RepositoryStoreScheduler::qtTimers()};
}

} // namespace vandrel
