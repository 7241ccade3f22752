#pragma once

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

// The user-defaults key of the chosen Git, written by the settings and the first-run choice as
// "automatic", "system" or "bundled".
inline constexpr std::string_view gitBackendPreferenceKey = "git.backendPreference";

// What the stored preference asks for.
enum class GitBackendPreference {
    // The bundled Git when one ships beside the program, otherwise the system Git. A distribution
    // package brings no bundled Git, so a fresh install must not insist on one.
    automatic,
    bundled,
    system,
};

// "system" and "bundled" read as themselves; "automatic", an absent key and any other text read as
// automatic.
GitBackendPreference readGitBackendPreference(const UserDefaults& defaults);

// Where the Git programs are looked for. The standard places serve the application; tests point them at
// wrapper scripts.
struct GitBackendLocations {
    // The shipped Git: libexec/vandrel/git beside the folder of the running executable.
    FileURL bundledGitExecutable;
    // The system Git candidates, tried in order.
    std::vector<FileURL> systemCandidates;
    // The launch's user defaults: the standard ones in production, the session's suite when isolated.
    // Nothing when the suite cannot be opened.
    std::function<std::shared_ptr<UserDefaults>(const VandrelRuntimeDescriptor&)> openDefaults;

    static GitBackendLocations standard();

    // Whether a bundled Git ships: a file at `bundledGitExecutable` (whether it works is verified only
    // when it is chosen).
    bool hasBundledGit() const;
};

// The launch's user defaults for a runtime, or nothing when an isolated session's suite cannot be
// opened.
std::shared_ptr<UserDefaults> launchUserDefaults(const VandrelRuntimeDescriptor& runtime);

// Chooses and verifies the Git for one piece of work. A requested kind wins over the stored preference.
// Nothing is cached and nothing falls back from a chosen kind to the other: a missing or broken Git is
// thrown for the caller to report. Throws VandrelRuntimeIsolationError `invalidRuntime` when the
// isolated session's defaults cannot be opened (before the kind is looked at), GitInstallationIssue
// when no usable Git of the chosen kind exists, CancellationError when `stop` is requested.
GitBackendDescriptor
resolveGitBackend(std::optional<GitBackendKind> requestedKind, const VandrelRuntimeDescriptor& runtime,
                  std::stop_token stop = {},
                  const GitBackendLocations& locations = GitBackendLocations::standard());

// One file a Git of some kind is resolved from (the bundled Git and its Git LFS, or a system
// candidate), as it was when looked at: its device, inode, size, modification time and mode, or its
// absence. The same identity later means the same file, untouched.
struct GitCandidateFile {
    std::string path;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint32_t mode = 0;
    friend bool operator==(const GitCandidateFile&, const GitCandidateFile&) = default;

    // The files a resolution of `kind` reads, in the order it tries them.
    static std::vector<GitCandidateFile> identifyAll(GitBackendKind kind,
                                                     const GitBackendLocations& locations);
};

// The Git that `resolveGitBackend` chooses, remembered per chosen kind while nothing it was chosen from
// changes: the same choice comes back without running Git as long as the preference asks for the same
// kind and every candidate file (the bundled Git, or each system candidate) keeps its device, inode, size
// and modification time, or stays missing. Failures are not remembered. Safe to use from any thread.
// The defaults are opened at every call, as for an uncached resolution; the last ones opened are held
// open, so that the shared instance of their file (which every writer of the preference changes) is not
// read from disk again at each call when nothing else holds it.
class CachedGitBackendResolution {
public:
    GitBackendDescriptor resolve(std::optional<GitBackendKind> requestedKind,
                                 const VandrelRuntimeDescriptor& runtime, std::stop_token stop = {},
                                 const GitBackendLocations& locations = GitBackendLocations::standard());

private:
    struct Entry {
        std::vector<GitCandidateFile> files;
        GitBackendDescriptor descriptor;
    };

    std::mutex mutex_;
    std::map<GitBackendKind, Entry> entries_;
    std::shared_ptr<UserDefaults> heldDefaults_;
};

// The runner `makeGitExecutor` makes for one runtime, made once and again only when what it is made of
// has changed: this program's environment (which the runner passes on to Git, and whose HOME and
// XDG_CONFIG_HOME locate the user's configuration) or the helper programs found beside the running
// executable. Runners hold no state between calls, so one serves any number of calls at once. Without a
// usable HOME the user's folder comes from the user database, which is read afresh: such a runner is
// not kept. Safe to use from any thread.
class CachedGitExecutor {
public:
    std::shared_ptr<GitCommandExecuting> executor(const VandrelRuntimeDescriptor& runtime);

private:
    std::mutex mutex_;
    std::vector<std::string> environment_;
    std::optional<FileURL> askPassExecutableURL_;
    std::optional<FileURL> gitEditorExecutableURL_;
    std::shared_ptr<GitCommandExecuting> executor_;
};

// The Git and runner of a lane: calls made one after another (the library's probes of one Refresh, a few
// milliseconds apart) share what the first of them resolved through the caches, instead of each looking
// at the Git's files and this program's environment again. What was resolved serves the calls of the
// same requested kind that come within `lifetime` of its resolution; after that, or for another kind, the
// next call resolves through the caches again. Failures are not kept. Safe to use from any thread.
class GitForProbeLane {
public:
    static constexpr std::chrono::milliseconds defaultLifetime{1000};

    struct Ready {
        GitBackendDescriptor backend;
        std::shared_ptr<GitCommandExecuting> executor;
    };

    GitForProbeLane(std::shared_ptr<CachedGitBackendResolution> resolution,
                    std::shared_ptr<CachedGitExecutor> runners, const Clock& clock = SystemClock::shared(),
                    std::chrono::nanoseconds lifetime = defaultLifetime);

    Ready ready(std::optional<GitBackendKind> requestedKind, const VandrelRuntimeDescriptor& runtime,
                std::stop_token stop = {},
                const GitBackendLocations& locations = GitBackendLocations::standard());

private:
    struct Kept {
        std::optional<GitBackendKind> requestedKind;
        MonotonicTime resolvedAt;
        Ready ready;
    };

    const std::shared_ptr<CachedGitBackendResolution> resolution_;
    const std::shared_ptr<CachedGitExecutor> runners_;
    const Clock& clock_;
    const std::chrono::nanoseconds lifetime_;
    std::mutex mutex_;
    std::optional<Kept> kept_;
};

// One resolution of the preferred Git begun before any work asks for it, so that the Git probes of a
// launch run while its first windows are still being built. The first `resolve` whose chosen kind is
// the one begun takes that resolution's outcome (waiting for it while it runs), provided every candidate
// file is still the one it was resolved from; that caller gets what resolving at that moment would have
// given it, failures included. Every other call, and every later one, resolves afresh. Safe to use from
// any thread.
class EarlyGitBackendResolution {
public:
    // Starts resolving the kind the preference chooses on `pool`, unless a resolution was begun before.
    // Does nothing when the defaults cannot be opened: the first caller then meets that failure itself.
    void begin(const VandrelRuntimeDescriptor& runtime, const GitBackendLocations& locations,
               WorkerPool& pool);

    GitBackendDescriptor resolve(std::optional<GitBackendKind> requestedKind,
                                 const VandrelRuntimeDescriptor& runtime, std::stop_token stop = {},
                                 const GitBackendLocations& locations = GitBackendLocations::standard());

    // The system Git the begun resolution accepts, as soon as its version is known and while its Git LFS
    // check may still run: the descriptor `resolve` will give, but without the `lfs` capability. Waits
    // for the version probe; nothing when no resolution of the chosen kind is waiting to be taken, the
    // kind is the bundled Git (whose descriptor is known only once both its programs are verified), a
    // candidate file changed since, or the resolution ended without a Git. Leaves the resolution for
    // `resolve` to take.
    std::optional<GitBackendDescriptor>
    resolveAhead(std::optional<GitBackendKind> requestedKind, const VandrelRuntimeDescriptor& runtime,
                 std::stop_token stop = {},
                 const GitBackendLocations& locations = GitBackendLocations::standard());

    // The system Git the begun resolution tries first, known at once without running it: the first
    // candidate that is an executable file, which the resolution accepts unless its version probe fails.
    // Only its kind and executable are settled, and they are all that a read's command line and
    // environment are made of; its version is taken as the supported minimum, without Git LFS, until the
    // resolution tells. Nothing in the cases where `resolveAhead` gives nothing, or when no candidate is
    // executable. Leaves the resolution for `resolve` to take.
    std::optional<GitBackendDescriptor>
    gitForReadsAhead(std::optional<GitBackendKind> requestedKind, const VandrelRuntimeDescriptor& runtime,
                     std::stop_token stop = {},
                     const GitBackendLocations& locations = GitBackendLocations::standard());

private:
    // The Git a begun resolution accepted, once its version is known.
    struct VersionAhead {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::optional<GitBackendDescriptor> withoutLFS;
        bool ended = false;

        void know(GitBackendDescriptor descriptor);
        void end();
        // Ends the wait as the resolution ends, however it ends.
        struct Ending {
            VersionAhead& ahead;
            ~Ending() { ahead.end(); }
        };
    };
    struct Begun {
        GitBackendKind kind;
        std::vector<GitCandidateFile> files;
        std::shared_ptr<VersionAhead> versionAhead;
        Task<GitBackendDescriptor> resolution;
    };
    std::mutex mutex_;
    bool wasBegun_ = false;
    std::optional<Begun> begun_;
};

// `system`, followed by `bundled` when a bundled Git ships.
std::vector<GitBackendKind>
availableBackendKinds(const GitBackendLocations& locations = GitBackendLocations::standard());

// The editor program among the application's helper programs, or nothing.
std::optional<FileURL> gitEditorExecutableURL();

// The runner's settings for a launch: the helper programs looked up afresh, the application's output
// cap and automatic-fetch time limit; the session's own global configuration when isolated, the user's
// folders (captured now) in production.
GitCLIConfiguration makeGitCLIConfiguration(const VandrelRuntimeDescriptor& runtime);

// A fresh Git runner for one piece of work; never fails. In production `configurationWriteAccess` is
// asked before Git writes a global configuration file; an isolated runtime writes its own file, is
// given no access function, and admits only the requests for its fixture repositories.
std::shared_ptr<GitCommandExecuting>
makeGitExecutor(const VandrelRuntimeDescriptor& runtime,
                GitCLIExecutor::ConfigurationWriteAccess configurationWriteAccess = {});

} // namespace vandrel
