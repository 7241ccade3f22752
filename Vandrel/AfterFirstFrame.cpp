/*
 * An event filter on the application object waits for a top-level window's paint event or a timer;
 * whichever reaches `begin` first runs the work, and the object then deletes itself.
 */
#include "Vandrel/AfterFirstFrame.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace vandrel {

namespace {

class AfterFirstFrame final : public QObject {
public:
    AfterFirstFrame(QCoreApplication* application, std::function<void()> work)
        : QObject(application), work_(std::move(work)) {
        application->installEventFilter(this);
        QTimer::singleShot(firstFrameWaitLimit, this, &AfterFirstFrame::begin);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The `isWidgetType` test makes the cast valid; paints of child widgets do not count.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: it runs once the frame being drawn has been handed to the display.
            QMetaObject::invokeMethod(this, &AfterFirstFrame::begin, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static constexpr int firstFrameWaitLimit = 1000;

    void begin() {
        // The queued call and the timer can both arrive before the deferred deletion, so the
        // second returns here.
        if (std::exchange(begun_, true)) {
            return;
        }
        QCoreApplication::instance()->removeEventFilter(this);
        std::exchange(work_, nullptr)();
        deleteLater();
    }

    std::function<void()> work_;
    bool begun_ = false;
};

} // namespace

void runAfterFirstFrame(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || !work) {
        return;
    }
    // The application is the parent, so it deletes the object if the work never begins.
    new AfterFirstFrame(application, std::move(work));
}

} // namespace vandrel
