/*
 * Drives the Compare section's widgets with simulated mouse, keyboard and accessibility input,
 * then checks both what the widgets show and what the compare store holds. Most tests put branches
 * and commits in the repository first, open the store, build a window over it, set two endpoints
 * and run the comparison. Results arrive asynchronously and the views redraw later still, so a
 * test notes the store's snapshot revision before it acts, waits for that number to change with
 * loading over, and then waits again for the widgets. The row model, the row layout, the height
 * cache and the endpoint picker are also tested by themselves, without a comparison.
 */
#include "VandrelUI/Compare/CompareViews.hpp"
#include "VandrelUI/Compare/tests/CompareTestSupport.hpp"
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/ReferenceRowDelegate.hpp"
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PaintedTextRecorder.hpp"
#include "VandrelUI/Foundation/tests/PopoverPlacementTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

namespace vandrel {
namespace compare_view_tests {

using compare_testing::CompareFixture;
using testing::eventually;

// The Compare section's two columns side by side, as the workspace shows them.
struct CompareWindow {
    // The content column is fixed at 340 pixels and the detail column takes the stretch, so the
    // default 1400 leaves the detail 1060. A test that needs a given diff width works back from
    // these numbers, for example 340 + 610. The theme is attached before the two views are built,
    // and the window is activated last because many checks depend on keyboard focus, which an
    // inactive window does not give.
    explicit CompareWindow(const std::shared_ptr<RepositoryStore>& store, int width = 1400) {
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        content = new CompareContentView(store, &window);
        content->setFixedWidth(340);
        detail = new CompareDetailView(store, &window);
        layout->addWidget(content);
        layout->addWidget(detail, 1);
        window.resize(width, 820);
        testing::activate(window);
    }
    template <class T>
    T* find(const char* name) const {
        // Looks the widget up by object name and type at the time of the call. The result is null
        // when there is no such widget, which some tests use as the check itself, so a lookup that
        // must succeed has to be asserted or be known to exist.
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // The window is held by value and is the parent of the theme and both views, so its
    // destruction deletes them. The two pointers below do not own anything and are valid for as
    // long as this object is.
    QWidget window;
    CompareContentView* content = nullptr;
    CompareDetailView* detail = nullptr;
};

// Adds the road through the run button to the fixture; the fixture's own way of comparing calls
// the store directly and does not touch a widget.
class CompareViewTests : public CompareFixture {
protected:
    // Runs Compare from the run button and waits for the result.
    static void run(CompareWindow& shown, RepositoryCompareStore& store) {
        // Taken before the click, so that a result which arrives quickly is still seen as a
        // change. A revision read after the click could already be the new one, and the wait below
        // would then run out.
        const std::uint64_t before = store.snapshotRevision();
        // The views follow the store once per turn of the event loop.
        ASSERT_TRUE(eventually([&] { return shown.find<QPushButton>("vandrel.compare.run")->isEnabled(); }));
        // The click needs an enabled button, since Qt drops mouse input to a disabled one and no
        // comparison would start.
        QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.run"), Qt::LeftButton);
        // Both conditions are needed: the revision can move while the comparison is still loading,
        // and before the click takes effect the store is not loading either.
        ASSERT_TRUE(eventually([&] { return store.snapshotRevision() != before && !store.isLoading(); }));
        // Gives the views a turn to take up the result. Parts that need more turns, such as the
        // first file's diff, are waited for by the tests themselves.
        QCoreApplication::processEvents();
    }
};

// Follows one comparison from an empty window to its first diff, with A chosen from the list by
// keyboard and B typed as a hash. The later steps depend on the state the earlier ones leave, so
// the order of the blocks matters.
TEST_F(CompareViewTests, EndpointsChosenByKeyboardAndHashCompareIntoAResultWithItsFirstDiff) {
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    EXPECT_EQ(shown.find<QPushButton>("vandrel.compare.run")->text(), "Compare");
    EXPECT_FALSE(shown.find<QPushButton>("vandrel.compare.run")->isEnabled());
    EXPECT_FALSE(shown.find<QToolButton>("vandrel.compare.swap")->isEnabled());
    EXPECT_EQ(shown.detail->placeholderTitle()->text(), "Compare local history");
    EXPECT_EQ(shown.detail->title()->text(), "Comparison Result");
    EXPECT_FALSE(shown.detail->recompareButton()->isVisible());

    // The picker is a dialog under its editor, opening on its search field whether the endpoint is
    // clicked, pressed with the keyboard or pressed through the bus; Escape gives the focus back.
    auto* endpointA = shown.find<QPushButton>("vandrel.compare.endpointA");
    // Each pass opens the picker from the closed state and must leave it closed again, or the next
    // pass would be testing a picker that was already open.
    for (const char* road : {"click", "key", "bus"}) {
        SCOPED_TRACE(road);
        endpointA->setFocus();
        if (road == std::string_view("click")) {
            QTest::mouseClick(endpointA, Qt::LeftButton);
        } else if (road == std::string_view("key")) {
            // Space is the key that presses a focused QPushButton, which is why the focus is put
            // on the button at the top of each pass.
            QTest::keyClick(endpointA, Qt::Key_Space);
        } else {
            // Calls the button's press action as assistive technology would, with no mouse or key
            // event involved.
            testing::doAccessibleAction(QAccessible::queryAccessibleInterface(endpointA),
                                        QAccessibleActionInterface::pressAction());
        }
        // The editor exists from the start while its picker appears only after opening, so the
        // null test has to come first inside the wait.
        CompareEndpointEditor* editor = shown.content->editor(CompareSide::a);
        ASSERT_TRUE(eventually([&] { return editor->picker() != nullptr && editor->picker()->isVisible(); }));
        // The helper's checks are fatal inside their own function, which would return only from
        // there. The wrapper stops this test too, so that the following passes do not go on with a
        // popup in an unknown state.
        ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
            editor, editor->picker(), QAccessible::Dialog, QStringLiteral("Choose Endpoint A"), endpointA));
        // Opening the picker and leaving it must not choose anything, whichever road opened it.
        EXPECT_FALSE(store.endpointA().has_value());
    }

    // A: the first row, reached with Down and chosen with Return.
    QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.endpointA"), Qt::LeftButton);
    CompareEndpointPicker* picker = shown.content->editor(CompareSide::a)->picker();
    ASSERT_NE(picker, nullptr);
    // Keys are sent only after the search field has the focus, because the popup gets it some
    // turns after the click.
    ASSERT_TRUE(eventually([&] { return picker->search()->hasFocus(); }));
    {
        // Entering the results tells a screen reader the row Return chooses.
        testing::ToldToAScreenReader told;
        // Down in the search field moves the keyboard to the results and lands on the first row,
        // which is main here. The row's accessible text starts with the name and goes on with
        // more, hence the prefix comparison.
        QTest::keyClick(picker->search(), Qt::Key_Down);
        EXPECT_TRUE(picker->results()->hasFocus());
        EXPECT_TRUE(eventually([&] { return told.lastFocus().startsWith(QStringLiteral("main")); }))
            << told.lastFocus().toStdString();
    }
    // Return is sent to the list and not to the search field, since the list holds the focus by
    // now.
    QTest::keyClick(picker->results(), Qt::Key_Return);
    // The store takes the endpoint within the key press, so this needs no wait. The buttons follow
    // a turn later and do.
    ASSERT_EQ(store.endpointA(), branch("main"));
    // One chosen endpoint is enough to swap, while running needs both, so the run button must
    // still be disabled on the next line.
    ASSERT_TRUE(eventually([&] { return shown.find<QToolButton>("vandrel.compare.swap")->isEnabled(); }));
    EXPECT_FALSE(shown.find<QPushButton>("vandrel.compare.run")->isEnabled());

    // B: a full hash typed with spaces around it.
    QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.endpointB"), Qt::LeftButton);
    CompareEndpointPicker* pickerB = shown.content->editor(CompareSide::b)->picker();
    ASSERT_NE(pickerB, nullptr);
    // Two spaces before the hash and one after it stand for a careless paste; the endpoint must
    // come out as the bare 40 digits.
    QTest::keyClicks(pickerB->hash(), QString::fromStdString("  " + topicTip_ + " "));
    QTest::keyClick(pickerB->hash(), Qt::Key_Return);
    // A typed hash becomes a commit endpoint even though the topic branch points at the same
    // commit, so the comparison is tied to the commit and not to the branch.
    ASSERT_EQ(store.endpointB(), commitEndpoint(topicTip_));
    ASSERT_TRUE(eventually([&] { return shown.find<QPushButton>("vandrel.compare.run")->isEnabled(); }));

    // The recorder has to exist before the run, or an announcement made while the result comes in
    // would be missed.
    testing::ToldToAScreenReader told;
    run(shown, store);
    EXPECT_EQ(shown.detail->title()->text(), "Comparison Result");
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.scope")->text(), "ENDPOINT A \u2192 B \u00B7 READ ONLY");
    // The result is told as its header reads it.
    EXPECT_TRUE(eventually([&] {
        // The expected text stops after the second comma because what follows depends on the
        // result. It ties the announcement to the title and the scope, in that order.
        return told.toldStatus(QStringLiteral("Comparison Result, ENDPOINT A \u2192 B \u00B7 READ ONLY, "));
    }));
    // A result that comes while the keyboard is out of Compare (on the window's root, where a disabled
    // run button leaves it) gives the keyboard to the result's files.
    testing::activate(shown.window);
    // Puts the focus on the window itself, outside both columns. If it stayed on a Compare
    // control, the new result would have no reason to move it, and the wait below for the file
    // list would not test anything.
    shown.window.setFocus(Qt::OtherFocusReason);
    const std::uint64_t before = store.snapshotRevision();
    // Recompare is called on the store directly, because clicking its button would bring the
    // keyboard back into Compare and spoil the state just set up.
    store.recompare();
    ASSERT_TRUE(eventually([&] { return store.snapshotRevision() != before && !store.isLoading(); }));
    // The file list is made for a result and may be absent for some turns, so its pointer is
    // checked on every try before its focus is asked.
    EXPECT_TRUE(eventually(
        [&] { return shown.detail->fileList() != nullptr && shown.detail->fileList()->list()->hasFocus(); }));
    // With a result on display the button says that it would run the draft. Before the first
    // result it read just Compare.
    EXPECT_EQ(shown.find<QPushButton>("vandrel.compare.run")->text(), "Compare Draft");
    EXPECT_FALSE(shown.content->draftNote()->isVisible());
    // The model puts both sides in one list. Main has one commit of its own and topic has two, so
    // row 0 is A's header, row 1 its commit, row 2 B's header, and rows 3 and 4 are B's commits
    // with the newest first.
    CompareUniqueCommitsModel* rows = shown.content->uniqueCommits()->rows();
    EXPECT_EQ(rows->row(0).text, "Unique to A \u00B7 1");
    EXPECT_EQ(rows->row(2).text, "Unique to B \u00B7 2");
    // A header is read with its side's endpoint, a commit row with its subject and its short ID.
    QAccessibleInterface* commitList = QAccessible::queryAccessibleInterface(shown.content->uniqueCommits());
    // The visible header says only which side it is; the spoken name adds the full reference name,
    // so a listener need not remember which endpoint was A.
    EXPECT_EQ(commitList->child(0)->text(QAccessible::Name), "Unique to A \u00B7 1, refs/heads/main");
    // The spoken hash is cut to its first 8 characters, while the row keeps the full object ID for
    // copying.
    EXPECT_EQ(commitList->child(3)->text(QAccessible::Name),
              "<img src=x onerror=alert(1)> Topic second, " + rows->row(3).objectID.left(8));
    // The subject that reads like markup is shown and copied as text.
    EXPECT_EQ(rows->row(3).text, "<img src=x onerror=alert(1)> Topic second");
    // Qt shows a tool tip as rich text when it looks like markup, so the subject has to be escaped
    // there, although the row's own text stays as written.
    EXPECT_TRUE(rows->data(rows->index(3), Qt::ToolTipRole).toString().contains("&lt;img"));
    // The surface and its document arrive separately after the result, as the first file's diff is
    // loaded by its own read. The reference taken below is valid only once the surface exists.
    ASSERT_TRUE(eventually([&] {
        return shown.detail->surface() != nullptr && shown.detail->surface()->inputs().document != nullptr;
    }));
    const DiffSurfaceInputs& inputs = shown.detail->surface()->inputs();
    EXPECT_EQ(inputs.scopeTitle, "ENDPOINT A \u2192 B \u00B7 READ ONLY");
    EXPECT_TRUE(inputs.isReadOnly);
    // No file was clicked: the first file of the overview is selected by the result itself.
    EXPECT_EQ(inputs.displayPath, store.comparison()->overview.files.front().path());
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.fileCount")->text(),
              QString("%1 files").arg(store.comparison()->overview.files.size()));

    // The picker is read by its label, with the chosen comparison as its value.
    QAccessibleInterface* mode =
        QAccessible::queryAccessibleInterface(shown.find<QComboBox>("vandrel.compare.mode"));
    // The role, name, value and press action together are what a screen reader needs in order to
    // say what the control is, what it is set to and that it can be opened.
    EXPECT_EQ(mode->role(), QAccessible::ComboBox);
    EXPECT_EQ(mode->text(QAccessible::Name), "Comparison");
    EXPECT_EQ(mode->text(QAccessible::Value), "Endpoint A \u2192 B");
    EXPECT_TRUE(mode->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // A draft edit shows the note and leaves the result.
    shown.find<QComboBox>("vandrel.compare.mode")->setCurrentIndex(1);
    // QComboBox sends activated for a choice made by the user and not for setCurrentIndex, so the
    // signal is sent by hand to make the change count as one.
    emit shown.find<QComboBox>("vandrel.compare.mode")->activated(1);
    EXPECT_EQ(mode->text(QAccessible::Value), "Changes in B since common ancestor");
    ASSERT_TRUE(eventually([&] { return shown.content->draftNote()->isVisible(); }));
    // The draft is now in the other mode, but the header still describes the comparison that was
    // run. The scope text must come from the result and not from the draft.
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.scope")->text(), "ENDPOINT A \u2192 B \u00B7 READ ONLY");
}

// Pages A's 250 commits to the end. A result starts with 20 a side and each page adds up to 100,
// so the counts go 20, 120, 220 and then 250, where the last page brings the remaining 30.
TEST_F(CompareViewTests, LoadMorePagesASideOnceAtATimeAndCopiesTheFullHash) {
    importUnrelatedBranch("long", 250);
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("long"));
    store.setEndpointB(branch("main"));
    run(shown, store);
    CompareUniqueCommits* list = shown.content->uniqueCommits();
    // Finds A's Load More row afresh each time, since every page moves it down, and gives -1 once
    // it is gone. Rows of B are passed over because each side can have a Load More row of its own.
    const auto loadMoreRow = [&]() -> int {
        for (int row = 0; row < list->rows()->rowCount(); ++row) {
            if (list->rows()->row(row).kind == CompareUniqueCommitsModel::Kind::loadMore &&
                list->rows()->row(row).side == CompareSide::a) {
                return row;
            }
        }
        return -1;
    };
    // With the header at row 0 and the commits from row 1, the row is found at 21, then 121, then
    // 221.
    for (const char* expected :
         {"Load More (20 of 250)", "Load More (120 of 250)", "Load More (220 of 250)"}) {
        const int row = loadMoreRow();
        ASSERT_GE(row, 0);
        EXPECT_EQ(list->rows()->row(row).text, expected);
        // Counting reads instead of commits is what shows a second activation being ignored: a
        // duplicate read could return the same page and leave the list looking right.
        const int reads = store.pageReadCount();
        // Activated twice before the event loop runs, as a double click would do. The first call
        // starts the read, and the second finds one in progress and must not start another.
        list->activateRow(row);
        list->activateRow(row);
        EXPECT_EQ(store.pageReadCount(), reads + 1);
        // The store finishes before the list is redrawn, so the wait also asks for the row to have
        // moved. Without that, the next pass could read the old position and the old text.
        ASSERT_TRUE(eventually([&] { return !store.isLoadingMore(CompareSide::a) && loadMoreRow() != row; }));
    }
    // All 250 commits are shown, so the row is gone and not left behind in a disabled state.
    EXPECT_EQ(loadMoreRow(), -1);

    // The menu is built without being shown, so no popup has to be driven. It has no parent, and
    // the smart pointer is its owner. Row 1 is A's first commit, just under the header.
    std::unique_ptr<QMenu> menu(list->makeContextMenu(1, nullptr));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Copy Commit Hash");
    menu->actions().at(0)->trigger();
    // The copied text is compared with the store's object ID and not with the row's text, which is
    // the subject.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              store.commitsUniqueTo(CompareSide::a).front().objectID.text());
    // The size check catches a short hash even if the store itself were to hold one; 40 is the
    // length of an object ID in this repository.
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 40);
}

// Counts the paints of a widget and of everything inside it.
class PaintCounter final : public QObject {
public:
    // The filter sits on the application and not on the root, so it also sees paints of nested
    // children, including ones created after the counter.
    explicit PaintCounter(QWidget* root) : root_(root) { QApplication::instance()->installEventFilter(this); }
    // Removed explicitly so that the end of the counter's scope is the end of its counting.
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    // Counts paint events and not painted areas: one update that repaints three nested widgets
    // adds three.
    int paints = 0;

protected:
    // Watches without taking part. It returns false for every event, so each goes on to its
    // receiver as if the counter were not there.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget check has to stand before the cast, because an application filter also
        // receives events for objects that are not widgets. The root is named separately since
        // isAncestorOf does not count a widget as its own ancestor.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == root_ || root_->isAncestorOf(static_cast<QWidget*>(watched)))) {
            ++paints;
        }
        return false;
    }

private:
    // Not owned, and read on every paint event in the application, so the widget must outlive the
    // counter.
    QWidget* root_;
};

// The rows kept at either end stay; those between are removed and inserted; nothing kept resets.
TEST(CompareUniqueCommitsModelTest, ChangesOnlyTheRowsBetweenThoseKeptAtEitherEnd) {
    using Row = CompareUniqueCommitsModel::Row;
    using Kind = CompareUniqueCommitsModel::Kind;
    // The three helpers build rows with just the fields their kind uses and leave the others at
    // their defaults, so that equality between rows turns on what a case writes down.
    const auto header = [](CompareSide side, const char* text) {
        return Row{.kind = Kind::header, .side = side, .text = QString::fromLatin1(text)};
    };
    // The ID serves as the text as well, which keeps a case short and makes two commits differ in
    // both fields.
    const auto commit = [](CompareSide side, const char* id) {
        return Row{.kind = Kind::commit,
                   .side = side,
                   .text = QString::fromLatin1(id),
                   .objectID = QString::fromLatin1(id)};
    };
    // A page being read shows its Load More row disabled, so the enabled flag can differ between
    // before and after along with the text.
    const auto more = [](CompareSide side, const char* text, bool enabled = true) {
        return Row{
            .kind = Kind::loadMore, .side = side, .text = QString::fromLatin1(text), .enabled = enabled};
    };
    constexpr CompareSide a = CompareSide::a;
    constexpr CompareSide b = CompareSide::b;
    // The numbers are counts of signals and not of rows: one insertion of two rows counts as 1.
    struct Case {
        const char* name;
        std::vector<Row> before;
        std::vector<Row> after;
        int resets, removals, inserts, changes;
    };
    // In the first case the header and commit 1 stay at the top, and Load More and B's two rows
    // stay at the bottom. Commits 2 and 3 go in between with one insertion, and Load More, matched
    // in spite of its new text, gives one change. In the second case Load More has no counterpart,
    // so it is removed and commit 2 inserted. Where nothing at all is kept, also when the list is
    // emptied, a single reset stands for everything.
    const std::vector<Case> cases{
        {"a page of A appended",
         {header(a, "A 5"), commit(a, "1"), more(a, "2 of 5", false), header(b, "B 1"), commit(b, "9")},
         {header(a, "A 5"), commit(a, "1"), commit(a, "2"), commit(a, "3"), more(a, "3 of 5"),
          header(b, "B 1"), commit(b, "9")},
         0,
         0,
         1,
         1},
        {"the last page ends Load More",
         {header(a, "A 2"), commit(a, "1"), more(a, "1 of 2"), header(b, "B 0")},
         {header(a, "A 2"), commit(a, "1"), commit(a, "2"), header(b, "B 0")},
         0,
         1,
         1,
         0},
        {"only a text changed",
         {header(a, "A 1"), commit(a, "1")},
         {header(a, "A one"), commit(a, "1")},
         0,
         0,
         0,
         1},
        {"equal rows", {header(a, "A 1"), commit(a, "1")}, {header(a, "A 1"), commit(a, "1")}, 0, 0, 0, 0},
        {"nothing kept", {commit(a, "1"), commit(a, "2")}, {commit(b, "3")}, 1, 0, 0, 0},
        {"emptied", {header(a, "A 1"), commit(a, "1")}, {}, 1, 0, 0, 0},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        CompareUniqueCommitsModel model;
        // The starting rows are set before the spies are attached, so the signals of this first
        // fill are not counted.
        model.setRows(change.before);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(change.after);
        ASSERT_EQ(model.rowCount(), static_cast<int>(change.after.size()));
        // The signal counts alone would not show a row put in the wrong place, so the content is
        // compared row by row too.
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.row(row), change.after[static_cast<std::size_t>(row)]) << "row " << row;
        }
        EXPECT_EQ(resets.count(), change.resets);
        EXPECT_EQ(removals.count(), change.removals);
        EXPECT_EQ(inserts.count(), change.inserts);
        EXPECT_EQ(changes.count(), change.changes);
    }
}

// The rows the list shows for a side, as kinds and object IDs, beside what the store holds.
std::vector<std::string> shownSide(const CompareUniqueCommitsModel& rows, CompareSide side) {
    // The texts of the header, Load More and empty rows are taken as shown, and commits by their
    // object ID, since two commits may have the same subject. The result lines up with what
    // heldSide builds.
    std::vector<std::string> shown;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const CompareUniqueCommitsModel::Row& entry = rows.row(row);
        // Both sides share one model, so a side's rows are picked out by their side field and keep
        // their order.
        if (entry.side != side) {
            continue;
        }
        switch (entry.kind) {
        case CompareUniqueCommitsModel::Kind::header:
        case CompareUniqueCommitsModel::Kind::loadMore:
        case CompareUniqueCommitsModel::Kind::empty:
            shown.push_back(entry.text.toStdString());
            break;
        case CompareUniqueCommitsModel::Kind::commit:
            shown.push_back(entry.objectID.toStdString());
            break;
        }
    }
    return shown;
}

// Builds the list a side should show from the store: the header, then the commits in the store's
// order, then the Load More row if one is expected. The header and the Load More text are handed
// in by the test, so a wrong count in the view is not repeated in the expectation.
std::vector<std::string> heldSide(const RepositoryCompareStore& store, CompareSide side, std::string header,
                                  std::optional<std::string> loadMore) {
    std::vector<std::string> held{std::move(header)};
    for (const CompareCommit& commit : store.commitsUniqueTo(side)) {
        held.push_back(commit.objectID.text());
    }
    // A side without commits shows one line saying so in place of them, and the line counts as a
    // row.
    if (store.commitsUniqueTo(side).empty()) {
        held.push_back(std::string("No commits unique to ") + (side == CompareSide::a ? "A" : "B"));
    }
    if (loadMore) {
        held.push_back(*loadMore);
    }
    return held;
}

// A page is inserted above its Load More row: the list is not reset, so the commit the reader selected
// stays selected; a new result then replaces every row it changes.
TEST_F(CompareViewTests, APageIsInsertedAboveLoadMoreAndANewResultReplacesTheRows) {
    // The unrelated branch gives A far more than one page, while B stays short and can be checked
    // for not changing.
    importUnrelatedBranch("long", 250);
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("long"));
    store.setEndpointB(branch("main"));
    run(shown, store);
    CompareUniqueCommits* list = shown.content->uniqueCommits();
    const CompareUniqueCommitsModel& rows = *list->rows();
    ASSERT_EQ(rows.row(3).kind, CompareUniqueCommitsModel::Kind::commit);
    // Both the row and the object ID are kept. The row number alone could stay 3 while another
    // commit had moved into it.
    const QString selected = rows.row(3).objectID;
    list->setCurrentIndex(rows.index(3));
    // The first page holds 20 commits, so Load More stands directly after them: with the first
    // commit at row 1, it is row 21.
    const int loadMore = rows.firstCommitRow(CompareSide::a) + 20;
    ASSERT_EQ(rows.row(loadMore).kind, CompareUniqueCommitsModel::Kind::loadMore);
    // Taken before the page is loaded, so that B's rows can be compared with themselves
    // afterwards.
    const std::vector<std::string> sideB = shownSide(rows, CompareSide::b);

    // The first file's diff is shown before the page is asked for.
    DiffSurfaceView* surface = shown.detail->surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(eventually([&] {
        return !store.diffReview().isLoading() && store.diffReview().document() != nullptr &&
               surface->isVisible();
    }));
    // The document can be in place while repaints for it are still queued. This pause lets them
    // happen before the counters start.
    QTest::qWait(100);
    // The result's receipt is told once the window has come to rest, and may give the keyboard to its
    // files then: that comes before what a page of commits repaints is counted.
    ASSERT_TRUE(eventually([&] {
        // Searched for again on each try, because announcers can come and go while the window
        // settles. An empty list passes as settled.
        const QList<SettledStatusAnnouncer*> announcers =
            shown.detail->findChildren<SettledStatusAnnouncer*>();
        return std::none_of(announcers.begin(), announcers.end(),
                            [](const SettledStatusAnnouncer* announcer) { return announcer->isWaiting(); });
    }));

    // The spies and counters start here, after everything the result itself causes, so whatever
    // they record belongs to the page.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
    const PaintCounter diffPaints(surface);
    // An item view paints on its viewport, so that is the widget to watch for the list.
    const PaintCounter listPaints(list->viewport());
    list->activateRow(loadMore);
    // Waits for the whole chain: the store has 120 commits, the model has the rows, Load More has
    // moved down by 100 with its new text, and the list has been painted. Without the last part, a
    // diff count of 0 might only mean that nothing had been drawn yet.
    ASSERT_TRUE(eventually([&] {
        return store.commitsUniqueTo(CompareSide::a).size() == 120 && !store.isLoadingMore(CompareSide::a) &&
               rows.rowCount() > loadMore + 100 &&
               rows.row(loadMore + 100).text == "Load More (120 of 250)" && listPaints.paints > 0;
    }));
    // A check that something did not happen needs time in which it could have happened, so late
    // repaints of the diff are given a chance to show up.
    QTest::qWait(100);
    // A page of commits changes nothing the diff shows: it is neither given its inputs again nor
    // repainted.
    EXPECT_EQ(diffPaints.paints, 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removals.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row, both ends
    // included. A page of 100 put in at row 21 therefore reports 21 and 120, which is loadMore +
    // 99.
    EXPECT_EQ(inserts.front().at(1).toInt(), loadMore);
    EXPECT_EQ(inserts.front().at(2).toInt(), loadMore + 99);
    // The selected row lies above the insertion, so its number holds as well as its commit. A
    // reset would have cleared the current index.
    EXPECT_EQ(list->currentIndex().row(), 3);
    EXPECT_EQ(list->currentIndex().data(CompareUniqueCommitsModel::objectIDRole).toString(), selected);
    EXPECT_EQ(shownSide(rows, CompareSide::a),
              heldSide(store, CompareSide::a, "Unique to A \u00B7 250", "Load More (120 of 250)"));
    // B's rows have moved down by 100 but are the same rows in the same order.
    EXPECT_EQ(shownSide(rows, CompareSide::b), sideB);

    // Another result: its header counts, commits and Load More rows are all its own.
    store.setEndpointA(branch("topic"));
    // The new run puts topic against main, which gives A two commits and B one. Both fit in the
    // first page, so neither side is expected to have a Load More row.
    run(shown, store);
    // The run waits for the store, and the header text shows that the list has followed. The two
    // results cannot share this text, since the counts are 250 and 2.
    ASSERT_TRUE(eventually([&] { return rows.row(0).text != "Unique to A \u00B7 250"; }));
    const std::int64_t uniqueToA = store.comparison()->uniqueToACount;
    const std::int64_t uniqueToB = store.comparison()->uniqueToBCount;
    EXPECT_EQ(
        shownSide(rows, CompareSide::a),
        heldSide(store, CompareSide::a, "Unique to A \u00B7 " + std::to_string(uniqueToA), std::nullopt));
    EXPECT_EQ(
        shownSide(rows, CompareSide::b),
        heldSide(store, CompareSide::b, "Unique to B \u00B7 " + std::to_string(uniqueToB), std::nullopt));
}

// A result is frozen at the commits its references had when it was run. The title, the strip and
// the Recompare button have to tell the reader when a reference has moved since, and stop doing so
// after a new run.
TEST_F(CompareViewTests, AMovedBranchMakesTheResultOutOfDateUntilRecompare) {
    // A branch of its own is moved, so the fixture's main and topic stay where the other
    // expectations need them.
    repository_.createBranch("moving", mainTip_);
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("moving"));
    store.setEndpointB(branch("topic"));
    run(shown, store);
    // Forces the branch from main's tip back to the base commit. Git allows this because the
    // branch is not checked out. The store learns of it through the refresh on the next line.
    git({"branch", "-f", "moving", base_});
    refreshed(*store_);
    ASSERT_TRUE(eventually([&] { return shown.detail->title()->text() == "Out of Date"; }));
    QWidget* strip = shown.find<QWidget>("vandrel.compare.outdated");
    ASSERT_NE(strip, nullptr);
    // The reference that moved is named in full, so the reader can tell which of the two endpoints
    // is meant.
    EXPECT_TRUE(shown.detail->statusText()->toolTip().contains("refs/heads/moving"));
    // A draft edit does not change what Recompare runs.
    store.setEndpointB(commitEndpoint(base_));
    const std::uint64_t before = store.snapshotRevision();
    // Recompare runs the request of the result on display. The draft's B is the base commit by
    // now, but the new result must again have the topic branch as its B.
    QTest::mouseClick(shown.detail->recompareButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return store.snapshotRevision() != before && !store.isLoading(); }));
    // The title is waited for separately, since the view takes up the new result a turn after the
    // store has it.
    ASSERT_TRUE(eventually([&] { return shown.detail->title()->text() == "Comparison Result"; }));
    EXPECT_EQ(store.comparison()->request.endpointB, branch("topic"));
    // The strip is expected to be removed and not just hidden: a hidden widget would still be
    // found by its name.
    EXPECT_EQ(shown.find<QWidget>("vandrel.compare.outdated"), nullptr);

    // A deleted branch counts as moved.
    repository_.checkout("topic");
    git({"branch", "-D", "moving"});
    // The store compares what it reads now with what the result was run on, so the deletion counts
    // only after a refresh.
    refreshed(*store_);
    ASSERT_TRUE(eventually([&] { return shown.detail->title()->text() == "Out of Date"; }));
}

// Covers the states around a comparison that does not finish: a failure with no earlier result, a
// retry, and a load stopped by an edit while an earlier result is on display.
TEST_F(CompareViewTests, AFailedFirstComparisonOffersRetryAndAnEditDuringALoadKeepsTheOldResult) {
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    // The hash has the right length and digits, so it is accepted as an endpoint and enables the
    // run button. The failure comes only from the comparison.
    store.setEndpointB(commitEndpoint(std::string(40, '0')));
    ASSERT_TRUE(eventually([&] { return shown.find<QPushButton>("vandrel.compare.run")->isEnabled(); }));
    // Clicked directly and not through the run helper, which waits for a changed revision; here
    // the end is marked by an error message.
    QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.run"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !store.isLoading() && store.errorMessage(); }));
    // With no result to fall back on, the detail view has room to offer Retry in its place.
    EXPECT_FALSE(store.comparison());
    ASSERT_TRUE(eventually([&] { return shown.detail->retryButton()->isVisible(); }));
    EXPECT_TRUE(shown.detail->retryButton()->isEnabled());
    EXPECT_TRUE(shown.detail->statusText()->text().contains(QString::fromStdString(*store.errorMessage())));

    // Retry runs the draft again.
    const int reads = store.comparisonReadCount();
    QTest::mouseClick(shown.detail->retryButton(), Qt::LeftButton);
    // Checked straight after the click: the read is counted when it starts, so one click must have
    // started exactly one.
    EXPECT_EQ(store.comparisonReadCount(), reads + 1);
    // The second attempt fails as the first did. Waiting for it keeps its error from arriving
    // after the edit that clears the message.
    ASSERT_TRUE(eventually([&] { return !store.isLoading() && store.errorMessage(); }));
    // A draft change clears the message.
    store.setEndpointB(branch("topic"));
    // The message belonged to the old draft, so the edit removes it at once, before any new run.
    EXPECT_FALSE(store.errorMessage());
    run(shown, store);
    ASSERT_TRUE(eventually([&] { return !shown.detail->retryButton()->isVisible(); }));
    // A copy and not a reference, so it still describes this result when it is compared after the
    // stopped load.
    const CompareRequest shownRequest = store.comparison()->request;
    // The activity indicator is on the bus only while a comparison loads.
    QAccessibleInterface* indicator = QAccessible::queryAccessibleInterface(shown.content->activity());
    EXPECT_TRUE(indicator->state().invisible);
    // An edit while a comparison loads stops it; the result on display stays.
    store.compare();
    // The load begins within the call. From here until the edit no event loop may run, or the
    // comparison could finish and leave nothing to stop.
    ASSERT_TRUE(store.isLoading());
    // The column draws the store's change a turn later; drawn now, before the comparison can end.
    shown.content->update();
    // The state is read through the accessible interface, because a widget hidden on screen could
    // still be offered to a screen reader.
    EXPECT_FALSE(indicator->state().invisible);
    EXPECT_EQ(indicator->role(), QAccessible::ProgressBar);
    EXPECT_EQ(indicator->text(QAccessible::Name), "Comparing local objects\u2026");
    // Changing the mode changes the draft, so the comparison in progress no longer answers it.
    // Loading ends within the call.
    store.setMode(CompareMode::commonAncestor);
    EXPECT_FALSE(store.isLoading());
    shown.content->update();
    EXPECT_TRUE(indicator->state().invisible);
    // Lets work that was already queued be delivered. A late result of the stopped comparison
    // would have to show itself in these 50 turns.
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(store.comparison()->request, shownRequest);
    // The draft is in common-ancestor mode and the result is not, so the note about a draft that
    // differs must be shown.
    EXPECT_TRUE(shown.content->draftNote()->isVisible());
}

// The picker's rows are drawn as the sidebar's are: a drawn symbol per kind (local branch, remote
// branch, tag, commit), the name, and the full name or hash under it, each elided to the row.
TEST_F(CompareViewTests, ThePickerRowsCarryTheirSymbolNameAndFullName) {
    // Builds just the fields the picker displays or filters by. The object ID is a filler shared
    // by all the references.
    const auto reference = [](std::string full, std::string shortName, GitReferenceKind kind) {
        GitReference made;
        made.fullName = std::move(full);
        made.shortName = std::move(shortName);
        made.objectID = GitObjectID{std::string(40, 'a')};
        made.kind = kind;
        return made;
    };
    CommitSummary commit;
    commit.objectID = GitObjectID{std::string(40, 'b')};
    // Long on purpose: this is the one row whose name must be shortened, while the three reference
    // names fit.
    commit.subject = "Teach the parser about long option names that run past any row";
    // Built without a store, so the rows depend on nothing but these arguments. The references
    // come first in the order given and the commits after them, which is the order of the expected
    // table.
    CompareEndpointPicker picker(
        QStringLiteral("A"),
        {reference("refs/heads/main", "main", GitReferenceKind::localBranch),
         reference("refs/remotes/origin/main", "origin/main", GitReferenceKind::remoteBranch),
         reference("refs/tags/v1.0", "v1.0", GitReferenceKind::tag)},
        CommitHistoryList{commit}, [](const CompareEndpoint&) {});
    picker.show();
    ASSERT_EQ(picker.results()->count(), 4);
    const std::vector<std::tuple<QString, QString, ReferenceSymbol>> expected{
        {"main", "refs/heads/main", ReferenceSymbol::branch},
        {"origin/main", "refs/remotes/origin/main", ReferenceSymbol::remoteBranch},
        {"v1.0", "refs/tags/v1.0", ReferenceSymbol::tag},
        {QString::fromStdString(commit.subject), QString::fromStdString(commit.objectID.text()),
         ReferenceSymbol::commit},
    };
    auto* delegate = qobject_cast<ReferenceRowDelegate*>(picker.results()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (int row = 0; row < 4; ++row) {
        const auto& [name, detail, symbol] = expected[static_cast<std::size_t>(row)];
        const QListWidgetItem& item = *picker.results()->item(row);
        // The roles feed the painting, and the item's text, checked further down, is what a screen
        // reader and a plain-text reader get. Both have to carry the name.
        EXPECT_EQ(item.data(ReferenceRowDelegate::nameRole).toString(), name);
        EXPECT_EQ(item.data(ReferenceRowDelegate::detailRole).toString(), detail);
        EXPECT_EQ(item.data(ReferenceRowDelegate::symbolRole).toInt(), static_cast<int>(symbol));
        // No text of a row starts with a character standing for its kind.
        EXPECT_TRUE(item.text().startsWith(name)) << item.text().toStdString();

        const QModelIndex index = picker.results()->model()->index(row, 0);
        QStyleOptionViewItem option;
        // The option is filled by hand as the view would fill it before painting, with the same
        // font and the same rectangle. Other values would change where the text is shortened.
        option.initFrom(picker.results()->viewport());
        option.font = picker.results()->font();
        option.rect = picker.results()->visualItemRect(&item);
        // The row is painted at its place in the viewport and not at the origin, so the device
        // must reach as far as the row's lower right corner.
        testing::PaintedTextRecorder device(QSize(option.rect.right() + 1, option.rect.bottom() + 1));
        {
            // The inner block ends the painter before the recorder is asked for what was drawn.
            QPainter painter(&device);
            delegate->paint(&painter, option, index);
        }
        // The layout gives the texts after shortening, so the painted text is compared with what
        // was meant to fit and not with the full name.
        const ReferenceRowDelegate::Layout layout = delegate->layout(option, index);
        // The symbol is drawn as shapes, so a row painted with text alone would record none.
        EXPECT_GT(device.shapeCount(), 0) << row;
        EXPECT_TRUE(device.hasText(layout.shownName)) << row;
        EXPECT_TRUE(device.hasText(layout.shownDetail)) << row;
        EXPECT_LE(layout.name.right(), option.rect.right()) << row;
        EXPECT_LE(layout.detail.bottom(), option.rect.bottom()) << row;
        // The long subject has to contain the ellipsis, and the others must be unchanged. Together
        // these show that shortening happens where needed and nowhere else.
        if (symbol == ReferenceSymbol::commit) {
            EXPECT_TRUE(layout.shownName.contains(QChar(0x2026))) << layout.shownName.toStdString();
        } else {
            EXPECT_EQ(layout.shownName, name);
        }
    }
}

// A screen reader hears what the two fields and the list are for, not only a text field and a list.
TEST_F(CompareViewTests, ThePickersFieldsAndListAreNamed) {
    // No references or commits are given: the names have to be there even when the list is empty.
    CompareEndpointPicker picker(QStringLiteral("B"), {}, {}, [](const CompareEndpoint&) {});
    picker.show();
    const std::vector<std::tuple<QWidget*, QAccessible::Role, QString>> expected{
        {picker.search(), QAccessible::EditableText, QStringLiteral("Search branches, tags or commits")},
        {picker.results(), QAccessible::List, QStringLiteral("Matching endpoints")},
        {picker.hash(), QAccessible::EditableText, QStringLiteral("40- or 64-character hash")},
    };
    // The names are set on the widgets' accessible side and are not visible labels, so they are
    // read through the accessible interface.
    for (const auto& [widget, role, name] : expected) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), role) << name.toStdString();
        EXPECT_EQ(element->text(QAccessible::Name), name);
    }
}

// A commit row draws its short ID 3 px under the subject's last line, the two centred in the row: the
// ID stays nearer its own subject than the next row, with a subject of one line or of two.
TEST_F(CompareViewTests, ACommitRowKeepsItsShortIDUnderItsOwnSubject) {
    const QFont font = QApplication::font();
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hash is set smaller than the subject, and the layout takes both fonts because the two
    // lines have different heights.
    mono.setPointSizeF(font.pointSizeF() * 0.85);
    for (const QString& subject : {QStringLiteral("Short subject"),
                                   QStringLiteral("A subject long enough to need a second line in a narrow "
                                                  "column, and then some more words that will not fit")}) {
        // A first pass with a row of no height serves only to measure: the heights of the subject
        // and the hash depend on the width and the fonts, and the real row height is worked out
        // from them.
        const CompareCommitRowLayout measured =
            compareCommitRowLayout(subject, font, mono, QRect(0, 0, 260, 0));
        // The sum of subject, gap, hash and padding at both ends, but not less than 44. A short
        // subject usually meets the minimum and leaves spare room, so the centring is tested as
        // well as the tight case.
        const int height = std::max(44, measured.subject.height() + 3 + measured.hash.height() +
                                            2 * compareCommitRowPadding);
        // The row starts at 100 and not at 0, so a layout that forgot to add the row's own top
        // would fail the checks below.
        const QRect row(0, 100, 260, height);
        const CompareCommitRowLayout layout = compareCommitRowLayout(subject, font, mono, row);
        ASSERT_LE(layout.subjectLines.size(), 2);
        // QRect's bottom is the last pixel inside, top + height - 1. A subject at 110 with a
        // height of 15 ends at 124, so the first free pixel is 125 and the hash has to start at
        // 128.
        EXPECT_EQ(layout.hash.top() - (layout.subject.bottom() + 1), 3) << subject.toStdString();
        EXPECT_GE(layout.subject.top(), row.top());
        EXPECT_LE(layout.hash.bottom(), row.bottom());
        EXPECT_LE(layout.hash.top() - layout.subject.bottom(), row.bottom() - layout.hash.bottom() + 3)
            << subject.toStdString();
        // The space above and below may differ by one pixel, which is what an odd number of spare
        // pixels leaves when it is halved.
        EXPECT_LE(std::abs((layout.subject.top() - row.top()) - (row.bottom() - layout.hash.bottom())), 1);
        for (const QString& line : layout.subjectLines) {
            // Checks the lines as they are drawn, after wrapping and shortening, so the last
            // line's ellipsis is included in the width.
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 260) << line.toStdString();
        }
    }
}

// Row heights are kept by subject, and kept only for the width, font and density they were measured at:
// each ask gives what heights measured afresh give.
TEST_F(CompareViewTests, ACommitRowsKeptHeightFollowsTheListsWidthFontAndDensity) {
    const QString longSubject = QStringLiteral("A subject long enough to need a second line in a narrow "
                                               "column, and then some more words that will not fit");
    // A new set of heights for every call has nothing kept in it, so it gives the plain
    // measurement to compare with.
    const auto laidOut = [](const QString& subject, const QFont& font, int width, VandrelDensity density) {
        return CompareCommitRowHeights().height(subject, font, width, density);
    };
    const QFont font = QApplication::font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 2);
    const QString shortSubject = QStringLiteral("Short");
    constexpr VandrelDensity comfortable = VandrelDensity::comfortable;
    // The subject and font are held by reference, so they must be named variables that outlive the
    // list; a temporary here would dangle.
    struct Ask {
        const QString& subject;
        const QFont& font;
        int width;
        VandrelDensity density;
    };
    // Asked in turn of one set of heights: each change of width, font or density comes back to an
    // earlier one, whose height must be measured again rather than taken from the other.
    const std::vector<Ask> asks{
        {longSubject, font, 2000, comfortable},  {longSubject, font, 200, comfortable},
        {longSubject, font, 2000, comfortable},  {shortSubject, font, 2000, VandrelDensity::compact},
        {shortSubject, font, 2000, comfortable}, {longSubject, larger, 2000, comfortable},
        {longSubject, font, 2000, comfortable},  {longSubject, font, 2000, comfortable},
    };
    CompareCommitRowHeights heights;
    // One set of heights answers all the asks in order. A height kept from the wrong setting shows
    // up as a difference from the fresh one, and the index printed tells which change caused it.
    // The last two asks are the same, so the second can be answered from what was kept.
    for (std::size_t index = 0; index < asks.size(); ++index) {
        const Ask& ask = asks[index];
        EXPECT_EQ(heights.height(ask.subject, ask.font, ask.width, ask.density),
                  laidOut(ask.subject, ask.font, ask.width, ask.density))
            << index;
    }
    // The asks differ where it matters: the long subject takes two lines at 200 pixels and one at
    // 2,000, the larger font is taller, and the densities' minimums differ for a short subject.
    EXPECT_GT(laidOut(longSubject, font, 200, comfortable), laidOut(longSubject, font, 2000, comfortable));
    EXPECT_GT(laidOut(longSubject, larger, 2000, comfortable), laidOut(longSubject, font, 2000, comfortable));
    EXPECT_NE(laidOut(shortSubject, font, 2000, VandrelDensity::compact),
              laidOut(shortSubject, font, 2000, comfortable));
}

// Covers the picker's limits: the cap on rows, the notes shown for too many and for none, which
// typed hashes may be used, and that one picker delivers at most one endpoint.
TEST_F(CompareViewTests, ThePickerShowsAtMostTwoHundredRowsAndAcceptsOnlyFullHashes) {
    std::vector<GitReference> references;
    for (int index = 0; index < 250; ++index) {
        GitReference reference;
        reference.fullName = "refs/heads/feature-" + std::to_string(index);
        reference.shortName = "feature-" + std::to_string(index);
        reference.objectID = GitObjectID{std::string(40, 'a')};
        reference.kind = GitReferenceKind::localBranch;
        references.push_back(reference);
    }
    // Counts calls and ignores the endpoint, since the last part of the test is about how often
    // the callback runs.
    int delivered = 0;
    CompareEndpointPicker picker(QStringLiteral("A"), references, {},
                                 [&](const CompareEndpoint&) { ++delivered; });
    picker.show();
    // The cap applies to the rows shown and not to the references searched, so the note still
    // knows the full 250.
    EXPECT_EQ(picker.results()->count(), 200);
    EXPECT_TRUE(picker.overflowNote()->isVisible());
    EXPECT_EQ(picker.overflowNote()->text(), "Showing 200 of 250. Narrow your search.");
    // Matches feature-1, 10 to 19 and 100 to 199, which makes 111. That is under the cap, so the
    // note has nothing to say.
    picker.search()->setText("feature-1");
    EXPECT_FALSE(picker.overflowNote()->isVisible());
    picker.search()->setText("nothing-like-it");
    EXPECT_TRUE(picker.emptyNote()->isVisible());
    // Brings the rows back; the click at the end of the test needs a first row to land on.
    picker.search()->setText("");

    const std::string hex(40, 'c');
    // Spaces and line breaks around a hash are forgiven, and so are capitals, but the rest must be
    // exactly 40 or 64 hexadecimal digits. Several refused ones are 40 characters long in total,
    // such as the one with an x in its prefix and the one with a space in the middle, so a check
    // of the length alone would not pass this table.
    const std::vector<std::pair<std::string, bool>> hashes{
        {hex, true},
        {std::string(64, 'F'), true},
        {"  " + hex + "\n", true},
        {"AbCdEf" + hex.substr(6), true},
        {std::string(39, 'c'), false},
        {std::string(41, 'c'), false},
        {std::string(63, 'c'), false},
        {hex.substr(1) + "g", false},
        {"0x" + hex.substr(2), false},
        {hex.substr(0, 20) + " " + hex.substr(21), false},
    };
    for (const auto& [text, usable] : hashes) {
        SCOPED_TRACE(text);
        picker.hash()->setText(QString::fromStdString(text));
        EXPECT_EQ(picker.useButton()->isEnabled(), usable);
        // The free function and the button have to agree on each entry, or the button could offer
        // a hash that is then refused.
        EXPECT_EQ(isUsableCommitHash(QString::fromStdString(text)), usable);
    }
    // A click chooses once; a later Return or Use delivers nothing.
    picker.hash()->setText(QString::fromStdString(hex));
    QTest::mouseClick(picker.results()->viewport(), Qt::LeftButton, {},
                      picker.results()->visualItemRect(picker.results()->item(0)).center());
    EXPECT_EQ(delivered, 1);
    // The field holds a usable hash, so this press would deliver an endpoint if the earlier click
    // had not already finished the picker.
    QTest::mouseClick(picker.useButton(), Qt::LeftButton);
    EXPECT_EQ(delivered, 1);
}

// Goes through the results that have no diff to show and checks the words given for each: no
// common ancestor, more than one, and equal trees. The last step is a one-file result for the
// singular count.
TEST_F(CompareViewTests, CommonAncestorPlaceholdersAndIdenticalTrees) {
    // Two commits with a root of their own, so main and this branch have no ancestor in common.
    importUnrelatedBranch("unrelated", 2);
    // Criss-cross: x and y each merge the other's first commit, so they have two merge bases.
    repository_.createBranch("x", base_);
    repository_.createBranch("y", base_);
    repository_.checkout("x");
    // The ID of this first commit is kept because it has to be merged by name after the branches
    // have moved on.
    const std::string x1 = repository_.commitFile("x.txt", "x\n", "x one");
    repository_.checkout("y");
    const std::string y1 = repository_.commitFile("y.txt", "y\n", "y one");
    git({"merge", "-q", "--no-edit", x1});
    repository_.checkout("x");
    // Merges y's first commit and not the branch. Branch y already contains x's first commit
    // through its own merge, so merging its tip would simply move x forward to it and leave one
    // shared tip instead of two merge bases.
    git({"merge", "-q", "--no-edit", y1});
    // Back on main before the store is opened, so the window starts as in the other tests.
    repository_.checkout("main");
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    // The mode is kept through the endpoint changes below, so the first two results are both
    // common-ancestor ones.
    store.setMode(CompareMode::commonAncestor);
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("unrelated"));
    run(shown, store);
    // The comparison itself succeeds here. That there is no ancestor is part of the result, so a
    // placeholder explains it and no error is raised.
    EXPECT_EQ(shown.detail->placeholderTitle()->text(), "Common-ancestor comparison unavailable");
    EXPECT_EQ(shown.detail->placeholderDescription()->text().toStdString(),
              CompareText::noCommonAncestorDescription);
    EXPECT_TRUE(shown.find<QLabel>("vandrel.compare.base")->text().startsWith("No common ancestor"));
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.scope")->text(),
              "COMMON ANCESTOR \u2192 B \u00B7 READ ONLY");

    store.setEndpointA(branch("x"));
    store.setEndpointB(branch("y"));
    run(shown, store);
    EXPECT_EQ(shown.detail->placeholderDescription()->text().toStdString(),
              CompareText::multipleAncestorsDescription);
    EXPECT_TRUE(shown.find<QLabel>("vandrel.compare.base")->text().startsWith("Multiple common ancestors"));
    auto* detailsButton = shown.find<QToolButton>("vandrel.compare.details");
    // Opened with the keyboard so that the button has the focus beforehand, which is where Escape
    // must bring it back.
    detailsButton->setFocus();
    QTest::keyClick(detailsButton, Qt::Key_Space);
    ASSERT_NE(shown.detail->exactDetails(), nullptr);
    EXPECT_EQ(store.comparison()->mergeBaseObjectIDs.size(), 2U);
    // Each merge base must be there in full, once as the text of a label and once under its
    // accessible name. The order is left open, since no rule for it is tested here.
    for (const GitObjectID& mergeBase : store.comparison()->mergeBaseObjectIDs) {
        bool listed = false;
        for (const QLabel* text : shown.detail->exactDetails()->findChildren<QLabel*>()) {
            listed = listed || text->text().toStdString() == mergeBase.text();
        }
        EXPECT_TRUE(listed) << mergeBase.text();
        EXPECT_NE(testing::findAccessibleNamed(shown.detail->exactDetails(),
                                               QString::fromStdString(mergeBase.text())),
                  nullptr);
    }
    // A dialog under the detail view, opening on its heading; Escape gives the focus back to Details.
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        shown.detail, shown.detail->exactDetails(), QAccessible::Dialog, QStringLiteral("Frozen Comparison"),
        detailsButton));

    store.setMode(CompareMode::endpoints);
    store.setEndpointA(branch("main"));
    // The remote-tracking branch was set to main's tip, so both endpoints are one commit and the
    // trees are equal.
    store.setEndpointB(
        CompareEndpoint::reference(GitReferenceName::make("refs/remotes/origin/main").value()));
    run(shown, store);
    EXPECT_EQ(shown.detail->placeholderTitle()->text(), "No file changes");
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.fileCount")->text(), "0 files");

    // The topic's first commit adds one file to the base.
    store.setEndpointA(commitEndpoint(base_));
    // Topic first adds b.txt to the base and nothing else, so the count is 1 and the label has to
    // drop its plural.
    store.setEndpointB(commitEndpoint(topicFirst_));
    run(shown, store);
    EXPECT_EQ(shown.find<QLabel>("vandrel.compare.fileCount")->text(), "1 file");
}

// The exact details open at Details wholly on the screen: under it near the screen's right edge, moved in
// from that edge, and over it near the screen's foot.
TEST_F(CompareViewTests, TheExactDetailsOpenAtDetailsWhollyOnTheScreen) {
    // A small comparison is enough here, as the details button appears with a result and only the
    // popup's place matters.
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(commitEndpoint(base_));
    store.setEndpointB(commitEndpoint(topicFirst_));
    run(shown, store);
    auto* detailsButton = shown.find<QToolButton>("vandrel.compare.details");
    const QRect available = shown.window.screen()->availableGeometry();
    // The places are worked out from the screen's free area and the button's size, so the test
    // follows whatever screen it is run on.
    for (const QPoint at : testing::anchorPlacesNearTheScreensEdges(available, detailsButton->size())) {
        SCOPED_TRACE(at.y());
        // Moving the window can fail where the platform does not allow it, and the checks after it
        // would then be about another place.
        ASSERT_TRUE(testing::moveWindowToPutAnchorAt(*detailsButton, at));
        QTest::mouseClick(detailsButton, Qt::LeftButton);
        // The guarded pointer turns null when the popup is deleted, which is what the end of the
        // pass waits for.
        QPointer<QWidget> details = shown.detail->exactDetails();
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(testing::liesOnTheScreenBesideItsAnchor(*details, testing::globalBounds(*detailsButton),
                                                            available));
        details->close();
        // Closing leads to deletion some turns later. The next pass may start only after that, or
        // it could be handed the old popup at the old place.
        ASSERT_TRUE(eventually([&] { return details.isNull(); }));
    }
}

// An endpoint's name takes the room its button has, shortened in its middle only where it does not fit.
TEST_F(CompareViewTests, AnEndpointNameIsShortenedOnlyWhereItsButtonHasNoRoom) {
    CompareEndpointEditor editor(QStringLiteral("A"));
    // 72 characters with a recognisable beginning and end, so it is clear afterwards which part
    // was left out.
    const QString name = QStringLiteral("feature/") + QString(60, QLatin1Char('x')) + QStringLiteral("-end");
    editor.setEndpoint(branch(name.toStdString()));
    // The width is measured from the button's own font, with 120 pixels more for what stands
    // beside the name, so the full text fits with any font.
    editor.resize(editor.button()->fontMetrics().horizontalAdvance(name) + 120, 60);
    editor.show();
    ASSERT_TRUE(eventually([&] { return editor.button()->text().contains(name); }))
        << editor.button()->text().toStdString();
    // The same editor is made narrow without setting the endpoint again: the text has to be
    // shortened, or restored, by a change of size alone.
    editor.resize(160, 60);
    ASSERT_TRUE(eventually([&] { return editor.button()->text().contains(QChar(0x2026)); }));
    // Both ends survive because the beginning gives the kind of branch and the end often tells
    // similar names apart.
    EXPECT_TRUE(editor.button()->text().startsWith(QStringLiteral("feature/")));
    EXPECT_TRUE(editor.button()->text().contains(QStringLiteral("-end")));
}

// An open picker offers the references the window holds now: a branch made while it is up is listed, and
// the selected row of a branch deleted meanwhile is no longer selected.
TEST_F(CompareViewTests, AnOpenPickerOffersTheReferencesTheWindowHoldsNow) {
    // The branch is made before the store opens, so that it is in the picker's first list and can
    // be selected.
    repository_.createBranch("leaving", mainTip_);
    opened();
    CompareWindow shown(store_);
    QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.endpointA"), Qt::LeftButton);
    CompareEndpointPicker* picker = shown.content->editor(CompareSide::a)->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(eventually([&] { return picker->search()->hasFocus(); }));
    // A row's text is the short name, a line break and the full name. Including the break in the
    // comparison keeps a longer name with the same ending from matching.
    const auto listed = [&](const QString& fullName) {
        for (int row = 0; row < picker->results()->count(); ++row) {
            if (picker->results()->item(row)->text().endsWith(QStringLiteral("\n") + fullName)) {
                return true;
            }
        }
        return false;
    };
    QTest::keyClicks(picker->search(), QStringLiteral("leaving"));
    QTest::keyClick(picker->search(), Qt::Key_Down);
    // Moving to a row selects it without choosing it: the picker stays open and has a selected
    // endpoint that can still be lost.
    ASSERT_EQ(picker->selectedEndpoint(), branch("leaving"));
    EXPECT_FALSE(listed(QStringLiteral("refs/heads/fresh")));

    repository_.createBranch("fresh", base_);
    git({"branch", "-D", "leaving"});
    refreshed(*store_);
    // The search text is still in the field. The deleted branch is gone and the new one does not
    // match, so the list is empty, which shows that the refresh kept the filter.
    ASSERT_TRUE(eventually([&] { return picker->results()->count() == 0; }));
    // With its row gone the selection has to be empty, or Return could deliver a branch that no
    // longer exists.
    EXPECT_EQ(picker->selectedEndpoint(), std::nullopt);
    picker->search()->clear();
    // With the filter cleared the new branch appears, so the picker had taken it up and was just
    // not showing it.
    EXPECT_TRUE(listed(QStringLiteral("refs/heads/fresh")));
    EXPECT_FALSE(listed(QStringLiteral("refs/heads/leaving")));
    // The refresh changed the rows inside the open popup and did not close it.
    EXPECT_TRUE(picker->isVisible());
}

// The exact details show the result the store holds, also one that arrives while they are open, and
// nothing once no result is left.
TEST_F(CompareViewTests, TheOpenExactDetailsFollowTheResultTheStoreHolds) {
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    run(shown, store);
    QTest::mouseClick(shown.find<QToolButton>("vandrel.compare.details"), Qt::LeftButton);
    // The same pointer is used to the end of the test. If the popup were replaced by a new one for
    // each result, the pointer would turn null and the test would fail.
    const QPointer<QFrame> details = shown.detail->exactDetails();
    ASSERT_NE(details, nullptr);
    // Compares whole label texts, and collects the labels on each call, because they may be
    // rebuilt when the result changes.
    const auto shows = [&](const std::string& text) {
        const QList<QLabel*> lines = details->findChildren<QLabel*>();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QLabel* line) { return line->text().toStdString() == text; });
    };
    EXPECT_TRUE(shows("refs/heads/topic"));

    store.setEndpointB(commitEndpoint(topicFirst_));
    const std::uint64_t before = store.snapshotRevision();
    // Started on the store and not with the run button, since a click outside the popup could
    // close it.
    store.compare();
    ASSERT_TRUE(eventually([&] { return store.snapshotRevision() != before && !store.isLoading(); }));
    ASSERT_TRUE(eventually([&] { return shows(topicFirst_); }));
    // The old endpoint must be gone as well, so the lines were replaced and not added to.
    EXPECT_FALSE(shows("refs/heads/topic"));
    ASSERT_FALSE(details.isNull());
    EXPECT_TRUE(details->isVisible());

    // Closing the store takes its result away while the popup is still open. The heading goes with
    // the rest, which is why it serves as the sign of an empty popup.
    store.close();
    ASSERT_TRUE(eventually([&] { return !shows(std::string(CompareText::frozenComparison)); }));
    EXPECT_FALSE(shows(topicFirst_));
    EXPECT_FALSE(shown.find<QToolButton>("vandrel.compare.details")->isVisible());
}

// Works through the result's file list and then the options of the diff. Each block starts from
// the file and the mode in which the block before it ended.
TEST_F(CompareViewTests, TheFileListKeepsKeysAndSelectionAndTheDiffFollowsItsWidthAndOptions) {
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    run(shown, store);
    ASSERT_TRUE(eventually(
        [&] { return shown.detail->fileList() != nullptr && shown.detail->fileList()->isVisible(); }));
    QListView* files = shown.detail->fileList()->list();
    ASSERT_EQ(files->objectName(), "vandrel.compare.files");
    // A copy of the files before any search, used as the order of the rows for the rest of the
    // test. Main and topic differ in four files: a.txt, b.txt, c.txt and shared.txt.
    const std::vector<DiffFileSummary> all = store.visibleFiles();
    ASSERT_GE(all.size(), 3U);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualRect(files->model()->index(0, 0)).center());
    EXPECT_TRUE(files->hasFocus());
    EXPECT_EQ(store.selectedFile(), all.front().path());
    // A file chosen through its accessible row (Toggle, or the list's row selection) is the file shown,
    // the one row the bus reports selected.
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        // The click left row 0 selected, so the first road takes row 1 and the second goes back to
        // row 0. Each therefore has to make a real change.
        const int row = road == testing::AccessibleRowRoad::toggle ? 1 : 0;
        ASSERT_TRUE(testing::chooseAccessibleRow(files, row, road));
        EXPECT_EQ(store.selectedFile(), all[static_cast<std::size_t>(row)].path());
        // The selection is set at once while the diff follows later, so the path of the diff is
        // waited for.
        ASSERT_TRUE(eventually(
            [&] { return store.diffReview().selectedPath() == all[static_cast<std::size_t>(row)].path(); }));
        // Goes over all the rows, since a row that stays reported as selected beside the new one
        // would not show in a check of the chosen row alone.
        for (int other = 0; other < static_cast<int>(all.size()); ++other) {
            EXPECT_EQ(testing::accessibleRowSelected(files, other), other == row) << other;
        }
    }
    // Up on the first file stays there, with the keyboard.
    QTest::keyClick(files, Qt::Key_Up);
    EXPECT_EQ(store.selectedFile(), all.front().path());
    EXPECT_TRUE(files->hasFocus());
    // Every Tab stop of the section has a name.
    EXPECT_EQ(testing::namelessTabStops(shown.window), std::vector<std::string>{});
    // Each Down tells a screen reader the file whose diff it reads next; both lists are named.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(files)->text(QAccessible::Name), "Changed files");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shown.content->uniqueCommits())->text(QAccessible::Name),
              "Commits unique to each side");
    // Runs two presses past the end. With four files, presses 1 to 3 move to rows 1 to 3, and 4
    // and 5 have nowhere to go and must leave the last file selected with the keyboard still on
    // the list.
    for (std::size_t step = 1; step < all.size() + 2; ++step) {
        // A new recorder for every press, so the previous file's name cannot satisfy the wait.
        testing::ToldToAScreenReader told;
        QTest::keyClick(files, Qt::Key_Down);
        if (step < all.size()) {
            const QString path = visibleName(all[step].path().text());
            EXPECT_TRUE(eventually([&] { return told.lastFocus() == path; }))
                << step << ": " << told.lastFocus().toStdString();
        }
    }
    EXPECT_EQ(store.selectedFile(), all.back().path());
    EXPECT_TRUE(files->hasFocus());
    ASSERT_TRUE(eventually([&] { return store.diffReview().selectedPath() == all.back().path(); }));
    // The row told as the focus is still on the bus once its diff has loaded and the rows have been
    // restyled: a screen reader asks it what it is only after the event.
    {
        QAccessible::Id toldRow = 0;
        // Keeps the row's accessible ID and not a pointer to its interface, because the interface
        // may be gone by the time it is wanted and looking up an ID then gives null.
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            // Focus events for the list as a whole carry no child index of zero or more, so the
            // test for the child keeps just those about a row.
            if (event.type() == QAccessible::Focus && event.object() == files && event.child() >= 0) {
                toldRow = QAccessible::uniqueId(event.accessibleInterface());
            }
        });
        const DiffFileSummary& previous = all[all.size() - 2];
        QTest::keyClick(files, Qt::Key_Up);
        const QModelIndex previousRow = files->model()->index(static_cast<int>(all.size()) - 2, 0);
        // Waits until the file's diff is the one loaded and its row is no longer marked as
        // pending, since that restyling is when a row's accessible object could be lost.
        ASSERT_TRUE(eventually([&] {
            return toldRow != 0 && store.diffReview().selectedPath() == previous.path() &&
                   !previousRow.data(DiffFileListModel::pendingRole).toBool();
        }));
        QAccessibleInterface* row = QAccessible::accessibleInterface(toldRow);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name), visibleName(previous.path().text()));
        EXPECT_TRUE(row->state().focused);
    }
    // Returns to the last file, which the search block below expects to be the selected one.
    QTest::keyClick(files, Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return store.diffReview().selectedPath() == all.back().path(); }));
    // Shift+Return is not the list's: nothing is read again.
    const int reads = store.diffReview().loadCount();
    QTest::keyClick(files, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(store.diffReview().loadCount(), reads);

    // A search that hides the selection keeps its diff and says so.
    shown.detail->fileList()->searchBar()->field()->setText("no such file");
    ASSERT_TRUE(eventually([&] { return store.visibleFiles().empty(); }));
    // The search narrows what is listed and not what is selected, so the reader keeps the diff
    // while typing.
    EXPECT_EQ(store.selectedFile(), all.back().path());
    EXPECT_EQ(store.diffReview().selectedPath(), all.back().path());
    ASSERT_TRUE(
        eventually([&] { return shown.find<QLabel>("vandrel.compare.noMatchingFiles")->isVisible(); }));
    shown.detail->fileList()->searchBar()->field()->setText("");

    // The mode picker's arrows change the mode, each told, with the keyboard kept on the picker.
    auto* mode = shown.find<QComboBox>("vandrel.compare.mode");
    mode->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return mode->hasFocus(); }));
    // Down and then Up, so the picker ends in endpoint mode again. The modes change the draft
    // alone, and the result with its files stays on display for the checks that follow.
    for (const auto& step : {std::pair{Qt::Key_Down, CompareMode::commonAncestor},
                             std::pair{Qt::Key_Up, CompareMode::endpoints}}) {
        testing::ToldToAScreenReader told;
        QTest::keyClick(mode, step.first);
        EXPECT_EQ(store.mode(), step.second);
        EXPECT_TRUE(eventually([&] { return told.toldStatus(mode->currentText()); }))
            << mode->currentText().toStdString();
        EXPECT_TRUE(mode->hasFocus());
    }

    // Split waits for 620 points of diff.
    store.diffReview().setPresentationMode(DiffPresentationMode::split);
    // Leaves the detail column 610 pixels, just under the 620 that split needs.
    shown.window.resize(340 + 610, 820);
    ASSERT_TRUE(eventually([&] { return store.diffReview().viewportWidth() < 620; }));
    ASSERT_TRUE(eventually([&] { return !shown.detail->controls()->splitAction()->isEnabled(); }));
    // The chosen mode is still split, but the surface is given unified because there is no room.
    // Widening the window brings split back below without its being chosen again, so the narrow
    // width must not overwrite the choice.
    EXPECT_EQ(shown.detail->surface()->inputs().mode, DiffPresentationMode::unified);
    shown.window.resize(1400, 820);
    ASSERT_TRUE(eventually([&] { return shown.detail->controls()->splitAction()->isEnabled(); }));
    EXPECT_EQ(shown.detail->surface()->inputs().mode, DiffPresentationMode::split);

    // Hiding whitespace changes reads the diff again; choosing the setting in effect does not.
    const int before = store.diffReview().loadCount();
    shown.detail->controls()->hideWhitespaceAction()->trigger();
    EXPECT_EQ(store.diffReview().whitespacePolicy(), DiffWhitespacePolicy::ignoreAll);
    // The whitespace setting is part of how a diff is read, so it costs one new load, counted as
    // soon as the action is triggered.
    EXPECT_EQ(store.diffReview().loadCount(), before + 1);
    // The first press goes from split to unified and the second repeats the setting in effect.
    // Neither reads the diff again, since the layout is made from the document already loaded.
    shown.detail->controls()->unifiedAction()->trigger();
    shown.detail->controls()->unifiedAction()->trigger();
    EXPECT_EQ(store.diffReview().loadCount(), before + 1);
}

TEST_F(CompareViewTests, TheWindowsCompareSectionShowsBothColumns) {
    opened();
    RepositoryWorkspaceView view(store_,
                                 RepositoryWorkspaceView::Options{.displayName = "Repo", .openWindow = {}});
    view.resize(1400, 800);
    testing::activate(view);
    // Names one branch only, and it becomes B. A is filled in with main, the branch the fixture
    // leaves checked out.
    store_->showCompare(branch("topic"));
    // The section's columns are made when it is shown, so they are looked up on each try instead
    // of once.
    ASSERT_TRUE(eventually([&] {
        return view.findChild<CompareContentView*>("vandrel.compare.content") != nullptr &&
               view.findChild<CompareDetailView*>("vandrel.compare.detail") != nullptr;
    }));
    EXPECT_EQ(compare().endpointA(), branch("main"));
    EXPECT_EQ(compare().endpointB(), branch("topic"));
}

// A screen reader chooses an endpoint as a click does: with main clicked before and another row selected
// with the keys, topic chosen through its accessible row (its Toggle action, or the list's row selection)
// becomes the endpoint.
TEST_F(CompareViewTests, AnEndpointChosenThroughItsAccessibleRowIsTheEndpoint) {
    opened();
    CompareWindow shown(store_);
    RepositoryCompareStore& store = compare();
    // Opens the picker for A and returns it once its search field has the focus. A lambda that
    // returns a value cannot use the fatal assertions, so a missing picker is recorded as a
    // failure and handed back as null for the caller to check.
    const auto picked = [&] {
        QTest::mouseClick(shown.find<QPushButton>("vandrel.compare.endpointA"), Qt::LeftButton);
        CompareEndpointPicker* picker = shown.content->editor(CompareSide::a)->picker();
        EXPECT_NE(picker, nullptr);
        EXPECT_TRUE(picker == nullptr || eventually([&] { return picker->search()->hasFocus(); }));
        return picker;
    };
    // Finds a row by the name role and not by the item's text, which also holds the full name. It
    // gives -1 when there is no match, and the list returns no item for that row.
    const auto rowOf = [](CompareEndpointPicker* picker, const QString& name) {
        for (int row = 0; row < picker->results()->count(); ++row) {
            if (picker->results()->item(row)->data(ReferenceRowDelegate::nameRole).toString() == name) {
                return row;
            }
        }
        return -1;
    };
    // The second pass begins with topic as the endpoint. The click on main comes first in each
    // pass, so that topic has to be set anew by the road under test.
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        CompareEndpointPicker* picker = picked();
        ASSERT_NE(picker, nullptr);
        QListWidget* results = picker->results();
        QListWidgetItem* main = results->item(rowOf(picker, QStringLiteral("main")));
        ASSERT_NE(main, nullptr);
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(main).center());
        ASSERT_EQ(store.endpointA(), branch("main"));

        // The click finished the first picker, so a new one is opened and both pointers are taken
        // again; the old ones must not be used after this.
        picker = picked();
        ASSERT_NE(picker, nullptr);
        results = picker->results();
        // Moves the keyboard into the list and selects its first row, so a choice that went by the
        // selected row instead of the row acted on would give the wrong endpoint.
        QTest::keyClick(picker->search(), Qt::Key_Down);
        ASSERT_TRUE(results->hasFocus());
        const int topic = rowOf(picker, QStringLiteral("topic"));
        ASSERT_GE(topic, 0);
        ASSERT_TRUE(testing::chooseAccessibleRow(results, topic, road));
        EXPECT_EQ(store.endpointA(), branch("topic"));
        // Choosing through the accessible row has to end the picker as a click does, so a later
        // key press cannot deliver a second endpoint.
        EXPECT_TRUE(picker->isFinished());
    }
}

} // namespace compare_view_tests
} // namespace vandrel
