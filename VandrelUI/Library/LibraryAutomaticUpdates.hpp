#pragma once

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

class WorkerPool;

// Keeps the remote state of the library rows on screen fresh: one background check per watched
// repository when it falls due, at most three at a time, and again when another window reports a newer
// fetch of the same remote. Main thread only; the checks run on workers.
class LibraryAutomaticUpdates {
public:
    using Input = LibraryAutomaticUpdateInput;
    using State = LibraryAutomaticUpdateState;
    using States = std::unordered_map<UUID, State>;
    // Runs on a worker; throws on failure.
    using Operation = std::function<RepositoryLibraryAutomaticFetchResult(
        const Input& input, std::chrono::duration<double> interval, std::stop_token stop)>;
    using Publish = std::function<void(const States& states, std::optional<UUID> id,
                                       std::optional<RepositoryLauncherSummary>)>;

    static constexpr std::chrono::seconds soonInterval{60};
    static constexpr std::chrono::seconds periodicInterval{300};
    static constexpr std::size_t concurrentChecks = 3;
    static constexpr std::chrono::seconds minimumTimerDelay{1};

    LibraryAutomaticUpdates(Operation operation, RepositoryLibraryRefreshScheduling scheduling,
                            AutomaticFetchCoordinator* coordinator, Publish publish,
                            WorkerPool* pool = nullptr);
    ~LibraryAutomaticUpdates();
    LibraryAutomaticUpdates(const LibraryAutomaticUpdates&) = delete;
    LibraryAutomaticUpdates& operator=(const LibraryAutomaticUpdates&) = delete;

    void reschedule(const std::vector<Input>& inputs, bool foreground, bool enabled);
    void update(const std::unordered_set<UUID>& visible, bool foreground, bool enabled);
    void resume();
    void queueDueChecks();
    // The store's scroll hand-over: begin cancels the timer, end queues what fell due.
    void beginScrollInteraction();
    void endScrollInteraction();
    bool isScrollInteractionActive() const noexcept { return isScrollInteractionActive_; }
    void applySharedUpdate(const AutomaticFetchUpdate& update);

    const States& states() const noexcept { return states_; }
    std::size_t runningCheckCount() const noexcept { return tasks_.size(); }
    const std::unordered_map<UUID, std::chrono::duration<double>>& pending() const noexcept {
        return pending_;
    }

private:
    struct Task;
    struct SharedUpdate {
        std::uint64_t revision = 0;
        AutomaticFetchState state;
    };

    void pause();
    void startQueuedChecks();
    void runCheck(const UUID& id, const UUID& token, std::chrono::duration<double> interval,
                  const Input& input);
    void finishCheck(const UUID& id, const UUID& token);
    void storeResult(const UUID& id, const UUID& token, const Input& input,
                     std::optional<RepositoryLibraryAutomaticFetchResult> result);
    void armTimer();
    std::optional<Date> nextCheckDate() const;
    void publishStates(std::optional<UUID> id, std::optional<RepositoryLauncherSummary> summary);

    Operation operation_;
    RepositoryLibraryRefreshScheduling scheduling_;
    Publish publish_;
    WorkerPool* pool_;
    std::unordered_map<UUID, Input> inputs_;
    std::vector<UUID> orderedIDs_;
    States states_;
    std::optional<States> lastPublishedStates_;
    std::unordered_map<UUID, std::shared_ptr<Task>> tasks_;
    std::unordered_map<UUID, UUID> tokens_;
    std::unordered_map<UUID, UUID> taskTokens_;
    std::unordered_map<UUID, std::uint64_t> requestEventRevisions_;
    std::unordered_map<std::string, SharedUpdate> sharedUpdates_;
    std::uint64_t sharedEventRevision_ = 0;
    std::unordered_map<UUID, std::chrono::duration<double>> pending_;
    std::unordered_map<UUID, Date> nextChecks_;
    std::shared_ptr<ScheduledCall> timer_;
    std::function<void()> unsubscribe_;
    bool foreground_ = false;
    bool enabled_ = false;
    bool isScrollInteractionActive_ = false;
    // Voids the callbacks of checks and coordinator reports that arrive after the updater is gone.
    std::shared_ptr<LibraryAutomaticUpdates*> alive_;
};

} // namespace vandrel
