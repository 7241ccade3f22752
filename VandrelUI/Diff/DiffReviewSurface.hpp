#pragma once

#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vandrel {

class RepositoryStore;

namespace DiffReviewText {
inline constexpr std::string_view hiddenByFilter = "Selected file is hidden by the filter";
inline constexpr std::string_view filterHidesPart = "The filter hides part of the selection.";
inline constexpr std::string_view finishStashReview = "Finish or cancel the Stash review first.";
} // namespace DiffReviewText

// Whether the reviewed file's lines can be staged in this window now: the filter and a stash review
// come before the file's own capability.
DiffPartialCapability diffReviewPartialCapability(const RepositoryStore& store);

// The inputs the window's diff review hands the surface.
DiffSurfaceInputs diffReviewInputs(const RepositoryStore& store);

// The diff under review in a repository window: the diff toolbar over the diff surface, both fed from
// the window's store and its diff review, with their actions handed back to them. It keeps no state of
// its own and tells the review the width of the diff viewport.
class DiffReviewSurface final : public QWidget {
    Q_OBJECT
public:
    DiffReviewSurface(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    ~DiffReviewSurface() override;

    DiffToolbar* toolbar() const noexcept { return toolbar_; }
    DiffSurfaceView* surface() const noexcept { return surface_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void reportViewportWidth();

    std::weak_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositoryDiffReviewInterface> review_;
    std::uint64_t observer_ = 0;
    DiffToolbar* toolbar_;
    DiffSurfaceView* surface_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

} // namespace vandrel
