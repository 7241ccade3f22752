/*
 * Drives a repository store through its public calls and checks what it shows, what it announces
 * and which callbacks it runs. Many cases start the store on a real temporary repository, issue a
 * command and poll with `eventually` until the result arrives. Others never start it and feed
 * events straight to `handle`, which gives exact control over generations, revisions and failures.
 * Checks placed directly after a call, with no polling, matter as such: they require the store to
 * have changed before the call returned. Callbacks write to local variables, so a test waits for
 * `onFinish` before it reads them.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreFixture.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_store_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;

TEST_F(RepositoryStoreTests, StartAsksForOneRefreshAndAppliesTheFirstSnapshot) {
    auto store = RepositoryStore::make(configuration());
    store->start();
    // The second start must add no request of its own; the count at the end covers both calls.
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    EXPECT_EQ(store->snapshot().status.branch.objectID, GitObjectID{repository_.headObjectID()});
    // Gives a surplus refresh time to reach Git. Counting at once could miss one that was still on
    // its way.
    QTest::qWait(100);
    EXPECT_EQ(executor_->runCount(GitRequest::Case::status), 1U);
}

TEST_F(RepositoryStoreTests, FocusAndVisibilityInOneTurnRefreshOnceWithBothReasons) {
    auto store = startedStore(configuration());
    // Starting the store has already read the status, so the test compares with this count and not
    // with zero.
    const std::size_t statusReads = executor_->runCount(GitRequest::Case::status);
    // A commit made behind the store's back changes HEAD, which makes the new object ID the sign
    // that the refresh has been applied.
    const std::string head = repository_.commitFile("b.txt", "two\n", "outside");

    // The event loop does not run between these two calls, so both reasons are present before a
    // queued refresh can begin.
    store->handleLifecycleReason(RepositoryLifecycleReason::focus);
    store->handleLifecycleReason(RepositoryLifecycleReason::becameVisible);
    ASSERT_TRUE(eventually([&] { return store->snapshot().status.branch.objectID == GitObjectID{head}; }));
    QTest::qWait(100);

    EXPECT_EQ(executor_->runCount(GitRequest::Case::status), statusReads + 1);
    ASSERT_TRUE(store->snapshot().refreshMetadata);
    const auto lifecycle = [](RepositoryRefreshLifecycle event) {
        return RepositoryRefreshReason{RepositoryRefreshReason::Lifecycle{event}};
    };
    EXPECT_EQ(
        store->snapshot().refreshMetadata->reasons,
        (std::unordered_set<RepositoryRefreshReason>{lifecycle(RepositoryRefreshLifecycle::focus),
                                                     lifecycle(RepositoryRefreshLifecycle::becameVisible)}));
    // Both reasons reach the refresh, but only focus asks for an automatic fetch.
    EXPECT_EQ(sync_->fetchRequests, std::vector{AutomaticFetchReason::focus});
}

TEST_F(RepositoryStoreTests, DropsSnapshotsOlderByGenerationOrPublicationRevision) {
    auto store = RepositoryStore::make(configuration());
    struct Case {
        std::uint64_t generation;
        std::optional<std::uint64_t> revision;
        bool applied;
    };
    // The rows share one store, so each is judged against what the rows before it left. After
    // generation 5 with revision 10, generation 4 is dropped despite its revision 20, and
    // generation 6 is dropped because revision 9 is older. Equal numbers are not older and pass. A
    // snapshot without a revision passes on its generation, and 7 with 11 is newer in both.
    const std::vector<Case> cases = {
        {5, 10, true}, {4, 20, false}, {6, 9, false}, {5, 10, true}, {5, std::nullopt, true}, {7, 11, true},
    };
    for (const Case& item : cases) {
        RepositorySnapshot incoming = snapshotOf(item.generation, item.revision);
        // The name differs by generation, so a dropped snapshot cannot equal the one still shown.
        incoming.status.branch.headName = "case-" + std::to_string(item.generation);
        store->handle(snapshotEvent(incoming));
        EXPECT_EQ(store->snapshot() == incoming, item.applied) << item.generation;
    }
}

TEST_F(RepositoryStoreTests, AFailedHistoryReadOfTheShownScopeOffersARetry) {
    const HistoryScope all{HistoryScope::AllHistory{}};
    const HistoryScope topic{HistoryScope::Reference{GitReferenceName::make("refs/heads/topic").value()}};
    const HistoryScope gone{HistoryScope::Reference{GitReferenceName::make("refs/heads/gone").value()}};
    struct Case {
        HistoryScope shown;
        HistoryScope failed;
        std::uint64_t revision;
        std::optional<std::pair<HistoryScope, std::string>> retry;
    };
    // The shown snapshot has revision 5 and lists only the `topic` branch. A failure from revision
    // 4 is out of date and one for a scope not shown is ignored, so neither offers a retry. A
    // failure of `topic` retries that branch under its own sidebar item. The `gone` branch is not
    // among the references, so its retry falls back to all history.
    const std::vector<Case> cases = {
        {all, all, 5, std::pair{all, std::string("destination:history")}},
        {all, all, 4, std::nullopt},
        {all, topic, 5, std::nullopt},
        {topic, topic, 5, std::pair{topic, std::string("ref:refs/heads/topic")}},
        {gone, gone, 5, std::pair{all, std::string("destination:history")}},
    };
    for (const Case& item : cases) {
        // A new store for each row keeps an earlier error or retry from carrying over.
        auto store = RepositoryStore::make(configuration());
        RepositorySnapshot shown = snapshotOf(1, 5);
        shown.historyScope = item.shown;
        GitReference branch;
        branch.fullName = "refs/heads/topic";
        shown.references = {branch};
        store->handle(snapshotEvent(shown));
        store->handle(
            RepositoryEvent{RepositoryEvent::HistoryReadFailed{item.failed, item.revision, "Git failed."}});
        EXPECT_EQ(store->historyScopeRetry(), item.retry);
        // The message and the retry come and go together: a failure that offers no retry must not
        // leave an error text either.
        EXPECT_EQ(store->historyScopeErrorMessage().has_value(), item.retry.has_value());
    }
}

TEST_F(RepositoryStoreTests, AnnouncesEachGroupOnceATurnAndOnlyOnARealChange) {
    auto store = RepositoryStore::make(configuration());
    QSignalSpy activity(store.get(), &RepositoryStore::activityChanged);
    QSignalSpy snapshots(store.get(), &RepositoryStore::snapshotChanged);
    store->handle(RepositoryEvent{RepositoryEvent::Progress{std::nullopt, "Counting objects"}});
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"Git failed."}});
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"A second failure."}});
    // Nothing is announced while the events are being handled. The signal waits for the event
    // loop, so three changes give one announcement.
    EXPECT_EQ(activity.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(activity.count(), 1);
    // The first failure stays on the error line; a later one does not replace it.
    EXPECT_EQ(store->errorMessage(), "Git failed.");

    // The same progress text again changes nothing, so the count stays at 1. The snapshot group
    // has its own signal, which events of this kind never touch.
    store->handle(RepositoryEvent{RepositoryEvent::Progress{std::nullopt, "Counting objects"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(snapshots.count(), 0);
}

TEST_F(RepositoryStoreTests, RunMarksTheWindowBusyAndClearsTheErrorLine) {
    auto store = startedStore(configuration());
    // Puts a message on the error line first, so its absence after `run` shows that the run
    // cleared it.
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"Earlier failure."}});
    int successes = 0;
    int finishes = 0;
    store->run(
        RepositoryCommand::of(
            RepositoryCommand::CreateBranch{.name = "topic", .startPoint = std::nullopt, .checkout = true}),
        RepositoryStore::RunOptions{.onFinish = [&] { ++finishes; }, .onSuccess = [&] { ++successes; }});
    // Checked before the event loop turns: `run` itself must mark the store busy, clear the old
    // error and register the operation, not some later callback.
    EXPECT_TRUE(store->isLoading());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(RepositoryOperationsInFlight::shared().isEmpty());

    ASSERT_TRUE(eventually([&] { return finishes == 1; }));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());
    // The new branch is awaited separately because `onFinish` does not promise that the refreshed
    // snapshot has been applied.
    ASSERT_TRUE(eventually([&] { return store->snapshot().status.branch.headName == "topic"; }));
}

TEST_F(RepositoryStoreTests, ShowsOnlyTheOutcomeOfTheLaterOfTwoQuickCommands) {
    auto store = startedStore(configuration());
    int finishes = 0;
    const auto finished = [&] { ++finishes; };
    // This command fails, but the next one starts before its result can be shown. Its error must
    // then stay off the error line, while its `onFinish` still has to run.
    store->run(RepositoryCommand::checkout("no-such-branch"),
               RepositoryStore::RunOptions{.onFinish = finished});
    store->run(
        RepositoryCommand::of(RepositoryCommand::CreateBranch{.name = "second", .startPoint = std::nullopt}),
        RepositoryStore::RunOptions{.onFinish = finished});

    ASSERT_TRUE(eventually([&] { return finishes == 2; }));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(store->isLoading());
    // Each run registers its own operation, so the shared set is empty only after both have ended,
    // the superseded one included.
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());
}

TEST_F(RepositoryStoreTests, FailureGoesToOnFailureInsteadOfTheErrorLine) {
    auto store = startedStore(configuration());
    std::optional<std::string> reported;
    bool finished = false;
    store->run(
        RepositoryCommand::checkout("no-such-branch"),
        RepositoryStore::RunOptions{.onFinish = [&] { finished = true; },
                                    .onFailure = [&](const std::string& message) { reported = message; }});
    ASSERT_TRUE(eventually([&] { return finished; }));
    ASSERT_TRUE(reported);
    EXPECT_FALSE(reported->empty());
    // A caller that takes the failure itself leaves the error line empty, so the message is not
    // shown twice.
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    // The error line may be written a turn after the run stops loading.
    store->run(RepositoryCommand::checkout("no-such-branch"));
    ASSERT_TRUE(eventually([&] { return !store->isLoading() && store->errorMessage(); }));
    // The same command fails with the same text, so the message must be identical whichever way it
    // is delivered.
    EXPECT_EQ(store->errorMessage(), reported);
}

TEST_F(RepositoryStoreTests, ClosingDuringARunDropsTheOutcomeButFinishesAndReleasesTheToken) {
    auto store = startedStore(configuration());
    int finishes = 0;
    int currents = 0;
    store->run(
        RepositoryCommand::checkout("no-such-branch"),
        RepositoryStore::RunOptions{.onCurrent = [&] { ++currents; }, .onFinish = [&] { ++finishes; }});
    // Closing directly after `run` leaves no event loop turn in which the outcome could arrive
    // first.
    store->close();

    ASSERT_TRUE(eventually([&] { return finishes == 1; }));
    // `onCurrent` is skipped because the store no longer takes the outcome, yet `onFinish` runs
    // and the operation is released. Without that release the shared set would report work in
    // flight after the window had closed.
    EXPECT_EQ(currents, 0);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());
}

TEST_F(RepositoryStoreTests, RefusedRunCallsOnlyOnFinish) {
    RepositoryStoreConfiguration withReview = configuration();
    // With this sub-store in place the store refuses to run commands, so the checkout below never
    // begins.
    withReview.subStores.stashes = std::make_shared<OpenStashReview>();
    auto store = RepositoryStore::make(std::move(withReview));
    store->handle(RepositoryEvent{RepositoryEvent::Failure{"Kept."}});
    int finishes = 0;
    int others = 0;
    store->run(RepositoryCommand::checkout("main"),
               RepositoryStore::RunOptions{.onCurrent = [&] { ++others; },
                                           .onFinish = [&] { ++finishes; },
                                           .onSuccess = [&] { ++others; }});
    // There is no polling here: a refused run calls `onFinish` before `run` returns. Callers can
    // therefore rely on `onFinish` for cleanup whether or not the command was accepted.
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(others, 0);
    EXPECT_FALSE(store->isLoading());
    // Only an accepted run clears the error line; a refused one leaves the earlier message in
    // place.
    EXPECT_EQ(store->errorMessage(), "Kept.");
}

TEST_F(RepositoryStoreTests, TellsTheSidebarWhichBranchACheckoutLeftHeadOn) {
    auto navigator = std::make_shared<RecordingNavigator>();
    RepositoryStoreConfiguration withNavigator = configuration();
    withNavigator.subStores.navigator = navigator;
    auto store = startedStore(std::move(withNavigator));
    // Runs one command to its end before the next starts, so no outcome is superseded and the
    // navigator hears of them in a fixed order.
    const auto runToEnd = [&](const RepositoryCommand& command) {
        bool finished = false;
        store->run(command, RepositoryStore::RunOptions{.onFinish = [&] { finished = true; }});
        ASSERT_TRUE(eventually([&] { return finished; }));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
    };
    runToEnd(RepositoryCommand::of(
        RepositoryCommand::CreateBranch{.name = "topic", .startPoint = std::nullopt, .checkout = false}));
    // Creating a branch without checking it out leaves HEAD where it was, so the navigator is told
    // nothing.
    EXPECT_TRUE(navigator->noted.empty());
    runToEnd(RepositoryCommand::checkout("topic"));
    runToEnd(RepositoryCommand::of(
        RepositoryCommand::CreateBranch{.name = "other", .startPoint = std::nullopt, .checkout = true}));
    // The two commands report differently: a checkout passes on the name it was given, `topic`,
    // while creating with checkout passes the full reference name, `refs/heads/other`.
    EXPECT_EQ(navigator->noted, (std::vector<std::string>{"topic", "refs/heads/other"}));
}

TEST_F(RepositoryStoreTests, DeletesATagOnlyUnderAValidNameAndItsObject) {
    repository_.createTag("v1");
    auto store = startedStore(configuration());
    const auto& references = store->snapshot().references;
    const auto tag = std::find_if(references.begin(), references.end(), [](const GitReference& reference) {
        return reference.fullName == "refs/tags/v1";
    });
    ASSERT_NE(tag, references.end());

    // Only the name is spoiled, and the object stays that of the real tag. Git does not allow two
    // dots in a row in a reference name, so the refusal must come from the name check.
    GitReference invalid = *tag;
    invalid.fullName = "refs/tags/bad..name";
    store->deleteTag(invalid);
    // The refusal happens before any command starts, so the store is not busy and no operation is
    // registered.
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());

    store->deleteTag(*tag);
    EXPECT_TRUE(store->isLoading());
    ASSERT_TRUE(eventually([&] { return !store->isLoading(); }));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // Asks Git directly, so the result does not depend on whether the store has refreshed its
    // references.
    EXPECT_FALSE(repository_.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/v1"}).succeeded());
}

// Show in History reads the tag again first: a tag moved since the list was read is refused with a word;
// one that still holds what the list shows opens its history on its commit, under History in the sidebar.
TEST_F(RepositoryStoreTests, ATagsHistoryOpensOnItsCommitOnlyWhileTheTagHoldsWhatTheListShows) {
    // An annotated tag has an object of its own, with an ID different from that of the commit it
    // points to. This lets the test tell the tag's object from the commit that its history must
    // open on.
    repository_.git({"tag", "-a", "v1", "-m", "One"});
    const std::string second = repository_.commitFile("b.txt", "two\n", "second");
    auto store = startedStore(configuration());
    store->selectSection(RepositorySection::tags);
    RepositoryTagStore& tags = *store->subStores().tags;
    ASSERT_TRUE(eventually([&] { return !tags.references().empty(); }));
    tags.select(std::string("refs/tags/v1"));
    // A copy, so it keeps the object the list showed even after the tag moves and the list is read
    // again.
    const GitReference listed = *tags.selectedReference();

    repository_.git({"tag", "-f", "-a", "v1", "-m", "Moved", second});
    tags.showHistory(listed);
    ASSERT_TRUE(eventually([&] { return store->errorMessage().has_value(); }));
    EXPECT_EQ(store->errorMessage(), std::string(RepositoryStore::tagChangedMessage));
    EXPECT_EQ(store->selectedSection(), RepositorySection::tags);

    store->refresh();
    // Waits until the list shows the moved tag. Until then the selected reference still carries
    // the old object and would be refused again.
    ASSERT_TRUE(eventually([&] {
        const std::optional<GitReference> shown = tags.selectedReference();
        return !store->isLoading() && shown && shown->objectID != listed.objectID;
    }));
    tags.showHistory(*tags.selectedReference());
    // The selection must be the commit itself and not the ID of the tag object listed in the row.
    ASSERT_TRUE(eventually([&] { return store->selectedCommitID() == GitObjectID{second}; }));
    EXPECT_EQ(store->selectedSection(), RepositorySection::history);
    EXPECT_EQ(store->snapshot().historyScope,
              HistoryScope::reference(*GitReferenceName::make("refs/tags/v1")));
    EXPECT_EQ(store->subStores().navigator->selectedItemID(),
              std::optional<std::string>("destination:history"));
}

// Push Selected Tag pushes the tag selected in the Tags list only while that list is shown and the
// window is idle; the tag store remembers its selection in every other section.
TEST_F(RepositoryStoreTests, PushSelectedTagOpensOnlyFromAnIdleTagsSection) {
    repository_.createTag("v1");
    auto store = startedStore(configuration());
    store->selectSection(RepositorySection::tags);
    RepositoryTagStore& tags = *store->subStores().tags;
    ASSERT_TRUE(eventually([&] { return !tags.references().empty(); }));
    tags.select(std::string("refs/tags/v1"));
    ASSERT_TRUE(tags.selectedReference());

    store->selectSection(RepositorySection::workingCopy);
    // The selection outlives the change of section, so the refusal below can come only from the
    // section and not from a missing tag.
    ASSERT_TRUE(tags.selectedReference());
    store->beginPushSelectedTag();
    EXPECT_FALSE(tags.isPushPresented()) << "Tags is not shown";

    store->selectSection(RepositorySection::tags);
    store->refresh();
    // The refresh marks the store busy at once. As the event loop does not run before the next
    // call, that call is certain to meet a busy window.
    ASSERT_TRUE(store->isLoading());
    store->beginPushSelectedTag();
    EXPECT_FALSE(tags.isPushPresented()) << "the window is busy";

    ASSERT_TRUE(eventually([&] { return !store->isLoading(); }));
    // The same call now succeeds with the same selection, which shows that the two refusals came
    // from the section and the busy state alone.
    store->beginPushSelectedTag();
    EXPECT_TRUE(tags.isPushPresented());
}

// Selecting no commit (the selected one left the history) ends a focused review, which would otherwise
// fill the window with nothing to review and no control to leave it.
TEST_F(RepositoryStoreTests, SelectingNoCommitEndsTheFocusedReview) {
    RepositoryStoreConfiguration history = configuration();
    history.selectedSection = RepositorySection::history;
    auto store = startedStore(std::move(history));
    // Both conditions are needed: row 0 must exist before its object ID is read, and a scope still
    // loading could replace the rows afterwards.
    ASSERT_TRUE(
        eventually([&] { return !store->snapshot().history.empty() && !store->isHistoryScopeLoading(); }));
    store->selectCommit(store->snapshot().history.objectIDAt(0));
    store->toggleFocusReview();
    // Makes sure the focused review has really begun; otherwise the check after deselecting would
    // prove nothing.
    ASSERT_TRUE(store->reviewLayout().isFocused());

    store->selectCommit(std::nullopt);
    EXPECT_FALSE(store->reviewLayout().isFocused());
    EXPECT_EQ(store->selectedCommitID(), std::nullopt);
}

TEST_F(RepositoryStoreTests, MergeFromHistoryStoppingOnConflictsShowsOperationThenTheHeldSnapshot) {
    // Both branches commit different contents to `a.txt` after they part, which makes the merge
    // conflict. The commit on `main` also rules out a fast-forward, although the mode used below
    // would allow one.
    repository_.createBranch("feature");
    repository_.checkout("feature");
    const std::string incoming = repository_.commitFile("a.txt", "feature\n", "feature change");
    repository_.checkout("main");
    const std::string head = repository_.commitFile("a.txt", "main\n", "main change");

    RepositoryStoreConfiguration history = configuration();
    history.selectedSection = RepositorySection::history;
    auto store = startedStore(std::move(history));
    ASSERT_EQ(store->selectedSection(), RepositorySection::history);

    // The target carries object IDs along with the names. The feature branch points straight at
    // its commit, so the reference ID and the commit ID are the same here.
    const MergeTarget target{.destinationReference = GitReferenceName::make("refs/heads/main").value(),
                             .expectedHEADObjectID = GitObjectID{head},
                             .incomingReference = GitReferenceName::make("refs/heads/feature").value(),
                             .incomingReferenceObjectID = GitObjectID{incoming},
                             .incomingCommitObjectID = GitObjectID{incoming}};
    bool finished = false;
    store->run(RepositoryCommand::of(RepositoryCommand::StartMerge{
                   .target = target, .mode = MergeMode::fastForwardWhenPossible, .message = "Merge feature"}),
               RepositoryStore::RunOptions{.onFinish = [&] { finished = true; }});
    // The preparing state ends through the manual scheduler, so it cannot slip past while this
    // polls in real time.
    ASSERT_TRUE(eventually([&] { return finished && store->isPreparingOperationWorkspace(); }))
        << store->errorMessage().value_or("") << " section " << static_cast<int>(store->selectedSection())
        << " context " << store->snapshot().operationContext.has_value();
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    // The section has already changed, but the snapshot with the operation is still held back, so
    // the context is empty.
    EXPECT_FALSE(store->snapshot().operationContext);
    // The sidebar marks the section the window moved to, not the one it left.
    EXPECT_EQ(store->subStores().navigator->selectedItemID(), std::optional<std::string>("operation:active"));

    // Checks both sides of the limit: at 99 ms the snapshot is still held, and one more
    // millisecond reaches 100 ms, where the wait falls due.
    scheduler_->advance(99ms);
    EXPECT_TRUE(store->isPreparingOperationWorkspace());
    scheduler_->advance(1ms);
    EXPECT_FALSE(store->isPreparingOperationWorkspace());
    // The held snapshot is applied inside `advance`, so no polling is needed before reading it.
    ASSERT_TRUE(store->snapshot().operationContext);
    EXPECT_EQ(store->snapshot().operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    EXPECT_FALSE(store->snapshot().status.conflicts().empty());
    // The first conflicted file is selected one yield after the operation's first snapshot.
    scheduler_->advance(0ms);
    // The conflicted file is selected on its unstaged side.
    EXPECT_EQ(store->selectedChange(),
              std::optional(ChangeSelection{.path = RepositoryPath::fromText("a.txt"), .staged = false}));
}

} // namespace repository_store_tests
} // namespace vandrel
