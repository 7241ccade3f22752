/*
 * Runs real Git commands against a temporary repository while a test counts them, stops one on its
 * way and controls time. A request given to the executor is counted by its case, may then block
 * the calling thread, and finally goes to the real runner. History pages read through a cursor
 * pass the same blocking check but are not counted. The executor guards its state with one mutex,
 * since a blocked request has to be released from another thread. The scheduler has no lock and
 * runs due work inside `advance`, on the thread that calls it.
 */
#pragma once

#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

// What the repository store tests share: a real session on a temporary repository whose Git requests
// are counted, and a scheduler whose clock only moves when the test says.
namespace vandrel::store_testing {

using namespace std::chrono_literals;

inline FileURL urlOf(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// Takes the first executable `git` in PATH order and skips empty entries. The fallback list serves
// only when PATH has no value. The version in the descriptor is fixed here, not read from the
// executable that was found.
inline GitBackendDescriptor systemGitBackend() {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return GitBackendDescriptor::makeSystem(urlOf(candidate), {2, 39, 0}, false);
        }
    }
    throw std::runtime_error("no git on PATH");
}

// The real runner, counting requests by case. It can also hold back one chosen request before Git runs
// it, until the test releases it.
class CountingExecutor final : public GitCommandExecuting {
public:
    explicit CountingExecutor(const testing::TemporaryRepository& repository) {
        ProcessEnvironment environment;
        for (const std::string& entry : repository.gitEnvironment()) {
            // Splitting at the first equals sign keeps later ones in the value: `A=b=c` sets `A`
            // to `b=c`. Each entry must contain one.
            const std::size_t equals = entry.find('=');
            environment.set(entry.substr(0, equals), entry.substr(equals + 1));
        }
        inner_ = std::make_shared<GitCLIExecutor>(
            GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                .maximumCollectedOutputBytes = 134'217'728,
                                .automaticFetchTimeout = 120s},
            GitCLIExecutor::ConfigurationWriteAccess{}, std::move(environment));
    }

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // Counting comes before the hold, so a request that is still waiting already shows in
        // `runCount`. The count tells how many requests arrived, not how many finished.
        count(request);
        holdIfChosen(request);
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        count(request);
        // The hold comes before the stream exists, so it blocks the caller of `events` and not a
        // reader of the stream.
        holdIfChosen(request);
        return inner_->events(request, repositoryURL, backend);
    }
    // The inner runner's cursor; a page may be held as its `history` request would be.
    std::unique_ptr<HistoryCursor> openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                     const std::optional<FileURL>& repositoryURL,
                                                     const GitBackendDescriptor& backend) override {
        // The cursor keeps a reference to this executor and must not outlive it. Opening it
        // neither counts nor holds anything; the check comes with each page.
        return std::make_unique<HeldCursor>(*this, scope,
                                            inner_->openHistoryCursor(scope, skip, repositoryURL, backend));
    }

    std::size_t runCount(GitRequest::Case requestCase) const {
        const std::lock_guard lock(mutex_);
        const auto found = runs_.find(requestCase);
        return found == runs_.end() ? 0 : found->second;
    }

    // The next request that `chosen` accepts waits before it reaches Git until `release`.
    void hold(std::function<bool(const GitRequest&)> chosen) {
        const std::lock_guard lock(mutex_);
        chosen_ = std::move(chosen);
        isHolding_ = false;
        isReleased_ = false;
    }
    // A chosen request arrived and waits.
    bool isHolding() const {
        const std::lock_guard lock(mutex_);
        return isHolding_;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            // Dropping the filter also disarms a hold that has matched nothing yet, so no later
            // request waits until `hold` is called again.
            chosen_ = {};
            isReleased_ = true;
        }
        released_.notify_all();
    }

private:
    class HeldCursor final : public HistoryCursor {
    public:
        HeldCursor(CountingExecutor& owner, HistoryScope scope, std::unique_ptr<HistoryCursor> inner)
            : owner_(owner), scope_(std::move(scope)), inner_(std::move(inner)) {}
        std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) override {
            // Builds the request this page stands for, starting at the cursor's present position,
            // so one filter can match a page and a plain history request alike.
            owner_.holdIfChosen(GitRequest::history(HistoryRequest::make(scope_, limit, inner_->position())));
            return inner_->next(limit, stop);
        }
        std::int64_t position() const override { return inner_->position(); }

    private:
        CountingExecutor& owner_;
        HistoryScope scope_;
        std::unique_ptr<HistoryCursor> inner_;
    };

    void count(const GitRequest& request) {
        const std::lock_guard lock(mutex_);
        ++runs_[request.requestCase()];
    }
    // The filter runs with the mutex locked, so it must not call back into this executor. The wait
    // gives the mutex up, which lets other requests, `isHolding` and `release` proceed meanwhile.
    void holdIfChosen(const GitRequest& request) {
        std::unique_lock lock(mutex_);
        if (!chosen_ || !chosen_(request)) {
            return;
        }
        // Cleared before the wait so that only one request is held; others that would match pass
        // straight through.
        chosen_ = {};
        isHolding_ = true;
        // Only `release` ends this wait. The stop token is not consulted here, so a test that
        // holds a request must release it even after a cancel.
        released_.wait(lock, [this] { return isReleased_; });
        isHolding_ = false;
    }

    std::shared_ptr<GitCLIExecutor> inner_;
    mutable std::mutex mutex_;
    std::map<GitRequest::Case, std::size_t> runs_;
    std::function<bool(const GitRequest&)> chosen_;
    std::condition_variable released_;
    bool isHolding_ = false;
    bool isReleased_ = false;
};

inline std::shared_ptr<RepositorySession> openSession(const testing::TemporaryRepository& repository,
                                                      std::shared_ptr<GitCommandExecuting> executor) {
    return RepositorySession::make(urlOf(repository.path()), systemGitBackend(),
                                   RepositorySession::Dependencies{.executor = std::move(executor)});
}

// Waits run when the test advances the clock, in the order they fall due.
class ManualScheduler final : public RepositoryStoreScheduler {
public:
    Clock::time_point now() const override { return now_; }

    std::shared_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> work) override {
        // The queue keeps only a weak pointer, so the work runs only while the caller still holds
        // the returned call. Even a zero delay waits for the next `advance`.
        auto call = std::make_shared<ScheduledCall>();
        waiting_.push_back(Waiting{now_ + delay, order_++, call, std::move(work)});
        return call;
    }

    void advance(std::chrono::milliseconds duration) {
        const Clock::time_point until = now_ + duration;
        // The queue is searched afresh each time round because work may schedule more. In
        // `advance(100ms)`, work due at 99 ms that schedules a 1 ms wait has that wait run in the
        // same call, since a due time equal to the end counts.
        while (true) {
            auto next =
                std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
                    return a.due != b.due ? a.due < b.due : a.order < b.order;
                });
            if (next == waiting_.end() || next->due > until) {
                break;
            }
            // The entry leaves the queue before its work runs, as that work may add to the vector
            // and invalidate the iterator.
            Waiting due = std::move(*next);
            waiting_.erase(next);
            // Work sees its own due time as `now()`, not the end of the advance. The maximum keeps
            // the clock from stepping back for an entry that was already overdue.
            now_ = std::max(now_, due.due);
            const auto call = due.call.lock();
            if (call && !call->isCancelled()) {
                due.work();
            }
        }
        now_ = until;
    }

    // Calls still due to run (neither cancelled nor released).
    std::size_t pendingCount() const {
        // A cancelled or released entry stays queued until its time comes, so the size of the
        // queue would count too many.
        return static_cast<std::size_t>(
            std::count_if(waiting_.begin(), waiting_.end(), [](const Waiting& waiting) {
                const auto call = waiting.call.lock();
                return call && !call->isCancelled();
            }));
    }

private:
    struct Waiting {
        Clock::time_point due;
        // Breaks ties between equal due times, so such work runs in the order it was scheduled.
        std::uint64_t order = 0;
        std::weak_ptr<ScheduledCall> call;
        std::function<void()> work;
    };

    Clock::time_point now_{};
    std::uint64_t order_ = 0;
    std::vector<Waiting> waiting_;
};

// One call of the presentation closure.
struct PersistedPresentation {
    RepositorySection section;
    std::optional<ChangeSelection> change;
    std::optional<GitObjectID> commit;
    double sidebarWidth = 0;
    double contentWidth = 0;
};

} // namespace vandrel::store_testing
