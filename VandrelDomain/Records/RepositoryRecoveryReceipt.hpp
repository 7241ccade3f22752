#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vandrel {

// What a restore from a recovery artifact did, as the activity and recovery window shows it.
struct RepositoryRecoveryReceipt {
    // The activity record whose artifact was restored.
    UUID activityID;
    // The repository folder the restore acted on.
    FileURL repositoryURL;
    // One sentence for the user.
    std::string summary;
    // The kinds of kept material the restore used, in the order it used them.
    std::vector<RecoveryArtifactComponentKind> appliedComponents;
    // The commit HEAD names afterwards, only when the restore moved HEAD.
    std::optional<GitObjectID> resultingHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryRecoveryReceipt&, const RepositoryRecoveryReceipt&) = default;
};

extern template struct JSONForm<RepositoryRecoveryReceipt>;

// What a restore of discarded changes would do as the repository stands: the files it writes, and those
// it leaves as they are because they changed since. Both empty where the artifact names no files.
struct RecoveryRestorePlan {
    std::vector<RepositoryPath> writtenPaths;
    std::vector<RepositoryPath> changedPaths;

    friend bool operator==(const RecoveryRestorePlan&, const RecoveryRestorePlan&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryRecoveryReceipt> {
    std::size_t operator()(const vandrel::RepositoryRecoveryReceipt& receipt) const {
        return vandrel::JSONForm<vandrel::RepositoryRecoveryReceipt>::hash(receipt);
    }
};
