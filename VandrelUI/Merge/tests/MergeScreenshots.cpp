/*
 * Brings the merge sheet, the stopped merge's panels and the abort confirmation into chosen states
 * and saves pictures of them in a light and a dark palette. Every test first asks for the output
 * folder and skips itself without one, before any Git work is done. The repository and the store
 * are made once per test and shared by its rounds, while the palette and the workspace are set up
 * and taken down in each round. What one round does to the repository is therefore still there in
 * the next, and the tests either leave it unchanged, repair it or rely on it.
 */
#include "VandrelUI/Foundation/VandrelStyle.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Merge/tests/MergeTestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {
namespace merge_screenshots {

using merge_testing::MergeFixture;
using testing::eventually;

// Adds nothing to the fixture, but gives these tests a suite name of their own to be selected by.
class MergeScreenshots : public MergeFixture {};

// The sheet over a diverged preview with push after merge on and its destination checked, light and
// dark, for people to look at; runs only when VANDREL_MERGE_SHOTS names the folder to write them to.
TEST_F(MergeScreenshots, DivergedPreviewWithPushAfterMerge) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_MERGE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_MERGE_SHOTS is not set";
    }
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // These fill the list of sources. As plain text release-10 would sort before release-2, by
    // number after it, and the long name shows what happens when room runs out.
    for (const char* branch : {"release-2", "release-10", "topic/very-long-branch-name-that-needs-room"}) {
        repository_.createBranch(branch);
    }
    repository_.createBranch("feature");
    repository_.checkout("feature");
    // Three commits give the list a short subject, one that wraps, and one with markup characters
    // that must appear as typed.
    repository_.commitFile("feature.txt", "feature\n", "Add the feature's settings page");
    repository_.commitFile("feature.txt", "feature\nmore\n",
                           "Explain the settings page in the help, with a subject long enough to wrap onto a second "
                           "line in the pane");
    repository_.commitFile("notes.txt", "notes\n", "<b>Markup</b> & ampersands stay plain text");
    repository_.checkout("main");
    // A commit on main as well, so the preview shows diverged histories and not a fast-forward.
    repository_.commitFile("main.txt", "main\n", "Main moves on");
    git({"push", "--quiet", "origin", "main"});
    repository_.createTag("v1.0");
    // Started after the history is complete, so its first snapshot already has all the branches
    // and the tag.
    store_ = startedStore();
    for (const bool dark : {false, true}) {
        // The palette belongs to the whole application. It is changed before the workspace is
        // built and put back at the end of the round, so the next one starts from the same state.
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("merge"), .managesWindowChrome = false};
        // The merge sheets are created through this hook, so it has to be in the options before
        // they are moved into the workspace.
        options.views.companions.emplace_back(
            [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                new MergeFlowSheets(store, &workspace);
            });
        workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(workspace_.get());
        theme_->attach(workspace_.get());
        workspace_->resize(1200, 800);
        workspace_->show();
        // The window has to be on the screen before the sheet is opened over it and grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
        MergePreviewSheet* shown = openedSheet("refs/heads/feature");
        ASSERT_NE(shown, nullptr);
        previewRead();
        auto* toggle = child<QCheckBox>("vandrel.merge.pushAfterMerge");
        toggle->click();
        // Without this wait the picture could show the destination still being checked.
        ASSERT_TRUE(eventually([&] { return merge().pushPlan().has_value() && !merge().isPreparingPush(); }));
        child<QToolButton>("vandrel.merge.exactRefs")->click();
        // A fixed wait, since the test has no state to poll that would tell when the opened
        // section has been laid out and painted.
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(*shown, *shots, dark ? "merge-dark.png" : "merge-light.png"));
        // The exact references and the incoming commits below them.
        MergeImpactPane* impact = shown->body()->impact();
        impact->verticalScrollBar()->setValue(impact->verticalScrollBar()->maximum());
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*shown, *shots, dark ? "merge-details-dark.png" : "merge-details-light.png"));
        // Back to the top, or the stacked picture would start in the middle of the pane.
        impact->verticalScrollBar()->setValue(0);
        // The stacked body, too.
        shown->resize(760, 640);
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*shown, *shots, dark ? "merge-stacked-dark.png" : "merge-stacked-light.png"));
        // Closes the sheet without merging, so the dark round finds the same diverged branches as
        // the light one.
        shown->reject();
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
        workspace_->close();
        workspace_.reset();
        // Done after the workspace is gone, so none of its widgets is redrawn in the other
        // palette.
        QApplication::setPalette(original);
    }
}

// The sheet after a merge whose push the remote rejected, and after one whose push was confirmed, light
// and dark; runs only when VANDREL_MERGE_SHOTS is set.
TEST_F(MergeScreenshots, RejectedAndConfirmedPushAfterMerge) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_MERGE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_MERGE_SHOTS is not set";
    }
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // Local and remote main start out equal, so the first round's push fails only because of the
    // commit put on the remote during that round.
    git({"push", "--quiet", "origin", "main"});
    store_ = startedStore();
    int round = 0;
    for (const bool dark : {false, true}) {
        for (const bool rejected : {true, false}) {
            // The rounds share one repository, so each needs a new branch: feature-1 is light and
            // rejected, feature-2 light and confirmed, feature-3 dark and rejected, feature-4 dark
            // and confirmed.
            const std::string branch = "feature-" + std::to_string(++round);
            repository_.createBranch(branch);
            repository_.checkout(branch);
            repository_.commitFile(branch + ".txt", "feature\n", "Work on " + branch);
            repository_.checkout("main");
            const QPalette original = QApplication::palette();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("merge"),
                                                     .managesWindowChrome = false};
            options.views.companions.emplace_back(
                [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                    new MergeFlowSheets(store, &workspace);
                });
            workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
            theme_ = new VandrelTheme(workspace_.get());
            theme_->attach(workspace_.get());
            workspace_->resize(1200, 800);
            workspace_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
            // The store was started before this round's branch was made, so it has to read the
            // repository again before the sheet can be opened for it.
            refreshedWindow();
            MergePreviewSheet* shown = openedSheet("refs/heads/" + branch);
            ASSERT_NE(shown, nullptr);
            previewRead();
            child<QCheckBox>("vandrel.merge.pushAfterMerge")->click();
            // The other person's commit must come after the plan is read; the rejection is then
            // met by the push itself.
            ASSERT_TRUE(
                eventually([&] { return merge().pushPlan().has_value() && !merge().isPreparingPush(); }));
            if (rejected) {
                // Git ends its output with a line break, which has to go before the id is used in
                // further arguments.
                const std::string tip = testing::trimmedLine(git({"rev-parse", "origin/main"}));
                // Makes a commit on top of the remote's main with the same files, without touching
                // the index, the working tree or any local branch. The checkout stays on main,
                // ready for the merge.
                const std::string elsewhere =
                    git({"commit-tree", "-p", tip, "-m", "Someone else's work", tip + "^{tree}"});
                // The remote accepts this as a fast-forward. Its main then holds a commit that the
                // merged main lacks, so the push that follows is rejected.
                git({"push", "--quiet", "origin", testing::trimmedLine(elsewhere) + ":refs/heads/main"});
            }
            click("vandrel.merge.start");
            // Says nothing about how the push ended, so the same wait serves the rejected and the
            // confirmed round.
            ASSERT_TRUE(eventually([&] {
                return merge().completedMerge() && !merge().isPushing() &&
                       !merge().presentation().isPerforming();
            }));
            QTest::qWait(300);
            // The four rounds give four names, from "merge-push-rejected-light.png" to
            // "merge-push-confirmed-dark.png", so no picture overwrites another.
            const std::string name = std::string(rejected ? "merge-push-rejected" : "merge-push-confirmed") +
                                     (dark ? "-dark.png" : "-light.png");
            EXPECT_TRUE(testing::saveGrab(*shown, *shots, name));
            click("vandrel.merge.cancel");
            ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
            workspace_->close();
            workspace_.reset();
            QApplication::setPalette(original);
            if (rejected) {
                // The next merge pushes over what the remote holds now.
                git({"fetch", "--quiet", "origin"});
                // After a rejected round each side has a commit the other lacks. Merging the
                // remote's main and pushing the result makes them equal again; without it the next
                // round, meant to be confirmed, would be rejected too. No editor may open here,
                // hence "--no-edit".
                git({"merge", "--quiet", "--no-edit", "origin/main"});
                git({"push", "--quiet", "origin", "main"});
            }
        }
    }
}

// A stopped merge's message panel open over its footer, with the Merge Status popover, and the abort
// confirmation with its exact token open, light and dark; runs only when VANDREL_MERGE_SHOTS is set.
TEST_F(MergeScreenshots, StoppedMergeDetailsFooterAndAbortSheet) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_MERGE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_MERGE_SHOTS is not set";
    }
    // The merge is stopped before the store starts, so the store meets it as an operation already
    // under way.
    stopConflictingMerge();
    store_ = startedStore();
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        workspaceShown();
        refreshedWindow();
        // The panel below is built from this context, which must not be dereferenced while it is
        // empty.
        ASSERT_TRUE(merge().snapshot().operationContext.has_value());
        {
            // The host lives in a block of its own, so it and the two widgets in it, which work on
            // merge(), are destroyed before the workspace is closed.
            QWidget host;
            auto* column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            // The stretch takes the spare height above, so the panel and the footer sit at the
            // bottom of the host.
            column->addStretch(1);
            auto* details = new MergeWorkspaceDetails(merge(), *merge().snapshot().operationContext, &host);
            column->addWidget(details);
            auto* footer = new MergeOperationFooter(merge(), &host);
            column->addWidget(footer);
            theme_->attach(&host);
            host.resize(760, 300);
            host.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
            settle();
            EXPECT_TRUE(testing::saveGrab(host, *shots, dark ? "merge-stopped-closed-dark.png"
                                                             : "merge-stopped-closed-light.png"));
            {
                // As the program draws: its style rings the quiet disclosure while it holds the keyboard.
                installVandrelStyle();
                auto* disclosure = host.findChild<QWidget*>("vandrel.merge.editMessage");
                ASSERT_NE(disclosure, nullptr);
                // Focus given as if by the Tab key, since a style may draw its focus ring only for
                // the keyboard.
                disclosure->setFocus(Qt::TabFocusReason);
                QTest::qWait(100);
                EXPECT_TRUE(testing::saveGrab(host, *shots,
                                              dark ? "quiet-button-edit-merge-message-ring-dark.png"
                                                   : "quiet-button-edit-merge-message-ring-light.png"));
                // The style belongs to the whole application, so from here on the pictures are
                // drawn in Fusion again.
                QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            }
            details->setShowsMessage(true);
            QTest::qWait(200);
            EXPECT_TRUE(testing::saveGrab(host, *shots, dark ? "merge-stopped-dark.png" : "merge-stopped-light.png"));
            footer->setShowsRequirements(true);
            ASSERT_TRUE(footer->popover() != nullptr);
            QTest::qWait(200);
            // The popover is grabbed by itself, because a picture of the host would not contain
            // it.
            EXPECT_TRUE(testing::saveGrab(*footer->popover(), *shots,
                                          dark ? "merge-status-dark.png" : "merge-status-light.png"));
            footer->setShowsRequirements(false);

            merge().requestAbortMerge();
            // The request only brings up the confirmation, and it may take a moment to appear, so
            // the sheet is looked up once it exists.
            ASSERT_TRUE(eventually([&] {
                return workspace_->findChild<MergeAbortSheet*>("vandrel.merge.abortConfirmation") != nullptr;
            }));
            auto* sheet = workspace_->findChild<MergeAbortSheet*>("vandrel.merge.abortConfirmation");
            sheet->findChild<QToolButton*>("vandrel.merge.abortConfirmation.exactToken")->click();
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(*sheet, *shots, dark ? "merge-abort-dark.png" : "merge-abort-light.png"));
            // Turning the confirmation down leaves the merge stopped, which the dark round needs.
            sheet->reject();
            // The sheet has to be gone before the host and the workspace are taken down.
            ASSERT_TRUE(eventually([&] {
                return workspace_->findChild<MergeAbortSheet*>("vandrel.merge.abortConfirmation") == nullptr;
            }));
        }
        workspace_->close();
        workspace_.reset();
        QApplication::setPalette(original);
    }
}

// A merge started from the sheet that stopped for conflicts, one of two resolved, in a 1600 by 1000
// window with the footer's Merge Status open over it (drawn into the picture where it stands), light
// and dark; runs only when VANDREL_MERGE_SHOTS is set.
TEST_F(MergeScreenshots, StoppedMergeWindowWithMergeStatusOpen) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_MERGE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_MERGE_SHOTS is not set";
    }
    repository_.writeFile("a.txt", "a\n");
    repository_.writeFile("b.txt", "b\n");
    repository_.stageAll();
    repository_.commit("Two files");
    repository_.createBranch("topic");
    // Both branches change the same line of both files, so the merge is bound to stop with two
    // conflicts.
    repository_.checkout("topic");
    repository_.writeFile("a.txt", "a topic\n");
    repository_.writeFile("b.txt", "b topic\n");
    repository_.stageAll();
    repository_.commit("Topic edits");
    repository_.checkout("main");
    repository_.writeFile("a.txt", "a main\n");
    repository_.writeFile("b.txt", "b main\n");
    repository_.stageAll();
    repository_.commit("Main edits");
    store_ = startedStore();
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        workspaceShown();
        workspace_->resize(1600, 1000);
        // Only the light round starts the merge and resolves a file. The stopped merge stays in
        // the repository, so the dark round finds it there with its new workspace.
        if (!dark) {
            ASSERT_NE(openedSheet("refs/heads/topic"), nullptr);
            ASSERT_TRUE(eventually([&] { return !merge().isPreviewLoading() && merge().preview(); }));
            settle();
            child<QAbstractButton>("vandrel.merge.start")->click();
            // A merge that stops for conflicts closes the sheet, so the wait is for the sheet to
            // be gone as well as for the command to end.
            ASSERT_TRUE(
                eventually([&] { return !merge().presentation().isPerforming() && !merge().isPresented(); }));
            // Writing and staging a.txt resolves it, while b.txt keeps its conflict: one of two.
            repository_.writeFile("a.txt", "a both\n");
            repository_.stage({"a.txt"});
            refreshedWindow();
        }
        MergeOperationFooter* footer = nullptr;
        // Each try moves the fixture's clock past the handoff delay and selects the operation
        // section again, then looks for the footer. The delay runs on that clock, so merely
        // waiting would not end it.
        ASSERT_TRUE(eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            store_->selectSection(RepositorySection::operation);
            footer = workspace_->findChild<MergeOperationFooter*>();
            return footer != nullptr && footer->isVisible();
        }));
        QTest::qWait(300);
        footer->setShowsRequirements(true);
        ASSERT_TRUE(footer->popover() != nullptr);
        QTest::qWait(300);
        // Grabbing the workspace paints only its own widgets. The popover is a window apart and
        // has to be drawn in afterwards.
        QPixmap picture = workspace_->grab();
        {
            // The painter is confined to this block, so it has finished with the picture before
            // the picture is saved.
            QPainter painter(&picture);
            // A window's pos() is in screen coordinates, so the workspace's own corner is taken
            // off. With the popover at (900, 700) and the workspace at (100, 50) it is drawn at
            // (800, 650).
            const QPoint at = footer->popover()->pos() - workspace_->mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(at, footer->popover()->grab());
        }
        EXPECT_TRUE(picture.save(QString::fromStdString(
            (*shots / (dark ? "97-merge-details-dark.png" : "97-merge-details-light.png")).string())));
        // The popover is closed while its footer still exists, before the workspace that holds the
        // footer is reset.
        footer->setShowsRequirements(false);
        workspace_->close();
        workspace_.reset();
        QApplication::setPalette(original);
    }
}

} // namespace merge_screenshots
} // namespace vandrel
