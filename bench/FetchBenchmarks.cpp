// A user's Fetch of the generated history of 1,000,000 commits (the bare $VANDREL_LARGE_REPOS/history, by
// default /tmp/vandrel-large/history, made by scripts/make-large-repo) into an empty repository, through
// a repository session (the booking reads, the journaled run and the refresh after it), against
// `git fetch origin` of the same remote into an identical repository. Bound 1.15; exits 1 over it, 2 when
// the benchmark cannot run.
//
// Each round makes the two empty repositories in a temporary folder, fetches into both, one after the
// other in alternating order so that a change in the machine's load falls on both alike, and removes
// them again; the source repository is only read.

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareComparison.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using vandrel::bench::seconds;
using namespace vandrel;

} // namespace

int main() {
    const ProgramLifetime lifetime;
    try {
        const std::filesystem::path source = bench::largeRepository("history");
        // Four rounds, so that each side goes first in two: over two, one 17-second fetch slower by a
        // tenth moved the ratio from 1.00 to 1.15.
        const int rounds = bench::benchRounds(4);
        const ProcessEnvironment environment = ProcessEnvironment::capture();
        const std::filesystem::path git = bench::findGit(environment);
        const GitBackendDescriptor backend =
            GitBackendDescriptor::makeSystem(FileURL::fromPath(git.string()).value(), {2, 39, 0}, false);
        auto executor = bench::applicationExecutor(environment);

        const auto emptyRepository = [&](const std::filesystem::path& path) {
            const bench::GitIn repository(path, environment);
            repository.init();
            repository({"remote", "add", "origin", source.string()});
        };
        const RepositoryCommand fetch =
            RepositoryCommand::fetchTarget(FetchTarget::remote(*GitRemoteName::make("origin")), false,
                                           CredentialInteractionPolicy::interactive);

        bench::Comparison total;
        for (int round = 0; round < rounds; ++round) {
            const bench::TemporaryBenchFolder folder("vandrel-bench-fetch");
            const std::filesystem::path measuredPath = folder.path() / "measured";
            const std::filesystem::path barePath = folder.path() / "bare";
            emptyRepository(measuredPath);
            emptyRepository(barePath);
            const auto measured = [&] {
                const std::shared_ptr<RepositorySession> session = RepositorySession::make(
                    FileURL::fromPath(measuredPath.string()).value(), backend, {.executor = executor});
                const RepositorySnapshot snapshot = session->execute(fetch);
                session->close();
                if (snapshot.references.empty()) {
                    throw std::runtime_error("the session's fetch brought no references");
                }
            };
            const auto bare = [&] {
                bench::runBareAsLaunched({.executable = git,
                                          .arguments = {"fetch", "--quiet", "origin"},
                                          .environment = environment,
                                          .workingDirectory = barePath,
                                          .startsNewSession = true});
            };
            total += bench::timeRound(round, measured, bare);
        }
        const double ratio = seconds(total.measured) / seconds(total.bare);
        constexpr double bound = 1.15;
        std::printf("fetch of %s into an empty repository, %d rounds\n  %-34s %9.3f s\n  %-34s %9.3f s\n"
                    "  ratio %.3f, bound %.2f%s\n",
                    source.c_str(), rounds, "session Fetch", seconds(total.measured), "git fetch origin",
                    seconds(total.bare), ratio, bound, ratio > bound ? "  OVER THE BOUND" : "");
        return ratio > bound ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fetch benchmark failed: %s\n", error.what());
        return 2;
    }
}
