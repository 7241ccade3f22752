#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include <QObject>
#include <QString>

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Records/ActivityPaging.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelShell/VandrelDependencies.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel {

struct ActivityRecoveryRoute;

// One choice of the repository scope picker.
struct ActivityRepositoryScopeOption {
    std::string canonicalPath;
    std::string displayName;

    friend bool operator==(const ActivityRepositoryScopeOption&, const ActivityRepositoryScopeOption&) = default;
};

// Names in the Finder's order: letter case ignored, digit runs compared by their value.
int standardCompare(const QString& a, const QString& b);

// The artifact kinds whose restore may be pointed at a repository folder the user located, because
// their preflight proves the folder holds the recorded objects.
bool isLocatableRecoveryKind(RecoveryArtifactKind kind);

// Whether a record is recoverable (an available artifact) or needs attention (paused, failed or
// interrupted): the two narrowing filters and the table's two commands.
bool isRecoverableActivity(const RepositoryActivityRecord& record);
bool needsAttention(const RepositoryActivityRecord& record);

// The state of the Activity & Recovery window: the search, the repository scope and the filters over
// the journal's newest records, the selection, the preview of the selected record's recovery artifact,
// and the restore and export of it. It reads the journal and the catalog on workers and changes nothing
// itself: every restore goes through the `recoverActivity` it was given.
//
// GUI thread only. Setters are equality-gated: `changed` is emitted only when a value changes, except
// for the two request counters, which always emit.
class ActivityRecoveryStore final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t pageLimit = 500;
    static constexpr std::string_view recoveryStorageUnavailableMessage =
        "Recovery storage is unavailable in this build.";
    static constexpr std::string_view patchMissingMessage = "The recovery patch is no longer available.";
    static constexpr std::string_view patchExpiredMessage = "The recovery patch has expired.";
    static constexpr std::string_view patchCorruptMessage =
        "The recovery patch checksum does not match its manifest.";
    static constexpr std::string_view patchConsumedMessage = "This recovery patch has already been restored.";
    static constexpr std::string_view exportUnavailableMessage =
        "The selected recovery component is unavailable.";

    enum class Property {
        searchText,
        repositoryScope,
        filters,
        records,
        selectedRecordID,
        isLoading,
        loadError,
        artifact,
        selectedArtifactComponentID,
        selectedArtifactFileID,
        artifactError,
        artifactExportError,
        isLoadingArtifact,
        isRecovering,
        recoveryError,
        recoveryReceipt,
        recoveryRepositoryOverride,
        selectionScrollRequest,
        selectionFocusRequest,
        recoveryPreflight,
        isExporting,
    };
    Q_ENUM(Property)

    // How a failed restore left the repository.
    enum class RecoveryFailureKind {
        // Refused or stopped before anything changed.
        unchanged,
        // The restore had started to change the repository and its rollback may not have completed.
        mayHaveChanged,
    };

    ActivityRecoveryStore(std::shared_ptr<ActivityJournalReading> journal,
                          std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog,
                          VandrelDependencies::RecoverActivity recoverActivity, QObject* parent = nullptr,
                          WorkerPool* pool = nullptr);
    ~ActivityRecoveryStore() override;

    // ---- search, scope and filters ----
    const std::string& searchText() const noexcept { return searchText_; }
    // Every assignment, of an equal text too, runs the search transition.
    void setSearchText(std::string text);
    const std::optional<std::string>& repositoryScopePath() const noexcept { return scopePath_; }
    const std::optional<std::string>& repositoryScopeDisplayName() const noexcept { return scopeName_; }
    bool showRecoverableOnly() const noexcept { return showRecoverableOnly_; }
    bool showNeedsAttentionOnly() const noexcept { return showNeedsAttentionOnly_; }
    bool showBackgroundActivity() const noexcept { return showBackgroundActivity_; }
    bool showRoutineWorkingCopy() const noexcept { return showRoutineWorkingCopy_; }
    void setShowRecoverableOnly(bool value);
    void setShowNeedsAttentionOnly(bool value);
    void setShowBackgroundActivity(bool value);
    void setShowRoutineWorkingCopy(bool value);

    void selectRepositoryScope(const std::optional<std::string>& path);
    void setRepositoryScope(const std::optional<std::string>& path, const std::optional<std::string>& name);
    void applyRoute(const ActivityRecoveryRoute& route);
    void showAllRepositories();
    void clearFilters();

    // The records that pass scope, filters and search, in journal order.
    const std::vector<const RepositoryActivityRecord*>& visibleRecords() const;
    std::vector<ActivityRepositoryScopeOption> repositoryScopeOptions() const;
    std::int64_t scopedRecordCount() const;
    // The visible records that are recoverable (see `isRecoverable`).
    std::int64_t visibleRecoverableCount() const;
    // The standardized path with symbolic links resolved, remembered until the next load.
    const std::string& normalizedRepositoryPath(const std::string& path) const;
    bool matchesFilters(const RepositoryActivityRecord& record, std::size_t index, const QString& query) const;
    static QString searchableText(const RepositoryActivityRecord& record);

    // ---- records and selection ----
    const std::vector<RepositoryActivityRecord>& records() const noexcept { return records_; }
    bool isLoading() const noexcept { return isLoading_; }
    const std::optional<std::string>& loadError() const noexcept { return loadError_; }
    const std::optional<UUID>& selectedRecordID() const noexcept { return selectedRecordID_; }
    const RepositoryActivityRecord* selectedRecord() const;
    std::int64_t selectionScrollRequest() const noexcept { return selectionScrollRequest_; }
    std::int64_t selectionFocusRequest() const noexcept { return selectionFocusRequest_; }

    void selectRecord(const std::optional<UUID>& id);
    void selectFirstVisibleRecord();

    // Subscribes to the journal's changes and reads it; a running watch is kept.
    void startObservingChanges();
    // Ends the watch and the artifact read; reads already running apply nothing.
    void stopTasks();
    // Reads the journal again, clearing the load error.
    void reloadRecords();
    // How many journal reads this store started, for the window's measurements.
    std::int64_t journalReadCount() const noexcept { return journalReads_; }
    // How many of them have answered, applied or dropped.
    std::int64_t finishedJournalReadCount() const noexcept { return finishedJournalReads_; }

    // ---- artifact preview ----
    const std::shared_ptr<const std::string>& artifactBytes() const noexcept { return artifactBytes_; }
    // The bytes as UTF-8 text, repaired; shares the bytes when they are valid UTF-8.
    const std::shared_ptr<const std::string>& artifactText() const noexcept { return artifactText_; }
    const DiffDocument& artifactDocument() const noexcept { return artifactDocument_; }
    DiffDocument selectedArtifactDocument() const;
    const std::optional<UUID>& selectedArtifactComponentID() const noexcept { return componentID_; }
    const std::optional<RepositoryPath>& selectedArtifactFileID() const noexcept { return fileID_; }
    const std::optional<std::string>& artifactError() const noexcept { return artifactError_; }
    const std::optional<std::string>& artifactExportError() const noexcept { return artifactExportError_; }
    bool isLoadingArtifact() const noexcept { return isLoadingArtifact_; }
    std::vector<RecoveryArtifactComponent> selectedArtifactComponents() const;
    std::optional<RecoveryArtifactComponent> selectedArtifactComponent() const;

    void loadSelectedArtifact();
    void selectArtifactComponent(const UUID& id);
    void selectArtifactFile(const RepositoryPath& path);

    // ---- restore and export ----
    bool isRecovering() const noexcept { return isRecovering_; }
    const std::optional<std::string>& recoveryError() const noexcept { return recoveryError_; }
    const std::optional<RecoveryFailureKind>& recoveryFailureKind() const noexcept { return failureKind_; }
    const std::optional<RepositoryRecoveryReceipt>& recoveryReceipt() const noexcept { return receipt_; }
    // The folder located for the selected record; none for another record or a kind that cannot use
    // one.
    std::optional<FileURL> recoveryRepositoryOverrideURL() const;

    void recover(const std::optional<std::string>& branchName);
    // Whether the record's restore has already succeeded: the journal holds a completed restore of it,
    // or the last receipt here is its own. A retained object's recovery branch may be made again under
    // another name, so such a record is never counted as restored.
    bool isRestored(const RepositoryActivityRecord& record) const;
    // Whether the record's artifact can still be restored: it is available and has not been restored
    // already (the record keeps the manifest it was written with). The count and the filter of the
    // recoverable records ask this.
    bool isRecoverable(const RepositoryActivityRecord& record) const;

    // The check of the selected record's restore ahead of its confirmation, through `preflightRecovery`
    // (none set: every restore may be confirmed at once). The located folder stands in for the recorded
    // one, and locating another folder checks again.
    void setPreflightRecovery(VandrelDependencies::PreflightRecovery preflight);
    // Read with the preflight: the files the restore writes and leaves, once the preflight has passed.
    void setPlanRecovery(VandrelDependencies::PlanRecovery plan);
    const std::optional<RecoveryRestorePlan>& restorePlan() const noexcept { return restorePlan_; }
    void preflightSelectedRecord();
    bool isPreflighting() const noexcept { return isPreflighting_; }
    // Why the selected record's restore would be refused, as the check found it.
    const std::optional<std::string>& preflightRefusal() const noexcept { return preflightRefusal_; }
    // Whether the selected record's restore may be confirmed now: its check passed, or there is none.
    bool mayConfirmRecovery() const;
    // Ties the folder to the selected record; does nothing without a selected record whose artifact
    // kind may be located.
    void useRecoveryRepository(const FileURL& folder);
    // Writes the previewed bytes to the file atomically, on a worker; the outcome is in
    // `artifactExportError` once `isExporting` is false again.
    void exportArtifact(const std::string& destinationPath);
    bool isExporting() const noexcept { return isExporting_; }

signals:
    void changed(vandrel::ActivityRecoveryStore::Property property);

private:
    struct WatchState;

    void notify(Property property) { emit changed(property); }
    void applySearchTransition(const std::string& previous);
    void clearSearchSilently();
    void setFilter(bool& filter, bool value);
    void invalidateVisible();
    void setSelectedRecordID(const std::optional<UUID>& id);
    void setIsLoading(bool value);
    void setLoadError(std::optional<std::string> value);
    void setComponentID(const std::optional<UUID>& id);
    void setFileID(const std::optional<RepositoryPath>& id);
    void setArtifactError(std::optional<std::string> value);
    void setArtifactExportError(std::optional<std::string> value);
    void setIsExporting(bool value);
    void setIsLoadingArtifact(bool value);
    void setRecoveryError(std::optional<std::string> value, std::optional<RecoveryFailureKind> kind);
    void setReceipt(std::optional<RepositoryRecoveryReceipt> value);
    void setOverride(std::optional<std::pair<UUID, FileURL>> value);
    // The selected record as a restore acts on it: with the located folder in place of the recorded one.
    std::optional<RepositoryActivityRecord> selectedRecordForRecovery() const;
    // Forgets the last check: a result still out is then dropped.
    void clearPreflight();
    void clearArtifact();
    bool selectedKindIsLocatable() const;
    // Starts a journal read; `watchGeneration` ties a read of the watch to it (0 for a plain reload).
    void startRead(bool preservingError, std::uint64_t watchGeneration);
    void applyRead(std::uint64_t sequence, std::uint64_t watchGeneration, std::vector<RepositoryActivityRecord> page);
    void journalChanged(std::uint64_t watchGeneration);

    std::shared_ptr<ActivityJournalReading> journal_;
    std::shared_ptr<RecoveryArtifactCatalog> catalog_;
    VandrelDependencies::RecoverActivity recoverActivity_;
    WorkerPool& pool_;

    std::string searchText_;
    std::optional<std::string> scopePath_;
    std::optional<std::string> scopeName_;
    bool showRecoverableOnly_ = false;
    bool showNeedsAttentionOnly_ = false;
    bool showBackgroundActivity_ = false;
    bool showRoutineWorkingCopy_ = false;
    std::optional<UUID> selectedRecordID_;
    std::vector<RepositoryActivityRecord> records_;
    bool isLoading_ = false;
    std::optional<std::string> loadError_;
    std::shared_ptr<const std::string> artifactText_;
    std::shared_ptr<const std::string> artifactBytes_;
    std::optional<std::string> artifactExportError_;
    DiffDocument artifactDocument_;
    std::optional<UUID> componentID_;
    std::optional<RepositoryPath> fileID_;
    std::optional<std::string> artifactError_;
    bool isLoadingArtifact_ = false;
    bool isRecovering_ = false;
    std::optional<std::string> recoveryError_;
    std::optional<RecoveryFailureKind> failureKind_;
    std::optional<RepositoryRecoveryReceipt> receipt_;
    // The located folder and the record it was located for.
    std::optional<std::pair<UUID, FileURL>> override_;
    std::int64_t selectionScrollRequest_ = 0;
    std::int64_t selectionFocusRequest_ = 0;
    std::optional<UUID> preSearchSelectionID_;
    bool suppressesSearchTransition_ = false;
    bool isExporting_ = false;
    VandrelDependencies::PreflightRecovery preflight_;
    VandrelDependencies::PlanRecovery plan_;
    std::optional<RecoveryRestorePlan> restorePlan_;
    bool isPreflighting_ = false;
    std::optional<std::string> preflightRefusal_;
    // The record whose check was asked for, and the one it passed for.
    std::optional<UUID> preflightRequestedFor_;
    std::optional<UUID> preflightPassedFor_;
    std::uint64_t preflightGeneration_ = 0;

    // The watch: its generation (0 while none runs) and whether a read of it is out.
    std::shared_ptr<WatchState> watch_;
    std::uint64_t watchGeneration_ = 0;
    std::uint64_t nextWatchGeneration_ = 1;
    bool watchReadInFlight_ = false;
    // Reads are numbered as they start; a result older than the newest applied is dropped.
    std::uint64_t readSequence_ = 0;
    std::uint64_t appliedReadSequence_ = 0;
    std::int64_t journalReads_ = 0;
    std::int64_t finishedJournalReads_ = 0;
    std::uint64_t artifactGeneration_ = 0;

    // Memoised per load: normalised repository paths, lower-cased searchable texts, the visible list.
    mutable std::unordered_map<std::string, std::string> normalizedPaths_;
    mutable std::vector<std::optional<QString>> searchableTexts_;
    mutable std::optional<std::vector<const RepositoryActivityRecord*>> visible_;
};

} // namespace vandrel
