/*
 * Holds one repository's sync state for the interface: the latest snapshot, the fetch status of
 * each remote, the drafts for upstream changes and forced pushes, and the conditions under which
 * automatic fetching may run. Input arrives through applySnapshot, handleOperationEvent and the
 * visibility, activity, enabled and suspended setters; these update the state, then request,
 * resume or cancel automatic fetches and publish the gate. Questions about branches, push targets
 * and remotes are answered from the held snapshot, so answers are only as fresh as the last one
 * adopted. Gate reports run one after another on a worker pool, in a chain that can outlive the
 * store, which lets the destructor queue a final report withdrawing the store's suspension.
 */
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextComparison.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vandrel {
namespace {

constexpr std::string_view localBranchPrefix = "refs/heads/";
constexpr std::string_view remoteBranchPrefix = "refs/remotes/";

// The returned reference is the caller's storage itself, so it is valid only as long as that
// variable lives. A Gone state may carry no name, in which case the result is empty just as it is
// for a branch without an upstream.
const std::optional<GitReferenceName>& trackedOrGoneName(const BranchUpstreamState& state,
                                                         std::optional<GitReferenceName>& storage) {
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&state.value)) {
        storage = tracked->upstream;
    } else if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state.value)) {
        storage = gone->upstream;
    } else {
        // Clearing matters when storage is reused: a name left from an earlier call would
        // otherwise be returned for a branch that has no upstream.
        storage.reset();
    }
    return storage;
}

// The part must not be empty, since an empty string is found at every position and the loop would
// not end. The search resumes at the cut, so a match formed by joining text from before the cut is
// not found: removing "ab" from "aabb" leaves "ab".
std::string removingAll(std::string text, std::string_view part) {
    for (std::size_t found = text.find(part); found != std::string::npos; found = text.find(part, found)) {
        text.erase(found, part.size());
    }
    return text;
}

// Full refreshes list every component; only a narrower filesystem change counts as touching the
// configuration.
bool touchesConfiguration(const RepositorySnapshot& snapshot) {
    // Without metadata the cause of the refresh is unknown and is treated as not touching the
    // configuration.
    if (!snapshot.refreshMetadata) {
        return false;
    }
    for (const RepositoryRefreshReason& reason : snapshot.refreshMetadata->reasons) {
        if (std::holds_alternative<RepositoryRefreshReason::ConfigurationChanged>(reason.value)) {
            return true;
        }
        if (const auto* filesystem = std::get_if<RepositoryRefreshReason::Filesystem>(&reason.value)) {
            const auto& components = filesystem->impact.components;
            // The size test must match the length of a full component list. If a component is
            // added and this number is not updated, each full refresh would look like a
            // configuration change and ask for a fetch. A set holding only configuration and one
            // other component returns true; a set of nine does not.
            if (components.contains(RepositoryRefreshComponent::configuration) && components.size() != 9) {
                return true;
            }
        }
    }
    return false;
}

// Empty means that no head name is known or that no local branch reference carries it, for example
// before references have been read. That differs from a found branch whose state is None, so going
// from unread references to a branch without an upstream counts as a change in applySnapshot.
std::optional<BranchUpstreamState> upstreamOfHead(const RepositorySnapshot& snapshot) {
    const std::optional<std::string>& head = snapshot.status.branch.headName;
    if (!head) {
        return std::nullopt;
    }
    for (const GitReference& reference : snapshot.references) {
        if (reference.kind == GitReferenceKind::localBranch && reference.shortName == *head) {
            return reference.sync.upstreamState;
        }
    }
    return std::nullopt;
}

} // namespace

// Focus, initial and configuration requests share the shorter minute, while the periodic reason
// needs five. Any reason added later gets the 60 seconds unless it is named here.
std::chrono::seconds minimumInterval(AutomaticFetchReason reason) {
    return reason == AutomaticFetchReason::periodic ? std::chrono::seconds{300} : std::chrono::seconds{60};
}

RepositorySyncSchedulingDependencies RepositorySyncSchedulingDependencies::live() {
    // A null pool is replaced by the shared one in the constructor, which also fills in a missing
    // clock or scheduler. Context and perform stay empty here.
    return RepositorySyncSchedulingDependencies{.now = [] { return SystemClock::shared().now(); },
                                                .scheduler = RepositoryStoreScheduler::qtTimers(),
                                                .context = {},
                                                .perform = {},
                                                .pool = nullptr};
}

// A serial queue of gate reports on the pool, and a wait for it to run dry.
struct RepositorySyncStore::GateChain {
    // Guards both the queue and the draining flag. They have to change together, because the flag
    // tells enqueue whether a worker is still going to look at the queue.
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> reports;
    bool draining = false;

    // At most one drain job exists per chain, which is what keeps reports in order on a pool with
    // several threads. The first report sets draining and submits the job; one added while it runs
    // is only appended, and the same job picks it up. The job holds the chain by shared pointer,
    // so it can finish after the store that queued the report is gone.
    static void enqueue(const std::shared_ptr<GateChain>& chain, WorkerPool& pool,
                        std::function<void()> report) {
        {
            const std::lock_guard lock(chain->mutex);
            chain->reports.push_back(std::move(report));
            if (chain->draining) {
                return;
            }
            chain->draining = true;
        }
        pool.submit([chain] {
            while (true) {
                std::function<void()> next;
                {
                    // Finding the queue empty and clearing the flag happen under one lock. If the
                    // lock were released in between, a report could be appended while draining
                    // still read true, and nobody would run it.
                    std::unique_lock lock(chain->mutex);
                    if (chain->reports.empty()) {
                        chain->draining = false;
                        chain->idle.notify_all();
                        return;
                    }
                    // The report is moved out and run after the lock is released, so a slow report
                    // does not block enqueue, and a report may itself queue another.
                    next = std::move(chain->reports.front());
                    chain->reports.pop_front();
                }
                // An exception leaving the loop would end the job with draining still true. Later
                // reports would then pile up unrun and waitUntilIdle would not return.
                try {
                    next();
                } catch (...) {
                    // A report that could not be delivered is replaced by the next one.
                }
            }
        });
    }

    // Blocks the calling thread until the drain job has found the queue empty, so reports added
    // during the wait are waited for too. It must not be called from inside a report, which would
    // wait for its own end. Waiting on a chain kept past its store's destruction also covers the
    // withdrawal queued by the destructor.
    void waitUntilIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return !draining; });
    }
};

void RepositorySyncStore::enqueueGateReport(std::function<void()> report) {
    GateChain::enqueue(gates_, *pool_, std::move(report));
}

void RepositorySyncStore::waitForGateReports(const std::shared_ptr<GateChain>& gates) {
    gates->waitUntilIdle();
}

// The pool is chosen from the scheduling_ member, not from the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so scheduling_ has to
// stay declared before pool_.
RepositorySyncStore::RepositorySyncStore(std::shared_ptr<RepositorySession> session,
                                         std::shared_ptr<AutomaticFetchCoordinator> coordinator,
                                         RepositorySnapshot snapshot, bool automaticFetchEnabled,
                                         std::optional<RepositorySyncRestorationState> restored,
                                         Persist persist, RepositorySyncSchedulingDependencies scheduling)
    : snapshot_(std::move(snapshot)), session_(std::move(session)), coordinator_(std::move(coordinator)),
      persist_(std::move(persist)), scheduling_(std::move(scheduling)),
      pool_(scheduling_.pool != nullptr ? scheduling_.pool : &WorkerPool::shared()),
      gates_(std::make_shared<GateChain>()) {
    if (!scheduling_.now) {
        scheduling_.now = [] { return SystemClock::shared().now(); };
    }
    if (!scheduling_.scheduler) {
        scheduling_.scheduler = RepositoryStoreScheduler::qtTimers();
    }
    this->automaticFetchEnabled = automaticFetchEnabled;
    // A new store counts as visible but belongs to an inactive application. The first
    // setApplicationActive(true) is therefore a real change that requests a fetch, while an early
    // setVisible(true) does nothing.
    isVisible = true;
    isApplicationActive = false;
    // State saved under another version is ignored as a whole, leaving both maps empty. Within the
    // current version the fingerprints may still be absent, which is read as none recorded.
    if (restored && restored->version == RepositorySyncRestorationState::currentVersion) {
        lastSuccessfulFetchByRemote_ = restored->lastSuccessfulFetchByRemote;
        fingerprints_ =
            restored->fetchConfigurationFingerprintByRemote.value_or(std::map<std::string, std::string>{});
    }
    consumeAutomaticFetchUpdates();
}

// Stops are requested but not waited for, so work on other threads may still be running when the
// members go away. Anything queued from here has to bring its own copies of what it uses.
RepositorySyncStore::~RepositorySyncStore() {
    coordinatorTask_.request_stop();
    if (automaticFetchTask_) {
        automaticFetchTask_->stop.request_stop();
    }
    if (periodicTask_) {
        periodicTask_->cancel();
    }
    // A window never leaves its suspension behind: withdrawn after the last gate report.
    GateChain::enqueue(gates_, *pool_,
                       [session = session_, coordinator = coordinator_, owner = suspensionOwner_] {
                           // The captures are copies and leave out the store, which may be gone
                           // when this runs. Permission to fetch is taken away before the
                           // suspension is lifted; in the reverse order there would be a moment
                           // with the suspension lifted and the session possibly still allowing
                           // fetches.
                           if (session) {
                               session->setAutomaticFetchAllowed(false);
                               if (coordinator) {
                                   coordinator->setSuspended(session->repositoryURL(), owner, false);
                               }
                           }
                       });
}

Date RepositorySyncStore::now() const {
    return scheduling_.now();
}

// Setting an equal value is silent, so callers can write the same state repeatedly without causing
// change notices. The field is updated before the notice, so a listener that reads it sees the new
// value.
template <class T>
void RepositorySyncStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

void RepositorySyncStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// Work runs on a pool thread and must not touch the store, which can be destroyed meanwhile. Done
// runs later on the application object's thread and receives a null pointer on success or the
// exception that work threw. It is dropped when the store no longer exists, so nothing essential
// to others may depend on it.
void RepositorySyncStore::launch(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    pool_->submit(
        [work = std::move(work), done = std::move(done), store = QPointer<RepositorySyncStore>(this)] {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            // With no application object there is no event loop to deliver to, so the result is
            // discarded.
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            // The application is the receiver because the store may already be gone when work
            // ends. The guarded pointer is tested only inside the queued call, right before done,
            // and not on the worker, where the answer could be out of date by the time of
            // delivery.
            QMetaObject::invokeMethod(
                application,
                [store, done, error] {
                    if (store) {
                        done(error);
                    }
                },
                Qt::QueuedConnection);
        });
}

// ---- snapshot intake and events ----

void RepositorySyncStore::applySnapshot(const RepositorySnapshot& incoming) {
    // What the held snapshot said, taken before it follows the incoming one (which keeps an equal
    // status instead of copying it).
    const bool headChanged = snapshot_.status.branch.headName != incoming.status.branch.headName;
    // Like the comparisons around it, this has to precede adoptSnapshot; afterwards snapshot_
    // would be compared with itself in effect and no change would be seen.
    const std::optional<BranchUpstreamState> previousUpstream = upstreamOfHead(snapshot_);
    const bool remotesEqual = snapshot_.remotes == incoming.remotes;
    const bool sameGeneration = snapshot_.generation == incoming.generation;
    const bool operationEnded = snapshot_.operationContext.has_value() && !incoming.operationContext;
    if (adoptSnapshot(snapshot_, incoming)) {
        announce();
    }
    const std::optional<GitRemoteName> remote = automaticFetchRemote();
    // Before the first complete snapshot a differing remote is not a change, since there was
    // nothing meaningful to compare with. The remembered remote is still updated on each call,
    // including those that return early below.
    const bool remoteChanged = didReceiveInitialSnapshot_ && remote != previousAutomaticRemote_;
    previousAutomaticRemote_ = remote;
    std::optional<BranchUpstreamState> newUpstream;
    if (const std::optional<GitReference> branch = currentBranch()) {
        newUpstream = branch->sync.upstreamState;
    }
    const bool upstreamChanged = previousUpstream != newUpstream;
    const bool configurationTouched = touchesConfiguration(incoming);

    // A first state shown from its status alone knows neither the upstream nor the remotes yet.
    if (incoming.generation == 0 || incoming.awaitsFirstReads) {
        publishAutomaticFetchGate();
        return;
    }
    // The exchange returns the old flag while setting it, so first is true for a single snapshot
    // in the life of the store.
    const bool first = !std::exchange(didReceiveInitialSnapshot_, true);
    const bool branchChanged = remoteChanged || headChanged || upstreamChanged;
    // The cases are ordered and only one runs. Whatever was scheduled for the old branch or
    // remotes is cancelled before a new request is made, and a change of branch that comes with
    // the end of an operation leads to a new request, not to a resumed one.
    if (first) {
        if (branchChanged || !remotesEqual) {
            cancelAutomaticFetchScheduling(true);
        }
        requestAutomaticFetch(AutomaticFetchReason::initial);
    } else if (branchChanged || !remotesEqual) {
        cancelAutomaticFetchScheduling(true);
        requestAutomaticFetch(AutomaticFetchReason::configurationChanged);
    } else if (configurationTouched && !sameGeneration) {
        requestAutomaticFetch(AutomaticFetchReason::configurationChanged);
    } else if (operationEnded) {
        // A fetch held back during the operation goes first; the periodic timer is set only if
        // none was started.
        startPendingAutomaticFetch();
        if (!automaticFetchTask_) {
            schedulePeriodicFetch();
        }
    }
    publishAutomaticFetchGate();
}

void RepositorySyncStore::handleOperationEvent(const RepositoryOperationEvent& event) {
    const auto& phase = event.phase.value;
    // Only operations started by the user hold back automatic fetching. Events of automatic
    // fetches skip this block but still update the remote's status below.
    if (event.source == RepositoryOperationSource::user) {
        if (std::holds_alternative<RepositoryOperationPhase::Started>(phase)) {
            activeUserOperations_.insert(event.id);
            // Automatic scheduling gives way as soon as a user operation starts. It is picked up
            // again once the set of running operations is empty.
            cancelAutomaticFetchScheduling(true);
        } else if (!std::holds_alternative<RepositoryOperationPhase::Progress>(phase)) {
            activeUserOperations_.erase(event.id);
        }
        publishAutomaticFetchGate();
        // Operations can overlap. If A and B are running and A ends, the set still holds B and
        // nothing resumes; the end of B empties it and lets a pending fetch start or the periodic
        // timer be set.
        if (activeUserOperations_.empty()) {
            startPendingAutomaticFetch();
            if (!automaticFetchTask_) {
                schedulePeriodicFetch();
            }
        }
    }
    // Commands other than a fetch, and fetches whose event names no remote, have no row to update
    // in the status map.
    if (!std::holds_alternative<RepositoryCommand::FetchTarget>(event.command.value) || !event.remote) {
        return;
    }
    const std::string remote = event.remote->text();
    if (const auto* progress = std::get_if<RepositoryOperationPhase::Progress>(&phase)) {
        setStatus(remote, RemoteFetchStatus::fetching(progress->message));
    } else if (std::holds_alternative<RepositoryOperationPhase::Started>(phase)) {
        setStatus(remote, RemoteFetchStatus::fetching());
    } else if (std::holds_alternative<RepositoryOperationPhase::Completed>(phase)) {
        // The time is taken when the event is handled, not when the fetch ended. fetchState and
        // restorationState later use it as the time of the remote's last success.
        setStatus(remote, RemoteFetchStatus::succeeded(now()));
    } else if (const auto* failed = std::get_if<RepositoryOperationPhase::Failed>(&phase)) {
        switch (failed->kind) {
        case RepositoryOperationFailureKind::authenticationRequired:
            setStatus(remote, RemoteFetchStatus::authenticationRequired());
            // A user's fetch that fails to authenticate changes the status but does not block the
            // remote. The block is announced separately because the status may already have been
            // authenticationRequired from such a fetch, in which case setStatus stays silent.
            // Inserting a remote that is already blocked announces nothing.
            if (event.source == RepositoryOperationSource::automatic &&
                authenticationBlockedRemotes_.insert(remote).second) {
                announce();
            }
            break;
        case RepositoryOperationFailureKind::network:
            setStatus(remote, RemoteFetchStatus::offline());
            break;
        case RepositoryOperationFailureKind::rejected:
        case RepositoryOperationFailureKind::unknown:
            setStatus(remote, RemoteFetchStatus::failed());
            break;
        }
    }
}

void RepositorySyncStore::setStatus(const std::string& remote, RemoteFetchStatus status) {
    auto found = remoteFetchStatus_.find(remote);
    // A repeated status, such as progress with the same message, causes no notice. A remote
    // without an entry is always announced, whatever its first status is.
    if (found != remoteFetchStatus_.end() && found->second == status) {
        return;
    }
    remoteFetchStatus_[remote] = std::move(status);
    announce();
}

void RepositorySyncStore::close() {
    if (isClosed_) {
        return;
    }
    // Set before the calls below, so that they already run against a closed store and a second
    // close returns at once.
    isClosed_ = true;
    // Written directly because setAutomaticFetchSuspended(false) would start a pending fetch and
    // the periodic timer, the opposite of what closing needs.
    isAutomaticFetchSuspended = false;
    cancelAutomaticFetchScheduling(false);
    coordinatorTask_.request_stop();
    publishAutomaticFetchGate();
}

RepositoryRemoteFetchState RepositorySyncStore::fetchState() const {
    RepositoryRemoteFetchState state{.statusByRemote = {},
                                     .lastSuccessfulFetchByRemote = lastSuccessfulFetchByRemote_};
    for (const auto& [remote, status] : remoteFetchStatus_) {
        state.statusByRemote[remote] = status.summary();
        // The summary leaves out the time of a success; a fetch the window ran itself is newer than the
        // last automatic one recorded, and without its time the remote would read as never fetched.
        if (const auto* succeeded = std::get_if<RemoteFetchStatus::Succeeded>(&status.value)) {
            const auto recorded = state.lastSuccessfulFetchByRemote.find(remote);
            // Only a strictly newer time replaces the recorded one. With 10:00 recorded and a
            // success at 10:05 the result says 10:05; with the two swapped it stays at 10:05. The
            // change is made to the returned copy, and the member keeps its value.
            if (recorded == state.lastSuccessfulFetchByRemote.end() || recorded->second < succeeded->at) {
                state.lastSuccessfulFetchByRemote[remote] = succeeded->at;
            }
        }
    }
    return state;
}

// Merges successes from the status map in the same way as fetchState, but has to keep each time
// and its configuration fingerprint in step, because the two are saved together.
RepositorySyncRestorationState RepositorySyncStore::restorationState() const {
    RepositorySyncRestorationState state{.version = RepositorySyncRestorationState::currentVersion,
                                         .lastSuccessfulFetchByRemote = lastSuccessfulFetchByRemote_,
                                         .fetchConfigurationFingerprintByRemote = fingerprints_};
    // Safe to dereference because the optional was filled from fingerprints_ just above, even if
    // that map is empty.
    std::map<std::string, std::string>& fingerprints = *state.fetchConfigurationFingerprintByRemote;
    for (const auto& [remote, status] : remoteFetchStatus_) {
        const auto* succeeded = std::get_if<RemoteFetchStatus::Succeeded>(&status.value);
        if (succeeded == nullptr) {
            continue;
        }
        const auto recorded = state.lastSuccessfulFetchByRemote.find(remote);
        // A recorded time that is equal or newer wins and keeps its fingerprint as it is.
        if (recorded != state.lastSuccessfulFetchByRemote.end() && !(recorded->second < succeeded->at)) {
            continue;
        }
        state.lastSuccessfulFetchByRemote[remote] = succeeded->at;
        // The fingerprint is known only for the remote of the current fetch context. For any other
        // remote the old one is erased, since keeping it would pair a newer fetch time with a
        // configuration that may not have been in use for that fetch.
        if (fetchContext_ && fetchContext_->remote.text() == remote) {
            fingerprints[remote] = fetchContext_->configurationFingerprint;
        } else {
            fingerprints.erase(remote);
        }
    }
    return state;
}

std::optional<Date> RepositorySyncStore::lastSuccessfulFetch(const std::string& remote) const {
    const auto found = lastSuccessfulFetchByRemote_.find(remote);
    return found == lastSuccessfulFetchByRemote_.end() ? std::nullopt : std::optional(found->second);
}

// The flag is changed first, then the gate is published, and only then is a fetch requested or
// scheduling cancelled. setApplicationActive follows the same order.
void RepositorySyncStore::setVisible(bool visible) {
    if (visible == isVisible) {
        return;
    }
    isVisible = visible;
    publishAutomaticFetchGate();
    if (visible) {
        requestAutomaticFetch(AutomaticFetchReason::focus);
    } else {
        cancelAutomaticFetchScheduling(false);
    }
}

void RepositorySyncStore::setApplicationActive(bool active) {
    if (active == isApplicationActive) {
        return;
    }
    isApplicationActive = active;
    publishAutomaticFetchGate();
    if (active) {
        requestAutomaticFetch(AutomaticFetchReason::focus);
    } else {
        cancelAutomaticFetchScheduling(false);
    }
}

void RepositorySyncStore::updateAutomaticFetchEnabled(bool enabled) {
    if (enabled == automaticFetchEnabled) {
        return;
    }
    automaticFetchEnabled = enabled;
    announce();
    publishAutomaticFetchGate();
    if (enabled) {
        // Switching the setting on is handled like a fresh start: it uses the initial reason,
        // whose minimum interval is 60 seconds, and does not wait for the periodic one.
        requestAutomaticFetch(AutomaticFetchReason::initial);
    } else {
        cancelAutomaticFetchScheduling(false);
    }
}

// Ending a suspension makes no new request. It starts what was pending, and sets the periodic
// timer only if no fetch is running after that.
void RepositorySyncStore::setAutomaticFetchSuspended(bool suspended) {
    if (suspended == isAutomaticFetchSuspended) {
        return;
    }
    isAutomaticFetchSuspended = suspended;
    publishAutomaticFetchGate();
    if (suspended) {
        cancelAutomaticFetchScheduling(true);
        return;
    }
    startPendingAutomaticFetch();
    if (!automaticFetchTask_) {
        schedulePeriodicFetch();
    }
}

// ---- branch, upstream and destinations ----

std::optional<GitReference> RepositorySyncStore::currentBranch() const {
    // A detached head has a reserved name that must not be looked up as a branch. A head name
    // without a matching local reference, such as a new branch with no commit yet, also gives an
    // empty result. The reference is returned as a copy, so it stays usable after another snapshot
    // is adopted.
    const std::optional<std::string>& head = snapshot_.status.branch.headName;
    if (!head || *head == BranchState::detachedHeadName) {
        return std::nullopt;
    }
    for (const GitReference& reference : snapshot_.references) {
        if (reference.kind == GitReferenceKind::localBranch && reference.shortName == *head) {
            return reference;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RepositorySyncStore::currentBranchName() const {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return std::nullopt;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(branch->fullName);
    return name ? name->localBranchName() : std::nullopt;
}

bool RepositorySyncStore::isCurrentBranchUpstreamGone() const {
    const std::optional<GitReference> branch = currentBranch();
    return branch && std::holds_alternative<BranchUpstreamState::Gone>(branch->sync.upstreamState.value);
}

// Answers only for an upstream that still exists. Use upstreamTarget when the name of a vanished
// upstream is wanted as well.
std::optional<RemoteBranchTarget> RepositorySyncStore::currentBranchUpstream() const {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return std::nullopt;
    }
    const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&branch->sync.upstreamState.value);
    return tracked ? RemoteBranchTarget::parse(tracked->upstream.text(), snapshot_.remotes) : std::nullopt;
}

std::optional<std::string> RepositorySyncStore::trackedUpstreamRemote(const GitReference& reference) const {
    const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&reference.sync.upstreamState.value);
    if (!tracked) {
        return std::nullopt;
    }
    const std::optional<RemoteBranchTarget> target =
        RemoteBranchTarget::parse(tracked->upstream.text(), snapshot_.remotes);
    return target ? std::optional(target->remote.text()) : std::nullopt;
}

std::optional<PushTarget> RepositorySyncStore::currentPushTarget() const {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return std::nullopt;
    }
    const std::optional<GitReferenceName> local = GitReferenceName::make(branch->fullName);
    if (!local) {
        return std::nullopt;
    }
    // An explicit push reference wins over the upstream. With a push reference of
    // refs/remotes/fork/topic and an upstream of refs/remotes/origin/main, the former is used. A
    // Gone upstream is not a fallback, so such a branch has a target only through its push
    // reference.
    std::optional<GitReferenceName> destination = branch->sync.pushReference;
    if (!destination) {
        if (const auto* tracked =
                std::get_if<BranchUpstreamState::Tracked>(&branch->sync.upstreamState.value)) {
            destination = tracked->upstream;
        }
    }
    if (!destination) {
        return std::nullopt;
    }
    const std::optional<RemoteBranchTarget> remote =
        RemoteBranchTarget::parse(destination->text(), snapshot_.remotes);
    if (!remote) {
        return std::nullopt;
    }
    return PushTarget{.localReference = *local, .remoteBranch = *remote};
}

std::optional<RemoteBranchTarget> RepositorySyncStore::upstreamTarget(const GitReference& reference) const {
    std::optional<GitReferenceName> name;
    const auto& state = reference.sync.upstreamState.value;
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&state)) {
        name = tracked->upstream;
    } else if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state)) {
        name = gone->upstream;
    } else {
        // The push reference is consulted only if the branch has no upstream at all. A Gone state
        // without a name gives an empty result and does not fall through to it.
        name = reference.sync.pushReference;
    }
    return name ? RemoteBranchTarget::parse(name->text(), snapshot_.remotes) : std::nullopt;
}

// Tries the remote of the tracked or vanished upstream, then a remote called origin, then the
// first in the snapshot's order. The result is empty only if there are no remotes, or if the
// chosen remote's own name is empty.
std::string RepositorySyncStore::defaultRemoteName(const GitReference& reference) const {
    std::optional<GitReferenceName> storage;
    if (const std::optional<GitReferenceName>& name =
            trackedOrGoneName(reference.sync.upstreamState, storage)) {
        if (const std::optional<RemoteBranchTarget> target =
                RemoteBranchTarget::parse(name->text(), snapshot_.remotes)) {
            return target->remote.text();
        }
    }
    const auto origin = std::find_if(snapshot_.remotes.begin(), snapshot_.remotes.end(),
                                     [](const GitRemote& remote) { return remote.name == "origin"; });
    if (origin != snapshot_.remotes.end()) {
        return origin->name;
    }
    return snapshot_.remotes.empty() ? std::string() : snapshot_.remotes.front().name;
}

// Looks the commit up in the snapshot and does not ask the remote, so it reflects the last known
// state. Remote origin and branch main give refs/remotes/origin/main. Symbolic references are
// passed over because they point at another reference.
std::optional<GitObjectID> RepositorySyncStore::remoteTrackingObjectID(const GitRemoteName& remote,
                                                                       const GitBranchName& branch) const {
    const std::string name = std::string(remoteBranchPrefix) + remote.text() + "/" + branch.text();
    if (!GitReferenceName::make(name)) {
        return std::nullopt;
    }
    for (const GitReference& reference : snapshot_.references) {
        if (reference.fullName == name && reference.kind == GitReferenceKind::remoteBranch &&
            !reference.symbolicTarget) {
            return reference.objectID;
        }
    }
    return std::nullopt;
}

// Checks the draft against the current snapshot, not the one it was made from. A draft whose
// remote has since been removed or renamed therefore gives an empty result, as does a malformed
// remote or branch name.
std::optional<RemoteBranchTarget> RepositorySyncStore::draftRemote(const UpstreamDraft& draft) const {
    const std::optional<GitRemoteName> remote = GitRemoteName::make(draft.remoteName);
    const std::optional<GitBranchName> branch = GitBranchName::make(draft.branchName);
    if (!remote || !branch) {
        return std::nullopt;
    }
    const bool known = std::any_of(snapshot_.remotes.begin(), snapshot_.remotes.end(),
                                   [&](const GitRemote& each) { return each.name == draft.remoteName; });
    if (!known) {
        return std::nullopt;
    }
    return RemoteBranchTarget{.remote = *remote, .branch = *branch};
}

std::vector<RemoteBranchTarget> RepositorySyncStore::remoteBranchOptions(std::string_view query) const {
    const QString trimmed = QString::fromUtf8(trimWhitespaceAndNewlines(query));
    std::vector<std::pair<QString, RemoteBranchTarget>> options;
    for (const GitReference& reference : snapshot_.references) {
        if (reference.kind != GitReferenceKind::remoteBranch || reference.symbolicTarget ||
            !GitReferenceName::make(reference.fullName)) {
            continue;
        }
        std::optional<RemoteBranchTarget> target =
            RemoteBranchTarget::parse(reference.fullName, snapshot_.remotes);
        if (!target) {
            continue;
        }
        QString display = QString::fromStdString(target->id());
        // An empty query, or one of whitespace alone, keeps all targets. Otherwise the trimmed
        // text may occur anywhere in the target's id, in either case.
        if (!trimmed.isEmpty() && !display.contains(trimmed, Qt::CaseInsensitive)) {
            continue;
        }
        options.emplace_back(std::move(display), std::move(*target));
    }
    std::stable_sort(options.begin(), options.end(), [](const auto& left, const auto& right) {
        const std::string leftName = left.second.id();
        const std::string rightName = right.second.id();
        const std::weak_ordering order = localizedStandardCompare(leftName, rightName);
        // Names that the localized comparison treats as equal are put in order by their bytes, so
        // the list does not depend on the order of the snapshot's references when their ids
        // differ.
        return order != 0 ? order < 0 : leftName < rightName;
    });
    std::vector<RemoteBranchTarget> result;
    result.reserve(options.size());
    for (auto& option : options) {
        result.push_back(std::move(option.second));
    }
    return result;
}

// The first case that applies decides the text: no branch, no upstream, vanished upstream, commit
// counts, and last the note that branch and upstream are level.
std::string RepositorySyncStore::branchSyncSummary() const {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return std::string(snapshot_.status.branch.isDetached() ? RepositorySyncText::detachedHead
                                                                : RepositorySyncText::noBranch);
    }
    const auto& state = branch->sync.upstreamState.value;
    if (std::holds_alternative<BranchUpstreamState::None>(state)) {
        return std::string(RepositorySyncText::noUpstream);
    }
    if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state)) {
        // The name comes from the Gone state if it has one, then from the branch's own upstream
        // text, and finally from a general wording.
        const std::string name = gone->upstream     ? isolatedNameText(gone->upstream->text())
                                 : branch->upstream ? isolatedNameText(*branch->upstream)
                                                    : std::string(RepositorySyncText::upstreamFallback);
        return name + std::string(RepositorySyncText::isGoneSuffix);
    }
    std::string counts;
    // A count below one is left out, and the space is added only between two counts. Two ahead and
    // one behind gives an up arrow with 2, a space and a down arrow with 1; three behind alone
    // gives just the down arrow with 3.
    if (branch->sync.aheadCount >= 1) {
        counts = "\u2191" + std::to_string(branch->sync.aheadCount);
    }
    if (branch->sync.behindCount >= 1) {
        counts +=
            (counts.empty() ? "" : " ") + std::string("\u2193") + std::to_string(branch->sync.behindCount);
    }
    if (!counts.empty()) {
        return counts;
    }
    // None and Gone have returned by now, so Tracked is what remains. A further kind of state
    // would make this std::get throw and needs its own case above.
    const auto& tracked = std::get<BranchUpstreamState::Tracked>(state);
    // refs/remotes/origin/main is shown as origin/main, and an upstream that is itself a local
    // branch, refs/heads/main, as main.
    return std::string(RepositorySyncText::syncedWithPrefix) +
           isolatedNameText(
               removingAll(removingAll(tracked.upstream.text(), remoteBranchPrefix), localBranchPrefix));
}

// ---- drafts and presentation ----

void RepositorySyncStore::setPendingUpstreamDraft(const std::optional<UpstreamDraft>& draft) {
    assign(pendingUpstreamDraft_, draft);
}

void RepositorySyncStore::presentUpstreamDraft(const UpstreamDraftIntent& intent) {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return;
    }
    const std::optional<GitReferenceName> local = GitReferenceName::make(branch->fullName);
    const std::optional<std::string> name = local ? local->localBranchName() : std::nullopt;
    if (!name) {
        return;
    }
    // Remote and branch come from the same source: both from the known upstream target, or else
    // the default remote with the local branch's own name. This avoids offering a branch name that
    // belongs to a different remote.
    const std::optional<RemoteBranchTarget> upstream = upstreamTarget(*branch);
    assign(pendingUpstreamDraft_,
           std::optional(
               UpstreamDraft{.id = UUID::random(),
                             .intent = intent,
                             .localReference = *local,
                             .remoteName = upstream ? upstream->remote.text() : defaultRemoteName(*branch),
                             .branchName = upstream ? upstream->branch.text() : *name,
                             .searchQuery = ""}));
}

// Works for any local branch, not just the current one. The branch field starts from the local
// name even if the present upstream is called something else; only the remote is taken from that
// upstream.
void RepositorySyncStore::beginUpstreamChange(const GitReference& reference) {
    if (reference.kind != GitReferenceKind::localBranch) {
        return;
    }
    const std::optional<GitReferenceName> local = GitReferenceName::make(reference.fullName);
    const std::optional<std::string> name = local ? local->localBranchName() : std::nullopt;
    if (!name) {
        return;
    }
    assign(pendingUpstreamDraft_, std::optional(UpstreamDraft{.id = UUID::random(),
                                                              .intent = {UpstreamDraftIntent::Change{}},
                                                              .localReference = *local,
                                                              .remoteName = defaultRemoteName(reference),
                                                              .branchName = *name,
                                                              .searchQuery = ""}));
}

void RepositorySyncStore::presentPublishDraft(const std::string& remoteName) {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return;
    }
    const std::optional<GitReferenceName> local = GitReferenceName::make(branch->fullName);
    const std::optional<std::string> name = local ? local->localBranchName() : std::nullopt;
    const bool known = std::any_of(snapshot_.remotes.begin(), snapshot_.remotes.end(),
                                   [&](const GitRemote& remote) { return remote.name == remoteName; });
    // An unknown remote or an unusable branch name leaves any draft already pending untouched.
    if (!name || !known) {
        return;
    }
    // A vanished upstream turns publishing into republishing. The remote stays the one the caller
    // asked for, even if the old upstream was on another.
    const UpstreamDraftIntent intent = isCurrentBranchUpstreamGone()
                                           ? UpstreamDraftIntent{UpstreamDraftIntent::Republish{}}
                                           : UpstreamDraftIntent{UpstreamDraftIntent::Publish{}};
    assign(pendingUpstreamDraft_, std::optional(UpstreamDraft{.id = UUID::random(),
                                                              .intent = intent,
                                                              .localReference = *local,
                                                              .remoteName = remoteName,
                                                              .branchName = *name,
                                                              .searchQuery = ""}));
}

void RepositorySyncStore::setPendingForcePushDraft(const std::optional<ForcePushDraft>& draft) {
    assign(pendingForcePushDraft_, draft);
}

bool RepositorySyncStore::presentForcePushDraft() {
    const std::optional<PushTarget> target = currentPushTarget();
    const std::optional<GitReference> branch = currentBranch();
    if (!target || !branch) {
        return false;
    }
    // The draft needs a known remote commit to expect. If the target has no tracking reference in
    // the snapshot, no draft is made, false is returned and an earlier draft is left in place.
    const std::optional<GitObjectID> expected =
        remoteTrackingObjectID(target->remoteBranch.remote, target->remoteBranch.branch);
    if (!expected) {
        return false;
    }
    // Both commits are fixed at this moment and stored in the draft, and adopting a later snapshot
    // does not rewrite them. The draft starts with no confirmed target.
    assign(pendingForcePushDraft_,
           std::optional(ForcePushDraft{.id = UUID::random(),
                                        .target = *target,
                                        .localObjectID = branch->objectID,
                                        .expectedRemoteObjectID = *expected,
                                        .fetchedAt = lastSuccessfulFetch(target->remoteBranch.remote.text()),
                                        .confirmedTarget = std::nullopt}));
    return true;
}

void RepositorySyncStore::setFetchChooserPresented(bool presented) {
    assign(isFetchChooserPresented_, presented);
}

void RepositorySyncStore::setSelectedFetchRemoteName(const std::string& name) {
    assign(selectedFetchRemoteName_, name);
}

void RepositorySyncStore::presentFetchChooser() {
    // Cleared before the chooser is shown, so a choice from an earlier time does not appear
    // preselected.
    setSelectedFetchRemoteName(std::string());
    setFetchChooserPresented(true);
}

// Only presentations that are actually pending or open cause a notice. The selected remote name is
// left alone, since presentFetchChooser clears it on the next opening.
void RepositorySyncStore::dismissSyncPresentations() {
    setPendingUpstreamDraft(std::nullopt);
    setPendingForcePushDraft(std::nullopt);
    setFetchChooserPresented(false);
}

} // namespace vandrel

#include "moc_RepositorySyncStore.cpp"
