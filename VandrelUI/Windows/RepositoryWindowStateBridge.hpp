#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelUI/Windows/RepositoryWindowGeometryPolicy.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

class RepositoryWindowStateStore;

// Keeps a repository window's frame in its window-state store: restores the saved frame when attached
// and once more at the window's first paint (when the window manager has framed and placed it), records
// every later move and resize (folded into one capture per event-loop turn), re-fits the window when
// the screens change, and on close and on application quit records the frame a last time, lets the
// panes report their sizes, and saves at once.
//
// Attach it to the top-level window after the window has its default size and before it is shown.
// It is a child of the window and goes with it. Main thread only.
class RepositoryWindowStateBridge final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Writes the repository store's pending presentation state into the window-state store.
        std::function<void()> flushPresentation;
        // The window has closed; runs once.
        std::function<void()> onClose;
    };

    // Where the screens come from. Capture and restore must agree on a screen's identity, so both
    // read it here.
    struct Screens {
        std::function<std::vector<RepositoryWindowGeometryPolicy::Screen>()> present;
        // The screen that shows the window, if any.
        std::function<std::optional<RepositoryWindowGeometryPolicy::Screen>(const QWidget& window)> showing;
        // False where clients cannot place their windows (Wayland): only the size is restored.
        bool placesWindows = true;

        static Screens system();
    };

    RepositoryWindowStateBridge(QWidget* window, std::shared_ptr<RepositoryWindowStateStore> store,
                                Actions actions, Screens screens = Screens::system());
    ~RepositoryWindowStateBridge() override;

    // Replaces the actions, and the store when it is another one: the old store is flushed first, with
    // the old actions, and the new store's frame is restored.
    void configure(std::shared_ptr<RepositoryWindowStateStore> store, Actions actions);

    // Records the windowed frame, then enters full screen; nothing is recorded until the window
    // leaves full screen again.
    void showFullScreen();

    // Re-fits the window from its recorded geometry to the present screens and records the result.
    void restoreGeometry();

    // Records the frame, has the panes report their sizes, writes the presentation and saves at once.
    void flush();

    // Stops observing the window after a last flush. The window is not treated as closed.
    void detach();

    const std::shared_ptr<RepositoryWindowStateStore>& store() const noexcept { return store_; }
    bool isRestorePending() const noexcept { return pendingDisplayGeometry_.has_value(); }
    bool didClose() const noexcept { return didClose_; }

signals:
    // Emitted by `flush` before the presentation is written: pane views record their sizes now.
    void capturePanelGeometry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observe();
    void restoreInitialGeometry();
    void applyPendingDisplayGeometry();
    std::optional<RepositoryWindowRect> fittedFrame(const RepositoryWindowGeometry& geometry) const;
    void applyFrame(const RepositoryWindowRect& frame);
    bool shouldCaptureGeometry() const;
    void captureGeometry();
    void scheduleCapture();
    void endFullScreenTransition();
    void handleWindowClosed();
    void watchScreen(QScreen* screen);

    QPointer<QWidget> window_;
    std::shared_ptr<RepositoryWindowStateStore> store_;
    Actions actions_;
    Screens screens_;
    bool observing_ = false;
    bool didClose_ = false;
    bool isApplyingFrame_ = false;
    bool isFullScreenTransition_ = false;
    bool didRestore_ = false;
    // A close was asked for in this event-loop turn; the hide that follows an accepted close is the
    // window closing.
    bool closeRequested_ = false;
    std::optional<RepositoryWindowGeometry> pendingDisplayGeometry_;
    QTimer captureTimer_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace vandrel
