#include "VandrelUI/Diff/ImagePreviewSurface.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBrush>
#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSysInfo>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vandrel {

namespace {

constexpr double margin = 16;
constexpr int checkerSquare = 12;
// Device pixels of a reduced area that is drawn on the GUI thread alone, and the rows of each band.
constexpr double smallArea = 65'536;
constexpr double unsharedRows = 64;
// The most device pixels an enlargement keeps room for between paints (4 MiB): pans' strips and views
// of ordinary size, not a whole large screen held for good.
constexpr double roomPixels = 1'048'576;

std::size_t slot(ImagePreviewVersion version) {
    return version == ImagePreviewVersion::before ? 0 : 1;
}

QColor surfaceColour(const QWidget& widget, VandrelDesign::ColorRole role) {
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget.palette()));
}

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Two squares of the checkerboard each way: light where row + column is odd, darker where it is even.
QImage checkerPattern(double ratio) {
    const int side = static_cast<int>(std::lround(2 * checkerSquare * ratio));
    const int square = side / 2;
    QImage pattern(side, side, QImage::Format_RGB32);
    pattern.fill(QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    const QColor darker = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
    QPainter painter(&pattern);
    painter.fillRect(0, 0, square, square, darker);
    painter.fillRect(square, square, side - square, side - square, darker);
    painter.end();
    pattern.setDevicePixelRatio(ratio);
    return pattern;
}

// A scroll bar that, when only its value moves, repaints the handle where it was drawn and where it
// goes rather than the whole bar, over a copy of the groove: a pan moves the handle by a pixel or two,
// and the style's drawing of the whole bar costs more than the strip of picture the pan exposes. What
// it paints is the same.
class CanvasScrollBar final : public QScrollBar {
public:
    CanvasScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
        paintBackgroundUnlessTransient();
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QScrollBar::event(event);
        // Polishing (Fusion's does) may clear the attribute that says the bar paints all its pixels.
        if (event->type() == QEvent::Polish) {
            paintBackgroundUnlessTransient();
        }
        return handled;
    }
    void changeEvent(QEvent* event) override {
        QScrollBar::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
            paintBackgroundUnlessTransient();
        }
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
            track_.reset();
        }
    }
    void sliderChange(SliderChange change) override {
        if (change != SliderValueChange || drawnHandle_.isNull() ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0) {
            QScrollBar::sliderChange(change);
            return;
        }
        update(handleArea(drawnHandle_).united(handleArea(placedHandle())));
    }
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const GrooveLook look{size(), devicePixelRatioF(), style(), palette().cacheKey(),
                              static_cast<int>(option.state), option.direction, paintsBackground_};
        if (!paintsHandleAlone(*event, option, look)) {
            if (paintsBackground_) {
                QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
            }
            QScrollBar::paintEvent(event);
            drawnHandle_ = handle();
            return;
        }
        // The groove, which does not move with the value, is drawn once for its look and copied (see
        // rememberGroove); the style draws the handle and the pages beside it over it, as it would after
        // the groove.
        const QRect at = handleAt(option);
        const HandleLook handleLook{look, at.size(), option.minimum, option.maximum, option.pageStep};
        if (!(handleLook == handleLook_)) {
            handleLook_ = handleLook;
            handleCopies_ = copyHandle(option, at);
            rememberTrack(option, at);
        } else if (track_ && track_->place(option.sliderPosition) != at) {
            // Placed otherwise than the track says: the handle is drawn anew where it is.
            track_.reset();
            update(handleArea(at));
        }
        if (handleCopies_ && copiesIntoWindow(*event, handleArea(at))) {
            drawnHandle_ = at;
            return;
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, groove_);
        if (handleCopies_) {
            painter.drawPixmap(handleArea(at).topLeft(), handle_);
        } else {
            option.subControls =
                QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddPage | QStyle::SC_ScrollBarSubPage;
            option.activeSubControls = QStyle::SC_None;
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        drawnHandle_ = at;
    }

private:
    struct GrooveLook {
        QSize size;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        qint64 palette = 0;
        int state = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool background = false;
        bool operator==(const GrooveLook&) const = default;
    };

    // Draws the groove for `look` into its copy, over the bar's background when the bar paints that
    // (an opaque copy, which is copied onto the window rather than blended), and notes where the arrow
    // buttons lie, which do not move with the value either.
    void rememberGroove(const QStyleOptionSlider& option, const GrooveLook& look) {
        QPixmap groove(size() * look.ratio);
        groove.setDevicePixelRatio(look.ratio);
        if (!look.background) {
            groove.fill(Qt::transparent);
        }
        QPainter layer(&groove);
        if (look.background) {
            layer.fillRect(rect(), palette().brush(backgroundRole()));
        }
        QStyleOptionSlider grooveOnly = option;
        grooveOnly.subControls = QStyle::SC_ScrollBarGroove;
        grooveOnly.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &grooveOnly, &layer, this);
        layer.end();
        groove_ = groove;
        grooveImage_ = groove_.toImage();
        grooveLook_ = look;
        buttons_ = QRegion();
        for (const QStyle::SubControl button : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                                                QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast}) {
            buttons_ += style()->subControlRect(QStyle::CC_ScrollBar, &option, button, this);
        }
    }

    // The handle drawn once and copied where it goes, when that is what the style would draw there.
    struct HandleLook {
        GrooveLook groove;
        QSize size;
        int minimum = 0;
        int maximum = 0;
        int pageStep = 0;
        bool operator==(const HandleLook&) const = default;
    };

    // The handle's rectangle with room for its outline and shadow, as far as the bar reaches.
    QRect handleArea(const QRect& handle) const {
        return handle.adjusted(-handleOutline, -handleOutline, handleOutline, handleOutline)
            .intersected(rect());
    }

    // The whole bar as a paint of the handle alone leaves it, over the bar's background: the groove's
    // copy, and over it the handle as the style draws it at `option`'s value, or else `handle` at the
    // handle's place there.
    QImage barDrawn(const QStyleOptionSlider& option, const QPixmap* handle = nullptr) const {
        const qreal ratio = devicePixelRatioF();
        QImage bar(size() * ratio, QImage::Format_RGB32);
        bar.setDevicePixelRatio(ratio);
        QPainter painter(&bar);
        painter.fillRect(rect(), palette().brush(backgroundRole()));
        painter.drawPixmap(0, 0, groove_);
        if (handle != nullptr) {
            painter.drawPixmap(handleArea(handleAt(option)).topLeft(), *handle);
        } else {
            QStyleOptionSlider handleAndPages = option;
            handleAndPages.subControls =
                QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddPage | QStyle::SC_ScrollBarSubPage;
            handleAndPages.activeSubControls = QStyle::SC_None;
            style()->drawComplexControl(QStyle::CC_ScrollBar, &handleAndPages, &painter, this);
        }
        painter.end();
        return bar;
    }

    // Takes the handle's pixels as the style draws it at `at`, and whether a copy of them is what the
    // style draws at other places too: the handle, the pages beside it and the groove under it the same
    // wherever the handle is, which each look is tried for at a quarter, half and three quarters of the
    // range. The style's drawing costs more than the strip of picture a pan exposes; a copy, little.
    bool copyHandle(const QStyleOptionSlider& option, const QRect& at) {
        const qreal ratio = devicePixelRatioF();
        const QRect area = handleArea(at);
        if (ratio != std::floor(ratio) || area.isEmpty()) {
            return false;
        }
        const QImage here = barDrawn(option);
        handleImage_ = here.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
        handle_ = QPixmap::fromImage(handleImage_);
        handle_.setDevicePixelRatio(ratio);
        for (const int quarters : {1, 2, 3}) {
            QStyleOptionSlider elsewhere = option;
            elsewhere.sliderPosition = option.minimum + (option.maximum - option.minimum) / 4 * quarters;
            elsewhere.sliderValue = elsewhere.sliderPosition;
            const QRect there = handleAt(elsewhere);
            if (there.size() != at.size() || handleArea(there).size() != area.size() ||
                barDrawn(elsewhere, &handle_) != barDrawn(elsewhere)) {
                return false;
            }
        }
        return true;
    }

    // A bar that is not opaque has every widget under it paint the rectangle its handle moves in before
    // it paints, on each pan: with its own background under it, the bar is opaque, and Qt paints
    // nothing under it. The bar paints an opaque background itself, from the groove's copy, which
    // spares Qt's filling it in a painter of its own before each paint; a see-through one Qt fills. A
    // style that fades its bars over the content keeps them see-through.
    void paintBackgroundUnlessTransient() {
        const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0;
        const bool opaque = palette().brush(backgroundRole()).isOpaque();
        paintsBackground_ = !transient && opaque;
        setAttribute(Qt::WA_OpaquePaintEvent, paintsBackground_);
        setAutoFillBackground(!transient && !opaque);
    }

    // Where the style places the handle for `option`.
    QRect handleAt(const QStyleOptionSlider& option) const {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

    QRect handle() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return handleAt(option);
    }

    // What of the bar decides where the style places its handle, but for the value.
    struct TrackGeometry {
        int minimum = 0;
        int maximum = 0;
        int pageStep = 0;
        Qt::Orientation orientation = Qt::Horizontal;
        bool inverted = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize size;
        const QStyle* style = nullptr;
        bool operator==(const TrackGeometry&) const = default;
    };

    TrackGeometry trackGeometry() const {
        return TrackGeometry{.minimum = minimum(),
                             .maximum = maximum(),
                             .pageStep = pageStep(),
                             .orientation = orientation(),
                             .inverted = invertedAppearance(),
                             .direction = layoutDirection(),
                             .size = size(),
                             .style = style()};
    }

    // Where the handle lies for each value, as the style places it: the handle at the least and the
    // greatest value, and between them as far along as QStyle::sliderPositionFromValue puts the value.
    // Kept for the bar's geometry at the time, which the handle's look holds.
    struct HandleTrack {
        QRect first;
        QRect last;
        TrackGeometry geometry;

        QRect place(int value) const {
            const int minimum = geometry.minimum;
            const int maximum = geometry.maximum;
            const bool horizontal = geometry.orientation == Qt::Horizontal;
            const int from = horizontal ? first.left() : first.top();
            const int to = horizontal ? last.left() : last.top();
            const int along = from <= to
                                  ? from + QStyle::sliderPositionFromValue(minimum, maximum, value, to - from)
                                  : from - QStyle::sliderPositionFromValue(minimum, maximum, value, from - to);
            return horizontal ? first.translated(along - from, 0) : first.translated(0, along - from);
        }
    };

    // The handle's rectangle at the bar's value now: from the track while the bar's geometry is the one
    // it was kept for, which spares a pan the style's working it out (the bar's first paint after the
    // pan works it out again, and drops a track that was wrong); else from the style.
    QRect placedHandle() const {
        if (track_ && track_->geometry == trackGeometry()) {
            return track_->place(sliderPosition());
        }
        return handle();
    }

    // Keeps the track for the handle's look when the style places the handle as the track says, at
    // `at` and at every eighth of the range.
    void rememberTrack(const QStyleOptionSlider& option, const QRect& at) {
        track_.reset();
        if (option.maximum <= option.minimum) {
            return;
        }
        const auto placedAt = [&](int value) {
            QStyleOptionSlider there = option;
            there.sliderPosition = value;
            there.sliderValue = value;
            return handleAt(there);
        };
        // The option is the bar's own: its range and orientation are the bar's now.
        const HandleTrack track{
            .first = placedAt(option.minimum), .last = placedAt(option.maximum), .geometry = trackGeometry()};
        if (track.place(option.sliderPosition) != at) {
            return;
        }
        const qint64 range = static_cast<qint64>(option.maximum) - option.minimum;
        for (int eighths = 1; eighths < 8; ++eighths) {
            const auto value = static_cast<int>(option.minimum + range * eighths / 8);
            if (track.place(value) != placedAt(value)) {
                return;
            }
        }
        track_ = track;
    }

    // Copies the groove's pixels under the event's area, and over them the handle's at `area`, straight
    // into the window's pixels, as drawing them would leave them, which spares a pan the painter's
    // setting up: when the bar paints into an image (the window's backing store) that holds opaque
    // pixels as they are, at the bar's whole-number pixel ratio, and may change all of the area. False,
    // with nothing written, otherwise.
    bool copiesIntoWindow(const QPaintEvent& event, const QRect& area) {
        QPoint offset;
        QPaintDevice* device = redirected(&offset);
        if (device == nullptr || device->devType() != QInternal::Image) {
            return false;
        }
        auto* window = static_cast<QImage*>(device);
        const qreal ratio = grooveLook_.ratio;
        if ((window->format() != QImage::Format_RGB32 && window->format() != QImage::Format_ARGB32_Premultiplied) ||
            window->devicePixelRatio() != ratio || ratio != std::floor(ratio) ||
            grooveImage_.format() != QImage::Format_RGB32 || handleImage_.format() != QImage::Format_RGB32 ||
            grooveImage_.size() != size() * ratio) {
            return false;
        }
        const int scale = static_cast<int>(ratio);
        const QRect painted = event.region().boundingRect().intersected(rect());
        // The device pixels of the bar's area in the window's, the widget being `offset` before them.
        const QRect pixels(painted.topLeft() * scale, painted.size() * scale);
        const QRect placed = pixels.translated(-offset * scale);
        QPaintEngine* engine = window->paintEngine();
        const QRegion allowed = engine != nullptr ? engine->systemClip() : QRegion();
        if (painted.isEmpty() || event.region() != QRegion(painted) || !window->rect().contains(placed) ||
            allowed.isEmpty() || allowed.intersected(placed) != QRegion(placed)) {
            return false;
        }
        const QRect handlePixels = QRect(area.topLeft() * scale, handleImage_.size()).intersected(pixels);
        uchar* bits = window->bits();
        const qsizetype stride = window->bytesPerLine();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            uchar* row = bits + static_cast<qsizetype>(y - offset.y() * scale) * stride;
            std::memcpy(row + static_cast<qsizetype>(pixels.left() - offset.x() * scale) * 4,
                        grooveImage_.constScanLine(y) + static_cast<qsizetype>(pixels.left()) * 4,
                        static_cast<std::size_t>(pixels.width()) * 4);
            if (!handlePixels.isEmpty() && y >= handlePixels.top() && y <= handlePixels.bottom()) {
                const QPoint inHandle(handlePixels.left() - area.left() * scale, y - area.top() * scale);
                std::memcpy(row + static_cast<qsizetype>(handlePixels.left() - offset.x() * scale) * 4,
                            handleImage_.constScanLine(inHandle.y()) + static_cast<qsizetype>(inHandle.x()) * 4,
                            static_cast<std::size_t>(handlePixels.width()) * 4);
            }
        }
        return true;
    }

    // Whether this paint may draw the handle over a copy of the groove: not under the pointer nor
    // pressed, whose looks only QScrollBar's own paint knows, not for a style that fades its bars, and
    // clear of the arrow buttons, which the style draws after the handle. The groove's copy for `look`,
    // which knows where the buttons lie, is made first when there is none.
    bool paintsHandleAlone(const QPaintEvent& event, const QStyleOptionSlider& option, const GrooveLook& look) {
        if (underMouse() || isSliderDown() || QWidget::mouseGrabber() == this ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) != 0) {
            return false;
        }
        if (!(look == grooveLook_)) {
            rememberGroove(option, look);
        }
        return !event.region().intersects(buttons_);
    }

    // Room for the handle's outline and shadow.
    static constexpr int handleOutline = 3;

    // The handle as the last paint drew it.
    QRect drawnHandle_;
    bool paintsBackground_ = false;
    QPixmap groove_;
    // The groove's and the handle's pixels, for copying straight into the window's.
    QImage grooveImage_;
    GrooveLook grooveLook_;
    QRegion buttons_;
    QPixmap handle_;
    QImage handleImage_;
    HandleLook handleLook_;
    bool handleCopies_ = false;
    std::optional<HandleTrack> track_;
};

// One output pixel's two neighbouring source pixels along an axis, and the weight of the second in
// 256ths; past the edges the edge pixel repeats.
struct Tap {
    int first;
    int second;
    quint32 weight;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The blend of two rows smoothed along into one device row, 32 channels at a time where the processor
// has AVX2; the channels it leaves, the count it returns on, are blended as elsewhere.
__attribute__((target("avx2"))) std::size_t blendRowsAvx2(const std::uint16_t* above,
                                                          const std::uint16_t* below, std::uint16_t upper,
                                                          std::uint16_t lower, std::uint8_t* out,
                                                          std::size_t channels) {
    const __m256i upperWeight = _mm256_set1_epi16(static_cast<short>(upper));
    const __m256i lowerWeight = _mm256_set1_epi16(static_cast<short>(lower));
    std::size_t channel = 0;
    for (; channel + 32 <= channels; channel += 32) {
        const auto* first = reinterpret_cast<const __m256i*>(above + channel);
        const auto* second = reinterpret_cast<const __m256i*>(below + channel);
        const __m256i low =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_loadu_si256(first), upperWeight),
                                               _mm256_mullo_epi16(_mm256_loadu_si256(second), lowerWeight)),
                              8);
        const __m256i high = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_loadu_si256(first + 1), upperWeight),
                             _mm256_mullo_epi16(_mm256_loadu_si256(second + 1), lowerWeight)),
            8);
        // Packing works within each half of the register: the quarters are put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + channel), packed);
    }
    return channel;
}

// One source row smoothed along for `groups` groups of four columns, where the two source pixels of
// every column of a pair lie within the four from the pair's start: each pair's pixels are read at
// once and spread into their lanes by a shuffle made for the pair, rather than read a pixel at a time.
// Returns the columns done.
__attribute__((target("avx2"))) std::size_t smoothRowAvx2(const quint32* pixels, const int* starts,
                                                          const std::uint8_t* shuffles,
                                                          const std::uint16_t* firstWeights,
                                                          const std::uint16_t* secondWeights, std::uint16_t* into,
                                                          std::size_t groups) {
    for (std::size_t group = 0; group < groups; ++group) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + starts[2 * group]));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + starts[2 * group + 1]));
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1);
        const auto* shuffle = reinterpret_cast<const __m256i*>(shuffles + 64 * group);
        const __m256i first = _mm256_shuffle_epi8(both, _mm256_loadu_si256(shuffle));
        const __m256i second = _mm256_shuffle_epi8(both, _mm256_loadu_si256(shuffle + 1));
        const __m256i blended = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_mullo_epi16(first,
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstWeights + 16 * group))),
                _mm256_mullo_epi16(second,
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secondWeights + 16 * group)))),
            8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + 16 * group), blended);
    }
    return groups * 4;
}
#endif

std::vector<Tap> tapsAlong(int from, int count, double origin, double scale, int size) {
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // The source position under the pixel's centre, in 65536ths, its whole part the pixel before.
        const double at = (from + index + 0.5 - origin) / scale - 0.5;
        // Rounded down by hand: without SSE4.1, std::floor is a call into the maths library for each
        // of a strip's hundreds of rows.
        const double scaled = at * 65'536;
        auto fixed = static_cast<std::int64_t>(scaled);
        if (static_cast<double>(fixed) > scaled) {
            --fixed;
        }
        const auto before = static_cast<int>(fixed >> 16);
        if (before < 0) {
            taps[static_cast<std::size_t>(index)] = {0, 0, 0};
        } else if (before >= size - 1) {
            taps[static_cast<std::size_t>(index)] = {size - 1, size - 1, 0};
        } else {
            taps[static_cast<std::size_t>(index)] = {before, before + 1, static_cast<quint32>((fixed & 0xFFFF) >> 8)};
        }
    }
    return taps;
}

// The taps along one axis as tapsAlong gives them, kept from the last time they were asked for: the
// strips of a pan along the other axis all have the same taps along this one.
class TapTable {
public:
    const std::vector<Tap>& along(int from, int count, double origin, double scale, int size) {
        const Key key{from, count, origin, scale, size};
        if (!(key == key_) || taps_.empty()) {
            taps_ = tapsAlong(from, count, origin, scale, size);
            key_ = key;
        }
        return taps_;
    }

private:
    struct Key {
        int from = 0;
        int count = 0;
        double origin = 0;
        double scale = 0;
        int size = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    std::vector<Tap> taps_;
};

} // namespace

// Bilinear, as Qt's smooth scaling is: weights in 256ths, each blend rounded down. Blending between
// the columns first lets each source row be blended once for all the device rows under it; Qt blends
// between the rows first and rounds otherwise, so the two differ by up to 3 in a channel, which does
// not show. Each pixel depends on its own place alone, so an area drawn in strips is the area drawn
// whole, pixel for pixel.
//
// Qt's scaled fill sets up each row of an area on its own and shares many rows out to its thread
// pool; for the strip of a pan, hundreds of rows a few dozen pixels long, that costs several times the
// smoothing. Here every device row between two source rows is one blend of two rows already blended
// along, a channel a 16-bit lane, with one weight, many lanes at once.
QImage enlargedPixels(const QImage& piece, QPointF origin, QSizeF scale, const QRect& area, QImage* room) {
    if (piece.isNull() || area.isEmpty()) {
        return {};
    }
    const bool opaque = piece.format() == QImage::Format_RGB32 || piece.format() == QImage::Format_RGBX8888;
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    QImage result;
    if (room == nullptr || static_cast<double>(area.width()) * area.height() > roomPixels) {
        result = QImage(area.size(), format);
    } else {
        // A pan's strip is about as large as the last: the pixels are written into the room the last
        // one left, so that a paint maps, faults in and unmaps no fresh memory for them. Their rows
        // follow each other closely, as in an image of the area's own, whatever shape the room has.
        const qsizetype rowBytes = static_cast<qsizetype>(area.width()) * 4;
        if (room->format() != format || room->sizeInBytes() < rowBytes * area.height()) {
            *room = QImage(area.size(), format);
        }
        if (!room->isNull()) {
            result = QImage(room->bits(), area.width(), area.height(), rowBytes, format);
        }
    }
    if (result.isNull() || !enlargePixelsInto(piece, origin, scale, area, result)) {
        return {};
    }
    return result;
}

bool enlargePixelsInto(const QImage& piece, QPointF origin, QSizeF scale, const QRect& area, QImage& target) {
    const bool opaque = piece.format() == QImage::Format_RGB32 || piece.format() == QImage::Format_RGBX8888;
    const bool fits = target.format() == QImage::Format_ARGB32_Premultiplied ||
                      (opaque && target.format() == QImage::Format_RGB32);
    if (piece.isNull() || area.isEmpty() || target.size() != area.size() || !fits || piece.depth() != 32) {
        return false;
    }
    QImage& result = target;
    // A piece in red, green, blue and alpha byte order (how the decoder leaves a bitmap) has its red
    // and blue swapped on the way, which costs nothing here and spares converting the piece first.
    const bool swapped =
        piece.format() == QImage::Format_RGBX8888 || piece.format() == QImage::Format_RGBA8888_Premultiplied;
    const std::size_t lowLane = swapped ? 2 : 0;
    const std::size_t highLane = swapped ? 0 : 2;
    // Kept for each thread that enlarges.
    thread_local TapTable columnTaps;
    thread_local TapTable rowTaps;
    const std::vector<Tap>& columns =
        columnTaps.along(area.left(), area.width(), origin.x(), scale.width(), piece.width());
    const std::vector<Tap>& rows = rowTaps.along(area.top(), area.height(), origin.y(), scale.height(), piece.height());
    // The piece's rows lie far apart in a large bitmap, each on a page of its own, and are seldom in a
    // cache by the time a pan needs them: asking for all of them at once lets their reads from memory
    // overlap instead of each waiting for the last.
    for (int row = rows.front().first; row <= rows.back().second; ++row) {
        const uchar* line = piece.constScanLine(row);
        for (int column = columns.front().first; column <= columns.back().second; column += 16) {
            __builtin_prefetch(line + static_cast<std::ptrdiff_t>(column) * 4);
        }
        __builtin_prefetch(line + static_cast<std::ptrdiff_t>(columns.back().second) * 4);
    }
    const auto channels = static_cast<std::size_t>(area.width()) * 4;
    // Two source rows smoothed along, a channel a lane in the bytes' order in memory.
    std::vector<std::uint16_t> lanes(channels * 2);
    std::array<std::uint16_t*, 2> smoothed{lanes.data(), lanes.data() + channels};
    std::array<int, 2> smoothedRow{-1, -1};
#if defined(__SSE2__)
    // Each column's two weights, once for each of its four channels.
    std::vector<std::uint16_t> columnWeights(channels * 2);
    for (std::size_t column = 0; column < columns.size(); ++column) {
        const auto second = static_cast<std::uint16_t>(columns[column].weight);
        std::fill_n(columnWeights.data() + 8 * (column / 2) + 4 * (column % 2), 4,
                    static_cast<std::uint16_t>(256 - second));
        std::fill_n(columnWeights.data() + channels + 8 * (column / 2) + 4 * (column % 2), 4, second);
    }
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    // For the shuffles, each group of four columns as two pairs: where each pair's pixels are read
    // from, and which of those bytes go into each 16-bit lane of the pair's first and second pixels, in
    // the lanes' order (red and blue traded for a swapped piece). The groups end before the first pair
    // whose pixels lie further apart, or that would read past the piece's row.
    std::size_t groups = 0;
    std::vector<int> pairStarts;
    std::vector<std::uint8_t> shuffles;
    if (hasAvx2) {
        const std::size_t pairs = columns.size() / 4 * 2;
        pairStarts.resize(pairs);
        shuffles.resize(pairs * 32);
        std::size_t pair = 0;
        for (; pair < pairs; ++pair) {
            const int start = columns[2 * pair].first;
            const auto fits = [&](int at) { return at >= start && at < start + 4; };
            const Tap& left = columns[2 * pair];
            const Tap& right = columns[2 * pair + 1];
            if (start + 4 > piece.width() || !fits(left.second) || !fits(right.first) || !fits(right.second)) {
                break;
            }
            pairStarts[pair] = start;
            // The pair's first pixels in the lane's first 16 bytes of its group's 64, its second in the
            // 16 bytes 32 on: the left pair of a group takes the lower half of each 32.
            std::uint8_t* firsts = shuffles.data() + 64 * (pair / 2) + 16 * (pair % 2);
            std::uint8_t* seconds = firsts + 32;
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const Tap& tap = lane < 4 ? left : right;
                std::size_t channel = lane % 4;
                if (channel == 0 || channel == 2) {
                    channel = channel == 0 ? lowLane : highLane;
                }
                firsts[2 * lane] = static_cast<std::uint8_t>((tap.first - start) * 4 + static_cast<int>(channel));
                seconds[2 * lane] = static_cast<std::uint8_t>((tap.second - start) * 4 + static_cast<int>(channel));
                // The lane's upper byte is zero.
                firsts[2 * lane + 1] = 0x80;
                seconds[2 * lane + 1] = 0x80;
            }
        }
        groups = pair / 2;
    }
#endif
    const auto smoothAlong = [&](int row, std::uint16_t* into) {
        const auto* pixels = reinterpret_cast<const quint32*>(piece.constScanLine(row));
        std::size_t column = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (groups > 0) {
            column = smoothRowAvx2(pixels, pairStarts.data(), shuffles.data(), columnWeights.data(),
                                   columnWeights.data() + channels, into, groups);
        }
#endif
#if defined(__SSE2__)
        // Two columns at a time, a channel a 16-bit lane: the same sums as below.
        const __m128i zero = _mm_setzero_si128();
        for (; column + 2 <= columns.size(); column += 2) {
            const Tap& left = columns[column];
            const Tap& right = columns[column + 1];
            const auto pair = [&](int first, int second) {
                const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pixels[first])),
                                                        _mm_cvtsi32_si128(static_cast<int>(pixels[second])));
                return _mm_unpacklo_epi8(both, zero);
            };
            const __m128i firstWeight =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnWeights.data() + 4 * column));
            const __m128i secondWeight = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(columnWeights.data() + channels + 4 * column));
            __m128i blended =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(pair(left.first, right.first), firstWeight),
                                             _mm_mullo_epi16(pair(left.second, right.second), secondWeight)),
                               8);
            if (lowLane != 0) {
                blended = _mm_shufflehi_epi16(_mm_shufflelo_epi16(blended, _MM_SHUFFLE(3, 0, 1, 2)),
                                              _MM_SHUFFLE(3, 0, 1, 2));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(into + 4 * column), blended);
        }
#endif
        for (; column < columns.size(); ++column) {
            const Tap& tap = columns[column];
            const quint32 a = pixels[tap.first];
            const quint32 b = pixels[tap.second];
            const quint32 second = tap.weight;
            const quint32 first = 256 - second;
            const quint32 redBlue = (((a & 0xFF00FF) * first + (b & 0xFF00FF) * second) >> 8) & 0xFF00FF;
            const quint32 alphaGreen = (((a >> 8) & 0xFF00FF) * first + ((b >> 8) & 0xFF00FF) * second) >> 8;
            // Blue, green, red and alpha, as the bytes of a pixel of the result lie on a little-endian
            // machine; the channels are blended alike, so on a big-endian one only their names change.
            std::uint16_t* pixel = into + 4 * column;
            pixel[lowLane] = static_cast<std::uint16_t>(redBlue & 0xFF);
            pixel[1] = static_cast<std::uint16_t>(alphaGreen & 0xFF);
            pixel[highLane] = static_cast<std::uint16_t>(redBlue >> 16);
            pixel[3] = static_cast<std::uint16_t>((alphaGreen >> 16) & 0xFF);
        }
    };
    const auto rowAlong = [&](int row) -> const std::uint16_t* {
        for (std::size_t held = 0; held < 2; ++held) {
            if (smoothedRow[held] == row) {
                return smoothed[held];
            }
        }
        // The rows only grow downwards: the one held longer is not needed again.
        const std::size_t older = smoothedRow[0] < smoothedRow[1] ? 0 : 1;
        smoothAlong(row, smoothed[older]);
        smoothedRow[older] = row;
        return smoothed[older];
    };
    std::uint8_t* const resultBits = result.bits();
    const qsizetype resultStride = result.bytesPerLine();
    // The rows written lie a window's row apart in the backing store, and by the time a pan draws its
    // strip the scroll before it has pushed most of them out of the nearer caches: each row's stores
    // would wait for its lines to be read in turn. Asked for a few rows ahead, the lines are read while
    // the rows before are blended.
    constexpr int rowsAhead = 8;
    const auto prefetchRow = [&](int y) {
        const std::uint8_t* start = resultBits + static_cast<std::ptrdiff_t>(y) * resultStride;
        for (std::size_t channel = 0; channel < channels; channel += 64) {
            __builtin_prefetch(start + channel, 1);
        }
        __builtin_prefetch(start + channels - 1, 1);
    };
    for (int y = 0; y < std::min(rowsAhead, area.height()); ++y) {
        prefetchRow(y);
    }
    for (int y = 0; y < area.height(); ++y) {
        if (y + rowsAhead < area.height()) {
            prefetchRow(y + rowsAhead);
        }
        const Tap& row = rows[static_cast<std::size_t>(y)];
        const std::uint16_t* above = rowAlong(row.first);
        const std::uint16_t* below = rowAlong(row.second);
        const auto lower = static_cast<std::uint16_t>(row.weight);
        const auto upper = static_cast<std::uint16_t>(256 - row.weight);
        std::uint8_t* out = resultBits + static_cast<std::ptrdiff_t>(y) * resultStride;
        // Each sum is at most 255 × 256, so it fits a 16-bit lane.
        std::size_t channel = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (hasAvx2) {
            channel = blendRowsAvx2(above, below, upper, lower, out, channels);
        }
#endif
#if defined(__SSE2__)
        // Spelled out: the compiler's own vectorising of the loop below reloads and spills its
        // registers on every turn.
        const __m128i upperWeight = _mm_set1_epi16(static_cast<short>(upper));
        const __m128i lowerWeight = _mm_set1_epi16(static_cast<short>(lower));
        for (; channel + 16 <= channels; channel += 16) {
            const auto* first = reinterpret_cast<const __m128i*>(above + channel);
            const auto* second = reinterpret_cast<const __m128i*>(below + channel);
            const __m128i low =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_loadu_si128(first), upperWeight),
                                             _mm_mullo_epi16(_mm_loadu_si128(second), lowerWeight)),
                               8);
            const __m128i high =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_loadu_si128(first + 1), upperWeight),
                                             _mm_mullo_epi16(_mm_loadu_si128(second + 1), lowerWeight)),
                               8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + channel), _mm_packus_epi16(low, high));
        }
#endif
        for (; channel < channels; ++channel) {
            out[channel] = static_cast<std::uint8_t>(
                static_cast<std::uint16_t>(above[channel] * upper + below[channel] * lower) >> 8);
        }
    }
    return true;
}

namespace {

QFont noticeFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

} // namespace

QString imagePreviewZoomLabel(const ImagePreviewZoom& zoom) {
    if (zoom.isFit()) {
        return qtText(ImagePreviewText::fit);
    }
    if (zoom.isActual()) {
        return QStringLiteral("100%");
    }
    const double percent = std::round(zoom.customScale().value_or(1.0) * 100);
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

double imagePreviewFitScale(const ImagePreviewLoadState& before, const ImagePreviewLoadState& after, double width,
                            double height) {
    const double usableWidth = std::max(width - 2 * margin, 1.0);
    const double usableHeight = std::max(height - 2 * margin, 1.0);
    std::optional<double> scale;
    for (const ImagePreviewLoadState* state : {&before, &after}) {
        if (const DecodedImagePreview* preview = state->readyPreview()) {
            if (preview->originalWidth < 1 || preview->originalHeight < 1) {
                continue;
            }
            const double side = std::min(usableWidth / preview->originalWidth, usableHeight / preview->originalHeight);
            scale = scale ? std::min(*scale, side) : side;
        }
    }
    return scale.value_or(1.0);
}

int imagePreviewNoticeHeight(const ImagePreviewLoadState& before, const ImagePreviewLoadState& after,
                             double paneWidth, const QFont& font) {
    const QFontMetricsF metrics(noticeFont(font));
    const double width = std::max(paneWidth - 16, 60.0);
    int height = 0;
    for (const ImagePreviewLoadState* state : {&before, &after}) {
        if (const DecodedImagePreview* preview = state->readyPreview(); preview != nullptr && preview->notice) {
            const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap,
                                                       QString::fromStdString(*preview->notice));
            height = std::max(height, static_cast<int>(std::ceil(bounds.height())) + 16);
        }
    }
    return height;
}

double imagePreviewMagnifiedRatio(double current, double magnification) {
    const double factor = std::max(1 + magnification, 0.01);
    double ratio = current * factor;
    ratio = std::max(ratio, std::min(current, RepositoryImagePreviewStore::minimumZoomScale));
    ratio = std::min(ratio, std::max(current, RepositoryImagePreviewStore::maximumZoomScale));
    return ratio;
}

// MARK: canvas

namespace {

// The canvas's view, which tells the canvas where a paint of it is redirected to: the window's pixels
// that a pan's strip is written into without a painter.
class CanvasViewport final : public QWidget {
public:
    using QWidget::QWidget;
    using QWidget::redirected;
};

} // namespace

ImagePreviewCanvas::ImagePreviewCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("vandrel.imagePreview.canvas"));
    setViewport(new CanvasViewport);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(new CanvasScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new CanvasScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->grabGesture(Qt::PinchGesture);
}

void ImagePreviewCanvas::setPreview(const DecodedImagePreview* preview) {
    if (preview == nullptr) {
        image_ = QImage();
        opaque_ = false;
        originalWidth_ = 0;
        originalHeight_ = 0;
    } else {
        image_ = preview->image;
        opaque_ = preview->opaque;
        originalWidth_ = preview->originalWidth;
        originalHeight_ = preview->originalHeight;
    }
    relayout();
}

void ImagePreviewCanvas::setZoom(const ImagePreviewZoom& zoom) {
    if (zoom_ != zoom) {
        zoom_ = zoom;
        relayout();
    }
}

void ImagePreviewCanvas::setFitScale(double fitScale) {
    if (fitScale_ != fitScale) {
        fitScale_ = fitScale;
        relayout();
    }
}

void ImagePreviewCanvas::setBackground(ImagePreviewBackground background) {
    if (background_ != background) {
        background_ = background;
        backgroundColour_ = QColor();
        viewport()->update();
    }
}

void ImagePreviewCanvas::setPresented(bool presented) {
    setVisible(presented);
}

void ImagePreviewCanvas::resetScrollPosition() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    reportedScale_ = 0.0;
    relayout();
}

double ImagePreviewCanvas::backingScale() const {
    const double scale = devicePixelRatioF();
    return scale > 0 ? scale : 2.0;
}

double ImagePreviewCanvas::drawingScale() const {
    if (zoom_.isFit()) {
        return fitScale_;
    }
    if (zoom_.isActual()) {
        return 1.0 / backingScale();
    }
    return zoom_.customScale().value_or(1.0) / backingScale();
}

QPoint ImagePreviewCanvas::scrollOrigin() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QRectF ImagePreviewCanvas::imageRect() const {
    const QPointF origin((document_.width() - imageSize_.width()) * 0.5 - horizontalScrollBar()->value(),
                         (document_.height() - imageSize_.height()) * 0.5 - verticalScrollBar()->value());
    return {origin, imageSize_};
}

void ImagePreviewCanvas::relayout() {
    if (image_.isNull()) {
        viewport()->update();
        return;
    }
    const double ratio = ratioShown();
    if (ratio != reportedScale_) {
        reportedScale_ = ratio;
        // Reported on the next turn, never from inside the layout that the store's answer would redo.
        if (!reportQueued_) {
            reportQueued_ = true;
            QTimer::singleShot(0, this, [canvas = QPointer<ImagePreviewCanvas>(this)] {
                if (canvas) {
                    canvas->reportQueued_ = false;
                    if (canvas->onScaleChanged) {
                        canvas->onScaleChanged(canvas->reportedScale_);
                    }
                }
            });
        }
    }
    const double scale = drawingScale();
    imageSize_ = QSizeF(originalWidth_ * scale, originalHeight_ * scale);
    const QSize visible = viewport()->size();
    document_ = QSizeF(std::max<double>(visible.width(), imageSize_.width() + 2 * margin),
                       std::max<double>(visible.height(), imageSize_.height() + 2 * margin));
    // The scroll bars keep the visible origin, lowered into the new document.
    // Less than half a pixel over is no reason to scroll.
    const auto range = [](double document, int shown) {
        return std::max(0, static_cast<int>(std::lround(document)) - shown);
    };
    horizontalScrollBar()->setRange(0, range(document_.width(), visible.width()));
    verticalScrollBar()->setRange(0, range(document_.height(), visible.height()));
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setPageStep(visible.height());
    horizontalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setSingleStep(24);
    viewport()->update();
}

void ImagePreviewCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ImagePreviewCanvas::scrollContentsBy(int dx, int dy) {
    // The pixels already drawn move; only the strips they leave are drawn anew.
    viewport()->scroll(dx, dy);
}

void ImagePreviewCanvas::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        backgroundColour_ = QColor();
        viewport()->update();
    }
}

void ImagePreviewCanvas::paintEvent(QPaintEvent* event) {
    // Begun only when something is drawn through it: a pan's strip of an opaque picture is written
    // straight into the window's pixels, and setting a painter up costs a part of what writing it does.
    std::optional<QPainter> painter;
    const QPoint origin = scrollOrigin();
    // A scroll in both directions exposes two strips; their bounding rectangle would be the whole view.
    for (const QRect& exposed : event->region()) {
        paintArea(painter, exposed, origin);
    }
}

QColor ImagePreviewCanvas::backgroundColour() {
    // The surface colour is read from the design's assets, which costs more than the strip a pan
    // draws; it is kept until the palette, the style or the background changes.
    if (!backgroundColour_.isValid()) {
        switch (background_) {
        case ImagePreviewBackground::checkerboard:
            backgroundColour_ = surfaceColour(*this, VandrelDesign::ColorRole::surface);
            break;
        case ImagePreviewBackground::light:
            backgroundColour_ = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
            break;
        case ImagePreviewBackground::dark:
            backgroundColour_ = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
            break;
        }
    }
    return backgroundColour_;
}

void ImagePreviewCanvas::paintArea(std::optional<QPainter>& painter, const QRect& exposed, const QPoint& origin) {
    const auto begun = [&]() -> QPainter& {
        if (!painter) {
            painter.emplace(viewport());
        }
        return *painter;
    };
    // The image's rectangle where `origin` of the document is at (0, 0).
    const QRectF target(QPointF((document_.width() - imageSize_.width()) * 0.5 - origin.x(),
                                (document_.height() - imageSize_.height()) * 0.5 - origin.y()),
                        imageSize_);
    const QRectF shown = image_.isNull() ? QRectF() : target.intersected(QRectF(exposed));
    const QColor background = backgroundColour();
    if (opaque_ && !shown.isEmpty()) {
        // The whole pixels an opaque picture covers need no background under them; the pixels its
        // edges only partly cover get it, as the picture is not drawn antialiased.
        const QRect covered(QPoint(static_cast<int>(std::ceil(shown.left())), static_cast<int>(std::ceil(shown.top()))),
                            QPoint(static_cast<int>(std::floor(shown.right())) - 1,
                                   static_cast<int>(std::floor(shown.bottom())) - 1));
        for (const QRect& part : QRegion(exposed) - QRegion(covered)) {
            begun().fillRect(part, background);
        }
    } else {
        begun().fillRect(exposed, background);
    }
    if (shown.isEmpty()) {
        return;
    }
    // Under an opaque picture the checkerboard would never show.
    if (background_ == ImagePreviewBackground::checkerboard && !opaque_) {
        const double ratio = viewport()->devicePixelRatioF();
        if (checker_.isNull() || checker_.devicePixelRatio() != ratio) {
            checker_ = checkerPattern(ratio);
        }
        // The squares, aligned to the document's origin, as one pattern filling the shown part only.
        QBrush squares(checker_);
        squares.setTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
        begun().fillRect(shown, squares);
    }
    const double scaleX = target.width() / image_.width();
    const double scaleY = target.height() / image_.height();
    if (scaleX <= 0 || scaleY <= 0) {
        return;
    }
    // Only the bitmap's pixels under the exposed area are scaled, never the whole bitmap: the whole
    // source pixels the area covers, and one more on each side, so that smoothing at the edges of a
    // strip reads the same neighbours as a draw of the whole view would.
    const int left = std::max(0, static_cast<int>(std::floor((shown.left() - target.left()) / scaleX)) - 1);
    const int top = std::max(0, static_cast<int>(std::floor((shown.top() - target.top()) / scaleY)) - 1);
    const int right =
        std::min(image_.width(), static_cast<int>(std::ceil((shown.right() - target.left()) / scaleX)) + 1);
    const int bottom =
        std::min(image_.height(), static_cast<int>(std::ceil((shown.bottom() - target.top()) / scaleY)) + 1);
    if (right <= left || bottom <= top) {
        return;
    }
    const QRect source(left, top, right - left, bottom - top);
    // Placed by whole source pixels, so that every area samples the bitmap where a draw of the whole
    // view would.
    const QRectF drawn(target.left() + left * scaleX, target.top() + top * scaleY, source.width() * scaleX,
                       source.height() * scaleY);
    const double deviceRatio = viewport()->devicePixelRatioF();
    const QSizeF deviceScale(scaleX * deviceRatio, scaleY * deviceRatio);
    if (deviceScale.width() >= 1 && deviceScale.height() >= 1 &&
        (deviceScale.width() > 1 || deviceScale.height() > 1)) {
        // Enlarged, each device pixel is smoothed from the two by two source pixels around it here,
        // for the device pixels a fill of the shown part covers (edges rounded as Qt rounds them), and
        // copied onto the view unscaled: a pan's strip then costs a small part of what a scaled draw
        // of it does (see enlargedPixels).
        const QRectF onDevice(shown.topLeft() * deviceRatio, shown.size() * deviceRatio);
        const auto edge = [](double at) { return static_cast<int>(std::floor(at + 0.5)); };
        const QRect pixels(QPoint(edge(onDevice.left()), edge(onDevice.top())),
                           QPoint(edge(onDevice.right()) - 1, edge(onDevice.bottom()) - 1));
        if (pixels.isEmpty()) {
            return;
        }
        const QImage piece = pieceOf(source);
        if (opaque_) {
            // An opaque picture's pixels go straight into the window's pixels where they can, as
            // drawing them would leave them, rather than into an image of their own that is then copied.
            if (QImage backing = backingPixels(painter ? &*painter : nullptr, pixels);
                !backing.isNull() &&
                enlargePixelsInto(piece, drawn.topLeft() * deviceRatio, deviceScale, pixels, backing)) {
                return;
            }
        }
        QImage enlarged =
            enlargedPixels(piece, drawn.topLeft() * deviceRatio, deviceScale, pixels, &enlargedRoom_);
        if (enlarged.isNull()) {
            return;
        }
        enlarged.setDevicePixelRatio(deviceRatio);
        begun().drawImage(QPointF(pixels.topLeft()) / deviceRatio, enlarged);
        return;
    }
    QPainter& drawing = begun();
    drawing.save();
    drawing.setRenderHint(QPainter::SmoothPixmapTransform);
    // Qt shares a smooth scaled fill of many rows out to its thread pool by rows, however short they
    // are; for a strip of a few hundred short rows, waking the pool costs more than the drawing. A
    // small area is drawn in bands of 64 rows, which Qt draws on this thread.
    if (shown.width() * shown.height() * deviceRatio * deviceRatio <= smallArea) {
        const double bandHeight = unsharedRows / deviceRatio;
        for (double y = shown.top(); y < shown.bottom(); y += bandHeight) {
            drawing.setClipRect(QRectF(shown.left(), y, shown.width(), std::min(bandHeight, shown.bottom() - y)));
            drawing.drawImage(drawn, image_, QRectF(source));
        }
    } else {
        drawing.setClipRect(shown);
        drawing.drawImage(drawn, image_, QRectF(source));
    }
    drawing.restore();
}

QImage ImagePreviewCanvas::backingPixels(const QPainter* painter, const QRect& pixels) const {
    // Only the raster engine painting an image, such as the window's backing store, with nothing of its
    // own in the way: no clip, no transform beyond the widget's place and the device pixel ratio, plain
    // drawing over, and a format that holds the opaque pixels as they are. Without a painter, the image
    // is the one a painter begun on the view would paint, at the view's place in it.
    const double ratio = viewport()->devicePixelRatioF();
    QPaintDevice* device = nullptr;
    QPaintEngine* engine = nullptr;
    QPointF place;
    if (painter != nullptr) {
        engine = painter->paintEngine();
        if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter->hasClipping() ||
            painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1.0) {
            return {};
        }
        device = engine->paintDevice();
        const QTransform transform = painter->deviceTransform();
        if (transform.type() > QTransform::TxScale || transform.m11() != ratio || transform.m22() != ratio) {
            return {};
        }
        place = QPointF(transform.dx(), transform.dy());
    } else {
        QPoint offset;
        device = static_cast<const CanvasViewport*>(viewport())->redirected(&offset);
        engine = device != nullptr ? device->paintEngine() : nullptr;
        if (engine == nullptr || engine->type() != QPaintEngine::Raster || device->devicePixelRatio() != ratio) {
            return {};
        }
        place = QPointF(-offset) * ratio;
    }
    if (device == nullptr || device->devType() != QInternal::Image || place.x() != std::floor(place.x()) ||
        place.y() != std::floor(place.y())) {
        return {};
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const QRect placed = pixels.translated(static_cast<int>(place.x()), static_cast<int>(place.y()));
    // A paint may change only its region, less what covers the widget; where the pixels reach past it,
    // they are drawn, which Qt clips.
    const QRegion allowed = engine->systemClip();
    if (!image->rect().contains(placed) ||
        (!allowed.isEmpty() && allowed.intersected(placed) != QRegion(placed))) {
        return {};
    }
    // A painter's engine detached the image when it began; without one, the bits are detached here, so
    // that either way they are the image's own.
    return QImage(image->bits() + static_cast<qsizetype>(placed.top()) * image->bytesPerLine() +
                      static_cast<qsizetype>(placed.left()) * 4,
                  placed.width(), placed.height(), image->bytesPerLine(), image->format());
}

QImage ImagePreviewCanvas::pieceOf(const QRect& source) const {
    const QImage::Format wanted = opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (image_.depth() != 32) {
        return image_.copy(source).convertToFormat(wanted);
    }
    // The bitmap's own rows, read in place: only a conversion writes. Premultiplied pixels of an opaque
    // picture all have full alpha, so they read as the same bytes without alpha.
    const auto rowsAs = [&](QImage::Format format) {
        return QImage(image_.constScanLine(source.top()) + static_cast<std::ptrdiff_t>(source.left()) * 4,
                      source.width(), source.height(), image_.bytesPerLine(), format);
    };
    switch (image_.format()) {
    case QImage::Format_RGB32:
        return rowsAs(QImage::Format_RGB32);
    case QImage::Format_ARGB32_Premultiplied:
        return rowsAs(opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // Their red and blue are swapped while enlarging, by where they lie in a little-endian word.
    case QImage::Format_RGBX8888:
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            return rowsAs(QImage::Format_RGBX8888);
        }
        break;
    case QImage::Format_RGBA8888_Premultiplied:
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            return rowsAs(opaque_ ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888_Premultiplied);
        }
        break;
    default:
        break;
    }
    return rowsAs(image_.format()).convertToFormat(wanted);
}

void ImagePreviewCanvas::magnify(double magnification) {
    if (!onMagnify) {
        return;
    }
    double current = 1.0;
    if (const std::optional<double> custom = zoom_.customScale()) {
        current = *custom;
    } else if (zoom_.isFit()) {
        current = fitScale_ * backingScale();
    }
    onMagnify(imagePreviewMagnifiedRatio(current, magnification));
}

void ImagePreviewCanvas::wheelEvent(QWheelEvent* event) {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const int steps = event->angleDelta().y();
        if (steps != 0) {
            // One notch of the wheel zooms as a pinch of a quarter.
            magnify(std::pow(1.25, steps / 120.0) - 1);
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool ImagePreviewCanvas::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// MARK: pane

class ImagePreviewPane final : public QWidget {
public:
    static constexpr int titleInset = 12;

    ImagePreviewPane(ImagePreviewVersion version, QWidget* parent) : QWidget(parent), version_(version) {
        const QString prefix = version == ImagePreviewVersion::before ? QStringLiteral("vandrel.imagePreview.before")
                                                                      : QStringLiteral("vandrel.imagePreview.after");
        setObjectName(prefix);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);

        auto* header = new QWidget(this);
        header->setFixedHeight(48);
        auto* headerStack = new QVBoxLayout(header);
        headerStack->setContentsMargins(titleInset, 0, titleInset, 0);
        headerStack->setSpacing(3);
        headerStack->addStretch(1);
        title_ = plainLabel(header, "");
        title_->setObjectName(prefix + QStringLiteral(".title"));
        QFont titleFont = title_->font();
        titleFont.setWeight(QFont::DemiBold);
        title_->setFont(titleFont);
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        details_ = plainLabel(header, "");
        details_->setObjectName(prefix + QStringLiteral(".details"));
        details_->setForegroundRole(QPalette::PlaceholderText);
        details_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        headerStack->addWidget(title_);
        headerStack->addWidget(details_);
        headerStack->addStretch(1);
        stack->addWidget(header);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        line->setForegroundRole(QPalette::Mid);
        stack->addWidget(line);

        content_ = new QStackedWidget(this);
        // Ready: the canvas and the notice strip.
        auto* ready = new QWidget(content_);
        auto* readyStack = new QVBoxLayout(ready);
        readyStack->setContentsMargins(0, 0, 0, 0);
        readyStack->setSpacing(0);
        canvas_ = new ImagePreviewCanvas(ready);
        canvas_->setObjectName(prefix + QStringLiteral(".canvas"));
        readyStack->addWidget(canvas_, 1);
        notice_ = plainLabel(ready, "");
        notice_->setObjectName(prefix + QStringLiteral(".notice"));
        notice_->setAlignment(Qt::AlignCenter);
        notice_->setWordWrap(true);
        notice_->setContentsMargins(8, 0, 8, 0);
        notice_->setFont(noticeFont(notice_->font()));
        notice_->setAutoFillBackground(true);
        notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        readyStack->addWidget(notice_);
        content_->addWidget(ready);

        // Loading.
        auto* loading = new QWidget(content_);
        auto* loadingStack = new QVBoxLayout(loading);
        loadingStack->addStretch(1);
        spinner_ = new QProgressBar(loading);
        spinner_->setRange(0, 0);
        spinner_->setTextVisible(false);
        spinner_->setFixedSize(120, 6);
        loadingStack->addWidget(spinner_, 0, Qt::AlignHCenter);
        loadingText_ = plainLabel(loading, "");
        loadingText_->setObjectName(prefix + QStringLiteral(".loading"));
        loadingText_->setAlignment(Qt::AlignCenter);
        loadingStack->addWidget(loadingText_);
        loadingStack->addStretch(1);
        content_->addWidget(loading);

        // Unavailable: the refusal, with the way to the raw diff.
        auto* scroller = new QScrollArea(content_);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        auto* unavailable = new QWidget(scroller);
        auto* unavailableStack = new QVBoxLayout(unavailable);
        unavailableStack->setContentsMargins(24, 24, 24, 24);
        unavailableStack->setSpacing(10);
        unavailableStack->addStretch(1);
        unavailableIcon_ = new QLabel(unavailable);
        unavailableIcon_->setAlignment(Qt::AlignCenter);
        unavailableTitle_ = plainLabel(unavailable, "");
        unavailableTitle_->setObjectName(prefix + QStringLiteral(".unavailableTitle"));
        QFont headline = unavailableTitle_->font();
        headline.setWeight(QFont::DemiBold);
        unavailableTitle_->setFont(headline);
        unavailableMessage_ = plainLabel(unavailable, "");
        unavailableMessage_->setObjectName(prefix + QStringLiteral(".unavailableMessage"));
        unavailableMessage_->setWordWrap(true);
        unavailableMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        unavailableMessage_->setForegroundRole(QPalette::PlaceholderText);
        unavailableHint_ = plainLabel(unavailable, "");
        unavailableHint_->setObjectName(prefix + QStringLiteral(".unavailableHint"));
        unavailableHint_->setWordWrap(true);
        unavailableHint_->setForegroundRole(QPalette::PlaceholderText);
        for (QLabel* label : {unavailableTitle_, unavailableMessage_, unavailableHint_}) {
            label->setAlignment(Qt::AlignCenter);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        unavailableStack->addWidget(unavailableIcon_);
        unavailableStack->addWidget(unavailableTitle_);
        unavailableStack->addWidget(unavailableMessage_);
        unavailableStack->addWidget(unavailableHint_);
        unavailableStack->addStretch(1);
        scroller->setWidget(unavailable);
        content_->addWidget(scroller);

        content_->addWidget(new QWidget(content_));
        stack->addWidget(content_, 1);
    }

    ImagePreviewCanvas* canvas() const noexcept { return canvas_; }

    void show(const QString& title, const ImagePreviewLoadState& state, bool presented, int noticeHeight) {
        // A caption wider than the pane is cut in its middle, keeping both ends of a long name; the
        // help has it whole. The pane's width is set before it is shown.
        title_->setText(presented ? title_->fontMetrics().elidedText(title, Qt::ElideMiddle,
                                                                     std::max(0, width() - 2 * titleInset))
                                  : QString());
        title_->setToolTip(presented ? plainToolTip(title) : QString());
        const DecodedImagePreview* preview = state.readyPreview();
        if (presented && preview != nullptr) {
            const QString facts = QStringLiteral("%1 \u00D7 %2 \u00B7 %3 \u00B7 %4")
                                      .arg(preview->originalWidth)
                                      .arg(preview->originalHeight)
                                      .arg(QLocale().formattedDataSize(preview->byteCount, 1,
                                                                       QLocale::DataSizeSIFormat))
                                      .arg(QString::fromStdString(preview->format));
            details_->setText(facts);
            details_->setToolTip(facts);
        } else {
            // The header keeps its height.
            details_->setText(QStringLiteral(" "));
            details_->setToolTip({});
        }
        if (preview != nullptr) {
            content_->setCurrentIndex(0);
            canvas_->setPreview(preview);
            canvas_->setPresented(presented);
            canvas_->setAccessibleName(presented ? QStringLiteral("%1, %2 by %3 pixels")
                                                       .arg(title)
                                                       .arg(preview->originalWidth)
                                                       .arg(preview->originalHeight)
                                                 : QString());
            notice_->setVisible(noticeHeight > 0);
            notice_->setFixedHeight(std::max(noticeHeight, 0));
            notice_->setText(presented && preview->notice ? QString::fromStdString(*preview->notice) : QString());
            QPalette colours = notice_->palette();
            colours.setColor(QPalette::Window, surfaceColour(*this, VandrelDesign::ColorRole::surfaceRaised));
            notice_->setPalette(colours);
            return;
        }
        canvas_->setPreview(nullptr);
        if (state.isLoading()) {
            content_->setCurrentIndex(1);
            spinner_->setVisible(presented);
            loadingText_->setText(presented ? qtText(ImagePreviewText::preparing) : QString());
        } else if (const std::string* message = state.unavailableMessage()) {
            content_->setCurrentIndex(presented ? 2 : 3);
            unavailableIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(28, 28));
            unavailableTitle_->setText(qtText(ImagePreviewText::unavailableTitle));
            unavailableMessage_->setText(QString::fromStdString(*message));
            unavailableHint_->setText(qtText(ImagePreviewText::chooseRaw));
        } else {
            content_->setCurrentIndex(3);
        }
    }

    ImagePreviewVersion version() const noexcept { return version_; }

private:
    ImagePreviewVersion version_;
    QLabel* title_;
    QLabel* details_;
    QStackedWidget* content_;
    ImagePreviewCanvas* canvas_;
    QLabel* notice_;
    QProgressBar* spinner_;
    QLabel* loadingText_;
    QLabel* unavailableIcon_;
    QLabel* unavailableTitle_;
    QLabel* unavailableMessage_;
    QLabel* unavailableHint_;
};

// MARK: surface

ImagePreviewSurface::ImagePreviewSurface(RepositoryImagePreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("vandrel.imagePreview.surface"));
    setAutoFillBackground(true);
    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("vandrel.imagePreview.versionPicker"));
    picker_->setAccessibleName(qtText(ImagePreviewText::versionPicker));
    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(10, 4, 10, 4);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker_);
    group->setExclusive(true);
    for (const ImagePreviewVersion version : {ImagePreviewVersion::before, ImagePreviewVersion::after}) {
        auto* button = new QToolButton(picker_);
        button->setObjectName(version == ImagePreviewVersion::before
                                  ? QStringLiteral("vandrel.imagePreview.versionPicker.before")
                                  : QStringLiteral("vandrel.imagePreview.versionPicker.after"));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        group->addButton(button);
        segments->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, version] { store_.setVersion(version); });
        pickerButtons_[slot(version)] = button;
        panes_[slot(version)] = new ImagePreviewPane(version, this);
        ImagePreviewCanvas* canvas = panes_[slot(version)]->canvas();
        canvas->onMagnify = [this](double ratio) { store_.setZoom(ImagePreviewZoom::custom(ratio)); };
        canvas->onScaleChanged = [this](double ratio) { store_.setEffectiveZoom(ratio); };
    }
    divider_ = new QFrame(this);
    static_cast<QFrame*>(divider_)->setFrameShape(QFrame::VLine);
    divider_->setForegroundRole(QPalette::Mid);
    connect(&store_, &RepositoryImagePreviewStore::changed, this, &ImagePreviewSurface::refresh);
    refresh();
}

ImagePreviewCanvas* ImagePreviewSurface::canvas(ImagePreviewVersion version) const {
    return panes_[slot(version)]->canvas();
}

QWidget* ImagePreviewSurface::pane(ImagePreviewVersion version) const {
    return panes_[slot(version)];
}

bool ImagePreviewSurface::isPaneShown(ImagePreviewVersion version) const {
    const QWidget* shown = panes_[slot(version)];
    return shown->isVisibleTo(this) && shown->width() > 0;
}

void ImagePreviewSurface::setPresented(bool presented) {
    if (presented_ != presented) {
        presented_ = presented;
        refresh();
    }
}

void ImagePreviewSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ImagePreviewSurface::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

void ImagePreviewSurface::refresh() {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, surfaceColour(*this, VandrelDesign::ColorRole::surface));
    if (colours != palette()) {
        setPalette(colours);
    }
    const std::optional<FilePreviewSnapshot>& snapshot = store_.snapshot();
    QByteArray identity;
    if (snapshot) {
        for (const FilePreviewSide* side : {&snapshot->before, &snapshot->after}) {
            if (side->path) {
                identity.append(reinterpret_cast<const char*>(side->path->bytes.data()),
                                static_cast<qsizetype>(side->path->bytes.size()));
            }
            identity.append('\0');
        }
    }
    if (identity != canvasIdentity_) {
        // Another file starts at the top left.
        canvasIdentity_ = identity;
        for (ImagePreviewPane* pane : panes_) {
            pane->canvas()->resetScrollPosition();
        }
    }
    pickerButtons_[slot(store_.version())]->setChecked(true);
    relayout();
}

void ImagePreviewSurface::relayout() {
    const ImagePreviewLoadState& before = store_.before();
    const ImagePreviewLoadState& after = store_.after();
    const double width = this->width();
    const double height = this->height();
    const bool beforePresent = !before.isAbsent();
    const bool afterPresent = !after.isAbsent();
    const bool sideBySide = beforePresent && afterPresent && width >= imagePreviewSideBySideWidth;
    const bool showsBefore =
        beforePresent && (sideBySide || !afterPresent || store_.version() == ImagePreviewVersion::before);
    const bool showsAfter =
        afterPresent && (sideBySide || !beforePresent || store_.version() == ImagePreviewVersion::after);
    const bool picker = !sideBySide && beforePresent && afterPresent && store_.snapshot().has_value();
    const int pickerHeight = !sideBySide && beforePresent && afterPresent ? imagePreviewPickerHeight : 0;
    // Side by side, the narrower of the two whole-pixel panes is the one the pictures must fit.
    const double paneWidth = sideBySide ? std::floor((width - 1) * 0.5) : width;
    const int noticeHeight = imagePreviewNoticeHeight(before, after, paneWidth, font());
    fitScale_ = imagePreviewFitScale(before, after, paneWidth, height - pickerHeight - imagePreviewHeaderHeight - noticeHeight);

    picker_->setVisible(picker);
    picker_->setGeometry(0, 0, static_cast<int>(width), imagePreviewPickerHeight);
    // A comparison names its sides by their references, whose "&" stays a character; a name wider than
    // its half of the picker is cut in the middle and given whole as help.
    const QString beforeLabel = store_.snapshot() ? QString::fromStdString(store_.snapshot()->before.label)
                                                  : qtText(ImagePreviewText::before);
    const QString afterLabel = store_.snapshot() ? QString::fromStdString(store_.snapshot()->after.label)
                                                 : qtText(ImagePreviewText::after);
    const int segmentText = std::max(0, (static_cast<int>(width) - 20) / 2 - 16);
    for (const auto& [button, label] :
         {std::pair{pickerButtons_[0], beforeLabel}, std::pair{pickerButtons_[1], afterLabel}}) {
        button->setText(literalTitle(
            width > 0 ? button->fontMetrics().elidedText(label, Qt::ElideMiddle, segmentText) : label));
        button->setToolTip(plainToolTip(label));
    }
    const int top = pickerHeight;
    const int paneHeight = std::max(0, static_cast<int>(height) - top);
    const int firstWidth = sideBySide ? static_cast<int>(std::floor(paneWidth)) : static_cast<int>(width);
    const int secondWidth = sideBySide ? static_cast<int>(width) - 1 - firstWidth : static_cast<int>(width);
    ImagePreviewPane* beforePane = panes_[0];
    ImagePreviewPane* afterPane = panes_[1];
    const auto place = [&](ImagePreviewPane* pane, bool shown, int x, int paneWidthPixels, const QString& title,
                           const ImagePreviewLoadState& state) {
        // A hidden pane keeps its canvas at zero width, so showing it again rebuilds nothing.
        pane->setGeometry(x, top, shown ? paneWidthPixels : 0, paneHeight);
        pane->setVisible(shown);
        pane->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        const bool presented = shown && presented_;
        pane->canvas()->setZoom(store_.zoom());
        pane->canvas()->setFitScale(fitScale_);
        pane->canvas()->setBackground(store_.background());
        pane->show(title, state, presented, noticeHeight);
    };
    const std::optional<FilePreviewSnapshot>& snapshot = store_.snapshot();
    const QString beforeTitle = snapshot ? QString::fromStdString(snapshot->before.label) : qtText(ImagePreviewText::before);
    const QString afterTitle = snapshot ? QString::fromStdString(snapshot->after.label) : qtText(ImagePreviewText::after);
    place(beforePane, showsBefore, 0, firstWidth, beforeTitle, before);
    divider_->setVisible(sideBySide);
    divider_->setGeometry(firstWidth, top, 1, paneHeight);
    place(afterPane, showsAfter, sideBySide ? firstWidth + 1 : 0, secondWidth, afterTitle, after);
}

// MARK: options

ImagePreviewOptions::ImagePreviewOptions(RepositoryImagePreviewStore& store, bool compact, QWidget* parent)
    : QToolButton(parent), store_(store), compact_(compact) {
    setObjectName(QStringLiteral("vandrel.imagePreview.options"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("vandrel.imagePreview.optionsMenu"));
    const auto command = [this](std::string_view title, const char* name) {
        QAction* action = menu_->addAction(qtText(title));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    zoomToFit_ = command(ImagePreviewText::zoomToFit, "vandrel.imagePreview.zoomToFit");
    actualSize_ = command(ImagePreviewText::actualSize, "vandrel.imagePreview.actualSize");
    zoomIn_ = command(ImagePreviewText::zoomIn, "vandrel.imagePreview.zoomIn");
    zoomOut_ = command(ImagePreviewText::zoomOut, "vandrel.imagePreview.zoomOut");
    connect(zoomToFit_, &QAction::triggered, this, [this] { store_.setZoom(ImagePreviewZoom::fit()); });
    connect(actualSize_, &QAction::triggered, this, [this] { store_.setZoom(ImagePreviewZoom::actual()); });
    connect(zoomIn_, &QAction::triggered, this,
            [this] { store_.zoomBy(RepositoryImagePreviewStore::zoomInFactor); });
    connect(zoomOut_, &QAction::triggered, this,
            [this] { store_.zoomBy(RepositoryImagePreviewStore::zoomOutFactor); });
    menu_->addSeparator();
    menu_->addSection(qtText(ImagePreviewText::background));
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    const std::array<std::pair<ImagePreviewBackground, std::pair<std::string_view, const char*>>, 3> choices{{
        {ImagePreviewBackground::checkerboard, {ImagePreviewText::checkerboard, "vandrel.imagePreview.background.checkerboard"}},
        {ImagePreviewBackground::light, {ImagePreviewText::light, "vandrel.imagePreview.background.light"}},
        {ImagePreviewBackground::dark, {ImagePreviewText::dark, "vandrel.imagePreview.background.dark"}},
    }};
    for (std::size_t index = 0; index < choices.size(); ++index) {
        const auto& [background, text] = choices[index];
        QAction* action = command(text.first, text.second);
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, background = background] {
            if (!applying_) {
                store_.setBackground(background);
            }
        });
        backgrounds_[index] = action;
    }
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &ImagePreviewOptions::refresh);
    connect(&store_, &RepositoryImagePreviewStore::changed, this, &ImagePreviewOptions::refresh);
    refresh();
}

QAction* ImagePreviewOptions::backgroundAction(ImagePreviewBackground background) const {
    return backgrounds_[static_cast<std::size_t>(background)];
}

void ImagePreviewOptions::refresh() {
    applying_ = true;
    const QString label = imagePreviewZoomLabel(store_.zoom());
    // The compact button shows a magnifier where the theme has one, else the label.
    const QIcon magnifier = QIcon::fromTheme(QStringLiteral("zoom-in"));
    if (compact_ && !magnifier.isNull()) {
        setIcon(magnifier);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        setText(label);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    setToolTip(QStringLiteral("Preview Options \u00B7 ") + label + QStringLiteral(" \u00B7 Zoom and Background"));
    setAccessibleName(QStringLiteral("Preview Options, ") + label);
    actualSize_->setEnabled(store_.canShowActualSize());
    backgroundAction(store_.background())->setChecked(true);
    applying_ = false;
}

} // namespace vandrel

#include "moc_ImagePreviewSurface.cpp"
