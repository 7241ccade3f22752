/*
 * Drives a RepositorySession on temporary Git repositories and checks what its callers can
 * observe: snapshots, event streams, folder access, performance spans and tracked reads. A session
 * starts with an empty snapshot; refreshAll loads the repository and publishes a snapshot with the
 * next revision to the subscribers. Some effects arrive after the call that caused them, such as a
 * read noticing its stop request, so tests poll with eventually() or wait on a future there.
 * close() is final, and tests repeat it to show that a second call changes nothing.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace vandrel {
namespace repository_session_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// Stands in for the platform's folder permission and records both halves of the exchange. A stop
// is due only after a start that returned true, so tests compare the two lists.
class CountingFolderAccess final : public SecurityScopedAccess {
public:
    explicit CountingFolderAccess(bool grants) : grants_(grants) {}
    // The request is recorded before it is answered, so refused ones count too.
    bool startAccessing(const FileURL& folder) override {
        started.push_back(folder);
        return grants_;
    }
    void stopAccessing(const FileURL& folder) override { stopped.push_back(folder); }

    // Read directly by the tests and guarded by no lock, so start and stop calls must not overlap
    // with those reads.
    std::vector<FileURL> started;
    std::vector<FileURL> stopped;

private:
    bool grants_;
};

// std::get throws when the event is not a snapshot, so this suits just streams that carry nothing
// else. A snapshot without a revision gives 0, which marks the initial one, since published
// revisions begin at 1.
std::uint64_t revisionOf(const RepositoryEvent& event) {
    return std::get<RepositoryEvent::Snapshot>(event.value).snapshot.publicationRevision.value_or(0);
}

TEST(RepositorySessionTests, FreshSessionHoldsTheEmptySnapshotOfTheFolderAsHandedIn) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    // Names the repository folder in a roundabout way, so the spelling that was handed in and the
    // standardized one can be told apart.
    const FileURL handedIn = urlOf(repository.path().string() + "/sub/..");
    auto executor = realExecutorFor(repository);
    auto session = RepositorySession::make(
        handedIn, systemGitBackend(), {.executor = executor, .recoveryFolder = repository.temporaryFolder()});

    const RepositorySnapshot snapshot = session->currentSnapshot();
    // Until the first refresh the snapshot keeps the caller's spelling, while repositoryURL()
    // already returns the standardized folder.
    EXPECT_EQ(snapshot.repositoryURL, handedIn);
    EXPECT_EQ(snapshot.generation, 0u);
    EXPECT_FALSE(snapshot.publicationRevision);
    EXPECT_FALSE(snapshot.hasLoadedStatus);
    EXPECT_TRUE(std::holds_alternative<HistoryScope::AllHistory>(snapshot.historyScope.value));
    EXPECT_FALSE(snapshot.refreshMetadata);
    EXPECT_EQ(session->repositoryURL(), urlOf(repository.path()));

    // Refreshed snapshots carry the standardized folder.
    EXPECT_EQ(session->refreshAll().repositoryURL, urlOf(repository.path()));
}

TEST(RepositorySessionTests, RecoveryRootIsTheGivenFolderAndAbsentWhenNoneCanBeLocated) {
    SessionFixture fixture = openSession();
    // The session does not use the given folder itself but a Recovery folder inside it.
    EXPECT_EQ(fixture.session->recoveryRoot(), fixture.repository.temporaryFolder() / "Recovery");

    // A relative path does not locate a folder, so the session opens all the same and reports no
    // recovery root.
    auto withoutFolder =
        openSessionOn(fixture.repository, fixture.executor, {.recoveryFolder = "relative/place"});
    EXPECT_FALSE(withoutFolder->recoveryRoot());
}

TEST(RepositorySessionTests, FolderAccessIsAskedForOnceAndGivenUpOnceAtClose) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The trailing slash makes the spelling recognizable: access must be requested with exactly
    // the URL that was handed in.
    const FileURL handedIn = urlOf(repository.path().string() + "/");

    auto granting = std::make_shared<CountingFolderAccess>(true);
    auto session = RepositorySession::make(handedIn, systemGitBackend(),
                                           {.executor = realExecutorFor(repository),
                                            .requestsSecurityScopedAccess = true,
                                            .securityScopedAccess = granting});
    EXPECT_EQ(granting->started, std::vector<FileURL>{handedIn});
    EXPECT_TRUE(session->inspect().isSecurityScopedAccessActive);
    session->close();
    session->close();
    EXPECT_EQ(granting->stopped.size(), 1u);

    // Without the flag, or when access is refused, nothing is ever given up.
    for (const bool asks : {false, true}) {
        // Refusing in both rounds separates asking from holding: without the flag no request is
        // recorded, with it there is one, and in neither case may close() hand back access it
        // never got.
        auto refusing = std::make_shared<CountingFolderAccess>(false);
        auto other = RepositorySession::make(handedIn, systemGitBackend(),
                                             {.executor = realExecutorFor(repository),
                                              .requestsSecurityScopedAccess = asks,
                                              .securityScopedAccess = refusing});
        other->close();
        EXPECT_EQ(refusing->started.size(), asks ? 1u : 0u);
        EXPECT_TRUE(refusing->stopped.empty());
    }
}

TEST(RepositorySessionTests, LibraryClaimSucceedsOnAnUnusedSessionOnly) {
    SessionFixture fixture = openSession();
    // Claiming again is allowed as long as the session has not been used for anything else.
    fixture.session->claimLibrarySyncUse();
    fixture.session->claimLibrarySyncUse();
    EXPECT_TRUE(fixture.session->inspect().isLibrarySyncSession);

    auto used = openSessionOn(fixture.repository, fixture.executor);
    // One refresh counts as use and rules out a later claim.
    used->refreshAll();
    // Caught by hand because the fields of the failure matter, which EXPECT_THROW does not look
    // at. The failure names a status request but has no exit code, as the claim is turned down
    // without a Git process having ended.
    try {
        used->claimLibrarySyncUse();
        FAIL() << "a refreshed session was claimed";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, "Library operations require their own unopened repository session.");
        EXPECT_EQ(failure.request, GitRequest::status(false));
        EXPECT_FALSE(failure.exitCode);
    }

    auto closed = openSessionOn(fixture.repository, fixture.executor);
    closed->close();
    // A closed session answers with cancellation and not with the failure for a used one, so
    // callers can tell the two apart.
    EXPECT_THROW(closed->claimLibrarySyncUse(), CancellationError);
}

TEST(RepositorySessionTests, NewSessionPublishesTheEmptySnapshotThenTheLoadedOne) {
    SessionFixture fixture = openSession();
    // Subscribing queues the current snapshot at once, so a subscriber has a state to show before
    // any refresh. The loaded snapshot follows on the same stream.
    EventStream<RepositoryEvent> events = fixture.session->events();

    const auto first = nextEventOf<RepositoryEvent::Snapshot>(events);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->snapshot.generation, 0u);
    EXPECT_FALSE(first->snapshot.publicationRevision);

    fixture.session->refreshAll();
    const auto loaded = nextEventOf<RepositoryEvent::Snapshot>(events);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->snapshot.generation, 1u);
    EXPECT_EQ(loaded->snapshot.publicationRevision, 1u);
    EXPECT_TRUE(loaded->snapshot.isStatusLoaded());
    EXPECT_EQ(loaded->snapshot.status.branch.headName, "main");
}

// The ended spans of one stage, as a measurement reader receives them.
class StageRecorder final : public PerformanceMeasuring {
public:
    explicit StageRecorder(PerformanceStage stage) : stage_(stage) {}
    // May be called from threads other than the test's, hence the lock. Start samples and other
    // stages are left out, so each stored sample is one finished span. Being noexcept, it ends the
    // program if push_back runs out of memory.
    void record(const PerformanceSample& sample) noexcept override {
        std::lock_guard lock(mutex_);
        if (sample.stage == stage_ && sample.phase == PerformancePhase::ended) {
            ended_.push_back(sample);
        }
    }
    // Returns a copy made under the lock, so the caller can walk through it while further samples
    // arrive.
    std::vector<PerformanceSample> ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    PerformanceStage stage_;
    // Mutable so that the const reader can lock it.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> ended_;
};

TEST(RepositorySessionTests, ARefreshMeasuresTheSnapshotItPublishesAsPartOfTheOperationThatAskedForIt) {
    SessionFixture fixture = openSession();
    // Gives the refresh an uncommitted change, so the status has something to add to the item
    // count.
    fixture.repository.writeFile("new.txt", "new\n");
    auto recorder = std::make_shared<StageRecorder>(PerformanceStage::snapshotPublication);
    // A random ID ties the spans to this one call; spans of other work would carry a different one
    // or none.
    const UUID refresh = UUID::random();
    const PerformanceBindings measured =
        PerformanceBindings{}
            .withProbe(PerformanceProbe{.recorder = recorder, .clock = PerformanceProbe::uptimeClock})
            .withOperation(PerformanceOperation::refresh)
            .withCorrelationID(refresh);

    const RepositorySnapshot published =
        fixture.session->refreshAll(TaskContext{.stop = {}, .performance = measured});

    const std::vector<PerformanceSample> spans = recorder->ended();
    // An assertion that stops the test, because back() on an empty vector below would be
    // undefined.
    ASSERT_FALSE(spans.empty());
    for (const PerformanceSample& span : spans) {
        EXPECT_EQ(span.operation, PerformanceOperation::refresh);
        EXPECT_EQ(span.correlationID, refresh);
        EXPECT_EQ(span.outcome, PerformanceOutcome::succeeded);
    }
    // The span counts changes, references and history entries together, so the expected number is
    // summed from the snapshot that the same refresh returned.
    const auto items = static_cast<std::int64_t>(published.status.changes.size() +
                                                 published.references.size() + published.history.size());
    // Keeps the comparison below from passing with a count of zero on both sides.
    EXPECT_GE(items, 3);
    EXPECT_EQ(spans.back().counters.counts().items, items);
}

TEST(RepositorySessionTests, EachGitProcessOfAnOperationIsMeasuredAsPartOfThatOperation) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "First");
    // Leaves a tracked file modified, so there is a diff to read and something to stage.
    repository.writeFile("a.txt", "one\ntwo\n");
    const auto session = openSessionOn(repository, realExecutorFor(repository));
    // Loads the session without a recorder, so each measured operation below works on a session
    // that already has its status.
    static_cast<void>(session->refreshAll());

    struct Operation {
        PerformanceOperation operation;
        std::function<void(const TaskContext&)> run;
    };
    // The order matters: the diff is read before the file is staged, because afterwards the
    // working tree and the index agree on a.txt. It has not been read before either, so a cached
    // answer cannot take the place of a Git process.
    const std::vector<Operation> operations = {
        {PerformanceOperation::refresh,
         [&](const TaskContext& context) { static_cast<void>(session->refreshAll(context)); }},
        {PerformanceOperation::fileSelection,
         [&](const TaskContext& context) {
             static_cast<void>(
                 session->readDiff(DiffRequest{.comparison = {DiffComparison::WorktreeToIndex{}},
                                               .path = RepositoryPath{"a.txt"},
                                               .context = {DiffContext::Lines{3}}},
                                   context));
         }},
        // The change's own run is streamed; the refresh after it belongs to the change too.
        {PerformanceOperation::staging,
         [&](const TaskContext& context) {
             static_cast<void>(session->execute(RepositoryCommand::stage({RepositoryPath{"a.txt"}}), false,
                                                std::nullopt, context));
         }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(std::string(rawValue(operation.operation)));
        // A new recorder and ID for each operation keep the spans of one from being taken for
        // those of the next.
        auto recorder = std::make_shared<StageRecorder>(PerformanceStage::gitExecution);
        const UUID correlation = UUID::random();
        operation.run(TaskContext{
            .stop = {},
            .performance =
                PerformanceBindings{}
                    .withProbe(PerformanceProbe{.recorder = recorder, .clock = PerformanceProbe::uptimeClock})
                    .withOperation(operation.operation)
                    .withCorrelationID(correlation)});

        const std::vector<PerformanceSample> spans = recorder->ended();
        // Without this check the loop below would pass for an operation that measured nothing.
        EXPECT_FALSE(spans.empty());
        for (const PerformanceSample& span : spans) {
            EXPECT_EQ(span.operation, operation.operation);
            EXPECT_EQ(span.correlationID, correlation);
        }
    }
}

TEST(RepositorySessionTests, SubscribersShareEventsAndASlowOneKeepsTheNewest32) {
    SessionFixture fixture = openSession();
    EventStream<RepositoryEvent> slow = fixture.session->events();
    EventStream<RepositoryEvent> other = fixture.session->events();
    // The initial snapshot and 40 refreshes make 41 events for a buffer of 32, so the nine oldest
    // go: revision 0 and revisions 1 to 8. Revisions 9 to 40 are the 32 that stay.
    for (int refresh = 0; refresh < 40; ++refresh) {
        fixture.session->refreshAll();
    }

    std::vector<std::uint64_t> slowRevisions;
    // tryNext does not wait, so this relies on each event being queued by the time refreshAll
    // returns.
    while (auto event = slow.tryNext()) {
        slowRevisions.push_back(revisionOf(*event));
    }
    // The initial snapshot and the first eight refreshes were dropped.
    ASSERT_EQ(slowRevisions.size(), 32u);
    EXPECT_EQ(slowRevisions.front(), 9u);
    EXPECT_EQ(slowRevisions.back(), 40u);

    std::vector<std::uint64_t> otherRevisions;
    while (auto event = other.tryNext()) {
        otherRevisions.push_back(revisionOf(*event));
    }
    // Each stream has its own buffer: emptying the first takes nothing from the second, which lost
    // the same nine events.
    EXPECT_EQ(otherRevisions, slowRevisions);
}

TEST(RepositorySessionTests, AnEndedSubscriberIsForgottenAndPublishingGoesOn) {
    SessionFixture fixture = openSession();
    EventStream<RepositoryEvent> staying = fixture.session->events();
    {
        EventStream<RepositoryEvent> leaving = fixture.session->events();
        EXPECT_EQ(fixture.session->inspect().subscriberCount, 2u);
        leaving.cancel();
        // Publishes while one of the two streams has already ended, which must not disturb the
        // refresh or the other subscriber.
        fixture.session->refreshAll();
    }
    // The count may fall some time after cancel(), so it is polled and not checked at once.
    EXPECT_TRUE(eventually([&] { return fixture.session->inspect().subscriberCount == 1; }));
    fixture.session->refreshAll();
    EXPECT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(staying));
}

TEST(RepositorySessionTests, CloseEndsEveryStreamWithClosedAndIsFinal) {
    SessionFixture fixture = openSession();
    EventStream<RepositoryEvent> first = fixture.session->events();
    EventStream<RepositoryEvent> second = fixture.session->events();
    fixture.session->close();
    fixture.session->close();

    // Pointers let the loop read the two streams themselves; a list of the streams would have to
    // copy them.
    for (EventStream<RepositoryEvent>* events : {&first, &second}) {
        std::vector<RepositoryEvent> received;
        // Yields nothing once the stream has ended, so the loop collects what was queued before
        // the close and then stops.
        while (auto event = nextEvent(*events)) {
            received.push_back(*event);
        }
        // The initial snapshot and one closed event. A third would mean that the second close()
        // had published again.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<RepositoryEvent::Snapshot>(received.front().value));
        EXPECT_EQ(received.back(), RepositoryEvent::closed());
        EXPECT_TRUE(events->isFinished());
    }
    EXPECT_EQ(fixture.session->inspect().subscriberCount, 0u);

    // A subscription made afterwards gets the snapshot and ends.
    EventStream<RepositoryEvent> late = fixture.session->events();
    EXPECT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(late));
    // A late subscriber gets no closed event; its stream just ends after the snapshot.
    EXPECT_FALSE(nextEvent(late));
}

TEST(RepositorySessionTests, TrackedReadsAreCancelledByFinishCancelAndClose) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    // Atomic because the reads count themselves on their own threads while the test polls.
    std::atomic<int> startedReads = 0;
    std::atomic<int> cancelledReads = 0;
    const auto waitForStop = [&](std::stop_token stop) {
        ++startedReads;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The condition is always false and nobody notifies, so a stop request is the one thing
        // that ends this wait. Reaching the next line therefore proves that the read was
        // cancelled.
        never.wait(lock, stop, [] { return false; });
        ++cancelledReads;
    };

    const UUID finished = session.startTrackedRead(waitForStop);
    EXPECT_EQ(session.inspect().activeReadCount, 1u);
    // Waits until the read is really running, so the stop reaches a blocked read and not one that
    // has yet to start.
    ASSERT_TRUE(eventually([&] { return startedReads == 1; }));
    // Finishing a read by its ID also requests its stop. An ID that belongs to no read, as in the
    // next call, is ignored.
    session.finishTrackedRead(finished);
    session.finishTrackedRead(UUID::random());
    EXPECT_TRUE(eventually([&] { return cancelledReads == 1; }));

    session.startTrackedRead(waitForStop);
    session.startTrackedRead(waitForStop);
    // The counters run through the whole test: one read so far plus these two makes three.
    ASSERT_TRUE(eventually([&] { return startedReads == 3; }));
    session.cancelActiveReads();
    // Cancelled reads leave the list at once, but their threads need a moment to notice the stop,
    // so the next check polls.
    EXPECT_EQ(session.inspect().activeReadCount, 0u);
    EXPECT_TRUE(eventually([&] { return cancelledReads == 3; }));

    // A read that simply ends removes itself.
    std::promise<void> ran;
    session.startTrackedRead([&](std::stop_token) { ran.set_value(); });
    ran.get_future().wait();
    // The promise is set inside the read, before it has returned and been removed, so the count
    // may still be 1 for a moment.
    EXPECT_TRUE(eventually([&] { return session.inspect().activeReadCount == 0; }));

    // Close cancels a running read, and one started afterwards still runs and goes away.
    session.startTrackedRead(waitForStop);
    ASSERT_TRUE(eventually([&] { return startedReads == 4; }));
    session.close();
    EXPECT_TRUE(eventually([&] { return cancelledReads == 4; }));
    std::promise<void> late;
    session.startTrackedRead([&](std::stop_token) { late.set_value(); });
    // The limit turns a read that never starts into a failed check instead of a test that hangs.
    EXPECT_EQ(late.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(eventually([&] { return session.inspect().activeReadCount == 0; }));
}

} // namespace repository_session_tests
} // namespace vandrel
