/*
 * Builds real repositories and hand-written ".git" files in temporary folders and checks which
 * folders RepositoryWatchRoots and RepositoryGitLayout resolve from them. The first test walks one
 * repository through its plain, linked-worktree, bare and symlinked forms, so its later checks
 * reuse the roots found at the start. The second feeds in broken metadata and expects
 * RepositoryGitLayout::Invalid, then one relative link that does resolve.
 */
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_watch_roots_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

FileURL url(const fs::path& path) {
    return FileURL::fromPath(path.native()).value();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    // The stream is a temporary, so it is flushed and closed at the semicolon and the bytes are on
    // disk before the caller resolves the folder.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RepositoryWatchRootsTests, ResolvesTheFoldersOfRepositoriesWorktreesAndBareRepositories) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("file", "x", "first");
    const fs::path gitDirectory = repository.path() / ".git";

    const auto roots = RepositoryWatchRoots::resolve(url(repository.path()));
    EXPECT_EQ(roots, (RepositoryWatchRoots{.worktreeURL = url(repository.path()),
                                           .gitDirectoryURL = url(gitDirectory),
                                           .commonDirectoryURL = url(gitDirectory)}));
    // The Git directory and the common directory are the same folder here, so three roots give two
    // watched paths.
    EXPECT_EQ(roots.watchedPaths(),
              (std::vector<std::string>{repository.path().native(), gitDirectory.native()}));

    const fs::path worktree = repository.addWorktree("linked", "side");
    const auto linked = RepositoryWatchRoots::resolve(url(worktree));
    EXPECT_EQ(linked.gitDirectoryURL, url(gitDirectory / "worktrees" / "linked"));
    EXPECT_EQ(linked.commonDirectoryURL, url(gitDirectory));
    // A linked worktree keeps its own Git directory under the main one, so none of the three roots
    // coincide and all are watched.
    EXPECT_EQ(linked.watchedPaths().size(), 3U);

    const auto bare = TemporaryRepository::createBare();
    const auto bareRoots = RepositoryWatchRoots::resolve(url(bare.path()));
    EXPECT_EQ(bareRoots.gitDirectoryURL, url(bare.path()));
    // In a bare repository the roots collapse into the repository folder itself, which must be
    // listed once.
    EXPECT_EQ(bareRoots.watchedPaths(), std::vector<std::string>{bare.path().native()});

    // Reached through a symbolic link and dot segments, the roots are still the real folders.
    fs::create_directory_symlink(repository.path(), repository.temporaryFolder() / "alias");
    // No folder named "sub" is created, so "sub/.." has to cancel out without being looked up on
    // disk.
    const auto throughLink =
        RepositoryWatchRoots::resolve(url(repository.temporaryFolder() / "alias" / "." / "sub" / ".."));
    EXPECT_EQ(throughLink, roots);

    const auto fallback = RepositoryWatchRoots::fallback(url(repository.temporaryFolder() / "alias"));
    EXPECT_EQ(fallback.worktreeURL, url(repository.path()));
    EXPECT_EQ(fallback.watchedPaths(), std::vector<std::string>{repository.path().native()});
}

TEST(RepositoryWatchRootsTests, RefusesFoldersWithoutValidGitMetadata) {
    const TemporaryFolder folder;
    const fs::path target = folder.path() / "target";
    fs::create_directory(target);
    // Each content breaks one rule. The NUL case passes its length, 8 bytes for "gitdir: " plus 3
    // for a, NUL and b, because a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> gitFiles = {
        {"no gitdir line", "nonsense\n"},
        {"an empty gitdir", "gitdir: \n"},
        {"two lines", "gitdir: " + target.native() + "\nmore\n"},
        {"a NUL byte", std::string("gitdir: a\0b", 11)},
        {"invalid UTF-8", "gitdir: \xFF\n"},
    };
    for (const auto& [name, content] : gitFiles) {
        const fs::path repository = folder.path() / "repository";
        // Starting from an empty folder keeps one case's ".git" from reaching the next.
        fs::remove_all(repository);
        fs::create_directory(repository);
        writeFile(repository / ".git", content);
        EXPECT_THROW(RepositoryWatchRoots::resolve(url(repository)), RepositoryGitLayout::Invalid) << name;
    }

    EXPECT_THROW(RepositoryWatchRoots::resolve(url(target)), RepositoryGitLayout::Invalid)
        << "a plain folder";

    // A ".git" file naming its Git directory relative to the folder, and an empty "commondir".
    const fs::path repository = folder.path() / "relative";
    fs::create_directories(repository);
    // The link is taken from the folder holding ".git", so relative/../target becomes target, and
    // the trailing CRLF is not part of the path.
    writeFile(repository / ".git", "gitdir: ../target\r\n");
    const auto layout = RepositoryGitLayout::resolve(url(repository));
    EXPECT_EQ(layout.gitDirectoryURL, url(target));
    EXPECT_EQ(layout.commonDirectoryURL, url(target));
    // While "commondir" is absent the common directory equals the Git directory; once it exists it
    // must name a folder.
    writeFile(target / "commondir", "\n");
    EXPECT_THROW(RepositoryGitLayout::resolve(url(repository)), RepositoryGitLayout::Invalid)
        << "an empty commondir";
}

} // namespace repository_watch_roots_tests
} // namespace vandrel
