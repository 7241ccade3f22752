#pragma once

#include "RepositoryEngine/Session/OperationStopReview.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Records/OperationReceipt.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"
#include "VandrelUI/Foundation/JoinedTextSearch.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class RepositorySession;
struct RepositoryCommand;
struct RepositoryOperationEvent;
class WorkerPool;

namespace RebaseStoreText {
inline constexpr std::string_view checkOutLocalBranch = "Check out a local branch before starting a rebase.";
inline constexpr std::string_view targetUnavailable = "The selected source or target is no longer available.";
inline constexpr std::string_view sourceOrTargetChanged =
    "Source or target changed. Refresh the preview before rebasing.";
// A skip or abort refused because the repository no longer shows what its confirmation did: the
// confirmation has no Refresh button, it reads the review again by itself.
inline constexpr std::string_view stopReviewedAgain =
    "The repository changed after review. This review has been brought up to date; check it again before "
    "confirming.";
} // namespace RebaseStoreText

// The rebase workflow of one repository window: the branches the checked-out branch can be rebased onto,
// an exact preview of the chosen one, the start of the rebase from that very preview, the continue, skip
// and abort of a stopped rebase (each bound to the review its confirmation showed), and the receipt of the
// rebase once the repository shows it ended. The abort confirmation serves a stopped cherry-pick or
// revert as well, whose review it reads here too.
//
// Main thread only. Session calls run on the worker pool. A preview is applied only while
// `previewGeneration` is the one its read began with; a rebase command carries no generation and is
// applied whenever the store still exists. `presentation().isPerforming()` is the one lock against a
// second command. Observers hear `changed` once per event-loop turn in which a field really changed.
class RepositoryRebaseStore final : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t firstCommitLimit = 20;
    static constexpr std::int64_t allCommitsLimit = 200;

    // Each runs on the worker pool and throws what the session throws.
    using ReadPreview =
        std::function<RebasePreview(const RebaseTarget&, std::int64_t limit, std::stop_token)>;
    using RunRebase = std::function<RepositorySnapshot(const RebasePreview&, std::stop_token)>;
    using Execute = std::function<RepositorySnapshot(const RebaseAction&, std::stop_token)>;
    using ReviewStop = std::function<OperationStopReview(std::stop_token)>;
    using ExecuteReviewed = std::function<RepositorySnapshot(const RepositoryCommand&,
                                                             const OperationStopReview&, std::stop_token)>;

    struct Configuration {
        std::shared_ptr<RepositorySession> session;
        RepositorySnapshot snapshot;
        // The window's; a presentation of the store's own when null.
        std::shared_ptr<RepositoryOperationPresentation> presentation{};
        // The session's calls when empty.
        ReadPreview readPreview{};
        RunRebase runRebase{};
        Execute execute{};
        ReviewStop reviewStop{};
        ExecuteReviewed executeReviewed{};
        // Told the repository a rebase command left, once the store took it, so that the window follows
        // at once.
        std::function<void(const RepositorySnapshot&)> resultSnapshot{};
        // Must outlive the store's work; the shared pool when null.
        WorkerPool* pool = nullptr;
    };

    explicit RepositoryRebaseStore(Configuration configuration);
    ~RepositoryRebaseStore() override;
    RepositoryRebaseStore(const RepositoryRebaseStore&) = delete;
    RepositoryRebaseStore& operator=(const RepositoryRebaseStore&) = delete;

    RepositoryOperationPresentation& presentation() const noexcept { return *presentation_; }
    bool isPerforming() const noexcept { return presentation_->isPerforming(); }
    const std::optional<std::string>& diagnostic() const noexcept { return presentation_->diagnostic(); }
    const std::optional<OperationReceipt>& rebaseReceipt() const noexcept {
        return presentation_->rebaseReceipt();
    }
    void dismissReceipt() { presentation_->setRebaseReceipt(std::nullopt); }

    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    std::optional<GitReferenceName> currentBranchReference() const;

    // ---- targets and the preview ----

    const std::string& targetQuery() const noexcept { return targetQuery_; }
    void setTargetQuery(std::string value);
    // The local and remote branches the current branch can be rebased onto, filtered by the query and
    // in numeric-aware order of their short names. The order is kept per snapshot: a query only filters.
    std::vector<GitReference> targetCandidates() const;
    // The same, as positions in `sortedTargets`, which is replaced (never changed) when a snapshot
    // changes the references: what the target list holds, so that a keystroke copies no reference.
    const std::shared_ptr<const std::vector<GitReference>>& sortedTargets() const noexcept {
        return sortedCandidates_;
    }
    std::vector<int> targetCandidateRows() const;
    const std::optional<GitReferenceName>& selectedTargetReference() const noexcept {
        return selectedTargetReference_;
    }
    void selectTarget(const GitReference& reference);
    void showAllCommits();
    // Reads the preview of the chosen target again, from the references the window shows now.
    void refreshPreview();
    void presentPreview(const std::optional<GitReference>& reference);
    bool isPreviewStale() const;

    const std::optional<RebasePreview>& preview() const noexcept { return preview_; }
    bool isPreviewLoading() const noexcept { return isPreviewLoading_; }
    const std::optional<std::string>& previewErrorMessage() const noexcept { return previewErrorMessage_; }
    std::uint64_t previewGeneration() const noexcept { return previewGeneration_; }

    bool isPreviewPresented() const noexcept { return isPreviewPresented_; }
    void setPreviewPresented(bool value);
    bool isSkipConfirmationPresented() const noexcept { return isSkipConfirmationPresented_; }
    // Presenting either confirmation of a stopped rebase, or the abort confirmation of a stopped
    // cherry-pick or revert, reads its review afresh; the skip or abort confirmed there runs only while
    // the repository still shows it.
    void setSkipConfirmationPresented(bool value);
    bool isAbortConfirmationPresented() const noexcept { return isAbortConfirmationPresented_; }
    void setAbortConfirmationPresented(bool value);

    // What the open confirmation shows and its skip or abort is bound to; absent while it is read.
    const std::optional<OperationStopReview>& stopReview() const noexcept { return stopReview_; }
    bool isStopReviewLoading() const noexcept { return isStopReviewLoading_; }
    // Why the open confirmation was refused or could not be reviewed; cleared when it closes.
    const std::optional<std::string>& stopReviewMessage() const noexcept { return stopReviewMessage_; }
    bool canConfirmStop() const noexcept {
        return stopReview_.has_value() && !isStopReviewLoading_ && !stopEndedMessage();
    }
    // Whether the review of the open confirmation could not be read, so that it can be read again.
    bool canRetryStopReview() const noexcept {
        return (isSkipConfirmationPresented_ || isAbortConfirmationPresented_) && !stopReview_ &&
               !isStopReviewLoading_ && stopReviewMessage_.has_value() && !stopEndedMessage();
    }
    // Reads the review of the open confirmation again; `message` (why, a refusal's sentence) stays
    // shown with the new review.
    void reviewStopAgain(std::optional<std::string> message = std::nullopt);
    // The open abort confirmation of a cherry-pick or revert that is no longer in progress (continued or
    // aborted in a terminal, say): the sentence that there is nothing left to abort, which it shows in
    // place of any review; nothing can be confirmed there any more.
    std::optional<std::string_view> stopEndedMessage() const;
    // The session refused the confirmed abort because the pick had ended; the snapshot may not show it yet.
    void noteStopEnded();

    // ---- the rebase ----

    bool canStartRebase() const;
    void startRebase();
    // Continues the stopped rebase, or skips or aborts it as the open confirmation's review showed.
    void perform(const RebaseAction& action);
    void applySnapshot(const RepositorySnapshot& snapshot);
    void handleOperationEvent(const RepositoryOperationEvent& event);

    int skippedCount() const noexcept { return skippedCount_; }
    const std::optional<RebasePreview>& startedPreview() const noexcept { return startedPreview_; }
    const std::optional<RebaseAction>& lastAction() const noexcept { return lastAction_; }

    // Session calls started, counted for tests.
    int previewReadCount() const noexcept { return previewReadCount_; }
    int rebaseStartCount() const noexcept { return rebaseStartCount_; }

signals:
    void changed();

private:
    // The stopped commit a skip left; counted once the repository shows another one or the end.
    struct PendingSkip {
        std::optional<GitObjectID> commit;
        std::optional<std::int64_t> step;
    };

    template <class T>
    void assign(T& field, T value);
    void announce();
    void refreshCandidates();
    void loadPreview(const GitReference& reference, std::int64_t limit);
    void finishRebase(const std::optional<RepositoryOperationContext>& context,
                      const RepositorySnapshot& snapshot);
    void forgetRebase();
    void settlePendingSkip(const RepositorySnapshot& snapshot);
    void takeResult(const RepositorySnapshot& snapshot);
    void beginStopReview();
    void endStopReview();
    void closeStopConfirmations();
    static void stop(std::optional<std::stop_source>& task);

    std::string targetQuery_;
    std::optional<GitReferenceName> selectedTargetReference_;
    std::optional<RebasePreview> preview_;
    bool isPreviewLoading_ = false;
    std::optional<std::string> previewErrorMessage_;
    bool isPreviewPresented_ = false;
    bool isSkipConfirmationPresented_ = false;
    bool isAbortConfirmationPresented_ = false;
    int skippedCount_ = 0;

    std::shared_ptr<RepositoryOperationPresentation> presentation_;
    std::shared_ptr<RepositorySession> session_;
    RepositorySnapshot snapshot_;
    std::shared_ptr<const std::vector<GitReference>> sortedCandidates_;
    // The case-folded full and short names of `sortedCandidates_`, an entry for each, made once per
    // snapshot for the search; the short one is left out when the full one holds it anyway (the usual
    // case).
    JoinedSearchText<QString> candidateKeys_;
    std::optional<RebasePreview> startedPreview_;
    std::optional<RebaseAction> lastAction_;
    std::optional<PendingSkip> pendingSkip_;
    // Continue, skip or abort actions run from here that have not returned yet: a rebase they end is
    // told of in the bar, wherever it began.
    int runningActions_ = 0;
    std::optional<OperationStopReview> stopReview_;
    bool isStopReviewLoading_ = false;
    std::optional<std::string> stopReviewMessage_;
    std::uint64_t stopReviewGeneration_ = 0;
    // The operation the open confirmation was opened for, and whether the session found it ended.
    std::optional<RepositoryOperationKind> stopConfirmationKind_;
    bool isStopRefusedAsEnded_ = false;

    ReadPreview readPreview_;
    RunRebase runRebase_;
    Execute execute_;
    ReviewStop reviewStop_;
    ExecuteReviewed executeReviewed_;
    std::function<void(const RepositorySnapshot&)> resultSnapshot_;
    WorkerPool* pool_ = nullptr;
    std::optional<std::stop_source> previewTask_;
    std::optional<std::stop_source> operationTask_;
    std::optional<std::stop_source> stopReviewTask_;
    std::uint64_t previewGeneration_ = 0;

    TurnChangeNotice changeNotice_;
    int previewReadCount_ = 0;
    int rebaseStartCount_ = 0;
};

} // namespace vandrel
