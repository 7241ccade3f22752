#include "VandrelUI/Diff/ImagePreviewSurface.hpp"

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
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

constexpr double margin = 16;
constexpr int checkerSquare = 12;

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
// goes rather than the whole bar: a pan moves the handle by a pixel or two, and redrawing the whole
// bar would cost more than the strip of picture the pan exposes. What it paints is the same.
class CanvasScrollBar final : public QScrollBar {
public:
    CanvasScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        if (change != SliderValueChange || drawnHandle_.isNull() ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0) {
            QScrollBar::sliderChange(change);
            return;
        }
        // Room for the handle's outline and shadow.
        constexpr int outline = 3;
        update(drawnHandle_.united(handle()).adjusted(-outline, -outline, outline, outline));
    }
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        drawnHandle_ = handle();
    }

private:
    QRect handle() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

    // The handle as the last paint drew it.
    QRect drawnHandle_;
};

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

ImagePreviewCanvas::ImagePreviewCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("vandrel.imagePreview.canvas"));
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
        dropTile();
        viewport()->update();
    }
}

void ImagePreviewCanvas::setPresented(bool presented) {
    if (!presented) {
        dropTile();
    }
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
    dropTile();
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
    // The pixels already drawn move; only the strip they leave is drawn anew, from the tile.
    panning_ = true;
    viewport()->scroll(dx, dy);
}

void ImagePreviewCanvas::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        dropTile();
        viewport()->update();
    }
}

void ImagePreviewCanvas::dropTile() {
    tile_ = QImage();
    tileArea_ = QRect();
    panning_ = false;
}

namespace {

// The pieces of a document rectangle as a tile that wraps around every `period` holds them: each
// with its place in the tile. The rectangle is no larger than the period, so there are at most four.
template <class Piece>
void forEachWrapped(const QRect& area, const QSize& period, Piece piece) {
    for (int y = area.top(); y <= area.bottom();) {
        const int inTileY = y % period.height();
        const int height = std::min(area.bottom() + 1 - y, period.height() - inTileY);
        for (int x = area.left(); x <= area.right();) {
            const int inTileX = x % period.width();
            const int width = std::min(area.right() + 1 - x, period.width() - inTileX);
            piece(QRect(x, y, width, height), QPoint(inTileX, inTileY));
            x += width;
        }
        y += height;
    }
}

} // namespace

void ImagePreviewCanvas::drawTile(const QPoint& origin) {
    // The view and half of it again on every side, within the document. The tile wraps around, so
    // that moving on draws only what comes into it and copies nothing.
    const QSize visible = viewport()->size();
    const QSize period = visible * 2;
    const QRect area = QRect(origin, visible)
                           .adjusted(-visible.width() / 2, -visible.height() / 2, visible.width() / 2,
                                     visible.height() / 2)
                           .intersected(QRect(0, 0, static_cast<int>(std::ceil(document_.width())),
                                              static_cast<int>(std::ceil(document_.height()))));
    const double ratio = viewport()->devicePixelRatioF();
    if (area.isEmpty() || period.isEmpty()) {
        dropTile();
        return;
    }
    if (tile_.size() != period * ratio || tile_.devicePixelRatio() != ratio) {
        tile_ = QImage(period * ratio, QImage::Format_RGB32);
        tileArea_ = QRect();
        if (tile_.isNull()) {
            dropTile();
            return;
        }
        tile_.setDevicePixelRatio(ratio);
    }
    QPainter painter(&tile_);
    const QRegion fresh = QRegion(area) - QRegion(tileArea_.intersected(area));
    for (const QRect& part : fresh) {
        forEachWrapped(part, period, [&](const QRect& piece, const QPoint& inTile) {
            painter.save();
            paintArea(painter, QRect(inTile, piece.size()), piece.topLeft() - inTile);
            painter.restore();
        });
    }
    painter.end();
    tileArea_ = area;
}

void ImagePreviewCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPoint origin = scrollOrigin();
    // A scroll in both directions exposes two strips; their bounding rectangle would be the whole view.
    for (const QRect& exposed : event->region()) {
        // While panning, the strips come from a tile drawn around the view: copying them costs far
        // less than scaling the bitmap for each. A zoom or a new picture draws directly.
        if (panning_ && !image_.isNull()) {
            const QRect wanted = exposed.translated(origin);
            if (!tileArea_.contains(wanted)) {
                drawTile(origin);
            }
            if (tileArea_.contains(wanted)) {
                const double ratio = tile_.devicePixelRatio();
                forEachWrapped(wanted, tile_.size() / ratio, [&](const QRect& piece, const QPoint& inTile) {
                    painter.drawImage(QRectF(piece.translated(-origin)), tile_,
                                      QRectF(QPointF(inTile) * ratio, QSizeF(piece.size()) * ratio));
                });
                continue;
            }
        }
        painter.save();
        paintArea(painter, exposed, origin);
        painter.restore();
    }
}

void ImagePreviewCanvas::paintArea(QPainter& painter, const QRect& exposed, const QPoint& origin) {
    switch (background_) {
    case ImagePreviewBackground::checkerboard:
        painter.fillRect(exposed, surfaceColour(*this, VandrelDesign::ColorRole::surface));
        break;
    case ImagePreviewBackground::light:
        painter.fillRect(exposed, QColor::fromRgbF(0.96f, 0.96f, 0.96f));
        break;
    case ImagePreviewBackground::dark:
        painter.fillRect(exposed, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
        break;
    }
    if (image_.isNull()) {
        return;
    }
    // The image's rectangle where `origin` of the document is at (0, 0).
    const QRectF target(QPointF((document_.width() - imageSize_.width()) * 0.5 - origin.x(),
                                (document_.height() - imageSize_.height()) * 0.5 - origin.y()),
                        imageSize_);
    const QRectF shown = target.intersected(QRectF(exposed));
    if (shown.isEmpty()) {
        return;
    }
    // Under an opaque picture the checkerboard would never show.
    if (background_ == ImagePreviewBackground::checkerboard && !opaque_) {
        painter.save();
        painter.setClipRect(shown);
        // The squares, aligned to the document's origin, as one pattern filling the shown part only.
        QBrush squares(checkerPattern(viewport()->devicePixelRatioF()));
        squares.setTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
        painter.fillRect(shown, squares);
        painter.restore();
    }
    // Only the bitmap's pixels under the exposed area are scaled, never the whole bitmap.
    const double scaleX = target.width() / image_.width();
    const double scaleY = target.height() / image_.height();
    if (scaleX <= 0 || scaleY <= 0) {
        return;
    }
    // One source pixel more on each side than the area covers, so that smoothing at the edges of a
    // strip reads the same neighbours as a draw of the whole view would.
    const double left = std::floor((shown.left() - target.left()) / scaleX) - 1;
    const double top = std::floor((shown.top() - target.top()) / scaleY) - 1;
    const double right = std::min<double>(image_.width(), std::ceil((shown.right() - target.left()) / scaleX) + 1);
    const double bottom = std::min<double>(image_.height(), std::ceil((shown.bottom() - target.top()) / scaleY) + 1);
    const QRectF source(std::max(0.0, left), std::max(0.0, top), right - std::max(0.0, left),
                        bottom - std::max(0.0, top));
    if (source.isEmpty()) {
        return;
    }
    const QRectF drawn(target.left() + source.left() * scaleX, target.top() + source.top() * scaleY,
                       source.width() * scaleX, source.height() * scaleY);
    painter.setClipRect(shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawn, image_, source);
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
        headerStack->setContentsMargins(12, 0, 12, 0);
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
        title_->setText(presented ? title : QString());
        title_->setToolTip(presented ? title : QString());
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
    pickerButtons_[0]->setText(snapshot ? QString::fromStdString(snapshot->before.label) : qtText(ImagePreviewText::before));
    pickerButtons_[1]->setText(snapshot ? QString::fromStdString(snapshot->after.label) : qtText(ImagePreviewText::after));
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
