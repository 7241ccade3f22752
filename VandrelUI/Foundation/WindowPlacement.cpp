/*
 * Works out where windows and popovers go, keeping the arithmetic on plain rectangles apart from
 * the functions that touch widgets. `placedWithin` is the last step of the placements: popovers
 * first choose a side, new windows first cascade, and shown windows go straight to it. Window
 * frames include the decorations, so these are measured or estimated, added before placing and
 * taken off again before the content is resized. A window can be placed before its first show and
 * corrected after its first paint, when its real frame is known.
 */
#include "VandrelUI/Foundation/WindowPlacement.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace vandrel {

namespace {

constexpr int cascadeStep = 28;

// Waits for the window's first paint, then, a turn later, brings it back onto its screen once.
class FirstPaintScreenKeeper final : public QObject {
public:
    // The window is the parent, so a keeper whose window is never painted is deleted with it, and
    // the reference cannot outlive the window.
    FirstPaintScreenKeeper(QWidget& window, QSize minimumContent)
        : QObject(&window), window_(window), minimumContent_(minimumContent) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            // Removing the filter at the first paint keeps a second paint from queuing another
            // correction.
            window_.removeEventFilter(this);
            // The window is the timer's context, so the call is dropped if the window is destroyed
            // first. The lambda copies the pointer and the size because the keeper may be gone by
            // then.
            QTimer::singleShot(0, &window_, [window = &window_, minimum = minimumContent_] {
                keepWindowOnScreen(*window, minimum);
            });
            // The keeper is still running its own method here, so it cannot be deleted at once.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    QSize minimumContent_;
};

// The result is null when there is no screen at all, which callers have to check.
const QScreen* placementScreen(const QWidget* window) {
    if (window != nullptr && window->screen() != nullptr) {
        return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

// Puts the window into `frame`, its decorations `decoration` wide and high: shrunk to fit, never below
// its minimum nor `minimumContent`, never grown.
void moveIntoFrame(QWidget& window, QRect frame, QSize decoration, QSize minimumContent) {
    // The order decides who wins: the minimums raise the size, then the present size caps it. A
    // frame of 800x600 less a decoration of 10x40 is 790x560; a `minimumContent` of 600x580 makes
    // it 790x580, and a window now 1000x570 ends at 790x570.
    const QSize content = (frame.size() - decoration)
                              .expandedTo(window.minimumSize())
                              .expandedTo(minimumContent)
                              .boundedTo(window.size());
    if (content != window.size()) {
        window.resize(content);
    }
    // For a top-level window `move` places the frame's corner, not the content's, so no margin is
    // added.
    window.move(frame.topLeft());
}

} // namespace

QRect placedWithin(QRect frame, QRect available) {
    if (available.isEmpty()) {
        return frame;
    }
    // Shrinking comes first: it keeps lastLeft and lastTop from falling below the available
    // corner, which std::clamp requires.
    frame.setSize(frame.size().boundedTo(available.size()));
    // QRect's right() is the last pixel inside, hence the + 1. On a screen 1920 wide starting at
    // 0, a frame 400 wide may start at 1520 at the latest.
    const int lastLeft = available.right() + 1 - frame.width();
    const int lastTop = available.bottom() + 1 - frame.height();
    frame.moveTopLeft(QPoint(std::clamp(frame.left(), available.left(), lastLeft),
                             std::clamp(frame.top(), available.top(), lastTop)));
    return frame;
}

QRect popoverPlacement(QSize size, QRect anchor, QRect available, PopoverSide side, int gap) {
    const QRect below(QPoint(anchor.left(), anchor.bottom() + 1 + gap), size);
    const QRect above(QPoint(anchor.left(), anchor.top() - gap - size.height()), size);
    if (available.isEmpty()) {
        return side == PopoverSide::below ? below : above;
    }
    // With the screen's bottom at 1079, an anchor from 1000 to 1029 and a gap of 4, there are 46
    // rows below and 996 above. A popover 200 high that prefers below therefore opens above, its
    // top at 796.
    const int roomBelow = available.bottom() - anchor.bottom() - gap;
    const int roomAbove = anchor.top() - available.top() - gap;
    const int wanted = size.height();
    const bool preferBelow = side == PopoverSide::below;
    // The other side only when it has room and the chosen one has not; with room on neither, the side
    // with more, the popover then covering the anchor rather than leaving the screen.
    bool opensBelow = preferBelow;
    if ((preferBelow ? roomBelow : roomAbove) < wanted) {
        const int otherRoom = preferBelow ? roomAbove : roomBelow;
        const int ownRoom = preferBelow ? roomBelow : roomAbove;
        // Equal room on both sides keeps the chosen side.
        if (otherRoom >= wanted || otherRoom > ownRoom) {
            opensBelow = !preferBelow;
        }
    }
    return placedWithin(opensBelow ? below : above, available);
}

// The popover's size is read here, so it must have its final size before the call.
void placePopover(QWidget& popover, QRect anchor, const QScreen* screen, PopoverSide side, int gap) {
    if (screen == nullptr) {
        screen = QGuiApplication::screenAt(anchor.center());
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    // With no screen the rectangle is empty, and the popover goes to its chosen side without being
    // held to any bounds.
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    // A popup is drawn without decorations; a platform that framed it (the offscreen one does) would put
    // its content a frame's width off the place worked out for it, past the screen's edge.
    if (!popover.isVisible() && !popover.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        popover.setWindowFlag(Qt::FramelessWindowHint);
    }
    popover.move(popoverPlacement(popover.size(), anchor, available, side, gap).topLeft());
}

void placePopover(QWidget& popover, const QWidget& anchor, PopoverSide side, int gap) {
    placePopover(popover, QRect(anchor.mapToGlobal(QPoint(0, 0)), anchor.size()), anchor.screen(), side, gap);
}

QRect cascadedPlacement(QSize frameSize, std::optional<QRect> openerFrame, QRect available) {
    QRect frame(QPoint(0, 0), frameSize.boundedTo(available.size()));
    if (!openerFrame) {
        frame.moveCenter(available.center());
        return placedWithin(frame, available);
    }
    frame.moveTopLeft(openerFrame->topLeft() + QPoint(cascadeStep, cascadeStep));
    // Each axis goes back on its own. On a 1920x1040 screen, an 800x600 frame opened from 1200,300
    // would start at 1228,328; its right edge is too far, so left becomes 0 while top stays 328.
    if (frame.right() > available.right()) {
        frame.moveLeft(available.left());
    }
    if (frame.bottom() > available.bottom()) {
        frame.moveTop(available.top());
    }
    // Still needed after a step: an opener lying off the left or top edge can leave the stepped
    // corner outside as well.
    return placedWithin(frame, available);
}

QMargins frameMarginsOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect content = window.geometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

void placeNewWindow(QWidget& window, const QWidget* opener, QSize minimumContent) {
    const QScreen* screen = placementScreen(opener);
    if (screen == nullptr) {
        return;
    }
    // Before its first show a window has no decorations yet; the opener's show what it will get.
    QMargins margins = opener != nullptr ? frameMarginsOf(*opener) : QMargins();
    // An opener with no decorations falls back on the window's own if it is visible. The title
    // bar's height is a guess used only when there is no opener.
    if (opener == nullptr || margins.isNull()) {
        margins = window.isVisible() ? frameMarginsOf(window) : QMargins();
        if (margins.isNull() && opener == nullptr) {
            margins = QMargins(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
        }
    }
    const QSize decoration(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect frame =
        cascadedPlacement(window.size() + decoration,
                          opener != nullptr ? std::optional<QRect>(opener->frameGeometry()) : std::nullopt,
                          screen->availableGeometry());
    moveIntoFrame(window, frame, decoration, minimumContent);
}

void keepWindowOnScreen(QWidget& window, QSize minimumContent) {
    const QScreen* screen = placementScreen(&window);
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // A window that already fits returns here, before anything could move or resize it.
    if (available.contains(frame)) {
        return;
    }
    const QMargins margins = frameMarginsOf(window);
    const QSize decoration(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect fitted = placedWithin(frame, available);
    // When a minimum size is larger than the screen, the minimum wins: the window keeps its corner
    // on the screen and runs past the far edges.
    moveIntoFrame(window, fitted, decoration, minimumContent);
}

// The window owns the keeper, so the pointer is not kept. Call this before the first paint; on a
// window already painted, the next paint sets it off.
void keepWindowOnScreenOnceShown(QWidget& window, QSize minimumContent) {
    new FirstPaintScreenKeeper(window, minimumContent);
}

} // namespace vandrel
