/*
 * Keeps operation history in memory for as long as the journal object lives, and also supplies a
 * journal that reports no history at all. In the first, one mutex covers the lists and the change
 * broadcaster, so each change is recorded and signalled as one step. Additions are trimmed to
 * capacity before the signal, so a reader woken by it finds the lists already within bounds.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

// A capacity below 1 counts as 1: both 0 and -5 give 1.
InMemoryOperationJournal::InMemoryOperationJournal(std::int64_t capacity, const Clock& clock)
    : capacity_(std::max<std::int64_t>(capacity, 1)), clock_(clock) {}

// The lock covers one page only, so records may change between two calls that follow a cursor.
ActivityPage InMemoryOperationJournal::activityPage(const ActivityQuery& query,
                                                    const std::optional<ActivityCursor>& cursor,
                                                    std::int64_t limit) {
    std::lock_guard lock(mutex_);
    return pageRecords(lists_.activityRecords, query, cursor, limit);
}

EventStream<ActivityChange> InMemoryOperationJournal::activityChanges() {
    std::lock_guard lock(mutex_);
    return changes_.subscribe();
}

void InMemoryOperationJournal::upsertActivity(const RepositoryActivityRecord& record) {
    std::lock_guard lock(mutex_);
    lists_.upsertActivity(record);
    // With a capacity of 3, a fourth record pushes out the oldest insertion.
    lists_.trimToCapacity(capacity_);
    changes_.notifyChanged();
}

void InMemoryOperationJournal::finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                                              std::optional<std::string> diagnostics,
                                              std::optional<GitObjectID> afterObjectID) {
    std::lock_guard lock(mutex_);
    // Subscribers are signalled only when the lists report that the finish took effect.
    if (lists_.finishActivity(id, outcome, std::move(diagnostics), std::move(afterObjectID), clock_.now())) {
        changes_.notifyChanged();
    }
}

// Durability is ignored because there is no file to sync.
void InMemoryOperationJournal::beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                                          JournalDurability /*durability*/) {
    std::lock_guard lock(mutex_);
    lists_.beginEntry(entry, source);
    lists_.trimToCapacity(capacity_);
    changes_.notifyChanged();
}

void InMemoryOperationJournal::finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                                           std::optional<OperationJournalOutcome> outcome,
                                           std::optional<OperationJournalResult> result,
                                           JournalDurability /*durability*/) {
    std::lock_guard lock(mutex_);
    lists_.finishEntry(id, diagnostics, outcome, result, clock_.now());
    changes_.notifyChanged();
}

// Returns a copy made under the lock; unlike FileOperationJournal, it rebuilds nothing from the
// records when the list is empty.
std::vector<OperationJournalEntry> InMemoryOperationJournal::legacyEntries() const {
    std::lock_guard lock(mutex_);
    return lists_.legacyEntries;
}

ActivityPage NoOpOperationJournal::activityPage(const ActivityQuery&, const std::optional<ActivityCursor>&,
                                                std::int64_t) {
    return ActivityPage{.records = {}, .nextCursor = std::nullopt, .totalCount = 0};
}

EventStream<ActivityChange> NoOpOperationJournal::activityChanges() {
    auto [stream, writer] = EventStream<ActivityChange>::make(BufferingPolicy::keepNewest(1));
    // Finished before it is handed out, so a reader reaches the end instead of waiting for a
    // change.
    writer.finish();
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

} // namespace vandrel
