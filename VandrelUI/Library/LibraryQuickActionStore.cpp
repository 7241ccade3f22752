/*
 * Takes one quick action on one repository through preparing, review and running to completed or
 * failed. start claims the repository's path in the registry, a worker reads a snapshot,
 * finishPreparation checks it and picks a destination, loadPreview has the commands prepared, and
 * confirm runs exactly the preview on show. Session work happens on pool workers, while the
 * store's fields change on the main thread. Late answers are filtered by a weak pointer, stop
 * tokens, closed_ and a preview revision. A failed action can go round again through reviewAgain
 * with the same session.
 */
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QCoreApplication>
#include <QTimer>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

namespace QuickText = LibraryQuickActionText;

// Gives the text shown for a failure, redacted before it reaches a field. The pointer must hold an
// exception, as rethrowing a null one is undefined; one not derived from std::exception gets a
// general sentence.
std::string redactedText(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& caught) {
        return SensitiveDataRedactor::redact(caught.what());
    } catch (...) {
        return SensitiveDataRedactor::redact("The operation failed.");
    }
}

// Rethrowing is how the type behind an exception_ptr is found out; it must not be null here
// either.
bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `then` on the main thread.
template <class Function>
void deliverOnMainThread(Function then) {
    // Without an application object there is no event loop to deliver to, and the function is
    // dropped.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(then), Qt::QueuedConnection);
    }
}

// Standardizing first gives different spellings of one path the same key, so they share one owner.
std::string pathKey(const FileURL& url) {
    return standardizedFileURL(url).fileSystemPath();
}

} // namespace

// MARK: - Registry

LibraryQuickActionRegistry& LibraryQuickActionRegistry::shared() {
    static LibraryQuickActionRegistry registry;
    return registry;
}

// Replaces the whole map, and signals only when the new one differs.
void LibraryQuickActionRegistry::setOwners(std::map<std::string, UUID> owners) {
    if (owners != owners_) {
        owners_ = std::move(owners);
        emit changed();
    }
}

bool LibraryQuickActionRegistry::hasOwner(const FileURL& url) const {
    return owners_.contains(pathKey(url));
}

// Refuses while the path has an owner, even if that owner is this very request. Stores therefore
// remember their own claim in registered_ rather than claiming twice.
bool LibraryQuickActionRegistry::claim(const LibraryQuickActionRequest& request) {
    if (hasOwner(request.url)) {
        return false;
    }
    owners_.emplace(pathKey(request.url), request.id);
    emit changed();
    return true;
}

// The id must match, so a late or repeated release cannot free a claim that another request has
// since taken on the same path.
void LibraryQuickActionRegistry::release(const LibraryQuickActionRequest& request) {
    const auto owner = owners_.find(pathKey(request.url));
    if (owner == owners_.end() || owner->second != request.id) {
        return;
    }
    owners_.erase(owner);
    emit changed();
}

// MARK: - Store

LibraryQuickActionStore::LibraryQuickActionStore(Configuration configuration)
    : request_(std::move(configuration.request)), makeSession_(std::move(configuration.makeSession)),
      coordinator_(configuration.coordinator), validateTarget_(std::move(configuration.validateTarget)),
      publish_(std::move(configuration.publish)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()) {}

// Gives back what outlives the store: the registry claim and the in-flight entry. Workers are told
// to stop but not waited for; they hold the session themselves and reach the store through a weak
// pointer.
LibraryQuickActionStore::~LibraryQuickActionStore() {
    for (std::optional<std::stop_source>* work : {&preparation_, &previewWork_, &events_}) {
        if (*work) {
            (*work)->request_stop();
        }
    }
    if (registered_) {
        LibraryQuickActionRegistry::shared().release(request_);
    }
    if (operationID_) {
        RepositoryOperationsInFlight::shared().remove(*operationID_);
    }
    if (sync_) {
        sync_->close();
    }
}

void LibraryQuickActionStore::notify() {
    // One announcement per turn of the event loop, however many fields changed in it.
    if (notifyQueued_) {
        return;
    }
    notifyQueued_ = true;
    // Passing this as context drops the timer if the store is destroyed first. The flag is cleared
    // before the signal, so a change made by a receiver queues another announcement.
    QTimer::singleShot(0, this, [this] {
        notifyQueued_ = false;
        emit changed();
    });
}

// Prefers the sync store's branch when its full name is a valid reference name, and otherwise
// falls back to the head name in the last snapshot.
std::optional<std::string> LibraryQuickActionStore::currentBranchName() const {
    if (sync_) {
        if (const std::optional<GitReference> branch = sync_->currentBranch();
            branch && GitReferenceName::make(branch->fullName)) {
            return branch->fullName;
        }
    }
    if (snapshot_ && snapshot_->status.branch.headName) {
        return snapshot_->status.branch.headName;
    }
    return std::nullopt;
}

bool LibraryQuickActionStore::hasConflicts() const {
    return snapshot_ && !snapshot_->status.conflicts().empty();
}

// An operation Git has left open, or conflicted files. Either one turns a finished run into a
// failed one and blocks reviewAgain.
bool LibraryQuickActionStore::needsRepositoryAttention() const {
    return (snapshot_ && snapshot_->operationContext) || hasConflicts();
}

// loadPreview clears the preview before it prepares another, so a preview for an earlier
// destination cannot be confirmed.
bool LibraryQuickActionStore::canConfirm() const {
    return phase_ == Phase::review && !isPreparingPreview_ && preview_ && !closed_;
}

// Publishing is tested first because a push without a usable upstream sets requiresDestination_ as
// well. The two pull titles announce that the upstream will be set before pulling.
std::string LibraryQuickActionStore::confirmTitle() const {
    if (isPublishing_) {
        return std::string(sync_ && sync_->isCurrentBranchUpstreamGone() ? QuickText::republishBranch
                                                                          : QuickText::publishBranch);
    }
    if (requiresDestination_ && request_.action == LibraryQuickAction::pullMerge) {
        return std::string(QuickText::setUpstreamAndPullMerge);
    }
    if (requiresDestination_ && request_.action == LibraryQuickAction::pullRebase) {
        return std::string(QuickText::setUpstreamAndPullRebase);
    }
    return std::string(libraryQuickActionTitle(request_.action));
}

// Works once: a preparation under way or a later phase makes it return. If the path is already
// taken the store fails with registered_ still false, since it holds no claim to give back.
void LibraryQuickActionStore::start() {
    if (closed_ || preparation_ || phase_ != Phase::preparing) {
        return;
    }
    if (!LibraryQuickActionRegistry::shared().claim(request_)) {
        assign(errorMessage_, std::optional<std::string>(QuickText::alreadyOpen));
        assign(phase_, Phase::failed);
        return;
    }
    registered_ = true;
    beginPreparation();
}

// Used by start and by reviewAgain. The first round has no session and makes one on the worker;
// later rounds reuse session_.
void LibraryQuickActionStore::beginPreparation() {
    preparation_.emplace();
    const std::stop_token stop = preparation_->get_token();
    pool_->submit([store = QPointer<LibraryQuickActionStore>(this), session = session_, make = makeSession_,
                   stop]() mutable {
        std::optional<RepositorySnapshot> snapshot;
        std::exception_ptr error;
        try {
            if (!session) {
                if (!make) {
                    throw CancellationError();
                }
                // Assigned before the refresh, so that when the refresh throws the new session
                // still travels back to be kept or closed.
                session = make(stop);
            }
            if (stop.stop_requested()) {
                throw CancellationError();
            }
            snapshot = session->refreshLibrarySyncSnapshot(TaskContext{}.withStop(stop));
            // A stop may arrive while the snapshot is being read; one finished after it is not
            // used.
            if (stop.stop_requested()) {
                throw CancellationError();
            }
        } catch (...) {
            error = std::current_exception();
        }
        deliverOnMainThread([store, session = std::move(session), snapshot = std::move(snapshot), error, stop]() mutable {
            if (!store) {
                // Nobody will use the session: it goes at once.
                if (session) {
                    session->close();
                }
                return;
            }
            if (stop.stop_requested() && store->closed_) {
                // Closes a session made just now and unknown to the store. The store's own session
                // is closed by close().
                if (session && session != store->session_) {
                    session->close();
                }
                return;
            }
            store->finishPreparation(std::move(session), std::move(snapshot), error);
        });
    });
}

// Decides on the main thread what the preparation leads to. The order matters: closed store,
// keeping the session, cancellation and errors, then whether the repository is still the expected
// one, and last whether the action is possible there.
void LibraryQuickActionStore::finishPreparation(std::shared_ptr<RepositorySession> session,
                                                std::optional<RepositorySnapshot> snapshot,
                                                std::exception_ptr error) {
    if (closed_) {
        // A session made for a closed store is never kept.
        if (session && session != session_) {
            pool_->submit([session] { session->close(); });
        }
        return;
    }
    // Kept even when the refresh failed, so reviewAgain need not make another session.
    if (session) {
        session_ = std::move(session);
    }
    const bool cancelled = !preparation_ || preparation_->stop_requested();
    if (error) {
        // A cancelled preparation ends without a message or a change of phase.
        if (cancelled || isCancellation(error)) {
            preparation_.reset();
            return;
        }
        failPreparation(redactedText(error));
        return;
    }
    if (cancelled) {
        preparation_.reset();
        return;
    }
    const bool reviewsAgain = std::exchange(reviewsCurrentState_, false);
    // A missing validator counts as a refusal, here as in confirm.
    if (!(validateTarget_ && validateTarget_())) {
        failPreparation(std::string(QuickText::stale));
        return;
    }
    if (reviewsAgain && request_.action != LibraryQuickAction::fetch) {
        // Review Again reviews the repository as it is now: the branch, HEAD and upstream read here are
        // the ones the new review, its preview and its run are held to.
        if (const std::optional<RepositoryLauncherSummary> summary =
                RepositoryLauncherSummary::fromSnapshot(*snapshot)) {
            request_.expectedHead = summary->head;
            request_.expectedUpstream = summary->upstream;
        }
    }
    // On a first review this compares the snapshot with the head and upstream the request came
    // with, so a repository that moved on in the meantime ends as stale.
    if (!request_.matches(*snapshot)) {
        failPreparation(std::string(QuickText::stale));
        return;
    }
    snapshot_ = *snapshot;
    if (publish_) {
        // Published before the checks below, so the library gets the fresh state even if this
        // action cannot go on.
        publish_(*snapshot_);
    }
    if (sync_) {
        sync_->applySnapshot(*snapshot_);
    } else {
        RepositorySyncSchedulingDependencies scheduling = RepositorySyncSchedulingDependencies::live();
        scheduling.pool = pool_;
        // The shared pointer built on an empty owner holds the coordinator without owning it:
        // nothing is deleted through it, and the coordinator must outlive the sync store.
        sync_ = std::make_unique<RepositorySyncStore>(
            session_,
            std::shared_ptr<AutomaticFetchCoordinator>(std::shared_ptr<void>(),
                                                       coordinator_ != nullptr ? coordinator_
                                                                               : &AutomaticFetchCoordinator::shared()),
            *snapshot_, false, std::nullopt, RepositorySyncStore::Persist{}, std::move(scheduling));
        // A quick action never fetches automatically.
        sync_->setAutomaticFetchSuspended(true);
        sync_->publishAutomaticFetchGate();
        sync_->cancelAutomaticFetchScheduling(false);
    }
    // Fetch is let through while a Git operation is open; pushes and pulls are refused.
    if (request_.action != LibraryQuickAction::fetch && snapshot_->operationContext) {
        failPreparation(std::string(QuickText::activeOperation));
        return;
    }
    if (snapshot_->remotes.empty()) {
        failPreparation(std::string(QuickText::noRemotes));
        return;
    }
    configureDestination();
    // The phase is set before loadPreview is called, because loadPreview returns in any phase but
    // review.
    assign(phase_, Phase::review);
    preparation_.reset();
    notify();
    loadPreview();
}

// Leaves the claim and the session in place, so the repository stays reserved and reviewAgain can
// continue from here.
void LibraryQuickActionStore::failPreparation(const std::string& message) {
    assign(errorMessage_, std::optional(message));
    assign(phase_, Phase::failed);
    preparation_.reset();
}

// Fills in remote and branch from the upstream or push target where there is one, and otherwise
// from a draft the sync store proposes. configuring_ keeps loadPreview idle while the fields are
// half set.
void LibraryQuickActionStore::configureDestination() {
    if (!sync_ || !snapshot_) {
        return;
    }
    configuring_ = true;
    assign(requiresDestination_, false);
    assign(isPublishing_, false);
    // Reads back the draft just presented; without one both names become empty and wait for the
    // user's choice.
    const auto fromDraft = [this] {
        const std::optional<UpstreamDraft> draft = sync_->pendingUpstreamDraft();
        assign(remoteName_, draft ? draft->remoteName : std::string());
        assign(branchName_, draft ? draft->branchName : std::string());
    };
    switch (request_.action) {
    case LibraryQuickAction::fetch:
        if (const std::optional<RemoteBranchTarget> upstream = sync_->currentBranchUpstream()) {
            assign(remoteName_, upstream->remote.text());
        } else if (snapshot_->remotes.size() == 1) {
            // With no upstream, a single remote is the obvious choice. With several the name stays
            // empty, and no preview is made until one is chosen.
            assign(remoteName_, snapshot_->remotes.front().name);
        } else {
            assign(remoteName_, std::string());
        }
        break;
    case LibraryQuickAction::push: {
        const std::optional<PushTarget> target = sync_->currentPushTarget();
        // A push target whose upstream branch is gone is handled like a missing one, but as a
        // republish.
        if (target && !sync_->isCurrentBranchUpstreamGone()) {
            assign(remoteName_, target->remoteBranch.remote.text());
            assign(branchName_, target->remoteBranch.branch.text());
        } else {
            assign(requiresDestination_, true);
            assign(isPublishing_, true);
            sync_->presentUpstreamDraft(sync_->isCurrentBranchUpstreamGone()
                                            ? UpstreamDraftIntent{UpstreamDraftIntent::Republish{}}
                                            : UpstreamDraftIntent{UpstreamDraftIntent::Publish{}});
            fromDraft();
        }
        break;
    }
    case LibraryQuickAction::pullMerge:
    case LibraryQuickAction::pullRebase:
        if (const std::optional<RemoteBranchTarget> upstream = sync_->currentBranchUpstream()) {
            assign(remoteName_, upstream->remote.text());
            assign(branchName_, upstream->branch.text());
        } else {
            assign(requiresDestination_, true);
            sync_->presentUpstreamDraft(UpstreamDraftIntent{UpstreamDraftIntent::Pull{
                request_.action == LibraryQuickAction::pullRebase ? PullStrategy::rebase : PullStrategy::merge}});
            fromDraft();
        }
        break;
    case LibraryQuickAction::refresh:
        break;
    }
    configuring_ = false;
}

// Builds the commands for the current choice. No value means the choice is incomplete or invalid,
// which loadPreview treats as nothing to preview rather than as an error.
std::optional<std::vector<RepositoryCommand>> LibraryQuickActionStore::previewCommands() const {
    if (!sync_ || !snapshot_) {
        return std::nullopt;
    }
    const std::optional<GitRemoteName> remote = GitRemoteName::make(remoteName_);
    // A well-formed name is not enough: it must also be one of the remotes in the snapshot.
    if (!remote || std::none_of(snapshot_->remotes.begin(), snapshot_->remotes.end(),
                                [&](const GitRemote& entry) { return entry.name == remoteName_; })) {
        return std::nullopt;
    }
    constexpr auto credentials = CredentialInteractionPolicy::interactive;
    // Handled before the branch is looked up, because a fetch needs just the remote and so works
    // without a current branch.
    if (request_.action == LibraryQuickAction::fetch) {
        return std::vector{RepositoryCommand::fetchTarget(FetchTarget{FetchTarget::Remote{*remote}}, true, credentials)};
    }
    const std::optional<GitReference> branch = sync_->currentBranch();
    if (!branch) {
        return std::nullopt;
    }
    const std::optional<GitReferenceName> local = GitReferenceName::make(branch->fullName);
    const std::optional<GitBranchName> branchName = GitBranchName::make(branchName_);
    if (!local || !branchName) {
        return std::nullopt;
    }
    const RemoteBranchTarget target{*remote, *branchName};
    switch (request_.action) {
    case LibraryQuickAction::push:
        // Publishing local main to main on origin pushes and sets the upstream in one command; a
        // branch that has its upstream gets a normal push.
        return std::vector{RepositoryCommand::pushTarget(PushTarget{*local, target},
                                                         isPublishing_ ? PushMode::setUpstream() : PushMode::normal(),
                                                         credentials)};
    case LibraryQuickAction::pullMerge:
    case LibraryQuickAction::pullRebase: {
        const PullTarget pull{target, request_.action == LibraryQuickAction::pullRebase ? PullStrategy::rebase
                                                                                         : PullStrategy::merge};
        if (!requiresDestination_) {
            return std::vector{RepositoryCommand::pullTarget(pull, credentials)};
        }
        // A newly chosen destination must be among the remote branches the sync store knows, since
        // it is about to become the upstream.
        const std::vector<RemoteBranchTarget> options = sync_->remoteBranchOptions("");
        const std::optional<GitReferenceName> tracking = target.remoteReferenceName();
        if (std::find(options.begin(), options.end(), target) == options.end() || !tracking) {
            return std::nullopt;
        }
        // The order is the order of work: the upstream is set first, then the pull runs. Both
        // belong to one preview and are confirmed together.
        return std::vector{RepositoryCommand::setUpstream(*local, *tracking),
                           RepositoryCommand::pullTarget(pull, credentials)};
    }
    default:
        return std::nullopt;
    }
}

// An unchanged name returns early, which spares a preview that is ready or on its way from being
// thrown away.
void LibraryQuickActionStore::setRemoteName(std::string name) {
    if (name == remoteName_) {
        return;
    }
    remoteName_ = std::move(name);
    notify();
    loadPreview();
}

void LibraryQuickActionStore::setBranchName(std::string name) {
    if (name == branchName_) {
        return;
    }
    branchName_ = std::move(name);
    notify();
    loadPreview();
}

// Starts a new preview for the current choice and voids the previous one. It is called on entering
// review and after each change of remote or branch.
void LibraryQuickActionStore::loadPreview() {
    if (configuring_ || closed_ || phase_ != Phase::review || !session_) {
        return;
    }
    // Raised before the commands are known, so an invalid choice also voids a preview still on its
    // way.
    const std::uint64_t revision = ++previewRevision_;
    if (previewWork_) {
        previewWork_->request_stop();
        previewWork_.reset();
    }
    // Cleared at once so that canConfirm turns false before the worker has begun.
    assign(preview_, std::optional<LibrarySyncPreview>());
    assign(errorMessage_, std::optional<std::string>());
    const std::optional<std::vector<RepositoryCommand>> commands = previewCommands();
    if (!commands) {
        assign(isPreparingPreview_, false);
        return;
    }
    assign(isPreparingPreview_, true);
    previewWork_.emplace();
    const std::stop_token stop = previewWork_->get_token();
    pool_->submit([store = QPointer<LibraryQuickActionStore>(this), session = session_, commands = *commands,
                   stop, revision] {
        std::optional<LibrarySyncPreview> preview;
        std::exception_ptr error;
        try {
            preview = session->prepareLibrarySyncPreview(commands, TaskContext{}.withStop(stop));
        } catch (...) {
            error = std::current_exception();
        }
        deliverOnMainThread([store, preview = std::move(preview), error, stop, revision] {
            // The answer counts only for the newest request. If the remote changes while revision
            // 3 is being prepared, revision 4 begins and the answer of 3 is dropped here.
            if (!store || store->closed_ || stop.stop_requested() || revision != store->previewRevision_) {
                return;
            }
            store->previewWork_.reset();
            std::exception_ptr failure = error;
            // Holds the preview to the branch and commit under review. If main was expected at
            // commit A, the preview must name refs/heads/main at A; a commit made since then gives
            // B and the stale message. Fetch and heads that are not named branches skip this
            // comparison.
            if (!failure && store->request_.action != LibraryQuickAction::fetch && store->request_.expectedHead) {
                if (const auto* named =
                        std::get_if<RepositoryLauncherHead::Named>(&store->request_.expectedHead->value)) {
                    const bool confirmed = preview->localReference &&
                                           preview->localReference->text() == "refs/heads/" + named->name &&
                                           preview->localObjectID == named->objectID;
                    if (!confirmed) {
                        failure = std::make_exception_ptr(std::runtime_error(std::string(QuickText::stale)));
                    }
                }
            }
            store->assign(store->isPreparingPreview_, false);
            if (failure) {
                // The phase stays at review after a failed preview, so choosing another
                // destination can still lead to a new one.
                store->assign(store->errorMessage_, std::optional(redactedText(failure)));
                return;
            }
            store->assign(store->preview_, preview);
        });
    });
}

// Checks the target again, because the review may have been open for some time since the
// preparation checked it.
void LibraryQuickActionStore::confirm() {
    if (!canConfirm() || !preview_ || !session_) {
        return;
    }
    if (!(validateTarget_ && validateTarget_())) {
        assign(errorMessage_, std::optional<std::string>(QuickText::stale));
        assign(phase_, Phase::failed);
        return;
    }
    assign(phase_, Phase::running);
    assign(errorMessage_, std::optional<std::string>());
    assign(progressMessage_, std::optional<std::string>(QuickText::contactingRemote));
    operationID_ = UUID::random();
    RepositoryOperationsInFlight::shared().insert(*operationID_);
    // The event listener is submitted ahead of the run so that it can pick up the run's progress.
    followEvents();
    runOperation();
}

// Holds a pool worker in a blocking loop until finishOperation, close or the end of the stream
// stops it.
void LibraryQuickActionStore::followEvents() {
    events_.emplace();
    const std::stop_token stop = events_->get_token();
    pool_->submit([store = QPointer<LibraryQuickActionStore>(this), session = session_, stop] {
        try {
            EventStream<RepositoryEvent> stream = session->events();
            while (std::optional<RepositoryEvent> event = stream.next(stop)) {
                // Filtered on the worker, which spares the main thread a queued call for each
                // unrelated event.
                if (!std::holds_alternative<RepositoryEvent::Operation>(event->value)) {
                    continue;
                }
                deliverOnMainThread([store, stop, event = std::move(*event)] {
                    // Tested again on arrival: an event queued before the run ended could
                    // otherwise bring back a progress message already cleared.
                    if (store && !store->closed_ && !stop.stop_requested()) {
                        store->handleEvent(event);
                    }
                });
            }
        } catch (...) {
            // Stopped, or the session's stream ended with its close: nothing more comes.
        }
    });
}

// The sync store is given each operation event, while the visible text follows progress phases
// alone and is redacted first.
void LibraryQuickActionStore::handleEvent(const RepositoryEvent& event) {
    const auto* operation = std::get_if<RepositoryEvent::Operation>(&event.value);
    if (operation == nullptr) {
        return;
    }
    if (sync_) {
        sync_->handleOperationEvent(operation->event);
    }
    if (const auto* progress = std::get_if<RepositoryOperationPhase::Progress>(&operation->event.phase.value)) {
        assign(progressMessage_, std::optional(SensitiveDataRedactor::redact(progress->message)));
    }
}

void LibraryQuickActionStore::runOperation() {
    isOperationRunning_ = true;
    // The run keeps the store alive until its end is handled, even when the store was closed and let go.
    pool_->submit([self = shared_from_this(), session = session_, preview = *preview_] {
        std::optional<RepositorySnapshot> result;
        std::optional<RepositorySnapshot> current;
        std::exception_ptr error;
        try {
            // No stop token is passed, so closing the store does not interrupt a run that has
            // begun.
            result = session->runLibrarySyncPreview(preview);
        } catch (...) {
            error = std::current_exception();
            try {
                // A failed run can have changed the repository already, for instance when the
                // upstream was set but the pull failed, so the present state is read as well.
                current = session->currentSnapshot();
            } catch (...) {
                // The failure is what the user reads; a snapshot that cannot be had changes nothing.
            }
        }
        deliverOnMainThread([self, result = std::move(result), current = std::move(current), error]() mutable {
            self->operationEnded(std::move(result), std::move(current), error);
        });
    });
}

// Ends a run on the main thread. If the store was closed meanwhile, it does the cleanup that
// close() put off and leaves the phase alone.
void LibraryQuickActionStore::operationEnded(std::optional<RepositorySnapshot> result,
                                             std::optional<RepositorySnapshot> current, std::exception_ptr error) {
    isOperationRunning_ = false;
    if (closed_) {
        closeSessionLater();
        finishOperation();
        return;
    }
    if (!error && result) {
        snapshot_ = *result;
        if (sync_) {
            sync_->applySnapshot(*snapshot_);
        }
        // The target is validated once more because the library may have changed during the run;
        // the store's own snapshot is updated either way.
        if (publish_ && validateTarget_ && validateTarget_()) {
            publish_(*snapshot_);
        }
        // A run can return normally and still leave a merge or rebase stopped on conflicts. That
        // counts as failed, and reviewAgain stays blocked until a snapshot shows it resolved.
        if (request_.action != LibraryQuickAction::fetch && needsRepositoryAttention()) {
            assign(errorMessage_, std::optional<std::string>(QuickText::gitPaused));
            assign(phase_, Phase::failed);
        } else {
            assign(errorMessage_, std::optional<std::string>());
            assign(phase_, Phase::completed);
        }
    } else {
        if (current) {
            snapshot_ = *current;
            if (publish_ && validateTarget_ && validateTarget_()) {
                publish_(*snapshot_);
            }
        }
        // A run without an error has a result, so this branch has an exception to describe.
        assign(errorMessage_, std::optional(redactedText(error)));
        assign(phase_, Phase::failed);
    }
    assign(progressMessage_, std::optional<std::string>());
    notify();
    finishOperation();
}

// Gives up the claim as soon as the run ends, even if the outcome is still on show, so another
// action can start on the repository. A later reviewAgain has to claim it anew.
void LibraryQuickActionStore::finishOperation() {
    if (operationID_) {
        RepositoryOperationsInFlight::shared().remove(*operationID_);
        operationID_.reset();
    }
    LibraryQuickActionRegistry::shared().release(request_);
    registered_ = false;
    if (events_) {
        events_->request_stop();
        events_.reset();
    }
}

// Starts another round after a failure. It does nothing while the repository needs attention,
// since the same obstacle would still be there.
void LibraryQuickActionStore::reviewAgain() {
    if (phase_ != Phase::failed || needsRepositoryAttention() || closed_) {
        return;
    }
    if (!registered_) {
        // A failure after a run, or a refused start, leaves no claim. If another action holds the
        // path now, the store stays failed with its message unchanged.
        if (!LibraryQuickActionRegistry::shared().claim(request_)) {
            return;
        }
        registered_ = true;
    }
    assign(preview_, std::optional<LibrarySyncPreview>());
    assign(errorMessage_, std::optional<std::string>());
    assign(phase_, Phase::preparing);
    // Tells finishPreparation to adopt the head and upstream it reads; compared with the old ones,
    // a moved branch would be stale every time.
    reviewsCurrentState_ = true;
    beginPreparation();
}

// Safe to repeat, as the second call returns at once. closed_ is set first so that answers already
// queued for the main thread are ignored or merely cleaned up.
void LibraryQuickActionStore::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    ++previewRevision_;
    for (std::optional<std::stop_source>* work : {&preparation_, &previewWork_, &events_}) {
        if (*work) {
            (*work)->request_stop();
            work->reset();
        }
    }
    if (sync_) {
        sync_->close();
    }
    notify();
    // While a run is on, the claim and the session must stay with it; operationEnded sees closed_
    // and lets go of both.
    if (isOperationRunning_) {
        return;
    }
    if (registered_) {
        LibraryQuickActionRegistry::shared().release(request_);
        registered_ = false;
    }
    closeSessionLater();
}

// Closes on a worker so the main thread does not wait for it. The task holds its own reference,
// which keeps the session alive if the store goes first.
void LibraryQuickActionStore::closeSessionLater() {
    if (session_) {
        pool_->submit([session = session_] { session->close(); });
    }
}

} // namespace vandrel

#include "moc_LibraryQuickActionStore.cpp"
