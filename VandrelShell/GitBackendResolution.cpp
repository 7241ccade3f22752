/*
 * Chooses the Git for a piece of work, verifies it and builds the runner that executes it. The
 * kind is settled first, from the request or the stored preference, and that kind is then resolved
 * by system discovery or by verifying the bundled program. Around this path, one class keeps
 * descriptors while the candidate files stay the same, another keeps a runner while environment
 * and helpers stay the same, and a third starts a resolution ahead on a worker pool. The probe
 * lane puts a short lifetime on top of the first two. Each of these classes guards its state with
 * its own mutex.
 */
#include "VandrelShell/GitBackendResolution.hpp"

#include "GitCLI/Discovery/SystemGitDiscovery.hpp"
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Environment/GitUserEnvironment.hpp"
#include "GitCLI/Runner/AdmittedGitExecutor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

namespace {

// Both the cached runner's check and makeGitCLIConfiguration look the helpers up by these names;
// they must agree, or the check would compare other files than the runner uses.
constexpr std::string_view askPassProgramName = "VandrelAskPass";
constexpr std::string_view gitEditorProgramName = "VandrelGitEditor";

GitBackendDescriptor resolveBundled(const GitBackendLocations& locations, std::stop_token stop) {
    // Tested first, so that a Git that does not ship is reported as unavailable without a
    // verification being tried.
    if (!locations.hasBundledGit()) {
        throw GitInstallationIssue(GitInstallationIssue::Kind::bundledUnavailable, {}, std::nullopt);
    }
    return SystemGitDiscovery::verifyBundled(locations.bundledGitExecutable, stop);
}

} // namespace

GitBackendPreference readGitBackendPreference(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(gitBackendPreferenceKey);
    // An empty optional equals no text, so an absent key passes both comparisons and ends as
    // automatic.
    if (stored == "system") {
        return GitBackendPreference::system;
    }
    if (stored == "bundled") {
        return GitBackendPreference::bundled;
    }
    return GitBackendPreference::automatic;
}

GitBackendLocations GitBackendLocations::standard() {
    return GitBackendLocations{
        .bundledGitExecutable = SystemGitDiscovery::bundledGitExecutableURL(),
        .systemCandidates = SystemGitDiscovery::candidatePaths(),
        .openDefaults = launchUserDefaults,
    };
}

bool GitBackendLocations::hasBundledGit() const {
    struct stat status {};
    // The execute bit is not looked at: a file without it still counts as shipped and is then left
    // to the verification.
    return ::stat(bundledGitExecutable.path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::shared_ptr<UserDefaults> launchUserDefaults(const VandrelRuntimeDescriptor& runtime) {
    if (const std::optional<std::string> suiteName = runtime.defaultsSuiteName()) {
        // The result is handed on as it is, without falling back to the standard defaults, so a
        // runtime with a suite of its own does not read the user's preference.
        return UserDefaults::suite(*suiteName);
    }
    return UserDefaults::standard();
}

namespace {

// The kind a resolution uses: a requested kind, else the stored preference in `defaults` (as opened for
// this call), automatic meaning the bundled Git when one ships. Throws `invalidRuntime` when the
// defaults could not be opened.
GitBackendKind chosenBackendKind(std::optional<GitBackendKind> requestedKind,
                                 const std::shared_ptr<UserDefaults>& defaults, std::stop_token stop,
                                 const GitBackendLocations& locations) {
    // Tested even when a requested kind makes the preference unnecessary, so a session without its
    // defaults is refused whatever it asks for.
    if (!defaults) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
    }
    throwIfStopRequested(stop);
    if (requestedKind) {
        return *requestedKind;
    }
    switch (readGitBackendPreference(*defaults)) {
    case GitBackendPreference::system:
        return GitBackendKind::system;
    case GitBackendPreference::bundled:
        return GitBackendKind::bundled;
    // Only automatic reaches the file test below. A stored "bundled" stays bundled even when no
    // such file exists, and resolveBundled then throws instead of the system Git being used
    // silently.
    case GitBackendPreference::automatic:
        break;
    }
    return locations.hasBundledGit() ? GitBackendKind::bundled : GitBackendKind::system;
}

// For callers that have no further use for the opened defaults; the cached resolution opens them
// itself because it holds on to them.
GitBackendKind chosenBackendKind(std::optional<GitBackendKind> requestedKind,
                                 const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                 const GitBackendLocations& locations) {
    return chosenBackendKind(requestedKind, locations.openDefaults(runtime), stop, locations);
}

GitBackendDescriptor resolveKind(GitBackendKind kind, const GitBackendLocations& locations,
                                 std::stop_token stop,
                                 const SystemGitDiscovery::VersionKnown& versionKnown = {}) {
    // Only the system discovery is given versionKnown. A bundled resolution does not call it,
    // which is why resolveAhead answers nothing for that kind.
    if (kind == GitBackendKind::system) {
        return SystemGitDiscovery::discover(locations.systemCandidates, stop, versionKnown);
    }
    return resolveBundled(locations, stop);
}

} // namespace

GitBackendDescriptor resolveGitBackend(std::optional<GitBackendKind> requestedKind,
                                       const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                       const GitBackendLocations& locations) {
    return resolveKind(chosenBackendKind(requestedKind, runtime, stop, locations), locations, stop);
}

GitBackendDescriptor CachedGitBackendResolution::resolve(std::optional<GitBackendKind> requestedKind,
                                                         const VandrelRuntimeDescriptor& runtime,
                                                         std::stop_token stop,
                                                         const GitBackendLocations& locations) {
    // Declared ahead of the lock below, so it is destroyed after the lock is released; the swap
    // relies on this to let go of the earlier defaults without holding the mutex.
    std::shared_ptr<UserDefaults> defaults = locations.openDefaults(runtime);
    const GitBackendKind kind = chosenBackendKind(requestedKind, defaults, stop, locations);
    // Taken before resolving, so a file that changes meanwhile differs at the next call.
    std::vector<GitCandidateFile> files = GitCandidateFile::identifyAll(kind, locations);
    {
        const std::lock_guard lock(mutex_);
        if (heldDefaults_ != defaults) {
            // Released outside the lock, should it be the last holder.
            std::swap(heldDefaults_, defaults);
        }
        // Files are compared as a whole list, order included, so different candidate paths in
        // locations miss as surely as a changed file does.
        if (const auto found = entries_.find(kind); found != entries_.end() && found->second.files == files) {
            return found->second.descriptor;
        }
    }
    // Runs without the mutex, so a slow Git does not hold up callers that find their entry. Two
    // callers that miss together both resolve, and the later one to finish replaces the entry. If
    // this throws, the old entry stays, but it matches only if the files again look as they did
    // then.
    GitBackendDescriptor descriptor = resolveKind(kind, locations, stop);
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(kind, Entry{.files = std::move(files), .descriptor = descriptor});
    return descriptor;
}

namespace {

GitCandidateFile identifyFile(const std::string& path) {
    struct stat status {};
    // Whatever makes stat fail, the file counts as absent and all other fields keep their
    // defaults, so two failed looks at one path compare equal. Links are followed, so a link
    // pointed at another file shows up as a change.
    if (::stat(path.c_str(), &status) != 0) {
        return GitCandidateFile{.path = path};
    }
    return GitCandidateFile{.path = path,
                            .exists = true,
                            .device = static_cast<std::uint64_t>(status.st_dev),
                            .inode = static_cast<std::uint64_t>(status.st_ino),
                            .size = static_cast<std::int64_t>(status.st_size),
                            .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
                            .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec),
                            .mode = static_cast<std::uint32_t>(status.st_mode)};
}

} // namespace

std::vector<GitCandidateFile> GitCandidateFile::identifyAll(GitBackendKind kind,
                                                            const GitBackendLocations& locations) {
    std::vector<GitCandidateFile> files;
    if (kind == GitBackendKind::bundled) {
        const std::filesystem::path git(locations.bundledGitExecutable.path());
        // Git LFS is expected in the same folder as the bundled Git: for /a/vandrel/git the second
        // path is /a/vandrel/git-lfs.
        for (const std::filesystem::path& path : {git, git.parent_path() / "git-lfs"}) {
            files.push_back(identifyFile(path.string()));
        }
        return files;
    }
    // Candidates after the accepted one are listed too, and missing ones as absent. If the first
    // is missing and the second was accepted, installing the first flips its exists field, and the
    // lists no longer match.
    for (const FileURL& candidate : locations.systemCandidates) {
        files.push_back(identifyFile(candidate.path()));
    }
    return files;
}

void EarlyGitBackendResolution::begin(const VandrelRuntimeDescriptor& runtime,
                                      const GitBackendLocations& locations, WorkerPool& pool) {
    const std::lock_guard lock(mutex_);
    if (wasBegun_) {
        return;
    }
    // Set before the choice is tried, so a begin that fails below is not repeated by a later call.
    wasBegun_ = true;
    GitBackendKind kind{};
    try {
        // The empty stop token can never ask for a stop, so what can fail here is opening or
        // reading the defaults. begun_ then stays empty and every later call resolves for itself.
        kind = chosenBackendKind(std::nullopt, runtime, {}, locations);
    } catch (...) {
        return;
    }
    // Recorded before the task starts, so that a file replaced while Git is being probed differs
    // from this list when a caller compares.
    std::vector<GitCandidateFile> files = GitCandidateFile::identifyAll(kind, locations);
    // Shared between the task and begun_, because a caller may still be waiting on it after
    // resolve has taken begun_ away.
    auto versionAhead = std::make_shared<VersionAhead>();
    begun_.emplace(Begun{
        .kind = kind,
        .files = std::move(files),
        .versionAhead = versionAhead,
        .resolution = startTask(pool,
                                [kind, locations, versionAhead](std::stop_token stop) {
                                    // Its destructor runs on a return and on an exception alike.
                                    // Without it, a discovery that fails before any version is
                                    // known would leave the callers of resolveAhead waiting until
                                    // they are stopped.
                                    const VersionAhead::Ending ending{*versionAhead};
                                    return resolveKind(kind, locations, stop,
                                                       [&](const GitBackendDescriptor& withoutLFS) {
                                                           versionAhead->know(withoutLFS);
                                                       });
                                }),
    });
}

// The value is set under the mutex, so a waiter cannot miss it between testing its condition and
// going to sleep. Notifying after the unlock spares the woken thread from blocking on a mutex
// still held.
void EarlyGitBackendResolution::VersionAhead::know(GitBackendDescriptor descriptor) {
    {
        const std::lock_guard lock(mutex);
        withoutLFS = std::move(descriptor);
    }
    changed.notify_all();
}

// Leaves withoutLFS alone: a waiter that wakes after the end still gets a descriptor found
// earlier, and an empty one then means that no version became known.
void EarlyGitBackendResolution::VersionAhead::end() {
    {
        const std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
}

std::optional<GitBackendDescriptor>
EarlyGitBackendResolution::resolveAhead(std::optional<GitBackendKind> requestedKind,
                                        const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                        const GitBackendLocations& locations) {
    const GitBackendKind kind = chosenBackendKind(requestedKind, runtime, stop, locations);
    std::shared_ptr<VersionAhead> versionAhead;
    {
        const std::lock_guard lock(mutex_);
        // A resolution already taken by resolve leaves begun_ empty, so this answers nothing from
        // then on, even if the version is known.
        if (!begun_ || begun_->kind != kind || kind != GitBackendKind::system) {
            return std::nullopt;
        }
        if (begun_->files != GitCandidateFile::identifyAll(kind, locations)) {
            return std::nullopt;
        }
        // Copied out so that the wait happens without mutex_; holding it would block resolve and
        // the other callers for as long as the version probe runs.
        versionAhead = begun_->versionAhead;
    }
    std::unique_lock lock(versionAhead->mutex);
    // This wait also returns when a stop is requested, possibly with neither condition met. The
    // check after it turns that into a cancellation instead of an empty answer that would read as
    // no Git; a stop wins even over a descriptor that is already there.
    versionAhead->changed.wait(lock, stop, [&] { return versionAhead->withoutLFS || versionAhead->ended; });
    throwIfStopRequested(stop);
    return versionAhead->withoutLFS;
}

std::optional<GitBackendDescriptor>
EarlyGitBackendResolution::gitForReadsAhead(std::optional<GitBackendKind> requestedKind,
                                            const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                            const GitBackendLocations& locations) {
    const GitBackendKind kind = chosenBackendKind(requestedKind, runtime, stop, locations);
    {
        const std::lock_guard lock(mutex_);
        // The same conditions as in resolveAhead, but with no wait afterwards: the answer depends
        // on the files alone and not on how far the task has come.
        if (!begun_ || begun_->kind != kind || kind != GitBackendKind::system ||
            begun_->files != GitCandidateFile::identifyAll(kind, locations)) {
            return std::nullopt;
        }
    }
    // As the discovery's own file test picks the candidate it probes first.
    for (const FileURL& candidate : locations.systemCandidates) {
        if (SystemGitDiscovery::isExecutable(candidate)) {
            return GitBackendDescriptor::makeSystem(candidate, GitBackendDescriptor::minimumSupportedVersion,
                                                    false);
        }
    }
    return std::nullopt;
}

GitBackendDescriptor EarlyGitBackendResolution::resolve(std::optional<GitBackendKind> requestedKind,
                                                        const VandrelRuntimeDescriptor& runtime,
                                                        std::stop_token stop,
                                                        const GitBackendLocations& locations) {
    const GitBackendKind kind = chosenBackendKind(requestedKind, runtime, stop, locations);
    std::optional<Begun> taken;
    {
        const std::lock_guard lock(mutex_);
        // A call for another kind leaves the begun resolution in place for a later caller that
        // matches.
        if (begun_ && begun_->kind == kind) {
            taken = std::move(begun_);
            // An optional that was moved from still holds a value, so without the reset the next
            // caller would find a hollow Begun here and take it too.
            begun_.reset();
        }
    }
    // The comparison comes after the taking, outside the lock. A mismatch therefore uses up the
    // begun resolution as well, and later calls resolve afresh.
    if (taken && taken->files == GitCandidateFile::identifyAll(kind, locations)) {
        return taken->resolution.get(stop);
    }
    // A Git that changed since the resolution began is looked at again; the stale run is dropped.
    return resolveKind(kind, locations, stop);
}

// The runtime is not among the things compared below, so one instance must be asked for the same
// runtime at every call; another one would be given the first one's runner.
std::shared_ptr<GitCommandExecuting> CachedGitExecutor::executor(const VandrelRuntimeDescriptor& runtime) {
    // The helper programs as `makeGitCLIConfiguration` finds them, looked at again at every call.
    std::optional<FileURL> askPass;
    std::optional<FileURL> gitEditor;
    std::error_code error;
    // The link to the running program is read once and serves both lookups. If it cannot be read,
    // both helpers stay empty and are compared as such.
    if (const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
        !error) {
        askPass = auxiliaryExecutableURL(askPassProgramName, running);
        gitEditor = auxiliaryExecutableURL(gitEditorProgramName, running);
    }
    const std::lock_guard lock(mutex_);
    // Two empty optionals are equal, so a helper that stays missing keeps the runner, while one
    // that appears, moves or vanishes makes a new one.
    if (executor_ && askPass == askPassExecutableURL_ && gitEditor == gitEditorExecutableURL_ &&
        ProcessEnvironment::isProgramEnvironment(environment_)) {
        return executor_;
    }
    // Captured before the runner, which captures it too: a change in between makes the next call
    // build again.
    ProcessEnvironment environment = ProcessEnvironment::capture();
    std::shared_ptr<GitCommandExecuting> made = makeGitExecutor(runtime);
    // An isolated runtime takes its configuration from its own paths, so a missing HOME does not
    // matter there and its runner is kept.
    if (!runtime.isIsolated() &&
        !GitUserEnvironment::fromHome(environment.value("HOME"), environment.value("XDG_CONFIG_HOME"))) {
        // The user's folder came from the user database, which the environment does not show.
        executor_.reset();
        return made;
    }
    // What the runner was made from is recorded only once it exists, so a failure while making it
    // leaves the earlier runner together with the values that belong to it.
    environment_ = environment.entries();
    askPassExecutableURL_ = std::move(askPass);
    gitEditorExecutableURL_ = std::move(gitEditor);
    executor_ = made;
    return made;
}

// The clock is held by reference and must outlive the lane.
GitForProbeLane::GitForProbeLane(std::shared_ptr<CachedGitBackendResolution> resolution,
                                 std::shared_ptr<CachedGitExecutor> runners, const Clock& clock,
                                 std::chrono::nanoseconds lifetime)
    : resolution_(std::move(resolution)), runners_(std::move(runners)), clock_(clock), lifetime_(lifetime) {}

GitForProbeLane::Ready GitForProbeLane::ready(std::optional<GitBackendKind> requestedKind,
                                              const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                              const GitBackendLocations& locations) {
    // Held through the resolution, so calls arriving meanwhile wait and then share its result. The
    // mutexes of the two caches are taken inside this one, never the other way round.
    const std::lock_guard lock(mutex_);
    // Read before resolving, so the time spent resolving counts towards the lifetime: with 1000 ms
    // and a resolution of 300 ms, the result serves for about 700 ms more.
    const MonotonicTime now = clock_.monotonicNow();
    // The kind is compared as requested, not as chosen: no request and a request for system are
    // kept apart even when the preference is system. Within the lifetime a changed preference goes
    // unnoticed, and runtime and locations are not compared. At exactly the lifetime the call
    // resolves again.
    if (kept_ && kept_->requestedKind == requestedKind && now - kept_->resolvedAt < lifetime_) {
        return kept_->ready;
    }
    // Emptied first, so that a failure below leaves nothing behind for the next call.
    kept_.reset();
    // Braced initializers are evaluated in order, so no runner is asked for when the Git cannot be
    // resolved.
    Ready made{.backend = resolution_->resolve(requestedKind, runtime, stop, locations),
               .executor = runners_->executor(runtime)};
    kept_ = Kept{.requestedKind = requestedKind, .resolvedAt = now, .ready = made};
    return made;
}

std::vector<GitBackendKind> availableBackendKinds(const GitBackendLocations& locations) {
    // The system Git is listed without looking for one; whether any candidate works shows only
    // when it is resolved.
    std::vector<GitBackendKind> kinds{GitBackendKind::system};
    if (locations.hasBundledGit()) {
        kinds.push_back(GitBackendKind::bundled);
    }
    return kinds;
}

std::optional<FileURL> gitEditorExecutableURL() {
    return auxiliaryExecutableURL(gitEditorProgramName);
}

GitCLIConfiguration makeGitCLIConfiguration(const VandrelRuntimeDescriptor& runtime) {
    GitCLIConfiguration configuration{
        .askPassExecutableURL = auxiliaryExecutableURL(askPassProgramName),
        .gitEditorExecutableURL = gitEditorExecutableURL(),
        .maximumCollectedOutputBytes = GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
        .automaticFetchTimeout = GitCLIConfiguration::applicationAutomaticFetchTimeout,
    };
    // Exactly one of the two sources is filled in: the session's own configuration file or the
    // user's environment. An isolated run thus gets no user folders through these settings.
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&runtime.value)) {
        configuration.isolatedGlobalConfigurationURL = isolated->paths.gitConfigurationURL;
    } else {
        configuration.userEnvironment = GitUserEnvironment::capture(ProcessEnvironment::capture());
    }
    return configuration;
}

std::shared_ptr<GitCommandExecuting>
makeGitExecutor(const VandrelRuntimeDescriptor& runtime,
                GitCLIExecutor::ConfigurationWriteAccess configurationWriteAccess) {
    GitCLIConfiguration configuration = makeGitCLIConfiguration(runtime);
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&runtime.value)) {
        auto runner = std::make_shared<GitCLIExecutor>(std::move(configuration));
        // The admission wraps the runner, and callers receive only the wrapper, so they have no
        // way to the bare runner.
        return std::make_shared<AdmittedGitExecutor>(std::move(runner), isolated->admission);
    }
    return std::make_shared<GitCLIExecutor>(std::move(configuration), std::move(configurationWriteAccess));
}

} // namespace vandrel
