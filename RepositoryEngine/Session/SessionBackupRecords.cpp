#include "RepositoryEngine/Session/SessionBackupRecords.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

template struct JSONForm<ConflictResolutionBackup>;
template struct JSONForm<IgnoreRuleMetadata>;

std::string backupRecordText(const ConflictResolutionBackup& backup) {
    return encodeJSONText(backup);
}

std::string backupRecordText(const IgnoreRuleMetadata& metadata) {
    return encodeJSONText(metadata);
}

} // namespace vandrel
