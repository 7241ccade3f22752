#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <exception>

namespace vandrel {

// Where a repository keeps its Git metadata, read from the file system without running Git.
struct RepositoryGitLayout {
    // Both standardised and with symbolic links resolved.
    FileURL gitDirectoryURL;
    // The directory linked worktrees share; the Git directory itself outside a linked worktree.
    FileURL commonDirectoryURL;

    // The folder is not a repository, or its ".git" or "commondir" file does not name a directory.
    class Invalid : public std::exception {
    public:
        const char* what() const noexcept override { return "The folder holds no valid Git metadata."; }
    };

    // Throws Invalid, or std::filesystem::filesystem_error when a metadata file exists but cannot be
    // read.
    static RepositoryGitLayout resolve(const FileURL& repositoryURL);

    friend bool operator==(const RepositoryGitLayout&, const RepositoryGitLayout&) = default;
};

// The path standardised (no dot segments, no trailing "/") and with the symbolic links of its existing
// part resolved, so that it reads as the paths the kernel reports.
FileURL standardizedResolvedURL(const FileURL& url);

} // namespace vandrel
