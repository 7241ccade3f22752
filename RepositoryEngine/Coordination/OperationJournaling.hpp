#pragma once

// The interfaces through which sessions write the operation journal and readers page through it, and
// the pieces every journal shares: repository identities, paging with the reader's query, the outcome
// a journal entry's end gives its record, and the change broadcast.

#include "VandrelDomain/Records/ActivityPaging.hpp"
#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryIdentity.hpp"
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandrel {

// One element of a journal's change stream: it carries nothing but the news that the journal changed.
struct ActivityChange {
    friend bool operator==(const ActivityChange&, const ActivityChange&) = default;
};

// The identity every activity record of the repository at `repositoryURL` carries. The path is made
// absolute and standardised, then its symbolic links are resolved, so two locations of one folder share
// `stableID` and `canonicalPath`; `stableID` is the first 16 bytes of the SHA-256 of `canonicalPath`,
// taken as they are (no UUID version or variant bits). `displayName` is the last component of the
// location as given, so it may differ between two locations of one folder.
RepositoryIdentity fromRepositoryURL(const FileURL& repositoryURL);

// What readers of the activity feed use. Nothing here throws.
class ActivityJournalReading {
public:
    virtual ~ActivityJournalReading() = default;

    // The page after `cursor` (or the first) of the records matching `query`, newest first. A limit
    // below 1 counts as 1.
    virtual ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                                      std::int64_t limit) = 0;

    // A stream that receives one element after each change of the journal. It keeps at most one
    // pending element, so a slow reader learns that something changed, not how often. Nothing is sent
    // for the subscription itself.
    [[nodiscard]] virtual EventStream<ActivityChange> activityChanges() = 0;
};

// How far a change of the journal has reached the disk when the call that made it returns. Either way a
// journal with a file has written the change there before the call returns and before the change is
// signalled, so a reader reacting to the signal, and whoever opens the file after the process was
// killed, find it.
enum class JournalDurability {
    // The file holding the change is synced to the disk, and so is the folder entry naming it: a crash
    // of the system keeps the change. What a record of a recovery artifact needs, since the journal
    // alone finds the artifact again.
    synced,
    // The file holding the change has replaced the old one, without waiting for the disk: a crash of the
    // system (not of the process) before the system has written it may lose the change.
    written,
};

// What sessions write. Every call returns once the journal has done the work (the file's part of it as
// its JournalDurability says; synced for a call without one), and never throws: a journal problem must
// never stop a repository operation.
class OperationJournaling : public ActivityJournalReading {
public:
    // Stores the record (with its diagnostics made safe again), replacing in place the first record
    // with the same id.
    virtual void upsertActivity(const RepositoryActivityRecord& record) = 0;

    // Finishes the first record with this id now, whatever its state; `afterObjectID` replaces the
    // record's own only when given. An unknown id changes nothing and signals nothing.
    virtual void finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                                std::optional<std::string> diagnostics,
                                std::optional<GitObjectID> afterObjectID) = 0;

    // Stores the entry and the activity record made from it, without looking for an existing id.
    virtual void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                            JournalDurability durability) = 0;
    void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source) {
        beginEntry(entry, source, JournalDurability::synced);
    }
    void beginEntry(const OperationJournalEntry& entry) {
        beginEntry(entry, RepositoryActivitySource::legacyUnknown, JournalDurability::synced);
    }

    // Finishes the first entry and the first record with this id. Signals a change even when neither
    // is found.
    virtual void finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                             std::optional<OperationJournalOutcome> outcome,
                             std::optional<OperationJournalResult> result, JournalDurability durability) = 0;
    void finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                     std::optional<OperationJournalOutcome> outcome,
                     std::optional<OperationJournalResult> result) {
        finishEntry(id, std::move(diagnostics), outcome, std::move(result), JournalDurability::synced);
    }
    void finishEntry(const UUID& id, std::optional<std::string> diagnostics) {
        finishEntry(id, std::move(diagnostics), std::nullopt, std::nullopt, JournalDurability::synced);
    }
};

// The record outcome for the end of a journal entry: an outcome maps to its namesake; without one,
// diagnostics mean the operation failed and their absence that it completed.
RepositoryActivityOutcome activityOutcome(std::optional<OperationJournalOutcome> outcome,
                                          bool hasDiagnostics);

// A copy of `record` with `afterObjectID` replaced when one is given, rebuilt so that its diagnostics
// pass the record's rules again.
RepositoryActivityRecord replacingAfterObjectID(const RepositoryActivityRecord& record,
                                                std::optional<GitObjectID> afterObjectID);

// Whether `record` matches the query's repository, sources, outcomes and search text. `loweredSearch`
// is the query's search text already lower-cased (see `loweredSearchText`); it is looked for as a plain
// substring of the record's title, detail, repository name, reference, object IDs and diagnostics,
// joined by single spaces and lower-cased the same way.
bool matchesActivityQuery(const RepositoryActivityRecord& record, const ActivityQuery& query,
                          const std::optional<std::string>& loweredSearch);
std::optional<std::string> loweredSearchText(const ActivityQuery& query);

// The page of `records` (in stored order) that `query`, `cursor` and `limit` select.
ActivityPage pageRecords(const std::vector<RepositoryActivityRecord>& records, const ActivityQuery& query,
                         const std::optional<ActivityCursor>& cursor, std::int64_t limit);

// The subscribers of one journal's change stream. Not thread-safe: the journal calls it under its own
// lock. A subscriber whose reader has ended is forgotten at the next subscription or signal, so
// nothing outside the journal ever touches the subscriber list.
class ActivityChangeBroadcaster {
public:
    [[nodiscard]] EventStream<ActivityChange> subscribe();
    // Leaves one pending change with every live subscriber.
    void notifyChanged();

    std::size_t subscriberCount() const noexcept { return subscribers_.size(); }

private:
    void forgetEndedSubscribers();

    std::unordered_map<UUID, EventStreamWriter<ActivityChange>> subscribers_;
};

} // namespace vandrel
