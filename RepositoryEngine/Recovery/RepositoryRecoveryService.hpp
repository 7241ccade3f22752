#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vandrel {

class GitCommandExecuting;
class RecoveryArtifactCatalog;
class RepositoryMutationCoordinator;
class WorkerPool;
struct RecoveryRestoreContext;

// A restore's own refusal; `message()` is the full sentence the user sees.
class RepositoryRecoveryError : public std::exception {
public:
    enum class Kind {
        // The record or its artifact cannot serve this restore; nothing was run.
        unavailable,
        // The request or the repository is not in a state in which the restore may act; nothing changed.
        preflight,
        // The restore had started to change the repository; the message says whether the rollback
        // completed.
        rollbackRequired,
    };

    static RepositoryRecoveryError unavailable(std::string_view message) {
        return {Kind::unavailable, message};
    }
    static RepositoryRecoveryError preflight(std::string_view message) { return {Kind::preflight, message}; }
    static RepositoryRecoveryError rollbackRequired(std::string_view message) {
        return {Kind::rollbackRequired, message};
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const RepositoryRecoveryError& a, const RepositoryRecoveryError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    RepositoryRecoveryError(Kind kind, std::string_view message) : kind_(kind), message_(message) {}

    Kind kind_;
    std::string message_;
};

// Turns an activity record's recovery artifact back into repository state. It works beside the
// sessions, not through one: it runs Git itself, under the same repository lease the sessions take, so
// a restore never interleaves with a session's change, an automatic fetch or another restore of the
// same repository. It publishes no events and writes no journal entry.
//
// The service keeps no state of its own and no lock: every restore is judged afresh by the catalog and
// by Git, and the repository lease is what serialises restores. It exists only where a catalog does.
class RepositoryRecoveryService {
public:
    // ---- sentences of the restore entry ----
    static constexpr std::string_view noArtifactMessage = "This activity has no recovery artifact.";
    static constexpr std::string_view artifactMissingMessage = "The recovery artifact is missing.";
    static constexpr std::string_view artifactExpiredMessage = "The recovery artifact has expired.";
    static constexpr std::string_view artifactCorruptMessage = "The recovery artifact checksum is invalid.";
    static constexpr std::string_view artifactConsumedMessage = "The recovery artifact was already consumed.";
    static constexpr std::string_view repositoryUnavailableMessage =
        "The repository is unavailable. Locate it before restoring.";

    // ---- kinds kept for inspection and export only ----
    static constexpr std::string_view untrackedTrashMessage =
        "Restore this item from its exact system Trash receipt.";
    static constexpr std::string_view movedTagMessage =
        "The previous tag object is retained for inspection and export. No automatic tag replacement is "
        "performed.";
    static constexpr std::string_view stashCheckpointMessage =
        "Stash checkpoints and original files are retained for inspection and export. Review the stash and "
        "working copy; no automatic replay or Apply rollback is performed.";
    static constexpr std::string_view legacyPatchMessage =
        "Legacy patches are inspect and export only because their staged boundary is ambiguous.";
    static constexpr std::string_view originalFileBackupMessage =
        "These original-file backups are inspect and export only. No automatic restore is performed.";

    // ---- simple restores ----
    static constexpr std::string_view activeOperationMessage =
        "Finish or abort the active Git operation before restoring changes.";
    static constexpr std::string_view droppedStashObjectMissingMessage =
        "The dropped stash object ID is missing.";
    static constexpr std::string_view invalidRecoveryBranchMessage =
        "Choose a valid local recovery branch name.";
    static constexpr std::string_view trackedChangesRestoredSummary =
        "Restored tracked working-copy changes.";
    // Around the names of the files a restore of a skip's or abort's changes left as they are.
    static constexpr std::string_view changedSincePrefix =
        " These files changed after the changes were discarded and were left as they are: ";
    // Before the names of the files whose staged changes Git no longer keeps (their hidden reference
    // was deleted and the objects collected): their working files came back, their staged side not.
    static constexpr std::string_view stagedLostPrefix =
        " The staged changes of these files are no longer kept by Git and were not restored: ";
    static constexpr std::string_view nothingRestorableMessage =
        "Every file changed after the changes were discarded, so nothing was restored: ";
    static constexpr std::string_view indexLockedMessage =
        "Another Git is using this repository's index, so nothing was restored. Restore again once it has "
        "finished.";
    // Before the names of the files a restore had written when it failed: their staged side is not back
    // yet, and restoring again puts it back.
    static constexpr std::string_view operationResetIncompletePrefix =
        "The restore could not put the staged changes back, so it is not finished. Restore again to finish "
        "it. These files were already written: ";
    static constexpr std::string_view operationResetUnreadableMessage =
        "The recorded discarded changes cannot be read.";
    static constexpr std::string_view droppedStashRestoredSummary =
        "Restored the dropped stash as the newest stash.";

    // ---- deleted branches and tags ----
    static constexpr std::string_view deletedReferenceIncompleteMessage =
        "The deleted reference context is incomplete.";
    static constexpr std::string_view worktreeReservationsUnverifiedMessage =
        "Could not verify worktree reservations before restoring this branch.";
    static constexpr std::string_view worktreeStateUnreadableMessage =
        "A worktree's administrative state cannot be safely read.";
    static constexpr std::string_view branchReservedMessage =
        "This branch name is reserved by a worktree or a Git operation is active. Recovery will not attach a "
        "commit to an existing checkout.";
    // Around the branch's or tag's short name: a reference of that name exists again (the restore ran
    // already, or someone made it meanwhile), and an existing reference is never moved.
    static constexpr std::string_view branchExistsPrefix = "A branch named ";
    static constexpr std::string_view branchExistsSuffix =
        " already exists. Recovery does not move an existing branch.";
    static constexpr std::string_view tagExistsPrefix = "A tag named ";
    static constexpr std::string_view tagExistsSuffix =
        " already exists. Recovery does not move an existing tag.";

    // ---- hard reset ----
    static constexpr std::string_view hardResetContextIncompleteMessage =
        "The exact hard-reset context is incomplete.";
    static constexpr std::string_view hardResetPreflightMessage =
        "Exact restore requires the same named branch at the recorded post-reset OID, a clean working copy, "
        "no active operation, no sparse checkout, and clean submodules.";
    static constexpr std::string_view invalidVerificationResponseMessage =
        "Git returned an invalid recovery verification response.";
    static constexpr std::string_view restoredContentMismatchMessage =
        "Restored content did not match the recorded component digests.";
    static constexpr std::string_view rollbackIncompleteMessage =
        "Recovery stopped and the automatic rollback could not complete. Open Working Copy and inspect the "
        "recorded OIDs before continuing.";
    static constexpr std::string_view hardResetRestoredSummary =
        "Restored the branch, staged changes, and unstaged changes exactly.";

    // The hidden reference component that keeps the commit a hard reset left.
    static constexpr std::string_view originalComponent = "original";

    // `catalog` re-evaluates and reads the artifacts; `coordinator` grants the repository lease. The clock
    // gives the moment availability is judged at; the pool (the shared one when null) runs the
    // concurrent preflight reads. Coordinator, clock and pool must outlive the service.
    RepositoryRecoveryService(std::shared_ptr<RecoveryArtifactCatalog> catalog,
                              RepositoryMutationCoordinator& coordinator,
                              const Clock& clock = SystemClock::shared(), WorkerPool* pool = nullptr);

    RepositoryRecoveryService(const RepositoryRecoveryService&) = delete;
    RepositoryRecoveryService& operator=(const RepositoryRecoveryService&) = delete;

    // Restores the record's artifact in the repository its identity names. `branchName` is used only to
    // create a recovery branch from a retained object. Refusals that need no repository state are made
    // before the lease; everything else runs under it. Throws RepositoryRecoveryError, the catalog's
    // errors, GitCommandFailure, and CancellationError from the lease wait or Git, all unchanged.
    RepositoryRecoveryReceipt restore(const RepositoryActivityRecord& record,
                                      const std::optional<GitBranchName>& branchName,
                                      const GitBackendDescriptor& backend,
                                      const std::shared_ptr<GitCommandExecuting>& executor,
                                      std::stop_token stop = {}) const;

    // The refusal a restore of the record would meet before it changes anything, found without the
    // repository lease and without changing anything: the artifact's availability, the repository folder,
    // and for a deleted branch or tag that no reference of its name exists again. Nothing when these
    // checks pass; the restore itself still makes every check again. Throws CancellationError and the
    // errors of a failed read unchanged.
    std::optional<std::string> preflight(const RepositoryActivityRecord& record,
                                         const GitBackendDescriptor& backend,
                                         const std::shared_ptr<GitCommandExecuting>& executor,
                                         std::stop_token stop = {}) const;

    // What a restore of discarded changes would do now: the files it writes, and those it leaves as they
    // are because they changed since. Both empty for an artifact of another kind or the patch of a plain
    // discard. Changes nothing; throws as preflight does, and RepositoryRecoveryError for a record that
    // cannot be read.
    using RestorePlan = RecoveryRestorePlan;
    RestorePlan restorePlan(const RepositoryActivityRecord& record, const GitBackendDescriptor& backend,
                            const std::shared_ptr<GitCommandExecuting>& executor,
                            std::stop_token stop = {}) const;

    // The refusal for recreating `reference` (refs/heads/… or refs/tags/…) when a reference of that name
    // exists in the repository now; nothing when it does not. A failed read is thrown unchanged.
    static std::optional<std::string> existingReferenceRefusal(const FileURL& repositoryURL,
                                                               const GitBackendDescriptor& backend,
                                                               GitCommandExecuting& executor,
                                                               const GitReferenceName& reference,
                                                               std::stop_token stop);

    // Returns when Git reports no merge, rebase, cherry-pick, revert or bisect in progress; otherwise
    // throws `preflight`. A failed read is thrown unchanged.
    static void requireNoActiveOperation(const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                         GitCommandExecuting& executor, std::stop_token stop);

    // The first component of `kind` in manifest order; `unavailable` naming the kind otherwise.
    static const RecoveryArtifactComponent& component(RecoveryArtifactComponentKind kind,
                                                      const RecoveryArtifactManifest& manifest);

private:
    RepositoryRecoveryReceipt dispatch(const RecoveryRestoreContext& context,
                                       const std::optional<GitBranchName>& branchName) const;
    RepositoryRecoveryReceipt restoreTrackedChanges(const RecoveryRestoreContext& context) const;
    // RepositoryRecoveryServiceOperationReset.cpp
    RepositoryRecoveryReceipt restoreOperationReset(const RecoveryRestoreContext& context) const;
    static RepositoryRecoveryReceipt restoreDroppedStash(const RecoveryRestoreContext& context);
    static RepositoryRecoveryReceipt createRecoveryBranch(const RecoveryRestoreContext& context,
                                                          const std::optional<GitBranchName>& branchName);
    // RepositoryRecoveryServiceDeletedReference.cpp
    static RepositoryRecoveryReceipt restoreDeletedReference(const RecoveryRestoreContext& context);
    // RepositoryRecoveryServiceHardReset.cpp
    RepositoryRecoveryReceipt restoreHardReset(const RecoveryRestoreContext& context) const;

    WorkerPool& pool() const;

    std::shared_ptr<RecoveryArtifactCatalog> catalog_;
    RepositoryMutationCoordinator& coordinator_;
    std::reference_wrapper<const Clock> clock_;
    WorkerPool* pool_;
};

} // namespace vandrel
