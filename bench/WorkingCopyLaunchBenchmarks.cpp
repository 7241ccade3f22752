// The real program (Vandrel PATH) opened from outside on a private X display, timed from the process
// start until the Working Copy list is painted, with its Git recorded, on two generated trees:
// - $VANDREL_LARGE_REPOS/status-upstream: 100,000 files with 15,000 changes, one submodule and its main
//   tracking main of a bare remote;
// - $VANDREL_LARGE_REPOS/status-references: 3,000 files with 200 changes, one submodule, 3,000 commits
//   and 300 branches each tracking a branch of a bare remote beside 300 tags, where the status is
//   quick and the references, the history and the submodules take as long as it or longer.
// On status-upstream the list counts as painted when the whole screen settles; on status-references,
// whose sidebar goes on filling with branches and the automatic fetch's outcome, when the pixels of the
// list's own area last changed before the screen settled. On each:
// - list painted at most 1.10 times a window's start plus the program's own `git status`, timed in the
//   slot where the program ran it, from its start to its end as the recording `git` saw them: on
//   status-references the window is the least a Qt program needs to show the first screen (below), on
//   status-upstream an empty window;
// - exactly one status and one glance at the index (the `ls-files` of the LFS paths) per launch of an
//   untouched tree, its automatic fetch included;
// - on status-upstream, the launch's last Git run ended within 1.2 times the list time plus the
//   automatic fetch's own `git fetch` (printed on status-references, where the reads the list no longer
//   waits for end after it by design).
// A first run waits until all of the program's Git has ended and keeps the screen it then shows (the
// list); each measured run ends only on that screen, never on the window's loading state. All start
// with a fresh home. A launch and its floor each swing by tens of percent from one start to the next on
// a shared machine, so measured runs and floors are taken in alternating rounds and the ratios hold
// for the medians of the rounds' ratios; every round runs exactly one status and one glance. Exits 1
// when a bound is missed, 2 when the benchmark cannot run. VANDREL_BENCH_REPOSITORY=status-upstream or
// status-references runs that tree alone.
//
// The floor on status-references, timed the same way in each round at the same size and showing the first
// screen's text (the menu titles, the branches beside, the status's changes as the table's rows) in the
// application's default font: one widget painting that text with QPainter, the least a Qt program needs
// to show it; and, printed only, the list against the empty window and the status, and a plain Qt
// window showing the text in a menu bar and item views.
//
// status-references is first made as a user's repository would be: its objects packed and its index
// refreshed (in its submodule too), a while after its files were last written. A tree fresh from
// checkout leaves index entries as new as the index itself, which every status must read again to tell
// them apart, and the program's status takes no optional lock, so it never writes the index back.
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/FirstScreenText.hpp"
#include "bench/ProgramLaunchBench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vandrel::bench::GitCall;

constexpr double listBound = 1.10;
constexpr double launchWorkBound = 1.2;
// Rounds of a measured launch and its floor, one after the other; as many as History's launch takes,
// since with five one busy moment of a shared machine moved the median by a tenth.
constexpr int rounds = 11;
constexpr std::string_view lfsPathspec = ":(top,attr:filter=lfs)";

std::vector<GitCall> statusRuns(const std::vector<GitCall>& calls) {
    std::vector<GitCall> found;
    for (const GitCall& call : calls) {
        if (call.subcommand() == "status") {
            found.push_back(call);
        }
    }
    return found;
}

int glanceCount(const std::vector<GitCall>& calls) {
    int count = 0;
    for (const GitCall& call : calls) {
        count += call.subcommand() == "ls-files" && call.hasArgument(lfsPathspec) ? 1 : 0;
    }
    return count;
}

// Seconds from the start to the end of a run that ended.
double runSeconds(const GitCall& call) {
    if (!call.ended) {
        throw std::runtime_error("a Git run of the launch never ended: " + call.commandLine());
    }
    return std::chrono::duration<double>(*call.ended - call.started).count();
}

// The automatic fetch's own Git: its `git fetch` runs, in seconds.
double fetchSeconds(const std::vector<GitCall>& calls) {
    double total = 0;
    for (const GitCall& call : calls) {
        if (call.subcommand() == "fetch") {
            total += runSeconds(call);
        }
    }
    return total;
}

// Where the Working Copy list (its staged and unstaged sections) is drawn in the program's 1280x760
// window, from the window's top left corner.
constexpr vandrel::bench::ScreenRegion workingCopyList{.x = 245, .y = 118, .width = 400, .height = 315};

// The first screen's text for the plain text window: the menus, the sidebar and the status's changes as
// the table's rows. The status takes no optional lock, so that it leaves the index as the launches find it.
void writeFirstScreenText(const std::filesystem::path& repository, const std::filesystem::path& path) {
    const vandrel::bench::GitIn git(repository, vandrel::bench::gitEnvironment());
    std::string text = vandrel::bench::firstScreenChromeText(git);
    text += "H\tStatus\tPath\n";
    const std::string changes =
        git({"--no-optional-locks", "status", "--porcelain", "--untracked-files=all"});
    int changedRows = 0;
    for (std::string_view rest = changes; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (end > 3) {
            ++changedRows;
            text +=
                "R\t" + std::string(rest.substr(0, 2)) + "\t" + std::string(rest.substr(3, end - 3)) + "\n";
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    vandrel::bench::writeFile(path, text);
    std::printf("the plain text window's table: %d rows\n", changedRows);
}

// The newest modification time of the files and folders of `repository`'s working tree (its submodules'
// included), leaving out what lies in Git folders.
std::filesystem::file_time_type newestWorkingTreeChange(const std::filesystem::path& repository) {
    std::filesystem::file_time_type newest = std::filesystem::last_write_time(repository);
    for (auto entry = std::filesystem::recursive_directory_iterator(repository);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename() == ".git") {
            entry.disable_recursion_pending();
            continue;
        }
        newest = std::max(newest, entry->last_write_time());
    }
    return newest;
}

// Makes `repository` as a user's would be before it is timed: its objects packed, and its index and its
// submodules' refreshed by a status that may write them. The status runs more than a second after the
// newest file was written: Git compares whole seconds, and an entry no older than the index that holds
// it is read again by every later status.
void makeLikeAUsersRepository(const std::filesystem::path& repository) {
    const vandrel::bench::GitIn git(repository, vandrel::bench::gitEnvironment());
    (void)git({"gc", "--quiet"});
    const auto settled = newestWorkingTreeChange(repository) + std::chrono::milliseconds(1100);
    if (const auto now = std::filesystem::file_time_type::clock::now(); now < settled) {
        std::this_thread::sleep_for(settled - now);
    }
    (void)git({"status", "--porcelain"});
    std::printf("%s: objects packed and index refreshed before timing\n", repository.c_str());
}

// Times the launches on one generated tree and prints them; true when every bound held. `timesListAlone`:
// the list is timed by when its own pixels last changed rather than by the whole screen settling, which
// there also waits for the sidebar's branches and the automatic fetch's outcome the list does not show.
// `showsTextWindow`: each round also times the plain text window, printed beside the floor.
bool benchRepository(const vandrel::bench::ProgramLaunchBench& bench, const std::string& name,
                     bool boundsLaunchWork, bool timesListAlone, bool showsTextWindow) {
    const std::filesystem::path repository = vandrel::bench::largeRepository(name);
    if (!std::filesystem::exists(repository / ".gitmodules")) {
        throw std::runtime_error(name + " has no submodule; make it again with scripts/make-large-repo");
    }
    const vandrel::bench::OutsideLaunchResult reference =
        bench.launchProgram(repository, name + "-reference", std::nullopt, nullptr);
    vandrel::bench::ProgramLaunchBench::keepScreens(reference, "working-copy-" + name + "-reference");
    if (statusRuns(reference.gitCalls).empty()) {
        throw std::runtime_error("the program ran no git status");
    }
    std::vector<double> listRatios;
    std::vector<double> workRatios;
    vandrel::bench::LaunchRounds figures;
    std::vector<double> paintedWindows;
    std::vector<double> textWindows;
    std::vector<double> emptyWindows;
    const std::filesystem::path firstScreenText = bench.work() / (name + "-first-screen-text");
    if (showsTextWindow) {
        writeFirstScreenText(repository, firstScreenText);
    }
    bool countsHeld = true;
    const int roundCount = vandrel::bench::benchRounds(rounds);
    for (int round = 0; round < roundCount; ++round) {
        const vandrel::bench::OutsideLaunchResult run =
            bench.launchProgram(repository, name + "-measured-" + std::to_string(round), std::nullopt,
                                &reference.finalFrame, workingCopyList);
        const double listPainted = timesListAlone ? run.regionSettled.value_or(run.settled) : run.settled;
        const std::vector<GitCall> statuses = statusRuns(run.gitCalls);
        if (statuses.empty()) {
            throw std::runtime_error("the measured launch ran no git status");
        }
        if (round == 0) {
            vandrel::bench::ProgramLaunchBench::keepScreens(run, "working-copy-" + name + "-measured");
            std::printf("Working Copy of %s, window %dx%d, %zu Git runs:\n", repository.c_str(),
                        run.windowWidth, run.windowHeight, run.gitCalls.size());
            vandrel::bench::printGitCalls(run);
            std::printf("the floor's status: %s\n", statuses.front().commandLine().c_str());
        }
        const double fetch = fetchSeconds(run.gitCalls);
        if (fetch == 0) {
            throw std::runtime_error("the measured launch ran no automatic fetch");
        }
        const double emptyWindow = bench.emptyWindowStart(run.windowWidth, run.windowHeight);
        const double gitStatus = runSeconds(statuses.front());
        const double floor = emptyWindow + gitStatus;
        const double workEnded = vandrel::bench::lastGitEnd(run);
        const int glances = glanceCount(run.gitCalls);
        listRatios.push_back(listPainted / floor);
        workRatios.push_back((workEnded - fetch) / listPainted);
        countsHeld = countsHeld && statuses.size() == 1 && glances == 1;
        std::printf(
            "round %d: list painted %.3f s (its pixels last changed %.3f s, the screen settled %.3f s, first "
            "pixels %.3f s, %d screen changes); empty window "
            "%.3f s + the launch's git status %.3f s = %.3f s; ratio %.3f; git status runs %zu, index "
            "glances %d; launch work ended %.3f s, git fetch %.3f s, (end - fetch) %.3f of the list "
            "time\n",
            round + 1, listPainted, run.regionSettled.value_or(0), run.settled, run.firstChange, run.changes,
            emptyWindow, gitStatus, floor, listRatios.back(), statuses.size(), glances, workEnded, fetch,
            workRatios.back());
        for (const GitCall& call : run.gitCalls) {
            if (call.subcommand() == "submodule" && call.ended) {
                std::printf("  git submodule status ended %.3f s, the list painted %+.3f s after it\n",
                            run.since(*call.ended), listPainted - run.since(*call.ended));
            }
        }
        if (run.changedAfterSettling) {
            std::printf("  the screen changed again at %.3f s while Git still ran\n",
                        *run.changedAfterSettling);
        }
        if (showsTextWindow) {
            const double paintedWindow =
                bench.paintedWindowStart(run.windowWidth, run.windowHeight, firstScreenText);
            const double textWindow =
                bench.textWindowStart(run.windowWidth, run.windowHeight, firstScreenText);
            figures.ratios.push_back(listRatios.back());
            figures.paintedFloors.push_back((paintedWindow + gitStatus) / floor);
            figures.paintedRatios.push_back(listPainted / (paintedWindow + gitStatus));
            figures.textFloors.push_back((textWindow + gitStatus) / floor);
            figures.textRatios.push_back(listPainted / (textWindow + gitStatus));
            paintedWindows.push_back(paintedWindow);
            textWindows.push_back(textWindow);
            emptyWindows.push_back(emptyWindow);
            std::printf("  one widget painting the first screen's text %.3f s; the list against it and the "
                        "status %.3f\n",
                        paintedWindow, figures.paintedRatios.back());
            std::printf("  a plain Qt window with menus and views showing it %.3f s; the list against it and "
                        "the status %.3f\n",
                        textWindow, figures.textRatios.back());
        }
        // Beside it, for reference only: the same status started again alone after the launch.
        std::printf(
            "  the status replayed alone after the launch: %.3f s\n",
            vandrel::bench::replayGitCall(statuses.front(), vandrel::bench::ProgramLaunchBench::realGit()));
    }
    const double listRatio = vandrel::bench::median(listRatios);
    const double workRatio = vandrel::bench::median(workRatios);
    const bool workHeld = !boundsLaunchWork || workRatio <= launchWorkBound;
    std::optional<vandrel::bench::LaunchVerdict> verdict;
    if (showsTextWindow) {
        verdict = vandrel::bench::judgeLaunch(figures, listBound);
    }
    const bool listHeld = verdict ? verdict->held : listRatio <= listBound;
    std::printf("%s: ratio, median of the rounds' ratios %.3f (at most %.2f; rounds from %.3f to %.3f)%s\n",
                name.c_str(), listRatio, listBound, *std::ranges::min_element(listRatios),
                *std::ranges::max_element(listRatios),
                vandrel::bench::floorRatioMark(listRatio, verdict.has_value(), listBound));
    if (verdict) {
        std::printf("%s: the painted window, median %.3f s, and the plain Qt window with menus and views, "
                    "median %.3f s, against the empty window's %.3f s; the list against the painted window "
                    "and the status, median of the rounds' ratios %.3f\n",
                    name.c_str(), vandrel::bench::median(paintedWindows), vandrel::bench::median(textWindows),
                    vandrel::bench::median(emptyWindows), verdict->paintedRatio);
        vandrel::bench::printTextFloorVerdict(name + ": ", *verdict, listBound, "the status");
    }
    std::printf("%s: git status runs and index glances exactly 1 each in every round: %s\n", name.c_str(),
                countsHeld ? "yes" : "no  OVER THE BOUND");
    if (boundsLaunchWork) {
        std::printf(
            "%s: launch work ended less the git fetch, median %.3f of the list time (at most %.2f)%s\n",
            name.c_str(), workRatio, launchWorkBound, workHeld ? "" : "  OVER THE BOUND");
    } else {
        std::printf("%s: launch work ended less the git fetch, median %.3f of the list time (not bounded)\n",
                    name.c_str(), workRatio);
    }
    return listHeld && countsHeld && workHeld;
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    int status = 0;
    try {
        vandrel::bench::printMachineLoad("before the run");
        // Focused as the window a user opens: the program is the active application, and fetches. Its
        // Git reads no system configuration, which on a shared host may name a credential helper that
        // a silent fetch refuses to run (the replayed status takes the same environment).
        const vandrel::bench::ProgramLaunchBench bench(true, {"GIT_CONFIG_NOSYSTEM=1"});
        bool held = true;
        // The 100,000-file tree as it always was timed; the other by its list alone.
        // $VANDREL_BENCH_REPOSITORY, when set, names the one tree to run (for profiling one of them).
        const char* only = std::getenv("VANDREL_BENCH_REPOSITORY");
        const auto runs = [&](const char* name) { return only == nullptr || std::string_view(only) == name; };
        if (!runs("status-upstream") && !runs("status-references")) {
            throw std::runtime_error("VANDREL_BENCH_REPOSITORY names no tree of this benchmark");
        }
        if (runs("status-upstream")) {
            held = benchRepository(bench, "status-upstream", true, false, false) && held;
        }
        if (runs("status-references")) {
            makeLikeAUsersRepository(vandrel::bench::largeRepository("status-references"));
            held = benchRepository(bench, "status-references", false, true, true) && held;
        }
        vandrel::bench::printMachineLoad("after the run");
        if (!held) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
