/*
 * Applies a journal's writes to its two lists, one of feed records and one of entries. An
 * operation begun as an entry appears in both under one ID, and finishing it updates both;
 * activity written directly appears only among the records. The lists can therefore differ in
 * length, and each is searched and trimmed by itself. The caller provides the locking and the
 * current time.
 */
#include "RepositoryEngine/Coordination/OperationJournalLists.hpp"

#include "RepositoryEngine/Coordination/LegacyJournalEntries.hpp"
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

// A linear search that returns the first match, or end() when there is none.
template <class Item>
typename std::vector<Item>::iterator findByID(std::vector<Item>& items, const UUID& id) {
    return std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
}

// Drops from the front, where the oldest insertions are: 5 items with a capacity of 3 lose the
// first 2. At least one item is kept, even for a capacity of 0 or less.
template <class Item>
void trim(std::vector<Item>& items, std::int64_t capacity) {
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1));
    if (items.size() > kept) {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - kept));
    }
}

} // namespace

const RepositoryActivityRecord&
OperationJournalLists::upsertActivity(const RepositoryActivityRecord& record) {
    RepositoryActivityRecord safe = record.sanitizingDiagnosticsForPersistence();
    if (auto found = findByID(activityRecords, record.id); found != activityRecords.end()) {
        *found = std::move(safe);
        // An update keeps its old position, so it does not postpone trimming. The returned
        // reference holds only until the list next changes.
        return *found;
    }
    return activityRecords.emplace_back(std::move(safe));
}

bool OperationJournalLists::finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                                           std::optional<std::string> diagnostics,
                                           std::optional<GitObjectID> afterObjectID, Date now) {
    const auto found = findByID(activityRecords, id);
    if (found == activityRecords.end()) {
        return false;
    }
    *found = replacingAfterObjectID(found->finishing(now, outcome, std::move(diagnostics), std::nullopt),
                                    std::move(afterObjectID));
    return true;
}

// Appends without looking for an existing ID; a later finish reaches only the first match.
void OperationJournalLists::beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source) {
    legacyEntries.push_back(entry);
    activityRecords.push_back(activityRecord(entry, source, false));
}

void OperationJournalLists::finishEntry(const UUID& id, const std::optional<std::string>& diagnostics,
                                        std::optional<OperationJournalOutcome> outcome,
                                        const std::optional<OperationJournalResult>& result, Date now) {
    // The lists are searched separately, since trimming may have removed the item from just one.
    // An unknown ID changes nothing.
    if (auto entry = findByID(legacyEntries, id); entry != legacyEntries.end()) {
        *entry = finishedEntry(*entry, diagnostics, outcome, result, now);
    }
    if (auto record = findByID(activityRecords, id); record != activityRecords.end()) {
        const auto finished = record->finishing(now, activityOutcome(outcome, diagnostics.has_value()),
                                                diagnostics, std::nullopt);
        *record = replacingAfterObjectID(finished, result ? result->resultingHEAD : std::nullopt);
    }
}

void OperationJournalLists::removeStartedBefore(Date cutoff) {
    std::erase_if(activityRecords,
                  [&](const RepositoryActivityRecord& record) { return record.startedAt < cutoff; });
    std::erase_if(legacyEntries,
                  [&](const OperationJournalEntry& entry) { return entry.startedAt < cutoff; });
}

void OperationJournalLists::trimToCapacity(std::int64_t capacity) {
    trim(activityRecords, capacity);
    trim(legacyEntries, capacity);
}

} // namespace vandrel
