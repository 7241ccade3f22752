// What the session keeps before a change that can lose work, and the checks that keep a working-copy
// action on the working copy the user reviewed.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

constexpr std::string_view trackedPatchFileName = "tracked-worktree.patch";
constexpr std::string_view indexPatchFileName = "index.patch";
constexpr std::string_view worktreePatchFileName = "worktree.patch";
constexpr std::string_view retainedReferenceFileName = "retained-reference.txt";
constexpr std::string_view detachedOriginal = "detached";

GitCommandFailure refusal(const RepositoryCommand& command, std::string_view message) {
    return GitCommandFailure(GitRequest::command(command), std::nullopt, std::string(message));
}

// One hidden recovery reference as Git stores it.
struct HiddenReference {
    UUID activityID;
    std::string component;
    GitObjectID objectID;
};

// The reference `name` holding `objectID`, when it is a hidden recovery reference of one activity.
std::optional<HiddenReference> hiddenReference(std::string_view name, std::string_view objectID) {
    if (!name.starts_with(hiddenRecoveryReferencePrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(hiddenRecoveryReferencePrefix.size());
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos || name.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<UUID> activityID = UUID::parse(name.substr(0, slash));
    const GitObjectID object{std::string(objectID)};
    if (!activityID || slash + 1 == name.size() || !object.isFullObjectID()) {
        return std::nullopt;
    }
    return HiddenReference{
        .activityID = *activityID, .component = std::string(name.substr(slash + 1)), .objectID = object};
}

// The hidden recovery references of the repository whose Git directory shared by its worktrees is
// `commonDirectory`, read from Git's reference files: the loose ones, and the packed ones that no loose
// one overrides. A reference store Git keeps otherwise shows none.
std::vector<HiddenReference> hiddenRecoveryReferences(const std::filesystem::path& commonDirectory) {
    std::vector<HiddenReference> found;
    std::unordered_set<std::string> loose;
    std::error_code error;
    const std::filesystem::path folder = commonDirectory / hiddenRecoveryReferencePrefix;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error)) {
            continue;
        }
        const std::string name = std::string(hiddenRecoveryReferencePrefix) +
                                 entry->path().lexically_relative(folder).generic_string();
        std::string objectID;
        std::ifstream(entry->path()) >> objectID;
        if (std::optional<HiddenReference> reference = hiddenReference(name, objectID)) {
            found.push_back(std::move(*reference));
            loose.insert(name);
        }
    }
    std::ifstream packed(commonDirectory / "packed-refs");
    for (std::string line; std::getline(packed, line);) {
        const std::size_t space = line.find(' ');
        if (line.starts_with('#') || line.starts_with('^') || space == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(space + 1);
        if (std::optional<HiddenReference> reference = hiddenReference(name, line.substr(0, space));
            reference && !loose.contains(name)) {
            found.push_back(std::move(*reference));
        }
    }
    return found;
}

// A "tracked discard" artifact holding the patch, made now; none for an empty patch.
RecoveryPreparation trackedDiscardArtifact(RecoveryArtifactCatalog* catalog, const RepositoryCommand& command,
                                           const UUID& activityID, std::string patch, Date now) {
    if (patch.empty()) {
        return {};
    }
    if (catalog == nullptr) {
        throw refusal(command, RepositorySession::recoveryStorageUnavailableMessage);
    }
    const std::vector<RecoveryArtifactInput> inputs{RecoveryArtifactInput{
        .kind = RecoveryArtifactComponentKind::trackedPatch,
        .fileName = std::string(trackedPatchFileName),
        .bytes = std::move(patch),
    }};
    return RecoveryPreparation{
        .manifest = catalog->createArtifact(activityID, RecoveryArtifactKind::trackedDiscard, inputs, now),
        .context = std::nullopt,
    };
}

ReviewChangedRefusal reviewChanged(const RepositoryCommand& command) {
    return ReviewChangedRefusal(GitRequest::command(command),
                                std::string(RepositorySession::reviewedStateChangedMessage));
}

GitCommandFailure scopeRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

// What of a status a working-copy action depends on: the file changes in Git's order and where HEAD is.
// The upstream and its counts are left out: a fetch does not change what the user acted on.
bool sameWorkingCopy(const RepositoryStatus& a, const RepositoryStatus& b) {
    return a.changes == b.changes && a.branch.headName == b.branch.headName &&
           a.branch.objectID == b.branch.objectID;
}

bool sameHead(const RepositoryStatus& a, const RepositoryStatus& b) {
    return a.branch.headName == b.branch.headName && a.branch.objectID == b.branch.objectID;
}

// "refs/heads/" and the name of the branch HEAD is on; nothing when detached, unborn without a name or
// named so that no reference can carry it.
std::optional<GitReferenceName> currentBranch(const BranchState& branch) {
    if (!branch.headName || branch.isDetached()) {
        return std::nullopt;
    }
    return GitReferenceName::make("refs/heads/" + *branch.headName);
}

// What the journal records of an operation that keeps its original object; nothing else is known here.
OperationJournalContext journalContext(const std::optional<GitReferenceName>& originalReference,
                                       const GitObjectID& originalObjectID,
                                       const std::optional<GitObjectID>& targetObjectID) {
    return OperationJournalContext{.originalReference = originalReference,
                                   .originalObjectID = originalObjectID,
                                   .targetReference = std::nullopt,
                                   .targetObjectID = targetObjectID,
                                   .mergeBaseObjectID = std::nullopt,
                                   .replayCount = std::nullopt,
                                   .merge = std::nullopt};
}

} // namespace

void RepositorySession::throwIfClosedOrCancelled(const TaskContext& context) const {
    Lock lock(actor_);
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
}

std::optional<RepositoryStatus> RepositorySession::readStatusNow(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    GitResponse response =
        executor_->executeWithin(GitRequest::status(false), repositoryURL_, backend_, context);
    throwIfClosedOrCancelled(context);
    if (auto* read = std::get_if<GitResponse::Status>(&response.value())) {
        return std::move(read->status);
    }
    return std::nullopt;
}

// ---- working-copy scope ----

void RepositorySession::verifyActionScope(const std::optional<WorkingCopyActionScope>& scope,
                                          const TaskContext& context) {
    if (!scope) {
        return;
    }
    if (scope->expectedStatus) {
        const std::optional<RepositoryStatus> status = readStatusNow(context);
        if (!status || !sameWorkingCopy(*status, *scope->expectedStatus)) {
            throw scopeRefusal(workingCopyChangedMessage);
        }
    }
    if (scope->isCurrent && !scope->isCurrent()) {
        throw scopeRefusal(actionScopeNotCurrentMessage);
    }
    throwIfClosedOrCancelled(context);
}

std::optional<RepositoryCommand>
RepositorySession::validatedDiscardPaths(const RepositoryCommand& command,
                                         const std::optional<WorkingCopyActionScope>& scope,
                                         const TaskContext& context) {
    const auto* discard = std::get_if<RepositoryCommand::Discard>(&command.value);
    if (!discard) {
        return command;
    }
    // Before anything leaves the working tree, also when every path is untracked: the files the user
    // reviewed must still be the ones there.
    verifyActionScope(scope, context);
    // Which paths are untracked is read now, under the lease, not taken from the last published status:
    // a file added to the index since then must go through Git, not to the Trash.
    const std::optional<RepositoryStatus> status = readStatusNow(context);
    if (!status) {
        throw refusal(command, workingCopyChangedMessage);
    }
    std::unordered_set<std::string> untracked;
    for (const WorktreeChange& change : status->changes) {
        if (change.worktreeStatus == GitDeltaStatus::untracked) {
            untracked.insert(change.path.bytes);
        }
    }
    std::vector<RepositoryPath> kept;
    std::vector<const RepositoryPath*> trashed;
    for (const RepositoryPath& path : discard->paths) {
        if (untracked.contains(path.bytes)) {
            trashed.push_back(&path);
        } else {
            kept.push_back(path);
        }
    }
    for (const RepositoryPath* path : trashed) {
        throwIfClosedOrCancelled(context);
        try {
            // The service reaches the file from the working tree by descriptor: a folder swapped for a
            // link after the status read cannot carry the move out of the tree.
            (void)fileTrashService_->trashItem(repositoryURL_.path(), *path);
        } catch (const WorkingCopyTrashError& error) {
            if (error.kind == WorkingCopyTrashError::Kind::pathNotConfined) {
                throw refusal(command, discardOutsideRepositoryMessage);
            }
            throw;
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return RepositoryCommand::discard(std::move(kept));
}

// ---- recovery reads and the retain step ----

namespace {

// The path bytes one recovery read puts on Git's command line at most: well below the kernel's limit
// on a program's arguments, which "git diff" cannot be spared since it reads no path list from a file.
constexpr std::size_t recoveryPathBytesPerRead = 512 * 1024;

// The scope as reads of bounded command lines, in order: a long list of paths in consecutive parts
// whose patches together are the whole patch, since each file's patch stands alone.
std::vector<RecoveryPatchScope> recoveryReadParts(const RecoveryPatchScope& scope) {
    const std::vector<RepositoryPath>* paths = nullptr;
    std::function<RecoveryPatchScope(std::vector<RepositoryPath>)> make;
    if (const auto* tracked = std::get_if<RecoveryPatchScope::TrackedWorktreePaths>(&scope.value)) {
        paths = &tracked->paths;
        make = &RecoveryPatchScope::trackedWorktreePaths;
    } else if (const auto* fromCommit =
                   std::get_if<RecoveryPatchScope::CommitToWorktreePaths>(&scope.value)) {
        paths = &fromCommit->paths;
        make = [commit = fromCommit->commit](std::vector<RepositoryPath> part) {
            return RecoveryPatchScope::commitToWorktreePaths(commit, std::move(part));
        };
    } else {
        return {scope};
    }
    std::vector<RecoveryPatchScope> parts;
    std::vector<RepositoryPath> part;
    std::size_t partBytes = 0;
    for (const RepositoryPath& path : *paths) {
        const std::size_t bytes = path.bytes.size() + 1 + sizeof(char*);
        if (!part.empty() && partBytes + bytes > recoveryPathBytesPerRead) {
            parts.push_back(make(std::move(part)));
            part.clear();
            partBytes = 0;
        }
        part.push_back(path);
        partBytes += bytes;
    }
    parts.push_back(make(std::move(part)));
    return parts;
}

} // namespace

std::string RepositorySession::readRecoveryPatch(const RecoveryPatchScope& scope,
                                                 const RepositoryCommand& command,
                                                 const TaskContext& context) {
    std::string patch;
    for (const RecoveryPatchScope& part : recoveryReadParts(scope)) {
        const GitResponse response = executor_->executeWithin(
            GitRequest::recoveryPatch(RecoveryPatchRequest{part}), repositoryURL_, backend_, context);
        const auto* blob = std::get_if<GitResponse::Blob>(&response.value());
        if (!blob) {
            throw refusal(command, recoveryPatchUnavailableMessage);
        }
        patch.append(blob->bytes.begin(), blob->bytes.end());
    }
    return patch;
}

void RepositorySession::releaseRetainedObject(const GitObjectID& object, const UUID& activityID,
                                              std::string_view component, const TaskContext& context) {
    const RecoveryReferenceUpdate update =
        RecoveryReferenceUpdate::releasing(activityID, std::string(component), object);
    (void)executor_->executeWithin(GitRequest::command(RepositoryCommand::updateRecoveryReference(update)),
                                   repositoryURL_, backend_, context);
}

namespace {

// Creates the hidden reference that keeps `object`; the first steps of every retain.
void keepUnderHiddenReference(GitCommandExecuting& executor, const FileURL& repositoryURL,
                              const GitBackendDescriptor& backend, const GitObjectID& object,
                              const UUID& activityID, const RepositoryCommand& command,
                              std::stop_token stop) {
    const RecoveryReferenceUpdate update = RecoveryReferenceUpdate::keeping(
        activityID, std::string(RepositorySession::retainedComponent), object);
    const GitResponse response =
        executor.execute(GitRequest::command(RepositoryCommand::updateRecoveryReference(update)),
                         repositoryURL, backend, stop);
    if (!std::holds_alternative<GitResponse::Completed>(response.value())) {
        throw refusal(command, RepositorySession::retainFailedMessage);
    }
}

} // namespace

RecoveryPreparation
RepositorySession::retainOriginalObject(const GitObjectID& object,
                                        const std::optional<GitReferenceName>& originalReference,
                                        RecoveryArtifactKind kind, const RepositoryCommand& command,
                                        const UUID& activityID, const TaskContext& context) {
    keepUnderHiddenReference(*executor_, repositoryURL_, backend_, object, activityID, command, context.stop);
    std::string text = originalReference ? originalReference->text() : std::string(detachedOriginal);
    text += '\n';
    text += object.text();
    text += '\n';
    const std::vector<RecoveryArtifactInput> inputs{RecoveryArtifactInput{
        .kind = RecoveryArtifactComponentKind::retainedReference,
        .fileName = std::string(retainedReferenceFileName),
        .bytes = std::move(text),
    }};
    RecoveryArtifactManifest manifest = [&] {
        // The release runs even when the caller has stopped: a hidden reference nobody records must not
        // stay behind. Its own failure is dropped for the error that made it necessary.
        const auto release = [&] {
            try {
                releaseRetainedObject(object, activityID, retainedComponent);
            } catch (const std::exception&) {
            }
        };
        if (!recoveryCatalog_) {
            release();
            throw refusal(command, recoveryStorageUnavailableMessage);
        }
        try {
            return recoveryCatalog_->createArtifact(activityID, kind, inputs, clock_.now());
        } catch (...) {
            release();
            throw;
        }
    }();
    return RecoveryPreparation{
        .manifest = std::move(manifest),
        .context = journalContext(originalReference, object, std::nullopt),
    };
}

// ---- preparation ----

RecoveryPreparation RepositorySession::prepareRecovery(const RepositoryCommand& command,
                                                       const UUID& activityID, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const auto snapshot = [&] {
        Lock lock(actor_);
        return snapshot_;
    };
    RecoveryPreparation preparation = std::visit(
        [&]<class Case>(const Case& payload) -> RecoveryPreparation {
            if constexpr (std::is_same_v<Case, RepositoryCommand::Discard>) {
                return prepareTrackedDiscard(command, payload.paths, activityID, context);
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::Reset>) {
                if (payload.mode == ResetMode::hard) {
                    return prepareHardReset(command, payload.reference, activityID, context);
                }
                return retainCurrentHead(command, activityID, context);
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::StartMerge> ||
                                 std::is_same_v<Case, RepositoryCommand::Merge> ||
                                 std::is_same_v<Case, RepositoryCommand::CherryPick> ||
                                 std::is_same_v<Case, RepositoryCommand::Revert>) {
                return retainCurrentHead(command, activityID, context);
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::Rebase>) {
                if (std::holds_alternative<RebaseAction::Start>(payload.action.value) ||
                    std::holds_alternative<RebaseAction::StartTarget>(payload.action.value)) {
                    return retainCurrentHead(command, activityID, context);
                }
                if (std::holds_alternative<RebaseAction::Skip>(payload.action.value) ||
                    std::holds_alternative<RebaseAction::Abort>(payload.action.value)) {
                    return prepareOperationReset(command, activityID, context);
                }
                return {};
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::CherryPickAbort> ||
                                 std::is_same_v<Case, RepositoryCommand::RevertAbort>) {
                return prepareOperationReset(command, activityID, context);
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::DeleteBranch> ||
                                 std::is_same_v<Case, RepositoryCommand::DeleteTag>) {
                constexpr bool isBranch = std::is_same_v<Case, RepositoryCommand::DeleteBranch>;
                const std::optional<GitReferenceName> name =
                    GitReferenceName::make((isBranch ? "refs/heads/" : "refs/tags/") + payload.name);
                if (!name) {
                    return {};
                }
                for (const GitReference& reference : snapshot().references) {
                    if (GitReferenceName::make(reference.fullName) == name) {
                        return retainOriginalObject(reference.objectID, name,
                                                    isBranch ? RecoveryArtifactKind::deletedBranch
                                                             : RecoveryArtifactKind::deletedTag,
                                                    command, activityID, context);
                    }
                }
                return {};
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::DeleteVerifiedTag>) {
                return retainOriginalObject(payload.expectedObjectID, payload.reference,
                                            RecoveryArtifactKind::deletedTag, command, activityID, context);
            } else if constexpr (std::is_same_v<Case, RepositoryCommand::StashDrop>) {
                for (const StashEntry& entry : snapshot().stashes) {
                    if (entry.index == payload.index) {
                        return retainOriginalObject(entry.objectID, std::nullopt,
                                                    RecoveryArtifactKind::deletedStash, command, activityID,
                                                    context);
                    }
                }
                return {};
            } else {
                return {};
            }
        },
        command.value);
    // A creation purges the catalog's expired artifacts; their hidden references in this repository go
    // with them, under the lease this change holds. Nothing of this may fail the change.
    if (preparation.manifest) {
        releaseReferencesOfPurgedArtifacts(activityID, false);
    }
    return preparation;
}

namespace {

// This repository's hidden recovery references; none where its layout cannot be read.
std::vector<HiddenReference> repositoryHiddenReferences(const FileURL& repositoryURL) noexcept {
    try {
        return hiddenRecoveryReferences(
            std::filesystem::path(RepositoryGitLayout::resolve(repositoryURL).commonDirectoryURL.path()));
    } catch (...) {
        return {};
    }
}

} // namespace

void RepositorySession::releaseReferencesOfPurgedArtifacts(const std::optional<UUID>& kept,
                                                           bool purgesFirst) noexcept {
    if (!recoveryCatalog_) {
        return;
    }
    const std::vector<HiddenReference> references = repositoryHiddenReferences(repositoryURL_);
    // Most repositories hold none, and then the catalog is not read at all.
    if (references.empty()) {
        return;
    }
    if (purgesFirst) {
        recoveryCatalog_->purgeExpired(clock_.now());
    }
    // Only the references of an artifact this catalog held and purged: any other may belong to another
    // catalog over the same repository (another user's, another data folder's).
    const std::unordered_set<UUID> purged = recoveryCatalog_->purgedArtifacts();
    for (const HiddenReference& reference : references) {
        try {
            if (reference.activityID == kept || !purged.contains(reference.activityID) ||
                recoveryCatalog_->holdsArtifact(reference.activityID)) {
                continue;
            }
            (void)executor_->execute(GitRequest::command(RepositoryCommand::updateRecoveryReference(
                                         RecoveryReferenceUpdate::releasing(
                                             reference.activityID, reference.component, reference.objectID))),
                                     repositoryURL_, backend_, std::stop_token{});
        } catch (...) {
            // Left to the next sweep.
        }
    }
}

void RepositorySession::sweepExpiredRecoveryReferencesOnce() noexcept {
    {
        Lock lock(actor_);
        if (hasSweptRecoveryReferences_ || isClosed_ || !recoveryCatalog_) {
            return;
        }
    }
    try {
        // Never waited for: a change under way in another window takes its turn, and a later refresh
        // sweeps instead.
        const std::optional<RepositoryMutationCoordinator::Lease> lease =
            mutationCoordinator_.tryAcquireRepositoryLease(repositoryURL_);
        if (!lease) {
            return;
        }
        {
            Lock lock(actor_);
            hasSweptRecoveryReferences_ = true;
        }
        releaseReferencesOfPurgedArtifacts(std::nullopt, true);
    } catch (...) {
        // Left to the next artifact this repository makes.
    }
}

RecoveryPreparation RepositorySession::retainCurrentHead(const RepositoryCommand& command,
                                                         const UUID& activityID, const TaskContext& context) {
    const std::optional<RepositoryStatus> status = readStatusNow(context);
    const RepositoryStatus reviewed = currentSnapshot().status;
    if (!status || !sameHead(*status, reviewed)) {
        throw reviewChanged(command);
    }
    if (!status->branch.objectID) {
        return {};
    }
    return retainOriginalObject(*status->branch.objectID, currentBranch(status->branch),
                                RecoveryArtifactKind::retainedObject, command, activityID, context);
}

RecoveryPreparation RepositorySession::prepareTrackedDiscard(const RepositoryCommand& command,
                                                             const std::vector<RepositoryPath>& paths,
                                                             const UUID& activityID,
                                                             const TaskContext& context) {
    if (paths.empty()) {
        return {};
    }
    const std::optional<RepositoryStatus> status = readStatusNow(context);
    if (!status) {
        throw refusal(command, workingCopyChangedMessage);
    }
    // A path counts as tracked unless Git lists it as untracked now; one Git does not list at all is
    // tracked and unchanged.
    std::unordered_set<std::string_view> untracked;
    for (const WorktreeChange& change : status->changes) {
        if (change.worktreeStatus == GitDeltaStatus::untracked) {
            untracked.insert(change.path.bytes);
        }
    }
    std::vector<RepositoryPath> tracked;
    for (const RepositoryPath& path : paths) {
        if (!untracked.contains(path.bytes)) {
            tracked.push_back(path);
        }
    }
    if (tracked.empty()) {
        return {};
    }
    std::string patch =
        readRecoveryPatch(RecoveryPatchScope::trackedWorktreePaths(std::move(tracked)), command, context);
    return trackedDiscardArtifact(recoveryCatalog_.get(), command, activityID, std::move(patch),
                                  clock_.now());
}

RecoveryPreparation RepositorySession::prepareHardReset(const RepositoryCommand& command,
                                                        const std::string& target, const UUID& activityID,
                                                        const TaskContext& context) {
    // Everything the reset's safety depends on is read from Git now, under the lease: a commit, a staged
    // file or a merge that came after the last refresh would otherwise be lost without a record.
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    ConcurrentGitRead submoduleRead(pool_, executor_, repositoryURL_, backend_, GitRequest::submodules(),
                                    context.stop);
    const std::optional<RepositoryStatus> status = readStatusNow(context);
    const GitResponse operation = operationRead.get(context.stop);
    const GitResponse submodules = submoduleRead.get(context.stop);
    throwIfClosedOrCancelled(context);
    if (!status || !sameWorkingCopy(*status, currentSnapshot().status)) {
        throw reviewChanged(command);
    }
    const auto* operationState = std::get_if<GitResponse::OperationContext>(&operation.value());
    const auto* submoduleStates = std::get_if<GitResponse::Submodules>(&submodules.value());
    const BranchState& branch = status->branch;
    const std::optional<GitReferenceName> originalReference = currentBranch(branch);
    const bool preconditionsHold = [&] {
        if (!originalReference || !branch.objectID) {
            return false;
        }
        if (!operationState || operationState->context) {
            return false;
        }
        for (const WorktreeChange& change : status->changes) {
            if (change.isConflict || change.worktreeStatus == GitDeltaStatus::untracked) {
                return false;
            }
        }
        if (!submoduleStates) {
            return false;
        }
        for (const SubmoduleStatus& submodule : submoduleStates->submodules) {
            // A submodule never checked out has nothing the reset could lose: Git writes only its pointer.
            if (submodule.state != SubmoduleState::current &&
                submodule.state != SubmoduleState::uninitialized) {
                return false;
            }
        }
        // Only a full object ID names one commit for good; a short one may name another commit once more
        // objects exist, and a branch name may move before the reset runs.
        return GitObjectID{target}.isFullObjectID();
    }();
    if (!preconditionsHold) {
        throw refusal(command, hardResetPreconditionsMessage);
    }
    const GitResponse sparse =
        executor_->executeWithin(GitRequest::sparseCheckoutEnabled(), repositoryURL_, backend_, context);
    const auto* sparseRead = std::get_if<GitResponse::Boolean>(&sparse.value());
    if (!sparseRead || sparseRead->value) {
        throw refusal(command, hardResetSparseCheckoutMessage);
    }

    // The two patches are read at the same time; the working-tree one is awaited on every way out.
    Task<std::string> worktreeRead = Task<std::string>::run(
        pool_,
        [this, &command, &context](std::stop_token stop) {
            return readRecoveryPatch(RecoveryPatchScope::indexToWorktree(), command, context.withStop(stop));
        },
        context.stop);
    std::string indexPatch;
    try {
        indexPatch = readRecoveryPatch(RecoveryPatchScope::headToIndex(), command, context);
    } catch (...) {
        worktreeRead.cancel();
        worktreeRead.wait();
        throw;
    }
    std::string worktreePatch = worktreeRead.get(context.stop);
    throwIfClosedOrCancelled(context);

    const GitObjectID& head = *branch.objectID;
    keepUnderHiddenReference(*executor_, repositoryURL_, backend_, head, activityID, command, context.stop);
    const std::vector<RecoveryArtifactInput> inputs{
        RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::indexPatch,
                              .fileName = std::string(indexPatchFileName),
                              .bytes = std::move(indexPatch)},
        RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::worktreePatch,
                              .fileName = std::string(worktreePatchFileName),
                              .bytes = std::move(worktreePatch)},
    };
    const auto release = [&] {
        try {
            releaseRetainedObject(head, activityID, retainedComponent);
        } catch (const std::exception&) {
        }
    };
    if (!recoveryCatalog_) {
        release();
        throw refusal(command, recoveryStorageUnavailableMessage);
    }
    RecoveryArtifactManifest manifest = [&] {
        try {
            return recoveryCatalog_->createArtifact(activityID, RecoveryArtifactKind::hardReset, inputs,
                                                    clock_.now());
        } catch (...) {
            release();
            throw;
        }
    }();
    return RecoveryPreparation{
        .manifest = std::move(manifest),
        .context = journalContext(originalReference, head, GitObjectID{target}),
    };
}

} // namespace vandrel
