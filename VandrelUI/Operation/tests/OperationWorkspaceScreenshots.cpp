/*
 * Stops a merge, a cherry-pick and a rebase on real conflicts in a temporary repository and saves
 * a picture of the window for each. The conflict is made with plain Git before the store starts,
 * so the store's first snapshot already holds the stopped operation. The merge and cherry-pick
 * tests drive the store directly and build one window per palette, while the rebase test leaves
 * that to the fixture's opened().
 */
#include "VandrelUI/Operation/tests/OperationWorkspaceTestSupport.hpp"

namespace vandrel {
namespace operation_workspace_screenshots {

using operation_testing::OperationWorkspaceFixture;

// Adds nothing to the fixture; it gives these tests a suite name of their own, so they can be
// filtered apart from the others.
class OperationWorkspaceScreenshots : public OperationWorkspaceFixture {};

// The whole window over a merge stopped on conflicts, light and dark, for people to look at; runs only
// when VANDREL_OPERATION_SHOTS names the folder to write them to.
TEST_F(OperationWorkspaceScreenshots, StoppedMergeWithConflicts) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_OPERATION_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_OPERATION_SHOTS is not set";
    }
    // The third name holds an ampersand and a tag, which Qt widgets can take for a mnemonic or
    // rich text, so the picture shows how such a path is drawn. The file that only topic adds
    // merges cleanly and fills the staged list.
    conflictingTopic({"src/app/main.cpp", "README.md", "docs/R&D <b>notes.txt"}, {"src/new/feature.cpp"});
    mergedWithGit();
    repository_.writeFile("scratch.txt", "untracked\n");
    store_ = startedStore();
    store_->selectSection(RepositorySection::operation);
    store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText("README.md"), .staged = false});
    // The document loads asynchronously. Both conditions matter: a document can be present while a
    // refresh is still running, and the edit below has to go onto the settled one.
    ASSERT_TRUE(testing::eventually(
        [&] { return store_->conflictDocument().has_value() && !store_->isRefreshingConflict(); }));
    store_->setConflictResult("edited\n");
    for (const bool dark : {false, true}) {
        // The palette belongs to the whole application, so it is saved here and put back at the
        // end of the pass; otherwise dark colours would carry over into later tests.
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("operation"), .managesWindowChrome = false};
        // The store is shared with the window rather than handed over, so the second pass shows
        // the same selection and edited result. The options are moved from, which is why each pass
        // builds its own.
        window_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(window_.get());
        theme_->attach(window_.get());
        window_->resize(1200, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Being exposed does not mean that layout and timed updates are done. The wait lets timers
        // fire, and settle() then runs what they queued before the grab.
        QTest::qWait(300);
        settle();
        EXPECT_TRUE(testing::saveGrab(*window_, *shots, dark ? "operation-merge-dark.png" : "operation-merge-light.png"));
        window_->close();
        window_.reset();
        QApplication::setPalette(original);
    }
}

// A cherry-pick of topic's commit stopped on conflicts, at 1600 by 1000, light and dark.
TEST_F(OperationWorkspaceScreenshots, StoppedCherryPickWithConflicts) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_OPERATION_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_OPERATION_SHOTS is not set";
    }
    conflictingTopic({"src/app/main.cpp", "README.md"}, {"src/new/feature.cpp"});
    // The pick has to fail: topic's commit turns "base" into "topic" in files where main already
    // says "main". A success would leave no operation to show.
    EXPECT_FALSE(repository_.tryGit({"cherry-pick", "topic"}).succeeded());
    store_ = startedStore();
    store_->selectSection(RepositorySection::operation);
    store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText("README.md"), .staged = false});
    ASSERT_TRUE(testing::eventually(
        [&] { return store_->conflictDocument().has_value() && !store_->isRefreshingConflict(); }));
    // Unlike the merge pictures, no result text is set first, so both passes show the conflict as
    // it was loaded.
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("operation"),
                                                 .managesWindowChrome = false};
        window_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(window_.get());
        theme_->attach(window_.get());
        window_->resize(1600, 1000);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QTest::qWait(300);
        settle();
        EXPECT_TRUE(testing::saveGrab(
            *window_, *shots, dark ? "operation-cherry-pick-dark.png" : "operation-cherry-pick-light.png"));
        window_->close();
        window_.reset();
        QApplication::setPalette(original);
    }
}

// A rebase stopped on its second of three commits, with its header, strip and controls, light only.
TEST_F(OperationWorkspaceScreenshots, StoppedRebase) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_OPERATION_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_OPERATION_SHOTS is not set";
    }
    repository_.createBranch("feature/settings-page");
    repository_.checkout("feature/settings-page");
    repository_.commitFile("notes.txt", "notes\n", "Add notes");
    // This is the commit that stops the rebase: it turns the second line "two" into "feature",
    // while main turns the same line into "main". "Add notes" before it applies cleanly and "Add
    // more" is still waiting.
    repository_.commitFile("shared.txt", "one\nfeature\nthree\n", "Change the shared line");
    repository_.commitFile("more.txt", "more\n", "Add more");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nmain\nthree\n", "Main edit");
    repository_.checkout("feature/settings-page");
    EXPECT_FALSE(repository_.tryGit({"rebase", "main"}).succeeded());
    // Written once the rebase has stopped, so the file belongs to no commit and shows up as
    // untracked next to the conflict.
    repository_.writeFile("scratch.txt", "untracked\n");
    opened();
    QTest::qWait(300);
    settle();
    EXPECT_TRUE(testing::saveGrab(*window_, *shots, "operation-rebase-light.png"));
}

} // namespace operation_workspace_screenshots
} // namespace vandrel
