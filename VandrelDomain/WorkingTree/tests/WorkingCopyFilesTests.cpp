/*
 * Checks how WorkingCopyFiles::build splits the changes of a RepositoryStatus into a staged and an
 * unstaged side, and how the row list, folder counts, availability and path lookup follow from
 * that split. The tests make a status with the small builders, build a file set from it and
 * compare the result with rows written out by hand. Two tests compare element addresses instead of
 * values, because the sharing of one change array cannot be seen in the values. The last two need
 * no status: they check the text identity of a row and the title of the matching action.
 */
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vandrel {
namespace working_copy_files_tests {

using enum GitDeltaStatus;

// Takes raw bytes, not text, so that a test can name a path that is not valid UTF-8, such as
// "bad\xff.txt" below.
RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// The conflict flag is set apart from the two statuses, so a conflicted change needs both the
// unmerged statuses and `true` as the last argument.
WorktreeChange change(std::string_view bytes, GitDeltaStatus index, GitDeltaStatus worktree,
                      bool conflict = false) {
    return WorktreeChange{.path = path(bytes),
                          .originalPath = std::nullopt,
                          .indexStatus = index,
                          .worktreeStatus = worktree,
                          .isConflict = conflict};
}

// A row is a path together with a side, so one path can give two different rows.
ChangeSelection row(std::string_view bytes, bool staged) {
    return ChangeSelection{.path = path(bytes), .staged = staged};
}

// A folder without rows on the asked side has no entry in the map and is read as 0. The helper
// cannot tell a missing entry from a stored zero; where that matters, a test checks the size of
// the map.
std::int64_t folderCount(const WorkingCopyFiles& files, std::string_view folder, bool staged) {
    const auto found =
        files.directoryCounts.find(WorkingCopyDirectoryID{.path = path(folder), .staged = staged});
    return found == files.directoryCounts.end() ? 0 : found->second;
}

TEST(WorkingCopyFilesTests, EmptyStatusGivesAnEmptyModel) {
    const WorkingCopyFiles files = WorkingCopyFiles::build(RepositoryStatus{});
    EXPECT_EQ(files, WorkingCopyFiles{});
    EXPECT_FALSE(files.hasConflicts);
}

TEST(WorkingCopyFilesTests, SortsEntriesIntoSidesInStatusOrder) {
    RepositoryStatus status;
    // The path z/both.txt is listed twice on purpose. The staged side gets three rows (both,
    // only-index, both again) and the unstaged side three (both, new, conflict). An untracked or
    // conflicted change has a status in both fields but belongs to the unstaged side alone, and
    // clean.txt belongs to neither.
    status.changes = {
        change("z/both.txt", modified, modified),
        change("new.txt", untracked, untracked),
        change("a/conflict.txt", updatedButUnmerged, updatedButUnmerged, true),
        change("a/b/only-index.txt", added, unmodified),
        change("clean.txt", unmodified, unmodified),
        change("z/both.txt", deleted, unmodified),
    };
    const WorkingCopyFiles files = WorkingCopyFiles::build(status);

    EXPECT_EQ(files.occurrences, (std::vector<ChangeSelection>{
                                     row("z/both.txt", true),
                                     row("a/b/only-index.txt", true),
                                     row("z/both.txt", true),
                                     row("z/both.txt", false),
                                     row("new.txt", false),
                                     row("a/conflict.txt", false),
                                 }));
    EXPECT_TRUE(files.hasConflicts);
    // Six rows make five entries, because the staged row of z/both.txt occurs twice and the set
    // keeps it once.
    EXPECT_EQ(files.available.size(), 5U);
    // The first entry of a repeated path is the one kept.
    ASSERT_NE(files.changeFor(path("z/both.txt")), nullptr);
    // The second entry of this path has `deleted` in the index, so `modified` can only come from
    // the first.
    EXPECT_EQ(files.changeFor(path("z/both.txt"))->indexStatus, modified);
    // The lookup covers changes that are on neither side too, which is why clean.txt is found
    // though it has no row.
    EXPECT_NE(files.changeFor(path("clean.txt")), nullptr);
    EXPECT_EQ(files.changeFor(path("elsewhere.txt")), nullptr);

    // Folders count rows, not distinct paths: the repeated path counts twice on the staged side
    // and once on the unstaged side.
    EXPECT_EQ(folderCount(files, "z", true), 2);
    EXPECT_EQ(folderCount(files, "z", false), 1);
    // One staged file in a/b counts for a/b and for its parent a.
    EXPECT_EQ(folderCount(files, "a", true), 1);
    EXPECT_EQ(folderCount(files, "a/b", true), 1);
    EXPECT_EQ(folderCount(files, "a", false), 1);
    // The conflict lies directly in a, so it adds nothing to a/b on the unstaged side.
    EXPECT_EQ(folderCount(files, "a/b", false), 0);
}

// The sides, the availability and the lookup read one array of changes: a copy, or a side taken out of
// it, keeps reading the same changes after the file set it came from is gone, and a change listed on
// both sides is the same change on each.
TEST(WorkingCopyFilesTests, CopiesAndSidesKeepTheirChangesAfterTheOriginalIsGone) {
    RepositoryStatus status;
    status.changes = {change("both.txt", modified, modified), change("dir/new.txt", added, unmodified),
                      change("clean.txt", unmodified, unmodified),
                      change("c.txt", updatedButUnmerged, updatedButUnmerged, true)};
    // Held in an optional so that the original can be destroyed in the middle of the test while
    // its copy and one side live on.
    std::optional<WorkingCopyFiles> original = WorkingCopyFiles::build(status);
    const WorkingCopyFiles copy = *original;
    const WorkingCopyChangeRows unstaged = original->unstaged;
    // both.txt is the first change and has a status on both sides, so the fronts of the two sides
    // must be the same object and not just equal ones.
    EXPECT_EQ(&original->staged.front(), &original->unstaged.front());
    EXPECT_EQ(original->changeFor(path("both.txt")), &original->staged.front());
    original.reset();

    EXPECT_EQ(copy.staged.toVector(), (std::vector<WorktreeChange>{status.changes[0], status.changes[1]}));
    EXPECT_EQ(unstaged.toVector(), (std::vector<WorktreeChange>{status.changes[0], status.changes[3]}));
    // Two rows for both.txt, one for dir/new.txt and one for c.txt make four; clean.txt adds none.
    EXPECT_EQ(copy.available.size(), 4U);
    for (const auto& [bytes, staged, listed] :
         std::vector<std::tuple<std::string, bool, bool>>{{"both.txt", true, true},
                                                          {"both.txt", false, true},
                                                          {"dir/new.txt", true, true},
                                                          {"dir/new.txt", false, false},
                                                          {"clean.txt", false, false},
                                                          {"c.txt", true, false},
                                                          {"c.txt", false, true},
                                                          {"elsewhere.txt", false, false}}) {
        EXPECT_EQ(copy.available.contains(row(bytes, staged)), listed) << bytes << " " << staged;
    }
    ASSERT_NE(copy.changeFor(path("clean.txt")), nullptr);
    EXPECT_EQ(*copy.changeFor(path("clean.txt")), status.changes[2]);
    EXPECT_EQ(copy, WorkingCopyFiles::build(status));
    EXPECT_NE(copy, WorkingCopyFiles::build(RepositoryStatus{}));
}

// The file set lists the status's own changes: built from a status, or from a copy of it, it holds
// no second copy of any change or path.
TEST(WorkingCopyFilesTests, ListsTheChangesOfTheStatusItself) {
    RepositoryStatus status;
    status.changes = {change("both.txt", modified, modified), change("dir/new.txt", added, unmodified),
                      change("u.txt", unmodified, untracked)};
    // Copying a status shares its change array until one of the copies is written to. The file set
    // is built from the copy, yet its elements are expected at addresses taken from the first
    // status.
    const RepositoryStatus snapshotCopy = status;
    const WorkingCopyFiles files = WorkingCopyFiles::build(snapshotCopy);
    const WorktreeChange* first = status.changes.data();
    EXPECT_EQ(&files.staged[0], first);
    EXPECT_EQ(&files.staged[1], first + 1);
    EXPECT_EQ(&files.unstaged[0], first);
    // u.txt is the third change of the status but the second unstaged row, so the index within a
    // side differs from the index in the array.
    EXPECT_EQ(&files.unstaged[1], first + 2);
    EXPECT_EQ(files.changeFor(path("dir/new.txt")), first + 1);

    // A status changed afterwards has an array of its own; the file set keeps listing the old one.
    status.changes[0].worktreeStatus = unmodified;
    EXPECT_NE(status.changes.data(), first);
    EXPECT_EQ(files.unstaged[0].worktreeStatus, modified);
    EXPECT_EQ(files.unstaged.size(), 2U);
}

// Folder names are cut at each slash byte with nothing normalised. "/root.txt" lies in the folder
// "", "a//b" lies in "a" and in "a/", and "top" has no slash and therefore no folder.
TEST(WorkingCopyFilesTests, CountsFoldersByBytesWithEmptyComponents) {
    RepositoryStatus status;
    status.changes = {change("/root.txt", unmodified, modified), change("a//b", unmodified, modified),
                      change("top", unmodified, modified)};
    const WorkingCopyFiles files = WorkingCopyFiles::build(status);
    EXPECT_EQ(folderCount(files, "", false), 1);
    EXPECT_EQ(folderCount(files, "a", false), 1);
    EXPECT_EQ(folderCount(files, "a/", false), 1);
    // The three entries are "", "a" and "a/". A file at the top level must not add to "", which
    // here stands for the part before a leading slash.
    EXPECT_EQ(files.directoryCounts.size(), 3U);
}

// For the staged side the list grows as old.txt, dir/new.txt, then copy.txt, then moved.txt. A
// rename puts its source before its own path, a copy leaves its source out because that file is
// not changed, and the source of the last rename, dir/new.txt, is already listed and is not
// repeated.
TEST(WorkingCopyFilesTests, SectionPathsNameRenameSourcesFirstAndOnce) {
    WorktreeChange rename = change("dir/new.txt", renamed, unmodified);
    rename.originalPath = path("old.txt");
    WorktreeChange copy = change("copy.txt", copied, unmodified);
    copy.originalPath = path("source.txt");
    WorktreeChange renameOfListed = change("moved.txt", renamed, unmodified);
    renameOfListed.originalPath = path("dir/new.txt");
    RepositoryStatus status;
    status.changes = {rename, copy, renameOfListed, change("dir/new.txt", unmodified, modified)};
    const WorkingCopyFiles files = WorkingCopyFiles::build(status);

    EXPECT_EQ(files.sectionPaths(true), (std::vector<RepositoryPath>{path("old.txt"), path("dir/new.txt"),
                                                                     path("copy.txt"), path("moved.txt")}));
    EXPECT_EQ(files.sectionPaths(false), (std::vector<RepositoryPath>{path("dir/new.txt")}));
    // Folder counts go by a row's own path. The rename from dir/new.txt to moved.txt therefore
    // adds nothing to dir, and the count stays at one.
    EXPECT_EQ(folderCount(files, "dir", true), 1);
    EXPECT_TRUE(WorkingCopyFiles{}.sectionPaths(true).empty());
}

TEST(WorkingCopyFilesTests, SelectionIdentityNamesTheSideAndKeepsRawBytes) {
    const ChangeSelection staged = row("a.txt", true);
    const ChangeSelection unstaged = row("a.txt", false);
    EXPECT_EQ(staged.id(), "index:a.txt");
    EXPECT_EQ(unstaged.id(), "worktree:a.txt");
    EXPECT_NE(staged, unstaged);
    // The third row equals the first, so two elements remain; this needs the hash and the equality
    // of rows to agree.
    EXPECT_EQ((std::unordered_set<ChangeSelection>{staged, unstaged, row("a.txt", true)}.size()), 2U);

    // The byte 0xFF cannot occur in UTF-8. The identity shows U+FFFD in its place, written as EF
    // BF BD, while the path keeps the raw byte, so the path and not the identity must be used to
    // name the file.
    const ChangeSelection invalid = row("bad\xff.txt", false);
    EXPECT_EQ(invalid.id(), "worktree:bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(invalid.path.bytes, "bad\xff.txt");
}

TEST(WorkingCopyFilesTests, MatchingActionTitleNamesTheMove) {
    // The flag is the side the rows are on now, so `true` gives the title for taking them out of
    // the index. The count is shown even when it is zero.
    EXPECT_EQ(workingCopyMatchingActionTitle(true, 3), "Unstage Matching (3)");
    EXPECT_EQ(workingCopyMatchingActionTitle(false, 0), "Stage Matching (0)");
}

} // namespace working_copy_files_tests
} // namespace vandrel
