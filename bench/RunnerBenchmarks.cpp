// 1,000 runs of `git rev-parse --verify HEAD` in a temporary repository through the Git runner (a
// `recoveryObjectID` read of HEAD: request dispatch, environment, process, decoding), against the same
// command line with the same environment, in a session of its own as the runner starts a local-only run,
// through a bare posix_spawn with pipes, poll and waitpid.
// Prints the time per run of each and their ratio; the runner should stay within 1.05 of the bare
// spawn. The two kinds of run take turns one by one, so that a change in the machine's load falls on
// both alike.

#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "bench/BareComparison.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int totalRuns = 1000;
constexpr double boundRatio = 1.05;

} // namespace

int main() {
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench");
        const std::filesystem::path& repository = folder.path();
        const vandrel::ProcessEnvironment environment = vandrel::bench::homeEnvironment(repository);
        const vandrel::bench::GitIn git(repository, environment);
        git({"init", "-q"});
        git({"commit", "-q", "--allow-empty", "-m", "bench"});

        vandrel::GitCLIExecutor executor(
            vandrel::GitCLIConfiguration{
                .maximumCollectedOutputBytes =
                    vandrel::GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
                .automaticFetchTimeout = vandrel::GitCLIConfiguration::applicationAutomaticFetchTimeout},
            {}, environment);
        const vandrel::GitBackendDescriptor backend = vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath(git.git().string()).value(), {2, 45, 0}, false);
        const vandrel::GitRequest request =
            vandrel::GitRequest::recoveryObjectID(vandrel::RecoveryObjectIDRequest::head());
        const vandrel::FileURL repositoryURL = vandrel::FileURL::fromPath(repository.string() + "/").value();
        const auto runner = [&] {
            const vandrel::GitResponse response = executor.execute(request, repositoryURL, backend, {});
            return std::get<vandrel::GitResponse::ObjectID>(response.value()).objectID.rawValue + "\n";
        };

        // The bare side runs the very command line and environment the runner gives Git.
        const vandrel::ProcessLaunch revParse{
            .executable = git.git(),
            .arguments = {"rev-parse", "--verify", "HEAD"},
            .environment = vandrel::makeGitEnvironment(
                {.configuration = executor.configuration,
                 .inherited = environment,
                 .backend = backend,
                 .disablesOptionalLocks = true,
                 .credentialInteractionPolicy = vandrel::CredentialInteractionPolicy::silent,
                 .isLocalOnly = true}),
            .workingDirectory = repository,
            .standardOutputLimit = 1024 * 1024,
            .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024},
            // A local-only run, which the runner starts in a session of its own.
            .startsNewSession = true};
        return vandrel::bench::compareRunByRun("git rev-parse --verify HEAD", "Git runner", runner, revParse,
                                               totalRuns, boundRatio)
                   ? 0
                   : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
