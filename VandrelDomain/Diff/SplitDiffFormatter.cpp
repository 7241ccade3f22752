/*
 * Lays a diff out as two texts with equally many rows, so that a row of one stands beside the same
 * row of the other. `format` walks the headers and hunks of a parsed document and falls back to
 * `formatRawText`, which judges lines by their first characters alone, when there are no files.
 * Both feed rows to a `SideBySide`, with an empty view as the blank filler, and end by consuming
 * it through `finish`.
 */
#include "VandrelDomain/Diff/SplitDiffFormatter.hpp"

#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <vector>

namespace vandrel::SplitDiffFormatter {
namespace {

// Builds both sides line by line straight into their texts.
class SideBySide {
public:
    // Lines shown on both sides are appended to both texts, so each gets room for the whole diff.
    explicit SideBySide(std::size_t expectedBytes) {
        oldText_.reserve(expectedBytes);
        newText_.reserve(expectedBytes);
    }

    void add(std::string_view oldLine, std::string_view newLine) {
        // Tests the row count, not whether a text is empty: after a first row that is blank on the
        // old side, `oldText_` is still empty but needs its line feed to stay level.
        if (lineCount_ > 0) {
            oldText_.push_back('\n');
            newText_.push_back('\n');
        }
        oldText_.append(oldLine);
        newText_.append(newLine);
        ++lineCount_;
    }

    // Lines were joined with line feeds, which never take part in an ill-formed sequence, so repairing
    // the joined text once gives the same bytes as repairing every line.
    SplitDiffText finish() && {
        return SplitDiffText{displayable(std::move(oldText_)), displayable(std::move(newText_))};
    }

private:
    static std::string displayable(std::string bytes) {
        return isValidUTF8(bytes) ? std::move(bytes) : repairUTF8(bytes);
    }

    std::string oldText_;
    std::string newText_;
    std::size_t lineCount_ = 0;
};

bool isChange(const DiffLine& line) {
    return line.kind() == DiffLineKind::addition || line.kind() == DiffLineKind::deletion;
}

} // namespace

SplitDiffText format(const DiffDocument& document) {
    if (document.files.empty()) {
        return formatRawText(document.rawText());
    }
    SideBySide sides(document.rawText().size());
    std::vector<std::string_view> deletions;
    std::vector<std::string_view> additions;
    for (const FileDiff& file : document.files) {
        for (const std::string& header : file.headerLines) {
            if (header.starts_with("--- ")) {
                sides.add(header, {});
            } else if (header.starts_with("+++ ")) {
                sides.add({}, header);
            } else {
                sides.add(header, header);
            }
        }
        for (const DiffHunk& hunk : file.hunks) {
            sides.add(hunk.header, hunk.header);
            const auto& lines = hunk.lines;
            std::size_t index = 0;
            while (index < lines.size()) {
                // Anything but an addition or deletion ends a block of changes, also a no-newline
                // marker: "-a", marker, "+b" become three rows, and the two changes do not share
                // one.
                if (!isChange(lines[index])) {
                    sides.add(hunk.text(lines[index]), hunk.text(lines[index]));
                    ++index;
                    continue;
                }
                deletions.clear();
                additions.clear();
                for (; index < lines.size() && isChange(lines[index]); ++index) {
                    (lines[index].kind() == DiffLineKind::deletion ? deletions : additions)
                        .push_back(hunk.text(lines[index]));
                }
                // The shorter column is filled with blanks: three deletions and one addition take
                // three rows, the last two blank on the new side.
                const std::size_t rows = std::max(deletions.size(), additions.size());
                for (std::size_t k = 0; k < rows; ++k) {
                    sides.add(k < deletions.size() ? deletions[k] : std::string_view(),
                              k < additions.size() ? additions[k] : std::string_view());
                }
            }
        }
    }
    return std::move(sides).finish();
}

SplitDiffText formatRawText(std::string_view text) {
    SideBySide sides(text.size());
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find('\n', begin);
        const std::string_view line =
            text.substr(begin, end == std::string_view::npos ? text.npos : end - begin);
        // Lines opening with "+++" or "---" count as neither added nor deleted here and go to both
        // sides.
        const bool isAddedLine = line.starts_with("+") && !line.starts_with("+++");
        const bool isDeletedLine = line.starts_with("-") && !line.starts_with("---");
        sides.add(isAddedLine ? std::string_view() : line, isDeletedLine ? std::string_view() : line);
        // Checked after the row is added, so text ending in a line feed yields a last empty row,
        // which keeps that line feed in the joined result.
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
    return std::move(sides).finish();
}

} // namespace vandrel::SplitDiffFormatter
