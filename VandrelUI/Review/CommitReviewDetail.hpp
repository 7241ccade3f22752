#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QStackedWidget;
class QToolButton;

namespace vandrel {

class CommitActionMenu;
class CommitReviewSplit;
class CommitReviewStore;
class CommitSummaryHeader;
class CompactCommitSummaryStrip;
class DiffFileRail;
class DiffSurfaceView;
class DiffToolbar;
class FocusReviewHeader;
class RepositoryStore;

// The detail area of a window's review: the selected History commit's header, its actions and diff
// options, and its files beside or above the diff; without a selected commit, the page it was given
// for other reviews. It reports its width to the window's review layout, which picks the arrangement.
class CommitReviewDetail final : public QWidget {
    Q_OBJECT
public:
    CommitReviewDetail(std::shared_ptr<RepositoryStore> store, RepositoryWorkspaceViews::Factory otherReview,
                       QWidget* parent = nullptr);
    ~CommitReviewDetail() override;

    // Follows the window's store.
    void update();

    CommitReviewStore& review() const noexcept { return *review_; }
    CommitReviewSplit* split() const noexcept { return split_; }
    DiffFileRail* rail() const;
    DiffSurfaceView* surface() const;
    DiffToolbar* toolbar() const noexcept { return toolbar_; }
    // The diff toolbar's button that opens the commit's action menu.
    QToolButton* actionsButton() const;
    QAction* detailsAction() const noexcept { return showDetails_; }
    // Opens the selected commit's details popup (Ctrl+I).
    void showCommitDetails();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<CommitSummary> selectedCommit() const;
    void buildReviewPage();
    void refreshReview();
    void refreshHeaders();
    void refreshSurface();
    void refreshToolbar();
    VandrelDensity density() const;

    std::weak_ptr<RepositoryStore> store_;
    RepositoryWorkspaceViews::Factory otherReview_;
    CommitReviewStore* review_;
    QStackedWidget* pages_;
    QWidget* reviewPage_ = nullptr;
    QPointer<QWidget> otherPage_;
    CommitSummaryHeader* summary_ = nullptr;
    CompactCommitSummaryStrip* strip_ = nullptr;
    FocusReviewHeader* focusHeader_ = nullptr;
    QPointer<CommitActionMenu> actionMenu_;
    DiffToolbar* toolbar_ = nullptr;
    CommitReviewSplit* split_ = nullptr;
    QPointer<DiffFileRail> rail_;
    QPointer<DiffSurfaceView> surface_;
    QAction* showDetails_ = nullptr;
    // The store's request for the file list's keyboard focus last served; none before the first.
    std::optional<std::int64_t> servedFileFocusRequest_;
};

// Puts the commit review in the detail column's review page, around whatever page was registered
// there before for the working copy's reviews.
void registerCommitReviewViews(RepositoryWorkspaceViews& views);

} // namespace vandrel
