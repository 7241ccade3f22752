#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "RepositoryEngine/Sync/LibrarySyncRecords.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"

namespace vandrel {

class AutomaticFetchCoordinator;
class RepositorySession;
class RepositorySyncStore;
class WorkerPool;

namespace LibraryQuickActionText {
inline constexpr std::string_view alreadyOpen = "An operation for this repository is already open in Library.";
inline constexpr std::string_view contactingRemote = "Contacting remote\u2026";
inline constexpr std::string_view gitPaused =
    "Git paused. Your changes are retained. Open the repository to continue or resolve conflicts.";
inline constexpr std::string_view republishBranch = "Republish Branch";
inline constexpr std::string_view publishBranch = "Publish Branch";
inline constexpr std::string_view setUpstreamAndPullMerge = "Set Upstream & Pull with Merge";
inline constexpr std::string_view setUpstreamAndPullRebase = "Set Upstream & Pull with Rebase";
} // namespace LibraryQuickActionText

// The application's table of repositories with an open quick action: at most one per repository, keyed by
// its standardised folder. Main thread only.
class LibraryQuickActionRegistry final : public QObject {
    Q_OBJECT
public:
    static LibraryQuickActionRegistry& shared();

    // Folder path -> the request that owns it.
    const std::map<std::string, UUID>& owners() const noexcept { return owners_; }
    void setOwners(std::map<std::string, UUID> owners);

    bool hasOwner(const FileURL& url) const;
    // False, changing nothing, when the repository already has an owner.
    bool claim(const LibraryQuickActionRequest& request);
    // Only the owning request gives the repository back.
    void release(const LibraryQuickActionRequest& request);

signals:
    void changed();

private:
    std::map<std::string, UUID> owners_;
};

// One library quick action (Fetch, Pull or Push of one repository) from its start to its end, without the
// repository's window: it claims the repository, reads it on a session of its own, settles the
// destination (asking for one where the branch has none), has the session freeze a reviewed preview, runs
// that preview when confirmed and reports the outcome. Git runs only through the session, on the pool;
// results come back to the main thread and are dropped once the store is closed or the request they
// answer was superseded. Owned through a shared pointer: a running operation keeps its store alive until
// it has ended and cleaned up.
class LibraryQuickActionStore final : public QObject, public std::enable_shared_from_this<LibraryQuickActionStore> {
    Q_OBJECT
public:
    enum class Phase { preparing, review, running, completed, failed };

    // Opens the session on the request's repository; runs on a worker and may throw.
    using MakeSession = std::function<std::shared_ptr<RepositorySession>(std::stop_token)>;

    struct Configuration {
        LibraryQuickActionRequest request;
        MakeSession makeSession;
        // The application's automatic-fetch coordinator, for the private sync store.
        AutomaticFetchCoordinator* coordinator = nullptr;
        // Whether the library still holds the repository at the request's folder with the same Git.
        std::function<bool()> validateTarget;
        // Hands a snapshot to the library, which updates the repository's live status.
        std::function<void(const RepositorySnapshot&)> publish;
        // The shared pool when null.
        WorkerPool* pool = nullptr;
    };

    explicit LibraryQuickActionStore(Configuration configuration);
    ~LibraryQuickActionStore() override;
    LibraryQuickActionStore(const LibraryQuickActionStore&) = delete;
    LibraryQuickActionStore& operator=(const LibraryQuickActionStore&) = delete;

    const LibraryQuickActionRequest& request() const noexcept { return request_; }
    Phase phase() const noexcept { return phase_; }
    const std::optional<RepositorySnapshot>& snapshot() const noexcept { return snapshot_; }
    RepositorySyncStore* sync() const noexcept { return sync_.get(); }
    const std::optional<LibrarySyncPreview>& preview() const noexcept { return preview_; }
    bool isPreparingPreview() const noexcept { return isPreparingPreview_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::optional<std::string>& progressMessage() const noexcept { return progressMessage_; }
    bool requiresDestination() const noexcept { return requiresDestination_; }
    bool isPublishing() const noexcept { return isPublishing_; }
    const std::string& remoteName() const noexcept { return remoteName_; }
    const std::string& branchName() const noexcept { return branchName_; }
    bool isClosed() const noexcept { return closed_; }
    bool isRegistered() const noexcept { return registered_; }
    const std::shared_ptr<RepositorySession>& session() const noexcept { return session_; }

    // Derived.
    std::optional<std::string> currentBranchName() const;
    bool hasConflicts() const;
    bool needsRepositoryAttention() const;
    bool canConfirm() const;
    std::string confirmTitle() const;
    // The commands the preview freezes, or none while the destination is incomplete.
    std::optional<std::vector<RepositoryCommand>> previewCommands() const;

    void start();
    // A change reloads the preview.
    void setRemoteName(std::string name);
    void setBranchName(std::string name);
    void confirm();
    // After a failure: prepares a new review of the repository as it is now, also when it moved on since
    // the action was chosen (the new review is then bound to what it reads).
    void reviewAgain();
    // Final. A running operation goes on; its end closes the session and gives the repository back.
    void close();

signals:
    void changed();

private:
    void beginPreparation();
    void finishPreparation(std::shared_ptr<RepositorySession> session, std::optional<RepositorySnapshot> snapshot,
                           std::exception_ptr error);
    void failPreparation(const std::string& message);
    void configureDestination();
    void loadPreview();
    void runOperation();
    void followEvents();
    void handleEvent(const RepositoryEvent& event);
    void operationEnded(std::optional<RepositorySnapshot> result, std::optional<RepositorySnapshot> current,
                        std::exception_ptr error);
    void finishOperation();
    void closeSessionLater();
    void notify();

    template <class T>
    void assign(T& field, T value) {
        if (!(field == value)) {
            field = std::move(value);
            notify();
        }
    }

    LibraryQuickActionRequest request_;
    MakeSession makeSession_;
    AutomaticFetchCoordinator* coordinator_;
    std::function<bool()> validateTarget_;
    std::function<void(const RepositorySnapshot&)> publish_;
    WorkerPool* pool_;

    Phase phase_ = Phase::preparing;
    std::optional<RepositorySnapshot> snapshot_;
    std::unique_ptr<RepositorySyncStore> sync_;
    std::optional<LibrarySyncPreview> preview_;
    bool isPreparingPreview_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> progressMessage_;
    bool requiresDestination_ = false;
    bool isPublishing_ = false;
    std::string remoteName_;
    std::string branchName_;

    std::shared_ptr<RepositorySession> session_;
    std::optional<std::stop_source> preparation_;
    std::optional<std::stop_source> previewWork_;
    std::optional<std::stop_source> events_;
    bool isOperationRunning_ = false;
    std::optional<UUID> operationID_;
    std::uint64_t previewRevision_ = 0;
    bool closed_ = false;
    bool configuring_ = false;
    bool registered_ = false;
    bool notifyQueued_ = false;
    // The preparation under way was asked for by Review Again.
    bool reviewsCurrentState_ = false;
};

} // namespace vandrel
