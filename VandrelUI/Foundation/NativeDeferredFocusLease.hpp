#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace vandrel {

// A deferred request to give a widget the keyboard: it records the focus situation when the request
// is made and answers, when the deferred work runs, whether anything has changed since. Any click or
// key press in the application, the application going inactive, or (when the widget had a window) that
// window losing activation or closing spends the lease. It never moves focus itself.
class NativeDeferredFocusLease final : public QObject {
    Q_OBJECT
public:
    // What a text field's selection was: cursor and anchor (the two ends of the selection).
    struct EditorSelection {
        int cursor = 0;
        int anchor = 0;
        friend bool operator==(const EditorSelection&, const EditorSelection&) = default;
    };

    explicit NativeDeferredFocusLease(QWidget* view);
    ~NativeDeferredFocusLease() override;
    NativeDeferredFocusLease(const NativeDeferredFocusLease&) = delete;
    NativeDeferredFocusLease& operator=(const NativeDeferredFocusLease&) = delete;

    // Whether focus may still be moved to `view` (the widget the lease was made for). No side effects.
    [[nodiscard]] bool isStillValid(const QWidget* view) const;
    // Spends the lease and stops watching. Safe to call any number of times.
    void retire();
    bool isRetired() const { return retired_; }

    // The window a widget is in: its top-level widget when it has a parent, or itself while shown as a
    // window of its own; none for a lone widget not shown.
    static QWidget* hostWindow(const QWidget* view);
    // The selection of a line or text editor, none for any other widget.
    static std::optional<EditorSelection> editorSelection(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopWatching();

    QPointer<QWidget> requestedWindow_;
    QPointer<QWidget> activeWindow_;
    QPointer<QWidget> focusWidget_;
    QPointer<QWidget> editorParent_;
    std::optional<EditorSelection> editorSelection_;
    bool hadWindow_ = false;
    bool watchesApplication_ = false;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection applicationStateConnection_;
    bool retired_ = false;
};

} // namespace vandrel
