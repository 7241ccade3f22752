#pragma once

#include "VandrelDomain/Diff/ConflictMarkerSize.hpp"

#include <QStringView>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace vandrel {

// A span of a text in UTF-16 code units, as the text editors and QString count them.
struct ConflictTextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    std::int64_t end() const noexcept { return location + length; }
    friend bool operator==(const ConflictTextRange&, const ConflictTextRange&) = default;
};

// The conflict-marker lines of a Result text: lines that begin with a run of at least seven (or the
// file's own marker size) "<", "|", "=" or ">" ended by a tab, a line break, a space or the end of the
// text.
struct ConflictMarkerIndex {
    struct Marker {
        // Starts at the line start; as long as the delimiter run alone.
        ConflictTextRange range{};
        // Counted from 1.
        std::int64_t line = 0;
        char16_t delimiter = 0;

        friend bool operator==(const Marker&, const Marker&) = default;
    };

    static constexpr std::int64_t unitLimit = 8'000'000;
    static constexpr std::int64_t markerLimit = 4'096;

    // In ascending order of location, at most one per line.
    std::vector<Marker> markers;
    // The index may miss markers: the text is longer than the unit limit, a marker followed the last
    // one the limit allowed, or the scan was stopped.
    bool isTruncated = false;

    static const ConflictMarkerIndex& empty();

    // One pass over the first `unitLimit` units; negative limits count as 0, a marker size below 1 as 1.
    // Polls `stop` at every multiple of 4,096 units and, once it is requested, returns what it found,
    // truncated. Any thread.
    static ConflictMarkerIndex scan(QStringView text, std::int64_t unitLimit, std::int64_t markerLimit,
                                    const std::stop_token& stop = {},
                                    std::int64_t markerSize = defaultConflictMarkerSize);

    // The index of `after` from `previous`, the index of `before`: only the lines around the units that
    // differ are scanned again, the markers before them kept and those after them moved. The same index
    // as `scan` of `after` with the same limits; a truncated `previous` or a text over the unit limit is
    // scanned whole. Any thread.
    static ConflictMarkerIndex rescan(QStringView before, const ConflictMarkerIndex& previous,
                                      QStringView after, std::int64_t unitLimit, std::int64_t markerLimit,
                                      const std::stop_token& stop = {},
                                      std::int64_t markerSize = defaultConflictMarkerSize);

    // Forward: the first marker after `location`; backward: the last before it. No wrap-around.
    std::optional<Marker> adjacentMarker(std::int64_t location, bool forward) const;

    bool hasRemainingMarker() const;

    friend bool operator==(const ConflictMarkerIndex&, const ConflictMarkerIndex&) = default;
};

// Where the conflict block around a Result location stands in the two sides of the file.
struct ConflictBlockLocation {
    std::optional<ConflictTextRange> ours;
    std::optional<ConflictTextRange> theirs;

    friend bool operator==(const ConflictBlockLocation&, const ConflictBlockLocation&) = default;
};

// The only occurrence of `needle` in `text`, code units compared exactly; none when it is empty, absent,
// occurs more than once (overlaps count) or the stop is requested.
std::optional<ConflictTextRange> uniqueConflictTextRange(QStringView needle, QStringView text,
                                                         const std::stop_token& stop = {});

// The line holding `location` with its terminator; besides LF, CR and CR LF, U+0085, U+2028 and U+2029
// end a line here.
ConflictTextRange conflictLineRange(QStringView text, std::int64_t location);

// Finds the block of the Result that holds `location` in the working file (only a block still exactly
// as on disk is aligned) and then each side's section of it in that side's text. Nothing for a text
// over `limit` units, a truncated scan, an unbalanced or nested block, or once the stop is requested.
ConflictBlockLocation locateConflictBlock(QStringView result, std::int64_t location, QStringView working,
                                          QStringView ours, QStringView theirs, std::int64_t limit,
                                          const std::stop_token& stop = {},
                                          std::int64_t markerSize = defaultConflictMarkerSize);

} // namespace vandrel
