// Times what the user waits for in the image preview: the largest raster images under the pixel limit
// decoded to their previews against a plain full-size read of the same bytes, a refusal by size against
// that read, and a pan over an enlarged preview against one scaled draw of the whole bitmap. The sides
// alternate round by round; each figure is the median of its rounds. First, the memory a 16-bit PNG at
// the pixel limit takes to decode to its preview, against the full-size bitmap a plain read makes of it,
// and the memory of refusing an AV1 HEIF coded far larger than it claims, against libheif's decode of it.
// Exits with 1 when any figure passes over the bound printed beside it.

#include "BenchSupport.hpp"
#include "Vandrel/StartupWarmUp.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "bench/MemoryBreakdown.hpp"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <libheif/heif.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A photograph-like picture: smooth gradients under light noise, so neither encoder has it easy and
// the PNG stays under the 20 MiB input limit.
QImage picture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int noise = static_cast<int>(random.bounded(2));
            row[x] = qRgb(x * 255 / side, y * 255 / side, 96 + noise * 8);
        }
    }
    return image;
}

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (std::string_view(format) == "jpeg") {
        writer.setQuality(90);
    }
    if (!writer.write(image)) {
        throw std::runtime_error("could not encode the benchmark picture");
    }
    return bytes.toStdString();
}

QImage plainRead(const std::string& bytes, const char* format) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

vandrel::ByteBuffer bufferOf(const std::string& bytes) {
    return vandrel::ByteBuffer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

constexpr int rounds = 5;

// Bounds that a figure passed over; the program exits with 1 when there is any.
int boundsPassed = 0;

// What the figure's line says of its bound: nothing when `ratio` keeps within `bound`, else a mark,
// and the figure is counted. A ratio that cannot be compared passes over.
const char* within(double ratio, double bound) {
    if (ratio <= bound) {
        return "";
    }
    ++boundsPassed;
    return "   OVER THE BOUND";
}

// Counts the pixels of the paint events a widget receives.
class PaintedArea final : public QObject {
public:
    int paints = 0;
    long long pixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                pixels += static_cast<long long>(rect.width()) * rect.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

double decodeAgainstRead(const char* name, const char* format, const std::string& bytes) {
    // No cache: every round decodes.
    vandrel::ImagePreviewDecoder decoder(false, 0);
    std::vector<double> previews;
    std::vector<double> reads;
    for (int round = 0; round < rounds; ++round) {
        reads.push_back(millisecondsOf([&] {
            if (plainRead(bytes, format).isNull()) {
                throw std::runtime_error("the plain read failed");
            }
        }));
        // The bytes arrive from Git as a buffer; making it is no part of the decode.
        const vandrel::ByteBuffer buffer = bufferOf(bytes);
        previews.push_back(
            millisecondsOf([&] { (void)decoder.decode(buffer, std::string("bench.") + format, {}); }));
    }
    const double preview = vandrel::bench::median(previews);
    const double read = vandrel::bench::median(reads);
    std::printf("%-34s preview %8.1f ms   plain read %8.1f ms   ratio %.3f (bound 1.2)%s\n", name, preview,
                read, preview / read, within(preview / read, 1.2));
    return read;
}

// Draws nothing, over pixels it never clears: its scroll costs what shifting the drawn pixels does.
class Blank final : public QWidget {
public:
    explicit Blank(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

double meanOf(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return sum / static_cast<double>(values.size());
}

// A pan at 800 % over a 4,096 × 4,096 preview against one scaled draw of the whole bitmap: the whole
// bitmap, scaled to the zoom, into a target the size of the view, which is what each redraw of the
// canvas would cost if it drew the bitmap whole as a plain scaled draw does. Beside it, the cost of
// shifting the view's pixels alone, which every pan pays before it draws anything, and for scale a
// draw of the whole bitmap fitted into the view.
//
// Shifting the pixels is Qt's scroll of the window's backing store, one move of every pixel of the view
// on this thread, bound by memory; Qt splits the whole draw over its shared thread pool, which the
// program's start leaves one thread, as this benchmark's does (see main), so that both are timed as the
// program runs them. The shift alone passes over a tenth of the whole draw, and no pan can cost less
// than it: every pixel of the view changes. The bound is therefore on what the pan costs over the shift,
// a tenth of the whole draw, with the pan against the whole draw and the shift against it printed
// beside.
void panAgainstWholeDraw() {
    const QImage bitmap = picture(4'096).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const vandrel::DecodedImagePreview preview{
        .image = bitmap,
        .format = "PNG",
        .originalWidth = 4'096,
        .originalHeight = 4'096,
        .byteCount = 0,
        .imageCount = 1,
        .notice = std::nullopt,
        // As the decoder marks a picture decoded from a format without alpha.
        .opaque = true};
    vandrel::ImagePreviewCanvas canvas;
    canvas.resize(1'000, 700);
    canvas.setPreview(&preview);
    canvas.setZoom(vandrel::ImagePreviewZoom::custom(8.0 * canvas.backingScale()));
    canvas.show();
    QCoreApplication::processEvents();
    QScrollBar* horizontal = canvas.horizontalScrollBar();
    QScrollBar* vertical = canvas.verticalScrollBar();
    horizontal->setValue(horizontal->maximum() / 2);
    vertical->setValue(vertical->maximum() / 2);
    canvas.viewport()->repaint();
    const QSize view = canvas.viewport()->size();

    // The same window and view, with nothing drawn: the floor under any pan.
    QWidget floorWindow;
    floorWindow.resize(canvas.size());
    auto* blank = new Blank(&floorWindow);
    blank->setGeometry(canvas.viewport()->geometry());
    floorWindow.show();
    QCoreApplication::processEvents();

    // What each pan repaints, to show that it is the strip the scroll exposes and the handles.
    PaintedArea painted;
    canvas.viewport()->installEventFilter(&painted);
    PaintedArea bars;
    horizontal->installEventFilter(&bars);
    vertical->installEventFilter(&bars);
    QImage target(view, QImage::Format_ARGB32_Premultiplied);
    constexpr int step = 60;
    const auto wholeDraw = [&] {
        return millisecondsOf([&] {
            // All of the bitmap, scaled to the zoom, under the view.
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF document(-horizontal->value(), -vertical->value(), 4'096.0 * 8, 4'096.0 * 8);
            painter.drawImage(document, bitmap);
        });
    };
    std::vector<double> pans;
    std::vector<double> wholeDraws;
    std::vector<double> shifts;
    // One way across 7,200 pixels. The shift alone comes between the same draws, each round beside a
    // pan, so that it finds the caches and the machine as the pan does.
    for (int round = 0; round < 120; ++round) {
        pans.push_back(millisecondsOf([&] {
            // A pan as the wheel or the trackpad makes it: the scroll bar moves, and the paint it asks
            // for is delivered, as the event loop would next.
            horizontal->setValue(horizontal->value() + step);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }));
        wholeDraws.push_back(wholeDraw());
        shifts.push_back(millisecondsOf([&] {
            blank->scroll(-step, 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }));
        wholeDraws.push_back(wholeDraw());
    }
    canvas.viewport()->removeEventFilter(&painted);
    horizontal->removeEventFilter(&bars);
    vertical->removeEventFilter(&bars);
    std::vector<double> fitDraws;
    for (int round = 0; round < 10; ++round) {
        fitDraws.push_back(millisecondsOf([&] {
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const int side = std::min(view.width(), view.height());
            painter.drawImage(QRectF(0, 0, side, side), bitmap);
        }));
    }
    const double pan = vandrel::bench::median(pans);
    const double whole = vandrel::bench::median(wholeDraws);
    const double shift = vandrel::bench::median(shifts);
    std::printf("%-34s pan %8.3f ms   whole scaled draw %8.3f ms   ratio %.4f   "
                "shifting the pixels alone %.3f ms, ratio %.4f (the floor under any pan)\n",
                "800% pan over 4096x4096", pan, whole, pan / whole, shift, shift / whole);
    std::printf("%-34s pan over the shift %.3f ms, ratio to the whole draw %.4f (bound 0.1)%s\n", "",
                pan - shift, (pan - shift) / whole, within((pan - shift) / whole, 0.1));
    std::printf("%-34s mean pan %.3f ms, slowest %.3f ms, ratio of the mean %.4f; mean shift alone %.3f ms, "
                "ratio %.4f\n",
                "", meanOf(pans), *std::max_element(pans.begin(), pans.end()), meanOf(pans) / whole,
                meanOf(shifts), meanOf(shifts) / whole);
    std::printf("%-34s %d paints of %.0f pixels on average (the %dx%d view has %d; a %d-pixel strip %d); "
                "scroll bars %d paints of %.0f pixels\n",
                "", painted.paints,
                painted.paints > 0 ? static_cast<double>(painted.pixels) / painted.paints : 0.0, view.width(),
                view.height(), view.width() * view.height(), step, step * view.height(), bars.paints,
                bars.paints > 0 ? static_cast<double>(bars.pixels) / bars.paints : 0.0);
    std::printf("%-34s for scale: the whole bitmap fitted into the view %.3f ms\n", "",
                vandrel::bench::median(fitDraws));
}

// A 16-bit RGBA PNG of 6,400 × 6,250 pixels, the pixel limit, decoded to its preview (4,047 × 3,952,
// the largest a preview gets): the decoder's peak resident memory, preview included, against the
// full-size bitmap that a plain read decodes the same bytes into (8 bytes a pixel) and the peak of that
// read. Not timed against a bound: the figure is the memory.
void sixteenBitPngMemory() {
    constexpr int width = 6'400;
    constexpr int height = 6'250;
    std::string png;
    {
        // Smooth 16-bit gradients in colour and alpha, which keep the file well under the input limit.
        QImage deep(width, height, QImage::Format_RGBA64);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgba64*>(deep.scanLine(y));
            for (int x = 0; x < width; ++x) {
                row[x] = QRgba64::fromRgba64(static_cast<quint16>(x * 10), static_cast<quint16>(y * 10),
                                             static_cast<quint16>(30'000 + (x + y) % 512),
                                             static_cast<quint16>(65'535 - x));
            }
        }
        png = encoded(deep, "png");
    }
    const vandrel::ByteBuffer buffer = bufferOf(png);
    std::printf("6400x6250 16-bit RGBA PNG %zu bytes\n", png.size());
    vandrel::ImagePreviewDecoder decoder(false, 0);
    if (!vandrel::bench::resetPeakResident()) {
        std::printf("    the peak resident memory cannot be reset here; no memory figure\n");
        return;
    }
    long base = vandrel::bench::ownStatusKilobytes("VmRSS");
    QSize preview;
    const double previewMs =
        millisecondsOf([&] { preview = decoder.decode(buffer, "deep.png", {}).image.size(); });
    const long previewPeak = vandrel::bench::ownStatusKilobytes("VmHWM") - base;

    (void)vandrel::bench::resetPeakResident();
    base = vandrel::bench::ownStatusKilobytes("VmRSS");
    qsizetype fullBytes = 0;
    const double readMs = millisecondsOf([&] { fullBytes = plainRead(png, "png").sizeInBytes(); });
    const long readPeak = vandrel::bench::ownStatusKilobytes("VmHWM") - base;
    const double full = static_cast<double>(fullBytes) / 1024.0;
    std::printf(
        "%-34s preview %dx%d peak %.1f MiB (%.0f ms)   full-size bitmap %.1f MiB, plain read peak %.1f MiB "
        "(%.0f ms)   ratio %.3f (bound 0.25)%s\n",
        "40 Mpx 16-bit PNG decoder memory", preview.width(), preview.height(), previewPeak / 1024.0,
        previewMs, full / 1024.0, readPeak / 1024.0, readMs, previewPeak / full,
        within(previewPeak / full, 0.25));
    vandrel::bench::printMemoryBreakdown("after both");
}

// A flat 8,192 × 8,192 picture coded in AV1 by libheif's encoder, its size box rewritten to claim
// 64 × 64: a file of under a kilobyte. The preview refuses it by its sequence header before anything is
// decoded; beside that, the peak resident memory and the time of libheif's decode of the same bytes,
// which is what the preview took before its sizes were read. The bound is on the peaks' ratio.
void av1HeifCodedLargerMemory() {
    constexpr int side = 8'192;
    std::string file;
    {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        if (heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code !=
            heif_error_Ok) {
            std::printf("    no AV1 encoder in libheif here; no AV1 figure\n");
            heif_context_free(context);
            return;
        }
        heif_image* image = nullptr;
        heif_image_create(side, side, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, side, side, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < side; ++y) {
            std::fill_n(plane + static_cast<std::ptrdiff_t>(stride) * y, 3 * side, std::uint8_t{128});
        }
        heif_image_handle* handle = nullptr;
        (void)heif_context_encode_image(context, image, encoder, nullptr, &handle);
        heif_image_handle_release(handle);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* target) {
                               static_cast<std::string*>(target)->append(static_cast<const char*>(data),
                                                                         size);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, "written"};
                           }};
        (void)heif_context_write(context, &writer, &file);
        heif_context_free(context);
    }
    const std::size_t sizeBox = file.find("ispe");
    if (file.size() < 12 || sizeBox == std::string::npos || sizeBox + 16 > file.size()) {
        std::printf("    the encoder's file has no size box; no AV1 figure\n");
        return;
    }
    file.replace(8, 4, "mif1");
    file.replace(sizeBox + 8, 8, std::string("\0\0\0\x40\0\0\0\x40", 8));
    std::printf("8192x8192 flat AV1 HEIF claiming 64x64, %zu bytes\n", file.size());
    if (!vandrel::bench::resetPeakResident()) {
        std::printf("    the peak resident memory cannot be reset here; no memory figure\n");
        return;
    }
    const vandrel::ByteBuffer buffer = bufferOf(file);
    vandrel::ImagePreviewDecoder decoder(false, 0);
    long base = vandrel::bench::ownStatusKilobytes("VmRSS");
    const char* refusal = "decoded";
    const double refusalMs = millisecondsOf([&] {
        try {
            (void)decoder.decode(buffer, "flat.heif", {});
        } catch (const vandrel::ImagePreviewError& error) {
            refusal = error.kind() == vandrel::ImagePreviewError::Kind::dimensionLimit ? "refused by its size"
                                                                                       : "refused otherwise";
        }
    });
    const long refusalPeak = vandrel::bench::ownStatusKilobytes("VmHWM") - base;

    (void)vandrel::bench::resetPeakResident();
    base = vandrel::bench::ownStatusKilobytes("VmRSS");
    int decodedWidth = 0;
    const double decodeMs = millisecondsOf([&] {
        heif_context* context = heif_context_alloc();
        heif_context_set_maximum_image_size_limit(context, 32'769);
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ==
                heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                    .code == heif_error_Ok) {
            decodedWidth = heif_image_get_width(image, heif_channel_interleaved);
        }
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    });
    const long decodePeak = vandrel::bench::ownStatusKilobytes("VmHWM") - base;
    const double ratio =
        decodePeak > 0 ? static_cast<double>(refusalPeak) / static_cast<double>(decodePeak) : 1.0;
    std::printf(
        "%-34s preview %s, peak %.1f MiB (%.1f ms)   libheif's decode %d wide, peak %.1f MiB (%.0f ms)   "
        "ratio %.4f (bound 0.02)%s\n",
        "AV1 HEIF coded larger than claimed", refusal, refusalPeak / 1024.0, refusalMs, decodedWidth,
        decodePeak / 1024.0, decodeMs, ratio, within(ratio, 0.02));
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Qt's shared thread pool as the program's start leaves it, one thread for Qt's drawing.
    vandrel::leaveQtsSharedPoolToDrawing();
    // The plain read gets the allocation room the preview decoder gives itself.
    QImageReader::setAllocationLimit(512);

    // "--pan-only" leaves the decoding out, for profiling the pan; "--memory-only" runs only the memory
    // figure.
    if (argc > 1 && std::string_view(argv[1]) == "--pan-only") {
        panAgainstWholeDraw();
        return boundsPassed > 0 ? 1 : 0;
    }
    sixteenBitPngMemory();
    av1HeifCodedLargerMemory();
    if (argc > 1 && std::string_view(argv[1]) == "--memory-only") {
        return boundsPassed > 0 ? 1 : 0;
    }

    // 6,000 × 6,000 is the largest square under 40,000,000 pixels.
    const QImage large = picture(6'000);
    const std::string png = encoded(large, "png");
    const std::string jpeg = encoded(large, "jpeg");
    std::printf("6000x6000 PNG %zu bytes, JPEG %zu bytes\n", png.size(), jpeg.size());
    const double pngRead = decodeAgainstRead("6000x6000 PNG to its preview", "png", png);
    (void)decodeAgainstRead("6000x6000 JPEG to its preview", "jpeg", jpeg);

    // 8,000 × 8,000 is refused by its header.
    const std::string oversized = encoded(QImage(8'000, 8'000, QImage::Format_Grayscale8), "png");
    {
        vandrel::ImagePreviewDecoder decoder(false, 0);
        std::vector<double> refusals;
        for (int round = 0; round < rounds; ++round) {
            const vandrel::ByteBuffer buffer = bufferOf(oversized);
            refusals.push_back(millisecondsOf([&] {
                try {
                    (void)decoder.decode(buffer, "huge.png", {});
                    throw std::runtime_error("the oversized image was decoded");
                } catch (const vandrel::ImagePreviewError&) {
                }
            }));
        }
        const double refusal = vandrel::bench::median(refusals);
        std::printf("%-34s refusal %8.3f ms   6000x6000 PNG read %8.1f ms   ratio %.5f (bound 0.01)%s\n",
                    "8000x8000 PNG refused", refusal, pngRead, refusal / pngRead,
                    within(refusal / pngRead, 0.01));
    }

    panAgainstWholeDraw();
    if (boundsPassed > 0) {
        std::printf("%d figures over their bounds\n", boundsPassed);
        return 1;
    }
    return 0;
}
