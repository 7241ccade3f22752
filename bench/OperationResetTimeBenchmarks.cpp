// The time a rebase's Skip takes over 1,000 and over 8,000 tracked files edited in the working tree,
// each of which it keeps in its recovery artifact before Git resets it, and the ratio of the two: eight
// times the files may take at most ten times as long.
// Exits 1 when the ratio is over its bound, 2 when the benchmark cannot run.
// Usage: vandrel_bench_operation_reset_time

#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace vandrel;

constexpr int fewerFiles = 1'000;
constexpr int moreFiles = 8'000;
constexpr double boundRatio = 10;

// Stops a rebase at a README conflict in a new repository in `folder` with `fileCount` other tracked
// files, edits all of them, and returns the seconds a session's Skip of the stopped rebase takes.
double secondsOfASkip(const std::filesystem::path& folder, int fileCount) {
    const std::filesystem::path repository = folder / "repository";
    std::filesystem::create_directories(repository / "files");
    const bench::GitIn git(repository, bench::homeEnvironment(folder));
    git({"init", "--quiet", "--initial-branch=main"});
    bench::writeFile(repository / "README", "first\n");
    const auto file = [&](int number) { return repository / "files" / ("file-" + std::to_string(number)); };
    for (int number = 0; number < fileCount; ++number) {
        bench::writeFile(file(number), "committed " + std::to_string(number) + "\n");
    }
    git({"add", "-A"});
    git.asBench({"commit", "--quiet", "-m", "Files"});
    git({"branch", "topic"});
    bench::writeFile(repository / "README", "main side\n");
    git.asBench({"commit", "--quiet", "-am", "Main side"});
    git({"checkout", "--quiet", "topic"});
    bench::writeFile(repository / "README", "topic side\n");
    git.asBench({"commit", "--quiet", "-am", "Topic side"});
    (void)git.asBench({"rebase", "main"}, false);
    for (int number = 0; number < fileCount; ++number) {
        bench::writeFile(file(number), "the user's edit of " + std::to_string(number) + "\n");
    }

    const ProcessEnvironment environment = bench::homeEnvironment(folder);
    const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
        FileURL::fromPath(bench::findGit(environment).string()).value(), {2, 39, 0}, false);
    const auto journal = std::make_shared<InMemoryOperationJournal>(100);
    RepositoryMutationCoordinator coordinator;
    const auto session =
        RepositorySession::make(FileURL::fromPath(repository.string() + "/").value(), backend,
                                {.executor = bench::applicationExecutor(environment),
                                 .journal = journal,
                                 .recoveryFolder = folder / "Recovery",
                                 .mutationCoordinator = &coordinator});
    (void)session->refreshAll();
    const OperationStopReview review = session->reviewOperationStop();
    const auto start = std::chrono::steady_clock::now();
    (void)session->performReviewedOperationStop(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}),
                                                review);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto records = journal->activityPage({}, std::nullopt, 100).records;
    const bool kept = std::any_of(records.begin(), records.end(), [&](const RepositoryActivityRecord& each) {
        return each.recovery && each.recovery->kind == RecoveryArtifactKind::trackedDiscard &&
               each.recovery->components.size() > static_cast<std::size_t>(fileCount);
    });
    if (!kept) {
        throw std::runtime_error("the skip did not keep every edited file");
    }
    return elapsed.count();
}

} // namespace

int main() {
    const ProgramLifetime lifetime;
    try {
        const bench::TemporaryBenchFolder fewer("vandrel-bench-operation-reset-time");
        const double fewerSeconds = secondsOfASkip(fewer.path(), fewerFiles);
        std::printf("skip over %5d edited files  %8.2f s\n", fewerFiles, fewerSeconds);
        const bench::TemporaryBenchFolder more("vandrel-bench-operation-reset-time");
        const double moreSeconds = secondsOfASkip(more.path(), moreFiles);
        std::printf("skip over %5d edited files  %8.2f s\n", moreFiles, moreSeconds);
        const double ratio = moreSeconds / fewerSeconds;
        const bool within = ratio <= boundRatio;
        std::printf("ratio %.1f (bound %.0f)%s\n", ratio, boundRatio, within ? "" : "  OVER THE BOUND");
        return within ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vandrel_bench_operation_reset_time: %s\n", error.what());
        return 2;
    }
}
