/*
 * Finds the lines of a text that begin with conflict markers and answers questions from the
 * resulting list. scan makes one pass over the UTF-16 units; after an edit, rescan keeps the
 * markers outside the change and scans only the lines around it. Markers stay in ascending order
 * of location, which the binary searches in rescan and adjacentMarker depend on. A list cut short
 * by a limit or a stop request is flagged truncated and does not speak for the whole text.
 * locateConflictBlock combines scan with the two range helpers to find a block's sides in the full
 * versions.
 */
#include "VandrelUI/Conflict/ConflictMarkerIndex.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// How often a long pass looks at its stop request.
constexpr std::int64_t stopPollUnits = 4'096;

bool isMarkerDelimiter(char16_t unit) {
    return unit == u'<' || unit == u'|' || unit == u'=' || unit == u'>';
}

// A marker's run must be followed by one of these or by the text's end: `<<<<<<< HEAD` passes,
// `<<<<<<<HEAD` does not.
bool endsMarkerRun(char16_t unit) {
    return unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ';
}

// Wider than the breaks scan counts, which are CR, LF and CR LF only, so a line range can end
// where marker line numbers do not advance.
bool endsLocatorLine(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

} // namespace

const ConflictMarkerIndex& ConflictMarkerIndex::empty() {
    static const ConflictMarkerIndex none{};
    return none;
}

ConflictMarkerIndex ConflictMarkerIndex::scan(QStringView text, std::int64_t unitLimit,
                                              std::int64_t markerLimit, const std::stop_token& stop,
                                              std::int64_t markerSize) {
    unitLimit = std::max<std::int64_t>(unitLimit, 0);
    markerLimit = std::max<std::int64_t>(markerLimit, 0);
    markerSize = std::max<std::int64_t>(markerSize, 1);
    const auto size = static_cast<std::int64_t>(text.size());
    // QString keeps its units contiguous: the pass indexes them in place.
    const char16_t* units = text.utf16();
    const std::int64_t end = std::min(unitLimit, size);
    const bool cut = size > unitLimit;
    ConflictMarkerIndex index;
    const auto finish = [&](bool truncated) {
        index.isTruncated = truncated;
        return std::move(index);
    };
    // The loop reads units[position] before any bound check, so an empty range has to leave here.
    // An empty text gives a complete index, a zero limit on a longer text a truncated one.
    if (end == 0) {
        return finish(cut);
    }
    std::int64_t line = 1;
    std::int64_t position = 0;
    while (true) {
        if (position % stopPollUnits == 0 && stop.stop_requested()) {
            return finish(true);
        }
        const char16_t delimiter = units[position];
        if (isMarkerDelimiter(delimiter)) {
            std::int64_t runEnd = position;
            while (runEnd < end && units[runEnd] == delimiter) {
                ++runEnd;
            }
            const std::int64_t length = runEnd - position;
            // A run that reaches the real end of the text counts as ended. At the unit limit it
            // does not, because the unit after it is not looked at.
            const bool ended = runEnd < end ? endsMarkerRun(units[runEnd]) : !cut;
            if (length >= markerSize && ended) {
                // Exactly markerLimit markers still make a complete index; one more marks it
                // truncated.
                if (static_cast<std::int64_t>(index.markers.size()) >= markerLimit) {
                    return finish(true);
                }
                index.markers.push_back(Marker{.range = {.location = position, .length = length},
                                               .line = line,
                                               .delimiter = delimiter});
            }
        }
        std::int64_t breakAt = position;
        while (breakAt < end && units[breakAt] != u'\n' && units[breakAt] != u'\r') {
            ++breakAt;
            if (breakAt % stopPollUnits == 0 && stop.stop_requested()) {
                return finish(true);
            }
        }
        if (breakAt >= end) {
            return finish(cut);
        }
        std::int64_t next = breakAt + 1;
        if (units[breakAt] == u'\r' && next < end && units[next] == u'\n') {
            ++next;
        }
        ++line;
        if (next >= end) {
            return finish(cut);
        }
        position = next;
    }
}

namespace {

bool isScanBreak(char16_t unit) {
    return unit == u'\n' || unit == u'\r';
}

// Line breaks in [from, to), a CR LF pair counted once; `to` is a line start or the text's end.
std::int64_t breaksBetween(const char16_t* units, std::int64_t from, std::int64_t to) {
    std::int64_t breaks = 0;
    for (std::int64_t position = from; position < to; ++position) {
        // In a CR LF pair only the LF counts: `a\r\nb\n` gives 2.
        if (units[position] == u'\n' || (units[position] == u'\r' && !(position + 1 < to && units[position + 1] == u'\n'))) {
            ++breaks;
        }
    }
    return breaks;
}

// The start of the line before the one holding `position`, so that a CR LF pair that the change split
// or joined lies inside the window; never between the two units of a pair.
std::int64_t lineStartBefore(const char16_t* units, std::int64_t position) {
    const auto backToLineStart = [&](std::int64_t at) {
        while (at > 0 && !isScanBreak(units[at - 1])) {
            --at;
        }
        return at;
    };
    std::int64_t start = backToLineStart(position);
    if (start > 0) {
        start = backToLineStart(start - 1);
    }
    // Stepping back over a CR LF can stop between its units, since the CR alone looks like a
    // break. In `a\r\nb` from 3 the steps give 3, then 2, which is the LF, and this loop moves on
    // to 0.
    while (start > 0 && units[start] == u'\n' && units[start - 1] == u'\r') {
        start = backToLineStart(start - 1);
    }
    return start;
}

// The start of the second line after the one holding `position`, or the end.
std::int64_t lineStartAfter(const char16_t* units, std::int64_t size, std::int64_t position) {
    std::int64_t end = position;
    for (int lines = 0; lines < 2 && end < size; ++lines) {
        while (end < size && !isScanBreak(units[end])) {
            ++end;
        }
        if (end < size) {
            end += units[end] == u'\r' && end + 1 < size && units[end + 1] == u'\n' ? 2 : 1;
        }
    }
    return end;
}

} // namespace

// `previous` must be the index of `before`, made with the same marker size; nothing here checks
// that. Markers before the changed window are kept as they are, those inside it are found again,
// and those after it move by the change in length and in line count.
ConflictMarkerIndex ConflictMarkerIndex::rescan(QStringView before, const ConflictMarkerIndex& previous,
                                                QStringView after, std::int64_t unitLimit,
                                                std::int64_t markerLimit, const std::stop_token& stop,
                                                std::int64_t markerSize) {
    unitLimit = std::max<std::int64_t>(unitLimit, 0);
    markerLimit = std::max<std::int64_t>(markerLimit, 0);
    const auto oldSize = static_cast<std::int64_t>(before.size());
    const auto newSize = static_cast<std::int64_t>(after.size());
    // A truncated index may not cover the old text to its end, so there is no full list to shift
    // and the new text is scanned whole.
    if (previous.isTruncated || oldSize > unitLimit || newSize > unitLimit || oldSize == 0 || newSize == 0) {
        return scan(after, unitLimit, markerLimit, stop, markerSize);
    }
    if (stop.stop_requested()) {
        return ConflictMarkerIndex{.markers = {}, .isTruncated = true};
    }
    const char16_t* old = before.utf16();
    const char16_t* units = after.utf16();
    const std::int64_t shorter = std::min(oldSize, newSize);
    const std::int64_t prefix = std::mismatch(old, old + shorter, units).first - old;
    std::int64_t suffix = 0;
    // The bound keeps the suffix from overlapping the prefix. From `aa` to `aaa` the prefix is 2
    // and the suffix stays 0; unbounded, it would claim the same units twice.
    while (suffix < shorter - prefix && old[oldSize - 1 - suffix] == units[newSize - 1 - suffix]) {
        ++suffix;
    }
    // The window of `after` scanned again runs from a line start before the change to a line start (or
    // the end) after it; past the window, both texts hold the same units.
    const std::int64_t start = lineStartBefore(units, prefix);
    const std::int64_t end = std::max(lineStartAfter(units, newSize, newSize - suffix), start);
    const std::int64_t shift = newSize - oldSize;
    // The same boundary in old units: with 3 units inserted, an `end` of 60 is 57 in `before`.
    const std::int64_t oldEnd = end - shift;

    const auto firstAfterStart = std::lower_bound(
        previous.markers.begin(), previous.markers.end(), start,
        [](const Marker& marker, std::int64_t location) { return marker.range.location < location; });
    const auto firstAfterWindow = std::lower_bound(
        firstAfterStart, previous.markers.end(), oldEnd,
        [](const Marker& marker, std::int64_t location) { return marker.range.location < location; });
    // The window's first line number, counted from the last marker before it.
    std::int64_t line = 1;
    std::int64_t counted = 0;
    if (firstAfterStart != previous.markers.begin()) {
        line = std::prev(firstAfterStart)->line;
        counted = std::prev(firstAfterStart)->range.location;
    }
    line += breaksBetween(units, counted, start);
    const std::int64_t lineShift = breaksBetween(units, start, end) - breaksBetween(old, start, oldEnd);

    // The slice ends at a line start or at the text's end, so a run touching its end is not cut
    // off. In the result, locations count from 0 and lines from 1 within the slice.
    ConflictMarkerIndex window =
        scan(after.mid(start, end - start), unitLimit, markerLimit, stop, markerSize);
    // A stop stays requested once made, so this test tells a stopped scan from one that met the
    // marker limit.
    if (window.isTruncated && stop.stop_requested()) {
        return window;
    }
    // The window itself reached the marker limit (a long paste): the whole text holds more markers
    // than the limit too, and the index can only say so.
    const bool windowReachedLimit = window.isTruncated;
    ConflictMarkerIndex index;
    index.markers.reserve(previous.markers.size() + window.markers.size());
    index.markers.insert(index.markers.end(), previous.markers.begin(), firstAfterStart);
    for (Marker marker : window.markers) {
        marker.range.location += start;
        marker.line += line - 1;
        index.markers.push_back(marker);
    }
    for (auto marker = firstAfterWindow; marker != previous.markers.end(); ++marker) {
        index.markers.push_back(Marker{.range = {.location = marker->range.location + shift, .length = marker->range.length},
                                       .line = marker->line + lineShift,
                                       .delimiter = marker->delimiter});
    }
    // A full scan stops at the first marker past the limit.
    if (static_cast<std::int64_t>(index.markers.size()) > markerLimit) {
        index.markers.resize(static_cast<std::size_t>(markerLimit));
        index.isTruncated = true;
    }
    // Needed beside the size test: with no markers kept outside the window, the merged list holds
    // exactly markerLimit entries and would pass as complete.
    if (windowReachedLimit) {
        index.isTruncated = true;
    }
    return index;
}

// Strict in both directions and without wrapping round: with markers at 10, 50 and 90, a location
// of 50 gives 90 forward and 10 backward.
std::optional<ConflictMarkerIndex::Marker> ConflictMarkerIndex::adjacentMarker(std::int64_t location,
                                                                               bool forward) const {
    if (forward) {
        const auto found = std::upper_bound(
            markers.begin(), markers.end(), location,
            [](std::int64_t value, const Marker& marker) { return value < marker.range.location; });
        return found == markers.end() ? std::nullopt : std::optional(*found);
    }
    const auto found =
        std::lower_bound(markers.begin(), markers.end(), location,
                         [](const Marker& marker, std::int64_t value) { return marker.range.location < value; });
    return found == markers.begin() ? std::nullopt : std::optional(*std::prev(found));
}

// Runs of `=` or `|` alone do not count, so a heading underlined with `=======` is not taken for a
// remaining conflict.
bool ConflictMarkerIndex::hasRemainingMarker() const {
    return std::any_of(markers.begin(), markers.end(),
                       [](const Marker& marker) { return marker.delimiter == u'<' || marker.delimiter == u'>'; });
}

// No range means that the needle is empty, absent or found more than once, or that the search was
// stopped; the result does not tell which.
std::optional<ConflictTextRange> uniqueConflictTextRange(QStringView needle, QStringView text,
                                                         const std::stop_token& stop) {
    if (needle.isEmpty() || stop.stop_requested()) {
        return std::nullopt;
    }
    const qsizetype first = text.indexOf(needle, 0, Qt::CaseSensitive);
    if (first < 0) {
        return std::nullopt;
    }
    // Starting one unit on lets overlapping repeats count: `aa` occurs in `aaa` at 0 and at 1, and
    // so gives no range.
    if (stop.stop_requested() || text.indexOf(needle, first + 1, Qt::CaseSensitive) >= 0) {
        return std::nullopt;
    }
    return ConflictTextRange{.location = first, .length = needle.size()};
}

// The range includes the line's own break: in `ab\r\ncd` location 1 gives start 0 and length 4. At
// the end of a text that closes with a break, the range is empty.
ConflictTextRange conflictLineRange(QStringView text, std::int64_t location) {
    const auto size = static_cast<std::int64_t>(text.size());
    location = std::clamp<std::int64_t>(location, 0, size);
    std::int64_t start = location;
    while (start > 0 && !endsLocatorLine(text[start - 1].unicode())) {
        --start;
    }
    std::int64_t end = location;
    while (end < size && !endsLocatorLine(text[end].unicode())) {
        ++end;
    }
    if (end < size) {
        const bool pair = text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n';
        end += pair ? 2 : 1;
    }
    return ConflictTextRange{.location = start, .length = end - start};
}

// Maps the block around `location` in the result to the ranges its two sides hold in the full
// versions. A text over the limit, a truncated index, a malformed block or a stop request gives an
// empty location rather than a guess.
ConflictBlockLocation locateConflictBlock(QStringView result, std::int64_t location, QStringView working,
                                          QStringView ours, QStringView theirs, std::int64_t limit,
                                          const std::stop_token& stop, std::int64_t markerSize) {
    const auto within = [limit](QStringView text) { return static_cast<std::int64_t>(text.size()) <= limit; };
    if (limit <= 0 || !within(result) || !within(working) || !within(ours) || !within(theirs) ||
        stop.stop_requested()) {
        return {};
    }
    const ConflictMarkerIndex index =
        ConflictMarkerIndex::scan(result, limit, ConflictMarkerIndex::markerLimit, stop, markerSize);
    if (index.isTruncated || index.markers.empty()) {
        return {};
    }
    const auto& markers = index.markers;
    std::optional<std::size_t> start;
    for (std::size_t position = markers.size(); position-- > 0;) {
        if (markers[position].delimiter == u'<' && markers[position].range.location <= location) {
            start = position;
            break;
        }
    }
    if (!start) {
        return {};
    }
    std::optional<std::size_t> end;
    for (std::size_t position = *start + 1; position < markers.size(); ++position) {
        if (markers[position].delimiter == u'>') {
            end = position;
            break;
        }
    }
    // A location past the first unit of the closing marker is outside the block.
    if (!end || markers[*end].range.location < location) {
        return {};
    }
    std::optional<std::size_t> separator;
    std::optional<std::size_t> baseLine;
    for (std::size_t position = *start + 1; position < *end; ++position) {
        // No `>` can turn up here, since `end` is the first one after the start. A second opening,
        // separator or base marker leaves the sides ambiguous, so the block is refused.
        switch (markers[position].delimiter) {
        case u'<':
            return {};
        case u'=':
            if (separator) {
                return {};
            }
            separator = position;
            break;
        case u'|':
            if (baseLine) {
                return {};
            }
            baseLine = position;
            break;
        default:
            break;
        }
    }
    if (!separator || (baseLine && *baseLine > *separator)) {
        return {};
    }
    const auto lineOf = [&](std::size_t marker) {
        return conflictLineRange(result, markers[marker].range.location);
    };
    const ConflictTextRange startLine = lineOf(*start);
    const ConflictTextRange separatorLine = lineOf(*separator);
    const ConflictTextRange endLine = lineOf(*end);
    const QStringView block = result.mid(startLine.location, endLine.end() - startLine.location);
    // The block, marker lines included, must occur exactly once in the working file; one edited in
    // the result normally finds no match there.
    if (!uniqueConflictTextRange(block, working, stop)) {
        return {};
    }
    // With a base section, ours stops at the `|` line instead of the separator. In `<<<<<<<
    // a\nx\n=======\ny\n>>>>>>> b\n` the marker lines start at 0, 12 and 22, and both sides have
    // length 2.
    const std::int64_t oursEnd = baseLine ? lineOf(*baseLine).location : separatorLine.location;
    const std::int64_t oursLength = oursEnd - startLine.end();
    const std::int64_t theirsLength = endLine.location - separatorLine.end();
    if (oursLength < 0 || theirsLength < 0 || stop.stop_requested()) {
        return {};
    }
    // The sides are looked up independently. An empty section, as when one side deleted the lines,
    // leaves that side without a range while the other may still have one.
    return ConflictBlockLocation{
        .ours = uniqueConflictTextRange(result.mid(startLine.end(), oursLength), ours, stop),
        .theirs = uniqueConflictTextRange(result.mid(separatorLine.end(), theirsLength), theirs, stop),
    };
}

} // namespace vandrel
