/*
 * Computes how large a preview may be, turns a decoded image into a bitmap of exactly that size,
 * and words the failures shown in its place. The raster size limits are the ones the redraw
 * enforces again, and the SVG limits lie inside them, so a size computed here can be passed
 * straight on. A redraw that cannot deliver throws instead of returning a null image. Nothing here
 * keeps state between calls.
 */
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

// Only `unsupportedSVG` uses `reason`; it is set mid-sentence, so it should come without a final
// full stop.
std::string describe(ImagePreviewError::Kind kind, const std::string& reason) {
    using Kind = ImagePreviewError::Kind;
    switch (kind) {
    case Kind::unsupportedSVG:
        return "This SVG cannot be previewed safely: " + reason + ". Raw remains available.";
    case Kind::unsupportedFormat:
        return "This image format does not support Preview. Raw remains available.";
    case Kind::invalidImage:
        return "The image is incomplete or could not be decoded. Raw remains available.";
    case Kind::byteLimit:
        return "The image exceeds the preview size limit (20 MiB for images, 2 MiB for SVG).";
    case Kind::dimensionLimit:
        return "The image dimensions exceed the safe preview limit. Raw remains available.";
    case Kind::svgUnavailable:
        return "Safe SVG preview is unavailable. Raw remains available.";
    case Kind::renderFailed:
        return "The image preview could not be rendered. Raw remains available.";
    case Kind::renderTimedOut:
        return "The image preview took too long to render. Raw remains available.";
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return "The image preview could not be rendered. Raw remains available.";
}

// The smallest of three factors wins, and 1.0 among them prevents enlarging. For 8192 × 4096 under
// the raster limits the area allows about 0.69 and the side 0.5, giving 4096 × 2048. The area is
// multiplied as doubles, so it cannot overflow an integer.
ImagePreviewSize boundedSize(std::int64_t width, std::int64_t height, double pixels, double side) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double scale = std::min({std::sqrt(pixels / (w * h)), side / std::max(w, h), 1.0});
    const auto rounded = [&](double length) {
        // A very thin image would otherwise lose a side: 16384 × 2 scales by 0.25, and the height
        // of 0.5 floors to 0.
        return std::max(1, static_cast<int>(std::floor(length * scale)));
    };
    return {rounded(w), rounded(h)};
}

} // namespace

ImagePreviewError::ImagePreviewError(Kind kind) : ImagePreviewError(kind, {}) {}

// `description_` is built from the members, not from the moved-out parameter, so `kind_` and
// `reason_` must stay declared before it.
ImagePreviewError::ImagePreviewError(Kind kind, std::string reason)
    : kind_(kind), reason_(std::move(reason)), description_(describe(kind_, reason_)) {}

ImagePreviewError ImagePreviewError::unsupportedSVG(std::string reason) {
    return ImagePreviewError(Kind::unsupportedSVG, std::move(reason));
}

ImagePreviewSize imagePreviewRasterSize(std::int64_t width, std::int64_t height) {
    return boundedSize(width, height, 16'000'000, 4'096);
}

ImagePreviewSize imagePreviewSVGSize(std::int64_t width, std::int64_t height) {
    return boundedSize(width, height, 4'000'000, 2'048);
}

QImage imagePreviewRedraw(QImage image, int width, int height) {
    // The area needs its own test: 4,096 × 4,096 passes both side limits but has 16,777,216
    // pixels.
    if (width < 1 || height < 1 || width > 4'096 || height > 4'096 ||
        static_cast<std::int64_t>(width) * height > 16'000'000 || image.isNull()) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    // Must precede the tagging at the end, which changes no pixel values. An image without a valid
    // colour space is taken as sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    QImage bitmap;
    if (image.width() == width && image.height() == height) {
        // Same size: a format conversion gives the pixels a smooth draw would, at a fraction of the cost,
        // and in place when nothing else shares the image.
        bitmap = std::move(image);
        bitmap.convertTo(QImage::Format_RGBA8888_Premultiplied);
    } else {
        bitmap = QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
        if (!bitmap.isNull()) {
            // A new QImage's memory is uninitialised, and drawing blends over it, so leftovers
            // would show through transparent pixels.
            bitmap.fill(Qt::transparent);
            QPainter painter(&bitmap);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, width, height), image);
        }
    }
    // Also catches a bitmap whose memory could not be allocated.
    if (bitmap.isNull() || bitmap.width() != width || bitmap.height() != height) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return bitmap;
}

} // namespace vandrel
