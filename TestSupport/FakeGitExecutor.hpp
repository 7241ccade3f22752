#pragma once

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vandrel {

// A GitCommandExecuting for engine tests that must not depend on what Git prints: each request case is
// answered as scripted, and every request received is recorded in order. Runs of `events` produce on
// the shared worker pool like a real runner, with the same buffering.
//
// Outcomes are queued per request case; each run takes the next one, and the last one stays for every
// later run. A request whose case has no script is a fault of the test: it throws std::logic_error.
class FakeGitExecutor final : public GitCommandExecuting {
public:
    struct Failure {
        std::optional<std::int32_t> exitCode;
        std::string message;
    };
    // Reports `started` and the progress texts, then blocks until its run is cancelled.
    struct HoldUntilCancelled {};

    struct Outcome {
        std::variant<GitResponse, Failure, HoldUntilCancelled> result;
        // Streamed as `progress` events, in order, by `events`; `execute` reports none.
        std::vector<std::string> progress;
    };

    void script(GitRequest::Case requestCase, Outcome outcome);
    void respond(GitRequest::Case requestCase, GitResponse response, std::vector<std::string> progress = {});
    // The run throws GitCommandFailure for the request it received.
    void fail(GitRequest::Case requestCase, std::optional<std::int32_t> exitCode, std::string message,
              std::vector<std::string> progress = {});

    std::vector<GitRequest> receivedRequests() const;
    // Blocks until this many runs of `events` have produced their last event or ended by cancellation.
    void waitForEndedRuns(std::size_t count) const;
    // Runs of `events` that ended because their reader stopped reading.
    std::size_t cancelledRuns() const;

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override;
    [[nodiscard]] EventStream<GitExecutionEvent> events(const GitRequest& request,
                                                        const std::optional<FileURL>& repositoryURL,
                                                        const GitBackendDescriptor& backend) override;

private:
    Outcome receive(const GitRequest& request);
    void endRun(bool cancelled);

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::map<GitRequest::Case, std::deque<Outcome>> scripts_;
    std::vector<GitRequest> received_;
    std::size_t endedRuns_ = 0;
    std::size_t cancelledRuns_ = 0;
};

} // namespace vandrel
