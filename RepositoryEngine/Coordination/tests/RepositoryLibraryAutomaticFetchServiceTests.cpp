/*
 * Runs the library's automatic fetch service against a real repository and a local remote or
 * loopback server, and checks its decision rule on hand-made states. A fixture wires the service
 * to its own journal, coordinators and hand-moved clock, so that dates and back-offs come out
 * exact. Most tests that follow a fetch resolve the context first, because the coordinator's state
 * is looked up by it and the result must carry its fields; they then run the service and count the
 * fetches. Tests that need a change in mid-run put the run on another thread and stop it at a
 * gate, a lease or a silent server.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryLibraryAutomaticFetchService.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Sync/tests/LoopbackRemote.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <unordered_set>

namespace vandrel {
namespace repository_library_automatic_fetch_service_tests {

using namespace session_testing;
using namespace fetch_testing;
using testing::TemporaryRepository;
using Outcome = RepositoryLibraryAutomaticFetchOutcome;
using Result = RepositoryLibraryAutomaticFetchResult;
using Kind = RepositoryOperationFailureKind;

// The regular interval equals the spacing that stateRule applies without being given one, so
// expected next dates are written as 300 s after a success whichever interval a run was given.
constexpr std::chrono::seconds regularInterval{300};
constexpr std::chrono::seconds soonInterval{60};

// Negative seconds give an earlier date, as for the success 100 s before now in the state table.
Date later(Date date, double seconds) {
    return Date::fromUnixSeconds(date.unixSeconds() + seconds);
}

// Commits in `repository` and pushes "main" to a new bare remote "origin" as its upstream.
TemporaryRepository withFirstCommitPushed(TemporaryRepository& repository) {
    // The commit has to come first, as a branch without one has nothing to push.
    repository.commitFile("README", "first\n", "First");
    return repository.makeBareRemote();
}

// A library repository whose "main" tracks "main" of a local bare remote (or of `url`), and a service
// with coordinators of its own and a clock that moves only when told.
struct LibraryFixture {
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The journal takes the clock, the remote and the executor are made from the
    // repository, and the service keeps pointers to members above it, so the service has to stay
    // last.
    ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    std::shared_ptr<InMemoryOperationJournal> journal =
        std::make_shared<InMemoryOperationJournal>(100, clock);
    AutomaticFetchCoordinator coordinator;
    RepositoryMutationCoordinator mutations;
    TemporaryRepository repository = TemporaryRepository::create();
    TemporaryRepository remote = withFirstCommitPushed(repository);
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    // Guards `sessions`, which the service's callback may fill on another thread than the test's.
    // Tests that read the list without this lock do so once the run has ended.
    std::mutex sessionsMutex;
    std::vector<std::shared_ptr<RepositorySession>> sessions;
    RepositoryLibraryAutomaticFetchService service{
        .journal = journal,
        .mutationCoordinator = &mutations,
        .automaticFetchCoordinator = &coordinator,
        .clock = &clock,
        .sessionMade =
            [this](const std::shared_ptr<RepositorySession>& session) {
                const std::lock_guard lock(sessionsMutex);
                // The shared pointer keeps the session alive after the run, so that a test can
                // still ask whether it was closed.
                sessions.push_back(session);
            },
    };

    // The member initializers have already pushed main to the bare remote. A URL given here only
    // changes where origin points, so the upstream and its remote-tracking reference stay in place
    // and a fetch fails at the server, not for lack of an upstream.
    explicit LibraryFixture(const std::optional<std::string>& url = std::nullopt) {
        if (url) {
            repository.git({"remote", "set-url", "origin", *url});
        }
    }

    Result run(std::chrono::duration<double> interval = regularInterval, const TaskContext& context = {}) {
        return service.run(urlOf(repository.path()), systemGitBackend(), executor, interval, context);
    }
    // The context as a session of the repository resolves it now, read past the counted executor.
    AutomaticFetchContext resolve() {
        // The service did not make this session, so it is not in `sessions` and has to be closed
        // here. value() throws when there is no context, so a test must call this while main still
        // has an upstream.
        const auto session = openSessionOn(repository, realExecutorFor(repository));
        AutomaticFetchContext context = session->resolveAutomaticFetchContext().value();
        session->close();
        return context;
    }
    // A commit only the remote has.
    void advanceRemote() {
        // A bare remote has no working tree, so the commit is made directly from objects. It
        // reuses the tree of main and differs only in history, which is enough to put the local
        // branch one behind. substr keeps the 40 digits of the object name and drops the newline
        // after them.
        const std::string tree = remote.git({"rev-parse", "main^{tree}"}).substr(0, 40);
        const std::string commit =
            remote.git({"commit-tree", tree, "-p", "main", "-m", "Remote"}).substr(0, 40);
        // Until main points at the new commit nothing refers to it, and a fetch would not bring
        // it.
        remote.git({"update-ref", "refs/heads/main", commit});
    }
    std::size_t fetchRuns() const { return executor->runCount(GitRequest::Case::automaticFetch); }
    // This is also true for an empty list, so a test that must prove a session was made checks the
    // size as well.
    bool everySessionClosed() {
        const std::lock_guard lock(sessionsMutex);
        return std::all_of(sessions.begin(), sessions.end(),
                           [](const auto& session) { return session->isClosed(); });
    }
};

// The fields every result made after the first context carries.
void expectContextFields(const Result& result, const AutomaticFetchContext& context) {
    // The context passed in was resolved before the run. Where a test edits the configuration in
    // mid-run, equal fields therefore show that the result keeps the first context and not the
    // edited one.
    EXPECT_EQ(result.remote, context.remote);
    EXPECT_EQ(result.localReference, context.localReference);
    EXPECT_EQ(result.upstreamReference, context.upstreamReference);
    EXPECT_EQ(result.configurationFingerprint, context.configurationFingerprint);
    EXPECT_EQ(result.coordinationKey, context.coordinationKey());
}

// The rule needs no service, repository or Git: it turns a state and a date into an outcome and a
// next date. No interval is passed, so the 300 s in the expected dates are the rule's own.
TEST(RepositoryLibraryAutomaticFetchServiceTests, StateRuleDecidesOutcomeAndRegularNextDate) {
    const Date now = Date::fromUnixSeconds(1'800'000'000);
    const Date success = later(now, -100);
    struct Case {
        const char* name;
        AutomaticFetchState state;
        Outcome outcome;
        // Absent in the cases below for a blocked, active or suspended state, and for one never
        // fetched with no failure on record.
        std::optional<Date> nextEligibleAt;
    };
    // A state with a last success 100 s ago, changed by `change`.
    const auto fetched = [&](const std::function<void(AutomaticFetchState&)>& change) {
        AutomaticFetchState state;
        state.lastSuccessfulAt = success;
        change(state);
        return state;
    };
    const auto neverFetched = [&](const std::function<void(AutomaticFetchState&)>& change) {
        AutomaticFetchState state;
        change(state);
        return state;
    };
    // The expected next date is the latest of those that apply: now, the retry date, and the last
    // success plus 300 s. With the success at now - 100 the spacing ends at now + 200, so a retry
    // at now + 250 or now + 400 wins over it. With no success and a retry at now - 10, now is what
    // remains.
    const std::vector<Case> cases = {
        {"blocked wins over everything", fetched([&](AutomaticFetchState& state) {
             // An active fetch alone would give deferred and a failure alone would give failed, so
             // setting all three tests the precedence of the block.
             state.authenticationBlocked = true;
             state.isActive = true;
             state.lastFailure = Kind::network;
         }),
         Outcome::authenticationRequired(), std::nullopt},
        {"running elsewhere", fetched([](AutomaticFetchState& state) { state.isActive = true; }),
         Outcome::deferred(), std::nullopt},
        {"suspended", fetched([](AutomaticFetchState& state) { state.isSuspended = true; }),
         Outcome::deferred(), std::nullopt},
        {"failed, retry later than the spacing", fetched([&](AutomaticFetchState& state) {
             state.retryAt = later(now, 250);
             state.lastFailure = Kind::network;
         }),
         Outcome::failed(Kind::network), later(now, 250)},
        {"failed, never fetched, retry passed", neverFetched([&](AutomaticFetchState& state) {
             state.retryAt = later(now, -10);
             state.lastFailure = Kind::rejected;
         }),
         Outcome::failed(Kind::rejected), now},
        {"never fetched, retry ahead",
         neverFetched([&](AutomaticFetchState& state) { state.retryAt = later(now, 30); }),
         Outcome::deferred(), std::nullopt},
        {"fetched 100 s ago", fetched([](AutomaticFetchState&) {}), Outcome::upToDate(), later(success, 300)},
        {"fetched, retry later than the spacing",
         fetched([&](AutomaticFetchState& state) { state.retryAt = later(now, 400); }), Outcome::upToDate(),
         later(now, 400)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Result result = RepositoryLibraryAutomaticFetchService::stateRule(item.state, now);
        // Comparing whole results also checks that the rule fills in nothing else, such as a
        // remote or a summary.
        EXPECT_EQ(result, (Result{.outcome = item.outcome, .nextEligibleAt = item.nextEligibleAt}));
    }
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, OutcomesAndResultsCompareAndHashByValue) {
    EXPECT_EQ(Outcome::failed(Kind::network), Outcome::failed(Kind::network));
    EXPECT_NE(Outcome::failed(Kind::network), Outcome::failed(Kind::unknown));
    EXPECT_NE(Outcome::deferred(), Outcome::upToDate());
    // The first two entries are equal and must collapse into one, which leaves 3. The third
    // differs from them by failure kind, and the fourth from the third only by its key, so
    // equality has to look at both.
    const std::unordered_set<Result> results = {
        Result{.outcome = Outcome::failed(Kind::network)}, Result{.outcome = Outcome::failed(Kind::network)},
        Result{.outcome = Outcome::failed(Kind::rejected)},
        Result{.outcome = Outcome::failed(Kind::rejected), .coordinationKey = "key"}};
    EXPECT_EQ(results.size(), 3U);
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, FetchesARepositoryThatIsBehindThenReportsItUpToDate) {
    LibraryFixture fixture;
    fixture.advanceRemote();
    const AutomaticFetchContext context = fixture.resolve();

    const Result updated = fixture.run();
    EXPECT_EQ(updated.outcome, Outcome::updated());
    ASSERT_TRUE(updated.summary);
    // The fetch moves the remote-tracking reference and leaves main where it was, so main is 1
    // behind and 0 ahead.
    EXPECT_EQ(updated.summary->behindCount, 1);
    EXPECT_EQ(updated.summary->aheadCount, 0);
    EXPECT_EQ(updated.summary->observedAt, fixture.clock.now());
    expectContextFields(updated, context);
    EXPECT_EQ(updated.lastSuccessfulAt, fixture.clock.now());
    EXPECT_EQ(updated.nextEligibleAt, later(fixture.clock.now(), 300));
    EXPECT_EQ(updated.retryAt, std::nullopt);
    EXPECT_EQ(fixture.fetchRuns(), 1U);
    EXPECT_EQ(fixture.coordinator.state(context).isActive, false);

    // 100 s later a regular check finds it fresh and runs no fetch.
    const Date success = fixture.clock.now();
    fixture.clock.advance(100);
    const Result fresh = fixture.run();
    EXPECT_EQ(fresh.outcome, Outcome::upToDate());
    EXPECT_EQ(fresh.summary, std::nullopt);
    expectContextFields(fresh, context);
    EXPECT_EQ(fresh.lastSuccessfulAt, success);
    EXPECT_EQ(fresh.nextEligibleAt, later(success, 300));
    EXPECT_EQ(fixture.fetchRuns(), 1U);

    // A check wanted soon fetches, and reports the regular next date after its new success.
    fixture.clock.advance(20);
    const Result soon = fixture.run(soonInterval);
    EXPECT_EQ(soon.outcome, Outcome::updated());
    EXPECT_EQ(soon.lastSuccessfulAt, fixture.clock.now());
    EXPECT_EQ(soon.nextEligibleAt, later(fixture.clock.now(), 300));
    EXPECT_EQ(fixture.fetchRuns(), 2U);
    EXPECT_TRUE(fixture.everySessionClosed());
    // One session for each of the three runs, including the one that found the remote fresh.
    EXPECT_EQ(fixture.sessions.size(), 3U);
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, ReportsNoUpstreamWithEveryOtherFieldAbsent) {
    struct Case {
        const char* name;
        std::vector<std::string> change;
    };
    // A detached HEAD is on no branch that could have an upstream, and the second change takes the
    // upstream away from main. Either way there is no context to resolve, which is why the result
    // carries the outcome alone.
    for (const Case& item : {Case{"detached HEAD", {"checkout", "--quiet", "--detach"}},
                             Case{"no upstream", {"branch", "--quiet", "--unset-upstream"}}}) {
        SCOPED_TRACE(item.name);
        LibraryFixture fixture;
        fixture.repository.git(item.change);
        EXPECT_EQ(fixture.run(), Result{.outcome = Outcome::noUpstream()});
        EXPECT_EQ(fixture.fetchRuns(), 0U);
        EXPECT_TRUE(fixture.everySessionClosed());
    }
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, ARemoteThatNeedsAManualFetchIsUnavailable) {
    LibraryFixture fixture;
    // This second refspec would force tags to be overwritten on each fetch. With it in place the
    // run ends before Git fetches, and the result carries no context fields.
    fixture.repository.git({"config", "--add", "remote.origin.fetch", "+refs/tags/*:refs/tags/*"});
    EXPECT_EQ(fixture.run(), Result{.outcome = Outcome::unavailable()});
    EXPECT_EQ(fixture.fetchRuns(), 0U);
    EXPECT_TRUE(fixture.everySessionClosed());
}

// A credential helper set up for some web host (as a system configuration may hold one) is never asked
// for a folder's remote: the library still fetches it, and the row is not told a manual Fetch is needed.
TEST(RepositoryLibraryAutomaticFetchServiceTests,
     AHelperForAnotherHostLeavesALocalRemoteFetchedAutomatically) {
    LibraryFixture fixture;
    // The setting goes into the repository's own configuration, so the test needs no change to
    // that of the machine.
    fixture.repository.git({"config", "credential.https://source.example.org.helper", "prompting-helper.sh"});
    fixture.advanceRemote();
    const Result result = fixture.run();
    EXPECT_EQ(result.outcome, Outcome::updated());
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->behindCount, 1);
    EXPECT_EQ(fixture.fetchRuns(), 1U);
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, DoesNotFetchWhileTheCoordinatorHoldsTheRemoteBack) {
    enum class Hold { authenticationBlock, runningElsewhere, suspension };
    struct Case {
        const char* name;
        Hold hold;
        Outcome outcome;
    };
    for (const Case& item :
         {Case{"authentication block", Hold::authenticationBlock, Outcome::authenticationRequired()},
          Case{"fetch running elsewhere", Hold::runningElsewhere, Outcome::deferred()},
          Case{"suspended by a window", Hold::suspension, Outcome::deferred()}}) {
        SCOPED_TRACE(item.name);
        LibraryFixture fixture;
        const AutomaticFetchContext context = fixture.resolve();
        const Date success = fixture.clock.now();
        // The recorded success and the 600 s that follow make the fetch overdue for the 300 s
        // interval, so only the hold can stop it. The same success must come back in
        // lastSuccessfulAt.
        fixture.coordinator.restoreLastSuccess(context, success, success);
        fixture.clock.advance(600);
        switch (item.hold) {
        case Hold::authenticationBlock:
            // The block is produced as a fetch would produce it: one is begun, then finished with
            // an authentication failure. It is no longer active after that, so the block alone
            // holds the remote back.
            ASSERT_TRUE(fixture.coordinator.beginFetch(context, std::nullopt));
            fixture.coordinator.finishFetch(context,
                                            AutomaticFetchOutcome::failed(Kind::authenticationRequired), true,
                                            AutomaticFetchCoverage::fullRemote(), fixture.clock.now());
            break;
        case Hold::runningElsewhere:
            // No finishFetch follows, so the entry stays active throughout the run.
            ASSERT_TRUE(fixture.coordinator.beginFetch(context, std::nullopt));
            break;
        case Hold::suspension:
            // A suspension is set for a folder and a window id, not for a context as the other two
            // holds are.
            fixture.coordinator.setSuspended(urlOf(fixture.repository.path()), UUID::random(), true);
            break;
        }
        const Result result = fixture.run();
        EXPECT_EQ(result.outcome, item.outcome);
        expectContextFields(result, context);
        EXPECT_EQ(result.lastSuccessfulAt, success);
        EXPECT_EQ(result.retryAt, std::nullopt);
        EXPECT_EQ(result.nextEligibleAt, std::nullopt);
        EXPECT_EQ(result.summary, std::nullopt);
        EXPECT_EQ(fixture.fetchRuns(), 0U);
        EXPECT_TRUE(fixture.everySessionClosed());
    }
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, AnUpstreamEditedAfterTheFetchMakesTheSummaryUnavailable) {
    LibraryFixture fixture;
    fixture.advanceRemote();
    // The branch exists on the remote before the edit, so main is later pointed at a real branch
    // and not at a missing one.
    fixture.remote.git({"branch", "other", "main"});
    const AutomaticFetchContext context = fixture.resolve();
    // The summary's two reads come after the fetch and before the second context request; both are
    // held, so that no Git reads the configuration while it is edited.
    std::atomic<bool> fetched = false;
    // The fetch is a streamed run: noted as it starts, never held.
    fixture.executor->holdStreamsWhen([&](const GitRequest& request) {
        // Or-ing with the old value keeps the flag set once a fetch has been seen, whatever
        // streams come later.
        fetched = fetched || request.requestCase() == GitRequest::Case::automaticFetch;
        return false;
    });
    // Requests of these two kinds also come before the fetch. They have to pass, or the run would
    // stop too early, and the flag is what tells them apart.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        return fetched && (request.requestCase() == GitRequest::Case::status ||
                           request.requestCase() == GitRequest::Case::operationContext);
    });
    auto run = std::async(std::launch::async, [&] { return fixture.run(); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld(2));
    fixture.repository.git({"config", "branch.main.merge", "refs/heads/other"});
    fixture.executor->release();

    const Result result = run.get();
    EXPECT_EQ(result.outcome, Outcome::unavailable());
    EXPECT_EQ(result.summary, std::nullopt);
    EXPECT_EQ(result.nextEligibleAt, std::nullopt);
    expectContextFields(result, context);
    // The fetch itself succeeded, so its date is kept even though the summary is not reported.
    EXPECT_EQ(result.lastSuccessfulAt, fixture.clock.now());
    EXPECT_EQ(fixture.fetchRuns(), 1U);
    EXPECT_TRUE(fixture.everySessionClosed());
}

TEST(RepositoryLibraryAutomaticFetchServiceTests,
     AnUpstreamEditedWhileTheFetchWaitsIsUnavailableWithoutAFetch) {
    LibraryFixture fixture;
    fixture.remote.git({"branch", "other", "main"});
    const AutomaticFetchContext context = fixture.resolve();
    // Holding the repository's lease makes the run queue for it. The key comes from the same
    // folder URL the service is given; under another key the run would not wait.
    std::optional<RepositoryMutationCoordinator::Lease> lease = fixture.mutations.acquire(
        RepositoryMutationCoordinator::repositoryKey(urlOf(fixture.repository.path())),
        RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    auto run = std::async(std::launch::async, [&] { return fixture.run(); });
    // A queued request shows that the run has its first context and is waiting for the lease, so
    // the edit falls between that context and the check made once the lease is granted.
    ASSERT_TRUE(eventually([&] { return fixture.mutations.occupancy().queuedRequests == 1; }));
    fixture.repository.git({"config", "branch.main.merge", "refs/heads/other"});
    // Emptying the optional destroys the lease, which lets the queued run go on.
    lease.reset();

    const Result result = run.get();
    EXPECT_EQ(result.outcome, Outcome::unavailable());
    EXPECT_EQ(result.nextEligibleAt, std::nullopt);
    expectContextFields(result, context);
    EXPECT_EQ(result.lastSuccessfulAt, std::nullopt);
    EXPECT_EQ(fixture.fetchRuns(), 0U);
    // Equal to a default state: no failure, retry date or active flag is left behind for a fetch
    // that did not happen.
    EXPECT_EQ(fixture.coordinator.state(context), AutomaticFetchState{});
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, AFetchThatGivesUpRightBeforeGitIsDeferred) {
    LibraryFixture fixture;
    const AutomaticFetchContext context = fixture.resolve();
    // The session checks for an operation in progress before it begins the fetch, once more after, and
    // a last time right before Git: a window suspends the repository just before that last check.
    std::atomic<int> operationReads = 0;
    // The order of the conditions matters: the counter goes up only for operation reads, and only
    // the third is held. With the two swapped, requests of other kinds would be counted too and
    // the hold would land on the wrong one.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::operationContext && ++operationReads == 3;
    });
    auto run = std::async(std::launch::async, [&] { return fixture.run(); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    const UUID window = UUID::random();
    fixture.coordinator.setSuspended(urlOf(fixture.repository.path()), window, true);
    fixture.executor->release();

    const Result result = run.get();
    EXPECT_EQ(result.outcome, Outcome::deferred());
    EXPECT_EQ(result.nextEligibleAt, std::nullopt);
    expectContextFields(result, context);
    EXPECT_EQ(fixture.fetchRuns(), 0U);
    // The suspension is lifted with the same window id before the comparison, since isSuspended is
    // part of the state. What remains must be a default state, so the fetch that was begun has
    // been undone without recording a failure.
    fixture.coordinator.setSuspended(urlOf(fixture.repository.path()), window, false);
    EXPECT_EQ(fixture.coordinator.state(context), AutomaticFetchState{});
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, FetchFailuresAreClassifiedAndBackedOffOrBlocked) {
    const LoopbackListener unauthorized(LoopbackListener::Answer::unauthorized);
    struct Case {
        const char* name;
        std::string url;
        Outcome outcome;
        // Seconds from the failed run to the retry date; absent for the case that ends in a block,
        // where no later date is offered.
        std::optional<double> retryAfter;
    };
    // Nothing listens on the first port, so the connection fails as a network error and is retried
    // later. The second server does answer but refuses access, which blocks the remote instead of
    // backing off.
    const std::vector<Case> cases = {
        {"connection refused", "git://127.0.0.1:" + std::to_string(closedPort()) + "/remote.git",
         Outcome::failed(Kind::network), 30},
        {"credentials refused", "http://127.0.0.1:" + std::to_string(unauthorized.port()) + "/remote.git",
         Outcome::authenticationRequired(), std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        LibraryFixture fixture(item.url);
        const AutomaticFetchContext context = fixture.resolve();
        const Result result = fixture.run();
        EXPECT_EQ(result.outcome, item.outcome);
        expectContextFields(result, context);
        EXPECT_EQ(result.lastSuccessfulAt, std::nullopt);
        // The manual clock stands still during the run, so the retry date is exactly now + 30 s.
        const std::optional<Date> retry =
            item.retryAfter ? std::optional(later(fixture.clock.now(), *item.retryAfter)) : std::nullopt;
        EXPECT_EQ(result.retryAt, retry);
        // With no earlier success there is no 300 s spacing to add, so the next date is simply the
        // retry date.
        EXPECT_EQ(result.nextEligibleAt, retry);
        EXPECT_EQ(fixture.fetchRuns(), 1U);

        // Within the back-off, or while blocked, the next check runs no fetch and says the same.
        fixture.clock.advance(10);
        const Result next = fixture.run();
        EXPECT_EQ(next.outcome, item.outcome);
        EXPECT_EQ(fixture.fetchRuns(), 1U);
        EXPECT_TRUE(fixture.everySessionClosed());
    }
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, AFetchKilledBySignalLeavesTheEntryInactiveAndIsClassified) {
    // A server that never answers keeps Git waiting, which leaves time to find its process and
    // kill it.
    const LoopbackListener server(LoopbackListener::Answer::silence);
    // The address contains this listener's port, so it also picks out this test's Git among the
    // running processes by its argument.
    const std::string endpoint = "git://127.0.0.1:" + std::to_string(server.port()) + "/remote.git";
    LibraryFixture fixture(endpoint);
    const AutomaticFetchContext context = fixture.resolve();
    auto run = std::async(std::launch::async, [&] { return fixture.run(); });
    std::optional<pid_t> git;
    // The assignment inside the condition keeps the process id from the poll that found it.
    ASSERT_TRUE(eventually([&] { return (git = processWithArgument(endpoint)).has_value(); }));
    ASSERT_EQ(::kill(*git, SIGKILL), 0);

    const Result result = run.get();
    const AutomaticFetchState state = fixture.coordinator.state(context);
    EXPECT_FALSE(state.isActive);
    // The kind of failure is left open: the test asks only that one was recorded, and that the
    // result and the coordinator's state agree on it and on the retry date.
    ASSERT_TRUE(state.lastFailure);
    EXPECT_EQ(result.outcome, Outcome::failed(*state.lastFailure));
    EXPECT_EQ(result.retryAt, state.retryAt);
    EXPECT_EQ(result.nextEligibleAt, state.retryAt);
    expectContextFields(result, context);
    EXPECT_TRUE(fixture.everySessionClosed());
}

TEST(RepositoryLibraryAutomaticFetchServiceTests, ACancelledRunThrowsAndClosesItsSession) {
    {
        SCOPED_TRACE("cancelled before it starts");
        LibraryFixture fixture;
        std::stop_source caller;
        caller.request_stop();
        EXPECT_THROW(fixture.run(regularInterval, TaskContext{.stop = caller.get_token(), .performance = {}}),
                     CancellationError);
        // The service adds a session to the list as it makes it, so an empty list and a run count
        // of 0 show that the run threw before it opened a session or asked Git for anything.
        EXPECT_TRUE(fixture.sessions.empty());
        EXPECT_EQ(fixture.executor->totalRunCount(), 0U);
    }
    {
        SCOPED_TRACE("cancelled while the fetch runs");
        const LoopbackListener server(LoopbackListener::Answer::silence);
        LibraryFixture fixture("git://127.0.0.1:" + std::to_string(server.port()) + "/remote.git");
        const AutomaticFetchContext context = fixture.resolve();
        std::stop_source caller;
        auto run = std::async(std::launch::async, [&] {
            return fixture.run(regularInterval, TaskContext{.stop = caller.get_token(), .performance = {}});
        });
        // Waiting for the active flag makes sure that the fetch has begun; an earlier stop could
        // end the run before it. The silent server keeps the fetch from ending by itself in the
        // meantime.
        ASSERT_TRUE(eventually([&] { return fixture.coordinator.state(context).isActive; }));
        caller.request_stop();
        EXPECT_THROW(run.get(), CancellationError);
        ASSERT_EQ(fixture.sessions.size(), 1U);
        EXPECT_TRUE(fixture.sessions.front()->isClosed());
        const AutomaticFetchState state = fixture.coordinator.state(context);
        EXPECT_FALSE(state.isActive);
        // Unlike the Git killed by a signal above, a cancelled fetch records no failure against
        // the remote.
        EXPECT_EQ(state.lastFailure, std::nullopt);
    }
}

} // namespace repository_library_automatic_fetch_service_tests
} // namespace vandrel
