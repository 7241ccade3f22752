// Undoes a hard reset exactly: the branch back on its pre-reset commit, the staged and the unstaged
// changes back byte for byte, proved by the recorded digests; and back to the post-reset state by itself
// when a step fails once the first change was attempted.

#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoverySteps.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

using recovery_steps::change;
using recovery_steps::isAtOrInside;
using recovery_steps::patchApplication;
using recovery_steps::read;
using recovery_steps::readUnstoppable;
using recovery_steps::receipt;
using recovery_steps::withoutTrailingSlash;

[[noreturn]] void refusePreflight() {
    throw RepositoryRecoveryError::preflight(RepositoryRecoveryService::hardResetPreflightMessage);
}

// The paths the commit the restore goes back to has and the post-reset commit lacks or holds otherwise:
// where `git reset --hard` will write. Paths both commits hold alike are tracked now, so no ignored file
// can stand at them.
std::vector<std::string> pathsWrittenByReset(const RecoveryRestoreContext& context, const GitObjectID& before,
                                             const GitObjectID& after) {
    const GitResponse response =
        read(context,
             GitRequest::diffOverview(DiffOverviewRequest{
                 .comparison = DiffComparison{DiffComparison::Commit{.parent = after, .commit = before}}}));
    const auto* overview = std::get_if<GitResponse::DiffOverview>(&response.value());
    if (!overview) {
        refusePreflight();
    }
    std::vector<std::string> paths;
    for (const DiffFileSummary& file : overview->overview.files) {
        if (file.newPath) {
            paths.push_back(file.newPath->bytes);
        }
    }
    return paths;
}

// `git reset --hard` replaces an ignored file without a word when the commit it goes to tracks a path at,
// inside or on the way to it, so ignored files count as changes here wherever the reset will write.
void requireNoIgnoredFileInTheWay(const RecoveryRestoreContext& context,
                                  const std::vector<std::string>& ignored, const GitObjectID& before,
                                  const GitObjectID& after) {
    if (ignored.empty()) {
        return;
    }
    for (const std::string& written : pathsWrittenByReset(context, before, after)) {
        for (const std::string& each : ignored) {
            const std::string_view path = withoutTrailingSlash(each);
            if (isAtOrInside(written, path) || isAtOrInside(path, written)) {
                refusePreflight();
            }
        }
    }
}

// The five reads run at once; every one of them has ended before this returns or throws.
void requirePostResetState(const RecoveryRestoreContext& context, WorkerPool& pool, const GitObjectID& before,
                           const GitObjectID& after, const std::string& branchName) {
    const auto start = [&](GitRequest request) {
        return ConcurrentGitRead(pool, context.executor, context.repositoryURL, context.backend,
                                 std::move(request), context.stop);
    };
    // Ignored files are listed too: whether one stands in the reset's way is judged below.
    ConcurrentGitRead statusRead = start(GitRequest::status(true));
    ConcurrentGitRead operationRead = start(GitRequest::operationContext());
    ConcurrentGitRead submoduleRead = start(GitRequest::submodules());
    ConcurrentGitRead sparseRead = start(GitRequest::sparseCheckoutEnabled());
    ConcurrentGitRead hiddenRead = start(GitRequest::recoveryObjectID(RecoveryObjectIDRequest::hidden(
        context.record.id, std::string(RepositoryRecoveryService::originalComponent))));
    const GitResponse status = statusRead.get(context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    const GitResponse submodules = submoduleRead.get(context.stop);
    const GitResponse sparse = sparseRead.get(context.stop);

    const auto* statusValue = std::get_if<GitResponse::Status>(&status.value());
    const auto* operationValue = std::get_if<GitResponse::OperationContext>(&operation.value());
    const auto* submoduleValue = std::get_if<GitResponse::Submodules>(&submodules.value());
    const auto* sparseValue = std::get_if<GitResponse::Boolean>(&sparse.value());
    if (!statusValue || !operationValue || operationValue->context || !submoduleValue || !sparseValue ||
        sparseValue->value) {
        refusePreflight();
    }
    std::vector<std::string> ignored;
    for (const WorktreeChange& change : statusValue->status.changes) {
        if (change.worktreeStatus != GitDeltaStatus::ignored) {
            refusePreflight();
        }
        ignored.push_back(change.path.bytes);
    }
    const BranchState& branch = statusValue->status.branch;
    if (branch.objectID != after || branch.headName != branchName) {
        refusePreflight();
    }
    // After the branch: a restore that ran already has moved the branch and released the reference, and
    // is refused for the branch, not for Git's failure to read the reference.
    const GitResponse hidden = hiddenRead.get(context.stop);
    const auto* hiddenValue = std::get_if<GitResponse::ObjectID>(&hidden.value());
    if (!hiddenValue || hiddenValue->objectID != before) {
        refusePreflight();
    }
    for (const SubmoduleStatus& submodule : submoduleValue->submodules) {
        // A submodule never checked out has nothing the reset could lose: Git writes only its pointer.
        if (submodule.state != SubmoduleState::current && submodule.state != SubmoduleState::uninitialized) {
            refusePreflight();
        }
    }
    requireNoIgnoredFileInTheWay(context, ignored, before, after);
}

// Puts back the branch, the index and the working tree of the post-reset state, and then rethrows
// `triggering`; throws the rollback sentence instead when either step fails. Nothing it runs can be
// stopped: an interrupted rollback is the worst place to leave the repository.
[[noreturn]] void rollBack(const RecoveryRestoreContext& context, const GitReferenceName& branch,
                           const GitObjectID& before, const GitObjectID& after,
                           std::exception_ptr triggering) {
    const RecoveryRestoreContext unstoppable{.record = context.record,
                                             .manifest = context.manifest,
                                             .repositoryURL = context.repositoryURL,
                                             .backend = context.backend,
                                             .executor = context.executor,
                                             .stop = std::stop_token{}};
    try {
        change(unstoppable, RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::moving(
                                RecoveryReferenceTarget::localBranch(branch), after, before)));
        change(unstoppable, RepositoryCommand::reset(after.text().str(), ResetMode::hard));
    } catch (...) {
        throw RepositoryRecoveryError::rollbackRequired(RepositoryRecoveryService::rollbackIncompleteMessage);
    }
    std::rethrow_exception(triggering);
}

std::vector<std::uint8_t> verificationPatch(const RecoveryRestoreContext& context, RecoveryPatchScope scope) {
    const GitResponse response =
        readUnstoppable(context, GitRequest::recoveryPatch(RecoveryPatchRequest{.scope = std::move(scope)}));
    const auto* blob = std::get_if<GitResponse::Blob>(&response.value());
    if (!blob) {
        throw RepositoryRecoveryError::rollbackRequired(
            RepositoryRecoveryService::invalidVerificationResponseMessage);
    }
    return blob->bytes;
}

std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreHardReset(const RecoveryRestoreContext& context) const {
    const RepositoryActivityRecord& record = context.record;
    if (!record.beforeObjectID || !record.afterObjectID || !record.referenceName ||
        !record.referenceName->localBranchName()) {
        throw RepositoryRecoveryError::unavailable(hardResetContextIncompleteMessage);
    }
    const GitObjectID& before = *record.beforeObjectID;
    const GitObjectID& after = *record.afterObjectID;
    const GitReferenceName& branch = *record.referenceName;

    const RecoveryArtifactComponent& indexComponent =
        component(RecoveryArtifactComponentKind::indexPatch, context.manifest);
    const RecoveryArtifactComponent& worktreeComponent =
        component(RecoveryArtifactComponentKind::worktreePatch, context.manifest);
    const std::string indexPatch = catalog_->readComponent(indexComponent);
    const std::string worktreePatch = catalog_->readComponent(worktreeComponent);

    requirePostResetState(context, pool(), before, after, *branch.localBranchName());

    try {
        change(context, RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::moving(
                            RecoveryReferenceTarget::localBranch(branch), before, after)));
        change(context, RepositoryCommand::reset(before.text().str(), ResetMode::hard));
        // Each patch is checked before it is applied, so one that no longer applies fails before it
        // touches the index or the working tree.
        if (!indexPatch.empty()) {
            change(context, RepositoryCommand::applyRecoveryPatch(patchApplication(
                                indexPatch, RecoveryPatchDestination::indexAndWorktree, true)));
            change(context, RepositoryCommand::applyRecoveryPatch(patchApplication(
                                indexPatch, RecoveryPatchDestination::indexAndWorktree, false)));
        }
        if (!worktreePatch.empty()) {
            change(context, RepositoryCommand::applyRecoveryPatch(
                                patchApplication(worktreePatch, RecoveryPatchDestination::worktree, true)));
            change(context, RepositoryCommand::applyRecoveryPatch(
                                patchApplication(worktreePatch, RecoveryPatchDestination::worktree, false)));
        }
        const std::vector<std::uint8_t> staged =
            verificationPatch(context, RecoveryPatchScope::headToIndex());
        const std::vector<std::uint8_t> unstaged =
            verificationPatch(context, RecoveryPatchScope::indexToWorktree());
        if (!RecoveryArtifactCatalog::componentMatches(asText(staged), indexComponent) ||
            !RecoveryArtifactCatalog::componentMatches(asText(unstaged), worktreeComponent)) {
            throw RepositoryRecoveryError::rollbackRequired(restoredContentMismatchMessage);
        }
    } catch (...) {
        rollBack(context, branch, before, after, std::current_exception());
    }
    // The branch holds the kept commit again, so its hidden reference is no longer needed. A failure
    // leaves it to the artifact's expiry.
    try {
        recovery_steps::changeUnstoppable(
            context, RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::releasing(
                         record.id, std::string(originalComponent), before)));
    } catch (const std::exception&) {
    }
    return receipt(context, std::string(hardResetRestoredSummary),
                   {RecoveryArtifactComponentKind::retainedReference,
                    RecoveryArtifactComponentKind::indexPatch, RecoveryArtifactComponentKind::worktreePatch},
                   before);
}

} // namespace vandrel
