/*
 * Matches toolbar actions by object name against a constant table and sets the listed priorities.
 * Layout, show, resize and parent events reaching this widget only restart a timer, and its
 * timeout walks the toolbars of the enclosing window. Nothing is remembered between passes, so an
 * action added later is picked up by the next one.
 */
#include "VandrelUI/Windows/RepositoryToolbarPriority.hpp"

#include <QEvent>
#include <QToolBar>
#include <array>
#include <utility>

namespace vandrel {

RepositoryToolbarPriority::RepositoryToolbarPriority(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vandrel.repository.toolbarPriority"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &RepositoryToolbarPriority::applyPriorities);
}

std::optional<QAction::Priority> RepositoryToolbarPriority::priorityFor(std::string_view actionName) {
    static constexpr std::array table{
        std::pair{std::string_view("vandrel.fetch"), QAction::HighPriority},
        std::pair{std::string_view("vandrel.pull"), QAction::HighPriority},
        std::pair{std::string_view("vandrel.push"), QAction::HighPriority},
        std::pair{std::string_view("vandrel.merge"), QAction::HighPriority},
        std::pair{std::string_view("vandrel.progress"), QAction::HighPriority},
        std::pair{std::string_view("vandrel.activity"), QAction::LowPriority},
    };
    for (const auto& [name, priority] : table) {
        if (name == actionName) {
            return priority;
        }
    }
    return std::nullopt;
}

void RepositoryToolbarPriority::schedulePriorityUpdate() {
    pending_.start();
}

bool RepositoryToolbarPriority::event(QEvent* event) {
    // The base class handles the event first and its result is returned unchanged, so the switch
    // only observes.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::PolishRequest:
        schedulePriorityUpdate();
        break;
    default:
        break;
    }
    return handled;
}

void RepositoryToolbarPriority::applyPriorities() const {
    const QWidget* host = window();
    // A widget without a parent is its own window, so there is no host whose toolbars could be
    // searched.
    if (host == this) {
        return;
    }
    for (const QToolBar* toolbar : host->findChildren<QToolBar*>()) {
        for (QAction* action : toolbar->actions()) {
            const auto priority = priorityFor(action->objectName().toStdString());
            // A changed priority makes the action notify its toolbar, which may lay out again and
            // schedule another pass. Once the values match, a pass changes nothing and the cycle
            // ends.
            if (priority && action->priority() != *priority) {
                action->setPriority(*priority);
            }
        }
    }
}

} // namespace vandrel

#include "moc_RepositoryToolbarPriority.cpp"
