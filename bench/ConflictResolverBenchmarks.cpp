// The conflict resolver on a generated 100,000-line file that a real `git merge` left with 1,000
// conflict blocks, offscreen, with real widgets over a real session's store:
// - choosing the file until a key typed into the Result lands in its text, against `git diff -- <file>`
//   in the same repository: at most 1.5 times; printed beside it, reading the conflict document, the
//   floor under it, and filling one QTextDocument with the file, which the Result's editor does while it
//   already takes typing; until the marker count is shown and the Result editor has painted the file,
//   until the Result holds its document, and until every editor holds its document;
// - a keystroke in the Result until its rescan has finished, at most a tenth of that `git diff`;
// - Next Marker clicked until the last block is revealed: the click that reveals it at most a tenth of
//   that `git diff`; the first counted round clicks through every marker from the first and prints the
//   whole walk and its slowest click beside it.
// Both sides run in one process, alternating which goes first, after a warm-up round that is not
// counted. Between rounds the resolver shows a second, small conflicted file.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_conflict_resolver   (VANDREL_BENCH_ROUNDS sets the rounds, 3 by default)

#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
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

constexpr int lineCount = 100'000;
constexpr int blockCount = 1'000;
// Every block is an "<<<<<<<", a "=======" and a ">>>>>>>" line.
constexpr int markerCount = blockCount * 3;
const std::string bigFile = "big.txt";
const std::string smallFile = "small.txt";
constexpr double openBound = 1.5;

enum class Side { base, ours, theirs };

// One line in every hundred (the 50th of each) differs on the two sides, so the blocks stay apart.
void writeLines(const fs::path& path, Side side) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int line = 1; line <= lineCount; ++line) {
        out << "line " << line;
        if (line % (lineCount / blockCount) == lineCount / blockCount / 2) {
            out << (side == Side::ours ? " ours" : side == Side::theirs ? " theirs" : "");
        }
        out << '\n';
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

// The program's Qt timers, whose due calls the benchmark can also run at once, as the tests advance
// their manual clock: the edit debounce of the Result is a fixed wait of the user's, not work, and is
// brought forward rather than timed. Every other wait of the store runs on its real timer.
class AdvancingScheduler final : public vandrel::RepositoryStoreScheduler {
public:
    Clock::time_point now() const override { return Clock::now() + offset_; }

    std::shared_ptr<vandrel::ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                     std::function<void()> work) override {
        std::erase_if(waiting_, [](const std::shared_ptr<Waiting>& waiting) {
            return waiting->hasRun || waiting->call.expired();
        });
        auto call = std::make_shared<vandrel::ScheduledCall>();
        auto waiting = std::make_shared<Waiting>(Waiting{.due = now() + delay, .call = call, .work = std::move(work)});
        waiting->timer = timers_->schedule(delay, [entry = std::weak_ptr<Waiting>(waiting)] {
            if (const auto live = entry.lock()) {
                live->run();
            }
        });
        waiting_.push_back(std::move(waiting));
        return call;
    }

    // Runs now, in the order they fall due, the calls due within `duration`, and moves the clock on.
    void advance(std::chrono::milliseconds duration) {
        offset_ += duration;
        std::vector<std::shared_ptr<Waiting>> due;
        for (const auto& waiting : waiting_) {
            if (!waiting->hasRun && waiting->due <= now()) {
                due.push_back(waiting);
            }
        }
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        for (const auto& waiting : due) {
            waiting->run();
        }
    }

private:
    struct Waiting {
        Clock::time_point due;
        std::weak_ptr<vandrel::ScheduledCall> call;
        std::function<void()> work;
        std::shared_ptr<vandrel::ScheduledCall> timer{};
        bool hasRun = false;

        void run() {
            if (hasRun) {
                return;
            }
            hasRun = true;
            timer.reset();
            const auto live = call.lock();
            if (live && !live->isCancelled()) {
                // The work may schedule again, and so drop this entry: it runs from a copy.
                const std::function<void()> copy = work;
                copy();
            }
        }
    };

    std::shared_ptr<vandrel::RepositoryStoreScheduler> timers_ = vandrel::RepositoryStoreScheduler::qtTimers();
    Clock::duration offset_{};
    std::vector<std::shared_ptr<Waiting>> waiting_;
};

// Counts the paint events of the Result editor's viewport that draw the big file while `counted` holds,
// wherever the resolver rebuilt the editor: drawn while its document is made or from the document.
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

// The work no resolver can skip: reading the conflicted file's versions and index entries as the store
// does, and, for an editor built on a QTextDocument, filling one with the file.
double timeRead(vandrel::RepositorySession& session) {
    return seconds(timed([&] {
        const vandrel::ConflictDocument document =
            session.readConflictDocument(vandrel::RepositoryPath::fromText(bigFile), std::nullopt);
        if (document.workingTree.value_or(std::vector<std::uint8_t>{}).empty()) {
            throw std::runtime_error("the conflict document has no working file");
        }
    }));
}

double timeFill(const vandrel::ConflictTextView& editor, const std::string& working) {
    const vandrel::ConflictEditorText form(QString::fromStdString(working));
    return seconds(timed([&] {
        QTextDocument document;
        document.setDefaultFont(editor.document()->defaultFont());
        document.setDocumentMargin(editor.document()->documentMargin());
        document.setDefaultTextOption(editor.document()->defaultTextOption());
        document.setPlainText(form.editorText());
        if (document.blockCount() <= lineCount) {
            throw std::runtime_error("the document holds too few lines");
        }
    }));
}

std::string markersText(int count) {
    return std::to_string(count) + (count == 1 ? " marker" : " markers");
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(3);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-conflict-resolver");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        generateConflict(git);
        const std::string working = [&] {
            std::ifstream in(git.repository() / bigFile, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        if (std::count(working.begin(), working.end(), '\n') < lineCount + markerCount ||
            working.find("<<<<<<<") == std::string::npos) {
            throw std::runtime_error("the merge left no conflict markers in " + bigFile);
        }

        const auto session = vandrel::bench::openSession(git, vandrel::bench::gitHasLFS(git.git()));
        const auto scheduler = std::make_shared<AdvancingScheduler>();
        vandrel::RepositoryStoreConfiguration configuration{.session = session};
        configuration.scheduler = scheduler;
        const auto store = vandrel::bench::startedStore(std::move(configuration));

        vandrel::ConflictResolverView resolver(store);
        resolver.resize(1400, 900);
        resolver.show();
        QCoreApplication::processEvents();
        const auto label = [&](const char* name) {
            // The editors, and the count with them, are built for the first document shown.
            auto* found = resolver.findChild<QLabel*>(QString::fromLatin1(name));
            return found != nullptr ? found->text().toStdString() : std::string();
        };
        const auto showsCount = [&](int count) {
            return !store->isRefreshingConflict() && !resolver.markerNavigation().isScanning() &&
                   label("vandrel.conflict.markerCount") == markersText(count);
        };
        const auto choose = [&](const std::string& path) {
            store->selectChange(
                vandrel::ChangeSelection{.path = vandrel::RepositoryPath::fromText(path), .staged = false});
        };
        ResultPaints paints(resolver, [&] { return label("vandrel.conflict.markerCount") == markersText(markerCount); });
        const auto editorsLoaded = [&] {
            const QList<vandrel::ConflictTextView*> editors = resolver.findChildren<vandrel::ConflictTextView*>();
            return std::none_of(editors.begin(), editors.end(),
                                [](const vandrel::ConflictTextView* editor) { return editor->isLoading(); });
        };

        const auto timeGit = [&] {
            return seconds(timed([&] {
                // The combined diff of the unmerged file: every block with its context.
                const std::string diff = git({"diff", "--", bigFile});
                if (diff.rfind("diff --cc ", 0) != 0 ||
                    diff.size() < static_cast<std::size_t>(blockCount) * 3 * sizeof("line 100000")) {
                    throw std::runtime_error("git diff printed too little");
                }
            }));
        };

        std::vector<double> bare;
        std::vector<double> opens;
        std::vector<double> paintings;
        std::vector<double> documents;
        std::vector<double> settles;
        std::vector<double> reads;
        std::vector<double> fills;
        std::vector<double> keystrokes;
        std::vector<double> lastClicks;
        double walkTime = 0;
        double slowestClick = 0;
        for (int round = 0; round <= rounds; ++round) {
            choose(smallFile);
            awaitCondition([&] { return showsCount(3) && store->conflictDocument() &&
                                        store->conflictDocument()->path.text() == smallFile; },
                           "the small file");

            // (1) Choosing the file. The end is the first pass of the event loop at which a key typed into
            // the Result lands in its text: the editor takes edits (enabled and editable, its document
            // made or still being made) and a key sent to it there and then changes the Result. The
            // key is tried once the file has been seen: once the label shows the whole count and the
            // Result editor's viewport has received, since the count was shown, a paint event of its own
            // making that drew the file's lines (the paint the window does by itself, which is what
            // reaches the screen; nothing is repainted or laid out on the benchmark's behalf), the moment
            // printed beside it. The key types over the first marker, which the Result selects; once the
            // Result holds its document (printed beside), that document holds the key, and its undo
            // brings the working file back, with no further undo left to empty the Result. Beside it:
            // until every editor holds its document.
            double paintedTime = 0;
            double documentTime = 0;
            double settledTime = 0;
            const auto takesEdits = [&] {
                vandrel::ConflictTextView* editor = resolver.resultEditor();
                if (editor == nullptr || !editor->isEnabled() || !editor->takesEdits()) {
                    return false;
                }
                QTest::keyClick(editor, Qt::Key_X);
                return store->conflictResult() != working;
            };
            const auto timeOpen = [&] {
                const int paintsBefore = paints.paints;
                const BenchClock::time_point chosen = BenchClock::now();
                choose(bigFile);
                awaitCondition(
                    [&] {
                        if (paintedTime == 0 && showsCount(markerCount) && paints.paints > paintsBefore) {
                            paintedTime = seconds(BenchClock::now() - chosen);
                            // What was painted is the file at its first marker: the reveal waits while
                            // the document is made, and the lines are drawn where it puts them.
                            const vandrel::ConflictTextView* shown = resolver.resultEditor();
                            const auto& reveal = resolver.markerNavigation().reveal();
                            const auto& first = resolver.markerNavigation().index().markers.front();
                            if (!reveal || reveal->range != first.range ||
                                (shown->isLoading() ? !shown->hasPendingAction()
                                                    : shown->selectedRange() != first.range)) {
                                throw std::runtime_error("the Result was painted without its first marker");
                            }
                        }
                        return paintedTime > 0 && takesEdits();
                    },
                    "a key typed into the big file's Result");
                const double edited = seconds(BenchClock::now() - chosen);
                vandrel::ConflictTextView* editor = resolver.resultEditor();
                // A copy: the rescan after the undo below replaces the index and its markers.
                const vandrel::ConflictMarkerIndex::Marker first =
                    resolver.markerNavigation().index().markers.front();
                const auto location = static_cast<std::size_t>(first.range.location);
                const std::string typed =
                    working.substr(0, location) + "x" +
                    working.substr(location + static_cast<std::size_t>(first.range.length));
                if (store->conflictResult() != typed || editor->text().toStdString() != typed) {
                    throw std::runtime_error("the key did not replace the first marker in the Result");
                }
                awaitCondition([&] { return !editor->isLoading(); }, "the Result's document");
                documentTime = seconds(BenchClock::now() - chosen);
                const vandrel::ConflictEditorText typedForm(QString::fromStdString(typed));
                if (editor->isReadOnly() || !(editor->textInteractionFlags() & Qt::TextEditable) ||
                    editor->document()->blockCount() != typedForm.lineCount() ||
                    editor->document()->toRawText() != typedForm.editorText()) {
                    throw std::runtime_error("the Result's document does not hold the key");
                }
                editor->undo();
                if (store->conflictResult() != working || editor->document()->isUndoAvailable()) {
                    throw std::runtime_error("the undo did not bring back the working file, and only it");
                }
                // The two edits are scanned again; then the caret goes back to the first marker.
                scheduler->advance(vandrel::ConflictMarkerNavigation::editDebounce);
                awaitCondition([&] { return showsCount(markerCount); }, "the rescan after the undo");
                QTextCursor marker(editor->document());
                marker.setPosition(static_cast<int>(first.range.location));
                marker.setPosition(static_cast<int>(first.range.location + first.range.length),
                                   QTextCursor::KeepAnchor);
                editor->setTextCursor(marker);
                awaitCondition(
                    [&] { return resolver.markerNavigation().selectedLocation() == first.range.location; },
                    "the first marker selected again");
                awaitCondition(editorsLoaded, "every editor's document");
                settledTime = seconds(BenchClock::now() - chosen);
                return edited;
            };
            double openTime = 0;
            double bareTime = 0;
            double readTime = 0;
            double fillTime = 0;
            if (round % 2 == 0) {
                bareTime = timeGit();
                readTime = timeRead(*session);
                openTime = timeOpen();
                fillTime = timeFill(*resolver.resultEditor(), working);
            } else {
                openTime = timeOpen();
                fillTime = timeFill(*resolver.resultEditor(), working);
                readTime = timeRead(*session);
                bareTime = timeGit();
            }
            vandrel::ConflictTextView* result = resolver.resultEditor();
            if (result == nullptr || result->text().toStdString() != working) {
                throw std::runtime_error("the Result does not hold the working file");
            }
            if (store->hasUnsavedConflictResult()) {
                throw std::runtime_error("a draft of an earlier round was kept");
            }

            // (3) Next Marker from the first marker to the last. Each click waits for its reveal to land
            // in the Result editor before the next, as a user watching the editor would.
            auto* next = resolver.findChild<QToolButton*>(QStringLiteral("vandrel.conflict.nextMarker"));
            if (next == nullptr) {
                throw std::runtime_error("no Next Marker button");
            }
            const std::vector<vandrel::ConflictMarkerIndex::Marker> markers =
                resolver.markerNavigation().index().markers;
            awaitCondition([&] { return result->selectedRange() == markers.front().range; },
                           "the first marker selected");
            // The whole walk takes minutes, so it runs in the first counted round only; the other rounds
            // put the selection on the marker before the last (where a caret placed there puts it) and
            // time the one click that reveals the last block from the top of the file.
            const bool walks = round == 1;
            if (!walks) {
                resolver.markerNavigation().setSelectedLocation(markers[markers.size() - 2].range.location);
                awaitCondition([&] { return next->isEnabled(); }, "Next Marker before the last marker");
            }
            double slowest = 0;
            double lastClick = 0;
            const BenchClock::time_point walkStart = BenchClock::now();
            for (std::size_t index = walks ? 1 : markers.size() - 1; index < markers.size(); ++index) {
                if (!next->isEnabled()) {
                    throw std::runtime_error("Next Marker was disabled before the last marker");
                }
                const BenchClock::time_point clicked = BenchClock::now();
                QTest::mouseClick(next, Qt::LeftButton);
                awaitCondition(
                    [&] {
                        return result->selectedRange() == markers[index].range && !result->hasPendingAction() &&
                               next->isEnabled() == (index + 1 < markers.size());
                    },
                    "the next marker revealed");
                const double click = seconds(BenchClock::now() - clicked);
                slowest = std::max(slowest, click);
                lastClick = click;
            }
            const double walk = seconds(BenchClock::now() - walkStart);
            const QRect caret = result->cursorRect();
            if (!result->viewport()->rect().intersects(caret) || next->isEnabled()) {
                throw std::runtime_error("the last block is not revealed");
            }

            // (2) One keystroke at the end of the Result, until the rescan of the edited text is over and
            // the count shown again; the debounce is run at once (see AdvancingScheduler).
            result->setFocus();
            result->moveCursor(QTextCursor::End);
            QCoreApplication::processEvents();
            const BenchClock::time_point typed = BenchClock::now();
            QTest::keyClick(result, Qt::Key_X);
            if (!resolver.markerNavigation().isScanning()) {
                throw std::runtime_error("the keystroke started no rescan");
            }
            scheduler->advance(vandrel::ConflictMarkerNavigation::editDebounce);
            awaitCondition([&] { return showsCount(markerCount); }, "the rescan after the keystroke");
            const double keystroke = seconds(BenchClock::now() - typed);
            if (store->conflictResult() != working + "x") {
                throw std::runtime_error("the keystroke did not reach the Result");
            }
            // Back to the working file, so that no draft outlives the round.
            QTest::keyClick(result, Qt::Key_Backspace);
            scheduler->advance(vandrel::ConflictMarkerNavigation::editDebounce);
            awaitCondition([&] { return showsCount(markerCount) && store->conflictResult() == working; },
                           "the Result back to the working file");

            if (round == 0) {
                continue;
            }
            bare.push_back(bareTime);
            opens.push_back(openTime);
            paintings.push_back(paintedTime);
            documents.push_back(documentTime);
            settles.push_back(settledTime);
            reads.push_back(readTime);
            fills.push_back(fillTime);
            keystrokes.push_back(keystroke);
            lastClicks.push_back(lastClick);
            if (walks) {
                walkTime = walk;
                slowestClick = slowest;
            }
            std::printf(
                "round %d: git diff %.4f s, open to an edit %.4f s (read %.4f s, document fill %.4f s; "
                "painted %.4f s, Result's document %.4f s, all editors %.4f s), keystroke %.4f s, last Next "
                "Marker %.4f s\n",
                round, bareTime, openTime, readTime, fillTime, paintedTime, documentTime, settledTime, keystroke,
                lastClick);
        }
        const double bareTime = median(bare);
        const double openTime = median(opens);
        const double paintedTime = median(paintings);
        const double documentTime = median(documents);
        const double settledTime = median(settles);
        const double readTime = median(reads);
        const double fillTime = median(fills);
        const double keystroke = median(keystrokes);
        const double lastClick = median(lastClicks);
        std::printf("git diff -- %s (%d lines, %d conflict blocks): %.4f s\n", bigFile.c_str(), lineCount,
                    blockCount, bareTime);
        std::printf(
            "choose the file until a key typed into the Result lands: %.4f s, ratio %.3f (bound %.1f)%s\n",
            openTime, openTime / bareTime, openBound,
            openTime / bareTime > openBound ? "  OVER THE BOUND" : "");
        std::printf("  the floor under it: reading the conflict document %.4f s, ratio %.3f; beside it, filling "
                    "one QTextDocument with the file %.4f s, ratio %.3f\n",
                    readTime, readTime / bareTime, fillTime, fillTime / bareTime);
        std::printf("  beside it: %d markers shown and the Result painted %.4f s, ratio %.3f; the Result "
                    "holding its document %.4f s, ratio %.3f; every editor holding its document %.4f s, "
                    "ratio %.3f\n",
                    markerCount, paintedTime, paintedTime / bareTime, documentTime, documentTime / bareTime,
                    settledTime, settledTime / bareTime);
        std::printf("keystroke in the Result to its rescan finished (debounce run at once): %.4f s, ratio "
                    "%.3f (bound 0.1)%s\n",
                    keystroke, keystroke / bareTime, keystroke / bareTime > 0.1 ? "  OVER THE BOUND" : "");
        std::printf("Next Marker click revealing the last block: %.4f s, ratio %.3f (bound 0.1)%s\n",
                    lastClick, lastClick / bareTime, lastClick / bareTime > 0.1 ? "  OVER THE BOUND" : "");
        std::printf("walk of %d Next Marker clicks from the first marker to the last (round 1): %.3f s, "
                    "ratio %.3f; slowest click %.4f s, ratio %.3f\n",
                    markerCount - 1, walkTime, walkTime / bareTime, slowestClick, slowestClick / bareTime);
        if (openTime / bareTime > openBound || keystroke / bareTime > 0.1 || lastClick / bareTime > 0.1) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
