#pragma once

#include "RepositoryEngine/Coordination/OperationJournalLists.hpp"
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "VandrelPlatform/Clock.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vandrel {

// The journal of a run without a place to keep it (no data folder, or the isolated runtime): the
// records and entries live as long as the journal. Safe to share between threads; every operation runs
// under the journal's one lock.
class InMemoryOperationJournal final : public OperationJournaling {
public:
    // A capacity below 1 counts as 1. The clock gives the finish times; it must outlive the journal.
    explicit InMemoryOperationJournal(std::int64_t capacity, const Clock& clock = SystemClock::shared());

    using OperationJournaling::beginEntry;
    using OperationJournaling::finishEntry;

    ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                              std::int64_t limit) override;
    [[nodiscard]] EventStream<ActivityChange> activityChanges() override;
    void upsertActivity(const RepositoryActivityRecord& record) override;
    void finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                        std::optional<std::string> diagnostics,
                        std::optional<GitObjectID> afterObjectID) override;
    // Memory is all there is, so the durability asks nothing more.
    void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                    JournalDurability durability) override;
    void finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                     std::optional<OperationJournalOutcome> outcome,
                     std::optional<OperationJournalResult> result, JournalDurability durability) override;

    // The entries as begun and finished, in insertion order.
    std::vector<OperationJournalEntry> legacyEntries() const;
    std::int64_t capacity() const noexcept { return capacity_; }

private:
    mutable std::mutex mutex_;
    OperationJournalLists lists_;
    ActivityChangeBroadcaster changes_;
    const std::int64_t capacity_;
    const Clock& clock_;
};

// A journal that keeps nothing: writes return at once, pages are empty, and the change stream has
// already ended.
class NoOpOperationJournal final : public OperationJournaling {
public:
    using OperationJournaling::beginEntry;
    using OperationJournaling::finishEntry;

    ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                              std::int64_t limit) override;
    [[nodiscard]] EventStream<ActivityChange> activityChanges() override;
    void upsertActivity(const RepositoryActivityRecord&) override {}
    void finishActivity(const UUID&, RepositoryActivityOutcome, std::optional<std::string>,
                        std::optional<GitObjectID>) override {}
    void beginEntry(const OperationJournalEntry&, RepositoryActivitySource, JournalDurability) override {}
    void finishEntry(const UUID&, std::optional<std::string>, std::optional<OperationJournalOutcome>,
                     std::optional<OperationJournalResult>, JournalDurability) override {}
};

} // namespace vandrel
