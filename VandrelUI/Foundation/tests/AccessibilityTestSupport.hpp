#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace vandrel::testing {

// Walks the accessibility tree under `root` depth first and returns the first interface that matches;
// nodes with more than `widest` children (a long table) are searched only in their first `widest`.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root,
                                            const std::function<bool(QAccessibleInterface*)>& matches,
                                            int widest = 2000) {
    if (root == nullptr) {
        return nullptr;
    }
    if (matches(root)) {
        return root;
    }
    const int count = std::min(root->childCount(), widest);
    for (int index = 0; index < count; ++index) {
        if (QAccessibleInterface* found = findAccessible(root->child(index), matches, widest)) {
            return found;
        }
    }
    return nullptr;
}

inline QAccessibleInterface*
findAccessible(QObject* root, const std::function<bool(QAccessibleInterface*)>& matches, int widest = 2000) {
    return findAccessible(QAccessible::queryAccessibleInterface(root), matches, widest);
}

// The first interface under `root` whose name is `name`.
inline QAccessibleInterface* findAccessibleNamed(QObject* root, const QString& name, int widest = 2000) {
    return findAccessible(
        root, [&](QAccessibleInterface* interface) { return interface->text(QAccessible::Name) == name; },
        widest);
}

inline QStringList accessibleActionNames(QAccessibleInterface* interface) {
    QAccessibleActionInterface* actions = interface == nullptr ? nullptr : interface->actionInterface();
    return actions == nullptr ? QStringList() : actions->actionNames();
}

// Performs the named action as the bus would.
inline void doAccessibleAction(QAccessibleInterface* interface, const QString& name) {
    if (QAccessibleActionInterface* actions = interface == nullptr ? nullptr : interface->actionInterface()) {
        actions->doAction(name);
    }
}

} // namespace vandrel::testing
