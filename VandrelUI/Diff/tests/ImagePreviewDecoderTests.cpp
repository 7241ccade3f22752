/*
 * Exercises image previews from encoded bytes to finished pixels. Helpers build the inputs in
 * memory, including PNG and JPEG bytes assembled by hand where an encoder would not give the
 * wanted header. The tests then go through the size rules, the raster decoder called directly, and
 * the decoder object that chooses between raster and SVG, keeps a cache and starts the render
 * program. Failures are compared by error kind, which also shows how far an input got before it
 * was refused. The SVG tests count child processes in /proc and listen on a loopback socket, so
 * they need Linux and a built renderer.
 */
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewRaster.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The decoder on real encoded images made here, and on SVG documents rendered by the real render program.
namespace vandrel {
namespace image_preview_decoder_tests {

using Kind = ImagePreviewError::Kind;

ByteBuffer bufferOf(std::string_view bytes) {
    return ByteBuffer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// A quality of -1 leaves the choice to the format's writer. A failed write is recorded as a test
// failure but does not stop the caller, which goes on with whatever bytes were written.
std::string encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes.toStdString();
}

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// The checksum PNG requires for each chunk, worked out bit by bit without a table. It starts from
// all ones and is inverted at the end; leaving out either step gives chunks that a reader rejects
// for their checksum rather than for the fault under test.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Without the unsigned cast, a byte such as 0x89 could be sign-extended and disturb the
        // upper 24 bits.
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask: all ones when the lowest bit is set, zero otherwise,
            // so the polynomial is mixed in just for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Each cast keeps the low eight bits of its shift: 30,000 is 0x7530 and becomes the bytes 00 00 75
// 30.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers the type and the data together,
// which is why the two are joined first.
std::string pngChunk(std::string_view type, std::string_view data) {
    const std::string typed = std::string(type) + std::string(data);
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc32(typed));
}

// A PNG whose header claims the size and whose pixel data is only the start of a compressed stream.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    // Eight bits per channel with colour type 6, RGBA, then zeros for compression, filter and
    // interlace. The explicit length of 5 matters, as a plain literal would end at its first zero
    // byte.
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", "\x78\x9c") +
           pngChunk("IEND", "");
}

// A JPEG with an EXIF orientation, put right after the start-of-image marker.
// The JPEG with an EXIF segment naming the orientation put first.
std::string withOrientation(const std::string& jpeg, std::uint16_t orientation) {
    // MM declares big-endian numbers, so bigEndian serves for the whole block. The 8 is the offset
    // of the first directory, counted from the start of this TIFF block and not from the JPEG.
    std::string tiff = std::string("MM\0*", 4) + bigEndian(8);
    tiff += std::string("\0\1", 2);                                       // one entry
    tiff += std::string("\x01\x12\0\x03", 4) + bigEndian(1);             // orientation, SHORT, count 1
    // A SHORT sits at the front of the four-byte value field, so orientation 6 is written 00 06 00
    // 00; placed at the back it would be read as 0.
    tiff += std::string{static_cast<char>(orientation >> 8), static_cast<char>(orientation), 0, 0};
    tiff += bigEndian(0);                                                 // no next directory
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length includes its own two bytes but not the marker. The payload is 6 + 26 = 32
    // bytes, so 34 is written.
    const auto length = static_cast<std::uint16_t>(payload.size() + 2);
    const std::string segment =
        std::string("\xFF\xE1", 2) + std::string{static_cast<char>(length >> 8), static_cast<char>(length)} + payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string jpegWithOrientation(const QImage& stored, std::uint16_t orientation) {
    return withOrientation(encoded(stored, "jpeg", 90), orientation);
}

// Other exception types pass through to the test framework. When nothing is thrown, the recorded
// failure is what fails the test: the returned renderFailed is a filler and could equal the kind a
// caller expects.
ImagePreviewError::Kind failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const ImagePreviewError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no image preview error";
    return Kind::renderFailed;
}

// Both arguments go in as raw markup without escaping. The xlink prefix is declared on the root so
// that bodies may use xlink:href and still be well formed.
std::string svgDocument(std::string_view size, std::string_view body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
           std::string(size) + ">" + std::string(body) + "</svg>";
}

// Render processes this program started that are still there.
int renderProcessesLeft() {
    int count = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes have no stat file to read, and a process may end between
        // the listing and the open. Both are passed over.
        if (!std::getline(stat, line)) {
            continue;
        }
        // The program name stands in parentheses and may itself contain spaces or a closing
        // parenthesis, so the last one ends it. Splitting the line on spaces from the start could
        // take part of a name for the parent's ID.
        const std::size_t close = line.rfind(')');
        const std::size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        std::string parentID;
        rest >> state >> parentID;
        // Linux cuts this name to 15 characters, so a 14-character prefix is compared instead of a
        // full program name. A child that has exited but has not been waited for still has its
        // entry, and is counted too.
        if (parentID == parent && name.starts_with("VandrelSVGRend")) {
            ++count;
        }
    }
    return count;
}

TEST(ImagePreviewValuesTests, SizesAreBoundedRoundedDownAndNeverEnlargedAndRedrawsStayWithinTheirBounds) {
    struct Case {
        std::int64_t width, height;
        bool svg;
        ImagePreviewSize expected;
    };
    // Raster sides stop at 4,096: 4,000 × 4,096 / 5,000 is 3,276.8, cut to 3,276. A side that
    // would round down to 0 stays at 1, as for 1 × 10,000. SVG has a side limit of 2,048 and also
    // an area limit, which brings 2,048 × 2,048 down to 2,000 × 2,000, while 3,000 × 2,000 meets
    // the side limit first.
    for (const Case& check : std::vector<Case>{
             {100, 50, false, {100, 50}},
             {32'768, 1'000, false, {4'096, 125}},
             {5'000, 4'000, false, {4'096, 3'276}},
             {1, 10'000, false, {1, 4'096}},
             {4'000, 3'000, false, {4'000, 3'000}},
             {2'048, 2'048, true, {2'000, 2'000}},
             {3'000, 2'000, true, {2'048, 1'365}},
             {100, 100, true, {100, 100}},
         }) {
        EXPECT_EQ(check.svg ? imagePreviewSVGSize(check.width, check.height)
                            : imagePreviewRasterSize(check.width, check.height),
                  check.expected)
            << check.width << "x" << check.height;
    }
    const QImage source = filled(3, 3, Qt::red);
    const QImage redrawn = imagePreviewRedraw(source, 4'096, 3'906);
    EXPECT_EQ(redrawn.size(), QSize(4'096, 3'906));
    EXPECT_EQ(redrawn.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(redrawn.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // One row more takes the area from 15,998,976 to 16,003,072 pixels and is refused. The next
    // two cases break the side limit with a tiny area, and the lower limit with a zero width.
    EXPECT_EQ(failureOf([&] { (void)imagePreviewRedraw(source, 4'096, 3'907); }), Kind::renderFailed);
    EXPECT_EQ(failureOf([&] { (void)imagePreviewRedraw(source, 4'097, 1); }), Kind::renderFailed);
    EXPECT_EQ(failureOf([&] { (void)imagePreviewRedraw(source, 0, 1); }), Kind::renderFailed);

    EXPECT_STREQ(ImagePreviewError(Kind::byteLimit).what(),
                 "The image exceeds the preview size limit (20 MiB for images, 2 MiB for SVG).");
    // The size limit message is left out because it ends differently, and the unsupported SVG
    // error because it carries a reason, checked below.
    for (const Kind kind : {Kind::unsupportedFormat, Kind::invalidImage, Kind::dimensionLimit, Kind::svgUnavailable,
                            Kind::renderFailed, Kind::renderTimedOut}) {
        EXPECT_TRUE(std::string(ImagePreviewError(kind).what()).ends_with(" Raw remains available."));
    }
    EXPECT_STREQ(ImagePreviewError::unsupportedSVG("it loads a script").what(),
                 "This SVG cannot be previewed safely: it loads a script. Raw remains available.");
    // Equality takes in the reason as well as the kind, which the refusal test at the end relies
    // on.
    EXPECT_EQ(ImagePreviewError::unsupportedSVG("a"), ImagePreviewError::unsupportedSVG("a"));
    EXPECT_FALSE(ImagePreviewError::unsupportedSVG("a") == ImagePreviewError::unsupportedSVG("b"));
}

TEST(ImagePreviewRasterTests, EveryAcceptedFormatDecodesByItsSignatureToAnExactPremultipliedPreview) {
    const QImage picture = filled(30, 20, QColor(200, 40, 40));
    struct Case {
        const char* writer;
        std::string format;
    };
    for (const Case& check : std::vector<Case>{
             {"png", "PNG"}, {"jpeg", "JPEG"}, {"tiff", "TIFF"}, {"webp", "WebP"}, {"bmp", "BMP"}}) {
        const std::string bytes = encoded(picture, check.writer);
        const DecodedImagePreview preview = imagePreviewDecodeRaster(bytes);
        EXPECT_EQ(preview.format, check.format);
        EXPECT_EQ(preview.image.size(), QSize(30, 20)) << check.format;
        EXPECT_EQ(preview.image.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(preview.originalWidth, 30);
        EXPECT_EQ(preview.byteCount, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(preview.imageCount, 1);
        EXPECT_FALSE(preview.notice.has_value());
        // The tolerance of 8 allows for lossy encoding, since one expectation serves both exact
        // and lossy formats.
        EXPECT_NEAR(QColor(preview.image.pixel(10, 10)).red(), 200, 8) << check.format;
        // A format without alpha is known to be opaque; a PNG with an alpha channel is not.
        if (check.format == "JPEG" || check.format == "PNG") {
            // The PNG comes from an ARGB image whose pixels are all solid, yet it is not reported
            // opaque: the answer follows the presence of an alpha channel, not the pixel values.
            // The other formats are left unchecked.
            EXPECT_EQ(preview.opaque, check.format == "JPEG");
        }
    }
    // Known but foreign formats are unsupported; what no signature names, or a broken file, is invalid.
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster("8BPS\0\1 photoshop"); }), Kind::unsupportedFormat);
    // This format is named by a footer, so the zeros in front leave nothing to recognise at the
    // start, and the bytes must be identified from their end.
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster(std::string(40, '\0') + std::string("TRUEVISION-XFILE.\0", 18)); }),
              Kind::unsupportedFormat);
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster(""); }), Kind::invalidImage);
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster("not an image at all"); }), Kind::invalidImage);
    // Forty bytes keep the PNG signature and the complete 33-byte header part, so the format and
    // size are known and the failure comes from the missing pixel data.
    EXPECT_EQ(failureOf([&] { (void)imagePreviewDecodeRaster(encoded(picture, "png").substr(0, 40)); }),
              Kind::invalidImage);
    EXPECT_EQ(imagePreviewSniffType(pngClaiming(1, 1)), "public.png");
    // Twelve bytes are enough to name the type, although the box claims 24. The literal is split
    // because the f of ftyp is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(imagePreviewSniffType(std::string("\0\0\0\x18" "ftypheic", 12)), "public.heic");
}

TEST(ImagePreviewRasterTests, HeaderSizesAreJudgedBeforeDecodingAndLargeImagesArriveReducedWithTheirNotice) {
    // Each side of 30,000 is within the side limit, so the 900 million pixels are what is refused;
    // 32,769 × 1 fails on its side alone. Had decoding been tried first, the broken data would
    // have given invalidImage.
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster(pngClaiming(30'000, 30'000)); }), Kind::dimensionLimit);
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster(pngClaiming(32'769, 1)); }), Kind::dimensionLimit);
    // Within the limits, the same empty file reaches the reader and is broken.
    EXPECT_EQ(failureOf([] { (void)imagePreviewDecodeRaster(pngClaiming(100, 100)); }), Kind::invalidImage);

    ImagePreviewDecoder decoder(true, 0);
    // One grey byte per pixel keeps this source at 32,768,000 bytes in memory, a quarter of what
    // the helper's default format would take. Its width is the largest side accepted.
    const std::string wide = encoded(filled(32'768, 1'000, Qt::darkGreen, QImage::Format_Grayscale8), "png");
    const DecodedImagePreview preview = decoder.decode(bufferOf(wide), "docs/wide.png", {});
    EXPECT_EQ(preview.image.size(), QSize(4'096, 125));
    EXPECT_EQ(preview.originalWidth, 32'768);
    EXPECT_EQ(preview.originalHeight, 1'000);
    EXPECT_EQ(preview.notice, "Reduced-resolution preview: 32768 \u00D7 1000 \u2192 4096 \u00D7 125 pixels");
}

TEST(ImagePreviewRasterTests, AJpegTurnedByItsOrientationArrivesUprightAtFullSize) {
    // Stored 3,000 × 4,000 with its top half red; orientation 6 turns it a quarter clockwise, so the
    // red half ends on the right.
    QImage stored(3'000, 4'000, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is encoded.
    QPainter(&stored).fillRect(0, 0, 3'000, 2'000, Qt::red);
    const DecodedImagePreview preview = imagePreviewDecodeRaster(jpegWithOrientation(stored, 6));
    EXPECT_EQ(preview.originalWidth, 4'000);
    EXPECT_EQ(preview.originalHeight, 3'000);
    ASSERT_EQ(preview.image.size(), QSize(4'000, 3'000));
    EXPECT_FALSE(preview.notice.has_value());
    // After the turn the colours meet at x = 2,000. Both samples lie 1,500 pixels from that seam,
    // where JPEG blending cannot reach, and the loose colour bounds absorb the remaining loss.
    const QColor right(preview.image.pixel(3'500, 1'500));
    const QColor left(preview.image.pixel(500, 1'500));
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.blue(), 60);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 60);
}

TEST(ImagePreviewRasterTests, EveryOrientationTurnsThePictureAsTheReaderWouldAndLargePicturesAreReducedFirst) {
    // A quadrant of its own colour at each corner, so that every mirror and turn shows.
    const auto quadrants = [](int width, int height) {
        QImage stored(width, height, QImage::Format_RGB32);
        QPainter painter(&stored);
        painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
        painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
        // Subtracting the half instead of using it twice keeps the last row or column painted when
        // a size is odd.
        painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
        painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
        return stored;
    };
    // Sampling 8 pixels inside the edges, relative to the image's own size, lets a reduced preview
    // be compared with a full-size reference.
    const auto corners = [](const QImage& image) {
        const int right = image.width() - 8;
        const int bottom = image.height() - 8;
        return std::array{QColor(image.pixel(8, 8)), QColor(image.pixel(right, 8)), QColor(image.pixel(8, bottom)),
                          QColor(image.pixel(right, bottom))};
    };
    // The four colours differ by 255 in at least one channel, so a margin of 40 forgives
    // compression and scaling without confusing two quadrants.
    const auto near = [](const QColor& left, const QColor& right) {
        return std::abs(left.red() - right.red()) < 40 && std::abs(left.green() - right.green()) < 40 &&
               std::abs(left.blue() - right.blue()) < 40;
    };
    // 120 × 80 is kept at its size; 5,000 × 4,000 is reduced to 4,096 × 3,276 as it is decoded, and
    // 16,000 × 1,000 decoded at half its scale and reduced to 4,096 × 256.
    for (const QSize stored : {QSize(120, 80), QSize(5'000, 4'000), QSize(16'000, 1'000)}) {
        // The picture is encoded once per size and just the orientation segment changes, so
        // differences between the eight results come from the turn alone.
        const std::string jpeg = encoded(quadrants(stored.width(), stored.height()), "jpeg", 90);
        for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
            const std::string bytes = withOrientation(jpeg, orientation);
            QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            // Qt's own reader, told to apply the orientation, supplies the reference at full
            // scale. Orientations 5 to 8 swap the sides, 120 × 80 becoming 80 × 120, so the
            // expected preview size is computed from the turned image.
            reader.setAutoTransform(true);
            const QImage expected = reader.read();
            const DecodedImagePreview preview = imagePreviewDecodeRaster(bytes);
            const ImagePreviewSize size = imagePreviewRasterSize(expected.width(), expected.height());
            ASSERT_EQ(preview.image.size(), QSize(size.width, size.height)) << orientation;
            EXPECT_EQ(preview.originalWidth, expected.width());
            EXPECT_EQ(preview.originalHeight, expected.height());
            EXPECT_TRUE(preview.opaque);
            const auto shown = corners(preview.image);
            const auto wanted = corners(expected);
            for (std::size_t corner = 0; corner < shown.size(); ++corner) {
                EXPECT_TRUE(near(shown[corner], wanted[corner]))
                    << stored.width() << "x" << stored.height() << " orientation " << orientation << " corner "
                    << corner << ": " << shown[corner].name().toStdString() << " for "
                    << wanted[corner].name().toStdString();
            }
        }
    }
}

TEST(ImagePreviewDecoderTests, TheFamilyFollowsNameAndSignatureAndTheCacheIsKeyedByContent) {
    // The renderer path does not exist, so an SVG that gets as far as rendering shows itself by
    // svgUnavailable.
    ImagePreviewDecoder decoder(true, 1 << 20, SVGPreviewRenderSettings{.renderer = "/nonexistent/renderer"});
    const std::string png = encoded(filled(8, 6, Qt::red), "png");
    // PNG bytes named like an SVG are a PNG, and the same bytes under another name share the entry.
    EXPECT_EQ(decoder.decode(bufferOf(png), "icons/x.SVG", {}).format, "PNG");
    ASSERT_EQ(decoder.cacheKeys().size(), 1u);
    EXPECT_TRUE(decoder.cacheKeys().front().starts_with("raster:"));
    EXPECT_EQ(decoder.cacheKeys().front().size(), 7u + 64u);
    EXPECT_EQ(decoder.decode(bufferOf(png), "x.png", {}).format, "PNG");
    EXPECT_EQ(decoder.cacheKeys().size(), 1u);
    // The budget counts decoded pixels at four bytes each, 192 here, and not the encoded length.
    EXPECT_EQ(decoder.cachedBytes(), 8 * 6 * 4);

    // SVG text named like a PNG is refused as an image and never reaches the (missing) render program,
    // which would fail as unavailable.
    const std::string svg = svgDocument("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\"></rect>");
    EXPECT_EQ(failureOf([&] { (void)decoder.decode(bufferOf(svg), "x.png", {}); }), Kind::unsupportedFormat);
    EXPECT_EQ(failureOf([&] { (void)decoder.decode(bufferOf(svg), "x.svg", {}); }), Kind::svgUnavailable);

    // With SVG off, a valid document is unavailable and an invalid one still names its fault.
    ImagePreviewDecoder off(false, 0);
    EXPECT_EQ(failureOf([&] { (void)off.decode(bufferOf(svg), "x.svg", {}); }), Kind::svgUnavailable);
    // The document is checked before the switch is consulted; otherwise both cases would give
    // svgUnavailable.
    EXPECT_EQ(failureOf([&] { (void)off.decode(bufferOf("<svg/>"), "x.svg", {}); }), Kind::unsupportedSVG);
    // Neither refused decode left an entry behind.
    EXPECT_TRUE(decoder.cacheKeys().size() == 1u);
}

TEST(ImagePreviewDecoderTests, EncodedSizeIsJudgedFirstAndTheCacheEvictsTheLeastRecentlyUsed) {
    // Room for exactly three 10 × 10 previews of 400 bytes each.
    ImagePreviewDecoder decoder(true, 3 * 10 * 10 * 4);
    const std::string png = encoded(filled(10, 10, Qt::red), "png");
    // Exactly 20 MiB passes (trailing bytes after the image end are ignored); one more byte does not.
    std::string padded = png;
    padded.resize(20'971'520, '\0');
    EXPECT_EQ(decoder.decode(bufferOf(padded), "a.png", {}).byteCount, 20'971'520);
    padded.push_back('\0');
    EXPECT_EQ(failureOf([&] { (void)decoder.decode(bufferOf(padded), "a.png", {}); }), Kind::byteLimit);
    // The padded file left its own preview in the cache, which would take one of the three places
    // and upset the eviction order below.
    decoder.clearCache();
    EXPECT_EQ(decoder.cachedBytes(), 0);

    const std::string a = png;
    const std::string b = encoded(filled(10, 10, Qt::green), "png");
    const std::string c = encoded(filled(10, 10, Qt::blue), "png");
    const std::string d = encoded(filled(10, 10, Qt::black), "png");
    for (const std::string* bytes : {&a, &b, &c}) {
        (void)decoder.decode(bufferOf(*bytes), "p.png", {});
    }
    const std::vector<std::string> stored = decoder.cacheKeys();
    ASSERT_EQ(stored.size(), 3u);
    (void)decoder.decode(bufferOf(a), "p.png", {});
    // Keys run from least to most recently used. Decoding a again is a hit that moves it to the
    // back, giving b, c, a.
    EXPECT_EQ(decoder.cacheKeys(), (std::vector{stored[1], stored[2], stored[0]}));
    (void)decoder.decode(bufferOf(d), "p.png", {});
    const std::vector<std::string> after = decoder.cacheKeys();
    ASSERT_EQ(after.size(), 3u);
    // Storing d needs 400 bytes, so b, now at the front, is dropped; c and a keep their order and
    // d follows them.
    EXPECT_EQ((std::vector{after[0], after[1]}), (std::vector{stored[2], stored[0]}));
    EXPECT_EQ(decoder.cachedBytes(), 3 * 400);

    // A preview larger than the whole cache is returned and not kept.
    ImagePreviewDecoder tiny(true, 100);
    EXPECT_EQ(tiny.decode(bufferOf(a), "p.png", {}).image.size(), QSize(10, 10));
    EXPECT_TRUE(tiny.cacheKeys().empty());
}

TEST(ImagePreviewSVGRenderTests, ACheckedDocumentIsDrawnByTheRenderProgramToExactPixels) {
    ImagePreviewDecoder decoder(true, 0);
    const std::string red =
        svgDocument("width=\"100\" height=\"100\"", "<rect width=\"100\" height=\"100\" fill=\"#ff0000\"></rect>");
    const DecodedImagePreview preview = decoder.decode(bufferOf(red), "art/red.svg", {});
    EXPECT_EQ(preview.format, "SVG");
    EXPECT_EQ(preview.notice, "Static SVG preview");
    EXPECT_EQ(preview.byteCount, static_cast<std::int64_t>(red.size()));
    ASSERT_EQ(preview.image.size(), QSize(100, 100));
    EXPECT_EQ(preview.image.format(), QImage::Format_RGBA8888_Premultiplied);
    // Solid vector colour has no encoding loss, so corners and centre must match exactly,
    // including full alpha.
    for (const QPoint point : {QPoint(0, 0), QPoint(50, 50), QPoint(99, 99)}) {
        EXPECT_EQ(preview.image.pixelColor(point), QColor(255, 0, 0, 255));
    }

    // A large document is drawn at the SVG preview size, with both notices; a view box narrower than
    // the root is centred as the default aspect rule places it.
    const DecodedImagePreview large = decoder.decode(
        bufferOf(svgDocument("width=\"2048\" height=\"2048\" viewBox=\"0 0 10 20\"",
                             "<rect width=\"10\" height=\"20\" fill=\"blue\"></rect>")),
        "big.svg", {});
    ASSERT_EQ(large.image.size(), QSize(2'000, 2'000));
    EXPECT_EQ(large.notice, "Static SVG preview. Reduced-resolution preview: 2048 \u00D7 2048 \u2192 2000 \u00D7 "
                            "2000 pixels");
    // The 10 × 20 view box scales by 100 to fill the height, so the drawing is 1,000 pixels wide
    // and spans x from 500 to 1,500. The centre is blue, and x = 100 falls in the transparent
    // margin.
    EXPECT_EQ(large.image.pixelColor(1'000, 1'000), QColor(0, 0, 255, 255));
    EXPECT_EQ(large.image.pixelColor(100, 1'000).alpha(), 0);
}

TEST(ImagePreviewSVGRenderTests, ARenderPastItsTimeLimitIsEndedAndACancelledOneLeavesNoProcess) {
    // A tiny dash along a long zigzag: bounded geometry whose drawing takes seconds.
    std::string path = "M0 0";
    // Each step runs the diagonal there and back, about 283 units, so one path is some 1.1 million
    // units long, to be cut into dashes of 0.0001, and the body holds four of them.
    for (int segment = 0; segment < 4'000; ++segment) {
        path += " L100 100 L0 0";
    }
    std::string body;
    for (int copy = 0; copy < 4; ++copy) {
        body += "<path d=\"" + path + "\" fill=\"none\" stroke=\"black\" stroke-dasharray=\"0.0001\"></path>";
    }
    const std::string dashed = svgDocument("width=\"100\" height=\"100\"", body);
    ImagePreviewDecoder hurried(true, 0, SVGPreviewRenderSettings{.timeLimit = std::chrono::milliseconds(150)});
    EXPECT_EQ(failureOf([&] { (void)hurried.decode(bufferOf(dashed), "slow.svg", {}); }), Kind::renderTimedOut);
    // Checked at once, with no waiting: decode must have ended and collected its child before it
    // throws.
    EXPECT_EQ(renderProcessesLeft(), 0);

    ImagePreviewDecoder patient(true, 0);
    std::stop_source stop;
    // Decoding runs on its own thread so that this one can stop it midway. The lambda borrows the
    // decoder, the document and the stop source, which are declared earlier and so outlive the
    // future.
    auto running = std::async(std::launch::async, [&] { return patient.decode(bufferOf(dashed), "slow.svg", stop.get_token()); });
    // Stopping before the renderer exists would test a cancelled start instead of the ending of a
    // running process.
    ASSERT_TRUE(testing::eventually([] { return renderProcessesLeft() == 1; }));
    stop.request_stop();
    EXPECT_THROW((void)running.get(), CancellationError);
    EXPECT_EQ(renderProcessesLeft(), 0);
}

TEST(ImagePreviewSVGRenderTests, HostileDocumentsNamingLoopbackOrFileAddressesAreRefusedWithoutAnyConnection) {
    // Non-blocking, so that the final accept returns at once when nobody has connected instead of
    // hanging the test.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    // The port was left at 0, letting the system pick a free one. It has to be read back before
    // the addresses below can name it.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const std::string size = "width=\"20\" height=\"20\"";
    struct Case {
        std::string body;
        std::string reason;
    };
    ImagePreviewDecoder decoder(true, 0);
    for (const Case& check : std::vector<Case>{
             {"<image xlink:href=\"" + origin + "/pixel.png\" width=\"20\" height=\"20\"></image>",
              "unsupported element image"},
             {"<use xlink:href=\"" + origin + "/sprite.svg#a\"></use>", "unsupported value for xlink:href"},
             {"<use href=\"file:///etc/passwd#a\"></use>", "unsupported value for href"},
             {"<rect width=\"5\" height=\"5\" fill=\"url(" + origin + "/paint.svg#g)\"></rect>",
              "unsupported value for fill"},
         }) {
        try {
            (void)decoder.decode(bufferOf(svgDocument(size, check.body)), "hostile.svg", {});
            ADD_FAILURE() << "rendered " << check.body;
        } catch (const ImagePreviewError& error) {
            // Comparing the entire error checks that each document is refused for the expected
            // element or attribute, and not for some unrelated fault.
            EXPECT_EQ(error, ImagePreviewError::unsupportedSVG(check.reason)) << error.what();
        }
    }
    // A connection made during the loop would be waiting in the listener's queue, and accept would
    // return it. The error code then tells an empty queue from a failing accept.
    EXPECT_EQ(::accept(listener, nullptr, nullptr), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    ::close(listener);
}

} // namespace image_preview_decoder_tests
} // namespace vandrel
