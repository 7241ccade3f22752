/*
 * Links one shared updater to the Qt widgets that show it. The updater's single observer becomes a
 * signal, and menu actions built here recompute their enabled state on that signal and send the
 * user's request back through the bridge. The status text is worked out from the updater's state
 * on each call.
 */
#include "VandrelUI/Settings/UpdaterBridge.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace vandrel {

UpdaterBridge::UpdaterBridge(std::shared_ptr<DirectUpdater> updater, QObject* parent)
    : QObject(parent), updater_(std::move(updater)) {
    // The updater is used at once, so it must not be null.
    updater_->setChangeObserver([self = QPointer(this)] {
        if (self) {
            emit self->changed();
        }
    });
}

UpdaterBridge::~UpdaterBridge() {
    // The updater is shared and can outlive the bridge, so the observer is taken back here.
    updater_->setChangeObserver({});
}

std::string UpdateStatus::text(const std::optional<std::string>& configurationError,
                               const std::optional<std::string>& installationNotice,
                               bool isWaitingForRepositoryWork) {
    if (configurationError) {
        return *configurationError;
    }
    if (installationNotice) {
        return *installationNotice;
    }
    return std::string(isWaitingForRepositoryWork ? waitingForRepositoryWork : finishOpenWork);
}

std::string UpdateStatus::text(const DirectUpdater& updater) {
    return text(updater.configurationError(), updater.installationNotice(),
                updater.isWaitingForRepositoryWork());
}

QAction* CheckForUpdatesItem::make(UpdaterBridge* bridge, QObject* parent) {
    if (bridge == nullptr) {
        return nullptr;
    }
    auto* action = new QAction(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), parent);
    action->setObjectName(QString::fromLatin1(objectName.data(), static_cast<qsizetype>(objectName.size())));
    // Without this, macOS may move the item to another menu because of its text.
    action->setMenuRole(QAction::NoRole);
    const auto follow = [action, bridge] { action->setEnabled(bridge->updater().canCheckForUpdates()); };
    follow();
    // The action is the context of this connection, so deleting the action ends it and the
    // captured pointer is not used afterwards.
    QObject::connect(bridge, &UpdaterBridge::changed, action, follow);
    QObject::connect(action, &QAction::triggered, bridge,
                     [bridge] { bridge->updater().requestUpdateCheck(); });
    return action;
}

QAction* CheckForUpdatesItem::addTo(QMenu* menu, UpdaterBridge* bridge) {
    QAction* action = make(bridge, menu);
    if (action != nullptr) {
        menu->addAction(action);
    }
    return action;
}

} // namespace vandrel

#include "moc_UpdaterBridge.cpp"
