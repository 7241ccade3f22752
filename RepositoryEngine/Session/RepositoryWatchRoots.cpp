/*
 * Builds the set of folders to watch for one repository and lists their paths. Both fallback() and
 * resolve() end in make(), so the roots they return have gone through the same normalisation, and
 * watchedPaths() can compare them as plain text.
 */
#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"

#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"

#include <algorithm>

namespace vandrel {

RepositoryWatchRoots RepositoryWatchRoots::make(const FileURL& worktreeURL,
                                                const std::optional<FileURL>& gitDirectoryURL,
                                                const std::optional<FileURL>& commonDirectoryURL) {
    const auto resolved = [](const std::optional<FileURL>& url) -> std::optional<FileURL> {
        return url ? std::optional(standardizedResolvedURL(*url)) : std::nullopt;
    };
    return {.worktreeURL = standardizedResolvedURL(worktreeURL),
            .gitDirectoryURL = resolved(gitDirectoryURL),
            .commonDirectoryURL = resolved(commonDirectoryURL)};
}

RepositoryWatchRoots RepositoryWatchRoots::fallback(const FileURL& repositoryURL) {
    return make(repositoryURL, std::nullopt, std::nullopt);
}

RepositoryWatchRoots RepositoryWatchRoots::resolve(const FileURL& repositoryURL) {
    // An exception from here goes straight to the caller; fallback() is not tried in its place.
    const RepositoryGitLayout layout = RepositoryGitLayout::resolve(repositoryURL);
    return make(repositoryURL, layout.gitDirectoryURL, layout.commonDirectoryURL);
}

std::vector<std::string> RepositoryWatchRoots::watchedPaths() const {
    std::vector<std::string> paths{worktreeURL.path()};
    for (const auto& url : {gitDirectoryURL, commonDirectoryURL}) {
        if (url) {
            paths.push_back(url->path());
        }
    }
    // std::unique drops only adjacent repeats, so the sort has to come first. With /r, /r/.git and
    // /r/.git, as when both Git directories are one, the result is /r and /r/.git.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

} // namespace vandrel
