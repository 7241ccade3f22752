/*
 * Tells from a file's name alone, without reading its content, whether it is shown as a raster
 * picture or as an SVG.
 */
#include "VandrelUI/Diff/FilePreviewFamily.hpp"

#include "VandrelPlatform/Text.hpp"

#include <string>

namespace vandrel {

std::optional<FilePreviewFamily> filePreviewFamilyForPath(const RepositoryPath& path) {
    if (!isValidUTF8(path.bytes)) {
        return std::nullopt;
    }
    const std::string name = path.lastComponent();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    // Only the part after the last dot counts: "scan.old.PNG" gives "PNG", lowered to "png" below.
    // "scan." gives an empty extension, which matches nothing.
    std::string extension = name.substr(dot + 1);
    for (char& character : extension) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    if (extension == "svg") {
        return FilePreviewFamily::svg;
    }
    static constexpr std::string_view rasterExtensions[] = {"png",  "jpg",  "jpeg", "webp", "gif",
                                                            "heic", "heif", "tif",  "tiff", "bmp"};
    for (std::string_view raster : rasterExtensions) {
        if (extension == raster) {
            return FilePreviewFamily::raster;
        }
    }
    return std::nullopt;
}

} // namespace vandrel
