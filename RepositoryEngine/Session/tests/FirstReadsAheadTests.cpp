#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/HistoryImport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace first_reads_ahead_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// The real runner, noting each request it runs and whether the Git it was given had the LFS capability.
class BackendRecordingExecutor final : public GitCommandExecuting {
public:
    explicit BackendRecordingExecutor(std::shared_ptr<GitCommandExecuting> inner)
        : inner_(std::move(inner)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        note(request, backend);
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        note(request, backend);
        return inner_->events(request, repositoryURL, backend);
    }

    // How often a request of this name ran with a Git with (or without) the LFS capability.
    std::size_t count(const std::string& name, bool withLFS) const {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::ranges::count(record_, (withLFS ? "lfs " : "") + name));
    }

private:
    void note(const GitRequest& request, const GitBackendDescriptor& backend) {
        std::string name(request.caseName());
        if (const auto* references = std::get_if<GitRequest::References>(&request.value());
            references && references->isListingOnly()) {
            name = "reference listing";
        }
        if (const auto* history = std::get_if<GitRequest::History>(&request.value())) {
            name = history->request.effectiveOrder() == HistoryOrder::walk ? "walk page" : "ordered page";
        }
        const std::lock_guard lock(mutex_);
        record_.push_back((backend.capabilities.contains(GitCapability::lfs) ? "lfs " : "") + name);
    }

    std::shared_ptr<GitCommandExecuting> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> record_;
};

GitBackendDescriptor withLFS(GitBackendDescriptor backend) {
    backend.capabilities.insert(GitCapability::lfs);
    return backend;
}

struct AheadFixture {
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<BackendRecordingExecutor> executor =
        std::make_shared<BackendRecordingExecutor>(realExecutorFor(repository));

    AheadFixture() {
        testing::importLinearHistory(repository, 250);
        repository.writeFile("untracked.txt", "new\n");
    }

    std::shared_ptr<RepositorySession> sessionWith(std::shared_ptr<RepositorySession::FirstReadsAhead> ahead,
                                                   GitBackendDescriptor backend) const {
        RepositorySession::Dependencies dependencies{.executor = executor,
                                                     .firstReadsAhead = std::move(ahead)};
        return RepositorySession::make(urlOf(repository.path()), std::move(backend), std::move(dependencies));
    }
};

// The reads that need no Git LFS answer run before the session exists, with the Git's executable
// alone; the session's first refresh takes them and reads only the LFS files and submodules
// itself, with the whole Git: nothing is read twice.
TEST(FirstReadsAheadTests, TheFirstRefreshTakesTheReadsBegunAheadAndReadsOnlyTheRestItself) {
    AheadFixture fixture;
    const GitBackendDescriptor versionOnly = systemGitBackend();
    auto ahead =
        RepositorySession::beginFirstReads(fixture.executor, urlOf(fixture.repository.path()), versionOnly);
    ASSERT_TRUE(eventually([&] {
        return fixture.executor->count("reference listing", false) == 1 &&
               fixture.executor->count("status", false) == 1 &&
               fixture.executor->count("walk page", false) == 1;
    }));

    // The session's Git is the same executable with the version its probe found, which the reads
    // begun ahead were not told.
    GitBackendDescriptor resolved = withLFS(versionOnly);
    resolved.version = {2, 47, 1};
    const auto session = fixture.sessionWith(std::move(ahead), resolved);
    const RepositorySnapshot first = session->refreshAll();
    EXPECT_EQ(first.history.size(), 200U);
    EXPECT_TRUE(first.isStatusLoaded());
    EXPECT_EQ(first.status.changes.size(), 1U);
    EXPECT_EQ(first.status.branch.headName, "main");
    // The references were listed ahead; the session reads them whole once, for their details.
    ASSERT_TRUE(eventually([&] { return !session->currentSnapshot().referencesAwaitDetails; }));
    for (const char* name : {"reference listing", "status", "walk page", "stashes"}) {
        EXPECT_EQ(fixture.executor->count(name, false), 1U) << name;
        EXPECT_EQ(fixture.executor->count(name, true), 0U) << name;
    }
    // The whole read is the session's own.
    EXPECT_EQ(fixture.executor->count("references", false), 0U);
    EXPECT_EQ(fixture.executor->count("references", true), 1U);
    // The one look at the index for LFS files and submodules is the session's own, with the LFS answer.
    EXPECT_EQ(fixture.executor->count("anyTrackedPath", false), 0U);
    EXPECT_EQ(fixture.executor->count("anyTrackedPath", true), 1U);
    session->close();
}

// Reads begun with another Git, or taken by a refresh that does not read them, are dropped: the session
// reads for itself, and a later refresh never gets the old parts.
TEST(FirstReadsAheadTests, ReadsBegunWithAnotherGitOrNotTakenFirstAreDropped) {
    AheadFixture fixture;
    // The same Git by another path is another executable all the same.
    const testing::TemporaryFolder folder;
    std::filesystem::create_symlink(systemGitBackend().executableURL.path(), folder.path() / "git");
    GitBackendDescriptor other = systemGitBackend();
    other.executableURL = FileURL::fromPath((folder.path() / "git").string()).value();
    auto ahead =
        RepositorySession::beginFirstReads(fixture.executor, urlOf(fixture.repository.path()), other);
    // Both reads the session is to read again have begun ahead.
    ASSERT_TRUE(eventually([&] {
        return fixture.executor->count("reference listing", false) == 1 &&
               fixture.executor->count("walk page", false) == 1;
    }));

    const auto session = fixture.sessionWith(std::move(ahead), systemGitBackend());
    const RepositorySnapshot first = session->refreshAll();
    EXPECT_EQ(first.history.size(), 200U);
    EXPECT_FALSE(first.referencesAwaitDetails);
    EXPECT_EQ(fixture.executor->count("reference listing", false), 1U);
    EXPECT_EQ(fixture.executor->count("references", false), 1U);
    EXPECT_EQ(fixture.executor->count("walk page", false), 2U);
    session->close();

    // Taken only by a first refresh that reads all of them: a narrower one drops them, so that no later
    // read takes parts older than what it read itself.
    AheadFixture narrower;
    auto unused = RepositorySession::beginFirstReads(narrower.executor, urlOf(narrower.repository.path()),
                                                     systemGitBackend());
    ASSERT_TRUE(eventually([&] { return narrower.executor->count("walk page", false) == 1; }));
    narrower.repository.commitFile("after.txt", "after\n", "after");
    const auto statusOnly = narrower.sessionWith(std::move(unused), systemGitBackend());
    const RepositorySnapshot afterStatus = statusOnly->refreshForReason(RepositoryRefreshReason{
        RepositoryRefreshReason::Filesystem{.impact = RepositoryRefreshImpact::worktreeChange(
                                                {RepositoryPath::fromBytes("untracked.txt")})}});
    ASSERT_FALSE(afterStatus.history.empty());
    EXPECT_EQ(afterStatus.history.front().subject, "after");
    EXPECT_EQ(statusOnly->refreshAll().history.front().subject, "after");
    statusOnly->close();
}

// The next snapshot the stream brings, skipping every other event.
std::optional<RepositorySnapshot> nextSnapshot(EventStream<RepositoryEvent>& events) {
    if (auto published = nextEventOf<RepositoryEvent::Snapshot>(events)) {
        return std::move(published->snapshot);
    }
    return std::nullopt;
}

const GitReference* referenceNamed(const RepositorySnapshot& snapshot, std::string_view fullName) {
    const auto found = std::ranges::find(snapshot.references, fullName, &GitReference::fullName);
    return found == snapshot.references.end() ? nullptr : &*found;
}

// A session that shows its status ahead publishes it while the references, the history and the rest
// are still read (held here until the test has seen it); the whole first state follows with the
// references listed alone, and their tracking counts and subjects come in a snapshot after it.
TEST(FirstReadsAheadTests, TheStatusIsPublishedBeforeTheOtherReadsAndTheReferencesDetailsFollow) {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 30);
    repository.createBranch("topic", "HEAD~2");
    repository.git({"branch", "--set-upstream-to=main", "topic"});
    repository.createBranch("orphaned");
    repository.git({"config", "branch.orphaned.remote", "."});
    repository.git({"config", "branch.orphaned.merge", "refs/heads/missing"});
    repository.writeFile("untracked.txt", "new\n");

    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::mutex mutex;
    std::vector<GitRequest> referenceReads;
    executor->holdWhen([&](const GitRequest& request) {
        using enum GitRequest::Case;
        if (request.requestCase() == references) {
            const std::lock_guard lock(mutex);
            referenceReads.push_back(request);
        }
        return request.requestCase() == references || request.requestCase() == history ||
               request.requestCase() == submodules;
    });
    const auto session = openSessionOn(repository, executor);
    session->publishStatusAhead();
    auto events = session->events();
    ASSERT_TRUE(nextSnapshot(events).has_value());
    std::jthread refresh([&] { (void)session->refreshAll(); });

    const std::optional<RepositorySnapshot> shown = nextSnapshot(events);
    ASSERT_TRUE(shown.has_value());
    // Git still holds the references and the history: the state came from the status alone.
    EXPECT_TRUE(executor->waitUntilHeld(2));
    EXPECT_EQ(shown->generation, 1U);
    EXPECT_TRUE(shown->awaitsFirstReads);
    EXPECT_TRUE(shown->isStatusLoaded());
    EXPECT_EQ(shown->status.branch.headName, "main");
    EXPECT_EQ(shown->status.changes.size(), 1U);
    EXPECT_TRUE(shown->references.empty());
    EXPECT_TRUE(shown->history.empty());
    executor->release();

    const std::optional<RepositorySnapshot> whole = nextSnapshot(events);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->generation, 1U);
    EXPECT_FALSE(whole->awaitsFirstReads);
    EXPECT_EQ(whole->history.size(), 30U);
    EXPECT_EQ(whole->status.changes.size(), 1U);
    EXPECT_TRUE(whole->referencesAwaitDetails);
    const GitReference* listedTopic = referenceNamed(*whole, "refs/heads/topic");
    ASSERT_NE(listedTopic, nullptr);
    EXPECT_EQ(listedTopic->sync.upstreamState,
              BranchUpstreamState::tracked(*GitReferenceName::make("refs/heads/main")));
    EXPECT_EQ(listedTopic->sync.behindCount, 0);
    EXPECT_FALSE(listedTopic->sync.tipSubject.has_value());
    // Gone is told from the listing itself: the upstream is a branch it does not hold.
    const GitReference* orphaned = referenceNamed(*whole, "refs/heads/orphaned");
    ASSERT_NE(orphaned, nullptr);
    EXPECT_TRUE(std::holds_alternative<BranchUpstreamState::Gone>(orphaned->sync.upstreamState.value));

    const std::optional<RepositorySnapshot> detailed = nextSnapshot(events);
    ASSERT_TRUE(detailed.has_value());
    EXPECT_EQ(detailed->generation, 1U);
    EXPECT_FALSE(detailed->referencesAwaitDetails);
    const GitReference* topic = referenceNamed(*detailed, "refs/heads/topic");
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->sync.behindCount, 2);
    EXPECT_TRUE(topic->sync.tipSubject.has_value());
    EXPECT_EQ(detailed->history, whole->history);
    EXPECT_EQ(detailed->status, whole->status);
    {
        // The first refresh listed the references; the details came from one whole read after it.
        const std::lock_guard lock(mutex);
        ASSERT_EQ(referenceReads.size(), 1U);
        EXPECT_TRUE(std::get<GitRequest::References>(referenceReads[0].value()).isListingOnly());
    }
    EXPECT_EQ(executor->runCount(GitRequest::Case::references), 2U);
    refresh.join();
    session->close();
}

// A repository with 30 commits, a change, and `library` committed as the submodule "sub".
TemporaryRepository repositoryWithSubmodule(const TemporaryRepository& library) {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 30);
    repository.git(
        {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", library.path().string(), "sub"});
    repository.git({"commit", "--quiet", "-m", "Add the library"});
    repository.writeFile("untracked.txt", "new\n");
    return repository;
}

// A session that shows its first state ahead of the submodules publishes the status, the references and
// the history while Git's submodule status still runs (held here until the test has seen them), as a
// state that awaits the submodules; the refresh ends there, and the submodules follow at its generation.
// A refresh meanwhile that leaves the submodules alone keeps waiting for them, and the read fills the
// state it published.
TEST(FirstReadsAheadTests, TheFirstStateIsPublishedBeforeTheSubmodulesAndTheyFollow) {
    using enum RepositoryRefreshComponent;
    TemporaryRepository library = TemporaryRepository::create();
    library.commitFile("lib.txt", "library\n", "library");
    TemporaryRepository repository = repositoryWithSubmodule(library);
    const auto holdsSubmodules = [](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::submodules;
    };
    for (const bool refreshesMeanwhile : {false, true}) {
        SCOPED_TRACE(refreshesMeanwhile ? "a status refresh meanwhile" : "alone");
        auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        executor->holdWhen(holdsSubmodules);
        const auto session = openSessionOn(repository, executor);
        session->publishAheadOfSubmodules();
        auto events = session->events();
        ASSERT_TRUE(nextSnapshot(events).has_value());
        std::optional<RepositorySnapshot> returned;
        std::jthread refresh([&] { returned = session->refreshAll(); });
        // Declared after the refresh: whatever fails below, the held read goes on before it is joined.
        struct ReleaseOnExit {
            GatedExecutor& executor;
            ~ReleaseOnExit() { executor.release(); }
        } const releaseOnExit{*executor};

        const std::optional<RepositorySnapshot> first = nextSnapshot(events);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(executor->waitUntilHeld(1)) << "Git's submodule status still runs";
        EXPECT_EQ(first->generation, 1U);
        EXPECT_TRUE(first->awaitsSubmodules);
        EXPECT_FALSE(first->awaitsFirstReads);
        EXPECT_TRUE(first->isStatusLoaded());
        EXPECT_EQ(first->status.changes.size(), 1U);
        EXPECT_EQ(first->history.size(), 31U);
        EXPECT_FALSE(first->references.empty());
        EXPECT_TRUE(first->submodules.empty());
        ASSERT_TRUE(first->refreshMetadata.has_value());
        EXPECT_TRUE(first->refreshMetadata->successfulComponents.contains(history));
        EXPECT_FALSE(first->refreshMetadata->successfulComponents.contains(submodules));
        refresh.join();
        EXPECT_EQ(returned, first) << "the refresh does not wait for the submodules";

        RepositorySnapshot awaited = *first;
        if (refreshesMeanwhile) {
            repository.writeFile("untracked.txt", "newer\n");
            awaited = session->refreshForReason(RepositoryRefreshReason{RepositoryRefreshReason::Filesystem{
                .impact =
                    RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromText("untracked.txt")})}});
            EXPECT_EQ(awaited.generation, 2U);
            EXPECT_TRUE(awaited.awaitsSubmodules);
            EXPECT_TRUE(awaited.submodules.empty());
            EXPECT_EQ(nextSnapshot(events), awaited);
        }
        executor->release();

        const std::optional<RepositorySnapshot> complete = nextSnapshot(events);
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->generation, awaited.generation);
        EXPECT_GT(complete->publicationRevision, awaited.publicationRevision);
        EXPECT_FALSE(complete->awaitsSubmodules);
        ASSERT_EQ(complete->submodules.size(), 1U);
        EXPECT_EQ(complete->submodules[0].path, RepositoryPath::fromText("sub"));
        EXPECT_EQ(complete->submodules[0].state, SubmoduleState::current);
        EXPECT_EQ(complete->status, awaited.status);
        EXPECT_EQ(complete->references, awaited.references);
        EXPECT_EQ(complete->history, awaited.history);
        ASSERT_TRUE(complete->refreshMetadata.has_value());
        EXPECT_TRUE(complete->refreshMetadata->successfulComponents.contains(submodules));
        EXPECT_TRUE(complete->refreshMetadata->lastSuccessfulRead.contains(submodules));
        EXPECT_EQ(session->currentSnapshot(), complete);
        EXPECT_EQ(executor->runCount(GitRequest::Case::submodules), 1U);
        session->close();
    }
}

// A window that draws nothing until its first state holds the submodule status back until it has drawn
// that state: the refresh publishes without the submodules and their Git does not start until the
// release, or until the deferral's limit when nothing releases it; the submodules then follow.
TEST(FirstReadsAheadTests, TheSubmoduleStatusWaitsForTheFirstFrame) {
    using namespace std::chrono_literals;
    TemporaryRepository library = TemporaryRepository::create();
    library.commitFile("lib.txt", "library\n", "library");
    TemporaryRepository repository = repositoryWithSubmodule(library);
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "at the limit");
        auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        executor->holdWhen(
            [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::submodules; });
        struct ReleaseOnExit {
            GatedExecutor& executor;
            ~ReleaseOnExit() { executor.release(); }
        } const releaseOnExit{*executor};
        const auto session = openSessionOn(repository, executor);
        const std::chrono::milliseconds limit = released ? std::chrono::milliseconds(10min) : 1500ms;
        const auto deferred = std::chrono::steady_clock::now();
        session->deferReadsBehindFirstFrame(limit);
        session->publishAheadOfSubmodules();
        auto events = session->events();
        ASSERT_TRUE(nextSnapshot(events).has_value());

        const RepositorySnapshot first = session->refreshAll();
        EXPECT_TRUE(first.awaitsSubmodules);
        EXPECT_TRUE(first.submodules.empty());
        EXPECT_EQ(nextSnapshot(events), first);
        if (released) {
            EXPECT_FALSE(executor->waitUntilHeld(1, 300ms)) << "Git's submodule status waits for the release";
            EXPECT_EQ(executor->runCount(GitRequest::Case::submodules), 0U);
            session->releaseReadsBehindFirstFrame();
        }
        ASSERT_TRUE(executor->waitUntilHeld(1));
        if (!released) {
            EXPECT_GE(std::chrono::steady_clock::now() - deferred, limit);
        }
        executor->release();

        const std::optional<RepositorySnapshot> complete = nextSnapshot(events);
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->generation, first.generation);
        EXPECT_FALSE(complete->awaitsSubmodules);
        ASSERT_EQ(complete->submodules.size(), 1U);
        EXPECT_EQ(complete->submodules[0].path, RepositoryPath::fromText("sub"));
        EXPECT_EQ(executor->runCount(GitRequest::Case::submodules), 1U);
        session->close();
    }
}

// Only Git's submodule status is worth the second snapshot: without a .gitmodules file the submodule
// read is a glance at the index, one with the LFS read's, and the first refresh publishes once.
TEST(FirstReadsAheadTests, WithoutAGitmodulesFileTheFirstStateHoldsTheSubmodules) {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 3);
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    const auto session = RepositorySession::make(urlOf(repository.path()), withLFS(systemGitBackend()),
                                                 RepositorySession::Dependencies{.executor = executor});
    session->publishAheadOfSubmodules();
    const RepositorySnapshot first = session->refreshAll();
    EXPECT_FALSE(first.awaitsSubmodules);
    ASSERT_TRUE(first.refreshMetadata.has_value());
    EXPECT_TRUE(first.refreshMetadata->successfulComponents.contains(RepositoryRefreshComponent::submodules));
    EXPECT_EQ(executor->runCount(GitRequest::Case::anyTrackedPath), 1U);
    EXPECT_EQ(executor->runCount(GitRequest::Case::submodules), 0U);
    session->close();
}

} // namespace first_reads_ahead_tests
} // namespace vandrel
