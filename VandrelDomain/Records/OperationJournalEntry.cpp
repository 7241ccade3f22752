/*
 * Defines which JSON key belongs to which member for the journal entry, its context and its
 * result, and reads the older journal file through those tables. The reader parses the whole text
 * once, then decodes the array element by element, so a failure of the file as a whole and a
 * failure of one entry take different paths. The tables have deduced return types and are defined
 * here, so the instantiations that use them stand at the end.
 */
#include "VandrelDomain/Records/OperationJournalEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto OperationJournalContext::jsonFields() {
    using C = OperationJournalContext;
    // The quoted text is the key in the stored file, tied to the member only by this row. Changing
    // a key cuts the link to data already written under the old one.
    return std::tuple{jsonField("originalReference", &C::originalReference),
                      jsonField("originalObjectID", &C::originalObjectID),
                      jsonField("targetReference", &C::targetReference),
                      jsonField("targetObjectID", &C::targetObjectID),
                      jsonField("mergeBaseObjectID", &C::mergeBaseObjectID),
                      jsonField("replayCount", &C::replayCount),
                      jsonField("merge", &C::merge)};
}

constexpr auto OperationJournalResult::jsonFields() {
    using R = OperationJournalResult;
    return std::tuple{jsonField("replayedCount", &R::replayedCount),
                      jsonField("skippedCount", &R::skippedCount),
                      jsonField("resultingHEAD", &R::resultingHEAD)};
}

constexpr auto OperationJournalEntry::jsonFields() {
    using E = OperationJournalEntry;
    return std::tuple{jsonField("id", &E::id),
                      jsonField("repositoryURL", &E::repositoryURL),
                      jsonField("command", &E::command),
                      jsonField("originalHEAD", &E::originalHEAD),
                      jsonField("recoveryPatchURL", &E::recoveryPatchURL),
                      jsonField("startedAt", &E::startedAt),
                      jsonField("finishedAt", &E::finishedAt),
                      jsonField("sanitizedDiagnostics", &E::sanitizedDiagnostics),
                      jsonField("context", &E::context),
                      jsonField("outcome", &E::outcome),
                      jsonField("result", &E::result),
                      jsonField("recoveryArtifact", &E::recoveryArtifact)};
}

std::vector<OperationJournalEntry> decodeLegacyOperationJournal(std::string_view fileText) {
    const JSON json = parseJSONText(fileText);
    // The parse and this check stand outside the try block, so their errors reach the caller and
    // are not mistaken for an empty journal.
    JSONDecoder(operationJournalDateForm).require(json.is_array(), "array", json);
    std::vector<OperationJournalEntry> entries;
    entries.reserve(json.size());
    for (const auto& element : json) {
        try {
            // An entry is appended only once its decoding has returned, so none is added half
            // read. With three elements of which the second fails, the result holds the first and
            // third in file order. Exceptions other than DecodingError still end the whole read.
            entries.push_back(JSONDecoder(operationJournalDateForm).decode<OperationJournalEntry>(element));
        } catch (const DecodingError&) {
            // An entry that does not read is dropped; the rest of the journal stays usable.
        }
    }
    return entries;
}

// The header declares these instantiations extern, so other translation units link against the
// ones made here.
template struct JSONForm<OperationJournalContext>;
template struct JSONForm<OperationJournalResult>;
template struct JSONForm<OperationJournalEntry>;

} // namespace vandrel
