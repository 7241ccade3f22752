/*
 * Holds the state behind a view of a repository activity journal: the records read from it, the
 * search, scope and filters over them, the selected record, and the preview, check, restore and
 * export of its recovery artifact. Journal pages arrive through startRead and applyRead,
 * visibleRecords derives the filtered list from them, and the selection is looked up in that list.
 * Slow work runs on a worker pool with copies of its inputs, and its completion changes the store.
 * Sequence and generation numbers, taken when the work starts, let a completion see that it has
 * been overtaken. Setters notify on a real change, so a new derived value must be invalidated
 * before its notification goes out.
 */
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"

#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <utility>

namespace vandrel {

namespace {

// Selects the component kinds whose bytes can be shown as a patch or as plain text;
// selectedArtifactComponents drops the others, so they cannot be chosen for the preview or
// exported from it.
bool isPreviewableKind(RecoveryArtifactComponentKind kind) {
    using enum RecoveryArtifactComponentKind;
    return kind == worktreeFile || kind == trackedPatch || kind == indexPatch || kind == worktreePatch ||
           kind == legacyPatch;
}

// Lowercases with the same locale call as searchableText, which is what makes the later substring
// test ignore case. Blank input gives an empty query, which matchesFilters takes as no search at
// all.
QString searchQuery(std::string_view text) {
    return QLocale().toLower(qtText(trimWhitespaceAndNewlines(text)));
}

bool isBlank(std::string_view text) {
    return trimWhitespaceAndNewlines(text).empty();
}

// Gives the folder name used when a scope has no display name. For example, "/work/repo/" loses
// its trailing slash and gives "repo", a path without a slash is returned whole, and "/" gives an
// empty string because the loop keeps the last character.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

// Three-way comparison for display names that orders embedded numbers by value: "repo9" comes
// before "repo10", since a one-digit run is smaller than a two-digit run. Names that differ only
// in letter case or in leading zeros, such as "a01" and "a1", compare as 0.
int standardCompare(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Digit runs compare by value: the shorter run without its leading zeros is the smaller.
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b[endB].isDigit()) {
                ++endB;
            }
            qsizetype startA = i;
            qsizetype startB = j;
            // Stops one short of the end, so a run of zeros such as "000" keeps a single "0" to
            // compare.
            while (startA + 1 < endA && a[startA].digitValue() == 0) {
                ++startA;
            }
            while (startB + 1 < endB && b[startB].digitValue() == 0) {
                ++startB;
            }
            // With leading zeros gone, more digits means a larger number: "007" against "12" is 1
            // digit against 2, giving -1. No conversion to an integer takes place, so runs of any
            // length compare without overflow.
            if (endA - startA != endB - startB) {
                return endA - startA < endB - startB ? -1 : 1;
            }
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const int da = a[startA + k].digitValue();
                const int db = b[startB + k].digitValue();
                if (da != db) {
                    return da < db ? -1 : 1;
                }
            }
            // Equal numbers are skipped as whole runs, whose lengths can differ when one side had
            // leading zeros, so the two positions may drift apart.
            i = endA;
            j = endB;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb) {
            return QString::localeAwareCompare(QString(ca), QString(cb)) < 0 ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // One name ran out first and matched so far, so the longer one sorts after it.
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

namespace {

// What one artifact read produced, made on the worker so the GUI thread only swaps values in.
struct ArtifactRead {
    // Holds the message for an artifact that is not available; the other fields then stay empty.
    std::optional<std::string> error;
    std::shared_ptr<const std::string> bytes;
    // Points to the same string as bytes when those are valid UTF-8, otherwise to a repaired copy.
    // Display uses this one and export uses bytes.
    std::shared_ptr<const std::string> text;
    // Stays empty for a worktree file, which is not parsed as a diff.
    DiffDocument document;
};

} // namespace

// Names the artifact kinds for which the user may point to another repository folder; for other
// kinds a located folder is ignored.
bool isLocatableRecoveryKind(RecoveryArtifactKind kind) {
    using enum RecoveryArtifactKind;
    return kind == hardReset || kind == deletedBranch || kind == deletedTag || kind == deletedStash ||
           kind == retainedObject;
}

// Looks at the availability stored in the record. It can lag behind the clock, which is why
// loadSelectedArtifact evaluates the manifest again before it reads anything.
bool isRecoverableActivity(const RepositoryActivityRecord& record) {
    return record.recovery && record.recovery->availability == RecoveryArtifactAvailability::available;
}

bool needsAttention(const RepositoryActivityRecord& record) {
    using enum RepositoryActivityOutcome;
    return record.outcome == paused || record.outcome == failed || record.outcome == interrupted;
}

// The watch's worker and the store share this: the worker blocks on the stream and posts one
// notification at a time, so a burst of changes reaches the store as one.
//
// The worker takes the next change only when the store allows it, after a read has been applied: the
// changes made while a read runs wait in the stream, which keeps the newest only, so any number of
// them cause exactly one more read.
struct ActivityRecoveryStore::WatchState {
    std::stop_source stop;
    std::mutex mutex;
    // The _any variant is required because its wait accepts a stop token, so a stop request wakes
    // a worker that is still waiting for permission.
    std::condition_variable_any allowed;
    // Starts false, so the worker takes no change from the stream until the first read has been
    // applied. Guarded by mutex.
    bool mayTake = false;

    void allowNext() {
        {
            // The lock ends before the notification, so the woken worker does not run straight
            // into a mutex that is still held.
            std::lock_guard lock(mutex);
            mayTake = true;
        }
        allowed.notify_all();
    }
};

// Stores the collaborators and reads nothing yet; loading begins with startObservingChanges or
// reloadRecords. A null pool selects the shared one.
ActivityRecoveryStore::ActivityRecoveryStore(std::shared_ptr<ActivityJournalReading> journal,
                                             std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog,
                                             VandrelDependencies::RecoverActivity recoverActivity,
                                             QObject* parent, WorkerPool* pool)
    : QObject(parent), journal_(std::move(journal)), catalog_(std::move(recoveryCatalog)),
      recoverActivity_(std::move(recoverActivity)), pool_(pool != nullptr ? *pool : WorkerPool::shared()) {}

// Only asks the worker to stop and does not wait for it. The worker shares ownership of the watch
// state and the stream, so both outlive the store for as long as it needs them.
ActivityRecoveryStore::~ActivityRecoveryStore() {
    if (watch_) {
        watch_->stop.request_stop();
    }
}

// ---- search, scope and filters ----

void ActivityRecoveryStore::setSearchText(std::string text) {
    // The old text is kept because the transition depends on whether a search was active before
    // and is active now. The visible list must be invalidated before the transition, which reads
    // it.
    std::string previous = std::exchange(searchText_, std::move(text));
    if (previous != searchText_) {
        invalidateVisible();
        notify(Property::searchText);
    }
    if (!suppressesSearchTransition_) {
        applySearchTransition(previous);
    }
}

// Moves the selection as a search starts, changes or ends. During a search a selection that no
// longer matches jumps to the first match; when the search ends, the selection from before it
// returns if it is visible, or else the first visible record is taken.
void ActivityRecoveryStore::applySearchTransition(const std::string& previous) {
    const std::optional<UUID> starting = selectedRecordID_;
    const bool wasActive = !isBlank(previous);
    const bool isActive = !isBlank(searchText_);
    const auto firstVisible = [this]() -> std::optional<UUID> {
        const auto& visible = visibleRecords();
        return visible.empty() ? std::nullopt : std::optional(visible.front()->id);
    };
    const auto isVisible = [this](const std::optional<UUID>& id) {
        if (!id) {
            return false;
        }
        const auto& visible = visibleRecords();
        return std::any_of(visible.begin(), visible.end(), [&](const auto* record) { return record->id == *id; });
    };
    if (isActive) {
        if (!wasActive) {
            // Remembered only on the step from blank to non-blank text. Typing "r", then "re",
            // must not replace the original selection with one the search itself picked.
            preSearchSelectionID_ = selectedRecordID_;
        }
        if (!isVisible(selectedRecordID_)) {
            setSelectedRecordID(firstVisible());
        }
    } else if (wasActive) {
        setSelectedRecordID(isVisible(preSearchSelectionID_) ? preSearchSelectionID_ : firstVisible());
        // The list grows back when the search ends, so the view is asked to scroll to the
        // selection even if the selected ID stayed the same.
        ++selectionScrollRequest_;
        notify(Property::selectionScrollRequest);
        preSearchSelectionID_.reset();
    }
    // setSelectedRecordID does not touch the preview, so a moved selection needs its component and
    // file choices reset and its artifact loaded here. An unchanged selection keeps its loaded
    // preview.
    if (selectedRecordID_ != starting) {
        setComponentID(std::nullopt);
        setFileID(std::nullopt);
        loadSelectedArtifact();
    }
}

// Empties the search for callers that go on to choose a selection themselves. Without the
// suppression, the transition would first restore the earlier selection and load an artifact that
// the caller replaces at once.
void ActivityRecoveryStore::clearSearchSilently() {
    suppressesSearchTransition_ = true;
    setSearchText({});
    suppressesSearchTransition_ = false;
    preSearchSelectionID_.reset();
}

// The cached list holds pointers into records_, so this must follow every replacement of the
// records as well as every change to the search, scope, filters or receipt.
void ActivityRecoveryStore::invalidateVisible() {
    visible_.reset();
}

// Takes the filter member by reference, so the four public setters share one change test. The
// selection is left as it is: while a filter hides the selected record, its ID remains but
// selectedRecord returns null.
void ActivityRecoveryStore::setFilter(bool& filter, bool value) {
    if (std::exchange(filter, value) != value) {
        invalidateVisible();
        notify(Property::filters);
    }
}

void ActivityRecoveryStore::setShowRecoverableOnly(bool value) {
    setFilter(showRecoverableOnly_, value);
}

void ActivityRecoveryStore::setShowNeedsAttentionOnly(bool value) {
    setFilter(showNeedsAttentionOnly_, value);
}

void ActivityRecoveryStore::setShowBackgroundActivity(bool value) {
    setFilter(showBackgroundActivity_, value);
}

void ActivityRecoveryStore::setShowRoutineWorkingCopy(bool value) {
    setFilter(showRoutineWorkingCopy_, value);
}

// Narrows the list to one repository, or to all of them when path is empty, and keeps the search
// text. The remembered selection is dropped, so the end of that search goes to the first visible
// record.
void ActivityRecoveryStore::selectRepositoryScope(const std::optional<std::string>& path) {
    preSearchSelectionID_.reset();
    std::optional<std::string> scope;
    if (path) {
        scope = normalizedRepositoryPath(*path);
    }
    std::optional<std::string> name;
    if (scope) {
        for (const ActivityRepositoryScopeOption& option : [&] {
                 // The options with the new scope: an unloaded scope is listed under its folder name.
                 auto saved = std::exchange(scopePath_, scope);
                 // The name is emptied along with the path swap; otherwise an unloaded scope would
                 // be listed under the name of the scope being left.
                 auto savedName = std::exchange(scopeName_, std::nullopt);
                 auto options = repositoryScopeOptions();
                 // The old values go back before the comparison further down, which needs them to
                 // detect a change. No notification is sent while the temporary scope is in place.
                 scopePath_ = std::move(saved);
                 scopeName_ = std::move(savedName);
                 return options;
             }()) {
            if (option.canonicalPath == *scope) {
                name = option.displayName;
                break;
            }
        }
    }
    if (scopePath_ != scope || scopeName_ != name) {
        scopePath_ = std::move(scope);
        scopeName_ = std::move(name);
        invalidateVisible();
        notify(Property::repositoryScope);
    }
    selectFirstVisibleRecord();
}

// Sets a scope coming from outside the list and ends any search. The path is stored as given and
// later compared with normalized record paths, so it must already be normalized, as applyRoute
// makes sure. A blank name falls back to the folder name.
void ActivityRecoveryStore::setRepositoryScope(const std::optional<std::string>& path,
                                               const std::optional<std::string>& name) {
    clearSearchSilently();
    std::optional<std::string> shownName;
    if (name && !isBlank(*name)) {
        shownName = std::string(trimWhitespaceAndNewlines(*name));
    } else if (path) {
        shownName = lastPathComponent(*path);
    }
    if (scopePath_ != path || scopeName_ != shownName) {
        scopePath_ = path;
        scopeName_ = std::move(shownName);
        invalidateVisible();
        notify(Property::repositoryScope);
    }
    selectFirstVisibleRecord();
}

// Turns a route into a scope; a route holding neither of the two alternatives changes nothing.
void ActivityRecoveryStore::applyRoute(const ActivityRecoveryRoute& route) {
    if (const auto* repository = std::get_if<ActivityRecoveryRoute::Repository>(&route.value)) {
        setRepositoryScope(normalizedRepositoryPath(repository->canonicalPath), repository->displayName);
    } else if (std::holds_alternative<ActivityRecoveryRoute::AllRepositories>(route.value)) {
        showAllRepositories();
    }
}

// Drops the scope and the search, but keeps the four filters as they are; clearFilters resets
// those too.
void ActivityRecoveryStore::showAllRepositories() {
    clearSearchSilently();
    if (scopePath_ || scopeName_) {
        scopePath_.reset();
        scopeName_.reset();
        invalidateVisible();
        notify(Property::repositoryScope);
    }
    selectFirstVisibleRecord();
}

void ActivityRecoveryStore::clearFilters() {
    clearSearchSilently();
    if (scopePath_ || scopeName_) {
        scopePath_.reset();
        scopeName_.reset();
        invalidateVisible();
        notify(Property::repositoryScope);
    }
    setShowRecoverableOnly(false);
    setShowNeedsAttentionOnly(false);
    setShowBackgroundActivity(false);
    setShowRoutineWorkingCopy(false);
    // Comes last, so the first visible record is chosen with all filters already back at their
    // defaults.
    selectFirstVisibleRecord();
}

// Caches each resolved path, because filtering, counting and scope options ask for the same few
// paths once per record. The returned reference points into the cache and lasts until applyRead
// clears it for a new page, so callers that keep the path copy it.
const std::string& ActivityRecoveryStore::normalizedRepositoryPath(const std::string& path) const {
    auto found = normalizedPaths_.find(path);
    if (found == normalizedPaths_.end()) {
        found = normalizedPaths_.emplace(path, standardizedPathResolvingSymbolicLinks(path)).first;
    }
    return found->second;
}

// Joins the searchable fields with single spaces into one lowercase string. A query may therefore
// span two neighbouring fields: title "Reset" with detail "main" is found by "reset main". Object
// IDs are included, so part of a hash finds its record.
QString ActivityRecoveryStore::searchableText(const RepositoryActivityRecord& record) {
    std::string text = record.subject.title;
    const auto add = [&text](std::string_view part) {
        text += ' ';
        text += part;
    };
    if (record.subject.detail) {
        add(*record.subject.detail);
    }
    add(record.repository.displayName);
    add(rawValue(record.kind));
    add(rawValue(record.source));
    add(rawValue(record.outcome));
    if (record.referenceName) {
        add(record.referenceName->rawValue());
    }
    if (record.beforeObjectID) {
        add(record.beforeObjectID->rawValue.view());
    }
    if (record.afterObjectID) {
        add(record.afterObjectID->rawValue.view());
    }
    if (record.diagnostics) {
        add(*record.diagnostics);
    }
    return QLocale().toLower(qtText(text));
}

// A record must pass every active filter, with the text search last because building its text
// costs the most. The index is the record's position in records_ and selects its slot in the text
// cache.
bool ActivityRecoveryStore::matchesFilters(const RepositoryActivityRecord& record, std::size_t index,
                                           const QString& query) const {
    using enum RepositoryActivityOutcome;
    if (scopePath_ && normalizedRepositoryPath(record.repository.canonicalPath) != *scopePath_) {
        return false;
    }
    // Background activity is hidden only once it has completed; an automatic record that failed or
    // was interrupted stays visible with the filter off.
    if (!showBackgroundActivity_ && record.source == RepositoryActivitySource::automatic &&
        record.outcome == completed) {
        return false;
    }
    // A working copy record counts as routine only if it completed and carries no recovery
    // artifact, so anything that might be restored remains in the list.
    if (!showRoutineWorkingCopy_ && record.kind == RepositoryActivityKind::workingCopy && !record.recovery &&
        record.outcome == completed) {
        return false;
    }
    // The answer depends on receipt_ and on the other records, not on this record alone, so a new
    // receipt has to invalidate the visible list.
    if (showRecoverableOnly_ && !isRecoverable(record)) {
        return false;
    }
    if (showNeedsAttentionOnly_ && !needsAttention(record)) {
        return false;
    }
    if (!query.isEmpty()) {
        // Without a slot for this index, the text is built for this one test and not cached.
        if (index >= searchableTexts_.size()) {
            return searchableText(record).contains(query);
        }
        // Built at the first search that reaches the record and reused for each later keystroke,
        // until a new page resets the slots.
        std::optional<QString>& text = searchableTexts_[index];
        if (!text) {
            text = searchableText(record);
        }
        return text->contains(query);
    }
    return true;
}

// Rebuilds the filtered list on first use after an invalidation, in the order of records_. Both
// the reference and the pointers in it end with the next invalidation, so callers must not hold
// them across a change of filters or records.
const std::vector<const RepositoryActivityRecord*>& ActivityRecoveryStore::visibleRecords() const {
    if (!visible_) {
        const QString query = searchQuery(searchText_);
        std::vector<const RepositoryActivityRecord*> visible;
        visible.reserve(records_.size());
        for (std::size_t index = 0; index < records_.size(); ++index) {
            if (matchesFilters(records_[index], index, query)) {
                visible.push_back(&records_[index]);
            }
        }
        visible_ = std::move(visible);
    }
    return *visible_;
}

// Lists one option for each normalized path, so a repository reached through different links
// appears once. When records disagree on the display name, the first record in the page decides.
std::vector<ActivityRepositoryScopeOption> ActivityRecoveryStore::repositoryScopeOptions() const {
    std::vector<ActivityRepositoryScopeOption> options;
    std::unordered_map<std::string, std::size_t> seen;
    for (const RepositoryActivityRecord& record : records_) {
        const std::string& path = normalizedRepositoryPath(record.repository.canonicalPath);
        if (seen.emplace(path, options.size()).second) {
            options.push_back({path, record.repository.displayName});
        }
    }
    // The current scope stays in the list even if no loaded record belongs to it; otherwise a
    // picker would have no entry for the active choice.
    if (scopePath_ && !seen.contains(*scopePath_)) {
        options.push_back({*scopePath_, scopeName_.value_or(lastPathComponent(*scopePath_))});
    }
    // Repositories with equal names keep the order in which their records appear, so the list does
    // not shuffle between calls.
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
        return standardCompare(qtText(a.displayName), qtText(b.displayName)) < 0;
    });
    return options;
}

// Counts the loaded records in the scope, ignoring search and filters.
std::int64_t ActivityRecoveryStore::scopedRecordCount() const {
    if (!scopePath_) {
        return static_cast<std::int64_t>(records_.size());
    }
    return std::count_if(records_.begin(), records_.end(), [this](const RepositoryActivityRecord& record) {
        return normalizedRepositoryPath(record.repository.canonicalPath) == *scopePath_;
    });
}

std::int64_t ActivityRecoveryStore::visibleRecoverableCount() const {
    const auto& visible = visibleRecords();
    return std::count_if(visible.begin(), visible.end(),
                         [this](const auto* record) { return isRecoverable(*record); });
}

// ---- selection ----

const RepositoryActivityRecord* ActivityRecoveryStore::selectedRecord() const {
    if (!selectedRecordID_) {
        return nullptr;
    }
    // Searches the visible list rather than all records, so a hidden record yields null and its
    // artifact can be neither previewed nor restored.
    for (const RepositoryActivityRecord* record : visibleRecords()) {
        if (record->id == *selectedRecordID_) {
            return record;
        }
    }
    return nullptr;
}

// The low-level change of selection: it drops a folder located for another record and notifies. It
// does not load the artifact or reset the component and file choices, which is left to its
// callers.
void ActivityRecoveryStore::setSelectedRecordID(const std::optional<UUID>& id) {
    if (selectedRecordID_ == id) {
        return;
    }
    selectedRecordID_ = id;
    // A located folder belongs to the record it was located for, whoever changes the selection.
    if (override_ && (!id || override_->first != *id)) {
        setOverride(std::nullopt);
    }
    notify(Property::selectedRecordID);
}

// The full change of selection, which also clears the outcome of an earlier restore. Selecting the
// same ID again still reloads the artifact, while the preflight result is discarded only when the
// ID differs.
void ActivityRecoveryStore::selectRecord(const std::optional<UUID>& id) {
    if (id != selectedRecordID_) {
        preflightRequestedFor_.reset();
        clearPreflight();
    }
    setSelectedRecordID(id);
    setComponentID(std::nullopt);
    setFileID(std::nullopt);
    setOverride(std::nullopt);
    setRecoveryError(std::nullopt, std::nullopt);
    setReceipt(std::nullopt);
    loadSelectedArtifact();
}

void ActivityRecoveryStore::selectFirstVisibleRecord() {
    const auto& visible = visibleRecords();
    selectRecord(visible.empty() ? std::nullopt : std::optional(visible.front()->id));
    // The request counters rise even if the same record stays selected, so a repeated request to
    // scroll or focus is still seen as a change.
    ++selectionScrollRequest_;
    notify(Property::selectionScrollRequest);
    ++selectionFocusRequest_;
    notify(Property::selectionFocusRequest);
}

// ---- feed ----

void ActivityRecoveryStore::startObservingChanges() {
    // A second call while a watch is running does nothing, and without a journal there is nothing
    // to watch.
    if (watch_ || !journal_) {
        return;
    }
    watch_ = std::make_shared<WatchState>();
    // Each watch gets its own number, so late notifications and reads from a stopped watch can be
    // told from those of the current one. Zero means that no watch is running.
    const std::uint64_t generation = nextWatchGeneration_++;
    watchGeneration_ = generation;
    watchReadInFlight_ = false;
    // Subscribed before the first read, so that a change made while it runs is not lost.
    auto stream = std::make_shared<EventStream<ActivityChange>>(journal_->activityChanges());
    // The worker owns shares of the stream and the state and merely passes the store's guarded
    // pointer along. It occupies a pool thread for as long as the watch lasts.
    pool_.submit([stream, state = watch_, store = QPointer<ActivityRecoveryStore>(this), generation] {
        const std::stop_token stop = state->stop.get_token();
        try {
            while (!stop.stop_requested()) {
                {
                    std::unique_lock lock(state->mutex);
                    // A false result means that a stop was requested before permission came.
                    if (!state->allowed.wait(lock, stop, [&] { return state->mayTake; })) {
                        return;
                    }
                    // Permission is used up before the change is taken, so each allowNext lets at
                    // most one notification through.
                    state->mayTake = false;
                }
                if (!stream->next(stop)) {
                    return;
                }
                QCoreApplication* application = QCoreApplication::instance();
                if (application == nullptr) {
                    return;
                }
                // Posted to the application object, not to the store, because the store may be
                // destroyed while the worker runs. The guarded pointer is then tested on the
                // application's thread, just before use.
                QMetaObject::invokeMethod(
                    application,
                    [store, generation] {
                        if (store) {
                            store->journalChanged(generation);
                        }
                    },
                    Qt::QueuedConnection);
            }
        } catch (...) {
            // Stopped, or the stream ended with an error: the watch is over either way.
        }
    });
    // The first read carries the watch's generation, so applying it grants the worker its first
    // permission.
    watchReadInFlight_ = true;
    startRead(false, generation);
}

// Ends the watch and disowns its pending work. With the generation at zero, journalChanged ignores
// notifications already queued, and the raised artifact generation makes a running preview load
// drop its result. startObservingChanges may be called again afterwards.
void ActivityRecoveryStore::stopTasks() {
    if (watch_) {
        watch_->stop.request_stop();
        watch_.reset();
    }
    watchGeneration_ = 0;
    watchReadInFlight_ = false;
    ++artifactGeneration_;
}

void ActivityRecoveryStore::reloadRecords() {
    // Generation zero marks a read outside the watch: it is applied whether or not a watch runs,
    // and it does not let the worker take another change.
    startRead(false, 0);
}

// Runs for a notification posted by the worker; one from a stopped or replaced watch is ignored.
void ActivityRecoveryStore::journalChanged(std::uint64_t generation) {
    if (generation != watchGeneration_ || generation == 0) {
        return;
    }
    watchReadInFlight_ = true;
    // A read caused by a change keeps the load error on display, while an explicit load clears it
    // first.
    startRead(true, generation);
}

void ActivityRecoveryStore::startRead(bool preservingError, std::uint64_t watchGeneration) {
    setIsLoading(true);
    if (!preservingError) {
        setLoadError(std::nullopt);
    }
    // Numbered when the read starts, so the order of the numbers is the order of the requests,
    // whichever finishes first.
    const std::uint64_t sequence = ++readSequence_;
    ++journalReads_;
    std::shared_ptr<ActivityJournalReading> journal = journal_;
    runOnPool<std::vector<RepositoryActivityRecord>>(
        pool_, this,
        [journal] { return journal->activityPage(ActivityQuery::all(), std::nullopt, pageLimit).records; },
        [this, sequence, watchGeneration](std::optional<std::vector<RepositoryActivityRecord>> page,
                                          std::exception_ptr) {
            applyRead(sequence, watchGeneration, page ? std::move(*page) : std::vector<RepositoryActivityRecord>{});
        });
}

// Applies a page if it is newer than the last one applied. If read 2 finishes before read 1, the
// applied sequence is 2, and read 1 then fails the test because 1 is not greater than 2.
void ActivityRecoveryStore::applyRead(std::uint64_t sequence, std::uint64_t watchGeneration,
                                      std::vector<RepositoryActivityRecord> page) {
    ++finishedJournalReads_;
    if (watchGeneration != 0) {
        if (watchGeneration != watchGeneration_) {
            // The watch was stopped while this read ran.
            return;
        }
        watchReadInFlight_ = false;
    }
    // Reads may finish out of order; an older one must not bring back what a newer one replaced.
    if (sequence > appliedReadSequence_) {
        appliedReadSequence_ = sequence;
        // An equal page keeps the existing records, so pointers in the visible list stay valid,
        // cached texts survive and observers are not told of a change that did not happen.
        if (page != records_) {
            records_ = std::move(page);
            normalizedPaths_.clear();
            // One empty slot per record, keeping this cache parallel to records_; stale slots
            // would match the search text of other records. The visible list still points at the
            // old records here, so it is invalidated before the notification.
            searchableTexts_.assign(records_.size(), std::nullopt);
            invalidateVisible();
            notify(Property::records);
        }
        // Repairs the selection against the new list: a selected record that is gone or hidden is
        // dropped, and the first visible record takes its place.
        const auto& visible = visibleRecords();
        if (selectedRecordID_ && std::none_of(visible.begin(), visible.end(), [this](const auto* record) {
                return record->id == *selectedRecordID_;
            })) {
            setSelectedRecordID(std::nullopt);
        }
        if (!selectedRecordID_ && !visible.empty()) {
            setSelectedRecordID(visible.front()->id);
        }
        setIsLoading(false);
        // Loads even if the page and selection are unchanged, which evaluates the artifact's
        // availability again.
        loadSelectedArtifact();
    }
    // Also reached when the page was too old to apply; skipping it then would leave the worker
    // waiting for a permission that no other read may give.
    if (watchGeneration != 0 && watch_) {
        watch_->allowNext();
    }
}

void ActivityRecoveryStore::setIsLoading(bool value) {
    if (std::exchange(isLoading_, value) != value) {
        notify(Property::isLoading);
    }
}

void ActivityRecoveryStore::setLoadError(std::optional<std::string> value) {
    if (loadError_ != value) {
        loadError_ = std::move(value);
        notify(Property::loadError);
    }
}

// ---- artifact preview ----

std::vector<RecoveryArtifactComponent> ActivityRecoveryStore::selectedArtifactComponents() const {
    std::vector<RecoveryArtifactComponent> components;
    const RepositoryActivityRecord* record = selectedRecord();
    if (record == nullptr || !record->recovery) {
        return components;
    }
    for (const RecoveryArtifactComponent& component : record->recovery->components) {
        // The manifest's order is kept, which matters because selectedArtifactComponent falls back
        // to the first entry.
        if (isPreviewableKind(component.kind)) {
            components.push_back(component);
        }
    }
    return components;
}

// Prefers the chosen component and falls back to the first one if the choice is unset or belongs
// to a different record.
std::optional<RecoveryArtifactComponent> ActivityRecoveryStore::selectedArtifactComponent() const {
    const std::vector<RecoveryArtifactComponent> components = selectedArtifactComponents();
    if (components.empty()) {
        return std::nullopt;
    }
    if (componentID_) {
        for (const RecoveryArtifactComponent& component : components) {
            if (component.id == *componentID_) {
                return component;
            }
        }
    }
    return components.front();
}

// Narrows the parsed document to the chosen file. The raw bytes remain those of the whole
// artifact, and an unknown file ID yields the whole document.
DiffDocument ActivityRecoveryStore::selectedArtifactDocument() const {
    if (fileID_) {
        for (const FileDiff& file : artifactDocument_.files) {
            if (file.id() == *fileID_) {
                DiffDocument narrowed;
                narrowed.rawTextBytes = artifactDocument_.rawTextBytes;
                narrowed.files = {file};
                return narrowed;
            }
        }
    }
    return artifactDocument_;
}

// Empties the preview and its errors. Whether there was anything to clear is worked out first, so
// that clearing an empty preview sends no artifact notification.
void ActivityRecoveryStore::clearArtifact() {
    const bool hadArtifact = artifactText_ || artifactBytes_ || !artifactDocument_.files.empty() ||
                             !artifactDocument_.rawText().empty();
    artifactText_.reset();
    artifactBytes_.reset();
    artifactDocument_ = DiffDocument{};
    if (hadArtifact) {
        notify(Property::artifact);
    }
    setArtifactExportError(std::nullopt);
    setArtifactError(std::nullopt);
    setIsLoadingArtifact(false);
}

void ActivityRecoveryStore::loadSelectedArtifact() {
    // Raised before the early returns, so a load still running for the previous selection is
    // discarded even if the new one has nothing to load.
    const std::uint64_t generation = ++artifactGeneration_;
    clearArtifact();
    const RepositoryActivityRecord* record = selectedRecord();
    if (record == nullptr || !record->recovery) {
        return;
    }
    const std::optional<RecoveryArtifactComponent> component = selectedArtifactComponent();
    if (!component) {
        return;
    }
    // Records the component actually used, which may be the fallback, so the selection shown
    // agrees with the preview.
    setComponentID(component->id);
    if (!catalog_) {
        setArtifactError(std::string(recoveryStorageUnavailableMessage));
        return;
    }
    setIsLoadingArtifact(true);
    // The worker gets its own copies of the manifest and the component, because records_ may be
    // replaced while it runs.
    runOnPool<ArtifactRead>(
        pool_, this,
        [catalog = catalog_, manifest = *record->recovery, component = *component] {
            ArtifactRead read;
            // Checked against the current time before any bytes are read, so an artifact that
            // expired since it was recorded gives its own message instead of a preview.
            const RecoveryArtifactManifest evaluated =
                catalog->evaluateAvailability(manifest, SystemClock::shared().now());
            switch (evaluated.availability) {
            case RecoveryArtifactAvailability::available:
                break;
            case RecoveryArtifactAvailability::missing:
                read.error = std::string(patchMissingMessage);
                return read;
            case RecoveryArtifactAvailability::expired:
                read.error = std::string(patchExpiredMessage);
                return read;
            case RecoveryArtifactAvailability::corrupt:
                read.error = std::string(patchCorruptMessage);
                return read;
            case RecoveryArtifactAvailability::consumed:
                read.error = std::string(patchConsumedMessage);
                return read;
            }
            std::string bytes = catalog->readComponent(component);
            if (component.kind != RecoveryArtifactComponentKind::worktreeFile) {
                // The document keeps its own copy of the bytes; the preview shares it.
                read.document = UnifiedDiffParser::parse(bytes);
                read.bytes = read.document.rawTextBytes;
                // The parser's copy is shared only if it equals what was read. Otherwise the
                // original bytes are kept, since an export must write exactly those.
                if (!read.bytes || *read.bytes != bytes) {
                    read.bytes = std::make_shared<const std::string>(std::move(bytes));
                }
            } else {
                read.bytes = std::make_shared<const std::string>(std::move(bytes));
            }
            read.text = isValidUTF8(*read.bytes) ? read.bytes
                                                 : std::make_shared<const std::string>(repairUTF8(*read.bytes));
            return read;
        },
        [this, generation](std::optional<ArtifactRead> read, std::exception_ptr error) {
            // A newer load or stopTasks has taken over, and the loading flag now belongs to that
            // newer state, so nothing is touched.
            if (generation != artifactGeneration_) {
                return;
            }
            if (!read) {
                setArtifactError(describeException(error));
                setIsLoadingArtifact(false);
                return;
            }
            if (read->error) {
                setArtifactError(std::move(read->error));
                setIsLoadingArtifact(false);
                return;
            }
            artifactBytes_ = std::move(read->bytes);
            artifactText_ = std::move(read->text);
            artifactDocument_ = std::move(read->document);
            notify(Property::artifact);
            // Each load selects the first file of the diff; an artifact without parsed files has
            // no file selection.
            setFileID(artifactDocument_.files.empty() ? std::nullopt
                                                      : std::optional(artifactDocument_.files.front().id()));
            setIsLoadingArtifact(false);
        });
}

// Accepts only an ID among the previewable components of the selected record and ignores any
// other. The file choice goes with the old component, and the new one is read afresh.
void ActivityRecoveryStore::selectArtifactComponent(const UUID& id) {
    for (const RecoveryArtifactComponent& component : selectedArtifactComponents()) {
        if (component.id == id) {
            setComponentID(id);
            setFileID(std::nullopt);
            loadSelectedArtifact();
            return;
        }
    }
}

// Needs no read, since all files are already in the parsed document; a path that is not among them
// is ignored.
void ActivityRecoveryStore::selectArtifactFile(const RepositoryPath& path) {
    for (const FileDiff& file : artifactDocument_.files) {
        if (file.id() == path) {
            setFileID(path);
            return;
        }
    }
}

void ActivityRecoveryStore::setComponentID(const std::optional<UUID>& id) {
    if (componentID_ != id) {
        componentID_ = id;
        notify(Property::selectedArtifactComponentID);
    }
}

void ActivityRecoveryStore::setFileID(const std::optional<RepositoryPath>& id) {
    if (fileID_ != id) {
        fileID_ = id;
        notify(Property::selectedArtifactFileID);
    }
}

void ActivityRecoveryStore::setArtifactError(std::optional<std::string> value) {
    if (artifactError_ != value) {
        artifactError_ = std::move(value);
        notify(Property::artifactError);
    }
}

void ActivityRecoveryStore::setArtifactExportError(std::optional<std::string> value) {
    if (artifactExportError_ != value) {
        artifactExportError_ = std::move(value);
        notify(Property::artifactExportError);
    }
}

void ActivityRecoveryStore::setIsExporting(bool value) {
    if (std::exchange(isExporting_, value) != value) {
        notify(Property::isExporting);
    }
}

void ActivityRecoveryStore::setIsLoadingArtifact(bool value) {
    if (std::exchange(isLoadingArtifact_, value) != value) {
        notify(Property::isLoadingArtifact);
    }
}

// ---- restore and export ----

bool ActivityRecoveryStore::selectedKindIsLocatable() const {
    const RepositoryActivityRecord* record = selectedRecord();
    return record != nullptr && record->recovery && isLocatableRecoveryKind(record->recovery->kind);
}

// Returns the located folder only if it was chosen for the record now selected and that record's
// kind allows it, so a folder cannot carry over to another restore.
std::optional<FileURL> ActivityRecoveryStore::recoveryRepositoryOverrideURL() const {
    if (!override_ || !selectedRecordID_ || override_->first != *selectedRecordID_ || !selectedKindIsLocatable()) {
        return std::nullopt;
    }
    return override_->second;
}

// Builds the copy of the record handed to the check and the restore, so a later change of
// selection does not affect work under way.
std::optional<RepositoryActivityRecord> ActivityRecoveryStore::selectedRecordForRecovery() const {
    const RepositoryActivityRecord* selected = selectedRecord();
    if (selected == nullptr) {
        return std::nullopt;
    }
    RepositoryActivityRecord record = *selected;
    if (const std::optional<FileURL> located = recoveryRepositoryOverrideURL()) {
        std::string path = located->path();
        // "/work/repo/" becomes "/work/repo", while the root "/" is kept.
        while (path.size() > 1 && path.ends_with('/')) {
            path.pop_back();
        }
        // Only the path changes; the stable ID and display name still identify the recorded
        // repository. The merge context is dropped along with the recorded location.
        record.repository = RepositoryIdentity{.stableID = record.repository.stableID,
                                               .displayName = record.repository.displayName,
                                               .canonicalPath = std::move(path)};
        record.mergeContext.reset();
    }
    return record;
}

// Decides whether the record's artifact has been restored already. A retained object does not
// count as restored, so it stays recoverable as long as it is available.
bool ActivityRecoveryStore::isRestored(const RepositoryActivityRecord& record) const {
    if (!record.recovery || record.recovery->kind == RecoveryArtifactKind::retainedObject) {
        return false;
    }
    // The receipt answers at once, before a journal read has brought in the record that the
    // restore wrote.
    if (receipt_ && receipt_->activityID == record.id) {
        return true;
    }
    // A restore writes a record of its own, correlated with the record it restored.
    const std::string_view restoreTitle = recoveryActivityTitle(record);
    return std::ranges::any_of(records_, [&](const RepositoryActivityRecord& other) {
        return other.correlationID == record.id && other.id != record.id &&
               other.outcome == RepositoryActivityOutcome::completed && other.subject.title == restoreTitle;
    });
}

// Combines stored availability with restore history, so a restored record leaves the recoverable
// filter and count even if its artifact still exists.
bool ActivityRecoveryStore::isRecoverable(const RepositoryActivityRecord& record) const {
    return isRecoverableActivity(record) && !isRestored(record);
}

// Replacing the check discards results of the old one, including a check still running.
void ActivityRecoveryStore::setPreflightRecovery(VandrelDependencies::PreflightRecovery preflight) {
    preflight_ = std::move(preflight);
    clearPreflight();
}

void ActivityRecoveryStore::setPlanRecovery(VandrelDependencies::PlanRecovery plan) {
    plan_ = std::move(plan);
    clearPreflight();
}

void ActivityRecoveryStore::clearPreflight() {
    // Makes the completion of a running check drop its result; without this, an answer for an
    // earlier record or folder could appear as the current one.
    ++preflightGeneration_;
    const bool changed = isPreflighting_ || preflightRefusal_ || preflightPassedFor_ || restorePlan_;
    isPreflighting_ = false;
    preflightRefusal_.reset();
    preflightPassedFor_.reset();
    restorePlan_.reset();
    if (changed) {
        notify(Property::recoveryPreflight);
    }
}

// Checks in the background whether the selected record can be restored, and plans the restore if
// it can. Earlier results are cleared first, so confirmation is blocked until the new answer
// arrives.
void ActivityRecoveryStore::preflightSelectedRecord() {
    clearPreflight();
    std::optional<RepositoryActivityRecord> record = selectedRecordForRecovery();
    // Remembered even if no check function is set, so useRecoveryRepository knows whether a check
    // was asked for and must be repeated.
    preflightRequestedFor_ = record ? std::optional(record->id) : std::nullopt;
    if (!record || !preflight_) {
        return;
    }
    isPreflighting_ = true;
    notify(Property::recoveryPreflight);
    const std::uint64_t generation = preflightGeneration_;
    const UUID recordID = record->id;
    struct Checked {
        std::optional<std::string> refusal;
        std::optional<RecoveryRestorePlan> plan;
    };
    runOnPool<Checked>(
        pool_, this,
        [preflight = preflight_, plan = plan_, record = std::move(*record)] {
            Checked checked{.refusal = preflight(record, {}), .plan = std::nullopt};
            // A plan is made only after the check raises no refusal, and planning is optional.
            if (!checked.refusal && plan) {
                checked.plan = plan(record, {});
            }
            return checked;
        },
        [this, generation, recordID](std::optional<Checked> checked, std::exception_ptr error) {
            if (generation != preflightGeneration_) {
                return;
            }
            isPreflighting_ = false;
            if (error) {
                preflightRefusal_ = describeException(error);
            } else if (checked && checked->refusal) {
                preflightRefusal_ = std::move(checked->refusal);
            } else {
                // Tied to the record that was checked, not to whatever is selected when the answer
                // arrives.
                preflightPassedFor_ = recordID;
                // A plan that neither writes nor changes a path has nothing to show and is not
                // kept; the check still counts as passed.
                if (checked && checked->plan &&
                    (!checked->plan->writtenPaths.empty() || !checked->plan->changedPaths.empty())) {
                    restorePlan_ = std::move(checked->plan);
                }
            }
            notify(Property::recoveryPreflight);
        });
}

// Without a check function there is nothing to wait for. Otherwise the passed ID must match the
// selection, because a search or a journal read can move the selection without clearing the check.
bool ActivityRecoveryStore::mayConfirmRecovery() const {
    if (!preflight_) {
        return true;
    }
    return !isPreflighting_ && preflightPassedFor_ && selectedRecordID_ == preflightPassedFor_;
}

// Restores the selected record on the pool, one restore at a time; a call during a running restore
// is ignored. The earlier error and receipt are cleared, so the outcome shown belongs to this
// attempt.
void ActivityRecoveryStore::recover(const std::optional<std::string>& branchName) {
    if (isRecovering_) {
        return;
    }
    std::optional<RepositoryActivityRecord> prepared = selectedRecordForRecovery();
    if (!prepared) {
        return;
    }
    RepositoryActivityRecord record = std::move(*prepared);
    isRecovering_ = true;
    notify(Property::isRecovering);
    setRecoveryError(std::nullopt, std::nullopt);
    setReceipt(std::nullopt);
    VandrelDependencies::RecoverActivity recoverActivity = recoverActivity_;
    runOnPool<RepositoryRecoveryReceipt>(
        pool_, this,
        [recoverActivity, record = std::move(record), branchName] {
            // Thrown inside the worker, so a missing restore function is reported through the same
            // completion as any other failure.
            if (!recoverActivity) {
                throw VandrelDependencyError(VandrelDependencyError::Kind::recoveryUnavailable);
            }
            return recoverActivity(record, branchName, {});
        },
        [this](std::optional<RepositoryRecoveryReceipt> receipt, std::exception_ptr error) {
            // The restore is over before its outcome is announced, so that whoever reacts to the outcome
            // (the sheet closing on a receipt) sees no restore running.
            isRecovering_ = false;
            notify(Property::isRecovering);
            if (receipt) {
                setReceipt(std::move(receipt));
            } else {
                // A failure is reported as leaving the repository unchanged unless the service
                // says that a rollback is required. The exception is rethrown here just to learn
                // its type.
                RecoveryFailureKind kind = RecoveryFailureKind::unchanged;
                try {
                    std::rethrow_exception(error);
                } catch (const RepositoryRecoveryError& failure) {
                    if (failure.kind() == RepositoryRecoveryError::Kind::rollbackRequired) {
                        kind = RecoveryFailureKind::mayHaveChanged;
                    }
                } catch (...) {
                }
                setRecoveryError(describeException(error), kind);
            }
        });
}

// Puts the located folder in place for the selected record, which must be of a locatable kind. The
// old restore error is cleared because it concerned the previous folder.
void ActivityRecoveryStore::useRecoveryRepository(const FileURL& folder) {
    if (!selectedRecordID_ || !selectedKindIsLocatable()) {
        return;
    }
    // Falls back to the folder as given when the standardized path does not form a file URL.
    const std::optional<FileURL> standardized = FileURL::fromPath(standardizedPath(folder));
    setOverride(std::pair(*selectedRecordID_, standardized.value_or(folder)));
    setRecoveryError(std::nullopt, std::nullopt);
    // The check that was asked for is made again against the folder now in place.
    if (preflightRequestedFor_ == selectedRecordID_) {
        preflightSelectedRecord();
    }
}

// Writes the artifact's original bytes, not the repaired text, to the destination. The worker
// shares ownership of the bytes, so changing the preview during the export does not affect the
// file.
void ActivityRecoveryStore::exportArtifact(const std::string& destinationPath) {
    // One export at a time: the next waits until this one has written its file.
    if (isExporting_) {
        return;
    }
    if (!artifactBytes_) {
        setArtifactExportError(std::string(exportUnavailableMessage));
        return;
    }
    setIsExporting(true);
    runOnPool<std::optional<std::string>>(
        pool_, this,
        [bytes = artifactBytes_, destinationPath]() -> std::optional<std::string> {
            // QSaveFile writes to a temporary file and replaces the destination on commit, so a
            // failed export leaves an existing file as it was.
            QSaveFile file(qtText(destinationPath));
            if (!file.open(QIODevice::WriteOnly)) {
                return file.errorString().toStdString();
            }
            if (file.write(bytes->data(), static_cast<qint64>(bytes->size())) !=
                static_cast<qint64>(bytes->size())) {
                // The message is copied before cancelWriting, which may change the file's error
                // state.
                const std::string message = file.errorString().toStdString();
                file.cancelWriting();
                return message;
            }
            if (!file.commit()) {
                return file.errorString().toStdString();
            }
            return std::nullopt;
        },
        [this](std::optional<std::optional<std::string>> outcome, std::exception_ptr error) {
            setIsExporting(false);
            // The outer optional is empty if the worker threw, and the exception is then
            // described. The inner one holds a write error, or is empty on success, which clears
            // the earlier message.
            setArtifactExportError(outcome ? *outcome : std::optional(describeException(error)));
        });
}

void ActivityRecoveryStore::setRecoveryError(std::optional<std::string> value,
                                             std::optional<RecoveryFailureKind> kind) {
    // A kind without a message is dropped, so the two are set and cleared together; both are in
    // place before observers are notified.
    const std::optional<RecoveryFailureKind> newKind = value ? kind : std::nullopt;
    if (recoveryError_ != value || failureKind_ != newKind) {
        failureKind_ = newKind;
        recoveryError_ = std::move(value);
        notify(Property::recoveryError);
    }
}

void ActivityRecoveryStore::setReceipt(std::optional<RepositoryRecoveryReceipt> value) {
    // An equal receipt changes nothing, which spares a rebuild of the visible list.
    if (receipt_ != value) {
        receipt_ = std::move(value);
        // The receipt's record is restored: the recoverable filter reads it again.
        invalidateVisible();
        notify(Property::recoveryReceipt);
    }
}

void ActivityRecoveryStore::setOverride(std::optional<std::pair<UUID, FileURL>> value) {
    if (override_ != value) {
        override_ = std::move(value);
        notify(Property::recoveryRepositoryOverride);
    }
}

} // namespace vandrel

#include "moc_ActivityRecoveryStore.cpp"
