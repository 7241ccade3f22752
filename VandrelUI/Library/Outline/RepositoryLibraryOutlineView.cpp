/*
 * Shows the store's library tree in a QTreeView and carries selection, expansion and scroll
 * position back to the store. A store change either patches single rows through applyChangedRows
 * or schedules one evaluation, which takes a fresh outline from currentOutline to
 * applyPresentation. While the user scrolls, that value waits in pendingPresentation_ and the
 * shown rows stay put; otherwise applyOutlineValue updates or resets the model. parent_ is the
 * state on show, so user changes are written there before the store hears of them.
 * applyingPresentation_ and applyingSelection_ mark the view's own changes, so the signals they
 * raise are not taken for user input.
 */
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"

#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"
#include "VandrelUI/Library/Outline/LibraryRowDelegate.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

// Compares ids, kinds and the order of children all the way down, but not titles or repository
// state. Trees that agree here can be updated row by row without a model reset.
bool sameStructure(const RepositoryLibraryNode& a, const RepositoryLibraryNode& b) {
    if (a.id != b.id || a.kind != b.kind || a.children.size() != b.children.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.children.size(); ++index) {
        if (!sameStructure(a.children[index], b.children[index])) {
            return false;
        }
    }
    return true;
}

// Repositories and removal receipts; separators are drawn only between rows of these kinds.
bool isLeaf(const LibraryOutlineItem& item) {
    return std::holds_alternative<RepositoryLibraryNodeKind::Repository>(item.node.kind.value) ||
           std::holds_alternative<RepositoryLibraryNodeKind::Removed>(item.node.kind.value);
}

// Dividing as a double keeps the milliseconds: 1500 ms becomes 1.5 s.
Date currentDate() {
    return Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000);
}

} // namespace

// Position counts: two groups that trade places make the structure different even though the same
// ids are present.
bool libraryTreesHaveSameStructure(const std::vector<RepositoryLibraryNode>& a,
                                   const std::vector<RepositoryLibraryNode>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (!sameStructure(a[index], b[index])) {
            return false;
        }
    }
    return true;
}

// Missing callbacks are filled in first, because later code calls open, showInFiles,
// setAutomaticFetchEnabled and acceptExternalURLs without testing them. Then come the model, the
// tree, its selection model and the delegate, each needing the ones before it. The store is held
// by reference and must outlive the view.
RepositoryLibraryOutlineView::RepositoryLibraryOutlineView(
    RepositoryLibraryStore& store, RepositoryLibraryOutlineActions actions, VandrelTheme* theme,
    std::shared_ptr<RepositoryStoreScheduler> scheduler, QWidget* parent)
    : QWidget(parent), store_(store), actions_(std::move(actions)), theme_(theme),
      scheduler_(scheduler ? std::move(scheduler) : RepositoryStoreScheduler::qtTimers()) {
    RepositoryLibraryStore* const storePointer = &store_;
    if (!actions_.open) {
        actions_.open = [storePointer](const RepositoryLibraryStore::NodeIDs& ids) {
            storePointer->openRepositories(ids);
        };
    }
    if (!actions_.showInFiles) {
        actions_.showInFiles = [storePointer](const RepositoryLibraryStore::NodeIDs& ids) {
            storePointer->checkAvailability(ids);
        };
    }
    if (!actions_.setAutomaticFetchEnabled) {
        // An exception from the catalog becomes the store's error message, so it does not escape
        // through the signal that triggered the action. On success the reload brings the new
        // setting into the tree.
        actions_.setAutomaticFetchEnabled = [storePointer](const UUID& id, bool enabled) {
            try {
                storePointer->catalog().setAutomaticFetchEnabled(enabled, id);
                storePointer->reload();
            } catch (const std::exception& error) {
                storePointer->setErrorMessage(std::string(error.what()));
            }
        };
    }
    if (!actions_.acceptExternalURLs) {
        actions_.acceptExternalURLs = [storePointer](const std::vector<FileURL>& folders,
                                                     std::optional<UUID> group, int) {
            (void)storePointer->addDroppedFolders(folders, group);
        };
    }
    if (!actions_.clearSearch) {
        actions_.clearSearch = [storePointer] { storePointer->setQuery(std::string()); };
    }

    model_ = new LibraryOutlineModel(this);
    // The handlers read parent_ and actions_ at the time of the drop. Searching is judged by the
    // query on show, which can lag behind the store's until the next evaluation.
    model_->setDropHandler(LibraryOutlineModel::DropHandler{
        .isSearching = [this] { return !parent_.query.empty(); },
        .moveRepositories = [this](const std::vector<UUID>& ids, std::optional<UUID> group,
                                   std::optional<int> index) { store_.moveRepositories(ids, group, index); },
        .acceptExternalURLs = [this](const std::vector<FileURL>& folders, std::optional<UUID> group,
                                     int nonLocal) { actions_.acceptExternalURLs(folders, group, nonLocal); },
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ++resetCount_; });

    tree_ = new LibraryOutlineTreeView(*this);
    tree_->setObjectName(QStringLiteral("vandrel.library.outline"));
    tree_->setAccessibleName(QString::fromUtf8(RepositoryLibraryOutlineText::accessibleName.data()));
    tree_->setHeaderHidden(true);
    // Rows hold one or two lines of text, so the tree may not assume a single height.
    tree_->setUniformRowHeights(false);
    tree_->setIndentation(LibraryOutlineTreeView::cellShift);
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    // doubleClicked decides what a double click does; if the tree expanded rows as well, the same
    // row would be toggled twice.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setAlternatingRowColors(false);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDefaultDropAction(Qt::MoveAction);
    tree_->setDragDropOverwriteMode(false);
    tree_->setDropIndicatorShown(true);
    tree_->setContextMenuPolicy(Qt::DefaultContextMenu);
    tree_->setAnimated(!(theme_ && theme_->reducesMotion()));
    tree_->setModel(model_);
    tree_->header()->setStretchLastSection(true);
    // Has to follow setModel, which installs a selection model of its own. applySelection relies
    // on this exact type when it casts.
    auto* selection = new LibraryOutlineSelectionModel(model_, tree_);
    tree_->setSelectionModel(selection);

    hover_ = new NativeInteractiveRowView(tree_, theme_);
    tree_->setHover(hover_);
    // The delegate asks for this context per row, so a new query or selection needs only a repaint
    // to reach the rows.
    delegate_ = new LibraryRowDelegate(tree_, theme_, hover_, [this](const QModelIndex& index) {
        LibraryRowDelegate::RowContext context{.density = parent_.density,
                                               .query = QString::fromStdString(parent_.query),
                                               .showsSeparator = false,
                                               .separatorTouchesSelection = false,
                                               .now = currentDate()};
        const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
        if (item == nullptr) {
            return context;
        }
        const QModelIndex below = tree_->indexBelow(index);
        const LibraryOutlineItem* next = LibraryOutlineModel::itemOf(below);
        // A line is drawn only between two neighbouring leaves of the same parent. The last
        // repository of a group, followed by the next group's header, gets none.
        context.showsSeparator =
            next != nullptr && next->parentItem == item->parentItem && isLeaf(*item) && isLeaf(*next);
        const auto* selection = tree_->selectionModel();
        // The line lies between this row and the one below, so a selection on either side touches
        // it.
        context.separatorTouchesSelection =
            selection != nullptr &&
            (selection->isSelected(index) || (below.isValid() && selection->isSelected(below)));
        return context;
    });
    tree_->setItemDelegate(delegate_);
    // Uses the text of the row the delegate has configured, and an empty label when there is none.
    model_->setRowLabel([this](const QModelIndex& index) {
        const LibraryRowView* row = delegate_->configuredRow(index);
        return row != nullptr ? row->accessibleLabel : QString();
    });
    // A row with branch details offers them as its info button and Ctrl+I do; the action asks for the
    // row again when it runs, so it does nothing once the row has gone.
    addItemAccessibleActions(tree_, [this](const QModelIndex& index) {
        const LibraryRowView* row = delegate_->configuredRow(index);
        if (row == nullptr || !row->hasBranchDetails) {
            return AccessibleActionList{};
        }
        return AccessibleActionList{{.name = qtText(LibraryRowText::branchDetails),
                                     .enabled = true,
                                     .trigger = [view = QPointer(this), id = row->nodeID] {
                                         const QModelIndex shown =
                                             view ? view->model_->indexOf(id) : QModelIndex();
                                         if (shown.isValid()) {
                                             view->showBranchDetails(id, view->tree_->visualRect(shown));
                                         }
                                     }}};
    });
    // Drawn rows are reported only when the store has a native presentation, so painting carries
    // no extra call otherwise.
    if (store_.nativePresentation() != nullptr) {
        delegate_->setRepositoryRowPainted([this](const UUID& id) {
            store_.noteRowDrawn(id, nativeViewIsVisiblyPresented(tree_->viewport()));
        });
    }
    connect(
        delegate_, &LibraryRowDelegate::branchDetailsRequested, this,
        [this](const RepositoryLibraryNodeID& id, const QRect& anchor) { showBranchDetails(id, anchor); });

    // This fires for selections made by code as well; applyingSelection_ lets the handler tell
    // them apart.
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedByUser(); });
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { expansionChanged(index, true); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { expansionChanged(index, false); });
    QScrollBar* bar = tree_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { scrollValueChanged(); });
    // A pressed slider counts as scrolling until its release, even while it is held still and no
    // value changes arrive.
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        isLiveScrollActive_ = true;
        noteScrollActivity();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        isLiveScrollActive_ = false;
        noteScrollActivity();
    });
    // Only the viewport is watched from here on; the filter on the window is installed in
    // showEvent, when the view is in its window.
    tree_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);

    connect(&store_, &RepositoryLibraryStore::changed, this,
            [this](RepositoryLibraryStore::Property property) { storeChanged(property); });
    if (theme_) {
        // The theme supplies the density as well as the motion setting, so the outline has to be
        // evaluated again.
        connect(theme_, &VandrelTheme::changed, this, [this] {
            tree_->setAnimated(!theme_->reducesMotion());
            scheduleEvaluation();
        });
    }
    // Applied directly instead of through the timer, so the tree is filled when the constructor
    // returns.
    applyOutlineValue(currentOutline());
}

// The new revision makes a quiet call that still arrives return early. endScrollActivity is not
// used here, since it would also call into the store.
RepositoryLibraryOutlineView::~RepositoryLibraryOutlineView() {
    ++scrollActivityRevision_;
    if (scrollQuietCall_) {
        scrollQuietCall_->cancel();
    }
    closeBranchDetails();
}

// Gathers everything the outline depends on into one value, so that a change can be found by
// comparing it with parent_. Without a theme the density is comfortable; without a callback
// automatic fetching counts as enabled.
RepositoryLibraryOutline RepositoryLibraryOutlineView::currentOutline() const {
    return RepositoryLibraryOutline{
        .tree = store_.tree(),
        .selection = store_.selectedItemIDs(),
        .expandedItemIDs = store_.outlineExpandedItemIDs(),
        .scrollAnchorItemID = store_.scrollAnchorItemID(),
        .query = store_.query(),
        .density = theme_ ? theme_->density() : VandrelDensity::comfortable,
        .groups = store_.snapshot().groups,
        .globalAutomaticFetchEnabled =
            actions_.isAutomaticFetchEnabled ? actions_.isAutomaticFetchEnabled() : true,
    };
}

// Sorts changes by what they cost: changed rows are patched in place, a snapshot matters only when
// its groups differ, and several properties need nothing.
void RepositoryLibraryOutlineView::storeChanged(RepositoryLibraryStore::Property property) {
    using Property = RepositoryLibraryStore::Property;
    switch (property) {
    case Property::treeRows:
        if (!applyChangedRows(store_.changedTreeRowIDs(), store_.changedTreeRowPlaces())) {
            scheduleEvaluation();
        }
        break;
    case Property::snapshot:
        // Of the snapshot the outline shows only the groups (in its menus); the rows come with the tree.
        if (store_.snapshot().groups != parent_.groups) {
            scheduleEvaluation();
        }
        break;
    // What the rows show of these comes with the tree.
    case Property::liveSummaries:
    case Property::availability:
    case Property::refreshingRepositoryIDs:
    case Property::remoteUpdateStates:
    case Property::visibleRepositoryIDs:
    case Property::isBatchWorking:
    case Property::batchProgressText:
    case Property::errorMessage:
    case Property::batchResult:
        break;
    // A property not named above gets a full evaluation, so one that is added to the store is
    // shown without a change here, at a higher cost.
    default:
        scheduleEvaluation();
        break;
    }
}

// Returns true when the rows are up to date and false when the caller must schedule an evaluation.
// It works in two passes: the first finds every row in both trees, the second writes. A row that
// cannot be found therefore ends the attempt before anything has changed.
bool RepositoryLibraryOutlineView::applyChangedRows(
    const std::vector<RepositoryLibraryNodeID>& ids,
    const std::vector<std::pair<std::size_t, std::size_t>>& places) {
    // Rows held back while the user scrolls, or a full evaluation on its way, take the rows with them.
    if (evaluationScheduled_ || isScrollInteractionActive_ || pendingPresentation_) {
        return false;
    }
    // A library holds thousands of rows and a result changes a few: each is looked for first where the
    // store says it stands (the shown tree has the store's shape unless an evaluation is due), and only
    // then by a walk of the tree.
    const auto find = [](auto& tree, const RepositoryLibraryNodeID& id,
                         const std::pair<std::size_t, std::size_t>* place) -> decltype(&tree.front()) {
        // A place is the index of a top node and the index of a child in it: (2, 5) is the sixth
        // child of the third top node. It is only a hint, so both bounds and the id are checked
        // before it is believed.
        if (place != nullptr && place->first < tree.size() &&
            place->second < tree[place->first].children.size()) {
            auto& node = tree[place->first].children[place->second];
            if (node.id == id) {
                return &node;
            }
        }
        // The walk covers the children of the top nodes and not the top nodes themselves; a
        // changed top node is therefore not found and leads to a full evaluation.
        for (auto& top : tree) {
            for (auto& node : top.children) {
                if (node.id == id) {
                    return &node;
                }
            }
        }
        return nullptr;
    };
    // Pointers into both trees. They stay valid through the second pass because nodes are assigned
    // in place and neither child list it points into is resized.
    std::vector<std::pair<const RepositoryLibraryNode*, RepositoryLibraryNode*>> rows;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const RepositoryLibraryNodeID& id = ids[index];
        const auto* place = index < places.size() ? &places[index] : nullptr;
        const RepositoryLibraryNode* fresh = find(store_.tree(), id, place);
        RepositoryLibraryNode* shown = find(parent_.tree, id, place);
        // A different number of children is a change of structure, which patching one row cannot
        // express.
        if (fresh == nullptr || shown == nullptr || model_->item(id) == nullptr ||
            fresh->children.size() != shown->children.size()) {
            return false;
        }
        rows.emplace_back(fresh, shown);
    }
    bool changed = false;
    for (const auto& [fresh, shown] : rows) {
        // An equal row is skipped, so a result that changes nothing leaves an open popover alone.
        // An id listed twice is written once, as the second pair already compares equal.
        if (*shown == *fresh) {
            continue;
        }
        *shown = *fresh;
        model_->updateRow(*fresh);
        changed = true;
    }
    if (changed) {
        // As any other change of the tree, a row's new state closes its branch details.
        closeBranchDetails();
        updateBranchDetailsAvailability();
    }
    return true;
}

// Joins changes into one evaluation: ten store changes before control returns to the event loop
// lead to a single run.
void RepositoryLibraryOutlineView::scheduleEvaluation() {
    if (evaluationScheduled_) {
        return;
    }
    evaluationScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before evaluating, so a change raised during the evaluation can schedule the
        // next one.
        evaluationScheduled_ = false;
        evaluate();
    });
}

void RepositoryLibraryOutlineView::evaluate() {
    applyPresentation(currentOutline());
}

// Holds the value back while the user scrolls, unless the query, density or expansion changed;
// those are applied at once, because the user expects the rows themselves to change.
void RepositoryLibraryOutlineView::applyPresentation(RepositoryLibraryOutline value) {
    if (value.query == parent_.query && value.density == parent_.density &&
        value.expandedItemIDs == parent_.expandedItemIDs && isScrollInteractionActive_) {
        // The rows stay as they are while they move under the pointer; the selection does not wait.
        const bool selectionChanged = value.selection != parent_.selection;
        // The shown tree is saved before parent_ is overwritten and then put back, because
        // parent_.tree has to keep matching the rows in the model. The complete new value is kept
        // as pending, while selection and groups already take effect.
        std::vector<RepositoryLibraryNode> shown = std::move(parent_.tree);
        parent_ = value;
        parent_.tree = std::move(shown);
        pendingPresentation_ = std::move(value);
        if (selectionChanged) {
            applySelection();
        }
        scheduleVisibleRowsPublication();
        return;
    }
    // The value applied here is newer than anything held back, so the old one is dropped.
    pendingPresentation_.reset();
    applyOutlineValue(std::move(value));
}

// Brings the view to the given value by the cheapest way that fits: a model reset with expansion
// and selection rebuilt, or an update of rows, expansion and selection where they differ.
// Comparisons with the old state must come before parent_ is replaced. Scroll bar movement
// meanwhile is not taken for the user's because applyingPresentation_ is set.
void RepositoryLibraryOutlineView::applyOutlineValue(RepositoryLibraryOutline value) {
    applyingPresentation_ = true;
    const bool treesEqual = value.tree == parent_.tree;
    // A reset is needed for a new structure, for a new density, which changes row heights, and for
    // the first fill of an empty model.
    const bool reload = !(treesEqual || libraryTreesHaveSameStructure(value.tree, parent_.tree)) ||
                        value.density != parent_.density || (model_->roots().empty() && !value.tree.empty());
    std::optional<ScrollAnchor> anchor;
    // Within the same query the reader's exact position is kept. Under a new query the result is a
    // different list, so the stored anchor is used instead.
    if (reload && value.query == parent_.query) {
        anchor = captureScrollAnchor();
    }
    const bool expansionEqual = value.expandedItemIDs == parent_.expandedItemIDs;
    const bool queryEqual = value.query == parent_.query;
    if (!treesEqual) {
        closeBranchDetails();
    }
    parent_ = std::move(value);
    if (reload) {
        closeBranchDetails();
        model_->resetTree(parent_.tree);
        // Drops the rows kept by the delegate for nodes that are no longer in the model.
        delegate_->pruneRows(
            [this](const RepositoryLibraryNodeID& id) { return model_->item(id) != nullptr; });
        // Scrolls to the stored anchor only when no exact position was captured; otherwise the two
        // would compete.
        applyExpansionAndSelection(!anchor.has_value());
        if (anchor) {
            restoreScrollAnchor(*anchor);
        }
    } else {
        if (!treesEqual) {
            model_->updateTree(parent_.tree);
        }
        if (!expansionEqual) {
            applyExpansion();
        }
        // The query reaches the rows through the delegate's context, so painting again is enough.
        if (!queryEqual) {
            tree_->viewport()->update();
        }
        applySelection();
    }
    // Records where the bar ended up, so a later signal with the same value does not count as
    // movement.
    lastScrollValue_ = tree_->verticalScrollBar()->value();
    scheduleVisibleRowsPublication();
    updateBranchDetailsAvailability();
    applyingPresentation_ = false;
}

// Only top nodes are expanded or collapsed. Each change comes back through expansionChanged, which
// writes the state parent_ already holds, so the set being read here does not change.
void RepositoryLibraryOutlineView::applyExpansion() {
    for (const LibraryOutlineItem* root : model_->roots()) {
        const QModelIndex index = model_->indexOf(root);
        const bool wanted = parent_.expandedItemIDs.contains(root->node.id);
        if (tree_->isExpanded(index) != wanted) {
            tree_->setExpanded(index, wanted);
        }
    }
}

// Makes the tree's selection match parent_.selection and leaves it alone when it already does.
void RepositoryLibraryOutlineView::applySelection() {
    QItemSelection wanted;
    std::set<QPersistentModelIndex> wantedRows;
    for (const auto& id : parent_.selection) {
        const QModelIndex index = model_->indexOf(id);
        // A row under a collapsed parent is not selected in the tree, but its id stays in
        // parent_.selection.
        if (!index.isValid() || (index.parent().isValid() && !tree_->isExpanded(index.parent()))) {
            continue;
        }
        wanted.select(index, index);
        wantedRows.insert(index);
    }
    auto* selection = static_cast<LibraryOutlineSelectionModel*>(tree_->selectionModel());
    std::set<QPersistentModelIndex> current;
    for (const QModelIndex& index : selection->selectedRows()) {
        current.insert(index);
    }
    if (current != wantedRows) {
        // The flag keeps selectionChangedByUser from reading this change back as the user's, which
        // would drop the ids skipped above. Filtering is off so that the selection is taken
        // exactly as given, and is turned on again before the user can act.
        applyingSelection_ = true;
        selection->setFiltering(false);
        selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!wantedRows.empty()) {
            // Moves the current row without altering the selection; selectedNode looks at the
            // current row first.
            selection->setCurrentIndex(*wantedRows.begin(), QItemSelectionModel::NoUpdate);
        }
        selection->setFiltering(true);
        applyingSelection_ = false;
    }
    tree_->viewport()->update();
    updateBranchDetailsAvailability();
}

// Expansion comes first, because applySelection passes over rows whose parent is collapsed.
void RepositoryLibraryOutlineView::applyExpansionAndSelection(bool scrollToAnchor) {
    applyExpansion();
    applySelection();
    if (scrollToAnchor && parent_.scrollAnchorItemID) {
        const QModelIndex index = model_->indexOf(*parent_.scrollAnchorItemID);
        if (index.isValid() && (!index.parent().isValid() || tree_->isExpanded(index.parent()))) {
            // Lays the rows out now, so that scrollTo works with their final positions.
            tree_->doItemsLayout();
            tree_->scrollTo(index, QAbstractItemView::PositionAtTop);
        }
    }
}

// Remembers the row at the top edge and how many pixels of it are scrolled out of view: a row
// whose top lies at -12 gives an offset of 12. Returns nothing when no row is there.
std::optional<RepositoryLibraryOutlineView::ScrollAnchor>
RepositoryLibraryOutlineView::captureScrollAnchor() const {
    const QModelIndex first = tree_->indexAt(QPoint(0, 0));
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(first);
    if (item == nullptr) {
        return std::nullopt;
    }
    return ScrollAnchor{.id = item->node.id, .offset = -tree_->visualRect(first).top()};
}

// Does nothing when the anchor row is no longer in the model.
void RepositoryLibraryOutlineView::restoreScrollAnchor(const ScrollAnchor& anchor) {
    const QModelIndex index = model_->indexOf(anchor.id);
    if (!index.isValid()) {
        return;
    }
    tree_->doItemsLayout();
    QScrollBar* bar = tree_->verticalScrollBar();
    // Puts the row back at its old distance from the top edge. With the bar at 0, the row's top at
    // 300 and an offset of 12, the bar goes to 312 and the row's top to -12.
    bar->setValue(bar->value() + tree_->visualRect(index).top() + anchor.offset);
}

// Walks down from the top edge and stops at the first row beyond the viewport, so the cost follows
// the rows on screen and not the size of the library. In a viewport 400 high, a row starting at
// 390 is included and one starting at 400 is not.
std::vector<QModelIndex> RepositoryLibraryOutlineView::visibleRows() const {
    std::vector<QModelIndex> rows;
    const int height = tree_->viewport()->height();
    for (QModelIndex index = tree_->indexAt(QPoint(0, 0)); index.isValid();
         index = tree_->indexBelow(index)) {
        if (tree_->visualRect(index).top() >= height) {
            break;
        }
        rows.push_back(index);
    }
    return rows;
}

// Joins requests as scheduleEvaluation does, and leaves the tree time to settle before its rows
// are read.
void RepositoryLibraryOutlineView::scheduleVisibleRowsPublication() {
    if (visibleRowsPublicationScheduled_) {
        return;
    }
    visibleRowsPublicationScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        visibleRowsPublicationScheduled_ = false;
        publishVisibleRepositories();
    });
}

void RepositoryLibraryOutlineView::publishVisibleRepositories() {
    QWidget* viewport = tree_->viewport();
    // A hidden or collapsed outline shows nothing: probing its rows would be wasted work.
    if (!viewport->isVisible() || viewport->width() <= 0 || viewport->height() <= 0) {
        return;
    }
    RepositoryLibraryStore::RepositoryIDs ids;
    for (const QModelIndex& index : visibleRows()) {
        const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
        if (item != nullptr && item->node.repository) {
            ids.insert(item->node.repository->id);
        }
    }
    // The store is asked to refresh only when the set of repositories on screen has changed;
    // scrolling by a few pixels within the same rows asks for nothing.
    if (lastPublishedRepositoryIDs_ == ids) {
        return;
    }
    lastPublishedRepositoryIDs_ = ids;
    store_.refreshStatus(std::move(ids));
}

// ---- scrolling ----

void RepositoryLibraryOutlineView::noteScrollActivity() {
    // The store is told once at the start of a stretch of scrolling; endScrollActivity tells it of
    // the end.
    if (!isScrollInteractionActive_) {
        isScrollInteractionActive_ = true;
        store_.applyProbeResults(true);
    }
    // Further activity only moves the time stamp. One call is outstanding at a time, and it
    // extends itself when it wakes too early, so scrolling does not create a timer per event.
    lastScrollActivity_ = scheduler_->now();
    if (!scrollQuietCall_) {
        startQuietPeriod();
    }
}

// Waits for whatever is left of the quiet period since the last activity. With a period of 150 ms
// and activity 40 ms ago, that is 110 ms; a negative remainder becomes 0.
void RepositoryLibraryOutlineView::startQuietPeriod() {
    const std::uint64_t revision = scrollActivityRevision_;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        lastScrollActivity_ + scrollQuietPeriod - scheduler_->now());
    QPointer<RepositoryLibraryOutlineView> self(this);
    scrollQuietCall_ =
        scheduler_->schedule(std::max(remaining, std::chrono::milliseconds(0)), [self, revision] {
            // The revision changes when the activity ends by another way, which makes a call from
            // before that moment void.
            if (!self || self->scrollActivityRevision_ != revision) {
                return;
            }
            // More scrolling came after this call was scheduled, so the rest of the new period is
            // waited out.
            if (self->scheduler_->now() < self->lastScrollActivity_ + scrollQuietPeriod) {
                self->startQuietPeriod();
                return;
            }
            // Reset first, so endScrollActivity does not cancel the call that is running, and so a
            // later release of the slider can start a new quiet period.
            self->scrollQuietCall_.reset();
            // A held scroll bar keeps the activity; its release notes activity again.
            if (!self->isLiveScrollActive_) {
                self->endScrollActivity(true);
            }
        });
}

// Ends a stretch of scrolling however it came about: the quiet period, or the window being
// deactivated, closed or minimized, or the view being hidden. The flags are cleared before the
// presentation is applied, or applyPresentation would hold the value back again.
void RepositoryLibraryOutlineView::endScrollActivity(bool applyPending) {
    ++scrollActivityRevision_;
    if (scrollQuietCall_) {
        scrollQuietCall_->cancel();
        scrollQuietCall_.reset();
    }
    isLiveScrollActive_ = false;
    const bool hadPending = pendingPresentation_.has_value();
    pendingPresentation_.reset();
    const bool wasActive = isScrollInteractionActive_;
    if (wasActive) {
        isScrollInteractionActive_ = false;
        store_.applyProbeResults(false);
    }
    // Without scrolling or a held value there is nothing to catch up on, so deactivating an idle
    // window costs no evaluation.
    if (!applyPending || (!wasActive && !hadPending)) {
        return;
    }
    // The freshest tree, not the one held back: the store moved on while the rows were moving.
    applyPresentation(currentOutline());
}

// Tells the user's scrolling from movement caused by a resize, a layout in progress or an applied
// presentation. The last values are stored before the test, so the next signal is compared with
// this one in either case.
void RepositoryLibraryOutlineView::scrollValueChanged() {
    const int value = tree_->verticalScrollBar()->value();
    const int height = tree_->viewport()->height();
    const bool moved = value != lastScrollValue_;
    const bool resized = height != lastViewportHeight_;
    lastScrollValue_ = value;
    lastViewportHeight_ = height;
    if (!moved || resized || tree_->layoutDepth() > 0 || applyingPresentation_) {
        scheduleVisibleRowsPublication();
        return;
    }
    noteUserScroll();
}

void RepositoryLibraryOutlineView::noteUserScroll() {
    closeBranchDetails();
    noteScrollActivity();
    if (const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(tree_->indexAt(QPoint(0, 0)))) {
        // The new anchor goes to the shown state, the held value and the store alike, so that none
        // of them brings back an older position.
        parent_.scrollAnchorItemID = item->node.id;
        if (pendingPresentation_) {
            pendingPresentation_->scrollAnchorItemID = item->node.id;
        }
        store_.setScrollAnchorItemID(item->node.id);
    }
    scheduleVisibleRowsPublication();
}

// Watches the window and the viewport, and passes events on through the base class. When the
// window is deactivated, closed or minimized, scrolling ends at once and the held rows are shown.
bool RepositoryLibraryOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && watched != this) {
        switch (event->type()) {
        case QEvent::WindowDeactivate:
        case QEvent::Close:
            endScrollActivity(true);
            break;
        case QEvent::WindowStateChange:
            if (window()->isMinimized()) {
                endScrollActivity(true);
            }
            break;
        default:
            break;
        }
    } else if (watched == tree_->viewport() && event->type() == QEvent::Show) {
        scheduleVisibleRowsPublication();
    }
    return QWidget::eventFilter(watched, event);
}

void RepositoryLibraryOutlineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Looked up on every show, because the view may have been moved to another window since the
    // last one. A view that is its own window needs no filter.
    if (QWidget* host = window(); host != this) {
        host->removeEventFilter(this);
        host->installEventFilter(this);
    }
    lastViewportHeight_ = tree_->viewport()->height();
    if (!hasShownStoredAnchor_) {
        // The stored anchor can only be brought into view once the rows have a size.
        hasShownStoredAnchor_ = true;
        applyingPresentation_ = true;
        applyExpansionAndSelection(true);
        lastScrollValue_ = tree_->verticalScrollBar()->value();
        applyingPresentation_ = false;
    }
    scheduleVisibleRowsPublication();
}

void RepositoryLibraryOutlineView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endScrollActivity(false);
}

// ---- selection and expansion ----

void RepositoryLibraryOutlineView::selectionChangedByUser() {
    // Set while applySelection writes the store's selection into the tree; sending that back would
    // be a loop.
    if (applyingSelection_) {
        return;
    }
    closeBranchDetails();
    tree_->viewport()->update();
    RepositoryLibraryStore::NodeIDs ids = selectedNodeIDs();
    // Written here before the store is told, so the evaluation that follows finds the selection
    // unchanged. The held value is brought along for the same reason.
    parent_.selection = ids;
    if (pendingPresentation_) {
        pendingPresentation_->selection = ids;
    }
    updateBranchDetailsAvailability();
    store_.setSelectedItemIDs(std::move(ids));
}

// Runs for the user's toggles and for those made by applyExpansion. The set on show is updated
// before the store, so the store's answer compares equal.
void RepositoryLibraryOutlineView::expansionChanged(const QModelIndex& index, bool expanded) {
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item == nullptr) {
        return;
    }
    if (expanded) {
        parent_.expandedItemIDs.insert(item->node.id);
    } else {
        parent_.expandedItemIDs.erase(item->node.id);
    }
    // The held value takes over the new set, so it continues to agree with the rows on show.
    if (pendingPresentation_) {
        pendingPresentation_->expandedItemIDs = parent_.expandedItemIDs;
    }
    scheduleVisibleRowsPublication();
    store_.setExpanded(expanded, item->node.id);
}

// Reads the rows selected in the tree, so ids that parent_.selection keeps for collapsed parents
// are not included.
RepositoryLibraryStore::NodeIDs RepositoryLibraryOutlineView::selectedNodeIDs() const {
    RepositoryLibraryStore::NodeIDs ids;
    for (const QModelIndex& index : tree_->selectionModel()->selectedRows()) {
        if (const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index)) {
            ids.insert(item->node.id);
        }
    }
    return ids;
}

// Returns a copy of one node even when several rows are selected, or nothing when none is.
std::optional<RepositoryLibraryNode> RepositoryLibraryOutlineView::selectedNode() const {
    // The row last added to the selection: the current row when it is selected.
    QModelIndex index = tree_->selectionModel()->currentIndex();
    // The current row can be one that is not selected, for example after Ctrl+click has removed it
    // from the selection; the last of the selected rows is used then.
    if (!index.isValid() || !tree_->selectionModel()->isSelected(index)) {
        const QModelIndexList rows = tree_->selectionModel()->selectedRows();
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        index = rows.back();
    }
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item == nullptr) {
        return std::nullopt;
    }
    RepositoryLibraryNode node = item->node;
    // The direct children are added from the model's items, so that callbacks which receive only
    // the node can see what it holds.
    for (const LibraryOutlineItem* child : item->children) {
        node.children.push_back(child->node);
    }
    return node;
}

// A row without children is left alone. The motion setting is read again before each toggle.
void RepositoryLibraryOutlineView::toggleExpansion(const QModelIndex& index) {
    if (!model_->hasChildren(index)) {
        return;
    }
    tree_->setAnimated(!(theme_ && theme_->reducesMotion()));
    tree_->setExpanded(index, !tree_->isExpanded(index));
}

// Opens the clicked repository alone, whatever else is selected. A removed repository does nothing
// here, and rows of other kinds expand or collapse.
void RepositoryLibraryOutlineView::doubleClicked(const QModelIndex& index, const QPoint&) {
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item == nullptr) {
        return;
    }
    if (std::holds_alternative<RepositoryLibraryNodeKind::Repository>(item->node.kind.value)) {
        actions_.open({item->node.id});
    } else if (!std::holds_alternative<RepositoryLibraryNodeKind::Removed>(item->node.kind.value)) {
        toggleExpansion(index);
    }
}

// The kind of the node from selectedNode decides for the whole selection: a repository opens all
// selected rows, a receipt restores only itself, and other kinds toggle.
void RepositoryLibraryOutlineView::activateSelection() {
    const auto node = selectedNode();
    if (!node) {
        return;
    }
    const auto& kind = node->kind.value;
    if (std::holds_alternative<RepositoryLibraryNodeKind::Repository>(kind)) {
        actions_.open(selectedNodeIDs());
    } else if (const auto* removed = std::get_if<RepositoryLibraryNodeKind::Removed>(&kind)) {
        if (actions_.restore) {
            actions_.restore(removed->receiptID);
        }
    } else {
        toggleExpansion(model_->indexOf(node->id));
    }
}

// Uses the selection of the shown state, which can include repositories whose group is collapsed.
void RepositoryLibraryOutlineView::openSelection() {
    actions_.open(parent_.selection);
}

bool RepositoryLibraryOutlineView::isKeyEquivalent(const QKeyEvent& event) {
    // The keypad flag is removed before the comparison, which is otherwise exact: Ctrl+O matches,
    // Ctrl+Shift+O does not.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    return modifiers == Qt::ControlModifier && (key == Qt::Key_I || key == Qt::Key_F || key == Qt::Key_O);
}

// Returns true for each of the three keys even when there is nothing to show or no search
// callback, so the key counts as handled.
bool RepositoryLibraryOutlineView::performKeyEquivalent(const QKeyEvent& event) {
    if (!isKeyEquivalent(event)) {
        return false;
    }
    if (event.key() == Qt::Key_I) {
        showBranchDetailsForSelection();
    } else if (event.key() == Qt::Key_F) {
        if (actions_.focusSearch) {
            actions_.focusSearch();
        }
    } else {
        openSelection();
    }
    return true;
}

// Finds the row to turn to when the given repositories leave the list. It looks from the current
// row downwards, then upwards. With rows A, B, C, D and B current, losing B and C gives D, and
// losing B, C and D gives A. Returns nothing without a current row or when no row stays.
std::optional<RepositoryLibraryNodeID>
RepositoryLibraryOutlineView::rowBesideLeaving(const std::vector<UUID>& repositories) const {
    // Rows without a repository, such as group headers, count as staying.
    const auto staying = [&](const QModelIndex& index) {
        const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
        return item != nullptr &&
               !(item->node.repository &&
                 std::ranges::find(repositories, item->node.repository->id) != repositories.end());
    };
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    for (QModelIndex index = current; index.isValid(); index = tree_->indexBelow(index)) {
        if (staying(index)) {
            return LibraryOutlineModel::itemOf(index)->node.id;
        }
    }
    // Starts one row above, since the loop before has already turned down the current row.
    for (QModelIndex index = tree_->indexAbove(current); index.isValid(); index = tree_->indexAbove(index)) {
        if (staying(index)) {
            return LibraryOutlineModel::itemOf(index)->node.id;
        }
    }
    return std::nullopt;
}

// Only names the node; the removal itself is up to the callback, and nothing happens without one.
void RepositoryLibraryOutlineView::deleteSelection() {
    if (const auto node = selectedNode(); node && actions_.remove) {
        actions_.remove(*node);
    }
}

} // namespace vandrel

#include "moc_RepositoryLibraryOutlineView.cpp"
