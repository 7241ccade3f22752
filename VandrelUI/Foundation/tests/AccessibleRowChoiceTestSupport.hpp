#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <string>

// Choosing a row of an item view as a screen reader does over the accessibility bus: through the view's
// accessibility interface, never through its widgets.
namespace vandrel::testing {

enum class AccessibleRowRoad { toggle, selectRow };

inline std::string roadName(AccessibleRowRoad road) {
    return road == AccessibleRowRoad::toggle ? "the row's Toggle action" : "the list's row selection";
}

inline QAccessibleInterface* accessibleRow(QAbstractItemView* view, int row) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (table == nullptr || table->tableInterface() == nullptr) {
        return nullptr;
    }
    return table->tableInterface()->cellAt(row, 0);
}

// Chooses the row the way the bus would, then lets the event loop turn as the bridge's next call would.
inline bool chooseAccessibleRow(QAbstractItemView* view, int row, AccessibleRowRoad road) {
    QAccessibleInterface* cell = accessibleRow(view, row);
    if (cell == nullptr) {
        return false;
    }
    if (road == AccessibleRowRoad::toggle) {
        QAccessibleActionInterface* actions = cell->actionInterface();
        if (actions == nullptr ||
            !actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) {
            return false;
        }
        actions->doAction(QAccessibleActionInterface::toggleAction());
    } else {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        if (!table->tableInterface()->selectRow(row)) {
            return false;
        }
    }
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents();
    }
    return true;
}

// Whether the bus reports the row selected: the row's cell says it; a cell of a list filled again since it
// was made (which the bridge would have been told of, and offscreen is not) leaves it to the list's table.
inline bool accessibleRowSelected(QAbstractItemView* view, int row) {
    QAccessibleInterface* cell = accessibleRow(view, row);
    if (cell != nullptr && cell->isValid() && !cell->state().invalid) {
        return cell->state().selected;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    return table != nullptr && table->tableInterface() != nullptr &&
           table->tableInterface()->isRowSelected(row);
}

} // namespace vandrel::testing
