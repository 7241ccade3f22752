/*
 * Drives the diff review end to end, from a temporary repository through session, store and
 * workspace view to the pixels that are clicked. Tests on the fixture prepare files and starting
 * options, call open(), then select a file, and only then use surface_ and the helpers that read
 * it. A click or a choice reaches the review, the review reads or rearranges the diff, and the
 * surface follows later, so the tests wait on a condition or process events before they look. The
 * two toolbar tests need no repository: they set a state, trigger controls, and check what the
 * toolbar reports back through its actions.
 */
#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Diff/tests/DiffSurfaceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

// The window's diff review: the real store, the real diff review reading `git diff`, and the surface the
// workspace places in its detail column.
namespace vandrel {
namespace diff_review_surface_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;

std::string numberedLines(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int number = 1; number <= count; ++number) {
        text += line(number) + "\n";
    }
    return text;
}

// The path alone does not name a row of the list: a file can be listed once for its staged side
// and once for its unstaged side, and the flag tells them apart.
ChangeSelection change(std::string_view path, bool staged = false) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

// Keeps the samples in the order they arrive, so that a test can compare the complete list of
// outcomes and not just the latest. The lock lets a sample be recorded on one thread while the
// test reads on another.
class RecordingMeasurements final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // Collects the outcomes of one stage's finished measurements, oldest first. Samples of another
    // phase, or without an outcome, are passed over, which is also what makes reading the optional
    // valid. The result is a copy, so the caller needs no lock to look at it.
    std::vector<PerformanceOutcome> ended(PerformanceStage stage) const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceOutcome> found;
        for (const PerformanceSample& sample : samples_) {
            if (sample.stage == stage && sample.phase == PerformancePhase::ended && sample.outcome) {
                found.push_back(*sample.outcome);
            }
        }
        return found;
    }

private:
    // Mutable because ended() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// A stash store that can hold a review open.
class HeldStash final : public RepositoryStashStoreInterface {
public:
    // Answers from a plain flag that a test flips. Changing the flag announces nothing, so a test
    // has to ask for the capability again afterwards.
    bool hasOpenReview() const override { return reviewOpen; }
    bool reviewOpen = false;
};

// Holds one window over one repository. The repository's files, windowState_, persist_ and probe_
// are inputs to open(), so a test that needs other values sets them first; surface_ is filled in
// by the selection that follows.
class DiffReviewSurfaceTests : public ::testing::Test {
protected:
    DiffReviewSurfaceTests() : repository_(TemporaryRepository::create()) {
        repository_.commitFile("f.txt", numberedLines(40, [](int n) { return "line " + std::to_string(n); }),
                               "lines");
        repository_.commitFile("g.txt", "g\n", "g");
        // Two hunks: a changed line near the top, an added line in the middle.
        repository_.writeFile("f.txt", numberedLines(40, [](int n) {
                                  if (n == 2) {
                                      return std::string("two");
                                  }
                                  if (n == 20) {
                                      return std::string("line 20\nalpha");
                                  }
                                  return "line " + std::to_string(n);
                              }));
        repository_.writeFile("g.txt", "g changed\n");
    }

    // Takes things down from the outside in: the view that shows the store, then the fixture's
    // hold on the store, and the session only after both. The session is null when a test never
    // got as far as opening one.
    ~DiffReviewSurfaceTests() override {
        workspace_.reset();
        store_.reset();
        if (session_) {
            session_->close();
        }
    }

    // Builds the window in the order its parts depend on each other: session, review, store, view.
    // listedFiles is the number of rows the working copy must show before the view is made,
    // counting a path once for each side it is listed on; a test that prepares more files has to
    // pass its own number or the wait runs out. The function returns void because the ASSERT
    // macros require it.
    void open(RepositoryWorkspaceViews views = RepositoryWorkspaceViews::standard(),
              std::size_t listedFiles = 2) {
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        review_ = std::make_shared<RepositoryDiffStore>(RepositoryDiffStore::Configuration{
            .session = session_, .windowState = windowState_, .persistPresentation = persist_, .probe = probe_});
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = std::make_shared<ManualScheduler>();
        // The store gets the same review object that the fixture keeps, so review_ shows the state
        // the window is working with.
        configuration.subStores.diffReview = review_;
        configuration.subStores.stashes = stash_;
        store_ = RepositoryStore::make(std::move(configuration));
        store_->start();
        // Waits in two steps, because the end of loading and the full list of files are separate
        // conditions; the view is built once both hold.
        ASSERT_TRUE(eventually([&] { return store_->didReceiveInitialSnapshot() && !store_->isLoading(); }));
        ASSERT_TRUE(eventually([&] { return store_->workingCopyFiles().occurrences.size() == listedFiles; }));
        workspace_ = std::make_unique<RepositoryWorkspaceView>(
            store_, RepositoryWorkspaceView::Options{.displayName = "Project", .views = std::move(views)});
        // Wide enough for the detail column to offer split and for the toolbar to use its full
        // row, which several tests assert before they go on.
        workspace_->resize(1900, 800);
        workspace_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
    }

    // Selects the file in the window and waits until its diff is on screen.
    void select(std::string_view path, bool staged = false) {
        // The surface is looked up again at each poll, since it need not exist before the first
        // selection. Comparing the selected path and the loading flag keeps the previous file's
        // diff from passing for the new one. The table must have a row, so a file shown as a
        // placeholder or a picture needs a wait of its own.
        store_->selectChange(change(path, staged));
        ASSERT_TRUE(
            eventually([&] {
                surface_ = workspace_->findChild<DiffReviewSurface*>("vandrel.diff.review");
                return surface_ != nullptr && surface_->isVisible() && !review_->isLoading() &&
                       review_->selectedPath() == RepositoryPath::fromText(path) &&
                       surface_->surface()->table() != nullptr &&
                       surface_->surface()->table()->rowModel()->rowCount() > 0;
            }));
    }

    // Valid only while the surface shows lines: the surface has no table for a file whose change
    // has none.
    DiffTableView& table() const { return *surface_->surface()->table(); }

    // Gives a negative number when no row has the text, which the tests use to check that a line
    // is gone.
    int rowOf(const QString& text) const { return diff_testing::rowOf(table(), text); }

    // The label must exist under the surface by that object name; it need not be visible.
    QString label(const char* name) const { return surface_->findChild<QLabel*>(name)->text(); }

    // Declared first and so destroyed last: the repository outlives the session, review and store
    // that work on it.
    TemporaryRepository repository_;
    std::shared_ptr<HeldStash> stash_ = std::make_shared<HeldStash>();
    PerformanceProbe probe_ = PerformanceProbe::disabled();
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositoryDiffStore> review_;
    // Empty unless a test sets it, and then the review starts without kept options.
    std::optional<RepositoryWindowState> windowState_;
    RepositoryDiffStore::PersistPresentation persist_;
    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<RepositoryWorkspaceView> workspace_;
    // Not owned: it is a child widget of workspace_ and is gone once the workspace is reset.
    DiffReviewSurface* surface_ = nullptr;
};

TEST_F(DiffReviewSurfaceTests, SelectingAChangedFileShowsItsDiffInTheDetailColumnAndTheGutterStagesALine) {
    open();
    select("f.txt");
    EXPECT_EQ(label("vandrel.diff.scope"), QStringLiteral("UNSTAGED \u00B7 INDEX \u2192 WORKTREE"));
    EXPECT_GE(rowOf("two"), 0);
    const int alpha = rowOf("alpha");
    ASSERT_GE(alpha, 0);
    // The detail column is wide enough to offer split.
    EXPECT_GE(review_->viewportWidth(), splitPresentationMinimumWidth);
    // The review's width comes from the surface, so the choice between split and unified rests on
    // the width really on screen.
    EXPECT_EQ(review_->viewportWidth(), surface_->surface()->width());

    const QRect rect = table().visualRect(table().rowModel()->index(alpha, 0));
    // Five pixels in from the row's corner lies on the change marker in the gutter, where a click
    // stages that one line.
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 5, rect.top() + 5));
    ASSERT_TRUE(eventually([&] { return !repository_.git({"diff", "--cached"}).empty(); }));
    // The index held no changes before the click, so "two" or "g changed" could appear here only
    // if more than the clicked line had been staged.
    const std::string staged = repository_.git({"diff", "--cached", "-U0"});
    EXPECT_NE(staged.find("+alpha\n"), std::string::npos);
    EXPECT_EQ(staged.find("two"), std::string::npos);
    EXPECT_EQ(staged.find("g changed"), std::string::npos);
    // The review reads the file again once the line is in: only the other hunk is left unstaged.
    ASSERT_TRUE(eventually([&] { return !review_->isLoading() && rowOf("alpha") < 0; }));
    EXPECT_GE(rowOf("two"), 0);
    EXPECT_FALSE(review_->partialApplyState().isApplying());

    // Another file of the list replaces the diff.
    select("g.txt");
    EXPECT_GE(rowOf("g changed"), 0);
    EXPECT_LT(rowOf("two"), 0);
}

// A change of mode alone and a staged rename show what changed of the file, not an empty diff under the
// hint for staging lines; a staged rename with new lines shows them under the name it came from.
TEST_F(DiffReviewSurfaceTests, AModeChangeAndAStagedRenameShowWhatChangedOfTheFile) {
    namespace fs = std::filesystem;
    repository_.writeFile("tool.sh", "#!/bin/sh\n");
    // The bit is set before the commit and cleared after it, while the content stays the same. Git
    // keeps just the executable bit of a file's permissions, so the change reads as 100755 to
    // 100644.
    fs::permissions(repository_.path() / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
    repository_.writeFile("r.txt", "kept as it is\n");
    repository_.writeFile("s.txt", "alpha\nbeta\ngamma\ndelta\n");
    repository_.stage({"tool.sh", "r.txt", "s.txt"});
    repository_.commit("more files");
    fs::permissions(repository_.path() / "tool.sh", fs::perms::owner_exec, fs::perm_options::remove);
    // git mv puts the rename into the index by itself, so both moves are staged without a further
    // call. The content of r.txt is untouched, which leaves that diff without lines.
    repository_.git({"mv", "r.txt", "moved.txt"});
    repository_.git({"mv", "s.txt", "edited.txt"});
    // The addition is kept small so that git still pairs the two names: 23 of the new file's 31
    // bytes come from s.txt, about 74 percent, above git's default of 50 for a rename.
    repository_.writeFile("edited.txt", "alpha\nbeta\ngamma\ndelta\nepsilon\n");
    repository_.stage({"edited.txt"});
    // f.txt, g.txt and tool.sh unstaged; the two renames staged.
    open(RepositoryWorkspaceViews::standard(), 5);

    struct Case {
        std::string_view path;
        bool staged;
        std::string_view description;
    };
    // The file name stands between U+2068 and U+2069, which isolate its writing direction so that
    // a right-to-left name cannot reorder the sentence around it.
    for (const Case& c : {Case{"tool.sh", false, "old mode 100755 \u2192 new mode 100644"},
                          Case{"moved.txt", true, "Renamed from \u2068r.txt\u2069"}}) {
        store_->selectChange(change(c.path, c.staged));
        // These files have no rows to wait for. Instead the surface must have been given the very
        // document the review now holds.
        ASSERT_TRUE(eventually([&] {
            surface_ = workspace_->findChild<DiffReviewSurface*>("vandrel.diff.review");
            return surface_ != nullptr && surface_->isVisible() && !review_->isLoading() &&
                   review_->selectedPath() == RepositoryPath::fromText(c.path) &&
                   surface_->surface()->inputs().document == review_->document();
        })) << c.path;
        EXPECT_EQ(surface_->surface()->table(), nullptr) << c.path;
        EXPECT_EQ(label("vandrel.diff.placeholderTitle"), QStringLiteral("No changed lines")) << c.path;
        EXPECT_EQ(label("vandrel.diff.placeholderDescription").toStdString(), c.description);
        EXPECT_EQ(label("vandrel.diff.status").toStdString(), RepositoryDiffStore::Reason::wholeFile);
        // The separate label stays hidden here because the placeholder already tells what changed;
        // it is needed only when lines fill the surface, as for edited.txt below.
        EXPECT_FALSE(surface_->findChild<QLabel*>("vandrel.diff.entryChange")->isVisible()) << c.path;
    }

    select("edited.txt", true);
    EXPECT_GE(rowOf("epsilon"), 0);
    EXPECT_LT(rowOf("beta"), rowOf("epsilon"));
    // The old path shows that the diff was read as a rename. Read as a new file it would have five
    // added lines and no link to s.txt.
    EXPECT_EQ(review_->document()->files.front().oldPath, RepositoryPath::fromText("s.txt"));
    auto* entry = surface_->findChild<QLabel*>("vandrel.diff.entryChange");
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), QStringLiteral("Renamed from \u2068s.txt\u2069"));
    EXPECT_TRUE(diffReviewPartialCapability(*store_).isAvailable());
}

TEST_F(DiffReviewSurfaceTests, ToolbarWritesItsChoicesToTheReviewWhichReadsTheDiffAgain) {
    open();
    select("f.txt");
    DiffToolbar& toolbar = *surface_->toolbar();
    EXPECT_FALSE(toolbar.isCompact());
    ASSERT_NE(toolbar.stagingButton(), nullptr);
    EXPECT_EQ(toolbar.stagingButton()->text(), QStringLiteral("Stage"));

    // Whole-file context: the unchanged lines far from both changes are shown too.
    EXPECT_LT(rowOf("line 40"), 0);
    // Taken before the choice is triggered. The loading flag alone could not tell a reading that
    // has finished from one that has not begun, but a higher count can.
    const int loads = review_->loadCount();
    toolbar.contextPicker()->choices().back()->trigger();
    ASSERT_TRUE(eventually(
        [&] { return review_->loadCount() > loads && !review_->isLoading() && rowOf("line 40") >= 0; }));
    EXPECT_TRUE(std::holds_alternative<DiffContext::WholeFile>(review_->reviewContext().value));
    EXPECT_TRUE(toolbar.contextPicker()->choices().back()->isChecked());

    // Split, then wrapping, reach the surface through the review.
    QTest::mouseClick(toolbar.splitButton(), Qt::LeftButton);
    // The review takes the new mode at once, while the surface gets it when events are processed,
    // hence the call before the table is checked.
    EXPECT_EQ(review_->presentationMode(), DiffPresentationMode::split);
    QApplication::processEvents();
    EXPECT_EQ(table().rowModel()->mode(), DiffPresentationMode::split);
    EXPECT_EQ(surface_->surface()->inputs().mode, DiffPresentationMode::split);

    // The toolbar's Stage stages the whole file.
    QTest::mouseClick(toolbar.stagingButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return repository_.git({"diff", "--cached"}).find("alpha") != std::string::npos;
    }));
}

TEST_F(DiffReviewSurfaceTests,
       PartialStagingNamesTheFilterBeforeTheStashReviewAndDiffsOfHiddenFilesAreReadOnly) {
    open();
    select("f.txt");
    EXPECT_TRUE(diffReviewPartialCapability(*store_).isAvailable());
    EXPECT_FALSE(diffReviewInputs(*store_).isReadOnly);

    struct Case {
        std::string filter;
        bool stashReview;
        std::optional<std::string_view> reason;
        bool readOnly;
    };
    // The cases run in order on one store. The second has both obstacles at once and expects the
    // filter's reason, which fixes the precedence; the last removes both and shows that staging
    // becomes available again.
    const std::vector<Case> cases{
        {"", true, DiffReviewText::finishStashReview, false},
        {"g.txt", true, DiffReviewText::hiddenByFilter, true},
        {"g.txt", false, DiffReviewText::hiddenByFilter, true},
        {"", false, std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        stash_->reviewOpen = testCase.stashReview;
        store_->setFileFilterQuery(testCase.filter);
        QApplication::processEvents();
        const DiffPartialCapability capability = diffReviewPartialCapability(*store_);
        EXPECT_EQ(capability.unavailableReason,
                  testCase.reason ? std::optional(std::string(*testCase.reason)) : std::nullopt)
            << testCase.filter << " " << testCase.stashReview;
        // The filter is what makes the diff read-only. An open stash review withholds partial
        // staging but leaves this flag false, as the first case expects.
        EXPECT_EQ(diffReviewInputs(*store_).isReadOnly, testCase.readOnly) << testCase.filter;
    }

    // Both files selected, one hidden: the filter hides part of the selection.
    store_->setWorkingCopySelection({change("f.txt"), change("g.txt")}, change("f.txt"));
    // The loop left the filter empty, so both files were listed when they were selected. Now f.txt
    // is hidden and g.txt is not, and that mixture has a reason of its own.
    store_->setFileFilterQuery("g.txt");
    QApplication::processEvents();
    EXPECT_EQ(diffReviewPartialCapability(*store_).unavailableReason,
              std::optional(std::string(DiffReviewText::filterHidesPart)));
}

TEST_F(DiffReviewSurfaceTests, ANarrowDetailShowsSplitAsUnifiedWithoutChangingTheStoredChoice) {
    open();
    select("f.txt");
    review_->setPresentationMode(DiffPresentationMode::split);
    // The lower limit is inclusive: 619 falls back to unified and 620 keeps split. Ordered
    // comparisons with NaN are false, and a width that is not a number must end up as unified too.
    for (const auto& [width, shown] :
         {std::pair{619.0, DiffPresentationMode::unified}, std::pair{620.0, DiffPresentationMode::split},
          std::pair{std::nan(""), DiffPresentationMode::unified}}) {
        // The width is written to the review by hand and the inputs are computed right after it,
        // with no events processed in between.
        review_->setViewportWidth(width);
        EXPECT_EQ(diffReviewInputs(*store_).mode, shown) << width;
        EXPECT_EQ(review_->presentationMode(), DiffPresentationMode::split);
    }
}

TEST_F(DiffReviewSurfaceTests, KeptOptionsStartTheReviewAndEveryChangedChoiceIsKept) {
    using Kept = std::tuple<bool, bool, bool>;
    std::vector<Kept> kept;
    windowState_ = RepositoryWindowState{};
    windowState_->diffUsesSplit = true;
    windowState_->diffIgnoresWhitespace = true;
    // Has to be set before open(), which copies it into the review's configuration. The arguments
    // come in the order split, wrapping, ignored whitespace.
    persist_ = [&](bool split, bool wraps, bool ignores) { kept.emplace_back(split, wraps, ignores); };
    open();
    EXPECT_EQ(review_->presentationMode(), DiffPresentationMode::split);
    EXPECT_EQ(review_->whitespacePolicy(), DiffWhitespacePolicy::ignoreAll);
    select("f.txt");
    review_->setLineWrappingEnabled(true);
    review_->setLineWrappingEnabled(true);
    review_->setPresentationMode(DiffPresentationMode::unified);
    // Three calls leave two entries, because turning wrapping on a second time changes nothing.
    // Each entry carries all three options: wrapping makes it true, true, true, and going back to
    // unified then makes it false, true, true.
    EXPECT_EQ(kept, (std::vector<Kept>{{true, true, true}, {false, true, true}}));
    QApplication::processEvents();
    EXPECT_TRUE(surface_->surface()->inputs().wrapsLines);
}

TEST(DiffToolbarTests, CommitControlsFocusButtonContextChoicesAndIconOnlyForm) {
    DiffToolbar toolbar;
    int toggles = 0;
    std::vector<DiffContext> contexts;
    // The toolbar only reports a choice through these callbacks. What it displays comes from
    // setState, so the test plays the part of the review and passes each new state in.
    toolbar.setActions(DiffToolbarActions{
        .setContext = [&](DiffContext context) { contexts.push_back(std::move(context)); },
        .toggleFocus = [&] { ++toggles; },
    });
    const auto* commitActions = toolbar.findChild<QToolButton*>("vandrel.diff.commitActions");
    const auto* focusButton = toolbar.findChild<QToolButton*>("vandrel.diff.focusButton");
    ASSERT_NE(commitActions, nullptr);
    ASSERT_NE(focusButton, nullptr);
    const DiffStagingButton stageThree{
        .title = QStringLiteral("Stage 3 Files"), .enabled = true, .unstages = false};
    DiffToolbarState state{
        .context = DiffContext{DiffContext::Lines{6}}, .viewportWidth = 1000, .staging = stageThree};
    toolbar.setState(state);
    // A working-copy diff has no commit controls.
    EXPECT_TRUE(commitActions->isHidden());
    // isHidden() reads the widget's own flag. The toolbar has not been shown yet, so isVisible()
    // would be false here for a control that is offered as well.
    EXPECT_TRUE(focusButton->isHidden());
    EXPECT_TRUE(toolbar.contextPicker()->choices()[1]->isChecked());

    state.showsCommitControls = true;
    toolbar.setState(state);
    EXPECT_FALSE(commitActions->isHidden());
    EXPECT_EQ(toolbar.focusAction()->text(), QStringLiteral("Focus Review"));
    EXPECT_EQ(toolbar.focusAction()->toolTip(), QStringLiteral("Focus Review"));
    toolbar.focusAction()->trigger();
    EXPECT_EQ(toggles, 1);
    // Triggering the action only called the callback; the text changes once a state says that the
    // review is focused.
    state.isFocused = true;
    toolbar.setState(state);
    EXPECT_EQ(toolbar.focusAction()->text(), QStringLiteral("Back to History"));
    // Without a commit menu the button offers nothing; with one, both rows open it.
    EXPECT_FALSE(commitActions->isEnabled());
    // The menu belongs to the test, since a QToolButton does not take ownership of the menu it is
    // given.
    QMenu commitMenu;
    toolbar.setCommitMenu(&commitMenu);
    EXPECT_TRUE(commitActions->isEnabled());
    EXPECT_EQ(commitActions->menu(), &commitMenu);
    EXPECT_EQ(toolbar.findChild<QToolButton*>("vandrel.diff.commitActions.compact")->menu(), &commitMenu);

    // The context: a choice is written through, and a count that is not offered checks none.
    toolbar.contextPicker()->choices()[3]->trigger();
    ASSERT_EQ(contexts.size(), 1U);
    EXPECT_EQ(contexts.front(), DiffContext{DiffContext::Lines{20}});
    // Four lines is not among the choices. No check may remain, neither from the six lines of the
    // earlier state nor from the twenty just triggered.
    state.context = DiffContext{DiffContext::Lines{4}};
    toolbar.setState(state);
    for (const QAction* choice : toolbar.contextPicker()->choices()) {
        EXPECT_FALSE(choice->isChecked()) << choice->text().toStdString();
    }
    // While lines are applied the context waits; the commit's controls do not.
    state.isApplying = true;
    toolbar.setState(state);
    EXPECT_FALSE(toolbar.contextPicker()->isEnabled());
    EXPECT_TRUE(commitActions->isEnabled());
    EXPECT_TRUE(toolbar.focusAction()->isEnabled());
    state.isApplying = false;
    toolbar.setState(state);

    // Wide: the full row. Narrower: the compact row with its labels. Narrower still: icons only, the
    // staging button keeping its title for tooltips and assistive technology.
    toolbar.show();
    // The state's viewport width stays at 1000 throughout, so the form is decided by the toolbar's
    // own width. Events are processed after each resize so that the layout has settled before it
    // is checked.
    toolbar.resize(1200, 40);
    QApplication::processEvents();
    EXPECT_FALSE(toolbar.isCompact());
    EXPECT_FALSE(toolbar.isIconOnly());
    toolbar.resize(400, 40);
    QApplication::processEvents();
    EXPECT_TRUE(toolbar.isCompact());
    EXPECT_FALSE(toolbar.isIconOnly());
    EXPECT_EQ(toolbar.stagingButton()->text(), QStringLiteral("Stage 3 Files"));
    toolbar.resize(140, 40);
    QApplication::processEvents();
    EXPECT_TRUE(toolbar.isCompact());
    EXPECT_TRUE(toolbar.isIconOnly());
    EXPECT_TRUE(toolbar.stagingButton()->text().isEmpty());
    EXPECT_EQ(toolbar.stagingButton()->accessibleName(), QStringLiteral("Stage 3 Files"));
    EXPECT_EQ(toolbar.stagingButton()->toolTip(), QStringLiteral("Stage 3 Files"));
    // Room again: the labels come back.
    toolbar.resize(400, 40);
    QApplication::processEvents();
    EXPECT_FALSE(toolbar.isIconOnly());
    EXPECT_EQ(toolbar.stagingButton()->text(), QStringLiteral("Stage 3 Files"));
}

// A picture in the working copy offers its zoom and background in the diff toolbar, where Actual Size
// names itself in the options' label; an SVG's Raw choice shows its text diff, whose lines stage one by
// one.
TEST_F(DiffReviewSurfaceTests, APicturesOptionsAreInTheToolbarAndAnSVGsRawDiffStagesByLines) {
    // The shapes bring their own line ends, so each shape is a line of its own in the text diff.
    const auto badge = [](std::string_view shapes) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">\n" +
               std::string(shapes) + "</svg>\n";
    };
    repository_.writeFile("logo.png", testing::pngFile(40, 30, Qt::red));
    repository_.writeFile("badge.svg", badge("<rect width=\"120\" height=\"80\" fill=\"#2f6fd6\"/>\n"));
    repository_.stage({"logo.png", "badge.svg"});
    repository_.commit("artwork");
    repository_.writeFile("logo.png", testing::pngFile(60, 40, Qt::blue));
    // The rectangle's line is repeated exactly, which leaves the circle as the one added line for
    // the raw diff to stage.
    repository_.writeFile("badge.svg", badge("<rect width=\"120\" height=\"80\" fill=\"#2f6fd6\"/>\n"
                                             "<circle cx=\"60\" cy=\"40\" r=\"20\" fill=\"#ffffff\"/>\n"));
    open(RepositoryWorkspaceViews::standard(), 4);
    // Stands in for select(), which would wait for table rows that a picture does not have. It is
    // done when the new side's preview is ready and the picture is on screen, and it returns the
    // result so that the caller can assert it.
    const auto showsPicture = [&](std::string_view path) {
        store_->selectChange(change(path));
        return eventually([&] {
            surface_ = workspace_->findChild<DiffReviewSurface*>("vandrel.diff.review");
            return surface_ != nullptr && surface_->isVisible() && !review_->isLoading() &&
                   review_->selectedPath() == RepositoryPath::fromText(path) &&
                   review_->imagePreview().after().readyPreview() != nullptr &&
                   surface_->surface()->imagePreview()->isVisible();
        });
    };

    ASSERT_TRUE(showsPicture("logo.png"));
    DiffToolbar& toolbar = *surface_->toolbar();
    ASSERT_FALSE(toolbar.isCompact());
    ImagePreviewOptions* options = toolbar.imageOptions();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(eventually([&] { return options->isVisible(); }));
    EXPECT_TRUE(toolbar.filePresentationPicker()->previewAction()->isChecked());
    EXPECT_EQ(options->text(), QStringLiteral("Fit"));
    // A disabled action ignores trigger(), so the test waits until the picture's actual size can
    // be chosen.
    ASSERT_TRUE(eventually([&] { return options->actualSizeAction()->isEnabled(); }));
    options->actualSizeAction()->trigger();
    EXPECT_EQ(options->text(), QStringLiteral("100%"));
    EXPECT_EQ(review_->imagePreview().zoom(), ImagePreviewZoom::actual());

    ASSERT_TRUE(showsPicture("badge.svg"));
    // While the picture is shown there are no lines to pick, and partial staging says so. The same
    // file offers it again below, once Raw is chosen.
    EXPECT_EQ(diffReviewPartialCapability(*store_).unavailableReason,
              std::optional(std::string(RepositoryDiffStore::Reason::imagePreview)));
    QTest::mouseClick(toolbar.filePresentationPicker()->rawButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return !surface_->surface()->imagePreview()->isVisible() && surface_->surface()->table() != nullptr &&
               rowOf(QStringLiteral("<circle cx=\"60\" cy=\"40\" r=\"20\" fill=\"#ffffff\"/>")) >= 0;
    }));
    EXPECT_FALSE(options->isVisible());
    EXPECT_TRUE(toolbar.filePresentationPicker()->rawAction()->isChecked());
    EXPECT_TRUE(diffReviewPartialCapability(*store_).isAvailable());
    const int circle = rowOf(QStringLiteral("<circle cx=\"60\" cy=\"40\" r=\"20\" fill=\"#ffffff\"/>"));
    const QRect rect = table().visualRect(table().rowModel()->index(circle, 0));
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 5, rect.top() + 5));
    ASSERT_TRUE(eventually([&] {
        // Limiting the diff to badge.svg keeps the other changed files out of the answer; the plus
        // sign shows that the circle was staged as an added line.
        return repository_.git({"diff", "--cached", "--", "badge.svg"}).find("+<circle") != std::string::npos;
    }));
}

TEST(DiffToolbarTests, APicturesChoiceAndOptionsShowOnlyForAPictureInEitherRow) {
    // Declared before the toolbar so that it outlives it: the toolbar is handed a plain pointer to
    // this store.
    RepositoryImagePreviewStore pictures(std::make_shared<ImagePreviewDecoder>(false, 1 << 20));
    DiffToolbar toolbar;
    toolbar.setImagePreviewStore(&pictures);
    std::vector<FileReviewPresentation> chosen;
    toolbar.setActions(DiffToolbarActions{
        .setFilePresentation = [&](FileReviewPresentation presentation) { chosen.push_back(presentation); }});
    toolbar.show();
    toolbar.resize(1200, 40);
    FilePresentationPicker& picker = *toolbar.filePresentationPicker();
    DiffToolbarState state{.viewportWidth = 1000};
    toolbar.setState(state);
    // A text file has neither.
    EXPECT_FALSE(picker.isVisible());
    // The action is checked apart from the picker because it also sits in the compact row's menu,
    // where hiding the picker would not remove it.
    EXPECT_FALSE(picker.previewAction()->isVisible());
    EXPECT_FALSE(toolbar.imageOptions()->isVisible());

    // Two separate fields: the presentation decides whether the Preview and Raw choice appears and
    // which one is checked, and the flag below decides whether the zoom and background options do.
    state.filePresentation = FileReviewPresentation::preview;
    state.showsImagePreview = true;
    toolbar.setState(state);
    ASSERT_FALSE(toolbar.isCompact());
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(picker.previewAction()->isChecked());
    EXPECT_TRUE(toolbar.imageOptions()->isVisible());
    // The review decides: until it shows Raw, Preview stays checked.
    picker.rawButton()->click();
    EXPECT_EQ(chosen, std::vector<FileReviewPresentation>{FileReviewPresentation::raw});
    EXPECT_TRUE(picker.previewAction()->isChecked());
    // While lines are applied the choice waits.
    state.isApplying = true;
    toolbar.setState(state);
    EXPECT_FALSE(picker.rawAction()->isEnabled());
    state.isApplying = false;
    toolbar.setState(state);

    // The compact row holds the choice in its menu and the options beside it.
    toolbar.resize(300, 40);
    ASSERT_TRUE(eventually([&] { return toolbar.isCompact(); }));
    QMenu* menu = toolbar.findChild<QToolButton*>("vandrel.diff.compactMenu")->menu();
    EXPECT_TRUE(menu->actions().contains(picker.rawAction()));
    EXPECT_TRUE(picker.rawAction()->isVisible() && picker.rawAction()->isEnabled());
    EXPECT_TRUE(toolbar.imageOptions()->isVisible());
    picker.rawAction()->trigger();
    // The menu's action reports through the same callback as the button, so the count goes from
    // one to two.
    EXPECT_EQ(chosen.size(), 2U);
    // The raw diff showing, the picture's options go.
    state.filePresentation = FileReviewPresentation::raw;
    state.showsImagePreview = false;
    toolbar.setState(state);
    EXPECT_TRUE(picker.rawAction()->isChecked());
    EXPECT_FALSE(toolbar.imageOptions()->isVisible());
}

TEST_F(DiffReviewSurfaceTests, ChoosingAFileIsMeasuredUntilItsDiffIsDrawnAndEndsAsHiddenWhenTheSurfaceGoes) {
    const auto measurements = std::make_shared<RecordingMeasurements>();
    // Set before open(), which copies the probe into the review's configuration. The probe shares
    // the recorder with the test, which reads it while the window is running.
    probe_ = PerformanceProbe{.recorder = measurements, .clock = &PerformanceProbe::uptimeClock};
    open();
    select("f.txt");
    // Drawn before the next choice: a choice made before its diff is drawn ends the measurement unfinished.
    ASSERT_TRUE(
        eventually([&] { return measurements->ended(PerformanceStage::inputToVisibleDraw).size() == 1; }));
    select("g.txt");
    ASSERT_TRUE(
        eventually([&] { return measurements->ended(PerformanceStage::inputToVisibleDraw).size() == 2; }));
    EXPECT_EQ(measurements->ended(PerformanceStage::inputToVisibleDraw),
              (std::vector<PerformanceOutcome>{PerformanceOutcome::succeeded, PerformanceOutcome::succeeded}));
    EXPECT_EQ(measurements->ended(PerformanceStage::inputToDocument),
              (std::vector<PerformanceOutcome>{PerformanceOutcome::succeeded, PerformanceOutcome::succeeded}));
    // Both diffs have been drawn and measured, so nothing is left waiting for a draw.
    EXPECT_FALSE(review_->visibleDrawRevision().has_value());

    // The window goes before the next file is drawn.
    store_->selectChange(change("f.txt"));
    // No events run between the choice and this call, so the file cannot have been drawn. The
    // outcome is read without waiting, which means hiding the window has to end the measurement
    // right away.
    workspace_->hide();
    EXPECT_EQ(measurements->ended(PerformanceStage::inputToVisibleDraw),
              (std::vector<PerformanceOutcome>{PerformanceOutcome::succeeded, PerformanceOutcome::succeeded,
                                               PerformanceOutcome::hidden}));
}

} // namespace diff_review_surface_tests
} // namespace vandrel
