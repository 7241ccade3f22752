/*
 * Builds the menu item that copies a branch or tag name, and does the copying when it is
 * triggered. menuItem strips the prefix that belongs to the reference's kind and stores the short
 * name in a target owned by the item, so the click needs neither the row nor the tree.
 */
#include "VandrelUI/Navigator/NavigatorBranchNameCopy.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QAction>
#include <QClipboard>

namespace vandrel {

NavigatorBranchNameCopy::NavigatorBranchNameCopy(std::string branchName, QClipboard* clipboard,
                                                 QObject* parent)
    : QObject(parent), branchName_(std::move(branchName)), clipboard_(clipboard) {}

// Does nothing without a clipboard. The clipboard is held as a bare pointer and not owned, so it
// must outlive the item.
void NavigatorBranchNameCopy::copyBranchName() {
    if (clipboard_ == nullptr) {
        return;
    }
    clipboard_->clear();
    clipboard_->setText(qtText(branchName_));
}

QAction* NavigatorBranchNameCopy::menuItem(const RepositoryNavigatorNode& node, QClipboard* clipboard,
                                           QObject* parent) {
    const auto* reference = node.kind.as<RepositoryNavigatorNodeKind::Reference>();
    if (reference == nullptr) {
        return nullptr;
    }
    std::string_view prefix;
    switch (reference->kind) {
    case GitReferenceKind::localBranch:
        prefix = "refs/heads/";
        break;
    case GitReferenceKind::remoteBranch:
        prefix = "refs/remotes/";
        break;
    case GitReferenceKind::tag:
        prefix = "refs/tags/";
        break;
    default:
        return nullptr;
    }
    // A name equal to the bare prefix is refused too, since it would copy empty text.
    // "refs/remotes/origin/main" passes and is copied as "origin/main".
    if (!reference->fullName.starts_with(prefix) || reference->fullName.size() <= prefix.size()) {
        return nullptr;
    }
    const bool tag = reference->kind == GitReferenceKind::tag;
    auto* item =
        new QAction(literalTitle(std::string_view(tag ? "Copy Tag Name" : "Copy Branch Name")), parent);
    // Branch and tag items share this object name; only their titles differ.
    item->setObjectName(QStringLiteral("vandrel.navigator.copyBranchName"));
    auto* target = new NavigatorBranchNameCopy(reference->fullName.substr(prefix.size()), clipboard, item);
    QObject::connect(item, &QAction::triggered, target, &NavigatorBranchNameCopy::copyBranchName);
    item->setData(QVariant::fromValue(static_cast<QObject*>(target)));
    return item;
}

} // namespace vandrel

#include "moc_NavigatorBranchNameCopy.cpp"
