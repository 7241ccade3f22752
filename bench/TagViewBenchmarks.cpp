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

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Tags/TagViews.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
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

constexpr int tagCount = 20'000;
constexpr int commitCount = 200;
constexpr double openBound = 1.2;
constexpr double keystrokeBound = 0.05;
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

// The history and its tags, written by one fast-import: commit i is on main, tag i names commit
// i % commitCount, annotated when i is even.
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
    for (int tag = 0; tag < tagCount; ++tag) {
        const int commit = 1 + tag % commitCount;
        const std::string name = (tag % 3 == 0 ? "v" + std::to_string(tag / 1000) + "." + std::to_string(tag % 1000)
                                               : "release-" + std::to_string(tag));
        if (tag % 2 == 0) {
            const std::string message = "Release " + name + "\n";
            stream += "tag " + name + "\nfrom :" + std::to_string(commit) + "\ntagger" + who + "data " +
                      std::to_string(message.size()) + "\n" + message;
        } else {
            stream += "reset refs/tags/" + name + "\nfrom :" + std::to_string(commit) + "\n\n";
        }
    }
    return stream;
}

void sendKey(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

struct TagWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    QStackedWidget* stack = nullptr;
    QWidget* other = nullptr;
    vandrel::TagListView* list = nullptr;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    PaintWatch paints;

    TagWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
              bool hasLFS) {
        session = vandrel::RepositorySession::make(
            *vandrel::FileURL::fromPath(repository.string()),
            vandrel::GitBackendDescriptor::makeSystem(*vandrel::FileURL::fromPath(git.string()), {2, 39, 0},
                                                      hasLFS),
            vandrel::RepositorySession::Dependencies{.executor = vandrel::bench::applicationExecutor(environment)});
        store = vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }, "the store");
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
        settle();
    }
    ~TagWindow() {
        QApplication::instance()->removeEventFilter(&paints);
        store->close();
        session->close();
    }
    TagWindow(const TagWindow&) = delete;
    TagWindow& operator=(const TagWindow&) = delete;

    vandrel::RepositoryTagStore& tags() const { return *store->subStores().tags; }

    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Until the list's viewport has been painted showing `rows` rows.
    void awaitListPainted(int rows) {
        paints.watched = list->list()->viewport();
        awaitCondition([&] { return paints.painted && list->model()->rowCount() == rows; }, "the list painted");
    }

    // The section shown for the first time: its list column made and painted. Drops an earlier column.
    double firstOpening() {
        stack->setCurrentWidget(other);
        if (list != nullptr) {
            delete list;
            list = nullptr;
        }
        settle();
        const int reads = tags().sessionCallCount();
        paints.painted = false;
        const BenchClock::time_point start = BenchClock::now();
        store->selectSection(vandrel::RepositorySection::tags);
        list = new vandrel::TagListView(store, stack);
        stack->addWidget(list);
        stack->setCurrentWidget(list);
        paints.watched = list->list()->viewport();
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
        settle();
        const int reads = tags().sessionCallCount();
        paints.watched = list->list()->viewport();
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
    double searchKeystroke(Qt::Key key, const QString& text) {
        settle();
        QLineEdit* field = list->search();
        field->setFocus();
        paints.watched = list->list()->viewport();
        paints.painted = false;
        // Each keystroke of the benchmark changes how many tags match.
        const int before = list->model()->rowCount();
        const BenchClock::time_point start = BenchClock::now();
        sendKey(field, key, text);
        awaitCondition([&] { return paints.painted && list->model()->rowCount() != before; }, "the search painted");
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
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-tags");
        const fs::path repository = folder.path() / "repository";
        fs::create_directories(repository);
        const auto run = [&](std::vector<std::string> arguments) {
            return vandrel::bench::runBare({.executable = git,
                                            .arguments = std::move(arguments),
                                            .environment = environment,
                                            .workingDirectory = repository});
        };
        (void)run({"init", "--quiet", "--initial-branch=main"});
        // The bare runner gives its children no input, so the stream goes in through a file.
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
        (void)run({"pack-refs", "--all"});
        const vandrel::ProcessLaunch forEachRef{
            .executable = git,
            .arguments = {"for-each-ref", "--format=%(refname) %(objectname)", "refs/tags"},
            .environment = environment,
            .workingDirectory = repository};
        std::printf("%d tags on %d commits, packed\nbaseline: git for-each-ref --format='%%(refname) "
                    "%%(objectname)' refs/tags\n\n",
                    tagCount, commitCount);

        TagWindow window(repository, git, environment, hasLFS);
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
            TagWindow::settle();
            std::vector<double> names;
            const QString typed = QStringLiteral("candidate-name");
            for (int key = 0; key < keystrokes; ++key) {
                const QString character = typed.mid(key, 1);
                window.paints.watched =
                    editor->findChild<vandrel::TagValue*>(QStringLiteral("vandrel.tag.finalName"))->valueLabel();
                window.paints.painted = false;
                const std::string expected = (typed.left(key + 1)).toStdString();
                const BenchClock::time_point start = BenchClock::now();
                sendKey(editor->nameField(), Qt::Key_A, character);
                awaitCondition([&] { return window.paints.painted && window.tags().creationName() == expected; },
                               "the name judged");
                names.push_back(seconds(BenchClock::now() - start));
                TagWindow::settle();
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
