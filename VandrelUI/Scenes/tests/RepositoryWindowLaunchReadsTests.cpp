#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_window_launch_reads_tests {

using testing::eventually;
using testing::TemporaryRepository;

// The application's Git is a script that writes each command line to a log, then runs the real Git.
class RepositoryWindowLaunchReads : public scene_testing::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        recording_.write();
    }

    std::vector<std::string> commandLines() const { return recording_.commandLines(); }
    std::size_t count(std::string_view command) const { return recording_.count(command); }

    // Waits until the window is idle and its Git log has not grown for `quiet` milliseconds.
    bool settles(RepositoryStore& store, RepositorySyncStore& sync, int quiet = 1500) const {
        std::size_t lines = commandLines().size();
        QElapsedTimer unchanged;
        unchanged.start();
        return eventually([&] {
            const std::size_t now = commandLines().size();
            if (now != lines || store.isLoading() || sync.hasAutomaticFetchTask()) {
                lines = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= quiet;
        });
    }

    scene_testing::RecordingGitScript recording_{folder_.path()};
};

TEST_F(RepositoryWindowLaunchReads, OpeningAndFocusingAWindowOnAnUntouchedTreeReadsItsStatusOnce) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    repository.writeFile("tracked.txt", "two\n");
    repository.writeFile("untracked.txt", "new\n");

    // As a launch does: the Git is resolved while the window is built, and its session takes that Git.
    VandrelSceneInputs launch = inputs({folderURL(recording_.git())});
    ASSERT_TRUE(launch.dependencies.beginGitResolution);
    launch.dependencies.beginGitResolution();
    VandrelWindowManager manager(std::move(launch));
    WindowHost* window = openLoaded(manager, repository.path());
    ASSERT_NE(window, nullptr);
    // Shown and focused, as a window the user opens: both ask for a refresh, and the sync store
    // looks for an upstream to fetch.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // However soon the workspace was built, no field of it took the focus when the window became active:
    // the keyboard is on the window's root or on the list the workspace shows.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == window->sceneView() || qobject_cast<QAbstractItemView*>(focused) != nullptr)
        << (focused != nullptr ? focused->metaObject()->className() : "nothing");
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    const auto sync = std::dynamic_pointer_cast<RepositorySyncStore>(store->subStores().sync);
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(settles(*store, *sync));

    EXPECT_EQ(count(" status --porcelain=v2"), 1u);
    EXPECT_EQ(count("ls-files -z -- :(top,attr:filter=lfs)"), 1u);
    EXPECT_EQ(count("--version"), 1u);
    // The automatic fetch looks at its configuration once, however many ways the window says it came
    // to the front. The window's configuration is read when the Working Copy first shows, and the
    // first snapshot does not read it again; coming to the front may, for the files outside the tree.
    EXPECT_EQ(count("config --null --list"), 1u);
    EXPECT_LE(count("config --null --show-origin --show-scope --list"), 2u);
    EXPECT_EQ(store->snapshot().status.changes.size(), 2u);
    EXPECT_EQ(store->snapshot().status.branch.headName, "main");
    // The reads began before the workspace was built; the workspace shows what they brought.
    EXPECT_EQ(window->windowTitle().toStdString(), repository.path().filename().string() + " · Working Copy");

    // A change the watcher reports is read again, once.
    repository.writeFile("later.txt", "later\n");
    ASSERT_TRUE(eventually([&] {
        const auto& changes = store->snapshot().status.changes;
        return std::any_of(changes.begin(), changes.end(),
                           [](const WorktreeChange& change) { return change.path.bytes == "later.txt"; });
    }));
    ASSERT_TRUE(settles(*store, *sync));
    EXPECT_EQ(count(" status --porcelain=v2"), 2u);
    window->close();
}

} // namespace repository_window_launch_reads_tests
} // namespace vandrel
