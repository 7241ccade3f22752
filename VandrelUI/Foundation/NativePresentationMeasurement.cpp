/*
 * Ties a performance span to the moment its data is painted. begin opens the span, accept issues a
 * token for the data, and an observer view laid over the widget hands that token to its callback
 * when painted on screen. finishIfCurrent then closes the span if the token and identity are still
 * the accepted ones.
 */
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"

#include <QEvent>
#include <QPaintEvent>
#include <QWindow>
#include <algorithm>

namespace vandrel {
namespace {

PerformanceCounters itemCounters(std::int64_t items) {
    // Negative counts become 0, so -3 is reported as 0.
    return PerformanceCounters({.items = std::max<std::int64_t>(items, 0)});
}

} // namespace

NativePresentationMeasurement::NativePresentationMeasurement(ConstructionKey,
                                                             std::shared_ptr<PerformanceSpan> span)
    : span_(std::move(span)) {}

std::shared_ptr<NativePresentationMeasurement>
NativePresentationMeasurement::begin(const PerformanceProbe& probe, PerformanceOperation operation,
                                     PerformanceStage stage, const std::optional<UUID>& correlationID) {
    if (!probe.isEnabled()) {
        return nullptr;
    }
    auto span =
        probe.begin(operation, stage, PerformanceCounters(), !correlationID.has_value(), correlationID);
    // make_shared needs a public constructor; the private key type keeps begin the intended way to
    // create one.
    return std::make_shared<NativePresentationMeasurement>(ConstructionKey(), std::move(span));
}

void NativePresentationMeasurement::accept(const NativePresentationIdentity& identity, std::int64_t items) {
    if (span_->isFinished()) {
        return;
    }
    // The count stays along with the token: accepting the same identity with 5 items and then 7
    // leaves 5.
    if (acceptedIdentity_ == identity && acceptedRevision_) {
        return;
    }
    acceptedIdentity_ = identity;
    acceptedItems_ = std::max<std::int64_t>(items, 0);
    // A new token makes draws that still carry the previous one fail in finishIfCurrent.
    acceptedRevision_ = UUID::random();
}

bool NativePresentationMeasurement::finishIfCurrent(const UUID& revision,
                                                    const NativePresentationIdentity& identity,
                                                    std::int64_t items) {
    if (span_->isFinished() || acceptedRevision_ != revision || acceptedIdentity_ != identity) {
        return false;
    }
    return span_->finish(PerformanceOutcome::succeeded, itemCounters(items));
}

void NativePresentationMeasurement::finish(PerformanceOutcome outcome) {
    // Reports the last accepted count, or 0 if nothing was accepted.
    span_->finish(outcome, itemCounters(acceptedItems_));
}

bool nativeViewIsVisiblyPresented(const QWidget* view) {
    QWidget* window = NativeDeferredFocusLease::hostWindow(view);
    if (window == nullptr || !window->isVisible() || window->isMinimized()) {
        return false;
    }
    // The handle is null until the native window exists, and a shown window may still not be
    // exposed.
    if (const QWindow* handle = window->windowHandle(); handle == nullptr || !handle->isExposed()) {
        return false;
    }
    if (!view->isVisible()) {
        return false;
    }
    // A widget scrolled out of its parent counts as visible to Qt but has an empty visible region.
    const QRect visible = view->visibleRegion().boundingRect();
    return visible.width() > 0 && visible.height() > 0;
}

NativePresentationObserverView::NativePresentationObserverView(QWidget* observed) : QWidget(observed) {
    setObjectName(QStringLiteral("vandrel.presentation.observer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // It shows nothing a screen reader could read.
    setHiddenFromAccessibility(*this, true);
    setGeometry(observed->rect());
    observed->installEventFilter(this);
    raise();
}

void NativePresentationObserverView::setRevision(std::optional<UUID> revision, Observe observe) {
    revision_ = std::move(revision);
    observe_ = std::move(observe);
    // Requests a paint, so a new token is reported even if the observed widget has no reason to
    // redraw.
    update();
}

bool NativePresentationObserverView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Siblings added since the last raise would otherwise lie above the overlay.
        raise();
    }
    return false;
}

void NativePresentationObserverView::paintEvent(QPaintEvent*) {
    // A paint while not really on screen reports nothing and keeps the token for a later one.
    if (revision_ && observe_ && nativeViewIsVisiblyPresented(this)) {
        // The action may dismantle this view's token; call a copy.
        const auto observe = observe_;
        observe(*revision_);
    }
}

} // namespace vandrel

#include "moc_NativePresentationMeasurement.cpp"
