#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewHeifCodedSize.hpp"
#include "VandrelUI/Diff/ImagePreviewRaster.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <map>
#include <optional>
#include <png.h>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The readers that decode JPEG, PNG, HEIC and HEIF straight to the preview, on files made here: JPEG and
// PNG by Qt's writer or by libjpeg (CMYK, progressive, arithmetic-coded) and libpng (interlaced), HEIC and
// HEIF by libheif's encoder, GIF by a writer of its own.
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

// How `libjpegFile` codes its picture.
struct JpegCoding {
    bool progressive = false;
    bool arithmetic = false;
    // A restart marker after each such number of rows of MCUs; 0 for none.
    int restartRows = 0;
    // CMYK as Adobe's applications write it (inverted, with their marker), which Qt's writer cannot
    // make; else RGB.
    bool cmyk = false;
};

// The picture as libjpeg codes it at quality 95.
std::string libjpegFile(const QImage& picture, const JpegCoding& coding = {}) {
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
    info.input_components = coding.cmyk ? 4 : 3;
    info.in_color_space = coding.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (coding.progressive) {
        jpeg_simple_progression(&info);
    }
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = coding.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.input_components) *
                             static_cast<std::size_t>(rgb.width()));
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        if (!coding.cmyk) {
            std::memcpy(row.data(), in, row.size());
        }
        for (int x = 0; coding.cmyk && x < rgb.width(); ++x) {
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

struct HeifPicture {
    int width;
    int height;
    QColor colour;
};

// A HEIF file of pictures of one colour each, coded by libheif's encoder of that format, with the one at
// `primary` named the primary image.
std::string heifFileCodedAs(heif_compression_format format, const std::vector<HeifPicture>& pictures,
                            std::size_t primary) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, format, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    std::vector<heif_image_handle*> handles;
    for (const HeifPicture& picture : pictures) {
        heif_image* image = nullptr;
        heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &image);
        heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                std::uint8_t* pixel = plane + y * stride + 3 * x;
                pixel[0] = static_cast<std::uint8_t>(picture.colour.red());
                pixel[1] = static_cast<std::uint8_t>(picture.colour.green());
                pixel[2] = static_cast<std::uint8_t>(picture.colour.blue());
            }
        }
        heif_image_handle* handle = nullptr;
        EXPECT_EQ(heif_context_encode_image(context, image, encoder, nullptr, &handle).code, heif_error_Ok);
        handles.push_back(handle);
        heif_image_release(image);
    }
    heif_context_set_primary_image(context, handles.at(primary));
    for (heif_image_handle* handle : handles) {
        heif_image_handle_release(handle);
    }
    heif_encoder_release(encoder);
    std::string bytes;
    heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* target) {
                           static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "written"};
                       }};
    EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
    heif_context_free(context);
    return bytes;
}

std::string heicFile(const std::vector<HeifPicture>& pictures, std::size_t primary) {
    return heifFileCodedAs(heif_compression_HEVC, pictures, primary);
}

// The same coded in AV1, under the general HEIF brand that the preview decodes (the encoder names AVIF's).
std::string av1HeifFile(const std::vector<HeifPicture>& pictures, std::size_t primary) {
    std::string file = heifFileCodedAs(heif_compression_AV1, pictures, primary);
    file.replace(8, 4, "mif1");
    return file;
}

// The offset just past the first marker `code` and its length field, where the segment's data starts.
std::size_t afterMarker(const std::string& jpeg, char code) {
    const std::size_t marker = jpeg.find(std::string{'\xFF', code});
    EXPECT_NE(marker, std::string::npos);
    return marker + 4;
}

std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int index = bytes - 1; index >= 0; --index) {
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
    }
    return out;
}

std::string box(std::string_view type, std::string_view payload) {
    return bigEndian(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

std::string fullBox(std::string_view type, int version, std::string_view payload) {
    return box(type, std::string{static_cast<char>(version), '\0', '\0', '\0'} + std::string(payload));
}

// The bits of an HEVC NAL unit's payload, written most significant first.
class BitWriter {
public:
    // At most 64 bits.
    void put(std::uint64_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) {
            if (used_ % 8 == 0) {
                bytes_.push_back('\0');
            }
            if (((value >> bit) & 1U) != 0) {
                bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
            }
            ++used_;
        }
    }
    void unsignedExpGolomb(std::uint64_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0) {
            ++length;
        }
        put(0, length);
        put(value + 1, length + 1);
    }
    // The trailing one bit and alignment, as an AV1 OBU's payload ends.
    std::string obuPayload() {
        put(1, 1);
        return bytes_;
    }
    // The stop bit and alignment, then emulation prevention: no two zero bytes before a byte of 0 to 3.
    std::string nalUnit(std::string_view header) {
        put(1, 1);
        std::string unit(header);
        int zeros = 0;
        for (const char byte : bytes_) {
            if (zeros == 2 && static_cast<unsigned char>(byte) <= 3) {
                unit.push_back('\x03');
                zeros = 0;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            unit.push_back(byte);
        }
        return unit;
    }

private:
    std::string bytes_;
    int used_ = 0;
};

// An HEVC sequence parameter set coding pictures of `width` × `height`, with `subLayers` temporal
// sub-layers beyond the first (each with a profile and a level) and the chroma format given.
std::string sequenceParameterSet(std::uint64_t width, std::uint64_t height, int subLayers = 0,
                                 int chromaFormat = 1) {
    BitWriter bits;
    bits.put(0, 4); // video parameter set 0
    bits.put(static_cast<std::uint64_t>(subLayers), 3);
    bits.put(1, 1);            // temporal nesting
    bits.put(0b000'00001, 8);  // profile space, tier, Main profile
    bits.put(0x6000'0000, 32); // compatible with Main and Main 10
    bits.put(0b1001, 4);       // progressive, frame only
    bits.put(0, 43 + 1);
    bits.put(186, 8); // level 6.2
    for (int layer = 0; layer < subLayers; ++layer) {
        bits.put(0b11, 2); // the sub-layer's profile and level present
    }
    if (subLayers > 0) {
        bits.put(0, 2 * (8 - subLayers));
    }
    for (int layer = 0; layer < subLayers; ++layer) {
        bits.put(0b000'00001, 8);
        bits.put(0, 40);
        bits.put(0, 40);
        bits.put(186, 8);
    }
    bits.unsignedExpGolomb(0); // sequence parameter set 0
    bits.unsignedExpGolomb(static_cast<std::uint64_t>(chromaFormat));
    if (chromaFormat == 3) {
        bits.put(0, 1); // no separate colour planes
    }
    bits.unsignedExpGolomb(width);
    bits.unsignedExpGolomb(height);
    bits.put(0, 1);            // no conformance window
    bits.unsignedExpGolomb(0); // 8-bit luma
    bits.unsignedExpGolomb(0); // 8-bit chroma
    return bits.nalUnit("\x42\x01");
}

// An HEVC configuration box holding one sequence parameter set.
std::string hevcConfiguration(const std::string& parameterSet) {
    const std::string settings("\x01\x01\x60\x00\x00\x00\x90\x00\x00\x00\x00\x00\xBA\xF0\x00\xFC\xFD\xF8\xF8"
                               "\x00\x00\x0F",
                               22);
    return box("hvcC",
               settings + "\x01\xA1" + bigEndian(1, 2) + bigEndian(parameterSet.size(), 2) + parameterSet);
}

// An AV1 OBU of that type with its size.
std::string obu(int type, const std::string& payload) {
    std::string unit(1, static_cast<char>((type << 3) | 0x02));
    for (std::size_t size = payload.size();; size >>= 7) {
        unit.push_back(static_cast<char>((size & 0x7F) | (size >= 0x80 ? 0x80 : 0)));
        if (size < 0x80) {
            break;
        }
    }
    return unit + payload;
}

struct Av1SequenceHeader {
    std::uint32_t width;
    std::uint32_t height;
    // A full header, with timing and decoder model information and two operating points, where frames
    // may code their own size; and the leading zeros of its tick count.
    bool full = false;
    int tickZeros = 2;
    // The bits of the maximum size's fields; 0: the fewest that hold it.
    int widthBits = 0;
    int heightBits = 0;
};

// An AV1 sequence header OBU of a still picture, 8-bit 4:2:0.
std::string av1SequenceHeader(const Av1SequenceHeader& header) {
    const auto bitsFor = [](std::uint32_t side, int given) {
        int bits = 1;
        while (given == 0 && (std::uint64_t{side - 1} >> bits) != 0) {
            ++bits;
        }
        return given != 0 ? given : bits;
    };
    BitWriter bits;
    bits.put(0, 3); // Main profile
    bits.put(1, 1); // still picture
    bits.put(header.full ? 0 : 1, 1);
    if (!header.full) {
        bits.put(13, 5); // level 5.1
    } else {
        bits.put(1, 1); // timing information
        bits.put(1, 32);
        bits.put(25, 32);
        bits.put(1, 1); // one tick a picture
        bits.put(0, header.tickZeros);
        bits.put(1, 1);
        bits.put(0, header.tickZeros);
        bits.put(1, 1); // decoder model information, buffer delays of 10 bits
        bits.put(9, 5);
        bits.put(1, 32);
        bits.put(0, 10);
        bits.put(1, 1); // initial display delays
        bits.put(1, 5); // two operating points, each with a level beyond 7, delays and a display delay
        for (int point = 0; point < 2; ++point) {
            bits.put(0x101, 12);
            bits.put(9, 5);
            bits.put(0, 1);
            bits.put(1, 1);
            bits.put(0, 21);
            bits.put(1, 1);
            bits.put(3, 4);
        }
    }
    const int widthBits = bitsFor(header.width, header.widthBits);
    const int heightBits = bitsFor(header.height, header.heightBits);
    bits.put(static_cast<std::uint64_t>(widthBits - 1), 4);
    bits.put(static_cast<std::uint64_t>(heightBits - 1), 4);
    bits.put(header.width - 1, widthBits);
    bits.put(header.height - 1, heightBits);
    bits.put(0, 24); // the tools, the colour description and film grain, all off
    return obu(1, bits.obuPayload());
}

// An AV1 configuration box of 8-bit 4:2:0 with those OBUs.
std::string av1Configuration(const std::string& units = {}) {
    return box("av1C", std::string("\x81\x0D\x0C\x00", 4) + units);
}

// A temporal unit's delimiter, then the sequence header and a frame that no file here gets as far as
// decoding.
std::string av1CodedData(const std::string& sequenceHeader) {
    return obu(2, "") + sequenceHeader + obu(6, std::string("\x10\x00\x00\x00", 4));
}

std::string sizeProperty(int width, int height) {
    return fullBox("ispe", 0,
                   bigEndian(static_cast<std::uint64_t>(width), 4) +
                       bigEndian(static_cast<std::uint64_t>(height), 4));
}

// NAL units each after a four-byte length, as an item's coded data holds them.
std::string codedData(const std::vector<std::string>& nalUnits) {
    std::string data;
    for (const std::string& unit : nalUnits) {
        data += bigEndian(unit.size(), 4) + unit;
    }
    return data;
}

// A coded slice that decodes to nothing; no file here gets as far as decoding it.
const std::string slice("\x26\x01\xAF\x00", 4);

struct HeifItem {
    std::uint16_t id;
    std::string type;
    std::string data;
    std::vector<std::string> properties;
};

struct HeifReference {
    std::string type;
    std::uint16_t from;
    std::uint16_t to;
};

// Where an item's data lies, as an offset from the start of the file and a length (0: to its end).
struct HeifExtent {
    std::uint32_t offset;
    std::uint32_t length;
};

// The media data starts after the file type box and the media box's own header.
constexpr std::uint32_t heifMediaStart = 32;

// A HEIF file written box by box: the media data first, so that the items' offsets are known, then the
// meta box with every item, its properties and the references between items. Each item's data is one
// extent of the media data, or of the meta box's data box for the items `inMeta` names, unless `extents`
// places it otherwise, or unless `ownLocations` is an item location box to write in place of the one
// made from the items; equal properties are stored once, and the references of one type from one item
// share a box.
std::string heifFile(const std::vector<HeifItem>& items, const std::vector<HeifReference>& references,
                     std::uint16_t primary,
                     const std::map<std::uint16_t, std::vector<HeifExtent>>& extents = {},
                     const std::set<std::uint16_t>& inMeta = {}, const std::string& ownLocations = {}) {
    const std::string fileType = box("ftyp", std::string("heic") + bigEndian(0, 4) + "mif1heic");
    EXPECT_EQ(fileType.size() + 8, heifMediaStart);
    std::string media;
    std::string metaData;
    std::string infos;
    std::string locations;
    std::vector<std::string> properties;
    std::string associations;
    for (const HeifItem& item : items) {
        const bool held = inMeta.contains(item.id);
        const std::size_t offset = held ? metaData.size() : fileType.size() + 8 + media.size();
        (held ? metaData : media) += item.data;
        infos +=
            fullBox("infe", 2, bigEndian(item.id, 2) + bigEndian(0, 2) + item.type + std::string(1, '\0'));
        const auto placed = extents.find(item.id);
        const std::vector<HeifExtent> itemExtents =
            placed != extents.end() ? placed->second
                                    : std::vector<HeifExtent>{{static_cast<std::uint32_t>(offset),
                                                               static_cast<std::uint32_t>(item.data.size())}};
        locations += bigEndian(item.id, 2) + bigEndian(held ? 1 : 0, 2) + bigEndian(0, 2) +
                     bigEndian(itemExtents.size(), 2);
        for (const HeifExtent& extent : itemExtents) {
            locations += bigEndian(extent.offset, 4) + bigEndian(extent.length, 4);
        }
        associations += bigEndian(item.id, 2) + static_cast<char>(item.properties.size());
        for (const std::string& property : item.properties) {
            auto stored = std::find(properties.begin(), properties.end(), property);
            if (stored == properties.end()) {
                stored = properties.insert(properties.end(), property);
            }
            associations.push_back(static_cast<char>(0x80 | (stored - properties.begin() + 1)));
        }
    }
    std::string referenceBoxes;
    for (std::size_t index = 0; index < references.size(); ++index) {
        const HeifReference& reference = references[index];
        const auto sameBox = [&](const HeifReference& other) {
            return other.type == reference.type && other.from == reference.from;
        };
        if (std::any_of(references.begin(), references.begin() + static_cast<std::ptrdiff_t>(index),
                        sameBox)) {
            continue;
        }
        std::string targets;
        std::size_t count = 0;
        for (const HeifReference& other : references) {
            if (sameBox(other)) {
                targets += bigEndian(other.to, 2);
                ++count;
            }
        }
        referenceBoxes += box(reference.type, bigEndian(reference.from, 2) + bigEndian(count, 2) + targets);
    }
    std::string propertyBoxes;
    for (const std::string& property : properties) {
        propertyBoxes += property;
    }
    const std::string handler = fullBox("hdlr", 0, bigEndian(0, 4) + "pict" + std::string(13, '\0'));
    const std::string locationBox =
        ownLocations.empty()
            ? fullBox("iloc", 1, std::string("\x44\x00", 2) + bigEndian(items.size(), 2) + locations)
            : ownLocations;
    const std::string meta =
        fullBox("meta", 0,
                handler + fullBox("pitm", 0, bigEndian(primary, 2)) +
                    fullBox("iinf", 0, bigEndian(items.size(), 2) + infos) +
                    (references.empty() ? std::string() : fullBox("iref", 0, referenceBoxes)) + locationBox +
                    (metaData.empty() ? std::string() : box("idat", metaData)) +
                    box("iprp", box("ipco", propertyBoxes) +
                                    fullBox("ipma", 0, bigEndian(items.size(), 4) + associations)));
    return fileType + box("mdat", media) + meta;
}

void littleEndian16(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A GIF89a animation of 2 × 2 frames over a two-colour table, red then blue: the first frame is
// colour 0 throughout and every later one colour 1. Each frame stands at the top left of the logical
// screen, which is no larger than the frames unless asked.
std::string gifAnimation(int frames, int screenWidth = 2, int screenHeight = 2) {
    std::string gif = "GIF89a";
    littleEndian16(gif, screenWidth);
    littleEndian16(gif, screenHeight);
    gif += std::string("\x80\x00\x00", 3);             // a global table of two colours
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6); // red, blue
    for (int frame = 0; frame < frames; ++frame) {
        gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8); // a tenth of a second each
        gif += std::string("\x2C\0\0\0\0\x02\0\x02\0\0", 10);      // the whole screen, no local table
        // Codes of three bits, least significant first: clear, two pixels, clear, two pixels, end.
        const int colour = frame == 0 ? 0 : 1;
        const std::array codes{4, colour, colour, 4, colour, colour, 5};
        std::uint32_t bits = 0;
        int count = 0;
        std::string data;
        for (const int code : codes) {
            bits |= static_cast<std::uint32_t>(code) << count;
            count += 3;
        }
        for (; count > 0; count -= 8, bits >>= 8) {
            data.push_back(static_cast<char>(bits & 0xFF));
        }
        gif.push_back('\x02'); // the smallest code size
        gif.push_back(static_cast<char>(data.size()));
        gif += data;
        gif.push_back('\0');
    }
    gif.push_back('\x3B');
    return gif;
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

// The area average of `picture` (premultiplied RGBA8888) at `width` × `height`, computed directly in
// floating point, each channel rounded.
QImage areaAverage(const QImage& picture, int width, int height) {
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    const double across = static_cast<double>(picture.width()) / width;
    const double down = static_cast<double>(picture.height()) / height;
    const auto overlap = [](double start, double end, int pixel) {
        return std::max(0.0, std::min(end, pixel + 1.0) - std::max(start, static_cast<double>(pixel)));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<double, 4> sum{};
            for (int sourceY = static_cast<int>(y * down);
                 sourceY < std::min(picture.height(), static_cast<int>(std::ceil((y + 1) * down)));
                 ++sourceY) {
                const double rowPart = overlap(y * down, (y + 1) * down, sourceY) / down;
                const uchar* row = picture.constScanLine(sourceY);
                for (int sourceX = static_cast<int>(x * across);
                     sourceX < std::min(picture.width(), static_cast<int>(std::ceil((x + 1) * across)));
                     ++sourceX) {
                    const double part = rowPart * overlap(x * across, (x + 1) * across, sourceX) / across;
                    for (std::size_t channel = 0; channel < 4; ++channel) {
                        sum[channel] += part * row[4 * sourceX + static_cast<int>(channel)];
                    }
                }
            }
            uchar* out = result.scanLine(y) + 4 * x;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                out[channel] = static_cast<uchar>(std::lround(sum[channel]));
            }
        }
    }
    return result;
}

TEST(ImagePreviewReductionTests, EveryWidthAndRatioAveragesAsTheAreaDoesAndTheFeedGivesTheSamePixels) {
    const QImage picture = gradient(301, 97, QImage::Format_RGBA8888_Premultiplied);
    const auto reduced = [&](int width, int height, bool fed) {
        ImagePreviewRowReducer reducer(picture.width(), picture.height(), width, height,
                                       ImagePreviewRowLayout::premultipliedRgba);
        if (!fed) {
            for (int y = 0; y < picture.height(); ++y) {
                reducer.addRow(picture.constScanLine(y));
            }
            return reducer.bitmap();
        }
        // Batches of 5 rows, the last one short, through the reducer's own thread.
        ImagePreviewRowFeed feed(reducer, 4 * static_cast<std::size_t>(picture.width()), 5);
        for (int y = 0; y < picture.height();) {
            std::uint8_t* batch = feed.nextBatch();
            int rows = 0;
            for (; rows < feed.rowsPerBatch() && y < picture.height(); ++rows, ++y) {
                std::memcpy(batch + rows * feed.rowBytes(), picture.constScanLine(y), feed.rowBytes());
            }
            feed.hand(rows);
        }
        feed.finish();
        return reducer.bitmap();
    };
    // Odd and even widths, whole and fractional ratios, from one tap a pixel to several.
    for (const QSize size : {QSize(301, 50), QSize(300, 97), QSize(201, 64), QSize(150, 48), QSize(77, 31),
                             QSize(2, 3), QSize(1, 1)}) {
        const QImage direct = reduced(size.width(), size.height(), false);
        ASSERT_EQ(direct.size(), size);
        EXPECT_LE(largestDifference(direct, areaAverage(picture, size.width(), size.height())), 1)
            << size.width() << " x " << size.height();
        EXPECT_EQ(reduced(size.width(), size.height(), true), direct)
            << size.width() << " x " << size.height();
        // A premultiplied colour never exceeds its alpha.
        for (int y = 0; y < direct.height(); ++y) {
            const uchar* row = direct.constScanLine(y);
            for (int x = 0; x < direct.width(); ++x) {
                ASSERT_LE(std::max({row[4 * x], row[4 * x + 1], row[4 * x + 2]}), row[4 * x + 3]);
            }
        }
    }

    // A feed given up midway, as a failed or cancelled decode leaves it, stops its thread between
    // batches.
    ImagePreviewRowReducer reducer(picture.width(), picture.height(), 100, 30,
                                   ImagePreviewRowLayout::premultipliedRgba);
    {
        ImagePreviewRowFeed feed(reducer, 4 * static_cast<std::size_t>(picture.width()), 4);
        for (int batch = 0; batch < 10; ++batch) {
            std::memset(feed.nextBatch(), 200, 4 * feed.rowBytes());
            feed.hand(4);
        }
    }
    EXPECT_LE(reducer.rowsAdded(), 40);
    EXPECT_EQ(reducer.rowsAdded() % 4, 0);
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
    for (const std::string& bytes : {written(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg"),
                                     libjpegFile(picture, {.cmyk = true})}) {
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

// libjpeg decodes damaged data with a warning only, leaving grey where the data gave out: each such
// file is refused as incomplete rather than shown as the whole picture.
TEST(ImagePreviewJpegTests, AJpegWhoseDataIsDamagedOrEndsAtAMarkerIsIncomplete) {
    const std::string whole = written(gradient(64, 64, QImage::Format_RGB32), "jpeg");
    const std::size_t data = afterMarker(whole, '\xDA') + 10; // past the scan header of three components
    const std::size_t end = whole.size() - 2;                 // the end marker
    ASSERT_EQ(whole.substr(end), "\xFF\xD9");
    const std::size_t middle = data + (end - data) / 2;

    std::string claimsMore = whole;
    const std::size_t frame = afterMarker(whole, '\xC0') + 1; // past the sample precision
    claimsMore.replace(frame, 4, bigEndian(1'000, 2) + bigEndian(1'500, 2));
    std::string closedEarly = whole.substr(0, middle);
    // A cut just after a 0xFF would read as a marker of its own.
    while (closedEarly.back() == '\xFF') {
        closedEarly.pop_back();
    }
    closedEarly += "\xFF\xD9";
    // Ones throughout, stuffed as the format stuffs 0xFF, are no Huffman code.
    std::string badCode = whole;
    for (std::size_t index = middle - 8; index < middle + 8; index += 2) {
        badCode.replace(index, 2, std::string("\xFF\x00", 2));
    }

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"a frame of 1500 x 1000 over the data of 64 x 64", claimsMore},
             {"data cut midway and closed with the end marker", closedEarly},
             {"a bad Huffman code midway", badCode},
         }) {
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::invalidImage)
            << check.name;
    }

    // Bytes between the header's segments, which libjpeg skips with the same kind of warning, leave the
    // picture whole.
    std::string padded = whole;
    padded.insert(afterMarker(whole, '\xDB') - 4, std::string("\x00\x00\x00", 3));
    const DecodedImagePreview preview = imagePreviewDecodeRaster(padded);
    EXPECT_LE(largestDifference(preview.image, readByQt(whole)), 2);
}

// Where the coded data of the file's scan `scan` (from 0) starts, past the scan's header.
std::size_t scanData(const std::string& jpeg, int scan) {
    std::size_t marker = 0;
    for (int index = 0; index <= scan; ++index) {
        marker = jpeg.find("\xFF\xDA", index == 0 ? 0 : marker + 2);
        EXPECT_NE(marker, std::string::npos) << "scan " << scan;
    }
    const auto length = static_cast<std::size_t>((static_cast<unsigned char>(jpeg[marker + 2]) << 8) |
                                                 static_cast<unsigned char>(jpeg[marker + 3]));
    return marker + 2 + length;
}

// A photograph's detail: a gradient under noise, so that the coded data holds no long runs.
QImage speckled(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1'103'515'245U + 12'345U;
            const int grain = static_cast<int>((noise >> 16) % 48);
            row[x] = qRgb(x * 200 / width + grain, y * 200 / height + grain / 2, 120 + grain);
        }
    }
    return image;
}

// libjpeg-turbo decodes a bad Huffman code in a file in memory as zeros without a warning, and a
// decoder that lost its way in a damaged scan leaves the rest of the scan's data unread before the end
// marker, where libjpeg skips it as it skips the padding some cameras write there: a picture is
// incomplete by what was damaged in its scans and whole with padding after the last one, baseline,
// progressive and arithmetic-coded alike.
TEST(ImagePreviewJpegTests, AJpegIsIncompleteByDamageInItsScansAndWholeWithPaddingBeforeItsEnd) {
    const QImage picture = speckled(160, 120);
    const std::string baseline = libjpegFile(picture);
    const std::string progressive = libjpegFile(picture, {.progressive = true});
    const std::string arithmetic = libjpegFile(picture, {.arithmetic = true});
    const std::string progressiveArithmetic = libjpegFile(picture, {.progressive = true, .arithmetic = true});
    const std::string restarts = libjpegFile(picture, {.restartRows = 1});
    for (const std::string* jpeg :
         {&baseline, &progressive, &arithmetic, &progressiveArithmetic, &restarts}) {
        ASSERT_EQ(jpeg->substr(jpeg->size() - 2), "\xFF\xD9");
    }
    const auto beforeEnd = [](std::string jpeg, const std::string& padding) {
        return jpeg.insert(jpeg.size() - 2, padding);
    };
    const auto aThirdIn = [](const std::string& jpeg) {
        const std::size_t data = scanData(jpeg, 0);
        return data + (jpeg.size() - 2 - data) / 3;
    };
    // 64 stuffed 0xFF bytes: ones throughout, which are no Huffman code.
    std::string badCodes = baseline;
    for (int index = 0; index < 64; ++index) {
        badCodes.replace(aThirdIn(baseline) + 2 * static_cast<std::size_t>(index), 2,
                         std::string("\xFF\x00", 2));
    }
    // 400 bytes of other data, none a marker.
    std::string overwritten = arithmetic;
    for (std::size_t index = 0; index < 400; ++index) {
        overwritten[aThirdIn(arithmetic) + index] = static_cast<char>((index * 151 + 7) % 251);
    }
    std::string betweenScans = progressive;
    betweenScans.insert(betweenScans.find("\xFF\xDA", scanData(progressive, 0)), std::string(16, '\0'));
    std::string insideScan = restarts;
    insideScan.insert(insideScan.find("\xFF\xD2", scanData(restarts, 0)), std::string(16, '\0'));
    const std::string zeros(100, '\0');

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"bad Huffman codes a third into a baseline scan", badCodes},
             {"400 bytes overwritten a third into an arithmetic-coded scan", overwritten},
             {"bytes between the scans of a progressive file", betweenScans},
             {"bytes before a restart marker inside the scan", insideScan},
             {"coded data of the scan again before the end marker",
              beforeEnd(baseline, baseline.substr(scanData(baseline, 0), 400))},
         }) {
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::invalidImage)
            << check.name;
    }

    const QImage expected = readByQt(baseline);
    for (const Case& check : std::vector<Case>{
             {"a baseline file", baseline},
             {"a baseline file with zeros before its end marker", beforeEnd(baseline, zeros)},
             {"a baseline file with one junk byte before its end marker", beforeEnd(baseline, "\x7F")},
             {"a progressive file", progressive},
             {"a progressive file with zeros before its end marker", beforeEnd(progressive, zeros)},
             {"a progressive file with spaces before its end marker",
              beforeEnd(progressive, std::string(9, ' '))},
             {"an arithmetic-coded file", arithmetic},
             {"an arithmetic-coded file with zeros before its end marker", beforeEnd(arithmetic, zeros)},
             {"a progressive arithmetic-coded file with zeros before its end marker",
              beforeEnd(progressiveArithmetic, zeros)},
             {"a file with restart markers", restarts},
         }) {
        const DecodedImagePreview preview = imagePreviewDecodeRaster(check.bytes);
        ASSERT_EQ(preview.image.size(), QSize(160, 120)) << check.name;
        EXPECT_LE(largestDifference(preview.image, expected), 2) << check.name;
        EXPECT_EQ(preview.notice, std::nullopt) << check.name;
    }
}

TEST(ImagePreviewHeifTests, HeicAndHeifCollectionsShowTheirPrimaryImageAndBrokenFilesAreRefused) {
    ImagePreviewDecoder decoder(false, 0);
    const std::string single = heicFile({{64, 48, QColor(200, 40, 40)}}, 0);
    const DecodedImagePreview photo = decoder.decode(bytesOf(single), "photos/IMG_0001.HEIC", {});
    EXPECT_EQ(photo.format, "HEIC");
    EXPECT_EQ(photo.image.size(), QSize(64, 48));
    EXPECT_EQ(photo.originalWidth, 64);
    EXPECT_EQ(photo.originalHeight, 48);
    EXPECT_EQ(photo.imageCount, 1);
    EXPECT_FALSE(photo.notice.has_value());
    EXPECT_TRUE(photo.opaque);
    EXPECT_EQ(photo.image.format(), QImage::Format_RGBA8888_Premultiplied);
    const QColor centre = photo.image.pixelColor(32, 24);
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 40, 12);

    // A collection of three under the general HEIF brand, whose primary image is the second one.
    std::string collection = heicFile(
        {{40, 30, QColor(20, 40, 200)}, {96, 64, QColor(40, 180, 40)}, {40, 30, QColor(20, 40, 200)}}, 1);
    collection.replace(8, 4, "mif1");
    const DecodedImagePreview primary = decoder.decode(bytesOf(collection), "scans/pages.heif", {});
    EXPECT_EQ(primary.format, "HEIF");
    EXPECT_EQ(primary.image.size(), QSize(96, 64));
    EXPECT_EQ(primary.originalWidth, 96);
    EXPECT_EQ(primary.originalHeight, 64);
    EXPECT_EQ(primary.imageCount, 3);
    EXPECT_EQ(primary.notice, "Primary image of 3; additional images are not shown");
    EXPECT_NEAR(primary.image.pixelColor(48, 32).green(), 180, 12);

    // Wider than the preview allows: reduced, with both facts in the notice.
    const DecodedImagePreview wide =
        decoder.decode(bytesOf(heicFile({{4'200, 64, QColor(200, 40, 40)}}, 0)), "wide.heic", {});
    EXPECT_EQ(wide.image.size(), QSize(4'096, 62));
    EXPECT_EQ(wide.notice, "Reduced-resolution preview: 4200 \u00D7 64 \u2192 4096 \u00D7 62 pixels");

    // Cut anywhere, the file is broken, with the message shown in place of the picture.
    for (const std::size_t length :
         {single.size() - 1, single.size() - 40, single.size() / 2, std::size_t{40}}) {
        try {
            (void)decoder.decode(bytesOf(single.substr(0, length)), "photos/IMG_0001.HEIC", {});
            ADD_FAILURE() << "decoded the first " << length << " bytes";
        } catch (const ImagePreviewError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidImage) << length;
            EXPECT_STREQ(error.what(),
                         "The image is incomplete or could not be decoded. Raw remains available.");
        }
    }
}

// The parameter sets read are those decoding the primary image hands the decoder: its own, those of
// what it is derived from and of its alpha picture, from the configuration and from the coded data.
TEST(ImagePreviewHeifTests, TheCodedSizesAreThoseOfThePicturesThePrimaryImageIsDecodedFrom) {
    // Files of libheif's own encoder, whose parameter sets x265 wrote: coded in whole blocks, a little
    // larger than the picture the conformance window crops them to.
    const auto codedAbout = [](const std::vector<ImagePreviewCodedSize>& sizes, int width, int height) {
        return sizes.size() == 1 && sizes[0].width >= width && sizes[0].width < width + 64 &&
               sizes[0].height >= height && sizes[0].height < height + 64;
    };
    // A picture less than 64 high the encoder codes as 64 x 64, cropped by a grid of that one tile whose
    // canvas is the picture's size.
    EXPECT_EQ(imagePreviewHeifCodedSizes(heicFile({{64, 48, QColor(200, 40, 40)}}, 0)),
              (std::vector<ImagePreviewCodedSize>{{64, 64}, {64, 48}}));
    EXPECT_TRUE(codedAbout(
        imagePreviewHeifCodedSizes(heicFile(
            {{40, 30, QColor(20, 40, 200)}, {200, 136, QColor(40, 180, 40)}, {40, 30, QColor(20, 40, 200)}},
            1)),
        200, 136));

    // Another image of the file is not decoded, whatever it codes.
    const std::vector<std::string> small{hevcConfiguration(sequenceParameterSet(64, 48)),
                                         sizeProperty(64, 48)};
    const std::vector<std::string> large{hevcConfiguration(sequenceParameterSet(12'000, 12'000)),
                                         sizeProperty(64, 48)};
    EXPECT_EQ(imagePreviewHeifCodedSizes(heifFile(
                  {{1, "hvc1", codedData({slice}), small}, {2, "hvc1", codedData({slice}), large}}, {}, 1)),
              (std::vector<ImagePreviewCodedSize>{{64, 48}}));
    // A set in the coded data as well as the configuration's, behind emulation prevention bytes.
    EXPECT_EQ(imagePreviewHeifCodedSizes(heifFile(
                  {{1, "hvc1", codedData({sequenceParameterSet(4'000, 3'000, 2, 3), slice}), small}}, {}, 1)),
              (std::vector<ImagePreviewCodedSize>{{64, 48}, {4'000, 3'000}}));

    // Boxes that cannot be read.
    const std::string file = heifFile({{1, "hvc1", codedData({slice}), small}}, {}, 1);
    EXPECT_THROW((void)imagePreviewHeifCodedSizes(file.substr(0, file.size() - 10)),
                 ImagePreviewHeifUnreadable);
    EXPECT_THROW((void)imagePreviewHeifCodedSizes(heifFile(
                     {{1,
                       "hvc1",
                       codedData({slice}),
                       {hevcConfiguration(sequenceParameterSet(64, 48).substr(0, 8)), sizeProperty(64, 48)}}},
                     {}, 1)),
                 ImagePreviewHeifUnreadable);

    // The data walked where it lies, a parameter set split over two extents that the file holds in
    // the other order.
    const std::string data = codedData({sequenceParameterSet(4'000, 3'000, 2, 3), slice});
    const std::size_t half = data.size() / 2;
    const auto split = static_cast<std::uint32_t>(data.size() - half);
    EXPECT_EQ(
        imagePreviewHeifCodedSizes(heifFile(
            {{1, "hvc1", data.substr(half) + data.substr(0, half), small}}, {}, 1,
            {{1, {{heifMediaStart + split, static_cast<std::uint32_t>(half)}, {heifMediaStart, split}}}})),
        (std::vector<ImagePreviewCodedSize>{{64, 48}, {4'000, 3'000}}));
}

// A file can claim a small picture in its size box and code a huge one: the decoder would allocate the
// coded size and decode it whole before the sizes are compared. Each such file is refused by the size
// limits before anything is decoded.
TEST(ImagePreviewHeifTests, AHeifWhosePicturesAreCodedLargerThanTheLimitsIsRefusedBeforeDecoding) {
    const std::string huge = sequenceParameterSet(12'000, 12'000);
    const std::string truthful = sequenceParameterSet(64, 48);
    const auto picture = [](const std::string& parameterSet, std::string data = codedData({slice})) {
        return std::pair{std::move(data),
                         std::vector<std::string>{hevcConfiguration(parameterSet), sizeProperty(64, 48)}};
    };
    const auto item = [](std::uint16_t id, std::pair<std::string, std::vector<std::string>> coded) {
        return HeifItem{id, "hvc1", std::move(coded.first), std::move(coded.second)};
    };
    const std::string alphaType = fullBox("auxC", 0, std::string("urn:mpeg:hevc:2015:auxid:1") + '\0');
    HeifItem alpha = item(2, picture(huge));
    alpha.properties.push_back(alphaType);
    const std::string grid("\x00\x00\x00\x00\x00\x40\x00\x30", 8); // one tile, 64 x 48

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"the configuration's parameter set", heifFile({item(1, picture(huge))}, {}, 1)},
             {"a parameter set in the coded data",
              heifFile(
                  {item(1, picture(truthful, codedData({sequenceParameterSet(12'000, 12'000, 1), slice})))},
                  {}, 1)},
             {"the tile of a grid",
              heifFile({{1, "grid", grid, {sizeProperty(64, 48)}}, item(2, picture(huge))}, {{"dimg", 1, 2}},
                       1)},
             {"the alpha picture", heifFile({item(1, picture(truthful)), alpha}, {{"auxl", 2, 1}}, 1)},
             {"the canvas of a grid",
              heifFile(
                  {{1, "grid", std::string("\x00\x00\x00\x00\x40\x00\x40\x00", 8), {sizeProperty(64, 48)}},
                   item(2, picture(truthful))},
                  {{"dimg", 1, 2}}, 1)},
             {"the canvas of a grid in 32-bit fields",
              heifFile({{1,
                         "grid",
                         std::string("\x00\x01\x00\x00", 4) + bigEndian(40'000, 4) + bigEndian(48, 4),
                         {sizeProperty(64, 48)}},
                        item(2, picture(truthful))},
                       {{"dimg", 1, 2}}, 1)},
             {"the canvas of an overlay", heifFile({{1,
                                                     "iovl",
                                                     std::string(10, '\0') + bigEndian(16'384, 2) +
                                                         bigEndian(16'384, 2) + bigEndian(0, 4),
                                                     {sizeProperty(64, 48)}},
                                                    item(2, picture(truthful))},
                                                   {{"dimg", 1, 2}}, 1)},
         }) {
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::dimensionLimit)
            << check.name;
    }
}

// An AV1 picture's coded size is that of its sequence header, which libheif hands the decoder from the
// configuration and the item's data; the file's size box tells only what it claims. A picture coded
// larger than the limits, a flat one the encoder made with its size box rewritten or one whose sequence
// header says so wherever it lies, is refused before decoding, and a picture that cannot be sized (no
// sequence header, an item of a type this reader does not read) is refused as broken.
TEST(ImagePreviewHeifTests, AnAv1HeifIsSizedByItsSequenceHeadersAndOneCodedLargerThanTheLimitsIsRefused) {
    const std::string photo = av1HeifFile({{64, 48, QColor(200, 40, 40)}}, 0);
    EXPECT_EQ(imagePreviewHeifCodedSizes(photo), (std::vector<ImagePreviewCodedSize>{{64, 48}}));
    ImagePreviewDecoder decoder(false, 0);
    const DecodedImagePreview shown = decoder.decode(bytesOf(photo), "photo.heif", {});
    EXPECT_EQ(shown.format, "HEIF");
    EXPECT_EQ(shown.image.size(), QSize(64, 48));
    EXPECT_NEAR(shown.image.pixelColor(32, 24).red(), 200, 16);

    // A full header's frames may code any size its fields' bits hold: of 100 x 48, 7 and 6 bits, 128 x 64.
    const auto single = [](const std::string& data, const std::vector<std::string>& properties) {
        return heifFile({{1, "av01", data, properties}}, {}, 1);
    };
    const std::vector<std::string> claimed{av1Configuration(), sizeProperty(64, 64)};
    EXPECT_EQ(imagePreviewHeifCodedSizes(single(
                  av1CodedData(av1SequenceHeader({.width = 100, .height = 48, .full = true})), claimed)),
              (std::vector<ImagePreviewCodedSize>{{128, 64}}));

    // A flat picture wider than the limits, as the encoder codes it, whose size box claims 64 x 64.
    std::string wide = av1HeifFile({{32'800, 64, QColor(90, 90, 90)}}, 0);
    const std::size_t sizeBox = wide.find("ispe");
    ASSERT_NE(sizeBox, std::string::npos);
    wide.replace(sizeBox + 8, 8, bigEndian(64, 4) + bigEndian(64, 4));
    EXPECT_EQ(imagePreviewHeifCodedSizes(wide), (std::vector<ImagePreviewCodedSize>{{32'800, 64}}));

    const std::string huge = av1SequenceHeader({.width = 16'384, .height = 16'384});
    const std::string small = av1SequenceHeader({.width = 64, .height = 64});
    const std::string tile = av1CodedData(small);
    struct Case {
        const char* name;
        std::string bytes;
        Kind refusal;
    };
    for (const Case& check : std::vector<Case>{
             {"a flat picture coded wider than the limits", wide, Kind::dimensionLimit},
             {"a sequence header of 16,384 x 16,384 in the data", single(av1CodedData(huge), claimed),
              Kind::dimensionLimit},
             {"a full header of 64 x 64 whose frames may code 16,384 x 16,384",
              single(av1CodedData(av1SequenceHeader(
                         {.width = 64, .height = 64, .full = true, .widthBits = 14, .heightBits = 14})),
                     claimed),
              Kind::dimensionLimit},
             {"a sequence header in the configuration",
              single(obu(6, "\x10"), {av1Configuration(huge), sizeProperty(64, 64)}), Kind::dimensionLimit},
             {"a second sequence header after the frame", single(tile + huge + tile, claimed),
              Kind::dimensionLimit},
             {"the tile of a grid",
              heifFile(
                  {{1, "grid", std::string("\x00\x00\x00\x00\x00\x40\x00\x40", 8), {sizeProperty(64, 64)}},
                   {2, "av01", av1CodedData(huge), claimed}},
                  {{"dimg", 1, 2}}, 1),
              Kind::dimensionLimit},
             {"no sequence header", single(obu(2, "") + obu(6, "\x10"), claimed), Kind::invalidImage},
             {"a tick count of 32 leading zeros",
              single(
                  av1CodedData(av1SequenceHeader({.width = 64, .height = 64, .full = true, .tickZeros = 32})),
                  claimed),
              Kind::invalidImage},
             {"a configuration's OBU without its size",
              single(tile,
                     {av1Configuration(std::string(1, '\x08') + small.substr(2)), sizeProperty(64, 64)}),
              Kind::invalidImage},
             {"a configuration's OBU that runs past it",
              single(tile, {av1Configuration(small.substr(0, small.size() - 1)), sizeProperty(64, 64)}),
              Kind::invalidImage},
             {"a picture of a coding this reader does not read",
              heifFile({{1, "vvc1", tile, claimed}}, {}, 1), Kind::invalidImage},
             {"an identity-derived item of a picture of such a coding",
              heifFile({{1, "iden", "", {sizeProperty(64, 64)}}, {2, "jpeg", tile, claimed}},
                       {{"dimg", 1, 2}}, 1),
              Kind::invalidImage},
         }) {
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), check.refusal)
            << check.name;
    }
}

// The first box of `type` among the boxes one after another in `bytes`, header and all.
std::string_view firstBoxIn(std::string_view bytes, std::string_view type) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::size_t size = 0;
        for (std::size_t index = 0; index < 4; ++index) {
            size = (size << 8) | static_cast<unsigned char>(bytes[at + index]);
        }
        if (size < 8) {
            break;
        }
        if (bytes.substr(at + 4, 4) == type) {
            return bytes.substr(at, size);
        }
        at += size;
    }
    ADD_FAILURE() << "no " << type << " box";
    return {};
}

// A picture coded by libheif's encoder, as an item of another file takes it: the HEVC configuration
// and the coded data (the media data of a file of one picture).
struct HeifCodedPicture {
    std::string configuration;
    std::string data;
};

HeifCodedPicture heicPicture(int width, int height, QColor colour) {
    const std::string file = heicFile({{width, height, colour}}, 0);
    const std::string_view meta = firstBoxIn(file, "meta");
    const std::string_view properties = firstBoxIn(firstBoxIn(meta.substr(12), "iprp").substr(8), "ipco");
    return HeifCodedPicture{.configuration = std::string(firstBoxIn(properties.substr(8), "hvcC")),
                            .data = std::string(firstBoxIn(file, "mdat").substr(8))};
}

// Grids and overlays of pictures that decode: libheif pastes them into a canvas of the size their
// descriptor names, which it allocates before any tile is decoded and compares with the size box only
// afterwards. One beyond the limits is refused first, however small its tiles and its size box.
TEST(ImagePreviewHeifTests, AGridOrOverlayPreviewsWholeAndOneWhoseCanvasIsBeyondTheLimitsIsRefusedFirst) {
    const HeifCodedPicture tile = heicPicture(64, 64, QColor(40, 160, 60));
    const std::vector<std::string> tileProperties{tile.configuration, sizeProperty(64, 64)};
    const auto gridFile = [&](std::uint16_t canvasWidth, std::uint16_t canvasHeight) {
        std::vector<HeifItem> items{
            {1,
             "grid",
             std::string("\x00\x00\x01\x01", 4) + bigEndian(canvasWidth, 2) + bigEndian(canvasHeight, 2),
             {sizeProperty(128, 128)}}};
        std::vector<HeifReference> references;
        for (std::uint16_t id = 2; id < 6; ++id) {
            items.push_back({id, "hvc1", tile.data, tileProperties});
            references.push_back({"dimg", 1, id});
        }
        return heifFile(items, references, 1, {}, {1});
    };
    const auto overlayFile = [&](std::uint16_t canvasSide) {
        return heifFile({{1,
                          "iovl",
                          std::string("\x00\x00", 2) + bigEndian(0xFFFF, 8) + bigEndian(canvasSide, 2) +
                              bigEndian(canvasSide, 2) + bigEndian(0, 4),
                          {sizeProperty(64, 64)}},
                         {2, "hvc1", tile.data, tileProperties}},
                        {{"dimg", 1, 2}}, 1);
    };
    ImagePreviewDecoder decoder(false, 0);
    const DecodedImagePreview grid = decoder.decode(bytesOf(gridFile(128, 128)), "tiles.heic", {});
    EXPECT_EQ(grid.image.size(), QSize(128, 128));
    EXPECT_NEAR(grid.image.pixelColor(100, 100).green(), 160, 12);
    const DecodedImagePreview overlay = decoder.decode(bytesOf(overlayFile(64)), "layers.heic", {});
    EXPECT_EQ(overlay.image.size(), QSize(64, 64));
    EXPECT_NEAR(overlay.image.pixelColor(32, 32).green(), 160, 12);

    EXPECT_EQ(failureKind([&] { (void)decoder.decode(bytesOf(gridFile(16'384, 16'384)), "tiles.heic", {}); }),
              Kind::dimensionLimit);
    EXPECT_EQ(failureKind([&] { (void)decoder.decode(bytesOf(overlayFile(16'384)), "layers.heic", {}); }),
              Kind::dimensionLimit);
}

// libheif takes up to 32 extents for an item, each the rest of the file where its length is 0, and up
// to 4,096 tiles for a grid, and copies every extent for the decoder. A file whose items name the same
// data again and again, or data outside it, is refused before any of that data is walked or copied.
TEST(ImagePreviewHeifTests, ItemsWhoseDataRepeatsOverlapsOrLiesOutsideTheFileAreRefusedBeforeItIsWalked) {
    const std::vector<std::string> coded{hevcConfiguration(sequenceParameterSet(64, 48)),
                                         sizeProperty(64, 48)};
    // Empty NAL units, four bytes each: the most units a walk can meet in this many bytes.
    const std::string padding(64 * 1'024, '\0');
    const std::vector<HeifExtent> wholeFile32(32, HeifExtent{0, 0});
    // A grid of 16 x 16 tiles, the first of which holds the padding.
    const auto grid = [&](const std::function<std::vector<HeifExtent>(std::uint16_t)>& placed,
                          const std::string& tileData) {
        std::vector<HeifItem> items{
            {1, "grid", std::string("\x00\x00\x0F\x0F\x04\x00\x04\x00", 8), {sizeProperty(1'024, 1'024)}}};
        std::vector<HeifReference> references;
        std::map<std::uint16_t, std::vector<HeifExtent>> extents;
        for (std::uint16_t id = 2; id < 258; ++id) {
            items.push_back({id, "hvc1", id == 2 ? padding : tileData, coded});
            references.push_back({"dimg", 1, id});
            if (const std::vector<HeifExtent> tileExtents = placed(id); !tileExtents.empty()) {
                extents[id] = tileExtents;
            }
        }
        return heifFile(items, references, 1, extents);
    };
    const auto single = [&](std::vector<HeifExtent> extents) {
        return heifFile({{1, "hvc1", padding, coded}}, {}, 1, {{1, std::move(extents)}});
    };

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"an item of 32 extents of the whole file", single(wholeFile32)},
             {"a grid of 256 tiles of 32 extents of the whole file each",
              grid([&](auto) { return wholeFile32; }, "")},
             {"a grid of 256 tiles each of the whole file once",
              grid(
                  [](auto) {
                      return std::vector<HeifExtent>{{0, 0}};
                  },
                  "")},
             {"a grid of 256 tiles each of the padding once",
              grid(
                  [](auto) {
                      return std::vector<HeifExtent>{{heifMediaStart, 64 * 1'024}};
                  },
                  "")},
             {"extents that overlap", single({{heifMediaStart, 4'096}, {heifMediaStart + 2'048, 4'096}})},
             {"an extent to the end of the file before another",
              single({{heifMediaStart + 4'096, 0}, {heifMediaStart, 8'192}})},
             {"an extent that runs past the end of the file", single({{heifMediaStart, 0xFFFF'FF00}})},
             {"an extent that starts past the end of the file", single({{0xFFFF'FF00, 0}})},
         }) {
        EXPECT_THROW((void)imagePreviewHeifCodedSizes(check.bytes), ImagePreviewHeifUnreadable) << check.name;
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::invalidImage)
            << check.name;
    }

    // The same grid with data of its own for each tile is read; so is an item whose extents divide the
    // padding into 32 parts, held in the file in the other order.
    EXPECT_EQ(
        imagePreviewHeifCodedSizes(grid([](auto) { return std::vector<HeifExtent>{}; }, codedData({slice}))),
        (std::vector<ImagePreviewCodedSize>{{1'024, 1'024}, {64, 48}}));
    std::vector<HeifExtent> parts;
    for (std::uint32_t part = 32; part-- > 0;) {
        parts.push_back({heifMediaStart + part * 2'048, 2'048});
    }
    EXPECT_EQ(imagePreviewHeifCodedSizes(single(parts)), (std::vector<ImagePreviewCodedSize>{{64, 48}}));
}

// An item location entry whose offset and length fields are no bytes wide takes ten bytes of the box
// for up to 65,535 extents, each the rest of the file from the entry's base offset. libheif refuses a
// file with more than 32 extents for any one item; the reader refuses it too, before it keeps any
// extent, and keeps the extents of the items the primary image needs alone.
TEST(ImagePreviewHeifTests, ItemLocationsOfManyExtentsInNoBytesAreRefusedBeforeAnyIsKept) {
    const std::vector<std::string> coded{hevcConfiguration(sequenceParameterSet(64, 48)),
                                         sizeProperty(64, 48)};
    // Offsets and lengths of no bytes, and a base offset of four bytes: the start of the media data.
    const auto zeroWidth = [&](const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
        std::string written;
        for (const auto& [item, extents] : entries) {
            written +=
                bigEndian(item, 2) + bigEndian(0, 2) + bigEndian(heifMediaStart, 4) + bigEndian(extents, 2);
        }
        return heifFile(
            {{1, "hvc1", codedData({slice}), coded}}, {}, 1, {}, {},
            fullBox("iloc", 0, std::string("\x00\x40", 2) + bigEndian(entries.size(), 2) + written));
    };

    // One such extent is the rest of the file, whose units after the slice run past its end.
    EXPECT_EQ(imagePreviewHeifCodedSizes(zeroWidth({{1, 1}})),
              (std::vector<ImagePreviewCodedSize>{{64, 48}}));

    std::vector<std::pair<std::uint16_t, std::uint16_t>> unneeded{{1, 1}};
    for (std::uint16_t item = 2; item < 102; ++item) {
        unneeded.emplace_back(item, 0xFFFF);
    }
    std::vector<HeifExtent> bytesApart;
    for (std::uint32_t part = 0; part < 33; ++part) {
        bytesApart.push_back({heifMediaStart + part, 1});
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"the primary item's 65,535 extents in no bytes", zeroWidth({{1, 0xFFFF}})},
             {"a hundred items the primary image does not need, of 65,535 extents in no bytes each",
              zeroWidth(unneeded)},
             {"33 extents of a byte each, one more than libheif takes",
              heifFile({{1, "hvc1", codedData({slice}) + std::string(25, '\0'), coded}}, {}, 1,
                       {{1, bytesApart}})},
         }) {
        EXPECT_THROW((void)imagePreviewHeifCodedSizes(check.bytes), ImagePreviewHeifUnreadable) << check.name;
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::invalidImage)
            << check.name;
    }
}

// libheif decodes an item by its type, reads an item's data from its first location entry and reads an
// offset or length field of any width but 4 or 8 bytes as no field at all. A file the reader would read
// otherwise is read by the same rules or refused, before libheif allocates what the reader never saw.
TEST(ImagePreviewHeifTests, AHeifThatLibheifWouldReadOtherwiseIsReadByItsRulesOrRefused) {
    const std::vector<std::string> coded{hevcConfiguration(sequenceParameterSet(64, 48)),
                                         sizeProperty(64, 48)};
    const HeifItem tile{2, "hvc1", codedData({slice}), coded};
    const std::string smallCanvas = std::string(4, '\0') + bigEndian(64, 2) + bigEndian(48, 2);
    const std::string largeCanvas = std::string(4, '\0') + bigEndian(8'000, 2) + bigEndian(8'000, 2);

    // A grid that carries an HEVC configuration as well: libheif hands the configuration to no decoder and
    // pastes the tiles into the canvas its data describes.
    const std::string configuredGrid = heifFile({{1, "grid", largeCanvas, coded}, tile}, {{"dimg", 1, 2}}, 1);
    const std::vector<ImagePreviewCodedSize> sizes = imagePreviewHeifCodedSizes(configuredGrid);
    ASSERT_EQ(sizes, (std::vector<ImagePreviewCodedSize>{{8'000, 8'000}, {64, 48}}));
    EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(configuredGrid); }), Kind::dimensionLimit);

    // Four-byte offsets and lengths; the media data holds the small canvas, the tile, then the large canvas.
    const auto located = [](const std::vector<std::pair<std::uint16_t, HeifExtent>>& entries) {
        std::string written;
        for (const auto& [item, extent] : entries) {
            written += bigEndian(item, 2) + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(1, 2) +
                       bigEndian(extent.offset, 4) + bigEndian(extent.length, 4);
        }
        return fullBox("iloc", 1, std::string("\x44\x00", 2) + bigEndian(entries.size(), 2) + written);
    };
    const std::vector<HeifItem> items{
        {1, "grid", smallCanvas, {sizeProperty(64, 48)}}, tile, {3, "mime", largeCanvas, {}}};
    const auto file = [&](const std::string& locations) {
        return heifFile(items, {{"dimg", 1, 2}}, 1, {}, {}, locations);
    };
    const HeifExtent small{heifMediaStart, 8};
    const HeifExtent tileData{heifMediaStart + 8, 8};
    const HeifExtent large{heifMediaStart + 16, 8};
    EXPECT_EQ(imagePreviewHeifCodedSizes(file(located({{1, small}, {2, tileData}, {3, large}}))),
              (std::vector<ImagePreviewCodedSize>{{64, 48}, {64, 48}}));

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& check : std::vector<Case>{
             {"the grid located twice, at the large canvas first",
              file(located({{1, large}, {2, tileData}, {1, small}}))},
             {"the grid located twice at the same data",
              file(located({{1, small}, {2, tileData}, {1, small}}))},
             {"offsets and lengths of two bytes",
              file(fullBox("iloc", 0,
                           std::string("\x22\x00", 2) + bigEndian(2, 2) + bigEndian(1, 2) + bigEndian(0, 2) +
                               bigEndian(1, 2) + bigEndian(small.offset, 2) + bigEndian(small.length, 2) +
                               bigEndian(2, 2) + bigEndian(0, 2) + bigEndian(1, 2) +
                               bigEndian(tileData.offset, 2) + bigEndian(tileData.length, 2)))},
         }) {
        EXPECT_THROW((void)imagePreviewHeifCodedSizes(check.bytes), ImagePreviewHeifUnreadable) << check.name;
        EXPECT_EQ(failureKind([&] { (void)imagePreviewDecodeRaster(check.bytes); }), Kind::invalidImage)
            << check.name;
    }
}

// The reader looks at the stop before each item: a stopped reading ends there, before the items whose
// data would otherwise have been walked or refused.
TEST(ImagePreviewHeifTests, AStopRequestedEndsTheReadingOfAHeifFileBeforeItsItems) {
    const std::string file =
        heifFile({{1,
                   "hvc1",
                   codedData({slice}),
                   {hevcConfiguration(sequenceParameterSet(64, 48)), sizeProperty(64, 48)}}},
                 {}, 1, {{1, std::vector<HeifExtent>(32, HeifExtent{0, 0})}});
    EXPECT_THROW((void)imagePreviewHeifCodedSizes(file), ImagePreviewHeifUnreadable);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)imagePreviewHeifCodedSizes(file, stop.get_token()), CancellationError);
    EXPECT_THROW((void)imagePreviewReadHeif(file, stop.get_token()), CancellationError);
}

// libheif is opened by name when the first HEIF file is decoded: a library that cannot be opened fails
// each HEIF file with the render failure, every time, and leaves the real library working.
TEST(ImagePreviewHeifTests, ALibheifThatCannotBeOpenedFailsEachHeifFileWithoutHarmingTheRealOne) {
    const std::string photo = heicFile({{32, 24, QColor(40, 40, 200)}}, 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)imagePreviewReadHeif(photo, {}, "libheif-missing.so.1");
            ADD_FAILURE() << "decoded without the library, attempt " << attempt;
        } catch (const ImagePreviewError& error) {
            EXPECT_EQ(error.kind(), Kind::renderFailed);
            EXPECT_STREQ(error.what(), "The image preview could not be rendered. Raw remains available.");
        }
    }
    // A library without libheif's functions is refused as well.
    EXPECT_EQ(failureKind([&] { (void)imagePreviewReadHeif(photo, {}, "libpng16.so.16"); }),
              Kind::renderFailed);

    const ImagePreviewRasterPicture decoded = imagePreviewReadHeif(photo, {});
    EXPECT_EQ(decoded.image.size(), QSize(32, 24));
    EXPECT_NEAR(decoded.image.pixelColor(16, 12).blue(), 200, 12);
}

TEST(ImagePreviewRasterTests, AnAnimationOfManyFramesShowsItsFirstFrameWithTheNoticeForSeveralImages) {
    ImagePreviewDecoder decoder(false, 0);
    for (const int frames : {3, 2'000}) {
        const DecodedImagePreview preview = decoder.decode(bytesOf(gifAnimation(frames)), "spinner.gif", {});
        EXPECT_EQ(preview.format, "GIF");
        ASSERT_EQ(preview.image.size(), QSize(2, 2));
        EXPECT_EQ(preview.imageCount, frames);
        EXPECT_EQ(preview.notice, "First image of " + std::to_string(frames) +
                                      "; animation and additional pages are not shown");
        EXPECT_EQ(preview.image.pixelColor(1, 1), QColor(Qt::red)) << frames;
    }
}

TEST(ImagePreviewRasterTests,
     AnAnimatedPngCountsTheFramesItHoldsAndTheStillImageBesideThemAndShowsTheStillImage) {
    struct Case {
        const char* name;
        std::string bytes;
        int imageCount;
    };
    // Red, then green, then blue.
    std::vector<QImage> pictures;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        pictures.emplace_back(4, 4, QImage::Format_RGB32).fill(colour);
    }
    const std::vector<QImage> onePicture(pictures.begin(), pictures.begin() + 1);
    const std::vector<QImage> twoPictures(pictures.begin(), pictures.begin() + 2);
    for (const Case& check : std::vector<Case>{
             {"three frames, the first the still image", testing::animatedPngFile(pictures), 3},
             {"two frames besides the still image",
              testing::animatedPngFile(pictures, {.stillIsFrame = false}), 3},
             {"a control chunk after the image data",
              testing::animatedPngFile(pictures, {.controlAfterImageData = true}), 1},
             {"no frames declared", testing::animatedPngFile(pictures, {.declaredFrames = 0}), 1},
             {"two frames", testing::animatedPngFile(twoPictures), 2},
             {"one frame", testing::animatedPngFile(onePicture), 1},
             // Counted by the frames held.
             {"one frame declared as 2^31",
              testing::animatedPngFile(onePicture, {.declaredFrames = 1U << 31}), 1},
             {"two frames declared as 2^31",
              testing::animatedPngFile(twoPictures, {.declaredFrames = 1U << 31}), 2},
             {"one frame besides the still image declared as 2^31",
              testing::animatedPngFile(twoPictures, {.stillIsFrame = false, .declaredFrames = 1U << 31}), 2},
             {"three frames declared as one", testing::animatedPngFile(pictures, {.declaredFrames = 1}), 1},
             {"a still PNG", written(pictures.front(), "png"), 1},
         }) {
        const DecodedImagePreview preview = imagePreviewDecodeRaster(check.bytes);
        EXPECT_EQ(preview.format, "PNG") << check.name;
        ASSERT_EQ(preview.image.size(), QSize(4, 4)) << check.name;
        EXPECT_EQ(preview.image.pixelColor(2, 2), QColor(Qt::red)) << check.name;
        EXPECT_EQ(preview.imageCount, check.imageCount) << check.name;
        if (check.imageCount == 1) {
            EXPECT_EQ(preview.notice, std::nullopt) << check.name;
        } else {
            EXPECT_EQ(preview.notice, "First image of " + std::to_string(check.imageCount) +
                                          "; animation and additional pages are not shown")
                << check.name;
        }
    }
}

TEST(ImagePreviewRasterTests, AGifIsAsLargeAsItsLogicalScreenAndOneBeyondTheLimitsIsRefusedForItsSize) {
    // Qt's reader reports the frame's extent for a screen ten times wider than its frames, and then
    // decodes onto the whole screen.
    EXPECT_EQ(failureKind([] { (void)imagePreviewDecodeRaster(gifAnimation(1, 65'535, 65'535)); }),
              Kind::dimensionLimit);
    EXPECT_EQ(failureKind([] { (void)imagePreviewDecodeRaster(gifAnimation(1, 40'000, 2)); }),
              Kind::dimensionLimit);

    const DecodedImagePreview wide = imagePreviewDecodeRaster(gifAnimation(1, 2'100, 10));
    EXPECT_EQ(wide.originalWidth, 2'100);
    EXPECT_EQ(wide.originalHeight, 10);
    ASSERT_EQ(wide.image.size(), QSize(2'100, 10));
    EXPECT_EQ(wide.image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(wide.notice, std::nullopt);
}

} // namespace image_preview_readers_tests
} // namespace vandrel
