/*
 * Arranges the workspace as a stack of two pages: a splitter with sidebar, content and detail, and
 * a second detail column that fills the space while a review is focused. update() reads the store,
 * swaps in the page for the selected section, applies width limits and pane visibility, and
 * refreshes whichever detail column is shown. Section and detail pages are built on first use,
 * from the supplied factories or as placeholders, and then kept. For sections sized by their view,
 * a queued fit moves width between content and detail, until a divider drag makes the user's width
 * stand.
 */
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/RepositoryFocusPaneGeometryState.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryPaneGeometryFilter.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

QString rawName(auto value) {
    return qtText(rawValue(value));
}

// Names the route in a placeholder's object name and label. The return after the switch covers a
// value outside the enumerators.
constexpr std::string_view routeName(RepositoryDetailRoute route) {
    switch (route) {
    case RepositoryDetailRoute::compare:
        return "compare";
    case RepositoryDetailRoute::tag:
        return "tag";
    case RepositoryDetailRoute::stash:
        return "stash";
    case RepositoryDetailRoute::folderBrowser:
        return "folderBrowser";
    case RepositoryDetailRoute::conflict:
        return "conflict";
    case RepositoryDetailRoute::review:
        return "review";
    case RepositoryDetailRoute::empty:
        return "empty";
    }
    return "empty";
}

// Rounds to the nearest whole pixel, halves away from zero: 220.5 becomes 221.
int points(double width) {
    return static_cast<int>(std::lround(width));
}

void applyWidths(QWidget* column, const RepositoryColumnWidths& widths) {
    column->setMinimumWidth(points(widths.minimum));
    column->setMaximumWidth(points(widths.maximum));
}

// A stack that only lays out the pane it shows is read on the bus as layout (an unnamed filler, which a
// screen reader passes over), not as a nameless "layered pane" spoken at every entry into a column.
void readAsLayout(QStackedWidget* stack) {
    setAccessibleRole(stack, QAccessible::Client);
}

// The stack a column shows its views in, inside the pane the geometry filter measures.
QStackedWidget* makeColumnStack(const char* objectName, QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    // Without margins the stack is exactly as wide as its pane, so a width set or measured on the
    // pane is the width the views get.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(pane);
    stack->setObjectName(objectName);
    readAsLayout(stack);
    layout->addWidget(stack);
    return stack;
}

} // namespace

// Used where no factory supplies a view. The label is disabled to give it the muted look of
// inactive text.
QWidget* makeWorkspacePlaceholder(const QString& objectName, const QString& title, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(objectName);
    auto* layout = new QVBoxLayout(view);
    auto* label = plainTextLabel(title, view);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false);
    layout->addWidget(label);
    return view;
}

// ---- detail column ----

RepositoryDetailColumn::RepositoryDetailColumn(std::shared_ptr<RepositoryStore> store,
                                               const RepositoryWorkspaceViews& views, QWidget* parent)
    : QStackedWidget(parent), store_(store), views_(views) {
    readAsLayout(this);
}

// Null means the page has yet to be made or its stored pointer is empty; update() builds one in
// both cases.
QWidget* RepositoryDetailColumn::page(RepositoryDetailRoute route) const {
    const auto found = pages_.find(route);
    return found == pages_.end() ? nullptr : found->second.data();
}

// Picks the route from the store's current selection and builds its page the first time it is
// needed. Later visits show the same widget again, so a page keeps its own state. Without a store
// the column stays as it is.
void RepositoryDetailColumn::update() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    route_ = detailRoute({.section = store->selectedSection(),
                          .hasBrowserContext = store->workingCopyBrowserContext().has_value(),
                          .hasConflictDocument = store->conflictDocument().has_value(),
                          .hasSelectedChange = store->selectedChange().has_value(),
                          .hasSelectedCommit = store->selectedCommitID().has_value()});
    QWidget* shown = page(route_);
    if (shown == nullptr) {
        shown = makePage(route_);
        pages_[route_] = shown;
        addWidget(shown);
    }
    // Has to follow the page creation above, because makeConflictPane() is what sets
    // conflictNotice_. Until a conflict has been shown there is no notice to switch.
    if (conflictNotice_) {
        conflictNotice_->setVisible(!store->isWorkingCopySelectionVisible());
    }
    setCurrentWidget(shown);
}

// The empty state and the conflict pane are composed here; the other routes go to their factory.
// An entry that holds an empty function counts as no factory and yields a placeholder.
QWidget* RepositoryDetailColumn::makePage(RepositoryDetailRoute route) {
    if (route == RepositoryDetailRoute::empty) {
        return makeEmptyState();
    }
    if (route == RepositoryDetailRoute::conflict) {
        return makeConflictPane();
    }
    const auto factory = views_.details.find(route);
    if (factory != views_.details.end() && factory->second) {
        return factory->second(store_.lock(), this);
    }
    return makeWorkspacePlaceholder(QStringLiteral("vandrel.detail.placeholder.") + qtText(routeName(route)),
                                    qtText(routeName(route)), this);
}

QWidget* RepositoryDetailColumn::makeEmptyState() {
    auto* view = new QWidget(this);
    view->setObjectName("vandrel.detail.empty");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                               VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the symbol and texts
    // vertically centred.
    layout->addStretch();
    auto* symbol = new DocumentSymbolView(32, view);
    symbol->setEnabled(false);
    auto* title = new QLabel(qtText(RepositoryColumnText::emptyTitle), view);
    title->setObjectName("vandrel.detail.empty.title");
    title->setAlignment(Qt::AlignCenter);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto* explanation = new QLabel(qtText(RepositoryColumnText::emptyExplanation), view);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    explanation->setEnabled(false);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addStretch();
    return view;
}

// Puts the filter notice above the resolver. The conflict factory is called here rather than in
// makePage(), so that its view gets this pane as parent and sits below the notice.
QWidget* RepositoryDetailColumn::makeConflictPane() {
    auto* pane = new QWidget(this);
    pane->setObjectName("vandrel.detail.conflict");
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* notice = new QLabel(qtText(RepositoryColumnText::selectionHiddenByFilter), pane);
    notice->setObjectName("vandrel.detail.conflict.hiddenByFilter");
    notice->setContentsMargins(6, 6, 6, 6);
    notice->setEnabled(false);
    // Remembered so that update() can show the notice while the selected file is filtered out of
    // the list and hide it otherwise.
    conflictNotice_ = notice;
    layout->addWidget(notice);
    const auto factory = views_.details.find(RepositoryDetailRoute::conflict);
    QWidget* resolver =
        factory != views_.details.end() && factory->second
            ? factory->second(store_.lock(), pane)
            : makeWorkspacePlaceholder("vandrel.detail.placeholder.conflict",
                                       qtText(routeName(RepositoryDetailRoute::conflict)), pane);
    // The stretch of 1 gives the resolver all the height the notice does not use.
    layout->addWidget(resolver, 1);
    return pane;
}

// ---- columns ----

RepositoryWorkspaceColumns::RepositoryWorkspaceColumns(std::shared_ptr<RepositoryStore> store,
                                                       const RepositoryWorkspaceViews& views, QWidget* parent)
    : QStackedWidget(parent), store_(store), views_(views) {
    setObjectName("vandrel.repositoryWorkspace.columns");
    readAsLayout(this);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("vandrel.repositoryWorkspace.split");
    // Keeps a drag from collapsing a column to nothing; columns are hidden through the store's
    // visibility instead.
    split_->setChildrenCollapsible(false);

    sidebarPane_ = new RepositoryPaneGeometryView(split_);
    sidebar_ = makeColumnStack("vandrel.repositoryWorkspace.sidebar", sidebarPane_);
    contentPane_ = new RepositoryPaneGeometryView(split_);
    content_ = makeColumnStack("vandrel.repositoryWorkspace.content", contentPane_);
    detail_ = new RepositoryDetailColumn(store, views_, split_);
    detail_->setObjectName("vandrel.repositoryWorkspace.detail");
    // The order must match sidebarIndex, contentIndex and detailIndex, which the rest of the class
    // uses to read sizes and to recognise a moved handle.
    split_->addWidget(sidebarPane_);
    split_->addWidget(contentPane_);
    split_->addWidget(detail_);
    // A wider window gives its room to the detail.
    split_->setStretchFactor(RepositoryPaneGeometryFilter::sidebarIndex, 0);
    split_->setStretchFactor(RepositoryPaneGeometryFilter::contentIndex, 0);
    split_->setStretchFactor(RepositoryPaneGeometryFilter::detailIndex, 1);
    addWidget(split_);

    // A separate column with pages of its own, so the view for one route can exist both here and
    // in the splitter.
    focusedDetail_ = new RepositoryDetailColumn(store, views_, this);
    focusedDetail_->setObjectName("vandrel.repositoryWorkspace.focusedDetail");
    focusedDetail_->setAutoFillBackground(true);
    addWidget(focusedDetail_);

    sidebar_->addWidget(views_.sidebar ? views_.sidebar(store, sidebar_)
                                       : makeWorkspacePlaceholder("vandrel.workspace.placeholder.sidebar",
                                                                  QStringLiteral("Sidebar"), sidebar_));

    const RepositorySection section = store->selectedSection();
    const RepositoryColumnWidths sidebarWidths = sidebarColumnWidths(store->sidebarWidth());
    const RepositoryColumnWidths contentWidths =
        contentColumnWidths(section, store->contentWidth(), store->operationContentWidth());
    const RepositoryColumnWidths detailWidths =
        detailColumnWidths(section, store->selectedCommitID().has_value());
    // Gives the splitter its starting proportions from the ideal widths; the minimum and maximum
    // follow in applyLimits().
    split_->setSizes({points(sidebarWidths.ideal), points(contentWidths.ideal), points(detailWidths.ideal)});
    showSection(section);
    applyLimits();

    // A return from a focused review restores the width recorded before it; otherwise the saved one.
    std::shared_ptr<RepositoryContentPaneRestorationIntent> intent = store->focusPaneGeometry().returnIntent;
    if (!intent) {
        intent = store->contentPaneRestoration();
    }
    geometry_ = new RepositoryPaneGeometryFilter(split_, store, std::move(intent));
    // QSplitter emits splitterMoved for handle moves and not for setSizes(), so the fit's own
    // changes do not count as a drag. Moving either divider in a section sized by its view records
    // that the user's width stands. Clearing the fit state keeps endSectionFit() from later
    // bringing back the older width.
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        const std::shared_ptr<RepositoryStore> held = store_.lock();
        if (held && views_.sectionsSizedByView.contains(held->selectedSection())) {
            held->keepContentWidthInHistory();
            isSectionFitApplied_ = false;
            widthBeforeSectionFit_.reset();
            if (geometry_) {
                geometry_->setHoldsContentWidth(false);
            }
        }
    });
    connect(split_, &QSplitter::splitterMoved, this,
            [this](int, int movedHandle) { keepSidebarWidth(movedHandle); });
    content_->installEventFilter(this);
    contentPane_->installEventFilter(this);
    split_->installEventFilter(this);
    // Comes last because it needs the panes, both detail columns and the section page in place.
    update();
}

// Only watches: whatever the event, it is passed on to the base class and not swallowed here.
bool RepositoryWorkspaceColumns::eventFilter(QObject* watched, QEvent* event) {
    // A section view asks for another width (LayoutRequest), the window shows or is resized, or the
    // saved width was restored into the content pane.
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Resize:
        scheduleSectionFit();
        break;
    default:
        break;
    }
    return QStackedWidget::eventFilter(watched, event);
}

// The flag merges a burst of layout and resize events into one queued call. A fit that changes
// sizes triggers further resize events and so one more pass, which ends without a change once the
// width matches the target.
void RepositoryWorkspaceColumns::scheduleSectionFit() {
    if (isSectionFitQueued_) {
        return;
    }
    isSectionFitQueued_ = true;
    // Next turn: after a drag's divider move has been reported, and after the section's view has taken
    // the state that decides its width.
    QMetaObject::invokeMethod(this, &RepositoryWorkspaceColumns::fitSectionWidth, Qt::QueuedConnection);
}

// Sets the content column to the width its page asks for, within limits, and takes the difference
// from the detail. The sidebar keeps its width.
void RepositoryWorkspaceColumns::fitSectionWidth() {
    // Cleared before any early return, so that a later event can queue the next attempt.
    isSectionFitQueued_ = false;
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    const RepositorySection section = store->selectedSection();
    QWidget* page = sectionPage(section);
    // Once the user moved a divider there, in this window or when it was open before, their width
    // stands: the saved width is restored instead.
    if (!views_.sectionsSizedByView.contains(section) || page == nullptr ||
        store->historyKeepsContentWidth()) {
        // Also undoes a fit from the section shown before, since its width should not carry over.
        endSectionFit();
        return;
    }
    // Only a split on screen has widths to share out; a saved width still to be restored comes first.
    if (currentWidget() != split_ || !split_->isVisible() || !contentPane_->isVisible() ||
        !detail_->isVisible() || (geometry_ && geometry_->isRestorationPending())) {
        return;
    }
    QList<int> sizes = split_->sizes();
    constexpr int content = RepositoryPaneGeometryFilter::contentIndex;
    constexpr int detail = RepositoryPaneGeometryFilter::detailIndex;
    const int room = sizes[content] + sizes[detail];
    const RepositoryColumnWidths limits =
        contentColumnWidths(section, store->contentWidth(), store->operationContentWidth());
    // The content may take its own maximum or what the detail's share leaves, whichever is less.
    // With a room of 1000, a detail share of 600 and a maximum of 500, the upper bound is 400.
    const int upper = std::min(points(limits.maximum), room - points(sizedSectionDetailWidth(room)));
    // std::clamp needs its lower bound not to exceed the upper one. When the room is too tight for
    // both columns, the widths stay as they are.
    if (upper < points(limits.minimum)) {
        return;
    }
    // With bounds of 200 and 400, a page asking for 450 gets 400 and one asking for 150 gets 200.
    const int target = std::clamp(page->sizeHint().width(), points(limits.minimum), upper);
    // The earlier width is recorded on the first fit alone; a refit would otherwise overwrite it
    // with a width that was itself fitted. The geometry filter is told to hold at the same moment.
    if (!isSectionFitApplied_) {
        isSectionFitApplied_ = true;
        widthBeforeSectionFit_ = sizes[content];
        if (geometry_) {
            geometry_->setHoldsContentWidth(true);
        }
    }
    if (target != sizes[content]) {
        sizes[detail] = room - target;
        sizes[content] = target;
        split_->setSizes(sizes);
    }
}

// Undoes a fit: releases the geometry filter and gives the content the width it had before. Does
// nothing when no fit is in force, so callers need not check.
void RepositoryWorkspaceColumns::endSectionFit() {
    if (!isSectionFitApplied_) {
        return;
    }
    isSectionFitApplied_ = false;
    if (geometry_) {
        geometry_->setHoldsContentWidth(false);
    }
    // Takes the recorded width and clears it in one step, so it cannot be restored twice.
    const std::optional<int> before = std::exchange(widthBeforeSectionFit_, std::nullopt);
    if (!before) {
        return;
    }
    QList<int> sizes = split_->sizes();
    constexpr int content = RepositoryPaneGeometryFilter::contentIndex;
    constexpr int detail = RepositoryPaneGeometryFilter::detailIndex;
    const int room = sizes[content] + sizes[detail];
    const int smallest = contentPane_->minimumWidth();
    // The inner max keeps the bounds in order when space is short. With a smallest width of 240, a
    // room of 600 and a detail minimum of 400, the upper bound would be 200; it becomes 240, and
    // so does the content.
    const int width = std::clamp(*before, smallest,
                                 std::max(smallest, room - points(RepositoryColumnLimits::detailMinimum)));
    if (width != sizes[content]) {
        sizes[detail] = room - width;
        sizes[content] = width;
        split_->setSizes(sizes);
    }
}

void RepositoryWorkspaceColumns::keepSidebarWidth(int movedHandle) {
    // A drag of the detail's divider past the content's widest takes the rest from the sidebar, as a
    // splitter does: the sidebar would widen, and keep that width. Only its own divider widens it.
    constexpr int sidebar = RepositoryPaneGeometryFilter::sidebarIndex;
    // A splitter handle has the index of the widget to its right, so the handle numbered
    // detailIndex is the divider between content and detail.
    constexpr int detail = RepositoryPaneGeometryFilter::detailIndex;
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || movedHandle != detail || !sidebarPane_->isVisible()) {
        return;
    }
    QList<int> sizes = split_->sizes();
    // The stored width is held to the pane's current limits, because the splitter would not grant
    // a size outside them.
    const int kept = std::clamp(points(sidebarColumnWidths(store->sidebarWidth()).ideal),
                                sidebarPane_->minimumWidth(), sidebarPane_->maximumWidth());
    if (sizes[sidebar] == kept) {
        return;
    }
    // The detail absorbs the difference, so the total stays the same. If the drag took the sidebar
    // from 220 to 260, the detail gains 40; had the sidebar shrunk, the detail would give that
    // much back.
    sizes[detail] += sizes[sidebar] - kept;
    sizes[sidebar] = kept;
    split_->setSizes(sizes);
}

QWidget* RepositoryWorkspaceColumns::sectionPage(RepositorySection section) const {
    const auto found = sections_.find(section);
    return found == sections_.end() ? nullptr : found->second.data();
}

// True when both levels agree: the content stack shows this section's page, and the outer stack
// shows the page that fits the focus state. The cast gives the two branches a common pointer type.
bool RepositoryWorkspaceColumns::showsSelection(RepositorySection section, bool reviewFocused) const {
    const QWidget* page = sectionPage(section);
    return page != nullptr && content_->currentWidget() == page &&
           currentWidget() == (reviewFocused ? static_cast<QWidget*>(focusedDetail_) : split_);
}

// Builds a section's page on the first visit and reuses it afterwards, so switching back finds the
// same widget.
void RepositoryWorkspaceColumns::showSection(RepositorySection section) {
    QWidget* page = sectionPage(section);
    if (page == nullptr) {
        const auto factory = views_.sections.find(section);
        page = factory != views_.sections.end() && factory->second
                   ? factory->second(store_.lock(), content_)
                   : makeWorkspacePlaceholder(
                         QStringLiteral("vandrel.workspace.placeholder.") + rawName(section),
                         qtText(workspaceSubtitle(section, false, std::nullopt)), content_);
        sections_[section] = page;
        content_->addWidget(page);
    }
    // Never animated: the page is swapped in place.
    content_->setCurrentWidget(page);
}

// The content and detail limits depend on the section, and the detail's also on whether a commit
// is selected, so they are set again at every update().
void RepositoryWorkspaceColumns::applyLimits() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    const RepositorySection section = store->selectedSection();
    applyWidths(sidebarPane_, sidebarColumnWidths(store->sidebarWidth()));
    applyWidths(contentPane_,
                contentColumnWidths(section, store->contentWidth(), store->operationContentWidth()));
    applyWidths(detail_, detailColumnWidths(section, store->selectedCommitID().has_value()));
}

// Brings the columns in line with the store. The earlier section's fit is ended before the new
// limits are applied, and the new fit is queued last, when page, limits and visibility are
// settled.
void RepositoryWorkspaceColumns::update() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    const bool focused = store->reviewLayout().isFocused();
    showSection(store->selectedSection());
    if (!views_.sectionsSizedByView.contains(store->selectedSection())) {
        endSectionFit();
    }
    applyLimits();
    const RepositorySidebarVisibility visibility = store->sidebarVisibility();
    // With all, both panes show; with detailOnly, neither does; any other value leaves the content
    // without the sidebar.
    sidebarPane_->setVisible(visibility == RepositorySidebarVisibility::all);
    contentPane_->setVisible(visibility != RepositorySidebarVisibility::detailOnly);
    // Just the column about to be shown is refreshed. The other keeps its last page until the
    // focus changes and update() reaches it.
    if (focused) {
        focusedDetail_->update();
        setCurrentWidget(focusedDetail_);
    } else {
        detail_->update();
        setCurrentWidget(split_);
    }
    scheduleSectionFit();
}

// Ignored during a focused review, where the splitter's columns are not on screen. The choice is
// written to the store first, because update() reads the visibility back from there.
void RepositoryWorkspaceColumns::setColumnVisibility(RepositorySidebarVisibility visibility) {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store || store->reviewLayout().isFocused()) {
        return;
    }
    store->setSidebarVisibility(visibility);
    update();
}

} // namespace vandrel

#include "moc_RepositoryWorkspaceColumns.cpp"
