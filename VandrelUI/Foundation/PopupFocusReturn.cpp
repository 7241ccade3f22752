#include "VandrelUI/Foundation/PopupFocusReturn.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vandrel {
namespace {

// Lives as a child of the popup and watches its activation.
class PopupFocusReturner final : public QObject {
public:
    explicit PopupFocusReturner(QWidget& popup) : QObject(&popup), popup_(popup) {
        popup.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &popup_ && event->type() == QEvent::WindowActivate && !popup_.isVisible()) {
            // Qt moves the focus into the activated window after this event: act once that has settled.
            QTimer::singleShot(0, this, [this] {
                QWidget* owner = popup_.parentWidget() != nullptr ? popup_.parentWidget()->window() : nullptr;
                if (!popup_.isVisible() && QApplication::activeWindow() == &popup_ && owner != nullptr &&
                    owner->isVisible()) {
                    owner->activateWindow();
                }
            });
        }
        return false;
    }

private:
    QWidget& popup_;
};

} // namespace

void returnFocusWhenClosed(QWidget& popup) {
    new PopupFocusReturner(popup);
}

void chooseFirstItemWhenShown(QMenu& menu) {
    // After the turn that shows it: a menu being shown chooses nothing as it opens.
    QTimer::singleShot(0, &menu, [shown = QPointer<QMenu>(&menu)] {
        if (shown == nullptr || !shown->isVisible() || shown->activeAction() != nullptr) {
            return;
        }
        for (QAction* action : shown->actions()) {
            if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
                shown->setActiveAction(action);
                return;
            }
        }
    });
}

} // namespace vandrel
