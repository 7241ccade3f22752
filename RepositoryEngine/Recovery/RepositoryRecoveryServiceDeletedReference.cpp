// Recreates a deleted branch or tag at the object its deletion retained, without checking anything out
// and without moving a reference that exists again.

#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoverySteps.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <exception>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

using recovery_steps::change;
using recovery_steps::read;
using recovery_steps::receipt;

constexpr std::string_view branchPrefix = "refs/heads/";
constexpr std::string_view tagPrefix = "refs/tags/";

// Refuses a branch that any worktree holds (checked out, or to be returned to or moved by an operation
// in progress there) and every branch while any worktree is in the middle of an operation: a restored
// commit must never become part of an existing checkout.
void requireBranchUnreserved(const RecoveryRestoreContext& context, const GitReferenceName& branch) {
    const GitResponse response = read(context, GitRequest::branchDeletionWorktrees());
    const auto* listed = std::get_if<GitResponse::BranchDeletionWorktrees>(&response.value());
    if (!listed) {
        throw RepositoryRecoveryError::preflight(
            RepositoryRecoveryService::worktreeReservationsUnverifiedMessage);
    }
    // Every worktree is read before any is judged: one that cannot be read refuses the restore even when
    // another would refuse it anyway, so the user learns of the broken worktree.
    std::vector<RepositoryGitLayout::Reservations> reservations;
    reservations.reserve(listed->worktrees.size());
    for (const BranchDeletionWorktree& worktree : listed->worktrees) {
        try {
            reservations.push_back(RepositoryGitLayout::reservations(worktree));
        } catch (const std::exception&) {
            throw RepositoryRecoveryError::preflight(
                RepositoryRecoveryService::worktreeStateUnreadableMessage);
        }
    }
    for (const RepositoryGitLayout::Reservations& each : reservations) {
        if (!each.operationMarkers.empty() ||
            std::ranges::find(each.branches, branch) != each.branches.end()) {
            throw RepositoryRecoveryError::preflight(RepositoryRecoveryService::branchReservedMessage);
        }
    }
}

} // namespace

std::optional<std::string> RepositoryRecoveryService::existingReferenceRefusal(
    const FileURL& repositoryURL, const GitBackendDescriptor& backend, GitCommandExecuting& executor,
    const GitReferenceName& reference, std::stop_token stop) {
    const GitResponse response = executor.execute(GitRequest::references(), repositoryURL, backend, stop);
    const auto* listed = std::get_if<GitResponse::References>(&response.value());
    if (listed == nullptr) {
        throw RepositoryRecoveryError::preflight(deletedReferenceIncompleteMessage);
    }
    if (std::ranges::find(listed->references, reference.text(), &GitReference::fullName) ==
        listed->references.end()) {
        return std::nullopt;
    }
    const bool isTag = reference.text().starts_with(tagPrefix);
    const std::string_view prefix = isTag ? tagPrefix : branchPrefix;
    const std::string shortName = reference.text().substr(prefix.size());
    return isTag ? std::string(tagExistsPrefix) + shortName + std::string(tagExistsSuffix)
                 : std::string(branchExistsPrefix) + shortName + std::string(branchExistsSuffix);
}

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreDeletedReference(const RecoveryRestoreContext& context) {
    const RepositoryActivityRecord& record = context.record;
    if (!record.referenceName || !record.beforeObjectID) {
        throw RepositoryRecoveryError::unavailable(deletedReferenceIncompleteMessage);
    }
    const GitReferenceName& name = *record.referenceName;
    const bool isTag = name.text().starts_with(tagPrefix);
    // Only local branches and tags are ever deleted with a retained object; any other name (a
    // remote-tracking branch, say) is not something this restore may create, so it is refused before
    // Git rather than left for the runner to reject.
    if (!isTag && !name.text().starts_with(branchPrefix)) {
        throw RepositoryRecoveryError::unavailable(deletedReferenceIncompleteMessage);
    }
    if (!isTag) {
        requireBranchUnreserved(context, name);
    }
    // Said in words before Git is asked: Git's own refusal names a lock file.
    if (const std::optional<std::string> refusal = existingReferenceRefusal(
            context.repositoryURL, context.backend, *context.executor, name, context.stop)) {
        throw RepositoryRecoveryError::preflight(*refusal);
    }
    const RecoveryReferenceTarget target =
        isTag ? RecoveryReferenceTarget::tag(name) : RecoveryReferenceTarget::localBranch(name);
    // The all-zero expected value makes Git refuse when a reference of that name exists again, also one
    // made after the check above.
    change(context, RepositoryCommand::updateRecoveryReference(
                        RecoveryReferenceUpdate::recreating(target, *record.beforeObjectID)));
    return receipt(context, "Restored " + name.text() + " without checking it out.",
                   {RecoveryArtifactComponentKind::retainedReference});
}

} // namespace vandrel
