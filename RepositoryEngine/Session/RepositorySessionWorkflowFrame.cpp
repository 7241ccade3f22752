// The frame around every reviewed workflow: one registry entry per request, one queue shared with
// every other change of the session, and the repository lease around the work.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <utility>

namespace vandrel {

void RepositorySession::runReviewedWorkflowTurn(
    ReviewedWorkflow workflow, const TaskContext& context,
    const std::function<void(const UUID&, const RepositoryLeaseOwner&, const TaskContext&)>& body) {
    throwIfStopRequested(context.stop);
    const UUID id = UUID::random();
    const auto stop = std::make_shared<std::stop_source>();
    // Stopping the caller stops the request; closing the session stops it through its own source.
    const std::stop_callback callerStop(context.stop, [&stop] { stop->request_stop(); });
    const TaskContext requestContext = context.withStop(stop->get_token());

    struct Forget {
        RepositorySession& session;
        ReviewedWorkflow workflow;
        const UUID& id;
        bool registered = false;
        ~Forget() {
            if (!registered) {
                return;
            }
            Lock lock(session.actor_);
            auto found = session.reviewedWorkflowTasks_.find(workflow);
            if (found != session.reviewedWorkflowTasks_.end()) {
                found->second.erase(id);
                if (found->second.empty()) {
                    session.reviewedWorkflowTasks_.erase(found);
                }
            }
        }
    } forget{*this, workflow, id};

    runQueuedTurn(
        [&](const TaskContext& turn) {
            // The turn came: a request stopped or closed while it waited ends here, before the lease,
            // with nothing read, changed or journaled.
            throwIfStopRequested(turn.stop);
            {
                Lock lock(actor_);
                if (isClosed_) {
                    throw CancellationError();
                }
            }
            // The lease is waited for without giving up: a stopped request finds out once it holds it.
            mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner& lease) {
                    throwIfStopRequested(turn.stop);
                    body(id, lease, turn);
                },
                std::stop_token{});
        },
        requestContext,
        [&] {
            // Registered in the same stretch as the request is queued, so that close() either finds
            // it or the request finds the session closed.
            reviewedWorkflowTasks_[workflow].emplace(id, stop);
            forget.registered = true;
        });
}

void RepositorySession::markWorkflowMutation(bool stashWrite) {
    Lock lock(actor_);
    hasQueuedMutation_ = true;
    // The workflow finishes the state itself, on each of its ways out.
    MutationExecutionScope(*this, lock).handOver();
    if (stashWrite) {
        ++stashWriteOwners_;
    }
}

void RepositorySession::finishStashWrite() {
    Lock lock(actor_);
    isMutationExecuting_ = false;
    if (pendingLocalRefresh_) {
        startLocalRefreshTaskIfNeededLocked();
    }
    const int owners = stashWriteOwners_;
    --stashWriteOwners_;
    const bool stopsAccess =
        isClosed_ && owners == 1 && isSecurityScopedAccessActive_ && !securityScopeStopped_;
    if (!stopsAccess) {
        return;
    }
    securityScopeStopped_ = true;
    lock.unlock();
    securityScopedAccess_->stopAccessing(repositoryURL_);
}

void RepositorySession::closeReviewedWorkflowsLocked() {
    for (auto& [workflow, tasks] : reviewedWorkflowTasks_) {
        for (auto& [id, stop] : tasks) {
            stop->request_stop();
        }
    }
    // The stash workflows forget their own entries when they end, as their last write may still have to
    // give up the folder access; every other request is forgotten at once.
    std::erase_if(reviewedWorkflowTasks_, [](const auto& entry) {
        return entry.first != ReviewedWorkflow::stashCreate && entry.first != ReviewedWorkflow::stashApply;
    });
}

} // namespace vandrel
