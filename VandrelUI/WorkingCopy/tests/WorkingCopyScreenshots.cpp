#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

using namespace store_testing;
using testing::eventually;

class WorkingCopyScreenshots : public RepositoryActionTests {};

// Pictures of the Working Copy section in a repository window, its file tree and its composer, for
// people to look at; runs only when VANDREL_WORKING_COPY_SHOTS names the folder to write them to. The
// light or dark look is the platform theme's (run it under a desktop theme to get both).
TEST_F(WorkingCopyScreenshots, TreeAndComposerInTheRepositoryWindow) {
    const char* target = std::getenv("VANDREL_WORKING_COPY_SHOTS");
    if (target == nullptr) {
        GTEST_SKIP() << "VANDREL_WORKING_COPY_SHOTS is not set";
    }
    const std::filesystem::path folder(target);
    std::filesystem::create_directories(folder);
    for (const char* name :
         {"README.md", "src/app/main.c", "src/app/util.c", "src/lib/parse.c", "docs/guide.md"}) {
        repository_.writeFile(name, std::string(name) + "\n");
    }
    repository_.stageAll();
    repository_.commit("first");
    repository_.writeFile("src/app/main.c", "staged\n");
    repository_.stage({"src/app/main.c"});
    repository_.writeFile("src/app/main.c", "staged and edited\n");
    repository_.writeFile("src/app/util.c", "edited\n");
    repository_.writeFile("src/lib/parse.c", "edited\n");
    repository_.writeFile("docs/new-page.md", "new\n");
    repository_.writeFile("f\x80.txt", "bytes\n");
    repository_.removeFile("docs/guide.md");

    auto store = startedStore();
    QWidget window;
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
    store->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    store->setCommitMessage("Parse the new guide pages\n\nThe parser reads the docs folder.");
    ASSERT_TRUE(eventually([&] {
        auto* outline = window.findChild<WorkingCopyOutline*>();
        return outline != nullptr && outline->model()->rowCount() == 2;
    }));
    auto* outline = window.findChild<WorkingCopyOutline*>();
    outline->setFocus();
    store->setWorkingCopySelection(
        {ChangeSelection{.path = RepositoryPath::fromText("src/lib/parse.c"), .staged = false}},
        ChangeSelection{.path = RepositoryPath::fromText("src/lib/parse.c"), .staged = false});
    QTest::qWait(600);
    const bool dark = VandrelAppearance::fromPalette(QApplication::palette()).isDark;
    const std::string name = dark ? "working-copy-dark.png" : "working-copy-light.png";
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / name).string())));
    store->setWorkingCopyFileListMode(WorkingCopyFileListMode::list);
    QTest::qWait(400);
    const std::string list = dark ? "working-copy-list-dark.png" : "working-copy-list-light.png";
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / list).string())));
    if (const char* hold = std::getenv("VANDREL_WORKING_COPY_SHOTS_HOLD")) {
        QTest::qWait(std::atoi(hold));
    }
}

} // namespace
} // namespace vandrel
