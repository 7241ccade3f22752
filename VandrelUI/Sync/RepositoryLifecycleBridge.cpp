/*
 * Turns window events, the application's state, network readings and clock readings into two
 * callbacks, one for activity and one for refresh reasons. Triggers pass through
 * scheduleEvaluation, which keeps at most one evaluate call queued on the event loop. evaluate
 * reads the window's state at that later moment, so the event that caused it no longer matters;
 * only a recovery reason, wake or network, is carried along. stop ends the bridge for good: later
 * triggers return early and both callbacks are dropped after a last inactive report.
 */
#include "VandrelUI/Sync/RepositoryLifecycleBridge.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

namespace vandrel {
namespace {

// The kernel's view of the network interfaces, read every few seconds: available while an interface
// other than loopback is up; a change of the set of interfaces that are up counts as a change of
// transport. Nothing here tells a metered connection.
class SystemNetworkSource final : public RepositoryNetworkSource {
public:
    SystemNetworkSource() {
        timer_.setInterval(std::chrono::seconds{5});
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const std::optional<RepositoryNetworkState> state = current();
            // A failed reading leaves last_ alone, so a directory that vanishes and comes back
            // unchanged emits nothing.
            if (state && state != last_) {
                last_ = state;
                emit changed(*state);
            }
        });
        // Seeded before the timer starts, so that the first tick reports only a difference from
        // the state at construction.
        last_ = current();
        timer_.start();
    }

    std::optional<RepositoryNetworkState> current() const override {
        const QDir interfaces(QStringLiteral("/sys/class/net"));
        if (!interfaces.exists()) {
            return std::nullopt;
        }
        QStringList up;
        for (const QString& name : interfaces.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name == QStringLiteral("lo")) {
                continue;
            }
            QFile operstate(interfaces.filePath(name + QStringLiteral("/operstate")));
            // An interface whose state cannot be opened counts as down, as does one with any text
            // other than "up".
            if (operstate.open(QIODevice::ReadOnly) && operstate.readAll().trimmed() == "up") {
                up.push_back(name);
            }
        }
        // The hash below is taken over the joined names, so they need one fixed order: eth0 and
        // wlan0 must always give "eth0,wlan0", or the same set would look like a new transport.
        up.sort();
        return RepositoryNetworkState{.available = !up.isEmpty(),
                                      .transport = static_cast<int>(qHash(up.join(QLatin1Char(',')))),
                                      .metered = false};
    }

private:
    QTimer timer_;
    std::optional<RepositoryNetworkState> last_;
};

} // namespace

std::shared_ptr<RepositoryNetworkSource> RepositoryNetworkSource::system() {
    return std::make_shared<SystemNetworkSource>();
}

// The widget passed in owns the bridge, while the event filter sits on that widget's top-level
// window, so the bridge may go away before the window does. The widget must not be null. A null
// network leaves network recovery unreported, and a null clock means the shared system clock.
RepositoryLifecycleBridge::RepositoryLifecycleBridge(QWidget* window, OnActivity onActivity,
                                                     OnRefresh onRefresh,
                                                     std::shared_ptr<RepositoryNetworkSource> network,
                                                     const Clock* clock)
    : QObject(window), window_(window->window()), onActivity_(std::move(onActivity)),
      onRefresh_(std::move(onRefresh)), network_(std::move(network)),
      clock_(clock != nullptr ? clock : &SystemClock::shared()),
      applicationActive_([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }) {
    window_->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { scheduleEvaluation(); });
    // A sheet of this window that gives the keyboard to another window tells the window nothing.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { scheduleEvaluation(); });
    if (network_) {
        // The first reading of the network never reports.
        networkState_ = network_->current();
        connect(network_.get(), &RepositoryNetworkSource::changed, this,
                [this](const RepositoryNetworkState& state) { applyNetworkState(state); });
    }
    // checkForWake measures the time passed on each clock since its last reading, so both need a
    // starting value.
    lastWallCheck_ = clock_->now();
    lastMonotonicCheck_ = clock_->monotonicNow();
    wakeTimer_.setInterval(wakeCheckInterval);
    connect(&wakeTimer_, &QTimer::timeout, this, [this] { checkForWake(); });
    wakeTimer_.start();
    // A window that is already shown may send no further event, so the first evaluation is asked
    // for here; being queued, it runs no callback inside the constructor.
    scheduleEvaluation();
}

RepositoryLifecycleBridge::~RepositoryLifecycleBridge() {
    stop();
}

bool RepositoryLifecycleBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && !isStopped_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            scheduleEvaluation();
            break;
        case QEvent::Close:
            if (event->isAccepted()) {
                // The filter sees the event before the window handles it, so the outcome is not
                // known yet. The queued check looks afterwards: a refused close leaves the window
                // visible and the bridge running.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (window_ && !window_->isVisible()) {
                            stop();
                        }
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void RepositoryLifecycleBridge::scheduleEvaluation(std::optional<RepositoryLifecycleReason> reason) {
    if (isStopped_) {
        return;
    }
    // A trigger without a reason keeps the pending one: a focus change after a network recovery
    // still ends in a networkRecovery refresh. A wake replaces a pending network recovery, but not
    // the other way round.
    if (reason && pendingRecovery_ != RepositoryLifecycleReason::wake) {
        pendingRecovery_ = reason;
    }
    if (evaluationQueued_) {
        return;
    }
    evaluationQueued_ = true;
    // With this object as the context, Qt drops the queued call if the bridge is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before evaluating, so that a trigger raised by one of the callbacks queues
            // another evaluation instead of being lost.
            evaluationQueued_ = false;
            if (!isStopped_) {
                evaluate();
            }
        },
        Qt::QueuedConnection);
}

// Publishes the activity first, then gives at most one refresh reason: a pending recovery, else
// focus, else becameVisible. A window shown and activated in the same turn therefore reports focus
// alone.
void RepositoryLifecycleBridge::evaluate() {
    ++evaluationCount_;
    if (!window_) {
        publishActivity({});
        return;
    }
    const bool visible = window_->isVisible() && !window_->isMinimized() && sessionActive_;
    // pendingRecovery_ is left alone here, so a wake noted while the window is minimised is
    // delivered by the first evaluation that finds it visible.
    if (!visible) {
        publishActivity({});
        return;
    }
    // A window-modal sheet of this window keeps it in the foreground, and so does a sheet over that sheet.
    bool ownsActive = false;
    // Each step goes to the top-level window of the active window's parent. With a dialog over a
    // sheet over this window, the walk visits dialog, sheet and window, and stops at the match.
    for (const QWidget* active = QApplication::activeWindow(); active != nullptr && !ownsActive;
         active = active->parentWidget() != nullptr ? active->parentWidget()->window() : nullptr) {
        ownsActive = active == window_;
    }
    const bool foreground = ownsActive && applicationActive_();
    // Copied before publishActivity overwrites it, because the tests below look for a change from
    // the earlier state.
    const RepositoryWindowActivity before = activity_;
    publishActivity({.isVisible = true, .isForeground = foreground});
    if (!onRefresh_) {
        return;
    }
    if (pendingRecovery_) {
        // Emptied before the callback runs, so the reason is delivered once and a new one noted by
        // the callback survives for the next evaluation.
        const RepositoryLifecycleReason reason = *std::exchange(pendingRecovery_, std::nullopt);
        onRefresh_(reason);
    } else if (foreground && !before.isForeground) {
        onRefresh_(RepositoryLifecycleReason::focus);
    } else if (!before.isVisible) {
        onRefresh_(RepositoryLifecycleReason::becameVisible);
    }
}

void RepositoryLifecycleBridge::publishActivity(RepositoryWindowActivity activity) {
    // The first report goes out even when it equals the default activity, so the receiver also
    // hears of a window that starts hidden.
    if (didPublishActivity_ && activity == activity_) {
        return;
    }
    activity_ = activity;
    didPublishActivity_ = true;
    if (onActivity_) {
        onActivity_(activity);
    }
}

// Going offline is stored without a report, so that coming back is seen as a change. Moving from
// eth0 to wlan0 while staying available also counts as a recovery, because the transport number
// differs.
void RepositoryLifecycleBridge::applyNetworkState(const RepositoryNetworkState& state) {
    if (isStopped_) {
        return;
    }
    const std::optional<RepositoryNetworkState> old = std::exchange(networkState_, state);
    if (!old || !state.available) {
        return;
    }
    if (!old->available || old->transport != state.transport || old->metered != state.metered) {
        scheduleEvaluation(RepositoryLifecycleReason::networkRecovery);
    }
}

// Makes evaluate treat the window as hidden, even though its widget may still be visible, until
// noteWake.
void RepositoryLifecycleBridge::noteSleep() {
    sessionActive_ = false;
    scheduleEvaluation();
}

void RepositoryLifecycleBridge::noteWake() {
    sessionActive_ = true;
    scheduleEvaluation(RepositoryLifecycleReason::wake);
}

void RepositoryLifecycleBridge::checkForWake() {
    const Date wall = clock_->now();
    const MonotonicTime monotonic = clock_->monotonicNow();
    const double wallSeconds = wall.secondsSince2001 - lastWallCheck_.secondsSince2001;
    const double monotonicSeconds = std::chrono::duration<double>(monotonic - lastMonotonicCheck_).count();
    // Stored at every check, so each comparison covers one interval and slow drift between the
    // clocks does not add up.
    lastWallCheck_ = wall;
    lastMonotonicCheck_ = monotonic;
    // A suspended machine stops the monotonic clock but not the wall clock.
    if (wallSeconds - monotonicSeconds > static_cast<double>(wakeGap.count())) {
        noteWake();
    }
}

void RepositoryLifecycleBridge::stop() {
    if (isStopped_) {
        return;
    }
    // Set first, so that a trigger or queued evaluation arriving from now on returns early.
    isStopped_ = true;
    wakeTimer_.stop();
    if (window_) {
        window_->removeEventFilter(this);
    }
    if (network_) {
        disconnect(network_.get(), nullptr, this, nullptr);
    }
    pendingRecovery_.reset();
    // Must come before the callbacks are dropped, since this last report still needs onActivity_.
    publishActivity({});
    onActivity_ = nullptr;
    onRefresh_ = nullptr;
}

} // namespace vandrel

#include "moc_RepositoryLifecycleBridge.cpp"
