/*
 * Passes a dialog's show and hide events to a gate callback under one random owner id, which lets
 * the receiver tell the holds of several dialogs apart.
 */
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"

#include <QEvent>
#include <QWidget>

namespace vandrel {

RepositoryReviewFetchGuard::RepositoryReviewFetchGuard(QWidget* dialog, Gate gate)
    : QObject(dialog), dialog_(dialog), gate_(std::move(gate)) {
    dialog->installEventFilter(this);
    // A dialog that is already open sends no new show event, so its present state is reported
    // here.
    report(dialog->isVisible());
}

RepositoryReviewFetchGuard::~RepositoryReviewFetchGuard() {
    // Whatever the dialog's state, its going away ends the hold.
    report(false);
}

bool RepositoryReviewFetchGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialog_) {
        if (event->type() == QEvent::Show) {
            report(true);
        } else if (event->type() == QEvent::Hide) {
            report(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void RepositoryReviewFetchGuard::report(bool presented) {
    if (gate_) {
        gate_(owner_, presented);
    }
}

} // namespace vandrel

#include "moc_RepositoryReviewFetchGuard.cpp"
