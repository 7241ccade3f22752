#pragma once

#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The folders watched for one repository: its working tree, its own Git directory and the common Git
// directory linked worktrees share. Every URL is standardised and has its symbolic links resolved, so
// that it prefixes the real paths the kernel reports.
struct RepositoryWatchRoots {
    FileURL worktreeURL;
    // Both absent in fallback roots.
    std::optional<FileURL> gitDirectoryURL;
    std::optional<FileURL> commonDirectoryURL;

    // Standardises each URL and resolves its symbolic links; an absent URL stays absent.
    static RepositoryWatchRoots make(const FileURL& worktreeURL,
                                     const std::optional<FileURL>& gitDirectoryURL,
                                     const std::optional<FileURL>& commonDirectoryURL);
    // The working tree only, for a repository whose metadata cannot be resolved.
    static RepositoryWatchRoots fallback(const FileURL& repositoryURL);
    // Throws what RepositoryGitLayout::resolve throws.
    static RepositoryWatchRoots resolve(const FileURL& repositoryURL);

    // The paths of the present roots, without duplicates, in ascending order.
    std::vector<std::string> watchedPaths() const;

    // What a change at `path` (absolute, as reported) makes stale; nothing when it does not matter.
    // Decided from the text alone: reads no file and runs no Git.
    std::optional<RepositoryRefreshImpact> refreshImpact(std::string_view path, bool isDirectory) const;

    friend bool operator==(const RepositoryWatchRoots&, const RepositoryWatchRoots&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryWatchRoots> {
    std::size_t operator()(const vandrel::RepositoryWatchRoots& roots) const noexcept {
        const std::hash<std::optional<vandrel::FileURL>> hashURL;
        std::size_t seed = std::hash<vandrel::FileURL>{}(roots.worktreeURL);
        for (const std::size_t value : {hashURL(roots.gitDirectoryURL), hashURL(roots.commonDirectoryURL)}) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
