/*
 * Saves pictures of repository windows, their alerts, popovers and sheets, in light and dark, for
 * people to look at. Tests skip unless an environment variable names the output folder; the rest
 * check only that each state appears and that the picture is saved, not how it looks. The first
 * tests build their own windows and switch the application's palette themselves, while the later
 * ones leave that to shootLightAndDark and work in its callback. Since one repository, and at
 * times one store or view, serves several pictures, each pass has to undo or dismiss what it
 * opened before the next begins.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"
#include "VandrelUI/Workspace/tests/WorkspaceScreenshotSupport.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_workspace_screenshots {

using namespace store_testing;
using testing::eventually;

// The tests on this fixture create the window or view themselves, so they also set and restore the
// palette.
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
    // Only the configured remote matters here, so the returned repository is dropped at once; the
    // tests that push to the remote keep it in a local variable.
    static_cast<void>(repository_.makeBareRemote());
    repository_.writeFile("README.md", "changed\n");

    for (const bool dark : {false, true}) {
        // The program is the system's Git, but the version is stated as 2.38.1, so the window is
        // told the same version on whatever machine the pictures are taken.
        session_ = RepositorySession::make(
            urlOf(repository_.path()),
            GitBackendDescriptor::makeSystem(systemGitBackend().executableURL, {2, 38, 1}, false),
            RepositorySession::Dependencies{.executor = std::make_shared<CountingExecutor>(repository_)});
        auto store = startedStore();
        // The theme reads light or dark from the application's palette.
        const QPalette original = QApplication::palette();
        // The palette is switched before the window and its theme are built, so the first frame
        // already has the right look.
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
        // The event is handed straight to the store, which brings up the banner without a fetch or
        // a server that asks for credentials.
        store->handle(
            RepositoryEvent{RepositoryEvent::CredentialsRequired{.prompt = "Fetching origin\u2026"}});
        ASSERT_TRUE(eventually([&] { return view->progressBanner()->isVisible(); }));
        QTest::qWait(200);
        const std::string name = dark ? "workspace-dark.png" : "workspace-light.png";
        EXPECT_TRUE(testing::saveGrab(window, *folder, name));
        window.close();
        // The palette belongs to the whole application, so a dark one left in place would colour
        // the light pictures of later tests.
        QApplication::setPalette(original);
        session_->close();
        // The next pass makes a session of its own, so this one is closed and let go here.
        session_.reset();
    }
}

// The Git configuration panel halfway in over the trailing edge, its shadow fading in with it, and at rest.
TEST_F(RepositoryWorkspaceScreenshots, ConfigurationPanelComingInAndAtRest) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.writeFile("README.md", "first\n");
    repository_.stageAll();
    repository_.commit("first");
    // One store serves both looks, unlike the windows, which are built anew. That is why the panel
    // is dismissed in the store at the end of each pass: otherwise the second window would begin
    // with it already presented.
    auto store = startedStore();
    for (const bool dark : {false, true}) {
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
        store->setConfigurationInspectorPresented(true);
        // The panel comes in from the right, so its x falls towards this value. If the panel were
        // 400 wide in a view of 1280, it would rest at 880 and be halfway at 1080.
        const int rest = view->width() - RepositoryWorkspaceView::configurationPanelWidth;
        const int halfway = rest + RepositoryWorkspaceView::configurationPanelWidth / 2;
        // The animation moves in steps and may never stand exactly at the halfway point, so any
        // position at or past it will do.
        ASSERT_TRUE(eventually([&] {
            const QWidget* panel = view->configurationPanel();
            return panel != nullptr && panel->isVisible() && panel->x() <= halfway;
        }));
        const std::string shade = dark ? "dark" : "light";
        // Saved at once, with no pause to settle: the panel is still moving, and a wait would lose
        // the moment the picture is for.
        EXPECT_TRUE(testing::saveGrab(window, *folder, "configuration-panel-coming-in-" + shade + ".png"));
        // Here the position must match exactly, since the end of the animation is a definite
        // place.
        ASSERT_TRUE(eventually([&] { return view->configurationPanel()->x() == rest; }));
        EXPECT_TRUE(testing::saveGrab(window, *folder, "configuration-panel-at-rest-" + shade + ".png"));
        store->setConfigurationInspectorPresented(false);
        window.close();
        QApplication::setPalette(original);
    }
}

// The alert of a change that met a lock file a stopped Git left, with the offer to remove it.
TEST_F(RepositoryWorkspaceScreenshots, FailureOfferingToRemoveALeftOverLock) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.writeFile("README.md", "first\n");
    repository_.stageAll();
    repository_.commit("first");
    repository_.writeFile("README.md", "changed\n");
    // Opening the stream creates an empty index.lock. Git makes that same file, and refuses if it
    // exists, whenever it writes the index, so the staging below fails as it would after a Git
    // that was stopped midway.
    std::ofstream(repository_.gitDirectory() / "index.lock").flush();

    auto store = startedStore();
    RepositoryWorkspaceView view(
        store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}});
    view.resize(1280, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Staging has to write the index, which makes it a change that is sure to meet the lock.
    store->run(RepositoryCommand::stage({RepositoryPath::fromText("README.md")}));
    ASSERT_TRUE(
        eventually([&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }, 10000));
    QTest::qWait(200);
    // The alert is a window of its own: it is drawn over the window where a window manager shows it.
    QPixmap picture = view.grab();
    // Grabbing a widget leaves out other top-level windows, so the alert is grabbed separately and
    // painted on.
    const QPixmap alert = view.errorAlert()->grab();
    {
        // The painter must be finished before the picture is saved, and the block sees to that.
        QPainter painter(&picture);
        // Centred across and 40 below the top: an alert 480 wide on a picture 1280 wide starts at
        // x = (1280 - 480) / 2 = 400.
        painter.drawPixmap((picture.width() - alert.width()) / 2, 40, alert);
    }
    EXPECT_TRUE(picture.save(QString::fromStdString((*folder / "workspace-stale-lock.png").string())));
    view.errorAlert()->close();
}

// The alert of a tag deletion refused because the tag moved after the deletion was confirmed, light and
// dark, in the two window sizes people use most.
TEST_F(RepositoryWorkspaceScreenshots, RefusalBecauseTheReviewChanged) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.writeFile("README.md", "first\n");
    repository_.stageAll();
    repository_.commit("first");
    // The commit is kept by ID, so each pass can put the tag back on it.
    const std::string commit = repository_.revParse("HEAD");
    auto store = startedStore();
    RepositoryWorkspaceView view(
        store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            const QPalette original = QApplication::palette();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            view.resize(size);
            // The previous pass left the tag on a tree, and -f moves it back to the commit. On the
            // first pass it simply creates the tag.
            git({"tag", "-f", "v1", commit});
            // Without this refresh the snapshot would lack the tag, or would still hold where it
            // pointed before.
            refreshed(*store);
            std::optional<GitReference> tag;
            for (const GitReference& reference : store->snapshot().references) {
                if (reference.fullName == "refs/tags/v1") {
                    // The reference is copied out of the snapshot and stands for what the user
                    // confirmed: the tag while it pointed to the commit.
                    tag = reference;
                }
            }
            ASSERT_TRUE(tag);
            // The tag now moves without the store being refreshed, so the copy held above is out
            // of date. The tree of HEAD serves as the new target because it is a different object
            // that exists even with a single commit.
            git({"tag", "-f", "v1", "HEAD^{tree}"});
            store->deleteTag(*tag);
            ASSERT_TRUE(eventually(
                [&] { return view.errorAlert() != nullptr && view.errorAlert()->isVisible(); }, 10000));
            QTest::qWait(200);
            QPixmap picture = view.grab();
            const QPixmap alert = view.errorAlert()->grab();
            {
                QPainter painter(&picture);
                painter.drawPixmap((picture.width() - alert.width()) / 2, 40, alert);
            }
            // The size and look go into the name, so the four pictures don't overwrite each other:
            // workspace-review-changed-1600x1000-light.png is the first.
            const std::string name = "workspace-review-changed-" + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height()) + (dark ? "-dark.png" : "-light.png");
            EXPECT_TRUE(picture.save(QString::fromStdString((*folder / name).string())));
            view.errorAlert()->close();
            // The same view is used for the next picture, so the old alert has to be gone first;
            // otherwise the next wait could be met by this one.
            ASSERT_TRUE(eventually([&] { return view.errorAlert() == nullptr; }));
            QApplication::setPalette(original);
        }
    }
}

class BranchScreenshots : public WorkspaceScreenshotTests {};

// The branches pane of Navigate > Manage Branches, light and dark; runs only when
// VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(BranchScreenshots, ManageBranches) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.commitFile("README.md", "first\n", "first");
    // Held until the test ends, because the pushes below and the window's own reading both need
    // the remote.
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // With -u the main branch gets origin/main as its upstream, so the commit added to it later
    // counts as one ahead.
    git({"push", "--quiet", "-u", "origin", "main"});
    for (const char* branch :
         {"feature/checkout-with-a-rather-long-name-for-the-pane", "fix/typo", "release/2.0"}) {
        repository_.createBranch(branch);
        // Pushed without -u, so these branches exist on the remote but follow nothing yet.
        git({"push", "--quiet", "origin", branch});
    }
    // Only fix/typo is given an upstream afterwards. The push above already made origin/fix/typo,
    // which has to exist for this to work.
    git({"branch", "--quiet", "-u", "origin/fix/typo", "fix/typo"});
    repository_.checkout("fix/typo");
    // This commit is not pushed, which leaves fix/typo one ahead of its upstream. With main one
    // ahead as well and the other two without an upstream, the pane has different states to show.
    repository_.commitFile("README.md", "fixed\n", "Fix a typo");
    repository_.checkout("main");
    repository_.commitFile("notes.txt", "one\n", "Add notes");
    shootLightAndDark(
        QSize(1280, 760), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
            store->selectSection(RepositorySection::branches);
            ASSERT_TRUE(eventually([&] {
                auto* pane = window.findChild<QWidget*>("vandrel.branches");
                return pane != nullptr && pane->isVisible();
            }));
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(window, *folder,
                                          dark ? "manage-branches-dark.png" : "manage-branches-light.png"));
        });
}

// A window with the sidebar of branches, remotes and tags, which holds the new-branch sheet.
class ScreenScreenshots : public WorkspaceScreenshotTests {
protected:
    // Builds the store by hand, because the navigator behind the sidebar has to be part of the
    // configuration before the store is made. It begins with an empty starting snapshot for the
    // session's repository and the working copy selected.
    std::shared_ptr<RepositoryStore> storeToShoot() override {
        RepositoryStoreConfiguration withSidebar = configuration();
        withSidebar.subStores.navigator = std::make_shared<RepositoryNavigatorStore>(
            RepositorySnapshot::starting(session_->repositoryURL(), Date{0}), RepositorySection::workingCopy,
            std::nullopt);
        auto store = RepositoryStore::make(std::move(withSidebar));
        store->start();
        // Each round of the wait moves the test's scheduler on by the handoff delay, so work the
        // store has put off gets its turn. EXPECT is used since a fatal ASSERT can't stand in a
        // function that returns a value.
        EXPECT_TRUE(eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return store->didReceiveInitialSnapshot() && !store->isLoading();
        }));
        return store;
    }
};

// Pictures of the whole screen, light and dark, with a repository window that fills it: Compare's exact
// details, the commit identity editor, the discard review and the new-branch sheet, each opened there.
// Taken under a display server of the screen's size (QT_QPA_PLATFORM=xcb under Xvfb) when
// VANDREL_SCREEN_SHOTS names the folder to write them to.
TEST_F(ScreenScreenshots, PopoversAndSheetsOfAWindowFillingTheScreen) {
    const auto folder = testing::screenshotFolder("VANDREL_SCREEN_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_SCREEN_SHOTS is not set";
    }
    repository_.commitFile("README.md", "first\n", "First");
    repository_.createBranch("topic");
    repository_.checkout("topic");
    repository_.commitFile("notes.txt", "topic notes\n", "Add the topic's notes");
    repository_.checkout("main");
    repository_.commitFile("README.md", "second\n", "Second");
    // An edit that is never committed, so that there is something to discard when the discard
    // review is opened.
    repository_.writeFile("README.md", "edited\n");
    // The available area leaves out space the desktop reserves, such as panels, so the window
    // fills what an ordinary window can.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const auto saveScreen = [&](const std::string& name) {
        // What the display shows once the last frames are drawn.
        QTest::qWait(400);
        // Window 0 means the whole screen. Popovers and sheets can be windows of their own, which
        // a grab of the repository window would miss.
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString((*folder / name).string())));
    };
    shootLightAndDark(available.size(), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store,
                                            bool dark) {
        const std::string look = dark ? "-dark.png" : "-light.png";
        // Besides the size the position is set, so that the window's edges meet the screen's
        // edges.
        window.setGeometry(available);
        testing::activate(window);

        store->showCompare(CompareEndpoint::reference(GitReferenceName::make("refs/heads/topic").value()));
        // Showing Compare only chooses the branch; the comparison starts with this click, and the
        // details exist once it has a result.
        ASSERT_TRUE(testing::clickWhenReady(window, "vandrel.compare.run"));
        auto* details = testing::awaitedChild<QWidget>(window, "vandrel.compare.details");
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(eventually([&] { return details->isVisible(); }));
        QTest::mouseClick(details, Qt::LeftButton);
        // The popover opens during the click, so it is looked up without waiting. The guarded
        // pointer turns null if closing the popover deletes it.
        QPointer<QWidget> exact = window.findChild<QWidget*>("vandrel.compare.exactDetails");
        ASSERT_TRUE(exact && exact->isVisible());
        saveScreen("compare-details" + look);
        exact->close();

        store->selectSection(RepositorySection::workingCopy);
        ASSERT_TRUE(testing::clickWhenReady(window, "commitIdentity.change"));
        auto* identity = window.findChild<QWidget*>("commitIdentity.editor");
        ASSERT_TRUE(identity != nullptr && identity->isVisible());
        saveScreen("identity-editor" + look);
        // Closed before the next step, so that it doesn't appear in the pictures that follow.
        identity->close();

        store->discardUnstagedPath(RepositoryPath::fromText("README.md"));
        QWidget* discard = nullptr;
        // A visible sheet is not enough: the confirm button must be enabled too, so the picture
        // shows a review that is ready to be confirmed.
        ASSERT_TRUE(eventually([&] {
            discard = window.findChild<QWidget*>("vandrel.fileAction.sheet");
            auto* confirm = window.findChild<QPushButton*>("vandrel.fileAction.confirm");
            return discard != nullptr && discard->isVisible() && confirm != nullptr && confirm->isEnabled();
        }));
        saveScreen("discard-sheet" + look);
        // Escape leaves the sheet without discarding, so README.md keeps its edit for the second
        // look.
        QTest::keyClick(discard, Qt::Key_Escape);
        ASSERT_TRUE(
            eventually([&] { return window.findChild<QWidget*>("vandrel.fileAction.sheet") == nullptr; }));

        store->handleNavigatorAction(
            RepositoryNavigatorAction::plain(RepositoryNavigatorAction::Kind::newBranch));
        QWidget* branch = nullptr;
        ASSERT_TRUE(eventually([&] {
            branch = window.findChild<QWidget*>("vandrel.branch.editor");
            return branch != nullptr && branch->isVisible();
        }));
        // A typed name shows the sheet as it is in use, and the keys go to the name field
        // directly.
        QTest::keyClicks(branch->findChild<QWidget*>("vandrel.branch.name"), "feature/screen-edges");
        saveScreen("new-branch-sheet" + look);
        // The sheet is left without creating the branch, so the same name is still free in the
        // second look.
        QTest::keyClick(branch, Qt::Key_Escape);
    });
}

// The Delete Branch sheet over a window of 1600 x 1000, light and dark, for a branch with a remote branch;
// runs only when VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(ScreenScreenshots, DeleteBranchSheetOverItsWindow) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    repository_.commitFile("README.md", "first\n", "First");
    // Kept in a local so that the remote is there for both pushes and for as long as the windows
    // are open.
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    git({"push", "--quiet", "-u", "origin", "main"});
    repository_.createBranch("feature/checkout");
    // The push with -u creates the remote branch and makes it the upstream, which gives the sheet
    // a remote branch to deal with.
    git({"push", "--quiet", "-u", "origin", "feature/checkout"});
    shootLightAndDark(QSize(1600, 1000), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store,
                                             bool dark) {
        testing::activate(window);
        // The action names its row by ID, here the pinned row of the branch: the prefix "pinned:"
        // before the usual "ref:" and the full reference name.
        store->handleNavigatorAction(RepositoryNavigatorAction::about(
            RepositoryNavigatorAction::Kind::deleteBranch,
            RepositoryNavigatorItemID{"pinned:ref:refs/heads/feature/checkout"}));
        QWidget* sheet = nullptr;
        // The sheet can appear before its delete button is enabled, and the picture should show it
        // ready for use.
        ASSERT_TRUE(eventually([&] {
            sheet = window.findChild<QWidget*>("vandrel.branchDeletion.sheet");
            auto* remove = window.findChild<QPushButton*>("vandrel.branchDeletion.delete");
            return sheet != nullptr && sheet->isVisible() && remove != nullptr && remove->isEnabled();
        }));
        // Centred over its window, where the window manager puts it.
        sheet->move(window.mapToGlobal(
            QPoint((window.width() - sheet->width()) / 2, (window.height() - sheet->height()) / 2)));
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrabWithSheet(window, *sheet, *folder,
                                               dark ? "delete-branch-dark.png" : "delete-branch-light.png"));
        // Escape cancels the deletion, so the branch is still there to be offered in the second
        // look; the wait then makes sure this sheet has gone.
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(eventually(
            [&] { return window.findChild<QWidget*>("vandrel.branchDeletion.sheet") == nullptr; }));
    });
}

} // namespace repository_workspace_screenshots
} // namespace vandrel
