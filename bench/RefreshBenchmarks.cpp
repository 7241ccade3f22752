// A full refresh of a large repository (by default the 100,000-file working tree that
// scripts/make-large-repo leaves in /tmp/vandrel-large/status) through a repository session, against
// the Git command lines that refresh runs, started together through a bare posix_spawn with pipes, poll
// and waitpid and collected without decoding. The session's side includes the whole pipeline: the
// queue, the concurrent component reads, decoding, merging and publishing. The two sides alternate,
// and which goes first alternates too, so that a change in the machine's load falls on both alike.
// Prints the time per refresh of each and their ratio; the session should stay within 1.15.
// Usage: vandrel_bench_refresh [--without-lfs] [repository]

#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::findGit;

using Clock = std::chrono::steady_clock;

constexpr int rounds = 15;
constexpr int warmUpRounds = 2;
constexpr double boundRatio = 1.15;

bool runsGitLFS(const std::filesystem::path& git, const vandrel::ProcessEnvironment& environment) {
    try {
        vandrel::bench::runBare({.executable = git,
                                 .arguments = {"lfs", "version"},
                                 .environment = environment,
                                 .workingDirectory = std::filesystem::temp_directory_path(),
                                 .standardOutputLimit = 1024 * 1024,
                                 .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024}});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Every process the refresh of a full impact starts, with the runner's own arguments and environment.
std::vector<vandrel::ProcessLaunch> refreshLaunches(const vandrel::GitCLIExecutor& executor,
                                                    const vandrel::GitBackendDescriptor& backend,
                                                    const std::filesystem::path& repository,
                                                    const vandrel::HistoryScope& scope) {
    std::vector<vandrel::GitRequest> requests = {
        vandrel::GitRequest::status(false),
        vandrel::GitRequest::references(),
        vandrel::GitRequest::history(vandrel::HistoryRequest::make(scope, 200, 0)),
        vandrel::GitRequest::stashes(),
        vandrel::GitRequest::remotes(),
        vandrel::GitRequest::submodules(),
    };
    if (backend.capabilities.contains(vandrel::GitCapability::lfs)) {
        requests.push_back(vandrel::GitRequest::lfsFiles());
    }
    // The operation read looks at Git's marker files and starts no process.
    std::vector<vandrel::ProcessLaunch> launches;
    for (const vandrel::GitRequest& request : requests) {
        const std::optional<vandrel::GitCommandSpecification> invocation =
            vandrel::GitRequestDispatch::invocation(request);
        if (!invocation) {
            continue;
        }
        launches.push_back(vandrel::ProcessLaunch{
            .executable = backend.executableURL.path(),
            .arguments = vandrel::processArguments(invocation->arguments),
            .environment = vandrel::makeGitEnvironment(
                {.configuration = executor.configuration,
                 .inherited = executor.inheritedEnvironment,
                 .backend = backend,
                 .disablesOptionalLocks = invocation->disablesOptionalLocks,
                 .credentialInteractionPolicy = invocation->credentialInteractionPolicy,
                 .editorPolicy = invocation->editorPolicy,
                 .isLocalOnly = invocation->isLocalOnly,
                 .request = vandrel::GitRequestDispatch::environmentTraits(request)}),
            .workingDirectory = repository,
            .standardOutputLimit = 1u << 30,
            .standardError = vandrel::CollectStandardError{.limit = 1u << 30}});
    }
    return launches;
}

// The commands together, as the refresh starts them; returns the bytes they printed.
std::size_t runBareRefresh(const std::vector<vandrel::ProcessLaunch>& launches) {
    std::vector<std::size_t> sizes(launches.size());
    std::vector<std::string> failures(launches.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < launches.size(); ++index) {
        threads.emplace_back([&, index] {
            try {
                // The session checks the answers; here only the work of running Git counts.
                sizes[index] = vandrel::bench::runBare(launches[index], false).size();
            } catch (const std::exception& error) {
                failures[index] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t index = 0; index < launches.size(); ++index) {
        if (!failures[index].empty()) {
            std::string command = "git";
            for (const std::string& argument : launches[index].arguments) {
                command += " " + argument;
            }
            throw std::runtime_error(command + ": " + failures[index]);
        }
    }
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
        total += size;
    }
    return total;
}

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    // "--without-lfs" describes the Git as one without Git LFS: "git lfs ls-files" over 100,000 files
    // takes several times as long as everything else together and would hide the rest.
    bool withoutLFS = false;
    std::filesystem::path repository = "/tmp/vandrel-large/status";
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--without-lfs") {
            withoutLFS = true;
        } else {
            repository = argv[index];
        }
    }
    try {
        if (!std::filesystem::exists(repository / ".git")) {
            throw std::runtime_error(repository.string() + " is no repository; run scripts/make-large-repo");
        }
        const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        const std::filesystem::path git = findGit(environment);
        const vandrel::GitBackendDescriptor backend = vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath(git.string()).value(), {2, 39, 0},
            !withoutLFS && runsGitLFS(git, environment));
        auto executor = std::make_shared<vandrel::GitCLIExecutor>(
            vandrel::GitCLIConfiguration{
                .maximumCollectedOutputBytes =
                    vandrel::GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
                .automaticFetchTimeout = vandrel::GitCLIConfiguration::applicationAutomaticFetchTimeout},
            vandrel::GitCLIExecutor::ConfigurationWriteAccess{}, environment);
        const std::shared_ptr<vandrel::RepositorySession> session = vandrel::RepositorySession::make(
            vandrel::FileURL::fromPath(repository.string()).value(), backend, {.executor = executor});

        const vandrel::LocalRefreshRequest fullRefresh{.impact = vandrel::RepositoryRefreshImpact::full(),
                                                       .reasons = {},
                                                       .automatic = false,
                                                       .allowsDuringMutation = false};
        std::size_t changeCount = 0;
        const auto sessionRefresh = [&] {
            const vandrel::RepositorySnapshot snapshot = session->requestLocalRefresh(fullRefresh);
            if (!snapshot.refreshMetadata || !snapshot.refreshMetadata->failures.empty()) {
                throw std::runtime_error(
                    "the refresh failed: " +
                    (snapshot.refreshMetadata && !snapshot.refreshMetadata->failures.empty()
                         ? snapshot.refreshMetadata->failures.front().message
                         : std::string("no metadata")));
            }
            changeCount = snapshot.status.changes.size();
        };
        sessionRefresh();
        const std::vector<vandrel::ProcessLaunch> launches =
            refreshLaunches(*executor, backend, repository, session->currentSnapshot().historyScope);
        for (int round = 0; round < warmUpRounds; ++round) {
            sessionRefresh();
            static_cast<void>(runBareRefresh(launches));
        }

        std::chrono::nanoseconds sessionTotal{0};
        std::chrono::nanoseconds bareTotal{0};
        std::vector<double> roundRatios;
        for (int round = 0; round < rounds; ++round) {
            std::chrono::nanoseconds timed{0};
            std::chrono::nanoseconds bare{0};
            const auto timeSession = [&] {
                const Clock::time_point start = Clock::now();
                sessionRefresh();
                timed = Clock::now() - start;
            };
            const auto timeBare = [&] {
                const Clock::time_point start = Clock::now();
                if (runBareRefresh(launches) == 0) {
                    throw std::runtime_error("git printed nothing");
                }
                bare = Clock::now() - start;
            };
            if (round % 2 == 0) {
                timeSession();
                timeBare();
            } else {
                timeBare();
                timeSession();
            }
            sessionTotal += timed;
            bareTotal += bare;
            roundRatios.push_back(static_cast<double>(timed.count()) / static_cast<double>(bare.count()));
        }
        session->close();
        std::sort(roundRatios.begin(), roundRatios.end());
        const double ratio =
            static_cast<double>(sessionTotal.count()) / static_cast<double>(bareTotal.count());
        std::printf("full refresh of %s (%zu changed entries, %zu Git processes), %d rounds each\n",
                    repository.c_str(), changeCount, launches.size(), rounds);
        std::printf("  session refresh    %8.1f ms per refresh\n", milliseconds(sessionTotal) / rounds);
        std::printf("  bare posix_spawn   %8.1f ms per refresh\n", milliseconds(bareTotal) / rounds);
        std::printf("  ratio %.3f (median of rounds %.3f), bound %.2f%s\n", ratio,
                    roundRatios[roundRatios.size() / 2], boundRatio,
                    ratio > boundRatio ? "  OVER THE BOUND" : "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
