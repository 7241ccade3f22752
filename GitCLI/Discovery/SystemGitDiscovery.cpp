#include "GitCLI/Discovery/SystemGitDiscovery.hpp"

#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/RunningExecutable.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

namespace {

using Kind = GitInstallationIssue::Kind;

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += line;
    }
    return joined;
}

// The first run of non-white-space characters.
std::string_view firstWord(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    std::size_t end = 0;
    while (end < trimmed.size() && trimmed[end] != ' ' && trimmed[end] != '\t' && trimmed[end] != '\n' &&
           trimmed[end] != '\r' && trimmed[end] != '\v' && trimmed[end] != '\f') {
        ++end;
    }
    return trimmed.substr(0, end);
}

GitInstallationIssue bundledUnavailable(std::optional<std::string_view> diagnostic) {
    return GitInstallationIssue(Kind::bundledUnavailable, {}, diagnostic);
}

// Runs `check` on a waiting worker of the program's pool, or on a thread of its own where the program
// has no pool. A thread made while another thread loads a library waits for that loading to end: at a
// launch, the main thread loads Qt's plugins while Git is probed, and a thread made for the check held
// the version probe, and with it every window's first read, up by milliseconds.
std::future<bool> besideThisThread(const std::function<bool()>& check) {
    auto task = std::make_shared<std::packaged_task<bool()>>(check);
    std::future<bool> done = task->get_future();
    try {
        WorkerPool::shared().submit([task] { (*task)(); });
        return done;
    } catch (const std::logic_error&) {
        // No pool is alive, or it has shut down.
        return std::async(std::launch::async, check);
    }
}

// Stops a candidate's check and waits for it unless its answer was taken: it reads the candidate and
// the probe, which go when the candidate's turn ends.
struct WaitsForCheck {
    std::future<bool>& check;
    std::stop_source& stop;
    ~WaitsForCheck() {
        if (check.valid()) {
            stop.request_stop();
            check.wait();
        }
    }
};

} // namespace

const std::vector<FileURL>& SystemGitDiscovery::candidatePaths() {
    static const std::vector<FileURL> candidates = [] {
        std::vector<FileURL> urls;
        for (const std::string_view path : systemGitCandidatePaths) {
            urls.push_back(FileURL::fromPath(path).value());
        }
        return urls;
    }();
    return candidates;
}

bool SystemGitDiscovery::isExecutable(const FileURL& executable) {
    struct stat status {};
    return ::stat(executable.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(executable.path().c_str(), X_OK) == 0;
}

FileURL SystemGitDiscovery::bundledGitExecutableURL() {
    return FileURL::fromPath(bundledGitExecutablePath(runningExecutableFolder()).string()).value();
}

GitProbeResult SystemGitDiscovery::runProbe(const FileURL& executable,
                                            const std::vector<std::string>& arguments, std::stop_token stop,
                                            std::chrono::nanoseconds timeLimit) {
    ProcessEnvironment environment = ProcessEnvironment::capture();
    environment.set("LC_ALL", "C");
    // Git LFS is a Go program, whose runtime otherwise starts a scheduler thread for every processor it
    // sees, and they compete with the starting windows for the machine. Printing a version needs one;
    // a user's own setting is kept.
    if (!environment.value("GOMAXPROCS")) {
        environment.set("GOMAXPROCS", "1");
    }
    ProcessLaunch launch{
        .executable = executable.path(),
        .arguments = arguments,
        .environment = std::move(environment),
        .standardOutputLimit = probeOutputLimit,
        .standardError = CollectStandardError{.limit = probeOutputLimit},
        .deadline = SystemClock::shared().monotonicNow() + timeLimit,
    };
    ProcessResult result = runProcess(launch, stop);
    return GitProbeResult{
        .succeeded = result.termination.succeeded(),
        .output = repairUTF8(result.standardOutput),
        .error = repairUTF8(result.standardError),
    };
}

bool SystemGitDiscovery::hasGitLFS(const FileURL& gitExecutable, const Probe& probe, std::stop_token stop) {
    try {
        return probe(gitExecutable, {"lfs", "version"}, stop).succeeded;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

GitBackendDescriptor SystemGitDiscovery::discover(const std::vector<FileURL>& candidates,
                                                  std::stop_token stop, const FileTest& fileTest,
                                                  const Probe& probe, const VersionKnown& versionKnown) {
    std::vector<std::string> diagnostics;
    bool found = false;
    for (const FileURL& candidate : candidates) {
        throwIfStopRequested(stop);
        if (!fileTest(candidate)) {
            continue;
        }
        const std::string prefix = candidate.path() + ": ";
        // The Git LFS check runs beside the version probe: one after the other they hold up the
        // window's first repository read by two process starts. A candidate without a usable version
        // stops its check and never uses the answer.
        std::stop_source lfsStop;
        const std::stop_callback followsStop(stop, [&lfsStop] { lfsStop.request_stop(); });
        std::future<bool> runsGitLFS = besideThisThread(
            [&candidate, &probe, &lfsStop] { return hasGitLFS(candidate, probe, lfsStop.get_token()); });
        const WaitsForCheck waitsForCheck{runsGitLFS, lfsStop};
        std::optional<GitProbeResult> result;
        try {
            result = probe(candidate, {"--version"}, stop);
        } catch (const CancellationError&) {
            // Not the candidate's failure (it is a std::exception too): the discovery ends with it.
            throw;
        } catch (const std::exception& error) {
            diagnostics.push_back(prefix + error.what());
            found = true;
            continue;
        }
        throwIfStopRequested(stop);
        if (result->succeeded) {
            if (const std::optional<SemanticVersion> version = parseGitVersion(result->output)) {
                if (versionKnown) {
                    versionKnown(GitBackendDescriptor::makeSystem(candidate, *version, false));
                }
                return GitBackendDescriptor::makeSystem(candidate, *version, runsGitLFS.get());
            }
        }
        diagnostics.push_back(
            prefix + (result->error.empty() ? std::string(invalidVersionDiagnostic) : result->error));
        found = true;
    }
    std::vector<std::string> searchedPaths;
    for (const FileURL& candidate : candidates) {
        searchedPaths.push_back(candidate.path());
    }
    const std::string diagnostic = joinedLines(diagnostics);
    throw GitInstallationIssue(found ? Kind::systemUnusable : Kind::systemNotFound, std::move(searchedPaths),
                               diagnostics.empty() ? std::nullopt
                                                   : std::optional<std::string_view>(diagnostic));
}

GitBackendDescriptor SystemGitDiscovery::verifyBundled(const FileURL& gitExecutable, std::stop_token stop,
                                                       const FileTest& fileTest, const Probe& probe) {
    throwIfStopRequested(stop);
    const std::optional<FileURL> gitLFSExecutable =
        FileURL::fromPath((std::filesystem::path(gitExecutable.path()).parent_path() / "git-lfs").string());
    if (!gitLFSExecutable || !fileTest(gitExecutable) || !fileTest(*gitLFSExecutable)) {
        throw bundledUnavailable(std::nullopt);
    }
    try {
        const GitProbeResult gitResult = probe(gitExecutable, {"--version"}, stop);
        throwIfStopRequested(stop);
        if (!gitResult.succeeded ||
            parseGitVersion(gitResult.output) != GitBackendDescriptor::bundledGitVersion) {
            throw bundledUnavailable(bundledGitVersionDiagnostic);
        }
        const GitProbeResult gitLFSResult = probe(*gitLFSExecutable, {"version"}, stop);
        throwIfStopRequested(stop);
        const std::string expectedWord =
            "git-lfs/" + GitBackendDescriptor::bundledGitLFSVersion.description();
        if (!gitLFSResult.succeeded || firstWord(gitLFSResult.output) != expectedWord) {
            throw bundledUnavailable(bundledGitLFSVersionDiagnostic);
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const GitInstallationIssue&) {
        throw;
    } catch (const std::exception&) {
        throw bundledUnavailable(bundledLaunchDiagnostic);
    }
    return GitBackendDescriptor::makeBundled(gitExecutable);
}

} // namespace vandrel
