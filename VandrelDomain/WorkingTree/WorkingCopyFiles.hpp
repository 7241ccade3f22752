#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

// One working-copy change row: a path on its staged side (the Staged group) or its unstaged side. The
// same path may be selected on both sides at once; the two are different selections.
struct ChangeSelection {
    static constexpr std::string_view stagedIDPrefix = "index:";
    static constexpr std::string_view unstagedIDPrefix = "worktree:";

    RepositoryPath path;
    bool staged = false;

    // "index:" or "worktree:" followed by the path, invalid UTF-8 shown as U+FFFD.
    std::string id() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ChangeSelection&, const ChangeSelection&) = default;
};

extern template struct JSONForm<ChangeSelection>;

// The model the Working Copy section is drawn from: the Staged and Unstaged lists, their rows in
// display order, each path's status entry and how many rows lie below each folder of each side. Built
// in a few linear passes over the status, never sorting and never decoding a path, because it is
// rebuilt for every snapshot and every change of the file filter.
struct WorkingCopyFiles {
    std::vector<WorktreeChange> staged;
    // Conflicted entries are listed here only, whatever their index status.
    std::vector<WorktreeChange> unstaged;
    bool hasConflicts = false;
    // The staged rows, then the unstaged rows.
    std::vector<ChangeSelection> occurrences;
    std::unordered_set<ChangeSelection> available;
    // Of two entries with one path, the first in status order.
    std::unordered_map<RepositoryPath, WorktreeChange> changesByPath;
    // Folders are the byte prefixes of paths ending before a "/"; empty components count.
    std::unordered_map<WorkingCopyDirectoryID, std::int64_t> directoryCounts;

    static WorkingCopyFiles build(const RepositoryStatus& status);

    // The distinct paths an action on a whole side must name, in list order, a rename's original path
    // before its new path.
    std::vector<RepositoryPath> sectionPaths(bool staged) const;

    friend bool operator==(const WorkingCopyFiles&, const WorkingCopyFiles&) = default;
};

// "Unstage Matching (3)" for the Staged side, "Stage Matching (3)" for the Unstaged side.
std::string workingCopyMatchingActionTitle(bool staged, std::int64_t count);

} // namespace vandrel
