/*
 * Drives real repository windows over temporary Git repositories and checks what each command does
 * to the store, the widgets and the repository. A test builds a window manager from the fixture's
 * inputs, opens a window and waits for its first snapshot, then acts through a menu action, a key,
 * the palette or the sidebar. Store announcements and Git's results arrive through the event loop,
 * so most outcomes are polled with eventually instead of being read at once. Windows take their
 * preferences from the fixture's shared defaults, so a preference is written before the manager is
 * built unless the test is about an open window following it.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Palette/CommandPaletteCommands.hpp"
#include "VandrelUI/Palette/CommandPaletteView.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/Settings/VandrelSettingsView.hpp"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// The history commands, the focused review, the density and the sidebar's operation row of real
// repository windows, driven through their menus, palette, keys and sidebar.
namespace vandrel {
namespace repository_window_commands_tests {

using scene_testing::commandsOf;
using testing::eventually;
using testing::TemporaryRepository;
using ItemID = RepositoryNavigatorItemID;

// Makes Git's output comparable with a plain subject: "topic side\n" becomes "topic side". The
// empty check comes first because back() on an empty string is undefined; text made only of
// newlines ends up empty.
std::string withoutNewline(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

class RepositoryWindowCommands : public scene_testing::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // No fetch runs behind the test's back.
        defaults_->setBoolean("sync.automaticFetchCurrentUpstream", false);
    }

    // Opens the repository's window, active, once its store applied the first snapshot.
    WindowHost* openLoaded(VandrelWindowManager& manager, const TemporaryRepository& repository) {
        // The base class is named because this overload hides its openLoaded: an unqualified call
        // would find only the version that takes a TemporaryRepository.
        WindowHost* window = SceneFixture::openLoaded(manager, repository.path());
        window->activateWindow();
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }

    static std::shared_ptr<RepositoryStore> storeOf(WindowHost* window) {
        return window->sceneView()->store();
    }

    // History shows All History with the commit selected.
    static bool showsInAllHistory(const RepositoryStore& store, const std::string& commit) {
        // All four conditions must hold in the same poll, so a store that already shows History
        // but is still loading the scope does not count as arrived. With no commit selected the
        // last comparison is false.
        return store.selectedSection() == RepositorySection::history && !store.isHistoryScopeLoading() &&
               store.snapshot().historyScope == HistoryScope::allHistory() &&
               store.selectedCommitID() == GitObjectID{commit};
    }

    // The titles of a sidebar row's menu, a disabled one marked.
    static std::vector<std::string> menuTitles(QMenu& menu) {
        // One vector carries order, titles and enabled state, so a single comparison checks the
        // whole menu. A disabled action "Abort" would be listed as "(disabled) Abort".
        std::vector<std::string> titles;
        for (QAction* action : menu.actions()) {
            titles.push_back(action->isSeparator()
                                 ? "---"
                                 : (action->isEnabled() ? "" : "(disabled) ") + action->text().toStdString());
        }
        return titles;
    }
    // Matches the whole title, decoded as UTF-8 because some titles end in an ellipsis character.
    // It returns null when nothing matches, and the action belongs to the menu, so it must not be
    // used after the menu is gone.
    static QAction* titled(QMenu& menu, const char* title) {
        for (QAction* action : menu.actions()) {
            if (action->text() == QString::fromUtf8(title)) {
                return action;
            }
        }
        return nullptr;
    }

    // As a member it outlives the manager and the window that a test body declares, so the folder
    // is still there while they shut down.
    TemporaryRepository repository_ = TemporaryRepository::create();
};

TEST_F(RepositoryWindowCommands, CtrlZeroAndHeadInThePaletteGoToHEADAndTheHistoryChoicesAct) {
    // Two commits, so that arriving at HEAD can be told from arriving at just some commit.
    repository_.commitFile("a.txt", "a\n", "first");
    const std::string head = repository_.commitFile("b.txt", "b\n", "second");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository_);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    VandrelMainMenuCommands* commands = commandsOf(window);
    // The menus follow the store's announcements, which come one event-loop turn after a change.
    for (const char* name :
         {"vandrel.menu.allHistory", "vandrel.menu.currentBranchHistory", "vandrel.menu.goToHEAD"}) {
        EXPECT_TRUE(eventually([&] { return commands->action(name)->isEnabled(); })) << name;
    }

    // Qt does not trigger a disabled action through its shortcut, which is why the key is sent
    // only after the wait above.
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return showsInAllHistory(*store, head); }));

    // In History the menu switches between the commit text and the graph, and between the scopes.
    ASSERT_TRUE(eventually([&] { return commands->action("vandrel.menu.showCommitText")->isEnabled(); }));
    commands->action("vandrel.menu.showCommitText")->trigger();
    EXPECT_FALSE(store->historyRevealsGraph());
    commands->action("vandrel.menu.showCommitGraph")->trigger();
    EXPECT_TRUE(store->historyRevealsGraph());
    // Moves the scope away from All History, so that the palette's command further down has a
    // scope to change back as well as a section.
    commands->action("vandrel.menu.currentBranchHistory")->trigger();
    ASSERT_TRUE(eventually([&] {
        return store->snapshot().historyScope == HistoryScope::head() && !store->isHistoryScopeLoading();
    }));

    // From the working copy, "head" and Return in the palette goes to HEAD in All History too.
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    // These two checks make showsInAllHistory false at this point; when it turns true later, the
    // palette's command has brought it about.
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    ASSERT_FALSE(store->selectedCommitID());
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // A QPointer turns null when the palette is deleted, so a later poll can test it without
    // touching a dead widget.
    QPointer<CommandPaletteView> palette;
    ASSERT_TRUE(eventually([&] {
        palette = window->findChild<CommandPaletteView*>("vandrel.commandPalette");
        return palette && palette->isVisible();
    }));
    auto* search = testing::awaitedChild<QLineEdit>(*palette, "vandrel.commandPalette.search");
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, "head");
    // Read straight after the typing, so the filter has to work as the keys arrive. With one
    // command left, Return can only run that one.
    const std::vector<CommandPaletteCommand> shown = palette->visibleCommands();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown.front().id, "goToHEAD");
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return showsInAllHistory(*store, head); }));
    window->close();
}

TEST_F(RepositoryWindowCommands, EveryFocusReviewControlGoesThroughTheStoreAndHandsTheKeyboardOver) {
    repository_.commitFile("a.txt", "a\n", "first");
    const std::string head = repository_.commitFile("b.txt", "b\n", "second");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository_);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    // Goes straight through the store, because this test is about entering the review and only
    // needs a selected commit to start from.
    store->goToHEAD();
    ASSERT_TRUE(eventually([&] { return showsInAllHistory(*store, head); }));

    QWidget* detail = find(window, "vandrel.repositoryWorkspace.detail");
    QWidget* focusedDetail = find(window, "vandrel.repositoryWorkspace.focusedDetail");
    HistoryTableView* table = nullptr;
    QToolButton* focusButton = nullptr;
    // Both pointers are looked up afresh in each poll. The button is reset to null first, so one
    // found earlier and hidden since is not kept.
    ASSERT_TRUE(eventually([&] {
        auto* history = find<HistoryView>(window, "vandrel.history");
        table = history != nullptr && history->isVisible() ? history->table() : nullptr;
        // The toolbar shows its compact row while History leaves the detail narrow.
        focusButton = nullptr;
        for (QToolButton* button : detail->findChildren<QToolButton*>()) {
            // The name is matched by its prefix because more than one toolbar row may carry such a
            // button; visibility decides which one a user could click.
            if (button->objectName().startsWith(QStringLiteral("vandrel.diff.focusButton")) &&
                button->isVisible()) {
                focusButton = button;
            }
        }
        return table != nullptr && table->selectionModel()->hasSelection() && focusButton != nullptr;
    }));
    // Looks the review up at each call and tests every link for null, since the poll may run
    // before the review and its rail have been built.
    const auto fileListHasFocus = [&] {
        auto* review = focusedDetail->findChild<CommitReviewDetail*>();
        return review != nullptr && review->rail() != nullptr && review->rail()->list()->hasFocus();
    };

    // Each entry pairs a name for the failure trace with a way into the review. A pass ends with
    // the review left again, so the next control starts from the history.
    const std::vector<std::pair<std::string, std::function<void()>>> controls{
        {"the View menu", [&] { commandsOf(window)->action("vandrel.menu.focusReview")->trigger(); }},
        {"Space in the history table", [&] { QTest::keyClick(table, Qt::Key_Space); }},
        {"the history row's accessibility action",
         [&] {
             testing::doAccessibleAction(testing::findAccessibleNamed(table, "Commit message: second"),
                                         "Focus Review");
         }},
        {"the diff toolbar", [&] { QTest::mouseClick(focusButton, Qt::LeftButton); }},
        {"the command palette",
         [&] {
             // The commands are built from the store at each call, so their enabled state is that
             // of the moment; a disabled entry is passed over, as a user could not choose it.
             for (const CommandPaletteCommand& command : commandPaletteCommands(*store, {})) {
                 if (command.id == "focusReview" && command.isEnabled) {
                     command.action();
                 }
             }
         }},
    };
    for (const auto& [name, choose] : controls) {
        SCOPED_TRACE(name);
        // While a history scope loads, no control enters the review.
        store->showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                           store->selectedCommitID(), {.force = true});
        // Proves that the forced reload is under way before the control is tried; otherwise the
        // check after it would say nothing about loading.
        ASSERT_TRUE(store->isHistoryScopeLoading());
        choose();
        EXPECT_FALSE(store->isReviewFocused());
        ASSERT_TRUE(eventually([&] { return showsInAllHistory(*store, head); }));
        // The store being ready does not mean the table is, so the view's own selection gets a
        // wait of its own before the control is used again.
        ASSERT_TRUE(eventually([&] { return table->selectionModel()->hasSelection(); }));

        // Entering records the panes' widths and gives the review's file list the keyboard; Ctrl+[
        // prepares the widths' return and gives the keyboard back to the history.
        choose();
        // The flag is read at once, as entering is expected to happen within the control's own
        // call; the keyboard moves later and is polled.
        ASSERT_TRUE(store->isReviewFocused());
        EXPECT_TRUE(store->focusPaneGeometry().session.has_value());
        EXPECT_TRUE(eventually(fileListHasFocus));
        QTest::keyClick(window, Qt::Key_BracketLeft, Qt::ControlModifier);
        ASSERT_FALSE(store->isReviewFocused());
        EXPECT_NE(store->focusPaneGeometry().returnIntent, nullptr);
        EXPECT_TRUE(eventually([&] { return table->hasFocus(); }));
    }
    window->close();
}

TEST_F(RepositoryWindowCommands, CompactDensityShortensTheRowsOfHistoryAndTheSidebar) {
    repository_.commitFile("a.txt", "a\n", "first");
    repository_.commitFile("b.txt", "b\n", "second");
    struct Heights {
        int historyRow = 0;
        int scopeBar = 0;
        int sidebarRow = 0;
        int filterField = 0;
    };
    // Opens a fresh window for each density. The preference is stored before inputs() and the
    // manager are made, so the window is built with it rather than switched to it.
    const auto heightsIn = [&](const char* density) {
        defaults_->setString(VandrelTheme::densityPreferenceKey, density);
        VandrelWindowManager manager(inputs());
        WindowHost* window = openLoaded(manager, repository_);
        const std::shared_ptr<RepositoryStore> store = storeOf(window);
        store->selectSection(RepositorySection::history);
        HistoryView* history = nullptr;
        EXPECT_TRUE(eventually([&] {
            history = find<HistoryView>(window, "vandrel.history");
            return history != nullptr && history->isVisible() && history->table()->model()->rowCount() == 2;
        }));
        auto* sidebar = find<RepositoryNavigatorView>(window, "vandrel.repositoryNavigator");
        QModelIndex row;
        EXPECT_TRUE(eventually([&] {
            // The index is looked up again in each poll because the model may have changed in
            // between. A height above zero means the outline has laid the row out.
            row = sidebar->coordinator().model().indexOf(ItemID{"destination:history"});
            return row.isValid() && sidebar->outline().visualRect(row).height() > 0;
        }));
        const Heights heights{.historyRow = history->table()->rowHeight(0),
                              .scopeBar = history->findChild<QFrame*>("vandrel.history.scopeBar")->height(),
                              .sidebarRow = sidebar->outline().visualRect(row).height(),
                              .filterField = sidebar->filterField().height()};
        window->close();
        return heights;
    };
    const Heights comfortable = heightsIn("comfortable");
    const Heights compact = heightsIn("compact");
    // The history's row only has to shrink, while the other three are held to exact heights: 28 to
    // 24, 32 to 24 and 28 to 24.
    EXPECT_LT(compact.historyRow, comfortable.historyRow);
    EXPECT_EQ(comfortable.scopeBar, 28);
    EXPECT_EQ(compact.scopeBar, 24);
    EXPECT_EQ(comfortable.sidebarRow, 32);
    EXPECT_EQ(compact.sidebarRow, 24);
    EXPECT_EQ(comfortable.filterField, 28);
    EXPECT_EQ(compact.filterField, 24);
}

// An open window follows the Interface density chosen in Vandrel Settings, and the reduce-motion setting,
// without being opened again.
TEST_F(RepositoryWindowCommands, AnOpenWindowFollowsTheDensityChosenInSettingsAndTheReduceMotionSetting) {
    repository_.commitFile("a.txt", "a\n", "first");
    defaults_->setString(VandrelTheme::densityPreferenceKey, "comfortable");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository_);
    auto* sidebar = find<RepositoryNavigatorView>(window, "vandrel.repositoryNavigator");
    QModelIndex row;
    ASSERT_TRUE(eventually([&] {
        row = sidebar->coordinator().model().indexOf(ItemID{"destination:history"});
        // Fixes the starting height at 32, so that the 24 awaited later can only come from the
        // change.
        return row.isValid() && sidebar->outline().visualRect(row).height() == 32;
    }));
    EXPECT_FALSE(VandrelTheme::of(window)->reducesMotion());
    // Opened before the density changes, so this window too has to follow the setting instead of
    // starting with it.
    QPointer<QMainWindow> activity = manager.openActivityWindow();

    VandrelSettingsView* settings = manager.openSettingsWindow();
    auto* density = settings->findChild<QComboBox*>("vandrel.settings.density");
    ASSERT_NE(density, nullptr);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the next line emits it by hand.
    density->setCurrentIndex(1);
    emit density->activated(1);
    EXPECT_TRUE(eventually([&] {
        row = sidebar->coordinator().model().indexOf(ItemID{"destination:history"});
        return row.isValid() && sidebar->outline().visualRect(row).height() == 24;
    }));
    EXPECT_EQ(sidebar->filterField().height(), 24);
    EXPECT_EQ(VandrelTheme::of(activity)->density(), VandrelDensity::compact);

    defaults_->setBoolean(VandrelTheme::reduceMotionPreferenceKey, true);
    EXPECT_TRUE(eventually([&] { return VandrelTheme::of(window)->reducesMotion(); }));
    settings->close();
    activity->close();
    window->close();
}

TEST_F(RepositoryWindowCommands, TheSidebarsOperationRowContinuesAStoppedCherryPickAndRevert) {
    struct Case {
        std::string name;
        // Leaves the repository stopped on a conflict in a.txt.
        std::function<void(TemporaryRepository&)> stop;
        std::string continuedSubject;
    };
    const std::vector<Case> cases{
        {"cherry-pick",
         [](TemporaryRepository& repository) {
             // Both branches change the same line of the same base, to "main" and to "topic", so
             // picking the topic's commit onto main conflicts.
             repository.commitFile("a.txt", "base\n", "base");
             repository.createBranch("topic");
             repository.commitFile("a.txt", "main\n", "main side");
             repository.checkout("topic");
             const std::string picked = repository.commitFile("a.txt", "topic\n", "topic side");
             repository.checkout("main");
             ASSERT_FALSE(repository.tryGit({"cherry-pick", picked}).succeeded());
         },
         "topic side"},
        {"revert",
         [](TemporaryRepository& repository) {
             // Undoing "x" means going from "x" back to "base", but the file already says "y", so
             // the revert conflicts. The --no-edit option keeps Git from opening an editor.
             repository.commitFile("a.txt", "base\n", "base");
             const std::string reverted = repository.commitFile("a.txt", "x\n", "x");
             repository.commitFile("a.txt", "y\n", "y");
             ASSERT_FALSE(repository.tryGit({"revert", "--no-edit", reverted}).succeeded());
         },
         "Revert \"x\""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryRepository repository = TemporaryRepository::create();
        test.stop(repository);
        // Resolved and staged before the window opens, so the first snapshot already has an
        // operation that can be continued.
        repository.writeFile("a.txt", "resolved\n");
        repository.stage({"a.txt"});

        VandrelWindowManager manager(inputs());
        WindowHost* window = openLoaded(manager, repository);
        const std::shared_ptr<RepositoryStore> store = storeOf(window);
        ASSERT_TRUE(store->snapshot().operationContext);
        auto* sidebar = find<RepositoryNavigatorView>(window, "vandrel.repositoryNavigator");
        // Flushes the coordinator's pending work into the model, then builds a new menu for the
        // operation's row, or none when there is no such row. The caller owns the menu.
        const auto menu = [&]() -> std::unique_ptr<QMenu> {
            sidebar->coordinator().flush();
            NavigatorOutlineModel& model = sidebar->coordinator().model();
            const auto* box = model.box(model.indexOf(ItemID{"operation:active"}));
            return box == nullptr ? nullptr
                                  : std::unique_ptr<QMenu>(sidebar->coordinator().makeMenu(*box, sidebar));
        };
        const std::vector<std::string> offered{"Open Operation", "Continue", "(disabled) Skip Commit\u2026",
                                               "Abort\u2026"};
        ASSERT_TRUE(eventually([&] {
            const std::unique_ptr<QMenu> shown = menu();
            return shown && menuTitles(*shown) == offered;
        }));

        // Abort asks for the operation workspace's confirmation.
        titled(*menu(), "Abort\u2026")->trigger();
        EXPECT_TRUE(store->subStores().operations->isAbortConfirmationPresented());
        // Puts the confirmation away again; the operation still being there shows that Abort only
        // asked.
        store->subStores().operations->setAbortConfirmationPresented(false);
        ASSERT_TRUE(store->snapshot().operationContext);

        // The temporary menu lives until the end of this full expression, so its action is still
        // alive while it is triggered.
        titled(*menu(), "Continue")->trigger();
        // Waits for the loading to end as well, so the checks below read a repository at rest.
        ASSERT_TRUE(eventually([&] { return !store->snapshot().operationContext && !store->isLoading(); }));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_EQ(withoutNewline(repository.git({"log", "-1", "--format=%s"})), test.continuedSubject);
        EXPECT_EQ(repository.readFile("a.txt"), "resolved\n");
        window->close();
    }
}

} // namespace repository_window_commands_tests
} // namespace vandrel
