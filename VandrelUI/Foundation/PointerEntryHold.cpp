#include "VandrelUI/Foundation/PointerEntryHold.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWindow>
#include <utility>

namespace vandrel {

PointerEntryHold::PointerEntryHold(QWindow* window, QObject* parent) : QObject(parent), window_(window) {
    if (window_) {
        window_->installEventFilter(this);
        watching_ = true;
    }
}

PointerEntryHold::~PointerEntryHold() {
    if (watching_ && window_) {
        window_->removeEventFilter(this);
    }
}

void PointerEntryHold::releaseBeforeNextFrame() {
    if (!watching_) {
        return;
    }
    if (!entry_) {
        // Nothing to hand on: the pointer's next entry may go straight through.
        end();
        return;
    }
    releasing_ = true;
}

void PointerEntryHold::end() {
    if (!std::exchange(watching_, false)) {
        return;
    }
    releasing_ = false;
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void PointerEntryHold::handOn() {
    const std::optional<Entry> entry = std::exchange(entry_, std::nullopt);
    end();
    if (entry && window_) {
        QEnterEvent enter(entry->position, entry->position, entry->globalPosition);
        QCoreApplication::sendEvent(window_, &enter);
    }
}

bool PointerEntryHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !watching_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Enter: {
        const auto* enter = static_cast<const QEnterEvent*>(event);
        entry_ = Entry{.position = enter->position(), .globalPosition = enter->globalPosition()};
        return true;
    }
    case QEvent::Leave:
        if (std::exchange(entry_, std::nullopt)) {
            // Its entry never reached the window, so neither does this.
            return true;
        }
        return false;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
        // The pointer is in use: its entry goes first, in the order the two came.
        handOn();
        return false;
    case QEvent::UpdateRequest:
        if (releasing_) {
            // Before the frame is drawn, so that what the entry changes is drawn in it.
            handOn();
        }
        return false;
    default:
        return false;
    }
}

} // namespace vandrel

#include "moc_PointerEntryHold.cpp"
