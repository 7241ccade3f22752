/*
 * Builds the two sidebar menu items that ask for a branch deletion or a cleanup, and carries their
 * click to a callback. The static builders check that the row qualifies and return null if it does
 * not. A qualifying row becomes a RepositoryNavigatorAction, which makeItem places in a target
 * object owned by the menu item. Triggering the item runs invoke, which hands the stored action
 * on; no branch is deleted here.
 */
#include "VandrelUI/Navigator/NavigatorBranchDeletion.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QAction>

namespace vandrel {

namespace {

// Must match the text RepositoryNavigatorItemID::folder builds for the scope "local", because the
// folder path is read back out of the row identifier.
constexpr std::string_view localFolderPrefix = "folder:local:";

// The item is the target's parent, so the action and callback live exactly as long as the menu
// item.
QAction* makeItem(std::string_view title, const char* objectName, RepositoryNavigatorAction action,
                  NavigatorBranchDeletion::Perform perform, QObject* parent) {
    auto* item = new QAction(literalTitle(title), parent);
    item->setObjectName(QString::fromLatin1(objectName));
    auto* target = new NavigatorBranchDeletion(std::move(action), std::move(perform), item);
    QObject::connect(item, &QAction::triggered, target, &NavigatorBranchDeletion::invoke);
    // Stored as a plain QObject*, so code that holds only the item can read the target back under
    // that type and cast it down.
    item->setData(QVariant::fromValue(static_cast<QObject*>(target)));
    return item;
}

} // namespace

NavigatorBranchDeletion::NavigatorBranchDeletion(RepositoryNavigatorAction action, Perform perform,
                                                 QObject* parent)
    : QObject(parent), action_(std::move(action)), perform_(std::move(perform)) {}

void NavigatorBranchDeletion::invoke() {
    // Calling an empty std::function throws, so an item built without a callback does nothing.
    if (perform_) {
        perform_(action_);
    }
}

QAction* NavigatorBranchDeletion::menuItem(const RepositoryNavigatorNode& node, Perform perform,
                                           QObject* parent) {
    const auto* reference = node.kind.as<RepositoryNavigatorNodeKind::Reference>();
    if (reference == nullptr) {
        return nullptr;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(reference->fullName);
    if (!name) {
        return nullptr;
    }
    // The kind and the name must agree: a row marked as a local branch whose full name yields no
    // local branch name gets no item.
    const bool local = reference->kind == GitReferenceKind::localBranch && name->localBranchName();
    const bool remote =
        reference->kind == GitReferenceKind::remoteBranch && reference->fullName.starts_with("refs/remotes/");
    if (!local && !remote) {
        return nullptr;
    }
    return makeItem(
        "Delete Branch\u2026", "vandrel.navigator.deleteBranch",
        RepositoryNavigatorAction::about(RepositoryNavigatorAction::Kind::deleteBranch,
                                         RepositoryNavigatorItemID::reference(reference->fullName)),
        std::move(perform), parent);
}

QAction* NavigatorBranchDeletion::cleanupMenuItem(const RepositoryNavigatorNode& node, Perform perform,
                                                  QObject* parent) {
    // Stays empty for the LOCAL heading, which makes the action cover all local branches.
    std::optional<std::string> prefix;
    if (const auto* section = node.kind.as<RepositoryNavigatorNodeKind::Section>()) {
        if (section->section != RepositoryNavigatorSection::local) {
            return nullptr;
        }
    } else if (node.kind.as<RepositoryNavigatorNodeKind::Folder>() != nullptr &&
               node.id.rawValue.starts_with(localFolderPrefix)) {
        // "folder:local:feature/ui" leaves "feature/ui", which is then tested as
        // "refs/heads/feature/ui/scope".
        std::string folder = node.id.rawValue.substr(localFolderPrefix.size());
        // The folder must be able to hold a branch: one more component makes a valid reference.
        if (folder.empty() || !GitReferenceName::make("refs/heads/" + folder + "/scope")) {
            return nullptr;
        }
        prefix = std::move(folder);
    } else {
        return nullptr;
    }
    return makeItem("Clean Up Gone Branches\u2026", "vandrel.navigator.cleanUpGoneBranches",
                    RepositoryNavigatorAction{.kind = RepositoryNavigatorAction::Kind::cleanUpGoneBranches,
                                              .prefix = std::move(prefix)},
                    std::move(perform), parent);
}

} // namespace vandrel

#include "moc_NavigatorBranchDeletion.cpp"
