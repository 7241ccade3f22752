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

} // namespace vandrel::GitConflictIndexParser
