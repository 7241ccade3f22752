/*
 * Drives the library outline in a real window and checks what its tree shows, selects, paints and
 * reports. Most tests build an OutlineFixture, which fills a catalog with folders, opens a store
 * on it and places the outline in a window whose callbacks write into a Recorded. A test then
 * changes the store, catalog, theme or clock, or sends keys, wheel turns, drops and menu clicks,
 * and lets the event loop run before it reads the result. Time comes from the library's scheduler,
 * so scroll timing is moved by hand with advance(). The probe test builds its own store, since it
 * needs repositories with commits and a gate on the probe.
 */
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibrarySearchField.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>
#include <map>
#include <set>

namespace vandrel::library_testing {
namespace repository_library_outline_view_tests {

using NodeIDs = RepositoryLibraryStore::NodeIDs;
using testing::eventually;

// Describes a clean working copy on a named branch: no upstream, every count zero and an empty
// object id. The accessibility test relies on this, as branch "main" on repository-102 must read
// "repository-102, main, Clean, No upstream".
RepositoryLauncherSummary branchSummary(std::string branch, Date observedAt) {
    return RepositoryLauncherSummary{
        .version = RepositoryLauncherSummary::currentVersion,
        .head = {RepositoryLauncherHead::Named{.name = std::move(branch), .objectID = GitObjectID{}}},
        .upstream = std::nullopt,
        .aheadCount = 0,
        .behindCount = 0,
        .upstreamComparison = std::nullopt,
        .changedCount = 0,
        .stagedCount = 0,
        .unstagedCount = 0,
        .untrackedCount = 0,
        .conflictCount = 0,
        .operation = std::nullopt,
        .observedAt = observedAt};
}

// What the outline asked of its window.
// The regions painted in a widget while it is watched.
class PaintedRegions final : public QObject {
public:
    // Watching starts here, so build it once the first painting is done; otherwise that full paint
    // is counted too.
    explicit PaintedRegions(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    // Adds each paint event's region to the total, then returns the base class's answer, which
    // lets the event through so the widget still paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Each callback given to the outline adds to one of these fields, so a test can check both how
// often a command was sent and with what.
struct Recorded {
    std::vector<NodeIDs> opened;
    std::vector<RepositoryLibraryNodeID> removed;
    std::vector<UUID> restored;
    std::vector<LibraryQuickActionRequest> quickActions;
    int focusSearch = 0;
    int clearSearch = 0;
    // The folders of one drop, paired with how many of the dropped addresses were not local. A
    // drop of one folder and one web address gives one folder and the count 1.
    std::vector<std::pair<std::vector<FileURL>, int>> external;
};

// A library of real folders: a group "Work" with two repositories, `ungrouped` repositories without a
// group, and the outline in a bare window.
struct OutlineFixture {
    // Member order matters. The window is declared after the library, the store and the theme, so
    // it is destroyed before them and takes the outline with it while the store the outline refers
    // to still exists.
    LibraryFixture library;
    UUID groupID;
    std::vector<UUID> grouped;
    std::vector<UUID> ungrouped;
    std::unique_ptr<RepositoryLibraryStore> store;
    VandrelTheme theme;
    QWidget window;
    Recorded recorded;
    // Says whether a folder has a library operation open. The callback passed to the outline looks
    // this member up on each call, so a test can replace it after the outline is built.
    std::function<bool(const FileURL&)> openQuickAction = [](const FileURL&) { return false; };
    bool automaticFetchEnabled = true;
    RepositoryLibraryOutlineView* view = nullptr;

    // Creates two grouped repositories and ungroupedCount others. Folder names count up from 100,
    // so repository-100 and repository-101 are in "Work" and ungrouped[0] is repository-102. With
    // the default of 4 the last one is repository-105.
    explicit OutlineFixture(int ungroupedCount = 4) {
        auto catalog = library.catalog();
        groupID = catalog.createGroup("Work").id;
        for (int index = 0; index < 2 + ungroupedCount; ++index) {
            const auto folder = library.folder.path() / ("repository-" + std::to_string(100 + index));
            std::filesystem::create_directories(folder);
            // The folder is created first, so the address being added points at something that
            // exists. These are empty folders without commits; a test that needs a branch stores a
            // summary by hand.
            const UUID id = catalog.addRepository(urlOf(folder))->repositoryID;
            if (index < 2) {
                catalog.moveRepository(id, groupID, std::nullopt);
                grouped.push_back(id);
            } else {
                ungrouped.push_back(id);
            }
        }
        // Opened after the catalog is filled, so the outline starts with every repository in
        // place. Later changes made through the catalog need a reload() to reach this store.
        store = std::make_unique<RepositoryLibraryStore>(library.configuration(false));
        theme.attach(&window);
        RepositoryLibraryOutlineActions actions{
            .open = [this](const NodeIDs& ids) { recorded.opened.push_back(ids); },
            .quickAction =
                [this](const LibraryQuickActionRequest& request) {
                    recorded.quickActions.push_back(request);
                },
            .showInFiles = {},
            .setAutomaticFetchEnabled = {},
            .rename = {},
            .remove = [this](const RepositoryLibraryNode& node) { recorded.removed.push_back(node.id); },
            .locate = {},
            .restore = [this](const UUID& id) { recorded.restored.push_back(id); },
            .acceptExternalURLs =
                [this](const std::vector<FileURL>& folders, std::optional<UUID> group, int nonLocal) {
                    // Recorded before the folders are added, so the entry is there whatever the
                    // store makes of them.
                    recorded.external.emplace_back(folders, nonLocal);
                    (void)store->addDroppedFolders(folders, group);
                },
            .focusSearch = [this] { ++recorded.focusSearch; },
            .clearSearch =
                [this] {
                    // Does what a window would do as well as counting the call: the query is
                    // really emptied.
                    ++recorded.clearSearch;
                    store->setQuery("");
                },
            .hasOpenQuickAction = [this](const FileURL& url) { return openQuickAction(url); },
            .isAutomaticFetchEnabled = [this] { return automaticFetchEnabled; },
        };
        // Created without a parent; adding it to the window's layout below makes the window its
        // parent and owner.
        view = new RepositoryLibraryOutlineView(*store, std::move(actions), &theme, library.scheduler);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // Low enough that a fixture with 22 repositories cannot show them all, which the scrolling
        // and visibility tests depend on. A test that needs more rows in view resizes the window.
        window.resize(720, 320);
    }

    // Found by object name and dereferenced at once, so that name is part of what these tests rely
    // on.
    LibraryOutlineTreeView& tree() {
        return *window.findChild<LibraryOutlineTreeView*>("vandrel.library.outline");
    }
    LibraryOutlineModel& model() { return *view->model(); }

    // Names the row in the library part of the tree. The same repository can also have a row among
    // the recent ones, which has a different node id because its occurrence differs.
    RepositoryLibraryNodeID rowOf(const UUID& id) const {
        return RepositoryLibraryNodeID::repository(RepositoryLibraryItemID{
            .repositoryID = id, .occurrence = RepositoryLibraryItemOccurrence::library});
    }
    QModelIndex indexOf(const RepositoryLibraryNodeID& id) { return model().indexOf(id); }
    QModelIndex indexOf(const UUID& id) { return indexOf(rowOf(id)); }

    // The tree gets the focus here because many tests send keys straight to it, and settling lets
    // the first layout finish before anything is measured.
    void show() {
        testing::activate(window);
        tree().setFocus();
        settle();
    }
    // Lets the outline's once-per-turn work run.
    void settle() {
        // Two passes, so that work queued while the first one runs is done as well before the test
        // goes on.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Goes through the store, not the tree, so it also tests that the outline follows the store's
    // selection. Without the settle the tree could still show the old one.
    void select(const NodeIDs& ids) {
        store->setSelectedItemIDs(ids);
        settle();
    }
    // Writes to the catalog behind the store's back, so the store has to reload before the outline
    // can learn of the summary.
    void setSummary(const UUID& id, const RepositoryLauncherSummary& summary) {
        library.catalog().storeLauncherSummary(summary, id);
        store->reload();
        settle();
    }
    // Reads the tree's own selection and not the store's, so that tests can compare the two.
    NodeIDs selectedInTree() {
        NodeIDs ids;
        for (const QModelIndex& index : tree().selectionModel()->selectedRows()) {
            ids.insert(LibraryOutlineModel::itemOf(index)->node.id);
        }
        return ids;
    }
    // One notch downwards, an angle of -120, sent to the viewport because that is where a scroll
    // area receives wheel events. sendEvent returns after delivery, so the scroll state can be
    // checked on the next line.
    void wheel() {
        QWheelEvent event(QPointF(50, 50), tree().viewport()->mapToGlobal(QPointF(50, 50)), QPoint(0, -40),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree().viewport(), &event);
    }
};

// A new summary has to arrive as a change to existing rows. A model reset would lose the
// selection, the collapsed group and the scroll position, which are each checked at the end.
TEST(RepositoryLibraryOutlineViewTests, NewSummaryUpdatesRowsWithoutResetKeepingSelectionExpansionAndScroll) {
    OutlineFixture fixture(20);
    fixture.show();
    const UUID target = fixture.ungrouped[10];
    fixture.select({fixture.rowOf(target)});
    fixture.tree().verticalScrollBar()->setValue(200);
    // Moving the scroll bar may count as scrolling, and tree changes are held back during a
    // scroll. The clock is moved past the quiet period so that the summary below is applied at
    // once.
    fixture.library.advance(RepositoryLibraryOutlineView::scrollQuietPeriod);
    fixture.settle();
    ASSERT_FALSE(fixture.view->isScrollInteractionActive());
    // The baseline is taken after the outline has come to rest, so only resets caused by the new
    // summary would raise the count.
    const int resets = fixture.view->resetCount();
    const int scroll = fixture.tree().verticalScrollBar()->value();
    const QModelIndex group = fixture.indexOf(RepositoryLibraryNodeID::group(fixture.groupID));
    // Collapsing the group gives the test a state that differs from the ungrouped section, which
    // stays open. Both are checked afterwards, so expanding everything again would fail.
    fixture.tree().collapse(group);
    fixture.settle();

    fixture.setSummary(target, branchSummary("main", fixture.library.now()));
    // Waits for the summary to be in the model's item; before that, the checks below would pass
    // simply because nothing had changed yet.
    ASSERT_TRUE(eventually([&] {
        const auto* item = fixture.model().item(fixture.rowOf(target));
        return item != nullptr && item->node.repository->summary.has_value();
    }));
    EXPECT_EQ(fixture.view->resetCount(), resets);
    EXPECT_EQ(fixture.selectedInTree(), NodeIDs{fixture.rowOf(target)});
    EXPECT_EQ(fixture.tree().verticalScrollBar()->value(), scroll);
    // The index is looked up again by id, since a plain QModelIndex should not be kept across
    // model changes.
    EXPECT_FALSE(fixture.tree().isExpanded(fixture.indexOf(RepositoryLibraryNodeID::group(fixture.groupID))));
    EXPECT_TRUE(fixture.tree().isExpanded(fixture.indexOf(RepositoryLibraryNodeID::ungroupedSection())));
}

// Uses eight repositories with a commit each, so that real probes give real summaries. Once all
// are idle, one repository is probed again and both the model signals and the painted pixels are
// compared with its rows.
TEST(RepositoryLibraryOutlineViewTests, AProbeResultRepaintsOnlyItsRowsWithoutAReset) {
    LibraryFixture library;
    std::vector<testing::TemporaryRepository> repositories;
    auto catalog = library.catalog();
    for (int index = 0; index < 8; ++index) {
        repositories.push_back(testing::TemporaryRepository::create());
        repositories.back().commitFile("a.txt", "a\n", "first");
        (void)catalog.addRepository(urlOf(repositories.back().path()));
    }
    ProbeGate gate(repositories[0]);
    auto configuration = library.configuration(true);
    configuration.dependencies.probeRepository = gate.closure();
    RepositoryLibraryStore store(std::move(configuration));
    QWidget window;
    auto* view = new RepositoryLibraryOutlineView(store, {}, nullptr, library.scheduler);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    // Taller than the fixture's window, to leave room for both the recent and the library row of
    // the probed repository. A row outside the viewport would not be painted.
    window.resize(720, 900);
    testing::activate(window);
    // Both conditions are needed: no probe task running and no repository still marked as
    // refreshing.
    const auto idle = [&] { return store.probeTaskCount() == 0 && store.refreshingRepositoryIDs().empty(); };
    // All eight first summaries must be in before the spies are set up, or late results for other
    // repositories would show up as changed rows.
    ASSERT_TRUE(eventually([&] { return store.liveSummaries().size() == 8 && idle(); }));
    // Lets the painting caused by the first summaries finish before the paint watcher is
    // installed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const UUID id = store.snapshot().repositories[5].id;
    // Resets and layout changes are watched separately because both make a view lay out its rows
    // again, while dataChanged names the rows concerned.
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layouts(view->model(), &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changes(view->model(), &QAbstractItemModel::dataChanged);
    const PaintedRegions paints(view->treeView()->viewport());
    // The next result is dated one second after the present summary, so it differs from it even
    // though the repository itself has not changed. If the summary was observed at 500, the new
    // one says 501.
    gate.observeAt(Date{store.liveSummaries().at(id).observedAt.secondsSince2001 + 1});
    store.startProbe(id, true, false);
    // Being idle is not enough here, because a result may not have reached the model yet. Waiting
    // for a dataChanged as well makes sure it has.
    ASSERT_TRUE(eventually([&] { return idle() && !changes.isEmpty(); }));
    // A view schedules its painting, so the loop runs once more before the painted region is read.
    QCoreApplication::processEvents();

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
    // A set, so a row announced more than once counts once. What matters is which rows were named,
    // not how many signals there were.
    std::set<std::string> changedRows;
    for (const QList<QVariant>& arguments : changes) {
        const auto first = arguments.at(0).value<QModelIndex>();
        // First and last index are equal when a signal covers a single row. A range over several
        // rows would hide untouched repositories inside it.
        EXPECT_EQ(first, arguments.at(1).value<QModelIndex>());
        changedRows.insert(LibraryOutlineModel::itemOf(first)->node.id.rawValue);
    }
    const auto row = [&](RepositoryLibraryItemOccurrence occurrence) {
        return RepositoryLibraryNodeID::repository(RepositoryLibraryItemID{id, occurrence}).rawValue;
    };
    // The repository is shown twice, as a recent row and as a library row, and both must be
    // announced.
    EXPECT_EQ(changedRows, (std::set{row(RepositoryLibraryItemOccurrence::recent),
                                     row(RepositoryLibraryItemOccurrence::library)}));
    // Only those rows were painted again, not the whole outline.
    QRegion rows;
    for (const auto occurrence :
         {RepositoryLibraryItemOccurrence::recent, RepositoryLibraryItemOccurrence::library}) {
        const QModelIndex index = view->model()->indexOf(RepositoryLibraryNodeID{row(occurrence)});
        rows += view->treeView()->visualRect(index);
    }
    // Without this check the next one would pass if nothing was painted at all, since an empty
    // region lies inside any other.
    EXPECT_FALSE(paints.painted.isEmpty());
    // Taking the two rows away from the painted region must leave nothing; whatever is left was
    // painted outside them.
    EXPECT_TRUE(paints.painted.subtracted(rows).isEmpty())
        << "painted " << paints.painted.boundingRect().height() << " px high for rows "
        << rows.boundingRect().height() << " px high";
    // The rows show the new summary, and the applied tree is the store's.
    const auto* item =
        view->model()->item(RepositoryLibraryNodeID{row(RepositoryLibraryItemOccurrence::library)});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->node.repository->summary, store.liveSummaries().at(id));
    // Changing single rows must still bring the outline to the same tree as the store, or the next
    // comparison would start from an old state.
    EXPECT_EQ(view->applied().tree, store.tree());
}

// Density changes the row heights, so the same scroll value would show a different row. The
// outline must instead keep the row at the top edge and how far it is cut off.
TEST(RepositoryLibraryOutlineViewTests, DensityChangeReloadsKeepingTheFirstVisibleRowOffset) {
    OutlineFixture fixture(20);
    fixture.show();
    fixture.tree().verticalScrollBar()->setValue(310);
    fixture.library.advance(RepositoryLibraryOutlineView::scrollQuietPeriod);
    fixture.settle();
    // The row that covers the viewport's top edge. Its top is zero or negative: -10 would mean
    // that ten pixels of it are scrolled out of sight.
    const QModelIndex first = fixture.tree().indexAt(QPoint(0, 0));
    const auto firstID = LibraryOutlineModel::itemOf(first)->node.id;
    const int offset = fixture.tree().visualRect(first).top();
    const int resets = fixture.view->resetCount();

    fixture.theme.setDensity(VandrelDensity::compact);
    // Exactly one reset is expected; a change of row height is allowed a reload, but not a series
    // of them.
    ASSERT_TRUE(eventually([&] { return fixture.view->resetCount() == resets + 1; }));
    const QModelIndex after = fixture.tree().indexAt(QPoint(0, 0));
    EXPECT_EQ(LibraryOutlineModel::itemOf(after)->node.id, firstID);
    EXPECT_EQ(fixture.tree().visualRect(after).top(), offset);
    // A compact row is 36 pixels high, which also proves that the new density was in force when
    // the offset was compared.
    EXPECT_EQ(fixture.tree().visualRect(after).height(), 36);
}

// A selection may hold repositories, or receipts, or one header, but not a mixture. Each case
// proposes rows to the selection model and checks what the outline leaves selected.
TEST(RepositoryLibraryOutlineViewTests, SelectionFilterKeepsOneKindTogether) {
    OutlineFixture fixture(4);
    fixture.store->removeRepositoriesFromLibrary({fixture.ungrouped[2], fixture.ungrouped[3]});
    // The removed section is opened so that its receipts are rows that can be selected.
    fixture.store->setExpanded(true, RepositoryLibraryNodeID::removedSection());
    fixture.show();
    auto& model = fixture.model();
    const LibraryOutlineItem* removed = model.item(RepositoryLibraryNodeID::removedSection());
    ASSERT_NE(removed, nullptr);
    ASSERT_EQ(removed->children.size(), 2u);
    // Receipts have node ids of their own, so they are taken from the children of the removed
    // section and not from the repository ids.
    const auto receipt = [&](std::size_t index) { return removed->children[index]->node.id; };
    const auto groupRow = RepositoryLibraryNodeID::group(fixture.groupID);
    const auto ungroupedRow = RepositoryLibraryNodeID::ungroupedSection();

    struct Case {
        const char* name;
        std::vector<RepositoryLibraryNodeID> proposed;
        NodeIDs expected;
    };
    // In the first case five rows are proposed and three remain, as the header and the receipt
    // give way. In the third, the ungrouped section is proposed first but the group is kept, so
    // the place in the tree decides and not the order of the proposal.
    const std::vector<Case> cases{
        {"repositories win over headers and receipts",
         {groupRow, fixture.rowOf(fixture.grouped[0]), fixture.rowOf(fixture.grouped[1]),
          fixture.rowOf(fixture.ungrouped[0]), receipt(0)},
         {fixture.rowOf(fixture.grouped[0]), fixture.rowOf(fixture.grouped[1]),
          fixture.rowOf(fixture.ungrouped[0])}},
        {"receipts together", {receipt(0), receipt(1)}, {receipt(0), receipt(1)}},
        {"two headers keep the upper", {ungroupedRow, groupRow}, {groupRow}},
        {"one header", {ungroupedRow}, {ungroupedRow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QItemSelection proposal;
        for (const auto& id : c.proposed) {
            proposal.select(fixture.indexOf(id), fixture.indexOf(id));
        }
        // ClearAndSelect makes each case start from nothing, so no case depends on the one before
        // it.
        fixture.tree().selectionModel()->select(proposal, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        EXPECT_EQ(fixture.selectedInTree(), c.expected);
        // The tree and the store are compared without running the event loop, so the filtered
        // selection must reach the store at once.
        EXPECT_EQ(fixture.store->selectedItemIDs(), c.expected);
    }

    // Ids the tree does not show are not selected, and the outline's own selection is not echoed.
    fixture.select({RepositoryLibraryNodeID{"group:gone"}, fixture.rowOf(fixture.ungrouped[1])});
    EXPECT_EQ(fixture.selectedInTree(), NodeIDs{fixture.rowOf(fixture.ungrouped[1])});
    // The store still holds both ids although the tree selects one row. Had the outline written
    // its own selection back, the size would be 1.
    EXPECT_EQ(fixture.store->selectedItemIDs().size(), 2u);
}

// Each key is sent to the tree and must come out as a call to the window or a change in the store.
// What Return does depends on the kind of row selected.
TEST(RepositoryLibraryOutlineViewTests, KeysBecomeOutlineCommands) {
    OutlineFixture fixture(3);
    fixture.store->removeRepositoriesFromLibrary({fixture.ungrouped[2]});
    fixture.store->setExpanded(true, RepositoryLibraryNodeID::removedSection());
    fixture.show();
    // Return, keypad Enter and Ctrl+O must each pass the whole selection, so two rows are selected
    // to tell that apart from passing the current row.
    const NodeIDs two{fixture.rowOf(fixture.ungrouped[0]), fixture.rowOf(fixture.ungrouped[1])};
    fixture.select(two);
    auto& tree = fixture.tree();

    QTest::keyClick(&tree, Qt::Key_Return);
    QTest::keyClick(&tree, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&tree, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(fixture.recorded.opened, (std::vector<NodeIDs>{two, two, two}));

    QTest::keyClick(&tree, Qt::Key_Delete);
    QTest::keyClick(&tree, Qt::Key_Backspace);
    // Two key presses give two calls with one node each, even though two rows are selected.
    ASSERT_EQ(fixture.recorded.removed.size(), 2u);
    EXPECT_TRUE(two.contains(fixture.recorded.removed[0]));

    // Shift+F10 opens the current row's menu under the outline, on its first item, which a screen reader
    // then speaks; the menu is read while it is open and closed here.
    tree.setCurrentIndex(fixture.indexOf(fixture.rowOf(fixture.ungrouped[0])));
    // Filled in by the timer while the menu is open; it stays empty if the menu never appears or
    // has no active item.
    QString active;
    QTimer menuOpen;
    menuOpen.setInterval(10);
    // The key press does not return while the menu is open, so the menu has to be read from inside
    // its event loop. The timer tries every 10 ms until the menu is visible and has an active
    // action.
    QObject::connect(&menuOpen, &QTimer::timeout, &tree, [&] {
        auto* menu = tree.findChild<QMenu*>(QStringLiteral("vandrel.library.contextMenu"));
        if (menu != nullptr && menu->isVisible() && menu->activeAction() != nullptr) {
            active = menu->activeAction()->text();
            // Closing the menu ends its event loop, which lets the keyClick below return.
            menu->close();
        }
    });
    menuOpen.start();
    QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
    menuOpen.stop();
    EXPECT_FALSE(active.isEmpty());

    QTest::keyClick(&tree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(fixture.recorded.focusSearch, 1);
    // Escape is sent with Shift held, and it must clear the search just once.
    QTest::keyClick(&tree, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(fixture.recorded.clearSearch, 1);

    // Return on a receipt restores it; on a group it toggles the group.
    const LibraryOutlineItem* receipt =
        fixture.model().item(RepositoryLibraryNodeID::removedSection())->children[0];
    // The earlier keys acted on repositories; the receipt must be the selected row for Return to
    // mean restore.
    fixture.select({receipt->node.id});
    QTest::keyClick(&tree, Qt::Key_Return);
    // The receipt's own id is what gets passed on, not the id of the repository it stands for.
    ASSERT_EQ(fixture.recorded.restored.size(), 1u);
    EXPECT_EQ(fixture.recorded.restored[0],
              std::get<RepositoryLibraryNodeKind::Removed>(receipt->node.kind.value).receiptID);

    const auto group = RepositoryLibraryNodeID::group(fixture.groupID);
    fixture.select({group});
    // The state is read before the key press and compared as its opposite, so the test does not
    // depend on the group starting open.
    const bool expanded = tree.isExpanded(fixture.indexOf(group));
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_NE(tree.isExpanded(fixture.indexOf(group)), expanded);
    // The store must agree with the tree, since it keeps the expanded ids that a later
    // presentation is built from.
    EXPECT_EQ(fixture.store->expandedItemIDs().contains(group), !expanded);
}

// Lists the entries of one menu in order. A submenu appears by its title, but its own entries do
// not, and the texts are raw, with any mnemonic marks still in them.
std::vector<std::string> titlesOf(const QMenu& menu) {
    std::vector<std::string> titles;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            titles.push_back(action->text().toStdString());
        }
    }
    return titles;
}

// The search goes through child menus too, so an entry of "Move to Group" can be found from the
// top menu. The result is null when there is no such entry, which some checks below use to prove
// it was left out.
QAction* actionNamed(const QMenu& menu, const QString& name) {
    return menu.findChild<QAction*>(name);
}

// Menus are asked for at a point, as a right click would, and the click may change the selection
// first. Each part below sets up another state of the row and builds a new menu, because a menu
// reflects the moment it was made.
TEST(RepositoryLibraryOutlineViewTests, ContextMenuItemsAndStatesFollowTheClickedRow) {
    OutlineFixture fixture(3);
    fixture.setSummary(fixture.ungrouped[0], branchSummary("main", fixture.library.now()));
    fixture.store->removeRepositoriesFromLibrary({fixture.ungrouped[2]});
    fixture.store->setExpanded(true, RepositoryLibraryNodeID::removedSection());
    // The higher window keeps the rows used here inside the viewport, so the centre of a row is a
    // point that can be clicked.
    fixture.window.resize(720, 520);
    fixture.show();
    auto& tree = fixture.tree();
    const auto centre = [&](const RepositoryLibraryNodeID& id) {
        return tree.visualRect(fixture.indexOf(id)).center();
    };

    // The menu comes back to the caller, who holds it for as long as its actions are needed.
    auto group = fixture.view->contextMenuAt(centre(RepositoryLibraryNodeID::group(fixture.groupID)));
    ASSERT_TRUE(group);
    EXPECT_EQ(titlesOf(*group), (std::vector<std::string>{"Rename Group\u2026", "Remove Group\u2026"}));
    const auto receiptID =
        fixture.model().item(RepositoryLibraryNodeID::removedSection())->children[0]->node.id;
    auto receipt = fixture.view->contextMenuAt(centre(receiptID));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(titlesOf(*receipt), std::vector<std::string>{"Restore\u2026"});
    EXPECT_FALSE(fixture.view->contextMenuAt(centre(RepositoryLibraryNodeID::ungroupedSection())));
    // The section header has no menu, yet the click has still selected it.
    EXPECT_EQ(fixture.store->selectedItemIDs(), NodeIDs{RepositoryLibraryNodeID::ungroupedSection()});
    // Near the lower edge of the viewport, where no row is expected, there is no menu either.
    EXPECT_FALSE(fixture.view->contextMenuAt(QPoint(5, tree.viewport()->height() - 2)));

    // One repository with a status: every command, quick actions enabled, branch details offered.
    const auto ready = fixture.rowOf(fixture.ungrouped[0]);
    auto one = fixture.view->contextMenuAt(centre(ready));
    ASSERT_TRUE(one);
    // The clicked row was not part of the selection, so it replaces it, and the commands then act
    // on that row.
    EXPECT_EQ(fixture.store->selectedItemIDs(), NodeIDs{ready});
    EXPECT_EQ(titlesOf(*one), (std::vector<std::string>{"Open", "Show in Files", "Fetch", "Pull with Merge",
                                                        "Pull with Rebase", "Push", "Refresh Status",
                                                        "Automatically Fetch Updates", "Branch Details\u2026",
                                                        "Copy Branch Name", "Rename in Vandrel\u2026",
                                                        "Move to Group", "Remove\u2026"}));
    QAction* pull = actionNamed(*one, "vandrel.library.menu.quickAction.pullMerge");
    EXPECT_TRUE(pull->isEnabled());
    EXPECT_EQ(pull->toolTip().toStdString(), RepositoryLibraryOutlineText::quickActionTooltip);
    // The check mark follows isAutomaticFetchEnabled, which the fixture answers with true at this
    // point.
    EXPECT_TRUE(actionNamed(*one, "vandrel.library.menu.automaticFetch")->isChecked());
    EXPECT_TRUE(one->toolTipsVisible());
    pull->trigger();
    // The request must be recorded as soon as the action is triggered, with the command and the
    // repository that was clicked.
    ASSERT_EQ(fixture.recorded.quickActions.size(), 1u);
    EXPECT_EQ(fixture.recorded.quickActions[0].action, LibraryQuickAction::pullMerge);
    EXPECT_EQ(fixture.recorded.quickActions[0].repositoryID, fixture.ungrouped[0]);
    actionNamed(*one, "vandrel.library.menu.copyBranch")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("main"));

    // Without a status, only fetch and refresh may run; an open library operation blocks them all.
    auto plain = fixture.view->contextMenuAt(centre(fixture.rowOf(fixture.ungrouped[1])));
    EXPECT_TRUE(actionNamed(*plain, "vandrel.library.menu.quickAction.fetch")->isEnabled());
    // A command that cannot run stays in the menu, and its tooltip gives the reason.
    EXPECT_EQ(actionNamed(*plain, "vandrel.library.menu.quickAction.push")->toolTip().toStdString(),
              LibraryQuickActionText::refreshStatusFirst);
    // From here every folder counts as having an operation open, and automatic fetching is off.
    // Both are read through callbacks, so the store is reloaded and a new menu is built to see
    // them.
    fixture.openQuickAction = [](const FileURL&) { return true; };
    fixture.automaticFetchEnabled = false;
    fixture.store->reload();
    fixture.settle();
    auto blocked = fixture.view->contextMenuAt(centre(fixture.rowOf(fixture.ungrouped[1])));
    // Fetch was enabled a moment ago without a status, so this tooltip can come only from the open
    // operation.
    EXPECT_EQ(actionNamed(*blocked, "vandrel.library.menu.quickAction.fetch")->toolTip().toStdString(),
              LibraryQuickActionText::finishOpenLibraryOperation);
    // An extra entry that shows automatic fetching is paused. It informs and cannot be chosen, so
    // it must be disabled.
    QAction* paused = actionNamed(*blocked, "vandrel.library.menu.automaticFetchPaused");
    ASSERT_NE(paused, nullptr);
    EXPECT_FALSE(paused->isEnabled());
    EXPECT_EQ(actionNamed(*blocked, "vandrel.library.menu.automaticFetch")->toolTip().toStdString(),
              RepositoryLibraryOutlineText::automaticFetchPausedTooltip);
    fixture.openQuickAction = [](const FileURL&) { return false; };

    // Two selected: quick actions need one repository, no branch details, no check mark.
    fixture.select({ready, fixture.rowOf(fixture.ungrouped[1])});
    auto two = fixture.view->contextMenuAt(centre(ready));
    // The clicked row is already part of the selection, so both rows stay selected and the menu is
    // for the two of them.
    EXPECT_EQ(fixture.store->selectedItemIDs().size(), 2u);
    // Each of the five quick actions is checked by its name, so a failure says which one was still
    // enabled or gave another reason.
    for (const char* action : {"fetch", "pullMerge", "pullRebase", "push", "refresh"}) {
        QAction* entry = actionNamed(*two, QStringLiteral("vandrel.library.menu.quickAction.") + action);
        EXPECT_FALSE(entry->isEnabled()) << action;
        EXPECT_EQ(entry->toolTip(), QStringLiteral("Select one repository."));
    }
    EXPECT_FALSE(actionNamed(*two, "vandrel.library.menu.automaticFetch")->isEnabled());
    EXPECT_FALSE(actionNamed(*two, "vandrel.library.menu.automaticFetch")->isChecked());
    // Branch details are left out for two rows, unlike the quick actions, which remain but are
    // disabled.
    EXPECT_EQ(actionNamed(*two, "vandrel.library.menu.branchDetails"), nullptr);

    // A missing repository offers Locate and cannot be shown in the file manager.
    std::filesystem::remove_all(fixture.library.folder.path() / "repository-103");
    // The folder just deleted belongs to ungrouped[1]: 100 and 101 are in the group, 102 is
    // ungrouped[0] and 103 is ungrouped[1]. The store finds out when it reloads.
    fixture.store->reload();
    fixture.settle();
    auto missing = fixture.view->contextMenuAt(centre(fixture.rowOf(fixture.ungrouped[1])));
    ASSERT_NE(actionNamed(*missing, "vandrel.library.menu.locate"), nullptr);
    EXPECT_EQ(actionNamed(*missing, "vandrel.library.menu.locate")->text(), QStringLiteral("Locate\u2026"));
    EXPECT_FALSE(actionNamed(*missing, "vandrel.library.menu.showInFiles")->isEnabled());

    // Move to Group > Ungrouped takes the selected repositories out of their group.
    fixture.select({fixture.rowOf(fixture.grouped[1]), fixture.rowOf(fixture.grouped[0])});
    auto move = fixture.view->contextMenuAt(centre(fixture.rowOf(fixture.grouped[0])));
    // The submenu is a child of the menu, so it lives only as long as the menu does.
    QMenu* groups = move->findChild<QMenu*>("vandrel.library.menu.moveToGroup");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(titlesOf(*groups), (std::vector<std::string>{"Ungrouped", "Work"}));
    actionNamed(*move, "vandrel.library.menu.moveToGroup.ungrouped")->trigger();
    // Both repositories were selected and the click was on one of them, so both must leave the
    // group.
    EXPECT_FALSE(fixture.store->repository(fixture.grouped[0])->groupID);
    EXPECT_FALSE(fixture.store->repository(fixture.grouped[1])->groupID);
}

// Qt takes a single "&" in an action's text as a mnemonic mark, so a group called "R&D" would lose
// it unless the text is escaped. Every awkward name must be shown exactly as it was given.
TEST(RepositoryLibraryOutlineViewTests, MoveToGroupShowsEveryGroupNameExactlyAndMovesIntoIt) {
    OutlineFixture fixture(1);
    std::map<std::string, UUID> groups;
    {
        auto catalog = fixture.library.catalog();
        for (const std::string& name : testing::hostileTexts()) {
            // The ids are kept by name, so each entry can be found through its group's id and then
            // compared with the name it should show.
            groups[name] = catalog.createGroup(name).id;
        }
    }
    fixture.store->reload();
    fixture.show();
    const RepositoryLibraryNodeID row = fixture.rowOf(fixture.ungrouped[0]);
    fixture.select({row});
    auto menu = fixture.view->contextMenuAt(fixture.tree().visualRect(fixture.indexOf(row)).center());
    ASSERT_TRUE(menu);
    const QMenu* moveTo = menu->findChild<QMenu*>("vandrel.library.menu.moveToGroup");
    ASSERT_NE(moveTo, nullptr);
    for (const auto& [name, id] : groups) {
        // At most 40 bytes of the name go into the trace, which keeps a failure readable when a
        // name is long.
        SCOPED_TRACE(name.substr(0, 40));
        // The action's object name ends in the group's id, not its title, so the lookup works
        // whatever characters the title holds.
        QAction* entry = actionNamed(*menu, QStringLiteral("vandrel.library.menu.moveToGroup.") +
                                                QString::fromStdString(id.text()));
        ASSERT_NE(entry, nullptr);
        // Compares what the reader would see, after mnemonic marks are resolved, and not the raw
        // action text.
        EXPECT_EQ(testing::shownTitle(entry->text()), name);
    }

    actionNamed(*menu, QStringLiteral("vandrel.library.menu.moveToGroup.") +
                           QString::fromStdString(groups.at("R&D").text()))
        ->trigger();
    EXPECT_EQ(fixture.store->repository(fixture.ungrouped[0])->groupID, groups.at("R&D"));
}

// Calls the model's drag and drop methods directly, without a mouse. Rows travel as text in a
// format of the outline's own, while folders from other programs arrive as URLs.
TEST(RepositoryLibraryOutlineViewTests, DragAndDropMovesRowsAndAddsLocalFolders) {
    OutlineFixture fixture(3);
    fixture.store->removeRepositoriesFromLibrary({fixture.ungrouped[2]});
    fixture.store->setExpanded(true, RepositoryLibraryNodeID::removedSection());
    fixture.show();
    auto& model = fixture.model();
    const QModelIndex group = fixture.indexOf(RepositoryLibraryNodeID::group(fixture.groupID));

    // Only library repository rows are dragged; a receipt adds nothing.
    QModelIndexList dragged{fixture.indexOf(fixture.ungrouped[0]), fixture.indexOf(fixture.ungrouped[1]),
                            model.index(0, 0, fixture.indexOf(RepositoryLibraryNodeID::removedSection()))};
    // mimeData() returns a new object that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData(dragged));
    ASSERT_TRUE(data);
    const QString mime = QString::fromLatin1(RepositoryLibraryOutlineView::rowMimeType.data());
    // The two repository ids are joined by a line break in the order they were dragged. The
    // receipt was dragged as well but leaves no trace.
    EXPECT_EQ(QString::fromUtf8(data->data(mime)),
              QString::fromStdString(fixture.ungrouped[0].text() + "\n" + fixture.ungrouped[1].text()));

    // Nothing drops into the removed section, nor anywhere during a search.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0,
                                       fixture.indexOf(RepositoryLibraryNodeID::removedSection())));
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, 1, 0, group));
    // A search shows only part of the tree, so a position among the visible rows does not say
    // where a row belongs in its group.
    fixture.store->setQuery("repository");
    fixture.settle();
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, 1, 0,
                                       fixture.indexOf(RepositoryLibraryNodeID::group(fixture.groupID))));
    // The search is cleared and the tree settled before the real drop, as drops are refused while
    // a query is set.
    fixture.store->setQuery("");
    fixture.settle();

    // Two rows dropped between the group's rows land there, in order.
    ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 1, 0,
                                   fixture.indexOf(RepositoryLibraryNodeID::group(fixture.groupID))));
    const auto work = fixture.store->group(fixture.groupID);
    ASSERT_TRUE(work);
    // Row 1 lies between the group's two repositories. The group goes from [g0, g1] to [g0, u0,
    // u1, g1], so the dragged rows stay together and keep their order.
    EXPECT_EQ(work->repositoryIDs, (std::vector<UUID>{fixture.grouped[0], fixture.ungrouped[0],
                                                      fixture.ungrouped[1], fixture.grouped[1]}));

    // From outside: a real repository folder is added, a web address skipped.
    auto outside = testing::TemporaryRepository::create();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside.path().string())),
                   QUrl(QStringLiteral("https://example.com/repository.git"))});
    // Lets the outline take in the first drop before the next one is made.
    fixture.settle();
    // Row -1 with an invalid parent means the drop landed on no row in particular, so no group is
    // named as its target.
    ASSERT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, 0, QModelIndex()));
    ASSERT_EQ(fixture.recorded.external.size(), 1u);
    EXPECT_EQ(fixture.recorded.external[0].first.size(), 1u);
    // The web address is counted as not local and is left out of the folders.
    EXPECT_EQ(fixture.recorded.external[0].second, 1);
    // Five were created, one was removed from the library and one was added by the drop: 5 - 1 + 1
    // = 5.
    EXPECT_EQ(fixture.store->snapshot().repositories.size(), 5u);
}

// The store is told which repositories are on screen. The test counts these announcements, because
// a new one for an unchanged set would be wasted work for whoever listens.
TEST(RepositoryLibraryOutlineViewTests, VisibleRepositoriesArePublishedOncePerTurnOnlyWhileShown) {
    OutlineFixture fixture(20);
    QSignalSpy changes(fixture.store.get(), &RepositoryLibraryStore::changed);
    // The store has one signal for all its properties, so the count keeps just those that name
    // visibleRepositoryIDs.
    const auto publications = [&] {
        return std::count_if(changes.begin(), changes.end(), [](const QList<QVariant>& arguments) {
            return arguments.at(0).value<RepositoryLibraryStore::Property>() ==
                   RepositoryLibraryStore::Property::visibleRepositoryIDs;
        });
    };
    fixture.settle();
    // The window has not been shown yet, so there is nothing on screen and nothing may be
    // published.
    EXPECT_TRUE(fixture.store->visibleRepositoryIDs().empty());
    EXPECT_EQ(publications(), 0);

    fixture.show();
    ASSERT_TRUE(eventually([&] { return !fixture.store->visibleRepositoryIDs().empty(); }));
    // The expected set is worked out from the view's geometry. As a set it holds a repository
    // once, even if both a recent and a library row of it are in view.
    RepositoryLibraryStore::RepositoryIDs onScreen;
    for (QModelIndex index = fixture.tree().indexAt(QPoint(0, 0)); index.isValid();
         index = fixture.tree().indexBelow(index)) {
        // A row that starts at or below the lower edge is out of sight, and so are all rows after
        // it. A row that is partly cut off there still counts as visible.
        if (fixture.tree().visualRect(index).top() >= fixture.tree().viewport()->height()) {
            break;
        }
        // Headers carry no repository and are passed over.
        if (const auto& repository = LibraryOutlineModel::itemOf(index)->node.repository) {
            onScreen.insert(repository->id);
        }
    }
    EXPECT_EQ(fixture.store->visibleRepositoryIDs(), onScreen);
    // The library holds 22 repositories, so a smaller number shows that what lies below the edge
    // was left out.
    EXPECT_LT(onScreen.size(), 22u);
    // The starting count for the next checks; the number of announcements made while opening the
    // window is not fixed here.
    const auto shown = publications();

    // Several layout passes in one turn publish once, and an unchanged set not at all.
    fixture.window.resize(721, 320);
    fixture.window.resize(722, 320);
    fixture.settle();
    EXPECT_EQ(publications(), shown);
    fixture.tree().verticalScrollBar()->setValue(400);
    fixture.settle();
    // Scrolling by this much changes the set, and that must give exactly one more announcement.
    EXPECT_EQ(publications(), shown + 1);
}

// While the wheel is turning, changes to the tree wait, so rows do not move under the pointer. A
// selection is applied at once, because holding it back would make the outline feel stuck.
TEST(RepositoryLibraryOutlineViewTests, WheelScrollHoldsTreeUntilQuietWhileSelectionAppliesAtOnce) {
    OutlineFixture fixture(20);
    fixture.show();
    const UUID renamed = fixture.ungrouped[0];
    const auto titleOf = [&](const UUID& id) { return fixture.model().item(fixture.rowOf(id))->node.title; };
    // The old title is kept to prove that the row has not been touched while the change is on
    // hold.
    const std::string before = titleOf(renamed);

    fixture.wheel();
    EXPECT_TRUE(fixture.view->isScrollInteractionActive());
    // The outline passes the scroll state on to the store, so both must agree at the start and at
    // the end.
    EXPECT_TRUE(fixture.store->isScrollInteractionActive());
    // A new alias changes the row's title, which makes it easy to see whether the waiting tree has
    // been applied.
    fixture.library.catalog().setAlias("Renamed", renamed);
    fixture.store->reload();
    fixture.select({fixture.rowOf(fixture.ungrouped[1])});
    EXPECT_EQ(titleOf(renamed), before);
    // The reloaded tree is kept and not dropped, which is what allows it to appear once the scroll
    // ends.
    EXPECT_TRUE(fixture.view->hasPendingPresentation());
    EXPECT_EQ(fixture.selectedInTree(), NodeIDs{fixture.rowOf(fixture.ungrouped[1])});

    fixture.library.advance(std::chrono::milliseconds(100));
    fixture.wheel();
    // The second wheel turn at 100 ms starts the quiet period of 180 ms again. At 100 + 179 = 279
    // ms the scroll is still active, although 180 ms have long passed since the first turn; at 280
    // ms it ends.
    fixture.library.advance(std::chrono::milliseconds(179));
    fixture.settle();
    EXPECT_TRUE(fixture.view->isScrollInteractionActive());
    EXPECT_EQ(titleOf(renamed), before);
    fixture.library.advance(std::chrono::milliseconds(1));
    fixture.settle();
    EXPECT_FALSE(fixture.view->isScrollInteractionActive());
    EXPECT_FALSE(fixture.store->isScrollInteractionActive());
    EXPECT_EQ(titleOf(renamed), "Renamed");
    // Applying the tree that was held back must not undo the selection made in the meantime.
    EXPECT_EQ(fixture.selectedInTree(), NodeIDs{fixture.rowOf(fixture.ungrouped[1])});

    // Hiding the outline ends a scroll without waiting.
    fixture.wheel();
    fixture.view->hide();
    // Checked without moving the clock, so hiding alone must have ended the scroll.
    EXPECT_FALSE(fixture.view->isScrollInteractionActive());
}

TEST(RepositoryLibraryOutlineViewTests, BranchDetailsOpenForOneSelectedRowAndCopyTheBranch) {
    OutlineFixture fixture(2);
    fixture.setSummary(fixture.ungrouped[0], branchSummary("feature/details", fixture.library.now()));
    fixture.show();
    EXPECT_FALSE(fixture.view->canShowBranchDetails());
    fixture.select({fixture.rowOf(fixture.ungrouped[0]), fixture.rowOf(fixture.ungrouped[1])});
    QTest::keyClick(&fixture.tree(), Qt::Key_I, Qt::ControlModifier);
    // The first of the two rows does have a branch, so it is the second selected row that keeps
    // the details closed.
    EXPECT_EQ(fixture.view->findChild<QWidget*>("vandrel.library.branchDetails.popover"), nullptr);

    fixture.select({fixture.rowOf(fixture.ungrouped[0])});
    EXPECT_TRUE(fixture.view->canShowBranchDetails());
    QTest::keyClick(&fixture.tree(), Qt::Key_I, Qt::ControlModifier);
    // The popover is looked up below the outline view, which is also where an accessibility tool
    // must find it.
    auto* popover = fixture.view->findChild<QWidget*>("vandrel.library.branchDetails.popover");
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 480);
    EXPECT_EQ(popover->findChild<QLabel*>("vandrel.library.branchDetails.value")->text(),
              QStringLiteral("feature/details"));
    auto* copy = popover->findChild<QPushButton*>("vandrel.library.branchDetails.copy");
    copy->click();
    // A second click must work like the first, so copying may not close the popover or disable the
    // button.
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("feature/details"));
    // A screen reader finds them as a dialog under the outline, on the branch's path as they open; Escape
    // gives the focus back to the tree.
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        fixture.view, popover, QAccessible::Dialog, QStringLiteral("Branch Details"), &fixture.tree()));
}

// A repository row reads as the label its row view composes (title, branch, working copy, comparison),
// a header row as its title, and a row shows its new label once its summary changes. A row with branch
// details offers "Branch Details", which opens what Ctrl+I opens; a row without them does not.
TEST(RepositoryLibraryOutlineViewTests, RowsReadAsTheLabelTheirRowViewComposesAndOfferTheirBranchDetails) {
    // Only ungrouped[0], which is repository-102, gets a summary. Its neighbour repository-103
    // stays without one and serves as the row that has no details to offer.
    OutlineFixture fixture(2);
    fixture.setSummary(fixture.ungrouped[0], branchSummary("feature/details", fixture.library.now()));
    fixture.show();
    // Searches the accessible tree afresh on each call, so the last check can wait for a row's new
    // name to turn up.
    const auto named = [&](const char* name) {
        return testing::findAccessibleNamed(&fixture.tree(), QString::fromUtf8(name));
    };
    QAccessibleInterface* row = named("repository-102, feature/details, Clean, No upstream");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::TreeItem);
    // Nothing may be found under the bare title, so the full label replaces it and the row is not
    // read twice.
    EXPECT_EQ(named("repository-102"), nullptr);
    ASSERT_NE(named("Work"), nullptr);
    EXPECT_FALSE(testing::accessibleActionNames(named("Work")).contains("Branch Details"));
    QAccessibleInterface* withoutDetails =
        testing::findAccessible(&fixture.tree(), [](QAccessibleInterface* element) {
            return element->text(QAccessible::Name).startsWith(QStringLiteral("repository-103"));
        });
    ASSERT_NE(withoutDetails, nullptr);
    EXPECT_FALSE(testing::accessibleActionNames(withoutDetails).contains("Branch Details"));

    // An assertion that stops the test, as running an action that is not offered would tell
    // nothing.
    ASSERT_TRUE(testing::accessibleActionNames(row).contains("Branch Details"));
    // The action works with nothing focused, as a screen reader may run it; the details take the focus.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    testing::doAccessibleAction(row, QStringLiteral("Branch Details"));
    auto* popover = fixture.view->findChild<QWidget*>("vandrel.library.branchDetails.popover");
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->findChild<QLabel*>("vandrel.library.branchDetails.value")->text(),
              QStringLiteral("feature/details"));
    EXPECT_NE(testing::findAccessibleNamed(popover, QStringLiteral("feature/details")), nullptr);
    // No widget is given to receive the focus back, since nothing had it when the details opened.
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        fixture.view, popover, QAccessible::Dialog, QStringLiteral("Branch Details"), nullptr));
    fixture.settle();

    // The same row gets another branch while the outline is shown, so its accessible name must
    // follow the change.
    fixture.setSummary(fixture.ungrouped[0], branchSummary("main", fixture.library.now()));
    EXPECT_TRUE(eventually([&] { return named("repository-102, main, Clean, No upstream") != nullptr; }));
}

// The field and the store's query mirror each other. A request for the focus is not carried out at
// once but on a later turn, so that a user who has begun typing elsewhere is not interrupted.
TEST(RepositoryLibraryOutlineViewTests, SearchFieldFollowsTheQueryAndTakesFocusOnlyWhenUndisturbed) {
    OutlineFixture fixture(2);
    auto* field = new RepositoryLibrarySearchField(*fixture.store);
    // The field joins the fixture's window, which then owns it, and so it can take the focus from
    // the tree there.
    fixture.window.layout()->addWidget(field);
    fixture.show();
    EXPECT_EQ(field->objectName(), QStringLiteral("vandrel.library.search"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search repositories"));

    QTest::keyClicks(field, "work");
    EXPECT_EQ(fixture.store->query(), "work");
    // The other direction: a query set on the store replaces what was typed, without any turn of
    // the event loop.
    fixture.store->setQuery("other");
    EXPECT_EQ(field->text(), QStringLiteral("other"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(fixture.store->query(), "");
    EXPECT_EQ(field->text(), QString());
    // The second Escape meets an empty field and must leave the query empty.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(fixture.store->query(), "");

    // A key press between the request and its turn spends the request.
    fixture.store->setQuery("abc");
    fixture.tree().setFocus();
    // The order matters: the request is made first, then the key goes to the tree, and only then
    // does the loop run. The request is already spent by then.
    field->requestFocus();
    QTest::keyClick(&fixture.tree(), Qt::Key_Down);
    fixture.settle();
    EXPECT_FALSE(field->hasFocus());

    // An undisturbed request focuses the field with its text selected; the same value asks nothing.
    field->requestFocus();
    ASSERT_TRUE(eventually([&] { return field->hasFocus(); }));
    // The text is selected, so typing replaces the old query instead of adding to it.
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    fixture.tree().setFocus();
    // Passing the value the field already has is not a new request, so the focus must stay with
    // the tree.
    field->setFocusRequest(field->focusRequest());
    fixture.settle();
    EXPECT_FALSE(field->hasFocus());
}

} // namespace repository_library_outline_view_tests
} // namespace vandrel::library_testing
