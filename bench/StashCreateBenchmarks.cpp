// A reviewed stash through a repository session (the execution only: the review the user confirms is
// taken before the clock starts) against Git run bare on an identical copy of a generated 10,000-file
// repository, with two bounds:
// - 2,000 selected modified files: at most 2× `git stash push -- <paths>`;
// - 2,000 untracked files: what they add to a stash of one tracked file at most 2× what they add to
//   `git stash push -u -- <paths>`.
// The session moves untracked files to a freedesktop Trash of the benchmark's own data folder, as it
// would to the user's.
//
// The two copies are made once; each round changes the same files in both, then times the two sides one
// after the other in alternating order, so that a change in the machine's load falls on both alike,
// each side starting on a flushed file system.
// Beside each ratio the run shows the floor Git's own work sets: the time during which the session's
// own Git runs ran (runs made at once counted once), against the bare run. Exits 1 when a ratio is over
// its bound, 2 when the benchmark cannot run.
// Usage: vandrel_bench_stash_create [rounds]

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/LargeRepository.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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
constexpr int untrackedCount = 2'000;
constexpr double modifiedBound = 2.0;
constexpr double untrackedBound = 2.0;

// Counts the session's Git runs and the time during which at least one of them runs: reads the
// session makes at once count once.
class TimingExecutor final : public GitCommandExecuting {
public:
    explicit TimingExecutor(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        begin();
        struct End {
            TimingExecutor& owner;
            ~End() { owner.end(); }
        } end{*this};
        return inner_->execute(request, repositoryURL, backend, std::move(stop));
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

    void reset() {
        const std::lock_guard lock(mutex_);
        busy_ = {};
        runs_ = 0;
    }
    BenchClock::duration busy() const {
        const std::lock_guard lock(mutex_);
        return busy_;
    }
    int runs() const {
        const std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    void begin() {
        const std::lock_guard lock(mutex_);
        if (active_++ == 0) {
            busySince_ = BenchClock::now();
        }
        ++runs_;
    }
    void end() {
        const std::lock_guard lock(mutex_);
        if (--active_ == 0) {
            busy_ += BenchClock::now() - busySince_;
        }
    }

    std::shared_ptr<GitCommandExecuting> inner_;
    mutable std::mutex mutex_;
    int active_ = 0;
    int runs_ = 0;
    BenchClock::time_point busySince_{};
    BenchClock::duration busy_{};
};

std::string fileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/file-%05d.txt", number % 50, number);
    return name;
}

std::string untrackedName(int number) {
    char name[40];
    std::snprintf(name, sizeof name, "build/o%02d/object-%05d.o", number % 20, number);
    return name;
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

struct Git {
    std::filesystem::path executable;
    ProcessEnvironment environment;

    std::string operator()(const std::filesystem::path& repository,
                           std::vector<std::string> arguments) const {
        return bench::runBare({.executable = executable,
                               .arguments = std::move(arguments),
                               .environment = environment,
                               .workingDirectory = repository,
                               .standardOutputLimit = 1u << 28,
                               .standardError = CollectStandardError{.limit = 1u << 20}});
    }
};

// One side's time in all rounds, and for the session the part spent waiting on Git and its runs.
struct Side {
    BenchClock::duration total{};
    BenchClock::duration inGit{};
    int gitRuns = 0;
};

void printRatio(const char* what, double ratio, double bound) {
    std::printf("  ratio %s %.3f, bound %.2f%s\n", what, ratio, bound,
                ratio > bound ? "  OVER THE BOUND" : "");
}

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
        // The session's Trash is the one of this data folder, on the repositories' own file system.
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        const Git git{bench::findGit(environment), environment};
        const GitBackendDescriptor backend = GitBackendDescriptor::makeSystem(
            FileURL::fromPath(git.executable.string()).value(), {2, 39, 0}, false);
        const auto executor = std::make_shared<TimingExecutor>(bench::applicationExecutor(environment));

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

        const auto session =
            RepositorySession::make(FileURL::fromPath(measuredPath.string()).value(), backend,
                                    {.executor = executor,
                                     .fileTrashService = std::make_shared<SystemWorkingCopyTrashService>(),
                                     .recoveryFolder = folder.path() / "Recovery"});
        const auto review = [&](std::vector<RepositoryPath> paths, bool includeUntracked) {
            StashCreatePreview preview = session->previewStashCreation(
                StashCreateScope::selectedFiles(std::move(paths)), includeUntracked);
            if (!preview.canConfirm()) {
                throw std::runtime_error("the review blocks: " + preview.blockingReason.value_or(""));
            }
            return preview;
        };
        // Times the session's stash of what `preview` confirmed into `side`.
        const auto stash = [&](const StashCreatePreview& preview, Side& side) {
            executor->reset();
            side.total += timed([&] {
                const StashCreateOutcome outcome = session->createStash(preview, std::nullopt);
                if (outcome.disposition != StashCreateDisposition::savedAndCleaned) {
                    throw std::runtime_error("the session's stash ended: " + outcome.message);
                }
            });
            side.inGit += executor->busy();
            side.gitRuns += executor->runs();
        };
        // Runs `work` and then `other`, or the other way round in odd rounds. The file system is flushed
        // before each side, untimed: the session syncs the file system once for its backups, which would
        // otherwise also write out what the other side and the copies' generation left unwritten.
        const auto alternate = [](int round, const std::function<void()>& work,
                                  const std::function<void()>& other) {
            const auto flushed = [](const std::function<void()>& side) {
                ::sync();
                side();
            };
            if (round % 2 == 0) {
                flushed(work);
                flushed(other);
            } else {
                flushed(other);
                flushed(work);
            }
        };

        // ---- 2,000 modified files ----
        Side modifiedSession;
        Side modifiedBare;
        BenchClock::duration reviewTotal{};
        for (int round = 0; round < rounds; ++round) {
            modify(measuredPath, round);
            modify(barePath, round);
            StashCreatePreview preview;
            reviewTotal += timed([&] { preview = review(selected, false); });
            alternate(
                round, [&] { stash(preview, modifiedSession); },
                [&] { modifiedBare.total += timed([&] { git(barePath, pushArguments); }); });
        }

        const double modifiedRatio = seconds(modifiedSession.total) / seconds(modifiedBare.total);
        const double modifiedFloor = seconds(modifiedSession.inGit) / seconds(modifiedBare.total);
        const auto perRound = [&](BenchClock::duration duration) { return seconds(duration) / rounds; };
        std::printf("stash of %d selected modified files of %d, %d rounds\n", selectedCount, fileCount,
                    rounds);
        std::printf("  %-44s %9.3f s per stash\n", "session review (not compared)", perRound(reviewTotal));
        std::printf("  %-44s %9.3f s per stash\n", "session createStash", perRound(modifiedSession.total));
        std::printf("  %-44s %9.3f s per stash, %d runs\n", "  of which Git runs (at once counted once)",
                    perRound(modifiedSession.inGit), modifiedSession.gitRuns / rounds);
        std::printf("  %-44s %9.3f s per stash\n", "git stash push -- <paths>", perRound(modifiedBare.total));
        printRatio("(session / git)", modifiedRatio, modifiedBound);
        std::printf("  floor of the session's own Git runs / git: %.3f\n", modifiedFloor);

        std::fflush(stdout);

        // ---- 2,000 untracked files beside one tracked file ----
        const RepositoryPath single = selected.front();
        std::vector<RepositoryPath> withUntracked{single};
        std::vector<std::string> singleArguments{"stash", "push",      "--quiet", "--include-untracked",
                                                 "--",    single.bytes};
        std::vector<std::string> untrackedArguments = singleArguments;
        for (int number = 0; number < untrackedCount; ++number) {
            withUntracked.push_back(RepositoryPath::fromBytes(untrackedName(number)));
            untrackedArguments.push_back(untrackedName(number));
        }
        const auto changeSingle = [&](int round) {
            for (const std::filesystem::path& repository : {measuredPath, barePath}) {
                writeFile(repository / single.bytes, "single in round " + std::to_string(round) + "\n");
            }
        };
        const auto addUntracked = [&](int round) {
            changeSingle(round);
            for (const std::filesystem::path& repository : {measuredPath, barePath}) {
                for (int number = 0; number < untrackedCount; ++number) {
                    writeFile(repository / untrackedName(number), "object " + std::to_string(number) +
                                                                      " of round " + std::to_string(round) +
                                                                      "\n");
                }
            }
        };
        Side singleSession;
        Side singleBare;
        Side untrackedSession;
        Side untrackedBare;
        for (int round = 0; round < rounds; ++round) {
            changeSingle(round);
            const StashCreatePreview singlePreview = review({single}, true);
            alternate(
                round, [&] { stash(singlePreview, singleSession); },
                [&] { singleBare.total += timed([&] { git(barePath, singleArguments); }); });
            addUntracked(round);
            const StashCreatePreview untrackedPreview = review(withUntracked, true);
            alternate(
                round, [&] { stash(untrackedPreview, untrackedSession); },
                [&] { untrackedBare.total += timed([&] { git(barePath, untrackedArguments); }); });
        }
        session->close();

        const auto added = [](const Side& with, const Side& without, auto part) {
            return seconds(part(with)) - seconds(part(without));
        };
        const auto total = [](const Side& side) { return side.total; };
        const auto inGit = [](const Side& side) { return side.inGit; };
        const double untrackedRatio =
            added(untrackedSession, singleSession, total) / added(untrackedBare, singleBare, total);
        const double untrackedFloor =
            added(untrackedSession, singleSession, inGit) / added(untrackedBare, singleBare, total);

        std::printf("%d untracked files beside one modified file, %d rounds\n", untrackedCount, rounds);
        std::printf("  %-44s %9.3f s, with the untracked files %.3f s\n", "session createStash, one file",
                    perRound(singleSession.total), perRound(untrackedSession.total));
        std::printf("  %-44s %9.3f s, with the untracked files %.3f s\n",
                    "  of which Git runs (at once counted once)", perRound(singleSession.inGit),
                    perRound(untrackedSession.inGit));
        std::printf("  %-44s %9.3f s, with the untracked files %.3f s\n", "git stash push -u -- <paths>",
                    perRound(singleBare.total), perRound(untrackedBare.total));
        std::printf("  added per untracked file: session %.3f ms, git %.3f ms\n",
                    1000.0 * added(untrackedSession, singleSession, total) / rounds / untrackedCount,
                    1000.0 * added(untrackedBare, singleBare, total) / rounds / untrackedCount);
        printRatio("(added by the untracked files, session / git)", untrackedRatio, untrackedBound);
        std::printf("  floor of the session's own Git runs / git: %.3f\n", untrackedFloor);
        return modifiedRatio > modifiedBound || untrackedRatio > untrackedBound ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stash benchmark failed: %s\n", error.what());
        return 2;
    }
}
