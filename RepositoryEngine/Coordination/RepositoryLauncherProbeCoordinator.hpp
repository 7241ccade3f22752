#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Task.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

// Why a launcher summary could not be made.
class RepositoryLauncherProbeError : public std::exception {
public:
    enum class Kind { unexpectedStatusResponse, missingHead };

    static constexpr std::string_view unexpectedStatusResponseMessage =
        "Git returned an unexpected repository status response.";
    static constexpr std::string_view missingHeadMessage =
        "Vandrel could not determine this repository's HEAD.";

    explicit RepositoryLauncherProbeError(Kind kind) : kind(kind) {}
    const char* what() const noexcept override {
        return (kind == Kind::unexpectedStatusResponse ? unexpectedStatusResponseMessage : missingHeadMessage)
            .data();
    }

    Kind kind;
    friend bool operator==(const RepositoryLauncherProbeError& first,
                           const RepositoryLauncherProbeError& second) {
        return first.kind == second.kind;
    }
};

// Runs the Git reads behind the library's launcher summaries: at most a fixed number at once, first
// come first served, and one probe per repository and Git at a time, which later callers join.
class RepositoryLauncherProbeCoordinator {
public:
    // Fewer than one permit counts as one.
    explicit RepositoryLauncherProbeCoordinator(int maximumConcurrentProbes,
                                                const Clock& clock = SystemClock::shared());
    ~RepositoryLauncherProbeCoordinator();
    RepositoryLauncherProbeCoordinator(const RepositoryLauncherProbeCoordinator&) = delete;
    RepositoryLauncherProbeCoordinator& operator=(const RepositoryLauncherProbeCoordinator&) = delete;

    // The repository's summary, or the probe's error. A caller that arrives while a probe of the same
    // repository and backend runs gets that probe's result; results are not remembered afterwards. A
    // caller's own stop is not passed on to the shared probe: only cancelAll() cancels probes.
    // `whileGitRuns` runs at most once before this returns, while the probe's Git runs (a caller that
    // joins runs it before it waits); not at all when the probe ends before its Git has started.
    RepositoryLauncherSummary probe(const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                    std::shared_ptr<GitCommandExecuting> executor,
                                    const std::function<void()>& whileGitRuns = {});
    // Cancels every running probe and forgets them; their callers receive cancellation errors.
    void cancelAll();

    // The two reads and the summary, without a permit; `whileGitRuns` as for probe().
    static RepositoryLauncherSummary readSummary(const FileURL& repositoryURL,
                                                 const GitBackendDescriptor& backend,
                                                 GitCommandExecuting& executor, const Clock& clock,
                                                 std::stop_token stop = {},
                                                 const std::function<void()>& whileGitRuns = {});

    // For tests: permits held, probes waiting for one, probes in flight.
    std::size_t activeProbeCount() const;
    std::size_t waitingProbeCount() const;
    std::size_t inFlightCount() const;

private:
    struct Waiter {
        bool granted = false;
    };
    // The standardized repository path and the backend's identity.
    using Key = std::pair<std::string, std::string>;
    // Run by the caller that started it; later callers of the same key wait for its result.
    struct Probe {
        std::stop_source stop;
        std::shared_future<RepositoryLauncherSummary> result;
    };

    void forget(const Key& key, const std::shared_ptr<Probe>& probe);

    void acquirePermit();
    void releasePermit();

    const int maximumConcurrentProbes_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable permitChanged_;
    int activeProbeCount_ = 0;
    std::deque<std::shared_ptr<Waiter>> permitWaiters_;
    std::map<Key, std::shared_ptr<Probe>> inFlight_;
};

} // namespace vandrel
