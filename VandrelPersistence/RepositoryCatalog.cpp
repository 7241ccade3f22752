/*
 * Carries out the changes to single repository records and keeps three sorted lists in step with
 * the model context. A change edits a shared record object in place and then goes through
 * `saveChanges`, which saves the context and calls `reload` to fetch, sort and compare the lists
 * again. Launcher summaries take a path of their own: they are staged in records, collected in
 * `stagedRecords_`, and written together by `saveLauncherSummaries`, which reloads only when it
 * must. A failed save ends up in `errorMessage_`, which the next successful `reload` clears.
 */
#include "VandrelPersistence/RepositoryCatalog.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelPersistence/SQLiteDatabase.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

// An edit inside a record is no difference here; only added, removed, replaced or reordered
// objects are.
template <class Handle>
bool sameObjects(const std::vector<Handle>& lhs, const std::vector<Handle>& rhs) {
    return lhs == rhs; // shared_ptr equality is identity
}

// Gives every record after the first of its identifier a new one; returns whether it changed any.
bool normalizeRepositoryIdentifiers(const std::vector<RepositoryCatalog::RecordHandle>& records) {
    // The order of the input decides who keeps an identifier: `reload` passes the most recently
    // opened first, so with A, B, A the older A gets the new one.
    std::unordered_set<UUID> seen;
    bool changed = false;
    for (const auto& record : records) {
        if (seen.insert(record->repositoryID).second) {
            continue;
        }
        UUID replacement = UUID::random();
        // Checking against the identifiers met so far is enough: a later record that holds the
        // same one is given a new one when its turn comes.
        while (seen.contains(replacement)) {
            replacement = UUID::random();
        }
        record->repositoryID = replacement;
        seen.insert(replacement);
        changed = true;
    }
    return changed;
}

} // namespace

std::string validatedGroupName(std::string_view name) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        throw RepositoryCatalogError(RepositoryCatalogError::InvalidGroupName{});
    }
    // Copied into a string of its own, so the result does not depend on the caller's buffer.
    return std::string(trimmed);
}

bool libraryRepositoryOrder(const RepositoryRecord& lhs, const RepositoryRecord& rhs) {
    // Positions 2, none, 1 are listed as 1, 2, none.
    if (lhs.libraryOrder.has_value() != rhs.libraryOrder.has_value()) {
        return lhs.libraryOrder.has_value();
    }
    // Past the first test both have a position or neither has, so `rhs` can be read whenever `lhs`
    // has one. Equal positions fall through to the names.
    if (lhs.libraryOrder && *lhs.libraryOrder != *rhs.libraryOrder) {
        return *lhs.libraryOrder < *rhs.libraryOrder;
    }
    const auto byName = localizedStandardCompare(lhs.visibleName(), rhs.visibleName());
    if (byName != 0) {
        return byName < 0;
    }
    // The last tie-breaker keeps records with equal names in an order that does not depend on how
    // they were fetched.
    return lhs.path < rhs.path;
}

// Both arguments are kept as references, so the context and the clock must outlive the catalog. No
// observer can be registered yet when this first load runs.
RepositoryCatalog::RepositoryCatalog(ModelContext& modelContext, const Clock& clock)
    : context_(modelContext), clock_(clock) {
    reload();
}

std::size_t RepositoryCatalog::addObserver(std::function<void()> observer) {
    // Tokens only count up, so an old token does not remove an observer added later.
    const std::size_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void RepositoryCatalog::removeObserver(std::size_t token) {
    observers_.erase(token);
}

void RepositoryCatalog::notifyObservers() {
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    // Observers run in the order they were added. One removed during the round is still called in
    // it, and one added during the round is first called in the next.
    for (const auto& [token, observer] : observers) {
        observer();
    }
}

void RepositoryCatalog::setErrorMessage(std::optional<std::string> message) {
    // The same failure twice in a row notifies once.
    if (errorMessage_ == message) {
        return;
    }
    errorMessage_ = std::move(message);
    notifyObservers();
}

// Each list is published and announced before the next is fetched, so an observer called for the
// repositories can still see the old groups and receipts.
void RepositoryCatalog::reload() {
    try {
        auto records = context_.fetchAll<RepositoryRecord>();
        std::stable_sort(records.begin(), records.end(),
                         [](const RecordHandle& lhs, const RecordHandle& rhs) {
                             if (lhs->lastOpenedAt != rhs->lastOpenedAt) {
                                 return lhs->lastOpenedAt > rhs->lastOpenedAt;
                             }
                             return localizedStandardCompare(lhs->path, rhs->path) < 0;
                         });
        // New identifiers are saved before the list is published; if that save fails, the old list
        // stays. The context is called directly because `saveChanges` would enter `reload` again
        // from here.
        if (normalizeRepositoryIdentifiers(records)) {
            context_.save();
        }
        if (!sameObjects(recentRepositories_, records)) {
            recentRepositories_ = std::move(records);
            notifyObservers();
        }

        auto groups = context_.fetchAll<RepositoryGroupRecord>();
        std::stable_sort(groups.begin(), groups.end(), [](const GroupHandle& lhs, const GroupHandle& rhs) {
            return libraryGroupOrder(*lhs, *rhs);
        });
        if (!sameObjects(groups_, groups)) {
            groups_ = std::move(groups);
            notifyObservers();
        }

        auto receipts = context_.fetchAll<RemovedRepositoryReceiptRecord>();
        std::stable_sort(receipts.begin(), receipts.end(),
                         [](const ReceiptHandle& lhs, const ReceiptHandle& rhs) {
                             return lhs->removedAt > rhs->removedAt;
                         });
        if (!sameObjects(receipts_, receipts)) {
            receipts_ = std::move(receipts);
            notifyObservers();
        }
    } catch (const PersistentStoreError& error) {
        // Returning here skips the line that clears the message. Lists published before the
        // failure stay published.
        setErrorMessage(std::string(error.what()));
        return;
    }
    // Reached only after all three fetches worked, so one readable list is not enough to clear an
    // earlier error.
    setErrorMessage(std::nullopt);
}

void RepositoryCatalog::saveChanges() {
    try {
        context_.save();
    } catch (const PersistentStoreError& error) {
        // No reload follows a failed save: a successful one would clear the message just set.
        setErrorMessage(std::string(error.what()));
        throw;
    }
    // A failure in this reload is not thrown. The caller returns normally, since the save itself
    // worked, and `errorMessage_` tells of it.
    reload();
}

void RepositoryCatalog::saveChangesQuietly() {
    try {
        saveChanges();
    } catch (const PersistentStoreError&) {
        // Reported through errorMessage, as these operations promise.
    }
}

RepositoryCatalog::RecordHandle
RepositoryCatalog::addRepository(const FileURL& url, std::optional<ByteBuffer> securityScopedBookmark) {
    // `recordAtPath` compares text exactly, so the path is standardized first; otherwise two
    // spellings of one folder could end up as two records.
    const std::string path = standardizedPath(url);
    RecordHandle existing;
    try {
        existing = recordAtPath(path);
    } catch (const PersistentStoreError& error) {
        setErrorMessage(std::string(error.what()));
        return nullptr;
    }
    const Date now = clock_.now();
    if (existing) {
        // Without a new bookmark the stored one is kept.
        if (securityScopedBookmark) {
            existing->securityScopedBookmark = std::move(securityScopedBookmark);
        }
        existing->lastOpenedAt = now;
    } else {
        existing = std::make_shared<RepositoryRecord>(
            url, std::move(securityScopedBookmark), std::nullopt, RepositorySection::workingCopy, now,
            RepositoryRecord::libraryDefaultSidebarWidth, RepositoryRecord::libraryDefaultContentWidth);
        context_.insert(existing);
    }
    saveChangesQuietly();
    // A record comes back even when the save failed, so a non-null result alone does not prove
    // that it was stored.
    return existing;
}

void RepositoryCatalog::markOpened(const RecordHandle& record) {
    // The reload after the save sorts the record into its new place in the recent list.
    record->lastOpenedAt = clock_.now();
    saveChangesQuietly();
}

void RepositoryCatalog::deleteRecord(const RecordHandle& record) {
    context_.remove(record);
    saveChangesQuietly();
}

RepositoryCatalog::GroupHandle RepositoryCatalog::group(const UUID& groupID) {
    // Searches a fresh fetch, not `groups_`, which may be out of date when another catalog shares
    // the context.
    for (auto& group : context_.fetchAll<RepositoryGroupRecord>()) {
        if (group->id == groupID) {
            return group;
        }
    }
    throw RepositoryCatalogError(RepositoryCatalogError::GroupNotFound{groupID});
}

RepositoryCatalog::RecordHandle RepositoryCatalog::record(const UUID& repositoryID) {
    // An unknown identifier gives a null handle, where `group` throws; callers that need the
    // record must test for it.
    return context_.fetchRepository(repositoryID);
}

RepositoryCatalog::RecordHandle RepositoryCatalog::recordIfPresent(const UUID& repositoryID) noexcept {
    // Catching everything keeps the `noexcept` promise, but the caller cannot tell an unknown
    // repository from a failed lookup.
    try {
        return record(repositoryID);
    } catch (...) {
        return nullptr;
    }
}

RepositoryCatalog::RecordHandle RepositoryCatalog::recordAtPath(std::string_view path) {
    return context_.fetchRepositoryAtPath(path);
}

void RepositoryCatalog::setAlias(const std::optional<std::string>& alias, const UUID& repositoryID) {
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    // Stays empty for a missing alias and for one of white space alone, so both clear the stored
    // alias; "  Main " is stored as "Main".
    std::optional<std::string> trimmed;
    if (alias) {
        const std::string_view text = trimWhitespaceAndNewlines(*alias);
        if (!text.empty()) {
            trimmed = std::string(text);
        }
    }
    target->alias = std::move(trimmed);
    saveChanges();
}

void RepositoryCatalog::setAutomaticFetchEnabled(bool enabled, const UUID& repositoryID) {
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    if (target->automaticFetchEnabled == enabled) {
        return;
    }
    // Kept so that a failed save can put the flag back: the record object is shared, and its other
    // holders would otherwise see a setting that was not stored.
    const bool previous = target->automaticFetchEnabled;
    target->automaticFetchEnabled = enabled;
    try {
        saveChanges();
    } catch (const PersistentStoreError&) {
        target->automaticFetchEnabled = previous;
        throw;
    }
}

void RepositoryCatalog::storeLauncherSummary(const std::optional<RepositoryLauncherSummary>& summary,
                                             const UUID& repositoryID) {
    if (!summary) {
        const RecordHandle target = record(repositoryID);
        if (!target) {
            throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
        }
        target->setLauncherSummary(std::nullopt);
        stagedRecords_.push_back(target);
    } else if (!stageLauncherSummary(*summary, repositoryID)) {
        return;
    }
    // Writes everything staged so far, not just this record.
    saveLauncherSummaries();
}

bool RepositoryCatalog::stageLauncherSummary(const RepositoryLauncherSummary& summary,
                                             const UUID& repositoryID) {
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    return stageLauncherSummary(summary, target);
}

bool RepositoryCatalog::stageLauncherSummary(const RepositoryLauncherSummary& summary,
                                             const RecordHandle& target) {
    // The record itself decides, given the summary and the current time. A refusal leaves the
    // staging list as it was.
    if (!target->acceptLauncherSummary(summary, clock_.now())) {
        return false;
    }
    // A record that takes several summaries before the save is listed once; the comparison is by
    // object.
    if (std::find(stagedRecords_.begin(), stagedRecords_.end(), target) == stagedRecords_.end()) {
        stagedRecords_.push_back(target);
    }
    return true;
}

void RepositoryCatalog::saveLauncherSummaries() {
    // The list is emptied before the save, so records of a failed save are not tried again by the
    // next one, and an observer called from here can stage new summaries without disturbing this
    // batch.
    const std::vector<RecordHandle> records = std::exchange(stagedRecords_, {});
    ModelContext::SavedChanges saved;
    try {
        // Only the records that took a summary: the save costs what changed, not the whole library.
        saved = context_.saveRepositories(records);
    } catch (const PersistentStoreError& error) {
        setErrorMessage(std::string(error.what()));
        throw;
    }
    // A summary orders nothing and adds nothing, so the lists stay as they are unless the save carried
    // other changes or the last reload failed.
    const bool onlySummaries =
        !saved.insertsOrDeletions &&
        std::all_of(saved.updatedColumns.begin(), saved.updatedColumns.end(), [](const auto& column) {
            return column.first == "repository" && column.second == "launcherSummaryData";
        });
    // With an old error still showing, the reload is what brings the lists up to date and clears
    // the message.
    if (!onlySummaries || errorMessage_) {
        reload();
    }
}

void RepositoryCatalog::relocateRepository(const UUID& repositoryID, const FileURL& url,
                                           std::optional<ByteBuffer> securityScopedBookmark) {
    const std::string path = standardizedPath(url);
    // Finding the same repository at the path is allowed, so a record can be relocated to where it
    // already is, for instance to store a new bookmark.
    if (const RecordHandle holder = recordAtPath(path); holder && holder->repositoryID != repositoryID) {
        throw RepositoryCatalogError(RepositoryCatalogError::DuplicateRepositoryPath{path});
    }
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    // Path and display name change together, after both lookups have passed; alias, group and
    // position are left alone.
    target->path = path;
    target->displayName = lastPathComponent(url);
    if (securityScopedBookmark) {
        target->securityScopedBookmark = std::move(securityScopedBookmark);
    }
    saveChanges();
}

} // namespace vandrel
