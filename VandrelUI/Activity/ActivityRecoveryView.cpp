/*
 * Draws the activity and recovery window from one ActivityRecoveryStore: a toolbar with scope,
 * search and filters, a list pane with a status row, and a detail pane for the selected record.
 * Widgets pass user input to the store's setters; the store's change signal then queues one
 * refresh, which copies the store's state back into the widgets. While the toolbar is being
 * filled, a flag stops those writes from returning to the store as edits. The same list and detail
 * widgets move between a side-by-side layout and a narrow one that shows one at a time. Showing
 * the view starts the journal watch, and destroying it stops the store's tasks.
 */
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"

#include "VandrelUI/Activity/ActivityRecordDetail.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/ActivityTable.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {

namespace {

// The values are page indexes of the list pane's stacked widget, so their order must match the
// order in which the pane's constructor adds the pages. Adding a page in between shifts each later
// one and needs the same change here.
enum ContentPage { tablePage, emptyJournalPage, noMatchPage, scopedEmptyPage };

QFrame* viewDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A placeholder of the platform's kind: a title and a description, centred, with optional actions.
QWidget* placeholderPage(const QString& title, const QString& description, QWidget* parent,
                         QLabel** titleLabel = nullptr, QLabel** descriptionLabel = nullptr) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    QLabel* heading = plainTextLabel(title, page);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    heading->setFont(font);
    column->addWidget(heading);
    QLabel* body = plainTextLabel(description, page);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(body);
    column->addStretch();
    // Both out pointers are optional. The scoped page asks for its labels because their text names
    // the repository and is set again on refresh; the fixed pages pass nothing.
    if (titleLabel != nullptr) {
        *titleLabel = heading;
    }
    if (descriptionLabel != nullptr) {
        *descriptionLabel = body;
    }
    return page;
}

// Expects a page whose layout is a vertical box ending in a stretch, as placeholderPage builds it.
void addCentredButtons(QWidget* page, std::initializer_list<QPushButton*> buttons) {
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons) {
        row->addWidget(button);
    }
    row->addStretch();
    // The row goes in before the closing stretch, so it sits right under the description. With
    // stretch, title, description and stretch the count is 4 and the row is inserted at index 3.
    column->insertLayout(column->count() - 1, row);
}

// Adding a widget to a layout under another parent also reparents it, which takes it out of its
// former container. A widget already in the container is left alone, so it is not added a second
// time.
void moveInto(QWidget* container, QWidget* widget) {
    if (widget->parentWidget() != container) {
        container->layout()->addWidget(widget);
    }
}

} // namespace

// ---- list pane ----

ActivityListPane::ActivityListPane(ActivityRecoveryStore& store, std::function<void()> openSelection,
                                   QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("vandrel.activity.list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* statusRow = new QWidget(this);
    statusRow->setObjectName(QStringLiteral("vandrel.activity.statusRow"));
    statusRow->setFixedHeight(28);
    auto* status = new QHBoxLayout(statusRow);
    status->setContentsMargins(10, 0, 10, 0);
    status->setSpacing(6);
    loading_ = new QProgressBar(statusRow);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as a journal read has
    // no known length.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(14, 14);
    status->addWidget(loading_);
    status_ = plainTextLabel({}, statusRow);
    status_->setObjectName(QStringLiteral("vandrel.activity.status"));
    status_->setForegroundRole(QPalette::PlaceholderText);
    QFont small = status_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    status_->setFont(small);
    status->addWidget(status_, 1);
    retry_ = new QPushButton(QStringLiteral("Retry"), statusRow);
    retry_->setObjectName(QStringLiteral("vandrel.activity.retry"));
    retry_->setFlat(true);
    connect(retry_, &QPushButton::clicked, this, [this] { store_.reloadRecords(); });
    status->addWidget(retry_);
    column->addWidget(statusRow);
    column->addWidget(viewDivider(this));

    content_ = new QStackedWidget(this);
    table_ = new ActivityTable(content_);
    // A selection in the table goes only to the store; the table gets it back through the next
    // refresh. Opening a record is left to the owner's callback, which may be empty.
    table_->setActions([this](std::optional<UUID> id) { store_.selectRecord(id); },
                       [openSelection = std::move(openSelection)](UUID) {
                           if (openSelection) {
                               openSelection();
                           }
                       });
    content_->addWidget(table_);
    content_->addWidget(
        placeholderPage(qtText(emptyJournalTitle), qtText(emptyJournalDescription), content_));
    QWidget* noMatch = placeholderPage(qtText(noMatchTitle), qtText(noMatchDescription), content_);
    noMatch->setObjectName(QStringLiteral("vandrel.activity.noMatch"));
    auto* clear = new QPushButton(QStringLiteral("Clear Filters"), noMatch);
    connect(clear, &QPushButton::clicked, this, [this] { store_.clearFilters(); });
    addCentredButtons(noMatch, {clear});
    content_->addWidget(noMatch);
    // Title and description start empty and are written by refresh when this page is about to be
    // shown, since they depend on the scope's name.
    QWidget* scoped = placeholderPage({}, {}, content_, &scopedTitle_, &scopedDescription_);
    scoped->setObjectName(QStringLiteral("vandrel.activity.scopedEmpty"));
    showAll_ = new QPushButton(QStringLiteral("Show All Activity"), scoped);
    showAll_->setObjectName(QStringLiteral("vandrel.activity.showAll"));
    connect(showAll_, &QPushButton::clicked, this, [this] { store_.showAllRepositories(); });
    scopedClear_ = new QPushButton(QStringLiteral("Clear Filters"), scoped);
    connect(scopedClear_, &QPushButton::clicked, this, [this] { store_.clearFilters(); });
    addCentredButtons(scoped, {showAll_, scopedClear_});
    content_->addWidget(scoped);
    column->addWidget(content_, 1);
    setDensity(density_);
}

// Keeps a selection change from pulling the keyboard out of the control in use. Three paths are
// closed: refresh ignores the request number noted here, the new generation voids a focus timer
// already queued for the Show All button, and the table drops its own pending focus. If the
// counter stands at 5, request 5 moves no focus while request 6 does again. Call it after the
// store has changed, or the number noted is too old.
void ActivityListPane::keepKeyboardElsewhere() {
    droppedFocusRequest_ = store_.selectionFocusRequest();
    ++focusGeneration_;
    table_->cancelPendingFocus();
}

// Resizes only the status row and remembers the density. The table learns of it from the next
// refresh, which the caller has to run.
void ActivityListPane::setDensity(VandrelDensity density) {
    density_ = density;
    findChild<QWidget*>(QStringLiteral("vandrel.activity.statusRow"))
        ->setFixedHeight(density == VandrelDensity::compact ? 24 : 28);
}

// Brings the status row up to date first, then picks exactly one content page. The page is chosen
// in order: empty journal, table with the visible records, scoped placeholder, general placeholder
// for no match.
void ActivityListPane::refresh() {
    const bool loading = store_.isLoading();
    loading_->setVisible(loading);
    // Retry is offered only once a read has failed and no other is running, so a click cannot come
    // on top of a running read.
    retry_->setVisible(!loading && store_.loadError().has_value());
    if (loading) {
        status_->setText(qtText(loadingText));
        status_->setToolTip({});
    } else if (store_.loadError()) {
        // The row has room for a short notice only, so the store's full error text goes into the
        // tooltip. The other two branches clear the tooltip, or an old error would stay readable
        // there.
        status_->setText(qtText(refreshFailedText));
        status_->setToolTip(plainToolTip(qtText(*store_.loadError())));
    } else {
        const std::size_t shown = store_.visibleRecords().size();
        // One visible record that can be restored reads "1 activity · 1 recoverable"; three
        // without any read "3 activities · 0 recoverable".
        status_->setText(
            QString::number(shown) +
            (shown == 1 ? QStringLiteral(" activity \u00B7 ") : QStringLiteral(" activities \u00B7 ")) +
            QString::number(store_.visibleRecoverableCount()) + QStringLiteral(" recoverable"));
        status_->setToolTip({});
    }

    const std::optional<std::string>& scopeName = store_.repositoryScopeDisplayName();
    // True while the newest focus request is the one keepKeyboardElsewhere noted. Any later
    // request makes it false without a reset.
    const bool focusDropped = store_.selectionFocusRequest() == droppedFocusRequest_;
    // Reads the scope name without a check, so it may be called only when a scope name is set. The
    // argument tells a repository whose records are hidden from one that has none.
    const auto showScoped = [&](bool hasScopedRecords) {
        const QString name = isolatedName(*scopeName);
        scopedTitle_->setText(hasScopedRecords ? QStringLiteral("No matching activity for ") + name
                                               : QStringLiteral("No activity for ") + name);
        scopedDescription_->setText(
            hasScopedRecords
                ? QStringLiteral("Search or filters are hiding this repository's recorded activity.")
                : QStringLiteral("Vandrel has not recorded any activity for this repository yet."));
        // Clearing filters helps only if the repository has records to reveal; without any, Show
        // All Activity is the one button left.
        scopedClear_->setVisible(hasScopedRecords);
        content_->setCurrentIndex(scopedEmptyPage);
        // Refresh runs for every store change, but a focus request is served once here. Its number
        // is stored before the dropped check, so a dropped request is used up too and cannot take
        // the focus on a later refresh.
        if (store_.selectionFocusRequest() != scopedFocusRequest_) {
            scopedFocusRequest_ = store_.selectionFocusRequest();
            if (focusDropped) {
                return;
            }
            // The focus is set from the event loop, after this refresh has ended. By then the page
            // may have been hidden or keepKeyboardElsewhere may have raised the generation; either
            // one cancels the move.
            QTimer::singleShot(
                0, showAll_, [this, button = QPointer<QPushButton>(showAll_), generation = focusGeneration_] {
                    if (button && button->isVisible() && generation == focusGeneration_) {
                        button->setFocus(Qt::OtherFocusReason);
                    }
                });
        }
    };
    const auto& visible = store_.visibleRecords();
    // A failed read that leaves no records also ends here: the page shows the journal as empty
    // while the status row carries the error and Retry.
    if (store_.records().empty() && !loading) {
        if (scopeName) {
            showScoped(false);
        } else {
            content_->setCurrentIndex(emptyJournalPage);
        }
        return;
    }
    if (!visible.empty()) {
        // Both request counters go along with the records, so the table can tell a new wish to
        // scroll or focus from a plain redraw. Recoverability is asked of the store, which also
        // counts a finished restore, rather than read from the record alone.
        table_->apply({.records = visible,
                       .selection = store_.selectedRecordID(),
                       .scrollSelectionRequest = store_.selectionScrollRequest(),
                       .focusRequest = store_.selectionFocusRequest(),
                       .compact = density_ == VandrelDensity::compact,
                       .isRecoverable = [this](const RepositoryActivityRecord& record) {
                           return store_.isRecoverable(record);
                       }});
        // Has to follow the apply call, since that call hands the table the focus request which is
        // to be dropped.
        if (focusDropped) {
            table_->cancelPendingFocus();
        }
        content_->setCurrentIndex(tablePage);
        scopedFocusRequest_ = -1;
        return;
    }
    if (scopeName) {
        // The scoped count ignores whether records are visible: with 12 records in scope and none
        // shown, the text blames search or filters; with 0 it says nothing was recorded.
        showScoped(store_.scopedRecordCount() > 0);
        return;
    }
    content_->setCurrentIndex(noMatchPage);
}

// ---- window root ----

ActivityRecoveryView::ActivityRecoveryView(std::shared_ptr<ActivityJournalReading> journal,
                                           std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog,
                                           VandrelDependencies::RecoverActivity recoverActivity,
                                           std::function<void(const FileURL&)> openRepository,
                                           QWidget* parent, ActivityRecoveryRouter* router)
    : QWidget(parent), store_(std::make_unique<ActivityRecoveryStore>(
                           std::move(journal), std::move(recoveryCatalog), std::move(recoverActivity))),
      router_(router != nullptr ? *router : ActivityRecoveryRouter::shared()),
      openRepository_(std::move(openRepository)) {
    setObjectName(QStringLiteral("vandrel.activity.view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar();
    column->addWidget(toolbar_);
    column->addWidget(viewDivider(this));

    // In the wide layout the detail already stands beside the list, so opening a record has
    // nothing to do there. In the narrow one it turns to the detail page.
    list_ = new ActivityListPane(*store_, [this] {
        if (narrow_) {
            narrowShowsDetail_ = true;
            refresh();
        }
    });
    // Created without a parent, like the list pane above; the applyLayout call at the end of the
    // constructor places both in the layout that fits.
    detailHost_ = new QStackedWidget;
    placeholder_ = placeholderPage(qtText(selectTitle), qtText(selectDescription), detailHost_);
    placeholder_->setObjectName(QStringLiteral("vandrel.activity.selectPlaceholder"));
    detailHost_->addWidget(placeholder_);
    detail_ = new ActivityRecordDetail(*store_, openRepository_, detailHost_);
    detailHost_->addWidget(detail_);

    layouts_ = new QStackedWidget(this);
    split_ = new QSplitter(Qt::Horizontal, layouts_);
    split_->setObjectName(QStringLiteral("vandrel.activity.split"));
    split_->setChildrenCollapsible(false);
    splitList_ = new QWidget(split_);
    splitList_->setMinimumWidth(listMinimumWidth);
    splitList_->setMaximumWidth(listMaximumWidth);
    (new QVBoxLayout(splitList_))->setContentsMargins(0, 0, 0, 0);
    auto* splitDetail = new QWidget(split_);
    splitDetail->setObjectName(QStringLiteral("vandrel.activity.splitDetail"));
    splitDetail->setMinimumWidth(detailMinimumWidth);
    (new QVBoxLayout(splitDetail))->setContentsMargins(0, 0, 0, 0);
    // The list must stay at index 0 and the detail at index 1: the stretch factors below and
    // applyLayout address them by position.
    split_->addWidget(splitList_);
    split_->addWidget(splitDetail);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // QSplitter scales these sizes to the space it has, so the large second number only works as a
    // weight that favours the detail. The minimum and maximum widths set above still bound the
    // list.
    split_->setSizes({listMaximumWidth, 10'000});
    layouts_->addWidget(split_);

    narrowStack_ = new QStackedWidget(layouts_);
    narrowStack_->setObjectName(QStringLiteral("vandrel.activity.narrow"));
    narrowList_ = new QWidget(narrowStack_);
    (new QVBoxLayout(narrowList_))->setContentsMargins(0, 0, 0, 0);
    narrowStack_->addWidget(narrowList_);
    narrowDetail_ = new QWidget(narrowStack_);
    auto* narrowColumn = new QVBoxLayout(narrowDetail_);
    narrowColumn->setContentsMargins(0, 0, 0, 0);
    narrowColumn->setSpacing(0);
    auto* backRow = new QWidget(narrowDetail_);
    backRow->setObjectName(QStringLiteral("vandrel.activity.backRow"));
    backRow->setFixedHeight(36);
    auto* back = new QHBoxLayout(backRow);
    back->setContentsMargins(12, 0, 12, 0);
    auto* backButton = new QToolButton(backRow);
    backButton->setObjectName(QStringLiteral("vandrel.activity.back"));
    backButton->setText(QStringLiteral("\u2039 Activity"));
    backButton->setAccessibleName(QStringLiteral("Activity"));
    backButton->setAutoRaise(true);
    // Must come after setText, because setting a button's text replaces its shortcut with the
    // text's mnemonic, or with none.
    backButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    connect(backButton, &QToolButton::clicked, this, [this] {
        // Going back changes only which page is shown; the selection stays in the store and the
        // record remains marked in the list.
        narrowShowsDetail_ = false;
        refresh();
    });
    back->addWidget(backButton);
    back->addStretch();
    narrowColumn->addWidget(backRow);
    narrowColumn->addWidget(viewDivider(narrowDetail_));
    // The detail host joins below the back row in the narrow layout.
    narrowStack_->addWidget(narrowDetail_);
    layouts_->addWidget(narrowStack_);
    column->addWidget(layouts_, 1);

    // Ctrl+F (and with Shift, Alt or Meta) while this window is active, whatever control has focus.
    findShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    findShortcut_->setContext(Qt::WindowShortcut);
    connect(findShortcut_, &QShortcut::activated, this, &ActivityRecoveryView::focusSearch);
    // Each combination needs a shortcut of its own, as a key sequence matches its modifiers
    // exactly. These three stay in place when the plain Ctrl+F is handed to the menu.
    for (const QKeyCombination combination :
         {Qt::CTRL | Qt::SHIFT | Qt::Key_F, Qt::CTRL | Qt::ALT | Qt::Key_F,
          Qt::CTRL | Qt::META | Qt::Key_F}) {
        auto* more = new QShortcut(QKeySequence(combination), this);
        more->setContext(Qt::WindowShortcut);
        connect(more, &QShortcut::activated, this, &ActivityRecoveryView::focusSearch);
    }

    connect(&router_, &ActivityRecoveryRouter::focusActivitySearch, this, &ActivityRecoveryView::focusSearch);
    connect(&router_, &ActivityRecoveryRouter::showActivityRoute, this,
            [this](const ActivityRecoveryRoute& route) {
                // The pending route wins over the announcement's own.
                const std::optional<ActivityRecoveryRoute> pending = router_.takePendingRoute();
                handleRoute(pending.value_or(route));
            });
    // Every change of the store is drawn once, at the end of the event-loop turn that made it.
    connect(store_.get(), &ActivityRecoveryStore::changed, this, [this] {
        // The flag folds a burst of signals into one redraw: a scope change that emits for scope,
        // selection and artifact queues a single refresh.
        if (!refreshPending_) {
            refreshPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before drawing, so that a change made during the refresh queues
                    // another one instead of being lost.
                    refreshPending_ = false;
                    refresh();
                },
                Qt::QueuedConnection);
        }
    });
    // The first call always places the panes, because layoutApplied_ is still false, and draws
    // them as well.
    applyLayout();
    refresh();
}

ActivityRecoveryView::~ActivityRecoveryView() {
    // Runs before the members are destroyed, so the watch ends while the store still exists.
    store_->stopTasks();
}

// Two active shortcuts for the same key make Qt report an ambiguous match and trigger neither, so
// the view's own must go once a menu holds Ctrl+F. A second call is harmless, since the pointer is
// null by then.
void ActivityRecoveryView::leaveFindShortcutToMenu() {
    delete findShortcut_;
    findShortcut_ = nullptr;
}

void ActivityRecoveryView::buildToolbar() {
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("vandrel.activity.toolbar"));
    toolbar_->setFixedHeight(44);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    scope_ = new QComboBox(toolbar_);
    scope_->setObjectName(QStringLiteral("vandrel.activity.scope"));
    scope_->setMinimumWidth(128);
    scope_->setMaximumWidth(200);
    scope_->setToolTip(QStringLiteral("Scope activity to one repository"));
    scope_->setAccessibleName(QStringLiteral("Activity repository scope"));
    nameComboBoxByItsAccessibleName(*scope_);
    // The activated signal comes from the user's choice only and not from setCurrentIndex, so this
    // handler needs no guard against refreshToolbar.
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = scope_->itemData(index);
        // The entry for all repositories carries an invalid QVariant, which becomes nullopt and
        // lifts the scope; the others carry their canonical path.
        store_->selectRepositoryScope(value.isValid() ? std::optional(value.toString().toStdString())
                                                      : std::nullopt);
        // The arrows of the closed picker browse the scopes: the keyboard stays on it.
        if (std::exchange(scopeByArrows_, false)) {
            list_->keepKeyboardElsewhere();
        }
    });
    // The filter sees a key press before the picker does, so scopeByArrows_ is already set when
    // that key makes the picker emit activated.
    scope_->installEventFilter(this);
    row->addWidget(scope_);
    row->addStretch();
    search_ = new QLineEdit(toolbar_);
    search_->setObjectName(QStringLiteral("vandrel.activity.search"));
    search_->setPlaceholderText(qtText(searchPlaceholder));
    search_->setAccessibleName(qtText(searchPlaceholder));
    search_->setMinimumWidth(180);
    search_->setMaximumWidth(320);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The signal also fires when refreshToolbar sets the text. The store runs its search
        // transition even for an equal text, so passing that back would count as a new search.
        if (!refreshingToolbar_) {
            store_->setSearchText(text.toStdString());
        }
    });
    search_->installEventFilter(this);
    row->addWidget(search_, 1);
    row->addStretch();
    filters_ = new QToolButton(toolbar_);
    filters_->setObjectName(QStringLiteral("vandrel.activity.filters"));
    filters_->setText(QStringLiteral("Activity Filters"));
    filters_->setToolTip(QStringLiteral("Filter activity"));
    filters_->setAccessibleName(QStringLiteral("Activity Filters"));
    filters_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(filters_);
    menu->setObjectName(QStringLiteral("vandrel.activity.filterMenu"));
    // Builds one checkable filter entry tied to a setter of the store. As toggled also fires for
    // setChecked in refreshToolbar, the same guard applies as for the search field.
    const auto toggle = [&](const char* title, const char* name, auto setter) {
        QAction* action = menu->addAction(QString::fromUtf8(title));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        connect(action, &QAction::toggled, this, [this, setter](bool on) {
            if (!refreshingToolbar_) {
                (store_.get()->*setter)(on);
            }
        });
        return action;
    };
    recoverable_ = toggle("Recoverable", "vandrel.activity.filter.recoverable",
                          &ActivityRecoveryStore::setShowRecoverableOnly);
    needsAttention_ = toggle("Needs Attention", "vandrel.activity.filter.needsAttention",
                             &ActivityRecoveryStore::setShowNeedsAttentionOnly);
    menu->addSeparator();
    background_ = toggle("Background Activity", "vandrel.activity.filter.background",
                         &ActivityRecoveryStore::setShowBackgroundActivity);
    routine_ = toggle("Routine Stage and Unstage", "vandrel.activity.filter.routine",
                      &ActivityRecoveryStore::setShowRoutineWorkingCopy);
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Filters"));
    clear->setObjectName(QStringLiteral("vandrel.activity.filter.clear"));
    connect(clear, &QAction::triggered, this, [this] { store_->clearFilters(); });
    filters_->setMenu(menu);
    row->addWidget(filters_);
}

bool ActivityRecoveryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scope_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Every key press on the picker sets the flag anew. Down on the closed picker makes it
        // true, so the focus stays; Down in the open popup or Return makes it false, and the
        // choice may then move the focus to the list.
        scopeByArrows_ = !scope_->view()->isVisible() &&
                         (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                          key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End);
    }
    // Escape empties a search field that holds text, as an ordinary edit.
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
        // Clearing emits textChanged, so the store gets the empty text the same way as from
        // typing.
        search_->clear();
        // The key is used up here. With the field already empty, Escape passes on to its usual
        // handling.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityRecoveryView::setDensity(VandrelDensity density) {
    list_->setDensity(density);
    detail_->setDensity(density);
    if (auto* backRow = findChild<QWidget*>(QStringLiteral("vandrel.activity.backRow"))) {
        backRow->setFixedHeight(density == VandrelDensity::compact ? 32 : 36);
    }
    // The table takes its row density from the list pane's refresh, so without this call the rows
    // would keep their former height.
    refresh();
}

void ActivityRecoveryView::focusSearch() {
    // The table may still be about to take the focus its last update asked for; the search keeps it.
    list_->table()->cancelPendingFocus();
    // Waits for the event loop so that focus changes of the current event come first. The field
    // may be hidden by then, in which case nothing is focused.
    QTimer::singleShot(0, search_, [field = QPointer<QLineEdit>(search_)] {
        if (field && field->isVisible()) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
    });
}

void ActivityRecoveryView::handleRoute(const ActivityRecoveryRoute& route) {
    // A route that sets its own scope returns the narrow layout to the list, where its result
    // shows; one that keeps the scope leaves an open detail open.
    if (!std::holds_alternative<ActivityRecoveryRoute::PreserveCurrentScope>(route.value)) {
        narrowShowsDetail_ = false;
    }
    store_->applyRoute(route);
    refresh();
}

void ActivityRecoveryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // May run on each show, as the store keeps a watch that is already running.
    store_->startObservingChanges();
    // Picks up a route left with the router before this view was shown.
    if (const std::optional<ActivityRecoveryRoute> pending = router_.takePendingRoute()) {
        handleRoute(*pending);
    }
}

void ActivityRecoveryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps following the journal; a closed one does not.
    if (!window()->isMinimized()) {
        store_->stopTasks();
    }
}

void ActivityRecoveryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// Rebuilds the arrangement only when the width crosses narrowWidth; a width equal to it counts as
// wide. Other resizes return early, so dragging the window edge does not redraw the lists each
// time.
void ActivityRecoveryView::applyLayout() {
    const bool narrow = width() < narrowWidth;
    if (layoutApplied_ && narrow == narrow_) {
        return;
    }
    layoutApplied_ = true;
    narrow_ = narrow;
    if (narrow) {
        // The one list and the one detail host change places instead of existing twice, so their
        // state, such as scroll position, is not split between the layouts.
        moveInto(narrowList_, list_);
        moveInto(narrowDetail_, detailHost_);
        layouts_->setCurrentWidget(narrowStack_);
    } else {
        moveInto(splitList_, list_);
        moveInto(split_->widget(1), detailHost_);
        layouts_->setCurrentWidget(split_);
    }
    refresh();
}

void ActivityRecoveryView::refreshToolbar() {
    // Raised until the last setter below has run, because setText and setChecked emit the same
    // signals as the user's edits. A return added in between must lower it, or later input would
    // be ignored.
    refreshingToolbar_ = true;
    std::vector<std::pair<QString, QVariant>> entries{{qtText(allRepositoriesTitle), QVariant()}};
    for (const ActivityRepositoryScopeOption& option : store_->repositoryScopeOptions()) {
        entries.emplace_back(visibleName(option.displayName), qtText(option.canonicalPath));
    }
    // The entries are compared first and the picker is rebuilt only on a difference, so an
    // ordinary refresh does not reset it while it is in use.
    bool same = scope_->count() == static_cast<int>(entries.size());
    for (int index = 0; same && index < scope_->count(); ++index) {
        same = scope_->itemText(index) == entries[static_cast<std::size_t>(index)].first &&
               scope_->itemData(index) == entries[static_cast<std::size_t>(index)].second;
    }
    if (!same) {
        scope_->clear();
        for (const auto& [title, value] : entries) {
            scope_->addItem(title, value);
        }
    }
    const std::optional<std::string>& scopePath = store_->repositoryScopePath();
    // findData gives -1 for a path without an entry, which is raised to 0, the entry for all
    // repositories. A path held by the third entry gives 2.
    scope_->setCurrentIndex(scopePath ? std::max(0, scope_->findData(qtText(*scopePath))) : 0);
    const QString search = qtText(store_->searchText());
    // Setting an equal text would still move the cursor to the end, which would disturb typing in
    // the middle of the field.
    if (search_->text() != search) {
        search_->setText(search);
    }
    recoverable_->setChecked(store_->showRecoverableOnly());
    needsAttention_->setChecked(store_->showNeedsAttentionOnly());
    background_->setChecked(store_->showBackgroundActivity());
    routine_->setChecked(store_->showRoutineWorkingCopy());
    refreshingToolbar_ = false;
}

// Redraws everything from the store and can be called at any time on the GUI thread. The record
// pointer is used at once and not kept, as a later journal read may replace the records it points
// into.
void ActivityRecoveryView::refresh() {
    refreshToolbar();
    list_->refresh();
    const RepositoryActivityRecord* record = store_->selectedRecord();
    if (record != nullptr) {
        detail_->setRecord(*record);
        detailHost_->setCurrentWidget(detail_);
    } else {
        detailHost_->setCurrentWidget(placeholder_);
    }
    if (narrow_) {
        // The detail page needs both the wish to see it and a selected record. If the record is
        // gone, the list appears rather than an empty detail.
        narrowStack_->setCurrentWidget(narrowShowsDetail_ && record != nullptr ? narrowDetail_ : narrowList_);
    }
}

// ---- window ----

ActivityRecoveryWindow::ActivityRecoveryWindow(const VandrelDependencies& dependencies,
                                               std::function<void(const FileURL&)> openRepository,
                                               QWidget* parent, VandrelDensity density)
    : QMainWindow(parent),
      view_(new ActivityRecoveryView(dependencies.activityJournal, dependencies.recoveryCatalog,
                                     dependencies.recoverActivity, std::move(openRepository), this)) {
    setObjectName(qtText(ActivityRecoveryRouter::windowIdentifier));
    setWindowTitle(qtText(ActivityRecoveryView::windowTitle));
    setMinimumSize(640, 480);
    auto* theme = new VandrelTheme(this);
    theme->setDensity(density);
    theme->attach(this);
    setCentralWidget(view_);
    view_->setDensity(theme->density());
    // The theme also changes with the appearance; the rows are laid out again only for a new density.
    connect(theme, &VandrelTheme::changed, view_, [view = view_, theme, shown = theme->density()]() mutable {
        // The lambda keeps the last density it drew in its own copy, so a mere colour change does
        // not lay out the rows again.
        if (theme->density() != shown) {
            shown = theme->density();
            view->setDensity(shown);
        }
    });
    // The view's constructor does not take these two, so they are set here before the window is
    // shown. Without a preflight the store lets every restore be confirmed at once.
    view_->store().setPreflightRecovery(dependencies.preflightRecovery);
    view_->store().setPlanRecovery(dependencies.planRecovery);
}

void ActivityRecoveryWindow::installSearchCommand(QMenu* edit) {
    const QList<QAction*> existing = edit->actions();
    // The search commands go to the top of the menu. In an empty menu there is no action to insert
    // before, and a null pointer makes Qt append them.
    edit->insertActions(existing.isEmpty() ? nullptr : existing.front(),
                        ActivityRecoverySearchCommands::make(edit, view_->router()));
    view_->leaveFindShortcutToMenu();
}

} // namespace vandrel

#include "moc_ActivityRecoveryView.cpp"
