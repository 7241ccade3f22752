#pragma once

#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {

class RepositorySession;
class RepositoryStoreScheduler;
class ScheduledCall;
class WorkerPool;

// The changed failure: a loaded preview no longer describes the branches under review.
namespace BranchDeletionReviewFailure {
inline constexpr std::string_view changedMessage =
    "A reviewed branch or its upstream changed. Refresh the preview and review the exact targets again "
    "before deleting.";
} // namespace BranchDeletionReviewFailure

using BranchReferenceSet = std::unordered_set<GitReferenceName>;

// A reference's name as lists show it: without "refs/heads/", or else without "refs/remotes/"; any
// other name whole.
std::string branchDeletionShortName(std::string_view fullName);
// The order of candidates and references: case ignored, runs of digits by value, stable for ties.
void sortBranchDeletionCandidates(std::vector<BranchDeletionCandidate>& candidates);
std::vector<GitReferenceName> branchDeletionReferenceOrder(const BranchReferenceSet& references);

// One repository window's branch deletion review: a single local or remote-tracking branch, or the clean
// up of the local branches whose upstream is gone (all of them or one navigator folder's). Every deletion
// rests on an exact preview the session computed, and only while that preview still describes what the
// user reviews; a remote branch is deleted only after its current tip was checked, and a risk of lost
// commits only after the user acknowledged it.
//
// Main thread only. The four session operations run on the worker pool, one task at a time: starting any
// work stops the running task and raises `generation`, and an outcome is applied only while its task is
// not stopped, the store is open and presented and the generation is still the one it started with. The
// pause after a selection change waits on the injected scheduler. Observers hear `changed` once per
// event-loop turn, and only after a real change. Operations that are not allowed now do nothing.
class RepositoryBranchDeletionStore final : public QObject, public RepositoryReviewSheetStoreInterface {
    Q_OBJECT

public:
    // Each runs on the worker pool and throws what the session throws; the token stops the one that a
    // newer task, a dismissal or the window's closing superseded.
    struct Operations {
        std::function<std::vector<BranchDeletionCandidate>(const std::optional<std::string>& prefix,
                                                           std::stop_token)>
            loadCandidates;
        std::function<BranchDeletionPreview(
            const std::vector<GitReferenceName>& references, bool deleteLocal, bool deleteRemote,
            const std::optional<BranchRemoteDeletionTarget>& checkedRemote, std::stop_token)>
            loadPreview;
        std::function<BranchRemoteDeletionTarget(const BranchRemoteDeletionCandidate&, std::stop_token)>
            checkRemote;
        std::function<BranchDeletionRun(const BranchDeletionPreview&, bool acknowledged, std::stop_token)>
            performDeletion;

        // The four bound to the session's branch deletion operations; each holds the session.
        static Operations forSession(std::shared_ptr<RepositorySession> session);
    };

    static constexpr std::chrono::milliseconds selectionPause{120};

    // The pool must outlive the store's work; the shared pool when null. Qt timers without a scheduler.
    RepositoryBranchDeletionStore(Operations operations, std::shared_ptr<RepositoryStoreScheduler> scheduler,
                                  WorkerPool* pool = nullptr);
    ~RepositoryBranchDeletionStore() override;
    RepositoryBranchDeletionStore(const RepositoryBranchDeletionStore&) = delete;
    RepositoryBranchDeletionStore& operator=(const RepositoryBranchDeletionStore&) = delete;

    // Told the failure naming lock files a stopped Git left that a deletion's answer carries (its
    // `leftGitLocks`), once its rows are shown, so that the window offers their removal.
    void setOnStaleGitLocks(std::function<void(const std::exception_ptr&)> onStaleGitLocks);

    // ---- entry points ----
    // Opens the single-branch review of a local or remote-tracking branch; refused while closed, shown
    // or deleting, and for any other, symbolic or invalid reference.
    void present(const GitReference& reference);
    // Opens the clean-up of the gone local branches, all of them or those in `folder` and its subfolders
    // (a valid branch name such as "feature/team", without a trailing "/").
    void presentCleanup(const std::optional<std::string>& folder, bool navigatorSearchActive);
    // Hides the review and abandons its task; refused while deleting.
    void close() override;
    // The window closes: nothing opens again and nothing running is applied.
    void shutdown();

    // ---- what the sheet calls ----
    void setDeleteLocal(bool value);
    void setDeleteRemote(bool value);
    void setRiskAcknowledged(bool value);
    void toggle(const GitReferenceName& reference, bool selected);
    void selectShown(bool select);
    void checkRemoteBranch();
    void deleteBranches();
    // Reviews what a deletion left unfinished, or the same choice after a failed deletion.
    void refresh();
    void reload(bool afterRefresh);
    // The filter above the candidate list; nothing else follows from it.
    void setSearchQuery(std::string query);

    // ---- fields ----
    bool isPresented() const override { return isPresented_; }
    bool isWorking() const override { return isBusy(); }
    bool isCleanup() const noexcept { return isCleanup_; }
    const std::optional<GitReference>& contextReference() const noexcept { return contextReference_; }
    const std::optional<std::string>& cleanupPrefix() const noexcept { return cleanupPrefix_; }
    bool navigatorSearchActive() const noexcept { return navigatorSearchActive_; }
    const std::vector<BranchDeletionCandidate>& candidates() const noexcept { return candidates_; }
    const std::vector<BranchDeletionItem>& reviewItems() const noexcept { return reviewItems_; }
    const std::optional<BranchDeletionPreview>& preview() const noexcept { return preview_; }
    const std::optional<BranchDeletionResult>& result() const noexcept { return result_; }
    const std::optional<BranchDeletionPreview>& confirmedPreview() const noexcept {
        return confirmedPreview_;
    }
    const BranchReferenceSet& selectedReferences() const noexcept { return selectedReferences_; }
    bool deleteLocal() const noexcept { return deleteLocal_; }
    bool deleteRemote() const noexcept { return deleteRemote_; }
    bool riskAcknowledged() const noexcept { return riskAcknowledged_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    bool isLoading() const noexcept { return isLoading_; }
    bool isCheckingRemote() const noexcept { return isCheckingRemote_; }
    bool isDeleting() const noexcept { return isDeleting_; }
    bool requiresFreshReview() const noexcept { return requiresFreshReview_; }
    // Why the remote branch cannot be deleted: Check Remote found no such branch on the server. While
    // set, remote deletion is off and cannot be chosen; a new review or a refreshed one clears it.
    const std::optional<std::string>& remoteBranchMissing() const noexcept { return remoteBranchMissing_; }
    const std::string& searchQuery() const noexcept { return searchQuery_; }
    bool isClosed() const noexcept { return isClosed_; }
    std::uint64_t generation() const noexcept { return generation_; }
    bool hasLoadedCandidates() const noexcept { return hasLoadedCandidates_; }
    const std::optional<BranchReferenceSet>& remainingReferences() const noexcept {
        return remainingReferences_;
    }

    // ---- derived ----
    bool canEdit() const;
    bool isBusy() const { return isLoading_ || isCheckingRemote_ || isDeleting_; }
    bool canRefresh() const;
    bool canCheckRemote() const;
    bool canDelete() const;
    bool requiresRiskAcknowledgement() const;
    std::optional<std::string> localDeletionBlocker() const;
    std::vector<BranchDeletionCandidate> deletableCandidates() const;
    std::vector<BranchDeletionCandidate> blockedCandidates() const;
    std::vector<BranchDeletionCandidate> shownCandidates() const;
    std::int64_t hiddenSelectionCount() const;
    const BranchDeletionItem* reviewItem(const GitReferenceName& reference) const;
    std::optional<std::string> busyMessage() const;
    std::string deleteButtonTitle() const;
    std::string cleanupScopeTitle() const;
    std::int64_t deletedLocalCount() const;
    std::int64_t deletedRemoteCount() const;

    // Whether the preview's items are exactly `selection`, each item matching the candidate of the same
    // reference in tip and upstream state. A preview without items matches only an empty selection.
    static bool previewMatchesSelection(const BranchDeletionPreview& preview,
                                        const std::vector<BranchDeletionCandidate>& candidates,
                                        const BranchReferenceSet& selection);
    // The search filter: the trimmed query contained in the full reference name, case and diacritics
    // ignored; an empty query matches everything.
    static bool matchesSearch(std::string_view fullName, std::string_view query);

signals:
    // Any field changed.
    void changed();

private:
    struct Task {
        std::stop_source stop;
        std::shared_ptr<ScheduledCall> pause;
    };
    struct ReviewLoad;

    template <class T>
    void assign(T& field, T value);
    void announce();
    void invalidate();
    void resetReview();
    // Stops nothing: marks the start of the current task and hands out its token.
    std::stop_token beginTask();
    bool isCurrent(std::uint64_t generation, const std::stop_token& stop) const;
    // A failure of a current workflow: its busy flag off and the redacted message shown; a
    // cancellation only turns the flag off.
    void fail(bool& busyFlag, const std::exception_ptr& error);
    void reviewSelection();

    void continueCleanupLoad(const ReviewLoad& load, std::vector<BranchDeletionCandidate> loaded);
    void finishCleanupLoad(std::vector<BranchDeletionCandidate> list, BranchReferenceSet selection,
                           std::optional<BranchDeletionPreview> preview);
    void finishSingleLoad(const ReviewLoad& load, const GitReferenceName& name,
                          BranchDeletionPreview preview);
    void runSelectionPreview(std::uint64_t generation, std::stop_token stop, BranchReferenceSet selection,
                             std::vector<BranchDeletionCandidate> candidates);
    void finishRemoteCheck(const BranchRemoteDeletionCandidate& candidate, const GitReferenceName& name,
                           const BranchRemoteDeletionTarget& target, BranchDeletionPreview preview);

    template <class Result>
    void onPool(std::function<Result(std::stop_token)> work, std::uint64_t generation, std::stop_token stop,
                std::function<void(Result)> applied, bool& busyFlag);

    Operations operations_;
    std::shared_ptr<RepositoryStoreScheduler> scheduler_;
    std::function<void(const std::exception_ptr&)> onStaleGitLocks_;
    WorkerPool* pool_ = nullptr;

    bool isPresented_ = false;
    bool isCleanup_ = false;
    std::optional<GitReference> contextReference_;
    std::optional<std::string> cleanupPrefix_;
    bool navigatorSearchActive_ = false;
    std::vector<BranchDeletionCandidate> candidates_;
    std::vector<BranchDeletionItem> reviewItems_;
    std::optional<BranchDeletionPreview> preview_;
    std::optional<BranchDeletionResult> result_;
    std::optional<BranchDeletionPreview> confirmedPreview_;
    BranchReferenceSet selectedReferences_;
    bool deleteLocal_ = true;
    bool deleteRemote_ = false;
    bool riskAcknowledged_ = false;
    std::optional<std::string> errorMessage_;
    bool isLoading_ = false;
    bool isCheckingRemote_ = false;
    bool isDeleting_ = false;
    bool requiresFreshReview_ = false;
    std::optional<std::string> remoteBranchMissing_;
    std::string searchQuery_;

    std::optional<Task> task_;
    std::uint64_t generation_ = 0;
    bool isClosed_ = false;
    std::optional<BranchReferenceSet> remainingReferences_;
    bool hasLoadedCandidates_ = false;
    TurnChangeNotice changeNotice_;
};

} // namespace vandrel
