// The conflict resolver on a generated 50 MB file (790,000 lines) that a real `git merge` left with 790
// conflict blocks, offscreen, with real widgets over a real session's store, for the longest time the
// window's thread does not come back to its event loop (the largest gap between the ticks of a 2 ms
// timer; the median of the rounds):
// - choosing the file, until every editor holds its document: at most 100 ms; beside it, the time until
//   the Result editor has painted the file with its markers counted (drawn while its document is made),
//   against `git diff -- <file>` in the same repository: at most 1.5 times, and the time until the
//   Result holds its document and takes edits (made before the documents beside it);
// - "Use Whole" of the current side, without edits to ask about, until the Result holds its document
//   again: at most 100 ms; printed beside it, the stall of the undo that brings the working file back.
// Both sides run in one process, alternating which goes first, after a warm-up round that is not
// counted. Between rounds the resolver shows a second, small conflicted file.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_conflict_resolver_stall   (VANDREL_BENCH_ROUNDS sets the rounds, 3 by default)

#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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

constexpr int lineCount = 790'000;
// One line in every thousand differs on the two sides.
constexpr int blockSpacing = 1'000;
const std::string bigFile = "big.txt";
const std::string smallFile = "small.txt";
constexpr double stallBound = 0.1;
constexpr double paintBound = 1.5;

enum class Side { base, ours, theirs };

// Lines of 64 bytes with their line feed: 50 MB in all.
void writeLines(const fs::path& path, Side side) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    for (int number = 1; number <= lineCount; ++number) {
        line = "line " + std::to_string(number);
        if (number % blockSpacing == blockSpacing / 2) {
            line += side == Side::ours ? " ours" : side == Side::theirs ? " theirs" : "";
        }
        line.resize(63, '.');
        out << line << '\n';
    }
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

// "main" and "topic" change the same lines of both files from their base; "topic" is merged into "main"
// and the merge stops on both files.
void generateConflict(const vandrel::bench::GitIn& git) {
    const fs::path& repository = git.repository();
    git.init();
    writeLines(repository / bigFile, Side::base);
    vandrel::bench::writeFile(repository / smallFile, "small\n");
    git.commit("Base");
    git({"branch", "topic"});
    writeLines(repository / bigFile, Side::ours);
    vandrel::bench::writeFile(repository / smallFile, "small ours\n");
    git.commit("Ours");
    git({"checkout", "-q", "topic"});
    writeLines(repository / bigFile, Side::theirs);
    vandrel::bench::writeFile(repository / smallFile, "small theirs\n");
    git.commit("Theirs");
    git({"checkout", "-q", "main"});
    (void)git.asBench({"merge", "-q", "--no-edit", "topic"}, false);
    if (git({"diff", "--name-only", "--diff-filter=U"}) != bigFile + "\n" + smallFile + "\n") {
        throw std::runtime_error("the merge did not stop on both files");
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The largest gap between the ticks of a 2 ms timer on the window's thread since `start`: the longest
// the thread stayed away from its event loop. The first gap runs from `start`, so that work done right
// after it, before the loop turns again, counts too.
class StallWatch final : public QObject {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const BenchClock::time_point now = BenchClock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }

    void start() {
        longest_ = {};
        last_ = BenchClock::now();
        timer_.start();
    }

    // The longest gap, the one still open included.
    double stop() {
        timer_.stop();
        longest_ = std::max(longest_, BenchClock::now() - last_);
        return seconds(longest_);
    }

private:
    QTimer timer_;
    BenchClock::time_point last_{};
    BenchClock::duration longest_{};
};

// Counts the paint events of the Result editor's viewport that draw the big file while `counted`
// holds, wherever the resolver rebuilt the editor.
class ResultPaints final : public QObject {
public:
    ResultPaints(const vandrel::ConflictResolverView& resolver, std::function<bool()> counted)
        : resolver_(resolver), counted_(std::move(counted)) {
        qApp->installEventFilter(this);
    }
    ~ResultPaints() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const vandrel::ConflictTextView* editor = resolver_.resultEditor();
            if (editor != nullptr && watched == editor->viewport() && editor->shownLineCount() > lineCount &&
                counted_()) {
                ++paints;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const vandrel::ConflictResolverView& resolver_;
    std::function<bool()> counted_;
};

} // namespace

int main(int argc, char** argv) {
    // As the application's main does: how freed memory goes back is part of what the thread waits for.
    vandrel::configureMemoryAllocator();
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(3);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-conflict-resolver-stall");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        generateConflict(git);
        const std::string working = readFile(git.repository() / bigFile);
        const std::string ours = git({"show", ":2:" + bigFile});
        if (working.size() < std::size_t{50'000'000} || working.find("<<<<<<<") == std::string::npos) {
            throw std::runtime_error("the merge left no 50 MB conflict in " + bigFile);
        }

        const auto session = vandrel::bench::openSession(git, vandrel::bench::gitHasLFS(git.git()));
        const auto store =
            vandrel::bench::startedStore(vandrel::RepositoryStoreConfiguration{.session = session});
        vandrel::ConflictResolverView resolver(store);
        resolver.resize(1400, 900);
        resolver.show();
        QCoreApplication::processEvents();
        const auto label = [&](const char* name) {
            auto* found = resolver.findChild<QLabel*>(QString::fromLatin1(name));
            return found != nullptr ? found->text() : QString();
        };
        // What is painted shows the markers counted.
        ResultPaints paints(resolver, [&] {
            const QString count = label("vandrel.conflict.markerCount");
            return !count.isEmpty() && count != QStringLiteral("Checking\u2026");
        });
        StallWatch stalls;
        const auto shows = [&](const std::string& path) {
            return !store->isRefreshingConflict() && store->conflictDocument() &&
                   store->conflictDocument()->path.text() == path &&
                   !resolver.markerNavigation().isScanning() &&
                   !label("vandrel.conflict.markerCount").isEmpty() &&
                   label("vandrel.conflict.markerCount") != QStringLiteral("Checking\u2026");
        };
        const auto editorsLoaded = [&] {
            const QList<vandrel::ConflictTextView*> editors =
                resolver.findChildren<vandrel::ConflictTextView*>();
            return std::none_of(editors.begin(), editors.end(),
                                [](const vandrel::ConflictTextView* editor) { return editor->isLoading(); });
        };
        const auto choose = [&](const std::string& path) {
            store->selectChange(
                vandrel::ChangeSelection{.path = vandrel::RepositoryPath::fromText(path), .staged = false});
        };
        const auto timeGit = [&] {
            return seconds(timed([&] {
                // The combined diff of the unmerged file: every block with its context.
                const std::string diff = git({"diff", "--", bigFile});
                if (diff.rfind("diff --cc ", 0) != 0) {
                    throw std::runtime_error("git diff printed no combined diff");
                }
            }));
        };

        std::vector<double> bare;
        std::vector<double> paintTimes;
        std::vector<double> editTimes;
        std::vector<double> loadTimes;
        std::vector<double> openStalls;
        std::vector<double> useWholeTimes;
        std::vector<double> useWholeStalls;
        std::vector<double> undoStalls;
        for (int round = 0; round <= rounds; ++round) {
            choose(smallFile);
            awaitCondition([&] { return shows(smallFile) && editorsLoaded(); }, "the small file");
            vandrel::bench::settleEvents();

            // (1) Choosing the file, until the markers are counted and the Result editor has painted the
            // file's lines (drawn while its document is made), and on until every editor holds its
            // document; the stall watch runs over the whole.
            double paintTime = 0;
            double editTime = 0;
            double loadTime = 0;
            double openStall = 0;
            const auto timeOpen = [&] {
                const int paintsBefore = paints.paints;
                stalls.start();
                const BenchClock::time_point chosen = BenchClock::now();
                choose(bigFile);
                awaitCondition([&] { return shows(bigFile) && paints.paints > paintsBefore; },
                               "the big file's markers counted and its Result painted");
                paintTime = seconds(BenchClock::now() - chosen);
                awaitCondition(
                    [&] {
                        const vandrel::ConflictTextView* result = resolver.resultEditor();
                        if (editTime == 0 && result != nullptr && !result->isLoading() &&
                            !result->isReadOnly()) {
                            editTime = seconds(BenchClock::now() - chosen);
                        }
                        return editorsLoaded();
                    },
                    "every editor's document");
                loadTime = seconds(BenchClock::now() - chosen);
                openStall = stalls.stop();
            };
            double bareTime = 0;
            if (round % 2 == 0) {
                bareTime = timeGit();
                timeOpen();
            } else {
                timeOpen();
                bareTime = timeGit();
            }
            vandrel::ConflictTextView* result = resolver.resultEditor();
            if (result == nullptr || result->text().toStdString() != working ||
                store->hasUnsavedConflictResult()) {
                throw std::runtime_error("the Result does not hold the working file");
            }
            vandrel::bench::settleEvents();

            // (2) Use Whole of the current side, with no edit to ask about, until the Result holds the
            // side in a document of its own.
            auto* useOurs =
                resolver.findChild<QPushButton*>(QStringLiteral("vandrel.conflict.oursPane.useWhole"));
            if (useOurs == nullptr || !useOurs->isEnabled()) {
                throw std::runtime_error("no Use Whole button for the current side");
            }
            const QTextDocument* workingDocument = result->document();
            stalls.start();
            const BenchClock::time_point clicked = BenchClock::now();
            QTest::mouseClick(useOurs, Qt::LeftButton);
            awaitCondition(
                [&] {
                    return !result->isLoading() && result->document() != workingDocument &&
                           store->conflictResult().size() == ours.size();
                },
                "the current side in the Result");
            const double useWholeTime = seconds(BenchClock::now() - clicked);
            const double useWholeStall = stalls.stop();
            if (store->conflictResult() != ours || result->text().toStdString() != ours) {
                throw std::runtime_error("Use Whole did not put the current side in the Result");
            }
            vandrel::bench::settleEvents();

            // The undo that brings the working file back, which also leaves no draft for the next round.
            stalls.start();
            result->undo();
            awaitCondition([&] { return store->conflictResult() == working && !result->isLoading(); },
                           "the working file back in the Result");
            const double undoStall = stalls.stop();
            if (store->hasUnsavedConflictResult() || result->document() != workingDocument) {
                throw std::runtime_error("the undo did not bring the working file's document back");
            }

            if (round == 0) {
                continue;
            }
            bare.push_back(bareTime);
            paintTimes.push_back(paintTime);
            editTimes.push_back(editTime);
            loadTimes.push_back(loadTime);
            openStalls.push_back(openStall);
            useWholeTimes.push_back(useWholeTime);
            useWholeStalls.push_back(useWholeStall);
            undoStalls.push_back(undoStall);
            std::printf(
                "round %d: git diff %.4f s, open: painted %.4f s, Result taking edits %.4f s, every editor "
                "loaded %.4f s, longest stall %.1f ms; Use Whole: loaded %.4f s, longest stall %.1f ms; "
                "undo: longest stall %.1f ms\n",
                round, bareTime, paintTime, editTime, loadTime, openStall * 1000, useWholeTime,
                useWholeStall * 1000, undoStall * 1000);
        }
        const double bareTime = median(bare);
        const double paintTime = median(paintTimes);
        const double openStall = median(openStalls);
        const double useWholeStall = median(useWholeStalls);
        const auto longest = [](const std::vector<double>& values) {
            return *std::max_element(values.begin(), values.end());
        };
        std::printf("git diff -- %s (%d lines, %zu bytes): %.4f s\n", bigFile.c_str(), lineCount,
                    working.size(), bareTime);
        std::printf(
            "choose the file to its markers counted and the Result painted: %.4f s, ratio %.3f (bound "
            "%.1f)%s; the Result holding its document and taking edits: %.4f s; every editor holding its "
            "document: %.4f s\n",
            paintTime, paintTime / bareTime, paintBound,
            paintTime / bareTime > paintBound ? "  OVER THE BOUND" : "", median(editTimes),
            median(loadTimes));
        std::printf("longest stall of the window's thread while choosing the file: %.1f ms (bound %.0f ms; "
                    "the longest of any round %.1f ms)%s\n",
                    openStall * 1000, stallBound * 1000, longest(openStalls) * 1000,
                    openStall > stallBound ? "  OVER THE BOUND" : "");
        std::printf(
            "longest stall of the window's thread while Use Whole replaces the Result: %.1f ms (bound "
            "%.0f ms; the longest of any round %.1f ms)%s; the Result's document ready after %.4f s\n",
            useWholeStall * 1000, stallBound * 1000, longest(useWholeStalls) * 1000,
            useWholeStall > stallBound ? "  OVER THE BOUND" : "", median(useWholeTimes));
        std::printf("  beside it: longest stall of its undo %.1f ms\n", median(undoStalls) * 1000);
        if (paintTime / bareTime > paintBound || openStall > stallBound || useWholeStall > stallBound) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
