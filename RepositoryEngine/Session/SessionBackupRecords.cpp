/*
 * Turns the two backup records into JSON text, each through a field table that pairs a key with a
 * member.
 */
#include "RepositoryEngine/Session/SessionBackupRecords.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ConflictResolutionBackup::jsonFields() {
    using B = ConflictResolutionBackup;
    return std::tuple{jsonField("path", &B::path), jsonField("head", &B::head),
                      jsonField("indexEntries", &B::indexEntries), jsonField("wasMissing", &B::wasMissing),
                      jsonField("version", &B::version)};
}

constexpr auto IgnoreRuleMetadata::jsonFields() {
    using M = IgnoreRuleMetadata;
    return std::tuple{jsonField("destination", &M::destination), jsonField("wasMissing", &M::wasMissing),
                      jsonField("version", &M::version)};
}

// The header declares these instantiations extern, so files including it rely on the ones made
// here. They follow the field tables because a function returning auto cannot be used before its
// body is seen.
template struct JSONForm<ConflictResolutionBackup>;
template struct JSONForm<IgnoreRuleMetadata>;

std::string backupRecordText(const ConflictResolutionBackup& backup) {
    return encodeJSONText(backup);
}

std::string backupRecordText(const IgnoreRuleMetadata& metadata) {
    return encodeJSONText(metadata);
}

} // namespace vandrel
