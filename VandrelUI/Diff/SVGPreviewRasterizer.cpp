/*
 * Draws an SVG document by running a helper program and reading raw pixels from its standard
 * output. The size and an optional aspect-ratio setting travel as arguments and the document as
 * standard input. The output is accepted only at the exact byte count of the bitmap, then copied
 * into an image. Process errors are translated into preview errors, while cancellation passes
 * through unchanged.
 */
#include "VandrelUI/Diff/SVGPreviewRasterizer.hpp"

#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Process.hpp"

#include <QColorSpace>
#include <cstdint>
#include <cstring>
#include <string>

namespace vandrel {

namespace {

constexpr std::string_view rendererName = "VandrelSVGRenderer";

ImagePreviewError renderFailure(ImagePreviewError::Kind kind) {
    return ImagePreviewError(kind);
}

// The render process inherits nothing of this program's environment but what a sanitized build's
// diagnostics and the loader need.
ProcessEnvironment renderEnvironment() {
    const ProcessEnvironment inherited = ProcessEnvironment::capture();
    ProcessEnvironment environment;
    for (std::string_view name : {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                  "ASAN_SYMBOLIZER_PATH", "UBSAN_SYMBOLIZER_PATH"}) {
        // A variable this program lacks is left unset, not set to empty.
        if (const std::optional<std::string_view> value = inherited.value(name)) {
            environment.set(name, *value);
        }
    }
    // Lets Qt start without a display server.
    environment.set("QT_QPA_PLATFORM", "offscreen");
    environment.set("LC_ALL", "C");
    return environment;
}

} // namespace

QImage renderSVGPreview(const ValidatedSVGPreview& document, ImagePreviewSize size,
                        const SVGPreviewRenderSettings& settings, std::stop_token stop) {
    throwIfStopRequested(stop);
    // The pixel limit is tighter than the two side limits together: 2048 by 2048 is 4,194,304
    // pixels and is refused, while 2048 by 1953 is 3,999,744 and passes.
    if (size.width < 1 || size.height < 1 || size.width > 2'048 || size.height > 2'048 ||
        static_cast<std::int64_t>(size.width) * size.height > 4'000'000) {
        throw renderFailure(ImagePreviewError::Kind::renderFailed);
    }
    std::filesystem::path renderer;
    if (settings.renderer) {
        renderer = *settings.renderer;
    } else if (const std::optional<FileURL> found = auxiliaryExecutableURL(rendererName)) {
        renderer = found->path();
    } else {
        throw renderFailure(ImagePreviewError::Kind::svgUnavailable);
    }
    // Four bytes a pixel with no row padding, so 640 by 480 expects 1,228,800 bytes.
    const std::size_t expectedBytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    std::vector<std::string> arguments{std::to_string(size.width), std::to_string(size.height)};
    if (!document.preserveAspectRatio.empty()) {
        arguments.push_back(document.preserveAspectRatio);
    }
    // The deadline is a point in time counted from here, so starting the process uses up part of
    // the time limit.
    ProcessLaunch launch{
        .executable = renderer,
        .arguments = std::move(arguments),
        .environment = renderEnvironment(),
        .workingDirectory = "/",
        .standardInput = document.data,
        .standardOutputLimit = expectedBytes,
        .standardError = CollectStandardError{.limit = 65'536},
        .startsNewSession = true,
        .deadline = SystemClock().monotonicNow() + settings.timeLimit,
        .terminationGracePeriod = std::chrono::milliseconds(100),
    };
    // Filled inside the try block and read after it; each handler throws, so it holds a result
    // below.
    std::optional<ProcessResult> ran;
    try {
        ran = runProcess(launch, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const ProcessError& error) {
        switch (error.kind()) {
        case ProcessErrorKind::deadlinePassed:
            throw renderFailure(ImagePreviewError::Kind::renderTimedOut);
        // A renderer that never started is reported like one that was not found.
        case ProcessErrorKind::refusedLaunch:
        case ProcessErrorKind::couldNotStart:
            throw renderFailure(ImagePreviewError::Kind::svgUnavailable);
        default:
            throw renderFailure(ImagePreviewError::Kind::renderFailed);
        }
    }
    // A stop that arrived as the process ended still wins over its result.
    throwIfStopRequested(stop);
    const ProcessResult& result = *ran;
    // A full bitmap from a failed process is refused as well as a short one from a successful
    // process. The size test also keeps the row copies below within the output.
    if (!result.termination.succeeded() || result.standardOutput.size() != expectedBytes) {
        throw renderFailure(ImagePreviewError::Kind::renderFailed);
    }
    QImage bitmap(size.width, size.height, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        throw renderFailure(ImagePreviewError::Kind::renderFailed);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 4;
    for (int row = 0; row < size.height; ++row) {
        // Each row's destination comes from the image itself, so the copy does not depend on how
        // the image spaces its rows.
        std::memcpy(bitmap.scanLine(row), result.standardOutput.data() + row * rowBytes, rowBytes);
    }
    // Labels the pixels as sRGB without converting them, so the renderer has to write sRGB values.
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return bitmap;
}

} // namespace vandrel
