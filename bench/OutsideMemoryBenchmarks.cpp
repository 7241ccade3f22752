// The real program's memory (Vandrel PATH) measured from outside on a private X display: the peak
// ("VmHWM") and the resident memory at the end ("VmRSS") of the program's own process, read from
// /proc/PID/status just before it is ended, beside `tig` run in a 200x50 pseudo-terminal and read the
// same way once it has loaded what it shows:
// - History of the generated 300,000-commit history ($VANDREL_LARGE_REPOS/history-300k) and of the
//   generated history of a project of many contributors (history-topics: about 80,000 commits, some 160
//   lanes, subjects mostly longer than the Description column, 600 authors of names of many lengths,
//   some 570 signed annotated tags, and an upstream remote with its remote-tracking branches, as a
//   clone of such a project has: what a window holds for a remote and its tags is measured too), each
//   on its own: the window opens on
//   History (a seeding run chose it with Ctrl+2 and the program saved that) and End is held down, as a
//   user holds it (one press, then repeats without releases about 25 times a second), until
//   the table stands on the oldest commit (the program's Git has ended and another End changes nothing
//   on the screen for three seconds); the program's peak at most 0.95 times tig's after loading the
//   same history; and the time from the first press to the last change of the screen while End was held at
//   most 1.15 times the program's own history stream (`git log` of all history as the program runs it) read
//   through a pipe as fast as Git writes it, the mean of a run just before and one just after, and the
//   program's stream read to its end; in five rounds ($VANDREL_BENCH_ROUNDS), each figure the median
//   of the rounds';
// - Working Copy of the generated 100,000-file tree with 15,000 changes ($VANDREL_LARGE_REPOS/status),
//   once its list is painted, the program's Git has ended and its memory has stopped growing (the work
//   on a status goes on for seconds after the list is painted): the program's peak above its own peak on
//   a one-commit repository (its baseline, measured the same way) below `tig status`'s whole peak.
// VANDREL_BENCH_HISTORY names one generated history to hold End on instead; VANDREL_BENCH_MEMORY_PART
// ("history" or "working-copy") runs only that part. Exits 1 when a bound is missed, 2 when the benchmark
// cannot run.
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BenchGit.hpp"
#include "bench/ProgramLaunchBench.hpp"
#include "bench/TerminalProgram.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

namespace bench = vandrel::bench;

// End held to the oldest commit against the program's own history stream read through a pipe.
constexpr double oldestBound = 1.15;
// The program's peak once End reached the oldest commit against tig's after loading the same history:
// below it with room, not by a fraction of a percent that one start's resident pages can take back.
constexpr double historyPeakBound = 0.95;

struct ProgramMemory {
    long peakKilobytes = 0;
    long residentKilobytes = 0;
    long anonymousKilobytes = 0;
    long fileKilobytes = 0;
    // Resident memory once the first screen settled, before any key.
    long settledKilobytes = 0;
    int keyPresses = 0;
    double keysHeld = 0;
    // From the first press of End to the last change of the screen while it was held: the table on
    // the oldest commit.
    double oldestReached = 0;
    // Whether the program's last history stream of the run was read to its end (its Git exited 0):
    // without it the table never reached the oldest commit, however soon the screen stopped changing.
    bool readWholeStream = true;
};

ProgramMemory readMemory(pid_t program) {
    return ProgramMemory{.peakKilobytes = bench::statusKilobytes(program, "VmHWM"),
                         .residentKilobytes = bench::statusKilobytes(program, "VmRSS"),
                         .anonymousKilobytes = bench::statusKilobytes(program, "RssAnon"),
                         .fileKilobytes = bench::statusKilobytes(program, "RssFile") +
                                          bench::statusKilobytes(program, "RssShmem")};
}

// Whether a child of the process (in any of its threads) is a running `git`.
bool runsGit(pid_t program) {
    const std::string tasks = "/proc/" + std::to_string(program) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream children(tasks + "/" + entry->d_name + "/children");
        for (pid_t child = 0; !found && children >> child;) {
            std::ifstream name("/proc/" + std::to_string(child) + "/comm");
            std::string command;
            std::getline(name, command);
            found = command == "git";
        }
    }
    ::closedir(folder);
    return found;
}

// Runs the real Git with `arguments`; throws when it fails.
void runGit(const std::vector<std::string>& arguments) {
    std::vector<std::string> line{VANDREL_BENCH_REAL_GIT};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : line) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("git " + arguments.front() + " failed");
    }
}

// The program's own History stream on `repository` (`git log` of all history as the program runs it),
// read through a pipe as fast as Git writes it and dropped: the floor of End held to the oldest commit.
vandrel::ProcessLaunch historyStreamLaunch(const std::filesystem::path& repository) {
    const vandrel::ProcessEnvironment environment = bench::gitEnvironment();
    const std::filesystem::path git = bench::findGit(environment);
    const vandrel::HistoryScope scope = vandrel::HistoryScope::allHistory();
    const vandrel::GitRequest request =
        vandrel::GitRequest::history(vandrel::HistoryRequest::make(scope, 200, 0));
    return bench::applicationExecutor(environment)
        ->processLaunch(request, vandrel::GitCommandSpecification::forHistoryStream(scope, 0),
                        vandrel::FileURL::fromPath(repository.string() + "/").value(),
                        vandrel::GitBackendDescriptor::makeSystem(
                            vandrel::FileURL::fromPath(git.string()).value(), {2, 39, 0}, false),
                        {});
}

double pipedHistoryStream(const std::filesystem::path& repository) {
    const vandrel::ProcessLaunch whole = historyStreamLaunch(repository);
    return bench::seconds(bench::timed([&] { bench::drainBare(whole); }));
}

// Whether the arguments are those of the history stream, from whatever commit it starts at: the program
// starts its stream after the rows it shows already.
bool isHistoryStream(const std::vector<std::string>& arguments, const std::vector<std::string>& stream) {
    return std::equal(arguments.begin(), arguments.end(), stream.begin(), stream.end(),
                      [](const std::string& given, const std::string& expected) {
                          return given == expected ||
                                 (given.starts_with("--skip=") && expected.starts_with("--skip="));
                      });
}

// Whether the last of the program's runs of its history stream on `repository` since `since` exited
// 0: Git wrote the whole history and the program read it all (a reader that stopped early ends its
// Git, or leaves it blocked on the pipe).
bool readWholeHistoryStream(const std::vector<bench::GitCall>& calls, const std::filesystem::path& repository,
                            std::chrono::steady_clock::time_point since) {
    const std::vector<std::string> arguments = historyStreamLaunch(repository).arguments;
    const bench::GitCall* last = nullptr;
    for (const bench::GitCall& call : calls) {
        if (call.started >= since && isHistoryStream(call.arguments, arguments)) {
            last = &call;
        }
    }
    return last != nullptr && last->ended && WIFEXITED(last->status) && WEXITSTATUS(last->status) == 0;
}

// A repository of one commit of one file, the Working Copy's baseline.
std::filesystem::path oneCommitRepository(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "README") << "One file.\n";
    const std::string path = folder.string();
    runGit({"-C", path, "init", "--quiet", "--initial-branch=main"});
    runGit({"-C", path, "add", "README"});
    runGit({"-C", path, "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "--quiet",
            "-m", "One file"});
    return folder;
}

// The program on `repository` until its screen settled and its Git ended, then, with `holdsEnd`, with
// End held down until the screen stays the same; its memory just before it is ended.
ProgramMemory measureProgram(const bench::ProgramLaunchBench& launch, const std::filesystem::path& repository,
                             const std::filesystem::path& home, bool holdsEnd) {
    ProgramMemory memory;
    std::optional<std::chrono::steady_clock::time_point> firstKey;
    bool focused = false;
    // The screen settles on a window whose Git may still run, and whose work on what Git gave it may
    // go on for seconds after the screen settled: wait until no Git runs and the resident memory has
    // not grown for three seconds, before the first key and before the last reading.
    const auto waitForGit = [&](pid_t program) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        int quietReads = 0;
        long highest = 0;
        while (quietReads < 30 && std::chrono::steady_clock::now() < limit) {
            const long resident = bench::statusKilobytes(program, "VmRSS");
            quietReads = runsGit(program) || resident > highest ? 0 : quietReads + 1;
            highest = std::max(highest, resident);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    bench::OutsideLaunchOptions options{
        .program = bench::ProgramLaunchBench::program(),
        .arguments = {repository.string()},
        .home = home,
        .recordingGitFolder = holdsEnd ? std::optional(launch.recordingGitFolder()) : std::nullopt,
        .limit = std::chrono::seconds(900),
        .beforeEnding = [&](pid_t program) {
            if (holdsEnd) {
                bench::releaseKey(launch.display(), "End");
            }
            waitForGit(program);
            const long settled = memory.settledKilobytes;
            const int presses = memory.keyPresses;
            const double held = memory.keysHeld;
            memory = readMemory(program);
            memory.settledKilobytes = settled != 0 ? settled : memory.residentKilobytes;
            memory.keyPresses = presses;
            memory.keysHeld = held;
        }};
    if (holdsEnd) {
        options.holdingKey = [&](pid_t program) {
            if (!focused) {
                waitForGit(program);
                memory.settledKilobytes = bench::statusKilobytes(program, "VmRSS");
                // A click on the list gives it the keyboard, as a user's would, and chooses a row.
                bench::clickWindowCentre(launch.display());
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                firstKey = std::chrono::steady_clock::now();
                bench::holdKey(launch.display(), "End");
                focused = true;
            } else {
                // A held key repeats about 25 times a second, each repeat a press without a release.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                bench::holdKey(launch.display(), "End");
            }
            ++memory.keyPresses;
            memory.keysHeld =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - *firstKey).count();
            return runsGit(program);
        };
    }
    const auto launched = std::chrono::steady_clock::now();
    const bench::OutsideLaunchResult run = bench::launchFromOutside(launch.display(), options);
    bench::ProgramLaunchBench::keepScreens(run, "memory-" + home.filename().string());
    if (holdsEnd && (run.changesWhileHolding == 0 || !run.lastChangeWhileHolding)) {
        throw std::runtime_error("holding End changed nothing on the screen: is the window on History?");
    }
    if (holdsEnd) {
        memory.oldestReached = std::chrono::duration<double>(*run.lastChangeWhileHolding - *firstKey).count();
        memory.readWholeStream = readWholeHistoryStream(run.gitCalls, repository, launched);
    }
    return memory;
}

double megabytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

void printProgram(const char* what, const ProgramMemory& memory) {
    std::printf("  %s: peak %.1f MB, at the end %.1f MB (anonymous %.1f, files %.1f), settled first screen "
                "%.1f MB",
                what, megabytes(memory.peakKilobytes), megabytes(memory.residentKilobytes),
                megabytes(memory.anonymousKilobytes), megabytes(memory.fileKilobytes),
                megabytes(memory.settledKilobytes));
    if (memory.keyPresses > 0) {
        std::printf("; End held %.1f s (%d presses)", memory.keysHeld, memory.keyPresses);
    }
    std::printf("\n");
}

struct HistoryFigures {
    double peakRatio = 0;
    double oldestRatio = 0;
};

// End held to the oldest commit of `history`, round after round, and tig on it, with their figures
// printed.
HistoryFigures measureHistory(const bench::ProgramLaunchBench& launch, const std::filesystem::path& history) {
    HistoryFigures figures;
    const std::string name = history.filename().string();
    // History: chosen once in a seeding run and saved by the program.
    const std::filesystem::path seed = launch.home("seed-" + name, std::nullopt);
    (void)bench::launchFromOutside(
        launch.display(),
        bench::OutsideLaunchOptions{.program = bench::ProgramLaunchBench::program(),
                                    .arguments = {history.string()},
                                    .home = seed,
                                    .afterSettling = [&] {
                                        bench::pressChord(launch.display(), {"Control_L", "2"});
                                        // The window saves its presentation a moment after
                                        // it changes.
                                        std::this_thread::sleep_for(std::chrono::seconds(1));
                                    }});
    // Five rounds, each program run between two runs of the stream: a moment of the machine that slows
    // one run by a tenth or more then moves one round, not the figure.
    const int historyRounds = bench::benchRounds(5);
    std::vector<double> streams{pipedHistoryStream(history)};
    std::vector<ProgramMemory> runs;
    for (int round = 0; round < historyRounds; ++round) {
        runs.push_back(
            measureProgram(launch, history, launch.home(name + "-" + std::to_string(round), seed), true));
        streams.push_back(pipedHistoryStream(history));
    }
    const bench::TerminalRun tig = bench::runInTerminal(
        history, {"tig"}, "[main]", std::chrono::milliseconds(1000), "tig never showed its main view");
    std::printf("History of %s, End held to the oldest commit, %d rounds:\n", history.c_str(), historyRounds);
    std::vector<double> peaks;
    std::vector<double> oldestRatios;
    bool everyStreamRead = true;
    for (int round = 0; round < historyRounds; ++round) {
        const ProgramMemory& memory = runs[static_cast<std::size_t>(round)];
        printProgram("the program", memory);
        // Against the mean of the stream's runs just before and just after it.
        const double stream =
            (streams[static_cast<std::size_t>(round)] + streams[static_cast<std::size_t>(round) + 1]) / 2;
        oldestRatios.push_back(memory.oldestReached / stream);
        peaks.push_back(static_cast<double>(memory.peakKilobytes));
        std::printf("    End to the oldest commit %.3f s after the first press, the stream %.3f s "
                    "(runs %.3f, %.3f): %.3f\n",
                    memory.oldestReached, stream, streams[static_cast<std::size_t>(round)],
                    streams[static_cast<std::size_t>(round) + 1], oldestRatios.back());
        if (!memory.readWholeStream) {
            everyStreamRead = false;
            std::printf("    the history stream was not read to its end: the table never reached the "
                        "oldest commit  OVER THE BOUND\n");
        }
    }
    std::printf("  tig after loading the history: peak %.1f MB, at the end %.1f MB\n",
                megabytes(tig.peakKilobytes), megabytes(tig.residentKilobytes));
    const double peakRatio = bench::median(peaks) / static_cast<double>(tig.peakKilobytes);
    figures.peakRatio = peakRatio;
    std::printf(
        "  the program's peak, median of the rounds (%.1f to %.1f MB) / tig's: %.3f (at most %.2f)%s\n",
        *std::min_element(peaks.begin(), peaks.end()) / 1024.0,
        *std::max_element(peaks.begin(), peaks.end()) / 1024.0, peakRatio, historyPeakBound,
        peakRatio > historyPeakBound ? "  OVER THE BOUND" : "");
    const double oldestRatio =
        everyStreamRead ? bench::median(oldestRatios) : std::numeric_limits<double>::infinity();
    figures.oldestRatio = oldestRatio;
    std::printf("  End to the oldest commit against the program's history stream through a pipe, median "
                "of the rounds' ratios %.3f (at most %.2f; rounds from %.3f to %.3f)%s\n",
                oldestRatio, oldestBound, *std::min_element(oldestRatios.begin(), oldestRatios.end()),
                *std::max_element(oldestRatios.begin(), oldestRatios.end()),
                oldestRatio > oldestBound ? "  OVER THE BOUND" : "");
    return figures;
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    int status = 0;
    try {
        const char* named = std::getenv("VANDREL_BENCH_HISTORY");
        std::vector<std::filesystem::path> histories;
        for (const char* name : named != nullptr && *named != '\0'
                                    ? std::vector<const char*>{named}
                                    : std::vector<const char*>{"history-300k", "history-topics"}) {
            histories.push_back(bench::largeRepository(name));
        }
        const std::filesystem::path tree = bench::largeRepository("status");
        bench::printMachineLoad("before the run");
        const bench::ProgramLaunchBench launch;
        const char* part = std::getenv("VANDREL_BENCH_MEMORY_PART");
        const std::string only = part != nullptr ? part : "";
        bool missedABound = false;
        double workingCopyRatio = 0;
        if (only.empty() || only == "history") {
            for (const std::filesystem::path& history : histories) {
                const HistoryFigures figures = measureHistory(launch, history);
                missedABound =
                    missedABound || figures.peakRatio > historyPeakBound || figures.oldestRatio > oldestBound;
            }
        }
        if (only.empty() || only == "working-copy") {
            // Working Copy: the tree against the program's own baseline.
            const std::filesystem::path small = oneCommitRepository(launch.work() / "one-commit");
            const ProgramMemory baseline =
                measureProgram(launch, small, launch.home("baseline", std::nullopt), false);
            const ProgramMemory treeMemory =
                measureProgram(launch, tree, launch.home("tree", std::nullopt), false);
            const bench::TerminalRun tigStatus =
                bench::runInTerminal(tree, {"tig", "status"}, "[status]", std::chrono::milliseconds(1000),
                                     "tig status never showed its status view");
            std::printf("Working Copy of %s:\n", tree.c_str());
            printProgram("the program", treeMemory);
            printProgram("the program on a one-commit repository", baseline);
            std::printf("  tig status: peak %.1f MB, at the end %.1f MB\n",
                        megabytes(tigStatus.peakKilobytes), megabytes(tigStatus.residentKilobytes));
            const long growth = treeMemory.peakKilobytes - baseline.peakKilobytes;
            workingCopyRatio = static_cast<double>(growth) / static_cast<double>(tigStatus.peakKilobytes);
            std::printf(
                "  the program's peak above its baseline %.1f MB (at the end %.1f MB) / tig status's peak: "
                "%.3f (below 1)%s\n",
                megabytes(growth), megabytes(treeMemory.residentKilobytes - baseline.residentKilobytes),
                workingCopyRatio, workingCopyRatio >= 1 ? "  OVER THE BOUND" : "");
        }
        bench::printMachineLoad("after the run");
        if (missedABound || workingCopyRatio >= 1) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
