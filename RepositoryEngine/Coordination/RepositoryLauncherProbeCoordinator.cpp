#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>
#include <optional>

namespace vandrel {

RepositoryLauncherProbeCoordinator::RepositoryLauncherProbeCoordinator(int maximumConcurrentProbes,
                                                                       const Clock& clock)
    : maximumConcurrentProbes_(std::max(maximumConcurrentProbes, 1)), clock_(clock) {}

RepositoryLauncherProbeCoordinator::~RepositoryLauncherProbeCoordinator() {
    // Probes run by their callers use this object until they are forgotten; wait for every one.
    std::map<Key, std::shared_ptr<Probe>> remaining;
    {
        std::lock_guard lock(mutex_);
        remaining.swap(inFlight_);
    }
    for (auto& [key, probe] : remaining) {
        probe->stop.request_stop();
    }
    for (auto& [key, probe] : remaining) {
        probe->result.wait();
    }
}

void RepositoryLauncherProbeCoordinator::acquirePermit() {
    std::unique_lock lock(mutex_);
    if (activeProbeCount_ < maximumConcurrentProbes_) {
        ++activeProbeCount_;
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    permitWaiters_.push_back(waiter);
    // A cancelled probe still waits its turn, then passes the permit on: no permit is ever lost.
    permitChanged_.wait(lock, [&] { return waiter->granted; });
}

void RepositoryLauncherProbeCoordinator::releasePermit() {
    std::lock_guard lock(mutex_);
    if (!permitWaiters_.empty()) {
        permitWaiters_.front()->granted = true;
        permitWaiters_.pop_front();
        permitChanged_.notify_all();
        return;
    }
    activeProbeCount_ = std::max(activeProbeCount_ - 1, 0);
}

RepositoryLauncherSummary
RepositoryLauncherProbeCoordinator::probe(const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                          std::shared_ptr<GitCommandExecuting> executor,
                                          const std::function<void()>& whileGitRuns) {
    const Key key{standardizedPath(repositoryURL), backend.identity()};
    std::shared_ptr<Probe> probe;
    std::promise<RepositoryLauncherSummary> promise;
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = inFlight_.find(key); found != inFlight_.end()) {
            probe = found->second;
        } else {
            probe = std::make_shared<Probe>();
            probe->result = promise.get_future().share();
            inFlight_.emplace(key, probe);
            started = true;
        }
    }
    if (!started) {
        // Joined: the caller that started the probe runs it.
        if (whileGitRuns) {
            whileGitRuns();
        }
        return probe->result.get();
    }
    // The starter runs the probe itself, so a freed permit starts it without a hop to another thread.
    std::optional<RepositoryLauncherSummary> summary;
    std::exception_ptr failure;
    try {
        acquirePermit();
        try {
            throwIfStopRequested(probe->stop.get_token());
            summary =
                readSummary(repositoryURL, backend, *executor, clock_, probe->stop.get_token(), whileGitRuns);
        } catch (...) {
            failure = std::current_exception();
        }
        releasePermit();
    } catch (...) {
        failure = std::current_exception();
    }
    // Forgotten and the permit back before the result is published: a caller may destroy this object as
    // soon as it has the result, so nothing of it is touched after that.
    forget(key, probe);
    if (failure) {
        promise.set_exception(failure);
        std::rethrow_exception(failure);
    }
    promise.set_value(*summary);
    return std::move(*summary);
}

void RepositoryLauncherProbeCoordinator::forget(const Key& key, const std::shared_ptr<Probe>& probe) {
    std::lock_guard lock(mutex_);
    // After cancelAll() a newer probe may hold the key; that one stays.
    if (const auto found = inFlight_.find(key); found != inFlight_.end() && found->second == probe) {
        inFlight_.erase(found);
    }
}

void RepositoryLauncherProbeCoordinator::cancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& [key, probe] : inFlight_) {
        probe->stop.request_stop();
    }
    inFlight_.clear();
}

std::size_t RepositoryLauncherProbeCoordinator::activeProbeCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(activeProbeCount_);
}

std::size_t RepositoryLauncherProbeCoordinator::waitingProbeCount() const {
    std::lock_guard lock(mutex_);
    return permitWaiters_.size();
}

std::size_t RepositoryLauncherProbeCoordinator::inFlightCount() const {
    std::lock_guard lock(mutex_);
    return inFlight_.size();
}

RepositoryLauncherSummary RepositoryLauncherProbeCoordinator::readSummary(
    const FileURL& repositoryURL, const GitBackendDescriptor& backend, GitCommandExecuting& executor,
    const Clock& clock, std::stop_token stop, const std::function<void()>& whileGitRuns) {
    // Both reads at once: the operation state is read while Git works out the status, on this thread,
    // so that no other thread is woken while probes start their Git. An error of the status wins; one
    // of the operation-state read is thrown once the status has succeeded.
    std::optional<GitResponse> operation;
    std::exception_ptr operationFailure;
    GitResponse status = executor.executeBeside(
        GitRequest::status(false), repositoryURL, backend,
        [&](std::stop_token readStop) {
            try {
                if (whileGitRuns) {
                    whileGitRuns();
                }
                operation =
                    executor.execute(GitRequest::operationContext(), repositoryURL, backend, readStop);
            } catch (...) {
                operationFailure = std::current_exception();
            }
        },
        stop);
    if (operationFailure) {
        std::rethrow_exception(operationFailure);
    }

    const auto* statusCase = std::get_if<GitResponse::Status>(&status.value());
    if (!statusCase) {
        throw RepositoryLauncherProbeError(RepositoryLauncherProbeError::Kind::unexpectedStatusResponse);
    }
    std::optional<RepositoryOperationContext> context;
    if (const auto* operationCase =
            operation ? std::get_if<GitResponse::OperationContext>(&operation->value()) : nullptr) {
        context = operationCase->context;
    }
    RepositorySnapshot snapshot = RepositorySnapshot::starting(repositoryURL, clock.now());
    snapshot.status = statusCase->status;
    snapshot.operationContext = std::move(context);
    std::optional<RepositoryLauncherSummary> summary = RepositoryLauncherSummary::fromSnapshot(snapshot);
    if (!summary) {
        throw RepositoryLauncherProbeError(RepositoryLauncherProbeError::Kind::missingHead);
    }
    return std::move(*summary);
}

} // namespace vandrel
