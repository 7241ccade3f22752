/*
 * Builds the VandrelDependencies record by binding its operations to one shared copy of the
 * services. Operations on an existing folder ask the runtime's admission before they run Git
 * there, then resolve a Git and pair it with a runner. A launch can begin both the Git resolution
 * and whole sessions early; BegunSessions keeps those sessions until a window takes them. The
 * closures share the early resolution, the begun sessions and the probes' cached Git and runners,
 * so these live as long as some copy of the record does.
 */
#include "VandrelShell/VandrelDependencyOperations.hpp"

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelShell/ExternalTools.hpp"

#include <algorithm>
#include <mutex>

namespace vandrel {

namespace {

// Passed to the watcher of each session made here: 150 milliseconds.
constexpr double watcherLatencySeconds = 0.15;

// A fresh runner for one piece of work, asking the folder grant before a global configuration write.
std::shared_ptr<GitCommandExecuting> runnerFor(const VandrelDependencyServices& services,
                                               const VandrelRuntimeDescriptor& runtime) {
    return makeGitExecutor(runtime, services.configurationWriteAccess);
}

struct Prepared {
    GitBackendDescriptor backend;
    std::shared_ptr<GitCommandExecuting> executor;
};

// Admission, then the Git (the one resolved ahead when there is one for this kind), then a fresh runner
// unless one is given.
Prepared prepare(const VandrelDependencyServices& services, const FileURL& repositoryURL,
                 std::optional<GitBackendKind> kind, std::stop_token stop,
                 EarlyGitBackendResolution* early = nullptr,
                 std::shared_ptr<GitCommandExecuting> executor = nullptr) {
    // Comes first, so a folder the run may not touch ends in an exception before any Git is looked
    // for on its behalf.
    services.runtime.admission().admit(repositoryURL);
    // Going through `early` may take the resolution made ahead. A caller that passes none, such as
    // the automatic library fetch, leaves it for the launch's first session.
    GitBackendDescriptor backend =
        early != nullptr ? early->resolve(kind, services.runtime, stop, services.gitLocations)
                         : resolveGitBackend(kind, services.runtime, stop, services.gitLocations);
    // A given runner is kept, so the reads begun ahead and the session that takes them over use
    // the same one.
    return Prepared{.backend = std::move(backend),
                    .executor = executor ? std::move(executor) : runnerFor(services, services.runtime)};
}

// A session's reads begun ahead, with the runner that reads them, for the session made after them.
struct ReadsAhead {
    // Both members are null when nothing was begun ahead: prepare then makes a fresh runner, and
    // the session is handed no reads.
    std::shared_ptr<GitCommandExecuting> executor;
    std::shared_ptr<RepositorySession::FirstReadsAhead> reads;
};

// Puts a session together from three sources: the Git and runner from prepare, the journal and
// mutation coordinator that the services share among sessions, and a watcher and trash service
// made for this session alone. `ahead` must have been begun for the same folder and override,
// since its runner replaces the fresh one and its reads are passed on as the session's own first
// reads.
std::shared_ptr<RepositorySession> makeSession(const VandrelDependencyServices& services,
                                               const FileURL& repositoryURL, bool securityScoped,
                                               std::optional<GitBackendKind> kind, std::stop_token stop,
                                               EarlyGitBackendResolution& early, ReadsAhead ahead = {}) {
    Prepared prepared = prepare(services, repositoryURL, kind, stop, &early, std::move(ahead.executor));
    RepositorySession::Dependencies dependencies{
        .executor = std::move(prepared.executor),
        .journal = services.journal,
        .watcher = std::make_shared<RepositoryFileWatcher>(watcherLatencySeconds),
        .fileTrashService = std::make_shared<SystemWorkingCopyTrashService>(),
        .mutationCoordinator = services.mutationCoordinator,
        .firstReadsAhead = std::move(ahead.reads),
    };
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&services.runtime.value)) {
        // An isolated session keeps everything inside its own folder and never asks for folder access.
        dependencies.recoveryFolder = std::filesystem::path(isolated->paths.recoveryRoot.path());
        dependencies.requestsSecurityScopedAccess = false;
    } else {
        // Outside isolation the caller decides about folder access, and the recovery folder is the
        // one the services name.
        dependencies.recoveryFolder = services.recoveryFolder;
        dependencies.requestsSecurityScopedAccess = securityScoped;
    }
    return RepositorySession::make(repositoryURL, std::move(prepared.backend), std::move(dependencies));
}

// The Git resolved ahead is only looked at, not taken: the launch's first session takes it.
std::optional<FileURL> findWorkingTreeTop(const VandrelDependencyServices& services,
                                          EarlyGitBackendResolution& early, CachedGitBackendResolution& git,
                                          CachedGitExecutor& runners, const FileURL& folder,
                                          std::stop_token stop) {
    services.runtime.admission().admit(folder);
    std::optional<GitBackendDescriptor> backend =
        early.resolveAhead(std::nullopt, services.runtime, stop, services.gitLocations);
    // Reached when nothing was resolved ahead. This cache is the one the launcher probes use, so a
    // Git they have resolved can serve here too, and the other way round.
    if (!backend) {
        backend = git.resolve(std::nullopt, services.runtime, stop, services.gitLocations);
    }
    const GitResponse response =
        runners.executor(services.runtime)->execute(GitRequest::workingTreeTop(), folder, *backend, stop);
    // The directory is itself optional and stays empty for a folder outside any repository. A
    // response of another case would make std::get throw.
    return std::get<GitResponse::WorkingTreeTop>(response.value()).directory;
}

// Sessions made ahead of their windows, each with its first refresh begun: at a launch Git reads while
// the windows are built. A session nobody takes is closed.
class BegunSessions {
public:
    using BegunSession = VandrelDependencies::BegunSession;

    BegunSessions() = default;
    // A copy would own the same sessions a second time, and both destructors would try to drop
    // them.
    BegunSessions(const BegunSessions&) = delete;
    BegunSessions& operator=(const BegunSessions&) = delete;
    // Runs when the last closure that shares this store is gone, so no other thread can still be
    // using the list and the lock is not needed. Whatever is left was begun for a window that
    // never took it.
    ~BegunSessions() {
        for (Entry& entry : entries_) {
            drop(std::move(entry.making));
        }
    }

    // Returns once the task is started. A failure of the making stays inside the task, and take
    // turns it into an empty answer. The services and the early resolution are captured as shared
    // pointers, because the task may still run after the caller's record is gone.
    void begin(std::shared_ptr<const VandrelDependencyServices> services,
               std::shared_ptr<EarlyGitBackendResolution> early, const FileURL& repositoryURL,
               std::optional<GitBackendKind> kind) {
        const std::lock_guard lock(mutex_);
        // Compares the folder alone, so a second begin with another override starts nothing: the
        // first entry stays, and a later take with the new override drops it.
        if (std::ranges::any_of(entries_, [&](const Entry& entry) { return entry.url == repositoryURL; })) {
            return;
        }
        entries_.push_back(Entry{
            .url = repositoryURL,
            .kind = kind,
            .making = startTask(WorkerPool::shared(),
                                [services = std::move(services), early = std::move(early), repositoryURL,
                                 kind](std::stop_token stop) {
                                    return beginSession(*services, *early, repositoryURL, kind, stop);
                                }),
        });
    }

    // Stricter than begin, because the override must match too: after a begin without an override,
    // asking with an explicit kind gives false although the folder has an entry.
    bool contains(const FileURL& repositoryURL, std::optional<GitBackendKind> kind) {
        const std::lock_guard lock(mutex_);
        return std::ranges::any_of(
            entries_, [&](const Entry& entry) { return entry.url == repositoryURL && entry.kind == kind; });
    }

    // Finds the folder's entry, takes it off the list and waits for its session. No entry gives
    // nothing. With `onlyWhenMade`, a session still being made gives nothing and its entry stays.
    // An entry begun with another override is removed, its session dropped, and the answer is
    // nothing.
    std::optional<BegunSession> take(const FileURL& repositoryURL, std::optional<GitBackendKind> kind,
                                     std::stop_token stop, bool onlyWhenMade = false) {
        std::optional<Task<BegunSession>> making;
        bool matches = false;
        {
            // Released before the wait below. Held through it, the lock would make calls about
            // other folders wait for this folder's Git as well.
            const std::lock_guard lock(mutex_);
            const auto found = std::ranges::find(entries_, repositoryURL, &Entry::url);
            if (found == entries_.end() || (onlyWhenMade && !found->making.isDone())) {
                return std::nullopt;
            }
            matches = found->kind == kind;
            // Moving the task out and erasing the entry under one lock makes this caller its sole
            // owner: two windows asking for the same folder cannot both get the session.
            making.emplace(std::move(found->making));
            entries_.erase(found);
        }
        if (!matches) {
            // Another Git was chosen for the folder since: what was begun with the old one is dropped.
            drop(std::move(*making));
            return std::nullopt;
        }
        try {
            // Does not wait when `onlyWhenMade` was set, as the task was already done when it was
            // found.
            return making->get(stop);
        } catch (...) {
            // A stop during the wait has to surface as a cancellation. An empty answer would send
            // the window off to make a session it was just told to give up.
            throwIfStopRequested(stop);
            // The window makes its session itself and meets the failure there.
            return std::nullopt;
        }
    }

private:
    struct Entry {
        FileURL url;
        // The override as it was asked for, not the Git it led to: no value is compared like any
        // other and matches only a request that names no override either.
        std::optional<GitBackendKind> kind;
        Task<BegunSession> making;
    };

    // Runs on a pool worker, in an order that matters: the first reads are begun, the session is
    // made around them and told how to publish, and only then does its refresh start.
    static BegunSession beginSession(const VandrelDependencyServices& services,
                                     EarlyGitBackendResolution& early, const FileURL& repositoryURL,
                                     std::optional<GitBackendKind> kind, std::stop_token stop) {
        // The reads that do not ask for the Git's LFS answer begin at once with the Git its resolution
        // probes first, beside its version and LFS probes rather than after them; should another Git be
        // resolved, the session drops them and reads for itself.
        ReadsAhead ahead;
        // makeSession admits the folder again, but the reads begun below may run Git before that,
        // so it has to be admitted here too.
        services.runtime.admission().admit(repositoryURL);
        // With no Git for early reads, `ahead` stays empty and makeSession goes on as for an
        // ordinary session.
        if (std::optional<GitBackendDescriptor> git =
                early.gitForReadsAhead(kind, services.runtime, stop, services.gitLocations)) {
            ahead.executor = runnerFor(services, services.runtime);
            ahead.reads = RepositorySession::beginFirstReads(ahead.executor, repositoryURL, std::move(*git));
        }
        // A begun session is asked for without a bookmark flag, so it is made as one that is not
        // security scoped.
        std::shared_ptr<RepositorySession> session =
            makeSession(services, repositoryURL, false, kind, stop, early, std::move(ahead));
        // The window draws nothing until the first snapshot; it releases the ordered history read and
        // the submodule status once it has drawn it.
        session->deferReadsBehindFirstFrame();
        // The Working Copy is drawn from the status as soon as it is read; the references and the history
        // follow in the whole first snapshot, which does not wait for the submodules, the slowest read.
        session->publishStatusAhead();
        session->publishAheadOfSubmodules();
        WorkerPool& pool = WorkerPool::shared();
        // As the window's store does.
        pool.submit([session] {
            try {
                session->openWatchForFirstRefresh();
            } catch (...) {
                // A watch that cannot open reports that itself, as a failed stream.
            }
        });
        // Must start after the publishing settings above, or the first refresh could run without
        // them. The shared pointer makes the closure below copyable, as std::function requires,
        // and lets every copy wait for this one refresh.
        auto refresh = std::make_shared<Task<void>>(startTask(pool, [session](std::stop_token refreshStop) {
            static_cast<void>(session->refreshOnceWatching(TaskContext{}.withStop(std::move(refreshStop))));
        }));
        // The refresh may still be running here. The making therefore counts as done as soon as
        // the session exists, and take can hand it over before its first snapshot.
        return BegunSession{
            .session = std::move(session),
            .awaitFirstRefresh = [refresh](std::stop_token waitStop) { refresh->get(waitStop); },
        };
    }

    // Stops the making and closes the session it made, without waiting for either.
    static void drop(Task<BegunSession> making) {
        // Asked for before anything waits, so a making still under way can end early. One that has
        // already ended may have left a session, which the job below closes.
        making.cancel();
        try {
            // get blocks until the making has ended, so it is left to a worker: take and the
            // destructor both call drop and should not be held up by a session nobody wants.
            WorkerPool::shared().submit([making = std::make_shared<Task<BegunSession>>(std::move(making))] {
                try {
                    making->get().session->close();
                } catch (...) {
                    // Never made: nothing to close.
                }
            });
        } catch (...) {
            // The pool is shutting down with the program; the session goes with it.
        }
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Runs the clone while holding the destination's lease and returns the standardized destination as
// a file URL. Progress events are passed on as lines, and events of other cases are read and
// ignored.
FileURL cloneRepository(const VandrelDependencyServices& services, const CloneRequest& request,
                        const VandrelDependencies::CloneProgress& progress, std::stop_token stop) {
    // Refused before a lease is taken or a Git resolved, so an isolated run leaves no trace at the
    // destination.
    if (services.runtime.isIsolated()) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::cloneUnavailable);
    }
    auto body = [&](const RepositoryLeaseOwner&) -> FileURL {
        throwIfStopRequested(stop);
        // Isolated runs were turned away above, so the Git and its runner are both made for the
        // production runtime.
        const VandrelRuntimeDescriptor production{VandrelRuntimeDescriptor::Production{}};
        const GitBackendDescriptor backend =
            resolveGitBackend(std::nullopt, production, stop, services.gitLocations);
        const std::shared_ptr<GitCommandExecuting> executor = runnerFor(services, production);
        EventStream<GitExecutionEvent> events = executor->events(
            GitRequest::fromCase(GitRequest::Clone{.request = request}), std::nullopt, backend);
        // Reads the stream on the thread that holds the lease, and calls `progress` there too: a
        // slow callback delays the reading of the next event.
        while (std::optional<GitExecutionEvent> event = events.next(stop)) {
            if (const auto* line = std::get_if<GitExecutionEvent::Progress>(&event->value)) {
                // An empty callback is allowed; calling it unchecked would throw and end the
                // clone.
                if (progress) {
                    progress(line->message);
                }
            }
        }
        // Looks at the token once more after the stream has ended, so a clone stopped late is
        // reported as cancelled and not returned as a finished folder.
        throwIfStopRequested(stop);
        return *FileURL::fromPath(standardizedPath(request.destinationURL));
    };
    // `body` refers to this function's arguments by reference, which holds because its result is
    // needed before this call can return.
    return services.mutationCoordinator->withCloneLease(request.destinationURL, body, stop);
}

// The restore runs under an activity record of its own, correlated with the record it restores, so the
// activity window shows every attempt and how it ended. Nothing is written before the run is known to
// have a recovery service; from then on every failure finishes the record.
RepositoryRecoveryReceipt recoverActivity(const VandrelDependencyServices& services,
                                          const RepositoryActivityRecord& record,
                                          const std::optional<std::string>& branchName,
                                          std::stop_token stop) {
    const std::string& path = record.repository.canonicalPath;
    // The slash marks the path as a folder and is added only when absent: "/work/app" becomes
    // "/work/app/", and "/work/app/" stays as it is.
    const std::optional<FileURL> repositoryURL = FileURL::fromPath(path.ends_with('/') ? path : path + "/");
    if (!repositoryURL) {
        throw RepositoryRecoveryError::unavailable(RepositoryRecoveryService::repositoryUnavailableMessage);
    }
    services.runtime.admission().admit(*repositoryURL);
    if (!services.recoveryService) {
        throw VandrelDependencyError(VandrelDependencyError::Kind::recoveryUnavailable);
    }
    // Chosen once, so that the running record and its later finish name the same activity.
    const UUID activityID = UUID::random();
    const RepositoryActivityRecord activity = RepositoryActivityRecord::make(
        activityID, record.id, record.repository, record.kind, RepositoryActivitySource::user,
        ActivitySubject::make(recoveryActivityTitle(record), record.subject.title),
        RepositoryActivityOutcome::running, SystemClock::shared().now(), std::nullopt, std::nullopt,
        std::nullopt, record.afterObjectID, std::nullopt, record.referenceName, std::nullopt);
    // Closes the activity record with its outcome. Without a journal it does nothing, so the
    // restore itself works the same when no history is kept.
    const auto finish = [&](RepositoryActivityOutcome outcome, std::optional<std::string> diagnostics,
                            std::optional<GitObjectID> afterObjectID) {
        if (services.journal) {
            services.journal->finishActivity(activityID, outcome, std::move(diagnostics),
                                             std::move(afterObjectID));
        }
    };
    // Stands before the try: if the running record cannot be written, the exception leaves from
    // here, no restore begins and there is no record to finish.
    if (services.journal) {
        services.journal->upsertActivity(activity);
    }
    try {
        // A name given but invalid is refused, never dropped: a restore that creates the named branch
        // must not go on without the name the user typed.
        const std::optional<GitBranchName> branch =
            branchName ? GitBranchName::make(*branchName) : std::nullopt;
        // Thrown inside the try, so a refused name also ends as a failed record and does not stay
        // running.
        if (branchName && !branch) {
            throw RepositoryRecoveryError::preflight(RepositoryRecoveryService::invalidRecoveryBranchMessage);
        }
        const GitBackendDescriptor backend =
            resolveGitBackend(std::nullopt, services.runtime, stop, services.gitLocations);
        const RepositoryRecoveryReceipt receipt = services.recoveryService->restore(
            record, branch, backend, runnerFor(services, services.runtime), stop);
        // The receipt's summary goes where a failure would put its error text, so a completed
        // record carries an explanation as well, together with the HEAD the restore led to.
        finish(RepositoryActivityOutcome::completed, receipt.summary, receipt.resultingHEAD);
        return receipt;
    } catch (...) {
        // Cancellation lands here too and is recorded as a failure. The bare throw passes the
        // exception on unchanged, so the caller still sees its original type.
        finish(RepositoryActivityOutcome::failed, describeException(std::current_exception()), std::nullopt);
        throw;
    }
}

// Answers in two ways: a refusal that can be shown to the user comes back as text, including a
// recorded path that gives no file URL, while a missing recovery service, a refused folder or a
// Git that cannot be resolved is thrown. The journal is not used.
std::optional<std::string> preflightRecovery(const VandrelDependencyServices& services,
                                             const RepositoryActivityRecord& record, std::stop_token stop) {
    const std::string& path = record.repository.canonicalPath;
    const std::optional<FileURL> repositoryURL = FileURL::fromPath(path.ends_with('/') ? path : path + "/");
    if (!repositoryURL) {
        return std::string(RepositoryRecoveryService::repositoryUnavailableMessage);
    }
    services.runtime.admission().admit(*repositoryURL);
    if (!services.recoveryService) {
        throw VandrelDependencyError(VandrelDependencyError::Kind::recoveryUnavailable);
    }
    const GitBackendDescriptor backend =
        resolveGitBackend(std::nullopt, services.runtime, stop, services.gitLocations);
    return services.recoveryService->preflight(record, backend, runnerFor(services, services.runtime), stop);
}

RecoveryRestorePlan planRecovery(const VandrelDependencyServices& services,
                                 const RepositoryActivityRecord& record, std::stop_token stop) {
    const std::string& path = record.repository.canonicalPath;
    const std::optional<FileURL> repositoryURL = FileURL::fromPath(path.ends_with('/') ? path : path + "/");
    // Either lack gives an empty plan, which reads the same as a restore that concerns no files.
    // This is tested before admission and Git, so neither is asked in that case.
    if (!repositoryURL || !services.recoveryService) {
        return {};
    }
    services.runtime.admission().admit(*repositoryURL);
    const GitBackendDescriptor backend =
        resolveGitBackend(std::nullopt, services.runtime, stop, services.gitLocations);
    return services.recoveryService->restorePlan(record, backend, runnerFor(services, services.runtime),
                                                 stop);
}

} // namespace

// A record without recovery data and a kind with no case of its own both get the `other` title, so
// recoverActivity has a title for whatever record it is given.
std::string_view recoveryActivityTitle(const RepositoryActivityRecord& record) {
    if (!record.recovery) {
        return RecoveryActivityTitle::other;
    }
    switch (record.recovery->kind) {
    case RecoveryArtifactKind::trackedDiscard:
        return RecoveryActivityTitle::trackedDiscard;
    case RecoveryArtifactKind::hardReset:
        return RecoveryActivityTitle::hardReset;
    case RecoveryArtifactKind::deletedBranch:
        return RecoveryActivityTitle::deletedBranch;
    case RecoveryArtifactKind::deletedTag:
        return RecoveryActivityTitle::deletedTag;
    case RecoveryArtifactKind::deletedStash:
        return RecoveryActivityTitle::deletedStash;
    case RecoveryArtifactKind::retainedObject:
        return RecoveryActivityTitle::retainedObject;
    default:
        return RecoveryActivityTitle::other;
    }
}

// Designated initializers have to follow the order in which VandrelDependencies declares its
// fields, so a new field goes at the matching place below. Nothing is resolved or started here;
// the closures do their work when they are called.
VandrelDependencies makeVandrelDependencies(const VandrelDependencyServices& services) {
    // The closures hold this copy, so the caller's `services` may go once this returns. The
    // automatic fetch coordinator is passed on as a plain pointer and must outlive every copy of
    // the record.
    const auto shared = std::make_shared<const VandrelDependencyServices>(services);
    // A resolution supplied by the caller may already be under way. A new one serves the same
    // closures, with nothing ahead in it until beginGitResolution is called.
    const auto early = services.earlyGitResolution ? services.earlyGitResolution
                                                   : std::make_shared<EarlyGitBackendResolution>();
    // One store behind the four session closures, so a session begun through one window's copy of
    // the record can be taken through another's.
    const auto begun = std::make_shared<BegunSessions>();
    // Kept apart from `early`, whose result the launch's first session takes. Single probes, probe
    // lanes and the search for a working tree's top all share this cache and the runners beside
    // it.
    const auto probeGit = std::make_shared<CachedGitBackendResolution>();
    const auto probeRunners = std::make_shared<CachedGitExecutor>();
    VandrelDependencies dependencies{
        .makeSession =
            [shared, early](const FileURL& url, bool securityScoped, std::optional<GitBackendKind> kind,
                            std::stop_token stop) {
                return makeSession(*shared, url, securityScoped, kind, stop, *early);
            },
        .beginSession =
            [shared, early, begun](const FileURL& url, std::optional<GitBackendKind> kind) {
                begun->begin(shared, early, url, kind);
            },
        .takeBegunSession = [begun](const FileURL& url, std::optional<GitBackendKind> kind,
                                    std::stop_token stop) { return begun->take(url, kind, stop); },
        .hasBegunSession = [begun](const FileURL& url,
                                   std::optional<GitBackendKind> kind) { return begun->contains(url, kind); },
        .takeMadeBegunSession =
            [begun](const FileURL& url, std::optional<GitBackendKind> kind) {
                // The empty stop token never asks for a stop, which is enough because this form of
                // take does not wait for a making.
                return begun->take(url, kind, {}, true);
            },
        .beginGitResolution =
            [shared, early] { early->begin(shared->runtime, shared->gitLocations, WorkerPool::shared()); },
        .cloneRepository =
            [shared](const CloneRequest& request, VandrelDependencies::CloneProgress progress,
                     std::stop_token stop) { return cloneRepository(*shared, request, progress, stop); },
        .availableBackendKinds = availableBackendKinds(services.gitLocations),
        .externalTools =
            [shared] {
                return runtimeExternalToolTemplates(shared->runtime, shared->gitLocations.openDefaults);
            },
        .launchExternalTool = {},
        .automaticFetchCoordinator = services.automaticFetchCoordinator,
        // Probes run for every row on screen, again and again: the Git is resolved once and again only
        // when its executable or the preference changes, and the runner is made once and again only
        // when this program's environment or its helper programs change.
        .probeRepository =
            [shared, git = probeGit, runners = probeRunners](
                const FileURL& url, std::optional<GitBackendKind> kind, std::stop_token stop) {
                // Admission concerns the folder and not the Git, so it is asked for every probe
                // even when the Git and the runner come from their caches.
                shared->runtime.admission().admit(url);
                GitBackendDescriptor backend =
                    git->resolve(kind, shared->runtime, stop, shared->gitLocations);
                return shared->probeCoordinator->probe(url, backend, runners->executor(shared->runtime));
            },
        .beginProbeLane =
            [shared, git = probeGit, runners = probeRunners] {
                // Each call makes a lane of its own, shared by its two closures, so the first
                // probe can find what prepare has made ready. The caches beneath are common to all
                // lanes.
                const auto lane = std::make_shared<GitForProbeLane>(git, runners);
                return VandrelDependencies::ProbeLane{
                    .prepare =
                        [shared, lane](std::optional<GitBackendKind> kind) {
                            // No folder is named yet, so there is nothing to admit here; the probe
                            // does that for its own folder.
                            try {
                                (void)lane->ready(kind, shared->runtime, {}, shared->gitLocations);
                            } catch (...) {
                                // The first probe resolves again and reports what went wrong.
                            }
                        },
                    .probe =
                        [shared, lane](const FileURL& url, std::optional<GitBackendKind> kind,
                                       std::stop_token stop, const std::function<void()>& whileGitRuns) {
                            shared->runtime.admission().admit(url);
                            const GitForProbeLane::Ready ready =
                                lane->ready(kind, shared->runtime, stop, shared->gitLocations);
                            return shared->probeCoordinator->probe(url, ready.backend, ready.executor,
                                                                   whileGitRuns);
                        },
                };
            },
        .findWorkingTreeTop =
            [shared, early, git = probeGit, runners = probeRunners](const FileURL& folder,
                                                                    std::stop_token stop) {
                return findWorkingTreeTop(*shared, *early, *git, *runners, folder, stop);
            },
        .automaticallyFetchLibraryRepository =
            [shared](const FileURL& url, std::optional<GitBackendKind> kind,
                     std::chrono::duration<double> interval, std::stop_token stop) {
                // Resolves the Git and makes a runner for this one fetch, without the probes'
                // caches.
                Prepared prepared = prepare(*shared, url, kind, stop);
                RepositoryLibraryAutomaticFetchService service{.journal = shared->journal};
                // A coordinator missing from the services leaves the service's own value in place
                // instead of replacing it with null. The next test does the same for the fetch
                // coordinator.
                if (shared->mutationCoordinator != nullptr) {
                    service.mutationCoordinator = shared->mutationCoordinator;
                }
                if (shared->automaticFetchCoordinator != nullptr) {
                    service.automaticFetchCoordinator = shared->automaticFetchCoordinator;
                }
                return service.run(url, prepared.backend, std::move(prepared.executor), interval,
                                   TaskContext{}.withStop(std::move(stop)));
            },
        .activityJournal = services.journal,
        .checkGitInstallation =
            [shared](std::optional<GitBackendKind> kind, std::stop_token stop) {
                // Resolves afresh on each call and uses neither the early resolution nor the
                // probes' cache, so asking again after an earlier failure looks for a Git anew.
                return resolveGitBackend(kind, shared->runtime, stop, shared->gitLocations);
            },
        .allowsSystemGit = true,
        .recoveryCatalog = services.recoveryCatalog,
        .recoverActivity =
            [shared](const RepositoryActivityRecord& record, const std::optional<std::string>& branchName,
                     std::stop_token stop) { return recoverActivity(*shared, record, branchName, stop); },
        .preflightRecovery =
            [shared](const RepositoryActivityRecord& record, std::stop_token stop) {
                return preflightRecovery(*shared, record, stop);
            },
        .planRecovery = [shared](const RepositoryActivityRecord& record,
                                 std::stop_token stop) { return planRecovery(*shared, record, stop); },
    };
    // Depends on the kind of run, so it is set after the rest: an isolated run keeps the empty
    // function and starts no external tool through this record.
    if (!services.runtime.isIsolated()) {
        dependencies.launchExternalTool = [](const ExternalToolTemplate& tool, const FileURL& target,
                                             const FileURL& repository) {
            launchExternalTool(tool, target, repository);
        };
    }
    return dependencies;
}

} // namespace vandrel
