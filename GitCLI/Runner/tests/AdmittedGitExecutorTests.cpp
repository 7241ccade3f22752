#include "GitCLI/Runner/AdmittedGitExecutor.hpp"
#include "TestSupport/FakeGitExecutor.hpp"
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Requests/GitResponsePairing.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace admitted_git_executor_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = VandrelRuntimeIsolationError::Kind;

const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
    FileURL::fromPath("/usr/bin/git").value(), SemanticVersion{2, 45, 0}, false);

FileURL directoryURL(const fs::path& path) {
    return FileURL::fromPath(path.string() + "/").value();
}

// Records the repository and backend of every call before handing it to the fake.
class RecordingExecutor final : public GitCommandExecuting {
public:
    FakeGitExecutor fake;

    std::vector<std::pair<std::optional<FileURL>, GitBackendDescriptor>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        record(repositoryURL, backend);
        return fake.execute(request, repositoryURL, backend, std::move(stop));
    }

    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        record(repositoryURL, backend);
        return fake.events(request, repositoryURL, backend);
    }

private:
    void record(const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(repositoryURL, backend);
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<std::optional<FileURL>, GitBackendDescriptor>> calls_;
};

// Everything a stream delivered, and the error that ended it.
struct Reading {
    std::vector<GitExecutionEvent> events;
    std::exception_ptr error;
};

Reading readAll(EventStream<GitExecutionEvent>& stream) {
    Reading reading;
    try {
        while (auto event = stream.next()) {
            reading.events.push_back(std::move(*event));
        }
    } catch (...) {
        reading.error = std::current_exception();
    }
    return reading;
}

std::optional<Kind> isolationErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const VandrelRuntimeIsolationError& error) {
        return error.kind();
    }
    return std::nullopt;
}

std::optional<Kind> isolationErrorOf(const std::exception_ptr& error) {
    return isolationErrorOf([&] {
        if (error) {
            std::rethrow_exception(error);
        }
    });
}

TEST(AdmittedGitExecutorTests, NeverForwardsARequestWithoutRepositoryEvenWhenEverythingIsAdmitted) {
    const auto recorder = std::make_shared<RecordingExecutor>();
    recorder->fake.respond(GitRequest::Case::references, GitResponse::references({}));
    AdmittedGitExecutor executor(recorder, VandrelRepositoryAdmission::unrestricted());

    EXPECT_EQ(isolationErrorOf(
                  [&] { (void)executor.execute(GitRequest::references(), std::nullopt, backend, {}); }),
              Kind::repositoryNotAdmitted);
    auto refused = executor.events(GitRequest::references(), std::nullopt, backend);
    const Reading reading = readAll(refused);
    EXPECT_TRUE(reading.events.empty());
    EXPECT_EQ(isolationErrorOf(reading.error), Kind::repositoryNotAdmitted);
    EXPECT_TRUE(recorder->calls().empty());

    // Any repository at all passes, unchanged, with the backend as given.
    const FileURL anywhere = FileURL::fromPath("/nowhere/in/particular").value();
    EXPECT_EQ(executor.execute(GitRequest::references(), anywhere, backend, {}), GitResponse::references({}));
    auto forwarded = executor.events(GitRequest::references(), anywhere, backend);
    EXPECT_EQ(readAll(forwarded).error, nullptr);
    using Call = std::pair<std::optional<FileURL>, GitBackendDescriptor>;
    EXPECT_EQ(recorder->calls(), (std::vector<Call>{{anywhere, backend}, {anywhere, backend}}));
    EXPECT_EQ(recorder->fake.receivedRequests(),
              (std::vector<GitRequest>{GitRequest::references(), GitRequest::references()}));
}

TEST(AdmittedGitExecutorTests, ForwardsOnlyManifestRepositoriesThatAreUnchanged) {
    const testing::TemporaryFolder fixture("vandrel-qa-fixture.");
    if (fixture.path().parent_path() != "/tmp") {
        GTEST_SKIP() << "the fixture must lie directly in /tmp, not in " << fixture.path().parent_path();
    }
    const testing::TemporaryFolder sandboxFolder("vandrel-qa-sandbox");
    const testing::GitSandbox sandbox{.rootFolder = sandboxFolder.path()};
    testing::prepareGitSandbox(sandbox);
    testing::git(sandbox, fixture.path(), {"init", "--quiet", "repository"});
    const fs::path repository = fixture.path() / "repository";
    fs::permissions(repository, fs::perms(0755));
    fs::permissions(repository / ".git", fs::perms(0755));
    fs::create_directory(repository / "inner");
    const fs::path manifest = fixture.path() / "manifest.json";
    const auto writeManifest = [&](const std::string& padding) {
        const auto id = UUID::parse("9A2C1E5B-7F43-4D1A-8B6E-0C3D2F1A4B5E").value();
        std::ofstream(manifest, std::ios::binary | std::ios::trunc)
            << encodeJSONText(VandrelQAFixtureManifest::make(id, {repository.string()})) << padding;
        fs::permissions(manifest, fs::perms(0600));
    };
    writeManifest("");

    const auto recorder = std::make_shared<RecordingExecutor>();
    recorder->fake.respond(GitRequest::Case::references, GitResponse::references({}));
    AdmittedGitExecutor executor(recorder, VandrelRepositoryAdmission::fromFixtureManifest(
                                               FileURL::fromPath(manifest.string()).value()));

    EXPECT_EQ(executor.execute(GitRequest::references(), directoryURL(repository), backend, {}),
              GitResponse::references({}));
    EXPECT_EQ(isolationErrorOf([&] {
                  (void)executor.execute(GitRequest::references(), directoryURL(repository / "inner"),
                                         backend, {});
              }),
              Kind::repositoryNotAdmitted);

    // The same bytes plus trailing white space: still a valid manifest, but not the one admitted.
    writeManifest("\n");
    EXPECT_EQ(isolationErrorOf([&] {
                  (void)executor.execute(GitRequest::references(), directoryURL(repository), backend, {});
              }),
              Kind::fixtureChanged);
    auto stream = executor.events(GitRequest::references(), directoryURL(repository), backend);
    const Reading reading = readAll(stream);
    EXPECT_TRUE(reading.events.empty());
    EXPECT_EQ(isolationErrorOf(reading.error), Kind::fixtureChanged);

    EXPECT_EQ(recorder->calls().size(), 1u);
}

TEST(AdmittedGitExecutorTests, PassesTheWrappedRunsEventsResultsAndFailuresThroughUnchanged) {
    const auto recorder = std::make_shared<RecordingExecutor>();
    recorder->fake.respond(GitRequest::Case::references, GitResponse::references({}), {"Counting", "Done"});
    recorder->fake.fail(GitRequest::Case::status, 128, "fatal: broken", {"Refreshing index"});
    AdmittedGitExecutor executor(recorder, VandrelRepositoryAdmission::unrestricted());
    const FileURL repository = FileURL::fromPath("/home/dev/app").value();

    auto completed = executor.events(GitRequest::references(), repository, backend);
    const Reading completedReading = readAll(completed);
    EXPECT_EQ(completedReading.error, nullptr);
    EXPECT_EQ(completedReading.events, (std::vector<GitExecutionEvent>{
                                           GitExecutionEvent::started(GitRequest::references()),
                                           GitExecutionEvent::progress("Counting"),
                                           GitExecutionEvent::progress("Done"),
                                           GitExecutionEvent::completed(GitResponse::references({})),
                                       }));

    const GitRequest status = GitRequest::status(false);
    const GitCommandFailure expectedFailure(status, 128, "fatal: broken");
    auto failed = executor.events(status, repository, backend);
    const Reading failedReading = readAll(failed);
    EXPECT_EQ(failedReading.events,
              (std::vector<GitExecutionEvent>{GitExecutionEvent::started(status),
                                              GitExecutionEvent::progress("Refreshing index")}));
    ASSERT_NE(failedReading.error, nullptr);
    try {
        std::rethrow_exception(failedReading.error);
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure, expectedFailure);
    }
    try {
        (void)executor.execute(status, repository, backend, {});
        ADD_FAILURE() << "the failure was not passed on";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure, expectedFailure);
    }
}

TEST(AdmittedGitExecutorTests, DroppingTheStreamCancelsTheWrappedRun) {
    const auto recorder = std::make_shared<RecordingExecutor>();
    recorder->fake.script(GitRequest::Case::references,
                          FakeGitExecutor::Outcome{FakeGitExecutor::HoldUntilCancelled{}, {"Waiting"}});
    AdmittedGitExecutor executor(recorder, VandrelRepositoryAdmission::unrestricted());
    {
        auto stream =
            executor.events(GitRequest::references(), FileURL::fromPath("/home/dev/app").value(), backend);
        EXPECT_EQ(stream.next(), GitExecutionEvent::started(GitRequest::references()));
        EXPECT_EQ(stream.next(), GitExecutionEvent::progress("Waiting"));
    }
    recorder->fake.waitForEndedRuns(1);
    EXPECT_EQ(recorder->fake.cancelledRuns(), 1u);
}

// A run that, once stopped, winds down only when the test lets it: as a Git torn down over its grace
// period.
class SlowToEndExecutor final : public GitCommandExecuting {
public:
    std::promise<void> mayEnd;
    std::atomic<bool> ended = false;

    GitResponse execute(const GitRequest&, const std::optional<FileURL>&, const GitBackendDescriptor&,
                        std::stop_token) override {
        throw std::logic_error("not used");
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request, const std::optional<FileURL>&,
                                          const GitBackendDescriptor&) override {
        return EventStream<GitExecutionEvent>::start(
            gitExecutionEventBuffering(),
            [this, request, mayEnd = mayEnd.get_future().share()](
                EventStreamWriter<GitExecutionEvent>& writer, std::stop_token stop) {
                writer.yield(GitExecutionEvent::started(request));
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                stopped.wait(lock, stop, [] { return false; });
                mayEnd.wait();
                ended = true;
                throw CancellationError();
            });
    }
};

TEST(AdmittedGitExecutorTests, AStreamEndedEarlyFinishesOnlyOnceTheWrappedRunHasEnded) {
    const auto wrapped = std::make_shared<SlowToEndExecutor>();
    AdmittedGitExecutor executor(wrapped, VandrelRepositoryAdmission::unrestricted());
    auto stream =
        executor.events(GitRequest::references(), FileURL::fromPath("/home/dev/app").value(), backend);
    EXPECT_EQ(stream.next(), GitExecutionEvent::started(GitRequest::references()));

    auto ending = std::async(std::launch::async, [&] { stream.cancelAndWait(); });
    EXPECT_EQ(ending.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(wrapped->ended);
    wrapped->mayEnd.set_value();
    ending.get();
    EXPECT_TRUE(wrapped->ended);
}

// The wrapped executor here has only the default cursor: one `history` request per page.
TEST(AdmittedGitExecutorTests, HistoryCursorsAreAdmittedAndReadThroughTheWrappedExecutor) {
    const auto recorder = std::make_shared<RecordingExecutor>();
    const auto commit = [](char letter) {
        return CommitSummary::make(GitObjectID{std::string(40, letter)}, {}, "Ada", "ada@example.invalid",
                                   Date::fromUnixSeconds(100), {}, std::string(1, letter),
                                   SignatureStatus::unsigned_);
    };
    recorder->fake.script(GitRequest::Case::history, {GitResponse::history({commit('a'), commit('b')}), {}});
    recorder->fake.script(GitRequest::Case::history, {GitResponse::history({commit('c')}), {}});
    recorder->fake.script(GitRequest::Case::history, {GitResponse::references({}), {}});
    AdmittedGitExecutor executor(recorder, VandrelRepositoryAdmission::unrestricted());
    const HistoryScope scope = HistoryScope::head();

    EXPECT_EQ(isolationErrorOf([&] { (void)executor.openHistoryCursor(scope, 0, std::nullopt, backend); }),
              Kind::repositoryNotAdmitted);
    EXPECT_TRUE(recorder->calls().empty());

    const FileURL repository = FileURL::fromPath("/home/dev/app").value();
    const std::unique_ptr<HistoryCursor> cursor = executor.openHistoryCursor(scope, 5, repository, backend);
    EXPECT_TRUE(recorder->calls().empty()) << "opening a cursor runs nothing";
    EXPECT_EQ(cursor->next(2, {}), (std::vector<CommitSummary>{commit('a'), commit('b')}));
    EXPECT_EQ(cursor->next(2, {}), std::vector<CommitSummary>{commit('c')});
    EXPECT_EQ(cursor->position(), 8);
    // Another case than `history` fails the page as the session's history reads do.
    const GitRequest third = GitRequest::history(HistoryRequest::make(scope, 2, 8));
    try {
        (void)cursor->next(2, {});
        ADD_FAILURE() << "an unexpected response was accepted";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure,
                  GitCommandFailure(third, std::nullopt, std::string(unexpectedHistoryResponseMessage)));
    }
    EXPECT_EQ(cursor->position(), 8);
    EXPECT_EQ(recorder->fake.receivedRequests(),
              (std::vector<GitRequest>{GitRequest::history(HistoryRequest::make(scope, 2, 5)),
                                       GitRequest::history(HistoryRequest::make(scope, 2, 7)), third}));
    EXPECT_EQ(recorder->calls().size(), 3U);
}

} // namespace admitted_git_executor_tests
} // namespace vandrel
