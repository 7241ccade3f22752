// The rebase preview sheet of a repository with 20,000 remote branches (on 200 commits), offscreen with
// its real widgets, against `git for-each-ref --format='%(refname) %(objectname)' refs/heads refs/remotes`
// on the same repository (the names and objects the target list shows):
// - one keystroke in the target search until the list shows its new rows, painted: at most 0.1 times.
// The two sides alternate which goes first. The repository is made in a temporary folder and removed
// after. Exits 1 when the bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_rebase_targets   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Merge/RebaseOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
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

// main as a line of commits, and the remote branches spread over them.
std::string importStream() {
    std::string stream = vandrel::bench::commitLineStream(commitCount);
    for (int branch = 0; branch < branchCount; ++branch) {
        const std::string name = (branch % 2 == 0 ? "feature/topic-" : "release-") + std::to_string(branch);
        stream += "reset refs/remotes/origin/" + name + "\nfrom :" + std::to_string(1 + branch % commitCount) + "\n\n";
    }
    return stream;
}

struct RebaseWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::RebasePreviewSheet* sheet = nullptr;
    vandrel::bench::PaintWatch paints;

    RebaseWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
                 bool hasLFS) {
        session = vandrel::bench::openSession(repository, git, environment, hasLFS);
        store = vandrel::bench::startedStore({.session = session});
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
        vandrel::bench::settleEvents();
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

    // One key into the search field until the list shows what it now matches.
    double searchKeystroke(Qt::Key key, const QString& text) {
        return vandrel::bench::searchKeystroke(sheet->search(), sheet->list()->viewport(), *sheet->model(),
                                               paints, key, text);
    }
};

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-rebase-targets");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        const bool hasLFS = vandrel::bench::gitHasLFS(git.git());
        git.importPacked(importStream(), folder.path() / "import.stream");
        (void)git({"remote", "add", "origin", (folder.path() / "absent").string()});
        const vandrel::ProcessLaunch forEachRef =
            git.launch({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/remotes"});
        std::printf("%d remote branches on %d commits, packed\nbaseline: git for-each-ref --format='%%(refname) "
                    "%%(objectname)' refs/heads refs/remotes\n\n",
                    branchCount, commitCount);

        RebaseWindow window(git.repository(), git.git(), git.environment(), hasLFS);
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
