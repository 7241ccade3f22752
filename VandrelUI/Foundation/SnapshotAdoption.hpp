#pragma once

#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <cassert>

namespace vandrel {

// Makes `held` equal to `incoming` and says whether anything changed. A status equal to the held one is
// kept rather than copied: the stores that follow every snapshot then pay one comparison, not an
// allocation per change of a status with many thousand changes, when a refresh brought only a new
// generation, moment or another part. A field added to RepositorySnapshot must be added here.
inline bool adoptSnapshot(RepositorySnapshot& held, const RepositorySnapshot& incoming) {
    if (&held == &incoming) {
        return false;
    }
    if (held.status != incoming.status) {
        held = incoming;
        return true;
    }
    bool changed = false;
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
    assert(held == incoming);
    return changed;
}

} // namespace vandrel
