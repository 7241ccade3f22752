#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QByteArray>
#include <QColorSpace>
#include <QPointF>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <png.h>
#include <string_view>
#include <vector>

// Qt's PNG reader reduces only 8-bit files while it reads them, and slowly; a 16-bit file it reads whole
// into a 64-bit bitmap and reduces afterwards. Read here with libpng, each row goes into the preview as it
// is decoded, so that no more than a row of the full picture is ever held.
namespace vandrel {

namespace {

// libpng reports errors by jumping back to the function that set the jump point. Each such function
// below keeps to plain data between its jump point and its returns, so that a jump skips no destructor.

struct PngInput {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t offset;
};

void pngReadInput(png_structp png, png_bytep out, std::size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->offset) {
        png_error(png, "truncated");
    }
    std::memcpy(out, input->bytes + input->offset, length);
    input->offset += length;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngIgnoreWarning(png_structp, png_const_charp) {}

class PngReading {
public:
    PngReading() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngIgnoreWarning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    ~PngReading() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// What the chunks before the pixel data say.
struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    bool transparency = false;
    // Owned by the reading's info.
    const unsigned char* iccProfile = nullptr;
    png_uint_32 iccProfileLength = 0;
    bool srgb = false;
    double gamma = 0;
    bool chromaticities = false;
    double white[2] = {};
    double red[2] = {};
    double green[2] = {};
    double blue[2] = {};
};

// A chunk larger than this is refused rather than allocated (libpng's own default).
constexpr png_alloc_size_t pngChunkByteLimit = 8'000'000;

bool pngReadHeader(PngReading& reading, PngInput& input, PngHeader& header) {
    if (setjmp(png_jmpbuf(reading.png)) != 0) {
        return false;
    }
    png_set_read_fn(reading.png, &input, pngReadInput);
    // Any size the format allows reaches the size test, which refuses it by its own rule.
    png_set_user_limits(reading.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(reading.png, pngChunkByteLimit);
    png_read_info(reading.png, reading.info);
    png_get_IHDR(reading.png, reading.info, &header.width, &header.height, &header.bitDepth,
                 &header.colourType, &header.interlace, nullptr, nullptr);
    header.transparency = png_get_valid(reading.png, reading.info, PNG_INFO_tRNS) != 0;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    if (png_get_iCCP(reading.png, reading.info, &name, &compression, &profile, &header.iccProfileLength) !=
        0) {
        header.iccProfile = profile;
    }
    int intent = 0;
    header.srgb = png_get_sRGB(reading.png, reading.info, &intent) != 0;
    if (png_get_gAMA(reading.png, reading.info, &header.gamma) == 0) {
        header.gamma = 0;
    }
    header.chromaticities = png_get_cHRM(reading.png, reading.info, &header.white[0], &header.white[1],
                                         &header.red[0], &header.red[1], &header.green[0], &header.green[1],
                                         &header.blue[0], &header.blue[1]) != 0;
    return true;
}

// Where the decoded rows go: straight into the bitmap when the preview is the full size, else through
// the reducer, from one row's buffer or, for an interlaced file, from the whole picture's.
struct PngTarget {
    QImage* bitmap = nullptr;
    ImagePreviewRowReducer* reducer = nullptr;
    std::uint8_t* rows = nullptr;
    const std::stop_token* stop = nullptr;
};

enum class PngOutcome { decoded, failed, cancelled };

PngOutcome pngReadPixels(PngReading& reading, const PngHeader& header, const PngTarget& target) {
    if (setjmp(png_jmpbuf(reading.png)) != 0) {
        return PngOutcome::failed;
    }
    png_structp png = reading.png;
    // Every layout becomes 8-bit RGBA: palettes, low bit depths and a transparent colour expanded, 16
    // bits rounded to 8, grey made colour, and full alpha added where there is none.
    png_set_expand(png);
    if (header.bitDepth == 16) {
        png_set_scale_16(png);
    }
    if ((header.colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    if ((header.colourType & PNG_COLOR_MASK_ALPHA) == 0 && !header.transparency) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, reading.info);
    if (png_get_rowbytes(png, reading.info) != static_cast<std::size_t>(header.width) * 4) {
        return PngOutcome::failed;
    }
    const int height = static_cast<int>(header.height);
    const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (y % 64 == 0 && target.stop->stop_requested()) {
                return PngOutcome::cancelled;
            }
            std::uint8_t* row = target.bitmap != nullptr ? target.bitmap->scanLine(y)
                                : passes > 1 ? target.rows + rowBytes * static_cast<std::size_t>(y)
                                             : target.rows;
            png_read_row(png, row, nullptr);
            if (target.reducer != nullptr && passes == 1) {
                target.reducer->addRow(row);
            }
        }
    }
    if (target.reducer != nullptr && passes > 1) {
        for (int y = 0; y < height; ++y) {
            target.reducer->addRow(target.rows + rowBytes * static_cast<std::size_t>(y));
        }
    }
    return PngOutcome::decoded;
}

QColorSpace pngColourSpace(const PngHeader& header) {
    if (header.iccProfile != nullptr) {
        const QColorSpace profile =
            QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(header.iccProfile),
                                                   static_cast<qsizetype>(header.iccProfileLength)));
        if (profile.isValid()) {
            return profile;
        }
    }
    if (header.srgb) {
        return QColorSpace(QColorSpace::SRgb);
    }
    if (header.gamma > 0) {
        const auto gamma = static_cast<float>(1.0 / header.gamma);
        if (header.chromaticities) {
            return QColorSpace(
                QPointF(header.white[0], header.white[1]), QPointF(header.red[0], header.red[1]),
                QPointF(header.green[0], header.green[1]), QPointF(header.blue[0], header.blue[1]),
                QColorSpace::TransferFunction::Gamma, gamma);
        }
        return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, gamma);
    }
    return {};
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

// The images an animated PNG holds. Its animation control chunk ("acTL"), which counts only where it
// stands before the first image data, makes the file an animation and says how many frames it has; a
// file may say more than it holds, so the frames are those it holds, each a frame control chunk ("fcTL")
// followed by the frame's data (the image data, or "fdAT" chunks), up to the count the file says. The
// image data is the first frame when a frame control chunk precedes it; otherwise it is a still image
// shown by readers that know no animation, held besides the frames. libpng skips these chunks, so they
// are found here, by a walk over the chunks' lengths that goes no further than the file; a file without
// them, or whose chunks cannot be walked up to the image data, holds one image.
int pngImageCount(std::string_view bytes) {
    constexpr std::size_t signatureBytes = 8;
    if (bytes.size() < signatureBytes) {
        return 1;
    }
    std::optional<std::uint32_t> declaredFrames;
    bool imageDataSeen = false;
    bool imageDataIsFrame = false;
    // A frame control chunk whose data has not come yet.
    bool frameControlled = false;
    std::uint32_t frames = 0;
    for (std::size_t offset = signatureBytes; bytes.size() - offset >= 8;) {
        const std::uint32_t length = bigEndian32(bytes, offset);
        const std::string_view type = bytes.substr(offset + 4, 4);
        if (type == "IEND") {
            break;
        }
        if (type == "IDAT" && !imageDataSeen) {
            if (!declaredFrames || *declaredFrames == 0) {
                return 1;
            }
            imageDataSeen = true;
            imageDataIsFrame = frameControlled;
        }
        if ((type == "IDAT" || type == "fdAT") && frameControlled) {
            ++frames;
            frameControlled = false;
        }
        if (length > bytes.size() - offset - 8) {
            break;
        }
        if (type == "acTL" && length == 8 && !declaredFrames && !imageDataSeen) {
            declaredFrames = bigEndian32(bytes, offset + 8);
        } else if (type == "fcTL") {
            frameControlled = true;
        }
        // The chunk's length, type, data and checksum.
        offset += std::size_t{12} + length;
        if (offset > bytes.size()) {
            break;
        }
    }
    if (!imageDataSeen) {
        return 1;
    }
    const std::uint32_t held = std::min(frames, *declaredFrames);
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{held} + (imageDataIsFrame ? 0 : 1),
                                                   std::numeric_limits<int>::max()));
}

} // namespace

ImagePreviewRasterPicture imagePreviewReadPng(std::string_view bytes, std::stop_token stop) {
    PngReading reading;
    if (reading.png == nullptr || reading.info == nullptr) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    PngInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    PngHeader header;
    if (!pngReadHeader(reading, input, header)) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    imagePreviewCheckRasterDimensions(header.width, header.height);
    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    const ImagePreviewSize size = imagePreviewRasterSize(width, height);
    throwIfStopRequested(stop);

    const bool opaque = (header.colourType & PNG_COLOR_MASK_ALPHA) == 0 && !header.transparency;
    const bool interlaced = header.interlace != PNG_INTERLACE_NONE;
    QImage bitmap;
    std::optional<ImagePreviewRowReducer> reducer;
    std::vector<std::uint8_t> rows;
    PngTarget target{.stop = &stop};
    try {
        if (size.width == width && size.height == height) {
            bitmap = QImage(width, height, QImage::Format_RGBA8888);
            if (bitmap.isNull()) {
                throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
            }
            target.bitmap = &bitmap;
        } else {
            // An interlaced file delivers its rows in seven passes over the whole picture, so it is
            // decoded whole, at 8 bits a channel, before it is reduced.
            const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
            rows.resize(interlaced ? rowBytes * static_cast<std::size_t>(height) : rowBytes);
            reducer.emplace(width, height, size.width, size.height,
                            opaque ? ImagePreviewRowLayout::premultipliedRgba : ImagePreviewRowLayout::rgba);
            if (reducer->bitmap().isNull()) {
                throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
            }
            target.reducer = &*reducer;
            target.rows = rows.data();
        }
    } catch (const std::bad_alloc&) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }

    switch (pngReadPixels(reading, header, target)) {
    case PngOutcome::failed:
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    case PngOutcome::cancelled:
        throw CancellationError();
    case PngOutcome::decoded:
        break;
    }
    rows = {};
    if (reducer) {
        bitmap = std::move(reducer->bitmap());
    } else {
        bitmap.convertTo(QImage::Format_RGBA8888_Premultiplied);
    }
    bitmap.setColorSpace(pngColourSpace(header));
    return ImagePreviewRasterPicture{
        .image = std::move(bitmap),
        .width = width,
        .height = height,
        .imageCount = pngImageCount(bytes),
        .opaque = opaque,
    };
}

} // namespace vandrel
