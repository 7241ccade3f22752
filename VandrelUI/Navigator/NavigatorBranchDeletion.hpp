#pragma once

#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <QObject>
#include <functional>

class QAction;

namespace vandrel {

// The target of the sidebar's "Delete Branch…" and "Clean Up Gone Branches…" items: it hands its action
// to the sidebar's action handler, which opens the branch deletion review. Main thread only.
class NavigatorBranchDeletion final : public QObject {
    Q_OBJECT

public:
    using Perform = std::function<void(const RepositoryNavigatorAction&)>;

    NavigatorBranchDeletion(RepositoryNavigatorAction action, Perform perform, QObject* parent);

    const RepositoryNavigatorAction& action() const noexcept { return action_; }
    void invoke();

    // "Delete Branch…" for a local branch or a remote-tracking branch, whichever section shows it: the
    // action names the branch by its canonical id "ref:" and its full name. Null for anything else.
    // The item belongs to `parent`.
    static QAction* menuItem(const RepositoryNavigatorNode& node, Perform perform, QObject* parent);
    // "Clean Up Gone Branches…" for the LOCAL heading (all local branches) and for a folder of local
    // branches whose path can hold a branch (that folder). Null for anything else.
    static QAction* cleanupMenuItem(const RepositoryNavigatorNode& node, Perform perform, QObject* parent);

private:
    RepositoryNavigatorAction action_;
    Perform perform_;
};

} // namespace vandrel
