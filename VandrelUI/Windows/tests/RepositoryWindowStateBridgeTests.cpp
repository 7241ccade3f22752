/*
 * Drives a real QMainWindow through its RepositoryWindowStateBridge and checks what reaches the
 * window's store: the frame, the pane widths and the order of the flush at closing. Stores come
 * from an app state whose records live in an in-memory database, so a second context on the same
 * database can play the next launch. Screens are injected as callbacks, which lets a test swap or
 * restrict them without real hardware. Moves and resizes may be recorded late, so the tests wait
 * for a condition first and take the expected frame from the window itself.
 */
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateBridge.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"

#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_window_state_bridge_tests {

using testing::eventually;

// Serves both as the visible frame given to the bridge and as the one expected in recorded
// geometry, so the two compare equal.
const RepositoryWindowRect largeScreen{.x = 0, .y = 0, .width = 2560, .height = 1440};

// One large screen in place of the offscreen platform's small one, which no repository window fits.
RepositoryWindowStateBridge::Screens oneLargeScreen() {
    const RepositoryWindowGeometryPolicy::Screen screen{
        .id = "large", .visibleFrame = largeScreen, .isMain = true};
    // Both callbacks hold their own copy of the screen and stay valid after this function returns.
    return {.present = [screen] { return std::vector{screen}; },
            .showing = [screen](const QWidget&) { return std::optional(screen); },
            .placesWindows = true};
}

// Takes the frame with any window decoration, since that is what recorded frames are compared
// with.
RepositoryWindowRect frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    return {.x = double(frame.x()),
            .y = double(frame.y()),
            .width = double(frame.width()),
            .height = double(frame.height())};
}

// The geometry the store should hold for a window at this frame, so tests compare the screen along
// with the rectangle.
RepositoryWindowGeometry onLargeScreen(RepositoryWindowRect frame) {
    return {.frame = frame, .screenID = "large", .screenVisibleFrame = largeScreen};
}

// A repository window as a host builds it: default size, a sidebar and a content pane whose widths
// live in the window state, and the bridge.
struct RepositoryWindow {
    // The window comes first because panes takes it as its parent; the window later deletes the
    // splitter.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    QSplitter* panes = new QSplitter(window.get());
    RepositoryWindowStateBridge* bridge = nullptr;
    // Filled by the three callbacks below, so a test can see in which order closing ran them.
    std::vector<std::string> flushSteps;
    int closes = 0;

    // The callbacks hold this, so the object must stay where it was constructed.
    explicit RepositoryWindow(const std::shared_ptr<RepositoryWindowStateStore>& store) {
        window->setObjectName(QStringLiteral("vandrel.repository.window"));
        panes->addWidget(new QWidget);
        panes->addWidget(new QWidget);
        window->setCentralWidget(panes);
        // Must come before the bridge is built: the bridge restores a saved frame while it is
        // constructed, and a later resize would override it.
        window->resize(1280, 760);
        bridge = new RepositoryWindowStateBridge(
            window.get(), store,
            {.flushPresentation = [this] { flushSteps.emplace_back("presentation"); },
             .onClose =
                 [this] {
                     flushSteps.emplace_back("close");
                     ++closes;
                 }},
            oneLargeScreen());
        // The bridge only asks for the widths; the host answers by writing them to the store. The
        // lambda shares ownership of the store and is disconnected when the window goes.
        QObject::connect(bridge, &RepositoryWindowStateBridge::capturePanelGeometry, window.get(),
                         [this, store] {
                             flushSteps.emplace_back("panels");
                             // Two widgets were added above, so both indexes exist.
                             const QList<int> sizes = panes->sizes();
                             store->updatePresentation(
                                 {.sidebarWidth = double(sizes[0]), .contentWidth = double(sizes[1])});
                         });
    }
};

class RepositoryWindowStateBridgeTests : public ::testing::Test {
protected:
    // Declared before appState, which uses its main context, and therefore destroyed after it.
    std::unique_ptr<ModelContainer> container = VandrelModelContainer::make(/*inMemory=*/true);
    VandrelAppState appState{container->mainContext()};
    const FileURL repository = FileURL::fromPath("/work/app").value();

    // Counts rows changed on this connection since it was opened, so a test compares two readings
    // instead of using the number itself.
    int writtenRows() { return sqlite3_total_changes(container->database().handle()); }
};

TEST_F(RepositoryWindowStateBridgeTests, ClosingAndReopeningRestoresGeometryAndPanes) {
    // Both values outlive the first window, which is gone before the second one is built.
    RepositoryWindowRect moved;
    QList<int> paneSizes;
    {
        RepositoryWindow first(appState.windowStore(repository));
        first.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first.window.get()));
        first.window->move(140, 90);
        first.window->resize(1300, 820);
        // A matching x alone would end the wait too early, because the move can be recorded before
        // the resize; the whole frame must match too.
        ASSERT_TRUE(eventually([&] {
            const auto& geometry = first.bridge->store()->state().geometry;
            return geometry && geometry->frame.x == 140 && geometry->frame == frameOf(*first.window);
        }));
        moved = frameOf(*first.window);
        first.panes->setSizes({350, 950});
        // A splitter fits requested sizes to the room it has, so the actual sizes are kept rather
        // than 350 and 950.
        paneSizes = first.panes->sizes();

        first.window->close();
        // The repeated close must neither flush nor report again, which the checks on closes and
        // flushSteps show.
        first.window->close();
        EXPECT_EQ(first.closes, 1);
        EXPECT_EQ(first.flushSteps, (std::vector<std::string>{"panels", "presentation", "close"}));
        EXPECT_FALSE(first.bridge->store()->isDirty());
    }

    // The next launch reads the record back from the store.
    ModelContext relaunched(container->database());
    VandrelAppState nextLaunch(relaunched);
    RepositoryWindow second(nextLaunch.windowStore(repository));
    // Checked before show, so this frame comes from the restore during construction; the same
    // check after show covers the later one.
    EXPECT_EQ(frameOf(*second.window), moved);
    const RepositoryWindowState& restored = second.bridge->store()->state();
    EXPECT_EQ(restored.sidebarWidth, paneSizes[0]);
    EXPECT_EQ(restored.contentWidth, paneSizes[1]);
    second.window->show();
    ASSERT_TRUE(eventually([&] { return !second.bridge->isRestorePending(); }));
    EXPECT_EQ(frameOf(*second.window), moved);
    // Nothing in the fixture applies saved widths to the splitter, so the test does this part of
    // the host's work.
    second.panes->setSizes({int(restored.sidebarWidth), int(restored.contentWidth)});
    EXPECT_EQ(second.panes->sizes(), paneSizes);
}

TEST_F(RepositoryWindowStateBridgeTests, RestoresAgainAtTheFirstPaintAndRecordsNothingBefore) {
    const RepositoryWindowRect saved{.x = 300, .y = 200, .width = 1200, .height = 800};
    const auto store = appState.windowStore(repository);
    store->updateGeometry(onLargeScreen(saved));
    // Leaves the store clean before the window exists, so a dirty store at the end could only come
    // from the window's own events.
    store->saveNow();

    RepositoryWindow window(store);
    EXPECT_TRUE(window.bridge->isRestorePending());
    // The window system places the new window where it likes before it is drawn.
    window.window->move(20, 20);
    window.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
    ASSERT_TRUE(eventually([&] { return !window.bridge->isRestorePending(); }));
    // Delivers events still queued after the restore, so a frame recorded by mistake would show in
    // the checks below.
    QCoreApplication::processEvents();

    EXPECT_EQ(frameOf(*window.window), saved);
    EXPECT_EQ(store->state().geometry, onLargeScreen(saved));
    EXPECT_FALSE(store->isDirty());
}

TEST_F(RepositoryWindowStateBridgeTests, BurstOfMovesRecordsTheLastFrameAndSavesOnce) {
    RepositoryWindow window(appState.windowStore(repository));
    window.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
    // Showing the window can record a frame of its own, so the baseline is read once nothing is
    // left to save.
    ASSERT_TRUE(eventually([&] { return !window.bridge->store()->isDirty(); }));
    const int before = writtenRows();

    // The loop does not wait between steps, so the burst ends before a delayed save is due. The
    // last step asks for position 150, 125 and size 1205 by 785.
    for (int step = 1; step <= 5; ++step) {
        window.window->move(100 + 10 * step, 100 + 5 * step);
        window.window->resize(1200 + step, 780 + step);
    }
    ASSERT_TRUE(eventually([&] { return writtenRows() > before; }));
    // One saved record changes one row; a save for an intermediate frame as well would give before
    // + 2.
    EXPECT_EQ(writtenRows(), before + 1);
    const RepositoryWindowRect last = frameOf(*window.window);
    EXPECT_EQ(last.x, 150);
    EXPECT_EQ(window.bridge->store()->state().geometry, onLargeScreen(last));
}

TEST_F(RepositoryWindowStateBridgeTests, FullScreenKeepsTheWindowedFrameUntilItIsLeft) {
    RepositoryWindow window(appState.windowStore(repository));
    const auto& store = window.bridge->store();
    window.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
    window.window->move(200, 150);
    ASSERT_TRUE(eventually([&] {
        return store->state().geometry && store->state().geometry->frame.x == 200 &&
               store->state().geometry->frame == frameOf(*window.window);
    }));
    const RepositoryWindowRect windowed = frameOf(*window.window);

    window.bridge->showFullScreen();
    // Waits for a different frame, since that is the one that must not replace the windowed frame
    // in the store.
    ASSERT_TRUE(eventually([&] { return frameOf(*window.window) != windowed; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->state().geometry, onLargeScreen(windowed));

    window.window->showNormal();
    ASSERT_TRUE(eventually([&] { return !window.window->isFullScreen(); }));
    // Recording has to resume after full screen, and a position other than 200, 150 makes that
    // visible.
    window.window->move(260, 170);
    ASSERT_TRUE(eventually([&] {
        return store->state().geometry && store->state().geometry->frame.x == 260 &&
               store->state().geometry->frame.y == 170;
    }));
}

TEST_F(RepositoryWindowStateBridgeTests, ChangedScreensRefitTheWindowAndRecordTheResult) {
    // The bridge's callbacks refer to this list, so assigning to it later changes the screens they
    // report. It is declared before the window and outlives it.
    std::vector<RepositoryWindowGeometryPolicy::Screen> screens{
        {.id = "large", .visibleFrame = largeScreen, .isMain = true}};
    const auto store = appState.windowStore(repository);
    // The right edge is at 2500 and the bottom at 1400: inside the large screen, but beyond 1600
    // by 1000 in both directions.
    store->updateGeometry(onLargeScreen({.x = 1200, .y = 500, .width = 1300, .height = 900}));
    QMainWindow window;
    window.resize(1280, 760);
    auto* bridge = new RepositoryWindowStateBridge(
        &window, store, {},
        {.present = [&] { return screens; },
         .showing = [&](const QWidget&) { return std::optional(screens.front()); },
         .placesWindows = true});
    window.show();
    ASSERT_TRUE(eventually([&] { return !bridge->isRestorePending(); }));

    // The large screen is gone; a smaller one takes its place.
    const RepositoryWindowRect small{.x = 0, .y = 0, .width = 1600, .height = 1000};
    screens = {{.id = "small", .visibleFrame = small, .isMain = true}};
    // Swapping the injected list raises no screen signal, so the restore is requested directly.
    bridge->restoreGeometry();
    const RepositoryWindowRect refitted = frameOf(window);
    EXPECT_LE(refitted.x + refitted.width, small.width);
    EXPECT_LE(refitted.y + refitted.height, small.height);
    ASSERT_TRUE(store->state().geometry.has_value());
    EXPECT_EQ(store->state().geometry->frame, refitted);
    EXPECT_EQ(store->state().geometry->screenID, "small");
}

TEST_F(RepositoryWindowStateBridgeTests, WhereClientsCannotPlaceWindowsOnlyTheSizeIsRestored) {
    const auto store = appState.windowStore(repository);
    store->updateGeometry(onLargeScreen({.x = 700, .y = 400, .width = 1400, .height = 900}));
    RepositoryWindowStateBridge::Screens screens = oneLargeScreen();
    screens.placesWindows = false;
    QMainWindow window;
    window.resize(1280, 760);
    window.move(30, 40);
    // The window is never shown, so the restore during construction is tested alone: the size goes
    // from 1280 by 760 to the saved 1400 by 900, while the saved position 700, 400 is left unused.
    new RepositoryWindowStateBridge(&window, store, {}, screens);
    EXPECT_EQ(window.pos(), QPoint(30, 40));
    EXPECT_EQ(window.size(), QSize(1400, 900));
}

} // namespace repository_window_state_bridge_tests
} // namespace vandrel
