#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QDialog;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

namespace vandrel {

class ActivityRecoveryRouter;
class LibraryBatchProgressBar;
class LibraryDivider;
class LibraryInspectorView;
class LibraryOrganizationBar;
class LibraryQuickActionSheet;
class LibraryPrimaryBar;
class RepositoryLibraryOutlineView;
class RepositoryLibrarySearchField;

namespace LibraryWindowText {
inline constexpr std::string_view emptyTitle = "No repositories yet";
inline constexpr std::string_view emptyDescription = "Open or clone a Git repository to add it to Vandrel.";
inline constexpr std::string_view emptyIsolatedDescription =
    "Open an admitted QA fixture to add it to this isolated Library.";
inline constexpr std::string_view openRepository = "Open Repository\u2026";
inline constexpr std::string_view noResultsPrefix = "No Results for \u201c";
inline constexpr std::string_view noResultsSuffix = "\u201d";
inline constexpr std::string_view noResultsDescription = "Check the spelling or try a new search.";
inline constexpr std::string_view dropAlertTitle = "Some items were not added";
inline constexpr std::string_view dropReportPrefix = "Vandrel added the valid Git repositories and skipped ";
inline constexpr std::string_view dropReportOneSuffix = " other item.";
inline constexpr std::string_view dropReportSuffix = " other items.";
inline constexpr std::string_view errorAlertTitle = "Repository Library";
} // namespace LibraryWindowText

// Keeps the group name editor open: for a new group without `groupID`.
struct GroupEditorRequest {
    UUID id = UUID::random();
    std::optional<UUID> groupID;
    std::string initialName;
    friend bool operator==(const GroupEditorRequest&, const GroupEditorRequest&) = default;
};

// Keeps the repository rename editor open.
struct AliasEditorRequest {
    UUID id = UUID::random();
    UUID repositoryID;
    std::string initialName;
    friend bool operator==(const AliasEditorRequest&, const AliasEditorRequest&) = default;
};

// Keeps a removal confirmation open: for some repositories, or for a group.
struct LibraryRemovalRequest {
    struct Repositories {
        std::vector<UUID> ids;
        friend bool operator==(const Repositories&, const Repositories&) = default;
    };
    struct Group {
        UUID groupID;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::variant<Repositories, Group> value;
    // "repositories:" and the upper-case UUIDs joined by ",", or "group:" and the group's UUID: the same
    // repositories in the same order are the same sheet.
    std::string identity() const;
    friend bool operator==(const LibraryRemovalRequest&, const LibraryRemovalRequest&) = default;
};

// What the scene gives the library window.
struct RepositoryLibraryWindowInputs {
    // Presents the scene's folder chooser for adding a repository.
    std::function<void()> chooseRepository{};
    // Presents the scene's clone sheet; does nothing in an isolated run.
    std::function<void()> cloneRepository{};
    bool canCloneRepository = true;
    // Opens the single window with the given identifier ("activity-recovery").
    std::function<void(std::string_view identifier)> openWindow{};
    // The application's router when null.
    ActivityRecoveryRouter* router = nullptr;
    // The moment the presentation texts are judged at; the system date when not given.
    std::function<Date()> now{};
    // Whether automatic fetching is on in the settings; on when not given.
    std::function<bool()> automaticFetchEnabled{};
};

// The repository-id walk every selection action shares: depth first, each node before its children,
// the repository of every selected node once, in walk order.
std::vector<UUID> collectSelectedRepositoryIDs(const std::vector<RepositoryLibraryNode>& tree,
                                               const std::set<RepositoryLibraryNodeID>& selectedItemIDs);

// Whether the one selected row is a repository row (second level) with a status to detail.
bool libraryBranchDetailsEnabled(const std::vector<RepositoryLibraryNode>& tree,
                                 const std::set<RepositoryLibraryNodeID>& selectedItemIDs);

// The Repository Library window's content: the two bars, the outline (or the empty state, or the
// placeholder of a search without results), the selection inspector and, during a batch, the progress
// strip. It keeps only presentation state (which sheet or chooser is asked for, the drop report, the
// search focus counter); every gesture becomes a call on the store, and every failure comes back as the
// store's error message, shown in one alert.
class RepositoryLibraryWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 720;
    static constexpr int minimumContentHeight = 480;

    enum class Content { outline, noResults, empty };

    RepositoryLibraryWindow(RepositoryLibraryStore& store, RepositoryLibraryWindowInputs inputs,
                            QWidget* parent = nullptr);
    ~RepositoryLibraryWindow() override;

    RepositoryLibraryStore& store() const noexcept { return store_; }
    Content content() const noexcept { return content_; }
    VandrelDensity density() const noexcept { return density_; }
    void setDensity(VandrelDensity density);
    const std::function<bool()>& automaticFetchEnabled() const noexcept {
        return inputs_.automaticFetchEnabled;
    }

    // Presentation state.
    const std::optional<GroupEditorRequest>& groupEditor() const noexcept { return groupEditor_; }
    const std::optional<AliasEditorRequest>& aliasEditor() const noexcept { return aliasEditor_; }
    const std::optional<LibraryRemovalRequest>& removalRequest() const noexcept { return removalRequest_; }
    const std::optional<RemovedRepositoryReceipt>& restoreRequest() const noexcept { return restoreRequest_; }
    bool isChoosingRestoreDestination() const noexcept { return isChoosingRestoreDestination_; }
    const std::optional<UUID>& locateRepositoryID() const noexcept { return locateRepositoryID_; }
    bool isChoosingRepositoryLocation() const noexcept { return isChoosingRepositoryLocation_; }
    const std::optional<std::string>& dropError() const noexcept { return dropError_; }
    int searchFocusRequest() const noexcept { return searchFocusRequest_; }
    // What the main menu's "Branch Details…" reads, and what it does: the selected row's details, when
    // that row is on screen.
    bool branchDetailsEnabled() const noexcept { return branchDetailsEnabled_; }
    void showBranchDetails();

    // What the outline asks of the window.
    void open(const std::set<RepositoryLibraryNodeID>& ids);
    void rename(const RepositoryLibraryNode& node);
    void remove(const RepositoryLibraryNode& node);
    void locate(const UUID& repositoryID);
    void restore(const UUID& receiptID);
    void showInFiles(const std::set<RepositoryLibraryNodeID>& ids);
    void setAutomaticFetchEnabled(const UUID& repositoryID, bool enabled);
    void moveRepositories(const std::vector<UUID>& ids, std::optional<UUID> group, std::optional<int> index);
    // `otherItems` counts what the drop held besides local files (web addresses and the like): skipped
    // before the store saw them, they are reported with the rest.
    void acceptExternalURLs(const std::vector<FileURL>& urls, std::optional<UUID> group, int otherItems = 0);
    void focusSearch();
    void clearSearch();

    // The bars' actions.
    void newGroup();
    void refreshVisibleRepositories();
    void showActivityAndRecovery();

    // Clearing a request closes what it kept open.
    void clearGroupEditor() { groupEditor_.reset(); }
    void clearAliasEditor() { aliasEditor_.reset(); }
    void clearRemovalRequest() { removalRequest_.reset(); }
    void clearRestoreRequest() { restoreRequest_.reset(); }
    void finishChoosingRepositoryLocation();

    // The alerts while they are shown.
    QMessageBox* errorAlert() const;
    QMessageBox* dropAlert() const;
    QMessageBox* batchAlert() const;
    // The sheet (name editor, removal or restore) and the folder chooser while they are shown.
    QDialog* sheet() const;
    QFileDialog* folderChooser() const;
    // The open quick action's sheet, while the store holds one.
    LibraryQuickActionSheet* quickActionSheet() const;

signals:
    void branchDetailsEnabledChanged(bool enabled);
    // A request field changed: a sheet or chooser should be presented or closed.
    void presentationChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The outline, while it is the content on screen.
    RepositoryLibraryOutlineView* shownOutline() const;
    void storeChanged(RepositoryLibraryStore::Property property);
    void updateContent();
    void updateInspector();
    void updateBranchDetailsEnabled();
    void presentErrorAlert();
    void presentDropAlert();
    void presentBatchAlert();
    // Shows the sheet and the chooser the request fields ask for, and closes those no longer asked for.
    void updatePresentations();
    std::string wantedSheetIdentity() const;
    QDialog* makeSheet(const std::string& identity);
    void tellRemoval(const std::vector<std::string>& names);
    void sheetFinished(const std::string& identity);
    void presentFolderChooser();
    void folderChosen(const std::optional<FileURL>& folder);
    // A catalog edit the window makes itself: a failure becomes the library's error and leaves the
    // outline as it was; a success reloads.
    void performCatalogChange(const std::function<void(RepositoryCatalog&)>& change);
    void restoreLater(const UUID& receiptID, std::optional<FileURL> destination);
    void updateQuickActionSheet();
    Date now() const;

    RepositoryLibraryStore& store_;
    RepositoryLibraryWindowInputs inputs_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    Content content_ = Content::empty;

    std::optional<GroupEditorRequest> groupEditor_;
    std::optional<AliasEditorRequest> aliasEditor_;
    std::optional<LibraryRemovalRequest> removalRequest_;
    std::optional<RemovedRepositoryReceipt> restoreRequest_;
    bool isChoosingRestoreDestination_ = false;
    std::optional<UUID> locateRepositoryID_;
    bool isChoosingRepositoryLocation_ = false;
    std::optional<std::string> dropError_;
    int searchFocusRequest_ = 0;
    bool branchDetailsEnabled_ = false;

    LibraryPrimaryBar* primaryBar_ = nullptr;
    LibraryOrganizationBar* organizationBar_ = nullptr;
    RepositoryLibrarySearchField* searchField_ = nullptr;
    QStackedWidget* contentStack_ = nullptr;
    QWidget* outline_ = nullptr;
    QWidget* noResults_ = nullptr;
    QLabel* noResultsTitle_ = nullptr;
    QWidget* empty_ = nullptr;
    LibraryInspectorView* inspector_ = nullptr;
    LibraryBatchProgressBar* batchProgress_ = nullptr;
    // What the last "Remove from Vandrel" did, told to a screen reader too; shown until the user chooses
    // another row than the one the removal left current.
    QLabel* removalReceipt_ = nullptr;
    std::set<RepositoryLibraryNodeID> removalReceiptSelection_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> dropAlert_;
    QPointer<QMessageBox> batchAlert_;
    QPointer<QDialog> sheet_;
    std::string sheetIdentity_;
    QPointer<QFileDialog> folderChooser_;
    QPointer<LibraryQuickActionSheet> quickActionSheet_;
    // The restore sheet closed by "Choose Destination…": its receipt waits for the chooser.
    bool isRestoreAwaitingDestination_ = false;
};

} // namespace vandrel
