#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vandrel::testing {

// How long a wait for a condition may take before the test fails. Only a failing test waits this long:
// on a loaded machine, or one of two cores, what takes a moment alone can take seconds, and a test that
// waits for a condition must not fail for that.
inline constexpr int generousDeadlineMilliseconds = 20'000;

// Runs the event loop until the condition holds, for at most `timeoutMilliseconds`. Qt's QTRY_ macros
// report through Qt's own test log and return silently, so Google Test would never see their failures.
// A shorter time only serves a test that checks that something does not happen.
[[nodiscard]] inline bool eventually(const std::function<bool()>& condition,
                                     int timeoutMilliseconds = generousDeadlineMilliseconds) {
    return QTest::qWaitFor(condition, timeoutMilliseconds);
}

// Whether the button is disabled and drawn as every other disabled button is, not in a primary action's
// fill that still invites a click: its disabled colours are the application's.
inline bool drawsLikeAnyDisabledButton(const QWidget& button) {
    const QPalette standard = QApplication::palette(&button);
    const QPalette own = button.palette();
    return !button.isEnabled() &&
           own.color(QPalette::Disabled, QPalette::Button) ==
               standard.color(QPalette::Disabled, QPalette::Button) &&
           own.color(QPalette::Disabled, QPalette::ButtonText) ==
               standard.color(QPalette::Disabled, QPalette::ButtonText);
}

// Shows the window and waits, for a while, until it is the active window. After some window tests
// the offscreen platform activates no new window at all (no modal window is left, nothing else is
// active); the tests that use this send their input to the widgets themselves, so they go on.
inline void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 1500)) {
        QApplication::setActiveWindow(&window);
    }
}

// Screenshots for people to look at, taken only when a variable names their folder.

// The folder `variable` names, created; nothing when the variable is unset or empty.
inline std::optional<std::filesystem::path> screenshotFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path folder(value);
    std::filesystem::create_directories(folder);
    return folder;
}

inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Base, QColor(0x25, 0x26, 0x29));
    palette.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2c, 0x30));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Button, QColor(0x2d, 0x2e, 0x32));
    palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    return palette;
}

// The bytes of `image` saved as a PNG file.
inline std::string pngFile(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A PNG file of `width` × `height` pixels in one colour.
inline std::string pngFile(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return pngFile(image);
}

// Saves what `widget` shows as `folder`/`name`; false when the file could not be written.
inline bool saveGrab(QWidget& widget, const std::filesystem::path& folder, const std::string& name) {
    return widget.grab().save(QString::fromStdString((folder / name).string()));
}

} // namespace vandrel::testing
