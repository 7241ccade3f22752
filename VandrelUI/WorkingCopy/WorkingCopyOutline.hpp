#pragma once

#include "VandrelUI/Foundation/KeyboardCurrentTreeView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStoreRecords.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyFileModel.hpp"

#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <memory>
#include <optional>
#include <unordered_set>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace vandrel {

class NativeDeferredFocusLease;
class RepositoryStore;

// What one plain Space press in the outline ended in. A press is consumed from `repeatConsumed` on.
enum class WorkingCopySpaceDisposition {
    // The key was not the outline's business and went on (focus elsewhere, a modal, no active stamp).
    outsideScope,
    // The selected rows were not proven to be the store's selection.
    rejectedProjection,
    repeatConsumed,
    // Window, focus or stamp changed after the proof.
    changedOwnership,
    delivered,
    deliveredDirectory,
};

// Why the selected rows were not accepted as the store's selection.
enum class WorkingCopyProjectionFailure {
    outsideOwnedTable,
    emptySelection,
    invalidIdentity,
    differentSelections,
    changedModel,
};

// Paints the file, folder and placeholder rows: the status letter in its status colour, the name, the
// parent folder line in list mode, the "Partial" or "Conflict" badge, or a folder's file count.
class WorkingCopyFileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WorkingCopyFileDelegate(QObject* parent = nullptr);

    void setRowHeight(int height) { rowHeight_ = height; }
    void setSectionHeight(int height) { sectionHeight_ = height; }
    void setTreeMode(bool tree) { tree_ = tree; }
    void setCompact(bool compact) { compact_ = compact; }

    // The font of a row's name: smaller in the compact density, whichever height the rows have.
    QFont nameFont(const QFont& base, bool isFolder) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The status letter on a transparent circle, drawn once per letter, colour and pixel ratio.
    static QPixmap statusMarker(const QString& letter, const QColor& color, qreal devicePixelRatio);

private:
    int rowHeight_ = 38;
    int sectionHeight_ = 38;
    bool tree_ = false;
    bool compact_ = false;
    mutable QPointer<QStyle> folderStyle_;
    mutable QIcon folderSymbol_;
};

// The header row of the Staged or Unstaged section: its symbol, title, count and stage button on the first
// line, what the section means for the commit and the discard button on the second. While filtering in a
// column too narrow for the first line, the stage button moves down in place of that meaning.
class WorkingCopySectionCell final : public QWidget {
    Q_OBJECT
public:
    WorkingCopySectionCell(bool staged, QWidget* parent = nullptr);

    struct Configuration {
        std::string count;
        std::string actionTitle;
        bool actionEnabled = false;
        bool discardVisible = false;
        bool discardEnabled = false;
        bool isFiltering = false;
    };
    void configure(const Configuration& configuration);
    // The stage or unstage button, and the discard button (shown only on the unstaged header).
    QPushButton* actionButton() const noexcept { return action_; }
    QPushButton* discardButton() const noexcept { return discard_; }
    // The section's title and its count of files.
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* countLabel() const noexcept { return count_; }
    QLabel* subtitleLabel() const noexcept { return subtitle_; }

signals:
    void actionTriggered();
    void discardTriggered();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeParts();
    void paintSymbol();
    // The section's buttons read in the accent colour while they can be pressed.
    void tintButtons();

    bool staged_ = false;
    bool isFiltering_ = false;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* discard_ = nullptr;
    QHBoxLayout* firstLine_ = nullptr;
    QHBoxLayout* secondLine_ = nullptr;
};

// The single row shown when the filter matches nothing, with a button that clears the filter.
class WorkingCopyNoMatchesCell final : public QWidget {
    Q_OBJECT
public:
    explicit WorkingCopyNoMatchesCell(QWidget* parent = nullptr);
    QPushButton* clearButton() const noexcept { return clear_; }
signals:
    void clearFilter();

private:
    QPushButton* clear_ = nullptr;
};

// The working copy's file outline ("vandrel.workingCopy.files"): the rows of the store's filtered file
// model as a list or a folder tree. The view and the store select each other under a guard, so the
// selection the view applies for the store never comes back as a user's. Space stages or unstages the
// selected files or folder once the selected rows are proven to be the store's stamped selection;
// Delete opens the Move to Trash review of them.
class WorkingCopyOutline final : public KeyboardCurrentTreeView {
    Q_OBJECT
public:
    explicit WorkingCopyOutline(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    ~WorkingCopyOutline() override;

    WorkingCopyFileModel& fileModel() const { return *model_; }
    std::optional<WorkingCopySpaceDisposition> lastSpaceDisposition() const { return lastSpaceDisposition_; }
    std::optional<WorkingCopyProjectionFailure> lastProjectionFailure() const {
        return lastProjectionFailure_;
    }

    // The row of an identity, when it is in the tree.
    QModelIndex indexOf(const WorkingCopyFileTree::Identity& identity) const;
    // Whether the rows shown are those of this file list and filter.
    bool showsFiles(std::uint64_t filesRevision, std::uint64_t filterRevision) const;
    // Builds the menu of a row; none for section and placeholder rows and for stale rows.
    QMenu* contextMenuForRow(const QModelIndex& index, QWidget* parent);
    // The row whose context menu is open while it lies outside the selection: ringed until the menu closes.
    const std::optional<WorkingCopyFileTree::Identity>& contextIdentity() const noexcept {
        return contextIdentity_;
    }
    // Moves keyboard focus from the filter to the selected or first file row; false when not filtering.
    bool focusFilteredResults();

    // Every store change comes through here.
    void followStore();

    void selectAll() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // A selected row is filled from the left edge, under the indentation and the disclosure triangle,
    // in one colour: the cells paint no selection of their own. The current row, while the list holds the
    // keyboard, is ringed across the same width.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Input {
        std::uint64_t revision = 0;
        std::uint64_t filesRevision = 0;
        std::uint64_t queryRevision = 0;
        bool isFiltering = false;
        WorkingCopyFileListMode mode = WorkingCopyFileListMode::list;
        std::unordered_set<WorkingCopyDirectoryID> collapsed;
        bool showsChanges = false;
        VandrelDensity density = VandrelDensity::comfortable;
        std::optional<ChangeSelection> lead;
    };
    struct HeaderState {
        bool canStage = false;
        bool canUnstage = false;
        bool canDiscard = false;
        friend bool operator==(const HeaderState&, const HeaderState&) = default;
    };

    // The row at the top of the visible area and how far into it the area begins, with the rows that can
    // stand in for it once it is gone: its ancestors, nearest first, and the first file at or below it.
    struct Anchor {
        WorkingCopyFileTree::Identity identity;
        std::vector<WorkingCopyFileTree::Identity> parents;
        std::optional<WorkingCopyFileTree::Identity> firstFile;
        int offset = 0;
    };

    Input captureInput() const;
    std::optional<Anchor> captureAnchor() const;
    void restoreAnchor(const std::optional<Anchor>& anchor);
    bool isCurrent() const;
    int rowHeightFor(const Input& input) const;
    void installCells();
    void configureCells();
    void applyExpansion();
    void applyStoreSelection();
    void pushSelection(bool userInitiated, const std::optional<ChangeSelection>& lead);
    void rememberExpansion(const QModelIndex& index, bool expanded);
    void collapsingFolder(const QModelIndex& index);
    void selectRows(const QModelIndexList& rows);
    QModelIndexList selectedRowsInOrder() const;
    bool isShown(const QModelIndex& index) const;
    void handleSpace(QKeyEvent* event);
    void deleteFiles();
    std::optional<std::unordered_set<ChangeSelection>>
    projectNativeSelection(const WorkingCopyNativeSelectionStamp& stamp);
    std::optional<WorkingCopyDirectoryID>
    projectNativeDirectory(const WorkingCopyNativeSelectionStamp& stamp);
    bool ownsKeyboard() const;
    std::optional<std::vector<ChangeSelection>>
    filteredNavigationOrder(const std::optional<WorkingCopyDirectoryID>& folder) const;
    void fillFileMenu(QMenu& menu, const WorkingCopyFileTree::Item& clicked, bool clickInsideSelection);
    void fillFolderMenu(QMenu& menu, const WorkingCopyFileTree::Item& folder);
    void setSubtreeExpanded(const QModelIndex& index, bool expanded);
    void setContextIdentity(std::optional<WorkingCopyFileTree::Identity> identity);
    void requestFileFocus();
    void retireFileFocusLease();

    std::shared_ptr<RepositoryStore> store_;
    WorkingCopyFileModel* model_ = nullptr;
    WorkingCopyFileDelegate* delegate_ = nullptr;
    std::optional<Input> input_;
    std::optional<HeaderState> headerState_;
    std::unordered_set<WorkingCopyDirectoryID> collapsed_;
    std::optional<WorkingCopyFileTree::Identity> activeIdentity_;
    std::optional<WorkingCopyFileTree::Identity> contextIdentity_;
    // Where the list stood when filtering began, and whether the user chose rows while filtering: the list
    // goes back to the one or to the other when the filter is cleared.
    std::optional<Anchor> unfilteredAnchor_;
    bool selectedDuringFilter_ = false;
    std::optional<ChangeSelection> lastNativeLead_;
    std::optional<WorkingCopyDirectoryRevealReceipt> consumedReceipt_;
    std::uint64_t servedFileFocusRequest_ = 0;
    // The keyboard the outline was asked for, given a moment later only if nothing happened meanwhile;
    // its serial cancels a deferred attempt that a newer request replaced.
    std::unique_ptr<NativeDeferredFocusLease> fileFocusLease_;
    std::uint64_t fileFocusTask_ = 0;
    WorkingCopySectionCell* stagedCell_ = nullptr;
    WorkingCopySectionCell* unstagedCell_ = nullptr;
    bool updating_ = false;
    bool isHandlingInput_ = false;
    bool selectionChangedDuringInput_ = false;
    std::optional<int> mouseRow_;
    bool isProjecting_ = false;
    std::optional<WorkingCopySpaceDisposition> lastSpaceDisposition_;
    std::optional<WorkingCopyProjectionFailure> lastProjectionFailure_;
};

} // namespace vandrel
