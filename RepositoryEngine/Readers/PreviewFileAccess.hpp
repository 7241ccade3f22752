#pragma once

#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>
#include <stop_token>
#include <string>

namespace vandrel {

// Reads one working-copy file for a preview without leaving the repository: no symbolic link below the
// root is followed, only regular files are read, and at most FilePreviewSnapshot::maximumImageBytes.
struct PreviewFileAccess {
    struct Snapshot {
        // `absent` when the file or a parent directory does not exist; `unavailable` with the reason
        // when it exists but is not read.
        FilePreviewContent content;
        // "absent", "parent:" and the status of a parent that is no directory, the file's status, or
        // the file's status, ":" and the SHA-256 of the bytes read. Equal identities mean an unchanged file.
        std::string identity;
        // Git's form of the entry's mode; absent when no entry was examined.
        std::optional<std::string> mode;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Throws FileReadError for an unsafe path or a file-system fault, and when the file changes while it
    // is read; CancellationError when `stop` is requested.
    static Snapshot snapshot(const FileURL& repositoryURL, const RepositoryPath& path, std::stop_token stop);
};

} // namespace vandrel
