/*
 * Carries widths both ways between a splitter and the window's store. Divider moves, resizes and
 * shows queue a measurement, and that measurement reports nothing while the restoration intent is
 * pending. The intent leaves the pending phase once, to applied or to retired, and with it goes
 * the application-wide input filter. Apart from this, signals of the store and show events renew
 * the focus registrations of the two left panes, which are kept per role and compared by token.
 */
#include "VandrelUI/Repository/RepositoryPaneGeometryFilter.hpp"

#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QApplication>
#include <QEvent>
#include <QSplitter>
#include <algorithm>
#include <cmath>

namespace vandrel {

using Phase = RepositoryContentPaneRestorationIntent::Phase;

RepositoryPaneGeometryFilter::RepositoryPaneGeometryFilter(
    QSplitter* split, std::weak_ptr<RepositoryStore> store,
    std::shared_ptr<RepositoryContentPaneRestorationIntent> intent)
    : QObject(split), split_(split), window_(split->window()), store_(std::move(store)),
      intent_(std::move(intent)) {
    split->installEventFilter(this);
    // A splitter without a parent is its own window, and the filter is then already installed on
    // it.
    if (window_ != nullptr && window_ != split) {
        window_->installEventFilter(this);
    }
    connect(split, &QSplitter::splitterMoved, this, [this] { scheduleMeasurement(); });
    if (isRestorationPending()) {
        // Any click or key press in the window before the restoration means the user took over.
        qApp->installEventFilter(this);
        watchesInput_ = true;
    }
    // A window that is already visible may send no further show event, so the restoration is
    // queued from here.
    if (window_ != nullptr && window_->isVisible()) {
        scheduleRestoration();
    }
    if (const std::shared_ptr<RepositoryStore> held = store_.lock()) {
        // A section change starts a new focus epoch and forgets the registrations made before it.
        connect(held.get(), &RepositoryStore::selectionChanged, this,
                &RepositoryPaneGeometryFilter::updateFocusRegistrations);
        connect(held.get(), &RepositoryStore::layoutChanged, this,
                &RepositoryPaneGeometryFilter::updateFocusRegistrations);
    }
    updateFocusRegistrations();
}

RepositoryPaneGeometryFilter::~RepositoryPaneGeometryFilter() {
    // The intent is shared with others, so it is not left pending once the object that would apply
    // it is gone.
    retire();
    stopWatchingInput();
    unregisterFocusPanes();
}

// Compares, for each role, the registration remembered here with the one the store holds. It is
// kept while token, section, epoch and window all agree; if one differs, the old one is withdrawn
// and the pane registers again. Repeated calls without a change therefore do nothing.
void RepositoryPaneGeometryFilter::updateFocusRegistrations() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || split_ == nullptr) {
        unregisterFocusPanes();
        return;
    }
    using Role = RepositoryFocusPaneGeometryState::Role;
    RepositoryFocusPaneGeometryState& state = store->focusPaneGeometry();
    for (const auto& [role, index] :
         {std::pair{Role::sidebar, sidebarIndex}, std::pair{Role::content, contentIndex}}) {
        // Null when the splitter has too few panes or the widget is of another type. An outdated
        // registration is still withdrawn below before the role is skipped.
        auto* view = split_->count() > index
                         ? qobject_cast<RepositoryPaneGeometryView*>(split_->widget(index))
                         : nullptr;
        const auto current = focusRegistrations_.find(role);
        if (current != focusRegistrations_.end()) {
            const auto held = state.registrations.find(role);
            const bool stillHeld =
                held != state.registrations.end() && held->second.token == current->second.token;
            if (stillHeld && current->second.section == store->selectedSection() &&
                current->second.epoch == state.epoch && current->second.window == split_->window()) {
                continue;
            }
            state.unregister(current->second.token, role);
            focusRegistrations_.erase(current);
        }
        if (view == nullptr) {
            continue;
        }
        const RepositoryPaneFocusRegistration registration{
            .store = store, .role = role, .section = store->selectedSection(), .epoch = state.epoch};
        // No token while the review is focused or the window closed: the pane stays unregistered.
        if (const std::optional<UUID> token = registration.registerView(*view)) {
            focusRegistrations_.insert_or_assign(role, FocusRegistration{.token = *token,
                                                                         .section = registration.section,
                                                                         .epoch = registration.epoch,
                                                                         .window = split_->window()});
        }
    }
}

void RepositoryPaneGeometryFilter::unregisterFocusPanes() {
    // When the store is gone there is nothing to withdraw from, and just the local records are
    // cleared.
    if (const std::shared_ptr<RepositoryStore> store = store_.lock()) {
        for (const auto& [role, registration] : focusRegistrations_) {
            store->focusPaneGeometry().unregister(registration.token, role);
        }
    }
    focusRegistrations_.clear();
}

bool RepositoryPaneGeometryFilter::isRestorationPending() const {
    return intent_ != nullptr && intent_->phase == Phase::pending;
}

void RepositoryPaneGeometryFilter::retire() {
    if (isRestorationPending()) {
        intent_->phase = Phase::retired;
    }
}

void RepositoryPaneGeometryFilter::stopWatchingInput() {
    if (watchesInput_) {
        qApp->removeEventFilter(this);
        watchesInput_ = false;
    }
}

bool RepositoryPaneGeometryFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        // The application filter sees presses in all windows, so a click in another top-level
        // window must not end the restoration of this one. One press can also pass here several
        // times, for the window and for its widgets; after the first the intent is no longer
        // pending.
        if (watchesInput_ && isRestorationPending()) {
            const auto* widget = qobject_cast<const QWidget*>(watched);
            if (widget != nullptr && widget->window() == window_) {
                retire();
                stopWatchingInput();
            }
        }
        break;
    case QEvent::Show:
        if (watched == window_ || watched == split_) {
            updateFocusRegistrations();
            scheduleRestoration();
            scheduleMeasurement();
        }
        break;
    case QEvent::Resize:
        if (watched == split_) {
            scheduleMeasurement();
        }
        break;
    default:
        break;
    }
    // Events are only observed: false lets them go on to their receiver.
    return false;
}

void RepositoryPaneGeometryFilter::scheduleRestoration() {
    if (restorationQueued_ || !isRestorationPending()) {
        return;
    }
    restorationQueued_ = true;
    // One turn later, when the window's first layout has given the splitter its size.
    QMetaObject::invokeMethod(this, &RepositoryPaneGeometryFilter::applyRestoration, Qt::QueuedConnection);
}

void RepositoryPaneGeometryFilter::applyRestoration() {
    restorationQueued_ = false;
    // Input may have retired the intent between the queueing and this turn.
    if (!isRestorationPending()) {
        stopWatchingInput();
        return;
    }
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || split_ == nullptr || split_->count() <= detailIndex || !split_->isVisible() ||
        split_->window()->isMinimized() || split_->window()->isFullScreen() ||
        !store->permitsContentRestoration(intent_, intent_->section, store->focusPaneGeometry().epoch)) {
        // Retiring comes with a new measurement, because the measurements made while the intent
        // was pending were skipped and the store has not heard the actual widths yet.
        retire();
        stopWatchingInput();
        scheduleMeasurement();
        return;
    }
    QList<int> sizes = split_->sizes();
    const double smallest = intent_->section == RepositorySection::history
                                ? RepositoryStore::minimumHistoryContentWidth
                                : RepositoryStore::minimumContentWidth;
    // The sidebar keeps its width; content and detail share the rest. With content 300 and detail
    // 700 the room is 1000 and the upper limit min(1000 - 240, 1200) = 760. A saved width of 900
    // becomes 760 and leaves the detail 240, provided the smallest width is not above 760.
    const double room = static_cast<double>(sizes[contentIndex] + sizes[detailIndex]);
    const double upper = std::min(room - minimumDetailWidth, maximumContentWidth);
    // std::clamp requires its lower bound not to exceed the upper one, so a window too narrow for
    // both panes gives up here.
    if (upper < smallest) {
        retire();
        stopWatchingInput();
        scheduleMeasurement();
        return;
    }
    intent_->phase = Phase::applied;
    stopWatchingInput();
    const double target = std::clamp(intent_->width, smallest, upper);
    if (std::abs(target - sizes[contentIndex]) >= RepositoryStore::widthTolerance) {
        const int content = static_cast<int>(std::lround(target));
        // The detail takes exactly what the content gives up, or the reverse, so the sum stays the
        // same and the sidebar does not move.
        sizes[detailIndex] += sizes[contentIndex] - content;
        sizes[contentIndex] = content;
        split_->setSizes(sizes);
    }
    scheduleMeasurement();
}

void RepositoryPaneGeometryFilter::scheduleMeasurement() {
    if (measurementQueued_) {
        return;
    }
    measurementQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a width change caused by the report can queue another one.
            // The phase is checked in this turn and not at queueing, since the restoration may
            // have been settled in between.
            measurementQueued_ = false;
            if (!isRestorationPending()) {
                measureNow();
            }
        },
        Qt::QueuedConnection);
}

void RepositoryPaneGeometryFilter::measureNow() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || split_ == nullptr || !split_->isVisible() || split_->count() <= contentIndex ||
        isRestorationPending()) {
        return;
    }
    const QList<int> sizes = split_->sizes();
    // The store keeps the last width reported while the sidebar was visible.
    if (split_->widget(sidebarIndex)->isVisible()) {
        store->updateSidebarWidth(sizes[sidebarIndex]);
    }
    if (!holdsContentWidth_) {
        store->updateContentWidth(sizes[contentIndex]);
    }
}

} // namespace vandrel

#include "moc_RepositoryPaneGeometryFilter.cpp"
