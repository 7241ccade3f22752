/*
 * Reads two NUL-ended Git answers about a single path: its index entries by stage, and its
 * conflict marker size. Both functions compare the path byte for byte with the requested one and
 * refuse the whole answer when a record is malformed. They differ on empty input: parse gives an
 * empty list, since a path may have no entries, while markerSize gives nothing.
 */
#include "GitCLI/Parsers/GitConflictIndexParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <algorithm>
#include <array>

namespace vandrel::GitConflictIndexParser {
namespace {

constexpr std::array<std::string_view, 4> indexModes = {"100644", "100755", "120000", "160000"};

} // namespace

std::optional<std::vector<ConflictIndexEntry>> parse(std::string_view bytes, const RepositoryPath& path,
                                                     bool allowsStageZero) {
    // The splitter hands out an unended last piece just like a complete one, so cut-off output has
    // to be caught here, before splitting.
    if (!bytes.empty() && bytes.back() != '\0') {
        return std::nullopt;
    }
    std::vector<ConflictIndexEntry> entries;
    std::array<bool, 4> seenStages{};
    ByteSplitter pieces(bytes, '\0');
    while (const auto next = pieces.next()) {
        const std::string_view piece = *next;
        if (piece.empty()) {
            continue;
        }
        // The first tab ends the mode, object ID and stage; tabs after it belong to the path.
        const std::size_t tab = piece.find('\t');
        if (tab == std::string_view::npos || piece.substr(tab + 1) != path.bytes) {
            return std::nullopt;
        }
        std::vector<std::string_view> fields;
        for (const std::string_view field : splitBytes(piece.substr(0, tab), ' ')) {
            if (!field.empty()) {
                fields.push_back(field);
            }
        }
        if (fields.size() != 3) {
            return std::nullopt;
        }
        const auto stage = parseSignedInteger(decodedText(fields[2]));
        // The range tests must stay ahead of the array lookup: they keep the index within 0 to 3.
        // The lookup then refuses a second entry for the same stage.
        if (!stage || *stage < (allowsStageZero ? 0 : 1) || *stage > 3 || seenStages[*stage]) {
            return std::nullopt;
        }
        seenStages[*stage] = true;
        auto objectID = normalizedFullObjectID(decodedText(fields[1]));
        if (!objectID) {
            return std::nullopt;
        }
        std::string mode = decodedText(fields[0]);
        if (std::find(indexModes.begin(), indexModes.end(), mode) == indexModes.end()) {
            return std::nullopt;
        }
        entries.push_back(ConflictIndexEntry{
            .stage = *stage, .mode = std::move(mode), .objectID = GitObjectID{std::move(*objectID)}});
    }
    std::sort(entries.begin(), entries.end(),
              [](const ConflictIndexEntry& left, const ConflictIndexEntry& right) {
                  return left.stage < right.stage;
              });
    return entries;
}

std::optional<std::int64_t> markerSize(std::string_view bytes, const RepositoryPath& path) {
    if (bytes.empty() || bytes.back() != '\0') {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    ByteSplitter pieces(bytes, '\0');
    while (const auto next = pieces.next()) {
        // A fourth piece means more than one record, so reading stops at once.
        if (fields.size() == 3) {
            return std::nullopt;
        }
        fields.push_back(*next);
    }
    if (fields.size() != 3 || fields[0] != path.bytes || fields[1] != "conflict-marker-size") {
        return std::nullopt;
    }
    // Git reads the value as atoi does: optional blanks and sign, then digits up to the first other byte.
    const std::string_view value = fields[2];
    std::size_t position = value.find_first_not_of(" \t\n\v\f\r");
    if (position == std::string_view::npos) {
        return defaultConflictMarkerSize;
    }
    bool negative = false;
    if (value[position] == '+' || value[position] == '-') {
        negative = value[position] == '-';
        ++position;
    }
    std::int64_t size = 0;
    constexpr std::int64_t largest = 2'147'483'647;
    for (; position < value.size() && value[position] >= '0' && value[position] <= '9'; ++position) {
        // Capping at each digit keeps size * 10 + 9 far inside 64 bits however long the number is.
        // "12abc" gives 12, while "abc", "0" and "-5" end up at the default.
        size = std::min(size * 10 + (value[position] - '0'), largest);
    }
    return negative || size <= 0 ? defaultConflictMarkerSize : size;
}

} // namespace vandrel::GitConflictIndexParser
