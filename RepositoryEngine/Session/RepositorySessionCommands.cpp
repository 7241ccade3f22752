// The session's command road: the mutation queue, the gate of retired command forms, the route under
// the repository lease, and the runner that journals, runs, verifies and publishes one command.

#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

using Command = RepositoryCommand;

// Refusals of the command forms that only a reviewed workflow may run.
constexpr std::string_view commitCheckoutWorkflowMessage = "Use the reviewed commit checkout workflow.";
constexpr std::string_view branchDeletionWorkflowMessage =
    "Use the reviewed branch deletion workflow. Direct branch deletion is not supported.";
constexpr std::string_view verifiedTagWorkflowMessage =
    "Use the verified tag creation or publication workflow.";
constexpr std::string_view stashWorkflowMessage =
    "Use the reviewed Stashes workflow. Legacy commands are decode-only; Drop and Pop are unavailable.";
constexpr std::string_view forcePushWorkflowMessage =
    "Use the reviewed Force Push workflow. A frozen local commit and exact remote lease are required.";
constexpr std::string_view mergePushWorkflowMessage = "Use the reviewed Merge & Push workflow.";
constexpr std::string_view legacyMergeMessage =
    "Use the Merge preview or the verified active-operation actions. Legacy merge commands are decode-only.";

// Automatic fetches that cannot be checked against a silent target.
constexpr std::string_view legacyAutomaticFetchReason =
    "Legacy fetch cannot verify a silent automatic target. Use the configured upstream fetch workflow.";
constexpr std::string_view automaticFetchAllReason =
    "Automatic Fetch All requires an explicit remote policy. Use manual Fetch All.";

// Refusals of the runner's own argument checks.
constexpr std::string_view mergeCommitMessage =
    "Complete this merge from Merge in Progress. A normal Commit cannot bypass the verified merge workflow.";
constexpr std::string_view unverifiedOperationMessage =
    "Could not verify the active Git operation. Refresh before committing.";
constexpr std::string_view invalidBranchNameMessage =
    "The branch name is not valid. Review the final name before creating it.";
constexpr std::string_view invalidBranchStartPointMessage = "The branch start point is not a valid revision.";
constexpr std::string_view invalidTagNameMessage =
    "The tag name is not valid. Review the name before creating it.";
constexpr std::string_view invalidTagTargetMessage = "The tag target is not a valid revision.";
constexpr std::string_view unreadRemotesMessage =
    "Could not read this repository's remotes. Refresh and try again. Nothing was run.";
constexpr std::string_view changedTagMessage =
    "The tag changed after deletion was confirmed. Refresh Tags before deleting it.";

[[noreturn]] void refuseCommand(GitRequest request, std::string_view message) {
    throw GitCommandFailure(std::move(request), std::nullopt, std::string(message));
}

template <class Case>
bool is(const RepositoryCommand& command) {
    return std::holds_alternative<Case>(command.value);
}

// The plain remote commands hand their remote and branch texts to Git: anything but a remote's name
// and a branch's name would be read as an address or a refspec, which can delete or force-update a
// remote branch past the reviewed workflows. Checked without starting Git.
void refuseUnplainRemoteFields(const RepositoryCommand& command) {
    const auto refuseUnless = [&](bool plain) {
        if (!plain) {
            refuseCommand(GitRequest::command(command), refspecArgumentMessage);
        }
    };
    const auto plainRemote = [](const std::optional<std::string>& remote) {
        return !remote || isPlainRemoteName(*remote);
    };
    const auto plainBranch = [](const std::optional<std::string>& branch) {
        return !branch || isPlainBranchName(*branch);
    };
    const auto& value = command.value;
    if (const auto* fetch = std::get_if<Command::Fetch>(&value)) {
        refuseUnless(plainRemote(fetch->remote));
    } else if (const auto* pull = std::get_if<Command::Pull>(&value)) {
        refuseUnless(plainRemote(pull->remote) && plainBranch(pull->branch));
    } else if (const auto* push = std::get_if<Command::Push>(&value)) {
        refuseUnless(plainRemote(push->remote) && plainBranch(push->branch));
    } else if (const auto* lfsPull = std::get_if<Command::LFSPull>(&value)) {
        refuseUnless(plainRemote(lfsPull->remote));
    } else if (const auto* lfsPush = std::get_if<Command::LFSPush>(&value)) {
        refuseUnless(isPlainRemoteName(lfsPush->remote) && isPlainLFSPushReference(lfsPush->reference));
    }
}

// The remotes a command fetches from or pushes to: the one it names, or, when it names none or all of
// them, every remote (Git picks a default that only a further read could tell). No value for a
// command that reaches no remote.
struct RemoteReach {
    std::optional<std::string> name;
};

std::optional<RemoteReach> remoteReach(const RepositoryCommand& command) {
    const auto& value = command.value;
    if (const auto* fetch = std::get_if<Command::Fetch>(&value)) {
        return RemoteReach{fetch->remote};
    }
    if (const auto* pull = std::get_if<Command::Pull>(&value)) {
        return RemoteReach{pull->remote};
    }
    if (const auto* push = std::get_if<Command::Push>(&value)) {
        return RemoteReach{push->remote};
    }
    if (const auto* lfsPull = std::get_if<Command::LFSPull>(&value)) {
        return RemoteReach{lfsPull->remote};
    }
    if (const auto* lfsPush = std::get_if<Command::LFSPush>(&value)) {
        return RemoteReach{lfsPush->remote};
    }
    if (const auto* fetchTarget = std::get_if<Command::FetchTarget>(&value)) {
        const auto* remote = std::get_if<vandrel::FetchTarget::Remote>(&fetchTarget->target.value);
        return RemoteReach{remote ? std::optional<std::string>(remote->remote.text()) : std::nullopt};
    }
    if (const auto* pullTarget = std::get_if<Command::PullTarget>(&value)) {
        return RemoteReach{pullTarget->target.remoteBranch.remote.text()};
    }
    if (const auto* pushTarget = std::get_if<Command::PushTarget>(&value)) {
        return RemoteReach{pushTarget->target.remoteBranch.remote.text()};
    }
    return std::nullopt;
}

// Git hands a remote's address to its transport helper on the helper's command line, where any user
// of this computer can read it: a password in the address would be shown to all of them.
bool carriesPassword(const GitRemote& remote) {
    const auto withPassword = [](const std::vector<std::string>& addresses) {
        return std::ranges::any_of(addresses, remoteAddressCarriesPassword);
    };
    return withPassword(remote.fetchURLs) || withPassword(remote.pushURLs);
}

void applyCommandGate(const RepositoryCommand& command) {
    refuseUnplainRemoteFields(command);
    const auto& value = command.value;
    if (is<Command::CheckoutCommit>(command)) {
        refuseCommand(GitRequest::command(command), commitCheckoutWorkflowMessage);
    }
    if (is<Command::DeleteBranch>(command) || is<Command::DeleteVerifiedBranch>(command) ||
        is<Command::DeleteRemoteBranch>(command)) {
        refuseCommand(GitRequest::branchDeletionWorktrees(), branchDeletionWorkflowMessage);
    }
    if (is<Command::CreateVerifiedTag>(command) || is<Command::MoveVerifiedTag>(command) ||
        is<Command::PushTag>(command)) {
        refuseCommand(GitRequest::references(), verifiedTagWorkflowMessage);
    }
    if (is<Command::StashPush>(command) || is<Command::StashApply>(command) ||
        is<Command::StashDrop>(command)) {
        refuseCommand(GitRequest::command(command), stashWorkflowMessage);
    }
    const auto* push = std::get_if<Command::Push>(&value);
    const auto* pushTarget = std::get_if<Command::PushTarget>(&value);
    if ((push && push->forceWithLease) ||
        (pushTarget && std::holds_alternative<PushMode::ForceWithLease>(pushTarget->mode.value)) ||
        is<Command::ForcePushTarget>(command)) {
        refuseCommand(GitRequest::references(), forcePushWorkflowMessage);
    }
    if (is<Command::PushMergedCommit>(command)) {
        refuseCommand(GitRequest::operationContext(), mergePushWorkflowMessage);
    }
    if (is<Command::Merge>(command) || is<Command::MergeContinue>(command) ||
        is<Command::MergeAbort>(command)) {
        refuseCommand(GitRequest::command(command), legacyMergeMessage);
    }
}

bool isTypedMerge(const RepositoryCommand& command) {
    return is<Command::StartMerge>(command) || is<Command::CompleteMerge>(command) ||
           is<Command::AbortMerge>(command);
}

// A revision text handed to Git as it stands: never empty, never read as an option, no control bytes.
bool isUsableRevisionText(std::string_view text) {
    return !text.empty() && text.front() != '-' && !containsControlCharacter(text);
}

// The runner's checks of arguments it can verify itself. `read` runs a Git read for the session;
// `throwIfStale` is called after it, before its answer is looked at.
void checkCommandArguments(const RepositoryCommand& command,
                           const std::function<GitResponse(const GitRequest&)>& read,
                           const std::function<void()>& throwIfStale) {
    const auto& value = command.value;
    if (is<Command::Commit>(command)) {
        const GitResponse response = read(GitRequest::operationContext());
        throwIfStale();
        const auto* operation = std::get_if<GitResponse::OperationContext>(&response.value());
        if (!operation) {
            refuseCommand(GitRequest::command(command), unverifiedOperationMessage);
        }
        if (operation->context && operation->context->kind == RepositoryOperationKind::merge) {
            refuseCommand(GitRequest::command(command), mergeCommitMessage);
        }
    } else if (const auto* branch = std::get_if<Command::CreateBranch>(&value)) {
        if (!GitBranchName::make(branch->name)) {
            refuseCommand(GitRequest::command(command), invalidBranchNameMessage);
        }
        if (branch->startPoint && !isUsableRevisionText(*branch->startPoint)) {
            refuseCommand(GitRequest::command(command), invalidBranchStartPointMessage);
        }
    } else if (const auto* tag = std::get_if<Command::CreateTag>(&value)) {
        if (!GitTagName::make(tag->name)) {
            refuseCommand(GitRequest::command(command), invalidTagNameMessage);
        }
        if (tag->target && !isUsableRevisionText(*tag->target)) {
            refuseCommand(GitRequest::command(command), invalidTagTargetMessage);
        }
    } else if (const std::optional<RemoteReach> reach = remoteReach(command)) {
        const GitResponse response = read(GitRequest::remotes());
        throwIfStale();
        const auto* remotes = std::get_if<GitResponse::Remotes>(&response.value());
        if (!remotes) {
            refuseCommand(GitRequest::remotes(), unreadRemotesMessage);
        }
        const auto named = std::ranges::find(remotes->remotes, reach->name, [](const GitRemote& remote) {
            return std::optional<std::string>(remote.name);
        });
        if (reach->name && named == remotes->remotes.end()) {
            refuseCommand(GitRequest::command(command), refspecArgumentMessage);
        }
        const bool passwordReached =
            reach->name ? carriesPassword(*named) : std::ranges::any_of(remotes->remotes, carriesPassword);
        if (passwordReached) {
            refuseCommand(GitRequest::command(command), credentialRemoteAddressMessage);
        }
    } else if (const auto* deletion = std::get_if<Command::DeleteVerifiedTag>(&value)) {
        if (!isFullObjectID(deletion->expectedObjectID.rawValue)) {
            refuseCommand(GitRequest::references(), changedTagMessage);
        }
        const GitResponse response = read(GitRequest::tagDetails(deletion->reference));
        const auto* details = std::get_if<GitResponse::TagDetails>(&response.value());
        if (!details || details->details.objectID.rawValue != deletion->expectedObjectID.rawValue) {
            throw ReviewChangedRefusal(GitRequest::references(), std::string(changedTagMessage));
        }
    }
}

// How a command's Git run may leave the repository: stopped in the middle of an operation that it
// started, or of the one it resumed.
struct StopBehaviour {
    bool canStop = false;
    // The kind of operation in progress that the command resumes; absent for a command that starts one.
    std::optional<RepositoryOperationKind> resumes;
    // The command always moves on from the stopped commit (a skip): stopped at the same step of the same
    // commit, Git refused it, and that is a failure, not a new stop.
    bool movesOn = false;
};

StopBehaviour stopBehaviour(const RepositoryCommand& command) {
    const auto& value = command.value;
    if (is<Command::Pull>(command) || is<Command::PullTarget>(command) || is<Command::CherryPick>(command) ||
        is<Command::Revert>(command) || is<Command::StartMerge>(command)) {
        return {.canStop = true, .resumes = std::nullopt};
    }
    if (is<Command::CherryPickContinue>(command)) {
        return {.canStop = true, .resumes = RepositoryOperationKind::cherryPick};
    }
    if (is<Command::RevertContinue>(command)) {
        return {.canStop = true, .resumes = RepositoryOperationKind::revert};
    }
    if (is<Command::CompleteMerge>(command)) {
        return {.canStop = true, .resumes = RepositoryOperationKind::merge};
    }
    if (const auto* rebase = std::get_if<Command::Rebase>(&value)) {
        const auto& action = rebase->action.value;
        if (std::holds_alternative<RebaseAction::Start>(action) ||
            std::holds_alternative<RebaseAction::StartTarget>(action)) {
            return {.canStop = true, .resumes = std::nullopt};
        }
        if (std::holds_alternative<RebaseAction::ContinueRebase>(action)) {
            return {.canStop = true, .resumes = RepositoryOperationKind::rebase};
        }
        if (std::holds_alternative<RebaseAction::Skip>(action)) {
            return {.canStop = true, .resumes = RepositoryOperationKind::rebase, .movesOn = true};
        }
    }
    return {};
}

// Whether the operation Git shows stopped after a failed run is this command's own: Git ran a command
// that can stop, and the operation either did not exist before the run or is the one the command
// resumed. Anything else in progress (an operation left by an earlier command or by another program, a
// refusal before Git ran) is no reason to call this command's failure a pause.
bool isOwnStoppedOperation(const StopBehaviour& behaviour, bool gitRan,
                           const std::optional<std::optional<RepositoryOperationContext>>& before,
                           const RepositoryOperationContext& after) {
    if (!behaviour.canStop || !gitRan || !before) {
        return false;
    }
    if (!*before) {
        return true;
    }
    const RepositoryOperationContext& resumed = **before;
    if (behaviour.movesOn && after.step == resumed.step &&
        after.currentCommitObjectID == resumed.currentCommitObjectID) {
        return false;
    }
    return behaviour.resumes == resumed.kind && after.kind == resumed.kind &&
           after.originalHEAD == resumed.originalHEAD && after.branchReference == resumed.branchReference;
}

// Commands whose failure is journaled as such even while the repository shows an operation in progress.
bool alwaysFailsAsFailure(const RepositoryCommand& command) {
    return is<Command::DeleteVerifiedTag>(command) || is<Command::Fetch>(command) ||
           is<Command::FetchTarget>(command);
}

} // namespace

struct RepositorySession::MutationTurn {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;

    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished; });
    }
};

RepositorySnapshot
RepositorySession::runQueuedMutation(const std::function<RepositorySnapshot(const TaskContext&)>& body,
                                     const TaskContext& context, const std::function<void()>& acceptLocked) {
    std::optional<RepositorySnapshot> result;
    runQueuedTurn([&](const TaskContext& turn) { result.emplace(body(turn)); }, context, acceptLocked);
    return std::move(*result);
}

void RepositorySession::runQueuedTurn(const std::function<void(const TaskContext&)>& body,
                                      const TaskContext& context, const std::function<void()>& acceptLocked) {
    auto turn = std::make_shared<MutationTurn>();
    std::shared_ptr<MutationTurn> predecessor;
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
        if (acceptLocked) {
            acceptLocked();
        }
        predecessor = std::exchange(mutationTail_, turn);
        hasQueuedMutation_ = true;
    }
    // Ends the turn on every way out, so that the next change never waits for ever.
    struct TurnEnd {
        MutationTurn& turn;
        ~TurnEnd() { turn.finish(); }
    } const end{*turn};
    // Not interrupted by the caller's stop: a cancelled change still waits for its turn, so that the
    // changes queued after it keep their order.
    if (predecessor) {
        predecessor->wait();
        predecessor.reset();
    }
    // The change stops when its caller stops or when the session closes, whichever comes first. The
    // callbacks only signal: close() requests its stop under the actor lock.
    // What was read before the change began, or while it ran, is read again even when the watcher
    // has not reported the change yet.
    noteChangeTurn();
    struct TurnChanges {
        RepositorySession& session;
        ~TurnChanges() { session.noteChangeTurn(); }
    } const turnChanges{*this};
    std::stop_source turnStop;
    const auto stopTurn = [&turnStop] { turnStop.request_stop(); };
    const std::stop_callback callerStopped(context.stop, stopTurn);
    const std::stop_callback sessionClosed(closing_.get_token(), stopTurn);
    throwIfStopRequested(turnStop.get_token());
    body(context.withStop(turnStop.get_token()));
}

RepositorySnapshot RepositorySession::execute(const RepositoryCommand& command, bool automatic,
                                              const std::optional<WorkingCopyActionScope>& actionScope,
                                              const TaskContext& context,
                                              const std::optional<DiffRequest>& diffAfter) {
    const Date acceptedAt = clock_.now();
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            return runCommandUnderLease(command, automatic, acceptedAt, actionScope, turnContext, diffAfter);
        },
        context);
}

RepositorySnapshot RepositorySession::executeSequence(const std::vector<RepositoryCommand>& commands,
                                                      bool automatic, const TaskContext& context) {
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
        if (commands.empty()) {
            return snapshot_;
        }
    }
    const Date acceptedAt = clock_.now();
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            RepositorySnapshot result = currentSnapshot();
            for (const RepositoryCommand& command : commands) {
                throwIfStopRequested(turnContext.stop);
                result = runCommandUnderLease(command, automatic, acceptedAt, std::nullopt, turnContext);
            }
            return result;
        },
        context);
}

RepositorySnapshot
RepositorySession::runCommandUnderLease(const RepositoryCommand& command, bool automatic, Date acceptedAt,
                                        const std::optional<WorkingCopyActionScope>& actionScope,
                                        const TaskContext& context,
                                        const std::optional<DiffRequest>& diffAfter) {
    applyCommandGate(command);
    // The lease is waited for without giving up: a stopped caller finds out once it holds it.
    return mutationCoordinator_.withRepositoryLease(
        repositoryURL_,
        [&](const RepositoryLeaseOwner&) {
            return routeCommandUnderLease(command, automatic, acceptedAt, actionScope, context, diffAfter);
        },
        std::stop_token{});
}

RepositorySnapshot
RepositorySession::routeCommandUnderLease(const RepositoryCommand& command, bool automatic, Date acceptedAt,
                                          const std::optional<WorkingCopyActionScope>& actionScope,
                                          const TaskContext& context,
                                          const std::optional<DiffRequest>& diffAfter) {
    throwIfStopRequested(context.stop);
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
    }
    if (isTypedMerge(command)) {
        return performTypedMerge(command, context).snapshot;
    }
    if (automatic) {
        if (is<Command::Fetch>(command)) {
            throw AutomaticFetchUnavailable(std::string(legacyAutomaticFetchReason));
        }
        if (const auto* fetch = std::get_if<Command::FetchTarget>(&command.value)) {
            if (std::holds_alternative<FetchTarget::All>(fetch->target.value)) {
                throw AutomaticFetchUnavailable(std::string(automaticFetchAllReason));
            }
            // The gate already holds this change's queue turn and the repository lease.
            return automaticFetchContextForRemote(std::get<FetchTarget::Remote>(fetch->target.value).remote,
                                                  context);
        }
    }
    // A discard checks its scope itself, before it moves untracked files to the Trash; checking again
    // afterwards would take those very moves for a change of the working copy.
    MutationPrecondition precondition;
    if (actionScope && !is<Command::Discard>(command)) {
        precondition = [this, &actionScope](const TaskContext& checkContext) {
            verifyActionScope(actionScope, checkContext);
        };
    }
    // A user's fetch or pull of a reviewed target is booked with the shared automatic-fetch state.
    if (!automatic && (is<Command::FetchTarget>(command) || is<Command::PullTarget>(command))) {
        return dispatchCommand(command, acceptedAt, precondition, context);
    }
    return performMutation(command, automatic, std::nullopt, std::nullopt, true, precondition, actionScope,
                           context, diffAfter)
        .snapshot;
}

RepositorySession::MutationExecutionResult
RepositorySession::performMutation(const RepositoryCommand& command, bool automatic,
                                   const std::optional<OperationJournalContext>& journalContext,
                                   const std::optional<GitRequest>& request, bool refreshAfterAutomaticFetch,
                                   const MutationPrecondition& precondition,
                                   const std::optional<WorkingCopyActionScope>& discardScope,
                                   const TaskContext& context, const std::optional<DiffRequest>& diffAfter) {
    const bool isAutomaticFetch = request && request->requestCase() == GitRequest::Case::automaticFetch;
    const bool refreshAtEnd = !(automatic && isAutomaticFetch && !refreshAfterAutomaticFetch);
    const RepositoryOperationSource source =
        automatic ? RepositoryOperationSource::automatic : RepositoryOperationSource::user;
    // The generation this change's Git runs under: only its own final refresh begins after it.
    std::uint64_t runGeneration = 0;
    // Once Git ran: everything, or for an automatic fetch what it can have changed; beside it the diff
    // the caller reviews next, but only after a change that succeeded.
    const auto refreshAfterRun = [&](const TaskContext& refreshContext, bool succeeded) {
        LocalRefreshRequest refresh{.impact = RepositoryRefreshImpact::full(),
                                    .reasons = {},
                                    .automatic = automatic,
                                    .allowsDuringMutation = true};
        {
            Lock refreshLock(actor_);
            if (isAutomaticFetch) {
                refresh.impact = impactAfterAutomaticFetchLocked();
            }
        }
        if (succeeded) {
            refresh.diffRead = diffAfter;
        }
        RepositorySnapshot after = requestLocalRefresh(refresh, refreshContext);
        // A fetch wrote nothing but references and objects, and the references were read again after
        // it: what the watcher vouched for before it still stands once the change ends.
        if (isAutomaticFetch && after.generation > runGeneration && after.refreshMetadata &&
            after.refreshMetadata->successfulComponents.contains(RepositoryRefreshComponent::references)) {
            Lock refreshLock(actor_);
            turnKeepsUnchangedReads_ = true;
        }
        return after;
    };

    Lock lock(actor_);
    const auto throwIfStaleLocked = [&] {
        throwIfStopRequested(context.stop);
        if (isClosed_) {
            throw CancellationError();
        }
    };
    const auto throwIfStale = [&] {
        Lock relock(actor_);
        throwIfStaleLocked();
    };

    // Every way out finishes the mutation state; before the journal entry, a refusal or an error leaves
    // no other trace. A change that ends here with the actor lock held finishes under that lock, after
    // the refresh flag was cleared under it.
    const MutationExecutionScope mutation(*this, lock);
    const UUID operationID = UUID::random();
    throwIfStaleLocked();
    lock.unlock();
    checkCommandArguments(
        command,
        [&](const GitRequest& read) {
            return executor_->executeWithin(read, repositoryURL_, backend_, context);
        },
        throwIfStale);
    lock.lock();
    runGeneration = ++generation_;
    cancelActiveReadsLocked();
    lock.unlock();
    const RecoveryPreparation recovery = prepareRecovery(command, operationID, context);
    lock.lock();
    throwIfStaleLocked();

    // The journaled run.
    const OperationJournalEntry entry{.id = operationID,
                                      .repositoryURL = repositoryURL_,
                                      .command = command,
                                      .originalHEAD = snapshot_.status.branch.objectID,
                                      .recoveryPatchURL = std::nullopt,
                                      .startedAt = clock_.now(),
                                      .finishedAt = std::nullopt,
                                      .sanitizedDiagnostics = std::nullopt,
                                      .context = journalContext ? journalContext : recovery.context,
                                      .outcome = std::nullopt,
                                      .result = std::nullopt,
                                      .recoveryArtifact = recovery.manifest};
    lock.unlock();
    // The record of a recovery artifact is how the artifact is found again after a crash: it is synced
    // to the disk before Git changes anything. Any other record is in the journal's file when the call
    // returns, but a change that keeps no artifact does not wait for the disk, before Git or after it.
    journal_->beginEntry(entry,
                         automatic ? RepositoryActivitySource::automatic : RepositoryActivitySource::user,
                         entry.recoveryArtifact ? JournalDurability::synced : JournalDurability::written);
    lock.lock();
    if (journalContext && journalContext->merge) {
        activeMergeActivity_ = journalContext->merge;
        vandrelOperationTargetReference_ = journalContext->merge->incomingReference;
    }
    const auto operationEvent = [&](RepositoryOperationPhase phase) {
        return RepositoryEvent::operation(
            RepositoryOperationEvent::forCommand(operationID, command, source, std::move(phase)));
    };
    publishLocked(operationEvent(RepositoryOperationPhase::started()));

    const StopBehaviour behaviour = stopBehaviour(command);
    // The operation in progress right before Git ran (outer: whether it could be read).
    std::optional<std::optional<RepositoryOperationContext>> operationBefore;
    bool gitRan = false;
    // Git was ended by a signal, which leaves the lock files it held.
    bool gitStopped = false;
    std::optional<GitObjectID> verifiedMergeHEAD;
    std::exception_ptr failure;
    try {
        throwIfStaleLocked();
        lock.unlock();
        if (const std::optional<RepositoryCommand> runnable =
                validatedDiscardPaths(command, discardScope, context)) {
            if (precondition) {
                precondition(context);
            }
            throwIfStale();
            if (behaviour.canStop) {
                try {
                    const GitResponse response = executor_->executeWithin(GitRequest::operationContext(),
                                                                          repositoryURL_, backend_, context);
                    if (const auto* read = std::get_if<GitResponse::OperationContext>(&response.value())) {
                        operationBefore = read->context;
                    }
                } catch (const GitCommandFailure&) {
                    // Unknown: a failure of this run can then not be told apart from an older stop.
                }
            }
            EventStream<GitExecutionEvent> events =
                executor_->eventsMeasured(request ? *request : GitRequest::command(*runnable), repositoryURL_,
                                          backend_, context.performance);
            // However the reading ends (a stop above all), the run is over before this change ends and
            // frees its turn and the lease: a stopped Git's process group is torn down over a grace
            // period, and the next change would meet its index.lock or ref locks.
            struct RunEnd {
                EventStream<GitExecutionEvent>& events;
                ~RunEnd() { events.cancelAndWait(); }
            } const runEnd{events};
            try {
                for (;;) {
                    throwIfStopRequested(context.stop);
                    const std::optional<GitExecutionEvent> event = events.next(context.stop);
                    if (!event) {
                        break;
                    }
                    gitRan = true;
                    if (const auto* progress = std::get_if<GitExecutionEvent::Progress>(&event->value)) {
                        lock.lock();
                        publishLocked(operationEvent(RepositoryOperationPhase::progress(progress->message)));
                        if (!automatic) {
                            publishLocked(RepositoryEvent::progress(command, progress->message));
                        }
                        lock.unlock();
                    }
                }
            } catch (const GitCommandFailure& gitFailure) {
                // A run that ended with a status, or by a signal, ran even when its `started` event was
                // dropped from a full buffer; a refusal before the run has neither.
                gitRan = gitRan || gitFailure.exitCode.has_value();
                gitStopped = gitRan && !gitFailure.exitCode;
                throw;
            }
        }
        verifiedMergeHEAD = verifyMergeResult(command, context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (lock.owns_lock()) {
        lock.unlock();
    }

    // The caller may have been stopped meanwhile; the repository is still read to the end, so that the
    // result, and the pause decision after a failure, see what Git left.
    const TaskContext finalContext{.stop = {}, .performance = context.performance};
    // A merge whose Git died after it made the reviewed merge commit is a completed merge, not a pause.
    // That Git may still have held locks (HEAD.lock while its post-merge hook ran, say): they are named
    // with the result, since every later change fails on them.
    std::exception_ptr locksLeftByMerge;
    if (failure && gitRan) {
        if (std::optional<GitObjectID> made = mergeMadeDespiteFailure(command, finalContext)) {
            verifiedMergeHEAD = std::move(made);
            locksLeftByMerge = staleGitLockFailure(failure, gitStopped, finalContext);
            failure = nullptr;
        }
    }
    if (!failure) {
        RepositorySnapshot result = refreshAtEnd ? refreshAfterRun(finalContext, true) : currentSnapshot();
        const OperationJournalOutcome outcome =
            isAbortCommand(command) ? OperationJournalOutcome::aborted : OperationJournalOutcome::completed;
        const OperationJournalResult journalResult{
            .replayedCount = journalContext ? journalContext->replayCount : std::nullopt,
            .skippedCount = std::nullopt,
            .resultingHEAD = verifiedMergeHEAD ? verifiedMergeHEAD : result.status.branch.objectID};
        // An end names no artifact of its own (the beginning's record holds it): it never waits for the
        // disk, here or below.
        journal_->finishEntry(operationID, std::nullopt, outcome, journalResult, JournalDurability::written);
        lock.lock();
        publishLocked(operationEvent(RepositoryOperationPhase::completed()));
        refreshRequestedDuringMutation_ = false;
        return MutationExecutionResult{.snapshot = std::move(result),
                                       .verifiedMergeHEAD = verifiedMergeHEAD,
                                       .leftGitLocks = std::move(locksLeftByMerge)};
    }

    // Lock files a stopped Git left are named, and the failure is never taken for a pause.
    bool leftGitLocks = false;
    if (gitRan) {
        if (std::exception_ptr stale = staleGitLockFailure(failure, gitStopped, finalContext)) {
            failure = std::move(stale);
            leftGitLocks = true;
        }
    }
    const std::string description = describeGitFailure(failure);
    const RepositorySnapshot after = refreshAtEnd ? refreshAfterRun(finalContext, false) : currentSnapshot();
    lock.lock();
    if (!leftGitLocks && !alwaysFailsAsFailure(command) && after.operationContext &&
        isOwnStoppedOperation(behaviour, gitRan, operationBefore, *after.operationContext)) {
        const RepositoryOperationContext paused = after.operationContext->updated(
            RepositoryOperationContextPhase::paused, RepositoryOperationOrigin::vandrel,
            vandrelOperationTargetReference_);
        // The same snapshot with only its operation context changed: it keeps its publication revision.
        RepositorySnapshot next = snapshot_.replacingOperationContext(paused);
        snapshot_ = next;
        publishLocked(RepositoryEvent::snapshot(next), &context.performance);
        lock.unlock();
        journal_->finishEntry(operationID, description, OperationJournalOutcome::paused, std::nullopt,
                              JournalDurability::written);
        lock.lock();
        publishLocked(operationEvent(RepositoryOperationPhase::paused(description)));
        return MutationExecutionResult{
            .snapshot = snapshot_, .verifiedMergeHEAD = std::nullopt, .leftGitLocks = nullptr};
    }
    lock.unlock();
    journal_->finishEntry(operationID, description, OperationJournalOutcome::failed, std::nullopt,
                          JournalDurability::written);
    lock.lock();
    publishLocked(operationEvent(
        RepositoryOperationPhase::failed(classifyGitFailureMessage(description), description)));
    if (!automatic) {
        publishLocked(RepositoryEvent::failure(description));
    }
    std::rethrow_exception(failure);
}

void RepositorySession::beginMutation() {
    Lock lock(actor_);
    hasQueuedMutation_ = true;
    MutationExecutionScope(*this, lock).handOver();
    ++generation_;
    cancelActiveReadsLocked();
}

void RepositorySession::endMutation(bool refresh) {
    Lock lock(actor_);
    const bool wantsRefresh = refresh || refreshRequestedDuringMutation_;
    refreshRequestedDuringMutation_ = false;
    isMutationExecuting_ = false;
    if (pendingLocalRefresh_) {
        startLocalRefreshTaskIfNeededLocked();
    }
    if (!wantsRefresh || isClosed_) {
        return;
    }
    lock.unlock();
    // The flag is already clear; allowing the refresh during a mutation lets it run even when another
    // workflow of this session has entered the state meanwhile.
    (void)requestLocalRefresh(LocalRefreshRequest{.impact = RepositoryRefreshImpact::full(),
                                                  .reasons = {},
                                                  .automatic = false,
                                                  .allowsDuringMutation = true});
}

void RepositorySession::finishMutationExecution() {
    Lock lock(actor_);
    finishMutationExecutionLocked();
}

void RepositorySession::finishMutationExecutionLocked() {
    isMutationExecuting_ = false;
    if (pendingLocalRefresh_) {
        startLocalRefreshTaskIfNeededLocked();
    }
}

RepositorySession::MutationExecutionScope::MutationExecutionScope(RepositorySession& session)
    : session_(session) {
    const Lock lock(session_.actor_);
    enterLocked();
}

RepositorySession::MutationExecutionScope::MutationExecutionScope(RepositorySession& session, Lock& lock)
    : session_(session), lock_(&lock) {
    enterLocked();
}

RepositorySession::MutationExecutionScope::~MutationExecutionScope() {
    if (!finishes_) {
        return;
    }
    if (lock_ != nullptr && lock_->owns_lock()) {
        session_.finishMutationExecutionLocked();
    } else {
        session_.finishMutationExecution();
    }
}

void RepositorySession::MutationExecutionScope::enterLocked() {
    session_.isMutationExecuting_ = true;
    ++session_.mutationReadGeneration_;
}

void RepositorySession::closeCommandsLocked() {
    // The running change stops as if its caller had stopped: its Git is torn down, and the change
    // ends with a cancellation once that Git has gone. Changes already queued still come to their
    // turn one after the other and end at the closed-session check.
    closing_.request_stop();
    mutationTail_.reset();
    closeTypedMergesLocked();
}

} // namespace vandrel
