/*
 * Connects a repository store and its diff review to a toolbar and a diff view. State flows down
 * through refresh(), which reads store and review afresh and hands both widgets complete values;
 * commands flow back up through action closures that call the store or the review. Store signals
 * and a review observer trigger the next refresh, including one requested while a refresh is still
 * running. The widget also reports its width and visibility to the review, and that width helps
 * decide the presentation mode shown.
 */
#include "VandrelUI/Diff/DiffReviewSurface.hpp"

#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QVBoxLayout>
#include <cmath>

namespace vandrel {

// Decides whether parts of the diff can be staged, and if not, which reason is given. The first
// matching check wins, so a missing repository is reported even when a filter also hides the
// selection. The review's own answer counts only after the store-wide obstacles are ruled out.
DiffPartialCapability diffReviewPartialCapability(const RepositoryStore& store) {
    if (store.isRepositoryMissing()) {
        return DiffPartialCapability::unavailable(std::string(RepositoryActionText::repositoryMissing));
    }
    if (!store.isWorkingCopySelectionVisible()) {
        // With no or one selected item the whole selection is hidden; with two or more, the
        // message speaks of a part being hidden.
        return DiffPartialCapability::unavailable(std::string(store.workingCopySelections().size() < 2
                                                                  ? DiffReviewText::hiddenByFilter
                                                                  : DiffReviewText::filterHidesPart));
    }
    const RepositoryStashStoreInterface& stashes = *store.subStores().stashes;
    // An open stash review blocks partial staging, and so does a stash operation still under way.
    if (stashes.hasOpenReview() || stashes.isPerforming()) {
        return DiffPartialCapability::unavailable(std::string(DiffReviewText::finishStashReview));
    }
    return diffReviewOf(store.subStores()).partialCapability();
}

// Collects what the diff view shows into one value without changing store or review. The mode is
// the effective one for the current width, while the toolbar receives the stored choice. Without a
// selected change, staged is false. A commit comparison or a selection hidden by the filter makes
// the view read-only; the hidden selection also makes the partial capability unavailable.
DiffSurfaceInputs diffReviewInputs(const RepositoryStore& store) {
    const RepositoryDiffReviewInterface& review = diffReviewOf(store.subStores());
    const std::optional<DiffComparison> comparison = review.comparison();
    const std::optional<ChangeSelection>& change = store.selectedChange();
    return DiffSurfaceInputs{
        .document = review.document(),
        .mode = effectivePresentationMode(review.presentationMode(), review.viewportWidth()),
        .wrapsLines = review.lineWrappingEnabled(),
        .scopeTitle = review.scopeTitle(),
        .staged = change && change->staged,
        .isReadOnly = (comparison && comparison->isCommit()) || !store.isWorkingCopySelectionVisible(),
        .partialCapability = diffReviewPartialCapability(store),
        .partialApplyState = review.partialApplyState(),
        .isLoading = review.isLoading(),
        .errorMessage = review.errorMessage(),
        .displayPath = review.selectedPath(),
        .repositoryRoot = store.snapshot().repositoryURL.path(),
        .pendingPath = review.pendingPath(),
        .selectedLineIDs = review.selectedLineIDs(),
        .selectedHunkID = review.selectionHunkID(),
        .anchor = review.anchor(),
        .anchorRevision = review.anchorRevision(),
        .showsImagePreview = review.showsImagePreview(),
        .visibleDrawRevision = review.visibleDrawRevision(),
    };
}

// The review is held strongly but the store only weakly, so this widget does not keep the store
// alive. The cast yields null when the store has no review or one of another type, and the
// fallback below then keeps review_ non-null for every later use.
DiffReviewSurface::DiffReviewSurface(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(store),
      review_(std::dynamic_pointer_cast<RepositoryDiffReviewInterface>(store->subStores().diffReview)),
      toolbar_(new DiffToolbar(this)), surface_(new DiffSurfaceView(this)) {
    setObjectName(QStringLiteral("vandrel.diff.review"));
    if (!review_) {
        // A window without a diff review shows an empty one.
        review_ = std::make_shared<RepositoryDiffReviewInterface>();
    }
    // Image previews exist only on the concrete diff store, so with another review, the empty
    // fallback included, neither widget is given a preview store here.
    if (auto* diffStore = dynamic_cast<RepositoryDiffStore*>(review_.get())) {
        surface_->setImagePreviewStore(&diffStore->imagePreview());
        toolbar_->setImagePreviewStore(&diffStore->imagePreview());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(surface_, 1);

    // The closures hold weak pointers so that the widgets' actions do not extend the life of store
    // or review. Each locks its pointer for the length of one call, and a command that arrives
    // after the object is gone does nothing.
    const std::weak_ptr<RepositoryStore> weak = store;
    const std::weak_ptr<RepositoryDiffReviewInterface> review = review_;
    surface_->setActions(DiffSurfaceActions{
        .applyHunk =
            [weak](const FileDiff& file, const DiffHunk& hunk) {
                if (const auto held = weak.lock()) {
                    held->applyHunkSelection(file, hunk);
                }
            },
        .applyLine =
            [weak](const FileDiff& file, const DiffHunk& hunk, std::int64_t lineID) {
                if (const auto held = weak.lock()) {
                    held->applyDiffLine(file, hunk, lineID);
                }
            },
        .applyLines =
            [weak](const FileDiff& file, const DiffHunk& hunk,
                   const std::unordered_set<std::int64_t>& lineIDs) {
                if (const auto held = weak.lock()) {
                    held->applyLineSelection(file, hunk, lineIDs);
                }
            },
        .selectLines =
            [review](const std::unordered_set<std::int64_t>& lineIDs, std::optional<std::int64_t> hunkID) {
                if (const auto held = review.lock()) {
                    held->selectLines(lineIDs, hunkID);
                }
            },
        .retry =
            [review] {
                if (const auto held = review.lock()) {
                    held->reload();
                }
            },
        .dismissApplyError =
            [review] {
                if (const auto held = review.lock()) {
                    held->dismissApplyError();
                }
            },
        .onVisibleDraw =
            [review](const QUuid& revision) {
                if (const auto held = review.lock()) {
                    held->noteVisibleDraw(revision);
                }
            },
    });
    toolbar_->setActions(DiffToolbarActions{
        .setPresentationMode =
            [review](DiffPresentationMode mode) {
                if (const auto held = review.lock()) {
                    held->setPresentationMode(mode);
                }
            },
        .setWrapsLines =
            [review](bool wraps) {
                if (const auto held = review.lock()) {
                    held->setLineWrappingEnabled(wraps);
                }
            },
        .setIgnoresWhitespace =
            [review](bool ignores) {
                if (const auto held = review.lock()) {
                    held->setWhitespacePolicy(ignores ? DiffWhitespacePolicy::ignoreAll
                                                      : DiffWhitespacePolicy::visible);
                }
            },
        .changeStaging =
            [weak](bool unstages) {
                if (const auto held = weak.lock()) {
                    unstages ? held->unstageSelection() : held->stageSelection();
                }
            },
        .setContext =
            [review](DiffContext context) {
                if (const auto held = review.lock()) {
                    held->setReviewContext(std::move(context));
                }
            },
        .toggleFocus =
            [weak] {
                if (const auto held = weak.lock()) {
                    held->toggleFocusReview();
                }
            },
        .setFilePresentation =
            [review](FileReviewPresentation presentation) {
                if (const auto held = review.lock()) {
                    held->setFilePresentation(presentation);
                }
            },
    });

    // The four signals lead to the same full refresh, so it doesn't matter which part of the store
    // changed. Having this widget as receiver lets Qt drop the connections when it is destroyed.
    for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                        &RepositoryStore::activityChanged, &RepositoryStore::layoutChanged}) {
        connect(store.get(), signal, this, &DiffReviewSurface::refresh);
    }
    // Registered once both widgets have their actions, since a refresh feeds them. The callback
    // captures a bare this, so the destructor has to remove it; the direct call after it fills in
    // the first state.
    observer_ = review_->addObserver([this] { refresh(); });
    refresh();
}

DiffReviewSurface::~DiffReviewSurface() {
    // Removed before the visibility is reported, so that anything the review announces in response
    // can't call refresh() on a widget being destroyed.
    review_->removeObserver(observer_);
    review_->setPerformanceSurfaceVisible(false);
}

void DiffReviewSurface::refresh() {
    // Feeding the surface may report a selection back, which announces again: take it in the same pass.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    // Holds the store for the whole loop, so it can't disappear between passes. Once it is gone,
    // the widgets keep what they last showed.
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    refreshing_ = true;
    // Repeats until a pass causes no further announcement. If setInputs changes the selection, the
    // nested call only sets refreshAgain_ and returns; the toolbar is still filled in, then a
    // second pass reads the new selection. The flag is cleared at the start of each pass so that a
    // request made during it is not lost.
    do {
        refreshAgain_ = false;
        surface_->setInputs(diffReviewInputs(*store));
        const RepositoryDiffReviewInterface& review = *review_;
        // The file presentation is passed only when the review has a preview family; otherwise it
        // stays empty.
        toolbar_->setState(DiffToolbarState{
            .showsCommitControls = store->selectedSection() == RepositorySection::history &&
                                   store->selectedCommitID().has_value(),
            .isFocused = store->reviewLayout().isFocused(),
            .context = review.reviewContext(),
            .storedMode = review.presentationMode(),
            .viewportWidth = review.viewportWidth(),
            .wrapsLines = review.lineWrappingEnabled(),
            .ignoresWhitespace = review.whitespacePolicy() == DiffWhitespacePolicy::ignoreAll,
            .isApplying = review.partialApplyState().isApplying(),
            .staging = diffStagingButton(*store),
            .filePresentation =
                review.previewFamily() ? std::optional(review.filePresentation()) : std::nullopt,
            .showsImagePreview = review.showsImagePreview(),
        });
    } while (refreshAgain_);
    refreshing_ = false;
}

// Measures the diff view rather than this widget. The review's width feeds the effective mode in
// diffReviewInputs and the toolbar state.
void DiffReviewSurface::reportViewportWidth() {
    review_->setViewportWidth(static_cast<double>(surface_->width()));
}

void DiffReviewSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportViewportWidth();
}

// Marks the surface visible first, then reports the width again, so the review has a current value
// even when showing brings no resize.
void DiffReviewSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    review_->setPerformanceSurfaceVisible(true);
    reportViewportWidth();
}

void DiffReviewSurface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    review_->setPerformanceSurfaceVisible(false);
}

} // namespace vandrel

#include "moc_DiffReviewSurface.cpp"
