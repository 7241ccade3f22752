#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"
#include "VandrelUI/Sync/RepositorySyncRecords.hpp"
#endif

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

namespace RepositorySyncText {
inline constexpr std::string_view detachedHead = "Detached HEAD";
inline constexpr std::string_view noBranch = "No branch";
inline constexpr std::string_view noUpstream = "No upstream";
inline constexpr std::string_view upstreamFallback = "Upstream";
inline constexpr std::string_view isGoneSuffix = " is gone";
inline constexpr std::string_view syncedWithPrefix = "Synced with ";
} // namespace RepositorySyncText

// The shortest time since the last successful fetch after which a fetch for the reason is due.
std::chrono::seconds minimumInterval(AutomaticFetchReason reason);

// The seams through which the sync store reaches time, its timer and the engine. Tests give a manual
// clock and scheduler and may stand in for the fetch target and the fetch.
struct RepositorySyncSchedulingDependencies {
    using ResolveContext = std::function<std::optional<AutomaticFetchContext>(std::stop_token)>;
    using PerformFetch =
        std::function<void(const AutomaticFetchContext&, std::chrono::duration<double>, std::stop_token)>;

    // Wall time, for the dates shown and kept.
    std::function<Date()> now{};
    // The one due-date timer.
    std::shared_ptr<RepositoryStoreScheduler> scheduler{};
    // The session's own resolution and fetch when empty.
    ResolveContext context{};
    PerformFetch perform{};
    // The shared pool when null; must outlive the store's work.
    WorkerPool* pool = nullptr;

    // The system clock, Qt timers and the session.
    static RepositorySyncSchedulingDependencies live();
};

// The remote synchronisation state of one repository window: each remote's fetch status and last
// success, the current branch with its upstream and push destination, the pending upstream and
// force-push choices and the fetch chooser, and the scheduling of the window's automatic fetch of its
// current upstream.
//
// Main thread only. The work that waits (resolving the fetch target, the fetch, the gate reports, the
// coordinator's updates) runs on the worker pool and comes back as queued calls that check the store
// still exists and the scheduling generation it captured is current. Observers hear `changed` once per
// event-loop turn, and only after a real change.
class RepositorySyncStore final : public QObject, public RepositorySyncStoreInterface {
    Q_OBJECT

public:
    using Persist = std::function<void(const RepositorySyncRestorationState&)>;

    static constexpr int maximumContextFailures = 5;
    static constexpr std::chrono::seconds contextRetryBase{30};
    static constexpr std::chrono::seconds contextRetryLimit{300};

    RepositorySyncStore(std::shared_ptr<RepositorySession> session,
                        std::shared_ptr<AutomaticFetchCoordinator> coordinator, RepositorySnapshot snapshot,
                        bool automaticFetchEnabled, std::optional<RepositorySyncRestorationState> restored,
                        Persist persist, RepositorySyncSchedulingDependencies scheduling);
    ~RepositorySyncStore() override;
    RepositorySyncStore(const RepositorySyncStore&) = delete;
    RepositorySyncStore& operator=(const RepositorySyncStore&) = delete;

    // ---- observed ----

    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    const std::map<std::string, RemoteFetchStatus>& remoteFetchStatus() const noexcept {
        return remoteFetchStatus_;
    }
    const std::map<std::string, Date>& lastSuccessfulFetchByRemote() const noexcept {
        return lastSuccessfulFetchByRemote_;
    }
    std::optional<Date> lastSuccessfulFetch(const std::string& remote) const;
    // What a later opening of the window should find: the recorded successes with their fingerprints,
    // and for a remote that a fetch of the window's own reached since, that newer time. Such a time
    // keeps a fingerprint only when it fetched the remote of the accepted automatic-fetch context, so a
    // reopened window shows it at once but counts it for automatic fetching only once a context of the
    // same configuration confirms it.
    RepositorySyncRestorationState restorationState() const;

    // ---- what the window store calls ----

    void applySnapshot(const RepositorySnapshot& snapshot) override;
    void handleOperationEvent(const RepositoryOperationEvent& event) override;
    void close() override;
    RepositoryRemoteFetchState fetchState() const override;

    void publishAutomaticFetchGate() override;
    void requestAutomaticFetch(AutomaticFetchReason reason) override;
    void cancelAutomaticFetchScheduling(bool keepActiveReason) override;
    void startPendingAutomaticFetch() override;
    void schedulePeriodicFetch() override;
    bool hasAutomaticFetchTask() const override { return automaticFetchTask_ != nullptr; }
    void holdAutomaticFetchForFirstFrame() override { holdsForFirstFrame_ = true; }
    void releaseAutomaticFetchAfterFirstFrame() override;

    // The switches, for an owner that is not a window store (the window store sets the fields itself).
    void setVisible(bool visible);
    void setApplicationActive(bool active);
    void setAutomaticFetchSuspended(bool suspended);
    void updateAutomaticFetchEnabled(bool enabled);

    // ---- branch, upstream and destinations ----

    std::optional<GitReference> currentBranch() const override;
    std::optional<std::string> currentBranchName() const;
    bool isCurrentBranchUpstreamGone() const;
    std::optional<RemoteBranchTarget> currentBranchUpstream() const override;
    std::optional<std::string> trackedUpstreamRemote(const GitReference& reference) const;
    std::optional<PushTarget> currentPushTarget() const override;
    std::optional<RemoteBranchTarget> upstreamTarget(const GitReference& reference) const;
    std::string defaultRemoteName(const GitReference& reference) const;
    std::optional<GitObjectID> remoteTrackingObjectID(const GitRemoteName& remote,
                                                      const GitBranchName& branch) const;
    std::optional<RemoteBranchTarget> draftRemote(const UpstreamDraft& draft) const override;
    // The remote branches that may be chosen as upstream, filtered by the query and in the order a file
    // browser uses.
    std::vector<RemoteBranchTarget> remoteBranchOptions(std::string_view query) const;
    std::string branchSyncSummary() const;

    // ---- drafts and presentation ----

    std::optional<UpstreamDraft> pendingUpstreamDraft() const override { return pendingUpstreamDraft_; }
    bool hasPendingUpstreamDraft() const override { return pendingUpstreamDraft_.has_value(); }
    void setPendingUpstreamDraft(const std::optional<UpstreamDraft>& draft) override;
    void presentUpstreamDraft(const UpstreamDraftIntent& intent) override;
    void beginUpstreamChange(const GitReference& reference) override;
    void presentPublishDraft(const std::string& remoteName) override;

    std::optional<ForcePushDraft> pendingForcePushDraft() const override { return pendingForcePushDraft_; }
    bool hasPendingForcePushDraft() const override { return pendingForcePushDraft_.has_value(); }
    void setPendingForcePushDraft(const std::optional<ForcePushDraft>& draft) override;
    bool presentForcePushDraft();

    bool isFetchChooserPresented() const override { return isFetchChooserPresented_; }
    void setFetchChooserPresented(bool presented) override;
    std::string selectedFetchRemoteName() const override { return selectedFetchRemoteName_; }
    void setSelectedFetchRemoteName(const std::string& name) override;
    void presentFetchChooser();
    void dismissSyncPresentations();
    void dismissDrafts() override { dismissSyncPresentations(); }

    // ---- scheduling, as tests and the window read it ----

    bool canFetchAutomatically() const;
    std::optional<GitRemoteName> automaticFetchRemote() const;
    const std::optional<AutomaticFetchReason>& pendingFetchReason() const noexcept {
        return pendingFetchReason_;
    }
    const std::optional<AutomaticFetchReason>& activeFetchReason() const noexcept {
        return activeFetchReason_;
    }
    bool hasPeriodicTask() const noexcept { return periodicTask_ != nullptr; }
    // When the armed timer fires, on the scheduler's clock.
    std::optional<RepositoryStoreScheduler::Clock::time_point> periodicFireTime() const noexcept {
        return periodicTask_ ? std::optional(periodicFireTime_) : std::nullopt;
    }
    const std::optional<AutomaticFetchContext>& fetchContext() const noexcept { return fetchContext_; }
    const std::optional<Date>& contextRetryAt() const noexcept { return contextRetryAt_; }
    int contextFailures() const noexcept { return contextFailures_; }
    const std::map<std::string, std::string>& fingerprints() const noexcept { return fingerprints_; }
    const std::set<std::string>& authenticationBlockedRemotes() const noexcept {
        return authenticationBlockedRemotes_;
    }
    bool isClosed() const noexcept { return isClosed_; }
    bool didReceiveInitialSnapshot() const noexcept { return didReceiveInitialSnapshot_; }
    const UUID& suspensionOwner() const noexcept { return suspensionOwner_; }

signals:
    void changed();

private:
    // A task of the store: its stop source, and whether it was cancelled.
    struct Task {
        std::stop_source stop;
    };

    template <class T>
    void assign(T& field, T value);
    void announce();

    void mergePendingReason(AutomaticFetchReason reason);
    void consumeAutomaticFetchUpdates();
    void applyAutomaticFetchUpdate(const AutomaticFetchUpdate& update);
    void runAutomaticFetch(AutomaticFetchReason reason, std::uint64_t generation,
                           const std::shared_ptr<Task>& task);
    void afterContext(AutomaticFetchReason reason, std::uint64_t generation,
                      const std::shared_ptr<Task>& task, const std::optional<AutomaticFetchContext>& context,
                      std::exception_ptr error);
    void afterFetch(std::uint64_t generation, const std::shared_ptr<Task>& task,
                    const AutomaticFetchContext& context, std::exception_ptr error);
    struct Acceptance {
        std::optional<Date> restoredSuccessfulAt;
    };
    std::optional<Acceptance> acceptAutomaticFetchContext(const AutomaticFetchContext& context,
                                                          std::uint64_t generation);
    bool isAutomaticFetchDue(const AutomaticFetchContext& context, const AutomaticFetchState& state,
                             AutomaticFetchReason reason, std::uint64_t generation);
    void applyAutomaticFetchState(const AutomaticFetchContext& context, const AutomaticFetchState& state);
    void clearAutomaticFetchContext(std::uint64_t generation);
    void recordAutomaticFetchContextFailure(std::exception_ptr error, std::uint64_t generation);
    void finishAutomaticFetch(std::uint64_t generation);
    void setStatus(const std::string& remote, RemoteFetchStatus status);
    // Runs `work` on the pool and `done` on the main thread while the store exists.
    void launch(std::function<void()> work, std::function<void(std::exception_ptr)> done);
    Date now() const;

    // Observed.
    RepositorySnapshot snapshot_;
    std::map<std::string, RemoteFetchStatus> remoteFetchStatus_;
    std::map<std::string, Date> lastSuccessfulFetchByRemote_;
    std::optional<UpstreamDraft> pendingUpstreamDraft_;
    std::optional<ForcePushDraft> pendingForcePushDraft_;
    bool isFetchChooserPresented_ = false;
    std::string selectedFetchRemoteName_;

    // Plain.
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<AutomaticFetchCoordinator> coordinator_;
    Persist persist_;
    RepositorySyncSchedulingDependencies scheduling_;
    WorkerPool* pool_ = nullptr;
    std::shared_ptr<ScheduledCall> periodicTask_;
    RepositoryStoreScheduler::Clock::time_point periodicFireTime_{};
    std::shared_ptr<Task> automaticFetchTask_;
    std::stop_source coordinatorTask_;
    // Gate reports reach the engine in the order they were published: one chain on the pool.
    struct GateChain;
    std::shared_ptr<GateChain> gates_;
    void enqueueGateReport(std::function<void()> report);
    static void waitForGateReports(const std::shared_ptr<GateChain>& gates);
    UUID suspensionOwner_ = UUID::random();
    std::uint64_t schedulingGeneration_ = 0;
    std::optional<AutomaticFetchReason> pendingFetchReason_;
    std::optional<AutomaticFetchContext> fetchContext_;
    AutomaticFetchState automaticFetchState_;
    std::optional<Date> contextRetryAt_;
    int contextFailures_ = 0;
    std::map<std::string, std::string> fingerprints_;
    std::unordered_set<UUID> activeUserOperations_;
    std::set<std::string> authenticationBlockedRemotes_;
    std::optional<AutomaticFetchReason> activeFetchReason_;
    bool isClosed_ = false;
    bool holdsForFirstFrame_ = false;
    bool didReceiveInitialSnapshot_ = false;
    std::optional<GitRemoteName> previousAutomaticRemote_;
    TurnChangeNotice changeNotice_;
};

} // namespace vandrel
