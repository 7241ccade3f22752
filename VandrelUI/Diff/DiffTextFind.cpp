/*
 * Searches the visual rows of one file's diff for a query and returns where the hits stand.
 * findInDiff walks the rows in order; a header row settles whether its hunk can hold the query at
 * all, and the line rows after it rely on that answer. Where query and line are both ASCII the
 * bytes are compared by findASCII, otherwise TextFinder works on the decoded line. Both append to
 * one list, so the matches keep the order of the rows.
 */
#include "VandrelUI/Diff/DiffTextFind.hpp"

#include "VandrelUI/Diff/DiffRowModel.hpp"

#include <algorithm>
#include <cstring>

namespace vandrel {

namespace {

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// the comparison. Empty input counts as ASCII.
bool isASCII(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

char lowerASCII(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// The first place at or after `from` where `needle` (ASCII) stands in `bytes`, or npos. Ignoring case,
// only ASCII letters fold: what Unicode folds besides them is never in an ASCII line.
std::size_t findASCII(std::string_view bytes, std::string_view needle, bool matchesCase, std::size_t from) {
    if (matchesCase) {
        return bytes.find(needle, from);
    }
    // front() needs a needle of at least one byte. When its first byte is no letter, both variants
    // are equal and the second memchr is skipped.
    const char first = lowerASCII(needle.front());
    const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    while (from + needle.size() <= bytes.size()) {
        const char* begin = bytes.data() + from;
        // The number of places where the needle can still start: with 10 bytes, from 4 and a
        // needle of 3 this is 10 - 4 - 3 + 1 = 4, offsets 4 to 7. So a hit of memchr leaves room
        // for the whole needle, and the comparison below cannot run past the end.
        const std::size_t left = bytes.size() - from - needle.size() + 1;
        const auto* lower = static_cast<const char*>(std::memchr(begin, first, left));
        const auto* capital =
            upper == first ? nullptr : static_cast<const char*>(std::memchr(begin, upper, left));
        const char* at = lower == nullptr ? capital : capital == nullptr ? lower : std::min(lower, capital);
        if (at == nullptr) {
            return std::string_view::npos;
        }
        const std::size_t offset = static_cast<std::size_t>(at - bytes.data());
        if (std::equal(needle.begin() + 1, needle.end(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                       [](char wanted, char byte) { return lowerASCII(wanted) == lowerASCII(byte); })) {
            return offset;
        }
        from = offset + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::optional<std::vector<TextFindMatch>> findInDiff(const FileDiff& file, DiffPresentationMode mode,
                                                     const TextFindQuery& query,
                                                     const std::function<bool()>& superseded) {
    std::vector<TextFindMatch> matches;
    if (query.isEmpty()) {
        return matches;
    }
    const TextFinder finder(query);
    // An ASCII query is looked for in the bytes: in an ASCII line a byte is a UTF-16 unit, and a hunk
    // whose bytes do not hold it at all is passed over without decoding a line, as grep would.
    const QByteArray queryBytes = query.text.toUtf8();
    // A view into queryBytes, which has to stay alive and unchanged for the whole walk.
    const std::string_view needle(queryBytes.constData(), static_cast<std::size_t>(queryBytes.size()));
    const bool asciiQuery = isASCII(needle);
    bool stopped = false;
    bool hunkMayMatch = true;
    forEachDiffVisualRow(file, mode, [&](int row, const DiffVisualRow& visual) {
        if (stopped) {
            return;
        }
        const DiffHunk& hunk = file.hunks[visual.hunk];
        if (visual.isHeader) {
            // Asked once every few hundred hunks: a newer query makes the rest of this one's work wasted.
            stopped = visual.hunk % 256 == 0 && superseded && superseded();
            if (asciiQuery && !hunk.lines.empty() && hunk.lineBytes) {
                std::size_t begin = hunk.lines.front().textOffset;
                std::size_t end = begin;
                for (const DiffLine& line : hunk.lines) {
                    begin = std::min<std::size_t>(begin, line.textOffset);
                    end = std::max<std::size_t>(end, line.textOffset + line.textLength);
                }
                // The span runs from the lowest line start to the highest line end: lines at 10
                // (length 5) and 20 (length 8) give bytes 10 to 28. It also holds the first byte
                // of the printed lines and whatever lies between lines, so a hit here proves
                // nothing; only a miss in a pure ASCII span rules the hunk out.
                const std::string_view span = std::string_view(*hunk.lineBytes).substr(begin, end - begin);
                hunkMayMatch =
                    !isASCII(span) || findASCII(span, needle, query.matchesCase, 0) != std::string_view::npos;
            } else {
                hunkMayMatch = true;
            }
            return;
        }
        if (!hunkMayMatch) {
            return;
        }
        const auto search = [&](std::int32_t index, std::int32_t side) {
            if (index == DiffVisualRow::absent) {
                return;
            }
            const DiffLine& line = hunk.lines[static_cast<std::size_t>(index)];
            const std::string_view printed = hunk.text(line);
            // The first printed byte is not searched, and offsets count from the one after it:
            // "bar" in "+foo bar" starts at 4.
            const std::string_view bytes = printed.empty() ? printed : printed.substr(1);
            if (asciiQuery && isASCII(bytes)) {
                for (std::size_t at = findASCII(bytes, needle, query.matchesCase, 0);
                     at != std::string_view::npos;
                     at = findASCII(bytes, needle, query.matchesCase, at + needle.size())) {
                    matches.push_back(TextFindMatch{.unit = row,
                                                    .side = side,
                                                    .start = static_cast<std::int64_t>(at),
                                                    .length = static_cast<std::int64_t>(needle.size())});
                }
                return;
            }
            finder.find(diffLineContent(hunk, line), row, side, matches);
        };
        search(visual.old, 0);
        if (mode == DiffPresentationMode::split) {
            search(visual.neu, 1);
        }
    });
    // An abandoned search gives nullopt, even if it had matches already; an empty vector means
    // that the search finished and found nothing.
    if (stopped) {
        return std::nullopt;
    }
    return matches;
}

} // namespace vandrel
