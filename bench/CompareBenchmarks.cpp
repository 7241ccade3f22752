// One comparison of two references 100,000 commits apart on the generated history of 1,000,000 commits
// ($VANDREL_LARGE_REPOS/history, by default /tmp/vandrel-large/history, made by scripts/make-large-repo),
// through the compare reader against a bare posix_spawn of the very command lines and environment the
// Git runner gives git, each in a session of its own as the runner starts it, in the reader's order and
// at its concurrency: the four resolve and peel reads one after another, the five range reads at once,
// the overview, then the two confirmations. Bound 1.1; exits 1 over it, 2 when the benchmark cannot run.
//
// The two branches are made under a private prefix of a bare clone of that repository, made for the run
// in a temporary folder and sharing its objects; the generated repository itself is only read. Prints the
// summed times of eleven rounds and the median of the rounds' ratios, which the bound holds. The measured
// and the bare run alternate, so that a change in the machine's load falls on both alike.

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Readers/CompareReader.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareComparison.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vandrel::bench::seconds;
using namespace vandrel;

constexpr std::string_view olderReference = "refs/heads/vandrel-bench-compare/older";
constexpr std::string_view newerReference = "refs/heads/vandrel-bench-compare/newer";
constexpr int commitsApart = 100'000;

// The two references exist from construction to destruction.
class PrivateReferences {
public:
    PrivateReferences(bench::GitIn git, const std::string& older, const std::string& newer)
        : git_(std::move(git)) {
        run({"update-ref", std::string(olderReference), older});
        run({"update-ref", std::string(newerReference), newer});
    }
    ~PrivateReferences() {
        for (const std::string_view reference : {olderReference, newerReference}) {
            try {
                run({"update-ref", "-d", std::string(reference)});
            } catch (const std::exception& error) {
                std::fprintf(stderr, "could not delete %s: %s\n", std::string(reference).c_str(),
                             error.what());
            }
        }
    }
    PrivateReferences(const PrivateReferences&) = delete;
    PrivateReferences& operator=(const PrivateReferences&) = delete;

    std::string run(std::vector<std::string> arguments) const { return git_(std::move(arguments)); }

private:
    bench::GitIn git_;
};

} // namespace

int main() {
    // The reader's range reads run on the shared worker pool, which lives as long as this.
    const ProgramLifetime lifetime;
    try {
        const std::filesystem::path source = bench::largeRepository("history");
        // One comparison takes Git about a seventh of a second here, and a single slow moment of the
        // machine moved a sum of three rounds by a tenth; the rounds' own ratios swing from 0.85 to 1.34
        // on a shared machine, where the median of five still moved from 0.88 to 1.16 between whole runs
        // of the same code: eleven rounds, held by the median of their ratios.
        const int rounds = bench::benchRounds(11);
        const bench::TemporaryBenchFolder folder("vandrel-bench-compare");
        const std::filesystem::path repository = folder.path() / "history.git";
        (void)bench::GitIn(folder.path(), bench::gitEnvironment())(
            {"clone", "--quiet", "--bare", "--shared", source.string(), repository.string()});

        // A plain git of the same environment, for the references and the bare side's own needs.
        const bench::GitIn plainGit(repository, bench::gitEnvironment());
        auto executor = bench::applicationExecutor(plainGit.environment());
        const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
            FileURL::fromPath(plainGit.git().string()).value(), {2, 45, 0}, false);
        const FileURL repositoryURL = FileURL::fromPath(repository.string() + "/").value();

        const std::string newerCommit = plainGit.text({"rev-parse", "--verify", "refs/heads/main"});
        const std::string olderCommit =
            plainGit.text({"rev-parse", "--verify", "refs/heads/main~" + std::to_string(commitsApart)});
        const PrivateReferences references(plainGit, olderCommit, newerCommit);

        const CompareReader reader(repositoryURL, backend, executor);
        const CompareRequest request{.endpointA = CompareEndpoint::reference(
                                         GitReferenceName::make(std::string(olderReference)).value()),
                                     .endpointB = CompareEndpoint::reference(
                                         GitReferenceName::make(std::string(newerReference)).value()),
                                     .mode = CompareMode::commonAncestor};
        const CompareSnapshot snapshot = reader.read(request, {});
        std::printf("history of %s\ncomparison of %s (%s) with %s (%s): %lld and %lld unique commits, %zu "
                    "files\n\n",
                    repository.c_str(), std::string(olderReference).c_str(), olderCommit.c_str(),
                    std::string(newerReference).c_str(), newerCommit.c_str(),
                    static_cast<long long>(snapshot.uniqueToACount),
                    static_cast<long long>(snapshot.uniqueToBCount), snapshot.overview.files.size());
        if (!snapshot.diffBaseObjectID) {
            throw std::runtime_error("the comparison has no single common ancestor");
        }

        // The bare side runs exactly the processes the runner would start, with the same answers in hand.
        const auto launchOf = [&](CompareGitRead read) {
            const GitRequest gitRequest = GitRequest::compareRead(std::move(read));
            return executor->processLaunch(gitRequest, *GitCommandSpecification::forRequest(gitRequest),
                                           repositoryURL, backend, {});
        };
        const CompareRangeRequest range{.objectIDA = snapshot.endpointA.commitObjectID,
                                        .objectIDB = snapshot.endpointB.commitObjectID};
        const std::vector<ProcessLaunch> resolves{
            launchOf({CompareGitRead::ResolveEndpoint{request.endpointA}}),
            launchOf({CompareGitRead::PeelCommit{snapshot.endpointA.rawObjectID}}),
            launchOf({CompareGitRead::ResolveEndpoint{request.endpointB}}),
            launchOf({CompareGitRead::PeelCommit{snapshot.endpointB.rawObjectID}}),
        };
        const std::vector<ProcessLaunch> rangeReads{
            launchOf({CompareGitRead::MergeBases{range}}),
            launchOf({CompareGitRead::UniqueCount{.range = range, .side = CompareSide::a}}),
            launchOf({CompareGitRead::UniqueCount{.range = range, .side = CompareSide::b}}),
            launchOf(
                {CompareGitRead::UniqueCommits{CompareCommitRequest::make(range, CompareSide::a, 0, 20)}}),
            launchOf(
                {CompareGitRead::UniqueCommits{CompareCommitRequest::make(range, CompareSide::b, 0, 20)}}),
        };
        const std::vector<ProcessLaunch> closing{
            launchOf({CompareGitRead::Overview{.from = *snapshot.diffBaseObjectID,
                                               .to = snapshot.endpointB.commitObjectID}}),
            launchOf({CompareGitRead::ResolveEndpoint{request.endpointA}}),
            launchOf({CompareGitRead::ResolveEndpoint{request.endpointB}}),
        };
        const auto bare = [&] {
            for (const ProcessLaunch& launch : resolves) {
                (void)bench::runBareAsLaunched(launch);
            }
            std::vector<std::thread> threads;
            for (const ProcessLaunch& launch : rangeReads) {
                threads.emplace_back([&launch] { (void)bench::runBareAsLaunched(launch); });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            for (const ProcessLaunch& launch : closing) {
                (void)bench::runBareAsLaunched(launch);
            }
        };
        const auto measured = [&] {
            if (reader.read(request, {}) != snapshot) {
                throw std::runtime_error("the comparison changed between runs");
            }
        };

        bench::Comparison total;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const bench::Comparison times = bench::timeRound(round, measured, bare);
            total += times;
            ratios.push_back(seconds(times.measured) / seconds(times.bare));
        }
        const double ratio = bench::median(ratios);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        constexpr double bound = 1.1;
        std::printf(
            "one comparison, %d rounds\n  %-34s %9.3f s\n  %-34s %9.3f s\n  ratio %.3f (median of the "
            "rounds' ratios, from %.3f to %.3f), bound %.2f%s\n",
            rounds, "compare reader", seconds(total.measured), "bare git, same reads", seconds(total.bare),
            ratio, *lowest, *highest, bound, ratio > bound ? "  OVER THE BOUND" : "");
        return ratio > bound ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
