#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QByteArray>
#include <QColorSpace>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

// libheif (1.15) decodes an image only whole: a grid of tiles is pasted together into one full-size
// picture, and there is neither a reduced decode nor one of single tiles. Its picture is converted to
// 8-bit RGB by libheif and reduced here straight from libheif's plane into the preview, so that the only
// full-size bitmap is libheif's own, at no more than four bytes a pixel.
namespace vandrel {

namespace {

struct HeifContextRelease {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsRelease {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void heifInitialiseOnce() {
    // Started once for the life of the program, which is libheif's advice for a long-lived user.
    static std::once_flag once;
    std::call_once(once, [] { (void)heif_init(nullptr); });
}

[[noreturn]] void heifFail(const heif_error& error) {
    throw ImagePreviewError(error.subcode == heif_suberror_Security_limit_exceeded
                                ? ImagePreviewError::Kind::dimensionLimit
                                : ImagePreviewError::Kind::invalidImage);
}

// The colour space the image names: its ICC profile, else the primaries of its colour description
// where Qt knows them; none (taken as sRGB) otherwise.
QColorSpace heifColourSpace(const heif_image_handle* handle) {
    const std::size_t iccBytes = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccBytes > 0 && iccBytes <= 8'000'000) {
        QByteArray profile(static_cast<qsizetype>(iccBytes), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok) {
            const QColorSpace space = QColorSpace::fromIccProfile(profile);
            if (space.isValid()) {
                return space;
            }
        }
    }
    heif_color_profile_nclx* description = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &description).code != heif_error_Ok ||
        description == nullptr) {
        return {};
    }
    const heif_color_primaries primaries = description->color_primaries;
    heif_nclx_color_profile_free(description);
    switch (primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
        return QColorSpace(QColorSpace::SRgb);
    case heif_color_primaries_SMPTE_EG_432_1:
        return QColorSpace(QColorSpace::DisplayP3);
    default:
        return {};
    }
}

} // namespace

ImagePreviewRasterPicture imagePreviewReadHeif(std::string_view bytes, std::stop_token stop) {
    heifInitialiseOnce();
    const std::unique_ptr<heif_context, HeifContextRelease> context(heif_context_alloc());
    if (!context) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    // libheif refuses a side of this length or more; the size test below gives the limit its own rule.
    heif_context_set_maximum_image_size_limit(context.get(), 32'769);
    if (const heif_error error =
            heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
        error.code != heif_error_Ok) {
        heifFail(error);
    }
    const int imageCount = heif_context_get_number_of_top_level_images(context.get());
    if (imageCount < 1) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    heif_image_handle* primary = nullptr;
    if (const heif_error error = heif_context_get_primary_image_handle(context.get(), &primary);
        error.code != heif_error_Ok || primary == nullptr) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(primary);
    // The stored size, where the file gives one, bounds what is decoded; the size shown is after the
    // file's turns and crops.
    const int storedWidth = heif_image_handle_get_ispe_width(handle.get());
    const int storedHeight = heif_image_handle_get_ispe_height(handle.get());
    if (storedWidth > 0 || storedHeight > 0) {
        imagePreviewCheckRasterDimensions(storedWidth, storedHeight);
    }
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    imagePreviewCheckRasterDimensions(width, height);
    const ImagePreviewSize size = imagePreviewRasterSize(width, height);
    throwIfStopRequested(stop);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, HeifOptionsRelease> options(heif_decoding_options_alloc());
    if (!options) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (const heif_error error = heif_decode_image(
            handle.get(), &decoded, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        error.code != heif_error_Ok || decoded == nullptr) {
        heif_image_release(decoded);
        heifFail(error);
    }
    std::unique_ptr<heif_image, HeifImageRelease> image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        stride < width * (alpha ? 4 : 3)) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    throwIfStopRequested(stop);

    ImagePreviewRowReducer reducer(width, height, size.width, size.height,
                                   !alpha          ? ImagePreviewRowLayout::rgb
                                   : premultiplied ? ImagePreviewRowLayout::premultipliedRgba
                                                   : ImagePreviewRowLayout::rgba);
    if (reducer.bitmap().isNull()) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) {
            throwIfStopRequested(stop);
        }
        reducer.addRow(plane + static_cast<std::ptrdiff_t>(stride) * y);
    }
    image.reset();
    QImage bitmap = std::move(reducer.bitmap());
    bitmap.setColorSpace(heifColourSpace(handle.get()));
    return ImagePreviewRasterPicture{
        .image = std::move(bitmap),
        .width = width,
        .height = height,
        .imageCount = imageCount,
        .hasPrimaryImage = true,
        .opaque = !alpha,
    };
}

} // namespace vandrel
