// The refresh pipeline: turns one queued request into a new published snapshot.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

namespace vandrel {

// For now the pipeline re-reads the status alone; the component reads come next.
RepositorySnapshot RepositorySession::performRefresh(const LocalRefreshRequest& request,
                                                     const TaskContext& context) {
    Lock lock(actor_);
    const std::uint64_t generation = ++generation_;
    lock.unlock();
    invalidateReadCaches(request.impact);
    std::optional<RepositoryStatus> status;
    try {
        const GitResponse response =
            executor_->execute(GitRequest::status(false), repositoryURL_, backend_, context.stop);
        if (const auto* read = std::get_if<GitResponse::Status>(&response.value())) {
            status = read->status;
        }
    } catch (const std::exception&) {
    }
    lock.lock();
    if (context.isCancelled() || isClosed_ || generation_ != generation) {
        return snapshot_;
    }
    RepositorySnapshot next = snapshot_;
    next.repositoryURL = repositoryURL_;
    next.generation = generation;
    if (status) {
        next.status = std::move(*status);
        next.hasLoadedStatus = true;
    }
    next.publicationRevision = ++publicationRevision_;
    next.refreshedAt = clock_.now();
    snapshot_ = next;
    publishLocked(RepositoryEvent::snapshot(next), &context.performance);
    return next;
}

} // namespace vandrel
