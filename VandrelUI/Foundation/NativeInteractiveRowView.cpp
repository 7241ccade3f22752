/*
 * Finds the row under the pointer, remembers it as a column 0 index and paints a faint fill behind
 * its cells. Events on the viewport, the view and its window lead to updatePointerRow, which
 * stores the row and repaints the old and new one. Painting then asks hoverOpacity, which checks
 * the stored row against the selection, the drop target and the enabled switches. The object works
 * either as the view's delegate or only as a watcher whose fill other delegates request through
 * fillHover.
 */
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>

namespace vandrel {

NativeInteractiveRowView::NativeInteractiveRowView(QAbstractItemView* view, VandrelTheme* theme)
    : NativeInteractiveRowView(view, theme, true) {}

NativeInteractiveRowView::NativeInteractiveRowView(QAbstractItemView* view, VandrelTheme* theme,
                                                   bool becomesDelegate)
    : QStyledItemDelegate(view), viewObject_(view), theme_(theme), watchesOnly_(!becomesDelegate) {
    if (becomesDelegate) {
        view->setItemDelegate(this);
    }
    view->setMouseTracking(true);
    // Without it the pointer's moves over the rows reach nobody while no button is down.
    view->viewport()->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover, false);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    if (theme != nullptr && becomesDelegate) {
        connect(theme, &VandrelTheme::changed, this, [this] {
            if (auto* view = this->view()) {
                // A density change alters the row heights, so the items are laid out again rather
                // than just repainted.
                view->doItemsLayout();
                view->viewport()->update();
            }
        });
    }
}

NativeInteractiveRowView* NativeInteractiveRowView::trackHover(QAbstractItemView* view) {
    return new NativeInteractiveRowView(view, nullptr, false);
}

const NativeInteractiveRowView* NativeInteractiveRowView::of(const QWidget* view) {
    // The search stops at direct children, so a view nested inside this one does not lend its row
    // behaviour.
    return view != nullptr ? view->findChild<NativeInteractiveRowView*>(QString(), Qt::FindDirectChildrenOnly)
                           : nullptr;
}

void NativeInteractiveRowView::fillHover(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    if (const NativeInteractiveRowView* rows = of(option.widget)) {
        rows->fill(painter, option.rect, index);
    }
}

const VandrelTheme* NativeInteractiveRowView::theme() const {
    // A delegate without a theme stays without one; a watcher without one looks up the view's
    // theme at each call.
    if (theme_ || !watchesOnly_) {
        return theme_.data();
    }
    return VandrelTheme::of(view());
}

void NativeInteractiveRowView::fill(QPainter* painter, const QRect& area, const QModelIndex& index) const {
    if (const double opacity = hoverOpacity(index); opacity > 0) {
        // The tint is the palette's text colour at low alpha, so it darkens light rows and
        // lightens dark ones. An opacity of 0.045 covers the background by 4.5 percent.
        QColor fill = view()->palette().color(QPalette::WindowText);
        fill.setAlphaF(static_cast<float>(opacity));
        painter->fillRect(area, fill);
    }
}

void NativeInteractiveRowView::setFeedbackEnabled(bool enabled) {
    feedbackEnabled_ = enabled;
    // Clearing the row directly skips repaintRow, so the whole viewport is updated below to remove
    // a fill already drawn.
    pointerRow_ = QPersistentModelIndex();
    updatePointerRow();
    if (auto* const itemView = view()) {
        itemView->viewport()->update();
    }
}

void NativeInteractiveRowView::setEnvironmentEnabled(bool enabled) {
    if (environmentEnabled_ == enabled) {
        return;
    }
    environmentEnabled_ = enabled;
    updatePointerRow();
    if (auto* const itemView = view()) {
        itemView->viewport()->update();
    }
}

void NativeInteractiveRowView::setDropTarget(const QModelIndex& index) {
    // Copied before the member changes, because the old target needs a repaint as well as the new
    // one.
    const QModelIndex previous = dropTarget_;
    dropTarget_ = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    repaintRow(previous);
    repaintRow(dropTarget_);
}

QAbstractItemView* NativeInteractiveRowView::view() const {
    // During the view's destruction the pointer can still be set while the object is already down
    // to its QWidget part; the cast then gives null, and callers must check for it.
    return qobject_cast<QAbstractItemView*>(viewObject_.data());
}

bool NativeInteractiveRowView::mayShowHover() const {
    auto* const itemView = view();
    return itemView != nullptr && feedbackEnabled_ && environmentEnabled_ && itemView->isEnabled() &&
           itemView->isVisible() && itemView->window()->isActiveWindow();
}

double NativeInteractiveRowView::hoverOpacity(const QModelIndex& index) const {
    auto* const itemView = view();
    if (!mayShowHover() || !index.isValid() || !pointerRow_.isValid()) {
        return 0;
    }
    // Stored rows are column 0 indexes, so a cell in column 3 has to be mapped there before it can
    // compare equal.
    const QModelIndex row = index.siblingAtColumn(0);
    if (row != pointerRow_ || row == dropTarget_) {
        return 0;
    }
    if (const auto* selection = itemView->selectionModel();
        selection != nullptr && selection->isRowSelected(row.row(), row.parent())) {
        return 0;
    }
    const VandrelTheme* contrast = theme();
    const bool increasedContrast = contrast != nullptr && contrast->isHighContrast();
    return increasedContrast ? hoverOpacityIncreasedContrast : hoverOpacityStandard;
}

void NativeInteractiveRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    // Without the mouse-over state the style adds no highlight of its own to the fill.
    plain.state &= ~QStyle::State_MouseOver;
    // Filled before the base class paints, so text and icons lie on top of the tint.
    fill(painter, option.rect, index);
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize NativeInteractiveRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is replaced; the width stays what the content asks for.
    size.setHeight(rowHeight(theme_ ? theme_->density() : VandrelDensity::comfortable));
    return size;
}

bool NativeInteractiveRowView::eventFilter(QObject* watched, QEvent* event) {
    auto* const itemView = view();
    if (itemView == nullptr) {
        return false;
    }
    if (watched == itemView->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Wheel:
            // Evaluated after the event so a scroll has moved the rows first.
            QMetaObject::invokeMethod(this, &NativeInteractiveRowView::updatePointerRow,
                                      Qt::QueuedConnection);
            break;
        default:
            break;
        }
    } else if (watched == itemView) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::ParentChange:
            if (watchedWindow_ != itemView->window()) {
                if (watchedWindow_) {
                    watchedWindow_->removeEventFilter(this);
                }
                watchedWindow_ = itemView->window();
                if (watchedWindow_ != itemView) {
                    watchedWindow_->installEventFilter(this);
                }
            }
            // Showing, hiding or enabling the view can change the answer of mayShowHover without
            // any pointer movement.
            updatePointerRow();
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            updatePointerRow();
            itemView->viewport()->update();
            break;
        default:
            break;
        }
    } else if (watched == watchedWindow_.data() &&
               (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        updatePointerRow();
        itemView->viewport()->update();
    }
    // Events are only observed, so the view still handles each of them.
    return false;
}

void NativeInteractiveRowView::updatePointerRow() {
    auto* const itemView = view();
    if (itemView == nullptr) {
        return;
    }
    // Stays invalid when hover may not show or the pointer is outside the viewport, which clears
    // the previous row below.
    QModelIndex row;
    if (mayShowHover()) {
        // The position is read from the cursor and not from an event, since a scroll or a window
        // change can put another row under a pointer that has not moved.
        const QPoint local = itemView->viewport()->mapFromGlobal(QCursor::pos());
        if (itemView->viewport()->rect().contains(local)) {
            const QModelIndex hit = itemView->indexAt(local);
            row = hit.isValid() ? hit.siblingAtColumn(0) : QModelIndex();
        }
    }
    if (row == pointerRow_) {
        return;
    }
    // Kept because pointerRow_ is overwritten before the old row is repainted.
    const QModelIndex previous = pointerRow_;
    pointerRow_ = row;
    repaintRow(previous);
    repaintRow(row);
}

void NativeInteractiveRowView::repaintRow(const QModelIndex& row) const {
    auto* const itemView = view();
    if (itemView == nullptr || !row.isValid()) {
        return;
    }
    QRect area = itemView->visualRect(row);
    // visualRect gives the rectangle of the column 0 cell alone, while the fill runs through every
    // cell of the row.
    area.setLeft(0);
    area.setRight(itemView->viewport()->width());
    itemView->viewport()->update(area);
}

void NativeRowHoverEnvironment::apply(bool isEnabled, QAbstractItemView* view) {
    if (isEnabled_ == isEnabled) {
        return;
    }
    // The value is kept even without a view, so isEnabled answers with the latest one.
    isEnabled_ = isEnabled;
    if (view != nullptr) {
        if (auto* rows = view->findChild<NativeInteractiveRowView*>(QString(), Qt::FindDirectChildrenOnly)) {
            rows->setEnvironmentEnabled(isEnabled);
        }
    }
}

} // namespace vandrel

#include "moc_NativeInteractiveRowView.cpp"
