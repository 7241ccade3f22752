/*
 * Checks RepositorySyncStore and the record it restores from, first over hand-made snapshots and
 * then against real Git repositories. In the first group a store without session or coordinator
 * gets its references from applySnapshot, its time from a manual clock and its fetch context from
 * a lambda in the test. Automatic fetch there needs both the switches set and a snapshot applied;
 * until then a request only leaves a pending reason. Looks for a context run off the test's
 * thread, so their results are polled with eventually. The second group uses SyncFixture, whose
 * store, sync store and session are closed in that order when a test starts them again.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Sync/tests/SyncTestSupport.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <atomic>
#include <future>

namespace vandrel::sync_testing {
namespace repository_sync_store_tests {

// The ahead and behind counts are stored as given, whatever the upstream state, so a caller has to
// pass a combination that makes sense. Without push the push reference stays unset, and a push
// target can then come only from the upstream.
GitReference localBranch(const std::string& name, BranchUpstreamState upstream, std::int64_t ahead = 0,
                         std::int64_t behind = 0, std::optional<std::string> push = std::nullopt) {
    GitReference reference;
    reference.fullName = "refs/heads/" + name;
    reference.shortName = name;
    reference.objectID = GitObjectID{ObjectIDText("1111111111111111111111111111111111111111")};
    reference.kind = GitReferenceKind::localBranch;
    reference.sync.upstreamState = std::move(upstream);
    reference.sync.aheadCount = ahead;
    reference.sync.behindCount = behind;
    if (push) {
        reference.sync.pushReference = GitReferenceName::make(*push);
    }
    return reference;
}

// The full name must begin with "refs/remotes/": the short name is cut by length alone, so
// "refs/remotes/origin/main" gives "origin/main", and a name under 13 characters makes substr
// throw. A symbolic target marks the reference as an alias, as origin/HEAD is.
GitReference remoteBranch(const std::string& fullName,
                          std::optional<std::string> symbolicTarget = std::nullopt) {
    GitReference reference;
    reference.fullName = fullName;
    reference.shortName = fullName.substr(std::string("refs/remotes/").size());
    reference.objectID = GitObjectID{ObjectIDText("2222222222222222222222222222222222222222")};
    reference.kind = GitReferenceKind::remoteBranch;
    reference.symbolicTarget = std::move(symbolicTarget);
    return reference;
}

// A head of nullopt means no head name at all, which differs from "(detached)". The head is not
// checked against the references, so a test can name a branch that the snapshot lacks.
RepositorySnapshot snapshotOf(std::optional<std::string> head, std::vector<GitReference> references,
                              std::vector<std::string> remotes = {"origin"}, std::uint64_t generation = 1) {
    RepositorySnapshot snapshot =
        RepositorySnapshot::starting(FileURL::fromPath("/tmp/sync-store").value(), Date{});
    snapshot.generation = generation;
    snapshot.status.branch.headName = std::move(head);
    snapshot.references = std::move(references);
    for (const std::string& remote : remotes) {
        snapshot.remotes.push_back(
            GitRemote{.name = remote, .fetchURLs = {"/tmp/r"}, .pushURLs = {"/tmp/r"}});
    }
    return snapshot;
}

BranchUpstreamState tracking(const std::string& name) {
    return BranchUpstreamState::tracked(GitReferenceName::make(name).value());
}

// A sync store over snapshots alone: no session, no coordinator, a manual clock and timer.
class DetachedSyncStore {
public:
    // The clock lambda captures this, so the object has to stay where it was built; a copy or move
    // would leave the store reading the time of the old one.
    explicit DetachedSyncStore(RepositorySyncSchedulingDependencies::ResolveContext context = {},
                               std::optional<RepositorySyncRestorationState> restored = {}) {
        store = std::make_shared<RepositorySyncStore>(
            nullptr, nullptr,
            RepositorySnapshot::starting(FileURL::fromPath("/tmp/sync-store").value(), Date{}), false,
            std::move(restored), nullptr,
            RepositorySyncSchedulingDependencies{.now = [this] { return Date{1000 + seconds}; },
                                                 .scheduler = scheduler,
                                                 .context = std::move(context),
                                                 .perform = {},
                                                 .pool = nullptr});
    }
    // The clock moves before the scheduler, so a callback that the scheduler runs here reads the
    // new time. After advance(300s) on a fresh object the store sees 1300, not 1000.
    void advance(std::chrono::milliseconds duration) {
        seconds += std::chrono::duration<double>(duration).count();
        scheduler->advance(duration);
    }
    // Fetching allowed apart from the snapshot.
    void switchOn() {
        // With these set, the first applySnapshot starts a look by itself, with the reason
        // initial. Tests that want to control when that look starts set the switches before they
        // apply the snapshot.
        store->automaticFetchEnabled = true;
        store->isApplicationActive = true;
        store->isVisible = true;
    }

    // Seconds gone by since the start at Date 1000. It is declared before the store, so it
    // outlives the store, whose clock reads it.
    double seconds = 0;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<RepositorySyncStore> store;
};

TEST(RepositorySyncRestorationStateTests, DecodesOnlyCompleteObjectsAndIgnoresOtherMembers) {
    struct Case {
        std::string json;
        bool decodes;
    };
    // Decoding is all or nothing: a missing version, missing dates or a date given as text rejects
    // the whole record. A null fingerprint map and an unknown member do not. Version 2 decodes as
    // well, because refusing a version is left to the store.
    const std::vector<Case> cases{
        {R"({"version":1,"lastSuccessfulFetchByRemote":{"origin":12.5}})", true},
        {R"({"version":1,"lastSuccessfulFetchByRemote":{},"fetchConfigurationFingerprintByRemote":null,"x":3})",
         true},
        {R"({"version":2,"lastSuccessfulFetchByRemote":{}})", true},
        {R"({"lastSuccessfulFetchByRemote":{}})", false},
        {R"({"version":1,"lastSuccessfulFetchByRemote":{"origin":"2024-01-01"}})", false},
        {R"({"version":1})", false},
        {"not json", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(RepositorySyncRestorationState::decode(test.json).has_value(), test.decodes) << test.json;
    }
    // The doubled braces of the last member build the optional first and the map inside it, so the
    // round trip covers a fingerprint map that is present.
    const RepositorySyncRestorationState state{.version = 1,
                                               .lastSuccessfulFetchByRemote = {{"origin", Date{12.5}}},
                                               .fetchConfigurationFingerprintByRemote = {{{"origin", "f"}}}};
    EXPECT_EQ(RepositorySyncRestorationState::decode(state.encoded()), state);
    // Dates count from 1 January 2001.
    EXPECT_NE(state.encoded().find("12.5"), std::string::npos);
}

TEST(RepositorySyncStoreTests, RestoresOnlyVersionOneAndWithoutFingerprintsStartsWithNone) {
    const auto restored = [](int version, bool fingerprints) {
        return RepositorySyncRestorationState{
            .version = version,
            .lastSuccessfulFetchByRemote = {{"origin", Date{5}}},
            .fetchConfigurationFingerprintByRemote =
                fingerprints ? std::optional(std::map<std::string, std::string>{{"origin", "f"}})
                             : std::nullopt};
    };
    // The record is complete, fingerprints included, so the version alone makes the store drop it.
    DetachedSyncStore two({}, restored(2, true));
    EXPECT_TRUE(two.store->lastSuccessfulFetchByRemote().empty());
    EXPECT_TRUE(two.store->fingerprints().empty());
    // Missing fingerprints do not cost the date: it is kept, while the fingerprint map starts out
    // empty.
    DetachedSyncStore one({}, restored(1, false));
    EXPECT_EQ(one.store->lastSuccessfulFetch("origin"), Date{5});
    EXPECT_TRUE(one.store->fingerprints().empty());
}

TEST(RepositorySyncStoreTests, ResolvesBranchUpstreamPushTargetAndSummary) {
    struct Case {
        std::optional<std::string> head;
        GitReference branch;
        std::vector<std::string> remotes;
        std::string summary;
        bool pushTarget;
        std::string defaultRemote;
    };
    // The head is judged first: "(detached)" and a name without a matching reference get their own
    // summaries although main exists. A push target needs an explicit push reference or a live
    // upstream, so the fourth row has one even with no upstream. Counts of zero are left out: 2
    // ahead and 0 behind gives only the up arrow with 2, while 1 and 3 show both arrows. Origin is
    // preferred even when listed second.
    const std::vector<Case> cases{
        {"(detached)",
         localBranch("main", BranchUpstreamState::none()),
         {"origin"},
         "Detached HEAD",
         false,
         "origin"},
        {"other", localBranch("main", BranchUpstreamState::none()), {"origin"}, "No branch", false, "origin"},
        {"main",
         localBranch("main", BranchUpstreamState::none()),
         {"upstream", "origin"},
         "No upstream",
         false,
         "origin"},
        {"main",
         localBranch("main", BranchUpstreamState::none(), 0, 0, "refs/remotes/upstream/main"),
         {"upstream"},
         "No upstream",
         true,
         "upstream"},
        {"main", localBranch("main", BranchUpstreamState::gone()), {}, "Upstream is gone", false, ""},
        {"main",
         localBranch("main", tracking("refs/remotes/origin/main"), 2, 0),
         {"origin"},
         "\u21912",
         true,
         "origin"},
        {"main",
         localBranch("main", tracking("refs/remotes/origin/main"), 1, 3),
         {"origin"},
         "\u21911 \u21933",
         true,
         "origin"},
        {"main",
         localBranch("main", tracking("refs/remotes/origin/main")),
         {"origin"},
         "Synced with \u2068origin/main\u2069",
         true,
         "origin"},
    };
    for (const Case& test : cases) {
        DetachedSyncStore sync;
        sync.store->applySnapshot(snapshotOf(test.head, {test.branch}, test.remotes));
        EXPECT_EQ(sync.store->branchSyncSummary(), test.summary);
        EXPECT_EQ(sync.store->currentPushTarget().has_value(), test.pushTarget) << test.summary;
        // The branch is passed in rather than taken from the head, so a detached head still gets
        // "origin". With no remotes the answer is an empty name.
        EXPECT_EQ(sync.store->defaultRemoteName(test.branch), test.defaultRemote) << test.summary;
    }
}

TEST(RepositorySyncStoreTests, RemoteBranchOptionsFilterTrimmedWithoutCaseAndSortNumerically) {
    DetachedSyncStore sync;
    // The HEAD entry has a symbolic target and must not be offered. The two feature names tell the
    // sort orders apart: ignoring case but going character by character, feature10 would come
    // before Feature2, because 1 sorts before 2; comparing 10 with 2 as numbers puts Feature2
    // first.
    sync.store->applySnapshot(snapshotOf(
        "main", {remoteBranch("refs/remotes/origin/feature10"), remoteBranch("refs/remotes/origin/HEAD", "x"),
                 remoteBranch("refs/remotes/origin/Feature2"), remoteBranch("refs/remotes/origin/main")}));
    const auto names = [&](std::string_view query) {
        std::vector<std::string> result;
        for (const RemoteBranchTarget& target : sync.store->remoteBranchOptions(query)) {
            result.push_back(target.id());
        }
        return result;
    };
    EXPECT_EQ(names(""), (std::vector<std::string>{"origin/Feature2", "origin/feature10", "origin/main"}));
    // The query is trimmed to "FEAT" before it is matched, so the spaces and the line break around
    // it do not hide the two feature branches.
    EXPECT_EQ(names("  FEAT \n"), (std::vector<std::string>{"origin/Feature2", "origin/feature10"}));
    EXPECT_TRUE(names("nothing").empty());
}

TEST(RepositorySyncStoreTests, DraftsNeedABranchAndAKnownRemote) {
    DetachedSyncStore sync;
    const GitReference main = localBranch("main", tracking("refs/remotes/origin/main"));
    sync.store->applySnapshot(snapshotOf("main", {main}, {"origin", "upstream"}));
    // Only a local branch can have an upstream, so the request is dropped without leaving a draft
    // behind.
    sync.store->beginUpstreamChange(remoteBranch("refs/remotes/origin/main"));
    EXPECT_FALSE(sync.store->hasPendingUpstreamDraft());
    // The draft is filled in from the upstream already tracked: refs/remotes/origin/main is split
    // into the remote "origin" and the branch "main".
    sync.store->beginUpstreamChange(main);
    ASSERT_TRUE(sync.store->pendingUpstreamDraft());
    EXPECT_EQ(sync.store->pendingUpstreamDraft()->remoteName, "origin");
    EXPECT_EQ(sync.store->pendingUpstreamDraft()->branchName, "main");

    // The earlier draft has to be cleared first; left in place, it would make the check after the
    // unknown remote fail for the wrong reason.
    sync.store->setPendingUpstreamDraft(std::nullopt);
    sync.store->presentPublishDraft("missing");
    EXPECT_FALSE(sync.store->hasPendingUpstreamDraft());
    // The upstream is now gone rather than absent, and that is what turns publishing into the
    // Republish intent checked below.
    sync.store->applySnapshot(
        snapshotOf("main", {localBranch("main", BranchUpstreamState::gone())}, {"origin"}));
    sync.store->presentPublishDraft("origin");
    ASSERT_TRUE(sync.store->pendingUpstreamDraft());
    EXPECT_TRUE(std::holds_alternative<UpstreamDraftIntent::Republish>(
        sync.store->pendingUpstreamDraft()->intent.value));

    // This is a copy, so the edits do not reach the store's pending draft; draftRemote judges the
    // draft it is handed. Git allows no space in a branch name, so the first edit yields no
    // remote.
    UpstreamDraft draft = *sync.store->pendingUpstreamDraft();
    draft.branchName = "has space";
    EXPECT_FALSE(sync.store->draftRemote(draft));
    draft.branchName = "topic";
    EXPECT_TRUE(sync.store->draftRemote(draft));
}

TEST(RepositorySyncStoreTests, FetchEventsSetTheRemoteStatusAndUserOperationsHoldAutomaticFetch) {
    DetachedSyncStore sync;
    sync.store->applySnapshot(
        snapshotOf("main", {localBranch("main", tracking("refs/remotes/origin/main"))}));
    const RepositoryCommand fetch = RepositoryCommand::of(RepositoryCommand::FetchTarget{
        .target = FetchTarget::remote(GitRemoteName::make("origin").value()), .prune = true});
    // One id serves for the whole sequence, so the store sees the phases of a single operation.
    // The status is read with at, which throws if the event made no entry for origin.
    const UUID id = UUID::random();
    const auto event = [&](RepositoryOperationSource source, RepositoryOperationPhase phase) {
        sync.store->handleOperationEvent(
            RepositoryOperationEvent::forCommand(id, fetch, source, std::move(phase)));
        return sync.store->remoteFetchStatus().at("origin");
    };
    EXPECT_EQ(event(RepositoryOperationSource::user, RepositoryOperationPhase::started()),
              RemoteFetchStatus::fetching());
    // A user operation holds a requested automatic fetch pending.
    sync.switchOn();
    // The user's fetch has started and not ended, so the request is remembered as pending and no
    // task begins.
    sync.store->requestAutomaticFetch(AutomaticFetchReason::focus);
    EXPECT_EQ(sync.store->pendingFetchReason(), AutomaticFetchReason::focus);
    EXPECT_FALSE(sync.store->hasAutomaticFetchTask());
    EXPECT_EQ(event(RepositoryOperationSource::user, RepositoryOperationPhase::progress("Receiving objects")),
              RemoteFetchStatus::fetching("Receiving objects"));
    // A pause leaves the status as it was, including the last progress text.
    EXPECT_EQ(event(RepositoryOperationSource::user, RepositoryOperationPhase::paused("held")),
              RemoteFetchStatus::fetching("Receiving objects"));
    // The clock was not advanced in this test, so success is stamped with the starting time, 1000.
    EXPECT_EQ(event(RepositoryOperationSource::user, RepositoryOperationPhase::completed()),
              RemoteFetchStatus::succeeded(Date{1000}));
    EXPECT_EQ(
        event(RepositoryOperationSource::user,
              RepositoryOperationPhase::failed(RepositoryOperationFailureKind::authenticationRequired, "")),
        RemoteFetchStatus::authenticationRequired());
    // A sign-in failure shows the same status for both sources, but only one from an automatic
    // fetch blocks the remote. The order matters here: the user's failure comes first, while the
    // set is still empty.
    EXPECT_TRUE(sync.store->authenticationBlockedRemotes().empty());
    EXPECT_EQ(
        event(RepositoryOperationSource::automatic,
              RepositoryOperationPhase::failed(RepositoryOperationFailureKind::authenticationRequired, "")),
        RemoteFetchStatus::authenticationRequired());
    EXPECT_TRUE(sync.store->authenticationBlockedRemotes().contains("origin"));
    // The kind of failure picks the status: a network failure reads as offline, not as failed.
    EXPECT_EQ(event(RepositoryOperationSource::automatic,
                    RepositoryOperationPhase::failed(RepositoryOperationFailureKind::network, "")),
              RemoteFetchStatus::offline());
}

TEST(RepositorySyncStoreTests, PendingReasonsGiveWayToShorterOrEqualIntervals) {
    struct Case {
        AutomaticFetchReason first;
        AutomaticFetchReason second;
        AutomaticFetchReason pending;
    };
    using enum AutomaticFetchReason;
    // There is one pending slot. Focus replaces periodic, a later periodic does not push focus
    // out, and recovery takes the place of focus. Each row needs a new store, since the slot would
    // otherwise still hold the last row's reason.
    for (const Case& test :
         {Case{periodic, focus, focus}, Case{focus, periodic, focus}, Case{focus, recovery, recovery}}) {
        DetachedSyncStore sync;
        sync.switchOn();
        // No snapshot yet: requests wait.
        sync.store->requestAutomaticFetch(test.first);
        sync.store->requestAutomaticFetch(test.second);
        EXPECT_EQ(sync.store->pendingFetchReason(), test.pending);
    }
}

TEST(RepositorySyncStoreTests, AFocusWhileTheFirstLookOrOneAtFocusIsUnderWayJoinsIt) {
    using enum AutomaticFetchReason;
    for (const AutomaticFetchReason running : {initial, focus, recovery}) {
        // Atomic because the look runs on another thread: it blocks below while the test goes on.
        std::atomic<int> calls = 0;
        std::promise<void> release;
        // A shared future can be copied into the callback, which a plain future or the promise
        // could not.
        const std::shared_future<void> released = release.get_future().share();
        // The look under test waits for the release; the first look before it ends at once.
        const int waiting = running == initial ? 0 : 1;
        DetachedSyncStore sync(
            [&calls, released, waiting](std::stop_token) -> std::optional<AutomaticFetchContext> {
                if (calls++ == waiting) {
                    released.wait();
                }
                // No context means nothing to fetch, so the look ends without starting a fetch.
                return std::nullopt;
            });
        sync.switchOn();
        sync.store->applySnapshot(
            snapshotOf("main", {localBranch("main", tracking("refs/remotes/origin/main"))}));
        if (running != initial) {
            // The first look has to end before the request, or the request would join it or wait
            // behind it instead of becoming the active one.
            ASSERT_TRUE(testing::eventually([&] { return !sync.store->hasAutomaticFetchTask(); }));
            sync.store->requestAutomaticFetch(running);
        }
        ASSERT_TRUE(sync.store->hasAutomaticFetchTask());
        ASSERT_EQ(sync.store->activeFetchReason(), running);

        sync.store->requestAutomaticFetch(focus);
        // A focus adds nothing to a first look or a focus look already running, so no reason is
        // left pending. Behind a recovery look it waits its turn.
        const bool joins = running != recovery;
        EXPECT_EQ(sync.store->pendingFetchReason(), joins ? std::nullopt : std::optional(focus))
            << static_cast<int>(running);
        if (joins) {
            // Other reasons still wait for the look under way to end.
            sync.store->requestAutomaticFetch(recovery);
            EXPECT_EQ(sync.store->pendingFetchReason(), recovery);
        }
        release.set_value();
        // The pending reason may start one more look after the release; the future is ready by
        // then, so it does not block. Waiting for the end matters because the callback refers to
        // the counter of this pass.
        ASSERT_TRUE(testing::eventually([&] { return !sync.store->hasAutomaticFetchTask(); }));
    }
}

TEST(RepositorySyncStoreTests, LooksAskedForWhileTheFirstFrameIsHeldBeginAtTheRelease) {
    std::atomic<int> looks = 0;
    DetachedSyncStore sync([&looks](std::stop_token) -> std::optional<AutomaticFetchContext> {
        ++looks;
        return std::nullopt;
    });
    sync.switchOn();
    sync.store->holdAutomaticFetchForFirstFrame();
    // The snapshot alone would start a look here, so the hold has to be in place before it is
    // applied.
    sync.store->applySnapshot(
        snapshotOf("main", {localBranch("main", tracking("refs/remotes/origin/main"))}));
    sync.store->requestAutomaticFetch(AutomaticFetchReason::focus);
    EXPECT_FALSE(sync.store->hasAutomaticFetchTask());
    EXPECT_TRUE(sync.store->pendingFetchReason().has_value());
    // Gives a start that was merely queued the chance to run, so that a count of 0 shows the hold
    // at work.
    QCoreApplication::processEvents();
    EXPECT_EQ(looks, 0);

    sync.store->releaseAutomaticFetchAfterFirstFrame();
    EXPECT_TRUE(sync.store->hasAutomaticFetchTask());
    ASSERT_TRUE(testing::eventually([&] { return !sync.store->hasAutomaticFetchTask(); }));
    // The snapshot and the focus request both asked for a look, and the release answers them with
    // one.
    EXPECT_EQ(looks, 1);
    // A second release, with nothing held, begins nothing.
    sync.store->releaseAutomaticFetchAfterFirstFrame();
    EXPECT_FALSE(sync.store->hasAutomaticFetchTask());
}

TEST(RepositorySyncStoreTests, FailuresToResolveTheTargetBackOffAndUnavailabilityWaitsForARequest) {
    std::atomic<bool> unavailable = false;
    // The type of the exception decides: AutomaticFetchUnavailable ends the retries, while another
    // exception counts as a failure and is tried again later.
    DetachedSyncStore sync([&](std::stop_token) -> std::optional<AutomaticFetchContext> {
        if (unavailable) {
            throw AutomaticFetchUnavailable("Automatic fetch is unavailable here.");
        }
        throw std::runtime_error("config unreadable");
    });
    sync.switchOn();
    sync.store->applySnapshot(
        snapshotOf("main", {localBranch("main", tracking("refs/remotes/origin/main"))}));
    std::vector<double> delays;
    for (int failure = 0; failure < 6; ++failure) {
        // The failure count stops at 5, so on the sixth pass it reads the same before and after
        // the new failure; the periodic task is the sign that a retry was armed.
        ASSERT_TRUE(testing::eventually([&] {
            return sync.store->contextFailures() == std::min(failure + 1, 5) && sync.store->hasPeriodicTask();
        }));
        // The retry time is absolute, so the current time is taken off. After the first failure it
        // is 1030 - 1000 = 30.
        delays.push_back(sync.store->contextRetryAt()->secondsSince2001 - (1000 + sync.seconds));
        EXPECT_EQ(sync.store->remoteFetchStatus().at("origin"), RemoteFetchStatus::failed());
        // The sixth delay is recorded but not waited out, which leaves a retry pending for the
        // step after the loop.
        if (failure < 5) {
            sync.advance(std::chrono::milliseconds(static_cast<std::int64_t>(delays.back() * 1000)));
        }
    }
    // The delay doubles from 30 seconds up to a cap of 300: the fifth would be 480 and is cut to
    // 300, as is the sixth.
    EXPECT_EQ(delays, (std::vector<double>{30, 60, 120, 240, 300, 300}));

    // Set before time moves, because the retry due after 300 seconds reads it.
    unavailable = true;
    sync.advance(300s);
    ASSERT_TRUE(testing::eventually([&] {
        return sync.store->remoteFetchStatus().at("origin") ==
               RemoteFetchStatus::unavailable("Automatic fetch is unavailable here.");
    }));
    EXPECT_TRUE(testing::eventually([&] { return !sync.store->hasAutomaticFetchTask(); }));
    // Unavailability arms no timer and clears the retry time, so time passing no longer starts a
    // look.
    EXPECT_FALSE(sync.store->hasPeriodicTask());
    EXPECT_FALSE(sync.store->contextRetryAt());
}

// ---- against a real repository and its remote ----

class SyncStoreRepositoryTests : public SyncFixture {};

TEST_F(SyncStoreRepositoryTests, AUserFetchMovesTheStatusThroughFetchingToSucceeded) {
    // The other clone pushes a commit first, so the fetch has something to download.
    other_->commitFile("c.txt", "three\n", "from the other clone");
    other_->git({"push", "--quiet", "origin", branch_});
    startedStore();
    std::vector<RemoteFetchStatus> seen;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(sync_.get(), &RepositorySyncStore::changed, &receiver, [&] {
        const auto found = sync_->remoteFetchStatus().find("origin");
        // The signal also comes for changes that leave this status alone, so a value equal to the
        // last one is not recorded again.
        if (found != sync_->remoteFetchStatus().end() && (seen.empty() || seen.back() != found->second)) {
            seen.push_back(found->second);
        }
    });
    ASSERT_TRUE(store_->fetchRemoteWithPruning("origin"));
    settled();
    ASSERT_TRUE(testing::eventually([&] {
        return !seen.empty() && std::holds_alternative<RemoteFetchStatus::Succeeded>(seen.back().value);
    }));
    // Notices of one turn come as one: Git's first progress line may already be in the first.
    EXPECT_TRUE(seen.front().isFetching()) << seen.front().summary();
    // The last entry is the result and is left out. Writing index + 1 < size rather than size - 1
    // avoids wrapping the unsigned size when the list is empty.
    for (std::size_t index = 1; index + 1 < seen.size(); ++index) {
        EXPECT_TRUE(seen[index].isFetching()) << seen[index].summary();
    }
    EXPECT_EQ(std::get<RemoteFetchStatus::Succeeded>(seen.back().value).at, clock_.now());
}

TEST_F(SyncStoreRepositoryTests,
       AutomaticFetchRunsAfterTheFirstSnapshotAgainAfterItsIntervalAndHoldsForReviews) {
    startedStore(true);
    const auto fetchedAt = [&] { return sync_->lastSuccessfulFetch("origin"); };
    // Both conditions are needed: the date shows that the fetch succeeded, and the periodic task
    // that the next one is armed, whose fire time is read below.
    ASSERT_TRUE(testing::eventually([&] { return fetchedAt() == clock_.now() && sync_->hasPeriodicTask(); }));
    const Date first = *fetchedAt();
    EXPECT_EQ(sync_->remoteFetchStatus().at("origin"), RemoteFetchStatus::succeeded(first));
    ASSERT_FALSE(persisted_.empty());
    EXPECT_EQ(persisted_.back().lastSuccessfulFetchByRemote.at("origin"), first);
    EXPECT_NEAR(std::chrono::duration<double>(*sync_->periodicFireTime() - scheduler_->now()).count(), 300,
                0.01);

    // One second short of the 300 second interval nothing may change; the next second completes
    // it.
    advance(299s);
    EXPECT_EQ(fetchedAt(), first);
    advance(1s);
    ASSERT_TRUE(testing::eventually([&] { return fetchedAt() != first && sync_->hasPeriodicTask(); }));
    const Date second = *fetchedAt();
    EXPECT_NEAR(second.secondsSince2001 - first.secondsSince2001, 300, 0.01);

    // A review holds automatic fetch; closing it starts the fetch that fell due meanwhile.
    const UUID review = UUID::random();
    store_->setReviewGate(review, true);
    EXPECT_FALSE(sync_->hasPeriodicTask());
    // Longer than the interval, so a fetch falls due while the review is open and must still not
    // run.
    advance(400s);
    EXPECT_EQ(fetchedAt(), second);
    store_->setReviewGate(review, false);
    // The timer is armed once the coordinator reports the target no longer suspended.
    ASSERT_TRUE(testing::eventually([&] {
        advance(1ms);
        return fetchedAt() != second;
    }));
}

TEST_F(SyncStoreRepositoryTests, AFailingFetchBacksOffThroughTheCoordinator) {
    startedStore(true);
    // Lets the first fetch finish before the address changes, so there is an earlier success for
    // the new configuration to drop.
    ASSERT_TRUE(testing::eventually([&] { return sync_->hasPeriodicTask(); }));
    repository_.git(
        {"remote", "set-url", "origin", (repository_.temporaryFolder() / "missing.git").string()});
    refreshed();
    ASSERT_TRUE(
        testing::eventually([&] {
            // Looked up with find because the entry may be missing while the refresh is handled.
            // The old success and an idle state are passed over too, so polling goes on until the
            // new address has produced a result.
            const auto found = sync_->remoteFetchStatus().find("origin");
            return found != sync_->remoteFetchStatus().end() && !found->second.isFetching() &&
                   !std::holds_alternative<RemoteFetchStatus::Idle>(found->second.value) &&
                   !std::holds_alternative<RemoteFetchStatus::Succeeded>(found->second.value) &&
                   !sync_->hasAutomaticFetchTask();
        }));
    // A changed configuration dropped the old success; a failed fetch waits for the coordinator's back-off.
    EXPECT_FALSE(sync_->lastSuccessfulFetch("origin"));
    const RemoteFetchStatus status = sync_->remoteFetchStatus().at("origin");
    if (std::holds_alternative<RemoteFetchStatus::Failed>(status.value)) {
        ASSERT_TRUE(sync_->periodicFireTime());
        // With no success on record a fetch would be due at once; a wait of more than a
        // millisecond shows that the back-off is applied.
        EXPECT_GT(*sync_->periodicFireTime() - scheduler_->now(), std::chrono::milliseconds(1));
    } else {
        EXPECT_TRUE(std::holds_alternative<RemoteFetchStatus::Unavailable>(status.value)) << status.summary();
    }
}

TEST_F(SyncStoreRepositoryTests, ARestoredSuccessCountsOnlyUnderTheSameFetchConfiguration) {
    // Takes the fingerprint from a real session, since the test cannot make one up that matches,
    // and then closes everything so the loop can start again with a restored record.
    const std::string fingerprint = [&] {
        startedStore();
        const std::string value = session_->resolveAutomaticFetchContext()->configurationFingerprint;
        store_->close();
        store_.reset();
        sync_.reset();
        session_->close();
        return value;
    }();
    for (const bool same : {true, false}) {
        // Thirty seconds into a 300 second interval, so a record that is accepted leaves 270
        // seconds to wait.
        const Date restoredAt{clock_.now().secondsSince2001 - 30};
        startedStore(
            true, RepositorySyncRestorationState{
                      .version = 1,
                      .lastSuccessfulFetchByRemote = {{"origin", restoredAt}},
                      .fetchConfigurationFingerprintByRemote = {{{"origin", same ? fingerprint : "stale"}}}});
        ASSERT_TRUE(testing::eventually([&] { return sync_->hasPeriodicTask(); })) << same;
        if (same) {
            EXPECT_EQ(sync_->lastSuccessfulFetch("origin"), restoredAt);
            EXPECT_NEAR(std::chrono::duration<double>(*sync_->periodicFireTime() - scheduler_->now()).count(),
                        270, 0.01);
        } else {
            // The stale fingerprint voids the restored date, so the store fetches at once and the
            // success carries the current time.
            EXPECT_EQ(sync_->lastSuccessfulFetch("origin"), clock_.now());
        }
        store_->close();
        store_.reset();
        sync_.reset();
        session_->close();
        // A new coordinator, so the second pass does not meet fetch times or back-off left from
        // the first.
        coordinator_ = std::make_shared<AutomaticFetchCoordinator>();
    }
}

} // namespace repository_sync_store_tests
} // namespace vandrel::sync_testing
