#pragma once

// What the offscreen window benchmarks share: the application their main sets up, a window's session
// and store over a repository, keys sent to a widget, a watch on paint events, and turns of the event
// loop that let what a step set off run before the next.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/LargeRepository.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace vandrel::bench {

// The program's lifetime (first, as the application's main makes it) and the application, on the
// offscreen platform unless QT_QPA_PLATFORM names another.
class OffscreenApplication {
public:
    OffscreenApplication(int& argc, char** argv) : application_(argc, argv) {}

private:
    static bool chooseOffscreen() { return ::setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0; }

    ProgramLifetime lifetime_;
    [[maybe_unused]] bool platformChosen_ = chooseOffscreen();
    QApplication application_;
};

// A few turns of the event loop, so that what the last step set off (layouts, posted updates) is over
// before the next is timed.
inline void settleEvents() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

// Events processed for a while, for what the last step set off that ends on a timer (a watch's refresh).
inline void processEventsFor(std::chrono::milliseconds quiet) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < quiet.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A key pressed in the widget, not released: what a view acts on.
inline void sendKeyPress(QWidget* widget, Qt::Key key, const QString& text,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
}

// A key typed into the widget: pressed and released.
inline void sendKey(QWidget* widget, Qt::Key key, const QString& text) {
    sendKeyPress(widget, key, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Whether a paint event has reached an object that `shows` accepts since `painted` was last cleared.
// Installed on the application, it sees a paint event before the widget draws, so a paint seen while
// `shows` holds draws that state into the backing store.
class PaintWatch final : public QObject {
public:
    std::function<bool(QObject*)> shows;
    bool painted = false;

    // The paints of `object` count.
    void watch(const QObject* object) {
        shows = [object](QObject* paintedObject) { return paintedObject == object; };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && shows && shows(watched)) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// One key into a search field, from the key until the list's model holds another number of rows and
// `viewport` has been painted since the key: the seconds it took. `paints` must be installed on the
// application.
inline double searchKeystroke(QLineEdit* field, QWidget* viewport, const QAbstractItemModel& model,
                              PaintWatch& paints, Qt::Key key, const QString& text) {
    settleEvents();
    field->setFocus();
    paints.watch(viewport);
    paints.painted = false;
    const int before = model.rowCount();
    const BenchClock::time_point start = BenchClock::now();
    sendKey(field, key, text);
    awaitCondition([&] { return paints.painted && model.rowCount() != before; }, "the search painted");
    return seconds(BenchClock::now() - start);
}

// A session over the repository as a window of the application opens it: with the application's runner
// and a Git whose LFS support (`hasLFS`) was found once before, as the application's discovery does.
inline std::shared_ptr<RepositorySession> openSession(const std::filesystem::path& repository,
                                                      const std::filesystem::path& git,
                                                      const ProcessEnvironment& environment, bool hasLFS) {
    return RepositorySession::make(
        FileURL::fromPath(repository.string()).value(),
        GitBackendDescriptor::makeSystem(FileURL::fromPath(git.string()).value(), {2, 39, 0}, hasLFS),
        RepositorySession::Dependencies{.executor = applicationExecutor(environment)});
}

inline std::shared_ptr<RepositorySession> openSession(const GitIn& git, bool hasLFS) {
    return openSession(git.repository(), git.git(), git.environment(), hasLFS);
}

// The store started, once it holds its first snapshot and has stopped loading.
inline std::shared_ptr<RepositoryStore> startedStore(RepositoryStoreConfiguration configuration) {
    std::shared_ptr<RepositoryStore> store = RepositoryStore::make(std::move(configuration));
    store->start();
    awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }, "the store");
    return store;
}

// Keeps no sample: a measuring probe makes the diff review wait for the surface's draw of the
// document it shows, which is what these benchmarks time.
class DiscardingRecorder final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample&) noexcept override {}
};

// The diff review over the session, with a probe that measures and keeps nothing.
inline std::shared_ptr<RepositoryDiffStore> measuringDiffReview(std::shared_ptr<RepositorySession> session) {
    return std::make_shared<RepositoryDiffStore>(
        std::move(session), PerformanceProbe{.recorder = std::make_shared<DiscardingRecorder>(),
                                             .clock = &PerformanceProbe::uptimeClock});
}

// The store over the session with that diff review, started (see startedStore).
inline std::shared_ptr<RepositoryStore> startedStore(std::shared_ptr<RepositorySession> session,
                                                     std::shared_ptr<RepositoryDiffStore> diffReview) {
    RepositoryStoreConfiguration configuration{.session = std::move(session)};
    configuration.subStores.diffReview = std::move(diffReview);
    return startedStore(std::move(configuration));
}

} // namespace vandrel::bench
