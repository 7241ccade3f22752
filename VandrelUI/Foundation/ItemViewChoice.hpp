#pragma once

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace vandrel {

// A view whose rows are chosen one at a time chooses through its selection model, so a click, the keys
// and a screen reader's Toggle or row selection (which change the selection and nothing else) all take
// the same road, and the chosen row is the one reported selected.
//
// `choose` is called with the newly selected row whenever the selection gains one; the owner ignores
// the calls its own updates cause (a render that selects the row already chosen). The current index is
// moved onto that row, so the keys and focus events go on from it. The current row taken out of the
// selection (Toggle on it, Ctrl+click) is put back at the next turn of the event loop, when nothing else
// was selected meanwhile, and chosen again, as a click on it chooses it: a choice is never left
// unselected. Call after the view has its model.
inline void chooseThroughSelection(QAbstractItemView* view, std::function<void(const QModelIndex&)> choose) {
    QItemSelectionModel* selection = view->selectionModel();
    if (selection == nullptr) {
        return;
    }
    auto restoring = std::make_shared<bool>(false);
    auto chooser = std::make_shared<std::function<void(const QModelIndex&)>>(std::move(choose));
    QObject::connect(
        selection, &QItemSelectionModel::selectionChanged, view,
        [view, selection, restoring, chooser](const QItemSelection& selected,
                                              const QItemSelection& deselected) {
            if (*restoring) {
                return;
            }
            const QModelIndexList rows = selected.indexes();
            if (rows.isEmpty()) {
                const QModelIndex current = selection->currentIndex();
                if (!current.isValid() || !deselected.contains(current) || selection->hasSelection()) {
                    return;
                }
                QTimer::singleShot(
                    0, view,
                    [view = QPointer<QAbstractItemView>(view), selection, restoring, chooser,
                     taken = QPersistentModelIndex(current)] {
                        if (view == nullptr || view->selectionModel() != selection || !taken.isValid() ||
                            selection->hasSelection() || selection->currentIndex() != QModelIndex(taken)) {
                            return;
                        }
                        *restoring = true;
                        selection->select(QModelIndex(taken),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                        *restoring = false;
                        (*chooser)(QModelIndex(taken).siblingAtColumn(0));
                    });
                return;
            }
            const QModelIndex row = rows.front().siblingAtColumn(0);
            if (selection->currentIndex().siblingAtColumn(0) != row) {
                selection->setCurrentIndex(rows.front(), QItemSelectionModel::NoUpdate);
            }
            (*chooser)(row);
        });
}

} // namespace vandrel
