/*
 * Turns status output into a RepositoryStatus in one pass over its NUL-ended pieces. The start of
 * a piece chooses its reader: header prefixes fill the branch, while the marks 1, 2, u, ? and !
 * lead to a change; a piece matching none of them falls through and is dropped. A rename or copy
 * spans two pieces, so its case pulls the second from the same splitter that drives the loop. The
 * upstream comparison is settled after the loop because it depends on several headers together.
 */
#include "GitCLI/Parsers/GitStatusParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vandrel::GitStatusParser {
namespace {

// The record cut at single spaces from the left, at most `splits` times, so that the last field keeps
// the rest (a path with spaces). Accepted only with exactly `splits` + 1 fields.
template <std::size_t FieldCount>
std::optional<std::array<std::string_view, FieldCount>> splitFields(std::string_view record) {
    std::array<std::string_view, FieldCount> fields;
    std::size_t start = 0;
    // Fills all fields but the last, each needing a space behind it. Two spaces in a row give an
    // empty field instead of being merged, so callers check the fields they index into.
    for (std::size_t index = 0; index + 1 < FieldCount; ++index) {
        const std::size_t space = record.find(' ', start);
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        fields[index] = record.substr(start, space - start);
        start = space + 1;
    }
    // For "? a b.txt" cut into two fields, this is "a b.txt", its inner space kept.
    fields[FieldCount - 1] = record.substr(start);
    return fields;
}

// In porcelain version 2 this field is "N..." for an ordinary file and starts with "S" for a
// submodule.
bool isSubmoduleField(std::string_view field) noexcept {
    return !field.empty() && field.front() == 'S';
}

// The index is not checked here; callers make sure that the field is long enough.
GitDeltaStatus statusAt(std::string_view field, std::size_t index) noexcept {
    return gitDeltaStatusFromStatusByte(static_cast<std::uint8_t>(field[index]));
}

// Reads the three tracked record kinds, which share their first three fields (mark, status pair,
// submodule state) and end with the path. They differ in how many fields lie between, so the
// caller passes the total: 9 for an ordinary change, 10 for a rename or copy, 11 for a conflict.
template <std::size_t FieldCount>
std::optional<WorktreeChange> trackedChange(std::string_view record, bool isConflict) {
    const auto fields = splitFields<FieldCount>(record);
    // Both status characters are read below, index side first, so a shorter pair is refused. In
    // ".M" the index holds "." and the worktree "M".
    if (!fields || (*fields)[1].size() < 2) {
        return std::nullopt;
    }
    return WorktreeChange{.path = RepositoryPath::fromBytes((*fields)[FieldCount - 1]),
                          .originalPath = std::nullopt,
                          .indexStatus = statusAt((*fields)[1], 0),
                          .worktreeStatus = statusAt((*fields)[1], 1),
                          .isConflict = isConflict,
                          .isSubmodule = isSubmoduleField((*fields)[2])};
}

struct AheadBehind {
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
};

// "+A -B" with nothing else; anything else is unreadable.
std::optional<AheadBehind> parseAheadBehind(std::string_view text) {
    std::array<std::string_view, 2> words;
    std::size_t count = 0;
    for (std::string_view word : splitBytes(text, ' ')) {
        if (word.empty()) {
            continue;
        }
        // A third word is refused before it could be written past the end of the two-element
        // array.
        if (count == 2) {
            return std::nullopt;
        }
        words[count++] = word;
    }
    if (count != 2 || !words[0].starts_with('+') || !words[1].starts_with('-')) {
        return std::nullopt;
    }
    // The signs are cut off, so "+2 -3" gives ahead 2 and behind 3, both as plain counts.
    const auto ahead = parseDigits(words[0].substr(1));
    const auto behind = parseDigits(words[1].substr(1));
    if (!ahead || !behind) {
        return std::nullopt;
    }
    return AheadBehind{*ahead, *behind};
}

// The space that ends each prefix belongs to it, so the value begins right after the prefix's
// length.
constexpr std::string_view objectIDHeader = "# branch.oid ";
constexpr std::string_view headHeader = "# branch.head ";
constexpr std::string_view upstreamHeader = "# branch.upstream ";
constexpr std::string_view aheadBehindHeader = "# branch.ab ";

} // namespace

RepositoryStatus parse(std::string_view bytes) {
    RepositoryStatus status;
    // Holds three cases: empty when no ahead/behind header came, true when its counts were read,
    // false when it came but could not be read.
    std::optional<bool> aheadBehindKnown;
    ByteSplitter pieces(bytes, '\0');
    while (const auto next = pieces.next()) {
        const std::string_view piece = *next;
        if (piece.empty()) {
            continue;
        }
        if (piece.starts_with(objectIDHeader)) {
            const std::string_view value = piece.substr(objectIDHeader.size());
            // Git writes "(initial)" for a branch without a commit. The object ID then stays
            // empty, which the upstream decision at the end relies on.
            if (value != "(initial)") {
                status.branch.objectID = GitObjectID{decodedText(value)};
            }
        } else if (piece.starts_with(headHeader)) {
            status.branch.headName = decodedText(piece.substr(headHeader.size()));
        } else if (piece.starts_with(upstreamHeader)) {
            status.branch.upstreamName = decodedText(piece.substr(upstreamHeader.size()));
        } else if (piece.starts_with(aheadBehindHeader)) {
            if (const auto counts = parseAheadBehind(piece.substr(aheadBehindHeader.size()))) {
                status.branch.aheadCount = counts->ahead;
                status.branch.behindCount = counts->behind;
                aheadBehindKnown = true;
            } else {
                aheadBehindKnown = false;
            }
        } else if (piece.front() == '1') {
            if (auto change = trackedChange<9>(piece, false)) {
                status.changes.push_back(std::move(*change));
            }
        } else if (piece.front() == '2') {
            if (auto change = trackedChange<10>(piece, false)) {
                // The source path is the next piece whatever it holds; it is never read as a record.
                if (const auto originalPath = pieces.next()) {
                    change->originalPath = RepositoryPath::fromBytes(*originalPath);
                }
                status.changes.push_back(std::move(*change));
            }
        } else if (piece.front() == 'u') {
            if (auto change = trackedChange<11>(piece, true)) {
                status.changes.push_back(std::move(*change));
            }
        } else if (piece.front() == '?' || piece.front() == '!') {
            // Untracked and ignored records hold just a mark and a path. The mark itself serves as
            // the worktree status, and the index side counts as unmodified.
            const auto fields = splitFields<2>(piece);
            if (fields && !(*fields)[0].empty()) {
                status.changes.push_back(WorktreeChange{.path = RepositoryPath::fromBytes((*fields)[1]),
                                                        .originalPath = std::nullopt,
                                                        .indexStatus = GitDeltaStatus::unmodified,
                                                        .worktreeStatus = statusAt((*fields)[0], 0),
                                                        .isConflict = false,
                                                        .isSubmodule = false});
            }
        }
    }
    // With an upstream set, a missing ahead/behind header means the upstream is gone, provided the
    // branch has a commit. Without a commit there is nothing to compare, so its absence proves
    // nothing and the state is unknown.
    if (status.branch.upstreamName) {
        if (aheadBehindKnown) {
            status.branch.upstreamComparison =
                *aheadBehindKnown ? UpstreamComparisonState::known : UpstreamComparisonState::unknown;
        } else {
            status.branch.upstreamComparison =
                status.branch.objectID ? UpstreamComparisonState::gone : UpstreamComparisonState::unknown;
        }
    }
    return status;
}

} // namespace vandrel::GitStatusParser
