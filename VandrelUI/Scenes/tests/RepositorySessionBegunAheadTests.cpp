#include "TestSupport/HistoryImport.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"

#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <utility>
#include <vector>

namespace vandrel {
namespace repository_session_begun_ahead_tests {

using testing::eventually;
using testing::TemporaryRepository;

// Counts the paint events of the widget it watches.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

// Runs `noted` once, as the widget it watches gets its first paint event.
class FirstPaintWatch final : public QObject {
public:
    explicit FirstPaintWatch(std::function<void()> noted) : noted_(std::move(noted)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && noted_) {
            std::exchange(noted_, nullptr)();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> noted_;
};

// Notes whether a widget of the given name was ever made ready to be shown (polished).
class PolishWatch final : public QObject {
public:
    explicit PolishWatch(QString name) : name_(std::move(name)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->objectName() == name_) {
            seen = true;
        }
        return QObject::eventFilter(watched, event);
    }
    bool seen = false;

private:
    QString name_;
};

// A session made at launch, before its window: its first refresh reads while the window is built, and
// the window's store takes it over instead of reading again. The application's Git is a script that
// logs each command line and runs the real Git, after a pause for the references read when asked.
class RepositorySessionBegunAhead : public scene_testing::SceneFixture {
protected:
    void writeGit(bool slowReferences, bool slowStatus = false,
                  const std::optional<std::filesystem::path>& lfsAnswersOnceExists = std::nullopt) const {
        std::string pauses;
        if (lfsAnswersOnceExists) {
            pauses += "case \"$*\" in 'lfs version') while [ ! -e '" + lfsAnswersOnceExists->string() +
                      "' ]; do sleep 0.02; done;; esac\n";
        }
        if (slowReferences) {
            pauses += "case \"$*\" in *for-each-ref*) sleep 2;; esac\n";
        }
        if (slowStatus) {
            pauses += "case \"$*\" in *'status --porcelain=v2'*) sleep 1;; esac\n";
        }
        recording_.write(pauses);
    }

    std::size_t count(std::string_view command) const { return recording_.count(command); }
    // What the launch's reference listing asks Git for, and the whole read does not.
    static constexpr std::string_view referenceListing = "%(upstream)%00%00%(push)";

    // Waits until the store (when given) is idle and the Git log has not grown for a while.
    bool settles(const RepositoryStore* store = nullptr) const {
        std::size_t lines = count("");
        QElapsedTimer unchanged;
        unchanged.start();
        return eventually([&] {
            const std::size_t now = count("");
            if (now != lines || (store != nullptr && store->isLoading())) {
                lines = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 1000;
        });
    }

    // As a launch does: the Git resolved and the session begun before the window exists.
    VandrelSceneInputs launchInputs(const TemporaryRepository& repository) {
        VandrelSceneInputs launch = inputs({folderURL(recording_.git())});
        launch.dependencies.beginGitResolution();
        launch.dependencies.beginSession(normalizedRepositoryURL(folderURL(repository.path())), std::nullopt);
        return launch;
    }

    scene_testing::RecordingGitScript recording_{folder_.path()};
};

// Waits until the kernel's coarse clock, from which a launch's watch counts changes, has passed the change
// time of everything under `folder`: a launch right after the tree was written would otherwise see those
// writes as made during its reads (the coarse clock lags by up to a tick, more on a loaded machine) and
// rightly read again.
void waitUntilTheCoarseClockHasPassed(const std::filesystem::path& folder) {
    timespec newest{};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) == 0 &&
            std::pair(status.st_ctim.tv_sec, status.st_ctim.tv_nsec) >
                std::pair(newest.tv_sec, newest.tv_nsec)) {
            newest = status.st_ctim;
        }
    }
    ASSERT_TRUE(eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return std::pair(now.tv_sec, now.tv_nsec) > std::pair(newest.tv_sec, newest.tv_nsec);
    }));
}

TEST_F(RepositorySessionBegunAhead, TheFirstRefreshReadsBeforeTheWindowAndTheWindowTakesItOver) {
    const std::filesystem::path lfsAnswers = folder_.path() / "lfs-answers";
    writeGit(false, false, lfsAnswers);
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    repository.writeFile("untracked.txt", "new\n");
    waitUntilTheCoarseClockHasPassed(repository.path());

    VandrelSceneInputs launch = launchInputs(repository);
    // No window yet: the session's reads run already, all of them at once, and those that need no Git
    // LFS answer do not wait for it.
    ASSERT_TRUE(eventually([&] {
        return count(" status --porcelain=v2") == 1 && count(referenceListing) == 1 && count("log ") == 1;
    }));
    EXPECT_EQ(count("ls-files"), 0u);
    std::ofstream(lfsAnswers).close();

    VandrelWindowManager manager(std::move(launch));
    WindowHost* window = openLoaded(manager, repository.path());
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_TRUE(settles(store.get()));
    // The store waited for the refresh begun ahead: nothing of it was read twice. The references it
    // listed are read whole once, for their details.
    EXPECT_EQ(count(" status --porcelain=v2"), 1u);
    EXPECT_EQ(count(referenceListing), 1u);
    EXPECT_EQ(count("%(upstream:track)"), 1u);
    EXPECT_FALSE(store->snapshot().referencesAwaitDetails);
    EXPECT_EQ(count("--version"), 1u);
    EXPECT_EQ(count("ls-files"), 1u);
    EXPECT_EQ(store->snapshot().status.branch.headName, "main");
    EXPECT_EQ(store->snapshot().status.changes.size(), 1u);
    EXPECT_EQ(store->snapshot().history.size(), 1u);
    EXPECT_FALSE(store->isLoading());
    window->close();
}

// The launch's reads do not wait for the Git's version either: they begin with the Git the resolution
// probes first while `git --version` has not answered, and the session made once it has takes them over.
TEST_F(RepositorySessionBegunAhead, TheFirstReadsRunWhileTheGitsVersionIsAwaited) {
    const std::filesystem::path versionAnswers = folder_.path() / "version-answers";
    recording_.write("case \"$*\" in --version) while [ ! -e '" + versionAnswers.string() +
                     "' ]; do sleep 0.02; done;; esac\n");
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    repository.writeFile("untracked.txt", "new\n");
    waitUntilTheCoarseClockHasPassed(repository.path());

    VandrelSceneInputs launch = launchInputs(repository);
    ASSERT_TRUE(eventually([&] {
        return count(" status --porcelain=v2") == 1 && count(referenceListing) == 1 && count("log ") == 1;
    }));
    EXPECT_FALSE(std::filesystem::exists(versionAnswers));
    std::ofstream(versionAnswers).close();

    VandrelWindowManager manager(std::move(launch));
    WindowHost* window = openLoaded(manager, repository.path());
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_TRUE(settles(store.get()));
    EXPECT_EQ(count("--version"), 1u);
    EXPECT_EQ(count(" status --porcelain=v2"), 1u);
    EXPECT_EQ(count(referenceListing), 1u);
    EXPECT_EQ(store->snapshot().status.changes.size(), 1u);
    EXPECT_EQ(store->snapshot().history.size(), 1u);
    window->close();
}

// The opening state is built only where it can be seen: not when the session begun ahead is made by the
// time the window is shown, but when the window has to wait for the session.
TEST_F(RepositorySessionBegunAhead, TheOpeningStateIsBuiltOnlyWhileTheWindowWaitsForItsSession) {
    struct Case {
        const char* name;
        bool slowGitVersion;
        bool showsOpening;
    };
    for (const Case& test : {Case{"made ahead", false, false}, Case{"still being made", true, true}}) {
        SCOPED_TRACE(test.name);
        // A slow version check holds the Git's resolution, and so the making of the session, back.
        recording_.write(test.slowGitVersion ? "case \"$*\" in --version) sleep 2;; esac\n" : "");
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile("tracked.txt", "one\n", "first");
        VandrelSceneInputs launch = launchInputs(repository);
        if (!test.slowGitVersion) {
            // The session's own look at the index follows the Git LFS answer, and so its making.
            ASSERT_TRUE(eventually([&] { return count("ls-files") == 1; }));
        }
        PolishWatch opening(QStringLiteral("vandrel.repositoryOpening"));
        qApp->installEventFilter(&opening);
        const auto stopWatching = qScopeGuard([&] { qApp->removeEventFilter(&opening); });
        VandrelWindowManager manager(std::move(launch));
        WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
        ASSERT_NE(window, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(opening.seen, test.showsOpening);
        EXPECT_EQ(find(window, "vandrel.repositoryOpening") != nullptr, test.showsOpening);
        ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
        ASSERT_TRUE(settles(window->sceneView()->store().get()));
        EXPECT_EQ(window->sceneView()->store()->snapshot().status.branch.headName, "main");
        window->close();
    }
}

// The folders this program watches for changes (inotify watches over all its descriptors).
std::size_t watchedFolderCount() {
    std::size_t watches = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            watches += line.starts_with("inotify wd:") ? 1 : 0;
        }
    }
    return watches;
}

// The launch's watch walks the working tree only once the first refresh ended, so that the walk does
// not slow that refresh's `git status` over the same folders; it vouches for the refresh all the same.
TEST_F(RepositorySessionBegunAhead, TheLaunchesWatchWalksTheTreeOnlyAfterTheFirstRefresh) {
    writeGit(false, true);
    TemporaryRepository repository = TemporaryRepository::create();
    for (int folder = 0; folder < 30; ++folder) {
        repository.writeFile("folder-" + std::to_string(folder) + "/file.txt", "one\n");
    }
    repository.stageAll();
    repository.commit("folders");
    waitUntilTheCoarseClockHasPassed(repository.path());
    const std::size_t before = watchedFolderCount();

    VandrelWindowManager manager(launchInputs(repository));
    // The status runs (held a second by the script), with no folder of the tree watched beside it.
    ASSERT_TRUE(eventually([&] { return count(" status --porcelain=v2") == 1; }));
    EXPECT_LT(watchedFolderCount(), before + 30);
    // Once it ended, the tree is walked and watched.
    ASSERT_TRUE(eventually([&] { return watchedFolderCount() >= before + 30; }));
    ASSERT_TRUE(settles());
    EXPECT_EQ(count(" status --porcelain=v2"), 1u);
}

TEST_F(RepositorySessionBegunAhead, AWindowOfAnotherFolderMakesItsOwnSession) {
    writeGit(false);
    TemporaryRepository begun = TemporaryRepository::create();
    begun.commitFile("a.txt", "a\n", "first");
    TemporaryRepository other = TemporaryRepository::create();
    other.commitFile("b.txt", "b\n", "other's first");

    VandrelWindowManager manager(launchInputs(begun));
    WindowHost* window = openLoaded(manager, other.path());
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_TRUE(settles(store.get()));
    ASSERT_EQ(store->snapshot().history.size(), 1u);
    EXPECT_EQ(store->snapshot().history.front().subject, "other's first");
    window->close();
}

// While the first refresh begun ahead is about to answer, the workspace's loading state is not drawn:
// the window holds its drawing until the first snapshot, or for a short while when that takes longer.
// A window that makes its own session draws at once.
TEST_F(RepositorySessionBegunAhead, TheWindowHoldsItsDrawingForTheFirstSnapshotForAShortWhileAtMost) {
    struct Case {
        const char* name;
        bool begunAhead;
        bool slowReferences;
        bool holdsAtInstall;
        bool snapshotCameBeforeRelease;
    };
    const std::vector<Case> cases{
        {"begun ahead", true, false, true, true},
        {"begun ahead, slow Git", true, true, true, false},
        {"made by the window", false, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Slow in the status too: the Working Copy is drawn from a status that comes before the rest.
        writeGit(test.slowReferences, test.slowReferences);
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile("tracked.txt", "one\n", "first");
        VandrelSceneInputs launch =
            test.begunAhead ? launchInputs(repository) : inputs({folderURL(recording_.git())});
        // Limits only a failing case reaches, however loaded the machine, where the case is about what
        // releases the hold before its limit; the slow case keeps the short limit it shows running out.
        launch.paintHoldLimits.begunSession = std::chrono::minutes(1);
        if (!test.slowReferences) {
            launch.paintHoldLimits.firstSnapshot = std::chrono::minutes(1);
        }
        VandrelWindowManager manager(std::move(launch));
        if (test.begunAhead && !test.slowReferences) {
            // The refresh begun ahead has answered by the time the window takes it.
            ASSERT_TRUE(settles());
        }
        WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
        ASSERT_NE(window, nullptr);
        // Shown, the window knows its session was begun: it draws nothing from then on, so that its
        // opening state is not drawn only to be replaced.
        EXPECT_EQ(window->updatesEnabled(), !test.begunAhead);
        VandrelSceneView* scene = window->sceneView();
        std::optional<bool> drawsAtInstall;
        std::optional<decltype(RepositorySnapshot::generation)> generationAtRelease;
        std::optional<bool> heldWhenTheSidebarShowedTheSnapshot;
        // Whether the window is drawn by what was posted when its drawing was released, before any timer.
        std::optional<bool> drawnByWhatTheReleasePosted;
        PaintCounter paints;
        window->installEventFilter(&paints);
        const auto watchRelease = [&] {
            if (drawnByWhatTheReleasePosted || !window->updatesEnabled()) {
                return;
            }
            const int before = paints.count;
            QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
            drawnByWhatTheReleasePosted = paints.count > before;
        };
        // While Git is slow to answer, what the held window is like once the events posted with its
        // store's installation are handled: before the hold's limit, counted from then, can run out.
        struct HeldWindow {
            bool drawingMemoryMade;
            bool updatesEnabled;
            int paints;
        };
        std::optional<HeldWindow> heldAfterInstall;
        // The receiver of every look at the window below. Dying with the case, it takes along the calls
        // the window's signals have already queued for them (disconnecting leaves those in place), so
        // none of them reaches this case's locals once the case is over.
        QObject watch;
        const auto watchStore = [&] {
            if (drawsAtInstall || !scene->store()) {
                return;
            }
            drawsAtInstall = window->updatesEnabled();
            QTimer::singleShot(0, &watch, [&] {
                heldAfterInstall = HeldWindow{
                    .drawingMemoryMade =
                        window->backingStore() != nullptr && window->backingStore()->size() == window->size(),
                    .updatesEnabled = window->updatesEnabled(),
                    .paints = paints.count,
                };
            });
            const auto sidebar =
                std::dynamic_pointer_cast<RepositoryNavigatorStore>(scene->store()->subStores().navigator);
            // Connected after the scene's own, and queued as they are: these run once the scene has seen
            // the same signal.
            QObject::connect(sidebar.get(), &RepositoryNavigatorStore::treeInstalled, &watch, watchRelease,
                             Qt::QueuedConnection);
            QObject::connect(scene->store().get(), &RepositoryStore::snapshotChanged, &watch, watchRelease,
                             Qt::QueuedConnection);
            QObject::connect(
                sidebar.get(), &RepositoryNavigatorStore::treeChanged, &watch, [&, sidebar = sidebar.get()] {
                    if (!heldWhenTheSidebarShowedTheSnapshot && sidebar->installedSnapshotGeneration() != 0) {
                        heldWhenTheSidebarShowedTheSnapshot = !window->updatesEnabled();
                    }
                });
        };
        QObject::connect(scene, &VandrelSceneView::storeChanged, &watch, watchStore);
        if (test.begunAhead && !test.slowReferences) {
            // Made before the window showed, the session's store was built as it showed.
            EXPECT_NE(scene->store(), nullptr);
        }
        watchStore();
        // The manager, closing its windows after this turn of the loop, must not reach the counter.
        const auto stopCounting = qScopeGuard([&] { window->removeEventFilter(&paints); });
        ASSERT_TRUE(eventually([&] { return drawsAtInstall.has_value(); }));
        EXPECT_EQ(*drawsAtInstall, !test.holdsAtInstall);
        EXPECT_EQ(scene->holdsPaintingForFirstSnapshot(), test.holdsAtInstall);
        if (test.slowReferences) {
            // While Git is slow to answer, the window's drawing memory is made without anything drawn.
            ASSERT_TRUE(eventually([&] { return heldAfterInstall.has_value(); }));
            EXPECT_TRUE(heldAfterInstall->drawingMemoryMade);
            EXPECT_FALSE(heldAfterInstall->updatesEnabled);
            EXPECT_EQ(heldAfterInstall->paints, 0);
        }
        ASSERT_TRUE(eventually([&] {
            if (!generationAtRelease && window->updatesEnabled()) {
                generationAtRelease = scene->store()->snapshot().generation;
            }
            return generationAtRelease.has_value();
        }));
        if (test.holdsAtInstall) {
            EXPECT_EQ(*generationAtRelease != 0, test.snapshotCameBeforeRelease);
        }
        if (test.snapshotCameBeforeRelease) {
            // Released by the snapshot, the window waits for the sidebar made of it too.
            ASSERT_TRUE(eventually([&] { return heldWhenTheSidebarShowedTheSnapshot.has_value(); }));
            EXPECT_TRUE(*heldWhenTheSidebarShowedTheSnapshot);
            // The release asks for the frame itself rather than waiting a platform frame interval.
            ASSERT_TRUE(drawnByWhatTheReleasePosted.has_value());
            EXPECT_TRUE(*drawnByWhatTheReleasePosted);
        }
        ASSERT_TRUE(eventually([&] { return scene->store()->snapshot().generation != 0; }));
        EXPECT_TRUE(window->updatesEnabled());
        EXPECT_FALSE(scene->holdsPaintingForFirstSnapshot());
        window->close();
    }
}

// The paints of each widget in a window, by the window's frame they came in: a frame is what the window
// draws for one request to be drawn, or for one exposure.
class PaintsByFrame final : public QObject {
public:
    explicit PaintsByFrame(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintsByFrame() override { QCoreApplication::instance()->removeEventFilter(this); }
    PaintsByFrame(const PaintsByFrame&) = delete;
    PaintsByFrame& operator=(const PaintsByFrame&) = delete;

    // The paints of the first frame that drew anything.
    const std::map<QObject*, int>* firstDrawnFrame() const {
        for (const auto& [frame, paints] : frames_) {
            if (!paints.empty()) {
                return &paints;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A frame is drawn for a request to be drawn, or at once for the platform's exposure of the window:
        // on a busy machine the exposure can come between the request and its frame.
        if ((watched == window_ && event->type() == QEvent::UpdateRequest) ||
            (event->type() == QEvent::Expose && watched == window_->windowHandle())) {
            ++frame_;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                   window_->isAncestorOf(static_cast<QWidget*>(watched))) {
            ++frames_[frame_][watched];
        }
        return false;
    }

private:
    QWidget* window_;
    int frame_ = 0;
    std::map<int, std::map<QObject*, int>> frames_;
};

// Letting go of the held drawing marks every widget of the window for drawing, each before the widgets
// inside it. The first frame draws the Working Copy's commit composer and each widget it holds once.
TEST_F(RepositorySessionBegunAhead, TheFirstFrameAfterTheHeldDrawingDrawsTheCommitComposerOnce) {
    writeGit(false);
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    repository.writeFile("tracked.txt", "two\n");
    VandrelSceneInputs launch = launchInputs(repository);
    launch.paintHoldLimits.begunSession = std::chrono::minutes(1);
    launch.paintHoldLimits.firstSnapshot = std::chrono::minutes(1);
    VandrelWindowManager manager(std::move(launch));
    ASSERT_TRUE(settles());
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->updatesEnabled()) << "the window holds its drawing";
    const PaintsByFrame paints(window);
    ASSERT_TRUE(eventually([&] { return paints.firstDrawnFrame() != nullptr; }));
    auto* composer = window->findChild<QWidget*>(QStringLiteral("vandrel.workingCopy.commitComposer"));
    ASSERT_NE(composer, nullptr);
    int composerWidgets = 0;
    for (const auto& [widget, count] : *paints.firstDrawnFrame()) {
        if (widget == composer || composer->isAncestorOf(static_cast<QWidget*>(widget))) {
            ++composerWidgets;
            EXPECT_EQ(count, 1) << widget->metaObject()->className() << " "
                                << widget->objectName().toStdString();
        }
    }
    EXPECT_GT(composerWidgets, 10);

    // The composer's canvas is drawn under what it holds, in the composer's own colour.
    QPalette marked = composer->palette();
    marked.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    composer->setPalette(marked);
    const QImage image = window->grab(QRect(composer->mapTo(window, QPoint()), composer->size())).toImage();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0x12, 0x34, 0x56));
    window->close();
}

// The ordered read of the first page, which may walk long, runs only once the window has drawn the
// walk's page it holds its drawing for, so that it does not compete with that drawing; its page follows.
TEST_F(RepositorySessionBegunAhead, TheOrderedHistoryReadWaitsForTheWindowsFirstFrame) {
    writeGit(false);
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 250);
    waitUntilTheCoarseClockHasPassed(repository.path());
    VandrelWindowManager manager(launchInputs(repository));
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window, nullptr);
    // The ordered reads begun when the window was first painted, noted as the paint comes.
    std::optional<std::size_t> orderedReadsAtFirstFrame;
    FirstPaintWatch watch([&] { orderedReadsAtFirstFrame = count("--date-order"); });
    window->installEventFilter(&watch);
    const auto stopWatching = qScopeGuard([&] { window->removeEventFilter(&watch); });
    ASSERT_TRUE(eventually([&] { return orderedReadsAtFirstFrame.has_value(); }));
    EXPECT_EQ(*orderedReadsAtFirstFrame, 0u);
    const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(eventually([&] { return count("--date-order") == 1; }));
    ASSERT_TRUE(settles(store.get()));
    EXPECT_FALSE(store->snapshot().isHistoryProvisional);
    EXPECT_EQ(store->snapshot().history.size(), 200u);
    // The configuration the first snapshot asked for is read after the frame.
    EXPECT_FALSE(store->configurationEntries().empty());
    window->close();
}

// Opened on History, the window's first frame is the repository's: it holds the first page and the
// sidebar made of the snapshot it shows, not an empty list or branches still to come that a second
// frame would draw a moment later.
TEST_F(RepositorySessionBegunAhead, OnHistoryTheFirstFrameHoldsThePageAndTheSidebarOfItsSnapshot) {
    // The first snapshot comes once the window is built, as on a launch.
    writeGit(false, true);
    TemporaryRepository repository = TemporaryRepository::create();
    testing::importLinearHistory(repository, 30);
    for (int branch = 0; branch < 20; ++branch) {
        repository.git({"branch", "topic-" + std::to_string(branch)});
    }
    {
        // History chosen once, as the window saves it.
        VandrelWindowManager manager(inputs({folderURL(recording_.git())}));
        WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
        ASSERT_TRUE(eventually([&] { return window->sceneView()->store() != nullptr; }));
        window->sceneView()->store()->selectSection(RepositorySection::history);
        window->close();
        QCoreApplication::processEvents();
    }
    waitUntilTheCoarseClockHasPassed(repository.path());
    VandrelSceneInputs launch = launchInputs(repository);
    // Limits only a failing case reaches, however loaded the machine.
    launch.paintHoldLimits = {.firstSnapshot = std::chrono::minutes(1),
                              .begunSession = std::chrono::minutes(1)};
    VandrelWindowManager manager(std::move(launch));
    WindowHost* window = manager.openRepositoryWindow(folderURL(repository.path()));
    ASSERT_NE(window, nullptr);
    std::optional<int> rowsAtFirstFrame;
    // The generation of the snapshot the window shows, and of the one its sidebar was made of.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> snapshotsAtFirstFrame;
    FirstPaintWatch watch([&] {
        const auto* table = window->findChild<HistoryTableView*>();
        rowsAtFirstFrame = table != nullptr ? table->model()->rowCount() : -1;
        const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
        const auto sidebar =
            store != nullptr
                ? std::dynamic_pointer_cast<RepositoryNavigatorStore>(store->subStores().navigator)
                : nullptr;
        snapshotsAtFirstFrame =
            std::pair{store != nullptr ? store->snapshot().generation : std::uint64_t{0},
                      sidebar != nullptr ? sidebar->installedSnapshotGeneration() : std::uint64_t{0}};
    });
    window->installEventFilter(&watch);
    const auto stopWatching = qScopeGuard([&] { window->removeEventFilter(&watch); });
    ASSERT_TRUE(eventually([&] { return rowsAtFirstFrame.has_value(); }));
    EXPECT_EQ(window->sceneView()->store()->selectedSection(), RepositorySection::history);
    EXPECT_EQ(*rowsAtFirstFrame, 30);
    // The sidebar drawn is made of a snapshot, not still to come. On a loaded machine a later snapshot
    // can reach the table between the release and the frame while the sidebar made of it is still
    // being built: the sidebar drawn is then the one before it, with the same branches.
    ASSERT_TRUE(snapshotsAtFirstFrame.has_value());
    EXPECT_NE(snapshotsAtFirstFrame->first, 0u);
    EXPECT_NE(snapshotsAtFirstFrame->second, 0u);
    EXPECT_LE(snapshotsAtFirstFrame->second, snapshotsAtFirstFrame->first);
    window->close();
}

} // namespace repository_session_begun_ahead_tests
} // namespace vandrel
