// The Working Copy section on the generated 100,000-file tree with 15,000 changes, offscreen, side by
// side with the programs a user would otherwise run on it (its launch is timed from outside, from the
// process start, by vandrel_bench_working_copy_launch; the launches here only open the section):
// - a refresh after an outside change until the list is repainted, against the
//   `git status --porcelain=v2 -z --untracked-files=all` it runs: at most 1.2 times;
// - peak resident memory of this whole process, less its resident memory with an empty window of the
//   same size shown (measured in the same run, before the section opens), below `tig status`'s;
// - a filter keystroke until the list is repainted: at most a tenth of that status;
// - a stage by Space until the list is repainted: at most 1.5 times `git add` plus that status.
// The refreshes and the stages are each timed in turns, every turn beside its own Git run (before it in
// every other turn, after it in the rest), and held by the median of the turns' ratios: the status of
// this tree swings by a third from one run to the next on a busy machine, and medians taken apart paired
// a slow refresh with a fast status.
// The tree is copied into a temporary folder first, since the outside changes and the stages write to it.
// Exits 1 when a bound is missed, 2 when the benchmark cannot run.
#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"
#include "bench/MemoryBreakdown.hpp"
#include "bench/TerminalProgram.hpp"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::median;
using vandrel::bench::PaintCounter;
using vandrel::bench::seconds;
using vandrel::bench::spinUntil;
using vandrel::bench::timed;
using Clock = std::chrono::steady_clock;

// Peak resident memory in kilobytes ("VmHWM") of a process.
// `tig status` in a 200x50 terminal until its status view is drawn: the view's title bar "[status]" has
// appeared (tig draws the view once it has read the whole status; with 10,000 changes the untracked
// section lies far below the first screen) and the screen has been quiet for 100 ms (not counted).
vandrel::bench::TerminalRun runTig(const std::filesystem::path& repository) {
    return vandrel::bench::runInTerminal(repository, {"tig", "status"}, "[status]",
                                         std::chrono::milliseconds(100),
                                         "tig status never showed its status view");
}

} // namespace

int main(int argc, char** argv) {
    // As the application does once its first frame is drawn.
    vandrel::configureMemoryAllocator();
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(3);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-working-copy");
        const std::filesystem::path repository = folder.path() / "status";
        const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        vandrel::bench::runBare({.executable = "/bin/cp",
                                 .arguments = {"-a", vandrel::bench::largeRepository("status").string(),
                                               repository.string()},
                                 .environment = environment,
                                 .workingDirectory = folder.path(),
                                 .standardOutputLimit = 1u << 20,
                                 .standardError = vandrel::CollectStandardError{.limit = 1u << 20}});
        const vandrel::bench::GitIn git(repository, environment);
        const auto gitStatus = [&] {
            return seconds(timed([&] {
                (void)git({"status", "--porcelain=v2", "-z", "--untracked-files=all"});
            }));
        };
        // The copy's files have new inodes and change times: this status refreshes the index, and warms
        // the file system caches for both sides.
        (void)gitStatus();

        long tigPeak = 0;
        for (int run = 0; run < rounds; ++run) {
            tigPeak = std::max(tigPeak, runTig(repository).peakKilobytes);
        }

        const long peakBefore = vandrel::bench::statusKilobytes(::getpid(), "VmHWM");
        long emptyWindow = 0;
        {
            vandrel::VandrelTheme theme;
            QWidget host;
            theme.attach(&host);
            host.resize(900, 1000);
            PaintCounter paints(&host);
            host.show();
            if (!spinUntil([&] { return paints.paints > 0; })) {
                throw std::runtime_error("the empty window was never painted");
            }
            emptyWindow = vandrel::bench::statusKilobytes(::getpid(), "VmRSS");
            vandrel::bench::printMemoryBreakdown("with the empty window");
        }
        constexpr int turns = 7;
        std::vector<double> refreshes;
        std::vector<double> refreshRatios;
        std::vector<double> statuses;
        double filter = 0;
        std::vector<double> stages;
        std::vector<double> stageRatios;
        std::vector<double> adds;
        long peakAfter = 0;
        // The application discovers its Git once, before any window opens.
        const bool hasLFS = vandrel::bench::gitHasLFS(git.git());
        for (int run = 0; run < rounds; ++run) {
            vandrel::VandrelTheme theme;
            QWidget host;
            theme.attach(&host);
            host.resize(900, 1000);
            auto session = vandrel::bench::openSession(git, hasLFS);
            auto store =
                vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
            store->start();
            auto* view = new vandrel::WorkingCopyView(store, &host);
            view->resize(900, 1000);
            auto* outline = view->outline();
            PaintCounter paints(outline->viewport());
            host.show();
            if (!spinUntil([&] {
                    return outline->model()->rowCount() > 0 &&
                           store->workingCopyFiles().occurrences.size() >= 15000 && paints.paints > 0;
                })) {
                throw std::runtime_error("the file list was never painted");
            }
            // The rows must be painted after they arrived.
            const int shownPaints = paints.paints;
            if (!spinUntil([&] { return paints.paints >= shownPaints; })) {
                throw std::runtime_error("no paint");
            }
            peakAfter = std::max(peakAfter, vandrel::bench::statusKilobytes(::getpid(), "VmHWM"));
            vandrel::bench::printMemoryBreakdown("with the list shown");
            if (run + 1 < rounds) {
                session->close();
                continue;
            }

            // A refresh after an outside change, until the list is repainted.
            for (int turn = 0; turn < turns; ++turn) {
                {
                    std::ofstream touched(repository / ("outside-" + std::to_string(turn) + ".txt"));
                    touched << "outside\n";
                }
                const bool gitFirst = turn % 2 == 1;
                const double statusBefore = gitFirst ? gitStatus() : 0;
                const std::uint64_t revision = store->workingCopyFilesRevision();
                const int before = paints.paints;
                const auto started = Clock::now();
                store->refresh();
                if (!spinUntil([&] {
                        return store->workingCopyFilesRevision() != revision && !store->isLoading();
                    }) ||
                    !spinUntil([&] { return paints.paints > before; }, std::chrono::seconds(5))) {
                    throw std::runtime_error("the refresh never reached the list");
                }
                refreshes.push_back(seconds(Clock::now() - started));
                statuses.push_back(gitFirst ? statusBefore : gitStatus());
                refreshRatios.push_back(refreshes.back() / statuses.back());
                std::printf("refresh turn %d: %.4f s, git status %.4f s (%s), ratio %.3f\n", turn + 1,
                            refreshes.back(), statuses.back(), gitFirst ? "before" : "after",
                            refreshRatios.back());
            }

            // A filter keystroke until the list is repainted.
            std::vector<double> filters;
            for (const char* text : {"f", "", "fi", ""}) {
                const int before = paints.paints;
                const auto started = Clock::now();
                store->setWorkingCopyFilterText(text);
                if (!spinUntil([&] { return paints.paints > before; }, std::chrono::seconds(30))) {
                    throw std::runtime_error("the filtered list was never painted");
                }
                filters.push_back(seconds(Clock::now() - started));
            }
            filter = median(filters);

            // A stage by Space until the list is repainted, then unstaged again outside.
            for (int turn = 0; turn < turns; ++turn) {
                const vandrel::ChangeSelection first = store->workingCopyFiles().occurrences.front();
                if (first.staged) {
                    throw std::runtime_error("the generated tree has staged files");
                }
                const std::string path = first.path.bytes;
                // Git's own stage of the same file, undone, before the program's in every other turn and
                // after it in the others; the program's stage is undone first, so that Git's add finds the
                // file unstaged and does the whole work every turn.
                const auto gitStage = [&] {
                    const double seconds =
                        vandrel::bench::seconds(timed([&] { (void)git({"add", "--", path}); })) + gitStatus();
                    (void)git({"reset", "-q", "--", path});
                    return seconds;
                };
                const bool gitFirst = turn % 2 == 1;
                const double addBefore = gitFirst ? gitStage() : 0;
                store->setWorkingCopySelection({first}, first);
                QCoreApplication::processEvents();
                outline->setFocus();
                host.activateWindow();
                QCoreApplication::processEvents();
                const std::uint64_t revision = store->workingCopyFilesRevision();
                const int before = paints.paints;
                const auto started = Clock::now();
                vandrel::bench::sendKeyPress(outline, Qt::Key_Space, QStringLiteral(" "));
                if (outline->lastSpaceDisposition() != vandrel::WorkingCopySpaceDisposition::delivered) {
                    throw std::runtime_error("Space was not delivered");
                }
                if (!spinUntil([&] {
                        return store->workingCopyFilesRevision() != revision &&
                               !store->isChangingFileStaging();
                    }) ||
                    !spinUntil([&] { return paints.paints > before; }, std::chrono::seconds(5))) {
                    throw std::runtime_error("the staged file never reached the list");
                }
                stages.push_back(seconds(Clock::now() - started));
                (void)git({"reset", "-q", "--", path});
                adds.push_back(gitFirst ? addBefore : gitStage());
                stageRatios.push_back(stages.back() / adds.back());
                std::printf("stage turn %d: %.4f s, git add plus git status %.4f s (%s), ratio %.3f\n", turn + 1,
                            stages.back(), adds.back(), gitFirst ? "before" : "after", stageRatios.back());
                // Until the list shows the file unstaged again, not merely until a refresh ended.
                const std::uint64_t staged = store->workingCopyFilesRevision();
                store->refresh();
                (void)spinUntil([&] {
                    return store->workingCopyFilesRevision() != staged && !store->isLoading() &&
                           !store->workingCopyFiles().occurrences.front().staged;
                });
            }
            session->close();
        }
        const double statusTime = median(statuses);
        const double refreshRatio = median(refreshRatios);
        const double stageRatio = median(stageRatios);
        const auto over = [&status](bool missed) {
            if (missed) {
                status = 1;
            }
            return missed ? "  OVER THE BOUND" : "";
        };
        std::printf("refresh after an outside change %.4f s, git status %.4f s (medians of %d turns), median of "
                    "the turns' ratios %.3f (at most 1.2; turns from %.3f to %.3f)%s\n",
                    median(refreshes), statusTime, turns, refreshRatio, *std::ranges::min_element(refreshRatios),
                    *std::ranges::max_element(refreshRatios), over(refreshRatio > 1.2));
        std::printf("peak resident memory: this process %ld kB (%ld kB before the window, %ld kB with an "
                    "empty window), above the empty window %ld kB, tig status %ld kB, ratio %.3f (below 1)%s\n",
                    peakAfter, peakBefore, emptyWindow, peakAfter - emptyWindow, tigPeak,
                    static_cast<double>(peakAfter - emptyWindow) / static_cast<double>(tigPeak),
                    over(peakAfter - emptyWindow >= tigPeak));
        std::printf("filter keystroke %.4f s, ratio to git status %.3f (at most 0.1)%s\n", filter,
                    filter / statusTime, over(filter / statusTime > 0.1));
        std::printf("stage by Space %.4f s, git add plus git status %.4f s (medians of %d turns), median of the "
                    "turns' ratios %.3f (at most 1.5; turns from %.3f to %.3f)%s\n",
                    median(stages), median(adds), turns, stageRatio, *std::ranges::min_element(stageRatios),
                    *std::ranges::max_element(stageRatios), over(stageRatio > 1.5));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
