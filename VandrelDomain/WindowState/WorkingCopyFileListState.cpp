/*
 * Cleans the collapsed folders of a working copy file list and holds the field tables for its JSON
 * form. normalized() drops entries whose path fails isSafeCollapsedFolder, then cuts the rest to a
 * maximum by a fixed order.
 */
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto WorkingCopyDirectoryID::jsonFields() {
    return std::tuple{jsonField("path", &WorkingCopyDirectoryID::path),
                      jsonField("staged", &WorkingCopyDirectoryID::staged)};
}

constexpr auto WorkingCopyFileListState::jsonFields() {
    return std::tuple{jsonField("mode", &WorkingCopyFileListState::mode),
                      jsonField("collapsedDirectories", &WorkingCopyFileListState::collapsedDirectories)};
}

bool isOrderedBefore(const RepositoryPath& lhs, const RepositoryPath& rhs) noexcept {
    // char_traits<char> compares characters as unsigned char, which is the byte order wanted here.
    return std::string_view(lhs.bytes) < std::string_view(rhs.bytes);
}

bool WorkingCopyDirectoryID::isSafeCollapsedFolder() const {
    const std::string_view bytes = path.bytes;
    if (bytes.empty() || bytes.size() > maximumPathBytes) {
        return false;
    }
    if (bytes.find('\0') != std::string_view::npos || bytes.front() == '/') {
        return false;
    }
    // Checks whole components, so "a/../b" is refused but "a..b" passes. For "a/.." the first
    // round sees "a"; in the second no slash is found, std::min turns npos into the size 4, and
    // ".." is refused. Empty components pass.
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('/', start), bytes.size());
        if (bytes.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

WorkingCopyFileListState WorkingCopyFileListState::normalized() const {
    // These pointers refer into collapsedDirectories, which stays unchanged until the chosen
    // entries are copied.
    std::vector<const WorkingCopyDirectoryID*> kept;
    kept.reserve(collapsedDirectories.size());
    for (const auto& directory : collapsedDirectories) {
        if (directory.isSafeCollapsedFolder()) {
            kept.push_back(&directory);
        }
    }
    const auto comesFirst = [](const WorkingCopyDirectoryID* lhs, const WorkingCopyDirectoryID* rhs) {
        if (lhs->staged != rhs->staged) {
            return lhs->staged;
        }
        return isOrderedBefore(lhs->path, rhs->path);
    };
    // Staged folders come first, so unstaged ones are cut before them. nth_element moves the first
    // entries of that order to the front without sorting them, which is enough because only
    // membership matters here.
    if (kept.size() > maximumCollapsedDirectories) {
        std::nth_element(kept.begin(), kept.begin() + maximumCollapsedDirectories, kept.end(), comesFirst);
        kept.resize(maximumCollapsedDirectories);
    }
    WorkingCopyFileListState result{mode, {}};
    result.collapsedDirectories.reserve(kept.size());
    for (const auto* directory : kept) {
        result.collapsedDirectories.insert(*directory);
    }
    return result;
}

template struct JSONForm<WorkingCopyDirectoryID>;
template struct JSONForm<WorkingCopyFileListState>;

} // namespace vandrel
