#pragma once

#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vandrel {

// The type identifier of the image format the bytes begin with, by their signature: one of the eight
// the preview decodes ("public.png", "public.jpeg", "public.tiff", "com.compuserve.gif",
// "public.heic", "public.heif", "org.webmproject.webp", "com.microsoft.bmp"), another identifier for
// a few formats recognised only to be refused ("com.adobe.photoshop-image", "public.svg-image", …),
// or none.
std::optional<std::string> imagePreviewSniffType(std::string_view bytes);

// The display name of an accepted type identifier ("PNG" for "public.png"); none for any other.
std::optional<std::string> imagePreviewFormatName(std::string_view typeIdentifier);

// Decodes raster bytes into a preview: the format by signature only, read by that format's reader
// alone; the header's size tested (1…32,768 a side, at most 40,000,000 pixels) before any pixel is
// decoded; decoded to the preview size, upright. The first image is shown, or for HEIC and HEIF the
// primary one; the notice tells about further images, however many, not about a reduced resolution.
// Throws ImagePreviewError, or CancellationError once `stop` is stopped.
DecodedImagePreview imagePreviewDecodeRaster(std::string_view bytes, std::stop_token stop = {});

} // namespace vandrel
