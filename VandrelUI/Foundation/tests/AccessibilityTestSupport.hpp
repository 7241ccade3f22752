#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// What a screen reader reads with a dialog as it opens, after its title: the shown texts under it of three
// words or more, outside its lists, tables, trees, pickers and menus (shorter texts are taken for a
// control's label and passed over).
inline QStringList readWithTheDialog(QWidget& dialog) {
    QStringList read;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* element) {
        if (element == nullptr || element->state().invisible) {
            return;
        }
        switch (element->role()) {
        case QAccessible::ComboBox:
        case QAccessible::List:
        case QAccessible::MenuBar:
        case QAccessible::PopupMenu:
        case QAccessible::Table:
        case QAccessible::Tree:
            return;
        case QAccessible::StaticText: {
            const QString name = element->text(QAccessible::Name);
            if (name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size() >= 3) {
                read << name;
            }
            break;
        }
        default:
            break;
        }
        for (int index = 0; index < element->childCount(); ++index) {
            walk(element->child(index));
        }
    };
    walk(QAccessible::queryAccessibleInterface(&dialog));
    return read;
}

// The controls under `root` that Tab reaches (shown, enabled, taking the focus by Tab) and that have no
// name on the bus, each given by its class and object name.
inline std::vector<std::string> namelessTabStops(QWidget& root) {
    std::vector<std::string> nameless;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->focusProxy() != nullptr) {
            continue;
        }
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        if (element != nullptr && element->text(QAccessible::Name).trimmed().isEmpty()) {
            nameless.push_back(std::string(widget->metaObject()->className()) + ' ' +
                               widget->objectName().toStdString());
        }
    }
    return nameless;
}

} // namespace vandrel::testing
