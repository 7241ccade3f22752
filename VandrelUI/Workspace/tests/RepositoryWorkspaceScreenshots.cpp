#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_workspace_screenshots {

using namespace store_testing;
using testing::eventually;

class RepositoryWorkspaceScreenshots : public RepositoryActionTests {};

// Pictures of a repository window for people to look at; runs only when VANDREL_WORKSPACE_SHOTS names
// the folder to write them to.
TEST_F(RepositoryWorkspaceScreenshots, WindowWithToolbarWarningBarAndBanner) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.writeFile("README.md", "first\n");
    repository_.stageAll();
    repository_.commit("first");
    static_cast<void>(repository_.makeBareRemote());
    repository_.writeFile("README.md", "changed\n");

    for (const bool dark : {false, true}) {
        session_ = RepositorySession::make(
            urlOf(repository_.path()),
            GitBackendDescriptor::makeSystem(systemGitBackend().executableURL, {2, 38, 1}, false),
            RepositorySession::Dependencies{.executor = std::make_shared<CountingExecutor>(repository_)});
        auto store = startedStore();
        // The theme reads light or dark from the application's palette.
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        QWidget window;
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new RepositoryWorkspaceView(
            store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}}, &window);
        layout->addWidget(view);
        window.resize(1280, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store->handle(
            RepositoryEvent{RepositoryEvent::CredentialsRequired{.prompt = "Fetching origin\u2026"}});
        ASSERT_TRUE(eventually([&] { return view->progressBanner()->isVisible(); }));
        QTest::qWait(200);
        const std::string name = dark ? "workspace-dark.png" : "workspace-light.png";
        EXPECT_TRUE(testing::saveGrab(window, *folder, name));
        window.close();
        QApplication::setPalette(original);
        session_->close();
        session_.reset();
    }
}

} // namespace repository_workspace_screenshots
} // namespace vandrel
