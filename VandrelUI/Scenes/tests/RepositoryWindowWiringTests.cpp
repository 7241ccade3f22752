/*
 * Opens real windows over temporary repositories, many of them with a bare remote, and checks that
 * a change made in one place reaches the others: toolbar, menus, palette, sheets, sidebar,
 * settings, library, stored records and Git itself. A command usually goes to the window's
 * RepositoryStore, which works with its sub-stores; their announcements come on a later turn of
 * the event loop, and the views and the keyboard follow. The tests therefore act, poll with
 * eventually and only then compare. Those that must control when a fetch happens switch automatic
 * fetching off before building the window manager. The tests at the end open no window and check
 * the functions that decide which window state is stored and restored.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Configuration/GitConfigurationEditor.hpp"
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Palette/CommandPaletteView.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/RepositoryWindowSubStores.hpp"
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/Settings/VandrelSettingsView.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"
#include "VandrelUI/Sync/SyncSheets.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QScopeGuard>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_window_wiring_tests {

using scene_testing::commandsOf;
using testing::eventually;
using testing::TemporaryRepository;
using ItemID = RepositoryNavigatorItemID;

// The stored preference behind automatic fetching. Tests write it before they build the manager,
// so the window opens with it; a fetch in the background could otherwise move the remote-tracking
// branch or change the receipts under test.
constexpr std::string_view automaticFetchKey = "sync.automaticFetchCurrentUpstream";

// Takes trailing newlines and spaces off Git's output, so that a count printed as "1\n" compares
// equal to "1". Leading blanks stay, and an empty text is returned as it is.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// A repository on main with one commit, published to the bare remote "origin" and tracking it.
struct PublishedRepository {
    // Declared before origin on purpose: members are initialised in the order of their
    // declaration, and the initialiser of origin makes its remote from this repository.
    TemporaryRepository repository = TemporaryRepository::create();
    TemporaryRepository origin;

    PublishedRepository() : origin(prepared(repository).makeBareRemote("origin")) {}

    // Makes the first commit before the remote is created, so that there is a main branch to
    // publish, and returns the same repository so the call fits into the member initialiser.
    static TemporaryRepository& prepared(TemporaryRepository& repository) {
        repository.commitFile("a.txt", "a\n", "first");
        return repository;
    }

    // A commit on main that another clone pushes to the remote; its object ID.
    std::string pushFromAnotherClone() const {
        // The clone is a separate temporary repository that goes away on return; only the bare
        // remote keeps the new commit. The published repository is not touched, so its origin/main
        // stays one commit behind until something fetches.
        TemporaryRepository other = TemporaryRepository::create();
        other.addRemote("origin", origin.path().string());
        other.git({"fetch", "--quiet", "origin"});
        // Sets the clone's main to the tip just fetched, so the commit made next has it as its
        // parent and the plain push below is a fast-forward.
        other.git({"checkout", "--quiet", "-B", "main", "origin/main"});
        other.commitFile("b.txt", "b\n", "second");
        other.git({"push", "--quiet", "origin", "main"});
        return trimmed(other.revParse("HEAD"));
    }
};

// Real windows of the application, each over its session, its window store and the stores the window
// builds for its sidebar and its remotes.
class RepositoryWindowWiring : public scene_testing::SceneFixture {
protected:
    static std::shared_ptr<RepositoryStore> storeOf(WindowHost* window) {
        return window->sceneView()->store();
    }
    // The window holds this store through a more general type. The cast gives null when the store
    // is of another kind, so a test that may meet this checks the result first.
    static std::shared_ptr<RepositorySyncStore> syncOf(WindowHost* window) {
        return std::dynamic_pointer_cast<RepositorySyncStore>(storeOf(window)->subStores().sync);
    }
    static std::shared_ptr<RepositoryNavigatorStore> navigatorOf(WindowHost* window) {
        return std::dynamic_pointer_cast<RepositoryNavigatorStore>(storeOf(window)->subStores().navigator);
    }
    static void activate(QWidget* window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The keyboard focus comes to rest on the named widget of the window.
    static ::testing::AssertionResult focusRestsOn(WindowHost* window, const char* name) {
        // Looks the widget up once and then polls the application's focus, so stops the keyboard
        // makes on the way do not fail the check. A failure names the widget that has the focus
        // instead, which EXPECT_TRUE prints.
        QWidget* expected = find(window, name);
        if (expected == nullptr) {
            return ::testing::AssertionFailure() << "no " << name;
        }
        if (eventually([&] { return QApplication::focusWidget() == expected; })) {
            return ::testing::AssertionSuccess();
        }
        QWidget* focused = QApplication::focusWidget();
        return ::testing::AssertionFailure()
               << "focus on " << (focused != nullptr ? focused->objectName().toStdString() : "nothing");
    }
};

TEST_F(RepositoryWindowWiring, TheSidebarShowsTheBranchesAndTheToolbarsFetchUpdatesTheRemote) {
    PublishedRepository published;
    // The slash in the name is what gives the sidebar a folder: the wait below looks for
    // "folder:local:feature" beside the plain row of main.
    published.repository.createBranch("feature/login");
    // This commit exists only on the remote, so the window's repository can come to have it only
    // by fetching.
    const std::string pushed = published.pushFromAnotherClone();
    // Only the toolbar fetches here.
    defaults_->setBoolean(automaticFetchKey, false);

    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = openLoaded(manager, published.repository.path());
    ASSERT_TRUE(window);

    // The navigator replaced the sidebar's placeholder and lists the branches in folders.
    auto* sidebar = find(window, "vandrel.repositoryWorkspace.sidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->findChild<QWidget*>("vandrel.workspace.placeholder.sidebar"), nullptr);
    ASSERT_NE(sidebar->findChild<RepositoryNavigatorView*>("vandrel.repositoryNavigator"), nullptr);
    const std::shared_ptr<RepositoryNavigatorStore> navigator = navigatorOf(window);
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(eventually([&] {
        // Equal generations mean that the tree asked for last is the one installed; without this,
        // the lookups could read a tree that is about to be replaced.
        return navigator->installedGeneration() == navigator->buildGeneration() &&
               navigator->tree().find(ItemID{"ref:refs/heads/main"}) != nullptr &&
               navigator->tree().find(ItemID{"folder:local:feature"}) != nullptr;
    }));

    auto* fetch = window->findChild<QAction*>("vandrel.fetch");
    ASSERT_NE(fetch, nullptr);
    // The action is enabled only once the window is ready for it, and triggering a disabled
    // QAction does nothing.
    ASSERT_TRUE(eventually([&] { return fetch->isEnabled(); }));
    // The menu's Fetch names the upstream's remote, which only the sync store knows.
    EXPECT_EQ(commandsOf(window)->action("vandrel.menu.action.fetch")->toolTip().toStdString(),
              "Fetch and prune \u2068origin\u2069. Your working files will not change.");
    fetch->trigger();

    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    ASSERT_NE(sync, nullptr);
    // There is no entry for the remote until a fetch has been noted, so the iterator is compared
    // with end() before its value is read.
    ASSERT_TRUE(eventually([&] {
        const auto status = sync->remoteFetchStatus().find("origin");
        return status != sync->remoteFetchStatus().end() &&
               std::holds_alternative<RemoteFetchStatus::Succeeded>(status->second.value);
    }));
    // Asks Git itself, so the fetch is shown to have moved the remote-tracking branch and not just
    // the store's status.
    EXPECT_EQ(trimmed(published.repository.revParse("refs/remotes/origin/main")), pushed);
    window->close();
}

// Fails: the reopened sidebar does not find the pin and grouping yet; kept to show the gap.
TEST_F(RepositoryWindowWiring, SidebarStateSurvivesClosingAndReopeningTheWindow) {
    PublishedRepository published;
    published.repository.createBranch("e");
    {
        VandrelWindowManager manager(inputs());
        WindowHost* window = openLoaded(manager, published.repository.path());
        const std::shared_ptr<RepositoryNavigatorStore> navigator = navigatorOf(window);
        navigator->togglePin("refs/heads/e");
        navigator->setGroupsBranchesByPrefix(false);
        window->close();
        QApplication::processEvents();
    }
    VandrelWindowManager relaunched(inputs());
    WindowHost* window = openLoaded(relaunched, published.repository.path());
    const std::shared_ptr<RepositoryNavigatorStore> navigator = navigatorOf(window);
    EXPECT_EQ(navigator->pinnedReferenceNames(), std::vector<std::string>{"refs/heads/e"});
    EXPECT_FALSE(navigator->groupsBranchesByPrefix());
    window->close();
}

// The sync store keeps the time of the window's own fetch across a reopen, though with automatic
// fetching off no coordinator update ever records it; a window without a fetch writes nothing.
TEST_F(RepositoryWindowWiring, TheSyncStoresFetchTimeSurvivesClosingAndReopeningTheWindow) {
    PublishedRepository published;
    defaults_->setBoolean(automaticFetchKey, false);
    // Reads the stored record of this repository by its path. The answer is empty both when no
    // record exists and when the record holds no sync state, so the first check below covers
    // either case.
    const auto syncData = [&]() -> std::optional<ByteBuffer> {
        for (const auto& record : container_->mainContext().fetchAll<RepositoryRecord>()) {
            if (record->path == published.repository.path().string()) {
                return record->syncStateData;
            }
        }
        return std::nullopt;
    };
    {
        // The first round opens and closes a window without fetching, in a block of its own so
        // that the manager is gone before the store is read.
        VandrelWindowManager manager(inputs());
        WindowHost* window = openLoaded(manager, published.repository.path());
        window->close();
        // Gives whatever the close left queued a turn of the event loop before the manager is
        // destroyed.
        QApplication::processEvents();
    }
    EXPECT_EQ(syncData(), std::nullopt);

    // Declared outside the block because the time the first window saw is compared with the stored
    // one and with what the reopened window reports.
    std::optional<Date> fetchedAt;
    {
        VandrelWindowManager manager(inputs());
        WindowHost* window = openLoaded(manager, published.repository.path());
        auto* fetch = window->findChild<QAction*>("vandrel.fetch");
        ASSERT_NE(fetch, nullptr);
        ASSERT_TRUE(eventually([&] { return fetch->isEnabled(); }));
        fetch->trigger();
        const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
        ASSERT_TRUE(eventually([&] {
            const auto status = sync->remoteFetchStatus().find("origin");
            if (status == sync->remoteFetchStatus().end()) {
                return false;
            }
            // Other outcomes give a null pointer here and the poll goes on. The time is taken from
            // the very result that ends the wait.
            const auto* succeeded = std::get_if<RemoteFetchStatus::Succeeded>(&status->second.value);
            if (succeeded != nullptr) {
                fetchedAt = succeeded->at;
            }
            return succeeded != nullptr;
        }));
        // The store announces its change on the next turn of the event loop; the window takes it then.
        const std::shared_ptr<RepositoryWindowStateStore> windowState = window->sceneView()->windowState();
        // Either the window holds the new state and has yet to write it, or it is already in the
        // record. Closing before one of the two is true could lose the fetch time.
        ASSERT_TRUE(eventually([&] { return windowState->pendingSyncStateData() || syncData(); }));
        window->close();
        QApplication::processEvents();
    }
    const std::optional<ByteBuffer> saved = syncData();
    ASSERT_TRUE(saved.has_value());
    // The record keeps bytes, so they are decoded before they are compared. A remote missing from
    // the decoded map makes at() throw, which fails the test as well.
    const std::optional<RepositorySyncRestorationState> decoded =
        RepositorySyncRestorationState::decode(std::string(saved->bytes.begin(), saved->bytes.end()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->lastSuccessfulFetchByRemote.at("origin"), *fetchedAt);

    // The new manager works over the same container, and automatic fetching is still off, so the
    // time it reports can only come from the stored record.
    VandrelWindowManager relaunched(inputs());
    WindowHost* window = openLoaded(relaunched, published.repository.path());
    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    EXPECT_EQ(sync->lastSuccessfulFetch("origin"), fetchedAt);
    EXPECT_EQ(sync->fetchState().lastSuccessfulFetchByRemote.at("origin"), *fetchedAt);
    window->close();
}

TEST_F(RepositoryWindowWiring, CtrlShiftPOpensThePaletteAndTheMenuReachesTheSidebarFilter) {
    PublishedRepository published;
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    VandrelMainMenuCommands* commands = commandsOf(window);
    EXPECT_TRUE(commands->action("vandrel.menu.commandPalette")->isEnabled());
    EXPECT_TRUE(commands->action("vandrel.menu.filterBranches")->isEnabled());

    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QPointer<CommandPaletteView> palette;
    ASSERT_TRUE(eventually([&] {
        palette = window->findChild<CommandPaletteView*>("vandrel.commandPalette");
        return palette && palette->isVisible();
    }));
    // The palette is a part of the repository window or sits over it, rather than belonging to
    // some other window.
    EXPECT_EQ(palette->parentWidget()->window(), window);
    EXPECT_TRUE(storeOf(window)->isCommandPalettePresented());
    // Dismissing the view has to clear the store's flag too, because the flag is what the rest of
    // the window goes by.
    palette->reject();
    ASSERT_TRUE(eventually([&] { return !storeOf(window)->isCommandPalettePresented(); }));

    window->close();
}

// Ctrl+F belongs to the diff's find while the diff has the focus, and to Filter Branches… elsewhere.
TEST_F(RepositoryWindowWiring, CtrlFFindsInTheDiffWithTheFocusAndFiltersBranchesElsewhere) {
    PublishedRepository published;
    // Adds one line to the committed file, so the unstaged diff has text to find and the word
    // "changed" occurs in it once.
    published.repository.writeFile("a.txt", "a\nchanged\n");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    store->selectChange(ChangeSelection{.path = RepositoryPath::fromText("a.txt"), .staged = false});
    DiffTableView* table = nullptr;
    ASSERT_TRUE(eventually([&] {
        // Several diff tables may share this name, so the visible one that already has a file is
        // taken. A table found earlier is kept when the later ones do not qualify.
        for (DiffTableView* shown : window->findChildren<DiffTableView*>("vandrel.diff.table")) {
            table = shown->isVisible() && shown->rowModel()->file() != nullptr ? shown : table;
        }
        return table != nullptr;
    }));
    DiffSurfaceView* surface = nullptr;
    // Climbs from the table through its parents and stops at the first diff surface, which is the
    // one that owns the find bar for this table.
    for (QWidget* up = table; up != nullptr && surface == nullptr; up = up->parentWidget()) {
        surface = qobject_cast<DiffSurfaceView*>(up);
    }
    ASSERT_NE(surface, nullptr);
    TextFindBar* bar = surface->findBar();
    VandrelMainMenuCommands* commands = commandsOf(window);
    // A running count of requests, noted here so that later checks can tell no request from
    // exactly one more.
    const std::uint64_t filterRequests = store->navigatorFilterFocusRequest();

    // The menu's Find depends on where the focus is. Calling update() brings the actions in line
    // at once, so the check after it needs no wait.
    table->setFocus();
    commands->update();
    EXPECT_TRUE(commands->action("vandrel.menu.find")->isEnabled());
    // The key must open the bar and leave the count of filter requests alone; both together show
    // that only one of the two owners answered it.
    QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isOpen());
    EXPECT_EQ(store->navigatorFilterFocusRequest(), filterRequests);
    // Typed in capitals while the file has "changed", so the single match also shows that the
    // search ignores case.
    QTest::keyClicks(bar->field(), "CHANGED");
    ASSERT_TRUE(eventually([&] { return surface->findResult().count() == 1; }));
    // Escape closes the bar and returns the focus to the table. That is asserted, because the
    // menu's Find is tried next and acts on the diff only from there.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isOpen());
    ASSERT_EQ(QApplication::focusWidget(), table);
    commands->action("vandrel.menu.find")->trigger();
    EXPECT_TRUE(bar->isOpen());
    QTest::keyClick(bar->field(), Qt::Key_Escape);

    // Away from the diff, the key and the menu are the branch filter's again.
    QWidget* elsewhere = nullptr;
    // Takes the first visible item view that is not a diff table; once one is found, the
    // conditional keeps it for the rest of the loop.
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        elsewhere = elsewhere == nullptr && view->isVisible() && qobject_cast<DiffTableView*>(view) == nullptr
                        ? view
                        : elsewhere;
    }
    ASSERT_NE(elsewhere, nullptr);
    elsewhere->setFocus();
    ASSERT_FALSE(table->hasFocus());
    commands->update();
    EXPECT_FALSE(commands->action("vandrel.menu.find")->isEnabled());
    // Sent to whatever widget has the focus now. The bar has to stay closed and the count has to
    // rise by one, not more.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(store->navigatorFilterFocusRequest(), filterRequests + 1);
    window->close();
}

// A real window offers what its menus and palette list: Repository ▸ Create Tag… opens the tag editor,
// Push Selected Tag… is offered once a tag is selected in Tags, and the palette's Compare… shows Compare.
TEST_F(RepositoryWindowWiring, TheTagItemsOfTheMenuAndThePalettesCompareRunInARealWindow) {
    PublishedRepository published;
    // Gives the Tags section one tag to list and select; without a selected tag there is nothing
    // to push.
    published.repository.git({"tag", "v1"});
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    VandrelMainMenuCommands* commands = commandsOf(window);
    // Updates the actions by hand, so that their enabled state can be read without waiting for the
    // store's announcement.
    commands->update();
    QAction* createTag = commands->action("vandrel.menu.createTag");
    ASSERT_TRUE(createTag->isEnabled());
    createTag->trigger();
    ASSERT_TRUE(eventually([&] { return store->subStores().tags->isCreatePresented(); }));
    // The editor is put away, and the wait below covers the push sheet too, so the next step
    // starts with neither of them shown.
    store->subStores().tags->dismissCreate();
    ASSERT_TRUE(eventually([&] { return !store->subStores().tags->isCreateOrPushPresented(); }));

    store->selectSection(RepositorySection::tags);
    // The tags are read after their section is shown, so the selection has to wait until the list
    // holds something. It then goes by the full reference name, not by "v1".
    ASSERT_TRUE(eventually([&] { return !store->subStores().tags->references().empty(); }));
    store->subStores().tags->select(std::string("refs/tags/v1"));
    // Choosing a tag changes what the menu may offer, so the actions are brought up to date again
    // before Push Selected Tag is read.
    commands->update();
    QAction* pushTag = commands->action("vandrel.menu.pushSelectedTag");
    ASSERT_TRUE(pushTag->isEnabled());
    pushTag->trigger();
    ASSERT_TRUE(eventually([&] { return store->subStores().tags->isPushPresented(); }));
    store->subStores().tags->dismissPush();
    ASSERT_TRUE(eventually([&] { return !store->subStores().tags->isCreateOrPushPresented(); }));

    // Leaves the Tags section first, so that arriving in Compare at the end is a change the
    // palette's command has made.
    store->selectSection(RepositorySection::workingCopy);
    store->setCommandPalettePresented(true);
    QPointer<CommandPaletteView> palette;
    ASSERT_TRUE(eventually([&] {
        palette = window->findChild<CommandPaletteView*>("vandrel.commandPalette");
        return palette && palette->isVisible();
    }));
    const std::vector<CommandPaletteCommand> listed = palette->visibleCommands();
    // Finds the command by its identifier through a projection. The iterator is compared with
    // end() before it is read, as the palette lists only what it currently shows.
    const auto compare = std::ranges::find(listed, std::string("compare"), &CommandPaletteCommand::id);
    ASSERT_NE(compare, listed.end());
    ASSERT_TRUE(compare->isEnabled);
    palette->runCommand(*compare);
    EXPECT_TRUE(eventually([&] { return store->selectedSection() == RepositorySection::compare; }));

    window->close();
}

// No Activity & Recovery window is open: the toolbar's Activity opens one over this repository and brings
// it forward; the palette's command does the same once the repository window is in front again; the
// toolbar stays usable, and Ctrl+Q in the Activity window quits as from any other window.
TEST_F(RepositoryWindowWiring, TheToolbarsActivityOpensFiltersAndRaisesTheActivityWindow) {
    PublishedRepository published;
    defaults_->setBoolean(automaticFetchKey, false);
    VandrelWindowManager manager(inputs());
    // Counts the requests to end the application. The callback stands in place of really ending
    // it, so the test process lives on and can check that there was exactly one.
    int ends = 0;
    manager.setApplicationEnd([&] { ++ends; });
    QPointer<WindowHost> window = openLoaded(manager, published.repository.path());
    ASSERT_TRUE(window);
    activate(window);
    ASSERT_EQ(manager.activityWindow(), nullptr);
    // The window's scope is compared as a resolved path, and a temporary folder may be reached
    // through a symbolic link, so the link is followed here first.
    const std::string path = std::filesystem::canonical(published.repository.path()).string();
    // The window must exist, be visible, be the active one and be limited to this repository. It
    // is looked up at each call because there is none before the first request.
    const auto showsThisRepository = [&] {
        ActivityRecoveryWindow* activity = manager.activityWindow();
        return activity != nullptr && activity->isVisible() && QApplication::activeWindow() == activity &&
               activity->view()->store().repositoryScopePath() == std::optional(path);
    };

    auto* fetch = window->findChild<QAction*>("vandrel.fetch");
    auto* activityItem = window->findChild<QAction*>("vandrel.activity");
    ASSERT_NE(activityItem, nullptr);
    ASSERT_TRUE(eventually([&] { return fetch->isEnabled() && activityItem->isEnabled(); }));
    activityItem->trigger();
    ASSERT_TRUE(eventually(showsThisRepository));
    // Kept to show two things later: that the second request raises this same window, and that
    // quitting deletes it.
    QPointer<ActivityRecoveryWindow> activity = manager.activityWindow();
    EXPECT_EQ(activity->view()->store().repositoryScopeDisplayName(),
              std::optional(window->sceneView()->displayName().toStdString()));
    EXPECT_TRUE(fetch->isEnabled());
    EXPECT_TRUE(activityItem->isEnabled());

    // Back in the repository window with the scope widened, the palette's command narrows and raises again.
    activity->view()->store().showAllRepositories();
    activate(window);
    // Opened through the store this time; the command itself is still clicked like a user would,
    // on its button in the palette.
    storeOf(window)->setCommandPalettePresented(true);
    QPointer<QPushButton> command;
    ASSERT_TRUE(eventually([&] {
        command = window->findChild<QPushButton*>("vandrel.commandPalette.command.activity");
        return command && command->isVisible();
    }));
    QTest::mouseClick(command, Qt::LeftButton);
    ASSERT_TRUE(eventually(showsThisRepository));
    // The same object as before, so the open window was raised and no second one was made.
    EXPECT_EQ(manager.activityWindow(), activity.data());
    ASSERT_TRUE(eventually([&] { return !storeOf(window)->isCommandPalettePresented(); }));
    EXPECT_TRUE(fetch->isEnabled());

    // Sent to the Activity window, but the effect has to reach the repository window as well: both
    // pointers turn null once their windows have been deleted.
    QTest::keyClick(activity, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return ends == 1; }));
    ASSERT_TRUE(eventually([&] { return window.isNull() && activity.isNull(); }));
}

// Pictures of the Activity & Recovery window as the toolbar's Activity opens it over a repository with a
// few records, light and dark; taken only when VANDREL_ACTIVITY_SHOTS names their folder.
TEST_F(RepositoryWindowWiring, ScreenshotsOfTheActivityWindowOpenedFromTheToolbar) {
    // With the variable unset there is no folder and the test is skipped, so an ordinary run does
    // not write pictures.
    const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_ACTIVITY_SHOTS is not set";
    }
    PublishedRepository published;
    defaults_->setBoolean(automaticFetchKey, false);
    const std::string path = std::filesystem::canonical(published.repository.path()).string();
    // One journal serves both passes and is handed to each manager as a dependency, so the light
    // and the dark picture show the same records.
    const auto journal = std::make_shared<InMemoryOperationJournal>(100);
    // Puts a finished-looking entry into the journal for this repository. Its start lies
    // secondsAgo before now and its end two seconds after the start: 3600 gives an entry that
    // began an hour ago and ended 3598 seconds ago.
    const auto record = [&](std::string title, RepositoryActivityKind kind, RepositoryActivityOutcome outcome,
                            std::optional<std::string> detail, double secondsAgo) {
        const Date started{SystemClock::shared().now().secondsSince2001 - secondsAgo};
        journal->upsertActivity(RepositoryActivityRecord::make(
            UUID::random(), std::nullopt,
            RepositoryIdentity{.stableID = UUID::random(),
                               .displayName = std::filesystem::path(path).filename().string(),
                               .canonicalPath = path},
            kind, RepositoryActivitySource::user, ActivitySubject::make(title, detail), outcome, started,
            Date{started.secondsSince2001 + 2}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt));
    };
    record("Commit", RepositoryActivityKind::commit, RepositoryActivityOutcome::completed, "First", 3600);
    record("Fetch", RepositoryActivityKind::fetch, RepositoryActivityOutcome::completed, "origin", 1800);
    record("Push Merged Commit", RepositoryActivityKind::push, RepositoryActivityOutcome::completed,
           "origin:refs/heads/main", 600);
    record("Merge topic", RepositoryActivityKind::merge, RepositoryActivityOutcome::paused, std::nullopt,
           120);

    // The palette belongs to the whole application, so the first one is kept: the light pass uses
    // it, and it is put back after the loop for the tests that follow in the same process.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        VandrelSceneInputs sceneInputs = inputs();
        sceneInputs.dependencies.activityJournal = journal;
        VandrelWindowManager manager(std::move(sceneInputs));
        // The windows are closed at the end of each pass; with an empty callback this ends
        // nothing, and the next pass can open its own.
        manager.setApplicationEnd([] {});
        QPointer<WindowHost> window = openLoaded(manager, published.repository.path());
        ASSERT_TRUE(window);
        activate(window);
        auto* activityItem = window->findChild<QAction*>("vandrel.activity");
        ASSERT_TRUE(eventually([&] { return activityItem->isEnabled(); }));
        activityItem->trigger();
        ASSERT_TRUE(eventually([&] {
            // Waits for the scope, for loading to finish and for all four entries, so that no
            // picture shows a half-filled list.
            ActivityRecoveryWindow* activity = manager.activityWindow();
            return activity != nullptr && activity->isVisible() &&
                   activity->view()->store().repositoryScopePath() == std::optional(path) &&
                   !activity->view()->store().isLoading() && activity->view()->store().records().size() == 4;
        }));
        ActivityRecoveryWindow* activity = manager.activityWindow();
        // Both pictures are taken at the same size. The turn of the event loop after it lets the
        // layout settle before the window is grabbed.
        activity->resize(ActivityRecoveryWindow::defaultSize);
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveGrab(
            *activity, *folder, dark ? "activity-from-toolbar-dark.png" : "activity-from-toolbar-light.png"));
        activity->close();
        window->close();
    }
    QApplication::setPalette(original);
}

// The toolbar's Pull and Push each put their own receipt in the bar, in place of the one before: a
// rebase's receipt left from earlier would otherwise read as what the pull did.
TEST_F(RepositoryWindowWiring, TheToolbarsPullAndPushEachReplaceTheReceiptInTheBar) {
    PublishedRepository published;
    defaults_->setBoolean(automaticFetchKey, false);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    ASSERT_TRUE(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    // Plants the leftover receipt directly instead of running a rebase. It has to be visible
    // before the pull, or its absence afterwards would prove nothing.
    store->operationPresentation().setRebaseReceipt(OperationReceipt::make(
        UUID::random(), RepositoryOperationKind::rebase, OperationReceiptOutcome::completed,
        GitReferenceName::make("refs/heads/main"), GitReferenceName::make("refs/heads/base"), 1, 0,
        std::nullopt, Date::fromUnixSeconds(0)));
    ASSERT_TRUE(eventually([&] { return workspace->operationReceipt() != nullptr; }));
    // Gives an empty text while there is no bar or no label, so a poll can run at any time. The
    // expected texts wrap names in U+2068 and U+2069, Unicode's isolating marks, which keep a
    // right-to-left name from reordering the sentence; they are part of the comparison.
    const auto headline = [&] {
        QWidget* bar = workspace->syncReceipt();
        auto* label = bar != nullptr ? bar->findChild<QLabel*>("vandrel.sync.receipt.headline") : nullptr;
        return label != nullptr ? label->text().toStdString() : std::string();
    };

    // Pushed after the window has opened. The local main has no commit of its own, so the first
    // pull can simply move forward to this one.
    const std::string pushed = published.pushFromAnotherClone();
    auto* pull = window->findChild<QAction*>("vandrel.pull");
    ASSERT_NE(pull, nullptr);
    ASSERT_TRUE(eventually([&] { return pull->isEnabled(); }));
    pull->trigger();
    ASSERT_TRUE(eventually([&] { return trimmed(published.repository.revParse("HEAD")) == pushed; }));
    // The receipt says what the pull did: a fast-forward, nothing, or a merge of both sides' commits.
    EXPECT_TRUE(eventually([&] { return headline() == "Pulled \u2068origin/main\u2069 by fast-forward"; }))
        << headline();
    // Both are checked: the view no longer shows the rebase's receipt, and the store no longer
    // holds it, so a later redraw cannot bring it back.
    EXPECT_EQ(workspace->operationReceipt(), nullptr);
    EXPECT_FALSE(store->operationPresentation().rebaseReceipt().has_value());
    // Waits until the window is idle as well as enabled, so that each pull starts after the one
    // before it, or after a refresh, has finished.
    const auto pullOnceIdle = [&] {
        ASSERT_TRUE(eventually([&] { return pull->isEnabled() && !store->isLoading(); }));
        pull->trigger();
    };
    pullOnceIdle();
    EXPECT_TRUE(eventually([&] { return headline() == "Already up to date with \u2068origin/main\u2069"; }))
        << headline();
    {
        // The other clone adds theirs.txt to the remote while this repository commits ours.txt
        // below. Each side is then one commit ahead, so the pull has to merge; the files differ,
        // so there is no conflict.
        TemporaryRepository other = TemporaryRepository::create();
        other.addRemote("origin", published.origin.path().string());
        other.git({"fetch", "--quiet", "origin"});
        other.git({"checkout", "--quiet", "-B", "main", "origin/main"});
        other.commitFile("theirs.txt", "theirs\n", "theirs");
        other.git({"push", "--quiet", "origin", "main"});
    }
    published.repository.commitFile("ours.txt", "ours\n", "ours");
    // The commit was made with Git directly, outside the window, so the store is asked to read the
    // repository again.
    store->refresh();
    pullOnceIdle();
    EXPECT_TRUE(eventually([&] { return headline() == "Pulled \u2068origin/main\u2069 with merge"; }))
        << headline();
    // Exactly one merge commit in the history: the fast-forward and the pull that found nothing
    // have added none.
    EXPECT_EQ(trimmed(published.repository.git({"rev-list", "--count", "--merges", "HEAD"})), "1");
    // Points at the pull's receipt itself. It turns null when that widget is deleted, which is how
    // the test later sees that the push replaced it.
    const QPointer<QWidget> pullReceipt = workspace->syncReceipt();

    published.repository.commitFile("c.txt", "c\n", "third");
    store->refresh();
    auto* push = window->findChild<QAction*>("vandrel.push");
    ASSERT_NE(push, nullptr);
    // Push once the window has read the new commit and nothing runs.
    const auto readyToPush = [&] {
        // An idle store may not have started the refresh yet, so the branch tip it holds is also
        // compared with HEAD. The tip is optional and tested before it is read.
        return push->isEnabled() && !store->isLoading() && store->snapshot().status.branch.objectID &&
               store->snapshot().status.branch.objectID->text().str() ==
                   trimmed(published.repository.revParse("HEAD"));
    };
    ASSERT_TRUE(eventually(readyToPush));
    push->trigger();
    ASSERT_TRUE(eventually([&] {
        // Compares the two repositories, so the push is known to have arrived before its receipt
        // is read.
        return trimmed(published.origin.revParse("main")) == trimmed(published.repository.revParse("HEAD"));
    }));
    EXPECT_TRUE(eventually([&] {
        return headline() == "Pushed \u2068main\u2069 to \u2068origin/main\u2069";
    })) << headline();
    EXPECT_TRUE(pullReceipt.isNull());

    // A failed push leaves no receipt: the last one would read as its.
    {
        // Another clone moves the remote's main forward, and this repository then commits without
        // that change. The histories have parted, so Git refuses a plain push.
        TemporaryRepository other = TemporaryRepository::create();
        other.addRemote("origin", published.origin.path().string());
        other.git({"fetch", "--quiet", "origin"});
        other.git({"checkout", "--quiet", "-B", "main", "origin/main"});
        other.commitFile("e.txt", "e\n", "elsewhere");
        other.git({"push", "--quiet", "origin", "main"});
    }
    published.repository.commitFile("d.txt", "d\n", "fourth");
    store->refresh();
    ASSERT_TRUE(eventually(readyToPush));
    // The receipt of the successful push is still there, so the test can see it go.
    ASSERT_TRUE(store->operationPresentation().syncReceipt().has_value());
    // Noted before the push: the same tip afterwards means that the remote took nothing.
    const std::string remoteTip = trimmed(published.origin.revParse("main"));
    push->trigger();
    // Read right after the trigger, without a wait: the old receipt has to go when the push
    // starts, not when its failure comes back.
    EXPECT_FALSE(store->operationPresentation().syncReceipt().has_value());
    ASSERT_TRUE(eventually([&] { return !store->isLoading(); }));
    EXPECT_EQ(trimmed(published.origin.revParse("main")), remoteTip);
    EXPECT_TRUE(eventually([&] { return workspace->syncReceipt() == nullptr; }));
    window->close();
}

// The Complete Merge button goes away with the merge it completed, and the operation's list with it:
// the keyboard goes to what the window now shows, not to the sidebar's filter field (the next stop of
// the window's focus chain) nor to the first field of the page shown next: to the working copy's list,
// and once the merge's receipt has been told, to the receipt, as after a merge the sheet ran.
// A stopped merge whose conflict is resolved and staged, ready for Complete Merge.
static void prepareResolvedMerge(TemporaryRepository& repository) {
    // Both branches start from "a" and replace the same line, with "a topic" and with "a main", so
    // merging topic into main must stop on a conflict.
    repository.commitFile("a.txt", "a\n", "first");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("a.txt", "a topic\n", "topic edit");
    repository.checkout("main");
    repository.commitFile("a.txt", "a main\n", "main edit");
    // The merge has to fail here. A merge that succeeded would leave nothing for the window to
    // complete.
    ASSERT_NE(repository.tryGit({"merge", "topic"}).exitCode, 0);
    // Writes the resolution and stages it but does not commit, so Git still counts the merge as in
    // progress.
    repository.writeFile("a.txt", "a both\n");
    repository.stage({"a.txt"});
}

// Whether the receipt has been told (and has given the keyboard to its button, or left it).
static bool receiptTold(RepositoryWorkspaceView& workspace) {
    // No receipt yet counts as not told. Once there is one, none of its announcers may be waiting;
    // none_of is also true for an empty list, so a receipt without announcers counts as told.
    QWidget* receipt = workspace.mergeReceipt();
    if (receipt == nullptr) {
        return false;
    }
    const QList<SettledStatusAnnouncer*> announcers = receipt->findChildren<SettledStatusAnnouncer*>();
    return std::none_of(announcers.begin(), announcers.end(),
                        [](const SettledStatusAnnouncer* announcer) { return announcer->isWaiting(); });
}

// Opens the operation section of `window` and waits for Complete Merge to be ready; none when it never is.
static QPushButton* readyCompleteButton(WindowHost* window, RepositoryStore& store) {
    store.selectSection(RepositorySection::operation);
    QPushButton* complete = nullptr;
    // The button is looked up again in each poll, as the section may build it late. It is returned
    // only if the wait succeeded, so a button that was found but stayed disabled is not handed
    // out.
    const bool ready = eventually([&] {
        complete = window->findChild<QPushButton*>("vandrel.merge.complete");
        return complete != nullptr && complete->isVisible() && complete->isEnabled();
    });
    return ready ? complete : nullptr;
}

TEST_F(RepositoryWindowWiring, CompletingAMergeLeavesTheFocusInTheWorkspaceNotTheSidebarFilter) {
    TemporaryRepository repository = TemporaryRepository::create();
    prepareResolvedMerge(repository);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    QPushButton* complete = readyCompleteButton(window, *store);
    ASSERT_NE(complete, nullptr);
    // Collects the object name of each widget that gets the focus, in order, with an empty text
    // for no widget. This makes a stop visible that is over before a poll could see it.
    std::vector<std::string> focused;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            focused.push_back(now != nullptr ? now->objectName().toStdString() : std::string());
        });
    // A failed assertion returns early: the window's end must not write to the list after it is gone.
    const auto unwatched = qScopeGuard([&watch] { QObject::disconnect(watch); });
    QTest::mouseClick(complete, Qt::LeftButton);
    // The finished merge leaves the operation's workspace, the list that had the focus with it.
    ASSERT_TRUE(eventually([&] {
        // The list may have been deleted or merely hidden; either means that it can no longer hold
        // the keyboard.
        auto* files = window->findChild<QWidget*>("vandrel.operation.files");
        return !store->snapshot().operationContext.has_value() &&
               store->selectedSection() != RepositorySection::operation &&
               (files == nullptr || !files->isVisible());
    }));
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    // The receipt takes the keyboard only when it has been told, so checking the focus sooner
    // would catch it on an earlier stop.
    ASSERT_TRUE(eventually([&] { return receiptTold(*workspace); }));
    EXPECT_TRUE(focusRestsOn(window, "vandrel.merge.receipt.showInHistory"));
    // Ends the recording before the list is read. The guard above disconnects once more on
    // leaving, which Qt accepts for a connection that is already gone.
    QObject::disconnect(watch);
    // Before the receipt took it, the keyboard rested on the list, wherever Qt had left it on the way.
    EXPECT_NE(std::ranges::find(focused, "vandrel.workingCopy.files"), focused.end())
        << ::testing::PrintToString(focused);
    window->close();
}

// The user clicks into the file filter and types while the merge's receipt waits to be told: the receipt
// is heard, and the keyboard stays where the user put it.
TEST_F(RepositoryWindowWiring, AReceiptToldAfterTheUserMovedOnLeavesTheKeyboardWhereTheyPutIt) {
    TemporaryRepository repository = TemporaryRepository::create();
    prepareResolvedMerge(repository);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    QPushButton* complete = readyCompleteButton(window, *store);
    ASSERT_NE(complete, nullptr);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    // The user is slower than the program's rest on a busy machine; so is this test, unless the rest is
    // longer than its steps.
    SettledStatusAnnouncer::setQuietTimeOfNewAnnouncers(std::chrono::seconds(3));
    // The quiet time is a setting of the class, shared by the whole process and taken up by
    // announcers made later. The guard restores it on each way out of the test, a failed assertion
    // included, so that other tests keep the usual time.
    const auto restored = qScopeGuard(
        [] { SettledStatusAnnouncer::setQuietTimeOfNewAnnouncers(SettledStatusAnnouncer::quietTime); });
    QTest::mouseClick(complete, Qt::LeftButton);
    // The window has moved the keyboard to the list it shows, and the receipt waits for it to rest.
    QLineEdit* filter = nullptr;
    // Waits for the moment between two steps: the receipt exists, the list has the keyboard and
    // the filter can be clicked, but the announcement has yet to be made.
    ASSERT_TRUE(eventually([&] {
        filter = window->findChild<QLineEdit*>("vandrel.workingCopy.filter");
        QWidget* focused = QApplication::focusWidget();
        return workspace->mergeReceipt() != nullptr && filter != nullptr && filter->isVisible() &&
               focused != nullptr && focused->objectName() == "vandrel.workingCopy.files";
    }));
    // The receipt starts watching for the user from the turn after it appeared, as no person's click
    // could come sooner; the test's could, had it not let that turn pass.
    QCoreApplication::processEvents();
    // Makes sure that the announcement is still pending. If it had been made already, the click
    // would come after it and the test would check nothing.
    ASSERT_FALSE(receiptTold(*workspace));
    QTest::mouseClick(filter, Qt::LeftButton);
    QTest::keyClicks(filter, QStringLiteral("a.t"));
    // With the quiet time at three seconds, the click and the typing fall inside the wait; only
    // now may the receipt speak up.
    ASSERT_TRUE(eventually([&] { return receiptTold(*workspace); }));
    EXPECT_TRUE(focusRestsOn(window, "vandrel.workingCopy.filter"));
    // The whole text arriving in the filter shows that the keyboard was not taken away in the
    // middle of the typing.
    EXPECT_EQ(filter->text(), QStringLiteral("a.t"));
    window->close();
}

// A section chosen by its key while a receipt's button has the keyboard: the keyboard goes to what the
// section shows, not staying in the receipt's bar above it, also when the section was shown already.
TEST_F(RepositoryWindowWiring, ASectionChosenFromAReceiptTakesTheKeyboardToWhatItShows) {
    TemporaryRepository repository = TemporaryRepository::create();
    prepareResolvedMerge(repository);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    QPushButton* complete = readyCompleteButton(window, *store);
    ASSERT_NE(complete, nullptr);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    QTest::mouseClick(complete, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return receiptTold(*workspace); }));
    // An ASSERT, because both halves of the test start with the keyboard on the receipt's button.
    ASSERT_TRUE(focusRestsOn(window, "vandrel.merge.receipt.showInHistory"));

    const auto focusedName = [] {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr ? focused->objectName().toStdString() : std::string("nothing");
    };
    // The working copy is already the chosen section, so the key changes no section and the
    // keyboard has to move all the same.
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(eventually([&] { return focusedName() == "vandrel.workingCopy.files"; })) << focusedName();

    // Puts the focus back on the button by hand, so the second half starts from the receipt again,
    // this time with a key that does change the section.
    workspace->mergeReceipt()->findChild<QWidget*>("vandrel.merge.receipt.showInHistory")->setFocus();
    ASSERT_TRUE(focusRestsOn(window, "vandrel.merge.receipt.showInHistory"));
    // The key goes to the focused button, as a real press would, and has to reach the window's
    // command from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store->selectedSection() == RepositorySection::history; }));
    EXPECT_TRUE(eventually([&] { return focusedName() == "vandrel.history.table"; })) << focusedName();
    // The receipt stays, for a later look.
    EXPECT_NE(workspace->mergeReceipt(), nullptr);
    window->close();
}

// A control that goes away while the store has chosen another section but not yet announced it (its
// announcement is queued, as after a finished merge): the keyboard waits for the columns to show that
// section, rather than staying where Qt left it, in the sidebar's filter.
TEST_F(RepositoryWindowWiring, AStrayFocusWaitsForTheSectionTheStoreHasChosenToBeShown) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    // An uncommitted change, so that the working copy has a file to list.
    repository.writeFile("a.txt", "a changed\n");

    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    RepositoryWorkspaceColumns* columns = workspace->columns();
    // The working copy is shown once before moving to Tags, so its list exists already and has to
    // be shown again rather than built for the first time.
    store->selectSection(RepositorySection::workingCopy);
    ASSERT_TRUE(eventually([&] {
        QWidget* files = find(window, "vandrel.workingCopy.files");
        return files != nullptr && files->isVisible();
    }));
    store->selectSection(RepositorySection::tags);
    ASSERT_TRUE(eventually([&] {
        // The control made below becomes a child of this page, so the page must exist, and be
        // visible, before it can hold the keyboard.
        QWidget* page = columns->sectionPage(RepositorySection::tags);
        return page != nullptr && page->isVisible();
    }));
    // One of the page's controls has the keyboard, as a finished command's button has it.
    auto* control = new QPushButton(QStringLiteral("Done"), columns->sectionPage(RepositorySection::tags));
    // A child added to a widget that is already visible stays hidden until it is shown, and a
    // hidden widget cannot receive the focus.
    control->show();
    control->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == control; }));

    // Blocking the signals opens the gap under test: the store has chosen the working copy, but
    // nobody has been told, so the workspace still shows Tags.
    store->blockSignals(true);
    store->selectSection(RepositorySection::workingCopy);
    // Qt moves the focus on when the widget that has it is disabled, which starts the search for a
    // new place.
    control->setEnabled(false);
    // The turn after the focus moved runs before the store's announcement reaches the workspace.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Qt drops signals emitted while they are blocked and does not deliver them later, so the
    // workspace is asked to update by hand in the next line.
    store->blockSignals(false);
    workspace->update();

    EXPECT_TRUE(focusRestsOn(window, "vandrel.workingCopy.files"));
    window->close();
}

// The control that had the keyboard goes while a sheet is shown: once the sheet closes, the window's
// keyboard is on the list it shows, not on nothing nor on the sidebar's first control.
TEST_F(RepositoryWindowWiring, ASheetClosedAfterTheFocusedControlWentLeavesTheKeyboardOnTheWorkspacesList) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    repository.writeFile("a.txt", "a changed\n");

    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    store->selectSection(RepositorySection::workingCopy);
    QWidget* page = nullptr;
    ASSERT_TRUE(eventually([&] {
        page = workspace->columns()->sectionPage(RepositorySection::workingCopy);
        QWidget* files = find(window, "vandrel.workingCopy.files");
        return page != nullptr && files != nullptr && files->isVisible();
    }));
    // Stands for a control of the page that has the keyboard when the sheet opens. The page owns
    // it until the test deletes it below.
    auto* control = new QPushButton(QStringLiteral("Done"), page);
    control->show();
    control->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == control; }));

    store->beginCreateTag();
    QPushButton* cancel = nullptr;
    ASSERT_TRUE(eventually([&] {
        cancel = window->findChild<QPushButton*>("vandrel.tag.cancel");
        QWidget* focused = QApplication::focusWidget();
        // Waits until the focus is in the window that holds the sheet's button, so the sheet
        // really has the keyboard before the control behind it goes.
        return cancel != nullptr && cancel->isVisible() && focused != nullptr &&
               focused->window() == cancel->window();
    }));
    // Deleted while the sheet is up, so the place to which the keyboard would have returned no
    // longer exists when the sheet closes.
    delete control;
    QTest::mouseClick(cancel, Qt::LeftButton);

    // The window's own focus, whether or not the platform made the window active again.
    EXPECT_TRUE(eventually([&] {
        return window->focusWidget() == find(window, "vandrel.workingCopy.files");
    })) << (window->focusWidget() != nullptr ? window->focusWidget()->objectName().toStdString() : "nothing");
    window->close();
}

// Run disables itself while the comparison loads: the keyboard goes on to the comparison's commits, not
// round to the sidebar's filter field.
TEST_F(RepositoryWindowWiring, RunningACompareLeavesTheFocusInTheWorkspaceNotTheSidebarFilter) {
    // The topic branch is one commit ahead of main, so the comparison has a commit to list and the
    // list can take the keyboard.
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("b.txt", "b\n", "topic file");
    repository.checkout("main");

    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    // The window holds the compare store through a more general type; the cast reaches the
    // endpoints and the result that the test needs, and is null for another kind of store.
    auto* compare = dynamic_cast<RepositoryCompareStore*>(store->subStores().compare.get());
    ASSERT_NE(compare, nullptr);
    store->selectSection(RepositorySection::compare);
    // Making a reference name gives an optional value, and the star reads it unchecked; that holds
    // here because the names are fixed and well formed.
    compare->setEndpointA(CompareEndpoint::reference(*GitReferenceName::make("refs/heads/main")));
    compare->setEndpointB(CompareEndpoint::reference(*GitReferenceName::make("refs/heads/topic")));
    QPushButton* run = nullptr;
    ASSERT_TRUE(eventually([&] {
        run = window->findChild<QPushButton*>("vandrel.compare.run");
        return run != nullptr && run->isVisible() && run->isEnabled();
    }));
    QTest::mouseClick(run, Qt::LeftButton);
    // Not loading is also true before the run has begun, so the result is awaited together with
    // it.
    ASSERT_TRUE(eventually([&] { return !compare->isLoading() && compare->comparison().has_value(); }));
    EXPECT_TRUE(focusRestsOn(window, "vandrel.compare.uniqueCommits"));
    window->close();
}

// A force push confirmed while Compare is shown puts its own receipt in the bar, in place of the one
// before, and leaves the keyboard in the workspace rather than in the sidebar's filter.
TEST_F(RepositoryWindowWiring, AForcePushFromCompareLeavesItsReceiptAndTheKeyboardInTheWorkspace) {
    PublishedRepository published;
    defaults_->setBoolean(automaticFetchKey, false);
    // Amending gives the only commit a new ID, so main and origin/main have different tips and a
    // plain push would be refused.
    published.repository.git({"commit", "--quiet", "--amend", "-m", "rewritten"});
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    // An earlier receipt is planted and seen in the bar first, so that the force push has one to
    // replace.
    store->operationPresentation().setSyncReceipt(SyncReceipt{.id = UUID::random(), .headline = "Earlier"});
    const auto headline = [&] {
        QWidget* bar = workspace->syncReceipt();
        auto* label = bar != nullptr ? bar->findChild<QLabel*>("vandrel.sync.receipt.headline") : nullptr;
        return label != nullptr ? label->text().toStdString() : std::string();
    };
    ASSERT_TRUE(eventually([&] { return headline() == "Earlier"; }));
    store->selectSection(RepositorySection::compare);
    auto* compare = dynamic_cast<RepositoryCompareStore*>(store->subStores().compare.get());
    ASSERT_NE(compare, nullptr);
    compare->setEndpointA(CompareEndpoint::reference(*GitReferenceName::make("refs/heads/main")));
    compare->setEndpointB(CompareEndpoint::reference(*GitReferenceName::make("refs/remotes/origin/main")));
    QPushButton* run = nullptr;
    ASSERT_TRUE(eventually([&] {
        run = window->findChild<QPushButton*>("vandrel.compare.run");
        return run != nullptr && run->isVisible() && run->isEnabled();
    }));
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !compare->isLoading() && compare->comparison().has_value(); }));
    QWidget* commits = find(window, "vandrel.compare.uniqueCommits");
    ASSERT_NE(commits, nullptr);
    // Puts the keyboard in the comparison before the sheet opens, so there is a place in the
    // workspace it can return to.
    commits->setFocus(Qt::MouseFocusReason);

    ASSERT_TRUE(store->beginForcePush());
    ForcePushPreview* preview = nullptr;
    ASSERT_TRUE(eventually([&] {
        preview = window->findChild<ForcePushPreview*>("vandrel.sync.forcePush");
        // The preview can be visible while it is still being prepared, so the wait covers both. If
        // it fails, the store's own error is printed.
        return preview != nullptr && preview->isVisible() && !store->isPreparingForcePush();
    })) << store->forcePushError().value_or("");
    auto* confirm = testing::awaitedChild<QPushButton>(*preview, "vandrel.sync.primary");
    ASSERT_NE(confirm, nullptr);
    // The button is enabled later than it appears, and a click on a disabled button would do
    // nothing.
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return trimmed(published.origin.revParse("main")) == trimmed(published.repository.revParse("HEAD"));
    }));
    EXPECT_TRUE(eventually([&] {
        return headline() == "Force pushed \u2068main\u2069 to \u2068origin/main\u2069";
    })) << headline();
    QWidget* sidebar = find(window, "vandrel.repositoryWorkspace.sidebar");
    ASSERT_NE(sidebar, nullptr);
    // The window's own focus, whether or not the platform made the window active again.
    EXPECT_TRUE(eventually([&] {
        // The sidebar lies inside the workspace, so being inside the workspace is not enough; the
        // second condition rules out the filter field. Any other widget there is accepted.
        QWidget* focused = window->focusWidget();
        return focused != nullptr && workspace->isAncestorOf(focused) && !sidebar->isAncestorOf(focused);
    })) <<
        [&] {
            // Builds the failure message: class and object name of the focused widget and of each
            // parent up to the window. The lambda is called on the spot, and GoogleTest evaluates
            // the streamed text only when the check has failed.
            std::string chain;
            for (QWidget* up = window->focusWidget(); up != nullptr; up = up->parentWidget()) {
                chain +=
                    std::string(up->metaObject()->className()) + " " + up->objectName().toStdString() + " < ";
            }
            return chain;
        }();
    window->close();
}

// Ctrl+Return belongs to the composer while the caret is in it and to the menu's Commit elsewhere in
// the window: each press makes exactly one commit, wherever the keyboard is.
TEST_F(RepositoryWindowWiring, CtrlReturnCommitsOnceFromTheMessageAndFromTheFileList) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    repository.writeFile("a.txt", "changed\n");
    // Staged before the window opens, which makes the first press ready; the second pass stages
    // its own file inside the loop.
    repository.stage({"a.txt"});
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    store->selectSection(RepositorySection::workingCopy);
    QAction* menuCommit = commandsOf(window)->action("vandrel.menu.commit");
    // The menu's action and the composer answer to the same keys, so one press could reach both.
    // The count of commits after each press is what tells.
    ASSERT_EQ(menuCommit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    auto* message = window->findChild<QPlainTextEdit*>("commit.message");
    ASSERT_NE(message, nullptr);
    const auto commitCount = [&] { return trimmed(repository.git({"rev-list", "--count", "HEAD"})); };

    // Each entry names the widget that has the keyboard during the press, the commit's subject and
    // the new file to stage. The first entry's file is not used, because a.txt is already staged
    // for that pass.
    const struct {
        const char* focus;
        const char* subject;
        const char* file;
    } presses[] = {{"commit.message", "From the message", "b.txt"},
                   {"vandrel.workingCopy.files", "From the file list", "c.txt"}};
    // Starts at the one commit made above and also tells the passes apart: at 1 nothing has been
    // committed by key yet. It becomes 2 after the composer's press and 3 after the list's.
    int expectedCount = 1;
    for (const auto& press : presses) {
        if (expectedCount > 1) {
            repository.writeFile(press.file, "new\n");
            repository.stage({press.file});
            store->refresh();
            ASSERT_TRUE(eventually([&] { return store->commitActionState().stagedCount == 1; }))
                << press.focus;
        }
        // The message is typed first in both passes, since Commit is waited for with a message in
        // place; only then does the keyboard move to the widget under test.
        message->setFocus();
        QTest::keyClicks(message, QString::fromUtf8(press.subject));
        ASSERT_TRUE(eventually([&] { return menuCommit->isEnabled(); })) << press.focus;
        auto* focused = window->findChild<QWidget*>(press.focus);
        ASSERT_NE(focused, nullptr) << press.focus;
        focused->setFocus();
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == focused; })) << press.focus;
        QTest::keyClick(focused, Qt::Key_Return, Qt::ControlModifier);
        ++expectedCount;
        ASSERT_TRUE(eventually([&] {
            // Git ends the subject with a newline, which the output still has here, so the
            // expected text gets one as well.
            return repository.git({"log", "-1", "--format=%s"}) == std::string(press.subject) + "\n";
        })) << press.focus;
        // The count is taken after the submission has ended. A second commit from the same press
        // would then show as one too many.
        ASSERT_TRUE(eventually([&] { return !store->commitActionState().isSubmitting; }));
        EXPECT_EQ(commitCount(), std::to_string(expectedCount)) << press.focus;
        // The composer has to be empty again, or the next pass would type its subject after the
        // old one.
        EXPECT_TRUE(eventually([&] { return message->toPlainText().isEmpty(); })) << press.focus;
    }
    window->close();
}

// A window of a repository with a remote opens with the keyboard on an element a screen reader names.
TEST_F(RepositoryWindowWiring, AWindowWithARemoteOpensOnANamedElement) {
    PublishedRepository published;
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const auto named = [&] {
        QWidget* focused = QApplication::focusWidget();
        QAccessibleInterface* element =
            focused != nullptr ? QAccessible::queryAccessibleInterface(focused) : nullptr;
        if (element != nullptr) {
            // For a list, the focused widget is the view, while a screen reader speaks the item
            // inside it. So the element's focused child is used when it has one, and the element
            // itself otherwise.
            if (QAccessibleInterface* inside = element->focusChild()) {
                element = inside;
            }
        }
        return element != nullptr && !element->text(QAccessible::Name).isEmpty();
    };
    EXPECT_TRUE(eventually(named)) << (QApplication::focusWidget() != nullptr
                                           ? QApplication::focusWidget()->metaObject()->className() +
                                                 std::string(" ") +
                                                 QApplication::focusWidget()->objectName().toStdString()
                                           : std::string("nothing"));
    window->close();
}

TEST_F(RepositoryWindowWiring, TheConfigurationItemOpensTheGitConfigurationPanel) {
    PublishedRepository published;
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    QAction* item = commandsOf(window)->action("vandrel.menu.action.configuration");
    // The menu item becomes available after the window has opened, so the trigger waits for it.
    ASSERT_TRUE(eventually([&] { return item->isEnabled(); }));
    item->trigger();
    GitConfigurationPanel* panel = nullptr;
    ASSERT_TRUE(eventually([&] {
        panel = window->findChild<GitConfigurationPanel*>("vandrel.configurationPanel");
        return panel != nullptr && panel->isVisible();
    }));
    // It opens with the keyboard on its first control.
    EXPECT_TRUE(eventually([&] {
        // The window's own focus widget is asked, so the check does not depend on the window being
        // the active one.
        QWidget* focused = window->focusWidget();
        return focused != nullptr && panel->isAncestorOf(focused);
    })) << (window->focusWidget() ? window->focusWidget()->objectName().toStdString() : "none");
    // The panel lists what Git reads for the repository, its remote among it.
    ASSERT_TRUE(eventually([&] {
        QAbstractItemModel* model = panel->table()->model();
        // Searches each cell, so the test does not depend on which row or column holds the key.
        // The key exists because the repository was given a remote named origin.
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->index(row, column).data().toString() == "remote.origin.url") {
                    return true;
                }
            }
        }
        return false;
    }));
    window->close();
}

// Identifiers are object names: nothing a screen reader meets in the window, its configuration panel and
// editor, its palette or its checkout sheet is spoken as one.
TEST_F(RepositoryWindowWiring, NoElementOfTheWindowOrItsSheetsIsNamedByAnIdentifier) {
    PublishedRepository published;
    // Taken before the second commit, so it names the older one: checking it out later is a real
    // move away from the branch's tip.
    const std::string first = published.repository.headObjectID();
    published.repository.commitFile("b.txt", "b\n", "second");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    // Collects the accessible texts on screen that begin with the prefix of the object names. It
    // scans at each call, so it is called again after each sheet has opened.
    const auto identifiers = [] {
        return testing::accessibleTextsOnScreen(
            [](const QString& text) { return text.startsWith(QStringLiteral("vandrel.")); });
    };
    // Comparing with an empty list instead of asking for emptiness makes a failure print the texts
    // that were found.
    const std::vector<std::string> none;
    EXPECT_EQ(identifiers(), none) << "window";

    QAction* configuration = commandsOf(window)->action("vandrel.menu.action.configuration");
    ASSERT_TRUE(eventually([&] { return configuration->isEnabled(); }));
    configuration->trigger();
    GitConfigurationPanel* panel = nullptr;
    ASSERT_TRUE(eventually([&] {
        panel = window->findChild<GitConfigurationPanel*>("vandrel.configurationPanel");
        // The panel's inspector is awaited as well, so the scan does not run over a panel that is
        // still being filled.
        return panel != nullptr && panel->isVisible() &&
               panel->findChild<QWidget*>("vandrel.backendInspector");
    }));
    EXPECT_EQ(identifiers(), none) << "configuration panel";
    ASSERT_TRUE(testing::clickWhenReady(*panel, "vandrel.configurationPanel.add"));
    QPointer<GitConfigurationEditor> editor;
    ASSERT_TRUE(eventually([&] {
        editor = window->findChild<GitConfigurationEditor*>("vandrel.configurationEditor");
        return editor && editor->isVisible();
    }));
    EXPECT_EQ(identifiers(), none) << "configuration editor";
    editor->reject();
    // The editor has to be gone, by deletion or by hiding, before the next sheet is opened;
    // otherwise a later scan could report its texts under the wrong label.
    ASSERT_TRUE(eventually([&] { return editor.isNull() || !editor->isVisible(); }));
    storeOf(window)->setConfigurationInspectorPresented(false);

    storeOf(window)->setCommandPalettePresented(true);
    QPointer<CommandPaletteView> palette;
    ASSERT_TRUE(eventually([&] {
        palette = window->findChild<CommandPaletteView*>("vandrel.commandPalette");
        return palette && palette->isVisible();
    }));
    EXPECT_EQ(identifiers(), none) << "palette";
    palette->reject();
    ASSERT_TRUE(eventually([&] { return !storeOf(window)->isCommandPalettePresented(); }));

    // Prepares the checkout through the store; the sheet follows when the preview is ready, which
    // is why it is polled for.
    storeOf(window)->prepareCommitCheckout(GitObjectID{first});
    QPointer<CommitCheckoutSheet> sheet;
    ASSERT_TRUE(eventually([&] {
        sheet = window->findChild<CommitCheckoutSheet*>("vandrel.commitCheckout");
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(identifiers(), none) << "checkout sheet";
    sheet->reject();
    window->close();
}

TEST_F(RepositoryWindowWiring, PushWithoutUpstreamOpensThePublishSheetOverTheWindowAndEscapePushesNothing) {
    PublishedRepository published;
    // A branch made this way from the local main has no upstream, which is what turns a push into
    // publishing.
    published.repository.git({"checkout", "--quiet", "-b", "topic"});
    defaults_->setBoolean(automaticFetchKey, false);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);

    auto* push = window->findChild<QAction*>("vandrel.push");
    ASSERT_TRUE(eventually([&] { return push->isEnabled(); }));
    // The menu reads the branch and its missing upstream from the window's sync store.
    QAction* menuPush = commandsOf(window)->action("vandrel.menu.action.push");
    // Enabled but renamed: without an upstream, the same menu item offers to publish the branch.
    EXPECT_TRUE(menuPush->isEnabled());
    EXPECT_EQ(menuPush->text(), QString::fromUtf8("Publish Branch\u2026"));
    push->trigger();
    QPointer<UpstreamEditorView> editor;
    ASSERT_TRUE(eventually([&] {
        editor = window->findChild<UpstreamEditorView*>("vandrel.sync.upstreamEditor");
        return editor && editor->isVisible();
    }));
    // The sheet belongs to this repository window, so it cannot appear over another one.
    EXPECT_EQ(editor->parentWidget()->window(), window);
    EXPECT_TRUE(editor->isPublishing());
    EXPECT_EQ(editor->findChild<QLabel*>("vandrel.sync.header.title")->text(), "Publish Branch");
    // While the review is open the window holds its automatic fetch.
    EXPECT_TRUE(storeOf(window)->isReviewPresented());

    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return editor == nullptr || !editor->isVisible(); }));
    // Escape has to drop the draft in the store too, not just hide the sheet, or the unfinished
    // publishing would still be pending.
    EXPECT_FALSE(syncOf(window)->pendingUpstreamDraft());
    EXPECT_FALSE(
        published.origin.tryGit({"rev-parse", "--verify", "--quiet", "refs/heads/topic"}).succeeded());
    window->close();
}

// Publish Branch puts its own receipt in the bar, in place of the force push's before it.
TEST_F(RepositoryWindowWiring, PublishBranchReplacesTheReceiptInTheBarWithItsOwn) {
    PublishedRepository published;
    published.repository.git({"checkout", "--quiet", "-b", "topic"});
    // The branch gets a commit of its own, so a remote branch with the same tip as HEAD can only
    // have come from this publishing.
    published.repository.commitFile("topic.txt", "topic\n", "topic work");
    defaults_->setBoolean(automaticFetchKey, false);
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    auto* workspace = window->findChild<RepositoryWorkspaceView*>("vandrel.repositoryWorkspace");
    ASSERT_NE(workspace, nullptr);
    // The earlier receipt is put in directly; its text differs from the one awaited at the end, so
    // the old one cannot be taken for the new.
    store->operationPresentation().setSyncReceipt(SyncReceipt{
        .id = UUID::random(), .headline = "Force pushed \u2068main\u2069 to \u2068origin/main\u2069"});
    const auto headline = [&] {
        QWidget* bar = workspace->syncReceipt();
        auto* label = bar != nullptr ? bar->findChild<QLabel*>("vandrel.sync.receipt.headline") : nullptr;
        return label != nullptr ? label->text().toStdString() : std::string();
    };
    ASSERT_TRUE(eventually([&] { return !headline().empty(); }));

    auto* push = window->findChild<QAction*>("vandrel.push");
    ASSERT_TRUE(eventually([&] { return push->isEnabled(); }));
    push->trigger();
    QPointer<UpstreamEditorView> editor;
    ASSERT_TRUE(eventually([&] {
        editor = window->findChild<UpstreamEditorView*>("vandrel.sync.upstreamEditor");
        return editor && editor->isVisible();
    }));
    // The same editor also serves for choosing an upstream, so the test first makes sure that it
    // is in its publishing mode.
    ASSERT_TRUE(editor->isPublishing());
    auto* confirm = testing::awaitedChild<QPushButton>(*editor, QStringLiteral("vandrel.sync.primary"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        // Waits for the branch to exist on the remote before its tip is read; tryGit reports a
        // missing reference as a failed result, which the poll can simply repeat.
        return published.origin.tryGit({"rev-parse", "--verify", "--quiet", "refs/heads/topic"}).succeeded();
    }));
    EXPECT_EQ(trimmed(published.origin.revParse("topic")), trimmed(published.repository.revParse("HEAD")));
    EXPECT_TRUE(eventually([&] {
        return headline() == "Published \u2068topic\u2069 to \u2068origin/topic\u2069";
    })) << headline();
    window->close();
}

TEST_F(RepositoryWindowWiring, TheWindowsVisibilityReachesItsSyncStore) {
    PublishedRepository published;
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    // Both flags are awaited first, so that the changes below start from a window that is visible
    // and active.
    ASSERT_TRUE(eventually([&] { return sync->isVisible && sync->isApplicationActive; }));
    // Minimising has to clear both flags: the window can no longer be seen and is no longer in
    // front.
    window->showMinimized();
    EXPECT_TRUE(eventually([&] { return !sync->isVisible && !sync->isApplicationActive; }));
    window->showNormal();
    // Only the visibility is awaited here, since restoring a window does not promise that the
    // platform also makes it active.
    EXPECT_TRUE(eventually([&] { return sync->isVisible; }));
    window->close();
}

// "Allow Automatic Fetch" in Vandrel Settings reaches a window that is already open: switched on, the
// window fetches its upstream when it next comes to the front; switched off, it stops, and its Repository
// menu says the switch is paused in Vandrel Settings.
TEST_F(RepositoryWindowWiring, TheSettingsAutomaticFetchSwitchReachesAnOpenWindow) {
    PublishedRepository published;
    published.pushFromAnotherClone();
    // Stands in for Git and keeps a log of the command lines, so the test can count the fetches
    // that the window itself starts.
    scene_testing::RecordingGitScript recording(folder_.path());
    recording.write();
    defaults_->setBoolean(automaticFetchKey, false);
    VandrelWindowManager manager(inputs({folderURL(recording.git())}));
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    QAction* paused = commandsOf(window)->action("vandrel.menu.automaticFetchPaused");
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->text().toStdString(), MainMenuText::pausedInSettings);
    // With the preference off from the start, the menu's notice has to be visible as soon as the
    // window is loaded, and the sync store has to be off as well.
    EXPECT_TRUE(paused->isVisible());
    EXPECT_FALSE(sync->automaticFetchEnabled);

    VandrelSettingsView* settings = manager.openSettingsWindow();
    auto* allow =
        testing::awaitedChild<QCheckBox>(*settings, QStringLiteral("vandrel.settings.automaticFetch"));
    ASSERT_NE(allow, nullptr);
    // Brings the settings forward, checks that the box has the opposite state, clicks it, and then
    // activates the repository window again. That last step matters: coming to the front is what
    // makes the window look whether to fetch.
    const auto toggle = [&](bool on) {
        testing::activate(*settings);
        ASSERT_EQ(allow->isChecked(), !on);
        // On the box itself: the rest of the row is no part of the control.
        QTest::mouseClick(allow, Qt::LeftButton, {}, QPoint(8, allow->height() / 2));
        ASSERT_EQ(allow->isChecked(), on);
        activate(window);
    };

    toggle(true);
    EXPECT_TRUE(
        eventually([&] { return store->globalAutomaticFetchEnabled() && sync->automaticFetchEnabled; }));
    EXPECT_FALSE(paused->isVisible());
    // Exactly one fetch with these options: the switch has reached the window, and the single
    // return to the front has not started two.
    EXPECT_TRUE(eventually([&] { return recording.count("fetch --progress --atomic --prune") == 1; }));
    // Lets the fetch finish before the switch is turned off, so the second half starts without one
    // running.
    EXPECT_TRUE(eventually([&] { return !sync->hasAutomaticFetchTask(); }));

    toggle(false);
    EXPECT_TRUE(
        eventually([&] { return !store->globalAutomaticFetchEnabled() && !sync->automaticFetchEnabled; }));
    EXPECT_TRUE(paused->isVisible());
    // The help text has to name the pause in the settings as the reason, since the repository's
    // own switch was not touched.
    EXPECT_EQ(store->automaticFetchHelp(), RepositoryStoreText::automaticFetchHelpPaused);
    settings->close();
    window->close();
}

// The library's "Automatically Fetch Updates" of a repository reaches the repository's open window: its
// sync store stops and starts, and its Repository menu shows the switch as the library left it.
TEST_F(RepositoryWindowWiring, TheLibrarysAutomaticFetchSwitchOfARepositoryReachesItsOpenWindow) {
    PublishedRepository published;
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    QAction* toggle = commandsOf(window)->action("vandrel.menu.automaticFetch");
    ASSERT_NE(toggle, nullptr);
    // Automatic fetching is on without the test setting it; waiting for that makes the first
    // change below, to off, a real one.
    ASSERT_TRUE(eventually([&] { return sync->automaticFetchEnabled && toggle->isChecked(); }));
    // The library addresses a repository by its ID, so the ID is read from the record that opening
    // the window has left in the shared container.
    const UUID id = RepositoryCatalog(container_->mainContext())
                        .recordAtPath(published.repository.path().string())
                        ->repositoryID;

    WindowHost* library = manager.openLibraryWindow();
    // The library's content may be built after its window, so the pointer is awaited before it is
    // turned into a reference.
    ASSERT_TRUE(eventually([&] { return library->sceneView()->libraryWindow() != nullptr; }));
    RepositoryLibraryWindow& libraryWindow = *library->sceneView()->libraryWindow();
    // Off and then on again, so that both directions are real changes. The store, the sync store
    // and the menu's check mark have to agree after each.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        libraryWindow.setAutomaticFetchEnabled(id, enabled);
        EXPECT_TRUE(eventually([&] {
            return store->repositoryAutomaticFetchEnabled() == enabled &&
                   sync->automaticFetchEnabled == enabled && toggle->isChecked() == enabled;
        }));
    }
    library->close();
    window->close();
}

// Every review or confirmation the window has open holds its automatic fetch, and letting go of the
// last one releases it: a commit checkout preview while it is prepared and while it waits, a force push
// while it is prepared, a new-branch draft and a configuration import waiting for its confirmation.
TEST_F(RepositoryWindowWiring, OpenReviewsAndDraftsHoldTheWindowsAutomaticFetch) {
    PublishedRepository published;
    // Puts the local main one commit ahead of the remote, so that a force push has something to
    // send.
    published.repository.commitFile("ahead.txt", "ahead\n", "ahead of origin");
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, published.repository.path());
    activate(window);
    const std::shared_ptr<RepositoryStore> store = storeOf(window);
    const std::shared_ptr<RepositorySyncStore> sync = syncOf(window);
    // Waits for the fetch that the opening may have started to end, so that the suspension seen
    // later belongs to the review and not to that fetch.
    ASSERT_TRUE(eventually([&] { return sync->automaticFetchEnabled && !sync->hasAutomaticFetchTask(); }));
    ASSERT_FALSE(sync->isAutomaticFetchSuspended);
    const GitObjectID head{trimmed(published.repository.revParse("HEAD"))};

    // One kind of review: how to open it, how to tell that it is open, and how to let go of it.
    // Where a review is prepared first, isOpen covers the preparing and the waiting, so there is
    // no gap between the two.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
        std::function<void()> close;
    };
    const std::vector<Case> cases{
        {"commit checkout", [&] { store->prepareCommitCheckout(head); },
         [&] { return store->isPreparingCommitCheckout() || store->pendingCommitCheckoutPreview(); },
         [&] { store->cancelCommitCheckout(); }},
        {"force push", [&] { ASSERT_TRUE(store->beginForcePush()); },
         [&] { return store->isPreparingForcePush() || store->isForcePushPresented(); },
         [&] { store->cancelForcePushPreparation(); }},
        {"branch draft",
         [&] {
             store->setPendingBranchDraft(
                 BranchDraft{.id = UUID::random(), .name = "topic", .startPoint = "HEAD", .checkout = true});
         },
         [&] { return store->pendingBranchDraft().has_value(); },
         [&] { store->setPendingBranchDraft(std::nullopt); }},
        {"configuration import",
         [&] {
             const std::filesystem::path file = folder_.path() / "imported.gitconfig";
             std::ofstream(file) << "[user]\n\tname = Imported\n";
             store->importGlobalConfiguration(folderURL(file));
         },
         [&] { return store->pendingConfigurationImport().has_value(); },
         [&] { store->cancelConfigurationImport(); }},
    };
    for (const Case& review : cases) {
        SCOPED_TRACE(review.name);
        // A pass opens one review, sees the fetch held, closes the review and sees it released.
        // The next pass therefore starts with nothing held.
        review.open();
        ASSERT_TRUE(eventually(review.isOpen));
        EXPECT_TRUE(store->isReviewPresented());
        EXPECT_TRUE(eventually([&] { return sync->isAutomaticFetchSuspended; }));
        // Prepared, then waiting for the user: still held.
        QApplication::processEvents();
        // The two are compared with each other instead of with true, because the turn before may
        // have moved the review from one phase to the next. Whatever the phase, the suspension has
        // to match it.
        EXPECT_EQ(sync->isAutomaticFetchSuspended, review.isOpen());
        review.close();
        EXPECT_TRUE(
            eventually([&] { return !store->isReviewPresented() && !sync->isAutomaticFetchSuspended; }));
    }
    window->close();
}

// Which sync state a window keeps after a change of its sync store.
TEST(RepositoryWindowSubStores, SyncStateIsKeptOnlyWhenARemoteWasReachedLater) {
    using State = RepositorySyncRestorationState;
    using Fingerprints = std::map<std::string, std::string>;
    // The starting point of the table: origin was last fetched at 100 with fingerprint "a", fork
    // at 50 with "f". Each case is a state that the sync store reports after this one.
    const State kept{.version = 1,
                     .lastSuccessfulFetchByRemote = {{"origin", Date{100}}, {"fork", Date{50}}},
                     .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "a"}, {"fork", "f"}}};
    // An empty expected value means that there is nothing new to store. Otherwise it is the whole
    // state to store, with the remotes that did not change carried over.
    struct Case {
        const char* name;
        State current;
        std::optional<State> expected;
    };
    // A remote counts as changed only when its date is later than the kept one or it had none. A
    // missing origin, even with a new fingerprint "b", changes nothing. Origin at 200 takes the
    // date and "b", while fork keeps 50 and "f". Fork at 60 without a fingerprint loses its "f". A
    // new remote "up" at 1 is added beside the other two.
    const std::vector<Case> cases = {
        {"nothing newer", kept, std::nullopt},
        {"a date dropped for a changed configuration stays stored",
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"fork", Date{50}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"fork", "f"}, {"origin", "b"}}},
         std::nullopt},
        {"a later automatic fetch brings its fingerprint",
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"origin", Date{200}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "b"}}},
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"origin", Date{200}}, {"fork", Date{50}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "b"}, {"fork", "f"}}}},
        {"the window's own fetch has no fingerprint",
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"origin", Date{100}}, {"fork", Date{60}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "a"}}},
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"origin", Date{100}}, {"fork", Date{60}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "a"}}}},
        {"a new remote",
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"up", Date{1}}},
               .fetchConfigurationFingerprintByRemote = std::nullopt},
         State{.version = 1,
               .lastSuccessfulFetchByRemote = {{"origin", Date{100}}, {"fork", Date{50}}, {"up", Date{1}}},
               .fetchConfigurationFingerprintByRemote = Fingerprints{{"origin", "a"}, {"fork", "f"}}}},
    };
    // Every case starts from the same kept state, so the order of the table does not matter; the
    // name is printed to tell which one failed.
    for (const Case& test : cases) {
        EXPECT_EQ(syncRestorationToKeep(kept, test.current), test.expected) << test.name;
    }
    // From nothing kept (a first opening, or stored data of another version).
    EXPECT_EQ(syncRestorationToKeep(State{}, State{}), std::nullopt);
}

TEST(RepositoryWindowSubStores, NavigatorDataThatDoesNotDecodeRestoresNothing) {
    // Encoded and decoded again, the state has to come back equal. This shows that the failures
    // below are due to the data and not to the decoder.
    const RepositoryNavigatorRestorationState state{.selectedItemID = "ref:refs/heads/main",
                                                    .pinnedReferenceNames = {"refs/heads/e"}};
    EXPECT_EQ(decodedNavigatorState(encodedNavigatorState(state)), state);
    // Three kinds of unusable data: text that is not JSON, an object without the expected fields,
    // and an array in place of an object. Each has to give no state at all rather than one filled
    // with defaults.
    for (const std::string& text : {std::string("not json"), std::string("{}"), std::string("[1]")}) {
        EXPECT_EQ(decodedNavigatorState(ByteBuffer{.bytes = {text.begin(), text.end()}}), std::nullopt)
            << text;
    }
    // A record without stored data is the ordinary first opening and gives the same answer as
    // unreadable data.
    EXPECT_EQ(decodedNavigatorState(std::nullopt), std::nullopt);
}

} // namespace repository_window_wiring_tests
} // namespace vandrel
