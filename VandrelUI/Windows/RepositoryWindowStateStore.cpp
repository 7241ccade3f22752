/*
 * Keeps the state of repository windows in memory and writes it into their records after a pause.
 * The window-state updates funnel into `update`, which edits a copy, normalizes it and, if it
 * differs, swaps it in, marks the store dirty and restarts the timer; sync data takes its own path
 * to the same timer. `saveNow` ends both paths and clears the dirty mark after a successful save.
 * `VandrelAppState` finds or makes the record for a folder and hands out one shared store for it,
 * replaced when the record is a different object.
 */
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPersistence/SQLiteDatabase.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace RepositoryWindowKey {

std::string path(const FileURL& url) {
    return standardizedPath(url);
}

FileURL url(const FileURL& url) {
    const std::string standardized = path(url);
    // The root already ends in "/", so no second one is added. When no URL can be made from the
    // path, the given one is returned unchanged.
    return FileURL::fromPath(standardized == "/" ? standardized : standardized + "/").value_or(url);
}

} // namespace RepositoryWindowKey

// `state_` starts as the record's stored state, read through the member `record_` since the
// parameter has been moved from by then; this relies on `record_` being declared before `state_`.
// The record must not be null.
RepositoryWindowStateStore::RepositoryWindowStateStore(std::string id,
                                                       std::shared_ptr<RepositoryRecord> record,
                                                       ModelContext& modelContext)
    : id_(std::move(id)), record_(std::move(record)), modelContext_(modelContext),
      state_(record_->windowState()) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);
    saveTimer_.setInterval(saveDelay);
    // The timer belongs to the store, so a timeout never outlives it.
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] { saveNow(); });
}

template <class Change>
void RepositoryWindowStateStore::update(Change&& change) {
    RepositoryWindowState changed = state_;
    change(changed);
    // Compared in normalized form: a value that normalization replaces equals what was stored for it
    // before, and must not count as a change.
    changed = changed.normalized();
    if (changed == state_) {
        return;
    }
    state_ = std::move(changed);
    isDirty_ = true;
    // Restarting pushes the save back: changes at 0, 100 and 200 ms lead to one save at about 450
    // ms.
    saveTimer_.start();
}

void RepositoryWindowStateStore::updateGeometry(const RepositoryWindowGeometry& geometry) {
    update([&](RepositoryWindowState& state) { state.geometry = geometry; });
}

void RepositoryWindowStateStore::updateSidebarVisibility(RepositorySidebarVisibility visibility) {
    update([&](RepositoryWindowState& state) { state.sidebarVisibility = visibility; });
}

void RepositoryWindowStateStore::updateReviewLayout(const RepositoryReviewLayoutState& layout) {
    update([&](RepositoryWindowState& state) { state.reviewLayout = layout; });
}

void RepositoryWindowStateStore::updateDiffOptions(bool usesSplit, bool wrapsLines, bool ignoresWhitespace) {
    update([&](RepositoryWindowState& state) {
        state.diffUsesSplit = usesSplit;
        state.diffWrapsLines = wrapsLines;
        state.diffIgnoresWhitespace = ignoresWhitespace;
    });
}

void RepositoryWindowStateStore::updateStashOptions(bool includesUntracked, bool restoresIndex) {
    update([&](RepositoryWindowState& state) {
        state.stashIncludesUntracked = includesUntracked;
        state.stashRestoresIndex = restoresIndex;
    });
}

void RepositoryWindowStateStore::updateCommitComposerExpanded(bool expanded) {
    update([&](RepositoryWindowState& state) { state.commitComposerExpanded = expanded; });
}

void RepositoryWindowStateStore::updateHistoryKeepsContentWidth(bool keeps) {
    update([&](RepositoryWindowState& state) { state.historyKeepsContentWidth = keeps; });
}

void RepositoryWindowStateStore::updateWorkingCopyFileList(const WorkingCopyFileListState& fileList) {
    update([&](RepositoryWindowState& state) { state.workingCopyFileList = fileList; });
}

void RepositoryWindowStateStore::updatePresentation(const RepositoryWindowPresentation& presentation) {
    // Optional fields that are empty in the presentation clear what was remembered; the geometry,
    // the review layout and other fields not assigned here stay as they are.
    update([&](RepositoryWindowState& state) {
        state.selectedSection = presentation.selectedSection;
        state.selectedPath = presentation.selectedPath;
        state.selectedChangeIsStaged = presentation.selectedChangeIsStaged;
        state.selectedCommitID = presentation.selectedCommitID;
        state.historyScrollAnchorID = presentation.historyScrollAnchorID;
        state.sidebarWidth = presentation.sidebarWidth;
        state.contentWidth = presentation.contentWidth;
        state.navigatorStateData = presentation.navigatorStateData;
    });
}

void RepositoryWindowStateStore::updateSyncStateData(const ByteBuffer& data) {
    // The comparison is with unsaved data only. After a save `syncStateData_` is empty, so the
    // same data passed again counts as a change.
    if (syncStateData_ == data) {
        return;
    }
    syncStateData_ = data;
    isDirty_ = true;
    saveTimer_.start();
}

void RepositoryWindowStateStore::saveNow() {
    saveTimer_.stop();
    if (!isDirty_) {
        return;
    }
    try {
        // A record deleted from the library, or one the context no longer holds, is not brought back by
        // a window that still shows its folder.
        const auto records = modelContext_.fetchAll<RepositoryRecord>();
        // Records are compared by pointer, so another record object for the same folder does not
        // match.
        if (std::find(records.begin(), records.end(), record_) == records.end()) {
            return;
        }
        // The state of one folder is never written into a record that now names another.
        if (record_->path != id_) {
            return;
        }
        record_->setWindowState(state_);
        if (syncStateData_) {
            record_->syncStateData = syncStateData_;
        }
        modelContext_.save();
    } catch (const PersistentStoreError& error) {
        persistenceError_ = error.what();
        // The state stays dirty but no timer is started, so the next attempt comes with a later
        // change or a direct `saveNow`.
        return;
    }
    isDirty_ = false;
    syncStateData_.reset();
    persistenceError_.reset();
}

VandrelAppState::VandrelAppState(ModelContext& modelContext, const Clock& clock)
    : modelContext_(modelContext), clock_(clock) {}

std::shared_ptr<RepositoryWindowStateStore> VandrelAppState::windowStore(const FileURL& url) {
    const std::string key = RepositoryWindowKey::path(url);
    const auto records = modelContext_.fetchAll<RepositoryRecord>();
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const auto& record) { return record->path == key; });
    std::shared_ptr<RepositoryRecord> record;
    if (found != records.end()) {
        record = *found;
    } else {
        record = std::make_shared<RepositoryRecord>(RepositoryWindowKey::url(url), std::nullopt, std::nullopt,
                                                    RepositorySection::workingCopy, clock_.now(),
                                                    RepositoryWindowState::defaultSidebarWidth,
                                                    RepositoryWindowState::defaultContentWidth);
        modelContext_.insert(record);
        // Saved before a store is made: if this throws, `windows_` is unchanged.
        modelContext_.save();
    }
    // A record deleted and made again for the same folder is a new object, and the old store would
    // refuse to save because its own record is gone from the context. Such a store is not reused.
    if (const auto existing = windows_.find(key);
        existing != windows_.end() && existing->second->record() == record) {
        return existing->second;
    }
    auto store = std::make_shared<RepositoryWindowStateStore>(record->path, record, modelContext_);
    // `insert_or_assign` replaces that outdated store, where a plain insert would keep it. A
    // window still holding the old one keeps it alive through its shared pointer.
    windows_.insert_or_assign(key, store);
    return store;
}

} // namespace vandrel
