#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewRaster.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

// The readers that decode JPEG and PNG straight to the preview, on files made here by Qt's writer or by
// libjpeg (CMYK) and libpng (interlaced).
namespace vandrel {
namespace image_preview_readers_tests {

using Kind = ImagePreviewError::Kind;

ByteBuffer bytesOf(std::string_view bytes) {
    return ByteBuffer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::string written(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes.toStdString();
}

QImage readByQt(const std::string& bytes) {
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

Kind failureKind(const std::function<void()>& work) {
    try {
        work();
    } catch (const ImagePreviewError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no image preview error";
    return Kind::renderFailed;
}

// Colour and alpha vary across the picture, so that a wrong weight or channel shows.
QImage gradient(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = QRgba64::fromRgba64(static_cast<quint16>(x * 65'535 / width),
                                         static_cast<quint16>(y * 65'535 / height), 40'000,
                                         static_cast<quint16>(65'535 - (x + y) * 30'000 / (width + height)));
        }
    }
    return image.convertToFormat(format);
}

// Largest difference of any channel between two pictures of one size, both as premultiplied RGBA.
int largestDifference(const QImage& left, const QImage& right) {
    const QImage a = left.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage b = right.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const uchar* first = a.constScanLine(y);
        const uchar* second = b.constScanLine(y);
        for (int index = 0; index < 4 * std::min(a.width(), b.width()); ++index) {
            largest = std::max(largest, std::abs(first[index] - second[index]));
        }
    }
    return largest;
}

// An interlaced 8-bit RGBA PNG of the picture, which Qt's writer cannot make.
std::string interlacedPng(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp writing, png_bytep data, std::size_t length) {
            static_cast<std::string*>(png_get_io_ptr(writing))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width()), static_cast<png_uint_32>(rgba.height()),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows;
    for (int y = 0; y < rgba.height(); ++y) {
        rows.push_back(const_cast<png_bytep>(rgba.constScanLine(y)));
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A CMYK JPEG of the picture as Adobe's applications write it (inverted, with their marker), which Qt's
// writer cannot make.
std::string cmykJpeg(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(4 * static_cast<std::size_t>(rgb.width()));
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // Black is what the brightest channel leaves; each colour then as a share of it, inverted.
            const int black = std::max({in[3 * x], in[3 * x + 1], in[3 * x + 2]});
            for (int channel = 0; channel < 3; ++channel) {
                row[4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(channel)] =
                    static_cast<JSAMPLE>(black == 0 ? 0 : in[3 * x + channel] * 255 / black);
            }
            row[4 * static_cast<std::size_t>(x) + 3] = static_cast<JSAMPLE>(black);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

TEST(ImagePreviewReductionTests, EachPixelAveragesTheAreaItCoversWithAlphaMultipliedInFirst) {
    // Three pixels into two: each result pixel takes one whole pixel and a third of the middle one,
    // weighted by the part of it covered.
    const std::array<std::uint8_t, 9> across{0, 0, 0, 90, 0, 0, 180, 0, 0};
    ImagePreviewRowReducer narrower(3, 1, 2, 1, ImagePreviewRowLayout::rgb);
    narrower.addRow(across.data());
    ASSERT_EQ(narrower.bitmap().size(), QSize(2, 1));
    EXPECT_EQ(narrower.bitmap().pixelColor(0, 0), QColor(30, 0, 0));
    EXPECT_EQ(narrower.bitmap().pixelColor(1, 0), QColor(150, 0, 0));

    // The same down a column, one row at a time.
    ImagePreviewRowReducer lower(1, 3, 1, 2, ImagePreviewRowLayout::rgb);
    for (int row = 0; row < 3; ++row) {
        lower.addRow(across.data() + 3 * row);
    }
    EXPECT_EQ(lower.bitmap().pixelColor(0, 0), QColor(30, 0, 0));
    EXPECT_EQ(lower.bitmap().pixelColor(0, 1), QColor(150, 0, 0));

    // Opaque red beside transparent blue: half-covered red, and no blue at all.
    const std::array<std::uint8_t, 8> halfClear{255, 0, 0, 255, 0, 0, 255, 0};
    ImagePreviewRowReducer blended(2, 1, 1, 1, ImagePreviewRowLayout::rgba);
    blended.addRow(halfClear.data());
    const uchar* pixel = blended.bitmap().constScanLine(0);
    EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}),
              (std::array<int, 4>{128, 0, 0, 128}));

    // At the same size the pixels pass unchanged.
    ImagePreviewRowReducer same(3, 1, 3, 1, ImagePreviewRowLayout::rgb);
    same.addRow(across.data());
    EXPECT_EQ(same.bitmap().pixelColor(1, 0), QColor(90, 0, 0));
}

TEST(ImagePreviewPngTests, EveryPngLayoutDecodesAsQtReadsItAndLargeOnesAreReducedWhileRead) {
    struct Case {
        const char* name;
        std::string bytes;
        bool opaque;
    };
    const QImage small = gradient(37, 23, QImage::Format_RGBA64);
    const QImage opaque = small.convertToFormat(QImage::Format_RGB32);
    // A palette of red and a transparent colour, in stripes.
    QImage stripes(37, 23, QImage::Format_Indexed8);
    stripes.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 0)});
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x) {
            stripes.setPixel(x, y, (x / 3) % 2);
        }
    }
    for (const Case& check : std::vector<Case>{
             {"16-bit RGBA", written(small, "png"), false},
             {"16-bit grey", written(small.convertToFormat(QImage::Format_Grayscale16), "png"), true},
             {"8-bit RGB", written(opaque, "png"), true},
             {"8-bit RGBA", written(small.convertToFormat(QImage::Format_ARGB32), "png"), false},
             {"grey", written(small.convertToFormat(QImage::Format_Grayscale8), "png"), true},
             {"palette", written(opaque.convertToFormat(QImage::Format_Indexed8), "png"), true},
             {"palette with a transparent colour", written(stripes, "png"), false},
             {"one bit", written(opaque.convertToFormat(QImage::Format_Mono), "png"), true},
             {"interlaced", interlacedPng(small), false},
         }) {
        const DecodedImagePreview preview = imagePreviewDecodeRaster(check.bytes);
        ASSERT_EQ(preview.image.size(), QSize(37, 23)) << check.name;
        EXPECT_EQ(preview.format, "PNG");
        EXPECT_EQ(preview.image.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(preview.opaque, check.opaque) << check.name;
        EXPECT_LE(largestDifference(preview.image, readByQt(check.bytes)), 2) << check.name;
    }

    // Wider than the preview allows: 16 bits a channel, and interlaced, each reduced to 4,096 × 163
    // with the colours of a smooth reduction of the whole picture.
    const QImage wide = gradient(5'000, 200, QImage::Format_RGBA64);
    const QImage expected = wide.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(4'096, 163, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const std::string& bytes : {written(wide, "png"), interlacedPng(wide)}) {
        ImagePreviewDecoder decoder(false, 0);
        const DecodedImagePreview preview = decoder.decode(bytesOf(bytes), "wide.png", {});
        ASSERT_EQ(preview.image.size(), QSize(4'096, 163));
        EXPECT_EQ(preview.originalWidth, 5'000);
        EXPECT_EQ(preview.originalHeight, 200);
        EXPECT_EQ(preview.notice,
                  "Reduced-resolution preview: 5000 \u00D7 200 \u2192 4096 \u00D7 163 pixels");
        EXPECT_LE(largestDifference(preview.image, expected), 3);
    }

    // Cut short in the pixel data.
    const std::string whole = written(wide, "png");
    EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(whole.substr(0, whole.size() / 2)); }),
              Kind::invalidImage);
}

TEST(ImagePreviewJpegTests, GreyAndCmykJpegsDecodeAsQtReadsThemLargeOnesAreReducedAndACutOneIsIncomplete) {
    const QImage picture = gradient(45, 31, QImage::Format_RGB32);
    for (const std::string& bytes :
         {written(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg"), cmykJpeg(picture)}) {
        const DecodedImagePreview preview = imagePreviewDecodeRaster(bytes);
        ASSERT_EQ(preview.image.size(), QSize(45, 31));
        EXPECT_EQ(preview.format, "JPEG");
        EXPECT_TRUE(preview.opaque);
        EXPECT_LE(largestDifference(preview.image, readByQt(bytes)), 2);
    }

    // 9,000 pixels wide: decoded at half its scale, then reduced to 4,096 × 546, with the colours of a
    // smooth reduction of the whole picture.
    const std::string wide = written(gradient(9'000, 1'200, QImage::Format_RGB32), "jpeg");
    const DecodedImagePreview reduced = imagePreviewDecodeRaster(wide);
    ASSERT_EQ(reduced.image.size(), QSize(4'096, 546));
    EXPECT_EQ(reduced.originalWidth, 9'000);
    EXPECT_LE(largestDifference(reduced.image, readByQt(wide).scaled(4'096, 546, Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation)),
              4);

    // The data ends before the picture does.
    EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(wide.substr(0, wide.size() / 2)); }),
              Kind::invalidImage);
}

} // namespace image_preview_readers_tests
} // namespace vandrel
