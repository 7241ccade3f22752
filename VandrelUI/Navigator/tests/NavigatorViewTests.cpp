/*
 * Drives the sidebar's widgets with clicks, keys, menus and accessible actions over a real
 * temporary repository. ShownNavigator joins the fixture's store to a shown view: the view reports
 * an action, the action is recorded and applied to the store, and the outline follows the store.
 * Both the rebuilding of the tree and the update of the outline can come after the call that
 * caused them, so tests wait with settled before reading rows, except where the time in between is
 * what they examine. Rows are addressed by identifier, because indexes don't survive a model
 * reset. Some tests use the row delegate or the model alone.
 */
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PaintedTextRecorder.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Navigator/tests/NavigatorTestSupport.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace vandrel {
namespace navigator_view_tests {

using navigator_testing::NavigatorFixture;
using testing::doAccessibleAction;
using testing::eventually;
using testing::findAccessible;
using ItemID = RepositoryNavigatorItemID;
using Kind = RepositoryNavigatorAction::Kind;

// The view over a fixture's store; actions are recorded and then applied to the navigator store.
struct ShownNavigator {
    // The view refers to the store in here, so the fixture must be declared before the view:
    // members are destroyed in reverse order, and the view goes first.
    NavigatorFixture fixture;
    std::vector<RepositoryNavigatorAction> actions;
    std::unique_ptr<RepositoryNavigatorView> view;

    explicit ShownNavigator(
        const std::optional<RepositoryNavigatorRestorationState>& restoration = std::nullopt)
        : fixture(restoration) {
        // The callback keeps this and writes to the members above, so a ShownNavigator has to stay
        // where it was constructed.
        view = std::make_unique<RepositoryNavigatorView>(
            *fixture.store, [this](const RepositoryNavigatorAction& action) {
                actions.push_back(action);
                RepositoryNavigatorView::applyToNavigatorStore(*fixture.store, action);
            });
        // The height leaves room for the rows of the small test repository. Tests click at the
        // positions of rows, which works just for rows inside the viewport.
        view->resize(320, 900);
        view->show();
    }

    // Finds the widget by its object name and dereferences the result unchecked, so renaming it in
    // the view breaks the tests that use it. The same holds for the filter field.
    NavigatorOutlineView& outline() {
        return *view->findChild<NavigatorOutlineView*>("vandrel.repositoryNavigator.outline");
    }
    QLineEdit& filter() { return *view->findChild<QLineEdit*>("vandrel.navigator.filter"); }
    NavigatorOutlineModel& model() { return view->coordinator().model(); }
    // The index is valid until the model is next reset. Look the row up again after a rebuild
    // instead of keeping the index.
    QModelIndex indexOf(std::string_view id) { return model().indexOf(ItemID{std::string(id)}); }
    // Lists one level. The default parent is the invalid index, which stands for the top level of
    // the model.
    std::vector<std::string> rowIDs(const QModelIndex& parent = {}) {
        std::vector<std::string> ids;
        for (int row = 0; row < model().rowCount(parent); ++row) {
            ids.push_back(model().box(model().index(row, 0, parent))->id.rawValue);
        }
        return ids;
    }
    // The order matters. First the store must have installed its newest tree, then the events
    // posted meanwhile run, and last the coordinator carries out an update that is still pending.
    // Flushing before the tree is installed would show the old rows. False means that the wait ran
    // out, so callers assert the result.
    [[nodiscard]] bool settled() {
        if (!fixture.settle()) {
            return false;
        }
        QCoreApplication::processEvents();
        view->coordinator().flush();
        return true;
    }
    // Builds the menu without opening it. An empty list stands for a row without a menu, so an
    // unknown identifier throws instead of looking the same.
    std::vector<std::string> menuTitles(std::string_view id) {
        const auto* box = model().box(indexOf(id));
        if (box == nullptr) {
            throw std::runtime_error("no row " + std::string(id));
        }
        // The menu also has the view as its parent. Deleting it here first is allowed, since a
        // QObject takes itself off its parent when it is destroyed.
        std::unique_ptr<QMenu> menu(view->coordinator().makeMenu(*box, view.get()));
        std::vector<std::string> titles;
        if (!menu) {
            return titles;
        }
        for (QAction* action : menu->actions()) {
            // Separators and disabled items are written into the strings, so one comparison of
            // lists covers order, grouping and state.
            titles.push_back(action->isSeparator()
                                 ? "---"
                                 : (action->isEnabled() ? "" : "(disabled) ") + action->text().toStdString());
        }
        return titles;
    }
};

TEST(NavigatorView, ShowsGroupedRowsFiltersAndClearsWithEscape) {
    ShownNavigator shown;
    // Read without waiting first: the rows are in the model as soon as the view has been
    // constructed.
    EXPECT_EQ(shown.rowIDs(),
              (std::vector<std::string>{"label:workspace", "destination:workingCopy", "destination:history",
                                        "destination:compare", "section:local", "section:remotes",
                                        "destination:tags", "destination:stashes", "section:components"}));
    const QModelIndex local = shown.indexOf("section:local");
    EXPECT_TRUE(shown.outline().isExpanded(local));
    EXPECT_EQ(shown.rowIDs(local), (std::vector<std::string>{"folder:local:a", "ref:refs/heads/e",
                                                             "folder:local:feature", "ref:refs/heads/main"}));
    EXPECT_EQ(shown.rowIDs(shown.indexOf("folder:local:a")),
              (std::vector<std::string>{"folder:local:a/b", "ref:refs/heads/a/d"}));
    EXPECT_EQ(shown.rowIDs(shown.indexOf("section:remotes")),
              (std::vector<std::string>{"remote:origin", "remote:origin/eu"}));

    shown.filter().setFocus();
    QTest::keyClicks(&shown.filter(), "feat");
    // The store takes over the query while the keys are typed; the filtered tree comes with the
    // rebuild, hence the wait after this line.
    EXPECT_EQ(shown.fixture.store->query(), "feat");
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.fixture.store->tree().find(ItemID{"section:local"})->countText, "1 of 5");
    const QModelIndex feature = shown.indexOf("folder:local:feature");
    EXPECT_EQ(shown.rowIDs(shown.indexOf("section:local")), std::vector<std::string>{"folder:local:feature"});
    // Nothing in the test opened this folder, yet the match inside it has to be visible without a
    // further click.
    EXPECT_TRUE(shown.outline().isExpanded(feature));
    EXPECT_EQ(shown.rowIDs(feature), std::vector<std::string>{"ref:refs/heads/feature/a"});

    // One Escape has to clear both the text in the field and the query in the store. The four
    // grouped rows then come back.
    QTest::keyClick(&shown.filter(), Qt::Key_Escape);
    EXPECT_EQ(shown.fixture.store->query(), "");
    EXPECT_TRUE(shown.filter().text().isEmpty());
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.rowIDs(shown.indexOf("section:local")).size(), 4U);
}

TEST(NavigatorView, AContextClickOnABranchOpensItsMenuWithoutSelectingIt) {
    ShownNavigator shown;
    ASSERT_TRUE(shown.settled());
    const QModelIndex branch = shown.indexOf("ref:refs/heads/e");
    ASSERT_TRUE(branch.isValid());
    // Compared at the end rather than assumed to be empty, so the test doesn't depend on what is
    // selected at the start.
    const auto selectionBefore = shown.fixture.store->selectedItemID();
    const QPoint row = shown.outline().visualRect(branch).center();
    QTest::mouseClick(shown.outline().viewport(), Qt::RightButton, {}, row);
    // The window system follows the press with the context menu event.
    QContextMenuEvent context(QContextMenuEvent::Mouse, row, shown.outline().viewport()->mapToGlobal(row));
    QApplication::sendEvent(shown.outline().viewport(), &context);
    // The menu may open after the event has returned, so the test polls for it instead of looking
    // once.
    ASSERT_TRUE(
        eventually([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    // An open popup takes the mouse input, so the menu has to be closed, and the events of closing
    // it run, before the plain click further down.
    QApplication::activePopupWidget()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.fixture.store->selectedItemID(), selectionBefore);
    // The unchanged selection alone is not enough, because a select action for the row already
    // selected would leave it the same. The recorded actions rule that out.
    EXPECT_TRUE(
        std::ranges::none_of(shown.actions, [](const auto& action) { return action.kind == Kind::select; }));

    // A plain click still selects the branch, which is what shows its history.
    QTest::mouseClick(shown.outline().viewport(), Qt::LeftButton, {}, row);
    // The selection can reach the store after the click has returned, so this waits too.
    ASSERT_TRUE(eventually([&] { return shown.fixture.store->selectedItemID() == "ref:refs/heads/e"; }));
}

// The Menu key opens a branch's menu on its first item, which a screen reader speaks as it opens.
TEST(NavigatorView, TheMenuKeyOpensABranchMenuOnItsFirstItem) {
    ShownNavigator shown;
    ASSERT_TRUE(shown.settled());
    const QModelIndex branch = shown.indexOf("ref:refs/heads/e");
    ASSERT_TRUE(branch.isValid());
    const QPoint row = shown.outline().visualRect(branch).center();
    // The reason Keyboard sets this event apart from a right click and is what calls for an active
    // first item.
    QContextMenuEvent context(QContextMenuEvent::Keyboard, row, shown.outline().viewport()->mapToGlobal(row));
    QApplication::sendEvent(shown.outline().viewport(), &context);
    ASSERT_TRUE(
        eventually([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The item can become active after the menu is already showing, which is why this is a second
    // wait.
    ASSERT_TRUE(eventually([&] { return menu->activeAction() != nullptr; }));
    const QList<QAction*> actions = menu->actions();
    // The expected item is worked out from the menu itself, passing over separators and disabled
    // or hidden items, so the test holds when the menu's items change.
    const auto first = std::ranges::find_if(actions, [](const QAction* action) {
        return !action->isSeparator() && action->isEnabled() && action->isVisible();
    });
    ASSERT_NE(first, actions.end());
    EXPECT_EQ(menu->activeAction(), *first);
    menu->close();
    QCoreApplication::processEvents();
}

TEST(NavigatorView, ClickOnAContainerTitleTogglesWithoutSelecting) {
    ShownNavigator shown;
    // Opened first, so that the first click has something to collapse.
    shown.fixture.store->setExpanded(true, ItemID{"section:remotes"});
    ASSERT_TRUE(shown.settled());
    const QModelIndex remotes = shown.indexOf("section:remotes");
    ASSERT_TRUE(shown.outline().isExpanded(remotes));
    const auto selectionBefore = shown.fixture.store->selectedItemID();
    const QPoint title = shown.outline().visualRect(remotes).center();
    QTest::mouseClick(shown.outline().viewport(), Qt::LeftButton, {}, title);
    // The outline reacts within the click, while the store is told later. That is why the first is
    // checked directly and the second is waited for.
    EXPECT_FALSE(shown.outline().isExpanded(remotes));
    ASSERT_TRUE(eventually(
        [&] { return !shown.fixture.store->expandedItemIDs().contains(ItemID{"section:remotes"}); }));
    // The same point still hits the title, because collapsing a section moves the rows below it
    // and not the section itself.
    QTest::mouseClick(shown.outline().viewport(), Qt::LeftButton, {}, title);
    EXPECT_TRUE(shown.outline().isExpanded(remotes));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.fixture.store->selectedItemID(), selectionBefore);
    EXPECT_TRUE(
        std::ranges::none_of(shown.actions, [](const auto& action) { return action.kind == Kind::select; }));
    // Either nothing is selected or the selected row is another one. The order of the two
    // conditions keeps front() from being called on an empty list.
    EXPECT_TRUE(shown.outline().selectionModel()->selectedIndexes().isEmpty() ||
                shown.outline().selectionModel()->selectedIndexes().front() != remotes);
}

TEST(NavigatorView, AClickWhileAnUpdateIsPendingKeepsTheRowTheUserChose) {
    ShownNavigator shown;
    // Gives the pending update an older selection that it could wrongly put back over the click.
    shown.fixture.store->setSelectedItemID("destination:history");
    ASSERT_TRUE(shown.settled());
    // The store changes something and asks the outline for an update; the click comes before it runs.
    shown.fixture.store->setExpanded(true, ItemID{"folder:local:a"});
    // There is deliberately no settled between the change above and this click: it would carry out
    // the update and remove the situation being tested.
    const QModelIndex compare = shown.indexOf("destination:compare");
    QTest::mouseClick(shown.outline().viewport(), Qt::LeftButton, {},
                      shown.outline().visualRect(compare).center());
    // Runs the pending update now. It has to open the folder, as the store asked, and leave alone
    // the selection that the store hasn't heard of yet.
    shown.view->coordinator().flush();
    EXPECT_TRUE(shown.outline().isExpanded(shown.indexOf("folder:local:a")));
    // value(0) gives an invalid index when nothing is selected, so the comparison fails instead of
    // reading past an empty list.
    EXPECT_EQ(shown.outline().selectionModel()->selectedIndexes().value(0), compare);

    ASSERT_TRUE(eventually([&] { return shown.fixture.store->selectedItemID() == "destination:compare"; }));
    // Once the store knows the new row, another update must not bring the old one back either.
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.outline().selectionModel()->selectedIndexes().value(0), compare);
}

TEST(NavigatorView, RebuildWithTheSameStructureKeepsStateWithoutReset) {
    ShownNavigator shown;
    // Low enough for the rows to need scrolling. At the full height the scroll bar would have no
    // range, and the position check below would compare zero with zero.
    shown.view->resize(320, 200);
    shown.fixture.store->setExpanded(true, ItemID{"folder:local:a"});
    shown.fixture.store->setSelectedItemID("ref:refs/heads/a/d");
    ASSERT_TRUE(shown.settled());
    shown.outline().verticalScrollBar()->setValue(3);
    QCoreApplication::processEvents();
    int resets = 0;
    int changedRows = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&shown.model(), &QAbstractItemModel::modelReset, &receiver, [&] { ++resets; });
    QObject::connect(&shown.model(), &QAbstractItemModel::dataChanged, &receiver, [&] { ++changedRows; });
    // Read back rather than taken as 3, since a scroll bar limits the value it is given to its
    // range.
    const int scroll = shown.outline().verticalScrollBar()->value();

    // An untracked file alters the number on one row but no identifiers. The model may then report
    // changed data but must not reset, because a reset would make the outline lose its open rows,
    // selection and scroll position.
    shown.fixture.repository.repository.writeFile("new.txt", "new\n");
    ASSERT_TRUE(shown.fixture.applyFreshSnapshot());
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.fixture.store->tree().find(ItemID{"destination:workingCopy"})->countText, "1");
    EXPECT_EQ(resets, 0);
    EXPECT_GE(changedRows, 1);
    EXPECT_TRUE(shown.outline().isExpanded(shown.indexOf("folder:local:a")));
    EXPECT_EQ(shown.outline().selectionModel()->selectedIndexes().value(0),
              shown.indexOf("ref:refs/heads/a/d"));
    EXPECT_EQ(shown.outline().verticalScrollBar()->value(), scroll);

    // A new branch changes the structure: one reset, state kept by identifier.
    shown.fixture.repository.repository.createBranch("a/z");
    ASSERT_TRUE(shown.fixture.applyFreshSnapshot());
    ASSERT_TRUE(shown.settled());
    // The counter was still zero before the branch was added, so exactly one reset belongs to this
    // change.
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(shown.outline().isExpanded(shown.indexOf("folder:local:a")));
    EXPECT_EQ(shown.outline().selectionModel()->selectedIndexes().value(0),
              shown.indexOf("ref:refs/heads/a/d"));
}

// Rows that come to need the scroll bar have it as soon as they are there, not a turn later: a paint
// right after them would draw them under where the bar goes and again beside it.
TEST(NavigatorView, RowsThatOutgrowTheListHaveTheirScrollBarAsSoonAsTheyArrive) {
    ShownNavigator shown;
    ASSERT_TRUE(shown.settled());
    // The starting point: without this a bar that was there all along would let the test pass.
    ASSERT_FALSE(shown.outline().verticalScrollBar()->isVisible());
    for (int index = 0; index < 40; ++index) {
        shown.fixture.repository.repository.createBranch("many-" + std::to_string(index));
    }
    // Empty until the queued call has run. This tells "not looked at yet" from "looked and saw no
    // bar", and the first look is the one that is kept.
    std::optional<bool> barAfterRows;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    // Looked at on the turn after the rows came, before anything else.
    QObject::connect(
        &shown.model(), &QAbstractItemModel::modelReset, &receiver,
        [&] {
            // A later reset must not overwrite the first observation.
            if (!barAfterRows) {
                barAfterRows = shown.outline().verticalScrollBar()->isVisible();
            }
        },
        Qt::QueuedConnection);
    // Waits for the tree without calling settled, whose processing and flushing would give the
    // outline extra turns before the look.
    ASSERT_TRUE(shown.fixture.applyFreshSnapshot());
    ASSERT_TRUE(eventually([&] { return barAfterRows.has_value(); }));
    // Makes sure that the new branches really do need the bar, so that the last check is purely
    // about when it came.
    ASSERT_TRUE(shown.outline().verticalScrollBar()->isVisible());
    EXPECT_TRUE(*barAfterRows);
}

TEST(NavigatorView, KeysFocusClearAndActivate) {
    ShownNavigator shown;
    // A widget gets the keyboard focus just while its window is active, so the window is activated
    // before the focus is used.
    testing::activate(*shown.view);
    shown.fixture.store->setSelectedItemID("ref:refs/heads/e");
    ASSERT_TRUE(shown.settled());
    shown.outline().setFocus();
    QTest::keyClick(&shown.outline(), Qt::Key_Return);
    // Return has to produce an activate action for the selected row. The list is searched for it
    // because other actions may have been recorded as well.
    ASSERT_TRUE(eventually([&] {
        return std::ranges::any_of(shown.actions, [](const auto& action) {
            return action.kind == Kind::activate && action.item == ItemID{"ref:refs/heads/e"};
        });
    }));
    QTest::keyClick(&shown.outline(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(eventually([&] { return shown.filter().hasFocus(); }));
    // Set in the store directly: what is tested is that Shift+Escape in the outline clears a
    // query, wherever it came from.
    shown.fixture.store->setQuery("main");
    shown.outline().setFocus();
    QTest::keyClick(&shown.outline(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(eventually([&] { return shown.fixture.store->query().empty(); }));
}

// Ctrl+F asks for the filter a moment later. A click or a key press that comes first spends the request,
// whether or not the filter had the keyboard by then: the keyboard stays where the user put it.
TEST(NavigatorView, AClickOrKeyRightAfterCtrlFKeepsTheKeyboardWhereTheUserPutIt) {
    for (const bool click : {true, false}) {
        SCOPED_TRACE(click ? "click" : "key");
        ShownNavigator shown;
        testing::activate(*shown.view);
        ASSERT_TRUE(shown.settled());
        shown.outline().setFocus();
        QTest::keyClick(&shown.outline(), Qt::Key_F, Qt::ControlModifier);
        // Both inputs follow Ctrl+F with no waiting in between, so they arrive while the request
        // for the filter is still open.
        if (click) {
            QTest::mouseClick(shown.outline().viewport(), Qt::LeftButton, {}, QPoint(12, 12));
        } else {
            QTest::keyClick(&shown.outline(), Qt::Key_Down);
        }
        // That something does not happen can be shown just by waiting. For 400 milliseconds the
        // event loop keeps running, giving a late attempt to focus the filter the time to show
        // itself before the checks.
        bool triesOver = false;
        QTimer::singleShot(400, [&] { triesOver = true; });
        ASSERT_TRUE(eventually([&] { return triesOver; }));
        EXPECT_FALSE(shown.filter().hasFocus());
        EXPECT_TRUE(shown.outline().hasFocus());
    }
}

// A row the store selects while the keyboard is elsewhere (a section shown by a command) is not told
// as the focus, which would take a screen reader away from where the keyboard is.
TEST(NavigatorView, ARowSelectedWhileTheKeyboardIsElsewhereIsNotToldAsTheFocus) {
    ShownNavigator shown;
    testing::activate(*shown.view);
    ASSERT_TRUE(shown.settled());
    // Puts the keyboard in the filter and waits until it is there, so that focus events from this
    // move are over before listening starts.
    shown.filter().setFocus();
    ASSERT_TRUE(eventually([&] { return shown.filter().hasFocus(); }));
    std::vector<QString> told;
    {
        // Listens just within this block, and just for focus events sent for the outline. The
        // names are collected rather than counted, so a failure shows which row was announced.
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::Focus && event.object() == &shown.outline()) {
                told.push_back(event.accessibleInterface()->text(QAccessible::Name));
            }
        });
        shown.fixture.store->setSelectedItemID("destination:stashes");
        ASSERT_TRUE(shown.settled());
        // Proves that the outline's current row did change. Otherwise the silence could simply
        // mean that nothing had happened.
        ASSERT_EQ(shown.outline().currentIndex(), shown.indexOf("destination:stashes"));
    }
    EXPECT_EQ(told, std::vector<QString>{});
    EXPECT_TRUE(shown.filter().hasFocus());
}

// A screen reader selects a row with its Toggle: a row inside a group, a row after expanded sections and
// a branch inside a section each select themselves.
TEST(NavigatorView, ARowsAccessibleToggleSelectsThatRow) {
    ShownNavigator shown;
    ASSERT_TRUE(shown.settled());
    struct Row {
        QString name;
        std::string id;
    };
    for (const Row& expected : {Row{"History", "destination:history"}, Row{"Stashes", "destination:stashes"},
                                Row{"e", "ref:refs/heads/e"}}) {
        SCOPED_TRACE(expected.id);
        // Looked up afresh at each use, because a rebuild between the uses may replace the
        // accessible object. The test for a table cell keeps out other elements that have the same
        // name.
        const auto row = [&] {
            return findAccessible(&shown.outline(), [&](QAccessibleInterface* interface) {
                return interface->tableCellInterface() != nullptr &&
                       interface->text(QAccessible::Name) == expected.name;
            });
        };
        ASSERT_NE(row(), nullptr);
        doAccessibleAction(row(), QAccessibleActionInterface::toggleAction());
        // The toggle has to go all the way to the store, and after the following update the
        // accessible row has to report itself as selected too.
        ASSERT_TRUE(eventually([&] { return shown.fixture.store->selectedItemID() == expected.id; }));
        ASSERT_TRUE(shown.settled());
        EXPECT_TRUE(row()->tableCellInterface()->isSelected());
    }
}

// A branch named U+202E + "niam" is not drawn as "main": the control shows as a mark in its row.
TEST(NavigatorView, ABranchNameWithADirectionControlIsNotDrawnAsAnotherBranch) {
    ShownNavigator shown;
    testing::TemporaryRepository& repository = shown.fixture.repository.repository;
    // U+202E makes the letters after it run from right to left, so "niam" drawn as it stands would
    // look like "main".
    repository.createBranch("\u202Eniam");
    // Neither row is the checked-out branch, so both are drawn alike but for their names.
    repository.checkout("e");
    ASSERT_TRUE(shown.fixture.applyFreshSnapshot());
    ASSERT_TRUE(shown.settled());
    const QModelIndex main = shown.indexOf("ref:refs/heads/main");
    const QModelIndex spoof = shown.indexOf("ref:refs/heads/\u202Eniam");
    ASSERT_TRUE(main.isValid());
    ASSERT_TRUE(spoof.isValid());
    // The control is replaced by its code between angle brackets, and the letters after it keep
    // their order.
    EXPECT_EQ(shown.model().data(spoof, Qt::DisplayRole).toString(),
              QStringLiteral("\u27E8U+202E\u27E9niam"));
    // Both rows are cut from one picture, so they are compared under the same state of the view.
    const QImage image = shown.outline().viewport()->grab().toImage();
    const QRect mainRow = shown.outline().visualRect(main);
    const QRect spoofRow = shown.outline().visualRect(spoof);
    // Images of different sizes are unequal whatever they show, so equal sizes have to be
    // established first for the comparison below to mean anything.
    ASSERT_EQ(mainRow.size(), spoofRow.size());
    EXPECT_NE(image.copy(mainRow), image.copy(spoofRow));
}

TEST(NavigatorView, GroupingToggleChangesFolders) {
    ShownNavigator shown;
    auto* grouping = shown.view->findChild<QAction*>("vandrel.navigator.groupByFolder");
    ASSERT_NE(grouping, nullptr);
    EXPECT_TRUE(grouping->isChecked());
    // Triggering a checkable action also flips its check mark, so this takes the same path as a
    // click on it. The store's setting changes at once, the rows after the rebuild.
    grouping->trigger();
    EXPECT_FALSE(shown.fixture.store->groupsBranchesByPrefix());
    ASSERT_TRUE(shown.settled());
    // Five branches side by side, where grouping gave two folders and two branches.
    EXPECT_EQ(shown.rowIDs(shown.indexOf("section:local")).size(), 5U);
}

// The bounding box of what is drawn in a row's marker cell: the pixels that differ clearly from the
// row's background.
QRect markerInk(NavigatorOutlineView& outline, const QModelIndex& index) {
    // Positions from the outline are used directly as positions in the picture, which fits a
    // device pixel ratio of 1.
    const QImage image = outline.viewport()->grab().toImage();
    const QRect row = outline.visualRect(index);
    // A pixel near the top right corner serves as the background, so the row must have nothing
    // drawn there.
    const QColor background = image.pixelColor(row.right() - 1, row.top() + 1);
    QRect ink;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        // The cell examined is 14 pixels wide, from 2 to 15 pixels right of the row's left edge.
        for (int x = row.left() + 2; x < row.left() + 16; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int difference = std::abs(pixel.red() - background.red()) +
                                   std::abs(pixel.green() - background.green()) +
                                   std::abs(pixel.blue() - background.blue());
            // The sum of the differences in red, green and blue runs from 0 to 765. The threshold
            // leaves out the faint pixels at smoothed edges.
            if (difference > 60) {
                // Uniting an empty rectangle with another gives the other, so the first pixel
                // found starts the box. A cell with nothing drawn returns an empty rectangle.
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

TEST(NavigatorView, FoldersShowAFolderNotASecondArrow) {
    ShownNavigator shown;
    ASSERT_TRUE(shown.settled());
    // The highlight of a selected row would change its colours and with them what counts as ink.
    shown.outline().clearSelection();
    QCoreApplication::processEvents();
    const QRect folder = markerInk(shown.outline(), shown.indexOf("folder:local:a"));
    // A folder is wider than tall; the small triangle it used to be is narrower than tall.
    ASSERT_FALSE(folder.isEmpty());
    // At most 14 columns are examined, so a width of 10 means a shape that fills most of the cell.
    EXPECT_GE(folder.width(), 10) << folder.width() << "x" << folder.height();
    EXPECT_GT(folder.width(), folder.height());
    // A plain branch row draws a marker as well, though nothing is asked of its shape.
    EXPECT_FALSE(markerInk(shown.outline(), shown.indexOf("ref:refs/heads/e")).isEmpty());
}

TEST(NavigatorView, HighlightFindsTheFirstMatchIgnoringCaseAndMarks) {
    // The result is a start and a length. The query is trimmed and its case ignored, so it matches
    // the first four letters of "maintenance", not the whole word after the slash.
    const auto range = NavigatorRowDelegate::highlightedRange("maintenance/main", "  MAIN ");
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (std::pair{0, 4}));
    // An e without an accent finds the accented capital. The range refers to the text as
    // displayed: position 3, one character long.
    EXPECT_EQ(NavigatorRowDelegate::highlightedRange(QString::fromUtf8("Caf\u00C9s"), "e"),
              (std::pair{3, 1}));
    EXPECT_FALSE(NavigatorRowDelegate::highlightedRange("main", "   "));
    // The three calls cover three outcomes. At 199 the 20 passed in comes back as it is, from 200
    // on it is raised to 76, and 90 in the compact density is large enough to stay.
    EXPECT_EQ(NavigatorRowDelegate::trackingColumnWidth(199, 20, VandrelDensity::comfortable), 20);
    EXPECT_EQ(NavigatorRowDelegate::trackingColumnWidth(200, 20, VandrelDensity::comfortable), 76);
    EXPECT_EQ(NavigatorRowDelegate::trackingColumnWidth(300, 90, VandrelDensity::compact), 90);
}

// What a screen reader reads of each row: its title, its value and, by the row's kind, how to act on it.
TEST(NavigatorView, RowsSayHowToActOnThemByTheirKind) {
    ShownNavigator shown;
    // The remote rows have to be open to be reached as visible rows, first the section and then
    // the remote inside it.
    shown.fixture.store->setExpanded(true, ItemID{"section:remotes"});
    shown.fixture.store->setExpanded(true, ItemID{"remote:origin"});
    ASSERT_TRUE(shown.settled());
    struct Case {
        const char* id;
        const char* help;
        const char* value;
    };
    // A null value means that the row's value is not checked. An empty help text, in contrast, is
    // checked: those rows must give no hint.
    const Case cases[] = {
        {"section:local", "Use Left and Right Arrow to collapse or expand", "5 local branches"},
        {"folder:local:a", "Use Left and Right Arrow to collapse or expand", nullptr},
        {"ref:refs/heads/main", "Current checked-out branch", nullptr},
        {"ref:refs/heads/e", "Press Return to check out this branch", nullptr},
        {"ref:refs/remotes/origin/topic", "Press Return to create a local tracking branch", nullptr},
        {"destination:history", "", nullptr},
        {"remote:origin", "", nullptr},
    };
    for (const Case& entry : cases) {
        const QModelIndex index = shown.indexOf(entry.id);
        ASSERT_TRUE(index.isValid()) << entry.id;
        const QString title = index.data(Qt::AccessibleTextRole).toString();
        // The accessible row is found by its title, so a new case needs a title that leads to its
        // own row.
        QAccessibleInterface* row = testing::findAccessibleNamed(&shown.outline(), title);
        ASSERT_NE(row, nullptr) << entry.id;
        EXPECT_EQ(row->text(QAccessible::Description).toStdString(), entry.help) << entry.id;
        if (entry.value != nullptr) {
            EXPECT_EQ(row->text(QAccessible::Value).toStdString(), entry.value) << entry.id;
        }
    }

    // The active operation's row leads its help with the key and follows it with its own help.
    RepositoryNavigatorNode operation{
        .id = ItemID::fixed(ItemID::activeOperation),
        .kind = RepositoryNavigatorNodeKind{RepositoryNavigatorNodeKind::Destination{
            RepositorySection::operation}},
        .title = "Rebase",
        .helpText = "Rebasing feature onto main",
    };
    EXPECT_EQ(navigatorRowAccessibilityHelp(operation).toStdString(),
              "Press Return to open the operation workspace. Rebasing feature onto main");
    // Without help of its own the row keeps the leading sentence, including the space that would
    // separate the two.
    operation.helpText.reset();
    EXPECT_EQ(navigatorRowAccessibilityHelp(operation).toStdString(),
              "Press Return to open the operation workspace. ");
}

// The operation's row shows its name, its progress and its state whole at the sidebar's widths: the
// progress goes under the name where the three do not fit on one line.
TEST(NavigatorView, TheOperationRowShowsItsWholeNameProgressAndState) {
    RepositoryNavigatorNode operation{
        .id = ItemID::fixed(ItemID::activeOperation),
        .kind = RepositoryNavigatorNodeKind{RepositoryNavigatorNodeKind::Destination{
            RepositorySection::operation}},
        .title = "Cherry-pick",
        .collapsedSummary = "In progress",
        .trackingText = "12 conflicts",
        .showsActivity = true,
    };
    // The model is filled by hand with a single row, so neither a store nor a repository is needed
    // to paint it.
    NavigatorOutlineModel model;
    model.install(RepositoryNavigatorTree{.roots = {operation}});
    const QModelIndex index = model.index(0, 0);
    for (const VandrelDensity density : {VandrelDensity::comfortable, VandrelDensity::compact}) {
        NavigatorRowDelegate delegate;
        delegate.setDensity(density);
        // Two widths in two densities make four pictures, since the texts may be laid out
        // differently in each.
        for (const int width : {300, 240}) {
            QStyleOptionViewItem option;
            // No view fills in the option here, so its rectangle, font, palette and state are set
            // by hand. The height stands for the density: 24 for compact, 32 for comfortable.
            option.rect = QRect(0, 0, width, density == VandrelDensity::compact ? 24 : 32);
            option.font = QApplication::font();
            option.palette = QApplication::palette();
            option.state = QStyle::State_Enabled;
            // A new recorder for each combination, so that a text drawn in an earlier one can't
            // satisfy a later check.
            testing::PaintedTextRecorder device(option.rect.size());
            {
                // The inner block ends the painting before the recorded texts are read.
                QPainter painter(&device);
                delegate.paint(&painter, option, index);
            }
            // The complete strings are looked for, so a text shortened with an ellipsis would not
            // count.
            for (const char* text : {"Cherry-pick", "In progress", "12 conflicts"}) {
                EXPECT_TRUE(device.hasText(QString::fromUtf8(text))) << text << " at " << width;
            }
            // Each line's baseline leaves room for its capitals above and its descenders below.
            for (const auto& drawn : device.texts()) {
                // For the compact row the bottom is 23, which allows baselines from 7 to 22; for
                // the comfortable row it is 31, allowing 7 to 30.
                EXPECT_GE(drawn.origin.y(), 7) << drawn.text.toStdString();
                EXPECT_LE(drawn.origin.y(), option.rect.bottom() - 1) << drawn.text.toStdString();
            }
        }
    }
}

TEST(NavigatorView, ContextMenusFollowTheRowKind) {
    ShownNavigator shown;
    shown.fixture.store->setExpanded(true, ItemID{"section:remotes"});
    shown.fixture.store->setExpanded(true, ItemID{"folder:local:feature"});
    ASSERT_TRUE(shown.settled());
    using Titles = std::vector<std::string>;
    // An empty list means no menu items. "Unset Upstream" is disabled for both local branches
    // because the fixture gives neither an upstream. For a remote branch the merge item names it
    // with its remote, the rebase item without it.
    const std::vector<std::pair<std::string, Titles>> cases{
        {"section:local",
         {"New Branch\u2026", "Manage Branches\u2026", "---", "Clean Up Gone Branches\u2026"}},
        {"section:remotes", {"Fetch All", "Manage Remotes\u2026"}},
        {"section:components", {}},
        {"destination:history", {}},
        {"remote:origin", {}},
        {"folder:local:feature", {"Clean Up Gone Branches\u2026"}},
        {"ref:refs/heads/e",
         {"Show History", "Compare with\u2026", "Pin Reference", "Copy Branch Name", "---",
          "Merge \u201C\u2068e\u2069\u201D into \u201C\u2068main\u2069\u201D\u2026",
          "Rebase Current Branch onto \u2068e\u2069\u2026", "Check Out", "Change Upstream\u2026",
          "(disabled) Unset Upstream", "---", "Delete Branch\u2026", "Manage Branches\u2026"}},
        {"ref:refs/remotes/origin/topic",
         {"Show History", "Compare with\u2026", "Pin Reference", "Copy Branch Name", "---",
          "Merge \u201C\u2068origin/topic\u2069\u201D into \u201C\u2068main\u2069\u201D\u2026",
          "Rebase Current Branch onto \u2068topic\u2069\u2026", "Create Local Tracking Branch\u2026", "---",
          "Delete Branch\u2026", "Manage Remotes\u2026"}},
        // The checked-out branch is neither merged nor rebased onto itself nor checked out again, and
        // without an upstream its review could delete nothing.
        {"ref:refs/heads/main",
         {"Show History", "Compare with\u2026", "Pin Reference", "Copy Branch Name", "---",
          "(disabled) Check Out", "Change Upstream\u2026", "(disabled) Unset Upstream", "---",
          "Manage Branches\u2026"}},
    };
    for (const auto& [id, titles] : cases) {
        EXPECT_EQ(shown.menuTitles(id), titles) << id;
    }
    // The two branches pushed to origin by the fixture are there, so the empty menu of that row is
    // not due to an empty remote.
    EXPECT_TRUE(shown.fixture.store->tree().find(ItemID{"remote:origin"})->children.size() == 2);
}

TEST(NavigatorView, OperationMenuOffersMergeOrStepItems) {
    ShownNavigator shown;
    // The snapshot is real, but the operation in it is set by hand, so no merge has to be left
    // unfinished in the repository.
    auto snapshot = shown.fixture.repository.snapshot();
    RepositoryOperationContext context{};
    context.kind = RepositoryOperationKind::merge;
    context.phase = RepositoryOperationContextPhase::paused;
    snapshot.operationContext = context;
    shown.fixture.store->applySnapshot(snapshot);
    // Skipping is allowed here, yet the merge menu shows no item for it: the kind of operation
    // decides which items there are, the capabilities whether they are enabled. Abort is not
    // allowed and stays in the menu as disabled.
    shown.view->setOperationCapabilities({.canContinue = true, .canSkip = true, .canAbort = false});
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.menuTitles("operation:active"),
              (std::vector<std::string>{"Open Operation", "Complete Merge", "(disabled) Abort\u2026"}));
    // Only the kind changes. The capabilities set before stay in force for the new snapshot, and
    // now the skip item appears.
    snapshot.operationContext->kind = RepositoryOperationKind::rebase;
    shown.fixture.store->applySnapshot(snapshot);
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(shown.menuTitles("operation:active"),
              (std::vector<std::string>{"Open Operation", "Continue", "Skip Commit\u2026",
                                        "(disabled) Abort\u2026"}));
}

// Saves the grouped sidebar, light and dark, when VANDREL_SHOT_DIRECTORY names a folder.
TEST(NavigatorView, SavesScreenshotsWhenAsked) {
    // Without the variable the test counts as skipped rather than passed, so a run shows that no
    // pictures were made.
    const auto folder = testing::screenshotFolder("VANDREL_SHOT_DIRECTORY");
    if (!folder) {
        GTEST_SKIP() << "set VANDREL_SHOT_DIRECTORY to save screenshots";
    }
    ShownNavigator shown;
    // Checks out the most deeply nested branch, so the pictures include folders that contain the
    // current branch.
    shown.fixture.repository.repository.checkout("a/b/c");
    ASSERT_TRUE(shown.fixture.applyFreshSnapshot());
    shown.fixture.store->setExpanded(true, ItemID{"section:remotes"});
    shown.fixture.store->setExpanded(true, ItemID{"folder:local:a"});
    shown.fixture.store->setExpanded(true, ItemID{"folder:local:a/b"});
    shown.fixture.store->setExpanded(true, ItemID{"remote:origin"});
    shown.fixture.store->togglePin("refs/heads/e");
    shown.fixture.store->setSelectedItemID("ref:refs/heads/a/d");
    ASSERT_TRUE(shown.settled());
    shown.view->resize(300, 760);
    // Lets the new size take effect in the layout before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(*shown.view, *folder, "navigator-light.png"));
    shown.view->setPalette(testing::darkPalette());
    // Has Qt fill the view with the window colour of the dark palette before the view paints
    // itself.
    shown.view->setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(*shown.view, *folder, "navigator-dark.png"));
}

} // namespace navigator_view_tests
} // namespace vandrel
