#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/HistoryImport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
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

// The reads that need no Git LFS answer run before the session exists, with the Git as its version
// probe left it; the session's first refresh takes them and reads only the LFS files and submodules
// itself, with the whole Git: nothing is read twice.
TEST(FirstReadsAheadTests, TheFirstRefreshTakesTheReadsBegunAheadAndReadsOnlyTheRestItself) {
    AheadFixture fixture;
    const GitBackendDescriptor versionOnly = systemGitBackend();
    auto ahead =
        RepositorySession::beginFirstReads(fixture.executor, urlOf(fixture.repository.path()), versionOnly);
    ASSERT_TRUE(eventually([&] {
        return fixture.executor->count("references", false) == 1 &&
               fixture.executor->count("status", false) == 1 &&
               fixture.executor->count("walk page", false) == 1;
    }));

    const auto session = fixture.sessionWith(std::move(ahead), withLFS(versionOnly));
    const RepositorySnapshot first = session->refreshAll();
    EXPECT_EQ(first.history.size(), 200U);
    EXPECT_TRUE(first.isStatusLoaded());
    EXPECT_EQ(first.status.changes.size(), 1U);
    EXPECT_EQ(first.status.branch.headName, "main");
    for (const char* name : {"references", "status", "walk page", "stashes"}) {
        EXPECT_EQ(fixture.executor->count(name, false), 1U) << name;
        EXPECT_EQ(fixture.executor->count(name, true), 0U) << name;
    }
    // The one look at the index for LFS files and submodules is the session's own, with the LFS answer.
    EXPECT_EQ(fixture.executor->count("anyTrackedPath", false), 0U);
    EXPECT_EQ(fixture.executor->count("anyTrackedPath", true), 1U);
    session->close();
}

// Reads begun with another Git, or taken by a refresh that does not read them, are dropped: the session
// reads for itself, and a later refresh never gets the old parts.
TEST(FirstReadsAheadTests, ReadsBegunWithAnotherGitOrNotTakenFirstAreDropped) {
    AheadFixture fixture;
    GitBackendDescriptor other = systemGitBackend();
    other.version = {2, 40, 1};
    auto ahead =
        RepositorySession::beginFirstReads(fixture.executor, urlOf(fixture.repository.path()), other);
    // Both reads the session is to read again have begun ahead.
    ASSERT_TRUE(eventually([&] {
        return fixture.executor->count("references", false) == 1 &&
               fixture.executor->count("walk page", false) == 1;
    }));

    const auto session = fixture.sessionWith(std::move(ahead), systemGitBackend());
    const RepositorySnapshot first = session->refreshAll();
    EXPECT_EQ(first.history.size(), 200U);
    EXPECT_EQ(fixture.executor->count("references", false), 2U);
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

} // namespace first_reads_ahead_tests
} // namespace vandrel
