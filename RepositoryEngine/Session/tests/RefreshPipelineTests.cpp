#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>

namespace vandrel {
namespace refresh_pipeline_tests {

using namespace session_testing;
using enum RepositoryRefreshComponent;

LocalRefreshRequest refreshOf(RepositoryRefreshImpact impact, bool automatic = false) {
    return {
        .impact = std::move(impact), .reasons = {}, .automatic = automatic, .allowsDuringMutation = false};
}

RepositoryRefreshImpact impactOf(std::unordered_set<RepositoryRefreshComponent> components) {
    return {.components = std::move(components),
            .worktreePaths = std::unordered_set<RepositoryPath>{},
            .indexChanged = false,
            .headChanged = false};
}

bool hasReference(const RepositorySnapshot& snapshot, std::string_view fullName) {
    return std::any_of(snapshot.references.begin(), snapshot.references.end(),
                       [&](const GitReference& reference) { return reference.fullName == fullName; });
}

// Fails the requests of the chosen cases with a message that carries a credential; runs the rest.
class FailingExecutor final : public GitCommandExecuting {
public:
    FailingExecutor(std::shared_ptr<GitCommandExecuting> inner, std::set<GitRequest::Case> failing)
        : inner_(std::move(inner)), failing_(std::move(failing)) {}

    static std::string messageFor(const GitRequest& request) {
        return "fatal: " + std::string(request.caseName()) +
               " failed for https://builder:hunter2secret@example.com/repository.git";
    }

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        if (failing_.contains(request.requestCase())) {
            throw GitCommandFailure(request, 128, messageFor(request));
        }
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    std::set<GitRequest::Case> failing_;
};

TEST(RefreshPipelineTests, BranchCheckedOutOutsideIsPublishedWithTheFollowUpPass) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    GatedExecutor& executor = *fixture.executor;
    session.refreshAll();
    const std::size_t statusRuns = executor.runCount(GitRequest::Case::status);
    const std::size_t referenceRuns = executor.runCount(GitRequest::Case::references);
    const std::size_t historyRuns = executor.runCount(GitRequest::Case::history);
    const std::size_t operationRuns = executor.runCount(GitRequest::Case::operationContext);
    auto events = session.events();
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));

    fixture.repository.git({"checkout", "-q", "-b", "other"});
    const RepositorySnapshot published =
        session.requestLocalRefresh(refreshOf(RepositoryRefreshImpact::worktreeChange({})));

    EXPECT_EQ(published.status.branch.headName, "other");
    EXPECT_TRUE(hasReference(published, "refs/heads/other"));
    ASSERT_FALSE(published.history.empty());
    ASSERT_TRUE(published.refreshMetadata);
    const RepositoryRefreshImpact widened{.components = {status, operation, references, history},
                                          .worktreePaths = std::nullopt,
                                          .indexChanged = true,
                                          .headChanged = true};
    EXPECT_EQ(published.refreshMetadata->impact, widened);
    EXPECT_EQ(published.refreshMetadata->successfulComponents, widened.components);
    EXPECT_TRUE(published.refreshMetadata->failures.empty());
    EXPECT_EQ(executor.runCount(GitRequest::Case::status), statusRuns + 1);
    EXPECT_EQ(executor.runCount(GitRequest::Case::references), referenceRuns + 1);
    EXPECT_EQ(executor.runCount(GitRequest::Case::history), historyRuns + 1);
    // Operation is read in the first pass already, so the second pass does not repeat it.
    EXPECT_EQ(executor.runCount(GitRequest::Case::operationContext), operationRuns + 1);

    const std::optional<RepositoryEvent::Snapshot> event = nextEventOf<RepositoryEvent::Snapshot>(events);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->snapshot, published);
    EXPECT_EQ(published, session.currentSnapshot());
}

TEST(RefreshPipelineTests, ChangedReferencesUnderAnUnmovedHeadRereadHistoryOnce) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    GatedExecutor& executor = *fixture.executor;
    session.refreshAll();
    struct Case {
        const char* name;
        std::vector<std::string> change;
        std::unordered_set<RepositoryRefreshComponent> components;
        std::size_t historyRuns;
    };
    const std::vector<Case> cases = {
        {"new branch, references asked for", {"branch", "side"}, {references}, 1},
        {"new branch, history asked for too", {"branch", "second"}, {references, history}, 1},
        {"nothing changed", {}, {references}, 0},
    };
    for (const Case& testCase : cases) {
        if (!testCase.change.empty()) {
            fixture.repository.git(testCase.change);
        }
        const std::size_t before = executor.runCount(GitRequest::Case::history);
        const RepositorySnapshot published =
            session.requestLocalRefresh(refreshOf(impactOf(testCase.components)));
        EXPECT_EQ(executor.runCount(GitRequest::Case::history) - before, testCase.historyRuns)
            << testCase.name;
        ASSERT_TRUE(published.refreshMetadata) << testCase.name;
        EXPECT_EQ(published.refreshMetadata->impact.components.contains(history), testCase.historyRuns == 1)
            << testCase.name;
        EXPECT_FALSE(published.refreshMetadata->impact.headChanged) << testCase.name;
    }
    EXPECT_EQ(executor.runCount(GitRequest::Case::status), 1u);
}

// A refresh of the references alone finds the upstream moved: the status follows for its counts, which
// compare HEAD with the upstream. Another branch moving asks for no status.
TEST(RefreshPipelineTests, AMovedUpstreamRereadsTheStatusForItsCounts) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    const testing::TemporaryRepository remote = fixture.repository.makeBareRemote("origin");
    const std::string first = fixture.repository.headObjectID();
    fixture.repository.commitEmpty("second");
    fixture.repository.git({"push", "--quiet", "origin", "main"});
    ASSERT_EQ(session.refreshAll().status.branch.aheadCount, 0);
    const std::size_t statusRuns = fixture.executor->runCount(GitRequest::Case::status);

    fixture.repository.git({"branch", "other", first});
    EXPECT_EQ(session.requestLocalRefresh(refreshOf(impactOf({references}))).status.branch.aheadCount, 0);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), statusRuns);

    fixture.repository.git({"update-ref", "refs/remotes/origin/main", first});
    const RepositorySnapshot moved = session.requestLocalRefresh(refreshOf(impactOf({references})));
    EXPECT_EQ(moved.status.branch.aheadCount, 1);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), statusRuns + 1);
}

TEST(RefreshPipelineTests, ConfigurationAloneReadsNothingAndStillPublishes) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;

    // Nothing was ever read: the status is not taken for loaded.
    const RepositorySnapshot first = session.requestLocalRefresh(refreshOf(impactOf({configuration})));
    EXPECT_EQ(fixture.executor->totalRunCount(), 0u);
    EXPECT_EQ(first.hasLoadedStatus, false);
    EXPECT_EQ(first.publicationRevision, 1u);

    const RepositorySnapshot full = session.refreshAll();
    const std::size_t runs = fixture.executor->totalRunCount();
    const RepositorySnapshot published = session.requestLocalRefresh(refreshOf(impactOf({configuration})));

    EXPECT_EQ(fixture.executor->totalRunCount(), runs);
    EXPECT_EQ(published.publicationRevision, *full.publicationRevision + 1);
    EXPECT_EQ(published.generation, full.generation + 1);
    EXPECT_GE(published.refreshedAt.secondsSince2001, full.refreshedAt.secondsSince2001);
    EXPECT_EQ(published.hasLoadedStatus, true);
    EXPECT_EQ(published.status, full.status);
    EXPECT_EQ(published.references, full.references);
    EXPECT_EQ(published.history, full.history);
    ASSERT_TRUE(published.refreshMetadata);
    EXPECT_EQ(published.refreshMetadata->impact.components,
              (std::unordered_set<RepositoryRefreshComponent>{configuration}));
    EXPECT_TRUE(published.refreshMetadata->successfulComponents.empty());
    EXPECT_TRUE(published.refreshMetadata->failures.empty());
    // Earlier successful reads stay recorded.
    EXPECT_EQ(published.refreshMetadata->lastSuccessfulRead, full.refreshMetadata->lastSuccessfulRead);
    EXPECT_TRUE(published.refreshMetadata->lastSuccessfulRead.contains(status));
}

TEST(RefreshPipelineTests, LibrarySyncSessionReadsOnlyWhatTheLibraryShows) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    session.claimLibrarySyncUse();

    const RepositorySnapshot nothing =
        session.requestLocalRefresh(refreshOf(impactOf({history, stashes, lfs, submodules})));
    EXPECT_EQ(fixture.executor->totalRunCount(), 0u);
    ASSERT_TRUE(nothing.refreshMetadata);
    EXPECT_TRUE(nothing.refreshMetadata->impact.components.empty());

    // The moved HEAD of a first read asks for history too, which such a session never reads.
    const RepositorySnapshot full = session.refreshAll();
    EXPECT_EQ(full.status.branch.headName, "main");
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), 0u);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::stashes), 0u);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::submodules), 0u);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::references), 1u);
    ASSERT_TRUE(full.refreshMetadata);
    EXPECT_EQ(full.refreshMetadata->impact.components,
              (std::unordered_set<RepositoryRefreshComponent>{status, references, remotes, operation}));
}

TEST(RefreshPipelineTests, FailuresAreAnnouncedAfterTheSnapshotAsTheAskerExpects) {
    for (const bool automatic : {false, true}) {
        testing::TemporaryRepository repository = testing::TemporaryRepository::create();
        repository.commitFile("README", "first\n", "First");
        auto executor = std::make_shared<FailingExecutor>(
            realExecutorFor(repository), std::set{GitRequest::Case::status, GitRequest::Case::history});
        auto session = openSessionOn(repository, executor);
        auto events = session->events();
        ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));

        const RepositorySnapshot published =
            session->requestLocalRefresh(refreshOf(RepositoryRefreshImpact::full(), automatic));

        const std::string statusMessage =
            SensitiveDataRedactor::redact(FailingExecutor::messageFor(GitRequest::status(false)));
        const std::string historyMessage = SensitiveDataRedactor::redact(FailingExecutor::messageFor(
            GitRequest::history(HistoryRequest::make(HistoryScope::allHistory(), 200, 0))));
        ASSERT_EQ(statusMessage.find("hunter2secret"), std::string::npos);
        ASSERT_TRUE(published.refreshMetadata);
        EXPECT_EQ(
            published.refreshMetadata->failures,
            (std::vector<RepositoryRefreshFailure>{{history, historyMessage}, {status, statusMessage}}));
        EXPECT_FALSE(published.refreshMetadata->successfulComponents.contains(status));
        EXPECT_TRUE(published.refreshMetadata->successfulComponents.contains(references));
        EXPECT_TRUE(hasReference(published, "refs/heads/main"));

        std::vector<RepositoryEvent> expected = {RepositoryEvent::snapshot(published)};
        if (automatic) {
            expected.push_back(RepositoryEvent::automaticRefreshFailed({history, historyMessage}));
            expected.push_back(RepositoryEvent::automaticRefreshFailed({status, statusMessage}));
        } else {
            expected.push_back(RepositoryEvent::historyReadFailed(
                HistoryScope::allHistory(), *published.publicationRevision, historyMessage));
            expected.push_back(RepositoryEvent::failure(statusMessage));
        }
        for (const RepositoryEvent& event : expected) {
            EXPECT_EQ(nextEvent(events), event) << (automatic ? "automatic" : "user");
        }
        session->close();
    }
}

TEST(RefreshPipelineTests, OvertakenRefreshPublishesNothingAndReturnsTheCurrentSnapshot) {
    struct Case {
        const char* name;
        std::function<void(RepositorySession&)> overtake;
    };
    const std::vector<Case> cases = {
        {"a change begins", [](RepositorySession& session) { session.beginMutation(); }},
        {"the session closes", [](RepositorySession& session) { session.close(); }},
    };
    for (const Case& testCase : cases) {
        SessionFixture fixture = openSession();
        RepositorySession& session = *fixture.session;
        const RepositorySnapshot before = session.currentSnapshot();
        fixture.executor->holdWhen(
            [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::status; });
        auto refresh = std::async(std::launch::async, [&session] {
            return session.requestLocalRefresh(refreshOf(RepositoryRefreshImpact::full()));
        });
        ASSERT_TRUE(fixture.executor->waitUntilHeld()) << testCase.name;

        testCase.overtake(session);
        fixture.executor->release();

        EXPECT_EQ(refresh.get(), before) << testCase.name;
        const RepositorySession::Inspection inspection = session.inspect();
        EXPECT_EQ(inspection.publicationRevision, 0u) << testCase.name;
        // The refresh's own step of the generation stays.
        EXPECT_GE(inspection.generation, 1u) << testCase.name;
        EXPECT_EQ(session.currentSnapshot(), before) << testCase.name;
    }
}

TEST(RefreshPipelineTests, MergeStoppedOutsideIsPublishedAsExternal) {
    SessionFixture fixture = openSession();
    testing::TemporaryRepository& repository = fixture.repository;
    repository.createBranch("incoming");
    repository.commitFile("README", "ours\n", "Ours");
    repository.checkout("incoming");
    repository.commitFile("README", "theirs\n", "Theirs");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "incoming"}).succeeded());

    const RepositorySnapshot published = fixture.session->refreshAll();

    ASSERT_TRUE(published.operationContext);
    EXPECT_EQ(published.operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(published.operationContext->origin, RepositoryOperationOrigin::external);
    EXPECT_EQ(published.operationContext->targetReference, std::nullopt);
    EXPECT_FALSE(published.status.conflicts().empty());

    repository.git({"merge", "--abort"});
    EXPECT_EQ(fixture.session->refreshAll().operationContext, std::nullopt);
}

} // namespace refresh_pipeline_tests
} // namespace vandrel
