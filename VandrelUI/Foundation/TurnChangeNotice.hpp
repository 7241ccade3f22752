#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace vandrel {

// A store's announcement of its changes, once per turn of the event loop: the changes marked during one
// turn reach the observers together at the next, and a store that is gone by then announces nothing.
// Main thread only; the notice is a member of the store it announces for.
class TurnChangeNotice {
public:
    // `notify` runs once, on `owner`'s next turn; marks made before then join that one announcement.
    template <class Notify>
    void mark(QObject* owner, Notify notify) {
        pending_ = true;
        if (std::exchange(queued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            owner,
            [this, notify = std::move(notify)] {
                queued_ = false;
                if (std::exchange(pending_, false)) {
                    notify();
                }
            },
            Qt::QueuedConnection);
    }

private:
    bool queued_ = false;
    bool pending_ = false;
};

} // namespace vandrel
