// A reviewed stash of 2,000 selected modified tracked files of a generated 10,000-file repository,
// through a repository session (the execution only: the review the user confirms is taken before the
// clock starts), against `git stash push -- <paths>` on an identical copy. Bound 4.
//
// The two copies are made once; each round modifies the same 2,000 files in both, then times the two
// stashes one after the other in alternating order, so that a change in the machine's load falls on
// both alike; the program exits 1 over the bound. A second measure saves untracked files, which the cleanup
// moves to the Trash one at a time behind a guard each, and reports their cost per file (no bound). Usage:
// vandrel_bench_stash_create [rounds]

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/LargeRepository.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vandrel;
using bench::BenchClock;
using bench::seconds;
using bench::timed;

constexpr int fileCount = 10'000;
constexpr int selectedCount = 2'000;
constexpr int untrackedCount = 200;
constexpr double boundRatio = 4.0;

// Moves items into a folder of the benchmark instead of the user's Trash.
class FolderTrash final : public WorkingCopyTrashing {
public:
    explicit FolderTrash(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }
    FileURL trashItem(const std::filesystem::path& repositoryRoot,
                      const RepositoryPath& path) const override {
        const std::filesystem::path target = folder_ / std::to_string(++count_);
        std::filesystem::rename(repositoryRoot / path.bytes, target);
        return FileURL::fromPath(target.string()).value();
    }

private:
    std::filesystem::path folder_;
    mutable std::size_t count_ = 0;
};

std::string fileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/file-%05d.txt", number % 50, number);
    return name;
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

struct Git {
    std::filesystem::path executable;
    ProcessEnvironment environment;

    std::string operator()(const std::filesystem::path& repository, std::vector<std::string> arguments,
                           std::optional<std::string> input = std::nullopt) const {
        return bench::runBare({.executable = executable,
                               .arguments = std::move(arguments),
                               .environment = environment,
                               .workingDirectory = repository,
                               .standardInput = std::move(input),
                               .standardOutputLimit = 1u << 28,
                               .standardError = CollectStandardError{.limit = 1u << 20}});
    }
};

} // namespace

int main(int argc, char** argv) {
    const ProgramLifetime lifetime;
    try {
        const int rounds = argc > 1 ? std::atoi(argv[1]) : bench::benchRounds(3);
        ProcessEnvironment environment = ProcessEnvironment::capture();
        const bench::TemporaryBenchFolder folder("vandrel-bench-stash");
        // A fixed identity, so that both sides commit alike without the user's configuration.
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("HOME", folder.path().string());
        environment.set("GIT_AUTHOR_NAME", "Bench");
        environment.set("GIT_AUTHOR_EMAIL", "bench@example.invalid");
        environment.set("GIT_COMMITTER_NAME", "Bench");
        environment.set("GIT_COMMITTER_EMAIL", "bench@example.invalid");
        const Git git{bench::findGit(environment), environment};
        const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
            FileURL::fromPath(git.executable.string()).value(), {2, 39, 0}, false);
        auto executor = bench::applicationExecutor(environment);

        const std::filesystem::path measuredPath = folder.path() / "measured";
        const std::filesystem::path barePath = folder.path() / "bare";
        std::filesystem::create_directories(measuredPath);
        git(measuredPath, {"init", "--quiet", "--initial-branch=main"});
        for (int number = 0; number < fileCount; ++number) {
            writeFile(measuredPath / fileName(number), "file " + std::to_string(number) + "\n");
        }
        git(measuredPath, {"add", "-A"});
        git(measuredPath, {"commit", "--quiet", "-m", "Files"});
        git(folder.path(), {"clone", "--quiet", "--no-hardlinks", measuredPath.string(), barePath.string()});

        std::vector<RepositoryPath> selected;
        std::vector<std::string> pushArguments{"stash", "push", "--quiet", "--"};
        for (int number = 0; number < selectedCount; ++number) {
            const std::string name = fileName(number * (fileCount / selectedCount));
            selected.push_back(RepositoryPath::fromBytes(name));
            pushArguments.push_back(name);
        }
        const auto modify = [&](const std::filesystem::path& repository, int round) {
            for (const RepositoryPath& path : selected) {
                writeFile(repository / path.bytes, "changed in round " + std::to_string(round) + "\n");
            }
        };

        const auto session = RepositorySession::make(
            FileURL::fromPath(measuredPath.string()).value(), backend,
            {.executor = executor,
             .fileTrashService = std::make_shared<FolderTrash>(folder.path() / "Trash"),
             .recoveryFolder = folder.path() / "Recovery"});
        const auto stash = [&](const StashCreatePreview& preview) {
            const StashCreateOutcome outcome = session->createStash(preview, std::nullopt);
            if (outcome.disposition != StashCreateDisposition::savedAndCleaned) {
                throw std::runtime_error("the session's stash ended: " + outcome.message);
            }
        };
        const auto review = [&](std::vector<RepositoryPath> paths, bool includeUntracked) {
            StashCreatePreview preview = session->previewStashCreation(
                StashCreateScope::selectedFiles(std::move(paths)), includeUntracked);
            if (!preview.canConfirm()) {
                throw std::runtime_error("the review blocks: " + preview.blockingReason.value_or(""));
            }
            return preview;
        };

        BenchClock::duration measuredTotal{};
        BenchClock::duration bareTotal{};
        BenchClock::duration reviewTotal{};
        for (int round = 0; round < rounds; ++round) {
            modify(measuredPath, round);
            modify(barePath, round);
            StashCreatePreview preview;
            reviewTotal += timed([&] { preview = review(selected, false); });
            const auto measured = [&] { stash(preview); };
            const auto bare = [&] { git(barePath, pushArguments); };
            if (round % 2 == 0) {
                measuredTotal += timed(measured);
                bareTotal += timed(bare);
            } else {
                bareTotal += timed(bare);
                measuredTotal += timed(measured);
            }
        }
        const double ratio = seconds(measuredTotal) / seconds(bareTotal);

        // Untracked files: one tracked file alone, then with the untracked files, the difference per file.
        const RepositoryPath single = selected.front();
        std::vector<RepositoryPath> withUntracked{single};
        modify(measuredPath, rounds);
        const StashCreatePreview singlePreview = review({single}, true);
        const BenchClock::duration singleTime = timed([&] { stash(singlePreview); });
        writeFile(measuredPath / single.bytes, "changed again\n");
        for (int number = 0; number < untrackedCount; ++number) {
            const std::string name = "untracked/new-" + std::to_string(number) + ".txt";
            writeFile(measuredPath / name, "new\n");
            withUntracked.push_back(RepositoryPath::fromBytes(name));
        }
        const StashCreatePreview untrackedPreview = review(withUntracked, true);
        const BenchClock::duration untrackedTime = timed([&] { stash(untrackedPreview); });
        session->close();

        std::printf("stash of %d selected modified files of %d, %d rounds\n", selectedCount, fileCount,
                    rounds);
        std::printf("  %-34s %9.3f s per stash\n", "session review (not compared)",
                    seconds(reviewTotal) / rounds);
        std::printf("  %-34s %9.3f s per stash\n", "session createStash", seconds(measuredTotal) / rounds);
        std::printf("  %-34s %9.3f s per stash\n", "git stash push -- <paths>", seconds(bareTotal) / rounds);
        std::printf("  ratio %.3f, bound %.2f%s\n", ratio, boundRatio,
                    ratio > boundRatio ? "  OVER THE BOUND" : "");
        std::printf(
            "untracked files: one tracked file %.3f s, with %d untracked files %.3f s, %.2f ms per file\n",
            seconds(singleTime), untrackedCount, seconds(untrackedTime),
            1000.0 * (seconds(untrackedTime) - seconds(singleTime)) / untrackedCount);
        return ratio > boundRatio ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stash benchmark failed: %s\n", error.what());
        return 2;
    }
}
