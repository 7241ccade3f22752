// The facts a branch deletion review rests on: five Git reads issued together, then each worktree's
// own metadata, checked against each other.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace vandrel {

namespace {

// Each refusal is filed under the worktree request, whichever check failed, and carries no exit
// code because no Git status stands behind it.
GitCommandFailure factsRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::branchDeletionWorktrees(), std::nullopt, std::string(message));
}

// Gives null when the response holds another case. Otherwise the pointer refers into the response
// itself, so the response must outlive it; the caller keeps all five answers as named locals for
// that reason.
template <class Case>
const Case* answerOf(const GitResponse& response) {
    return std::get_if<Case>(&response.value());
}

} // namespace

BranchDeletionState RepositorySession::readBranchDeletionState(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // The position in this array is the only link between a request and its answer: slot 1 is the
    // configuration, slot 3 the status. Swapping two entries here without swapping the matching
    // reads below would make the typed lookups return null and end every call in a refusal.
    std::array<ConcurrentGitRead, 5> reads{
        ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::references(), context.stop),
        ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::configuration(),
                          context.stop),
        ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::branchDeletionWorktrees(),
                          context.stop),
        ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::status(false),
                          context.stop),
        ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::ignoreCommonDirectory(),
                          context.stop),
    };
    // Taken in order; an error of one drops the others, whose destructors stop and await them.
    const GitResponse referencesAnswer = reads[0].get(context.stop);
    const GitResponse configurationAnswer = reads[1].get(context.stop);
    const GitResponse worktreesAnswer = reads[2].get(context.stop);
    const GitResponse statusAnswer = reads[3].get(context.stop);
    const GitResponse commonDirectoryAnswer = reads[4].get(context.stop);

    const auto* references = answerOf<GitResponse::References>(referencesAnswer);
    const auto* configuration = answerOf<GitResponse::Configuration>(configurationAnswer);
    const auto* worktrees = answerOf<GitResponse::BranchDeletionWorktrees>(worktreesAnswer);
    const auto* status = answerOf<GitResponse::Status>(statusAnswer);
    const auto* commonDirectory = answerOf<GitResponse::IgnoreCommonDirectory>(commonDirectoryAnswer);
    // One answer of the wrong case is enough to refuse, since the code below dereferences these
    // pointers without another check.
    if (!references || !configuration || !worktrees || !status || !commonDirectory) {
        throw factsRefusal(branchFactsUnverifiedMessage);
    }

    // Stale or unreadable worktree metadata refuses the whole read: a partial list could hide a
    // worktree that holds a branch.
    std::optional<RepositoryGitLayout> layout;
    std::vector<RepositoryGitLayout::Reservations> reservations;
    try {
        // The handler below always throws, so past the try block the layout is set and there is
        // one reservation entry for each listed worktree.
        layout = RepositoryGitLayout::resolve(repositoryURL_);
        reservations.reserve(worktrees->worktrees.size());
        for (const BranchDeletionWorktree& worktree : worktrees->worktrees) {
            reservations.push_back(RepositoryGitLayout::reservations(worktree));
        }
    } catch (const std::exception&) {
        throw factsRefusal(staleWorktreeMetadataMessage);
    }

    // Git's answer and the directory resolved from the session's own URL pass through the same
    // normalisation before they are compared as text, so a spelling difference it removes does not
    // count as a change.
    const std::string gitCommonDirectory = standardizedResolvedURL(commonDirectory->directory).path();
    const std::string ownCommonDirectory = standardizedResolvedURL(layout->commonDirectoryURL).path();
    if (gitCommonDirectory != ownCommonDirectory) {
        throw factsRefusal(sharedGitDirectoryChangedMessage);
    }
    // The metadata reads above take no stop token, so a stop or a close during them is first
    // noticed here.
    throwIfClosedOrCancelled(context);

    BranchDeletionState facts{
        .commonDirectory = ownCommonDirectory,
        .references = references->references,
        .configuration = configuration->entries,
        .reservations = std::move(reservations),
        .head = status->status.branch,
    };
    // Makes the result independent of the order in which references arrived: refs/heads/a,
    // refs/heads/b, refs/tags/a. Configuration entries are deliberately not sorted, as a later Git
    // setting can override an earlier one.
    std::stable_sort(facts.references.begin(), facts.references.end(),
                     [](const GitReference& first, const GitReference& second) {
                         return first.fullName < second.fullName;
                     });
    // After this sort, an index into the reservations no longer matches the same index in Git's
    // worktree list.
    std::stable_sort(
        facts.reservations.begin(), facts.reservations.end(),
        [](const RepositoryGitLayout::Reservations& first, const RepositoryGitLayout::Reservations& second) {
            return first.worktree.path < second.worktree.path;
        });
    return facts;
}

} // namespace vandrel
