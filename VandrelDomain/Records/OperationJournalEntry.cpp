#include "VandrelDomain/Records/OperationJournalEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

std::vector<OperationJournalEntry> decodeLegacyOperationJournal(std::string_view fileText) {
    const JSON json = parseJSONText(fileText);
    JSONDecoder(operationJournalDateForm).require(json.is_array(), "array", json);
    std::vector<OperationJournalEntry> entries;
    entries.reserve(json.size());
    for (const auto& element : json) {
        try {
            entries.push_back(JSONDecoder(operationJournalDateForm).decode<OperationJournalEntry>(element));
        } catch (const DecodingError&) {
            // An entry that does not read is dropped; the rest of the journal stays usable.
        }
    }
    return entries;
}

template struct JSONForm<OperationJournalContext>;
template struct JSONForm<OperationJournalResult>;
template struct JSONForm<OperationJournalEntry>;

} // namespace vandrel
