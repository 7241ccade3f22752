/*
 * Takes a snapshot of window, focus and editor selection in the constructor, then watches for
 * events that cancel the request. Retirement is permanent: an event filter or the application
 * state sets it, and isStillValid answers no from then on. Otherwise isStillValid compares the
 * snapshot with the present, from the active window down to the cursor in the focused editor.
 * Widgets are held by QPointer, so one destroyed in the meantime reads as null.
 */
#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vandrel {
namespace {

// Recorded and current references match when both are absent or both are the same object.
bool matches(const QPointer<QWidget>& recorded, const QWidget* current) {
    return recorded.data() == current;
}

bool isUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        return true;
    default:
        return false;
    }
}

} // namespace

QWidget* NativeDeferredFocusLease::hostWindow(const QWidget* view) {
    if (view == nullptr) {
        return nullptr;
    }
    QWidget* top = view->window();
    if (top != view) {
        return top;
    }
    // A parentless widget is its own window(), so only being shown tells a real window from a
    // widget not placed yet.
    return view->isVisible() ? top : nullptr;
}

std::optional<NativeDeferredFocusLease::EditorSelection>
NativeDeferredFocusLease::editorSelection(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        if (!line->hasSelectedText()) {
            // selectionStart is -1 without a selection, so both ends take the cursor position.
            return EditorSelection{.cursor = line->cursorPosition(), .anchor = line->cursorPosition()};
        }
        const int start = line->selectionStart();
        const int end = line->selectionEnd();
        const int cursor = line->cursorPosition();
        // QLineEdit gives no anchor, so it is the end where the cursor is not. With 2 to 5
        // selected, a cursor at 2 gives anchor 5, and a cursor at 5 gives anchor 2.
        return EditorSelection{.cursor = cursor, .anchor = cursor == start ? end : start};
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return EditorSelection{.cursor = text->textCursor().position(),
                               .anchor = text->textCursor().anchor()};
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return EditorSelection{.cursor = plain->textCursor().position(),
                               .anchor = plain->textCursor().anchor()};
    }
    return std::nullopt;
}

NativeDeferredFocusLease::NativeDeferredFocusLease(QWidget* view) {
    QWidget* window = hostWindow(view);
    requestedWindow_ = window;
    hadWindow_ = window != nullptr;
    activeWindow_ = QApplication::activeWindow();
    // The window's own focus widget is kept even while another window is active, unlike the
    // application-wide one.
    focusWidget_ = window != nullptr ? window->focusWidget() : nullptr;
    editorSelection_ = editorSelection(focusWidget_);
    if (editorSelection_) {
        // A selection exists only for a non-null editor, so focusWidget_ can be dereferenced here.
        editorParent_ = focusWidget_->parentWidget();
    }
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A filter on the application object sees the events of every widget in its thread, which
        // is how input outside this window is noticed too.
        application->installEventFilter(this);
        watchesApplication_ = true;
        applicationStateConnection_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                              [this](Qt::ApplicationState state) {
                                                  if (state != Qt::ApplicationActive) {
                                                      retire();
                                                  }
                                              });
    }
    if (window != nullptr) {
        window->installEventFilter(this);
        watchedWindow_ = window;
    }
}

NativeDeferredFocusLease::~NativeDeferredFocusLease() {
    stopWatching();
}

void NativeDeferredFocusLease::retire() {
    retired_ = true;
    stopWatching();
}

// Runs from retire and again from the destructor, so each step checks whether there is still
// something to undo.
void NativeDeferredFocusLease::stopWatching() {
    if (watchesApplication_) {
        if (auto* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
        watchesApplication_ = false;
    }
    if (applicationStateConnection_) {
        disconnect(applicationStateConnection_);
    }
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = nullptr;
}

bool NativeDeferredFocusLease::eventFilter(QObject* watched, QEvent* event) {
    // The event is delivered as usual either way; it only spends the lease.
    if (!retired_) {
        if (watched == watchedWindow_.data() &&
            (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Close)) {
            retire();
        } else if (isUserInput(event)) {
            retire();
        }
    }
    return false;
}

bool NativeDeferredFocusLease::isStillValid(const QWidget* view) const {
    if (retired_) {
        return false;
    }
    QWidget* window = hostWindow(view);
    // hostWindow returns null for a null view, so the test order keeps the call on view from
    // dereferencing null.
    if (window == nullptr || !view->isVisible()) {
        return false;
    }
    // An open modal dialog holds the keyboard, so the request has to give way.
    if (QApplication::activeModalWidget() != nullptr) {
        return false;
    }
    QWidget* active = QApplication::activeWindow();
    if (!matches(activeWindow_, active)) {
        // A changed active window is accepted in one case: the view had no window at the request,
        // and the window it has since been given is now the active one. A view placed in a new
        // dialog passes once that dialog is active.
        if (hadWindow_ || active == nullptr || active != window) {
            return false;
        }
    }
    // No focus widget was recorded without a window, so there is nothing more to compare.
    if (!hadWindow_) {
        return true;
    }
    // Fails when the recorded window was destroyed or the view has moved to another one.
    if (!requestedWindow_ || window != requestedWindow_.data()) {
        return false;
    }
    if (!matches(focusWidget_, window->focusWidget())) {
        return false;
    }
    // For a focus widget that is not an editor, unchanged focus is enough.
    if (!editorSelection_ || !focusWidget_ || !editorSelection(focusWidget_)) {
        return true;
    }
    if (!matches(editorParent_, focusWidget_->parentWidget())) {
        return false;
    }
    // A moved cursor shows that the editor is in use even if no key press was seen: a recorded
    // cursor and anchor of 3 no longer match once both are 4.
    return editorSelection(focusWidget_) == editorSelection_;
}

} // namespace vandrel

#include "moc_NativeDeferredFocusLease.cpp"
