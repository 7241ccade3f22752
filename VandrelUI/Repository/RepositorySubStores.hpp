#pragma once

#include "RepositoryEngine/Session/WorkingCopyActionScope.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Remotes/ForcePushTarget.hpp"
#include "VandrelDomain/Stash/StashCreateReview.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelUI/Diff/DiffReviewValues.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

// What a repository window's store asks of the stores of its sidebar, sync, workflows and reviews. Each
// is a narrow interface whose default answers are those of a store with nothing open and nothing
// running; the real stores override them as they arrive, and tests override them to record calls.

namespace vandrel {

class RepositoryBranchDeletionStore;
struct RepositoryOperationEvent;
class RepositoryTagStore;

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
    // The sidebar's own fields; the navigator store writes version 2 and reads only 1 and 2.
    std::int64_t version = 2;
    std::set<std::string> expandedItemIDs{"section:local"};
    std::optional<std::string> scrollAnchorItemID{};
    bool groupsBranchesByPrefix = true;
    std::vector<std::string> pinnedReferenceNames{};
    std::vector<std::string> recentReferenceNames{};

    friend bool operator==(const RepositoryNavigatorRestorationState&,
                           const RepositoryNavigatorRestorationState&) = default;
};

// The fetch state of each remote, by remote name, as the sidebar shows it.
struct RepositoryRemoteFetchState {
    std::map<std::string, std::string> statusByRemote;
    std::map<std::string, Date> lastSuccessfulFetchByRemote;

    friend bool operator==(const RepositoryRemoteFetchState&, const RepositoryRemoteFetchState&) = default;
};

// What an upstream review is opened for.
struct UpstreamDraftIntent {
    struct Pull {
        PullStrategy strategy;
        friend bool operator==(const Pull&, const Pull&) = default;
    };
    struct Publish {
        friend bool operator==(const Publish&, const Publish&) = default;
    };
    struct Republish {
        friend bool operator==(const Republish&, const Republish&) = default;
    };
    // The destination of a submitted Commit & Push; the commit waits for it.
    struct PublishAfterCommit {
        friend bool operator==(const PublishAfterCommit&, const PublishAfterCommit&) = default;
    };
    struct Change {
        friend bool operator==(const Change&, const Change&) = default;
    };

    using Value = std::variant<Pull, Publish, Republish, PublishAfterCommit, Change>;
    Value value;

    friend bool operator==(const UpstreamDraftIntent&, const UpstreamDraftIntent&) = default;
};

// The one pending upstream review of a window's sync store.
struct UpstreamDraft {
    UUID id{};
    UpstreamDraftIntent intent{};
    GitReferenceName localReference;
    std::string remoteName{};
    std::string branchName{};
    std::string searchQuery{};

    friend bool operator==(const UpstreamDraft&, const UpstreamDraft&) = default;
};

// A force push with lease waiting for the user's confirmation: what replaces what on which remote branch,
// and the exact push the session prepared for review.
struct ForcePushDraft {
    UUID id{};
    PushTarget target;
    GitObjectID localObjectID;
    GitObjectID expectedRemoteObjectID;
    // When the remote tip was known.
    std::optional<Date> fetchedAt{};
    std::optional<ForcePushTarget> confirmedTarget{};

    friend bool operator==(const ForcePushDraft&, const ForcePushDraft&) = default;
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

    // What the sidebar's rows ask of its own state; nothing without a sidebar.
    virtual void setExpanded(bool /*expanded*/, const std::string& /*item*/) {}
    virtual void setScrollAnchorItemID(const std::optional<std::string>& /*item*/) {}
    virtual void togglePin(const std::string& /*fullReferenceName*/) {}
    virtual void noteRecentReference(const std::string& /*fullReferenceName*/) {}
    virtual void clearRecentReferences() {}
    virtual std::string query() const { return {}; }
    virtual void clearQuery() {}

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
    // While the window holds its first frame, a look at the remote that is asked for waits; the release
    // begins the one owed.
    virtual void holdAutomaticFetchForFirstFrame() {}
    virtual void releaseAutomaticFetchAfterFirstFrame() {}

    // Drops the pending upstream and force-push drafts and hides the fetch chooser.
    virtual void dismissDrafts() {}
    virtual bool hasPendingUpstreamDraft() const { return pendingUpstreamDraft().has_value(); }
    virtual bool isFetchChooserPresented() const { return false; }
    virtual bool hasPendingForcePushDraft() const { return false; }

    // The checked-out local branch and where it fetches and pushes, resolved from the sync store's
    // snapshot; none without a store that knows them.
    virtual std::optional<GitReference> currentBranch() const { return std::nullopt; }
    virtual std::optional<RemoteBranchTarget> currentBranchUpstream() const { return std::nullopt; }
    virtual std::optional<PushTarget> currentPushTarget() const { return std::nullopt; }

    virtual std::optional<UpstreamDraft> pendingUpstreamDraft() const { return std::nullopt; }
    // Writes only a different value.
    virtual void setPendingUpstreamDraft(const std::optional<UpstreamDraft>&) {}
    // Opens a review for the current branch; nothing without one.
    virtual void presentUpstreamDraft(const UpstreamDraftIntent&) {}
    // Opens a review that publishes the current branch to the named remote of the snapshot; nothing
    // without a current branch or with an unknown remote.
    virtual void presentPublishDraft(const std::string& /*remoteName*/) {}
    virtual void beginUpstreamChange(const GitReference&) {}

    // The network actions of the toolbar. Each answers whether it acted; a store that does not offer
    // them answers false.
    virtual bool fetch() { return false; }
    virtual bool pull(bool /*rebase*/) { return false; }
    virtual bool push() { return false; }
    virtual bool beginForcePush() { return false; }
    virtual bool fetchRemote(const std::string& /*remoteName*/) { return false; }

    bool isVisible = false;
    bool isApplicationActive = false;
    bool isAutomaticFetchSuspended = false;
    bool automaticFetchEnabled = false;

    // The fetch chooser's choice; the empty text chooses nothing.
    virtual std::string selectedFetchRemoteName() const { return {}; }
    virtual void setSelectedFetchRemoteName(const std::string&) {}
    virtual void setFetchChooserPresented(bool) {}
    // The remote branch a draft names: a remote of the snapshot and a valid branch name; none otherwise.
    virtual std::optional<RemoteBranchTarget> draftRemote(const UpstreamDraft&) const { return std::nullopt; }
    virtual std::optional<ForcePushDraft> pendingForcePushDraft() const { return std::nullopt; }
    virtual void setPendingForcePushDraft(const std::optional<ForcePushDraft>&) {}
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
    virtual bool isRebasePreviewPresented() const { return false; }

    // The stopped merge. Without a merge store nothing can be completed or aborted.
    virtual std::optional<std::string> mergeCompletionBlocker() const { return std::nullopt; }
    virtual bool canAbortMerge() const { return false; }
    virtual void completeMerge() {}
    virtual void abortMerge() {}
    virtual void requestMergeAbort() {}
    // Opens the merge sheet with the source chosen when it is one of the merge sources; answers whether
    // it opened.
    virtual bool presentMerge(const std::optional<GitReference>& /*source*/) { return false; }
    // Set by the window whenever its unsaved conflict Results change.
    virtual void setHasUnsavedResolutionDrafts(bool) {}

    // The stopped rebase: its action and the confirmations the operation workspace shares with
    // cherry-pick and revert.
    virtual void performRebase(const RebaseAction&) {}
    virtual bool isSkipConfirmationPresented() const { return skipConfirmationPresented_; }
    virtual void setSkipConfirmationPresented(bool value) { skipConfirmationPresented_ = value; }
    virtual bool isAbortConfirmationPresented() const { return abortConfirmationPresented_; }
    virtual void setAbortConfirmationPresented(bool value) { abortConfirmationPresented_ = value; }

private:
    bool skipConfirmationPresented_ = false;
    bool abortConfirmationPresented_ = false;
};

class RepositoryStashStoreInterface {
public:
    virtual ~RepositoryStashStoreInterface() = default;
    virtual bool canCreate() const { return false; }
    virtual void applySnapshot(const RepositorySnapshot&) {}
    virtual void close() {}
    // A create or apply review is open.
    virtual bool hasOpenReview() const { return false; }
    virtual bool isPerforming() const { return false; }
    // Opens the review of a stash of the whole working copy or of the selected files only.
    virtual void presentCreateReview(const StashCreateScope& /*scope*/) {}
};

class RepositoryCompareStoreInterface {
public:
    virtual ~RepositoryCompareStoreInterface() = default;
    virtual void updateSnapshot(const RepositorySnapshot&) {}
    // The window shows Compare; with an endpoint B when it was opened for one.
    virtual void present(const std::optional<CompareEndpoint>& /*endpointB*/) {}
    // The window shows another section: every running read stops, the result stays.
    virtual void cancelLoading() {}
    // Told after each applied result, with its request.
    virtual void setOnCompared(std::function<void(const CompareRequest&)> /*onCompared*/) {}
    virtual void close() {}
};

// The ignore-rule, branch-deletion and file-operation reviews: each closes the same way.
class RepositoryReviewSheetStoreInterface {
public:
    virtual ~RepositoryReviewSheetStoreInterface() = default;
    // Saving, loading, checking or executing: some work of the review runs.
    virtual bool isWorking() const { return false; }
    virtual void close() {}
    virtual bool isPresented() const { return false; }
};

// One file action the window hands to the file-operation store: what to do to which files, and the
// window's hooks around the execution.
struct RepositoryFileOperationRequest {
    using WillExecute = std::function<void()>;
    // The result when the action ran, the snapshot after it, and the message of a failed preview or
    // execution.
    using Completion = std::function<void(const std::optional<WorkingCopyFilesResult>& result,
                                          const std::optional<RepositorySnapshot>& snapshot,
                                          const std::optional<std::string>& message)>;

    WorkingCopyFileAction action = WorkingCopyFileAction::stage;
    std::vector<RepositoryPath> paths{};
    // Untracked files a discard leaves alone; the review lists them.
    std::vector<RepositoryPath> retainedUntrackedPaths{};
    // The discard that keeps untracked files on disk (its review lists them, even when there are none).
    bool retainsUntracked = false;
    std::optional<WorkingCopyActionScope> actionScope{};
    // Discard and Move to Trash wait in the review sheet for confirmation; stage and unstage run at once.
    bool presented = false;
    // Called on the main thread just before the action runs.
    WillExecute willExecute{};
    // Called on the main thread once the action has run or failed to run, and when the preview of an
    // action run at once could not be loaded; a review closed before it ran calls nothing.
    Completion completion{};
};

// The review that adds an ignore rule for one untracked file of the working copy.
class RepositoryIgnoreStoreInterface : public RepositoryReviewSheetStoreInterface {
public:
    // A rule is being written.
    virtual bool isSaving() const { return false; }
    bool isWorking() const override { return isSaving(); }
    // Opens the review for one file and loads its first preview; nothing while the window closes or a
    // rule is being written.
    virtual void present(const RepositoryPath& /*path*/) {}
};

class RepositoryFileOperationStoreInterface : public RepositoryReviewSheetStoreInterface {
public:
    // The review's files no longer match the working copy or the filter.
    virtual void expireFileScope() {}
    virtual bool isClosed() const { return false; }
    virtual bool isLoading() const { return false; }
    virtual bool isExecuting() const { return false; }
    // Replaces whatever the store held (an earlier result, preview, error or expired scope) by the
    // request, then reads its preview; a request not presented executes as soon as its preview matches.
    // A store with nothing to run ends the request at once, without a result.
    virtual void begin(RepositoryFileOperationRequest request) {
        if (request.completion) {
            request.completion(std::nullopt, std::nullopt, std::nullopt);
        }
    }
};

// What the window asks of its diff review: the review entry points, the partial apply it runs through
// its own actions, and the line selection it keeps while another section is shown.
class RepositoryDiffStoreInterface {
public:
    virtual ~RepositoryDiffStoreInterface() = default;
    virtual void close() { closed_ = true; }
    virtual bool isClosed() const { return closed_; }
    // Reads the reviewed working-copy file again when the refresh may have changed its diff.
    virtual void reloadIfAffected(const std::optional<RepositoryRefreshImpact>&) {}

    // Drops the reviewed file.
    virtual void reset() {}
    // Starts a fresh review of one working-copy file on its side. `originalPath` is the path the file
    // was renamed from on that side, read along with it so that the diff shows the rename; `restoring`
    // is a kept line selection to bring back once the file is read.
    virtual void reviewWorkingCopyFile(const RepositoryPath& /*path*/, bool /*staged*/, bool /*untracked*/,
                                       const std::optional<RepositoryPath>& /*originalPath*/,
                                       const std::optional<WorkingCopyDiffSelection>& /*restoring*/) {}
    void reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                               const std::optional<RepositoryPath>& originalPath) {
        reviewWorkingCopyFile(path, staged, untracked, originalPath, std::nullopt);
    }
    // Re-opens the review of a file the window shows again, with the line selection kept for it when it
    // still belongs to that file and side.
    virtual void restoreSelection(const RepositoryPath& path, bool staged, bool untracked,
                                  const std::optional<RepositoryPath>& originalPath,
                                  const std::optional<WorkingCopyDiffSelection>& kept) {
        reviewWorkingCopyFile(path, staged, untracked, originalPath, kept);
    }
    // The line selection to keep for that change; none when the review shows something else.
    virtual std::optional<WorkingCopyDiffSelection> workingCopySelection(const RepositoryPath& /*path*/,
                                                                         bool /*staged*/) const {
        return std::nullopt;
    }
    // The file shown, and the file being loaded to be shown.
    virtual std::optional<RepositoryPath> selectedPath() const { return std::nullopt; }
    virtual std::optional<RepositoryPath> pendingPath() const { return std::nullopt; }

    // The target of applying lines (or, with none, the whole hunk) of the reviewed file; none when
    // partial staging is not possible now. Making a target moves the anchor to its first line.
    virtual std::optional<DiffPartialApplyTarget>
    makePartialApplyTarget(const FileDiff& /*file*/, const DiffHunk& /*hunk*/,
                           const std::unordered_set<std::int64_t>& /*lineIDs*/) {
        return std::nullopt;
    }
    const DiffPartialApplyState& partialApplyState() const noexcept { return partialApplyState_; }
    // Equal states change nothing.
    virtual void setPartialApplyState(DiffPartialApplyState state) { partialApplyState_ = std::move(state); }
    // The window's action applies the target's lines.
    virtual void beginPartialApply(const DiffPartialApplyTarget& target) {
        setPartialApplyState(DiffPartialApplyState::applying(target));
    }
    // The read the review makes of the target's file once the apply has succeeded (finishPartialApply);
    // none when it reads nothing, or not through RepositorySession::readDiff.
    virtual std::optional<DiffRequest> partialApplyReread(const DiffPartialApplyTarget& /*target*/) const {
        return std::nullopt;
    }
    // The apply succeeded: back to idle; the real store reads the reviewed file again.
    virtual void finishPartialApply() {
        if (partialApplyState_.isApplying()) {
            setPartialApplyState(DiffPartialApplyState{});
        }
    }
    virtual void cancelPartialApply() { setPartialApplyState(DiffPartialApplyState{}); }
    virtual void failPartialApply(const DiffPartialApplyTarget& target, const std::string& message) {
        setPartialApplyState(DiffPartialApplyState::failed(target, message));
    }
    // Both the review's window and its diff surface are on screen, so what the window does to them can
    // be measured as the user sees it.
    virtual bool isPerformanceVisible() const { return false; }
    // The window that shows the review appears (true) or goes (false).
    virtual void setPerformanceWindowVisible(bool) {}

private:
    bool closed_ = false;
    DiffPartialApplyState partialApplyState_;
};

// The sub-stores a window's store owns; an empty pointer stands for a store with nothing open (the tag
// store excepted, which the window's store makes itself).
struct RepositorySubStores {
    std::shared_ptr<RepositoryNavigatorStoreInterface> navigator;
    std::shared_ptr<RepositorySyncStoreInterface> sync;
    std::shared_ptr<RepositoryOperationStoresInterface> operations;
    // Made by the window's store from its session when none is given; never replaced.
    std::shared_ptr<RepositoryTagStore> tags;
    std::shared_ptr<RepositoryStashStoreInterface> stashes;
    std::shared_ptr<RepositoryCompareStoreInterface> compare;
    std::shared_ptr<RepositoryIgnoreStoreInterface> ignore;
    // None until the window's store builds it from its session.
    std::shared_ptr<RepositoryBranchDeletionStore> branchDeletion;
    std::shared_ptr<RepositoryFileOperationStoreInterface> fileOperations;
    std::shared_ptr<RepositoryDiffStoreInterface> diffReview;

    // Every empty pointer but `branchDeletion` and `tags` replaced by a store with nothing open.
    RepositorySubStores completed() const;
};

} // namespace vandrel
