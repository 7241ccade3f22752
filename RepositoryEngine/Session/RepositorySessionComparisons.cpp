#include "RepositoryEngine/Readers/CompareReader.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace vandrel {

template <class Result, class Job>
Result RepositorySession::runComparisonTask(
    std::map<UUID, std::shared_ptr<Task<Result>>> RepositorySession::*registry, Job job,
    const TaskContext& context) {
    throwIfStopRequested(context.stop);
    Lock lock(actor_);
    if (isClosed_) {
        throw CancellationError();
    }

    // The task holds nothing of the session: it runs off the actor, and close() reaches it through the
    // registry only. Every call has an entry of its own; none replaces or cancels another's.
    const UUID id = UUID::random();
    auto task = std::make_shared<Task<Result>>(startTask(pool_, std::move(job)));
    (this->*registry).emplace(id, task);

    lock.unlock();
    std::optional<Result> result;
    std::exception_ptr error;
    try {
        // A stop of the caller is forwarded to the task.
        result.emplace(task->get(context.stop));
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();

    (this->*registry).erase(id);
    if (error) {
        std::rethrow_exception(error);
    }
    // A result that arrives for a caller who gave up, or after close(), is dropped.
    throwIfStopRequested(context.stop);
    if (isClosed_) {
        throw CancellationError();
    }
    return std::move(*result);
}

CompareSnapshot RepositorySession::readComparison(const CompareRequest& request, const TaskContext& context) {
    const CompareReader reader(repositoryURL_, backend_, executor_, &pool_);
    return runComparisonTask(
        &RepositorySession::compareTasks_,
        [reader, request](std::stop_token stop) { return reader.read(request, stop); }, context);
}

CompareCommitPage RepositorySession::readCompareCommitPage(const CompareSnapshot& snapshot, CompareSide side,
                                                           std::int64_t skip, std::int64_t limit,
                                                           const TaskContext& context) {
    const CompareReader reader(repositoryURL_, backend_, executor_, &pool_);
    return runComparisonTask(
        &RepositorySession::compareCommitTasks_,
        [reader, snapshot, side, skip, limit](std::stop_token stop) {
            return reader.readCommitPage(snapshot, side, skip, limit, stop);
        },
        context);
}

void RepositorySession::closeComparisonsLocked() {
    for (auto& [id, task] : compareTasks_) {
        task->cancel();
    }
    compareTasks_.clear();
    for (auto& [id, task] : compareCommitTasks_) {
        task->cancel();
    }
    compareCommitTasks_.clear();
}

void RepositorySession::inspectComparisonsLocked(Inspection& inspection) const {
    inspection.compareTaskCount = compareTasks_.size();
    inspection.compareCommitTaskCount = compareCommitTasks_.size();
}

} // namespace vandrel
