/*
 * Checks that a pointer entering a window while its drawing is held reaches the widgets just
 * before the first frame after release. Events are sent straight to the QWindow that the hold was
 * given, and underMouse tells whether the widgets have heard of the entry. releaseBeforeNextFrame
 * only prepares the hand-over; the next update request carries it out.
 */
#include "VandrelUI/Foundation/PointerEntryHold.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace vandrel {
namespace pointer_entry_hold_tests {

using testing::activate;

// A shown window with one label filling it.
struct EntryFixture {
    EntryFixture() {
        auto* layout = new QHBoxLayout(&window);
        label = new QLabel("History", &window);
        layout->addWidget(label);
        window.resize(240, 120);
        activate(window);
    }
    // Null until the native window exists; activating the window in the constructor creates it.
    QWindow* handle() const { return window.windowHandle(); }
    // The label is a direct child of the window, so its geometry is already in window coordinates.
    QPoint inside() const { return label->geometry().center(); }
    void enter() {
        QEnterEvent event(inside(), inside(), window.mapToGlobal(QPointF(inside())));
        QCoreApplication::sendEvent(handle(), &event);
    }
    void frame() {
        // Qt delivers a requested frame as this event; sending it directly makes the moment of the
        // frame exact.
        QEvent event(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(handle(), &event);
    }
    QWidget window;
    QLabel* label = nullptr;
};

TEST(PointerEntryHoldTests, TheEntryReachesTheWindowJustBeforeItsFirstFrame) {
    EntryFixture fixture;
    PointerEntryHold hold(fixture.handle());
    fixture.enter();
    EXPECT_TRUE(hold.holdsEntry());
    EXPECT_FALSE(fixture.label->underMouse());
    // Frames asked for while the drawing is held do not hand it on.
    fixture.frame();
    EXPECT_FALSE(fixture.label->underMouse());

    hold.releaseBeforeNextFrame();
    // Release alone passes nothing on while an entry is held.
    EXPECT_FALSE(fixture.label->underMouse());
    fixture.frame();
    EXPECT_TRUE(fixture.label->underMouse());
    EXPECT_FALSE(hold.isHolding());
    EXPECT_FALSE(hold.holdsEntry());
}

TEST(PointerEntryHoldTests, ALeavingPointerTakesItsEntryAndAnyOtherPointerEventEndsTheHold) {
    EntryFixture fixture;
    {
        PointerEntryHold hold(fixture.handle());
        fixture.enter();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(fixture.handle(), &leave);
        EXPECT_FALSE(hold.holdsEntry());
        // With nothing held, the release ends the hold at once: a later entry goes straight through.
        hold.releaseBeforeNextFrame();
        EXPECT_FALSE(hold.isHolding());
        fixture.enter();
        EXPECT_TRUE(fixture.label->underMouse());
        QCoreApplication::sendEvent(fixture.handle(), &leave);
        EXPECT_FALSE(fixture.label->underMouse());
    }
    PointerEntryHold hold(fixture.handle());
    fixture.enter();
    EXPECT_FALSE(fixture.window.underMouse());
    QTest::mouseMove(fixture.handle(), fixture.inside());
    QCoreApplication::processEvents();
    // The move ends the hold without a release or a frame, and window and label must still end up
    // under the pointer.
    EXPECT_FALSE(hold.isHolding());
    EXPECT_TRUE(fixture.window.underMouse());
    EXPECT_TRUE(fixture.label->underMouse());
}

} // namespace pointer_entry_hold_tests
} // namespace vandrel
