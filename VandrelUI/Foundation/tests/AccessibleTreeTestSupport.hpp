#pragma once

// What a screen reader meets: the accessibility elements Qt publishes for real widgets, walked through the
// same interfaces the platform bridge reads.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace vandrel::testing {

// Calls visit for the element and every element under it, parents before their children.
inline void forEachAccessible(QAccessibleInterface* element,
                              const std::function<void(QAccessibleInterface&)>& visit, int depth = 0) {
    // Deep enough for any window of the program; a cycle in a broken tree stops here.
    constexpr int deepest = 64;
    if (element == nullptr || !element->isValid() || depth > deepest) {
        return;
    }
    visit(*element);
    const int count = element->childCount();
    for (int index = 0; index < count; ++index) {
        forEachAccessible(element->child(index), visit, depth + 1);
    }
}

// The elements of every window on screen, with its sheets and dialogs.
inline void forEachAccessibleOnScreen(const std::function<void(QAccessibleInterface&)>& visit) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            forEachAccessible(QAccessible::queryAccessibleInterface(window), visit);
        }
    }
}

// The first element under the widget's own whose name is the text, or none.
inline QAccessibleInterface* accessibleNamed(QWidget& root, const QString& name) {
    QAccessibleInterface* found = nullptr;
    forEachAccessible(QAccessible::queryAccessibleInterface(&root), [&](QAccessibleInterface& element) {
        if (found == nullptr && element.text(QAccessible::Name) == name) {
            found = &element;
        }
    });
    return found;
}

// "name (description)" of each element on screen whose name or description the test picks.
inline std::vector<std::string> accessibleTextsOnScreen(const std::function<bool(const QString&)>& picks) {
    std::vector<std::string> found;
    forEachAccessibleOnScreen([&](QAccessibleInterface& element) {
        const QString name = element.text(QAccessible::Name);
        const QString description = element.text(QAccessible::Description);
        if (picks(name) || picks(description)) {
            found.push_back((name + QStringLiteral(" (") + description + QStringLiteral(")")).toStdString());
        }
    });
    return found;
}

// The class and object name of each element under the widget's own that a screen reader would meet as
// a thing without a name: a visible element, nameless, with nothing under it, of a kind that only says
// something by its name (text, picture, bar, separator, bare widget).
inline std::vector<std::string> namelessElements(QWidget& root) {
    std::vector<std::string> found;
    forEachAccessible(QAccessible::queryAccessibleInterface(&root), [&](QAccessibleInterface& element) {
        switch (element.role()) {
        case QAccessible::StaticText:
        case QAccessible::Graphic:
        case QAccessible::ProgressBar:
        case QAccessible::Separator:
        case QAccessible::Client:
        case QAccessible::Animation:
            break;
        default:
            return;
        }
        if (element.state().invisible || element.childCount() > 0 || !element.text(QAccessible::Name).isEmpty()) {
            return;
        }
        const QObject* object = element.object();
        found.push_back(object == nullptr ? std::string("<no object>")
                                          : std::string(object->metaObject()->className()) + " " +
                                                object->objectName().toStdString());
    });
    return found;
}

} // namespace vandrel::testing
