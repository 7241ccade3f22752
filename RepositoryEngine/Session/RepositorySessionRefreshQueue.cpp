// The session's one refresh queue: every refresh request is merged into a single pending request, and
// one task drains it, one refresh at a time, through the refresh pipeline.

#include "RepositoryEngine/Session/RepositorySession.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// Byte comparison: the path itself, or a path below it ("vendor/lib/src", not "vendor/library.txt").
bool isAtOrInside(const RepositoryPath& path, const RepositoryPath& folder) {
    const std::string& bytes = path.bytes;
    const std::string& prefix = folder.bytes;
    return bytes == prefix || (bytes.size() > prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0 &&
                               bytes[prefix.size()] == '/');
}

} // namespace

RepositorySnapshot RepositorySession::refreshForReason(const RepositoryRefreshReason& reason,
                                                       const TaskContext& context) {
    return refreshForReasons({reason}, context);
}

RepositorySnapshot
RepositorySession::refreshForReasons(const std::unordered_set<RepositoryRefreshReason>& reasons,
                                     const TaskContext& context) {
    LocalRefreshRequest request{
        .impact = {.components = {}, .worktreePaths = std::unordered_set<RepositoryPath>{}},
        .reasons = reasons,
        .automatic = true,
        .allowsDuringMutation = false};
    {
        Lock lock(actor_);
        if (isClosed_ || reasons.empty()) {
            return snapshot_;
        }
    }
    for (const RepositoryRefreshReason& reason : reasons) {
        request.impact = request.impact.unionWith(reason.impact());
    }
    if (request.impact.components.contains(RepositoryRefreshComponent::configuration)) {
        restartWatcherIfRootsChanged();
    }
    {
        Lock lock(actor_);
        addSubmodulesTouchedLocked(request.impact);
    }
    return requestLocalRefresh(request, context);
}

void RepositorySession::addSubmodulesTouchedLocked(RepositoryRefreshImpact& impact) const {
    if (!impact.components.contains(RepositoryRefreshComponent::status) || snapshot_.submodules.empty() ||
        impact.components.contains(RepositoryRefreshComponent::submodules)) {
        return;
    }
    const bool touchesSubmodule = [&] {
        if (!impact.worktreePaths || impact.indexChanged) {
            return true;
        }
        return std::any_of(impact.worktreePaths->begin(), impact.worktreePaths->end(),
                           [&](const RepositoryPath& changed) {
                               return std::any_of(snapshot_.submodules.begin(), snapshot_.submodules.end(),
                                                  [&](const SubmoduleStatus& submodule) {
                                                      return isAtOrInside(changed, submodule.path);
                                                  });
                           });
    }();
    if (touchesSubmodule) {
        impact.components.insert(RepositoryRefreshComponent::submodules);
    }
}

RepositorySnapshot RepositorySession::refreshAll(const TaskContext& context) {
    const LocalRefreshRequest request{.impact = RepositoryRefreshImpact::full(),
                                      .reasons = {},
                                      .automatic = false,
                                      .allowsDuringMutation = false};
    {
        Lock lock(actor_);
        if (isClosed_) {
            return snapshot_;
        }
        if (isMutationExecuting_) {
            refreshRequestedDuringMutation_ = true;
            mergePendingLocalRefreshLocked(request);
            return snapshot_;
        }
    }
    return requestLocalRefresh(request, context);
}

void RepositorySession::mergePendingLocalRefreshLocked(const LocalRefreshRequest& request) {
    pendingLocalRefresh_ = pendingLocalRefresh_ ? pendingLocalRefresh_->merging(request) : request;
    pendingRefreshTicket_ = ++lastRefreshTicket_;
}

RepositorySnapshot RepositorySession::requestLocalRefresh(const LocalRefreshRequest& request,
                                                          const TaskContext& context) {
    Lock lock(actor_);
    if (isClosed_) {
        return snapshot_;
    }
    if (request.allowsDuringMutation) {
        // A change's own refresh reads what the watcher was told of until now, the change's own writes
        // above all, so that their reports bring no second refresh of what this one reads.
        LocalRefreshRequest own = request;
        if (const std::optional<RepositoryRefreshImpact> gathered =
                catchUpWithWatcherLocked(lock, context.stop)) {
            own.impact = own.impact.unionWith(*gathered);
            addSubmodulesTouchedLocked(own.impact);
        }
        if (isClosed_) {
            return snapshot_;
        }
        mergePendingLocalRefreshLocked(own);
    } else {
        mergePendingLocalRefreshLocked(request);
    }
    const std::uint64_t ticket = pendingRefreshTicket_;
    if (isMutationExecuting_ && !request.allowsDuringMutation) {
        refreshRequestedDuringMutation_ = true;
        return snapshot_;
    }
    if (!(isAutomaticRefreshVisible_ || !request.automatic || request.allowsDuringMutation)) {
        // Waits, pending, until the window is visible again.
        return snapshot_;
    }
    startLocalRefreshTaskIfNeededLocked(context.performance);
    // Our own request is done once a refresh covering its ticket has ended. When the drain stops with
    // it still pending (a mutation began, the window was hidden), the caller gets what is current.
    refreshProgress_.wait(lock, context.stop, [&] {
        return isClosed_ || completedRefreshTicket_ >= ticket || !isDrainingRefreshes_;
    });
    return snapshot_;
}

void RepositorySession::startLocalRefreshTaskIfNeeded() {
    Lock lock(actor_);
    startLocalRefreshTaskIfNeededLocked();
}

void RepositorySession::startLocalRefreshTaskIfNeededLocked(const PerformanceBindings& performance) {
    if (localRefreshTask_ || isClosed_) {
        return;
    }
    isDrainingRefreshes_ = true;
    localRefreshTask_.emplace(
        startTask(pool_, [weak = weak_from_this(), fallback = snapshot_, performance](std::stop_token stop) {
            if (const auto session = weak.lock()) {
                return session->drainLocalRefreshes(stop, performance);
            }
            return fallback;
        }));
}

RepositorySnapshot RepositorySession::drainLocalRefreshes(std::stop_token stop,
                                                          const PerformanceBindings& performance) {
    Lock lock(actor_);
    while (!isClosed_ && !stop.stop_requested() && pendingLocalRefresh_ &&
           pendingLocalRefresh_->isRunnable(isMutationExecuting_, isAutomaticRefreshVisible_)) {
        const LocalRefreshRequest request = std::move(*pendingLocalRefresh_);
        pendingLocalRefresh_.reset();
        const std::uint64_t ticket = pendingRefreshTicket_;
        lock.unlock();
        performRefresh(request, TaskContext{.stop = stop, .performance = performance});
        // After the first snapshot is out, so that a window opening shows its repository first.
        sweepExpiredRecoveryReferencesOnce();
        lock.lock();
        completedRefreshTicket_ = std::max(completedRefreshTicket_, ticket);
        refreshProgress_.notify_all();
    }
    // This task is the only one that clears the field while the session is open; close() clears it
    // itself, and then there is nothing more to drain.
    std::optional<Task<RepositorySnapshot>> ownTask;
    if (!isClosed_) {
        ownTask = std::move(localRefreshTask_);
        localRefreshTask_.reset();
    }
    isDrainingRefreshes_ = false;
    refreshProgress_.notify_all();
    RepositorySnapshot result = snapshot_;
    lock.unlock();
    return result;
}

} // namespace vandrel
