#pragma once

#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// The two lists every journal keeps, in insertion order, and the changes the journal's writes make to
// them. No lock, no signal, no file: the journals add those around these changes.
struct OperationJournalLists {
    std::vector<RepositoryActivityRecord> activityRecords;
    std::vector<OperationJournalEntry> legacyEntries;

    // Stores the record's safe copy in place of the first record with its id, or at the end; returns
    // the stored copy.
    const RepositoryActivityRecord& upsertActivity(const RepositoryActivityRecord& record);
    // False, changing nothing, when no record has the id.
    bool finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                        std::optional<std::string> diagnostics, std::optional<GitObjectID> afterObjectID,
                        Date now);
    void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source);
    void finishEntry(const UUID& id, const std::optional<std::string>& diagnostics,
                     std::optional<OperationJournalOutcome> outcome,
                     const std::optional<OperationJournalResult>& result, Date now);

    // Removes records, then entries, that started before `cutoff`; the others keep their order.
    void removeStartedBefore(Date cutoff);
    // Removes the earliest-inserted records beyond `capacity`, then the same for the entries.
    void trimToCapacity(std::int64_t capacity);
};

} // namespace vandrel
