#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace vandrel {

// A unified-diff patch for Git to apply to the index, and whether to apply it in reverse (unstaging).
struct PatchSelection {
    // File header lines, one hunk header and the hunk's lines, each ended by "\n". Raw bytes: the lines
    // of the file reach Git exactly as it printed them, also after a trip through the journal (text in
    // another encoding is stored as Base64 under "patchBase64").
    std::string patch;
    bool reverse = false;
    // True when the patch comes from a diff read without context lines: Git must then be told that its
    // hunks carry no context on purpose, even where a kept line stands on one side of a change. Absent
    // otherwise, and in records written before it existed.
    std::optional<bool> madeWithoutContext{};

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const PatchSelection&, const PatchSelection&) = default;
};

extern template struct JSONForm<PatchSelection>;

// Patches for staging (the unstaged diff, forward) and unstaging (the staged diff, in reverse) one hunk
// or some lines of one hunk. Nothing is returned when there is nothing to apply or no safe patch exists.
//
// A patch changes lines only. Where the file's header also renames, copies or re-modes the entry, the
// patch is a plain change naming the file by its path in the index it is applied to (the old path when
// staging, the new path when unstaging), so the entry keeps its path and mode. A new or deleted file
// keeps its header, except where the patch would remove the entry (staging a deletion, unstaging an
// addition) but the selection leaves some of its lines: then it is a change of the file in place.
//
// A hunk of a diff read without context lines names no line Git could find it by: Git puts it where
// the hunk header says. Its header then gives the side the patch is applied to as the diff read it,
// and the other side as that side changed by this hunk alone, since the file's other hunks are not
// part of the patch.
namespace PatchBuilder {

// The whole hunk as it stands; nothing for a binary file or a hunk without added or deleted lines.
std::optional<PatchSelection> hunkPatch(const FileDiff& file, const DiffHunk& hunk, bool reverse);

// Only the selected added and deleted lines of the hunk, with the hunk header recounted. Unselected
// changes keep the lines of the side the patch is applied to: the old side when staging, the new side
// when unstaging. Ids of other lines are ignored; nothing when no change of the hunk is selected.
// A line without a line end keeps its "\ No newline" marker while it stays last on its side; one that
// other lines of that side now follow gains a line end.
std::optional<PatchSelection> linePatch(const FileDiff& file, const DiffHunk& hunk,
                                        const std::unordered_set<std::int64_t>& selectedLineIDs,
                                        bool reverse);

// The "diff --git", "--- " and "+++ " lines for a file that carries no header lines of its own, the
// paths written byte for byte without quoting. Nothing when a path holds a byte that Git would quote
// (a control character, DEL, '"' or '\\'): written literally, a tab or line break would make the
// header name another file.
std::optional<std::vector<std::string>> fileHeaderLines(const std::optional<RepositoryPath>& oldPath,
                                                        const std::optional<RepositoryPath>& newPath);

} // namespace PatchBuilder

} // namespace vandrel
