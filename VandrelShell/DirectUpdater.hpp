#pragma once

#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelShell/UpdateChecker.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Held by the application while an update waits to relaunch it: a quit is allowed only while `isReady`
// answers true; `cancelled` gives the postponed relaunch up.
struct UpdateTerminationGuard {
    UUID owner;
    std::function<bool()> isReady;
    std::function<void()> cancelled;
};

// What the updater asks of the application about open repository work (drafts, reviews, running
// repository operations) and where it leaves its termination guard.
class RepositoryWorkGate {
public:
    virtual ~RepositoryWorkGate() = default;
    virtual bool hasUnsavedDrafts() = 0;
    // Replaces any earlier guard.
    virtual void registerUpdateTerminationGuard(UpdateTerminationGuard guard) = 0;
    // Clears the guard only when it belongs to `owner`.
    virtual void removeUpdateTerminationGuard(const UUID& owner) = 0;
};

// The admitted local update feed of an automated run.
class UpdateFeedAdmission {
public:
    virtual ~UpdateFeedAdmission() = default;
    virtual std::string feedURLText() const = 0;
    // Throws when anything the admission rests on has changed.
    virtual void revalidate() const = 0;
    virtual bool admitsUpdateItem(const std::optional<std::string>& fileURL) const = 0;
};

// An update refused because repository work is open.
class UpdateRefusedError : public std::exception {
public:
    static constexpr std::string_view domain = "com.pradex.vandrel.updates";
    static constexpr int code = 1;
    static constexpr std::string_view message =
        "Finish commit drafts, close repository reviews and save conflict drafts before installing a Vandrel "
        "update.";
    const char* what() const noexcept override { return message.data(); }
};

struct UpdateAlert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// The application's update delegate. It decides whether the updater runs at all, mirrors two of its
// settings for the settings and the menu, supplies the admitted feed in an automated run, and keeps an
// update from being installed, or the application relaunched, in the middle of repository work: the
// relaunch waits for the coordinator's update-relaunch reservation (granted only when no repository
// lease is held, and blocking new leases while held), and the reservation goes back whenever the cycle
// aborts or ends, or when its time limit passes first, so that a cycle that never reports cannot hold
// every later lease for ever.
//
// Confined to the main thread; the reservation waits and releases run on workers and come back through
// the dispatch.
class DirectUpdater : public UpdaterDelegate, public std::enable_shared_from_this<DirectUpdater> {
public:
    static constexpr std::string_view selfTestFailureMessage =
        "Update checks are unavailable in this version of Vandrel.";
    // A build that names no update feed (one not installed from a package) has nothing to check.
    static constexpr std::string_view noFeedMessage = "Update checks are off for this build.";
    static constexpr std::string_view startFailurePrefix =
        "Update checks could not start. Please reinstall Vandrel from";
    static constexpr std::string_view distributionAddress = "https://vandrel.pradex.com/download";
    static constexpr std::string_view postponedNotice =
        "The update was postponed to keep your drafts. Finish or close reviews, then check for updates "
        "again.";
    static constexpr std::string_view unsavedWorkAlertMessage = "Finish your repository work before updating";
    static constexpr std::string_view unsavedWorkAlertInformativeText =
        "Finish commit drafts, close pending reviews and save conflict drafts, then choose Check for Updates "
        "again. Your files and drafts have not been changed.";
    static constexpr std::string_view unsavedWorkAlertButton = "Continue Working";
    // How long a granted reservation may stay without the cycle reporting its end.
    static constexpr std::chrono::minutes defaultReservationTimeLimit{10};

    struct Environment {
        std::optional<std::string> applicationIdentifier;
        std::map<std::string, std::string> processEnvironment;
        std::shared_ptr<RepositoryWorkGate> workGate;
        MainThreadDispatch dispatch;
        // Runs a function on the main thread once the delay has passed.
        std::function<void(std::chrono::nanoseconds delay, std::function<void()>)> scheduleAfter;
        std::function<void(const UpdateAlert&)> showAlert;
        WorkerPool* pool = nullptr;
        // The update framework's controller for this delegate.
        std::function<std::unique_ptr<UpdateChecker>(UpdaterDelegate&)> makeChecker;
        std::chrono::nanoseconds reservationTimeLimit = defaultReservationTimeLimit;
    };

    [[nodiscard]] static std::shared_ptr<DirectUpdater>
    make(bool isEnabledRequested, std::shared_ptr<const UpdateFeedAdmission> admission,
         RepositoryMutationCoordinator& coordinator, Environment environment);
    ~DirectUpdater() override;

    bool isEnabled() const noexcept { return isEnabled_; }
    bool canCheckForUpdates() const noexcept { return canCheckForUpdates_; }
    bool automaticallyChecksForUpdates() const noexcept { return automaticallyChecksForUpdates_; }
    bool isWaitingForRepositoryWork() const noexcept { return isWaitingForRepositoryWork_; }
    const std::optional<std::string>& configurationError() const noexcept { return configurationError_; }
    const std::optional<std::string>& installationNotice() const noexcept { return installationNotice_; }
    UpdateChecker* controller() const noexcept { return controller_.get(); }
    bool hasAdmission() const noexcept { return admission_ != nullptr; }

    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    void setAutomaticChecks(bool value);
    void requestUpdateCheck();
    void refreshPublishedState();

    // The termination guard's `cancelled` action.
    void cancelPostponedRelaunch(const UUID& owner);

    // UpdaterDelegate
    std::optional<std::string> feedURLString() override;
    void mayPerformUpdateCheck() override;
    bool shouldDownloadReleaseNotes() override;
    void shouldProceedWithUpdate(const UpdateItem& item, UpdateCheckKind kind) override;
    bool shouldPostponeRelaunch(std::function<void()> continuation) override;
    bool shouldRelaunchApplication() override;
    void didAbort(std::exception_ptr error) override;
    void didFinishUpdateCycle(UpdateCheckKind kind, std::exception_ptr error) override;

    struct ConstructionKey {
    private:
        friend class DirectUpdater;
        ConstructionKey() = default;
    };
    DirectUpdater(ConstructionKey, RepositoryMutationCoordinator& coordinator, Environment environment);

private:
    // A job on a worker: its stop and its end.
    struct BackgroundJob {
        std::stop_source stop;
        std::shared_future<void> done;
    };
    // The reservation, shared with the worker that asks for it, so that a grant for a relaunch that has
    // ended meanwhile goes straight back from that worker, before its job counts as done.
    struct ReservationSlot {
        std::mutex mutex;
        std::optional<UUID> activeOwner;
        std::optional<RepositoryMutationCoordinator::UpdateRelaunchReservation> reservation;
    };

    void construct(bool isEnabledRequested, std::shared_ptr<const UpdateFeedAdmission> admission);
    void startReservationTask(const UUID& owner, std::function<void()> continuation);
    void reservationAnswered(const UUID& owner, const std::function<void()>& continuation, bool granted);
    void giveUp(const UUID& owner, const std::function<void()>& continuation);
    void releaseRelaunchReservation(bool keepingAbort);
    bool holdsReservation() const;
    std::shared_ptr<BackgroundJob> submit(std::function<void(std::stop_token)> body);

    template <class T>
    void publish(T& field, T value);

    RepositoryMutationCoordinator& coordinator_;
    Environment environment_;
    bool isEnabled_ = false;
    bool canCheckForUpdates_ = false;
    bool automaticallyChecksForUpdates_ = false;
    bool isWaitingForRepositoryWork_ = false;
    std::optional<std::string> configurationError_;
    std::optional<std::string> installationNotice_;
    std::unique_ptr<UpdateChecker> controller_;
    std::shared_ptr<const UpdateFeedAdmission> admission_;
    std::shared_ptr<BackgroundJob> reservationTask_;
    std::shared_ptr<BackgroundJob> reservationReleaseTask_;
    std::shared_ptr<ReservationSlot> slot_ = std::make_shared<ReservationSlot>();
    std::optional<UUID> relaunchOwner_;
    bool abortRelaunch_ = false;
    std::function<void()> observer_;
};

} // namespace vandrel
