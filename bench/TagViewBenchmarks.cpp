// The Tags section of a repository with 20,000 tags (half annotated, half lightweight, on 200 commits),
// offscreen with its real widgets, against `git for-each-ref --format='%(refname) %(objectname)'
// refs/tags` on the same repository (the name and object the list shows; the short form of the name is
// left out because Git's own shortening costs several times the listing):
// - opening the Tags section for the first time (the list column made over the tags the window has
//   already read) until the list's rows are painted: at most 1.2 times;
// - opening it again after another section was shown, until painted: at most 1.2 times;
// - one keystroke in the search field until the list shows the new rows: at most 0.05 times;
// - one keystroke in the tag editor's name field until the editor shows its judgement: at most 0.05 times.
// Opening the section must not ask the session for anything: the tag store's reads are counted. The two
// sides alternate which goes first. The repository is made in a temporary folder and removed after.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_tag_view   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Tags/TagViews.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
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

constexpr int tagCount = 20'000;
constexpr int commitCount = 200;
constexpr double openBound = 1.2;
constexpr double keystrokeBound = 0.05;
constexpr int keystrokes = 12;

// The history and its tags, written by one fast-import: commit i is on main, tag i names commit
// i % commitCount, annotated when i is even.
std::string importStream() {
    std::string stream = vandrel::bench::commitLineStream(commitCount);
    for (int tag = 0; tag < tagCount; ++tag) {
        const int commit = 1 + tag % commitCount;
        std::string name;
        if (tag % 3 == 0) {
            name.append("v")
                .append(std::to_string(tag / 1000))
                .append(".")
                .append(std::to_string(tag % 1000));
        } else {
            name.append("release-").append(std::to_string(tag));
        }
        if (tag % 2 == 0) {
            const std::string message = "Release " + name + "\n";
            stream += "tag " + name + "\nfrom :" + std::to_string(commit) + "\ntagger" +
                      vandrel::bench::fastImportPerson + "data " + std::to_string(message.size()) + "\n" +
                      message;
        } else {
            stream += "reset refs/tags/" + name + "\nfrom :" + std::to_string(commit) + "\n\n";
        }
    }
    return stream;
}

struct TagWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    QStackedWidget* stack = nullptr;
    QWidget* other = nullptr;
    vandrel::TagListView* list = nullptr;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::bench::PaintWatch paints;

    TagWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
              bool hasLFS) {
        session = vandrel::bench::openSession(repository, git, environment, hasLFS);
        store = vandrel::bench::startedStore({.session = session});
        awaitCondition([&] { return tags().references().size() == static_cast<std::size_t>(tagCount); }, "the tags");
        theme.attach(&host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(&host);
        other = new QLabel(QStringLiteral("History"), stack);
        stack->addWidget(other);
        layout->addWidget(stack);
        host.resize(360, 820);
        host.show();
        QApplication::instance()->installEventFilter(&paints);
        vandrel::bench::settleEvents();
    }
    ~TagWindow() {
        QApplication::instance()->removeEventFilter(&paints);
        store->close();
        session->close();
    }
    TagWindow(const TagWindow&) = delete;
    TagWindow& operator=(const TagWindow&) = delete;

    vandrel::RepositoryTagStore& tags() const { return *store->subStores().tags; }

    // Until the list's viewport has been painted showing `rows` rows.
    void awaitListPainted(int rows) {
        paints.watch(list->list()->viewport());
        awaitCondition([&] { return paints.painted && list->model()->rowCount() == rows; }, "the list painted");
    }

    // The section shown for the first time: its list column made and painted. Drops an earlier column.
    double firstOpening() {
        stack->setCurrentWidget(other);
        if (list != nullptr) {
            delete list;
            list = nullptr;
        }
        vandrel::bench::settleEvents();
        const int reads = tags().sessionCallCount();
        paints.painted = false;
        const BenchClock::time_point start = BenchClock::now();
        store->selectSection(vandrel::RepositorySection::tags);
        list = new vandrel::TagListView(store, stack);
        stack->addWidget(list);
        stack->setCurrentWidget(list);
        paints.watch(list->list()->viewport());
        awaitListPainted(tagCount);
        const double elapsed = seconds(BenchClock::now() - start);
        if (tags().sessionCallCount() != reads) {
            throw std::runtime_error("opening the Tags section read from the session");
        }
        return elapsed;
    }

    double reopening() {
        store->selectSection(vandrel::RepositorySection::history);
        stack->setCurrentWidget(other);
        vandrel::bench::settleEvents();
        const int reads = tags().sessionCallCount();
        paints.watch(list->list()->viewport());
        paints.painted = false;
        const BenchClock::time_point start = BenchClock::now();
        store->selectSection(vandrel::RepositorySection::tags);
        stack->setCurrentWidget(list);
        awaitListPainted(tagCount);
        const double elapsed = seconds(BenchClock::now() - start);
        if (tags().sessionCallCount() != reads) {
            throw std::runtime_error("reopening the Tags section read from the session");
        }
        return elapsed;
    }

    // One key into the search field until the list shows what it now matches.
    // Each keystroke of the benchmark changes how many tags match.
    double searchKeystroke(Qt::Key key, const QString& text) {
        return vandrel::bench::searchKeystroke(list->search(), list->list()->viewport(), *list->model(),
                                               paints, key, text);
    }
};

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-tags");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        const bool hasLFS = vandrel::bench::gitHasLFS(git.git());
        git.importPacked(importStream(), folder.path() / "import.stream");
        const vandrel::ProcessLaunch forEachRef =
            git.launch({"for-each-ref", "--format=%(refname) %(objectname)", "refs/tags"});
        std::printf("%d tags on %d commits, packed\nbaseline: git for-each-ref --format='%%(refname) "
                    "%%(objectname)' refs/tags\n\n",
                    tagCount, commitCount);

        TagWindow window(git.repository(), git.git(), git.environment(), hasLFS);
        std::vector<double> firstOurs, firstGit, againOurs, againGit, searchOurs, nameOurs, gitTimes;
        const auto gitRun = [&] {
            const BenchClock::time_point start = BenchClock::now();
            vandrel::bench::drainBare(forEachRef);
            const double elapsed = seconds(BenchClock::now() - start);
            gitTimes.push_back(elapsed);
            return elapsed;
        };
        for (int round = 0; round <= rounds; ++round) {
            const bool gitFirst = round % 2 == 0;
            double first = 0;
            double firstBare = gitFirst ? gitRun() : 0;
            first = window.firstOpening();
            if (!gitFirst) {
                firstBare = gitRun();
            }
            double againBare = gitFirst ? gitRun() : 0;
            const double again = window.reopening();
            if (!gitFirst) {
                againBare = gitRun();
            }
            // Keystrokes that each change the rows: "1", "2", then back to "1", then empty again.
            std::vector<double> searches;
            for (int key = 0; key < keystrokes / 2; ++key) {
                searches.push_back(window.searchKeystroke(Qt::Key_1, QStringLiteral("1")));
                searches.push_back(window.searchKeystroke(Qt::Key_Backspace, QString()));
            }
            // The editor over the same store: names typed one character at a time, none of them taken.
            window.tags().presentCreate(vandrel::TagDraft{}, false);
            auto* editor = new vandrel::TagEditor(window.tags(), &window.host);
            editor->show();
            awaitCondition([&] { return window.tags().creationPreview().has_value(); }, "the creation preview");
            vandrel::bench::settleEvents();
            std::vector<double> names;
            const QString typed = QStringLiteral("candidate-name");
            for (int key = 0; key < keystrokes; ++key) {
                const QString character = typed.mid(key, 1);
                window.paints.watch(
                    editor->findChild<vandrel::TagValue*>(QStringLiteral("vandrel.tag.finalName"))
                        ->valueLabel());
                window.paints.painted = false;
                const std::string expected = (typed.left(key + 1)).toStdString();
                const BenchClock::time_point start = BenchClock::now();
                vandrel::bench::sendKey(editor->nameField(), Qt::Key_A, character);
                awaitCondition([&] { return window.paints.painted && window.tags().creationName() == expected; },
                               "the name judged");
                names.push_back(seconds(BenchClock::now() - start));
                vandrel::bench::settleEvents();
            }
            window.tags().dismissCreate();
            delete editor;
            if (round == 0) {
                continue;
            }
            firstOurs.push_back(first);
            firstGit.push_back(firstBare);
            againOurs.push_back(again);
            againGit.push_back(againBare);
            searchOurs.push_back(median(searches));
            nameOurs.push_back(median(names));
            std::printf("round %d: first opening %.4f s (git %.4f s), reopening %.4f s (git %.4f s), search key "
                        "%.5f s, name key %.5f s\n",
                        round, first, firstBare, again, againBare, median(searches), median(names));
        }
        const double gitMedian = median(gitTimes);
        const auto report = [&](const char* what, double ours, double git, double bound) {
            const double ratio = ours / git;
            std::printf("%s: %.5f s, git %.4f s, ratio %.3f (bound %.2f)%s\n", what, ours, git, ratio, bound,
                        ratio > bound ? "  OVER THE BOUND" : "");
            if (ratio > bound) {
                status = 1;
            }
        };
        std::printf("\nmedians of %d rounds\n", rounds);
        report("first opening to the list painted", median(firstOurs), median(firstGit), openBound);
        report("reopening to the list painted", median(againOurs), median(againGit), openBound);
        report("search keystroke to the rows painted", median(searchOurs), gitMedian, keystrokeBound);
        report("name keystroke to the judgement painted", median(nameOurs), gitMedian, keystrokeBound);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
