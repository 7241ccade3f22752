#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// What a conflict-resolution save keeps beside the file's original bytes, as "conflict-metadata.json":
// the path, the HEAD and unmerged index entries the reviewed resolution was bound to, and the working
// file's identity when it existed. Written for the user to inspect; nothing reads it back.
struct ConflictResolutionBackup {
    RepositoryPath path;
    GitObjectID head;
    std::vector<ConflictIndexEntry> indexEntries;
    bool wasMissing = false;
    // Absent exactly when the file was missing; the key is then left out.
    std::optional<ConflictFileVersion> version;

    static constexpr std::string_view fileName = "conflict-metadata.json";

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const ConflictResolutionBackup&, const ConflictResolutionBackup&) = default;
};

// What Add Ignore Rule keeps beside the ignore file's original bytes, as "ignore-metadata.json".
struct IgnoreRuleMetadata {
    IgnoreDestination destination = IgnoreDestination::shared;
    bool wasMissing = false;
    // Absent exactly when the file was missing; the key is then left out.
    std::optional<ConflictFileVersion> version;

    static constexpr std::string_view fileName = "ignore-metadata.json";

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const IgnoreRuleMetadata&, const IgnoreRuleMetadata&) = default;
};

// The compact UTF-8 JSON text each record is stored as.
std::string backupRecordText(const ConflictResolutionBackup& backup);
std::string backupRecordText(const IgnoreRuleMetadata& metadata);

extern template struct JSONForm<ConflictResolutionBackup>;
extern template struct JSONForm<IgnoreRuleMetadata>;

} // namespace vandrel
