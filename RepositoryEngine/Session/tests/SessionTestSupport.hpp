#pragma once

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

// What the session tests share: a real Git runner for a temporary repository, a wrapper around it that
// counts and can hold requests, and a session opened on the repository.
namespace vandrel::session_testing {

using namespace std::chrono_literals;

// How long a wait for a request, an event or a condition may take before the test fails. Only a failing
// test waits this long: on a loaded machine, or one of two cores, what takes a moment alone can take
// seconds.
inline constexpr std::chrono::milliseconds generousDeadline = 20s;

FileURL urlOf(const std::filesystem::path& path);
// The git found on PATH, described as the discovery would describe it.
GitBackendDescriptor systemGitBackend();
// The real runner, with the repository's isolated Git environment (no user or system configuration)
// as `adjust` leaves it.
std::shared_ptr<GitCLIExecutor>
realExecutorFor(const testing::TemporaryRepository& repository,
                const std::function<void(ProcessEnvironment&)>& adjust = nullptr);

// Runs every request through the real runner. Counts runs by request case, and holds the requests a
// predicate picks until release(), so a test can change the repository or the session while Git "runs".
class GatedExecutor final : public GitCommandExecuting {
public:
    explicit GatedExecutor(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override;
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override;
    // The inner runner's cursor; each page counts and may be held as its `history` request would be.
    std::unique_ptr<HistoryCursor> openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                     const std::optional<FileURL>& repositoryURL,
                                                     const GitBackendDescriptor& backend) override;
    // Counts the request and, when the predicate picks it, holds it until released.
    void pass(const GitRequest& request, std::stop_token stop);

    // Requests that match wait, before Git runs, until release(); a stop still ends the wait.
    void holdWhen(std::function<bool(const GitRequest&)> predicate);
    // The same for streamed runs (events()): a match blocks its caller, who reads the events, until the
    // release, whatever stops meanwhile.
    void holdStreamsWhen(std::function<bool(const GitRequest&)> predicate);
    // Waits until `count` requests are held; false on time-out.
    bool waitUntilHeld(std::size_t count = 1, std::chrono::milliseconds timeout = generousDeadline);
    // Lets every held and future request run (until the next holdWhen).
    void release();
    // Lets the requests held now run; later matching requests are held again.
    void releaseHeld();

    std::size_t runCount(GitRequest::Case requestCase) const;
    std::size_t totalRunCount() const;

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::function<bool(const GitRequest&)> holds_;
    std::function<bool(const GitRequest&)> holdsStreams_;
    std::uint64_t releaseGeneration_ = 0;
    std::size_t heldCount_ = 0;
    std::map<GitRequest::Case, std::size_t> runs_;
};

struct SessionFixture {
    testing::TemporaryRepository repository;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
};

// A repository with one commit on "main" and a session on it (nothing read yet).
SessionFixture openSession(RepositorySession::Dependencies dependencies = {});
// A session on an existing repository.
std::shared_ptr<RepositorySession> openSessionOn(const testing::TemporaryRepository& repository,
                                                 std::shared_ptr<GitCommandExecuting> executor,
                                                 RepositorySession::Dependencies dependencies = {});

// The next event, or nothing when none came within the time-out (or the stream ended).
std::optional<RepositoryEvent> nextEvent(EventStream<RepositoryEvent>& events,
                                         std::chrono::milliseconds timeout = generousDeadline);
// Reads events until one of type Case arrives; nothing on time-out or end.
template <class Case>
std::optional<Case> nextEventOf(EventStream<RepositoryEvent>& events,
                                std::chrono::milliseconds timeout = generousDeadline) {
    while (auto event = nextEvent(events, timeout)) {
        if (const auto* found = std::get_if<Case>(&event->value)) {
            return *found;
        }
    }
    return std::nullopt;
}

// Installs an executable shell hook `name` in the hooks folder of `gitDirectory` (a bare repository's
// folder, or a work tree's ".git").
void installHook(const std::filesystem::path& gitDirectory, std::string_view name, std::string_view body);
// Hooks that end a push with SIGKILL right after `remote` took it: the pushing repository's pre-push hook
// notes its Git's process, the remote's post-receive hook (run once the references were updated) kills it.
void killPushOnceRemoteReceived(const testing::TemporaryRepository& pushing,
                                const testing::TemporaryRepository& remote);

// Waits until the coarse clock a watch counts changes from has passed the last write below `folder`, so
// that a watch opened from then on does not take a test's own setup for a change made as it opened;
// false on time-out.
bool eventuallyPastLastWrite(const std::filesystem::path& folder);
// Polls `condition` until it holds; false on time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = generousDeadline);

// Runs `call` and returns the error of type `Error` it throws; any other outcome fails the test.
template <class Error>
Error thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error was thrown: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing was thrown";
    throw std::logic_error("expected an error");
}

} // namespace vandrel::session_testing
