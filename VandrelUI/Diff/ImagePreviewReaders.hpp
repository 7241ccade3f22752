#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <cstdint>
#include <stop_token>
#include <string_view>

// The raster readers that decode a format themselves rather than through Qt's plugin for it, each
// straight to the preview size.
namespace vandrel {

// One picture as a reader decoded it: already at the preview size of its full size and upright.
struct ImagePreviewRasterPicture {
    // Premultiplied RGBA, exactly the preview size; its colour space is the one the file names, if any.
    QImage image;
    // The full picture's size, upright.
    int width = 0;
    int height = 0;
    // Images in the file; the one shown is the first, or the primary one where the format names one.
    int imageCount = 1;
    bool hasPrimaryImage = false;
    // The format holds no transparency for this picture.
    bool opaque = false;
};

// Throws `dimensionLimit` unless each side is from 1 to 32,768 pixels and there are at most
// 40,000,000 pixels.
void imagePreviewCheckRasterDimensions(std::int64_t width, std::int64_t height);

// The EXIF orientation applied to a decoded picture, as Qt's readers apply it themselves: mirrored first,
// then turned a quarter clockwise.
QImage imagePreviewUpright(QImage image, QImageIOHandler::Transformations transformation);

// A JPEG decoded with libjpeg row by row into the preview and turned upright. Throws ImagePreviewError,
// or CancellationError once `stop` is stopped.
ImagePreviewRasterPicture imagePreviewReadJpeg(std::string_view bytes, std::stop_token stop);

// A PNG decoded with libpng row by row into the preview. Throws ImagePreviewError, or
// CancellationError once `stop` is stopped.
ImagePreviewRasterPicture imagePreviewReadPng(std::string_view bytes, std::stop_token stop);

// The primary image of a HEIF file (HEIC or another coding) decoded with libheif and reduced into the
// preview. Throws ImagePreviewError, or CancellationError once `stop` is stopped. libheif is loaded
// when the first HEIF file is decoded, not at the program's start; where it cannot be loaded, each HEIF
// file fails with `renderFailed`.
ImagePreviewRasterPicture imagePreviewReadHeif(std::string_view bytes, std::stop_token stop);
// The same with libheif loaded from the shared library `libraryName` (a file name the dynamic loader
// looks up, or a path).
ImagePreviewRasterPicture imagePreviewReadHeif(std::string_view bytes, std::stop_token stop,
                                               const char* libraryName);

} // namespace vandrel
