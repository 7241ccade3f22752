#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vandrel {

class ModelContext;
class RepositoryRecord;

// How a repository URL names the state of its window.
namespace RepositoryWindowKey {
// The standardized path: "." and ".." resolved (symbolic links are not), no trailing "/".
std::string path(const FileURL& url);
// The canonical window URL: the standardized path as a directory URL.
FileURL url(const FileURL& url);
} // namespace RepositoryWindowKey

// The part of a window's state that the repository store's presentation writes in one go.
struct RepositoryWindowPresentation {
    RepositorySection selectedSection = RepositorySection::workingCopy;
    std::optional<RepositoryPath> selectedPath{};
    std::optional<bool> selectedChangeIsStaged{};
    std::optional<GitObjectID> selectedCommitID{};
    std::optional<GitObjectID> historyScrollAnchorID{};
    double sidebarWidth = RepositoryWindowState::defaultSidebarWidth;
    double contentWidth = RepositoryWindowState::defaultContentWidth;
    std::optional<ByteBuffer> navigatorStateData{};

    friend bool operator==(const RepositoryWindowPresentation&,
                           const RepositoryWindowPresentation&) = default;
};

// The remembered interface state of one repository window, held in memory and written into the
// repository's record a quarter of a second after the last change, or at once through `saveNow`.
// Every change goes through one of the group updates, which store the normalized state and do nothing
// when it equals the current one, so that setting what is already there never restarts the delay.
// Main thread only.
class RepositoryWindowStateStore {
public:
    static constexpr std::chrono::milliseconds saveDelay{250};

    RepositoryWindowStateStore(std::string id, std::shared_ptr<RepositoryRecord> record,
                               ModelContext& modelContext);
    RepositoryWindowStateStore(const RepositoryWindowStateStore&) = delete;
    RepositoryWindowStateStore& operator=(const RepositoryWindowStateStore&) = delete;

    // The record's path when the store was made: the folder whose state this is.
    const std::string& id() const noexcept { return id_; }
    const std::shared_ptr<RepositoryRecord>& record() const noexcept { return record_; }
    const RepositoryWindowState& state() const noexcept { return state_; }
    // The message of the last failed save; cleared by a successful one.
    const std::optional<std::string>& persistenceError() const noexcept { return persistenceError_; }
    bool isDirty() const noexcept { return isDirty_; }
    bool hasPendingSave() const { return saveTimer_.isActive(); }

    void updateGeometry(const RepositoryWindowGeometry& geometry);
    void updateSidebarVisibility(RepositorySidebarVisibility visibility);
    void updateReviewLayout(const RepositoryReviewLayoutState& layout);
    void updateDiffOptions(bool usesSplit, bool wrapsLines, bool ignoresWhitespace);
    void updateStashOptions(bool includesUntracked, bool restoresIndex);
    void updateCommitComposerExpanded(bool expanded);
    void updateHistoryKeepsContentWidth(bool keeps);
    void updateWorkingCopyFileList(const WorkingCopyFileListState& fileList);
    void updatePresentation(const RepositoryWindowPresentation& presentation);
    // The sync store's restoration data, written into the record's own field with the next save.
    void updateSyncStateData(const ByteBuffer& data);
    const std::optional<ByteBuffer>& pendingSyncStateData() const noexcept { return syncStateData_; }

    // Cancels the delayed save and writes a dirty state into the record at once. A record that was
    // deleted or now names another folder is left alone; a failed save keeps the state dirty and its
    // message in `persistenceError`.
    void saveNow();

private:
    template <class Change>
    void update(Change&& change);

    std::string id_;
    std::shared_ptr<RepositoryRecord> record_;
    ModelContext& modelContext_;
    RepositoryWindowState state_;
    // Sync data not saved yet; cleared by the save that writes it, so that it never overwrites what the
    // sync store saved itself later.
    std::optional<ByteBuffer> syncStateData_;
    std::optional<std::string> persistenceError_;
    bool isDirty_ = false;
    // Runs on the main thread's monotonic timers; destroyed with the store, so a discarded store never
    // saves.
    QTimer saveTimer_;
};

// The one application-wide owner of the window-state stores: one per repository folder, kept for the
// life of the application so that a window reopened on the same folder finds its state as it left it.
class VandrelAppState {
public:
    explicit VandrelAppState(ModelContext& modelContext, const Clock& clock = SystemClock::shared());
    VandrelAppState(const VandrelAppState&) = delete;
    VandrelAppState& operator=(const VandrelAppState&) = delete;

    // The store of the repository at `url`, making its record (working-copy section, default column
    // widths) when the library has none. Throws PersistentStoreError when the records cannot be read
    // or the new record cannot be saved.
    std::shared_ptr<RepositoryWindowStateStore> windowStore(const FileURL& url);

    ModelContext& modelContext() noexcept { return modelContext_; }

private:
    ModelContext& modelContext_;
    const Clock& clock_;
    std::map<std::string, std::shared_ptr<RepositoryWindowStateStore>> windows_;
};

} // namespace vandrel
