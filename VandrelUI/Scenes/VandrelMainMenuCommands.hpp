#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"
#include "VandrelUI/Repository/RepositoryToolbarActions.hpp"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;

namespace vandrel {

class ActivityRecoveryRouter;
class RepositoryLibraryWindow;
class RepositoryStore;
class TextFindBar;

namespace MainMenuText {
inline constexpr std::string_view viewMenu = "&View";
inline constexpr std::string_view repositoryMenu = "&Repository";
inline constexpr std::string_view workingCopyMenu = "&Working Copy";
inline constexpr std::string_view navigateMenu = "&Navigate";

inline constexpr std::string_view openRepositoryFirst = "Open a repository first.";
inline constexpr std::string_view branchDetails = "Branch Details\u2026";
inline constexpr std::string_view focusReview = "Focus Review";
inline constexpr std::string_view backToHistory = "Back to History";
inline constexpr std::string_view showCommitText = "Show Commit Text";
inline constexpr std::string_view showCommitGraph = "Show Commit Graph";
inline constexpr std::string_view unsavedConflictResults = "Unsaved Conflict Results";
inline constexpr std::string_view filterBranches = "Filter Branches\u2026";
inline constexpr std::string_view find = "Find\u2026";
inline constexpr std::string_view upstream = "Upstream";
inline constexpr std::string_view compare = "Compare\u2026";
inline constexpr std::string_view rebaseCurrentBranch = "Rebase Current Branch\u2026";
inline constexpr std::string_view openActiveOperation = "Open Active Operation";
inline constexpr std::string_view completeMerge = "Complete Merge";
inline constexpr std::string_view continueOperation = "Continue Operation";
inline constexpr std::string_view skipRebaseCommit = "Skip Rebase Commit\u2026";
inline constexpr std::string_view abortMerge = "Abort Merge\u2026";
inline constexpr std::string_view abortOperation = "Abort Operation\u2026";
inline constexpr std::string_view createTag = "Create Tag\u2026";
inline constexpr std::string_view pushSelectedTag = "Push Selected Tag\u2026";
inline constexpr std::string_view automaticallyFetchUpdates = "Automatically Fetch Updates";
inline constexpr std::string_view pausedInSettings = "Paused in Vandrel Settings";
inline constexpr std::string_view stashChanges = "Stash Changes\u2026";
inline constexpr std::string_view stageAll = "Stage All";
inline constexpr std::string_view unstageAll = "Unstage All";
inline constexpr std::string_view discardAllTrackedUnstaged = "Discard All Tracked Unstaged Changes\u2026";
inline constexpr std::string_view stageSelectedFile = "Stage Selected File";
inline constexpr std::string_view unstageSelectedFile = "Unstage Selected File";
inline constexpr std::string_view commit = "Commit";
inline constexpr std::string_view commitHelp = "Commit the staged changes.";
inline constexpr std::string_view navigateWorkingCopy = "Working Copy";
inline constexpr std::string_view navigateHistory = "History";
inline constexpr std::string_view navigateCompare = "Compare";
inline constexpr std::string_view allHistory = "All History";
inline constexpr std::string_view currentBranchHistory = "Current Branch History";
inline constexpr std::string_view goToHEAD = "Go to HEAD in All History";
inline constexpr std::string_view manageBranches = "Manage Branches\u2026";
inline constexpr std::string_view manageRemotes = "Manage Remotes\u2026";
inline constexpr std::string_view stashes = "Stashes";
inline constexpr std::string_view commandPalette = "Command Palette\u2026";
inline constexpr std::string_view activityAndRecovery = "Activity & Recovery";
} // namespace MainMenuText

// The parts of a repository window the menu reaches that may not be there yet. A command that needs
// one the window lacks stays disabled.
enum class RepositoryMenuCapability {
    focusReview,
    historyGraph,
    conflictDrafts,
    navigatorFilter,
    toolbarActions,
    compare,
    rebase,
    operationControls,
    tags,
    stashCreation,
    staging,
    commit,
    historyNavigation,
    commandPalette,
};

// What the main menu reads from, and asks of, the repository window that is key. The default answers
// are those of a window that lacks the part in question.
class RepositoryMenuTarget {
public:
    virtual ~RepositoryMenuTarget() = default;

    virtual bool offers(RepositoryMenuCapability capability) const = 0;

    virtual RepositorySection selectedSection() const = 0;
    virtual bool hasSelectedCommit() const = 0;
    virtual bool isReviewFocused() const = 0;
    virtual const RepositorySnapshot& snapshot() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isUIOwnerClosed() const = 0;
    virtual bool repositoryAutomaticFetchEnabled() const = 0;
    virtual bool globalAutomaticFetchEnabled() const = 0;
    virtual std::string automaticFetchHelp() const = 0;
    virtual std::uint64_t workingCopyFilterRevision() const = 0;
    virtual const WorkingCopyFiles& filteredWorkingCopyFiles() const = 0;
    virtual const std::string& fileFilterQuery() const = 0;
    virtual bool isStashReviewOpen() const = 0;
    virtual bool isStashPerforming() const = 0;

    virtual bool hasUnsavedConflictResult() const { return false; }
    virtual bool hasConflictDrafts() const { return false; }
    virtual std::vector<RepositoryPath> unsavedConflictResultPaths() const { return {}; }
    // None: the action is not offered by this window.
    virtual std::optional<RepositoryActionState> actionState(RepositoryToolbarAction) const { return {}; }
    virtual bool canContinueActiveOperation() const { return false; }
    virtual bool canSkipActiveOperation() const { return false; }
    virtual bool canAbortActiveOperation() const { return false; }
    virtual bool isTagPerforming() const { return false; }
    virtual bool hasSelectedTag() const { return false; }
    virtual bool canBeginStash() const { return false; }
    virtual std::string stageAllMenuTitle() const { return std::string(MainMenuText::stageAll); }
    virtual std::string unstageAllMenuTitle() const { return std::string(MainMenuText::unstageAll); }
    virtual bool isWorkingCopyActionAvailable() const { return false; }
    virtual bool isBusy() const { return false; }
    virtual bool canDiscardAllTrackedUnstagedChanges() const { return false; }
    virtual bool canStageSelection() const { return false; }
    virtual bool canUnstageSelection() const { return false; }
    virtual std::string commitTitle() const { return std::string(MainMenuText::commit); }
    virtual std::optional<std::string> commitDisabledReason() const { return std::string(); }
    virtual bool isFindingHEAD() const { return false; }

    virtual void selectSection(RepositorySection section) = 0;
    virtual void setRepositoryAutomaticFetchEnabled(bool enabled) = 0;
    virtual void toggleFocusReview() {}
    virtual void returnToHistory() {}
    virtual void setHistoryRevealsGraph(bool) {}
    virtual void showConflictDraft(const RepositoryPath&) {}
    virtual void focusNavigatorFilter() {}
    // Whether the action went ahead.
    virtual bool perform(RepositoryToolbarAction) { return false; }
    // Shows the comparison with no second end chosen, unless the window closed.
    virtual void showCompare() {}
    virtual void beginRebase() {}
    virtual void continueActiveOperation() {}
    virtual void presentSkipConfirmation() {}
    virtual void requestAbortActiveOperation() {}
    virtual void beginCreateTag() {}
    virtual void beginPushSelectedTag() {}
    virtual void presentStashCreation() {}
    virtual void stageFilteredChanges() {}
    virtual void unstageFilteredChanges() {}
    virtual void discardAllTrackedUnstagedChanges() {}
    virtual void stageSelection() {}
    virtual void unstageSelection() {}
    virtual void submitCommit() {}
    // History of the scope, keeping the selected commit selected when asked.
    virtual void showHistory(const HistoryScope&, bool keepSelectedCommit) {
        static_cast<void>(keepSelectedCommit);
    }
    virtual void goToHEAD() {}
    virtual void presentCommandPalette() {}
};

// The menu's view of a repository window's store: what the store holds is read from it; the parts of
// the window it does not hold yet answer as absent.
class RepositoryStoreMenuTarget final : public RepositoryMenuTarget {
public:
    explicit RepositoryStoreMenuTarget(std::shared_ptr<RepositoryStore> store);

    bool offers(RepositoryMenuCapability capability) const override;
    RepositorySection selectedSection() const override;
    bool hasSelectedCommit() const override;
    bool isReviewFocused() const override;
    const RepositorySnapshot& snapshot() const override;
    bool isLoading() const override;
    bool isUIOwnerClosed() const override;
    bool repositoryAutomaticFetchEnabled() const override;
    bool globalAutomaticFetchEnabled() const override;
    std::string automaticFetchHelp() const override;
    std::uint64_t workingCopyFilterRevision() const override;
    const WorkingCopyFiles& filteredWorkingCopyFiles() const override;
    const std::string& fileFilterQuery() const override;
    bool isStashReviewOpen() const override;
    bool isStashPerforming() const override;
    bool isTagPerforming() const override;
    bool hasSelectedTag() const override;

    bool hasUnsavedConflictResult() const override;
    bool hasConflictDrafts() const override;
    std::vector<RepositoryPath> unsavedConflictResultPaths() const override;
    std::optional<RepositoryActionState> actionState(RepositoryToolbarAction action) const override;
    bool canContinueActiveOperation() const override;
    bool canSkipActiveOperation() const override;
    bool canAbortActiveOperation() const override;
    bool canBeginStash() const override;
    void presentStashCreation() override;
    std::string stageAllMenuTitle() const override;
    std::string unstageAllMenuTitle() const override;
    bool isWorkingCopyActionAvailable() const override;
    bool isBusy() const override;
    bool canDiscardAllTrackedUnstagedChanges() const override;
    bool canStageSelection() const override;
    bool canUnstageSelection() const override;
    std::string commitTitle() const override;
    std::optional<std::string> commitDisabledReason() const override;

    void selectSection(RepositorySection section) override;
    void setRepositoryAutomaticFetchEnabled(bool enabled) override;
    void toggleFocusReview() override;
    void returnToHistory() override;
    void showConflictDraft(const RepositoryPath& path) override;
    bool perform(RepositoryToolbarAction action) override;
    void continueActiveOperation() override;
    // Skipping drops the stopped commit's changes: its confirmation asks first.
    void presentSkipConfirmation() override;
    void requestAbortActiveOperation() override;
    void beginRebase() override;
    void stageFilteredChanges() override;
    void unstageFilteredChanges() override;
    void discardAllTrackedUnstagedChanges() override;
    void stageSelection() override;
    void unstageSelection() override;
    void submitCommit() override;
    void focusNavigatorFilter() override;
    void presentCommandPalette() override;
    void showCompare() override;
    void beginCreateTag() override;
    void beginPushSelectedTag() override;
    bool isFindingHEAD() const override;
    void setHistoryRevealsGraph(bool reveals) override;
    void showHistory(const HistoryScope& scope, bool keepSelectedCommit) override;
    void goToHEAD() override;

    const std::shared_ptr<RepositoryStore>& store() const noexcept { return store_; }

private:
    std::shared_ptr<RepositoryStore> store_;
};

// The application's own part of a main window's menu bar: review and history items in View, "Filter
// Branches…" in Edit, and the menus "Repository", "Working Copy" and "Navigate". Every item reads the
// window's repository, when it has one, each time the menus are shown and whenever the repository
// announces a change, so that shortcuts follow the same rules; every action finds the repository again
// when it fires and does nothing without one. Main thread only.
class VandrelMainMenuCommands final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Opens a window scene by its identifier ("activity-recovery").
        std::function<void(std::string_view identifier)> openWindow;
        // The router the "Activity & Recovery" item uses; the application's when null.
        ActivityRecoveryRouter* router = nullptr;
    };

    // Adds the groups to the window's menu bar: View and the three menus before `before` (appended
    // when null), "Filter Branches…" at the top of `edit` (skipped when null).
    VandrelMainMenuCommands(QMainWindow* window, QMenu* edit, QAction* before, Hooks hooks);

    // The repository the menus act on; none for the library and other windows.
    void setTarget(std::shared_ptr<RepositoryMenuTarget> target);
    // Follows a store: its change signals rebuild the menus.
    void setStore(const std::shared_ptr<RepositoryStore>& store);
    const std::shared_ptr<RepositoryMenuTarget>& target() const noexcept { return target_; }
    // The library publishes whether its selected row can show branch details.
    void setLibraryBranchDetailsEnabled(bool enabled);
    // Follows the library window's "Branch Details…" state and hands it the item's choice; null (a
    // window without the library) leaves the item disabled.
    void followLibrary(RepositoryLibraryWindow* library);

    // Recomputes titles, enabled states, check marks and submenus.
    void update();

    // The item of an object name ("vandrel.menu.…"), for tests and automation.
    QAction* action(std::string_view objectName) const;

signals:
    // "Branch Details…" was chosen; the library's outline answers it.
    void showLibraryBranchDetails();

private:
    QAction* add(QMenu* menu, const char* objectName, std::string_view title, std::function<void()> trigger,
                 QAction* before = nullptr);
    void addActionItem(QMenu* menu, RepositoryToolbarAction action);
    void addOperationBlock(QMenu* menu);
    void runCompare();
    void routeActivity();
    void updateConflictResults();
    // The find bar of the text that has the focus in this window, when it has one.
    TextFindBar* focusedFindBar() const;

    QPointer<QMainWindow> window_;
    Hooks hooks_;
    std::shared_ptr<RepositoryMenuTarget> target_;
    std::vector<QMetaObject::Connection> storeConnections_;
    QPointer<RepositoryLibraryWindow> library_;
    std::vector<QMetaObject::Connection> libraryConnections_;
    bool libraryBranchDetailsEnabled_ = false;
    std::map<RepositoryToolbarAction, QAction*> actionItems_;
    QMenu* conflictResults_ = nullptr;
    QMenu* upstream_ = nullptr;
    std::vector<QMenu*> menus_;
    // Captured when the menus were last built; the staging items go ahead only while it still holds.
    std::optional<std::uint64_t> capturedFilterRevision_;
    std::map<std::string, QAction*, std::less<>> byName_;
};

} // namespace vandrel
