#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Waits until `root` holds a child of that type and name and returns it, or nullptr once the wait is
// over. A view may build a control only when its content arrives, after the view itself is shown, and
// QTest's input to a null widget aborts the whole test program rather than failing one test.
template <class Widget = QWidget>
[[nodiscard]] Widget* awaitedChild(const QObject& root, const QString& name) {
    Widget* found = nullptr;
    const bool arrived = eventually([&] {
        found = root.findChild<Widget*>(name);
        return found != nullptr;
    });
    return arrived ? found : nullptr;
}

// Clicks the named control once it exists and is enabled; false, with nothing clicked, when it never is.
[[nodiscard]] inline bool clickWhenReady(const QObject& root, const QString& name) {
    QWidget* found = nullptr;
    const bool ready = eventually([&] {
        found = root.findChild<QWidget*>(name);
        return found != nullptr && found->isEnabled();
    });
    if (ready) {
        QTest::mouseClick(found, Qt::LeftButton);
    }
    return ready;
}

// The application's double-click interval for one test, restored after it.
class DoubleClickInterval {
public:
    explicit DoubleClickInterval(int milliseconds)
        : original_(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        set(milliseconds);
    }
    ~DoubleClickInterval() { set(original_); }
    DoubleClickInterval(const DoubleClickInterval&) = delete;
    DoubleClickInterval& operator=(const DoubleClickInterval&) = delete;
    void set(int milliseconds) const {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(milliseconds);
    }

private:
    int original_;
};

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

// A PNG chunk: length, type, data and the CRC-32 of type and data.
inline std::string pngChunk(std::string_view type, std::string_view data) {
    const auto bigEndian32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
                           static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
    };
    const std::string covered = std::string(type) + std::string(data);
    std::uint32_t crc = 0xFFFF'FFFF;
    for (const char byte : covered) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB8'8320U & (0U - (crc & 1U)));
        }
    }
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + covered + bigEndian32(~crc);
}

// How `animatedPngFile` lays out its animation. The first picture is the still image, the one readers
// without animation show: the first frame, or with `stillIsFrame` false a picture besides the frames.
// The animation control chunk declares `declaredFrames` (the frames made, if none) and stands before the
// image data, or after it, where it counts for nothing.
struct AnimatedPngLayout {
    bool stillIsFrame = true;
    std::optional<std::uint32_t> declaredFrames;
    bool controlAfterImageData = false;
};

// An animated PNG of pictures of one size, each coded as Qt's writer codes it, each frame shown for a
// tenth of a second over the whole canvas.
inline std::string animatedPngFile(const std::vector<QImage>& pictures,
                                   const AnimatedPngLayout& layout = {}) {
    const auto bigEndian = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int index = bytes - 1; index >= 0; --index) {
            out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
        }
        return out;
    };
    std::string header;
    std::vector<std::string> imageData;
    for (const QImage& picture : pictures) {
        const std::string png = pngFile(picture);
        std::string data;
        for (std::size_t offset = 8; offset + 12 <= png.size();) {
            const std::size_t length = (std::size_t{static_cast<unsigned char>(png[offset])} << 24) |
                                       (std::size_t{static_cast<unsigned char>(png[offset + 1])} << 16) |
                                       (std::size_t{static_cast<unsigned char>(png[offset + 2])} << 8) |
                                       std::size_t{static_cast<unsigned char>(png[offset + 3])};
            const std::string type = png.substr(offset + 4, 4);
            if (type == "IDAT") {
                data += png.substr(offset + 8, length);
            } else if (imageData.empty() && data.empty() && type != "IEND") {
                header += png.substr(offset, 12 + length);
            }
            offset += 12 + length;
        }
        imageData.push_back(data);
    }
    const std::size_t frames = pictures.size() - (layout.stillIsFrame ? 0 : 1);
    const std::string control =
        pngChunk("acTL", bigEndian(layout.declaredFrames.value_or(frames), 4) + bigEndian(0, 4));
    std::uint64_t sequence = 0;
    const auto frameControl = [&] {
        // Nothing disposed of, each frame replacing what was there.
        return pngChunk("fcTL", bigEndian(sequence++, 4) +
                                    bigEndian(static_cast<std::uint64_t>(pictures.front().width()), 4) +
                                    bigEndian(static_cast<std::uint64_t>(pictures.front().height()), 4) +
                                    bigEndian(0, 4) + bigEndian(0, 4) + bigEndian(1, 2) + bigEndian(10, 2) +
                                    std::string(2, '\0'));
    };
    std::string png = "\x89PNG\r\n\x1A\n" + header;
    if (!layout.controlAfterImageData) {
        png += control;
    }
    if (layout.stillIsFrame) {
        png += frameControl();
    }
    png += pngChunk("IDAT", imageData.front());
    if (layout.controlAfterImageData) {
        png += control;
    }
    for (std::size_t index = 1; index < imageData.size(); ++index) {
        png += frameControl();
        png += pngChunk("fdAT", bigEndian(sequence++, 4) + imageData[index]);
    }
    return png + pngChunk("IEND", "");
}

// Saves what `widget` shows as `folder`/`name`; false when the file could not be written.
inline bool saveGrab(QWidget& widget, const std::filesystem::path& folder, const std::string& name) {
    return widget.grab().save(QString::fromStdString((folder / name).string()));
}

// The window with its sheet drawn where it stands over the window (centred on it when it stands elsewhere),
// as the user sees the two.
inline bool saveGrabWithSheet(QWidget& window, QWidget& sheet, const std::filesystem::path& folder,
                              const std::string& name) {
    QPixmap picture = window.grab();
    QPoint at = sheet.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
    if (!window.rect().contains(QRect(at, sheet.size()))) {
        at =
            QPoint((window.width() - sheet.width()) / 2, std::max(0, (window.height() - sheet.height()) / 4));
    }
    QPainter painter(&picture);
    painter.drawPixmap(at, sheet.grab());
    painter.end();
    return picture.save(QString::fromStdString((folder / name).string()));
}

} // namespace vandrel::testing
