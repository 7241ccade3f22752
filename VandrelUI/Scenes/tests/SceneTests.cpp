/*
 * Drives the real window manager, its windows and their menus against temporary repositories, and
 * checks what a user would see. A typical test takes scene inputs from the fixture, may replace
 * one dependency or setting, builds a manager from them, opens a window and looks up widgets by
 * object name. Sessions, stores and alerts arrive after the opening call has returned, so state
 * that depends on them is polled with eventually. The fixture's preferences, model container and
 * folder outlive each manager, so a second manager in the same test stands in for a later launch.
 * Dependencies are swapped before the manager is built, and helpers they capture are declared
 * ahead of it.
 */
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPersistence/Preferences.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdates.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/GitSetupContent.hpp"
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/Settings/VandrelSettingsView.hpp"
#include "VandrelUI/Settings/tests/UpdaterTestSupport.hpp"
#include "VandrelUI/Setup/GitSetupView.hpp"
#include "VandrelUI/Sync/RepositoryLifecycleBridge.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateBridge.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyFileModel.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace vandrel {
namespace scene_tests {

using scene_testing::commandsOf;
using scene_testing::SceneFixture;
using testing::eventually;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

// makeSession that waits for the test before it returns, and remembers every session it made.
class GatedSessions {
public:
    // Takes the factory it stands in front of. A test hands over the inputs' makeSession here
    // first and assigns wrap() over it afterwards; in the other order the wrapper would end up
    // calling itself.
    explicit GatedSessions(VandrelDependencies::MakeSession real) : real(std::move(real)) {}

    // Called without the mutex held, so two loads can be inside it at the same time and may finish
    // in either order.
    VandrelDependencies::MakeSession real;
    // Guards gates and made. The wrapped factory runs on a thread other than the test's: it blocks
    // at its gate until the test releases it, which the test could not do if it were the one
    // blocked.
    std::mutex mutex;
    // One gate for each call, in the order the calls arrived. Entries stay after their release, so
    // an index keeps naming the same load for the whole test.
    std::vector<std::shared_ptr<std::promise<void>>> gates;
    // Sessions in the order their loads finished, which need not be the order of gates: with two
    // calls and gate 1 released first, made[0] belongs to gate 1. The shared pointers keep a
    // session alive after its window has dropped it, so that a test can still ask whether it was
    // closed.
    std::vector<std::shared_ptr<RepositorySession>> made;

    // The returned function captures this object by pointer, so the object has to outlive each
    // load begun through it. Tests declare it before the manager, which is then destroyed first,
    // and release each gate they see arrive: a load whose gate stays shut waits forever, since its
    // own copy of the promise keeps that promise from being broken.
    VandrelDependencies::MakeSession wrap() {
        return [this](const FileURL& url, bool scoped, std::optional<GitBackendKind> kind,
                      std::stop_token stop) {
            // The promise is shared between this call and the list, so neither depends on the
            // other's lifetime. The future is taken before the gate is published below; from then
            // on the test may open it at any moment, and a value set before the wait begins just
            // makes the wait return at once.
            auto gate = std::make_shared<std::promise<void>>();
            std::shared_future<void> opened = gate->get_future().share();
            {
                // Held for the push alone. Waiting at the gate with the mutex held would deadlock,
                // because release() needs the same mutex to open it.
                const std::lock_guard lock(mutex);
                gates.push_back(gate);
            }
            opened.wait();
            // A session that arrives after all, whatever the window asked meanwhile.
            static_cast<void>(stop);
            // The empty braces pass a stop token without a stop state, which can never report a
            // request. The real factory therefore runs to its end even when the window that asked
            // has been closed or has begun a newer load.
            std::shared_ptr<RepositorySession> session = real(url, scoped, kind, {});
            const std::lock_guard lock(mutex);
            // Recorded just before the caller gets the session. A test can thus see a session here
            // a moment before the window has installed or closed it, which is why checks on
            // isClosed() are polled together with the lookup.
            made.push_back(session);
            return session;
        };
    }
    // Counts the calls that have reached their gate, released ones included, so the number never
    // falls. A test waits for 1, or for 2 after a reload, before it touches the matching gate.
    std::size_t waiting() {
        const std::lock_guard lock(mutex);
        return gates.size();
    }
    // Opens one gate, once. An index whose call has not arrived yet makes at() throw
    // std::out_of_range, and a second release of the same gate makes set_value() throw
    // std::future_error, so wait for waiting() to reach index + 1 first.
    void release(std::size_t index) {
        const std::lock_guard lock(mutex);
        gates.at(index)->set_value();
    }
    // Indexes by order of completion, not by gate, and gives null while fewer loads have finished,
    // so it can be polled.
    std::shared_ptr<RepositorySession> session(std::size_t index) {
        const std::lock_guard lock(mutex);
        return index < made.size() ? made[index] : nullptr;
    }
};

// The file is committed as "a" and then rewritten as "b", which leaves exactly one change in the
// working copy. That count later proves that the window read this repository and did not merely
// show an empty workspace.
TEST_F(SceneFixture, RepositoryWindowShowsItsWorkspaceOnceTheSessionLoaded) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "a\n");
    repository.stageAll();
    repository.commit("first");
    repository.writeFile("a.txt", "b\n");

    VandrelWindowManager manager(inputs());
    // A QPointer turns null when the window is deleted. Tests in this suite use that both to
    // notice a window that never came and to tell a deleted window from one that is merely hidden.
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "vandrel.repositoryWindow");
    // The default size, as far as the screen holds it once the window is framed, never narrower or
    // lower than the workspace needs.
    EXPECT_TRUE(eventually([&] {
        // The order of the two limits matters: first the default is cut to the screen less the
        // window's frame, then raised to the workspace's minimum. On a screen with room for
        // 800x600 the cut gives at most 800x600 and the raise brings it to 960x620, so the minimum
        // wins over the screen.
        return window->size() == QSize(WindowHost::defaultWidth, WindowHost::defaultHeight)
                                     .boundedTo(window->screen()->availableGeometry().size() -
                                                (window->frameGeometry().size() - window->size()))
                                     .expandedTo(QSize(960, 620));
    })) << window->size().width()
        << "x" << window->size().height();
    ASSERT_TRUE(eventually([&] { return find(window, "vandrel.repositoryWorkspace") != nullptr; }));
    ASSERT_NE(window->sceneView()->session(), nullptr);
    EXPECT_EQ(window->sceneView()->session()->repositoryURL().path(), repository.path().string());
    // The window's name joined with the section it shows.
    EXPECT_EQ(window->windowTitle().toStdString(), repository.path().filename().string() + " · Working Copy");
    // The session reads the repository: its branch and the one file changed since the commit, which
    // the working copy's file list shows.
    EXPECT_NE(find(window, "vandrel.workingCopy.files"), nullptr);
    // The store appears with the session, but its status is filled by a later refresh. Both are
    // awaited in one condition, so a store that still holds its empty first snapshot counts as not
    // ready and is not a failure.
    ASSERT_TRUE(eventually([&] {
        const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
        if (!store) {
            return false;
        }
        const RepositoryStatus& status = store->snapshot().status;
        return status.branch.headName == "main" && status.changes.size() == 1;
    }));

    const std::shared_ptr<RepositorySession> session = window->sceneView()->session();
    // The session was copied out beforehand because the scene view that hands it out goes away
    // with the window. The next check does not poll, so closing the session has to happen within
    // close() itself and not on a later turn of the event loop.
    window->close();
    EXPECT_TRUE(session->isClosed());
}

// Before its store exists a repository window has its toolbar, every action waiting for the repository
// and the progress item busy, and the section it will show in its title; then the store's states.
TEST_F(SceneFixture, AnOpeningWindowHasItsToolbarWaitingForTheRepository) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    VandrelSceneInputs sceneInputs = inputs();
    // The helper must read the original factory before the next line replaces it. Being declared
    // before the manager, it is also destroyed after it, which the pointer captured in wrap()
    // requires.
    GatedSessions gated(sceneInputs.dependencies.makeSession);
    sceneInputs.dependencies.makeSession = gated.wrap();

    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    // From here the load is known to stand at its gate, so the window cannot leave its opening
    // state while the checks run, however slow the machine is.
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 1; }));
    // Checked inside, so that a failed check still lets the session through below.
    const auto whileOpening = [&] {
        // A failed ASSERT macro returns from the function it is written in. Here that is the
        // lambda, so the test body goes on to open the gate instead of leaving a thread waiting at
        // it.
        ASSERT_NE(find(window, "vandrel.repositoryOpening"), nullptr);
        for (const char* name :
             {"vandrel.repository.fetch", "vandrel.repository.pull", "vandrel.repository.push",
              "vandrel.repository.merge", "vandrel.repository.activity"}) {
            auto* item = window->findChild<QToolButton*>(name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_FALSE(item->isEnabled()) << name;
            EXPECT_EQ(item->toolTip(), QStringLiteral("Wait for the repository to load.")) << name;
        }
        auto* progress = window->findChild<RepositoryRefreshIndicator*>("vandrel.progress.indicator");
        ASSERT_NE(progress, nullptr);
        // The spinner is what tells a loading window from an idle one, so it has to be on while
        // the gate is shut.
        EXPECT_TRUE(progress->showsSpinner());
        const std::string name = repository.path().filename().string();
        EXPECT_TRUE(eventually([&] {
            return window->windowTitle().toStdString() == name + " · Working Copy";
        })) << window->windowTitle().toStdString();
    };
    whileOpening();
    gated.release(0);
    QToolButton* activity = nullptr;
    // The button is looked up again on each pass instead of being kept from the checks above, so
    // the test does not depend on the same button surviving the load. An enabled button and the
    // absence of the opening page are required together, since either could change first.
    ASSERT_TRUE(eventually([&] {
        activity = window->findChild<QToolButton*>("vandrel.repository.activity");
        return find(window, "vandrel.repositoryOpening") == nullptr && activity != nullptr &&
               activity->isEnabled();
    }));
    // Exactly one set of window chrome may remain. A second one would mean that the toolbar shown
    // while opening was left in place beside the workspace's own.
    EXPECT_EQ(window->findChildren<RepositoryWorkspaceChrome*>().size(), 1U);
    window->close();
}

// Pictures of a repository window while it opens, its toolbar waiting, light and dark; taken only when
// VANDREL_WORKSPACE_SHOTS names their folder.
TEST_F(SceneFixture, ScreenshotsOfAnOpeningWindow) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    // Without a folder to write to, the test is reported as skipped and not as passed, and it
    // leaves before any window or gate exists.
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    VandrelSceneInputs sceneInputs = inputs();
    GatedSessions gated(sceneInputs.dependencies.makeSession);
    sceneInputs.dependencies.makeSession = gated.wrap();
    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 1; }));
    // A set size keeps the pictures comparable between runs, whatever size the screen would have
    // given the window.
    window->resize(1100, 640);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    // The palette belongs to the whole application and not to this window. It is kept here and put
    // back after the loop, because later tests in the same process would otherwise be drawn dark.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        // A palette change reaches the widgets through events. Handling them before the grab keeps
        // the picture from showing the previous colours.
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveGrab(*window, *folder,
                                      dark ? "opening-window-dark.png" : "opening-window-light.png"));
    }
    QApplication::setPalette(original);
    gated.release(0);
    // The gate outlives the session made through it.
    EXPECT_TRUE(eventually([&] { return gated.session(0) != nullptr; }));
    window->close();
}

// Closing happens while the load stands at its gate, so the session is born after its window is
// gone. No window is left to own it, and the late result has to be closed by whoever receives it,
// or the session would stay open for the rest of the run.
TEST_F(SceneFixture, WindowClosedDuringTheLoadClosesTheSessionItReceivesLater) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs();
    GatedSessions gated(sceneInputs.dependencies.makeSession);
    sceneInputs.dependencies.makeSession = gated.wrap();

    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 1; }));
    EXPECT_NE(find(window, "vandrel.repositoryOpening"), nullptr);

    window->close();
    // Waiting for the pointer to turn null makes sure the window is really deleted, and not just
    // hidden, before the session is let through.
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
    gated.release(0);
    // Existence and closing are polled together: the session is listed before it is handed back,
    // so for a moment it may exist and still be open.
    ASSERT_TRUE(eventually([&] { return gated.session(0) != nullptr && gated.session(0)->isClosed(); }));
    EXPECT_EQ(manager.repositoryWindow(folderURL(repository.path())), nullptr);
}

// The program leaves Qt's shared pool a single thread, for Qt's drawing, which splits its fills over it
// and waits for them: a session being made there would hold up every frame until it is made.
TEST_F(SceneFixture, ASessionBeingMadeLeavesQtsSharedPoolToTheDrawing) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs();
    GatedSessions gated(sceneInputs.dependencies.makeSession);
    sceneInputs.dependencies.makeSession = gated.wrap();
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    // With one thread, a load that used the shared pool would occupy it at the gate, and the task
    // started below could not run. With the pool's usual size that task might find another thread
    // and the test would prove nothing.
    shared.setMaxThreadCount(1);

    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 1; }));
    // The task holds its own reference to the promise, so the promise outlives the test body even
    // if the task runs late.
    auto ran = std::make_shared<std::promise<void>>();
    shared.start([ran] { ran->set_value(); });
    // Waits up to ten seconds without handling events and only stores the answer. The answer is
    // checked at the very end, so that even a failed run has opened the gate and restored the
    // thread count that other tests share.
    const bool drawingRan = ran->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gated.release(0);
    ASSERT_TRUE(eventually([&] { return window->sceneView()->session() != nullptr; }));
    // The pool is left idle before its size is put back, so the started task does not run on into
    // the next test.
    shared.waitForDone();
    shared.setMaxThreadCount(threads);
    EXPECT_TRUE(drawingRan);
}

// Two loads of one window are held at once and let through in reverse order, the newer first. That
// is the order in which a careless window would let the stale session replace the current one.
TEST_F(SceneFixture, OnlyTheNewestOfTwoLoadsInstallsItsSession) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs();
    GatedSessions gated(sceneInputs.dependencies.makeSession);
    sceneInputs.dependencies.makeSession = gated.wrap();

    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 1; }));
    // Starts the second load while the first is still held. It gets gate 1, whereas the load from
    // opening the window has gate 0.
    window->sceneView()->reloadSession();
    ASSERT_TRUE(eventually([&] { return gated.waiting() == 2; }));

    // Gate 1 opens first, so the newer load finishes first and is listed as session 0. Gate 0
    // opens only after the window has installed that session, which makes the older load's session
    // number 1.
    gated.release(1);
    ASSERT_TRUE(eventually([&] { return window->sceneView()->session() != nullptr; }));
    gated.release(0);
    ASSERT_TRUE(eventually([&] { return gated.session(1) != nullptr && gated.session(1)->isClosed(); }));
    // Sessions are listed in the order their loads finished: the older load's came second and was
    // closed instead of replacing the newer one.
    EXPECT_EQ(window->sceneView()->session(), gated.session(0));
    EXPECT_FALSE(gated.session(0)->isClosed());
}

TEST_F(SceneFixture, WithoutGitTheWindowExplainsWhatToInstallAndChecksAgain) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The one place searched for Git is a path in the fixture's folder that nothing creates. The
    // lookup therefore fails the same way on a machine that has Git installed.
    const std::vector<FileURL> none{*FileURL::fromPath((folder_.path() / "no-git-here/git").string())};

    VandrelWindowManager manager(inputs(none));
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return find(window, "vandrel.gitSetup") != nullptr; }));
    auto* command = find<QLabel>(window, "vandrel.gitSetup.command.apt.text");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text().toStdString(), GitSetupView::installCommand);
    EXPECT_EQ(find<QLabel>(window, "vandrel.gitSetup.title")->text().toStdString(),
              GitSetupView::requiredTitle);
    // The scene keeps the error text of the failed load as well as showing the set-up page, so
    // both can be checked for the same cause.
    EXPECT_EQ(window->sceneView()->loadingError(), std::string(GitInstallationIssue::systemNotFoundMessage));

    // Checking again looks for Git afresh: still none, so the set-up stays and says so.
    find<QPushButton>(window, "vandrel.gitSetup.checkAgain")->click();
    ASSERT_TRUE(eventually([&] {
        auto* still = find(window, "vandrel.gitSetup.stillUnavailable");
        return still != nullptr && still->isVisibleTo(window);
    }));
    // The content must still be the set-up page after the second search. A search that failed
    // again must not turn the window into the general unavailable page.
    EXPECT_EQ(window->sceneView()->content(), VandrelSceneView::Content::gitSetup);
    window->close();
}

TEST_F(SceneFixture, WithoutAGitCheckAMissingGitShowsRepositoryUnavailable) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs({*FileURL::fromPath((folder_.path() / "none/git").string())});
    // An empty std::function takes the Git check away. The missing Git then surfaces as an
    // ordinary load failure: the same message as in the test above, but on the general page, which
    // offers another folder instead of installation help.
    sceneInputs.dependencies.checkGitInstallation = {};

    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return find(window, "vandrel.repositoryUnavailable") != nullptr; }));
    EXPECT_EQ(find<QLabel>(window, "vandrel.repositoryUnavailable.title")->text().toStdString(),
              SceneText::repositoryUnavailableTitle);
    EXPECT_EQ(find<QLabel>(window, "vandrel.repositoryUnavailable.description")->text().toStdString(),
              GitInstallationIssue::systemNotFoundMessage);
    EXPECT_NE(find(window, "vandrel.repositoryUnavailable.chooseAnother"), nullptr);
    EXPECT_EQ(find(window, "vandrel.gitSetup"), nullptr);
    window->close();
}

// Answers the folder chooser with `folder` once it is up: the chooser runs an event loop of its own
// inside the click that opened it.
class FolderChooserAnswer {
public:
    // Has to exist before the click that opens the chooser, because that click does not return
    // until the chooser closes. The timer keeps firing inside the chooser's own event loop and
    // does the answering there. The lambda captures this object, which is sound because the timer
    // is a member and stops with it.
    explicit FolderChooserAnswer(const std::filesystem::path& folder) {
        QObject::connect(&timer_, &QTimer::timeout, [this, path = QString::fromStdString(folder.string())] {
            // With no modal widget, or with one that is not a file dialog, the cast gives null and
            // the tick does nothing. Ticks before the chooser is up are therefore harmless.
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr || !chooser->isVisible()) {
                return;
            }
            // The chooser goes into the folder and takes it as it stands there: a folder selected by
            // name from where the chooser was last is read by its model on a thread of its own, and may
            // come back as the folder around it.
            if (QFileInfo(chooser->directory().absolutePath()).canonicalFilePath() !=
                QFileInfo(path).canonicalFilePath()) {
                // Changing the folder takes effect in the chooser's own time, so this tick ends
                // here and a later one looks again. The comparison uses canonical paths, so a
                // temporary folder reached through a symbolic link still counts as the same one.
                chooser->setDirectory(path);
                return;
            }
            const QStringList taken = chooser->selectedFiles();
            // Accepts once the single selection is the wanted folder. The counter rises only on
            // ticks where the selection is wrong, because && stops early otherwise. After 299
            // retries, about three seconds at 10 ms each, the chooser is accepted as it stands, so
            // that a test fails in its checks instead of hanging inside the click.
            if ((taken.size() != 1 ||
                 QFileInfo(taken.front()).canonicalFilePath() != QFileInfo(path).canonicalFilePath()) &&
                ++waits_ < 300) {
                chooser->selectFile(path);
                return;
            }
            // Stopped before accepting, so that no further tick can answer a chooser opened later
            // while this object is still alive.
            timer_.stop();
            answered_ = true;
            // QFileDialog makes accept() protected, while it is public in QDialog. The cast only
            // gets past that access rule: the call is virtual and still runs the file dialog's own
            // version.
            static_cast<QDialog*>(chooser)->accept();
        });
        timer_.start(10);
    }
    // Tells that the chooser was accepted, not that its folder was welcome. Tests check it
    // straight after the click, to tell a chooser that never appeared from a folder that was
    // refused.
    bool answered() const noexcept { return answered_; }

private:
    QTimer timer_;
    bool answered_ = false;
    // Ticks spent in the right folder with the wrong selection; ticks before the chooser appears
    // are not counted.
    int waits_ = 0;
};

// The folder chooser opens a repository's own folder only: any other is refused with the library's
// sentence, and neither a library record nor a window comes of it.
TEST_F(SceneFixture, OpenRepositoryRefusesAFolderThatIsNoRepositoryRoot) {
    // Marks the first-run Git choice as done. Its modal sheet would otherwise lie over the library
    // window and block the button this test clicks.
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    TemporaryRepository repository = TemporaryRepository::create();
    const std::filesystem::path plain = folder_.path() / "plain";
    std::filesystem::create_directories(plain);
    std::ofstream(plain / "notes.txt") << "no repository here\n";
    // A subfolder of a working tree is the harder case, since Git run there would find the
    // repository above it. It has to be refused like the plain folder, because only the root
    // counts.
    const std::filesystem::path inside = repository.path() / "inside";
    std::filesystem::create_directories(inside);
    const std::string sentence(RepositoryLibraryStoreText::chooseRepositoryRoot);
    // Builds a new catalog on the fixture's shared context at each call, so it sees what any
    // window has recorded so far. Comparing the whole list of paths also catches an extra record,
    // which a search for one path would miss.
    const auto recorded = [&] {
        std::vector<std::string> paths;
        RepositoryCatalog catalog(container_->mainContext());
        for (const RepositoryCatalog::RecordHandle& record : catalog.recentRepositories()) {
            paths.push_back(record->path);
        }
        return paths;
    };

    // From the library.
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> library = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return library->sceneView()->libraryWindow() != nullptr; }));
    RepositoryLibraryWindow& libraryWindow = *library->sceneView()->libraryWindow();
    for (const std::filesystem::path& folder : {plain, inside}) {
        SCOPED_TRACE(folder.string());
        // Made anew for each folder, because an answerer stops after its one answer.
        const FolderChooserAnswer answer(folder);
        ASSERT_TRUE(testing::clickWhenReady(*library, "vandrel.library.open"));
        ASSERT_TRUE(answer.answered());
        ASSERT_TRUE(eventually([&] { return libraryWindow.errorAlert() != nullptr; }));
        EXPECT_EQ(libraryWindow.errorAlert()->text().toStdString(), sentence);
        EXPECT_TRUE(recorded().empty());
        EXPECT_EQ(manager.windows().size(), 1u);
        // The alert is dismissed and seen to be gone before the next folder is tried. Otherwise
        // the next pass could take this alert for its own.
        libraryWindow.errorAlert()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(eventually([&] { return libraryWindow.errorAlert() == nullptr; }));
    }
    {
        // The counterpart to the refusals: the same button and the same chooser, now with a
        // repository root, must give one record and one window. This shows that the refusals above
        // came from the folders and not from a chooser that fails for all of them.
        const FolderChooserAnswer answer(repository.path());
        ASSERT_TRUE(testing::clickWhenReady(*library, "vandrel.library.open"));
        ASSERT_TRUE(answer.answered());
    }
    ASSERT_TRUE(
        eventually([&] { return manager.repositoryWindow(folderURL(repository.path())) != nullptr; }));
    EXPECT_EQ(recorded(), std::vector<std::string>{repository.path().string()});
    EXPECT_EQ(libraryWindow.errorAlert(), nullptr);

    // From a repository window that could not open its repository.
    VandrelSceneInputs withoutGit = inputs({folderURL(folder_.path() / "none/git")});
    // Without the check, the missing Git leads to the unavailable page, whose button for another
    // folder is the second way into the chooser.
    withoutGit.dependencies.checkGitInstallation = {};
    VandrelWindowManager others(withoutGit);
    QPointer<WindowHost> unavailable = others.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return find(unavailable, "vandrel.repositoryUnavailable") != nullptr; }));
    {
        const FolderChooserAnswer answer(plain);
        ASSERT_TRUE(testing::clickWhenReady(*unavailable, "vandrel.repositoryUnavailable.chooseAnother"));
        ASSERT_TRUE(answer.answered());
    }
    auto* alert = testing::awaitedChild<QMessageBox>(*unavailable, "vandrel.folderRefusal");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), sentence);
    // Both managers work on the one container, so the record made from the library is still
    // listed. The refused folder must not have joined it.
    EXPECT_EQ(recorded(), std::vector<std::string>{repository.path().string()});
    EXPECT_EQ(others.windows().size(), 1u);
    alert->close();
    // The unavailable window belongs to the second manager and is not in this list, so it is
    // closed separately.
    for (WindowHost* window : manager.windows()) {
        window->close();
    }
    unavailable->close();
}

// One folder is named in three ways: with "/./" at the end, without a closing slash and with one.
// All three must lead to the same window and to a single library record, so a lookup may not
// compare paths as they were typed.
TEST_F(SceneFixture, OneWindowPerNormalizedFolderAndOpeningRecordsTheRepository) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    const std::string path = repository.path().string();

    manager.openRepository(*FileURL::fromPath(path + "/./"));
    WindowHost* first = manager.repositoryWindow(folderURL(repository.path()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->repositoryURL()->path(), path + "/");
    manager.openRepository(*FileURL::fromPath(path));
    EXPECT_EQ(manager.windows().size(), 1u);
    EXPECT_EQ(manager.repositoryWindow(*FileURL::fromPath(path + "/")), first);

    RepositoryCatalog catalog(container_->mainContext());
    ASSERT_EQ(catalog.recentRepositories().size(), 1u);
    // The record keeps the path without its closing slash, while the window's URL above ends in
    // one. Code that compares the two has to normalize first.
    EXPECT_EQ(catalog.recentRepositories().front()->path, path);
    first->close();
}

// On a fresh configuration the library and a repository window opened from it lie on the screen:
// wholly, shrunk from their default size where the screen is smaller, except that a repository window
// keeps the width its workspace needs (the test screen is narrower), starting then at the screen's left.
TEST_F(SceneFixture, NewWindowsOpenWhollyOnTheScreen) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    WindowHost* library = manager.openLibraryWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(library));
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(eventually([&] { return find(window, "vandrel.repositoryWorkspace") != nullptr; }));
    const QRect available = window->screen()->availableGeometry();
    for (WindowHost* shown : {library, window}) {
        const auto onScreen = [&] {
            const QRect frame = shown->frameGeometry();
            // The borders and title bar the window system adds: the frame's size less the widget's
            // own. It can change once the window is framed, so it is worked out anew on each poll.
            const QSize decoration = frame.size() - shown->size();
            // Decides which rule applies. A window whose minimum width is 960 cannot fit a screen
            // 800 wide, so its frame has to start exactly at the screen's left edge and may run
            // past the right one. One that fits must have both edges inside.
            const bool fits = (shown->minimumSize() + decoration).width() <= available.width();
            const bool fitsAcross =
                fits ? frame.left() >= available.left() && frame.right() <= available.right()
                     : frame.left() == available.left();
            return fitsAcross && frame.top() >= available.top() && frame.bottom() <= available.bottom();
        };
        EXPECT_TRUE(eventually(onScreen))
            << shown->objectName().toStdString() << " at " << shown->frameGeometry().x() << ","
            << shown->frameGeometry().y() << " " << shown->frameGeometry().width() << "x"
            << shown->frameGeometry().height();
    }
    // Between the default and the workspace's minimum, since the screen may shrink the window but
    // not below 960.
    EXPECT_LE(window->width(), WindowHost::defaultWidth);
    EXPECT_GE(window->width(), 960);
    window->close();
    library->close();
}

TEST_F(SceneFixture, TheActivityWindowOpensAtItsDefaultContentSize) {
    VandrelWindowManager manager(inputs());
    manager.openWindowScene(ActivityRecoveryRouter::windowIdentifier);
    ActivityRecoveryWindow* activity = manager.activityWindow();
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(activity));
    // Made narrower only where the screen is (the test screen is).
    EXPECT_EQ(activity->width(), std::min(960, activity->screen()->availableGeometry().width()));
    // Only the width is compared with the screen; the height is expected in full, so this test
    // needs a screen that can show 640 pixels of content.
    EXPECT_EQ(activity->height(), 640);
    activity->close();
}

// The variables of an automated UI run force the colour scheme of the library, repository and Activity &
// Recovery windows, and give the Activity & Recovery window its content size once: a later resize by
// hand stays. Without the run's mode nothing is forced.
TEST_F(SceneFixture, AUIRunForcesTheColourSchemeOfEveryWindowAndSizesTheActivityWindowOnce) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The scheme is written in capitals on purpose of the check: "DARK" must be understood as
    // dark. The size is width by height in pixels, so "700x500" becomes QSize(700, 500).
    const std::map<std::string, std::string> variables{{"VANDREL_UI_TEST_APPEARANCE", "DARK"},
                                                       {"VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE", "700x500"}};
    // Both rounds carry the same two variables and differ only in the mode variable. What changes
    // between them is therefore due to the mode alone.
    for (const bool uiRun : {true, false}) {
        SCOPED_TRACE(uiRun ? "UI run" : "normal run");
        VandrelSceneInputs run = inputs();
        run.environment = variables;
        if (uiRun) {
            run.environment.emplace("VANDREL_UI_TEST_MODE", "1");
        }
        VandrelWindowManager manager(std::move(run));
        WindowHost* library = manager.openLibraryWindow();
        WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
        manager.openWindowScene(ActivityRecoveryRouter::windowIdentifier);
        ActivityRecoveryWindow* activity = manager.activityWindow();
        ASSERT_NE(activity, nullptr);
        // The expected colour comes from the design table for the dark appearance and not from a
        // literal, so it follows a change of the palette.
        const QColor darkCanvas =
            VandrelDesign::color(VandrelDesign::ColorRole::canvas, VandrelAppearance::dark());
        for (QWidget* shown : std::initializer_list<QWidget*>{library, window, activity}) {
            // Comparing the equality with uiRun covers both directions: in a UI run the canvas
            // must be the dark one, in a normal run it must not be. The second half holds only
            // while the test environment itself is light.
            EXPECT_EQ(shown->palette().color(QPalette::Window) == darkCanvas, uiRun)
                << shown->objectName().toStdString();
            EXPECT_EQ(VandrelTheme::of(shown)->appearance().isDark, uiRun)
                << shown->objectName().toStdString();
        }
        if (uiRun) {
            EXPECT_TRUE(eventually([&] { return activity->size() == QSize(700, 500); }));
            // Showing the window a second time is the moment at which the forced size could be
            // applied again. The size set by hand must survive it.
            activity->resize(660, 490);
            activity->hide();
            activity->show();
            QApplication::processEvents();
            EXPECT_EQ(activity->size(), QSize(660, 490));
        } else {
            QApplication::processEvents();
            // Events are handled first, so that a size applied on a later turn would have arrived
            // before this check for its absence.
            EXPECT_NE(activity->size(), QSize(700, 500));
        }
        activity->close();
        window->close();
        library->close();
    }
}

// A repository window stands for its folder, the library window for none; in a UI run each main window
// takes the run's window size once.
TEST_F(SceneFixture, EachMainWindowStandsForItsFolderAndAUIRunSizesItOnce) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs run = inputs();
    run.environment = {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_WINDOW_SIZE", "760x540"}};
    VandrelWindowManager manager(std::move(run));
    WindowHost* library = manager.openLibraryWindow();
    // The folder is passed with a "." at its end, and the path the window stands for is expected
    // without it.
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path() / "."));
    // The represented folder is set on a later turn of the event loop, hence the wait before
    // reading it.
    ASSERT_TRUE(eventually([&] { return !window->windowFilePath().isEmpty(); }));
    EXPECT_EQ(window->windowFilePath().toStdString(), repository.path().string());
    EXPECT_TRUE(library->windowFilePath().isEmpty());
    EXPECT_TRUE(eventually([&] { return library->size() == QSize(760, 540); }));
    // The second half of "once": after the run's 760x540 has been applied, a resize to 740x520
    // must stay through another round of events.
    library->resize(740, 520);
    QApplication::processEvents();
    EXPECT_EQ(library->size(), QSize(740, 520));
    window->close();
    library->close();
}

// Folders handed over in one go open their windows before the window system activates any of them:
// each new window is placed from the one opened just before, not from the window still active, so that
// they cascade instead of all opening at one place.
TEST_F(SceneFixture, WindowsOpenedInOneGoArePlacedEachFromTheOneBefore) {
    TemporaryRepository shown = TemporaryRepository::create();
    TemporaryRepository first = TemporaryRepository::create();
    TemporaryRepository second = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    WindowHost* active = openLoaded(manager, shown.path());
    active->activateWindow();
    // The first window has to be really active before the others open. Only then does the test set
    // the active window against the one opened last.
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    EXPECT_EQ(manager.placementOpener(), active);

    // No event is handled in between, as when the running copy opens the folders it was handed.
    WindowHost* firstWindow = manager.openRepositoryWindow(folderURL(first.path()));
    // Still the old window, because no event has been handled since the new one was shown. The
    // next line shows that placement nevertheless follows the newest window.
    ASSERT_EQ(QApplication::activeWindow(), active);
    EXPECT_EQ(manager.placementOpener(), firstWindow);
    WindowHost* secondWindow = manager.openRepositoryWindow(folderURL(second.path()));
    EXPECT_EQ(manager.placementOpener(), secondWindow);

    // Once the window system activates a window, the active window leads again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(secondWindow));
    // Makes the oldest window active again, after the newest had its turn. The opener must then be
    // this one, although two windows were opened later.
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    EXPECT_EQ(manager.placementOpener(), active);
    for (WindowHost* window : {secondWindow, firstWindow, active}) {
        window->close();
    }
}

// A folder the library knows opens its window without writing the library first: its opening time is
// written a moment after, once the window is up.
TEST_F(SceneFixture, AKnownFolderWritesItsOpeningTimeOnceItsWindowIsUp) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string path = repository.path().string();
    RepositoryCatalog catalog(container_->mainContext());
    const RepositoryCatalog::RecordHandle record = catalog.addRepository(folderURL(repository.path()));
    ASSERT_NE(record, nullptr);
    // A time far in the past serves as a marker: any write of the real opening time is then plain
    // to see, and it is saved so that the record starts out clean of pending changes by this test.
    record->lastOpenedAt = Date::fromUnixSeconds(1000);
    static_cast<void>(container_->mainContext().save());
    VandrelWindowManager manager(inputs());

    // Started before the folder is opened, so the measured time can only be longer than the real
    // delay, never shorter. The lower bound checked at the end is then met by any write that kept
    // to the delay.
    QElapsedTimer clock;
    clock.start();
    manager.openRepository(folderURL(repository.path()));
    ASSERT_NE(manager.repositoryWindow(folderURL(repository.path())), nullptr);
    // Read with no deliberate wait in between: opening the window must leave the record as it was
    // and put the write off.
    EXPECT_EQ(catalog.recordAtPath(path)->lastOpenedAt, Date::fromUnixSeconds(1000));
    ASSERT_TRUE(testing::eventually(
        [&] { return catalog.recordAtPath(path)->lastOpenedAt != Date::fromUnixSeconds(1000); }));
    EXPECT_GE(clock.elapsed(), VandrelWindowManager::openingTimeWriteDelay.count());
    manager.repositoryWindow(folderURL(repository.path()))->close();
}

// Opens the folder by the route the activity window uses and expects the old opening time to stay.
// The final check inverts eventually: it waits three times the write delay for a change and passes
// only if none came, so this test takes that long even when all is well.
TEST_F(SceneFixture, OpeningAFolderFromActivityLeavesItsPlaceInTheLibrary) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string path = repository.path().string();
    RepositoryCatalog catalog(container_->mainContext());
    const RepositoryCatalog::RecordHandle record = catalog.addRepository(folderURL(repository.path()));
    ASSERT_NE(record, nullptr);
    record->lastOpenedAt = Date::fromUnixSeconds(1000);
    static_cast<void>(container_->mainContext().save());
    VandrelWindowManager manager(inputs());

    manager.openRepositoryFromActivity(*FileURL::fromPath(path + "/./"));
    WindowHost* window = manager.repositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->repositoryURL()->path(), path + "/");
    // The second call names the folder without "/./" and must find the window already open instead
    // of making another.
    manager.openRepositoryFromActivity(folderURL(repository.path()));
    EXPECT_EQ(manager.windows().size(), 1u);
    // Well past the time at which a window's open action writes the opening time.
    EXPECT_FALSE(testing::eventually(
        [&] { return catalog.recordAtPath(path)->lastOpenedAt != Date::fromUnixSeconds(1000); },
        static_cast<int>(3 * VandrelWindowManager::openingTimeWriteDelay.count())));
    window->close();
}

TEST_F(SceneFixture, EveryWindowOpensTheOneSettingsWindowAndOffersTheUpdateCheckWithAnUpdater) {
    // Declared before the manager that receives the updater, so it is destroyed after it.
    testing::UpdaterHarness updates;
    VandrelSceneInputs withUpdater = inputs();
    withUpdater.updater = updates.updater;
    VandrelWindowManager manager(std::move(withUpdater));
    WindowHost* library = manager.openLibraryWindow();
    TemporaryRepository repository = TemporaryRepository::create();
    WindowHost* repositoryWindow = manager.openRepositoryWindow(folderURL(repository.path()));

    // The menu item is triggered from both windows in turn. The second time the settings window is
    // already open and must be reused.
    for (WindowHost* window : {library, repositoryWindow}) {
        auto* preferences = window->menuBar()->findChild<QAction*>(ApplicationMenuText::preferencesName);
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->text().toStdString(), "Preferences…");
        preferences->trigger();
        auto* help = window->menuBar()->findChild<QMenu*>(ApplicationMenuText::helpMenuName);
        ASSERT_NE(help, nullptr);
        ASSERT_EQ(help->actions().size(), 1);
        EXPECT_EQ(help->actions().front()->text().toStdString(), "Check for Updates…");
    }
    VandrelSettingsView* settings = manager.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().count(settings), 1);
    // Counted over all top-level widgets by object name, since the manager's own accessor names
    // one window and could not reveal a second.
    int settingsWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        settingsWindows += widget->objectName() == ApplicationMenuText::settingsWindowName ? 1 : 0;
    }
    EXPECT_EQ(settingsWindows, 1);
    settings->close();
    // The manager forgets the window some time after it closes, so this is polled. Only then does
    // the next call show that the settings can be opened anew.
    EXPECT_TRUE(eventually([&] { return manager.settingsWindow() == nullptr; }));
    EXPECT_NE(manager.openSettingsWindow(), nullptr);

    // Without an updater, Help has no update item at all.
    VandrelWindowManager plain(inputs());
    WindowHost* other = plain.openLibraryWindow();
    EXPECT_TRUE(other->menuBar()->findChild<QMenu*>(ApplicationMenuText::helpMenuName)->actions().isEmpty());
    other->close();
    library->close();
    repositoryWindow->close();
}

// Placement is worked out from plain rectangles, so these cases need no window. The whole frame is
// centred, not just the content: for the first case the frame is 560 + 30 = 590 high, so y is (760
// - 590) / 2 = 85 and x is (1280 - 640) / 2 = 320.
TEST(SettingsWindowPlacementTests, CentresOnTheOpenerAndKeepsTheWholeFrameOnTheScreen) {
    struct Case {
        const char* name;
        // Without an opener the frame is centred on the available area: on the second screen x is
        // 1400 + (1920 - 640) / 2 = 2040 and y is (1080 - 590) / 2 = 245.
        std::optional<QRect> opener;
        QRect available;
        QMargins frameMargins;
        // Mixes two measures: the position is the top left corner of the frame, while the size is
        // that of the content inside it. With borders of 4 the frame is 648 wide, so on a screen
        // 800 wide x is at most 800 - 648 = 152.
        QRect expected;
    };
    const QSize size(640, 560);
    // Margins are given as left, top, right and bottom, so this is a title bar of 30 pixels and no
    // other border.
    const QMargins titleBar(0, 30, 0, 0);
    // Near the lower right corner, centring would give x 780 and y 455, but a 640x590 frame on a
    // 1400x900 screen allows at most 760 and 310. On the short screen the frame is taller than the
    // 573 pixels available, so the content shrinks to 573 - 30 = 543 and the frame starts at the
    // panel's edge, 27.
    const std::vector<Case> cases = {
        {"over its window", QRect(0, 0, 1280, 760), QRect(0, 0, 1400, 900), titleBar,
         QRect(320, 85, 640, 560)},
        {"opener near the lower right corner", QRect(800, 600, 600, 300), QRect(0, 0, 1400, 900), titleBar,
         QRect(760, 310, 640, 560)},
        {"borders on every side", QRect(0, 0, 1280, 760), QRect(0, 0, 800, 800), QMargins(4, 30, 4, 4),
         QRect(152, 83, 640, 560)},
        {"short screen below a panel", std::nullopt, QRect(0, 27, 1024, 573), titleBar,
         QRect(192, 27, 640, 543)},
        {"second screen", std::nullopt, QRect(1400, 0, 1920, 1080), titleBar, QRect(2040, 245, 640, 560)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(settingsWindowPlacement(size, testCase.opener, testCase.available, testCase.frameMargins),
                  testCase.expected);
    }
}

TEST_F(SceneFixture, ARepositoryWindowRemembersTheFrameItWasClosedWithAcrossLaunches) {
    TemporaryRepository repository = TemporaryRepository::create();
    const FileURL url = folderURL(repository.path());
    QRect closedFrame;
    {
        VandrelWindowManager manager(inputs());
        WindowHost* window = manager.openRepositoryWindow(url);
        ASSERT_NE(window->stateBridge(), nullptr);
        // The window first restores its recorded geometry. Resizing before that is done could be
        // undone by the restore, and the test would then compare the wrong frame.
        ASSERT_TRUE(eventually([&] { return !window->stateBridge()->isRestorePending(); }));
        window->resize(1010, 700);
        QApplication::processEvents();
        // Read before closing, since this is the frame the next launch is expected to find in its
        // record.
        closedFrame = window->frameGeometry();
        window->close();
        QApplication::processEvents();
    }
    // A new launch's window starts from the record; the fitting to the screens is the bridge's own.
    VandrelWindowManager relaunched(inputs());
    WindowHost* window = relaunched.openRepositoryWindow(url);
    ASSERT_NE(window->stateBridge(), nullptr);
    const std::optional<RepositoryWindowGeometry>& recorded =
        window->stateBridge()->store()->state().geometry;
    ASSERT_TRUE(recorded.has_value());
    // Only width and height are compared. The position is left open here, as the window system has
    // a say in where a window goes.
    EXPECT_EQ(recorded->frame.width, closedFrame.width());
    EXPECT_EQ(recorded->frame.height, closedFrame.height());
    // The library window keeps no repository state.
    WindowHost* library = relaunched.openLibraryWindow();
    EXPECT_EQ(library->stateBridge(), nullptr);
    library->close();
    window->close();
    // Delivers the pending deletions now, while the manager and the fixture's container still
    // exist, so that the windows' destructors do not run after what they may use is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SceneFixture, WindowsOnNamesakeFoldersAreTitledApartByTheirParents) {
    for (const char* parent : {"work", "play"}) {
        // Two plain folders with the same last name and different parents. They need no
        // repository, because the title is made from the folders and the section and not from Git.
        std::filesystem::create_directories(folder_.path() / parent / "app");
    }
    VandrelWindowManager manager(inputs());
    manager.openRepository(folderURL(folder_.path() / "work" / "app"));
    manager.openRepository(folderURL(folder_.path() / "play" / "app"));
    // Before a store exists the title names the section the window will show.
    EXPECT_EQ(
        manager.repositoryWindow(folderURL(folder_.path() / "play" / "app"))->windowTitle().toStdString(),
        "app \u2014 play \u00b7 Working Copy");
    // The first window was titled again when its namesake joined the library.
    EXPECT_EQ(
        manager.repositoryWindow(folderURL(folder_.path() / "work" / "app"))->windowTitle().toStdString(),
        "app \u2014 work \u00b7 Working Copy");
    for (WindowHost* window : manager.windows()) {
        window->close();
    }
}

// A repository window titled again because a namesake's window opened keeps the section it shows.
TEST_F(SceneFixture, AWindowTitledAgainForANamesakeKeepsItsSection) {
    // The expected title holds only if both temporary repositories end in the same folder name and
    // differ in the folder above it. That is what makes the second one a namesake of the first.
    TemporaryRepository first = TemporaryRepository::create();
    TemporaryRepository second = TemporaryRepository::create();
    for (TemporaryRepository* repository : {&first, &second}) {
        repository->commitFile("a.txt", "a\n", "first");
    }
    VandrelWindowManager manager(inputs());
    manager.openRepository(folderURL(first.path()));
    QPointer<WindowHost> window = manager.repositoryWindow(folderURL(first.path()));
    ASSERT_TRUE(window);
    const std::string name = first.path().filename().string();
    ASSERT_TRUE(eventually([&] { return window->windowTitle().toStdString() == name + " · Working Copy"; }))
        << window->windowTitle().toStdString();

    manager.openRepository(folderURL(second.path()));
    // Only the parent's name is added, between the folder's name and the section. The section part
    // must still be there, although the title was rebuilt because of another window.
    const std::string expected =
        name + " \u2014 " + first.path().parent_path().filename().string() + " · Working Copy";
    EXPECT_TRUE(eventually([&] { return window->windowTitle().toStdString() == expected; }))
        << window->windowTitle().toStdString();
    for (WindowHost* shown : manager.windows()) {
        shown->close();
    }
}

TEST_F(SceneFixture, LibraryWindowShowsTheLibraryAndOffersTheGitChoiceOnAFirstRunOnly) {
    struct Case {
        const char* name;
        std::optional<bool> reviewed;
        bool expected;
    };
    for (const Case& example : {Case{"first run", std::nullopt, true}, Case{"reviewed", true, false},
                                Case{"not yet reviewed", false, true}}) {
        SCOPED_TRACE(example.name);
        // The first case leaves the key unset, which differs from storing false and is what a
        // fresh configuration looks like. It has to come first, because the later cases write the
        // key into preferences shared by all rounds.
        if (example.reviewed) {
            defaults_->setBoolean(gitBackendChoiceReviewedKey, *example.reviewed);
        }
        VandrelWindowManager manager(inputs());
        QPointer<WindowHost> window = manager.openLibraryWindow();
        EXPECT_EQ(window->objectName(), "vandrel.libraryWindow");
        ASSERT_TRUE(eventually([&] { return find(window, "vandrel.library.window") != nullptr; }));
        EXPECT_EQ(window->showsGitChoice(), example.expected);
        // A second request returns the window already open, so there is one library window for
        // each manager.
        EXPECT_EQ(manager.openLibraryWindow(), window.data());
        window->close();
    }
    // A repository window never offers it.
    defaults_->setBoolean(gitBackendChoiceReviewedKey, false);
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    EXPECT_FALSE(window->showsGitChoice());
    window->close();
}

TEST_F(SceneFixture, ConfirmingTheFirstRunGitChoiceStoresItAndClosesTheSheet) {
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return window->gitChoiceSheet() != nullptr; }));
    QDialog* sheet = window->gitChoiceSheet();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Choose Git"));
    // Without a stored preference the choice starts at "automatic".
    EXPECT_TRUE(find<QRadioButton>(sheet, "vandrel.gitChoice.backend.automatic")->isChecked());

    find<QRadioButton>(sheet, "vandrel.gitChoice.backend.system")->click();
    auto* confirm = find<QPushButton>(sheet, "vandrel.gitChoice.continue");
    // The button is not necessarily usable right after a backend is picked, so the click waits
    // until it is enabled; a click on a disabled button does nothing.
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    confirm->click();
    ASSERT_TRUE(eventually([&] { return window->gitChoiceSheet() == nullptr; }));
    EXPECT_EQ(defaults_->string(gitBackendPreferenceKey), std::optional<std::string>("system"));
    // Two values are stored: which Git to use and that the choice was made. The second one is what
    // keeps the sheet from coming back.
    EXPECT_TRUE(defaults_->boolean(gitBackendChoiceReviewedKey));
    EXPECT_FALSE(window->showsGitChoice());
    window->close();

    // Confirmed once, the choice never comes again.
    VandrelWindowManager later(inputs());
    QPointer<WindowHost> next = later.openLibraryWindow();
    QApplication::processEvents();
    // Events have been handled before this check, because the sheet appears after the window does
    // and its absence would mean nothing too early.
    EXPECT_EQ(next->gitChoiceSheet(), nullptr);
    next->close();
}

TEST_F(SceneFixture, TheFirstRunGitChoiceHoldsTheLibraryActionsUntilAGitIsChosen) {
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return window->gitChoiceSheet() != nullptr; }));
    ASSERT_TRUE(eventually([&] { return window->sceneView()->libraryWindow() != nullptr; }));
    auto* clone = find<QPushButton>(window, "vandrel.library.clone");
    auto* open = find<QPushButton>(window, "vandrel.library.open");
    // The bar keeps its own rules (cloning is offered in this run, opening always); the sheet holds the
    // whole window, its menus included, until a Git is chosen.
    EXPECT_TRUE(clone->isEnabled());
    EXPECT_TRUE(open->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), window->gitChoiceSheet());
    // A click as the user makes it, through the window: the sheet blocks it.
    const auto clickClone = [&] {
        // Sent to the native window at the button's position in it, so it passes through Qt's
        // check for modal windows. Calling click() on the button would skip that check and open
        // the clone sheet behind the modal one.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          clone->mapTo(window, clone->rect().center()));
    };
    clickClone();
    QApplication::processEvents();
    EXPECT_EQ(find(window, "vandrel.library.cloneSheet"), nullptr);

    QDialog* sheet = window->gitChoiceSheet();
    auto* confirm = find<QPushButton>(sheet, "vandrel.gitChoice.continue");
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    confirm->click();
    ASSERT_TRUE(eventually([&] { return window->gitChoiceSheet() == nullptr; }));
    // The very same click after the sheet is gone must open the clone sheet. Without this the
    // first half could pass merely because the click missed the button.
    clickClone();
    ASSERT_TRUE(eventually([&] { return find(window, "vandrel.library.cloneSheet") != nullptr; }));
    find(window, "vandrel.library.cloneSheet")->close();
    window->close();
}

// While the clone sheet is open, before any clone runs, an application update counts it as open work.
TEST_F(SceneFixture, AnOpenCloneSheetHoldsBackAnApplicationUpdate) {
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return window->sceneView()->libraryWindow() != nullptr; }));
    // The delegate is shared by the whole process, so this makes sure no earlier test left work
    // behind that would make the later check pass by itself.
    ASSERT_FALSE(ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts());
    ASSERT_TRUE(testing::clickWhenReady(*window, "vandrel.library.clone"));
    ASSERT_TRUE(eventually([&] {
        const QWidget* sheet = find(window, "vandrel.library.cloneSheet");
        return sheet != nullptr && sheet->isVisible();
    }));
    EXPECT_TRUE(ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts());
    find(window, "vandrel.library.cloneSheet")->close();
    // Closing the sheet must take the entry back as well, or an update would stay held up for the
    // rest of the run.
    EXPECT_TRUE(eventually([&] { return !ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts(); }));
    window->close();
}

// A clone from the library that finds no Git offers the Git setup over the sheet, at once and by its
// "Set Up Git…" button.
TEST_F(SceneFixture, ACloneWithoutGitOpensTheGitSetupOverTheCloneSheet) {
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    VandrelWindowManager manager(inputs({folderURL(folder_.path() / "no-git-here/git")}));
    QPointer<WindowHost> window = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return window->sceneView()->libraryWindow() != nullptr; }));
    ASSERT_TRUE(testing::clickWhenReady(*window, "vandrel.library.clone"));
    QPointer<QWidget> sheet;
    ASSERT_TRUE(eventually([&] {
        sheet = find(window, "vandrel.library.cloneSheet");
        return sheet != nullptr && sheet->isVisible();
    }));
    // The .invalid domain is reserved and never resolves, so even a clone that did start could not
    // reach a server.
    find<QLineEdit>(sheet, "vandrel.clone.remoteURL")->setText("https://example.invalid/team/tool.git");
    const std::filesystem::path parent = folder_.path() / "clones";
    std::filesystem::create_directories(parent);
    {
        const FolderChooserAnswer answer(parent);
        ASSERT_TRUE(testing::clickWhenReady(*sheet, "vandrel.clone.chooseFolder"));
        ASSERT_TRUE(answer.answered());
    }
    ASSERT_TRUE(testing::clickWhenReady(*sheet, "vandrel.clone.clone"));
    // Looked up on each use because the set-up sheet is closed and opened again in this test, and
    // a kept pointer would dangle after the first closing.
    const auto setupSheet = [&] { return find<QDialog>(sheet, "vandrel.clone.gitSetupSheet"); };
    ASSERT_TRUE(eventually([&] { return setupSheet() != nullptr && setupSheet()->isVisible(); }));
    EXPECT_EQ(setupSheet()->size(), QSize(640, 620));
    EXPECT_EQ(find<QLabel>(setupSheet(), "vandrel.gitSetup.title")->text().toStdString(),
              GitSetupView::requiredTitle);
    setupSheet()->close();
    // The first set-up sheet has to be gone before the button is clicked. Otherwise the check
    // after it could be met by the old sheet.
    ASSERT_TRUE(eventually([&] { return setupSheet() == nullptr; }));
    ASSERT_TRUE(testing::clickWhenReady(*sheet, "vandrel.clone.setUpGit"));
    EXPECT_TRUE(eventually([&] { return setupSheet() != nullptr && setupSheet()->isVisible(); }));
    setupSheet()->close();
    sheet->close();
    window->close();
}

TEST_F(SceneFixture, BlockedRunShowsTheBlockingTextInsteadOfAnyContent) {
    VandrelSceneInputs sceneInputs = inputs();
    sceneInputs.bootstrapError =
        "The private QA catalog could not be opened. No repositories will be loaded.";
    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openLibraryWindow();
    // A blocked run has no scene at all, so code that reaches through sceneView() has to allow for
    // null.
    EXPECT_EQ(window->sceneView(), nullptr);
    EXPECT_FALSE(window->showsGitChoice());
    ASSERT_NE(find(window, "vandrel.sessionBlocked"), nullptr);
    EXPECT_EQ(find<QLabel>(window, "vandrel.sessionBlocked.title")->text().toStdString(),
              WindowHostText::sessionBlockedTitle);
    EXPECT_EQ(find<QLabel>(window, "vandrel.sessionBlocked.description")->text().toStdString(),
              *sceneInputs.bootstrapError);
    // The lock on a shield over the title, drawn in the window's colours.
    auto* blocked = qobject_cast<ContentUnavailableView*>(find(window, "vandrel.sessionBlocked"));
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->symbolName(), "lock.shield");
    const QImage symbol = blocked->symbol().pixmap().toImage();
    ASSERT_FALSE(symbol.isNull());
    // Samples the middle column at 58 percent of the height, row 58 of a symbol 100 pixels tall,
    // and asks only that something is painted there. Multiplying before dividing keeps the integer
    // division from rounding 58 / 100 to zero.
    EXPECT_GT(symbol.pixelColor(symbol.width() / 2, symbol.height() * 58 / 100).alpha(), 0);
    window->close();
}

// A folder chosen in the library that the isolated runtime refuses is named as outside the session's
// manifest, and neither a library record nor a window comes of it.
TEST_F(SceneFixture, TheLibraryNamesAChosenFolderTheRuntimeRefusesAsOutsideTheManifest) {
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs();
    // The isolated runtime admits no folder at all. The chosen folder is a proper repository root,
    // so a refusal can only come from the admission and not from the rule about roots tested
    // above.
    sceneInputs.runtime = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
        .paths = VandrelIsolatedRuntimePaths::make(UUID::random(), folderURL(folder_.path())),
        .admission = VandrelRepositoryAdmission::denyAll(),
    }};
    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> library = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return library->sceneView()->libraryWindow() != nullptr; }));
    RepositoryLibraryWindow& libraryWindow = *library->sceneView()->libraryWindow();
    {
        const FolderChooserAnswer answer(repository.path());
        ASSERT_TRUE(testing::clickWhenReady(*library, "vandrel.library.open"));
        ASSERT_TRUE(answer.answered());
    }
    ASSERT_TRUE(eventually([&] { return libraryWindow.errorAlert() != nullptr; }));
    EXPECT_EQ(libraryWindow.errorAlert()->text().toStdString(),
              VandrelRuntimeIsolationError::repositoryNotAdmittedMessage);
    EXPECT_TRUE(RepositoryCatalog(container_->mainContext()).recentRepositories().empty());
    EXPECT_EQ(manager.windows().size(), 1u);
    libraryWindow.errorAlert()->button(QMessageBox::Ok)->click();
    library->close();
}

// The rows of the working copy, the navigator and the history show the quiet hover under the pointer,
// as every list of rows does.
TEST_F(SceneFixture, TheWindowsListsOfRowsShowTheHoverUnderThePointer) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    repository.commitFile("a.txt", "b\n", "second");
    // Changes one committed file and adds two new ones, which gives three rows. Even if the list
    // selects one of them by itself, two unselected rows are left to compare.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        repository.writeFile(name, "changed\n");
    }
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = openLoaded(manager, repository.path());
    ASSERT_TRUE(window);
    testing::activate(*window);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    // Puts the pointer over a row and waits until the view reports that row. The moves are
    // repeated on each poll, because a row may still shift while the list settles. The hovered row
    // is reported by its first column, so an index in another column is mapped there first.
    const auto hovers = [&](QAbstractItemView* view, const QModelIndex& index) {
        const NativeInteractiveRowView* rows = NativeInteractiveRowView::of(view);
        return eventually([&] {
            const QPoint over = view->visualRect(index).center();
            QCursor::setPos(view->viewport()->mapToGlobal(over));
            QTest::mouseMove(view->viewport(), over);
            return rows != nullptr && rows->pointerRow() == index.siblingAtColumn(0);
        });
    };

    // Drawn behind the working copy's file row under the pointer, and only there.
    auto* files = find<QAbstractItemView>(window, "vandrel.workingCopy.files");
    ASSERT_NE(files, nullptr);
    std::vector<QModelIndex> unselected;
    // A std::function, because the lambda calls itself to walk groups and folders of any depth.
    // Group and folder rows are passed over but still searched. Selected rows are left out, since
    // their own background would hide the hover.
    const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < files->model()->rowCount(parent); ++row) {
            const QModelIndex index = files->model()->index(row, 0, parent);
            const WorkingCopyFileTree::Item* item = WorkingCopyFileModel::itemOf(index);
            if (item != nullptr && item->isFile() && !files->selectionModel()->isSelected(index)) {
                unselected.push_back(index);
            }
            collect(index);
        }
    };
    ASSERT_TRUE(eventually([&] {
        // Emptied on each pass: rows from the previous pass would be counted twice, and their
        // indexes may no longer be valid after the model has changed.
        unselected.clear();
        collect({});
        return unselected.size() >= 2;
    }));
    // Takes one pixel three in from the right edge, at the middle of the row's height. Two
    // unselected rows should look alike there unless one of them has the hover drawn behind it.
    const auto pixelAtRightOf = [&](const QModelIndex& index) {
        return files->viewport()->grab().toImage().pixel(files->viewport()->width() - 3,
                                                         files->visualRect(index).center().y());
    };
    ASSERT_TRUE(hovers(files, unselected[0]));
    EXPECT_TRUE(eventually([&] { return pixelAtRightOf(unselected[0]) != pixelAtRightOf(unselected[1]); }));

    const auto* navigator = find<QAbstractItemView>(window, "vandrel.repositoryNavigator.outline");
    ASSERT_NE(navigator, nullptr);
    EXPECT_TRUE(hovers(const_cast<QAbstractItemView*>(navigator), navigator->model()->index(0, 0)));
    store->selectSection(RepositorySection::history);
    // The history table is there only after the section has been chosen and the log read. Two rows
    // stand for the two commits made above.
    ASSERT_TRUE(eventually([&] {
        auto* table = find<QAbstractItemView>(window, "vandrel.history.table");
        return table != nullptr && table->isVisible() && table->model()->rowCount() == 2;
    }));
    auto* history = find<QAbstractItemView>(window, "vandrel.history.table");
    // Uses the second column on purpose: the hover has to cover the whole row, not just the cell
    // with the pointer.
    EXPECT_TRUE(hovers(history, history->model()->index(1, 1)));
    window->close();
}

// A folder the isolated runtime refuses gets a window that says so, and nothing else: it stands for no
// folder, keeps no window state (which would record the folder in the library) and loads nothing.
TEST_F(SceneFixture, AWindowTheRuntimeRefusesIsBlockedStandsForNoFolderAndKeepsNoState) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelSceneInputs sceneInputs = inputs();
    sceneInputs.runtime = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
        .paths = VandrelIsolatedRuntimePaths::make(UUID::random(), folderURL(folder_.path())),
        .admission = VandrelRepositoryAdmission::denyAll(),
    }};
    VandrelWindowManager manager(sceneInputs);
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window->sceneView(), nullptr);
    // Checked right after opening, with no wait, since the refusal is decided before anything is
    // loaded.
    EXPECT_EQ(window->sceneView()->content(), VandrelSceneView::Content::repositoryBlocked);
    EXPECT_EQ(find<QLabel>(window, "vandrel.repositoryBlocked.title")->text().toStdString(),
              SceneText::repositoryBlockedTitle);
    // The representation is applied on the next turn; a repository window would stand for its folder.
    QApplication::processEvents();
    EXPECT_TRUE(window->windowFilePath().isEmpty());
    EXPECT_TRUE(RepositoryCatalog(container_->mainContext()).recentRepositories().empty());
    window->close();
}

TEST_F(SceneFixture, EveryMainWindowWarnsOfTemporaryStorageWithTheStoreError) {
    // Without a store error the message still ends in the blank line that separates it from the
    // error, with nothing after it.
    EXPECT_EQ(temporaryStorageAlertMessage(std::nullopt),
              std::string(WindowHostText::temporaryStorageMessage) + "\n\n");

    VandrelSceneInputs sceneInputs = inputs();
    sceneInputs.persistenceWarning = "disk I/O error";
    VandrelWindowManager manager(sceneInputs);
    TemporaryRepository repository = TemporaryRepository::create();
    // Both windows are opened by the list before the loop begins, so two alerts are pending at
    // once. Answering one must leave the other window's alert to be answered in its own round.
    for (QPointer<WindowHost> window :
         {QPointer<WindowHost>(manager.openLibraryWindow()),
          QPointer<WindowHost>(manager.openRepositoryWindow(folderURL(repository.path())))}) {
        ASSERT_TRUE(eventually([&] { return window->persistenceAlert() != nullptr; }));
        QMessageBox* alert = window->persistenceAlert();
        EXPECT_EQ(alert->text().toStdString(), WindowHostText::temporaryStorageTitle);
        EXPECT_EQ(
            alert->informativeText().toStdString(),
            "Vandrel could not open its persistent data store and is using memory for this session. Recent "
            "repositories and window state will not be saved.\n\ndisk I/O error");
        alert->findChild<QPushButton*>("vandrel.temporaryStorageAlert.continue")->click();
        ASSERT_TRUE(eventually([&] { return window->persistenceAlert() == nullptr; }));
    }
    for (WindowHost* window : manager.windows()) {
        window->close();
    }
}

TEST_F(SceneFixture, BranchDetailsInTheLibraryMenuFollowsTheSelectedRowAndShowsItsDetails) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    // Recorded before the manager exists, so the library finds the repository on its first read.
    RepositoryCatalog(container_->mainContext()).addRepository(folderURL(repository.path()));
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);

    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openLibraryWindow();
    QAction* item = commandsOf(window)->action("vandrel.menu.branchDetails");
    ASSERT_TRUE(eventually([&] { return window->sceneView()->libraryWindow() != nullptr; }));
    RepositoryLibraryWindow* library = window->sceneView()->libraryWindow();
    // The row's status comes from a real probe of the repository.
    const auto repositoryRow = [&]() -> std::optional<RepositoryLibraryNode> {
        // Returns a copy of the node and not a pointer, as a later refresh may rebuild the tree. A
        // row counts only once it has a summary, so polling this also waits for the probe to
        // finish.
        for (const RepositoryLibraryNode& root : library->store().tree()) {
            for (const RepositoryLibraryNode& child : root.children) {
                if (child.repository && child.repository->summary) {
                    return child;
                }
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return repositoryRow().has_value(); }));
    // The row is there and has its details, yet nothing is selected, so the item has to stay
    // disabled.
    EXPECT_FALSE(item->isEnabled());

    auto* outline = window->findChild<RepositoryLibraryOutlineView*>();
    QTreeView* tree = outline->treeView();
    const QModelIndex row = outline->model()->indexOf(repositoryRow()->id);
    ASSERT_TRUE(row.isValid());
    // A row in a collapsed section has no place in the view, so its section is opened before
    // scrolling to it.
    if (row.parent().isValid()) {
        tree->expand(row.parent());
    }
    tree->scrollTo(row);
    QApplication::processEvents();
    // Selects through the view and not through the store, so the whole way from a click to the
    // menu is covered: the view's selection reaches the store, and the store's state reaches the
    // menu item.
    tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(eventually([&] { return library->branchDetailsEnabled(); }));
    ASSERT_TRUE(eventually([&] { return item->isEnabled(); }));

    item->trigger();
    auto* popover = window->findChild<QWidget*>("vandrel.library.branchDetails.popover");
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->findChild<QLabel*>("vandrel.library.branchDetails.value")->text(),
              QStringLiteral("main"));
    popover->close();

    // Here the store is changed directly, and the menu item must follow at once, without another
    // turn of the event loop.
    library->store().setSelectedItemIDs({});
    EXPECT_FALSE(item->isEnabled());
    window->close();
}

TEST_F(SceneFixture, TheLoadedStoreDrivesTheRepositoryMenusAndTheLibraryMenusStayDisabled) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "a\n");
    repository.stageAll();
    repository.commit("first");

    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    VandrelMainMenuCommands* commands = commandsOf(window);
    ASSERT_NE(commands, nullptr);
    // Until the session is loaded the window has no store, and its menus act on nothing.
    EXPECT_FALSE(commands->action("vandrel.menu.navigateHistory")->isEnabled());
    // The session and the store made from it come together, and the menus get their target only
    // then.
    ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    EXPECT_EQ(store->session(), window->sceneView()->session());
    // The store was started: it asked for the first refresh and applied its snapshot.
    ASSERT_TRUE(eventually([&] { return store->snapshot().generation != 0; }));
    EXPECT_EQ(store->snapshot().status.branch.headName, std::optional<std::string>("main"));

    ASSERT_TRUE(commands->action("vandrel.menu.navigateHistory")->isEnabled());
    EXPECT_TRUE(commands->action("vandrel.menu.automaticFetch")->isEnabled());
    commands->action("vandrel.menu.navigateHistory")->trigger();
    EXPECT_EQ(store->selectedSection(), RepositorySection::history);

    WindowHost* library = manager.openLibraryWindow();
    VandrelMainMenuCommands* libraryCommands = commandsOf(library);
    ASSERT_NE(libraryCommands, nullptr);
    // A library window's repository commands have no store to act on. They stay in the menu but
    // disabled, while the commands that need no repository, like the one for activity, keep
    // working.
    EXPECT_EQ(libraryCommands->target(), nullptr);
    for (const char* name : {"vandrel.menu.navigateHistory", "vandrel.menu.action.refresh",
                             "vandrel.menu.automaticFetch", "vandrel.menu.stageAll"}) {
        EXPECT_FALSE(libraryCommands->action(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(libraryCommands->action("vandrel.menu.activityRecovery")->isEnabled());
    library->close();

    // Closing the window releases its store, which closes the session.
    const std::shared_ptr<RepositorySession> session = store->session();
    // The test holds its own references to the store and the session, so both can be asked about
    // their state after the window has let them go.
    window->close();
    EXPECT_TRUE(store->isUIOwnerClosed());
    EXPECT_TRUE(session->isClosed());
}

// Choosing another Git for a repository stores the choice in its record and opens the repository again
// on a new store with that Git.
TEST_F(SceneFixture, ChoosingAnotherGitStoresItAndReopensTheRepositoryWithIt) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<RepositoryStore> first = window->sceneView()->store();
    ASSERT_EQ(first->backendOverride(), std::nullopt);

    // Takes effect before it returns: the next line already finds the old store closed. The new
    // one is loaded afterwards and has to be awaited.
    first->setBackendOverride(GitBackendKind::system);
    EXPECT_TRUE(first->isUIOwnerClosed());
    RepositoryCatalog catalog(container_->mainContext());
    EXPECT_EQ(catalog.recordAtPath(repository.path().string())->backendOverride(), GitBackendKind::system);
    ASSERT_TRUE(eventually([&] {
        const std::shared_ptr<RepositoryStore>& store = window->sceneView()->store();
        // Keeping the first store alive in the test makes this comparison reliable, since no new
        // store can be given the same address. Waiting for the initial snapshot also shows that
        // the reopened repository was really read with the chosen Git.
        return store && store != first && store->didReceiveInitialSnapshot();
    }));
    EXPECT_EQ(window->sceneView()->store()->backendOverride(), GitBackendKind::system);
    EXPECT_EQ(window->sceneView()->content(), VandrelSceneView::Content::workspace);
    window->close();
}

// The repository's automatic-fetch switch is written only to the record of the window's folder: once
// that record names another folder, saving the switch fails, says so and keeps the old value.
TEST_F(SceneFixture, TheAutomaticFetchSwitchIsRefusedOnceTheRecordNamesAnotherFolder) {
    TemporaryRepository repository = TemporaryRepository::create();
    TemporaryRepository elsewhere = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    WindowHost* window = openLoaded(manager, repository.path());
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_TRUE(store->repositoryAutomaticFetchEnabled());
    RepositoryCatalog catalog(container_->mainContext());
    const RepositoryCatalog::RecordHandle record = catalog.recordAtPath(repository.path().string());
    ASSERT_NE(record, nullptr);
    // Keeps the record's identity but gives it the other folder's path, while the window stays on
    // the first one. Writing by identity alone would then change the setting of the wrong folder.
    catalog.relocateRepository(record->repositoryID, folderURL(elsewhere.path()));

    store->setRepositoryAutomaticFetchEnabled(false, true);
    // The switch must not look changed when the save has failed, so the old value is checked in
    // the store and, below, in the record.
    EXPECT_TRUE(store->repositoryAutomaticFetchEnabled());
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_TRUE(catalog.record(record->repositoryID)->automaticFetchEnabled);
    window->close();
}

TEST_F(SceneFixture, AReopenedWindowRestoresTheSectionItsStoreLastSaved) {
    TemporaryRepository repository = TemporaryRepository::create();
    const FileURL url = folderURL(repository.path());
    {
        VandrelWindowManager manager(inputs());
        WindowHost* window = manager.openRepositoryWindow(url);
        ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
        window->sceneView()->store()->selectSection(RepositorySection::history);
        // Closing saves at once, without waiting for the store's own delay.
        window->close();
        // Lets the closed window finish its remaining events before its manager goes out of scope
        // and the second launch reads the record.
        QApplication::processEvents();
    }
    VandrelWindowManager relaunched(inputs());
    WindowHost* window = relaunched.openRepositoryWindow(url);
    ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
    EXPECT_EQ(window->sceneView()->store()->selectedSection(), RepositorySection::history);
    window->close();
}

TEST_F(SceneFixture, CompareReviewsWithTheDiffSettingsTheWindowKeepsAndKeepsWhatIsChangedThere) {
    TemporaryRepository repository = TemporaryRepository::create();
    // Set before the window exists, so the review has to pick it up on being created: the stored
    // text "10" becomes ten context lines.
    defaults_->setString(DiffPreferences::contextKey, "10");
    VandrelWindowManager manager(inputs());
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
    // The scene holds the compare store through a more general type. The cast gives null if
    // another kind of store was installed, which the assertion below catches.
    auto* compare =
        dynamic_cast<RepositoryCompareStore*>(window->sceneView()->store()->subStores().compare.get());
    ASSERT_NE(compare, nullptr);
    ASSERT_NE(window->sceneView()->windowState(), nullptr);
    RepositoryDiffStore& review = compare->diffReview();
    EXPECT_EQ(review.reviewContext(), DiffContext{DiffContext::Lines{10}});
    // The three changes go to two places: the number of context lines is written to the
    // preferences that all windows read, while the split view and the whitespace rule are kept in
    // this window's own state.
    review.setReviewContext(DiffContext{DiffContext::Lines{6}});
    review.setPresentationMode(DiffPresentationMode::split);
    review.setWhitespacePolicy(DiffWhitespacePolicy::ignoreAll);
    EXPECT_EQ(defaults_->string(DiffPreferences::contextKey), "6");
    const RepositoryWindowState& kept = window->sceneView()->windowState()->state();
    EXPECT_TRUE(kept.diffUsesSplit);
    EXPECT_TRUE(kept.diffIgnoresWhitespace);
    window->close();
}

// The samples file of a repository window's opening, measured through the probe the environment gives.
std::string firstDrawSamples(SceneFixture& fixture, const std::map<std::string, std::string>& environment,
                             const std::filesystem::path& repository, const std::filesystem::path& state) {
    // Uses EXPECT macros throughout, as the fatal ASSERT ones compile only in functions that
    // return void. A failure here is still reported, and the caller then judges whatever text
    // comes back.
    VandrelSceneInputs sceneInputs = fixture.sceneInputs();
    sceneInputs.performanceProbe =
        PerformanceProbe::fromEnvironment(environment, *FileURL::fromPath(state.string()));
    {
        // The inner scope destroys the manager before the samples are read, so the window and its
        // manager are gone by then.
        VandrelWindowManager manager(sceneInputs);
        WindowHost* window = manager.openRepositoryWindow(*FileURL::fromPath(repository.string()));
        EXPECT_TRUE(eventually(
            [&] { return window->findChild<QWidget*>("vandrel.repositoryWorkspace") != nullptr; }));
        // The scene may have no presentation, in which case there is nothing to wait for. When it
        // has one, its opening must be finished before the window closes, or the sample could be
        // cut off.
        if (const auto& presentation = window->sceneView()->presentation()) {
            EXPECT_TRUE(eventually([&] { return presentation->opening->isFinished(); }));
        }
        window->close();
    }
    const std::filesystem::path file = state / "PerformanceSamples.jsonl";
    // No file means that nothing was measured, which callers see as an empty text and not as an
    // error.
    if (!std::filesystem::exists(file)) {
        return {};
    }
    std::ifstream stream(file);
    std::stringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa". The words searched for here cannot overlap themselves, so the result is the plain number
// of samples.
std::size_t occurrences(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(SceneFixture, ARepositoryWindowsFirstDrawWritesOneSampleOnlyWhenAsked) {
    TemporaryRepository repository = TemporaryRepository::create();
    // Each run writes into a folder of its own. With a shared one, the samples of the first run
    // would be found by the second, which has to leave nothing.
    const std::filesystem::path asked = folder_.path() / "asked";
    const std::filesystem::path quiet = folder_.path() / "quiet";
    std::filesystem::create_directories(asked);
    std::filesystem::create_directories(quiet);

    const std::string samples =
        firstDrawSamples(*this, {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "1"}},
                         repository.path(), asked);
    EXPECT_EQ(occurrences(samples, "workspaceMountedObservation"), 1U) << samples;
    EXPECT_EQ(occurrences(samples, "outcome=succeeded"), 1U) << samples;

    // The measurement variable alone is not enough: without the UI test mode the probe must stay
    // off and write no file.
    EXPECT_EQ(firstDrawSamples(*this, {{"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}, repository.path(), quiet),
              "");
}

// The question asked before unfinished work is dropped: its texts and its buttons, in the order shown.
struct AskedQuestion {
    std::string text;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// Expects a real alert, not null, and reads it without changing it, so it can be used on an alert
// that is still open.
AskedQuestion askedIn(QMessageBox* alert) {
    AskedQuestion asked{.text = alert->text().toStdString(),
                        .informativeText = alert->informativeText().toStdString()};
    for (QAbstractButton* button : alert->buttons()) {
        asked.buttons.push_back(button->text().toStdString());
    }
    // Sorted by text, because the platform's style decides the order of the buttons. Expected
    // lists therefore have to be in alphabetical order, with "Discard" before "Keep".
    std::sort(asked.buttons.begin(), asked.buttons.end());
    return asked;
}

TEST(UnfinishedWorkAlertTests, NamesEachWindowsWorkAndTakesTheConflictDraftTextsWhenAnyHasDrafts) {
    const UnfinishedWindowWork commitDraft{.commitDraft = true};
    const UnfinishedWindowWork everything{.commitDraft = true, .openReview = true, .runningWork = true};
    const UnfinishedWindowWork drafts{.conflictDrafts = true};
    struct Case {
        std::vector<UnfinishedWorkEntry> entries;
        bool quitting;
        AskedQuestion expected;
    };
    const std::string conflictText(UnfinishedWorkText::conflictDraftsInformativeText);
    // A double ampersand is how Qt writes a plain one in a button's text. The names stand between
    // invisible isolate marks, so that a right-to-left folder name cannot reorder the sentence
    // around it. Conflict drafts take precedence: in the third case the other window's commit
    // draft is not mentioned at all.
    const std::vector<Case> cases = {
        {{{QStringLiteral("app"), commitDraft}},
         false,
         {"Discard unfinished work?",
          "\u201C\u2068app\u2069\u201D has a commit draft.\n\nClosing the window discards it.",
          {"Discard && Close", "Keep Working"}}},
        {{{QStringLiteral("R&D <b>x</b>"), everything}, {QStringLiteral("web"), commitDraft}},
         true,
         {"Discard unfinished work?",
          "\u201C\u2068R&D <b>x</b>\u2069\u201D has a commit draft, an open review and Git work still "
          "running.\n"
          "\u201C\u2068web\u2069\u201D has a commit draft.\n\nQuitting Vandrel discards it.",
          {"Discard && Quit", "Keep Working"}}},
        {{{QStringLiteral("app"), commitDraft}, {QStringLiteral("web"), drafts}},
         true,
         {"Discard unsaved conflict drafts?", conflictText, {"Discard Drafts && Quit", "Keep Editing"}}},
        {{{QStringLiteral("web"), drafts}},
         false,
         {"Discard unsaved conflict drafts?", conflictText, {"Discard Drafts && Close", "Keep Editing"}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.expected.informativeText);
        // Owns the alert made for it, so each round's alert is deleted together with this widget.
        QWidget parent;
        QMessageBox* alert = makeUnfinishedWorkAlert(&parent, testCase.entries, testCase.quitting);
        const AskedQuestion asked = askedIn(alert);
        EXPECT_EQ(asked.text, testCase.expected.text);
        EXPECT_EQ(asked.informativeText, testCase.expected.informativeText);
        EXPECT_EQ(asked.buttons, testCase.expected.buttons);
        // Keeping is what Return and Escape do; the folder names are never read as markup.
        EXPECT_EQ(alert->defaultButton()->objectName(), UnfinishedWorkText::keepName);
        EXPECT_EQ(alert->escapeButton()->objectName(), UnfinishedWorkText::keepName);
        // One entry's name contains markup and an ampersand. A label set to detect the format
        // itself could render it as bold text, so each label that shows something has to be plain.
        for (QLabel* label : alert->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
    }
}

TEST_F(SceneFixture, QuitWaitsForRunningRepositoryOperationsToEnd) {
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    VandrelWindowManager manager(inputs());
    int ends = 0;
    // Replaces the real end of the program with a counter. The test process would otherwise quit
    // here, and the count also shows an end that comes twice.
    manager.setApplicationEnd([&] { ++ends; });
    QPointer<WindowHost> library = manager.openLibraryWindow();
    const UUID running = UUID::random();
    // Registers a made-up operation under a random identifier in a registry the whole process
    // shares. It is removed again below, which is both the event under test and the cleaning up
    // for later tests.
    RepositoryOperationsInFlight::shared().insert(running);
    manager.quit();
    QApplication::processEvents();
    // Nothing to ask, but Git still writes: the run goes on until it ends.
    EXPECT_EQ(manager.quitAlert(), nullptr);
    EXPECT_TRUE(manager.isWaitingToQuit());
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(library.isNull());
    // The window says what the quit waits for.
    ASSERT_NE(library->quitWaitingLine(), nullptr);
    EXPECT_TRUE(library->quitWaitingLine()->isVisibleTo(library.data()));
    EXPECT_EQ(library->quitWaitingLine()->text(),
              QStringLiteral("Waiting for running Git work to end before quitting."));
    RepositoryOperationsInFlight::shared().remove(running);
    // Nothing asks to quit a second time: removing the last running operation must by itself carry
    // on with the quit that was put off.
    ASSERT_TRUE(eventually([&] { return ends == 1; }));
    EXPECT_TRUE(eventually([&] { return library.isNull(); }));
    EXPECT_FALSE(manager.isWaitingToQuit());
}

TEST_F(SceneFixture, CtrlWClosesAWindowAndCtrlQQuitsAskingFirstWhenAWindowHoldsACommitDraft) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "a\n");
    repository.stageAll();
    repository.commit("first");
    // The first-run Git choice would hold the library window under its sheet.
    defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    VandrelWindowManager manager(inputs());
    int ends = 0;
    manager.setApplicationEnd([&] { ++ends; });
    // Activates the window before the key goes out, because a shortcut in a menu works only in the
    // active window.
    const auto press = [](QWidget* window, Qt::Key key) {
        testing::activate(*window);
        QTest::keyClick(window, key, Qt::ControlModifier);
    };
    const auto clickAlertButton = [](QMessageBox* alert, const char* name) {
        ASSERT_NE(alert, nullptr);
        auto* button = alert->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };

    // Every main window's File menu holds both, with their keys.
    QPointer<WindowHost> library = manager.openLibraryWindow();
    auto* file = library->menuBar()->findChild<QMenu*>(ApplicationMenuText::fileMenuName);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(library->menuBar()->actions().front(), file->menuAction());
    auto* closeWindow = file->findChild<QAction*>(ApplicationMenuText::closeWindowName);
    auto* quit = file->findChild<QAction*>(ApplicationMenuText::quitName);
    ASSERT_NE(closeWindow, nullptr);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(closeWindow->text().toStdString(), "Close Window");
    EXPECT_EQ(closeWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(quit->text().toStdString(), "Quit");
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // A window without unfinished work closes at once.
    press(library, Qt::Key_W);
    ASSERT_TRUE(eventually([&] { return library.isNull(); }));

    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    // Waits until the first refresh is applied and no work is running. Work still under way would
    // be named in the question too, and its text and buttons would not be due to the draft alone.
    ASSERT_TRUE(eventually([&] { return store->snapshot().generation != 0 && !store->isBusy(); }));
    store->setCommitMessage("Half-written message");
    testing::activate(*window);
    VandrelSettingsView* settings = manager.openSettingsWindow();
    // Opened from the window, wholly on its screen.
    EXPECT_TRUE(window->screen()->availableGeometry().contains(settings->frameGeometry()));

    // Closing the window asks; keeping leaves the window and its draft as they were.
    press(window, Qt::Key_W);
    ASSERT_TRUE(
        eventually([&] { return window->closeAlert() != nullptr && window->closeAlert()->isVisible(); }));
    EXPECT_EQ(window->closeAlert()->text().toStdString(), "Discard unfinished work?");
    // Clicked with the mouse as a user would, after the alert has become visible. The lookup by
    // object name keeps the test independent of the button's wording.
    clickAlertButton(window->closeAlert(), UnfinishedWorkText::keepName);
    ASSERT_TRUE(eventually([&] { return window->closeAlert() == nullptr; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(store->commitMessage(), "Half-written message");

    // Quitting asks the same question once; keeping ends nothing.
    press(window, Qt::Key_Q);
    ASSERT_TRUE(
        eventually([&] { return manager.quitAlert() != nullptr && manager.quitAlert()->isVisible(); }));
    EXPECT_EQ(askedIn(manager.quitAlert()).buttons,
              (std::vector<std::string>{"Discard && Quit", "Keep Working"}));
    clickAlertButton(manager.quitAlert(), UnfinishedWorkText::keepName);
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() == nullptr; }));
    QApplication::processEvents();
    // Events were handled just before, so an end that was merely put off would already have been
    // counted.
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(manager.settingsWindow(), nullptr);

    // Discarding closes every window, the settings too, and ends the run.
    press(window, Qt::Key_Q);
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() != nullptr; }));
    clickAlertButton(manager.quitAlert(), UnfinishedWorkText::discardName);
    ASSERT_TRUE(eventually([&] { return ends == 1; }));
    EXPECT_TRUE(store->isUIOwnerClosed());
    // The settings window belongs to no repository window, so it has to be closed by the quit
    // itself.
    ASSERT_TRUE(eventually([&] { return window.isNull() && manager.settingsWindow() == nullptr; }));

    // With nothing unfinished, Ctrl+Q ends the run without a question.
    QPointer<WindowHost> again = manager.openLibraryWindow();
    press(again, Qt::Key_Q);
    // The counter goes on from the quit above, so 2 means one more end. It is read right after the
    // key press, which shows that a quit with nothing to ask or await does not wait for another
    // turn.
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(manager.quitAlert(), nullptr);
    ASSERT_TRUE(eventually([&] { return again.isNull(); }));
}

TEST_F(SceneFixture, DiscardingFromTheCloseQuestionClosesTheWindowAndItsSession) {
    TemporaryRepository repository = TemporaryRepository::create();
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_TRUE(eventually([&] { return store->snapshot().generation != 0 && !store->isBusy(); }));
    // Amending counts as a commit draft even with no message typed.
    store->setAmend(true);
    EXPECT_EQ(window->unfinishedWork(), (UnfinishedWindowWork{.commitDraft = true}));

    window->close();
    // The question is already there when close() returns, so asking it does not block the caller
    // in an event loop of its own.
    ASSERT_NE(window->closeAlert(), nullptr);
    // A second close while the question is open asks nothing new.
    QMessageBox* asked = window->closeAlert();
    window->close();
    EXPECT_EQ(window->closeAlert(), asked);
    EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1);
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(testing::clickWhenReady(*asked, UnfinishedWorkText::discardName));
    // The window goes away without a further call to close(): the answer itself completes the
    // closing that the question held up.
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
    EXPECT_TRUE(store->isUIOwnerClosed());
}

// The library follows its own window's visibility and foreground state: behind a repository window it
// fetches none of its repositories; brought to the front it does, and a wake fetches again. A record
// that another window saves reloads it.
TEST_F(SceneFixture, TheLibraryFetchesOnlyInTheForegroundAndFollowsRecordsOtherWindowsSave) {
    TemporaryRepository listed = TemporaryRepository::create();
    listed.commitFile("a.txt", "a\n", "first");
    TemporaryRepository front = TemporaryRepository::create();
    front.commitFile("b.txt", "b\n", "first");
    UUID listedID;
    {
        RepositoryCatalog catalog(container_->mainContext());
        listedID = catalog.addRepository(folderURL(listed.path()))->repositoryID;
        // The repository window in front fetches nothing of its own.
        catalog.setAutomaticFetchEnabled(false, catalog.addRepository(folderURL(front.path()))->repositoryID);
    }
    // Atomic because the library may call the replaced fetch from another thread while the test
    // reads the count. Declared before the manager, so it outlives the windows that can still call
    // it.
    std::atomic<int> fetches = 0;
    VandrelSceneInputs counting = inputs();
    // Stands in for the real fetch, so no Git and no network are involved. It reports a branch
    // without an upstream, an ordinary result, so the count rises without an error to deal with.
    counting.dependencies.automaticallyFetchLibraryRepository =
        [&](const FileURL&, std::optional<GitBackendKind>, std::chrono::duration<double>, std::stop_token) {
            ++fetches;
            return RepositoryLibraryAutomaticFetchResult{
                .outcome = RepositoryLibraryAutomaticFetchOutcome::noUpstream()};
        };
    VandrelWindowManager manager(std::move(counting));
    QPointer<WindowHost> library = manager.openLibraryWindow();
    ASSERT_TRUE(eventually([&] { return library->sceneView()->libraryWindow() != nullptr; }));
    RepositoryLibraryStore& store = library->sceneView()->libraryWindow()->store();
    ASSERT_NE(store.automaticUpdates(), nullptr);
    QPointer<WindowHost> repositoryWindow = manager.openRepositoryWindow(folderURL(front.path()));
    ASSERT_TRUE(eventually([&] { return find(repositoryWindow, "vandrel.repositoryWorkspace") != nullptr; }));
    testing::activate(*repositoryWindow);
    auto* bridge = library->findChild<RepositoryLifecycleBridge*>();
    ASSERT_NE(bridge, nullptr);
    // Waits for the exact state under test: on screen, but not in front. A hidden library would
    // also fetch nothing, and the check would then pass for the wrong reason.
    ASSERT_TRUE(eventually([&] { return bridge->activity().isVisible && !bridge->activity().isForeground; }));

    // Visible behind the repository window: its rows are read and their summaries stored, and nothing
    // is fetched.
    ASSERT_TRUE(eventually([&] {
        const std::shared_ptr<RepositoryRecord> record = container_->mainContext().fetchRepository(listedID);
        return store.isWindowVisible() && store.liveSummaries().contains(listedID) &&
               record->launcherSummaryData.has_value();
    }));
    // A check the library began in the moment it stood in front, before the repository window came up,
    // may still be finishing on a busy machine: it ends, and none follows it.
    ASSERT_TRUE(eventually([&] { return store.automaticUpdates()->runningCheckCount() == 0; }));
    // Taken once no check is running, so a fetch begun earlier is already in this number. Any
    // later rise then comes from a new check started in the background.
    const int behind = fetches;
    // Whatever hands them their inputs next (the rows' periodic refresh, a reload) finds the window in
    // the background.
    store.synchronizeAutomaticUpdates(false);
    EXPECT_EQ(fetches, behind);
    EXPECT_EQ(store.automaticUpdates()->runningCheckCount(), 0u);

    testing::activate(*library);
    ASSERT_TRUE(
        eventually([&] { return fetches >= 1 && store.automaticUpdates()->runningCheckCount() == 0; }));
    // Waiting for the running checks to end first makes sure that a higher number afterwards is
    // due to the wake and not to a check still finishing.
    const int beforeWake = fetches;
    bridge->noteSleep();
    bridge->noteWake();
    EXPECT_TRUE(eventually([&] { return fetches > beforeWake; }));

    // Another window's catalog renames the repository while the library is out of sight, reading
    // nothing of its own.
    library->showMinimized();
    // Hidden and with no refresh under way, the library has no reading of its own left that could
    // bring in the new name. Only the saved record can do that.
    ASSERT_TRUE(
        eventually([&] { return !store.isWindowVisible() && store.refreshingRepositoryIDs().empty(); }));
    RepositoryCatalog(container_->mainContext()).setAlias("Renamed Elsewhere", listedID);
    // Searches the rows below the sections for the record's identifier together with its new
    // title, so a row of another repository cannot satisfy it.
    const auto listsAlias = [&] {
        for (const RepositoryLibraryNode& section : store.tree()) {
            for (const RepositoryLibraryNode& row : section.children) {
                if (row.repository && row.repository->id == listedID && row.title == "Renamed Elsewhere") {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually(listsAlias));
    repositoryWindow->close();
    library->close();
}

} // namespace scene_tests
} // namespace vandrel
