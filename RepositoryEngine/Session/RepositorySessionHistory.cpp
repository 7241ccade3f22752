// History paging and the choice of history scope.

#include "RepositoryEngine/Session/RepositorySession.hpp"

namespace vandrel {

void RepositorySession::cancelHistoryScopeReadLocked() {}

void RepositorySession::closeHistoryLocked() {
    cancelHistoryScopeReadLocked();
}

} // namespace vandrel
