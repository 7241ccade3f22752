#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/ImagePreviewHeifCodedSize.hpp"
#include "VandrelUI/Diff/ImagePreviewReaders.hpp"
#include "VandrelUI/Diff/ImagePreviewReduction.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"

#include <QByteArray>
#include <QColorSpace>
#include <cstdio>
#include <dlfcn.h>
#include <libheif/heif.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// libheif (1.15) decodes an image only whole: a grid of tiles is pasted together into one full-size
// picture, and there is neither a reduced decode nor one of single tiles. Its picture is converted to
// 8-bit RGB by libheif and reduced here straight from libheif's plane into the preview, so that the only
// full-size bitmap is libheif's own, at no more than four bytes a pixel.
//
// libheif is loaded when the first HEIF file is decoded: linked into the program, it and the codecs it
// links (x265, libde265, aom, dav1d, OpenMP) were mapped and relocated at every start, a few MB of
// memory for a format that most sessions never show. The headers give the functions' types.
namespace vandrel {

namespace {

// The shared library of libheif 1.x, whose interface is the headers built with.
constexpr const char* heifLibraryName = "libheif.so.1";

// The functions of libheif the reader calls, resolved from the loaded library.
struct HeifLibrary {
    decltype(&heif_init) init = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) contextSetMaximumImageSizeLimit = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) contextReadFromMemoryWithoutCopy = nullptr;
    decltype(&heif_context_get_number_of_top_level_images) contextGetNumberOfTopLevelImages = nullptr;
    decltype(&heif_context_get_primary_image_handle) contextGetPrimaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) imageHandleRelease = nullptr;
    decltype(&heif_image_handle_get_ispe_width) imageHandleGetIspeWidth = nullptr;
    decltype(&heif_image_handle_get_ispe_height) imageHandleGetIspeHeight = nullptr;
    decltype(&heif_image_handle_get_width) imageHandleGetWidth = nullptr;
    decltype(&heif_image_handle_get_height) imageHandleGetHeight = nullptr;
    decltype(&heif_image_handle_has_alpha_channel) imageHandleHasAlphaChannel = nullptr;
    decltype(&heif_image_handle_is_premultiplied_alpha) imageHandleIsPremultipliedAlpha = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile_size) imageHandleGetRawColorProfileSize = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile) imageHandleGetRawColorProfile = nullptr;
    decltype(&heif_image_handle_get_nclx_color_profile) imageHandleGetNclxColorProfile = nullptr;
    decltype(&heif_nclx_color_profile_free) nclxColorProfileFree = nullptr;
    decltype(&heif_decoding_options_alloc) decodingOptionsAlloc = nullptr;
    decltype(&heif_decoding_options_free) decodingOptionsFree = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_plane_readonly) imageGetPlaneReadonly = nullptr;
    decltype(&heif_image_get_width) imageGetWidth = nullptr;
    decltype(&heif_image_get_height) imageGetHeight = nullptr;
    decltype(&heif_image_get_bits_per_pixel_range) imageGetBitsPerPixelRange = nullptr;
};

template <typename Function>
bool resolveHeifFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The library opened and every function found, or none (with the reason on standard error). Opened once
// for the life of the program and started once, which is libheif's advice for a long-lived user.
std::optional<HeifLibrary> openHeifLibrary(const std::string& name) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "HEIF images cannot be previewed: %s could not be loaded (%s)\n", name.c_str(),
                     reason != nullptr ? reason : "no reason given");
        return std::nullopt;
    }
    HeifLibrary loaded;
    const bool complete =
        resolveHeifFunction(library, "heif_init", loaded.init) &&
        resolveHeifFunction(library, "heif_context_alloc", loaded.contextAlloc) &&
        resolveHeifFunction(library, "heif_context_free", loaded.contextFree) &&
        resolveHeifFunction(library, "heif_context_set_maximum_image_size_limit",
                            loaded.contextSetMaximumImageSizeLimit) &&
        resolveHeifFunction(library, "heif_context_read_from_memory_without_copy",
                            loaded.contextReadFromMemoryWithoutCopy) &&
        resolveHeifFunction(library, "heif_context_get_number_of_top_level_images",
                            loaded.contextGetNumberOfTopLevelImages) &&
        resolveHeifFunction(library, "heif_context_get_primary_image_handle",
                            loaded.contextGetPrimaryImageHandle) &&
        resolveHeifFunction(library, "heif_image_handle_release", loaded.imageHandleRelease) &&
        resolveHeifFunction(library, "heif_image_handle_get_ispe_width", loaded.imageHandleGetIspeWidth) &&
        resolveHeifFunction(library, "heif_image_handle_get_ispe_height", loaded.imageHandleGetIspeHeight) &&
        resolveHeifFunction(library, "heif_image_handle_get_width", loaded.imageHandleGetWidth) &&
        resolveHeifFunction(library, "heif_image_handle_get_height", loaded.imageHandleGetHeight) &&
        resolveHeifFunction(library, "heif_image_handle_has_alpha_channel",
                            loaded.imageHandleHasAlphaChannel) &&
        resolveHeifFunction(library, "heif_image_handle_is_premultiplied_alpha",
                            loaded.imageHandleIsPremultipliedAlpha) &&
        resolveHeifFunction(library, "heif_image_handle_get_raw_color_profile_size",
                            loaded.imageHandleGetRawColorProfileSize) &&
        resolveHeifFunction(library, "heif_image_handle_get_raw_color_profile",
                            loaded.imageHandleGetRawColorProfile) &&
        resolveHeifFunction(library, "heif_image_handle_get_nclx_color_profile",
                            loaded.imageHandleGetNclxColorProfile) &&
        resolveHeifFunction(library, "heif_nclx_color_profile_free", loaded.nclxColorProfileFree) &&
        resolveHeifFunction(library, "heif_decoding_options_alloc", loaded.decodingOptionsAlloc) &&
        resolveHeifFunction(library, "heif_decoding_options_free", loaded.decodingOptionsFree) &&
        resolveHeifFunction(library, "heif_decode_image", loaded.decodeImage) &&
        resolveHeifFunction(library, "heif_image_release", loaded.imageRelease) &&
        resolveHeifFunction(library, "heif_image_get_plane_readonly", loaded.imageGetPlaneReadonly) &&
        resolveHeifFunction(library, "heif_image_get_width", loaded.imageGetWidth) &&
        resolveHeifFunction(library, "heif_image_get_height", loaded.imageGetHeight) &&
        resolveHeifFunction(library, "heif_image_get_bits_per_pixel_range", loaded.imageGetBitsPerPixelRange);
    if (!complete) {
        std::fprintf(stderr, "HEIF images cannot be previewed: %s lacks a function the preview uses\n",
                     name.c_str());
        ::dlclose(library);
        return std::nullopt;
    }
    (void)loaded.init(nullptr);
    return loaded;
}

// The library of that name, opened at its first use; throws `renderFailed` where it cannot be.
const HeifLibrary& heifLibrary(const char* name) {
    static std::mutex mutex;
    // Entries are never removed, so the references handed out stay good.
    static std::map<std::string, std::optional<HeifLibrary>, std::less<>> opened;
    const std::lock_guard lock(mutex);
    auto found = opened.find(std::string_view(name));
    if (found == opened.end()) {
        found = opened.emplace(name, openHeifLibrary(name)).first;
    }
    if (!found->second) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    return *found->second;
}

struct HeifContextRelease {
    const HeifLibrary* heif = nullptr;
    void operator()(heif_context* context) const { heif->contextFree(context); }
};
struct HeifHandleRelease {
    const HeifLibrary* heif = nullptr;
    void operator()(heif_image_handle* handle) const { heif->imageHandleRelease(handle); }
};
struct HeifImageRelease {
    const HeifLibrary* heif = nullptr;
    void operator()(heif_image* image) const { heif->imageRelease(image); }
};
struct HeifOptionsRelease {
    const HeifLibrary* heif = nullptr;
    void operator()(heif_decoding_options* options) const { heif->decodingOptionsFree(options); }
};

[[noreturn]] void heifFail(const heif_error& error) {
    throw ImagePreviewError(error.subcode == heif_suberror_Security_limit_exceeded
                                ? ImagePreviewError::Kind::dimensionLimit
                                : ImagePreviewError::Kind::invalidImage);
}

// The colour space the image names: its ICC profile, else the primaries of its colour description
// where Qt knows them; none (taken as sRGB) otherwise.
QColorSpace heifColourSpace(const HeifLibrary& heif, const heif_image_handle* handle) {
    const std::size_t iccBytes = heif.imageHandleGetRawColorProfileSize(handle);
    if (iccBytes > 0 && iccBytes <= 8'000'000) {
        QByteArray profile(static_cast<qsizetype>(iccBytes), Qt::Uninitialized);
        if (heif.imageHandleGetRawColorProfile(handle, profile.data()).code == heif_error_Ok) {
            const QColorSpace space = QColorSpace::fromIccProfile(profile);
            if (space.isValid()) {
                return space;
            }
        }
    }
    heif_color_profile_nclx* description = nullptr;
    if (heif.imageHandleGetNclxColorProfile(handle, &description).code != heif_error_Ok ||
        description == nullptr) {
        return {};
    }
    const heif_color_primaries primaries = description->color_primaries;
    heif.nclxColorProfileFree(description);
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
    return imagePreviewReadHeif(bytes, std::move(stop), heifLibraryName);
}

ImagePreviewRasterPicture imagePreviewReadHeif(std::string_view bytes, std::stop_token stop,
                                               const char* libraryName) {
    const HeifLibrary& heif = heifLibrary(libraryName);
    // The decoder allocates each picture at the size its parameter sets or sequence headers code, and
    // libheif each grid's and overlay's canvas at the size its descriptor names, whatever the size box
    // claims; the two are compared only once the picture is decoded: a file of a few bytes can claim a
    // small picture and code one of gigabytes. Each coded picture and canvas is held to the image's
    // limits first. The sizes are read before libheif reads the file, which takes seconds over thousands
    // of items and extents.
    std::vector<ImagePreviewCodedSize> codedSizes;
    try {
        codedSizes = imagePreviewHeifCodedSizes(bytes, stop);
    } catch (const ImagePreviewHeifUnreadable&) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    for (const ImagePreviewCodedSize coded : codedSizes) {
        imagePreviewCheckRasterDimensions(coded.width, coded.height);
    }
    const std::unique_ptr<heif_context, HeifContextRelease> context(heif.contextAlloc(), {&heif});
    if (!context) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    // libheif refuses a side of this length or more; the size test below gives the limit its own rule.
    heif.contextSetMaximumImageSizeLimit(context.get(), 32'769);
    if (const heif_error error =
            heif.contextReadFromMemoryWithoutCopy(context.get(), bytes.data(), bytes.size(), nullptr);
        error.code != heif_error_Ok) {
        heifFail(error);
    }
    const int imageCount = heif.contextGetNumberOfTopLevelImages(context.get());
    if (imageCount < 1) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    heif_image_handle* primary = nullptr;
    if (const heif_error error = heif.contextGetPrimaryImageHandle(context.get(), &primary);
        error.code != heif_error_Ok || primary == nullptr) {
        throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
    }
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(primary, {&heif});
    // The stored size, where the file gives one, bounds what is decoded; the size shown is after the
    // file's turns and crops.
    const int storedWidth = heif.imageHandleGetIspeWidth(handle.get());
    const int storedHeight = heif.imageHandleGetIspeHeight(handle.get());
    if (storedWidth > 0 || storedHeight > 0) {
        imagePreviewCheckRasterDimensions(storedWidth, storedHeight);
    }
    const int width = heif.imageHandleGetWidth(handle.get());
    const int height = heif.imageHandleGetHeight(handle.get());
    imagePreviewCheckRasterDimensions(width, height);
    const ImagePreviewSize size = imagePreviewRasterSize(width, height);
    throwIfStopRequested(stop);

    const bool alpha = heif.imageHandleHasAlphaChannel(handle.get()) != 0;
    const bool premultiplied = alpha && heif.imageHandleIsPremultipliedAlpha(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, HeifOptionsRelease> options(heif.decodingOptionsAlloc(),
                                                                             {&heif});
    if (!options) {
        throw ImagePreviewError(ImagePreviewError::Kind::renderFailed);
    }
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (const heif_error error = heif.decodeImage(
            handle.get(), &decoded, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        error.code != heif_error_Ok || decoded == nullptr) {
        heif.imageRelease(decoded);
        heifFail(error);
    }
    std::unique_ptr<heif_image, HeifImageRelease> image(decoded, {&heif});
    int stride = 0;
    const std::uint8_t* plane = heif.imageGetPlaneReadonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || heif.imageGetWidth(image.get(), heif_channel_interleaved) != width ||
        heif.imageGetHeight(image.get(), heif_channel_interleaved) != height ||
        heif.imageGetBitsPerPixelRange(image.get(), heif_channel_interleaved) != 8 ||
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
    bitmap.setColorSpace(heifColourSpace(heif, handle.get()));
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
