// Discarding 2,000 modified files of a generated 10,000-file repository through a repository session
// (the reviewed batch: both re-checks, the backup patch, the restore, the per-file verification and the
// refresh after it) against what a user would type for the same effect: `git diff --binary` of the
// paths followed by `git restore` of them, on an identical copy of the repository. The two sides
// alternate, and which goes first alternates too. Prints the time per discard of each and their ratio;
// the session should stay within 3: exits 1 over it, 2 when the benchmark cannot run.
// Usage: vandrel_bench_file_actions [folder for the two repositories, by default a fresh temporary one]

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vandrel::bench::BenchClock;

constexpr int fileCount = 10'000;
constexpr int discardedCount = 2'000;
constexpr double boundRatio = 3.0;

std::string fileName(int index) {
    return "folder" + std::to_string(index / 100) + "/file" + std::to_string(index) + ".txt";
}

// 10,000 committed files of a few lines each, in 100 folders.
void makeRepository(const vandrel::bench::GitIn& git) {
    git.init();
    for (int index = 0; index < fileCount; ++index) {
        fs::create_directories((git.repository() / fileName(index)).parent_path());
        vandrel::bench::writeFile(git.repository() / fileName(index),
                                  "line one of " + std::to_string(index) + "\nline two\nline three\n");
    }
    // The commit of 10,000 new objects sets off Git's automatic gc. Run detached, it would still be
    // packing them while the copy is made, and the copy would fail on the loose objects it removes.
    git({"add", "-A"});
    git.asBench({"-c", "gc.autoDetach=false", "commit", "-q", "-m", "Files"});
}

// Every fifth file gets an edit of round `round`.
std::vector<std::string> modify(const fs::path& repository, int round) {
    std::vector<std::string> names;
    for (int index = 0; index < fileCount && static_cast<int>(names.size()) < discardedCount; index += 5) {
        vandrel::bench::writeFile(repository / fileName(index),
                                  "line one of " + std::to_string(index) + "\nedited in round " +
                                      std::to_string(round) + "\n");
        names.push_back(fileName(index));
    }
    return names;
}

double milliseconds(BenchClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    const int rounds = vandrel::bench::benchRounds(5);
    try {
        // Without a folder given, a fresh temporary one of this run's own.
        std::optional<vandrel::bench::TemporaryBenchFolder> temporary;
        if (argc <= 1) {
            temporary.emplace("vandrel-bench-file-actions");
        }
        const fs::path folder = argc > 1 ? fs::path(argv[1]) : temporary->path();
        fs::remove_all(folder / "session");
        fs::remove_all(folder / "bare");
        fs::remove_all(folder / "Recovery");
        const fs::path sessionRepository = folder / "session";
        const fs::path bareRepository = folder / "bare";
        const vandrel::ProcessEnvironment environment = vandrel::bench::gitEnvironment();
        const vandrel::bench::GitIn sessionGit(sessionRepository, environment);
        const vandrel::bench::GitIn bareGit(bareRepository, environment);
        makeRepository(sessionGit);
        // An identical copy, index and file times included.
        vandrel::bench::runBare({.executable = "/bin/cp",
                                 .arguments = {"-a", sessionRepository.string(), bareRepository.string()},
                                 .environment = environment,
                                 .workingDirectory = folder,
                                 .standardOutputLimit = 1u << 20,
                                 .standardError = vandrel::CollectStandardError{.limit = 1u << 20}});

        const vandrel::GitBackendDescriptor backend = vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath(sessionGit.git().string()).value(), {2, 39, 0}, false);
        const std::shared_ptr<vandrel::RepositorySession> session = vandrel::RepositorySession::make(
            vandrel::FileURL::fromPath(sessionRepository.string()).value(), backend,
            {.executor = vandrel::bench::applicationExecutor(environment),
             .recoveryFolder = folder / "Recovery"});

        BenchClock::duration reviewTotal{};
        BenchClock::duration sessionTotal{};
        BenchClock::duration bareTotal{};
        std::vector<double> roundRatios;
        // Round 0 warms both copies up (the copy's index holds the original's file times) and is not
        // counted.
        for (int round = 0; round <= rounds; ++round) {
            const std::vector<std::string> names = modify(sessionRepository, round);
            (void)modify(bareRepository, round);
            std::vector<vandrel::RepositoryPath> paths;
            for (const std::string& name : names) {
                paths.push_back(vandrel::RepositoryPath::fromBytes(name));
            }
            const auto timeSession = [&] {
                vandrel::WorkingCopyFilePreview preview;
                const BenchClock::duration review = vandrel::bench::timed([&] {
                    preview =
                        session->previewWorkingCopyFileAction(paths, vandrel::WorkingCopyFileAction::discard);
                });
                vandrel::WorkingCopyFilesResult result;
                const BenchClock::duration discard =
                    vandrel::bench::timed([&] { result = session->performWorkingCopyFileAction(preview); });
                for (const vandrel::WorkingCopyFileResult& row : result.rows) {
                    if (row.outcome != vandrel::WorkingCopyFileOutcome::completed()) {
                        throw std::runtime_error("the session did not discard " + row.path.bytes + ": " +
                                                 std::string(row.outcome.message().value_or("")));
                    }
                }
                return std::pair{review, discard};
            };
            const auto timeBare = [&] {
                return vandrel::bench::timed([&] {
                    std::vector<std::string> diff{"--literal-pathspecs", "diff", "--binary", "--"};
                    diff.insert(diff.end(), names.begin(), names.end());
                    if (bareGit(diff).empty()) {
                        throw std::runtime_error("git diff printed nothing");
                    }
                    std::vector<std::string> restore{"--literal-pathspecs", "restore", "--"};
                    restore.insert(restore.end(), names.begin(), names.end());
                    bareGit(restore);
                });
            };
            std::pair<BenchClock::duration, BenchClock::duration> timedSession;
            BenchClock::duration timedBare{};
            if (round % 2 == 0) {
                timedSession = timeSession();
                timedBare = timeBare();
            } else {
                timedBare = timeBare();
                timedSession = timeSession();
            }
            if (round == 0) {
                continue;
            }
            reviewTotal += timedSession.first;
            sessionTotal += timedSession.second;
            bareTotal += timedBare;
            roundRatios.push_back(milliseconds(timedSession.second) / milliseconds(timedBare));
        }
        session->close();
        fs::remove_all(sessionRepository);
        fs::remove_all(bareRepository);
        fs::remove_all(folder / "Recovery");

        std::sort(roundRatios.begin(), roundRatios.end());
        const double ratio = milliseconds(sessionTotal) / milliseconds(bareTotal);
        std::printf("discarding %d of %d files, %d rounds each\n", discardedCount, fileCount, rounds);
        std::printf("  session review              %8.1f ms per batch (not compared)\n",
                    milliseconds(reviewTotal) / rounds);
        std::printf("  session discard             %8.1f ms per batch\n",
                    milliseconds(sessionTotal) / rounds);
        std::printf("  git diff --binary + restore %8.1f ms per batch\n", milliseconds(bareTotal) / rounds);
        std::printf("  ratio %.3f (median of rounds %.3f), bound %.1f%s\n", ratio,
                    roundRatios[roundRatios.size() / 2], boundRatio,
                    ratio > boundRatio ? "  OVER THE BOUND" : "");
        return ratio > boundRatio ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
