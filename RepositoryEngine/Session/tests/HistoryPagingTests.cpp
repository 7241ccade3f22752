/*
 * Checks how a repository session loads commit history in pages, switches between scopes and
 * publishes the result, against real repositories built by a history import. Each test opens a
 * session on a gated executor, which counts the requests run and can hold a history read midway,
 * so overlapping calls meet at a known point. Expected rows come from readHistory, which reads the
 * same repository through an executor of its own, so it is neither counted nor held. Revisions and
 * the event stream show whether a call published, and the scope generation shows whether a switch
 * was rolled back. The large suite repeats paging and revealing on one shared repository.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/HistoryImport.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace history_paging_tests {

using namespace session_testing;
using testing::HistoryImport;
using testing::TemporaryRepository;

// Members are destroyed in reverse order, so the fixture lets go of the session and the executor
// before the repository they work on. Keep the repository first.
struct HistoryFixture {
    TemporaryRepository repository;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
};

// `main` with `mainCommits` commits and `other` leaving it ten commits below its tip with 30 of its own.
HistoryFixture openHistorySession(int mainCommits) {
    // mainCommits must be above 10, or the loop never reaches the branch point and it stays 0.
    // With 250, the branch leaves at commit 240, so `main` reaches 250 commits, `other` 240 + 30 =
    // 270, and both together 280. The tests' expected counts rest on these sums.
    TemporaryRepository repository = TemporaryRepository::create();
    HistoryImport history;
    int tip = 0;
    int branchPoint = 0;
    for (int index = 1; index <= mainCommits; ++index) {
        tip = history.commit("refs/heads/main", "main " + std::to_string(index));
        if (index == mainCommits - 10) {
            branchPoint = tip;
        }
    }
    for (int index = 1; index <= 30; ++index) {
        // Only the first commit names a parent, the mark kept from `main`; the later ones pass
        // none and continue the branch from its own last commit.
        history.commit("refs/heads/other", "other " + std::to_string(index),
                       index == 1 ? std::optional(branchPoint) : std::nullopt);
    }
    // The import has to run before the session opens, and the repository is moved into the fixture
    // last, because the executor and the session are both built from the local one.
    history.run(repository);
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = openSessionOn(repository, executor);
    return HistoryFixture{.repository = std::move(repository), .executor = executor, .session = session};
}

// Being at namespace scope, it can be used in the captureless lambdas of the case tables below.
const HistoryScope otherScope = HistoryScope::reference(*GitReferenceName::make("refs/heads/other"));

// The history read the way a single page read gives it.
std::vector<CommitSummary> readHistory(const TemporaryRepository& repository, const HistoryScope& scope,
                                       std::int64_t limit, std::int64_t skip = 0) {
    // A fresh executor on each call keeps these reads out of the fixture's run counts and away
    // from its gate. A limit above the history's length gives the whole history, which several
    // tests use to get the full list.
    const GitResponse response = realExecutorFor(repository)
                                     ->execute(GitRequest::history(HistoryRequest::make(scope, limit, skip)),
                                               urlOf(repository.path()), systemGitBackend(), {});
    // std::get throws if the response holds another alternative, so a wrong kind of answer fails
    // the test instead of passing as an empty history.
    return std::get<GitResponse::History>(response.value()).commits;
}

bool isHistoryRequest(const GitRequest& request) {
    // Matches page loads, scope switches and the history part of a refresh alike, so a test that
    // lets one of them run while another is held must change the predicate first.
    return request.requestCase() == GitRequest::Case::history;
}

std::uint64_t revisionOf(const RepositorySession& session) {
    // A session that has published nothing has no revision; reading that as 0 lets tests compare
    // plain numbers, the first publication being 1.
    return session.currentSnapshot().publicationRevision.value_or(0);
}

TEST(HistoryPagingTests, LoadsPagesInOrderAndPublishesEachAppendedPage) {
    HistoryFixture fixture = openHistorySession(450);
    auto events = fixture.session->events();
    // The stream opens with a snapshot event before anything is loaded. Taking it here makes the
    // next snapshot event the one for the first page.
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));

    // A limit of zero or less returns 0 without running a request or publishing, as the two checks
    // after the loop confirm.
    for (const std::int64_t limit : {0, -5}) {
        EXPECT_EQ(fixture.session->loadMoreHistory(limit), 0);
    }
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), 0U);
    EXPECT_EQ(revisionOf(*fixture.session), 0U);

    struct Step {
        std::int64_t limit;
        std::int64_t appended;
    };
    std::uint64_t revision = 0;
    std::size_t loaded = 0;
    std::vector<RepositorySnapshot> publishedSnapshots;
    // The 450 commits on `main` and 30 on `other` make 480: 200, then 373 after an uneven page,
    // then only 107 of the 200 asked for, then nothing. The short third page marks the end, and
    // the fourth shows that asking past it is harmless.
    for (const Step step : {Step{200, 200}, Step{173, 173}, Step{200, 107}, Step{200, 0}}) {
        SCOPED_TRACE(loaded);
        EXPECT_EQ(fixture.session->loadMoreHistory(step.limit), step.appended);
        loaded += static_cast<std::size_t>(step.appended);
        const RepositorySnapshot snapshot = fixture.session->currentSnapshot();
        EXPECT_EQ(snapshot.history.size(), loaded);
        if (step.appended > 0) {
            // The expected revision moves only on steps that append rows, so it must match
            // exactly: a page that published twice or not at all would put it out of step.
            EXPECT_EQ(snapshot.publicationRevision, ++revision);
            const auto published = nextEventOf<RepositoryEvent::Snapshot>(events);
            ASSERT_TRUE(published);
            EXPECT_EQ(published->snapshot, snapshot);
            EXPECT_EQ(snapshot.hasLoadedStatus, false) << "nothing has read the status yet";
            publishedSnapshots.push_back(published->snapshot);
        } else {
            EXPECT_EQ(snapshot.publicationRevision, revision) << "an empty page publishes nothing";
        }
    }
    // Each published snapshot holds the rows loaded before it in the same memory as the one before:
    // a page read copies no earlier row.
    ASSERT_EQ(publishedSnapshots.size(), 3U);
    const CommitHistoryList& last = publishedSnapshots.back().history;
    EXPECT_EQ(last.sharedLeadingRows(publishedSnapshots[0].history), publishedSnapshots[0].history.size());
    EXPECT_EQ(last.sharedLeadingRows(publishedSnapshots[1].history), publishedSnapshots[1].history.size());
    EXPECT_GT(publishedSnapshots[1].history.size(), 372U);
    // The empty fourth page left the list alone, so the current snapshot still shares every row
    // with the last published one.
    EXPECT_EQ(last.sharedLeadingRows(fixture.session->currentSnapshot().history), last.size());
    EXPECT_EQ(fixture.session->currentSnapshot().history,
              readHistory(fixture.repository, HistoryScope::allHistory(), 1000));
}

// Covers a page whose rows are all duplicates. The switch loads rows 0 to 199 of `main`; after the
// import those same commits sit at 200 to 399, exactly where the next page reads. The result is 0
// although 100 older commits are still unread, so 0 means that nothing was appended, not that the
// history has ended.
TEST(HistoryPagingTests, APageOfCommitsAlreadyLoadedPublishesNothing) {
    HistoryFixture fixture = openHistorySession(300);
    fixture.session->selectHistoryScope(HistoryScope::head());
    ASSERT_EQ(fixture.session->currentSnapshot().history.size(), 200U);
    // 200 newer commits push the loaded ones down to where the next page starts.
    HistoryImport newer(1'700'000'000);
    for (int index = 1; index <= 200; ++index) {
        newer.commit("refs/heads/main", "newer " + std::to_string(index));
    }
    newer.run(fixture.repository);
    const std::uint64_t revision = revisionOf(*fixture.session);

    EXPECT_EQ(fixture.session->loadMoreHistory(200), 0);
    EXPECT_EQ(revisionOf(*fixture.session), revision);
    EXPECT_EQ(fixture.session->currentSnapshot().history.size(), 200U);
}

TEST(HistoryPagingTests, ASecondLoadOrALoadDuringASwitchIsRefusedWhileTheFirstGoesOn) {
    HistoryFixture fixture = openHistorySession(250);
    struct Case {
        std::string name;
        std::function<std::int64_t(RepositorySession&)> first;
        std::int64_t firstResult;
    };
    const std::vector<Case> cases = {
        {"a page loading", [](RepositorySession& session) { return session.loadMoreHistory(200); }, 200},
        {"a scope switch",
         [](RepositorySession& session) {
             return static_cast<std::int64_t>(session.selectHistoryScope(otherScope).history.size());
         },
         200},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fixture.executor->holdWhen(isHistoryRequest);
        // std::launch::async gives the first call its own thread. A deferred call would not start
        // before get(), and the wait for a held read just below would have nothing to wait for.
        auto first = std::async(std::launch::async, [&] { return testCase.first(*fixture.session); });
        ASSERT_TRUE(fixture.executor->waitUntilHeld());
        // The second load throws instead of queueing behind the first. The full result checked
        // after the release shows that the refusal did not disturb the call in progress.
        EXPECT_THROW(static_cast<void>(fixture.session->loadMoreHistory(200)), CancellationError);
        fixture.executor->release();
        EXPECT_EQ(first.get(), testCase.firstResult);
    }
    // Both ended: pages load again, on from the scope switched to.
    EXPECT_EQ(fixture.session->loadMoreHistory(200), 70);
}

TEST(HistoryPagingTests, SelectingWhatIsShownReadsNothingUnlessForced) {
    HistoryFixture fixture = openHistorySession(250);
    ASSERT_EQ(fixture.session->loadMoreHistory(50), 50);
    const RepositorySnapshot shown = fixture.session->currentSnapshot();
    const std::size_t runs = fixture.executor->runCount(GitRequest::Case::history);

    // The scope is the one already shown and, in the second call, row 40 is among the 50 loaded,
    // so both return the current snapshot and the run count stays put.
    EXPECT_EQ(fixture.session->selectHistoryScope(HistoryScope::allHistory()), shown);
    EXPECT_EQ(fixture.session->selectHistoryScope(HistoryScope::allHistory(), shown.history[40].objectID),
              shown);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), runs);

    // Forced, the read starts at the newest commit again and replaces the 50 with a first page.
    const RepositorySnapshot forced =
        fixture.session->selectHistoryScope(HistoryScope::allHistory(), shown.history[40].objectID, true);
    EXPECT_EQ(forced.history, readHistory(fixture.repository, HistoryScope::allHistory(), 200));
    // The forced read replaces the list in one publication, so the revision rises by one and not
    // once for the clearing and once for the new rows.
    EXPECT_EQ(forced.publicationRevision, *shown.publicationRevision + 1);
}

TEST(HistoryPagingTests, RevealingACommitNotLoadedReadsOnFromTheLoadedHistory) {
    HistoryFixture fixture = openHistorySession(700);
    const std::vector<CommitSummary> whole = readHistory(fixture.repository, HistoryScope::head(), 1000);
    const RepositorySnapshot first = fixture.session->selectHistoryScope(HistoryScope::head());
    ASSERT_EQ(first.history.size(), 200U);
    const std::size_t runs = fixture.executor->runCount(GitRequest::Case::history);

    const RepositorySnapshot revealed =
        fixture.session->selectHistoryScope(HistoryScope::head(), whole[450].objectID);
    // Pages from 200 on: [200, 400) and [400, 600), which holds the commit.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::history), runs + 2);
    EXPECT_EQ(revealed.history, std::vector<CommitSummary>(whole.begin(), whole.begin() + 600));
    EXPECT_TRUE(std::holds_alternative<HistoryScope::Head>(revealed.historyScope.value));

    // A commit outside the scope reads the scope to its end, which is no failure.
    const GitObjectID elsewhere{fixture.repository.revParse("refs/heads/other")};
    const RepositorySnapshot exhausted = fixture.session->selectHistoryScope(HistoryScope::head(), elsewhere);
    EXPECT_EQ(exhausted.history, whole);
    EXPECT_EQ(fixture.session->loadMoreHistory(200), 0);
}

TEST(HistoryPagingTests, OfTwoQuickSwitchesOnlyTheSecondPublishes) {
    HistoryFixture fixture = openHistorySession(250);
    auto events = fixture.session->events();
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));
    const std::uint64_t scopeGeneration = fixture.session->inspect().historyScopeGeneration;

    fixture.executor->holdWhen(isHistoryRequest);
    auto first =
        std::async(std::launch::async, [&] { return fixture.session->selectHistoryScope(otherScope); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    auto second = std::async(std::launch::async,
                             [&] { return fixture.session->selectHistoryScope(HistoryScope::head()); });
    // The first switch ends while its read is still held: the second one cancels it, and nothing
    // needs releasing for that.
    EXPECT_THROW(static_cast<void>(first.get()), CancellationError);
    // The session takes on the new scope when the switch starts, before its rows arrive; the
    // second read has not been released yet.
    EXPECT_TRUE(std::holds_alternative<HistoryScope::Head>(fixture.session->inspect().historyScope.value));
    // This wait must come after first.get(). Before that, the first switch's held read could
    // satisfy it, and the release might come before the second read had reached the gate.
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.executor->release();
    const RepositorySnapshot shown = second.get();

    EXPECT_TRUE(std::holds_alternative<HistoryScope::Head>(shown.historyScope.value));
    EXPECT_EQ(shown.history, readHistory(fixture.repository, HistoryScope::head(), 200));
    // One step for each switch. The cancelled one adds no third step for a rollback, since the
    // scope by then belongs to its successor.
    EXPECT_EQ(fixture.session->inspect().historyScopeGeneration, scopeGeneration + 2);
    const auto published = nextEventOf<RepositoryEvent::Snapshot>(events);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->snapshot, shown);
    EXPECT_FALSE(nextEventOf<RepositoryEvent::Snapshot>(events, 200ms)) << "the first switch published";
}

// The cases share one session and run in order, so each starts from the rows the last one left.
// The refresh case has to stay last: it leaves the session on the head scope, while the others
// expect to return to the whole history.
TEST(HistoryPagingTests, ASwitchThatFailsOrGoesStaleRollsBackToTheShownScope) {
    HistoryFixture fixture = openHistorySession(250);
    ASSERT_EQ(fixture.session->loadMoreHistory(20), 20);
    struct Case {
        std::string name;
        HistoryScope scope;
        // Runs while the switch's read is held; empty: the read is not held.
        std::function<void(RepositorySession&)> meanwhile;
        bool failsWithGit;
        // A refresh meanwhile reads the history of the scope being switched to and publishes it, so
        // the rolled-back switch leaves that scope in place.
        bool refreshShowsTheNewScope = false;
    };
    const std::vector<Case> cases = {
        {"a reference that does not exist",
         HistoryScope::reference(*GitReferenceName::make("refs/heads/missing")), nullptr, true},
        {"a change begins", HistoryScope::head(),
         [](RepositorySession& session) {
             session.beginMutation();
             session.endMutation();
         },
         false},
        {"a refresh", HistoryScope::head(), [](RepositorySession& session) { session.refreshAll(); }, false,
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const RepositorySession::Inspection before = fixture.session->inspect();
        const RepositorySnapshot shown = fixture.session->currentSnapshot();
        if (testCase.meanwhile) {
            fixture.executor->holdWhen(isHistoryRequest);
        }
        auto switching = std::async(std::launch::async,
                                    [&] { return fixture.session->selectHistoryScope(testCase.scope); });
        if (testCase.meanwhile) {
            ASSERT_TRUE(fixture.executor->waitUntilHeld());
            // Only the switch's own read stays held; what runs meanwhile reads freely.
            fixture.executor->holdWhen(nullptr);
            // The action runs on this thread, so if its own history read were held too, the
            // release below would never be reached.
            testCase.meanwhile(*fixture.session);
            fixture.executor->release();
        }
        try {
            // get() rethrows what the switch threw on its own thread. A git failure and a
            // cancellation are told apart by type, and a normal return fails the test.
            static_cast<void>(switching.get());
            ADD_FAILURE() << "the switch was applied";
        } catch (const GitCommandFailure& failure) {
            EXPECT_TRUE(testCase.failsWithGit);
            EXPECT_TRUE(failure.exitCode);
        } catch (const CancellationError&) {
            EXPECT_FALSE(testCase.failsWithGit);
        }
        const RepositorySession::Inspection after = fixture.session->inspect();
        // One step for the switch and one for undoing it. The refresh case counts the same, even
        // though the scope stays on the new one.
        EXPECT_EQ(after.historyScopeGeneration, before.historyScopeGeneration + 2);
        if (testCase.refreshShowsTheNewScope) {
            EXPECT_EQ(after.historyScope, testCase.scope);
            EXPECT_EQ(fixture.session->currentSnapshot().historyScope, testCase.scope);
        } else {
            EXPECT_EQ(after.historyScope, HistoryScope::allHistory());
            EXPECT_EQ(fixture.session->currentSnapshot().history, shown.history);
        }
        // Shows that a failed switch does not leave the session refusing loads. The ten rows added
        // here also become part of what the next case must find unchanged.
        EXPECT_EQ(fixture.session->loadMoreHistory(10), 10) << "pages load again";
    }
}

TEST(HistoryPagingTests, PagesGoOnWhereTheLastOneEndedUntilTheHistoryIsReplaced) {
    HistoryFixture fixture = openHistorySession(500);
    const std::vector<CommitSummary> before =
        readHistory(fixture.repository, HistoryScope::allHistory(), 200);
    ASSERT_EQ(fixture.session->loadMoreHistory(100), 100);
    // The next page comes from the walk the first one started, so commits made in between do not
    // shift it (a page read on its own would start 10 commits too early).
    HistoryImport newer(1'700'000'000);
    for (int index = 1; index <= 10; ++index) {
        newer.commit("refs/heads/main", "newer " + std::to_string(index));
    }
    newer.run(fixture.repository);
    ASSERT_EQ(fixture.session->loadMoreHistory(100), 100);
    const std::vector<CommitSummary> loaded = fixture.session->currentSnapshot().history.toVector();
    EXPECT_EQ(loaded, before);

    // A switch replaces the published history; the next page opens a walk at the published count.
    fixture.session->selectHistoryScope(HistoryScope::allHistory(), std::nullopt, true);
    // The forced switch loaded a first page of 200, so this page brings the list to the 300 rows
    // compared below.
    ASSERT_EQ(fixture.session->loadMoreHistory(100), 100);
    const std::vector<CommitSummary> reloaded = fixture.session->currentSnapshot().history.toVector();
    EXPECT_EQ(reloaded, readHistory(fixture.repository, HistoryScope::allHistory(), 300));
    // The newest row differs from before, which proves that the reload saw the imported commits
    // and did not reuse the old walk.
    EXPECT_NE(reloaded.front(), loaded.front());
}

// A generated linear history of 300,000 commits, made once for the test program.
class HistoryPagingLargeTests : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The repository is held by a static pointer so that
    // it can be built here and deleted in TearDownTestSuite; tests must leave it unchanged, since
    // any others in the suite would share it.
    static void SetUpTestSuite() {
        repository_ = new TemporaryRepository(TemporaryRepository::create());
        testing::importLinearHistory(*repository_, largeHistoryCommits);
    }
    static void TearDownTestSuite() {
        delete repository_;
        repository_ = nullptr;
    }

    static constexpr int largeHistoryCommits = 300'000;
    static TemporaryRepository* repository_;
};

TemporaryRepository* HistoryPagingLargeTests::repository_ = nullptr;

TEST_F(HistoryPagingLargeTests, LoadsALargeHistoryPageByPageAndRevealsDeepCommits) {
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(*repository_));
    auto session = openSessionOn(*repository_, executor);
    for (int page = 1; page <= 25; ++page) {
        ASSERT_EQ(session->loadMoreHistory(200), 200) << "page " << page;
    }
    // 25 pages of 200 make 5,000 rows, compared with a single read of that size, so a gap or a
    // repeated row at a page border would show.
    const std::vector<CommitSummary> top = readHistory(*repository_, HistoryScope::allHistory(), 5000);
    EXPECT_EQ(session->currentSnapshot().history, top);

    // Revealing a commit deep down in another scope reads 200 at a time until it is there.
    const GitObjectID deep{repository_->revParse("main~120345")};
    const RepositorySnapshot revealed = session->selectHistoryScope(HistoryScope::head(), deep);
    // The commit is at row 120,345, counted from 0. 601 pages end at 120,200, so the 602nd holds
    // it, and 602 × 200 = 120,400 rows are loaded.
    ASSERT_EQ(revealed.history.size(), 120'400U);
    EXPECT_EQ(revealed.history[120'345].objectID, deep);
    // Row 0 is commit 300,000 and numbers fall by one per row, so the last row, 120,399, is commit
    // 179,601.
    EXPECT_EQ(revealed.history.back().subject, "commit " + std::to_string(largeHistoryCommits - 120'399));

    // Paging goes on from there.
    EXPECT_EQ(session->loadMoreHistory(200), 200);
    const RepositorySnapshot after = session->currentSnapshot();
    // The skip equals the number of rows loaded before this page, so the new rows must begin right
    // after the revealed block.
    EXPECT_EQ(std::vector<CommitSummary>(after.history.end() - 200, after.history.end()),
              readHistory(*repository_, HistoryScope::head(), 200, 120'400));
}

} // namespace history_paging_tests
} // namespace vandrel
