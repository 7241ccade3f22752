#include "TestSupport/HistoryImport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/History/HistoryCells.hpp"
#include "VandrelUI/History/HistoryTableModel.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/HistoryCommitDetails.hpp"

#include <QAccessibleTableInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <span>

namespace vandrel {
namespace history_view_tests {

using namespace store_testing;
using testing::eventually;

class HistoryViewTests : public RepositoryActionTests {
protected:
    // The History section of a started store, shown in a window.
    HistoryView* showHistory(const std::shared_ptr<RepositoryStore>& store) {
        store->selectSection(RepositorySection::history);
        window_.resize(1100, 700);
        auto* view = new HistoryView(store, &window_);
        view->resize(window_.size());
        window_.show();
        // A first page may be provisional: the ordered one follows it, and pages load after that.
        EXPECT_TRUE(eventually([&] {
            return view->table()->historyModel().rowCount() ==
                       static_cast<int>(store->snapshot().history.size()) &&
                   !store->isHistoryScopeLoading() && !store->snapshot().isHistoryProvisional;
        }));
        return view;
    }

    static int rowOf(HistoryView& view, const std::string& commit) {
        return view.table()->historyModel().rowOf(GitObjectID{commit});
    }

    // Scrolls the table's last row into view and waits for the store to settle its page loads.
    // Scrolls to the bottom until the store and the table hold `rows` rows and no page is loading: one
    // scroll may end before the page it asked for has even started loading.
    void scrollToEnd(HistoryView& view, RepositoryStore& store, std::size_t rows) {
        HistoryTableView& table = *view.table();
        EXPECT_TRUE(eventually([&] {
            table.scrollToBottom();
            return !store.isLoadingMoreHistory() && store.snapshot().history.size() == rows &&
                   table.historyModel().rowCount() == static_cast<int>(rows);
        }));
    }

    QWidget window_;
};

// Rows are found by commit through the model's index, which follows appended pages and resets.
TEST(HistoryTableModelTests, RowsAreFoundByCommitAcrossPagesAndAfterAReset) {
    const auto page = [](int first, int count) {
        std::vector<CommitSummary> commits;
        for (int index = first; index < first + count; ++index) {
            char id[41];
            std::snprintf(id, sizeof id, "%040x", index + 1);
            CommitSummary summary;
            summary.objectID = GitObjectID{std::string(id)};
            if (index > 0) {
                std::snprintf(id, sizeof id, "%040x", index);
                summary.parentIDs.push_back(GitObjectID{std::string(id)});
            }
            commits.push_back(std::move(summary));
        }
        return commits;
    };
    const auto idOf = [&](int index) { return page(index, 1).front().objectID; };
    HistoryTableModel model;
    HistoryTableModel::Rows commits(page(0, 200));
    EXPECT_EQ(model.apply(commits, {}, {}), HistoryTableModel::Change::reset);
    commits.append(page(200, 200));
    EXPECT_EQ(model.apply(commits, {}, {}), HistoryTableModel::Change::appended);
    // The same list again, its pages shared: nothing changed.
    EXPECT_EQ(model.apply(commits, {}, {}), HistoryTableModel::Change::none);
    for (const int row : {0, 199, 200, 399}) {
        EXPECT_EQ(model.rowOf(idOf(row)), row);
    }
    EXPECT_EQ(model.rowOf(idOf(400)), -1);

    // Another history: the rows of the old one are gone.
    HistoryTableModel::Rows other(page(1000, 3));
    EXPECT_EQ(model.apply(other, {}, {}), HistoryTableModel::Change::reset);
    EXPECT_EQ(model.rowOf(idOf(1001)), 1);
    EXPECT_EQ(model.rowOf(idOf(0)), -1);
}

// The model keeps the graph packed: appended page by page and after a reset, every row draws what the
// layout of the whole list gives it, each line in the colour its key picks.
TEST(HistoryTableModelTests, PackedGraphRowsDrawTheLayoutOfTheWholeList) {
    // Newest first: commit i has i+1 as first parent; every fifth merges i+3, every seventh is a root
    // and every eleventh branches off i+9 alone, so lanes open, cross and end across pages.
    constexpr int count = 120;
    const auto idOf = [](int index) {
        char id[41];
        std::snprintf(id, sizeof id, "%08x%032x", index * 2654435761U, index);
        return GitObjectID{std::string(id)};
    };
    std::vector<CommitSummary> all;
    for (int index = 0; index < count; ++index) {
        CommitSummary summary;
        summary.objectID = idOf(index);
        if (index % 11 == 10 && index + 9 < count) {
            summary.parentIDs.push_back(idOf(index + 9));
        } else if (index % 7 != 6 && index + 1 < count) {
            summary.parentIDs.push_back(idOf(index + 1));
            if (index % 5 == 0 && index + 3 < count) {
                summary.parentIDs.push_back(idOf(index + 3));
            }
        }
        all.push_back(std::move(summary));
    }
    const auto expectRowsOf = [](const HistoryTableModel& model, std::span<const CommitSummary> commits) {
        const CommitGraphLayout layout = CommitGraphLayout::make(commits);
        ASSERT_EQ(model.rowCount(), static_cast<int>(layout.rows.size()));
        EXPECT_EQ(model.maximumLaneCount(), layout.maximumLaneCount);
        const auto expectEdges = [](std::span<const PackedCommitGraph::Edge> packed,
                                    const std::vector<CommitGraphEdge>& laidOut) {
            ASSERT_EQ(packed.size(), laidOut.size());
            for (std::size_t index = 0; index < packed.size(); ++index) {
                EXPECT_EQ(packed[index].fromLane, laidOut[index].fromLane);
                EXPECT_EQ(packed[index].toLane, laidOut[index].toLane);
                EXPECT_EQ(packed[index].color, CommitGraphColors::laneIndex(laidOut[index].colorKey));
            }
        };
        for (std::size_t index = 0; index < layout.rows.size(); ++index) {
            SCOPED_TRACE("row " + std::to_string(index));
            const CommitGraphRow& expected = layout.rows[index];
            const PackedCommitGraph::Row row = model.graphRowAt(static_cast<int>(index));
            EXPECT_EQ(row.nodeLane, expected.nodeLane);
            EXPECT_EQ(row.laneCount, expected.laneCount);
            EXPECT_EQ(row.hasIncomingEdge, expected.hasIncomingEdge);
            EXPECT_EQ(row.nodeColor, CommitGraphColors::laneIndex(expected.commitID));
            expectEdges(row.passThroughEdges, expected.passThroughEdges);
            expectEdges(row.parentEdges, expected.parentEdges);
        }
    };

    HistoryTableModel model;
    HistoryTableModel::Rows rows;
    for (int start = 0; start < count; start += 13) {
        rows.append(
            std::vector<CommitSummary>(all.begin() + start, all.begin() + std::min(count, start + 13)));
        model.apply(rows, {}, {});
    }
    expectRowsOf(model, all);
    EXPECT_GT(model.maximumLaneCount(), 2);
    // A list that is not an extension of the shown one is laid out anew.
    const std::vector<CommitSummary> later(all.begin() + 40, all.end());
    EXPECT_EQ(model.apply(HistoryTableModel::Rows(later), {}, {}), HistoryTableModel::Change::reset);
    expectRowsOf(model, later);
}

// Lanes far to the right, lines that move many lanes and an octopus merge come back from the packed rows
// as laid out: 300 lines open side by side, then end one by one from the left while the others move over.
TEST(HistoryTableModelTests, PackedGraphRowsKeepWideLanes) {
    constexpr int open = 300;
    const auto idOf = [](int index) {
        char id[41];
        std::snprintf(id, sizeof id, "%040x", index + 1);
        return GitObjectID{std::string(id)};
    };
    std::vector<CommitSummary> all;
    for (int index = 0; index < 2 * open; ++index) {
        CommitSummary summary;
        summary.objectID = idOf(index);
        if (index < open) {
            summary.parentIDs.push_back(idOf(open + index));
        } else if (index == open + 1) {
            // An octopus merge: more parents than the row's packed head holds.
            summary.parentIDs = {idOf(index + 1), idOf(index + 2), idOf(index + 3), idOf(2 * open - 1)};
        } else if (index + 1 < 2 * open && index % 3 == 0) {
            // A merge of the line at the far right.
            summary.parentIDs = {idOf(index + 1), idOf(2 * open - 1)};
        }
        all.push_back(std::move(summary));
    }
    const CommitGraphLayout layout = CommitGraphLayout::make(all);
    ASSERT_GT(layout.maximumLaneCount, 256);
    // Each half packed from its laid-out rows or from the rows' shapes as the layout makes them, in every
    // combination: the second half continues the lines of the first either way.
    enum class Packing { laidOut, shapes };
    CommitGraphLayoutContinuation continuation;
    const auto append = [&](PackedCommitGraph& graph, Packing packing, std::size_t from, std::size_t to) {
        const std::span<const CommitSummary> commits =
            std::span<const CommitSummary>(all).subspan(from, to - from);
        if (packing == Packing::laidOut) {
            CommitGraphLayout half;
            continuation.append(commits, half);
            graph.append(half);
        } else {
            PackedCommitGraph::Appender rows(graph);
            continuation.appendShapes(commits, [&rows](const CommitGraphRowShape& row) { rows.add(row); });
            rows.finish();
        }
    };
    for (const auto& [first, second] :
         {std::pair{Packing::laidOut, Packing::laidOut}, std::pair{Packing::shapes, Packing::shapes},
          std::pair{Packing::laidOut, Packing::shapes}, std::pair{Packing::shapes, Packing::laidOut}}) {
        const auto name = [](Packing packing) {
            return packing == Packing::laidOut ? "laid out" : "as shapes";
        };
        SCOPED_TRACE(std::string("the first half ") + name(first) + ", the second " + name(second));
        continuation = CommitGraphLayoutContinuation{};
        PackedCommitGraph graph;
        append(graph, first, 0, open);
        append(graph, second, open, all.size());
        ASSERT_EQ(graph.size(), layout.rows.size());
        EXPECT_EQ(graph.maximumLaneCount(), layout.maximumLaneCount);
        bool movesFar = false;
        const auto expectEdges = [&](const std::vector<PackedCommitGraph::Edge>& packed,
                                     const std::vector<CommitGraphEdge>& laidOut) {
            ASSERT_EQ(packed.size(), laidOut.size());
            for (std::size_t index = 0; index < packed.size(); ++index) {
                EXPECT_EQ(packed[index].fromLane, laidOut[index].fromLane);
                EXPECT_EQ(packed[index].toLane, laidOut[index].toLane);
                EXPECT_EQ(packed[index].color, CommitGraphColors::laneIndex(laidOut[index].colorKey));
                movesFar = movesFar || std::abs(laidOut[index].toLane - laidOut[index].fromLane) > 63;
            }
        };
        bool octopus = false;
        for (std::size_t index = 0; index < layout.rows.size(); ++index) {
            SCOPED_TRACE("row " + std::to_string(index));
            const CommitGraphRow& expected = layout.rows[index];
            octopus = octopus || expected.parentEdges.size() > 3;
            const PackedCommitGraph::Row row = graph.row(index);
            EXPECT_EQ(row.nodeLane, expected.nodeLane);
            EXPECT_EQ(row.laneCount, expected.laneCount);
            EXPECT_EQ(row.hasIncomingEdge, expected.hasIncomingEdge);
            EXPECT_EQ(row.nodeColor, CommitGraphColors::laneIndex(expected.commitID));
            expectEdges(row.passThroughEdges, expected.passThroughEdges);
            expectEdges(row.parentEdges, expected.parentEdges);
        }
        EXPECT_TRUE(movesFar);
        EXPECT_TRUE(octopus);
        graph.clear();
        EXPECT_EQ(graph.size(), 0U);
        EXPECT_EQ(graph.maximumLaneCount(), 1);
    }
}

// Each chip's title fits the part of the chip it is drawn in, the overflow chip's count too: the chips
// are measured and drawn by the same numbers, so no title is cut short.
TEST(HistoryCommitGeometryTests, ChipTitlesFitWhereTheyAreDrawn) {
    using Kind = HistoryReferenceLabel::Kind;
    const QFontMetrics chips(HistoryCommitGeometry::chipFont());
    for (const HistoryReferenceLabel& label :
         std::vector<HistoryReferenceLabel>{{.name = "main", .kind = Kind::head},
                                            {.name = "origin/main", .kind = Kind::remote},
                                            {.name = "v1.2.0", .kind = Kind::tag},
                                            {.name = "feature/export", .kind = Kind::local},
                                            {.name = "refs/notes/commits", .kind = Kind::other}}) {
        const QRectF frame(0, 0, HistoryCommitGeometry::chipWidth(label), HistoryCommitGeometry::chipHeight);
        EXPECT_GE(HistoryCommitGeometry::chipTitleFrame(frame, label.kind != Kind::other).width(),
                  chips.horizontalAdvance(QString::fromStdString(label.chipTitle())))
            << label.name;
    }
    const QFontMetrics overflow(HistoryCommitGeometry::overflowFont());
    for (const std::size_t hidden : {1U, 2U, 9U, 10U, 99U, 1234U}) {
        const QRectF frame(0, 0, HistoryCommitGeometry::overflowWidth(hidden),
                           HistoryCommitGeometry::chipHeight);
        EXPECT_GE(HistoryCommitGeometry::overflowTitleFrame(frame).width(),
                  overflow.horizontalAdvance(HistoryCommitGeometry::overflowTitle(hidden)))
            << hidden;
    }
}

TEST_F(HistoryViewTests, FirstPageShowsLanesChipsAuthorAndDate) {
    const std::string root = repository_.commitFile("a.txt", "one\n", "root");
    repository_.createBranch("feature");
    repository_.checkout("feature");
    const std::string feature = repository_.commitFile("b.txt", "feature\n", "feature work");
    repository_.checkout("main");
    repository_.commitFile("a.txt", "two\n", "main work");
    git({"merge", "--no-ff", "-m", "merge feature", "feature"});
    const std::string merge = repository_.headObjectID();
    repository_.createTag("v1.0");
    git({"update-ref", "refs/remotes/origin/main", merge});
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableModel& model = view->table()->historyModel();
    ASSERT_EQ(model.rowCount(), 4);

    // The merge opens a second lane; the HEAD commit carries HEAD, its tag and the remote branch.
    EXPECT_EQ(model.maximumLaneCount(), 2);
    EXPECT_GE(view->table()->naturalGraphWidth(), 56);
    const int top = rowOf(*view, merge);
    ASSERT_EQ(top, 0);
    EXPECT_TRUE(model.isHEAD(top));
    EXPECT_EQ(model.graphRowAt(top).parentEdges.size(), 2U);
    const std::vector<HistoryReferenceLabel> expected{
        {.name = "main", .kind = HistoryReferenceLabel::Kind::head},
        {.name = "v1.0", .kind = HistoryReferenceLabel::Kind::tag},
        {.name = "origin/main", .kind = HistoryReferenceLabel::Kind::remote}};
    EXPECT_EQ(model.labelsAt(top), expected);
    const int featureRow = rowOf(*view, feature);
    ASSERT_GE(featureRow, 0);
    EXPECT_EQ(model.labelsAt(featureRow),
              (std::vector<HistoryReferenceLabel>{
                  {.name = "feature", .kind = HistoryReferenceLabel::Kind::local}}));
    EXPECT_TRUE(model.labelsAt(rowOf(*view, root)).empty());

    const QModelIndex author = model.index(top, HistoryTableModel::author);
    EXPECT_EQ(model.data(author, Qt::DisplayRole).toString(),
              QString::fromStdString(store->snapshot().history.front().authorName));
    EXPECT_FALSE(model.data(model.index(top, HistoryTableModel::date), Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(model.data(model.index(top, HistoryTableModel::commit), Qt::DisplayRole).toString(),
              QString::fromStdString(merge.substr(0, 8)));
    // A row with chips is taller than the common row; the others keep the common height.
    EXPECT_GT(view->table()->rowHeight(top), view->table()->rowHeight(rowOf(*view, root)));
    EXPECT_EQ(view->table()->rowHeight(rowOf(*view, root)), 44);
    // Painting every cell of the page draws lanes, chips and text without a fault.
    EXPECT_FALSE(view->grab().isNull());
}

TEST_F(HistoryViewTests, PagesLoadAtTheLastFortyRowsKeepTheTopCommitAndAShortPageEndsPaging) {
    testing::importLinearHistory(repository_, 450);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    ASSERT_EQ(table.historyModel().rowCount(), 200);
    // A straight line of commits is one lane, and the graph's help counts it so.
    EXPECT_TRUE(eventually([&] {
        return table.historyModel().headerData(HistoryTableModel::graph, Qt::Horizontal, Qt::ToolTipRole) ==
               QStringLiteral("Graph \u00B7 1 lane");
    }));
    QSignalSpy resets(&table.historyModel(), &QAbstractItemModel::modelReset);

    // Row 159 in view asks for nothing; row 160 (n − 40) loads the next page.
    table.scrollTo(table.historyModel().index(159, 0), QAbstractItemView::PositionAtBottom);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->isLoadingMoreHistory());
    EXPECT_EQ(store->snapshot().history.size(), 200U);
    const std::optional<GitObjectID> top = table.topCommit();
    ASSERT_TRUE(top.has_value());
    table.scrollTo(table.historyModel().index(160, 0), QAbstractItemView::PositionAtBottom);
    const std::optional<GitObjectID> topBefore = table.topCommit();
    ASSERT_TRUE(eventually([&] { return table.historyModel().rowCount() == 400; }));
    EXPECT_EQ(table.topCommit(), topBefore);
    EXPECT_TRUE(store->hasMoreHistory());

    // The third page holds 50 commits: shorter than a page, so paging ends there.
    scrollToEnd(*view, *store, 450);
    ASSERT_TRUE(eventually([&] { return !store->hasMoreHistory(); }));
    scrollToEnd(*view, *store, 450);
    EXPECT_EQ(store->snapshot().history.size(), 450U);
    EXPECT_EQ(resets.count(), 0);
}

// The table reports its top commit to the store as the user scrolls; the state that comes back with it
// must leave the rows where the user put them, not pull the reported commit up to the top.
TEST_F(HistoryViewTests, TheAnchorTheTableReportsNeverMovesTheUsersScroll) {
    testing::importLinearHistory(repository_, 150);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    ASSERT_EQ(table.historyModel().rowCount(), 150);
    // Part of row 20 scrolled out at the top.
    const int between = table.verticalHeader()->sectionPosition(20) + table.rowHeight(20) / 2;
    table.verticalScrollBar()->setValue(between);
    const GitObjectID reported = table.historyModel().commitAt(20).objectID;
    ASSERT_TRUE(eventually([&] { return store->historyScrollAnchorID() == reported; }));
    // Any change of the store brings the anchor back to the table with its next state.
    const std::uint64_t revision = store->snapshot().publicationRevision.value_or(0);
    store->refresh();
    ASSERT_TRUE(eventually([&] {
        return store->snapshot().publicationRevision.value_or(0) != revision && !store->isLoading();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(table.verticalScrollBar()->value(), between);
    EXPECT_EQ(table.topCommit(), reported);
}

// The store finds the selected commit's row through an index that follows appended pages and starts
// again when the history is replaced: a selection deep in the history stays while pages load, the
// adjacent commit is the next row, and after a rewrite rows are those of the new history.
TEST_F(HistoryViewTests, TheSelectedCommitIsFoundAcrossPagesAndAfterTheHistoryIsReplaced) {
    testing::importLinearHistory(repository_, 450);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    const auto idAt = [&](std::size_t row) { return store->snapshot().history[row].objectID; };
    const GitObjectID deep = idAt(150);
    store->selectCommit(deep);
    scrollToEnd(*view, *store, 450);
    ASSERT_EQ(store->snapshot().history.size(), 450U);
    EXPECT_EQ(store->selectedCommitID(), deep);
    store->selectCommit(idAt(420));
    store->selectAdjacentCommit(-1);
    EXPECT_EQ(store->selectedCommitID(), idAt(419));

    // A rewrite that shifts the rows: 30 commits dropped, 60 new ones on top. The history read again
    // holds as many rows as before, but the commit that was row 30 is now row 60.
    const GitObjectID shifted = idAt(30);
    git({"reset", "-q", "--hard", "HEAD~30"});
    for (int index = 0; index < 60; ++index) {
        git({"commit", "-q", "--allow-empty", "-m", "rewritten " + std::to_string(index)});
    }
    const GitObjectID head{repository_.headObjectID()};
    store->refresh();
    ASSERT_TRUE(eventually([&] {
        return !store->isLoading() && !store->isHistoryScopeLoading() &&
               store->snapshot().history.size() == 450 && store->snapshot().history.front().objectID == head;
    }));
    ASSERT_EQ(idAt(60), shifted);
    store->selectCommit(shifted);
    store->selectAdjacentCommit(1);
    EXPECT_EQ(store->selectedCommitID(), idAt(61));
}

// When a widget was first shown.
class ShowTime final : public QObject {
public:
    explicit ShowTime(QWidget* widget) { widget->installEventFilter(this); }
    std::optional<std::chrono::steady_clock::time_point> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !at) {
            at = std::chrono::steady_clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(HistoryViewTests, TheLoadingMoreBannerWaitsForASlowPage) {
    testing::importLinearHistory(repository_, 450);
    auto executor = std::make_shared<CountingExecutor>(repository_);
    session_ = openSession(repository_, executor);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    auto* banner = view->findChild<QFrame*>("vandrel.history.banner");
    auto* bannerText = view->findChild<QLabel*>("vandrel.history.bannerText");
    ASSERT_NE(banner, nullptr);

    const auto isNextPage = [](const GitRequest& request) {
        const auto* history = std::get_if<GitRequest::History>(&request.value());
        return history != nullptr && history->request.skip == 200;
    };
    ShowTime bannerShown(banner);
    executor->hold(isNextPage);
    // A page left held would keep its reader waiting past the test's end.
    const auto releasePage = qScopeGuard([&] { executor->release(); });
    const auto scrolled = std::chrono::steady_clock::now();
    table.scrollToBottom();
    ASSERT_TRUE(eventually([&] { return executor->isHolding() && store->isLoadingMoreHistory(); }));
    // A slow page shows the banner; one that comes at once shows none, as pages usually do while the
    // user scrolls: the banner waits its delay from the moment the page was asked for, however long the
    // machine takes to get there.
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }));
    ASSERT_TRUE(bannerShown.at.has_value());
    EXPECT_GE(*bannerShown.at - scrolled, std::chrono::milliseconds(250));
    EXPECT_EQ(bannerText->text(), "Loading more commits\u2026");
    const QRect viewport(table.viewport()->mapTo(view, QPoint(0, 0)), table.viewport()->size());
    EXPECT_TRUE(viewport.contains(banner->geometry())) << "the banner stays clear of the scroll bar";

    executor->release();
    EXPECT_TRUE(eventually([&] { return table.historyModel().rowCount() == 400 && !banner->isVisible(); }));
}

TEST_F(HistoryViewTests, ScopePickerSwitchesScopesAndADeletedBranchFallsBackToAllHistory) {
    repository_.commitFile("a.txt", "one\n", "first");
    repository_.createBranch("feature");
    repository_.checkout("feature");
    const std::string feature = repository_.commitFile("b.txt", "feature\n", "feature only");
    repository_.checkout("main");
    repository_.commitFile("a.txt", "two\n", "main only");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* scope = view->findChild<QComboBox*>("vandrel.history.scope");
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->count(), 2);
    EXPECT_EQ(scope->itemText(0), "All History");
    EXPECT_EQ(scope->itemText(1), "Current Branch");
    EXPECT_EQ(store->snapshot().history.size(), 3U);

    scope->setCurrentIndex(1);
    emit scope->activated(1);
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<HistoryScope::Head>(store->snapshot().historyScope.value) &&
               !store->isHistoryScopeLoading();
    }));
    EXPECT_EQ(store->snapshot().history.size(), 2U);
    // The table follows the store within the turn after it changed.
    EXPECT_TRUE(eventually([&] { return rowOf(*view, feature) == -1; }));

    // A branch chosen in the sidebar adds its own entry, without "refs/heads/".
    store->selectNavigatorItem("ref:refs/heads/feature", false);
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<HistoryScope::Reference>(store->snapshot().historyScope.value) &&
               !store->isHistoryScopeLoading() && scope->count() == 3;
    }));
    EXPECT_EQ(scope->itemText(2), "Branch \u00B7 \u2068feature\u2069");
    EXPECT_EQ(scope->currentIndex(), 2);
    EXPECT_TRUE(eventually([&] { return rowOf(*view, feature) == 0; }));

    // The branch goes away: the next refresh shows All History and says why.
    git({"branch", "-D", "feature"});
    refreshed(*store);
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<HistoryScope::AllHistory>(store->snapshot().historyScope.value);
    }));
    auto* banner = view->findChild<QLabel*>("vandrel.history.bannerText");
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), "The selected branch is no longer available. Showing All History.");
    EXPECT_EQ(scope->currentIndex(), 0);
    ASSERT_TRUE(testing::clickWhenReady(*view, "vandrel.history.bannerButton"));
    EXPECT_EQ(store->historyScopeNotice(), std::nullopt);

    scope->setCurrentIndex(0);
    emit scope->activated(0);
    EXPECT_TRUE(std::holds_alternative<HistoryScope::AllHistory>(store->snapshot().historyScope.value));
}

// While a scope loads, a screen reader meets the loading pill, named without its ellipsis, and none of
// the rows of the scope being replaced; the rows return with the new scope.
TEST_F(HistoryViewTests, WhileAScopeLoadsTheRowsAreNotReadAndThePillIs) {
    repository_.commitFile("a.txt", "one\n", "first");
    auto executor = std::make_shared<CountingExecutor>(repository_);
    session_ = openSession(repository_, executor);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* loading = view->findChild<QLabel*>("vandrel.history.loading");
    ASSERT_NE(loading, nullptr);
    const auto reads = [&](const QString& name) {
        bool found = false;
        testing::forEachAccessible(
            QAccessible::queryAccessibleInterface(view),
            [&](QAccessibleInterface& element) { found = found || element.text(QAccessible::Name) == name; });
        return found;
    };
    const QString row = QStringLiteral("Commit message: first");
    ASSERT_TRUE(reads(row));

    executor->hold([](const GitRequest& request) {
        return std::holds_alternative<GitRequest::History>(request.value());
    });
    // A scope read left held would keep its reader waiting past the test's end.
    const auto releaseRead = qScopeGuard([&] { executor->release(); });
    store->showHistory(HistoryScope::head(), std::string(RepositoryNavigatorItems::history), std::nullopt,
                       {});
    ASSERT_TRUE(eventually([&] { return executor->isHolding() && loading->isVisibleTo(view); }));
    ASSERT_TRUE(store->isHistoryScopeLoading());
    EXPECT_EQ(loading->text(), qtText(HistoryViewText::loadingHistory));
    EXPECT_TRUE(reads(QStringLiteral("Loading history")));
    EXPECT_FALSE(reads(row));

    executor->release();
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    EXPECT_TRUE(eventually([&] { return reads(row); }));
}

TEST_F(HistoryViewTests, GoToHEADSelectsTheHEADCommitAndIsDisabledOnAnUnbornBranch) {
    repository_.commitFile("a.txt", "one\n", "first");
    const GitObjectID head{repository_.headObjectID()};
    repository_.createBranch("later");
    repository_.checkout("later");
    repository_.commitFile("a.txt", "two\n", "newer than HEAD");
    repository_.checkout("main");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* goToHEAD = view->findChild<QToolButton*>("vandrel.history.goToHEAD");
    ASSERT_TRUE(goToHEAD->isEnabled());
    const std::int64_t focusBefore = store->historyFocusRequest();

    QTest::mouseClick(goToHEAD, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return store->selectedCommitID() == GitObjectID{head}; }));
    EXPECT_GT(store->historyFocusRequest(), focusBefore);
    ASSERT_TRUE(eventually([&] {
        const auto selected = view->table()->selectedCommit();
        return selected && selected->objectID == GitObjectID{head};
    }));

    // Without a commit on HEAD there is nowhere to go.
    git({"checkout", "--orphan", "unborn"});
    git({"rm", "-rf", "--cached", "."});
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return !goToHEAD->isEnabled(); }));
    EXPECT_EQ(goToHEAD->toolTip(), "HEAD has no commit yet");
    EXPECT_TRUE(view->findChild<QLabel*>("vandrel.history.head")
                    ->accessibleName()
                    .startsWith("No commits yet \u00B7 \u2068unborn\u2069"));
}

// Go to HEAD asks the table for the keyboard, which it takes a moment later when it shows the commit:
// only if nothing happened since. A click in between keeps the keyboard where the user put it.
TEST_F(HistoryViewTests, GoToHEADTakesTheKeyboardUnlessTheUserClickedBeforeTheTableShowedTheCommit) {
    repository_.commitFile("a.txt", "one\n", "first");
    const GitObjectID head{repository_.headObjectID()};
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* elsewhere = new QLineEdit(&window_);
    elsewhere->setGeometry(0, 0, 160, 24);
    elsewhere->show();
    elsewhere->raise();
    testing::activate(window_);
    HistoryTableView& table = *view->table();

    elsewhere->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(eventually([&] { return elsewhere->hasFocus(); }));
    store->goToHEAD();
    // The store tells its views on its next turn; the table shows the commit on the turn after that.
    QCoreApplication::sendPostedEvents(store.get(), QEvent::MetaCall);
    QTest::mouseClick(elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(80, 12));
    ASSERT_TRUE(eventually([&] {
        const auto selected = table.selectedCommit();
        return selected && selected->objectID == head;
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(elsewhere->hasFocus())
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className()
                                                   : "no focus");

    // Asked again with nothing in between, the table takes it.
    store->goToHEAD();
    EXPECT_TRUE(eventually([&] { return table.hasFocus(); }));
}

TEST_F(HistoryViewTests, UpstreamPartFollowsTheBranch) {
    repository_.commitFile("a.txt", "one\n", "first");
    const std::string base = repository_.headObjectID();
    repository_.commitFile("a.txt", "two\n", "local 1");
    repository_.commitFile("a.txt", "three\n", "local 2");
    const std::string local = repository_.headObjectID();
    // Three commits only the upstream has.
    git({"checkout", "--detach", base});
    for (int index = 0; index < 3; ++index) {
        repository_.commitFile("r.txt", std::to_string(index), "remote " + std::to_string(index));
    }
    const std::string remote = repository_.headObjectID();
    git({"checkout", "main"});
    git({"config", "remote.origin.url", (repository_.temporaryFolder() / "origin.git").string()});
    git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* head = view->findChild<QLabel*>("vandrel.history.head");

    struct Case {
        std::function<void()> arrange;
        std::string expected;
    };
    const std::vector<Case> cases{
        {[&] {}, "HEAD \u00B7 \u2068main\u2069 \u00B7 No upstream"},
        {[&] {
             git({"update-ref", "refs/remotes/origin/main", remote});
             git({"branch", "--set-upstream-to", "origin/main", "main"});
         },
         "HEAD \u00B7 \u2068main\u2069 \u00B7 \u21912 \u21933"},
        {[&] {
             git({"update-ref", "refs/remotes/origin/main", local});
         },
         "HEAD \u00B7 \u2068main\u2069 \u00B7 Synced"},
        {[&] {
             git({"update-ref", "-d", "refs/remotes/origin/main"});
         },
         "HEAD \u00B7 \u2068main\u2069 \u00B7 Gone"},
    };
    for (const Case& testCase : cases) {
        testCase.arrange();
        refreshed(*store);
        EXPECT_TRUE(eventually([&] { return head->accessibleName().toStdString() == testCase.expected; }))
            << testCase.expected << " but read " << head->accessibleName().toStdString();
    }
    // Detached HEAD: the commit's first eight characters and no upstream part.
    git({"checkout", "--detach", local});
    refreshed(*store);
    EXPECT_TRUE(eventually([&] {
        return head->accessibleName().toStdString() == "Detached HEAD \u00B7 " + local.substr(0, 8);
    }));
    EXPECT_EQ(view->findChild<QComboBox*>("vandrel.history.scope")->itemText(1), "Detached HEAD");
}

TEST_F(HistoryViewTests, ANewTagReloadsOnlyItsRow) {
    testing::importLinearHistory(repository_, 30);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableModel& model = view->table()->historyModel();
    const std::string tagged = repository_.revParse("main~5");
    const int row = rowOf(*view, tagged);
    ASSERT_EQ(row, 5);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    repository_.createTag("release", tagged);
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return !model.labelsAt(row).empty(); }));
    EXPECT_EQ(model.labelsAt(row), (std::vector<HistoryReferenceLabel>{
                                       {.name = "release", .kind = HistoryReferenceLabel::Kind::tag}}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().at(0).toModelIndex().row(), row);
    EXPECT_EQ(changes.front().at(1).toModelIndex().row(), row);
    // The tagged row grew for its chip; no other row changed height.
    EXPECT_GT(view->table()->rowHeight(row), 44);
    EXPECT_EQ(view->table()->resizedRowCount(), 2); // main's HEAD chip and the tag
}

TEST_F(HistoryViewTests, ReturnOpensCheckoutAndCopyingGivesTheFullOrShortID) {
    repository_.commitFile("a.txt", "one\n", "first");
    const std::string first = repository_.headObjectID();
    repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    CommitCheckoutPresenter presenter(&window_, store);
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    testing::activate(window_);
    table.setFocus();
    const int row = rowOf(*view, first);
    table.selectRow(row);
    ASSERT_TRUE(eventually([&] { return store->selectedCommitID() == GitObjectID{first}; }));

    QApplication::clipboard()->clear();
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), first);
    QMenu* menu = table.contextMenuForRow(row);
    auto* shortHash = menu->findChild<QAction*>("vandrel.commit.copyShortHash");
    ASSERT_NE(shortHash, nullptr);
    shortHash->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), first.substr(0, 8));
    delete menu;

    QTest::keyClick(&table, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return presenter.sheet() != nullptr && presenter.sheet()->isVisible(); }));
    presenter.sheet()->reject();
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
    QTest::keyClick(&table, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(eventually([&] { return presenter.sheet() != nullptr && presenter.sheet()->isVisible(); }));
}

// The cell of the commit's row in `column`, found on the accessibility bus from the row's description
// cell, which is read as the commit's message.
QAccessibleInterface* accessibleCell(HistoryTableView& table, const std::string& subject, int column) {
    QAccessibleInterface* description = testing::findAccessibleNamed(
        &table, QStringLiteral("Commit message: ") + QString::fromStdString(subject));
    if (description == nullptr || description->tableCellInterface() == nullptr) {
        return nullptr;
    }
    const int row = description->tableCellInterface()->rowIndex();
    // The bus reads the columns in an order of their own: the column is found by its header.
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(&table)->tableInterface();
    const QString header =
        table.historyModel().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    for (int read = 0; read < cells->columnCount(); ++read) {
        if (cells->columnDescription(read) == header) {
            return cells->cellAt(row, read);
        }
    }
    return nullptr;
}

// Whether the table shows the details of the commit with that subject.
bool showsDetailsOf(HistoryTableView& table, const std::string& subject) {
    const QPointer<QWidget> popup = table.detailsPopup();
    if (!popup || !popup->isVisible()) {
        return false;
    }
    const QList<QLabel*> lines = popup->findChildren<QLabel*>();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QLabel* line) { return line->text().toStdString() == subject; });
}

// The text on the clipboard after the action, or "before" when the action left it alone.
QString copiedBy(QAccessibleInterface* element, const QString& action) {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    testing::doAccessibleAction(element, action);
    return QApplication::clipboard()->text();
}

// A screen reader reads a row cell by cell in the table's column order on the bus: the subject first,
// then the hash, author and date, the graph lane last.
TEST_F(HistoryViewTests, TheBusReadsARowSubjectFirstAndItsGraphLaneLast) {
    repository_.commitFile("a.txt", "one\n", "first");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    ASSERT_TRUE(eventually([&] { return table.historyModel().rowCount() == 1; }));
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(&table)->tableInterface();
    ASSERT_NE(cells, nullptr);
    std::vector<QString> read;
    for (int column = 0; column < cells->columnCount(); ++column) {
        read.push_back(cells->columnDescription(column));
    }
    const QString graph =
        table.historyModel().headerData(HistoryTableModel::graph, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(read, (std::vector<QString>{"Description", "Commit", "Author", "Date", graph}));
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Name), "Commit message: first");
    EXPECT_TRUE(cells->cellAt(0, 4)->text(QAccessible::Name).startsWith("Commit graph lane "));
}

// On the accessibility bus every cell of a commit's row offers the commit's commands, as its menu items
// and keys do them, and the table offers those of the selected commit: without one they do nothing and
// the copies are disabled. The details Ctrl+I shows are a dialog on the bus, listed under the table
// while shown, whose lines read as their text and whose "Copy commit information" button opens its menu
// and offers its copies as actions of its own.
TEST_F(HistoryViewTests, RowsAndTheTableOfferTheCommitsCommandsAndItsDetailsAreADialogOnTheBus) {
    const std::string first = repository_.commitFile("a.txt", "one\n", "first");
    const std::string second = repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    CommitCheckoutPresenter presenter(&window_, store);
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    QAccessibleInterface* tableElement = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(tableElement, nullptr);
    const QStringList commands{"Show Commit Details", "Focus Review",    "Check Out Commit\u2026",
                               "Copy Commit Hash",    "Copy Short Hash", "Copy Subject"};

    table.clearSelection();
    ASSERT_TRUE(eventually([&] { return !store->selectedCommitID(); }));
    EXPECT_EQ(testing::accessibleActionNames(tableElement).mid(0, commands.size()), commands);
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(copiedBy(tableElement, command), "before");
    }
    EXPECT_EQ(table.detailsPopup(), nullptr);
    EXPECT_EQ(presenter.sheet(), nullptr);
    EXPECT_FALSE(store->isReviewFocused());

    // Each cell of a row that is not selected: the commands, then the selection's Toggle; each copy
    // writes its field alone, as plain text.
    for (int column = 0; column < HistoryTableModel::numberOfColumns; ++column) {
        QAccessibleInterface* cell = accessibleCell(table, "first", column);
        ASSERT_NE(cell, nullptr) << column;
        EXPECT_EQ(testing::accessibleActionNames(cell),
                  commands + QStringList{QAccessibleActionInterface::toggleAction()})
            << column;
    }
    QAccessibleInterface* author = accessibleCell(table, "first", HistoryTableModel::author);
    for (const auto& [action, text] :
         std::vector<std::pair<QString, std::string>>{{"Copy Commit Hash", first},
                                                      {"Copy Short Hash", first.substr(0, 8)},
                                                      {"Copy Subject", "first"}}) {
        SCOPED_TRACE(action.toStdString());
        EXPECT_EQ(copiedBy(author, action).toStdString(), text);
        EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    }
    testing::doAccessibleAction(accessibleCell(table, "first", HistoryTableModel::date),
                                "Show Commit Details");
    EXPECT_TRUE(showsDetailsOf(table, "first"));
    table.detailsPopup()->close();

    table.selectRow(rowOf(*view, first));
    ASSERT_TRUE(eventually([&] { return store->selectedCommitID() == GitObjectID{first}; }));
    EXPECT_EQ(copiedBy(tableElement, "Copy Subject"), "first");
    EXPECT_EQ(copiedBy(tableElement, "Copy Commit Hash").toStdString(), first);

    testing::activate(window_);
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_I, Qt::ControlModifier);
    QPointer<QWidget> popup = table.detailsPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    const auto dialogOnTheBus = [&] {
        return testing::findAccessible(
            &table, [](QAccessibleInterface* element) { return element->role() == QAccessible::Dialog; });
    };
    QAccessibleInterface* dialog = dialogOnTheBus();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->object(), popup.data());
    EXPECT_EQ(dialog->text(QAccessible::Name), "Commit Details");
    EXPECT_EQ(dialog->parent(), tableElement);
    for (const std::string& line : {std::string("first"), first}) {
        QAccessibleInterface* text = testing::findAccessibleNamed(popup, QString::fromStdString(line));
        ASSERT_NE(text, nullptr) << line;
        EXPECT_EQ(text->role(), QAccessible::StaticText);
    }
    QAccessibleInterface* copy = testing::findAccessibleNamed(popup, "Copy commit information");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->role(), QAccessible::Button);
    EXPECT_EQ(copiedBy(copy, "Copy Short Hash").toStdString(), first.substr(0, 8));
    EXPECT_EQ(copiedBy(copy, "Copy Subject"), "first");
    // Its press opens the menu of the three copies.
    QStringList menuItems;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* item : menu->actions()) {
                menuItems << item->text();
            }
            menu->close();
        }
    });
    testing::doAccessibleAction(copy, "Press");
    EXPECT_EQ(menuItems, (QStringList{"Copy Commit Hash", "Copy Short Hash", "Copy Subject"}));
    popup->close();
    ASSERT_TRUE(eventually([&] { return popup == nullptr; }));
    EXPECT_EQ(dialogOnTheBus(), nullptr);

    // A row's checkout selects its commit, then opens the sheet as Return does.
    testing::doAccessibleAction(accessibleCell(table, "second", HistoryTableModel::commit),
                                "Check Out Commit\u2026");
    ASSERT_TRUE(eventually([&] { return presenter.sheet() != nullptr && presenter.sheet()->isVisible(); }));
    EXPECT_EQ(store->selectedCommitID(), GitObjectID{second});
    ASSERT_TRUE(store->pendingCommitCheckoutPreview().has_value());
    EXPECT_EQ(store->pendingCommitCheckoutPreview()->targetSubject, "second");
    presenter.sheet()->reject();
}

// A row's "Compare with…" opens Compare with the row's commit as endpoint B.
TEST_F(HistoryViewTests, ARowsCompareWithOpensCompareWithItsCommit) {
    const std::string first = repository_.commitFile("a.txt", "one\n", "first");
    repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    std::unique_ptr<QMenu> menu(view->table()->contextMenuForRow(rowOf(*view, first)));
    QAction* compare = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Compare with\u2026")) {
            compare = action;
        }
    }
    ASSERT_NE(compare, nullptr);
    compare->trigger();
    EXPECT_EQ(store->selectedSection(), RepositorySection::compare);
    const auto* comparison = dynamic_cast<const RepositoryCompareStore*>(store->subStores().compare.get());
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(comparison->endpointB(), CompareEndpoint::commit(GitObjectID{first}));
}

// The description cell's tool tips show the repository's texts exactly: over the info mark its help,
// over a chip that reference, elsewhere the subject with every reference on a line of its own.
TEST_F(HistoryViewTests, TheDescriptionCellsToolTipsShowTheSubjectAndReferencesAsPlainText) {
    repository_.commitFile("a.txt", "one\n", "root");
    const std::string subject = "<b>Fix</b> R&D <!-- the rest";
    const std::string tip = repository_.commitFile("a.txt", "two\n", subject);
    repository_.createTag("<i>v1</i>");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    const int row = rowOf(*view, tip);
    ASSERT_GE(row, 0);
    QWidget& rows = *table.viewport();
    const QRectF cell(table.visualRect(table.historyModel().index(row, HistoryTableModel::description)));
    auto* delegate = qobject_cast<HistoryDescriptionDelegate*>(
        table.itemDelegateForColumn(HistoryTableModel::description));
    ASSERT_NE(delegate, nullptr);
    const HistoryDescriptionDelegate::ChipFrames frames = delegate->chipFrames(cell, row);
    ASSERT_EQ(frames.chips.size(), 2U);

    EXPECT_EQ(testing::shownToolTip(
                  rows, QPoint(static_cast<int>(cell.right()) - 15, static_cast<int>(cell.top()) + 15)),
              "Show full commit subject, branches, and tags (Ctrl+I)");
    EXPECT_EQ(testing::shownToolTip(rows, frames.chips[0].center().toPoint()), "HEAD: main");
    EXPECT_EQ(testing::shownToolTip(rows, frames.chips[1].center().toPoint()), "Tag: <i>v1</i>");
    EXPECT_EQ(testing::shownToolTip(
                  rows, QPoint(static_cast<int>(cell.left()) + 20, static_cast<int>(cell.top()) + 10)),
              subject + "\nHEAD: main\nTag: <i>v1</i>");
    testing::hideToolTip();
}

// On the accessibility bus the graph cell is an image of the commit's lane, with the current checkout as
// its value and a merge's parents as its help; the description cell reads the commit's references as its
// value and has its chips, and the overflow chip that counts them all, as buttons inside it that open
// the commit's details as a click on them does.
TEST_F(HistoryViewTests, TheGraphCellReadsAsAnImageAndTheDescriptionCellReadsItsReferencesAndChips) {
    repository_.commitFile("a.txt", "one\n", "root");
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("b.txt", "feature\n", "feature work");
    // More references than three rows of chips hold.
    for (int index = 10; index < 40; ++index) {
        repository_.createTag("release-candidate-" + std::to_string(index));
    }
    repository_.checkout("main");
    repository_.commitFile("a.txt", "two\n", "main work");
    git({"merge", "--no-ff", "-m", "merge feature", "feature"});
    const std::string merge = repository_.headObjectID();
    repository_.createTag("v1.0");
    git({"update-ref", "refs/remotes/origin/main", merge});
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    ASSERT_EQ(table.historyModel().rowCount(), 4);

    struct GraphCase {
        std::string subject;
        QString value;
        QString help;
    };
    for (const GraphCase& expected :
         std::vector<GraphCase>{{"merge feature", "Current checkout, HEAD " + QString::fromStdString(merge),
                                 "Merge commit with 2 parents"},
                                {"feature work", "", "Commit graph"},
                                {"root", "", "Commit graph"}}) {
        SCOPED_TRACE(expected.subject);
        QAccessibleInterface* graph = accessibleCell(table, expected.subject, HistoryTableModel::graph);
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->role(), QAccessible::Graphic);
        EXPECT_TRUE(graph->text(QAccessible::Name).startsWith("Commit graph lane "));
        EXPECT_EQ(graph->text(QAccessible::Value), expected.value);
        EXPECT_EQ(graph->text(QAccessible::Help), expected.help);
        EXPECT_EQ(graph->text(QAccessible::Description), expected.help);
    }
    EXPECT_EQ(accessibleCell(table, "merge feature", HistoryTableModel::graph)->text(QAccessible::Name),
              "Commit graph lane 1 of 2");

    const auto childNames = [](QAccessibleInterface* cell) {
        QStringList names;
        for (int index = 0; index < cell->childCount(); ++index) {
            names << cell->child(index)->text(QAccessible::Name);
        }
        return names;
    };
    QAccessibleInterface* mergeCell = accessibleCell(table, "merge feature", HistoryTableModel::description);
    ASSERT_NE(mergeCell, nullptr);
    EXPECT_EQ(mergeCell->text(QAccessible::Value), "HEAD: main, Tag: v1.0, Remote branch: origin/main");
    EXPECT_EQ(
        childNames(mergeCell),
        (QStringList{"Commit message: merge feature", "HEAD: main, Show all references",
                     "Tag: v1.0, Show all references", "Remote branch: origin/main, Show all references"}));
    QAccessibleInterface* rootCell = accessibleCell(table, "root", HistoryTableModel::description);
    ASSERT_NE(rootCell, nullptr);
    EXPECT_EQ(rootCell->text(QAccessible::Value), "");
    EXPECT_EQ(rootCell->childCount(), 0);

    // Thirty-one references: the chips that fit in three rows, in order, then the overflow chip.
    QAccessibleInterface* featureCell = accessibleCell(table, "feature work", HistoryTableModel::description);
    ASSERT_NE(featureCell, nullptr);
    const QStringList references = featureCell->text(QAccessible::Value).split(", ");
    ASSERT_EQ(references.size(), 31);
    EXPECT_TRUE(references.contains("Local branch: feature"));
    EXPECT_TRUE(references.contains("Tag: release-candidate-25"));
    // A screen reader reads a cell holding elements by its elements: the subject leads the chips.
    QStringList chips = childNames(featureCell);
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_EQ(chips.takeFirst(), featureCell->text(QAccessible::Name));
    EXPECT_EQ(featureCell->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(featureCell->childAt(featureCell->child(1)->rect().center().x(),
                                   featureCell->child(1)->rect().center().y()),
              featureCell->child(1));
    ASSERT_GE(chips.size(), 3);
    ASSERT_LT(chips.size(), 31);
    EXPECT_EQ(chips.back(), "Show all 31 branches and tags");
    for (int index = 0; index + 1 < chips.size(); ++index) {
        EXPECT_EQ(chips[index], references[index] + ", Show all references");
    }
    for (int index = 1; index < featureCell->childCount(); ++index) {
        QAccessibleInterface* chip = featureCell->child(index);
        SCOPED_TRACE(chip->text(QAccessible::Name).toStdString());
        EXPECT_EQ(chip->role(), QAccessible::Button);
        EXPECT_FALSE(chip->state().disabled);
        EXPECT_FALSE(chip->state().offscreen);
        EXPECT_TRUE(featureCell->rect().contains(chip->rect()));
        if (index > 1) {
            EXPECT_FALSE(chip->rect().intersects(featureCell->child(index - 1)->rect()));
        }
        EXPECT_EQ(testing::accessibleActionNames(chip), QStringList{"Press"});
    }
    for (const int chip : {1, featureCell->childCount() - 1}) {
        testing::doAccessibleAction(featureCell->child(chip), "Press");
        EXPECT_TRUE(showsDetailsOf(table, "feature work")) << chip;
        table.detailsPopup()->close();
    }
}

TEST_F(HistoryViewTests, TheTableKeepsItsChildWidgetCountFrom200To10000Rows) {
    testing::importLinearHistory(repository_, 10000);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    ASSERT_EQ(table.historyModel().rowCount(), 200);
    const auto widgets = [&] { return table.findChildren<QWidget*>().size(); };
    const qsizetype atFirstPage = widgets();
    scrollToEnd(*view, *store, 10000);
    EXPECT_EQ(widgets(), atFirstPage);
    // Rows keep the common height: no section of its own for any of them but HEAD's.
    EXPECT_EQ(table.resizedRowCount(), 1);
}

TEST_F(HistoryViewTests, ACommitThatLeftTheLoadedHistoryIsReadAgainInsteadOfDropped) {
    testing::importLinearHistory(repository_, 20);
    auto store = startedStore();
    showHistory(store);
    const GitObjectID selected{repository_.revParse("main~3")};
    store->selectCommit(selected);
    ASSERT_EQ(store->selectedCommitID(), selected);

    // A snapshot of the same scope whose history lost the selected commit.
    republished(*store, [&](RepositorySnapshot& snapshot) {
        std::vector<CommitSummary> kept;
        for (const CommitSummary& commit : snapshot.history) {
            if (commit.objectID != selected) {
                kept.push_back(commit);
            }
        }
        snapshot.history = kept;
    });
    EXPECT_TRUE(store->isHistoryScopeLoading());
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    EXPECT_EQ(store->selectedCommitID(), selected);
    EXPECT_EQ(store->snapshot().history.size(), 20U);
}

// A page's rows arrive with the end of its load: the store takes the page the load published from the
// load itself, not only from the session's events, which may come after the load has ended (here they
// never come: the store reads no events).
TEST_F(HistoryViewTests, APagesRowsArriveWithTheEndOfItsLoad) {
    testing::importLinearHistory(repository_, 250);
    auto store = RepositoryStore::make(configuration());
    static_cast<void>(session_->refreshAll({}));
    // The first page may be provisional; pages follow the ordered one.
    ASSERT_TRUE(eventually([&] { return !session_->currentSnapshot().isHistoryProvisional; }));
    store->handle(RepositoryEvent::snapshot(session_->currentSnapshot()));
    ASSERT_EQ(store->snapshot().history.size(), 200U);

    store->loadMoreHistory(200);
    ASSERT_TRUE(store->isLoadingMoreHistory());
    ASSERT_TRUE(eventually([&] { return !store->isLoadingMoreHistory(); }));
    EXPECT_FALSE(store->errorMessage()) << *store->errorMessage();
    EXPECT_EQ(store->snapshot().history.size(), 250U);
    EXPECT_FALSE(store->hasMoreHistory());
}

// Each page asked for without a pause after the one before is twice as large, up to the ceiling; a
// pause, or a scope loaded again, starts over at the first page's size.
TEST(HistoryPageGrowthTests, PagesFollowingWithoutAPauseDoubleUpToTheCeiling) {
    using Clock = HistoryPageGrowth::Clock;
    constexpr auto soon = HistoryPageGrowth::followingInterval;
    const Clock::time_point start{};
    HistoryPageGrowth growth;
    EXPECT_EQ(growth.nextPageSize(start), 200);

    Clock::time_point now = start;
    std::vector<std::int64_t> sizes;
    for (int page = 0; page < 11; ++page) {
        const std::int64_t size = growth.nextPageSize(now);
        sizes.push_back(size);
        now += 300ms;
        growth.notePageArrived(size, now);
        now += soon;
    }
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{200, 400, 800, 1'600, 3'200, 3'200, 3'200, 3'200, 3'200,
                                                3'200, 3'200}));

    EXPECT_EQ(growth.nextPageSize(now + 1ms), 200) << "a pause starts over";
    EXPECT_EQ(growth.nextPageSize(now), 3'200);
    growth.startOver();
    EXPECT_EQ(growth.nextPageSize(now), 200);
}

// Scrolling on as the pages come asks the session for larger and larger pages, and the history ends
// where a page comes back shorter than it was asked for.
TEST_F(HistoryViewTests, PagesGrowWhileTheUserScrollsOnWithoutAPause) {
    testing::importLinearHistory(repository_, 2'000);
    auto store = RepositoryStore::make(configuration());
    static_cast<void>(session_->refreshAll({}));
    ASSERT_TRUE(eventually([&] { return !session_->currentSnapshot().isHistoryProvisional; }));
    store->handle(RepositoryEvent::snapshot(session_->currentSnapshot()));
    ASSERT_EQ(store->snapshot().history.size(), 200U);

    const auto loadPage = [&] {
        store->loadMoreHistory(store->snapshot().history.size());
        ASSERT_TRUE(store->isLoadingMoreHistory());
        ASSERT_TRUE(eventually([&] { return !store->isLoadingMoreHistory(); }));
        ASSERT_FALSE(store->errorMessage()) << *store->errorMessage();
    };
    std::vector<std::size_t> loaded;
    for (int page = 0; page < 2; ++page) {
        loadPage();
        loaded.push_back(store->snapshot().history.size());
        scheduler_->advance(HistoryPageGrowth::followingInterval);
    }
    EXPECT_EQ(loaded, (std::vector<std::size_t>{200 + 200, 200 + 200 + 400}));
    EXPECT_TRUE(store->hasMoreHistory());

    // After a pause the next page is a first-size one again.
    scheduler_->advance(1ms);
    loadPage();
    EXPECT_EQ(store->snapshot().history.size(), 1'000U);

    for (int page = 0; page < 3 && store->hasMoreHistory(); ++page) {
        loadPage();
    }
    EXPECT_EQ(store->snapshot().history.size(), 2'000U);
    EXPECT_FALSE(store->hasMoreHistory());
    std::vector<std::string> subjects;
    for (const CommitSummary& commit : store->snapshot().history) {
        subjects.push_back(commit.subject);
    }
    EXPECT_EQ(subjects.front(), "commit 2000");
    EXPECT_EQ(subjects.back(), "commit 1");
    EXPECT_EQ(std::set<std::string>(subjects.begin(), subjects.end()).size(), 2'000U);
}

// The review beside History reads a commit's files once the selection rests on it: holding End walks
// the selection down page after page, and only the row the first press lands on and the oldest commit,
// where End can go no further, are read; a key held down until the keyboard moves elsewhere reads where
// it stopped.
TEST_F(HistoryViewTests, AHeldKeyReadsOnlyTheCommitsTheSelectionRestsOn) {
    testing::importLinearHistory(repository_, 2'000);
    const auto executor = std::make_shared<CountingExecutor>(repository_);
    session_ = openSession(repository_, executor);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    auto* detail = new CommitReviewDetail(store, nullptr, &window_);
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window_);
    detail->show();
    elsewhere->show();
    HistoryTableView& table = *view->table();
    HistoryTableModel& model = table.historyModel();
    const auto selectedRow = [&] {
        return store->selectedCommitID() ? model.rowOf(*store->selectedCommitID()) : -1;
    };
    const auto reads = [&] { return executor->runCount(GitRequest::Case::diffOverview); };
    const auto reviewsRow = [&](int row) {
        const CommitReviewStore& review = detail->review();
        return review.commit() && review.commit()->objectID == model.commitAt(row).objectID &&
               !review.isLoadingOverview();
    };
    const auto send = [&](Qt::Key key, QEvent::Type type, bool repeats) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeats);
        QApplication::sendEvent(&table, &event);
    };
    testing::activate(window_);
    table.setFocus();
    ASSERT_TRUE(eventually([&] { return table.hasFocus(); }));
    table.selectRow(0);
    ASSERT_TRUE(eventually([&] { return reviewsRow(0); }));
    const std::size_t readsBefore = reads();

    // The first press is read at once.
    send(Qt::Key_End, QEvent::KeyPress, false);
    const int firstRow = selectedRow();
    ASSERT_GT(firstRow, 0);
    ASSERT_TRUE(eventually([&] { return reviewsRow(firstRow); }));
    EXPECT_EQ(reads(), readsBefore + 1);

    // Each repeat goes to the last row loaded so far, whose nearing end asks for the next page.
    std::set<int> rowsPassed;
    for (int repeat = 0; repeat < 100 && (store->hasMoreHistory() || selectedRow() != model.rowCount() - 1);
         ++repeat) {
        const int rows = model.rowCount();
        send(Qt::Key_End, QEvent::KeyRelease, true);
        send(Qt::Key_End, QEvent::KeyPress, true);
        rowsPassed.insert(selectedRow());
        ASSERT_TRUE(eventually([&] {
            return !store->isLoadingMoreHistory() && (model.rowCount() > rows || !store->hasMoreHistory()) &&
                   model.rowCount() == static_cast<int>(store->snapshot().history.size());
        }));
    }
    ASSERT_EQ(selectedRow(), 1'999);
    EXPECT_GE(rowsPassed.size(), 2U);
    // End can go no further than the oldest commit of the whole history: the selection rests there at
    // once, with the key still held and no time passing, and none of the rows passed over was read.
    ASSERT_TRUE(eventually([&] { return reviewsRow(1'999); }));
    EXPECT_EQ(reads(), readsBefore + 2);

    send(Qt::Key_End, QEvent::KeyRelease, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads(), readsBefore + 2);

    // Up held, then the keyboard goes elsewhere before the key is let go.
    send(Qt::Key_Up, QEvent::KeyPress, false);
    ASSERT_TRUE(eventually([&] { return reviewsRow(1'998); }));
    for (int repeat = 0; repeat < 3; ++repeat) {
        send(Qt::Key_Up, QEvent::KeyRelease, true);
        send(Qt::Key_Up, QEvent::KeyPress, true);
    }
    ASSERT_EQ(selectedRow(), 1'995);
    ASSERT_TRUE(
        eventually([&] { return detail->review().commit()->objectID == model.commitAt(1'995).objectID; }));
    EXPECT_EQ(reads(), readsBefore + 3);
    elsewhere->setFocus();
    ASSERT_TRUE(eventually([&] { return reviewsRow(1'995); }));
    EXPECT_EQ(reads(), readsBefore + 4);

    // Down held on, the selection staying put for a moment rests it as well.
    table.setFocus();
    ASSERT_TRUE(eventually([&] { return table.hasFocus(); }));
    send(Qt::Key_Down, QEvent::KeyPress, false);
    ASSERT_TRUE(eventually([&] { return reviewsRow(1'996); }));
    send(Qt::Key_Down, QEvent::KeyRelease, true);
    send(Qt::Key_Down, QEvent::KeyPress, true);
    ASSERT_EQ(selectedRow(), 1'997);
    scheduler_->advance(RepositoryStore::commitSelectionRestDelay - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->review().isLoadingOverview());
    scheduler_->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(eventually([&] { return reviewsRow(1'997); }));
    EXPECT_EQ(reads(), readsBefore + 6);
}

// With End held, each page the table shows asks for the next one at once, so Git's walk never waits on
// the key's repeat rate; a press of End that is let go asks for no more than the rows it shows need.
TEST_F(HistoryViewTests, HoldingEndAsksForEachNextPageAsSoonAsOneArrives) {
    testing::importLinearHistory(repository_, 2'000);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    HistoryTableModel& model = table.historyModel();
    const auto send = [&](QEvent::Type type, bool repeats) {
        QKeyEvent event(type, Qt::Key_End, Qt::NoModifier, QString(), repeats);
        QApplication::sendEvent(&table, &event);
    };
    const auto settled = [&] {
        return !store->isLoadingMoreHistory() &&
               model.rowCount() == static_cast<int>(store->snapshot().history.size());
    };
    testing::activate(window_);
    table.setFocus();
    table.selectRow(0);

    // A tap of End: the page its last row asks for, and no more.
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, false);
    ASSERT_TRUE(eventually(settled));
    ASSERT_LT(model.rowCount(), 2'000);

    // Held: one repeat, then the pages follow one another to the oldest commit.
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    EXPECT_TRUE(eventually([&] { return settled() && !store->hasMoreHistory(); }));
    EXPECT_EQ(model.rowCount(), 2'000);
}

// End held down asks for each next page from its first press on, while the keyboard waits before it
// repeats the key: the walk does not wait out that pause either.
TEST_F(HistoryViewTests, EndHeldAsksForThePagesBeforeTheKeyRepeats) {
    testing::importLinearHistory(repository_, 2'000);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    testing::activate(window_);
    table.setFocus();
    table.selectRow(0);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&table, &press);
    EXPECT_TRUE(eventually([&] {
        return !store->isLoadingMoreHistory() && !store->hasMoreHistory() &&
               table.historyModel().rowCount() == 2'000;
    }));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&table, &release);
}

// Rows are measured from their subjects' characters as they arrive, and laid out as they come into view:
// every row in view has the height its laid-out subject gives it, wherever the table is scrolled to and
// however it got there, and End shows the last row whole.
TEST_F(HistoryViewTests, RowsInViewHaveTheHeightsOfTheirLaidOutSubjects) {
    // Subjects of one to several lines in the Description column, some with words longer than a line.
    const std::vector<std::string> words{
        "history", "reader", "pages", "through", "merges", "whose", "parents", "lie",
        "far",     "apart",  "and",   "Teach",   "the",    "graph", "to",      "configuration-file-readers"};
    testing::HistoryImport history;
    constexpr int count = 450;
    for (int index = 0; index < count; ++index) {
        std::string subject = "change " + std::to_string(index);
        for (int word = 0; word < index * 7 % 41; ++word) {
            subject += " " + words[static_cast<std::size_t>(index + word * 3) % words.size()];
        }
        if (index % 29 == 0) {
            subject += " " + std::string(60, 'w');
        }
        history.commit("refs/heads/main", subject);
    }
    history.run(repository_);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    HistoryTableModel& model = table.historyModel();
    scrollToEnd(*view, *store, count);

    // The rows seen in view taller than the common height.
    std::set<int> tallRows;
    const auto expectRowsInViewLaidOut = [&](const std::string& where) {
        SCOPED_TRACE(where);
        const int last = table.rowAt(table.viewport()->height() - 1);
        const double width = table.columnWidth(HistoryTableModel::description);
        for (int row = table.rowAt(0); row >= 0 && row <= (last >= 0 ? last : count - 1); ++row) {
            const QString subject = QString::fromStdString(model.commitAt(row).subject);
            EXPECT_EQ(table.rowHeight(row),
                      static_cast<int>(std::ceil(HistoryCommitGeometry::rowHeight(
                          subject, model.labelsAt(row), VandrelDensity::comfortable, width))))
                << "row " << row;
            if (table.rowHeight(row) > 44) {
                tallRows.insert(row);
            }
        }
    };
    for (int row = 0; row < count; row += 23) {
        table.scrollTo(model.index(row, HistoryTableModel::description), QAbstractItemView::PositionAtTop);
        expectRowsInViewLaidOut("scrolled to row " + std::to_string(row));
    }
    EXPECT_GT(tallRows.size(), 50U);
    // Dragged by the scroll bar: the rows in view are laid out before they are drawn.
    for (const int value :
         {table.verticalScrollBar()->maximum() / 3, table.verticalScrollBar()->maximum() / 2}) {
        table.verticalScrollBar()->setValue(value);
        table.viewport()->repaint();
        expectRowsInViewLaidOut("the scroll bar at " + std::to_string(value));
    }

    testing::activate(window_);
    table.setFocus();
    table.selectRow(0);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&table, &end);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&table, &release);
    const QRect lastRow = table.visualRect(model.index(count - 1, HistoryTableModel::description));
    EXPECT_GE(lastRow.top(), 0);
    EXPECT_LE(lastRow.bottom(), table.viewport()->height() - 1);
    expectRowsInViewLaidOut("at the end");
}

// Home and End go to the first and the last row; no key and no click on a cell scrolls the columns
// sideways, so the graph and the subjects stay where the user sees them.
TEST_F(HistoryViewTests, HomeAndEndGoToTheFirstAndLastRowAndNothingScrollsTheColumnsSideways) {
    testing::importLinearHistory(repository_, 60);
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    // Narrower than all the columns at their least: the text columns lie behind a horizontal scroll.
    window_.resize(520, 700);
    view->resize(window_.size());
    HistoryTableView& table = *view->table();
    HistoryTableModel& model = table.historyModel();
    ASSERT_EQ(model.rowCount(), 60);
    QScrollBar& sideways = *table.horizontalScrollBar();
    ASSERT_TRUE(eventually([&] { return sideways.maximum() > 0; }));
    const auto selectedRow = [&] {
        return store->selectedCommitID() ? model.rowOf(*store->selectedCommitID()) : -1;
    };
    testing::activate(window_);
    table.setFocus();
    table.selectRow(0);
    ASSERT_EQ(selectedRow(), 0);

    QTest::keyClick(&table, Qt::Key_End);
    EXPECT_EQ(selectedRow(), 59);
    EXPECT_LT(table.rowViewportPosition(59), table.viewport()->height());
    EXPECT_GE(table.rowViewportPosition(59), 0);
    EXPECT_EQ(sideways.value(), 0);
    QTest::keyClick(&table, Qt::Key_Home);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(table.rowViewportPosition(0), 0);
    QTest::keyClick(&table, Qt::Key_Right);
    QTest::keyClick(&table, Qt::Key_Right);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(sideways.value(), 0);

    // The Author cell shows only its start: clicking it selects its row and scrolls nothing.
    const int author = table.columnViewportPosition(HistoryTableModel::author);
    ASSERT_LT(author + 5, table.viewport()->width());
    ASSERT_GT(author + table.columnWidth(HistoryTableModel::author), table.viewport()->width());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      QPoint(author + 5, table.rowViewportPosition(3) + table.rowHeight(3) / 2));
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(sideways.value(), 0);
    // Scrolled by the user, the columns stay put when the selection moves.
    sideways.setValue(sideways.maximum());
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(selectedRow(), 4);
    EXPECT_EQ(sideways.value(), sideways.maximum());
}

// All columns fit side by side as long as the Description can keep its minimum; the table's preferred
// width shows every subject on one line with every column.
TEST_F(HistoryViewTests, TheColumnsFitSideBySideAndThePreferredWidthShowsEachSubjectOnOneLine) {
    repository_.commitFile("a.txt", "one\n", "Start the project with a readme and a license file");
    repository_.commitFile("a.txt", "two\n",
                           "Teach the importer to read configuration files written by older releases");
    repository_.commitFile("a.txt", "three\n", "Fix a typo");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    const auto othersAndGraph = [&] {
        return table.columnWidth(HistoryTableModel::graph) + table.columnWidth(HistoryTableModel::commit) +
               table.columnWidth(HistoryTableModel::author) + table.columnWidth(HistoryTableModel::date);
    };
    // Room for the Description between its minimum (240) and its usual width (340).
    const int width = othersAndGraph() + 290 + 2 * table.frameWidth();
    view->resize(width, 700);
    ASSERT_TRUE(eventually([&] { return table.width() == width; }));
    ASSERT_TRUE(eventually([&] {
        return table.columnWidth(HistoryTableModel::description) ==
               table.viewport()->width() - othersAndGraph();
    }));
    EXPECT_TRUE(eventually([&] { return table.horizontalScrollBar()->maximum() == 0; }));

    // At its preferred width the longest subject takes one line: every row (HEAD's chip aside) keeps the
    // common height.
    view->resize(table.preferredWidth(), 700);
    ASSERT_TRUE(eventually([&] { return table.width() == table.preferredWidth(); }));
    EXPECT_TRUE(eventually([&] { return table.horizontalScrollBar()->maximum() == 0; }));
    for (int row = 1; row < table.historyModel().rowCount(); ++row) {
        EXPECT_EQ(table.rowHeight(row), 44) << row;
    }
    EXPECT_EQ(view->sizeHint().width(), table.preferredWidth());
}

// Rows that come to need the scroll bar have it, and the Description column fitted beside it, as soon as
// they are there: a paint right after them does not draw them under where the bar goes, as wide as the
// whole list, to draw them again a turn later.
TEST_F(HistoryViewTests, RowsThatNeedTheScrollBarHaveItAndFittedColumnsAsSoonAsTheyArrive) {
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    view->resize(1100, 320);
    ASSERT_TRUE(eventually([&] { return table.height() < 320; }));
    ASSERT_FALSE(table.verticalScrollBar()->isVisible());
    for (int index = 0; index < 14; ++index) {
        repository_.commitFile("a.txt", std::to_string(index) + "\n", "Change " + std::to_string(index));
    }
    struct Laid {
        bool scrollBar;
        int columns;
        int viewport;
    };
    std::optional<Laid> afterRows;
    const auto look = [&] {
        if (afterRows) {
            return;
        }
        int columns = 0;
        for (int column = 0; column < HistoryTableModel::numberOfColumns; ++column) {
            columns += table.columnWidth(column);
        }
        afterRows = Laid{table.verticalScrollBar()->isVisible(), columns, table.viewport()->width()};
    };
    // Looked at on the turn after the rows came, before anything else.
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&table.historyModel(), &QAbstractItemModel::modelReset, &receiver, look,
                     Qt::QueuedConnection);
    QObject::connect(&table.historyModel(), &QAbstractItemModel::rowsInserted, &receiver, look,
                     Qt::QueuedConnection);
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return afterRows.has_value(); }));
    EXPECT_TRUE(afterRows->scrollBar);
    EXPECT_EQ(afterRows->columns, afterRows->viewport);
}

// A row's tool tip is the size of its lines, and goes as soon as the pointer leaves the cell.
TEST_F(HistoryViewTests, ARowsToolTipFitsItsTextAndGoesWhenThePointerLeavesTheCell) {
    repository_.commitFile("a.txt", "one\n", "first");
    repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    QWidget* rows = table.viewport();
    const QModelIndex cell = table.historyModel().index(1, HistoryTableModel::author);
    const QPoint inside = table.visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, inside, rows->mapToGlobal(inside));
    QApplication::sendEvent(rows, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString expected = table.historyModel().data(cell, Qt::ToolTipRole).toString();
    EXPECT_EQ(QToolTip::text(), expected);
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            tip = widget;
        }
    }
    ASSERT_NE(tip, nullptr);
    const QFontMetrics metrics(tip->font());
    int widest = 0;
    for (const QString& line : expected.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int lines = static_cast<int>(expected.count(QLatin1Char('\n'))) + 1;
    // A frame and a margin around the text, no more.
    EXPECT_LE(tip->width(), widest + 24);
    EXPECT_LE(tip->height(), lines * metrics.lineSpacing() + 24);

    // Over the next row the tip goes.
    const QPoint below = table.visualRect(table.historyModel().index(0, HistoryTableModel::author)).center();
    QMouseEvent move(QEvent::MouseMove, below, rows->mapToGlobal(below), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    EXPECT_TRUE(eventually([] { return !QToolTip::isVisible(); }));
}

// The text of the menu item that a context menu request on `widget` shows first, after triggering the
// item with that object name: the menu is run by the request itself.
void chooseFromContextMenu(QWidget* widget, const QString& itemName) {
    QTimer::singleShot(0, [itemName] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (auto* item = menu->findChild<QAction*>(itemName)) {
                item->trigger();
            }
            menu->close();
        }
    });
    emit widget->customContextMenuRequested(QPoint(4, 4));
}

// Clicks as the window system delivers them, through the widget's window: a popup open then sees a click
// outside it, and a double click comes as a press, a release, a second press as a double click and a
// release, as from a mouse.
void clickThroughTheWindow(QWidget* widget, const QPoint& point) {
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(point)));
}

void doubleClickThroughTheWindow(QWidget* widget, const QPoint& point) {
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(point)));
}

QStringList referenceRows(const QWidget& details) {
    QStringList rows;
    for (const QLabel* row : details.findChildren<QLabel*>("vandrel.commit.details.reference")) {
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
        rows << row->text();
    }
    return rows;
}

// A row's details are the commit in full in a 480 x 380 popup beside the row: subject, hash, author,
// the dates and every reference with its own Copy Reference, in its context menu and on the bus. They
// close at a click outside them, when the table opens another commit's, and when the rows change.
TEST_F(HistoryViewTests, ARowsDetailsShowTheCommitInFullAndCopyEachReference) {
    const std::string first = repository_.commitFile("a.txt", "one\n", "first");
    repository_.writeFile("a.txt", "two\n");
    repository_.stageAll();
    git({"commit", "-m", "second", "--date=2001-02-03T04:05:06"});
    const std::string second = repository_.headObjectID();
    repository_.createTag("v1.0");
    git({"update-ref", "refs/remotes/origin/main", second});
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    testing::activate(window_);
    table.setFocus();
    table.selectRow(rowOf(*view, second));
    ASSERT_TRUE(eventually([&] { return store->selectedCommitID() == GitObjectID{second}; }));

    QTest::keyClick(&table, Qt::Key_I, Qt::ControlModifier);
    QPointer<HistoryCommitDetails> details = qobject_cast<HistoryCommitDetails*>(table.detailsPopup());
    ASSERT_TRUE(details && details->isVisible());
    EXPECT_EQ(details->size(), QSize(480, 380));
    EXPECT_TRUE(details->windowFlags().testFlag(Qt::Popup));
    EXPECT_NE(details->findChild<QScrollArea*>("vandrel.commit.details.scroll"), nullptr);
    // Beside the row's description: at its right edge, or at its left where the screen has no room on the
    // right, and on the screen.
    const QRect cell =
        table.visualRect(table.historyModel().index(rowOf(*view, second), HistoryTableModel::description));
    const QRect anchor(table.viewport()->mapToGlobal(cell.topLeft()), cell.size());
    const QRect screen = table.screen()->availableGeometry();
    const QRect shown = details->frameGeometry();
    if (anchor.right() + 1 + shown.width() <= screen.right()) {
        EXPECT_EQ(shown.left(), anchor.right() + 1);
    } else {
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
    }
    const auto line = [&](const char* name) {
        const QLabel* label = details->findChild<QLabel*>(name);
        return label != nullptr ? label->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(line("vandrel.commit.details.subject"), "second");
    EXPECT_EQ(line("vandrel.commit.details.objectID"), second);
    EXPECT_TRUE(line("vandrel.commit.details.committed").starts_with("Committed "));
    // Authored in 2001, committed now.
    EXPECT_TRUE(line("vandrel.commit.details.authored").starts_with("Authored "));
    EXPECT_NE(line("vandrel.commit.details.authored").find("2001"), std::string::npos);
    EXPECT_EQ(line("vandrel.commit.details.referenceCount"), "Branches & Tags (3)");
    EXPECT_EQ(details->findChild<QLabel*>("vandrel.commit.details.noReferences"), nullptr);
    EXPECT_EQ(referenceRows(*details),
              (QStringList{"HEAD: main", "Tag: v1.0", "Remote branch: origin/main"}));

    // They open on the subject; Tab walks the lines, each reference and the Copy menu, and around.
    ASSERT_NE(details->focusWidget(), nullptr);
    EXPECT_EQ(details->focusWidget()->objectName(), "vandrel.commit.details.subject");
    details->activateWindow();
    details->focusWidget()->setFocus();
    QStringList walked;
    for (int step = 0; step < 8; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        walked << focused->objectName().remove("vandrel.commit.details.");
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, (QStringList{"subject", "objectID", "author", "reference", "reference", "reference",
                                   "copy", "subject"}));

    // Each reference row copies its short name: from its context menu, and from its action on the bus.
    const QList<QLabel*> rows = details->findChildren<QLabel*>("vandrel.commit.details.reference");
    ASSERT_EQ(rows.size(), 3);
    for (const auto& [row, name] : std::vector<std::pair<QLabel*, QString>>{
             {rows[0], "main"}, {rows[1], "v1.0"}, {rows[2], "origin/main"}}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(row->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QApplication::clipboard()->setText(QStringLiteral("before"));
        chooseFromContextMenu(row, "vandrel.commit.details.copyReference");
        EXPECT_EQ(QApplication::clipboard()->text(), name);
        EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
        QAccessibleInterface* element = testing::findAccessibleNamed(details, row->text());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::StaticText);
        EXPECT_EQ(copiedBy(element, "Copy Reference"), name);
    }
    // A dialog on the bus under the table.
    QAccessibleInterface* dialog = testing::findAccessible(
        &table, [](QAccessibleInterface* element) { return element->role() == QAccessible::Dialog; });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->object(), details.data());
    EXPECT_EQ(dialog->parent(), QAccessible::queryAccessibleInterface(&table));

    // Another commit's details take their place: one without references says so.
    QMenu* menu = table.contextMenuForRow(rowOf(*view, first));
    menu->actions().front()->trigger();
    delete menu;
    EXPECT_TRUE(eventually([&] { return details == nullptr || !details->isVisible(); }));
    details = qobject_cast<HistoryCommitDetails*>(table.detailsPopup());
    ASSERT_TRUE(details && details->isVisible());
    EXPECT_EQ(line("vandrel.commit.details.subject"), "first");
    EXPECT_EQ(line("vandrel.commit.details.referenceCount"), "Branches & Tags (0)");
    EXPECT_EQ(line("vandrel.commit.details.noReferences"), "No branches or tags point to this commit.");
    EXPECT_EQ(details->findChild<QLabel*>("vandrel.commit.details.authored"), nullptr);

    // A click outside them closes them.
    clickThroughTheWindow(table.viewport(), QPoint(5, 5));
    EXPECT_TRUE(eventually([&] { return details == nullptr || !details->isVisible(); }));

    // New rows close them too: they describe the rows as they were.
    table.showDetailsForSelectedRow();
    details = qobject_cast<HistoryCommitDetails*>(table.detailsPopup());
    ASSERT_TRUE(details && details->isVisible());
    repository_.createTag("v2.0", first);
    refreshed(*store);
    EXPECT_TRUE(eventually([&] { return details == nullptr || !details->isVisible(); }));
}

// A double click on a row checks its commit out once, as Return does; one on the row's info mark opens
// and closes its details instead, and one below the rows does nothing.
TEST_F(HistoryViewTests, ADoubleClickOnARowChecksItsCommitOut) {
    repository_.commitFile("a.txt", "one\n", "first");
    const std::string first = repository_.headObjectID();
    const std::string second = repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    CommitCheckoutPresenter presenter(&window_, store);
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    testing::activate(window_);
    QWidget* rows = table.viewport();
    const auto doubleClick = [&](const QPoint& point) { doubleClickThroughTheWindow(rows, point); };
    const auto pointIn = [&](const std::string& commit, int column) {
        return table.visualRect(table.historyModel().index(rowOf(*view, commit), column)).center();
    };

    doubleClick(pointIn(first, HistoryTableModel::author));
    ASSERT_TRUE(eventually([&] { return presenter.sheet() != nullptr && presenter.sheet()->isVisible(); }));
    EXPECT_EQ(store->selectedCommitID(), GitObjectID{first});
    ASSERT_TRUE(store->pendingCommitCheckoutPreview().has_value());
    EXPECT_EQ(store->pendingCommitCheckoutPreview()->targetSubject, "first");
    presenter.sheet()->reject();
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));

    // Counted at the table: once per double click, wherever on the row but its details affordances.
    std::vector<GitObjectID> checkouts;
    HistoryTableActions counting;
    counting.checkout = [&](const CommitSummary& commit) { checkouts.push_back(commit.objectID); };
    table.setActions(counting);
    doubleClick(pointIn(second, HistoryTableModel::date));
    EXPECT_EQ(checkouts, std::vector<GitObjectID>{GitObjectID{second}});
    const QRect description =
        table.visualRect(table.historyModel().index(rowOf(*view, second), HistoryTableModel::description));
    const QPoint infoMark(description.right() - 15, description.top() + 15);
    auto* delegate = qobject_cast<HistoryDescriptionDelegate*>(
        table.itemDelegateForColumn(HistoryTableModel::description));
    ASSERT_TRUE(delegate->opensDetailsAt(QRectF(description), rowOf(*view, second), QPointF(infoMark)));
    doubleClick(infoMark);
    EXPECT_EQ(checkouts.size(), 1U);
    if (table.detailsPopup() != nullptr) {
        table.detailsPopup()->close();
    }
    doubleClick(QPoint(20, rows->height() - 3));
    EXPECT_EQ(checkouts.size(), 1U);
    doubleClick(pointIn(first, HistoryTableModel::commit));
    EXPECT_EQ(checkouts, (std::vector<GitObjectID>{GitObjectID{second}, GitObjectID{first}}));
}

// A graph of 66 lanes, as wide histories have, leaves the Description column half of the table: the Graph
// column says it is partially hidden, all columns stay side by side, and a width the user drags the
// column to stands through a resize and a new commit.
TEST_F(HistoryViewTests, AWideGraphLeavesTheDescriptionHalfTheTableAndADraggedWidthStands) {
    const std::string root = repository_.commitFile("a.txt", "root\n", "root");
    const auto line = [](std::string text) {
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    };
    const std::string tree = line(git({"rev-parse", "HEAD^{tree}"}));
    std::vector<std::string> merge{"commit-tree", tree, "-m", "Merge 66 sides"};
    for (int side = 0; side < 66; ++side) {
        merge.insert(
            merge.end(),
            {"-p", line(git({"commit-tree", tree, "-p", root, "-m", "side " + std::to_string(side)}))});
    }
    git({"update-ref", "refs/heads/main", line(git(merge))});
    auto store = startedStore();
    HistoryView* view = showHistory(store);
    HistoryTableView& table = *view->table();
    HistoryTableModel& model = table.historyModel();
    ASSERT_EQ(model.maximumLaneCount(), 66);
    const auto header = [&](int role) {
        return model.headerData(HistoryTableModel::graph, Qt::Horizontal, role).toString();
    };
    const QString lanes = QStringLiteral("Graph \u00B7 66 lanes");
    const QString hidden =
        lanes + QStringLiteral(". Graph is partially hidden. Widen the column or choose Show Commit Graph.");

    view->resize(1600, 700);
    ASSERT_TRUE(eventually([&] { return table.width() == 1600; }));
    ASSERT_TRUE(eventually([&] {
        return 2 * table.columnWidth(HistoryTableModel::description) >= table.width();
    })) << table.columnWidth(HistoryTableModel::graph)
        << " graph, " << table.columnWidth(HistoryTableModel::description) << " description";
    EXPECT_LT(table.columnWidth(HistoryTableModel::graph), table.naturalGraphWidth());
    EXPECT_EQ(header(Qt::DisplayRole), QStringLiteral("Graph \u203A"));
    EXPECT_EQ(header(Qt::ToolTipRole), hidden);
    EXPECT_EQ(header(Qt::AccessibleTextRole), hidden);
    EXPECT_TRUE(eventually([&] { return table.horizontalScrollBar()->maximum() == 0; }));
    // Narrower, the graph gives way again.
    view->resize(1100, 700);
    ASSERT_TRUE(eventually([&] { return table.width() == 1100; }));
    EXPECT_TRUE(
        eventually([&] { return 2 * table.columnWidth(HistoryTableModel::description) >= table.width(); }));

    // Dragged wide enough for every lane, the graph keeps its width and says so.
    table.horizontalHeader()->resizeSection(HistoryTableModel::graph, 900);
    EXPECT_EQ(table.columnWidth(HistoryTableModel::graph), 900);
    EXPECT_EQ(header(Qt::DisplayRole), lanes);
    EXPECT_EQ(header(Qt::ToolTipRole), lanes);
    view->resize(1600, 700);
    ASSERT_TRUE(eventually([&] { return table.width() == 1600; }));
    repository_.commitFile("a.txt", "next\n", "next");
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return model.rowCount() == 69; }));
    EXPECT_EQ(table.columnWidth(HistoryTableModel::graph), 900);
    EXPECT_EQ(header(Qt::ToolTipRole), lanes);
}

// A table so narrow that the graph takes its whole width shows the commit text when it first lays out
// its columns.
TEST_F(HistoryViewTests, ATableTheGraphFillsOpensOnTheCommitText) {
    repository_.commitFile("a.txt", "one\n", "first");
    repository_.commitFile("a.txt", "two\n", "second");
    auto store = startedStore();
    store->selectSection(RepositorySection::history);
    QWidget window;
    window.resize(120, 400);
    auto* view = new HistoryView(store, &window);
    view->setMinimumSize(0, 0);
    view->resize(window.size());
    window.show();
    HistoryTableView& table = *view->table();
    ASSERT_TRUE(eventually([&] { return table.historyModel().rowCount() == 2; }));
    ASSERT_LT(table.viewport()->width(), table.columnWidth(HistoryTableModel::graph) + 80);
    EXPECT_TRUE(eventually([&] {
        return table.horizontalScrollBar()->value() == table.columnWidth(HistoryTableModel::graph);
    })) << table.horizontalScrollBar()->value();
}

} // namespace history_view_tests
} // namespace vandrel
