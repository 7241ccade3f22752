/*
 * Turns navigator rows and their menu actions into section changes, history loads, sub-store
 * dialogs and repository commands. Actions enter through handleNavigatorAction, which passes row
 * selection and activation to their own methods. A row is identified by a string, and
 * navigatorReference resolves reference rows against the current snapshot, so a row whose
 * reference has gone leads nowhere. Merge, rebase, upstream changes and branch deletion are handed
 * to sub-stores, while direct Git work is built as a RepositoryCommand and given to run.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <algorithm>

namespace vandrel {

namespace {

constexpr std::string_view operationItem = "operation:active";

bool isIdle(const RepositorySnapshot& snapshot) {
    return std::holds_alternative<RepositoryOperationState::Idle>(snapshot.operationState().value);
}

// The longest configured remote whose name and a slash begin `shortName`; the earlier one on a tie.
std::optional<std::string> owningRemote(const RepositorySnapshot& snapshot, std::string_view shortName) {
    // With remotes "team" and "team/eu", the name "team/eu/main" matches both, and the longer
    // "team/eu" wins. Taking the first match would give the branch name "eu/main" on the wrong
    // remote.
    std::optional<std::string> best;
    for (const GitRemote& remote : snapshot.remotes) {
        if (shortName.starts_with(remote.name + "/") && (!best || remote.name.size() > best->size())) {
            best = remote.name;
        }
    }
    return best;
}

// The same reference can appear as a plain, pinned or recent row. All three forms reduce to one
// name: "pinned:ref:refs/heads/main" gives "refs/heads/main". Other rows, such as destinations,
// give nothing.
std::optional<std::string> referenceText(const std::string& item) {
    for (const std::string_view prefix : {"ref:", "pinned:ref:", "recent:ref:"}) {
        if (item.starts_with(prefix)) {
            return item.substr(prefix.size());
        }
    }
    return std::nullopt;
}

} // namespace

// Returns a copy of the reference as the snapshot has it now. The result is empty for rows that
// are not references, for malformed names and for references that no longer exist, so callers need
// only one check.
std::optional<GitReference> RepositoryStore::navigatorReference(const std::string& item) const {
    const auto name = referenceText(item);
    if (!name || !GitReferenceName::make(*name)) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(snapshot_.references, *name, &GitReference::fullName);
    return found == snapshot_.references.end() ? std::nullopt : std::optional(*found);
}

// Null when the operations sub-store is absent or of another type, so callers must test the
// result. The sub-store keeps ownership.
RepositoryMergeStore* RepositoryStore::merge() const {
    return dynamic_cast<RepositoryMergeStore*>(subStores_.operations.get());
}

RepositoryRebaseStore* RepositoryStore::rebase() const {
    RepositoryMergeStore* mergeStore = merge();
    return mergeStore != nullptr ? &mergeStore->rebase() : nullptr;
}

// True means that the preview was presented, not that a rebase has started. An open stash review
// or a running stash action blocks it, as it does beginMerge.
bool RepositoryStore::beginRebase(const std::optional<GitReference>& target) {
    RepositoryRebaseStore* rebaseStore = rebase();
    if (rebaseStore == nullptr || isUIOwnerClosed_ || subStores_.stashes->hasOpenReview() ||
        subStores_.stashes->isPerforming()) {
        return false;
    }
    rebaseStore->presentPreview(target);
    return true;
}

void RepositoryStore::beginRebaseFromPreview() {
    RepositoryRebaseStore* rebaseStore = rebase();
    // Tested before the section changes, so a refused start leaves the user in the preview.
    if (rebaseStore == nullptr || !rebaseStore->canStartRebase()) {
        return;
    }
    selectSection(RepositorySection::operation);
    startRebaseAfterDelay();
}

void RepositoryStore::startRebaseAfterDelay() {
    // The call is held by the store: a store that is gone starts nothing, and a closed window neither.
    rebaseStart_ = scheduler_->schedule(rebaseStartDelay, [window = QPointer<RepositoryStore>(this)] {
        if (!window || window->isUIOwnerClosed_) {
            return;
        }
        // Looked up again when the delay ends, so no pointer to the rebase store has to stay valid
        // while waiting.
        if (RepositoryRebaseStore* rebaseStore = window->rebase()) {
            rebaseStore->startRebase();
        }
    });
}

bool RepositoryStore::beginMerge(const std::optional<GitReference>& source) {
    if (isUIOwnerClosed_ || subStores_.stashes->hasOpenReview() || subStores_.stashes->isPerforming()) {
        return false;
    }
    return subStores_.operations->presentMerge(source);
}

// Uses the selected navigator row as the merge source. When nothing is selected or the row is not
// a reference, the merge is presented without a source.
bool RepositoryStore::beginMergeIntoCurrentBranch() {
    const std::optional<std::string> item = subStores_.navigator->selectedItemID();
    return beginMerge(item ? navigatorReference(*item) : std::nullopt);
}

void RepositoryStore::showMergeReceiptInHistory() {
    const std::optional<MergeReceipt>& receipt = operationPresentation_->mergeReceipt();
    if (isUIOwnerClosed_ || !receipt) {
        return;
    }
    // Copied by value, because receipt refers into operationPresentation_ and leaving focus mode
    // below sends notifications that may change it.
    const GitObjectID commit = receipt->resultingHEAD;
    if (reviewLayout_.isFocused()) {
        exitFocusReview();
    }
    showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history), commit,
                HistoryNavigationOptions{.selectsCommit = true});
}

// Fixed destinations only switch the section, while HEAD and reference rows load or reuse a
// history scope through showHistory. The restoring flag is passed on so that restoring a saved row
// does not count as the user's own navigation.
void RepositoryStore::selectNavigatorItem(const std::string& item, bool restoring) {
    if (isUIOwnerClosed_) {
        return;
    }
    static const std::map<std::string_view, RepositorySection> destinations{
        {operationItem, RepositorySection::operation},
        {"destination:workingCopy", RepositorySection::workingCopy},
        {"destination:history", RepositorySection::history},
        {"destination:compare", RepositorySection::compare},
        {"destination:tags", RepositorySection::tags},
        {"destination:stashes", RepositorySection::stashes},
        {"destination:submodules", RepositorySection::submodules},
        {"destination:lfs", RepositorySection::lfs},
    };
    // Handled before the reference lookup. "destination:history" therefore opens the history
    // section with whatever scope it already has.
    if (const auto found = destinations.find(item); found != destinations.end()) {
        subStores_.navigator->setSelectedItemID(item);
        selectSection(found->second);
        return;
    }
    // History of HEAD or of one reference.
    if (item.starts_with("head:detached:") || item.starts_with("head:unborn:")) {
        showHistory(HistoryScope::head(), item, std::nullopt,
                    HistoryNavigationOptions{.restoring = restoring});
        return;
    }
    // Unknown rows and references that have gone end here without changing the selection.
    const auto reference = navigatorReference(item);
    if (!reference) {
        return;
    }
    auto name = GitReferenceName::make(reference->fullName);
    if (!name) {
        return;
    }
    showHistory(HistoryScope::reference(std::move(*name)), item, std::nullopt,
                HistoryNavigationOptions{.restoring = restoring});
}

// Activating a row goes further than selecting it: a local branch is checked out, and a remote
// branch opens a draft for a local one. Other kinds of reference, such as tags, do nothing.
void RepositoryStore::activateNavigatorItem(const std::string& item) {
    if (isUIOwnerClosed_) {
        return;
    }
    if (item == operationItem) {
        selectSection(RepositorySection::operation);
        return;
    }
    // Branches are not switched while a Git operation is in progress or the repository is loading.
    // The operation row is handled above because it must stay reachable in exactly that state.
    if (!isIdle(snapshot_) || isLoading_) {
        return;
    }
    const auto reference = navigatorReference(item);
    if (!reference) {
        return;
    }
    if (reference->kind == GitReferenceKind::localBranch) {
        // Activating the branch that is already checked out runs no command. With a detached HEAD
        // there may be no name to compare, and the checkout goes ahead.
        const auto& head = snapshot_.status.branch.headName;
        if (!head || *head != reference->shortName) {
            checkOutBranch(reference->shortName);
        }
        return;
    }
    if (reference->kind != GitReferenceKind::remoteBranch) {
        return;
    }
    const std::string& shortName = reference->shortName;
    std::string remote;
    if (const auto owner = owningRemote(snapshot_, shortName)) {
        remote = *owner;
    } else {
        // Used when no configured remote owns the name. The first part between slashes is taken as
        // the remote, so "origin/topic/a" gives "origin"; a name made only of slashes falls back
        // to "origin".
        const auto slash = shortName.find_first_not_of('/');
        const auto end = slash == std::string::npos ? std::string::npos : shortName.find('/', slash);
        remote = slash == std::string::npos ? "origin" : shortName.substr(slash, end - slash);
    }
    std::string name = shortName;
    // Only the remote's own prefix is removed: "origin/topic/a" becomes the local name "topic/a".
    // The start point keeps the full short name, so the new branch begins at the remote one.
    if (name.starts_with(remote + "/")) {
        name.erase(0, remote.size() + 1);
    }
    setPendingBranchDraft(
        BranchDraft{.id = UUID::random(), .name = name, .startPoint = shortName, .checkout = true});
}

void RepositoryStore::handleNavigatorAction(const RepositoryNavigatorAction& action) {
    if (isUIOwnerClosed_) {
        return;
    }
    using K = RepositoryNavigatorAction::Kind;
    auto& navigator = *subStores_.navigator;
    // An action without an item leaves this empty, and the reference lookups below then find
    // nothing.
    const std::string item = action.item ? action.item->rawValue : std::string();
    switch (action.kind) {
    case K::select:
        // The user's own choice cancels a reference still waiting to be restored. Activation does
        // the same.
        initialHistoryReferenceSelection_.reset();
        selectNavigatorItem(item, false);
        break;
    case K::activate:
        initialHistoryReferenceSelection_.reset();
        activateNavigatorItem(item);
        break;
    case K::setExpanded:
        navigator.setExpanded(action.expanded, item);
        break;
    case K::setScrollAnchor:
        navigator.setScrollAnchorItemID(action.item ? std::optional(item) : std::nullopt);
        break;
    case K::changeUpstream:
        // Checked here as well as in the menu, because the repository may have become busy between
        // opening the menu and choosing the entry.
        if (!isLoading_ && !isBusy()) {
            if (const auto reference = navigatorReference(item)) {
                subStores_.sync->beginUpstreamChange(*reference);
            }
        }
        break;
    case K::unsetUpstream:
        if (!isLoading_ && !isBusy()) {
            if (const auto reference = navigatorReference(item)) {
                unsetUpstream(*reference);
            }
        }
        break;
    case K::deleteBranch:
        if (const auto reference = navigatorReference(item)) {
            subStores_.branchDeletion->present(*reference);
        }
        break;
    case K::cleanUpGoneBranches:
        subStores_.branchDeletion->presentCleanup(action.prefix, !navigator.query().empty());
        break;
    case K::mergeFrom:
        if (const auto reference = navigatorReference(item)) {
            beginMerge(reference);
        }
        break;
    case K::rebaseOnto:
        if (const auto reference = navigatorReference(item)) {
            beginRebase(reference);
        }
        break;
    case K::compareWith:
        if (const auto reference = navigatorReference(item)) {
            // Noted before the comparison opens, so the reference appears among the recent ones
            // whatever the comparison then does.
            navigator.noteRecentReference(reference->fullName);
            const std::optional<GitReferenceName> name = GitReferenceName::make(reference->fullName);
            showCompare(name ? std::optional(CompareEndpoint::reference(*name)) : std::nullopt);
        }
        break;
    case K::togglePin:
        // Uses the name alone and does not look it up in the snapshot, so a pin on a reference
        // that has since gone can still be removed.
        if (const auto name = referenceText(item); name && GitReferenceName::make(*name)) {
            navigator.togglePin(*name);
        }
        break;
    case K::manageLocalBranches:
        // The row is selected explicitly, because selectSection is told only which section to
        // show, not which navigator row led there.
        navigator.setSelectedItemID(std::string("section:local"));
        selectSection(RepositorySection::branches);
        break;
    case K::manageRemotes:
        navigator.setSelectedItemID(std::string("section:remotes"));
        selectSection(RepositorySection::remotes);
        break;
    case K::newBranch:
        setPendingBranchDraft(
            BranchDraft{.id = UUID::random(), .name = {}, .startPoint = "HEAD", .checkout = true});
        break;
    case K::fetchAll:
        run(RepositoryCommand::fetchTarget(FetchTarget::all(), true,
                                           CredentialInteractionPolicy::interactive));
        break;
    case K::continueOperation:
        continueActiveOperation();
        break;
    case K::skipOperation:
        // Skipping drops the stopped commit's changes: the rebase's confirmation asks first.
        if (canSkipActiveOperation()) {
            subStores_.operations->setSkipConfirmationPresented(true);
        }
        break;
    case K::abortOperation:
        requestAbortActiveOperation();
        break;
    case K::clearFilter:
        navigator.clearQuery();
        break;
    case K::clearRecentReferences:
        navigator.clearRecentReferences();
        break;
    }
}

void RepositoryStore::focusNavigatorFilter() {
    if (isUIOwnerClosed_) {
        return;
    }
    // A counter rather than a flag: each call gives a new value, so asking for focus twice is
    // noticed twice and nothing has to be reset.
    ++navigatorFilterFocusRequest_;
    emit selectionChanged();
}

void RepositoryStore::focusSelectedSection() {
    if (isUIOwnerClosed_) {
        return;
    }
    ++sectionFocusRequest_;
    emit selectionChanged();
}

void RepositoryStore::setPendingBranchDraft(std::optional<BranchDraft> draft) {
    assign(pendingBranchDraft_, std::move(draft), Change::selection);
}

// Passes the caller's callbacks straight to the command and leaves the pending draft alone, unlike
// createBranch below.
void RepositoryStore::createBranchNamed(std::string name, std::optional<std::string> startPoint,
                                        bool checkout, std::function<void()> onSuccess,
                                        std::function<void(const std::string&)> onFailure) {
    run(RepositoryCommand::createBranch(std::move(name), std::move(startPoint), checkout),
        RunOptions{.onSuccess = std::move(onSuccess), .onFailure = std::move(onFailure)});
}

void RepositoryStore::createBranch(const BranchDraft& draft,
                                   std::function<void(std::optional<std::string>)> completion) {
    // A start point that is blank after trimming is passed as no start point at all.
    const std::string startPoint = RepositoryNavigatorTreeBuilder::trimmedQuery(draft.startPoint);
    // The command runner calls its finish step exactly once, also when it refuses to run or a newer
    // operation supersedes this one; the sheet gets its one answer from whichever comes first.
    auto answered = std::make_shared<bool>(false);
    // The message is handed on as it came: g++ 12 takes the text of an empty optional moved on for
    // "maybe uninitialized".
    const auto answer = [answered, completion = std::move(completion)](auto&& message) {
        if (!*answered && completion) {
            *answered = true;
            completion(std::forward<decltype(message)>(message));
        }
    };
    // The command may outlive the window. The draft is cleared only if the store still exists,
    // while the completion is answered in either case.
    const QPointer<RepositoryStore> self(this);
    run(RepositoryCommand::createBranch(
            draft.name, startPoint.empty() ? std::nullopt : std::optional(startPoint), draft.checkout),
        RunOptions{.onFinish = [answer] { answer(std::string(RepositoryStoreText::operationCancelled)); },
                   .onSuccess =
                       [self, answer] {
                           if (self) {
                               self->setPendingBranchDraft(std::nullopt);
                           }
                           answer(std::nullopt);
                       },
                   .onFailure = [answer](const std::string& message) { answer(message); }});
}

void RepositoryStore::fetchRemote(const std::string& remoteName) {
    const auto name = GitRemoteName::make(remoteName);
    // The name must be well formed and also belong to a remote in the current snapshot, so a row
    // left over from a removed remote starts no fetch.
    if (!name || std::ranges::none_of(snapshot_.remotes,
                                      [&](const GitRemote& remote) { return remote.name == remoteName; })) {
        return;
    }
    run(RepositoryCommand::fetchTarget(FetchTarget::remote(*name), true,
                                       CredentialInteractionPolicy::interactive));
}

void RepositoryStore::checkOutBranch(const std::string& name) {
    run(RepositoryCommand::checkout(name));
}

void RepositoryStore::unsetUpstream(const GitReference& reference) {
    const auto name = GitReferenceName::make(reference.fullName);
    // A branch without an upstream has nothing to unset, so no command is run. Below, the empty
    // second argument is what asks for removal.
    if (!name || std::holds_alternative<BranchUpstreamState::None>(reference.sync.upstreamState.value)) {
        return;
    }
    run(RepositoryCommand::setUpstream(*name, std::nullopt));
}

void RepositoryStore::installLFS() {
    run(RepositoryCommand::lfsInstall(true));
}

void RepositoryStore::pullLFSObjects() {
    run(RepositoryCommand::lfsPull(std::nullopt));
}

// Tries three sources in turn: the sync store's push target, the push reference of the checked-out
// branch, and the sole configured remote. If none decides, the refusal says whether there is no
// remote at all or only no clear choice.
std::variant<std::string, NavigatorRefusal> RepositoryStore::lfsPushRemote() const {
    const auto hasRemote = [&](const std::string& name) {
        return std::ranges::any_of(snapshot_.remotes,
                                   [&](const GitRemote& remote) { return remote.name == name; });
    };
    if (const auto target = subStores_.sync->currentPushTarget();
        target && hasRemote(target->remoteBranch.remote.rawValue())) {
        return target->remoteBranch.remote.rawValue();
    }
    // Without a sync store that knows it, the push reference Git reported for the checked-out branch.
    const BranchState& branch = snapshot_.status.branch;
    if (branch.headName && !branch.isDetached()) {
        const auto current = std::ranges::find(snapshot_.references, "refs/heads/" + *branch.headName,
                                               &GitReference::fullName);
        if (current != snapshot_.references.end() && current->sync.pushReference) {
            const std::string& push = current->sync.pushReference->rawValue();
            constexpr std::string_view remotesPrefix = "refs/remotes/";
            if (push.starts_with(remotesPrefix)) {
                // For "refs/remotes/origin/feature/x" the prefix of 13 characters is cut off and
                // owningRemote finds "origin" in "origin/feature/x". This also works for remotes
                // with a slash in their name.
                if (auto owner =
                        owningRemote(snapshot_, std::string_view(push).substr(remotesPrefix.size()))) {
                    return *owner;
                }
            }
        }
    }
    if (snapshot_.remotes.size() == 1) {
        return snapshot_.remotes.front().name;
    }
    return NavigatorRefusal{std::string(snapshot_.remotes.empty()
                                            ? RepositoryNavigationText::noRemote
                                            : RepositoryNavigationText::noLFSPushRemote)};
}

void RepositoryStore::pushLFSObjects() {
    const auto remote = lfsPushRemote();
    // A refusal ends the call without a message. Callers that want to show the reason ask
    // lfsPushRemote themselves.
    if (!std::holds_alternative<std::string>(remote)) {
        return;
    }
    const BranchState& branch = snapshot_.status.branch;
    // Falls back to HEAD when detached or when no branch name is known, so the push always names a
    // reference.
    const std::string reference =
        branch.headName && !branch.isDetached() ? *branch.headName : std::string("HEAD");
    run(RepositoryCommand::lfsPush(std::get<std::string>(remote), reference));
}

// The submodule commands take a list of paths. This method and the two below pass a single one,
// which limits the work to the chosen submodule.
void RepositoryStore::initializeSubmodule(const RepositoryPath& path) {
    run(RepositoryCommand::submoduleInit({path}));
}

void RepositoryStore::updateSubmodule(const RepositoryPath& path) {
    run(RepositoryCommand::submoduleUpdate({path}, true));
}

void RepositoryStore::syncSubmodule(const RepositoryPath& path) {
    run(RepositoryCommand::submoduleSync({path}, true));
}

} // namespace vandrel
