#pragma once

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWidget>
#include <functional>

namespace vandrel {

// A key that only changes what other keys mean or a lock state, typing and commanding nothing.
inline bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// The keys that take the keyboard out of a control that keeps Tab or the arrows for itself (a diff, a
// text pane): Ctrl+Tab and Ctrl+Shift+Tab go on as Tab and Shift+Tab do elsewhere, F6 and Shift+F6 to the
// next and the previous pane, and Escape back to the list the control's content was chosen from.
enum class PaneKey { none, next, previous, back };

inline PaneKey paneKeyOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers rest = modifiers & ~Qt::ShiftModifier;
    const bool backward = event.key() == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
    if (((event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) && rest == Qt::ControlModifier) ||
        (event.key() == Qt::Key_F6 && rest == Qt::NoModifier)) {
        return backward ? PaneKey::previous : PaneKey::next;
    }
    return event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier ? PaneKey::back : PaneKey::none;
}

// Gives the keyboard to the nearest list before the control in its window's focus chain, the one its
// content was chosen from. In a dialog Escape stays the dialog's own, and nothing moves. Answers whether
// the keyboard moved.
inline bool focusListBefore(QWidget& control) {
    if (control.window()->inherits("QDialog")) {
        return false;
    }
    for (QWidget* widget = control.previousInFocusChain(); widget != nullptr && widget != &control;
         widget = widget->previousInFocusChain()) {
        if (qobject_cast<QAbstractItemView*>(widget) != nullptr && !control.isAncestorOf(widget) &&
            widget->window() == control.window() && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) != 0) {
            // Given as a click gives it: the list keeps its current row rather than taking its first.
            widget->setFocus(Qt::MouseFocusReason);
            return true;
        }
    }
    return false;
}

// Takes the keyboard out of the control for a pane key, moving on or back through `moveFocus` (the
// control's own focusNextPrevChild, which only the control may call). Answers whether the key was used;
// an Escape with no list to go back to is left to the control.
inline bool leaveByPaneKey(QWidget& control, QKeyEvent& event, const std::function<void(bool)>& moveFocus) {
    switch (paneKeyOf(event)) {
    case PaneKey::next:
    case PaneKey::previous:
        moveFocus(paneKeyOf(event) == PaneKey::next);
        event.accept();
        return true;
    case PaneKey::back:
        if (focusListBefore(control)) {
            event.accept();
            return true;
        }
        return false;
    case PaneKey::none:
        return false;
    }
    return false;
}

} // namespace vandrel
