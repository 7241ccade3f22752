#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/LibraryNativePresentationState.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdates.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

namespace {

constexpr std::chrono::milliseconds rowChangeFrame{16};

} // namespace

struct RepositoryLibraryStore::ProbeTask {
    UUID id;
    bool force = false;
    bool bypassFreshness = false;
    ProbeInput input;
    Date startedAt;
    std::optional<RepositoryLauncherSummary> liveAtStart;
    std::optional<RepositoryLauncherSummary> catalogAtStart;
    // The row's first-draw measurement; none unless measurement records.
    std::shared_ptr<NativePresentationMeasurement> presentation;
    std::stop_source stop;
    // Set on this thread before the task goes to a worker.
    PerformanceBindings performance;
    bool isCancelled() const noexcept { return stop.stop_requested(); }
};

// The probes armed to start when a lane frees, in the order they were armed (library order). A worker
// whose probe has ended takes the next one and runs it at once; the store hears of both in one message.
struct RepositoryLibraryStore::ProbeLanes {
    std::mutex mutex;
    std::deque<std::shared_ptr<ProbeTask>> armed;

    void arm(std::shared_ptr<ProbeTask> task) {
        const std::lock_guard lock(mutex);
        armed.push_back(std::move(task));
    }
    // True when the task still waited and is withdrawn; false when a lane has taken it.
    bool withdraw(const std::shared_ptr<ProbeTask>& task) {
        const std::lock_guard lock(mutex);
        const auto found = std::find(armed.begin(), armed.end(), task);
        if (found == armed.end()) {
            return false;
        }
        armed.erase(found);
        return true;
    }
    bool isWaiting(const std::shared_ptr<ProbeTask>& task) {
        const std::lock_guard lock(mutex);
        return std::find(armed.begin(), armed.end(), task) != armed.end();
    }
    std::shared_ptr<ProbeTask> take() {
        const std::lock_guard lock(mutex);
        if (armed.empty()) {
            return nullptr;
        }
        std::shared_ptr<ProbeTask> next = std::move(armed.front());
        armed.pop_front();
        return next;
    }

    // The first probes of lanes started ahead of them, in the order they were handed; none for a lane
    // released without one.
    std::condition_variable firstHanded;
    std::deque<std::shared_ptr<ProbeTask>> firstProbes;

    void handFirst(std::shared_ptr<ProbeTask> task) {
        {
            const std::lock_guard lock(mutex);
            firstProbes.push_back(std::move(task));
        }
        firstHanded.notify_one();
    }
    std::shared_ptr<ProbeTask> awaitFirst() {
        std::unique_lock lock(mutex);
        firstHanded.wait(lock, [this] { return !firstProbes.empty(); });
        std::shared_ptr<ProbeTask> first = std::move(firstProbes.front());
        firstProbes.pop_front();
        return first;
    }
};

namespace {

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `a` wins over `b`: observed later, and not in the future.
bool beats(const RepositoryLauncherSummary& a, const RepositoryLauncherSummary& b, Date now) {
    return a.observedAt > b.observedAt && a.observedAt <= now;
}

Date observedOrDistantPast(const std::optional<RepositoryLauncherSummary>& summary) {
    return summary ? summary->observedAt : Date{-1e18};
}

} // namespace

bool isFolderAccessRefused(const FileURL& url) {
    if (::access(url.path().c_str(), R_OK | X_OK) == 0) {
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

void RepositoryLibraryStore::cancelProbeTask(ProbeTask& task) {
    task.stop.request_stop();
}

std::optional<RepositoryLibraryStore::ProbeInput> RepositoryLibraryStore::probeInput(const UUID& id) {
    return probeInputOf(id, catalog_->recordIfPresent(id));
}

std::optional<RepositoryLibraryStore::ProbeInput>
RepositoryLibraryStore::probeInputOf(const UUID& id, const std::shared_ptr<RepositoryRecord>& record) {
    if (!record) {
        return std::nullopt;
    }
    const FileURL url = record->repositoryURL();
    try {
        admission_.admit(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ProbeInput{
        .id = id, .url = url, .bookmark = std::nullopt, .backendOverride = record->backendOverride()};
}

std::optional<RepositoryLauncherSummary> RepositoryLibraryStore::catalogSummary(const UUID& id) {
    const auto record = catalog_->recordIfPresent(id);
    return record ? record->launcherSummary() : std::nullopt;
}

void RepositoryLibraryStore::refreshStatus(RepositoryIDs visible) {
    if (visible == visibleRepositoryIDs_) {
        return;
    }
    visibleRepositoryIDs_ = std::move(visible);
    notify(Property::visibleRepositoryIDs);
    if (nativePresentation_) {
        nativePresentation_->updateRows(
            std::set<UUID>(visibleRepositoryIDs_.begin(), visibleRepositoryIDs_.end()));
    }
    for (auto armed = armedProbes_.begin(); armed != armedProbes_.end();) {
        const UUID id = (armed++)->first;
        if (!visibleRepositoryIDs_.contains(id)) {
            disarmProbe(id);
        }
    }
    std::erase_if(pendingProbes_,
                  [&](const auto& entry) { return !visibleRepositoryIDs_.contains(entry.first); });
    std::erase_if(refreshAfterProbe_, [&](const UUID& id) { return !visibleRepositoryIDs_.contains(id); });
    for (auto& [id, task] : probeTasks_) {
        if (!visibleRepositoryIDs_.contains(id)) {
            cancelProbeTask(*task);
        }
    }
    synchronizeAutomaticUpdates(false);
    probeVisibleRepositories(refreshWhenRowsAppear_, false);
}

void RepositoryLibraryStore::queuePendingProbe(const UUID& id, bool force, bool bypassFreshness) {
    PendingProbe& pending = pendingProbes_[id];
    pending.force = pending.force || force;
    pending.bypassFreshness = pending.bypassFreshness || bypassFreshness;
}

void RepositoryLibraryStore::startPendingProbes() {
    if (!isWindowVisible_ || isScrollInteractionActive_ || pendingProbes_.empty()) {
        return;
    }
    for (const UUID& id : visibleLibraryRepositoryIDs()) {
        const auto pending = pendingProbes_.find(id);
        if (pending == pendingProbes_.end()) {
            continue;
        }
        const PendingProbe flags = pending->second;
        if (probeTasks_.size() > maximumProbeTasks - 1) {
            // No slot: the request waits armed, so the next lane to free starts it without a round trip
            // through this thread.
            if (!armedProbes_.contains(id) && !probeTasks_.contains(id)) {
                armProbe(id, flags);
            }
            continue;
        }
        if (const auto armed = armedProbes_.find(id); armed != armedProbes_.end()) {
            if (!probeLanes_->withdraw(armed->second)) {
                // A lane has just started it; its report is on the way.
                continue;
            }
            std::shared_ptr<ProbeTask> task = armed->second;
            armedProbes_.erase(armed);
            pendingProbes_.erase(id);
            refreshingRepositoryIDs_.insert(id);
            notify(Property::refreshingRepositoryIDs);
            probeTasks_[id] = task;
            // Started as any other, with the values of the moment it was armed.
            startProbeTask(task);
            continue;
        }
        pendingProbes_.erase(pending);
        startProbe(id, flags.force, flags.bypassFreshness);
    }
}

void RepositoryLibraryStore::schedulePendingProbes() {
    if (pendingProbesScheduled_) {
        return;
    }
    pendingProbesScheduled_ = true;
    // Once for every request of this turn, so that they are armed in library order.
    QMetaObject::invokeMethod(
        this,
        [store = QPointer<RepositoryLibraryStore>(this)] {
            if (store) {
                store->pendingProbesScheduled_ = false;
                store->startPendingProbes();
            }
        },
        Qt::QueuedConnection);
}

std::shared_ptr<RepositoryLibraryStore::ProbeTask>
RepositoryLibraryStore::makeProbeTask(const UUID& id, bool force, bool bypassFreshness) {
    // One lookup for both the input and the catalog's summary at start.
    const auto record = catalog_->recordIfPresent(id);
    // Nothing for a folder the admission refuses (the input admits it).
    auto input = probeInputOf(id, record);
    if (!input) {
        return nullptr;
    }
    const Date startedAt = now();
    if (!force && !bypassFreshness) {
        if (const auto live = liveSummaries_.find(id); live != liveSummaries_.end()) {
            const double age = startedAt.secondsSince2001 - live->second.observedAt.secondsSince2001;
            if (age >= 0 && age < freshnessSeconds) {
                return nullptr;
            }
        }
    }
    if (!pathExists(input->url.path())) {
        pendingProbes_.erase(id);
        setAvailabilityEntry(id, RepositoryAvailability::missing);
        rebuildTree();
        // The row will never show a status, so the activation waiting for it cannot succeed.
        if (nativePresentation_ && nativePresentation_->expectedIDs.contains(id) &&
            nativePresentation_->activation) {
            nativePresentation_->activation->finish(PerformanceOutcome::failed);
        }
        return nullptr;
    }
    const auto live = liveSummaries_.find(id);
    return std::make_shared<ProbeTask>(ProbeTask{
        .id = id,
        .force = force,
        .bypassFreshness = bypassFreshness,
        .input = std::move(*input),
        .startedAt = startedAt,
        .liveAtStart = live == liveSummaries_.end() ? std::nullopt : std::optional(live->second),
        .catalogAtStart = record->launcherSummary(),
        .presentation = nativePresentation_ ? nativePresentation_->beginRow() : nullptr,
        .stop = {},
        .performance = {},
    });
}

void RepositoryLibraryStore::bindProbePerformance(ProbeTask& task) {
    // The probe's own span joins the row's measurement, so one correlation covers probe and draw.
    task.performance = performance_;
    if (nativePresentation_ && task.presentation && !task.presentation->isFinished()) {
        task.performance = performance_.withProbe(nativePresentation_->probe)
                               .withOperation(PerformanceOperation::libraryRefresh)
                               .withCorrelationID(task.presentation->span().correlationID());
    }
}

const std::shared_ptr<RepositoryLibraryStore::ProbeLanes>& RepositoryLibraryStore::probeLanes() {
    if (!probeLanes_) {
        probeLanes_ = std::make_shared<ProbeLanes>();
    }
    return probeLanes_;
}

WorkerPool& RepositoryLibraryStore::workers() const {
    return pool_ != nullptr ? *pool_ : WorkerPool::shared();
}

void RepositoryLibraryStore::armProbe(const UUID& id, const PendingProbe& flags) {
    if (!dependencies_.probeRepository) {
        return;
    }
    std::shared_ptr<ProbeTask> task = makeProbeTask(id, flags.force, flags.bypassFreshness);
    if (!task) {
        // Nothing to read (fresh, refused or gone): the request ends as a start would have ended it.
        pendingProbes_.erase(id);
        return;
    }
    bindProbePerformance(*task);
    armedProbes_[id] = task;
    probeLanes()->arm(std::move(task));
}

void RepositoryLibraryStore::disarmProbe(const UUID& id) {
    const auto armed = armedProbes_.find(id);
    if (armed == armedProbes_.end()) {
        return;
    }
    std::shared_ptr<ProbeTask> task = armed->second;
    armedProbes_.erase(armed);
    if (probeLanes_->withdraw(task)) {
        if (task->presentation) {
            task->presentation->finish(PerformanceOutcome::cancelled);
        }
        return;
    }
    // Started by a lane a moment ago: it runs cancelled, and counts as running until it ends.
    cancelProbeTask(*task);
    startedProbeIDs_.insert(id);
    probeTasks_.try_emplace(id, std::move(task));
}

void RepositoryLibraryStore::withdrawArmedProbes() {
    for (auto armed = armedProbes_.begin(); armed != armedProbes_.end();) {
        if (probeLanes_->withdraw(armed->second)) {
            if (armed->second->presentation) {
                armed->second->presentation->finish(PerformanceOutcome::cancelled);
            }
            armed = armedProbes_.erase(armed);
        } else {
            ++armed;
        }
    }
}

void RepositoryLibraryStore::adoptLaneProbe(const std::shared_ptr<ProbeTask>& task) {
    const UUID id = task->id;
    if (const auto armed = armedProbes_.find(id); armed != armedProbes_.end() && armed->second == task) {
        armedProbes_.erase(armed);
        pendingProbes_.erase(id);
    }
    const auto [entry, inserted] = probeTasks_.try_emplace(id, task);
    if (entry->second != task) {
        // Given up meanwhile and asked for again: the new request waits for this one's end.
        cancelProbeTask(*task);
        return;
    }
    startedProbeIDs_.insert(id);
    if (!task->isCancelled() && refreshingRepositoryIDs_.insert(id).second) {
        notify(Property::refreshingRepositoryIDs);
    }
}

void RepositoryLibraryStore::startProbe(const UUID& id, bool force, bool bypassFreshness) {
    if (!isWindowVisible_ || !visibleRepositoryIDs_.contains(id)) {
        return;
    }
    if (const auto running = probeTasks_.find(id); running != probeTasks_.end()) {
        const bool started = startedProbeIDs_.contains(id);
        if (isScrollInteractionActive_ && (!started || running->second->isCancelled())) {
            queuePendingProbe(id, force, bypassFreshness);
            return;
        }
        if (force && (started || running->second->isCancelled())) {
            refreshAfterProbe_.insert(id);
        }
        return;
    }
    if (const auto armed = armedProbes_.find(id); armed != armedProbes_.end()) {
        // The armed probe serves the request unless a lane has just started it, when it may have read
        // the repository already.
        if (force && !probeLanes_->isWaiting(armed->second)) {
            refreshAfterProbe_.insert(id);
        }
        queuePendingProbe(id, force, bypassFreshness);
        return;
    }
    if (isScrollInteractionActive_) {
        queuePendingProbe(id, force, bypassFreshness);
        return;
    }
    if (probeTasks_.size() >= maximumProbeTasks) {
        // The record and its admission are looked at once, when the row is armed or started.
        if (!force && !bypassFreshness) {
            if (const auto live = liveSummaries_.find(id); live != liveSummaries_.end()) {
                const double age = now().secondsSince2001 - live->second.observedAt.secondsSince2001;
                if (age >= 0 && age < freshnessSeconds) {
                    return;
                }
            }
        }
        queuePendingProbe(id, force, bypassFreshness);
        schedulePendingProbes();
        return;
    }
    std::shared_ptr<ProbeTask> task = makeProbeTask(id, force, bypassFreshness);
    if (!task) {
        return;
    }
    pendingProbes_.erase(id);
    refreshingRepositoryIDs_.insert(id);
    notify(Property::refreshingRepositoryIDs);
    probeTasks_[id] = task;
    startProbeTask(task);
}

void RepositoryLibraryStore::startProbeTask(const std::shared_ptr<ProbeTask>& task) {
    if (dependencies_.probeRepository && !task->isCancelled()) {
        // Handed to its lane in this very turn: Git starts while this thread goes on with the other rows.
        runProbe(task);
        return;
    }
    // Ends without reading anything, in a later turn, as any probe ends.
    QMetaObject::invokeMethod(
        this,
        [store = QPointer<RepositoryLibraryStore>(this), task] {
            if (store) {
                store->runProbe(task);
            }
        },
        Qt::QueuedConnection);
}

// A lane: its first probe, then every armed probe it takes, one after another on one thread. Each result
// travels with the probe the lane took next, and is sent once that probe's Git runs: waking the store's
// thread then holds up no Git.
struct RepositoryLibraryStore::ProbeLaneRun {
    static void run(const QPointer<RepositoryLibraryStore>& store, const std::shared_ptr<ProbeLanes>& lanes,
                    std::shared_ptr<ProbeTask> first, const VandrelRepositoryAdmission& admission,
                    const VandrelDependencies::LaneProbe& laneProbe) {
        std::shared_ptr<ProbeTask> current = std::move(first);
        // The last result's report, until it is sent.
        std::function<void()> report;
        const std::function<void()> sendReport = [&report] {
            if (report) {
                std::exchange(report, {})();
            }
        };
        while (current) {
            std::optional<RepositoryLauncherSummary> summary;
            std::exception_ptr failure;
            try {
                throwIfStopRequested(current->stop.get_token());
                admission.admit(current->input.url);
                if (isFolderAccessRefused(current->input.url)) {
                    throw RepositoryLibraryAccessError();
                }
                summary = measureLibraryStage(current->performance, PerformanceOperation::libraryRefresh,
                                              [&](const PerformanceBindings&) {
                                                  return laneProbe(current->input.url,
                                                                   current->input.backendOverride,
                                                                   current->stop.get_token(), sendReport);
                                              });
            } catch (...) {
                failure = std::current_exception();
            }
            // A probe that ended before its Git started has not sent the report before it.
            sendReport();
            std::shared_ptr<ProbeTask> next = lanes->take();
            report = [store, current, summary = std::move(summary), failure, next]() mutable {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [store, current = std::move(current), summary = std::move(summary),
                     failure = std::move(failure), next = std::move(next)] {
                        if (store) {
                            store->finishProbe(current, summary, failure, next);
                        }
                    },
                    Qt::QueuedConnection);
            };
            if (!next) {
                sendReport();
            }
            current = std::move(next);
        }
    }
};

void RepositoryLibraryStore::runProbe(const std::shared_ptr<ProbeTask>& task) {
    const UUID id = task->id;
    if (isScrollInteractionActive_) {
        if (isWindowVisible_ && visibleRepositoryIDs_.contains(id) && !task->isCancelled()) {
            queuePendingProbe(id, task->force, task->bypassFreshness);
        }
        if (refreshingRepositoryIDs_.erase(id) > 0) {
            notify(Property::refreshingRepositoryIDs);
        }
        probeTasks_.erase(id);
        if (task->presentation) {
            task->presentation->finish(PerformanceOutcome::cancelled);
        }
        return;
    }
    startedProbeIDs_.insert(id);
    if (task->isCancelled() || !dependencies_.probeRepository) {
        finishProbe(task, std::nullopt, std::make_exception_ptr(std::runtime_error("cancelled")));
        return;
    }
    bindProbePerformance(*task);
    if (readyLaneCount_ > 0) {
        --readyLaneCount_;
        probeLanes()->handFirst(task);
        return;
    }
    workers().submitOnNewWorker(
        [store = QPointer<RepositoryLibraryStore>(this), lanes = probeLanes(), task, admission = admission_,
         lane = makeProbeLane()] { ProbeLaneRun::run(store, lanes, task, admission, lane.probe); });
}

VandrelDependencies::ProbeLane RepositoryLibraryStore::makeProbeLane() const {
    // The worker is a lane: after its probe it takes the next armed one, so a freed lane never waits for
    // this thread to hand it work. A lane's own probe makes the Git ready once for the probes it runs; a
    // plain probe sends the result before it starts. Each lane has a thread of its own, so that it works
    // beside its Git on another processor than that Git's.
    if (dependencies_.beginProbeLane) {
        return dependencies_.beginProbeLane();
    }
    return VandrelDependencies::ProbeLane{
        .prepare = {},
        .probe =
            [probe = dependencies_.probeRepository](const FileURL& url, std::optional<GitBackendKind> kind,
                                                    std::stop_token stop,
                                                    const std::function<void()>& whileGitRuns) {
                whileGitRuns();
                return probe(url, kind, std::move(stop));
            },
    };
}

void RepositoryLibraryStore::startReadyLanes(std::size_t count) {
    if (count == 0 || !dependencies_.probeRepository) {
        return;
    }
    for (std::size_t started = 0; started < count; ++started) {
        workers().submitOnNewWorker([store = QPointer<RepositoryLibraryStore>(this), lanes = probeLanes(),
                                     admission = admission_, lane = makeProbeLane()] {
            // Most rows ask for the preferred Git.
            if (lane.prepare) {
                lane.prepare(std::nullopt);
            }
            if (std::shared_ptr<ProbeTask> first = lanes->awaitFirst()) {
                ProbeLaneRun::run(store, lanes, std::move(first), admission, lane.probe);
            }
        });
        ++readyLaneCount_;
    }
}

void RepositoryLibraryStore::releaseReadyLanes() {
    for (; readyLaneCount_ > 0; --readyLaneCount_) {
        probeLanes_->handFirst(nullptr);
    }
}

void RepositoryLibraryStore::finishProbe(const std::shared_ptr<ProbeTask>& task,
                                         std::optional<RepositoryLauncherSummary> summary,
                                         std::exception_ptr failure, std::shared_ptr<ProbeTask> nextInLane) {
    if (nextInLane) {
        adoptLaneProbe(nextInLane);
    }
    const UUID id = task->id;
    // While the user scrolls, results are held back and the rows wait for the scroll to end; otherwise
    // the result changes its own row only.
    const bool scrolling = isScrollInteractionActive_;
    bool superseded = false;
    // One lookup of the record, and one reading of its summary, serve both judgements.
    const auto record = catalog_->recordIfPresent(id);
    const auto stored = record ? record->launcherSummary() : std::nullopt;
    const bool wanted = !task->isCancelled() && !refreshAfterProbe_.contains(id) &&
                        isProbeResultCurrent(id, task->input.url, task->startedAt, task->liveAtStart,
                                             task->catalogAtStart, record, stored);
    const auto finishPresentation = [&](PerformanceOutcome outcome) {
        if (task->presentation) {
            task->presentation->finish(task->isCancelled() ? PerformanceOutcome::cancelled : outcome);
        }
    };
    if (summary && wanted && acceptProbeSummary(*summary, id, task->input.url, record, stored)) {
        liveSummaries_[id] = *summary;
        if (nativePresentation_) {
            // Ends when the outline reports the row drawn with this very summary.
            nativePresentation_->recordRow(id, *summary, task->presentation);
        }
        if (scrolling) {
            notify(Property::liveSummaries);
            setAvailability(RepositoryAvailability::available, id);
        } else {
            // The catalog holds the summary now (saved at the end of the turn), and so does the snapshot.
            if (RepositoryLibrarySnapshot::Repository* entry = snapshotRepository(id)) {
                entry->summary = *summary;
            }
            availability_[id] = RepositoryAvailability::available;
            noteRepositoryRowChanged(id);
        }
    } else if (summary) {
        finishPresentation(PerformanceOutcome::superseded);
        superseded = true;
    } else {
        if (nativePresentation_) {
            // An activation waiting for this row to be drawn ends with the probe.
            nativePresentation_->finishRow(id, task->presentation,
                                           task->isCancelled() ? PerformanceOutcome::cancelled
                                                               : PerformanceOutcome::failed);
        } else {
            finishPresentation(PerformanceOutcome::failed);
        }
        if (wanted) {
            bool accessRefused = false;
            try {
                if (failure) {
                    std::rethrow_exception(failure);
                }
            } catch (const RepositoryLibraryAccessError&) {
                accessRefused = true;
            } catch (...) {
            }
            const RepositoryAvailability value = accessRefused ? RepositoryAvailability::permissionRequired
                                                               : RepositoryAvailability::unavailable;
            if (scrolling) {
                setAvailability(value, id);
            } else {
                availability_[id] = value;
                noteRepositoryRowChanged(id);
            }
        }
    }
    if (refreshingRepositoryIDs_.erase(id) > 0) {
        notify(Property::refreshingRepositoryIDs);
    }
    startedProbeIDs_.erase(id);
    if (const auto current = probeTasks_.find(id); current != probeTasks_.end() && current->second == task) {
        probeTasks_.erase(current);
    }
    // A superseded result means something newer reached the catalog or the rows meanwhile.
    if (!task->isCancelled() && (scrolling || superseded)) {
        refreshVisibleRepositories();
    }
    if (refreshAfterProbe_.erase(id) > 0 && isWindowVisible_ && visibleRepositoryIDs_.contains(id)) {
        startProbe(id, true, false);
    }
    startPendingProbes();
    if ((stagedSummaries_ || automaticUpdatesOwed_) && probeTasks_.empty() && armedProbes_.empty()) {
        scheduleRowChanges();
    }
}

bool RepositoryLibraryStore::isProbeResultCurrent(
    const UUID& id, const FileURL& url, Date startedAt,
    const std::optional<RepositoryLauncherSummary>& liveAtStart,
    const std::optional<RepositoryLauncherSummary>& catalogAtStart,
    const std::shared_ptr<RepositoryRecord>& record, const std::optional<RepositoryLauncherSummary>& stored) {
    if (!isWindowVisible_ || !visibleRepositoryIDs_.contains(id)) {
        return false;
    }
    if (!record || record->repositoryURL() != url) {
        return false;
    }
    const auto liveEntry = liveSummaries_.find(id);
    const std::optional<RepositoryLauncherSummary> live =
        liveEntry == liveSummaries_.end() ? std::nullopt : std::optional(liveEntry->second);
    if (live != liveAtStart && observedOrDistantPast(live) > startedAt) {
        return false;
    }
    return !(stored != catalogAtStart && observedOrDistantPast(stored) > startedAt);
}

void RepositoryLibraryStore::receiveAutomaticUpdates(
    std::unordered_map<UUID, LibraryAutomaticUpdateState> states, std::optional<UUID> id,
    std::optional<RepositoryLauncherSummary> summary) {
    bool changedAny = false;
    if (states != remoteUpdateStates_) {
        remoteUpdateStates_ = std::move(states);
        notify(Property::remoteUpdateStates);
        changedAny = true;
    }
    if (id && summary && isWindowVisible_ && visibleRepositoryIDs_.contains(*id)) {
        if (const auto record = catalog_->recordIfPresent(*id)) {
            const auto live = liveSummaries_.find(*id);
            if (acceptProbeSummary(*summary, *id, record->repositoryURL()) &&
                (live == liveSummaries_.end() || live->second != *summary)) {
                liveSummaries_[*id] = *summary;
                notify(Property::liveSummaries);
                changedAny = true;
            }
        }
    }
    if (changedAny) {
        if (isScrollInteractionActive_) {
            needsAutomaticTreeRebuild_ = true;
        } else {
            rebuildTree();
        }
    }
    if (id) {
        startProbe(*id, true, false);
    }
}

void RepositoryLibraryStore::checkAvailability(const NodeIDs& ids) {
    if (!admission_.permitsAll) {
        return;
    }
    const auto repositories = selectedRepositories(ids);
    if (!repositories) {
        return;
    }
    std::vector<FileURL> folders;
    for (const auto& repository : *repositories) {
        const auto input = probeInput(repository.id);
        if (!input) {
            return;
        }
        if (isFolderAccessRefused(input->url)) {
            setAvailabilityEntry(repository.id, RepositoryAvailability::permissionRequired);
            rebuildTree();
            setErrorMessage(std::string(RepositoryLibraryStoreText::folderAccessRequired));
            return;
        }
        if (!isDirectory(input->url.path())) {
            setAvailabilityEntry(repository.id, RepositoryAvailability::missing);
            rebuildTree();
            setErrorMessage(std::string(RepositoryLibraryStoreText::folderNoLongerAvailable));
            return;
        }
        if (std::find(folders.begin(), folders.end(), input->url) == folders.end()) {
            folders.push_back(input->url);
        }
    }
    if (revealDirectories_) {
        revealDirectories_(folders);
    }
}

// ---- recording results ----

void RepositoryLibraryStore::setAvailabilityEntry(const UUID& id, RepositoryAvailability value) {
    availability_[id] = value;
    notify(Property::availability);
}

bool RepositoryLibraryStore::acceptProbeSummary(const RepositoryLauncherSummary& summary, const UUID& id,
                                                const FileURL& url) {
    const auto record = catalog_->recordIfPresent(id);
    return acceptProbeSummary(summary, id, url, record, record ? record->launcherSummary() : std::nullopt);
}

bool RepositoryLibraryStore::acceptProbeSummary(const RepositoryLauncherSummary& summary, const UUID& id,
                                                const FileURL& url,
                                                const std::shared_ptr<RepositoryRecord>& record,
                                                const std::optional<RepositoryLauncherSummary>& stored) {
    if (!record || record->repositoryURL() != url) {
        return false;
    }
    const Date current = now();
    if (const auto deferred = deferredSummaries_.find(id);
        deferred != deferredSummaries_.end() && deferred->second.url == url &&
        beats(deferred->second.summary, summary, current)) {
        return false;
    }
    if (stored && *stored != summary && beats(*stored, summary, current)) {
        return false;
    }
    if (isScrollInteractionActive_) {
        deferredSummaries_.insert_or_assign(
            id, DeferredSummary{.url = url, .summary = summary, .previousCatalogSummary = stored});
        needsSummarySynchronization_ = true;
        return true;
    }
    bool staged = false;
    try {
        staged = catalog_->stageLauncherSummary(summary, record);
    } catch (const std::exception&) {
        return false;
    }
    if (staged) {
        // Saved with every other summary of this event-loop turn, in one transaction.
        stagedSummaries_ = true;
        scheduleRowChanges();
    }
    return staged;
}

void RepositoryLibraryStore::noteRepositoryRowChanged(const UUID& id) {
    changedRowRepositoryIDs_.insert(id);
    scheduleRowChanges();
}

void RepositoryLibraryStore::scheduleRowChanges() {
    if (rowChangesScheduled_) {
        return;
    }
    rowChangesScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [store = QPointer<RepositoryLibraryStore>(this)] {
            if (store) {
                store->applyRowChanges();
            }
        },
        Qt::QueuedConnection);
}

void RepositoryLibraryStore::applyRowChanges() {
    rowChangesScheduled_ = false;
    // Only while probes still wait to start do the rows wait for a frame: then every result would cost
    // this thread a patch and a repaint while lanes start their Git. Once every probe has started, the
    // few still running end soon, and each row is drawn as its result comes, so that the last result
    // repaints its own row instead of every row that ended within its frame.
    const bool probesWaitToStart = !armedProbes_.empty() || (!probeTasks_.empty() && !pendingProbes_.empty());
    const auto now = std::chrono::steady_clock::now();
    if (probesWaitToStart && !changedRowRepositoryIDs_.empty() &&
        now - lastRowChangeFrame_ < rowChangeFrame) {
        // The rows wait for the next frame, or for the last probe to start, whichever comes first.
        if (!rowChangeFrameArmed_) {
            rowChangeFrameArmed_ = true;
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(rowChangeFrame - (now - lastRowChangeFrame_));
            QTimer::singleShot(remaining, this, [this] {
                rowChangeFrameArmed_ = false;
                if (!changedRowRepositoryIDs_.empty()) {
                    applyRowChanges();
                }
            });
        }
        return;
    }
    const RepositoryIDs ids = std::exchange(changedRowRepositoryIDs_, {});
    if (!ids.empty()) {
        lastRowChangeFrame_ = now;
        notify(Property::liveSummaries);
        notify(Property::availability);
        notify(Property::snapshot);
        if (query_.empty()) {
            patchTreeRows(ids);
        } else {
            // A search matches branch names, so a new summary may add or remove rows.
            rebuildTree();
        }
        automaticUpdatesOwed_ = true;
    }
    // While probes still run, their summaries wait in the catalog's records (which every read of this
    // store sees) and the automatic updates keep their inputs; both catch up once the last probe has
    // ended. A save waits for the disk and the inputs read every visible record: once per result, they
    // would hold up the rows behind them.
    if (!probeTasks_.empty() || !armedProbes_.empty() || (!stagedSummaries_ && !automaticUpdatesOwed_)) {
        return;
    }
    if (ids.empty() && now - lastRowChangeFrame_ >= rowChangeFrame) {
        finishRowChanges();
        return;
    }
    // The changed rows are painted first (their repaint is waiting in the queue), and the save, which
    // waits for the disk, follows once their frame has passed: neither the painted rows nor the next
    // frame (nor what the user does right after the refresh) wait for it.
    if (!ids.empty()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    if (!rowChangesSaveScheduled_) {
        rowChangesSaveScheduled_ = true;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
            rowChangeFrame - (std::chrono::steady_clock::now() - lastRowChangeFrame_));
        QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(1)), this, [this] {
            rowChangesSaveScheduled_ = false;
            // Probes started meanwhile: their last result saves everything at once.
            if (probeTasks_.empty() && armedProbes_.empty()) {
                finishRowChanges();
            }
        });
    }
}

void RepositoryLibraryStore::finishRowChanges() {
    saveStagedSummaries();
    if (std::exchange(automaticUpdatesOwed_, false)) {
        synchronizeAutomaticUpdates(false);
    }
}

void RepositoryLibraryStore::saveStagedSummaries() {
    if (!std::exchange(stagedSummaries_, false)) {
        return;
    }
    try {
        catalog_->saveLauncherSummaries();
    } catch (const std::exception&) {
        // The rows show the probed status; the catalog catches up with a later result.
    }
}

RepositoryLibrarySnapshot::Repository* RepositoryLibraryStore::snapshotRepository(const UUID& id) {
    const auto& positions = snapshotPositions();
    const auto found = positions.find(id);
    return found == positions.end() ? nullptr : &snapshot_.repositories[found->second];
}

void RepositoryLibraryStore::patchTreeRows(const RepositoryIDs& ids) {
    // Repository rows are the children of the sections and groups; each may stand in two places.
    if (!repositoryRowPlacesMade_) {
        for (std::size_t section = 0; section < tree_.size(); ++section) {
            for (std::size_t row = 0; row < tree_[section].children.size(); ++row) {
                if (const auto& repository = tree_[section].children[row].repository) {
                    repositoryRowPlaces_[repository->id].emplace_back(section, row);
                }
            }
        }
        repositoryRowPlacesMade_ = true;
    }
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (const UUID& id : ids) {
        if (const auto found = repositoryRowPlaces_.find(id); found != repositoryRowPlaces_.end()) {
            candidates.insert(candidates.end(), found->second.begin(), found->second.end());
        }
    }
    // In the tree's order, as a walk of it would meet them.
    std::sort(candidates.begin(), candidates.end());
    std::vector<RepositoryLibraryNodeID> changed;
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (const auto& [section, row] : candidates) {
        RepositoryLibraryNode& node = tree_[section].children[row];
        if (!node.repository || !ids.contains(node.repository->id)) {
            continue;
        }
        const UUID id = node.repository->id;
        const RepositoryLibrarySnapshot::Repository* entry = snapshotRepository(id);
        if (entry == nullptr) {
            rebuildTree();
            return;
        }
        RepositoryLibrarySnapshot::Repository shown = *entry;
        if (const auto live = liveSummaries_.find(id); live != liveSummaries_.end()) {
            shown.summary = live->second;
        }
        if (const auto available = availability_.find(id); available != availability_.end()) {
            shown.availability = available->second;
        }
        const auto state = remoteUpdateStates_.find(id);
        const std::optional<LibraryAutomaticUpdateState> remoteUpdate =
            state == remoteUpdateStates_.end() ? std::nullopt : std::optional(state->second);
        if (node.repository != shown || node.remoteUpdate != remoteUpdate) {
            node.repository = std::move(shown);
            node.remoteUpdate = remoteUpdate;
            changed.push_back(node.id);
            places.emplace_back(section, row);
        }
    }
    if (!changed.empty()) {
        changedTreeRowIDs_ = std::move(changed);
        changedTreeRowPlaces_ = std::move(places);
        notify(Property::treeRows);
    }
}

void RepositoryLibraryStore::setAvailability(RepositoryAvailability value, const UUID& id) {
    if (isScrollInteractionActive_) {
        if (const auto deferred = deferredAvailability_.find(id); deferred != deferredAvailability_.end()) {
            deferred->second.current = value;
        } else {
            const auto shown = availability_.find(id);
            deferredAvailability_.emplace(id,
                                          DeferredAvailability{.previous = shown == availability_.end()
                                                                               ? std::nullopt
                                                                               : std::optional(shown->second),
                                                               .current = value});
        }
    }
    setAvailabilityEntry(id, value);
}

void RepositoryLibraryStore::refreshVisibleRepositories() {
    if (isScrollInteractionActive_) {
        needsSummarySynchronization_ = true;
        return;
    }
    needsSummarySynchronization_ = false;
    needsAutomaticTreeRebuild_ = false;
    flushDeferredSummaries();
    deferredAvailability_.clear();
    RepositoryLibrarySnapshot fresh;
    try {
        fresh = catalog_->librarySnapshot(recentLimit);
    } catch (const std::exception&) {
        return;
    }
    const Date current = now();
    bool applied = false;
    for (const auto& repository : fresh.repositories) {
        if (!repository.summary) {
            continue;
        }
        const auto live = liveSummaries_.find(repository.id);
        const Date liveObserved = live == liveSummaries_.end() ? Date{-1e18} : live->second.observedAt;
        const bool differs = live == liveSummaries_.end() || live->second != *repository.summary;
        if (repository.summary->observedAt > liveObserved || (differs && liveObserved > current)) {
            liveSummaries_[repository.id] = *repository.summary;
            availability_[repository.id] = RepositoryAvailability::available;
            applied = true;
        }
    }
    if (applied) {
        notify(Property::liveSummaries);
        notify(Property::availability);
    }
    replaceSnapshot(std::move(fresh));
    rebuildTree();
    synchronizeAutomaticUpdates(false);
}

void RepositoryLibraryStore::flushDeferredSummaries() {
    auto entries = std::exchange(deferredSummaries_, {});
    bool staged = false;
    for (auto& [id, entry] : entries) {
        const auto record = catalog_->recordIfPresent(id);
        if (!record) {
            liveSummaries_.erase(id);
            availability_.erase(id);
            continue;
        }
        const auto stored = record->launcherSummary();
        if (record->repositoryURL() == entry.url &&
            (stored == entry.previousCatalogSummary || stored == entry.summary)) {
            try {
                staged = catalog_->stageLauncherSummary(entry.summary, id) || staged;
            } catch (const std::exception&) {
            }
            continue;
        }
        if (stored) {
            liveSummaries_[id] = *stored;
        } else {
            liveSummaries_.erase(id);
        }
        RepositoryAvailability value = RepositoryAvailability::available;
        try {
            admission_.admit(record->repositoryURL());
            value = pathExists(record->repositoryURL().path()) ? RepositoryAvailability::available
                                                               : RepositoryAvailability::missing;
        } catch (const std::exception&) {
            value = RepositoryAvailability::unavailable;
        }
        availability_[id] = value;
    }
    if (staged) {
        try {
            catalog_->saveLauncherSummaries();
        } catch (const std::exception&) {
        }
    }
    if (!entries.empty()) {
        notify(Property::liveSummaries);
        notify(Property::availability);
    }
}

void RepositoryLibraryStore::applyProbeResults(bool scrolling) {
    if (scrolling == isScrollInteractionActive_) {
        return;
    }
    isScrollInteractionActive_ = scrolling;
    if (scrolling) {
        // No probe starts while the user scrolls: the armed ones wait here again.
        withdrawArmedProbes();
        if (automaticUpdates_ && !automaticUpdates_->isScrollInteractionActive()) {
            automaticUpdates_->beginScrollInteraction();
        }
        return;
    }
    if (isWindowVisible_) {
        if (needsSummarySynchronization_ || !deferredSummaries_.empty()) {
            refreshVisibleRepositories();
        } else if (needsAutomaticTreeRebuild_) {
            needsAutomaticTreeRebuild_ = false;
            rebuildTree();
        }
        synchronizeAutomaticUpdates(false);
        if (automaticUpdates_ && automaticUpdates_->isScrollInteractionActive()) {
            automaticUpdates_->endScrollInteraction();
        }
        startPendingProbes();
        return;
    }
    for (auto& [id, entry] : std::exchange(deferredSummaries_, {})) {
        const auto live = liveSummaries_.find(id);
        if (live != liveSummaries_.end() && live->second == entry.summary) {
            if (auto stored = catalogSummary(id)) {
                live->second = *stored;
            } else {
                liveSummaries_.erase(live);
            }
        }
    }
    for (auto& [id, entry] : std::exchange(deferredAvailability_, {})) {
        const auto shown = availability_.find(id);
        if (shown != availability_.end() && shown->second == entry.current) {
            if (entry.previous) {
                shown->second = *entry.previous;
            } else {
                availability_.erase(shown);
            }
        }
    }
    needsSummarySynchronization_ = false;
    needsAutomaticTreeRebuild_ = false;
    if (automaticUpdates_ && automaticUpdates_->isScrollInteractionActive()) {
        automaticUpdates_->endScrollInteraction();
    }
}

} // namespace vandrel
