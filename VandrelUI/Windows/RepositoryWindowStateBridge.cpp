/*
 * Ties a top-level window's frame to its state store through an event filter, screen signals and a
 * zero-delay timer. Moves and resizes lead through `scheduleCapture` to `captureGeometry`, which
 * puts the frame and its screen into the store; `fittedFrame` and `applyFrame` carry a saved frame
 * the other way. `shouldCaptureGeometry` is the common gate that keeps full-screen frames, and
 * changes made while a restore is pending or being applied, from being recorded. Closing, quitting
 * and changing stores go through `flush`, which can record the frame only while the window is
 * observed and not yet marked closed.
 */
#include "VandrelUI/Windows/RepositoryWindowStateBridge.hpp"

#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cmath>

namespace vandrel {
namespace {

RepositoryWindowRect rectOf(const QRect& rect) {
    return {.x = double(rect.x()),
            .y = double(rect.y()),
            .width = double(rect.width()),
            .height = double(rect.height())};
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

// The two functions ask Qt on each call, so screens plugged in later are seen; `placesWindows` is
// settled once, when this runs.
RepositoryWindowStateBridge::Screens RepositoryWindowStateBridge::Screens::system() {
    return Screens{
        .present = [] { return RepositoryWindowGeometryPolicy::currentScreens(); },
        .showing = [](const QWidget& window) -> std::optional<RepositoryWindowGeometryPolicy::Screen> {
            const QScreen* screen = window.screen();
            if (screen == nullptr) {
                return std::nullopt;
            }
            return RepositoryWindowGeometryPolicy::Screen{
                .id = RepositoryWindowGeometryPolicy::screenIdentifier(*screen),
                .visibleFrame = rectOf(screen->availableGeometry()),
                .isMain = screen == QGuiApplication::primaryScreen()};
        },
        // A Wayland client cannot place its windows; it may still size them.
        .placesWindows = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))};
}

RepositoryWindowStateBridge::RepositoryWindowStateBridge(QWidget* window,
                                                         std::shared_ptr<RepositoryWindowStateStore> store,
                                                         Actions actions, Screens screens)
    : QObject(window), window_(window), store_(std::move(store)), actions_(std::move(actions)),
      screens_(std::move(screens)) {
    setObjectName(QStringLiteral("vandrel.window.stateBridge"));
    captureTimer_.setSingleShot(true);
    captureTimer_.setInterval(0);
    connect(&captureTimer_, &QTimer::timeout, this, &RepositoryWindowStateBridge::captureGeometry);
    observe();
}

RepositoryWindowStateBridge::~RepositoryWindowStateBridge() {
    // The window may be half destroyed by now (this is its child): keep what was recorded, touch
    // nothing of the window.
    if (!didClose_ && store_) {
        store_->saveNow();
    }
}

void RepositoryWindowStateBridge::configure(std::shared_ptr<RepositoryWindowStateStore> store,
                                            Actions actions) {
    if (didClose_) {
        return;
    }
    if (store != store_) {
        // Detaching comes before the swap because its flush uses `store_` and `actions_`, which
        // must still be the old ones. It also clears `observing_` and `didRestore_`, without which
        // `observe` below would return early and skip the new store's frame.
        detach();
        store_ = std::move(store);
    }
    actions_ = std::move(actions);
    observe();
}

void RepositoryWindowStateBridge::observe() {
    if (didClose_ || observing_ || window_ == nullptr) {
        return;
    }
    observing_ = true;
    isFullScreenTransition_ = window_->isFullScreen();
    // The restore runs before the event filter is installed, so moves and resizes delivered during
    // it do not reach `eventFilter`.
    restoreInitialGeometry();
    window_->installEventFilter(this);
    if (QWindow* handle = window_->windowHandle()) {
        connections_.push_back(
            connect(handle, &QWindow::screenChanged, this, &RepositoryWindowStateBridge::scheduleCapture));
    }
    connections_.push_back(
        connect(qApp, &QCoreApplication::aboutToQuit, this, &RepositoryWindowStateBridge::flush));
    connections_.push_back(connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        restoreGeometry();
    }));
    connections_.push_back(
        connect(qApp, &QGuiApplication::screenRemoved, this, &RepositoryWindowStateBridge::restoreGeometry));
    connections_.push_back(connect(qApp, &QGuiApplication::primaryScreenChanged, this,
                                   &RepositoryWindowStateBridge::restoreGeometry));
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
}

void RepositoryWindowStateBridge::watchScreen(QScreen* screen) {
    connections_.push_back(connect(screen, &QScreen::availableGeometryChanged, this,
                                   &RepositoryWindowStateBridge::restoreGeometry));
}

void RepositoryWindowStateBridge::detach() {
    if (!observing_) {
        return;
    }
    if (window_ != nullptr) {
        flush();
        window_->removeEventFilter(this);
    }
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    observing_ = false;
    didRestore_ = false;
    pendingDisplayGeometry_.reset();
    isFullScreenTransition_ = false;
}

std::optional<RepositoryWindowRect>
RepositoryWindowStateBridge::fittedFrame(const RepositoryWindowGeometry& geometry) const {
    return RepositoryWindowGeometryPolicy::fittedFrame(
        geometry, screens_.present(), RepositoryWindowGeometryPolicy::minimumFrameSize(*window_));
}

void RepositoryWindowStateBridge::applyFrame(const RepositoryWindowRect& frame) {
    // The saved rectangle is the frame; the window is sized by its content, which is the frame less
    // the decorations the window manager added (none before the window was first shown).
    const QRect outer = window_->frameGeometry();
    const QRect inner = window_->geometry();
    // Moving or resizing a visible window can deliver events before the call returns; the flag
    // keeps `scheduleCapture` from taking them for the user's.
    isApplyingFrame_ = true;
    if (screens_.placesWindows) {
        window_->move(rounded(frame.x), rounded(frame.y));
    }
    // With a saved frame 1000 wide, an outer width of 1008 and an inner width of 1000, the content
    // becomes 992 wide. `move` needs no such correction because it takes the frame's corner.
    window_->resize(rounded(frame.width) - (outer.width() - inner.width()),
                    rounded(frame.height) - (outer.height() - inner.height()));
    isApplyingFrame_ = false;
}

void RepositoryWindowStateBridge::restoreInitialGeometry() {
    if (didRestore_) {
        return;
    }
    // Set before the checks, so one attachment makes one attempt, even when there is nothing to
    // restore.
    didRestore_ = true;
    if (isFullScreenTransition_ || !store_ || !store_->state().geometry) {
        return;
    }
    const RepositoryWindowGeometry saved = *store_->state().geometry;
    const auto frame = fittedFrame(saved);
    if (!frame) {
        return;
    }
    // The saved geometry is kept rather than the fitted frame, so that the second fit can use the
    // decorations and screens found after the first paint. Captures stay blocked until then.
    pendingDisplayGeometry_ = saved;
    applyFrame(*frame);
    // A window already on screen may not paint again by itself, and the pending geometry waits for
    // a paint.
    if (window_->isVisible()) {
        window_->update();
    }
}

void RepositoryWindowStateBridge::applyPendingDisplayGeometry() {
    if (didClose_ || !pendingDisplayGeometry_ || window_ == nullptr) {
        return;
    }
    // Emptied first, so that it no longer holds back captures, and further calls queued by
    // repeated paints find nothing to do.
    const RepositoryWindowGeometry saved = *std::exchange(pendingDisplayGeometry_, std::nullopt);
    if (isFullScreenTransition_ || window_->isFullScreen()) {
        return;
    }
    if (const auto frame = fittedFrame(saved)) {
        applyFrame(*frame);
    }
}

// This is also the gate of `restoreGeometry`, so a screen change before the first paint is left to
// the pending fit, which reads the screens present by then.
bool RepositoryWindowStateBridge::shouldCaptureGeometry() const {
    if (didClose_ || window_ == nullptr || !observing_) {
        return false;
    }
    // Until the restore has been applied at the first paint, the frame is the one the system chose, not
    // the user's.
    if (pendingDisplayGeometry_) {
        return false;
    }
    if (isApplyingFrame_ || isFullScreenTransition_) {
        return false;
    }
    return !window_->isFullScreen() && !window_->isMinimized();
}

void RepositoryWindowStateBridge::captureGeometry() {
    if (!shouldCaptureGeometry()) {
        return;
    }
    const RepositoryWindowRect frame = rectOf(window_->frameGeometry());
    if (!frame.isUsable() || !store_) {
        return;
    }
    RepositoryWindowGeometry geometry{
        .frame = frame, .screenID = std::nullopt, .screenVisibleFrame = std::nullopt};
    if (const auto screen = screens_.showing(*window_)) {
        geometry.screenID = screen->id;
        geometry.screenVisibleFrame = screen->visibleFrame;
    }
    store_->updateGeometry(geometry);
}

void RepositoryWindowStateBridge::scheduleCapture() {
    if (shouldCaptureGeometry()) {
        // Restarting folds every move and resize of this event-loop turn into one capture.
        captureTimer_.start();
    }
}

void RepositoryWindowStateBridge::showFullScreen() {
    if (window_ == nullptr) {
        return;
    }
    // The capture must come before the flag, which makes `shouldCaptureGeometry` refuse; the flag
    // must come before `showFullScreen`, so that resizes on the way in are ignored.
    captureTimer_.stop();
    captureGeometry();
    isFullScreenTransition_ = true;
    window_->showFullScreen();
}

void RepositoryWindowStateBridge::endFullScreenTransition() {
    isFullScreenTransition_ = false;
    scheduleCapture();
}

// The fit starts from the recorded frame, not the current one. `applyFrame` suppresses captures
// from its own events, so the explicit capture afterwards records the new frame and screen.
void RepositoryWindowStateBridge::restoreGeometry() {
    if (!shouldCaptureGeometry() || !store_ || !store_->state().geometry) {
        return;
    }
    const auto frame = fittedFrame(*store_->state().geometry);
    if (!frame) {
        return;
    }
    applyFrame(*frame);
    captureGeometry();
}

// The order matters: the geometry, the pane sizes and the presentation go into the store first,
// and the save comes last so that it writes them all. The timer is stopped because the capture is
// made here directly.
void RepositoryWindowStateBridge::flush() {
    captureTimer_.stop();
    captureGeometry();
    if (window_ != nullptr) {
        emit capturePanelGeometry();
    }
    if (actions_.flushPresentation) {
        actions_.flushPresentation();
    }
    if (store_) {
        store_->saveNow();
    }
}

void RepositoryWindowStateBridge::handleWindowClosed() {
    if (didClose_) {
        return;
    }
    // `didClose_` is set after the flush because it would block the last capture, and before
    // `onClose` so that a callback leading back here does nothing.
    flush();
    didClose_ = true;
    if (actions_.onClose) {
        actions_.onClose();
    }
}

bool RepositoryWindowStateBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || didClose_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        scheduleCapture();
        break;
    case QEvent::Show:
        if (QWindow* handle = window_->windowHandle()) {
            // `UniqueConnection` keeps repeated shows, or a handle already connected in `observe`,
            // from scheduling twice.
            connections_.push_back(connect(handle, &QWindow::screenChanged, this,
                                           &RepositoryWindowStateBridge::scheduleCapture,
                                           Qt::UniqueConnection));
        }
        break;
    case QEvent::Paint:
        if (pendingDisplayGeometry_) {
            // Not from inside the paint: the frame is applied right after it.
            QTimer::singleShot(0, this, &RepositoryWindowStateBridge::applyPendingDisplayGeometry);
        }
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates previous = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const bool wasFullScreen = previous.testFlag(Qt::WindowFullScreen);
        const bool isFullScreen = window_->isFullScreen();
        // Covers full screen entered by other means than `showFullScreen`, such as the window
        // manager.
        if (isFullScreen && !wasFullScreen) {
            captureTimer_.stop();
            isFullScreenTransition_ = true;
        } else if (wasFullScreen && !isFullScreen) {
            endFullScreenTransition();
        } else {
            scheduleCapture();
        }
        break;
    }
    case QEvent::Close:
        // The close may still be refused by the window; an accepted one hides the window at once.
        closeRequested_ = true;
        // An accepted close hides the window within the same call, before this timer runs. After a
        // refused close the flag is cleared by the timer, so hiding the window later does not
        // count as closing.
        QTimer::singleShot(0, this, [this] { closeRequested_ = false; });
        break;
    case QEvent::Hide:
        if (closeRequested_) {
            handleWindowClosed();
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace vandrel

#include "moc_RepositoryWindowStateBridge.cpp"
