#pragma once

// Readers of the Git output behind the single-file preview: the attributes that transform a file's
// bytes, the raw change record of a comparison and the patch of two versions held in memory.

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Git's answer for a preview read was not complete and exact; nothing of it is used.
class FilePreviewMetadataError : public std::runtime_error {
public:
    static constexpr std::string_view message = "Git returned incomplete file preview metadata.";
    FilePreviewMetadataError() : std::runtime_error(std::string(message)) {}
};

// Reads "check-attr --all -z" for one path: the six transforming attributes in their declared order,
// each as Git reported it or "unspecified" and not specified. Throws FilePreviewMetadataError.
std::array<FilePreviewAttributeValue, 6> parseFilePreviewAttributes(std::string_view bytes,
                                                                    const RepositoryPath& path);

// Reads "check-attr --all -z" for several distinct paths asked in this order: one list per path, each
// what parseFilePreviewAttributes gives for that path alone. Throws FilePreviewMetadataError.
std::vector<std::array<FilePreviewAttributeValue, 6>>
parseFilePreviewAttributeLists(std::string_view bytes, const std::vector<RepositoryPath>& paths);

// Reads "diff --raw --no-abbrev -z" change records; unmerged records are dropped. Throws
// FilePreviewMetadataError.
std::vector<FilePreviewChange> parseFilePreviewChanges(std::string_view bytes);

// The patch of two in-memory versions: the hunks of Git's diff of the two private files under a fresh
// header that names the request's own paths and modes. Never fails.
DiffDocument parseFilePreviewPatch(std::string_view bytes, const FilePreviewRawRequest& request);

// The path in double quotes with backslash, quote and every byte outside 0x20-0x7E escaped (octal).
std::string quotedPatchPath(std::string_view pathBytes);

} // namespace vandrel
