#pragma once

#include <QImage>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vandrel {

// One decoded version of an image or SVG file.
struct DecodedImagePreview {
    // What the canvas draws: premultiplied RGBA in sRGB, exactly the preview size, which may be smaller
    // than the source image.
    QImage image;
    // The format that was decoded, such as "PNG" or "SVG".
    std::string format;
    // The size of the source image in pixels, upright.
    int originalWidth = 0;
    int originalHeight = 0;
    // The size of the decoded input.
    std::int64_t byteCount = 0;
    // Frames or pages in the input; the first (or primary) one is shown.
    int imageCount = 1;
    // A sentence for the user about what the preview leaves out.
    std::optional<std::string> notice;
    // Known to have no transparent pixel (decoded from a format without alpha), so that nothing drawn
    // under it shows. False where that is not known.
    bool opaque = false;
};

// Why a version cannot be previewed. `what()` is the sentence shown in place of the picture.
class ImagePreviewError : public std::exception {
public:
    enum class Kind {
        unsupportedSVG,
        unsupportedFormat,
        invalidImage,
        byteLimit,
        dimensionLimit,
        svgUnavailable,
        renderFailed,
        renderTimedOut,
    };

    // Every kind but `unsupportedSVG`, which states its reason.
    explicit ImagePreviewError(Kind kind);
    static ImagePreviewError unsupportedSVG(std::string reason);

    Kind kind() const noexcept { return kind_; }
    // The reason of an `unsupportedSVG` failure; empty for the others.
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ImagePreviewError& left, const ImagePreviewError& right) {
        return left.kind_ == right.kind_ && left.reason_ == right.reason_;
    }

private:
    ImagePreviewError(Kind kind, std::string reason);

    Kind kind_;
    std::string reason_;
    std::string description_;
};

struct ImagePreviewSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImagePreviewSize&, const ImagePreviewSize&) = default;
};

// The preview size of a raster image: at most 4,096 pixels a side and 16,000,000 in all, never
// enlarged, rounded down, each side at least 1. `width` × `height` must fit 64 bits.
ImagePreviewSize imagePreviewRasterSize(std::int64_t width, std::int64_t height);
// The same rule for SVG documents: at most 2,048 a side and 4,000,000 in all.
ImagePreviewSize imagePreviewSVGSize(std::int64_t width, std::int64_t height);

// The image drawn, scaled with smooth filtering, into a new premultiplied sRGB bitmap of exactly that
// size. Sizes outside 1…4,096 a side or above 16,000,000 pixels, and an image that cannot be drawn,
// throw `renderFailed`. An image of exactly that size that nothing else shares is converted in place.
QImage imagePreviewRedraw(QImage image, int width, int height);

} // namespace vandrel
