/*
 * Assembles the table of factories from which a repository window gets its columns, panels and
 * companions. Starting from an empty table, standard() hands it by reference to one registrar
 * after another; they assign factories to keyed places and append companions to a list. The
 * factories written here hold no store: each receives the window's store and a parent when it is
 * called, so registering builds no widget. Order matters, since a later assignment to the same key
 * replaces the earlier one.
 */
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Compare/CompareViews.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Navigator/BranchDeletionSheet.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RebaseOperationViews.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorPanes.hpp"
#include "VandrelUI/Operation/ActiveOperationWorkspace.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Palette/CommandPaletteView.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Stashes/StashViews.hpp"
#include "VandrelUI/Sync/SyncSheets.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Tags/TagViews.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

namespace vandrel {

namespace {

// The sidebar and its panes hold their stores by reference: the widget keeps them alive until it is
// gone, whichever of the window's parts lets go of the store first.
template <class Widget, class Held>
Widget* keepingAlive(Widget* widget, std::shared_ptr<Held> held) {
    // The slot does nothing; its capture does the work. Qt keeps the lambda for as long as the
    // connection exists, and the connection ends with the widget, so the shared_ptr is released
    // only then. QObject emits destroyed from its own destructor, after the derived destructors
    // have run, so those can still use the held store.
    QObject::connect(widget, &QObject::destroyed, [held = std::move(held)] {});
    return widget;
}

// The navigator sidebar and the panes of the sections it leads to.
void registerNavigator(RepositoryWorkspaceViews& views) {
    views.sidebar = [](const std::shared_ptr<RepositoryStore>& store, QWidget* parent) -> QWidget* {
        const auto navigator =
            std::dynamic_pointer_cast<RepositoryNavigatorStore>(store->subStores().navigator);
        // Null covers two cases, a window without a navigator store and one whose navigator is of
        // another type. On success the cast shares ownership with the original pointer, which is
        // what lets keepingAlive extend the store's life below.
        if (!navigator) {
            return makeWorkspacePlaceholder("vandrel.workspace.placeholder.sidebar",
                                            QStringLiteral("Sidebar"), parent);
        }
        auto* view = new RepositoryNavigatorView(*navigator, {}, parent);
        view->bindWindowStore(*store);
        // The view was given both stores by reference, so each needs its own hold. Dropping either
        // call could leave the view with a dangling reference if the window released that store
        // first.
        keepingAlive(view, navigator);
        return keepingAlive(view, store);
    };
    // Turns a pane type into a factory. The type_identity argument carries only the type, so no
    // pane is built here: passing type_identity<BranchListPane> returns a lambda that later runs
    // new BranchListPane(*store, parent) and ties the store to the result. A pane added this way
    // must have a constructor taking the store by reference and a parent.
    const auto pane = []<class Pane>(std::type_identity<Pane>) {
        return [](const std::shared_ptr<RepositoryStore>& store, QWidget* parent) -> QWidget* {
            return keepingAlive(new Pane(*store, parent), store);
        };
    };
    views.sections[RepositorySection::branches] = pane(std::type_identity<BranchListPane>{});
    views.sections[RepositorySection::remotes] = pane(std::type_identity<RemoteListPane>{});
    views.sections[RepositorySection::submodules] = pane(std::type_identity<SubmoduleListPane>{});
    views.sections[RepositorySection::lfs] = pane(std::type_identity<LFSStatusPane>{});
}

// The Git configuration panel, the command palette, the commit checkout, the sync sheets, the branch
// deletion review and the merge and rebase sheets.
void registerWindowTools(RepositoryWorkspaceViews& views) {
    views.configurationPanel = [](const std::shared_ptr<RepositoryStore>& store,
                                  QWidget* parent) -> QWidget* {
        return new GitConfigurationPanel(store, {}, parent);
    };
    // Companions are appended, not keyed, so registrars cannot replace one another's. Registering
    // the same one twice would attach it twice.
    views.companions.emplace_back(
        [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
            CommandPaletteHooks hooks;
            // Passed on even when empty, which is how the workspace says it cannot open other
            // windows.
            hooks.openWindow = workspace.openWindow();
            // The hooks capture this weak pointer so that they do not prolong the store's life.
            // Each locks it for the length of one call; once the store is gone, the yes-or-no
            // hooks answer false and the actions do nothing.
            const std::weak_ptr<RepositoryStore> weak = store;
            hooks.canCreateTag = [weak] {
                const auto held = weak.lock();
                return held && !held->subStores().tags->isPerforming();
            };
            hooks.beginCreateTag = [weak] {
                if (const auto held = weak.lock()) {
                    held->beginCreateTag();
                }
            };
            // Tested once, when the companion is attached: without a compare store of this type
            // the hook stays unset, and a later change of store would not set it. The rebase hook
            // below follows the same pattern.
            if (dynamic_cast<const RepositoryCompareStore*>(store->subStores().compare.get()) != nullptr) {
                hooks.presentCompare = [weak] {
                    if (const auto held = weak.lock()) {
                        held->showCompare();
                    }
                };
            }
            if (store->rebase() != nullptr) {
                hooks.beginRebase = [weak] {
                    if (const auto held = weak.lock()) {
                        held->beginRebase();
                    }
                };
            }
            hooks.hasSelectedTag = [weak] {
                const auto held = weak.lock();
                return held && held->subStores().tags->selectedReference().has_value();
            };
            hooks.beginPushSelectedTag = [weak] {
                if (const auto held = weak.lock()) {
                    held->beginPushSelectedTag();
                }
            };
            // The result of new is not kept, so nothing here deletes the presenter; its lifetime
            // rests on the workspace passed to it. The hooks are moved because this is their last
            // use.
            new CommandPalettePresenter(&workspace, store, std::move(hooks), nullptr);
        });
    views.companions.emplace_back(
        [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
            new CommitCheckoutPresenter(&workspace, store);
        });
    views.companions.emplace_back(
        [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
            new RepositorySyncSheets(store, &workspace);
        });
    views.companions.emplace_back(
        [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
            new BranchDeletionPresenter(store, &workspace);
            new MergeFlowSheets(store, &workspace);
            new RebaseFlowSheets(store, &workspace);
        });
}

// The Compare section's two columns, over the window's compare store.
void registerCompareViews(RepositoryWorkspaceViews& views) {
    views.sections[RepositorySection::compare] = [](const std::shared_ptr<RepositoryStore>& store,
                                                    QWidget* parent) -> QWidget* {
        // The cast is only a test, and its result is dropped: the view receives the window's
        // store, not the compare store. Null and a store of another type both lead to the
        // placeholder.
        if (dynamic_cast<RepositoryCompareStore*>(store->subStores().compare.get()) == nullptr) {
            return makeWorkspacePlaceholder("vandrel.workspace.placeholder.compare", QStringLiteral("Compare"), parent);
        }
        return new CompareContentView(store, parent);
    };
    views.details[RepositoryDetailRoute::compare] = [](const std::shared_ptr<RepositoryStore>& store,
                                                       QWidget* parent) -> QWidget* {
        // Repeats the test of the section factory because the two columns are built by separate
        // calls, and neither can rely on the other having checked.
        if (dynamic_cast<RepositoryCompareStore*>(store->subStores().compare.get()) == nullptr) {
            return makeWorkspacePlaceholder("vandrel.detail.placeholder.compare", QStringLiteral("compare"), parent);
        }
        return new CompareDetailView(store, parent);
    };
}

// The Tags section's list and detail, and the tag sheets over the workspace.
void registerTagViews(RepositoryWorkspaceViews& views) {
    // The tag views are handed the shared pointer itself, not a reference to the store, so they
    // are not wrapped in keepingAlive as the navigator panes are.
    views.sections[RepositorySection::tags] = [](const std::shared_ptr<RepositoryStore>& store,
                                                 QWidget* parent) -> QWidget* {
        return new TagListView(store, parent);
    };
    views.details[RepositoryDetailRoute::tag] = [](const std::shared_ptr<RepositoryStore>& store,
                                                   QWidget* parent) -> QWidget* {
        return new TagDetailView(store, parent);
    };
    views.companions.emplace_back(
        [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
            new RepositoryTagSheets(store, &workspace);
        });
}

} // namespace

// Returns a fresh table by value on each call, so a caller can replace entries in its own copy
// without affecting other windows.
RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.
    registerWorkingCopyViews(views);
    registerConflictResolverViews(views);
    views.details[RepositoryDetailRoute::review] = [](const std::shared_ptr<RepositoryStore>& store,
                                                      QWidget* parent) -> QWidget* {
        return new DiffReviewSurface(store, parent);
    };
    registerNavigator(views);
    registerWindowTools(views);
    registerCompareViews(views);
    registerStashViews(views);
    registerTagViews(views);
    registerOperationWorkspaceViews(views);
    // This lambda states no return type, so the cast is what makes it QWidget* like the other
    // factories; without it the type would be deduced as HistoryView*.
    views.sections[RepositorySection::history] = [](const std::shared_ptr<RepositoryStore>& store,
                                                    QWidget* parent) {
        return static_cast<QWidget*>(new HistoryView(store, parent));
    };
    // The set holds only the section's key. The width comes from the size hint of the view
    // registered above, so changing that hint also changes the content column.
    views.sectionsSizedByView.insert(RepositorySection::history);
    // Wraps the review page registered before it, so it stays last.
    registerCommitReviewViews(views);
    return views;
}

} // namespace vandrel
