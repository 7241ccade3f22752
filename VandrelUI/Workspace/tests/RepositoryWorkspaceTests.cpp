/*
 * Exercises the repository workspace window, from its layout and routing rules up to real windows
 * over temporary Git repositories. The first tests feed tables of inputs to free functions. The
 * others use a fixture whose show() puts a RepositoryWorkspaceView over a store; a test then
 * changes the store, clicks a widget or alters the repository from outside, and polls with
 * eventually until the window follows. Commits, tags and remotes that the window should know from
 * the start are made before the store starts, and later ones need a refresh. Tests that open
 * several windows in turn drop the window and the session before they build the next store.
 */
#include "TestSupport/AnotherUser.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"
#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/PopoverPlacementTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/History/HistoryCells.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitActionMenu.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceRules.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel {
namespace repository_workspace_tests {

using namespace store_testing;
using testing::eventually;

// NaN compares unequal even to itself, so code that has to recognise this value asks std::isnan
// instead of comparing with the constant.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A stored width is raised to its column's least width and replaced when it is not finite. For the
// sidebar 150 becomes 200, 420 stays, and both NaN and infinity give 300; an infinite content
// width gives 600 instead.
TEST(RepositoryWorkspaceRuleTests, ColumnWidthsFollowTheStoredWidthsAndTheirSection) {
    using enum RepositorySection;
    struct Case {
        const char* name;
        RepositoryColumnWidths widths;
        RepositoryColumnWidths expected;
    };
    // The expected triples read as least, starting and greatest width. History's content may go
    // down to 180 where the other sections listed stop at 240. The operation row shows a case of
    // its own: its starting width is the third argument, 90, taken as it is although it lies below
    // the least width of 240.
    const Case cases[] = {
        {"sidebar raised", sidebarColumnWidths(150), {200, 200, 1200}},
        {"sidebar kept", sidebarColumnWidths(420), {200, 420, 1200}},
        {"sidebar NaN", sidebarColumnWidths(notANumber), {200, 300, 1200}},
        {"sidebar infinite", sidebarColumnWidths(infinity), {200, 300, 1200}},
        {"history content raised", contentColumnWidths(history, 100, 0), {180, 180, 1200}},
        {"content raised", contentColumnWidths(workingCopy, 100, 0), {240, 240, 1200}},
        {"content infinite", contentColumnWidths(branches, infinity, 0), {240, 600, 1200}},
        {"operation width as stored", contentColumnWidths(operation, 100, 90), {240, 90, 1200}},
        {"history detail without commit", detailColumnWidths(history, false), {240, 320, 1200}},
        {"history detail with commit", detailColumnWidths(history, true), {240, 640, 1200}},
        {"working copy detail", detailColumnWidths(workingCopy, false), {240, 640, 1200}},
    };
    for (const Case& entry : cases) {
        // The row's name is streamed into the message because all rows share this one line, and a
        // bare mismatch would not say which of them failed.
        EXPECT_EQ(entry.widths, entry.expected) << entry.name;
    }
}

// The rules are tried in an order, so most rows set flags that point to different routes and
// expect the one that wins. Compare, tags and stashes are decided by the section alone, whatever
// else is set; a conflict document then wins over a selected change, and with nothing set the
// route is empty.
TEST(RepositoryWorkspaceRuleTests, DetailRoutingTakesTheFirstRuleThatHolds) {
    using enum RepositorySection;
    using Route = RepositoryDetailRoute;
    struct Case {
        // The rows use designated initialisers, which leave the members they don't name at their
        // defaults, so a row spells out just the flags that compete.
        RepositoryDetailInputs inputs;
        Route expected;
    };
    // A browser context wins over a conflict document in the working copy, yet the history row
    // with a browser context still goes to the review: the context does not count in that section.
    const Case cases[] = {
        {{.section = compare, .hasConflictDocument = true, .hasSelectedChange = true}, Route::compare},
        {{.section = tags, .hasConflictDocument = true}, Route::tag},
        {{.section = stashes, .hasSelectedCommit = true}, Route::stash},
        {{.section = workingCopy, .hasBrowserContext = true, .hasConflictDocument = true},
         Route::folderBrowser},
        {{.section = history, .hasBrowserContext = true, .hasSelectedCommit = true}, Route::review},
        {{.section = operation, .hasConflictDocument = true, .hasSelectedChange = true}, Route::conflict},
        {{.section = workingCopy, .hasSelectedChange = true}, Route::review},
        {{.section = branches}, Route::empty},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(detailRoute(entry.inputs), entry.expected) << rawValue(entry.inputs.section);
    }
}

// The second argument says whether a review is focused, and it wins over the section's name. An
// operation's kind is used in the operation section alone, so Git LFS keeps its title during a
// merge.
TEST(RepositoryWorkspaceRuleTests, SubtitleNamesTheFocusTheSectionOrTheStoppedOperation) {
    using enum RepositorySection;
    using Kind = RepositoryOperationKind;
    EXPECT_EQ(workspaceSubtitle(history, true, std::nullopt), "Commit Review");
    EXPECT_EQ(workspaceSubtitle(lfs, false, Kind::merge), "Git LFS");
    EXPECT_EQ(workspaceSubtitle(workingCopy, false, std::nullopt), "Working Copy");
    EXPECT_EQ(workspaceSubtitle(operation, false, std::nullopt), "Operation");
    // An operation of a kind the program does not support has no title of its own and falls back
    // to the plain section name, the same as when no operation is known.
    EXPECT_EQ(workspaceSubtitle(operation, false, Kind::bisectUnsupported), "Operation");
    EXPECT_EQ(workspaceSubtitle(operation, false, Kind::rebase), "Rebase in Progress");
    EXPECT_EQ(workspaceSubtitle(operation, false, Kind::cherryPick), "Cherry-Pick in Progress");
}

TEST(RepositoryWorkspaceRuleTests, RefreshFailuresAreListedByRawNameWithCapitalisedTitles) {
    using enum RepositoryRefreshComponent;
    // std::map orders its entries by enum value, whatever order they are written in here, so
    // neither the map nor this list gives the alphabetical order expected below; the function has
    // to sort by raw name itself.
    const std::map<RepositoryRefreshComponent, std::string> failures{
        {status, "a"}, {configuration, "b"}, {lfs, "c"}, {history, "d"}};
    EXPECT_EQ(orderedRefreshFailures(failures),
              (std::vector<RepositoryRefreshComponent>{configuration, history, lfs, status}));
    // Only the first letter of the raw name is raised, which makes this "Lfs", unlike the
    // section's title "Git LFS" in the subtitle test.
    EXPECT_EQ(refreshComponentTitle(lfs), "Lfs");
    EXPECT_EQ(refreshComponentTitle(references), "References");
    EXPECT_TRUE(orderedRefreshFailures({}).empty());
}

// Adds the window to the store fixture it derives from. Repository, session and scheduler come
// from the base, and workspace_ stays null until show() has run, so show() has to come before
// find().
class RepositoryWorkspaceTests : public RepositoryActionTests {
protected:
    // The workspace over a started store, shown as its own window.
    RepositoryWorkspaceView& show(std::shared_ptr<RepositoryStore> store,
                                  RepositoryWorkspaceViews views = RepositoryWorkspaceViews{}) {
        // On a second call the new window is built before this assignment destroys the former one.
        // Tests that show windows in a loop therefore reset workspace_ themselves first, so that
        // two windows don't live side by side.
        workspace_ = std::make_unique<RepositoryWorkspaceView>(
            std::move(store), RepositoryWorkspaceView::Options{
                                  .displayName = "Project", .views = std::move(views), .openWindow = {}});
        workspace_->resize(1400, 800);
        workspace_->show();
        // An ASSERT macro returns from the function without a value, which this one can't do
        // because it returns a reference. A window that is not exposed in time is therefore
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
        return *workspace_;
    }

    // A first commit on main, so that there is something to push, fetch or detach from.
    void firstCommit() {
        // This makes README.md a tracked file, so a test that writes it again afterwards gets an
        // unstaged change, while a file of another name appears as untracked.
        repository_.writeFile("README.md", "first\n");
        repository_.stageAll();
        repository_.commit("first");
    }

    // Searches the whole tree below the window and gives null when nothing has both the name and
    // the type. The type matters: the push button and the first item of its menu share the name
    // "vandrel.repository.push", and asking for a QToolButton tells them apart.
    template <class T = QWidget>
    T* find(const char* name) const {
        return workspace_->findChild<T*>(name);
    }

    // A derived destructor runs before the base class is torn down, so the window goes while the
    // base's members still exist. An alert left open, for instance by an assertion that ended the
    // test early, is closed before its window is destroyed.
    ~RepositoryWorkspaceTests() override {
        if (workspace_ && workspace_->errorAlert()) {
            workspace_->errorAlert()->close();
        }
        workspace_.reset();
    }

    std::unique_ptr<RepositoryWorkspaceView> workspace_;
};

// The outcome each ended measurement had, by operation and stage.
class EndedMeasurements final : public PerformanceMeasuring {
public:
    // Samples of other phases are dropped, so an entry in ended_ means that the measurement has
    // finished, with whatever outcome.
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        if (sample.phase == PerformancePhase::ended) {
            ended_.push_back(sample);
        }
    }
    // Searches from the newest sample backwards, so a measurement that ended more than once
    // answers with its latest outcome. Until one has ended the result is nullopt, which equals no
    // outcome and keeps the polling tests waiting.
    std::optional<PerformanceOutcome> last(PerformanceOperation operation, PerformanceStage stage) const {
        const std::lock_guard lock(mutex_);
        for (auto sample = ended_.rbegin(); sample != ended_.rend(); ++sample) {
            if (sample->operation == operation && sample->stage == stage) {
                return sample->outcome;
            }
        }
        return std::nullopt;
    }

private:
    // Guards ended_ between record() and last(), whichever threads they are called on; mutable
    // because last() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> ended_;
};

// The Working Copy's list and History's rows report the draw of what their measurements wait for: the
// window's first status, a filter typed into the list, and an explicit history load.
TEST_F(RepositoryWorkspaceTests, TheStatusFilterAndHistoryMeasurementsEndWhenTheirListsAreDrawn) {
    // The changed README.md and the new notes.txt give the first status two rows to draw. Typing
    // "notes" later narrows the list to a row that exists, so there is still something to draw for
    // the filter's measurement.
    firstCommit();
    repository_.writeFile("README.md", "changed\n");
    repository_.writeFile("notes.txt", "new\n");
    auto recorder = std::make_shared<EndedMeasurements>();
    auto presentation = std::make_shared<RepositoryNativePresentationState>(
        PerformanceProbe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock});
    auto store = RepositoryStore::make(configuration());
    // The presentation is attached before start(), so the recorder is already in place when the
    // first status arrives; the window's opening is measured up to the draw of that status.
    store->setNativePresentation(presentation);
    store->start();
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    show(store, RepositoryWorkspaceViews::standard());
    using enum PerformanceStage;
    // The wait is for the draw, which comes some turns of the event loop after the window is
    // shown. Comparing the optional with succeeded also rejects a measurement that ended with
    // another outcome.
    EXPECT_TRUE(eventually([&] {
        return recorder->last(PerformanceOperation::windowOpen, statusNativeObservation) ==
               PerformanceOutcome::succeeded;
    }));

    auto* filter = find<QLineEdit>("vandrel.workingCopy.filter");
    ASSERT_NE(filter, nullptr);
    filter->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(filter, "notes");
    // The store takes the text while the keys are being typed, so this is checked at once. Drawing
    // the filtered list happens later and is polled for below.
    ASSERT_EQ(store->workingCopyFilterText(), "notes");
    EXPECT_TRUE(eventually([&] {
        return recorder->last(PerformanceOperation::workingCopyFilter, inputToVisibleDraw) ==
               PerformanceOutcome::succeeded;
    }));

    store->showHistory(HistoryScope::head(), std::string(RepositoryNavigatorItems::history), std::nullopt,
                       {});
    // Waiting for the load first separates two failures: a history that never arrives stops the
    // test here, while one that arrives without its draw being reported fails at the next check.
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    EXPECT_TRUE(eventually([&] {
        return recorder->last(PerformanceOperation::presentation, historyNativePresentation) ==
               PerformanceOutcome::succeeded;
    }));
}

TEST_F(RepositoryWorkspaceTests, ColumnsStartAtTheirWidthsAndFollowTheSection) {
    // The two stored widths cover both ways of correcting one: 150 is below the least width and is
    // raised to 200, while NaN can't be raised and is replaced by 300. The content's stored 100
    // becomes 240 in both rounds.
    for (const double stored : {150.0, notANumber}) {
        // Each store closes its session when released: every window gets its own.
        session_.reset();
        RepositoryStoreConfiguration configuration = this->configuration();
        configuration.sidebarWidth = stored;
        configuration.contentWidth = 100;
        auto store = RepositoryStore::make(std::move(configuration));
        RepositoryWorkspaceView& view = show(store);
        QSplitter* split = view.columns()->splitter();
        // A splitter reports zero sizes before its first layout, so the widths are read only once
        // the sidebar has one.
        ASSERT_TRUE(eventually([&] { return split->sizes().at(0) > 0; }));
        EXPECT_EQ(split->sizes().at(0), std::isnan(stored) ? 300 : 200) << stored;
        EXPECT_EQ(split->sizes().at(1), 240) << stored;
        EXPECT_EQ(split->widget(0)->minimumWidth(), 200);
        EXPECT_EQ(split->widget(2)->maximumWidth(), 1200);
        // The window goes at the end of the round, before the local store does, so the next round
        // can reset the session with neither of them left over it.
        workspace_.reset();
    }
    session_.reset();

    RepositoryWorkspaceViews views;
    // A section's page comes from the function registered for it. Sections without one, here
    // working copy and history, show a placeholder whose object name ends in the section's name,
    // and the checks below tell the pages apart by these names.
    views.sections[RepositorySection::branches] = [](const std::shared_ptr<RepositoryStore>&,
                                                     QWidget* parent) {
        auto* branches = new QLabel("branches", parent);
        branches->setObjectName("test.branches");
        return branches;
    };
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store, std::move(views));
    QStackedWidget* content = view.columns()->contentColumn();
    EXPECT_EQ(content->currentWidget()->objectName(), "vandrel.workspace.placeholder.workingCopy");
    EXPECT_EQ(view.columns()->detailColumn()->currentWidget()->objectName(), "vandrel.detail.empty");

    store->selectSection(RepositorySection::branches);
    ASSERT_TRUE(eventually([&] { return content->currentWidget()->objectName() == "test.branches"; }));
    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually(
        [&] { return content->currentWidget()->objectName() == "vandrel.workspace.placeholder.history"; }));
    // The least width changed with the section, from 240 in the working copy to History's 180. It
    // is set on the pane that holds the content column, hence the step to the parent.
    EXPECT_EQ(view.columns()->contentColumn()->parentWidget()->minimumWidth(), 180);
    EXPECT_EQ(view.windowTitle(), "Project \u00b7 History");
    store->selectSection(RepositorySection::compare);
    ASSERT_TRUE(eventually(
        [&] { return view.columns()->detailColumn()->route() == RepositoryDetailRoute::compare; }));
}

// Qt treats "[*]" in a window title as the place for its modified marker and takes it out before
// the title reaches the platform. A display name that contains these characters therefore has to
// be escaped to appear as written.
TEST_F(RepositoryWorkspaceTests, TheWindowTitleShowsTheDisplayNameAsWritten) {
    auto store = startedStore();
    // Built here instead of through show(), which gives its window the display name "Project".
    RepositoryWorkspaceView view(store, RepositoryWorkspaceView::Options{.displayName = "Drafts [*] 2026",
                                                                         .views = RepositoryWorkspaceViews{},
                                                                         .openWindow = {}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_NE(view.windowHandle(), nullptr);
    // The title is read from the QWindow because that is the text after Qt has dealt with the
    // marker; QWidget::windowTitle() would return the string as it was set.
    EXPECT_EQ(view.windowHandle()->title(), "Drafts [*] 2026 \u00b7 Working Copy");
}

TEST_F(RepositoryWorkspaceTests, ColumnVisibilityIsStoredExceptDuringAFocusedReview) {
    std::vector<RepositorySidebarVisibility> persisted;
    RepositoryStoreConfiguration configuration = this->configuration();
    // The callback collects what would be saved, so the test can tell a change that was stored
    // from one that was merely shown.
    configuration.persistSidebarVisibility = [&](RepositorySidebarVisibility visibility) {
        persisted.push_back(visibility);
    };
    auto store = RepositoryStore::make(std::move(configuration));
    RepositoryWorkspaceView& view = show(store);
    RepositoryWorkspaceColumns& columns = *view.columns();

    columns.setColumnVisibility(RepositorySidebarVisibility::detailOnly);
    EXPECT_EQ(store->sidebarVisibility(), RepositorySidebarVisibility::detailOnly);
    EXPECT_EQ(persisted, std::vector{RepositorySidebarVisibility::detailOnly});
    EXPECT_FALSE(columns.sidebarColumn()->isVisible());
    EXPECT_FALSE(columns.contentColumn()->isVisible());
    EXPECT_TRUE(columns.detailColumn()->isVisible());

    store->reviewLayout().setFocused(true);
    // update() brings the window to the store's state before it returns, so the next line can
    // check the result without polling.
    view.update();
    EXPECT_EQ(columns.currentWidget(), columns.focusedDetail());
    // During a focused review the split is hidden behind the detail. Asking for all columns now
    // must neither change the store's visibility nor reach the callback: the store still says
    // detailOnly and the count of saved values stays at one.
    columns.setColumnVisibility(RepositorySidebarVisibility::all);
    EXPECT_EQ(store->sidebarVisibility(), RepositorySidebarVisibility::detailOnly);
    EXPECT_EQ(persisted.size(), 1U);
    EXPECT_EQ(view.windowTitle(), "Project \u00b7 Commit Review");
}

// The stacks the columns lay their pages out in are no "layered pane" on the bus, which a screen reader
// speaks, nameless, at every entry into a column: each reads as layout it passes over.
TEST_F(RepositoryWorkspaceTests, TheColumnsStacksReadAsLayoutOnTheBus) {
    auto store = RepositoryStore::make(configuration());
    RepositoryWorkspaceView& view = show(store);
    RepositoryWorkspaceColumns& columns = *view.columns();
    // The stack that switches between the split and the focused review is checked along with the
    // four columns inside it, since each would add an entry of its own to the accessible tree.
    for (QWidget* stack : std::vector<QWidget*>{&columns, columns.sidebarColumn(), columns.contentColumn(),
                                                columns.detailColumn(), columns.focusedDetail()}) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stack);
        ASSERT_NE(element, nullptr) << stack->objectName().toStdString();
        // Qt's own accessible object for a stacked widget has the role LayeredPane, so Client
        // shows that these stacks answer with a different one.
        EXPECT_EQ(element->role(), QAccessible::Client) << stack->objectName().toStdString();
        EXPECT_TRUE(element->text(QAccessible::Name).isEmpty()) << stack->objectName().toStdString();
    }
}

TEST_F(RepositoryWorkspaceTests, TheFocusedReviewsColumnBuildsItsPageOnlyOnceTheReviewIsFocused) {
    RepositoryStoreConfiguration configuration = this->configuration();
    configuration.selectedSection = RepositorySection::compare;
    auto store = RepositoryStore::make(std::move(configuration));
    int made = 0;
    RepositoryWorkspaceViews views;
    // Counts how often a compare page is built. A widget has one parent, so the split's detail
    // column and the focused review's column can't share a page and each needs its own.
    views.details[RepositoryDetailRoute::compare] = [&made](const std::shared_ptr<RepositoryStore>&,
                                                            QWidget* parent) -> QWidget* {
        ++made;
        return new QLabel("compare", parent);
    };
    RepositoryWorkspaceView& view = show(store, std::move(views));
    RepositoryWorkspaceColumns& columns = *view.columns();
    ASSERT_NE(columns.detailColumn()->page(RepositoryDetailRoute::compare), nullptr);
    // Hidden behind the split, the focused review's column holds no second page.
    EXPECT_EQ(columns.focusedDetail()->page(RepositoryDetailRoute::compare), nullptr);
    EXPECT_EQ(made, 1);

    store->reviewLayout().setFocused(true);
    // Focusing the review and updating the window is what fills the second column; the count goes
    // from 1 to 2 because the split keeps the page it already has.
    view.update();
    EXPECT_EQ(columns.currentWidget(), columns.focusedDetail());
    EXPECT_NE(columns.focusedDetail()->page(RepositoryDetailRoute::compare), nullptr);
    EXPECT_EQ(made, 2);
}

TEST_F(RepositoryWorkspaceTests, ToolbarKeepsItsOrderAndDisablesPushOnADetachedHead) {
    firstCommit();
    // What matters here is the remote's entry in the repository's configuration. The repository it
    // returns is not kept, since no step of this test contacts the remote.
    static_cast<void>(repository_.makeBareRemote());
    git({"checkout", "--quiet", "--detach"});
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    RepositoryWorkspaceChrome& chrome = *view.chrome();

    QStringList names;
    for (const QAction* action : chrome.actions()) {
        // Actions without an object name are left out, so the comparison fixes the order of the
        // named ones and does not depend on what stands between them.
        if (!action->objectName().isEmpty()) {
            names << action->objectName();
        }
    }
    EXPECT_EQ(names, (QStringList{"vandrel.progress", "vandrel.fetch", "vandrel.pull", "vandrel.push",
                                  "vandrel.merge", "vandrel.activity"}));

    auto* push = find<QToolButton>("vandrel.repository.push");
    ASSERT_NE(push, nullptr);
    // With a detached HEAD there is no branch to push, so the button is disabled and its tool tip
    // says what to do about it. Fetch needs no branch and stays enabled, as checked below.
    EXPECT_FALSE(push->isEnabled());
    EXPECT_EQ(push->toolTip(), "Check out a local branch first.");
    EXPECT_EQ(push->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(find<QToolButton>("vandrel.repository.pull")->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_TRUE(find<QToolButton>("vandrel.repository.fetch")->isEnabled());
    // The buttons of the Pull and Push menus are named after their actions too.
    const auto menuItems = [&](RepositoryToolbarAction item) {
        QStringList names;
        const auto* menu = chrome.action(item)->menu<QMenu*>();
        // An action without a menu gives an empty list, so a missing menu shows up as a mismatch
        // of names and not as a null pointer.
        for (const QAction* entry : menu != nullptr ? menu->actions() : QList<QAction*>{}) {
            if (!entry->isSeparator()) {
                names << entry->objectName();
            }
        }
        return names;
    };
    EXPECT_EQ(menuItems(RepositoryToolbarAction::pullMerge),
              (QStringList{"vandrel.repository.pullMerge", "vandrel.repository.pullRebase"}));
    EXPECT_EQ(menuItems(RepositoryToolbarAction::push),
              (QStringList{"vandrel.repository.push", "vandrel.repository.fetchPushRemote",
                           "vandrel.repository.forcePush"}));

    // The push button keeps one width whichever title it shows.
    const int width = push->width();
    git({"checkout", "--quiet", "main"});
    // Without an upstream the branch has not been published, so the button's title changes to
    // "Publish…". That is a longer word than the one for pushing, and the width taken before the
    // switch would differ if it followed the text.
    git({"branch", "--quiet", "--unset-upstream"});
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return push->text() == "Publish\u2026"; })) << push->text().toStdString();
    EXPECT_EQ(push->width(), width);
}

// A split button's menu items say why they cannot run, as the buttons do.
TEST_F(RepositoryWorkspaceTests, TheSplitButtonsMenuItemsTellWhyTheyCannotRun) {
    firstCommit();
    // The remote stays empty because nothing is pushed to it, and the branch has no upstream. A
    // force push has no destination then, which is the reason the item's tool tip has to give.
    const testing::TemporaryRepository remote = testing::TemporaryRepository::createBare();
    repository_.addRemote("origin", remote.path().string());
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    auto* menu = find<QMenu>("vandrel.push.menu");
    ASSERT_NE(menu, nullptr);
    QAction* forcePush = menu->findChild<QAction*>("vandrel.repository.forcePush");
    ASSERT_NE(forcePush, nullptr);
    ASSERT_TRUE(eventually([&] { return !forcePush->isEnabled(); }));
    // The menu has to be open before an item's place in it is asked for, because the help event
    // below is aimed at the centre of that item.
    menu->popup(view.mapToGlobal(QPoint(view.width() / 2, 40)));
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    const QPoint inside = menu->actionGeometry(forcePush).center();
    // Sending the event directly stands in for resting the pointer on the item, without depending
    // on the pointer's real position or on the tool tip's delay. It carries the same point twice,
    // in the menu's coordinates and in the screen's.
    QHelpEvent help(QEvent::ToolTip, inside, menu->mapToGlobal(inside));
    QApplication::sendEvent(menu, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Publish this branch or configure its push destination first.");
    // The tool tip is shared by the whole application, so it is hidden here; left visible, it
    // could be taken for one of a later test.
    QToolTip::hideText();
    menu->close();
}

// Fetches through the window's own command runner, as the sync store does; its branch tracks
// origin/other, so the window's Fetch runs at once instead of asking for a remote.
class RunningSync final : public RepositorySyncStoreInterface {
public:
    // make() has to be dereferenced because it may refuse a name; both names here are fixed and
    // well formed, so they are not checked.
    std::optional<RemoteBranchTarget> currentBranchUpstream() const override {
        return RemoteBranchTarget{.remote = *GitRemoteName::make("origin"),
                                  .branch = *GitBranchName::make("other")};
    }
    // Returns true once the command has been handed to the store, not when the fetch has finished.
    // Without a store, either not yet assigned or already destroyed, nothing runs and the result
    // is false.
    bool fetch() override {
        if (const auto held = store.lock()) {
            held->run(RepositoryCommand::fetch("origin", true));
            return true;
        }
        return false;
    }
    // Weak because the store holds this object through its configuration; a shared pointer back
    // would keep both alive for good, and the session would not be closed.
    std::weak_ptr<RepositoryStore> store;
};

TEST_F(RepositoryWorkspaceTests, FetchButtonFetchesFromABareRemote) {
    firstCommit();
    testing::TemporaryRepository remote = repository_.makeBareRemote();
    // The push puts the branch on the remote and also leaves a remote-tracking ref in this
    // repository. Deleting that ref next makes its return proof that the button's fetch really
    // reached the remote.
    git({"push", "--quiet", "origin", "HEAD:refs/heads/other"});
    git({"update-ref", "-d", "refs/remotes/origin/other"});
    auto running = std::make_shared<RunningSync>();
    RepositoryStoreConfiguration configuration = this->configuration();
    configuration.subStores.sync = running;
    auto store = RepositoryStore::make(std::move(configuration));
    // The two need each other: the configuration takes the sync object before the store exists, so
    // the store can be filled in only now, and before start() so that nothing asks for it too
    // early.
    running->store = store;
    store->start();
    ASSERT_TRUE(eventually([&] {
        // Each poll also moves the test's scheduler on by the handoff delay, so work that waits
        // for this delay can run while the start is awaited.
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return store->didReceiveInitialSnapshot() && !store->isLoading();
    }));
    show(store);

    auto* fetch = find<QToolButton>("vandrel.repository.fetch");
    ASSERT_TRUE(eventually([&] { return fetch->isEnabled(); }));
    QTest::mouseClick(fetch, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return git({"for-each-ref", "refs/remotes/origin/other"}).find("other") != std::string::npos;
    }));
    // The ref can appear before the command has been reported as finished, so the store is left to
    // settle before its error is read; otherwise a late failure would be missed.
    settled(*store);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(RepositoryWorkspaceTests, FailureAlertShowsGitsMessageAsPlainTextAndDismissesIt) {
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    // No such branch exists, so Git fails and repeats the name in its message. The tags in the
    // name would turn into bold text, and vanish from what is read, if the alert took the message
    // for rich text.
    store->run(RepositoryCommand::checkout("<b>missing</b>"));
    ASSERT_TRUE(eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }));
    QMessageBox& alert = *view.errorAlert();
    EXPECT_EQ(alert.text(), "Git operation failed");
    // This is the object name Qt itself gives to the label for a message box's informative text.
    auto* message = alert.findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->text().contains("<b>missing</b>")) << message->text().toStdString();
    // The button for removing a lock is part of every such alert and stays hidden unless the store
    // has a lock to offer, so its visibility is checked and not its presence.
    EXPECT_FALSE(alert.findChild<QPushButton*>("vandrel.repository.removeStaleLock")->isVisible());

    ASSERT_TRUE(testing::clickWhenReady(alert, "vandrel.gitOperationFailedAlert.ok"));
    // Dismissing goes through the store: the button clears the error there, and the window then
    // drops its alert because there is no error left.
    ASSERT_TRUE(eventually([&] { return !store->errorMessage().has_value(); }));
    EXPECT_TRUE(eventually([&] { return view.errorAlert() == nullptr; }));
}

TEST_F(RepositoryWorkspaceTests, ARefusalBecauseTheReviewChangedSaysSoRatherThanThatGitFailed) {
    firstCommit();
    git({"tag", "v1"});
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    // Returns a copy out of the snapshot, so the tag keeps the object it pointed to when it was
    // read, even after the snapshot is replaced.
    const auto reviewedTag = [&]() -> std::optional<GitReference> {
        for (const GitReference& reference : store->snapshot().references) {
            if (reference.fullName == "refs/tags/v1") {
                return reference;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(reviewedTag());
    const GitReference tag = *reviewedTag();
    // The tag moves outside the program after the deletion was confirmed.
    repository_.commitFile("second.txt", "second\n", "Second");
    git({"tag", "-f", "v1"});
    // The deletion is given the tag as it was read, still pointing to the first commit, while the
    // repository's tag now points to the second. The mismatch makes the store refuse, and the tag
    // is still there at the end.
    store->deleteTag(tag);
    ASSERT_TRUE(eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }));
    QMessageBox& alert = *view.errorAlert();
    EXPECT_EQ(alert.text(), "The repository changed after review");
    EXPECT_EQ(alert.windowTitle(), "The repository changed after review");
    const QString message = alert.findChild<QLabel*>("qt_msgbox_informativelabel")->text();
    EXPECT_TRUE(message.startsWith("The tag changed after deletion was confirmed.")) << message.toStdString();
    EXPECT_TRUE(message.contains("Git did not fail")) << message.toStdString();
    EXPECT_NE(git({"for-each-ref", "refs/tags/v1"}), "");

    // A failure of Git itself, shown next, is again called one.
    ASSERT_TRUE(testing::clickWhenReady(alert, "vandrel.gitOperationFailedAlert.ok"));
    ASSERT_TRUE(eventually([&] { return view.errorAlert() == nullptr; }));
    // The heading belongs to the kind of failure and must not stick: after the refusal, a checkout
    // of a name that doesn't exist brings back the ordinary one.
    store->run(RepositoryCommand::checkout("missing"));
    ASSERT_TRUE(eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }));
    EXPECT_EQ(view.errorAlert()->text(), "Git operation failed");
}

// A commit's reset, cherry-pick and revert have no preview of their own: refused because the branch moved
// outside the program after the window last read it, the alert asks for no Refresh that is not there.
TEST_F(RepositoryWorkspaceTests, ACommitActionRefusedBecauseTheBranchMovedAsksForNoMissingRefresh) {
    firstCommit();
    CommitSummary commit;
    commit.objectID = GitObjectID{repository_.headObjectID()};
    commit.subject = "first";
    // The chosen commit is no longer the tip once this one is made, so resetting to it, reverting
    // it or picking it is a real change from the branch's present state.
    repository_.commitFile("second.txt", "second\n", "Second");
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    CommitActionMenu menu(store, commit, &view);
    const std::string expected =
        "The repository changed after review. Review it as it is now and try again.\n\n" +
        std::string(RepositoryWorkspaceAlertText::reviewChangedNote);
    for (const char* item : {"vandrel.commit.reset.soft", "vandrel.commit.reset.hard",
                             "vandrel.commit.revert", "vandrel.commit.cherryPick"}) {
        SCOPED_TRACE(item);
        // Each round moves the branch once more, and the item's name goes into the file so that
        // every commit has something to record. The returned id is the tip the repository must
        // still have after the refusal.
        const std::string moved = repository_.commitFile("outside.txt", std::string(item) + "\n", "Outside");
        auto* action = menu.findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr);
        action->trigger();
        // An action that asks first has a confirmation open at this point, and the others give
        // null here. The refusal comes after the confirmation, when the action is about to run.
        if (QMessageBox* confirmation = menu.resetConfirmation()) {
            ASSERT_TRUE(testing::clickWhenReady(*confirmation, "vandrel.commit.resetConfirm"));
        }
        ASSERT_TRUE(
            eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }));
        QMessageBox& alert = *view.errorAlert();
        EXPECT_EQ(alert.text(), "The repository changed after review");
        EXPECT_EQ(alert.findChild<QLabel*>("qt_msgbox_informativelabel")->text().toStdString(), expected);
        // The branch still stands at the commit made outside the program, so the refusal came
        // before Git changed anything.
        EXPECT_EQ(repository_.headObjectID(), moved);
        ASSERT_TRUE(testing::clickWhenReady(alert, "vandrel.gitOperationFailedAlert.ok"));
        // The alert has to be gone before the next round; otherwise that round would find this
        // alert still visible and check it in place of its own.
        ASSERT_TRUE(eventually([&] { return view.errorAlert() == nullptr; }));
    }
}

// A cherry-pick that Git stops for conflicts says so in the bar, in place of the receipt before it.
TEST_F(RepositoryWorkspaceTests, ACherryPickStoppedByConflictsSaysSoInTheBar) {
    firstCommit();
    repository_.createBranch("topic");
    repository_.checkout("topic");
    CommitSummary commit;
    // The topic and main each change the single line of README.md, starting from the same first
    // commit, so picking the topic's commit onto main is bound to conflict.
    commit.objectID = GitObjectID{repository_.commitFile("README.md", "topic\n", "Topic edit")};
    commit.subject = "Topic edit";
    repository_.checkout("main");
    repository_.commitFile("README.md", "main\n", "Main edit");
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    // A receipt of an earlier push is put in place first, so the test shows that the stopped
    // cherry-pick replaces it and doesn't merely fill an empty bar. U+2068 and U+2069 isolate the
    // names, so that one written right to left can't reorder the sentence around it.
    store->operationPresentation().setSyncReceipt(SyncReceipt{
        .id = UUID::random(), .headline = "Force pushed \u2068main\u2069 to \u2068origin/main\u2069"});
    // Gives an empty string while there is no bar or no label, so the polls can call it at any
    // moment.
    const auto headline = [&] {
        QWidget* bar = view.syncReceipt();
        auto* label = bar != nullptr ? bar->findChild<QLabel*>("vandrel.sync.receipt.headline") : nullptr;
        return label != nullptr ? label->text().toStdString() : std::string();
    };
    ASSERT_TRUE(eventually([&] { return !headline().empty(); }));

    CommitActionMenu menu(store, commit, &view);
    menu.findChild<QAction*>("vandrel.commit.cherryPick")->trigger();
    ASSERT_TRUE(eventually([&] {
        return !store->isLoading() && store->snapshot().operationContext &&
               store->snapshot().operationContext->kind == RepositoryOperationKind::cherryPick;
    }));
    // Git keeps CHERRY_PICK_HEAD while a cherry-pick is stopped. Finding it confirms that the
    // operation is under way in the repository and not just in the store's snapshot.
    EXPECT_TRUE(repository_.tryGit({"rev-parse", "--verify", "--quiet", "CHERRY_PICK_HEAD"}).succeeded());
    EXPECT_TRUE(eventually([&] {
        return headline() == "Cherry-pick of \u2068" + commit.objectID.abbreviated() +
                                 "\u2069 stopped with conflicts on \u2068main\u2069";
    })) << headline();
    // A stop for conflicts leaves work for the user and is not treated as a failure, so no alert
    // may come up beside the receipt.
    EXPECT_EQ(view.errorAlert(), nullptr);
}

// The lock file is left as a Git that was killed would leave it: no Git runs in the repository.
TEST_F(RepositoryWorkspaceTests, AFailureMeetingALeftOverLockOffersItsRemovalAndTheNextChangeRuns) {
    firstCommit();
    repository_.writeFile("new.txt", "new\n");
    const std::filesystem::path lock = repository_.gitDirectory() / "index.lock";
    // Creates an empty file and closes it at the end of the statement. Its presence alone makes
    // Git refuse to write the index, so the staging below fails without any process holding the
    // lock.
    std::ofstream(lock).flush();
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    const RepositoryCommand stage = RepositoryCommand::stage({RepositoryPath::fromText("new.txt")});

    store->run(stage);
    ASSERT_TRUE(
        eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }, 10000));
    QMessageBox& alert = *view.errorAlert();
    const QString message = alert.findChild<QLabel*>("qt_msgbox_informativelabel")->text();
    EXPECT_TRUE(message.startsWith("The lock file index.lock is left over from a stopped Git"))
        << message.toStdString();
    auto* remove = alert.findChild<QPushButton*>("vandrel.repository.removeStaleLock");
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_EQ(remove->text(), "Remove Lock File");

    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(lock); }, 10000));
    // Removing the file also clears the error, so the alert closes by itself. The failed command
    // is not repeated for the user; the test runs it again below.
    settled(*store);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_TRUE(eventually([&] { return view.errorAlert() == nullptr; }));

    store->run(stage);
    settled(*store);
    EXPECT_FALSE(store->errorMessage());
    // Listing the staged paths shows that the second run really wrote the index, and did not
    // merely end without an error.
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "new.txt\n");
}

// The tag move runs its Git itself; a lock file left after the review, as a killed Git leaves it (no Git
// runs in the repository), fails it with the window's offer of its removal, and the move reviewed again
// after the removal succeeds.
TEST_F(RepositoryWorkspaceTests, ATagMoveMeetingALeftOverLockOffersItsRemovalAndTheRetryMovesTheTag) {
    firstCommit();
    git({"tag", "t"});
    repository_.writeFile("README.md", "second\n");
    repository_.stageAll();
    repository_.commit("second");
    // Git locks a single ref through a file beside it with ".lock" added. This one stops changes
    // to the tag t while the index and the other refs can still be written.
    const std::filesystem::path lock = repository_.gitDirectory() / "refs/tags/t.lock";
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    settled(*store);
    RepositoryTagStore& tags = *store->subStores().tags;
    // The move goes through a fresh review each time, so the lambda serves both the first try and
    // the retry. A failed ASSERT inside it leaves the lambda alone, and the test carries on to its
    // own checks.
    const auto move = [&] {
        ASSERT_TRUE(eventually([&] { return tags.canReviewMove(); }, 10000));
        tags.reviewMove();
        tags.moveTag();
    };

    // The name given is that of the existing tag, which is what turns creating it into moving it:
    // t stands at the first commit and HEAD at the second.
    tags.presentCreate(TagDraft{.name = "t"}, false);
    std::ofstream(lock).flush();
    move();
    ASSERT_TRUE(
        eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }, 10000));
    const std::string message =
        view.errorAlert()->findChild<QLabel*>("qt_msgbox_informativelabel")->text().toStdString();
    EXPECT_EQ(message,
              "The lock file refs/tags/t.lock is left over from a stopped Git, and no Git process runs in "
              "this repository. Remove it to continue.");
    // The form for the tag shows the same text as the alert, so the user finds one explanation in
    // both places.
    EXPECT_EQ(tags.creationError(), message);
    auto* remove = view.errorAlert()->findChild<QPushButton*>("vandrel.repository.removeStaleLock");
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(lock); }, 10000));
    settled(*store);
    EXPECT_FALSE(store->errorMessage());
    // The tag is still where it was: taking the lock away does not repeat the move. The check also
    // makes the one after the retry meaningful, as the two commits differ up to here.
    EXPECT_NE(repository_.revParse("t"), repository_.revParse("HEAD"));

    move();
    EXPECT_TRUE(eventually([&] { return repository_.revParse("t") == repository_.revParse("HEAD"); }, 10000));
    settled(*store);
    EXPECT_FALSE(store->errorMessage());
}

// The lock file is held as `sudo git commit` waiting for its editor would hold it.
TEST_F(RepositoryWorkspaceTests, AFailureMeetingAnotherUsersLockSaysWhoseItIsAndOffersNoRemoval) {
    // Giving a file to another user needs rights that an ordinary account does not have. Where
    // they are lacking the helper returns the reason, and the test is reported as skipped and not
    // as passed.
    if (const std::optional<std::string> unavailable = testing::whyAnotherUsersFilesAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    firstCommit();
    repository_.writeFile("new.txt", "new\n");
    const std::filesystem::path lock = repository_.gitDirectory() / "index.lock";
    std::ofstream(lock).flush();
    // The owner is what separates this test from the one for a left-over lock. The file blocks Git
    // in the same way, but a lock of another user may belong to a command still running.
    testing::giveToAnotherUser(lock);
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);

    store->run(RepositoryCommand::stage({RepositoryPath::fromText("new.txt")}));
    ASSERT_TRUE(
        eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }, 10000));
    QMessageBox& alert = *view.errorAlert();
    const std::string message = alert.findChild<QLabel*>("qt_msgbox_informativelabel")->text().toStdString();
    EXPECT_TRUE(message.starts_with("The lock file index.lock belongs to the user " +
                                    userNameOf(testing::anotherUserID) + ", not to you."))
        << message;
    // Two places have to agree: the store offers no lock for removal, and the alert accordingly
    // keeps its button hidden.
    EXPECT_FALSE(alert.findChild<QPushButton*>("vandrel.repository.removeStaleLock")->isVisible());
    EXPECT_TRUE(store->offeredStaleGitLocks().empty());

    ASSERT_TRUE(testing::clickWhenReady(alert, "vandrel.gitOperationFailedAlert.ok"));
    ASSERT_TRUE(eventually([&] { return !store->errorMessage().has_value(); }));
    // Closing the alert clears the message and nothing more: the other user's lock is still there
    // and the file is still not staged.
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "");
}

TEST_F(RepositoryWorkspaceTests, FailedAutomaticStatusReadShowsTheWarningWithRetry) {
    firstCommit();
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    RepositoryRefreshIndicator& indicator = *view.chrome()->refreshIndicator();
    EXPECT_FALSE(indicator.showsWarning());

    const std::filesystem::path index = repository_.path() / ".git/index";
    const std::filesystem::path kept = repository_.path() / ".git/index.kept";
    // The real index is moved aside so that it can be put back later unchanged. The text written
    // in its place is no index, so Git's status fails while the rest of the repository stays
    // readable.
    std::filesystem::rename(index, kept);
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the refresh below is asked for.
    std::ofstream(index) << "not an index";
    // An automatic refresh, here as if the window had gained the focus, reports its failures
    // through the indicator and the list read below.
    store->requestAutomaticRefresh(RepositoryRefreshReason{
        RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::focus}});
    ASSERT_TRUE(eventually([&] { return indicator.showsWarning(); }));
    EXPECT_TRUE(store->automaticRefreshFailures().contains(RepositoryRefreshComponent::status));
    EXPECT_EQ(indicator.size(), QSize(16, 16));

    // The details are a dialog under the indicator, opening on Retry; Escape gives the focus back to the
    // warning it was opened from.
    testing::activate(view);
    auto* warning = find<QToolButton>("vandrel.progress.warning");
    warning->setFocus();
    QTest::keyClick(warning, Qt::Key_Space);
    ASSERT_NE(indicator.details(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(),
              indicator.details()->findChild<QPushButton*>("vandrel.progress.retry"));
    // A fatal failure inside a helper returns from the helper alone. The macro turns it into one
    // of this test, which would otherwise go on with a dialog that is not as expected.
    ASSERT_NO_FATAL_FAILURE(
        testing::expectPopupOnTheBusWithTheFocus(&indicator, indicator.details(), QAccessible::Dialog,
                                                 QStringLiteral("Local refresh needs attention"), warning));

    // Opens the details a second time, now with the mouse, since the round by keyboard above ended
    // with Escape.
    QTest::mouseClick(warning, Qt::LeftButton);
    ASSERT_NE(indicator.details(), nullptr);
    auto* title = indicator.details()->findChild<QLabel*>("vandrel.progress.details.component");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Status");

    // Near the screen's right edge and its foot, the details open beside the warning, wholly on the screen.
    const QRect available = view.screen()->availableGeometry();
    for (const QPoint at : testing::anchorPlacesNearTheScreensEdges(available, warning->size())) {
        SCOPED_TRACE(at.y());
        // Details left from the previous place are closed and their deletion awaited, so that the
        // click below opens new ones, placed for the anchor's new position. The QPointer turns
        // null by itself when the dialog is deleted.
        if (QPointer<QWidget> shown = indicator.details()) {
            shown->close();
            ASSERT_TRUE(eventually([&] { return shown.isNull(); }));
        }
        ASSERT_TRUE(testing::moveWindowToPutAnchorAt(*warning, at));
        QTest::mouseClick(warning, Qt::LeftButton);
        ASSERT_NE(indicator.details(), nullptr);
        EXPECT_TRUE(testing::liesOnTheScreenBesideItsAnchor(*indicator.details(),
                                                            testing::globalBounds(*warning), available));
    }

    // The details follow the failures while they are open: another part left unread is listed too.
    const QPointer<RepositoryRefreshDetails> details = indicator.details();
    // The failure is handed to the store as an event, so a second part fails without damaging
    // anything more in the repository.
    store->handle(RepositoryEvent{RepositoryEvent::AutomaticRefreshFailed{
        .failure = {.component = RepositoryRefreshComponent::stashes, .message = "stash list failed"}}});
    EXPECT_TRUE(eventually([&] {
        return details && details->findChild<QWidget*>("vandrel.progress.details.stashes") != nullptr;
    }));

    // Retry reads again; once the index is readable the warning goes, and the details with it.
    std::filesystem::rename(kept, index);
    ASSERT_TRUE(details);
    ASSERT_TRUE(testing::clickWhenReady(*details, "vandrel.progress.retry"));
    ASSERT_TRUE(eventually([&] { return !indicator.showsWarning(); }));
    EXPECT_TRUE(store->automaticRefreshFailures().empty());
    // The dialog may already have been deleted or may merely be hidden, and both count as gone;
    // asking the QPointer first avoids calling a widget that no longer exists.
    EXPECT_TRUE(eventually([&] { return details.isNull() || !details->isVisible(); }));
}

TEST_F(RepositoryWorkspaceTests, BannerWarningBarAndConfigurationPanelFollowTheStore) {
    // A descriptor that states version 2.20.0 for the installed Git gives the backend a warning,
    // whatever version is really there. The session is replaced before configuration() is called,
    // so that the store is built over it.
    session_ = RepositorySession::make(
        urlOf(repository_.path()),
        GitBackendDescriptor::makeSystem(systemGitBackend().executableURL, {2, 20, 0}, false),
        RepositorySession::Dependencies{.executor = std::make_shared<CountingExecutor>(repository_)});
    auto store = RepositoryStore::make(configuration());
    RepositoryWorkspaceView& view = show(store);
    ASSERT_TRUE(store->backend().warning);
    EXPECT_TRUE(view.warningBar()->isVisible());
    EXPECT_EQ(view.warningBar()->message().toStdString(), *store->backend().warning);

    EXPECT_FALSE(view.progressBanner()->isVisible());
    store->handle(
        RepositoryEvent{RepositoryEvent::CredentialsRequired{.prompt = "Waiting for <credentials>"}});
    ASSERT_TRUE(eventually([&] { return view.progressBanner()->isVisible(); }));
    // The prompt arrives with its angle brackets, so it was not read as markup.
    EXPECT_EQ(view.progressBanner()->message(), "Waiting for <credentials>");
    EXPECT_GT(view.progressBanner()->y(), view.height() / 2);

    store->setConfigurationInspectorPresented(true);
    ASSERT_TRUE(eventually([&] { return view.configurationPanel() != nullptr; }));
    // Opening the panel reads the configuration.
    EXPECT_TRUE(eventually([&] { return !store->configurationEntries().empty(); }));
    EXPECT_EQ(view.configurationPanel()->width(), RepositoryWorkspaceView::configurationPanelWidth);
    // Where it rests once it has come in.
    EXPECT_TRUE(
        eventually([&] { return view.configurationPanel()->geometry().right() == view.width() - 1; }));
    store->setConfigurationInspectorPresented(false);
    EXPECT_TRUE(eventually([&] { return view.configurationPanel() == nullptr; }));
}

// The banner comes up over the bottom edge and the panel in over the trailing edge, each fading in, and
// both leave on a motion of their own; while motion is reduced they only fade, where they rest.
TEST_F(RepositoryWorkspaceTests, TheBannerAndTheConfigurationPanelComeOverTheirEdgesOrOnlyFade) {
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store);
    auto* theme = new VandrelTheme(&view);
    theme->attach(&view);
    // The overlays fade through their shadow effect, so the opacity is read from there. An overlay
    // without that effect counts as fully opaque.
    const auto opacity = [](const QWidget& overlay) {
        const auto* shadow = dynamic_cast<const FadingDropShadowEffect*>(overlay.graphicsEffect());
        return shadow != nullptr ? shadow->opacity() : 1.0;
    };
    const RepositoryCommand command = RepositoryCommand::of(
        RepositoryCommand::CreateBranch{.name = "topic", .startPoint = std::nullopt, .checkout = false});
    ProgressBanner& banner = *view.progressBanner();
    // Both rounds use the same window, so each one has to leave the banner hidden and the panel
    // gone for the next; the waits at the end of the steps see to that.
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        theme->setReducesMotion(reduced);

        store->handle(RepositoryEvent{RepositoryEvent::CredentialsRequired{.prompt = "Waiting"}});
        view.update();
        ASSERT_TRUE(banner.isVisible());
        const int bannerRest = view.height() - banner.height() - VandrelDesign::Spacing::medium;
        // Checked right after update(), before the event loop runs and the animation can advance.
        // With full motion the banner starts just below the window, its top at the window's
        // height; with reduced motion it is already in its place, and its opacity alone is still
        // below one.
        EXPECT_EQ(banner.y(), reduced ? bannerRest : view.height());
        EXPECT_LT(opacity(banner), 1.0);
        EXPECT_TRUE(eventually([&] { return banner.y() == bannerRest && opacity(banner) == 1.0; }));

        store->setConfigurationInspectorPresented(true);
        view.update();
        const QPointer<QWidget> panel = view.configurationPanel();
        ASSERT_NE(panel, nullptr);
        const int panelRest = view.width() - RepositoryWorkspaceView::configurationPanelWidth;
        EXPECT_EQ(panel->x(), reduced ? panelRest : view.width());
        EXPECT_LT(opacity(*panel), 1.0);
        // Position and opacity are awaited together, because the panel has come in only when both
        // have reached their end.
        EXPECT_TRUE(eventually([&] { return panel->x() == panelRest && opacity(*panel) == 1.0; }));

        // On its way out the panel is still drawn, but takes nothing.
        store->setConfigurationInspectorPresented(false);
        view.update();
        // The window lets go of the panel at once, although the widget still lives until its fade
        // has ended. The QPointer taken earlier is what keeps it within the test's reach.
        EXPECT_EQ(view.configurationPanel(), nullptr);
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_FALSE(panel->isEnabled());
        EXPECT_TRUE(eventually([&] { return panel.isNull(); }));

        // A completed operation ends the wait for credentials: the store's message is gone at
        // once, while the banner stays visible until it has faded out.
        store->handle(RepositoryEvent{RepositoryEvent::Operation{RepositoryOperationEvent::forCommand(
            UUID::random(), command, RepositoryOperationSource::user,
            RepositoryOperationPhase{RepositoryOperationPhase::Completed{}})}});
        view.update();
        ASSERT_EQ(store->progressMessage(), std::nullopt);
        EXPECT_TRUE(banner.isVisible());
        EXPECT_TRUE(eventually([&] { return !banner.isVisible(); }));
    }
}

TEST_F(RepositoryWorkspaceTests, SheetsFollowTheStoreWhichMayRefuseTheirDismissal) {
    bool presented = true;
    bool refuses = true;
    int dismissals = 0;
    RepositoryWorkspaceViews views;
    // The window asks isPresented at each update and opens or closes the sheet to match. The
    // lambdas refer to the test's local variables, which stand in for the store's state.
    views.sheets.push_back(RepositoryWorkspaceSheet{
        .objectName = "test.sheet",
        .isPresented = [&](const RepositoryStore&) { return presented; },
        .key = {},
        .make = {},
        .dismiss =
            [&](RepositoryStore&) {
                // The dismissal is counted, and the sheet stays presented exactly when it is
                // refused: with refuses true it remains open, with refuses false the next look at
                // isPresented closes it.
                ++dismissals;
                presented = refuses;
            },
        .holdsAutomaticFetch = true,
    });
    auto store = RepositoryStore::make(configuration());
    RepositoryWorkspaceView& view = show(store, std::move(views));
    QPointer<QDialog> sheet = view.sheet("test.sheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The sheet asks to hold the automatic fetch, and the store counts that as a review being
    // presented for as long as the sheet is open.
    EXPECT_TRUE(store->isReviewPresented());

    sheet->reject();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(sheet->isVisible());
    refuses = false;
    sheet->reject();
    EXPECT_EQ(dismissals, 2);
    EXPECT_TRUE(eventually([&] { return sheet.isNull(); }));
    EXPECT_FALSE(store->isReviewPresented());

    // Presented again by the store, and closed by it without asking.
    presented = true;
    view.update();
    sheet = view.sheet("test.sheet");
    ASSERT_TRUE(sheet);
    // Here the state changes first and the window follows, so the sheet closes without calling
    // dismiss; the count stays at two from the rounds above.
    presented = false;
    view.update();
    EXPECT_TRUE(eventually([&] { return sheet.isNull(); }));
    EXPECT_EQ(dismissals, 2);
}

// In a large window History gets the width its graph, subjects and chips ask for, as far as the detail
// keeps its share, and the detail takes the rest. The width is History's own: the store
// keeps the one the other sections use, and they get it back. Once the user moves the divider in
// History, their width stands and is the one stored.
TEST_F(RepositoryWorkspaceTests, HistoryTakesTheWidthItsRowsNeedUntilTheUserMovesTheDivider) {
    const char* const subjects[] = {
        "Add the command line parser and its first tests",
        "Read settings from the user's configuration folder",
        "Show a progress bar while large files are copied",
        "Keep the window's size and position between runs",
        "Fix the crash when the source folder is empty",
        "Document the export formats in the manual",
    };
    int file = 0;
    // Each commit gets a file of its own, so that none of them conflicts with the branch merged
    // later. Six commits here, one on the branch, one more on main and the merge make the nine
    // rows awaited below.
    for (const char* subject : subjects) {
        repository_.commitFile("file" + std::to_string(file++) + ".txt", "text\n", subject);
    }
    repository_.createBranch("feature/export");
    repository_.checkout("feature/export");
    repository_.commitFile("export.txt", "export\n", "Write the export in the new column order");
    repository_.checkout("main");
    repository_.commitFile("main.txt", "main\n", "Speed up the start by reading the index lazily");
    // Both sides have a commit the other lacks, so the merge has two parents and the graph needs a
    // second lane beside main's.
    git({"merge", "--no-ff", "-m", "Merge branch 'feature/export'", "feature/export"});
    repository_.createTag("v1.2.0");
    // Remote-tracking refs are written directly, which gives the rows chips for a remote without
    // there being one.
    git({"update-ref", "refs/remotes/origin/main", repository_.headObjectID()});
    git({"update-ref", "refs/remotes/origin/feature/export", "feature/export"});
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
    view.resize(1600, 981);
    QSplitter& split = *view.columns()->splitter();
    constexpr int content = 1;
    constexpr int detail = 2;
    ASSERT_TRUE(eventually([&] { return split.width() > 1000 && split.sizes().at(content) > 0; }));
    const int workingCopyWidth = split.sizes().at(content);
    const double storedWidth = store->contentWidth();

    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(
        eventually([&] { return view.columns()->sectionPage(RepositorySection::history) != nullptr; }));
    auto* history = qobject_cast<HistoryView*>(view.columns()->sectionPage(RepositorySection::history));
    ASSERT_NE(history, nullptr);
    HistoryTableView& table = *history->table();
    ASSERT_TRUE(
        eventually([&] { return !store->isHistoryScopeLoading() && table.historyModel().rowCount() == 9; }));
    // The room is what content and detail share; the sidebar has no part in it. The detail's share
    // of the room is taken off first, and History gets the width its rows ask for, or what is left
    // if that is less. With a room of 1300, a share of 500 and a wish of 900 it would get 800.
    const int room = split.sizes().at(content) + split.sizes().at(detail);
    const int fitted = std::min(history->sizeHint().width(),
                                room - static_cast<int>(std::lround(sizedSectionDetailWidth(room))));
    // If the rows asked for no more than the working copy already has, the checks below would pass
    // without any widening, so this is made sure of first.
    ASSERT_GT(fitted, workingCopyWidth);
    ASSERT_TRUE(eventually([&] { return split.sizes().at(content) == fitted; }))
        << split.sizes().at(content) << " for " << fitted;
    EXPECT_EQ(split.sizes().at(detail), room - fitted);
    // Graph, subjects and chips side by side with the other columns, nothing behind a scroll bar.
    ASSERT_TRUE(eventually([&] { return table.horizontalScrollBar()->maximum() == 0; }));
    HistoryTableModel& model = table.historyModel();
    EXPECT_EQ(model.maximumLaneCount(), 2);
    EXPECT_GE(table.columnWidth(HistoryTableModel::graph), table.naturalGraphWidth());
    const int description = table.columnWidth(HistoryTableModel::description);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (const HistoryReferenceLabel& label : model.labelsAt(row)) {
            EXPECT_LE(HistoryCommitGeometry::chipWidth(label), description - 12) << label.name;
        }
    }
    // Fitting changes the splitter and not the stored width, which is why the working copy can get
    // its own width back below.
    EXPECT_EQ(store->contentWidth(), storedWidth);

    // Another section gets its width back.
    store->selectSection(RepositorySection::workingCopy);
    EXPECT_TRUE(eventually([&] { return split.sizes().at(content) == workingCopyWidth; }));
    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually([&] { return split.sizes().at(content) == fitted; }));

    // The user moves the divider, as the splitter does for a drag of its handle: that width stands,
    // also when the rows ask again, and the store keeps it.
    const int dragged = fitted - 120;
    split.setSizes({split.sizes().at(0), dragged, room - dragged});
    // setSizes() does not emit splitterMoved, which Qt sends for a drag of the handle, so the test
    // emits it itself. The position is the left edge of the second handle: sidebar, first handle
    // and content added up, for instance 300 + 1 + 500 = 801.
    emit split.splitterMoved(split.sizes().at(0) + split.handleWidth() + dragged, detail);
    repository_.commitFile("late.txt", "late\n",
                           "A late commit with a subject that asks for more room again");
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return table.historyModel().rowCount() == 10; }));
    // The test waits for something that must not happen, so there is no condition to poll. The
    // pause gives the new, longer row time to ask for more width before the divider is checked.
    QTest::qWait(50);
    EXPECT_EQ(split.sizes().at(content), dragged);
    EXPECT_TRUE(eventually([&] { return store->contentWidth() == dragged; }));
}

// A window of 1600 by about 981 pixels shows a commit's diff of about one screen in a narrow detail
// column. Dragging the divider beside History by one pixel, wherever the column's width stands, resizes
// the diff and settles it within a few layout passes, with the vertical bar shown exactly when its rows
// are taller than its viewport.
TEST_F(RepositoryWorkspaceTests, DraggingTheHistoryDividerByAPixelSettlesTheCommitsDiffAtEveryWidth) {
    using namespace diff_testing;
    repository_.commitFile(documentation_change::path, documentation_change::text(false),
                           "Documentation as it was");
    repository_.commitFile(documentation_change::path, documentation_change::text(true),
                           "Documentation as it became");
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
    view.resize(1600, 981);
    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually([&] {
        const auto* history =
            qobject_cast<HistoryView*>(view.columns()->sectionPage(RepositorySection::history));
        return history != nullptr && !store->isHistoryScopeLoading() &&
               history->table()->historyModel().rowCount() == 2;
    }));
    store->selectCommit(GitObjectID{repository_.headObjectID()});
    // Several diff tables can exist in the window at once. The one wanted is visible and has a
    // file, and it is looked up again after each change because a new layout may show another
    // table.
    const auto shownDiff = [&]() -> DiffTableView* {
        for (DiffTableView* table : view.findChildren<DiffTableView*>("vandrel.diff.table")) {
            if (table->isVisible() && table->rowModel()->file() != nullptr) {
                return table;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(eventually([&] { return shownDiff() != nullptr; }));

    QSplitter& split = *view.columns()->splitter();
    constexpr int detail = 2;
    // Drives the handle between content and detail with real mouse events, so the splitter applies
    // its own limits. A positive delta moves the divider to the right and narrows the detail by
    // that much; settling afterwards lets the layout finish before anything is measured.
    const auto drag = [&](int delta) {
        QSplitterHandle* handle = split.handle(detail);
        const QPoint centre = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(handle, centre + QPoint(delta, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, centre + QPoint(delta, 0));
        ViewportPassGuard::settle();
    };
    // Narrow enough for the files to stand above the diff; then the window's height is set so that the
    // diff's rows outgrow its viewport by less than the horizontal bar its long lines bring.
    drag(split.sizes().at(detail) - 640);
    ASSERT_TRUE(eventually([&] { return shownDiff() != nullptr && split.sizes().at(detail) <= 650; }));
    DiffTableView* diff = shownDiff();
    const int bar = diff->horizontalScrollBar()->sizeHint().height();
    const int rows = diff->verticalHeader()->length();
    const int room = diff->maximumViewportSize().height();
    // Sets the window's height so that the viewport without scroll bars is half a bar higher than
    // the rows. With rows of 700, a bar of 14 and room for 650 the window grows by 57 and the
    // viewport to 707. The rows fit then, but the horizontal bar takes 14 and leaves 693, too
    // little for them, so the vertical bar is needed as well.
    view.resize(1600, view.height() + rows + bar / 2 - room);
    ASSERT_TRUE(eventually([&] {
        DiffTableView* shown = shownDiff();
        return shown != nullptr && shown->maximumViewportSize().height() == rows + bar / 2;
    })) << "the diff's rows are "
        << rows << " px high";

    int failures = 0;
    // Goes from 640 down to 260 in steps of 20, twenty widths in all, and gives up after three
    // failures, since further ones would repeat the same message.
    for (int target = 640; target >= 260 && failures < 3; target -= 20) {
        drag(split.sizes().at(detail) - target);
        diff = shownDiff();
        ASSERT_NE(diff, nullptr) << target;
        // The guard is set up after the drag to the target width, so it counts only the layout
        // passes caused by the single pixel that follows.
        ViewportPassGuard guard(*diff);
        drag(1);
        const bool rowsOverflow = diff->verticalHeader()->length() > diff->viewport()->height();
        // At least one pass shows that the pixel really reached the diff, more than three that it
        // did not settle quickly. The vertical bar has to agree with the comparison of heights in
        // both directions: shown when rows are cut off, hidden when they fit.
        if (guard.tripped() || guard.passes() < 1 || guard.passes() > 3 ||
            diff->verticalScrollBar()->isVisible() != rowsOverflow) {
            ++failures;
            ADD_FAILURE() << "detail " << split.sizes().at(detail) << " px: " << guard.passes()
                          << " passes, rows " << diff->verticalHeader()->length() << " px in "
                          << diff->viewport()->height() << " px";
        }
    }
}

// Dragging the detail's divider to the detail's least width, past the content's widest, leaves the
// sidebar as it was: the splitter would give it the rest of the drag, and the window would keep it.
TEST_F(RepositoryWorkspaceTests, DraggingTheDetailsDividerToItsLeastLeavesTheSidebarsWidth) {
    repository_.commitFile("a.txt", "a\n", "A commit to show");
    auto store = startedStore();
    RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
    view.resize(1920, 1000);
    store->selectSection(RepositorySection::history);
    store->selectCommit(GitObjectID{repository_.headObjectID()});
    QSplitter& split = *view.columns()->splitter();
    constexpr int detail = 2;
    ASSERT_TRUE(eventually([&] { return split.isVisible() && split.widget(detail)->isVisible(); }));
    // Gives the widths that follow from opening History and selecting the commit time to settle,
    // so that the values read next are the ones the drag starts from.
    QTest::qWait(50);
    const int sidebar = split.sizes().at(0);
    const int detailBefore = split.sizes().at(detail);
    const double saved = store->sidebarWidth();
    QSplitterHandle* handle = split.handle(detail);
    const QPoint centre = handle->rect().center();
    // The target lies a whole detail width to the right of the handle, so the drag is certain to
    // go past the detail's least width.
    const QPoint far = centre + QPoint(split.sizes().at(detail), 0);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(handle, far);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, far);
    // The content takes the drag up to its widest; the detail keeps what is left beyond.
    EXPECT_LT(split.sizes().at(detail), detailBefore);
    EXPECT_EQ(split.sizes().at(0), sidebar);
    QTest::qWait(50);
    // The stored width is checked after a pause as well as the one on screen, since a change of
    // the sidebar would also be kept for later windows.
    EXPECT_EQ(store->sidebarWidth(), saved);
}

namespace {

// A history shaped like the Git project's: topic branches forked from one base and merged one after
// another into the main line (so that several lanes run side by side), with Git's long subjects.
void addTopicMerges(testing::TemporaryRepository& repository) {
    repository.commitFile("refs.c", "int refs_init(void);\n",
                          "refs: introduce the reference backend interface");
    struct Topic {
        const char* branch;
        const char* subject;
    };
    const Topic topics[] = {
        {"ps/reftable-iteration-perf", "reftable: avoid the extra lookup for resolved references"},
        {"jk/fsck-tree-mode-check", "fsck: warn about tree entries whose mode Git itself never writes"},
        {"tb/pseudo-merge-bitmaps", "pack-bitmap: write pseudo-merge bitmaps for the most recent merges"},
        {"kn/update-ref-symref", "update-ref: add symref support for the transaction commands"},
        {"ds/scalar-reconfigure", "scalar: make 'reconfigure --all' continue past a missing repository"},
        {"rs/diff-exit-code-fix", "diff: fix --exit-code with external diff on equal files"},
    };
    for (const Topic& topic : topics) {
        // All branches are created before any commit is made on them, and so before the first
        // merge. Each one therefore forks from the same base, and their lanes run side by side in
        // the graph.
        repository.createBranch(topic.branch, "main");
    }
    int index = 0;
    for (const Topic& topic : topics) {
        repository.checkout(topic.branch);
        // A file for each topic keeps the six merges free of conflicts.
        const std::string file = "topic" + std::to_string(index++) + ".c";
        repository.commitFile(file, "    return refs_read_raw_ref(refs, refname, &oid);\n",
                              "builtin/rebase: do not assume that the branch name is valid when it "
                              "comes from the command line");
        // Writes the same file again, so the diff of this commit is one line taken away and one
        // added. The history comes to 19 commits: the base, two on each of the six branches, and
        // six merges.
        repository.commitFile(file, "    return read_raw_ref(refs, name, &oid, &flags);\n", topic.subject);
    }
    repository.checkout("main");
    for (const Topic& topic : topics) {
        // Without --no-ff the first merge would just move main forward, as main has no commit of
        // its own since the base, and one merge row would be lacking.
        repository.git({"merge", "--no-ff", "-m",
                        std::string("Merge branch '") + topic.branch + "' into next", topic.branch});
    }
}

} // namespace

// On a repository whose rows ask for more than the window has, the detail keeps its share beside the
// list: the commit's title reads in full and a line of its diff shows whole where the room allows
// it, and at least half of each in a small window, not the first few characters.
TEST_F(RepositoryWorkspaceTests, HistoryLeavesTheDetailAShareThatShowsTheCommitsTitleAndDiffLine) {
    addTopicMerges(repository_);
    // The line the second commit of each topic adds, without its line break; its length of 50
    // characters decides how wide the code has to be below.
    const std::string changedLine = "    return read_raw_ref(refs, name, &oid, &flags);";
    struct Case {
        QSize window;
        // How much of the title and of the changed line shows, in characters.
        int shownCharacters;
    };
    // Zero stands for the whole text. The large window has to show the title and the line in full,
    // the small one 28 characters of each.
    for (const Case& entry : {Case{QSize(1600, 981), 0}, Case{QSize(1024, 700), 28}}) {
        const std::string size =
            std::to_string(entry.window.width()) + "x" + std::to_string(entry.window.height());
        session_.reset();
        auto store = startedStore();
        RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
        view.resize(entry.window);
        QSplitter& split = *view.columns()->splitter();
        store->selectSection(RepositorySection::history);
        ASSERT_TRUE(
            eventually([&] { return view.columns()->sectionPage(RepositorySection::history) != nullptr; }));
        auto* history = qobject_cast<HistoryView*>(view.columns()->sectionPage(RepositorySection::history));
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(eventually([&] {
            return !store->isHistoryScopeLoading() && history->table()->historyModel().rowCount() == 19;
        }));
        const auto& commits = store->snapshot().history;
        const auto found =
            std::ranges::find(commits, std::string("diff: fix --exit-code with external diff on equal files"),
                              &CommitSummary::subject);
        ASSERT_NE(found, commits.end());
        // A copy, because the list found above belongs to the store's snapshot, which may be
        // replaced while the test waits for the selected commit to load.
        const CommitSummary commit = *found;
        store->selectCommit(commit.objectID);

        const int room = split.sizes().at(1) + split.sizes().at(2);
        const int share = static_cast<int>(std::lround(sizedSectionDetailWidth(room)));
        // The rows have to ask for more than is left beside the detail's share; otherwise History
        // would take its wish and the share would not be put to the test.
        ASSERT_GT(history->sizeHint().width(), room - share) << size;
        ASSERT_TRUE(eventually([&] { return split.sizes().at(2) == share; }))
            << size << ": " << split.sizes().at(2) << " for " << share;

        const QString title = QString::fromStdString(commit.subject);
        const int wantedTitle =
            entry.shownCharacters == 0 ? static_cast<int>(title.size()) : entry.shownCharacters;
        QLabel* subject = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (auto* label : view.findChildren<QLabel*>("vandrel.commit.subject")) {
                // Comparing the beginning of the text allows for a title that is cut off at the
                // end, as long as it shows the wanted number of characters.
                if (label->isVisible() && label->text().startsWith(title.left(wantedTitle))) {
                    subject = label;
                }
            }
            return subject != nullptr;
        })) << size;

        DiffTableView* diff = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (auto* table : view.findChildren<DiffTableView*>("vandrel.diff.table")) {
                if (table->isVisible() && table->rowModel()->rowCount() > 0) {
                    diff = table;
                }
            }
            return diff != nullptr;
        })) << size;
        const int wantedLine =
            entry.shownCharacters == 0 ? static_cast<int>(changedLine.size()) : entry.shownCharacters;
        // Two characters more than wanted cover the padding on either side of the code.
        const double code = diff->viewport()->width() - diff->paneGutterWidth();
        EXPECT_GE(
            code,
            QFontMetricsF(diff->codeFont()).horizontalAdvance(QString(wantedLine + 2, QLatin1Char('x'))))
            << size;
        workspace_.reset();
    }
}

// A divider the user moved in History stands when the window opens again: the saved width is restored
// and History no longer takes the width its rows ask for.
TEST_F(RepositoryWorkspaceTests, AWidthTheUserGaveHistoryStandsWhenTheWindowOpensAgain) {
    addTopicMerges(repository_);
    RepositoryWindowState saved;
    RepositoryStoreConfiguration first = configuration();
    // Only this flag reaches the saved state through the callback; the widths and the section are
    // copied by hand once the drag has been stored. The state is declared before the store, so the
    // reference stays valid for as long as the callback can run.
    first.persistHistoryKeepsContentWidth = [&saved](bool keeps) { saved.historyKeepsContentWidth = keeps; };
    auto store = RepositoryStore::make(std::move(first));
    store->start();
    store->selectSection(RepositorySection::history);
    RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
    view.resize(1600, 981);
    QSplitter& split = *view.columns()->splitter();
    auto* history = qobject_cast<HistoryView*>(view.columns()->sectionPage(RepositorySection::history));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(eventually([&] { return history->table()->historyModel().rowCount() == 19; }));
    const int room = split.sizes().at(1) + split.sizes().at(2);
    // The rows of this history ask for more than the room allows, so the fitted width is simply
    // what the detail's share leaves.
    const int fitted = room - static_cast<int>(std::lround(sizedSectionDetailWidth(room)));
    ASSERT_TRUE(eventually([&] { return split.sizes().at(1) == fitted; }));

    // As the splitter reports a drag of its handle.
    const int dragged = fitted - 150;
    // Sizes first, then the signal, because the window reads the splitter when it is told of the
    // move; without the signal the new width would not count as the user's.
    split.setSizes({split.sizes().at(0), dragged, room - dragged});
    emit split.splitterMoved(split.sizes().at(0) + split.handleWidth() + dragged, 2);
    ASSERT_TRUE(eventually([&] { return store->contentWidth() == dragged; }));
    EXPECT_TRUE(saved.historyKeepsContentWidth);
    saved.selectedSection = store->selectedSection();
    saved.sidebarWidth = store->sidebarWidth();
    saved.contentWidth = store->contentWidth();
    // Window, store and session are given up in this order, so that the second window starts from
    // the saved state alone and over a session of its own.
    workspace_.reset();
    store.reset();
    session_.reset();

    RepositoryStoreConfiguration reopened =
        RepositoryStoreConfiguration::restoring(configuration().session, saved);
    // The saved state carries no scheduler, so the test's own is put in again before the second
    // store is made.
    reopened.scheduler = scheduler_;
    auto again = RepositoryStore::make(std::move(reopened));
    again->start();
    RepositoryWorkspaceView& second = show(again, RepositoryWorkspaceViews::standard());
    second.resize(1600, 981);
    QSplitter& secondSplit = *second.columns()->splitter();
    auto* secondHistory =
        qobject_cast<HistoryView*>(second.columns()->sectionPage(RepositorySection::history));
    ASSERT_NE(secondHistory, nullptr);
    // Both conditions are needed: the rows must be there, because their arrival is what would ask
    // for a width, and the saved width must already have been applied.
    ASSERT_TRUE(eventually([&] {
        return secondHistory->table()->historyModel().rowCount() == 19 &&
               again->contentPaneRestoration()->phase ==
                   RepositoryContentPaneRestorationIntent::Phase::applied;
    }));
    // Past the turns in which the rows would have asked for their width.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    // Equal to the dragged width, and so 150 less than the rows would have been given had History
    // still been fitting itself.
    EXPECT_EQ(secondSplit.sizes().at(1), dragged);
}

// A repository whose folder goes while its window is open: the window says so in the library's words,
// every change is disabled with that reason (Refresh stays, to find the folder again), and the failed
// refresh names the missing folder rather than a missing Git. With the folder back, Check Again
// brings everything back.
TEST_F(RepositoryWorkspaceTests, AFolderDeletedWhileOpenShowsItIsGoneAndDisablesEveryChange) {
    firstCommit();
    // One unstaged change and one staged file, together with the message below, make staging,
    // discarding and committing all possible. The checks that follow confirm this first, so that
    // their later refusal can be put down to the folder.
    repository_.writeFile("README.md", "changed\n");
    repository_.writeFile("staged.txt", "staged\n");
    git({"add", "staged.txt"});
    auto store = startedStore();
    store->setCommitMessage("message");
    RepositoryWorkspaceView& view = show(store, RepositoryWorkspaceViews::standard());
    auto* commit = find<QPushButton>("commit.submit");
    ASSERT_NE(commit, nullptr);
    ASSERT_TRUE(eventually([&] { return commit->isEnabled(); }));
    ASSERT_TRUE(store->isWorkingCopyActionAvailable());
    ASSERT_TRUE(store->canDiscardAllTrackedUnstagedChanges());

    const std::filesystem::path folder = repository_.path();
    const std::filesystem::path moved = folder.string() + ".moved";
    std::filesystem::rename(folder, moved);
    // Put back whatever happens, so that the repository's own cleanup finds it.
    const std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)> back(
        &moved, [](const std::filesystem::path* away) {
            std::error_code ignored;
            // The pointer is used as a guard that runs this function when the test ends, also when
            // an assertion ends it early. It owns no memory and just refers to the local path.
            // When the test has already moved the folder back, there is nothing to do.
            if (std::filesystem::exists(*away)) {
                // stem() takes off the last extension, so "project.moved" becomes "project" again,
                // in the same parent folder. The error code keeps a failed rename from throwing
                // out of the guard.
                std::filesystem::rename(*away, away->parent_path() / away->stem(), ignored);
            }
        });
    // Deleting the folder does not by itself tell the store; the refresh that follows a return to
    // the window is what finds it missing.
    store->requestAutomaticRefresh(RepositoryRefreshReason{
        RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::focus}});
    ASSERT_TRUE(eventually([&] { return store->isRepositoryMissing(); }));
    RepositoryMissingBar& bar = *view.missingBar();
    ASSERT_TRUE(eventually([&] { return bar.isVisible(); }));
    EXPECT_EQ(bar.title(), "Repository moved or deleted");
    EXPECT_TRUE(bar.detail().startsWith(QChar(0x2068) + QString::fromStdString(folder.string()) +
                                        QChar(0x2069) + " is no longer there"))
        << bar.detail().toStdString();

    const std::string reason(RepositoryActionText::repositoryMissing);
    EXPECT_FALSE(store->isWorkingCopyActionAvailable());
    EXPECT_FALSE(store->canDiscardAllTrackedUnstagedChanges());
    const WorkingCopyFileActionAvailability files =
        store->fileActionAvailability(store->trackedUnstagedChanges());
    EXPECT_FALSE(files.canStage || files.canDiscard || files.canMoveToTrash);
    EXPECT_FALSE(store->canBeginStash());
    EXPECT_EQ(store->commitActionState().disabledReason, reason);
    EXPECT_TRUE(eventually([&] { return !commit->isEnabled(); }));
    using Action = RepositoryToolbarAction;
    // Each toolbar action that works on the repository has to give the same reason, the settings
    // among them. Refresh and activity are checked apart because they must stay enabled.
    for (const Action action : {Action::fetch, Action::pullMerge, Action::pullRebase, Action::push,
                                Action::merge, Action::forcePush, Action::fetchPushRemote,
                                Action::changeUpstream, Action::unsetUpstream, Action::configuration}) {
        EXPECT_EQ(store->actionState(action).disabledReason, reason) << static_cast<int>(action);
    }
    EXPECT_TRUE(store->actionState(Action::refresh).isEnabled());
    EXPECT_TRUE(store->actionState(Action::activity).isEnabled());
    ASSERT_FALSE(store->automaticRefreshFailures().empty());
    for (const auto& [component, message] : store->automaticRefreshFailures()) {
        // This is the system's text for a missing path. Starting a program in a folder that is
        // gone fails with the same words, which would read as if Git itself were missing.
        EXPECT_EQ(message.find("No such file or directory"), std::string::npos) << message;
    }
    // A command asked for anyway is refused: nothing runs in a folder that is not there.
    const RepositoryCommand stage = RepositoryCommand::stage({RepositoryPath::fromText("README.md")});
    store->run(stage);
    // The refusal comes within run(), so the store is not loading right after it and there is
    // nothing to wait for.
    EXPECT_FALSE(store->isLoading());
    // Git started there all the same (a command already under way) fails naming the folder, not Git.
    try {
        // Goes to the session directly, past the store that refused the same command above, to
        // reach the error of a Git that is started after the folder has gone.
        static_cast<void>(session_->execute(stage, false, std::nullopt, TaskContext{}));
        // Reached only when execute() returned instead of throwing, which would mean that the
        // command had run somewhere.
        ADD_FAILURE() << "staged in a folder that is gone";
    } catch (const std::exception& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(": the folder " + folder.string() + " does not exist."), std::string::npos)
            << message;
        EXPECT_EQ(message.find("No such file or directory"), std::string::npos) << message;
    }

    std::filesystem::rename(moved, folder);
    // The folder is back in place before the click, so the one check it starts is enough to find
    // the repository again and to enable the changes.
    QTest::mouseClick(find<QPushButton>("vandrel.repositoryMissing.checkAgain"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !store->isRepositoryMissing() && !store->isLoading(); }));
    EXPECT_TRUE(eventually([&] { return !bar.isVisible(); }));
    EXPECT_TRUE(store->isWorkingCopyActionAvailable());
    EXPECT_TRUE(eventually([&] { return commit->isEnabled(); }));
}

} // namespace repository_workspace_tests
} // namespace vandrel
