/*
 * Holds an announcement back until queued calls pause, using two single-shot timers and an event
 * filter on the application. request() starts both timers; a queued call seen by the filter
 * restarts the short one. When that runs out and nothing is still changing, or when the long one
 * runs out, tell() ends the wait and calls back. The long timer being active is what marks a wait,
 * so the filter and that timer are set up once per wait.
 */
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace vandrel {
namespace {

std::chrono::milliseconds& quietTimeOfNewAnnouncers() {
    static std::chrono::milliseconds time = SettledStatusAnnouncer::quietTime;
    return time;
}

} // namespace

void SettledStatusAnnouncer::setQuietTimeOfNewAnnouncers(std::chrono::milliseconds time) {
    quietTimeOfNewAnnouncers() = time;
}

SettledStatusAnnouncer::SettledStatusAnnouncer(std::function<bool()> stillChanging,
                                               std::function<void()> announce, QObject* parent)
    : QObject(parent), stillChanging_(std::move(stillChanging)), announce_(std::move(announce)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietTimeOfNewAnnouncers());
    longest_.setSingleShot(true);
    longest_.setInterval(longestWait);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        if (stillChanging_ && stillChanging_()) {
            // Work is still running though no call arrived, so another quiet period is waited
            // before asking again.
            quiet_.start();
        } else {
            tell();
        }
    });
    connect(&longest_, &QTimer::timeout, this, &SettledStatusAnnouncer::tell);
}

SettledStatusAnnouncer::~SettledStatusAnnouncer() {
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr && isWaiting()) {
        application->removeEventFilter(this);
    }
}

void SettledStatusAnnouncer::request() {
    if (!isWaiting()) {
        // On the application, the filter sees every event delivered on the main thread.
        QCoreApplication::instance()->installEventFilter(this);
        // Later requests do not restart this timer: asked at 0 and again at 9 seconds, the
        // announcement still comes at about 10 at the latest.
        longest_.start();
    }
    quiet_.start();
}

bool SettledStatusAnnouncer::eventFilter(QObject* watched, QEvent* event) {
    // Timers (a caret's blinking, an animation) and painting go on at rest; what the burst is made of
    // arrives as queued calls.
    if (event->type() == QEvent::MetaCall) {
        quiet_.start();
    }
    return QObject::eventFilter(watched, event);
}

void SettledStatusAnnouncer::tell() {
    // The wait is ended before the callback runs, so a request() made from inside it begins a new
    // wait.
    quiet_.stop();
    longest_.stop();
    QCoreApplication::instance()->removeEventFilter(this);
    if (announce_) {
        announce_();
    }
}

} // namespace vandrel

#include "moc_SettledStatusAnnouncer.cpp"
