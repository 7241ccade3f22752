/*
 * Builds the window's menus once and keeps their titles, enabled states and visibility in step
 * with the repository in front. Menu code talks to an abstract target; the store-backed target
 * answers its questions and passes its commands on to a RepositoryStore. Triggers look up the
 * current target when they run, so changing the store needs no rebuilding. After a change of
 * store, a store signal, a triggered item or the opening of a menu, update() reads the target
 * again. Items are found by object name, so the names used while building and while updating must
 * match.
 */
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"

#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vandrel {

namespace {

// Menu titles take "&" as a mnemonic marker: a literal one is doubled.
QString menuItemText(std::string_view value) {
    return literalTitle(value);
}

// The result becomes the last part of an item's object name, so fetch is found as
// "vandrel.menu.action.fetch". Changing a string here changes the key that action() must be asked
// for. The switch has no default, which lets compilers warn about an enumerator without a name.
std::string_view actionName(RepositoryToolbarAction action) {
    switch (action) {
    case RepositoryToolbarAction::fetch:
        return "fetch";
    case RepositoryToolbarAction::pullMerge:
        return "pullMerge";
    case RepositoryToolbarAction::pullRebase:
        return "pullRebase";
    case RepositoryToolbarAction::push:
        return "push";
    case RepositoryToolbarAction::merge:
        return "merge";
    case RepositoryToolbarAction::forcePush:
        return "forcePush";
    case RepositoryToolbarAction::fetchPushRemote:
        return "fetchPushRemote";
    case RepositoryToolbarAction::refresh:
        return "refresh";
    case RepositoryToolbarAction::changeUpstream:
        return "changeUpstream";
    case RepositoryToolbarAction::unsetUpstream:
        return "unsetUpstream";
    case RepositoryToolbarAction::configuration:
        return "configuration";
    case RepositoryToolbarAction::activity:
        return "activity";
    }
    return {};
}

// An empty result covers both no target and no operation in progress. Callers may thus take a
// value as proof that the target is not null.
std::optional<RepositoryOperationKind> operationKind(const RepositoryMenuTarget* target) {
    if (target == nullptr || !target->snapshot().operationContext) {
        return std::nullopt;
    }
    return target->snapshot().operationContext->kind;
}

} // namespace

// ---- the store's side ----

RepositoryStoreMenuTarget::RepositoryStoreMenuTarget(std::shared_ptr<RepositoryStore> store)
    : store_(std::move(store)) {}

// Tells which groups of items this window can serve. update() asks this before it reads the
// matching state, so a capability reported here promises that the related calls on this object
// will work.
bool RepositoryStoreMenuTarget::offers(RepositoryMenuCapability capability) const {
    // The parts the store holds today; the others arrive with their stores and are offered from here as
    // they do.
    switch (capability) {
    case RepositoryMenuCapability::focusReview:
    case RepositoryMenuCapability::historyGraph:
    case RepositoryMenuCapability::historyNavigation:
    case RepositoryMenuCapability::conflictDrafts:
    case RepositoryMenuCapability::toolbarActions:
    case RepositoryMenuCapability::operationControls:
    case RepositoryMenuCapability::staging:
    case RepositoryMenuCapability::commit:
    case RepositoryMenuCapability::commandPalette:
    // The window's store makes its tag store itself.
    case RepositoryMenuCapability::tags:
        return true;
    case RepositoryMenuCapability::rebase:
        return store_->rebase() != nullptr;
    case RepositoryMenuCapability::compare:
        // The cast yields null both for a missing sub-store and for one of another type, so either
        // case means that the capability is not offered.
        return dynamic_cast<const RepositoryCompareStore*>(store_->subStores().compare.get()) != nullptr;
    case RepositoryMenuCapability::stashCreation:
        return dynamic_cast<const RepositoryStashStore*>(store_->subStores().stashes.get()) != nullptr;
    case RepositoryMenuCapability::navigatorFilter:
        // Only a window with the sidebar has a filter to focus.
        return dynamic_cast<const RepositoryNavigatorStore*>(store_->subStores().navigator.get()) != nullptr;
    // A capability that is not listed above counts as not offered, which keeps its items disabled
    // until a case is added.
    default:
        return false;
    }
}

RepositorySection RepositoryStoreMenuTarget::selectedSection() const {
    return store_->selectedSection();
}

bool RepositoryStoreMenuTarget::hasSelectedCommit() const {
    return store_->selectedCommitID().has_value();
}

bool RepositoryStoreMenuTarget::isReviewFocused() const {
    return store_->isReviewFocused();
}

const RepositorySnapshot& RepositoryStoreMenuTarget::snapshot() const {
    return store_->snapshot();
}

bool RepositoryStoreMenuTarget::isLoading() const {
    return store_->isLoading();
}

bool RepositoryStoreMenuTarget::isUIOwnerClosed() const {
    return store_->isUIOwnerClosed();
}

bool RepositoryStoreMenuTarget::repositoryAutomaticFetchEnabled() const {
    return store_->repositoryAutomaticFetchEnabled();
}

bool RepositoryStoreMenuTarget::globalAutomaticFetchEnabled() const {
    return store_->globalAutomaticFetchEnabled();
}

std::string RepositoryStoreMenuTarget::automaticFetchHelp() const {
    return store_->automaticFetchHelp();
}

std::uint64_t RepositoryStoreMenuTarget::workingCopyFilterRevision() const {
    return store_->workingCopyFilterRevision();
}

const WorkingCopyFiles& RepositoryStoreMenuTarget::filteredWorkingCopyFiles() const {
    return store_->filteredWorkingCopyFiles();
}

const std::string& RepositoryStoreMenuTarget::fileFilterQuery() const {
    return store_->fileFilterQuery();
}

bool RepositoryStoreMenuTarget::isStashReviewOpen() const {
    // The stash store may be absent, in which case no review is open and, in the next method,
    // nothing is being performed.
    return store_->subStores().stashes && store_->subStores().stashes->hasOpenReview();
}

bool RepositoryStoreMenuTarget::isStashPerforming() const {
    return store_->subStores().stashes && store_->subStores().stashes->isPerforming();
}

bool RepositoryStoreMenuTarget::isTagPerforming() const {
    // Unlike the stash store, the tag store is used without a null check, here and in
    // hasSelectedTag; both rely on the store having made it.
    return store_->subStores().tags->isPerforming();
}

bool RepositoryStoreMenuTarget::hasSelectedTag() const {
    return store_->subStores().tags->selectedReference().has_value();
}

void RepositoryStoreMenuTarget::beginCreateTag() {
    store_->beginCreateTag();
}

void RepositoryStoreMenuTarget::beginPushSelectedTag() {
    store_->beginPushSelectedTag();
}

void RepositoryStoreMenuTarget::selectSection(RepositorySection section) {
    // The section has to be selected first, because the focus call takes no argument and works on
    // whatever is selected by then.
    store_->selectSection(section);
    store_->focusSelectedSection();
}

void RepositoryStoreMenuTarget::setRepositoryAutomaticFetchEnabled(bool enabled) {
    store_->setRepositoryAutomaticFetchEnabled(enabled, true);
}

void RepositoryStoreMenuTarget::toggleFocusReview() {
    store_->toggleFocusReview();
}

void RepositoryStoreMenuTarget::returnToHistory() {
    store_->exitFocusReview();
}

bool RepositoryStoreMenuTarget::isFindingHEAD() const {
    return store_->isFindingHEAD();
}

void RepositoryStoreMenuTarget::setHistoryRevealsGraph(bool reveals) {
    store_->setHistoryRevealsGraph(reveals);
}

void RepositoryStoreMenuTarget::showHistory(const HistoryScope& scope, bool keepSelectedCommit) {
    // The history item is named as the navigator item whatever the scope. The commit selected at
    // this moment is passed along only on request; otherwise the store gets no commit. The All
    // History item asks to keep it, the current branch item does not.
    store_->showHistory(scope, std::string(RepositoryNavigatorItems::history),
                        keepSelectedCommit ? store_->selectedCommitID() : std::nullopt, {});
}

void RepositoryStoreMenuTarget::goToHEAD() {
    store_->goToHEAD();
}

bool RepositoryStoreMenuTarget::hasUnsavedConflictResult() const {
    return store_->hasUnsavedConflictResult();
}

bool RepositoryStoreMenuTarget::hasConflictDrafts() const {
    // One draft path is enough. update() joins this with hasUnsavedConflictResult, so either of
    // the two enables the submenu of conflict results.
    return !store_->conflictDrafts().sortedPaths().empty();
}

std::vector<RepositoryPath> RepositoryStoreMenuTarget::unsavedConflictResultPaths() const {
    return store_->unsavedConflictResultPaths();
}

std::optional<RepositoryActionState>
RepositoryStoreMenuTarget::actionState(RepositoryToolbarAction action) const {
    return store_->actionState(action);
}

bool RepositoryStoreMenuTarget::canContinueActiveOperation() const {
    return store_->canContinueActiveOperation();
}

bool RepositoryStoreMenuTarget::canSkipActiveOperation() const {
    // Skipping needs the store's rebase part as well as the store's consent, so the item stays
    // disabled in a window without that part.
    return store_->rebase() != nullptr && store_->canSkipActiveOperation();
}

void RepositoryStoreMenuTarget::presentSkipConfirmation() {
    // The condition is tested again at the trigger, since the operation may have moved on after
    // the last update. This only presents the confirmation; the commit is not skipped here.
    if (canSkipActiveOperation()) {
        store_->subStores().operations->setSkipConfirmationPresented(true);
    }
}

void RepositoryStoreMenuTarget::beginRebase() {
    store_->beginRebase();
}

bool RepositoryStoreMenuTarget::canAbortActiveOperation() const {
    return store_->canAbortActiveOperation();
}

bool RepositoryStoreMenuTarget::canBeginStash() const {
    return store_->canBeginStash();
}

void RepositoryStoreMenuTarget::presentStashCreation() {
    // This tests whether a stash can begin, not whether the stash store exists, so callers check
    // the stashCreation capability first, as the Stash Changes item does.
    if (store_->canBeginStash()) {
        store_->subStores().stashes->presentCreateReview(StashCreateScope::workingCopy());
    }
}

std::string RepositoryStoreMenuTarget::stageAllMenuTitle() const {
    return store_->stageAllMenuTitle();
}

std::string RepositoryStoreMenuTarget::unstageAllMenuTitle() const {
    return store_->unstageAllMenuTitle();
}

bool RepositoryStoreMenuTarget::isWorkingCopyActionAvailable() const {
    return store_->isWorkingCopyActionAvailable();
}

bool RepositoryStoreMenuTarget::isBusy() const {
    return store_->isBusy();
}

bool RepositoryStoreMenuTarget::canDiscardAllTrackedUnstagedChanges() const {
    return store_->canDiscardAllTrackedUnstagedChanges();
}

bool RepositoryStoreMenuTarget::canStageSelection() const {
    return store_->canStageSelection();
}

bool RepositoryStoreMenuTarget::canUnstageSelection() const {
    return store_->canChangeStaging(WorkingCopyFileAction::unstage);
}

std::string RepositoryStoreMenuTarget::commitTitle() const {
    // Title and disabled reason are taken from the same computed commit state, each by its own
    // call. An empty reason means that the commit may be submitted.
    return store_->commitActionState().primaryTitle;
}

std::optional<std::string> RepositoryStoreMenuTarget::commitDisabledReason() const {
    return store_->commitActionState().disabledReason;
}

void RepositoryStoreMenuTarget::showConflictDraft(const RepositoryPath& path) {
    store_->showConflictDraft(path);
}

bool RepositoryStoreMenuTarget::perform(RepositoryToolbarAction action) {
    return store_->perform(action);
}

void RepositoryStoreMenuTarget::continueActiveOperation() {
    store_->continueActiveOperation();
}

void RepositoryStoreMenuTarget::requestAbortActiveOperation() {
    store_->requestAbortActiveOperation();
}

void RepositoryStoreMenuTarget::stageFilteredChanges() {
    store_->stageFilteredChanges();
}

void RepositoryStoreMenuTarget::unstageFilteredChanges() {
    store_->unstageFilteredChanges();
}

void RepositoryStoreMenuTarget::discardAllTrackedUnstagedChanges() {
    store_->discardAllTrackedUnstagedChanges();
}

void RepositoryStoreMenuTarget::stageSelection() {
    store_->stageSelection();
}

void RepositoryStoreMenuTarget::unstageSelection() {
    store_->unstageSelection();
}

void RepositoryStoreMenuTarget::submitCommit() {
    store_->submitCommit();
}

void RepositoryStoreMenuTarget::focusNavigatorFilter() {
    store_->focusNavigatorFilter();
}

void RepositoryStoreMenuTarget::showCompare() {
    store_->showCompare();
}

void RepositoryStoreMenuTarget::presentCommandPalette() {
    store_->setCommandPalettePresented(true);
}

// ---- the menus ----

VandrelMainMenuCommands::VandrelMainMenuCommands(QMainWindow* window, QMenu* edit, QAction* before,
                                                 Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)) {
    namespace T = MainMenuText;
    // The menus are placed before the given action of the existing bar, in the order in which they
    // are built here; Qt appends them when that action is null.
    QMenuBar* bar = window->menuBar();
    const auto addMenu = [&](std::string_view title, const char* name) {
        auto* menu = new QMenu(qtText(title), bar);
        menu->setObjectName(name);
        bar->insertMenu(before, menu);
        // Menus in this list get the refresh on opening that is connected at the end of the
        // constructor.
        menus_.push_back(menu);
        return menu;
    };
    // The target is read at the moment of the trigger and returned as an owning copy. That copy
    // keeps it alive until the command returns, even if the command leads to another target being
    // set meanwhile.
    const auto target = [this] { return target_; };

    // View: review and history.
    QMenu* view = addMenu(T::viewMenu, "vandrel.menu.view");
    // This item serves the library window rather than a repository: it emits a signal that
    // followLibrary connects to the library. The flag is tested again here, so a trigger without
    // an enabled library does nothing.
    add(view, "vandrel.menu.branchDetails", T::branchDetails, [this] {
        if (libraryBranchDetailsEnabled_) {
            emit showLibraryBranchDetails();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // One item goes both ways: it toggles the review, and update() changes its title to the way
    // back while the review is focused. The item after it only leaves the review.
    add(view, "vandrel.menu.focusReview", T::focusReview, [target] {
        if (const auto held = target()) {
            held->toggleFocusReview();
        }
    });
    add(view, "vandrel.menu.backToHistory", T::backToHistory, [target] {
        if (const auto held = target()) {
            held->returnToHistory();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    add(view, "vandrel.menu.showCommitText", T::showCommitText, [target] {
        if (const auto held = target()) {
            held->setHistoryRevealsGraph(false);
        }
    });
    add(view, "vandrel.menu.showCommitGraph", T::showCommitGraph, [target] {
        if (const auto held = target()) {
            held->setHistoryRevealsGraph(true);
        }
    });
    conflictResults_ = view->addMenu(menuItemText(T::unsavedConflictResults));
    conflictResults_->setObjectName("vandrel.menu.unsavedConflictResults");
    // A submenu is registered through its menu action, which lets action() find it like an
    // ordinary item. Its entries are filled in by updateConflictResults.
    byName_.emplace("vandrel.menu.unsavedConflictResults", conflictResults_->menuAction());
    view->addSeparator();

    // Edit: the branch filter, above the editing items.
    if (edit != nullptr) {
        // The first existing item is remembered once and everything new goes before it, giving the
        // order filter, find, separator, old items. For an empty menu it is null and the same
        // calls append instead.
        QAction* first = edit->actions().isEmpty() ? nullptr : edit->actions().front();
        add(
            edit, "vandrel.menu.filterBranches", T::filterBranches,
            [target] {
                if (const auto held = target()) {
                    held->focusNavigatorFilter();
                }
            },
            first)
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        // Ctrl+F belongs to "Filter Branches…"; a text that can be searched takes it over while it has the
        // focus (see TextFindBar), so this item only shows the key rather than owning it a second time.
        add(
            edit, "vandrel.menu.find", T::find,
            [this] {
                // The bar is looked up again at the trigger because the focus may have moved since
                // the item was enabled; without a searchable text in this window nothing happens.
                if (TextFindBar* bar = focusedFindBar()) {
                    bar->open(QApplication::focusWidget());
                }
            },
            first)
            ->setText(menuItemText(T::find) + QStringLiteral("\t") +
                      QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText));
        edit->insertSeparator(first);
        // The Edit menu was not made by addMenu, so it is added by hand. Its Find item depends on
        // the keyboard focus, which sends no signal here, so the refresh on opening is what brings
        // it up to date.
        menus_.push_back(edit);
    }

    // Repository.
    QMenu* repository = addMenu(T::repositoryMenu, "vandrel.menu.repository");
    addActionItem(repository, RepositoryToolbarAction::refresh);
    // addActionItem must run before this access: indexing the map for an action not yet added
    // would insert a null pointer and then call through it.
    actionItems_[RepositoryToolbarAction::refresh]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    repository->addSeparator();
    addActionItem(repository, RepositoryToolbarAction::fetch);
    actionItems_[RepositoryToolbarAction::fetch]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    for (const RepositoryToolbarAction action :
         {RepositoryToolbarAction::pullMerge, RepositoryToolbarAction::pullRebase,
          RepositoryToolbarAction::push, RepositoryToolbarAction::fetchPushRemote,
          RepositoryToolbarAction::forcePush}) {
        addActionItem(repository, action);
    }
    upstream_ = repository->addMenu(menuItemText(T::upstream));
    upstream_->setObjectName("vandrel.menu.upstream");
    byName_.emplace("vandrel.menu.upstream", upstream_->menuAction());
    addActionItem(upstream_, RepositoryToolbarAction::changeUpstream);
    addActionItem(upstream_, RepositoryToolbarAction::unsetUpstream);
    repository->addSeparator();
    addActionItem(repository, RepositoryToolbarAction::merge);
    // Shares runCompare with the Compare item of the Navigate menu, so both apply the same checks.
    add(repository, "vandrel.menu.compare", T::compare, [this] { runCompare(); });
    add(repository, "vandrel.menu.rebaseCurrentBranch", T::rebaseCurrentBranch, [target] {
        if (const auto held = target()) {
            held->beginRebase();
        }
    });
    // These items are hidden while no operation is in progress, so the block takes up no room in
    // the usual case.
    addOperationBlock(repository);
    repository->addSeparator();
    add(repository, "vandrel.menu.createTag", T::createTag, [target] {
        if (const auto held = target()) {
            held->beginCreateTag();
        }
    });
    add(repository, "vandrel.menu.pushSelectedTag", T::pushSelectedTag, [target] {
        if (const auto held = target()) {
            held->beginPushSelectedTag();
        }
    });
    repository->addSeparator();
    // No trigger is passed, because this item reacts to its check state through the toggled signal
    // connected below.
    QAction* automaticFetch =
        add(repository, "vandrel.menu.automaticFetch", T::automaticallyFetchUpdates, {});
    automaticFetch->setCheckable(true);
    connect(automaticFetch, &QAction::toggled, this, [this, target](bool checked) {
        const auto held = target();
        // Only a real difference is written, so a signal that repeats the stored value does not
        // set it again.
        if (held && checked != held->repositoryAutomaticFetchEnabled()) {
            held->setRepositoryAutomaticFetchEnabled(checked);
        }
        // The check mark is read back from the target. If there is no target, or it kept its old
        // value, the mark returns to what is actually stored.
        update();
    });
    // This line only informs: it is never enabled, and update() shows it while a repository is
    // open and the global switch is off.
    QAction* paused = add(repository, "vandrel.menu.automaticFetchPaused", T::pausedInSettings, {});
    paused->setEnabled(false);
    addActionItem(repository, RepositoryToolbarAction::configuration);
    addActionItem(repository, RepositoryToolbarAction::activity);

    // Working Copy.
    QMenu* workingCopy = addMenu(T::workingCopyMenu, "vandrel.menu.workingCopy");
    add(workingCopy, "vandrel.menu.stashChanges", T::stashChanges, [target] {
        const auto held = target();
        // Capability and readiness are both tested again, since either may have changed after the
        // item was last enabled.
        if (held && held->offers(RepositoryMenuCapability::stashCreation) && held->canBeginStash()) {
            held->presentStashCreation();
        }
    });
    workingCopy->addSeparator();
    // The staging items act only on the filter they were titled for.
    const auto guarded = [this, target](void (RepositoryMenuTarget::*method)()) {
        // Suppose the title was set at filter revision 4 and the filter moves to 5 before the
        // click: the revisions differ and nothing is staged. The update that follows the trigger
        // captures 5 along with the new title, so a second click acts on the files now shown.
        return [this, target, method] {
            const auto held = target();
            const std::optional<std::uint64_t> now =
                held ? std::optional(held->workingCopyFilterRevision()) : std::nullopt;
            if (held && now == capturedFilterRevision_) {
                ((*held).*method)();
            }
        };
    };
    add(workingCopy, "vandrel.menu.stageAll", T::stageAll,
        guarded(&RepositoryMenuTarget::stageFilteredChanges));
    add(workingCopy, "vandrel.menu.unstageAll", T::unstageAll,
        guarded(&RepositoryMenuTarget::unstageFilteredChanges));
    // This command is not bound to a filter revision, as it is not limited to the filtered files;
    // update() enables it only while the filter query is empty.
    add(workingCopy, "vandrel.menu.discardAllTrackedUnstaged", T::discardAllTrackedUnstaged, [target] {
        if (const auto held = target()) {
            held->discardAllTrackedUnstagedChanges();
        }
    });
    workingCopy->addSeparator();
    add(workingCopy, "vandrel.menu.stageSelectedFile", T::stageSelectedFile, [target] {
        if (const auto held = target()) {
            held->stageSelection();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    add(workingCopy, "vandrel.menu.unstageSelectedFile", T::unstageSelectedFile, [target] {
        if (const auto held = target()) {
            held->unstageSelection();
        }
    });
    workingCopy->addSeparator();
    add(workingCopy, "vandrel.menu.commit", T::commit, [target] {
        if (const auto held = target()) {
            held->submitCommit();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));

    // Navigate.
    QMenu* navigate = addMenu(T::navigateMenu, "vandrel.menu.navigate");
    add(navigate, "vandrel.menu.navigateFilterBranches", T::filterBranches, [target] {
        if (const auto held = target()) {
            held->focusNavigatorFilter();
        }
    });
    navigate->addSeparator();
    add(navigate, "vandrel.menu.navigateWorkingCopy", T::navigateWorkingCopy, [target] {
        if (const auto held = target()) {
            held->selectSection(RepositorySection::workingCopy);
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    add(navigate, "vandrel.menu.navigateHistory", T::navigateHistory, [target] {
        if (const auto held = target()) {
            held->selectSection(RepositorySection::history);
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    add(navigate, "vandrel.menu.navigateCompare", T::navigateCompare, [this] { runCompare(); });
    add(navigate, "vandrel.menu.allHistory", T::allHistory, [target] {
        if (const auto held = target()) {
            held->showHistory(HistoryScope{HistoryScope::AllHistory{}}, true);
        }
    });
    add(navigate, "vandrel.menu.currentBranchHistory", T::currentBranchHistory, [target] {
        if (const auto held = target()) {
            held->showHistory(HistoryScope{HistoryScope::Head{}}, false);
        }
    });
    add(navigate, "vandrel.menu.goToHEAD", T::goToHEAD, [target] {
        if (const auto held = target()) {
            held->goToHEAD();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    navigate->addSeparator();
    // Makes a trigger for a fixed section. The section is copied into the callback, which outlives
    // this call.
    const auto section = [target](RepositorySection chosen) {
        return [target, chosen] {
            if (const auto held = target()) {
                held->selectSection(chosen);
            }
        };
    };
    add(navigate, "vandrel.menu.manageBranches", T::manageBranches, section(RepositorySection::branches));
    add(navigate, "vandrel.menu.manageRemotes", T::manageRemotes, section(RepositorySection::remotes));
    add(navigate, "vandrel.menu.stashes", T::stashes, section(RepositorySection::stashes));
    navigate->addSeparator();
    add(navigate, "vandrel.menu.commandPalette", T::commandPalette, [target] {
        if (const auto held = target()) {
            held->presentCommandPalette();
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    navigate->addSeparator();
    add(navigate, "vandrel.menu.activityRecovery", T::activityAndRecovery, [this] {
        routeActivity();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));

    // Opening a menu refreshes the items first, which covers state that changes without a store
    // signal. Submenus are not in the list; they are refreshed together with the menu that holds
    // them.
    for (QMenu* menu : menus_) {
        connect(menu, &QMenu::aboutToShow, this, &VandrelMainMenuCommands::update);
    }
    // This must stay after all items are built: update() uses several results of action() without
    // a null check.
    update();
}

QAction* VandrelMainMenuCommands::add(QMenu* menu, const char* objectName, std::string_view title,
                                      std::function<void()> trigger, QAction* before) {
    // The menu is the action's parent, so the action is destroyed with it and callers must not
    // delete the returned pointer.
    auto* action = new QAction(menuItemText(title), menu);
    action->setObjectName(objectName);
    if (before != nullptr) {
        menu->insertAction(before, action);
    } else {
        menu->addAction(action);
    }
    // An empty trigger connects nothing, and such an item also gets no update after a click unless
    // its caller arranges one.
    if (trigger) {
        // Some choices change what the menus read without the store announcing it (the review
        // layout): the states are read again at once so that shortcuts follow.
        connect(action, &QAction::triggered, this, [this, trigger = std::move(trigger)] {
            // The command runs first so that the update reads its result.
            trigger();
            update();
        });
    }
    // Emplacing keeps an entry that already exists, so a repeated name would go on finding the
    // earlier item. Object names have to be unique across the menus.
    byName_.emplace(objectName, action);
    return action;
}

void VandrelMainMenuCommands::addActionItem(QMenu* menu, RepositoryToolbarAction action) {
    const std::string name = "vandrel.menu.action." + std::string(actionName(action));
    // The empty name is a placeholder for add(), which registers the item under it. The real name
    // is built at run time and set below, and the placeholder entry is removed so that the item is
    // found by its real name alone.
    QAction* item = add(menu, "", defaultTitle(action), [this, action] {
        const std::shared_ptr<RepositoryMenuTarget> held = target_;
        // The activity window opens only after the target accepted the action and only if a hook
        // was given; the other actions end with perform().
        if (held && held->perform(action) && action == RepositoryToolbarAction::activity &&
            hooks_.openWindow) {
            hooks_.openWindow(ActivityRecoveryRouter::windowIdentifier);
        }
    });
    item->setObjectName(QString::fromStdString(name));
    byName_.erase("");
    byName_.emplace(name, item);
    actionItems_[action] = item;
}

void VandrelMainMenuCommands::addOperationBlock(QMenu* menu) {
    namespace T = MainMenuText;
    const auto target = [this] { return target_; };
    // update() shows and hides these four by name and expects each of them to exist. Skip appears
    // for a rebase only, the other three for an operation of whatever kind.
    add(menu, "vandrel.menu.openActiveOperation", T::openActiveOperation, [target] {
        if (const auto held = target()) {
            held->selectSection(RepositorySection::operation);
        }
    });
    add(menu, "vandrel.menu.continueOperation", T::continueOperation, [target] {
        if (const auto held = target()) {
            held->continueActiveOperation();
        }
    });
    add(menu, "vandrel.menu.skipRebaseCommit", T::skipRebaseCommit, [target] {
        if (const auto held = target()) {
            held->presentSkipConfirmation();
        }
    });
    add(menu, "vandrel.menu.abortOperation", T::abortOperation, [target] {
        if (const auto held = target()) {
            held->requestAbortActiveOperation();
        }
    });
}

void VandrelMainMenuCommands::runCompare() {
    const std::shared_ptr<RepositoryMenuTarget> held = target_;
    // The enabled state of the compare items does not consider whether the UI owner has closed, so
    // that is checked here, along with the capability.
    if (held && !held->isUIOwnerClosed() && held->offers(RepositoryMenuCapability::compare)) {
        held->showCompare();
    }
}

void VandrelMainMenuCommands::routeActivity() {
    ActivityRecoveryRouter& router =
        hooks_.router != nullptr ? *hooks_.router : ActivityRecoveryRouter::shared();
    // The route is set before the window is asked to open, so it is already in place by then. No
    // target is needed, which is why update() leaves this item enabled even without a repository.
    router.route(ActivityRecoveryRoute::preserveCurrentScope());
    if (hooks_.openWindow) {
        hooks_.openWindow(ActivityRecoveryRouter::windowIdentifier);
    }
}

void VandrelMainMenuCommands::setTarget(std::shared_ptr<RepositoryMenuTarget> target) {
    // A null target is allowed: update() then falls back to default titles and disables the items
    // that need a repository.
    target_ = std::move(target);
    update();
}

void VandrelMainMenuCommands::setStore(const std::shared_ptr<RepositoryStore>& store) {
    // The old connections go first; otherwise the previous store would keep causing updates. It
    // also means that setting the same store twice does not connect it twice.
    for (const QMetaObject::Connection& connection : storeConnections_) {
        disconnect(connection);
    }
    storeConnections_.clear();
    if (store) {
        // These signals keep the items right while the menus are closed. That matters for
        // shortcuts, because Qt does not fire the shortcut of a disabled action.
        for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                            &RepositoryStore::activityChanged, &RepositoryStore::layoutChanged,
                            &RepositoryStore::settingsChanged}) {
            storeConnections_.push_back(connect(store.get(), signal, this, &VandrelMainMenuCommands::update));
        }
        // The sync items read the branch, its upstream and the open sync reviews from the sync store.
        if (auto* sync = dynamic_cast<RepositorySyncStore*>(store->subStores().sync.get())) {
            storeConnections_.push_back(
                connect(sync, &RepositorySyncStore::changed, this, &VandrelMainMenuCommands::update));
        }
    }
    // The target shares ownership of the store, so the store stays alive here until another store
    // or null is set. Coming last, this call refreshes the menus once everything is connected.
    setTarget(store ? std::make_shared<RepositoryStoreMenuTarget>(store) : nullptr);
}

void VandrelMainMenuCommands::setLibraryBranchDetailsEnabled(bool enabled) {
    libraryBranchDetailsEnabled_ = enabled;
    update();
}

void VandrelMainMenuCommands::followLibrary(RepositoryLibraryWindow* library) {
    // Following the same library again changes nothing. Null always passes through, so that the
    // connections are dropped and the item is disabled.
    if (library != nullptr && library == library_.data()) {
        return;
    }
    // Both directions must be cut: an old library left connected could still change the enabled
    // state, and would also react to the next request for branch details.
    for (const QMetaObject::Connection& connection : libraryConnections_) {
        disconnect(connection);
    }
    libraryConnections_.clear();
    library_ = library;
    if (library != nullptr) {
        libraryConnections_.push_back(connect(library, &RepositoryLibraryWindow::branchDetailsEnabledChanged,
                                              this,
                                              &VandrelMainMenuCommands::setLibraryBranchDetailsEnabled));
        libraryConnections_.push_back(connect(this, &VandrelMainMenuCommands::showLibraryBranchDetails,
                                              library, &RepositoryLibraryWindow::showBranchDetails));
    }
    // The signal reports later changes only, so the present value is read once here; without a
    // library it is false.
    setLibraryBranchDetailsEnabled(library != nullptr && library->branchDetailsEnabled());
}

QAction* VandrelMainMenuCommands::action(std::string_view objectName) const {
    // An unknown name gives null rather than an error. The set and retitle helpers of update()
    // accept that, while direct uses need a name that is sure to be registered.
    const auto found = byName_.find(objectName);
    return found == byName_.end() ? nullptr : found->second;
}

void VandrelMainMenuCommands::updateConflictResults() {
    const RepositoryMenuTarget* held = target_.get();
    const bool offered = held != nullptr && held->offers(RepositoryMenuCapability::conflictDrafts);
    // The list is rebuilt on every update, so the old entries are removed first. This comes before
    // the early return, so a window without conflict drafts shows no paths of the previous one.
    conflictResults_->clear();
    conflictResults_->menuAction()->setEnabled(
        offered && (held->hasUnsavedConflictResult() || held->hasConflictDrafts()));
    if (!offered) {
        return;
    }
    for (const RepositoryPath& path : held->unsavedConflictResultPaths()) {
        // Paths are bytes; invalid sequences show as replacement characters.
        QAction* item = conflictResults_->addAction(menuItemText(path.text()));
        // The path is copied into the callback because the list it comes from is gone after the
        // loop. The target is looked up again at the click.
        connect(item, &QAction::triggered, this, [this, path] {
            if (const auto focused = target_) {
                focused->showConflictDraft(path);
            }
        });
    }
}

TextFindBar* VandrelMainMenuCommands::focusedFindBar() const {
    QWidget* focus = QApplication::focusWidget();
    // A focused text in another window does not count, so this window's Find item never opens a
    // bar elsewhere.
    if (!window_ || focus == nullptr || focus->window() != window_) {
        return nullptr;
    }
    return TextFindBar::forFocus(focus);
}

void VandrelMainMenuCommands::update() {
    namespace T = MainMenuText;
    // Reads the whole state anew instead of tracking what changed, so it may be called at any time
    // after construction and repeated calls give the same result for the same state.
    const RepositoryMenuTarget* held = target_.get();
    const bool present = held != nullptr;
    // The answer is false without a target. Conditions below therefore put this first and may use
    // the target after it; swapping the operands could dereference null.
    const auto offers = [&](RepositoryMenuCapability capability) {
        return present && held->offers(capability);
    };
    const auto set = [&](std::string_view name, bool enabled) {
        // A missing item is skipped: without an Edit menu, for example, the filter and find items
        // there were never made.
        if (QAction* item = action(name)) {
            item->setEnabled(enabled);
        }
    };
    const auto retitle = [&](std::string_view name, std::string_view title) {
        if (QAction* item = action(name)) {
            item->setText(menuItemText(title));
        }
    };
    const RepositorySection section = present ? held->selectedSection() : RepositorySection::workingCopy;
    const bool focused = present && held->isReviewFocused();

    // View.
    set("vandrel.menu.branchDetails", libraryBranchDetailsEnabled_);
    retitle("vandrel.menu.focusReview", focused ? T::backToHistory : T::focusReview);
    set("vandrel.menu.focusReview", offers(RepositoryMenuCapability::focusReview) &&
                                        section == RepositorySection::history && held->hasSelectedCommit());
    set("vandrel.menu.backToHistory", offers(RepositoryMenuCapability::focusReview) && focused);
    // Text or graph can be chosen only in the history section and outside the focused review, so
    // the two items are enabled and disabled together.
    const bool chooseText =
        offers(RepositoryMenuCapability::historyGraph) && section == RepositorySection::history && !focused;
    set("vandrel.menu.showCommitText", chooseText);
    set("vandrel.menu.showCommitGraph", chooseText);
    updateConflictResults();

    // Edit and Navigate: the branch filter, and the find of the text with the focus.
    set("vandrel.menu.filterBranches", offers(RepositoryMenuCapability::navigatorFilter));
    set("vandrel.menu.find", focusedFindBar() != nullptr);
    set("vandrel.menu.navigateFilterBranches", offers(RepositoryMenuCapability::navigatorFilter));

    // Repository: the action items.
    for (const auto& [kind, item] : actionItems_) {
        // The state stays empty when the target lacks toolbar actions or has no state for this
        // kind. Both lead to the default title and a disabled item.
        std::optional<RepositoryActionState> state;
        if (offers(RepositoryMenuCapability::toolbarActions)) {
            state = held->actionState(kind);
        }
        if (state) {
            item->setText(menuItemText(state->title));
            // A reason, whatever its text, disables the item; only an absent one enables it.
            item->setEnabled(!state->disabledReason.has_value());
            item->setToolTip(plainToolTip(state->help));
        } else {
            item->setText(menuItemText(defaultTitle(kind)));
            item->setEnabled(false);
            // The hint to open a repository is given only when none is open. With one open but no
            // state, the tool tip is cleared, so no older help text remains.
            item->setToolTip(present ? QString() : qtText(T::openRepositoryFirst));
        }
    }
    set("vandrel.menu.compare", offers(RepositoryMenuCapability::compare));
    const std::optional<RepositoryOperationKind> kind = operationKind(held);
    // False without a target as well, so the rebase and tag items, which require it, stay disabled
    // then.
    const bool stashIdle = present && !held->isStashReviewOpen() && !held->isStashPerforming();
    set("vandrel.menu.rebaseCurrentBranch", offers(RepositoryMenuCapability::rebase) && !kind && stashIdle);

    // A known kind implies a target, as operationKind returns nothing for null.
    const bool inOperation = kind.has_value();
    const bool controls = offers(RepositoryMenuCapability::operationControls);
    const bool isMerge = kind == RepositoryOperationKind::merge;
    for (const char* name : {"vandrel.menu.openActiveOperation", "vandrel.menu.continueOperation",
                             "vandrel.menu.abortOperation"}) {
        action(name)->setVisible(inOperation);
    }
    // Visibility and enabling are separate: during a rebase the item is always shown, but it can
    // be chosen only while the target allows a skip.
    action("vandrel.menu.skipRebaseCommit")->setVisible(kind == RepositoryOperationKind::rebase);
    set("vandrel.menu.openActiveOperation", inOperation);
    // A merge gets its own titles here and for the abort item, while every other kind uses the
    // general ones. Both are set on each update, so the merge wording does not outlast the merge.
    retitle("vandrel.menu.continueOperation", isMerge ? T::completeMerge : T::continueOperation);
    set("vandrel.menu.continueOperation", inOperation && controls && held->canContinueActiveOperation());
    set("vandrel.menu.skipRebaseCommit", inOperation && controls && held->canSkipActiveOperation());
    retitle("vandrel.menu.abortOperation", isMerge ? T::abortMerge : T::abortOperation);
    set("vandrel.menu.abortOperation", inOperation && controls && held->canAbortActiveOperation());

    // Tag commands wait for loading, for an open stash review and for running stash or tag work.
    // Pushing further needs the tags section with a tag selected.
    const bool tagsIdle =
        offers(RepositoryMenuCapability::tags) && stashIdle && !held->isLoading() && !held->isTagPerforming();
    set("vandrel.menu.createTag", tagsIdle);
    set("vandrel.menu.pushSelectedTag",
        tagsIdle && section == RepositorySection::tags && held->hasSelectedTag());

    QAction* automaticFetch = action("vandrel.menu.automaticFetch");
    {
        // Setting the check mark would emit toggled, whose handler calls update() again from
        // within this update. The block ends with the inner scope, so the changes to enabled state
        // and tool tip below are signalled as usual.
        const QSignalBlocker blocker(automaticFetch);
        automaticFetch->setChecked(present && held->repositoryAutomaticFetchEnabled());
    }
    automaticFetch->setEnabled(present);
    automaticFetch->setToolTip(present ? plainToolTip(held->automaticFetchHelp())
                                       : qtText(T::openRepositoryFirst));
    action("vandrel.menu.automaticFetchPaused")->setVisible(present && !held->globalAutomaticFetchEnabled());

    // Working Copy.
    set("vandrel.menu.stashChanges",
        offers(RepositoryMenuCapability::stashCreation) && held->canBeginStash());
    const bool staging = offers(RepositoryMenuCapability::staging);
    // Shared by the two bulk items. Each also needs files of its own kind under the current
    // filter: with three unstaged and no staged files, only Stage All is enabled.
    const bool canAct = staging && held->isWorkingCopyActionAvailable() && !held->isUIOwnerClosed() &&
                        !held->isLoading() && !held->isBusy();
    retitle("vandrel.menu.stageAll", staging ? held->stageAllMenuTitle() : std::string(T::stageAll));
    retitle("vandrel.menu.unstageAll", staging ? held->unstageAllMenuTitle() : std::string(T::unstageAll));
    set("vandrel.menu.stageAll", canAct && !held->filteredWorkingCopyFiles().unstaged.empty());
    set("vandrel.menu.unstageAll", canAct && !held->filteredWorkingCopyFiles().staged.empty());
    // Captured in the same pass as the titles above, so the guarded triggers can tell whether the
    // filter is still the one those titles describe. It is cleared when there is no target.
    capturedFilterRevision_ = present ? std::optional(held->workingCopyFilterRevision()) : std::nullopt;
    set("vandrel.menu.discardAllTrackedUnstaged",
        staging && held->fileFilterQuery().empty() && held->canDiscardAllTrackedUnstagedChanges());
    set("vandrel.menu.stageSelectedFile", staging && held->canStageSelection());
    set("vandrel.menu.unstageSelectedFile", staging && held->canUnstageSelection());
    const bool committing = offers(RepositoryMenuCapability::commit);
    // An empty optional means that nothing blocks the commit. Without the commit capability it
    // holds an empty string instead, so the item does not pass as unblocked.
    const std::optional<std::string> commitBlocked =
        committing ? held->commitDisabledReason() : std::optional<std::string>(std::string());
    retitle("vandrel.menu.commit", committing ? held->commitTitle() : std::string(T::commit));
    set("vandrel.menu.commit", committing && !commitBlocked);
    // The tool tip gives the blocking reason when there is one and the general help otherwise,
    // including when no repository is open.
    action("vandrel.menu.commit")
        ->setToolTip(committing && commitBlocked ? plainToolTip(*commitBlocked) : qtText(T::commitHelp));

    // Navigate.
    for (const char* name :
         {"vandrel.menu.navigateWorkingCopy", "vandrel.menu.navigateHistory", "vandrel.menu.manageBranches",
          "vandrel.menu.manageRemotes", "vandrel.menu.stashes"}) {
        set(name, present);
    }
    set("vandrel.menu.navigateCompare", offers(RepositoryMenuCapability::compare));
    // Going to HEAD needs more than the capability: the branch status must have an object ID, and
    // no earlier search for HEAD may still be running.
    const bool history = offers(RepositoryMenuCapability::historyNavigation);
    set("vandrel.menu.allHistory", history);
    set("vandrel.menu.currentBranchHistory", history);
    set("vandrel.menu.goToHEAD",
        history && held->snapshot().status.branch.objectID.has_value() && !held->isFindingHEAD());
    set("vandrel.menu.commandPalette", offers(RepositoryMenuCapability::commandPalette));
    set("vandrel.menu.activityRecovery", true);
}

} // namespace vandrel

#include "moc_VandrelMainMenuCommands.cpp"
