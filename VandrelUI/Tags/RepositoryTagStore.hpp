#pragma once

#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/Tags/TagNameProposal.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/JoinedTextSearch.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

// The request to open the tag editor.
struct TagDraft {
    UUID id = UUID::random();
    std::string name;
    std::string target = "HEAD";
    std::string message;
    // The target came from a chosen commit and cannot be edited.
    bool fixesTarget = false;

    friend bool operator==(const TagDraft&, const TagDraft&) = default;
};

namespace TagStoreText {
inline constexpr std::string_view interrupted =
    "The operation was interrupted. Check the tag\u2019s current state before retrying.";
inline constexpr std::string_view detailsChanged = "The tag changed. Refresh to inspect its current value.";
inline constexpr std::string_view existingTagChanged =
    "The existing tag changed. Review its current value before moving it.";
inline constexpr std::string_view invalidName = "Enter a name that produces a valid Git tag.";
inline constexpr std::string_view hierarchyConflict = "This name conflicts with an existing tag\u2019s slash hierarchy.";
inline constexpr std::string_view localTagExists =
    "A local tag with this name already exists. Choose another name or review a local move.";
inline constexpr std::string_view creationUnconfirmed =
    "Creation could not be confirmed. Choose Done and inspect local tags before creating again. Nothing was "
    "pushed.";
inline constexpr std::string_view pushTagChanged = "The tag changed. Close this preview and select it again.";
inline constexpr std::string_view pushUnconfirmed =
    "Publication is unconfirmed. Retry checks the server before sending again.";
inline constexpr std::string_view checkingDestination = "Checking push destination\u2026";
inline constexpr std::string_view creatingLocalTag = "Creating local tag\u2026";
inline constexpr std::string_view pushingTag = "Pushing tag\u2026";
inline constexpr std::string_view checkingAndPushing = "Checking and pushing tag\u2026";
inline constexpr std::string_view movingLocalTag = "Moving local tag\u2026";
inline constexpr std::string_view copiedAnnotationCleared =
    "The existing tag changed and has no annotation to reuse now, so the annotation copied from it was "
    "cleared.";
inline constexpr std::string_view chooseRemote = "Choose a remote";
inline constexpr std::string_view noPushDestination = "No push destination configured";
} // namespace TagStoreText

// The state behind a repository window's Tags section, its tag editor (create and move) and its push
// sheet: the local tags in name order with search and selection, the selected tag's exact details, the
// remote chosen for publication with its exact push destination, that remote's state of the tag, and
// the reviewed creation, move and publication runs. Nothing here runs Git: every read and change is a
// call to the window's session on the worker pool.
//
// Main thread only. Each concern (details, destination, remote status, collision, creation preview,
// push details) runs at most one read and applies its answer only under the generation it began with;
// the create, move and push runs share one operation slot guarded by `isPerforming` alone. Observers
// hear `changed` once per event-loop turn in which an observed field really changed.
class RepositoryTagStore final : public QObject {
    Q_OBJECT

public:
    // The three answers the window installs: show a tag's history, delete a tag, show the Remotes section.
    using ShowHistory = std::function<void(const GitReference&)>;
    using Delete = std::function<void(const GitReference&)>;
    using ManageRemotes = std::function<void()>;

    // `pool` must outlive the store's reads; the shared pool when null.
    RepositoryTagStore(std::shared_ptr<RepositorySession> session, const RepositorySnapshot& snapshot,
                       WorkerPool* pool = nullptr);
    ~RepositoryTagStore() override;
    RepositoryTagStore(const RepositoryTagStore&) = delete;
    RepositoryTagStore& operator=(const RepositoryTagStore&) = delete;

    void configureCallbacks(ShowHistory onShowHistory, Delete onDelete, ManageRemotes onManageRemotes);
    // Told a failed move that names lock files a stopped Git left (a StaleGitLockFailure), so that the
    // window offers their removal.
    void setOnStaleGitLocks(std::function<void(const std::exception_ptr&)> onStaleGitLocks);
    const Delete& onDelete() const noexcept { return onDelete_; }

    // The text a failed tag task leaves in an error field.
    static std::string tagOperationMessage(const std::exception_ptr& error);

    // ---- list and selection ----

    const GitReferenceSelection& references() const noexcept { return references_; }
    // Rises whenever `references` changes.
    std::uint64_t referencesRevision() const noexcept { return referencesRevision_; }
    const std::string& searchText() const noexcept { return searchText_; }
    void setSearchText(const std::string& text);
    bool sortAscending() const noexcept { return sortAscending_; }
    void setSortAscending(bool ascending);
    const std::optional<std::string>& selectedID() const noexcept { return selectedID_; }
    std::optional<GitReference> selectedReference() const;
    // The list as shown: searched, then reversed when sorted descending.
    std::vector<GitReference> visibleReferences() const;
    // The same, as positions in `references`, without copying a reference.
    std::vector<std::size_t> visibleIndexes() const;

    void applySnapshot(const RepositorySnapshot& snapshot);
    void select(const std::optional<std::string>& id);
    void refresh();
    void showHistory(const GitReference& reference);
    void requestDelete(const GitReference& reference);
    void manageRemotes();
    void close();
    bool isClosed() const noexcept { return isClosed_; }

    // ---- details, remotes and remote status ----

    const std::optional<TagDetails>& details() const noexcept { return details_; }
    bool isLoadingDetails() const noexcept { return isLoadingDetails_; }
    const std::optional<std::string>& detailError() const noexcept { return detailError_; }
    const std::vector<GitRemote>& remotes() const noexcept { return remotes_; }
    const std::optional<std::string>& selectedRemoteName() const noexcept { return selectedRemoteName_; }
    const std::optional<TagPushDestination>& destination() const noexcept { return destination_; }
    const std::optional<std::string>& destinationError() const noexcept { return destinationError_; }
    bool isLoadingDestination() const noexcept { return isLoadingDestination_; }
    const std::optional<TagRemoteState>& remoteState() const noexcept { return remoteState_; }
    const std::optional<Date>& checkedAt() const noexcept { return checkedAt_; }
    const std::optional<std::string>& statusError() const noexcept { return statusError_; }
    bool isCheckingStatus() const noexcept { return isCheckingStatus_; }

    void loadDetails();
    void resetRemoteStatus();
    bool isDestinationLocked() const;
    void reconcileRemoteSelection();
    void selectRemote(const std::optional<std::string>& name);
    void loadDestination();
    void checkRemoteStatus();
    void recordPublished(const TagPushTarget& target);
    std::string remoteStatusText() const;

    // ---- the editor ----

    bool isCreatePresented() const noexcept { return isCreatePresented_; }
    bool isPushPresented() const noexcept { return isPushPresented_; }
    bool isCreateOrPushPresented() const noexcept { return isCreatePresented_ || isPushPresented_; }
    const std::string& creationName() const noexcept { return creationName_; }
    const std::string& creationTarget() const noexcept { return creationTarget_; }
    const std::string& creationMessage() const noexcept { return creationMessage_; }
    bool pushAfterCreating() const noexcept { return pushAfterCreating_; }
    void setCreationName(const std::string& name);
    void setCreationTarget(const std::string& target);
    void setCreationMessage(const std::string& message);
    void setPushAfterCreating(bool push);
    bool fixesCreationTarget() const noexcept { return fixesCreationTarget_; }
    const std::optional<TagCreationPreview>& creationPreview() const noexcept { return creationPreview_; }
    bool isLoadingPreview() const noexcept { return isLoadingPreview_; }
    const std::optional<std::string>& creationError() const noexcept { return creationError_; }
    const std::optional<TagDetails>& createdTag() const noexcept { return createdTag_; }
    bool creationOutcomeUncertain() const noexcept { return creationOutcomeUncertain_; }
    const std::optional<std::string>& creationResultMessage() const noexcept { return creationResultMessage_; }
    bool createdTagWasPublished() const noexcept { return createdTagWasPublished_; }
    bool didMoveTag() const noexcept { return didMoveTag_; }
    const std::optional<TagDetails>& collision() const noexcept { return collision_; }
    const std::optional<std::string>& collisionError() const noexcept { return collisionError_; }
    bool isLoadingCollision() const noexcept { return isLoadingCollision_; }
    const std::optional<TagMoveRequest>& moveReview() const noexcept { return moveReview_; }

    void presentCreate(const TagDraft& draft, bool selectCreatedTag);
    TagNameProposal nameProposal() const;
    std::optional<std::string> nameMessage() const;
    bool hasNameCollision() const;
    bool canCreate() const;
    void checkCollision();
    void loadCreationPreview();
    void createTag();
    bool canPublishCreatedTag() const;
    void publishCreatedTag();
    void dismissCreate();

    // ---- moving an existing tag ----

    bool existingTagIsSigned() const;
    bool canReviewMove() const;
    void reviewMove();
    void cancelMoveReview();
    void useExistingAnnotation();
    void moveTag();

    // ---- the push sheet ----

    const std::optional<TagDetails>& pushDetails() const noexcept { return pushDetails_; }
    const std::optional<GitReference>& pushReference() const noexcept { return pushReference_; }
    const std::optional<std::string>& pushError() const noexcept { return pushError_; }
    const std::optional<std::string>& pushResultMessage() const noexcept { return pushResultMessage_; }
    bool pushWasPublished() const noexcept { return pushWasPublished_; }
    const std::optional<TagPushTarget>& confirmedPushTarget() const noexcept { return confirmedPushTarget_; }

    void presentPush(const GitReference& reference);
    bool canPush() const;
    void pushTag();
    void dismissPush();

    bool isPerforming() const noexcept { return isPerforming_; }
    const std::optional<std::string>& progressMessage() const noexcept { return progressMessage_; }

    // Session reads started, counted for tests and measurements.
    int sessionCallCount() const noexcept { return sessionCallCount_; }

signals:
    void changed();

private:
    // One concern's running read: stopping it makes its answer stale.
    struct Task {
        std::optional<std::stop_source> source;
        void cancel();
        std::stop_token restart();
    };

    template <class T>
    void assign(T& field, T value);
    void announce();
    // Runs `work` on the pool with the concern's token and hands its outcome to `done` on the main
    // thread while the store exists.
    template <class Result>
    void submit(std::stop_token token, std::function<Result(std::stop_token)> work,
                std::function<void(std::optional<Result>, std::exception_ptr)> done);

    std::optional<GitReference> listedTag(std::string_view fullName) const;
    void finishOperation();
    void handOverExistingTag(const TagDetails& details);
    void followCopiedAnnotation();
    void runCreation(std::string name, TagCreationPreview preview, std::optional<std::string> annotation,
                     std::optional<TagPushDestination> destination);
    void createLocally(std::string name, TagCreationPreview preview, std::optional<std::string> annotation,
                       std::optional<TagPushDestination> destination);
    void failCreation(const std::exception_ptr& error);
    void afterLocalChange(const TagDetails& details, std::function<void()> then);
    void applyCreatedPublication(const TagPushTarget& target, const TagPushResult& result);

    // Observed.
    GitReferenceSelection references_;
    std::string searchText_;
    bool sortAscending_ = true;
    std::optional<std::string> selectedID_;
    std::optional<TagDetails> details_;
    bool isLoadingDetails_ = false;
    std::optional<std::string> detailError_;
    std::vector<GitRemote> remotes_;
    std::optional<std::string> selectedRemoteName_;
    std::optional<TagPushDestination> destination_;
    std::optional<std::string> destinationError_;
    bool isLoadingDestination_ = false;
    std::optional<TagRemoteState> remoteState_;
    std::optional<Date> checkedAt_;
    std::optional<std::string> statusError_;
    bool isCheckingStatus_ = false;
    bool isCreatePresented_ = false;
    bool isPushPresented_ = false;
    std::string creationName_;
    std::string creationTarget_ = "HEAD";
    std::string creationMessage_;
    bool pushAfterCreating_ = false;
    bool fixesCreationTarget_ = false;
    std::optional<TagCreationPreview> creationPreview_;
    bool isLoadingPreview_ = false;
    std::optional<std::string> creationError_;
    std::optional<TagDetails> createdTag_;
    bool creationOutcomeUncertain_ = false;
    std::optional<std::string> creationResultMessage_;
    std::optional<TagDetails> pushDetails_;
    std::optional<GitReference> pushReference_;
    std::optional<std::string> pushError_;
    std::optional<std::string> pushResultMessage_;
    bool isPerforming_ = false;
    std::optional<std::string> progressMessage_;
    bool createdTagWasPublished_ = false;
    bool didMoveTag_ = false;
    bool pushWasPublished_ = false;
    std::optional<TagDetails> collision_;
    // The annotation "Use Existing Annotation" copied into the message, and the tag it came from, while
    // the message still holds it unedited.
    std::optional<std::pair<GitReferenceName, std::string>> copiedAnnotation_;
    std::optional<std::string> collisionError_;
    bool isLoadingCollision_ = false;
    std::optional<TagMoveRequest> moveReview_;

    // Plain.
    std::shared_ptr<RepositorySession> session_;
    WorkerPool* pool_ = nullptr;
    Task detailTask_, destinationTask_, statusTask_, previewTask_, pushDetailsTask_, operationTask_,
        collisionTask_;
    std::uint64_t collisionGeneration_ = 0;
    std::optional<std::string> collisionName_;
    std::uint64_t detailGeneration_ = 0, destinationGeneration_ = 0, statusGeneration_ = 0,
                  previewGeneration_ = 0, pushGeneration_ = 0;
    std::optional<TagPushTarget> createdPushTarget_;
    std::optional<TagPushTarget> confirmedPushTarget_;
    std::uint64_t selectionRevision_ = 0;
    std::uint64_t creationSelectionRevision_ = 0;
    bool selectCreatedTag_ = false;
    bool isClosed_ = false;
    bool destinationChangedWhileLocked_ = false;
    ShowHistory onShowHistory_;
    Delete onDelete_;
    ManageRemotes onManageRemotes_;
    std::function<void(const std::exception_ptr&)> onStaleGitLocks_;

    // What the list is built from: the snapshot's references as last applied, each tag's short name
    // (for the name check), and its case-folded short name and its object's ID (for the search), in
    // the order of `references_`.
    GitReferenceList lastSnapshotReferences_;
    std::vector<std::string> shortNames_;
    JoinedSearchText<QString> foldedNames_;
    JoinedSearchText<std::string> objectIDs_;
    std::uint64_t referencesRevision_ = 0;
    // The proposal of `creationName_` over the tags of `referencesRevision_`: the editor asks for it
    // many times per keystroke, and each answer walks every tag twice.
    mutable std::optional<TagNameProposal> proposal_;
    mutable std::uint64_t proposalRevision_ = 0;

    TurnChangeNotice changeNotice_;
    int sessionCallCount_ = 0;
};

} // namespace vandrel
