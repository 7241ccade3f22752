#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Stash/StashApplyReview.hpp"
#include "VandrelDomain/Stash/StashCreateReview.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelDomain/WorkingTree/StashEntry.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

// One row of the stash list: an entry and the identity that survives refreshes while its commit stays
// unique on both sides.
struct StashListOccurrence {
    UUID id;
    StashEntry entry;
    friend bool operator==(const StashListOccurrence&, const StashListOccurrence&) = default;
};

// The three lists of saved files, always in this order.
enum class StashContentGroup { staged, unstaged, untracked };

inline constexpr std::array<StashContentGroup, 3> allStashContentGroups{
    StashContentGroup::staged, StashContentGroup::unstaged, StashContentGroup::untracked};

constexpr auto rawValueTable(StashContentGroup) {
    using enum StashContentGroup;
    return std::array{
        std::pair{staged, std::string_view("staged")},
        std::pair{unstaged, std::string_view("unstaged")},
        std::pair{untracked, std::string_view("untracked")},
    };
}

// "Staged", "Unstaged" or "Untracked".
std::string_view stashContentGroupTitle(StashContentGroup group);

struct StashFileSelection {
    StashContentGroup group = StashContentGroup::staged;
    RepositoryPath path;
    friend bool operator==(const StashFileSelection&, const StashFileSelection&) = default;
};

// A saved file of one group; the same path saved in two groups gives two occurrences.
struct StashFileOccurrence {
    StashContentGroup group = StashContentGroup::staged;
    DiffFileSummary file;
    StashFileSelection id() const { return StashFileSelection{.group = group, .path = file.path()}; }
    friend bool operator==(const StashFileOccurrence&, const StashFileOccurrence&) = default;
};

enum class StashReviewDestination { create, apply };

constexpr auto rawValueTable(StashReviewDestination) {
    return std::array{
        std::pair{StashReviewDestination::create, std::string_view("create")},
        std::pair{StashReviewDestination::apply, std::string_view("apply")},
    };
}

namespace StashStoreText {
inline constexpr std::string_view stagedCaption = "SAVED STAGED \u00B7 HEAD \u2192 INDEX";
inline constexpr std::string_view unstagedCaption = "SAVED UNSTAGED \u00B7 INDEX \u2192 WORKTREE";
inline constexpr std::string_view untrackedCaption = "SAVED UNTRACKED \u00B7 FULL FILE";
inline constexpr std::string_view readOnlyCaption = "SAVED STASH \u00B7 READ ONLY";
// A saved file's preview names its sides as the group's caption does, not by the stash's own commits.
inline constexpr std::string_view headSide = "HEAD";
inline constexpr std::string_view indexSide = "Index";
inline constexpr std::string_view worktreeSide = "Worktree";
inline constexpr std::string_view notTrackedSide = "Not tracked";
inline constexpr std::string_view untrackedSide = "Untracked";
} // namespace StashStoreText

// The state behind a window's Stashes section: the stash list under stable identities with its search
// and selection, the saved contents of the selected stash shown read-only in a diff review of its own,
// and the reviewed creation and application of stashes. It never runs Git itself: every read and change
// is a session call.
//
// Main thread only. The contents read and the review's preview and command run on the worker pool; a
// result is applied only while the store is open and `contentRevision` (contents) or `reviewRevision`
// (preview, command) is the one its task began with. Observers hear `changed` once per event-loop turn
// in which an observed field really changed.
class RepositoryStashStore final : public QObject, public RepositoryStashStoreInterface {
    Q_OBJECT

public:
    // The window state's two stash options, saved by the owner.
    using PersistPreferences = std::function<void(bool includeUntracked, bool restoreIndex)>;

    struct Configuration {
        std::shared_ptr<RepositorySession> session;
        RepositorySnapshot snapshot;
        std::shared_ptr<DiffPreferences> preferences{};
        std::optional<RepositoryWindowState> windowState{};
        PersistPreferences persistPreferences{};
        PerformanceProbe probe = PerformanceProbe::shared();
        // Must outlive the store's work; the shared pool when null.
        WorkerPool* pool = nullptr;
    };

    explicit RepositoryStashStore(Configuration configuration);
    ~RepositoryStashStore() override;
    RepositoryStashStore(const RepositoryStashStore&) = delete;
    RepositoryStashStore& operator=(const RepositoryStashStore&) = delete;

    // ---- list and selection ----

    const std::vector<StashListOccurrence>& occurrences() const noexcept { return occurrences_; }
    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    void applySnapshot(const RepositorySnapshot& snapshot) override;

    const std::string& searchText() const noexcept { return searchText_; }
    void setSearchText(const std::string& text);
    std::vector<StashListOccurrence> visibleOccurrences() const;

    const std::optional<UUID>& selectedID() const noexcept { return selectedID_; }
    std::optional<StashListOccurrence> selectedOccurrence() const;
    bool isSelectionHiddenBySearch() const;
    void selectStash(const std::optional<UUID>& id);
    // The list's selection: a cleared selection is ignored while the search hides the selected stash.
    void setListSelection(const std::optional<UUID>& id);

    // ---- saved contents ----

    const std::optional<StashContents>& contents() const noexcept { return contents_; }
    bool isLoadingContents() const noexcept { return isLoadingContents_; }
    const std::optional<std::string>& contentsError() const noexcept { return contentsError_; }
    const std::optional<StashFileSelection>& selectedFile() const noexcept { return selectedFile_; }
    const std::string& fileSearchText() const noexcept { return fileSearchText_; }
    void setFileSearchText(const std::string& text);

    const std::vector<DiffFileSummary>& files(StashContentGroup group) const;
    std::vector<StashFileOccurrence> fileOccurrences(StashContentGroup group) const;
    std::vector<StashFileOccurrence> visibleFileOccurrences(StashContentGroup group) const;
    int totalFileCount() const;
    int visibleFileCount() const;
    bool isSelectedFileHiddenBySearch() const;
    void selectFile(StashContentGroup group, const RepositoryPath& path);
    void reloadContents();
    std::string diffLabel() const;
    RepositoryDiffStore& diffReview() const noexcept { return *diffReview_; }

    // ---- reviews ----

    const std::optional<StashReviewDestination>& review() const noexcept { return review_; }
    bool hasOpenReview() const override { return review_.has_value(); }
    const std::string& creationMessage() const noexcept { return creationMessage_; }
    void setCreationMessage(const std::string& message);
    bool includeUntracked() const noexcept { return includeUntracked_; }
    void setIncludeUntracked(bool include);
    bool restoreIndex() const noexcept { return restoreIndex_; }
    void setRestoreIndex(bool restore);
    const std::optional<StashCreatePreview>& createPreview() const noexcept { return createPreview_; }
    const std::optional<StashApplyPreview>& applyPreview() const noexcept { return applyPreview_; }
    const std::optional<StashEntry>& applyEntry() const noexcept { return applyEntry_; }
    bool isPreparingReview() const noexcept { return isPreparingReview_; }
    bool isPerforming() const override { return isPerforming_; }
    const std::optional<std::string>& reviewError() const noexcept { return reviewError_; }
    const std::optional<std::string>& resultMessage() const noexcept { return resultMessage_; }
    bool didFinishOperation() const noexcept { return didFinishOperation_; }
    const StashCreateScope& createScope() const noexcept { return createScope_; }

    bool canCreate() const override;
    bool canApply() const;
    void presentCreateReview(const StashCreateScope& scope) override;
    void presentApplyReview(const StashEntry& entry);
    void refreshReview();
    bool canConfirmCreate() const;
    bool canConfirmApply() const;
    void confirmCreate();
    void confirmApply();
    void closeReview();

    // ---- owner ----

    std::function<void(const RepositorySnapshot&)> onSnapshot{};
    std::function<void()> onConflicts{};
    void close() override;
    bool isClosed() const noexcept { return isClosed_; }

    std::uint64_t contentRevision() const noexcept { return contentRevision_; }
    std::uint64_t reviewRevision() const noexcept { return reviewRevision_; }
    // Contents reads started, counted for tests.
    int contentReadCount() const noexcept { return contentReadCount_; }

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    void announce();
    void loadContents(const StashListOccurrence& occurrence);
    void applyContents(StashContents contents);
    bool isStatusLoaded() const;
    void persistOptions() const;
    static void stop(std::optional<std::stop_source>& task);

    std::vector<StashListOccurrence> occurrences_;
    std::string searchText_;
    std::string fileSearchText_;
    std::optional<UUID> selectedID_;
    std::optional<StashContents> contents_;
    std::optional<StashFileSelection> selectedFile_;
    std::unique_ptr<RepositoryDiffStore> diffReview_;
    bool isLoadingContents_ = false;
    std::optional<std::string> contentsError_;
    std::optional<StashReviewDestination> review_;
    std::string creationMessage_;
    bool includeUntracked_ = true;
    bool restoreIndex_ = true;
    std::optional<StashCreatePreview> createPreview_;
    std::optional<StashApplyPreview> applyPreview_;
    std::optional<StashEntry> applyEntry_;
    bool isPreparingReview_ = false;
    bool isPerforming_ = false;
    std::optional<std::string> reviewError_;
    std::optional<std::string> resultMessage_;
    bool didFinishOperation_ = false;
    RepositorySnapshot snapshot_;

    std::shared_ptr<RepositorySession> session_;
    PersistPreferences persistPreferences_;
    WorkerPool* pool_ = nullptr;
    std::optional<std::stop_source> contentTask_;
    std::optional<std::stop_source> previewTask_;
    std::optional<std::stop_source> operationTask_;
    std::uint64_t contentRevision_ = 0;
    std::uint64_t reviewRevision_ = 0;
    StashCreateScope createScope_ = StashCreateScope::workingCopy();
    bool isClosed_ = false;

    TurnChangeNotice changeNotice_;
    int contentReadCount_ = 0;
};

} // namespace vandrel
