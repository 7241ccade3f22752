/*
 * With the keyboard, a change of current row takes Qt's tree path; without it, the base view's
 * handling plus a repaint of both rows.
 */
#include "VandrelUI/Foundation/KeyboardCurrentTreeView.hpp"

namespace vandrel {

void KeyboardCurrentTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QTreeView::currentChanged(current, previous);
        return;
    }
    // What Qt's tree view does besides its focus event.
    QAbstractItemView::currentChanged(current, previous);
    if (allColumnsShowFocus()) {
        for (const QModelIndex& index : {previous, current}) {
            if (index.isValid()) {
                const QRect cell = visualRect(index);
                // visualRect covers one cell, so the update is widened to the viewport.
                viewport()->update(QRect(0, cell.top(), viewport()->width(), cell.height()));
            }
        }
    }
}

} // namespace vandrel
