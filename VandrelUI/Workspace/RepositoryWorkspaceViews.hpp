#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceRules.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace vandrel {

class RepositoryStore;
class RepositoryWorkspaceView;

// One window-modal sheet of the workspace. It is shown while `isPresented` holds and rebuilt when its
// `key` changes; closing it (Escape, the close button) asks `dismiss`, and it stays up when the owning
// store keeps it presented.
struct RepositoryWorkspaceSheet {
    using Factory = std::function<QWidget*(const std::shared_ptr<RepositoryStore>& store, QWidget* parent)>;

    std::string objectName{};
    std::function<bool(const RepositoryStore& store)> isPresented{};
    // Empty for a sheet that is never replaced while it stays presented.
    std::function<std::string(const RepositoryStore& store)> key{};
    Factory make{};
    std::function<void(RepositoryStore& store)> dismiss{};
    // A review that holds the window's automatic fetch while it is presented.
    bool holdsAutomaticFetch = false;
};

// The views a window's workspace places in its columns, sheets and overlays. Each view area registers
// its factory here; whatever is not registered shows a placeholder naming the place. A factory is
// called with the window's store and the column that parents the view, once per place: the widget
// lives as long as its column and follows the store on its own.
struct RepositoryWorkspaceViews {
    using Factory = RepositoryWorkspaceSheet::Factory;

    Factory sidebar{};
    std::map<RepositorySection, Factory> sections{};
    // Sections whose view's size hint says how wide the content column should be: while one shows, the
    // column takes that width from the detail (down to the detail's share) until the user moves a
    // divider, and gives it back when another section shows.
    std::set<RepositorySection> sectionsSizedByView{};
    // `conflict` is the resolver only: the workspace adds the filter notice above it.
    std::map<RepositoryDetailRoute, Factory> details{};
    // The Git configuration panel floated over the trailing edge.
    Factory configurationPanel{};
    // In presentation order; a later sheet opens over an earlier one.
    std::vector<RepositoryWorkspaceSheet> sheets{};
    // What follows the store over the whole window and presents its own dialogs (the command palette,
    // the commit checkout, the sync sheets): each is attached once, when the workspace is built, and
    // lives as long as the workspace.
    using Companion = std::function<void(const std::shared_ptr<RepositoryStore>& store,
                                         RepositoryWorkspaceView& workspace)>;
    std::vector<Companion> companions{};

    // What the application's windows show: every view registered so far.
    static RepositoryWorkspaceViews standard();
};

} // namespace vandrel
