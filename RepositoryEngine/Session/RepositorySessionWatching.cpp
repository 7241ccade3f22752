// Watching the repository's folders, and the refreshes of a visible window.

#include "RepositoryEngine/Session/RepositorySession.hpp"

namespace vandrel {

void RepositorySession::setAutomaticRefreshVisible(bool visible) {
    Lock lock(actor_);
    if (isClosed_) {
        return;
    }
    isAutomaticRefreshVisible_ = visible;
    if (visible && pendingLocalRefresh_) {
        startLocalRefreshTaskIfNeededLocked();
    }
}

void RepositorySession::restartWatcherIfRootsChanged() {}

void RepositorySession::closeWatchingLocked() {
    isWatching_ = false;
}

} // namespace vandrel
