// The peak resident memory a rebase's Skip and the restore of what it discarded add to the process, on
// twelve tracked files of 64 MiB each edited in the working tree: the Skip keeps every edited file in
// its recovery artifact, and the restore writes each back. Both hold one file at a time, so each peak is
// about one file's bytes, not the 768 MiB edited: the bound is two files (128 MiB) above the resident
// memory before the step.
// Exits 1 when a peak is over its bound, 2 when the benchmark cannot run.
// Usage: vandrel_bench_operation_reset_memory

#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"
#include "bench/MemoryBreakdown.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vandrel;

// The totals line printed in main spells out 12, 64 MiB and 768 MiB as text, so a change to either
// of these two numbers has to be made there as well.
constexpr int fileCount = 12;
constexpr std::size_t fileBytes = 64u << 20;
// In the unit that `ownStatusKilobytes` gives: 64 MiB is 65,536 KiB, so the bound is 131,072 KiB.
constexpr long boundKilobytes = 2 * static_cast<long>(fileBytes / 1024);

// `fileBytes` of pseudo-random bytes seeded by `seed`, written in pieces.
void writeLargeFile(const std::filesystem::path& path, unsigned seed) {
    // The same seed gives the same bytes on each run, and main passes seeds 1 to 12, so no two
    // files share their content. Random bytes also leave compression nothing to gain.
    std::mt19937_64 random(seed);
    // 131,072 words of 8 bytes make a piece of 1 MiB, so the loop runs 64 times. `fileBytes` has
    // to stay a multiple of the piece: the loop writes whole pieces, and main compares a restored
    // file's size for equality.
    std::vector<std::uint64_t> piece(1u << 17);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < fileBytes; written += piece.size() * sizeof(std::uint64_t)) {
        for (std::uint64_t& word : piece) {
            word = random();
        }
        out.write(reinterpret_cast<const char*>(piece.data()),
                  static_cast<std::streamsize>(piece.size() * sizeof(std::uint64_t)));
    }
    // A stream keeps its failed state, so a write that failed in an early pass is still seen here.
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

// The growth of the resident set's peak over `work`, in kilobytes, from what is resident before it.
template <class Work>
long peakGrowth(Work&& work) {
    // The kernel's peak otherwise covers the whole life of the process, and an earlier, higher
    // peak would be counted as growth of `work`.
    if (!bench::resetPeakResident()) {
        throw std::runtime_error("the peak resident memory cannot be reset here");
    }
    // Read after the reset and before the work. With 40,960 KiB resident here and a peak of
    // 110,592 KiB afterwards, the growth is 69,632 KiB, or 68 MiB.
    const long base = bench::ownStatusKilobytes("VmRSS");
    work();
    return bench::ownStatusKilobytes("VmHWM") - base;
}

bool report(const char* what, long growth) {
    // Growth of exactly the bound still passes.
    const bool over = growth > boundKilobytes;
    std::printf("%-44s peak +%.1f MiB (bound +%.0f MiB)%s\n", what, growth / 1024.0, boundKilobytes / 1024.0,
                over ? "  OVER THE BOUND" : "");
    bench::printMemoryBreakdown("after");
    return !over;
}

} // namespace

int main() {
    // Declared before the try block, so it outlives the session, the journal and the folder made
    // inside it.
    const ProgramLifetime lifetime;
    try {
        const bench::TemporaryBenchFolder folder("vandrel-bench-operation-reset");
        const std::filesystem::path repository = folder.path() / "repository";
        std::filesystem::create_directories(repository);
        const bench::GitIn git(repository, bench::homeEnvironment(folder.path()));
        git({"init", "--quiet", "--initial-branch=main"});
        bench::writeFile(repository / "README", "first\n");
        // The committed content is 10 bytes a file: the setup commits stay cheap, and a file that
        // was reset can be told by its size from one that was restored.
        for (int number = 0; number < fileCount; ++number) {
            bench::writeFile(repository / ("data-" + std::to_string(number) + ".bin"), "committed\n");
        }
        git({"add", "-A"});
        git.asBench({"commit", "--quiet", "-m", "Files"});
        // Branching here makes both sides change the same README line, which is what stops the
        // rebase below.
        git({"branch", "topic"});
        bench::writeFile(repository / "README", "main side\n");
        git.asBench({"commit", "--quiet", "-am", "Main side"});
        git({"checkout", "--quiet", "topic"});
        bench::writeFile(repository / "README", "topic side\n");
        git.asBench({"commit", "--quiet", "-am", "Topic side"});
        (void)git.asBench({"rebase", "main"}, false);
        // The edits come after the rebase has stopped, since Git refuses to start one while
        // tracked files have uncommitted changes.
        for (int number = 0; number < fileCount; ++number) {
            writeLargeFile(repository / ("data-" + std::to_string(number) + ".bin"),
                           static_cast<unsigned>(number + 1));
        }

        const ProcessEnvironment environment = bench::homeEnvironment(folder.path());
        const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
            FileURL::fromPath(bench::findGit(environment).string()).value(), {2, 39, 0}, false);
        const auto executor = bench::applicationExecutor(environment);
        const auto journal = std::make_shared<InMemoryOperationJournal>(100);
        // The session gets this object's address, so it is declared before the session and
        // destroyed after it.
        RepositoryMutationCoordinator coordinator;
        const std::filesystem::path recoveryFolder = folder.path() / "Recovery";
        // Opened on the same folder that the session is given for its recovery artifacts, so the
        // service can restore what the skip wrote.
        const auto catalog = std::make_shared<RecoveryArtifactCatalog>(
            recoveryFolder, RecoveryArtifactCatalog::defaultRetentionDays);
        const RepositoryRecoveryService service(catalog, coordinator);
        const FileURL repositoryURL = FileURL::fromPath(repository.string() + "/").value();
        const auto session = RepositorySession::make(repositoryURL, backend,
                                                     {.executor = executor,
                                                      .journal = journal,
                                                      .recoveryFolder = recoveryFolder,
                                                      .mutationCoordinator = &coordinator});
        (void)session->refreshAll();
        // Taken outside the measured step, so the peak covers carrying out the skip and not
        // reviewing it.
        const OperationStopReview review = session->reviewOperationStop();
        bench::printMemoryBreakdown("before the skip");

        const long skip = peakGrowth([&] {
            (void)session->performReviewedOperationStop(
                RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), review);
        });
        // The skip's own result is dropped above; this search for a tracked discard in the journal
        // is what shows that it kept the edits. The first match in the page is taken, and the
        // restore needs it.
        std::optional<RepositoryActivityRecord> record;
        for (const RepositoryActivityRecord& each : journal->activityPage({}, std::nullopt, 100).records) {
            if (!record && each.recovery && each.recovery->kind == RecoveryArtifactKind::trackedDiscard) {
                record = each;
            }
        }
        if (!record) {
            throw std::runtime_error("the skip kept no artifact");
        }
        std::printf("12 edited files of 64 MiB (768 MiB)\n");
        const bool skipWithin = report("skip of the stopped rebase", skip);

        // `peakGrowth` resets the peak again, so the skip's peak does not count here; memory the
        // skip left resident is part of the new base.
        const long restore =
            peakGrowth([&] { (void)service.restore(*record, std::nullopt, backend, executor); });
        const bool restoreWithin = report("restore of what the skip discarded", restore);
        // Opened at its end, the stream's position is the file's size: 67,108,864 when restored,
        // 10 if still as committed. A file that did not open is caught first.
        if (std::ifstream in(repository / "data-0.bin", std::ios::binary | std::ios::ate);
            !in || static_cast<std::size_t>(in.tellg()) != fileBytes) {
            throw std::runtime_error("the restore did not put the edited files back");
        }
        return skipWithin && restoreWithin ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vandrel_bench_operation_reset_memory: %s\n", error.what());
        return 2;
    }
}
