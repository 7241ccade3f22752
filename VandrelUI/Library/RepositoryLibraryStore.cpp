/*
 * Holds the state of a repository library outline and keeps it in step with a catalog, user
 * defaults and background probes. A reload copies the catalog into a snapshot, works out
 * availability per repository, and builds the tree from snapshot, query, live summaries and
 * availability; setters change one piece of state and emit a property signal. Selection, expansion
 * and scroll anchor are read from defaults before the first reload and written back as they
 * change. Window visibility drives the rest: showing the window forces probes and restarts the
 * periodic refresh, hiding it cancels both.
 */
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RepositoryRemovalService.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelUI/Foundation/LibraryNativePresentationState.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdates.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace vandrel {
namespace {

// stat follows symbolic links, so a link whose target is gone counts as absent, and so does a path
// that cannot be reached for lack of permission.
bool entryExistsAt(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Decodes a JSON array of strings, all or nothing: text that is not an array, or an array with one
// non-string element such as ["a", 3], yields nullopt and the caller falls back to the default
// expansion. The text [] is different: it decodes to an empty set, which means that everything was
// collapsed and must stay so.
std::optional<RepositoryLibraryStore::NodeIDs> decodeExpansion(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
    if (!document.isArray()) {
        return std::nullopt;
    }
    RepositoryLibraryStore::NodeIDs ids;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            return std::nullopt;
        }
        ids.insert(RepositoryLibraryNodeID{value.toString().toStdString()});
    }
    return ids;
}

} // namespace

// Works on the text of the path alone, without touching the disk, so symbolic links are not
// resolved. Normalizing "/work/x/../repo/." gives "/work/repo/", and the trailing slash is then
// dropped unless the URL is marked as a directory. The size check keeps the root "/" from becoming
// an empty path. If no URL can be made from the result, the input is returned unchanged.
FileURL standardizedFileURL(const FileURL& url) {
    std::string path = std::filesystem::path(url.path()).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/' && !url.hasDirectoryPath()) {
        path.pop_back();
    }
    return FileURL::fromPath(path).value_or(url);
}

// Recognizes a working copy by its .git entry and a bare repository by HEAD and objects directly
// in the folder. The error_code overloads turn file system failures into false instead of
// exceptions.
bool isGitRepositoryRoot(const FileURL& url) {
    std::error_code error;
    const std::filesystem::path folder(url.path());
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    // The entry may be a directory or a plain file, as in linked worktrees and submodules.
    // symlink_status looks at the entry itself, so a .git link counts even when its target cannot
    // be reached.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / ".git", error))) {
        return true;
    }
    return std::filesystem::exists(folder / "HEAD", error) &&
           std::filesystem::exists(folder / "objects", error);
}

// The configuration is moved from member by member, and modelContext is dereferenced at once, so
// it must not be null. The body then fills in defaults for whatever the caller left out, restores
// the saved outline state, and only after that loads the catalog.
RepositoryLibraryStore::RepositoryLibraryStore(RepositoryLibraryStoreConfiguration configuration,
                                               QObject* parent)
    : QObject(parent), catalog_(std::make_shared<RepositoryCatalog>(*configuration.modelContext)),
      dependencies_(std::move(configuration.dependencies)), defaults_(std::move(configuration.defaults)),
      admission_(std::move(configuration.admission)),
      openRepository_(std::move(configuration.openRepository)),
      revealDirectories_(std::move(configuration.revealDirectories)),
      removalClient_(std::move(configuration.removalClient)),
      isHeldByLibraryOperation_(std::move(configuration.isHeldByLibraryOperation)),
      mutationCoordinator_(configuration.mutationCoordinator != nullptr
                               ? configuration.mutationCoordinator
                               : &RepositoryMutationCoordinator::shared()),
      closeRepositoryWindows_(std::move(configuration.closeRepositoryWindows)),
      automaticFetchEnabled_(std::move(configuration.automaticFetchEnabled)),
      scheduling_(std::move(configuration.scheduling)), pool_(configuration.pool),
      performance_(std::move(configuration.performance)), isWindowVisible_(configuration.isWindowVisible) {
    // A clock and timers are used as a pair: if either is missing, both are replaced by the system
    // ones. This has to come before the automatic updates are built, because they are handed
    // scheduling_ as well, and before reload and the refresh loop use it.
    if (!scheduling_.now || !scheduling_.timers) {
        scheduling_ = RepositoryLibraryRefreshScheduling::system();
    }
    if (performance_.probe.isEnabled()) {
        nativePresentation_ = std::make_unique<LibraryNativePresentationState>(performance_.probe);
    }
    // Trash and restore must come from the same client, so a configuration that gives just one of
    // them has the whole client replaced by one over a removal service.
    if (!removalClient_.moveToTrash || !removalClient_.restore) {
        removalClient_ = RepositoryLibraryRemovalClient::over(
            configuration.removalService ? std::move(configuration.removalService)
                                         : std::make_shared<RepositoryRemovalService>());
    }
    if (!closeRepositoryWindows_) {
        closeRepositoryWindows_ = closeRepositoryWindows;
    }
    if (dependencies_.automaticallyFetchLibraryRepository) {
        auto fetch = dependencies_.automaticallyFetchLibraryRepository;
        // The fetch closure captures copies of the admission and the fetch function and no pointer
        // to the store, so it can run without touching the store's state. Results come back
        // through the second closure, which checks a QPointer before it calls into the store.
        automaticUpdates_ = std::make_unique<LibraryAutomaticUpdates>(
            [admission = admission_, fetch](const LibraryAutomaticUpdateInput& input,
                                            std::chrono::duration<double> interval, std::stop_token stop) {
                return runLibraryAutomaticFetch(admission, fetch, input, interval, stop);
            },
            scheduling_, dependencies_.automaticFetchCoordinator,
            [store = QPointer<RepositoryLibraryStore>(this)](
                const LibraryAutomaticUpdates::States& states, std::optional<UUID> id,
                std::optional<RepositoryLauncherSummary> summary) {
                if (store) {
                    store->receiveAutomaticUpdates(states, id, std::move(summary));
                }
            },
            pool_);
    }
    // Restored before reload() so that a saved expansion sets didApplyDefaultExpansion_ first;
    // otherwise applyDefaultExpansion() would replace it with the default one.
    if (defaults_) {
        if (auto expansion = decodeExpansion(defaults_->string(RepositoryLibraryDefaultsKeys::expandedIDs))) {
            expandedItemIDs_ = std::move(*expansion);
            didApplyDefaultExpansion_ = true;
        }
        if (auto selection = defaults_->string(RepositoryLibraryDefaultsKeys::selection)) {
            setSelectedItemIDs(NodeIDs{RepositoryLibraryNodeID{std::move(*selection)}});
        }
        if (auto anchor = defaults_->string(RepositoryLibraryDefaultsKeys::scrollAnchor)) {
            scrollAnchorItemID_ = RepositoryLibraryNodeID{std::move(*anchor)};
        }
    }
    reload();
    probeVisibleRepositories(false, false);
    startVisibleRefreshLoop();
}

// Stops outstanding work in order: armed probes first, so that no lane picks up new work, then the
// save of staged summaries, then running probes and timers.
RepositoryLibraryStore::~RepositoryLibraryStore() {
    // Armed probes a lane has just taken run cancelled; the others never start.
    withdrawArmedProbes();
    for (auto& [id, task] : armedProbes_) {
        cancelProbeTask(*task);
    }
    // Summaries staged and not saved yet are still saved.
    if (stagedSummaries_) {
        try {
            // An exception that left a destructor would end the program, so a failed save is
            // dropped here.
            catalog_->saveLauncherSummaries();
        } catch (const std::exception&) {
        }
    }
    for (auto& [id, task] : probeTasks_) {
        cancelProbeTask(*task);
    }
    if (visibleRefreshTask_) {
        visibleRefreshTask_->cancel();
    }
    if (scrollPersistenceTask_) {
        scrollPersistenceTask_->cancel();
    }
}

// Goes through the scheduling clock, which the constructor guarantees to be set.
Date RepositoryLibraryStore::now() const {
    return scheduling_.now();
}

void RepositoryLibraryStore::notify(Property property) {
    emit changed(property);
}

// Signals only on a real change, so setting the same message twice, or clearing one that is
// already clear, stays silent.
void RepositoryLibraryStore::setErrorMessage(std::optional<std::string> message) {
    if (errorMessage_ != message) {
        errorMessage_ = std::move(message);
        notify(Property::errorMessage);
    }
}

void RepositoryLibraryStore::clearBatchResult() {
    if (batchResult_) {
        batchResult_.reset();
        notify(Property::batchResult);
    }
}

// Just records the value; it takes effect when synchronizeAutomaticUpdates() next combines it with
// window visibility.
void RepositoryLibraryStore::setNetworkForeground(bool foreground) {
    isNetworkForeground_ = foreground;
}

// ---- outline state ----

void RepositoryLibraryStore::setQuery(std::string query) {
    const bool wasEmpty = query_.empty();
    // Saved only on the step from empty to non-empty. Typing "a" and then "ab" saves once, at "a",
    // so the later keystrokes cannot overwrite the remembered state with a selection made inside
    // the search.
    if (wasEmpty && !query.empty()) {
        selectionBeforeSearch_ = selectedItemIDs_;
        scrollAnchorBeforeSearch_ = scrollAnchorItemID_;
    }
    const bool changed = query_ != query;
    query_ = std::move(query);
    if (!wasEmpty && query_.empty()) {
        if (selectionBeforeSearch_) {
            setSelectedItemIDs(*selectionBeforeSearch_);
        }
        setScrollAnchorItemID(scrollAnchorBeforeSearch_);
        selectionBeforeSearch_.reset();
        scrollAnchorBeforeSearch_.reset();
    }
    // The tree follows the query before the query is told, so that nothing reads the new query beside
    // the old tree: a cleared search over a search without results would read as an empty library.
    rebuildTree();
    if (changed) {
        notify(Property::query);
    }
}

// Signals only when the set differs, but writes to defaults in either case.
void RepositoryLibraryStore::setSelectedItemIDs(NodeIDs ids) {
    if (selectedItemIDs_ != ids) {
        selectedItemIDs_ = std::move(ids);
        notify(Property::selectedItemIDs);
    }
    writeSelection();
}

void RepositoryLibraryStore::writeSelection() {
    if (!defaults_) {
        return;
    }
    if (selectedItemIDs_.empty()) {
        defaults_->remove(RepositoryLibraryDefaultsKeys::selection);
    } else {
        // Only one identifier is stored, the first in the set's order. With three rows selected,
        // the next launch restores one of them.
        defaults_->setString(RepositoryLibraryDefaultsKeys::selection, selectedItemIDs_.begin()->rawValue);
    }
}

void RepositoryLibraryStore::setExpandedItemIDs(NodeIDs ids) {
    if (expandedItemIDs_ != ids) {
        expandedItemIDs_ = std::move(ids);
        notify(Property::expandedItemIDs);
    }
    writeExpansion();
}

// Writes nothing until an expansion has been restored or the default applied, so that the default
// computed by applyDefaultExpansion() is not stored as if it had been chosen.
void RepositoryLibraryStore::writeExpansion() {
    if (!defaults_ || !didApplyDefaultExpansion_) {
        return;
    }
    // The set is ordered by raw text already, which is the stored order.
    QJsonArray array;
    for (const RepositoryLibraryNodeID& id : expandedItemIDs_) {
        array.append(QString::fromStdString(id.rawValue));
    }
    defaults_->setString(RepositoryLibraryDefaultsKeys::expandedIDs,
                         QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
}

void RepositoryLibraryStore::setExpanded(bool expanded, const RepositoryLibraryNodeID& id) {
    // During a search the outline takes its expansion from outlineExpandedItemIDs(), so a toggle
    // made then must not alter the saved set.
    if (!query_.empty()) {
        return;
    }
    if (expanded) {
        expandedItemIDs_.insert(id);
    } else {
        expandedItemIDs_.erase(id);
    }
    notify(Property::expandedItemIDs);
    writeExpansion();
}

// Runs at most once per store, and not at all when a saved expansion was restored. It opens each
// group, plus the ungrouped section if at least one repository has no group: two groups and one
// loose repository give three identifiers.
void RepositoryLibraryStore::applyDefaultExpansion() {
    if (didApplyDefaultExpansion_) {
        return;
    }
    NodeIDs ids;
    for (const RepositoryGroupSnapshot& group : snapshot_.groups) {
        ids.insert(RepositoryLibraryNodeID::group(group.id));
    }
    if (std::any_of(snapshot_.repositories.begin(), snapshot_.repositories.end(),
                    [](const auto& repository) { return !repository.groupID; })) {
        ids.insert(RepositoryLibraryNodeID::ungroupedSection());
    }
    setExpandedItemIDs(std::move(ids));
    // Set after setExpandedItemIDs() on purpose: the write inside that call is still held back,
    // while later changes go through to defaults.
    didApplyDefaultExpansion_ = true;
}

// Delays the save so that a run of scroll steps ends in one write. Each new anchor cancels the
// timer before it and starts another.
void RepositoryLibraryStore::setScrollAnchorItemID(std::optional<RepositoryLibraryNodeID> id) {
    if (scrollAnchorItemID_ == id) {
        return;
    }
    scrollAnchorItemID_ = std::move(id);
    if (scrollPersistenceTask_) {
        scrollPersistenceTask_->cancel();
    }
    // Cancelling may come too late for a callback that is already on its way, so each carries its
    // revision. If the anchor moves from revision 5 to 6, the callback for 5 sees 6 and does
    // nothing.
    const std::uint64_t revision = ++scrollPersistenceRevision_;
    scrollPersistenceTask_ = scheduling_.timers->schedule(
        scrollAnchorSaveDelay, [store = QPointer<RepositoryLibraryStore>(this), revision] {
            if (store && store->scrollPersistenceRevision_ == revision) {
                store->persistScrollAnchor();
            }
        });
}

// Saves at once, either from the timer or when the window is hidden. Raising the revision makes a
// delayed save that is still pending stale, so it cannot run a second time.
void RepositoryLibraryStore::persistScrollAnchor() {
    ++scrollPersistenceRevision_;
    if (scrollPersistenceTask_) {
        scrollPersistenceTask_->cancel();
        scrollPersistenceTask_.reset();
    }
    if (!defaults_) {
        return;
    }
    const std::optional<std::string> stored = defaults_->string(RepositoryLibraryDefaultsKeys::scrollAnchor);
    const std::optional<std::string> current =
        scrollAnchorItemID_ ? std::optional(scrollAnchorItemID_->rawValue) : std::nullopt;
    // An unchanged anchor, including absent on both sides, costs no write to defaults.
    if (stored == current) {
        return;
    }
    if (current) {
        defaults_->setString(RepositoryLibraryDefaultsKeys::scrollAnchor, *current);
    } else {
        defaults_->remove(RepositoryLibraryDefaultsKeys::scrollAnchor);
    }
}

// ---- queries ----

std::optional<RepositoryLibrarySnapshot::Repository>
RepositoryLibraryStore::repository(const UUID& id) const {
    // Returns a copy of the first match, so the result stays usable after a reload replaces the
    // snapshot; the two lookups below work the same way.
    for (const auto& repository : snapshot_.repositories) {
        if (repository.id == id) {
            return repository;
        }
    }
    return std::nullopt;
}

std::optional<RepositoryGroupSnapshot> RepositoryLibraryStore::group(const UUID& id) const {
    for (const auto& group : snapshot_.groups) {
        if (group.id == id) {
            return group;
        }
    }
    return std::nullopt;
}

std::optional<RemovedRepositoryReceipt> RepositoryLibraryStore::removedReceipt(const UUID& id) const {
    for (const auto& receipt : snapshot_.removedRepositories) {
        if (receipt.id == id) {
            return receipt;
        }
    }
    return std::nullopt;
}

namespace {

// Searches depth first, a node before its children. The pointer refers into the given vector, so
// it must not be kept across rebuildTree(), which may replace the tree.
const RepositoryLibraryNode* findNode(const std::vector<RepositoryLibraryNode>& nodes,
                                      const RepositoryLibraryNodeID& id) {
    for (const RepositoryLibraryNode& node : nodes) {
        if (node.id == id) {
            return &node;
        }
        if (const RepositoryLibraryNode* found = findNode(node.children, id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// Gives a value only if exactly one row is selected, that row is in the current tree and it is a
// group. A selected row that the search has filtered out therefore yields nullopt.
std::optional<UUID> RepositoryLibraryStore::selectedGroupID() const {
    if (selectedItemIDs_.size() != 1) {
        return std::nullopt;
    }
    const RepositoryLibraryNode* node = findNode(tree_, *selectedItemIDs_.begin());
    if (node == nullptr) {
        return std::nullopt;
    }
    if (const auto* group = std::get_if<RepositoryLibraryNodeKind::Group>(&node->kind.value)) {
        return group->groupID;
    }
    return std::nullopt;
}

RepositoryLibraryStore::NodeIDs RepositoryLibraryStore::outlineExpandedItemIDs() const {
    if (query_.empty()) {
        return expandedItemIDs_;
    }
    // While searching, each top-level node is shown open so that matches are visible. The saved
    // set is left alone and applies again once the query is cleared.
    NodeIDs ids;
    for (const RepositoryLibraryNode& node : tree_) {
        ids.insert(node.id);
    }
    return ids;
}

// All or nothing: a single identifier that is not found, is not a repository, or is missing or
// lacks permission makes the whole result nullopt, so an action cannot run on part of the
// selection. Only the top level and its direct children are searched.
std::optional<std::vector<RepositoryLibrarySnapshot::Repository>>
RepositoryLibraryStore::selectedRepositories(const NodeIDs& ids) const {
    std::vector<const RepositoryLibraryNode*> nodes;
    for (const RepositoryLibraryNode& top : tree_) {
        if (ids.contains(top.id)) {
            nodes.push_back(&top);
        }
        for (const RepositoryLibraryNode& child : top.children) {
            if (ids.contains(child.id)) {
                nodes.push_back(&child);
            }
        }
    }
    // Compares counts to detect identifiers without a row: three asked for and two found means
    // nullopt.
    if (nodes.empty() || nodes.size() != ids.size()) {
        return std::nullopt;
    }
    std::vector<RepositoryLibrarySnapshot::Repository> repositories;
    std::unordered_set<UUID> seen;
    for (const RepositoryLibraryNode* node : nodes) {
        if (!node->repository || node->repository->availability == RepositoryAvailability::missing ||
            node->repository->availability == RepositoryAvailability::permissionRequired) {
            return std::nullopt;
        }
        // Two selected rows with different node identifiers can stand for one repository; it is
        // returned once, at its first place in tree order.
        if (seen.insert(node->repository->id).second) {
            repositories.push_back(*node->repository);
        }
    }
    return repositories;
}

// ---- reload and the tree ----

void RepositoryLibraryStore::reload() {
    flushDeferredSummaries();
    deferredAvailability_.clear();
    needsSummarySynchronization_ = false;
    needsAutomaticTreeRebuild_ = false;

    catalog_->reload();
    RepositoryLibrarySnapshot fresh;
    try {
        catalog_->purgeExpiredReceipts(SystemClock::shared().now());
        fresh = catalog_->librarySnapshot(recentLimit);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        // After a failure the previous snapshot and tree stay in place, with only the error
        // message set.
        return;
    }
    replaceSnapshot(std::move(fresh));
    for (const auto& repository : snapshot_.repositories) {
        if (repository.summary) {
            liveSummaries_[repository.id] = *repository.summary;
        }
        RepositoryAvailability value = RepositoryAvailability::available;
        // Three outcomes: a URL that admission refuses by throwing is unavailable, an admitted one
        // without an entry on disk is missing, and the rest are available.
        try {
            admission_.admit(repository.url);
            value = entryExistsAt(repository.url.path()) ? RepositoryAvailability::available
                                                         : RepositoryAvailability::missing;
        } catch (const std::exception&) {
            value = RepositoryAvailability::unavailable;
        }
        availability_[repository.id] = value;
    }
    if (!snapshot_.repositories.empty()) {
        notify(Property::liveSummaries);
        notify(Property::availability);
    }
    // Comes after the summaries and availability are filled in, since the tree is built from them.
    rebuildTree();
    applyDefaultExpansion();
    setErrorMessage(catalog_->errorMessage());
    synchronizeAutomaticUpdates(true);
}

void RepositoryLibraryStore::rebuildTree() {
    auto fresh = makeRepositoryLibraryTree(RepositoryLibraryTreeInputs{
        .groups = snapshot_.groups,
        .repositories = snapshot_.repositories,
        .recentRepositoryIDs = snapshot_.recentRepositoryIDs,
        .removedRepositories = snapshot_.removedRepositories,
        .query = query_,
        .liveSummaries = liveSummaries_,
        .availability = availability_,
        .remoteUpdateStates = remoteUpdateStates_,
        .now = SystemClock::shared().now(),
    });
    // Comparing first keeps an equal tree in place without a signal. The row places are derived
    // from the tree, so they are reset with it, before listeners are told.
    if (fresh != tree_) {
        tree_ = std::move(fresh);
        repositoryRowPlaces_.clear();
        repositoryRowPlacesMade_ = false;
        notify(Property::tree);
    }
}

// Returns the visible repositories in library order and leaves out those not in the snapshot. With
// a library of A, B, C and visible rows C, A, X, the result is A, C.
std::vector<UUID> RepositoryLibraryStore::visibleLibraryRepositoryIDs() const {
    // The rows on screen are few and the library may be large: their places, not a walk of the library.
    const auto& positions = snapshotPositions();
    std::vector<std::pair<std::size_t, UUID>> placed;
    placed.reserve(visibleRepositoryIDs_.size());
    for (const UUID& id : visibleRepositoryIDs_) {
        if (const auto position = positions.find(id); position != positions.end()) {
            placed.emplace_back(position->second, id);
        }
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto& first, const auto& second) { return first.first < second.first; });
    std::vector<UUID> ids;
    ids.reserve(placed.size());
    for (const auto& [position, id] : placed) {
        ids.push_back(id);
    }
    return ids;
}

void RepositoryLibraryStore::replaceSnapshot(RepositoryLibrarySnapshot fresh) {
    if (fresh != snapshot_) {
        snapshot_ = std::move(fresh);
        // The positions index into the old list, so they are cleared before the signal lets
        // listeners ask for new ones.
        snapshotPositions_.clear();
        notify(Property::snapshot);
    }
}

// Built on first use and kept until replaceSnapshot() clears it; an empty map beside a non-empty
// library means it has not been built yet. The returned reference is to that cache, so do not hold
// it across a reload.
const std::unordered_map<UUID, std::size_t>& RepositoryLibraryStore::snapshotPositions() const {
    if (snapshotPositions_.empty() && !snapshot_.repositories.empty()) {
        snapshotPositions_.reserve(snapshot_.repositories.size());
        for (std::size_t index = 0; index < snapshot_.repositories.size(); ++index) {
            // The first place of an identifier listed twice, as a walk of the library would find it.
            snapshotPositions_.try_emplace(snapshot_.repositories[index].id, index);
        }
    }
    return snapshotPositions_;
}

// Yields nothing unless the repository has a catalog record, a live summary and is available. The
// branch comes from a named or an unborn head and is left empty for other kinds of head.
std::optional<LibraryAutomaticUpdateInput> RepositoryLibraryStore::automaticUpdateInput(const UUID& id) {
    const auto record = catalog_->recordIfPresent(id);
    const auto summary = liveSummaries_.find(id);
    const auto available = availability_.find(id);
    if (!record || summary == liveSummaries_.end() || available == availability_.end() ||
        available->second != RepositoryAvailability::available) {
        return std::nullopt;
    }
    std::optional<std::string> branch;
    if (const auto* named = std::get_if<RepositoryLauncherHead::Named>(&summary->second.head.value)) {
        branch = named->name;
    } else if (const auto* unborn =
                   std::get_if<RepositoryLauncherHead::Unborn>(&summary->second.head.value)) {
        branch = unborn->name;
    }
    return LibraryAutomaticUpdateInput{.id = id,
                                       .url = record->repositoryURL(),
                                       .bookmark = std::nullopt,
                                       .backend = record->backendOverride(),
                                       .enabled = record->automaticFetchEnabled,
                                       .branch = std::move(branch),
                                       .upstream = summary->second.upstream};
}

void RepositoryLibraryStore::synchronizeAutomaticUpdates(bool force) {
    const bool foreground = isWindowVisible_ && isNetworkForeground_;
    const bool enabled = automaticFetchEnabled_ ? automaticFetchEnabled_() : true;
    // While scrolling, only the visible identifiers and the two flags are passed on, which avoids
    // reading a catalog record per row on each step. A forced call, as from reload(), builds the
    // full inputs regardless.
    if (isScrollInteractionActive_ && !force) {
        if (automaticUpdates_) {
            automaticUpdates_->update(visibleRepositoryIDs_, foreground, enabled);
        }
        return;
    }
    std::vector<LibraryAutomaticUpdateInput> inputs;
    for (const UUID& id : visibleLibraryRepositoryIDs()) {
        if (auto input = automaticUpdateInput(id)) {
            inputs.push_back(std::move(*input));
        }
    }
    if (automaticUpdates_) {
        automaticUpdates_->reschedule(inputs, foreground, enabled);
    }
}

// ---- visibility ----

void RepositoryLibraryStore::probeVisibleRepositories(bool force, bool bypassFreshness) {
    if (!isWindowVisible_) {
        return;
    }
    if (visibleRepositoryIDs_.empty()) {
        // No rows are known yet, so a forced request is remembered instead of lost. The "or" keeps
        // it: a forced call followed by an unforced one still leaves the flag set.
        refreshWhenRowsAppear_ = refreshWhenRowsAppear_ || force;
        return;
    }
    refreshWhenRowsAppear_ = false;
    const std::vector<UUID> ids =
        isScrollInteractionActive_
            ? std::vector<UUID>(visibleRepositoryIDs_.begin(), visibleRepositoryIDs_.end())
            : visibleLibraryRepositoryIDs();
    // Every lane started here that no probe is handed ends once the rows have started.
    struct ReleaseReadyLanes {
        RepositoryLibraryStore& store;
        // Being a destructor, this also runs if starting a probe throws, so idle lanes are not
        // left waiting.
        ~ReleaseReadyLanes() { store.releaseReadyLanes(); }
    } releaseReadyLanes{*this};
    // A refresh reads every row: its lanes start first and make their Git ready while this thread
    // prepares the probes they run first.
    if ((force || bypassFreshness) && !isScrollInteractionActive_ && probeTasks_.size() < maximumProbeTasks) {
        const auto waiting =
            static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](const UUID& id) {
                return !probeTasks_.contains(id) && !armedProbes_.contains(id);
            }));
        // Starts no more lanes than there are rows without a probe or free places: ten waiting
        // rows and four free places give four, two waiting rows give two. The size check above
        // keeps this unsigned subtraction from wrapping around.
        startReadyLanes(std::min(waiting, maximumProbeTasks - probeTasks_.size()));
    }
    for (const UUID& id : ids) {
        startProbe(id, force, bypassFreshness);
    }
    // The rows that found every lane busy are armed now, in library order: a lane that frees takes the
    // next one at once, even before this thread runs its events again.
    startPendingProbes();
}

// The check for an existing task keeps a single refresh chain running, however often this is
// called.
void RepositoryLibraryStore::startVisibleRefreshLoop() {
    if (!isWindowVisible_ || visibleRefreshTask_) {
        return;
    }
    scheduleVisibleRefresh();
}

void RepositoryLibraryStore::scheduleVisibleRefresh() {
    // A one-shot timer that arms itself again after each round, so the next interval begins only
    // after the probes of this one were started.
    visibleRefreshTask_ = scheduling_.timers->schedule(
        std::chrono::duration_cast<std::chrono::milliseconds>(visibleRefreshInterval),
        [store = QPointer<RepositoryLibraryStore>(this)] {
            if (!store || !store->isWindowVisible_) {
                return;
            }
            store->probeVisibleRepositories(false, true);
            // Asked again because the probe call may have led to the window being hidden or the
            // store going away; a cleared task means the loop was stopped and must not be revived.
            if (store && store->visibleRefreshTask_ && store->isWindowVisible_) {
                store->scheduleVisibleRefresh();
            }
        });
}

void RepositoryLibraryStore::setWindowVisible(bool visible) {
    if (!visible) {
        // Done ahead of the early return, so a repeated hide still saves the latest anchor.
        persistScrollAnchor();
    }
    if (visible == isWindowVisible_) {
        return;
    }
    // Must change before the call below, which computes the foreground state from it.
    isWindowVisible_ = visible;
    synchronizeAutomaticUpdates(false);
    if (visibleRefreshTask_) {
        visibleRefreshTask_->cancel();
        visibleRefreshTask_.reset();
    }
    if (visible) {
        resumeVisibleWork();
        startVisibleRefreshLoop();
        return;
    }
    if (nativePresentation_) {
        nativePresentation_->finishAll(PerformanceOutcome::hidden);
    }
    // Takes the first entry afresh each time because disarming changes the map; the loop relies on
    // disarmProbe() removing that entry.
    while (!armedProbes_.empty()) {
        disarmProbe(armedProbes_.begin()->first);
    }
    // Queued and repeat probes are dropped before the running ones are cancelled, so that a lane
    // that becomes free finds no further work.
    pendingProbes_.clear();
    refreshAfterProbe_.clear();
    for (auto& [id, task] : probeTasks_) {
        cancelProbeTask(*task);
    }
    applyProbeResults(false);
}

// Catches up after the window was hidden: the activation measurement starts before the work does,
// then the visible rows are probed with force, and automatic updates resume once they have been
// given the current state.
void RepositoryLibraryStore::resumeVisibleWork() {
    if (isWindowVisible_ && nativePresentation_) {
        nativePresentation_->beginActivation(
            std::set<UUID>(visibleRepositoryIDs_.begin(), visibleRepositoryIDs_.end()));
    }
    refreshVisibleRepositories();
    probeVisibleRepositories(true, false);
    synchronizeAutomaticUpdates(false);
    if (automaticUpdates_) {
        automaticUpdates_->resume();
    }
}

// Does nothing unless performance measurement is on. A row counts only when it is being measured
// and has an accepted revision, which is also what makes dereferencing that optional below valid.
void RepositoryLibraryStore::noteRowDrawn(const UUID& id, bool isVisiblyPresented) {
    if (!nativePresentation_) {
        return;
    }
    const auto row = nativePresentation_->rows.find(id);
    if (row == nativePresentation_->rows.end() || !row->second.measurement->acceptedRevision()) {
        return;
    }
    const auto live = liveSummaries_.find(id);
    nativePresentation_->noteRowDrawn(
        id, live == liveSummaries_.end() ? std::nullopt : std::optional(live->second),
        *row->second.measurement->acceptedRevision(), isVisiblyPresented);
}

} // namespace vandrel

namespace vandrel {

// Runs one fetch for the automatic updates. It takes all it needs as arguments and uses no store
// state. Cancellation and a refused URL both leave as exceptions, so a returned result means that
// fetch itself ran.
RepositoryLibraryAutomaticFetchResult
runLibraryAutomaticFetch(const VandrelRepositoryAdmission& admission,
                         const VandrelDependencies::AutomaticallyFetchLibraryRepository& fetch,
                         const LibraryAutomaticUpdateInput& input, std::chrono::duration<double> interval,
                         std::stop_token stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    admission.admit(input.url);
    // Without bookmarks the location is the stored URL itself, so it never points elsewhere.
    const FileURL location = input.url;
    admission.admit(location);
    // A stop may be requested while admission is being checked, so it is asked again before the
    // costly step. From then on fetch has the token and can react to it itself.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    return fetch(location, input.backend, interval, stop);
}

} // namespace vandrel

#include "moc_RepositoryLibraryStore.cpp"
