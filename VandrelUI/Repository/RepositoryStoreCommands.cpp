/*
 * Carries commands, refreshes and window events from the store to the repository session and
 * brings the outcome back into the fields the window shows. Work goes through `launch` in two
 * parts: a function that talks to the session, and a completion that receives the store, or null,
 * and the error. A command or an ordinary refresh first takes a new operation identifier, and its
 * completion compares it before touching the busy state, so a superseded one leaves its successor
 * alone. Automatic refreshes run beside this, collected by reason and drained in rounds. The
 * remaining methods decide when automatic fetching is enabled, suspended or asked for.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace vandrel {
namespace {

// Turns a short branch name into a full reference: a branch created as `topic` is noted as
// `refs/heads/topic`.
constexpr std::string_view localBranchPrefix = "refs/heads/";

// The files a staging command names, for its measurement.
std::int64_t stagedFileCount(const RepositoryCommand& command) {
    if (const auto* stage = std::get_if<RepositoryCommand::Stage>(&command.value)) {
        return static_cast<std::int64_t>(stage->paths.size());
    }
    if (const auto* unstage = std::get_if<RepositoryCommand::Unstage>(&command.value)) {
        return static_cast<std::int64_t>(unstage->paths.size());
    }
    // Other commands count as zero files, so `finishOperation` can ask for the count without
    // knowing which command ran.
    return 0;
}

} // namespace

// Cancels the running operation and replaces the identifier, which makes `isOperationCurrent`
// false for the completion of the former one even if its work still ends normally. The caller
// takes the new stop token itself, with `operation_.renew()`, after this call; renewing first
// would let the cancel here hit the new work.
UUID RepositoryStore::beginOperation() {
    operation_.cancel();
    operationUIID_ = UUID::random();
    return operationUIID_;
}

// Closing the UI owner makes each identifier stale at once, so a completion that asks here needs
// no separate test for closing.
bool RepositoryStore::isOperationCurrent(const UUID& operationID) const {
    return !isUIOwnerClosed_ && operationUIID_ == operationID;
}

void RepositoryStore::run(const RepositoryCommand& command) {
    run(command, RunOptions{});
}

// Starts one command as the current operation. The work fills `returned`, and `finishOperation`
// turns that or the error into store state and callbacks. A command refused at the start changes
// no store field.
void RepositoryStore::run(const RepositoryCommand& command, RunOptions options) {
    if (isUIOwnerClosed_ || isRepositoryMissing_ || pendingCommitSubmission_ ||
        subStores_.stashes->hasOpenReview() || subStores_.stashes->isPerforming()) {
        // A refused command still ends its measurement and calls `onFinish`, so a caller that
        // waits for the end is released. `onSuccess`, `onFailure` and `onCurrent` stay silent,
        // since nothing ran.
        finishStagingMeasurement(options.stagingMeasurement, PerformanceOutcome::cancelled);
        if (options.onFinish) {
            options.onFinish();
        }
        return;
    }
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    assign(progressMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    // Distinct from the operation's identifier: the application's update waits while any is held.
    const UUID inFlightToken = UUID::random();
    // Held from before the launch until the completion has run its callbacks, so no gap opens
    // between the busy state and the token.
    RepositoryOperationsInFlight::shared().insert(inFlightToken);

    // The command is shared between the work, the completion and `runCommandsAwaitingEnd_`, so it
    // outlives the caller's reference, and `finishOperation` receives the same object that was
    // listed here.
    auto held = std::make_shared<RepositoryCommand>(command);
    runCommandsAwaitingEnd_.push_back(held);
    // The result travels through this shared slot because the work returns nothing. It stays empty
    // when the work throws before assigning, and `finishOperation` takes an empty slot for a run
    // without a result.
    auto returned = std::make_shared<std::optional<RepositorySnapshot>>();
    // The completion keeps its own copy of the token: by then `operation_` may already belong to a
    // later command, and its state would say nothing about this one.
    const std::stop_token stop = operation_.renew();
    // Moved before the lambdas are built, so from here on the options must be read through
    // `sharedOptions`; `options` is left moved-from.
    auto sharedOptions = std::make_shared<RunOptions>(std::move(options));
    // The work captures the session, not the store, so it can go on after the store is gone. A
    // `perform` given in the options replaces the plain execution of the command and supplies the
    // snapshot instead.
    launch(
        stop,
        [session = session_, held, returned, scope = sharedOptions->actionScope,
         perform = sharedOptions->perform](std::stop_token token) {
            *returned = perform
                            ? perform(*session, std::move(token))
                            : session->execute(*held, false, scope, TaskContext{}.withStop(std::move(token)));
        },
        [operationID, held, returned, sharedOptions, inFlightToken, stop](RepositoryStore* store,
                                                                          std::exception_ptr error) {
            // Without a store there is no state to update, yet the caller still hears `onFinish`.
            if (store != nullptr) {
                store->finishOperation(operationID, held, *returned, error, stop.stop_requested(),
                                       *sharedOptions);
            } else if (sharedOptions->onFinish) {
                sharedOptions->onFinish();
            }
            RepositoryOperationsInFlight::shared().remove(inFlightToken);
        });
}

void RepositoryStore::cherryPick(const GitObjectID& commit) {
    // The function passed along looks at the snapshot after the command and supplies the headline
    // for a cherry-pick that stopped. Returning nothing means there is no such stop to report.
    runWithSyncReceipt(
        RepositoryCommand::cherryPick(commit),
        [commit](const RepositorySnapshot& after) -> std::optional<std::string> {
            const std::optional<RepositoryOperationContext>& context = after.operationContext;
            // Both conditions count: a context of another kind, or a cherry-pick without
            // conflicted files, gives no headline.
            if (!context || context->kind != RepositoryOperationKind::cherryPick ||
                after.status.conflicts().empty()) {
                return std::nullopt;
            }
            using namespace RepositoryStoreText;
            std::string headline = std::string(cherryPickOfPrefix) + isolatedNameText(commit.abbreviated()) +
                                   std::string(stoppedWithConflicts);
            // The branch is named by its short local name where it has one, otherwise by the full
            // reference text. Without a branch reference the headline ends after the conflict
            // part.
            if (context->branchReference) {
                const std::optional<std::string> branch = context->branchReference->localBranchName();
                headline += std::string(onBranch) +
                            isolatedNameText(branch ? *branch : context->branchReference->text());
            }
            return headline;
        });
}

// Ends what `run` began. A snapshot without an error takes the first path; everything else takes
// the second. Callbacks may start another operation, so the identifier is compared anew before
// each group of steps rather than once at the top.
void RepositoryStore::finishOperation(const UUID& operationID,
                                      const std::shared_ptr<RepositoryCommand>& command,
                                      const std::optional<RepositorySnapshot>& result,
                                      std::exception_ptr error, bool taskCancelled,
                                      const RunOptions& options) {
    // Runs last on both paths. `onCurrent` is limited to an operation that is still current, while
    // `onFinish` is called regardless, which is what a caller needs to release something it holds.
    const auto complete = [&] {
        if (isOperationCurrent(operationID) && options.onCurrent) {
            options.onCurrent();
        }
        if (options.onFinish) {
            options.onFinish();
        }
    };
    if (!error && result) {
        if (!isUIOwnerClosed_ && options.appliesReturnedSnapshot) {
            // The handler's own order rule decides, also for an operation superseded meanwhile.
            handle(RepositoryEvent{RepositoryEvent::Snapshot{*result}});
        }
        // A cancelled or superseded operation may have delivered its snapshot above, but it must
        // not clear the busy state or report success: those now belong to whatever replaced it.
        if (!taskCancelled && isOperationCurrent(operationID)) {
            // Told before the success callbacks, so they run with the navigator already informed
            // of the checkout.
            noteCheckedOutBranch(*command, *result);
            assign(isLoading_, false, Change::activity);
            assign(progressMessage_, std::optional<std::string>(), Change::activity);
            if (options.onSuccess) {
                options.onSuccess();
            }
            if (options.onSuccessWithSnapshot) {
                options.onSuccessWithSnapshot(*result);
            }
        }
        // Asked a second time because `onSuccess` or `onSuccessWithSnapshot` may have started a
        // new operation. The measurement then ends as cancelled, although the command itself
        // succeeded.
        if (!taskCancelled && isOperationCurrent(operationID)) {
            // Ties the measurement to the file selection as it stands now, and just while the
            // working copy is the selected section.
            if (options.stagingMeasurement && selectedSection_ == RepositorySection::workingCopy) {
                options.stagingMeasurement->acceptedNavigationRevision = fileSelectionRevision_;
            }
            endStagingMeasurement(options.stagingMeasurement, stagedFileCount(*command));
        } else {
            finishStagingMeasurement(options.stagingMeasurement, PerformanceOutcome::cancelled);
        }
        complete();
        return;
    }
    if (!isUIOwnerClosed_) {
        // A failure may mean that the folder went away, so this is checked for a superseded
        // operation too, before the error is reported.
        followRepositoryFolder();
    }
    // The outcome is settled before the failure callbacks, which could make the operation stale. A
    // real error in the current operation counts as failed; a cancellation, or any error in a
    // superseded operation, counts as cancelled.
    finishStagingMeasurement(options.stagingMeasurement,
                             isOperationCurrent(operationID) && !isCancellation(error)
                                 ? PerformanceOutcome::failed
                                 : PerformanceOutcome::cancelled);
    if (isOperationCurrent(operationID)) {
        assign(isLoading_, false, Change::activity);
        // `takesFailure` has the first say, over cancellations as well, and a true result ends the
        // reporting. After it, a cancellation reaches `onFailure` as a fixed text or passes
        // silently, and another error goes to `onFailure` or, without one, to `showFailure`.
        if (options.takesFailure && options.takesFailure(error)) {
            // Taken by the caller.
        } else if (isCancellation(error)) {
            if (options.onFailure) {
                options.onFailure(std::string(RepositoryStoreText::operationCancelled));
            }
        } else if (options.onFailure) {
            options.onFailure(describeException(error, ""));
        } else {
            showFailure(error);
        }
    }
    complete();
}

// Works out from the command which branch was asked for, as a full reference, and hands it to the
// navigator with the resulting snapshot. Commands that check out no branch leave `reference`
// empty, and the navigator is not told.
void RepositoryStore::noteCheckedOutBranch(const RepositoryCommand& command,
                                           const RepositorySnapshot& result) {
    std::optional<std::string> reference;
    if (const auto* create = std::get_if<RepositoryCommand::CreateBranch>(&command.value)) {
        // Creating a branch without checking it out leaves the current branch as it was, so there
        // is nothing to note.
        if (create->checkout) {
            reference = std::string(localBranchPrefix) + create->name;
        }
    } else if (const auto* checkout = std::get_if<RepositoryCommand::Checkout>(&command.value)) {
        // Passed on as the command holds it. The prefix is added just where a command carries a
        // bare name for a new branch.
        reference = checkout->reference;
    } else if (const auto* commit = std::get_if<RepositoryCommand::CheckoutCommit>(&command.value)) {
        // An existing local branch brings its own reference text; the two destinations that create
        // a branch bring a name that needs the prefix. Another kind of destination leaves
        // `reference` empty.
        const auto& destination = commit->destination.value;
        if (const auto* local = std::get_if<CommitCheckoutDestination::LocalBranch>(&destination)) {
            reference = local->reference.text();
        } else if (const auto* created = std::get_if<CommitCheckoutDestination::CreateBranch>(&destination)) {
            reference = std::string(localBranchPrefix) + created->name.text();
        } else if (const auto* tracking =
                       std::get_if<CommitCheckoutDestination::CreateTrackingBranch>(&destination)) {
            reference = std::string(localBranchPrefix) + tracking->name.text();
        }
    }
    if (reference) {
        subStores_.navigator->noteCheckedOutBranch(result, *reference);
    }
}

// ---- refresh ----

void RepositoryStore::refresh() {
    // The measurement begins before the refresh is launched and is given the snapshot from before
    // it, which must not have been replaced yet.
    if (nativePresentation_ && !isUIOwnerClosed_) {
        nativePresentation_->beginRefresh(PerformanceOperation::refresh, snapshot_);
    }
    startRefresh(false);
}

// Reads the whole repository again, either as the current operation or beside a running staging
// change or commit. `watchesFirst` marks the window's first read, which also waits for the watch
// on the repository.
void RepositoryStore::startRefresh(bool watchesFirst) {
    if (isUIOwnerClosed_) {
        return;
    }
    // All the work needs is copied or taken here, so it does not reach into the store.
    // `awaitFirstRefresh_` is moved out by the exchange, so it serves one first refresh; when
    // `watchesFirst` is false it stays in place for later.
    const auto refreshAll = [session = session_, watchesFirst, probe = performanceProbe_,
                             begun = watchesFirst
                                         ? std::exchange(awaitFirstRefresh_, nullptr)
                                         : std::function<void(std::stop_token)>()](std::stop_token stop) {
        measureLogicalReturn(PerformanceBindings{.probe = probe}, PerformanceOperation::refresh,
                             [&](const PerformanceBindings& bindings) {
                                 // A first refresh begun before the store reads what this one would: it is
                                 // waited for instead.
                                 if (begun) {
                                     begun(stop);
                                     return;
                                 }
                                 // The window's first read waits for its watch (the reader of its events
                                 // opens it), so that the window's first focus and showing read nothing
                                 // again.
                                 const TaskContext context{.stop = stop, .performance = bindings};
                                 static_cast<void>(watchesFirst ? session->refreshOnceWatching(context)
                                                                : session->refreshAll(context));
                             });
    };
    // A staging change or a submitted commit keeps the busy state, its error line and its operation:
    // the refresh then runs beside it without taking any of them over.
    if (isChangingFileStaging_ || pendingCommitSubmission_) {
        // A default-constructed stop token has no source behind it, so cancelling `operation_`
        // does not stop this refresh. `beginOperation` is left out on purpose of the rule above:
        // it would cancel the very work being protected.
        launch(std::stop_token(), refreshAll, [](RepositoryStore* store, std::exception_ptr) {
            if (store != nullptr && !store->isUIOwnerClosed_) {
                store->followRepositoryFolder();
            }
        });
        return;
    }
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    launch(operation_.renew(), refreshAll, [operationID](RepositoryStore* store, std::exception_ptr) {
        if (store == nullptr || store->isUIOwnerClosed_) {
            return;
        }
        // Refresh is how the user says the folder is back, or finds out that it went.
        store->followRepositoryFolder();
        // If a newer operation began meanwhile, `isLoading_` is its flag by now, and clearing it
        // would show the window as idle too early.
        if (store->isOperationCurrent(operationID)) {
            store->assign(store->isLoading_, false, Change::activity);
        }
    });
}

// Records the reason and makes sure a drain is under way. A drain that is running picks the reason
// up in its next round, so no second one is started.
void RepositoryStore::requestAutomaticRefresh(const RepositoryRefreshReason& reason) {
    if (isUIOwnerClosed_) {
        return;
    }
    if (std::holds_alternative<RepositoryRefreshReason::Lifecycle>(reason.value)) {
        // Remembers how far the configuration reads had come at this event. Each read raises the
        // counter, so a higher value later shows that one has begun since.
        configurationReadRevisionAtLifecycle_ = configurationReadRevision_;
    }
    pendingAutomaticRefreshReasons_.insert(reason);
    if (automaticRefresh_.running) {
        return;
    }
    // The queued call has the store as its context object, so Qt drops it if the store is
    // destroyed before the event loop gets there.
    automaticRefresh_.renew();
    // One turn of the event loop first: reasons asked for in the same turn are refreshed together.
    QMetaObject::invokeMethod(
        this, [this] { drainAutomaticRefreshes(); }, Qt::QueuedConnection);
}

// One round of the automatic refresh. Its completion calls it again, and the rounds end when no
// reason is left, so refreshes from this source follow one another instead of overlapping.
void RepositoryStore::drainAutomaticRefreshes() {
    if (isUIOwnerClosed_ || automaticRefresh_.stop.stop_requested() ||
        pendingAutomaticRefreshReasons_.empty()) {
        if (!isUIOwnerClosed_) {
            // Lets the next `requestAutomaticRefresh` start a new drain; left true, later reasons
            // would be collected and not refreshed.
            automaticRefresh_.running = false;
        }
        return;
    }
    if (nativePresentation_) {
        nativePresentation_->beginRefresh(PerformanceOperation::activation, snapshot_);
    }
    // Emptied before the launch, so that a reason arriving during this refresh is kept for the
    // next round. Focus and wake asked for together go out in one call; a focus that arrives while
    // it runs causes a second.
    auto reasons = std::exchange(pendingAutomaticRefreshReasons_, {});
    launch(
        automaticRefresh_.stop.get_token(),
        [session = session_, reasons = std::move(reasons), probe = performanceProbe_](std::stop_token stop) {
            measureLogicalReturn(PerformanceBindings{.probe = probe}, PerformanceOperation::activation,
                                 [&](const PerformanceBindings& bindings) {
                                     static_cast<void>(session->refreshForReasons(
                                         reasons, TaskContext{.stop = stop, .performance = bindings}));
                                 });
        },
        [](RepositoryStore* store, std::exception_ptr) {
            // Runs after a failure as well, so one failed round does not strand the reasons
            // collected meanwhile.
            if (store != nullptr) {
                store->drainAutomaticRefreshes();
            }
        });
}

void RepositoryStore::handleLifecycleReason(RepositoryLifecycleReason reason) {
    const auto lifecycle = [](RepositoryRefreshLifecycle event) {
        return RepositoryRefreshReason{RepositoryRefreshReason::Lifecycle{event}};
    };
    // Focus and wake ask for both a refresh and a fetch. Becoming visible asks just for a refresh
    // here, as `updateWindowActivity` asks for the fetch, and a recovered network has no bearing
    // on local state, so it asks just for a fetch.
    switch (reason) {
    case RepositoryLifecycleReason::focus:
        requestAutomaticRefresh(lifecycle(RepositoryRefreshLifecycle::focus));
        subStores_.sync->requestAutomaticFetch(AutomaticFetchReason::focus);
        break;
    case RepositoryLifecycleReason::becameVisible:
        requestAutomaticRefresh(lifecycle(RepositoryRefreshLifecycle::becameVisible));
        break;
    case RepositoryLifecycleReason::wake:
        requestAutomaticRefresh(lifecycle(RepositoryRefreshLifecycle::wake));
        subStores_.sync->requestAutomaticFetch(AutomaticFetchReason::recovery);
        break;
    case RepositoryLifecycleReason::networkRecovery:
        subStores_.sync->requestAutomaticFetch(AutomaticFetchReason::recovery);
        break;
    }
}

// Passes the window's visibility and foreground state to the measurements, the automatic fetch and
// the session. It may be called with an unchanged state: the fetch and the presentation
// measurements react to a change, while the session is told again.
void RepositoryStore::updateWindowActivity(RepositoryWindowActivity activity) {
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    // The field must be set before the gate is published, so that the gate reflects the new value.
    // A window that becomes visible and active in one call passes through here twice, once for
    // each field.
    const auto follow = [&](bool& field, bool value) {
        if (field == value) {
            return;
        }
        field = value;
        sync.publishAutomaticFetchGate();
        if (value) {
            sync.requestAutomaticFetch(AutomaticFetchReason::focus);
        } else {
            sync.cancelAutomaticFetchScheduling(false);
        }
    };
    if (!activity.isVisible) {
        finishStagingMeasurement(stagingPerformanceMeasurement_, PerformanceOutcome::hidden);
    }
    if (nativePresentation_ && nativePresentation_->visible != activity.isVisible) {
        nativePresentation_->visible = activity.isVisible;
        if (!activity.isVisible) {
            // What was being waited for will not be seen; a window shown again starts afresh.
            nativePresentation_->finishAll(PerformanceOutcome::hidden);
            nativePresentation_->firstStatus = false;
            nativePresentation_->firstHistory = false;
        }
    }
    subStores_.diffReview->setPerformanceWindowVisible(activity.isVisible);
    follow(sync.isVisible, activity.isVisible);
    follow(sync.isApplicationActive, activity.isForeground);

    // Numbers each update so that its completion can recognise itself. If update 4 ends after
    // update 5 has begun, it finds 5 in the field and leaves `running` to the newer one.
    const std::uint64_t revision = ++automaticVisibilityRevision_;
    // Only the newest activity reaches the session, so a quick hide and show ends where the window is.
    launch(
        automaticVisibility_.renew(),
        [session = session_, visible = activity.isVisible](std::stop_token stop) {
            // A superseded update may still get its turn to run; without this test it could set
            // the old visibility after the newer one.
            if (!stop.stop_requested()) {
                session->setAutomaticRefreshVisible(visible);
            }
        },
        [revision](RepositoryStore* store, std::exception_ptr) {
            if (store != nullptr && store->automaticVisibilityRevision_ == revision) {
                store->automaticVisibility_.running = false;
            }
        });
}

// True while any dialog or draft that needs the user's decision is open or being prepared.
// `setReviewGate` suspends automatic fetching on this answer, so a new kind of review has to be
// added here to hold the fetch back.
bool RepositoryStore::isReviewPresented() const {
    const RepositorySubStores& stores = subStores_;
    return !automaticFetchReviewOwners_.empty() || stores.operations->isMergePresented() ||
           stores.operations->isRebasePresented() || stores.branchDeletion->isPresented() ||
           stores.ignore->isPresented() || stores.fileOperations->isPresented() ||
           stores.tags->isCreateOrPushPresented() || pendingCommitCheckoutPreview_.has_value() ||
           isPreparingCommitCheckout_ || isForcePushPresented_ || isPreparingForcePush_ ||
           stores.sync->hasPendingUpstreamDraft() || stores.sync->isFetchChooserPresented() ||
           pendingConfigurationImport_.has_value() || pendingBranchDraft_.has_value();
}

// Adds or removes one holder of the fetch gate. Holders are kept by identifier, so closing one
// review does not lift the gate while another is open.
void RepositoryStore::setReviewGate(const UUID& owner, bool presented) {
    auto owners = automaticFetchReviewOwners_;
    if (presented) {
        owners.insert(owner);
    } else {
        owners.erase(owner);
    }
    // Must come before `isReviewPresented`, which reads the owners. With owners A and B, removing
    // A still leaves the gate held by B, and the method ends at the comparison below.
    assign(automaticFetchReviewOwners_, std::move(owners), Change::settings);
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    const bool held = isReviewPresented();
    if (held == sync.isAutomaticFetchSuspended) {
        return;
    }
    sync.isAutomaticFetchSuspended = held;
    sync.publishAutomaticFetchGate();
    if (held) {
        sync.cancelAutomaticFetchScheduling(true);
        return;
    }
    // A fetch that was held back goes first. The periodic one is scheduled just when that left no
    // task, so that the two do not compete.
    sync.startPendingAutomaticFetch();
    if (!sync.hasAutomaticFetchTask()) {
        sync.schedulePeriodicFetch();
    }
}

// Expects the combined setting, global and repository together. An unchanged value returns early,
// so setting the same thing twice does not cause another initial fetch.
void RepositoryStore::applyAutomaticFetchEnabled(bool effective) {
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    if (effective == sync.automaticFetchEnabled) {
        return;
    }
    sync.automaticFetchEnabled = effective;
    sync.publishAutomaticFetchGate();
    if (effective) {
        sync.requestAutomaticFetch(AutomaticFetchReason::initial);
    } else {
        sync.cancelAutomaticFetchScheduling(false);
    }
}

void RepositoryStore::setRepositoryAutomaticFetchEnabled(bool enabled, bool persist) {
    if (enabled == repositoryAutomaticFetchEnabled_) {
        return;
    }
    // Stored before the field changes: if storing throws, the setting stays as it was, the error
    // is shown, and the window does not claim a choice that was not kept.
    if (persist && persistAutomaticFetchEnabled_) {
        try {
            persistAutomaticFetchEnabled_(enabled);
        } catch (const std::exception& failure) {
            assign(errorMessage_, std::optional<std::string>(failure.what()), Change::activity);
            return;
        }
    }
    assign(repositoryAutomaticFetchEnabled_, enabled, Change::settings);
    // Both switches must be on. With the repository's on and the global one off the result is
    // false, and the repository's own choice is still kept for when the global one returns.
    applyAutomaticFetchEnabled(enabled && globalAutomaticFetchEnabled_);
}

void RepositoryStore::setGlobalAutomaticFetchEnabled(bool enabled) {
    assign(globalAutomaticFetchEnabled_, enabled, Change::settings);
    applyAutomaticFetchEnabled(enabled && repositoryAutomaticFetchEnabled_);
}

std::string RepositoryStore::automaticFetchHelp() const {
    // Depends on the global switch alone; the repository's own setting does not change the text.
    return std::string(globalAutomaticFetchEnabled_ ? RepositoryStoreText::automaticFetchHelpEnabled
                                                    : RepositoryStoreText::automaticFetchHelpPaused);
}

void RepositoryStore::refreshNavigatorFetchStatus() {
    subStores_.navigator->updateFetchStatus(subStores_.sync->fetchState());
}

} // namespace vandrel
