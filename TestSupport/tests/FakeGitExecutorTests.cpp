/*
 * Pins down how FakeGitExecutor replays scripted outcomes, both as a stream of events and as one
 * blocking call. The tests script outcomes per kind of request, run requests and compare what
 * comes back with exact events, responses or errors. Streams are drained through `readAll`, which
 * turns the exception that ends a failed run into a value to compare. The tests of buffering and
 * cancellation wait for the run to end before they look, so their results do not hang on timing.
 */
#include "TestSupport/FakeGitExecutor.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
namespace fake_git_executor_tests {

const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
    FileURL::fromPath("/usr/bin/git").value(), SemanticVersion{2, 45, 0}, false);
// Optional because a request such as clone runs without a repository and passes std::nullopt.
const std::optional<FileURL> repository = FileURL::fromPath("/home/dev/app");

// Everything the stream delivers, and the error that ended it, if any.
struct Reading {
    std::vector<GitExecutionEvent> events;
    std::optional<GitCommandFailure> failure;
};

// Reads until `next` gives nothing, the normal end, or throws GitCommandFailure. Events taken
// before a failure are kept; any other exception passes through and fails the test.
Reading readAll(EventStream<GitExecutionEvent>& stream) {
    Reading reading;
    try {
        while (auto event = stream.next()) {
            reading.events.push_back(std::move(*event));
        }
    } catch (const GitCommandFailure& failure) {
        reading.failure = failure;
    }
    return reading;
}

TEST(FakeGitExecutorTests, StreamsStartedProgressThenCompletedAndExecuteGivesTheResponseAlone) {
    FakeGitExecutor executor;
    executor.respond(GitRequest::Case::references, GitResponse::references({}), {"Reading references"});

    auto stream = executor.events(GitRequest::references(), repository, backend);
    const Reading reading = readAll(stream);
    EXPECT_FALSE(reading.failure);
    EXPECT_EQ(reading.events, (std::vector<GitExecutionEvent>{
                                  GitExecutionEvent::started(GitRequest::references()),
                                  GitExecutionEvent::progress("Reading references"),
                                  GitExecutionEvent::completed(GitResponse::references({})),
                              }));

    // One outcome was scripted and this is the second run, so the same outcome has to serve again.
    EXPECT_EQ(executor.execute(GitRequest::references(), repository, backend, {}),
              GitResponse::references({}));
    // Both ways of running a request are recorded in one list, in the order of the calls.
    EXPECT_EQ(executor.receivedRequests(),
              (std::vector<GitRequest>{GitRequest::references(), GitRequest::references()}));
}

TEST(FakeGitExecutorTests, FailedRunEndsTheStreamWithTheFailureAndNoCompleted) {
    FakeGitExecutor executor;
    const GitRequest request = GitRequest::status(false);
    executor.fail(GitRequest::Case::status, 128, "fatal: not a git repository", {"Refreshing index"});

    auto stream = executor.events(request, repository, backend);
    const Reading reading = readAll(stream);
    EXPECT_EQ(reading.events,
              (std::vector<GitExecutionEvent>{GitExecutionEvent::started(request),
                                              GitExecutionEvent::progress("Refreshing index")}));
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(reading.failure);
    EXPECT_EQ(*reading.failure, GitCommandFailure(request, 128, "fatal: not a git repository"));

    try {
        (void)executor.execute(request, repository, backend, {});
        ADD_FAILURE() << "a scripted failure returned a response";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure, GitCommandFailure(request, 128, "fatal: not a git repository"));
    }
}

TEST(FakeGitExecutorTests, SlowReaderGetsOnlyTheNewestSixtyFourEventsThenTheEnd) {
    std::vector<std::string> progress;
    for (int index = 1; index <= 100; ++index) {
        progress.push_back("step " + std::to_string(index));
    }
    // An empty response stands for the failing run, which ends without a `completed` event.
    const struct {
        std::optional<GitResponse> response;
    } outcomes[] = {{GitResponse::completed()}, {std::nullopt}};
    for (const auto& outcome : outcomes) {
        FakeGitExecutor executor;
        if (outcome.response) {
            executor.respond(GitRequest::Case::version, *outcome.response, progress);
        } else {
            executor.fail(GitRequest::Case::version, std::nullopt, "Git command failed.", progress);
        }
        auto stream = executor.events(GitRequest::version(), repository, backend);
        // Nothing is read until the run has ended, so the stream has already dropped what it could
        // not hold. Reading earlier would free space and let more than 64 events through.
        executor.waitForEndedRuns(1);

        const Reading reading = readAll(stream);
        // With `completed`, 101 events follow `started`; without, 100. Either way the last 64 remain.
        ASSERT_EQ(reading.events.size(), 64U);
        // Steps 38 to 100 are 63 events and `completed` is the 64th; without it, steps 37 to 100
        // make 64.
        const int firstKept = outcome.response ? 38 : 37;
        EXPECT_EQ(reading.events.front(), GitExecutionEvent::progress("step " + std::to_string(firstKept)));
        if (outcome.response) {
            EXPECT_EQ(reading.events.back(), GitExecutionEvent::completed(GitResponse::completed()));
            EXPECT_FALSE(reading.failure);
        } else {
            // The failure takes no place among the 64 events, so the last step is still there and
            // the error follows it.
            EXPECT_EQ(reading.events.back(), GitExecutionEvent::progress("step 100"));
            ASSERT_TRUE(reading.failure);
            EXPECT_EQ(reading.failure->exitCode, std::nullopt);
        }
    }
}

TEST(FakeGitExecutorTests, AbandoningTheStreamAfterStartedCancelsTheRun) {
    FakeGitExecutor executor;
    // Holds the run open, so that cancelling is what ends it.
    executor.script(GitRequest::Case::clone, {FakeGitExecutor::HoldUntilCancelled{}, {}});
    const GitRequest request =
        GitRequest::clone(CloneRequest{.remoteURL = "https://example.com/app.git",
                                       .destinationURL = FileURL::fromPath("/tmp/app").value(),
                                       .branch = std::nullopt,
                                       .recurseSubmodules = false});
    {
        // The stream ends with this block, after a single event was read, and its destruction is
        // what has to cancel the run.
        auto stream = executor.events(request, std::nullopt, backend);
        EXPECT_EQ(stream.next(), GitExecutionEvent::started(request));
    }
    // Cancellation may take a moment to reach the run, so the count is read after the run has
    // ended.
    executor.waitForEndedRuns(1);
    EXPECT_EQ(executor.cancelledRuns(), 1U);

    // `execute` gives no stream to abandon, so a token cancels it. Stop is requested before the
    // call; otherwise the held run would block this thread with nobody left to stop it.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)executor.execute(request, std::nullopt, backend, stop.get_token()), CancellationError);
}

TEST(FakeGitExecutorTests, TakesScriptedOutcomesInOrderAndRefusesUnscriptedCases) {
    FakeGitExecutor executor;
    executor.respond(GitRequest::Case::stashes, GitResponse::stashes({}));
    // A boolean is an odd answer to a request for stashes, chosen so that the second outcome can
    // be told from the first.
    executor.respond(GitRequest::Case::stashes, GitResponse::boolean(true));
    EXPECT_EQ(executor.execute(GitRequest::stashes(), repository, backend, {}), GitResponse::stashes({}));
    EXPECT_EQ(executor.execute(GitRequest::stashes(), repository, backend, {}), GitResponse::boolean(true));
    // Two outcomes were scripted and this is the third call: the last one repeats.
    EXPECT_EQ(executor.execute(GitRequest::stashes(), repository, backend, {}), GitResponse::boolean(true));
    // No outcome was scripted for remotes, which is an error in the test itself and so is thrown,
    // not answered with a default response.
    EXPECT_THROW((void)executor.execute(GitRequest::remotes(), repository, backend, {}), std::logic_error);
}

} // namespace fake_git_executor_tests
} // namespace vandrel
