#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace vandrel {

// A file-system object by device and inode, so that a folder removed and made again under the same
// name, or a name pointed elsewhere, is told apart from the object that was checked.
//
// The file system hands a freed inode number to the next item it creates, so a folder removed and
// made again at once often gets its old number back. The birth time, where the file system keeps one,
// tells the two apart.
struct VandrelRuntimeFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Nanoseconds since 1970 at which the item was created; absent where the file system keeps none.
    std::optional<std::int64_t> birthTime;

    enum class ItemType { directory, regularFile };
    enum class Permissions {
        // Nobody but the owner may write.
        notSharedForWriting,
        // Only the owner's permission bits may be set.
        ownerOnly,
    };

    // Reads the item's attributes without following a final symbolic link (so a link is never the
    // required type), and checks its type, that the process's real user owns it and its permission
    // bits. Throws std::system_error when the attributes cannot be read, and
    // VandrelRuntimeIsolationError `invalidRuntime` when a check fails.
    static VandrelRuntimeFileIdentity read(const FileURL& url, ItemType type, Permissions permissions);

    // The path with every symbolic link, "." and ".." resolved; the item must exist. Throws
    // VandrelRuntimeIsolationError `invalidRuntime` when it cannot be resolved.
    static std::string canonicalPath(const FileURL& url);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const VandrelRuntimeFileIdentity&, const VandrelRuntimeFileIdentity&) = default;
};

extern template struct JSONForm<VandrelRuntimeFileIdentity>;

// The URL's path as a path is written, without the "/" that ends a directory URL ("/" stays itself).
std::string fileURLPath(const FileURL& url);

// The URL's path when it is already absolute and clean: every component non-empty and neither "." nor
// "..". Nothing is resolved; "/" alone, "//", "/a/./b" and "/a/../b" give no value.
std::optional<std::string> lexicallyNormalizedPath(const FileURL& url);

} // namespace vandrel
