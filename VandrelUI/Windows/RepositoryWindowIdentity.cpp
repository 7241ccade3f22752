/*
 * Builds a window title from a repository path and the library's entries by string work alone,
 * without looking at the disk. `title` standardizes the path, picks a name, then collects the
 * parent folders of other entries with that name. If there are some, it tries runs of parent
 * folders of growing length until one differs from all of theirs. The helpers split paths into
 * components and join them again, with "/" kept as a component of its own.
 */
#include "VandrelUI/Windows/RepositoryWindowIdentity.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>

namespace vandrel::RepositoryWindowIdentity {
namespace {

// The path with "." and ".." resolved and no trailing separator, so that spellings of one folder agree.
std::string standardized(std::string_view path) {
    std::string normal = std::filesystem::path(std::string(path)).lexically_normal().generic_string();
    // `lexically_normal` keeps a trailing separator, so "/work/app/" still ends in "/" here. The
    // size test spares the root, which would otherwise become empty.
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// "/" first for an absolute path, then one component per folder.
std::vector<std::string> components(const std::string& standardizedPath) {
    std::vector<std::string> parts;
    if (standardizedPath.starts_with('/')) {
        parts.emplace_back("/");
    }
    std::size_t start = 0;
    while (start < standardizedPath.size()) {
        // Without the clamp the last component would give `npos`, and `end + 1` would wrap to 0
        // and start the loop over.
        const std::size_t end = std::min(standardizedPath.find('/', start), standardizedPath.size());
        if (end > start) {
            parts.push_back(standardizedPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> parentComponents(const std::string& standardizedPath) {
    auto parts = components(standardizedPath);
    if (!parts.empty()) {
        parts.pop_back();
    }
    return parts;
}

// The last `count` components joined with "/"; the root adds only the leading "/".
std::string lastComponents(const std::vector<std::string>& parts, std::size_t count) {
    const std::size_t first = parts.size() > count ? parts.size() - count : 0;
    std::string joined;
    for (std::size_t index = first; index < parts.size(); ++index) {
        if (parts[index] == "/") {
            joined = '/';
            continue;
        }
        if (!joined.empty() && joined != "/") {
            joined += '/';
        }
        joined += parts[index];
    }
    return joined;
}

} // namespace

std::string title(std::string_view repositoryPath, const std::vector<Entry>& entries) {
    const std::string path = standardized(repositoryPath);
    const auto own =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.path == path; });
    std::string name;
    if (own != entries.end()) {
        name = own->name;
    } else {
        const auto parts = components(path);
        name = parts.empty() ? path : parts.back();
    }

    std::vector<std::vector<std::string>> namesakeParents;
    for (const auto& entry : entries) {
        if (entry.name == name && entry.path != path) {
            namesakeParents.push_back(parentComponents(standardized(entry.path)));
        }
    }
    if (namesakeParents.empty()) {
        return name;
    }

    const auto parents = parentComponents(path);
    const std::size_t runs = std::max<std::size_t>(parents.size(), 1);
    // For "/work/api/app" and "/home/api/app", both named "app", the run "api" collides at count
    // 1; at count 2 "work/api" differs from "home/api" and is added to the name.
    for (std::size_t count = 1; count <= runs; ++count) {
        const std::string run = lastComponents(parents, count);
        const bool collides =
            std::any_of(namesakeParents.begin(), namesakeParents.end(),
                        [&](const auto& other) { return lastComponents(other, count) == run; });
        if (!collides) {
            return name + std::string(separator) + run;
        }
    }
    // Reached when a namesake has the same parent folders, as when "/work/x" and "/work/y" share
    // an alias: "work" and "/work" both collide, so the full path is shown.
    return name + std::string(separator) + path;
}

} // namespace vandrel::RepositoryWindowIdentity
