// Staging one line of a generated 100,000-line file, every tenth line of it changed, in the window's
// diff review, offscreen: from the stage of the line (what a click on its gutter runs) until the diff
// read again after it is painted, against `git apply --cached` of the same patch, `git status
// --porcelain=v2 -z` and `git diff -- <file>` run one after the other: at most 1.5 times.
// Git runs in a twin of the window's repository, made by the same commands with the same dates, so
// that the window's watch does not see, and answer, Git's changes while Git is timed. The two sides
// alternate which goes first, after a warm-up round that is not counted; between rounds both indexes
// go back to HEAD. The bound holds for the median of the rounds' ratios: Git's three runs swing from
// 75 to 125 ms between rounds on a busy machine, and medians taken apart paired a slow stage with fast
// Git runs.
// Exits 1 when the bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_line_staging   (VANDREL_BENCH_ROUNDS sets the rounds, 9 by default)

#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::median;
using vandrel::bench::PaintCounter;
using vandrel::bench::seconds;
using vandrel::bench::timed;
namespace fs = std::filesystem;

constexpr int lineCount = 100'000;
const std::string fileName = "big.txt";

// The committed file, then every tenth line of it changed in the working tree.
void generate(const vandrel::bench::GitIn& git) {
    git.init();
    vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, false);
    git.commit("Lines");
    vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, true);
    // Both twins read their index once, so that neither side's first status writes it.
    git({"status", "--porcelain=v2", "-z"});
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(9);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-line-staging");
        vandrel::ProcessEnvironment environment = vandrel::bench::gitEnvironment();
        // The same dates make the twins' commits the same objects.
        environment.set("GIT_AUTHOR_DATE", "1700000000 +0000");
        environment.set("GIT_COMMITTER_DATE", "1700000000 +0000");
        const vandrel::bench::GitIn windowGit(folder.path() / "window", environment);
        const vandrel::bench::GitIn bareGit(folder.path() / "bare", environment);
        generate(windowGit);
        generate(bareGit);

        const auto session =
            vandrel::bench::openSession(windowGit, vandrel::bench::gitHasLFS(windowGit.git()));
        const auto review = vandrel::bench::measuringDiffReview(session);
        const auto store = vandrel::bench::startedStore(session, review);

        vandrel::DiffReviewSurface window(store);
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        const auto settled = [&] {
            return !store->isLoading() && !store->isChangingFileStaging() && !review->isLoading() &&
                   !review->pendingPath() && review->partialApplyState().isIdle() && review->document() &&
                   !review->visibleDrawRevision();
        };
        store->selectChange(
            vandrel::ChangeSelection{.path = vandrel::RepositoryPath::fromText(fileName), .staged = false});
        awaitCondition(settled, "the file's diff");
        const std::string unstagedDiff = review->document()->rawText();
        if (review->document()->files.size() != 1 ||
            review->document()->files.front().hunks.size() < static_cast<std::size_t>(lineCount / 20)) {
            throw std::runtime_error("the review does not show the generated changes");
        }

        // Both indexes back to HEAD, and the window showing the whole unstaged diff again, drawn.
        const auto restore = [&] {
            windowGit({"reset", "-q", "--", fileName});
            bareGit({"reset", "-q", "--", fileName});
            store->refresh();
            awaitCondition([&] { return settled() && review->document()->rawText() == unstagedDiff; },
                           "the restored diff");
            vandrel::bench::processEventsFor(std::chrono::milliseconds(400));
            awaitCondition([&] { return settled() && review->document()->rawText() == unstagedDiff; },
                           "the restored diff to stay");
        };
        // Exactly one line staged, and both sides' indexes alike.
        const auto checkStaged = [&] {
            const std::string window = windowGit({"diff", "--cached", "--numstat"});
            const std::string bare = bareGit({"diff", "--cached", "--numstat"});
            if (window != "0\t1\t" + fileName + "\n" || bare != window) {
                throw std::runtime_error("the stage did not stage the one line: " + window + " / " + bare);
            }
        };

        vandrel::DiffTableView* table = window.surface()->table();
        if (table == nullptr) {
            throw std::runtime_error("no diff table");
        }
        PaintCounter paints(table->viewport());
        // The changes signal comes before the surface hears of them, so a revision set and drawn within
        // one pass of the event loop is still seen here.
        bool drawAwaited = false;
        QObject::connect(review.get(), &vandrel::RepositoryDiffStore::changed,
                         [&] { drawAwaited = drawAwaited || review->visibleDrawRevision().has_value(); });

        const fs::path patchFile = folder.path() / "line.patch";
        std::vector<double> ours;
        std::vector<double> bare;
        std::vector<double> ratios;
        for (int round = 0; round <= rounds; ++round) {
            // A deleted line in the middle of the file.
            const std::shared_ptr<const vandrel::DiffDocument> shown = review->document();
            const vandrel::FileDiff& file = shown->files.front();
            const vandrel::DiffHunk& hunk = file.hunks[file.hunks.size() / 2];
            std::optional<std::int64_t> lineID;
            for (std::size_t index = 0; index < hunk.lines.size() && !lineID; ++index) {
                if (hunk.lines[index].kind() == vandrel::DiffLineKind::deletion) {
                    lineID = hunk.lineID(index);
                }
            }
            const std::optional<vandrel::PatchSelection> patch =
                lineID ? vandrel::PatchBuilder::linePatch(file, hunk, {*lineID}, false) : std::nullopt;
            if (!patch) {
                throw std::runtime_error("no line to stage");
            }
            {
                std::ofstream out(patchFile, std::ios::binary | std::ios::trunc);
                out << patch->patch;
            }

            const auto timeBare = [&] {
                return seconds(timed([&] {
                    bareGit({"apply", "--whitespace=nowarn", "--recount", "--cached", patchFile.string()});
                    (void)bareGit({"status", "--porcelain=v2", "-z"});
                    if (bareGit({"diff", "--", fileName}).size() < unstagedDiff.size() / 2) {
                        throw std::runtime_error("git diff printed too little");
                    }
                }));
            };
            const auto timeOurs = [&] {
                drawAwaited = false;
                const int paintsBefore = paints.paints;
                const BenchClock::time_point clicked = BenchClock::now();
                store->applyDiffLine(file, hunk, *lineID);
                if (!review->partialApplyState().isApplying()) {
                    throw std::runtime_error("the stage did not start");
                }
                // The end is the surface's own draw report: the diff table sends it from its paint
                // event, after the rows of the document whose revision it awaits have been painted into
                // the window's backing store, which is what reaches the screen. A forced repaint would
                // time a paint of our own making rather than the one the window does by itself.
                awaitCondition([&] { return drawAwaited && settled() && review->document() != shown; },
                               "the reloaded diff painted");
                const double elapsed = seconds(BenchClock::now() - clicked);
                if (paints.paints == paintsBefore || review->document()->rawText() == unstagedDiff) {
                    throw std::runtime_error("the reloaded diff was not painted");
                }
                return elapsed;
            };
            double oursTime = 0;
            double bareTime = 0;
            if (round % 2 == 0) {
                bareTime = timeBare();
                oursTime = timeOurs();
            } else {
                oursTime = timeOurs();
                bareTime = timeBare();
            }
            checkStaged();
            restore();
            if (round == 0) {
                continue;
            }
            ours.push_back(oursTime);
            bare.push_back(bareTime);
            ratios.push_back(oursTime / bareTime);
            std::printf("round %d: stage to painted %.4f s, git %.4f s, ratio %.3f\n", round, oursTime,
                        bareTime, oursTime / bareTime);
        }
        const double bareTime = median(bare);
        const double ratio = median(ratios);
        std::printf("git apply --cached, git status --porcelain=v2 -z and git diff -- %s (%d lines, %zu "
                    "hunks): %.4f s\n",
                    fileName.c_str(), lineCount, review->document()->files.front().hunks.size(), bareTime);
        std::printf("stage one line to the reloaded diff painted: %.4f s, median of the rounds' ratios %.3f "
                    "(bound 1.5; rounds from %.3f to %.3f)%s\n",
                    median(ours), ratio, *std::ranges::min_element(ratios), *std::ranges::max_element(ratios),
                    ratio > 1.5 ? "  OVER THE BOUND" : "");
        if (ratio > 1.5) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
