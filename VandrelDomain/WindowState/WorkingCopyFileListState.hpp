#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace vandrel {

// True when `lhs` comes strictly before `rhs` comparing bytes as unsigned numbers, a proper prefix
// first. No decoding, case folding or locale: "B" comes before "a", "/" before "0".
bool isOrderedBefore(const RepositoryPath& lhs, const RepositoryPath& rhs) noexcept;

// Whether the working-copy file list is a flat list of changed files or a folder tree.
enum class WorkingCopyFileListMode { list, tree };

constexpr auto rawValueTable(WorkingCopyFileListMode) {
    using enum WorkingCopyFileListMode;
    return std::array{std::pair{list, std::string_view("list")}, std::pair{tree, std::string_view("tree")}};
}

// One folder of the working-copy tree. The same path names two folders: one among the staged changes
// and one among the unstaged changes.
struct WorkingCopyDirectoryID {
    static constexpr std::size_t maximumPathBytes = 4096;

    RepositoryPath path;
    bool staged = false;

    // Whether the folder may be kept as collapsed: a relative path of 1 to 4096 bytes without a 0 byte
    // and without a ".." component. Collapsed folders come from stored state, so a path that could
    // name something outside the working tree is never carried forward.
    bool isSafeCollapsedFolder() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const WorkingCopyDirectoryID&, const WorkingCopyDirectoryID&) = default;
};

extern template struct JSONForm<WorkingCopyDirectoryID>;

// The working-copy file list's mode and the folders collapsed in tree mode (kept in either mode).
struct WorkingCopyFileListState {
    static constexpr std::size_t maximumCollapsedDirectories = 4096;

    WorkingCopyFileListMode mode = WorkingCopyFileListMode::list;
    std::unordered_set<WorkingCopyDirectoryID> collapsedDirectories;

    // The same mode with unsafe collapsed folders dropped and at most 4096 kept: staged folders first,
    // then by path byte order, so the result never depends on the order the set was read in.
    WorkingCopyFileListState normalized() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const WorkingCopyFileListState&, const WorkingCopyFileListState&) = default;
};

extern template struct JSONForm<WorkingCopyFileListState>;

} // namespace vandrel
