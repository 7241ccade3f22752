/*
 * Turns the window's sync actions into repository commands and shows their outcome as a receipt or
 * an error. An action first checks whether its toolbar state is disabled, then either runs a
 * command at once or asks the user first, through the fetch chooser or an upstream draft that
 * confirmUpstreamDraft later resolves. Force push has its own path: beginForcePush prepares a
 * draft holding the reviewed target, and confirmForcePush pushes that target. Long work goes
 * through launch, whose completion may find the store gone or the operation superseded, so it
 * compares operation identifiers, generations or stop tokens before touching shared state.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Repository/RepositorySyncActionText.hpp"

// The network side of a window's actions: Fetch with its chooser, Pull and Push with the upstream
// review, the push stage of Commit & Push, and Force Push with Lease in its two steps.

namespace vandrel {

namespace {

// Both ways to fetch, the direct one and the chooser, build their command here, so they prune and
// may ask for credentials alike.
RepositoryCommand fetchCommand(const GitRemoteName& remote) {
    return RepositoryCommand::of(
        RepositoryCommand::FetchTarget{.target = FetchTarget::remote(remote),
                                       .prune = true,
                                       .credentials = CredentialInteractionPolicy::interactive});
}

// The mode is the one thing that differs between an ordinary push and one that also sets the
// upstream. Force push does not come through here; it hands its reviewed target straight to the
// session.
RepositoryCommand pushCommand(const PushTarget& target, PushMode mode) {
    return RepositoryCommand::of(RepositoryCommand::PushTarget{
        .target = target, .mode = std::move(mode), .credentials = CredentialInteractionPolicy::interactive});
}

// What the pull did, told by where it left HEAD: where it was (nothing came in), at the upstream's
// tip (a fast-forward, for either strategy), or elsewhere (a merge commit or rebased commits).
std::string pullReceiptHeadline(const RemoteBranchTarget& upstream, PullStrategy strategy,
                                const std::optional<GitObjectID>& headBefore,
                                const RepositorySnapshot& after) {
    using namespace RepositorySyncActionText;
    // Reads the snapshot taken after the pull, so the comparison needs a headBefore captured
    // before the command ran. With HEAD at a1 before: a1 after means up to date; b2 after with the
    // upstream reference also at b2 means a fast-forward; c3 after with the upstream at b2 falls
    // back to the wording of the chosen strategy.
    const std::optional<GitObjectID>& headAfter = after.status.branch.objectID;
    const std::optional<GitReferenceName> upstreamName = upstream.remoteReferenceName();
    const auto upstreamReference =
        std::find_if(after.references.begin(), after.references.end(), [&](const GitReference& reference) {
            // When the remote branch yields no valid reference name, nothing matches and the
            // search ends at end(). The fast-forward wording is then not used, even if HEAD moved.
            return upstreamName && reference.fullName == upstreamName->text();
        });
    // The headAfter test matters because two empty optionals compare equal: a branch with no
    // commit before and after would otherwise be reported as up to date.
    if (headAfter && headBefore == headAfter) {
        return std::string(alreadyUpToDatePrefix) + isolatedNameText(upstream.id());
    }
    std::string_view how = strategy == PullStrategy::rebase ? pulledWithRebase : pulledWithMerge;
    if (headAfter && upstreamReference != after.references.end() &&
        upstreamReference->objectID == *headAfter) {
        how = pulledByFastForward;
    }
    return std::string(pulledPrefix) + isolatedNameText(upstream.id()) + std::string(how);
}

std::string pushReceiptHeadline(const PushTarget& target,
                                std::string_view prefix = RepositorySyncActionText::pushedPrefix) {
    using namespace RepositorySyncActionText;
    // Falls back to the full reference text when the local reference has no branch name, so the
    // headline still names what was pushed.
    const std::optional<std::string> local = target.localReference.localBranchName();
    return std::string(prefix) + isolatedNameText(local ? *local : target.localReference.text()) +
           std::string(pushedTo) + isolatedNameText(target.remoteBranch.id());
}

} // namespace

// ---- fetch, pull and push ----

bool RepositoryStore::fetch() {
    // False means the action is disabled and nothing happened. True means it was taken up, which
    // covers both a command passed to run and a chooser that was merely opened.
    if (actionState(RepositoryToolbarAction::fetch).disabledReason) {
        return false;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    if (const std::optional<RemoteBranchTarget> upstream = sync.currentBranchUpstream()) {
        // The whole remote, not only the upstream branch.
        run(fetchCommand(upstream->remote));
        return true;
    }
    // Clears an earlier choice before the chooser appears, so a remote picked last time is not
    // carried over.
    sync.setSelectedFetchRemoteName(std::string());
    sync.setFetchChooserPresented(true);
    return true;
}

void RepositoryStore::fetchSelectedRemote() {
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    // The name is copied out before the chooser closes, so it does not depend on what closing does
    // to the selection. The chooser closes even when the fetch is then refused, since the result
    // is discarded.
    const std::string name = sync.selectedFetchRemoteName();
    sync.setFetchChooserPresented(false);
    static_cast<void>(fetchRemoteWithPruning(name));
}

bool RepositoryStore::fetchRemoteWithPruning(const std::string& remoteName) {
    // The name has to pass two tests: it must be well formed, and it must belong to a remote in
    // the current snapshot. A remote removed since the chooser opened fails the second test, and
    // no command runs.
    const std::optional<GitRemoteName> remote = GitRemoteName::make(remoteName);
    const bool known = std::any_of(snapshot_.remotes.begin(), snapshot_.remotes.end(),
                                   [&](const GitRemote& each) { return each.name == remoteName; });
    if (!remote || !known) {
        return false;
    }
    run(fetchCommand(*remote));
    return true;
}

bool RepositoryStore::pull(bool rebase) {
    if (actionState(rebase ? RepositoryToolbarAction::pullRebase : RepositoryToolbarAction::pullMerge)
            .disabledReason) {
        return false;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    const PullStrategy strategy = rebase ? PullStrategy::rebase : PullStrategy::merge;
    // With an upstream the pull runs directly. Without one, the strategy travels inside the draft
    // intent, so confirmUpstreamDraft can set the upstream and then pull the way the user first
    // asked.
    if (const std::optional<RemoteBranchTarget> upstream = sync.currentBranchUpstream()) {
        // The commit HEAD points at is copied into the callback here, before the command starts.
        // Reading it inside the callback would compare the new state with itself.
        runWithSyncReceipt(RepositoryCommand::of(RepositoryCommand::PullTarget{
                               .target = PullTarget{.remoteBranch = *upstream, .strategy = strategy},
                               .credentials = CredentialInteractionPolicy::interactive}),
                           [upstream = *upstream, strategy,
                            before = snapshot_.status.branch.objectID](const RepositorySnapshot& after) {
                               return pullReceiptHeadline(upstream, strategy, before, after);
                           });
        return true;
    }
    sync.presentUpstreamDraft(UpstreamDraftIntent{UpstreamDraftIntent::Pull{strategy}});
    return true;
}

bool RepositoryStore::push() {
    if (actionState(RepositoryToolbarAction::push).disabledReason) {
        return false;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    const std::optional<GitReference> branch = sync.currentBranch();
    // A gone upstream is tested before the push target, so a branch whose remote counterpart
    // disappeared goes to the review instead of being pushed straight away. A branch with neither
    // a gone upstream nor a push target is offered for publishing.
    if (branch && std::holds_alternative<BranchUpstreamState::Gone>(branch->sync.upstreamState.value)) {
        sync.presentUpstreamDraft(UpstreamDraftIntent{UpstreamDraftIntent::Republish{}});
    } else if (const std::optional<PushTarget> target = sync.currentPushTarget()) {
        runWithSyncReceipt(
            pushCommand(*target, PushMode::normal()),
            [headline = pushReceiptHeadline(*target)](const RepositorySnapshot&) { return headline; });
    } else {
        sync.presentUpstreamDraft(UpstreamDraftIntent{UpstreamDraftIntent::Publish{}});
    }
    return true;
}

void RepositoryStore::runWithSyncReceipt(
    const RepositoryCommand& command,
    std::function<std::optional<std::string>(const RepositorySnapshot&)> headline) {
    // The receipt of an earlier command would read as this one's while it runs or when it fails.
    operationPresentation_->clearReceipts();
    // The callback holds the presentation weakly, so a running command does not keep it alive. If
    // it is gone by the time the command succeeds, the headline is not even computed; a headline
    // function may also return nothing to leave out the receipt.
    const std::weak_ptr<RepositoryOperationPresentation> presentation = operationPresentation_;
    run(command, RunOptions{.onSuccessWithSnapshot = [presentation, headline = std::move(headline)](
                                                         const RepositorySnapshot& after) {
            const auto held = presentation.lock();
            std::optional<std::string> text = held ? headline(after) : std::nullopt;
            if (text) {
                held->setSyncReceipt(SyncReceipt{.id = UUID::random(), .headline = std::move(*text)});
            }
        }});
}

// ---- the upstream review ----

void RepositoryStore::confirmUpstreamDraft() {
    if (isUIOwnerClosed_) {
        return;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    // A local copy, so the intent reference taken from it below stays valid after the store's
    // pending draft is cleared.
    const std::optional<UpstreamDraft> draft = sync.pendingUpstreamDraft();
    if (!draft) {
        return;
    }
    const std::optional<RemoteBranchTarget> target = sync.draftRemote(*draft);
    if (!target) {
        return;
    }
    const PushTarget destination{.localReference = draft->localReference, .remoteBranch = *target};
    const auto& intent = draft->intent.value;
    if (std::holds_alternative<UpstreamDraftIntent::PublishAfterCommit>(intent)) {
        // The commit waiting for this review must still be the current submission, and the review
        // must be the one opened for it. Otherwise the confirmation belongs to a superseded
        // commit, and nothing is changed.
        const std::shared_ptr<const PendingCommitSubmission> pending = pendingCommitSubmission_;
        if (!pending || !isCurrentCommitSubmission(*pending) || pendingCommitUpstreamReviewID_ != draft->id) {
            return;
        }
        // The pending submission is shared as const, so the push command is added to a copy, which
        // then replaces the original. The review state is cleared and the new submission stored
        // before startCommitSubmission is called with it.
        PendingCommitSubmission withPush = *pending;
        withPush.pushCommand = pushCommand(destination, PushMode::setUpstream());
        auto submission = std::make_shared<const PendingCommitSubmission>(std::move(withPush));
        sync.setPendingUpstreamDraft(std::nullopt);
        assign(pendingCommitUpstreamReviewID_, std::optional<UUID>(), Change::activity);
        pendingCommitSubmission_ = submission;
        announce(Change::activity);
        startCommitSubmission(submission);
        return;
    }
    // Publishing and republishing run the same push, which also records the upstream, and both use
    // the published wording.
    if (std::holds_alternative<UpstreamDraftIntent::Publish>(intent) ||
        std::holds_alternative<UpstreamDraftIntent::Republish>(intent)) {
        sync.setPendingUpstreamDraft(std::nullopt);
        runWithSyncReceipt(
            pushCommand(destination, PushMode::setUpstream()),
            [headline = pushReceiptHeadline(destination, RepositorySyncActionText::publishedPrefix)](
                const RepositorySnapshot&) { return headline; });
        return;
    }
    // A remote name Git accepts can still make the remote-tracking name invalid; setting the upstream to
    // nothing would unset it, so the review stays open instead.
    const std::optional<GitReferenceName> upstream = target->remoteReferenceName();
    if (!upstream) {
        return;
    }
    sync.setPendingUpstreamDraft(std::nullopt);
    const RepositoryCommand setUpstream = RepositoryCommand::of(
        RepositoryCommand::SetUpstream{.local = draft->localReference, .upstream = *upstream});
    // The upstream is set first and the pull follows in the same sequence, so the pull starts with
    // the upstream in place. For an intent that is neither a push nor a pull, setting the upstream
    // is the whole job.
    if (const auto* pull = std::get_if<UpstreamDraftIntent::Pull>(&intent)) {
        runSequence(
            {setUpstream, RepositoryCommand::of(RepositoryCommand::PullTarget{
                              .target = PullTarget{.remoteBranch = *target, .strategy = pull->strategy},
                              .credentials = CredentialInteractionPolicy::interactive})});
        return;
    }
    run(setUpstream);
}

void RepositoryStore::dismissUpstreamDraft() {
    if (isUIOwnerClosed_) {
        return;
    }
    // A review identifier means a commit is waiting on this draft, so its submission, any deferred
    // review and its presentation must go too. Left behind, the submission would make runSequence
    // refuse all later work. For other drafts, clearing the pending draft is enough.
    if (pendingCommitUpstreamReviewID_) {
        // The submitted commit is dropped without being made; the composer keeps its draft.
        pendingCommitSubmission_.reset();
        assign(pendingCommitUpstreamReviewID_, std::optional<UUID>(), Change::activity);
        assign(deferredCommitUpstreamReview_, std::optional<UpstreamDraft>(), Change::activity);
        if (commitSubmissionPresentation_) {
            commitSubmissionPresentation_->cancel();
            commitSubmissionPresentation_.reset();
        }
        announce(Change::activity);
    }
    subStores_.sync->setPendingUpstreamDraft(std::nullopt);
}

void RepositoryStore::runSequence(std::vector<RepositoryCommand> commands, std::function<void()> onSuccess) {
    // Refuses silently: no error is shown and onSuccess is not called. A waiting commit or stash
    // work blocks the sequence, and so does an empty command list.
    if (isUIOwnerClosed_ || pendingCommitSubmission_ || subStores_.stashes->hasOpenReview() ||
        subStores_.stashes->isPerforming() || commands.empty()) {
        return;
    }
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    assign(progressMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    // Remembered apart from the current operation, so isRunningMultiStepOperation can tell a
    // sequence from a single command.
    multiStepOperationID_ = operationID;
    const UUID inFlightToken = UUID::random();
    RepositoryOperationsInFlight::shared().insert(inFlightToken);
    // The operation's own token only marks it superseded; the session's steps run under a token that only
    // closing the window stops, so that "set the upstream, then pull" never stops between its steps.
    const std::stop_token stop = operation_.renew();
    const std::stop_token steps = multiStepOperations_.get_token();
    launch(
        steps,
        [session = session_, commands = std::move(commands)](std::stop_token token) {
            static_cast<void>(
                session->executeSequence(commands, false, TaskContext{}.withStop(std::move(token))));
        },
        [operationID, inFlightToken, stop, onSuccess = std::move(onSuccess)](RepositoryStore* store,
                                                                             std::exception_ptr error) {
            // Comes before any early return, because the token must be removed even when the
            // window is gone or another operation has taken over; otherwise the sequence would
            // count as in flight for good.
            RepositoryOperationsInFlight::shared().remove(inFlightToken);
            // Compares identifiers first because a later sequence may have stored its own;
            // clearing that would make the later one look finished. This also runs for a
            // superseded sequence, which the check below then stops from touching loading or error
            // state.
            if (store != nullptr && store->multiStepOperationID_ == operationID) {
                store->multiStepOperationID_.reset();
            }
            if (store == nullptr || stop.stop_requested() || !store->isOperationCurrent(operationID)) {
                return;
            }
            store->assign(store->isLoading_, false, Change::activity);
            if (!error) {
                store->assign(store->progressMessage_, std::optional<std::string>(), Change::activity);
                if (onSuccess) {
                    onSuccess();
                }
            } else if (!isCancellation(error)) {
                store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                              Change::activity);
            }
        });
}

bool RepositoryStore::isRunningMultiStepOperation() const {
    // The identifier alone is not enough: a superseded sequence keeps it until its completion
    // runs, and by then the operation is no longer current.
    return multiStepOperationID_ && isOperationCurrent(*multiStepOperationID_);
}

// ---- the push stage of Commit & Push ----

void RepositoryStore::beginCommitPush(const PendingCommitSubmission& submission, const UUID& operationID) {
    // Both the operation and the submission must still be current, so a late call from an
    // abandoned commit cannot turn the loading state back on.
    if (!isOperationCurrent(operationID) || !isCurrentCommitSubmission(submission)) {
        return;
    }
    assign(isLoading_, true, Change::activity);
    assign(progressMessage_, std::optional(std::string(RepositorySyncActionText::pushingCommittedChanges)),
           Change::activity);
}

// ---- force push with lease ----

bool RepositoryStore::beginForcePush() {
    if (actionState(RepositoryToolbarAction::forcePush).disabledReason) {
        return false;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    const std::optional<PushTarget> target = sync.currentPushTarget();
    const std::optional<GitReference> branch = sync.currentBranch();
    if (!target || !branch) {
        return false;
    }
    // The commit under review is fixed here. It goes to the session with the target and is
    // compared again once the review returns.
    const GitObjectID localObjectID = branch->objectID;
    assign(isForcePushPresented_, true, Change::activity);
    assign(isPreparingForcePush_, true, Change::activity);
    assign(forcePushError_, std::optional<std::string>(), Change::activity);
    // Drops any earlier draft, so confirmForcePush finds nothing to push until this preparation
    // succeeds.
    sync.setPendingForcePushDraft(std::nullopt);
    // Each preparation takes a new number. If the first got 4 and the user starts again, the
    // second gets 5, and the first one's completion sees that 5 is not 4 and returns without
    // touching the newer state.
    const std::uint64_t generation = ++forcePushPreparationGeneration_;
    // An earlier preparation is left to finish: its generation voids its result.
    forcePushPreparation_.stop = std::stop_source();
    forcePushPreparation_.running = true;
    const std::stop_token stop = forcePushPreparation_.stop.get_token();
    // Carries the review from the first lambda to the completion, which otherwise receives only
    // the store and an exception.
    auto reviewed = std::make_shared<std::optional<ForcePushTarget>>();
    launch(
        stop,
        [session = session_, target = *target, localObjectID, reviewed](std::stop_token token) {
            *reviewed =
                session->reviewForcePush(target, localObjectID, TaskContext{}.withStop(std::move(token)));
        },
        [generation, stop, reviewed, target = *target, localObjectID](RepositoryStore* store,
                                                                      std::exception_ptr error) {
            if (store == nullptr || stop.stop_requested() || !store->isForcePushPresented_ ||
                store->forcePushPreparationGeneration_ != generation) {
                return;
            }
            store->forcePushPreparation_.running = false;
            store->assign(store->isPreparingForcePush_, false, Change::activity);
            if (error || !*reviewed) {
                store->assign(store->forcePushError_, std::optional(describeException(error, "")),
                              Change::activity);
                return;
            }
            RepositorySyncStoreInterface& sync = *store->subStores_.sync;
            const std::optional<PushTarget> current = sync.currentPushTarget();
            const std::optional<GitReference> branch = sync.currentBranch();
            // The branch may have moved while the remote was being read. If the review covered
            // commit a1 and the branch is now at b2, or the push target differs, no draft is
            // stored and the user is told the branch changed.
            if (!current || *current != target || !branch || branch->objectID != localObjectID) {
                store->assign(
                    store->forcePushError_,
                    std::optional(std::string(RepositorySyncActionText::branchChangedWhilePreparing)),
                    Change::activity);
                return;
            }
            // The first dereference goes through the shared pointer, the second through the
            // optional, which is known to be filled because the empty case returned above.
            const ForcePushTarget& confirmed = **reviewed;
            sync.setPendingForcePushDraft(
                ForcePushDraft{.id = UUID::random(),
                               .target = target,
                               .localObjectID = localObjectID,
                               .expectedRemoteObjectID = confirmed.expectedRemoteObjectID,
                               .fetchedAt = SystemClock::shared().now(),
                               .confirmedTarget = confirmed});
            store->announce(Change::activity);
        });
    return true;
}

void RepositoryStore::cancelForcePushPreparation() {
    // Raising the generation voids a completion still on its way, in addition to the stop request.
    // confirmForcePush relies on this method too, to close the presentation and discard the draft.
    ++forcePushPreparationGeneration_;
    forcePushPreparation_.cancel();
    assign(isPreparingForcePush_, false, Change::activity);
    assign(isForcePushPresented_, false, Change::activity);
    assign(forcePushError_, std::optional<std::string>(), Change::activity);
    subStores_.sync->setPendingForcePushDraft(std::nullopt);
}

void RepositoryStore::confirmForcePush() {
    // Returns before the draft is touched, so when other work is running or the repository is in
    // the middle of an operation, the draft stays and can be confirmed later.
    if (isUIOwnerClosed_ || !isForcePushPresented_ || isLoading_ || isBusy() || snapshot_.operationContext) {
        return;
    }
    const std::optional<ForcePushDraft> draft = subStores_.sync->pendingForcePushDraft();
    if (!draft || !draft->confirmedTarget) {
        return;
    }
    // Clears the store's draft, so the rest of the method works from the local copy taken above.
    cancelForcePushPreparation();
    // The receipt of an earlier command would read as this one's while it runs or when it fails.
    operationPresentation_->clearReceipts();
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    const UUID inFlightToken = UUID::random();
    RepositoryOperationsInFlight::shared().insert(inFlightToken);
    auto result = std::make_shared<std::optional<ForcePushResult>>();
    const std::stop_token stop = operation_.renew();
    launch(
        stop,
        [session = session_, target = *draft->confirmedTarget, result](std::stop_token token) {
            // Exactly the reviewed push: the lease is the remote tip read while preparing.
            *result = session->executeForcePush(target, TaskContext{}.withStop(std::move(token)));
        },
        [operationID, inFlightToken, stop, result,
         headline = pushReceiptHeadline(draft->confirmedTarget->pushTarget,
                                        RepositorySyncActionText::forcePushedPrefix)](
            RepositoryStore* store, std::exception_ptr error) {
            // Removed before the checks, as in runSequence, so a closed window or a superseded
            // push does not leave its token registered.
            RepositoryOperationsInFlight::shared().remove(inFlightToken);
            if (store == nullptr || !store->isOperationCurrent(operationID)) {
                return;
            }
            if (!error && stop.stop_requested()) {
                return;
            }
            store->assign(store->isLoading_, false, Change::activity);
            store->assign(store->progressMessage_, std::optional<std::string>(), Change::activity);
            if (error) {
                store->showFailure(error);
            } else if (*result) {
                // A push can finish without throwing and still carry a message. That text is shown
                // as an error, and the receipt appears only when there is none.
                if (std::optional<std::string> message = (*result)->message()) {
                    store->assign(store->errorMessage_, std::move(message), Change::activity);
                } else {
                    store->operationPresentation_->setSyncReceipt(
                        SyncReceipt{.id = UUID::random(), .headline = headline});
                }
            }
        });
}

} // namespace vandrel
