// Finding a word in the diff the line staging benchmark reviews (a generated 100,000-line file, every
// tenth line changed: 10,000 hunks), in the window's diff review, offscreen: the word "100000" stands
// only in the last hunk. It is typed into the diff's find bar key by key, as a user types, each key
// given time for its search; timed is the last key, from the key until the diff has been painted with
// that match selected. The floor, measured in the same round: `grep -n` of the word over the same `git
// diff` output (the text the review shows, kept in a file) plus the diff surface's own repaint after a
// scroll of one screen. Bound: at most 1.5 times the floor, for the median of the rounds' ratios. Beside
// it, no keystroke may hold the window's thread longer than that repaint (the median of the rounds'):
// the search runs off it. `git diff` of the file is printed beside, for scale.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_diff_find   (VANDREL_BENCH_ROUNDS sets the rounds, 9 by default)

#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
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
using vandrel::bench::seconds;
using vandrel::bench::timed;
namespace fs = std::filesystem;

constexpr int lineCount = 100'000;
const std::string fileName = "big.txt";
const std::string word = "100000";

// Counts the paints of a widget that draw what `shows` accepts at the time.
class StatePaints final : public QObject {
public:
    StatePaints(QWidget* widget, std::function<bool()> shows) : shows_(std::move(shows)) {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && shows_()) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> shows_;
};

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(9);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-diff-find");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        git.init();
        vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, false);
        git.commit("Lines");
        vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, true);

        const auto session = vandrel::bench::openSession(git, vandrel::bench::gitHasLFS(git.git()));
        const auto review = vandrel::bench::measuringDiffReview(session);
        const auto store = vandrel::bench::startedStore(session, review);

        vandrel::DiffReviewSurface window(store);
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        store->selectChange(
            vandrel::ChangeSelection{.path = vandrel::RepositoryPath::fromText(fileName), .staged = false});
        awaitCondition(
            [&] {
                return !store->isLoading() && !review->isLoading() && !review->pendingPath() &&
                       review->document() && !review->visibleDrawRevision();
            },
            "the file's diff");
        const vandrel::FileDiff& file = review->document()->files.front();
        if (file.hunks.size() < static_cast<std::size_t>(lineCount / 10)) {
            throw std::runtime_error("the review does not show the generated hunks");
        }
        const fs::path diffFile = folder.path() / "diff.txt";
        {
            std::ofstream out(diffFile, std::ios::binary | std::ios::trunc);
            out << review->document()->rawText();
        }
        const vandrel::ProcessLaunch grep{.executable = "/usr/bin/grep",
                                          .arguments = {"-n", word, diffFile.string()},
                                          .environment = vandrel::bench::gitEnvironment(),
                                          .workingDirectory = folder.path()};
        if (std::ranges::count(vandrel::bench::runBareAsLaunched(grep), '\n') != 2) {
            throw std::runtime_error("the word stands on other lines than the last hunk's two");
        }

        vandrel::DiffSurfaceView* surface = window.surface();
        vandrel::DiffTableView* table = surface->table();
        if (table == nullptr) {
            throw std::runtime_error("no diff table");
        }
        QWidget* viewport = table->viewport();
        vandrel::bench::PaintCounter paints(viewport);
        const QString wanted = QString::fromStdString(word);
        const std::int64_t lastRow = table->rowModel()->rowCount() - 1;
        // A paint that draws the word's match in the last hunk as the current one.
        StatePaints found(viewport, [&] {
            const vandrel::TextFindMatch* match = table->currentFindMatch();
            return surface->findResult().query.text == wanted && match != nullptr &&
                   match->unit >= lastRow - 8;
        });
        table->setFocus();
        surface->findBar()->open(table);
        QLineEdit* field = surface->findBar()->field();

        std::vector<double> ours;
        std::vector<double> floors;
        std::vector<double> greps;
        std::vector<double> repaints;
        std::vector<double> ratios;
        double longestKey = 0;
        for (int round = 0; round <= rounds; ++round) {
            field->clear();
            table->verticalScrollBar()->setValue(0);
            vandrel::bench::processEventsFor(std::chrono::milliseconds(100));

            // The surface's own repaint after a scroll of one screen.
            const int paintsBefore = paints.paints;
            const double repaint = seconds(timed([&] {
                table->verticalScrollBar()->setValue(table->verticalScrollBar()->pageStep());
                awaitCondition([&] { return paints.paints > paintsBefore; }, "the scrolled diff painted");
            }));
            table->verticalScrollBar()->setValue(0);
            vandrel::bench::processEventsFor(std::chrono::milliseconds(100));
            const double grepTime = seconds(timed([&] { (void)vandrel::bench::runBareAsLaunched(grep); }));

            // The word typed key by key; each key but the last is given its search and its paint.
            double roundLongestKey = 0;
            double elapsed = 0;
            for (std::size_t index = 0; index < word.size(); ++index) {
                const QString text = wanted.mid(static_cast<qsizetype>(index), 1);
                const auto key = static_cast<Qt::Key>(Qt::Key_0 + (text.front().unicode() - u'0'));
                const bool last = index + 1 == word.size();
                const int foundBefore = found.paints;
                const BenchClock::time_point pressed = BenchClock::now();
                vandrel::bench::sendKey(field, key, text);
                roundLongestKey = std::max(roundLongestKey, seconds(BenchClock::now() - pressed));
                if (last) {
                    awaitCondition([&] { return found.paints > foundBefore; }, "the match painted");
                    elapsed = seconds(BenchClock::now() - pressed);
                } else {
                    const QString typed = wanted.left(static_cast<qsizetype>(index + 1));
                    awaitCondition([&] { return surface->findResult().query.text == typed; }, "the search");
                    vandrel::bench::processEventsFor(std::chrono::milliseconds(60));
                }
            }
            if (surface->findResult().count() != 2 || table->currentFindMatch() == nullptr) {
                throw std::runtime_error("the find did not select the word in the last hunk");
            }
            if (round == 0) {
                continue;
            }
            const double floor = grepTime + repaint;
            ours.push_back(elapsed);
            greps.push_back(grepTime);
            repaints.push_back(repaint);
            floors.push_back(floor);
            ratios.push_back(elapsed / floor);
            longestKey = std::max(longestKey, roundLongestKey);
            std::printf("round %d: typed to painted %.4f s, grep -n %.4f s + repaint %.4f s, ratio %.3f, "
                        "longest key %.4f s\n",
                        round, elapsed, grepTime, repaint, elapsed / floor, roundLongestKey);
        }
        const double gitDiff = seconds(timed([&] { (void)git({"diff", "--", fileName}); }));
        const double ratio = median(ratios);
        const double repaint = median(repaints);
        std::printf("git diff -- %s (%d lines, %zu hunks): %.4f s; grep -n %s over its output: %.4f s; the "
                    "diff's repaint after a scroll of one screen: %.4f s\n",
                    fileName.c_str(), lineCount, file.hunks.size(), gitDiff, word.c_str(), median(greps),
                    repaint);
        std::printf("type a word of the last hunk to its match painted and selected: %.4f s against grep and "
                    "the repaint %.4f s, median of the rounds' ratios %.3f (bound 1.5; rounds from %.3f to "
                    "%.3f)%s\n",
                    median(ours), median(floors), ratio, *std::ranges::min_element(ratios),
                    *std::ranges::max_element(ratios), ratio > 1.5 ? "  OVER THE BOUND" : "");
        std::printf("longest keystroke on the window's thread: %.4f s (bound: the repaint, %.4f s)%s\n",
                    longestKey, repaint, longestKey > repaint ? "  OVER THE BOUND" : "");
        if (ratio > 1.5 || longestKey > repaint) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
