/*
 * Holds a files pane and a diff pane in one QSplitter and reconciles the mode's size limits, the
 * divider position kept in the layout store and the user's own divider moves. Showing, resizing
 * and a change of mode or density lead to reconcileGeometry(), which saves a detected move and
 * puts the divider back at the stored position unless a drag is under way. Two flags keep these
 * apart: isApplyingGeometry_ marks moves made by the code, isUserAdjustingDivider_ a drag that
 * lasts until the mouse is released.
 */
#include "VandrelUI/Review/CommitReviewSplit.hpp"

#include <QEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <algorithm>
#include <cmath>

namespace vandrel {

CommitReviewSplit::CommitReviewSplit(RepositoryReviewLayoutStore& layout, PaneFactory filesPane,
                                     PaneFactory diffPane, HistoryReviewLayoutMode mode,
                                     VandrelDensity density, QWidget* parent)
    : QWidget(parent), layout_(layout), filesFactory_(std::move(filesPane)),
      diffFactory_(std::move(diffPane)), density_(density), split_(new QSplitter(this)) {
    setObjectName("vandrel.review.split");
    split_->setObjectName("vandrel.review.splitter");
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->setOpaqueResize(true);
    buildPanes();
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        // Only the user moves the divider this way; setSizes() does not announce itself.
        isUserAdjustingDivider_ = true;
        persistFilesExtent();
    });
    // appliedMode_ is still empty, so this first call sets the orientation and limits even if the
    // mode matches the splitter's default.
    update(mode, density);
}

// Deleting a pane also takes it out of the splitter, which ends the loop. Pointers to the old
// panes are dead afterwards, so callers have to ask filesPane() and diffPane() again.
void CommitReviewSplit::buildPanes() {
    while (split_->count() > 0) {
        delete split_->widget(0);
    }
    split_->addWidget(filesFactory_(density_, split_));
    split_->addWidget(diffFactory_(density_, split_));
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // Handle 0 of a QSplitter is always hidden; handle 1 is the divider. It is replaced along with
    // the panes, so the filter has to be installed on each rebuild.
    split_->handle(1)->installEventFilter(this);
}

QWidget* CommitReviewSplit::filesPane() const {
    return split_->count() > 0 ? split_->widget(0) : nullptr;
}

QWidget* CommitReviewSplit::diffPane() const {
    return split_->count() > 1 ? split_->widget(1) : nullptr;
}

bool CommitReviewSplit::isSideBySide() const {
    return split_->orientation() == Qt::Horizontal;
}

double CommitReviewSplit::filesExtent() const {
    const QWidget* files = filesPane();
    if (files == nullptr) {
        return 0;
    }
    return isSideBySide() ? files->width() : files->height();
}

CommitReviewSplit::ExtentLimits CommitReviewSplit::extentLimits(HistoryReviewLayoutMode mode,
                                                                VandrelDensity density) {
    if (mode == HistoryReviewLayoutMode::shelf) {
        const bool compact = density == VandrelDensity::compact;
        return {.minimumFiles = compact ? 80.0 : 88.0,
                .maximumFiles = compact ? 152.0 : 172.0,
                .minimumDiff = 220};
    }
    return {.minimumFiles = 120, .maximumFiles = 0, .minimumDiff = 240};
}

// Only the comfortable default is mapped: in compact density a stored 116.4 gives 104, while 117
// or 130 stay as they are.
double CommitReviewSplit::shelfTargetHeight(double stored, VandrelDensity density) {
    if (density == VandrelDensity::compact && std::abs(stored - comfortableShelfHeight) < 1) {
        return compactShelfHeight;
    }
    return stored;
}

void CommitReviewSplit::update(HistoryReviewLayoutMode mode, VandrelDensity density) {
    if (density != density_) {
        density_ = density;
        buildPanes();
        // The new panes carry no limits yet; clearing the mode forces the full path below although
        // the mode itself may be unchanged.
        appliedMode_.reset();
    }
    const Qt::Orientation wanted = mode == HistoryReviewLayoutMode::shelf ? Qt::Vertical : Qt::Horizontal;
    if (appliedMode_ == mode && split_->orientation() == wanted) {
        reportDiffWidth();
        return;
    }
    appliedMode_ = mode;
    isApplyingGeometry_ = true;
    // The files extent now means another axis or other panes. The flag stops captureDividerMove()
    // from saving that jump as a user's move and forces a fresh placement.
    needsInitialDividerPlacement_ = true;
    split_->setOrientation(wanted);
    limits_ = extentLimits(mode, density_);
    applyLimits();
    isApplyingGeometry_ = false;
    // Has to follow the reset of isApplyingGeometry_, since applyStoredDividerPosition() does
    // nothing while it is set.
    reconcileGeometry();
}

void CommitReviewSplit::applyLimits() {
    QWidget* files = filesPane();
    QWidget* diff = diffPane();
    if (files == nullptr || diff == nullptr) {
        return;
    }
    const int minimumFiles = static_cast<int>(std::lround(limits_.minimumFiles));
    const int maximumFiles =
        limits_.maximumFiles > 0 ? static_cast<int>(std::lround(limits_.maximumFiles)) : QWIDGETSIZE_MAX;
    // When the split cannot hold both minimums, the files pane keeps its own and the diff takes the rest.
    const int extent = isSideBySide() ? split_->width() : split_->height();
    int minimumDiff = static_cast<int>(std::lround(limits_.minimumDiff));
    if (extent > 0) {
        // With a width of 300, a files minimum of 120 and a handle of 1, the diff minimum drops
        // from 240 to 179; at a width of 100 it is 0.
        minimumDiff = std::clamp(extent - minimumFiles - split_->handleWidth(), 0, minimumDiff);
    }
    // Clears both axes first: a shelf's maximum height would otherwise still hold the files pane
    // down once the panes are side by side.
    files->setMinimumSize(0, 0);
    files->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    diff->setMinimumSize(0, 0);
    if (isSideBySide()) {
        files->setMinimumWidth(minimumFiles);
        files->setMaximumWidth(maximumFiles);
        diff->setMinimumWidth(minimumDiff);
    } else {
        files->setMinimumHeight(minimumFiles);
        files->setMaximumHeight(maximumFiles);
        diff->setMinimumHeight(minimumDiff);
    }
}

void CommitReviewSplit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    split_->setGeometry(rect());
    reconcileGeometry();
}

void CommitReviewSplit::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first resize arrives just before the split counts as visible.
    split_->setGeometry(rect());
    reconcileGeometry();
}

void CommitReviewSplit::reconcileGeometry() {
    // Before it is shown the split has no size of its own yet: a width from then would decide the
    // arrangement wrongly.
    if (!isVisible() || width() <= 0 || height() <= 0) {
        return;
    }
    layout_.updateDetailWidth(width());
    applyLimits();
    // Runs before the stored position is applied, which would otherwise undo a keyboard move
    // before it was saved.
    captureDividerMove();
    if (isUserAdjustingDivider_) {
        // During a drag the stored position is not applied, so the divider is not pulled away from
        // the mouse.
        persistFilesExtent();
    } else {
        applyStoredDividerPosition();
    }
    reportDiffWidth();
    recordObservedGeometry();
}

void CommitReviewSplit::applyStoredDividerPosition() {
    if (isApplyingGeometry_ || split_->count() < 2) {
        return;
    }
    const double extent = isSideBySide() ? split_->width() : split_->height();
    const double handle = split_->handleWidth();
    const double target = isSideBySide()
                              ? HistoryReviewLayoutPolicy::railWidth(layout_.railWidth(), extent, handle)
                              : shelfTargetHeight(layout_.shelfHeight(), density_);
    if (!needsInitialDividerPlacement_ && std::abs(filesExtent() - target) < 1) {
        return;
    }
    needsInitialDividerPlacement_ = false;
    isApplyingGeometry_ = true;
    const int files = static_cast<int>(std::lround(target));
    // A shelf height of 116 in a split 600 high with a handle of 1 gives sizes of 116 and 483.
    split_->setSizes({files, std::max(0, static_cast<int>(std::lround(extent - handle)) - files)});
    isApplyingGeometry_ = false;
}

void CommitReviewSplit::persistFilesExtent() {
    if (isApplyingGeometry_ || split_->count() < 2) {
        return;
    }
    if (isSideBySide()) {
        layout_.setRailWidth(filesExtent());
    } else {
        layout_.setShelfHeight(density_, filesExtent());
    }
    reportDiffWidth();
}

// An equal split size and orientation rule out resizes and mode changes as the cause. An extent
// going from 240 to 250 is saved, one going to 240.5 is not; before the first recording there is
// nothing to compare with.
void CommitReviewSplit::captureDividerMove() {
    // A move that came without the mouse (the keyboard, the platform): same split, other extent.
    if (!isApplyingGeometry_ && !needsInitialDividerPlacement_ && observedSplitSize_ == split_->size() &&
        observedSideBySide_ == isSideBySide() && observedFilesExtent_ && split_->count() > 0 &&
        std::abs(filesExtent() - *observedFilesExtent_) >= 1) {
        persistFilesExtent();
    }
    recordObservedGeometry();
}

// Sets the baseline for captureDividerMove(). It has to be taken after the code's own placement,
// or the next pass would mistake that for a user's move.
void CommitReviewSplit::recordObservedGeometry() {
    observedSplitSize_ = split_->size();
    observedSideBySide_ = isSideBySide();
    observedFilesExtent_ = split_->count() > 0 ? std::optional(filesExtent()) : std::nullopt;
}

void CommitReviewSplit::reportDiffWidth() {
    if (diffWidthChanged && diffPane() != nullptr) {
        diffWidthChanged(diffPane()->width());
    }
}

bool CommitReviewSplit::eventFilter(QObject* watched, QEvent* event) {
    if (split_->count() > 1 && watched == split_->handle(1) && event->type() == QEvent::MouseButtonRelease &&
        isUserAdjustingDivider_) {
        // After the handle has taken the release itself.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Saves the final extent while the drag flag is still set; only then may the
                // stored position take over again.
                persistFilesExtent();
                isUserAdjustingDivider_ = false;
                // The divider settles at the stored value, which the store may have clamped.
                needsInitialDividerPlacement_ = true;
                applyStoredDividerPosition();
                recordObservedGeometry();
            },
            Qt::QueuedConnection);
    }
    // The release is only observed and still reaches the handle, which needs it to end its drag.
    return QWidget::eventFilter(watched, event);
}

} // namespace vandrel

#include "moc_CommitReviewSplit.cpp"
