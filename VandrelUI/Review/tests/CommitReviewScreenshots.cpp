#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QListView>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace vandrel {
namespace commit_review_screenshots {

using namespace store_testing;
using testing::eventually;

class CommitReviewScreenshots : public RepositoryActionTests {};

// A repository window reviewing a History commit, light and dark, for people to look at; runs only
// when VANDREL_REVIEW_SHOTS names the folder to write them to.
TEST_F(CommitReviewScreenshots, WindowReviewingACommit) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REVIEW_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REVIEW_SHOTS is not set";
    }
    const std::filesystem::path& folder = *shots;
    repository_.writeFile("src/app/main.cpp", "int main() {\n    return 0;\n}\n");
    repository_.writeFile("README.md", "Storefront\n");
    repository_.stageAll();
    repository_.commit("Start the storefront");
    repository_.writeFile(
        "src/app/main.cpp",
        "#include <cstdio>\n\nint main() {\n    std::puts(\"storefront\");\n    return 0;\n}\n");
    repository_.writeFile("src/app/catalog/ProductCatalog.cpp",
                          "// The products on sale.\nint productCount = 12;\n");
    repository_.writeFile("README.md", "Storefront\n\nA small shop.\n");
    repository_.stageAll();
    const std::string reviewed = repository_.commit("Greet the shop's visitors and count the products");
    repository_.createTag("v0.2");

    for (const bool dark : {false, true}) {
        auto store = startedStore();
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
        window.resize(1500, 820);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store->selectSection(RepositorySection::history);
        store->selectCommit(GitObjectID{reviewed});
        CommitReviewDetail* detail = nullptr;
        ASSERT_TRUE(eventually([&] {
            detail = window.findChild<CommitReviewDetail*>("vandrel.review.detail");
            return detail != nullptr && detail->isVisible() && detail->rail() != nullptr &&
                   detail->rail()->model()->rowCount() == 3;
        }));
        detail->review().selectPath(RepositoryPath::fromBytes("src/app/main.cpp"));
        ASSERT_TRUE(eventually([&] { return detail->review().document() != nullptr; }));
        QTest::qWait(300);
        const std::string name = dark ? "commit-review-dark.png" : "commit-review-light.png";
        EXPECT_TRUE(testing::saveGrab(window, folder, name));
        window.close();
        QApplication::setPalette(original);
    }
}

} // namespace commit_review_screenshots
} // namespace vandrel
