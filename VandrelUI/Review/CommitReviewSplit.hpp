#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryReviewLayoutStore.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QSplitter;

namespace vandrel {

// The files pane and the diff pane of a review, side by side (rail, focus) or stacked (shelf). The
// divider starts where the layout store says and goes back there after the user lets go of it; only
// the user's own moves of a point or more are written back, and a compact shelf released within a
// point of the comfortable default settles at the compact one.
class CommitReviewSplit final : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(VandrelDensity density, QWidget* parent)>;

    struct ExtentLimits {
        double minimumFiles = 120;
        double maximumFiles = 0; // 0: no limit
        double minimumDiff = 240;
    };

    static constexpr double compactShelfHeight = 104;
    static constexpr double comfortableShelfHeight = 116;

    CommitReviewSplit(RepositoryReviewLayoutStore& layout, PaneFactory filesPane, PaneFactory diffPane,
                      HistoryReviewLayoutMode mode, VandrelDensity density, QWidget* parent = nullptr);

    // Cheap when nothing changed: then it only reports the diff pane's width.
    void update(HistoryReviewLayoutMode mode, VandrelDensity density);

    static ExtentLimits extentLimits(HistoryReviewLayoutMode mode, VandrelDensity density);
    // Where a stored shelf height puts the divider in the density.
    static double shelfTargetHeight(double stored, VandrelDensity density);

    std::optional<HistoryReviewLayoutMode> appliedMode() const noexcept { return appliedMode_; }
    QSplitter* splitter() const noexcept { return split_; }
    QWidget* filesPane() const;
    QWidget* diffPane() const;
    double filesExtent() const;

    // The diff pane's width, whenever it may have changed.
    std::function<void(double)> diffWidthChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isSideBySide() const;
    void applyLimits();
    void reconcileGeometry();
    void captureDividerMove();
    void applyStoredDividerPosition();
    void persistFilesExtent();
    void recordObservedGeometry();
    void reportDiffWidth();
    void buildPanes();

    RepositoryReviewLayoutStore& layout_;
    PaneFactory filesFactory_;
    PaneFactory diffFactory_;
    VandrelDensity density_;
    QSplitter* split_;
    std::optional<HistoryReviewLayoutMode> appliedMode_;
    bool isApplyingGeometry_ = false;
    bool isUserAdjustingDivider_ = false;
    bool needsInitialDividerPlacement_ = true;
    ExtentLimits limits_;
    std::optional<QSize> observedSplitSize_;
    std::optional<bool> observedSideBySide_;
    std::optional<double> observedFilesExtent_;
};

} // namespace vandrel
