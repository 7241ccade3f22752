/*
 * Runs real Git on temporary repositories for session tests and lets a test stop a request just
 * before Git sees it. A fixture chains three layers: the session calls the gate, and the gate
 * calls the real runner. Requests, streams and history pages all report to the gate, whose
 * predicates, counters and release generation share one mutex and one condition variable. A test
 * sets a predicate, starts work on another thread, waits until it is held, changes something, then
 * releases it. The remaining helpers turn waiting into bounded waits and plant hooks.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"

#include "GitCLI/Environment/AuxiliaryExecutables.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vandrel::session_testing {

FileURL urlOf(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// Takes the first executable "git" in PATH order and skips empty entries. The version is stated
// here, not asked of the binary found.
GitBackendDescriptor systemGitBackend() {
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

std::shared_ptr<GitCLIExecutor> realExecutorFor(const testing::TemporaryRepository& repository,
                                                const std::function<void(ProcessEnvironment&)>& adjust) {
    ProcessEnvironment environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        // Split at the first equals sign, so a value may hold more of them: "A=b=c" gives the name
        // "A" and the value "b=c".
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    // Runs after the repository's entries are set, so it can override them. Calling an empty
    // std::function would throw, hence the test.
    if (adjust) {
        adjust(environment);
    }
    return std::make_shared<GitCLIExecutor>(
        GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                            .maximumCollectedOutputBytes = 134'217'728,
                            .automaticFetchTimeout = 120s},
        GitCLIExecutor::ConfigurationWriteAccess{}, std::move(environment));
}

namespace {

// Pages read through a cursor do not pass through execute(), so each one is shown to the gate as
// the history request it stands for. It refers to the gate without owning it, so it must not
// outlive the executor that opened it.
class GatedHistoryCursor final : public HistoryCursor {
public:
    GatedHistoryCursor(GatedExecutor& gate, HistoryScope scope, std::unique_ptr<HistoryCursor> inner)
        : gate_(gate), scope_(std::move(scope)), inner_(std::move(inner)) {}

    std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) override {
        if (limit >= 1) {
            // The position is read before the page is fetched, so the request names where this
            // page starts. A limit below 1 goes straight to the inner cursor, neither counted nor
            // held.
            gate_.pass(GitRequest::history(HistoryRequest::make(scope_, limit, inner_->position())), stop);
        }
        return inner_->next(limit, stop);
    }
    std::int64_t position() const override { return inner_->position(); }

private:
    GatedExecutor& gate_;
    const HistoryScope scope_;
    const std::unique_ptr<HistoryCursor> inner_;
};

} // namespace

std::unique_ptr<HistoryCursor> GatedExecutor::openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                                const std::optional<FileURL>& repositoryURL,
                                                                const GitBackendDescriptor& backend) {
    return std::make_unique<GatedHistoryCursor>(
        *this, scope, inner_->openHistoryCursor(scope, skip, repositoryURL, backend));
}

GitResponse GatedExecutor::execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                   const GitBackendDescriptor& backend, std::stop_token stop) {
    pass(request, stop);
    return inner_->execute(request, repositoryURL, backend, stop);
}

// Counts first, so a request that is held, or stopped while held, is still in runCount(). The
// predicate runs with the mutex locked and must not call back into this executor.
void GatedExecutor::pass(const GitRequest& request, std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        ++runs_[request.requestCase()];
        if (holds_ && holds_(request)) {
            // Noted under the lock, so no release can slip in unseen. Held at generation 3, a
            // request wakes at 4; a matching one arriving later notes 4 and waits for 5, which is
            // how releaseHeld() can let go of only the current ones.
            const std::uint64_t generation = releaseGeneration_;
            ++heldCount_;
            // Tests in waitUntilHeld() and held requests sleep on the same condition variable, so
            // waking just one could wake the wrong one.
            changed_.notify_all();
            const bool released = changed_.wait(lock, stop, [&] { return releaseGeneration_ != generation; });
            if (!released) {
                // Stopped while held; a release would have counted it out itself.
                --heldCount_;
                throw CancellationError();
            }
        }
    }
}

EventStream<GitExecutionEvent> GatedExecutor::events(const GitRequest& request,
                                                     const std::optional<FileURL>& repositoryURL,
                                                     const GitBackendDescriptor& backend) {
    {
        std::unique_lock lock(mutex_);
        ++runs_[request.requestCase()];
        if (holdsStreams_ && holdsStreams_(request)) {
            // The caller is the one who reads the events, so nothing else could stop this wait.
            const std::uint64_t generation = releaseGeneration_;
            ++heldCount_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return releaseGeneration_ != generation; });
        }
    }
    // Called after the lock is gone, so other requests can pass the gate while this one starts.
    return inner_->events(request, repositoryURL, backend);
}

void GatedExecutor::holdWhen(std::function<bool(const GitRequest&)> predicate) {
    std::lock_guard lock(mutex_);
    holds_ = std::move(predicate);
}

// Counts what is held at this moment, plain and streamed requests together, not what has been held
// since the start.
bool GatedExecutor::waitUntilHeld(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return heldCount_ >= count; });
}

void GatedExecutor::holdStreamsWhen(std::function<bool(const GitRequest&)> predicate) {
    std::lock_guard lock(mutex_);
    holdsStreams_ = std::move(predicate);
}

// Predicates and generation change under one lock; otherwise a request arriving in between could
// be held again with no release to follow.
void GatedExecutor::release() {
    {
        std::lock_guard lock(mutex_);
        holds_ = nullptr;
        holdsStreams_ = nullptr;
        ++releaseGeneration_;
        heldCount_ = 0;
    }
    changed_.notify_all();
}

void GatedExecutor::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
        // Reset here and not by the woken threads, so a waitUntilHeld() called right afterwards
        // cannot count requests that are still waking up.
        heldCount_ = 0;
    }
    changed_.notify_all();
}

std::size_t GatedExecutor::runCount(GitRequest::Case requestCase) const {
    std::lock_guard lock(mutex_);
    const auto found = runs_.find(requestCase);
    return found == runs_.end() ? 0 : found->second;
}

std::size_t GatedExecutor::totalRunCount() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [requestCase, count] : runs_) {
        total += count;
    }
    return total;
}

std::shared_ptr<RepositorySession> openSessionOn(const testing::TemporaryRepository& repository,
                                                 std::shared_ptr<GitCommandExecuting> executor,
                                                 RepositorySession::Dependencies dependencies) {
    // Replaces any executor the caller put in the dependencies, whereas a recovery folder the
    // caller chose is kept.
    dependencies.executor = std::move(executor);
    if (!dependencies.recoveryFolder) {
        dependencies.recoveryFolder = repository.temporaryFolder() / "Recovery";
    }
    return RepositorySession::make(urlOf(repository.path()), systemGitBackend(), std::move(dependencies));
}

SessionFixture openSession(RepositorySession::Dependencies dependencies) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    // Committed before the gate exists, so this commit is not in the run counts.
    repository.commitFile("README", "first\n", "First");
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = openSessionOn(repository, executor, std::move(dependencies));
    // The session was opened on the repository's path, so moving the repository object must leave
    // its folder in place.
    return SessionFixture{.repository = std::move(repository), .executor = executor, .session = session};
}

std::optional<RepositoryEvent> nextEvent(EventStream<RepositoryEvent>& events,
                                         std::chrono::milliseconds timeout) {
    std::stop_source deadline;
    // The stream can only be interrupted by a stop token, so this thread turns the time-out into
    // one. It is declared after the stop source it refers to, so it is stopped and joined first;
    // an event after 50 ms returns without sitting out the 20 s.
    std::jthread timer([&deadline, timeout](std::stop_token cancelled) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate never holds, so the wait ends by time-out or by cancellation, and the
        // second test tells them apart.
        if (!wake.wait_for(lock, cancelled, timeout, [] { return false; }) && !cancelled.stop_requested()) {
            deadline.request_stop();
        }
    });
    try {
        return events.next(deadline.get_token());
    } catch (const CancellationError&) {
        return std::nullopt;
    }
}

void installHook(const std::filesystem::path& gitDirectory, std::string_view name, std::string_view body) {
    const std::filesystem::path hook = gitDirectory / "hooks" / std::string(name);
    std::filesystem::create_directories(hook.parent_path());
    // Replaces an earlier hook of that name. The temporary stream closes at the end of the
    // statement, so the script is complete before it becomes executable.
    std::ofstream(hook, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// The pre-push hook runs before anything is sent, so the process number is on disk when
// post-receive reads it. Both repositories must be on this machine, and the path must hold no
// single quote, since the scripts quote it that way.
void killPushOnceRemoteReceived(const testing::TemporaryRepository& pushing,
                                const testing::TemporaryRepository& remote) {
    const std::string pidFile = (pushing.temporaryFolder() / "push.pid").string();
    // Git runs the pre-push hook itself, so the hook's parent is the pushing Git.
    installHook(pushing.gitDirectory(), "pre-push", "echo $PPID > '" + pidFile + "'\ncat > /dev/null");
    installHook(remote.gitDirectory(), "post-receive", "kill -9 \"$(cat '" + pidFile + "')\"");
}

bool eventuallyPastLastWrite(const std::filesystem::path& folder) {
    std::filesystem::file_time_type last = std::filesystem::file_time_type::min();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::error_code error;
        const std::filesystem::file_time_type written = entry.last_write_time(error);
        // An entry that vanished or cannot be read is left out instead of failing the wait.
        if (!error) {
            last = std::max(last, written);
        }
    }
    const std::chrono::system_clock::time_point written = std::chrono::file_clock::to_sys(last);
    // The coarse clock advances in ticks, so the comparison is strict: while it still shows the
    // last write's tick, a new change could get the same time stamp.
    return eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return std::chrono::system_clock::time_point(
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec))) > written;
    });
}

// Uses the steady clock, so setting the system time does not alter the wait. A condition that
// blocks is not interrupted and can overrun the time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // One last look catches a condition that came true during the final sleep, and gives a zero
    // time-out one check.
    return condition();
}

} // namespace vandrel::session_testing
