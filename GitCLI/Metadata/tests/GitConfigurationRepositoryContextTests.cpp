/*
 * Checks the repository context against real repositories and hand-written metadata in temporary
 * folders. The tests cover the folders found for each repository layout, the metadata files that
 * are accepted or refused, and the comparison of two contexts taken before and after a change.
 * Refusals go through failsAsInvalidMetadata, which accepts only the exact metadata failure, so an
 * error of another kind cannot pass for one.
 */
#include "GitCLI/Metadata/GitConfigurationRepositoryContext.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_configuration_repository_context_tests {

using Context = GitConfigurationRepositoryContext;
using testing::TemporaryRepository;

FileURL folderURL(const std::filesystem::path& path) {
    // The final "/" makes this a directory URL, the form the context's folders have.
    return FileURL::fromPath(path.string() + "/").value();
}

Context readContext(const std::filesystem::path& path) {
    return Context::read(folderURL(path));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next read sees the whole file. Binary mode keeps the bytes as given, which the size and
    // encoding cases depend on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// False when nothing is thrown or when a GitCommandFailure differs in request, exit status or
// message. Another exception type, MetadataChurn included, is not caught and fails the test.
bool failsAsInvalidMetadata(const std::function<void()>& action) {
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure == GitCommandFailure(GitRequest::configuration(), std::nullopt,
                                            std::string(repositoryMetadataConfigurationReadMessage));
    }
    return false;
}

TEST(GitConfigurationRepositoryContextTests, ReadsWorkTreeLinkedWorktreeAndBareRepositories) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "a\n", "First");
    const std::string root = repository.path().string();

    const Context main = readContext(repository.path());
    EXPECT_FALSE(main.isBare);
    EXPECT_EQ(directoryPath(main.gitDirectoryURL), root + "/.git");
    EXPECT_EQ(main.commonDirectoryURL, main.gitDirectoryURL);
    EXPECT_FALSE(main.gitFile.has_value());
    EXPECT_FALSE(main.commonFile.has_value());
    EXPECT_EQ(
        main.invocationArguments({"config", "--list"}),
        (std::vector<std::string>{"--git-dir=" + root + "/.git", "--work-tree=" + root, "config", "--list"}));
    // Equality includes the folders' times, so this also shows that reading a context does not
    // alter them.
    EXPECT_EQ(main, readContext(repository.path()));

    const std::filesystem::path worktree = repository.addWorktree("linked", "topic");
    const Context linked = readContext(worktree);
    EXPECT_TRUE(linked.gitFile.has_value());
    EXPECT_TRUE(linked.commonFile.has_value());
    EXPECT_EQ(directoryPath(linked.gitDirectoryURL), root + "/.git/worktrees/linked");
    EXPECT_EQ(linked.commonDirectoryURL, main.gitDirectoryURL);
    // Only the inode is compared: `main` was read before the worktree was added, and adding it
    // puts an entry into ".git", which moves that folder's times.
    EXPECT_EQ(linked.commonIdentity.inode, main.gitIdentity.inode);

    const TemporaryRepository bare = TemporaryRepository::createBare();
    const Context bareContext = readContext(bare.path());
    EXPECT_TRUE(bareContext.isBare);
    // A bare repository is its own Git directory and has no work tree, so a single option goes in
    // front.
    EXPECT_EQ(bareContext.invocationArguments({"config"}),
              (std::vector<std::string>{"--git-dir=" + bare.path().string(), "config"}));

    // A ".git" that links to a folder: Git is handed the link, the context holds where it leads.
    const testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "work");
    std::filesystem::create_directory_symlink(repository.path() / ".git", folder.path() / "work" / ".git");
    const Context throughLink = readContext(folder.path() / "work");
    EXPECT_EQ(throughLink.gitDirectoryURL, main.gitDirectoryURL);
    EXPECT_EQ(directoryPath(throughLink.invocationGitDirectoryURL),
              (folder.path() / "work" / ".git").string());
}

TEST(GitConfigurationRepositoryContextTests, RefusesMalformedMetadataFiles) {
    // Upper case on purpose: a detached HEAD is to be accepted in either case.
    const std::string objectID(40, 'A');
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& root, const std::filesystem::path& gitDirectory)>
            change;
        // Whether the context can still be read after the change.
        bool valid;
    };
    // Each change spoils or replaces one file of an otherwise good repository, so a refusal can be
    // traced to that file. The "commondir" cases leave HEAD as it was created.
    const std::vector<Case> cases = {
        {"symbolic HEAD", [](auto&, auto& git) { writeFile(git / "HEAD", "ref: refs/heads/main\n"); }, true},
        {"detached upper-case HEAD", [&](auto&, auto& git) { writeFile(git / "HEAD", objectID + "\n"); },
         true},
        {"64-digit HEAD", [](auto&, auto& git) { writeFile(git / "HEAD", std::string(64, 'f')); }, true},
        {"39-digit HEAD", [](auto&, auto& git) { writeFile(git / "HEAD", std::string(39, 'a')); }, false},
        {"HEAD naming a..b", [](auto&, auto& git) { writeFile(git / "HEAD", "ref: refs/heads/a..b\n"); },
         false},
        {"empty HEAD", [](auto&, auto& git) { writeFile(git / "HEAD", ""); }, false},
        {"HEAD at the size limit",
         [](auto&, auto& git) {
             // "ref: refs/heads/main" has 20 bytes, and 20 + 65,516 makes 65,536, the largest size
             // accepted. The padding is line breaks, so the reference itself stays valid.
             writeFile(git / "HEAD", "ref: refs/heads/main" + std::string(65'516, '\n'));
         },
         true},
        {"HEAD past the size limit",
         [](auto&, auto& git) {
             // One line break more gives 65,537 bytes, so size alone decides between this case and
             // the one before.
             writeFile(git / "HEAD", "ref: refs/heads/main" + std::string(65'517, '\n'));
         },
         false},
        {"non-UTF-8 HEAD", [](auto&, auto& git) { writeFile(git / "HEAD", "ref: refs/heads/\xff\n"); },
         false},
        {"commondir with a line break inside",
         [](auto&, auto& git) { writeFile(git / "commondir", "../\n..\n"); }, false},
        {"commondir of line breaks only", [](auto&, auto& git) { writeFile(git / "commondir", "\n\n"); },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new repository for each case keeps one change from affecting the next.
        const TemporaryRepository repository = TemporaryRepository::create();
        testCase.change(repository.path(), repository.gitDirectory());
        const bool failed =
            failsAsInvalidMetadata([&] { static_cast<void>(readContext(repository.path())); });
        EXPECT_EQ(failed, !testCase.valid);
    }
}

TEST(GitConfigurationRepositoryContextTests, FollowsOnlyWellFormedGitdirFilesAndBareFolders) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path work = folder.path() / "work";
    std::filesystem::create_directory(work);
    // "gitdir: " is relative to the folder holding the file, and standardised.
    const std::filesystem::path relative =
        std::filesystem::relative(repository.gitDirectory(), folder.path());
    // `relative` starts from the outer folder, but the file lies one level deeper in "work", hence
    // the additional "../".
    writeFile(work / ".git", "gitdir: ../" + relative.string() + "\n");
    const Context separate = readContext(work);
    EXPECT_EQ(directoryPath(separate.gitDirectoryURL), repository.gitDirectory().string());
    // With a ".git" file Git is handed the folder it names, not the file; the "../" parts are gone
    // by then.
    EXPECT_EQ(directoryPath(separate.invocationGitDirectoryURL), repository.gitDirectory().string());

    // The first text names an existing Git directory and lacks only the space after the colon; the
    // second has the prefix but no path.
    for (const std::string& text :
         {"gitdir:" + repository.gitDirectory().string() + "\n", std::string("gitdir: \n\n")}) {
        SCOPED_TRACE(text);
        writeFile(work / ".git", text);
        EXPECT_TRUE(failsAsInvalidMetadata([&] { static_cast<void>(readContext(work)); }));
    }

    const std::filesystem::path notRepository = folder.path() / "plain";
    std::filesystem::create_directory(notRepository);
    writeFile(notRepository / "HEAD", "ref: refs/heads/main\n");
    // HEAD alone does not make a folder a bare repository; once "objects" is added below, the same
    // folder is accepted.
    EXPECT_TRUE(failsAsInvalidMetadata([&] { static_cast<void>(readContext(notRepository)); }));
    std::filesystem::create_directory(notRepository / "objects");
    EXPECT_TRUE(readContext(notRepository).isBare);
    // An absent URL is refused with the same failure as bad metadata.
    EXPECT_TRUE(failsAsInvalidMetadata([&] { static_cast<void>(Context::read(std::nullopt)); }));
}

TEST(GitConfigurationRepositoryContextTests, TellsFolderChurnFromChangedMetadata) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const Context before = readContext(repository.path());
    EXPECT_NO_THROW(before.verifyUnchanged(readContext(repository.path())));

    // A new entry in the Git directory moves only the folder's times.
    writeFile(repository.gitDirectory() / "scratch", "x");
    const Context touched = readContext(repository.path());
    // Still the same repository by device and inode, although the two contexts are no longer
    // equal.
    EXPECT_TRUE(before.sharesIdentity(touched));
    try {
        before.verifyUnchanged(touched);
        // Reached only when verifyUnchanged returns; without it the test would pass in silence.
        ADD_FAILURE() << "churn was not reported";
    } catch (const GitConfigurationRead::MetadataChurn& churn) {
        // The anchor is the context from before the change, so a repeated read stays bound to the
        // state first examined.
        EXPECT_EQ(churn.anchor, before);
    }

    // HEAD rewritten with the same bytes is a different file state.
    const std::string head = repository.readFile(".git/HEAD");
    // Removing the file first means a new one is created instead of the old one being overwritten,
    // so its identity changes though its bytes do not.
    std::filesystem::remove(repository.gitDirectory() / "HEAD");
    writeFile(repository.gitDirectory() / "HEAD", head);
    const Context rewritten = readContext(repository.path());
    EXPECT_FALSE(touched.sharesIdentity(rewritten));
    // A changed metadata file gives the plain failure, not MetadataChurn, so it does not qualify
    // for a repeated read.
    EXPECT_TRUE(failsAsInvalidMetadata([&] { touched.verifyUnchanged(rewritten); }));
}

} // namespace git_configuration_repository_context_tests
} // namespace vandrel
