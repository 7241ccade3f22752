#pragma once

#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vandrel {

class WorkerPool;

// The state of one repository window's sidebar: filter, grouping, tree, selection, expansion, scroll
// anchor, pins and recent references. Main thread only; the tree is built on a worker from a copy of
// the input and installed only while its build generation is still the newest.
class RepositoryNavigatorStore final : public QObject, public RepositoryNavigatorStoreInterface {
    Q_OBJECT

public:
    // A null pool means the shared one.
    RepositoryNavigatorStore(RepositorySnapshot snapshot, RepositorySection selectedSection,
                             const std::optional<RepositoryNavigatorRestorationState>& restoration,
                             WorkerPool* pool = nullptr);
    ~RepositoryNavigatorStore() override;

    std::string query() const override { return query_; }
    void setQuery(std::string query);
    void clearQuery() override { setQuery({}); }
    bool groupsBranchesByPrefix() const noexcept { return groupsBranchesByPrefix_; }
    void setGroupsBranchesByPrefix(bool groups);
    const RepositoryNavigatorTree& tree() const noexcept { return tree_; }
    const std::optional<RepositoryNavigatorItemID>& selectedItem() const noexcept { return selectedItemID_; }
    void setSelectedItem(std::optional<RepositoryNavigatorItemID> item);
    void selectSection(RepositorySection section);
    const RepositoryNavigatorItemIDs& expandedItemIDs() const noexcept { return expandedItemIDs_; }
    void setExpanded(bool expanded, const RepositoryNavigatorItemID& item);
    RepositoryNavigatorItemIDs displayedExpandedItemIDs() const;
    const std::optional<RepositoryNavigatorItemID>& scrollAnchorItemID() const noexcept {
        return scrollAnchor_;
    }
    void setScrollAnchorItemID(std::optional<RepositoryNavigatorItemID> item);
    const std::vector<std::string>& pinnedReferenceNames() const noexcept { return pinned_; }
    const std::vector<std::string>& recentReferenceNames() const noexcept { return recent_; }
    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    std::uint64_t buildGeneration() const noexcept { return buildGeneration_; }
    // The generation whose tree is shown; equal to `buildGeneration` once no rebuild is pending.
    std::uint64_t installedGeneration() const noexcept { return installedGeneration_; }
    // The generation of the snapshot the shown tree was built from: 0 until a tree of a read snapshot is
    // shown.
    std::uint64_t installedSnapshotGeneration() const noexcept { return installedSnapshotGeneration_; }

    bool isPinned(const std::string& name) const;
    bool canPin(const std::string& name) const;
    void togglePin(const std::string& name) override;
    void noteRecentReference(const std::string& name) override;
    void clearRecentReferences() override;
    void updateFetchStatus(std::map<std::string, RemoteFetchStatus> status,
                           std::map<std::string, Date> lastSuccess);

    // Set by the owner after construction.
    std::function<void()> restorationChanged;
    std::function<void()> selectionInvalidated;

    // ---- the window store's view of the sidebar ----
    void applySnapshot(const RepositorySnapshot& snapshot) override;
    void updateFetchStatus(const RepositoryRemoteFetchState& state) override;
    void noteCheckedOutBranch(const RepositorySnapshot& snapshot,
                              const std::string& fullReferenceName) override;
    std::optional<std::string> selectedItemID() const override;
    void setSelectedItemID(const std::optional<std::string>& item) override;
    RepositoryNavigatorRestorationState restorationState() const override;
    void setExpanded(bool expanded, const std::string& item) override {
        setExpanded(expanded, RepositoryNavigatorItemID{item});
    }
    void setScrollAnchorItemID(const std::optional<std::string>& item) override;

signals:
    void queryChanged();
    void groupingChanged();
    void treeChanged();
    // A tree built in the background was installed, changed or not.
    void treeInstalled();
    void selectionChanged();
    void expansionChanged();
    void scrollAnchorChanged();
    void shortcutsChanged();

private:
    void scheduleTreeBuild();
    void install(RepositoryNavigatorTree tree);
    void promoteRecent(const std::string& name);
    void notifyRestoration() const;
    bool holdsPlainReference(const RepositorySnapshot& snapshot, const std::string& name) const;

    WorkerPool* pool_;
    RepositorySnapshot snapshot_;
    std::string query_;
    bool groupsBranchesByPrefix_ = true;
    RepositoryNavigatorTree tree_;
    std::optional<RepositoryNavigatorItemID> selectedItemID_;
    RepositoryNavigatorItemIDs expandedItemIDs_;
    std::optional<RepositoryNavigatorItemID> scrollAnchor_;
    std::vector<std::string> pinned_;
    std::vector<std::string> recent_;
    std::map<std::string, RemoteFetchStatus> remoteFetchStatus_;
    std::map<std::string, Date> lastSuccessfulFetchByRemote_;
    std::stop_source buildStop_;
    std::uint64_t buildGeneration_ = 0;
    std::uint64_t installedGeneration_ = 0;
    std::uint64_t installedSnapshotGeneration_ = 0;
    bool shouldRevealInitialHeadAncestors_ = false;
    std::uint64_t recentCheckoutGeneration_ = 0;
};

// The folder rows above a local branch: team/ui/login gives folder:local:team and folder:local:team/ui.
std::vector<RepositoryNavigatorItemID> navigatorFoldersAbove(const std::optional<std::string>& branchName);

} // namespace vandrel
