#pragma once

// What the launch benchmarks of the real program share: the private display, the recording `git` put in
// place of the program's Git, a launch on a repository timed from outside against a run that waited
// for all of the program's Git first, the empty-window start of the floor, and the windows showing
// the first screen's text beside it.

#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"
#include "bench/OutsideLaunch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::bench {

// The screen: large enough for the program's first window.
inline constexpr int launchScreenWidth = 1600;
inline constexpr int launchScreenHeight = 1000;

class ProgramLaunchBench {
public:
    // `focusesWindows`: each launch's window, the empty window's too, gets the input focus when it shows,
    // as a window manager gives it to a window the user opened. `programEnvironment`: entries
    // ("NAME=value") added to the environment of each launch of the program.
    explicit ProgramLaunchBench(bool focusesWindows = false, std::vector<std::string> programEnvironment = {})
        : display_(launchScreenWidth, launchScreenHeight), work_("vandrel-launch-bench"),
          gitFolder_(work_.path() / "recording-git"), focusesWindows_(focusesWindows),
          programEnvironment_(std::move(programEnvironment)) {
        installRecordingGit(VANDREL_BENCH_RECORDING_GIT, gitFolder_);
    }

    const PrivateDisplay& display() const { return display_; }
    // Where the recording `git` stands in for Git, its log of the runs beside it.
    const std::filesystem::path& recordingGitFolder() const { return gitFolder_; }
    const std::filesystem::path& work() const { return work_.path(); }
    static std::filesystem::path realGit() { return VANDREL_BENCH_REAL_GIT; }
    // The program under test: $VANDREL_BENCH_PROGRAM when set (an earlier build kept for a side-by-side
    // run), otherwise the one built beside the benchmark.
    static std::filesystem::path program() {
        const char* given = std::getenv("VANDREL_BENCH_PROGRAM");
        return given != nullptr && *given != '\0' ? std::filesystem::path(given)
                                                  : std::filesystem::path(VANDREL_PROGRAM);
    }

    // A fresh home named `name`, holding a copy of `seed`'s settings and data when given (its runtime
    // folder, sockets and locks stay behind).
    std::filesystem::path home(const std::string& name,
                               const std::optional<std::filesystem::path>& seed) const {
        const std::filesystem::path home = freshHome(work_.path(), name);
        if (!seed) {
            return home;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(*seed)) {
            const std::filesystem::path relative = std::filesystem::relative(entry.path(), *seed);
            if (*relative.begin() == "runtime") {
                continue;
            }
            if (entry.is_directory()) {
                std::filesystem::create_directories(home / relative);
            } else if (entry.is_regular_file() && !entry.path().filename().string().ends_with(".lock")) {
                std::filesystem::copy_file(entry.path(), home / relative);
            }
        }
        return home;
    }

    // The program started on `repository` with its Git recorded. The reference run (no expected frame)
    // waits for every Git run to end and keeps the screen it then shows; a measured run given that
    // frame ends when the screen shows it and stays quiet. A watched region is timed on its own.
    OutsideLaunchResult launchProgram(const std::filesystem::path& repository, const std::string& name,
                                      const std::optional<std::filesystem::path>& seed,
                                      const ScreenFrame* expected,
                                      std::optional<ScreenRegion> watchedRegion = std::nullopt) const {
        return launchFromOutside(display_, OutsideLaunchOptions{.program = program(),
                                                                .arguments = {repository.string()},
                                                                .environment = programEnvironment_,
                                                                .home = home(name, seed),
                                                                .recordingGitFolder = gitFolder_,
                                                                .focusesWindow = focusesWindows_,
                                                                .expectedFrame = expected,
                                                                .waitsForGit = true,
                                                                .watchedRegion = watchedRegion});
    }

    // Spawn to the settled screen of an empty main window of the given size.
    double emptyWindowStart(int width, int height) const {
        return launchFromOutside(display_, OutsideLaunchOptions{.program = VANDREL_BENCH_EMPTY_WINDOW,
                                                                .arguments = {std::to_string(width),
                                                                              std::to_string(height)},
                                                                .environment = {},
                                                                .home = home("empty-window", std::nullopt),
                                                                .focusesWindow = focusesWindows_})
            .settled;
    }

    // Spawn to the settled screen of a plain Qt window of the given size showing the text that `lines`
    // holds (the format bench/FirstScreenFile.hpp reads).
    double textWindowStart(int width, int height, const std::filesystem::path& lines) const {
        return windowShowingText(VANDREL_BENCH_TEXT_WINDOW, "text-window", width, height, lines);
    }

    // Spawn to the settled screen of one widget of the given size painting the same text with QPainter
    // (bench/PaintedWindow.cpp): the least a Qt program needs to show it.
    double paintedWindowStart(int width, int height, const std::filesystem::path& lines) const {
        return windowShowingText(VANDREL_BENCH_PAINTED_WINDOW, "painted-window", width, height, lines);
    }

    // Keeps the screens of a run in $VANDREL_BENCH_SCREENSHOTS, when set.
    static void keepScreens(const OutsideLaunchResult& run, const std::string& name) {
        const char* folder = std::getenv("VANDREL_BENCH_SCREENSHOTS");
        if (folder == nullptr || *folder == '\0') {
            return;
        }
        std::filesystem::create_directories(folder);
        run.settledFrame.writePPM(std::filesystem::path(folder) / (name + "-settled.ppm"));
        if (!run.finalFrame.pixels.empty()) {
            run.finalFrame.writePPM(std::filesystem::path(folder) / (name + "-final.ppm"));
        }
        for (std::size_t step = 0; step < run.steps.size(); ++step) {
            run.steps[step].settledFrame.writePPM(std::filesystem::path(folder) /
                                                  (name + "-step-" + std::to_string(step + 1) + ".ppm"));
        }
        for (const auto& [seen, frame] : run.changedFrames) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "-change-%04d.ppm", static_cast<int>(seen * 1000));
            frame.writePPM(std::filesystem::path(folder) / (name + stamp));
        }
    }

private:
    double windowShowingText(const std::filesystem::path& window, const std::string& name, int width,
                             int height, const std::filesystem::path& lines) const {
        return launchFromOutside(display_,
                                 OutsideLaunchOptions{.program = window,
                                                      .arguments = {std::to_string(width),
                                                                    std::to_string(height), lines.string()},
                                                      .environment = {},
                                                      .home = home(name, std::nullopt),
                                                      .focusesWindow = focusesWindows_})
            .settled;
    }

    PrivateDisplay display_;
    TemporaryBenchFolder work_;
    std::filesystem::path gitFolder_;
    bool focusesWindows_ = false;
    std::vector<std::string> programEnvironment_;
};

// Every Git run of a launch, from its start to its end, in seconds since the spawn.
inline void printGitCalls(const OutsideLaunchResult& run) {
    for (const GitCall& call : run.gitCalls) {
        std::string line = call.commandLine();
        if (line.size() > 160) {
            line = line.substr(0, 157) + "...";
        }
        if (call.ended) {
            std::printf("    %7.3f-%7.3f s  %s\n", run.since(call.started), run.since(*call.ended),
                        line.c_str());
        } else {
            std::printf("    %7.3f-  (never ended)  %s\n", run.since(call.started), line.c_str());
        }
    }
}

// The end of the launch's last Git run, in seconds since the spawn (0 without any).
inline double lastGitEnd(const OutsideLaunchResult& run) {
    double last = 0;
    for (const GitCall& call : run.gitCalls) {
        last = std::max(last, run.since(call.ended.value_or(call.started)));
    }
    return last;
}

// A launch's bound, judged from the medians of its rounds' ratios against the least a Qt program needs to
// show the first screen: one widget painting its text, plus the launch's reads. Beside it, printed only,
// the launch against an empty window's start plus the reads (the text itself costs nothing there) and
// against a plain Qt window with a menu bar and item views showing the same text (its menus and views
// cost more than the least, and a slip of the launch would hide under that difference).
//
// Holding to the empty window wherever the painted window stayed within the bound of it made the bound
// jump: a painted window at 1.14 of the empty one left the launch 1% beyond it, one at 1.16 left it 15%.
struct LaunchVerdict {
    double ratio = 0;        // the launch against the empty window and the reads
    double paintedFloor = 0; // the painted window and the reads against the empty window and the reads
    double paintedRatio = 0; // the launch against the painted window and the reads
    double textFloor = 0;    // the text window and the reads against the empty window and the reads
    double textRatio = 0;    // the launch against the text window and the reads
    bool held = false;
};

// Each round's figures, one entry a round.
struct LaunchRounds {
    std::vector<double> ratios;
    std::vector<double> paintedFloors;
    std::vector<double> paintedRatios;
    std::vector<double> textFloors;
    std::vector<double> textRatios;
};

inline LaunchVerdict judgeLaunch(const LaunchRounds& rounds, double bound) {
    LaunchVerdict verdict;
    verdict.ratio = median(rounds.ratios);
    verdict.paintedFloor = median(rounds.paintedFloors);
    verdict.paintedRatio = median(rounds.paintedRatios);
    verdict.textFloor = median(rounds.textFloors);
    verdict.textRatio = median(rounds.textRatios);
    verdict.held = verdict.paintedRatio <= bound;
    return verdict;
}

// The mark after the ratio against the empty window's floor: none within the bound; over it, whether it
// is the launch's bound or printed beside the painted window's.
inline const char* floorRatioMark(double ratio, bool heldToPainted, double bound) {
    return ratio <= bound  ? ""
           : heldToPainted ? "  (printed; the launch is held to the painted window below)"
                           : "  OVER THE BOUND";
}

// The verdict's lines on the windows showing the text, after the figures of the empty window's floor;
// `prefix` opens each ("" or the repository's name and a colon) and `reads` names what is added to each
// window ("the two reads").
inline void printTextFloorVerdict(const std::string& prefix, const LaunchVerdict& verdict, double bound,
                                  const char* reads) {
    std::printf("%sthe plain Qt window with menus and views and %s alone are at %.3f of the floor; the "
                "launch against them %.3f (not bounded)\n",
                prefix.c_str(), reads, verdict.textFloor, verdict.textRatio);
    std::printf("%sthe painted window and %s alone are at %.3f of the floor; the launch against them, "
                "median of the rounds' ratios %.3f (at most %.2f)%s\n",
                prefix.c_str(), reads, verdict.paintedFloor, verdict.paintedRatio, bound,
                verdict.held ? "" : "  OVER THE BOUND");
}

inline void printMachineLoad(const char* when) {
    std::printf("machine load %s: ", when);
    std::fflush(stdout);
    (void)std::system("cut -d' ' -f1-3 /proc/loadavg");
}

} // namespace vandrel::bench
