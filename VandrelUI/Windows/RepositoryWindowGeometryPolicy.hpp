#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"

#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWidget;

namespace vandrel::RepositoryWindowGeometryPolicy {

// All rectangles are in Qt's global coordinates: device-independent pixels, y growing downwards.
struct Screen {
    std::string id;
    // The screen less its panels (`QScreen::availableGeometry`).
    RepositoryWindowRect visibleFrame;
    bool isMain = false;

    friend bool operator==(const Screen&, const Screen&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
};

// The frame to give a window whose saved geometry was recorded on an arrangement of screens that may
// be gone, or none when the saved frame or every screen is unusable. The window goes to the screen it
// was saved on, else the one it overlaps most, else the main screen, else the first; it keeps its
// relative place in the free room when that screen's visible frame changed, and is clamped into it.
// The minimum size wins over the screen.
std::optional<RepositoryWindowRect> fittedFrame(const RepositoryWindowGeometry& geometry,
                                                const std::vector<Screen>& screens, Size minimumSize);

// Capture and restore must agree on a screen's identity: the monitor's maker, model and serial number
// when it reports a serial number, else the output's name.
std::string screenIdentifier(const QScreen& screen);

// The screens present now, in Qt's order.
std::vector<Screen> currentScreens();

// The frame size of `window` that holds a content area of 960 by 620.
Size minimumFrameSize(const QWidget& window);

} // namespace vandrel::RepositoryWindowGeometryPolicy
