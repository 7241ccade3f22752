// The restore entry, its dispatch by artifact kind, and the three restores that need one Git change
// each: discarded tracked changes, a dropped stash and a recovery branch.

#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"

#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoverySteps.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

namespace vandrel {

namespace recovery_steps {

// Judges whether a recorded activity can still be restored and, if so, runs the Git work for it
// while holding the repository lease. Control goes from the record to its freshly evaluated
// manifest, then to the repository folder, and only then into the lease, where one context is
// built and handed to the restore its manifest kind selects. Those restores reach Git through
// small helpers that take that context: reads carry its stop token, while a change tests the token
// once and then runs without it. Cancellation therefore falls between steps, not inside a change.
// Refusals leave as exceptions, except in the advance check, which returns them as text.
GitResponse read(const RecoveryRestoreContext& context, const GitRequest& request) {
    return context.executor->execute(request, context.repositoryURL, context.backend, context.stop);
}

GitResponse readUnstoppable(const RecoveryRestoreContext& context, const GitRequest& request) {
    // A default-constructed stop token has no stop state, so a stop requested on the context
    // cannot interrupt this read.
    return context.executor->execute(request, context.repositoryURL, context.backend, std::stop_token{});
}

// Runs the command even when the context's stop has already been requested; callers that should
// still honour a stop use change instead. The response is dropped, so failure reaches the caller
// only as an exception.
void changeUnstoppable(const RecoveryRestoreContext& context, RepositoryCommand command) {
    (void)context.executor->execute(GitRequest::command(std::move(command)), context.repositoryURL,
                                    context.backend, std::stop_token{});
}

void change(const RecoveryRestoreContext& context, RepositoryCommand command) {
    // The last point at which a stop prevents the change. A stop requested during an earlier read
    // is caught here; one that arrives after this test has no effect on the command, so Git is not
    // interrupted halfway through writing.
    if (context.stop.stop_requested()) {
        throw CancellationError();
    }
    changeUnstoppable(context, std::move(command));
}

RepositoryRecoveryReceipt receipt(const RecoveryRestoreContext& context, std::string summary,
                                  std::vector<RecoveryArtifactComponentKind> components,
                                  std::optional<GitObjectID> resultingHEAD) {
    return RepositoryRecoveryReceipt{.activityID = context.record.id,
                                     .repositoryURL = context.repositoryURL,
                                     .summary = std::move(summary),
                                     .appliedComponents = std::move(components),
                                     .resultingHEAD = std::move(resultingHEAD)};
}

RecoveryPatchApplication patchApplication(const std::string& bytes, RecoveryPatchDestination destination,
                                          bool checksOnly) {
    // Each char becomes one byte, with embedded zeros kept because the range covers the whole
    // string. Where char is signed, a value such as -61 converts modulo 256 to 195, so non-ASCII
    // patch content survives unchanged.
    return RecoveryPatchApplication{.bytes = std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                    .destination = destination,
                                    .checksOnly = checksOnly};
}

// The repository folder as a directory URL; nothing when the recorded path cannot name one or nothing
// exists there any more.
std::optional<FileURL> existingRepositoryFolder(const std::string& canonicalPath) {
    // The URL form gets exactly one added slash when the path lacks one: "/work/repo" becomes
    // "/work/repo/", and "/work/repo/" stays as it is. An empty path would become "/", but the
    // status query below uses the recorded path itself and finds nothing for it.
    std::optional<FileURL> url =
        FileURL::fromPath(canonicalPath.ends_with('/') ? canonicalPath : canonicalPath + "/");
    if (!url) {
        return std::nullopt;
    }
    std::error_code error;
    // Looks at the entry itself and does not follow a symbolic link in the last position. The
    // error_code overload reports failure through the variable instead of throwing, so callers can
    // turn it into their own refusal.
    const std::filesystem::file_status status = std::filesystem::symlink_status(canonicalPath, error);
    // A status that cannot be determined, for example because a parent folder denies access,
    // counts the same as a folder that is gone.
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    return url;
}

} // namespace recovery_steps

namespace {

using recovery_steps::change;
using recovery_steps::existingRepositoryFolder;
using recovery_steps::patchApplication;
using recovery_steps::read;
using recovery_steps::receipt;

// Maps a state to its sentence. The available state yields an empty view, so callers test for it
// first and use the result only for a refusal. The views refer to static constants and stay valid
// after the call.
std::string_view availabilityRefusal(RecoveryArtifactAvailability availability) {
    switch (availability) {
    case RecoveryArtifactAvailability::missing:
        return RepositoryRecoveryService::artifactMissingMessage;
    case RecoveryArtifactAvailability::expired:
        return RepositoryRecoveryService::artifactExpiredMessage;
    case RecoveryArtifactAvailability::corrupt:
        return RepositoryRecoveryService::artifactCorruptMessage;
    case RecoveryArtifactAvailability::consumed:
        return RepositoryRecoveryService::artifactConsumedMessage;
    case RecoveryArtifactAvailability::available:
        break;
    }
    return {};
}

} // namespace

RepositoryRecoveryService::RepositoryRecoveryService(std::shared_ptr<RecoveryArtifactCatalog> catalog,
                                                     RepositoryMutationCoordinator& coordinator,
                                                     const Clock& clock, WorkerPool* pool)
    : catalog_(std::move(catalog)), coordinator_(coordinator), clock_(clock), pool_(pool) {}

WorkerPool& RepositoryRecoveryService::pool() const {
    // The fallback is chosen on each call, so a null pool stays null in the service and the shared
    // pool is not touched until something asks for it.
    return pool_ ? *pool_ : WorkerPool::shared();
}

RepositoryRecoveryReceipt RepositoryRecoveryService::restore(
    const RepositoryActivityRecord& record, const std::optional<GitBranchName>& branchName,
    const GitBackendDescriptor& backend, const std::shared_ptr<GitCommandExecuting>& executor,
    std::stop_token stop) const {
    if (!record.recovery) {
        throw RepositoryRecoveryError::unavailable(noArtifactMessage);
    }
    // Availability is judged at the present moment and not taken from the record, so an artifact
    // that was usable when recorded may be refused now. The manifest returned here, not the one in
    // the record, is what the rest of the restore works from.
    const RecoveryArtifactManifest manifest =
        catalog_->evaluateAvailability(*record.recovery, clock_.get().now());
    if (manifest.availability != RecoveryArtifactAvailability::available) {
        throw RepositoryRecoveryError::unavailable(availabilityRefusal(manifest.availability));
    }
    const std::optional<FileURL> repositoryURL = existingRepositoryFolder(record.repository.canonicalPath);
    if (!repositoryURL) {
        throw RepositoryRecoveryError::unavailable(repositoryUnavailableMessage);
    }
    // Everything that runs Git happens inside this callback, so the checks made by a restore and
    // the change that follows them share one lease. The same stop token also ends the wait for the
    // lease.
    return coordinator_.withRepositoryLease(
        *repositoryURL,
        [&](const RepositoryLeaseOwner&) {
            const RecoveryRestoreContext context{.record = record,
                                                 .manifest = manifest,
                                                 .repositoryURL = *repositoryURL,
                                                 .backend = backend,
                                                 .executor = executor,
                                                 .stop = stop};
            return dispatch(context, branchName);
        },
        stop);
}

// Makes the checks in the same order as restore, so a record with several problems gets the same
// first refusal from both. Refusals come back as text; failures of the catalog or of Git still
// propagate as exceptions.
std::optional<std::string> RepositoryRecoveryService::preflight(
    const RepositoryActivityRecord& record, const GitBackendDescriptor& backend,
    const std::shared_ptr<GitCommandExecuting>& executor, std::stop_token stop) const {
    if (!record.recovery) {
        return std::string(noArtifactMessage);
    }
    const RecoveryArtifactManifest manifest =
        catalog_->evaluateAvailability(*record.recovery, clock_.get().now());
    if (manifest.availability != RecoveryArtifactAvailability::available) {
        return std::string(availabilityRefusal(manifest.availability));
    }
    const std::optional<FileURL> repositoryURL = existingRepositoryFolder(record.repository.canonicalPath);
    if (!repositoryURL) {
        return std::string(repositoryUnavailableMessage);
    }
    // Only these two kinds create a reference under its recorded name, so only they can collide
    // with one that exists. Other kinds, including those that dispatch refuses outright, pass
    // through to an empty result.
    const bool recreatesReference = manifest.kind == RecoveryArtifactKind::deletedBranch ||
                                    manifest.kind == RecoveryArtifactKind::deletedTag;
    // A record without a reference name has nothing to look up and is not refused here;
    // restoreDeletedReference refuses it as incomplete.
    if (recreatesReference && record.referenceName) {
        return existingReferenceRefusal(*repositoryURL, backend, *executor, *record.referenceName, stop);
    }
    return std::nullopt;
}

RepositoryRecoveryReceipt
RepositoryRecoveryService::dispatch(const RecoveryRestoreContext& context,
                                    const std::optional<GitBranchName>& branchName) const {
    // Each kind either has a restore or is refused before any Git command runs. A new kind needs
    // its own case here, since there is no default. The branch name matters to retainedObject
    // alone and is ignored for the others.
    switch (context.manifest.kind) {
    case RecoveryArtifactKind::trackedDiscard:
        return restoreTrackedChanges(context);
    case RecoveryArtifactKind::hardReset:
        return restoreHardReset(context);
    case RecoveryArtifactKind::untrackedTrash:
        throw RepositoryRecoveryError::unavailable(untrackedTrashMessage);
    case RecoveryArtifactKind::deletedBranch:
    case RecoveryArtifactKind::deletedTag:
        return restoreDeletedReference(context);
    case RecoveryArtifactKind::movedTag:
        throw RepositoryRecoveryError::unavailable(movedTagMessage);
    case RecoveryArtifactKind::deletedStash:
        return restoreDroppedStash(context);
    case RecoveryArtifactKind::stashCreation:
    case RecoveryArtifactKind::stashApply:
        throw RepositoryRecoveryError::unavailable(stashCheckpointMessage);
    case RecoveryArtifactKind::retainedObject:
        return createRecoveryBranch(context, branchName);
    case RecoveryArtifactKind::legacyPatch:
        throw RepositoryRecoveryError::unavailable(legacyPatchMessage);
    case RecoveryArtifactKind::conflictResolution:
    case RecoveryArtifactKind::ignoreRules:
        throw RepositoryRecoveryError::unavailable(originalFileBackupMessage);
    }
    // Reached only when the value matches none of the cases above; it is refused instead of
    // running off the end of the function.
    throw RepositoryRecoveryError::unavailable(originalFileBackupMessage);
}

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreTrackedChanges(const RecoveryRestoreContext& context) const {
    // A skip's or abort's record of each path; a discard's one patch.
    for (const RecoveryArtifactComponent& each : context.manifest.components) {
        // The presence of this component, not its position, decides the path: components listed as
        // trackedPatch then manifest still go to restoreOperationReset. The scan has to finish
        // before the patch is looked up, because that lookup throws when no trackedPatch is
        // present.
        if (each.kind == RecoveryArtifactComponentKind::manifest) {
            return restoreOperationReset(context);
        }
    }
    const RecoveryArtifactComponent& patch =
        component(RecoveryArtifactComponentKind::trackedPatch, context.manifest);
    // Read once and used for both the check and the application, so what Git checked is byte for
    // byte what it then applies.
    const std::string bytes = catalog_->readComponent(patch);
    // Comes before the patch is tried, so a repository in the middle of a merge or rebase is
    // refused with a sentence about that operation and not with a patch failure.
    requireNoActiveOperation(context.repositoryURL, context.backend, *context.executor, context.stop);
    // The check changes nothing, so a patch that no longer applies leaves the working tree as it is.
    (void)read(context, GitRequest::command(RepositoryCommand::applyRecoveryPatch(
                            patchApplication(bytes, RecoveryPatchDestination::worktree, true))));
    // Reached only if the check returned without throwing. The two commands differ only in the
    // last argument, true to check and false to apply.
    change(context, RepositoryCommand::applyRecoveryPatch(
                        patchApplication(bytes, RecoveryPatchDestination::worktree, false)));
    return receipt(context, std::string(trackedChangesRestoredSummary),
                   {RecoveryArtifactComponentKind::trackedPatch});
}

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreDroppedStash(const RecoveryRestoreContext& context) {
    // The stash's object ID comes from the activity record, not from the manifest, so an available
    // artifact alone is not enough.
    if (!context.record.beforeObjectID) {
        throw RepositoryRecoveryError::unavailable(droppedStashObjectMissingMessage);
    }
    change(context, RepositoryCommand::restoreDroppedStash(RecoveryStashRestore{
                        .objectID = *context.record.beforeObjectID, .activityID = context.record.id}));
    return receipt(context, std::string(droppedStashRestoredSummary),
                   {RecoveryArtifactComponentKind::retainedReference});
}

RepositoryRecoveryReceipt
RepositoryRecoveryService::createRecoveryBranch(const RecoveryRestoreContext& context,
                                                const std::optional<GitBranchName>& branchName) {
    // The name is optional because restore accepts it for every kind, but here it is required,
    // together with the object the branch will point at. Testing both first makes the dereferences
    // below valid.
    if (!branchName || !context.record.beforeObjectID) {
        throw RepositoryRecoveryError::preflight(invalidRecoveryBranchMessage);
    }
    // The short name is expanded to a full reference and validated again in that form: "rescue"
    // becomes "refs/heads/rescue".
    const std::optional<GitReferenceName> reference =
        GitReferenceName::make("refs/heads/" + branchName->text());
    if (!reference) {
        throw RepositoryRecoveryError::preflight(invalidRecoveryBranchMessage);
    }
    // The all-zero expected value lets Git create the branch only where none exists: an existing branch
    // of that name is never moved.
    change(context, RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::recreating(
                        RecoveryReferenceTarget::localBranch(*reference), *context.record.beforeObjectID)));
    return receipt(context, "Created " + branchName->text() + " without checking it out.",
                   {RecoveryArtifactComponentKind::retainedReference});
}

void RepositoryRecoveryService::requireNoActiveOperation(const FileURL& repositoryURL,
                                                         const GitBackendDescriptor& backend,
                                                         GitCommandExecuting& executor,
                                                         std::stop_token stop) {
    const GitResponse response =
        executor.execute(GitRequest::operationContext(), repositoryURL, backend, stop);
    const auto* operation = std::get_if<GitResponse::OperationContext>(&response.value());
    // Passes only on the expected response type with no operation in it. Any other response type
    // is refused too, so an answer that cannot be interpreted counts as an active operation. The
    // null test must stay first, since the second operand dereferences the pointer.
    if (!operation || operation->context) {
        throw RepositoryRecoveryError::preflight(activeOperationMessage);
    }
}

// The result refers into the manifest passed in, so that manifest must outlive its use; passing a
// temporary would leave the reference dangling.
const RecoveryArtifactComponent&
RepositoryRecoveryService::component(RecoveryArtifactComponentKind kind,
                                     const RecoveryArtifactManifest& manifest) {
    for (const RecoveryArtifactComponent& each : manifest.components) {
        if (each.kind == kind) {
            return each;
        }
    }
    throw RepositoryRecoveryError::unavailable("The " + std::string(rawValue(kind)) +
                                               " recovery component is missing.");
}

} // namespace vandrel
