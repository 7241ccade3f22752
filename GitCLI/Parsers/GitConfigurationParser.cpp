/*
 * Cuts a NUL-separated configuration listing into triples of scope, origin and key with value, and
 * makes one entry from each triple whose key is not empty.
 */
#include "GitCLI/Parsers/GitConfigurationParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"

namespace vandrel::GitConfigurationParser {

std::vector<GitConfigurationEntry> parse(std::string_view bytes) {
    const std::vector<std::string_view> pieces = splitBytes(bytes, '\0');
    std::vector<GitConfigurationEntry> entries;
    // Whole triples only: with 7 pieces, entries are read at 0 and 3 and the seventh piece is
    // ignored.
    for (std::size_t index = 0; index + 3 <= pieces.size(); index += 3) {
        const std::string entry = decodedText(pieces[index + 2]);
        const std::size_t lineFeed = entry.find('\n');
        // Without a line feed the whole text is the key. Only the first one splits, so a value
        // keeps its later line feeds.
        std::string key = entry.substr(0, lineFeed);
        if (key.empty()) {
            continue;
        }
        const std::string scopeText = decodedText(pieces[index]);
        entries.push_back(GitConfigurationEntry{
            .key = std::move(key),
            .value = lineFeed == std::string::npos ? std::string() : entry.substr(lineFeed + 1),
            .scope = enumerationFromRawValue<GitConfigurationEntry::Scope>(scopeText).value_or(
                GitConfigurationEntry::Scope::unknown),
            .origin = decodedText(pieces[index + 1]),
        });
    }
    return entries;
}

} // namespace vandrel::GitConfigurationParser
