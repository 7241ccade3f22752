#pragma once

#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"

#include <optional>

namespace vandrel {

// What the session kept before a destructive command: the recovery artifact written for it and what the
// journal entry should record about the operation. Both absent for a command that keeps nothing.
struct RecoveryPreparation {
    std::optional<RecoveryArtifactManifest> manifest;
    std::optional<OperationJournalContext> context;

    friend bool operator==(const RecoveryPreparation&, const RecoveryPreparation&) = default;
};

} // namespace vandrel
