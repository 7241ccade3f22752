#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Workspace/tests/WorkspaceScreenshotSupport.hpp"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace vandrel {
namespace history_screenshots {

using namespace store_testing;
using testing::eventually;

class HistoryScreenshots : public WorkspaceScreenshotTests {};

// Pictures of the History section of a repository window for people to look at; runs only when
// VANDREL_HISTORY_SHOTS names the folder to write them to.
TEST_F(HistoryScreenshots, HistoryWithGraphAndChips) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_HISTORY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_HISTORY_SHOTS is not set";
    }
    const std::filesystem::path& folder = *shots;
    repository_.commitFile("README.md", "first\n", "Initial layout of the storefront");
    repository_.createTag("v0.1");
    repository_.createBranch("feature/checkout");
    repository_.createBranch("fix/typo");
    repository_.checkout("feature/checkout");
    repository_.commitFile("cart.txt", "cart\n", "Add the shopping cart");
    repository_.commitFile("cart.txt", "cart 2\n", "Keep the cart between visits");
    repository_.checkout("fix/typo");
    repository_.commitFile("README.md", "fixed\n", "Fix a typo in the README");
    repository_.checkout("main");
    repository_.commitFile("price.txt", "1\n", "Show prices with two decimals");
    git({"merge", "--no-ff", "-m", "Merge branch 'feature/checkout'", "feature/checkout"});
    repository_.createTag("v0.2");
    git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
    git({"update-ref", "refs/remotes/origin/feature/checkout", "feature/checkout"});
    repository_.commitFile("price.txt", "2\n",
                           "Round prices the way the shop's accountant asked, which is a long subject "
                           "that wraps over more than one line in the description column");

    shootLightAndDark(QSize(1280, 760),
                      [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
                          store->selectSection(RepositorySection::history);
                          HistoryView* history = nullptr;
                          ASSERT_TRUE(eventually([&] {
                              history = window.findChild<HistoryView*>();
                              return history != nullptr && history->isVisible() &&
                                     history->table()->historyModel().rowCount() ==
                                         static_cast<int>(store->snapshot().history.size());
                          }));
                          store->selectCommit(store->snapshot().history[2].objectID);
                          QTest::qWait(300);
                          const std::string name = dark ? "history-dark.png" : "history-light.png";
                          EXPECT_TRUE(testing::saveGrab(window, folder, name));
                      });
}

// History of a repository whose graph is 66 lanes wide at its widest, in a 1600 by 1000 window.
TEST_F(HistoryScreenshots, HistoryWithAWideGraph) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_HISTORY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_HISTORY_SHOTS is not set";
    }
    const std::string root =
        repository_.commitFile("README.md", "first\n", "Initial layout of the storefront");
    const auto line = [](std::string text) {
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    };
    const std::string tree = line(git({"rev-parse", "HEAD^{tree}"}));
    std::vector<std::string> merge{"commit-tree", tree, "-m", "Merge 66 topic branches of the storefront"};
    for (int side = 0; side < 66; ++side) {
        merge.insert(merge.end(),
                     {"-p", line(git({"commit-tree", tree, "-p", root, "-m",
                                      "Topic " + std::to_string(side) + ": tidy the checkout page"}))});
    }
    git({"update-ref", "refs/heads/main", line(git(merge))});
    repository_.commitFile("price.txt", "1\n", "Show prices with two decimals");

    shootLightAndDark(
        QSize(1600, 1000), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
            store->selectSection(RepositorySection::history);
            HistoryView* history = nullptr;
            ASSERT_TRUE(eventually([&] {
                history = window.findChild<HistoryView*>();
                return history != nullptr && history->isVisible() &&
                       history->table()->historyModel().rowCount() ==
                           static_cast<int>(store->snapshot().history.size());
            }));
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(window, *shots,
                                          dark ? "97-history-wide-dark.png" : "97-history-wide-light.png"));
        });
}

} // namespace history_screenshots
} // namespace vandrel
