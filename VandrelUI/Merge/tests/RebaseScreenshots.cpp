/*
 * Takes pictures of the rebase preview sheet and of the skip and abort confirmations, for people
 * to compare by eye, and still checks the steps that lead to each picture. The tests build a small
 * repository, open a workspace on it through RebaseFixture, bring up one dialog, wait until its
 * asynchronous reading ends and save a grab. The preview tests make a new workspace for each
 * palette, while the confirmation tests go through shootConfirmation or shootConfirmationOnce. The
 * application palette is shared by the whole process, so it is put back after use.
 */
#include "VandrelUI/Merge/tests/RebaseTestSupport.hpp"

#include <QApplication>
#include <functional>
#include <sys/stat.h>

namespace vandrel {
namespace rebase_screenshots {

using rebase_testing::RebaseFixture;
using testing::eventually;

// Adds to the fixture the shared path for confirmations: present, wait, save, dismiss. Tests pass
// in how a dialog is presented and how its picture is stored.
class RebaseScreenshots : public RebaseFixture {
protected:
    // Presents the confirmation `name` once in the light palette and once in the dark one, waits for its
    // review (or, with `allowsRetry`, its offer to read it again) and has `save` keep a picture of it.
    void shootConfirmation(const char* name, const std::function<void()>& present, bool allowsRetry,
                           const std::function<bool(QDialog& confirmation, bool dark)>& save) {
        const QPalette original = QApplication::palette();
        for (const bool dark : {false, true}) {
            // The light picture uses whatever palette the application had on entry, so it is light
            // only where that one is.
            QApplication::setPalette(dark ? testing::darkPalette() : original);
            shootConfirmationOnce(name, present, allowsRetry,
                                  [&](QDialog& confirmation) { return save(confirmation, dark); });
        }
        QApplication::setPalette(original);
    }

    // The same in the palette the application has now.
    void shootConfirmationOnce(const char* name, const std::function<void()>& present, bool allowsRetry,
                               const std::function<bool(QDialog& confirmation)>& save) {
        present();
        // A dialog can exist before its review is read, so its presence alone is not enough. With
        // allowsRetry false, a review that fails to load keeps this waiting until it times out and
        // the expectation fails.
        EXPECT_TRUE(eventually([&] {
            return dialog(name) != nullptr && !rebase().isStopReviewLoading() &&
                   (rebase().canConfirmStop() || (allowsRetry && rebase().canRetryStopReview()));
        }));
        settle();
        QTest::qWait(300);
        EXPECT_TRUE(save(*dialog(name)));
        // Dismissed and awaited because the next call looks a dialog up by the same name: one left
        // over from the light pass would satisfy the dark pass's wait before the new dialog
        // appeared.
        QTest::keyClick(dialog(name), Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return dialog(name) == nullptr; }));
    }
};

// The preview sheet over a diverged branch with remote targets, light and dark, for people to look at;
// runs only when VANDREL_REBASE_SHOTS names the folder to write them to.
TEST_F(RebaseScreenshots, DivergedPreview) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REBASE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REBASE_SHOTS is not set";
    }
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // Sorting by text puts release-10 before release-2, sorting by number after it; the long name
    // shows how the list handles a lack of room.
    for (const char* branch :
         {"release-2", "release-10", "topic/very-long-branch-name-that-needs-room-in-the-list"}) {
        repository_.createBranch(branch);
    }
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("feature.txt", "feature\n", "Add the feature's settings page");
    repository_.commitFile("feature.txt", "feature\nmore\n", "Explain the settings page in the help");
    // The subject carries markup on purpose: bold text in the picture would mean that a label read
    // it as rich text.
    repository_.commitFile("notes.txt", "notes\n", "<b>Markup</b> & ampersands stay plain text");
    repository_.checkout("main");
    repository_.commitFile("main.txt", "main\n", "Main moves on");
    // Now feature has three commits that origin/main lacks, and origin/main has one that feature
    // lacks, which makes the two diverge.
    git({"push", "--quiet", "origin", "main"});
    repository_.checkout("feature");
    store_ = startedStore();
    // Both passes share one store but each builds its own workspace after the palette is set, so
    // the window is created in the colours it is photographed in. This is why the fixture's
    // opened(), which also starts a store, is not used here.
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("rebase"),
                                                 .managesWindowChrome = false};
        options.views.companions.emplace_back(
            [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                new RebaseFlowSheets(store, &workspace);
            });
        workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(workspace_.get());
        theme_->attach(workspace_.get());
        workspace_->resize(1200, 800);
        workspace_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
        RebasePreviewSheet* shown = openedSheet("refs/remotes/origin/main");
        ASSERT_NE(shown, nullptr);
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(*shown, *shots, dark ? "rebase-dark.png" : "rebase-light.png"));
        shown->reject();
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
        workspace_->close();
        // The window is gone before the palette changes back, so it is not recoloured on its way
        // out.
        workspace_.reset();
        QApplication::setPalette(original);
    }
}

// The preview sheet once a fetch moved its target, with its notice and Refresh Preview, light and dark;
// runs only when VANDREL_REBASE_SHOTS is set.
TEST_F(RebaseScreenshots, StalePreviewOffersRefresh) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REBASE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REBASE_SHOTS is not set";
    }
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("feature.txt", "feature\n", "Add the feature's settings page");
    repository_.checkout("main");
    repository_.commitFile("main.txt", "main\n", "Main moves on");
    git({"push", "--quiet", "origin", "main"});
    repository_.checkout("feature");
    store_ = startedStore();
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("rebase"),
                                                 .managesWindowChrome = false};
        options.views.companions.emplace_back(
            [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                new RebaseFlowSheets(store, &workspace);
            });
        workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(workspace_.get());
        theme_->attach(workspace_.get());
        workspace_->resize(1200, 800);
        workspace_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
        RebasePreviewSheet* shown = openedSheet("refs/remotes/origin/main");
        ASSERT_NE(shown, nullptr);
        // Read again in each pass: the dark pass then builds its commit on the one the light pass
        // pushed, and the push stays a fast-forward.
        const std::string tip = testing::trimmedLine(repository_.revParse("origin/main"));
        // Makes an empty commit on top of the remote's tip, with the same tree, without touching
        // the checkout or local main. Only the target of the open preview moves.
        const std::string moved = git({"commit-tree", "-p", tip, "-m", "Elsewhere", tip + "^{tree}"});
        git({"push", "--quiet", "origin", testing::trimmedLine(moved) + ":refs/heads/main"});
        git({"fetch", "--quiet", "origin"});
        refreshedWindow();
        ASSERT_TRUE(eventually([&] { return rebase().isPreviewStale(); }));
        QTest::qWait(300);
        EXPECT_TRUE(
            testing::saveGrab(*shown, *shots, dark ? "rebase-stale-dark.png" : "rebase-stale-light.png"));
        shown->reject();
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
        workspace_->close();
        workspace_.reset();
        QApplication::setPalette(original);
    }
}

// The skip and abort confirmations of a stopped rebase that name the other files whose changes they
// discard, and the skip confirmation whose review could not be read, with its Retry; runs only when
// VANDREL_REBASE_SHOTS is set.
TEST_F(RebaseScreenshots, StopConfirmationsNameOtherChangesAndOfferRetry) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REBASE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REBASE_SHOTS is not set";
    }
    // Committed before feature branches off and changed by neither side, so later edits to these
    // files are unrelated to the conflict in shared.txt.
    for (const char* file : {"NOTES", "docs/guide.md", "src/settings.json", "CHANGES"}) {
        repository_.commitFile(file, "first\n", std::string("Add ") + file);
    }
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("shared.txt", "one\nfeature\nthree\n",
                           "Say the feature's name in the shared file");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    repository_.checkout("feature");
    opened();
    openedSheet("refs/heads/main");
    click(sheet(), "vandrel.rebase.start");
    // The start is delayed on the test's own scheduler, which moves only when advanced; without
    // this line the rebase would not begin.
    scheduler_->advance(RepositoryStore::rebaseStartDelay);
    ASSERT_TRUE(eventually([&] { return !rebase().isPerforming() && rebase().rebaseStartCount() > 0; }));
    waitForWindow();
    repository_.writeFile("NOTES", "edited\n");
    // Here the dark mark goes in front of the file name, as in dark-rebase-skip-retry.png. A retry
    // offer is accepted for each of the three dialogs, though only the last is set up to need one.
    const auto shoot = [&](const char* name, const char* file, const std::function<void()>& present) {
        shootConfirmation(name, present, true, [&](QDialog& confirmation, bool dark) {
            return testing::saveGrab(confirmation, *shots, (dark ? "dark-" : "") + std::string(file));
        });
    };
    const auto presentSkip = [&] { store_->subStores().operations->setSkipConfirmationPresented(true); };
    shoot("vandrel.rebase.skipConfirmation", "rebase-skip-other-file.png", presentSkip);
    // NOTES is still edited from the skip picture, so the abort confirmation has four files to
    // name.
    for (const char* file : {"docs/guide.md", "src/settings.json", "CHANGES"}) {
        repository_.writeFile(file, "edited\n");
    }
    shoot("vandrel.rebase.abortConfirmation", "rebase-abort-other-files.png",
          [&] { store_->requestAbortActiveOperation(); });
    const std::filesystem::path odd = repository_.gitDirectory() / "rebase-merge" / "odd";
    // A named pipe among the stopped rebase's state files is what keeps the review from being
    // read, so the confirmation offers Retry. It stays in place for both palettes and is removed
    // afterwards.
    ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    shoot("vandrel.rebase.skipConfirmation", "rebase-skip-retry.png", presentSkip);
    std::filesystem::remove(odd);
}

// The skip and abort confirmations naming what stands in the reset's way (a folder where a file is
// written) and an ignored file the rest of the rebase writes over, over the window at 1600 by 1000; the
// window opens in the palette given, as it would.
class EntriesInTheWayScreenshots : public RebaseScreenshots, public ::testing::WithParamInterface<bool> {};

// The palette is the test parameter, not a loop, so each picture comes from a fresh fixture,
// repository and window.
TEST_P(EntriesInTheWayScreenshots, StopConfirmationsNameEntriesInTheWayAndFilesTheRestOfTheRebaseWrites) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REBASE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REBASE_SHOTS is not set";
    }
    const bool dark = GetParam();
    const QPalette original = QApplication::palette();
    if (dark) {
        QApplication::setPalette(testing::darkPalette());
    }
    repository_.commitFile("a.txt", "a\n", "Add a.txt");
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("shared.txt", "one\nfeature\nthree\n",
                           "Say the feature's name in the shared file");
    // The rebase stops at the commit before this one, on shared.txt, so config.local is not in the
    // checkout yet and the rest of the rebase still has to write it.
    repository_.commitFile("config.local", "committed config\n", "Add the local configuration");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    repository_.checkout("feature");
    opened();
    workspace_->resize(1600, 1000);
    openedSheet("refs/heads/main");
    started();
    // The tracked file a.txt becomes a folder of that name holding a file of the user's; a reset
    // would have to write a file where the folder stands.
    repository_.removeFile("a.txt");
    repository_.writeFile("a.txt/notes.txt", "the user's notes\n");
    // Excluding the name first makes the file written next an ignored one, which still lies where
    // the second feature commit will write.
    repository_.writeFile(".git/info/exclude", "config.local\n");
    repository_.writeFile("config.local", "the user's own config\n");
    const auto shoot = [&](const char* name, const char* file, const std::function<void()>& present) {
        shootConfirmationOnce(name, present, false, [&](QDialog& confirmation) {
            // The label's name is built from the dialog's, as in
            // vandrel.rebase.skipConfirmation.otherChanges. A missing label gives an empty text,
            // so indexOf returns -1 and the check fails.
            EXPECT_NE(
                text(&confirmation, (std::string(name) + ".otherChanges").c_str()).indexOf("a.txt/notes.txt"),
                -1);
            return testing::saveGrabWithSheet(*workspace_, confirmation, *shots,
                                              std::string(file) + (dark ? "-dark.png" : "-light.png"));
        });
    };
    shoot("vandrel.rebase.skipConfirmation", "skip-review-entries-in-the-way",
          [&] { store_->subStores().operations->setSkipConfirmationPresented(true); });
    shoot("vandrel.rebase.abortConfirmation", "abort-review-entries-in-the-way",
          [&] { store_->requestAbortActiveOperation(); });
    workspace_->close();
    workspace_.reset();
    QApplication::setPalette(original);
}

// false runs as Light and true as Dark, so the test names say which palette failed.
INSTANTIATE_TEST_SUITE_P(Palettes, EntriesInTheWayScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Dark" : "Light";
                         });

} // namespace rebase_screenshots
} // namespace vandrel
