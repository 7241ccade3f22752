#include "VandrelUI/Diff/ImagePreviewRaster.hpp"

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vandrel {

namespace {

// Who decodes a format: Qt's plugin for it, or one of the readers that decode straight to the preview.
enum class RasterDecoding { qtPlugin, libjpeg, libpng, libheif };

struct RasterFormat {
    std::string_view typeIdentifier;
    std::string_view displayName;
    RasterDecoding decoding;
    // Qt's reader for the format, where Qt decodes it.
    const char* reader;
};

constexpr std::array rasterFormats{
    RasterFormat{"public.png", "PNG", RasterDecoding::libpng, ""},
    RasterFormat{"public.jpeg", "JPEG", RasterDecoding::libjpeg, ""},
    RasterFormat{"public.tiff", "TIFF", RasterDecoding::qtPlugin, "tiff"},
    RasterFormat{"com.compuserve.gif", "GIF", RasterDecoding::qtPlugin, "gif"},
    RasterFormat{"public.heic", "HEIC", RasterDecoding::libheif, ""},
    RasterFormat{"public.heif", "HEIF", RasterDecoding::libheif, ""},
    RasterFormat{"org.webmproject.webp", "WebP", RasterDecoding::qtPlugin, "webp"},
    RasterFormat{"com.microsoft.bmp", "BMP", RasterDecoding::qtPlugin, "bmp"},
};

const RasterFormat* rasterFormat(std::string_view typeIdentifier) {
    for (const RasterFormat& format : rasterFormats) {
        if (format.typeIdentifier == typeIdentifier) {
            return &format;
        }
    }
    return nullptr;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// The brand of an ISO base media file ("ftyp" box first), which is how HEIF files announce themselves.
std::optional<std::string_view> isoBrand(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") {
        return std::nullopt;
    }
    return bytes.substr(8, 4);
}

// Markup: optional white space and a byte order mark, then "<".
bool looksLikeMarkup(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '<';
}

constexpr std::int64_t maximumSide = 32'768;
constexpr std::int64_t maximumPixels = 40'000'000;

// The reader allocates at most this much for one image. The header test comes first; this bounds
// what a header that lies about its size could still make the reader take.
constexpr int allocationLimitMiB = 512;

void limitReaderAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(allocationLimitMiB); });
}

ImagePreviewError rasterFailure(ImagePreviewError::Kind kind) {
    return ImagePreviewError(kind);
}

// A bitmap for the reader to decode into whose pages helper threads fault in ahead of the decoder.
// Faulting in a fresh full-size bitmap page by page costs about as much as decoding a JPEG into it;
// done beside the decoder, the decoder mostly finds its rows mapped. Populating never changes the
// contents, so the helpers and the decoder may touch the same pages at once.
class PrefaultedBitmap {
public:
    PrefaultedBitmap(QSize size, QImage::Format format) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        const int depth = QImage::toPixelFormat(format).bitsPerPixel();
        if (format == QImage::Format_Invalid || depth <= 0 || size.isEmpty()) {
            return;
        }
        const qsizetype bytesPerLine = ((static_cast<qsizetype>(size.width()) * depth + 31) / 32) * 4;
        bytes_ = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(size.height());
        // Small bitmaps fault in quickly enough on their own.
        if (bytes_ < minimumBytes) {
            return;
        }
        void* mapped = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return;
        }
        auto* mapping = new Mapping{mapped, bytes_};
        image_ = QImage(
            static_cast<uchar*>(mapped), size.width(), size.height(), bytesPerLine, format,
            [](void* info) {
                const auto* mapping = static_cast<Mapping*>(info);
                munmap(mapping->address, mapping->bytes);
                delete mapping;
            },
            mapping);
        if (image_.isNull()) {
            return;
        }
        for (int helper = 0; helper < helperCount; ++helper) {
            helpers_.emplace_back([this, start = static_cast<char*>(mapped)](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    const std::size_t offset = next_.fetch_add(chunkBytes);
                    if (offset >= bytes_) {
                        return;
                    }
                    // Where the kernel cannot populate, the decoder faults the pages in itself.
                    if (madvise(start + offset, std::min(chunkBytes, bytes_ - offset), MADV_POPULATE_WRITE) != 0) {
                        return;
                    }
                }
            });
        }
#else
        (void)size;
        (void)format;
#endif
    }
    ~PrefaultedBitmap() { finish(); }
    PrefaultedBitmap(const PrefaultedBitmap&) = delete;
    PrefaultedBitmap& operator=(const PrefaultedBitmap&) = delete;

    // Empty where no mapping was made; the reader then allocates its own.
    QImage& image() noexcept { return image_; }
    // Stops the helpers; the pages they did not reach fault in when touched.
    void finish() {
        for (std::jthread& helper : helpers_) {
            helper.request_stop();
        }
        helpers_.clear();
    }

private:
    struct Mapping {
        void* address;
        std::size_t bytes;
    };
    static constexpr std::size_t minimumBytes = std::size_t{16} << 20;
    static constexpr std::size_t chunkBytes = std::size_t{2} << 20;
    static constexpr int helperCount = 2;

    QImage image_;
    std::size_t bytes_ = 0;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> helpers_;
};

// The size of a GIF's canvas: the logical screen its header names, on which every frame is placed. Qt's
// reader reports the first frame's extent instead where the screen is far larger than that frame, yet
// decodes onto the whole screen; a side of 0 leaves the reader's.
QSize gifCanvasSize(std::string_view bytes, QSize reported) {
    if (bytes.size() < 10) {
        return reported;
    }
    const auto side = [&](std::size_t offset) {
        return static_cast<unsigned char>(bytes[offset]) |
               (static_cast<unsigned char>(bytes[offset + 1]) << 8);
    };
    const int width = side(6);
    const int height = side(8);
    return QSize(width != 0 ? width : reported.width(), height != 0 ? height : reported.height());
}

// A picture read by the Qt plugin for its format.
ImagePreviewRasterPicture readWithQt(const RasterFormat& format, std::string_view bytes,
                                     std::stop_token stop) {
    limitReaderAllocations();
    // The bytes stay where they are; the buffer only reads them.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Only the format the signature names reads the bytes: no other plugin is asked.
    QImageReader reader(&buffer, format.reader);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead()) {
        throw rasterFailure(ImagePreviewError::Kind::invalidImage);
    }
    // However many further images there are, they are only counted: the first one is shown.
    const int imageCount = reader.imageCount();
    if (imageCount < 1) {
        throw rasterFailure(ImagePreviewError::Kind::invalidImage);
    }
    QSize stored = reader.size();
    if (!stored.isValid()) {
        // A format that cannot tell its size before decoding is not decoded at all.
        throw rasterFailure(ImagePreviewError::Kind::invalidImage);
    }
    if (format.typeIdentifier == "com.compuserve.gif") {
        stored = gifCanvasSize(bytes, stored);
    }
    imagePreviewCheckRasterDimensions(stored.width(), stored.height());
    // The EXIF orientations 5 to 8 turn the picture by a quarter.
    const bool quarterTurn = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    const int width = quarterTurn ? stored.height() : stored.width();
    const int height = quarterTurn ? stored.width() : stored.height();
    const ImagePreviewSize size = imagePreviewRasterSize(width, height);
    throwIfStopRequested(stop);

    // Scaled in the stored orientation, then turned upright: turning the small picture is cheaper.
    const QImageIOHandler::Transformations transformation = reader.transformation();
    reader.setAutoTransform(false);
    const QSize scaled = quarterTurn ? QSize(size.height, size.width) : QSize(size.width, size.height);
    QImage image;
    if (scaled != stored && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // A plugin that scales while it decodes is asked for the preview's size.
        reader.setScaledSize(scaled);
        if (!reader.read(&image) || image.isNull()) {
            throw rasterFailure(ImagePreviewError::Kind::invalidImage);
        }
    } else {
        // Qt's TIFF, GIF, WebP and BMP readers decode only whole pictures: the whole picture, bounded by
        // the size test and the allocation limit, then one smooth reduction.
        PrefaultedBitmap target(stored, reader.imageFormat());
        image = std::move(target.image());
        const bool read = reader.read(&image);
        target.finish();
        if (!read || image.isNull()) {
            throw rasterFailure(ImagePreviewError::Kind::invalidImage);
        }
        throwIfStopRequested(stop);
    }
    if (image.size() != scaled) {
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    throwIfStopRequested(stop);
    image = imagePreviewUpright(std::move(image), transformation);
    const bool opaque = !image.hasAlphaChannel();
    return ImagePreviewRasterPicture{
        .image = std::move(image),
        .width = width,
        .height = height,
        .imageCount = imageCount,
        .opaque = opaque,
    };
}

} // namespace

std::optional<std::string> imagePreviewSniffType(std::string_view bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) {
        return "public.png";
    }
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        return "public.jpeg";
    }
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
        return "com.compuserve.gif";
    }
    if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4))) {
        return "public.tiff";
    }
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
        return "org.webmproject.webp";
    }
    if (bytes.size() >= 26 && startsWith(bytes, "BM")) {
        return "com.microsoft.bmp";
    }
    if (const std::optional<std::string_view> brand = isoBrand(bytes)) {
        for (std::string_view heic : {"heic", "heix", "heim", "heis", "hevc", "hevx"}) {
            if (*brand == heic) {
                return "public.heic";
            }
        }
        for (std::string_view heif : {"mif1", "msf1", "heif"}) {
            if (*brand == heif) {
                return "public.heif";
            }
        }
        if (*brand == "avif" || *brand == "avis") {
            return "public.avif";
        }
        return "public.mpeg-4";
    }
    // Formats recognised only so that they are refused as unsupported rather than as broken.
    if (startsWith(bytes, "8BPS")) {
        return "com.adobe.photoshop-image";
    }
    if (startsWith(bytes, "%PDF-")) {
        return "com.adobe.pdf";
    }
    if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) || startsWith(bytes, std::string_view("\0\0\2\0", 4))) {
        return "com.microsoft.ico";
    }
    if (startsWith(bytes, "icns")) {
        return "com.apple.icns";
    }
    if (startsWith(bytes, "/* XPM */")) {
        return "public.xpm";
    }
    if (bytes.size() >= 18 && bytes.substr(bytes.size() - 18, 16) == "TRUEVISION-XFILE") {
        return "com.truevision.tga-image";
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        return "public.pbm";
    }
    if (looksLikeMarkup(bytes)) {
        return "public.svg-image";
    }
    return std::nullopt;
}

std::optional<std::string> imagePreviewFormatName(std::string_view typeIdentifier) {
    if (const RasterFormat* format = rasterFormat(typeIdentifier)) {
        return std::string(format->displayName);
    }
    return std::nullopt;
}

QImage imagePreviewUpright(QImage image, QImageIOHandler::Transformations transformation) {
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip) {
        image = std::move(image).mirrored(mirror, flip);
    }
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90)) {
        image = image.transformed(QTransform().rotate(90));
    }
    return image;
}

void imagePreviewCheckRasterDimensions(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > maximumSide || height > maximumSide ||
        width * height > maximumPixels) {
        throw rasterFailure(ImagePreviewError::Kind::dimensionLimit);
    }
}

DecodedImagePreview imagePreviewDecodeRaster(std::string_view bytes, std::stop_token stop) {
    if (bytes.empty()) {
        throw rasterFailure(ImagePreviewError::Kind::invalidImage);
    }
    const std::optional<std::string> type = imagePreviewSniffType(bytes);
    if (!type) {
        throw rasterFailure(ImagePreviewError::Kind::invalidImage);
    }
    const RasterFormat* format = rasterFormat(*type);
    if (format == nullptr) {
        throw rasterFailure(ImagePreviewError::Kind::unsupportedFormat);
    }
    ImagePreviewRasterPicture picture;
    switch (format->decoding) {
    case RasterDecoding::qtPlugin:
        picture = readWithQt(*format, bytes, stop);
        break;
    case RasterDecoding::libjpeg:
        picture = imagePreviewReadJpeg(bytes, stop);
        break;
    case RasterDecoding::libpng:
        picture = imagePreviewReadPng(bytes, stop);
        break;
    case RasterDecoding::libheif:
        picture = imagePreviewReadHeif(bytes, stop);
        break;
    }
    throwIfStopRequested(stop);
    const ImagePreviewSize size = imagePreviewRasterSize(picture.width, picture.height);

    DecodedImagePreview preview{
        .image = imagePreviewRedraw(std::move(picture.image), size.width, size.height),
        .format = std::string(format->displayName),
        .originalWidth = picture.width,
        .originalHeight = picture.height,
        .byteCount = static_cast<std::int64_t>(bytes.size()),
        .imageCount = picture.imageCount,
        .notice = std::nullopt,
        .opaque = picture.opaque,
    };
    if (picture.imageCount > 1) {
        const std::string count = std::to_string(picture.imageCount);
        preview.notice = picture.hasPrimaryImage
                             ? "Primary image of " + count + "; additional images are not shown"
                             : "First image of " + count + "; animation and additional pages are not shown";
    }
    return preview;
}

} // namespace vandrel
