#pragma once

// The bridge between the journal entries that the general mutation runner writes (and that older
// journal files hold) and the activity records the feed shows: each command's kind and title, the
// record made from an entry, a finished entry, and entries rebuilt from records for callers that
// still ask for entries.

#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>
#include <string>

namespace vandrel {

struct RepositoryCommand;

// How the activity feed presents a command.
struct ActivitySummary {
    RepositoryActivityKind kind;
    // Title and detail have passed the credential redaction.
    ActivitySubject subject;

    friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

ActivitySummary activitySummary(const RepositoryCommand& command);

// The record an entry stands for. `interrupted` marks an entry that an earlier run never finished; the
// record then keeps the entry's `finishedAt` (none for an unfinished entry).
RepositoryActivityRecord activityRecord(const OperationJournalEntry& entry, RepositoryActivitySource source,
                                        bool interrupted);

// The entry finished at `finishedAt`. The diagnostics are made safe for the command's kind and the
// outcome they lead to; the outcome and result are stored as given, absent ones included.
OperationJournalEntry finishedEntry(const OperationJournalEntry& entry,
                                    std::optional<std::string> diagnostics,
                                    std::optional<OperationJournalOutcome> outcome,
                                    std::optional<OperationJournalResult> result, Date finishedAt);

// Describes the recovery patch file an older entry points to, without reading more than its size:
// available when the file exists, missing otherwise, expiring 30 days after the entry started.
RecoveryArtifactManifest legacyPatchManifest(const FileURL& patchURL, const OperationJournalEntry& entry);

// An entry for a record. Records do not keep their command, so the entry carries a placeholder fetch;
// references, outcome and result are not rebuilt.
OperationJournalEntry rebuiltLegacyEntry(const RepositoryActivityRecord& record);

} // namespace vandrel
