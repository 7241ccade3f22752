/*
 * Checks how the menu bar built by VandrelMainMenuCommands enables, titles, hides and routes its
 * items for the repository window it is bound to. Most tests hand a FakeMenuTarget to setTarget(),
 * which makes the menu read it at once, then change its public fields and read the QAction states
 * back through MenuWindow. Writing a field of the fake sends no signal, so an update() has to come
 * between such a change and the expectation that depends on it. A triggered item leaves its trace
 * in the fake's calls or fields, or in MenuWindow's opened list. The last test binds a
 * RepositoryStore over a temporary Git repository instead and waits for its asynchronous work with
 * testing::eventually.
 */
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <set>

namespace vandrel {
namespace main_menu_commands_tests {

// A repository window with every part present; the test sets what it reads and sees what is called.
class FakeMenuTarget final : public RepositoryMenuTarget {
public:
    // A capability is offered unless a test lists it in missing, so the empty default offers the
    // full set.
    bool offers(RepositoryMenuCapability capability) const override { return !missing.contains(capability); }
    RepositorySection selectedSection() const override { return section; }
    bool hasSelectedCommit() const override { return selectedCommit; }
    bool isReviewFocused() const override { return focused; }
    const RepositorySnapshot& snapshot() const override { return shown; }
    bool isLoading() const override { return loading; }
    bool isUIOwnerClosed() const override { return closed; }
    bool repositoryAutomaticFetchEnabled() const override { return repositoryFetch; }
    bool globalAutomaticFetchEnabled() const override { return globalFetch; }
    std::string automaticFetchHelp() const override { return "fetch help"; }
    std::uint64_t workingCopyFilterRevision() const override { return filterRevision; }
    const WorkingCopyFiles& filteredWorkingCopyFiles() const override { return files; }
    const std::string& fileFilterQuery() const override { return query; }
    bool isStashReviewOpen() const override { return stashReview; }
    bool isStashPerforming() const override { return false; }

    // Derived from the same list that unsavedConflictResultPaths() returns, so the flag and the
    // paths cannot disagree.
    bool hasUnsavedConflictResult() const override { return !conflictPaths.empty(); }
    std::vector<RepositoryPath> unsavedConflictResultPaths() const override { return conflictPaths; }
    // Gives three shapes of state: activity keeps its default title and has no disabled reason,
    // push replaces its title and adds help, and the remaining actions carry "Not now." as their
    // reason. The tests expect an item to be enabled when the reason is empty, so push is enabled
    // and fetch is not.
    std::optional<RepositoryActionState> actionState(RepositoryToolbarAction action) const override {
        if (action == RepositoryToolbarAction::activity) {
            return RepositoryActionState{.title = std::string(defaultTitle(action)),
                                         .toolbarTitle = {},
                                         .systemImage = {},
                                         .disabledReason = {},
                                         .help = {}};
        }
        if (action == RepositoryToolbarAction::push) {
            return RepositoryActionState{.title = "Publish Branch…",
                                         .toolbarTitle = {},
                                         .systemImage = {},
                                         .disabledReason = {},
                                         .help = "Publish it."};
        }
        return RepositoryActionState{.title = std::string(defaultTitle(action)),
                                     .toolbarTitle = {},
                                     .systemImage = {},
                                     .disabledReason = std::string("Not now."),
                                     .help = "Not now."};
    }
    // One flag answers for continue, skip and abort together. A difference between those items in
    // a test therefore comes from the menu's own rules and not from this target.
    bool canContinueActiveOperation() const override { return operationControls; }
    bool canSkipActiveOperation() const override { return operationControls; }
    bool canAbortActiveOperation() const override { return operationControls; }
    bool hasSelectedTag() const override { return selectedTag; }
    // The 2 is a fixed part of the text, not a count of files; a test that sets a query has to
    // supply two matching files itself for the title to fit.
    std::string stageAllMenuTitle() const override {
        return query.empty() ? "Stage All" : "Stage 2 Matching";
    }
    bool isWorkingCopyActionAvailable() const override { return true; }
    bool canDiscardAllTrackedUnstagedChanges() const override { return true; }

    // Writes the field that selectedSection() reads, so a navigation item can be checked by
    // looking at section after its trigger.
    void selectSection(RepositorySection chosen) override { section = chosen; }
    // Records the request and also applies it, so the next update() reads the new choice back
    // through repositoryAutomaticFetchEnabled().
    void setRepositoryAutomaticFetchEnabled(bool enabled) override {
        calls.push_back(enabled ? "fetch on" : "fetch off");
        repositoryFetch = enabled;
    }
    // Leaves no entry in calls; the effect is visible in focused alone.
    void toggleFocusReview() override { focused = !focused; }
    // The call is recorded before the result is returned, so a refused action still appears in
    // calls. The entry uses the default title and not the one from actionState().
    bool perform(RepositoryToolbarAction action) override {
        calls.push_back("perform " + std::string(defaultTitle(action)));
        return performs;
    }
    void stageFilteredChanges() override { calls.push_back("stage all"); }
    void showConflictDraft(const RepositoryPath& path) override { calls.push_back("draft " + path.text()); }

    std::set<RepositoryMenuCapability> missing;
    RepositorySection section = RepositorySection::workingCopy;
    bool selectedCommit = false;
    bool focused = false;
    // snapshot() returns a reference to this member, so a test can edit it in place, for example
    // its operationContext, and the menu sees the edit the next time it reads the target.
    RepositorySnapshot shown =
        RepositorySnapshot::starting(*FileURL::fromPath("/tmp/repository"), SystemClock::shared().now());
    bool loading = false;
    bool closed = false;
    bool repositoryFetch = true;
    bool globalFetch = true;
    // Raised by a test to stand for a filter that changed after the menu last read the target.
    std::uint64_t filterRevision = 0;
    WorkingCopyFiles files;
    std::string query;
    bool stashReview = false;
    std::vector<RepositoryPath> conflictPaths;
    bool operationControls = true;
    bool selectedTag = false;
    bool performs = true;
    // Holds the recorded requests in the order they arrived; comparing the whole vector also
    // proves that nothing else was requested.
    std::vector<std::string> calls;
};

// A main window with an Edit menu and the application's commands.
struct MenuWindow {
    // Members are initialized in declaration order, so window has to come before edit, and router
    // and opened before commands, whose hooks point at the one and append to the other.
    QMainWindow window;
    QMenu* edit = window.menuBar()->addMenu("&Edit");
    ActivityRecoveryRouter router;
    std::vector<std::string> opened;
    // The openWindow hook captures this, so a MenuWindow must stay where it was built; QMainWindow
    // cannot be copied, which keeps the struct from being copied too. The identifier is stored as
    // a std::string, so opened does not depend on how long the passed view stays valid.
    VandrelMainMenuCommands* commands = new VandrelMainMenuCommands(
        &window, edit, nullptr,
        VandrelMainMenuCommands::Hooks{
            .openWindow = [this](std::string_view identifier) { opened.emplace_back(identifier); },
            .router = &router,
        });

    // GoogleTest's fatal assertions need a function returning void, so a name that is not found is
    // recorded as a non-fatal failure, together with that name, and the null pointer is still
    // returned.
    QAction* item(std::string_view name) const {
        QAction* found = commands->action(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string title(std::string_view name) const { return item(name)->text().toStdString(); }
    bool enabled(std::string_view name) const { return item(name)->isEnabled(); }
    // Reads the action's own visibility flag, which does not require the window to be on screen.
    bool shown(std::string_view name) const { return item(name)->isVisible(); }
};

// Value-initializes the context and fixes phase and origin, so that two contexts made here differ
// in their kind alone.
RepositoryOperationContext operationOf(RepositoryOperationKind kind) {
    RepositoryOperationContext context{};
    context.kind = kind;
    context.phase = RepositoryOperationContextPhase::paused;
    context.origin = RepositoryOperationOrigin::vandrel;
    return context;
}

// Items expected to be disabled while no repository is bound. The toolbar actions and the
// operation block are checked separately because their titles, tooltips or visibility matter too,
// and branchDetails and activityRecovery are left out because they do not depend on a repository.
const std::vector<std::string_view> storeBoundItems{
    "vandrel.menu.focusReview",
    "vandrel.menu.backToHistory",
    "vandrel.menu.showCommitText",
    "vandrel.menu.showCommitGraph",
    "vandrel.menu.unsavedConflictResults",
    "vandrel.menu.filterBranches",
    "vandrel.menu.compare",
    "vandrel.menu.rebaseCurrentBranch",
    "vandrel.menu.createTag",
    "vandrel.menu.pushSelectedTag",
    "vandrel.menu.automaticFetch",
    "vandrel.menu.stashChanges",
    "vandrel.menu.stageAll",
    "vandrel.menu.unstageAll",
    "vandrel.menu.discardAllTrackedUnstaged",
    "vandrel.menu.stageSelectedFile",
    "vandrel.menu.unstageSelectedFile",
    "vandrel.menu.commit",
    "vandrel.menu.navigateFilterBranches",
    "vandrel.menu.navigateWorkingCopy",
    "vandrel.menu.navigateHistory",
    "vandrel.menu.navigateCompare",
    "vandrel.menu.allHistory",
    "vandrel.menu.currentBranchHistory",
    "vandrel.menu.goToHEAD",
    "vandrel.menu.manageBranches",
    "vandrel.menu.manageRemotes",
    "vandrel.menu.stashes",
    "vandrel.menu.commandPalette",
};

// No target is set here, so the expectations describe the state the commands have straight after
// construction.
TEST(MainMenuCommandsTests, WithoutARepositoryEveryRepositoryItemIsDisabledAndActivityStillOpens) {
    MenuWindow menu;
    for (const std::string_view name : storeBoundItems) {
        EXPECT_FALSE(menu.enabled(name)) << name;
    }
    // The activity action in this table is the one scoped to a repository and is disabled here,
    // unlike vandrel.menu.activityRecovery further down, which stays available.
    const std::vector<std::pair<std::string_view, std::string_view>> actionItems{
        {"vandrel.menu.action.refresh", "Refresh Repository"},
        {"vandrel.menu.action.fetch", "Fetch"},
        {"vandrel.menu.action.push", "Push"},
        {"vandrel.menu.action.forcePush", "Force Push with Lease…"},
        {"vandrel.menu.action.changeUpstream", "Change Upstream…"},
        {"vandrel.menu.action.merge", "Merge into Current Branch…"},
        {"vandrel.menu.action.activity", "Show Activity for This Repository"},
    };
    for (const auto& [name, title] : actionItems) {
        EXPECT_EQ(menu.title(name), title);
        EXPECT_FALSE(menu.enabled(name)) << name;
        EXPECT_EQ(menu.item(name)->toolTip().toStdString(), "Open a repository first.") << name;
    }
    EXPECT_FALSE(menu.item("vandrel.menu.automaticFetch")->isChecked());
    EXPECT_EQ(menu.item("vandrel.menu.automaticFetch")->toolTip().toStdString(), "Open a repository first.");
    // Commit is disabled as well, but its tooltip goes on describing the command instead of asking
    // for a repository.
    EXPECT_EQ(menu.title("vandrel.menu.commit"), "Commit");
    EXPECT_EQ(menu.item("vandrel.menu.commit")->toolTip().toStdString(), "Commit the staged changes.");
    // These items have to be hidden, not merely disabled, when there is no operation to act on and
    // no pause to report.
    for (const std::string_view name : {"vandrel.menu.openActiveOperation", "vandrel.menu.continueOperation",
                                        "vandrel.menu.skipRebaseCommit", "vandrel.menu.abortOperation",
                                        "vandrel.menu.automaticFetchPaused"}) {
        EXPECT_FALSE(menu.shown(name)) << name;
    }
    // The submenu object exists even without a repository; it just has no entries.
    EXPECT_TRUE(menu.item("vandrel.menu.unsavedConflictResults")->menu()->actions().isEmpty());
    EXPECT_FALSE(menu.enabled("vandrel.menu.branchDetails"));

    // Choosing store-bound items without a repository does nothing; Activity & Recovery still opens,
    // keeping whatever scope its window shows.
    menu.item("vandrel.menu.navigateHistory")->trigger();
    menu.item("vandrel.menu.stageAll")->trigger();
    ASSERT_TRUE(menu.enabled("vandrel.menu.activityRecovery"));
    EXPECT_EQ(menu.item("vandrel.menu.activityRecovery")->shortcut(), QKeySequence("Ctrl+Shift+0"));
    menu.item("vandrel.menu.activityRecovery")->trigger();
    // A single entry also shows that the two triggers before this one opened no window.
    EXPECT_EQ(menu.opened, std::vector<std::string>{"activity-recovery"});
    EXPECT_EQ(menu.router.pendingRoute(), ActivityRecoveryRoute::preserveCurrentScope());
}

TEST(MainMenuCommandsTests, ItemsCarryTheirShortcutsAndSitInTheirMenus) {
    MenuWindow menu;
    // An empty string gives an empty QKeySequence, so those two rows check that the item has no
    // shortcut. Qt treats a sequence shared by two enabled actions of one window as ambiguous and
    // triggers neither, so Ctrl+F can belong to filterBranches or to navigateFilterBranches, but
    // not to both.
    const std::vector<std::pair<std::string_view, const char*>> shortcuts{
        {"vandrel.menu.branchDetails", "Ctrl+I"},        {"vandrel.menu.backToHistory", "Ctrl+["},
        {"vandrel.menu.filterBranches", "Ctrl+F"},       {"vandrel.menu.action.refresh", "Ctrl+R"},
        {"vandrel.menu.action.fetch", "Ctrl+Shift+F"},   {"vandrel.menu.stageSelectedFile", "Ctrl+Shift+S"},
        {"vandrel.menu.commit", "Ctrl+Return"},          {"vandrel.menu.navigateWorkingCopy", "Ctrl+1"},
        {"vandrel.menu.navigateHistory", "Ctrl+2"},      {"vandrel.menu.goToHEAD", "Ctrl+0"},
        {"vandrel.menu.commandPalette", "Ctrl+Shift+P"}, {"vandrel.menu.focusReview", ""},
        {"vandrel.menu.navigateFilterBranches", ""},
    };
    for (const auto& [name, shortcut] : shortcuts) {
        EXPECT_EQ(menu.item(name)->shortcut(), QKeySequence(shortcut)) << name;
    }
    QStringList titles;
    for (QAction* top : menu.window.menuBar()->actions()) {
        titles << top->text();
    }
    // The comparison covers the order and the mnemonic ampersands. Edit comes first because
    // MenuWindow adds it before it creates the commands, which append their own menus.
    EXPECT_EQ(titles, QStringList({"&Edit", "&View", "&Repository", "&Working Copy", "&Navigate"}));
    // The Edit menu starts out empty in MenuWindow, so its first action has to be one that the
    // commands put there.
    EXPECT_EQ(menu.edit->actions().front()->objectName(), "vandrel.menu.filterBranches");
}

TEST(MainMenuCommandsTests, OperationBlockFollowsTheKindOfTheOperationInProgress) {
    struct Case {
        // Each row below sets a kind, which the loop relies on when it dereferences the optional
        // without a check.
        std::optional<RepositoryOperationKind> kind;
        bool controls;
        const char* continueTitle;
        const char* abortTitle;
        bool showsSkip;
    };
    // The first four rows let the target allow skipping, yet the skip item is expected for rebase
    // alone: its visibility follows the kind and not canSkipActiveOperation(). The last row turns
    // the controls off, which leaves continue and abort disabled while the operation itself can
    // still be opened.
    const std::vector<Case> cases{
        {RepositoryOperationKind::merge, true, "Complete Merge", "Abort Merge…", false},
        {RepositoryOperationKind::rebase, true, "Continue Operation", "Abort Operation…", true},
        {RepositoryOperationKind::cherryPick, true, "Continue Operation", "Abort Operation…", false},
        {RepositoryOperationKind::revert, true, "Continue Operation", "Abort Operation…", false},
        {RepositoryOperationKind::bisectUnsupported, false, "Continue Operation", "Abort Operation…", false},
    };
    for (const Case& test : cases) {
        // Names the failing row by the number of its kind. The window and target are built anew
        // for each row, so no state carries over from the one before.
        SCOPED_TRACE(static_cast<int>(*test.kind));
        MenuWindow menu;
        auto target = std::make_shared<FakeMenuTarget>();
        // The operation has to be in place before setTarget(), because no update() follows in this
        // loop.
        target->shown.operationContext = operationOf(*test.kind);
        target->operationControls = test.controls;
        menu.commands->setTarget(target);

        EXPECT_TRUE(menu.shown("vandrel.menu.openActiveOperation"));
        EXPECT_TRUE(menu.enabled("vandrel.menu.openActiveOperation"));
        EXPECT_EQ(menu.title("vandrel.menu.continueOperation"), test.continueTitle);
        EXPECT_EQ(menu.enabled("vandrel.menu.continueOperation"), test.controls);
        EXPECT_EQ(menu.title("vandrel.menu.abortOperation"), test.abortTitle);
        EXPECT_EQ(menu.enabled("vandrel.menu.abortOperation"), test.controls);
        EXPECT_EQ(menu.shown("vandrel.menu.skipRebaseCommit"), test.showsSkip);
        // Starting a rebase is ruled out during any of the listed operations, including the one
        // whose controls are off.
        EXPECT_FALSE(menu.enabled("vandrel.menu.rebaseCurrentBranch"));

        // The fake starts in workingCopy, so finding operation afterwards proves that the trigger
        // changed the section.
        menu.item("vandrel.menu.openActiveOperation")->trigger();
        EXPECT_EQ(target->section, RepositorySection::operation);
    }

    MenuWindow idle;
    auto target = std::make_shared<FakeMenuTarget>();
    idle.commands->setTarget(target);
    EXPECT_FALSE(idle.shown("vandrel.menu.openActiveOperation"));
    EXPECT_TRUE(idle.enabled("vandrel.menu.rebaseCurrentBranch"));
    // Nothing but the open stash review changes between the two checks, so it alone has to be
    // enough to disable the rebase item.
    target->stashReview = true;
    idle.commands->update();
    EXPECT_FALSE(idle.enabled("vandrel.menu.rebaseCurrentBranch"));
}

TEST(MainMenuCommandsTests, FocusReviewAndHistoryChoicesFollowTheSectionAndTheReview) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    // A commit is selected from the start while the section is still workingCopy, so the disabled
    // items below are explained by the section and not by a missing selection.
    target->selectedCommit = true;
    menu.commands->setTarget(target);
    for (const char* name : {"vandrel.menu.focusReview", "vandrel.menu.backToHistory",
                             "vandrel.menu.showCommitText", "vandrel.menu.showCommitGraph"}) {
        EXPECT_FALSE(menu.enabled(name)) << "outside History: " << name;
    }

    target->section = RepositorySection::history;
    menu.commands->update();
    EXPECT_EQ(menu.title("vandrel.menu.focusReview"), "Focus Review");
    EXPECT_TRUE(menu.enabled("vandrel.menu.focusReview"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.backToHistory"));
    EXPECT_TRUE(menu.enabled("vandrel.menu.showCommitGraph"));

    // The trigger reaches toggleFocusReview(), which flips focused to true. After update() the
    // same item offers the way back, and the text and graph choices are disabled although the
    // section and the selected commit are unchanged.
    menu.item("vandrel.menu.focusReview")->trigger();
    menu.commands->update();
    EXPECT_EQ(menu.title("vandrel.menu.focusReview"), "Back to History");
    EXPECT_TRUE(menu.enabled("vandrel.menu.backToHistory"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.showCommitText"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.showCommitGraph"));

    // A window whose history cannot choose between text and graph keeps both disabled.
    target->focused = false;
    target->missing = {RepositoryMenuCapability::historyGraph};
    menu.commands->update();
    // Focus Review does not depend on the missing capability, so it comes back as soon as focused
    // is false again.
    EXPECT_TRUE(menu.enabled("vandrel.menu.focusReview"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.showCommitText"));
}

TEST(MainMenuCommandsTests, TagItemsAndBranchDetailsFollowTheirOwnConditions) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    menu.commands->setTarget(target);
    // Creating a tag works from the working copy section, while pushing one needs the Tags
    // section, a selected tag and an idle target. The steps below add these conditions one at a
    // time, and loading then disables both items.
    EXPECT_TRUE(menu.enabled("vandrel.menu.createTag"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.pushSelectedTag"));
    target->section = RepositorySection::tags;
    menu.commands->update();
    EXPECT_FALSE(menu.enabled("vandrel.menu.pushSelectedTag")) << "no tag selected";
    target->selectedTag = true;
    menu.commands->update();
    EXPECT_TRUE(menu.enabled("vandrel.menu.pushSelectedTag"));
    target->loading = true;
    menu.commands->update();
    EXPECT_FALSE(menu.enabled("vandrel.menu.createTag"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.pushSelectedTag"));

    // Branch details belong to the library alone, whatever repository is focused.
    EXPECT_FALSE(menu.enabled("vandrel.menu.branchDetails"));
    int shown = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(menu.commands, &VandrelMainMenuCommands::showLibraryBranchDetails, &receiver,
                     [&] { ++shown; });
    menu.commands->setLibraryBranchDetailsEnabled(true);
    // This switch takes effect without an update(), unlike the fields of the fake target.
    EXPECT_TRUE(menu.enabled("vandrel.menu.branchDetails"));
    menu.item("vandrel.menu.branchDetails")->trigger();
    // The counter is read directly after trigger() with no event loop run in between, so the
    // signal has to arrive synchronously, and exactly once.
    EXPECT_EQ(shown, 1);
}

TEST(MainMenuCommandsTests, ActionItemsShowTheirStateAndOnlyAPerformedActivityOpensItsWindow) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    menu.commands->setTarget(target);
    EXPECT_EQ(menu.title("vandrel.menu.action.push"), "Publish Branch…");
    EXPECT_TRUE(menu.enabled("vandrel.menu.action.push"));
    EXPECT_EQ(menu.item("vandrel.menu.action.push")->toolTip().toStdString(), "Publish it.");
    EXPECT_FALSE(menu.enabled("vandrel.menu.action.fetch"));
    EXPECT_EQ(menu.item("vandrel.menu.action.fetch")->toolTip().toStdString(), "Not now.");

    // A performed activity action has two effects: the target records the request, and the
    // openWindow hook receives the window's identifier.
    menu.item("vandrel.menu.action.activity")->trigger();
    EXPECT_EQ(menu.opened, std::vector<std::string>{"activity-recovery"});
    // With perform() returning false the second trigger still reaches the target, so calls grows
    // to two entries while opened stays at one.
    target->performs = false;
    menu.item("vandrel.menu.action.activity")->trigger();
    EXPECT_EQ(menu.opened.size(), 1U);
    // The parentheses choose the constructor that repeats one string twice; the expected value is
    // two identical entries.
    EXPECT_EQ(target->calls, std::vector<std::string>(2, "perform Show Activity for This Repository"));

    // Without the action model the items keep their default titles and stay disabled.
    target->missing = {RepositoryMenuCapability::toolbarActions};
    menu.commands->update();
    EXPECT_EQ(menu.title("vandrel.menu.action.push"), "Push");
    EXPECT_FALSE(menu.enabled("vandrel.menu.action.push"));
}

TEST(MainMenuCommandsTests, StagingItemsDoNothingWhenTheFilterChangedSinceTheMenuWasBuilt) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    // The query is set before setTarget() because it drives two results below: the "Matching"
    // title and the disabled discard item.
    target->query = "src";
    RepositoryStatus twoUnstaged;
    for (const char* name : {"src/a.txt", "src/b.txt"}) {
        // Only the worktree status is filled in, so both files count as unstaged: there is
        // something to stage and nothing to unstage.
        twoUnstaged.changes.push_back(WorktreeChange{.path = RepositoryPath::fromBytes(name),
                                                     .worktreeStatus = GitDeltaStatus::modified});
    }
    target->files = WorkingCopyFiles::build(twoUnstaged);
    menu.commands->setTarget(target);
    EXPECT_EQ(menu.title("vandrel.menu.stageAll"), "Stage 2 Matching");
    EXPECT_TRUE(menu.enabled("vandrel.menu.stageAll"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.unstageAll")) << "nothing staged";
    // The fake allows discarding unconditionally, so the disabled state comes from the menu's own
    // rule that this item is not offered while a filter is set.
    EXPECT_FALSE(menu.enabled("vandrel.menu.discardAllTrackedUnstaged")) << "a filter is set";

    // The menu was built at revision 0 and the target now reports 1, so the trigger must not reach
    // stageFilteredChanges(): the files it would stage may no longer be the ones the title
    // promised. After the next update() both sides stand at 1 and the same trigger records "stage
    // all".
    target->filterRevision = 1;
    menu.item("vandrel.menu.stageAll")->trigger();
    EXPECT_TRUE(target->calls.empty());

    menu.commands->update();
    menu.item("vandrel.menu.stageAll")->trigger();
    EXPECT_EQ(target->calls, std::vector<std::string>{"stage all"});

    target->query.clear();
    menu.commands->update();
    EXPECT_TRUE(menu.enabled("vandrel.menu.discardAllTrackedUnstaged"));
}

TEST(MainMenuCommandsTests, AutomaticFetchToggleChangesTheRepositoryChoiceAndShowsThePause) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    // The global setting is off while the repository's own choice stays on. The toggle shows the
    // repository's choice, so it is checked, and the separate paused item tells that fetching is
    // held back.
    target->globalFetch = false;
    menu.commands->setTarget(target);
    QAction* toggle = menu.item("vandrel.menu.automaticFetch");
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip().toStdString(), "fetch help");
    EXPECT_TRUE(menu.shown("vandrel.menu.automaticFetchPaused"));
    // The paused item serves as a notice: visible, but not something to choose.
    EXPECT_FALSE(menu.enabled("vandrel.menu.automaticFetchPaused"));

    // A checkable QAction flips its own state before it emits its signal, so going from checked to
    // unchecked asks the target for "fetch off", and isChecked() is already false without an
    // update().
    toggle->trigger();
    EXPECT_EQ(target->calls, std::vector<std::string>{"fetch off"});
    EXPECT_FALSE(toggle->isChecked());

    // The repository's choice is still off at this point, so the notice disappears on account of
    // the global setting alone.
    target->globalFetch = true;
    menu.commands->update();
    EXPECT_FALSE(menu.shown("vandrel.menu.automaticFetchPaused"));
}

TEST(MainMenuCommandsTests, UnsavedConflictResultsListTheirPathsAndOpenTheChosenDraft) {
    MenuWindow menu;
    auto target = std::make_shared<FakeMenuTarget>();
    // The second name contains the byte 0xff, which is not valid UTF-8, so it is made from bytes
    // and not from text. The hex escape ends at the dot, because a dot is not a hex digit.
    target->conflictPaths = {RepositoryPath::fromText("a & b.txt"), RepositoryPath::fromBytes("bad\xff.txt")};
    menu.commands->setTarget(target);
    QMenu* submenu = menu.item("vandrel.menu.unsavedConflictResults")->menu();
    ASSERT_TRUE(menu.enabled("vandrel.menu.unsavedConflictResults"));
    // Fatal on a mismatch, since the lines below index into the list of actions.
    ASSERT_EQ(submenu->actions().size(), 2);
    // Qt reads a single ampersand in menu text as a mnemonic marker, so a literal one has to be
    // doubled to be displayed.
    EXPECT_EQ(submenu->actions()[0]->text(), "a && b.txt");
    // The undecodable byte is shown as the replacement character U+FFFD, so the entry stays
    // readable text.
    EXPECT_EQ(submenu->actions()[1]->text(), QString::fromUtf8("bad\uFFFD.txt"));
    submenu->actions()[0]->trigger();
    // The draft is opened with the original path, in which the ampersand is single, and not with
    // the escaped text of the entry.
    EXPECT_EQ(target->calls, std::vector<std::string>{"draft a & b.txt"});

    // conflictPaths still holds both paths, so the empty submenu below follows from the missing
    // capability and not from an empty list.
    target->missing = {RepositoryMenuCapability::conflictDrafts};
    menu.commands->update();
    EXPECT_FALSE(menu.enabled("vandrel.menu.unsavedConflictResults"));
    // The pointer was fetched before two rounds of filling and clearing, so updates have to reuse
    // this QMenu and not replace it.
    EXPECT_TRUE(submenu->actions().isEmpty());
}

} // namespace main_menu_commands_tests
} // namespace vandrel

namespace vandrel {
namespace main_menu_commands_tests {

// The menu over a real window store: the working-copy, commit and action items follow the repository.
TEST(MainMenuCommandsTests, OverARealStoreTheActionItemsShowTheStoresStateAndStageAllEnablesCommit) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    // Overwriting the committed file without staging it leaves exactly one tracked, unstaged
    // change, which is what the staging checks at the end count on.
    repository.writeFile("a.txt", "two\n");
    auto session =
        store_testing::openSession(repository, std::make_shared<store_testing::CountingExecutor>(repository));
    RepositoryStoreConfiguration configuration{.session = session};
    const auto scheduler = std::make_shared<store_testing::ManualScheduler>();
    configuration.scheduler = scheduler;
    auto store = RepositoryStore::make(std::move(configuration));
    store->start();
    // Loading runs asynchronously, so both conditions are needed: the first snapshot has arrived
    // and no load is still under way. Items such as Create Tag are disabled during loading and
    // would otherwise depend on timing.
    ASSERT_TRUE(
        testing::eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));

    MenuWindow menu;
    menu.commands->setStore(store);
    menu.commands->update();
    // The store makes its tag store itself: a tag can be made over an idle store, while none is
    // selected in Tags to push.
    EXPECT_TRUE(menu.enabled("vandrel.menu.createTag"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.pushSelectedTag"));
    // The rebase store is there: the item opens its preview.
    ASSERT_TRUE(menu.enabled("vandrel.menu.rebaseCurrentBranch"));
    menu.item("vandrel.menu.rebaseCurrentBranch")->trigger();
    ASSERT_NE(store->rebase(), nullptr);
    EXPECT_TRUE(store->rebase()->isPreviewPresented());
    // Dismisses the preview so that the following checks start without it, then lets the menu read
    // the store again.
    store->rebase()->setPreviewPresented(false);
    menu.commands->update();
    // The window's stash store is there: Stash Changes… reviews the whole working copy.
    ASSERT_TRUE(menu.enabled("vandrel.menu.stashChanges"));
    menu.item("vandrel.menu.stashChanges")->trigger();
    // The cast to a reference throws std::bad_cast if the store holds another type, so the test
    // fails here instead of going on with a wrong object.
    auto& stashes = dynamic_cast<RepositoryStashStore&>(*store->subStores().stashes);
    EXPECT_EQ(stashes.review(), StashReviewDestination::create);
    EXPECT_EQ(stashes.createScope(), StashCreateScope::workingCopy());
    // An open stash review disables other items, the rebase item among them, so it is closed
    // before the checks go on.
    stashes.closeReview();
    menu.commands->update();
    // The window's compare store is there: both Compare items lead to it.
    EXPECT_TRUE(menu.enabled("vandrel.menu.compare"));
    EXPECT_TRUE(menu.enabled("vandrel.menu.navigateCompare"));
    menu.item("vandrel.menu.navigateCompare")->trigger();
    EXPECT_EQ(store->selectedSection(), RepositorySection::compare);
    // Nothing staged: Commit says why; a repository without remotes cannot fetch.
    EXPECT_FALSE(menu.enabled("vandrel.menu.commit"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.action.fetch"));
    // Unlike Fetch, refreshing works without a remote.
    EXPECT_TRUE(menu.enabled("vandrel.menu.action.refresh"));
    // Every action item shows the store's own title, state and help.
    for (const auto& [action, raw] : rawValueTable(RepositoryToolbarAction{})) {
        SCOPED_TRACE(std::string(raw));
        const RepositoryActionState state = store->actionState(action);
        QAction* item = menu.item("vandrel.menu.action." + std::string(raw));
        // Titles from the store are plain text, so their ampersands are expected doubled in the
        // menu, as with the conflict paths.
        EXPECT_EQ(item->text(), QString::fromStdString(state.title).replace("&", "&&"));
        EXPECT_EQ(item->isEnabled(), state.isEnabled());
        EXPECT_EQ(item->toolTip().toStdString(), state.help);
    }
    ASSERT_TRUE(menu.enabled("vandrel.menu.stageAll"));
    EXPECT_FALSE(menu.enabled("vandrel.menu.unstageAll"));
    // The message is in place before anything is staged, so the staged file is the one thing the
    // Commit item still waits for.
    store->setCommitMessage("message");

    menu.item("vandrel.menu.stageAll")->trigger();
    // Git's index is asked directly whether a.txt is staged, and the two store flags show that the
    // store has finished as well. The index alone could be ready while the store is still
    // reloading.
    ASSERT_TRUE(testing::eventually([&] {
        return repository.git({"diff", "--cached", "--name-only"}) == "a.txt\n" && !store->isLoading() &&
               !store->isChangingFileStaging();
    }));
    // The menu follows the store's signals: the staged file enables Commit and Unstage All.
    EXPECT_TRUE(testing::eventually([&] {
        // This is polled without calling update(), so it passes only if the menu refreshes itself.
        // If it times out, Commit's tooltip is printed, as it carries the reason the item is
        // disabled.
        return menu.enabled("vandrel.menu.commit") && menu.enabled("vandrel.menu.unstageAll");
    })) << menu.item("vandrel.menu.commit")->toolTip().toStdString();
    // The single unstaged change is now in the index, so nothing is left to stage.
    EXPECT_FALSE(menu.enabled("vandrel.menu.stageAll"));
    // The store works on the session, so it is closed and this reference to it released before the
    // session is closed.
    store->close();
    store.reset();
    session->close();
}

} // namespace main_menu_commands_tests
} // namespace vandrel
