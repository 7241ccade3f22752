/*
 * Walks the stash listing with one shared position, cutting three NUL-ended fields and then a date
 * for each record. The fields go to parseRecord, which needs an index from stashIndex before it
 * builds an entry. A record that fails is dropped and the walk continues behind it, so one bad
 * record does not lose the rest.
 */
#include "GitCLI/Parsers/GitStashParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel::GitStashParser {

std::optional<std::int64_t> stashIndex(std::string_view referenceName) {
    const std::size_t open = referenceName.find('{');
    const std::size_t close = referenceName.find('}');
    // The order check also rejects "}{", for which the length below would wrap around. For
    // "stash@{3}" the braces are at 6 and 8, so one character is cut at 7.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
        return std::nullopt;
    }
    return parseSignedInteger(referenceName.substr(open + 1, close - open - 1));
}

std::optional<StashEntry> parseRecord(const std::vector<std::string_view>& fields) {
    if (fields.size() < 4 || fields[1].empty()) {
        return std::nullopt;
    }
    // Trimming drops a line end left in front of the name when a newline follows the previous
    // record's 0x1E.
    const std::string referenceName(trimWhitespaceAndNewlines(decodedText(fields[0])));
    const auto index = stashIndex(referenceName);
    if (!index) {
        return std::nullopt;
    }
    // An unreadable date becomes the Unix epoch instead of costing the entry.
    return StashEntry{.index = *index,
                      .referenceName = referenceName,
                      .objectID = GitObjectID{decodedText(fields[1])},
                      .subject = decodedText(fields[2]),
                      .createdAt = parseUnixDate(fields[3]).value_or(Date::fromUnixSeconds(0))};
}

std::vector<StashEntry> parse(std::string_view bytes) {
    std::vector<StashEntry> entries;
    std::size_t position = 0;
    while (position < bytes.size()) {
        // The three NUL-ended fields are read up to their NUL whatever they hold (a stash message may
        // hold 0x1E); only the date, digits by construction, is ended by the record's 0x1E.
        SeparatedRecord record;
        readNULEndedFields(bytes, position, 3, record);
        if (record.unterminatedTail) {
            if (!record.unterminatedTail->empty()) {
                record.fields.push_back(*record.unterminatedTail);
            }
        } else {
            // Without a closing 0x1E the date runs to the end of the bytes, and the position lands
            // past them, which ends the loop.
            const std::size_t end = std::min(bytes.find(recordSeparator, position), bytes.size());
            record.fields.push_back(bytes.substr(position, end - position));
            position = end + 1;
        }
        if (auto entry = parseRecord(record.fields)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

} // namespace vandrel::GitStashParser
