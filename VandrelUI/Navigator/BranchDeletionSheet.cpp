/*
 * Shows the review in which branches are deleted: a single branch locally, on its remote or both,
 * or a clean-up list of Gone branches. RepositoryBranchDeletionStore holds the state; the widgets
 * pass each action to it, and refresh then redraws from it, so a refused request is undone on
 * screen. BranchDeletionPresenter opens a sheet when the store starts presenting, and refresh
 * closes it when the store stops. In clean-up mode the candidates become rows of a two-level
 * model, and a delegate measures, paints and hit-tests them from one list of lines. Results
 * replace the review once the store has them.
 */
#include "VandrelUI/Navigator/BranchDeletionSheet.hpp"

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <unordered_map>

namespace vandrel {

// Named, not anonymous: BranchDeletionCandidateDelegate::Line has linkage, and so must the types of its
// members.
namespace branch_deletion_sheet {

// ---- texts ----

enum class SheetTextStyle {
    // The body styles keep the parent's font size, while callout, caption and headline scale it.
    // The Mono styles take the system's fixed-width font in place of the parent's family. The
    // factors are in sheetFont.
    body,
    bodyMedium,
    bodySemibold,
    callout,
    calloutMono,
    calloutSemibold,
    caption,
    captionMono,
    headline
};

// One text with its look, turned into a QLabel by sheetLabel or drawn by the candidate delegate,
// which ignores selectable. Many places fill it by position, so the order of the fields matters:
// {text, calloutMono, false, true} is selectable and not dimmed, and swapping the two flags would
// still compile.
struct SheetText {
    QString text;
    SheetTextStyle style = SheetTextStyle::body;
    bool secondary = false;
    bool selectable = false;
};

} // namespace branch_deletion_sheet

namespace {

using branch_deletion_sheet::SheetText;
using branch_deletion_sheet::SheetTextStyle;

// Derives each style from the font it is given, so the sheet follows the user's font size. With a
// base of 10 points, callout is 9.5, caption 8.5 and headline 11.
QFont sheetFont(SheetTextStyle style, QFont base) {
    // pointSizeF is -1 for a font whose size was set in pixels; the scaled styles then count from
    // 10 points, while the body styles keep the pixel size.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    const auto sized = [&](QFont font, qreal factor) {
        font.setPointSizeF(size * factor);
        return font;
    };
    // Starts from the system's fixed-width font, so only the size is taken over from the base; its
    // family and weight are not.
    const auto mono = [&](qreal factor) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(size * factor);
        return font;
    };
    switch (style) {
    case SheetTextStyle::body:
        return base;
    case SheetTextStyle::bodyMedium:
        base.setWeight(QFont::Medium);
        return base;
    case SheetTextStyle::bodySemibold:
        base.setWeight(QFont::DemiBold);
        return base;
    case SheetTextStyle::callout:
        return sized(base, 0.95);
    case SheetTextStyle::calloutMono:
        return mono(0.95);
    case SheetTextStyle::calloutSemibold:
        base.setWeight(QFont::DemiBold);
        return sized(base, 0.95);
    case SheetTextStyle::caption:
        return sized(base, 0.85);
    case SheetTextStyle::captionMono:
        return mono(0.85);
    case SheetTextStyle::headline:
        base.setWeight(QFont::DemiBold);
        return sized(base, 1.1);
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return base;
}

// The one place where the sheet's styled labels are made. Plain text is forced because QLabel
// otherwise guesses, and a branch or remote name that looks like HTML would be rendered as such.
// Labels wrap by default; callers that need a single line turn that off afterwards.
QLabel* sheetLabel(const SheetText& text, QWidget* parent, const char* objectName = nullptr) {
    auto* made = new QLabel(text.text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setFont(sheetFont(text.style, parent->font()));
    if (text.secondary) {
        // Dimmed through a palette role instead of a fixed colour, so the label follows a change
        // between light and dark.
        made->setForegroundRole(QPalette::PlaceholderText);
    }
    if (text.selectable) {
        made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (objectName != nullptr) {
        made->setObjectName(QString::fromLatin1(objectName));
    }
    return made;
}

QLabel* sheetLabel(SheetTextStyle style, QWidget* parent, const char* objectName, bool selectable = false,
                   bool secondary = false) {
    // For labels that start empty and get their text from one of the refresh methods.
    return sheetLabel(SheetText{.text = {}, .style = style, .secondary = secondary, .selectable = selectable},
                      parent, objectName);
}

// Names, paths and object IDs of the repository, as the sheet shows them.
QString dataText(std::string_view text) {
    return visibleName(text);
}

// Sentences of the review and of Git, as the sheet shows them: the names set into them keep their
// isolates, and any other reordering control is shown.
QString sentenceText(std::string_view text) {
    return visibleSentence(text);
}

// A titled section: the title (callout, semibold) above its content, spacing 6.
QVBoxLayout* sheetSection(const QString& title, QWidget* box) {
    // The layout is installed on the box, so the box must not have one yet. The caller adds the
    // content to the returned column, below the title.
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sheetLabel(SheetText{.text = title, .style = SheetTextStyle::calloutSemibold}, box));
    return column;
}

QFrame* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Empties a column before its rows are built again. takeAt hands over the layout item, which is
// deleted here, while the widget goes when control returns to the event loop. Each row has to be a
// single widget: for a nested layout only the layout would be deleted, and its widgets would stay
// behind in the parent.
void clearColumn(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
}

QString referenceShortText(const GitReferenceName& reference) {
    return dataText(branchDeletionShortName(reference.text()));
}

// Shown in the viewer's local time. The order of the date's parts is fixed, with month names from
// the locale, while the time follows the locale's own short format.
QString tipDateText(const Date& date) {
    const QDateTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.unixSeconds()));
    const QLocale locale;
    return locale.toString(time.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// What a comparison says of the branch, in the order the sheet shows it.
std::vector<SheetText> branchComparisonTexts(const BranchDeletionItem& item) {
    std::vector<SheetText> texts;
    // Without a comparison the text says that nothing is known, so that silence is not read as
    // nothing to lose. No other line is added, since each of them needs the comparison.
    if (!item.comparison) {
        texts.push_back(
            {QStringLiteral("Commit comparisons are unavailable. Unknown does not mean there are no "
                            "unpublished commits.")});
        return texts;
    }
    const BranchDeletionComparison& comparison = *item.comparison;
    // A count is given only when both the upstream and the number are there. If the upstream is
    // known but the number is not, the text says Unknown and the upstream's name still follows
    // below.
    if (comparison.upstreamReference && comparison.commitsNotInUpstream) {
        // The number goes in before the name. arg replaces the lowest marker left in the string,
        // so a branch name containing something like %1 is inserted last and never filled in
        // itself. One commit gives "1 commit is not in ...", zero and the rest the plural.
        texts.push_back({(*comparison.commitsNotInUpstream == 1 ? QStringLiteral("%1 commit is not in %2.")
                                                                : QStringLiteral("%1 commits are not in %2."))
                             .arg(*comparison.commitsNotInUpstream)
                             .arg(isolated(referenceShortText(*comparison.upstreamReference)))});
        texts.push_back(
            {QStringLiteral("Comparison uses the locally known upstream, not a live remote check."),
             SheetTextStyle::caption, true});
    } else {
        texts.push_back(
            {QStringLiteral("Unpublished commits: Unknown \u2014 the upstream is missing or unavailable.")});
    }
    if (comparison.upstreamReference) {
        texts.push_back(
            {dataText(comparison.upstreamReference->text()), SheetTextStyle::calloutMono, false, true});
    }
    if (comparison.upstreamOID) {
        texts.push_back(
            {dataText(comparison.upstreamOID->rawValue), SheetTextStyle::captionMono, false, true});
    }
    // The checkout's object ID decides whether there is anything to compare with. The reference
    // may be missing while the ID is known, and the checkout is then named as a detached HEAD.
    if (comparison.headOID) {
        texts.push_back({comparison.mergedIntoHEAD
                             ? QStringLiteral("Reachable from the current checkout:")
                             : QStringLiteral("Not reachable from the current checkout:")});
        texts.push_back({comparison.headReference ? dataText(comparison.headReference->text())
                                                  : QStringLiteral("Detached HEAD"),
                         SheetTextStyle::body, false, true});
        texts.push_back({dataText(comparison.headOID->rawValue), SheetTextStyle::captionMono, false, true});
    } else {
        texts.push_back({QStringLiteral("Current-checkout comparison is unavailable.")});
    }
    texts.push_back(
        {QStringLiteral("Ancestry alone does not determine whether a pull request was squash-merged or "
                        "rebased."),
         SheetTextStyle::caption, true});
    // This is a separate count from the upstream one: it concerns what the other branches, tags
    // and HEAD would still hold after the whole selection is deleted. Zero adds no line.
    if (comparison.uniqueCommitCount >= 1) {
        texts.push_back(
            {(comparison.uniqueCommitCount == 1
                  ? QStringLiteral("%1 commit is not retained by the other public branches, tags, or HEAD "
                                   "after this selection.")
                  : QStringLiteral("%1 commits are not retained by the other public branches, tags, or HEAD "
                                   "after this selection."))
                 .arg(comparison.uniqueCommitCount)});
    }
    return texts;
}

// A non-null result means that the step was not part of the request. addStepOutcome then prints
// nothing, and refreshResults leaves out the remote target's lines.
const BranchDeletionStepOutcome::NotRequested* isNotRequestedStep(const BranchDeletionStepOutcome& outcome) {
    return std::get_if<BranchDeletionStepOutcome::NotRequested>(&outcome.value);
}

// The status word and the message of an outcome that was requested.
std::pair<QString, std::optional<std::string>> stepOutcomeTexts(const BranchDeletionStepOutcome& outcome) {
    using O = BranchDeletionStepOutcome;
    // Exactly one alternative is held, so the order of these checks does not matter. Deleted
    // carries no message, and the other three hand theirs on for display. A step that was not
    // requested falls through to an empty pair, which is why addStepOutcome filters it out first.
    if (std::holds_alternative<O::Deleted>(outcome.value)) {
        return {QStringLiteral("Deleted"), std::nullopt};
    }
    if (const auto* step = std::get_if<O::NotDeleted>(&outcome.value)) {
        return {QStringLiteral("Not deleted"), step->message};
    }
    if (const auto* step = std::get_if<O::NotAttempted>(&outcome.value)) {
        return {QStringLiteral("Not attempted"), step->message};
    }
    if (const auto* step = std::get_if<O::Unknown>(&outcome.value)) {
        return {QStringLiteral("Unconfirmed"), step->message};
    }
    return {};
}

// One step of a result row; nothing for a step that was not requested.
void addStepOutcome(QVBoxLayout* column, QWidget* parent, const QString& location,
                    const BranchDeletionStepOutcome& outcome) {
    if (isNotRequestedStep(outcome) != nullptr) {
        return;
    }
    const auto [status, message] = stepOutcomeTexts(outcome);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("vandrel.branchDeletion.outcome"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(sheetLabel(SheetText{.text = location, .style = SheetTextStyle::bodyMedium}, box));
    // The stretch gives the status the rest of the line, so the location keeps its own width and
    // the status stands directly after it.
    line->addWidget(sheetLabel(SheetText{.text = status}, box), 1);
    stack->addLayout(line);
    if (message) {
        // The message can quote Git's output, so it is redacted before it is shown. Redaction
        // comes first so that it works on the raw message and not on the form prepared for
        // display.
        stack->addWidget(sheetLabel(SheetText{.text = sentenceText(SensitiveDataRedactor::redact(*message)),
                                              .style = SheetTextStyle::callout,
                                              .selectable = true},
                                    box));
    }
    column->addWidget(box);
}

// Re-lays its rows out when its width changes, so that wrapped texts take their new height.
class BranchCandidateTree final : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // Row heights depend on the width alone, so a change of height needs no new layout. QTreeView
    // keeps the heights it measured, and without this a narrower sheet would cut off texts that
    // now wrap onto more lines.
    void resizeEvent(QResizeEvent* event) override {
        QTreeView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) {
            scheduleDelayedItemsLayout();
        }
    }
};

// The padding above and below a row's lines. sizeHint, paint and disclosureRect all count with
// these four values, so a distance changed in only one of them would shift the drawn text away
// from its click area or its row height.
constexpr int candidateRowPadding = 6;
constexpr int candidateLineSpacing = 6;
constexpr int candidateCheckboxGap = 6;
// Serves both as the indent of the "Review details" line and as the tree's indentation, so an open
// details row starts at the same left edge as the line that opened it.
constexpr int candidateDetailsIndent = 20;

// One half of the results' totals line: "1 local branch deleted", "0 remote branches deleted".
QString deletedBranchesText(std::int64_t count, const char* kind) {
    return QStringLiteral("%1 %2 %3 deleted")
        .arg(count)
        .arg(QLatin1String(kind))
        .arg(count == 1 ? QStringLiteral("branch") : QStringLiteral("branches"));
}

} // namespace

// ---- candidate model ----

BranchDeletionCandidateModel::BranchDeletionCandidateModel(QObject* parent) : QAbstractItemModel(parent) {}

// Replaces the rows in one of three ways: a reset if the list of references differs, an in-place
// update if only the contents do, nothing if they are equal. Ticking one box in a long list thus
// keeps the scroll position and the open rows, while a new search result resets the tree.
void BranchDeletionCandidateModel::setRows(std::vector<Row> rows) {
    const bool sameReferences =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const Row& a, const Row& b) { return a.candidate.reference == b.candidate.reference; });
    // The sizes were compared before std::equal, which would otherwise read past the end of the
    // shorter list. References must match in order too, so a mere reordering also resets.
    if (!sameReferences) {
        // A reset closes the tree's open rows; the sheet's modelReset handler opens again those it
        // remembers.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Collected before rows_ is overwritten, as the old contents are gone afterwards.
    std::vector<int> changed;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!(rows[row] == rows_[row])) {
            changed.push_back(static_cast<int>(row));
        }
    }
    if (changed.empty()) {
        return;
    }
    // Rows change height with their selection: lay them out again, keeping what is open.
    emit layoutAboutToBeChanged();
    // Row numbers still mean the same branches here, so persistent indexes, such as the tree's
    // open rows, stay valid without being remapped.
    rows_ = std::move(rows);
    emit layoutChanged();
    for (const int row : changed) {
        // Each changed candidate is announced together with its details row, since a selection
        // alters the text of both. The indexes are made after the swap, so they refer to the new
        // rows.
        const QModelIndex top = index(row, 0);
        emit dataChanged(top, top);
        const QModelIndex details = index(0, 0, top);
        emit dataChanged(details, details);
    }
}

// Maps either level to its candidate, so callers need not tell the two apart. The pointer goes
// into rows_ and holds only until the next setRows that changes something. An invalid or outdated
// index gives null.
const BranchDeletionCandidateModel::Row* BranchDeletionCandidateModel::rowAt(const QModelIndex& index) const {
    if (!index.isValid()) {
        return nullptr;
    }
    const std::size_t row = isDetails(index) ? index.internalId() - 1 : static_cast<std::size_t>(index.row());
    return row < rows_.size() ? &rows_[row] : nullptr;
}

// The tree has two levels: candidates at the root, and exactly one details row under each. The
// internal id tells them apart: 0 for a candidate, the parent's row plus 1 for details. The
// details of row 3 therefore carry id 4, and those of row 0 carry 1, not the 0 reserved for
// candidates.
QModelIndex BranchDeletionCandidateModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        return static_cast<std::size_t>(row) < rows_.size() ? createIndex(row, 0, quintptr{0})
                                                            : QModelIndex();
    }
    // Details have no children, and a candidate has only the child at row 0.
    if (isDetails(parent) || row != 0) {
        return {};
    }
    return createIndex(0, 0, static_cast<quintptr>(parent.row()) + 1);
}

// Reverses the encoding made in index(): details with id 4 belong to row 3. Candidates sit at the
// root and have no parent.
QModelIndex BranchDeletionCandidateModel::parent(const QModelIndex& child) const {
    if (!isDetails(child)) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

// Every candidate reports one child, selected or not, because its details exist even while closed.
// Details report none, which ends the tree.
int BranchDeletionCandidateModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(rows_.size());
    }
    return isDetails(parent) ? 0 : 1;
}

int BranchDeletionCandidateModel::columnCount(const QModelIndex&) const {
    return 1;
}

// The delegate paints from the Row and not from these roles; they serve accessibility and the
// sheet's memory of open rows. An index without a row answers every role with an empty value.
QVariant BranchDeletionCandidateModel::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index);
    if (row == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return isDetails(index) ? QStringLiteral("Review details")
                                : referenceShortText(row->candidate.reference);
    case Qt::AccessibleTextRole:
        return isDetails(index) ? dataText(row->candidate.reference.text())
                                : QStringLiteral("Include local branch %1")
                                      .arg(isolated(referenceShortText(row->candidate.reference)));
    case Qt::CheckStateRole:
        // Only candidates can be ticked; an empty value here means no checkbox for the details
        // row.
        if (isDetails(index)) {
            return {};
        }
        return row->selected ? Qt::Checked : Qt::Unchecked;
    // The full reference, the same for a candidate and its details. The sheet uses it as the key
    // of its open rows, because a row number means another branch after a search.
    case referenceRole:
        return qtText(row->candidate.reference.text());
    default:
        return {};
    }
}

// ---- candidate delegate ----

struct BranchDeletionCandidateDelegate::Line {
    // One wrapped block of text in a row. Its style decides the font that it is measured and drawn
    // with, so both have to read it from here.
    SheetText text;
    // The lines of a candidate row stand beside its checkbox, under the name; its last opens the details.
    bool beside = false;
    // Marks the clickable line. disclosureRect walks down to it, and it gets the details indent in
    // place of the checkbox's.
    bool disclosure = false;
};

BranchDeletionCandidateDelegate::BranchDeletionCandidateDelegate(
    QTreeView* view, std::function<void(const GitReferenceName&, bool)> selection)
    : QStyledItemDelegate(view), view_(view), selection_(std::move(selection)) {}

std::vector<BranchDeletionCandidateDelegate::Line>
BranchDeletionCandidateDelegate::linesOf(const QModelIndex& index, const QStyleOptionViewItem&) const {
    // The one source of a row's text. sizeHint, paint and disclosureRect each call this and stack
    // the lines in the same way, so whatever changes the answer, here the row and its open state,
    // must also cause the tree to lay out again. Without a row the list is empty.
    const auto* model = qobject_cast<const BranchDeletionCandidateModel*>(index.model());
    const BranchDeletionCandidateModel::Row* row = model != nullptr ? model->rowAt(index) : nullptr;
    std::vector<Line> lines;
    if (row == nullptr) {
        return lines;
    }
    const BranchDeletionCandidate& candidate = row->candidate;
    if (!BranchDeletionCandidateModel::isDetails(index)) {
        lines.push_back({{referenceShortText(candidate.reference), SheetTextStyle::bodyMedium}, true});
        // Warnings belong to the deletion under review, so they appear only for a selected branch
        // whose review item has arrived. This is why ticking a box can make its row taller.
        if (row->selected && row->item) {
            if (row->item->requiresRiskAcknowledgement) {
                lines.push_back({{QStringLiteral("Review required: commits may not be retained elsewhere."),
                                  SheetTextStyle::caption},
                                 true});
            }
            for (const std::string& blocker : row->item->blockers) {
                lines.push_back({{sentenceText(blocker), SheetTextStyle::callout}, true});
            }
        }
        // The triangle points down while the details are open and right while they are closed; the
        // open state lives in the tree, not in the model.
        const bool open = view_->isExpanded(index);
        lines.push_back({{(open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) +
                              QStringLiteral("Review details"),
                          SheetTextStyle::callout},
                         false,
                         true});
        return lines;
    }
    lines.push_back({{dataText(candidate.reference.text())}});
    lines.push_back({{dataText(candidate.objectID.rawValue), SheetTextStyle::calloutMono}});
    if (candidate.subject) {
        lines.push_back({{dataText(*candidate.subject)}});
    }
    if (candidate.date) {
        lines.push_back({{tipDateText(*candidate.date), SheetTextStyle::caption, true}});
    }
    // A selected branch whose item is not there yet takes the other branch too, and reads as not
    // selected until the store delivers the item.
    if (row->selected && row->item) {
        for (SheetText& text : branchComparisonTexts(*row->item)) {
            lines.push_back({std::move(text)});
        }
    } else {
        lines.push_back({{QStringLiteral("Not selected for deletion."), SheetTextStyle::caption, true}});
    }
    return lines;
}

int BranchDeletionCandidateDelegate::textWidth(const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    const int depth = BranchDeletionCandidateModel::isDetails(index) ? 1 : 0;
    // When the tree asks for a size the rectangle may have no width yet, so the width is worked
    // out from the viewport. With a viewport of 600 and an indentation of 20, a candidate gets 600
    // and its details 580. This has to equal the width used for painting, or lines would wrap
    // differently from what was measured.
    const int available = option.rect.width() > 0 ? option.rect.width()
                                                  : view_->viewport()->width() - depth * view_->indentation();
    // Keeps at least 80 pixels, so that the width left after an indent stays usable in a very
    // narrow view.
    return std::max(available, 80);
}

// Centres the indicator on the name's first line, not on the whole row, which may hold several
// lines. With a line of 20 and an indicator of 14 it starts 6 + 3 = 9 pixels below the row's top.
// An indicator taller than the line is aligned to the line's top.
QRect BranchDeletionCandidateDelegate::checkboxRect(const QStyleOptionViewItem& option) const {
    QStyle* style = view_->style();
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, view_);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, view_);
    const int lineHeight = QFontMetrics(sheetFont(SheetTextStyle::bodyMedium, option.font)).height();
    return {option.rect.left(),
            option.rect.top() + candidateRowPadding + std::max(0, (lineHeight - height) / 2), width, height};
}

// Finds the clickable area by repeating the stacking that paint does: each line before it adds its
// wrapped height plus the spacing. With a single name line of 20 pixels the area starts 6 + 20 + 6
// = 32 below the row's top.
QRect BranchDeletionCandidateDelegate::disclosureRect(const QModelIndex& index,
                                                      const QStyleOptionViewItem& option) const {
    int top = option.rect.top() + candidateRowPadding;
    const int width = textWidth(option, index);
    const int checkbox = checkboxRect(option).width() + candidateCheckboxGap;
    for (const Line& line : linesOf(index, option)) {
        const int indent = line.beside ? checkbox : line.disclosure ? candidateDetailsIndent : 0;
        const QFontMetrics metrics(sheetFont(line.text.style, option.font));
        // The tall rectangle leaves the height open, so the text wraps by width alone and the
        // result is its real height.
        const int height =
            metrics.boundingRect(QRect(0, 0, width - indent, 100000), Qt::TextWordWrap, line.text.text)
                .height();
        if (line.disclosure) {
            // Only as wide as the words, plus a few pixels, so a click in the empty space to their
            // right does nothing.
            return {option.rect.left() + indent, top, metrics.horizontalAdvance(line.text.text) + 4, height};
        }
        top += height + candidateLineSpacing;
    }
    // A details row has no such line and gives an empty rectangle, which contains no point.
    return {};
}

// The height is the padding twice, every line's wrapped height, and the spacing between lines. Two
// lines of 20 and 18 pixels give 12 + 20 + 6 + 18 = 56.
QSize BranchDeletionCandidateDelegate::sizeHint(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    QStyleOptionViewItem measured = option;
    const int width = textWidth(option, index);
    measured.rect.setWidth(width);
    const int checkbox = checkboxRect(measured).width() + candidateCheckboxGap;
    int height = candidateRowPadding * 2;
    const std::vector<Line> lines = linesOf(index, option);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const Line& line = lines[at];
        const int indent = line.beside ? checkbox : line.disclosure ? candidateDetailsIndent : 0;
        const QFontMetrics metrics(sheetFont(line.text.style, option.font));
        height += metrics.boundingRect(QRect(0, 0, width - indent, 100000), Qt::TextWordWrap, line.text.text)
                      .height();
        // Spacing goes between lines only; after the last line the bottom padding already leaves
        // room.
        if (at + 1 < lines.size()) {
            height += candidateLineSpacing;
        }
    }
    return {width, height};
}

// Draws the whole row itself without calling the base class, so the checkbox, its focus mark and
// the divider all have to be drawn here. The painter is saved only after the check for a missing
// row, which keeps save and restore paired.
void BranchDeletionCandidateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const auto* model = qobject_cast<const BranchDeletionCandidateModel*>(index.model());
    const BranchDeletionCandidateModel::Row* row = model != nullptr ? model->rowAt(index) : nullptr;
    if (row == nullptr) {
        return;
    }
    painter->save();
    // A row is drawn as disabled when the store allows no edits as well as when the tree is
    // disabled; editorEvent refuses the toggle by the same flag of the row.
    const bool enabled = row->enabled && (option.state & QStyle::State_Enabled);
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const int width = textWidth(option, index);
    const QRect checkbox = checkboxRect(option);
    const bool details = BranchDeletionCandidateModel::isDetails(index);
    if (!details) {
        QStyleOptionButton box;
        box.rect = checkbox;
        box.state = (row->selected ? QStyle::State_On : QStyle::State_Off) |
                    (enabled ? QStyle::State_Enabled : QStyle::State_None);
        // With no base painting there is no focus frame around the row, so the indicator is the
        // place where keyboard users see which row Space will toggle.
        if ((option.state & QStyle::State_HasFocus) && view_->hasFocus()) {
            box.state |= QStyle::State_HasFocus;
        }
        box.palette = option.palette;
        view_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, view_);
    }
    int top = option.rect.top() + candidateRowPadding;
    for (const Line& line : linesOf(index, option)) {
        // The same choice of indent as in sizeHint and disclosureRect: beside the checkbox for
        // name and warnings, the details indent for the disclosure line, none for lines of a
        // details row.
        const int indent = line.beside       ? checkbox.width() + candidateCheckboxGap
                           : line.disclosure ? candidateDetailsIndent
                                             : 0;
        const QFont font = sheetFont(line.text.style, option.font);
        painter->setFont(font);
        painter->setPen(option.palette.color(
            group, line.text.secondary || line.disclosure ? QPalette::PlaceholderText : QPalette::Text));
        // Measured again with the same font, width and flags as in sizeHint, so the lines fill
        // exactly the height the row was given.
        const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, width - indent, 100000),
                                                             Qt::TextWordWrap, line.text.text);
        const QRect target(option.rect.left() + indent, top, width - indent, bounds.height());
        painter->drawText(target, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.text.text);
        top += bounds.height() + candidateLineSpacing;
    }
    // A divider closes each candidate, under its details when they are open; none after the last.
    const QModelIndex candidateIndex = details ? index.parent() : index;
    // Counted on the candidates even when the details are painted, as the details row's own number
    // is always 0.
    const bool last = candidateIndex.row() + 1 == model->rowCount();
    const bool closesCandidate = details || !view_->isExpanded(index);
    if (!last && closesCandidate) {
        painter->setPen(option.palette.color(QPalette::Active, QPalette::Mid));
        const int y = option.rect.bottom();
        // A details row starts one indentation further right. Taking it off again draws the line
        // from the candidate's left edge, so dividers look the same whether a candidate is open or
        // closed.
        const int left = details ? option.rect.left() - view_->indentation() : option.rect.left();
        painter->drawLine(left, y, option.rect.right(), y);
    }
    painter->restore();
}

bool BranchDeletionCandidateDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                  const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) {
    auto* candidates = qobject_cast<BranchDeletionCandidateModel*>(model);
    const BranchDeletionCandidateModel::Row* row = candidates != nullptr ? candidates->rowAt(index) : nullptr;
    // Details rows take no input, and an index without a row has nothing to act on. Returning
    // false leaves the event to the tree.
    if (row == nullptr || BranchDeletionCandidateModel::isDetails(index)) {
        return false;
    }
    const auto toggleSelection = [&] {
        if (row->enabled && selection_) {
            // The store decides; the row shows its answer when the store changes.
            selection_(row->candidate.reference, !row->selected);
        }
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const QPoint at = mouse->position().toPoint();
        // Stretches the click area from the checkbox to the row's right edge, at the checkbox's
        // height, so a click on the branch name ticks the box as a checkbox's label would. The
        // disclosure line lies below it.
        QRect name = checkboxRect(option);
        name.setRight(option.rect.right());
        const bool onCheckbox = name.contains(at);
        const bool onDisclosure = disclosureRect(index, option).contains(at);
        if (!onCheckbox && !onDisclosure) {
            return false;
        }
        // Acts on release only. Press and double-click inside the two areas are still reported as
        // handled, so the tree does nothing of its own with them.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (onCheckbox) {
                toggleSelection();
            } else {
                // Only the tree's open state changes. Its expanded and collapsed signals then
                // update the set the sheet remembers.
                view_->setExpanded(index, !view_->isExpanded(index));
            }
        }
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Space or Select toggles the current row from the keyboard. The key counts as handled
        // even when the row is disabled, so the tree does not use it for something else.
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            toggleSelection();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- sheet ----

BranchDeletionSheet::BranchDeletionSheet(RepositoryBranchDeletionStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    // Builds every widget of both modes and of the results once; refresh later only shows, hides
    // and fills them. From the top stand a title of fixed height, the scrolling body, and a footer
    // of fixed height, so the buttons stay in reach however long the review is.
    setObjectName(QStringLiteral("vandrel.branchDeletion.sheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 480);
    resize(800, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = sheetLabel(SheetTextStyle::headline, this, "vandrel.branchDeletion.title");
    title_->setContentsMargins(20, 0, 20, 0);
    title_->setFixedHeight(44);
    // The title has a fixed height of 44, in which a second line would have no room.
    title_->setWordWrap(false);
    layout->addWidget(title_);
    layout->addWidget(sheetDivider(this));

    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("vandrel.branchDeletion.body"));
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    // With the bar always there the content keeps its width when its height changes, so texts do
    // not wrap anew merely because a section appeared.
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(body_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // The results replace the review; the error stands first, above it, so that the top shows both.
    results_ = new QWidget(content);
    results_->setObjectName(QStringLiteral("vandrel.branchDeletion.results"));
    resultsColumn_ = new QVBoxLayout(results_);
    resultsColumn_->setContentsMargins(0, 0, 0, 0);
    resultsColumn_->setSpacing(16);
    // Results, error, single mode, clean-up, blockers and acknowledgement share one column.
    // refresh hides what does not apply, and hidden widgets take no space in a layout.
    column->addWidget(results_);

    error_ = new QWidget(content);
    error_->setObjectName(QStringLiteral("vandrel.branchDeletion.error"));
    auto* error = new QVBoxLayout(error_);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(8);
    error->addWidget(sheetLabel(SheetText{.text = QStringLiteral("\u26A0 Deletion needs review"),
                                          .style = SheetTextStyle::calloutSemibold},
                                error_));
    errorMessage_ = sheetLabel(SheetTextStyle::body, error_, "vandrel.branchDeletion.errorMessage", true);
    error->addWidget(errorMessage_);
    refreshPreview_ = new QPushButton(QStringLiteral("Refresh Preview"), error_);
    refreshPreview_->setObjectName(QStringLiteral("vandrel.branchDeletion.refreshPreview"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Return would press
    // it. Every button of this sheet turns that off, so Return in the search field triggers none
    // of them.
    refreshPreview_->setAutoDefault(false);
    error->addWidget(refreshPreview_, 0, Qt::AlignLeft);
    column->addWidget(error_);

    // Single mode.
    single_ = new QWidget(content);
    auto* single = new QVBoxLayout(single_);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(20);
    branchSection_ = new QWidget(single_);
    QVBoxLayout* branch = sheetSection(QStringLiteral("Branch"), branchSection_);
    branchName_ = sheetLabel(SheetTextStyle::body, branchSection_, "vandrel.branchDeletion.branchName", true);
    branch->addWidget(branchName_);
    branchObjectID_ = sheetLabel(SheetTextStyle::calloutMono, branchSection_,
                                 "vandrel.branchDeletion.branchObjectID", true);
    branch->addWidget(branchObjectID_);
    single->addWidget(branchSection_);

    auto* from = new QWidget(single_);
    QVBoxLayout* fromColumn = sheetSection(QStringLiteral("Delete from"), from);
    local_ = new QCheckBox(QStringLiteral("This local repository"), from);
    local_->setObjectName(QStringLiteral("vandrel.branchDeletion.local"));
    fromColumn->addWidget(local_);
    localBlocker_ = sheetLabel(SheetTextStyle::callout, from, "vandrel.branchDeletion.localBlocker");
    fromColumn->addWidget(localBlocker_);
    remote_ = new QCheckBox(QStringLiteral("Remote repository"), from);
    remote_->setObjectName(QStringLiteral("vandrel.branchDeletion.remote"));
    fromColumn->addWidget(remote_);
    remoteMissing_ = sheetLabel(SheetTextStyle::callout, from, "vandrel.branchDeletion.remoteMissing");
    fromColumn->addWidget(remoteMissing_);
    localNote_ = sheetLabel(
        SheetText{.text = QStringLiteral("Removes the local branch name, not your working files. A "
                                         "branch checked out in any worktree cannot be deleted."),
                  .style = SheetTextStyle::caption,
                  .secondary = true},
        from, "vandrel.branchDeletion.localNote");
    fromColumn->addWidget(localNote_);
    bothNote_ = sheetLabel(
        SheetText{.text = QStringLiteral("The remote branch is deleted first. The local branch stays if "
                                         "remote deletion is not confirmed."),
                  .style = SheetTextStyle::caption},
        from, "vandrel.branchDeletion.bothNote");
    fromColumn->addWidget(bothNote_);
    single->addWidget(from);

    remoteSection_ = new QWidget(single_);
    remoteSection_->setObjectName(QStringLiteral("vandrel.branchDeletion.remoteTarget"));
    QVBoxLayout* remoteColumn = sheetSection(QStringLiteral("Exact remote target"), remoteSection_);
    // Holds what is shown once a target is resolved. refreshSingle swaps it with
    // remoteUnavailable_, while the closing note about the effect on everyone stays visible with
    // the section either way.
    remoteTarget_ = new QWidget(remoteSection_);
    auto* target = new QVBoxLayout(remoteTarget_);
    target->setContentsMargins(0, 0, 0, 0);
    target->setSpacing(6);
    remoteName_ = sheetLabel(SheetTextStyle::body, remoteTarget_, "vandrel.branchDeletion.remoteName", true);
    target->addWidget(remoteName_);
    remoteReference_ =
        sheetLabel(SheetTextStyle::body, remoteTarget_, "vandrel.branchDeletion.remoteReference", true);
    target->addWidget(remoteReference_);
    remoteAddress_ =
        sheetLabel(SheetTextStyle::calloutMono, remoteTarget_, "vandrel.branchDeletion.remoteAddress", true);
    target->addWidget(remoteAddress_);
    observedTitle_ = sheetLabel(
        SheetText{.text = QStringLiteral("Observed remote commit"), .style = SheetTextStyle::calloutSemibold},
        remoteTarget_);
    target->addWidget(observedTitle_);
    observedObjectID_ = sheetLabel(SheetTextStyle::calloutMono, remoteTarget_,
                                   "vandrel.branchDeletion.observedObjectID", true);
    target->addWidget(observedObjectID_);
    observedNote_ =
        sheetLabel(SheetText{.text = QStringLiteral("The remote must still point to this exact commit when "
                                                    "deletion runs."),
                             .style = SheetTextStyle::caption,
                             .secondary = true},
                   remoteTarget_);
    target->addWidget(observedNote_);
    uncheckedNote_ =
        sheetLabel(SheetText{.text = QStringLiteral("Remote state has not been checked. Check Remote may ask "
                                                    "you to sign in."),
                             .style = SheetTextStyle::callout},
                   remoteTarget_, "vandrel.branchDeletion.remoteUnchecked");
    target->addWidget(uncheckedNote_);
    checkRemote_ = new QPushButton(remoteTarget_);
    checkRemote_->setObjectName(QStringLiteral("vandrel.branchDeletion.checkRemote"));
    checkRemote_->setAutoDefault(false);
    target->addWidget(checkRemote_, 0, Qt::AlignLeft);
    remoteColumn->addWidget(remoteTarget_);
    remoteUnavailable_ =
        sheetLabel(SheetTextStyle::body, remoteSection_, "vandrel.branchDeletion.remoteUnavailable");
    remoteColumn->addWidget(remoteUnavailable_);
    remoteColumn->addWidget(
        sheetLabel(SheetText{.text = QStringLiteral("Deletes the branch on this remote for everyone. "
                                                    "Other local branches are not deleted. No fetch or "
                                                    "prune is performed."),
                             .style = SheetTextStyle::caption,
                             .secondary = true},
                   remoteSection_));
    single->addWidget(remoteSection_);
    // Filled by refreshSingle from the review item, with a variable number of labels, so only the
    // empty column is made here.
    comparison_ = new QWidget(single_);
    comparison_->setObjectName(QStringLiteral("vandrel.branchDeletion.comparison"));
    comparisonColumn_ = new QVBoxLayout(comparison_);
    comparisonColumn_->setContentsMargins(0, 0, 0, 0);
    comparisonColumn_->setSpacing(8);
    single->addWidget(comparison_);
    column->addWidget(single_);

    // Clean-up mode.
    cleanup_ = new QWidget(content);
    auto* cleanup = new QVBoxLayout(cleanup_);
    cleanup->setContentsMargins(0, 0, 0, 0);
    cleanup->setSpacing(16);
    auto* scope = new QWidget(cleanup_);
    QVBoxLayout* scopeColumn = sheetSection(QStringLiteral("Scope"), scope);
    scopeTitle_ = sheetLabel(SheetTextStyle::body, scope, "vandrel.branchDeletion.scope", true);
    scopeColumn->addWidget(scopeTitle_);
    scopeColumn->addWidget(
        sheetLabel(SheetText{.text = QStringLiteral("Deletes local branches only. Remote branches are not "
                                                    "changed."),
                             .style = SheetTextStyle::callout},
                   scope));
    scopeColumn->addWidget(
        sheetLabel(SheetText{.text = QStringLiteral("Gone means the configured upstream is missing from "
                                                    "local remote-tracking references. It does not prove "
                                                    "that the branch has no unpublished work. This review "
                                                    "does not fetch or prune."),
                             .style = SheetTextStyle::caption,
                             .secondary = true},
                   scope));
    searchNote_ = sheetLabel(
        SheetText{.text = QStringLiteral("This review includes all Gone branches in this scope, not just "
                                         "the navigator search results."),
                  .style = SheetTextStyle::caption},
        scope, "vandrel.branchDeletion.searchNote");
    scopeColumn->addWidget(searchNote_);
    cleanup->addWidget(scope);
    search_ = new QLineEdit(cleanup_);
    search_->setObjectName(QStringLiteral("vandrel.branchDeletion.search"));
    search_->setPlaceholderText(QStringLiteral("Filter reviewed branches"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    cleanup->addWidget(search_);
    countRow_ = new QWidget(cleanup_);
    auto* countLine = new QHBoxLayout(countRow_);
    countLine->setContentsMargins(0, 0, 0, 0);
    countLine->setSpacing(12);
    // Both this count and the Select Shown buttons sit in countRow_, so disabling that one widget
    // locks the buttons while the store allows no edits.
    counts_ = sheetLabel(SheetTextStyle::callout, countRow_, "vandrel.branchDeletion.counts", false, true);
    counts_->setWordWrap(false);
    countLine->addWidget(counts_);
    countLine->addStretch(1);
    auto* selectShown = new QPushButton(QStringLiteral("Select Shown"), countRow_);
    selectShown->setObjectName(QStringLiteral("vandrel.branchDeletion.selectShown"));
    selectShown->setAutoDefault(false);
    countLine->addWidget(selectShown);
    auto* deselectShown = new QPushButton(QStringLiteral("Deselect Shown"), countRow_);
    deselectShown->setObjectName(QStringLiteral("vandrel.branchDeletion.deselectShown"));
    deselectShown->setAutoDefault(false);
    countLine->addWidget(deselectShown);
    cleanup->addWidget(countRow_);

    candidates_ = new BranchCandidateTree(cleanup_);
    candidates_->setObjectName(QStringLiteral("vandrel.branchDeletion.candidates"));
    candidates_->setAccessibleName(QStringLiteral("Branches to delete"));
    candidates_->setHeaderHidden(true);
    candidates_->setRootIsDecorated(false);
    // Stops the tree from opening rows on its own input; setExpanded still works, so the
    // delegate's disclosure line is what opens and closes the details.
    candidates_->setItemsExpandable(false);
    candidates_->setExpandsOnDoubleClick(false);
    candidates_->setIndentation(candidateDetailsIndent);
    // Rows differ in height with their wrapping, warnings and details. Uniform heights would let
    // the tree measure one row and reuse it for all.
    candidates_->setUniformRowHeights(false);
    // What is chosen for deletion is the store's set, shown by the checkboxes; a highlighted row
    // beside it would be a second, misleading selection. The tree still has a current row, which
    // is what Space acts on.
    candidates_->setSelectionMode(QAbstractItemView::NoSelection);
    candidates_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    candidates_->setFrameShape(QFrame::NoFrame);
    candidates_->setMinimumHeight(240);
    candidates_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets the sheet's background show through, so the list reads as part of the review and not as
    // a separate box.
    candidates_->viewport()->setAutoFillBackground(false);
    candidateModel_ = new BranchDeletionCandidateModel(candidates_);
    candidates_->setModel(candidateModel_);
    // The delegate changes nothing itself: it asks the store, and refresh then hands the model
    // rows built from the store's answer.
    candidates_->setItemDelegate(new BranchDeletionCandidateDelegate(
        candidates_, [this](const GitReferenceName& reference, bool selected) {
            store_.toggle(reference, selected);
            refresh();
        }));
    cleanup->addWidget(candidates_, 1);
    emptyMessage_ =
        sheetLabel(SheetTextStyle::body, cleanup_, "vandrel.branchDeletion.emptyMessage", false, true);
    emptyMessage_->setContentsMargins(0, 12, 0, 12);
    cleanup->addWidget(emptyMessage_);
    excluded_ = new QWidget(cleanup_);
    auto* excluded = new QVBoxLayout(excluded_);
    excluded->setContentsMargins(0, 0, 0, 0);
    excluded->setSpacing(0);
    excludedToggle_ = new QToolButton(excluded_);
    excludedToggle_->setObjectName(QStringLiteral("vandrel.branchDeletion.excluded"));
    excludedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    excludedToggle_->setArrowType(Qt::RightArrow);
    excludedToggle_->setAutoRaise(true);
    excludedToggle_->setCheckable(true);
    excluded->addWidget(excludedToggle_, 0, Qt::AlignLeft);
    excludedList_ = new QWidget(excluded_);
    excludedList_->setObjectName(QStringLiteral("vandrel.branchDeletion.excludedList"));
    excludedColumn_ = new QVBoxLayout(excludedList_);
    excludedColumn_->setContentsMargins(0, 8, 0, 0);
    excludedColumn_->setSpacing(12);
    // Closed at first, matching the right arrow and the unchecked button above; the toggled
    // handler keeps all three in step from then on.
    excludedList_->setVisible(false);
    excluded->addWidget(excludedList_);
    cleanup->addWidget(excluded_);
    column->addWidget(cleanup_, 1);

    blockers_ = new QWidget(content);
    blockers_->setObjectName(QStringLiteral("vandrel.branchDeletion.blockers"));
    blockersColumn_ = new QVBoxLayout(blockers_);
    blockersColumn_->setContentsMargins(0, 0, 0, 0);
    blockersColumn_->setSpacing(6);
    column->addWidget(blockers_);
    // A checkbox does not wrap its text: the wrapped label beside it ticks the box when clicked.
    const QString acknowledgement =
        QStringLiteral("I understand that selected branches may contain commits not "
                       "retained elsewhere, and I want to delete them.");
    acknowledgeRow_ = new QWidget(content);
    auto* acknowledgeLine = new QHBoxLayout(acknowledgeRow_);
    acknowledgeLine->setContentsMargins(0, 0, 0, 0);
    acknowledgeLine->setSpacing(6);
    acknowledge_ = new QCheckBox(acknowledgeRow_);
    acknowledge_->setObjectName(QStringLiteral("vandrel.branchDeletion.acknowledge"));
    acknowledge_->setAccessibleName(acknowledgement);
    acknowledgeLine->addWidget(acknowledge_, 0, Qt::AlignTop);
    acknowledgeText_ = sheetLabel(SheetText{.text = acknowledgement}, acknowledgeRow_,
                                  "vandrel.branchDeletion.acknowledgeText");
    // A QLabel has no click signal, so eventFilter watches for the mouse button's release on this
    // text.
    acknowledgeText_->installEventFilter(this);
    acknowledgeLine->addWidget(acknowledgeText_, 1);
    column->addWidget(acknowledgeRow_);
    column->addStretch(0);
    body_->setWidget(content);
    layout->addWidget(body_, 1);

    layout->addWidget(sheetDivider(this));
    auto* footer = new QWidget(this);
    footer->setFixedHeight(56);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    activity_ = new QLabel(footer);
    activity_->setTextFormat(Qt::PlainText);
    activity_->setFixedSize(16, 16);
    row->addWidget(activity_);
    status_ = sheetLabel(SheetTextStyle::callout, footer, "vandrel.branchDeletion.status", false, true);
    status_->setWordWrap(false);
    row->addWidget(status_);
    selectionCounts_ = new QWidget(footer);
    auto* counts = new QVBoxLayout(selectionCounts_);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(2);
    selectedCount_ =
        sheetLabel(SheetTextStyle::callout, selectionCounts_, "vandrel.branchDeletion.selectedCount");
    counts->addWidget(selectedCount_);
    hiddenCount_ = sheetLabel(SheetTextStyle::caption, selectionCounts_, "vandrel.branchDeletion.hiddenCount",
                              false, true);
    counts->addWidget(hiddenCount_);
    row->addWidget(selectionCounts_);
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("vandrel.branchDeletion.cancel"));
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_);
    delete_ = new QPushButton(footer);
    delete_->setObjectName(QStringLiteral("vandrel.branchDeletion.delete"));
    delete_->setAutoDefault(false);
    row->addWidget(delete_);
    reviewRemaining_ = new QPushButton(QStringLiteral("Review Remaining\u2026"), footer);
    reviewRemaining_->setObjectName(QStringLiteral("vandrel.branchDeletion.reviewRemaining"));
    reviewRemaining_->setAutoDefault(false);
    row->addWidget(reviewRemaining_);
    done_ = new QPushButton(QStringLiteral("Done"), footer);
    done_->setObjectName(QStringLiteral("vandrel.branchDeletion.done"));
    done_->setAutoDefault(false);
    row->addWidget(done_);
    // Deleting is drawn in red and is not the sheet's default button: Ctrl+Return deletes, Return never
    // does, as a branch deleted on the remote cannot be brought back from here.
    primaryActionButtonFill(delete_, VandrelTheme::of(parent), true);
    layout->addWidget(footer);

    // Wraps a request to the store so that a refresh always follows it, even when the store
    // refuses and reports no change. When it does report one, refresh runs twice, which is cheap:
    // the rebuilt sections compare what they show before they build again.
    const auto then = [this](auto operation) {
        return [this, operation] {
            operation();
            // A refused request leaves the store's value on screen.
            refresh();
        };
    };
    // The clicked signal comes from the user or from click(), not from setChecked. refresh can
    // therefore write the store's value into the box without sending it back as a new request.
    connect(local_, &QCheckBox::clicked, this, [this](bool checked) {
        store_.setDeleteLocal(checked);
        refresh();
    });
    connect(remote_, &QCheckBox::clicked, this, [this](bool checked) {
        store_.setDeleteRemote(checked);
        refresh();
    });
    connect(acknowledge_, &QCheckBox::clicked, this, [this](bool checked) {
        store_.setRiskAcknowledged(checked);
        refresh();
    });
    connect(checkRemote_, &QPushButton::clicked, this, then([this] { store_.checkRemoteBranch(); }));
    connect(selectShown, &QPushButton::clicked, this, then([this] { store_.selectShown(true); }));
    connect(deselectShown, &QPushButton::clicked, this, then([this] { store_.selectShown(false); }));
    // Sent for every edit, so the list narrows while the user types. This signal also fires for
    // setText, which is why refreshCleanup blocks it when it writes the store's query back.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store_.setSearchQuery(text.toStdString());
        refresh();
    });
    connect(excludedToggle_, &QToolButton::toggled, this, [this](bool open) {
        excludedToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        excludedList_->setVisible(open);
    });
    connect(refreshPreview_, &QPushButton::clicked, this, then([this] { store_.reload(true); }));
    connect(cancel_, &QPushButton::clicked, this, then([this] { store_.close(); }));
    connect(done_, &QPushButton::clicked, this, then([this] { store_.close(); }));
    connect(delete_, &QPushButton::clicked, this, then([this] { store_.deleteBranches(); }));
    connect(reviewRemaining_, &QPushButton::clicked, this, then([this] { store_.refresh(); }));
    // Remembers open rows by reference and not by row, since a search gives the rows new numbers.
    // A branch that the search hides keeps its entry and is open again when it returns.
    connect(candidates_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        expanded_.insert(index.data(BranchDeletionCandidateModel::referenceRole).toString());
    });
    connect(candidates_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        expanded_.remove(index.data(BranchDeletionCandidateModel::referenceRole).toString());
    });
    // Has to be connected after setModel: slots run in the order of their connection, so the
    // tree's own reset, which closes all rows, has then finished. Opened earlier, the rows would
    // be closed again at once. Each setExpanded also emits expanded, which only inserts a key
    // already in the set.
    connect(candidateModel_, &QAbstractItemModel::modelReset, this, [this] {
        for (int row = 0; row < candidateModel_->rowCount(); ++row) {
            const QModelIndex index = candidateModel_->index(row, 0);
            if (expanded_.contains(index.data(BranchDeletionCandidateModel::referenceRole).toString())) {
                candidates_->setExpanded(index, true);
            }
        }
    });
    // Return and the numeric keypad's Enter are different keys to Qt, so each gets a shortcut of
    // its own.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, then([this] { store_.deleteBranches(); }));
    }
    // Connected before the first fill below, so no later change in the store is missed. That first
    // refresh is needed because the store may have begun its review before the sheet existed.
    connect(&store_, &RepositoryBranchDeletionStore::changed, this, &BranchDeletionSheet::refresh);
    refresh();
}

// Does not hide the dialog itself. If the store agrees to close, it is no longer presented, and
// refresh ends the dialog; if it refuses, refresh merely redraws.
void BranchDeletionSheet::reject() {
    // Escape and Cancel: refused by the store while a deletion runs, and the sheet then stays.
    store_.close();
    refresh();
}

// Makes the wrapped text act as the checkbox's label. While the row is disabled so is the checkbox
// in it, and the click then falls through to the base class.
bool BranchDeletionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == acknowledgeText_ && event->type() == QEvent::MouseButtonRelease &&
        acknowledge_->isEnabled()) {
        // click() emits clicked as a real press does, so the answer reaches the store by the same
        // path; setChecked would only change the picture.
        acknowledge_->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The window's close button takes the same route as Escape. The event is ignored first, so the
// window system's request alone cannot remove the sheet while the store still holds the review
// open.
void BranchDeletionSheet::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

// Redraws the whole sheet from the store and can be called at any time, as often as needed. A
// result takes precedence: once there is one, the error, both modes, the blockers and the
// acknowledgement are all hidden.
void BranchDeletionSheet::refresh() {
    if (!store_.isPresented()) {
        if (isVisible()) {
            // Calls the base class's done directly, as reject here only asks the store. The
            // visibility check above keeps a repeated change signal from ending the dialog twice.
            QDialog::done(QDialog::Rejected);
        }
        return;
    }
    const bool cleanup = store_.isCleanup();
    const bool result = store_.result().has_value();
    const QString title =
        cleanup ? QStringLiteral("Clean Up Gone Branches") : QStringLiteral("Delete Branch");
    title_->setText(title);
    setWindowTitle(title);

    const std::optional<std::string>& message = store_.errorMessage();
    error_->setVisible(!result && message.has_value());
    errorMessage_->setText(message ? sentenceText(*message) : QString());
    // When a fresh review is required this button gives way to the footer, which then shows Done
    // and, where the store permits it, Review Remaining.
    refreshPreview_->setVisible(!store_.requiresFreshReview());
    refreshPreview_->setEnabled(!store_.isBusy());
    single_->setVisible(!result && !cleanup);
    cleanup_->setVisible(!result && cleanup);
    // Only the mode in use is filled; the other keeps old contents, but it is hidden.
    if (!result && !cleanup) {
        refreshSingle();
    }
    if (!result && cleanup) {
        refreshCleanup();
    }
    refreshResults();

    const std::optional<BranchDeletionPreview>& preview = store_.preview();
    const std::vector<std::string> blockers =
        preview && !result ? preview->blockers : std::vector<std::string>();
    // Labels are built again only when the sentences differ. refresh runs on every change of the
    // store, and rebuilding each time would throw away and lay out the same labels over and over.
    if (shownBlockers_ != blockers) {
        shownBlockers_ = blockers;
        clearColumn(blockersColumn_);
        for (const std::string& blocker : blockers) {
            blockersColumn_->addWidget(sheetLabel(SheetText{.text = sentenceText(blocker)}, blockers_));
        }
    }
    blockers_->setVisible(!blockers.empty());
    // The acknowledgement appears only while the preview asks for one, and its box is locked while
    // the preview loads or the remote is checked, since the risk being accepted could still
    // change.
    acknowledgeRow_->setVisible(!result && preview && preview->requiresRiskAcknowledgement());
    acknowledgeRow_->setEnabled(store_.canEdit() && !store_.isLoading() && !store_.isCheckingRemote());
    {
        const QSignalBlocker blocker(acknowledge_);
        acknowledge_->setChecked(store_.riskAcknowledged());
    }
    refreshFooter();

    // A new error or result is brought to the top after the layout settled; the first one seen, or an
    // outcome going away, does not count as new.
    const bool changed = hasSeenOutcome_ && (message != seenError_ || store_.result() != seenResult_);
    // Stored on every pass, changed or not, so that the next refresh compares with what is on
    // screen now. An error that is there when the sheet opens is recorded here without scrolling,
    // because hasSeenOutcome_ was still false.
    seenError_ = message;
    seenResult_ = store_.result();
    hasSeenOutcome_ = true;
    if (changed) {
        revealOutcome();
    }
}

// Scrolls once, from the event loop, when the new widgets have their place. Each call takes a new
// number: if two happen in one turn, with 1 and then 2, the first timer finds 2 and returns, and
// only the second scrolls.
void BranchDeletionSheet::revealOutcome() {
    const std::uint64_t token = ++revealToken_;
    QTimer::singleShot(0, this, [this, token] {
        // An outcome that went away also counts as a change in refresh; with neither result nor
        // error left there is nothing to show, and the user's scroll position stays.
        if (token != revealToken_ || (!store_.result() && !store_.errorMessage())) {
            return;
        }
        body_->verticalScrollBar()->setValue(0);
    });
}

// Fills the mode for one branch: its name, the two places it can be deleted from, the remote
// target and the comparison. Text goes in even where a label is hidden, so no label keeps the
// words of an earlier state.
void BranchDeletionSheet::refreshSingle() {
    const std::optional<GitReference>& reference = store_.contextReference();
    const bool canEdit = store_.canEdit();
    branchSection_->setVisible(reference.has_value());
    if (reference) {
        branchName_->setText(dataText(reference->fullName));
        branchObjectID_->setText(dataText(reference->objectID.rawValue));
        nameSheetSubject(*branchName_, QStringLiteral("Branch to delete"), {branchName_->text()}, body_);
    }
    // A review can also start from a reference that is not a local branch; the local choice is
    // then hidden and only the remote one is left.
    const bool localBranch = reference && reference->kind == GitReferenceKind::localBranch;
    const std::optional<std::string> blocker = store_.localDeletionBlocker();
    local_->setVisible(localBranch);
    localBlocker_->setVisible(localBranch && blocker.has_value());
    localBlocker_->setText(blocker ? sentenceText(*blocker) : QString());
    // Disabled by a blocker as well as by the store's lock, and the blocker's sentence is shown
    // under the box so that the user sees why.
    local_->setEnabled(canEdit && !blocker);
    // A remote branch the server no longer has cannot be chosen; the row says why.
    const std::optional<std::string>& missing = store_.remoteBranchMissing();
    remote_->setEnabled(canEdit && !missing);
    remoteMissing_->setVisible(missing.has_value());
    remoteMissing_->setText(missing ? sentenceText(*missing) : QString());
    {
        const QSignalBlocker localBlocker(local_);
        const QSignalBlocker remoteBlocker(remote_);
        // Puts the store's values back into the boxes, so a tick that the store did not accept
        // disappears again.
        local_->setChecked(store_.deleteLocal());
        remote_->setChecked(store_.deleteRemote());
    }
    localNote_->setVisible(store_.deleteLocal());
    // The order of the two deletions matters only when both are chosen, so the note about it
    // appears only then.
    bothNote_->setVisible(store_.deleteLocal() && store_.deleteRemote());

    remoteSection_->setVisible(store_.deleteRemote());
    const std::optional<BranchDeletionPreview>& preview = store_.preview();
    // The remote section depends on the choice to delete remotely, its contents on whether a
    // preview resolved one target. Until then the sheet names no destination, and the text tells a
    // preview still loading from one that found no clear target.
    const bool hasTarget = preview && preview->remoteCandidate;
    remoteTarget_->setVisible(hasTarget);
    remoteUnavailable_->setVisible(!hasTarget);
    remoteUnavailable_->setText(
        store_.isLoading() ? QStringLiteral("Resolving the remote destination\u2026")
                           : QStringLiteral("No unambiguous remote target is available for this branch."));
    if (hasTarget) {
        const BranchRemoteDeletionCandidate& candidate = *preview->remoteCandidate;
        remoteName_->setText(dataText(candidate.remote.text()));
        remoteReference_->setText(dataText(candidate.reference.text()));
        remoteAddress_->setText(dataText(RemoteAddressDisplay::displayText(candidate.destination.url)));
        // Before a check the sheet says that the remote's state is unknown; afterwards it shows
        // the commit that was observed there, which the remote must still have when deletion runs.
        // The button's title changes with it.
        const bool checked = preview->checkedRemote.has_value();
        observedTitle_->setVisible(checked);
        observedObjectID_->setVisible(checked);
        observedNote_->setVisible(checked);
        uncheckedNote_->setVisible(!checked);
        observedObjectID_->setText(checked ? dataText(preview->checkedRemote->observedObjectID.rawValue)
                                           : QString());
        checkRemote_->setText(checked ? QStringLiteral("Check Remote Again")
                                      : QStringLiteral("Check Remote"));
    }
    // Set outside the block above, so the button follows the store even while its target is not
    // shown.
    checkRemote_->setEnabled(store_.canCheckRemote());

    // The pair is the key for rebuilding: the first review item, if any, and whether the local
    // branch is to be deleted. The second part is needed because ticking that box changes the
    // texts even when the item stays the same.
    std::pair<std::optional<BranchDeletionItem>, bool> shown{
        store_.reviewItems().empty() ? std::nullopt : std::optional(store_.reviewItems().front()),
        store_.deleteLocal()};
    if (shownComparison_ != shown) {
        shownComparison_ = shown;
        clearColumn(comparisonColumn_);
        if (shown.first) {
            // The comparison tells what may be lost with the local branch, so it is left out when
            // only the remote one is chosen. The item's blockers below are listed in either case.
            if (shown.second) {
                for (const SheetText& text : branchComparisonTexts(*shown.first)) {
                    comparisonColumn_->addWidget(sheetLabel(text, comparison_));
                }
            }
            for (const std::string& itemBlocker : shown.first->blockers) {
                comparisonColumn_->addWidget(
                    sheetLabel(SheetText{.text = sentenceText(itemBlocker)}, comparison_));
            }
        }
    }
    // An empty section would still cost the column's spacing of 20 above it, so it is hidden when
    // no label was added.
    comparison_->setVisible(comparisonColumn_->count() > 0);
}

// Fills the clean-up mode. Candidates that may be deleted go through the model into the tree;
// blocked ones are listed apart, with their reasons, and cannot be selected.
void BranchDeletionSheet::refreshCleanup() {
    const bool canEdit = store_.canEdit();
    scopeTitle_->setText(sentenceText(store_.cleanupScopeTitle()));
    body_->setAccessibleName(scopeTitle_->text());
    searchNote_->setVisible(store_.navigatorSearchActive());
    search_->setEnabled(canEdit);
    // Written only if the texts differ, since setText moves the cursor to the end and would
    // disturb someone typing in the middle. The blocker keeps textChanged from sending the query
    // back to the store.
    if (search_->text().toStdString() != store_.searchQuery()) {
        const QSignalBlocker blocker(search_);
        search_->setText(qtText(store_.searchQuery()));
    }
    const std::vector<BranchDeletionCandidate> deletable = store_.deletableCandidates();
    const std::vector<BranchDeletionCandidate> blocked = store_.blockedCandidates();
    countRow_->setEnabled(canEdit);
    // Counted from the two full lists and not from shown, which is what the tree displays.
    counts_->setText(
        QStringLiteral("%1 eligible \u00B7 %2 excluded").arg(deletable.size()).arg(blocked.size()));

    const std::vector<BranchDeletionCandidate> shown = store_.shownCandidates();
    // Found by reference once per render rather than by a search per row: the list may be long.
    std::unordered_map<GitReferenceName, const BranchDeletionItem*> items;
    for (const BranchDeletionItem& item : store_.reviewItems()) {
        // emplace keeps the first item if a reference came up twice.
        items.emplace(item.candidate.reference, &item);
    }
    std::vector<BranchDeletionCandidateModel::Row> rows;
    rows.reserve(shown.size());
    for (const BranchDeletionCandidate& candidate : shown) {
        const auto item = items.find(candidate.reference);
        // The list comes from shownCandidates, with the review item and the selection joined to it
        // by reference. A branch without an item gets none, and its details then read "Not
        // selected for deletion."
        rows.push_back({.candidate = candidate,
                        .item = item != items.end() ? std::optional(*item->second) : std::nullopt,
                        .selected = store_.selectedReferences().contains(candidate.reference),
                        .enabled = canEdit});
    }
    // Passed on at every refresh; setRows itself works out whether anything has to change in the
    // tree.
    candidateModel_->setRows(std::move(rows));
    candidates_->setVisible(!shown.empty());
    emptyMessage_->setVisible(shown.empty());
    // Tells three empty lists apart. Still loading with no candidates at all: the search for
    // branches is running. Nothing deletable: the scope has no eligible branch. Otherwise there
    // are eligible branches, and the filter hides them.
    emptyMessage_->setText(store_.isLoading() && store_.candidates().empty()
                               ? QStringLiteral("Finding Gone branches\u2026")
                           : deletable.empty() ? QStringLiteral("No eligible Gone branches in this scope.")
                                               : QStringLiteral("No reviewed branches match this search."));

    excluded_->setVisible(!blocked.empty());
    excludedToggle_->setText(QStringLiteral("Excluded branches (%1)").arg(blocked.size()));
    // Rebuilt only when the blocked list changes, so an opened section is not taken apart and
    // built again on each tick or keystroke.
    if (shownExcluded_ != blocked) {
        shownExcluded_ = blocked;
        clearColumn(excludedColumn_);
        for (const BranchDeletionCandidate& candidate : blocked) {
            auto* entry = new QWidget(excludedList_);
            auto* stack = new QVBoxLayout(entry);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            stack->addWidget(sheetLabel(
                SheetText{.text = dataText(candidate.reference.text()), .selectable = true}, entry));
            for (const std::string& blocker : candidate.blockers) {
                stack->addWidget(sheetLabel(
                    SheetText{.text = sentenceText(blocker), .style = SheetTextStyle::caption}, entry));
            }
            // Names the worktrees that hold the branch. If a blocker already reads "checked out in
            // /work/a", the path /work/a gets no line of its own.
            for (const std::string& path : candidate.reservationPaths) {
                // A path a blocker sentence already names is not repeated.
                if (std::any_of(candidate.blockers.begin(), candidate.blockers.end(),
                                [&](const std::string& blocker) {
                                    return blocker.find(path) != std::string::npos;
                                })) {
                    continue;
                }
                stack->addWidget(
                    sheetLabel(SheetText{.text = QStringLiteral("Checked out or reserved in worktree: %1")
                                                     .arg(isolated(dataText(path))),
                                         .style = SheetTextStyle::caption},
                               entry));
            }
            excludedColumn_->addWidget(entry);
        }
    }
}

// Builds the outcome list from the store's result. It runs on every refresh, also without a
// result, because a new review started from here has to clear the old rows.
void BranchDeletionSheet::refreshResults() {
    const std::optional<BranchDeletionResult>& result = store_.result();
    results_->setVisible(result.has_value());
    // The texts depend on more than the result: the remote target comes from the confirmed
    // preview, and the note on remaining work from canRefresh. All three form the key, so a change
    // in any of them rebuilds the list.
    auto key = std::tuple(result, store_.confirmedPreview(), store_.canRefresh());
    if (shownResults_ == key) {
        return;
    }
    shownResults_ = std::move(key);
    clearColumn(resultsColumn_);
    if (!result) {
        return;
    }
    resultsColumn_->addWidget(sheetLabel(
        SheetText{.text = QStringLiteral("Deletion Results"), .style = SheetTextStyle::headline}, results_));
    const QString totals = deletedBranchesText(store_.deletedLocalCount(), "local") +
                           QStringLiteral(" \u00B7 ") +
                           deletedBranchesText(store_.deletedRemoteCount(), "remote");
    resultsColumn_->addWidget(
        sheetLabel(SheetText{.text = totals}, results_, "vandrel.branchDeletion.resultTotals"));
    // Gives the scroll area the totals as its accessible name, in place of the clean-up scope that
    // refreshCleanup set there.
    body_->setAccessibleName(totals);
    if (store_.canRefresh()) {
        resultsColumn_->addWidget(
            sheetLabel(SheetText{.text = QStringLiteral("Some requested deletions were not confirmed. "
                                                        "Review Remaining prepares a new preview; it "
                                                        "does not repeat the previous deletion.")},
                       results_, "vandrel.branchDeletion.resultNote"));
    }
    // The target's name and address are read from the preview that was confirmed, not from the
    // current one, so the row names the place this deletion was aimed at.
    const std::optional<BranchDeletionPreview>& confirmed = store_.confirmedPreview();
    for (std::size_t at = 0; at < result->rows.size(); ++at) {
        const BranchDeletionRowResult& row = result->rows[at];
        auto* block = new QWidget(results_);
        block->setObjectName(QStringLiteral("vandrel.branchDeletion.resultRow"));
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(sheetLabel(SheetText{.text = dataText(row.reference.text()),
                                              .style = SheetTextStyle::bodySemibold,
                                              .selectable = true},
                                    block));
        addStepOutcome(stack, block, QStringLiteral("Local"), row.local);
        // The target is described only if a remote step was requested and its candidate is known.
        // These lines stand between the local and the remote outcome; the outcome itself is added
        // below even without them.
        if (isNotRequestedStep(row.remote) == nullptr && confirmed && confirmed->remoteCandidate) {
            const BranchRemoteDeletionCandidate& target = *confirmed->remoteCandidate;
            auto* remote = sheetLabel(
                SheetText{.text = QStringLiteral("Remote: %1").arg(isolated(dataText(target.remote.text()))),
                          .style = SheetTextStyle::callout},
                block);
            // No sheet style combines the callout size with medium weight, so the weight is set on
            // a copy of the label's font.
            QFont medium = remote->font();
            medium.setWeight(QFont::Medium);
            remote->setFont(medium);
            stack->addWidget(remote);
            stack->addWidget(
                sheetLabel(SheetText{.text = dataText(target.reference.text()), .selectable = true}, block));
            stack->addWidget(sheetLabel(
                SheetText{.text = dataText(RemoteAddressDisplay::displayText(target.destination.url)),
                          .style = SheetTextStyle::captionMono,
                          .selectable = true},
                block));
        }
        addStepOutcome(stack, block, QStringLiteral("Remote"), row.remote);
        resultsColumn_->addWidget(block);
        // Dividers stand between rows only: three rows get two.
        if (at + 1 < result->rows.size()) {
            resultsColumn_->addWidget(sheetDivider(results_));
        }
    }
    resultsColumn_->addWidget(
        sheetLabel(SheetText{.text = QStringLiteral("Activity & Recovery records the outcomes and any "
                                                    "available local recovery. Remote branches are not "
                                                    "recreated automatically."),
                             .style = SheetTextStyle::caption,
                             .secondary = true},
                   results_));
}

// The left side of the footer shows either the running work or, in clean-up, the selection counts,
// never both. The right side shows Cancel and Delete during a review, and Done once that review is
// over.
void BranchDeletionSheet::refreshFooter() {
    const std::optional<std::string> busy = store_.busyMessage();
    const bool result = store_.result().has_value();
    activity_->setVisible(busy.has_value());
    activity_->setText(busy ? StatusMarks::busy() : QString());
    status_->setVisible(busy.has_value());
    status_->setText(busy ? sentenceText(*busy) : QString());
    const bool counts = !busy && store_.isCleanup() && !result;
    selectionCounts_->setVisible(counts);
    if (counts) {
        selectedCount_->setText(QStringLiteral("%1 selected").arg(store_.selectedReferences().size()));
        const std::int64_t hidden = store_.hiddenSelectionCount();
        // Selected branches outside the current filter would still be deleted, so their number is
        // shown as soon as there is one.
        hiddenCount_->setVisible(hidden >= 1);
        hiddenCount_->setText(QStringLiteral("%1 hidden by search").arg(hidden));
    }
    // This review can no longer be carried out, either because it has run or because the store
    // demands a new one. Cancel and Delete go, Done appears, and Review Remaining joins it if the
    // store can prepare another preview.
    const bool frozen = result || store_.requiresFreshReview();
    cancel_->setVisible(!frozen);
    // Disabled while a deletion runs, matching reject, which the store refuses during that time.
    cancel_->setEnabled(!store_.isDeleting());
    delete_->setVisible(!frozen);
    // "Delete Local & Remote": the "&" is shown, never taken as a shortcut mark.
    delete_->setText(literalTitle(store_.deleteButtonTitle()));
    delete_->setEnabled(store_.canDelete());
    reviewRemaining_->setVisible(frozen && store_.canRefresh());
    reviewRemaining_->setEnabled(!store_.isBusy());
    done_->setVisible(frozen);
}

// ---- presentation ----

BranchDeletionPresenter::BranchDeletionPresenter(std::shared_ptr<RepositoryStore> store, QWidget* window)
    : QObject(window), store_(store), window_(window) {
    // Only a plain pointer is kept, and the repository store itself is held weakly, so the
    // presenter keeps neither alive. A repository store without a deletion store leaves it null,
    // and follow then does nothing.
    deletion_ = store->subStores().branchDeletion.get();
    if (deletion_) {
        connect(deletion_, &RepositoryBranchDeletionStore::changed, this, &BranchDeletionPresenter::follow);
    }
    // A review may already be presented when the window is made; its change signal has passed, so
    // it is looked for once here.
    follow();
}

// Runs on every change of the store but opens a sheet only if a review is presented and none is
// visible. Later changes in the same review are handled by the open sheet's own refresh.
void BranchDeletionPresenter::follow() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || !deletion_ || !deletion_->isPresented()) {
        return;
    }
    // A sheet still closing from the last review does not count.
    if (sheet_ && sheet_->isVisible()) {
        return;
    }
    sheet_ = new BranchDeletionSheet(*deletion_, window_);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet keeps its store alive, whichever of the window's parts lets go of it first.
    connect(sheet_, &QObject::destroyed, [held = store->subStores().branchDeletion] {});
    // The guard reports to the repository store when the review appears and goes away. It captures
    // the store weakly: a strong pointer would let an open sheet keep the whole store alive, and
    // if the store is already gone there is no gate left to set.
    new RepositoryReviewFetchGuard(sheet_, [weak = store_](const UUID& owner, bool presented) {
        if (const auto held = weak.lock()) {
            held->setReviewGate(owner, presented);
        }
    });
    // Shows the sheet modal to its window and returns at once, unlike exec, so store changes go on
    // being delivered through the normal event loop.
    sheet_->open();
}

} // namespace vandrel

#include "moc_BranchDeletionSheet.cpp"
