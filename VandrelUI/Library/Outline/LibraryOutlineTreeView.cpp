/*
 * Handles input, selection and painting for the library outline. Presses, double clicks and keys
 * arrive in the view's event handlers, which either act through the owning outline view or fall
 * back to QTreeView. Selection commands go through the selection model, which works out the rows
 * they would leave, narrows them to one family and applies that as a single replacement. Painting
 * is split in two: one step lays the fill across the whole row, the other draws the triangle,
 * whose rectangle is also the one mouse presses are tested against.
 */
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"

#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PopupFocusReturn.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <set>

namespace vandrel {

namespace {

// What the selection rule and the hover fill tell apart.
enum class RowFamily { repository, removed, header };

RowFamily familyOf(const QModelIndex& index) {
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item != nullptr &&
        std::holds_alternative<RepositoryLibraryNodeKind::Repository>(item->node.kind.value)) {
        return RowFamily::repository;
    }
    if (item != nullptr &&
        std::holds_alternative<RepositoryLibraryNodeKind::Removed>(item->node.kind.value)) {
        return RowFamily::removed;
    }
    // Any other node kind ends up here, and so does an index without an item; filteredProposal
    // drops the latter before it asks.
    return RowFamily::header;
}

// The position of a row in the tree's order: the rows of its ancestors, outermost first.
std::vector<int> treePath(QModelIndex index) {
    std::vector<int> path;
    for (; index.isValid(); index = index.parent()) {
        // The walk goes from the row outwards, so each ancestor is put in front. The second child
        // of the first root gives {0, 1}, which sorts after its parent {0} and before the next
        // root {1}.
        path.insert(path.begin(), index.row());
    }
    return path;
}

} // namespace

LibraryOutlineSelectionModel::LibraryOutlineSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {}

// One header, two repositories and one receipt come back as the two repositories; three headers
// come back as the topmost one.
QModelIndexList LibraryOutlineSelectionModel::filteredProposal(QModelIndexList proposed) {
    proposed.removeIf([](const QModelIndex& index) { return LibraryOutlineModel::itemOf(index) == nullptr; });
    // The incoming order need not be the tree's. The last step relies on this sort, since it takes
    // the front row as the topmost header.
    std::sort(proposed.begin(), proposed.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return treePath(a) < treePath(b); });
    const auto only = [&](RowFamily family) {
        QModelIndexList kept;
        for (const QModelIndex& index : proposed) {
            if (familyOf(index) == family) {
                kept.append(index);
            }
        }
        return kept;
    };
    if (QModelIndexList repositories = only(RowFamily::repository); !repositories.isEmpty()) {
        return repositories;
    }
    if (QModelIndexList receipts = only(RowFamily::removed); !receipts.isEmpty()) {
        return receipts;
    }
    // Only headers can be left by now. None or one passes unchanged, which also keeps front() away
    // from an empty list.
    if (proposed.size() < 2) {
        return proposed;
    }
    return {proposed.front()};
}

void LibraryOutlineSelectionModel::select(const QItemSelection& selection,
                                          QItemSelectionModel::SelectionFlags command) {
    // NoUpdate must leave the selection alone, so it may not reach the replacement at the end,
    // which clears and selects again.
    if (!filtering_ || command == QItemSelectionModel::NoUpdate) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    // The rows the command would leave selected, then the rule over them, applied as one replacement.
    std::set<QPersistentModelIndex> rows;
    // Without Clear the command builds on what is selected now; with it the set starts out empty.
    if (!(command & QItemSelectionModel::Clear)) {
        for (const QModelIndex& index : selectedRows()) {
            rows.insert(index);
        }
    }
    for (const QModelIndex& index : selection.indexes()) {
        const QPersistentModelIndex row = index.siblingAtColumn(0);
        if (command & QItemSelectionModel::Toggle) {
            // erase() returns how many rows it removed, so 0 means the row was not selected and is
            // added instead. With A and B selected, toggling B and C leaves A and C.
            if (!rows.erase(row)) {
                rows.insert(row);
            }
        } else if (command & QItemSelectionModel::Deselect) {
            rows.erase(row);
        } else if (command & QItemSelectionModel::Select) {
            rows.insert(row);
        }
    }
    QModelIndexList proposed;
    for (const QPersistentModelIndex& row : rows) {
        proposed.append(row);
    }
    QItemSelection kept;
    for (const QModelIndex& index : filteredProposal(proposed)) {
        kept.select(index, index);
    }
    // The base class is named outright because a call to this override would filter again and
    // recurse without end. ClearAndSelect also drops rows that were selected before but lost to
    // another family.
    QItemSelectionModel::select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

LibraryOutlineTreeView::LibraryOutlineTreeView(RepositoryLibraryOutlineView& owner)
    : KeyboardCurrentTreeView(&owner), owner_(owner) {}

void LibraryOutlineTreeView::setHover(NativeInteractiveRowView* hover) {
    // Held in a QPointer, so it reads as null once the hover view is destroyed, and drawRow then
    // leaves out the hover fill.
    hover_ = hover;
}

// The indentation step just left of the cell, moved right by cellShift: a row starting at 40 with
// an indentation of 20 gives x from 32 to 51. A row that has no visual rectangle gives an empty
// one, which contains no point.
QRect LibraryOutlineTreeView::disclosureRect(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    if (!row.isValid()) {
        return {};
    }
    return {row.left() - indentation() + cellShift, row.top(), indentation(), row.height()};
}

void LibraryOutlineTreeView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::ControlModifier && key == Qt::Key_I) {
        owner_.showBranchDetailsForSelection();
    } else if (modifiers == Qt::ShiftModifier && key == Qt::Key_F10) {
        // The keyboard's other road to the row menu, beside the Menu key.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, visualRect(currentIndex()).center(),
                               viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        // Called directly, so the menu has closed before the event on the stack goes away. Its
        // Keyboard reason is what makes the menu open on its first item.
        contextMenuEvent(&menu);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        owner_.activateSelection();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        owner_.deleteSelection();
    } else if ((modifiers & Qt::ControlModifier) && key == Qt::Key_F) {
        // The search callbacks may be unset; the key still counts as handled then.
        if (owner_.actions_.focusSearch) {
            owner_.actions_.focusSearch();
        }
    } else if (key == Qt::Key_Escape) {
        if (owner_.actions_.clearSearch) {
            owner_.actions_.clearSearch();
        }
    } else if ((modifiers & Qt::ControlModifier) && key == Qt::Key_O) {
        owner_.openSelection();
    } else {
        // The base class decides whether to accept the key, hence the return before the shared
        // accept().
        QTreeView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LibraryOutlineTreeView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu = owner_.contextMenuAt(event->pos());
    if (menu) {
        // Under the outline's window, so that a screen reader hears it as the window's; opened by the
        // keyboard, it opens on its first item, which is spoken as it opens.
        menu->setParent(this, menu->windowFlags());
        if (event->reason() == QContextMenuEvent::Keyboard) {
            chooseFirstItemWhenShown(*menu);
        }
        menu->exec(event->globalPos());
    }
    event->accept();
}

void LibraryOutlineTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // The triangle sits cellShift away from Qt's own branch area, so it is hit-tested here.
    // Returning early keeps the press from changing the selection as well.
    if (event->button() == Qt::LeftButton && index.isValid() && model()->hasChildren(index) &&
        disclosureRect(index).contains(point)) {
        setExpanded(index, !isExpanded(index));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void LibraryOutlineTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    if (index.isValid() && model()->hasChildren(index) && disclosureRect(index).contains(point)) {
        // The triangle toggles on its own presses.
        mousePressEvent(event);
        return;
    }
    // The index is invalid when the click landed on no row. QTreeView does not see this event, so
    // its own double-click expansion does not run.
    owner_.doubleClicked(index, point);
    event->accept();
}

void LibraryOutlineTreeView::wheelEvent(QWheelEvent* event) {
    // Noted before the base class moves the scroll bar, so the owner already knows of the activity
    // when the rows move.
    owner_.noteScrollActivity();
    QTreeView::wheelEvent(event);
}

void LibraryOutlineTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
    if (selected) {
        // The Active group is used even in an inactive window; the lower alpha alone marks a
        // selection without the keyboard.
        QColor fill = palette().color(QPalette::Active, QPalette::Highlight);
        if (!(window()->isActiveWindow() && hasFocus())) {
            fill.setAlphaF(0.28F);
        }
        painter->fillRect(option.rect, fill);
    } else if (hover_) {
        // Reached only for unselected rows, so the two fills are not laid over each other.
        const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
        // Empty headers have nothing to show on hover.
        const bool feedback =
            item != nullptr && (familyOf(index) != RowFamily::header || !item->children.empty());
        if (const double opacity = hover_->hoverOpacity(index); feedback && opacity > 0) {
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(static_cast<float>(opacity));
            painter->fillRect(option.rect, fill);
        }
    }
    plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    // Comes last, so the triangle and the cells are painted on top of the fill.
    QTreeView::drawRow(painter, plain, index);
}

void LibraryOutlineTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                          const QModelIndex& index) const {
    if (!model()->hasChildren(index)) {
        return;
    }
    const QRect triangle = disclosureRect(index);
    if (!triangle.isValid()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The highlight's text colour is used only over the full-strength fill, under the same window
    // and focus test as in drawRow.
    const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index) &&
                          window()->isActiveWindow() && hasFocus();
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    // QRect::center() is a whole pixel; the half moves the point from that pixel's corner to its
    // middle.
    const QPointF center(triangle.center().x() + 0.5, rect.center().y() + 0.5);
    QPolygonF shape;
    if (isExpanded(index)) {
        // Points down when expanded and right when collapsed, 7 wide at the base and 4.25 from
        // base to tip.
        shape << center + QPointF(-3.5, -1.75) << center + QPointF(3.5, -1.75) << center + QPointF(0, 2.5);
    } else {
        shape << center + QPointF(-1.75, -3.5) << center + QPointF(-1.75, 3.5) << center + QPointF(2.5, 0);
    }
    painter->drawPolygon(shape);
    painter->restore();
}

void LibraryOutlineTreeView::updateGeometries() {
    ++layoutDepth_;
    QTreeView::updateGeometries();
    --layoutDepth_;
}

void LibraryOutlineTreeView::resizeEvent(QResizeEvent* event) {
    // A counter and not a flag, because the base resize can run updateGeometries inside this pass:
    // the depth goes 1, 2, 1 and reaches 0 only when the outer pass ends.
    ++layoutDepth_;
    QTreeView::resizeEvent(event);
    --layoutDepth_;
    // A new size can show or hide rows without any scrolling, so their publication is asked for
    // here too.
    owner_.scheduleVisibleRowsPublication();
}

void LibraryOutlineTreeView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
}

} // namespace vandrel

#include "moc_LibraryOutlineTreeView.cpp"
