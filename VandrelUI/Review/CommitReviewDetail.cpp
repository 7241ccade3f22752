/*
 * Shows the store's selected commit for review, or another review view when no commit is selected.
 * The repository store's signals lead to update(), which chooses the page, hands the commit to the
 * review store and refreshes headers and toolbar. The review store's changed signal leads to
 * refreshReview(), which refills the file rail, the diff surface and the toolbar. Choices made in
 * the toolbar and the surface are written to the stores, and the widgets are filled from there.
 * The commit page is built once, for the first selected commit, so code that can run earlier
 * checks for it.
 */
#include "VandrelUI/Review/CommitReviewDetail.hpp"

#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitActionMenu.hpp"
#include "VandrelUI/Review/CommitReviewSplit.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/CommitSummaryHeaders.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Review/HistoryCommitDetails.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

// The repository store is held weakly and may be null: the review then gets no session, no store
// signals are connected, and update() shows the placeholder page.
CommitReviewDetail::CommitReviewDetail(std::shared_ptr<RepositoryStore> store,
                                       RepositoryWorkspaceViews::Factory otherReview, QWidget* parent)
    : QWidget(parent), store_(store), otherReview_(std::move(otherReview)),
      review_(new CommitReviewStore(store ? store->session() : nullptr, this)),
      pages_(new QStackedWidget(this)) {
    setObjectName("vandrel.review.detail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // The stack only lays out the page it shows: read as layout (an unnamed filler a screen reader passes
    // over), not as a nameless "layered pane" spoken at every entry into the diff or its toolbar.
    setAccessibleRole(pages_, QAccessible::Client);

    showDetails_ = new QAction(QStringLiteral("Show Commit Details"), this);
    showDetails_->setObjectName("vandrel.commit.showDetails");
    showDetails_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // The shortcut answers while the keyboard focus is in this widget or one of its children, so
    // another review in the window does not compete for it.
    showDetails_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(showDetails_, &QAction::triggered, this, &CommitReviewDetail::showCommitDetails);
    // The shortcut works only once the action is added to a widget; being its child is not enough.
    addAction(showDetails_);

    if (store) {
        // Three signals share one slot, so update() must cope with calls where the commit has not
        // changed.
        for (auto signal : {&RepositoryStore::selectionChanged, &RepositoryStore::snapshotChanged,
                            &RepositoryStore::layoutChanged}) {
            connect(store.get(), signal, this, &CommitReviewDetail::update);
        }
    }
    connect(review_, &CommitReviewStore::changed, this, &CommitReviewDetail::refreshReview);
    // Picks the first page at once, without waiting for a signal.
    update();
}

CommitReviewDetail::~CommitReviewDetail() {
    // The pictures' views read the review's image store, which goes with the review: they go first.
    delete pages_;
}

// Null until the split has called the factory that makes the rail, and null again if that rail is
// destroyed. The same holds for surface().
DiffFileRail* CommitReviewDetail::rail() const {
    return rail_.data();
}

DiffSurfaceView* CommitReviewDetail::surface() const {
    return surface_.data();
}

// There is no button before the commit page is built, as the toolbar is part of that page.
QToolButton* CommitReviewDetail::actionsButton() const {
    return toolbar_ != nullptr ? toolbar_->commitMenuButton() : nullptr;
}

VandrelDensity CommitReviewDetail::density() const {
    const VandrelTheme* theme = VandrelTheme::of(this);
    return theme != nullptr ? theme->density() : VandrelDensity::comfortable;
}

// Gives nothing when the store is gone, when no commit is selected, or when the selected ID is not
// in the snapshot's history, for example after a refresh dropped it. The commit is returned as a
// copy, so it does not depend on the snapshot staying in place.
std::optional<CommitSummary> CommitReviewDetail::selectedCommit() const {
    const auto store = store_.lock();
    if (!store || !store->selectedCommitID()) {
        return std::nullopt;
    }
    const CommitHistoryList& history = store->snapshot().history;
    const std::optional<std::size_t> found = history.rowOf(*store->selectedCommitID());
    if (!found) {
        return std::nullopt;
    }
    return history[*found];
}

// Called from update() after a selected commit was found, which also proves that the store is
// alive; it is used below without a check.
void CommitReviewDetail::buildReviewPage() {
    const auto store = store_.lock();
    reviewPage_ = new QWidget(pages_);
    reviewPage_->setObjectName("vandrel.review.commit");
    auto* layout = new QVBoxLayout(reviewPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    summary_ = new CommitSummaryHeader(reviewPage_);
    strip_ = new CompactCommitSummaryStrip(reviewPage_);
    focusHeader_ = new FocusReviewHeader(store, reviewPage_);
    // All three headers sit in the layout together, and refreshHeaders() shows at most one of them
    // according to the layout mode.
    layout->addWidget(focusHeader_);
    layout->addWidget(summary_);
    layout->addWidget(strip_);

    auto* bar = new QWidget(reviewPage_);
    bar->setObjectName("vandrel.review.toolbarRow");
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 2, 8, 2);
    barLayout->setSpacing(8);
    // The commit's action menu and the focus button lead the diff toolbar.
    toolbar_ = new DiffToolbar(bar);
    // The handlers capture this widget, which is sound because the toolbar sits inside the pages
    // and the destructor deletes those first.
    toolbar_->setActions(DiffToolbarActions{
        .setPresentationMode = [this](DiffPresentationMode mode) { review_->setPresentationMode(mode); },
        .setWrapsLines = [this](bool wraps) { review_->setWrapsLines(wraps); },
        .setIgnoresWhitespace = [this](bool ignores) { review_->setIgnoresWhitespace(ignores); },
        .toggleFocus =
            [this] {
                if (const auto held = store_.lock()) {
                    held->toggleFocusReview();
                }
            },
        .setFilePresentation =
            [this](FileReviewPresentation presentation) {
                review_->diff().setFilePresentation(presentation);
            },
    });
    toolbar_->setImagePreviewStore(&review_->diff().imagePreview());
    barLayout->addWidget(toolbar_, 1);
    layout->addWidget(bar);

    // Read once, when the page is built, and copied into the rail's factory.
    const std::optional<std::string> root = store->snapshot().repositoryURL.path();
    // Built only for a selected commit, so the store is there.
    RepositoryReviewLayoutStore& reviewLayout = store->reviewLayout();
    // The split receives factories and not finished widgets, so it decides when to make the rail
    // and the surface. Each factory stores what it made in a guarded pointer, so a newly made
    // widget takes the place of the old one here.
    split_ = new CommitReviewSplit(
        reviewLayout,
        [this, root](VandrelDensity density, QWidget* parent) {
            auto* rail = new DiffFileRail(*review_, root, density, parent);
            rail_ = rail;
            return static_cast<QWidget*>(rail);
        },
        [this](VandrelDensity /*density*/, QWidget* parent) {
            auto* surface = new DiffSurfaceView(parent);
            surface->setObjectName("vandrel.review.diff");
            // The lines chosen are the review's, so that a change around them keeps them chosen.
            surface->setActions(DiffSurfaceActions{
                .selectLines =
                    [this](const std::unordered_set<std::int64_t>& lines, std::optional<std::int64_t> hunk) {
                        review_->diff().selectLines(lines, hunk);
                    },
                .retry = [this] { review_->reload(); },
            });
            surface->setImagePreviewStore(&review_->diff().imagePreview());
            surface_ = surface;
            return static_cast<QWidget*>(surface);
        },
        reviewLayout.mode(), density(), reviewPage_);
    // The width of the diff, not of the whole page, later decides whether there is room for two
    // columns.
    split_->diffWidthChanged = [this](double width) { review_->setViewportWidth(width); };
    layout->addWidget(split_, 1);
    pages_->addWidget(reviewPage_);
}

void CommitReviewDetail::update() {
    const auto store = store_.lock();
    const std::optional<CommitSummary> commit = selectedCommit();
    if (!commit) {
        // The review lets go of its commit before the page changes, so refreshReview() has nothing
        // left to draw.
        review_->reviewCommit(std::nullopt);
        // Made on first need and then kept. The other view needs both a factory and a live store;
        // if either is missing, the placeholder takes its place.
        if (!otherPage_) {
            otherPage_ = otherReview_ && store
                             ? otherReview_(store, pages_)
                             : makeWorkspacePlaceholder(QStringLiteral("vandrel.detail.placeholder.review"),
                                                        QStringLiteral("review"), pages_);
            pages_->addWidget(otherPage_);
        }
        pages_->setCurrentWidget(otherPage_);
        return;
    }
    if (reviewPage_ == nullptr) {
        buildReviewPage();
    }
    // Worked out before reviewCommit(), which replaces the commit compared with. The comparison is
    // by object ID, so a new snapshot holding the same commit does not count as a change.
    const bool commitChanged = !review_->commit() || review_->commit()->objectID != commit->objectID;
    // While a held key moves the selection, the review shows the commit and reads it once it rests.
    review_->reviewCommit(commit, store->isCommitSelectionResting());
    // A menu serves one commit, so a new commit needs a new menu. Deleting the old one also takes
    // down its reset confirmation and lowers the gate it held. For an unchanged commit the menu is
    // kept, so a signal from the store does not close a confirmation the user is reading.
    if (commitChanged || !actionMenu_) {
        delete actionMenu_.data();
        actionMenu_ = new CommitActionMenu(store, *commit, this);
        toolbar_->setCommitMenu(actionMenu_);
    }
    pages_->setCurrentWidget(reviewPage_);
    const RepositoryReviewLayoutStore& layout = store->reviewLayout();
    split_->update(layout.mode(), density());
    // The focused review puts the keyboard on the file list when the store asks, and when it is shown
    // already focused. The window holds a review beside History and one for the focused review: one turn
    // later, once the window shows the focused one, only the review on screen takes the keyboard.
    if (layout.isFocused() && servedFileFocusRequest_ != store->reviewFileFocusRequest()) {
        // Everything is asked again when the timer fires, because the store, the mode or the rail
        // may have changed by then. With this widget as context, the call is dropped if the widget
        // is gone.
        QTimer::singleShot(0, this, [this] {
            const auto held = store_.lock();
            if (held && held->reviewLayout().isFocused() && rail_ && rail_->isVisible()) {
                rail_->focusList();
            }
        });
    }
    // Noted whether or not the list was focused. A request seen outside the focused layout thus
    // counts as served and does not move the keyboard at a later, unrelated update.
    servedFileFocusRequest_ = store->reviewFileFocusRequest();
    refreshHeaders();
    refreshToolbar();
}

void CommitReviewDetail::refreshHeaders() {
    const auto store = store_.lock();
    const std::optional<CommitSummary>& commit = review_->commit();
    if (!store || !commit || reviewPage_ == nullptr) {
        return;
    }
    const HistoryReviewLayoutMode mode = store->reviewLayout().mode();
    // In rail mode the full summary also waits for an automatic mode to be known; until then none
    // of the three headers is shown.
    const bool hasAutomaticMode = store->reviewLayout().automaticMode().has_value();
    focusHeader_->setVisible(mode == HistoryReviewLayoutMode::focus);
    summary_->setVisible(mode == HistoryReviewLayoutMode::rail && hasAutomaticMode);
    strip_->setVisible(mode == HistoryReviewLayoutMode::shelf);
    // Hidden headers are filled too, so none of them still holds an earlier commit when the mode
    // brings it into view.
    summary_->setCommit(*commit);
    strip_->setCommit(*commit);
    focusHeader_->setReview(*commit, *review_);
}

void CommitReviewDetail::refreshReview() {
    // The signal can arrive before the page exists or after the commit was cleared, and the steps
    // below need both.
    if (reviewPage_ == nullptr || !review_->commit()) {
        return;
    }
    // The rail and the surface are checked separately from the page, since the split makes them
    // through its own factories.
    if (rail_) {
        rail_->update();
    }
    refreshSurface();
    const auto store = store_.lock();
    if (store) {
        focusHeader_->setReview(*review_->commit(), *review_);
    }
    refreshToolbar();
}

// The toolbar is used without a check, because both callers come here only once the page is built.
void CommitReviewDetail::refreshToolbar() {
    const auto store = store_.lock();
    const RepositoryDiffStore& diff = review_->diff();
    // The toolbar gets the stored mode together with the width, so it can show the user's choice
    // even where the surface falls back to one column. The file presentation is passed only when
    // the diff has a preview family.
    toolbar_->setState(DiffToolbarState{
        .showsCommitControls = true,
        .isFocused = store && store->reviewLayout().isFocused(),
        .storedMode = review_->presentationMode(),
        .viewportWidth = review_->viewportWidth(),
        .wrapsLines = review_->wrapsLines(),
        .ignoresWhitespace = review_->ignoresWhitespace(),
        .filePresentation = diff.previewFamily() ? std::optional(diff.filePresentation()) : std::nullopt,
        .showsImagePreview = diff.showsImagePreview(),
    });
}

void CommitReviewDetail::refreshSurface() {
    if (!surface_) {
        return;
    }
    const auto store = store_.lock();
    // Needs a reviewed commit, which refreshReview() has already checked.
    const CommitSummary& commit = *review_->commit();
    // Two columns need both the chosen mode and enough room; a width exactly at the minimum is
    // enough. Below it the surface draws unified, but the stored choice stays, so the split
    // returns when the view widens.
    const bool split = review_->presentationMode() == DiffPresentationMode::split &&
                       review_->viewportWidth() >= splitPresentationMinimumWidth;
    // A pending file takes precedence over the selected one as the displayed path, and marks the
    // surface as loading. With no selected file, the surface awaits a choice while the overview
    // loads or once it lists files; a loaded overview with no files is not waiting for anything.
    surface_->setInputs(DiffSurfaceInputs{
        .density = density(),
        .document = review_->document(),
        .mode = split ? DiffPresentationMode::split : DiffPresentationMode::unified,
        .wrapsLines = review_->wrapsLines(),
        .scopeTitle =
            "COMMIT " + commit.objectID.abbreviated() + std::string(RepositoryDiffStore::commitScopeSuffix),
        .isReadOnly = true,
        // A committed diff offers no hunk, line or selection staging.
        .partialCapability =
            DiffPartialCapability::unavailable(std::string(CommitReviewStore::readOnlyReason)),
        .isLoading = review_->pendingPath().has_value() || review_->isLoadingOverview(),
        .errorMessage = review_->errorMessage(),
        .displayPath = review_->pendingPath() ? review_->pendingPath() : review_->selectedPath(),
        .repositoryRoot = store ? std::optional(store->snapshot().repositoryURL.path()) : std::nullopt,
        .pendingPath = review_->pendingPath(),
        .selectedLineIDs = review_->diff().selectedLineIDs(),
        .selectedHunkID = review_->diff().selectionHunkID(),
        .showsImagePreview = review_->diff().showsImagePreview(),
        .awaitsFileChoice =
            !review_->selectedPath() && (review_->isLoadingOverview() || !review_->overview().files.empty()),
    });
}

void CommitReviewDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (const auto store = store_.lock()) {
        // The layout store gets the width of this whole widget, whereas the review store gets that
        // of the diff alone.
        store->reviewLayout().updateDetailWidth(width());
    }
}

void CommitReviewDetail::showCommitDetails() {
    const std::optional<CommitSummary>& commit = review_->commit();
    if (!commit) {
        return;
    }
    auto* details = new HistoryCommitDetails(*commit, commitDetailsReferences(commit->decorations), this);
    listPopupsOnTheBus(this);
    // The popup hangs from the full summary when that is on screen. In the shelf and focused
    // layouts the summary is hidden, so the page itself serves as the anchor.
    QWidget* anchor = summary_ != nullptr && summary_->isVisible() ? static_cast<QWidget*>(summary_)
                                                                   : static_cast<QWidget*>(reviewPage_);
    details->popUp(anchor);
}

void registerCommitReviewViews(RepositoryWorkspaceViews& views) {
    // The factory registered so far is copied before its place is taken, and becomes the view for
    // when no commit is selected. It must therefore be registered before this call. Calling this
    // twice would nest one review detail inside another.
    RepositoryWorkspaceViews::Factory other = views.details[RepositoryDetailRoute::review];
    views.details[RepositoryDetailRoute::review] = [other](const std::shared_ptr<RepositoryStore>& store,
                                                           QWidget* parent) -> QWidget* {
        return new CommitReviewDetail(store, other, parent);
    };
}

} // namespace vandrel

#include "moc_CommitReviewDetail.cpp"
