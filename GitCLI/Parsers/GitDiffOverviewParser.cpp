/*
 * Joins the two halves of one diff output, first the raw records with change kinds and paths, then
 * the numstat records with line counts. A single index runs through the NUL-separated pieces: the
 * raw loop leaves it at the first piece that is no raw header, and the numstat loop goes on from
 * there. The counts are collected by path and then copied into the summaries, which keep the order
 * of the raw records.
 */
#include "GitCLI/Parsers/GitDiffOverviewParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <string>
#include <unordered_map>

namespace vandrel::GitDiffOverviewParser {
namespace {

// Used on headers and count records, never on the pieces taken as separate paths, because a path
// may itself begin with a line break.
std::string_view withoutLeadingLineBreaks(std::string_view piece) {
    const std::size_t start = piece.find_first_not_of("\r\n");
    return start == std::string_view::npos ? std::string_view() : piece.substr(start);
}

struct Counts {
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;
};

} // namespace

DiffFileChangeKind changeKind(std::string_view token) noexcept {
    if (token.empty()) {
        return DiffFileChangeKind::unknown;
    }
    switch (token.front()) {
    case 'A':
        return DiffFileChangeKind::added;
    case 'M':
        return DiffFileChangeKind::modified;
    case 'D':
        return DiffFileChangeKind::deleted;
    case 'R':
        return DiffFileChangeKind::renamed;
    case 'C':
        return DiffFileChangeKind::copied;
    case 'T':
        return DiffFileChangeKind::typeChanged;
    case 'U':
        return DiffFileChangeKind::unmerged;
    default:
        return DiffFileChangeKind::unknown;
    }
}

std::optional<std::int64_t> parseCount(std::string_view text) noexcept {
    if (text == "-") {
        return std::nullopt;
    }
    return parseSignedInteger(text);
}

std::vector<DiffFileSummary> parse(std::string_view bytes) {
    const std::vector<std::string_view> pieces = splitBytes(bytes, '\0');
    std::vector<DiffFileSummary> summaries;
    std::size_t index = 0;
    while (index < pieces.size()) {
        const std::string_view header = withoutLeadingLineBreaks(pieces[index]);
        // Raw headers begin with a colon and numstat records do not, so this is where the raw half
        // ends.
        if (!header.starts_with(':')) {
            break;
        }
        const std::size_t tokenStart = header.find_last_not_of(' ');
        if (tokenStart == std::string_view::npos) {
            ++index;
            continue;
        }
        // The status is the last word of the header: one ending in " R087" gives "R087", and
        // changeKind looks at its first letter.
        const std::size_t tokenBegin = header.find_last_of(' ', tokenStart);
        const std::string_view token = tokenBegin == std::string_view::npos
                                           ? header.substr(0, tokenStart + 1)
                                           : header.substr(tokenBegin + 1, tokenStart - tokenBegin);
        const std::size_t remaining = pieces.size() - index - 1;
        if (remaining == 0) {
            break;
        }
        const DiffFileChangeKind kind = changeKind(token);
        DiffFileSummary summary;
        summary.changeKind = kind;
        // Renames and copies are followed by two paths, old then new, so they take three pieces.
        // With only one piece left, the record is read as a single path instead.
        if ((kind == DiffFileChangeKind::renamed || kind == DiffFileChangeKind::copied) && remaining >= 2) {
            summary.oldPath = RepositoryPath::fromBytes(pieces[index + 1]);
            summary.newPath = RepositoryPath::fromBytes(pieces[index + 2]);
            index += 3;
        } else {
            const RepositoryPath path = RepositoryPath::fromBytes(pieces[index + 1]);
            // An added file has no old path and a deleted file no new one; other kinds get the
            // same path on both sides.
            if (kind != DiffFileChangeKind::added) {
                summary.oldPath = path;
            }
            if (kind != DiffFileChangeKind::deleted) {
                summary.newPath = path;
            }
            index += 2;
        }
        summaries.push_back(std::move(summary));
    }

    // The keys are views into the caller's bytes, not copies, which holds because the map does not
    // outlive this call.
    std::unordered_map<std::string_view, Counts> countsByPath;
    countsByPath.reserve(summaries.size());
    while (index < pieces.size()) {
        const std::string_view piece = withoutLeadingLineBreaks(pieces[index]);
        const std::size_t firstTab = piece.find('\t');
        const std::size_t secondTab =
            firstTab == std::string_view::npos ? firstTab : piece.find('\t', firstTab + 1);
        if (piece.empty() || secondTab == std::string_view::npos) {
            ++index;
            continue;
        }
        const Counts counts{.additions = parseCount(piece.substr(0, firstTab)),
                            .deletions = parseCount(piece.substr(firstTab + 1, secondTab - firstTab - 1))};
        const std::string_view path = piece.substr(secondTab + 1);
        // An empty path after the second tab marks a rename or copy: "3", tab, "1", tab, then the
        // old and new paths as pieces of their own. The counts go under the new path, two pieces
        // on, and three pieces are consumed. If a path occurs twice, the later counts replace the
        // earlier.
        if (!path.empty() || pieces.size() - index - 1 < 2) {
            countsByPath[path] = counts;
            ++index;
        } else {
            countsByPath[pieces[index + 2]] = counts;
            index += 3;
        }
    }

    for (DiffFileSummary& summary : summaries) {
        // Mirrors how the counts were filed: under the new path where there is one, otherwise (a
        // deletion) under the old. A summary without a match keeps its counts untouched.
        const std::string_view key = summary.newPath   ? std::string_view(summary.newPath->bytes)
                                     : summary.oldPath ? std::string_view(summary.oldPath->bytes)
                                                       : std::string_view();
        if (const auto found = countsByPath.find(key); found != countsByPath.end()) {
            summary.additions = found->second.additions;
            summary.deletions = found->second.deletions;
        }
    }
    return summaries;
}

} // namespace vandrel::GitDiffOverviewParser
