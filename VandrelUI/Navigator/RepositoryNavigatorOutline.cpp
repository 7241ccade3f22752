/*
 * Shows a tree of repository references and destinations in a Qt tree view and turns what the user
 * does there into actions for a handler. New inputs are queued, then applied in one pass: the
 * model takes the tree, and expansion, scroll position and selection are set on the view. The
 * model keeps one heap object per item id, and the delegate and the view reach its node through a
 * custom role. User changes travel the other way as queued actions. A flag held during the pass
 * stops the view's own signals from being reported as user choices.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorOutline.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PopupFocusReturn.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Navigator/NavigatorBranchDeletion.hpp"
#include "VandrelUI/Navigator/NavigatorBranchNameCopy.hpp"
#include "VandrelUI/Navigator/NavigatorPullRequest.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace vandrel {

namespace NavigatorMenuText {
inline constexpr const char* newBranch = "New Branch\u2026";
inline constexpr const char* manageBranches = "Manage Branches\u2026";
inline constexpr const char* fetchAll = "Fetch All";
inline constexpr const char* manageRemotes = "Manage Remotes\u2026";
inline constexpr const char* clearRecent = "Clear Recent References";
inline constexpr const char* openOperation = "Open Operation";
// Takes the place of `continueOperation` when the running operation is a merge; both titles send
// the same action.
inline constexpr const char* completeMerge = "Complete Merge";
inline constexpr const char* continueOperation = "Continue";
inline constexpr const char* skipCommit = "Skip Commit\u2026";
inline constexpr const char* abort = "Abort\u2026";
inline constexpr const char* showHistory = "Show History";
inline constexpr const char* compareWith = "Compare with\u2026";
inline constexpr const char* pin = "Pin Reference";
inline constexpr const char* unpin = "Unpin Reference";
// Sends the plain activate action for a remote branch, just as `checkOut` does for a local one;
// the row's kind tells the two apart.
inline constexpr const char* createTrackingBranch = "Create Local Tracking Branch\u2026";
inline constexpr const char* checkOut = "Check Out";
inline constexpr const char* changeUpstream = "Change Upstream\u2026";
inline constexpr const char* unsetUpstream = "Unset Upstream";
// Fills the place of the branch name in the merge item's title when the capabilities carry no
// current branch.
inline constexpr const char* currentBranch = "Current Branch";
} // namespace NavigatorMenuText

namespace {

using Box = NavigatorOutlineModel::Box;
using Kind = RepositoryNavigatorNodeKind;
// The delegate draws twelve spinner positions, so one full turn takes 12 × 80 = 960 ms.
constexpr int spinnerIntervalMilliseconds = 80;

// Same ids, kinds and payloads at every depth; titles, counts and flags do not count.
bool sameStructure(const std::vector<RepositoryNavigatorNode>& lhs,
                   const std::vector<RepositoryNavigatorNode>& rhs) {
    // The walk is positional, so a mere reordering of siblings counts as a different structure and
    // makes `install` reset the model instead of signalling single rows.
    if (lhs.size() != rhs.size()) {
        return false;
    }
    for (std::size_t index = 0; index < lhs.size(); ++index) {
        if (lhs[index].id != rhs[index].id || !(lhs[index].kind == rhs[index].kind) ||
            !sameStructure(lhs[index].children, rhs[index].children)) {
            return false;
        }
    }
    return true;
}

// Yields null for an invalid index, because an empty QVariant converts to a null pointer. The
// pointer leads into a box owned by the model: use it at once and don't store it, since a later
// `install` may rewrite or delete that box.
const RepositoryNavigatorNode* nodeOf(const QModelIndex& index) {
    return static_cast<const RepositoryNavigatorNode*>(
        index.data(NavigatorOutlineModel::nodeRole).value<void*>());
}

// Decides the small, semi-bold, letter-spaced title font in `paint`; section and label rows still
// get different colours there.
bool isHeader(const RepositoryNavigatorNode& node) {
    return node.kind.as<Kind::Section>() != nullptr || node.kind.as<Kind::Label>() != nullptr;
}

// A small glyph per kind in place of the platform's symbol images.
QString markerGlyph(const RepositoryNavigatorNode& node) {
    // Tested before the kind, so a checked-out branch gets the tick and not the branch glyph
    // further down.
    if (node.isCheckedOut || node.kind.as<Kind::UnbornHead>() || node.kind.as<Kind::DetachedHead>()) {
        return QStringLiteral("\u2714");
    }
    if (const auto* section = node.kind.as<Kind::Section>()) {
        switch (section->section) {
        case RepositoryNavigatorSection::local:
            return QStringLiteral("\u2302");
        case RepositoryNavigatorSection::remotes:
            return QStringLiteral("\u2601");
        case RepositoryNavigatorSection::components:
            return QStringLiteral("\u25A4");
        case RepositoryNavigatorSection::pinned:
            return QStringLiteral("\u2691");
        case RepositoryNavigatorSection::recent:
            return QStringLiteral("\u25F7");
        }
    }
    if (const auto* destination = node.kind.as<Kind::Destination>()) {
        switch (destination->section) {
        case RepositorySection::operation:
            return QStringLiteral("\u21BB");
        case RepositorySection::workingCopy:
            return QStringLiteral("\u25A3");
        case RepositorySection::history:
            return QStringLiteral("\u25F4");
        case RepositorySection::compare:
            return QStringLiteral("\u21C4");
        case RepositorySection::tags:
            return QStringLiteral("\u2302");
        case RepositorySection::stashes:
            return QStringLiteral("\u25A6");
        case RepositorySection::submodules:
            return QStringLiteral("\u25A5");
        case RepositorySection::lfs:
            return QStringLiteral("\u25C9");
        default:
            return QStringLiteral("\u2022");
        }
    }
    if (node.kind.as<Kind::Remote>()) {
        return QStringLiteral("\u25CE");
    }
    if (node.kind.as<Kind::Folder>()) {
        // Drawn as a small folder by `paintFolderMarker`: a triangle would read as a second disclosure
        // arrow beside the view's own.
        return {};
    }
    // Has to come before the general reference test below, which would match tags as well.
    if (node.kind.isReferenceOfKind(GitReferenceKind::tag)) {
        return QStringLiteral("\u2302");
    }
    if (node.kind.as<Kind::Reference>()) {
        return QStringLiteral("\u2387");
    }
    // Reached by kinds that no test above has claimed.
    return QStringLiteral("\u25A6");
}

// A folder outline with its tab, centred in `cell`, in the marker's colour.
void paintFolderMarker(QPainter& painter, const QRect& cell, const QColor& color, bool compact) {
    const qreal width = compact ? 12.0 : 13.0;
    const qreal height = compact ? 7.0 : 8.0;
    // `QRect::center()` rounds down for an even width: a 14 pixel cell starting at 0 gives 6, not
    // 6.5. The added 0.5 makes up for it, so the 13 wide body spans 0 to 13 and the 12 wide one
    // 0.5 to 12.5.
    const QRectF body(cell.center().x() - width / 2 + 0.5, cell.center().y() - height / 2 + 1.5, width,
                      height);
    QPainterPath shape;
    // The path starts on top of the tab, 1.5 above the body, and slopes down to the body's top
    // edge. For a width of 12 the tab is flat for 4.56 and meets the body at 6.
    shape.moveTo(body.left(), body.top() - 1.5);
    shape.lineTo(body.left() + width * 0.38, body.top() - 1.5);
    shape.lineTo(body.left() + width * 0.5, body.top());
    shape.lineTo(body.right(), body.top());
    shape.lineTo(body.right(), body.bottom());
    shape.lineTo(body.left(), body.bottom());
    shape.closeSubpath();
    // Saved and restored here, so that antialiasing, pen and brush don't leak into the text that
    // `paint` draws next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QColor fill = color;
    fill.setAlphaF(0.28F);
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace

// ---- model ----

NavigatorOutlineModel::NavigatorOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

// Turns nodes into boxes recursively, reusing the box already cached for an id. Since the address
// of a box is the internal pointer of its model indexes, reuse keeps existing indexes valid when
// only contents change. Ids must be unique in the whole tree: a second node with the same id would
// take over the first one's box, parent and row.
std::vector<Box*> NavigatorOutlineModel::boxesFor(const std::vector<RepositoryNavigatorNode>& nodes,
                                                  Box* parent) {
    std::vector<Box*> boxes;
    boxes.reserve(nodes.size());
    for (const RepositoryNavigatorNode& node : nodes) {
        auto& slot = itemCache_[node.id];
        if (!slot) {
            slot = std::make_unique<Box>(
                Box{.id = node.id, .node = node, .parent = nullptr, .row = 0, .children = {}});
        }
        Box* box = slot.get();
        box->node = node;
        // The hierarchy lives in `box->children`, so the node copy drops its own children. Code
        // that gets a node through `nodeRole` therefore sees an empty child list and must ask the
        // model about children.
        box->node.children.clear();
        box->parent = parent;
        // Read before the push, so the size is this box's own position: 0 for the first sibling, 1
        // for the second.
        box->row = static_cast<int>(boxes.size());
        box->children = boxesFor(node.children, box);
        boxes.push_back(box);
    }
    return boxes;
}

// Sends one `dataChanged` per changed row, at any depth, because a model index range can only
// cover siblings. The boxes must already hold the new contents, as listeners read them while the
// signal is being delivered.
void NavigatorOutlineModel::emitChanged(const std::vector<Box*>& boxes,
                                        const std::set<RepositoryNavigatorItemID>& changed) {
    for (Box* box : boxes) {
        if (changed.contains(box->id)) {
            const QModelIndex at = createIndex(box->row, 0, box);
            emit dataChanged(at, at);
        }
        emitChanged(box->children, changed);
    }
}

// Tells assistive technology what the keyboard does on a row, and so has to stay in step with
// `keyPressEvent` and the activate action. Rows without special advice give an empty string.
QString navigatorRowAccessibilityHelp(const RepositoryNavigatorNode& node) {
    using Kind = RepositoryNavigatorNodeKind;
    if (node.kind.as<Kind::Section>() != nullptr || node.kind.as<Kind::Folder>() != nullptr) {
        return QStringLiteral("Use Left and Right Arrow to collapse or expand");
    }
    if (node.kind.isActiveOperation()) {
        return QStringLiteral("Press Return to open the operation workspace. ") +
               (node.helpText ? qtText(*node.helpText) : QString());
    }
    if (node.kind.isReferenceOfKind(GitReferenceKind::localBranch)) {
        return node.isCheckedOut ? QStringLiteral("Current checked-out branch")
                                 : QStringLiteral("Press Return to check out this branch");
    }
    if (node.kind.isReferenceOfKind(GitReferenceKind::remoteBranch)) {
        return QStringLiteral("Press Return to create a local tracking branch");
    }
    return {};
}

namespace {

// Gathers the ids whose node differs from the one `old` finds under the same id, or for which
// `old` finds none. The nodes passed in must come from the tree and not from boxes, whose child
// lists are emptied.
void collectChanged(
    const std::vector<RepositoryNavigatorNode>& nodes,
    const std::function<const RepositoryNavigatorNode*(const RepositoryNavigatorItemID&)>& old,
    std::set<RepositoryNavigatorItemID>& changed) {
    for (const RepositoryNavigatorNode& node : nodes) {
        const RepositoryNavigatorNode* previous = old(node.id);
        if (previous == nullptr || !(*previous == node)) {
            changed.insert(node.id);
        }
        collectChanged(node.children, old, changed);
    }
}

} // namespace

// Takes over a new tree and returns true only if the model was reset. An equal tree does nothing;
// a tree with the same structure rewrites the boxes in place and signals the changed rows;
// anything else resets. The caller needs the result because a reset loses the view's expansion,
// scroll position and selection.
bool NavigatorOutlineModel::install(const RepositoryNavigatorTree& tree) {
    if (lastTree_ && *lastTree_ == tree) {
        return false;
    }
    const bool structural = !lastTree_ || !sameStructure(lastTree_->roots, tree.roots);
    if (structural) {
        // Must come before the cache is trimmed: the view may hold indexes that point to boxes
        // about to be deleted, and the reset tells it to let go of them.
        beginResetModel();
        std::set<RepositoryNavigatorItemID> present;
        // A `std::function` so that the lambda can call itself; it gathers the ids of all depths,
        // not just the roots.
        const std::function<void(const std::vector<RepositoryNavigatorNode>&)> collect =
            [&](const std::vector<RepositoryNavigatorNode>& nodes) {
                for (const auto& node : nodes) {
                    present.insert(node.id);
                    collect(node.children);
                }
            };
        collect(tree.roots);
        // Deletes the boxes of ids that have gone. Boxes of surviving ids stay and are refilled by
        // `boxesFor`, which also corrects their parent and row.
        std::erase_if(itemCache_, [&](const auto& entry) { return !present.contains(entry.first); });
        roots_ = boxesFor(tree.roots, nullptr);
        // Stored before the reset ends, because `endResetModel` runs the listeners at once and
        // they should find roots and tree in agreement.
        lastTree_ = tree;
        endResetModel();
        return true;
    }
    // Compared against the previous tree (nodes with their children), so the ancestors of a changed row
    // count as changed too.
    std::set<RepositoryNavigatorItemID> changed;
    // A reference into `lastTree_`, so the comparison has to finish before `lastTree_` is assigned
    // below; otherwise the new tree would be compared with itself and no row would count as
    // changed.
    const RepositoryNavigatorTree& previous = *lastTree_;
    collectChanged(
        tree.roots, [&](const RepositoryNavigatorItemID& id) { return previous.find(id); }, changed);
    // With the same ids at the same places this returns the same box objects with new contents, so
    // the view's selection and expansion carry on undisturbed.
    roots_ = boxesFor(tree.roots, nullptr);
    lastTree_ = tree;
    emitChanged(roots_, changed);
    return false;
}

// Signals every cached row as changed, for when something outside the tree, such as the filter
// text or the density, alters how rows are drawn. `install` can't detect that, since it compares
// only trees.
void NavigatorOutlineModel::refreshAll() {
    if (!roots_.empty()) {
        emitChanged(roots_, [&] {
            std::set<RepositoryNavigatorItemID> all;
            for (const auto& [id, box] : itemCache_) {
                all.insert(id);
            }
            return all;
        }());
    }
}

// Trusts that a valid index was made by this model: the internal pointer is cast without a check,
// so an index from a proxy or another model must not be passed in.
const Box* NavigatorOutlineModel::box(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const Box*>(index.internalPointer()) : nullptr;
}

// Finds the present index of an id, or an invalid one if the id is unknown. The box's stored row
// must lead back to the same box in its parent's list before it is believed.
QModelIndex NavigatorOutlineModel::indexOf(const RepositoryNavigatorItemID& id) const {
    const auto found = itemCache_.find(id);
    if (found == itemCache_.end()) {
        return {};
    }
    // A box left over from an earlier tree is not in the current one.
    const Box* box = found->second.get();
    const auto& siblings = box->parent ? box->parent->children : roots_;
    if (box->row >= static_cast<int>(siblings.size()) ||
        siblings[static_cast<std::size_t>(box->row)] != box) {
        return {};
    }
    return createIndex(box->row, 0, const_cast<Box*>(box));
}

// Checks the bounds itself and returns an invalid index for any column but 0, so callers may probe
// positions that don't exist.
QModelIndex NavigatorOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    const auto& list = parent.isValid() ? box(parent)->children : roots_;
    if (column != 0 || row < 0 || row >= static_cast<int>(list.size())) {
        return {};
    }
    return createIndex(row, 0, list[static_cast<std::size_t>(row)]);
}

// A null parent pointer marks a root row, for which Qt expects an invalid index. The parent's own
// index is built from the row stored in its box, so that number must match its place among its
// siblings.
QModelIndex NavigatorOutlineModel::parent(const QModelIndex& child) const {
    const Box* inner = box(child);
    if (inner == nullptr || inner->parent == nullptr) {
        return {};
    }
    return createIndex(inner->parent->row, 0, inner->parent);
}

int NavigatorOutlineModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(parent.isValid() ? box(parent)->children.size() : roots_.size());
}

int NavigatorOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Derived from the row count, so the expand indicator appears exactly on rows that hold children
// now; an empty section gets none.
bool NavigatorOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant NavigatorOutlineModel::data(const QModelIndex& index, int role) const {
    const Box* inner = box(index);
    if (inner == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return visibleName(inner->node.title);
    case Qt::ToolTipRole:
        // A help text shows its names as the tree builder set them into it.
        return plainToolTip(inner->node.helpText ? qtText(*inner->node.helpText)
                                                 : visibleName(inner->node.title));
    case Qt::AccessibleDescriptionRole:
        return navigatorRowAccessibilityHelp(inner->node);
    case nodeRole:
        // The pointer goes out as `void*`, and `nodeOf` casts it back, so both ends have to name
        // the same type.
        return QVariant::fromValue(static_cast<void*>(const_cast<RepositoryNavigatorNode*>(&inner->node)));
    default:
        return {};
    }
}

// Rows stay enabled even when they can't be selected, so that section and folder rows still react
// to the mouse. A reference that is no longer available loses only its selectable flag.
Qt::ItemFlags NavigatorOutlineModel::flags(const QModelIndex& index) const {
    const Box* inner = box(index);
    if (inner == nullptr) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (inner->node.kind.isSelectable() && inner->node.isReferenceAvailable) {
        flags |= Qt::ItemIsSelectable;
    }
    return flags;
}

// ---- delegate ----

NavigatorRowDelegate::NavigatorRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Finds the first match of the query in the title, ignoring case and accents, and returns its
// start and length in UTF-16 units of the original title. For the title "Émile" and the query " MI
// " the folded texts are "emile" and "mi"; the match is at 1, so the result is start 1, length 2.
std::optional<std::pair<int, int>> NavigatorRowDelegate::highlightedRange(const QString& title,
                                                                          const QString& query) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Folds decomposed, unmarked, case-folded text and remembers which title unit each folded unit came from.
    const auto fold = [](const QString& text, std::vector<int>* origins) {
        QString folded;
        for (int index = 0; index < text.size(); ++index) {
            // A surrogate pair is folded as one unit, since half a pair can't be normalized. Both
            // halves then record the index of the high surrogate as their origin.
            const bool pair = text[index].isHighSurrogate() && index + 1 < text.size();
            const QString unit = pair ? text.mid(index, 2) : text.mid(index, 1);
            for (const QChar character : unit.normalized(QString::NormalizationForm_D)) {
                if (character.category() == QChar::Mark_NonSpacing) {
                    continue;
                }
                const QString lowered = QString(character).toCaseFolded();
                folded += lowered;
                if (origins != nullptr) {
                    // One entry per folded unit, even if a character folds to several, so that
                    // `origins` keeps the same length as the folded text and can be indexed by a
                    // match position.
                    origins->insert(origins->end(), static_cast<std::size_t>(lowered.size()), index);
                }
            }
            if (pair) {
                ++index;
            }
        }
        return folded;
    };
    std::vector<int> origins;
    const QString foldedTitle = fold(title, &origins);
    const QString foldedQuery = fold(trimmed, nullptr);
    const qsizetype at = foldedTitle.indexOf(foldedQuery);
    // A query made only of combining marks folds to nothing, and an empty search text is found at
    // 0. Without the second test the lookup of the last origin would then use index -1.
    if (at < 0 || foldedQuery.isEmpty()) {
        return std::nullopt;
    }
    const int start = origins[static_cast<std::size_t>(at)];
    const int lastOrigin = origins[static_cast<std::size_t>(at + foldedQuery.size() - 1)];
    // The end lies after the whole last character: two units if it begins with a high surrogate,
    // otherwise one. This keeps the highlight from splitting a pair.
    const int end = lastOrigin + (title[lastOrigin].isHighSurrogate() ? 2 : 1);
    return std::pair{start, end - start};
}

// Gives the tracking texts of neighbouring branches a common column width when there is room. At
// regular density a 240 wide cell and a text of 40 give 76, while a text of 90 gives 90; below 200
// the text gets only its own width, leaving more for the title.
int NavigatorRowDelegate::trackingColumnWidth(int cellWidth, int measured, VandrelDensity density) {
    const int preferred = density == VandrelDensity::compact ? 68 : 76;
    return cellWidth < 200 ? measured : std::max(preferred, measured);
}

QSize NavigatorRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Depends on the density alone and never on the row, which the view needs because it has
    // uniform row heights switched on and measures only one row for all.
    size.setHeight(density_ == VandrelDensity::compact ? 24 : 32);
    return size;
}

// Draws background, marker and trailing items first, moving `left` and `right` inwards, and gives
// the title what remains. The order of the trailing blocks is therefore their order from the right
// edge: count, spinner, tracking text.
void NavigatorRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const RepositoryNavigatorNode* node = nodeOf(index);
    if (node == nullptr) {
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // Draws only the background panel, including the selection; the text is painted by hand below.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    NativeInteractiveRowView::fillHover(painter, option, index);

    const bool compact = density_ == VandrelDensity::compact;
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(option.palette);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor selectedText = option.palette.color(QPalette::HighlightedText);
    const QColor primary = option.palette.color(QPalette::Text);
    const QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
    QColor titleColor = primary;
    if (node->kind.as<Kind::Section>()) {
        titleColor = secondary;
    } else if (node->kind.as<Kind::Label>()) {
        // A factor below 100 makes `lighter` darken. Thus labels move towards the background in
        // both appearances: darker on dark, lighter on light.
        titleColor = secondary.lighter(appearance.isDark ? 80 : 130);
    }
    QColor trackingColor = secondary;
    switch (node->trackingStyle) {
    case RepositoryNavigatorStatusStyle::tertiary:
        trackingColor = secondary.lighter(appearance.isDark ? 80 : 130);
        break;
    case RepositoryNavigatorStatusStyle::warning:
        trackingColor = VandrelDesign::color(VandrelDesign::ColorRole::modified, appearance);
        break;
    case RepositoryNavigatorStatusStyle::conflict:
        trackingColor = VandrelDesign::color(VandrelDesign::ColorRole::conflict, appearance);
        break;
    case RepositoryNavigatorStatusStyle::secondary:
        break;
    }
    QColor markerColor =
        node->isCheckedOut ? VandrelDesign::color(VandrelDesign::ColorRole::accent, appearance) : secondary;
    // Must follow the colour choices above, as it overrides them all: status colours could be
    // unreadable on the selection background. The tracking text keeps a lower rank through its
    // opacity.
    if (selected) {
        titleColor = selectedText;
        markerColor = selectedText;
        trackingColor = selectedText;
        trackingColor.setAlphaF(0.82F);
    }
    QColor summaryColor = selected ? trackingColor : secondary;

    painter->save();
    const QRect rect = option.rect.adjusted(2, 0, -5, 0);
    const int spacing = compact ? 5 : 6;
    int left = rect.left();
    int right = rect.right();

    // Marker.
    QFont markerFont = option.font;
    markerFont.setPointSizeF(compact ? 8.5 : 9.5);
    painter->setFont(markerFont);
    painter->setPen(markerColor);
    const QRect markerCell(left, rect.top(), 14, rect.height());
    if (node->kind.as<Kind::Folder>()) {
        paintFolderMarker(*painter, markerCell, markerColor, compact);
    } else {
        painter->drawText(markerCell, Qt::AlignCenter, markerGlyph(*node));
    }
    // The marker cell has a fixed width whatever the glyph, so titles at the same depth start at
    // the same place.
    left += 14 + spacing;

    // Trailing: tracking text, spinner, count.
    QFont smallFont = option.font;
    smallFont.setPointSizeF(compact ? 8 : 8.5);
    const QFontMetrics smallMetrics(smallFont);
    painter->setFont(smallFont);
    if (node->countText) {
        const QString count = qtText(*node->countText);
        // A count takes at most 74 pixels, so a very long one can't push the title out of the row.
        const int width = std::min(74, smallMetrics.horizontalAdvance(count));
        painter->setPen(selected ? trackingColor : secondary);
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        right -= width + spacing;
    }
    const bool showsSpinnerSlot = node->kind.as<Kind::Remote>() != nullptr || node->kind.isActiveOperation();
    // Space is taken only while the row is active, so the title widens again when the spinner
    // disappears.
    if (showsSpinnerSlot && node->showsActivity) {
        const QRect spinner(right - 12, rect.center().y() - 6, 12, 12);
        painter->setPen(QPen(secondary, 1.6));
        // `drawArc` counts in sixteenths of a degree, hence the 16. Each phase turns the 270° arc
        // by 30°: phase 4 starts at 120°, and phase 12 is back at 0°.
        painter->drawArc(spinner, (spinnerPhase_ % 12) * 30 * 16, 270 * 16);
        right -= 14 + spacing;
    }
    const bool showsTracking =
        node->kind.isReferenceOfKind(GitReferenceKind::localBranch) || node->kind.isActiveOperation();
    if (showsTracking) {
        // A local branch without tracking text still goes through here with an empty string, so in
        // a wide cell it reserves the column and its title ends where its neighbours' titles do.
        const QString tracking = qtText(node->trackingText.value_or(""));
        const int measured = smallMetrics.horizontalAdvance(tracking);
        // The operation's row stands alone: it needs no column lined up with the branches below it.
        const int width = node->kind.isActiveOperation()
                              ? measured
                              : trackingColumnWidth(option.rect.width(), measured, density_);
        painter->setPen(trackingColor);
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, tracking);
        right -= width + spacing;
    }

    // Title, with the first filter match bold and highlighted.
    QFont titleFont = option.font;
    if (isHeader(*node)) {
        titleFont.setPointSizeF(compact ? 7.5 : 8);
        titleFont.setWeight(QFont::DemiBold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    } else {
        titleFont.setPointSizeF(compact ? 9 : 9.75);
        titleFont.setWeight(node->isCheckedOut || node->checkedOutDescendantName ? QFont::Bold
                                                                                 : QFont::Normal);
    }
    const QString title = visibleName(node->title);
    const QFontMetrics titleMetrics(titleFont);
    // For example, a compact local branch row 200 wide starting at 0, with a tracking text of 30:
    // `left` is 2 + 14 + 5 = 21, the tracking column takes 68, `right` is 194 - 68 - 5 = 121, and
    // the title gets 100.
    const int titleSpace = std::max(0, right - left);

    // The summary beside the title, or, on the operation's row when the two do not fit side by side,
    // under it, so that neither the operation's name nor its progress is cut.
    const bool expanded = (option.state & QStyle::State_Open) != 0;
    const bool showsSummary = node->collapsedSummary && (!expanded || node->showsSummaryWhenExpanded);
    QFont summaryFont = option.font;
    summaryFont.setPointSizeF(compact ? 7.5 : 8.25);
    const QFontMetrics summaryMetrics(summaryFont);
    const QString summary = showsSummary ? qtText(*node->collapsedSummary) : QString();
    // Compares the full, unelided widths, so stacking happens as soon as either text would have to
    // be shortened. Other rows never stack and shorten the summary instead.
    const bool stacksSummary =
        showsSummary && node->kind.isActiveOperation() &&
        titleMetrics.horizontalAdvance(title) + spacing + summaryMetrics.horizontalAdvance(summary) >
            titleSpace;
    // Stacked, the two lines are set by their baselines: the summary's capitals a pixel under the
    // title's descenders, the pair centred on the row by its ink, which keeps it within a compact row.
    QRect titleRect = rect;
    QRect summaryRect;
    if (stacksSummary) {
        // With a title of capital height 9 and descent 3 and a summary of 7 and 2, `gap` is 3 + 7
        // + 1 = 11 and `ink` is 9 + 11 + 2 = 22. In a 24 pixel row the title's baseline is then at
        // 10 and the summary's at 21, its descenders ending at 23.
        const int gap = titleMetrics.descent() + summaryMetrics.capHeight() + 1;
        const int ink = titleMetrics.capHeight() + gap + summaryMetrics.descent();
        const int titleBaseline = rect.top() + (rect.height() - ink) / 2 + titleMetrics.capHeight();
        // The rectangle is exactly one font height tall, so the vertically centred drawing in
        // `drawPart` puts the text on the computed baseline.
        titleRect =
            QRect(rect.left(), titleBaseline - titleMetrics.ascent(), rect.width(), titleMetrics.height());
        summaryRect = QRect(left, titleBaseline + gap - summaryMetrics.ascent(), std::max(0, right - left),
                            summaryMetrics.height());
    }
    const QString elidedTitle = titleMetrics.elidedText(title, Qt::ElideRight, titleSpace);
    // Match positions refer to the full title and could point past or into the ellipsis of a
    // shortened one, so an elided title is drawn without a highlight.
    const auto match = elidedTitle == title ? highlightedRange(title, query_) : std::nullopt;
    painter->setPen(titleColor);
    int x = left;
    const auto drawPart = [&](const QString& part, const QFont& font, bool highlighted) {
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(part);
        // On a selected row the bold font alone marks the match; the highlight colour would clash
        // with the selection background under the selected text colour.
        if (highlighted && !selected) {
            painter->fillRect(
                QRect(x, titleRect.center().y() - metrics.height() / 2, width, metrics.height()),
                VandrelDesign::color(VandrelDesign::ColorRole::searchHighlight, appearance));
        }
        painter->setFont(font);
        painter->drawText(QRect(x, titleRect.top(), width + 1, titleRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, part);
        // Moves the pen on by the width in the part's own font, so the bold match shifts what
        // follows it. After the last part `x` is where the title ends, and the summary starts from
        // there.
        x += width;
    };
    if (match) {
        const auto [start, length] = *match;
        QFont bold = titleFont;
        bold.setBold(true);
        drawPart(title.left(start), titleFont, false);
        drawPart(title.mid(start, length), bold, true);
        drawPart(title.mid(start + length), titleFont, false);
    } else {
        drawPart(elidedTitle, titleFont, false);
    }

    // Summary, middle-elided, hidden while expanded unless the row keeps it.
    if (stacksSummary) {
        painter->setFont(summaryFont);
        painter->setPen(summaryColor);
        painter->drawText(summaryRect, Qt::AlignLeft | Qt::AlignVCenter,
                          summaryMetrics.elidedText(summary, Qt::ElideMiddle, summaryRect.width()));
    } else if (showsSummary && right - x > spacing + 12) {
        // The summary is drawn only if at least 13 pixels remain after the spacing; anything
        // narrower would hold little but an ellipsis.
        const int width = right - x - spacing;
        painter->setFont(summaryFont);
        painter->setPen(summaryColor);
        painter->drawText(QRect(x + spacing, rect.top(), width, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          summaryMetrics.elidedText(summary, Qt::ElideMiddle, width));
    }
    painter->restore();
}

// ---- view ----

NavigatorOutlineView::NavigatorOutlineView(QWidget* parent) : KeyboardCurrentTreeView(parent) {
    setObjectName("vandrel.repositoryNavigator.outline");
    setAccessibleName("Repository navigator");
    // Each row reads its title, its value (the node's accessibility value) and how to act on it.
    addItemAccessibility(this, [](const QModelIndex& index) {
        AccessibleItem item;
        if (const RepositoryNavigatorNode* node = nodeOf(index);
            node != nullptr && !node->accessibilityValue.empty()) {
            item.value = qtText(node->accessibilityValue);
        }
        return item;
    });
    setHeaderHidden(true);
    // Relies on the delegate giving all rows one height; a height that varied by row would be laid
    // out wrongly.
    setUniformRowHeights(true);
    setIndentation(12);
    // The rows' delegate draws the hover of the row under the pointer.
    NativeInteractiveRowView::trackHover(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The mouse handlers below do the toggling themselves. With Qt's own double click expansion
    // left on, a double click could toggle a row once more.
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setAnimated(false);
}

// Carries out the layout that Qt would otherwise put off, then brings the scroll bar range up to
// date. Setting the policy to its present value changes nothing in itself, but makes a visible
// scroll area arrange its viewport and scroll bars again.
void NavigatorOutlineView::layOutNow() {
    executeDelayedItemsLayout();
    updateGeometries();
    setVerticalScrollBarPolicy(verticalScrollBarPolicy());
}

// Does nothing for a row without children, so an empty container never gets a recorded expansion
// that the user can't see.
void NavigatorOutlineView::toggleExpansion(const QModelIndex& index) {
    if (!index.isValid() || model() == nullptr || !model()->hasChildren(index)) {
        return;
    }
    setExpanded(index, !isExpanded(index));
}

namespace {

bool isContainerIndex(const QModelIndex& index) {
    const RepositoryNavigatorNode* node = index.isValid() ? nodeOf(index) : nullptr;
    return node != nullptr && node->kind.isContainer();
}

} // namespace

void NavigatorOutlineView::mousePressEvent(QMouseEvent* event) {
    // The base class would select the row under a right click, and the coordinator would then
    // report that as a selection.
    if (event->button() == Qt::RightButton) {
        // A context click opens the row's menu and leaves the selection, and with it the page, alone.
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on a container's title only toggles it and never reaches the base class, so the
    // selection stays where it was. A click left of the title goes on to Qt, which handles the
    // branch indicator.
    if (event->button() == Qt::LeftButton && isContainerIndex(index)) {
        // The branch indicator sits in the indentation left of the row's visual rectangle.
        const QRect row = visualRect(index);
        if (event->position().x() >= row.left()) {
            toggleExpansion(index);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void NavigatorOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Passing this on would make Qt emit `doubleClicked`, which the coordinator may turn into an
    // activate action. Instead, a double click on a closed folder opens it with the first press
    // and closes it again with the second.
    if (event->button() == Qt::LeftButton && isContainerIndex(index) &&
        event->position().x() >= visualRect(index).left()) {
        // Each click of a double click on a container title toggles it; none activates.
        toggleExpansion(index);
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void NavigatorOutlineView::keyPressEvent(QKeyEvent* event) {
    // The event counts as handled even without a callback, so the shortcut has the same effect on
    // the tree in either case. With Shift held the key goes on to the base class.
    if (event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_F &&
        !event->modifiers().testFlag(Qt::ShiftModifier)) {
        if (onFocusFilter) {
            onFocusFilter();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (onClearFilter) {
            onClearFilter();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Looks at the selection and not at the current index, because the keyboard can rest on a
        // row that isn't selected. With no selection the key goes on to the base class.
        const QModelIndex current = selectionModel() != nullptr && selectionModel()->hasSelection()
                                        ? selectionModel()->selectedIndexes().value(0)
                                        : QModelIndex();
        if (const RepositoryNavigatorNode* node = current.isValid() ? nodeOf(current) : nullptr) {
            if (onActivate) {
                onActivate(node->id);
            }
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

// Asks `menuProvider` for a menu and falls back to Qt's handling if there is no row, no provider
// or no menu for the row.
void NavigatorOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    auto* outline = qobject_cast<NavigatorOutlineModel*>(model());
    const NavigatorOutlineModel::Box* box = outline != nullptr ? outline->box(index) : nullptr;
    if (box == nullptr || !menuProvider) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    QMenu* menu = menuProvider(*box, this);
    if (menu == nullptr) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    // `popup` returns at once, so nobody is waiting to delete the menu; it deletes itself on
    // closing. The provider must therefore hand over a menu that it doesn't keep.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // A menu opened from the keyboard starts with an item chosen, so the arrow keys and Return
    // work straight away.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        chooseFirstItemWhenShown(*menu);
    }
}

// ---- coordinator ----

RepositoryOutlineCoordinator::RepositoryOutlineCoordinator(
    NavigatorOutlineView& view, std::function<void(const RepositoryNavigatorAction&)> action)
    : QObject(&view), view_(view), delegate_(new NavigatorRowDelegate(&view)), action_(std::move(action)) {
    // Must come before the connection to `selectionModel()` below: setting a model gives the view
    // a new selection model, and a connection to the old one would hear nothing.
    view_.setModel(&model_);
    view_.setItemDelegate(delegate_);
    using Action = RepositoryNavigatorAction;
    // Looks at `focusFilter` only when the key is pressed, so the callback may be set or replaced
    // after construction.
    view_.onFocusFilter = [this] {
        if (focusFilter) {
            focusFilter();
        }
    };
    view_.onClearFilter = [this] { post(Action::plain(Action::Kind::clearFilter)); };
    view_.onActivate = [this](const RepositoryNavigatorItemID& id) {
        post(Action::about(Action::Kind::activate, id));
    };
    view_.menuProvider = [this](const Box& box, QWidget* parent) { return makeMenu(box, parent); };

    // Reports only the user's own selections. An emptied selection isn't reported, so a reset or a
    // cleared row doesn't tell the handler that something was chosen.
    connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (isApplyingState_) {
            return;
        }
        const QModelIndexList selected = view_.selectionModel()->selectedIndexes();
        if (selected.isEmpty()) {
            return;
        }
        if (const Box* box = model_.box(selected.front()); box != nullptr && box->node.kind.isSelectable()) {
            // Raised at once, although the action itself is queued, so that `apply` can tell
            // whether an update was handed in before this choice.
            ++nativeSelectionRevision_;
            post(Action::about(Action::Kind::select, box->id));
        }
    });
    // Builds the handler for either direction, so that opening and closing differ only in the flag
    // they send.
    const auto reportExpansion = [this](bool expanded) {
        return [this, expanded](const QModelIndex& index) {
            if (isApplyingState_) {
                return;
            }
            if (const Box* box = model_.box(index)) {
                post({.kind = Action::Kind::setExpanded, .item = box->id, .expanded = expanded});
            }
        };
    };
    connect(&view_, &QTreeView::expanded, this, reportExpansion(true));
    connect(&view_, &QTreeView::collapsed, this, reportExpansion(false));
    connect(&view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // Double clicks on container titles don't get here, because the view handles them without
        // the base class. The kind is still checked, since a row may be neither a container nor
        // selectable.
        if (const Box* box = model_.box(index); box != nullptr && box->node.kind.isSelectable()) {
            post(Action::about(Action::Kind::activate, box->id));
        }
    });
    connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isApplyingState_) {
            return;
        }
        // The row under the viewport's top left corner is the anchor. If there is none, the action
        // goes out without an item.
        const Box* box = model_.box(view_.indexAt(QPoint(1, 1)));
        post({.kind = Action::Kind::setScrollAnchor,
              .item = box != nullptr ? std::optional(box->id) : std::nullopt});
    });
    auto* spinner = new QTimer(this);
    spinner->setInterval(spinnerIntervalMilliseconds);
    // The phase lives in the lambda, hence `mutable`, and keeps its value while the timer is
    // stopped. It grows without limit here; the delegate reduces it to twelve steps.
    connect(spinner, &QTimer::timeout, this, [this, phase = 0]() mutable {
        delegate_->setSpinnerPhase(++phase);
        view_.viewport()->update();
    });
    // The timer runs only while some row shows activity, so an idle tree isn't repainted. The
    // search covers rows inside closed containers too.
    connect(&model_, &QAbstractItemModel::modelReset, spinner, [this, spinner] {
        const std::function<bool(const std::vector<Box*>&)> anyActive = [&](const std::vector<Box*>& boxes) {
            return std::ranges::any_of(
                boxes, [&](const Box* box) { return box->node.showsActivity || anyActive(box->children); });
        };
        anyActive(model_.roots()) ? spinner->start() : spinner->stop();
    });
    // The same check for updates without a reset, where activity can begin or end on a single row.
    // It runs once for each changed row.
    connect(&model_, &QAbstractItemModel::dataChanged, spinner, [this, spinner] {
        const std::function<bool(const std::vector<Box*>&)> anyActive = [&](const std::vector<Box*>& boxes) {
            return std::ranges::any_of(
                boxes, [&](const Box* box) { return box->node.showsActivity || anyActive(box->children); });
        };
        anyActive(model_.roots()) ? spinner->start() : spinner->stop();
    });
}

// Sends the action from the event loop, after the current mouse, key or signal handler has
// returned, so a handler that changes the tree doesn't do so while the view is still working on
// the event. If this object is destroyed first, Qt drops the call.
void RepositoryOutlineCoordinator::post(RepositoryNavigatorAction action) {
    QMetaObject::invokeMethod(
        this,
        [this, action = std::move(action)] {
            if (action_) {
                action_(action);
            }
        },
        Qt::QueuedConnection);
}

// Stores the inputs and queues at most one flush. If two updates arrive before the event loop
// runs, the second replaces the first, and only the second is applied.
void RepositoryOutlineCoordinator::update(Inputs inputs) {
    const bool scheduled = pending_.has_value();
    pending_ = std::move(inputs);
    // Noted again with each update, so it belongs to the inputs that are really applied and not to
    // the ones they replaced.
    pendingNativeSelectionRevision_ = nativeSelectionRevision_;
    if (!scheduled) {
        QMetaObject::invokeMethod(this, &RepositoryOutlineCoordinator::flush, Qt::QueuedConnection);
    }
}

void RepositoryOutlineCoordinator::flush() {
    if (pending_) {
        apply();
    }
}

// Works from the top down and goes into closed containers as well, so that nested ones already
// have the right state when their parent is opened. Rows that aren't containers are skipped
// together with anything below them.
void RepositoryOutlineCoordinator::applyExpansion(const std::vector<Box*>& boxes,
                                                  const RepositoryNavigatorItemIDs& expanded) {
    for (const Box* box : boxes) {
        if (!box->node.kind.isContainer()) {
            continue;
        }
        const QModelIndex index = model_.indexOf(box->id);
        const bool open = expanded.contains(box->id);
        if (view_.isExpanded(index) != open) {
            view_.setExpanded(index, open);
        }
        applyExpansion(box->children, expanded);
    }
}

// Brings the view's selection in line with the inputs, and on the first occasion restores the
// scroll position. `selectsRow` is false if the user chose a row after the inputs were handed in;
// the older selection must not overwrite that choice.
void RepositoryOutlineCoordinator::applySelection(bool selectsRow) {
    const QModelIndex target =
        current_.selectedItemID ? model_.indexOf(*current_.selectedItemID) : QModelIndex();
    const QModelIndexList selected = view_.selectionModel()->selectedIndexes();
    // Otherwise the store hears of the user's own choice next and sends it back with a later update.
    if (selectsRow && target.isValid()) {
        // Left alone if the right row is already the only one selected, so a routine update
        // doesn't move the current index.
        if (selected.size() != 1 || selected.front() != target) {
            view_.selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        }
    } else if (selectsRow && !selected.isEmpty()) {
        view_.selectionModel()->clearSelection();
    }
    // Done once per coordinator. The flag is set only when the anchor's row was found, so an early
    // update with an incomplete tree leaves the restoring to a later one.
    if (!didRestoreScrollAnchor_ && current_.scrollAnchorItemID) {
        const QModelIndex anchor = model_.indexOf(*current_.scrollAnchorItemID);
        if (anchor.isValid()) {
            view_.scrollTo(anchor, QAbstractItemView::PositionAtTop);
            didRestoreScrollAnchor_ = true;
        }
    }
}

// Applies the waiting inputs in one pass; `pending_` must hold a value, which `flush` checks. The
// order matters: rows must exist before they are expanded, and be expanded before scrolling to
// them makes sense.
void RepositoryOutlineCoordinator::apply() {
    Inputs inputs = std::move(*pending_);
    // Emptied before the work begins, so an `update` made during the pass queues a flush of its
    // own instead of being taken for one already scheduled.
    pending_.reset();
    const bool userSelectedSince = nativeSelectionRevision_ != pendingNativeSelectionRevision_;
    // The comparisons must come before `current_` is overwritten below. On the first pass there is
    // nothing to compare with, so everything counts as changed.
    const bool queryChanged = !hasApplied_ || inputs.query != current_.query;
    const bool densityChanged = !hasApplied_ || inputs.density != current_.density;
    const bool expansionSame = lastExpanded_ && *lastExpanded_ == inputs.expandedItemIDs;
    current_ = std::move(inputs);
    hasApplied_ = true;

    // Stays set until the end of the pass: expanding, selecting and scrolling emit their signals
    // at once, and without the flag each would go out as a user action.
    isApplyingState_ = true;
    // The delegate gets its new settings before the model signals anything, so that repaints and
    // size queries caused by those signals already use them.
    delegate_->setQuery(QString::fromStdString(current_.query));
    delegate_->setDensity(current_.density);
    // Read before `install`, because a reset discards it.
    const int scrollPosition = view_.verticalScrollBar()->value();
    const bool structural = model_.install(current_.tree);
    // A reset collapses the whole tree, so the expansion is applied again even if the wanted set
    // is the same. Otherwise it is touched only when the set has changed.
    if (structural || !expansionSame) {
        applyExpansion(model_.roots(), current_.expandedItemIDs);
        lastExpanded_ = current_.expandedItemIDs;
    }
    // Only for resets after the first restoring, which `applySelection` takes care of.
    if (structural && current_.scrollAnchorItemID && didRestoreScrollAnchor_) {
        // A reset forgets the scroll offset; the rows above it are the same ids in the same order only
        // when nothing moved, so the anchor is the better guide.
        const QModelIndex anchor = model_.indexOf(*current_.scrollAnchorItemID);
        anchor.isValid() ? view_.scrollTo(anchor, QAbstractItemView::PositionAtTop)
                         : view_.verticalScrollBar()->setValue(scrollPosition);
    }
    if (queryChanged || densityChanged || !expansionSame) {
        model_.refreshAll();
    }
    // Comes after expansion and scrolling, and receives false if the selection revision has moved
    // on since these inputs arrived.
    applySelection(!userSelectedSince);
    if (structural && view_.isVisible()) {
        // Still under the flag, since laying out can change the scroll bar's value and so emit
        // `valueChanged`.
        view_.layOutNow();
    }
    isApplyingState_ = false;
}

// ---- context menus ----

namespace {

QAction* addMenuItem(QMenu& menu, const char* title, std::function<void()> run, bool enabled = true) {
    QAction* item = menu.addAction(literalTitle(std::string_view(title)));
    item->setEnabled(enabled);
    // The menu is the context of the connection, so the callback goes away together with the menu.
    QObject::connect(item, &QAction::triggered, &menu, std::move(run));
    return item;
}

// The name shown in the merge item: the row's reference name with the branch prefixes removed.
std::string mergeSourceName(const RepositoryNavigatorItemID& id) {
    // Strips the row's id down to a reference name, whichever list the row is in.
    // "pinned:ref:refs/heads/topic" matches the second prefix and becomes "topic";
    // "ref:refs/remotes/origin/main" becomes "origin/main". The prefixes can't be confused, since
    // each must stand at the very start of the id.
    for (const std::string_view prefix : {"ref:", "pinned:ref:", "recent:ref:"}) {
        if (!id.rawValue.starts_with(prefix)) {
            continue;
        }
        const std::string_view rest = std::string_view(id.rawValue).substr(prefix.size());
        // Text that isn't a valid reference name gives an empty result, as does an id with none of
        // these prefixes.
        if (!GitReferenceName::make(rest)) {
            return {};
        }
        std::string name(rest);
        for (const std::string_view part : {"refs/heads/", "refs/remotes/"}) {
            // The search goes on from the place of the removal, as the text there has moved up.
            for (auto at = name.find(part); at != std::string::npos; at = name.find(part, at)) {
                name.erase(at, part.size());
            }
        }
        return name;
    }
    return {};
}

} // namespace

// Builds the menu for a row from its kind and the last applied inputs, or returns null if the row
// has none, which makes the view fall back to Qt's handling. The caller takes over the released
// menu.
QMenu* RepositoryOutlineCoordinator::makeMenu(const Box& box, QWidget* parent) {
    using Action = RepositoryNavigatorAction;
    using K = Action::Kind;
    const RepositoryNavigatorNode& node = box.node;
    // Held by a smart pointer while it is built, so that a null return deletes the menu along with
    // the items already made for it.
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName("vandrel.navigator.contextMenu");
    // "Create Pull Request…" says in its tooltip that nothing is pushed.
    menu->setToolTipsVisible(true);
    // The action is copied into the callback, so a chosen item doesn't depend on the box, which
    // may be gone by then. Unlike `post`, this calls the handler directly.
    const auto send = [this](Action action) {
        return [this, action] {
            if (action_) {
                action_(action);
            }
        };
    };
    const NavigatorBranchDeletion::Perform perform = [this](const Action& action) {
        if (action_) {
            action_(action);
        }
    };
    const auto plain = [&](K kind) { return send(Action::plain(kind)); };
    // Reads the node's id while the menu is being built, so this reference to the node isn't used
    // after the method returns.
    const auto about = [&](K kind) { return send(Action::about(kind, node.id)); };
    using namespace NavigatorMenuText;

    if (const auto* section = node.kind.as<Kind::Section>()) {
        switch (section->section) {
        case RepositoryNavigatorSection::local:
            addMenuItem(*menu, newBranch, plain(K::newBranch));
            addMenuItem(*menu, manageBranches, plain(K::manageLocalBranches));
            menu->addSeparator();
            menu->addAction(NavigatorBranchDeletion::cleanupMenuItem(node, perform, menu.get()));
            break;
        case RepositoryNavigatorSection::remotes:
            addMenuItem(*menu, fetchAll, plain(K::fetchAll));
            addMenuItem(*menu, manageRemotes, plain(K::manageRemotes));
            break;
        case RepositoryNavigatorSection::recent:
            addMenuItem(*menu, clearRecent, plain(K::clearRecentReferences));
            break;
        default:
            // The other sections offer nothing, and the empty menu is deleted here.
            return nullptr;
        }
        return menu.release();
    }
    if (node.kind.isActiveOperation()) {
        // Whether items can be chosen is settled when the menu opens; an update arriving meanwhile
        // doesn't alter a menu already on screen.
        const OperationMenuCapabilities& can = current_.operationCapabilities;
        addMenuItem(*menu, openOperation,
                    send(Action::about(K::select, RepositoryNavigatorItemID::fixed(
                                                      RepositoryNavigatorItemID::activeOperation))));
        addMenuItem(*menu, can.isMerge ? completeMerge : continueOperation, plain(K::continueOperation),
                    can.canContinue);
        // A merge is completed or aborted as a whole, so skipping a commit is offered only for
        // other operations.
        if (!can.isMerge) {
            addMenuItem(*menu, skipCommit, plain(K::skipOperation), can.canSkip);
        }
        addMenuItem(*menu, abort, plain(K::abortOperation), can.canAbort);
        return menu.release();
    }
    if (const auto* reference = node.kind.as<Kind::Reference>()) {
        const bool available = node.isReferenceAvailable;
        addMenuItem(*menu, showHistory, about(K::select), available);
        addMenuItem(*menu, compareWith, about(K::compareWith), available);
        // A pinned reference can always be unpinned, even if `canPin` is false; that flag only
        // limits new pins.
        addMenuItem(*menu, node.isPinned ? unpin : pin, about(K::togglePin), node.isPinned || node.canPin);
        const bool isTag = reference->kind == GitReferenceKind::tag;
        if (QAction* copy = NavigatorBranchNameCopy::menuItem(node, QApplication::clipboard(), menu.get())) {
            menu->addAction(copy);
            // Needs both a callback and an address for this row; without either, the menu simply
            // has no such item.
            if (pullRequestURL) {
                if (const auto url = pullRequestURL(node)) {
                    if (QAction* request = NavigatorPullRequest::menuItem(
                            QUrl(QString::fromStdString(*url)), &NavigatorPullRequest::openInBrowser,
                            menu.get())) {
                        menu->addAction(request);
                    }
                }
            }
            menu->addSeparator();
        }
        // Tags and references that are no longer available end here; what follows changes or
        // deletes branches.
        if (isTag || !available) {
            return menu.release();
        }
        // The checked-out branch (its pinned and recent rows too) is never merged or rebased onto itself.
        if (!node.isCheckedOut) {
            const std::string current =
                current_.operationCapabilities.currentBranch.value_or(NavigatorMenuText::currentBranch);
            // Each name goes through `isolatedNameText` on its own, which keeps it apart from the
            // quotes and words around it in the title.
            const std::string mergeTitle = "Merge \u201C" + isolatedNameText(mergeSourceName(node.id)) +
                                           "\u201D into \u201C" + isolatedNameText(current) + "\u201D\u2026";
            addMenuItem(*menu, mergeTitle.c_str(), about(K::mergeFrom));
            const std::string rebaseTitle =
                "Rebase Current Branch onto " + isolatedNameText(node.title) + "\u2026";
            addMenuItem(*menu, rebaseTitle.c_str(), about(K::rebaseOnto));
        }
        if (reference->kind == GitReferenceKind::remoteBranch) {
            // The same action as Return on the row, as the accessibility help for remote branches
            // says.
            addMenuItem(*menu, createTrackingBranch, about(K::activate));
            menu->addSeparator();
            if (QAction* remove = NavigatorBranchDeletion::menuItem(node, perform, menu.get())) {
                menu->addAction(remove);
            }
            addMenuItem(*menu, manageRemotes, plain(K::manageRemotes));
        } else if (reference->kind == GitReferenceKind::localBranch) {
            // The checked-out branch is already checked out.
            addMenuItem(*menu, checkOut, about(K::activate), !node.isCheckedOut);
            addMenuItem(*menu, changeUpstream, about(K::changeUpstream));
            // Kept in the menu but disabled when the branch has no upstream, so the items stay in
            // their places.
            addMenuItem(*menu, unsetUpstream, about(K::unsetUpstream), node.hasUpstream);
            menu->addSeparator();
            // The checked-out branch itself cannot be deleted: it is offered only with an upstream, which
            // its review can still delete on the remote.
            if (!node.isCheckedOut || node.hasUpstream) {
                if (QAction* remove = NavigatorBranchDeletion::menuItem(node, perform, menu.get())) {
                    menu->addAction(remove);
                }
            }
            addMenuItem(*menu, manageBranches, plain(K::manageLocalBranches));
        }
        return menu.release();
    }
    // The remaining kinds get a menu only if there is a cleanup item for the row; otherwise the
    // unused menu is deleted on return.
    if (QAction* cleanup = NavigatorBranchDeletion::cleanupMenuItem(node, perform, menu.get())) {
        menu->addAction(cleanup);
        return menu.release();
    }
    return nullptr;
}

} // namespace vandrel

#include "moc_RepositoryNavigatorOutline.cpp"
