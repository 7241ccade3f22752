/*
 * Builds the library window around a store it does not own and turns the store's change signals
 * into visible state: the page shown, the inspector's contents, the alerts and the quick action
 * sheet. Gestures travel the other way, as store calls or as catalog changes followed by a reload.
 * The other sheets and the folder chooser follow request fields: a method fills a field and emits
 * `presentationChanged`, and `updatePresentations` compares what is wanted with what is open and
 * opens, replaces or closes accordingly. When a sheet finishes, its request is cleared and the
 * same comparison runs again, so a waiting request gets its turn.
 */
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"

#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibrarySearchField.hpp"
#include "VandrelUI/Library/Window/LibraryActionBars.hpp"
#include "VandrelUI/Library/Window/LibrarySelectionInspector.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Library/Window/LibraryQuickActionSheet.hpp"
#include "VandrelUI/Library/Window/LibrarySheets.hpp"
#include "VandrelUI/Library/Window/LibraryWindowStyle.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace vandrel {

namespace {

namespace WindowText = LibraryWindowText;

// Depth-first search that tests a node before its children. The result points into the vector that
// was passed in, so it holds until that tree is next changed; an unknown id gives null.
const RepositoryLibraryNode* findNode(const std::vector<RepositoryLibraryNode>& nodes,
                                      const RepositoryLibraryNodeID& id) {
    for (const RepositoryLibraryNode& node : nodes) {
        if (node.id == id) {
            return &node;
        }
        if (const RepositoryLibraryNode* found = findNode(node.children, id)) {
            return found;
        }
    }
    return nullptr;
}

// Walks the whole tree with the same selection at each level. A selected node without a repository
// adds nothing, and its children count just when their own ids are selected too. The search
// through `found` keeps the first hit when two selected nodes stand for the same repository.
void collectRepositories(const std::vector<RepositoryLibraryNode>& nodes,
                         const std::set<RepositoryLibraryNodeID>& selected, std::vector<UUID>& found) {
    for (const RepositoryLibraryNode& node : nodes) {
        if (selected.contains(node.id) && node.repository &&
            std::find(found.begin(), found.end(), node.repository->id) == found.end()) {
            found.push_back(node.repository->id);
        }
        collectRepositories(node.children, selected, found);
    }
}

// A centred column of a title, a description and an optional button: the empty library and the search
// without results share it.
QWidget* makePlaceholder(const char* name, QLabel*& title, const QString& description, QWidget* parent) {
    // The title label goes back through the reference parameter because its text is set by the
    // caller, for the search page again on each change of the query.
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    title = new QLabel(view);
    title->setObjectName(QString(name) + ".title");
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    // Scaled from the widget's own font, so the title follows the user's font size: a 10 point
    // font gives a 14 point title.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    auto* detail = new QLabel(description, view);
    detail->setObjectName(QString(name) + ".description");
    detail->setTextFormat(Qt::PlainText);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    layout->addStretch(1);
    return view;
}

// The outline the window embeds; its gestures that need the window (sheets, choosers, the drop report,
// the search focus) come back here.
RepositoryLibraryOutlineView* makeLibraryOutline(RepositoryLibraryWindow& window, QWidget* parent) {
    // The callbacks hold the window by reference. That works because the outline is a descendant
    // of the window and is deleted along with it; an outline with a longer life would call into a
    // dead window.
    RepositoryLibraryOutlineActions actions{
        .open = [&window](const RepositoryLibraryStore::NodeIDs& ids) { window.open(ids); },
        .quickAction = [&window](const LibraryQuickActionRequest& request) { window.store().beginQuickAction(request); },
        .showInFiles = [&window](const RepositoryLibraryStore::NodeIDs& ids) { window.showInFiles(ids); },
        .setAutomaticFetchEnabled = [&window](const UUID& id,
                                              bool enabled) { window.setAutomaticFetchEnabled(id, enabled); },
        .rename = [&window](const RepositoryLibraryNode& node) { window.rename(node); },
        .remove = [&window](const RepositoryLibraryNode& node) { window.remove(node); },
        .locate = [&window](const UUID& id) { window.locate(id); },
        .restore = [&window](const UUID& id) { window.restore(id); },
        .acceptExternalURLs =
            [&window](const std::vector<FileURL>& folders, std::optional<UUID> group, int nonLocal) {
                window.acceptExternalURLs(folders, group, nonLocal);
            },
        .focusSearch = [&window] { window.focusSearch(); },
        .clearSearch = [&window] { window.clearSearch(); },
        .hasOpenQuickAction = [](const FileURL& url) { return LibraryQuickActionRegistry::shared().hasOwner(url); },
        .isAutomaticFetchEnabled = window.automaticFetchEnabled(),
    };
    return new RepositoryLibraryOutlineView(window.store(), std::move(actions), VandrelTheme::of(parent),
                                            nullptr, parent);
}

} // namespace

// The ids come out in tree order, parents before children, and not in the order of the selection
// set. Each repository appears once, and the result is empty when the selection holds no
// repository.
std::vector<UUID> collectSelectedRepositoryIDs(const std::vector<RepositoryLibraryNode>& tree,
                                               const std::set<RepositoryLibraryNodeID>& selectedItemIDs) {
    std::vector<UUID> found;
    collectRepositories(tree, selectedItemIDs, found);
    return found;
}

// True for a selection of exactly one item, and then just when that item is a direct child of a
// root, has a repository and that repository carries a summary. A selected root gives false, and
// so does an item two levels below a root, because the loops look at the second level alone.
bool libraryBranchDetailsEnabled(const std::vector<RepositoryLibraryNode>& tree,
                                 const std::set<RepositoryLibraryNodeID>& selectedItemIDs) {
    if (selectedItemIDs.size() != 1) {
        return false;
    }
    for (const RepositoryLibraryNode& root : tree) {
        for (const RepositoryLibraryNode& child : root.children) {
            if (selectedItemIDs.contains(child.id) && child.repository && child.repository->summary) {
                return true;
            }
        }
    }
    return false;
}

// The store is kept by reference and used again in the destructor, so it has to outlive the
// window. Child widgets are made first, the store is connected next, and the state it already
// holds is shown last.
RepositoryLibraryWindow::RepositoryLibraryWindow(RepositoryLibraryStore& store,
                                                 RepositoryLibraryWindowInputs inputs, QWidget* parent)
    : QWidget(parent), store_(store), inputs_(std::move(inputs)) {
    setObjectName("vandrel.library.window");
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    searchField_ = new RepositoryLibrarySearchField(store_, this);
    primaryBar_ = new LibraryPrimaryBar(searchField_, inputs_.canCloneRepository, this);
    // The callbacks in the inputs are optional. Calling an empty `std::function` throws, so each
    // one is tested before the call, and a button without a callback does nothing.
    connect(primaryBar_, &LibraryPrimaryBar::cloneRequested, this, [this] {
        if (inputs_.cloneRepository) {
            inputs_.cloneRepository();
        }
    });
    connect(primaryBar_, &LibraryPrimaryBar::openRequested, this, [this] {
        if (inputs_.chooseRepository) {
            inputs_.chooseRepository();
        }
    });
    layout->addWidget(primaryBar_);
    layout->addWidget(new LibraryDivider(0.45, this));

    organizationBar_ = new LibraryOrganizationBar(this);
    connect(organizationBar_, &LibraryOrganizationBar::newGroupRequested, this,
            &RepositoryLibraryWindow::newGroup);
    connect(organizationBar_, &LibraryOrganizationBar::refreshRequested, this,
            &RepositoryLibraryWindow::refreshVisibleRepositories);
    connect(organizationBar_, &LibraryOrganizationBar::activityRequested, this,
            &RepositoryLibraryWindow::showActivityAndRecovery);
    layout->addWidget(organizationBar_);
    layout->addWidget(new LibraryDivider(0.35, this));

    contentStack_ = new QStackedWidget(this);
    contentStack_->setObjectName("vandrel.library.content");
    outline_ = makeLibraryOutline(*this, contentStack_);
    outline_->setObjectName("vandrel.library.outlineView");
    contentStack_->addWidget(outline_);
    noResults_ = makePlaceholder("vandrel.library.noResults", noResultsTitle_,
                                 qtText(WindowText::noResultsDescription), contentStack_);
    contentStack_->addWidget(noResults_);
    QLabel* emptyTitle = nullptr;
    empty_ = makePlaceholder(
        "vandrel.library.empty", emptyTitle,
        qtText(inputs_.canCloneRepository ? WindowText::emptyDescription : WindowText::emptyIsolatedDescription),
        contentStack_);
    emptyTitle->setText(qtText(WindowText::emptyTitle));
    auto* emptyOpen = new QPushButton(qtText(WindowText::openRepository), empty_);
    emptyOpen->setObjectName("vandrel.library.empty.open");
    connect(emptyOpen, &QPushButton::clicked, this, [this] {
        if (inputs_.chooseRepository) {
            inputs_.chooseRepository();
        }
    });
    // Position 3 depends on the item order in `makePlaceholder`: stretch 0, title 1, description
    // 2, closing stretch 3. The button lands between the description and the closing stretch and
    // stays in the centred column. An item added to the placeholder would shift this number.
    static_cast<QVBoxLayout*>(empty_->layout())->insertWidget(3, emptyOpen, 0, Qt::AlignHCenter);
    contentStack_->addWidget(empty_);
    layout->addWidget(contentStack_, 1);
    layout->addWidget(new LibraryDivider(0.35, this));

    inspector_ = new LibraryInspectorView(this);
    layout->addWidget(inspector_);
    batchProgress_ = new LibraryBatchProgressBar(this);
    layout->addWidget(batchProgress_);
    removalReceipt_ = new QLabel(this);
    removalReceipt_->setObjectName("vandrel.library.removalReceipt");
    removalReceipt_->setTextFormat(Qt::PlainText);
    removalReceipt_->setContentsMargins(14, 4, 14, 6);
    setAccessibleRole(removalReceipt_, QAccessible::Notification);
    {
        QFont caption = removalReceipt_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        removalReceipt_->setFont(caption);
    }
    // Hidden until `tellRemoval` has a text to show. `storeChanged` uses the hidden state to tell
    // whether there is a receipt to take away.
    removalReceipt_->hide();
    layout->addWidget(removalReceipt_);

    // Connected after the bars, pages and inspector exist, since `storeChanged` touches them
    // without null checks. Requests made through `presentationChanged` likewise need the widgets
    // in place.
    connect(&store_, &RepositoryLibraryStore::changed, this, &RepositoryLibraryWindow::storeChanged);
    connect(this, &RepositoryLibraryWindow::presentationChanged, this,
            &RepositoryLibraryWindow::updatePresentations);
    // Sets the inspector's height and fills it for the first time. The theme connection below
    // repeats this on each theme change, as a density is copied into the bars and would otherwise
    // go stale.
    setDensity(libraryDensity(this));
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        connect(theme, &VandrelTheme::changed, this, [this, theme] {
            setDensity(theme->density());
            update();
        });
    }
    // The store may have been in use before this window was made, and its earlier changes sent no
    // signal here. From here on the constructor pulls in the current state by hand, including an
    // error, a batch result or a quick action that is already waiting.
    updateContent();
    updateInspector();
    updateBranchDetailsEnabled();
    organizationBar_->setBatchWorking(store_.isBatchWorking());
    batchProgress_->setProgressText(store_.batchProgressText());
    if (store_.errorMessage()) {
        presentErrorAlert();
    }
    if (store_.batchResult()) {
        presentBatchAlert();
    }
    updateQuickActionSheet();
}

RepositoryLibraryWindow::~RepositoryLibraryWindow() {
    // A quick action lives only as long as its window, a running one too: its run goes on and cleans up.
    if (quickActionSheet_) {
        // Cut off before the store is told, so that a sheet that closes or is deleted from here on
        // cannot call back into a window that is being torn down.
        quickActionSheet_->disconnect(this);
    }
    store_.closeQuickAction();
}

// A clock passed in through the inputs wins over the system clock, which lets a caller fix the
// time the inspector is worked out against.
Date RepositoryLibraryWindow::now() const {
    return inputs_.now ? inputs_.now() : SystemClock::shared().now();
}

// The field is set before `updateInspector` runs, because that method reads `density_` when it
// applies the presentation. The inspector's height is fixed per density, so a change of selection
// does not move the outline above it.
void RepositoryLibraryWindow::setDensity(VandrelDensity density) {
    density_ = density;
    primaryBar_->setDensity(density);
    organizationBar_->setDensity(density);
    inspector_->setFixedHeight(LibraryBarMetrics::of(density).inspectorHeight);
    updateInspector();
}

// Each property refreshes just the parts that depend on it. A new query can change the page and
// the text of the search placeholder, while a new tree can also change what the selection means,
// so it renews the inspector and the branch details state as well.
void RepositoryLibraryWindow::storeChanged(RepositoryLibraryStore::Property property) {
    using Property = RepositoryLibraryStore::Property;
    switch (property) {
    case Property::query:
        updateContent();
        break;
    case Property::tree:
    case Property::treeRows:
        updateContent();
        updateInspector();
        updateBranchDetailsEnabled();
        break;
    case Property::selectedItemIDs:
        updateInspector();
        updateBranchDetailsEnabled();
        // The receipt goes once the selection differs from the one recorded when it was shown, so
        // a signal that reports the same selection leaves it up. `isHidden` asks about the label
        // itself; `isVisible` would also be false while the whole window is hidden.
        if (!removalReceipt_->isHidden() && store_.selectedItemIDs() != removalReceiptSelection_) {
            removalReceipt_->hide();
        }
        break;
    case Property::expandedItemIDs:
        break;
    case Property::snapshot:
        // The inspector is given the number of repositories in the snapshot, so it has to follow
        // the snapshot even when tree and selection stay the same.
        updateInspector();
        break;
    case Property::isBatchWorking:
        organizationBar_->setBatchWorking(store_.isBatchWorking());
        break;
    case Property::batchProgressText:
        batchProgress_->setProgressText(store_.batchProgressText());
        break;
    case Property::errorMessage:
        if (store_.errorMessage()) {
            presentErrorAlert();
        } else if (errorAlert_) {
            // The message was cleared elsewhere, so the alert has nothing left to say. Closing it
            // runs its `finished` handler, which drops the pointer and clears the message once
            // more.
            errorAlert_->close();
        }
        break;
    case Property::quickAction:
        updateQuickActionSheet();
        break;
    case Property::batchResult:
        if (store_.batchResult()) {
            presentBatchAlert();
        } else if (batchAlert_) {
            batchAlert_->close();
        }
        break;
    default:
        break;
    }
}

// A tree with rows always wins, with or without a query. An empty tree means no results while a
// query is set, and an empty library otherwise: no rows with the query "abc" shows the search
// placeholder, no rows with an empty query shows the page with the open button.
void RepositoryLibraryWindow::updateContent() {
    const Content next = !store_.tree().empty()    ? Content::outline
                         : !store_.query().empty() ? Content::noResults
                                                   : Content::empty;
    // The title quotes the query, so it is rebuilt on each call, also when the search placeholder
    // is already the current page.
    if (next == Content::noResults) {
        noResultsTitle_->setText(qtText(WindowText::noResultsPrefix) + isolated(qtText(store_.query())) +
                                 qtText(WindowText::noResultsSuffix));
    }
    // `shownOutline` reads this field to decide whether keys and commands may reach the outline,
    // so it has to change together with the stack's current page.
    content_ = next;
    contentStack_->setCurrentWidget(next == Content::outline     ? outline_
                                    : next == Content::noResults ? noResults_
                                                                 : empty_);
}

// Computed from scratch each time, so calling it too often costs work but cannot leave old
// contents behind. The total is taken from the snapshot and not from the tree, which a search can
// leave without rows.
void RepositoryLibraryWindow::updateInspector() {
    const LibrarySelectionInspectorPresentation presentation = libraryInspectorPresentation(
        store_.tree(), store_.selectedItemIDs(), store_.snapshot().repositories.size(), now());
    inspector_->apply(presentation, density_);
}

void RepositoryLibraryWindow::updateBranchDetailsEnabled() {
    const bool enabled = libraryBranchDetailsEnabled(store_.tree(), store_.selectedItemIDs());
    // Compared with the last value so that the signal means a real change. Moving the selection
    // from one repository with a summary to another emits nothing.
    if (enabled != branchDetailsEnabled_) {
        branchDetailsEnabled_ = enabled;
        emit branchDetailsEnabledChanged(enabled);
    }
}

void RepositoryLibraryWindow::showBranchDetails() {
    if (RepositoryLibraryOutlineView* outline = shownOutline()) {
        outline->showBranchDetailsForSelection();
    }
}

// Null while a placeholder is shown, which is how callers learn that the outline must not act: key
// equivalents then take Qt's normal path, and a request for branch details does nothing.
RepositoryLibraryOutlineView* RepositoryLibraryWindow::shownOutline() const {
    auto* outline = qobject_cast<RepositoryLibraryOutlineView*>(outline_);
    return content_ == Content::outline ? outline : nullptr;
}

bool RepositoryLibraryWindow::event(QEvent* event) {
    // The outline's key equivalents come up here from the control that has the keyboard when it did not
    // claim them, and are taken ahead of the window's shortcuts so that they reach the outline.
    if (event->type() == QEvent::ShortcutOverride && shownOutline() != nullptr &&
        RepositoryLibraryOutlineView::isKeyEquivalent(*static_cast<QKeyEvent*>(event))) {
        // Accepting a `ShortcutOverride` tells Qt not to match the key against shortcuts but to
        // deliver it as an ordinary key press. That press then reaches `keyPressEvent` below when
        // the focused child does not use it; without this step a window shortcut on the same keys
        // would win.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Second half of the key handling begun in `event`. When no outline is shown, or it does not
// perform the key, the base class gets the event and lets it travel on to the parent.
void RepositoryLibraryWindow::keyPressEvent(QKeyEvent* event) {
    if (RepositoryLibraryOutlineView* outline = shownOutline();
        outline != nullptr && outline->performKeyEquivalent(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A single repository that is missing or needs permission cannot simply be opened, so the folder
// chooser is offered instead. With two or more ids this detour is skipped and the whole set goes
// to the store, as it does when the one id is not found in the tree.
void RepositoryLibraryWindow::open(const std::set<RepositoryLibraryNodeID>& ids) {
    if (ids.size() == 1) {
        const RepositoryLibraryNode* node = findNode(store_.tree(), *ids.begin());
        if (node != nullptr && node->repository &&
            (node->repository->availability == RepositoryAvailability::missing ||
             node->repository->availability == RepositoryAvailability::permissionRequired)) {
            locate(node->repository->id);
            return;
        }
    }
    store_.openRepositories(ids);
}

// Groups and repositories get different editors; other kinds of node are ignored. The random id
// gives each request its own sheet identity, so asking again replaces an open editor with one that
// starts from the current name.
void RepositoryLibraryWindow::rename(const RepositoryLibraryNode& node) {
    if (const auto* group = std::get_if<RepositoryLibraryNodeKind::Group>(&node.kind.value)) {
        groupEditor_ =
            GroupEditorRequest{.id = UUID::random(), .groupID = group->groupID, .initialName = node.title};
        emit presentationChanged();
        return;
    }
    if (std::holds_alternative<RepositoryLibraryNodeKind::Repository>(node.kind.value) && node.repository) {
        // The field starts with the alias, or with the display name when there is none. An alias
        // that is set but empty counts as an alias, so the field then starts empty.
        aliasEditor_ =
            AliasEditorRequest{.id = UUID::random(),
                               .repositoryID = node.repository->id,
                               .initialName = node.repository->alias.value_or(node.repository->displayName)};
        emit presentationChanged();
    }
}

// For a group the node itself says what to remove. For a repository the node decides just the kind
// of request, and the ids come from the store's selection, so several selected repositories are
// put to the user in one sheet. A selection without a repository asks nothing.
void RepositoryLibraryWindow::remove(const RepositoryLibraryNode& node) {
    if (const auto* group = std::get_if<RepositoryLibraryNodeKind::Group>(&node.kind.value)) {
        removalRequest_ = LibraryRemovalRequest{LibraryRemovalRequest::Group{group->groupID}};
        emit presentationChanged();
        return;
    }
    if (!std::holds_alternative<RepositoryLibraryNodeKind::Repository>(node.kind.value)) {
        return;
    }
    std::vector<UUID> ids = collectSelectedRepositoryIDs(store_.tree(), store_.selectedItemIDs());
    if (ids.empty()) {
        return;
    }
    removalRequest_ = LibraryRemovalRequest{LibraryRemovalRequest::Repositories{std::move(ids)}};
    emit presentationChanged();
}

// The id and the flag belong together: the flag makes `updatePresentations` open the chooser, and
// `folderChosen` applies the chosen folder to the id. The store hears nothing until a folder is
// picked.
void RepositoryLibraryWindow::locate(const UUID& repositoryID) {
    locateRepositoryID_ = repositoryID;
    isChoosingRepositoryLocation_ = true;
    emit presentationChanged();
}

// Withdraws the question without an answer. Once the flag is down the emit lets
// `updatePresentations` close the chooser, unless a restore destination is still being chosen.
void RepositoryLibraryWindow::finishChoosingRepositoryLocation() {
    isChoosingRepositoryLocation_ = false;
    locateRepositoryID_.reset();
    emit presentationChanged();
}

// A receipt the store no longer has leaves the request empty, and no sheet appears. The waiting
// flag is lowered as well, because `wantedSheetIdentity` leaves the restore sheet out while it is
// set.
void RepositoryLibraryWindow::restore(const UUID& receiptID) {
    restoreRequest_ = store_.removedReceipt(receiptID);
    isRestoreAwaitingDestination_ = false;
    emit presentationChanged();
}

void RepositoryLibraryWindow::showInFiles(const std::set<RepositoryLibraryNodeID>& ids) {
    store_.checkAvailability(ids);
}

void RepositoryLibraryWindow::setAutomaticFetchEnabled(const UUID& repositoryID, bool enabled) {
    // A failed write is turned into the store's error message, which `storeChanged` shows as an
    // alert. The reload is skipped then, and after a success it brings the new setting into the
    // tree.
    try {
        store_.catalog().setAutomaticFetchEnabled(enabled, repositoryID);
    } catch (const std::exception& error) {
        store_.setErrorMessage(std::string(error.what()));
        return;
    }
    store_.reload();
}

void RepositoryLibraryWindow::moveRepositories(const std::vector<UUID>& ids, std::optional<UUID> group,
                                               std::optional<int> index) {
    store_.moveRepositories(ids, group, index);
}

void RepositoryLibraryWindow::acceptExternalURLs(const std::vector<FileURL>& urls, std::optional<UUID> group,
                                                 int otherItems) {
    // What the store returns are the folders it did not take, so its size counts as skipped: 3
    // folders of which 1 comes back, plus 2 other items, report 3. `std::max` keeps a negative
    // count from turning into a huge unsigned number, and without folders the store is not called
    // at all.
    const std::size_t skipped = (urls.empty() ? 0 : store_.addDroppedFolders(urls, group).size()) +
                                static_cast<std::size_t>(std::max(otherItems, 0));
    if (skipped == 0) {
        return;
    }
    dropError_ = std::string(WindowText::dropReportPrefix) + std::to_string(skipped) +
                 std::string(skipped == 1 ? WindowText::dropReportOneSuffix : WindowText::dropReportSuffix);
    presentDropAlert();
}

void RepositoryLibraryWindow::focusSearch() {
    // The number grows with each request, so two requests in a row carry different values and can
    // be told apart, which a plain true could not offer.
    ++searchFocusRequest_;
    searchField_->setFocusRequest(searchFocusRequest_);
}

void RepositoryLibraryWindow::clearSearch() {
    store_.setQuery(std::string());
}

void RepositoryLibraryWindow::newGroup() {
    // A request without a group id means a new group. `makeSheet` reads this to pick the title and
    // to decide between creating and renaming.
    groupEditor_ = GroupEditorRequest{.id = UUID::random(), .groupID = std::nullopt, .initialName = {}};
    emit presentationChanged();
}

void RepositoryLibraryWindow::refreshVisibleRepositories() {
    store_.probeVisibleRepositories(true, false);
}

void RepositoryLibraryWindow::showActivityAndRecovery() {
    ActivityRecoveryRouter& router =
        inputs_.router != nullptr ? *inputs_.router : ActivityRecoveryRouter::shared();
    // The route goes first, so the window finds it whether it opens now or is open already.
    router.route(ActivityRecoveryRoute::allRepositories());
    if (inputs_.openWindow) {
        inputs_.openWindow(ActivityRecoveryRouter::windowIdentifier);
    }
}

QMessageBox* RepositoryLibraryWindow::errorAlert() const {
    return errorAlert_;
}

QMessageBox* RepositoryLibraryWindow::dropAlert() const {
    return dropAlert_;
}

QMessageBox* RepositoryLibraryWindow::batchAlert() const {
    return batchAlert_;
}

QDialog* RepositoryLibraryWindow::sheet() const {
    return sheet_;
}

QFileDialog* RepositoryLibraryWindow::folderChooser() const {
    return folderChooser_;
}

LibraryQuickActionSheet* RepositoryLibraryWindow::quickActionSheet() const {
    return quickActionSheet_;
}

// Brings the sheet in line with the store's current action. The action is compared by address, so
// a new action gets a new sheet even when it concerns the same repository, while a repeated signal
// for the same action changes nothing.
void RepositoryLibraryWindow::updateQuickActionSheet() {
    const std::shared_ptr<LibraryQuickActionStore>& action = store_.quickAction();
    if (quickActionSheet_ && (!action || &quickActionSheet_->store() != action.get())) {
        LibraryQuickActionSheet* old = quickActionSheet_;
        // The pointer is dropped and the signals are cut before the sheet is hidden, so nothing it
        // does while going away reaches this window. `deleteLater` is needed because the call can
        // come from the sheet's own dismiss callback, and deleting it at once would destroy an
        // object whose code is still running.
        quickActionSheet_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!action || quickActionSheet_) {
        return;
    }
    auto* sheet = new LibraryQuickActionSheet(
        action, [this] { store_.dismissQuickAction(); }, [this] { store_.openQuickActionRepository(); }, this);
    // An open quick action is work an update relaunch would interrupt.
    new ApplicationUpdateDraftAttachment(sheet, [store = QPointer<RepositoryLibraryStore>(&store_)] {
        // The tracked pointer turns null when the store is destroyed, and the answer is then false
        // instead of a read from a dead object.
        return store && store->quickAction() != nullptr;
    });
    quickActionSheet_ = sheet;
    sheet->open();
}

// At most one error alert is open: a second message replaces the text of the first. `open` returns
// at once, so the code after a call to this method runs while the alert is still on screen.
void RepositoryLibraryWindow::presentErrorAlert() {
    if (errorAlert_) {
        errorAlert_->setText(QString::fromStdString(store_.errorMessage().value_or(std::string())));
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, qtText(WindowText::errorAlertTitle),
                                  QString::fromStdString(store_.errorMessage().value_or(std::string())),
                                  QMessageBox::Ok, this);
    alert->setObjectName("vandrel.library.errorAlert");
    // The message can hold the text of an exception, and plain text shows characters such as < and
    // & as they are instead of reading them as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        // The pointer goes first. Clearing the message can make the store report `errorMessage`
        // again, and `storeChanged` then finds no alert to close and does not re-enter the one
        // that is finishing.
        errorAlert_ = nullptr;
        store_.setErrorMessage(std::nullopt);
    });
    errorAlert_ = alert;
    alert->open();
}

void RepositoryLibraryWindow::presentDropAlert() {
    if (dropAlert_) {
        // A second drop while the alert is open overwrites the report, and the counts are not
        // added up: 2 skipped followed by 1 skipped reads as 1.
        dropAlert_->setText(QString::fromStdString(dropError_.value_or(std::string())));
        return;
    }
    auto* alert =
        new QMessageBox(QMessageBox::Information, qtText(WindowText::dropAlertTitle),
                        QString::fromStdString(dropError_.value_or(std::string())), QMessageBox::Ok, this);
    alert->setObjectName("vandrel.library.dropAlert");
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        // This report lives in the window and not in the store, so closing the alert clears the
        // field directly and no store signal is involved.
        dropAlert_ = nullptr;
        dropError_.reset();
    });
    dropAlert_ = alert;
    alert->open();
}

void RepositoryLibraryWindow::presentBatchAlert() {
    const std::optional<RepositoryLibraryBatchResult>& result = store_.batchResult();
    if (!result) {
        return;
    }
    // One line per failure, path first: a failure at /work/alpha with the message "busy" reads
    // "/work/alpha: busy". Without failures the joined text is empty and the summary stands alone.
    QStringList failures;
    for (const RepositoryLibraryBatchResult::Failure& failure : result->failures) {
        failures.append(qtText(failure.url.fileSystemPath()) + QStringLiteral(": ") + qtText(failure.message));
    }
    const QString summary = qtText(result->summary());
    if (batchAlert_) {
        batchAlert_->setWindowTitle(summary);
        setPlainMessageTexts(*batchAlert_, summary, failures.join(QLatin1Char('\n')));
        return;
    }
    // Made without text or buttons: `setPlainMessageTexts` fills in the texts, as it does for an
    // alert that is already open, and the Done button is added by hand to carry its own label and
    // object name.
    auto* alert = new QMessageBox(QMessageBox::Information, summary, QString(), QMessageBox::NoButton, this);
    alert->setObjectName("vandrel.library.batchAlert");
    setPlainMessageTexts(*alert, summary, failures.join(QLatin1Char('\n')));
    QPushButton* done = alert->addButton(QStringLiteral("Done"), QMessageBox::AcceptRole);
    done->setObjectName("vandrel.library.batchAlert.done");
    alert->setDefaultButton(done);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        // Same order as for the error alert: the pointer is dropped before the store is told, so
        // the signal that follows finds nothing left to close.
        batchAlert_ = nullptr;
        store_.clearBatchResult();
    });
    batchAlert_ = alert;
    alert->open();
}

// Built from the contents, unlike the random ids of the editors, so asking for the same removal
// twice leaves the open sheet alone. Two repositories a and b give "repositories:a,b"; the same
// two in the other order would count as a different request.
std::string LibraryRemovalRequest::identity() const {
    if (const auto* group = std::get_if<Group>(&value)) {
        return "group:" + group->groupID.text();
    }
    std::string text = "repositories:";
    const auto& ids = std::get<Repositories>(value).ids;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        text.append(index == 0 ? "" : ",").append(ids[index].text());
    }
    return text;
}

// Names the one sheet that should be open, or nothing when the string is empty. The order of the
// tests is the priority when several requests are set: the rest wait until the first is cleared.
// `makeSheet` and `sheetFinished` recognise the prefixes, so a prefix has to be changed in all
// three places.
std::string RepositoryLibraryWindow::wantedSheetIdentity() const {
    if (groupEditor_) {
        return "groupEditor:" + groupEditor_->id.text();
    }
    if (aliasEditor_) {
        return "aliasEditor:" + aliasEditor_->id.text();
    }
    if (removalRequest_) {
        return "removal:" + removalRequest_->identity();
    }
    // While a destination is being chosen the receipt is still needed, but its sheet is not.
    // Without the flag the sheet would open again under the folder chooser.
    if (restoreRequest_ && !isRestoreAwaitingDestination_) {
        return "restore:" + restoreRequest_->id.text();
    }
    return {};
}

// Safe to call at any time: when the open sheet and chooser already match the requests, nothing
// happens. A request that changed while its sheet was open closes that sheet and opens the new one
// in the same pass.
void RepositoryLibraryWindow::updatePresentations() {
    const std::string wanted = wantedSheetIdentity();
    if (sheet_ && sheetIdentity_ != wanted) {
        // Replaced or no longer asked for: it goes without clearing anything.
        QDialog* old = sheet_;
        // Pointer and identity are cleared and the signals cut before the close. Otherwise the old
        // sheet's `finished` would run `sheetFinished`, which could wipe the new request when both
        // are of the same kind, such as two editors for a group name.
        sheet_ = nullptr;
        sheetIdentity_.clear();
        old->disconnect(this);
        old->close();
    }
    if (!sheet_ && !wanted.empty()) {
        // No sheet can come back, for instance when the group to remove is gone. The fields then
        // stay empty and a later call tries again.
        if (QDialog* made = makeSheet(wanted)) {
            sheet_ = made;
            sheetIdentity_ = wanted;
            made->setAttribute(Qt::WA_DeleteOnClose);
            connect(made, &QDialog::finished, this, [this, wanted] {
                // Acts just for the sheet that is current. The identity was captured when the
                // sheet was made, so a late signal from another one changes nothing.
                if (sheetIdentity_ != wanted) {
                    return;
                }
                // Forgotten before `sheetFinished`, because that method emits
                // `presentationChanged` and so runs `updatePresentations` again. With the old
                // pointer still set, the next waiting request would be held up by a sheet that has
                // already finished.
                sheet_ = nullptr;
                sheetIdentity_.clear();
                sheetFinished(wanted);
            });
            // An open sheet is work an update relaunch would interrupt.
            new ApplicationUpdateDraftAttachment(
                made, [window = QPointer<RepositoryLibraryWindow>(this), wanted] {
                    // Tied to the request and not to the widget: the answer turns false as soon as
                    // this sheet is no longer the wanted one, or the window is gone.
                    return window && window->wantedSheetIdentity() == wanted;
                });
            made->open();
        }
    }
    // The two reasons to choose a folder share one chooser. It is handled apart from the sheets,
    // since a restore destination is picked after the restore sheet has closed.
    const bool wantsChooser = isChoosingRestoreDestination_ || isChoosingRepositoryLocation_;
    if (wantsChooser && !folderChooser_) {
        presentFolderChooser();
    } else if (!wantsChooser && folderChooser_) {
        QFileDialog* old = folderChooser_;
        folderChooser_ = nullptr;
        // Without this the close would count as a cancelled choice and run `folderChosen` on
        // requests that have already been settled.
        old->disconnect(this);
        old->close();
    }
}

// Expects an identity that `wantedSheetIdentity` has just produced, since the matching request is
// dereferenced without a check. Each branch copies its request, and the callbacks capture those
// copies, so they still know their target after the request field has been reset or replaced.
QDialog* RepositoryLibraryWindow::makeSheet(const std::string& identity) {
    namespace T = LibrarySheetText;
    if (identity.starts_with("groupEditor:")) {
        const GroupEditorRequest request = *groupEditor_;
        return new LibraryNameEditor(
            std::string(request.groupID ? T::renameGroupTitle : T::newGroupTitle), request.initialName,
            std::string(T::groupNameLabel), false,
            [this, request](const std::optional<std::string>& name) {
                if (!name) {
                    return;
                }
                // A new group goes through the store's own method. A rename changes the catalog
                // directly, and `performCatalogChange` adds the error handling and the reload.
                if (!request.groupID) {
                    store_.saveGroup(*name);
                    return;
                }
                performCatalogChange(
                    [&](RepositoryCatalog& catalog) { catalog.renameGroup(*request.groupID, *name); });
            },
            this);
    }
    if (identity.starts_with("aliasEditor:")) {
        const AliasEditorRequest request = *aliasEditor_;
        return new LibraryNameEditor(std::string(T::renameRepositoryTitle), request.initialName,
                                     std::string(T::displayNameLabel), true,
                                     [this, request](const std::optional<std::string>& name) {
                                         // An empty field is allowed here and arrives as no name,
                                         // which is passed on to the catalog as no alias. The
                                         // group editor above refuses an empty name instead.
                                         performCatalogChange([&](RepositoryCatalog& catalog) {
                                             catalog.setAlias(name, request.repositoryID);
                                         });
                                     },
                                     this);
    }
    if (identity.starts_with("removal:")) {
        const LibraryRemovalRequest request = *removalRequest_;
        const auto& repositories = store_.snapshot().repositories;
        if (const auto* group = std::get_if<LibraryRemovalRequest::Group>(&request.value)) {
            const auto& groups = store_.snapshot().groups;
            const auto found = std::find_if(groups.begin(), groups.end(),
                                            [&](const RepositoryGroupSnapshot& entry) { return entry.id == group->groupID; });
            // The cleanup is queued because this code runs inside `updatePresentations`, and
            // emitting at once would re-enter it half way through. With the window as the context
            // object, the queued call is dropped if the window is deleted first.
            if (found == groups.end()) {
                // The group went meanwhile: there is nothing to ask, so the request goes too.
                QMetaObject::invokeMethod(
                    this, [this] { clearRemovalRequest(), emit presentationChanged(); }, Qt::QueuedConnection);
                return nullptr;
            }
            std::vector<RepositoryLibrarySnapshot::Repository> members;
            std::copy_if(repositories.begin(), repositories.end(), std::back_inserter(members),
                         [&](const auto& repository) { return repository.groupID == group->groupID; });
            // Copied out because `group` points into the local request, which no longer exists
            // when one of the callbacks runs.
            const UUID groupID = group->groupID;
            return new GroupRemovalSheet(
                *found, std::move(members),
                GroupRemovalSheet::Actions{
                    .keepRepositories =
                        [this, groupID] {
                            performCatalogChange([&](RepositoryCatalog& catalog) { catalog.deleteGroup(groupID); });
                        },
                    .removeBookmarks = [this, groupID] { store_.removeGroupFromLibrary(groupID); },
                    .moveToTrash =
                        [this, groupID] {
                            // The group's repositories as they are now, not as the sheet listed them.
                            std::vector<UUID> ids;
                            for (const auto& repository : store_.snapshot().repositories) {
                                if (repository.groupID == groupID) {
                                    ids.push_back(repository.id);
                                }
                            }
                            store_.moveRepositoriesToTrash(ids, groupID);
                        }},
                this);
        }
        const std::vector<UUID> ids = std::get<LibraryRemovalRequest::Repositories>(request.value).ids;
        std::vector<RepositoryLibrarySnapshot::Repository> listed;
        // The sheet lists what the snapshot still has, in the order of the request. With three ids
        // of which one has left the library it shows two, while the callbacks below keep working
        // with the ids as requested.
        for (const UUID& id : ids) {
            const auto found = std::find_if(repositories.begin(), repositories.end(),
                                            [&](const auto& repository) { return repository.id == id; });
            if (found != repositories.end()) {
                listed.push_back(*found);
                // The store knows availability better than the catalog's entry.
                if (const auto known = store_.availability().find(id); known != store_.availability().end()) {
                    listed.back().availability = known->second;
                }
            }
        }
        // Collected now because the list is moved into the sheet below, and because the
        // repositories can no longer be looked up once they have been removed.
        std::vector<std::string> names;
        for (const auto& repository : listed) {
            names.push_back(repository.alias ? *repository.alias : repository.displayName);
        }
        return new RepositoryRemovalSheet(
            std::move(listed),
            [this, ids, names] {
                // The list keeps a current row, beside where the removed rows stood, for the keyboard to
                // come back to.
                const RepositoryLibraryOutlineView* outline = shownOutline();
                // Asked before the removal, while the rows still stand in the outline; afterwards
                // there is no position left to look beside. Without a shown outline there is no
                // neighbour, and the selection is left alone.
                const std::optional<RepositoryLibraryNodeID> beside =
                    outline != nullptr ? outline->rowBesideLeaving(ids) : std::nullopt;
                store_.removeRepositoriesFromLibrary(ids);
                // Success is judged by asking the store for each id again. If a single one is
                // still there, the selection does not move and no receipt claims a removal that
                // did not fully happen.
                const bool removed = std::ranges::none_of(
                    ids, [&](const UUID& id) { return store_.repository(id).has_value(); });
                if (beside && removed) {
                    // Comes before `tellRemoval`, which records the selection the receipt belongs
                    // to. In the other order this very change would hide the receipt as soon as it
                    // appeared.
                    store_.setSelectedItemIDs({*beside});
                }
                if (removed && !names.empty()) {
                    tellRemoval(names);
                }
            },
            [this, ids] { store_.moveRepositoriesToTrash(ids, std::nullopt); }, this);
    }
    if (identity.starts_with("restore:")) {
        const RemovedRepositoryReceipt receipt = *restoreRequest_;
        return new RestoreRepositorySheet(
            receipt,
            RestoreRepositorySheet::Actions{
                .restore = [this, id = receipt.id] { restoreLater(id, std::nullopt); },
                .chooseDestination =
                    [this] {
                        // Nothing is emitted here. When the sheet finishes, `sheetFinished` sees
                        // the waiting flag and keeps the receipt, and its emit then makes
                        // `updatePresentations` open the chooser.
                        isRestoreAwaitingDestination_ = true;
                        isChoosingRestoreDestination_ = true;
                    },
                .forget =
                    [this, id = receipt.id] {
                        performCatalogChange([&](RepositoryCatalog& catalog) { catalog.deleteReceipt(id); });
                    }},
            this);
    }
    return nullptr;
}

// One name is quoted, more are counted: "alpha" alone is named in the sentence, while three names
// give "Removed 3 repositories". The caller passes at least one name.
void RepositoryLibraryWindow::tellRemoval(const std::vector<std::string>& names) {
    const QString text =
        names.size() == 1
            ? QStringLiteral("Removed \u201C%1\u201D from Vandrel. Its files are kept.")
                  .arg(QString::fromStdString(names.front()))
            : QStringLiteral("Removed %1 repositories from Vandrel. Their files are kept.").arg(names.size());
    removalReceipt_->setText(text);
    removalReceipt_->setAccessibleName(text);
    // The colour is fetched each time a receipt is shown, so a theme changed since the last one is
    // respected.
    QPalette palette = removalReceipt_->palette();
    palette.setColor(QPalette::WindowText, libraryColor(this, VandrelDesign::ColorRole::textSecondary));
    removalReceipt_->setPalette(palette);
    // `storeChanged` compares later selections with this copy and hides the receipt at the first
    // difference.
    removalReceiptSelection_ = store_.selectedItemIDs();
    removalReceipt_->show();
    // Told once the sheet has closed and the outline shows the rows that are left; the keyboard stays in
    // the outline.
    tellReceipt(removalReceipt_, false);
}

// Clears the request the finished sheet stood for, whether it was confirmed or cancelled, or else
// the same sheet would open again at once. The emit at the end lets the next request in line
// appear, such as a removal that waited behind a name editor.
void RepositoryLibraryWindow::sheetFinished(const std::string& identity) {
    if (identity.starts_with("groupEditor:")) {
        groupEditor_.reset();
    } else if (identity.starts_with("aliasEditor:")) {
        aliasEditor_.reset();
    } else if (identity.starts_with("removal:")) {
        // A restore that waits for its destination is the exception in the branch below: its
        // receipt has to survive until `folderChosen` has used it.
        removalRequest_.reset();
    } else if (identity.starts_with("restore:") && !isRestoreAwaitingDestination_) {
        restoreRequest_.reset();
    }
    emit presentationChanged();
}

// Serves both the restore destination and a repository's new location. When both are wanted the
// restore comes first, matching the order in which `folderChosen` checks the flags.
void RepositoryLibraryWindow::presentFolderChooser() {
    auto* chooser = new QFileDialog(this);
    chooser->setObjectName(isChoosingRestoreDestination_ ? "vandrel.library.restoreDestinationChooser"
                                                         : "vandrel.library.locateChooser");
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        // A chooser that has been replaced or dismissed from outside is no longer the current one,
        // and its result is ignored.
        if (folderChooser_ != chooser) {
            return;
        }
        // Dropped before `folderChosen` emits, because `updatePresentations` opens a further
        // chooser just when this pointer is null.
        folderChooser_ = nullptr;
        std::optional<FileURL> folder;
        if (result == QDialog::Accepted && !chooser->selectedFiles().isEmpty()) {
            folder = FileURL::fromPath(chooser->selectedFiles().front().toStdString());
        }
        // Called after a cancel as well, with no folder, since the flags have to be lowered either
        // way; otherwise the chooser would open again.
        folderChosen(folder);
    });
    folderChooser_ = chooser;
    chooser->open();
}

// Settles one question per call. If a restore and a relocation were both pending, the restore
// takes the folder, and the emit at the end opens a new chooser for the relocation.
void RepositoryLibraryWindow::folderChosen(const std::optional<FileURL>& folder) {
    if (isChoosingRestoreDestination_) {
        isChoosingRestoreDestination_ = false;
        if (folder && restoreRequest_ && isRestoreAwaitingDestination_) {
            // The receipt's id is copied into the queued call, so resetting the request just below
            // does not disturb the restore that is still to run.
            restoreLater(restoreRequest_->id, *folder);
        }
        // Chosen or not, the restore sheet does not come back for this receipt.
        isRestoreAwaitingDestination_ = false;
        restoreRequest_.reset();
    } else if (isChoosingRepositoryLocation_) {
        isChoosingRepositoryLocation_ = false;
        if (folder && locateRepositoryID_) {
            store_.locateRepository(*locateRepositoryID_, *folder);
        }
        locateRepositoryID_.reset();
    }
    emit presentationChanged();
}

// Runs the change at once, so callers may capture their locals by reference. A `std::exception`
// ends up as the store's error message and skips the reload; after a success the reload makes the
// new catalog state visible.
void RepositoryLibraryWindow::performCatalogChange(const std::function<void(RepositoryCatalog&)>& change) {
    try {
        change(store_.catalog());
    } catch (const std::exception& error) {
        store_.setErrorMessage(std::string(error.what()));
        return;
    }
    store_.reload();
}

void RepositoryLibraryWindow::restoreLater(const UUID& receiptID, std::optional<FileURL> destination) {
    // Started after the sheet's click is done; it reports through the store, and nobody waits for it.
    QMetaObject::invokeMethod(
        &store_,
        [store = &store_, receiptID, destination = std::move(destination)] {
            // No destination stands for the original location. The queued call belongs to the
            // store and holds no reference to the window, so it still runs when the window has
            // closed in the meantime and is dropped if the store itself is destroyed first.
            store->restoreRemovedRepository(receiptID, destination);
        },
        Qt::QueuedConnection);
}

} // namespace vandrel

#include "moc_RepositoryLibraryWindow.cpp"
