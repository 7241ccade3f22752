/*
 * Builds trees of working-copy rows from hand-made change lists and checks their titles, order,
 * counts, identities and navigation order, with no repository or window involved. The helpers turn
 * paths and statuses into changes and pass them through WorkingCopyFiles::build, whose result
 * feeds the tree's constructor. That constructor also takes three flags (folder tree or flat list,
 * whether changes are shown, whether a filter is active) and the previous tree or null. The
 * rebuild tests hand each tree to the next one, which takes over its row objects, so a row pointer
 * from the first tree shows what later trees wrote into it.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyFileTree.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace working_copy_file_tree_tests {

using Identity = WorkingCopyFileTree::Identity;
using Item = WorkingCopyFileTree::Item;

// The two statuses are independent: the index one puts the path under Staged, the worktree one
// under Unstaged, and a path with both set gets a row on each side.
WorktreeChange changeOf(std::string_view path, GitDeltaStatus index, GitDeltaStatus worktree) {
    WorktreeChange change;
    change.path = RepositoryPath::fromBytes(path);
    change.indexStatus = index;
    change.worktreeStatus = worktree;
    return change;
}

WorktreeChange unstagedChange(std::string_view path, GitDeltaStatus status = GitDeltaStatus::modified) {
    return changeOf(path, GitDeltaStatus::unmodified, status);
}

WorktreeChange stagedChange(std::string_view path) {
    return changeOf(path, GitDeltaStatus::modified, GitDeltaStatus::unmodified);
}

WorkingCopyFiles filesOf(std::vector<WorktreeChange> changes) {
    RepositoryStatus status;
    status.changes = std::move(changes);
    return WorkingCopyFiles::build(status);
}

// Reads one level only, so nested folders need a call of their own.
std::vector<std::string> titles(const std::vector<std::shared_ptr<Item>>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row->title);
    }
    return result;
}

// The side is part of a folder's identity, so the same path under Staged would be another ID.
WorkingCopyDirectoryID unstagedFolder(std::string_view path) {
    return WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(path), .staged = false};
}

TEST(WorkingCopyFileTreeTests, SectionsShowPlaceholdersOnlyWhereTheyTellSomething) {
    struct Case {
        const char* name;
        WorkingCopyFiles files;
        bool showsChanges;
        bool isFiltering;
        std::vector<std::string> staged;
        std::vector<std::string> unstaged;
    };
    // Without a filter each empty section explains itself; with one, only Unstaged says that
    // nothing matches, and only when neither section has a row.
    const Case cases[] = {
        {"nothing changed", filesOf({}), true, false, {"No staged changes"}, {"No unstaged changes"}},
        {"filter matches nothing", filesOf({}), true, true, {}, {"No matching files"}},
        {"filter matches only unstaged", filesOf({unstagedChange("a")}), true, true, {}, {"a"}},
    };
    for (const Case& entry : cases) {
        const WorkingCopyFileTree tree(entry.files, false, entry.showsChanges, entry.isFiltering, nullptr);
        // Both sections exist even with no changes at all; the lines below index into them, so a
        // wrong size has to stop the test here.
        ASSERT_EQ(tree.roots().size(), 2U) << entry.name;
        EXPECT_EQ(tree.roots()[0]->title, "Staged") << entry.name;
        EXPECT_EQ(titles(tree.roots()[0]->children), entry.staged) << entry.name;
        EXPECT_EQ(titles(tree.roots()[1]->children), entry.unstaged) << entry.name;
        // A tree built without a predecessor reports its whole structure as new.
        EXPECT_TRUE(tree.structureChanged()) << entry.name;
    }
    // Hiding the changes drops the section rows too, and going from two roots to none counts as a
    // structure change.
    const WorkingCopyFileTree shown(filesOf({unstagedChange("a")}), false, true, false, nullptr);
    const WorkingCopyFileTree hidden(filesOf({unstagedChange("a")}), false, false, false, &shown);
    EXPECT_TRUE(hidden.roots().empty());
    EXPECT_TRUE(hidden.structureChanged());
}

TEST(WorkingCopyFileTreeTests, FolderTreeChainsSingleFoldersAndOrdersFoldersBeforeFilesByBytes) {
    // lib holds nothing but app, so the two become one row, "lib/app"; src holds the folder a and
    // the file c.c, so it stays a row of its own.
    const WorkingCopyFiles files = filesOf(
        {unstagedChange("top.txt"), unstagedChange("src/c.c"), unstagedChange("lib/app/main.c"),
         unstagedChange("src/a/b.c"), unstagedChange("lib/app/util.c"), unstagedChange("docs/readme.md")});
    const WorkingCopyFileTree tree(files, true, true, false, nullptr);
    const Item& unstaged = *tree.roots()[1];
    EXPECT_EQ(titles(unstaged.children), (std::vector<std::string>{"docs", "lib/app", "src", "top.txt"}));
    const Item& chained = *unstaged.children[1];
    // A chained row is identified by its deepest folder. The outer link "lib" has no row, but
    // looking it up must still lead to this one, and directoryIDs lists both links.
    EXPECT_EQ(chained.identity(), Identity::directory(unstagedFolder("lib/app")));
    EXPECT_EQ(chained.count, 2);
    EXPECT_EQ(titles(chained.children), (std::vector<std::string>{"main.c", "util.c"}));
    EXPECT_EQ(tree.item(Identity::directory(unstagedFolder("lib"))), &chained);
    EXPECT_EQ(tree.directoryIDs(chained),
              (std::unordered_set<WorkingCopyDirectoryID>{unstagedFolder("lib"), unstagedFolder("lib/app")}));
    EXPECT_EQ(titles(unstaged.children[2]->children), (std::vector<std::string>{"a", "c.c"}));
    // Selections are gathered through all levels: docs 1, lib/app 2, src 2 and top.txt 1 make 6.
    EXPECT_EQ(tree.fileSelections(unstaged).size(), 6U);

    // The flat list keeps the status order, and a path staged and unstaged gives one row on each side.
    const WorkingCopyFiles both =
        filesOf({unstagedChange("b/x"), unstagedChange("a/x"),
                 changeOf("c", GitDeltaStatus::modified, GitDeltaStatus::modified)});
    const WorkingCopyFileTree list(both, false, true, false, nullptr);
    EXPECT_EQ(titles(list.roots()[0]->children), (std::vector<std::string>{"c"}));
    // A flat row's title is the last path component, so b/x and a/x both read "x".
    EXPECT_EQ(titles(list.roots()[1]->children), (std::vector<std::string>{"x", "x", "c"}));
}

TEST(WorkingCopyFileTreeTests, RebuildsKeepRowObjectsAndReportOnlyWhatChanged) {
    const WorkingCopyFiles first = filesOf({stagedChange("s.txt"), unstagedChange("src/app/main.c")});
    WorkingCopyFileTree tree(first, true, true, false, nullptr);
    // Kept as a plain pointer so that the rebuilds below can be checked for reusing this very
    // object, not an equal one.
    const Item* mainRow = tree.item(Identity::file({.path = RepositoryPath::fromText("src/app/main.c")}));
    ASSERT_NE(mainRow, nullptr);

    WorkingCopyFileTree same(first, true, true, false, &tree);
    EXPECT_FALSE(same.structureChanged());
    EXPECT_TRUE(same.changedItems().empty());
    EXPECT_EQ(same.item(mainRow->identity()), mainRow);

    // Only the status differs, modified to deleted. The identity is path and side, so the row
    // stays in place and is reported as changed; the section still counts one file and is not.
    WorkingCopyFileTree deleted(
        filesOf({stagedChange("s.txt"), unstagedChange("src/app/main.c", GitDeltaStatus::deleted)}), true,
        true, false, &same);
    EXPECT_FALSE(deleted.structureChanged());
    EXPECT_EQ(deleted.changedItems(),
              (std::unordered_set<Identity, WorkingCopyFileTree::IdentityHash>{mainRow->identity()}));
    EXPECT_EQ(deleted.item(mainRow->identity()), mainRow);
    // Read through the pointer taken from the first tree: the rebuild updates the shared row in
    // place.
    EXPECT_EQ(mainRow->change->worktreeStatus, GitDeltaStatus::deleted);

    // A file in a folder that was only a link of the chain splits the chained row.
    WorkingCopyFileTree split(
        filesOf({stagedChange("s.txt"), unstagedChange("src/app/main.c"), unstagedChange("src/x.c")}), true,
        true, false, &deleted);
    // src now has two children, app and x.c, so the single row "src/app" becomes "src" with "app"
    // inside it. The inner folder keeps its identity while its title gets shorter.
    EXPECT_TRUE(split.structureChanged());
    EXPECT_EQ(split.item(Identity::directory(unstagedFolder("src")))->title, "src");
    EXPECT_EQ(split.item(Identity::directory(unstagedFolder("src/app")))->title, "app");
}

TEST(WorkingCopyFileTreeTests, FlatListRebuildsKeepFileRowsAndNoteNewOnesAsStructure) {
    const WorkingCopyFiles first = filesOf({unstagedChange("a.txt"), unstagedChange("b.txt")});
    const WorkingCopyFileTree tree(first, false, true, false, nullptr);
    const Item* aRow = tree.item(Identity::file({.path = RepositoryPath::fromText("a.txt")}));
    const Item* bRow = tree.item(Identity::file({.path = RepositoryPath::fromText("b.txt")}));
    ASSERT_NE(aRow, nullptr);
    ASSERT_NE(bRow, nullptr);

    const WorkingCopyFileTree same(first, false, true, false, &tree);
    EXPECT_FALSE(same.structureChanged());
    EXPECT_TRUE(same.changedItems().empty());

    // A file that came is a new row among the kept ones; a file whose change changed keeps its row.
    const WorkingCopyFileTree added(
        filesOf({unstagedChange("a.txt"), unstagedChange("b.txt", GitDeltaStatus::deleted),
                 unstagedChange("c.txt", GitDeltaStatus::untracked)}),
        false, true, false, &same);
    EXPECT_TRUE(added.structureChanged());
    EXPECT_EQ(added.item(aRow->identity()), aRow);
    EXPECT_EQ(added.item(bRow->identity()), bRow);
    EXPECT_EQ(bRow->change->worktreeStatus, GitDeltaStatus::deleted);
    // The Unstaged section's count changed with it.
    EXPECT_EQ(added.changedItems(), (std::unordered_set<Identity, WorkingCopyFileTree::IdentityHash>{
                                        bRow->identity(), Identity::section(false)}));
    EXPECT_EQ(titles(added.roots()[1]->children), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // A row stores its index among its siblings and a pointer to its parent; both must be right
    // for kept and new rows alike.
    EXPECT_EQ(added.roots()[1]->children[1]->row, 1);
    EXPECT_EQ(added.roots()[1]->children[2]->parent, added.roots()[1].get());

    // A file that went changes the structure too, though every remaining row is kept.
    const WorkingCopyFileTree removed(filesOf({unstagedChange("b.txt", GitDeltaStatus::deleted)}), false,
                                      true, false, &added);
    EXPECT_TRUE(removed.structureChanged());
    EXPECT_EQ(removed.item(bRow->identity()), bRow);
    // b.txt moved from index 1 to 0, and the kept object carries the new index.
    EXPECT_EQ(bRow->row, 0);
    // The section's count fell from 3 to 1. The shift of b.txt is not listed, since its change is
    // the same as before.
    EXPECT_EQ(removed.changedItems(),
              (std::unordered_set<Identity, WorkingCopyFileTree::IdentityHash>{Identity::section(false)}));
}

TEST(WorkingCopyFileTreeTests, NavigationOrderEntersTheRevealedFolderEvenWhenCollapsed) {
    const WorkingCopyFileTree tree(
        filesOf({unstagedChange("a/one"), unstagedChange("a/b/two"), unstagedChange("z")}), true, true, false,
        nullptr);
    const Item* folder = tree.item(Identity::directory(unstagedFolder("a")));
    // Every row counts as expanded except folder a, which is recognised by its address.
    const auto expandedExceptFolder = [folder](const Item& row) { return &row != folder; };
    const auto names = [](const std::vector<ChangeSelection>& order) {
        std::vector<std::string> result;
        for (const ChangeSelection& change : order) {
            result.push_back(change.path.bytes);
        }
        return result;
    };
    // Naming a as the revealed folder opens it for the walk although the predicate calls it
    // collapsed; inside it the subfolder b comes before the file one.
    EXPECT_EQ(names(tree.navigationOrder(unstagedFolder("a"), expandedExceptFolder)),
              (std::vector<std::string>{"a/b/two", "a/one", "z"}));
    // With no revealed folder the collapsed one is passed over with both its files, which leaves
    // z.
    EXPECT_EQ(names(tree.navigationOrder(std::nullopt, expandedExceptFolder)),
              (std::vector<std::string>{"z"}));
    const auto sectionsCollapsed = [](const Item& row) { return !row.isSection(); };
    // The revealed folder overrides only its own collapsed state: a collapsed section above it
    // still hides everything.
    EXPECT_TRUE(tree.navigationOrder(unstagedFolder("a"), sectionsCollapsed).empty());
}

} // namespace working_copy_file_tree_tests
} // namespace vandrel
