/*
 * Draws the rebase preview sheet, the skip and abort confirmations and the receipt bar, and opens
 * and closes those dialogs to follow flags in the stores. Choices travel one way: a click, key or
 * search edit goes to RepositoryRebaseStore, and its changed signal queues a render that copies
 * the store's state back into the widgets. Several signals in one turn of the event loop end in a
 * single render, and flags keep a render's own edits from being sent back as choices. Closing has
 * two paths: reject() also tells the store, while closeQuietly() only closes the dialog.
 */
#include "VandrelUI/Merge/RebaseOperationViews.hpp"

#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ElidedTextCache.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/ItemViewChoice.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ScaledFonts.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

using RebaseColorRole = VandrelDesign::ColorRole;
namespace RebaseTexts = RebaseViewText;

constexpr std::string_view middleDot = "\u00B7";

// Falls back to the colours derived from the widget's own palette when no theme is found for it,
// so callers can ask for a colour without checking for a theme first.
QColor rebaseThemeColour(const QWidget* widget, RebaseColorRole role) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->color(role);
    }
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

// Reference names, paths and commit subjects can hold angle brackets. The default text format
// would guess and might render them as rich text, so each label made here is fixed to plain text.
QLabel* rebasePlainLabel(std::string_view text, QWidget* parent, const QString& objectName = {}) {
    auto* label = new QLabel(qtText(text), parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

// Works on a copy of the widget's palette, so its other roles stay as they are. The colour is
// written into the palette once, so a later change of theme needs another call.
void rebaseSetColour(QWidget* widget, RebaseColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, rebaseThemeColour(widget, role));
    palette.setColor(QPalette::Text, rebaseThemeColour(widget, role));
    widget->setPalette(palette);
}

QWidget* rebaseRule(QWidget* parent, qreal opacity) {
    auto* rule = new QWidget(parent);
    rule->setAutoFillBackground(true);
    QColor colour = rebaseThemeColour(parent, RebaseColorRole::divider);
    // The opacity is doubled and then clamped, since an alpha above 1 is not valid. With an opaque
    // divider colour, 0.35 gives an alpha of 0.7, while 0.55 would give 1.1 and is held at 1.0.
    colour.setAlphaF(std::clamp(colour.alphaF() * opacity * 2, 0.0, 1.0));
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, colour);
    rule->setPalette(palette);
    rule->setFixedHeight(1);
    return rule;
}

QWidget* rebaseBar(QWidget* parent, int height, const QString& objectName) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(objectName);
    bar->setFixedHeight(height);
    // The background role is painted only when the widget fills its own background; without this
    // the bar would show its parent's colour.
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    return bar;
}

// The symbols only these views draw; every other name is the merge views'.
QPixmap rebaseSymbol(std::string_view name, int size, const QColor& colour, qreal ratio) {
    // This list and the branches below belong together. The last branch has no test of its own and
    // draws the cloud, so a name added here without a branch would come out as a cloud.
    const bool own = name == "arrow.trianglehead.2.clockwise.rotate.90" ||
                     name == "arrow.trianglehead.2.clockwise" || name == "forward.end" ||
                     name == "arrow.uturn.backward" || name == "arrow.uturn.backward.circle" ||
                     name == "laptopcomputer" || name == "cloud";
    if (!own) {
        return drawnSymbol(name, size, colour, ratio);
    }
    // The pixmap has size times ratio real pixels, while the painter works in logical ones: size
    // 18 at ratio 2 gives 36 by 36 pixels, still drawn as 18 by 18. The ratio must be set before
    // the painter is opened on the pixmap.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke is a tenth of the size but at least 1.2, so sizes under 12 do not fade out: 18
    // gives 1.8, and 10 gives 1.2 rather than 1.0. The box is inset by one stroke on each side,
    // which keeps round shapes from being cut off at the edge.
    const qreal line = std::max<qreal>(1.2, s / 10.0);
    painter.setPen(QPen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF box(line, line, s - 2 * line, s - 2 * line);
    if (name.starts_with("arrow.trianglehead.2")) {
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arcs
        // run from 30 to 180 and from 210 to 360 degrees, which leaves two gaps of 30 degrees
        // between the two arrows.
        painter.drawArc(box, 30 * 16, 150 * 16);
        painter.drawArc(box, 210 * 16, 150 * 16);
        painter.drawLine(QPointF(s * 0.82, s * 0.14), QPointF(s * 0.86, s * 0.34));
        painter.drawLine(QPointF(s * 0.18, s * 0.86), QPointF(s * 0.14, s * 0.66));
    } else if (name == "forward.end") {
        QPainterPath path;
        path.moveTo(s * 0.18, s * 0.22);
        path.lineTo(s * 0.62, s * 0.5);
        path.lineTo(s * 0.18, s * 0.78);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawLine(QPointF(s * 0.8, s * 0.22), QPointF(s * 0.8, s * 0.78));
    } else if (name.starts_with("arrow.uturn.backward")) {
        if (name.ends_with("circle")) {
            painter.drawEllipse(box);
        }
        QPainterPath path;
        path.moveTo(s * 0.3, s * 0.38);
        path.lineTo(s * 0.6, s * 0.38);
        // Starts at the top of the rectangle and sweeps 180 degrees clockwise to its bottom at
        // 0.68 of the size, the height at which the next line runs back to the left.
        path.arcTo(QRectF(s * 0.42, s * 0.38, s * 0.32, s * 0.3), 90, -180);
        path.lineTo(s * 0.36, s * 0.68);
        painter.drawPath(path);
        painter.drawLine(QPointF(s * 0.3, s * 0.38), QPointF(s * 0.42, s * 0.28));
        painter.drawLine(QPointF(s * 0.3, s * 0.38), QPointF(s * 0.42, s * 0.48));
    } else if (name == "laptopcomputer") {
        painter.drawRoundedRect(QRectF(s * 0.2, s * 0.24, s * 0.6, s * 0.42), 1.5, 1.5);
        painter.drawLine(QPointF(s * 0.08, s * 0.78), QPointF(s * 0.92, s * 0.78));
    } else {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(s * 0.12, s * 0.42, s * 0.34, s * 0.3));
        cloud.addEllipse(QRectF(s * 0.3, s * 0.26, s * 0.4, s * 0.4));
        cloud.addEllipse(QRectF(s * 0.54, s * 0.42, s * 0.34, s * 0.3));
        // Nothing is filled, so the inner edges of the three overlapping ellipses would show.
        // Simplifying the path first leaves their common outline.
        painter.drawPath(cloud.simplified());
    }
    return pixmap;
}

// A target row: the kind's symbol, the short name truncated in the middle, and the caption at the right.
class RebaseTargetDelegate final : public QStyledItemDelegate {
public:
    RebaseTargetDelegate(VandrelDensity density, QObject* parent)
        : QStyledItemDelegate(parent), density_(density) {}

    // The two extra pixels are the ones paint() takes off again, one at the top and one at the
    // bottom, so the highlight itself is as high as the density's row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight(density_) + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* widget = option.widget;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect.adjusted(0, 1, 0, -1);
        // The highlight follows the model's role, which mirrors the store's chosen target, and not
        // the view's own selection state. The two can differ for a moment between a click and the
        // queued render.
        const bool selected = index.data(RebaseTargetModel::selectedRole).toBool();
        if (selected) {
            QColor fill = widget->palette().color(QPalette::Highlight);
            fill.setAlphaF(0.16);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(rect, 6, 6);
        } else if (option.state & QStyle::State_MouseOver) {
            QColor fill = widget->palette().color(QPalette::Text);
            fill.setAlphaF(0.06);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(rect, 6, 6);
        }
        const QColor secondary = rebaseThemeColour(widget, RebaseColorRole::textSecondary);
        const bool local = index.data(RebaseTargetModel::localRole).toBool();
        const QPixmap& symbol = this->symbol(local, secondary, widget->devicePixelRatioF());
        // The row is laid out from both ends and the name gets what is left. In a row 248 wide the
        // margins leave 228, the symbol and its gap take 22 more, and a caption of 40 with its gap
        // of 8 leaves 158 for the name.
        QRect content = rect.adjusted(10, 0, -10, 0);
        painter->drawPixmap(content.left(), content.center().y() - 7, symbol);
        content.setLeft(content.left() + 14 + 8);
        const QString caption = index.data(RebaseTargetModel::captionRole).toString();
        QFont captionFont = option.font;
        // Captions are drawn at 85 percent of the list's font, but not below 6 points: 10 points
        // give 8.5, and 7 points would give 5.95 and become 6.
        captionFont.setPointSizeF(std::max(6.0, captionFont.pointSizeF() * 0.85));
        Measures& measures = this->measures(option.font);
        // The caption's width is measured once per distinct caption, not once per row and repaint.
        // The key needs no font, because measures() drops the whole table when the list's font
        // changes and the caption's font is derived from that one.
        auto known = measures.captionWidths.constFind(caption);
        if (known == measures.captionWidths.constEnd()) {
            known =
                measures.captionWidths.insert(caption, QFontMetrics(captionFont).horizontalAdvance(caption));
        }
        const int captionWidth = *known;
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(
            QRect(content.right() - captionWidth, content.top(), captionWidth, content.height()),
            Qt::AlignVCenter | Qt::AlignRight, caption);
        // A long caption in a narrow list can leave less than nothing for the name, so the room
        // stops at zero instead of becoming a negative width.
        const int nameWidth = std::max(0, content.width() - captionWidth - 8);
        painter->setFont(option.font);
        painter->setPen(widget->palette().color(QPalette::Text));
        // Names are shortened in the middle, which keeps both the beginning, such as a remote's
        // name, and the end, where similar branch names tend to differ.
        const QString name = measures.elidedNames.elided(
            index.data(Qt::DisplayRole).toString(), nameWidth, [&](const QString& whole, double room) {
                return QFontMetrics(option.font).elidedText(whole, Qt::ElideMiddle, static_cast<int>(room));
            });
        painter->drawText(QRect(content.left(), content.top(), nameWidth, content.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->restore();
    }

private:
    // The two symbols are drawn once per colour and scale, not once per row.
    const QPixmap& symbol(bool local, const QColor& colour, qreal ratio) const {
        // One slot for local branches and one for remote ones. The colour and the scale are
        // compared on each call, so a changed theme or a move to a screen with another scale
        // redraws the symbol; the size is fixed at 14 and needs no comparison.
        Symbol& cached = symbols_[local ? 0 : 1];
        if (cached.pixmap.isNull() || cached.colour != colour || cached.ratio != ratio) {
            cached = {rebaseSymbol(local ? "laptopcomputer" : "cloud", 14, colour, ratio), colour, ratio};
        }
        return cached.pixmap;
    }

    struct Symbol {
        QPixmap pixmap;
        QColor colour;
        qreal ratio = 0;
    };

    // What the rows' texts measure in the list's font: the captions (a remote's name or "Local")
    // repeat on every row, and the same names come back as the search narrows and widens again.
    struct Measures {
        QFont font;
        QHash<QString, int> captionWidths;
        ElidedTextCache elidedNames;
    };

    // All widths and shortened names belong to one font, so another font throws them all away
    // together. Anything added to the struct must also depend on nothing but this font and its own
    // key.
    Measures& measures(const QFont& font) const {
        if (measures_.font != font) {
            measures_ = Measures{.font = font, .captionWidths = {}, .elidedNames = {}};
        }
        return measures_;
    }

    VandrelDensity density_;
    // Mutable because painting is const to Qt, yet fills these caches as rows are drawn.
    mutable Symbol symbols_[2];
    mutable Measures measures_;
};

} // namespace

// ---- texts ----

std::string otherChangesSentence(std::string_view action, const std::vector<RepositoryPath>& paths) {
    // As many names as a line or two of the confirmation holds; the rest are counted.
    constexpr std::size_t namedAtMost = 3;
    // Five paths a to e with the action Skip give "Skip also discards uncommitted changes to 5
    // other files: a, b, c and 2 more". One path gives "1 other file: a". The confirmation does
    // not call this with an empty list, for which the sentence would make no sense.
    const std::size_t count = paths.size();
    std::string names;
    for (std::size_t index = 0; index < std::min(count, namedAtMost); ++index) {
        names += (index == 0 ? "" : ", ") + isolatedNameText(paths[index].text());
    }
    if (count > namedAtMost) {
        names += " and " + std::to_string(count - namedAtMost) + " more";
    }
    return std::string(action) + " also discards uncommitted changes to " +
           (count == 1 ? std::string("1 other file: ") : std::to_string(count) + " other files: ") + names;
}

// Finds the remote by prefix, because a remote's name may itself contain a slash. With remotes
// named team and team/core, the branch team/core/main matches both, and the longer name wins. The
// slash added to the prefix keeps team from matching teams/main. When no remote matches, a general
// word takes the name's place.
std::string rebaseTargetCaption(const GitReference& reference, const std::vector<GitRemote>& remotes) {
    if (reference.kind == GitReferenceKind::localBranch) {
        return std::string(RebaseTexts::local);
    }
    const std::string* chosen = nullptr;
    for (const GitRemote& remote : remotes) {
        if (reference.shortName.starts_with(remote.name + "/") &&
            (chosen == nullptr || remote.name.size() > chosen->size())) {
            chosen = &remote.name;
        }
    }
    return chosen != nullptr ? *chosen : std::string(RebaseTexts::remote);
}

// The title depends on the preview alone and not on whether the start button is enabled. Without a
// preview it is the plain title; a diverged one carries the number of commits, as in "Rebase 1
// Commit" or "Rebase 12 Commits".
std::string rebaseStartTitle(const RepositoryRebaseStore& rebase) {
    const std::optional<RebasePreview>& preview = rebase.preview();
    if (!preview) {
        return std::string(RebaseTexts::rebase);
    }
    switch (preview->disposition) {
    case RebaseDisposition::alreadyBased:
        return std::string(RebaseTexts::alreadyBased);
    case RebaseDisposition::fastForward:
        return std::string(RebaseTexts::moveForward);
    case RebaseDisposition::diverged:
        return "Rebase " + std::to_string(preview->replayCount) +
               (preview->replayCount == 1 ? " Commit" : " Commits");
    case RebaseDisposition::unrelatedHistories:
        return std::string(RebaseTexts::cannotRebase);
    }
    return std::string(RebaseTexts::rebase);
}

// One message at a time, in order of urgency: a preview that failed comes before uncommitted
// changes, and those come before the general note on conflicts. The sheet colours the text by the
// same error, so the error must stay first.
std::string rebaseFooterMessage(const RepositoryRebaseStore& rebase) {
    if (rebase.previewErrorMessage()) {
        return *rebase.previewErrorMessage();
    }
    if (!rebase.snapshot().status.changes.empty()) {
        return std::string(RebaseTexts::changesMessage);
    }
    return std::string(RebaseTexts::conflictsMessage);
}

// Empty without a preview. The impact pane returns before it asks in that case, so an empty
// headline does not replace an earlier one there.
std::string rebaseImpactHeadline(const RepositoryRebaseStore& rebase) {
    const std::optional<RebasePreview>& preview = rebase.preview();
    if (!preview) {
        return {};
    }
    switch (preview->disposition) {
    case RebaseDisposition::alreadyBased:
        return std::string(RebaseTexts::alreadyBasedHeadline);
    case RebaseDisposition::fastForward:
        return std::string(RebaseTexts::fastForwardHeadline);
    case RebaseDisposition::diverged:
        return std::to_string(preview->replayCount) + (preview->replayCount == 1 ? " commit" : " commits") +
               " will be replayed";
    case RebaseDisposition::unrelatedHistories:
        return std::string(RebaseTexts::unsupportedHeadline);
    }
    return {};
}

// ---- target rows ----

void RebaseTargetModel::setTargets(std::shared_ptr<const std::vector<GitReference>> targets,
                                   std::vector<int> rows, const std::vector<GitRemote>& remotes,
                                   const std::optional<GitReferenceName>& selected) {
    // The shared list is compared by its pointer, which is cheap on each render but means that
    // changed targets must arrive as a new list; one altered in place would go unnoticed. A reset
    // also clears the view's selection, so the sheet sets the selection again after calling this.
    if (targets != targets_ || rows != rows_ || remotes != remotes_) {
        beginResetModel();
        targets_ = std::move(targets);
        rows_ = std::move(rows);
        remotes_ = remotes;
        selected_ = selected;
        ++resetCount_;
        endResetModel();
        return;
    }
    // A change of choice alone repaints two rows at most and keeps the scroll position, which a
    // reset might lose.
    if (selected != selected_) {
        // The old row has to be looked up before the choice is replaced, since selectedRow()
        // searches for the current one. Either row can be missing, for instance when the search
        // hides the newly chosen target.
        const std::optional<int> before = selectedRow();
        selected_ = selected;
        const std::optional<int> after = selectedRow();
        for (const std::optional<int>& row : {before, after}) {
            if (row) {
                emit dataChanged(index(*row), index(*row));
            }
        }
    }
}

// Goes through two levels: a row is a place in the filtered list, which holds places in the full
// one. With rows 0, 4 and 7, row 1 is target 4. Nothing is checked here, so the caller must pass a
// row from 0 up to, but not including, rowCount().
const GitReference& RebaseTargetModel::target(int row) const {
    return (*targets_)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

// Empty both when nothing is chosen and when the chosen target is not among the rows shown, so a
// missing row does not mean that the store has no choice.
std::optional<int> RebaseTargetModel::selectedRow() const {
    if (!selected_) {
        return std::nullopt;
    }
    // A row's name is the chosen one exactly when its text is: the chosen name passed the rules already.
    for (int row = 0; row < rowCount(); ++row) {
        if (target(row).fullName == selected_->rawValue()) {
            return row;
        }
    }
    return std::nullopt;
}

// A list has no children, so asking below a row gives 0; otherwise the rows would seem to nest
// without end.
int RebaseTargetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QModelIndex RebaseTargetModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= static_cast<int>(rows_.size())) {
        return {};
    }
    return createIndex(row, column);
}

QVariant RebaseTargetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const GitReference& target = this->target(index.row());
    // The test for a choice comes first, so that with nothing chosen no row reports itself as
    // selected, whatever its name converts to.
    const bool selected = selected_ && GitReferenceName::make(target.fullName) == selected_;
    switch (role) {
    case Qt::DisplayRole:
        return visibleName(target.shortName);
    case Qt::ToolTipRole:
        return plainToolTip(visibleName(target.fullName));
    case Qt::AccessibleTextRole:
        return qtText(RebaseTexts::rebaseOnto) + isolatedName(target.shortName);
    case Qt::AccessibleDescriptionRole:
        return qtText(selected ? RebaseTexts::selected : RebaseTexts::notSelected);
    // The raw name, for code that has to compare it. The texts meant for people go through
    // visibleName() or isolatedName() and may not match the reference's name character for
    // character.
    case fullNameRole:
        return QString::fromStdString(target.fullName);
    case captionRole:
        // Made for the rows that are drawn only.
        return QString::fromStdString(rebaseTargetCaption(target, remotes_));
    case selectedRole:
        return selected;
    case localRole:
        return target.kind == GitReferenceKind::localBranch;
    default:
        return {};
    }
}

RebaseTargetList::RebaseTargetList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("vandrel.rebase.targets"));
    setAccessibleName(qtText(RebaseTexts::targetsLabel));
    // Lets the view measure one row and use that height for the rest, which matters in a
    // repository with thousands of branches. It holds because the delegate's height depends on the
    // density alone.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSpacing(1);
    // With the viewport unfilled, the surface colour that the sheet gives its splitter shows
    // through behind the rows.
    viewport()->setAutoFillBackground(false);
}

// Up and Down do not move the view's own cursor. They are sent on as a signal, so that the sheet
// can step through the store's current rows and the highlight follows from there. Left and Right
// are accepted without effect, which keeps the base class from acting on them; other keys keep
// their usual meaning.
void RebaseTargetList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        emit moveSelection(-1);
        event->accept();
        return;
    case Qt::Key_Down:
        emit moveSelection(1);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void RebaseTargetList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // Must be read before the base class handles the press, because that changes the selection:
    // afterwards a row that was just selected would look the same as one that had been selected
    // all along. The sheet asks for it when the click ends.
    pressedSelectedRow_ =
        pressed.isValid() && selectionModel() != nullptr && selectionModel()->isSelected(pressed);
    QListView::mousePressEvent(event);
}

// ---- impact ----

RebaseImpactPane::RebaseImpactPane(RepositoryRebaseStore& rebase, VandrelDensity density, QWidget* parent)
    : QWidget(parent), rebase_(rebase), density_(density) {
    // The placeholder and the impact share the layout, and render() shows one of them or neither.
    // The overlay lies outside the layout, so it can cover whichever is showing. All the labels
    // must exist before the call to render() at the end.
    setObjectName(QStringLiteral("vandrel.rebase.impact"));
    setMinimumWidth(390);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("vandrel.rebase.placeholder"));
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->addStretch(1);
    auto* placeholderSymbol = new QLabel(placeholder_);
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholderSymbol->setPixmap(rebaseSymbol("arrow.trianglehead.2.clockwise", 36,
                                              rebaseThemeColour(this, RebaseColorRole::textSecondary),
                                              devicePixelRatioF()));
    placeholderColumn->addWidget(placeholderSymbol);
    QLabel* placeholderTitle = rebasePlainLabel(RebaseTexts::chooseTarget, placeholder_);
    placeholderTitle->setAlignment(Qt::AlignCenter);
    placeholderTitle->setFont(scaledWidgetFont(this, 1.15, QFont::Bold));
    placeholderColumn->addWidget(placeholderTitle);
    QLabel* placeholderNote = rebasePlainLabel(RebaseTexts::chooseTargetNote, placeholder_);
    placeholderNote->setAlignment(Qt::AlignCenter);
    placeholderNote->setWordWrap(true);
    rebaseSetColour(placeholderNote, RebaseColorRole::textSecondary);
    placeholderColumn->addWidget(placeholderNote);
    placeholderColumn->addStretch(1);
    stack->addWidget(placeholder_, 1);

    impact_ = new QWidget(this);
    auto* column = new QVBoxLayout(impact_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* identity = new QWidget(impact_);
    auto* rows = new QVBoxLayout(identity);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    // Builds one caption with one or two lines beside it and hands the new labels back through the
    // pointers. The second line takes the first one's object name with "Object" added; the merge
    // base is itself an object ID and passes null to have no second line.
    const auto identityRow = [&](std::string_view label, const QString& name, QLabel** first,
                                 QLabel** second) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* caption = rebasePlainLabel(label, identity);
        // The same fixed width in each row lines up the values of the three rows.
        caption->setFixedWidth(72);
        caption->setFont(scaledWidgetFont(this, 0.85, QFont::DemiBold));
        rebaseSetColour(caption, RebaseColorRole::textSecondary);
        row->addWidget(caption, 0, Qt::AlignTop);
        auto* values = new QVBoxLayout;
        values->setSpacing(2);
        *first = rebasePlainLabel({}, identity, name);
        (*first)->setFont(monospacedWidgetFont(this, 0.85));
        makeLabelSelectable(*first);
        values->addWidget(*first);
        if (second != nullptr) {
            *second = rebasePlainLabel({}, identity, name + QStringLiteral("Object"));
            (*second)->setFont(monospacedWidgetFont(this, 0.78));
            rebaseSetColour(*second, RebaseColorRole::textSecondary);
            makeLabelSelectable(*second);
            values->addWidget(*second);
        }
        row->addLayout(values, 1);
        rows->addLayout(row);
    };
    identityRow(RebaseTexts::current, QStringLiteral("vandrel.rebase.current"), &source_, &sourceObject_);
    identityRow(RebaseTexts::onto, QStringLiteral("vandrel.rebase.onto"), &target_, &targetObject_);
    identityRow(RebaseTexts::base, QStringLiteral("vandrel.rebase.base"), &base_, nullptr);
    rebaseSetColour(base_, RebaseColorRole::textSecondary);
    column->addWidget(identity);
    column->addWidget(rebaseRule(impact_, 0.35));

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(16, 12, 16, 6);
    headline_ = rebasePlainLabel({}, impact_, QStringLiteral("vandrel.rebase.headline"));
    headline_->setFont(scaledWidgetFont(this, 0.95, QFont::DemiBold));
    heading->addWidget(headline_, 1);
    showAll_ = new QPushButton(qtText(RebaseTexts::showAll), impact_);
    showAll_->setObjectName(QStringLiteral("vandrel.rebase.showAll"));
    showAll_->setFlat(true);
    // A push button in a dialog is an auto-default one unless told otherwise, and Return in the
    // search field could then press it.
    showAll_->setAutoDefault(false);
    showAll_->setCursor(Qt::PointingHandCursor);
    showAll_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                .arg(rebaseThemeColour(this, RebaseColorRole::accent).name()));
    heading->addWidget(showAll_);
    column->addLayout(heading);

    // An empty first column insets the rows by 16; the short IDs take a 72-wide column before the subject.
    commits_ = new QTableWidget(0, 3, impact_);
    commits_->setObjectName(QStringLiteral("vandrel.rebase.commits"));
    commits_->horizontalHeader()->hide();
    commits_->verticalHeader()->hide();
    commits_->setShowGrid(false);
    commits_->setFrameShape(QFrame::NoFrame);
    commits_->setSelectionMode(QAbstractItemView::NoSelection);
    commits_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    commits_->setFocusPolicy(Qt::NoFocus);
    commits_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    commits_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commits_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    commits_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    commits_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The header's usual minimum can be wider than the 12 pixels of the empty first column and
    // would stretch it, so the minimum is lowered before the widths are set.
    commits_->horizontalHeader()->setMinimumSectionSize(1);
    commits_->setColumnWidth(0, 12);
    commits_->setColumnWidth(1, 72 + 10);
    commits_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    commits_->verticalHeader()->setDefaultSectionSize(rowHeight(density_));
    commits_->viewport()->setAutoFillBackground(false);
    commits_->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
    column->addWidget(commits_, 1);

    auto* notes = new QVBoxLayout;
    notes->setContentsMargins(16, 0, 16, 12);
    notes->setSpacing(4);
    mergeNote_ = rebasePlainLabel({}, impact_, QStringLiteral("vandrel.rebase.mergeNote"));
    unrelatedNote_ =
        rebasePlainLabel(RebaseTexts::noMergeBase, impact_, QStringLiteral("vandrel.rebase.unrelatedNote"));
    // The two notes can appear together or not at all; render() decides on each by itself.
    for (QLabel* note : {mergeNote_, unrelatedNote_}) {
        note->setFont(scaledWidgetFont(this, 0.85));
        rebaseSetColour(note, RebaseColorRole::warning);
        notes->addWidget(note);
    }
    column->addLayout(notes);
    stack->addWidget(impact_, 1);

    // Covers the impact while a preview loads; it never replaces it.
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("vandrel.rebase.loading"));
    overlay_->setAccessibleName(qtText(RebaseTexts::calculatingLabel));
    overlay_->setAutoFillBackground(true);
    QPalette overlayPalette = overlay_->palette();
    QColor surface = rebaseThemeColour(this, RebaseColorRole::surface);
    // Slightly see-through, so the previous preview stays faintly visible while the next one is
    // worked out.
    surface.setAlphaF(0.86);
    overlayPalette.setColor(QPalette::Window, surface);
    overlay_->setPalette(overlayPalette);
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->addStretch(1);
    auto* spinner = new QProgressBar(overlay_);
    // An empty range makes the bar run without end, since the time a preview takes is not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    overlayColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* calculating = rebasePlainLabel(RebaseTexts::calculating, overlay_);
    calculating->setAlignment(Qt::AlignCenter);
    overlayColumn->addWidget(calculating);
    overlayColumn->addStretch(1);
    overlay_->hide();

    // The pane keeps a reference to the store and not a share in it, so the store has to outlive
    // the pane.
    connect(showAll_, &QPushButton::clicked, this, [this] { rebase_.showAllCommits(); });
    render();
}

void RebaseImpactPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to be fitted to the pane by hand whenever the pane
    // changes size.
    overlay_->setGeometry(rect());
}

int RebaseImpactPane::commitRowCount() const {
    return commits_->rowCount();
}

void RebaseImpactPane::render() {
    const std::optional<RebasePreview>& preview = rebase_.preview();
    // With an error and no preview, neither the placeholder nor the impact is shown; the sheet's
    // footer carries the message. Asking the user to choose a target would be wrong then, as one
    // has been chosen.
    placeholder_->setVisible(!preview && !rebase_.previewErrorMessage());
    impact_->setVisible(preview.has_value());
    overlay_->setVisible(rebase_.isPreviewLoading());
    if (overlay_->isVisible()) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
    // The labels keep their old texts, which does no harm while the impact is hidden: they are
    // filled again before a new preview is seen, in the same call that shows it.
    if (!preview) {
        return;
    }
    const RebaseTarget& target = preview->target;
    // Shortens the text to the label's present width but assumes at least 80 pixels, because the
    // width means little before the first layout. The accessible name holds the full text in each
    // case, and the tool tip does where one is wanted.
    const auto setLine = [](QLabel* label, const std::string& text, bool tooltip) {
        const QString value = QString::fromStdString(text);
        label->setText(label->fontMetrics().elidedText(value, Qt::ElideMiddle, std::max(80, label->width())));
        label->setToolTip(tooltip ? plainToolTip(value) : QString());
        label->setAccessibleName(value);
    };
    setLine(source_, target.sourceReference.text(), true);
    setLine(sourceObject_, target.expectedSourceObjectID.text().str(), true);
    setLine(target_, target.targetReference.text(), true);
    setLine(targetObject_, target.targetObjectID.text().str(), true);
    setLine(base_,
            preview->mergeBaseObjectID ? preview->mergeBaseObjectID->text().str()
                                       : std::string(RebaseTexts::noCommonAncestor),
            false);
    headline_->setText(QString::fromStdString(rebaseImpactHeadline(rebase_)));
    // The preview can list fewer commits than it counts: 50 listed out of 120 show the button, and
    // once all 120 are listed it goes away.
    showAll_->setVisible(static_cast<std::int64_t>(preview->commits.size()) < preview->replayCount);

    std::vector<GitObjectID> ids;
    ids.reserve(preview->commits.size());
    for (const RebaseCommit& commit : preview->commits) {
        ids.push_back(commit.objectID);
    }
    // A render follows each change in the store, and most leave the commits alone. Comparing the
    // IDs avoids rebuilding the table each time, and is enough because a Git object ID fixes the
    // commit's content, its subject included.
    if (ids != shownCommits_) {
        shownCommits_ = std::move(ids);
        commits_->setRowCount(static_cast<int>(preview->commits.size()));
        const QFont mono = monospacedWidgetFont(this, 0.85);
        const QColor secondary = rebaseThemeColour(this, RebaseColorRole::textSecondary);
        for (std::size_t row = 0; row < preview->commits.size(); ++row) {
            const RebaseCommit& commit = preview->commits[row];
            auto* id = new QTableWidgetItem(QString::fromStdString(commit.objectID.abbreviated()));
            id->setFont(mono);
            id->setForeground(secondary);
            id->setToolTip(plainToolTip(commit.objectID.text().str()));
            id->setTextAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            auto* subject = new QTableWidgetItem(QString::fromStdString(commit.subject));
            subject->setToolTip(plainToolTip(commit.subject));
            // The table takes ownership of the items and deletes the ones they replace. Column 0
            // gets no item, as it serves only as the inset.
            commits_->setItem(static_cast<int>(row), 1, id);
            commits_->setItem(static_cast<int>(row), 2, subject);
        }
    }
    const std::int64_t merges = preview->mergeCommitCount;
    mergeNote_->setVisible(merges > 0);
    // The text is touched only when the note is shown: 1 gives "1 merge commit will be flattened."
    // and 3 gives "3 merge commits will be flattened."
    if (merges > 0) {
        mergeNote_->setText(QString::number(merges) + QStringLiteral(" merge ") +
                            (merges == 1 ? QStringLiteral("commit will") : QStringLiteral("commits will")) +
                            QStringLiteral(" be flattened."));
    }
    unrelatedNote_->setVisible(preview->disposition == RebaseDisposition::unrelatedHistories);
}

// ---- sheet ----

RebasePreviewSheet::RebasePreviewSheet(std::shared_ptr<RepositoryStore> store, RepositoryRebaseStore& rebase,
                                       QWidget* parent)
    : QDialog(parent), store_(std::move(store)), rebase_(rebase) {
    setObjectName(QStringLiteral("vandrel.rebase.preview"));
    setWindowTitle(qtText(RebaseTexts::sheetTitle));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);
    VandrelTheme* theme = VandrelTheme::of(parent);
    // A sheet opened where no theme is in effect gets its own, owned by the sheet. This has to
    // come before the first colour is looked up and before the density is handed to the list and
    // the impact pane.
    if (theme == nullptr) {
        theme = new VandrelTheme(this);
        theme->attach(this);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* header = rebaseBar(this, 44, QStringLiteral("vandrel.rebase.header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(10);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(rebaseSymbol("arrow.trianglehead.2.clockwise.rotate.90", 18,
                                   rebaseThemeColour(this, RebaseColorRole::accent), devicePixelRatioF()));
    // The symbol only decorates the title beside it, so a screen reader passes over it.
    setHiddenFromAccessibility(*symbol, true);
    headerRow->addWidget(symbol);
    QLabel* title = rebasePlainLabel(RebaseTexts::sheetTitle, header);
    title->setFont(scaledWidgetFont(this, 1.0, QFont::Bold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(rebaseRule(this, 0.45));

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("vandrel.rebase.split"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setAutoFillBackground(true);
    QPalette surface = splitter_->palette();
    surface.setColor(QPalette::Window, rebaseThemeColour(this, RebaseColorRole::surface));
    splitter_->setPalette(surface);
    auto* targets = new QWidget(splitter_);
    targets->setObjectName(QStringLiteral("vandrel.rebase.targetColumn"));
    targets->setMinimumWidth(224);
    targets->setMaximumWidth(280);
    auto* targetColumn = new QVBoxLayout(targets);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(0);
    search_ = new QLineEdit(targets);
    search_->setObjectName(QStringLiteral("vandrel.rebase.search"));
    search_->setPlaceholderText(qtText(RebaseTexts::searchPlaceholder));
    search_->setAccessibleName(qtText(RebaseTexts::searchPlaceholder));
    search_->setClearButtonEnabled(true);
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(12, 12, 12, 12);
    searchBox->addWidget(search_);
    targetColumn->addLayout(searchBox);
    list_ = new RebaseTargetList(targets);
    model_ = new RebaseTargetModel(list_);
    // setModel() gives the list a new selection model, so it has to come before the call below
    // that listens to the selection.
    list_->setModel(model_);
    tellCurrentRowOnFocus(list_);
    list_->setItemDelegate(new RebaseTargetDelegate(theme->density(), list_));
    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(8, 0, 8, 8);
    listBox->addWidget(list_);
    targetColumn->addLayout(listBox, 1);
    impact_ = new RebaseImpactPane(rebase_, theme->density(), splitter_);
    splitter_->addWidget(targets);
    splitter_->addWidget(impact_);
    // Extra width goes to the impact pane alone. The target column starts at 248, within its
    // limits of 224 and 280.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({248, sheetSize.width() - 248});
    column->addWidget(splitter_, 1);
    column->addWidget(rebaseRule(this, 0.45));

    QWidget* footer = rebaseBar(this, 56, QStringLiteral("vandrel.rebase.footer"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    footerRow->setSpacing(12);
    message_ = rebasePlainLabel({}, footer, QStringLiteral("vandrel.rebase.message"));
    message_->setWordWrap(true);
    message_->setFont(scaledWidgetFont(this, 0.85));
    // Room for two lines and a little more: a line spacing of 15 gives 32. A long error therefore
    // cannot push the footer beyond its fixed height.
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 2 + 2);
    footerRow->addWidget(message_, 1);
    refresh_ = new QPushButton(qtText(RebaseTexts::refreshPreview), footer);
    refresh_->setObjectName(QStringLiteral("vandrel.rebase.refreshPreview"));
    refresh_->setAutoDefault(false);
    footerRow->addWidget(refresh_);
    cancel_ = new QPushButton(qtText(RebaseTexts::cancel), footer);
    cancel_->setObjectName(QStringLiteral("vandrel.rebase.cancel"));
    cancel_->setAutoDefault(false);
    footerRow->addWidget(cancel_);
    start_ = new QPushButton(footer);
    start_->setObjectName(QStringLiteral("vandrel.rebase.start"));
    start_->setAutoDefault(false);
    // Return in the search field must not start the rebase: only Ctrl+Return does.
    start_->setDefault(false);
    start_->setToolTip(QStringLiteral("Ctrl+Return"));
    footerRow->addWidget(start_);
    column->addWidget(footer);

    connect(cancel_, &QPushButton::clicked, this, &RebasePreviewSheet::reject);
    connect(refresh_, &QPushButton::clicked, this, [this] { rebase_.refreshPreview(); });
    connect(start_, &QPushButton::clicked, this, &RebasePreviewSheet::start);
    // The main Return key and the keypad's Enter are different keys to Qt, so each needs its own
    // shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &RebasePreviewSheet::start);
    }
    // textEdited reports what the user types and not what setText() puts in; the flag also shuts
    // out anything that arrives while render() is filling the field.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!applying_) {
            rebase_.setTargetQuery(text.toStdString());
        }
    });
    // A click, Toggle and row selection choose through the selection; a click on the chosen row chooses it
    // again, as the keys do at the ends of the list.
    chooseThroughSelection(list_, [this](const QModelIndex& index) {
        // While render() brings the list into line with the store, the selection changes too.
        // Passing that on would turn the store's own choice into a new one by the user.
        if (!syncingSelection_ && index.row() < model_->rowCount()) {
            rebase_.selectTarget(model_->target(index.row()));
        }
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on a row that was not selected has already been passed on through the selection,
        // so only a press on the row chosen before is handled here; otherwise one click would
        // choose twice.
        if (index.isValid() && list_->pressedSelectedRow()) {
            rebase_.selectTarget(model_->target(index.row()));
        }
    });
    connect(list_, &RebaseTargetList::moveSelection, this, &RebasePreviewSheet::move);
    // Gathers a burst of changes into one render on the next turn of the event loop. The flag is
    // cleared before the render and not after it, so a change that the render itself causes still
    // queues another. Qt drops the queued call if the sheet is destroyed first.
    const auto queue = [this] {
        if (std::exchange(renderQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                renderQueued_ = false;
                render();
            },
            Qt::QueuedConnection);
    };
    connect(&rebase_, &RepositoryRebaseStore::changed, this, queue);
    connect(&rebase_.presentation(), &RepositoryOperationPresentation::changed, this, queue);
    // The callback holds the store weakly, so it does not prolong the store's life, and it does
    // nothing once the store is gone.
    new RepositoryReviewFetchGuard(this, [weak = std::weak_ptr(store_)](const UUID& owner, bool presented) {
        if (const auto held = weak.lock()) {
            held->setReviewGate(owner, presented);
        }
    });
    render();
}

void RebasePreviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the sheet has finished showing, typing goes to the search field.
    QTimer::singleShot(0, this, [this] { search_->setFocus(Qt::OtherFocusReason); });
}

void RebasePreviewSheet::start() {
    // The shortcuts call this directly and do not pass through the button, so the check cannot be
    // left to the button's disabled state.
    if (!rebase_.canStartRebase()) {
        return;
    }
    store_->beginRebaseFromPreview();
}

void RebasePreviewSheet::move(int delta) {
    // The store's rows and selection, not the list's copy of them: a render may still be queued.
    const std::vector<int> rows = rebase_.targetCandidateRows();
    if (rows.empty()) {
        return;
    }
    const std::vector<GitReference>& all = *rebase_.sortedTargets();
    const std::optional<GitReferenceName>& selected = rebase_.selectedTargetReference();
    std::optional<int> found;
    // The chosen target is searched by name among the filtered rows, so a choice that the search
    // has hidden counts as not found.
    for (std::size_t position = 0; position < rows.size() && !found && selected; ++position) {
        if (all[static_cast<std::size_t>(rows[position])].fullName == selected->rawValue()) {
            found = static_cast<int>(position);
        }
    }
    const int last = static_cast<int>(rows.size()) - 1;
    int row = 0;
    if (!found) {
        // Without a visible choice, Down begins at the first row and Up at the last one.
        row = delta < 0 ? last : 0;
    } else {
        // Stops at the ends and does not wrap: with five rows, Down on row 4 stays at 4, and that
        // target is chosen again.
        row = std::clamp(*found + delta, 0, last);
    }
    rebase_.selectTarget(all[static_cast<std::size_t>(rows[static_cast<std::size_t>(row)])]);
    // The model may still hold an older and shorter list until the queued render runs, so a row
    // beyond its end is not scrolled to.
    if (row < model_->rowCount()) {
        list_->scrollTo(model_->index(row));
    }
}

// The order matters: the model goes first, because its reset clears the view's selection, then the
// selection is restored from the model, and the impact and the footer follow. Each step reads from
// the store, so a render can be repeated at any time.
void RebasePreviewSheet::render() {
    applying_ = true;
    const QString query = QString::fromStdString(rebase_.targetQuery());
    // Setting the text again would move the cursor to the end and clear the undo history under the
    // user's hands, so it is done only when the store holds something else.
    if (search_->text() != query) {
        search_->setText(query);
    }
    applying_ = false;
    model_->setTargets(rebase_.sortedTargets(), rebase_.targetCandidateRows(), rebase_.snapshot().remotes,
                       rebase_.selectedTargetReference());
    syncingSelection_ = true;
    QItemSelectionModel* selection = list_->selectionModel();
    if (const std::optional<int> row = model_->selectedRow()) {
        const QModelIndex index = model_->index(*row);
        // Selected, current and the only one: all three must hold before the selection is left
        // alone. A row can be selected without being current, and the keyboard and screen readers
        // go by the current one.
        if (!selection->isSelected(index) || selection->currentIndex() != index ||
            selection->selectedIndexes().size() != 1) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    syncingSelection_ = false;
    impact_->render();
    message_->setText(QString::fromStdString(rebaseFooterMessage(rebase_)));
    rebaseSetColour(message_,
                    rebase_.previewErrorMessage() ? RebaseColorRole::error : RebaseColorRole::textSecondary);
    // Hidden while a new preview is already loading, since asking for another then would gain
    // nothing. While an operation is running it stays visible but cannot be pressed.
    refresh_->setVisible(rebase_.isPreviewStale() && !rebase_.isPreviewLoading());
    refresh_->setEnabled(!rebase_.presentation().isPerforming());
    start_->setText(literalTitle(rebaseStartTitle(rebase_)));
    const bool enabled = rebase_.canStartRebase();
    start_->setEnabled(enabled);
    const bool diverged = rebase_.preview() && rebase_.preview()->disposition == RebaseDisposition::diverged;
    // The look follows the preview alone: red for a rebase that rewrites commits, the action fill otherwise.
    const QColor fill =
        diverged ? QColor(0xD7, 0x37, 0x2F) : rebaseThemeColour(this, RebaseColorRole::actionFill);
    const QColor text = diverged ? QColor(Qt::white) : rebaseThemeColour(this, RebaseColorRole::onAction);
    // The disabled look uses the same two colours at an alpha of 110 and 170 out of 255. For the
    // red fill that is #6ED7372F, the value written out in the style of the confirmations' main
    // button.
    const QString style = QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                         "border-radius: 5px; padding: 5px 14px; }"
                                         "QPushButton:disabled { background-color: %3; color: %4; }")
                              .arg(fill.name(), text.name(),
                                   QColor(fill.red(), fill.green(), fill.blue(), 110).name(QColor::HexArgb),
                                   QColor(text.red(), text.green(), text.blue(), 170).name(QColor::HexArgb));
    // Qt works out a widget's whole style again when a style sheet is set, so an unchanged one is
    // not set again on each render.
    if (start_->styleSheet() != style) {
        start_->setStyleSheet(style);
    }
    start_->setProperty("destructive", diverged);
}

// Cancel and Escape arrive here. The store is told first that the preview is no longer presented;
// RebaseFlowSheets then finds the flag cleared, and its own attempt to close the sheet ends at the
// closing flag.
void RebasePreviewSheet::reject() {
    if (closing_) {
        return;
    }
    rebase_.setPreviewPresented(false);
    closeQuietly();
}

// Closes without telling the store, for the case where the store has already withdrawn the
// preview. The base class is named in the call because a plain reject() would come back to the
// override above.
void RebasePreviewSheet::closeQuietly() {
    if (std::exchange(closing_, true)) {
        return;
    }
    QDialog::reject();
}

// ---- confirmations ----

OperationConfirmationShell::OperationConfirmationShell(QWidget* parent, const QString& objectName, QSize size)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    // Must come before the colours of the rules and the body are looked up below, so that they
    // come from the theme the dialog will use.
    if (VandrelTheme::of(parent) == nullptr) {
        auto* theme = new VandrelTheme(this);
        theme->attach(this);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* header = rebaseBar(this, 44, objectName + QStringLiteral(".header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(10);
    symbol_ = new QLabel(header);
    headerRow->addWidget(symbol_);
    title_ = rebasePlainLabel({}, header, objectName + QStringLiteral(".title"));
    title_->setFont(scaledWidgetFont(this, 1.0, QFont::Bold));
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(rebaseRule(this, 0.4));
    body_ = new QWidget(this);
    body_->setAutoFillBackground(true);
    QPalette surface = body_->palette();
    surface.setColor(QPalette::Window, rebaseThemeColour(this, RebaseColorRole::surface));
    body_->setPalette(surface);
    // The margins and spacing are set once here. A dialog that rebuilds its content empties this
    // layout and fills it again, so they stay in force.
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    bodyColumn->setSpacing(16);
    column->addWidget(body_, 1);
    column->addWidget(rebaseRule(this, 0.4));
    QWidget* buttons = rebaseBar(this, 56, objectName + QStringLiteral(".buttons"));
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addStretch(1);
    cancel_ = new QPushButton(qtText(RebaseTexts::cancel), buttons);
    cancel_->setObjectName(objectName + QStringLiteral(".cancel"));
    primary_ = new QPushButton(buttons);
    primary_->setObjectName(objectName + QStringLiteral(".primary"));
    primary_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #D7372F; color: white; border: none; "
                       "border-radius: 5px; padding: 5px 14px; }"
                       "QPushButton:disabled { background-color: #6ED7372F; color: #AAFFFFFF; }"));
    // Return presses nothing here: neither button is a default one.
    for (QPushButton* button : {cancel_, primary_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttonRow->addWidget(button);
    }
    column->addWidget(buttons);
    connect(cancel_, &QPushButton::clicked, this, &OperationConfirmationShell::reject);
    // The action is looked up at the moment of the click, so a derived dialog can set it after
    // this constructor has run. The dialog does not close itself here; that is left to whoever
    // carries out the action.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (primaryAction && primary_->isEnabled()) {
            primaryAction();
        }
    });
}

// An empty name hides the symbol's label, so the title moves to the left edge. The title is also
// the window's title.
void OperationConfirmationShell::setHeader(std::string_view symbol, const QString& title) {
    symbol_->setVisible(!symbol.empty());
    if (!symbol.empty()) {
        symbol_->setPixmap(rebaseSymbol(symbol, 18, rebaseThemeColour(this, RebaseColorRole::conflict),
                                        devicePixelRatioF()));
    }
    title_->setText(title);
    setWindowTitle(title);
}

void OperationConfirmationShell::setPrimary(const QString& title, bool disabled) {
    primary_->setText(literalTitle(title));
    primary_->setEnabled(!disabled);
}

namespace {

// Empties `layout` at every depth. The widgets go at once: one left for a later deletion would still be
// drawn, under its replacement, until the event loop came round to it.
void clearLayout(QLayout* layout) {
    // An item taken out belongs to the caller, and deleting it does not delete the widget it
    // holds, so the widget goes separately. A nested layout is its own item: it is emptied first
    // and then deleted by the same line as the others.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

} // namespace

QVBoxLayout* OperationConfirmationShell::clearedBody() {
    // Relies on the constructor having given the body a vertical layout. The layout stays the
    // property of the body, so the caller adds to it but must not delete it. Pointers to widgets
    // from an earlier filling are dangling after this call.
    auto* layout = static_cast<QVBoxLayout*>(body_->layout());
    clearLayout(layout);
    return layout;
}

void OperationConfirmationShell::reject() {
    if (closing_) {
        return;
    }
    // The action runs before the closing flag is set. Should it lead to closeQuietly() by itself,
    // the call below finds the flag set and returns, so the dialog closes only once.
    if (cancelAction) {
        cancelAction();
    }
    closeQuietly();
}

void OperationConfirmationShell::closeQuietly() {
    if (std::exchange(closing_, true)) {
        return;
    }
    QDialog::reject();
}

RebaseConfirmationDialog::RebaseConfirmationDialog(std::shared_ptr<RepositoryStore> store, Kind kind,
                                                   QWidget* parent)
    : OperationConfirmationShell(parent,
                                 kind == Kind::skip ? QStringLiteral("vandrel.rebase.skipConfirmation")
                                                    : QStringLiteral("vandrel.rebase.abortConfirmation"),
                                 kind == Kind::skip ? QSize(520, 280) : QSize(540, 300)),
      store_(std::move(store)), kind_(kind) {
    const std::weak_ptr<RepositoryStore> weak = store_;
    // Confirming starts the action but leaves the dialog open. RebaseFlowSheets closes it when the
    // store no longer reports the confirmation as presented.
    primaryAction = [weak, kind] {
        const auto held = weak.lock();
        if (!held) {
            return;
        }
        if (kind == Kind::skip) {
            held->skipActiveOperation();
        } else {
            held->abortActiveOperation();
        }
    };
    // Only clears the flag that keeps this confirmation open; the stopped operation itself is left
    // untouched.
    cancelAction = [weak, kind] {
        const auto held = weak.lock();
        if (!held) {
            return;
        }
        if (kind == Kind::skip) {
            held->subStores().operations->setSkipConfirmationPresented(false);
        } else {
            held->subStores().operations->setAbortConfirmationPresented(false);
        }
    };
    // The queue also protects the Retry button. It lives in the body that render() deletes, and a
    // render called straight from a store signal could delete the button while its own click was
    // still being handled.
    const auto queue = [this] {
        if (std::exchange(renderQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                renderQueued_ = false;
                render();
            },
            Qt::QueuedConnection);
    };
    connect(store_.get(), &RepositoryStore::snapshotChanged, this, queue);
    connect(store_.get(), &RepositoryStore::activityChanged, this, queue);
    connect(&store_->operationPresentation(), &RepositoryOperationPresentation::changed, this, queue);
    // A repository may have no rebase store. The dialog then listens to the other signals and
    // renders from the snapshot alone.
    if (RepositoryRebaseStore* rebase = store_->rebase()) {
        connect(rebase, &RepositoryRebaseStore::changed, this, queue);
    }
    render();
}

void RebaseConfirmationDialog::render() {
    const RepositorySnapshot& snapshot = store_->snapshot();
    const std::optional<RepositoryOperationContext>& context = snapshot.operationContext;
    // A stopped rebase, cherry-pick or revert shows what its skip or abort is bound to, once that is
    // read; until then the window's snapshot, with the button disabled.
    RepositoryRebaseStore* rebase = store_->rebase();
    // True only with a rebase store, and the code further down relies on that when it uses the
    // pointer without testing it again. Other operations, a merge among them, do not wait for a
    // review here.
    const bool isReviewed = context && rebase != nullptr &&
                            (context->kind == RepositoryOperationKind::rebase ||
                             context->kind == RepositoryOperationKind::cherryPick ||
                             context->kind == RepositoryOperationKind::revert);
    // An abort with nothing left to abort shows no review: what it would discard is no longer at stake.
    const std::optional<std::string_view> ended =
        kind_ == Kind::abort && rebase != nullptr ? rebase->stopEndedMessage() : std::nullopt;
    const OperationStopReview* review =
        isReviewed && rebase->stopReview() && !ended ? &*rebase->stopReview() : nullptr;
    const bool awaitsReview = isReviewed && !rebase->canConfirmStop();
    QVBoxLayout* body = clearedBody();
    auto* details = new QVBoxLayout;
    details->setSpacing(8);
    // A monospaced value on one line is cut in the middle and keeps its full text in the tool tip;
    // a value allowed more lines wraps within a capped height. The accessible name is the full
    // value in each case.
    const auto addRow = [&](std::string_view label, const std::string& value, bool monospaced,
                            int maximumLines, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* caption = rebasePlainLabel(label, this);
        caption->setFixedWidth(110);
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(caption, 0, Qt::AlignTop);
        QLabel* text = rebasePlainLabel({}, this, name);
        const QString full = QString::fromStdString(value);
        if (monospaced) {
            text->setFont(monospacedWidgetFont(this, 0.85));
        }
        makeLabelSelectable(text);
        if (maximumLines == 1 && !monospaced) {
            text->setText(full);
        } else if (maximumLines == 1) {
            // The new label has no useful width before the layout runs, so the room is taken from
            // the dialog, whose size is fixed: the abort dialog, 540 wide, leaves 370 for the
            // value.
            text->setText(text->fontMetrics().elidedText(full, Qt::ElideMiddle, width() - 170));
            text->setToolTip(plainToolTip(full));
        } else {
            text->setWordWrap(true);
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * maximumLines + 2);
            text->setText(full);
        }
        text->setAccessibleName(full);
        row->addWidget(text, 1);
        details->addLayout(row);
    };
    std::string explanation;
    if (kind_ == Kind::skip) {
        setHeader("forward.end", qtText(RebaseTexts::skipTitle));
        setPrimary(qtText(RebaseTexts::skipCommit), !store_->canSkipActiveOperation() || awaitsReview);
        // The reviewed commit comes before the one in the snapshot, so the ID on screen is the one
        // the skip is bound to. A review without a commit shows as unavailable and does not fall
        // back to the snapshot.
        const std::optional<GitObjectID>& stopped =
            review ? review->stoppedCommitObjectID
                   : (context ? context->currentCommitObjectID : std::optional<GitObjectID>());
        addRow(RebaseTexts::stoppedCommit,
               stopped ? stopped->text().str() : std::string(RebaseTexts::unavailable), true, 2,
               QStringLiteral("vandrel.rebase.skipConfirmation.commit"));
        addRow(RebaseTexts::description,
               context && context->currentCommitSubject ? *context->currentCommitSubject
                                                        : std::string(RebaseTexts::messageUnavailable),
               false, 2, QStringLiteral("vandrel.rebase.skipConfirmation.description"));
        explanation = RebaseTexts::skipExplanation;
    } else {
        // Stays as it is without a context or for a bisect, which gives the title "Abort
        // Operation".
        std::string operation = "Operation";
        if (context) {
            switch (context->kind) {
            case RepositoryOperationKind::merge:
                operation = "Merge";
                break;
            case RepositoryOperationKind::rebase:
                operation = "Rebase";
                break;
            case RepositoryOperationKind::cherryPick:
                operation = "Cherry-pick";
                break;
            case RepositoryOperationKind::revert:
                operation = "Revert";
                break;
            case RepositoryOperationKind::bisectUnsupported:
                break;
            }
        }
        const QString title = QStringLiteral("Abort ") + QString::fromStdString(operation);
        setHeader("arrow.uturn.backward", title);
        setPrimary(title, !store_->canAbortActiveOperation() || awaitsReview);
        const std::string unavailable(RebaseTexts::unavailable);
        // Git detaches HEAD during a rebase, so the status may have no branch name then. The
        // operation's own record of the branch is therefore tried first, and the status second.
        const std::string branch = context && context->branchReference ? context->branchReference->text()
                                   : snapshot.status.branch.headName   ? *snapshot.status.branch.headName
                                                                       : unavailable;
        addRow(RebaseTexts::branch, branch, true, 1,
               QStringLiteral("vandrel.rebase.abortConfirmation.branch"));
        const std::optional<GitObjectID>& head =
            review ? review->headObjectID : snapshot.status.branch.objectID;
        addRow(RebaseTexts::currentHEAD, head ? head->text().str() : unavailable, true, 1,
               QStringLiteral("vandrel.rebase.abortConfirmation.currentHEAD"));
        std::optional<GitObjectID> original =
            review ? review->originalHEAD : (context ? context->originalHEAD : std::optional<GitObjectID>());
        // The row names where the abort goes back to. A series of picks goes back to where the sequencer
        // began, which the context names; a single pick leaves HEAD where it is, and has none.
        const std::optional<RepositoryOperationKind> stopped =
            review ? std::optional(review->kind) : (context ? std::optional(context->kind) : std::nullopt);
        // A rebase without a recorded original HEAD is left out on purpose: its HEAD has moved, so
        // the current one would be the wrong place to name, and the row shows it as unavailable.
        if (!original &&
            (stopped == RepositoryOperationKind::cherryPick || stopped == RepositoryOperationKind::revert)) {
            original = head;
        }
        addRow(RebaseTexts::originalHEAD, original ? original->text().str() : unavailable, true, 1,
               QStringLiteral("vandrel.rebase.abortConfirmation.originalHEAD"));
        explanation = RebaseTexts::abortExplanation;
    }
    body->addLayout(details);
    // What is lost depends on the action, so the review is told whether this is a skip. Without a
    // review the list is empty and no sentence appears.
    const std::vector<RepositoryPath> discarded =
        review ? review->discardedPaths(kind_ == Kind::skip) : std::vector<RepositoryPath>{};
    if (!discarded.empty()) {
        QLabel* discards =
            rebasePlainLabel(otherChangesSentence(kind_ == Kind::skip ? "Skip" : "Abort", discarded), this,
                             objectName() + QStringLiteral(".otherChanges"));
        discards->setWordWrap(true);
        // The sentence names three paths at most, so the tool tip lists them all, one to a line.
        QStringList all;
        for (const RepositoryPath& path : discarded) {
            all.push_back(isolatedName(path.text()));
        }
        discards->setToolTip(plainToolTip(all.join(QLatin1Char('\n'))));
        rebaseSetColour(discards, RebaseColorRole::conflict);
        body->addWidget(discards);
    }
    if (ended) {
        // Nothing is left to review again, so no Retry either.
        QLabel* warning = rebasePlainLabel(*ended, this, objectName() + QStringLiteral(".warning"));
        warning->setWordWrap(true);
        rebaseSetColour(warning, RebaseColorRole::conflict);
        body->addWidget(warning);
    } else if (isReviewed && rebase->stopReviewMessage()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* warning =
            rebasePlainLabel(*rebase->stopReviewMessage(), this, objectName() + QStringLiteral(".warning"));
        warning->setWordWrap(true);
        rebaseSetColour(warning, RebaseColorRole::conflict);
        row->addWidget(warning, 1);
        // A review that could not be read is read again here, rather than only by opening the sheet anew.
        if (rebase->canRetryStopReview()) {
            auto* retry = new QPushButton(qtText(RebaseTexts::retryReview), this);
            retry->setObjectName(objectName() + QStringLiteral(".retry"));
            retry->setAutoDefault(false);
            retry->setDefault(false);
            // The click handler looks both stores up afresh, as either may be gone by the time the
            // button is pressed.
            const std::weak_ptr<RepositoryStore> weak = store_;
            connect(retry, &QPushButton::clicked, this, [weak] {
                if (const auto held = weak.lock(); held && held->rebase() != nullptr) {
                    held->rebase()->reviewStopAgain();
                }
            });
            row->addWidget(retry, 0, Qt::AlignTop);
        }
        body->addLayout(row);
    }
    QLabel* note = rebasePlainLabel(explanation, this, objectName() + QStringLiteral(".explanation"));
    note->setWordWrap(true);
    rebaseSetColour(note, RebaseColorRole::textSecondary);
    body->addWidget(note);
    // Takes up the spare height below the text, so the rows stay together at the top however few
    // there are.
    body->addStretch(1);
}

// ---- receipt ----

std::string OperationReceiptView::headline(const OperationReceipt& receipt) {
    // The branch is named as precisely as the receipt allows: by its local name, else by the full
    // text of the reference, else by the plain word "branch".
    const std::optional<std::string> local =
        receipt.branchReference ? receipt.branchReference->localBranchName() : std::nullopt;
    const std::string branch = local                     ? isolatedNameText(*local)
                               : receipt.branchReference ? isolatedNameText(receipt.branchReference->text())
                                                         : "branch";
    const std::string head = receipt.resultingHEAD ? receipt.resultingHEAD->abbreviated() : "unknown HEAD";
    const std::string dot = " " + std::string(middleDot) + " ";
    // An abort returns early, since the counts and the target say nothing about it. Its sentence
    // names only the operation, the branch and the HEAD it went back to.
    if (receipt.outcome == OperationReceiptOutcome::aborted) {
        return "Aborted " + std::string(rawValue(receipt.kind)) + ". Restored " + branch + " to " + head +
               ".";
    }
    std::string first;
    switch (receipt.kind) {
    case RepositoryOperationKind::rebase:
        // With the branch topic, the target text refs/heads/main, three commits replayed and one
        // skipped, the line reads "Rebased topic onto refs/heads/main · 3 commits · 1 skipped ·
        // HEAD" and the short ID. The part about skipped commits is left out when there are none.
        first = "Rebased " + branch + " onto " +
                (receipt.targetReference ? isolatedNameText(receipt.targetReference->text())
                                         : std::string("target")) +
                dot + std::to_string(receipt.replayedCount) +
                (receipt.replayedCount == 1 ? " commit" : " commits");
        if (receipt.skippedCount >= 1) {
            first += dot + std::to_string(receipt.skippedCount) + " skipped";
        }
        break;
    case RepositoryOperationKind::merge:
        first = "Merged into " + branch;
        break;
    case RepositoryOperationKind::cherryPick:
        first = "Cherry-pick completed on " + branch;
        break;
    case RepositoryOperationKind::revert:
        first = "Revert completed on " + branch;
        break;
    case RepositoryOperationKind::bisectUnsupported:
        first = "Git operation completed on " + branch;
        break;
    }
    return first + dot + "HEAD " + head;
}

// Used for both the tool tip and the clipboard. Each field keeps its line even when its value is
// missing, so the text has the same shape for any receipt, and the HEAD is given in full where the
// headline shortens it.
std::string OperationReceiptView::detailsText(const OperationReceipt& receipt) {
    const std::string unavailable(RebaseTexts::unavailable);
    return "Operation: " + std::string(rawValue(receipt.kind)) +
           "\nOutcome: " + std::string(rawValue(receipt.outcome)) +
           "\nBranch: " + (receipt.branchReference ? receipt.branchReference->text() : unavailable) +
           "\nTarget: " + (receipt.targetReference ? receipt.targetReference->text() : unavailable) +
           "\nReplayed: " + std::to_string(receipt.replayedCount) +
           "\nSkipped: " + std::to_string(receipt.skippedCount) +
           "\nResulting HEAD: " + (receipt.resultingHEAD ? receipt.resultingHEAD->text().str() : unavailable);
}

void OperationReceiptView::copyDetails() const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(detailsText(receipt_)));
}

OperationReceiptView::OperationReceiptView(const OperationReceipt& receipt, std::function<void()> dismiss,
                                           QWidget* parent)
    : QWidget(parent), receipt_(receipt) {
    setObjectName(QStringLiteral("vandrel.operation.receipt"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setMinimumHeight(44);
    // Fixed in height, so a window with room to spare gives it to the content around the bar and
    // not to the bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QString headlineText = QString::fromStdString(headline(receipt));
    setAccessibleName(headlineText);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rebaseRule(this, 0.55));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);
    const bool aborted = receipt.outcome == OperationReceiptOutcome::aborted;
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("vandrel.operation.receipt.symbol"));
    // A pixmap does not tell which symbol it shows, so the name is kept beside it. Both places
    // have to choose the symbol by the same test.
    mark->setProperty("symbol", aborted ? QStringLiteral("arrow.uturn.backward.circle")
                                        : QStringLiteral("checkmark.circle.fill"));
    mark->setPixmap(
        rebaseSymbol(aborted ? "arrow.uturn.backward.circle" : "checkmark.circle.fill", 18,
                     rebaseThemeColour(this, aborted ? RebaseColorRole::modified : RebaseColorRole::success),
                     devicePixelRatioF()));
    row->addWidget(mark);
    QLabel* text = rebasePlainLabel({}, this, QStringLiteral("vandrel.operation.receipt.headline"));
    text->setText(headlineText);
    text->setWordWrap(true);
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
    text->setToolTip(plainToolTip(detailsText(receipt)));
    row->addWidget(text, 1);
    row->addSpacing(8);
    // Each button joins the row as it is made, so the order of the calls is the order on screen.
    const auto iconButton = [&](std::string_view symbol, std::string_view label, const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(
            QIcon(rebaseSymbol(symbol, 16, palette().color(QPalette::WindowText), devicePixelRatioF())));
        button->setAccessibleName(qtText(label));
        row->addWidget(button);
        return button;
    };
    QToolButton* copy = iconButton("doc.on.doc", RebaseTexts::copyDetails,
                                   QStringLiteral("vandrel.operation.receipt.copyDetails"));
    copy->setToolTip(qtText(RebaseTexts::copyDetailsHelp));
    QToolButton* close =
        iconButton("xmark", RebaseTexts::dismiss, QStringLiteral("vandrel.operation.receipt.dismiss"));
    column->addLayout(row);
    connect(copy, &QToolButton::clicked, this, [this] { copyDetails(); });
    // The callback is moved into the connection, so the parameter must not be used after this
    // point. It may be empty. The view does not hide itself: taking it away is up to the callback.
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
}

// ---- presentation ----

RebaseFlowSheets::RebaseFlowSheets(std::shared_ptr<RepositoryStore> store, QWidget* window)
    : QObject(window), store_(std::move(store)), window_(window) {
    RepositoryRebaseStore* rebase = store_->rebase();
    // Without a rebase store there is nothing to follow: no signal is connected, and update()
    // returns at once for the same reason.
    if (rebase == nullptr) {
        return;
    }
    connect(rebase, &RepositoryRebaseStore::changed, this, [this] {
        if (std::exchange(updateQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateQueued_ = false;
                update();
            },
            Qt::QueuedConnection);
    });
    // Opens at once whatever the store already presents, since no further change may come to
    // announce it.
    update();
}

// Compares what the store wants shown with what is open and acts only on a difference, so calling
// it again without a change does nothing. The preview and the two confirmations are settled
// independently of one another.
void RebaseFlowSheets::update() {
    RepositoryRebaseStore* rebase = store_->rebase();
    if (rebase == nullptr || !window_) {
        return;
    }
    if (rebase->isPreviewPresented() && !preview_) {
        preview_ = new RebasePreviewSheet(store_, *rebase, window_);
        // The dialog deletes itself when it closes, whichever way that happens, so a confirmation
        // starts afresh the next time and carries nothing over from the last one.
        preview_->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the store's signals go on being handled here
        // while the sheet is up.
        preview_->open();
    } else if (!rebase->isPreviewPresented() && preview_) {
        preview_->closeQuietly();
        preview_ = nullptr;
    }
    const auto follow = [this](bool presented, QPointer<RebaseConfirmationDialog>& dialog,
                               RebaseConfirmationDialog::Kind kind) {
        if (presented && !dialog) {
            dialog = new RebaseConfirmationDialog(store_, kind, window_);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        } else if (!presented && dialog) {
            // The pointer is cleared right away and does not wait for the closed dialog to be
            // deleted. If the store presents the confirmation again in the meantime, a new dialog
            // is made.
            dialog->closeQuietly();
            dialog = nullptr;
        }
    };
    follow(rebase->isSkipConfirmationPresented(), skip_, RebaseConfirmationDialog::Kind::skip);
    follow(rebase->isAbortConfirmationPresented(), abort_, RebaseConfirmationDialog::Kind::abort);
}

} // namespace vandrel

#include "moc_RebaseOperationViews.cpp"
