// The typed merge: starting a merge from a reviewed preview, completing or aborting a merge Git stopped,
// the check of what Git left behind, and the lookup of an open merge in the operation journal. Every
// step that acts first reads the repository again and compares it, field by field, with what the user
// reviewed; nothing the user did not see is ever merged.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

using Command = RepositoryCommand;

// The journal records looked through for an open merge: the newest of all repositories.
constexpr std::int64_t mergeActivityLookupLimit = 500;

// Throws on every call and never returns, so the code after a failed check may rely on the
// condition that was tested.
[[noreturn]] void refuse(GitRequest request, std::string_view message) {
    throw GitCommandFailure(std::move(request), std::nullopt, std::string(message));
}

// An absent message and a blank one count the same: a message of two spaces and a newline trims to
// nothing and gives false.
bool hasText(const std::optional<std::string>& message) {
    return message && !trimWhitespaceAndNewlines(*message).empty();
}

bool contains(const std::vector<GitObjectID>& objectIDs, const GitObjectID& objectID) {
    return std::find(objectIDs.begin(), objectIDs.end(), objectID) != objectIDs.end();
}

// Whether `references` hold `name` at `objectID`. Names that are not valid reference names are never
// taken for anything.
bool holdsReferenceAt(const std::vector<GitReference>& references, const GitReferenceName& name,
                      const GitObjectID& objectID) {
    return std::any_of(references.begin(), references.end(), [&](const GitReference& reference) {
        return GitReferenceName::make(reference.fullName) == name && reference.objectID == objectID;
    });
}

// A symbolic reference of that name does not count, because it only points on to another reference
// and has no fixed place of its own to merge from.
bool holdsPlainReference(const std::vector<GitReference>& references, const GitReferenceName& name) {
    return std::any_of(references.begin(), references.end(), [&](const GitReference& reference) {
        return GitReferenceName::make(reference.fullName) == name && !reference.symbolicTarget;
    });
}

// The destination, original HEAD and incoming commit a merge command must leave behind.
struct ExpectedMerge {
    // The branch HEAD must be on afterwards, for a start, a completion and an abort alike.
    GitReferenceName destination;
    // The first parent of a merge commit, and the commit HEAD must be back at after an abort.
    GitObjectID originalHEAD;
    // The second parent of a merge commit, or HEAD itself after a fast-forward.
    GitObjectID incomingCommit;
};

// Brings the three typed merge commands to one form for the checks after the run. A start takes
// its values from the reviewed target, a completion or abort from its token. Any other command
// gives nullopt, which makes verifyMergeResult and mergeMadeDespiteFailure step aside instead of
// failing.
std::optional<ExpectedMerge> expectedMerge(const RepositoryCommand& command) {
    if (const auto* start = std::get_if<Command::StartMerge>(&command.value)) {
        return ExpectedMerge{.destination = start->target.destinationReference,
                             .originalHEAD = start->target.expectedHEADObjectID,
                             .incomingCommit = start->target.incomingCommitObjectID};
    }
    // Stays null unless the command is a completion or an abort; both carry the same kind of
    // token, so one return below serves them.
    const MergeOperationToken* token = nullptr;
    if (const auto* complete = std::get_if<Command::CompleteMerge>(&command.value)) {
        token = &complete->token;
    } else if (const auto* abort = std::get_if<Command::AbortMerge>(&command.value)) {
        token = &abort->token;
    }
    if (!token) {
        return std::nullopt;
    }
    return ExpectedMerge{.destination = token->destinationReference,
                         .originalHEAD = token->originalHEADObjectID,
                         .incomingCommit = token->incomingCommitObjectID};
}

} // namespace

// ---- entry points ----

MergeExecutionResult RepositorySession::startMerge(const MergePreview& preview, MergeMode mode,
                                                   const std::optional<std::string>& message,
                                                   const TaskContext& context) {
    // Turns away a preview with nothing to merge before anything is queued. It does not replace
    // the checks in performTypedMerge, which read the repository again once it is this merge's
    // turn.
    if (!preview.canStart()) {
        refuse(GitRequest::operationContext(), MergePreview::noMergeToPerformMessage);
    }
    return runMergeCommand(Command::startMerge(preview.target, mode, message), context);
}

MergeExecutionResult RepositorySession::completeMerge(const MergeOperationToken& token,
                                                      const std::string& message,
                                                      const TaskContext& context) {
    return runMergeCommand(Command::completeMerge(token, message), context);
}

MergeExecutionResult RepositorySession::abortMerge(const MergeOperationToken& token,
                                                   const TaskContext& context) {
    return runMergeCommand(Command::abortMerge(token), context);
}

// Takes a merge command through three stages: it registers a stop source under a fresh id, waits
// for its turn in the mutation queue, then holds the repository lease while performTypedMerge
// checks and runs the command. Exceptions from any stage pass through to the caller, and the
// registration is removed on the way out.
MergeExecutionResult RepositorySession::runMergeCommand(const RepositoryCommand& command,
                                                        const TaskContext& context) {
    const UUID id = UUID::random();
    const auto stop = std::make_shared<std::stop_source>();
    {
        // The closed check and the registration share one lock, so a close made under that lock
        // either is seen here or finds the stop source in mergeTasks_ and can stop it.
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
        mergeTasks_.emplace(id, stop);
    }
    // Removes the registration on every way out, exceptions included. Its destructor takes actor_,
    // so the lock above has to be released in its own block first. If closeTypedMergesLocked has
    // already emptied the map, erasing the id does nothing.
    struct Forget {
        RepositorySession& session;
        const UUID& id;
        ~Forget() {
            Lock lock(session.actor_);
            session.mergeTasks_.erase(id);
        }
    } const forget{*this, id};
    // Stopping the caller stops the merge; closing the session stops it through its own source.
    const std::stop_callback callerStop(context.stop, [&stop] { stop->request_stop(); });
    // From here on the work listens to the merged source only, which fires for the caller's stop
    // as well as for a close. If the caller had already stopped, the callback above ran at once
    // and this token starts out stopped.
    const TaskContext mergeContext = context.withStop(stop->get_token());

    // The queue is handed only a snapshot, so the full result with its receipt is carried out
    // through this captured variable.
    std::optional<MergeExecutionResult> result;
    (void)runQueuedMutation(
        [&](const TaskContext& turnContext) {
            // The lease is waited for without giving up; a stopped merge finds out once it holds it.
            result = mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) { return performTypedMerge(command, turnContext); },
                std::stop_token{});
            return result->snapshot;
        },
        mergeContext);
    // Relies on the queued function having run whenever runQueuedMutation returns normally; a run
    // that throws never gets here.
    return std::move(*result);
}

// ---- revalidation and run ----

MergeExecutionResult RepositorySession::performTypedMerge(const RepositoryCommand& command,
                                                          const TaskContext& context) {
    // Every way out leaves the mutation state, so that a refresh that waited for it gets to run.
    const MutationExecutionScope mutation(*this);

    // The wait for the queue and the lease may have been long, so a merge stopped or closed
    // meanwhile ends here, before Git is asked anything.
    throwIfClosedOrCancelled(context);
    // This one reading feeds all the comparisons below and later becomes the session's snapshot,
    // so what was checked and what is stored are the same state.
    const MergeState state = readMergeState(context);
    // Taken from the fresh status and not from the command, so that a branch switched since the
    // review shows up as a difference.
    const GitReferenceName receivingBranch = requireMergeReceivingBranch(state.status.branch);
    const auto refuseCommand = [&command](std::string_view message) {
        refuse(GitRequest::command(command), message);
    };

    // Each accepted command fills this in, and each refusal throws, so it may be dereferenced
    // without a test after the branches below.
    std::optional<MergeActivityContext> activity;
    MergeReceiptOutcome expectedOutcome = MergeReceiptOutcome::merged;
    if (const auto* start = std::get_if<Command::StartMerge>(&command.value)) {
        const MergeTarget& target = start->target;
        // A start needs a clean state: an operation in progress or a single listed change is
        // enough to refuse it.
        if (state.operation || !state.status.changes.empty()) {
            refuseCommand(mergeNeedsCleanWorktreeMessage);
        }
        // HEAD is compared twice, through the status and through the reference list, so both must
        // agree with the reviewed commit. The full id check keeps a shortened id from passing as
        // exact. The last two conditions rule out merging a branch into itself and merging from a
        // missing or symbolic reference.
        const bool unmoved =
            receivingBranch == target.destinationReference &&
            isFullObjectID(target.expectedHEADObjectID.rawValue) &&
            state.status.branch.objectID == target.expectedHEADObjectID &&
            holdsReferenceAt(state.references, receivingBranch, target.expectedHEADObjectID) &&
            target.incomingReference != receivingBranch &&
            holdsPlainReference(state.references, target.incomingReference);
        if (!unmoved) {
            refuseCommand(mergeTargetChangedMessage);
        }
        // Both ids matter because they can differ: an annotated tag names a tag object, and the
        // commit lies behind it. If such a tag was made anew over the same commit, the commit
        // still matches but the reference object does not, and the merge is refused.
        const MergeResolvedReference resolved = resolveMergeReference(target.incomingReference, context);
        if (resolved.referenceObjectID != target.incomingReferenceObjectID ||
            resolved.commitObjectID != target.incomingCommitObjectID) {
            refuseCommand(incomingReferenceChangedMessage);
        }
        // Asks by object id and not by reference name, so the answer belongs to exactly the two
        // commits just compared.
        const GitResponse basesResponse = executor_->executeWithin(
            GitRequest::mergeBases(MergeRangeRequest{.destinationObjectID = target.expectedHEADObjectID,
                                                     .incomingObjectID = target.incomingCommitObjectID}),
            repositoryURL_, backend_, context);
        const auto* bases = std::get_if<GitResponse::ObjectIDs>(&basesResponse.value());
        // An empty list passes this test, since there is no id in it to fail; it is a valid answer
        // meaning no common history and is handled below.
        if (!bases || !std::all_of(bases->objectIDs.begin(), bases->objectIDs.end(),
                                   [](const GitObjectID& id) { return isFullObjectID(id.rawValue); })) {
            refuseCommand(mergeBasesUnreadableMessage);
        }
        const std::vector<GitObjectID>& mergeBases = bases->objectIDs;
        // The order of these cases matters. Take a line of commits A, B, C. With HEAD at C and B
        // incoming, the base is B, the incoming commit, so there is nothing to merge. With HEAD at
        // B and C incoming, the base is B, which is HEAD, so a fast-forward is possible. If both
        // sides are the same commit, both tests would hold, and this first one has to win.
        if (contains(mergeBases, target.incomingCommitObjectID)) {
            refuseCommand(incomingAlreadyIncludedMessage);
        } else if (contains(mergeBases, target.expectedHEADObjectID) &&
                   start->mode == MergeMode::fastForwardWhenPossible) {
            // No merge commit is expected here, so a missing message is accepted.
            expectedOutcome = MergeReceiptOutcome::fastForward;
        } else if (mergeBases.empty()) {
            refuseCommand(unrelatedHistoriesMessage);
        } else {
            // Also reached when HEAD is itself a merge base but the mode is not
            // fastForwardWhenPossible: a merge commit is then wanted, and it needs a message.
            if (!hasText(start->message)) {
                refuseCommand(mergeMessageRequiredMessage);
            }
            expectedOutcome = MergeReceiptOutcome::merged;
        }
        // The new correlation id is what ties a later completion or abort to this start;
        // findMergeActivity groups journal records by it.
        activity = MergeActivityContext{.correlationID = UUID::random(),
                                        .destinationReference = receivingBranch,
                                        .incomingReference = target.incomingReference,
                                        .incomingReferenceObjectID = target.incomingReferenceObjectID,
                                        .incomingCommitObjectID = target.incomingCommitObjectID,
                                        .mode = start->mode,
                                        .originalHEAD = target.expectedHEADObjectID};
    } else if (std::holds_alternative<Command::CompleteMerge>(command.value) ||
               std::holds_alternative<Command::AbortMerge>(command.value)) {
        // Null for an abort; the rest of this branch uses it to tell the two commands apart.
        const auto* complete = std::get_if<Command::CompleteMerge>(&command.value);
        const MergeOperationToken& token =
            complete ? complete->token : std::get<Command::AbortMerge>(command.value).token;
        // A token is built again from the operation Git reports now and compared as a whole with
        // the one the user holds, so a different merge, or the same merge with HEAD moved, is
        // refused. The operation is tested before it is dereferenced, and passing this check is
        // also what allows its use further down.
        const bool sameMerge =
            token.destinationReference == receivingBranch && state.operation &&
            state.operation->mergeToken(state.status.branch.objectID) == token &&
            holdsReferenceAt(state.references, receivingBranch, token.expectedHEADObjectID);
        if (!sameMerge) {
            refuseCommand(activeMergeChangedMessage);
        }
        if (complete) {
            // Only a completion needs this; an abort must work with conflicts still open. A file
            // that was staged and then edited again has a worktree status other than unmodified
            // and blocks the completion, as does an untracked file. An empty change list passes,
            // as when every conflict was settled in favour of the receiving branch.
            const bool everythingStaged =
                state.status.conflicts().empty() &&
                std::all_of(state.status.changes.begin(), state.status.changes.end(),
                            [](const WorktreeChange& change) {
                                return change.worktreeStatus == GitDeltaStatus::unmodified &&
                                       !change.isConflict && change.indexStatus != GitDeltaStatus::untracked;
                            });
            if (!everythingStaged || trimWhitespaceAndNewlines(complete->message).empty()) {
                refuseCommand(mergeCompletionNotReadyMessage);
            }
        }
        expectedOutcome = complete ? MergeReceiptOutcome::merged : MergeReceiptOutcome::aborted;

        // The merge continues the activity that started it: the one this session ran, else the one the
        // journal still holds open, else a new one (the merge was started elsewhere, or long ago).
        std::optional<MergeActivityContext> known;
        {
            // Both commits must match, since a remembered activity may belong to an earlier merge.
            // The value is copied under the lock, and the journal is searched only after the lock
            // is released.
            Lock lock(actor_);
            if (activeMergeActivity_ && activeMergeActivity_->originalHEAD == token.originalHEADObjectID &&
                activeMergeActivity_->incomingCommitObjectID == token.incomingCommitObjectID) {
                known = activeMergeActivity_;
            }
        }
        if (!known) {
            known = findMergeActivity(token, context);
        }
        // The token does not tell which mode was used or which object the reference held, so these
        // stay empty in a new activity instead of being filled with a guess.
        activity = known ? known
                         : MergeActivityContext{.correlationID = UUID::random(),
                                                .destinationReference = receivingBranch,
                                                .incomingReference = state.operation->targetReference,
                                                .incomingReferenceObjectID = std::nullopt,
                                                .incomingCommitObjectID = token.incomingCommitObjectID,
                                                .mode = std::nullopt,
                                                .originalHEAD = token.originalHEADObjectID};
    } else {
        refuseCommand(unsupportedTypedMergeMessage);
    }

    {
        // The last look at closing and cancellation before the command runs, made under the same
        // lock that replaces the snapshot.
        Lock lock(actor_);
        if (isClosed_ || context.isCancelled()) {
            throw CancellationError();
        }
        // The runner's recovery preparation compares HEAD with the snapshot; it must see what was just
        // checked, not what was last published.
        snapshot_ = mergeStateSnapshotLocked(state);
    }
    // The starting commit comes from the activity and not from the current status, so a completion
    // or abort is recorded with the same original HEAD as the merge it belongs to.
    const OperationJournalContext journalContext{.originalReference = receivingBranch,
                                                 .originalObjectID = activity->originalHEAD,
                                                 .targetReference = activity->incomingReference,
                                                 .targetObjectID = activity->incomingCommitObjectID,
                                                 .mergeBaseObjectID = std::nullopt,
                                                 .replayCount = std::nullopt,
                                                 .merge = activity};
    MutationExecutionResult run =
        performMutation(command, false, journalContext, std::nullopt, true, {}, std::nullopt, context);
    if (!run.verifiedMergeHEAD) {
        // Stopped for conflicts: the activity stays open for the completion or the abort.
        return MergeExecutionResult{.snapshot = std::move(run.snapshot), .receipt = std::nullopt};
    }
    {
        // Forgotten only once the outcome is verified. A paused run has returned above, so a
        // remembered activity is still there for the next command to match.
        Lock lock(actor_);
        activeMergeActivity_.reset();
    }
    return MergeExecutionResult{.snapshot = std::move(run.snapshot),
                                .receipt =
                                    MergeReceipt{.id = UUID::random(),
                                                 .outcome = expectedOutcome,
                                                 .destinationReference = receivingBranch,
                                                 .incomingReference = activity->incomingReference,
                                                 .incomingCommitObjectID = activity->incomingCommitObjectID,
                                                 .originalHEAD = activity->originalHEAD,
                                                 .resultingHEAD = *run.verifiedMergeHEAD},
                                .leftGitLocks = std::move(run.leftGitLocks)};
}

// The caller must hold actor_, because this reads the current snapshot_. Status, references and
// operation come from the new reading; stashes, remotes, LFS files, submodules and history are
// carried over, so the history shown can be older than the references beside it.
RepositorySnapshot RepositorySession::mergeStateSnapshotLocked(const MergeState& state) const {
    RepositorySnapshot snapshot = RepositorySnapshot::make(
        repositoryURL_, generation_, state.status, state.references, snapshot_.stashes, snapshot_.remotes,
        snapshot_.lfsFiles, snapshot_.submodules, snapshot_.historyScope, snapshot_.history, state.operation,
        clock_.now(), publicationRevision_, true, std::nullopt);
    // The submodules shown, which may still be read.
    snapshot.awaitsSubmodules = snapshot_.awaitsSubmodules;
    return snapshot;
}

// ---- verification ----

std::optional<GitObjectID> RepositorySession::verifyMergeResult(const RepositoryCommand& command,
                                                                const TaskContext& context) {
    // An empty result means that the command is not a typed merge. A merge that did not end as
    // reviewed throws instead, so the two cannot be confused.
    const std::optional<ExpectedMerge> expected = expectedMerge(command);
    if (!expected) {
        return std::nullopt;
    }
    const auto fail = [&command](std::string_view message) { refuse(GitRequest::command(command), message); };
    const MergeState state = readMergeState(context);
    // Holds for all three commands: after a start, a completion or an abort, no operation may be
    // left open.
    if (state.operation) {
        fail(mergeNotFinishedMessage);
    }
    if (requireMergeReceivingBranch(state.status.branch) != expected->destination) {
        fail(mergeNotFinishedMessage);
    }
    // Refers into the local state, which lives until the return, where the value is copied.
    const std::optional<GitObjectID>& head = state.status.branch.objectID;
    if (!head || !isFullObjectID(head->rawValue)) {
        fail(mergeNotFinishedMessage);
    }
    const auto* start = std::get_if<Command::StartMerge>(&command.value);
    // After an abort, being on the right branch is not enough: HEAD must be the very commit the
    // merge started from.
    if (std::holds_alternative<Command::AbortMerge>(command.value)) {
        if (*head != expected->originalHEAD) {
            fail(abortDidNotRestoreMessage);
        }
    } else if (!(start && start->mode == MergeMode::fastForwardWhenPossible &&
                 *head == expected->incomingCommit)) {
        // Reached for a completion, and for a start unless an allowed fast-forward put HEAD
        // exactly on the incoming commit. The parents must be these two in this order. With
        // original HEAD A and incoming B, only [A, B] passes; [B, A], [A] alone or a third parent
        // is refused.
        const GitResponse response = executor_->executeWithin(GitRequest::mergeCommitParents(*head),
                                                              repositoryURL_, backend_, context);
        const auto* parents = std::get_if<GitResponse::ObjectIDs>(&response.value());
        if (!parents || parents->objectIDs !=
                            std::vector<GitObjectID>{expected->originalHEAD, expected->incomingCommit}) {
            fail(unexpectedMergeParentsMessage);
        }
    }
    // Stored only after all checks have passed, so a failed verification leaves the earlier
    // snapshot in place. The lock is taken this late so that it is not held while Git runs.
    Lock lock(actor_);
    snapshot_ = mergeStateSnapshotLocked(state);
    return head;
}

// Looks whether the reviewed merge exists although the run reported a failure or a pause. It
// returns the verified HEAD if so, and nullopt if the report should stand. Aborts are left out,
// because they make no commit to find.
std::optional<GitObjectID> RepositorySession::mergeMadeDespiteFailure(const RepositoryCommand& command,
                                                                      const TaskContext& context) {
    const std::optional<ExpectedMerge> expected = expectedMerge(command);
    if (!expected || std::holds_alternative<Command::AbortMerge>(command.value)) {
        return std::nullopt;
    }
    try {
        const MergeState state = readMergeState(context);
        const std::optional<GitObjectID>& head = state.status.branch.objectID;
        // HEAD still at the original commit means no merge was made. An ordinary stop for
        // conflicts leaves here too, since it has not moved HEAD, and so its merge state is never
        // cleared below.
        if (!head || *head == expected->originalHEAD ||
            requireMergeReceivingBranch(state.status.branch) != expected->destination) {
            return std::nullopt;
        }
        // For example, HEAD is M with parents [A, B] while Git still lists B as the one commit
        // being merged: the merge is done and only its leftovers remain. If the kind, the list of
        // merge heads or the parents differ, the state is left untouched.
        if (state.operation) {
            // Git died between writing the merge commit and removing its merge state: that state is
            // cleared only once HEAD is exactly the reviewed merge, so a real stop is never lost.
            const bool leftByThisMerge =
                state.operation->kind == RepositoryOperationKind::merge && state.operation->merge &&
                state.operation->merge->headObjectIDs == std::vector<GitObjectID>{expected->incomingCommit};
            const GitResponse response = executor_->executeWithin(GitRequest::mergeCommitParents(*head),
                                                                  repositoryURL_, backend_, context);
            const auto* parents = std::get_if<GitResponse::ObjectIDs>(&response.value());
            if (!leftByThisMerge || !parents ||
                parents->objectIDs !=
                    std::vector<GitObjectID>{expected->originalHEAD, expected->incomingCommit}) {
                return std::nullopt;
            }
            (void)executor_->executeWithin(GitRequest::clearFinishedMerge(), repositoryURL_, backend_,
                                           context);
        }
        // Reads the repository once more, so after a clearing it also confirms that the operation
        // is gone. On success it stores the snapshot; a refusal it throws is turned into nullopt
        // below.
        return verifyMergeResult(command, context);
    } catch (const CancellationError&) {
        // A cancellation must stay one; the handler below would otherwise turn it into an ordinary
        // failed merge.
        throw;
    } catch (...) {
        // Whatever cannot be verified stays the failure (or the pause) the run reported.
        return std::nullopt;
    }
}

// ---- merge activity lookup ----

std::optional<MergeActivityContext> RepositorySession::findMergeActivity(const MergeOperationToken& token,
                                                                         const TaskContext&) {
    try {
        // The limit is shared by all repositories, so much activity elsewhere can push an older
        // pause out of the page. The merge is then not found, and the caller begins a new
        // activity.
        const ActivityPage page =
            journal_->activityPage(ActivityQuery{}, std::nullopt, mergeActivityLookupLimit);
        const std::string canonicalPath = fromRepositoryURL(repositoryURL_).canonicalPath;
        // These pointers lead into the page's records, so they are valid only while the page
        // lives; the context is copied when it is returned.
        std::vector<const RepositoryActivityRecord*> kept;
        for (const RepositoryActivityRecord& record : page.records) {
            // Destination and both commits identify the merge. The reference name and the mode are
            // not compared, so a record matches even if they differ.
            const std::optional<MergeActivityContext>& merge = record.mergeContext;
            if (record.repository.canonicalPath == canonicalPath && merge &&
                merge->destinationReference == token.destinationReference &&
                merge->originalHEAD == token.originalHEADObjectID &&
                merge->incomingCommitObjectID == token.incomingCommitObjectID) {
                kept.push_back(&record);
            }
        }
        // A merge with any record that ran on or ended is no longer open, even when an older record of it
        // shows a pause.
        std::set<UUID> closed;
        // This pass has to finish before one is chosen. If activity X has a paused and an aborted
        // record, the paused one may come first in the page, and choosing at once would reopen X.
        // An activity Y with only a paused record stays out of the set.
        for (const RepositoryActivityRecord* record : kept) {
            switch (record->outcome) {
            case RepositoryActivityOutcome::running:
            case RepositoryActivityOutcome::completed:
            case RepositoryActivityOutcome::failed:
            case RepositoryActivityOutcome::aborted:
                closed.insert(record->mergeContext->correlationID);
                break;
            // Neither outcome ends a merge, so a record like this alone leaves the activity open.
            case RepositoryActivityOutcome::paused:
            case RepositoryActivityOutcome::interrupted:
                break;
            }
        }
        // The first open activity in the page's order wins if several match the token.
        for (const RepositoryActivityRecord* record : kept) {
            if (!closed.contains(record->mergeContext->correlationID)) {
                return record->mergeContext;
            }
        }
    } catch (...) {
        // A journal that cannot be read holds no open merge the session could continue.
    }
    // Reached when nothing matches, when every match is closed and when the journal fails; the
    // caller treats the three alike.
    return std::nullopt;
}

// The caller must hold actor_. A stop request runs the callbacks registered on its token right
// here, with the lock held, so such a callback must not wait for work that needs actor_. Clearing
// the map is possible because each running merge keeps its own share of its stop source.
void RepositorySession::closeTypedMergesLocked() {
    for (auto& [id, stop] : mergeTasks_) {
        stop->request_stop();
    }
    mergeTasks_.clear();
}

} // namespace vandrel
