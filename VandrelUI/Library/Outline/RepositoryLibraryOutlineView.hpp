#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;
class QMenu;
class QModelIndex;

namespace vandrel {

class LibraryOutlineModel;
class LibraryOutlineTreeView;
class LibraryRowDelegate;
class NativeInteractiveRowView;
class RepositoryStoreScheduler;
class ScheduledCall;

// Everything the outline shows at one moment; the view builds a fresh one from the store whenever the
// store changes and applies it with the least work.
struct RepositoryLibraryOutline {
    std::vector<RepositoryLibraryNode> tree;
    std::set<RepositoryLibraryNodeID> selection;
    // Only top-level ids matter here.
    std::set<RepositoryLibraryNodeID> expandedItemIDs;
    std::optional<RepositoryLibraryNodeID> scrollAnchorItemID;
    std::string query;
    VandrelDensity density = VandrelDensity::comfortable;
    std::vector<RepositoryGroupSnapshot> groups;
    bool globalAutomaticFetchEnabled = true;
};

// Whether two trees have the same ids, kinds and nesting, whatever their texts and states.
bool libraryTreesHaveSameStructure(const std::vector<RepositoryLibraryNode>& a,
                                   const std::vector<RepositoryLibraryNode>& b);

// The gestures of the outline that the window (not the store) carries out: sheets, windows and the
// drop report. Anything left empty falls back to the store's own operation where it has one.
struct RepositoryLibraryOutlineActions {
    // Default: the store opens the repositories' windows.
    std::function<void(const RepositoryLibraryStore::NodeIDs&)> open;
    std::function<void(const LibraryQuickActionRequest&)> quickAction;
    // Default: the store checks the folders and reveals them.
    std::function<void(const RepositoryLibraryStore::NodeIDs&)> showInFiles;
    std::function<void(const UUID& repositoryID, bool enabled)> setAutomaticFetchEnabled;
    std::function<void(const RepositoryLibraryNode&)> rename;
    std::function<void(const RepositoryLibraryNode&)> remove;
    std::function<void(const UUID& repositoryID)> locate;
    std::function<void(const UUID& receiptID)> restore;
    // Local folders dropped from outside, and how many dropped URLs were not local files. Default: the
    // store adds the folders.
    std::function<void(const std::vector<FileURL>& folders, std::optional<UUID> group, int nonLocalCount)>
        acceptExternalURLs;
    std::function<void()> focusSearch;
    // Default: the store's query becomes empty.
    std::function<void()> clearSearch;
    // Whether a library quick action is open for the folder anywhere in the application.
    std::function<bool(const FileURL&)> hasOpenQuickAction;
    // Whether automatic fetching is on in the settings. Default: on.
    std::function<bool()> isAutomaticFetchEnabled;
};

namespace RepositoryLibraryOutlineText {
inline constexpr std::string_view accessibleName = "Repository Library";
inline constexpr std::string_view open = "Open";
inline constexpr std::string_view showInFiles = "Show in Files";
inline constexpr std::string_view refreshStatus = "Refresh Status";
inline constexpr std::string_view fetch = "Fetch";
inline constexpr std::string_view pullMerge = "Pull with Merge";
inline constexpr std::string_view pullRebase = "Pull with Rebase";
inline constexpr std::string_view push = "Push";
inline constexpr std::string_view refreshTooltip =
    "Reload local status without fetching or opening a window.";
inline constexpr std::string_view quickActionTooltip =
    "Review and run in a Library sheet without opening the repository window.";
inline constexpr std::string_view automaticFetch = "Automatically Fetch Updates";
inline constexpr std::string_view automaticFetchTooltip =
    "Check this repository's current upstream in the background, including in the Library. Never pulls or "
    "changes your files. Local changes still update when this is off.";
inline constexpr std::string_view automaticFetchPausedTooltip =
    "Automatic Fetch is paused in Vandrel Settings. This repository's choice is remembered; local changes "
    "still update.";
inline constexpr std::string_view pausedInSettings = "Paused in Vandrel Settings";
inline constexpr std::string_view branchDetails = "Branch Details\u2026";
inline constexpr std::string_view locate = "Locate\u2026";
inline constexpr std::string_view grantAccess = "Grant Access\u2026";
inline constexpr std::string_view renameRepository = "Rename in Vandrel\u2026";
inline constexpr std::string_view moveToGroup = "Move to Group";
inline constexpr std::string_view ungrouped = "Ungrouped";
inline constexpr std::string_view removeRepository = "Remove\u2026";
inline constexpr std::string_view renameGroup = "Rename Group\u2026";
inline constexpr std::string_view removeGroup = "Remove Group\u2026";
inline constexpr std::string_view restore = "Restore\u2026";
} // namespace RepositoryLibraryOutlineText

// The library's outline ("vandrel.library.outline"): a tree of sections, groups, repositories and
// removal receipts over the store. It keeps selection, expansion and the scroll position across store
// updates (a reset only when the tree's shape or the density changes), holds tree updates back while the
// user scrolls, publishes the repositories whose rows are on screen, and turns keys, the context menu
// and drag and drop into store calls or the window's actions. Main thread only.
class RepositoryLibraryOutlineView final : public QWidget {
    Q_OBJECT
public:
    // How long scrolling must be quiet before held-back updates are applied.
    static constexpr std::chrono::milliseconds scrollQuietPeriod{180};
    // The MIME type of dragged library rows: one repository UUID a line, upper case.
    static constexpr std::string_view rowMimeType = "application/x-vandrel-repository-library-ids";

    // `theme` gives the density and colours (comfortable and the palette's colours without one);
    // `scheduler` times the scroll quiet period (Qt timers without one).
    RepositoryLibraryOutlineView(RepositoryLibraryStore& store, RepositoryLibraryOutlineActions actions,
                                 VandrelTheme* theme = nullptr,
                                 std::shared_ptr<RepositoryStoreScheduler> scheduler = nullptr,
                                 QWidget* parent = nullptr);
    ~RepositoryLibraryOutlineView() override;

    // The value the store's state gives now.
    RepositoryLibraryOutline currentOutline() const;
    // Applies a value at once (deferred while the user scrolls when only the tree and selection moved).
    void applyPresentation(RepositoryLibraryOutline value);

    // The commands the window's menu and bars forward here.
    void activateSelection();
    void openSelection();
    void deleteSelection();
    // The shown row the keyboard goes on to once these repositories leave the list: the first row from the
    // current one down that is none of theirs, else the nearest such row above it; none without a current
    // row.
    std::optional<RepositoryLibraryNodeID> rowBesideLeaving(const std::vector<UUID>& repositories) const;
    void showBranchDetailsForSelection();
    // Whether "Branch Details…" can act: one row selected whose repository has a status.
    bool canShowBranchDetails() const;
    // Ctrl+I, Ctrl+F and Ctrl+O with no other modifier are the outline's key equivalents: its window hands
    // them here from wherever the keyboard is in it, unless the control that has the keyboard took the
    // key first. Whether the key is one, and (perform) carrying out its command.
    static bool isKeyEquivalent(const QKeyEvent& event);
    bool performKeyEquivalent(const QKeyEvent& event);

    // The context menu for a point of the tree's viewport, or none; selecting the clicked row first
    // when it is not selected. The caller owns the menu.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& viewportPoint);

    LibraryOutlineTreeView* treeView() const { return tree_; }
    LibraryOutlineModel* model() const { return model_; }
    const RepositoryLibraryOutline& applied() const { return parent_; }
    bool isScrollInteractionActive() const { return isScrollInteractionActive_; }
    bool hasPendingPresentation() const { return pendingPresentation_.has_value(); }
    // How many times the model was reset (a reload).
    int resetCount() const { return resetCount_; }

signals:
    void branchDetailsAvailabilityChanged(bool available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class LibraryOutlineTreeView;
    friend class LibraryOutlineModel;

    struct ScrollAnchor {
        RepositoryLibraryNodeID id;
        int offset = 0;
    };

    void storeChanged(RepositoryLibraryStore::Property property);
    void scheduleEvaluation();
    void evaluate();
    // Shows the store's rows of these ids in place; false when only a full evaluation can show them.
    // `places` gives where each row stands in the store's tree, as the store announced them.
    bool applyChangedRows(const std::vector<RepositoryLibraryNodeID>& ids,
                          const std::vector<std::pair<std::size_t, std::size_t>>& places);
    void applyOutlineValue(RepositoryLibraryOutline value);
    void applySelection();
    void applyExpansion();
    void applyExpansionAndSelection(bool scrollToAnchor);
    std::optional<ScrollAnchor> captureScrollAnchor() const;
    void restoreScrollAnchor(const ScrollAnchor& anchor);
    void scheduleVisibleRowsPublication();
    void publishVisibleRepositories();
    std::vector<QModelIndex> visibleRows() const;

    // Scrolling.
    void noteScrollActivity();
    void noteUserScroll();
    void scrollValueChanged();
    void startQuietPeriod();
    void endScrollActivity(bool applyPending);

    // Selection and expansion reported by the tree.
    void selectionChangedByUser();
    void expansionChanged(const QModelIndex& index, bool expanded);
    void closeBranchDetails();
    void showBranchDetails(const RepositoryLibraryNodeID& id, const QRect& anchor);
    void doubleClicked(const QModelIndex& index, const QPoint& viewportPoint);
    void toggleExpansion(const QModelIndex& index);
    std::optional<RepositoryLibraryNode> selectedNode() const;
    RepositoryLibraryStore::NodeIDs selectedNodeIDs() const;
    void updateBranchDetailsAvailability();

    // Context menu commands.
    std::optional<std::string_view>
    quickActionUnavailableReason(const LibraryQuickActionRequest& request) const;
    void copySelectedBranch();
    void moveSelectionToGroup(std::optional<UUID> group);

    RepositoryLibraryStore& store_;
    RepositoryLibraryOutlineActions actions_;
    QPointer<VandrelTheme> theme_;
    std::shared_ptr<RepositoryStoreScheduler> scheduler_;

    LibraryOutlineModel* model_ = nullptr;
    LibraryOutlineTreeView* tree_ = nullptr;
    LibraryRowDelegate* delegate_ = nullptr;
    NativeInteractiveRowView* hover_ = nullptr;
    QPointer<QWidget> branchPopover_;

    RepositoryLibraryOutline parent_;
    std::optional<RepositoryLibraryOutline> pendingPresentation_;
    bool evaluationScheduled_ = false;
    bool applyingSelection_ = false;
    bool applyingPresentation_ = false;
    bool visibleRowsPublicationScheduled_ = false;
    std::optional<RepositoryLibraryStore::RepositoryIDs> lastPublishedRepositoryIDs_;
    bool isScrollInteractionActive_ = false;
    bool isLiveScrollActive_ = false;
    std::chrono::steady_clock::time_point lastScrollActivity_{};
    std::shared_ptr<ScheduledCall> scrollQuietCall_;
    std::uint64_t scrollActivityRevision_ = 0;
    int lastScrollValue_ = 0;
    int lastViewportHeight_ = 0;
    int layoutDepth_ = 0;
    int resetCount_ = 0;
    bool lastBranchDetailsAvailability_ = false;
    bool hasShownStoredAnchor_ = false;
};

} // namespace vandrel
