/*
 * Checks how a worktree's Git directory is found and which branches and unfinished operations are
 * read from the files inside it. The tests write those files by hand, so they can produce states
 * and malformed texts without running the Git operations concerned. Three outcomes are kept apart
 * throughout: absent data gives an empty result, well-formed data is returned, and anything else
 * throws Invalid.
 */
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_git_layout_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

FileURL url(const fs::path& path) {
    return FileURL::fromPath(path.native()).value();
}

// Replaces any earlier content, which lets a test rewrite the same file case after case. Binary
// mode keeps the line ends exactly as given.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

GitReferenceName branch(std::string_view name) {
    return GitReferenceName::make("refs/heads/" + std::string(name)).value();
}

// Two ids of 40 hexadecimal digits, the length of a SHA-1 name. No such objects exist in the
// repositories: only the form of the text matters here.
const std::string objectA(40, 'a');
const std::string objectB(40, 'b');

TEST(RepositoryGitLayoutTests, MetadataFilesAreReadUpToTheirLimitAndOnlyAsRegularFiles) {
    const TemporaryFolder folder;
    const fs::path file = folder.path() / "metadata";
    writeFile(file, std::string(65'536, 'x'));
    // The limit is inclusive: 65,536 bytes are returned whole, while one more byte throws instead
    // of giving a shortened text.
    EXPECT_EQ(RepositoryGitLayout::readMetadataText(file, 65'536)->size(), 65'536u);
    writeFile(file, std::string(65'537, 'x'));
    EXPECT_THROW(RepositoryGitLayout::readMetadataText(file, 65'536), RepositoryGitLayout::Invalid);

    // A missing file is an ordinary answer, not an error, and so is a file whose parent directory
    // is missing.
    EXPECT_FALSE(RepositoryGitLayout::readMetadataText(folder.path() / "missing", 10));
    EXPECT_FALSE(RepositoryGitLayout::readMetadataText(folder.path() / "missing" / "below", 10));
    writeFile(file, "text\n");
    fs::create_symlink(file, folder.path() / "link");
    // The link leads to a regular file of 5 bytes, under the limit of 10, so the refusal can only
    // come from the link itself.
    EXPECT_THROW(RepositoryGitLayout::readMetadataText(folder.path() / "link", 10),
                 RepositoryGitLayout::Invalid);
    EXPECT_THROW(RepositoryGitLayout::readMetadataText(folder.path(), 10), RepositoryGitLayout::Invalid);
}

TEST(RepositoryGitLayoutTests, GitFilesFollowTheirOwnLineRules) {
    const TemporaryFolder folder;
    // An empty directory is enough as a target: resolve() accepts it without looking for Git's own
    // files in it.
    const fs::path target = folder.path() / "target";
    fs::create_directory(target);
    const fs::path repository = folder.path() / "repository";
    fs::create_directory(repository);

    // Unicode line ends around the path are trimmed; spaces and tabs belong to it.
    writeFile(repository / ".git", "gitdir: " + target.native() + "\u2028\f\r\n");
    EXPECT_EQ(RepositoryGitLayout::resolve(url(repository)).gitDirectoryURL, url(target));
    // The prefix must stand at the very start of the file, so a single leading space makes it
    // invalid.
    writeFile(repository / ".git", " gitdir: " + target.native() + "\n");
    EXPECT_THROW(RepositoryGitLayout::resolve(url(repository)), RepositoryGitLayout::Invalid);
    writeFile(repository / ".git", "gitdir: " + target.native() + " \n");
    // The trailing space stays in the path, so the result names a different directory. That
    // directory does not exist, yet resolve() still returns it.
    EXPECT_NE(RepositoryGitLayout::resolve(url(repository)).gitDirectoryURL, url(target));

    // A ".git" file reached through a symbolic link is refused; a linked ".git" directory is fine.
    fs::remove(repository / ".git");
    writeFile(folder.path() / "gitfile", "gitdir: " + target.native() + "\n");
    fs::create_symlink(folder.path() / "gitfile", repository / ".git");
    EXPECT_THROW(RepositoryGitLayout::resolve(url(repository)), RepositoryGitLayout::Invalid);
    // Removes only the link, so the target remains for the next step.
    fs::remove(repository / ".git");
    fs::create_directory_symlink(target, repository / ".git");
    // The result is the directory the link leads to, not the path of the link.
    EXPECT_EQ(RepositoryGitLayout::resolve(url(repository)).gitDirectoryURL, url(target));
}

TEST(RepositoryGitLayoutTests, ReservationsNameTheBranchesAWorktreeHoldsAndItsMarkers) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "x", "first");
    const fs::path gitDirectory = repository.path() / ".git";
    // The checked-out branch is handed in by the caller; reservations() adds to it what the files
    // in the Git directory name.
    const BranchDeletionWorktree worktree{
        .path = repository.path().native(), .head = std::nullopt, .branch = branch("main"), .isBare = false};

    const auto plain = RepositoryGitLayout::reservations(worktree);
    EXPECT_EQ(plain.branches, std::vector<GitReferenceName>{branch("main")});
    EXPECT_TRUE(plain.operationMarkers.empty());

    // The files name topic, main, zeta and alpha. BISECT_START holds a short name, while the
    // rebase files use full reference names. In update-refs a record is a reference line followed
    // by two id lines, and blank lines between records are skipped.
    writeFile(gitDirectory / "rebase-merge" / "head-name", "refs/heads/topic\n");
    writeFile(gitDirectory / "BISECT_START", "main\n");
    writeFile(gitDirectory / "MERGE_HEAD", objectA + "\n");
    writeFile(gitDirectory / "rebase-merge" / "update-refs", "refs/heads/zeta\n" + objectA + "\n" + objectB +
                                                                 "\n\n\nrefs/heads/alpha\n" + objectB + "\n" +
                                                                 objectA + "\n");
    const auto rebasing = RepositoryGitLayout::reservations(worktree);
    // Sorted and without duplicates: main comes from both the worktree and BISECT_START but is
    // listed once.
    EXPECT_EQ(rebasing.branches, (std::vector<GitReferenceName>{branch("alpha"), branch("main"),
                                                                branch("topic"), branch("zeta")}));
    // The markers have a fixed order of their own, neither alphabetical nor the order in which the
    // files were written.
    EXPECT_EQ(rebasing.operationMarkers,
              (std::vector<std::string>{"MERGE_HEAD", "rebase-merge", "BISECT_START"}));

    // What Git writes in place of a branch adds nothing; anything else is refused.
    for (const std::string& harmless : {std::string("detached HEAD\n"), objectA + "\n"}) {
        writeFile(gitDirectory / "rebase-merge" / "head-name", harmless);
        // Only topic came from head-name, so alpha, main and zeta remain.
        EXPECT_EQ(RepositoryGitLayout::reservations(worktree).branches.size(), 3u) << harmless;
    }
    // In turn: a bare HEAD as the rebased branch, a second record without its ids, a short name
    // where a full reference is needed, and an id that is too short.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"rebase-merge/head-name", "HEAD\n"},
        {"rebase-merge/update-refs", "refs/heads/a\n" + objectA + "\n" + objectB + "\nrefs/heads/b\n"},
        {"rebase-merge/update-refs", "topic\n" + objectA + "\n" + objectB + "\n"},
        {"rebase-merge/update-refs", "refs/heads/a\n" + objectA + "\nabc\n"},
    };
    for (const auto& [file, text] : refused) {
        // Both files are reset before each case, so that text left by the previous one cannot
        // cause the exception.
        writeFile(gitDirectory / "rebase-merge" / "head-name", "detached HEAD\n");
        writeFile(gitDirectory / "rebase-merge" / "update-refs", "");
        writeFile(gitDirectory / file, text);
        EXPECT_THROW(RepositoryGitLayout::reservations(worktree), RepositoryGitLayout::Invalid) << text;
    }

    // A bare worktree is not read at all, even at a path that holds nothing.
    const BranchDeletionWorktree bare{
        .path = "/nonexistent/bare.git", .head = std::nullopt, .branch = std::nullopt, .isBare = true};
    // The worktree comes back unchanged with empty lists, and the missing path raises no error.
    EXPECT_EQ(RepositoryGitLayout::reservations(bare),
              (RepositoryGitLayout::Reservations{.worktree = bare, .branches = {}, .operationMarkers = {}}));
}

TEST(RepositoryGitLayoutTests, ReservationsOfALinkedWorktreeReadItsOwnGitDirectory) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "x", "first");
    const fs::path linked = repository.addWorktree("linked", "side");
    // The linked worktree's ".git" is a file that points elsewhere, so the directory for the
    // marker is taken from resolve() instead of being built from the path.
    const auto layout = RepositoryGitLayout::resolve(url(linked));
    writeFile(fs::path(layout.gitDirectoryURL.path()) / "rebase-apply" / "head-name", "refs/heads/main\n");

    // No branch is given, so main in the result can only come from head-name. The branch side,
    // which is checked out there, is not listed either: reservations() does not look it up itself.
    const BranchDeletionWorktree worktree{
        .path = linked.native(), .head = std::nullopt, .branch = std::nullopt, .isBare = false};
    const auto reservations = RepositoryGitLayout::reservations(worktree);
    EXPECT_EQ(reservations.branches, std::vector<GitReferenceName>{branch("main")});
    EXPECT_EQ(reservations.operationMarkers, std::vector<std::string>{"rebase-apply"});
    // The main worktree's Git directory holds no marker of the linked one.
    const BranchDeletionWorktree main{
        .path = repository.path().native(), .head = std::nullopt, .branch = branch("main"), .isBare = false};
    EXPECT_TRUE(RepositoryGitLayout::reservations(main).operationMarkers.empty());
}

} // namespace repository_git_layout_tests
} // namespace vandrel
