#pragma once

#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Reads an ignore file (".gitignore" at the top of the working tree, or "info/exclude" in the Git
// common directory) with its version, and appends one rule line only while the file still has the
// version that was read. Only a regular, single-link file of UTF-8 text is accepted, and the file that
// replaces it keeps its owner, permission bits, access control list and user extended attributes.
// Every failure is a FileAccessError of the write kind carrying one of the sentences below.
struct IgnoreFileAccess {
    static constexpr std::size_t maximumFileBytes = 1'048'576;
    static constexpr std::size_t readChunkBytes = 8'192;
    static constexpr std::string_view temporaryPrefix = ".vandrel-ignore-";

    static constexpr std::string_view directoryUnreadableMessage =
        "Could not open the ignore destination directory safely.";
    static constexpr std::string_view excludeDirectoryNotCreatedMessage =
        "Could not create the local exclude directory.";
    static constexpr std::string_view excludeDirectoryUnreadableMessage =
        "The local exclude directory is unreadable or a symlink.";
    static constexpr std::string_view fileUnreadableMessage =
        "The ignore file is unreadable or a symlink. No rule was added.";
    static constexpr std::string_view unsupportedFileMessage =
        "The ignore file is not a regular single-link file or exceeds the 1 MB safety limit.";
    static constexpr std::string_view incompleteReadMessage = "Could not read the complete ignore file.";
    static constexpr std::string_view tooLargeMessage = "The ignore file exceeds the 1 MB safety limit.";
    static constexpr std::string_view changedMessage =
        "The ignore file changed. Refresh the preview before adding a rule.";
    static constexpr std::string_view notTextMessage =
        "The ignore file is not valid UTF-8 text. Edit it externally before adding rules here.";
    static constexpr std::string_view temporaryFileMessage = "Could not prepare the ignore rule safely.";
    static constexpr std::string_view writeFailedMessage = "Could not write the ignore rule.";
    static constexpr std::string_view metadataMessage =
        "Could not preserve the ignore file's permissions and metadata.";
    static constexpr std::string_view finishFailedMessage = "Could not finish writing the ignore rule.";
    static constexpr std::string_view installFailedMessage =
        "Could not install the ignore rule. Refresh the preview before retrying.";

    struct Snapshot {
        // Empty when the file does not exist.
        std::vector<std::uint8_t> bytes;
        // Absent exactly when the file does not exist.
        std::optional<ConflictFileVersion> version;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // `directoryURL` is the working-tree root for `shared` and the Git common directory for `local`,
    // both with their links already resolved.
    static Snapshot snapshot(const FileURL& directoryURL, IgnoreDestination destination);

    // Whether some line of `bytes` (a carriage return before its line feed dropped) is exactly `pattern`.
    static bool containsRule(std::string_view pattern, std::span<const std::uint8_t> bytes);
    // `bytes` with `pattern` as one more line, in the file's own newline (CR LF when its first line ends
    // so, LF otherwise).
    static std::vector<std::uint8_t> appendingRule(std::string_view pattern,
                                                   std::span<const std::uint8_t> bytes);

    // Appends `pattern` to the file whose snapshot held `bytes` and `expectedVersion`, creating "info"
    // for `local` when it is missing. A file created where none was expected is never replaced.
    static void appendRule(const FileURL& directoryURL, IgnoreDestination destination,
                           std::string_view pattern, std::span<const std::uint8_t> bytes,
                           const std::optional<ConflictFileVersion>& expectedVersion);

    // The two steps the operations above are made of, working inside the ignore file's open directory.
    static Snapshot readSnapshot(int directory, const std::string& name);
    static void writeRule(int directory, const std::string& name, std::span<const std::uint8_t> content,
                          const std::optional<ConflictFileVersion>& expectedVersion);
};

} // namespace vandrel
