#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vandrel {
namespace window_placement_tests {

// A repository window's frame (1280 × 760 content under a 37-px title bar) and the Activity window's,
// opened beside, from near the foot of, and without an opener, on a 1600 × 1000 screen with a top panel
// and on a smaller one: each lies wholly within the screen's available geometry.
TEST(WindowPlacement, ANewWindowsFrameLiesWithinTheAvailableGeometry) {
    const std::vector<QRect> screens{QRect(0, 27, 1600, 973), QRect(0, 0, 1280, 720),
                                     QRect(1600, 0, 1024, 600)};
    const std::vector<QSize> frames{QSize(1280, 797), QSize(1040, 717), QSize(400, 300)};
    for (const QRect& available : screens) {
        const std::vector<std::optional<QRect>> openers{
            std::nullopt,
            QRect(available.topLeft() + QPoint(40, 60), QSize(900, 600)),
            // Its foot at the screen's: the step down would leave the screen.
            QRect(available.left() + 200, available.bottom() - 400, 600, 401),
            QRect(available.right() - 300, available.top() + 255, 600, 760),
        };
        for (const QSize& size : frames) {
            for (const std::optional<QRect>& opener : openers) {
                const QRect frame = cascadedPlacement(size, opener, available);
                SCOPED_TRACE(::testing::Message()
                             << "screen " << available.width() << "x" << available.height() << " frame "
                             << size.width() << "x" << size.height());
                EXPECT_TRUE(available.contains(frame))
                    << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
                // Only a screen smaller than the window shrinks it.
                EXPECT_EQ(frame.size(), size.boundedTo(available.size()));
                if (opener && opener->top() + 28 + size.height() - 1 <= available.bottom() &&
                    opener->left() + 28 + size.width() - 1 <= available.right()) {
                    EXPECT_EQ(frame.topLeft(), opener->topLeft() + QPoint(28, 28));
                }
            }
        }
    }
    // A frame placed partly off its screen comes back wholly onto it.
    EXPECT_EQ(placedWithin(QRect(100, 255, 1280, 797), QRect(0, 0, 1600, 1000)), QRect(100, 203, 1280, 797));
    EXPECT_EQ(placedWithin(QRect(-50, -20, 2000, 400), QRect(0, 0, 1600, 1000)), QRect(0, 0, 1600, 400));
}

// A popover opens on its side of the anchor, its left edge at the anchor's, and stays on a 1600 × 1000
// screen with a top panel: moved in from the right edge, flipped to the other side when only that one
// has room, and on the side with more room when neither has.
TEST(WindowPlacement, APopoverOpensAtItsAnchorWhollyWithinTheAvailableGeometry) {
    const QRect available(0, 27, 1600, 973);
    struct Case {
        const char* name;
        QRect anchor;
        PopoverSide side;
        QPoint expected;
    };
    const QSize size(422, 362);
    const std::vector<Case> cases{
        {"room below", QRect(100, 100, 28, 24), PopoverSide::below, QPoint(100, 124)},
        {"room above", QRect(100, 700, 28, 24), PopoverSide::above, QPoint(100, 338)},
        {"at the right edge", QRect(1570, 100, 28, 24), PopoverSide::below, QPoint(1178, 124)},
        {"at the foot", QRect(1200, 960, 60, 24), PopoverSide::below, QPoint(1178, 598)},
        {"at the top", QRect(300, 40, 60, 24), PopoverSide::above, QPoint(300, 64)},
        {"room on neither side", QRect(10, 300, 60, 650), PopoverSide::below, QPoint(10, 27)},
        {"left of the screen", QRect(-40, 500, 60, 24), PopoverSide::below, QPoint(0, 524)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QRect frame = popoverPlacement(size, entry.anchor, available, entry.side);
        EXPECT_EQ(frame.topLeft(), entry.expected) << frame.x() << "," << frame.y();
        EXPECT_EQ(frame.size(), size);
        EXPECT_TRUE(available.contains(frame));
    }
    // A gap keeps it that far from the anchor, on either side.
    EXPECT_EQ(popoverPlacement(size, QRect(100, 100, 28, 24), available, PopoverSide::below, 4).top(), 128);
    EXPECT_EQ(popoverPlacement(size, QRect(100, 960, 28, 24), available, PopoverSide::below, 4).bottom(),
              955);
}

// A real window placed from an opener that sits low on the screen keeps its content size and opens
// wholly on the opener's screen; once shown it stays there.
TEST(WindowPlacement, PlacingARealWindowKeepsItsFrameOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget opener;
    opener.resize(available.width() / 2, available.height() / 2);
    opener.move(available.left() + available.width() / 3, available.top() + available.height() / 2);
    opener.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));

    QWidget window;
    window.resize(available.width() * 3 / 4, available.height() * 3 / 4);
    const QSize content = window.size();
    placeNewWindow(window, &opener);
    keepWindowOnScreenOnceShown(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(testing::eventually([&] { return available.contains(window.frameGeometry()); }))
        << window.frameGeometry().y() << " + " << window.frameGeometry().height();
    EXPECT_EQ(window.size(), content);

    // Too large for the screen, it is shrunk to it.
    QWidget large;
    large.resize(available.width() + 300, available.height() + 200);
    placeNewWindow(large, nullptr);
    keepWindowOnScreenOnceShown(large);
    large.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
    EXPECT_TRUE(testing::eventually([&] { return available.contains(large.frameGeometry()); }))
        << large.frameGeometry().x() << "," << large.frameGeometry().y() << " "
        << large.frameGeometry().width() << "x" << large.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
}

} // namespace window_placement_tests
} // namespace vandrel
