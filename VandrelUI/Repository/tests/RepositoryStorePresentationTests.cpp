/*
 * Checks what a repository window's store restores, saves, measures and asks of the stores beside
 * it. Some tests hand it snapshots and advance the manual scheduler, which puts each delayed step
 * under the test's control; others start it on the real repository and poll until its reads are
 * over. Where the order of two Git reads matters, the executor holds the chosen requests until the
 * test releases them. A short real wait before a check gives something that must not happen the
 * time to happen. The last two tests need no store: they cover the Qt timers and the default
 * checkout choice.
 */
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreFixture.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QSignalSpy>
#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace vandrel {
namespace repository_store_presentation_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;

// Ten reports, 610 to 700, come 100 ms apart, so each restarts the 250 ms wait before it can end.
// The loop's last advance uses up 100 ms of the final wait; 149 ms more makes 249 and nothing is
// saved yet, and one more makes 250. The single save then holds the last width, 700, and none of
// those before it.
TEST_F(RepositoryStoreTests, WidthReportsAreSavedOnceAQuarterSecondAfterTheLast) {
    auto store = RepositoryStore::make(configuration());
    for (int report = 0; report < 10; ++report) {
        store->updateContentWidth(610 + 10 * report);
        scheduler_->advance(100ms);
    }
    EXPECT_TRUE(persisted_.empty());
    scheduler_->advance(149ms);
    EXPECT_TRUE(persisted_.empty());
    scheduler_->advance(1ms);
    ASSERT_EQ(persisted_.size(), 1U);
    EXPECT_EQ(persisted_.back().contentWidth, 700);

    // Within a point, or under the minimum, nothing is stored or scheduled.
    store->updateContentWidth(700.5);
    store->updateContentWidth(239);
    store->updateSidebarWidth(199);
    // No timer may be left by the ignored reports, or the next advance would save the same widths
    // again.
    EXPECT_EQ(scheduler_->pendingCount(), 0U);

    // The flush saves at once and uses up the save that this report scheduled. Advancing a whole
    // second, well past the 250 ms, shows that no second save follows.
    store->updateSidebarWidth(260);
    store->flushPresentation();
    ASSERT_EQ(persisted_.size(), 2U);
    EXPECT_EQ(persisted_.back().sidebarWidth, 260);
    scheduler_->advance(1s);
    EXPECT_EQ(persisted_.size(), 2U);
}

// A width reported just after the section is entered is not taken, so the pane keeps its initial
// width; the same 500 counts once 250 ms have passed. The operation section has a width of its
// own, which is why the ordinary content width is still the default at the end.
TEST_F(RepositoryStoreTests, ContentWidthsSettleAfterEnteringTheOperationSection) {
    auto store = RepositoryStore::make(configuration());
    store->selectSection(RepositorySection::operation);
    store->updateContentWidth(500);
    EXPECT_EQ(store->operationContentWidth(), RepositoryStore::initialOperationContentWidth);
    scheduler_->advance(250ms);
    store->updateContentWidth(500);
    EXPECT_EQ(store->operationContentWidth(), 500);
    EXPECT_EQ(store->contentWidth(), RepositoryWindowState::defaultContentWidth);
}

TEST_F(RepositoryStoreTests, ReopeningRestoresTheSelectionOnlyWithTheFirstStatusLoadedSnapshot) {
    RepositoryWindowState saved;
    saved.selectedSection = RepositorySection::workingCopy;
    saved.selectedPath = RepositoryPath::fromText("a.txt");
    saved.selectedChangeIsStaged = false;
    saved.sidebarWidth = 250;
    saved.contentWidth = 700;
    RepositoryStoreConfiguration reopened = RepositoryStoreConfiguration::restoring(session_, saved);
    // The restored configuration is not built by the fixture, so the manual scheduler and the
    // recording callback are borrowed from one that is. Without the callback the saves below would
    // never reach the recorder.
    const RepositoryStoreConfiguration base = configuration();
    reopened.scheduler = base.scheduler;
    reopened.persistPresentation = base.persistPresentation;
    auto store = RepositoryStore::make(std::move(reopened));

    EXPECT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    EXPECT_EQ(store->sidebarWidth(), 250);
    EXPECT_EQ(store->contentWidth(), 700);
    EXPECT_EQ(store->contentPaneRestoration()->phase, RepositoryContentPaneRestorationIntent::Phase::pending);

    const ChangeSelection expected{.path = RepositoryPath::fromText("a.txt"), .staged = false};
    // Nothing is selected yet, but the saved change is still waiting to be restored. Saving now
    // has to write that change back; writing the empty selection would lose it for a window closed
    // before its first status arrived.
    store->persistPresentationState();
    ASSERT_EQ(persisted_.size(), 1U);
    EXPECT_EQ(persisted_.back().change, expected);

    // This snapshot lists the saved file but says that its status has not been loaded, so its list
    // settles nothing: the selection stays empty and the restoration stays open.
    RepositorySnapshot unread = snapshotOf(1, 1);
    unread.status.changes = {WorktreeChange{
        .path = expected.path, .originalPath = std::nullopt, .worktreeStatus = GitDeltaStatus::modified}};
    unread.hasLoadedStatus = false;
    store->handle(snapshotEvent(unread));
    EXPECT_EQ(store->selectedChange(), std::nullopt);
    EXPECT_FALSE(store->didRestoreSelection());

    // The same list again, now marked as loaded and with a higher generation and revision, so that
    // it counts as newer than the one before. The loaded flag is what lets the saved change be
    // selected.
    RepositorySnapshot loaded = unread;
    loaded.generation = 2;
    loaded.publicationRevision = 2;
    loaded.hasLoadedStatus = true;
    store->handle(snapshotEvent(loaded));
    EXPECT_EQ(store->selectedChange(), expected);
    EXPECT_TRUE(store->didRestoreSelection());
}

// Reopened in Compare, the window offers the checked-out branch as endpoint A as soon as its references
// are read, as on choosing Compare.
TEST_F(RepositoryStoreTests, AWindowReopenedInCompareOffersTheCurrentBranchAsEndpointA) {
    RepositoryStoreConfiguration reopened = configuration();
    reopened.selectedSection = RepositorySection::compare;
    auto store = startedStore(std::move(reopened));
    const auto compare = std::dynamic_pointer_cast<RepositoryCompareStore>(store->subStores().compare);
    ASSERT_NE(compare, nullptr);
    // The branch name is dereferenced just below, so the test first waits until the snapshot no
    // longer awaits its first reads.
    ASSERT_TRUE(eventually([&] { return !store->snapshot().awaitsFirstReads; }));
    const std::string branch = "refs/heads/" + *store->snapshot().status.branch.headName;
    EXPECT_EQ(compare->endpointA(), CompareEndpoint::reference(*GitReferenceName::make(branch)));
}

// Reopened in History on a branch's sidebar row, the window shows that branch's history with the saved
// commit selected; a row whose branch has gone falls back to All History under History in the sidebar.
TEST_F(RepositoryStoreTests, AWindowReopenedInHistoryOnABranchShowsThatBranchsHistory) {
    repository_.createBranch("topic");
    repository_.checkout("topic");
    // Committed while topic is checked out, with main checked out again afterwards, so the commit
    // belongs to topic's history and not to main's. A window that showed the checked-out branch
    // instead could not select it.
    const GitObjectID tip{repository_.commitFile("t.txt", "topic\n", "topic work")};
    repository_.checkout("main");
    const std::string topic = "refs/heads/topic";
    struct Case {
        std::string savedItem;
        HistoryScope shownScope;
        std::string shownItem;
        std::optional<GitObjectID> selected;
    };
    // The second case names a branch that was never created. The saved commit is still reachable
    // from topic, so All History contains it and it stays selected although the sidebar row had to
    // fall back.
    for (const Case& reopening :
         {Case{"pinned:ref:" + topic, HistoryScope::reference(*GitReferenceName::make(topic)),
               "pinned:ref:" + topic, tip},
          Case{"ref:refs/heads/gone", HistoryScope::allHistory(), "destination:history", tip}}) {
        // Each window has a session of its own, which its store closes when it goes.
        RepositoryStoreConfiguration reopened = configuration();
        reopened.session = openSession(repository_, executor_);
        reopened.selectedSection = RepositorySection::history;
        reopened.restoredCommitID = tip;
        RepositoryNavigatorRestorationState sidebar;
        sidebar.selectedItemID = reopening.savedItem;
        reopened.navigatorRestoration = sidebar;
        auto store = RepositoryStore::make(std::move(reopened));
        store->start();
        ASSERT_TRUE(eventually([&] {
            return store->didRestoreSelection() && !store->isHistoryScopeLoading() && !store->isLoading();
        })) << reopening.savedItem;
        EXPECT_EQ(store->snapshot().historyScope, reopening.shownScope) << reopening.savedItem;
        EXPECT_EQ(store->subStores().navigator->selectedItemID(), std::optional(reopening.shownItem));
        EXPECT_EQ(store->selectedCommitID(), reopening.selected) << reopening.savedItem;
        EXPECT_EQ(store->selectedSection(), RepositorySection::history);
    }
}

// The saved change was the staged side of a.txt, while the snapshot has the file modified in the
// worktree only. Matching the path is not enough: the side has to match too. Once that snapshot
// has settled the restoration, the saved change is given up, and the next save writes no change at
// all.
TEST_F(RepositoryStoreTests, ASavedChangeOnTheOtherSideIsNotSelected) {
    RepositoryStoreConfiguration reopened = configuration();
    reopened.restoredPath = RepositoryPath::fromText("a.txt");
    reopened.restoredChangeIsStaged = true;
    auto store = RepositoryStore::make(std::move(reopened));
    RepositorySnapshot loaded = snapshotOf(1, 1);
    loaded.status.changes = {WorktreeChange{.path = RepositoryPath::fromText("a.txt"),
                                            .originalPath = std::nullopt,
                                            .worktreeStatus = GitDeltaStatus::modified}};
    store->handle(snapshotEvent(loaded));
    EXPECT_EQ(store->selectedChange(), std::nullopt);
    store->persistPresentationState();
    EXPECT_EQ(persisted_.back().change, std::nullopt);
}

// Choosing a section saves at once, since the recorder has an entry without the scheduler being
// advanced. The save joins the new section to the change remembered for the Working Copy, so going
// to History does not cost the user the selected file.
TEST_F(RepositoryStoreTests, AnotherSectionPersistsTheWorkingCopysLastSelection) {
    auto store = RepositoryStore::make(configuration());
    const ChangeSelection change{.path = RepositoryPath::fromText("a.txt"), .staged = false};
    store->selectChange(change);
    store->selectSection(RepositorySection::history);
    ASSERT_FALSE(persisted_.empty());
    EXPECT_EQ(persisted_.back().section, RepositorySection::history);
    EXPECT_EQ(persisted_.back().change, change);
    // History itself selects no working-copy file: the one saved is what Working Copy remembers.
    EXPECT_EQ(store->selectedChange(), std::nullopt);
}

// Every ended span of a measured window, for the measurement tests.
class EndedSpans final : public PerformanceMeasuring {
public:
    // Samples of other phases are dropped, so a span still running looks the same to the tests as
    // one never begun. The lock lets samples arrive on one thread while a test polls on another.
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        if (sample.phase == PerformancePhase::ended) {
            samples_.push_back(sample);
        }
    }
    // Returns a copy taken under the lock, so a caller may index it while more samples arrive. The
    // order is that of recording: the first element is the earliest match and the last is the
    // latest.
    std::vector<PerformanceSample> of(PerformanceOperation operation, PerformanceStage stage) const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceSample> found;
        std::copy_if(samples_.begin(), samples_.end(), std::back_inserter(found), [&](const auto& sample) {
            return sample.operation == operation && sample.stage == stage;
        });
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// A window's refreshes are measured until Git returns them, the manual one as a refresh and the ones the
// window asks for itself as an activation.
TEST_F(RepositoryStoreTests, ManualAndAutomaticRefreshesAreMeasuredUntilTheyReturn) {
    auto recorder = std::make_shared<EndedSpans>();
    auto store = startedStore(configuration());
    // Set only after the store has settled, so the opening's own refresh is not among the samples
    // and the first refresh found below is the manual one.
    store->setPerformanceProbe(
        PerformanceProbe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock});
    store->refresh();
    ASSERT_TRUE(eventually([&] {
        return !recorder->of(PerformanceOperation::refresh, PerformanceStage::logicalReturn).empty();
    }));
    EXPECT_EQ(recorder->of(PerformanceOperation::refresh, PerformanceStage::logicalReturn)[0].outcome,
              PerformanceOutcome::succeeded);
    // The same store and recorder serve the second half. A refresh asked for because of focus is
    // filed under activation, so the manual sample already recorded cannot satisfy the wait that
    // follows.
    store->requestAutomaticRefresh(
        RepositoryRefreshReason{RepositoryRefreshReason::Lifecycle{RepositoryRefreshLifecycle::focus}});
    ASSERT_TRUE(eventually([&] {
        return !recorder->of(PerformanceOperation::activation, PerformanceStage::logicalReturn).empty();
    }));
    EXPECT_EQ(recorder->of(PerformanceOperation::activation, PerformanceStage::logicalReturn)[0].outcome,
              PerformanceOutcome::succeeded);
}

// The window's first-draw measurements learn from the store what each now waits to see drawn: the
// published status, a refresh, an explicit history load, a filter change; hiding the window ends them.
TEST_F(RepositoryStoreTests, TheFirstDrawMeasurementsFollowTheWindowsWork) {
    auto recorder = std::make_shared<EndedSpans>();
    const PerformanceProbe probe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock};
    auto presentation = std::make_shared<RepositoryNativePresentationState>(probe);
    auto store = RepositoryStore::make(configuration());
    store->setNativePresentation(presentation);
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));

    // The first status: what the Working Copy draws next finishes the opening's status measurement.
    ASSERT_TRUE(presentation->status->acceptedIdentity());
    EXPECT_EQ(presentation->status->acceptedIdentity()->generation, store->snapshot().generation);
    EXPECT_FALSE(presentation->firstStatus);

    // A refresh after it measures a status of its own.
    const std::shared_ptr<NativePresentationMeasurement> opening = presentation->status;
    // Both checks follow without waiting: the old measurement is ended and the new one begun
    // inside the call, before Git has answered.
    store->refresh();
    EXPECT_TRUE(opening->isFinished());
    EXPECT_EQ(presentation->status->span().operation(), PerformanceOperation::refresh);
    ASSERT_TRUE(eventually([&] { return !store->isLoading(); }));

    store->setWorkingCopyFilterText("a");
    ASSERT_NE(presentation->filter, nullptr);
    ASSERT_TRUE(presentation->filter->acceptedIdentity());
    // For the filter the two numbers are not those of the snapshot: the generation carries the
    // revision of the file list and the publication that of the filter. A change of either one
    // therefore gives another identity to wait for.
    EXPECT_EQ(presentation->filter->acceptedIdentity()->generation, store->workingCopyFilesRevision());
    EXPECT_EQ(presentation->filter->acceptedIdentity()->publication, store->workingCopyFilterRevision());

    store->showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                       std::nullopt, RepositoryStore::HistoryNavigationOptions{.force = true});
    // The span exists as soon as the load is asked for, but its identity is checked only after the
    // load has ended, when there is a scope whose drawing can be awaited.
    EXPECT_EQ(presentation->history->span().operation(), PerformanceOperation::presentation);
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    ASSERT_TRUE(presentation->history->acceptedIdentity());
    EXPECT_EQ(presentation->history->acceptedIdentity()->scope, HistoryScope::allHistory());

    // The window is first shown, so that hiding it is a real change. No view draws anything in
    // this test, which leaves hiding as the event that ends the history and filter measurements.
    store->updateWindowActivity(RepositoryWindowActivity{.isVisible = true, .isForeground = true});
    store->updateWindowActivity(RepositoryWindowActivity{.isVisible = false, .isForeground = false});
    EXPECT_FALSE(presentation->visible);
    EXPECT_TRUE(presentation->history->isFinished());
    EXPECT_TRUE(presentation->filter->isFinished());
    EXPECT_EQ(recorder->of(PerformanceOperation::presentation, PerformanceStage::historyNativePresentation)
                  .back()
                  .outcome,
              PerformanceOutcome::hidden);
}

// A section that does not show the measured list ends its measurement as hidden, with the items it
// waited for; History keeps the history's.
TEST_F(RepositoryStoreTests, ASectionWithoutTheMeasuredListEndsItsMeasurementAsHidden) {
    // Gives the Working Copy one changed file whose name matches the filter typed below. That is
    // the single item the ended filter measurement has to report.
    repository_.writeFile("a.txt", "changed\n");
    auto recorder = std::make_shared<EndedSpans>();
    const PerformanceProbe probe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock};
    auto presentation = std::make_shared<RepositoryNativePresentationState>(probe);
    auto store = RepositoryStore::make(configuration());
    store->setNativePresentation(presentation);
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    store->setWorkingCopyFilterText("a");
    ASSERT_TRUE(presentation->status && presentation->filter && presentation->history);
    // If either had already ended, the hidden outcomes below could not be put down to the section
    // switch.
    ASSERT_FALSE(presentation->status->isFinished() || presentation->filter->isFinished());

    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    const auto ended = [&](PerformanceOperation operation, PerformanceStage stage) {
        const std::vector<PerformanceSample> samples = recorder->of(operation, stage);
        return samples.empty() ? std::nullopt : std::optional(samples.back());
    };
    // A sample's outcome is itself optional, so a missing sample and one without an outcome both
    // come back empty. Either fails the comparison with hidden, and no sample is dereferenced that
    // is not there.
    const auto outcome = [&](PerformanceOperation operation, PerformanceStage stage) {
        const std::optional<PerformanceSample> sample = ended(operation, stage);
        return sample ? sample->outcome : std::nullopt;
    };
    EXPECT_EQ(outcome(PerformanceOperation::windowOpen, PerformanceStage::statusNativeObservation),
              PerformanceOutcome::hidden);
    const std::optional<PerformanceSample> filter =
        ended(PerformanceOperation::workingCopyFilter, PerformanceStage::inputToVisibleDraw);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->outcome, PerformanceOutcome::hidden);
    EXPECT_EQ(filter->counters.items(), 1);
    ASSERT_NE(presentation->history, nullptr);
    // History shows this list, so entering it leaves the measurement running. Choosing Tags next
    // takes the list away, and only then does it end as hidden.
    EXPECT_FALSE(presentation->history->isFinished());

    store->selectSection(RepositorySection::tags);
    EXPECT_TRUE(presentation->history->isFinished());
    EXPECT_EQ(outcome(PerformanceOperation::presentation, PerformanceStage::historyNativePresentation),
              PerformanceOutcome::hidden);
}

// Closing the store and closing the session are two steps: after close() the session is still
// open, and it closes once the store itself is gone. The test's pointer has to be the last one, so
// anything that kept the store alive would fail here. The session is polled because it need not be
// closed by the time reset() returns.
TEST_F(RepositoryStoreTests, ReleasingTheStoreClosesItsSession) {
    auto store = startedStore(configuration());
    store->close();
    EXPECT_FALSE(session_->isClosed());
    store.reset();
    EXPECT_TRUE(eventually([&] { return session_->isClosed(); }));
}

// The store is closed before it was ever started, so the start, the failure and the snapshot that
// follow must all leave it as it was: no message, and generation 0 and not 3. The wait gives a
// refresh begun by mistake time to reach the executor, where it would be counted as a status read.
TEST_F(RepositoryStoreTests, ClosingIsFinalAndDropsEvents) {
    auto store = RepositoryStore::make(configuration());
    store->close();
    store->start();
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"Late."}});
    store->handle(snapshotEvent(snapshotOf(3, 3)));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->snapshot().generation, 0U);
    QTest::qWait(50);
    EXPECT_EQ(executor_->runCount(GitRequest::Case::status), 0U);
    EXPECT_EQ(store->contentPaneRestoration()->phase, RepositoryContentPaneRestorationIntent::Phase::retired);
}

// A window closed while History reads its commits stops waiting for that read at once: its history
// state says nothing is loading any more, and what the read brings later is dropped.
TEST_F(RepositoryStoreTests, ClosingStopsTheHistoryReadUnderWay) {
    auto store = startedStore(configuration());
    // Installed after the opening reads are over, so those pass freely and the request caught here
    // is the one made by the forced load below.
    executor_->hold(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::history; });
    store->showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                       std::nullopt, RepositoryStore::HistoryNavigationOptions{.force = true});
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    ASSERT_TRUE(store->isHistoryScopeLoading());
    // Taken while the read is held. Closing has to move the number on, so that work begun under
    // the old one no longer belongs to the current navigation.
    const std::uint64_t generation = store->historyNavigationGeneration();

    store->close();
    EXPECT_FALSE(store->isHistoryScopeLoading());
    EXPECT_EQ(store->pendingHistoryScope(), std::nullopt);
    EXPECT_FALSE(store->isFindingHEAD());
    EXPECT_NE(store->historyNavigationGeneration(), generation);
    // Released only after the checks, which shows that closing did not wait for the read. It also
    // keeps the fixture from being torn down with a request still held.
    executor_->release();
}

// The file selection a section switch would apply again is not applied in a closed window.
TEST_F(RepositoryStoreTests, ClosingDropsTheSelectionASectionSwitchWouldApply) {
    repository_.writeFile("a.txt", "two\n");
    auto store = startedStore(configuration());
    store->selectChange(ChangeSelection{.path = RepositoryPath::fromText("a.txt"), .staged = false});
    store->selectSection(RepositorySection::remotes);
    store->selectSection(RepositorySection::workingCopy);
    // Coming back to the Working Copy has left a call waiting in the manual scheduler. Without
    // this check the zero after closing would prove nothing, as there might have been nothing to
    // drop.
    ASSERT_GT(scheduler_->pendingCount(), 0U);
    store->close();
    EXPECT_EQ(scheduler_->pendingCount(), 0U);
}

// Each sheet holds the gate under an ID of its own, so closing one cannot release the other's. The
// first to open suspends fetching and cancels the schedule, once and with the active reason kept;
// the second adds nothing. After forcePush closes, rebase still holds. When that closes too, the
// pending fetch and the periodic schedule are each started once. The two publications are one for
// suspending and one for resuming.
TEST_F(RepositoryStoreTests, ReviewSheetsHoldAutomaticFetchUntilTheLastCloses) {
    auto store = RepositoryStore::make(configuration());
    const UUID forcePush = UUID::random();
    const UUID rebase = UUID::random();
    store->setReviewGate(forcePush, true);
    store->setReviewGate(rebase, true);
    store->setReviewGate(forcePush, false);
    EXPECT_TRUE(sync_->isAutomaticFetchSuspended);
    EXPECT_EQ(sync_->cancellations, std::vector{true});
    store->setReviewGate(rebase, false);
    EXPECT_FALSE(sync_->isAutomaticFetchSuspended);
    EXPECT_EQ(sync_->pendingStarts, 1);
    EXPECT_EQ(sync_->periodicSchedules, 1);
    EXPECT_EQ(sync_->gatePublications, 2);
}

// A recovered network asks for a fetch and no refresh, a window that became visible for a refresh
// and no fetch. The 100 ms wait gives a wrongly requested status read time to show up in the
// count. The fetch list starts empty because startedStore clears it.
TEST_F(RepositoryStoreTests, LifecycleReasonsAskForRefreshAndFetchAsEachNeeds) {
    auto store = startedStore(configuration());
    const std::size_t statusReads = executor_->runCount(GitRequest::Case::status);
    store->handleLifecycleReason(RepositoryLifecycleReason::networkRecovery);
    QTest::qWait(100);
    EXPECT_EQ(executor_->runCount(GitRequest::Case::status), statusReads);
    EXPECT_EQ(sync_->fetchRequests, std::vector{AutomaticFetchReason::recovery});

    store->handleLifecycleReason(RepositoryLifecycleReason::becameVisible);
    ASSERT_TRUE(eventually([&] { return executor_->runCount(GitRequest::Case::status) == statusReads + 1; }));
    EXPECT_EQ(sync_->fetchRequests.size(), 1U);
}

// With the global switch off, turning the repository's switch off is saved but publishes no gate,
// since fetching was off already. Turning it on again still changes nothing for the sync store.
// Only the global switch completes the pair, and that brings exactly one fetch, with the initial
// reason.
TEST_F(RepositoryStoreTests, AutomaticFetchRunsOnlyWithBothSwitchesOn) {
    RepositoryStoreConfiguration paused = configuration();
    paused.globalAutomaticFetchEnabled = false;
    std::vector<bool> saved;
    paused.persistAutomaticFetchEnabled = [&](bool enabled) { saved.push_back(enabled); };
    auto store = RepositoryStore::make(std::move(paused));
    EXPECT_FALSE(sync_->automaticFetchEnabled);
    EXPECT_EQ(store->automaticFetchHelp(), RepositoryStoreText::automaticFetchHelpPaused);

    store->setRepositoryAutomaticFetchEnabled(false, true);
    EXPECT_EQ(saved, std::vector{false});
    EXPECT_EQ(sync_->gatePublications, 0);
    store->setRepositoryAutomaticFetchEnabled(true, true);
    store->setGlobalAutomaticFetchEnabled(true);
    EXPECT_TRUE(sync_->automaticFetchEnabled);
    EXPECT_EQ(sync_->fetchRequests, std::vector{AutomaticFetchReason::initial});

    // This store shares the sync recorder with the first one, so from here on the checks read only
    // the store itself. A save that throws leaves the switch on, as it was before, and the
    // exception's text becomes the error message.
    RepositoryStoreConfiguration failing = configuration();
    failing.persistAutomaticFetchEnabled = [](bool) { throw std::runtime_error("Could not save."); };
    auto other = RepositoryStore::make(std::move(failing));
    other->setRepositoryAutomaticFetchEnabled(false, true);
    EXPECT_TRUE(other->repositoryAutomaticFetchEnabled());
    EXPECT_EQ(other->errorMessage(), "Could not save.");
}

// The first tool is held back until the second has failed, so the failures arrive in the opposite
// order to the launches. The older failure, coming last, must not replace the message of the newer
// launch.
TEST_F(RepositoryStoreTests, OnlyTheLatestExternalToolLaunchReportsItsFailure) {
    std::promise<void> releaseFirst;
    std::shared_future<void> firstMayFail = releaseFirst.get_future().share();
    std::atomic<int> launches = 0;
    RepositoryStoreConfiguration tools = configuration();
    tools.launchExternalTool = [&](const ExternalToolTemplate& tool, const FileURL&, const FileURL&) {
        ++launches;
        if (tool.name == "first") {
            // Blocks the launch, so launches have to run away from the calling thread and beside
            // one another. On the calling thread this wait would never end, because the line that
            // releases it comes later in the test.
            firstMayFail.wait();
        }
        throw std::runtime_error(tool.name + " failed");
    };
    auto store = RepositoryStore::make(std::move(tools));
    const FileURL target = session_->repositoryURL();
    store->openInExternalTool(target, namedTool("first"));
    store->openInExternalTool(target, namedTool("second"));
    ASSERT_TRUE(eventually([&] { return store->errorMessage() == "second failed"; }));
    // A failure reported by the session meanwhile leaves the tool's message in place.
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"ignored"}});
    releaseFirst.set_value();
    QTest::qWait(100);
    EXPECT_EQ(store->errorMessage(), "second failed");

    // Closing does not call back a launch already asked for: the count still reaches three. Its
    // failure is not shown, though. Waiting for the count also keeps the launcher's captured
    // locals alive until the third launch has begun.
    store->openInExternalTool(target, namedTool("third"));
    store->close();
    ASSERT_TRUE(eventually([&] { return launches == 3; }));
    QTest::qWait(50);
    EXPECT_EQ(store->errorMessage(), "second failed");
}

// The override starts as system, so choosing system again does not reach the callback. Clearing it
// is a change and is passed on as an empty optional, which is why the expected list holds one
// empty entry and is not itself empty.
TEST_F(RepositoryStoreTests, ChoosingTheSameBackendAgainChangesNothing) {
    std::vector<std::optional<GitBackendKind>> changes;
    RepositoryStoreConfiguration backend = configuration();
    backend.backendOverride = GitBackendKind::system;
    backend.changeBackendOverride = [&](std::optional<GitBackendKind> kind) { changes.push_back(kind); };
    auto store = RepositoryStore::make(std::move(backend));
    store->setBackendOverride(GitBackendKind::system);
    EXPECT_TRUE(changes.empty());
    store->setBackendOverride(std::nullopt);
    EXPECT_EQ(changes, (std::vector<std::optional<GitBackendKind>>{std::nullopt}));
}

// The middle template has a path and arguments like the others, but its name is a single space,
// and that is enough to leave it out. The two that remain keep their order.
TEST_F(RepositoryStoreTests, OffersOnlyUsableExternalTools) {
    RepositoryStoreConfiguration tools = configuration();
    const auto tool = [](std::string name, std::string path) {
        ExternalToolTemplate made = namedTool(std::move(name));
        made.executableURL = "file://" + path;
        made.arguments = {"{file}"};
        return made;
    };
    tools.externalToolTemplates = {tool("Editor", "/usr/bin/editor"), tool(" ", "/usr/bin/blank"),
                                   tool("Diff", "/usr/bin/diff")};
    auto store = RepositoryStore::make(std::move(tools));
    ASSERT_EQ(store->externalTools().size(), 2U);
    EXPECT_EQ(store->externalTools()[0].name, "Editor");
    EXPECT_EQ(store->externalTools()[1].name, "Diff");
}

// Folding done under a filter is kept apart from the saved one. With the query set, the effective
// state shows only src as folded, and the saved folder is absent from it, while the tree mode
// carries over. Emptying the query brings back the saved state unchanged, with only the kept
// folder folded.
TEST_F(RepositoryStoreTests, FoldingWhileFilteringKeepsTheUnfilteredFolding) {
    RepositoryWindowState saved;
    saved.workingCopyFileList.mode = WorkingCopyFileListMode::tree;
    const WorkingCopyDirectoryID kept{.path = RepositoryPath::fromText("kept"), .staged = false};
    saved.workingCopyFileList.collapsedDirectories = {kept};
    RepositoryStoreConfiguration restored = RepositoryStoreConfiguration::restoring(session_, saved);
    restored.scheduler = scheduler_;
    auto store = RepositoryStore::make(std::move(restored));

    store->setFileFilterQuery("src");
    const WorkingCopyDirectoryID folded{.path = RepositoryPath::fromText("src"), .staged = true};
    store->setFilterDirectoryCollapsed(folded, true);
    EXPECT_EQ(store->effectiveFileListState().mode, WorkingCopyFileListMode::tree);
    EXPECT_EQ(store->effectiveFileListState().collapsedDirectories, (std::unordered_set{folded}));
    store->setFileFilterQuery("");
    EXPECT_EQ(store->effectiveFileListState(), saved.workingCopyFileList);
}

// Sets a worktree status only, so the row lies on the unstaged side and is matched by a selection
// whose staged flag is false.
WorktreeChange changeAt(std::string_view path, bool conflict = false) {
    return WorktreeChange{.path = RepositoryPath::fromText(path),
                          .originalPath = std::nullopt,
                          .worktreeStatus = GitDeltaStatus::modified,
                          .isConflict = conflict};
}

// Of b.txt, c.txt and d.txt only the last two are conflicts, so the automatic choice is c.txt: the
// first conflict, not the first file. The test runs once without and once with a choice by the
// user, who picks b.txt, which is no conflict, so the two results cannot be confused.
TEST_F(RepositoryStoreTests, ANewOperationSelectsItsFirstConflictUnlessTheUserChoseFirst) {
    const ChangeSelection first{.path = RepositoryPath::fromText("c.txt"), .staged = false};
    const ChangeSelection chosen{.path = RepositoryPath::fromText("b.txt"), .staged = false};
    for (const bool userChoosesFirst : {false, true}) {
        SCOPED_TRACE(userChoosesFirst);
        RepositoryStoreConfiguration operation = configuration();
        operation.selectedSection = RepositorySection::operation;
        auto store = RepositoryStore::make(std::move(operation));
        // A snapshot without an operation goes first, so that the rebase in the next one appears
        // as new to a store already showing the section.
        store->handle(snapshotEvent(snapshotOf(1, 1)));

        RepositorySnapshot stopped = snapshotOf(2, 2);
        stopped.status.changes = {changeAt("b.txt"), changeAt("c.txt", true), changeAt("d.txt", true)};
        stopped.operationContext.emplace();
        stopped.operationContext->kind = RepositoryOperationKind::rebase;
        stopped.operationContext->phase = RepositoryOperationContextPhase::paused;
        stopped.operationContext->origin = RepositoryOperationOrigin::external;
        store->handle(snapshotEvent(stopped));
        // The selection is queued and not made inside the call, which leaves the moment in which
        // the user may choose first. Advancing by 0 ms then runs what is due without letting time
        // pass.
        EXPECT_EQ(store->selectedChange(), std::nullopt);
        if (userChoosesFirst) {
            store->selectChange(chosen);
        }
        scheduler_->advance(0ms);
        EXPECT_EQ(store->selectedChange(), userChoosesFirst ? chosen : first);

        // A later snapshot of the same operation selects nothing anew.
        store->selectChange(std::nullopt);
        // Differs from the earlier snapshot in its numbers alone. The selection was just cleared,
        // so choosing a conflict again would show that the store had taken the same rebase for a
        // new one.
        RepositorySnapshot later = stopped;
        later.generation = 3;
        later.publicationRevision = 3;
        store->handle(snapshotEvent(later));
        scheduler_->advance(0ms);
        EXPECT_EQ(store->selectedChange(), std::nullopt);
    }
}

TEST_F(RepositoryStoreTests, ReturningToTheWorkingCopyDropsASelectionThatLeftTheList) {
    auto store = RepositoryStore::make(configuration());
    RepositorySnapshot changed = snapshotOf(1, 1);
    changed.status.changes = {changeAt("a.txt"), changeAt("b.txt")};
    store->handle(snapshotEvent(changed));
    const ChangeSelection a{.path = RepositoryPath::fromText("a.txt"), .staged = false};
    store->selectChange(a);
    store->selectSection(RepositorySection::history);

    // Still listed: the selection stays.
    store->selectSection(RepositorySection::workingCopy);
    scheduler_->advance(0ms);
    EXPECT_EQ(store->selectedChange(), a);

    store->selectSection(RepositorySection::history);
    // The file leaves the list while History is shown, so the remembered selection is out of date
    // when the section changes back. It has to go from the selection, from the set of selected
    // rows and from the saved state alike, or reopening would look for it again.
    RepositorySnapshot cleaned = snapshotOf(2, 2);
    cleaned.status.changes = {changeAt("b.txt")};
    store->handle(snapshotEvent(cleaned));
    store->selectSection(RepositorySection::workingCopy);
    scheduler_->advance(0ms);
    EXPECT_EQ(store->selectedChange(), std::nullopt);
    EXPECT_TRUE(store->workingCopySelections().empty());
    ASSERT_FALSE(persisted_.empty());
    EXPECT_EQ(persisted_.back().change, std::nullopt);

    // A selection made before the yield wins over the settling.
    store->selectSection(RepositorySection::history);
    const ChangeSelection b{.path = RepositoryPath::fromText("b.txt"), .staged = false};
    store->selectSection(RepositorySection::workingCopy);
    store->selectChange(b);
    scheduler_->advance(0ms);
    EXPECT_EQ(store->selectedChange(), b);
}

TEST_F(RepositoryStoreTests, ASnapshotThatReadTheConfigurationRereadsItForTheCommitIdentity) {
    auto store = startedStore(configuration());
    // The first refresh reads everything, the configuration included.
    ASSERT_TRUE(eventually([&] { return store->configuredIdentity().has_value(); }));
    EXPECT_EQ(store->configuredIdentity()->name, std::string(testing::testUserName));

    // Written by Git directly, so the store hears nothing of it; the refresh is what makes it read
    // the configuration again.
    static_cast<void>(repository_.git({"config", "user.name", "Renamed Person"}));
    store->refresh();
    // The name is part of the condition because both loading flags can be down for a moment before
    // the second read has begun. The flags alone might end the wait while the old name is still
    // shown.
    ASSERT_TRUE(eventually([&] {
        return !store->isLoading() && !store->isLoadingConfiguration() &&
               store->configuredIdentity()->name == "Renamed Person";
    }));
}

// Coming back to the window reads the configuration again, for its files outside the tree, unless a
// read began after the window came back; the session's first snapshot adds no read to one under way.
TEST_F(RepositoryStoreTests, ComingBackRereadsTheConfigurationUnlessAReadBeganSince) {
    const auto isConfiguration = [](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::configuration;
    };
    auto store = RepositoryStore::make(configuration());
    // Held until the first snapshot is in, the read under way is overtaken by the first refresh and read
    // once more by the store; the snapshot asks for none of its own.
    executor_->hold(isConfiguration);
    store->readConfiguration(false);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    executor_->release();
    const auto settled = [&] {
        return store->didReceiveInitialSnapshot() && !store->isLoading() && !store->isLoadingConfiguration();
    };
    ASSERT_TRUE(eventually(settled));
    // A further read could begin just after everything looks quiet. The pause gives it the chance,
    // and the second wait lets it finish, so that the count below is final.
    QTest::qWait(100);
    ASSERT_TRUE(eventually(settled));
    const auto reads = [&] { return executor_->runCount(GitRequest::Case::configuration); };
    // One is the read that was held and overtaken, the other its repetition by the store. A third
    // would mean that the first snapshot had asked for a read as well.
    EXPECT_EQ(reads(), 2U);

    store->handleLifecycleReason(RepositoryLifecycleReason::focus);
    ASSERT_TRUE(eventually([&] { return reads() == 3U && settled(); }));
    EXPECT_FALSE(store->configurationEntries().empty());

    // The refresh for coming back is held once begun, so that the read begun after it is overtaken by
    // nothing.
    const std::uint64_t generation = store->snapshot().generation;
    // Now everything but the configuration is held. The refresh is stuck on its first request
    // while the configuration read passes, so that read both begins and ends after the window came
    // back and before the refresh does.
    executor_->hold([&](const GitRequest& request) { return !isConfiguration(request); });
    store->handleLifecycleReason(RepositoryLifecycleReason::focus);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    store->readConfiguration(false);
    ASSERT_TRUE(eventually([&] { return !store->isLoadingConfiguration(); }));
    executor_->release();
    ASSERT_TRUE(eventually([&] { return store->snapshot().generation > generation && settled(); }));
    QTest::qWait(100);
    // The fourth read is the one asked for by hand. The refresh ends after it and, finding a read
    // begun since the window came back, adds no fifth.
    EXPECT_EQ(reads(), 4U);
}

// The window's first refresh overtakes a read of the configuration begun before it, which the session
// then drops as cancelled: the store reads again, so that the commit identity is never left unread.
TEST_F(RepositoryStoreTests, AConfigurationReadOvertakenByARefreshIsReadAgain) {
    auto store = RepositoryStore::make(configuration());
    executor_->hold(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::configuration; });
    store->readConfiguration(false);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    // The first snapshot has arrived, yet the overtaken read is still held. The store has to go on
    // saying that it is loading, since no configuration has been taken yet.
    EXPECT_TRUE(store->isLoadingConfiguration());
    executor_->release();
    ASSERT_TRUE(eventually([&] { return !store->isLoadingConfiguration(); }));
    EXPECT_TRUE(store->hasReadConfiguration());
    ASSERT_TRUE(store->configuredIdentity().has_value());
    EXPECT_EQ(store->configuredIdentity()->name, std::string(testing::testUserName));
    // The dropped read and its repetition make two. The cancellation is part of normal work, so it
    // must leave no error message behind.
    EXPECT_EQ(executor_->runCount(GitRequest::Case::configuration), 2U);
    EXPECT_FALSE(store->errorMessage().has_value());
}

// While its window holds its first frame, the configuration a snapshot asks for is read only once
// released, once for all the snapshots that asked meanwhile; a read the user asks for goes at once.
TEST_F(RepositoryStoreTests, DeferredAutomaticConfigurationReadsWaitForTheRelease) {
    auto store = RepositoryStore::make(configuration());
    store->holdForFirstFrame();
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    store->refresh();
    ASSERT_TRUE(eventually([&] { return !store->isLoading(); }));
    // Runs what the snapshots have queued, so that a read wrongly begun by one of them would
    // already show in the two checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->isLoadingConfiguration());
    EXPECT_TRUE(store->configurationEntries().empty());

    store->releaseAfterFirstFrame();
    // Checked without waiting: the deferred read begins inside the release itself, not at some
    // later turn of the event loop.
    EXPECT_TRUE(store->isLoadingConfiguration());
    ASSERT_TRUE(eventually([&] { return !store->isLoadingConfiguration(); }));
    EXPECT_FALSE(store->configurationEntries().empty());

    // This store is never started, so no snapshot can have asked for the read. It is still held
    // for its first frame when the read begins, which shows that the hold does not delay what the
    // user asks for.
    auto userRead = RepositoryStore::make(configuration());
    userRead->holdForFirstFrame();
    userRead->readConfiguration(false);
    EXPECT_TRUE(userRead->isLoadingConfiguration());
    ASSERT_TRUE(eventually([&] { return !userRead->isLoadingConfiguration(); }));
    EXPECT_FALSE(userRead->configurationEntries().empty());
}

// Whether the tags store has taken a snapshot that holds `name`.
bool tagsStoreHolds(const RepositoryStore& store, std::string_view name) {
    return std::ranges::any_of(store.subStores().tags->references(),
                               [&](const GitReference& reference) { return reference.shortName == name; });
}

// History is chosen before the hold, so Tags is not the section on show. The tag is then in the
// store's own snapshot while the tags store does not have it yet. Choosing Tags or releasing the
// hold hands the snapshot over within the call, which is why the last check needs no wait; a
// section chosen during the hold must not open on stale content.
TEST_F(RepositoryStoreTests, HeldStoresTakeTheLatestSnapshotAtTheReleaseOrOnceAnotherSectionIsChosen) {
    repository_.createTag("v1");
    for (const bool choosesTags : {false, true}) {
        auto store = RepositoryStore::make(configuration());
        store->selectSection(RepositorySection::history);
        store->holdForFirstFrame();
        store->start();
        ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(std::ranges::any_of(store->snapshot().references, [](const GitReference& reference) {
            return reference.shortName == "v1";
        }));
        EXPECT_FALSE(tagsStoreHolds(*store, "v1"));

        if (choosesTags) {
            store->selectSection(RepositorySection::tags);
        } else {
            store->releaseAfterFirstFrame();
        }
        EXPECT_TRUE(tagsStoreHolds(*store, "v1")) << choosesTags;
    }
}

// Both files are committed first and then changed, so src starts with two unstaged files. Staging
// one.c leaves two.c there and the folder stays selected. Staging two.c empties that side, and the
// selection goes although src now has two files on the staged side: a folder is selected together
// with its side.
TEST_F(RepositoryStoreTests, ASelectedFolderWhoseFilesLeftItsSideIsDropped) {
    repository_.writeFile("src/one.c", "1\n");
    repository_.writeFile("src/two.c", "2\n");
    repository_.stageAll();
    repository_.commit("sources");
    repository_.writeFile("src/one.c", "changed\n");
    repository_.writeFile("src/two.c", "changed\n");
    auto store = startedStore(configuration());
    store->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    const WorkingCopyBrowserContext folder{WorkingCopyBrowserContext::Directory{
        WorkingCopyDirectoryID{.path = RepositoryPath::fromText("src"), .staged = false}}};
    store->setWorkingCopyBrowserContext(folder, true);
    ASSERT_EQ(store->workingCopyBrowserContext(), folder);

    repository_.stage({"src/one.c"});
    store->refresh();
    ASSERT_TRUE(
        eventually([&] { return !store->isLoading() && store->workingCopyFiles().staged.size() == 1; }));
    EXPECT_EQ(store->workingCopyBrowserContext(), folder);
    repository_.stage({"src/two.c"});
    store->refresh();
    ASSERT_TRUE(
        eventually([&] { return !store->isLoading() && store->workingCopyFiles().unstaged.empty(); }));
    EXPECT_EQ(store->workingCopyBrowserContext(), std::nullopt);
}

// Two changes made in a row are announced by one signal, delivered once the event loop runs. That
// is why events are processed before each count.
TEST_F(RepositoryStoreTests, ReviewLayoutChangesAnnounceTheLayoutOnce) {
    auto store = RepositoryStore::make(configuration());
    QSignalSpy layout(store.get(), &RepositoryStore::layoutChanged);
    store->reviewLayout().setFocused(true);
    store->reviewLayout().updateDetailWidth(900);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout.count(), 1);
    // The same width again is no change.
    store->reviewLayout().updateDetailWidth(900);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout.count(), 1);
}

// A scheduled call lives only as long as the handle that schedule() returns, so a caller has to
// keep it. The third handle is discarded on the spot, which drops its call just as cancelling
// drops the second. All three were due after 10 ms, so the further 30 ms give the other two ample
// time to run if they were still going to.
TEST(RepositoryStoreSchedulerTests, QtTimersRunOnlyCallsStillHeldAndNotCancelled) {
    const auto scheduler = RepositoryStoreScheduler::qtTimers();
    std::vector<std::string> ran;
    const auto kept = scheduler->schedule(10ms, [&] { ran.emplace_back("kept"); });
    const auto cancelled = scheduler->schedule(10ms, [&] { ran.emplace_back("cancelled"); });
    cancelled->cancel();
    static_cast<void>(scheduler->schedule(10ms, [&] { ran.emplace_back("released"); }));
    ASSERT_TRUE(eventually([&] { return !ran.empty(); }));
    QTest::qWait(30);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

// The branch already checked out is never offered, as there would be nothing to switch to. With
// main current, a commit that has only main leads to creating a branch; origin/main beside it is
// chosen as the one remote candidate; main and release leave release. Two local candidates, a and
// b, make the user choose, and a remote branch beside them does not settle it. Two remote branches
// without a local one leave the choice open as well.
TEST(CommitCheckoutSelectionTests, DefaultChoiceFollowsTheBranchesAtTheCommit) {
    const auto reference = [](std::string_view name) { return GitReferenceName::make(name).value(); };
    const auto remoteBranch = [](std::string_view remote, std::string_view branch) {
        return RemoteBranchTarget{GitRemoteName::make(remote).value(), GitBranchName::make(branch).value()};
    };
    using Selection = CommitCheckoutSelection;
    struct Case {
        std::vector<GitReferenceName> local;
        std::vector<RemoteBranchTarget> remote;
        Selection expected;
    };
    const std::vector<Case> cases = {
        {{reference("refs/heads/main")}, {}, Selection{Selection::CreateBranch{}}},
        {{reference("refs/heads/main")},
         {remoteBranch("origin", "main")},
         Selection{Selection::RemoteBranch{remoteBranch("origin", "main")}}},
        {{reference("refs/heads/main"), reference("refs/heads/release")},
         {},
         Selection{Selection::LocalBranch{reference("refs/heads/release")}}},
        {{reference("refs/heads/a"), reference("refs/heads/b")},
         {remoteBranch("origin", "a")},
         Selection{Selection::ChooseBranch{}}},
        {{},
         {remoteBranch("origin", "a"), remoteBranch("origin", "b")},
         Selection{Selection::ChooseBranch{}}},
    };
    for (const Case& item : cases) {
        CommitCheckoutPreview preview;
        preview.currentBranch = reference("refs/heads/main");
        preview.matchingLocalBranches = item.local;
        preview.matchingRemoteBranches = item.remote;
        EXPECT_EQ(Selection::defaultFor(preview), item.expected);
    }
}

} // namespace repository_store_presentation_tests
} // namespace vandrel
