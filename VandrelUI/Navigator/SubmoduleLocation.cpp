/*
 * Joins a submodule's relative path to its repository's folder, after refusing a path that is
 * empty, absolute or has an empty, "." or ".." component.
 */
#include "VandrelUI/Navigator/SubmoduleLocation.hpp"

#include <string_view>

namespace vandrel {

std::optional<FileURL> submoduleWorkingTreeURL(const FileURL& repositoryURL, const RepositoryPath& path) {
    const std::string text = path.text();
    if (text.empty() || text.starts_with('/')) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // The <= lets a trailing slash be seen: for "libs/" start becomes 5, the size, and the empty
    // last component is refused.
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const std::string_view component = std::string_view(text).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string folder = repositoryURL.path();
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    return FileURL::fromPath(folder + text);
}

} // namespace vandrel
