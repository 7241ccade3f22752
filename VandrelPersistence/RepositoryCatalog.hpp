#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelDomain/Library/RepositoryRemoval.hpp"
#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelPersistence/RemovedRepositoryReceiptRecord.hpp"
#include "VandrelPersistence/RepositoryCatalogError.hpp"
#include "VandrelPersistence/RepositoryGroupRecord.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPlatform/Clock.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The one way to read and change the library: repository records, groups and removal receipts in the
// model context, with the three kinds as lists as of the last reload.
//
// A changing operation validates and looks up first (an error there changes nothing and leaves
// `errorMessage` alone), then changes records, saves once and reloads on success. A failed save sets
// `errorMessage` to the error's description and throws it (the non-throwing `addRepository`,
// `markOpened` and `deleteRecord` only set it); the context has then rolled the changes back.
//
// Several catalogs may share one context; they share its record objects, but each one's lists change
// only when it reloads. Main thread only.
class RepositoryCatalog {
public:
    using RecordHandle = std::shared_ptr<RepositoryRecord>;
    using GroupHandle = std::shared_ptr<RepositoryGroupRecord>;
    using ReceiptHandle = std::shared_ptr<RemovedRepositoryReceiptRecord>;

    // Loads the lists at once; a store that cannot be read leaves `errorMessage` set.
    explicit RepositoryCatalog(ModelContext& modelContext, const Clock& clock = SystemClock::shared());

    // Every record, most recently opened first (equal times by path in the file-browser order).
    const std::vector<RecordHandle>& recentRepositories() const noexcept { return recentRepositories_; }
    // Every group in group order.
    const std::vector<GroupHandle>& groups() const noexcept { return groups_; }
    // Every receipt, latest removal first.
    const std::vector<ReceiptHandle>& removedRepositoryReceipts() const noexcept { return receipts_; }
    // The description of the last failed reload or save; none after a successful reload.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }

    // Called after an observed field took a different value (lists compared by record identity).
    // Returns a token for `removeObserver`.
    std::size_t addObserver(std::function<void()> observer);
    void removeObserver(std::size_t token);

    // Never throws: a failure goes to `errorMessage`, and the lists keep what they had from the step
    // that failed on.
    void reload();

    // Records the folder as opened now: the record at its standardized path, or a new one (bookmark as
    // given, section working copy, widths 240 and 420). A given bookmark replaces the stored one. None
    // when the lookup of an existing record fails: then nothing is inserted (a second record for the
    // folder would replace the stored one and lose its library data) and `errorMessage` says why.
    RecordHandle addRepository(const FileURL& url,
                               std::optional<ByteBuffer> securityScopedBookmark = std::nullopt);
    void markOpened(const RecordHandle& record);
    // Deletes without a receipt.
    void deleteRecord(const RecordHandle& record);

    // Throws the fetch error, or `groupNotFound`; never touches `errorMessage`.
    GroupHandle group(const UUID& groupID);

    // Groups and placement.
    RepositoryGroupSnapshot createGroup(std::string_view name, std::optional<double> order = std::nullopt);
    void renameGroup(const UUID& groupID, std::string_view name);
    void reorderGroups(const UUID& groupID, double order);
    // Members stay in the library, outside any group, with the positions they had.
    void deleteGroup(const UUID& groupID);
    // No group: outside any group; no position: the stored position is cleared.
    void moveRepository(const UUID& repositoryID, std::optional<UUID> groupID, std::optional<double> order);
    // Puts the repositories into the group (none: ungrouped) with orders 0, 1, 2, ... as listed, in one
    // save. Every lookup comes first, so an unknown group or repository changes nothing.
    void arrangeRepositories(std::optional<UUID> groupID, const std::vector<UUID>& orderedIDs);

    // Built from fresh fetches; changes nothing and never touches `errorMessage`. Throws fetch errors.
    RepositoryLibrarySnapshot librarySnapshot(int recentLimit);

    // Per-repository lookups and changes.
    RecordHandle record(const UUID& repositoryID);
    RecordHandle recordIfPresent(const UUID& repositoryID) noexcept;
    // Exact text comparison; the path is not standardized here.
    RecordHandle recordAtPath(std::string_view path);
    // A blank alias clears it; saved even when unchanged.
    void setAlias(const std::optional<std::string>& alias, const UUID& repositoryID);
    // Nothing happens when the flag already has the value.
    void setAutomaticFetchEnabled(bool enabled, const UUID& repositoryID);
    // None clears the cached summary; a summary the record does not take changes nothing.
    void storeLauncherSummary(const std::optional<RepositoryLauncherSummary>& summary,
                              const UUID& repositoryID);
    // Puts the summary into the record as `storeLauncherSummary` would, without saving, and says whether
    // the record took it. Throws the fetch error, or `repositoryNotFound`.
    bool stageLauncherSummary(const RepositoryLauncherSummary& summary, const UUID& repositoryID);
    // As above, into a record this catalog has just handed out (by `recordIfPresent`), without looking
    // it up again.
    bool stageLauncherSummary(const RepositoryLauncherSummary& summary, const RecordHandle& record);
    // Saves the records that took staged summaries (with any other unsaved change of theirs) in one
    // transaction; other records' changes stay unsaved. The lists reload only when the save changed more
    // than summaries (or the last reload had failed). A failed save sets `errorMessage`, gives those
    // records their stored values back and throws.
    void saveLauncherSummaries();
    void relocateRepository(const UUID& repositoryID, const FileURL& url,
                            std::optional<ByteBuffer> securityScopedBookmark = std::nullopt);

    // Removal and restore.
    void removeRepository(const UUID& repositoryID);
    RemovedRepositoryReceipt recordRemovalToTrash(const UUID& repositoryID, const FileURL& trashURL,
                                                  std::optional<ByteBuffer> trashBookmark, Date removedAt);
    RepositoryRemovalOutcome removeFromLibrary(const RepositoryRemovalRequest& request);
    RepositoryRemovalOutcome
    restoreRemovedRepository(const UUID& receiptID, const std::optional<FileURL>& location = std::nullopt,
                             std::optional<ByteBuffer> securityScopedBookmark = std::nullopt);
    // Deletes every receipt that expires at or before `now`; saves and reloads only when it deleted one.
    void purgeExpiredReceipts(Date now);
    // Forgets the removal; the working copy is not touched. An unknown receipt is no error.
    void deleteReceipt(const UUID& receiptID);

private:
    // Saves; on failure sets `errorMessage` and rethrows; on success reloads.
    void saveChanges();
    // The same, reporting a failure only through `errorMessage`.
    void saveChangesQuietly();
    void setErrorMessage(std::optional<std::string> message);
    void notifyObservers();
    ReceiptHandle receipt(const UUID& receiptID);

    ModelContext& context_;
    const Clock& clock_;
    std::vector<RecordHandle> recentRepositories_;
    std::vector<GroupHandle> groups_;
    std::vector<ReceiptHandle> receipts_;
    std::optional<std::string> errorMessage_;
    std::map<std::size_t, std::function<void()>> observers_;
    // Records holding summaries staged since the last save of summaries.
    std::vector<RecordHandle> stagedRecords_;
    std::size_t nextObserverToken_ = 0;
};

// The name typed for a group, trimmed of white space and line breaks; throws `invalidGroupName` when
// nothing remains.
std::string validatedGroupName(std::string_view name);

// Whether `lhs` is listed before `rhs` in the library: records with a position before those without,
// lower positions first; then the visible name in the file-browser order; then the path byte order.
bool libraryRepositoryOrder(const RepositoryRecord& lhs, const RepositoryRecord& rhs);

} // namespace vandrel
