#pragma once

#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace vandrel::testing {

// Where a popover's anchor of `size` is put to see that the popover stays on its screen: a few pixels in
// from the right edge of `available` near its top, and from its bottom-right corner.
inline std::vector<QPoint> anchorPlacesNearTheScreensEdges(QRect available, QSize size) {
    return {QPoint(available.right() - size.width() - 8, available.top() + 60),
            QPoint(available.right() - size.width() - 8, available.bottom() - size.height() - 8)};
}

// Moves the window of `anchor` so that the anchor's top-left corner lies at `at` on the screen, or within
// the few pixels by which the offscreen platform nudges a window that reaches past the screen's left or
// top edge back towards it.
[[nodiscard]] inline ::testing::AssertionResult moveWindowToPutAnchorAt(QWidget& anchor, QPoint at) {
    QWidget* window = anchor.window();
    window->move(window->pos() + at - anchor.mapToGlobal(QPoint(0, 0)));
    if (eventually([&] { return (anchor.mapToGlobal(QPoint(0, 0)) - at).manhattanLength() <= 4; })) {
        return ::testing::AssertionSuccess();
    }
    const QPoint reached = anchor.mapToGlobal(QPoint(0, 0));
    return ::testing::AssertionFailure()
           << "the anchor is at " << reached.x() << "," << reached.y() << ", not at " << at.x() << ","
           << at.y() << "; the window at " << window->x() << "," << window->y();
}

// The bounds of `widget` in global coordinates.
inline QRect globalBounds(const QWidget& widget) {
    return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
}

// Whether `popover` lies wholly within `available` and above or below `anchor` (in global coordinates),
// never over it.
inline ::testing::AssertionResult liesOnTheScreenBesideItsAnchor(const QWidget& popover, QRect anchor,
                                                                 QRect available) {
    const QRect frame = popover.frameGeometry();
    const auto where = [&] {
        return ::testing::Message() << "popover " << frame.x() << "," << frame.y() << " " << frame.width()
                                    << "x" << frame.height() << ", anchor " << anchor.x() << "," << anchor.y()
                                    << ", screen " << available.width() << "x" << available.height();
    };
    if (!popover.isVisible()) {
        return ::testing::AssertionFailure() << "the popover is not shown";
    }
    if (!available.contains(frame)) {
        return ::testing::AssertionFailure() << "off the screen: " << where();
    }
    if (frame.top() <= anchor.bottom() && frame.bottom() >= anchor.top()) {
        return ::testing::AssertionFailure() << "over its anchor: " << where();
    }
    return ::testing::AssertionSuccess();
}

} // namespace vandrel::testing
