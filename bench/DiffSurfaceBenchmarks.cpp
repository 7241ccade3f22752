// The diff of one generated file whose 1,000,000 lines all changed, in the window's diff review,
// offscreen:
// - choosing the file until its first lines are painted, against `git diff -- <file>` in the same
//   repository: at most 1.5;
// - Ctrl+End until the last line is painted, and a unified to split switch until it is painted, each
//   at most a tenth of that `git diff`;
// - scrolling through the whole diff page by page: the resident memory grows by little, since lines are
//   laid out only near the viewport.
// Both sides run in one process, alternating, after a warm-up round that is not counted; each ratio is the
// median of the rounds' ratios, each round's side by side in time. Git runs in a
// session of its own, as a user's shell starts it and as the program's runner starts a local read: with
// the kernel's automatic scheduling groups, a child in the benchmark's own session would share the
// benchmark's time instead. Beside the first bound: the review's own `git diff` run bare (its command
// line and no optional locks), and the time from the review holding its document to the first paint.
// Usage: vandrel_bench_diff_surface   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::median;
using vandrel::bench::PaintCounter;
namespace fs = std::filesystem;
using vandrel::bench::BenchClock;

constexpr int lineCount = 1'000'000;

void writeLines(const fs::path& path, const char* suffix) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int line = 1; line <= lineCount; ++line) {
        out << "line " << line << suffix << '\n';
    }
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-diff-surface");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        git.init();
        writeLines(git.repository() / "big.txt", "");
        git.commit("Big");
        writeLines(git.repository() / "big.txt", " changed");

        const auto session = vandrel::bench::openSession(git, false);
        const auto review = vandrel::bench::measuringDiffReview(session);
        const auto store = vandrel::bench::startedStore(session, review);

        vandrel::DiffReviewSurface window(store);
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        const vandrel::ChangeSelection big{.path = vandrel::RepositoryPath::fromText("big.txt"),
                                           .staged = false};

        // The review's own read of the file, as the program builds it.
        const std::optional<vandrel::GitCommandSpecification> ownRead =
            vandrel::GitCommandSpecification::forRequest(vandrel::GitRequest::diff(
                vandrel::DiffRequest::make(big.path, false, std::nullopt, std::nullopt, 3)));
        if (!ownRead) {
            throw std::runtime_error("no command line for the review's diff");
        }
        vandrel::ProcessLaunch ownLaunch = git.launch(ownRead->arguments);
        ownLaunch.environment.set("GIT_OPTIONAL_LOCKS", "0");
        const vandrel::ProcessLaunch userLaunch = git.launch({"diff", "--", "big.txt"});
        const auto timeDiff = [](const vandrel::ProcessLaunch& launch) {
            return vandrel::bench::seconds(vandrel::bench::timed([&] {
                if (vandrel::bench::runBareAsLaunched(launch).size() <
                    static_cast<std::size_t>(lineCount) * 10) {
                    throw std::runtime_error("git diff printed too little");
                }
            }));
        };

        std::vector<double> gitTimes;
        std::vector<double> ownTimes;
        std::vector<double> documentsHeld;
        std::vector<double> paintsAfterDocument;
        std::vector<double> firstPaints;
        std::vector<double> toEnd;
        std::vector<double> switches;
        double memoryGrowth = 0;
        for (int round = 0; round <= rounds; ++round) {
            double gitTime = round % 2 == 0 ? timeDiff(userLaunch) : 0;
            double ownTime = round % 2 == 0 ? timeDiff(ownLaunch) : 0;

            // Choosing the file until its first lines are painted.
            store->selectChange(std::nullopt);
            review->setPresentationMode(vandrel::DiffPresentationMode::unified);
            awaitCondition([&] { return !review->document() && !review->isLoading(); },
                           "the review to clear");
            const int loads = review->loadCount();
            const BenchClock::time_point chosen = BenchClock::now();
            std::optional<BenchClock::time_point> held;
            store->selectChange(big);
            awaitCondition(
                [&] {
                    if (!held && review->loadCount() > loads && review->document()) {
                        held = BenchClock::now();
                    }
                    return review->loadCount() > loads && review->document() &&
                           !review->visibleDrawRevision();
                },
                "the first paint");
            const double firstPaint = vandrel::bench::seconds(BenchClock::now() - chosen);
            const double documentHeld = vandrel::bench::seconds(*held - chosen);
            vandrel::DiffTableView* table = window.surface()->table();
            if (table == nullptr || table->rowModel()->rowCount() < 2 * lineCount) {
                throw std::runtime_error("the diff is not shown whole");
            }
            PaintCounter painted(table->viewport());

            // Ctrl+End until the last line is painted.
            table->setFocus();
            int before = painted.paints;
            const BenchClock::time_point end = BenchClock::now();
            vandrel::bench::sendKeyPress(table, Qt::Key_End, QString(), Qt::ControlModifier);
            awaitCondition(
                [&] {
                    return painted.paints > before &&
                           table->rowAt(table->viewport()->height() - 1) == table->rowModel()->rowCount() - 1;
                },
                "the last line");
            const double endTime = vandrel::bench::seconds(BenchClock::now() - end);

            // Unified to split until painted.
            before = painted.paints;
            const BenchClock::time_point switched = BenchClock::now();
            review->setPresentationMode(vandrel::DiffPresentationMode::split);
            awaitCondition(
                [&] {
                    return painted.paints > before &&
                           table->rowModel()->mode() == vandrel::DiffPresentationMode::split;
                },
                "the split paint");
            const double switchTime = vandrel::bench::seconds(BenchClock::now() - switched);

            if (round % 2 == 1) {
                ownTime = timeDiff(ownLaunch);
                gitTime = timeDiff(userLaunch);
            }
            if (round == rounds) {
                // Page through the split diff from the top: memory must not follow the distance.
                table->verticalScrollBar()->setValue(0);
                QCoreApplication::processEvents();
                const double start = residentMegabytes();
                QScrollBar* bar = table->verticalScrollBar();
                const int step = std::max(1, bar->maximum() / 400);
                for (int value = 0; value <= bar->maximum(); value += step) {
                    bar->setValue(value);
                    table->viewport()->repaint();
                }
                QCoreApplication::processEvents();
                memoryGrowth = residentMegabytes() - start;
            }
            if (round == 0) {
                continue;
            }
            gitTimes.push_back(gitTime);
            ownTimes.push_back(ownTime);
            documentsHeld.push_back(documentHeld);
            paintsAfterDocument.push_back(firstPaint - documentHeld);
            firstPaints.push_back(firstPaint);
            toEnd.push_back(endTime);
            switches.push_back(switchTime);
        }
        // The rounds' ratios to their own git diff.
        const auto ratios = [&gitTimes](const std::vector<double>& times) {
            std::vector<double> each;
            for (std::size_t round = 0; round < times.size(); ++round) {
                each.push_back(times[round] / gitTimes[round]);
            }
            return median(each);
        };
        const double firstRatio = ratios(firstPaints);
        const double endRatio = ratios(toEnd);
        const double switchRatio = ratios(switches);
        const auto mark = [](double ratio, double bound) { return ratio > bound ? "  OVER THE BOUND" : ""; };
        std::printf("git diff -- big.txt (%d changed lines): %.3f s\n", lineCount, median(gitTimes));
        std::printf("choose to first lines painted: %.3f s, ratio %.3f (bound 1.5)%s\n", median(firstPaints),
                    firstRatio, mark(firstRatio, 1.5));
        std::printf(
            "  beside it: the review's own git diff run bare %.3f s, ratio %.3f; the review holding its "
            "document %.3f s, ratio %.3f; from the document held to painted %.3f s\n",
            median(ownTimes), ratios(ownTimes), median(documentsHeld), ratios(documentsHeld),
            median(paintsAfterDocument));
        std::printf("Ctrl+End to last line painted: %.4f s, ratio %.4f (bound 0.1)%s\n", median(toEnd),
                    endRatio, mark(endRatio, 0.1));
        std::printf("unified to split painted: %.4f s, ratio %.4f (bound 0.1)%s\n", median(switches),
                    switchRatio, mark(switchRatio, 0.1));
        std::printf("resident memory while paging through the split diff: %+.1f MB\n", memoryGrowth);
        if (firstRatio > 1.5 || endRatio > 0.1 || switchRatio > 0.1) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
