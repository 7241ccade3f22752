#include "VandrelUI/History/HistoryTableView.hpp"

#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/History/HistoryCells.hpp"
#include "VandrelUI/Review/CommitCopyActions.hpp"
#include "VandrelUI/Review/HistoryCommitDetails.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace vandrel {

namespace {

struct ColumnSpec {
    double width;
    double minimum;
    double maximum;
};

// Graph, Description, Commit, Author, Date.
constexpr std::array<ColumnSpec, 5> columnSpecs{{
    {56, 56, std::numeric_limits<double>::max()},
    {340, 240, 1200},
    {76, 70, 160},
    {170, 145, 420},
    {100, 96, 220},
}};

// The references of a row as its details list them: each with its description, the name that "Copy
// Reference" copies and its kind's symbol.
std::vector<CommitDetailsReference> detailsReferences(const std::vector<HistoryReferenceLabel>& labels) {
    std::vector<CommitDetailsReference> references;
    references.reserve(labels.size());
    for (const HistoryReferenceLabel& label : labels) {
        references.push_back({.id = label.id(),
                              .name = label.name,
                              .description = label.accessibilityDescription(),
                              .symbolName = std::string(label.symbolName())});
    }
    return references;
}

} // namespace

// While it lives, the header resizes its sections with its updates off. With them on, it asks for the
// position of each section it resizes, and after a resize works the positions out again over every
// section; with them off, it works them out once, when they are next asked for. The table repaints the
// resized rows itself.
class HistoryTableView::HeaderResizes {
public:
    explicit HeaderResizes(QHeaderView& header) : header_(header), updates_(header.updatesEnabled()) {
        header_.setUpdatesEnabled(false);
    }
    ~HeaderResizes() { header_.setUpdatesEnabled(updates_); }
    HeaderResizes(const HeaderResizes&) = delete;
    HeaderResizes& operator=(const HeaderResizes&) = delete;

private:
    QHeaderView& header_;
    bool updates_;
};

HistoryTableView::HistoryTableView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("vandrel.history.table"));
    // The cells' delegates draw the hover of the row under the pointer.
    NativeInteractiveRowView::trackHover(this);
    setAccessibleName(QStringLiteral("Commit history"));
    model_ = new HistoryTableModel(this);
    setModel(model_);
    graphDelegate_ = new CommitGraphDelegate(model_, this);
    descriptionDelegate_ = new HistoryDescriptionDelegate(model_, this);
    setItemDelegateForColumn(HistoryTableModel::graph, graphDelegate_);
    setItemDelegateForColumn(HistoryTableModel::description, descriptionDelegate_);
    setItemDelegateForColumn(HistoryTableModel::commit,
                             new HistoryTextDelegate(model_, HistoryTextDelegate::Kind::commit, this));
    setItemDelegateForColumn(HistoryTableModel::author,
                             new HistoryTextDelegate(model_, HistoryTextDelegate::Kind::author, this));
    setItemDelegateForColumn(HistoryTableModel::date,
                             new HistoryTextDelegate(model_, HistoryTextDelegate::Kind::date, this));
    connect(descriptionDelegate_, &HistoryDescriptionDelegate::detailsRequested, this,
            [this](int row) { presentDetails(row); });

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(static_cast<int>(commonRowHeight()));
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(static_cast<int>(minimumGraphWidth));
    for (int column = 0; column < HistoryTableModel::numberOfColumns; ++column) {
        horizontalHeader()->resizeSection(
            column, static_cast<int>(columnSpecs[static_cast<std::size_t>(column)].width));
    }
    // QHeaderView's limits are for every section; each column's own limits are kept here.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &HistoryTableView::enforceColumnLimits);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestMoreIfNeeded(); });

    detailsAction_ = new QAction(qtText(HistoryTableText::showDetails), this);
    detailsAction_->setObjectName(QStringLiteral("vandrel.history.showDetails"));
    detailsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    detailsAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(detailsAction_, &QAction::triggered, this, &HistoryTableView::showDetailsForSelectedRow);
    addAction(detailsAction_);
    copyAction_ = new QAction(qtText(HistoryTableText::copyHash), this);
    copyAction_->setObjectName(QStringLiteral("vandrel.history.copy"));
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction_, &QAction::triggered, this, &HistoryTableView::copySelectedCommitHash);
    addAction(copyAction_);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = rowAt(point.y());
        if (row < 0) {
            return;
        }
        QMenu* menu = contextMenuForRow(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(point));
    });

    // On the accessibility bus every cell of a commit offers the commit's commands; the table's own
    // actions are those of the selected commit.
    addItemAccessibility(this, [this](const QModelIndex& index) { return accessibleCell(index); });
    // A row is read subject first; its graph lane, which says least, last.
    setAccessibleReadingOrder(this, {HistoryTableModel::description, HistoryTableModel::commit,
                                     HistoryTableModel::author, HistoryTableModel::date});
    addAccessibleActions(this, [this] { return commitAccessibilityActions(selectedCommit()); });
}

HistoryTableView::~HistoryTableView() = default;

double HistoryTableView::commonRowHeight() const {
    return density_ == VandrelDensity::compact ? 36 : 44;
}

double HistoryTableView::naturalGraphWidth() const {
    return std::max(56.0,
                    static_cast<double>(std::max<std::int64_t>(model_->maximumLaneCount() - 1, 0)) * 13 + 32);
}

double HistoryTableView::graphWidthShowingEveryLane() const {
    return static_cast<double>(std::max<std::int64_t>(model_->maximumLaneCount() - 1, 0)) * 13 + 12 + 6.75;
}

double HistoryTableView::fittedGraphWidth() const {
    const double natural = naturalGraphWidth();
    const double content = viewport()->width();
    if (content <= 0) {
        return natural;
    }
    const double others = columnWidth(HistoryTableModel::commit) + columnWidth(HistoryTableModel::author) +
                          columnWidth(HistoryTableModel::date);
    const ColumnSpec& description = columnSpecs[static_cast<std::size_t>(HistoryTableModel::description)];
    const double half = std::min(description.maximum, std::ceil(width() / 2.0));
    return std::max(minimumGraphWidth, std::min(natural, content - others - half));
}

void HistoryTableView::setState(HistoryTableState state) {
    // The lease is taken when the request comes, so that a click or key press before the apply keeps the
    // keyboard where the user put it; a repeated value keeps the lease it has.
    if (state.focusRequest == appliedFocusRequest_) {
        retireFocusLease();
    } else if (state.focusRequest != pendingFocusRequest_) {
        retireFocusLease();
        pendingFocusRequest_ = state.focusRequest;
        pendingFocusLease_ = std::make_unique<NativeDeferredFocusLease>(this);
    }
    pendingState_ = std::move(state);
    if (applyScheduled_) {
        return;
    }
    applyScheduled_ = true;
    QTimer::singleShot(0, this, [this] { applyPendingState(); });
}

void HistoryTableView::retireFocusLease() {
    if (pendingFocusLease_) {
        pendingFocusLease_->retire();
        pendingFocusLease_.reset();
    }
}

void HistoryTableView::applyPendingState() {
    applyScheduled_ = false;
    if (!pendingState_) {
        return;
    }
    HistoryTableState state = std::move(*pendingState_);
    pendingState_.reset();
    applyState(state);
}

void HistoryTableView::applyState(const HistoryTableState& state) {
    isApplyingState_ = true;
    bool reset = hasAppliedState_ && !(state.scope == scope_);
    if (state.viewportResetRequest) {
        reset = hasAppliedState_ && *state.viewportResetRequest != appliedViewportResetRequest_;
        appliedViewportResetRequest_ = *state.viewportResetRequest;
    }
    scope_ = state.scope;
    const bool densityChanged = hasAppliedState_ && state.density != density_;
    density_ = state.density;
    descriptionDelegate_->setDensity(density_);
    const std::optional<GitObjectID> anchor = reset ? std::nullopt : topCommit();
    const int anchorRow = anchor ? model_->rowOf(*anchor) : -1;
    const int anchorOffset = anchorRow >= 0 ? rowViewportPosition(anchorRow) : 0;

    const double contentWidth = viewport()->width();
    const double graphWidthBefore = columnWidth(HistoryTableModel::graph);
    const int before = model_->rowCount();
    std::vector<int> changedRows;
    const std::int64_t lanesBefore = model_->maximumLaneCount();
    HistoryTableModel::Change change =
        model_->apply(state.commits, state.references, state.head, &changedRows);
    if (densityChanged && change != HistoryTableModel::Change::reset) {
        change = HistoryTableModel::Change::reset;
    }
    // Open details describe the rows as they were.
    if (change != HistoryTableModel::Change::none && details_) {
        details_->close();
    }
    if (change == HistoryTableModel::Change::reset) {
        verticalHeader()->setDefaultSectionSize(static_cast<int>(commonRowHeight()));
        subjectAdvances_.clear();
        estimatedRows_.clear();
        estimatedRowCount_ = 0;
    }
    if (change != HistoryTableModel::Change::none && isVisible()) {
        // The scroll ranges and the scroll bars that follow from them are otherwise laid out a turn
        // later: a first page would be drawn without its scroll bar, its Description column as wide as
        // the whole viewport, and drawn again narrower once the bar appears. Laid out now, before the
        // rows are measured, the column is fitted to the viewport beside the bar and the rows are
        // measured once, at its width.
        updateGeometries();
        setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    }
    if (change == HistoryTableModel::Change::reset) {
        measureRows(0, model_->rowCount() - 1, true);
        measureWidthNeeds(true);
    } else if (change == HistoryTableModel::Change::appended) {
        for (const int row : changedRows) {
            forgetSubjectAdvance(row);
            measureRows(row, row, false);
        }
        measureRows(before, model_->rowCount() - 1, false);
        measureWidthNeeds(std::any_of(changedRows.begin(), changedRows.end(),
                                      [](int row) { return row < widthSampleRows; }));
    } else if (change == HistoryTableModel::Change::rows) {
        for (const int row : changedRows) {
            forgetSubjectAdvance(row);
            measureRows(row, row, false);
        }
        if (std::any_of(changedRows.begin(), changedRows.end(),
                        [](int row) { return row < widthSampleRows; })) {
            measureWidthNeeds(true);
        }
    }
    if (model_->maximumLaneCount() != lanesBefore || !hasAppliedState_) {
        updateGraphColumn();
    }

    if (reset) {
        didRestoreScrollAnchor_ = true;
        verticalScrollBar()->setValue(0);
    } else if (anchorRow >= 0 && change != HistoryTableModel::Change::none) {
        const int newRow = model_->rowOf(*anchor);
        if (newRow >= 0) {
            verticalScrollBar()->setValue(verticalScrollBar()->value() + rowViewportPosition(newRow) -
                                          anchorOffset);
        }
    }

    if (state.columnRevealRequest != appliedColumnRevealRequest_) {
        appliedColumnRevealRequest_ = state.columnRevealRequest;
        if (state.revealsGraph) {
            revealGraphColumn();
        } else {
            revealDescriptionColumn();
        }
    } else if (contentWidth > 0 && columnWidth(HistoryTableModel::graph) >= contentWidth - 80 &&
               (!didPresentColumns_ || graphWidthBefore < contentWidth - 80)) {
        // A graph grown over the visible width keeps the commit text in view.
        revealDescriptionColumn();
    }
    if (contentWidth > 0) {
        didPresentColumns_ = true;
    }

    // Selection set by the store is not reported back to it.
    const int selectedRow = state.selectedID ? model_->rowOf(*state.selectedID) : -1;
    if (selectedRow >= 0) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.size() != 1 || rows.front().row() != selectedRow) {
            selectionModel()->setCurrentIndex(model_->index(selectedRow, HistoryTableModel::description),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        }
    } else if (selectionModel()->hasSelection()) {
        selectionModel()->clearSelection();
    }

    if (state.scrollAnchorID && !didRestoreScrollAnchor_) {
        const int row = model_->rowOf(*state.scrollAnchorID);
        if (row >= 0) {
            didRestoreScrollAnchor_ = true;
            scrollTo(model_->index(row, HistoryTableModel::description), QAbstractItemView::PositionAtTop);
        }
    }

    if (state.focusRequest != appliedFocusRequest_) {
        appliedFocusRequest_ = state.focusRequest;
        if (selectedRow >= 0) {
            scrollTo(model_->index(selectedRow, HistoryTableModel::description),
                     QAbstractItemView::PositionAtTop);
        }
        if (pendingFocusLease_ && pendingFocusLease_->isStillValid(this)) {
            setFocus(Qt::OtherFocusReason);
        }
        retireFocusLease();
    }
    hasAppliedState_ = true;
    isApplyingState_ = false;
    followPresentationRevision(state.nativePresentationRevision);
    requestMoreIfNeeded();
}

void HistoryTableView::followPresentationRevision(const std::optional<UUID>& revision) {
    if (!revision) {
        if (presentationObserver_) {
            presentationObserver_->dismantle();
        }
        return;
    }
    if (!presentationObserver_) {
        // Over the rows, beside rather than inside the viewport, whose children move as it scrolls: whatever
        // draws the rows draws the observer too.
        presentationObserver_ = new NativePresentationObserverView(this);
        presentationObserver_->show();
    }
    if (presentationObserver_->revision() == revision) {
        return;
    }
    presentationObserver_->setRevision(*revision, [this](const UUID& drawn) {
        if (actions_.nativePresentationDraw) {
            const int top = rowAt(0);
            const int bottom = rowAt(viewport()->height() - 1);
            const int visible = top < 0 ? 0 : (bottom < 0 ? model_->rowCount() : bottom + 1) - top;
            actions_.nativePresentationDraw(drawn, visible);
        }
    });
}

void HistoryTableView::measureRows(int first, int last, bool all) {
    const double width = columnWidth(HistoryTableModel::description);
    if (std::abs(width - measuredDescriptionWidth_) > 0.5) {
        measuredDescriptionWidth_ = width;
        if (!all) {
            // Heights measured at another width are stale for every row.
            first = 0;
            last = model_->rowCount() - 1;
        }
    }
    estimatedRows_.resize(static_cast<std::size_t>(model_->rowCount()), false);
    // Each row is measured once at a width: when appended, when its labels change, and for all rows
    // when the width changes. The header keeps the result, so no height is kept here, which for a long
    // history would cost more than the rest of a row's graph. A subject that may wrap is not laid out
    // here: its row's height is estimated from its characters' advances, and laid out when the row
    // comes into view (nearly every subject of a long history is never shown).
    {
        const HeaderResizes resizes(*verticalHeader());
        for (int row = first; row <= last; ++row) {
            const QString subject = QString::fromStdString(model_->commitAt(row).subject);
            const std::optional<HistoryCommitGeometry::SubjectExtent> extent =
                subjectAdvanceBound_.extent(subject, density_, width - HistoryCommitGeometry::subjectInset);
            std::optional<double> advance = sampledSubjectAdvance(row, subject);
            if (!advance && extent) {
                advance = extent->advance;
            }
            const std::vector<HistoryReferenceLabel>& labels = model_->labelsAt(row);
            std::optional<double> height =
                HistoryCommitGeometry::rowHeightUnlaidOut(subject, labels, density_, width, advance, extent);
            const bool estimated = !height && extent;
            if (estimated) {
                height =
                    HistoryCommitGeometry::rowHeightForLines(extent->estimatedLines, labels, density_, width);
            } else if (!height) {
                height = HistoryCommitGeometry::rowHeight(subject, labels, density_, width);
            }
            markEstimated(row, estimated);
            resizeRow(row, *height);
        }
    }
    layOutShownRows();
}

void HistoryTableView::resizeRow(int row, double height) {
    // Rows of the common height keep the header's default size; only the others get their own.
    const int wanted = static_cast<int>(std::ceil(height));
    if (rowHeight(row) != wanted) {
        verticalHeader()->resizeSection(row, wanted);
    }
}

void HistoryTableView::markEstimated(int row, bool estimated) {
    std::vector<bool>::reference flag = estimatedRows_[static_cast<std::size_t>(row)];
    if (flag != estimated) {
        estimatedRowCount_ += estimated ? 1 : -1;
        flag = estimated;
    }
}

bool HistoryTableView::layOutRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(estimatedRows_.size()) - 1);
    if (estimatedRowCount_ == 0 || first > last) {
        return false;
    }
    const double width = columnWidth(HistoryTableModel::description);
    bool laidOut = false;
    const HeaderResizes resizes(*verticalHeader());
    for (int row = first; row <= last; ++row) {
        if (!estimatedRows_[static_cast<std::size_t>(row)]) {
            continue;
        }
        laidOut = true;
        markEstimated(row, false);
        resizeRow(row, HistoryCommitGeometry::rowHeight(QString::fromStdString(model_->commitAt(row).subject),
                                                        model_->labelsAt(row), density_, width));
    }
    return laidOut;
}

void HistoryTableView::layOutShownRows() {
    const int height = viewport()->height();
    const int count = model_->rowCount();
    if (estimatedRowCount_ == 0 || height <= 0 || count == 0) {
        return;
    }
    // The rows above the viewport keep their heights, so the top row stays where it is; laid out, the
    // rows in view may leave room for more below them.
    bool laidOut = true;
    while (laidOut) {
        const int first = rowAt(0);
        const int last = rowAt(height - 1);
        laidOut = first >= 0 && layOutRows(first, last >= 0 ? last : count - 1);
    }
}

void HistoryTableView::measureWidthNeeds(bool all) {
    if (all) {
        rowWidthNeeds_.clear();
        widestChipNeed_ = 0;
    }
    const int rows = std::min(model_->rowCount(), widthSampleRows);
    for (int row = static_cast<int>(rowWidthNeeds_.size()); row < rows; ++row) {
        const QString subject = QString::fromStdString(model_->commitAt(row).subject);
        const HistoryCommitGeometry::DescriptionWidthNeed need = HistoryCommitGeometry::descriptionWidthNeed(
            subject, model_->labelsAt(row), density_, sampledSubjectAdvance(row, subject));
        rowWidthNeeds_.push_back(need.oneLine);
        widestChipNeed_ = std::max(widestChipNeed_, need.widestChip);
    }
    // A few very long subjects wrap rather than widen the whole list for them; every chip stays whole.
    double need = comfortableDescriptionWidth;
    if (!rowWidthNeeds_.empty()) {
        std::vector<double> sorted = rowWidthNeeds_;
        const std::size_t kept = sorted.size() - 1 - sorted.size() / 20;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(kept), sorted.end());
        need = std::max(need, sorted[kept]);
    }
    const ColumnSpec& description = columnSpecs[static_cast<std::size_t>(HistoryTableModel::description)];
    need = std::min(std::max(need, widestChipNeed_), description.maximum);
    if (need != descriptionNeed_) {
        descriptionNeed_ = need;
        emit preferredWidthChanged();
    }
}

int HistoryTableView::preferredWidth() const {
    double others = 0;
    for (const int column : {HistoryTableModel::commit, HistoryTableModel::author, HistoryTableModel::date}) {
        others += columnWidth(column);
    }
    // A graph of the user's width counts as it is, any other at its natural width.
    const double graph = manualGraphWidth_ ? columnWidth(HistoryTableModel::graph) : naturalGraphWidth();
    const int scrollBar =
        verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            ? 0
            : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int chrome = scrollBar + 2 * frameWidth();
    int preferred = static_cast<int>(std::ceil(descriptionNeed_ + graph + others)) + chrome;
    const double needed = graphWidthShowingEveryLane();
    if (!manualGraphWidth_ && needed > minimumGraphWidth) {
        // The fitted graph leaves the Description column half of the table: every lane shows only
        // where the other half holds them and the text columns.
        preferred = std::max(preferred, static_cast<int>(std::ceil(2 * (needed + others + chrome))));
    }
    return preferred;
}

void HistoryTableView::forgetSubjectAdvance(int row) {
    if (static_cast<std::size_t>(row) < subjectAdvances_.size()) {
        subjectAdvances_[static_cast<std::size_t>(row)] = unmeasured;
    }
}

std::optional<double> HistoryTableView::sampledSubjectAdvance(int row, const QString& subject) {
    const int sampled = std::min(model_->rowCount(), widthSampleRows);
    if (row < 0 || row >= sampled) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(row);
    if (subjectAdvances_.size() <= index) {
        subjectAdvances_.resize(static_cast<std::size_t>(sampled), unmeasured);
    }
    double& advance = subjectAdvances_[index];
    if (advance == unmeasured) {
        advance = HistoryCommitGeometry::subjectAdvance(subject, density_);
    }
    return advance;
}

int HistoryTableView::resizedRowCount() const {
    int count = 0;
    const int common = static_cast<int>(commonRowHeight());
    for (int row = 0; row < model_->rowCount(); ++row) {
        count += rowHeight(row) != common ? 1 : 0;
    }
    return count;
}

void HistoryTableView::updateGraphColumn() {
    const double width =
        manualGraphWidth_ ? std::max(minimumGraphWidth, *manualGraphWidth_) : fittedGraphWidth();
    resizingColumns_ = true;
    setColumnWidth(HistoryTableModel::graph, static_cast<int>(width));
    resizingColumns_ = false;
    appliedGraphWidth_ = width;
    const std::int64_t lanes = model_->maximumLaneCount();
    const double needed = graphWidthShowingEveryLane();
    const QString lanesText =
        lanes == 1 ? qtText(HistoryTableText::oneLane) : qtText(HistoryTableText::lanes).arg(lanes);
    QString title = QStringLiteral("Graph");
    if (needed > width) {
        title = width >= 80 ? QStringLiteral("Graph \u203A") : QStringLiteral("Graph");
    } else if (lanes >= 9) {
        title = lanesText;
    }
    model_->setGraphTitle(title, needed > width ? lanesText + QStringLiteral(". ") +
                                                      qtText(HistoryTableText::graphHidden)
                                                : lanesText);
    fitDescriptionColumn();
    // The preferred width counts the graph whole, or at the width the user gave it.
    const double preferredGraph = manualGraphWidth_ ? width : naturalGraphWidth();
    if (preferredGraph != preferredGraphWidth_) {
        preferredGraphWidth_ = preferredGraph;
        emit preferredWidthChanged();
    }
}

void HistoryTableView::revealGraphColumn() {
    const double natural = naturalGraphWidth();
    if (columnWidth(HistoryTableModel::graph) < natural) {
        manualGraphWidth_ = natural;
        updateGraphColumn();
    }
    scrollToColumn(HistoryTableModel::graph);
}

void HistoryTableView::revealDescriptionColumn() {
    scrollToColumn(HistoryTableModel::description);
}

void HistoryTableView::fitDescriptionColumn() {
    if (resizingColumns_) {
        return;
    }
    const double content = viewport()->width();
    if (content <= 0) {
        return;
    }
    const double graph = columnWidth(HistoryTableModel::graph);
    const double others = columnWidth(HistoryTableModel::commit) + columnWidth(HistoryTableModel::author) +
                          columnWidth(HistoryTableModel::date);
    // The Description column takes what the other columns leave, so that all of them fit side by side;
    // only below its minimum does a horizontal scroll bar appear.
    const ColumnSpec& description = columnSpecs[static_cast<std::size_t>(HistoryTableModel::description)];
    const double target = std::clamp(content - graph - others, description.minimum, description.maximum);
    if (std::abs(target - columnWidth(HistoryTableModel::description)) > 0.5) {
        resizingColumns_ = true;
        setColumnWidth(HistoryTableModel::description, static_cast<int>(target));
        resizingColumns_ = false;
        if (model_->rowCount() > 0) {
            measureRows(0, model_->rowCount() - 1, true);
        }
    }
}

void HistoryTableView::enforceColumnLimits(int logicalIndex, int /*oldSize*/, int newSize) {
    if (logicalIndex < 0 || logicalIndex >= HistoryTableModel::numberOfColumns) {
        return;
    }
    const ColumnSpec& spec = columnSpecs[static_cast<std::size_t>(logicalIndex)];
    const double clamped = std::clamp(static_cast<double>(newSize), spec.minimum, spec.maximum);
    if (static_cast<int>(clamped) != newSize) {
        // Re-entered once with the clamped width, which then stands.
        horizontalHeader()->resizeSection(logicalIndex, static_cast<int>(clamped));
        return;
    }
    if (resizingColumns_) {
        return;
    }
    if (logicalIndex == HistoryTableModel::graph && std::abs(newSize - appliedGraphWidth_) > 0.5) {
        manualGraphWidth_ = appliedGraphWidth_ = newSize;
        updateGraphColumn();
        emit preferredWidthChanged();
    } else if (logicalIndex == HistoryTableModel::description) {
        if (model_->rowCount() > 0) {
            measureRows(0, model_->rowCount() - 1, true);
        }
    } else if (logicalIndex != HistoryTableModel::graph) {
        if (!manualGraphWidth_) {
            updateGraphColumn();
        }
        emit preferredWidthChanged();
    }
}

void HistoryTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (!manualGraphWidth_ && std::abs(fittedGraphWidth() - columnWidth(HistoryTableModel::graph)) > 0.5) {
        updateGraphColumn();
    }
    fitDescriptionColumn();
    requestMoreIfNeeded();
}

void HistoryTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    requestMoreIfNeeded();
}

void HistoryTableView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (!isApplyingState_ && dy != 0) {
        // The user's own scrolling supersedes a saved anchor not restored yet: the anchor the store
        // then holds is the one reported here, and restoring it would pull the rows back under the user.
        didRestoreScrollAnchor_ = true;
        if (actions_.scrollAnchorChanged) {
            actions_.scrollAnchorChanged(topCommit());
        }
    }
}

void HistoryTableView::requestMoreIfNeeded() {
    const int count = model_->rowCount();
    if (!actions_.loadMore || isApplyingState_) {
        return;
    }
    // A table not on screen, or not laid out yet, shows no rows: its last row in view means nothing.
    const int height = viewport()->height();
    if (!isVisible() || height <= 0 || count == 0) {
        return;
    }
    int last = rowAt(height - 1);
    if (last < 0) {
        // Past the rows: only when they end above the bottom of the viewport is the last one in view.
        const int rowsEnd = rowViewportPosition(count - 1) + rowHeight(count - 1);
        if (rowsEnd > height) {
            return;
        }
        last = count - 1;
    }
    // With End held, the next page is asked for as soon as one arrives, not at the key's next repeat:
    // Git's walk then never waits on the repeat rate, nor on the pause before the first repeat.
    if (last >= count - loadMoreDistance || isEndHeld_) {
        actions_.loadMore(count);
    }
}

std::optional<GitObjectID> HistoryTableView::topCommit() const {
    const int row = rowAt(1);
    if (row < 0 || row >= model_->rowCount()) {
        return std::nullopt;
    }
    return model_->objectIDAt(row);
}

std::optional<CommitSummary> HistoryTableView::selectedCommit() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() != 1 || rows.front().row() < 0 || rows.front().row() >= model_->rowCount()) {
        return std::nullopt;
    }
    return model_->commitAt(rows.front().row());
}

void HistoryTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (isApplyingState_) {
        return;
    }
    if (details_) {
        details_->close();
    }
    if (actions_.select) {
        actions_.select(selectedCommit(), isKeyHeld_);
    }
}

QModelIndex HistoryTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = model_->rowCount();
    if (rows == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    switch (action) {
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        // A row is the unit here: moving between its cells would only scroll the columns.
        break;
    default: {
        const QModelIndex moved = QTableView::moveCursor(action, modifiers);
        row = moved.isValid() ? moved.row() : row;
        break;
    }
    }
    return model_->index(row, HistoryTableModel::description);
}

void HistoryTableView::paintEvent(QPaintEvent* event) {
    layOutShownRows();
    QTableView::paintEvent(event);
}

void HistoryTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.isValid()) {
        // Whatever the hint, the rows shown with the row lie within a viewport's height of it: laid out
        // first, they place it where the hint says.
        const int reach = viewport()->height() / static_cast<int>(commonRowHeight()) + 1;
        layOutRows(index.row() - reach, index.row() + reach);
    }
    QScrollBar* sideways = horizontalScrollBar();
    const int kept = sideways->value();
    QTableView::scrollTo(index, hint);
    if (sideways->value() != kept) {
        sideways->setValue(kept);
    }
}

void HistoryTableView::keyPressEvent(QKeyEvent* event) {
    // A key held down sends repeated presses (each with a release of its own, also marked as a repeat)
    // and one plain release when it is let go.
    isKeyHeld_ = event->isAutoRepeat();
    isEndHeld_ = event->key() == Qt::Key_End;
    // The item view's own Copy would copy a cell's text; here Copy is the commit's full ID.
    if (event->matches(QKeySequence::Copy)) {
        copySelectedCommitHash();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            focusReviewForSelection();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            checkoutSelectedCommit();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void HistoryTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    // A double click on a row checks its commit out, as Return does; its first click selected the row.
    // On the description's info mark, a chip or "Read full subject…" the first click opened the details,
    // which the second one closes again.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() &&
        !(index.column() == HistoryTableModel::description &&
          descriptionDelegate_->opensDetailsAt(QRectF(visualRect(index)), index.row(), event->position()))) {
        const QModelIndexList selected = selectionModel()->selectedRows();
        if (selected.size() == 1 && selected.front().row() == index.row()) {
            checkoutSelectedCommit();
        }
    }
    event->accept();
}

void HistoryTableView::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        isEndHeld_ = false;
        restSelection();
    }
    QTableView::keyReleaseEvent(event);
}

void HistoryTableView::focusOutEvent(QFocusEvent* event) {
    // A key let go after the keyboard moved elsewhere sends its release elsewhere.
    isEndHeld_ = false;
    restSelection();
    QTableView::focusOutEvent(event);
}

void HistoryTableView::restSelection() {
    if (!isKeyHeld_) {
        return;
    }
    isKeyHeld_ = false;
    if (actions_.selectionRested) {
        actions_.selectionRested();
    }
}

void HistoryTableView::focusReviewForSelection() {
    if (selectedCommit() && actions_.focusReview) {
        actions_.focusReview();
    }
}

void HistoryTableView::checkoutSelectedCommit() {
    if (const auto commit = selectedCommit(); commit && actions_.checkout) {
        actions_.checkout(*commit);
    }
}

void HistoryTableView::copySelectedCommitHash() {
    if (const auto commit = selectedCommit()) {
        QApplication::clipboard()->setText(QString::fromStdString(commit->objectID.text().str()));
    }
}

void HistoryTableView::showDetailsForSelectedRow() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() == 1) {
        presentDetails(rows.front().row());
    }
}

void HistoryTableView::presentDetails(int row) {
    if (row >= 0 && row < model_->rowCount()) {
        presentDetails(model_->commitAt(row), model_->labelsAt(row));
    }
}

void HistoryTableView::presentDetails(const CommitSummary& commit,
                                      const std::vector<HistoryReferenceLabel>& labels) {
    if (details_) {
        details_->close();
    }
    auto* details = new HistoryCommitDetails(commit, detailsReferences(labels), this);
    details_ = details;
    // Beside the commit's description cell while any of it is in view, else beside the table.
    const int row = model_->rowOf(commit.objectID);
    const QRect cell = row >= 0 ? visualRect(model_->index(row, HistoryTableModel::description)) : QRect();
    if (!cell.intersected(viewport()->rect()).isEmpty()) {
        details->popUp(QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()), screen());
    } else {
        details->popUp(this);
    }
}

QMenu* HistoryTableView::contextMenuForRow(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("vandrel.history.menu"));
    if (row < 0 || row >= model_->rowCount()) {
        return menu;
    }
    const CommitSummary commit = model_->commitAt(row);
    QPointer<HistoryTableView> table(this);
    // The commit and its references as the menu was opened for them, wherever the row is by then.
    menu->addAction(qtText(HistoryTableText::showDetails), [table, commit, labels = model_->labelsAt(row)] {
        if (table) {
            table->presentDetails(commit, labels);
        }
    });
    menu->addSeparator();
    const auto copy = [menu](std::string_view title, const char* name, QString value) {
        QAction* action =
            menu->addAction(qtText(title), [value] { QApplication::clipboard()->setText(value); });
        action->setObjectName(QString::fromLatin1(name));
    };
    copy(HistoryTableText::copyHash, "vandrel.commit.copyHash",
         QString::fromStdString(commit.objectID.text().str()));
    copy(HistoryTableText::copyShortHash, "vandrel.commit.copyShortHash",
         QString::fromStdString(commit.objectID.abbreviated()));
    copy(HistoryTableText::copySubject, "vandrel.commit.copySubject", QString::fromStdString(commit.subject));
    menu->addSeparator();
    QAction* tag = menu->addAction(qtText(HistoryTableText::createTag), [table, commit] {
        if (table && table->actions_.createTag) {
            table->actions_.createTag(commit);
        }
    });
    tag->setObjectName(QStringLiteral("vandrel.history.createTag"));
    tag->setToolTip(QStringLiteral("Create a tag at commit %1. Choose whether to push it in the preview.")
                        .arg(QString::fromStdString(commit.objectID.abbreviated())));
    menu->addAction(qtText(HistoryTableText::compareWith), [table, commit] {
        if (table && table->actions_.compareWith) {
            table->actions_.compareWith(commit);
        }
    });
    menu->addSeparator();
    menu->addAction(qtText(HistoryTableText::showCommitText), [table] {
        if (table) {
            table->revealDescriptionColumn();
        }
    });
    menu->addAction(qtText(HistoryTableText::showCommitGraph), [table] {
        if (table) {
            table->revealGraphColumn();
        }
    });
    return menu;
}

AccessibleActionList
HistoryTableView::commitAccessibilityActions(const std::optional<CommitSummary>& commit) {
    // The commands look their commit up when they run, and do nothing once it has left the list.
    const auto rowOf = [table = QPointer(this),
                        id = commit ? std::optional(commit->objectID) : std::nullopt] {
        return table && id ? table->model_->rowOf(*id) : -1;
    };
    // Space and Return work on the selected commit, as after a click on its row.
    const auto selecting = [table = QPointer(this), rowOf](void (HistoryTableView::*command)()) {
        return [table, rowOf, command] {
            const int row = rowOf();
            if (row < 0) {
                return;
            }
            const QModelIndexList selected = table->selectionModel()->selectedRows();
            if (selected.size() != 1 || selected.front().row() != row) {
                table->selectionModel()->setCurrentIndex(
                    table->model_->index(row, HistoryTableModel::description),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            (table.data()->*command)();
        };
    };
    AccessibleActionList actions{
        {.name = qtText(HistoryTableText::showDetails),
         .trigger =
             [table = QPointer(this), rowOf] {
                 if (const int row = rowOf(); row >= 0) {
                     table->presentDetails(row);
                 }
             }},
        {.name = qtText(HistoryTableText::focusReview),
         .trigger = selecting(&HistoryTableView::focusReviewForSelection)},
        {.name = qtText(HistoryTableText::checkOut),
         .trigger = selecting(&HistoryTableView::checkoutSelectedCommit)},
    };
    AccessibleActionList copies = CommitCopyActions::accessibilityActions(
        commit ? std::optional(CommitCopyTarget{*commit}) : std::nullopt);
    std::move(copies.begin(), copies.end(), std::back_inserter(actions));
    return actions;
}

AccessibleItem HistoryTableView::accessibleCell(const QModelIndex& index) {
    AccessibleItem item;
    const int row = index.row();
    if (row < 0 || row >= model_->rowCount()) {
        return item;
    }
    const CommitSummary commit = model_->commitAt(row);
    const GitObjectID& id = commit.objectID;
    item.actions = commitAccessibilityActions(commit);
    if (index.column() == HistoryTableModel::graph) {
        const std::size_t parents = commit.parentIDs.size();
        item.role = QAccessible::Graphic;
        item.value = model_->isHEAD(row)
                         ? qtText(HistoryTableText::currentCheckout).arg(qtText(id.text().view()))
                         : QString();
        item.description = parents < 2 ? qtText(HistoryTableText::graphHelp)
                                       : qtText(HistoryTableText::mergeHelp).arg(parents);
    } else if (index.column() == HistoryTableModel::description) {
        const std::vector<HistoryReferenceLabel>& labels = model_->labelsAt(row);
        QStringList descriptions;
        for (const HistoryReferenceLabel& label : labels) {
            descriptions << QString::fromStdString(label.accessibilityDescription());
        }
        item.value = descriptions.join(QStringLiteral(", "));
        // The chips as the cell draws them now; each opens the details as a click on it does.
        const HistoryDescriptionDelegate::ChipFrames frames =
            descriptionDelegate_->chipFrames(QRectF(visualRect(index)), row);
        const auto chip = [table = QPointer(this), id](std::optional<std::size_t> shown) {
            return [table, id, shown]() -> QRect {
                const int at = table ? table->model_->rowOf(id) : -1;
                if (at < 0) {
                    return {};
                }
                const HistoryDescriptionDelegate::ChipFrames now = table->descriptionDelegate_->chipFrames(
                    QRectF(table->visualRect(table->model_->index(at, HistoryTableModel::description))), at);
                if (!shown) {
                    return now.overflow ? now.overflow->toAlignedRect() : QRect();
                }
                return *shown < now.chips.size() ? now.chips[*shown].toAlignedRect() : QRect();
            };
        };
        const AccessibleActionList press{
            {.name = QAccessibleActionInterface::pressAction(), .trigger = [table = QPointer(this), id] {
                 if (const int at = table ? table->model_->rowOf(id) : -1; at >= 0) {
                     table->presentDetails(at);
                 }
             }}};
        for (std::size_t shown = 0; shown < frames.chips.size(); ++shown) {
            item.children.push_back({.role = QAccessible::Button,
                                     .name = qtText(HistoryTableText::showReferences)
                                                 .arg(descriptions[static_cast<qsizetype>(shown)]),
                                     .rect = chip(shown),
                                     .actions = press});
        }
        if (frames.overflow) {
            item.children.push_back({.role = QAccessible::Button,
                                     .name = qtText(HistoryTableText::showAllReferences).arg(labels.size()),
                                     .rect = chip(std::nullopt),
                                     .actions = press});
        }
    }
    return item;
}

void HistoryTableView::scrollToColumn(int column) {
    horizontalScrollBar()->setValue(columnViewportPosition(column) + horizontalScrollBar()->value());
}

} // namespace vandrel

#include "moc_HistoryTableView.cpp"
