#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/History/GitReferenceList.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/History/HistoryCells.hpp"
#include "VandrelUI/History/HistoryTableModel.hpp"

#include <QPointer>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace vandrel {

class NativeDeferredFocusLease;

class CommitGraphDelegate;
class NativePresentationObserverView;
class HistoryDescriptionDelegate;
class HistoryTextDelegate;

// Everything the history table shows, as its host has it now.
struct HistoryTableState {
    HistoryTableModel::Rows commits;
    GitReferenceList references;
    BranchState head;
    VandrelDensity density = VandrelDensity::comfortable;
    HistoryScope scope;
    // A change scrolls back to the top; without a counter a change of scope does.
    std::optional<std::int64_t> viewportResetRequest;
    std::optional<GitObjectID> selectedID;
    // The remembered top commit, restored once its page is loaded.
    std::optional<GitObjectID> scrollAnchorID;
    std::int64_t focusRequest = 0;
    std::int64_t columnRevealRequest = 0;
    bool revealsGraph = true;
    // The token of the first-draw measurement waiting for these rows, reported once they are drawn.
    std::optional<UUID> nativePresentationRevision;
};

// What the table asks of its host.
struct HistoryTableActions {
    // `isMovedByHeldKey`: the selection moves with a held key's repeats; `selectionRested` follows once
    // the key is let go or the table loses the keyboard.
    std::function<void(const std::optional<CommitSummary>&, bool isMovedByHeldKey)> select;
    std::function<void()> selectionRested;
    // The next page after the rows the table shows (their count given).
    std::function<void(int shownRows)> loadMore;
    std::function<void()> focusReview;
    std::function<void(const CommitSummary&)> checkout;
    std::function<void(const std::optional<GitObjectID>&)> scrollAnchorChanged;
    std::function<void(const CommitSummary&)> createTag;
    std::function<void(const CommitSummary&)> compareWith;
    // The rows of a state carrying this token have been drawn; with the number of rows in view.
    std::function<void(const UUID&, int visibleRows)> nativePresentationDraw;
};

// The history list: a table over `HistoryTableModel` with painted graph, description and text cells,
// so that a long history costs no widgets per row. New states are applied once per turn of the event
// loop; the viewport keeps its top commit while rows change height or pages arrive. The rows move only
// up and down by themselves: keys and clicks never scroll the graph and the subjects out of view
// sideways, and Home and End go to the first and the last row.
class HistoryTableView final : public QTableView {
    Q_OBJECT
public:
    static constexpr int loadMoreDistance = 40;
    static constexpr double minimumGraphWidth = 56;
    // The Description width the Description column starts at, and never asks to go below.
    static constexpr double comfortableDescriptionWidth = 340;
    // How many rows from the top the width the rows need is measured over: the first pages decide it,
    // so that it does not change as the user scrolls further down.
    static constexpr int widthSampleRows = 400;

    explicit HistoryTableView(QWidget* parent = nullptr);
    ~HistoryTableView() override;

    void setActions(HistoryTableActions actions) { actions_ = std::move(actions); }
    // Applied on the next turn of the event loop; a burst of states applies only the last.
    void setState(HistoryTableState state);
    // Applies a pending state now.
    void applyPendingState();

    HistoryTableModel& historyModel() { return *model_; }
    // The commit at the top of the viewport.
    std::optional<GitObjectID> topCommit() const;
    std::optional<CommitSummary> selectedCommit() const;
    // The graph width that shows every lane: max(56, (lanes − 1) × 13 + 32).
    double naturalGraphWidth() const;
    // The graph width that draws every lane without clipping: (lanes − 1) × 13 + 18.75.
    double graphWidthShowingEveryLane() const;
    // The Graph column's width unless the user set one: the natural width, as far as it leaves the
    // Description column half of the table (a wide graph scrolls within its column instead).
    double fittedGraphWidth() const;
    // How many rows have a height other than the common one.
    int resizedRowCount() const;
    // The width that shows the graph, the subjects on one line with their chips, and the text columns
    // without a horizontal scroll bar: the subjects of all but the longest twentieth of the measured
    // rows count, every chip is shown whole.
    int preferredWidth() const;
    QWidget* detailsPopup() const { return details_; }

    // Scrolls rows into view vertically only; the columns stay where the user put them.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    void showDetailsForSelectedRow();
    // Space and Return: the focused review and the checkout of the selected commit.
    void focusReviewForSelection();
    void checkoutSelectedCommit();
    void copySelectedCommitHash();
    QMenu* contextMenuForRow(int row);

signals:
    void preferredWidthChanged();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class HeaderResizes;
    struct ColumnLimits {
        double minimum;
        double maximum;
    };
    void applyState(const HistoryTableState& state);
    // Hands the observer over the rows the token of the measurement waiting for them.
    void followPresentationRevision(const std::optional<UUID>& revision);
    // Ends a held key's movement of the selection.
    void restSelection();
    // Sets the rows' heights: each laid out, or told from its subject's characters without a layout,
    // or, for a subject that may wrap, estimated from them until the row is shown.
    void measureRows(int first, int last, bool all);
    void resizeRow(int row, double height);
    void markEstimated(int row, bool estimated);
    // Lays out the rows in [first, last] whose heights are estimated; whether there were any.
    bool layOutRows(int first, int last);
    // Lays out the rows in view whose heights are estimated, and those that then come into view.
    void layOutShownRows();
    // Measures the width needs of the sampled rows not measured yet, after a reset, a page or a change
    // of rows; `all` measures every sampled row again.
    void measureWidthNeeds(bool all);
    void forgetSubjectAdvance(int row);
    // The one-line width of the row's subject (`subject`, as the row shows it), kept for the rows whose
    // width need is sampled: the height and the width need are then both worked out from one measurement.
    std::optional<double> sampledSubjectAdvance(int row, const QString& subject);
    double commonRowHeight() const;
    void updateGraphColumn();
    void fitDescriptionColumn();
    // Widens the Graph column to its natural width when it is narrower, then scrolls to it.
    void revealGraphColumn();
    // Scrolls to the Description column, without changing a width.
    void revealDescriptionColumn();
    void enforceColumnLimits(int logicalIndex, int oldSize, int newSize);
    void requestMoreIfNeeded();
    void retireFocusLease();
    // Opens the commit's details in place of any open ones.
    void presentDetails(int row);
    void presentDetails(const CommitSummary& commit, const std::vector<HistoryReferenceLabel>& labels);
    void scrollToColumn(int column);
    // The commands of a commit's row on the accessibility bus, each as its menu item or key does it;
    // without a commit they do nothing and the copy actions are disabled.
    AccessibleActionList commitAccessibilityActions(const std::optional<CommitSummary>& commit);
    // What the bus reads of a cell beyond its model's texts: the commit's commands; for the graph an
    // image, with the current checkout as its value and a merge's parents as its help; for the
    // description its references as its value and its chips as buttons inside it.
    AccessibleItem accessibleCell(const QModelIndex& index);

    HistoryTableModel* model_ = nullptr;
    CommitGraphDelegate* graphDelegate_ = nullptr;
    HistoryDescriptionDelegate* descriptionDelegate_ = nullptr;
    HistoryTableActions actions_;
    std::optional<HistoryTableState> pendingState_;
    bool applyScheduled_ = false;
    bool isApplyingState_ = false;
    // The latest key press was a held key's repeat, and the key has not been let go since.
    bool isKeyHeld_ = false;
    // The latest key press was End, its first press or a repeat, and End has not been let go since:
    // from its first press on, before the keyboard starts repeating it.
    bool isEndHeld_ = false;
    bool resizingColumns_ = false;
    bool didRestoreScrollAnchor_ = false;
    bool hasAppliedState_ = false;
    // The columns have been laid out at a known visible width once.
    bool didPresentColumns_ = false;
    HistoryScope scope_;
    std::int64_t appliedViewportResetRequest_ = 0;
    std::int64_t appliedFocusRequest_ = 0;
    // The focus request waiting for the next apply, and the lease that lets it take the keyboard then
    // only if nothing happened since it was asked for.
    std::int64_t pendingFocusRequest_ = 0;
    std::unique_ptr<NativeDeferredFocusLease> pendingFocusLease_;
    std::int64_t appliedColumnRevealRequest_ = 0;
    VandrelDensity density_ = VandrelDensity::comfortable;
    std::optional<double> manualGraphWidth_;
    double appliedGraphWidth_ = minimumGraphWidth;
    // The graph width the preferred width was last told for.
    double preferredGraphWidth_ = 0;
    // The description width the rows were last measured at.
    double measuredDescriptionWidth_ = 0;
    // What the sampled rows need of the Description column, one entry per row from the top.
    std::vector<double> rowWidthNeeds_;
    // The sampled rows' subject widths by row, unmeasured until first asked for.
    static constexpr double unmeasured = -1;
    std::vector<double> subjectAdvances_;
    // For the rows below them, whose subjects are not measured one by one.
    HistoryCommitGeometry::SubjectAdvanceBound subjectAdvanceBound_;
    // The rows whose heights are estimated, by row, and how many there are.
    std::vector<bool> estimatedRows_;
    int estimatedRowCount_ = 0;
    double widestChipNeed_ = 0;
    double descriptionNeed_ = comfortableDescriptionWidth;
    QAction* detailsAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QPointer<QWidget> details_;
    QPointer<NativePresentationObserverView> presentationObserver_;
};

namespace HistoryTableText {
inline constexpr std::string_view showDetails = "Show Commit Details";
inline constexpr std::string_view focusReview = "Focus Review";
inline constexpr std::string_view checkOut = "Check Out Commit\u2026";
inline constexpr std::string_view currentCheckout = "Current checkout, HEAD %1";
inline constexpr std::string_view graphHelp = "Commit graph";
inline constexpr std::string_view mergeHelp = "Merge commit with %1 parents";
inline constexpr std::string_view showReferences = "%1, Show all references";
inline constexpr std::string_view showAllReferences = "Show all %1 branches and tags";
inline constexpr std::string_view copyHash = "Copy Commit Hash";
inline constexpr std::string_view copyShortHash = "Copy Short Hash";
inline constexpr std::string_view copySubject = "Copy Subject";
inline constexpr std::string_view createTag = "Create Tag\u2026";
inline constexpr std::string_view compareWith = "Compare with\u2026";
inline constexpr std::string_view showCommitText = "Show Commit Text";
inline constexpr std::string_view showCommitGraph = "Show Commit Graph";
inline constexpr std::string_view lanes = "Graph \u00B7 %1 lanes";
inline constexpr std::string_view oneLane = "Graph \u00B7 1 lane";
inline constexpr std::string_view graphHidden =
    "Graph is partially hidden. Widen the column or choose Show Commit Graph.";
} // namespace HistoryTableText

} // namespace vandrel
