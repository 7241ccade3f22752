/*
 * The tests build a real git repository, open the diff surface over it and drive it with synthetic
 * clicks, keys, hovers and resizes, then check both what the widgets show and what git has in its
 * index. A typical test changes files, calls open(), waits in refreshUntilRows() for the list to
 * catch up, and loads a diff with show() before it touches table(). host_ holds the presentation
 * inputs, which take effect through show() or push(), while review_ holds the selected lines and
 * counts the applies that have finished. Staging ends some time after the gesture, so the index is
 * read after a wait on that count. Toolbar, search bar, hunk button and copy targets are also
 * tested by themselves, without the surface.
 */
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGraphicsEffect>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

// The diff surface over real `git diff` output, driven through its widgets and a real window store.
namespace vandrel {
namespace diff_surface_tests {

using namespace store_testing;
using namespace diff_testing;
using testing::eventually;

// Numbers start at 1, so they match git's line numbers as long as the callback returns one line
// per call. A callback may return text with newlines inside, which yields more than count lines
// and shifts the numbers after it. A count of zero gives an empty text.
std::string numberedLines(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int number = 1; number <= count; ++number) {
        text += line(number) + "\n";
    }
    return text;
}

// Unstaged is the default, so row("f.txt") and row("f.txt", true) name the two separate entries of
// a file that has both staged and unstaged changes.
ChangeSelection row(std::string_view path, bool staged = false) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

// Starts each test with a 900 by 600 window and with f.txt committed and then modified but not
// staged. The file lists the tests wait for therefore name f.txt beside the files they add, unless
// the test stages it completely.
class DiffSurfaceTests : public DiffSurfaceFixture {
protected:
    DiffSurfaceTests() : DiffSurfaceFixture(QSize(900, 600)) {
        // The commit comes before the rewrite below: it is the old side that every f.txt diff is
        // compared with.
        repository_.commitFile("f.txt", numberedLines(40, [](int n) { return "line " + std::to_string(n); }),
                               "lines");
        // Three hunks: a changed line, three added lines in a row, a deleted line.
        std::string text = numberedLines(40, [](int n) {
            if (n == 2) {
                return std::string("two");
            }
            if (n == 20) {
                return std::string("line 20\nalpha\nbeta\ngamma");
            }
            return "line " + std::to_string(n);
        });
        text.erase(text.find("line 38\n"), 8);
        repository_.writeFile("f.txt", text);
    }

    // Gives a viewport position x pixels from the row's left edge and 5 pixels below its top,
    // which is inside the first visual line even of a wrapped row. Tests pass 5 to hit the gutter
    // and 300 to hit the code. The row must be scrolled into view for a click there to reach it.
    QPoint pointIn(int row, int x) const {
        const QRect rect = table().visualRect(table().rowModel()->index(row, 0));
        return QPoint(rect.left() + x, rect.top() + 5);
    }

    // Reads the table's own selection rather than the stored line IDs, so a test can check that
    // the two agree. The set drops the order in which the rows were clicked.
    std::set<int> selectedRows() const {
        std::set<int> rows;
        for (const QModelIndex& index : table().selectionModel()->selectedRows()) {
            rows.insert(index.row());
        }
        return rows;
    }
};

// Covers row building in both modes. Unified mode has one row per line plus one per hunk header;
// split mode puts the deletions and additions of a run side by side and leaves the shorter side
// empty.
TEST_F(DiffSurfaceTests, ShowsEveryHunkHeaderAndLineAndPairsRunsInSplitRows) {
    // Two deletions against one addition make an uneven run: a pairs with c, b has no partner, and
    // x is unchanged context.
    repository_.commitFile("p.txt", "a\nb\nx\n", "pair");
    repository_.writeFile("p.txt", "c\nx\n");
    open();
    refreshUntilRows({row("f.txt"), row("p.txt")});
    show("f.txt", false);
    const DiffRowModel& model = *table().rowModel();
    const FileDiff& file = *model.file();
    ASSERT_EQ(file.hunks.size(), 3U);
    ASSERT_EQ(model.hunkStartRows().size(), 3U);
    // The lines of the hunks are summed so that the row count can be checked exactly: a missing
    // line, a doubled one or an extra separator row would all break the sum of lines plus three
    // headers.
    std::size_t lines = 0;
    for (std::size_t hunk = 0; hunk < file.hunks.size(); ++hunk) {
        const int header = model.hunkStartRows()[hunk];
        EXPECT_TRUE(model.visualRow(header).isHeader);
        EXPECT_EQ(model.plainText(header), hunkHeaderLabel(file.hunks[hunk].header));
        EXPECT_EQ(table().rowHeight(header), 28);
        lines += file.hunks[hunk].lines.size();
    }
    EXPECT_EQ(static_cast<std::size_t>(model.rowCount()), lines + 3);
    EXPECT_EQ(table().rowHeight(rowOf("alpha")), 20);
    // 38 is the least width: the two-digit numbers of f.txt and an empty diff both get it, and a
    // nine-digit number must widen the column.
    EXPECT_EQ(table().numberColumns().numberWidth, 38);
    EXPECT_EQ(DiffNumberColumns::forMaxLineNumber(0).numberWidth, 38);
    EXPECT_GT(DiffNumberColumns::forMaxLineNumber(123'456'789).numberWidth, 38);

    host_.mode = DiffPresentationMode::split;
    show("p.txt", false);
    const DiffRowModel& split = *table().rowModel();
    // The four rows are the header, a beside c, b beside nothing, and x beside x. The same diff in
    // unified mode would take five.
    ASSERT_EQ(split.rowCount(), 4);
    const DiffHunk& hunk = split.file()->hunks.front();
    const auto sideText = [&](int index, bool newSide) {
        // line() returns null for a side without a line, which the em dash makes visible in the
        // comparison. The text keeps git's leading mark, so a deletion, an addition and context
        // can be told apart.
        const DiffLine* line = split.line(split.visualRow(index), newSide);
        return line == nullptr ? std::string("\u2014") : std::string(hunk.text(*line));
    };
    EXPECT_EQ(sideText(1, false), "-a");
    EXPECT_EQ(sideText(1, true), "+c");
    EXPECT_EQ(sideText(2, false), "-b");
    EXPECT_EQ(sideText(2, true), "\u2014");
    EXPECT_EQ(sideText(3, false), " x");
    EXPECT_EQ(sideText(3, true), " x");
}

// A gutter click acts on its one line without a selection, and the space key does the same for the
// current row. Going from the working side to the staged side and back shows that one gesture
// stages or unstages depending on the side shown.
TEST_F(DiffSurfaceTests, GutterStagesOneLineAndSpaceUnstagesItOncePerPress) {
    open();
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);
    const int alpha = rowOf("alpha");
    ASSERT_GE(alpha, 0);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, pointIn(alpha, 5));
    // The request is counted as soon as the click returns, but git runs on after that. Reading the
    // index before finishedApplies rises could still find it unchanged.
    EXPECT_EQ(host_.lineApplies, 1);
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 1; }));
    // With -U0 git prints no context lines, so a neighbouring line can appear in this text only if
    // it was really staged.
    const std::string staged = repository_.git({"diff", "--cached", "-U0"});
    EXPECT_NE(staged.find("+alpha\n"), std::string::npos);
    EXPECT_EQ(staged.find("+beta"), std::string::npos);
    EXPECT_EQ(staged.find("two"), std::string::npos);

    // With alpha staged and the other changes left in the working tree, f.txt now stands in the
    // list twice, once for each side.
    refreshUntilRows({row("f.txt", true), row("f.txt")});
    show("f.txt", true);
    table().setFocus();
    // NoUpdate moves the current row without selecting it, so the key press has to act on the
    // current row alone and cannot pass by way of a line selection.
    table().selectionModel()->setCurrentIndex(table().rowModel()->index(rowOf("alpha"), 0),
                                              QItemSelectionModel::NoUpdate);
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(host_.lineApplies, 2);
    // Holding the key: the repeats stage nothing more.
    for (int repeat = 0; repeat < 3; ++repeat) {
        // The last argument marks the event as an auto-repeat, which is how Qt reports a key that
        // is held down. QTest::keyClick sends a fresh press and release each time and could not
        // show the difference.
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(&table(), &held);
    }
    EXPECT_EQ(host_.lineApplies, 2);
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 2; }));
    // alpha was the one staged line, so unstaging it leaves the index equal to the last commit.
    EXPECT_EQ(cached(), "");
}

// Between the toolbar and its buttons no nameless "layered pane" is read on the bus (the stack of its
// full and compact rows reads as layout), so that a screen reader entering the toolbar says none.
TEST(DiffToolbarAccessibility, NoLayeredPaneStandsBetweenTheToolbarAndItsButtons) {
    DiffToolbar toolbar;
    toolbar.resize(900, 36);
    toolbar.show();
    // One button comes from the mode switch and one from the staging side, so that both branches
    // of the widget tree are climbed.
    for (QWidget* button : std::vector<QWidget*>{toolbar.unifiedButton(), toolbar.stagingButton()}) {
        // Climbs from the button's parent to just below the toolbar and checks every widget on the
        // way. The toolbar itself is left out, and the null check ends the climb if a button is
        // not inside it.
        for (QWidget* around = button->parentWidget(); around != nullptr && around != &toolbar;
             around = around->parentWidget()) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(around);
            ASSERT_NE(element, nullptr);
            EXPECT_NE(element->role(), QAccessible::LayeredPane) << button->objectName().toStdString();
        }
    }
}

// The gutter's name, tooltip and hover help have to agree and to follow the side shown, the mode
// and whether partial staging is possible. The test takes one diff through all of these states.
TEST_F(DiffSurfaceTests, TheGutterNamesItselfAndItsHelpSaysWhatAClickOnAMarkerDoes) {
    open();
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);
    // The help shown when the pointer rests at the point, or an empty text when none shows.
    const auto hoverText = [&](const QPoint& at) {
        // A tooltip left from an earlier hover would be taken for the answer to this one. Qt hides
        // tooltips with a delay, so the helper waits until the old one is gone before it sends the
        // event.
        QToolTip::hideText();
        EXPECT_TRUE(eventually([] { return !QToolTip::isVisible(); }));
        QHelpEvent hover(QEvent::ToolTip, at, table().viewport()->mapToGlobal(at));
        QApplication::sendEvent(table().viewport(), &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The argument picks the new side's gutter. In unified mode the old side's gutter serves the
    // whole pane and the other stays hidden.
    QWidget* gutter = table().gutter(false);
    ASSERT_TRUE(eventually([&] { return gutter->isVisible(); }));
    EXPECT_FALSE(table().gutter(true)->isVisible());
    EXPECT_EQ(gutter->accessibleName(), QStringLiteral("Line staging gutter"));
    EXPECT_EQ(gutter->toolTip(), QStringLiteral("Click a change marker to stage that line"));
    EXPECT_EQ(gutter->width(), static_cast<int>(table().numberColumns().gutterWidth()));
    const int alpha = rowOf("alpha");
    EXPECT_EQ(hoverText(pointIn(alpha, 5)), gutter->toolTip());
    // 40 pixels past the gutter's edge the pointer is over the code, where a click selects instead
    // of staging, so the gutter's help must not show.
    EXPECT_EQ(hoverText(pointIn(alpha, gutter->width() + 40)), QString());

    // The staged side says unstage; split panes have a gutter each.
    repository_.stage({"f.txt"});
    // The whole file is staged, so its unstaged entry disappears and one row is left to wait for.
    refreshUntilRows({row("f.txt", true)});
    host_.mode = DiffPresentationMode::split;
    show("f.txt", true);
    ASSERT_TRUE(eventually([&] { return table().gutter(true)->isVisible(); }));
    for (const bool newSide : {false, true}) {
        EXPECT_EQ(table().gutter(newSide)->toolTip(),
                  QStringLiteral("Click a change marker to unstage that line"));
    }
    // The second gutter has to begin beyond the right edge of the first, with code between them;
    // overlapping gutters would make it unclear which side a click belongs to.
    EXPECT_GT(table().gutter(true)->x(), table().gutter(false)->x() + table().gutter(false)->width());

    // A diff that cannot be staged from here has numbers and status, and no help.
    surface_->setInputs(DiffSurfaceInputs{
        .document = review_->document(),
        .scopeTitle = "COMMIT",
        .isReadOnly = true,
        .partialCapability = DiffPartialCapability::unavailable("Read only."),
    });
    // This is the pointer taken at the start, so the table is expected to keep the same gutter
    // widget through mode and input changes and just rename it.
    EXPECT_EQ(gutter->accessibleName(), QStringLiteral("Diff line status and numbers"));
    EXPECT_EQ(gutter->toolTip(), QString());
    EXPECT_EQ(hoverText(pointIn(rowOf("alpha"), 5)), QString());
}

// Follows a selection with a gap all the way round: from clicks to line IDs, back to marked rows,
// into the bar's wording, and finally into the index. Were it treated as a range from first to
// last, beta would be staged too.
TEST_F(DiffSurfaceTests, TwoLinesApartMarkExactlyTwoRowsAndStageExactlyThem) {
    open();
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);
    const int alpha = rowOf("alpha");
    const int gamma = rowOf("gamma");
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, pointIn(alpha, 300));
    // Control adds gamma to the selection; a plain click would replace alpha, and Shift would take
    // in beta between them.
    QTest::mouseClick(table().viewport(), Qt::LeftButton, Qt::ControlModifier, pointIn(gamma, 300));
    EXPECT_EQ(review_->selectedLineIDs().size(), 2U);
    // The selection came back from the host: still the two rows, never the line between them.
    EXPECT_EQ(selectedRows(), (std::set<int>{alpha, gamma}));
    auto* bar = surface_->findChild<QWidget*>(QStringLiteral("vandrel.diff.selectionBar"));
    auto* button = surface_->findChild<QPushButton*>(QStringLiteral("vandrel.diff.applySelection"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Stage 2 Lines"));
    EXPECT_EQ(surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.selectionCount"))->text(),
              QStringLiteral("2 changed lines selected"));
    // The same selection given from outside marks the same two rows.
    const std::unordered_set<std::int64_t> chosen = review_->selectedLineIDs();
    const std::optional<std::int64_t> hunk = review_->selectionHunkID();
    // Clearing first makes the check meaningful: the rows marked afterwards can have come only
    // from selectLines(), not from the clicks.
    table().clearSelection();
    ASSERT_TRUE(review_->selectedLineIDs().empty());
    review_->selectLines(chosen, hunk);
    EXPECT_EQ(selectedRows(), (std::set<int>{alpha, gamma}));

    // Qt matches window shortcuts in the active window, so the window is activated and the table
    // focused before the key combination is sent.
    testing::activate(*window_);
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 1; }));
    const std::string staged = repository_.git({"diff", "--cached", "-U0"});
    EXPECT_NE(staged.find("+alpha\n"), std::string::npos);
    EXPECT_NE(staged.find("+gamma\n"), std::string::npos);
    EXPECT_EQ(staged.find("+beta"), std::string::npos);
}

// One selected line is counted in the singular, and the staged side speaks of unstaging everywhere.
TEST_F(DiffSurfaceTests, OneSelectedLineIsSingularAndTheStagedSideSaysUnstage) {
    repository_.stage({"f.txt"});
    // The fixture's changes are all in the index by now, so the appended line is the single change
    // on the unstaged side, while alpha can be found on the staged side.
    repository_.writeFile("f.txt", repository_.readFile("f.txt") + "tail\n");
    open();
    refreshUntilRows({row("f.txt", true), row("f.txt")});
    // The labels and the button are looked up once and read for both sides, so they must survive
    // the switch from one diff to the other.
    const auto* status = surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.status"));
    const auto* count = surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.selectionCount"));
    const auto* button = surface_->findChild<QPushButton*>(QStringLiteral("vandrel.diff.applySelection"));
    struct Case {
        bool staged;
        QString line;
        QString status;
        QString button;
    };
    // The unstaged case runs first and the staged one second on the same surface, so wording left
    // over from the first would show up in the second.
    for (const Case& c : {
             Case{false, QStringLiteral("tail"),
                  QStringLiteral("Select changed lines or use the gutter to stage precisely"),
                  QStringLiteral("Stage 1 Line")},
             Case{true, QStringLiteral("alpha"),
                  QStringLiteral("Select changed lines or use the gutter to unstage precisely"),
                  QStringLiteral("Unstage 1 Line")},
         }) {
        SCOPED_TRACE(c.staged ? "staged" : "unstaged");
        show("f.txt", c.staged);
        // The hint is read before the click, while nothing is selected; the count and the button's
        // text are read after it.
        EXPECT_EQ(status->text(), c.status);
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, pointIn(rowOf(c.line), 300));
        ASSERT_EQ(review_->selectedLineIDs().size(), 1U);
        EXPECT_EQ(count->text(), QStringLiteral("1 changed line selected"));
        EXPECT_EQ(button->text(), c.button);
    }
}

// Checks three kinds of scrolling and measuring on one long hunk: the line at the top survives a
// change of mode, tiny width changes cost no new layout, and an anchor scrolls once for each
// revision.
TEST_F(DiffSurfaceTests, KeepsTheReadLineAcrossModesMeasuresNothingForSubpixelResizesAndCentresAnchors) {
    repository_.commitFile("big.txt", numberedLines(400, [](int n) { return "row " + std::to_string(n); }),
                           "big");
    // Every even line is replaced. The changes are two lines apart, so their context joins them
    // into one hunk. In unified mode each pair of lines takes three rows: the odd line, the
    // deletion and the addition. "row 200" is thus row 299 and "changed 200" row 300, while in
    // split mode both are on row 200.
    repository_.writeFile("big.txt", numberedLines(400, [](int n) {
                              return (n % 2 == 0 ? "changed " : "row ") + std::to_string(n);
                          }));
    open();
    refreshUntilRows({row("big.txt"), row("f.txt")});
    show("big.txt", false);
    ASSERT_EQ(table().rowModel()->file()->hunks.size(), 1U);
    const int read = rowOf("changed 200");
    // Row numbers differ between the modes, so the line's ID is kept to recognise it after the
    // switch. An added row carries one changed line, which makes begin() unambiguous.
    const std::int64_t readLine = *table().rowModel()->changedLineIDs(read).begin();
    // Stopping 7 pixels into the row tests that the offset within the row is kept too, not just
    // which row is at the top.
    table().verticalScrollBar()->setValue(table().verticalHeader()->sectionPosition(read) + 7);
    ASSERT_EQ(table().rowAt(0), read);

    host_.mode = DiffPresentationMode::split;
    host_.push();
    ASSERT_EQ(table().rowModel()->mode(), DiffPresentationMode::split);
    const int top = table().rowAt(0);
    EXPECT_TRUE(table().rowModel()->lineIDs(top).contains(readLine));
    // A row's viewport position is negative once its top has been scrolled past, so the negated
    // value is how far the view has gone into it.
    EXPECT_EQ(-table().rowViewportPosition(top), 7);
    // Back in unified mode the first row holding a line of that split row is on top: its deletion.
    host_.mode = DiffPresentationMode::unified;
    host_.push();
    EXPECT_EQ(table().rowAt(0), rowOf("row 200"));
    EXPECT_EQ(-table().rowViewportPosition(table().rowAt(0)), 7);

    // The count reveals whether rows were really laid out again; the return value alone would not
    // show wasted work.
    const int measured = table().measurementCount();
    EXPECT_FALSE(table().remeasure(table().measuredWidth() + 0.4));
    EXPECT_EQ(table().measurementCount(), measured);
    // The refused call left the measured width as it was, so this is a full pixel more than the
    // last real measurement.
    EXPECT_TRUE(table().remeasure(table().measuredWidth() + 1));
    EXPECT_EQ(table().measurementCount(), measured + 1);

    host_.anchor = DiffAnchor{
        .path = RepositoryPath::fromText("big.txt"), .oldLineNumber = std::nullopt, .newLineNumber = 300};
    host_.anchorRevision = 1;
    host_.push();
    const QRect anchored = table().visualRect(table().rowModel()->index(rowOf("changed 300"), 0));
    // The tolerance of 20 is the height of one unwrapped row, as scrolling need not put the row's
    // centre exactly on the middle of the viewport.
    EXPECT_LE(std::abs(anchored.center().y() - table().viewport()->height() / 2), 20);
    // The same revision again does not scroll back.
    table().verticalScrollBar()->setValue(0);
    // Pushes happen for many reasons besides a new anchor. If each one scrolled to the anchor
    // again, the reader would be pulled back from wherever they had gone.
    host_.push();
    EXPECT_EQ(table().verticalScrollBar()->value(), 0);
}

// Without wrapping, scrolling sideways as far as the bar goes brings the end of the widest line into view
// and no further, whatever it holds: tabs drawn up to four columns wide, characters of several bytes,
// blanks at its end.
TEST_F(DiffSurfaceTests, TheSidewaysRangeReachesTheDrawnEndOfTheWidestLine) {
    struct Case {
        const char* path;
        std::string widest;
    };
    std::string wide;
    for (int count = 0; count < 70; ++count) {
        // Each character takes three bytes in UTF-8 and is drawn wider than a Latin letter in
        // usual fonts, so neither a byte count nor a character count gives the width of the line.
        wide += "\u6f22\u5b57";
    }
    const Case cases[] = {
        {"tabs.txt", std::string(40, '\t') + "end"},
        {"mixed.txt", "a\tbb\tccc\t\tdddd" + std::string(60, '\t') + "x"},
        {"wide.txt", "\t" + wide},
        {"blanks.txt", std::string(120, 'b') + std::string(30, ' ')},
    };
    // The long line is inserted between two short ones that stay unchanged, so it is the widest in
    // the file and appears as a single added row.
    for (const Case& entry : cases) {
        repository_.commitFile(entry.path, "short\nshort too\n", entry.path);
        repository_.writeFile(entry.path, "short\n" + entry.widest + "\nshort too\n");
    }
    open();
    refreshUntilRows({row("blanks.txt"), row("f.txt"), row("mixed.txt"), row("tabs.txt"), row("wide.txt")});
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.path);
        show(entry.path, false);
        ASSERT_TRUE(eventually([&] { return rowOf(QString::fromStdString(entry.widest)) >= 0; }));
        // Lets pending layout and scroll bar changes take place before the pane's width and the
        // bar's range are read.
        QCoreApplication::processEvents();
        // The line as the row lays it out to draw it.
        const QFont font = table().codeFont();
        QTextLayout layout(QString::fromStdString(entry.widest), font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        // The tab stops are set as in the table: four widths of a digit. A tab advances to the
        // next stop, so "a" and a tab together take four columns, not five.
        option.setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char('8')));
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The line is made far wider than any text here, so that the layout width cannot cut it
        // short.
        line.setLineWidth(1e7);
        layout.endLayout();
        // naturalTextWidth() leaves out blanks at the end of the line, while the cursor position
        // after the last character includes them. Without the larger of the two, blanks.txt would
        // expect a range 30 blanks too short.
        const double end = std::max(line.naturalTextWidth(), line.cursorToX(layout.text().size()));
        // The code's width in the pane: less the gutter and the padding of 5 on either side.
        const int visible =
            static_cast<int>(table().measuredWidth()) - static_cast<int>(table().paneGutterWidth()) - 10;
        ASSERT_GT(std::ceil(end) + 12, visible) << "the line overflows its pane";
        // The range is the drawn end plus 12 pixels, less what is already visible: an end at 900
        // in a pane showing 700 gives a maximum of 212. One pixel of difference is allowed for
        // rounding.
        EXPECT_NEAR(table().horizontalScrollBar()->maximum(), std::ceil(end) + 12 - visible, 1);
    }
}

// Runs the switch twice, since a fault such as a slowly drifting position or a width that grows
// each time would not show in a single round trip.
TEST_F(DiffSurfaceTests, SwitchingModesBackAndForthKeepsTheReadLineInALaterHunkAndShowsTheSameRows) {
    // Three hunks, the middle one long and with a line longer than the view: the line being read and
    // the widest line both lie past the first hunk.
    repository_.commitFile("three.txt", numberedLines(900, [](int n) { return "row " + std::to_string(n); }),
                           "three");
    repository_.writeFile("three.txt", numberedLines(900, [](int n) {
                              if (n == 10 || n == 850) {
                                  return "edge " + std::to_string(n);
                              }
                              if (n == 450) {
                                  return "wide " + std::string(300, 'w');
                              }
                              return (n >= 300 && n < 600 && n % 3 == 0 ? "changed " : "row ") +
                                     std::to_string(n);
                          }));
    open();
    refreshUntilRows({row("f.txt"), row("three.txt")});
    show("three.txt", false);
    ASSERT_EQ(table().rowModel()->file()->hunks.size(), 3U);
    // The view settles to its width with the scroll bars in place.
    QCoreApplication::processEvents();
    const auto rows = [&] {
        const DiffRowModel& model = *table().rowModel();
        std::vector<std::string> texts;
        for (int index = 0; index < model.rowCount(); ++index) {
            const DiffVisualRow& visual = model.visualRow(index);
            // Each row is described by its hunk, its kind, the indexes of its old and new line and
            // its text. Comparing these finds a wrong pairing even where the text alone would look
            // the same.
            texts.push_back(std::to_string(visual.hunk) + (visual.isHeader ? "@" : ":") +
                            std::to_string(visual.old) + "/" + std::to_string(visual.neu) + " " +
                            model.plainText(index).toStdString());
        }
        return texts;
    };
    // Rows, sideways range and number width are recorded before the first switch, as the state
    // every return to unified mode has to match.
    const std::vector<std::string> unified = rows();
    const int overflow = table().horizontalScrollBar()->maximum();
    const double numberWidth = table().numberColumns().numberWidth;
    ASSERT_GT(overflow, 0);

    const int read = rowOf("changed 501");
    // Makes sure that the line lies in the middle hunk; in the first one, a position worked out
    // without the earlier hunks' rows could pass by luck.
    ASSERT_GT(read, table().rowModel()->hunkStartRows()[1]);
    ASSERT_LT(read, table().rowModel()->hunkStartRows()[2]);
    const std::int64_t readLine = *table().rowModel()->changedLineIDs(read).begin();
    table().verticalScrollBar()->setValue(table().verticalHeader()->sectionPosition(read) + 5);
    ASSERT_EQ(table().rowAt(0), read);

    std::vector<std::string> split;
    int splitOverflow = 0;
    // The second pass starts with the deletion "row 501" at the top rather than "changed 501".
    // Both share one split row, so readLine must be found there again and the position may not
    // creep upwards.
    for (int pass = 0; pass < 2; ++pass) {
        host_.mode = DiffPresentationMode::split;
        host_.push();
        QCoreApplication::processEvents();
        ASSERT_EQ(table().rowModel()->mode(), DiffPresentationMode::split);
        const int top = table().rowAt(0);
        EXPECT_TRUE(table().rowModel()->lineIDs(top).contains(readLine)) << pass;
        EXPECT_EQ(-table().rowViewportPosition(top), 5) << pass;
        // The first pass records the split state, as there is nothing yet to compare it with; the
        // second compares against that record.
        if (pass == 0) {
            split = rows();
            splitOverflow = table().horizontalScrollBar()->maximum();
        } else {
            // The second time shows exactly what the first did.
            EXPECT_EQ(rows(), split);
            EXPECT_EQ(table().horizontalScrollBar()->maximum(), splitOverflow);
        }
        // The width depends on the largest line number, which is the same in both modes, so the
        // columns must not jump when the mode changes.
        EXPECT_EQ(table().numberColumns().numberWidth, numberWidth);

        host_.mode = DiffPresentationMode::unified;
        host_.push();
        QCoreApplication::processEvents();
        EXPECT_EQ(rows(), unified) << pass;
        EXPECT_EQ(table().horizontalScrollBar()->maximum(), overflow) << pass;
        EXPECT_EQ(table().numberColumns().numberWidth, numberWidth);
        // The first unified row holding a line of the split row read: its deletion, "row 501".
        EXPECT_EQ(table().rowAt(0), rowOf("row 501")) << pass;
        EXPECT_EQ(-table().rowViewportPosition(table().rowAt(0)), 5) << pass;
    }
    // A split pane is narrower than the unified one, so the wide line overflows it further.
    EXPECT_GT(splitOverflow, overflow);
    // Each changed line stands beside the line it replaced: 99 changed lines, the wide one and the two
    // edges.
    const std::size_t paired = std::count_if(split.begin(), split.end(), [](const std::string& text) {
        // The text of a split row joins the two sides with a newline, old side first. A new text
        // right after the newline therefore means a paired row. The 99, the wide one and the two
        // edges add up to 102.
        return text.find("\nchanged ") != std::string::npos || text.find("\nedge ") != std::string::npos ||
               text.find("\nwide ") != std::string::npos;
    });
    EXPECT_EQ(paired, 102U);
}

// The header reads its path and the status bar its text; their icons, divider and spinner say nothing.
TEST_F(DiffSurfaceTests, AScreenReaderMeetsNoNamelessMarkInTheHeaderOrTheStatusBar) {
    open();
    refreshUntilRows({row("f.txt", false)});
    show("f.txt", false);
    // An empty table would pass the check for nameless marks without proving anything, so the test
    // waits until the diff has rows.
    ASSERT_TRUE(eventually([&] { return table().rowModel()->rowCount() > 0; }));
    EXPECT_EQ(testing::marksOnScreen(*surface_), std::vector<std::string>{});
    QAccessibleInterface* path = QAccessible::queryAccessibleInterface(
        surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.path")));
    EXPECT_EQ(path->text(QAccessible::Name), QStringLiteral("f.txt"));
}

// While a diff loads it shows faintly through a veil of the window's colour over it, drawn in place: the
// diff is not drawn into an off-screen copy of itself at each repaint.
TEST_F(DiffSurfaceTests, ALoadingDiffShowsFaintlyThroughAVeilDrawnInPlace) {
    open();
    show("f.txt", false);
    auto* content = surface_->findChild<QWidget*>(QStringLiteral("vandrel.diff.content"));
    auto* layer = surface_->findChild<QWidget*>(QStringLiteral("vandrel.diff.layer"));
    ASSERT_NE(content, nullptr);
    ASSERT_NE(layer, nullptr);
    // The spread of grey levels over the diff's top rows, above the loading card in the middle.
    const auto contrast = [&] {
        // grab() renders the widget at once with its current state, so the picture does not depend
        // on a repaint having happened.
        const QImage image = content->grab().toImage();
        int lightest = 0;
        int darkest = 255;
        // Only the top quarter is scanned, because the card's own text and border would otherwise
        // add contrast that does not come from the diff.
        for (int y = 0; y < image.height() / 4; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                lightest = std::max(lightest, grey);
                darkest = std::min(darkest, grey);
            }
        }
        return lightest - darkest;
    };
    const int shown = contrast();
    // The current inputs are copied and just the loading flag is changed, so the same document
    // stays underneath and the two measurements differ by the veil alone.
    DiffSurfaceInputs inputs = surface_->inputs();
    inputs.isLoading = true;
    surface_->setInputs(inputs);
    const int loading = contrast();
    // An enabled graphics effect makes Qt render the widget into a pixmap first. An effect that is
    // there but disabled costs nothing at painting, so it is accepted.
    EXPECT_TRUE(layer->graphicsEffect() == nullptr || !layer->graphicsEffect()->isEnabled());
    EXPECT_GT(shown, 100);
    EXPECT_GT(loading, 0);
    // The limits bound the veil from both sides: a contrast of zero would mean that the diff is
    // hidden altogether, and with 200 before, anything from 70 up would mean that it is not faint
    // enough.
    EXPECT_LT(loading, shown * 0.35);
}

// First sets a read error and a failed apply together to see which one the status bar reports,
// then goes through the placeholders that take the table's place when there is no text to show.
TEST_F(DiffSurfaceTests, StatusAndPlaceholdersFollowTheirPriorities) {
    // The length is given because the content starts with a null character, which would otherwise
    // end the string at once. Git treats a file with such a character near its start as binary.
    repository_.commitFile("image.bin", std::string("\0\1\2binary", 9), "binary");
    repository_.writeFile("image.bin", std::string("\0\3\4binary", 9));
    open();
    int retries = 0;
    // The callback refers to a local counter, so it may be called only while this test body runs.
    surface_->setActions(DiffSurfaceActions{.retry = [&] { ++retries; }});
    auto inputs = surface_->inputs();
    inputs.errorMessage = "The diff could not be read.";
    inputs.partialApplyState =
        DiffPartialApplyState{DiffPartialApplyState::Failed{.target = {}, .message = "patch failed"}};
    surface_->setInputs(inputs);
    const auto* status = surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.status"));
    auto* retry = testing::awaitedChild<QPushButton>(*surface_, QStringLiteral("vandrel.diff.retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("The diff could not be read."));
    EXPECT_TRUE(retry->isVisible());
    // The failed apply is present as well, but its buttons must stay hidden while the read error
    // has the status bar. Otherwise the actions would not belong to the message shown.
    EXPECT_FALSE(surface_->findChild<QPushButton*>(QStringLiteral("vandrel.diff.copyDetails"))->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    // Removing the read error uncovers the failure that was there all along, with its own message
    // and its own button.
    inputs.errorMessage.reset();
    surface_->setInputs(inputs);
    EXPECT_EQ(status->text(), QStringLiteral("patch failed"));
    EXPECT_TRUE(surface_->findChild<QPushButton*>(QStringLiteral("vandrel.diff.refreshDiff"))->isVisible());

    const auto* title = surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.placeholderTitle"));
    // Reads the diff straight from the session and returns it finished, so the cases below can set
    // any document without going through the review store and waiting for it.
    const auto read = [&](std::string_view path) {
        return std::make_shared<const DiffDocument>(session_->readDiff(
            DiffRequest::make(RepositoryPath::fromText(path), false, std::nullopt, std::nullopt, 3)));
    };
    struct Case {
        std::string_view path;
        bool readOnly;
        std::string_view title;
        std::string_view description;
        // False by default, so an empty diff is reported as such unless the host says that there
        // are files to pick from.
        bool awaitsFileChoice = false;
    };
    for (const Case& c :
         {Case{"image.bin", false, "Binary change", DiffSurfaceView::binaryDescription},
          Case{"image.bin", true, "Binary change", DiffSurfaceView::binaryReadOnlyDescription},
          Case{"untouched.txt", false, "No textual diff", DiffSurfaceView::noTextualDiffDescription},
          // A host with files to choose from asks for one rather than calling the item empty.
          Case{"untouched.txt", true, "No file selected", "Select a file to review its changes.", true}}) {
        // Each case builds its inputs from nothing, so the errors set above and the flags of the
        // case before do not carry over.
        surface_->setInputs(DiffSurfaceInputs{
            .document = read(c.path), .isReadOnly = c.readOnly, .awaitsFileChoice = c.awaitsFileChoice});
        EXPECT_EQ(title->text().toStdString(), c.title) << c.path;
        EXPECT_EQ(surface_->findChild<QLabel*>(QStringLiteral("vandrel.diff.placeholderDescription"))
                      ->text()
                      .toStdString(),
                  c.description);
        // table() is null while a placeholder is shown. A reference to the table taken before that
        // must not be used after it.
        EXPECT_EQ(surface_->table(), nullptr);
    }
    // A text diff makes the table anew.
    surface_->setInputs(DiffSurfaceInputs{.document = read("f.txt")});
    ASSERT_NE(surface_->table(), nullptr);
    EXPECT_FALSE(title->isVisible());
}

// Checks the toolbar's two widths: the viewport width it is told decides whether split is allowed,
// and its own width decides whether it turns compact. The staging button keeps its full title in
// both layouts.
TEST_F(DiffSurfaceTests, ToolbarAllowsSplitFrom620AndCountsThreeStagedFiles) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        repository_.commitFile(name, "one\n", name);
        repository_.writeFile(name, "two\n");
    }
    repository_.stage({"a.txt", "b.txt", "c.txt"});
    open();
    refreshUntilRows({row("a.txt", true), row("b.txt", true), row("c.txt", true), row("f.txt")});
    store_->selectSection(RepositorySection::workingCopy);
    // The second argument names the current row among the three selected ones. All three are
    // staged, so the button offers to unstage; f.txt is left out, being unstaged.
    store_->setWorkingCopySelection({row("a.txt", true), row("b.txt", true), row("c.txt", true)},
                                    row("a.txt", true));

    DiffToolbar toolbar;
    toolbar.resize(900, 36);
    toolbar.show();
    std::optional<DiffPresentationMode> written;
    toolbar.setActions(
        DiffToolbarActions{.setPresentationMode = [&](DiffPresentationMode mode) { written = mode; }});
    const std::optional<DiffStagingButton> staging = diffStagingButton(*store_);
    ASSERT_TRUE(staging.has_value());
    EXPECT_EQ(staging->title, QStringLiteral("Unstage 3 Files"));
    EXPECT_TRUE(staging->unstages);

    // 619 is one below the limit. The stored mode stays split and just the shown one falls back to
    // unified, so the reader's choice comes back when the view grows.
    toolbar.setState(DiffToolbarState{
        .storedMode = DiffPresentationMode::split, .viewportWidth = 619, .staging = staging});
    EXPECT_EQ(toolbar.shownMode(), DiffPresentationMode::unified);
    // The shown segment reads in bold, whatever the style makes of a checked button.
    EXPECT_TRUE(toolbar.unifiedButton()->font().bold());
    EXPECT_FALSE(toolbar.splitButton()->font().bold());
    EXPECT_FALSE(toolbar.splitButton()->isEnabled());
    EXPECT_EQ(toolbar.splitButton()->toolTip().toStdString(), DiffToolbar::splitNarrowHelp);
    EXPECT_EQ(toolbar.stagingButton()->text(), QStringLiteral("Unstage 3 Files"));
    // Split cannot be picked while narrow; picking unified stores unified.
    toolbar.splitAction()->trigger();
    EXPECT_EQ(written, std::nullopt);
    // Unified is already on show as the fallback, yet the click must still be reported because the
    // stored mode is split. A switch that ignored clicks on the shown segment would lose this
    // choice.
    toolbar.unifiedButton()->click();
    EXPECT_EQ(written, DiffPresentationMode::unified);

    // The limit is inclusive: the same state with a width of 620 shows split.
    toolbar.setState(DiffToolbarState{
        .storedMode = DiffPresentationMode::split, .viewportWidth = 620, .staging = staging});
    EXPECT_EQ(toolbar.shownMode(), DiffPresentationMode::split);
    EXPECT_TRUE(toolbar.splitButton()->font().bold());
    EXPECT_FALSE(toolbar.unifiedButton()->font().bold());
    EXPECT_TRUE(toolbar.splitButton()->isEnabled());
    EXPECT_FALSE(toolbar.isCompact());
    // Resizing changes the toolbar's own width, while the viewport width in its state is still
    // 620, so compactness is tested apart from the mode.
    toolbar.resize(220, 36);
    EXPECT_TRUE(eventually([&] { return toolbar.isCompact(); }));
    EXPECT_EQ(toolbar.stagingButton()->text(), QStringLiteral("Unstage 3 Files"));

    // The same choice through the surface: split only from 620.
    EXPECT_EQ(effectivePresentationMode(DiffPresentationMode::split, 619.9), DiffPresentationMode::unified);
    // Comparisons with NaN are false, so the outcome depends on how the limit is written. A width
    // that is not a number has to count as too narrow.
    EXPECT_EQ(effectivePresentationMode(DiffPresentationMode::split, std::nan("")),
              DiffPresentationMode::unified);
}

// Follows a staged rename from git through the file filter, then tests the search bar that
// supplies the query: its counts, its hidden-selection mark and what a screen reader is told.
TEST_F(DiffSurfaceTests, SearchFindsARenameByItsOldPath) {
    repository_.commitFile("docs/Guide.md", "guide\n", "guide");
    // git mv puts the rename into the index directly, so no separate staging is needed. The
    // printed output is of no interest here.
    static_cast<void>(repository_.git({"mv", "docs/Guide.md", "manual.md"}));
    open();
    // Comparing the index with HEAD leaves out the fixture's unstaged f.txt, so the rename is the
    // single entry.
    const DiffOverview overview = session_->readDiffOverview(
        DiffOverviewRequest{.comparison = DiffComparison{DiffComparison::IndexToHEAD{}}});
    ASSERT_EQ(overview.files.size(), 1U);
    ASSERT_EQ(overview.files.front().oldPath, RepositoryPath::fromText("docs/Guide.md"));
    // The new name manual.md does not contain the query, so the match can come only from the old
    // path. The old path is spelled with a capital G, so the match also has to ignore case.
    const std::vector<DiffFileSummary> found = FileReviewFilter{.query = "guide"}.filterFiles(overview.files);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().path(), RepositoryPath::fromText("manual.md"));
    EXPECT_TRUE(FileReviewFilter{.query = "elsewhere"}.filterFiles(overview.files).empty());

    // The name given to the bar ends up on the line edit inside it, which is how the field is
    // found below.
    FileReviewSearchBar bar(QStringLiteral("vandrel.history.searchFiles"));
    bar.resize(300, 32);
    bar.show();
    auto* field = bar.findChild<QLineEdit*>(QStringLiteral("vandrel.history.searchFiles"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("GUIDE"));
    bar.setCounts(1, 12, false);
    // The search icon is never read; the hidden-selection mark only while the selection is hidden.
    EXPECT_EQ(testing::marksOnScreen(bar), std::vector<std::string>{});
    EXPECT_EQ(
        testing::accessibleTextsOnScreen([](const QString& text) { return text == StatusMarks::search(); }),
        std::vector<std::string>{});
    // The accessible interface is fetched once and asked again after each change of counts, so the
    // same label has to stay and change its state and name.
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(
        bar.findChild<QLabel*>(QStringLiteral("vandrel.fileSearchBar.hiddenSelection")));
    EXPECT_TRUE(mark->state().invisible);
    EXPECT_EQ(mark->text(QAccessible::Name), QString());
    // The arguments are the files shown, the total, and whether the selected file is among the
    // hidden ones.
    bar.setCounts(0, 12, true);
    EXPECT_FALSE(mark->state().invisible);
    EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("Selected file is hidden by search"));
    bar.setCounts(1, 12, false);
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("1/12"));
    EXPECT_EQ(bar.countLabel()->accessibleName(), QStringLiteral("1 of 12 files"));
    // The noun follows the total and not the number shown: 1 of 12 is "files", 1 of 1 is "file".
    bar.setCounts(1, 1, false);
    EXPECT_EQ(bar.countLabel()->accessibleName(), QStringLiteral("1 of 1 file"));
    // The field still holds "GUIDE", so an empty text afterwards shows that Escape cleared the
    // search.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(bar.text(), QString());
}

// The button's rectangle is worked out without knowing the title, so one width has to serve both.
// The longer "Unstage Hunk" sets the demand.
TEST(DiffHunkButtonTests, TheStageButtonLeavesRoomBetweenEitherTitleAndItsBorder) {
    // The table has no document and is never shown; the delegate needs just a row rectangle and
    // its own font to place the button.
    DiffTableView table;
    auto* delegate = qobject_cast<DiffRowDelegate*>(table.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QRect button = delegate->stageButtonRect(QRect(0, 0, 900, 40));
    const QFontMetrics metrics(delegate->stageButtonFont());
    for (const QString& title : {QStringLiteral("Stage Hunk"), QStringLiteral("Unstage Hunk")}) {
        // The 16 pixels are 8 on either side of the text. The title is measured in the delegate's
        // button font, as another font could hide a text that is too tight.
        EXPECT_GE(button.width(), metrics.horizontalAdvance(title) + 2 * 8) << title.toStdString();
    }
}

// A copy is offered only if the text is exactly the file's name or location. Anything doubtful
// gives no value at all rather than a repaired one.
TEST(FileCopyTargetTests, OffersOnlyExactTexts) {
    struct Case {
        std::string path;
        // In this and the two fields below an empty optional means that there is none: no root is
        // known, or no such copy may be offered.
        std::optional<std::string> root;
        std::optional<std::string> filename;
        std::optional<std::string> filePath;
    };
    // A root with or without a final slash gives the same path with one slash between. A missing
    // or relative root costs only the full path, and the name remains. A path that is empty,
    // absolute, or has empty, "." or ".." parts loses both copies, as do one with a null character
    // and one ending in half a UTF-8 character.
    const std::vector<Case> cases{
        {"src/main.c", "/home/u/repo", "main.c", "/home/u/repo/src/main.c"},
        {"src/main.c", "/home/u/repo/", "main.c", "/home/u/repo/src/main.c"},
        {"README", std::nullopt, "README", std::nullopt},
        {"README", "relative/root", "README", std::nullopt},
        {"", "/r", std::nullopt, std::nullopt},
        {"/etc/hosts", "/r", std::nullopt, std::nullopt},
        {"a//b", "/r", std::nullopt, std::nullopt},
        {"a/", "/r", std::nullopt, std::nullopt},
        {"./a", "/r", std::nullopt, std::nullopt},
        {"a/../b", "/r", std::nullopt, std::nullopt},
        {std::string("a\0b", 3), "/r", std::nullopt, std::nullopt},
        {"caf\xC3", "/r", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The path is made from bytes because the last case is not valid UTF-8 and has to arrive
        // unaltered.
        const FileCopyTarget target = FileCopyTarget::make(RepositoryPath::fromBytes(c.path), c.root);
        EXPECT_EQ(target.filename, c.filename) << c.path;
        EXPECT_EQ(target.filePath, c.filePath) << c.path;
        // Assistive technology is offered only the copies that have a text.
        QStringList offered;
        for (const AccessibleAction& action : FileCopyActions::accessibilityActions(target)) {
            offered << action.name;
        }
        QStringList expected;
        if (c.filename) {
            expected << QStringLiteral("Copy Filename");
        }
        if (c.filePath) {
            expected << QStringLiteral("Copy File Path");
        }
        // The lists are compared in order, so the filename action must come before the path action
        // when both are offered.
        EXPECT_EQ(offered, expected) << c.path;
    }
}

// Laying out thousands of wrapped rows at once would be slow, so rows away from the viewport have
// an estimated height of one line. The test checks that replacing estimates with real heights does
// not move the text being read.
TEST_F(DiffSurfaceTests, WrappingMeasuresRowsNearTheViewportAndHoldsTheReadLineWhileCorrecting) {
    // A thousand long lines replaced by a thousand others, each wrapping to several rows in the pane.
    const std::string words = [] {
        std::string text;
        for (int word = 0; word < 60; ++word) {
            text += "word" + std::to_string(word) + " ";
        }
        return text;
    }();
    // No line is shared by the two versions, so git lists all deletions and then all additions.
    // Row 0 is the header, rows 1 to 1000 are old lines and rows 1001 to 2000 new ones, 2001 in
    // total.
    repository_.commitFile(
        "wrap.txt", numberedLines(1000, [&](int n) { return "old " + std::to_string(n) + " " + words; }),
        "long lines");
    repository_.writeFile("wrap.txt",
                          numberedLines(1000, [&](int n) { return std::to_string(n) + " " + words; }));
    open();
    refreshUntilRows({row("f.txt"), row("wrap.txt")});
    host_.wrapsLines = true;
    show("wrap.txt", false);
    QApplication::processEvents();
    const int lineHeight = table().metrics().lineHeight;
    const int rows = table().rowModel()->rowCount();
    ASSERT_GT(rows, 2000);
    // Near the viewport the rows are laid out; far below they are estimated at one line.
    EXPECT_GT(table().rowHeight(1), lineHeight);
    // An estimate equals the height of one line, so a row with exactly this height has not been
    // laid out yet. The wrapped text would need more.
    EXPECT_EQ(table().rowHeight(1500), lineHeight);

    // Jump far down: the rows just above the new top are measured now, taller than their estimates,
    // and the line at the top stays where it was put.
    const int target = 1500;
    const std::unordered_set<std::int64_t> readLine = table().rowModel()->lineIDs(target);
    auto* bar = table().verticalScrollBar();
    // The scroll value plus the row's position in the viewport is its distance from the top of the
    // content, and the 3 places the view a little way into the row. If ten rows above then grow by
    // 60 pixels each, the bar must move on by 600 to keep the line in place.
    bar->setValue(bar->value() + table().rowViewportPosition(target) + 3);
    QApplication::processEvents();
    EXPECT_GT(table().rowHeight(target - 10), lineHeight);
    const int top = table().rowAt(0);
    EXPECT_EQ(table().rowModel()->lineIDs(top), readLine);
    EXPECT_EQ(-table().rowViewportPosition(top), 3);
    // Rows far from either place keep their estimates.
    EXPECT_EQ(table().rowHeight(800), lineHeight);

    // A narrower pane lays the rows at the read line out again, taller still, rather than leaving them
    // at their one-line estimate; a wider one lays them out shorter. Either way the line being read
    // stays at the top, as far into it as before: here into its second visual line.
    const int into = lineHeight + 3;
    // The position is asked for again because the rows measured since the jump have moved the
    // start of the row.
    bar->setValue(table().verticalHeader()->sectionPosition(target) + into);
    QApplication::processEvents();
    // Checks the line and the offset into it together, so that neither a jump to a neighbouring
    // row nor a snap to the row's top goes unnoticed.
    const auto expectReadLineOnTop = [&](const char* when) {
        const int shownTop = table().rowAt(0);
        EXPECT_EQ(table().rowModel()->lineIDs(shownTop), readLine) << when;
        EXPECT_EQ(-table().rowViewportPosition(shownTop), into) << when;
    };
    expectReadLineOnTop("scrolled");
    const int before = table().rowHeight(target);
    // Fewer words fit in each visual line, so the row gets taller. Had its height fallen back to
    // the estimate, it would be smaller than before and the comparison would fail.
    window_->resize(600, 600);
    QApplication::processEvents();
    EXPECT_GT(table().rowHeight(target), before);
    expectReadLineOnTop("narrower");
    const int narrow = table().rowHeight(target);
    window_->resize(1400, 600);
    QApplication::processEvents();
    // Compared with the narrow height, not the first one: from 600 to 1400 pixels the text needs
    // fewer visual lines.
    EXPECT_LT(table().rowHeight(target), narrow);
    expectReadLineOnTop("wider");

    // An anchor far from any measured row centres its line's first visual line, though the rows around
    // it are laid out taller than estimated once it is scrolled to.
    host_.anchor = DiffAnchor{
        .path = RepositoryPath::fromText("wrap.txt"), .oldLineNumber = std::nullopt, .newLineNumber = 700};
    host_.anchorRevision = 1;
    host_.push();
    QApplication::processEvents();
    const int anchored = rowOf(QString::fromStdString("700 " + words));
    ASSERT_GE(anchored, 0);
    const int anchoredTop = table().rowViewportPosition(anchored);
    // The middle of the first visual line is compared, not that of the whole row, which is several
    // lines tall. Two pixels are left for halves lost in the integer divisions.
    EXPECT_LE(std::abs(anchoredTop + lineHeight / 2 - table().viewport()->height() / 2), 2)
        << anchoredTop << " in " << table().viewport()->height();
}

// Changes the palette on the window alone and reads back a painted pixel, which shows that the
// change reaches the table and that no colour of the old appearance is kept.
TEST_F(DiffSurfaceTests, SwitchingAppearanceRecoloursTheDiff) {
    open();
    refreshUntilRows({row("f.txt")});
    QPalette light = QApplication::palette();
    light.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
    window_->setPalette(light);
    show("f.txt", false);
    const int alpha = rowOf("alpha");
    // Ten pixels from the right edge lies well past the short word, so the pixel shows the row's
    // background and no part of a letter.
    const QPoint point = pointIn(alpha, table().viewport()->width() - 10);
    const auto colourAt = [&] { return table().viewport()->grab().toImage().pixelColor(point); };
    const QColor lightColour = DiffPalette::make(VandrelAppearance::light()).addedRow;
    const QColor darkColour = DiffPalette::make(VandrelAppearance::dark()).addedRow;
    // If both appearances had the same colour, the checks below would pass even without any
    // recolouring.
    ASSERT_NE(lightColour, darkColour);
    EXPECT_EQ(colourAt(), lightColour);

    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::Base, QColor(0x1A, 0x1A, 0x1C));
    window_->setPalette(dark);
    // No events are processed after the palette change, so the new colours have to be in place by
    // the time the viewport is next painted.
    EXPECT_EQ(colourAt(), darkColour);
}

} // namespace diff_surface_tests
} // namespace vandrel

namespace vandrel {
namespace diff_surface_tests {

// Writes light and dark pictures of a split diff for review when VANDREL_DIFF_SHOTS names a folder.
TEST_F(DiffSurfaceTests, SplitDiffScreenshot) {
    const char* folder = std::getenv("VANDREL_DIFF_SHOTS");
    // The test is skipped rather than passed when the variable is unset, so ordinary runs show
    // that no pictures were written.
    if (folder == nullptr) {
        GTEST_SKIP() << "no screenshot folder";
    }
    repository_.commitFile(
        "src/parser.cpp",
        "int parse(const char* text) {\n    int total = 0;\n    for (int i = 0; text[i]; ++i) {\n"
        "        total += text[i] - '0';\n    }\n    return total;\n}\n",
        "parser");
    // Three lines are replaced and one comment line is added, so the picture has paired rows as
    // well as a row with one empty side.
    repository_.writeFile(
        "src/parser.cpp",
        "int parse(std::string_view text) {\n    int total = 0;\n    for (char digit : text) {\n"
        "        total = total * 10 + (digit - '0');\n    }\n    // Callers check the range.\n"
        "    return total;\n}\n");
    open();
    refreshUntilRows({row("f.txt"), row("src/parser.cpp")});
    host_.mode = DiffPresentationMode::split;
    window_->resize(1100, 420);
    show("src/parser.cpp", false);
    for (const bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(0x24, 0x25, 0x28) : QColor(0xF5, 0xF5, 0xF5));
        colours.setColor(QPalette::WindowText, dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x1F, 0x1F, 0x1F));
        colours.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1F, 0x22) : Qt::white);
        colours.setColor(QPalette::Text, dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x1F, 0x1F, 0x1F));
        colours.setColor(QPalette::Button, dark ? QColor(0x35, 0x36, 0x3A) : QColor(0xEA, 0xEA, 0xEA));
        colours.setColor(QPalette::ButtonText, dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x1F, 0x1F, 0x1F));
        // The secondary texts (scope, status) take this role; a whole palette sets it too.
        colours.setColor(QPalette::PlaceholderText,
                         dark ? QColor(0x9A, 0x9A, 0xA0) : QColor(0x6E, 0x6E, 0x73));
        window_->setPalette(colours);
        // Lets the palette change and the resize before it settle, so that the picture does not
        // show half of the old state.
        QApplication::processEvents();
        // Both values go into one arg() call, which fills them in a single pass; a percent sign in
        // the folder's name is then not taken for a placeholder.
        const QString path =
            QStringLiteral("%1/split-diff-%2.png")
                .arg(QString::fromUtf8(folder), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // Saving does not create directories, so the named folder has to exist already or the test
        // fails here.
        ASSERT_TRUE(window_->grab().save(path));
    }
}

// The staged side with one line selected: the bar offers to unstage it and the status says how.
TEST_F(DiffSurfaceTests, StagedSideWithOneSelectedLineScreenshot) {
    const char* folder = std::getenv("VANDREL_DIFF_SHOTS");
    if (folder == nullptr) {
        GTEST_SKIP() << "no screenshot folder";
    }
    // Everything in f.txt is staged, which leaves the staged entry as the only row to wait for.
    repository_.stage({"f.txt"});
    open();
    refreshUntilRows({row("f.txt", true)});
    show("f.txt", true);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, pointIn(rowOf("alpha"), 300));
    ASSERT_EQ(review_->selectedLineIDs().size(), 1U);
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The application's palette is set as well as the window's, so that anything reading
        // colours from the application agrees with the window in the picture.
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        window_->setPalette(QApplication::palette());
        // Only the width goes into the file name, so two sizes of equal width would overwrite each
        // other's picture.
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            window_->resize(size);
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/staged-line-%2-%3.png")
                    .arg(QString::fromUtf8(folder), dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    .arg(size.width());
            ASSERT_TRUE(window_->grab().save(path));
        }
    }
    // The application's palette outlives this test, and others start from it, so the original is
    // put back.
    QApplication::setPalette(original);
}

} // namespace diff_surface_tests
} // namespace vandrel
