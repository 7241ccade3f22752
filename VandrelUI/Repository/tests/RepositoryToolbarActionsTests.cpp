/*
 * Checks which toolbar actions a repository store offers in each state, with what title, help and
 * reason, and whether performing one is accepted. Most tests build a store over a temporary
 * repository, bring it into a state by git commands, by an edited snapshot or by opening a sheet,
 * and compare its action states with the expected sentences. A test that needs a remote or a
 * conflict adds it before the store starts. Where a test changes the repository behind a running
 * store, it refreshes the store before the next expectations.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelUI/Repository/RepositoryToolbarActions.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_toolbar_actions_tests {

using namespace store_testing;
using testing::eventually;
using enum RepositoryToolbarAction;

// Returns an optional so that the sentence can stand opposite std::nullopt in a conditional
// expression, where a bare literal would not compile.
std::optional<std::string> reason(std::string_view sentence) {
    return std::string(sentence);
}

// Each action with the reason it should show (none when enabled).
using Expectations = std::vector<std::pair<RepositoryToolbarAction, std::optional<std::string>>>;

// Looks at the listed actions alone, so an action left out of the list goes unchecked. A disabled
// action must repeat its reason as its help; the help of an enabled one is left to the calling
// test. The raw value in the message tells which entry failed.
void expectReasons(const RepositoryStore& store, const Expectations& expectations) {
    for (const auto& [action, expected] : expectations) {
        const RepositoryActionState state = store.actionState(action);
        EXPECT_EQ(state.disabledReason, expected) << rawValue(action);
        if (expected) {
            EXPECT_EQ(state.help, *expected) << rawValue(action);
        }
    }
}

// Needs no store or repository, since it reads the enumeration and its presentation table
// directly.
TEST(RepositoryToolbarActionTests, RawValuesTitlesAndPlaceholdersAreThoseOfTheTable) {
    const std::vector<RepositoryToolbarAction> all = allCases<RepositoryToolbarAction>();
    // Asserted, not just expected, because front() and back() on an empty list would be undefined.
    ASSERT_EQ(all.size(), 12U);
    EXPECT_EQ(all.front(), fetch);
    EXPECT_EQ(all.back(), activity);
    // The lookup by raw value is case-sensitive: "pullMerge" is found, while "PullMerge" gives
    // nothing.
    EXPECT_EQ(enumerationFromRawValue<RepositoryToolbarAction>("pullMerge"), pullMerge);
    EXPECT_EQ(enumerationFromRawValue<RepositoryToolbarAction>("PullMerge"), std::nullopt);

    EXPECT_EQ(defaultTitle(merge), "Merge into Current Branch\u2026");
    EXPECT_EQ(presentationOf(pullMerge).toolbarTitle, "Pull \u00b7 Merge");
    EXPECT_EQ(presentationOf(changeUpstream).help, "Choose the current branch\u2019s upstream.");

    struct Case {
        RepositoryToolbarAction action;
        std::string toolbarTitle;
        std::string systemImage;
    };
    const std::vector<Case> cases{
        {pullMerge, "Pull \u00b7 Merge", "arrow.down.to.line"},
        {pullRebase, "Pull with Rebase", "arrow.down.to.line"},
        {push, "Push", "arrow.up.to.line"},
        {merge, "Merge\u2026", "arrow.trianglehead.merge"},
        {forcePush, "Force Push with Lease\u2026", "exclamationmark.shield"},
        {activity, "Activity", "list.bullet.rectangle"},
        {refresh, "Refresh Repository", "arrow.down.circle"},
        {RepositoryToolbarAction::configuration, "Git Configuration\u2026", "arrow.down.circle"},
    };
    // A placeholder keeps the action's own titles and symbol, but one loading sentence serves as
    // both its reason and its help.
    for (const Case& test : cases) {
        const RepositoryActionState state = placeholderState(test.action);
        EXPECT_EQ(state.title, defaultTitle(test.action));
        EXPECT_EQ(state.toolbarTitle, test.toolbarTitle) << rawValue(test.action);
        EXPECT_EQ(state.systemImage, test.systemImage) << rawValue(test.action);
        EXPECT_EQ(state.disabledReason, "Wait for the repository to load.");
        EXPECT_EQ(state.help, "Wait for the repository to load.");
    }
}

// GoogleTest constructs the fixture anew for each test, so the branch already has this first
// commit when a test body begins. No remote is added here; tests that need one add it themselves.
class RepositoryToolbarActionsTests : public RepositoryActionTests {
protected:
    RepositoryToolbarActionsTests() { repository_.commitFile("a.txt", "one\n", "first"); }
};

// Closing overrules everything else: even activity, which stays enabled behind running work and
// open sheets, is disabled here.
TEST_F(RepositoryToolbarActionsTests, AClosedWindowDisablesEveryAction) {
    auto store = startedStore();
    store->close();
    for (const RepositoryToolbarAction action : allCases<RepositoryToolbarAction>()) {
        EXPECT_EQ(store->actionState(action).disabledReason, "This repository window is closed.");
        // The refusal is checked beside the state, so a caller that skips the state is turned away
        // as well.
        EXPECT_FALSE(store->perform(action));
    }
}

TEST_F(RepositoryToolbarActionsTests, BeforeTheFirstSnapshotOnlyRefreshConfigurationAndActivityRun) {
    // The store is made directly and not through startedStore(), so it has no loaded repository to
    // judge by. The call configuration() is an inherited member that hides the enumerator of the
    // same name, which is why the action is written with its enumeration below.
    auto store = RepositoryStore::make(configuration());
    for (const RepositoryToolbarAction action : allCases<RepositoryToolbarAction>()) {
        const bool enabled =
            action == refresh || action == RepositoryToolbarAction::configuration || action == activity;
        EXPECT_EQ(store->actionState(action).disabledReason,
                  enabled ? std::nullopt : reason("Wait for the repository to load."))
            << rawValue(action);
    }
    EXPECT_EQ(store->actionState(push).title, "Push");
    EXPECT_EQ(store->actionState(push).toolbarTitle, "Push");
}

TEST_F(RepositoryToolbarActionsTests, RunningWorkAndOpenSheetsDisableAllButActivity) {
    auto store = startedStore();
    // Nothing waits between this call and the expectations, so they meet the command while it is
    // still running.
    store->run(RepositoryCommand::of(
        RepositoryCommand::CreateBranch{.name = "topic", .startPoint = std::nullopt, .checkout = false}));
    expectReasons(*store, {{activity, std::nullopt},
                           {refresh, reason("Wait for the current repository operation to finish.")},
                           {RepositoryToolbarAction::configuration,
                            reason("Wait for the current repository operation to finish.")}});
    // The command has to end before the sheet opens, or the checks below could meet the reason for
    // running work in place of the one for the sheet.
    settled(*store);

    // Setting the flag is enough to count as an open merge sheet, so no merge has to be prepared.
    operations_->mergePresented = true;
    for (const RepositoryToolbarAction action : allCases<RepositoryToolbarAction>()) {
        EXPECT_EQ(store->actionState(action).disabledReason,
                  action == activity ? std::nullopt : reason("Finish or cancel the open review first."));
    }
    // Stashing must follow the open sheet too, although it is asked through its own method.
    EXPECT_FALSE(store->canBeginStash());
    EXPECT_TRUE(store->hasOpenRepositoryAction());
}

TEST_F(RepositoryToolbarActionsTests, AnOpenCheckoutBranchOrForcePushSheetHoldsTheActions) {
    // The force push case needs a push destination; without one that action only asks to publish
    // the branch first.
    static_cast<void>(repository_.makeBareRemote());
    auto store = startedStore();
    const std::optional<GitObjectID> head = store->snapshot().status.branch.objectID;
    // The commit checkout case dereferences this value, so a missing one must stop the test here.
    ASSERT_TRUE(head);
    // One store serves the cases in turn, so each must close what it opened: a sheet left open
    // would spoil the next case. An open step waits where the store prepares its sheet in the
    // background.
    struct Case {
        std::string name;
        std::function<void()> open;
        std::function<void()> close;
    };
    const std::vector<Case> cases{
        {"commit checkout",
         [&] {
             store->prepareCommitCheckout(*head);
             ASSERT_TRUE(eventually([&] { return store->pendingCommitCheckoutPreview().has_value(); }));
         },
         [&] { store->cancelCommitCheckout(); }},
        {"branch draft", [&] { store->setPendingBranchDraft(BranchDraft{.name = "topic"}); },
         [&] { store->setPendingBranchDraft(std::nullopt); }},
        {"force push",
         [&] {
             ASSERT_TRUE(store->beginForcePush());
             // beginForcePush() only starts the preparation. Waiting for its end means the checks
             // below see the hold outlast the preparation itself.
             ASSERT_TRUE(eventually([&] { return !store->isPreparingForcePush(); }));
         },
         [&] { store->cancelForcePushPreparation(); }},
    };
    for (const Case& test : cases) {
        // An ASSERT inside the lambda leaves only the lambda, so after a failed opening the checks
        // below still run and fail under the same case name.
        test.open();
        EXPECT_TRUE(store->hasOpenRepositoryAction()) << test.name;
        EXPECT_FALSE(store->canBeginStash()) << test.name;
        for (const RepositoryToolbarAction action : allCases<RepositoryToolbarAction>()) {
            EXPECT_EQ(store->actionState(action).disabledReason,
                      action == activity ? std::nullopt : reason("Finish or cancel the open review first."))
                << test.name << " " << rawValue(action);
        }
        // Fetch is a good probe because nothing but the sheet disables it here: it is refused now
        // and must be enabled again after the close.
        EXPECT_FALSE(store->perform(fetch)) << test.name;
        test.close();
        EXPECT_FALSE(store->hasOpenRepositoryAction()) << test.name;
        EXPECT_EQ(store->actionState(fetch).disabledReason, std::nullopt) << test.name;
    }
}

// Two states without a usable local branch give two different reasons, while fetch stays enabled
// in both because a remote exists and no local commit is needed.
TEST_F(RepositoryToolbarActionsTests, DetachedAndUnbornHeadsNeedALocalBranch) {
    static_cast<void>(repository_.makeBareRemote());
    git({"checkout", "--quiet", "--detach"});
    auto store = startedStore();
    // Git reports "(detached)" in place of a branch name. Asserting it first proves that the state
    // was reached before its reasons are judged.
    ASSERT_EQ(store->snapshot().status.branch.headName, "(detached)");
    expectReasons(*store, {{push, reason("Check out a local branch first.")},
                           {merge, reason("Check out a local branch first.")},
                           {fetch, std::nullopt}});

    // An orphan checkout points HEAD at a branch that has no commit yet. It happens outside the
    // store, so the store must be refreshed to see it.
    git({"checkout", "--quiet", "--orphan", "unborn"});
    refreshed(*store);
    ASSERT_EQ(store->snapshot().status.branch.headName, "unborn");
    expectReasons(*store, {{push, reason("Create the first commit on a local branch first.")},
                           {merge, reason("Create the first commit on a local branch first.")},
                           {fetch, std::nullopt}});
}

TEST_F(RepositoryToolbarActionsTests, WithoutRemotesOnlyMergeAndAGoneUpstreamsUnsetRun) {
    // The two settings give main an upstream on "origin", although no such remote is added.
    git({"config", "branch.main.remote", "origin"});
    git({"config", "branch.main.merge", "refs/heads/vanished"});
    auto store = startedStore();
    ASSERT_TRUE(store->snapshot().remotes.empty());
    // Git reports no upstream for a remote that is not configured, so the sync state says it is gone.
    republished(*store, [](RepositorySnapshot& snapshot) {
        for (GitReference& reference : snapshot.references.edit()) {
            if (reference.fullName == "refs/heads/main") {
                reference.sync.upstreamState = BranchUpstreamState::gone();
            }
        }
    });
    // Merge and unsetting the upstream are expected to run because the first works on local
    // history and the second on local configuration; the other four need a remote.
    const std::optional<std::string> noRemotes =
        reason("No remotes are configured. Add one in Manage Remotes.");
    expectReasons(*store, {{merge, std::nullopt},
                           {unsetUpstream, std::nullopt},
                           {fetch, noRemotes},
                           {pullMerge, noRemotes},
                           {push, noRemotes},
                           {changeUpstream, noRemotes}});
    // The title follows the upstream's state and not whether the action can run: push is disabled
    // here for lack of a remote, yet it already reads as a republish.
    EXPECT_EQ(store->actionState(push).title, "Republish Branch\u2026");
    EXPECT_EQ(store->actionState(push).toolbarTitle, "Republish\u2026");

    EXPECT_TRUE(store->perform(unsetUpstream));
    // perform() reports only that the action was accepted; its outcome can be read once the work
    // has settled.
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // `git config` with a key that is not set exits with a failure, so the failing call proves
    // that the setting was removed.
    EXPECT_FALSE(repository_.tryGit({"config", "branch.main.merge"}).succeeded());
}

TEST_F(RepositoryToolbarActionsTests, ABranchWithoutDestinationPublishes) {
    // The remote is added without pushing to it, so main has neither an upstream nor a push
    // destination, unlike after makeBareRemote().
    const testing::TemporaryRepository remote = testing::TemporaryRepository::createBare();
    repository_.addRemote("origin", remote.path().string());
    auto store = startedStore();
    // The local name hides the enumerator even inside its own initializer, hence the full name.
    const RepositoryActionState push = store->actionState(RepositoryToolbarAction::push);
    EXPECT_EQ(push.disabledReason, std::nullopt);
    EXPECT_EQ(push.title, "Publish Branch\u2026");
    EXPECT_EQ(push.toolbarTitle, "Publish\u2026");
    EXPECT_EQ(push.help, "Choose a remote destination and publish the current branch.");
    const std::optional<std::string> noDestination =
        reason("Publish this branch or configure its push destination first.");
    // Push itself is enabled because publishing lets the user choose a destination. These three
    // need one, or an upstream, to exist already.
    expectReasons(*store, {{forcePush, noDestination},
                           {fetchPushRemote, noDestination},
                           {unsetUpstream, reason("The current branch has no upstream.")}});
    EXPECT_EQ(store->actionState(fetch).help,
              "Choose a remote to fetch. Your working files will not change.");
}

TEST_F(RepositoryToolbarActionsTests, ATrackedBranchNamesItsRemoteInTitlesAndHelp) {
    static_cast<void>(repository_.makeBareRemote());
    auto store = startedStore();
    // The remote's name stands between U+2068 and U+2069, the Unicode marks that isolate text
    // direction, so that a right-to-left name cannot reorder the sentence around it.
    EXPECT_EQ(store->actionState(fetch).help,
              "Fetch and prune \u2068origin\u2069. Your working files will not change.");
    const RepositoryActionState push = store->actionState(RepositoryToolbarAction::push);
    EXPECT_EQ(push.title, "Push");
    EXPECT_EQ(push.help, "Push the current branch to \u2068origin/main\u2069.");
    EXPECT_EQ(store->actionState(fetchPushRemote).title, "Fetch \u2068origin\u2069");
    // A tracked branch with no operation, sheet or missing remote in the way is the baseline
    // against which the other tests' reasons can be read.
    for (const RepositoryToolbarAction action : allCases<RepositoryToolbarAction>()) {
        EXPECT_EQ(store->actionState(action).disabledReason, std::nullopt) << rawValue(action);
    }
}

TEST_F(RepositoryToolbarActionsTests, AStoppedRebaseLeavesOnlyFetchAmongTheBranchActions) {
    static_cast<void>(repository_.makeBareRemote());
    // The branch is made before main's next commit, so both sides change the same line "one" in
    // different ways and the rebase must stop on a conflict.
    repository_.createBranch("topic");
    repository_.commitFile("a.txt", "main\n", "main side");
    repository_.checkout("topic");
    repository_.commitFile("a.txt", "topic\n", "topic side");
    // Git exits with a failure when a rebase stops, so the result is dropped; the assertion on the
    // operation context below confirms the stop.
    static_cast<void>(repository_.tryGit({"rebase", "main"}));
    auto store = startedStore();
    ASSERT_TRUE(store->snapshot().operationContext);
    const std::optional<std::string> active = reason("Finish or abort the active Git operation first.");
    // Plain fetch leaves the working files alone and so stays enabled, but fetching the push
    // remote is held back with the other branch actions.
    expectReasons(*store, {{fetch, std::nullopt},
                           {pullMerge, active},
                           {push, active},
                           {merge, active},
                           {fetchPushRemote, active}});
}

TEST_F(RepositoryToolbarActionsTests, PerformActsOnlyOnEnabledActions) {
    auto store = startedStore();
    // Performed twice on purpose: the inspector must still be presented afterwards, so the action
    // opens it and does not toggle it.
    EXPECT_TRUE(store->perform(RepositoryToolbarAction::configuration));
    EXPECT_TRUE(store->perform(RepositoryToolbarAction::configuration));
    EXPECT_TRUE(store->isConfigurationInspectorPresented());

    // This test adds no remote, so both actions are disabled; the empty list of upstream changes
    // shows that the refused one had no effect.
    EXPECT_FALSE(store->perform(fetch));
    EXPECT_FALSE(store->perform(changeUpstream));
    EXPECT_TRUE(sync_->upstreamChanges.empty());

    EXPECT_TRUE(store->perform(activity));
    // The activity action leaves its result in a shared router and not in the store, so the route
    // is collected there.
    const std::optional<ActivityRecoveryRoute> route = ActivityRecoveryRouter::shared().takePendingRoute();
    ASSERT_TRUE(route);
    // get_if() gives null when the route holds another kind of value, so it is asserted before
    // use.
    const auto* repository = std::get_if<ActivityRecoveryRoute::Repository>(&route->value);
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(repository->displayName, repository_.path().filename().string());

    EXPECT_TRUE(store->perform(refresh));
    EXPECT_TRUE(store->isLoading());
    // Waits for the refresh to end before the store goes out of scope.
    settled(*store);
}

} // namespace repository_toolbar_actions_tests
} // namespace vandrel
