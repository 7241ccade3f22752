// The rebase preview sheet of a repository with 20,000 remote branches (on 200 commits), offscreen with
// its real widgets, against `git for-each-ref --format='%(refname) %(objectname)' refs/heads refs/remotes`
// on the same repository (the names and objects the target list shows):
// - one keystroke in the target search until the list shows its new rows, painted: at most 0.1 times.
// The two sides alternate which goes first. The repository is made in a temporary folder and removed
// after. Exits 1 when the bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_rebase_targets   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Merge/RebaseOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::median;
using vandrel::bench::seconds;
namespace fs = std::filesystem;

constexpr int branchCount = 20'000;
constexpr int commitCount = 200;
constexpr double keystrokeBound = 0.1;
constexpr int keystrokes = 12;

// Whether the watched widget was painted since the last reset.
class PaintWatch final : public QObject {
public:
    QObject* watched = nullptr;
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object == watched) {
            painted = true;
        }
        return QObject::eventFilter(object, event);
    }
};

// main as a line of commits, and the remote branches spread over them.
std::string importStream() {
    std::string stream;
    const std::string who = " Bench <bench@example.com> 1700000000 +0000\n";
    for (int commit = 1; commit <= commitCount; ++commit) {
        const std::string message = "Commit " + std::to_string(commit) + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(commit) + "\ncommitter" + who + "data " +
                  std::to_string(message.size()) + "\n" + message;
        if (commit > 1) {
            stream += "from :" + std::to_string(commit - 1) + "\n";
        }
        stream += "M 100644 inline file.txt\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    }
    for (int branch = 0; branch < branchCount; ++branch) {
        const std::string name = (branch % 2 == 0 ? "feature/topic-" : "release-") + std::to_string(branch);
        stream += "reset refs/remotes/origin/" + name + "\nfrom :" + std::to_string(1 + branch % commitCount) + "\n\n";
    }
    return stream;
}

void sendKey(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

struct RebaseWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::RebasePreviewSheet* sheet = nullptr;
    PaintWatch paints;

    RebaseWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
                 bool hasLFS) {
        session = vandrel::RepositorySession::make(
            *vandrel::FileURL::fromPath(repository.string()),
            vandrel::GitBackendDescriptor::makeSystem(*vandrel::FileURL::fromPath(git.string()), {2, 39, 0},
                                                      hasLFS),
            vandrel::RepositorySession::Dependencies{.executor = vandrel::bench::applicationExecutor(environment)});
        store = vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }, "the store");
        awaitCondition([&] { return rebase().targetCandidates().size() == static_cast<std::size_t>(branchCount); },
                       "the targets");
        theme.attach(&host);
        host.resize(1200, 800);
        host.show();
        rebase().presentPreview(std::nullopt);
        sheet = new vandrel::RebasePreviewSheet(store, rebase(), &host);
        sheet->show();
        QApplication::instance()->installEventFilter(&paints);
        awaitCondition([&] { return !rebase().isPreviewLoading(); }, "the first preview");
        settle();
    }
    ~RebaseWindow() {
        QApplication::instance()->removeEventFilter(&paints);
        delete sheet;
        store->close();
        session->close();
    }
    RebaseWindow(const RebaseWindow&) = delete;
    RebaseWindow& operator=(const RebaseWindow&) = delete;

    vandrel::RepositoryRebaseStore& rebase() const { return *store->rebase(); }

    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // One key into the search field until the list shows what it now matches.
    double searchKeystroke(Qt::Key key, const QString& text) {
        settle();
        QLineEdit* field = sheet->search();
        field->setFocus();
        paints.watched = sheet->list()->viewport();
        paints.painted = false;
        const int before = sheet->model()->rowCount();
        const BenchClock::time_point start = BenchClock::now();
        sendKey(field, key, text);
        awaitCondition([&] { return paints.painted && sheet->model()->rowCount() != before; }, "the search painted");
        return seconds(BenchClock::now() - start);
    }
};

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    try {
        vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
        const fs::path git = vandrel::bench::findGit(environment);
        const bool hasLFS = vandrel::bench::gitHasLFS(git);
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-rebase-targets");
        const fs::path repository = folder.path() / "repository";
        fs::create_directories(repository);
        const auto run = [&](std::vector<std::string> arguments) {
            return vandrel::bench::runBare({.executable = git,
                                            .arguments = std::move(arguments),
                                            .environment = environment,
                                            .workingDirectory = repository});
        };
        (void)run({"init", "--quiet", "--initial-branch=main"});
        const fs::path stream = folder.path() / "import.stream";
        {
            std::ofstream file(stream, std::ios::binary);
            file << importStream();
        }
        (void)vandrel::bench::runBare({.executable = "/bin/sh",
                                       .arguments = {"-c", "\"$0\" fast-import --quiet < \"$1\"", git.string(),
                                                     stream.string()},
                                       .environment = environment,
                                       .workingDirectory = repository});
        (void)run({"reset", "--quiet", "--hard", "main"});
        (void)run({"remote", "add", "origin", (folder.path() / "absent").string()});
        (void)run({"pack-refs", "--all"});
        const vandrel::ProcessLaunch forEachRef{
            .executable = git,
            .arguments = {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/remotes"},
            .environment = environment,
            .workingDirectory = repository};
        std::printf("%d remote branches on %d commits, packed\nbaseline: git for-each-ref --format='%%(refname) "
                    "%%(objectname)' refs/heads refs/remotes\n\n",
                    branchCount, commitCount);

        RebaseWindow window(repository, git, environment, hasLFS);
        std::vector<double> searchOurs, gitTimes;
        const auto gitRun = [&] {
            const BenchClock::time_point start = BenchClock::now();
            vandrel::bench::drainBare(forEachRef);
            gitTimes.push_back(seconds(BenchClock::now() - start));
        };
        for (int round = 0; round <= rounds; ++round) {
            const bool gitFirst = round % 2 == 0;
            if (gitFirst) {
                gitRun();
            }
            // Keystrokes that each change the rows: "1", then back to empty.
            std::vector<double> searches;
            for (int key = 0; key < keystrokes / 2; ++key) {
                searches.push_back(window.searchKeystroke(Qt::Key_1, QStringLiteral("1")));
                searches.push_back(window.searchKeystroke(Qt::Key_Backspace, QString()));
            }
            if (!gitFirst) {
                gitRun();
            }
            if (round == 0) {
                gitTimes.clear();
                continue;
            }
            searchOurs.push_back(median(searches));
            std::printf("round %d: search key %.5f s (git %.4f s)\n", round, median(searches), gitTimes.back());
        }
        const double ours = median(searchOurs);
        const double gitMedian = median(gitTimes);
        const double ratio = ours / gitMedian;
        std::printf("\nmedians of %d rounds\nsearch keystroke to the rows painted: %.5f s, git %.4f s, ratio %.3f "
                    "(bound %.2f)%s\n",
                    rounds, ours, gitMedian, ratio, keystrokeBound, ratio > keystrokeBound ? "  OVER THE BOUND" : "");
        if (ratio > keystrokeBound) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
