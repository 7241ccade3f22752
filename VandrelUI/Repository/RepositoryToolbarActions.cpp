/*
 * Decides how each repository action looks in a window, whether it can run, and what running it
 * does. A fixed table supplies titles, symbols and help; actionState starts from that table,
 * adjusts the text to the current branch and its destinations, then looks for the first reason to
 * disable the action. perform asks actionState again before it dispatches, so display and
 * execution follow the same rules. Those rules rest on the store's snapshot and flags and on its
 * sub-stores, which isBusy and hasOpenRepositoryAction gather into two questions: is work running,
 * and is a review open.
 */
#include "VandrelUI/Repository/RepositoryToolbarActions.hpp"

#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <filesystem>

namespace vandrel {
namespace {

constexpr std::string_view fetchSymbol = "arrow.down.circle";
constexpr std::string_view pullSymbol = "arrow.down.to.line";
constexpr std::string_view pushSymbol = "arrow.up.to.line";
constexpr std::string_view mergeSymbol = "arrow.trianglehead.merge";
constexpr std::string_view forcePushSymbol = "exclamationmark.shield";
constexpr std::string_view activitySymbol = "list.bullet.rectangle";
constexpr std::string_view upstreamSymbol = "arrow.triangle.branch";

// In declaration order of the enumeration. The help of fetch and push follows the repository, so the
// entries hold the form without a destination.
constexpr std::array<RepositoryToolbarActionPresentation, 12> presentations{{
    {"Fetch", "Fetch", fetchSymbol, RepositoryActionText::fetchHelpChooseRemote},
    {"Pull with Merge", "Pull \u00b7 Merge", pullSymbol,
     "Fetch the upstream branch, then merge it into the current branch."},
    {"Pull with Rebase", "Pull with Rebase", pullSymbol,
     "Fetch and rebase for this pull only. The primary Pull action remains Pull with Merge."},
    {"Push", "Push", pushSymbol, RepositoryActionText::pushHelpPublish},
    {"Merge into Current Branch\u2026", "Merge\u2026", mergeSymbol,
     "Review and merge another local or remote-tracking branch into the checked-out branch. Does not "
     "fetch."},
    {"Force Push with Lease\u2026", "Force Push with Lease\u2026", forcePushSymbol,
     "Check the exact push destination, then review before replacing its branch history with the frozen "
     "local commit."},
    {"Fetch Push Remote", "Fetch Push Remote", fetchSymbol,
     "Fetch the push remote, which may differ from the upstream remote."},
    {"Refresh Repository", "Refresh Repository", "arrow.clockwise",
     "Reload local repository state without fetching."},
    {"Change Upstream\u2026", "Change Upstream\u2026", upstreamSymbol,
     "Choose the current branch\u2019s upstream."},
    {"Unset Upstream", "Unset Upstream", upstreamSymbol,
     "Remove the current branch\u2019s upstream configuration. Does not delete either branch."},
    {"Git Configuration\u2026", "Git Configuration\u2026", "slider.horizontal.3",
     "Inspect effective Git configuration."},
    {"Show Activity for This Repository", "Activity", activitySymbol,
     "Show Activity & Recovery for this repository."},
}};

} // namespace

// Uses the enumerator's number as the index, so the table must keep the enumeration's order:
// fetchPushRemote is 6 and reads the seventh entry. Swapped entries would compile and show the
// wrong text. A value past the last entry makes at() throw std::out_of_range. The reference points
// into a constant with static lifetime, so callers may keep it.
const RepositoryToolbarActionPresentation& presentationOf(RepositoryToolbarAction action) {
    return presentations.at(static_cast<std::size_t>(action));
}

std::string defaultTitle(RepositoryToolbarAction action) {
    return std::string(presentationOf(action).defaultTitle);
}

// Starts from a disabled state with the loading sentence as both reason and help, so nothing can
// be run from it.
RepositoryActionState placeholderState(RepositoryToolbarAction action) {
    using enum RepositoryToolbarAction;
    const RepositoryToolbarActionPresentation& presentation = presentationOf(action);
    RepositoryActionState state{.title = std::string(presentation.defaultTitle),
                                .toolbarTitle = std::string(presentation.defaultTitle),
                                .systemImage = std::string(fetchSymbol),
                                .disabledReason = std::string(RepositoryActionText::repositoryLoading),
                                .help = std::string(RepositoryActionText::repositoryLoading)};
    // The listed actions take their own toolbar title and symbol from the table. The others keep
    // the default title and the fetch symbol set above: refresh shows "Refresh Repository" with
    // arrow.down.circle until a store supplies its state.
    switch (action) {
    case pullMerge:
    case pullRebase:
    case push:
    case merge:
    case forcePush:
    case activity:
        state.toolbarTitle = std::string(presentation.toolbarTitle);
        state.systemImage = std::string(presentation.systemImage);
        break;
    default:
        break;
    }
    return state;
}

// ---- in a window ----

bool RepositoryStore::isBusy() const {
    // Loading is not counted here, which is why callers test isLoading_ beside this. The
    // sub-stores are dereferenced without a check and must be set before the first call.
    const RepositorySubStores& stores = subStores_;
    return pendingCommitSubmission_ != nullptr || isChangingFileStaging_ || isResolvingConflict_ ||
           isUpdatingCommitIdentity_ || isPreparingCommitCheckout_ || isPreparingForcePush_ ||
           isPreparingOperationWorkspace_ || stores.operations->isPerforming() ||
           stores.tags->isPerforming() || stores.stashes->isPerforming() || stores.ignore->isWorking() ||
           stores.branchDeletion->isWorking() || stores.fileOperations->isWorking();
}

bool RepositoryStore::hasOpenRepositoryAction() const {
    // Covers drafts, choosers, previews and sheets that wait for the user, as opposed to running
    // work. A new kind of review has to be added here, or other actions stay enabled while it is
    // open.
    const RepositorySubStores& stores = subStores_;
    return stores.sync->hasPendingUpstreamDraft() || stores.sync->hasPendingForcePushDraft() ||
           stores.sync->isFetchChooserPresented() || isForcePushPresented_ ||
           stores.operations->isMergePresented() || stores.operations->isRebasePreviewPresented() ||
           pendingCommitCheckoutPreview_.has_value() || pendingBranchDraft_.has_value() ||
           stores.tags->isCreateOrPushPresented() || stores.stashes->hasOpenReview() ||
           stores.ignore->isPresented() || stores.branchDeletion->isPresented() ||
           stores.fileOperations->isPresented();
}

bool RepositoryStore::canBeginStash() const {
    // Applies the window-wide conditions first and asks the stash store last, so its own answer
    // counts only in an idle window with no review open.
    return !isUIOwnerClosed_ && !isRepositoryMissing_ && !isLoading_ && !isBusy() &&
           !hasOpenRepositoryAction() && subStores_.stashes->canCreate();
}

void RepositoryStore::setConfigurationInspectorPresented(bool presented) {
    assign(isConfigurationInspectorPresented_, presented, Change::settings);
}

// Works in two passes: the text that depends on the repository first, then the reason to disable.
// A disabled action therefore still shows the title that fits the branch, such as "Republish
// Branch…".
RepositoryActionState RepositoryStore::actionState(RepositoryToolbarAction action) const {
    using enum RepositoryToolbarAction;
    const RepositoryToolbarActionPresentation& presentation = presentationOf(action);
    const RepositorySyncStoreInterface& sync = *subStores_.sync;
    RepositoryActionState state{.title = std::string(presentation.defaultTitle),
                                .toolbarTitle = std::string(presentation.toolbarTitle),
                                .systemImage = std::string(presentation.systemImage),
                                .disabledReason = std::nullopt,
                                .help = std::string(presentation.help)};
    const std::optional<GitReference> branch = sync.currentBranch();
    const std::optional<PushTarget> pushTarget = sync.currentPushTarget();
    // The argument serves only to name the state type; its value is ignored. Without a current
    // branch the answer is false for every state.
    const auto upstreamIs = [&]<class State>(State) {
        return branch && std::holds_alternative<State>(branch->sync.upstreamState.value);
    };
    switch (action) {
    case fetch:
        // Without a resolved upstream the table's help stays, which asks the user to choose a
        // remote.
        if (const std::optional<RemoteBranchTarget> upstream = sync.currentBranchUpstream()) {
            state.help = std::string(RepositoryActionText::fetchHelpPrefix) +
                         isolatedNameText(upstream->remote.text()) +
                         std::string(RepositoryActionText::fetchHelpSuffix);
        }
        break;
    case push:
        // Generation 0 is treated as no snapshot yet, so the button reads "Push" instead of
        // briefly offering to publish a branch that may already have a destination.
        if (snapshot_.generation == 0) {
            state.title = state.toolbarTitle = std::string(RepositoryActionText::pushTitle);
        } else if (upstreamIs(BranchUpstreamState::Gone{})) {
            // Tested ahead of the push target, so a branch whose upstream is gone offers
            // republishing even if a target still resolves.
            state.title = std::string(RepositoryActionText::republishTitle);
            state.toolbarTitle = std::string(RepositoryActionText::republishToolbarTitle);
        } else if (pushTarget) {
            state.title = state.toolbarTitle = std::string(RepositoryActionText::pushTitle);
        } else {
            state.title = std::string(RepositoryActionText::publishTitle);
            state.toolbarTitle = std::string(RepositoryActionText::publishToolbarTitle);
        }
        // Independent of the title chosen above: with a target of origin and main the help reads
        // "Push the current branch to origin/main.", and without one the publishing help remains.
        if (pushTarget) {
            state.help = std::string(RepositoryActionText::pushHelpPrefix) +
                         isolatedNameText(pushTarget->remoteBranch.remote.text() + "/" +
                                          pushTarget->remoteBranch.branch.text()) +
                         ".";
        }
        break;
    case fetchPushRemote:
        if (pushTarget) {
            state.title = state.toolbarTitle = std::string(RepositoryActionText::fetchPushRemotePrefix) +
                                               isolatedNameText(pushTarget->remoteBranch.remote.text());
        }
        break;
    default:
        break;
    }

    // The first matching reason wins, so the order of these checks is the order of importance.
    // Each early return of nullopt also exempts an action from everything below it, so moving a
    // check changes which actions it applies to.
    const auto reason = [&]() -> std::optional<std::string_view> {
        if (isUIOwnerClosed_) {
            return RepositoryActionText::windowClosed;
        }
        // Activity needs neither the folder nor an idle window, so only a closed window disables
        // it.
        if (action == activity) {
            return std::nullopt;
        }
        // Refresh stays: it is how the window finds the folder back.
        if (isRepositoryMissing_ && action != refresh) {
            return RepositoryActionText::repositoryMissing;
        }
        if (isLoading_ || isBusy()) {
            return RepositoryActionText::operationRunning;
        }
        if (hasOpenRepositoryAction()) {
            return RepositoryActionText::reviewOpen;
        }
        // These two work without a loaded snapshot, so they leave before the generation check.
        // They still wait for running work and open reviews.
        if (action == refresh || action == configuration) {
            return std::nullopt;
        }
        if (snapshot_.generation == 0) {
            return RepositoryActionText::repositoryLoading;
        }
        // Fetch skips the operation and branch checks: it stays available during an unfinished
        // merge or with no current branch, and needs only a configured remote.
        if (action != fetch) {
            if (snapshot_.operationContext) {
                return RepositoryActionText::activeOperation;
            }
            // Fetching the push remote is held back by an active Git operation but not by a
            // missing branch; the push target check below covers it.
            if (action != fetchPushRemote) {
                // No current branch has two causes. A head name equal to the detached marker asks
                // for a checkout; otherwise the branch is taken to have no commit yet.
                if (!branch) {
                    return snapshot_.status.branch.headName == BranchState::detachedHeadName
                               ? RepositoryActionText::checkOutLocalBranch
                               : RepositoryActionText::createFirstCommit;
                }
                // Merge leaves before the remotes check because it can take another local branch,
                // so a repository without remotes can still merge.
                if (action == merge) {
                    return std::nullopt;
                }
                // Removing the setting needs no remote. Only the None state disables it, so an
                // upstream that is gone can still be unset.
                if (action == unsetUpstream) {
                    return upstreamIs(BranchUpstreamState::None{})
                               ? std::optional(RepositoryActionText::noUpstream)
                               : std::nullopt;
                }
            }
        }
        if (snapshot_.remotes.empty()) {
            return RepositoryActionText::noRemotes;
        }
        // Plain push is left out on purpose of this check: without a target it becomes publishing,
        // which lets the user choose a destination.
        if ((action == forcePush || action == fetchPushRemote) && !pushTarget) {
            return RepositoryActionText::noPushDestination;
        }
        return std::nullopt;
    }();
    // The reason replaces the help as well, so the tooltip explains why the action is unavailable.
    if (reason) {
        state.disabledReason = std::string(*reason);
        state.help = std::string(*reason);
    }
    return state;
}

// Returns false when the action is disabled or could not begin. The state is computed afresh, so a
// menu item drawn before an operation started is refused once the window is busy.
bool RepositoryStore::perform(RepositoryToolbarAction action) {
    using enum RepositoryToolbarAction;
    if (actionState(action).disabledReason) {
        return false;
    }
    RepositorySyncStoreInterface& sync = *subStores_.sync;
    switch (action) {
    case fetch:
        // The explicit this-> is required: using enum brings in enumerators named fetch, push and
        // refresh, which hide the member functions of the same names in this scope.
        return this->fetch();
    case pullMerge:
        return pull(false);
    case pullRebase:
        return pull(true);
    case push:
        return this->push();
    case merge:
        return beginMergeIntoCurrentBranch();
    case forcePush:
        return beginForcePush();
    case fetchPushRemote: {
        // The target is optional, so it is tested before its remote is read; without one the
        // action reports false.
        const std::optional<PushTarget> target = sync.currentPushTarget();
        return target && fetchRemoteWithPruning(target->remoteBranch.remote.text());
    }
    case refresh:
        this->refresh();
        return true;
    case changeUpstream: {
        const std::optional<GitReference> branch = sync.currentBranch();
        if (!branch) {
            return false;
        }
        sync.beginUpstreamChange(*branch);
        return true;
    }
    case unsetUpstream: {
        const std::optional<GitReference> branch = sync.currentBranch();
        if (!branch) {
            return false;
        }
        // A SetUpstream command with no upstream is the request to remove it. The command takes a
        // validated reference name, hence the conversion from the branch's full name.
        if (const std::optional<GitReferenceName> local = GitReferenceName::make(branch->fullName)) {
            run(RepositoryCommand::of(
                RepositoryCommand::SetUpstream{.local = *local, .upstream = std::nullopt}));
        }
        return true;
    }
    case configuration:
        setConfigurationInspectorPresented(true);
        return true;
    case activity: {
        // Folds "." and ".." by text alone, without touching the disk, so this also works when the
        // folder is missing.
        const std::filesystem::path folder =
            std::filesystem::path(snapshot_.repositoryURL.path()).lexically_normal();
        std::string path = folder.string();
        // A path ending in a slash has an empty filename(), which would leave the route without a
        // name. "/work/demo/" becomes "/work/demo" and yields "demo"; the size test keeps the root
        // "/" from becoming empty.
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        ActivityRecoveryRouter::shared().route(
            ActivityRecoveryRoute::repository(path, std::filesystem::path(path).filename().string()));
        return true;
    }
    }
    // Every enumerator returns above, and presentationOf would already have thrown for a value
    // outside the table.
    return false;
}

} // namespace vandrel
