#pragma once

#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelPlatform/Date.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

// What a repository window's store asks of the stores of its sidebar, sync, workflows and reviews. Each
// is a narrow interface whose default answers are those of a store with nothing open and nothing
// running; the real stores override them as they arrive, and tests override them to record calls.

namespace vandrel {

struct RepositoryOperationEvent;

// Why the sync store is asked to fetch in the background.
enum class AutomaticFetchReason { initial, focus, periodic, recovery, configurationChanged, becameIdle };

// What the window's lifecycle bridge reports.
enum class RepositoryLifecycleReason { focus, becameVisible, wake, networkRecovery };

struct RepositoryWindowActivity {
    bool isVisible = false;
    bool isForeground = false;

    friend bool operator==(const RepositoryWindowActivity&, const RepositoryWindowActivity&) = default;
};

// The sidebar's restorable state as the window saves it; the sidebar store fills in the rest.
struct RepositoryNavigatorRestorationState {
    std::optional<std::string> selectedItemID;

    friend bool operator==(const RepositoryNavigatorRestorationState&,
                           const RepositoryNavigatorRestorationState&) = default;
};

// The fetch state of each remote, by remote name, as the sidebar shows it.
struct RepositoryRemoteFetchState {
    std::map<std::string, std::string> statusByRemote;
    std::map<std::string, Date> lastSuccessfulFetchByRemote;

    friend bool operator==(const RepositoryRemoteFetchState&, const RepositoryRemoteFetchState&) = default;
};

class RepositoryNavigatorStoreInterface {
public:
    virtual ~RepositoryNavigatorStoreInterface() = default;
    virtual void applySnapshot(const RepositorySnapshot&) {}
    virtual void updateFetchStatus(const RepositoryRemoteFetchState&) {}
    virtual void noteCheckedOutBranch(const RepositorySnapshot&, const std::string& /*fullReferenceName*/) {}
    virtual std::optional<std::string> selectedItemID() const { return selectedItem_; }
    virtual void setSelectedItemID(const std::optional<std::string>& item) { selectedItem_ = item; }
    virtual RepositoryNavigatorRestorationState restorationState() const {
        return RepositoryNavigatorRestorationState{.selectedItemID = selectedItemID()};
    }

private:
    std::optional<std::string> selectedItem_;
};

class RepositorySyncStoreInterface {
public:
    virtual ~RepositorySyncStoreInterface() = default;
    virtual void applySnapshot(const RepositorySnapshot&) {}
    virtual void handleOperationEvent(const RepositoryOperationEvent&) {}
    virtual void close() {}
    virtual RepositoryRemoteFetchState fetchState() const { return {}; }

    virtual void publishAutomaticFetchGate() {}
    virtual void requestAutomaticFetch(AutomaticFetchReason) {}
    virtual void cancelAutomaticFetchScheduling(bool /*keepActiveReason*/) {}
    virtual void startPendingAutomaticFetch() {}
    virtual void schedulePeriodicFetch() {}
    virtual bool hasAutomaticFetchTask() const { return false; }

    // Drops the pending upstream and force-push drafts and hides the fetch chooser.
    virtual void dismissDrafts() {}
    virtual bool hasPendingUpstreamDraft() const { return false; }
    virtual bool isFetchChooserPresented() const { return false; }

    bool isVisible = false;
    bool isApplicationActive = false;
    bool isAutomaticFetchSuspended = false;
    bool automaticFetchEnabled = false;
};

// The merge and rebase workflows and the presentation they share.
class RepositoryOperationStoresInterface {
public:
    virtual ~RepositoryOperationStoresInterface() = default;
    virtual void applySnapshot(const RepositorySnapshot&) {}
    // The rebase store takes the event, then the merge store.
    virtual void handleOperationEvent(const RepositoryOperationEvent&) {}
    virtual void setDiagnostic(const std::optional<std::string>&) {}
    virtual bool isPerforming() const { return false; }
    virtual bool isMergePresented() const { return false; }
    // The rebase preview, or its skip or abort confirmation.
    virtual bool isRebasePresented() const { return false; }
};

class RepositoryTagStoreInterface {
public:
    virtual ~RepositoryTagStoreInterface() = default;
    virtual void applySnapshot(const RepositorySnapshot&) {}
    virtual void close() {}
    virtual bool isCreateOrPushPresented() const { return false; }
};

class RepositoryStashStoreInterface {
public:
    virtual ~RepositoryStashStoreInterface() = default;
    virtual void applySnapshot(const RepositorySnapshot&) {}
    virtual void close() {}
    // A create or apply review is open.
    virtual bool hasOpenReview() const { return false; }
    virtual bool isPerforming() const { return false; }
};

class RepositoryCompareStoreInterface {
public:
    virtual ~RepositoryCompareStoreInterface() = default;
    virtual void updateSnapshot(const RepositorySnapshot&) {}
    virtual void close() {}
};

// The ignore-rule, branch-deletion and file-operation reviews: each closes the same way.
class RepositoryReviewSheetStoreInterface {
public:
    virtual ~RepositoryReviewSheetStoreInterface() = default;
    virtual void close() {}
    virtual bool isPresented() const { return false; }
};

class RepositoryFileOperationStoreInterface : public RepositoryReviewSheetStoreInterface {
public:
    // The review's files no longer match the working copy or the filter.
    virtual void expireFileScope() {}
};

class RepositoryDiffStoreInterface {
public:
    virtual ~RepositoryDiffStoreInterface() = default;
    virtual void close() {}
    virtual void reloadIfAffected(const std::optional<RepositoryRefreshImpact>&) {}
};

// The sub-stores a window's store owns; an empty pointer stands for a store with nothing open.
struct RepositorySubStores {
    std::shared_ptr<RepositoryNavigatorStoreInterface> navigator;
    std::shared_ptr<RepositorySyncStoreInterface> sync;
    std::shared_ptr<RepositoryOperationStoresInterface> operations;
    std::shared_ptr<RepositoryTagStoreInterface> tags;
    std::shared_ptr<RepositoryStashStoreInterface> stashes;
    std::shared_ptr<RepositoryCompareStoreInterface> compare;
    std::shared_ptr<RepositoryReviewSheetStoreInterface> ignore;
    std::shared_ptr<RepositoryReviewSheetStoreInterface> branchDeletion;
    std::shared_ptr<RepositoryFileOperationStoreInterface> fileOperations;
    std::shared_ptr<RepositoryDiffStoreInterface> diffReview;

    // Every empty pointer replaced by a store with nothing open.
    RepositorySubStores completed() const;
};

} // namespace vandrel
