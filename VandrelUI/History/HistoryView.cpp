/*
 * Shows a repository's commit history: a bar with a scope picker and a line about HEAD, the commit
 * table under it, and labels and a banner laid over the table. State flows one way: the store's
 * change signals call `follow`, which reads the store afresh, sets the widgets and hands the table
 * one complete `HistoryTableState`. What the user does goes back to the store through
 * `chooseScope`, the buttons and the table's actions, and shows here once the store signals again.
 * The store is held weakly, so callbacks lock it first and do nothing once it is gone. The view
 * also reports to the store's first-draw measurement when rows, or the label for an empty history,
 * have been drawn.
 */
#include "VandrelUI/History/HistoryView.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {

namespace {

// Removes both prefixes wherever they stand in the name, not only at its start:
// "refs/remotes/origin/main" becomes "origin/main". The search starts again from the front after
// each removal, and ends because each removal shortens the name.
std::string withoutBranchPrefixes(std::string name) {
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/"}) {
        for (std::size_t found = name.find(prefix); found != std::string::npos; found = name.find(prefix)) {
            name.erase(found, prefix.size());
        }
    }
    return name;
}

} // namespace

namespace HistoryScopeTexts {

// The missing commit is tested first, so a branch without commits is told by its name and never as
// a detached HEAD. A head with a commit but no name falls through to "Unknown", since an empty
// optional equals no name.
std::string headDescription(const BranchState& head) {
    if (!head.objectID) {
        return "No commits yet \u00B7 " + (head.headName ? isolatedNameText(*head.headName) : "HEAD");
    }
    if (head.headName == BranchState::detachedHeadName) {
        return "Detached HEAD \u00B7 " + head.objectID->abbreviated();
    }
    return "HEAD \u00B7 " + (head.headName ? isolatedNameText(*head.headName) : "Unknown");
}

// The result brings its own leading separator, so it can be appended to the head's text as it is;
// without a current branch it is empty and leaves no separator behind. Two commits ahead and one
// behind give " · ↑2 ↓1", three behind alone " · ↓3".
std::string upstreamDescription(const std::optional<GitReference>& currentBranch) {
    if (!currentBranch) {
        return {};
    }
    const BranchSyncMetadata& sync = currentBranch->sync;
    std::string description;
    if (std::holds_alternative<BranchUpstreamState::Tracked>(sync.upstreamState.value)) {
        if (sync.aheadCount >= 1) {
            description = "\u2191" + std::to_string(sync.aheadCount);
        }
        if (sync.behindCount >= 1) {
            description +=
                (description.empty() ? "" : " ") + std::string("\u2193") + std::to_string(sync.behindCount);
        }
        // Still empty here means that both counts are zero: the branch has an upstream and is
        // level with it.
        if (description.empty()) {
            description = "Synced";
        }
    } else if (std::holds_alternative<BranchUpstreamState::Gone>(sync.upstreamState.value)) {
        description = "Gone";
    } else {
        description = "No upstream";
    }
    return " \u00B7 " + description;
}

// The reference's name is given in full here, while the picker's entry drops the branch prefixes.
std::string scopeHelp(const HistoryScope& scope) {
    if (const auto* reference = std::get_if<HistoryScope::Reference>(&scope.value)) {
        return isolatedNameText(reference->name.text()) + std::string(HistoryViewText::referenceHelpSuffix);
    }
    return std::string(std::holds_alternative<HistoryScope::Head>(scope.value)
                           ? HistoryViewText::headHelp
                           : HistoryViewText::allHistoryHelp);
}

// The title of the picker's second entry. It depends on the head, so detaching HEAD changes the
// entries and makes `follow` fill the picker again.
std::string headScopeTitle(const BranchState& head) {
    return std::string(head.headName == BranchState::detachedHeadName ? HistoryViewText::detachedHEAD
                                                                      : HistoryViewText::currentBranch);
}

} // namespace HistoryScopeTexts

// `store` may be null: the widgets are then built but no signals are connected, and `follow`
// returns at once. The shared pointer is used here only to connect the signals and is not kept.
HistoryView::HistoryView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("vandrel.history"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QFrame(this);
    bar_ = bar;
    bar->setObjectName(QStringLiteral("vandrel.history.scopeBar"));
    bar->setAccessibleName(QStringLiteral("History scope and navigation"));
    bar->setFrameShape(QFrame::NoFrame);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(8);
    scope_ = new QComboBox(bar);
    scope_->setObjectName(QStringLiteral("vandrel.history.scope"));
    scope_->setAccessibleName(QStringLiteral("History scope"));
    scope_->setMinimumWidth(100);
    scope_->setMaximumWidth(220);
    scope_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    head_ = new QLabel(bar);
    head_->setObjectName(QStringLiteral("vandrel.history.head"));
    head_->setTextFormat(Qt::PlainText);
    head_->setMinimumWidth(0);
    // With an ignored width the label's text never asks the bar for room. The label gets what the
    // picker and the button leave, and `updateHeadLabel` picks a text for that width; otherwise
    // the text would influence the very width it is chosen by.
    head_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    goToHEAD_ = new QToolButton(bar);
    goToHEAD_->setObjectName(QStringLiteral("vandrel.history.goToHEAD"));
    goToHEAD_->setAutoRaise(true);
    goToHEAD_->setText(QStringLiteral("\u25CE"));
    goToHEAD_->setAccessibleName(qtText(HistoryViewText::goToHEAD));
    goToHEAD_->setFixedSize(24, 20);
    barLayout->addWidget(scope_);
    barLayout->addWidget(head_, 1);
    barLayout->addWidget(goToHEAD_);
    layout->addWidget(bar);

    tableLayer_ = new QWidget(this);
    tableLayer_->setObjectName(QStringLiteral("vandrel.history.tableLayer"));
    auto* tableLayout = new QVBoxLayout(tableLayer_);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    table_ = new HistoryTableView(tableLayer_);
    tableLayout->addWidget(table_);
    layout->addWidget(tableLayer_, 1);
    const VandrelTheme* theme = VandrelTheme::of(this);
    // Needs the bar and the head label, which exist by now. `follow` must not run yet, because it
    // also sets the overlays and the timer created further down.
    applyDensity(theme != nullptr ? theme->density() : VandrelDensity::comfortable);
    if (theme != nullptr) {
        connect(theme, &VandrelTheme::changed, this, [this, theme] {
            // Other theme changes are passed over. `applyDensity` changes only this view's bar, so
            // `follow` is needed to send the new density to the table with its state.
            if (theme->density() != density_) {
                applyDensity(theme->density());
                follow();
            }
        });
    }
    // Makes the surrounding layout ask for `sizeHint` again, which takes its width from the table.
    connect(table_, &HistoryTableView::preferredWidthChanged, this, [this] { updateGeometry(); });

    // The loading label, the empty label and the banner are children of the view but belong to no
    // layout; `placeOverlays` gives them their positions.
    loading_ = new QLabel(this);
    loading_->setObjectName(QStringLiteral("vandrel.history.loading"));
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->setAutoFillBackground(true);
    loading_->setMargin(8);
    empty_ = new QLabel(qtText(HistoryViewText::noCommits), this);
    empty_->setObjectName(QStringLiteral("vandrel.history.empty"));
    empty_->setAlignment(Qt::AlignCenter);
    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("vandrel.history.banner"));
    banner_->setFrameShape(QFrame::StyledPanel);
    banner_->setAutoFillBackground(true);
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 6, 12, 6);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("vandrel.history.bannerText"));
    bannerText_->setTextFormat(Qt::PlainText);
    bannerText_->setWordWrap(true);
    bannerButton_ = new QPushButton(banner_);
    bannerButton_->setObjectName(QStringLiteral("vandrel.history.bannerButton"));
    bannerLayout->addWidget(bannerText_, 1);
    bannerLayout->addWidget(bannerButton_);
    // Children not hidden explicitly would appear together with the view, before `follow` has
    // decided which of them apply.
    for (QWidget* overlay :
         {static_cast<QWidget*>(loading_), static_cast<QWidget*>(empty_), static_cast<QWidget*>(banner_)}) {
        overlay->hide();
    }
    // Runs from the moment `follow` first sees a further page loading. A page that arrives before
    // the interval ends shows no banner.
    loadingMoreDelay_ = new QTimer(this);
    loadingMoreDelay_->setSingleShot(true);
    loadingMoreDelay_->setInterval(loadingMoreBannerDelayMilliseconds);
    connect(loadingMoreDelay_, &QTimer::timeout, this, [this] {
        isLoadingMoreBannerDue_ = true;
        follow();
    });

    // `activated` is emitted for a choice by the user, not when `follow` sets the index from code.
    connect(scope_, &QComboBox::activated, this, &HistoryView::chooseScope);
    connect(goToHEAD_, &QToolButton::clicked, this, [this] {
        if (const auto held = store_.lock()) {
            held->goToHEAD();
        }
    });
    connect(bannerButton_, &QPushButton::clicked, this, [this] {
        const auto held = store_.lock();
        if (!held) {
            return;
        }
        // The error is tested before the notice, in the same order as `follow` fills the banner,
        // so that the button does what its label says when both are present.
        if (held->historyScopeErrorMessage()) {
            held->retryHistoryScope();
        } else {
            held->dismissHistoryScopeNotice();
        }
    });

    HistoryTableActions actions;
    // The table keeps these actions, so they capture the store weakly: a strong pointer would keep
    // the store alive as long as the table.
    const std::weak_ptr<RepositoryStore> weak = store_;
    actions.select = [weak](const std::optional<CommitSummary>& commit, bool isMovedByHeldKey) {
        const auto held = weak.lock();
        // A selection reported while another section is open leaves the store's commit alone. In
        // the history section a selection without a commit clears it.
        if (held && held->selectedSection() == RepositorySection::history) {
            held->selectCommit(commit ? std::optional(commit->objectID) : std::nullopt, isMovedByHeldKey);
        }
    };
    actions.selectionRested = [weak] {
        if (const auto held = weak.lock()) {
            held->restCommitSelection();
        }
    };
    actions.loadMore = [weak](int shownRows) {
        if (const auto held = weak.lock()) {
            held->loadMoreHistory(static_cast<std::size_t>(shownRows));
        }
    };
    actions.focusReview = [weak] {
        if (const auto held = weak.lock()) {
            held->toggleFocusReview();
        }
    };
    actions.checkout = [weak](const CommitSummary& commit) {
        if (const auto held = weak.lock()) {
            held->prepareCommitCheckout(commit.objectID);
        }
    };
    actions.scrollAnchorChanged = [weak](const std::optional<GitObjectID>& commit) {
        if (const auto held = weak.lock()) {
            held->setHistoryScrollAnchor(commit);
        }
    };
    actions.createTag = [weak](const CommitSummary& commit) {
        const auto held = weak.lock();
        // No tag form opens while the stash store has an open review or is performing.
        if (!held || held->subStores().stashes->hasOpenReview() ||
            held->subStores().stashes->isPerforming()) {
            return;
        }
        TagDraft draft;
        // The draft carries the commit's object ID as text, so it names this commit and not a
        // branch that could move.
        draft.target = commit.objectID.text().str();
        draft.fixesTarget = true;
        held->subStores().tags->presentCreate(draft, false);
    };
    actions.compareWith = [weak](const CommitSummary& commit) {
        if (const auto held = weak.lock()) {
            held->showCompare(CompareEndpoint::commit(commit.objectID));
        }
    };
    // The number of visible rows is not used. `false` says that rows were drawn; the observer over
    // the empty label reports with `true`.
    actions.nativePresentationDraw = [this](const UUID& revision, int) { historyDrawn(revision, false); };
    table_->setActions(std::move(actions));

    if (store) {
        // All three signals lead to the same full update, so it does not matter which comes first
        // or whether several come for one change.
        for (const auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                                  &RepositoryStore::activityChanged}) {
            connect(store.get(), signal, this, &HistoryView::follow);
        }
    }
    // Comes last, as it needs every widget and the timer, and fills the view before the first
    // signal.
    follow();
}

// The indexes are the positions `follow` gives the entries: 0 for the whole history, 1 for the
// head. The third entry exists only for the branch already shown, so choosing it does nothing. The
// whole history keeps the selected commit, while the head's history is asked for without one.
void HistoryView::chooseScope(int index) {
    const auto held = store_.lock();
    if (!held || updatingScope_) {
        return;
    }
    if (index == 0) {
        held->showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                          held->selectedCommitID(), {});
    } else if (index == 1) {
        held->showHistory(HistoryScope::head(), std::string(RepositoryNavigatorItems::history), std::nullopt,
                          {});
    }
}

void HistoryView::follow() {
    const auto held = store_.lock();
    if (!held) {
        return;
    }
    const RepositorySnapshot& snapshot = held->snapshot();
    const BranchState& head = snapshot.status.branch;

    // The picker shows the scope of the snapshot, also while another one loads.
    updatingScope_ = true;
    // The first two entries must keep their places, because `chooseScope` goes by index; a branch
    // is appended after them.
    QStringList entries{qtText(HistoryViewText::allHistory),
                        QString::fromStdString(HistoryScopeTexts::headScopeTitle(head))};
    int current = 0;
    if (const auto* reference = std::get_if<HistoryScope::Reference>(&snapshot.historyScope.value)) {
        entries << qtText(HistoryViewText::branchPrefix) +
                       isolatedName(withoutBranchPrefixes(reference->name.text()));
        current = 2;
    } else if (std::holds_alternative<HistoryScope::Head>(snapshot.historyScope.value)) {
        current = 1;
    }
    QStringList shown;
    for (int index = 0; index < scope_->count(); ++index) {
        shown << scope_->itemText(index);
    }
    // `follow` runs on every signal, so the list is filled again only when its texts differ;
    // clearing it would also drop the current index.
    if (shown != entries) {
        scope_->clear();
        scope_->addItems(entries);
    }
    // Set even when the entries are unchanged: a user's choice has already moved the picker, and
    // this puts it back to the snapshot's scope. Choosing the head while the whole history is
    // shown thus returns to index 0 until a snapshot with the new scope arrives.
    scope_->setCurrentIndex(current);
    scope_->setToolTip(plainToolTip(HistoryScopeTexts::scopeHelp(snapshot.historyScope)));
    updatingScope_ = false;

    // Both texts are kept as members, so that a resize or a new font can choose between them again
    // without the store.
    headText_ = QString::fromStdString(HistoryScopeTexts::headDescription(head));
    upstreamText_ = QString::fromStdString(
        HistoryScopeTexts::upstreamDescription(held->subStores().sync->currentBranch()));
    updateHeadLabel();
    goToHEAD_->setEnabled(held->canGoToHEAD());
    goToHEAD_->setToolTip(
        qtText(head.objectID ? HistoryViewText::goToHEADHelp : HistoryViewText::noHEADHelp));

    // What the history's first-draw measurement waits to see drawn, while it waits.
    std::optional<UUID> presentationRevision;
    if (const auto& presentation = held->nativePresentation();
        presentation && presentation->history && !presentation->history->isFinished()) {
        presentationRevision = presentation->history->acceptedRevision();
    }
    // The requests are numbers, not flags: the same state is sent again on each signal, and the
    // table tells a new request from a repeated one by the number it last applied.
    HistoryTableState state{.commits = snapshot.history,
                            .references = snapshot.references,
                            .head = head,
                            .density = density_,
                            .scope = snapshot.historyScope,
                            .viewportResetRequest = held->historyViewportResetRequest(),
                            .selectedID = held->selectedCommitID(),
                            .scrollAnchorID = held->historyScrollAnchorID(),
                            .focusRequest = held->historyFocusRequest(),
                            .columnRevealRequest = held->historyColumnRevealRequest(),
                            .revealsGraph = held->historyRevealsGraph(),
                            .nativePresentationRevision = presentationRevision};
    table_->setState(std::move(state));

    // A first state shown from its status alone has no history yet, which is not an empty one.
    const bool scopeLoading = held->isHistoryScopeLoading() || snapshot.awaitsFirstReads;
    // The rows of the old scope stay in view while the next one loads, but take no clicks.
    table_->setAttribute(Qt::WA_TransparentForMouseEvents, scopeLoading);
    // Rows of the scope being replaced are not read meanwhile; the pill says what is happening.
    setHiddenFromAccessibility(*tableLayer_, scopeLoading, QAccessible::Client);
    loading_->setText(
        qtText(held->isFindingHEAD() ? HistoryViewText::findingHEAD : HistoryViewText::loadingHistory));
    loading_->setAccessibleName(qtText(held->isFindingHEAD() ? HistoryViewText::findingHEADLabel
                                                             : HistoryViewText::loadingHistoryLabel));
    loading_->setVisible(scopeLoading);
    // An empty snapshot alone is not enough: while the store is loading, commits may still arrive.
    empty_->setVisible(!scopeLoading && snapshot.history.empty() && !held->isLoading());
    // `isVisibleTo` asks whether the label would show within this view, so the answer does not
    // depend on the view itself being on screen yet.
    if (presentationRevision && empty_->isVisibleTo(this)) {
        if (!emptyObserver_) {
            emptyObserver_ = new NativePresentationObserverView(empty_);
            emptyObserver_->show();
        }
        // One observer is made on first need and kept. It gets a revision only when that differs
        // from the one it has, as `follow` may run many times for the same one.
        if (emptyObserver_->revision() != presentationRevision) {
            emptyObserver_->setRevision(*presentationRevision,
                                        [this](const UUID& revision) { historyDrawn(revision, true); });
        }
    } else if (emptyObserver_) {
        emptyObserver_->dismantle();
    }

    // One banner serves three messages, the most pressing first: an error hides a notice, and
    // either hides the news that more commits are loading.
    if (held->historyScopeErrorMessage()) {
        bannerText_->setText(QString::fromStdString(*held->historyScopeErrorMessage()));
        bannerButton_->setText(qtText(HistoryViewText::retry));
        bannerButton_->show();
        banner_->show();
    } else if (held->historyScopeNotice()) {
        bannerText_->setText(QString::fromStdString(*held->historyScopeNotice()));
        bannerButton_->setText(qtText(HistoryViewText::dismiss));
        bannerButton_->show();
        banner_->show();
    } else if (held->isLoadingMoreHistory() && isLoadingMoreBannerDue_) {
        bannerText_->setText(qtText(HistoryViewText::loadingMore));
        bannerButton_->hide();
        banner_->show();
    } else {
        banner_->hide();
    }
    // The end of loading clears the flag, so the next page waits the full delay again. While
    // loading goes on, the timer is started only if it is neither running nor done: starting it on
    // each `follow` would push the banner back with every signal.
    if (!held->isLoadingMoreHistory()) {
        loadingMoreDelay_->stop();
        isLoadingMoreBannerDue_ = false;
    } else if (!isLoadingMoreBannerDue_ && !loadingMoreDelay_->isActive()) {
        loadingMoreDelay_->start();
    }
    // Placed after the texts and visibility are set, since the sizes of the label and the banner
    // depend on them.
    placeOverlays();
}

// Ends the history's measurement once a drawing shows what it waits for. Drawings made while
// another section, the focused review or a loading scope has the screen do not count; the
// measurement then stays open for a later one.
void HistoryView::historyDrawn(const UUID& revision, bool empty) {
    const auto held = store_.lock();
    if (!held || !held->nativePresentation() || !held->nativePresentation()->history ||
        held->selectedSection() != RepositorySection::history || held->isReviewFocused() ||
        held->isHistoryScopeLoading()) {
        return;
    }
    NativePresentationMeasurement& history = *held->nativePresentation()->history;
    const RepositorySnapshot& snapshot = held->snapshot();
    // Rows count only when the snapshot holds at least the accepted number: with 200 accepted and
    // 150 in the snapshot nothing is finished. For the empty label the history must still be
    // empty.
    const bool shows = empty ? snapshot.history.empty()
                             : static_cast<std::int64_t>(snapshot.history.size()) >= history.acceptedItems();
    if (!shows) {
        return;
    }
    // The identity is taken from the snapshot at the time of drawing, which may be newer than the
    // one `follow` handed over with the revision.
    history.finishIfCurrent(revision,
                            NativePresentationIdentity{.generation = snapshot.generation,
                                                       .publication = snapshot.publicationRevision,
                                                       .scope = snapshot.historyScope},
                            history.acceptedItems());
}

void HistoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // History that leaves the screen is never drawn for what its measurement waits for.
    if (const auto held = store_.lock();
        held && held->nativePresentation() && held->nativePresentation()->history) {
        held->nativePresentation()->history->finish(PerformanceOutcome::hidden);
    }
}

// Changes the bar and the label only; the table learns of the density through the next `follow`.
// The label's text is chosen again because the new font changes what fits.
void HistoryView::applyDensity(VandrelDensity density) {
    density_ = density;
    const bool compact = density == VandrelDensity::compact;
    bar_->setFixedHeight(compact ? 24 : 28);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(compact ? 10 : 11);
    head_->setFont(font);
    updateHeadLabel();
}

void HistoryView::updateHeadLabel() {
    // The longest variant that fits, so the bar never wraps; the accessible name keeps everything.
    const QFontMetrics metrics(head_->font());
    const int width = head_->width();
    const QString full = headText_ + upstreamText_;
    // With 180 pixels for the full text and 120 for the head alone, a label 150 wide shows the
    // head alone and one 100 wide shows nothing. An exact fit counts as fitting.
    if (metrics.horizontalAdvance(full) <= width) {
        head_->setText(full);
    } else if (metrics.horizontalAdvance(headText_) <= width) {
        head_->setText(headText_);
    } else {
        head_->setText(QString());
    }
    head_->setAccessibleName(full);
}

void HistoryView::placeOverlays() {
    // The layer and the overlays share this view as their parent, so its geometry can be used
    // unmapped. For a layer 600 wide at x = 0 the centre is 299, and a label 100 wide starts at
    // 249.
    const QRect area = tableLayer_->geometry();
    loading_->adjustSize();
    loading_->move(area.center().x() - loading_->width() / 2, area.top() + 8);
    loading_->raise();
    empty_->setGeometry(area);
    empty_->raise();
    if (banner_->isVisible()) {
        // In the corner of the rows, clear of the scroll bars: it must not cover the scroll bar a user
        // drags while pages load, and each page's banner would otherwise repaint the scroll bar too.
        const QWidget* viewport = table_->viewport();
        // The viewport lies deeper in the widget tree, so its corner has to be mapped to this
        // view's coordinates.
        const QRect rows(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
        // The limit leaves 8 pixels on either side but never falls below 100: rows 500 wide allow
        // 484. It must be set before `adjustSize`, which keeps to it, and the move comes after
        // both because it counts back from the right and bottom edges by the final size.
        banner_->setMaximumWidth(std::max(rows.width() - 16, 100));
        banner_->adjustSize();
        banner_->move(rows.right() - banner_->width() - 8, rows.bottom() - banner_->height() - 8);
        banner_->raise();
    }
}

// The width is what the table needs to show its columns without scrolling sideways; the height is
// the one the layout works out.
QSize HistoryView::sizeHint() const {
    return {table_->preferredWidth(), QWidget::sizeHint().height()};
}

// A new width can change which head text fits, and the overlays, being in no layout, do not follow
// the table by themselves.
void HistoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateHeadLabel();
    placeOverlays();
}

} // namespace vandrel

#include "moc_HistoryView.cpp"
