/*
 * Drives a library window over a store and a temporary catalog, and checks what it shows, what it
 * asks for and what it hands on. A test usually fills the catalog first, then calls make(), which
 * builds the store and the window, and after that acts through the store, through methods of the
 * window, or through simulated clicks and keys. The window's inputs are replaced by recorders in
 * the fixture. Effects that arrive on a later turn of the event loop are waited for with
 * eventually(); those checked straight after a call have to happen within it.
 */
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Window/LibraryActionBars.hpp"
#include "VandrelUI/Library/Window/LibrarySelectionInspector.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <filesystem>

namespace vandrel::library_testing {
namespace repository_library_window_tests {

using testing::TemporaryRepository;
using NodeIDs = RepositoryLibraryStore::NodeIDs;

// Searches the whole subtree and needs both the name and the type to match; otherwise the result
// is null. Callers that use the pointer at once therefore rely on the widget being there.
template <class T = QWidget>
T* find(const QObject* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// A library window over a store of a temporary catalog, inside a host that carries a theme.
struct WindowFixture {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // host goes first and takes its window along, and then the store, the theme, the router and
    // the library go, which the window or the store was built on.
    LibraryFixture library;
    // Filled by the store's open callback, so a test can count the repositories opened without a
    // real repository window.
    std::vector<FileURL> opened;
    int chooseCount = 0;
    int cloneCount = 0;
    std::vector<std::string> openedWindows;
    ActivityRecoveryRouter router;
    // The route the router held at the moment a window was asked for. Reading it later could not
    // tell whether the route was set before or after that request.
    std::optional<ActivityRecoveryRoute> routeWhenOpened;
    VandrelTheme theme;
    // Created in make() and not with the fixture, so that a test can first put entries into the
    // catalog or remove folders.
    std::unique_ptr<RepositoryLibraryStore> store;
    QWidget host;
    // Owned by the host as its child. Null until make() has run.
    RepositoryLibraryWindow* window = nullptr;

    // Places the folder inside the fixture's temporary folder. Asking twice for one name gives the
    // same folder.
    std::filesystem::path folder(const std::string& name) {
        const auto path = library.folder.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    // A folder that passes as a repository root.
    std::filesystem::path repositoryFolder(const std::string& name) {
        const auto path = folder(name);
        std::filesystem::create_directories(path / ".git");
        return path;
    }

    // Call this once per fixture, after the catalog and the density are prepared. A second call
    // would replace the store while the first window, still a child of the host, refers to the old
    // one. The callbacks capture this, so the fixture must also stay where it is.
    RepositoryLibraryWindow& make(bool canClone = true) {
        theme.attach(&host);
        auto configuration = library.configuration(true);
        configuration.openRepository = [this](const FileURL& url) { opened.push_back(url); };
        store = std::make_unique<RepositoryLibraryStore>(std::move(configuration));
        window = new RepositoryLibraryWindow(
            *store,
            RepositoryLibraryWindowInputs{.chooseRepository = [this] { ++chooseCount; },
                                          .cloneRepository = [this] { ++cloneCount; },
                                          .canCloneRepository = canClone,
                                          .openWindow =
                                              [this](std::string_view identifier) {
                                                  openedWindows.emplace_back(identifier);
                                                  // Copied during the callback, before the click
                                                  // handler that asked for the window returns to the
                                                  // test.
                                                  routeWhenOpened = router.pendingRoute();
                                              },
                                          .router = &router,
                                          .now = [this] { return library.now(); }},
            &host);
        // The host is given no layout here, so the window has to be sized as well.
        host.resize(900, 600);
        window->resize(900, 600);
        return *window;
    }

    // Looks at the roots and at their direct children, which covers sections, groups and the
    // repository rows in them. An unknown id throws, which fails the test instead of returning a
    // made-up node. Use the reference before the store changes its tree.
    const RepositoryLibraryNode& node(const RepositoryLibraryNodeID& id) const {
        for (const RepositoryLibraryNode& root : store->tree()) {
            if (root.id == id) {
                return root;
            }
            for (const RepositoryLibraryNode& child : root.children) {
                if (child.id == id) {
                    return child;
                }
            }
        }
        throw std::runtime_error("no node " + id.rawValue);
    }
};

// One repository can stand in two rows, one in the library and one in Recent. The occurrence keeps
// their node ids apart, though the repository id is the same.
RepositoryLibraryNodeID libraryRow(const UUID& id) {
    return RepositoryLibraryNodeID::repository({id, RepositoryLibraryItemOccurrence::library});
}
RepositoryLibraryNodeID recentRow(const UUID& id) {
    return RepositoryLibraryNodeID::repository({id, RepositoryLibraryItemOccurrence::recent});
}

// The empty state is run once with cloning allowed and once without, each with a fresh fixture, so
// that no count carries over. A further fixture then goes through the states in turn: outline, no
// results, and outline again.
TEST(RepositoryLibraryWindowTests, EmptyLibraryOffersOpeningAndAFruitlessSearchSaysSo) {
    for (const bool canClone : {true, false}) {
        SCOPED_TRACE(canClone);
        WindowFixture fixture;
        RepositoryLibraryWindow& window = fixture.make(canClone);
        EXPECT_EQ(window.minimumSize(), QSize(720, 480));
        EXPECT_EQ(window.content(), RepositoryLibraryWindow::Content::empty);
        auto* stack = find<QStackedWidget>(&window, "vandrel.library.content");
        EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("vandrel.library.empty"));
        EXPECT_EQ(find<QLabel>(&window, "vandrel.library.empty.title")->text(),
                  QStringLiteral("No repositories yet"));
        EXPECT_EQ(find<QLabel>(&window, "vandrel.library.empty.description")->text().toStdString(),
                  canClone ? "Open or clone a Git repository to add it to Vandrel."
                           : "Open an admitted QA fixture to add it to this isolated Library.");
        // There are two ways to the same chooser: this button in the placeholder brings the count
        // to 1, and the one in the window's bar below brings it to 2.
        find<QPushButton>(&window, "vandrel.library.empty.open")->click();
        EXPECT_EQ(fixture.chooseCount, 1);
        // Clone stays in sight, usable only in a normal run; opening always is.
        EXPECT_EQ(find<QPushButton>(&window, "vandrel.library.clone")->isEnabled(), canClone);
        find<QPushButton>(&window, "vandrel.library.open")->click();
        EXPECT_EQ(fixture.chooseCount, 2);
    }

    WindowFixture fixture;
    RepositoryLibraryWindow& window = fixture.make();
    (void)fixture.store->addRepository(urlOf(fixture.repositoryFolder("shop")), std::nullopt);
    // Checked without running the event loop, so the window has to change its content while the
    // store is still adding the repository.
    EXPECT_EQ(window.content(), RepositoryLibraryWindow::Content::outline);
    EXPECT_EQ(find<QStackedWidget>(&window, "vandrel.library.content")->currentWidget()->objectName(),
              QStringLiteral("vandrel.library.outlineView"));
    EXPECT_NE(find(&window, "vandrel.library.outline"), nullptr);

    // Typing into the search field searches the store; nothing matches.
    QTest::keyClicks(find<QLineEdit>(&window, "vandrel.library.search"), QStringLiteral("zebra"));
    EXPECT_EQ(fixture.store->query(), "zebra");
    // The library still has its one repository, so this state differs from the empty one: the
    // cause is the query and not the catalog.
    EXPECT_EQ(window.content(), RepositoryLibraryWindow::Content::noResults);
    EXPECT_TRUE(
        find<QLabel>(&window, "vandrel.library.noResults.title")->text().contains(QStringLiteral("zebra")));
    EXPECT_NE(find(&window, "vandrel.library.primaryBar"), nullptr);
    EXPECT_NE(find(&window, "vandrel.library.inspector"), nullptr);

    // Clearing the search in the store clears the field, and the library goes straight back to its
    // outline: the empty library's placeholder never stands in between.
    auto* stack = find<QStackedWidget>(&window, "vandrel.library.content");
    // Collects each page the stack switches to from here on. A placeholder shown for a moment
    // would add a second name, which a look at the final page alone would miss.
    QStringList shown;
    QObject::connect(stack, &QStackedWidget::currentChanged, stack,
                     [&](int index) { shown << stack->widget(index)->objectName(); });
    window.clearSearch();
    EXPECT_EQ(find<QLineEdit>(&window, "vandrel.library.search")->text(), QString());
    EXPECT_EQ(window.content(), RepositoryLibraryWindow::Content::outline);
    EXPECT_EQ(shown, QStringList{QStringLiteral("vandrel.library.outlineView")});
}

// The density is set on the theme before the window is built, so this covers the sizes a window
// starts with. The two bars are checked at opposite edges against one inset: compact expects 10
// pixels at the left of the first and at the right of the second.
TEST(RepositoryLibraryWindowTests, DensityChoosesBarHeightsInsetsAndInspectorHeight) {
    struct Case {
        VandrelDensity density;
        int primary;
        int organization;
        int inspector;
        int inset;
    };
    for (const Case& c :
         {Case{VandrelDensity::comfortable, 44, 32, 56, 14}, Case{VandrelDensity::compact, 40, 28, 52, 10}}) {
        WindowFixture fixture;
        fixture.theme.setDensity(c.density);
        RepositoryLibraryWindow& window = fixture.make();
        EXPECT_EQ(window.density(), c.density);
        auto* primary = find(&window, "vandrel.library.primaryBar");
        auto* organization = find(&window, "vandrel.library.actionBar");
        EXPECT_EQ(primary->height(), c.primary);
        EXPECT_EQ(organization->height(), c.organization);
        EXPECT_EQ(find(&window, "vandrel.library.inspector")->height(), c.inspector);
        EXPECT_EQ(primary->layout()->contentsMargins().left(), c.inset);
        EXPECT_EQ(organization->layout()->contentsMargins().right(), c.inset);
    }
}

// The number of rows decides the path. A single row whose repository is missing starts the choice
// of a new location and opens nothing; more than one row goes to the store without asking.
TEST(RepositoryLibraryWindowTests,
     OpeningOneUnreachableRepositoryAsksForItsLocationWhileSeveralOpenTogether) {
    WindowFixture fixture;
    const auto gone = fixture.repositoryFolder("gone");
    const auto kept = fixture.repositoryFolder("kept");
    const auto other = fixture.repositoryFolder("other");
    auto catalog = fixture.library.catalog();
    const UUID goneID = catalog.addRepository(urlOf(gone))->repositoryID;
    const UUID keptID = catalog.addRepository(urlOf(kept))->repositoryID;
    const UUID otherID = catalog.addRepository(urlOf(other))->repositoryID;
    // Removed after the entry is in the catalog and before make() builds the store, so the store
    // finds the repository missing when it loads. The assertion below makes sure of that before
    // the behaviour is tested.
    std::filesystem::remove_all(gone);
    RepositoryLibraryWindow& window = fixture.make();
    ASSERT_EQ(fixture.node(libraryRow(goneID)).repository->availability, RepositoryAvailability::missing);

    window.open({libraryRow(goneID)});
    EXPECT_TRUE(fixture.opened.empty());
    EXPECT_TRUE(window.isChoosingRepositoryLocation());
    EXPECT_EQ(window.locateRepositoryID(), goneID);
    // Ends the pending choice, so that the checks below that nothing is being chosen aren't
    // answered by the state left from here.
    window.finishChoosingRepositoryLocation();

    // A row from Recent opens just as one from the library does, so one of each gives two opened
    // addresses.
    window.open({libraryRow(keptID), recentRow(otherID)});
    EXPECT_EQ(fixture.opened.size(), 2u);
    EXPECT_FALSE(window.isChoosingRepositoryLocation());

    // With two ids the missing one goes to the store too, which opens what it can.
    fixture.opened.clear();
    window.open({libraryRow(goneID), libraryRow(keptID)});
    EXPECT_FALSE(window.isChoosingRepositoryLocation());
}

// Renaming takes its subject from the node it is given. Removing uses the node to tell a group
// from repositories: a group is taken itself, but for a repository node the store's selection
// decides which repositories are meant.
TEST(RepositoryLibraryWindowTests, RenameAndRemoveRequestsFollowTheNodeAndTheSelection) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    const auto group = catalog.createGroup("Work");
    const UUID aliasedID = catalog.addRepository(urlOf(fixture.repositoryFolder("shop")))->repositoryID;
    catalog.setAlias("Storefront", aliasedID);
    catalog.moveRepository(aliasedID, group.id, std::nullopt);
    const UUID plainID = catalog.addRepository(urlOf(fixture.repositoryFolder("tools")))->repositoryID;
    RepositoryLibraryWindow& window = fixture.make();

    // A group node opens the group editor, filled with the group's present name.
    window.rename(fixture.node(RepositoryLibraryNodeID::group(group.id)));
    ASSERT_TRUE(window.groupEditor());
    EXPECT_EQ(window.groupEditor()->groupID, group.id);
    EXPECT_EQ(window.groupEditor()->initialName, "Work");
    window.rename(fixture.node(libraryRow(aliasedID)));
    ASSERT_TRUE(window.aliasEditor());
    EXPECT_EQ(window.aliasEditor()->repositoryID, aliasedID);
    // The editor starts with the alias, not with the folder name shop.
    EXPECT_EQ(window.aliasEditor()->initialName, "Storefront");
    // Cleared first, so that an editor found after the next call could only come from renaming a
    // section, which has no name to edit.
    window.clearAliasEditor();
    window.rename(fixture.node(RepositoryLibraryNodeID::ungroupedSection()));
    EXPECT_FALSE(window.aliasEditor());

    // Nothing with a repository selected: no removal.
    fixture.store->setSelectedItemIDs({RepositoryLibraryNodeID::ungroupedSection()});
    // The node is a repository, yet it isn't part of the selection, so the request stays empty.
    window.remove(fixture.node(libraryRow(plainID)));
    EXPECT_FALSE(window.removalRequest());
    // Three rows, two repositories: each once, in outline order (Recent first).
    fixture.store->setSelectedItemIDs({libraryRow(aliasedID), recentRow(aliasedID), libraryRow(plainID)});
    window.remove(fixture.node(libraryRow(plainID)));
    ASSERT_TRUE(window.removalRequest());
    const auto* repositories =
        std::get_if<LibraryRemovalRequest::Repositories>(&window.removalRequest()->value);
    ASSERT_NE(repositories, nullptr);
    // Three rows stand for two repositories. The size shows that the repeated one was dropped, the
    // comparison as sets shows that the right two are left, and the last comparison shows their
    // order.
    EXPECT_EQ(repositories->ids.size(), 2u);
    EXPECT_EQ(std::set<UUID>(repositories->ids.begin(), repositories->ids.end()),
              (std::set<UUID>{aliasedID, plainID}));
    EXPECT_EQ(repositories->ids,
              collectSelectedRepositoryIDs(fixture.store->tree(), fixture.store->selectedItemIDs()));
    // The selection still holds repositories here, but the group node wins and its request
    // replaces the one before.
    window.remove(fixture.node(RepositoryLibraryNodeID::group(group.id)));
    EXPECT_EQ(window.removalRequest(), (LibraryRemovalRequest{LibraryRemovalRequest::Group{group.id}}));

    // Each New Group is a new request.
    find<QToolButton>(&window, "vandrel.library.newGroup")->click();
    // Copied, because the next click replaces the editor. Both requests have no group and an empty
    // name, so this id is all that tells the second from the first.
    const UUID first = window.groupEditor()->id;
    EXPECT_FALSE(window.groupEditor()->groupID);
    EXPECT_EQ(window.groupEditor()->initialName, "");
    find<QToolButton>(&window, "vandrel.library.newGroup")->click();
    EXPECT_NE(window.groupEditor()->id, first);

    // A receipt that no longer exists restores nothing.
    window.restore(UUID::random());
    EXPECT_FALSE(window.restoreRequest());
}

// Valid repositories are added even when other items in the same drop are refused. The refused
// ones are counted together with those the caller had already left out, and reported in one
// message.
TEST(RepositoryLibraryWindowTests, DropAddsTheRepositoriesAndReportsWhatItSkipped) {
    WindowFixture fixture;
    TemporaryRepository first = TemporaryRepository::create();
    TemporaryRepository second = TemporaryRepository::create();
    RepositoryLibraryWindow& window = fixture.make();
    testing::activate(fixture.host);

    // One plain folder, and one web address the outline did not pass on.
    window.acceptExternalURLs({urlOf(first.path()), urlOf(fixture.folder("plain")), urlOf(second.path())},
                              std::nullopt, 1);
    EXPECT_EQ(fixture.store->snapshot().repositories.size(), 2u);
    // The plain folder is 1 refused item and the last argument adds 1 more, which makes 2.
    EXPECT_EQ(window.dropError(), "Vandrel added the valid Git repositories and skipped 2 other items.");
    QMessageBox* alert = window.dropAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Some items were not added"));
    alert->button(QMessageBox::Ok)->click();
    // The alert goes away on a later turn after the click, so its end is waited for before the
    // stored message is checked.
    ASSERT_TRUE(testing::eventually([&] { return window.dropAlert() == nullptr; }));
    EXPECT_FALSE(window.dropError());

    // One item skipped is counted in the singular.
    window.acceptExternalURLs({urlOf(fixture.folder("another"))}, std::nullopt);
    EXPECT_EQ(window.dropError(), "Vandrel added the valid Git repositories and skipped 1 other item.");
    ASSERT_NE(window.dropAlert(), nullptr);
    window.dropAlert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testing::eventually([&] { return window.dropAlert() == nullptr; }));

    // Only repositories: no report.
    TemporaryRepository third = TemporaryRepository::create();
    window.acceptExternalURLs({urlOf(third.path())}, std::nullopt);
    EXPECT_EQ(fixture.store->snapshot().repositories.size(), 3u);
    EXPECT_FALSE(window.dropError());
    EXPECT_EQ(window.dropAlert(), nullptr);
}

// Branch details need exactly one selected row, and it has to be a repository with a stored
// summary. The cases break one of these conditions at a time.
TEST(RepositoryLibraryWindowTests, BranchDetailsAreOfferedForOneRepositoryRowWithAStatus) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    const auto group = catalog.createGroup("Work");
    const UUID checkedID = catalog.addRepository(urlOf(fixture.repositoryFolder("checked")))->repositoryID;
    const UUID uncheckedID =
        catalog.addRepository(urlOf(fixture.repositoryFolder("unchecked")))->repositoryID;
    catalog.moveRepository(checkedID, group.id, std::nullopt);
    catalog.storeLauncherSummary(library_window_testing::summaryOn(library_window_testing::named("main")),
                                 checkedID);
    RepositoryLibraryWindow& window = fixture.make();
    std::vector<bool> announced;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    // Connected after make(), so whatever was announced while the window was built isn't in the
    // list.
    QObject::connect(&window, &RepositoryLibraryWindow::branchDetailsEnabledChanged, &receiver,
                     [&](bool enabled) { announced.push_back(enabled); });

    struct Case {
        const char* name;
        NodeIDs selection;
        bool enabled;
    };
    for (const Case& c :
         {Case{"nothing", {}, false}, Case{"a repository with a status", {libraryRow(checkedID)}, true},
          Case{"two rows", {libraryRow(checkedID), libraryRow(uncheckedID)}, false},
          Case{"a group", {RepositoryLibraryNodeID::group(group.id)}, false},
          Case{"a section", {RepositoryLibraryNodeID::ungroupedSection()}, false},
          Case{"a repository without a status", {libraryRow(uncheckedID)}, false}}) {
        SCOPED_TRACE(c.name);
        fixture.store->setSelectedItemIDs(c.selection);
        EXPECT_EQ(window.branchDetailsEnabled(), c.enabled);
    }
    // The signal reports changes, not selections. The six cases give false, true, false, false,
    // false, false, and starting from false that is two changes: to true and back.
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));
}

// Removing a repository from the library by the keyboard leaves the list with a current, selected row
// beside where the removed one stood, for the keyboard to go on from.
TEST(RepositoryLibraryWindowTests, RemovingARepositoryLeavesACurrentRowBesideIt) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    std::vector<UUID> ids;
    for (const char* name : {"alpha", "bravo", "charlie"}) {
        ids.push_back(catalog.addRepository(urlOf(fixture.repositoryFolder(name)))->repositoryID);
    }
    RepositoryLibraryWindow& window = fixture.make();
    testing::activate(fixture.host);
    // Found as a plain widget first and cast afterwards; the cast gives null if the outline isn't
    // an item view, which the next line catches.
    auto* tree = qobject_cast<QAbstractItemView*>(find<QWidget>(&window, "vandrel.library.outline"));
    ASSERT_NE(tree, nullptr);
    // The middle one of three, so that there is a repository on either side for the current row to
    // move to.
    fixture.store->setSelectedItemIDs({libraryRow(ids[1])});
    // The outline takes over the store's selection on a later turn. Pressing Delete before that
    // would find no selected row in the view.
    ASSERT_TRUE(testing::eventually([&] { return tree->selectionModel()->hasSelection(); }));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);
    QPushButton* remove = nullptr;
    // The Delete key asks for confirmation first. The button is looked up again on each try,
    // because it may not exist yet, and it must be visible before it is clicked.
    ASSERT_TRUE(testing::eventually([&] {
        remove = window.findChild<QPushButton*>("vandrel.library.repositoryRemoval.remove");
        return remove != nullptr && remove->isVisible();
    }));
    // Made just before the click, so that it doesn't hold what was told while the window opened
    // and the confirmation appeared.
    testing::ToldToAScreenReader told;
    remove->click();
    ASSERT_TRUE(testing::eventually([&] { return !fixture.store->repository(ids[1]).has_value(); }));
    ASSERT_TRUE(testing::eventually([&] { return tree->currentIndex().isValid(); }));
    const auto& selected = fixture.store->selectedItemIDs();
    // Either neighbour will do: alpha before the removed row or charlie after it.
    EXPECT_TRUE(selected == RepositoryLibraryStore::NodeIDs{libraryRow(ids[0])} ||
                selected == RepositoryLibraryStore::NodeIDs{libraryRow(ids[2])});
    // Qt keeps the current index and the selection apart. The keyboard goes on from the current
    // index, so it has to be the selected row as well.
    EXPECT_TRUE(tree->selectionModel()->isSelected(tree->currentIndex()));

    // What it did is shown and told once, and the keyboard stays on the row that is left.
    const QString outcome = QStringLiteral("Removed \u201Cbravo\u201D from Vandrel. Its files are kept.");
    auto* receipt = find<QLabel>(&window, "vandrel.library.removalReceipt");
    ASSERT_NE(receipt, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return told.toldStatus(outcome); }));
    EXPECT_TRUE(receipt->isVisible());
    EXPECT_EQ(receipt->text(), outcome);
    // Waiting for the text above would also succeed if it had been told twice, so the count is
    // checked separately.
    EXPECT_EQ(std::ranges::count(told.statuses(), outcome), 1);
    EXPECT_TRUE(tree->hasFocus());
    // Choosing another row puts it away.
    fixture.store->setSelectedItemIDs({libraryRow(selected.contains(libraryRow(ids[0])) ? ids[2] : ids[0])});
    // No waiting here: the receipt has to be hidden by the time the store's call returns.
    EXPECT_FALSE(receipt->isVisible());
}

// The outline's current row follows a selection made elsewhere (a search cleared, another window) without
// telling a screen reader that the keyboard went there: it stays in the search field.
TEST(RepositoryLibraryWindowTests, ASelectionMadeElsewhereIsNotToldAsTheFocus) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    std::vector<UUID> ids;
    for (const char* name : {"alpha", "bravo"}) {
        ids.push_back(catalog.addRepository(urlOf(fixture.repositoryFolder(name)))->repositoryID);
    }
    RepositoryLibraryWindow& window = fixture.make();
    testing::activate(fixture.host);
    auto* search = find<QLineEdit>(&window, "vandrel.library.search");
    auto* tree = qobject_cast<QAbstractItemView*>(find<QWidget>(&window, "vandrel.library.outline"));
    ASSERT_NE(search, nullptr);
    ASSERT_NE(tree, nullptr);
    // The keyboard is put in the search field before the recorder is made, so this focus change
    // isn't among those counted.
    search->setFocus();
    ASSERT_TRUE(testing::eventually([&] { return search->hasFocus(); }));

    testing::ToldToAScreenReader told;
    // Selecting one repository after the other makes the current row move while the focus is
    // elsewhere. The row is recognised by its node id, as its position depends on the sections and
    // rows around it. Without this wait, the check for silence could pass before the outline had
    // moved at all.
    for (const UUID& id : ids) {
        fixture.store->setSelectedItemIDs({libraryRow(id)});
        ASSERT_TRUE(testing::eventually([&] {
            return tree->currentIndex().isValid() &&
                   tree->currentIndex().data(LibraryOutlineModel::nodeIDRole).toString().toStdString() ==
                       libraryRow(id).rawValue;
        }));
    }
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(told.focuses().empty()) << told.lastFocus().toStdString();

    // In the outline, a move of its current row is still told.
    tree->setFocus();
    ASSERT_TRUE(testing::eventually([&] { return tree->hasFocus(); }));
    // Moving the focus to the outline may be told too. Clearing the record leaves the move made by
    // the key as the thing that is waited for.
    told.clear();
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_TRUE(testing::eventually([&] { return !told.focuses().empty(); }));
}

// Ctrl+O, Ctrl+F and Ctrl+I reach the outline wherever the keyboard is in the window: in the search field
// or on a button of the bars as well as in the outline.
TEST(RepositoryLibraryWindowTests, TheOutlinesKeysReachItFromEveryControlOfTheWindow) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    const UUID shopID = catalog.addRepository(urlOf(fixture.repositoryFolder("shop")))->repositoryID;
    catalog.storeLauncherSummary(library_window_testing::summaryOn(library_window_testing::named("main")),
                                 shopID);
    RepositoryLibraryWindow& window = fixture.make();
    testing::activate(fixture.host);
    fixture.store->setSelectedItemIDs({libraryRow(shopID)});
    auto* search = find<QLineEdit>(&window, "vandrel.library.search");
    auto* clone = find<QPushButton>(&window, "vandrel.library.clone");
    auto* outline = find<QWidget>(&window, "vandrel.library.outline");
    ASSERT_NE(search, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(outline, nullptr);
    auto* tree = qobject_cast<QAbstractItemView*>(outline);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return tree->selectionModel()->hasSelection(); }));
    // Looked up anew on each call, since every pass of the loop opens a popover and then deletes
    // it.
    const auto popover = [&] { return window.findChild<QWidget*>("vandrel.library.branchDetails.popover"); };
    // The casts give the list one element type; the outline is already a plain widget pointer.
    for (QWidget* focus : {static_cast<QWidget*>(search), static_cast<QWidget*>(clone), outline}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        // Repeated on each pass, because a popover shown and closed in the pass before can leave
        // the host inactive, and the focus check needs an active window.
        testing::activate(fixture.host);
        focus->setFocus();
        ASSERT_TRUE(testing::eventually([&] { return focus->hasFocus(); }));
        // Emptied so that a count of 1 stands for this pass, and a key handled twice would show as
        // 2.
        fixture.opened.clear();
        QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(fixture.opened.size(), 1u);

        // Left out for the search field, which has the focus already, so the check would prove
        // nothing there.
        if (focus != search) {
            QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
            EXPECT_TRUE(testing::eventually([&] { return search->hasFocus(); }));
            // Ctrl+F has moved the focus to the search field, so it is put back before the next
            // key is tried from this control.
            focus->setFocus();
        }

        QTest::keyClick(focus, Qt::Key_I, Qt::ControlModifier);
        EXPECT_TRUE(testing::eventually([&] { return popover() != nullptr && popover()->isVisible(); }));
        // Deleted at once and not merely closed, so that the lookup in the next pass can't find
        // this popover again.
        if (QWidget* shown = popover()) {
            shown->close();
            delete shown;
        }
    }
    // The key presses sent to the search field have to act as shortcuts and leave no letters in
    // the query.
    EXPECT_EQ(fixture.store->query(), "");
}

TEST(RepositoryLibraryWindowTests, InspectorFollowsTheSelection) {
    WindowFixture fixture;
    auto catalog = fixture.library.catalog();
    const auto shop = fixture.repositoryFolder("shop");
    const UUID shopID = catalog.addRepository(urlOf(shop))->repositoryID;
    // Without an upstream and with a changed count of 3, this becomes the detail text "3 changes ·
    // No upstream" below.
    auto summary = library_window_testing::summaryOn(library_window_testing::named("main"), std::nullopt);
    summary.changedCount = 3;
    catalog.storeLauncherSummary(summary, shopID);
    (void)catalog.addRepository(urlOf(fixture.repositoryFolder("tools")));
    RepositoryLibraryWindow& window = fixture.make();
    const auto* inspector = find<LibraryInspectorView>(&window, "vandrel.library.inspector");
    // With no row selected the inspector speaks of the library as a whole, and its number counts
    // the two repositories added above.
    EXPECT_EQ(inspector->presentation().title, "Library");
    EXPECT_EQ(inspector->presentation().detail,
              "2 repositories \u00b7 Select a row to inspect its path and status.");

    fixture.store->setSelectedItemIDs({libraryRow(shopID)});
    EXPECT_EQ(inspector->presentation().title, "shop");
    EXPECT_EQ(inspector->presentation().path, shop.string());
    EXPECT_EQ(inspector->presentation().detail, "3 changes \u00b7 No upstream");
    // The host is never shown in this test, so isVisible() would be false for every label.
    // isHidden() asks whether the label itself was hidden.
    EXPECT_FALSE(find<QLabel>(&window, "vandrel.library.inspector.path")->isHidden());
}

// The store's message and the alert are tied both ways: setting the message opens the alert within
// the same call, and closing the alert clears the message. The alert's pointer becomes null later,
// so that part is waited for.
TEST(RepositoryLibraryWindowTests, LibraryErrorsShowInOneAlertThatClearsTheStoreErrorWhenClosed) {
    WindowFixture fixture;
    RepositoryLibraryWindow& window = fixture.make();
    testing::activate(fixture.host);
    fixture.store->setErrorMessage("The catalog could not be saved.");
    QMessageBox* alert = window.errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Repository Library"));
    EXPECT_EQ(alert->text(), QStringLiteral("The catalog could not be saved."));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(fixture.store->errorMessage());
    ASSERT_TRUE(testing::eventually([&] { return window.errorAlert() == nullptr; }));

    // Set after the first alert is gone, so this has to open another one with the new text.
    fixture.store->setErrorMessage("Again.");
    ASSERT_NE(window.errorAlert(), nullptr);
    EXPECT_EQ(window.errorAlert()->text(), QStringLiteral("Again."));
}

// The window that is opened takes its route from the router, so the route has to be pending before
// the request goes out. The fixture's callback records it at that moment.
TEST(RepositoryLibraryWindowTests, ActivityAndRecoveryRoutesAllRepositoriesBeforeOpeningItsWindow) {
    WindowFixture fixture;
    RepositoryLibraryWindow& window = fixture.make();
    // Pressed twice to show that the route is set again on each click, and not just the first
    // time.
    for (int press = 0; press < 2; ++press) {
        // Taken by the window in between, as an open window would.
        (void)fixture.router.takePendingRoute();
        find<QToolButton>(&window, "vandrel.library.activity")->click();
        EXPECT_EQ(fixture.routeWhenOpened, ActivityRecoveryRoute::allRepositories());
    }
    EXPECT_EQ(fixture.openedWindows, (std::vector<std::string>{"activity-recovery", "activity-recovery"}));
}

// Uses the two bars on their own, without a window or a store, and sets their properties by hand.
TEST(RepositoryLibraryWindowTests, BatchSignsComeAndGoEachWithItsOwnProperty) {
    LibraryOrganizationBar bar;
    bar.resize(800, 32);
    bar.show();
    auto* placeholder = find(&bar, "vandrel.library.batchPlaceholder");
    auto* indicator = find<QProgressBar>(&bar, "vandrel.library.batchIndicator");
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_TRUE(indicator->isHidden());
    // Kept for comparison: the placeholder and the indicator change places, and the refresh button
    // must not shift when they do.
    const QPoint refreshBefore = find(&bar, "vandrel.library.refresh")->pos();
    bar.setBatchWorking(true);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_FALSE(indicator->isHidden());
    // Lets the layout settle first; comparing at once could read the old position and miss a
    // shift.
    QApplication::processEvents();
    EXPECT_EQ(find(&bar, "vandrel.library.refresh")->pos(), refreshBefore);
    bar.setBatchWorking(false);
    EXPECT_TRUE(indicator->isHidden());

    LibraryBatchProgressBar strip;
    EXPECT_TRUE(strip.isHidden());
    // An empty string still counts as a progress text and shows the strip. It is nullopt that
    // hides it, as the last lines check.
    strip.setProgressText(std::string());
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.height(), 30);
    strip.setProgressText("Moving 1 of 3");
    EXPECT_EQ(find<QLabel>(&strip, "vandrel.library.batchProgress.text")->text(),
              QStringLiteral("Moving 1 of 3"));
    strip.setProgressText(std::nullopt);
    EXPECT_TRUE(strip.isHidden());
}

TEST(RepositoryLibraryWindowTests, NarrowBarsKeepTheSearchFieldAndShowActivityAsAnIcon) {
    WindowFixture fixture;
    RepositoryLibraryWindow& window = fixture.make();
    // Shown so that the layouts run and the bar takes its width from the window.
    fixture.host.show();
    auto* bar = find<LibraryOrganizationBar>(&window, "vandrel.library.actionBar");
    // Wider than the host on purpose: the window is sized directly, and the bar needs enough room
    // for the text of its activity button.
    window.resize(1200, 600);
    QApplication::processEvents();
    EXPECT_TRUE(bar->showsActivityText());
    // Narrows the bar itself and leaves the window wide. The check follows without running the
    // event loop, so the bar has to react within the resize.
    bar->resize(200, bar->height());
    EXPECT_FALSE(bar->showsActivityText());
    auto* activity = find<QToolButton>(bar, "vandrel.library.activity");
    EXPECT_EQ(activity->toolTip(), QStringLiteral("Show Activity & Recovery for all repositories"));
    // The ampersand is shown, not taken as a mnemonic.
    EXPECT_EQ(activity->text(), QStringLiteral("Activity && Recovery"));
    // The limit is on the minimum width, so it holds for the search field whatever width the
    // window has.
    EXPECT_GE(find(&window, "vandrel.library.search")->minimumWidth(), 220);
}

} // namespace repository_library_window_tests
} // namespace vandrel::library_testing
