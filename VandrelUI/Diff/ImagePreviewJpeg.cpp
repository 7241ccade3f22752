#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <new>
#include <optional>
#include <system_error>

// After jpeglib.h: the message codes depend on the library's configuration, which jpeglib.h includes.
#include <jerror.h>

// Qt's JPEG reader scales while decoding only by way of a picture at a scale of M/8 that it then smooths
// to the size asked for, and its scales from 5/8 to 7/8 run slower than decoding the whole picture.
// Read here with libjpeg, the picture is decoded at full scale, or at 1/2, 1/4 or 1/8 where the preview
// is that much smaller, and the rows go into the preview as they are decoded, reduced on a second thread
// while libjpeg decodes the rows after them. A progressive file still makes libjpeg hold the coefficients
// of the whole picture, a few bytes a pixel.
namespace vandrel {

namespace {

// libjpeg reports errors by the error manager's exit, which jumps back to the function that set the
// jump point. Each such function below keeps to plain data between its jump point and its returns.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // The file, where the warnings find the bytes libjpeg skipped.
    const JOCTET* bytes;
    std::size_t size;
    // Set once the header is read: bytes skipped between the header's segments leave the picture whole.
    bool readingPicture;
    // The picture's data is damaged or ends before the picture does: libjpeg only warns, leaves the
    // coefficients it could not read at zero and fills the rest in grey.
    bool damaged;
};

[[noreturn]] void jpegFail(j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
}

// The warnings that mean pixels of the picture were not decoded from the file's data: the data ends
// early, hits a marker before the segment is complete (as a cut file given an end marker does), holds a
// code that decodes to nothing, loses a restart marker, skips bytes inside or between scans, or gives
// scans that leave coefficients unread. The others (the JFIF version, an unknown Adobe transform, a
// damaged ICC profile, which the profile reader drops) leave the picture whole.
bool jpegDataDamaged(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Whether the bytes libjpeg skipped before a marker are padding before the end marker: a run of one
// byte value, which some cameras and editors write between the last scan's data and the end. Coded data
// that a decoder lost in a damaged scan leaves unread ends there too, but it is no such run. libjpeg
// warns of a skip with the count of bytes skipped and the marker after them while it stands just past
// the bytes skipped, before the fill bytes of 0xFF that may precede a marker and are not counted.
bool jpegPaddingBeforeEnd(const JpegErrors& errors, j_decompress_ptr info) {
    const JOCTET* end = info->src->next_input_byte;
    const auto count = static_cast<std::size_t>(info->err->msg_parm.i[0]);
    if (info->err->msg_parm.i[1] != JPEG_EOI || end < errors.bytes || end > errors.bytes + errors.size ||
        count == 0 || count > static_cast<std::size_t>(end - errors.bytes)) {
        return false;
    }
    const JOCTET* first = end - count;
    return std::all_of(first, end, [first](JOCTET byte) { return byte == *first; });
}

void jpegNote(j_common_ptr common, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    if (level >= 0 || !errors->readingPicture || !jpegDataDamaged(common->err->msg_code)) {
        return;
    }
    if (common->err->msg_code == JWRN_EXTRANEOUS_DATA &&
        jpegPaddingBeforeEnd(*errors, reinterpret_cast<j_decompress_ptr>(common))) {
        return;
    }
    errors->damaged = true;
}

void jpegSilence(j_common_ptr) {}

// What libjpeg holds for one decode: its state, and the ICC profile it returns in memory of its own.
class JpegReading {
public:
    JpegReading() {
        jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegNote;
        errors.manager.output_message = jpegSilence;
        errors.bytes = nullptr;
        errors.size = 0;
        errors.readingPicture = false;
        errors.damaged = false;
        info.err = &errors.manager;
    }
    ~JpegReading() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
        std::free(iccProfile);
    }
    JpegReading(const JpegReading&) = delete;
    JpegReading& operator=(const JpegReading&) = delete;

    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    JOCTET* iccProfile = nullptr;
    unsigned int iccProfileLength = 0;
};

// Rows decoded into one batch of the feed: a few of libjpeg's block rows, small enough that a batch is
// still in a cache when the reducer takes it.
constexpr int jpegBatchRows = 16;

// libjpeg may use no more than this for one picture; the reader's limit for Qt's plugins.
constexpr long jpegMemoryLimit = 512L * 1024 * 1024;

bool jpegReadHeader(JpegReading& reading, const unsigned char* bytes, unsigned long size) {
    if (setjmp(reading.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&reading.info);
    reading.created = true;
    reading.info.mem->max_memory_to_use = jpegMemoryLimit;
    jpeg_mem_src(&reading.info, bytes, size);
    reading.errors.bytes = bytes;
    reading.errors.size = size;
    // The ICC profile is kept in the APP2 markers.
    jpeg_save_markers(&reading.info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&reading.info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (jpeg_read_icc_profile(&reading.info, &reading.iccProfile, &reading.iccProfileLength) == FALSE) {
        reading.iccProfile = nullptr;
        reading.iccProfileLength = 0;
    }
    return true;
}

enum class JpegOutcome { decoded, failed, cancelled };

// Decodes at 1/`denominator` of the full scale, `width` × `height` pixels, into the feed's batches, so
// that the reducer behind it takes the rows decoded so far while the next ones are decoded.
JpegOutcome jpegReadPixels(JpegReading& reading, unsigned int denominator, int width, int height,
                           bool reduced, ImagePreviewRowFeed& feed, const std::stop_token& stop) {
    if (setjmp(reading.errors.jump) != 0) {
        return JpegOutcome::failed;
    }
    jpeg_decompress_struct& info = reading.info;
    // CMYK comes as it is and is made RGB below; every other layout libjpeg turns into RGB itself, with
    // a fourth byte of 255, which the reducer takes as full alpha.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    info.scale_num = 1;
    info.scale_denom = denominator;
    if (reduced) {
        // What the faster transform and the plain upsampling of colour change, a reduction averages away.
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
    reading.errors.readingPicture = true;
    jpeg_start_decompress(&info);
    // A progressive file's scans are all read by now.
    if (reading.errors.damaged || static_cast<int>(info.output_width) != width ||
        static_cast<int>(info.output_height) != height) {
        return JpegOutcome::failed;
    }
    JSAMPROW rows[jpegBatchRows];
    while (static_cast<int>(info.output_scanline) < height) {
        if (stop.stop_requested()) {
            return JpegOutcome::cancelled;
        }
        std::uint8_t* batch = feed.nextBatch();
        const int wanted = std::min(jpegBatchRows, height - static_cast<int>(info.output_scanline));
        for (int index = 0; index < wanted; ++index) {
            rows[index] = batch + static_cast<std::size_t>(index) * feed.rowBytes();
        }
        // libjpeg hands out at most the rows of one block row of its output at a time.
        int read = 0;
        while (read < wanted) {
            const auto more = static_cast<int>(
                jpeg_read_scanlines(&info, rows + read, static_cast<JDIMENSION>(wanted - read)));
            if (more == 0 || reading.errors.damaged) {
                return JpegOutcome::failed;
            }
            read += more;
        }
        if (cmyk) {
            for (int index = 0; index < read; ++index) {
                // Stored inverted, as Adobe's applications write it: each colour times black.
                for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                    std::uint8_t* pixel = rows[index] + 4 * x;
                    const unsigned black = pixel[3];
                    pixel[0] = static_cast<std::uint8_t>(pixel[0] * black / 255);
                    pixel[1] = static_cast<std::uint8_t>(pixel[1] * black / 255);
                    pixel[2] = static_cast<std::uint8_t>(pixel[2] * black / 255);
                    pixel[3] = 255;
                }
            }
        }
        feed.hand(read);
    }
    // The markers after the last scan, up to the end marker: what the last scan's data leaves over is
    // found only here.
    jpeg_finish_decompress(&info);
    return reading.errors.damaged ? JpegOutcome::failed : JpegOutcome::decoded;
}

// The orientation the file's EXIF data gives, as Qt's JPEG reader reads it.
QImageIOHandler::Transformations jpegOrientation(std::string_view bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return reader.transformation();
}

} // namespace

ImagePreviewRasterPicture imagePreviewReadJpeg(std::string_view bytes, std::stop_token stop) {
    JpegReading reading;
    if (!jpegReadHeader(reading, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<unsigned long>(bytes.size()))) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    const int storedWidth = static_cast<int>(reading.info.image_width);
    const int storedHeight = static_cast<int>(reading.info.image_height);
    imagePreviewCheckRasterDimensions(reading.info.image_width, reading.info.image_height);
    // The EXIF orientations 5 to 8 turn the picture by a quarter.
    const QImageIOHandler::Transformations transformation = jpegOrientation(bytes);
    const bool quarterTurn = transformation.testFlag(QImageIOHandler::TransformationRotate90);
    const int width = quarterTurn ? storedHeight : storedWidth;
    const int height = quarterTurn ? storedWidth : storedHeight;
    const ImagePreviewSize size = imagePreviewRasterSize(width, height);
    throwIfStopRequested(stop);

    // Reduced in the stored orientation, then turned upright: turning the small picture is cheaper.
    const int scaledWidth = quarterTurn ? size.height : size.width;
    const int scaledHeight = quarterTurn ? size.width : size.height;
    const double factor = std::min(static_cast<double>(storedWidth) / scaledWidth,
                                   static_cast<double>(storedHeight) / scaledHeight);
    // The largest of libjpeg's fast reductions that keeps at least the preview's pixels.
    unsigned int denominator = 1;
    while (denominator < 8 && factor >= 2.0 * denominator) {
        denominator *= 2;
    }
    const int decodedWidth = static_cast<int>((reading.info.image_width + denominator - 1) / denominator);
    const int decodedHeight = static_cast<int>((reading.info.image_height + denominator - 1) / denominator);
    ImagePreviewRowReducer reducer(decodedWidth, decodedHeight, scaledWidth, scaledHeight,
                                   ImagePreviewRowLayout::premultipliedRgba);
    if (reducer.bitmap().isNull()) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    const bool reduced = scaledWidth < decodedWidth || scaledHeight < decodedHeight;
    std::optional<ImagePreviewRowFeed> feed;
    try {
        feed.emplace(reducer, static_cast<std::size_t>(decodedWidth) * 4, jpegBatchRows);
    } catch (const std::bad_alloc&) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    } catch (const std::system_error&) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    switch (jpegReadPixels(reading, denominator, decodedWidth, decodedHeight, reduced, *feed, stop)) {
    case JpegOutcome::failed:
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    case JpegOutcome::cancelled:
        throw CancellationError();
    case JpegOutcome::decoded:
        break;
    }
    feed->finish();
    if (reducer.rowsAdded() != decodedHeight) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    QImage bitmap = imagePreviewUpright(std::move(reducer.bitmap()), transformation);
    if (reading.iccProfile != nullptr) {
        const QColorSpace profile =
            QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(reading.iccProfile),
                                                   static_cast<qsizetype>(reading.iccProfileLength)));
        if (profile.isValid()) {
            bitmap.setColorSpace(profile);
        }
    }
    return ImagePreviewRasterPicture{
        .image = std::move(bitmap),
        .width = width,
        .height = height,
        .imageCount = 1,
        .opaque = true,
    };
}

} // namespace vandrel
