/*
 * Checks the test support itself: that child processes are run faithfully, that repositories are
 * reproducible and shielded from the user's settings, and that temporary folders go away. The
 * RunProcess tests start small shell tools and compare exit status, signal and both output
 * streams. The repository tests build real repositories and mostly ask git about the result, so
 * files written directly are held to what git reads from them. The cleanup tests let objects end
 * in an inner block and then look at the disk.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vandrel::testing {
namespace temporary_repository_tests {

using ::testing::HasSubstr;
using namespace std::string_literals;

/// Sets environment variables of the test process and restores the previous values afterwards.
class ScopedEnvironment {
public:
    // The environment is shared by the whole process, so the new values also reach code on other
    // threads until this object ends.
    ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> variables) {
        for (const auto& [name, value] : variables) {
            const char* previous = std::getenv(name.c_str());
            // Copied at once, because the pointer from getenv may no longer be good after setenv.
            // nullopt marks a variable that was not set, so the destructor removes it instead of
            // leaving it empty.
            saved_.push_back({name, previous ? std::optional<std::string>(previous) : std::nullopt});
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, previous] : saved_) {
            if (previous) {
                ::setenv(name.c_str(), previous->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A copy would restore the old values a second time, perhaps over newer ones.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Wants all 40 digits of a SHA-1 ID in lower case, so an abbreviated ID fails.
bool isFullObjectID(const std::string& text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(RunProcess, ReportsExitStatusSignalAndBothStreams) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string standardInput;
        int exitCode;
        // A child killed by a signal is expected to have exit code 0 and the signal's number here,
        // so an exit code of 0 alone does not mean success.
        int signal;
        std::string standardOutput;
        std::string standardError;
    };
    // The `s` suffix keeps the bytes after a NUL: "a\0b\xff"s has four bytes, while the plain
    // literal converted to a string would end after "a".
    const std::vector<Case> cases = {
        {"exit status", {"sh", "-c", "exit 3"}, "", 3, 0, "", ""},
        {"signal", {"sh", "-c", "kill -TERM $$"}, "", 0, SIGTERM, "", ""},
        {"separate streams", {"sh", "-c", "printf out; printf err >&2"}, "", 0, 0, "out", "err"},
        {"stdin bytes with NUL", {"cat"}, "a\0b\xff"s, 0, 0, "a\0b\xff"s, ""},
        {"only the given environment", {"env"}, "", 0, 0, "ONLY=this\n", ""},
        {"arguments are not reparsed by a shell",
         {"printf", "%s|", "a b", "$HOME", "*"},
         "",
         0,
         0,
         "a b|$HOME|*|",
         ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The child's environment holds ONLY=this and no PATH, yet the programs are named without
        // a folder, so finding them must not depend on the variables passed in.
        const ProcessResult result =
            runProcess(testCase.arguments, {}, {"ONLY=this"}, testCase.standardInput);
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        EXPECT_EQ(result.signal, testCase.signal);
        EXPECT_EQ(result.standardOutput, testCase.standardOutput);
        EXPECT_EQ(result.standardError, testCase.standardError);
    }
}

TEST(RunProcess, DoesNotDeadlockWhenChildFillsStandardErrorBeforeReadingInput) {
    // Both sizes are far beyond a pipe's capacity: blocking on any one stream would hang.
    std::string input(4'000'000, 'i');
    // A NUL in the middle shows that the length, not a terminator, decides how much is passed on.
    input[123'456] = '\0';
    // The shell writes 3,000,000 bytes to standard error before `cat` reads any input, so a parent
    // that first wrote all its input would wait for the child while the child waited for it. PATH
    // is there for the shell's own search for `head` and `cat`.
    const ProcessResult result =
        runProcess({"sh", "-c", "head -c 3000000 /dev/zero >&2; cat"}, {}, {"PATH=/usr/bin:/bin"}, input);
    ASSERT_TRUE(result.succeeded()) << result.describeStatus();
    EXPECT_EQ(result.standardOutput, input);
    EXPECT_EQ(result.standardError, std::string(3'000'000, '\0'));
}

TEST(RunProcess, SurvivesChildThatExitsWithoutReadingItsInput) {
    // `true` ends without reading, so most of the input meets a closed pipe. Writing there raises
    // SIGPIPE, which would end the test program if it kept its default effect.
    const ProcessResult result = runProcess({"true"}, {}, {}, std::string(4'000'000, 'x'));
    EXPECT_TRUE(result.succeeded()) << result.describeStatus();
}

TEST(RunProcess, RunsInTheWorkingDirectoryAndFailsToStartMissingPrograms) {
    const TemporaryFolder folder;
    // The texts match because TemporaryFolder gives a canonical path; with a symbolic link in it,
    // `pwd` could print another name for the same folder.
    EXPECT_EQ(runProcess({"pwd"}, folder.path(), {}).standardOutput, folder.path().string() + "\n");
    // A program that cannot be started is an exception, unlike one that starts and fails, which is
    // reported in the result. A missing working directory counts as failing to start.
    EXPECT_THROW(runProcess({"vandrel-no-such-program"}, {}, {}), std::system_error);
    EXPECT_THROW(runProcess({"pwd"}, folder.path() / "missing", {}), std::system_error);
}

TEST(TemporaryRepository, CommitIDsAreFullAndReproducibleWithAdvancingDates) {
    // Each call works in a new folder and at a later real time, so equal IDs show that neither
    // gets into the commits or the tag.
    const auto build = [] {
        TemporaryRepository repository = TemporaryRepository::create();
        std::vector<std::string> objectIDs;
        objectIDs.push_back(repository.commitFile("README.md", "hello\n", "First"));
        // The tag object carries a date as well, so its ID repeats just because the clock is
        // fixed.
        repository.createTag("v1", "HEAD", "Release one");
        repository.createBranch("topic");
        repository.checkout("topic");
        objectIDs.push_back(repository.commitFile("src/a.txt", "a\n", "Second"));
        objectIDs.push_back(repository.commitEmpty("Third"));
        objectIDs.push_back(repository.revParse("refs/tags/v1"));
        // Newest first. The clock starts at 1700000000 and gains 60 per commit, so three commits
        // end at 1700000180; the tag, branch and checkout in between do not move it.
        EXPECT_EQ(repository.git({"log", "--format=%at %ct %an <%ae>"}),
                  "1700000180 1700000180 Vandrel Tester <tester@vandrel.invalid>\n"
                  "1700000120 1700000120 Vandrel Tester <tester@vandrel.invalid>\n"
                  "1700000060 1700000060 Vandrel Tester <tester@vandrel.invalid>\n");
        return objectIDs;
    };
    const std::vector<std::string> first = build();
    const std::vector<std::string> second = build();
    EXPECT_EQ(first, second);
    for (const std::string& objectID : first) {
        EXPECT_TRUE(isFullObjectID(objectID)) << objectID;
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[3]) << "v1 is an annotated tag, so it names a tag object, not the commit";
}

TEST(TemporaryRepository, StartsOnMainWithItsIdentityInTheRepositoryConfiguration) {
    const TemporaryRepository repository = TemporaryRepository::create();
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    // `--local` reads the repository's own configuration file, so an identity that came from
    // anywhere else would not satisfy this.
    EXPECT_EQ(repository.git({"config", "--local", "user.email"}), "tester@vandrel.invalid\n");
    EXPECT_EQ(repository.git({"rev-parse", "--absolute-git-dir"}), repository.gitDirectory().string() + "\n");
    EXPECT_FALSE(repository.isBare());

    const TemporaryRepository bare = TemporaryRepository::createBare();
    EXPECT_TRUE(bare.isBare());
    EXPECT_EQ(bare.git({"rev-parse", "--is-bare-repository"}), "true\n");
    EXPECT_EQ(bare.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    EXPECT_EQ(bare.gitDirectory(), bare.path());
}

TEST(TemporaryRepository, CommitsFileNamesThatAreNotUTF8AsExactBytes) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The byte E9 is an accented e in Latin-1, but followed by a dot it is not valid UTF-8.
    const std::string name = "dir/caf\xE9.txt";
    const std::string content = "binary\0\xff\xfe\n"s;
    repository.commitFile(name, content, "Latin-1 name");
    repository.commitFile("plain.txt", "x", "Plain name");

    // `-z` ends each name with a NUL and turns off quoting; without it git would by default print
    // the byte as an octal escape.
    EXPECT_EQ(repository.git({"ls-files", "-z"}), "dir/caf\xE9.txt\0plain.txt\0"s);
    EXPECT_EQ(repository.readFile(name), content);
    EXPECT_EQ(repository.git({"cat-file", "blob", "HEAD:" + name}), content);

    repository.removeFile(name);
    // The space in the first column says that the index still matches HEAD, and the D in the
    // second that the file is gone from the work tree: `removeFile` stages nothing.
    EXPECT_EQ(repository.git({"status", "--porcelain=v1", "-z"}), " D " + name + std::string(1, '\0'));
    // The path is refused before any folder is made or file opened, so nothing outside the
    // repository is touched.
    EXPECT_THROW(repository.writeFile("/etc/absolute", "x"), std::invalid_argument);
}

TEST(TemporaryRepository, BareRemoteReceivesCurrentBranchAsUpstream) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a", "First");
    repository.createBranch("feature");
    repository.checkout("feature");
    const std::string head = repository.commitFile("b.txt", "b", "Second");

    // Two branches exist by now, main and feature, so `publishAsFiles` counts 2 references,
    // declines, and a real `git push` does the work.
    const TemporaryRepository remote = repository.makeBareRemote();
    EXPECT_TRUE(remote.isBare());
    EXPECT_EQ(repository.git({"rev-parse", "--symbolic-full-name", "@{u}"}), "refs/remotes/origin/feature\n");
    // `@{u}` goes through the branch's configuration to the tracking reference, so this checks
    // both at once.
    EXPECT_EQ(repository.revParse("@{u}"), head);
    EXPECT_EQ(remote.revParse("refs/heads/feature"), head);
    EXPECT_EQ(remote.git({"symbolic-ref", "HEAD"}), "refs/heads/feature\n");
    EXPECT_EQ(repository.git({"remote", "get-url", "origin"}), remote.path().string() + "\n");
}

TEST(TemporaryRepository, AddsWorktreesForNewAndExistingBranches) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string head = repository.commitFile("a.txt", "a", "First");
    repository.createBranch("existing");

    // One branch is new and the other exists, so both ways through `addWorktree` are taken.
    const std::filesystem::path fresh = repository.addWorktree("fresh", "fresh-branch");
    const std::filesystem::path existing = repository.addWorktree("existing", "existing");

    for (const std::filesystem::path& worktree : {fresh, existing}) {
        // Two levels up from `<temporary folder>/worktrees/fresh` is the temporary folder.
        EXPECT_EQ(worktree.parent_path().parent_path(), repository.temporaryFolder());
        EXPECT_TRUE(std::filesystem::exists(worktree / "a.txt")) << worktree;
    }
    const std::string list = repository.git({"worktree", "list", "--porcelain"});
    // The lines for path, HEAD and branch follow one another in a record, so matching them as one
    // text ties the branch to its folder and commit.
    EXPECT_THAT(list, HasSubstr("worktree " + fresh.string() + "\nHEAD " + head +
                                "\nbranch refs/heads/fresh-branch\n"));
    EXPECT_THAT(list, HasSubstr("worktree " + existing.string() + "\nHEAD " + head +
                                "\nbranch refs/heads/existing\n"));
}

TEST(TemporaryRepository, RemovesEverythingOnDestructionIncludingReadOnlyFiles) {
    std::filesystem::path repositoryFolder;
    std::filesystem::path remoteFolder;
    {
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile("a.txt", "a", "First"); // git writes its objects read-only
        repository.addWorktree("second", "second");
        // The remote has a temporary folder of its own, hence the two paths to check afterwards.
        const TemporaryRepository remote = repository.makeBareRemote();
        // Copied, because the references these methods return end with the objects.
        repositoryFolder = repository.temporaryFolder();
        remoteFolder = remote.temporaryFolder();
        // Shows that there was something to remove; otherwise the checks after the block could
        // pass for a folder that was never filled.
        ASSERT_TRUE(std::filesystem::exists(repository.path() / ".git" / "objects"));
    }
    EXPECT_FALSE(std::filesystem::exists(repositoryFolder));
    EXPECT_FALSE(std::filesystem::exists(remoteFolder));

    std::filesystem::path folderPath;
    {
        const TemporaryFolder folder;
        folderPath = folder.path();
        std::filesystem::create_directories(folderPath / "locked" / "inner");
        // The unnamed stream is closed at the end of this statement, so the byte is on disk before
        // the permissions change.
        std::ofstream(folderPath / "locked" / "inner" / "file") << "x";
        // Locked from the inside outwards, since an ordinary user can reach nothing below `locked`
        // once it has no permissions.
        std::filesystem::permissions(folderPath / "locked" / "inner" / "file",
                                     std::filesystem::perms::owner_read);
        // Without write permission on `inner` its file cannot be deleted, and without any on
        // `locked` the contents cannot even be listed. Removal therefore has to give permissions
        // back on the way down.
        std::filesystem::permissions(folderPath / "locked" / "inner",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        std::filesystem::permissions(folderPath / "locked", std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(folderPath));
}

TEST(TemporaryFolder, MovedFolderIsRemovedOnlyByItsNewOwner) {
    std::optional<TemporaryFolder> owner;
    std::filesystem::path path;
    {
        TemporaryFolder original("vandrel-move");
        path = original.path();
        EXPECT_TRUE(path.is_absolute());
        EXPECT_THAT(path.filename().string(), ::testing::StartsWith("vandrel-move-"));
        // `original` still ends with this block, but its folder now belongs to `owner`, so its
        // destructor must leave it alone.
        owner.emplace(std::move(original));
    }
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(owner->path(), path);
    // Ends the owner here and not at the end of the test, so that the removal can be seen.
    owner.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TemporaryRepository, FailingGitThrowsWithCommandStatusAndStandardError) {
    const TemporaryRepository repository = TemporaryRepository::create();
    try {
        // No such name exists, so git ends with 128, its usual status for fatal errors.
        repository.revParse("no-such-branch");
        FAIL() << "expected GitCommandError";
    } catch (const GitCommandError& error) {
        EXPECT_THAT(error.what(), HasSubstr("git rev-parse --verify no-such-branch"));
        EXPECT_THAT(error.what(), HasSubstr(repository.path().string()));
        EXPECT_THAT(error.what(), HasSubstr("exit status 128"));
        EXPECT_THAT(error.what(), HasSubstr("fatal: Needed a single revision"));
        EXPECT_EQ(error.result().exitCode, 128);
    }

    // The same kind of failure comes back as a value, with git's message in it, where `git` would
    // throw.
    const ProcessResult result = repository.tryGit({"checkout", "nowhere"});
    EXPECT_FALSE(result.succeeded());
    EXPECT_THAT(result.standardError, HasSubstr("nowhere"));
}

TEST(TemporaryRepository, InheritedGitVariablesAndConfigurationDoNotReachGit) {
    TemporaryRepository intruder = TemporaryRepository::create();
    const std::string intruderHead = intruder.commitFile("intruder.txt", "x", "Intruder");
    const TemporaryFolder developerHome;
    const std::string leakedConfiguration = "[vandrel]\n\tleaked = yes\n[user]\n\tname = Intruder\n";
    // The same settings go to both places where git looks for a user's configuration: .gitconfig
    // in HOME and git/config in XDG_CONFIG_HOME.
    std::ofstream(developerHome.path() / ".gitconfig") << leakedConfiguration;
    std::filesystem::create_directories(developerHome.path() / "xdg" / "git");
    std::ofstream(developerHome.path() / "xdg" / "git" / "config") << leakedConfiguration;

    // Any of these would show if it reached git: the first four redirect it to another repository,
    // index or object store, the GIT_CONFIG ones set vandrel.leaked or name the leaking file, and
    // the date would replace the fixed clock. They stay in force to the end of the test.
    const ScopedEnvironment environment{
        {"GIT_DIR", intruder.gitDirectory().string()},
        {"GIT_WORK_TREE", intruder.path().string()},
        {"GIT_INDEX_FILE", (developerHome.path() / "index").string()},
        {"GIT_OBJECT_DIRECTORY", (developerHome.path() / "objects").string()},
        {"GIT_CONFIG_PARAMETERS", "'vandrel.leaked'='yes'"},
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_CONFIG_KEY_0", "vandrel.leaked"},
        {"GIT_CONFIG_VALUE_0", "yes"},
        {"GIT_CONFIG_GLOBAL", (developerHome.path() / ".gitconfig").string()},
        {"HOME", developerHome.path().string()},
        {"XDG_CONFIG_HOME", (developerHome.path() / "xdg").string()},
        {"GIT_AUTHOR_DATE", "@1 +0000"},
        {"LC_ALL", "de_DE.UTF-8"},
    };
    // The cached `git init` files may stem from an earlier test in the same program, so it is the
    // commands below that are sure to run under these variables.
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string head = repository.commitFile("mine.txt", "mine", "Mine");

    EXPECT_EQ(repository.git({"rev-parse", "--absolute-git-dir"}), repository.gitDirectory().string() + "\n");
    EXPECT_EQ(repository.git({"ls-files"}), "mine.txt\n");
    // 1700000060 is the fixed clock after one commit; a leaked date would give 1, and a leaked
    // configuration could give the name Intruder.
    EXPECT_EQ(repository.git({"log", "-1", "--format=%an %at"}), "Vandrel Tester 1700000060\n");
    const ProcessResult leaked = repository.tryGit({"config", "--get", "vandrel.leaked"});
    // `git config --get` ends with 1 when the key is not set; a leak would give 0 and print "yes".
    EXPECT_EQ(leaked.exitCode, 1) << leaked.standardOutput;
    // With a leaked GIT_DIR the commit would have landed in the other repository and moved its
    // branch.
    EXPECT_EQ(intruder.headObjectID(), intruderHead);
    EXPECT_NE(head, intruderHead);
}

} // namespace temporary_repository_tests
} // namespace vandrel::testing
