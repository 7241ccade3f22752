#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <set>

// The diff table's scroll bars against the width it is given, over a real `git diff`.
namespace vandrel {
namespace diff_table_geometry_tests {

using namespace store_testing;
using namespace diff_testing;
using testing::TemporaryRepository;

class DiffTableGeometryTests : public ::testing::Test {
protected:
    DiffTableGeometryTests() : repository_(TemporaryRepository::create()) {
        repository_.commitFile(documentation_change::path, documentation_change::text(false), "guide");
        repository_.writeFile(documentation_change::path, documentation_change::text(true));
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        const DiffDocument document = session_->readDiff(DiffRequest::make(
            RepositoryPath::fromText(documentation_change::path), false, std::nullopt, std::nullopt, 3));
        file_ = std::make_shared<const FileDiff>(document.files.at(0));
    }

    ~DiffTableGeometryTests() override {
        table_.reset();
        session_->close();
    }

    DiffTableView& show(bool wrapsLines, DiffPresentationMode mode, QSize size) {
        table_ = std::make_unique<DiffTableView>();
        // Only its geometry is read: painting the rows at each of some two thousand widths would take most
        // of the test's time.
        table_->setUpdatesEnabled(false);
        table_->resize(size);
        table_->setSnapshot(DiffSurfaceSnapshot{.file = file_, .mode = mode, .wrapsLines = wrapsLines});
        table_->show();
        ViewportPassGuard::settle();
        return *table_;
    }

    TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<const FileDiff> file_;
    std::unique_ptr<DiffTableView> table_;
};

// Resized one pixel at a time across the widths of a narrow detail column, at a height where the rows
// are about as tall as the viewport, the table settles within a few passes at every width, with the
// vertical bar shown exactly when the rows are taller than the viewport it leaves. Unwrapped, the rows
// outgrow the viewport by less than the horizontal bar that the long lines bring where they overflow;
// wrapped, the rows outgrow the viewport below some width and fit above it.
TEST_F(DiffTableGeometryTests, EveryWidthSettlesWithinAFewPassesAndShowsTheVerticalBarOnlyWhenNeeded) {
    struct Case {
        const char* name;
        bool wrapsLines;
        DiffPresentationMode mode;
    };
    const Case cases[] = {
        {"unified", false, DiffPresentationMode::unified},
        {"split", false, DiffPresentationMode::split},
        {"unified, wrapped", true, DiffPresentationMode::unified},
        {"split, wrapped", true, DiffPresentationMode::split},
    };
    constexpr int narrowest = 200;
    constexpr int widest = 700;
    for (const Case& entry : cases) {
        DiffTableView& table = show(entry.wrapsLines, entry.mode, QSize(450, 600));
        int height = 0;
        if (entry.wrapsLines) {
            // As tall as the rows wrapped at the middle width: narrower, they need the bar.
            height = table.verticalHeader()->length();
            EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0) << entry.name;
        } else {
            const int bar = table.horizontalScrollBar()->sizeHint().height();
            height = table.verticalHeader()->length() + bar / 2;
            table.resize(narrowest, height);
            ViewportPassGuard::settle();
            ASSERT_GT(table.horizontalScrollBar()->maximum(), 0) << entry.name << ": the lines fit";
        }
        ViewportPassGuard guard(table);
        int failures = 0;
        std::set<bool> barStates;
        for (int width = narrowest; width <= widest && failures < 3; ++width) {
            guard.reset();
            table.resize(width, height);
            ViewportPassGuard::settle();
            const bool rowsOverflow = table.verticalHeader()->length() > table.viewport()->height();
            barStates.insert(table.verticalScrollBar()->isVisible());
            const bool settled = !guard.tripped() && guard.passes() <= 3 &&
                                 table.verticalScrollBar()->isVisible() == rowsOverflow;
            if (!settled) {
                ++failures;
                ADD_FAILURE() << entry.name << " at " << width << " px: " << guard.passes()
                              << " passes, rows " << table.verticalHeader()->length() << " px in a viewport "
                              << table.viewport()->height() << " px high, vertical bar "
                              << (table.verticalScrollBar()->isVisible() ? "shown" : "hidden");
            }
        }
        if (entry.wrapsLines && failures == 0) {
            EXPECT_EQ(barStates.size(), 2U) << entry.name << ": the rows never crossed the viewport's height";
        }
    }
}

// A file shown, switched to split and to the compact density is laid out with its rows made at the lines'
// height: the header resizes the hunks' header rows, never every line's (a diff of a million
// changed lines would announce two million resized rows), and its length is the rows' heights.
TEST_F(DiffTableGeometryTests, RowsAreMadeAtTheLinesHeightRatherThanResizedOneByOne) {
    table_ = std::make_unique<DiffTableView>();
    table_->setUpdatesEnabled(false);
    table_->resize(600, 400);
    table_->show();
    int resized = 0;
    QObject::connect(table_->verticalHeader(), &QHeaderView::sectionResized, [&resized] { ++resized; });
    const int hunks = static_cast<int>(file_->hunks.size());
    struct Step {
        const char* name;
        DiffPresentationMode mode;
        VandrelDensity density;
    };
    const Step steps[] = {
        {"shown", DiffPresentationMode::unified, VandrelDensity::comfortable},
        {"split", DiffPresentationMode::split, VandrelDensity::comfortable},
        {"compact", DiffPresentationMode::split, VandrelDensity::compact},
    };
    for (const Step& step : steps) {
        resized = 0;
        table_->setSnapshot(DiffSurfaceSnapshot{.file = file_, .mode = step.mode, .density = step.density});
        ViewportPassGuard::settle();
        const DiffRowMetrics metrics = DiffRowMetrics::of(step.density);
        const int rows = table_->rowModel()->rowCount();
        ASSERT_GT(rows, 4 * hunks) << step.name;
        // The hunks' header rows, in each pass that remakes the rows; resizing the lines would be nearly all.
        EXPECT_LE(resized, 2 * hunks) << step.name << " of " << rows << " rows";
        EXPECT_EQ(table_->verticalHeader()->length(),
                  (rows - hunks) * metrics.lineHeight + hunks * metrics.headerHeight)
            << step.name;
    }
    // The same rows made again from a file read again (as after a line is staged in another hunk) keep
    // every section as it is: the header keeps its sizes across the new rows, and announcing each hunk
    // header's reset and resize again would cost a large diff its reload.
    FileDiff reread = *file_;
    reread.hunks.front().header += " ";
    resized = 0;
    table_->setSnapshot(DiffSurfaceSnapshot{.file = std::make_shared<const FileDiff>(std::move(reread)),
                                            .mode = DiffPresentationMode::split,
                                            .density = VandrelDensity::compact});
    ViewportPassGuard::settle();
    EXPECT_EQ(resized, 0);
    const DiffRowMetrics metrics = DiffRowMetrics::of(VandrelDensity::compact);
    EXPECT_EQ(table_->verticalHeader()->length(),
              (table_->rowModel()->rowCount() - hunks) * metrics.lineHeight + hunks * metrics.headerHeight);
}

} // namespace diff_table_geometry_tests
} // namespace vandrel
