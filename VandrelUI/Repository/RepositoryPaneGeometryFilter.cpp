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
    if (window_ != nullptr && window_ != split) {
        window_->installEventFilter(this);
    }
    connect(split, &QSplitter::splitterMoved, this, [this] { scheduleMeasurement(); });
    if (isRestorationPending()) {
        // Any click or key press in the window before the restoration means the user took over.
        qApp->installEventFilter(this);
        watchesInput_ = true;
    }
    if (window_ != nullptr && window_->isVisible()) {
        scheduleRestoration();
    }
}

RepositoryPaneGeometryFilter::~RepositoryPaneGeometryFilter() {
    retire();
    stopWatchingInput();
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
    if (!isRestorationPending()) {
        stopWatchingInput();
        return;
    }
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || split_ == nullptr || split_->count() <= detailIndex || !split_->isVisible() ||
        split_->window()->isMinimized() || split_->window()->isFullScreen() ||
        !store->permitsContentRestoration(intent_, intent_->section, store->focusPaneGeometry().epoch)) {
        retire();
        stopWatchingInput();
        scheduleMeasurement();
        return;
    }
    QList<int> sizes = split_->sizes();
    const double smallest = intent_->section == RepositorySection::history
                                ? RepositoryStore::minimumHistoryContentWidth
                                : RepositoryStore::minimumContentWidth;
    const double room = static_cast<double>(sizes[contentIndex] + sizes[detailIndex]);
    const double upper = std::min(room - minimumDetailWidth, maximumContentWidth);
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
    if (split_->widget(sidebarIndex)->isVisible()) {
        store->updateSidebarWidth(sizes[sidebarIndex]);
    }
    store->updateContentWidth(sizes[contentIndex]);
}

} // namespace vandrel
