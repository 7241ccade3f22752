/*
 * Runs the sidebar of a repository window as a set of small state changes around one background
 * tree build. A setter returns early when the value is unchanged; otherwise it stores the value,
 * emits its signal, schedules a build if the tree depends on the value, and reports a restoration
 * change if the value is saved. Snapshots and fetch states from the window store take the same
 * route through applySnapshot and updateFetchStatus. The finished tree comes back to install on
 * the main thread, which also moves the selection away from a reference that no longer exists.
 * buildGeneration_ ties these steps together, so a late result cannot replace a newer one.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace vandrel {

namespace {

using ItemID = RepositoryNavigatorItemID;

// The sections open when there is no restoration state of an accepted version.
RepositoryNavigatorItemIDs defaultExpandedItems() {
    return {ItemID::fixed(ItemID::localSection), ItemID::fixed(ItemID::pinnedSection),
            ItemID::fixed(ItemID::recentSection)};
}

// Wraps the text without checking it, so an identifier that names no row is accepted here; for a
// selection, install compares it with the tree later.
std::optional<ItemID> itemFrom(const std::optional<std::string>& text) {
    return text ? std::optional(ItemID{*text}) : std::nullopt;
}

std::optional<std::string> textFrom(const std::optional<ItemID>& item) {
    return item ? std::optional(item->rawValue) : std::nullopt;
}

// Searches depth first. A node with the right identifier but an unavailable reference does not
// count, though the search goes on, since its children or siblings may still match.
bool isPresentAndAvailable(const std::vector<RepositoryNavigatorNode>& nodes, const ItemID& id) {
    return std::ranges::any_of(nodes, [&](const RepositoryNavigatorNode& node) {
        return (node.id == id && node.isReferenceAvailable) || isPresentAndAvailable(node.children, id);
    });
}

// Strips the row prefix and validates the rest as a reference name: "pinned:ref:refs/heads/main"
// is tested as "refs/heads/main". Sections, folders and other rows match no prefix and give false.
bool namesValidReference(const ItemID& item) {
    for (const std::string_view prefix : {"ref:", "pinned:ref:", "recent:ref:"}) {
        if (item.rawValue.starts_with(prefix)) {
            return GitReferenceName::make(std::string_view(item.rawValue).substr(prefix.size())).has_value();
        }
    }
    return false;
}

// Tells whether a name absent from the snapshot's references can be taken as gone. When the
// references were not read successfully, their absence proves nothing.
bool hasCompleteReferences(const RepositorySnapshot& snapshot) {
    if (snapshot.refreshMetadata) {
        return snapshot.refreshMetadata->successfulComponents.contains(
            RepositoryRefreshComponent::references);
    }
    // Without refresh metadata, generation 0 stands for a snapshot that has not been read yet.
    return snapshot.generation != 0;
}

// The folder without a trailing slash: the same repository named as a directory URL or not.
std::string pathWithoutTrailingSlash(const FileURL& url) {
    std::string path = url.path();
    // Stops at one character so that the root stays "/"; "/work/app//" becomes "/work/app".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

// Empty parts are dropped, so "team//ui/login" gives the same folders as "team/ui/login". A name
// without a slash, such as "main", gives none.
std::vector<ItemID> navigatorFoldersAbove(const std::optional<std::string>& branchName) {
    std::vector<ItemID> folders;
    if (!branchName) {
        return folders;
    }
    std::vector<std::string> parts;
    std::string part;
    // The added slash closes the last part, which would otherwise never be pushed.
    for (const char character : *branchName + "/") {
        if (character == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += character;
        }
    }
    std::string path;
    // Leaves out the last part, the branch itself. Written as index + 1 because size() - 1 would
    // wrap around for an empty list.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        path += (index == 0 ? "" : "/") + parts[index];
        folders.push_back(ItemID::folder("local", path));
    }
    return folders;
}

// Builds the first tree synchronously, with no filter and no fetch state, so tree() is usable at
// once. buildGeneration_ stays 0, which makes the first applySnapshot schedule a build even if its
// content is equal.
RepositoryNavigatorStore::RepositoryNavigatorStore(
    RepositorySnapshot snapshot, RepositorySection selectedSection,
    const std::optional<RepositoryNavigatorRestorationState>& restoration, WorkerPool* pool)
    : pool_(pool != nullptr ? pool : &WorkerPool::shared()), snapshot_(std::move(snapshot)) {
    // State of another version is ignored as a whole. Later uses of restoration test this flag
    // first, which also guards against an absent value.
    const bool counts = restoration && (restoration->version == 1 || restoration->version == 2);
    if (counts) {
        groupsBranchesByPrefix_ = restoration->groupsBranchesByPrefix;
        for (const std::string& item : restoration->expandedItemIDs) {
            expandedItemIDs_.insert(ItemID{item});
        }
        scrollAnchor_ = itemFrom(restoration->scrollAnchorItemID);
        pinned_ = restoration->pinnedReferenceNames;
        recent_ = restoration->recentReferenceNames;
    } else {
        expandedItemIDs_ = defaultExpandedItems();
    }
    // Restored lists come from outside, so they are brought within the limits before the first
    // tree is built from them.
    pinned_ = RepositoryReferenceAccess::normalizedNames(pinned_, RepositoryReferenceAccess::pinnedLimit);
    recent_ = RepositoryReferenceAccess::normalizedNames(recent_, RepositoryReferenceAccess::recentLimit);
    // The folders above HEAD are opened for a window without usable state and for version 1 state.
    // Version 2 state is taken as it is, so folders the user had closed stay closed.
    if (groupsBranchesByPrefix_ && (!counts || restoration->version == 1)) {
        const auto& head = snapshot_.status.branch.headName;
        if (head) {
            for (ItemID& folder : navigatorFoldersAbove(head)) {
                expandedItemIDs_.insert(std::move(folder));
            }
        } else {
            // HEAD is not known yet; applySnapshot opens its folders once a snapshot names the
            // branch.
            shouldRevealInitialHeadAncestors_ = true;
        }
    }
    // A restored selection wins over the section passed in.
    selectedItemID_ = counts && restoration->selectedItemID
                          ? itemFrom(restoration->selectedItemID)
                          : std::optional(ItemID::forSection(selectedSection));
    tree_ = RepositoryNavigatorTreeBuilder::build(
        RepositoryNavigatorTreeInput::make(snapshot_, {}, groupsBranchesByPrefix_, {}, {}, pinned_, recent_));
}

// Keeps a build still under way from posting its result. One already posted finds its QPointer
// null and does nothing.
RepositoryNavigatorStore::~RepositoryNavigatorStore() {
    buildStop_.request_stop();
}

void RepositoryNavigatorStore::notifyRestoration() const {
    if (restorationChanged) {
        restorationChanged();
    }
}

// The filter is not part of the restoration state, so no restoration change is reported.
void RepositoryNavigatorStore::setQuery(std::string query) {
    if (query == query_) {
        return;
    }
    query_ = std::move(query);
    emit queryChanged();
    scheduleTreeBuild();
}

void RepositoryNavigatorStore::setGroupsBranchesByPrefix(bool groups) {
    if (groups == groupsBranchesByPrefix_) {
        return;
    }
    groupsBranchesByPrefix_ = groups;
    emit groupingChanged();
    scheduleTreeBuild();
    notifyRestoration();
}

// The tree does not depend on the selection, so nothing is rebuilt, and the item is not checked
// against the tree here.
void RepositoryNavigatorStore::setSelectedItem(std::optional<RepositoryNavigatorItemID> item) {
    if (item == selectedItemID_) {
        return;
    }
    selectedItemID_ = std::move(item);
    emit selectionChanged();
    notifyRestoration();
}

void RepositoryNavigatorStore::selectSection(RepositorySection section) {
    setSelectedItem(ItemID::forSection(section));
}

// Ignored while a filter is active: displayedExpandedItemIDs then opens each expandable row, and
// recording those changes would overwrite the expansion the user had before filtering.
void RepositoryNavigatorStore::setExpanded(bool expanded, const RepositoryNavigatorItemID& item) {
    if (!RepositoryNavigatorTreeBuilder::trimmedQuery(query_).empty()) {
        return;
    }
    const bool changed = expanded ? expandedItemIDs_.insert(item).second : expandedItemIDs_.erase(item) > 0;
    if (changed) {
        emit expansionChanged();
        notifyRestoration();
    }
}

RepositoryNavigatorItemIDs RepositoryNavigatorStore::displayedExpandedItemIDs() const {
    if (RepositoryNavigatorTreeBuilder::trimmedQuery(query_).empty()) {
        return expandedItemIDs_;
    }
    // Works on a copy, so clearing the filter brings back the user's own expansion.
    auto displayed = expandedItemIDs_;
    displayed.insert(tree_.expandableItemIDs.begin(), tree_.expandableItemIDs.end());
    return displayed;
}

void RepositoryNavigatorStore::setScrollAnchorItemID(std::optional<RepositoryNavigatorItemID> item) {
    if (item == scrollAnchor_) {
        return;
    }
    scrollAnchor_ = std::move(item);
    emit scrollAnchorChanged();
    notifyRestoration();
}

void RepositoryNavigatorStore::setScrollAnchorItemID(const std::optional<std::string>& item) {
    setScrollAnchorItemID(itemFrom(item));
}

bool RepositoryNavigatorStore::isPinned(const std::string& name) const {
    return std::ranges::find(pinned_, name) != pinned_.end();
}

// Accepts a reference by its full name if it is not symbolic, as refs/remotes/origin/HEAD usually
// is, and its name is valid.
bool RepositoryNavigatorStore::holdsPlainReference(const RepositorySnapshot& snapshot,
                                                   const std::string& name) const {
    return std::ranges::any_of(snapshot.references, [&](const GitReference& reference) {
        return reference.fullName == name && !reference.symbolicTarget &&
               GitReferenceName::make(name).has_value();
    });
}

// A pinned name passes even when the list is full or the reference has gone, so that it can still
// be unpinned.
bool RepositoryNavigatorStore::canPin(const std::string& name) const {
    if (isPinned(name)) {
        return true;
    }
    return std::cmp_less(pinned_.size(), RepositoryReferenceAccess::pinnedLimit) &&
           RepositoryReferenceAccess::isAcceptableName(name) && holdsPlainReference(snapshot_, name);
}

// A new pin goes to the end of the list and opens the pinned section so that it can be seen. A
// name that cannot be pinned changes nothing and emits nothing.
void RepositoryNavigatorStore::togglePin(const std::string& name) {
    if (isPinned(name)) {
        std::erase(pinned_, name);
    } else if (canPin(name)) {
        pinned_.push_back(name);
        if (expandedItemIDs_.insert(ItemID::fixed(ItemID::pinnedSection)).second) {
            emit expansionChanged();
        }
    } else {
        return;
    }
    emit shortcutsChanged();
    scheduleTreeBuild();
    notifyRestoration();
}

// Does nothing when the move leaves the list as it was, for example when the name is already in
// front.
void RepositoryNavigatorStore::promoteRecent(const std::string& name) {
    auto moved = RepositoryReferenceAccess::movingToFront(name, recent_);
    if (moved == recent_) {
        return;
    }
    // Opens the section only as the list gets its first entry, so a section the user closes later
    // stays closed. The test has to come before recent_ is replaced.
    if (recent_.empty() && expandedItemIDs_.insert(ItemID::fixed(ItemID::recentSection)).second) {
        emit expansionChanged();
    }
    recent_ = std::move(moved);
    emit shortcutsChanged();
    scheduleTreeBuild();
    notifyRestoration();
}

void RepositoryNavigatorStore::noteRecentReference(const std::string& name) {
    if (holdsPlainReference(snapshot_, name)) {
        promoteRecent(name);
    }
}

void RepositoryNavigatorStore::clearRecentReferences() {
    if (recent_.empty()) {
        return;
    }
    recent_.clear();
    emit shortcutsChanged();
    scheduleTreeBuild();
    notifyRestoration();
}

// Records a branch only when the given snapshot confirms the checkout: same repository, status
// loaded, no operation under way, and HEAD on a branch that agrees with the reference list.
// Otherwise it returns without a change.
void RepositoryNavigatorStore::noteCheckedOutBranch(const RepositorySnapshot& snapshot,
                                                    const std::string& name) {
    if (pathWithoutTrailingSlash(snapshot.repositoryURL) !=
            pathWithoutTrailingSlash(snapshot_.repositoryURL) ||
        !snapshot.isStatusLoaded() || snapshot.operationContext) {
        return;
    }
    const BranchState& branch = snapshot.status.branch;
    if (!branch.headName || branch.isDetached()) {
        return;
    }
    // Status and references must both come from a successful refresh, since they are compared with
    // each other below. A snapshot without metadata passes.
    if (snapshot.refreshMetadata &&
        !(snapshot.refreshMetadata->successfulComponents.contains(RepositoryRefreshComponent::status) &&
          snapshot.refreshMetadata->successfulComponents.contains(RepositoryRefreshComponent::references))) {
        return;
    }
    if (!branch.objectID) {
        return;
    }
    const std::string fullName = "refs/heads/" + *branch.headName;
    // The branch must point at the commit HEAD reports; a difference means the two parts were read
    // at different moments.
    const auto found = std::ranges::find_if(snapshot.references, [&](const GitReference& reference) {
        return reference.kind == GitReferenceKind::localBranch && reference.fullName == fullName &&
               !reference.symbolicTarget && GitReferenceName::make(reference.fullName) &&
               reference.objectID == *branch.objectID;
    });
    // The caller may give the full or the short name; the full one is stored.
    if (found == snapshot.references.end() || (name != found->fullName && name != found->shortName)) {
        return;
    }
    // Guards the new entry against older snapshots. If the checkout was seen in generation 7 and
    // generation 6 is applied afterwards without the branch, applySnapshot skips its pruning; from
    // 7 on it prunes again.
    recentCheckoutGeneration_ = std::max(recentCheckoutGeneration_, snapshot.generation);
    promoteRecent(found->fullName);
}

void RepositoryNavigatorStore::applySnapshot(const RepositorySnapshot& snapshot) {
    // Runs once, for the first snapshot that names a branch, so folders closed afterwards are not
    // reopened.
    if (shouldRevealInitialHeadAncestors_ && snapshot.status.branch.headName) {
        shouldRevealInitialHeadAncestors_ = false;
        bool changed = false;
        for (ItemID& folder : navigatorFoldersAbove(snapshot.status.branch.headName)) {
            // The insertion stands on the left of the || because the other order would skip the
            // remaining folders after the first change.
            changed = expandedItemIDs_.insert(std::move(folder)).second || changed;
        }
        if (changed) {
            emit expansionChanged();
            notifyRestoration();
        }
    }
    // The tree is built from these parts alone: a snapshot that brought none of them new (a refresh
    // that found the folder as it was) builds nothing.
    const bool treeInputChanged =
        buildGeneration_ == 0 || snapshot_.status != snapshot.status ||
        snapshot_.references != snapshot.references || snapshot_.remotes != snapshot.remotes ||
        snapshot_.stashes != snapshot.stashes || snapshot_.submodules != snapshot.submodules ||
        snapshot_.awaitsSubmodules != snapshot.awaitsSubmodules || snapshot_.lfsFiles != snapshot.lfsFiles ||
        snapshot_.operationContext != snapshot.operationContext;
    // The comparison above must come first, because snapshot_ takes on the new state here.
    adoptSnapshot(snapshot_, snapshot);
    bool recentChanged = false;
    // Drops recent names whose references are gone, but only on the word of a complete reference
    // list; a failed read would otherwise empty the list. Pins are left alone.
    if (!recent_.empty() && snapshot_.generation >= recentCheckoutGeneration_ &&
        hasCompleteReferences(snapshot_)) {
        auto kept = recent_;
        std::erase_if(kept, [&](const std::string& name) {
            return std::ranges::none_of(snapshot_.references, [&](const GitReference& reference) {
                return reference.fullName == name;
            });
        });
        if (kept != recent_) {
            recent_ = std::move(kept);
            recentChanged = true;
            emit shortcutsChanged();
            notifyRestoration();
        }
    }
    // Both causes share one build, scheduled after recent_ has its final value.
    if (treeInputChanged || recentChanged) {
        scheduleTreeBuild();
    }
}

void RepositoryNavigatorStore::updateFetchStatus(std::map<std::string, RemoteFetchStatus> status,
                                                 std::map<std::string, Date> lastSuccess) {
    if (status == remoteFetchStatus_ && lastSuccess == lastSuccessfulFetchByRemote_) {
        return;
    }
    remoteFetchStatus_ = std::move(status);
    lastSuccessfulFetchByRemote_ = std::move(lastSuccess);
    scheduleTreeBuild();
}

// A status name that gives no value is left out, while the times of the last successful fetches
// are passed on whole.
void RepositoryNavigatorStore::updateFetchStatus(const RepositoryRemoteFetchState& state) {
    std::map<std::string, RemoteFetchStatus> status;
    for (const auto& [remote, name] : state.statusByRemote) {
        const auto last = state.lastSuccessfulFetchByRemote.find(remote);
        if (auto value = RemoteFetchStatus::fromName(name, last == state.lastSuccessfulFetchByRemote.end()
                                                               ? std::nullopt
                                                               : std::optional(last->second))) {
            status.emplace(remote, std::move(*value));
        }
    }
    updateFetchStatus(std::move(status), state.lastSuccessfulFetchByRemote);
}

std::optional<std::string> RepositoryNavigatorStore::selectedItemID() const {
    return textFrom(selectedItemID_);
}

void RepositoryNavigatorStore::setSelectedItemID(const std::optional<std::string>& item) {
    setSelectedItem(itemFrom(item));
}

RepositoryNavigatorRestorationState RepositoryNavigatorStore::restorationState() const {
    std::set<std::string> expanded;
    for (const ItemID& item : expandedItemIDs_) {
        expanded.insert(item.rawValue);
    }
    // Writing version 2 tells the constructor to take the expansion as saved.
    return makeNavigatorRestorationState(2, textFrom(selectedItemID_), std::move(expanded),
                                         textFrom(scrollAnchor_), groupsBranchesByPrefix_, pinned_, recent_);
}

// Replaces the build under way with one for the current state. The worker gets its own input and
// does not read the store's fields.
void RepositoryNavigatorStore::scheduleTreeBuild() {
    buildStop_.request_stop();
    // A stop request cannot be withdrawn, so each build needs a new source.
    buildStop_ = std::stop_source();
    const std::uint64_t generation = ++buildGeneration_;
    const std::uint64_t snapshotGeneration = snapshot_.generation;
    auto input =
        RepositoryNavigatorTreeInput::make(snapshot_, query_, groupsBranchesByPrefix_, remoteFetchStatus_,
                                           lastSuccessfulFetchByRemote_, pinned_, recent_);
    pool_->submit([store = QPointer<RepositoryNavigatorStore>(this), stop = buildStop_.get_token(),
                   generation, snapshotGeneration, input = std::move(input)]() mutable {
        auto tree = RepositoryNavigatorTreeBuilder::build(input);
        QCoreApplication* application = QCoreApplication::instance();
        // The stop request is looked at after the build, just before posting. A request that comes
        // later is caught by the generation check on the main thread.
        if (stop.stop_requested() || application == nullptr) {
            return;
        }
        // Posted to the application rather than the store, which may be gone by now; the store is
        // dereferenced only on the main thread.
        QMetaObject::invokeMethod(
            application,
            [store, generation, snapshotGeneration, tree = std::move(tree)]() mutable {
                // If build 5 is scheduled while the result of build 4 waits in the queue, 4 no
                // longer equals buildGeneration_ and is dropped.
                if (store && store->buildGeneration_ == generation) {
                    // Set before install so that slots of treeChanged already see the generations
                    // of the new tree.
                    store->installedGeneration_ = generation;
                    store->installedSnapshotGeneration_ = snapshotGeneration;
                    store->install(std::move(tree));
                    // Checked again because slots and callbacks run by install may have destroyed
                    // the store.
                    if (store) {
                        emit store->treeInstalled();
                    }
                }
            },
            Qt::QueuedConnection);
    });
}

// An equal tree is not replaced and emits no treeChanged, but the selection is still checked, as
// it may have changed since the last build.
void RepositoryNavigatorStore::install(RepositoryNavigatorTree tree) {
    if (!(tree == tree_)) {
        tree_ = std::move(tree);
        emit treeChanged();
    }
    if (!selectedItemID_ || isPresentAndAvailable(tree_.roots, *selectedItemID_)) {
        return;
    }
    // Only a selected reference falls back to the history section. While a filter is active its
    // row may merely be hidden, so the selection is kept.
    if (namesValidReference(*selectedItemID_) &&
        RepositoryNavigatorTreeBuilder::trimmedQuery(query_).empty()) {
        selectedItemID_ = ItemID::destination(RepositorySection::history);
        emit selectionChanged();
        notifyRestoration();
        // Called last, so the owner finds the new selection already in place.
        if (selectionInvalidated) {
            selectionInvalidated();
        }
    }
}

} // namespace vandrel

#include "moc_RepositoryNavigatorStore.cpp"
