#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelDomain/Remotes/RemoteFetchStatus.hpp"
#include "VandrelPlatform/Date.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

class QWidget;

namespace vandrel {

class RepositoryLifecycleBridge;
class RepositoryNetworkSource;
class RepositoryStore;

// Carries a repository window's life to its store for as long as the window shows its workspace: the
// lifecycle bridge's activity and refresh reasons, the application-wide automatic-fetch switch, the
// automatic-fetch hold while a review is open, and every change of the sync store's fetch status to
// the sidebar. When it goes, the window counts as neither visible nor in the foreground.
class RepositorySyncLifecycle final : public QObject {
public:
    // Observes the top-level window of `content`, which also owns this object.
    RepositorySyncLifecycle(std::shared_ptr<RepositoryStore> store, QWidget* content,
                            bool globalAutomaticFetchEnabled,
                            std::shared_ptr<RepositoryNetworkSource> network = nullptr);
    ~RepositorySyncLifecycle() override;

    RepositoryLifecycleBridge* bridge() const;
    // The application-wide switch changed.
    void setGlobalAutomaticFetchEnabled(bool enabled);

private:
    void followSyncStore();
    void applyReviewHold();

    std::weak_ptr<RepositoryStore> store_;
    QPointer<RepositoryLifecycleBridge> bridge_;
    std::map<std::string, RemoteFetchStatus> remoteFetchStatus_;
    std::map<std::string, Date> lastSuccessfulFetchByRemote_;
};

} // namespace vandrel
