/*
 * Measures the sidebar and content panes as a focused review begins, keeps both widths in a
 * session, and turns the content width into a restoration intent as it ends. Views register under
 * the current epoch; beginFocus needs both registrations, then clears them and replaces the epoch,
 * and endFocus replaces it again. Both have to run before the store's review-focused flag changes,
 * since they check its old value. A failed check in either goes to invalidate, which drops
 * session, intent and registrations together.
 */
#include "VandrelUI/Foundation/RepositoryFocusPaneGeometryState.hpp"

#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"

#include <QSplitter>
#include <cmath>

namespace vandrel {
namespace {

using Role = RepositoryFocusPaneGeometryState::Role;
using Geometry = RepositoryPaneGeometryView::FocusEntryGeometry;

// A view destroyed since it registered has left a null QPointer and reads as no geometry.
std::optional<Geometry> measureIfPresent(const QPointer<RepositoryPaneGeometryView>& view) {
    return view ? view->measure() : std::nullopt;
}

bool isInWindow(const QPointer<RepositoryPaneGeometryView>& view, const QWidget* window) {
    return view && NativeDeferredFocusLease::hostWindow(view) == window;
}

} // namespace

std::optional<Geometry> RepositoryPaneGeometryView::measure() const {
    QWidget* window = NativeDeferredFocusLease::hostWindow(this);
    const auto* split = qobject_cast<const QSplitter*>(parentWidget());
    if (window == nullptr || split == nullptr || !isVisible()) {
        return std::nullopt;
    }
    // The whole struct is compared later, so a window that merely moved between two measurements
    // counts as changed even when both widths are equal.
    return Geometry{.window = window,
                    .width = static_cast<double>(width()),
                    .pane = this,
                    .split = split,
                    .safeRect = QRect(mapTo(window, contentsRect().topLeft()), contentsRect().size()),
                    .allocatedRect = QRect(mapTo(window, QPoint(0, 0)), size()),
                    .windowFrame = window->frameGeometry()};
}

// The intent is shared, so it is marked retired before the pointer is dropped: another holder then
// sees that it no longer applies. An intent already applied keeps its phase.
void RepositoryFocusPaneGeometryState::reset() {
    if (returnIntent && returnIntent->phase == RepositoryContentPaneRestorationIntent::Phase::pending) {
        returnIntent->phase = RepositoryContentPaneRestorationIntent::Phase::retired;
    }
    returnIntent.reset();
    returnEpoch.reset();
    session.reset();
}

void RepositoryFocusPaneGeometryState::invalidate() {
    reset();
    registrations.clear();
    epoch = UUID::random();
}

// A view replaced by a later registration in the same role holds an outdated token, so its late
// call cannot remove its successor.
void RepositoryFocusPaneGeometryState::unregister(const UUID& token, Role role) {
    const auto held = registrations.find(role);
    if (held != registrations.end() && held->second.token == token) {
        registrations.erase(held);
    }
}

std::optional<RepositoryFocusPaneGeometryState::Registration>
RepositoryFocusPaneGeometryState::registration(Role role) const {
    const auto held = registrations.find(role);
    return held == registrations.end() ? std::nullopt : std::optional(held->second);
}

bool RepositoryFocusPaneGeometryState::registrationsAreCurrent(
    const RepositoryFocusPaneStore& store, const UUID& expectedEpoch,
    const std::optional<Registration>& sidebar, const std::optional<Registration>& content) const {
    if (store.isUIOwnerClosed() || store.isReviewFocused() ||
        store.selectedSection() != RepositorySection::history ||
        store.sidebarVisibility() != RepositorySidebarVisibility::all) {
        return false;
    }
    if (epoch != expectedEpoch) {
        return false;
    }
    if (!sidebar || !content || sidebar->section != RepositorySection::history ||
        content->section != RepositorySection::history) {
        return false;
    }
    if (sidebar->epoch != expectedEpoch || content->epoch != expectedEpoch) {
        return false;
    }
    // Comparing tokens catches a pane that registered again within the same epoch, which the epoch
    // checks alone would let through.
    const auto heldSidebar = registration(Role::sidebar);
    const auto heldContent = registration(Role::content);
    return heldSidebar && heldContent && heldSidebar->token == sidebar->token &&
           heldContent->token == content->token;
}

// Works on copies of the registrations and on one measurement of each pane, taken up front;
// everything after that checks that they still describe the window.
void RepositoryFocusPaneGeometryState::beginFocus(RepositoryFocusPaneStore& store) {
    const UUID startEpoch = epoch;
    const auto sidebar = registration(Role::sidebar);
    const auto content = registration(Role::content);
    const auto sidebarGeometry = sidebar ? measureIfPresent(sidebar->view) : std::nullopt;
    const auto contentGeometry = content ? measureIfPresent(content->view) : std::nullopt;

    // Each step that can change the layout is followed by the whole check again.
    const bool recorded = [&] {
        // The optionals are tested before they are dereferenced, so this order matters. The
        // minimum itself passes: a sidebar of 200 is recorded, one of 199.5 is not.
        if (!registrationsAreCurrent(store, startEpoch, sidebar, content) || !sidebarGeometry ||
            !contentGeometry || sidebarGeometry->window != contentGeometry->window ||
            !std::isfinite(sidebarGeometry->width) || sidebarGeometry->width < minimumSidebarWidth ||
            !std::isfinite(contentGeometry->width) || contentGeometry->width < minimumContentWidth) {
            return false;
        }
        // Both panes are measured again and must match exactly; a pane that has gone or been
        // hidden gives none, which differs from the value held.
        if (measureIfPresent(sidebar->view) != sidebarGeometry ||
            measureIfPresent(content->view) != contentGeometry) {
            return false;
        }
        if (!registrationsAreCurrent(store, startEpoch, sidebar, content)) {
            return false;
        }
        store.updateSidebarWidth(sidebarGeometry->width);
        store.updateContentWidth(contentGeometry->width);
        // After the updates only the host window is compared, not the full geometry. If this check
        // fails, the session is not created, but nothing is taken back from the store.
        return registrationsAreCurrent(store, startEpoch, sidebar, content) &&
               isInWindow(sidebar->view, sidebarGeometry->window) &&
               isInWindow(content->view, sidebarGeometry->window);
    }();
    if (!recorded) {
        invalidate();
        return;
    }
    // Resetting has to come before the new session is assigned, as it clears that field, and the
    // epoch has to be replaced before the session copies it as focusEpoch.
    reset();
    registrations.clear();
    epoch = UUID::random();
    session = FocusSession{.id = UUID::random(),
                           .focusEpoch = epoch,
                           .sidebarWidth = sidebarGeometry->width,
                           .contentWidth = contentGeometry->width,
                           .visibility = store.sidebarVisibility(),
                           .window = sidebarGeometry->window};
}

// Succeeds once per session: the epoch moves on at the end, so a second call finds it different
// from focusEpoch and invalidates.
void RepositoryFocusPaneGeometryState::endFocus(RepositoryFocusPaneStore& store) {
    const auto stillFocused = [&] {
        return !store.isUIOwnerClosed() && store.isReviewFocused() &&
               store.selectedSection() == RepositorySection::history;
    };
    if (!session || !session->window || !stillFocused() ||
        store.sidebarVisibility() != RepositorySidebarVisibility::all ||
        session->visibility != RepositorySidebarVisibility::all || epoch != session->focusEpoch) {
        invalidate();
        return;
    }
    const UUID sessionID = session->id;
    QWidget* const window = session->window;
    const UUID newEpoch = UUID::random();
    auto intent = std::make_shared<RepositoryContentPaneRestorationIntent>(RepositorySection::history, window,
                                                                           session->contentWidth);
    // Everything is compared with the copies taken above, so the intent is published only for the
    // session and window it was built from.
    if (!session || session->id != sessionID || epoch != session->focusEpoch || session->window != window ||
        !stillFocused() || store.sidebarVisibility() != session->visibility) {
        invalidate();
        return;
    }
    // The session is kept, because permitsReturnRestoration compares the store with its widths,
    // window and visibility. returnEpoch equals epoch only until the next change of epoch, which
    // ends the permission.
    epoch = newEpoch;
    returnEpoch = newEpoch;
    returnIntent = std::move(intent);
    registrations.clear();
}

// Compares the pointer, so another intent with equal values is refused; the intent's phase is not
// looked at here. The tolerance is strict: with 420 saved, a store width of 420.9 passes and 421
// does not.
bool RepositoryFocusPaneGeometryState::permitsReturnRestoration(
    const std::shared_ptr<RepositoryContentPaneRestorationIntent>& intent,
    const RepositoryFocusPaneStore& store) const {
    return intent != nullptr && intent == returnIntent && returnEpoch == epoch && session &&
           session->window && !store.isUIOwnerClosed() && !store.isReviewFocused() &&
           store.selectedSection() == RepositorySection::history &&
           store.sidebarVisibility() == session->visibility &&
           std::abs(store.contentWidth() - session->contentWidth) < matchingTolerance &&
           std::abs(store.sidebarWidth() - session->sidebarWidth) < matchingTolerance;
}

std::optional<UUID> RepositoryPaneFocusRegistration::registerView(RepositoryPaneGeometryView& view) const {
    const auto owner = store.lock();
    if (!owner || owner->isUIOwnerClosed() || owner->isReviewFocused() ||
        owner->selectedSection() != section || owner->focusPaneGeometry().epoch != epoch) {
        return std::nullopt;
    }
    QWidget* window = NativeDeferredFocusLease::hostWindow(&view);
    if (window == nullptr) {
        return std::nullopt;
    }
    auto& state = owner->focusPaneGeometry();
    // A return belongs to the window it was recorded in, so a pane registering from a different
    // window, or after that window is gone, drops it. The reset leaves the epoch alone, so the
    // check above still holds.
    if (state.returnIntent && (!state.session || !state.session->window || state.session->window != window)) {
        state.reset();
    }
    const UUID token = UUID::random();
    // A newer view takes over the role from an earlier one, whose token then no longer unregisters
    // anything.
    state.registrations.insert_or_assign(role, RepositoryFocusPaneGeometryState::Registration{
                                                   .token = token,
                                                   .section = owner->selectedSection(),
                                                   .epoch = epoch,
                                                   .view = &view,
                                               });
    return token;
}

// Widths reported under an old epoch or during a focused review are dropped, so the squeezed
// layout does not overwrite the recorded sidebar width. The value itself is not checked here;
// acceptance is left to the store.
void RepositorySidebarPaneGeometryCapture::captureWidth(double width) const {
    const auto owner = store.lock();
    if (!owner || owner->isUIOwnerClosed() || owner->isReviewFocused() ||
        owner->selectedSection() != section || owner->focusPaneGeometry().epoch != epoch) {
        return;
    }
    owner->updateSidebarWidth(width);
}

} // namespace vandrel

#include "moc_RepositoryFocusPaneGeometryState.cpp"
