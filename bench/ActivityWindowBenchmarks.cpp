// The Activity & Recovery window over a file journal of capacity 100,000 holding 100,000 records (the
// application's own keeps 500), offscreen with its real widgets:
// - from the window made and shown until the table has painted its first rows, against the journal's
//   own read of the 500-record page the window asks for, made as the application makes it, on a worker
//   of the shared pool (the same read on the main thread reuses memory the main thread has touched
//   before, and is faster for that alone): at most 1.3 times;
// - one keystroke in the search field until the table has painted the narrowed rows: at most 0.1
//   times that page read;
// - 1,000 change signals of the journal while the window is shown: at most two reads follow;
// - the table keeps its widget count through all of it (rows are painted, never made of widgets).
// The two sides of the first bound alternate which goes first.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_activity_window   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Activity/ActivityTable.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::median;
namespace fs = std::filesystem;

constexpr int recordCount = 100'000;
constexpr double showBound = 1.3;
constexpr double keystrokeBound = 0.1;
constexpr int changeSignals = 1'000;
constexpr int readsAfterSignals = 2;

// Writes the journal file of `count` records spread over the last twenty days, in the file journal's
// own form, so that the journal reads it once instead of being written record by record.
void writeJournal(const fs::path& file, int count) {
    using namespace vandrel;
    const vandrel::JSONEncoder encoder(JSONDateForm::iso8601);
    const double now = SystemClock::shared().now().secondsSince2001;
    constexpr std::array kinds{RepositoryActivityKind::commit, RepositoryActivityKind::fetch,
                               RepositoryActivityKind::push, RepositoryActivityKind::merge,
                               RepositoryActivityKind::cherryPick, RepositoryActivityKind::branch};
    constexpr std::array outcomes{RepositoryActivityOutcome::completed, RepositoryActivityOutcome::failed,
                                  RepositoryActivityOutcome::completed, RepositoryActivityOutcome::paused};
    std::string text = "{\"records\":[";
    for (int index = 0; index < count; ++index) {
        const std::string repository = "/work/repository-" + std::to_string(index % 40);
        const RepositoryActivityRecord record = RepositoryActivityRecord::make(
            UUID::random(), std::nullopt,
            RepositoryIdentity{.stableID = UUID::random(),
                               .displayName = "repository-" + std::to_string(index % 40),
                               .canonicalPath = repository},
            kinds[static_cast<std::size_t>(index) % kinds.size()],
            index % 3 == 0 ? RepositoryActivitySource::automatic : RepositoryActivitySource::user,
            ActivitySubject::make("Activity " + std::to_string(index), "refs/heads/topic-" + std::to_string(index % 97)),
            outcomes[static_cast<std::size_t>(index) % outcomes.size()], Date{now - index * 17.0},
            Date{now - index * 17.0 + 2}, index % 5 == 0 ? std::optional<std::string>("exit status 1") : std::nullopt,
            std::nullopt, GitObjectID{std::string(40, "0123456789abcdef"[index % 16])}, std::nullopt,
            GitReferenceName::make("refs/heads/topic-" + std::to_string(index % 97)), std::nullopt);
        if (index > 0) {
            text += ',';
        }
        text += jsonText(encoder.encode(record));
    }
    text += "],\"version\":2}";
    std::ofstream(file, std::ios::binary) << text;
}

// The file journal, with its change stream replaced by one the benchmark feeds, and its reads counted.
class CountingJournal final : public vandrel::ActivityJournalReading {
public:
    explicit CountingJournal(std::shared_ptr<vandrel::FileOperationJournal> journal) : journal_(std::move(journal)) {}

    vandrel::ActivityPage activityPage(const vandrel::ActivityQuery& query,
                                       const std::optional<vandrel::ActivityCursor>& cursor,
                                       std::int64_t limit) override {
        ++reads;
        return journal_->activityPage(query, cursor, limit);
    }
    vandrel::EventStream<vandrel::ActivityChange> activityChanges() override {
        auto [stream, writer] =
            vandrel::EventStream<vandrel::ActivityChange>::make(vandrel::BufferingPolicy::keepNewest(1));
        std::lock_guard lock(mutex_);
        writers_.push_back(std::move(writer));
        return std::move(stream);
    }
    void signalChange() {
        std::lock_guard lock(mutex_);
        for (auto& writer : writers_) {
            (void)writer.yield({});
        }
    }

    std::atomic<int> reads{0};

private:
    std::shared_ptr<vandrel::FileOperationJournal> journal_;
    std::mutex mutex_;
    std::vector<vandrel::EventStreamWriter<vandrel::ActivityChange>> writers_;
};

double secondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    const fs::path folder = fs::temp_directory_path() / ("vandrel-bench-activity-" + std::to_string(::getpid()));
    try {
        fs::create_directories(folder);
        const fs::path file = folder / "operation-journal.json";
        writeJournal(file, recordCount);
        auto fileJournal = std::make_shared<vandrel::FileOperationJournal>(file, recordCount, 30);
        if (fileJournal->activityPage({}, std::nullopt, 1).totalCount != recordCount) {
            throw std::runtime_error("the journal did not keep every record");
        }
        auto journal = std::make_shared<CountingJournal>(fileJournal);
        std::printf("journal of %d records, capacity %d; the window reads the newest %lld\n\n", recordCount,
                    recordCount, static_cast<long long>(vandrel::ActivityRecoveryStore::pageLimit));

        std::vector<double> pageReads;
        std::vector<double> shows;
        std::vector<double> keystrokes;
        bool widgetCountKept = true;
        int readsAfter = 0;
        for (int round = 0; round < rounds; ++round) {
            // The page read as the application makes it: on a worker of the shared pool, waited for.
            const auto readPage = [&] {
                std::mutex mutex;
                std::condition_variable done;
                std::optional<double> elapsed;
                std::size_t size = 0;
                vandrel::WorkerPool::shared().submit([&] {
                    QElapsedTimer timer;
                    timer.start();
                    const vandrel::ActivityPage page =
                        fileJournal->activityPage(vandrel::ActivityQuery::all(), std::nullopt,
                                                  vandrel::ActivityRecoveryStore::pageLimit);
                    const double seconds = secondsOf(timer);
                    std::lock_guard lock(mutex);
                    size = page.records.size();
                    elapsed = seconds;
                    done.notify_all();
                });
                std::unique_lock lock(mutex);
                done.wait(lock, [&] { return elapsed.has_value(); });
                pageReads.push_back(*elapsed);
                if (size != 500) {
                    throw std::runtime_error("the page does not hold 500 records");
                }
            };
            if (round % 2 == 1) {
                readPage();
            }
            vandrel::VandrelDependencies dependencies;
            dependencies.activityJournal = journal;
            QElapsedTimer timer;
            timer.start();
            auto window = std::make_unique<vandrel::ActivityRecoveryWindow>(dependencies, [](const vandrel::FileURL&) {});
            vandrel::ActivityTable& table = *window->findChild<vandrel::ActivityTable*>("vandrel.activity.table");
            // A paint of the table's rows once the table holds rows.
            vandrel::bench::PaintWatch paints;
            paints.shows = [&table](QObject*) { return table.model()->rowCount() > 0; };
            table.viewport()->installEventFilter(&paints);
            window->resize(1100, 760);
            window->show();
            awaitCondition([&] { return paints.painted; }, "the first rows painted");
            shows.push_back(secondsOf(timer));
            if (round % 2 == 0) {
                readPage();
            }
            vandrel::ActivityRecoveryView& view = *window->view();
            awaitCondition([&] { return !view.store().isLoading(); }, "the first read applied");
            const auto widgets = table.findChildren<QWidget*>().size();

            // One keystroke: the rows narrow to the records whose text holds the digits typed.
            const QString query = QString::number(round % 9 + 1) + QStringLiteral("7");
            view.searchField()->setText(query.left(1));
            awaitCondition([&] { return table.tableModel().rowCount() > 0; }, "the first search applied");
            QApplication::processEvents();
            const int before = table.tableModel().rowCount();
            paints.painted = false;
            QElapsedTimer keystroke;
            keystroke.start();
            view.searchField()->setText(query);
            awaitCondition([&] { return paints.painted && table.tableModel().rowCount() != before; },
                           "the narrowed rows painted");
            keystrokes.push_back(secondsOf(keystroke));

            // A burst of change signals.
            awaitCondition([&] { return !view.store().isLoading(); }, "the reads settled");
            const int readsBefore = journal->reads;
            for (int signal = 0; signal < changeSignals; ++signal) {
                journal->signalChange();
            }
            const std::int64_t started = view.store().journalReadCount();
            awaitCondition([&] { return view.store().journalReadCount() > started && !view.store().isLoading(); },
                           "the reads after the signals");
            // Later notifications of the burst may still be queued: let them arrive.
            for (int turn = 0; turn < 50; ++turn) {
                QApplication::processEvents();
            }
            awaitCondition([&] { return !view.store().isLoading(); }, "the reads after the signals settled");
            readsAfter = std::max(readsAfter, journal->reads - readsBefore);
            widgetCountKept = widgetCountKept && table.findChildren<QWidget*>().size() == widgets;
            window->close();
            window.reset();
            QApplication::processEvents();
            std::printf("round %d: shown to rows painted %.4f s, page read %.4f s, keystroke %.4f s\n", round,
                        shows.back(), pageReads.back(), keystrokes.back());
        }
        const double page = median(pageReads);
        const double showRatio = median(shows) / page;
        const double keystrokeRatio = median(keystrokes) / page;
        std::printf("\nmedians of %d rounds\n", rounds);
        std::printf("window shown to first rows painted: %.4f s, page read %.4f s, ratio %.3f (bound %.1f)%s\n",
                    median(shows), page, showRatio, showBound, showRatio > showBound ? "  OVER THE BOUND" : "");
        std::printf("search keystroke to rows painted: %.4f s, ratio %.3f (bound %.1f)%s\n", median(keystrokes),
                    keystrokeRatio, keystrokeBound, keystrokeRatio > keystrokeBound ? "  OVER THE BOUND" : "");
        std::printf("reads after %d change signals: at most %d (bound %d)%s\n", changeSignals, readsAfter,
                    readsAfterSignals, readsAfter > readsAfterSignals ? "  OVER THE BOUND" : "");
        std::printf("table widget count kept: %s\n", widgetCountKept ? "yes" : "NO");
        if (showRatio > showBound || keystrokeRatio > keystrokeBound || readsAfter > readsAfterSignals ||
            !widgetCountKept) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
