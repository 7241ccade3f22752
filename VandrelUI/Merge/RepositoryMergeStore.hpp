#pragma once

#include "VandrelDomain/Commands/MergeExecutionResult.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/MergePushPlan.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Operation/OperationWorkspaceFiles.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

namespace MergeStoreText {
inline constexpr std::string_view activeOperation =
    "Finish or abort the active Git operation before starting another merge.";
inline constexpr std::string_view detachedHead = "Check out a local branch before merging. HEAD is detached.";
inline constexpr std::string_view unbornBranch = "Create the first commit on a local branch before merging.";
inline constexpr std::string_view noLocalBranch = "Check out a local branch before merging.";
inline constexpr std::string_view localChanges =
    "Commit, stash, or remove your changes before merging. Staged, unstaged, untracked and conflicted files "
    "block this action. Vandrel will not change them automatically.";
inline constexpr std::string_view sourceChanged =
    "The source or destination changed. Refresh the preview before merging.";
// Stands before a push failure, unless the failure's own sentence already begins with its words.
inline constexpr std::string_view pushFailedPrefix = "Merge succeeded locally. ";
inline constexpr std::string_view mergeSucceededLocally = "Merge succeeded locally";
inline constexpr std::string_view currentBranch = "current branch";

inline constexpr std::string_view updatingMerge = "Updating merge\u2026";
inline constexpr std::string_view metadataNeedsAttention = "Merge metadata needs attention";
inline constexpr std::string_view reviewDrafts = "Review unsaved Result drafts";
inline constexpr std::string_view enterMessage = "Enter a merge commit message";
inline constexpr std::string_view retryAvailable = "Previous attempt needs review \u00B7 Retry available";
inline constexpr std::string_view readyToCommit = "Ready to create merge commit";
inline constexpr std::string_view draftsBlock =
    "Review, save or discard unsaved Result drafts before completing.";
inline constexpr std::string_view messageBlocks = "Enter a merge commit message.";
} // namespace MergeStoreText

// The merge workflow of one repository window: the branches and tags that can be merged into the
// checked-out branch, an exact preview of the chosen one read page by page, the start of the merge after
// fixed pre-checks, the push of the merged commit to a destination verified before the merge, and the
// completion or abort of a merge that Git stopped, each bound to the exact token of that merge.
//
// Main thread only. Session calls run on the worker pool. A preview page is applied only while
// `generation` is the one it began with and the sheet is presented, a push-destination check only while
// `pushGeneration` is; a merge, completion, abort or push carries no generation and is applied whenever the
// store still exists. `presentation().isPerforming()` is the one lock against a second command. Observers
// hear `changed` once per event-loop turn in which a field really changed.
class RepositoryMergeStore final : public QObject, public RepositoryOperationStoresInterface {
    Q_OBJECT

public:
    static constexpr std::int64_t firstPageLimit = 20;
    static constexpr std::int64_t furtherPageLimit = 100;

    // Each runs on the worker pool and throws what the session throws.
    using ReadPreview = std::function<MergePreview(const GitReferenceName& reference, std::int64_t limit,
                                                   std::int64_t skip, std::stop_token)>;
    // A further page of the shown preview (given without its commits).
    using ReadPreviewPage = std::function<MergePreview(const MergePreview& shown, std::int64_t limit,
                                                       std::int64_t skip, std::stop_token)>;
    using StartMerge = std::function<MergeExecutionResult(
        const MergePreview&, MergeMode, const std::optional<std::string>& message, std::stop_token)>;
    using PreparePushPlan =
        std::function<MergePushPlan(const MergePreview&, const PushTarget&, std::stop_token)>;
    using PushMergedCommit = std::function<MergePushResult(const MergedCommitPushTarget&, std::stop_token)>;
    using CompleteMerge = std::function<MergeExecutionResult(const MergeOperationToken&,
                                                             const std::string& message, std::stop_token)>;
    using AbortMerge = std::function<MergeExecutionResult(const MergeOperationToken&, std::stop_token)>;

    struct Configuration {
        std::shared_ptr<RepositorySession> session;
        RepositorySnapshot snapshot;
        // The window's; a presentation of the store's own when null.
        std::shared_ptr<RepositoryOperationPresentation> presentation{};
        // The session's calls when empty.
        ReadPreview readPreview{};
        // When empty: the session's call, or readPreview of the shown source when that was given.
        ReadPreviewPage readPreviewPage{};
        StartMerge startMerge{};
        PreparePushPlan preparePushPlan{};
        PushMergedCommit pushMergedCommit{};
        CompleteMerge completeMerge{};
        AbortMerge abortMerge{};
        // Told the repository a merge left, once the store took it, so that the window follows at once
        // (the session does not publish what a typed merge returns).
        std::function<void(const RepositorySnapshot&)> resultSnapshot{};
        // Told the failure naming the lock files a completed merge's stopped Git left (the result's
        // `leftGitLocks`), once its receipt is shown, so that the window offers their removal.
        std::function<void(const std::exception_ptr&)> leftGitLocks{};
        // Must outlive the store's work; the shared pool when null.
        WorkerPool* pool = nullptr;
        // The window's rebase workflow, over the same presentation; one of the store's own when null.
        std::shared_ptr<RepositoryRebaseStore> rebase{};
    };

    explicit RepositoryMergeStore(Configuration configuration);
    ~RepositoryMergeStore() override;
    RepositoryMergeStore(const RepositoryMergeStore&) = delete;
    RepositoryMergeStore& operator=(const RepositoryMergeStore&) = delete;

    RepositoryOperationPresentation& presentation() const noexcept { return *presentation_; }
    const std::shared_ptr<RepositoryOperationPresentation>& sharedPresentation() const noexcept {
        return presentation_;
    }

    // ---- the window's interface ----

    void applySnapshot(const RepositorySnapshot& snapshot) override;
    void handleOperationEvent(const RepositoryOperationEvent& event) override;
    // A line Git printed while a merge command of this store runs. The session's events come by their own
    // way and may arrive after the command's result: a line that comes once the result is in is not shown
    // over it.
    void setDiagnostic(const std::optional<std::string>& text) override {
        if (mergeRunsUnderWay_ > 0) {
            presentation_->setDiagnostic(text);
        }
    }
    bool isPerforming() const override { return presentation_->isPerforming(); }
    bool isMergePresented() const override { return isPresented_; }
    bool presentMerge(const std::optional<GitReference>& source) override {
        present(source);
        return true;
    }
    void setHasUnsavedResolutionDrafts(bool value) override;
    std::optional<std::string> mergeCompletionBlocker() const override { return completionBlocker(); }
    bool canAbortMerge() const override;
    void completeMerge() override;
    void abortMerge() override;
    void requestMergeAbort() override { requestAbortMerge(); }

    // The rebase parts of the window's interface belong to the rebase store.
    RepositoryRebaseStore& rebase() const noexcept { return *rebase_; }
    bool isRebasePresented() const override {
        return rebase_->isPreviewPresented() || rebase_->isSkipConfirmationPresented() ||
               rebase_->isAbortConfirmationPresented();
    }
    bool isRebasePreviewPresented() const override { return rebase_->isPreviewPresented(); }
    void performRebase(const RebaseAction& action) override { rebase_->perform(action); }
    bool isSkipConfirmationPresented() const override { return rebase_->isSkipConfirmationPresented(); }
    void setSkipConfirmationPresented(bool value) override { rebase_->setSkipConfirmationPresented(value); }
    bool isAbortConfirmationPresented() const override { return rebase_->isAbortConfirmationPresented(); }
    void setAbortConfirmationPresented(bool value) override { rebase_->setAbortConfirmationPresented(value); }

    // ---- sources and the sheet ----

    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    const GitReferenceSelection& sortedSources() const noexcept { return sortedSources_; }
    std::vector<GitReference> filteredSources() const;
    std::optional<GitReference> selectedSource() const;
    const std::optional<GitReferenceName>& selectedReference() const noexcept { return selectedReference_; }
    std::optional<std::string> currentBranchName() const;
    std::optional<GitReferenceName> currentBranchReference() const;

    const std::string& query() const noexcept { return query_; }
    void setQuery(std::string value);
    MergeMode mode() const noexcept { return mode_; }
    void setMode(MergeMode value);
    const std::string& message() const noexcept { return message_; }
    void setMessage(std::string value);
    bool hasUnsavedResolutionDrafts() const noexcept { return hasUnsavedResolutionDrafts_; }
    bool isPresented() const noexcept { return isPresented_; }

    // Opens the sheet afresh, with the source chosen when it is one of the sources.
    void present(const std::optional<GitReference>& source);
    void selectSource(const GitReference& source);
    // Closes the sheet unless a command runs.
    void dismiss();

    // ---- the preview ----

    const std::optional<MergePreview>& preview() const noexcept { return preview_; }
    const std::vector<MergeCommit>& commits() const noexcept { return commits_; }
    bool isPreviewLoading() const noexcept { return isPreviewLoading_; }
    bool isLoadingMore() const noexcept { return isLoadingMore_; }
    const std::optional<std::string>& previewError() const noexcept { return previewError_; }
    void loadPreview(bool loadMore);
    void cancelPreview();
    bool canLoadMoreCommits() const;
    bool isPreviewStale() const;
    std::uint64_t generation() const noexcept { return generation_; }

    // ---- starting ----

    std::optional<std::string> startBlocker() const;
    bool requiresMergeCommit() const;
    bool canStartMerge() const;
    void startMerge();
    void applyMergeResult(const MergeExecutionResult& result);

    // ---- push after merge ----

    bool pushAfterMerge() const noexcept { return pushAfterMerge_; }
    const std::optional<MergePushPlan>& pushPlan() const noexcept { return pushPlan_; }
    bool isPreparingPush() const noexcept { return isPreparingPush_; }
    const std::optional<std::string>& pushError() const noexcept { return pushError_; }
    const std::optional<MergeReceipt>& completedMerge() const noexcept { return completedMerge_; }
    bool isPushing() const noexcept { return isPushing_; }
    bool wasPushed() const noexcept { return wasPushed_; }
    void setPushAfterMerge(bool value);
    void preparePushPlan();
    void cancelPushPreview();
    void resetPushState();
    bool canRetryPush() const;
    void retryPush();
    std::uint64_t pushGeneration() const noexcept { return pushGeneration_; }

    // ---- the stopped merge ----

    // The exact merge the current snapshot describes; none unless Git's files name one supported merge
    // on a local branch whose HEAD has not moved.
    std::optional<MergeOperationToken> currentOperationToken() const;
    // The message that completes the merge: Git's prepared one (or the one typed in the sheet) when the
    // store first sees a stopped merge, then as the user edits it, never trimmed or cleaned.
    const std::string& completionMessage() const noexcept { return completionMessage_; }
    void setCompletionMessage(std::string value);
    // The footer's one line, and why Complete Merge is disabled (the first reason only).
    std::string completionStatus() const;
    std::optional<std::string> completionBlocker() const;
    bool canCompleteMerge() const;
    // Opens the abort confirmation bound to the merge as it is now.
    void requestAbortMerge();
    bool isMergeAbortConfirmationPresented() const noexcept { return isMergeAbortConfirmationPresented_; }
    void setMergeAbortConfirmationPresented(bool value);
    // The token the confirmation shows and the abort is bound to; kept after the confirmation closes.
    const std::optional<MergeOperationToken>& abortToken() const noexcept { return abortToken_; }
    // The repository still holds exactly the merge the confirmation asked about, and nothing runs.
    bool canConfirmAbort() const;

    // Session calls started, counted for tests.
    int previewReadCount() const noexcept { return previewReadCount_; }
    int pushPlanRequestCount() const noexcept { return pushPlanRequestCount_; }
    int mergeStartCount() const noexcept { return mergeStartCount_; }
    int mergeFinishCount() const noexcept { return mergeFinishCount_; }

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    void announce();
    void refreshSources();
    bool isListedSource(const std::optional<GitReferenceName>& name) const;
    void pushCompletedMerge(const MergePushPlan& plan, const MergeReceipt& receipt);
    void syncRestoredOperationToken();
    // Completes or aborts the stopped merge in `operationTask_`; an abort closes its confirmation as it
    // starts.
    void finishStoppedMerge(bool closesConfirmation,
                            std::function<MergeExecutionResult(std::stop_token)> run);
    static void stop(std::optional<std::stop_source>& task);
    // A merge or push runs: an application update waits for it.
    UUID enterInFlight();
    void leaveInFlight(const UUID& operation);

    std::string query_;
    MergeMode mode_ = MergeMode::fastForwardWhenPossible;
    std::string message_;
    bool hasUnsavedResolutionDrafts_ = false;
    std::optional<GitReferenceName> selectedReference_;
    std::optional<MergePreview> preview_;
    std::vector<MergeCommit> commits_;
    bool isPreviewLoading_ = false;
    bool isLoadingMore_ = false;
    std::optional<std::string> previewError_;
    bool isPresented_ = false;
    bool pushAfterMerge_ = false;
    std::optional<MergePushPlan> pushPlan_;
    bool isPreparingPush_ = false;
    std::optional<std::string> pushError_;
    std::optional<MergeReceipt> completedMerge_;
    bool isPushing_ = false;
    bool wasPushed_ = false;
    std::string completionMessage_;
    bool isMergeAbortConfirmationPresented_ = false;
    std::optional<MergeOperationToken> abortToken_;
    // The merge whose message `completionMessage_` was seeded for; not observed.
    std::optional<MergeOperationToken> restoredOperationToken_;

    std::shared_ptr<RepositoryOperationPresentation> presentation_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositoryRebaseStore> rebase_;
    RepositorySnapshot snapshot_;
    GitReferenceSelection sortedSources_;

    ReadPreview readPreview_;
    ReadPreviewPage readPreviewPage_;
    StartMerge startMerge_;
    PreparePushPlan preparePushPlan_;
    PushMergedCommit pushMergedCommit_;
    CompleteMerge completeMerge_;
    AbortMerge abortMerge_;
    std::function<void(const RepositorySnapshot&)> resultSnapshot_;
    std::function<void(const std::exception_ptr&)> leftGitLocks_;
    WorkerPool* pool_ = nullptr;
    std::optional<std::stop_source> previewTask_;
    std::optional<std::stop_source> operationTask_;
    std::optional<std::stop_source> pushPreviewTask_;
    std::uint64_t generation_ = 0;
    std::uint64_t pushGeneration_ = 0;

    std::set<UUID> inFlight_;
    // The start, completion or abort runs whose result has not come back yet.
    int mergeRunsUnderWay_ = 0;
    TurnChangeNotice changeNotice_;
    int previewReadCount_ = 0;
    int pushPlanRequestCount_ = 0;
    int mergeStartCount_ = 0;
    int mergeFinishCount_ = 0;
};

} // namespace vandrel
