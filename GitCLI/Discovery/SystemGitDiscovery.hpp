#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

// How one version probe ended.
struct GitProbeResult {
    // The process exited by itself with status 0; one ended by a signal has not succeeded.
    bool succeeded = false;
    std::string output{};
    std::string error{};

    friend bool operator==(const GitProbeResult&, const GitProbeResult&) = default;
};

// Finds the Git that the application runs: a system Git at fixed places, or the Git shipped in the
// application's own libexec/vandrel/ folder. Nothing is cached; every call probes again, one probe
// after another on the calling thread.
struct SystemGitDiscovery {
    // Whether a path names an executable file.
    using FileTest = std::function<bool(const FileURL& executable)>;
    // Runs an executable with arguments; throws when it cannot be started or its output not collected.
    using Probe = std::function<GitProbeResult(
        const FileURL& executable, const std::vector<std::string>& arguments, std::stop_token stop)>;

    // A Git that prints nothing for this long is treated as unusable, so that a hung executable cannot
    // hold up start-up.
    static constexpr std::chrono::seconds probeTimeLimit{10};
    // The most standard output and standard error a probe collects; more fails the probe.
    static constexpr std::size_t probeOutputLimit = 4096;

    static constexpr std::string_view invalidVersionDiagnostic = "Git did not return a valid version.";
    static constexpr std::string_view bundledGitVersionDiagnostic =
        "The embedded Git version could not be verified.";
    static constexpr std::string_view bundledGitLFSVersionDiagnostic =
        "The embedded Git LFS version could not be verified.";
    static constexpr std::string_view bundledLaunchDiagnostic =
        "The embedded Git tools could not be launched.";

    // Told the accepted Git as soon as its version is known, while its Git LFS check may still run: the
    // descriptor `discover` returns, but without the `lfs` capability.
    using VersionKnown = std::function<void(const GitBackendDescriptor& withoutLFS)>;

    // "/usr/local/bin/git" then "/usr/bin/git".
    static const std::vector<FileURL>& candidatePaths();

    // The first candidate that the file test accepts and whose "--version" probe succeeds with a readable
    // version, as a `system` descriptor; a Git older than the supported minimum is accepted with a
    // warning, and later candidates are never probed. Throws GitInstallationIssue `systemUnusable` when a
    // candidate was probed but none passed, `systemNotFound` when none was probed, each with every
    // candidate's path and one diagnostic line per refused candidate; CancellationError when `stop` is
    // requested before a candidate or after a probe. `versionKnown`, when given, hears of the accepted
    // candidate before its Git LFS check has ended.
    static GitBackendDescriptor discover(const std::vector<FileURL>& candidates, std::stop_token stop = {},
                                         const FileTest& fileTest = isExecutable,
                                         const Probe& probe = defaultProbe,
                                         const VersionKnown& versionKnown = {});
    static GitBackendDescriptor discover(const std::vector<FileURL>& candidates, std::stop_token stop,
                                         const VersionKnown& versionKnown) {
        return discover(candidates, std::move(stop), isExecutable, defaultProbe, versionKnown);
    }

    // The shipped `git` and the "git-lfs" beside it, accepted only when both are present and report
    // exactly the expected versions. Throws GitInstallationIssue `bundledUnavailable` otherwise, or
    // CancellationError.
    static GitBackendDescriptor verifyBundled(const FileURL& gitExecutable, std::stop_token stop = {},
                                              const FileTest& fileTest = isExecutable,
                                              const Probe& probe = defaultProbe);

    // Where the shipped git lies: libexec/vandrel/git beside the folder of the running executable.
    static FileURL bundledGitExecutableURL();

    // A regular file (after following symbolic links) that this user may execute.
    static bool isExecutable(const FileURL& executable);

    // Runs the executable directly (never through a shell) with this program's environment, LC_ALL=C and,
    // unless it is set, GOMAXPROCS=1 (for Git LFS), no standard input, and collects both outputs as text.
    // Past `timeLimit` the process group is ended and the probe throws ProcessError; CancellationError
    // when `stop` is requested.
    static GitProbeResult runProbe(const FileURL& executable, const std::vector<std::string>& arguments,
                                   std::stop_token stop, std::chrono::nanoseconds timeLimit = probeTimeLimit);

    // Whether "git lfs version" succeeds, whatever it prints. Only cancellation is thrown.
    static bool hasGitLFS(const FileURL& gitExecutable, const Probe& probe, std::stop_token stop);

private:
    static GitProbeResult defaultProbe(const FileURL& executable, const std::vector<std::string>& arguments,
                                       std::stop_token stop) {
        return runProbe(executable, arguments, stop);
    }
};

} // namespace vandrel
