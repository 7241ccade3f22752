#include "VandrelUI/Diff/DiffLineAccessibility.hpp"
#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAccessibleActionInterface>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

// The gutters' line elements as a screen reader meets them, over real `git diff` output.
namespace vandrel {
namespace diff_line_accessibility_tests {

using namespace store_testing;
using namespace diff_testing;
using testing::accessibleActionNames;
using testing::doAccessibleAction;
using testing::eventually;
using testing::findAccessibleNamed;

ChangeSelection row(std::string_view path, bool staged = false) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

class DiffLineAccessibilityTests : public DiffSurfaceFixture {
protected:
    DiffLineAccessibilityTests() : DiffSurfaceFixture(QSize(900, 700)) {
        std::string lines;
        for (int number = 1; number <= 40; ++number) {
            lines += "line " + std::to_string(number) + "\n";
        }
        repository_.commitFile("f.txt", lines, "lines");
        // A changed line 2, "alpha" and "beta" added after line 20, line 38 deleted.
        std::string changed = lines;
        changed.replace(changed.find("line 2\n"), 7, "two\n");
        changed.replace(changed.find("line 20\n"), 8, "line 20\nalpha\nbeta\n");
        changed.erase(changed.find("line 38\n"), 8);
        repository_.writeFile("f.txt", changed);
    }

    // As the fixture's, and waits until the table is on screen with the diff's rows.
    void show(std::string_view path, bool staged) {
        ASSERT_NO_FATAL_FAILURE(DiffSurfaceFixture::show(path, staged));
        ASSERT_TRUE(eventually([&] { return table().rowModel()->rowCount() > 0 && table().isVisible(); }));
    }

    // A line's element, under either gutter (the table's rows read the non-interactive labels too).
    QAccessibleInterface* element(const QString& name) const {
        QAccessibleInterface* found = findAccessibleNamed(table().gutter(false), name);
        return found != nullptr ? found : findAccessibleNamed(table().gutter(true), name);
    }
};

TEST(DiffLineAccessibleLabel, ReadsTheVerbOrTheKindWithTheLinesNumberAndText) {
    struct Case {
        DiffLineKind kind;
        std::int64_t number;
        bool interactive;
        bool staged;
        const char* label;
    };
    for (const Case& each : {
             Case{DiffLineKind::addition, 12, true, false, "Stage added line 12: return x"},
             Case{DiffLineKind::addition, 12, true, true, "Unstage added line 12: return x"},
             Case{DiffLineKind::deletion, 7, true, true, "Unstage deleted line 7: return x"},
             Case{DiffLineKind::addition, 12, false, false, "Added, new line 12, return x"},
             Case{DiffLineKind::deletion, 7, false, true, "Deleted, old line 7, return x"},
             Case{DiffLineKind::addition, 0, false, false, "Added, new line 0, return x"},
         }) {
        EXPECT_EQ(diffLineAccessibleLabel(each.kind, each.number, QStringLiteral("return x"),
                                          each.interactive, each.staged),
                  QString::fromUtf8(each.label));
    }
}

TEST_F(DiffLineAccessibilityTests,
       PressingALinesElementStagesWhatAClickOnItsMarkerStagesAndAnOldElementNothing) {
    open();
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);

    // The gutter lists one element per changed line, after the table's rows.
    QAccessibleInterface* gutter = findAccessibleNamed(&table(), QStringLiteral("Line staging gutter"));
    ASSERT_NE(gutter, nullptr);
    EXPECT_EQ(gutter->childCount(), 5);
    EXPECT_EQ(gutter->text(QAccessible::Description),
              QStringLiteral("Click a change marker to stage that line"));
    QAccessibleInterface* alpha = element(QStringLiteral("Stage added line 21: alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->parent(), gutter);
    EXPECT_EQ(alpha->role(), QAccessible::Button);
    EXPECT_FALSE(alpha->state().disabled);
    EXPECT_EQ(accessibleActionNames(alpha), QStringList({QAccessibleActionInterface::pressAction()}));
    EXPECT_NE(element(QStringLiteral("Stage deleted line 38: line 38")), nullptr);
    // Its place is its row's marker and numbers.
    const QRect rowRect = table().visualRect(table().rowModel()->index(rowOf(QStringLiteral("alpha")), 0));
    EXPECT_EQ(alpha->rect().top(), table().viewport()->mapToGlobal(rowRect.topLeft()).y());
    EXPECT_EQ(alpha->rect().width(), table().gutter(false)->width());

    doAccessibleAction(alpha, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host_.lineApplies, 1);
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 1; }));
    const std::string pressed = cached();
    EXPECT_NE(pressed.find("+alpha\n"), std::string::npos);
    EXPECT_EQ(pressed.find("+beta"), std::string::npos);

    // The diff read again after the press is another configuration: the element made before does nothing.
    ASSERT_TRUE(eventually([&] { return element(QStringLiteral("Stage added line 21: alpha")) == nullptr; }));
    doAccessibleAction(alpha, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host_.lineApplies, 1);

    // The same line through a click on its marker, once a double-click interval has passed since the
    // reset from outside moved the rows.
    repository_.git({"reset", "-q"});
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);
    ASSERT_TRUE(eventually([&] { return element(QStringLiteral("Stage added line 21: alpha")) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return !table().holdsPointerPresses(); }));
    const QRect alphaRow = table().visualRect(table().rowModel()->index(rowOf(QStringLiteral("alpha")), 0));
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, alphaRow.topLeft() + QPoint(5, 5));
    EXPECT_EQ(host_.lineApplies, 2);
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 2; }));
    EXPECT_EQ(cached(), pressed);

    // The staged side unstages.
    refreshUntilRows({row("f.txt", true), row("f.txt")});
    show("f.txt", true);
    QAccessibleInterface* unstage = nullptr;
    ASSERT_TRUE(
        eventually([&] { return (unstage = element(QStringLiteral("Unstage added line 21: alpha"))); }));
    doAccessibleAction(unstage, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 3; }));
    EXPECT_EQ(cached(), "");
}

TEST_F(DiffLineAccessibilityTests, SplitPanesListTheirOwnLinesAndAReadOnlyDiffReadsThemAsText) {
    open();
    refreshUntilRows({row("f.txt")});
    host_.mode = DiffPresentationMode::split;
    show("f.txt", false);
    ASSERT_TRUE(eventually([&] { return table().gutter(true)->isVisible(); }));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&this->table());
    QAccessibleInterface* oldGutter = QAccessible::queryAccessibleInterface(this->table().gutter(false));
    QAccessibleInterface* newGutter = QAccessible::queryAccessibleInterface(this->table().gutter(true));
    EXPECT_GE(table->indexOfChild(oldGutter), 0);
    EXPECT_GE(table->indexOfChild(newGutter), 0);
    EXPECT_EQ(element(QStringLiteral("Stage deleted line 2: line 2"))->parent(), oldGutter);
    EXPECT_EQ(element(QStringLiteral("Stage added line 2: two"))->parent(), newGutter);
    EXPECT_EQ(oldGutter->childCount(), 2);
    EXPECT_EQ(newGutter->childCount(), 3);
    // Each pane's code is named beside its gutter.
    int codes = 0;
    for (int index = 0; index < table->childCount(); ++index) {
        QAccessibleInterface* child = table->child(index);
        if (child->text(QAccessible::Name) == QStringLiteral("Diff code")) {
            ++codes;
            EXPECT_EQ(child->role(), QAccessible::Document);
        }
    }
    EXPECT_EQ(codes, 2);

    QAccessibleInterface* beforeReadOnly = element(QStringLiteral("Stage added line 21: alpha"));
    ASSERT_NE(beforeReadOnly, nullptr);
    surface_->setInputs(DiffSurfaceInputs{
        .document = review_->document(),
        .mode = DiffPresentationMode::split,
        .scopeTitle = "COMMIT",
        .isReadOnly = true,
        .partialCapability = DiffPartialCapability::unavailable("Read only."),
    });
    QAccessibleInterface* alpha = element(QStringLiteral("Added, new line 21, alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->role(), QAccessible::StaticText);
    EXPECT_TRUE(alpha->state().disabled);
    EXPECT_TRUE(accessibleActionNames(alpha).isEmpty());
    EXPECT_NE(element(QStringLiteral("Deleted, old line 38, line 38")), nullptr);
    // An element made while lines could be staged stages nothing once they cannot.
    doAccessibleAction(beforeReadOnly, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host_.lineApplies, 0);
}

// A client that keeps a gutter's children hears the lines it read leave once they are remade, and a new
// line join, so that it reads the list again rather than offer the staged line.
TEST_F(DiffLineAccessibilityTests, AStagedLinesGutterTellsTheBusItsLinesLeftAndNewOnesJoined) {
    open();
    refreshUntilRows({row("f.txt")});
    show("f.txt", false);
    QAccessibleInterface* gutter = QAccessible::queryAccessibleInterface(table().gutter(false));
    ASSERT_NE(gutter, nullptr);
    std::vector<QAccessible::Id> read;
    for (int index = 0; index < gutter->childCount(); ++index) {
        read.push_back(QAccessible::uniqueId(gutter->child(index)));
    }
    ASSERT_EQ(read.size(), 5U);
    QAccessibleInterface* alpha = element(QStringLiteral("Stage added line 21: alpha"));
    ASSERT_NE(alpha, nullptr);

    // What the bus is told about elements joining and leaving the gutter.
    struct Told {
        QAccessible::Event type;
        QAccessible::Id element;
        QAccessibleInterface* parent;
    };
    std::vector<Told> told;
    // The line told last to join the gutter; the rows may be remade more than once before they settle.
    const auto latestJoined = [&] {
        QAccessible::Id latest = 0;
        for (const Told& change : told) {
            if (change.parent == gutter && change.type == QAccessible::ObjectCreated) {
                latest = change.element;
            }
        }
        return latest;
    };
    bool settled = false;
    {
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            QAccessibleInterface* element = event.accessibleInterface();
            if (element != nullptr && (event.type() == QAccessible::ObjectCreated ||
                                       event.type() == QAccessible::ObjectDestroyed)) {
                told.push_back({event.type(), QAccessible::uniqueId(element), element->parent()});
            }
        });
        doAccessibleAction(alpha, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(eventually([&] { return review_->finishedApplies == 1; }));
        settled = eventually([&] {
            return latestJoined() != 0 && gutter->childCount() == 4 &&
                   latestJoined() == QAccessible::uniqueId(gutter->child(0));
        });
    }
    ASSERT_TRUE(settled);
    EXPECT_EQ(std::find(read.begin(), read.end(), latestJoined()), read.end());
    // Every line read before, the staged one with them, was told to leave.
    for (const QAccessible::Id id : read) {
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const Told& change) {
            return change.type == QAccessible::ObjectDestroyed && change.parent == gutter &&
                   change.element == id;
        })) << id;
    }
    EXPECT_EQ(element(QStringLiteral("Stage added line 21: alpha")), nullptr);
}

// The elements follow the rows the table shows: none while it is too narrow to lay them out, the lines
// once it does. A read of the same lines again keeps them working; the other side, a diff that cannot be
// staged and a diff put away each leave them inert.
TEST_F(DiffLineAccessibilityTests, ElementsFollowTheRowsShownAndOutliveARereadOfTheSameLines) {
    session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
    const auto read = [&] {
        const DiffDocument document = session_->readDiff(
            DiffRequest::make(RepositoryPath::fromText("f.txt"), false, std::nullopt, std::nullopt, 3));
        return std::make_shared<const FileDiff>(document.files.at(0));
    };
    const std::shared_ptr<const FileDiff> file = read();
    std::vector<std::int64_t> applied;
    DiffTableView table;
    table.setActions(DiffTableActions{
        .applyLine = [&](const FileDiff&, const DiffHunk&,
                         std::int64_t lineID) { applied.push_back(lineID); },
    });
    table.resize(1, 600);
    table.show();
    const DiffSurfaceSnapshot unstaged{.file = file, .showsPartialControls = true, .canPartiallyStage = true};
    table.setSnapshot(unstaged);
    QAccessibleInterface* gutter = QAccessible::queryAccessibleInterface(table.gutter(false));
    EXPECT_EQ(gutter->childCount(), 0);
    table.resize(900, 600);
    ASSERT_TRUE(eventually([&] { return table.rowModel()->rowCount() > 0; }));
    EXPECT_EQ(gutter->childCount(), 5);
    const QString name = QStringLiteral("Stage added line 21: alpha");
    QAccessibleInterface* alpha = findAccessibleNamed(table.gutter(false), name);
    ASSERT_NE(alpha, nullptr);

    // Read again, the same lines are the same configuration.
    DiffSurfaceSnapshot reread = unstaged;
    reread.file = read();
    ASSERT_NE(reread.file, file);
    table.setSnapshot(reread);
    EXPECT_EQ(findAccessibleNamed(table.gutter(false), name), alpha);
    doAccessibleAction(alpha, QAccessibleActionInterface::pressAction());
    ASSERT_EQ(applied.size(), 1U);
    const int alphaRow = table.rowOfLine(applied.front());
    ASSERT_GE(alphaRow, 0);
    EXPECT_EQ(table.rowModel()->plainText(alphaRow), QStringLiteral("alpha"));

    struct Step {
        const char* name;
        DiffSurfaceSnapshot snapshot;
        const char* alphaLabel;
    };
    DiffSurfaceSnapshot staged = reread;
    staged.staged = true;
    DiffSurfaceSnapshot readOnly = reread;
    readOnly.isReadOnly = true;
    readOnly.canPartiallyStage = false;
    DiffSurfaceSnapshot putAway = reread;
    putAway.isPresented = false;
    for (const Step& step :
         {Step{"staged side", staged, "Unstage added line 21: alpha"},
          Step{"read only", readOnly, "Added, new line 21, alpha"}, Step{"put away", putAway, nullptr}}) {
        SCOPED_TRACE(step.name);
        table.setSnapshot(reread);
        QAccessibleInterface* held = findAccessibleNamed(table.gutter(false), name);
        ASSERT_NE(held, nullptr);
        table.setSnapshot(step.snapshot);
        if (step.alphaLabel != nullptr) {
            EXPECT_NE(findAccessibleNamed(table.gutter(false), QString::fromUtf8(step.alphaLabel)), nullptr);
        }
        doAccessibleAction(held, QAccessibleActionInterface::pressAction());
        EXPECT_EQ(applied.size(), 1U);
    }
}

// A refresh that lays the same file's rows out anew (an edit from a terminal) moves the hunk buttons and
// the changed lines under a pointer already aimed: for a double-click interval a press there stages
// nothing. Rows the table's own staging brought hold nothing.
TEST_F(DiffLineAccessibilityTests, ARefreshThatMovesTheRowsHoldsThePointersPressesForADoubleClick) {
    // Each read from a session of its own, which knows nothing of the lines read before.
    const auto read = [&] {
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        const DiffDocument document = session_->readDiff(
            DiffRequest::make(RepositoryPath::fromText("f.txt"), false, std::nullopt, std::nullopt, 3));
        return std::make_shared<const FileDiff>(document.files.at(0));
    };
    int hunkApplies = 0;
    int lineApplies = 0;
    DiffTableView table;
    table.setActions(DiffTableActions{
        .applyHunk = [&](const FileDiff&, const DiffHunk&) { ++hunkApplies; },
        .applyLine = [&](const FileDiff&, const DiffHunk&, std::int64_t) { ++lineApplies; },
    });
    table.resize(900, 600);
    table.show();
    DiffSurfaceSnapshot shown{.file = read(), .showsPartialControls = true, .canPartiallyStage = true};
    table.setSnapshot(shown);
    ASSERT_TRUE(eventually([&] { return table.rowModel()->rowCount() > 0; }));
    const auto rowRect = [&](int row) { return table.visualRect(table.rowModel()->index(row, 0)); };
    const auto alphaMarker = [&] {
        for (int row = 0; row < table.rowModel()->rowCount(); ++row) {
            if (table.rowModel()->plainText(row) == QStringLiteral("alpha")) {
                return rowRect(row).topLeft() + QPoint(5, 5);
            }
        }
        return QPoint(-1, -1);
    };
    auto* delegate = qobject_cast<DiffRowDelegate*>(table.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto clickFirstStageButton = [&] {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          delegate->stageButtonRect(rowRect(0)).center());
    };
    const auto editElsewhere = [&](const std::string& firstLine) {
        std::string text = repository_.readFile("f.txt");
        text.replace(0, text.find('\n'), firstLine);
        repository_.writeFile("f.txt", text);
        shown.file = read();
        table.setSnapshot(shown);
    };

    testing::DoubleClickInterval interval(600000);
    editElsewhere("one, edited in a terminal");
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, alphaMarker());
    clickFirstStageButton();
    EXPECT_EQ(lineApplies, 0);
    EXPECT_EQ(hunkApplies, 0);

    // Once the interval is over, the same presses stage.
    interval.set(0);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, alphaMarker());
    EXPECT_EQ(lineApplies, 1);
    // The rows that follow the table's own staging hold nothing.
    interval.set(600000);
    editElsewhere("one, after the staged line");
    clickFirstStageButton();
    EXPECT_EQ(hunkApplies, 1);
}

} // namespace diff_line_accessibility_tests
} // namespace vandrel
