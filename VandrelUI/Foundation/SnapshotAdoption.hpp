#pragma once

#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <cassert>

namespace vandrel {

// Makes `held` equal to `incoming` and says whether anything changed. Each part is compared before it
// is copied, so the stores that follow every snapshot copy only what a refresh changed. The status is
// always taken over: copying one shares its change array, and an equal status read afresh then leaves no
// second array of the same changes behind. A field added to RepositorySnapshot must be added here.
inline bool adoptSnapshot(RepositorySnapshot& held, const RepositorySnapshot& incoming) {
    if (&held == &incoming) {
        return false;
    }
    bool changed = held.status != incoming.status;
    held.status = incoming.status;
    const auto take = [&changed](auto& field, const auto& value) {
        if (!(field == value)) {
            field = value;
            changed = true;
        }
    };
    take(held.repositoryURL, incoming.repositoryURL);
    take(held.generation, incoming.generation);
    take(held.publicationRevision, incoming.publicationRevision);
    take(held.hasLoadedStatus, incoming.hasLoadedStatus);
    take(held.references, incoming.references);
    take(held.stashes, incoming.stashes);
    take(held.remotes, incoming.remotes);
    take(held.lfsFiles, incoming.lfsFiles);
    take(held.submodules, incoming.submodules);
    take(held.historyScope, incoming.historyScope);
    take(held.history, incoming.history);
    take(held.operationContext, incoming.operationContext);
    take(held.refreshedAt, incoming.refreshedAt);
    take(held.refreshMetadata, incoming.refreshMetadata);
    take(held.isHistoryProvisional, incoming.isHistoryProvisional);
    take(held.awaitsFirstReads, incoming.awaitsFirstReads);
    take(held.referencesAwaitDetails, incoming.referencesAwaitDetails);
    take(held.awaitsSubmodules, incoming.awaitsSubmodules);
    assert(held == incoming);
    return changed;
}

} // namespace vandrel
