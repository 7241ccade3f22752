/*
 * Replaces Qt's accessible elements for widgets that have been marked, either as hideable or as a
 * combo box named by its accessible name. The marks are dynamic properties on the widget, and they
 * are the only state shared between the public functions, the factory and the elements. A mark is
 * set first and the widget's existing element dropped afterwards, because the factory reads the
 * marks when Qt asks for a new element.
 */
#include "VandrelUI/Foundation/AccessibilityOverrides.hpp"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace vandrel {

namespace {

// Its presence and its value mean different things: once set, even to false, the widget gets the
// hideable element, and the value says whether it is hidden now.
constexpr const char* hiddenProperty = "vandrelAccessibilityHidden";
constexpr const char* roleProperty = "vandrelAccessibilityRole";
constexpr const char* namedComboBoxProperty = "vandrelAccessibilityNamedComboBox";

// Reads the properties at each call and keeps no copy, so one element serves the widget through
// any number of changes between hidden and shown.
class HideableAccessibleWidget final : public QAccessibleWidget {
public:
    explicit HideableAccessibleWidget(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        return static_cast<QAccessible::Role>(widget()->property(roleProperty).toInt());
    }

    QString text(QAccessible::Text kind) const override {
        if (isHiddenFromAccessibility(*widget())) {
            return {};
        }
        QString text = QAccessibleWidget::text(kind);
        // A label reads its text, as Qt's own element of a label does; an indicator is nameless.
        if (text.isEmpty() && kind == QAccessible::Name && role() == QAccessible::StaticText) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                text = label->text();
            }
        }
        return text;
    }

    QAccessible::State state() const override {
        // Starts from Qt's state, so flags such as disabled survive. Hiding comes first: a hidden
        // progress bar is not reported as busy.
        QAccessible::State state = QAccessibleWidget::state();
        if (isHiddenFromAccessibility(*widget())) {
            state.invisible = true;
            state.focusable = false;
        } else if (role() == QAccessible::ProgressBar) {
            state.busy = true;
        }
        return state;
    }

    // A hidden layer takes what it holds out of the tree with it.
    int childCount() const override {
        // Count, child, index and hit test must agree, or a client walking the tree could still
        // reach something under a hidden widget.
        return isHiddenFromAccessibility(*widget()) ? 0 : QAccessibleWidget::childCount();
    }

    QAccessibleInterface* child(int index) const override {
        return isHiddenFromAccessibility(*widget()) ? nullptr : QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return isHiddenFromAccessibility(*widget()) ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        return isHiddenFromAccessibility(*widget()) ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface* focusChild() const override {
        return isHiddenFromAccessibility(*widget()) ? nullptr : QAccessibleWidget::focusChild();
    }

    QStringList actionNames() const override {
        return isHiddenFromAccessibility(*widget()) ? QStringList() : QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!isHiddenFromAccessibility(*widget())) {
            // Checked here as well as in actionNames(), since a client may ask for an action by a
            // name it learned while the widget was shown.
            QAccessibleWidget::doAction(name);
        }
    }
};

// A picker as Qt's own element presents it (its list as its one child, Show Menu and Press), but named by
// its accessible name, with its current text as its value.
class NamedComboBoxAccessible final : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* comboBox)
        : QAccessibleWidget(comboBox, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? comboBox()->currentText() : QAccessibleWidget::text(kind);
    }

    int childCount() const override { return 1; }

    // The list's element is the sole child at index 0, in step with childCount() and
    // indexOfChild().
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares the underlying objects, so the answer does not depend on which interface
        // pointer the caller holds.
        return child != nullptr && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }

    void doAction(const QString& name) override {
        if (name != QAccessibleActionInterface::showMenuAction() &&
            name != QAccessibleActionInterface::pressAction()) {
            return;
        }
        // Both actions toggle the list, so a second press closes what the first one opened.
        if (comboBox()->view()->isVisible()) {
            comboBox()->hidePopup();
        } else {
            comboBox()->showPopup();
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* comboBox() const { return static_cast<QComboBox*>(object()); }
};

// Returning null leaves the object to Qt's other factories and its own elements. The hidden mark
// is tested first, so a combo box with both marks gets the hideable element.
QAccessibleInterface* overridesFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (widget->property(hiddenProperty).isValid()) {
        return new HideableAccessibleWidget(widget);
    }
    auto* comboBox = qobject_cast<QComboBox*>(widget);
    if (comboBox != nullptr && comboBox->property(namedComboBoxProperty).toBool()) {
        return new NamedComboBoxAccessible(comboBox);
    }
    return nullptr;
}

// Makes the widget's element the override from now on. An element made before the widget was marked
// (by an event while it was being built, once a screen reader is listening) is Qt's own: it is dropped, so
// that the element asked for next is the override.
template <class Override>
void adoptOverride(QWidget& widget) {
    // The query makes an element if there is none yet. As the mark is already set, that one is the
    // override and stays; only an older one fails the cast.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&widget);
    if (existing != nullptr && dynamic_cast<Override*>(existing) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    }
}

void installOverrides() {
    // The static runs the installation once, when the first widget is marked.
    static const bool installed = [] {
        QAccessible::installFactory(overridesFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

void setHiddenFromAccessibility(QWidget& widget, bool hidden, QAccessible::Role shownRole) {
    installOverrides();
    // Read before the property is overwritten, to tell a first marking from a later change.
    const QVariant before = widget.property(hiddenProperty);
    widget.setProperty(roleProperty, static_cast<int>(shownRole));
    widget.setProperty(hiddenProperty, hidden);
    if (!before.isValid()) {
        // A first call only swaps the element. Of three calls with true, true and false, the first
        // adopts the override, the second sends nothing and the third sends both events.
        adoptOverride<HideableAccessibleWidget>(widget);
    } else if (before.toBool() != hidden && QAccessible::isActive()) {
        QAccessible::State changed;
        // The event carries the flags that changed, not their new values, so this is true for
        // showing as well as for hiding.
        changed.invisible = true;
        QAccessibleStateChangeEvent stateEvent(&widget, changed);
        QAccessible::updateAccessibility(&stateEvent);
        // The name changes too, because a hidden widget reports an empty one.
        QAccessibleEvent nameEvent(&widget, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameEvent);
    }
}

bool isHiddenFromAccessibility(const QWidget& widget) {
    // An unmarked widget has an invalid property, which reads as false, so it counts as shown.
    return widget.property(hiddenProperty).toBool();
}

void nameComboBoxByItsAccessibleName(QComboBox& comboBox) {
    installOverrides();
    // A repeated call does nothing, so the element in use is kept.
    if (!comboBox.property(namedComboBoxProperty).toBool()) {
        comboBox.setProperty(namedComboBoxProperty, true);
        adoptOverride<NamedComboBoxAccessible>(comboBox);
    }
}

} // namespace vandrel
