#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelShell/DirectUpdater.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Conflict/ConflictTextView.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace vandrel {
namespace conflict_draft_guard_tests {

using scene_testing::SceneFixture;
using testing::eventually;
using testing::TemporaryRepository;

// A repository stopped in a merge whose "notes.txt" conflicts.
TemporaryRepository conflictedRepository() {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("notes.txt", "base\n", "base");
    repository.createBranch("topic");
    repository.commitFile("notes.txt", "ours\n", "ours");
    repository.checkout("topic");
    repository.commitFile("notes.txt", "theirs\n", "theirs");
    repository.checkout("main");
    EXPECT_FALSE(repository.tryGit({"merge", "topic"}).succeeded());
    return repository;
}

// The visible message boxes of the application, wherever they are parented.
std::vector<QMessageBox*> visibleAlerts() {
    std::vector<QMessageBox*> alerts;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* alert = qobject_cast<QMessageBox*>(widget); alert != nullptr && alert->isVisible()) {
            alerts.push_back(alert);
        }
    }
    return alerts;
}

std::vector<std::string> buttonTitles(QMessageBox* alert) {
    std::vector<std::string> titles;
    for (QAbstractButton* button : alert->buttons()) {
        titles.push_back(button->text().toStdString());
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

void click(QMessageBox* alert, const char* name) {
    ASSERT_NE(alert, nullptr);
    auto* button = alert->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

ConflictDraftApplicationDelegate& delegate() {
    return ConflictDraftApplicationDelegate::shared();
}

class ConflictDraftGuardTests : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The first-run Git choice would hold the windows under its sheet.
        defaults_->setBoolean(gitBackendChoiceReviewedKey, true);
    }
    void TearDown() override {
        // The guard is process-wide: a failed test must not hold every later quit back.
        if (const auto& guard = delegate().currentUpdateTerminationGuard()) {
            delegate().removeUpdateTerminationGuard(UUID(guard->owner));
        }
        SceneFixture::TearDown();
    }

    // The window of a conflicted repository, its conflict on screen and a keystroke typed into the
    // Result, which is then a draft of this window only.
    WindowHost* openWithDraft(VandrelWindowManager& manager, const TemporaryRepository& repository) {
        WindowHost* window = openLoaded(manager, repository.path());
        const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
        store->selectChange(ChangeSelection{.path = RepositoryPath::fromText("notes.txt"), .staged = false});
        ConflictTextView* result = nullptr;
        EXPECT_TRUE(eventually([&] {
            result = find<ConflictTextView>(window, "vandrel.conflict.result");
            return result != nullptr && store->conflictDocument() && !store->isRefreshingConflict() &&
                   result->text().toStdString() == store->conflictResult();
        }));
        if (result == nullptr) {
            return window;
        }
        testing::activate(*window);
        result->setFocus();
        result->moveCursor(QTextCursor::End);
        QTest::keyClicks(result, "resolved");
        EXPECT_TRUE(eventually([&] { return store->hasUnsavedConflictResult(); }));
        return window;
    }
};

TEST_F(ConflictDraftGuardTests, ClosingAWindowWithADraftAsksAndKeepEditingKeepsTheWindowAndTheDraft) {
    TemporaryRepository repository = conflictedRepository();
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = openWithDraft(manager, repository);
    ASSERT_FALSE(window.isNull());
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    const std::string draft = store->conflictResult();
    ASSERT_NE(draft.find("resolved"), std::string::npos);
    // The updater and Quit now know of the draft without knowing the window.
    EXPECT_TRUE(delegate().hasConflictDrafts());
    EXPECT_TRUE(delegate().hasUnsavedDrafts());

    testing::activate(*window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return window->closeAlert() != nullptr && window->closeAlert()->isVisible(); }));
    QMessageBox* asked = window->closeAlert();
    EXPECT_EQ(asked->text().toStdString(), "Discard unsaved conflict drafts?");
    EXPECT_EQ(asked->informativeText().toStdString(), UnfinishedWorkText::conflictDraftsInformativeText);
    EXPECT_EQ(buttonTitles(asked), (std::vector<std::string>{"Discard Drafts && Close", "Keep Editing"}));
    EXPECT_EQ(asked->windowModality(), Qt::WindowModal);
    // A second close while the question is up asks nothing new.
    window->close();
    EXPECT_EQ(window->closeAlert(), asked);
    EXPECT_EQ(visibleAlerts().size(), 1U);

    click(asked, UnfinishedWorkText::keepName);
    ASSERT_TRUE(eventually([&] { return window->closeAlert() == nullptr; }));
    QApplication::processEvents();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(store->conflictResult(), draft);
    EXPECT_EQ(find<ConflictTextView>(window, "vandrel.conflict.result")->text().toStdString(), draft);
    EXPECT_TRUE(delegate().hasConflictDrafts());

    // While another sheet of the window is up, closing is refused without a question over it.
    auto* sheet = new QDialog(window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    ASSERT_TRUE(eventually([&] { return sheet->isVisible(); }));
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(window->closeAlert(), nullptr);
    EXPECT_TRUE(window->isVisible());
    delete sheet;

    // Discarding closes the window, and its checks go with it.
    window->close();
    ASSERT_NE(window->closeAlert(), nullptr);
    click(window->closeAlert(), UnfinishedWorkText::discardName);
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
    EXPECT_TRUE(store->isUIOwnerClosed());
    EXPECT_FALSE(delegate().hasConflictDrafts());
    // The working file keeps its markers: only the in-window draft was lost.
    EXPECT_NE(repository.readFile("notes.txt").find("<<<<<<<"), std::string::npos);
}

TEST_F(ConflictDraftGuardTests, QuittingWithDraftsInTwoWindowsAsksOnceForBoth) {
    TemporaryRepository first = conflictedRepository();
    TemporaryRepository second = conflictedRepository();
    VandrelWindowManager manager(inputs());
    int ends = 0;
    manager.setApplicationEnd([&] { ++ends; });
    QPointer<WindowHost> one = openWithDraft(manager, first);
    QPointer<WindowHost> two = openWithDraft(manager, second);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    ASSERT_TRUE(one->sceneView()->store()->hasUnsavedConflictResult());

    testing::activate(*two);
    QTest::keyClick(two, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() != nullptr && manager.quitAlert()->isVisible(); }));
    EXPECT_EQ(visibleAlerts().size(), 1U);
    EXPECT_EQ(manager.quitAlert()->text().toStdString(), "Discard unsaved conflict drafts?");
    EXPECT_EQ(buttonTitles(manager.quitAlert()),
              (std::vector<std::string>{"Discard Drafts && Quit", "Keep Editing"}));
    EXPECT_EQ(manager.quitAlert()->windowModality(), Qt::ApplicationModal);

    click(manager.quitAlert(), UnfinishedWorkText::keepName);
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() == nullptr; }));
    QApplication::processEvents();
    EXPECT_EQ(ends, 0);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_TRUE(one->sceneView()->store()->hasUnsavedConflictResult());
    EXPECT_TRUE(two->sceneView()->store()->hasUnsavedConflictResult());

    manager.quit();
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() != nullptr; }));
    EXPECT_EQ(visibleAlerts().size(), 1U);
    click(manager.quitAlert(), UnfinishedWorkText::discardName);
    ASSERT_TRUE(eventually([&] { return ends == 1; }));
    ASSERT_TRUE(eventually([&] { return one.isNull() && two.isNull(); }));
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
}

// A real updater over the application's gate, with a coordinator of its own.
struct GatedUpdater {
    GatedUpdater() {
        updater = DirectUpdater::make(
            true, nullptr, coordinator,
            DirectUpdater::Environment{
                .applicationIdentifier = std::string("com.pradex.vandrel"),
                .processEnvironment = {},
                .workGate = ConflictDraftApplicationDelegate::workGate(),
                .dispatch = qtMainThreadDispatch(),
                .scheduleAfter = [](std::chrono::nanoseconds, std::function<void()>) {},
                .showAlert = [this](const UpdateAlert& alert) { alerts.push_back(alert); },
                .pool = &pool,
                .makeChecker = {},
            });
    }
    ~GatedUpdater() {
        updater.reset();
        pool.shutDown();
    }

    bool refusesUpdate() const {
        const UpdateItem item{.version = "2.0.0", .archiveURL = "file:///tmp/a", .sha256 = std::string(64, '0')};
        try {
            updater->shouldProceedWithUpdate(item, UpdateCheckKind::userInitiated);
            return false;
        } catch (const UpdateRefusedError&) {
            return true;
        }
    }

    // Whether the relaunch goes ahead once the reservation arrived, as the update framework asks it.
    bool relaunches() {
        std::optional<bool> answer;
        EXPECT_TRUE(updater->shouldPostponeRelaunch([&] { answer = updater->shouldRelaunchApplication(); }));
        EXPECT_TRUE(eventually([&] { return answer.has_value(); }));
        updater->didFinishUpdateCycle(UpdateCheckKind::userInitiated, nullptr);
        return answer.value_or(true);
    }

    WorkerPool pool;
    RepositoryMutationCoordinator coordinator;
    std::shared_ptr<DirectUpdater> updater;
    std::vector<UpdateAlert> alerts;
};

TEST_F(ConflictDraftGuardTests, TheUpdaterIsRefusedWhileDraftsOrRunningWorkExist) {
    GatedUpdater gated;
    ASSERT_FALSE(delegate().hasUnsavedDrafts());
    EXPECT_FALSE(gated.refusesUpdate());
    EXPECT_TRUE(gated.relaunches());

    // A running repository operation alone holds the update and its relaunch back.
    const UUID running = UUID::random();
    RepositoryOperationsInFlight::shared().insert(running);
    EXPECT_TRUE(delegate().hasUnsavedDrafts());
    EXPECT_FALSE(delegate().hasConflictDrafts());
    EXPECT_TRUE(gated.refusesUpdate());
    EXPECT_FALSE(gated.relaunches());
    RepositoryOperationsInFlight::shared().remove(running);

    // So does a conflict draft in a window, and a commit message, which only an update waits for.
    TemporaryRepository repository = conflictedRepository();
    VandrelWindowManager manager(inputs());
    QPointer<WindowHost> window = openWithDraft(manager, repository);
    ASSERT_FALSE(window.isNull());
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    EXPECT_TRUE(gated.refusesUpdate());
    gated.alerts.clear();
    EXPECT_FALSE(gated.relaunches());
    ASSERT_EQ(gated.alerts.size(), 1U);
    EXPECT_EQ(gated.alerts.front().message, DirectUpdater::unsavedWorkAlertMessage);

    store->selectChange(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !store->conflictDocument(); }));
    // Leaving the file keeps its Result as a draft of the window.
    EXPECT_TRUE(delegate().hasConflictDrafts());
    store->discardConflictDraftForPath(RepositoryPath::fromText("notes.txt"));
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
    store->setCommitMessage("Half-written");
    EXPECT_FALSE(delegate().hasConflictDrafts());
    EXPECT_TRUE(gated.refusesUpdate());
    store->setCommitMessage("");
    EXPECT_FALSE(gated.refusesUpdate());
    window->closeDiscardingWork();
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
}

TEST_F(ConflictDraftGuardTests, AnUpdateWaitingToRelaunchHoldsQuitBackWithoutAsking) {
    VandrelWindowManager manager(inputs());
    int ends = 0;
    manager.setApplicationEnd([&] { ++ends; });
    QPointer<WindowHost> library = manager.openLibraryWindow();
    bool ready = false;
    int cancelled = 0;
    const UUID owner = UUID::random();
    delegate().registerUpdateTerminationGuard(owner, [&] { return ready; }, [&] { ++cancelled; });
    // Another owner's removal leaves the guard in place.
    delegate().removeUpdateTerminationGuard(UUID::random());
    ASSERT_TRUE(delegate().currentUpdateTerminationGuard().has_value());

    // Not ready: the quit is refused silently and the relaunch stays waiting.
    manager.quit();
    QApplication::processEvents();
    EXPECT_EQ(manager.quitAlert(), nullptr);
    EXPECT_FALSE(manager.isWaitingToQuit());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(cancelled, 0);

    // Ready but a repository operation runs: refused silently, and the relaunch is given up once.
    ready = true;
    const UUID running = UUID::random();
    RepositoryOperationsInFlight::shared().insert(running);
    manager.quit();
    QApplication::processEvents();
    EXPECT_EQ(manager.quitAlert(), nullptr);
    EXPECT_FALSE(manager.isWaitingToQuit());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(cancelled, 1);
    RepositoryOperationsInFlight::shared().remove(running);

    // A window with a conflict draft: Quit asks, and keeping the drafts gives the relaunch up.
    TemporaryRepository repository = conflictedRepository();
    QPointer<WindowHost> window = openWithDraft(manager, repository);
    ASSERT_FALSE(window.isNull());
    manager.quit();
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() != nullptr; }));
    click(manager.quitAlert(), UnfinishedWorkText::keepName);
    ASSERT_TRUE(eventually([&] { return manager.quitAlert() == nullptr; }));
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(ends, 0);

    // Ready with nothing running: the quit goes ahead as always.
    window->sceneView()->store()->selectChange(std::nullopt);
    window->sceneView()->store()->discardConflictDraftForPath(RepositoryPath::fromText("notes.txt"));
    ASSERT_TRUE(eventually([&] { return !delegate().hasUnsavedDrafts(); }));
    manager.quit();
    ASSERT_TRUE(eventually([&] { return ends == 1; }));
    EXPECT_EQ(cancelled, 2);
    delegate().removeUpdateTerminationGuard(owner);
    EXPECT_FALSE(delegate().currentUpdateTerminationGuard().has_value());
}

TEST(ApplicationUpdateDraftAttachmentTests, ReportsItsDraftOnlyWhileItsViewIsShown) {
    // Work an earlier test started (a repository operation still ending, a window going) is given time
    // to end first: this test reads the application-wide answer.
    ASSERT_TRUE(eventually([] { return !ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts(); }));
    bool holdsDraft = true;
    auto view = std::make_unique<QWidget>();
    auto* attachment = new ApplicationUpdateDraftAttachment(view.get(), [&] { return holdsDraft; });
    static_cast<void>(attachment);
    // Not on screen yet.
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
    view->show();
    ASSERT_TRUE(eventually([&] { return view->isVisible(); }));
    EXPECT_TRUE(delegate().hasUnsavedDrafts());
    // Presented drafts hold an update back, never an ordinary quit.
    EXPECT_FALSE(delegate().hasConflictDrafts());
    holdsDraft = false;
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
    holdsDraft = true;
    view->hide();
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
    view->show();
    EXPECT_TRUE(delegate().hasUnsavedDrafts());
    // A view that goes takes its check with it.
    view.reset();
    EXPECT_FALSE(delegate().hasUnsavedDrafts());
}

} // namespace conflict_draft_guard_tests
} // namespace vandrel
