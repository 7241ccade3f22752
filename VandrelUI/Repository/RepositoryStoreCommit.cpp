/*
 * Takes a commit from the draft the user edits to the finished commit and optional push, and reads
 * the Git configuration that supplies the identity. Submitting freezes the draft into a pending
 * submission, which may first wait for a palette to close or for an upstream to be chosen; then
 * the commit runs, the draft is emptied and the push follows. Each later step asks whether that
 * submission is still the pending one, so work left from an older one has no effect. Configuration
 * reads use a revision counter in the same way.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Repository/RepositorySyncActionText.hpp"

#include <QPointer>
#include <algorithm>
#include <cctype>

namespace vandrel {
namespace {

// Compares byte by byte, and texts of different length are unequal. The cast matters because
// `std::tolower` is undefined for a negative `char`, which a byte outside ASCII can be.
bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// No branch at all counts as not gone, so a caller has to handle a missing branch by other means;
// `submitCommit` does so through the missing push target.
bool upstreamIsGone(const std::optional<GitReference>& branch) {
    return branch && std::holds_alternative<BranchUpstreamState::Gone>(branch->sync.upstreamState.value);
}

} // namespace

// ---- the draft ----

void RepositoryStore::assignDraft(auto& field, auto value) {
    // An equal value leaves the revision alone, so a text field that writes back the same text
    // does not count as an edit.
    if (field == value) {
        return;
    }
    field = std::move(value);
    // `consumeCommitDraft` empties several fields at once and raises the revision itself, so
    // counting is held back during that reset.
    if (!isResettingConsumedCommitDraft_) {
        ++commitDraftRevision_;
    }
    announce(Change::activity);
}

void RepositoryStore::setCommitMessage(std::string message) {
    assignDraft(commitMessage_, std::move(message));
}

void RepositoryStore::setAmend(bool amend) {
    assignDraft(amend_, amend);
}

void RepositoryStore::setPushAfterCommit(bool pushAfterCommit) {
    assignDraft(pushAfterCommit_, pushAfterCommit);
}

void RepositoryStore::setCommitIdentityOverride(std::optional<GitIdentity> identity) {
    // Identity edits have a counter of their own beside the draft's. The comparison has to come
    // before `assignDraft`, which stores the new value and would make the two equal.
    if (identity != commitIdentityOverride_ && !isResettingConsumedCommitDraft_) {
        ++commitIdentityEditRevision_;
    }
    assignDraft(commitIdentityOverride_, std::move(identity));
}

void RepositoryStore::setCommitComposerExpanded(bool expanded) {
    if (isUIOwnerClosed_ || expanded == commitComposerExpanded_) {
        return;
    }
    // The field changes before the choice is stored, and the early return above keeps an unchanged
    // value from being stored again.
    assign(commitComposerExpanded_, expanded, Change::settings);
    if (persistCommitComposerExpanded_) {
        persistCommitComposerExpanded_(expanded);
    }
}

// ---- action state ----

std::string RepositoryStore::receivingBranchName() const {
    // Three cases: no head name known, the special name for a detached head, and a branch name,
    // which is returned unchanged.
    const std::optional<std::string>& head = snapshot_.status.branch.headName;
    if (!head) {
        return std::string(CommitActionText::unknownBranch);
    }
    if (*head == BranchState::detachedHeadName) {
        return std::string(CommitActionText::detachedHead);
    }
    return *head;
}

// Holds the two obstacles that `submitCommit` also shows as an error, which is why they are kept
// apart from the other reasons in `commitActionState`. A merge in progress is named before unsaved
// conflict results.
std::optional<std::string> RepositoryStore::commitBlocker() const {
    if (snapshot_.operationContext && snapshot_.operationContext->kind == RepositoryOperationKind::merge) {
        return std::string(CommitActionText::completeMergeFirst);
    }
    if (hasUnsavedConflictResult() || !conflictDrafts_.entries.empty()) {
        return std::string(CommitActionText::unsavedResultDrafts);
    }
    return std::nullopt;
}

CommitActionState RepositoryStore::commitActionState() const {
    // The first reason that applies is the one shown, so the order is part of the behaviour. With
    // nothing staged and an empty message, the user reads about staging first, and about the
    // message once something is staged.
    const auto reason = [&]() -> std::optional<std::string> {
        const auto text = [](std::string_view sentence) { return std::optional(std::string(sentence)); };
        if (isUIOwnerClosed_) {
            return text(CommitActionText::windowClosed);
        }
        if (isRepositoryMissing_) {
            return text(RepositoryActionText::repositoryMissing);
        }
        if (pendingCommitSubmission_) {
            // The same pending submission can be in two states: waiting for the user to confirm
            // where to push, or running.
            return text(pendingCommitUpstreamReviewID_ ? CommitActionText::confirmPushDestination
                                                       : CommitActionText::submissionRunning);
        }
        if (std::optional<std::string> blocker = commitBlocker()) {
            return blocker;
        }
        if (isUpdatingCommitIdentity_) {
            return text(CommitActionText::identityUpdating);
        }
        if (isLoading_ || isBusy()) {
            return text(CommitActionText::operationRunning);
        }
        if (hasOpenRepositoryAction()) {
            return text(CommitActionText::repositoryActionOpen);
        }
        // Asked before the staged changes are looked at: a status that has not been read would
        // otherwise be reported as nothing staged.
        if (!snapshot_.isStatusLoaded()) {
            return text(CommitActionText::statusLoading);
        }
        if (snapshot_.status.stagedChanges().empty()) {
            return text(CommitActionText::nothingStaged);
        }
        // A message of spaces and line breaks counts as missing, in step with `submitCommit`,
        // which commits the trimmed text.
        if (trimWhitespaceAndNewlines(commitMessage_).empty()) {
            return text(CommitActionText::messageMissing);
        }
        // An override is enough by itself. Without one, the configuration has to yield a complete
        // name and email.
        if (!commitIdentityOverride_ && !configuredIdentity()) {
            return text(CommitActionText::identityMissing);
        }
        return std::nullopt;
    };
    return CommitActionState{
        .primaryTitle = std::string(pushAfterCommit_ ? CommitActionText::commitAndPushTitle
                                                     : CommitActionText::commitTitle),
        .disabledReason = reason(),
        // As the Staged list counts: a conflicted file is listed with the conflicts, not as staged.
        .stagedCount = std::ranges::count_if(
            snapshot_.status.changes.vector(),
            [](const WorktreeChange& change) { return !change.isConflict && change.isStaged(); }),
        .receivingBranch = receivingBranchName(),
        .isSubmitting = pendingCommitSubmission_ != nullptr,
        .submittedSummary =
            pendingCommitSubmission_ ? std::optional(pendingCommitSubmission_->summary()) : std::nullopt};
}

// ---- submission ----

bool RepositoryStore::isCurrentCommitSubmission(const PendingCommitSubmission& submission) const {
    // Compares identifiers, so a completion that holds an old submission is recognised after a new
    // one has taken its place. Once a submission is cleared this is false for it, which makes a
    // second clear harmless.
    return !isUIOwnerClosed_ && submission.uiOwnerID == uiOwnerID_ && pendingCommitSubmission_ &&
           pendingCommitSubmission_->id == submission.id;
}

// Freezes the draft and starts the commit, at once or after `presentationDelay`. When a push is
// wanted but has no usable target, the upstream choice is presented first, and this call returns
// without starting the commit.
void RepositoryStore::submitCommit(std::chrono::milliseconds presentationDelay) {
    // The same rules that disable the button are applied again, so a call from elsewhere cannot
    // get past them. This also refuses a second submission while one is pending.
    if (commitActionState().disabledReason) {
        if (isUIOwnerClosed_) {
            return;
        }
        // Of all the reasons, just the two blockers become an error message; the others remain
        // visible as the disabled reason.
        if (std::optional<std::string> blocker = commitBlocker()) {
            assign(errorMessage_, std::move(blocker), Change::activity);
        }
        return;
    }
    const std::string message(trimWhitespaceAndNewlines(commitMessage_));
    std::optional<GitIdentity> identity =
        commitIdentityOverride_ ? commitIdentityOverride_ : configuredIdentity();
    if (!identity) {
        return;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    std::optional<RepositoryCommand> pushCommand;
    // An upstream that is gone is treated like a missing one: no push command is made, and the
    // user is asked for a destination further down.
    if (pushAfterCommit_ && !upstreamIsGone(sync.currentBranch())) {
        if (const std::optional<PushTarget> target = sync.currentPushTarget()) {
            pushCommand = RepositoryCommand::of(
                RepositoryCommand::PushTarget{.target = *target,
                                              .mode = PushMode::normal(),
                                              .credentials = CredentialInteractionPolicy::interactive});
        }
    }
    // A constant copy of everything the commit needs, so editing the draft while it runs does not
    // alter what is committed. The draft revision is kept with it to tell afterwards whether such
    // an edit took place.
    auto submission = std::make_shared<const PendingCommitSubmission>(
        PendingCommitSubmission{.id = UUID::random(),
                                .uiOwnerID = uiOwnerID_,
                                .draftRevision = commitDraftRevision_,
                                .commitCommand = RepositoryCommand::of(RepositoryCommand::Commit{
                                    .message = message, .amend = amend_, .identity = identity}),
                                .pushCommand = pushCommand,
                                .message = message,
                                .amend = amend_,
                                .identity = *identity,
                                .pushAfterCommit = pushAfterCommit_,
                                .receivingBranch = receivingBranchName()});
    // Set before the upstream draft is presented, so that from here on `commitActionState` reports
    // a submission and refuses another.
    pendingCommitSubmission_ = submission;
    announce(Change::activity);

    if (pushAfterCommit_ && !pushCommand) {
        sync.presentUpstreamDraft(UpstreamDraftIntent{UpstreamDraftIntent::PublishAfterCommit{}});
        const std::optional<UpstreamDraft> draft = sync.pendingUpstreamDraft();
        // Presenting can fail to produce a draft, or a draft for another purpose may be there.
        // Just one made for publishing after a commit is tied to this submission, by its
        // identifier.
        if (draft && std::holds_alternative<UpstreamDraftIntent::PublishAfterCommit>(draft->intent.value)) {
            assign(pendingCommitUpstreamReviewID_, std::optional(draft->id), Change::activity);
            if (presentationDelay > std::chrono::milliseconds{0}) {
                // The draft is set aside before it is taken from the sync store, and
                // `resumeCommitSubmission` puts it back when the delay has passed.
                assign(deferredCommitUpstreamReview_, draft, Change::activity);
                // Hidden until the palette has closed.
                sync.setPendingUpstreamDraft(std::nullopt);
                scheduleCommitPresentation(submission, presentationDelay);
            }
            return;
        }
        // Without a draft there is nothing the user could confirm, so the submission is dropped.
        // Keeping it would leave the commit button disabled with no way on.
        pendingCommitSubmission_.reset();
        assign(errorMessage_, std::optional(std::string(CommitActionText::localBranchNeeded)),
               Change::activity);
        return;
    }
    if (presentationDelay > std::chrono::milliseconds{0}) {
        scheduleCommitPresentation(submission, presentationDelay);
    } else {
        startCommitSubmission(submission);
    }
}

void RepositoryStore::scheduleCommitPresentation(
    const std::shared_ptr<const PendingCommitSubmission>& submission, std::chrono::milliseconds delay) {
    // One scheduled presentation at a time: an earlier one is cancelled before its handle is
    // replaced.
    if (commitSubmissionPresentation_) {
        commitSubmissionPresentation_->cancel();
    }
    // The guarded pointer becomes null when the store is destroyed, so a late timer does nothing.
    // The submission is shared into the callback and checked there for being current.
    commitSubmissionPresentation_ =
        scheduler_->schedule(delay, [store = QPointer<RepositoryStore>(this), submission] {
            if (store) {
                store->resumeCommitSubmission(submission);
            }
        });
}

// Continues after the delay, either by showing the upstream choice that was set aside or by
// starting the commit. A submission cleared or replaced in the meantime ends here.
void RepositoryStore::resumeCommitSubmission(
    const std::shared_ptr<const PendingCommitSubmission>& submission) {
    if (!isCurrentCommitSubmission(*submission)) {
        return;
    }
    commitSubmissionPresentation_.reset();
    // The identifiers have to match, so a draft set aside for something else is not shown for this
    // submission.
    if (deferredCommitUpstreamReview_ &&
        deferredCommitUpstreamReview_->id == pendingCommitUpstreamReviewID_) {
        // Copied first, because the next line empties the field it comes from. After this the
        // commit still waits for the user's answer.
        const UpstreamDraft draft = *deferredCommitUpstreamReview_;
        assign(deferredCommitUpstreamReview_, std::optional<UpstreamDraft>(), Change::activity);
        subStores_.sync->setPendingUpstreamDraft(draft);
        return;
    }
    startCommitSubmission(submission);
}

// Runs the commit as the current operation and decides in the completion what follows: an error,
// an end without a push, or the push.
void RepositoryStore::startCommitSubmission(
    const std::shared_ptr<const PendingCommitSubmission>& submission) {
    if (!isCurrentCommitSubmission(*submission)) {
        return;
    }
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    assign(progressMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    // Unlike `run`, a commit takes no in-flight token.
    const std::stop_token stop = operation_.renew();
    launch(
        stop,
        [session = session_, submission](std::stop_token token) {
            static_cast<void>(session->execute(submission->commitCommand, false, std::nullopt,
                                               TaskContext{}.withStop(token)));
        },
        [submission, operationID, stop](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr) {
                return;
            }
            if (error && !isCancellation(error)) {
                // An error is shown just while this operation and submission are both current;
                // otherwise it would overwrite the messages of later work.
                if (store->isOperationCurrent(operationID) && store->isCurrentCommitSubmission(*submission)) {
                    store->assign(store->isLoading_, false, Change::activity);
                    store->assign(store->progressMessage_, std::optional<std::string>(), Change::activity);
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
                // Outside the test above: a superseded operation must still release its
                // submission, or the composer would stay blocked.
                store->clearCommitSubmission(*submission);
                return;
            }
            if (!error) {
                // The commit exists at this point, so the draft is used up before the push is
                // tried. A push that fails does not bring the message back, which would invite
                // committing it twice.
                store->consumeCommitDraft(*submission);
            }
            // A cancellation, or a submission without a push, ends here. `finishCommitSubmission`
            // does nothing if the operation was superseded, so the clear after it releases the
            // submission in that case.
            if (error || stop.stop_requested() || !submission->pushCommand) {
                store->finishCommitSubmission(*submission, operationID);
                store->clearCommitSubmission(*submission);
                return;
            }
            store->runCommitPush(submission, operationID);
        });
}

// Second half of a commit with push, under the identifier the commit began with. If another
// operation took over between the two, the push is not started and the submission is released.
void RepositoryStore::runCommitPush(const std::shared_ptr<const PendingCommitSubmission>& submission,
                                    const UUID& operationID) {
    if (!isOperationCurrent(operationID) || !isCurrentCommitSubmission(*submission)) {
        clearCommitSubmission(*submission);
        return;
    }
    beginCommitPush(*submission, operationID);
    // Taken from the operation as it stands instead of beginning a new one, so `operationID` stays
    // valid through the push and cancelling the operation reaches it.
    const std::stop_token stop = operation_.stop.get_token();
    launch(
        stop,
        [session = session_, submission](std::stop_token token) {
            static_cast<void>(session->execute(*submission->pushCommand, false, std::nullopt,
                                               TaskContext{}.withStop(token)));
        },
        [submission, operationID](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr) {
                return;
            }
            // The prefix tells the user that it was the push that failed, as the commit has been
            // made. A cancelled push leaves no message.
            if (error && !isCancellation(error) && store->isOperationCurrent(operationID) &&
                store->isCurrentCommitSubmission(*submission)) {
                store->assign(store->errorMessage_,
                              std::optional(std::string(RepositorySyncActionText::commitPushFailedPrefix) +
                                            describeException(error, "")),
                              Change::activity);
            }
            store->finishCommitSubmission(*submission, operationID);
            store->clearCommitSubmission(*submission);
        });
}

void RepositoryStore::consumeCommitDraft(const PendingCommitSubmission& submission) {
    // A draft edited since the submission is kept. Submitted at revision 7 and then changed, it
    // stands at 8, does not match, and the new text stays in the composer.
    if (!isCurrentCommitSubmission(submission) || commitDraftRevision_ != submission.draftRevision) {
        return;
    }
    // Without the flag each setter would count as an edit by the user. The reset raises the
    // revision once, from 7 to 8, where three changed fields would have taken it to 10. The
    // identity's edit counter does not move at all.
    isResettingConsumedCommitDraft_ = true;
    setCommitMessage(std::string());
    setAmend(false);
    setCommitIdentityOverride(std::nullopt);
    isResettingConsumedCommitDraft_ = false;
    ++commitDraftRevision_;
    announce(Change::activity);
}

// Ends the busy state together with the submission. When the operation has been superseded,
// `isLoading_` belongs to the newer one, so nothing is changed here and the caller clears the
// submission itself.
void RepositoryStore::finishCommitSubmission(const PendingCommitSubmission& submission,
                                             const UUID& operationID) {
    if (!isOperationCurrent(operationID) || !isCurrentCommitSubmission(submission)) {
        return;
    }
    assign(isLoading_, false, Change::activity);
    assign(progressMessage_, std::optional<std::string>(), Change::activity);
    clearCommitSubmission(submission);
}

void RepositoryStore::clearCommitSubmission(const PendingCommitSubmission& submission) {
    if (!isCurrentCommitSubmission(submission)) {
        return;
    }
    // Goes together with the upstream review and the deferred draft, since both refer to this
    // submission and would otherwise be matched against the next one.
    pendingCommitSubmission_.reset();
    assign(pendingCommitUpstreamReviewID_, std::optional<UUID>(), Change::activity);
    assign(deferredCommitUpstreamReview_, std::optional<UpstreamDraft>(), Change::activity);
    announce(Change::activity);
}

// ---- configuration and identity ----

void RepositoryStore::readConfiguration(bool automatic) {
    if (isUIOwnerClosed_) {
        return;
    }
    if (automatic && (isLoadingConfiguration_ || defersAutomaticConfigurationReads_)) {
        // One flag stands for any number of requests: three automatic reads asked for during a
        // running one lead to a single read afterwards.
        pendingAutomaticConfigurationRead_ = true;
        return;
    }
    const std::uint64_t revision = ++configurationReadRevision_;
    assign(isLoadingConfiguration_, true, Change::settings);
    auto entries = std::make_shared<std::vector<GitConfigurationEntry>>();
    const std::stop_token stop = configurationRead_.renew();
    launch(
        stop,
        [session = session_, entries](std::stop_token token) {
            *entries = session->readConfiguration(TaskContext{}.withStop(std::move(token)));
        },
        [revision, automatic, entries, stop](RepositoryStore* store, std::exception_ptr error) {
            // A stale read returns before touching the loading flag or the pending request, since
            // both now belong to the newer read.
            if (store == nullptr || store->isUIOwnerClosed_ ||
                store->configurationReadRevision_ != revision) {
                return;
            }
            // The session drops a read that a refresh or a change overtook, as cancelled: the store did
            // not stop it, so it reads again rather than leave the identity unread until some other
            // event asks (the first refresh of a window overtakes its first read under load).
            const bool overtaken = error && isCancellation(error) && !stop.stop_requested();
            if (!error && !stop.stop_requested()) {
                // The first read loads the configuration; the automatic fetch read it for itself.
                const bool changed = std::exchange(store->hasReadConfiguration_, true) &&
                                     *entries != store->configurationEntries_;
                // The comparison above must come first, because this moves the entries away. On
                // the first read the exchange yields false, so loading the configuration is not
                // reported as a change and asks for no fetch.
                store->assign(store->configurationEntries_, std::move(*entries), Change::settings);
                // A successful read removes an earlier configuration failure, also when that
                // failure came from an automatic read and this one was asked for directly.
                auto failures = store->automaticRefreshFailures_;
                failures.erase(RepositoryRefreshComponent::configuration);
                store->assign(store->automaticRefreshFailures_, std::move(failures), Change::activity);
                if (changed) {
                    store->subStores_.sync->requestAutomaticFetch(AutomaticFetchReason::configurationChanged);
                }
            } else if (error && !isCancellation(error) && !stop.stop_requested()) {
                // A failure nobody asked for is filed under its component, while one the user
                // caused goes to the error line.
                if (automatic) {
                    auto failures = store->automaticRefreshFailures_;
                    failures[RepositoryRefreshComponent::configuration] = describeException(error, "");
                    store->assign(store->automaticRefreshFailures_, std::move(failures), Change::activity);
                } else {
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
            }
            // Cleared before any further read below: `readConfiguration(true)` would otherwise
            // find a read in progress and merely mark itself as pending, with nothing left to take
            // it up.
            store->assign(store->isLoadingConfiguration_, false, Change::settings);
            store->configurationRead_.running = false;
            // The read again begins after any automatic one asked for meanwhile, so it stands for both.
            const bool pending = std::exchange(store->pendingAutomaticConfigurationRead_, false);
            // The repeated read keeps the kind of the first one, so a later failure is still
            // reported in the right place.
            if (overtaken) {
                store->readConfiguration(automatic);
            } else if (pending) {
                store->readConfiguration(true);
            }
        });
}

std::optional<GitConfigurationEntry> RepositoryStore::configurationEntry(std::string_view key) const {
    // Searched from the end, so the last entry for a key wins, as Git itself resolves repeated
    // single values. With `user.name` set to A and later `User.Name` set to B, the result is B.
    const auto found =
        std::find_if(configurationEntries_.rbegin(), configurationEntries_.rend(),
                     [&](const GitConfigurationEntry& entry) { return equalsIgnoringCase(entry.key, key); });
    if (found == configurationEntries_.rend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<GitIdentity> RepositoryStore::configuredIdentity() const {
    const std::optional<GitConfigurationEntry> name = configurationEntry("user.name");
    const std::optional<GitConfigurationEntry> email = configurationEntry("user.email");
    // Half an identity is no identity: a missing name or email gives nothing, and so does a pair
    // that `isComplete` rejects. `commitActionState` then reports the identity as missing unless
    // an override is set.
    if (!name || !email) {
        return std::nullopt;
    }
    GitIdentity identity = GitIdentity::make(name->value, email->value);
    return identity.isComplete() ? std::optional(std::move(identity)) : std::nullopt;
}

// ---- closing ----

void RepositoryStore::closeCommitAndConflicts() {
    // Stops the timer first, so that it does not come back for a submission that is about to be
    // dropped.
    if (commitSubmissionPresentation_) {
        commitSubmissionPresentation_->cancel();
        commitSubmissionPresentation_.reset();
    }
    // The fields are reset directly, without `assign`, and announced together at the end.
    pendingCommitSubmission_.reset();
    pendingCommitUpstreamReviewID_.reset();
    deferredCommitUpstreamReview_.reset();
    configurationRead_.cancel();
    conflictRead_.cancel();
    // Raising the revisions makes the completions of running reads stale, which also covers a read
    // that finished before the cancel reached it.
    ++configurationReadRevision_;
    ++conflictReadRevision_;
    isResolvingConflict_ = false;
    isRefreshingConflict_ = false;
    announce(Change::activity);
}

} // namespace vandrel
