/*
 * Fits a saved window frame to the screens present now. fittedFrame picks a target screen, limits
 * the size, carries over the relative position if the screen changed or is gone, and finally moves
 * the frame inside the visible area. It works on its arguments alone; the functions after it read
 * screens and window decoration from Qt in the types it takes. Coordinates grow rightwards and
 * downwards.
 */
#include "VandrelUI/Windows/RepositoryWindowGeometryPolicy.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vandrel::RepositoryWindowGeometryPolicy {
namespace {

constexpr double minimumContentWidth = 960;
constexpr double minimumContentHeight = 620;

double maxX(const RepositoryWindowRect& rect) {
    return rect.x + rect.width;
}
double maxY(const RepositoryWindowRect& rect) {
    return rect.y + rect.height;
}

// The far edges are checked too, because two finite numbers can add up to infinity.
bool isUsableScreenFrame(const RepositoryWindowRect& frame) {
    return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width) &&
           std::isfinite(frame.height) && frame.width > 0 && frame.height > 0 && std::isfinite(maxX(frame)) &&
           std::isfinite(maxY(frame));
}

double intersectionArea(const RepositoryWindowRect& a, const RepositoryWindowRect& b) {
    const double width = std::min(maxX(a), maxX(b)) - std::max(a.x, b.x);
    const double height = std::min(maxY(a), maxY(b)) - std::max(a.y, b.y);
    // Both sides must be positive before multiplying: frames apart in both directions give two
    // negative values, whose product would look like an overlap.
    return width > 0 && height > 0 ? width * height : 0;
}

// Where within the free room (0 = left or top edge, 1 = right or bottom edge) the frame stood.
double relativePlace(double origin, double roomOrigin, double freeRoom) {
    if (!(freeRoom > 0)) {
        return 0;
    }
    return std::clamp((origin - roomOrigin) / freeRoom, 0.0, 1.0);
}

} // namespace

std::optional<RepositoryWindowRect> fittedFrame(const RepositoryWindowGeometry& geometry,
                                                const std::vector<Screen>& screens, Size minimumSize) {
    const RepositoryWindowRect& frame = geometry.frame;
    if (!frame.isUsable() || !std::isfinite(minimumSize.width) || !std::isfinite(minimumSize.height) ||
        !(minimumSize.width > 0) || !(minimumSize.height > 0)) {
        return std::nullopt;
    }
    std::vector<const Screen*> usable;
    // The pointers refer into the caller's vector and are used only during this call.
    for (const auto& screen : screens) {
        if (isUsableScreenFrame(screen.visibleFrame)) {
            usable.push_back(&screen);
        }
    }
    if (usable.empty()) {
        return std::nullopt;
    }

    const Screen* matched = nullptr;
    if (geometry.screenID) {
        const auto found = std::find_if(usable.begin(), usable.end(), [&](const Screen* screen) {
            return screen->id == *geometry.screenID;
        });
        matched = found == usable.end() ? nullptr : *found;
    }
    const Screen* overlapping = usable.front();
    // The strict comparison lets the earlier screen win a tie. The first screen starts as the
    // candidate even without any overlap, hence the check after the loop.
    for (const Screen* screen : usable) {
        if (intersectionArea(screen->visibleFrame, frame) >
            intersectionArea(overlapping->visibleFrame, frame)) {
            overlapping = screen;
        }
    }
    if (!(intersectionArea(overlapping->visibleFrame, frame) > 0)) {
        overlapping = nullptr;
    }
    const auto main =
        std::find_if(usable.begin(), usable.end(), [](const Screen* screen) { return screen->isMain; });
    // The saved identifier wins, then the largest overlap, then the main screen, then the first
    // usable one.
    const Screen* target = matched != nullptr       ? matched
                           : overlapping != nullptr ? overlapping
                           : main != usable.end()   ? *main
                                                    : usable.front();
    const RepositoryWindowRect& room = target->visibleFrame;

    // The minimum wins over the screen: with a minimum of 960, a room 800 wide still gives 960,
    // and the frame sticks out.
    const double width = std::max(minimumSize.width, std::min(frame.width, room.width));
    const double height = std::max(minimumSize.height, std::min(frame.height, room.height));
    double x = frame.x;
    double y = frame.y;

    const auto& saved = geometry.screenVisibleFrame;
    const bool savedIsUsable = saved.has_value() && saved->isUsable();
    const bool screenChanged = matched != nullptr && savedIsUsable && *saved != matched->visibleFrame;
    const bool screenLost = matched == nullptr && overlapping == nullptr && savedIsUsable;
    // Otherwise the saved coordinates are kept. For example, a window 1000 wide at x 460 on an old
    // area 1920 wide from 0 stood at 460 / 920 = 0.5; on a new area 2560 wide it goes to 1560 *
    // 0.5 = 780.
    if (screenChanged || screenLost) {
        // With y growing downwards, a window that filled its old screen goes to the new one's top edge.
        x = room.x +
            std::max(0.0, room.width - width) * relativePlace(frame.x, saved->x, saved->width - frame.width);
        y = room.y + std::max(0.0, room.height - height) *
                         relativePlace(frame.y, saved->y, saved->height - frame.height);
    }

    // With enough room both edges end up inside: x 1500 with width 1000 in a room from 0 to 1920
    // becomes 920.
    if (room.width >= width) {
        x = std::min(std::max(x, room.x), maxX(room) - width);
    } else {
        x = room.x;
    }
    if (room.height >= height) {
        y = std::min(std::max(y, room.y), maxY(room) - height);
    } else {
        // Too low a screen: the title bar stays reachable at the top, the window extends below.
        y = room.y;
    }
    return RepositoryWindowRect{.x = x, .y = y, .width = width, .height = height};
}

std::string screenIdentifier(const QScreen& screen) {
    // The serial number tells two displays of the same model apart; without one, the screen's name
    // has to do.
    if (const QString serial = screen.serialNumber(); !serial.isEmpty()) {
        return (screen.manufacturer() + QLatin1Char(' ') + screen.model() + QLatin1Char(' ') + serial)
            .toStdString();
    }
    return screen.name().toStdString();
}

std::vector<Screen> currentScreens() {
    std::vector<Screen> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        screens.push_back({.id = screenIdentifier(*screen),
                           .visibleFrame = {.x = double(available.x()),
                                            .y = double(available.y()),
                                            .width = double(available.width()),
                                            .height = double(available.height())},
                           .isMain = screen == primary});
    }
    return screens;
}

Size minimumFrameSize(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect content = window.geometry();
    // The difference between the two rectangles is the window decoration: a frame 16 wider than
    // its content gives 976. While both are equal, the result is the plain content minimum.
    return {.width = minimumContentWidth + (frame.width() - content.width()),
            .height = minimumContentHeight + (frame.height() - content.height())};
}

} // namespace vandrel::RepositoryWindowGeometryPolicy
