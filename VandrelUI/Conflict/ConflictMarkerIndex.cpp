#include "VandrelUI/Conflict/ConflictMarkerIndex.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// How often a long pass looks at its stop request.
constexpr std::int64_t stopPollUnits = 4'096;

bool isMarkerDelimiter(char16_t unit) {
    return unit == u'<' || unit == u'|' || unit == u'=' || unit == u'>';
}

bool endsMarkerRun(char16_t unit) {
    return unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ';
}

bool endsLocatorLine(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

} // namespace

const ConflictMarkerIndex& ConflictMarkerIndex::empty() {
    static const ConflictMarkerIndex none{};
    return none;
}

ConflictMarkerIndex ConflictMarkerIndex::scan(QStringView text, std::int64_t unitLimit,
                                              std::int64_t markerLimit, const std::stop_token& stop) {
    unitLimit = std::max<std::int64_t>(unitLimit, 0);
    markerLimit = std::max<std::int64_t>(markerLimit, 0);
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
            const bool ended = runEnd < end ? endsMarkerRun(units[runEnd]) : !cut;
            if (length >= 7 && ended) {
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

bool ConflictMarkerIndex::hasRemainingMarker() const {
    return std::any_of(markers.begin(), markers.end(),
                       [](const Marker& marker) { return marker.delimiter == u'<' || marker.delimiter == u'>'; });
}

std::optional<ConflictTextRange> uniqueConflictTextRange(QStringView needle, QStringView text,
                                                         const std::stop_token& stop) {
    if (needle.isEmpty() || stop.stop_requested()) {
        return std::nullopt;
    }
    const qsizetype first = text.indexOf(needle, 0, Qt::CaseSensitive);
    if (first < 0) {
        return std::nullopt;
    }
    if (stop.stop_requested() || text.indexOf(needle, first + 1, Qt::CaseSensitive) >= 0) {
        return std::nullopt;
    }
    return ConflictTextRange{.location = first, .length = needle.size()};
}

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

ConflictBlockLocation locateConflictBlock(QStringView result, std::int64_t location, QStringView working,
                                          QStringView ours, QStringView theirs, std::int64_t limit,
                                          const std::stop_token& stop) {
    const auto within = [limit](QStringView text) { return static_cast<std::int64_t>(text.size()) <= limit; };
    if (limit <= 0 || !within(result) || !within(working) || !within(ours) || !within(theirs) ||
        stop.stop_requested()) {
        return {};
    }
    const ConflictMarkerIndex index =
        ConflictMarkerIndex::scan(result, limit, ConflictMarkerIndex::markerLimit, stop);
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
    if (!end || markers[*end].range.location < location) {
        return {};
    }
    std::optional<std::size_t> separator;
    std::optional<std::size_t> baseLine;
    for (std::size_t position = *start + 1; position < *end; ++position) {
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
    if (!uniqueConflictTextRange(block, working, stop)) {
        return {};
    }
    const std::int64_t oursEnd = baseLine ? lineOf(*baseLine).location : separatorLine.location;
    const std::int64_t oursLength = oursEnd - startLine.end();
    const std::int64_t theirsLength = endLine.location - separatorLine.end();
    if (oursLength < 0 || theirsLength < 0 || stop.stop_requested()) {
        return {};
    }
    return ConflictBlockLocation{
        .ours = uniqueConflictTextRange(result.mid(startLine.end(), oursLength), ours, stop),
        .theirs = uniqueConflictTextRange(result.mid(separatorLine.end(), theirsLength), theirs, stop),
    };
}

} // namespace vandrel
