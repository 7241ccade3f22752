#pragma once

#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <QObject>
#include <string>

class QAction;
class QClipboard;

namespace vandrel {

// The target of the sidebar's "Copy Branch Name" and "Copy Tag Name" items: it puts the name on the
// clipboard as plain text, replacing whatever was there. Main thread only.
class NavigatorBranchNameCopy final : public QObject {
    Q_OBJECT

public:
    NavigatorBranchNameCopy(std::string branchName, QClipboard* clipboard, QObject* parent);

    const std::string& branchName() const noexcept { return branchName_; }
    void copyBranchName();

    // For a local branch, a remote-tracking branch (copied as remote/branch) or a tag: the name without
    // "refs/heads/", "refs/remotes/" or "refs/tags/". Null for other references and other rows.
    static QAction* menuItem(const RepositoryNavigatorNode& node, QClipboard* clipboard, QObject* parent);

private:
    std::string branchName_;
    QClipboard* clipboard_ = nullptr;
};

} // namespace vandrel
