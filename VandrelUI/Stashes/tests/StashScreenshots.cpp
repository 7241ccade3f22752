/*
 * Opens real windows on a temporary repository, drives them with clicks to a chosen state and
 * saves PNG pictures of them, once in the light and once in the dark palette. Each pass sets the
 * palette, calls opened(), waits on the stores and widgets until what is to be seen has loaded,
 * and saves the grabs. It then destroys window and store, closes the session and opens a new one
 * for the next pass. The checks cover the waits and the saving of files; how a picture looks is
 * left to the person viewing it.
 */
#include "VandrelUI/Stashes/tests/StashTestSupport.hpp"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vandrel {
namespace stash_screenshots {

using stash_testing::StashFixture;
using testing::eventually;

class StashScreenshots : public StashFixture {};

// The create review over the Stashes section with a stash selected, light and dark, for people to look
// at; runs only when VANDREL_STASH_SHOTS names the folder to write them to. The sheet is its own window,
// so it is drawn over the workspace where a sheet hangs: centred under the top edge.
TEST_F(StashScreenshots, CreateReviewOverTheStashesSection) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_STASH_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_STASH_SHOTS is not set";
    }
    // One staged, one unstaged and one untracked file, so that the saved stash has all three
    // groups to show.
    repository_.writeFile("a.txt", "alpha\nsaved in the stash\n");
    repository_.stage({"a.txt"});
    repository_.writeFile("b.txt", "bravo\nchanged, not staged\n");
    repository_.writeFile("notes/todo.txt", "untracked\n");
    // The ampersand and angle brackets would show in the picture if the message were drawn as
    // markup or as a mnemonic.
    git({"stash", "push", "-u", "-m", "Parser experiments & <notes>"});
    // The push left a clean working copy, so these make new changes for the create review: a
    // staged rename, an unstaged edit and an untracked file.
    git({"mv", "b.txt", "renamed-b.txt"});
    repository_.writeFile("a.txt", "alpha\nchanged again\n");
    repository_.writeFile("src/new-module.cpp", "int main() {}\n");
    for (const bool dark : {false, true}) {
        // Kept so that the end of the pass can restore it; the palette is application-wide and
        // would otherwise carry over into later tests.
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        opened();
        ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
        clickRow(0);
        // Contents arrive first and the diff after them. Waiting for the document keeps a
        // half-loaded detail out of the background.
        ASSERT_TRUE(eventually([&] {
            return stashes().contents().has_value() && !stashes().diffReview().isLoading() &&
                   stashes().diffReview().document();
        }));
        ASSERT_TRUE(eventually([&] { return list()->stashChangesButton()->isEnabled(); }));
        QTest::mouseClick(list()->stashChangesButton(), Qt::LeftButton);
        ASSERT_TRUE(reviewReady());
        QDialog* dialog = sheet();
        dialog->resize(dialog->sizeHint());
        // Runs the event loop for a moment so that layout and painting settle before the grab.
        QTest::qWait(200);
        QPixmap composed = workspace_->grab();
        {
            // The inner block ends the painter before the pixmap is saved.
            QPainter painter(&composed);
            // A black veil dims the workspace: an alpha of 60 out of 255 is about 24 percent in
            // light, 110 about 43 percent in dark.
            painter.fillRect(composed.rect(), QColor(0, 0, 0, dark ? 110 : 60));
            const QPixmap front = dialog->grab();
            // With a workspace 1400 wide and a sheet 600 wide, the sheet is drawn at x = 400 and y
            // = 0.
            painter.drawPixmap((composed.width() - front.width()) / 2, 0, front);
        }
        EXPECT_TRUE(composed.save(QString::fromStdString(
            (*shots / (dark ? "stash-review-dark.png" : "stash-review-light.png")).string())));
        EXPECT_TRUE(testing::saveGrab(*workspace_, *shots, dark ? "stashes-dark.png" : "stashes-light.png"));
        stashes().closeReview();
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
        // Taken down from the outside in: the window shows the store, and the store works on the
        // session.
        workspace_.reset();
        store_->close();
        store_.reset();
        session_->close();
        // The repository is the same, so the stash and the changes made before the loop are there
        // for the dark pass too.
        session_ = store_testing::openSession(repository_, executor_);
        QApplication::setPalette(original);
    }
}

// A saved picture's two versions under the names of its group, at the two window sizes, light and dark.
TEST_F(StashScreenshots, ASavedPictureNamedAsItsGroup) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_STASH_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_STASH_SHOTS is not set";
    }
    // HEAD, index and working tree each get their own width and colour, so a picture shown under
    // the wrong name is easy to spot.
    repository_.commitFile("logo.png", testing::pngFile(40, 30, Qt::red), "Logo");
    repository_.writeFile("logo.png", testing::pngFile(50, 30, Qt::green));
    repository_.stage({"logo.png"});
    repository_.writeFile("logo.png", testing::pngFile(60, 40, Qt::blue));
    git({"stash", "push", "-m", "wider logo"});
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        opened();
        ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
        clickRow(0);
        ASSERT_TRUE(eventually([&] { return stashes().contents().has_value(); }));
        stashes().selectFile(StashContentGroup::unstaged, RepositoryPath::fromText("logo.png"));
        const RepositoryImagePreviewStore& pictures = stashes().diffReview().imagePreview();
        // The staged pair of the same path may already be ready, with "Index" as its later
        // version. Waiting for the label "Worktree" makes sure that the unstaged pair is the one
        // grabbed.
        ASSERT_TRUE(eventually([&] {
            return pictures.snapshot() && pictures.snapshot()->after.label == "Worktree" &&
                   pictures.before().readyPreview() != nullptr && pictures.after().readyPreview() != nullptr;
        }));
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            workspace_->resize(size);
            QTest::qWait(300);
            // Gives names such as "stash-picture-dark-1600.png". Only the width is in the name, so
            // two sizes of equal width would overwrite each other.
            const std::string name = std::string("stash-picture-") + (dark ? "dark-" : "light-") +
                                     std::to_string(size.width()) + ".png";
            EXPECT_TRUE(testing::saveGrab(*workspace_, *shots, name));
        }
        workspace_.reset();
        store_->close();
        store_.reset();
        session_->close();
        session_ = store_testing::openSession(repository_, executor_);
        QApplication::setPalette(original);
    }
}

// The review sheet's "Stash Result" and "Apply Result" headers after a stash and its apply, light and
// dark.
TEST_F(StashScreenshots, StashAndApplyResults) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_STASH_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_STASH_SHOTS is not set";
    }
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        const std::string look = dark ? "-dark.png" : "-light.png";
        // The text differs with the look, so each pass has a change of its own to stash.
        repository_.writeFile("a.txt", std::string("alpha\nsaved ") + (dark ? "dark" : "light") + "\n");
        opened();
        ASSERT_TRUE(eventually([&] { return list()->stashChangesButton()->isEnabled(); }));
        QTest::mouseClick(list()->stashChangesButton(), Qt::LeftButton);
        ASSERT_TRUE(reviewReady());
        ASSERT_TRUE(eventually([&] { return review()->confirmButton()->isEnabled(); }));
        QTest::mouseClick(review()->confirmButton(), Qt::LeftButton);
        // The store finishes before the sheet has necessarily caught up, so both are waited for.
        ASSERT_TRUE(eventually(
            [&] { return stashes().didFinishOperation() && review()->resultMessage()->isVisible(); }));
        sheet()->resize(sheet()->sizeHint());
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet(), *shots, "stash-result" + look));
        QTest::mouseClick(review()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr && !stashes().review(); }));

        // At least one, not exactly one: applying keeps the stash, so the dark pass lists two. Git
        // lists the newest first, which makes row 0 the one just made.
        ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() >= 1; }));
        clickRow(0);
        QPushButton* apply = detail()->applyButton();
        // The button needs a clean working copy, so this also waits until the window has noticed
        // that the stash emptied it.
        ASSERT_TRUE(eventually([&] { return apply->isVisible() && apply->isEnabled(); }));
        QTest::mouseClick(apply, Qt::LeftButton);
        ASSERT_TRUE(reviewReady());
        ASSERT_TRUE(eventually([&] { return review()->confirmButton()->isEnabled(); }));
        QTest::mouseClick(review()->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually(
            [&] { return stashes().didFinishOperation() && review()->resultMessage()->isVisible(); }));
        sheet()->resize(sheet()->sizeHint());
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet(), *shots, "apply-result" + look));
        QTest::mouseClick(review()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return sheet() == nullptr && !stashes().review(); }));
        // Applying put the saved edit back into a.txt. It is discarded so that the next pass
        // starts from the committed text.
        git({"checkout", "--", "a.txt"});
        workspace_.reset();
        store_->close();
        store_.reset();
        session_->close();
        session_ = store_testing::openSession(repository_, executor_);
        QApplication::setPalette(original);
    }
}

} // namespace stash_screenshots
} // namespace vandrel
