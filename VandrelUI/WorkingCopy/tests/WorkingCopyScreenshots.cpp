/*
 * Renders the repository window with real repositories behind it and saves pictures of it, without
 * comparing them to anything. Each test prepares its repository first, starts one store on it,
 * then builds a fresh window for the light and the dark palette in turn. The store outlives both
 * windows, so whatever the light pass leaves in it is still there when the dark pass begins. The
 * application's palette is shared by the whole process and is put back at the end.
 */
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/WorkingCopy/IgnoreFilesSheet.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vandrel {
namespace working_copy_screenshots {

using namespace store_testing;
using testing::eventually;

// Adds nothing to its base, which supplies repository_ and startedStore(); it gives these tests a
// suite name of their own.
class WorkingCopyScreenshots : public RepositoryActionTests {};

// Pictures of the Working Copy section in a repository window, its file tree and its composer, light
// and dark, and of the ignore-rule review, for people to look at; runs only when
// VANDREL_WORKING_COPY_SHOTS names the folder to write them to.
TEST_F(WorkingCopyScreenshots, TreeAndComposerInTheRepositoryWindow) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKING_COPY_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKING_COPY_SHOTS is not set";
    }
    for (const char* name :
         {"README.md", "src/app/main.c", "src/app/util.c", "src/lib/parse.c", "docs/guide.md"}) {
        repository_.writeFile(name, std::string(name) + "\n");
    }
    repository_.stageAll();
    repository_.commit("first");
    // Staged and then edited again, so main.c has a change on both sides and appears under Staged
    // and under Unstaged.
    repository_.writeFile("src/app/main.c", "staged\n");
    repository_.stage({"src/app/main.c"});
    repository_.writeFile("src/app/main.c", "staged and edited\n");
    repository_.writeFile("src/app/util.c", "edited\n");
    repository_.writeFile("src/lib/parse.c", "edited\n");
    repository_.writeFile("docs/new-page.md", "new\n");
    // The byte 0x80 cannot stand alone in UTF-8, so this name has no exact text form. The escape
    // ends at the dot, which is not a hexadecimal digit.
    repository_.writeFile("f\x80.txt", "bytes\n");
    repository_.removeFile("docs/guide.md");

    auto store = startedStore();
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The theme reads light or dark from the application's palette.
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        const std::string look = dark ? "dark" : "light";
        QWidget window;
        // The theme, the layout and the view are children of the window, which deletes them when
        // it goes out of scope at the end of each pass.
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new RepositoryWorkspaceView(
            store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}}, &window);
        layout->addWidget(view);
        window.resize(1280, 820);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Set in each pass, because the light one leaves the shared store in list mode.
        store->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
        store->setCommitMessage("Parse the new guide pages\n\nThe parser reads the docs folder.");
        // The two top-level rows are the Staged and Unstaged sections; until they are there the
        // outline has nothing to select.
        ASSERT_TRUE(eventually([&] {
            auto* outline = window.findChild<WorkingCopyOutline*>();
            return outline != nullptr && outline->model()->rowCount() == 2;
        }));
        auto* outline = window.findChild<WorkingCopyOutline*>();
        outline->setFocus();
        // The first argument is the whole set of selected files, the second the one that is
        // current among them.
        store->setWorkingCopySelection(
            {ChangeSelection{.path = RepositoryPath::fromText("src/lib/parse.c"), .staged = false}},
            ChangeSelection{.path = RepositoryPath::fromText("src/lib/parse.c"), .staged = false});
        // A fixed wait, since no condition here tells when the drawing that follows the selection
        // has settled.
        QTest::qWait(600);
        EXPECT_TRUE(testing::saveGrab(window, *folder, "working-copy-" + look + ".png"));
        store->setWorkingCopyFileListMode(WorkingCopyFileListMode::list);
        QTest::qWait(400);
        EXPECT_TRUE(testing::saveGrab(window, *folder, "working-copy-list-" + look + ".png"));

        // This file is untracked, the kind an ignore rule can apply to.
        store->subStores().ignore->present(RepositoryPath::fromText("docs/new-page.md"));
        auto* ignore = dynamic_cast<RepositoryIgnoreStore*>(store->subStores().ignore.get());
        // The preview arrives later than the call that asks for it, so the sheet is looked up and
        // pictured only once there is one.
        ASSERT_TRUE(eventually([&] { return ignore->preview().has_value(); }));
        auto* sheet = window.findChild<IgnoreFilesSheet*>();
        ASSERT_NE(sheet, nullptr);
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet, *folder, "ignore-sheet-" + look + ".png"));
        // Dismissed in the store, not just closed with the window: otherwise the dark pass would
        // begin with this review still presented.
        ignore->dismiss();
        window.close();
    }
    QApplication::setPalette(original);
}

// The section of a clean working copy, light and dark: its symbol above the words that say so, and the
// composer's branch line cutting a long name in its middle.
TEST_F(WorkingCopyScreenshots, CleanWorkingCopyInTheRepositoryWindow) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKING_COPY_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKING_COPY_SHOTS is not set";
    }
    repository_.writeFile("README.md", "readme\n");
    repository_.stageAll();
    repository_.commit("first");
    // 28 characters, 90 times x and 13 more make a name of 131, with a readable start and end
    // around the part that is cut.
    const std::string branch = "feature/storefront-checkout-" + std::string(90, 'x') + "-final-review";
    repository_.createBranch(branch);
    // Checked out with nothing edited since the commit, so the store starts on a clean working
    // copy that is already on the long branch.
    repository_.checkout(branch);
    auto store = startedStore();
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        QWidget window;
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new RepositoryWorkspaceView(
            store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}}, &window));
        window.resize(1280, 820);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // There are no file rows to wait for here, so the picture is taken after a fixed time.
        QTest::qWait(400);
        EXPECT_TRUE(testing::saveGrab(
            window, *folder, std::string("working-copy-clean-") + (dark ? "dark" : "light") + ".png"));
        window.close();
    }
    QApplication::setPalette(original);
}

} // namespace working_copy_screenshots
} // namespace vandrel
