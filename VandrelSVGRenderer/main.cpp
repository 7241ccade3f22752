#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// Draws one SVG document, already checked against the preview's static profile, into a bitmap.
//
//   VandrelSVGRenderer WIDTH HEIGHT [PRESERVE-ASPECT-RATIO]
//
// The document comes on standard input (at most 2 MiB); standard output receives exactly WIDTH ×
// HEIGHT × 4 bytes, premultiplied RGBA rows from the top, and the program exits with 0. Anything else
// (a bad argument, an unreadable document, a failed write) exits with another status and writes no
// complete bitmap. The caller kills the program when it takes too long.

namespace {

constexpr std::size_t maximumDocumentBytes = 2'097'152;
constexpr int maximumSide = 2'048;
constexpr std::int64_t maximumPixels = 4'000'000;

enum Status { drawn = 0, badArguments = 2, badInput = 3, unreadable = 4, writeFailed = 5 };

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

void setLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    (void)setrlimit(resource, &limit);
}

// Before any byte of the document is read: bounded processor time and memory, no files written, no
// core dumps, no gained privileges, and no life beyond the program that started it.
void limitThisProcess() {
    (void)prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    setLimit(RLIMIT_CPU, 10);
    setLimit(RLIMIT_FSIZE, 0);
    setLimit(RLIMIT_CORE, 0);
    if (!sanitized) {
        // The address sanitizer reserves terabytes of shadow memory up front; only a plain build can
        // bound the address space.
        setLimit(RLIMIT_AS, rlim_t{1} << 30);
    }
}

bool parseSide(const char* text, int& side) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > maximumSide) {
        return false;
    }
    side = static_cast<int>(value);
    return true;
}

bool readDocument(QByteArray& document) {
    char chunk[65'536];
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        document.append(chunk, count);
        if (static_cast<std::size_t>(document.size()) > maximumDocumentBytes) {
            return false;
        }
    }
}

bool writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes, size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Where the view box lands in the bitmap under preserveAspectRatio ("xMidYMid meet" when absent), which
// this renderer leaves to its caller.
QRectF viewport(const QRectF& viewBox, const QString& aspectRatio, int width, int height, bool& slices) {
    const QRectF whole(0, 0, width, height);
    slices = false;
    const QStringList words = aspectRatio.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString align = words.value(0, QStringLiteral("xMidYMid"));
    if (align == QLatin1String("none") || viewBox.width() <= 0 || viewBox.height() <= 0) {
        return whole;
    }
    slices = words.value(1) == QLatin1String("slice");
    const double scaleX = width / viewBox.width();
    const double scaleY = height / viewBox.height();
    const double scale = slices ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
    const double shownWidth = viewBox.width() * scale;
    const double shownHeight = viewBox.height() * scale;
    const auto offset = [](const QString& part, double room) {
        if (part.endsWith(QLatin1String("Min"))) {
            return 0.0;
        }
        if (part.endsWith(QLatin1String("Max"))) {
            return room;
        }
        return room / 2;
    };
    return QRectF(offset(align.left(4), width - shownWidth), offset(align.mid(4), height - shownHeight), shownWidth,
                  shownHeight);
}

void dropMessages(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& /*message*/) {}

} // namespace

int main(int argc, char** argv) {
    limitThisProcess();
    qInstallMessageHandler(dropMessages);
    int width = 0;
    int height = 0;
    if (argc < 3 || argc > 4 || !parseSide(argv[1], width) || !parseSide(argv[2], height) ||
        static_cast<std::int64_t>(width) * height > maximumPixels) {
        return badArguments;
    }
    const QString aspectRatio = argc == 4 ? QString::fromUtf8(argv[3]) : QString();
    QByteArray document;
    if (!readDocument(document) || document.isEmpty()) {
        return badInput;
    }
    QSvgRenderer renderer(document);
    if (!renderer.isValid()) {
        return unreadable;
    }
    QImage bitmap(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        return unreadable;
    }
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        bool slices = false;
        const QRectF target = viewport(renderer.viewBoxF(), aspectRatio, width, height, slices);
        if (slices) {
            painter.setClipRect(QRectF(0, 0, width, height));
        }
        renderer.render(&painter, target);
    }
    for (int row = 0; row < height; ++row) {
        if (!writeAll(reinterpret_cast<const char*>(bitmap.constScanLine(row)), static_cast<std::size_t>(width) * 4)) {
            return writeFailed;
        }
    }
    return drawn;
}
