/*
 * Connects the lifecycle bridge, the repository store and the sync store while the content widget
 * lives. The bridge's callbacks go to the store, the store's signals lead to a new check of the
 * review hold, and a sync store change refreshes the navigator when the fetch status differs from
 * the copy kept here. The store is held weakly; calls made to it after construction first check
 * that it still exists and that its UI owner is not closed.
 */
#include "VandrelUI/Sync/RepositorySyncLifecycle.hpp"

#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryLifecycleBridge.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QWidget>

namespace vandrel {

RepositorySyncLifecycle::RepositorySyncLifecycle(std::shared_ptr<RepositoryStore> store, QWidget* content,
                                                 bool globalAutomaticFetchEnabled,
                                                 std::shared_ptr<RepositoryNetworkSource> network)
    : QObject(content), store_(store) {
    const std::weak_ptr<RepositoryStore> weak = store;
    // The content widget owns the bridge, so bridge_ only observes it and turns null when the
    // bridge is deleted.
    bridge_ = new RepositoryLifecycleBridge(
        content,
        [weak](RepositoryWindowActivity activity) {
            if (const auto held = weak.lock(); held && !held->isUIOwnerClosed()) {
                held->updateWindowActivity(activity);
            }
        },
        [weak](RepositoryLifecycleReason reason) {
            if (const auto held = weak.lock(); held && !held->isUIOwnerClosed()) {
                held->handleLifecycleReason(reason);
            }
        },
        network ? std::move(network) : RepositoryNetworkSource::system());

    // Appearing: the application's switch, then the hold of whatever review is already open.
    store->setGlobalAutomaticFetchEnabled(globalAutomaticFetchEnabled);
    applyReviewHold();
    connect(store.get(), &RepositoryStore::settingsChanged, this, &RepositorySyncLifecycle::applyReviewHold);
    connect(store.get(), &RepositoryStore::activityChanged, this, &RepositorySyncLifecycle::applyReviewHold);
    // A pending commit checkout preview and a pending branch draft are selection changes.
    connect(store.get(), &RepositoryStore::selectionChanged, this, &RepositorySyncLifecycle::applyReviewHold);

    // A sync store of another type is not followed. The copies are taken at once so that the first
    // change signal is compared with the state at construction.
    if (auto* sync = dynamic_cast<RepositorySyncStore*>(store->subStores().sync.get())) {
        remoteFetchStatus_ = sync->remoteFetchStatus();
        lastSuccessfulFetchByRemote_ = sync->lastSuccessfulFetchByRemote();
        connect(sync, &RepositorySyncStore::changed, this, &RepositorySyncLifecycle::followSyncStore);
    }
}

RepositorySyncLifecycle::~RepositorySyncLifecycle() {
    // Disappearing: a window without its workspace neither shows nor leads.
    const auto held = store_.lock();
    if (!held || held->isUIOwnerClosed()) {
        return;
    }
    held->updateWindowActivity(RepositoryWindowActivity{.isVisible = false, .isForeground = false});
    applyReviewHold();
}

RepositoryLifecycleBridge* RepositorySyncLifecycle::bridge() const {
    return bridge_.data();
}

void RepositorySyncLifecycle::setGlobalAutomaticFetchEnabled(bool enabled) {
    if (const auto held = store_.lock(); held && !held->isUIOwnerClosed()) {
        held->setGlobalAutomaticFetchEnabled(enabled);
    }
}

void RepositorySyncLifecycle::applyReviewHold() {
    const auto held = store_.lock();
    if (!held || held->isUIOwnerClosed()) {
        return;
    }
    // Withdrawing an owner that holds nothing makes the store weigh every open review again and
    // suspend or resume the sync store's automatic fetch when that answer changed.
    if (held->isReviewPresented() != held->subStores().sync->isAutomaticFetchSuspended) {
        held->setReviewGate(UUID{}, false);
    }
}

void RepositorySyncLifecycle::followSyncStore() {
    const auto held = store_.lock();
    auto* sync = held ? dynamic_cast<RepositorySyncStore*>(held->subStores().sync.get()) : nullptr;
    if (sync == nullptr || held->isUIOwnerClosed()) {
        return;
    }
    if (sync->remoteFetchStatus() == remoteFetchStatus_ &&
        sync->lastSuccessfulFetchByRemote() == lastSuccessfulFetchByRemote_) {
        return;
    }
    // The copies are renewed before the refresh, so a change signal arriving during it finds them
    // equal and returns.
    remoteFetchStatus_ = sync->remoteFetchStatus();
    lastSuccessfulFetchByRemote_ = sync->lastSuccessfulFetchByRemote();
    held->refreshNavigatorFetchStatus();
}

} // namespace vandrel
