/*
 * Turns a Git LFS JSON listing into files in two steps: the "files" array is decoded into plain
 * entries, then each entry is checked and converted. An exception at any point discards the whole
 * result, so a caller never gets part of a list.
 */
#include "GitCLI/Parsers/GitLFSParser.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel::GitLFSParser {
// Named, not anonymous: the JSON field table of a record needs a type with linkage.
namespace listing {

struct Entry {
    std::string name;
    std::string oid;
    bool checkout = false;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("name", &Entry::name), jsonField("oid", &Entry::oid),
                          jsonField("checkout", &Entry::checkout)};
    }
};

} // namespace listing

std::vector<LFSFile> parse(std::string_view bytes) {
    const JSON document = parseJSONText(bytes);
    JSONDecoder decoder;
    decoder.require(document.is_object(), "object", document);
    const auto files = document.find("files");
    if (files == document.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, {std::string("files")},
                            std::string(missingFilesDescription));
    }
    // A null "files" value counts as an empty list, whereas a missing key is an error.
    if (files->is_null()) {
        return {};
    }
    std::vector<listing::Entry> entries;
    {
        // The block ends the path step before the record checks below run.
        const JSONDecoder::PathStep step(decoder, std::string("files"));
        entries = decoder.decode<std::vector<listing::Entry>>(*files);
    }
    std::vector<LFSFile> result;
    result.reserve(entries.size());
    for (listing::Entry& entry : entries) {
        // The name becomes a repository path, so an empty one or one holding a NUL is refused
        // before the conversion.
        if (entry.name.empty() || entry.name.find('\0') != std::string::npos || entry.oid.empty()) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                                std::string(invalidRecordDescription));
        }
        result.push_back(LFSFile{.path = RepositoryPath::fromText(entry.name),
                                 .objectID = std::move(entry.oid),
                                 .isPointerPresent = entry.checkout});
    }
    return result;
}

} // namespace vandrel::GitLFSParser
