#pragma once

#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <stop_token>
#include <string>
#include <string_view>

namespace vandrel {

// An SVG document that passed the static profile, rewritten from its checked parts only.
struct ValidatedSVGPreview {
    // The canonical document, UTF-8.
    std::string data;
    // The root's size in whole pixels, 1…32,768 a side and at most 40,000,000 in all.
    int width = 0;
    int height = 0;
    // The root's preserveAspectRatio as written out; empty when it has none.
    std::string preserveAspectRatio;
};

namespace SVGPreviewText {
// The renderer draws neither clipping paths nor symbols; a picture without them would be wrong.
inline constexpr std::string_view unsupportedByRenderer =
    "clipping paths and symbols are not supported by the preview renderer";
} // namespace SVGPreviewText

// Checks the bytes against the static SVG profile: a fixed set of elements and attributes, each value
// by a strict rule, no text, scripts, styles, entities, document types, processing instructions or
// CDATA, only local references, and bounds on size, structure, nesting, geometry and reference
// expansion. Throws ImagePreviewError (`byteLimit` above 2 MiB, `dimensionLimit` for a root above
// 40,000,000 pixels, `unsupportedSVG` with the reason for everything else) or CancellationError.
ValidatedSVGPreview validateSVGPreview(std::string_view bytes, std::stop_token stop = {});

} // namespace vandrel
