// Diff and file-review reads, and the caches that keep their answers.

#include "RepositoryEngine/Session/RepositorySession.hpp"

namespace vandrel {

void RepositorySession::invalidateReadCaches(const RepositoryRefreshImpact&) {}

void RepositorySession::clearReadCaches() {
    Lock lock(actor_);
    clearReadCachesLocked();
}

void RepositorySession::clearReadCachesLocked() {}

void RepositorySession::closeReadsLocked() {}

void RepositorySession::inspectReadsLocked(Inspection&) const {}

} // namespace vandrel
