// Branch deletion: the candidates and the exact preview a user confirms, and the reviewed run that
// deletes branch by branch, each local tip retained first and every outcome verified by a fresh read.

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

// Row messages of the run.
constexpr std::string_view notAttemptedMessage = "Not attempted.";
// This text becomes the stop reason when closure or cancellation is noticed at the top of a turn,
// so that branch and the ones after it carry the same wording in their rows.
constexpr std::string_view cancelledBeforeBranchMessage = "Cancelled before this branch was attempted.";
constexpr std::string_view stateChangedMessage =
    "Repository state changed. Review the remaining branches again.";
constexpr std::string_view changedDuringRecoveryMessage =
    "Repository state changed during recovery preparation. Nothing was deleted.";
constexpr std::string_view remoteNotConfirmedMessage =
    "Remote deletion was not confirmed. The local branch was kept.";
constexpr std::string_view changedAfterRemoteMessage =
    "Repository state changed after remote deletion. The local branch was kept.";
constexpr std::string_view changedBeforeLocalMessage =
    "Repository state changed before local deletion. The local branch was kept.";
constexpr std::string_view localUnverifiedMessage =
    "The deletion result could not be verified. Refresh before any further action.";
constexpr std::string_view branchStillPresentMessage = "Git did not delete the reviewed branch.";
constexpr std::string_view branchAbsentUnconfirmedMessage =
    "The branch is absent, but Git did not confirm successful deletion. Review Activity before retrying.";
constexpr std::string_view changedAfterDeletionMessage =
    "The repository changed after deletion. Review the remaining branches again.";
constexpr std::string_view branchNotSafelyDeletedMessage =
    "A branch could not be safely deleted. Review the remaining branches.";
// Unlike the messages above, this one goes into the journal entry's diagnostics when the entry is
// finished as failed; the row gets its own text.
constexpr std::string_view retainedTipDiagnostics =
    "Local branch deletion was not confirmed; the retained tip is available for inspection.";
// Thrown before the first branch is touched, so it refuses the whole run and no rows are produced.
constexpr std::string_view repositoryChangedMessage =
    "The repository changed after review. Refresh the preview.";

// Refusals are shaped as a GitCommandFailure carrying the worktree-reading request, so callers and
// describeGitFailure handle them like a failed Git command although no command was run for them.
GitCommandFailure deletionRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::branchDeletionWorktrees(), std::nullopt, std::string(message));
}

// Parses the listed full name into the checked name type. A name that does not parse yields an
// empty optional, which compares unequal to any real name, so lookups written as validName(x) ==
// name simply pass over such references.
std::optional<GitReferenceName> validName(const GitReference& reference) {
    return GitReferenceName::make(reference.fullName);
}

bool contains(const std::vector<GitReferenceName>& names, const GitReferenceName& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A gone upstream still has a name, so it is returned as well; the caller must look that name up
// among the listed references before it can compare commits with it. Other upstream states give no
// name.
std::optional<GitReferenceName> upstreamReferenceOf(const BranchUpstreamState& state) {
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&state.value)) {
        return tracked->upstream;
    }
    if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state.value)) {
        return gone->upstream;
    }
    return std::nullopt;
}

BranchDeletionStepOutcome outcome(BranchDeletionStepOutcome::Value value) {
    return BranchDeletionStepOutcome{std::move(value)};
}
BranchDeletionStepOutcome notAttempted(std::string_view message) {
    return outcome(BranchDeletionStepOutcome::NotAttempted{std::string(message)});
}
BranchDeletionStepOutcome notDeleted(std::string_view message) {
    return outcome(BranchDeletionStepOutcome::NotDeleted{std::string(message)});
}
BranchDeletionStepOutcome unknown(std::string_view message) {
    return outcome(BranchDeletionStepOutcome::Unknown{std::string(message)});
}
// Unknown and NotDeleted both count as not deleted here, so an unverified step stops the run just
// as a failed one does.
bool isDeleted(const BranchDeletionStepOutcome& step) {
    return std::holds_alternative<BranchDeletionStepOutcome::Deleted>(step.value);
}

} // namespace

// ---- candidates and preview ----

BranchDeletionCandidate RepositorySession::makeBranchDeletionCandidate(const GitReference& reference,
                                                                       const BranchDeletionState& facts) {
    // Throws for a reference that cannot be deleted exactly: a name that does not parse, an object
    // ID that is not full, or a symbolic reference, which points at another reference instead of
    // holding a tip. Obstacles that may pass, such as a worktree using the branch, become blockers
    // on the returned candidate instead.
    const std::optional<GitReferenceName> name = validName(reference);
    if (!name || !isFullObjectID(reference.objectID.rawValue) || reference.symbolicTarget) {
        throw deletionRefusal(notAnExactBranchMessage);
    }
    // Local names must also pass the branch-name check after their prefix is taken off. Remote
    // branches skip that check, and other kinds, tags for example, are refused.
    if (reference.kind == GitReferenceKind::localBranch) {
        const std::optional<std::string> branch = name->localBranchName();
        if (!branch || !GitBranchName::make(*branch)) {
            throw deletionRefusal(unsupportedLocalBranchNameMessage);
        }
    } else if (reference.kind != GitReferenceKind::remoteBranch) {
        throw deletionRefusal(notAnExactBranchMessage);
    }
    BranchDeletionCandidate candidate{
        .reference = *name,
        .objectID = reference.objectID,
        .kind = reference.kind,
        .subject = reference.sync.tipSubject,
        .date = reference.sync.tipDate,
        .upstreamState = reference.sync.upstreamState,
        .reservationPaths = {},
        .blockers = {},
    };
    // An operation marker in one worktree blocks the candidate even if that worktree does not
    // reserve this branch. The flag is gathered over the whole loop so that the blocker is added
    // once, however many worktrees have markers.
    bool operationInProgress = false;
    for (const RepositoryGitLayout::Reservations& reservation : facts.reservations) {
        if (contains(reservation.branches, *name)) {
            candidate.reservationPaths.push_back(reservation.worktree.path);
            candidate.blockers.push_back(std::string(branchReservedByWorktreePrefix) +
                                         reservation.worktree.path);
        }
        operationInProgress = operationInProgress || !reservation.operationMarkers.empty();
    }
    if (operationInProgress) {
        candidate.blockers.emplace_back(activeOperationBlocksDeletionMessage);
    }
    return candidate;
}

// Lists local branches whose upstream is gone, optionally limited to one folder given as a full
// path such as refs/heads/feature. A matching branch that makeBranchDeletionCandidate refuses
// makes the whole listing throw rather than being dropped from it.
std::vector<BranchDeletionCandidate>
RepositorySession::previewBranchFolderCleanup(const std::optional<std::string>& prefix,
                                              const TaskContext& context) {
    constexpr std::string_view localPrefix = "refs/heads/";
    // The prefix test comes first because the substr call relies on it: a shorter string would
    // make substr throw out_of_range. A trailing slash is refused since the filter below adds its
    // own.
    if (prefix && (!prefix->starts_with(localPrefix) || prefix->ends_with('/') ||
                   !GitBranchName::make(prefix->substr(localPrefix.size())))) {
        throw deletionRefusal(cleanupFolderInvalidMessage);
    }
    const BranchDeletionState facts = readBranchDeletionState(context);
    std::vector<BranchDeletionCandidate> candidates;
    for (const GitReference& reference : facts.references) {
        // The added slash keeps the match at a folder boundary: with refs/heads/feature,
        // refs/heads/feature/login matches but refs/heads/feature-old does not, and neither does a
        // branch named exactly refs/heads/feature.
        if (reference.kind != GitReferenceKind::localBranch ||
            !std::holds_alternative<BranchUpstreamState::Gone>(reference.sync.upstreamState.value) ||
            (prefix && !reference.fullName.starts_with(*prefix + "/"))) {
            continue;
        }
        candidates.push_back(makeBranchDeletionCandidate(reference, facts));
    }
    return candidates;
}

// Decides whether a reference will still hold commits after the deletion. The branches to be
// deleted locally and the tracking reference that goes with the remote branch are left out,
// because history reachable just from them would be lost with them.
bool RepositorySession::isComparisonReference(const GitReference& reference,
                                              const std::vector<GitReferenceName>& leftOut,
                                              const std::optional<GitReferenceName>& further) {
    const std::optional<GitReferenceName> name = validName(reference);
    if (name && contains(leftOut, *name)) {
        return false;
    }
    if (name == further) {
        return false;
    }
    return reference.kind == GitReferenceKind::localBranch ||
           reference.kind == GitReferenceKind::remoteBranch || reference.kind == GitReferenceKind::tag;
}

// Asks Git how many commits the tip reaches that the excluded tips do not. Zero therefore means
// the tip is fully contained in them. A response of another type throws, so an unreadable count
// cannot pass for zero.
std::int64_t RepositorySession::countBranchDeletionCommits(const GitObjectID& tip,
                                                           std::vector<GitObjectID> excluding,
                                                           const TaskContext& context) {
    // The order of the excluded tips does not affect the count; sorting the by-value copy makes
    // the same set produce the same request whatever order the caller collected it in.
    std::sort(excluding.begin(), excluding.end(), [](const GitObjectID& first, const GitObjectID& second) {
        return first.text() < second.text();
    });
    const GitResponse response =
        executor_->executeWithin(GitRequest::branchDeletionCount(BranchDeletionCountRequest{
                                     .tip = tip, .excluding = std::move(excluding)}),
                                 repositoryURL_, backend_, context);
    if (const auto* count = std::get_if<GitResponse::Count>(&response.value())) {
        return count->count;
    }
    throw deletionRefusal(commitCountUnreadableMessage);
}

// Builds the exact preview from one state reading. Selections that cannot be described, such as a
// duplicate or a vanished branch, throw; choices the user can still correct are collected as
// blockers in the returned preview. The run calls this again with the same arguments and compares
// the results, so the output must depend on nothing but the arguments and the repository's state.
BranchDeletionPreview RepositorySession::previewBranchDeletion(
    const std::vector<GitReferenceName>& references, bool deleteLocal, bool deleteRemote,
    const std::optional<BranchRemoteDeletionTarget>& checkedRemote, const TaskContext& context) {
    // A repeated name would give two items for one branch, and the second would be attempted after
    // the first had already removed it. An empty selection passes this check and becomes a blocker
    // below.
    for (std::size_t index = 0; index < references.size(); ++index) {
        if (std::find(references.begin() + static_cast<std::ptrdiff_t>(index) + 1, references.end(),
                      references[index]) != references.end()) {
            throw deletionRefusal(branchSelectedTwiceMessage);
        }
    }
    const BranchDeletionState facts = readBranchDeletionState(context);
    // These pointers refer into facts.references, so facts must stay alive and unmodified until
    // the items have been built.
    std::vector<const GitReference*> selected;
    selected.reserve(references.size());
    for (const GitReferenceName& name : references) {
        const auto found =
            std::find_if(facts.references.begin(), facts.references.end(),
                         [&](const GitReference& reference) { return validName(reference) == name; });
        if (found == facts.references.end()) {
            throw deletionRefusal(selectedBranchGoneMessage);
        }
        selected.push_back(&*found);
    }

    std::vector<std::string> blockers;
    if (selected.empty()) {
        blockers.emplace_back(selectBranchMessage);
    }
    if (!deleteLocal && !deleteRemote) {
        blockers.emplace_back(chooseDeletionStepMessage);
    }
    if (selected.size() >= 2 && deleteRemote) {
        blockers.emplace_back(remoteDeletionOfSeveralMessage);
    }
    if (deleteLocal && std::any_of(selected.begin(), selected.end(), [](const GitReference* reference) {
            return reference->kind != GitReferenceKind::localBranch;
        })) {
        blockers.emplace_back(remoteBranchHasNoLocalMessage);
    }
    std::optional<BranchRemoteDeletionCandidate> remoteCandidate;
    // The remote counterpart is resolved for a single selection even if remote deletion was not
    // requested, so the preview can offer it. In that case a failure to resolve it is dropped;
    // with remote deletion requested, its redacted text becomes a blocker.
    if (selected.size() == 1) {
        try {
            // Cancellation must leave the preview at once; without this handler the catch-all
            // below would turn it into a blocker or swallow it.
            remoteCandidate = resolveRemoteDeletionCandidate(*selected.front(), facts, context);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            if (deleteRemote) {
                blockers.push_back(
                    SensitiveDataRedactor::redact(describeGitFailure(std::current_exception())));
            }
        }
    }
    if (deleteRemote) {
        if (!checkedRemote) {
            // The remote target checked earlier must equal the one resolved from the present
            // state. If the branch now resolves to a different candidate, or to none, the earlier
            // check no longer vouches for what would be deleted.
            blockers.emplace_back(checkRemoteFirstMessage);
        } else if (!remoteCandidate || checkedRemote->candidate != *remoteCandidate) {
            blockers.emplace_back(remoteTargetChangedMessage);
        }
    }

    const std::vector<GitReferenceName> deletedLocally =
        deleteLocal ? references : std::vector<GitReferenceName>{};
    const std::optional<GitReferenceName> deletedTracking =
        deleteRemote && remoteCandidate ? remoteCandidate->trackingReference : std::nullopt;
    // Tips that survive the deletion, without duplicates. All selected branches are left out
    // together: if a and b both point at a commit that nothing else reaches, deleting both reports
    // it as unique for each, whereas deleting a alone finds it through b and reports zero.
    std::vector<GitObjectID> comparisonTips;
    for (const GitReference& reference : facts.references) {
        if (isComparisonReference(reference, deletedLocally, deletedTracking) &&
            std::find(comparisonTips.begin(), comparisonTips.end(), reference.objectID) ==
                comparisonTips.end()) {
            comparisonTips.push_back(reference.objectID);
        }
    }
    // Worktree heads are added separately because a detached HEAD can keep commits reachable
    // without a branch or tag naming them.
    for (const RepositoryGitLayout::Reservations& reservation : facts.reservations) {
        if (reservation.worktree.head && std::find(comparisonTips.begin(), comparisonTips.end(),
                                                   *reservation.worktree.head) == comparisonTips.end()) {
            comparisonTips.push_back(*reservation.worktree.head);
        }
    }

    std::vector<BranchDeletionItem> items;
    items.reserve(selected.size());
    for (const GitReference* reference : selected) {
        BranchDeletionCandidate candidate = makeBranchDeletionCandidate(*reference, facts);
        BranchDeletionItem item{.candidate = candidate,
                                .comparison = std::nullopt,
                                .blockers = {},
                                .requiresRiskAcknowledgement = false};
        // Worktree and operation blockers concern the local branch, so a remote-only deletion does
        // not take them over into the item; they remain readable on the candidate.
        if (deleteLocal) {
            item.blockers = candidate.blockers;
        }
        if (deleteLocal && reference->kind == GitReferenceKind::localBranch) {
            const GitObjectID& tip = reference->objectID;
            std::vector<GitObjectID> headTips;
            if (facts.head.objectID) {
                headTips.push_back(*facts.head.objectID);
            }
            const std::int64_t headCount = countBranchDeletionCommits(tip, headTips, context);
            BranchDeletionComparison comparison{
                .headReference = facts.head.headName
                                     ? GitReferenceName::make("refs/heads/" + *facts.head.headName)
                                     : std::nullopt,
                .headOID = facts.head.objectID,
                .mergedIntoHEAD = headCount == 0,
                .upstreamReference = upstreamReferenceOf(candidate.upstreamState),
                .upstreamOID = std::nullopt,
                .mergedIntoUpstream = std::nullopt,
                .commitsNotInUpstream = std::nullopt,
                .uniqueCommitCount = 0,
            };
            std::optional<std::int64_t> upstreamCount;
            if (comparison.upstreamReference) {
                const auto upstream = std::find_if(
                    facts.references.begin(), facts.references.end(), [&](const GitReference& listed) {
                        return listed.fullName == comparison.upstreamReference->text();
                    });
                // A gone upstream is absent from the listed references, so upstreamCount stays
                // empty and the merge test further down falls back to HEAD.
                if (upstream != facts.references.end()) {
                    upstreamCount = countBranchDeletionCommits(tip, {upstream->objectID}, context);
                    comparison.upstreamOID = upstream->objectID;
                    comparison.mergedIntoUpstream = *upstreamCount == 0;
                    comparison.commitsNotInUpstream = *upstreamCount;
                }
            }
            comparison.uniqueCommitCount = countBranchDeletionCommits(tip, comparisonTips, context);
            // Being merged is judged against the upstream if it exists, otherwise against HEAD. A
            // branch three commits ahead of HEAD but fully in its surviving upstream has headCount
            // 3, upstreamCount 0 and uniqueCommitCount 0, so no acknowledgement is needed. If the
            // upstream's tracking reference is deleted too and nothing else holds those commits,
            // uniqueCommitCount becomes 3 and acknowledgement is required.
            item.requiresRiskAcknowledgement =
                comparison.uniqueCommitCount > 0 || (upstreamCount ? *upstreamCount > 0 : headCount > 0);
            item.comparison = std::move(comparison);
        }
        items.push_back(std::move(item));
    }

    // The counts came from several separate Git calls. Reading the state again and requiring
    // equality ensures that references, reservations and counts are not presented together when
    // the repository moved between those calls.
    if (readBranchDeletionState(context) != facts) {
        throw deletionRefusal(reviewFactsChangedMessage);
    }
    throwIfClosedOrCancelled(context);
    return BranchDeletionPreview{
        .canonicalRepositoryPath = standardizedResolvedURL(repositoryURL_).path(),
        .items = std::move(items),
        .deleteLocal = deleteLocal,
        .deleteRemote = deleteRemote,
        .remoteCandidate = std::move(remoteCandidate),
        .checkedRemote = checkedRemote,
        .blockers = std::move(blockers),
        .validationToken = facts.fingerprint(),
    };
}

// ---- the reviewed run ----

BranchDeletionRun RepositorySession::deleteReviewedBranches(const BranchDeletionPreview& preview,
                                                            bool acknowledged, const TaskContext& context) {
    // The workflow wrapper supplies the turn's own context, and the run must use that one instead
    // of the outer context. Success and failure both call endMutation and then
    // finishMutationExecution, so a refused run also ends its mutation before the exception
    // travels on.
    return runReviewedWorkflow<BranchDeletionRun>(
        ReviewedWorkflow::branchDeletion, context,
        [&](const UUID&, const RepositoryLeaseOwner&, const TaskContext& turn) {
            markWorkflowMutation(false);
            BranchDeletionRun result;
            try {
                result = runReviewedBranchDeletion(preview, acknowledged, turn);
            } catch (...) {
                endMutation(true);
                finishMutationExecution();
                throw;
            }
            endMutation(true);
            finishMutationExecution();
            return result;
        });
}

// Checks the confirmation against the present repository before anything is deleted. A refusal
// here throws; once the branches are being processed, a failure is reported in that branch's row
// instead.
BranchDeletionRun RepositorySession::runReviewedBranchDeletion(const BranchDeletionPreview& preview,
                                                               bool acknowledged,
                                                               const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    if (!preview.canDelete() || (preview.requiresRiskAcknowledgement() && !acknowledged)) {
        throw deletionRefusal(deletionNotAcknowledgedMessage);
    }
    std::vector<GitReferenceName> references;
    references.reserve(preview.items.size());
    for (const BranchDeletionItem& item : preview.items) {
        references.push_back(item.candidate.reference);
    }
    // The preview is rebuilt from its own inputs and compared as a whole, so a changed tip, count,
    // blocker or remote target refuses the run even if the user acknowledged the risk.
    const BranchDeletionPreview rebuilt = previewBranchDeletion(
        references, preview.deleteLocal, preview.deleteRemote, preview.checkedRemote, context);
    if (rebuilt != preview) {
        throw deletionRefusal(deletionPreviewStaleMessage);
    }
    // The state is read once more because it can change after the rebuild. This reading, matched
    // against the reviewed fingerprint, becomes the baseline that the deletions are checked
    // against.
    BranchDeletionState facts = readBranchDeletionState(context);
    if (facts.fingerprint() != preview.validationToken) {
        throw deletionRefusal(repositoryChangedMessage);
    }
    BranchDeletionRun run;
    run.result.rows =
        deleteBranchesInTurn(preview, acknowledged, std::move(facts), context, run.leftGitLocks);
    return run;
}

// Handles the branches strictly in order and returns one row per item. The expected state starts
// as the reviewed one and moves forward after each confirmed deletion, so the run's own changes
// are accepted while a foreign change stops it. Stale lock failures are handed back through
// leftGitLocks, since the rows hold just text.
std::vector<BranchDeletionRowResult>
RepositorySession::deleteBranchesInTurn(const BranchDeletionPreview& preview, bool acknowledged,
                                        BranchDeletionState expected, const TaskContext& context,
                                        std::exception_ptr& leftGitLocks) {
    std::vector<BranchDeletionRowResult> rows;
    rows.reserve(preview.items.size());
    // Once set, later branches are recorded as not attempted with this reason. With three local
    // branches where Git leaves the second in place, the rows read Deleted, NotDeleted and
    // NotAttempted.
    std::optional<std::string> stopReason;
    // The lock covers just this check and is released before any Git call that follows.
    const auto closedOrCancelled = [&] {
        Lock lock(actor_);
        return isClosed_ || context.isCancelled();
    };

    for (const BranchDeletionItem& item : preview.items) {
        const GitReferenceName& reference = item.candidate.reference;
        BranchDeletionStepOutcome local = preview.deleteLocal
                                              ? notAttempted(notAttemptedMessage)
                                              : outcome(BranchDeletionStepOutcome::NotRequested{});
        BranchDeletionStepOutcome remote = preview.deleteRemote
                                               ? notAttempted(notAttemptedMessage)
                                               : outcome(BranchDeletionStepOutcome::NotRequested{});
        if (!stopReason && closedOrCancelled()) {
            stopReason = std::string(cancelledBeforeBranchMessage);
        }
        if (stopReason) {
            rows.push_back(BranchDeletionRowResult{
                .reference = reference,
                .local = preview.deleteLocal ? notAttempted(*stopReason)
                                             : outcome(BranchDeletionStepOutcome::NotRequested{}),
                .remote = preview.deleteRemote ? notAttempted(*stopReason)
                                               : outcome(BranchDeletionStepOutcome::NotRequested{}),
            });
            continue;
        }

        const UUID operationID = UUID::random();
        // Force is set per branch, and needs both the user's acknowledgement and an item that
        // requires it. Acknowledging a mixed selection therefore does not force the branches that
        // are already merged.
        const RepositoryCommand command = RepositoryCommand::deleteVerifiedBranch(LocalBranchDeletionTarget{
            .reference = reference,
            .expectedObjectID = item.candidate.objectID,
            .force = acknowledged && item.requiresRiskAcknowledgement,
        });
        // Tells finishEntry whether there is an open journal entry. Failures before beginEntry,
        // and remote-only deletions, have none to finish; clearing the flag afterwards keeps a
        // later call from closing the same entry again.
        bool entryBegun = false;
        const auto finishEntry = [&](bool completed) {
            if (entryBegun) {
                journal_->finishEntry(
                    operationID,
                    completed ? std::nullopt : std::optional<std::string>(retainedTipDiagnostics),
                    completed ? OperationJournalOutcome::completed : OperationJournalOutcome::failed,
                    std::nullopt);
                entryBegun = false;
            }
        };
        // A mismatch throws inside the try block below, so it ends as this branch's row and the
        // stop reason instead of escaping from the run.
        const auto requireExpected = [&](std::string_view message) {
            if (readBranchDeletionState(context) != expected) {
                throw deletionRefusal(message);
            }
        };

        try {
            requireExpected(stateChangedMessage);
            if (preview.deleteLocal) {
                // The tip is retained before the journal entry opens because the entry records the
                // resulting context and manifest. If retaining fails, control goes to the outer
                // handler with nothing deleted and no entry to finish.
                const RecoveryPreparation preparation =
                    retainOriginalObject(item.candidate.objectID, reference,
                                         RecoveryArtifactKind::deletedBranch, command, operationID, context);
                journal_->beginEntry(
                    OperationJournalEntry{
                        .id = operationID,
                        .repositoryURL = repositoryURL_,
                        .command = command,
                        .originalHEAD = expected.head.objectID,
                        .recoveryPatchURL = std::nullopt,
                        .startedAt = clock_.now(),
                        .finishedAt = std::nullopt,
                        .sanitizedDiagnostics = std::nullopt,
                        .context = preparation.context,
                        .outcome = std::nullopt,
                        .result = std::nullopt,
                        .recoveryArtifact = preparation.manifest,
                    },
                    RepositoryActivitySource::user);
                entryBegun = true;
            }
            // Retaining the tip takes time, so cancellation and the repository's state are both
            // checked again before the first step that deletes something.
            if (closedOrCancelled()) {
                throw CancellationError();
            }
            requireExpected(changedDuringRecoveryMessage);

            // The remote branch goes first, so that an unconfirmed remote deletion leaves the
            // local branch in place. In that case the journal entry is closed as failed and the
            // remaining branches are not attempted.
            if (preview.deleteRemote && preview.checkedRemote) {
                remote = deleteCheckedRemoteBranch(*preview.checkedRemote, context);
                if (!isDeleted(remote)) {
                    if (preview.deleteLocal) {
                        local = notAttempted(remoteNotConfirmedMessage);
                    }
                    finishEntry(false);
                    rows.push_back({.reference = reference, .local = local, .remote = remote});
                    stopReason = std::string(remoteNotConfirmedMessage);
                    continue;
                }
                // Deleting the remote branch changes the state, so the old baseline no longer
                // fits. The new reading replaces it after matching what that one remote deletion
                // should leave behind; otherwise the later check before local deletion would
                // refuse the run's own change.
                BranchDeletionState afterRemote = readBranchDeletionState(context);
                if (!BranchDeletionState::matchesAfterRemoteDeletion(
                        afterRemote, preview.checkedRemote->candidate, expected)) {
                    throw deletionRefusal(changedAfterRemoteMessage);
                }
                expected = std::move(afterRemote);
            }
            if (!preview.deleteLocal) {
                rows.push_back({.reference = reference, .local = local, .remote = remote});
                continue;
            }

            requireExpected(changedBeforeLocalMessage);
            if (closedOrCancelled()) {
                throw CancellationError();
            }
            // Errors from the delete command are kept as text and not thrown on, because Git may
            // have removed the branch before failing. The fresh read below decides the outcome.
            // The stale lock handler must precede the catch-all to be reached.
            std::optional<std::string> commandError;
            try {
                (void)executeNamingStaleGitLocks(GitRequest::command(command), context);
            } catch (const StaleGitLockFailure& failure) {
                // The branch's row names the locks; the run's answer carries them to offer their removal.
                commandError = failure.message;
                leftGitLocks = std::current_exception();
            } catch (...) {
                commandError = describeGitFailure(std::current_exception());
            }

            const std::optional<GitResponse> verification = readReferencesForDeletionCheck();
            const auto* listed =
                verification ? std::get_if<GitResponse::References>(&verification->value()) : nullptr;
            // A failed read and a response of another type both leave listed null. Neither shows
            // whether the branch is gone, so the outcome is unknown even if the command reported
            // no error.
            if (listed == nullptr) {
                local = unknown(localUnverifiedMessage);
            } else {
                // The read and the command result are weighed together. Present means not deleted,
                // with Git's redacted error if there was one; absent with an error is unknown,
                // since something else may have removed it; absent without an error is the one
                // case recorded as Deleted.
                const bool present =
                    std::any_of(listed->references.begin(), listed->references.end(),
                                [&](const GitReference& found) { return validName(found) == reference; });
                if (present) {
                    local = notDeleted(commandError ? SensitiveDataRedactor::redact(*commandError)
                                                    : std::string(branchStillPresentMessage));
                } else if (commandError) {
                    local = unknown(branchAbsentUnconfirmedMessage);
                } else {
                    local = outcome(BranchDeletionStepOutcome::Deleted{});
                }
            }
            if (!isDeleted(local)) {
                stopReason = std::string(branchNotSafelyDeletedMessage);
                finishEntry(false);
                rows.push_back({.reference = reference, .local = local, .remote = remote});
                continue;
            }

            BranchDeletionState afterLocal = readBranchDeletionState(context);
            // Compares the new state with the old baseline minus this branch. A mismatch does not
            // undo the finding that this branch was deleted: its row and journal entry stay
            // successful, and the run stops before the next branch.
            const bool asExpected = afterLocal == expected.afterLocalDeletion(reference);
            finishEntry(true);
            rows.push_back({.reference = reference, .local = local, .remote = remote});
            if (asExpected) {
                expected = std::move(afterLocal);
            } else {
                stopReason = std::string(changedAfterDeletionMessage);
            }
        } catch (...) {
            const std::string message =
                SensitiveDataRedactor::redact(describeGitFailure(std::current_exception()));
            // An exception can also come from the state read after a verified deletion. The
            // Deleted outcome is kept then and the entry is finished as completed; otherwise the
            // local step becomes not deleted, or stays not requested. The remote outcome reached
            // so far is left as it is.
            if (!isDeleted(local)) {
                local = preview.deleteLocal ? notDeleted(message)
                                            : outcome(BranchDeletionStepOutcome::NotRequested{});
            }
            finishEntry(isDeleted(local));
            rows.push_back({.reference = reference, .local = local, .remote = remote});
            stopReason = message;
        }
    }
    return rows;
}

// An empty result means the read failed, not that the branch is absent; the caller must treat it
// as unverified.
std::optional<GitResponse> RepositorySession::readReferencesForDeletionCheck() {
    // Never stopped from the run: once Git was asked to delete, only this read tells what happened.
    try {
        return executor_->execute(GitRequest::references(), repositoryURL_, backend_, std::stop_token{});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vandrel
