#pragma once

// What the widget benchmarks share: the timing helpers (bench/BareSpawn.hpp), a counter of a widget's
// paints and an event loop spun until a condition holds.

#include "bench/BareSpawn.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel::bench {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Processes events until the condition holds; false when the limit passed first. A condition that only
// this thread's events can change may take a coarser tick, so the waiting wakes the thread for those
// events alone.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(300),
               std::chrono::milliseconds tickEvery = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Waits for events instead of spinning, so the waiting does not take a core from the work it waits
    // for; the tick bounds each wait.
    QTimer tick;
    tick.start(tickEvery);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// As spinUntil, but a passed limit throws, naming what was waited for.
template <class Condition>
void awaitCondition(Condition condition, const char* what,
                    std::chrono::seconds limit = std::chrono::seconds(300)) {
    if (!spinUntil(condition, limit)) {
        throw std::runtime_error(std::string("timed out waiting for ") + what);
    }
}

} // namespace vandrel::bench
