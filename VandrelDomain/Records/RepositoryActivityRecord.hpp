#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Records/RepositoryIdentity.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

// The area of work of an activity record.
enum class RepositoryActivityKind {
    // Changes to working-copy files, such as adding ignore rules or moving files to the Trash.
    workingCopy,
    commit,
    // Branch deletion included.
    branch,
    tag,
    stash,
    fetch,
    pull,
    // Pushing a merged commit included.
    push,
    merge,
    rebase,
    cherryPick,
    revert,
    reset,
    lfs,
    submodule,
    configuration,
    repositoryLibrary,
    unknown,
};

constexpr auto rawValueTable(RepositoryActivityKind) {
    using enum RepositoryActivityKind;
    return std::array{
        std::pair{workingCopy, std::string_view("workingCopy")},
        std::pair{commit, std::string_view("commit")},
        std::pair{branch, std::string_view("branch")},
        std::pair{tag, std::string_view("tag")},
        std::pair{stash, std::string_view("stash")},
        std::pair{fetch, std::string_view("fetch")},
        std::pair{pull, std::string_view("pull")},
        std::pair{push, std::string_view("push")},
        std::pair{merge, std::string_view("merge")},
        std::pair{rebase, std::string_view("rebase")},
        std::pair{cherryPick, std::string_view("cherryPick")},
        std::pair{revert, std::string_view("revert")},
        std::pair{reset, std::string_view("reset")},
        std::pair{lfs, std::string_view("lfs")},
        std::pair{submodule, std::string_view("submodule")},
        std::pair{configuration, std::string_view("configuration")},
        std::pair{repositoryLibrary, std::string_view("repositoryLibrary")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// Who started an operation.
enum class RepositoryActivitySource {
    user,
    // The system, without a user action.
    automatic,
    // Converted from the older journal form, which did not record it.
    legacyUnknown,
};

constexpr auto rawValueTable(RepositoryActivitySource) {
    using enum RepositoryActivitySource;
    return std::array{
        std::pair{user, std::string_view("user")},
        std::pair{automatic, std::string_view("automatic")},
        std::pair{legacyUnknown, std::string_view("legacyUnknown")},
    };
}

// How an operation ended so far.
enum class RepositoryActivityOutcome {
    running,
    completed,
    // Stopped part-way, waiting for the user (a merge that stopped for conflicts).
    paused,
    failed,
    aborted,
    // Never finished, for example because the application ended while it ran.
    interrupted,
};

constexpr auto rawValueTable(RepositoryActivityOutcome) {
    using enum RepositoryActivityOutcome;
    return std::array{
        std::pair{running, std::string_view("running")},
        std::pair{completed, std::string_view("completed")},
        std::pair{paused, std::string_view("paused")},
        std::pair{failed, std::string_view("failed")},
        std::pair{aborted, std::string_view("aborted")},
        std::pair{interrupted, std::string_view("interrupted")},
    };
}

// The headline of an activity. Built through `make`, both texts lose their credentials; decoding
// keeps what was stored.
struct ActivitySubject {
    std::string title;
    std::optional<std::string> detail;

    static ActivitySubject make(std::string_view title,
                                std::optional<std::string_view> detail = std::nullopt);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ActivitySubject&, const ActivitySubject&) = default;
};

extern template struct JSONForm<ActivitySubject>;

// The facts of a merge kept in activity records and operation-journal entries.
struct MergeActivityContext {
    UUID correlationID;
    // The local branch that receives the merge.
    GitReferenceName destinationReference;
    // Present when the merge was chosen by reference.
    std::optional<GitReferenceName> incomingReference;
    // What that reference named when the merge was reviewed.
    std::optional<GitObjectID> incomingReferenceObjectID;
    GitObjectID incomingCommitObjectID;
    std::optional<MergeMode> mode;
    GitObjectID originalHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeActivityContext&, const MergeActivityContext&) = default;
};

extern template struct JSONForm<MergeActivityContext>;

// One operation on a repository, as the operation journal keeps it. `id` is its identifier, shared with
// the recovery artifact kept for it and with its hidden recovery references.
//
// A record never carries raw Git or hook output for merges, stashes and tags, the operations most
// likely to print repository content; every other diagnostic text loses its credentials. Records built
// through `make` or `finishing` hold safe diagnostics; decoded records hold what was stored until
// `sanitizingDiagnosticsForPersistence` is applied.
struct RepositoryActivityRecord {
    static constexpr std::string_view mergeFailedDiagnostics =
        "Merge failed. Detailed hook and Git output is not stored to protect repository content.";
    static constexpr std::string_view mergePausedDiagnostics =
        "Merge paused. Inspect the active operation for conflicts, hook, or signing requirements. Detailed "
        "output is not stored.";
    static constexpr std::string_view mergeDiagnostics =
        "Merge diagnostic output is not stored to protect repository content.";
    static constexpr std::string_view stashDiagnostics =
        "Stash operation requires review. Detailed Git and hook output is not stored to protect repository "
        "content.";
    static constexpr std::string_view tagDiagnostics =
        "Tag operation requires review. Detailed hook, signing and network output is not stored.";

    UUID id;
    // Shared by the records and values of one workflow; absent for a record that stands alone.
    std::optional<UUID> correlationID;
    RepositoryIdentity repository;
    RepositoryActivityKind kind;
    RepositoryActivitySource source;
    ActivitySubject subject;
    RepositoryActivityOutcome outcome;
    Date startedAt;
    // Absent while running.
    std::optional<Date> finishedAt;
    std::optional<std::string> diagnostics;
    // The recovery artifact kept before the operation.
    std::optional<RecoveryArtifactManifest> recovery;
    // What the affected reference (or HEAD) named before and after the operation.
    std::optional<GitObjectID> beforeObjectID;
    std::optional<GitObjectID> afterObjectID;
    std::optional<GitReferenceName> referenceName;
    // Set on merge records.
    std::optional<MergeActivityContext> mergeContext;

    // Builds a record with `diagnostics` made safe by `safeDiagnostics`; every other value is stored as
    // given.
    static RepositoryActivityRecord
    make(UUID id, std::optional<UUID> correlationID, RepositoryIdentity repository,
         RepositoryActivityKind kind, RepositoryActivitySource source, ActivitySubject subject,
         RepositoryActivityOutcome outcome, Date startedAt, std::optional<Date> finishedAt,
         std::optional<std::string> diagnostics, std::optional<RecoveryArtifactManifest> recovery,
         std::optional<GitObjectID> beforeObjectID, std::optional<GitObjectID> afterObjectID,
         std::optional<GitReferenceName> referenceName, std::optional<MergeActivityContext> mergeContext);

    // The text a record may store for the given diagnostics: none for none; a fixed sentence for any
    // merge, stash or tag diagnostics, empty text included; otherwise the text with credentials removed.
    static std::optional<std::string> safeDiagnostics(const std::optional<std::string>& diagnostics,
                                                      RepositoryActivityKind kind,
                                                      RepositoryActivityOutcome outcome);

    // The same record with its own diagnostics made safe. Applying it again changes nothing, so the
    // journal can apply it on every load and save.
    RepositoryActivityRecord sanitizingDiagnosticsForPersistence() const;

    // The record finished at the given moment with the given outcome. The former diagnostics are
    // replaced (by none when none are given); the recorded manifest is kept unless a new one is given.
    // No ordering against `startedAt` is enforced, and a finished record can be finished again.
    RepositoryActivityRecord finishing(Date at, RepositoryActivityOutcome newOutcome,
                                       std::optional<std::string> newDiagnostics,
                                       std::optional<RecoveryArtifactManifest> newRecovery) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryActivityRecord&, const RepositoryActivityRecord&) = default;
};

extern template struct JSONForm<RepositoryActivityRecord>;

} // namespace vandrel
