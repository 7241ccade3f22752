/*
 * Connects the filter field, the options menu and the outline to the navigator store in one loop:
 * edits go into the store, its signals run render, and render hands the coordinator a complete set
 * of inputs. Row actions travel back through action_, or straight to the navigator store when
 * there is no handler. Once a window store is bound it receives the actions, and the view also
 * follows its filter focus requests and its pending branch draft. Keyboard focus is given by timed
 * attempts that share a lease and a serial number, so a newer request can end an older one.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"

#include "VandrelDomain/Remotes/GitHubPullRequest.hpp"
#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"
#include "VandrelUI/Navigator/BranchEditor.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>

namespace vandrel {

RepositoryNavigatorView::RepositoryNavigatorView(RepositoryNavigatorStore& store, ActionHandler action,
                                                 QWidget* parent)
    : QWidget(parent), store_(store), action_(std::move(action)), filter_(new QLineEdit(this)),
      options_(new QToolButton(this)), outline_(new NavigatorOutlineView(this)) {
    setObjectName("vandrel.repositoryNavigator");
    filter_->setObjectName("vandrel.navigator.filter");
    filter_->setPlaceholderText(QString::fromUtf8(RepositoryNavigatorViewText::filterPlaceholder));
    filter_->setAccessibleName(QString::fromUtf8(RepositoryNavigatorViewText::filterLabel));
    enableClearButtonOnceFilled(*filter_);
    // Key presses then reach eventFilter before the field itself, which is how Escape is caught.
    filter_->installEventFilter(this);
    options_->setObjectName("vandrel.navigator.viewOptions");
    options_->setToolTip(QString::fromUtf8(RepositoryNavigatorViewText::viewOptions));
    options_->setAccessibleName(QString::fromUtf8(RepositoryNavigatorViewText::viewOptionsLabel));
    options_->setText(QStringLiteral("\u2261"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(options_);
    QAction* grouping = menu->addAction(QString::fromUtf8(RepositoryNavigatorViewText::groupByFolder));
    grouping->setObjectName("vandrel.navigator.groupByFolder");
    grouping->setCheckable(true);
    // Set before the connection below, so showing the initial state does not write it back to the
    // store.
    grouping->setChecked(store_.groupsBranchesByPrefix());
    connect(grouping, &QAction::toggled, this, [this](bool on) { store_.setGroupsBranchesByPrefix(on); });
    // The opposite direction. The two connections do not chase each other, because setChecked
    // emits toggled only when the state really changes.
    connect(&store_, &RepositoryNavigatorStore::groupingChanged, grouping,
            [this, grouping] { grouping->setChecked(store_.groupsBranchesByPrefix()); });
    options_->setMenu(menu);

    filterRow_ = new QHBoxLayout;
    filterRow_->setSpacing(6);
    filterRow_->addWidget(filter_, 1);
    filterRow_->addWidget(options_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(filterRow_);
    layout->addWidget(outline_, 1);

    // The handler reads action_ when an action is posted and does not copy it, so the replacement
    // made by bindWindowStore takes effect here. Without a handler, kinds that
    // applyToNavigatorStore does not know are dropped.
    coordinator_ =
        new RepositoryOutlineCoordinator(*outline_, [this](const RepositoryNavigatorAction& posted) {
            if (action_) {
                action_(posted);
            } else {
                applyToNavigatorStore(store_, posted);
            }
        });
    coordinator_->focusFilter = [this] { focusFilter(); };
    // Without a theme the density keeps its default until setDensity is called.
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        density_ = theme->density();
        connect(theme, &VandrelTheme::changed, this, [this, theme] {
            if (theme->density() != density_) {
                setDensity(theme->density());
            }
        });
    }
    applyFilterRowDensity();

    // Unlike textChanged, textEdited is not emitted by setText, so the text that render writes
    // into the field is not sent back to the store as a query.
    connect(filter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { store_.setQuery(text.toStdString()); });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button edits without textEdited.
        if (text.isEmpty()) {
            store_.clearQuery();
        }
    });
    for (auto signal : {&RepositoryNavigatorStore::treeChanged, &RepositoryNavigatorStore::selectionChanged,
                        &RepositoryNavigatorStore::expansionChanged, &RepositoryNavigatorStore::queryChanged,
                        &RepositoryNavigatorStore::scrollAnchorChanged}) {
        connect(&store_, signal, this, &RepositoryNavigatorView::render);
    }
    // The signals report later changes only, so the state the store already has is drawn here.
    render();
    coordinator_->flush();
}

RepositoryNavigatorView::~RepositoryNavigatorView() = default;

// Replaces the action handler given to the constructor. Bind once: a second call would add its
// connections to the first ones.
void RepositoryNavigatorView::bindWindowStore(RepositoryStore& store) {
    windowStore_ = &store;
    // Requests counted before the binding are treated as served. If the store's count is already
    // 3, followWindowStore finds 3 on both sides and does not take the focus.
    lastFocusRequest_ = store.navigatorFilterFocusRequest();
    action_ = [this](const RepositoryNavigatorAction& action) {
        if (windowStore_ != nullptr) {
            windowStore_->handleNavigatorAction(action);
        }
    };
    // The pull-request form of a branch whose remotes all name one repository on GitHub.
    coordinator_->pullRequestURL = [this](const RepositoryNavigatorNode& node) -> std::optional<std::string> {
        const auto* reference = node.kind.as<RepositoryNavigatorNodeKind::Reference>();
        if (windowStore_ == nullptr || reference == nullptr) {
            return std::nullopt;
        }
        const RepositorySnapshot& snapshot = windowStore_->snapshot();
        // Looked up by full name at the time of the call, so a row whose reference has since left
        // the snapshot yields no URL.
        const auto found =
            std::ranges::find(snapshot.references, reference->fullName, &GitReference::fullName);
        if (found == snapshot.references.end()) {
            return std::nullopt;
        }
        return GitHubPullRequest::compareURL(*found, snapshot.remotes);
    };
    connect(&store, &RepositoryStore::selectionChanged, this, &RepositoryNavigatorView::followWindowStore);
    connect(&store, &RepositoryStore::snapshotChanged, this, &RepositoryNavigatorView::followWindowStore);
    // The operation row's Continue, Skip and Abort follow the window's operation and its own work.
    connect(&store, &RepositoryStore::snapshotChanged, this, &RepositoryNavigatorView::render);
    connect(&store, &RepositoryStore::activityChanged, this, &RepositoryNavigatorView::render);
    // By the time destroyed is emitted the RepositoryStore part of the object is gone, so the
    // pointer is only reset and not used.
    connect(&store, &QObject::destroyed, this, [this] { windowStore_ = nullptr; });
    // Catches up with a draft that was already pending before the signals were connected.
    followWindowStore();
    render();
}

// Compares the store's state with what the view already shows, so it can run after any signal and
// repeated calls change nothing. An editor is opened for a draft that has none, and an idle editor
// is closed once its draft is gone.
void RepositoryNavigatorView::followWindowStore() {
    if (windowStore_ == nullptr) {
        return;
    }
    RepositoryStore& store = *windowStore_;
    if (store.navigatorFilterFocusRequest() != lastFocusRequest_) {
        // Recorded before the request is served: the attempts compare their number with
        // lastFocusRequest_ and would otherwise refuse to act, and the next signal would serve the
        // same request again.
        lastFocusRequest_ = store.navigatorFilterFocusRequest();
        requestFilterFocus(lastFocusRequest_);
    }
    const auto& draft = store.pendingBranchDraft();
    if (draft && branchEditor_ == nullptr) {
        const RepositorySnapshot& snapshot = store.snapshot();
        std::vector<std::string> remotes;
        for (const GitRemote& remote : snapshot.remotes) {
            remotes.push_back(remote.name);
        }
        // Collected once, when the editor opens; branches that appear later are not added to this
        // list.
        std::vector<std::string> localNames;
        for (const GitReference& reference : snapshot.references) {
            if (reference.kind == GitReferenceKind::localBranch) {
                localNames.push_back(reference.shortName);
            }
        }
        branchEditor_ = new BranchEditor(
            branchEditorTitle(*draft, remotes), *draft, std::move(localNames),
            [this](const BranchDraft& finished, BranchEditor::Completion completion) {
                if (windowStore_ == nullptr) {
                    // The completion is called even without a store, so that the editor still gets
                    // an answer.
                    completion(std::string(RepositoryStoreText::operationCancelled));
                    return;
                }
                windowStore_->createBranch(finished, std::move(completion));
            },
            this);
        branchEditor_->setAttribute(Qt::WA_DeleteOnClose);
        connect(branchEditor_, &QDialog::finished, this, [this] {
            // Cleared first, since resetting the draft may lead back into followWindowStore, which
            // must not find an editor that is already finishing and deletes itself on close.
            branchEditor_ = nullptr;
            if (windowStore_ != nullptr && windowStore_->pendingBranchDraft()) {
                windowStore_->setPendingBranchDraft(std::nullopt);
            }
        });
        // Unlike exec, open returns at once, so the signal that led here is not held up while the
        // dialog is shown.
        branchEditor_->open();
    } else if (!draft && branchEditor_ != nullptr && !branchEditor_->isCreating()) {
        branchEditor_->close();
    }
}

void RepositoryNavigatorView::setDensity(VandrelDensity density) {
    density_ = density;
    applyFilterRowDensity();
    render();
}

// Field and button share one height so that they line up. With its margins the row is 24 + 5 + 5 =
// 34 pixels high when compact and 28 + 7 + 7 = 42 otherwise.
void RepositoryNavigatorView::applyFilterRowDensity() {
    const bool compact = density_ == VandrelDensity::compact;
    filterRow_->setContentsMargins(compact ? 6 : 8, compact ? 5 : 7, compact ? 6 : 8, compact ? 5 : 7);
    filter_->setFixedHeight(compact ? 24 : 28);
    options_->setFixedSize(compact ? 24 : 28, compact ? 24 : 28);
}

void RepositoryNavigatorView::setOperationCapabilities(OperationMenuCapabilities capabilities) {
    capabilities_ = std::move(capabilities);
    render();
}

void RepositoryNavigatorView::render() {
    const QString query = QString::fromStdString(store_.query());
    // Writing the same text again would move the cursor to the end and drop the selection and undo
    // history while the user is typing.
    if (filter_->text() != query) {
        filter_->setText(query);
    }
    // Works on a copy, so the values given to setOperationCapabilities survive. A bound window
    // store overrides continue, skip and abort; the merge flag and the current branch are taken
    // from the snapshot in either case.
    OperationMenuCapabilities capabilities = capabilities_;
    if (windowStore_ != nullptr) {
        capabilities.canContinue = windowStore_->canContinueActiveOperation();
        capabilities.canSkip = windowStore_->canSkipActiveOperation();
        capabilities.canAbort = windowStore_->canAbortActiveOperation();
    }
    const RepositorySnapshot& snapshot = store_.snapshot();
    capabilities.isMerge =
        snapshot.operationContext && snapshot.operationContext->kind == RepositoryOperationKind::merge;
    capabilities.currentBranch = snapshot.status.branch.headName;
    coordinator_->update(RepositoryOutlineCoordinator::Inputs{
        .tree = store_.tree(),
        .selectedItemID = store_.selectedItem(),
        .expandedItemIDs = store_.displayedExpandedItemIDs(),
        .scrollAnchorItemID = store_.scrollAnchorItemID(),
        .query = store_.query(),
        .density = density_,
        .operationCapabilities = std::move(capabilities),
    });
}

void RepositoryNavigatorView::focusFilter() {
    if (windowStore_ != nullptr) {
        // The window store counts the request; the view serves it when it follows the store.
        windowStore_->focusNavigatorFilter();
        return;
    }
    // Passing the current number satisfies the comparison in attemptFilterFocus, as no store
    // counts requests here.
    requestFilterFocus(lastFocusRequest_);
}

void RepositoryNavigatorView::cancelFilterFocus() {
    // A timer already started is not stopped; it finds a different serial and returns. One started
    // with task 4 does nothing once this is 5.
    ++filterFocusTask_;
    if (filterFocusLease_) {
        filterFocusLease_->retire();
        filterFocusLease_.reset();
    }
}

void RepositoryNavigatorView::requestFilterFocus(std::uint64_t request) {
    // Must come first: it raises the serial that the new attempts carry, and called later it would
    // discard the new lease.
    cancelFilterFocus();
    filterFocusLease_ = std::make_unique<NativeDeferredFocusLease>(filter_);
    attemptFilterFocus(filterFocusTask_, request, 0);
}

void RepositoryNavigatorView::attemptFilterFocus(std::uint64_t task, std::uint64_t request, int attempt) {
    // A window that is just being shown may not take focus at once: up to two later tries, 40 ms and
    // then 120 ms on. Each stops once the user has clicked or typed anywhere, the window lost
    // activation, a sheet or modal window came up, or a newer request took over.
    static constexpr std::array<int, 3> delays{0, 40, 120};
    // Even the delay of 0 goes through the event loop. Delays run from the previous attempt, so
    // the third comes about 160 ms after the request. With this as context, Qt drops the call if
    // the view is destroyed first.
    QTimer::singleShot(delays[static_cast<std::size_t>(attempt)], this, [this, task, request, attempt] {
        // Returns without cancelling, because the lease may by now belong to a newer request.
        if (task != filterFocusTask_) {
            return;
        }
        NativeDeferredFocusLease* lease = filterFocusLease_.get();
        const bool mayFocus =
            lease != nullptr && lastFocusRequest_ == request && lease->isStillValid(filter_);
        if (mayFocus) {
            if (QWidget* window = filter_->window(); !window->isActiveWindow()) {
                // Activation may take effect only later, in which case hasFocus below is still
                // false and another attempt follows.
                window->activateWindow();
            }
            filter_->setFocus(Qt::ShortcutFocusReason);
            if (filter_->hasFocus()) {
                filter_->selectAll();
            }
        }
        // Ends when focus is no longer allowed, when it has arrived, or after the last attempt,
        // where 2 + 1 equals the size of delays.
        if (!mayFocus || filter_->hasFocus() || attempt + 1 == static_cast<int>(delays.size())) {
            cancelFilterFocus();
            return;
        }
        attemptFilterFocus(task, request, attempt + 1);
    });
}

bool RepositoryNavigatorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape is consumed even when the field is already empty, so it does not travel on to
        // other handlers.
        store_.clearQuery();
        filter_->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The result tells whether the kind was recognised, not whether anything changed: expanding
// without an item, or pinning a row that is not a reference, still returns true.
bool RepositoryNavigatorView::applyToNavigatorStore(RepositoryNavigatorStore& store,
                                                    const RepositoryNavigatorAction& action) {
    using K = RepositoryNavigatorAction::Kind;
    const auto referenceName = [&]() -> std::optional<std::string> {
        if (!action.item) {
            return std::nullopt;
        }
        // The same reference can appear under three kinds of row ID. "pinned:ref:refs/heads/main"
        // loses its first 11 characters and gives "refs/heads/main", so a pin is toggled by the
        // same name from whichever row it came.
        for (const std::string_view prefix : {"ref:", "pinned:ref:", "recent:ref:"}) {
            if (action.item->rawValue.starts_with(prefix)) {
                return action.item->rawValue.substr(prefix.size());
            }
        }
        return std::nullopt;
    };
    switch (action.kind) {
    case K::select:
        store.setSelectedItem(action.item);
        return true;
    case K::setExpanded:
        if (action.item) {
            store.setExpanded(action.expanded, *action.item);
        }
        return true;
    case K::setScrollAnchor:
        store.setScrollAnchorItemID(action.item);
        return true;
    case K::clearFilter:
        store.clearQuery();
        return true;
    case K::togglePin:
        if (const auto name = referenceName()) {
            store.togglePin(*name);
        }
        return true;
    case K::clearRecentReferences:
        store.clearRecentReferences();
        return true;
    default:
        return false;
    }
}

} // namespace vandrel

#include "moc_RepositoryNavigatorView.cpp"
