/*
 * Reads the listings of index and tree entries, and the debug listing of index flags, under an
 * all-or-nothing rule: each failed check ends in refuse, which throws, so no partial list is
 * returned. parseTreeEntries frames records and leaves their content to parseEntryRecord.
 * parseIndexFlags frames the debug records, and parseIntentToAddPaths filters its result, while
 * isIntentToAdd reads the output for a single path directly. The flag word is read by the same
 * helper in both cases.
 */
#include "GitCLI/Parsers/GitStashObjectParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/Text.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <unordered_set>

namespace vandrel::GitStashObjectParser {
namespace {

// Ends the parse: the stash workflow reports a refusal as a failure of its list request.
[[noreturn]] void refuse(std::string_view message) {
    throw GitCommandFailure(GitRequest::stashes(), std::nullopt, std::string(message));
}

std::optional<std::uint32_t> parseHexadecimalFlags(std::string_view text) {
    // The digit check comes first so that a sign or other stray character is refused whatever
    // from_chars would accept.
    if (text.empty() || containsNonHexDigit(text)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // A value beyond 32 bits, such as the nine digits "100000000", sets the error and gives
    // nothing; "1f" gives 31.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The flag word after the first "flags: " of the (decoded) text.
std::uint32_t flagsAfterLabel(std::string_view bytes) {
    static constexpr std::string_view label = "flags: ";
    const std::string text = decodedText(bytes);
    const std::size_t labelStart = text.find(label);
    if (labelStart == std::string::npos) {
        refuse(unverifiedIndexFlagsMessage);
    }
    // All text after the label must be one number once trimmed. The trim removes the line feed
    // that ends the flags line; any further text makes the parse refuse.
    const auto flags = parseHexadecimalFlags(
        trimWhitespaceAndNewlines(std::string_view(text).substr(labelStart + label.size())));
    if (!flags) {
        refuse(unverifiedIndexFlagsMessage);
    }
    return *flags;
}

} // namespace

std::size_t KeyHash::operator()(const Key& key) const noexcept {
    // Mixes in the stage because the entries of a conflicted path differ only there. Collisions
    // are harmless, as the set still compares whole keys.
    return std::hash<std::string>{}(key.path.bytes) ^ (std::hash<std::int64_t>{}(key.stage) << 1);
}

bool isSafePath(std::string_view path) noexcept {
    if (path.empty() || path == "/" || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        // Without a further slash the component runs to the end of the path. A leading, doubled or
        // final slash yields an empty component and is refused: in "a/" the second one starts at
        // 2, the path's size.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component == ".git") {
            return false;
        }
        if (end == path.size()) {
            return true;
        }
        start = end + 1;
    }
}

StashIndexEntry parseEntryRecord(std::string_view record, bool isTreeListing) {
    // Cuts at the first tab, since the fields before it hold none while a path may contain tabs of
    // its own.
    const std::size_t tab = record.find('\t');
    if (record.empty() || tab == std::string_view::npos) {
        refuse(malformedRecordMessage);
    }
    const std::string_view path = record.substr(tab + 1);
    std::vector<std::string_view> fields;
    ByteSplitter splitter(record.substr(0, tab), ' ');
    while (const auto field = splitter.next()) {
        if (!field->empty()) {
            fields.push_back(*field);
        }
    }
    if (fields.size() != 3 || !isSafePath(path)) {
        refuse(unsupportedRecordMessage);
    }
    // The object ID is third in "mode type object" but second in "mode object stage".
    auto objectID = normalizedFullObjectID(decodedText(fields[isTreeListing ? 2 : 1]));
    if (!objectID) {
        refuse(unsupportedRecordMessage);
    }
    // Tree entries have no stage and get 0, the stage of an unconflicted index entry; 1 to 3 mark
    // the sides of a conflict.
    std::int64_t stage = 0;
    if (!isTreeListing) {
        const auto parsedStage = parseSignedInteger(fields[2]);
        if (!parsedStage || *parsedStage < 0 || *parsedStage > 3) {
            refuse(unsupportedRecordMessage);
        }
        stage = *parsedStage;
    }
    return StashIndexEntry{.path = RepositoryPath::fromBytes(path),
                           .mode = decodedText(fields[0]),
                           .objectID = GitObjectID{std::move(*objectID)},
                           .stage = stage};
}

std::vector<StashIndexEntry> parseTreeEntries(std::string_view bytes, bool isTreeListing) {
    std::vector<StashIndexEntry> entries;
    if (bytes.empty()) {
        return entries;
    }
    // The splitter would return an unended last piece like a complete one, so a cut-off listing
    // has to be caught here.
    if (bytes.back() != '\0') {
        refuse(incompleteRecordMessage);
    }
    // Every NUL ends a record, so the piece between two NULs in a row is an (empty, refused) record.
    ByteSplitter splitter(bytes, '\0');
    while (const auto record = splitter.next()) {
        entries.push_back(parseEntryRecord(*record, isTreeListing));
    }
    // A path may occur once per stage, so a conflict with stages 1, 2 and 3 passes. In a tree
    // listing every stage is 0, so any repeated path is refused.
    std::unordered_set<Key, KeyHash> keys;
    for (const StashIndexEntry& entry : entries) {
        if (!keys.insert(Key{.path = entry.path, .stage = entry.stage}).second) {
            refuse(duplicateRecordsMessage);
        }
    }
    return entries;
}

std::vector<StashIndexFlags> parseIndexFlags(std::string_view bytes) {
    static constexpr std::size_t linesPerRecord = 5;
    std::vector<StashIndexFlags> records;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t pathEnd = bytes.find('\0', position);
        if (pathEnd == std::string_view::npos) {
            refuse(incompleteIndexFlagsMessage);
        }
        const std::string_view path = bytes.substr(position, pathEnd - position);
        if (!isSafePath(path)) {
            refuse(unsafeIndexFlagsPathMessage);
        }
        std::size_t linesEnd = pathEnd + 1;
        // Only the path ends in NUL, so the rest of the record is framed by counting line feeds,
        // and the next path starts right after the fifth. The path is cut off first, so a line
        // feed inside it does not disturb the count.
        for (std::size_t line = 0; line < linesPerRecord; ++line) {
            const std::size_t newline = bytes.find('\n', linesEnd);
            if (newline == std::string_view::npos) {
                refuse(incompleteIndexFlagsMessage);
            }
            linesEnd = newline + 1;
        }
        // Passes this record's lines alone, so a missing label cannot be made up for by the next
        // record's.
        const std::uint32_t flags = flagsAfterLabel(bytes.substr(pathEnd + 1, linesEnd - pathEnd - 1));
        records.push_back(StashIndexFlags{.path = RepositoryPath::fromBytes(path), .flags = flags});
        position = linesEnd;
    }
    return records;
}

std::vector<RepositoryPath> parseIntentToAddPaths(std::string_view bytes) {
    std::vector<RepositoryPath> paths;
    // The returned list lives until the loop ends, so its paths can be moved out instead of
    // copied.
    for (StashIndexFlags& record : parseIndexFlags(bytes)) {
        if (record.isIntentToAdd()) {
            paths.push_back(std::move(record.path));
        }
    }
    return paths;
}

bool isIntentToAdd(std::string_view bytes) {
    if (bytes.empty()) {
        return false;
    }
    const std::size_t pathEnd = bytes.find('\0');
    if (pathEnd == std::string_view::npos) {
        refuse(unverifiedIndexFlagsMessage);
    }
    // Everything after the first NUL is passed on, so output with a second entry is refused: its
    // text would follow the first flag word.
    return (flagsAfterLabel(bytes.substr(pathEnd + 1)) & StashIndexFlags::intentToAddFlag) != 0;
}

} // namespace vandrel::GitStashObjectParser
