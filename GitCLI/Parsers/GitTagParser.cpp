/*
 * Reads two kinds of Git output strictly, so that a damaged or unexpected answer is not taken for
 * a tag. Both readers cut with splitKeepingLastPiece, whose last piece shows whether the output
 * ended as it should, and check object names with exactObjectID. They differ in how they refuse:
 * parseTagDetails returns nothing, while parseRemoteObjectID throws, since there an empty result
 * already means that the remote lacks the name.
 */
#include "GitCLI/Parsers/GitTagParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <string>
#include <vector>

namespace vandrel::GitTagParser {
namespace {

// The pieces between NULs, and the piece after the last one (empty when the bytes end with a NUL).
std::vector<std::string_view> splitKeepingLastPiece(std::string_view bytes, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(bytes.substr(start));
            return pieces;
        }
        pieces.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::optional<GitObjectID> exactObjectID(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    // Git uses the all-zero name for "no object", so it is refused although its length and digits
    // fit.
    if (!isFullObjectID(trimmed) || trimmed.find_first_not_of('0') == std::string_view::npos) {
        return std::nullopt;
    }
    return GitObjectID{std::string(trimmed)};
}

std::optional<TagDetails> parseTagDetails(std::string_view bytes, const GitReferenceName& reference) {
    if (bytes.size() > maximumTagDetailsSize || !isValidUTF8(bytes)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> pieces = splitKeepingLastPiece(bytes, '\0');
    // Nine NUL-ended fields make ten pieces, the tenth being what follows the last NUL. A second
    // record would add pieces and fail here.
    if (pieces.size() != 10 || pieces[0] != reference.text()) {
        return std::nullopt;
    }
    const auto objectID = exactObjectID(pieces[1]);
    const auto objectType = enumerationFromRawValue<TagObjectType>(pieces[2]);
    // Piece 8 is the symbolic-reference target, so a symbolic tag is refused. Piece 9 may hold
    // just the line end Git prints after the record.
    if (!objectID || !objectType || !pieces[8].empty() || !trimWhitespaceAndNewlines(pieces[9]).empty()) {
        return std::nullopt;
    }
    // The target starts out as the object itself, which stays right for a lightweight tag; a tag
    // object replaces it below.
    TagDetails details{.reference = reference,
                       .objectID = *objectID,
                       .objectType = *objectType,
                       .targetObjectID = *objectID,
                       .targetType = *objectType,
                       .annotation = std::nullopt,
                       .taggerName = std::nullopt,
                       .createdAt = parseUnixDate(pieces[6])};
    if (*objectType == TagObjectType::tag) {
        const auto targetObjectID = exactObjectID(pieces[3]);
        const auto targetType = enumerationFromRawValue<TagObjectType>(pieces[4]);
        // The message of a tag object starts after the empty line that ends its headers.
        const std::size_t headerEnd = pieces[7].find("\n\n");
        // A tag object must name its target and have a message part, even an empty one; otherwise
        // the whole record is refused.
        if (!targetObjectID || !targetType || headerEnd == std::string_view::npos) {
            return std::nullopt;
        }
        details.targetObjectID = *targetObjectID;
        details.targetType = *targetType;
        details.annotation = std::string(pieces[7].substr(headerEnd + 2));
    }
    if (!pieces[5].empty()) {
        details.taggerName = std::string(pieces[5]);
    }
    return details;
}

std::optional<GitObjectID> parseRemoteObjectID(std::string_view bytes, std::string_view expectedName) {
    if (bytes.size() > maximumRemoteListingSize || !isValidUTF8(bytes)) {
        throw ParseFailure();
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines = splitKeepingLastPiece(bytes, '\n');
    // Each line must end with a newline, which leaves an empty last piece. Anything else there
    // means the listing was cut short.
    if (!lines.back().empty()) {
        throw ParseFailure();
    }
    lines.pop_back();
    // A pattern of "ls-remote" matches the tail of a name at a "/": asked for "refs/tags/v1", Git also
    // lists "refs/tags/x/refs/tags/v1". Only the line of the exact name answers.
    const std::string tail = std::string("/").append(expectedName);
    std::optional<GitObjectID> found;
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> columns = splitKeepingLastPiece(line, '\t');
        if (columns.size() != 2) {
            throw ParseFailure();
        }
        const std::string_view name = columns[1];
        if (name != expectedName) {
            // The length is compared first so that the subtraction cannot wrap around.
            if (name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail) {
                continue;
            }
            throw ParseFailure();
        }
        auto objectID = exactObjectID(columns[0]);
        // A second line with the exact name is refused even when it repeats the same object.
        if (!objectID || found) {
            throw ParseFailure();
        }
        found = std::move(objectID);
    }
    return found;
}

} // namespace vandrel::GitTagParser
