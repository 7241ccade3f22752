#pragma once

// What a screen reader meets: the accessibility elements Qt publishes for real widgets, walked through the
// same interfaces the platform bridge reads.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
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

// The class and object name of each mark under the widget's own that a screen reader would meet: a
// visible element, without children, that shows a picture, a single symbol or an indicator and is read as
// nothing but that: a label showing a picture or one symbol character, a progress indicator, or a widget
// of the program's own drawing that has no name.
inline std::vector<std::string> marksOnScreen(QWidget& root) {
    std::vector<std::string> found;
    forEachAccessible(QAccessible::queryAccessibleInterface(&root), [&](QAccessibleInterface& element) {
        const auto* widget = qobject_cast<const QWidget*>(element.object());
        if (widget == nullptr || element.state().invisible || element.childCount() > 0) {
            return;
        }
        const QString name = element.text(QAccessible::Name);
        const auto* label = qobject_cast<const QLabel*>(widget);
        const bool picture = label != nullptr && !label->pixmap().isNull() && name.isEmpty();
        const bool symbol = name.size() == 1 && name.front().isSymbol();
        const bool indicator = element.role() == QAccessible::ProgressBar && name.isEmpty();
        const bool drawn =
            !QString::fromLatin1(widget->metaObject()->className()).startsWith(QLatin1Char('Q')) &&
            name.isEmpty();
        if (picture || symbol || indicator || drawn) {
            found.push_back(std::string(widget->metaObject()->className()) + " " +
                            widget->objectName().toStdString() + " " + name.toStdString());
        }
    });
    return found;
}

} // namespace vandrel::testing
