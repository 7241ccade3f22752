#include "VandrelDomain/Records/OperationJournalEntry.hpp"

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

JSON JSONCoding<OperationJournalEntry>::encode(const OperationJournalEntry& value,
                                               const JSONEncoder& encoder) {
    return encoder.encodeRecord(value);
}

OperationJournalEntry JSONCoding<OperationJournalEntry>::decode(const JSON& json, JSONDecoder& decoder) {
    return decoder.decodeRecordForm<OperationJournalEntry>(json);
}

} // namespace vandrel

std::size_t
std::hash<vandrel::OperationJournalEntry>::operator()(const vandrel::OperationJournalEntry& value) const {
    return vandrel::hashRecordFields(value);
}
