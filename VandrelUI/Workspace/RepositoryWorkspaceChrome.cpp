/*
 * Builds the toolbar's buttons and split-button menus once, in the constructor, and afterwards
 * rewrites their texts, help and enabled states in update(). State comes through stateOf(), which
 * asks the weakly held store and falls back to placeholder states when there is none. A press
 * travels from a QAction through pressPrimary(), or straight from a menu, to press(), which calls
 * the store's perform(). setStore() and setOpeningState() both end in update(), which also
 * refreshes the progress indicator and the host window's title.
 */
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceRules.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>

namespace vandrel {

namespace {

// Serves as the left margin inside the progress slot and as the width of the empty widget after
// it, so the indicator has 8 pixels on both sides.
constexpr int spacerWidth = 8;

} // namespace

RepositoryWorkspaceChrome::RepositoryWorkspaceChrome(QString displayName, OpenWindow openWindow,
                                                     QWidget* parent)
    : QToolBar(parent), displayName_(std::move(displayName)), openWindow_(std::move(openWindow)),
      restoredSection_(RepositorySection::workingCopy) {
    setObjectName("vandrel.repositoryToolbar");
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setToolButtonStyle(Qt::ToolButtonTextOnly);

    // The items sit at the trailing end, the progress slot first.
    auto* leading = new QWidget(this);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(leading);

    // The QWidgetAction gives the indicator a place among the toolbar's actions and in
    // namedItems_. button() still returns null for this name, because the slot is a plain QWidget
    // and not a QToolButton.
    auto* progress = new QWidgetAction(this);
    progress->setObjectName("vandrel.progress");
    auto* slot = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(spacerWidth, 0, 0, 0);
    indicator_ = new RepositoryRefreshIndicator(slot);
    slotLayout->addWidget(indicator_);
    slot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progress->setDefaultWidget(slot);
    addAction(progress);
    namedItems_["vandrel.progress"] = progress;

    auto* spacer = new QWidget(this);
    spacer->setFixedWidth(spacerWidth);
    addWidget(spacer);

    using enum RepositoryToolbarAction;
    addItem("vandrel.fetch", fetch);

    QAction* pull = addItem("vandrel.pull", pullMerge);
    auto* pullMenu = new QMenu(this);
    pullMenu->setObjectName("vandrel.pull.menu");
    addMenuItem(pullMenu, pullMerge);
    addMenuItem(pullMenu, pullRebase);
    pull->setMenu(pullMenu);

    // Not named push, because a local of that name would hide the enumerator that the calls here
    // pass on.
    QAction* pushItem = addItem("vandrel.push", push);
    auto* pushMenu = new QMenu(this);
    pushMenu->setObjectName("vandrel.push.menu");
    addMenuItem(pushMenu, push);
    pushMenu->addSeparator();
    addMenuItem(pushMenu, fetchPushRemote);
    addMenuItem(pushMenu, forcePush);
    pushItem->setMenu(pushMenu);

    addItem("vandrel.merge", merge);
    addItem("vandrel.activity", activity);

    for (const char* name : {"vandrel.pull", "vandrel.push"}) {
        if (QToolButton* split = button(name)) {
            split->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    // A menu item's help is where it says why it cannot run.
    for (QMenu* menu : {pullMenu, pushMenu}) {
        menu->setToolTipsVisible(true);
    }
    // Runs once the items exist and before the measuring, because fixPushWidth() puts back
    // whatever text the button has at that moment.
    update();
    fixPushWidth();
}

// Registers the action twice: in items_ by action, for update() and action(), and in namedItems_
// by name, for button(). The toolbar creates the button inside addAction(), so widgetForAction()
// has to come after it.
QAction* RepositoryWorkspaceChrome::addItem(std::string_view name, RepositoryToolbarAction action) {
    auto* item = new QAction(this);
    item->setObjectName(qtText(name));
    addAction(item);
    items_[action] = item;
    namedItems_[std::string(name)] = item;
    if (auto* shown = qobject_cast<QToolButton*>(widgetForAction(item))) {
        // "vandrel.fetch" has its dot at index 7, so the identifier starts at 8 and the button
        // becomes "vandrel.repository.fetch". A name without a dot is kept whole, since npos + 1
        // wraps to 0.
        const std::string_view identifier = name.substr(name.find('.') + 1);
        shown->setObjectName(QStringLiteral("vandrel.repository.") + qtText(identifier));
    }
    connect(item, &QAction::triggered, this, [this, action] { pressPrimary(action); });
    return item;
}

// The entry has no text until update() fills it in. menuItems_ holds one entry per action, so
// adding the same action to a second menu would leave the first entry without further updates.
// Presses go straight to press(), as the entry carries its own enabled state.
void RepositoryWorkspaceChrome::addMenuItem(QMenu* menu, RepositoryToolbarAction action) {
    QAction* item = menu->addAction(QString());
    // A menu's button stands for its action as the toolbar's own buttons do.
    item->setObjectName(QStringLiteral("vandrel.repository.") + qtText(rawValue(action)));
    menuItems_[action] = item;
    connect(item, &QAction::triggered, this, [this, action] { press(action); });
}

RepositoryActionState RepositoryWorkspaceChrome::stateOf(RepositoryToolbarAction action) const {
    if (const std::shared_ptr<RepositoryStore> store = store_.lock()) {
        return store->actionState(action);
    }
    return placeholderState(action);
}

// Only a weak reference is kept, so the toolbar does not prolong the store's life. A null store
// brings back the placeholder states and the remembered section.
void RepositoryWorkspaceChrome::setStore(const std::shared_ptr<RepositoryStore>& store) {
    store_ = store;
    hasStore_ = store != nullptr;
    update();
}

void RepositoryWorkspaceChrome::setOpeningState(RepositorySection restoredSection, bool isOpening) {
    restoredSection_ = restoredSection;
    isOpening_ = isOpening;
    update();
}

// Hides QWidget::update(), so a call on this type refreshes the items rather than scheduling a
// repaint. It may be called at any time, with or without a store.
void RepositoryWorkspaceChrome::update() {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    for (const auto& [action, item] : items_) {
        const RepositoryActionState state = stateOf(action);
        item->setText(literalTitle(state.toolbarTitle));
        item->setToolTip(plainToolTip(state.help));
        item->setEnabled(state.isEnabled());
        // The button may show a short toolbar title, so the full title is given to screen readers
        // as its accessible name.
        if (auto* shown = qobject_cast<QToolButton*>(widgetForAction(item))) {
            shown->setAccessibleName(QString::fromStdString(state.title));
            shown->setToolTip(plainToolTip(state.help));
        }
    }
    for (const auto& [action, item] : menuItems_) {
        const RepositoryActionState state = stateOf(action);
        item->setText(literalTitle(state.title));
        item->setToolTip(plainToolTip(state.help));
        item->setEnabled(state.isEnabled());
    }
    // A store whose UI owner has closed counts as busy too. The opening flag matters only while no
    // store can be locked.
    const bool busy = store ? store->isUIOwnerClosed() || store->isLoading() || store->isBusy() : isOpening_;
    indicator_->update(store, busy);
    applyTitle();
}

// Tries the three titles on the button itself, leaving its action untouched, and fixes the widest
// size hint. With hints of 60, 72 and 95 pixels the button stays 95 wide whichever title it shows.
void RepositoryWorkspaceChrome::fixPushWidth() {
    auto* shown = button("vandrel.push");
    if (shown == nullptr) {
        return;
    }
    // The button keeps one width while its title moves between these forms.
    const QString current = shown->text();
    int widest = 0;
    for (const std::string_view title :
         {RepositoryActionText::pushTitle, RepositoryActionText::publishToolbarTitle,
          RepositoryActionText::republishToolbarTitle}) {
        shown->setText(qtText(title));
        widest = std::max(widest, shown->sizeHint().width());
    }
    shown->setText(current);
    shown->setFixedWidth(widest);
}

// The base class handles the event first, so the measuring sees the new font or style. A new
// parent can mean a new host window, which then needs its title set.
bool RepositoryWorkspaceChrome::event(QEvent* event) {
    const bool handled = QToolBar::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fixPushWidth();
    }
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        applyTitle();
    }
    return handled;
}

// Finds toolbar items only. An action that exists just in a menu, such as pullRebase, gives null.
QAction* RepositoryWorkspaceChrome::action(RepositoryToolbarAction action) const {
    const auto found = items_.find(action);
    return found == items_.end() ? nullptr : found->second;
}

// Expects the item's name, such as "vandrel.pull", and not the object name the button itself
// carries.
QToolButton* RepositoryWorkspaceChrome::button(std::string_view itemName) const {
    const auto found = namedItems_.find(std::string(itemName));
    return found == namedItems_.end() ? nullptr : qobject_cast<QToolButton*>(widgetForAction(found->second));
}

// The primary action of an item: Pull and Push act only while their own state allows it, as the
// whole control is disabled otherwise.
void RepositoryWorkspaceChrome::pressPrimary(RepositoryToolbarAction action) {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    // Asks the store again at the moment of the press, because the item's enabled flag dates from
    // the last update().
    if (!store || !store->actionState(action).isEnabled()) {
        return;
    }
    press(action);
}

// Everything but activity ends with perform(). An activity press that the store accepted goes on
// to route the repository and open the recovery window.
void RepositoryWorkspaceChrome::press(RepositoryToolbarAction action) {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    if (!store) {
        return;
    }
    const bool acted = store->perform(action);
    if (!acted || action != RepositoryToolbarAction::activity) {
        return;
    }
    // The store routed the folder under its own name; the window's name replaces it.
    ActivityRecoveryRouter::shared().route(ActivityRecoveryRoute::repository(
        standardizedPath(store->snapshot().repositoryURL), displayName_.toStdString()));
    // An empty std::function would throw when called, so a toolbar built without a callback just
    // skips opening the window.
    if (openWindow_) {
        openWindow_(ActivityRecoveryRouter::windowIdentifier);
    }
}

// Joins the name, the separator and the subtitle. Without a store there is neither a focused
// review nor an operation kind, so the subtitle depends on the remembered section alone.
QString RepositoryWorkspaceChrome::title() const {
    const std::shared_ptr<RepositoryStore> store = store_.lock();
    std::optional<RepositoryOperationKind> kind;
    if (store && store->snapshot().operationContext) {
        kind = store->snapshot().operationContext->kind;
    }
    const RepositorySection section = store ? store->selectedSection() : restoredSection_;
    const bool focused = store && store->reviewLayout().isFocused();
    return displayName_ + qtText(RepositoryWorkspaceText::titleSeparator) +
           qtText(workspaceSubtitle(section, focused, kind));
}

void RepositoryWorkspaceChrome::setDisplayName(const QString& displayName) {
    displayName_ = displayName;
    applyTitle();
}

void RepositoryWorkspaceChrome::applyTitle() {
    // A toolbar without a parent is its own window(); its title is left alone until a ParentChange
    // or Show event finds a real host.
    if (QWidget* host = window(); host != nullptr && host != this) {
        // Qt reads "[*]" in a window title as the place of the unsaved-changes mark and drops it; written
        // twice it is shown once, as the folder's name has it.
        QString shown = title();
        shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        host->setWindowTitle(shown);
    }
}

} // namespace vandrel

#include "moc_RepositoryWorkspaceChrome.cpp"
