#pragma once

#include "VandrelShell/DirectUpdater.hpp"

#include <QObject>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMenu;

namespace vandrel {

// Shares the application's updater with the widgets that show it. The updater tells one observer about
// a change; the bridge is that observer and repeats the news as `changed` to every widget, so the menu
// item and the settings window follow it together. One bridge per updater, owned by the application.
class UpdaterBridge final : public QObject {
    Q_OBJECT
public:
    explicit UpdaterBridge(std::shared_ptr<DirectUpdater> updater, QObject* parent = nullptr);
    ~UpdaterBridge() override;

    DirectUpdater& updater() const { return *updater_; }

signals:
    void changed();

private:
    std::shared_ptr<DirectUpdater> updater_;
};

// The update status under the update controls, first that applies: the configuration error, the
// installation notice, the wait for repository work, the request to finish open work.
struct UpdateStatus {
    static constexpr std::string_view waitingForRepositoryWork =
        "Waiting for repository operations to finish before installing the update.";
    static constexpr std::string_view finishOpenWork = "Finish commit drafts, close repository reviews and "
                                                       "save conflict drafts before installing an update.";

    static std::string text(const std::optional<std::string>& configurationError,
                            const std::optional<std::string>& installationNotice,
                            bool isWaitingForRepositoryWork);
    static std::string text(const DirectUpdater& updater);
};

// The manual update check of the main menu.
struct CheckForUpdatesItem {
    static constexpr std::string_view title = "Check for Updates…";
    static constexpr std::string_view objectName = "vandrel.menu.checkForUpdates";

    // An action that is enabled only while the updater can check, follows every change of that, and
    // asks the updater for a user-initiated check. Nothing without a bridge: an application without an
    // updater has no such item at all.
    static QAction* make(UpdaterBridge* bridge, QObject* parent);
    // Adds the item to the menu (the Help menu) and returns it; adds nothing without a bridge.
    static QAction* addTo(QMenu* menu, UpdaterBridge* bridge);
};

} // namespace vandrel
