#pragma once

#include "VandrelUI/Diff/ImagePreviewValues.hpp"
#include "VandrelUI/Diff/SVGPreviewValidation.hpp"

#include <QImage>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace vandrel {

// How checked SVG documents are drawn. The defaults are the application's; tests shorten the time.
struct SVGPreviewRenderSettings {
    // The render program; VandrelSVGRenderer among the application's helper programs when none.
    std::optional<std::filesystem::path> renderer{};
    // A render still running after this is ended and fails as `renderTimedOut`.
    std::chrono::nanoseconds timeLimit = std::chrono::seconds(8);
};

// Draws the canonical document, and only that, at `size` (at most 2,048 a side and 4,000,000 pixels)
// in a separate render process: the document cannot reach the network or files from there, and a
// document that takes too much time or memory ends that process, not the application. Returns a
// premultiplied sRGB bitmap of exactly `size`. Throws `svgUnavailable` without a render program,
// `renderTimedOut` past the time limit, `renderFailed` for anything but a complete bitmap, and
// CancellationError once `stop` is stopped; in every case the process has ended.
QImage renderSVGPreview(const ValidatedSVGPreview& document, ImagePreviewSize size,
                        const SVGPreviewRenderSettings& settings, std::stop_token stop);

} // namespace vandrel
