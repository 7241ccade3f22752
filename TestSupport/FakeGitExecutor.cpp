/*
 * Plays back scripted outcomes in place of running Git. A test queues outcomes per request case;
 * execute and events both take theirs through receive, which also records the request. execute
 * returns or throws the result directly, while events plays it as a stream of started, progress
 * and completed events. The mutex guards the scripts, the records and the counters, since streamed
 * runs may end on another thread than the test's.
 */
#include "TestSupport/FakeGitExecutor.hpp"

#include "VandrelPlatform/CancellationError.hpp"

#include <stdexcept>
#include <utility>

namespace vandrel {

void FakeGitExecutor::script(GitRequest::Case requestCase, Outcome outcome) {
    std::lock_guard lock(mutex_);
    scripts_[requestCase].push_back(std::move(outcome));
}

void FakeGitExecutor::respond(GitRequest::Case requestCase, GitResponse response,
                              std::vector<std::string> progress) {
    script(requestCase, Outcome{std::move(response), std::move(progress)});
}

void FakeGitExecutor::fail(GitRequest::Case requestCase, std::optional<std::int32_t> exitCode,
                           std::string message, std::vector<std::string> progress) {
    script(requestCase, Outcome{Failure{exitCode, std::move(message)}, std::move(progress)});
}

std::vector<GitRequest> FakeGitExecutor::receivedRequests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeGitExecutor::waitForEndedRuns(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // Only runs of events are counted, through endRun; a call of execute does not wake this wait.
    changed_.wait(lock, [&] { return endedRuns_ >= count; });
}

std::size_t FakeGitExecutor::cancelledRuns() const {
    std::lock_guard lock(mutex_);
    return cancelledRuns_;
}

FakeGitExecutor::Outcome FakeGitExecutor::receive(const GitRequest& request) {
    std::lock_guard lock(mutex_);
    // Recorded before the script is looked up, so a request without an outcome is still listed.
    received_.push_back(request);
    const auto script = scripts_.find(request.requestCase());
    if (script == scripts_.end() || script->second.empty()) {
        throw std::logic_error("No outcome scripted for the request case " + std::string(request.caseName()) +
                               ".");
    }
    Outcome outcome = script->second.front();
    // The last outcome stays queued and repeats: with A and B scripted, three requests get A, B
    // and B.
    if (script->second.size() > 1) {
        script->second.pop_front();
    }
    return outcome;
}

void FakeGitExecutor::endRun(bool cancelled) {
    {
        std::lock_guard lock(mutex_);
        ++endedRuns_;
        if (cancelled) {
            ++cancelledRuns_;
        }
    }
    // Notified after the lock is released, so a woken waiter need not block on it again.
    changed_.notify_all();
}

GitResponse FakeGitExecutor::execute(const GitRequest& request, const std::optional<FileURL>&,
                                     const GitBackendDescriptor&, std::stop_token stop) {
    const Outcome outcome = receive(request);
    // The outcome is already taken here: a request stopped beforehand still uses up its turn in
    // the script.
    throwIfStopRequested(stop);
    if (const auto* response = std::get_if<GitResponse>(&outcome.result)) {
        return *response;
    }
    if (const auto* failure = std::get_if<Failure>(&outcome.result)) {
        throw GitCommandFailure(request, failure->exitCode, failure->message);
    }
    std::mutex holding;
    std::unique_lock lock(holding);
    // An outcome that is neither response nor failure hangs until a stop is requested; the
    // predicate is never true. The mutex is local, so other calls go on meanwhile.
    std::condition_variable_any().wait(lock, stop, [] { return false; });
    throw CancellationError();
}

EventStream<GitExecutionEvent> FakeGitExecutor::events(const GitRequest& request,
                                                       const std::optional<FileURL>&,
                                                       const GitBackendDescriptor&) {
    // Taken before the stream starts, so a missing script throws to the caller of events and not
    // to the stream's reader. The run captures this executor by pointer, which must outlive it.
    Outcome outcome = receive(request);
    return EventStream<GitExecutionEvent>::start(
        gitExecutionEventBuffering(),
        [this, request, outcome = std::move(outcome)](EventStreamWriter<GitExecutionEvent>& writer,
                                                      std::stop_token stop) {
            // A yield refused means the reader has gone: the run stops there.
            bool reading = writer.yield(GitExecutionEvent::started(request));
            for (auto progress = outcome.progress.begin(); reading && progress != outcome.progress.end();
                 ++progress) {
                reading = writer.yield(GitExecutionEvent::progress(*progress));
            }
            if (!reading) {
                endRun(true);
                throw CancellationError();
            }
            if (const auto* response = std::get_if<GitResponse>(&outcome.result)) {
                writer.yield(GitExecutionEvent::completed(*response));
                // Counted as completed whether or not the reader took the last event.
                endRun(false);
                return;
            }
            if (const auto* failure = std::get_if<Failure>(&outcome.result)) {
                // The run is counted before the throw, which would otherwise skip it and leave
                // waitForEndedRuns waiting.
                endRun(false);
                throw GitCommandFailure(request, failure->exitCode, failure->message);
            }
            std::mutex holding;
            std::unique_lock lock(holding);
            std::condition_variable_any().wait(lock, stop, [] { return false; });
            endRun(true);
            throw CancellationError();
        });
}

} // namespace vandrel
