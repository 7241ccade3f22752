#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/HistoryImport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <string>
#include <vector>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vandrel {
namespace history_first_page_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// A history longer than a page whose order of Git's walk differs from its date order: "child" is dated
// before its parent "skewed parent", and "side" (dated between them) leads the walk to the parent
// first. Date order: side, child, skewed parent, base; walk order: side, skewed parent, base, child.
// (A scope shorter than a page is never shown provisionally: its ordered read costs next to nothing.)
std::shared_ptr<RepositorySession> openSkewedHistory(TemporaryRepository& repository,
                                                     const std::shared_ptr<GatedExecutor>& executor) {
    testing::importLinearHistory(repository, 250);
    repository.commitEmpty("base");
    repository.advanceClock(10'000);
    repository.commitEmpty("skewed parent");
    repository.createBranch("side");
    repository.advanceClock(-20'000);
    repository.commitEmpty("child");
    repository.checkout("side");
    repository.advanceClock(5'000);
    repository.commitEmpty("side");
    repository.checkout("main");
    return openSessionOn(repository, executor);
}

std::vector<CommitSummary> readHistory(const TemporaryRepository& repository, HistoryOrder order) {
    HistoryRequest request = HistoryRequest::make(HistoryScope::allHistory(), 200, 0);
    request.order = order;
    const GitResponse response =
        realExecutorFor(repository)
            ->execute(GitRequest::history(request), urlOf(repository.path()), systemGitBackend(), {});
    return std::get<GitResponse::History>(response.value()).commits;
}

std::vector<std::string> firstSubjectsOf(const std::vector<CommitSummary>& history) {
    std::vector<std::string> subjects;
    for (const CommitSummary& commit : history) {
        if (subjects.size() == 4) {
            break;
        }
        subjects.push_back(commit.subject);
    }
    return subjects;
}

const HistoryRequest* historyRequestOf(const GitRequest& request) {
    const auto* history = std::get_if<GitRequest::History>(&request.value());
    return history ? &history->request : nullptr;
}

// The ordered reads of All History: the ones a refresh waits for.
bool isOrderedAllHistoryRead(const GitRequest& request) {
    const HistoryRequest* history = historyRequestOf(request);
    return history && history->effectiveOrder() == HistoryOrder::date &&
           history->scope == HistoryScope::allHistory();
}

// The snapshots published from now until `count` arrived or none came for a while.
std::vector<RepositorySnapshot> nextSnapshots(EventStream<RepositoryEvent>& events, std::size_t count,
                                              std::chrono::milliseconds timeout = 10s) {
    std::vector<RepositorySnapshot> snapshots;
    while (snapshots.size() < count) {
        const auto snapshot = nextEventOf<RepositoryEvent::Snapshot>(events, timeout);
        if (!snapshot) {
            break;
        }
        snapshots.push_back(snapshot->snapshot);
    }
    return snapshots;
}

struct SkewedFixture {
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<RepositorySession> session = openSkewedHistory(repository, executor);

    // A first refresh, and its ordered page if that came after it: from here on the history is shown.
    void showHistory() const {
        (void)session->refreshAll();
        ASSERT_TRUE(eventually([&] {
            return !session->currentSnapshot().isHistoryProvisional &&
                   !session->inspect().isAwaitingExactHistoryPage;
        }));
    }
};

// The real runner, noting when each request starts and ends. The walk-ordered history read waits, before
// Git runs it, until the references have been read and each of `awaited` is in the record (or a long
// time-out passed): whatever is started beside it meanwhile shows in the record before its end, however
// late a loaded machine starts it.
class LaunchRecordingExecutor final : public GitCommandExecuting {
public:
    explicit LaunchRecordingExecutor(std::shared_ptr<GitCommandExecuting> inner,
                                     std::vector<std::string> awaited = {})
        : inner_(std::move(inner)), awaited_(std::move(awaited)) {
        awaited_.emplace_back("end references");
    }

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        const std::string name = nameOf(request);
        note("start " + name);
        if (name == "walk-ordered history") {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 30s, [&] {
                return std::ranges::all_of(awaited_, [&](const std::string& entry) {
                    return std::ranges::find(record_, entry) != record_.end();
                });
            });
        }
        try {
            GitResponse response = inner_->execute(request, repositoryURL, backend, stop);
            note("end " + name);
            return response;
        } catch (...) {
            note("end " + name);
            throw;
        }
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        note("start " + nameOf(request));
        return inner_->events(request, repositoryURL, backend);
    }

    std::vector<std::string> record() const {
        const std::lock_guard lock(mutex_);
        return record_;
    }

private:
    static std::string nameOf(const GitRequest& request) {
        if (const HistoryRequest* history = historyRequestOf(request)) {
            return history->effectiveOrder() == HistoryOrder::walk ? "walk-ordered history"
                                                                   : "ordered history";
        }
        return std::string(request.caseName());
    }
    void note(std::string entry) {
        {
            const std::lock_guard lock(mutex_);
            record_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }

    std::shared_ptr<GitCommandExecuting> inner_;
    std::vector<std::string> awaited_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> record_;
};

// A window's first refresh starts the first page of history and the references its decorations come
// from at once, and the other reads beside them: the first snapshot holds them all. Only the ordered
// read, which may walk the whole history, starts once the page is there.
TEST(HistoryFirstPageTests, AFirstRefreshReadsTheRestBesideTheFirstPageAndTheOrderedReadAfterIt) {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 250);
    const auto executor = std::make_shared<LaunchRecordingExecutor>(realExecutorFor(repository),
                                                                    std::vector<std::string>{"start status"});
    const auto session = openSessionOn(repository, executor);

    const RepositorySnapshot first = session->refreshAll();
    EXPECT_EQ(first.history.size(), 200U);
    EXPECT_TRUE(first.isStatusLoaded());

    const std::vector<std::string> record = executor->record();
    const auto pageEnd = std::ranges::find(record, "end walk-ordered history");
    ASSERT_NE(pageEnd, record.end());
    EXPECT_EQ(std::ranges::count(record, "start walk-ordered history"), 1);
    // The page waits for the references here: the status, started beside it, began before it ended.
    EXPECT_NE(std::find(record.begin(), pageEnd, "start references"), pageEnd);
    EXPECT_NE(std::find(record.begin(), pageEnd, "start status"), pageEnd);
    EXPECT_EQ(std::find(record.begin(), pageEnd, "start ordered history"), pageEnd);
    EXPECT_NE(std::ranges::find(pageEnd, record.end(), "start ordered history"), record.end());
    session->close();
}

// A deferred session publishes the walk's page and starts the ordered read only once released, or at
// the deferral's limit; a history shorter than a page, which is never shown provisionally, is not held.
TEST(HistoryFirstPageTests, ADeferredOrderedReadStartsOnceReleasedOrAtItsLimit) {
    // A linear history of `commits`, its session deferring its ordered reads for `limit`.
    struct Deferred {
        Deferred(int commits, std::chrono::milliseconds limit) {
            testing::importLinearHistory(repository, commits);
            session = openSessionOn(repository, executor);
            session->deferReadsBehindFirstFrame(limit);
        }
        ~Deferred() { session->close(); }
        bool orderedReadStarted() const {
            return std::ranges::count(executor->record(), "start ordered history") > 0;
        }
        TemporaryRepository repository = TemporaryRepository::create();
        std::shared_ptr<LaunchRecordingExecutor> executor =
            std::make_shared<LaunchRecordingExecutor>(realExecutorFor(repository));
        std::shared_ptr<RepositorySession> session;
    };
    {
        const Deferred released(250, 600s);
        const RepositorySnapshot provisional = released.session->refreshAll();
        ASSERT_TRUE(provisional.isHistoryProvisional);
        EXPECT_TRUE(provisional.isStatusLoaded());
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(released.orderedReadStarted());
        released.session->releaseReadsBehindFirstFrame();
        EXPECT_TRUE(eventually([&] { return !released.session->currentSnapshot().isHistoryProvisional; }));
        EXPECT_TRUE(released.orderedReadStarted());
    }
    {
        const Deferred limited(250, 300ms);
        ASSERT_TRUE(limited.session->refreshAll().isHistoryProvisional);
        EXPECT_TRUE(eventually([&] { return !limited.session->currentSnapshot().isHistoryProvisional; }));
    }
    const Deferred shortHistory(20, 600s);
    const auto started = std::chrono::steady_clock::now();
    const RepositorySnapshot whole = shortHistory.session->refreshAll();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_FALSE(whole.isHistoryProvisional);
    EXPECT_EQ(whole.history.size(), 20U);
}

TEST(HistoryFirstPageTests, TheFixtureWalksToAParentBeforeItsChild) {
    SkewedFixture fixture;
    EXPECT_EQ(firstSubjectsOf(readHistory(fixture.repository, HistoryOrder::date)),
              (std::vector<std::string>{"side", "child", "skewed parent", "base"}));
    EXPECT_EQ(firstSubjectsOf(readHistory(fixture.repository, HistoryOrder::walk)),
              (std::vector<std::string>{"side", "skewed parent", "base", "child"}));
}

TEST(HistoryFirstPageTests, WhileNoHistoryIsShownTheWalkOrderedPageIsReadAtOnce) {
    SkewedFixture fixture;
    // Far longer than the test may take: the first page must not wait for it.
    fixture.session->setProvisionalHistoryDeadline(600s);
    fixture.executor->holdWhen(isOrderedAllHistoryRead);

    const auto started = std::chrono::steady_clock::now();
    const RepositorySnapshot provisional = fixture.session->refreshAll();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    ASSERT_TRUE(provisional.isHistoryProvisional);
    EXPECT_EQ(provisional.history, readHistory(fixture.repository, HistoryOrder::walk));
    EXPECT_TRUE(provisional.isStatusLoaded());
    fixture.executor->release();
    ASSERT_TRUE(eventually([&] { return !fixture.session->currentSnapshot().isHistoryProvisional; }));
    EXPECT_EQ(fixture.session->currentSnapshot().history,
              readHistory(fixture.repository, HistoryOrder::date));

    // With history on screen, a refresh waits for the ordered page again and reads nothing else.
    const std::size_t readsBefore = fixture.executor->runCount(GitRequest::Case::history);
    const RepositorySnapshot next = fixture.session->refreshAll();
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), readsBefore + 1);
    EXPECT_FALSE(next.isHistoryProvisional);
    EXPECT_EQ(next.history, readHistory(fixture.repository, HistoryOrder::date));
}

TEST(HistoryFirstPageTests, AnOrderedPageInTimeIsTheOnlyReadAndIsNotProvisional) {
    SkewedFixture fixture;
    // Generous, so that a loaded machine still answers in time.
    fixture.session->setProvisionalHistoryDeadline(5s);
    fixture.showHistory();
    const std::size_t readsBefore = fixture.executor->runCount(GitRequest::Case::history);

    const RepositorySnapshot snapshot = fixture.session->refreshAll();

    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), readsBefore + 1);
    EXPECT_EQ(snapshot.history, readHistory(fixture.repository, HistoryOrder::date));
    EXPECT_FALSE(snapshot.isHistoryProvisional);
    EXPECT_FALSE(fixture.session->inspect().isAwaitingExactHistoryPage);
}

TEST(HistoryFirstPageTests, ALateOrderedPageFollowsAProvisionalOneInASnapshotOfItsOwn) {
    SkewedFixture fixture;
    fixture.session->setProvisionalHistoryDeadline(50ms);
    fixture.showHistory();
    const std::size_t readsBefore = fixture.executor->runCount(GitRequest::Case::history);
    auto events = fixture.session->events();
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));
    fixture.executor->holdWhen(isOrderedAllHistoryRead);

    const RepositorySnapshot provisional = fixture.session->refreshAll();

    ASSERT_TRUE(provisional.isHistoryProvisional);
    EXPECT_EQ(provisional.history, readHistory(fixture.repository, HistoryOrder::walk));
    EXPECT_TRUE(provisional.isStatusLoaded()) << "the rest of the refresh does not wait";
    EXPECT_EQ(nextSnapshots(events, 1), std::vector{provisional});
    EXPECT_TRUE(fixture.session->inspect().isAwaitingExactHistoryPage);
    EXPECT_THROW(static_cast<void>(fixture.session->loadMoreHistory(200)), CancellationError)
        << "an ordered next page could leave gaps after a provisional one";

    fixture.executor->release();
    const std::vector<RepositorySnapshot> followUp = nextSnapshots(events, 1);
    ASSERT_EQ(followUp.size(), 1U);
    const RepositorySnapshot& ordered = followUp.front();
    EXPECT_FALSE(ordered.isHistoryProvisional);
    EXPECT_EQ(ordered.history, readHistory(fixture.repository, HistoryOrder::date));
    EXPECT_EQ(ordered.generation, provisional.generation);
    EXPECT_GT(ordered.publicationRevision, provisional.publicationRevision);
    EXPECT_EQ(ordered.status, provisional.status);
    EXPECT_EQ(ordered.references, provisional.references);
    EXPECT_EQ(fixture.session->currentSnapshot(), ordered);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), readsBefore + 2);
    EXPECT_TRUE(eventually([&] { return !fixture.session->inspect().isAwaitingExactHistoryPage; }));
}

// A refresh that reads neither the history nor its references (a status change, the configuration read
// again at a window's focus) leaves the ordered read running and publishes its page when it comes,
// instead of reading the history again and starting a new ordered walk.
TEST(HistoryFirstPageTests, ARefreshThatReadsNoHistoryWaitsOnForTheOrderedPage) {
    SkewedFixture fixture;
    fixture.session->setProvisionalHistoryDeadline(50ms);
    fixture.showHistory();
    fixture.executor->holdWhen(isOrderedAllHistoryRead);
    const RepositorySnapshot provisional = fixture.session->refreshAll();
    ASSERT_TRUE(provisional.isHistoryProvisional);
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    const std::size_t historyReads = fixture.executor->runCount(GitRequest::Case::history);
    auto events = fixture.session->events();
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));

    fixture.repository.writeFile("changed.txt", "changed\n");
    (void)fixture.session->requestLocalRefresh(LocalRefreshRequest{
        .impact = RepositoryRefreshImpact{.components = {RepositoryRefreshComponent::status},
                                          .worktreePaths = std::nullopt,
                                          .indexChanged = false,
                                          .headChanged = false},
        .reasons = {},
        .automatic = false,
        .allowsDuringMutation = false});
    const RepositorySnapshot refreshed = fixture.session->currentSnapshot();
    EXPECT_GT(refreshed.generation, provisional.generation);
    EXPECT_NE(refreshed.status, provisional.status);
    EXPECT_TRUE(refreshed.isHistoryProvisional);
    EXPECT_EQ(refreshed.history, provisional.history);
    EXPECT_TRUE(fixture.session->inspect().isAwaitingExactHistoryPage);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), historyReads);

    fixture.executor->release();
    const std::vector<RepositorySnapshot> published = nextSnapshots(events, 2);
    ASSERT_FALSE(published.empty());
    const RepositorySnapshot& ordered = published.back();
    EXPECT_FALSE(ordered.isHistoryProvisional);
    EXPECT_EQ(ordered.history, readHistory(fixture.repository, HistoryOrder::date));
    EXPECT_EQ(ordered.generation, refreshed.generation);
    EXPECT_EQ(ordered.status, refreshed.status);
    EXPECT_EQ(fixture.session->currentSnapshot(), ordered);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), historyReads);
    EXPECT_TRUE(eventually([&] { return !fixture.session->inspect().isAwaitingExactHistoryPage; }));
}

TEST(HistoryFirstPageTests, WhatOvertakesALateOrderedPageDropsIt) {
    const HistoryScope sideScope = HistoryScope::reference(*GitReferenceName::make("refs/heads/side"));
    struct Case {
        std::string name;
        std::function<void(RepositorySession&)> overtake;
        // The scope shown at the end, and whether the history there was read again.
        HistoryScope shownScope;
    };
    const std::vector<Case> cases = {
        {"a newer refresh", [](RepositorySession& session) { (void)session.refreshAll(); },
         HistoryScope::allHistory()},
        // A refresh that reads no history waits on for the same ordered page, at its own generation.
        {"a newer status refresh",
         [](RepositorySession& session) {
             (void)session.requestLocalRefresh(LocalRefreshRequest{
                 .impact = RepositoryRefreshImpact{.components = {RepositoryRefreshComponent::status},
                                                   .worktreePaths = std::nullopt,
                                                   .indexChanged = false,
                                                   .headChanged = false},
                 .reasons = {},
                 .automatic = false,
                 .allowsDuringMutation = false});
         },
         HistoryScope::allHistory()},
        {"a scope switch", [&](RepositorySession& session) { (void)session.selectHistoryScope(sideScope); },
         sideScope},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SkewedFixture fixture;
        fixture.session->setProvisionalHistoryDeadline(50ms);
        fixture.executor->holdWhen(isOrderedAllHistoryRead);
        const RepositorySnapshot provisional = fixture.session->refreshAll();
        ASSERT_TRUE(provisional.isHistoryProvisional);
        ASSERT_TRUE(fixture.executor->waitUntilHeld());
        auto events = fixture.session->events();
        ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));

        // The newer refresh's own ordered read is held too, and its provisional page published.
        testCase.overtake(*fixture.session);
        const RepositorySnapshot overtaking = fixture.session->currentSnapshot();
        EXPECT_EQ(overtaking.historyScope, testCase.shownScope);
        EXPECT_GT(overtaking.publicationRevision, provisional.publicationRevision);

        // Only the ordered page of what overtook may still come, never the older one's.
        fixture.executor->release();
        for (const RepositorySnapshot& published : nextSnapshots(events, 3, 1s)) {
            EXPECT_GE(published.generation, overtaking.generation);
            EXPECT_EQ(published.historyScope, testCase.shownScope);
        }
        const RepositorySnapshot last = fixture.session->currentSnapshot();
        EXPECT_FALSE(last.isHistoryProvisional);
        EXPECT_EQ(last.generation, overtaking.generation);
        if (testCase.shownScope == HistoryScope::allHistory()) {
            EXPECT_EQ(last.history, readHistory(fixture.repository, HistoryOrder::date));
        }
        EXPECT_TRUE(eventually([&] { return !fixture.session->inspect().isAwaitingExactHistoryPage; }));
    }
}

// A history longer than a page, newest commit dated last, with branches pointing far back in it:
// Git's ordered read of All History walks it all before its first commit, the walk lists it at once.
std::shared_ptr<RepositorySession> openBranchyHistory(TemporaryRepository& repository,
                                                      const std::shared_ptr<GatedExecutor>& executor) {
    testing::HistoryImport history;
    for (int index = 1; index <= 300; ++index) {
        const int mark = history.commit("refs/heads/main", "commit " + std::to_string(index));
        if (index % 60 == 1) {
            history.reset("refs/heads/old-" + std::to_string(index), mark);
        }
    }
    history.run(repository);
    return openSessionOn(repository, executor);
}

// A newly chosen scope shows the page of Git's walk at once when its rows keep the shown order, and the
// ordered page replaces it when it comes; more pages wait for that.
TEST(HistoryFirstPageTests, AScopeSwitchShowsTheWalkOrderedPageAtOnceWhenItKeepsTheShownOrder) {
    TemporaryRepository repository = TemporaryRepository::create();
    const auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    const auto session = openBranchyHistory(repository, executor);
    // The references: the branches far down the history are known from the last refresh.
    (void)session->refreshAll();
    (void)session->selectHistoryScope(HistoryScope::head());
    ASSERT_TRUE(eventually([&] { return !session->currentSnapshot().isHistoryProvisional; }));
    executor->holdWhen(isOrderedAllHistoryRead);

    auto switched = std::async(std::launch::async,
                               [&] { return session->selectHistoryScope(HistoryScope::allHistory()); });
    ASSERT_EQ(switched.wait_for(60s), std::future_status::ready) << "the page waited for the ordered read";
    const RepositorySnapshot provisional = switched.get();

    EXPECT_EQ(provisional.historyScope, HistoryScope::allHistory());
    EXPECT_TRUE(provisional.isHistoryProvisional);
    EXPECT_EQ(provisional.history, readHistory(repository, HistoryOrder::walk));
    EXPECT_TRUE(keepsShownHistoryOrder(provisional.history.toVector()));
    EXPECT_THROW(static_cast<void>(session->loadMoreHistory(200)), CancellationError);

    ASSERT_TRUE(executor->waitUntilHeld());
    executor->release();
    ASSERT_TRUE(eventually([&] { return !session->currentSnapshot().isHistoryProvisional; }));
    EXPECT_EQ(session->currentSnapshot().history, readHistory(repository, HistoryOrder::date));
    EXPECT_EQ(session->loadMoreHistory(200), 100);
    EXPECT_TRUE(eventually([&] { return !session->inspect().isAwaitingExactHistoryPage; }));
}

// Where Git's walk puts a parent above its child, a newly chosen scope waits for the ordered page: the
// user never sees rows out of the shown order, not even for a moment.
TEST(HistoryFirstPageTests, AScopeSwitchNeverShowsAWalkOrderedPageOutOfTheShownOrder) {
    SkewedFixture fixture;
    // A branch far below the first page, known from a refresh: the switch would read the walk first.
    fixture.repository.git({"branch", "old", "main~240"});
    fixture.showHistory();
    (void)fixture.session->selectHistoryScope(HistoryScope::head());
    ASSERT_TRUE(eventually([&] { return !fixture.session->currentSnapshot().isHistoryProvisional; }));
    auto events = fixture.session->events();

    const RepositorySnapshot switched = fixture.session->selectHistoryScope(HistoryScope::allHistory());

    EXPECT_FALSE(switched.isHistoryProvisional);
    EXPECT_EQ(switched.history, readHistory(fixture.repository, HistoryOrder::date));
    // No commit above one of its children, in whatever the switch published.
    const auto keepsParentsBelowChildren = [](const CommitHistoryList& history) {
        std::unordered_set<GitObjectID> passed;
        for (const CommitSummary& commit : history) {
            if (std::ranges::any_of(commit.parentIDs,
                                    [&](const GitObjectID& id) { return passed.contains(id); })) {
                return false;
            }
            passed.insert(commit.objectID);
        }
        return true;
    };
    EXPECT_TRUE(keepsParentsBelowChildren(switched.history));
    for (const RepositorySnapshot& published : nextSnapshots(events, 2, 1s)) {
        EXPECT_TRUE(keepsParentsBelowChildren(published.history));
        EXPECT_FALSE(published.isHistoryProvisional);
    }
}

} // namespace history_first_page_tests
} // namespace vandrel
