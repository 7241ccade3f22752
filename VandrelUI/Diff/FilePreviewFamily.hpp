#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Whether a reviewed file is shown as a picture, and how the user chose to see it.
namespace vandrel {

// The kind of picture a file holds, from its name alone.
enum class FilePreviewFamily { raster, svg };

// The family of the file at `path`: by the extension of its last component, letter case ignored; none
// for a name that is not valid UTF-8, has no extension or another one. A name whose only dot is its
// first character (".png") is a hidden file without extension.
std::optional<FilePreviewFamily> filePreviewFamilyForPath(const RepositoryPath& path);

// The user's choice between the picture and the raw diff of an image file. Text forms by rawValue,
// enumerationFromRawValue (exact, letter case counting) and allCases.
enum class FileReviewPresentation { preview, raw };

constexpr auto rawValueTable(FileReviewPresentation) {
    using enum FileReviewPresentation;
    return std::array{
        std::pair{preview, std::string_view("preview")},
        std::pair{raw, std::string_view("raw")},
    };
}

} // namespace vandrel
