#pragma once

#include "VandrelUI/Diff/RepositoryImagePreviewStore.hpp"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPainter;
class QStackedWidget;

namespace vandrel {

namespace ImagePreviewText {
inline constexpr std::string_view versionPicker = "Image version";
inline constexpr std::string_view before = "Before";
inline constexpr std::string_view after = "After";
inline constexpr std::string_view preparing = "Preparing preview\u2026";
inline constexpr std::string_view unavailableTitle = "Preview unavailable";
inline constexpr std::string_view chooseRaw = "Choose Raw to inspect the Git diff.";
inline constexpr std::string_view zoomToFit = "Zoom to Fit";
inline constexpr std::string_view actualSize = "Actual Size (100%)";
inline constexpr std::string_view zoomIn = "Zoom In";
inline constexpr std::string_view zoomOut = "Zoom Out";
inline constexpr std::string_view background = "Background";
inline constexpr std::string_view checkerboard = "Transparency Grid";
inline constexpr std::string_view light = "Light";
inline constexpr std::string_view dark = "Dark";
inline constexpr std::string_view fit = "Fit";
} // namespace ImagePreviewText

// The surface shows both versions side by side from this width on.
inline constexpr double imagePreviewSideBySideWidth = 680;
// The version picker's height, and a pane header's with its divider.
inline constexpr int imagePreviewPickerHeight = 36;
inline constexpr int imagePreviewHeaderHeight = 49;

// The requested zoom as the options show it: "Fit", "100%", or a custom ratio in whole percent.
QString imagePreviewZoomLabel(const ImagePreviewZoom& zoom);

// Points per image pixel that fit every ready side into `width` × `height` less a 16-point margin all
// round; 1.0 when no side is ready. Both sides share it, so they are always shown at one scale.
double imagePreviewFitScale(const ImagePreviewLoadState& before, const ImagePreviewLoadState& after,
                            double width, double height);

// The height of the notice strip under the canvases for panes of `paneWidth`: the tallest notice of a
// ready side in `font`, plus 16; 0 when no ready side has a notice.
int imagePreviewNoticeHeight(const ImagePreviewLoadState& before, const ImagePreviewLoadState& after,
                             double paneWidth, const QFont& font);

// The new ratio of a pinch of `magnification` from the ratio `current`: within 5 % and 800 %, unless
// the current ratio already lies outside.
double imagePreviewMagnifiedRatio(double current, double magnification);

// The device pixels `area` of `piece` (premultiplied ARGB32 or RGB32, or on a little-endian machine
// their byte-ordered twins premultiplied RGBA8888 and RGBX8888, which come out as the first two)
// smoothly enlarged, the piece's top-left corner at `origin` and each of its pixels `scale` (at least
// 1) device pixels wide and high; an area depends on nothing but its place, so strips drawn apart join
// without a seam. With `room`, the pixels of an area of up to 1,048,576 are written into its memory,
// which grows when it is too small, and the image returned is valid until `room` next changes.
QImage enlargedPixels(const QImage& piece, QPointF origin, QSizeF scale, const QRect& area,
                      QImage* room = nullptr);
// The same pixels written into `target`, an image of the area's size: premultiplied ARGB32, or RGB32 for
// a piece without alpha. False, with nothing written, when the target or the piece does not fit.
bool enlargePixelsInto(const QImage& piece, QPointF origin, QSizeF scale, const QRect& area, QImage& target);

// One decoded version, scaled by drawing and scrollable: only the part of the bitmap under the exposed
// area is drawn, over the chosen background. The document is the image plus a 16-point margin, at least
// the visible area, with the image centred.
class ImagePreviewCanvas final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImagePreviewCanvas(QWidget* parent = nullptr);

    void setPreview(const DecodedImagePreview* preview);
    void setZoom(const ImagePreviewZoom& zoom);
    void setFitScale(double fitScale);
    void setBackground(ImagePreviewBackground background);
    // A canvas that is not presented is hidden and reports nothing.
    void setPresented(bool presented);
    // Back to the top left, and a new report of the ratio shown.
    void resetScrollPosition();

    // Points per image pixel now: the fit scale, or the ratio divided by the backing scale.
    double drawingScale() const;
    // Device pixels per image pixel now.
    double ratioShown() const { return drawingScale() * backingScale(); }
    double backingScale() const;
    QSizeF documentSize() const { return document_; }
    QPoint scrollOrigin() const;
    // The image's rectangle in viewport coordinates.
    QRectF imageRect() const;

    // A pinch or a Ctrl+wheel asks for this ratio.
    std::function<void(double)> onMagnify;
    // The ratio shown after a layout, reported on the next turn of the event loop.
    std::function<void(double)> onScaleChanged;

    // The pinch itself, for a magnification m (factor 1 + m).
    void magnify(double magnification);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    // Draws the document's area under `exposed`, `origin` of the document being at (0, 0), through
    // `painter`, begun on the view when first needed.
    void paintArea(std::optional<QPainter>& painter, const QRect& exposed, const QPoint& origin);
    QColor backgroundColour();
    // The bitmap's pixels in `source` in a form enlargedPixels takes (without alpha for an opaque
    // picture), read in place when the bitmap already is in one.
    QImage pieceOf(const QRect& source) const;
    // The window's own pixels under the device pixels `pixels` of the view, as an image that writes
    // into them, when the view's paint (`painter` if one is begun) paints them directly and may change
    // all of them; else a null image.
    QImage backingPixels(const QPainter* painter, const QRect& pixels) const;

    QImage image_;
    bool opaque_ = false;
    int originalWidth_ = 0;
    int originalHeight_ = 0;
    ImagePreviewZoom zoom_;
    double fitScale_ = 1.0;
    ImagePreviewBackground background_ = ImagePreviewBackground::checkerboard;
    QSizeF imageSize_;
    QSizeF document_;
    double reportedScale_ = 0.0;
    bool reportQueued_ = false;
    // Invalid until the next paint needs it.
    QColor backgroundColour_;
    // The checkerboard's two squares each way, at the backing scale they were made for.
    QImage checker_;
    // The memory the enlarged pixels of each paint are written into.
    QImage enlargedRoom_;
};

// One version's column: a header with its title and facts, and the canvas, the loading state or the
// refusal under it.
class ImagePreviewPane;

// The before and after versions of the image under review, side by side when there is room and one at a
// time with a version picker otherwise. Everything it shows comes from the store; every control calls
// one store setter. Hidden panes are kept at zero width, so switching never rebuilds a canvas.
class ImagePreviewSurface final : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreviewSurface(RepositoryImagePreviewStore& store, QWidget* parent = nullptr);

    // A surface that is not presented keeps its layout and canvases but shows no texts.
    void setPresented(bool presented);
    bool isPresented() const noexcept { return presented_; }

    QWidget* versionPicker() const noexcept { return picker_; }
    ImagePreviewCanvas* canvas(ImagePreviewVersion version) const;
    // The pane's widget, shown or not.
    QWidget* pane(ImagePreviewVersion version) const;
    bool isPaneShown(ImagePreviewVersion version) const;
    double fitScale() const noexcept { return fitScale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void relayout();

    RepositoryImagePreviewStore& store_;
    QWidget* picker_;
    std::array<QToolButton*, 2> pickerButtons_{};
    std::array<ImagePreviewPane*, 2> panes_{};
    QWidget* divider_;
    bool presented_ = true;
    double fitScale_ = 1.0;
    QByteArray canvasIdentity_;
};

// The zoom commands and the background choice of an image preview, as a menu button its host places
// beside its other controls.
class ImagePreviewOptions final : public QToolButton {
    Q_OBJECT
public:
    ImagePreviewOptions(RepositoryImagePreviewStore& store, bool compact, QWidget* parent = nullptr);

    QAction* zoomToFitAction() const noexcept { return zoomToFit_; }
    QAction* actualSizeAction() const noexcept { return actualSize_; }
    QAction* zoomInAction() const noexcept { return zoomIn_; }
    QAction* zoomOutAction() const noexcept { return zoomOut_; }
    QAction* backgroundAction(ImagePreviewBackground background) const;

private:
    void refresh();

    RepositoryImagePreviewStore& store_;
    bool compact_;
    QMenu* menu_;
    QAction* zoomToFit_;
    QAction* actualSize_;
    QAction* zoomIn_;
    QAction* zoomOut_;
    std::array<QAction*, 3> backgrounds_{};
    bool applying_ = false;
};

} // namespace vandrel
