#include "GitCLI/Parsers/GitTagParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace vandrel::GitTagParser {

namespace {

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t end = text.find(separator); end != std::string_view::npos;
         end = text.find(separator, start)) {
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::optional<TagObjectType> objectType(std::string_view text) {
    for (const auto& [type, raw] : rawValueTable(TagObjectType{})) {
        if (raw == text) {
            return type;
        }
    }
    return std::nullopt;
}

// Seconds since 1970 written as the C locale writes numbers, with nothing before or after.
std::optional<Date> creationDate(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(seconds);
}

} // namespace

std::optional<GitObjectID> exactObjectID(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (!isFullObjectID(trimmed) || trimmed.find_first_not_of('0') == std::string_view::npos) {
        return std::nullopt;
    }
    return GitObjectID{.rawValue = std::string(trimmed)};
}

std::optional<GitObjectID> parseRemoteObjectID(std::string_view bytes, std::string_view expectedName) {
    if (bytes.size() > maximumRemoteListingSize || !isValidUTF8(bytes)) {
        throw ParseFailure();
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto lines = splitKeepingEmpty(bytes, '\n');
    if (lines.size() != 2 || !lines[1].empty()) {
        throw ParseFailure();
    }
    const auto fields = splitKeepingEmpty(lines[0], '\t');
    if (fields.size() != 2 || fields[1] != expectedName) {
        throw ParseFailure();
    }
    auto objectID = exactObjectID(fields[0]);
    if (!objectID) {
        throw ParseFailure();
    }
    return objectID;
}

std::optional<TagDetails> parseTagDetails(std::string_view bytes, const GitReferenceName& reference) {
    if (bytes.size() > maximumTagDetailsSize || !isValidUTF8(bytes)) {
        return std::nullopt;
    }
    const auto pieces = splitKeepingEmpty(bytes, '\0');
    if (pieces.size() != 10 || pieces[0] != reference.text()) {
        return std::nullopt;
    }
    const auto objectID = exactObjectID(pieces[1]);
    const auto type = objectType(pieces[2]);
    if (!objectID || !type || !pieces[8].empty() || !trimWhitespaceAndNewlines(pieces[9]).empty()) {
        return std::nullopt;
    }
    TagDetails details{.reference = reference,
                       .objectID = *objectID,
                       .objectType = *type,
                       .targetObjectID = *objectID,
                       .targetType = *type,
                       .annotation = std::nullopt,
                       .taggerName = pieces[5].empty() ? std::nullopt : std::optional<std::string>(pieces[5]),
                       .createdAt = creationDate(pieces[6])};
    if (*type == TagObjectType::tag) {
        const auto target = exactObjectID(pieces[3]);
        const auto targetType = objectType(pieces[4]);
        const std::size_t bodyStart = pieces[7].find("\n\n");
        if (!target || !targetType || bodyStart == std::string_view::npos) {
            return std::nullopt;
        }
        details.targetObjectID = *target;
        details.targetType = *targetType;
        details.annotation = std::string(pieces[7].substr(bodyStart + 2));
    }
    return details;
}

} // namespace vandrel::GitTagParser
