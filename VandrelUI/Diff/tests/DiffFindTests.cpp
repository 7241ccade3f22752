#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// The find bar over a diff surface fed from real `git diff` output and a real window store.
namespace vandrel {
namespace diff_find_tests {

using namespace store_testing;
using namespace diff_testing;
using testing::eventually;

constexpr int lineCount = 400;

// Every tenth line changed, each changed line long enough to wrap in a narrow pane; the last one holds
// the only "Needle", the context line before it the only "marker", and the hundredth line the only
// letters beyond ASCII.
std::string fileText(bool changed) {
    std::string text;
    for (int line = 1; line <= lineCount; ++line) {
        text += "line " + std::to_string(line);
        if (line == lineCount - 2) {
            text += " marker";
        }
        if (changed && line % 10 == 0) {
            text += " changed " + std::string(90, 'w');
            if (line == lineCount) {
                text += " Needle";
            }
            if (line == 100) {
                text += " \xC3\x9C"
                        "ber caf\xC3\xA9";
            }
        }
        text += '\n';
    }
    return text;
}

class DiffFindTests : public DiffSurfaceFixture {
protected:
    DiffFindTests() : DiffSurfaceFixture(QSize(700, 420)) {
        repository_.commitFile("f.txt", fileText(false), "lines");
        repository_.writeFile("f.txt", fileText(true));
    }

    // The window active, its surface showing the file's unstaged change.
    void open(DiffPresentationMode mode, bool wraps) {
        ASSERT_NO_FATAL_FAILURE(openHidden(mode, wraps));
        testing::activate(*window_);
        ASSERT_NO_FATAL_FAILURE(show("f.txt", false));
        QApplication::processEvents();
    }

    TextFindBar& bar() const { return *surface_->findBar(); }
    QString count() const { return bar().findChild<QLabel*>("vandrel.find.count")->text(); }

    void openFind() {
        table().setFocus();
        QTest::keyClick(&table(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(bar().isOpen());
        ASSERT_EQ(QApplication::focusWidget(), bar().field());
    }

    // Types the query afresh and waits for its count.
    void find(const char* query, const QString& expected) {
        bar().field()->clear();
        const QString text = QString::fromUtf8(query);
        if (text.toLatin1() == QByteArray(query)) {
            QTest::keyClicks(bar().field(), text);
        } else {
            bar().field()->insert(text);
        }
        ASSERT_TRUE(eventually([&] { return count() == expected; })) << count().toStdString();
    }

    // The pane's text of the current match's row, and whether the whole row is in view.
    QString currentLine() const {
        const TextFindMatch* match = table().currentFindMatch();
        if (match == nullptr) {
            return {};
        }
        const DiffRowModel& model = *table().rowModel();
        const DiffVisualRow& row = model.visualRow(static_cast<int>(match->unit));
        const DiffLine* line = model.line(row, match->side == 1);
        return line == nullptr ? QString() : diffLineContent(model.hunk(row), *line);
    }
    bool currentInView() const {
        const int row = static_cast<int>(table().currentFindMatch()->unit);
        const int top = table().rowViewportPosition(row);
        return top >= 0 && top + table().rowHeight(row) <= table().viewport()->height();
    }
};

TEST_F(DiffFindTests, FindsInEveryHunkStepsRoundAndLeavesTheLineSelectionAndTheIndexAlone) {
    open(DiffPresentationMode::unified, false);
    // A line selected in the first hunk, as the gutter's selection.
    const DiffRowModel& model = *table().rowModel();
    int changedRow = -1;
    for (int row = 0; row < model.rowCount() && changedRow < 0; ++row) {
        changedRow = model.hasChange(row) ? row : -1;
    }
    table().selectionModel()->select(model.index(changedRow, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::unordered_set<std::int64_t> selected = review_->selectedLineIDs();
    ASSERT_FALSE(selected.empty());
    ASSERT_EQ(table().verticalScrollBar()->value(), 0);

    openFind();
    // Forty added lines say "changed": from the top of the view the first is the first of them.
    find("changed", QStringLiteral("1 of 40"));
    EXPECT_TRUE(currentLine().startsWith(QStringLiteral("line 10 changed")));
    QTest::keyClick(bar().field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), QStringLiteral("40 of 40"));
    EXPECT_TRUE(currentLine().startsWith(QStringLiteral("line 400 changed")));
    EXPECT_TRUE(currentInView());
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_EQ(count(), QStringLiteral("1 of 40"));
    QTest::keyClick(bar().field(), Qt::Key_F3);
    QTest::keyClick(bar().field(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(count(), QStringLiteral("3 of 40"));
    EXPECT_TRUE(currentLine().startsWith(QStringLiteral("line 30 changed")));
    EXPECT_TRUE(currentInView());

    // Off the screen and in the last hunk, found ignoring case, selected and scrolled to.
    find("needle", QStringLiteral("1 of 1"));
    EXPECT_TRUE(currentLine().endsWith(QStringLiteral("Needle")));
    EXPECT_TRUE(currentInView());
    bar().findChild<QAbstractButton*>("vandrel.find.matchCase")->click();
    ASSERT_TRUE(eventually([&] { return count() == QStringLiteral("No matches"); }));
    EXPECT_EQ(table().currentFindMatch(), nullptr);
    bar().findChild<QAbstractButton*>("vandrel.find.matchCase")->click();
    ASSERT_TRUE(eventually([&] { return count() == QStringLiteral("1 of 1"); }));

    // Beyond ASCII, offsets count UTF-16 units and case folds as Unicode folds it.
    find("\xC3\xBC"
         "BER CAF\xC3\x89",
         QStringLiteral("1 of 1"));
    const QString unicodeLine = currentLine();
    EXPECT_EQ(table().currentFindMatch()->start, unicodeLine.indexOf(QStringLiteral("\u00DCber")));
    EXPECT_EQ(table().currentFindMatch()->length, 9);
    EXPECT_TRUE(currentInView());

    // Finding moved neither the gutter's selection nor the index.
    EXPECT_EQ(review_->selectedLineIDs(), selected);
    EXPECT_EQ(table().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), changedRow);
    EXPECT_EQ(host_.lineApplies, 0);
    EXPECT_EQ(cached(), "");

    QTest::keyClick(bar().field(), Qt::Key_Escape);
    EXPECT_FALSE(bar().isOpen());
    EXPECT_EQ(QApplication::focusWidget(), &table());
    EXPECT_EQ(table().currentFindMatch(), nullptr);
    EXPECT_EQ(cached(), "");
}

TEST_F(DiffFindTests, SplitRowsAreSearchedInBothPanesAndWrappedRowsBeforeTheyAreMeasured) {
    open(DiffPresentationMode::split, true);
    const int row = table().rowModel()->rowCount() - 1;
    // The last hunk has not been laid out: its rows still have their estimated height.
    ASSERT_EQ(table().rowHeight(row), table().metrics().lineHeight);
    openFind();
    find("Needle", QStringLiteral("1 of 1"));
    EXPECT_EQ(table().currentFindMatch()->side, 1);
    EXPECT_TRUE(currentLine().endsWith(QStringLiteral("Needle")));
    EXPECT_TRUE(currentInView());
    EXPECT_GT(table().rowHeight(static_cast<int>(table().currentFindMatch()->unit)),
              table().metrics().lineHeight);

    // An unchanged line stands in both panes, and is found in each.
    find("MARKER", QStringLiteral("1 of 2"));
    const TextFindMatch first = *table().currentFindMatch();
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_EQ(count(), QStringLiteral("2 of 2"));
    EXPECT_EQ(table().currentFindMatch()->unit, first.unit);
    EXPECT_EQ(first.side, 0);
    EXPECT_EQ(table().currentFindMatch()->side, 1);
    EXPECT_EQ(currentLine(), QStringLiteral("line 398 marker"));

    // In the other mode the rows are others: the matches follow.
    host_.mode = DiffPresentationMode::unified;
    host_.push();
    ASSERT_TRUE(eventually([&] { return count() == QStringLiteral("1 of 1"); }));
    EXPECT_EQ(currentLine(), QStringLiteral("line 398 marker"));
    EXPECT_EQ(cached(), "");
}

} // namespace diff_find_tests
} // namespace vandrel
