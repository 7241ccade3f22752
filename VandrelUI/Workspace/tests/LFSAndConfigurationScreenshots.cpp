/*
 * Takes light and dark pictures of three states of a repository window: the Git LFS pane, the
 * empty Remotes and Submodules panes, and Git Configuration filtered to nothing. Each test skips
 * first if no folder is named, then prepares a real repository and passes shootLightAndDark a
 * callback that gets the window, its store and the look. The callback puts the store or widgets in
 * the wanted state, waits until the widgets found by object name show it, and only then saves the
 * grab.
 */
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorPanes.hpp"
#include "VandrelUI/Workspace/tests/WorkspaceScreenshotSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace lfs_and_configuration_screenshots {

using namespace store_testing;
using testing::eventually;

// Windows whose Git runs Git LFS.
class LFSScreenshots : public WorkspaceScreenshotTests {
protected:
    // The session is replaced before the store is started. Its Git is the system's own program and
    // version, described again with the last argument of makeSystem set to true.
    std::shared_ptr<RepositoryStore> storeToShoot() override {
        const GitBackendDescriptor system = systemGitBackend();
        session_ = RepositorySession::make(
            urlOf(repository_.path()),
            GitBackendDescriptor::makeSystem(system.executableURL, system.version, true),
            RepositorySession::Dependencies{.executor = std::make_shared<CountingExecutor>(repository_)});
        return startedStore();
    }
};

// The Git LFS pane with one object present and one missing, light and dark; runs only when
// VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(LFSScreenshots, LFSPaneWithAPresentAndAMissingObject) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    // The filter has to be set up before anything is staged, because Git runs it while adding
    // files. With --local the settings go into this repository's configuration and leave the
    // user's own alone.
    git({"lfs", "install", "--local"});
    repository_.writeFile(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
    repository_.writeFile("assets/present.bin", "large content\n");
    repository_.writeFile("assets/missing.bin", "other content\n");
    repository_.stageAll();
    repository_.commit("Track binaries in LFS");
    // Showing the blob prints what was committed, which is the small pointer text the filter put
    // in place of "other content".
    const std::string pointer = git({"show", "HEAD:assets/missing.bin"});
    // With the pointer itself in the working tree, the file looks as it does after a checkout that
    // could not get its object.
    repository_.writeFile("assets/missing.bin", pointer);
    // The prefix "sha256:" has 7 characters, so adding 7 to its position lands on the first of the
    // 64 hex digits of the object's ID.
    const std::string oid = pointer.substr(pointer.find("sha256:") + 7, 64);
    // Git LFS files an object under the first two pairs of its digits: an ID starting with abcd
    // lies in lfs/objects/ab/cd/ under its full name. Removing that file makes the object missing,
    // while present.bin keeps its own.
    std::filesystem::remove(repository_.gitDirectory() / "lfs" / "objects" / oid.substr(0, 2) /
                            oid.substr(2, 2) / oid);
    shootLightAndDark(QSize(1600, 1000), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store,
                                             bool dark) {
        store->selectSection(RepositorySection::lfs);
        ASSERT_TRUE(eventually([&] {
            auto* pane = window.findChild<LFSStatusPane*>("vandrel.lfs");
            return pane != nullptr && pane->isVisible() && pane->list().count() == 2;
        }));
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(window, *folder, dark ? "lfs-pane-dark.png" : "lfs-pane-light.png"));
    });
}

class EmptyPaneScreenshots : public WorkspaceScreenshotTests {};

// The Remotes and Submodules panes of a repository with neither, light and dark; runs only when
// VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(EmptyPaneScreenshots, RemotesAndSubmodulesWithNothingToList) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.commitFile("README.md", "first\n", "first");
    // Ties a section to the object name of its pane and to the stem of its pictures, so the
    // remotes case writes remotes-pane-empty-light.png and remotes-pane-empty-dark.png.
    struct Case {
        RepositorySection section;
        const char* pane;
        std::string name;
    };
    for (const Case& test :
         {Case{RepositorySection::remotes, "vandrel.remotes", "remotes-pane-empty"},
          Case{RepositorySection::submodules, "vandrel.submodules", "submodules-pane-empty"}}) {
        shootLightAndDark(QSize(1100, 600), [&](QWidget& window,
                                                const std::shared_ptr<RepositoryStore>& store, bool dark) {
            store->selectSection(test.section);
            ASSERT_TRUE(eventually([&] {
                auto* pane = window.findChild<RepositoryPaneBase*>(test.pane);
                // The empty message is found by the pane's name with a suffix, such as
                // "vandrel.remotes.empty". It must be visible, and the snapshot must no longer
                // await submodules, so the picture isn't taken while that answer is still due.
                auto* empty = window.findChild<QWidget*>(QString::fromUtf8(test.pane) + ".empty");
                return pane != nullptr && pane->isVisible() && empty != nullptr && empty->isVisible() &&
                       !store->snapshot().awaitsSubmodules;
            }));
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(window, *folder, test.name + (dark ? "-dark.png" : "-light.png")));
        });
    }
}

class FilteredConfigurationScreenshots : public WorkspaceScreenshotTests {};

// Git Configuration filtered to nothing after its list was scrolled sideways, light and dark; runs only
// when VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(FilteredConfigurationScreenshots, GitConfigurationFilteredToNothingAfterASidewaysScroll) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.commitFile("README.md", "first\n", "first");
    // The 160 letters make a value too wide for the list. Without them the wait below, which needs
    // a horizontal range above 0, would not be met.
    git({"config", "remote.origin.url",
         "https://example.com/a/very/long/path/" + std::string(160, 'x') + ".git"});
    shootLightAndDark(
        QSize(1600, 1000), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
            store->setConfigurationInspectorPresented(true);
            QTableView* list = nullptr;
            ASSERT_TRUE(eventually([&] {
                list = window.findChild<QTableView*>("vandrel.configurationPanel.list");
                return list != nullptr && list->isVisible() && list->model()->rowCount() > 0 &&
                       list->horizontalScrollBar()->maximum() > 0;
            }));
            // The scroll comes before the filter, while there are still rows to scroll; the
            // picture is about what is left of that offset once the rows are gone.
            list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
            auto* filter = window.findChild<QLineEdit*>("vandrel.configurationPanel.filter");
            ASSERT_NE(filter, nullptr);
            filter->setFocus();
            // Real key events go through the field as typing does, which is why it gets the focus
            // first.
            QTest::keyClicks(filter, "nothing-like-this");
            ASSERT_TRUE(eventually([&] {
                auto* empty = window.findChild<QWidget*>("vandrel.configurationPanel.empty");
                return list->model()->rowCount() == 0 && empty != nullptr && empty->isVisible();
            }));
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(window, *folder,
                                          dark ? "git-configuration-filtered-scrolled-dark.png"
                                               : "git-configuration-filtered-scrolled-light.png"));
        });
}

} // namespace lfs_and_configuration_screenshots
} // namespace vandrel
