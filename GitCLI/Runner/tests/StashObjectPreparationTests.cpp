#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "GitCLI/Runner/StashObjectPreparation.hpp"
#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace stash_object_preparation_tests {

using namespace preparation_testing;

GitConfigurationEntry setting(std::string key, std::string value) {
    return GitConfigurationEntry{.key = std::move(key),
                                 .value = std::move(value),
                                 .scope = GitConfigurationEntry::Scope::local,
                                 .origin = "file:.git/config"};
}

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// A repository with a staged and a further unstaged change of tracked.txt and an untracked file, and
// the preparation that saves them, its blobs written beforehand as the stash workflow does.
struct StashScene {
    FormatRepository repository;
    std::string head;
    StashObjectPreparation preparation;

    StashScene(std::string_view format, bool withUntracked, std::string message = "On main: wip")
        : repository(format), head(repository.revParse("HEAD")) {
        const auto blob = [&](std::string_view content) {
            return GitObjectID{
                testing::trimmedLine(repository.git({"hash-object", "-w", "--stdin"}, content))};
        };
        std::ofstream(repository.path / "tracked.txt") << "staged\n";
        repository.git({"add", "tracked.txt"});
        std::ofstream(repository.path / "tracked.txt") << "worktree\n";
        std::ofstream(repository.path / "untracked.txt") << "new\n";
        preparation = StashObjectPreparation{
            .head = GitObjectID{head},
            .indexEntries =
                {{.path = path("tracked.txt"), .mode = "100644", .objectID = blob("staged\n"), .stage = 0}},
            .trackedPaths = {path("tracked.txt")},
            .untrackedPaths = {},
            .worktreeEntries =
                {{.path = path("tracked.txt"), .mode = "100644", .objectID = blob("worktree\n"), .stage = 0}},
            .untrackedEntries = {},
            .message = std::move(message)};
        if (withUntracked) {
            preparation.untrackedPaths = {path("untracked.txt")};
            preparation.untrackedEntries = {
                {.path = path("untracked.txt"), .mode = "100755", .objectID = blob("new\n"), .stage = 0}};
        }
    }

    std::filesystem::path indexFile() const { return repository.path / ".git" / "index"; }

    GitResponse prepare(GitCLIExecutor executor) const {
        return executor.execute(
            GitRequest::stashOperation(StashGitOperation{StashGitOperation::PrepareObjects{preparation}}),
            url(repository.path), systemGit(), {});
    }

    // The raw commit object: its header lines and, after the empty line, the message as stored.
    std::string commitObject(const GitObjectID& commit) const {
        return repository.git({"cat-file", "commit", commit.text()});
    }
    std::string parentsOf(const GitObjectID& commit) const {
        return testing::trimmedLine(repository.git({"rev-list", "--parents", "-n", "1", commit.text()}));
    }
};

std::string messageOf(const std::string& commitObject) {
    return commitObject.substr(commitObject.find("\n\n") + 2);
}

TEST(StashObjectPreparationTests, BuildsTheStashCommitsInAPrivateIndexInBothObjectFormats) {
    for (const std::string_view format : {"sha1", "sha256"}) {
        const ScopedTemporaryDirectory temporary;
        const StashScene scene(format, true);
        const std::string indexBefore = fileContents(scene.indexFile());
        const std::string referencesBefore = scene.repository.git({"for-each-ref"});

        const GitResponse answer = scene.prepare(executorFor(environmentOf(scene.repository.host)));

        const StashPreparedObjects objects = std::get<GitResponse::StashObjects>(answer.value()).objects;
        ASSERT_TRUE(objects.untracked) << format;
        EXPECT_EQ(objects.worktree.text().size(), scene.head.size());
        const std::string shortHead = scene.head.substr(0, 8);
        EXPECT_EQ(scene.parentsOf(objects.index), objects.index.text() + " " + scene.head);
        EXPECT_EQ(scene.parentsOf(*objects.untracked), objects.untracked->text());
        EXPECT_EQ(scene.parentsOf(objects.worktree), objects.worktree.text() + " " + scene.head + " " +
                                                         objects.index.text() + " " +
                                                         objects.untracked->text());
        EXPECT_EQ(messageOf(scene.commitObject(objects.index)), "index on " + shortHead + "\n");
        EXPECT_EQ(messageOf(scene.commitObject(*objects.untracked)),
                  "untracked files on " + shortHead + "\n");
        EXPECT_EQ(messageOf(scene.commitObject(objects.worktree)), "On main: wip\n");

        EXPECT_EQ(scene.repository.git({"show", objects.index.text() + ":tracked.txt"}), "staged\n");
        EXPECT_EQ(scene.repository.git({"show", objects.index.text() + ":other.txt"}), "other\n");
        EXPECT_EQ(scene.repository.git({"show", objects.worktree.text() + ":tracked.txt"}), "worktree\n");
        EXPECT_EQ(scene.repository.git({"ls-tree", "--name-only", objects.worktree.text()}),
                  "other.txt\ntracked.txt\n");
        EXPECT_EQ(scene.repository.git({"ls-tree", objects.untracked->text()}).substr(0, 12), "100755 blob ");
        EXPECT_EQ(scene.repository.git({"ls-tree", "--name-only", objects.untracked->text()}),
                  "untracked.txt\n");

        EXPECT_EQ(fileContents(scene.indexFile()), indexBefore) << format;
        EXPECT_EQ(scene.repository.git({"for-each-ref"}), referencesBefore);
        EXPECT_TRUE(temporary.holdsNoPrivateStore()) << format;
    }
}

TEST(StashObjectPreparationTests, TrackedOnlyStashHasTwoParentsAndExactlyOneAddedLineFeed) {
    const ScopedTemporaryDirectory temporary;
    const StashScene scene("sha1", false, "wip\n");
    const GitResponse answer = scene.prepare(executorFor(environmentOf(scene.repository.host)));
    const StashPreparedObjects objects = std::get<GitResponse::StashObjects>(answer.value()).objects;
    EXPECT_EQ(objects.untracked, std::nullopt);
    EXPECT_EQ(scene.parentsOf(objects.worktree),
              objects.worktree.text() + " " + scene.head + " " + objects.index.text());
    EXPECT_EQ(messageOf(scene.commitObject(objects.worktree)), "wip\n\n");
    EXPECT_TRUE(temporary.holdsNoPrivateStore());
}

TEST(StashObjectPreparationTests, UntrackedOnlyStashKeepsTheHeadTreeForIndexAndWorktree) {
    const ScopedTemporaryDirectory temporary;
    StashScene scene("sha256", true);
    scene.preparation.trackedPaths.clear();
    scene.preparation.indexEntries.clear();
    scene.preparation.worktreeEntries.clear();
    const GitResponse answer = scene.prepare(executorFor(environmentOf(scene.repository.host)));
    const StashPreparedObjects objects = std::get<GitResponse::StashObjects>(answer.value()).objects;
    const std::string headTree = scene.repository.revParse(scene.head + "^{tree}");
    EXPECT_EQ(scene.repository.revParse(objects.index.text() + "^{tree}"), headTree);
    EXPECT_EQ(scene.repository.revParse(objects.worktree.text() + "^{tree}"), headTree);
    ASSERT_TRUE(objects.untracked);
    EXPECT_EQ(scene.parentsOf(objects.worktree).size(), 4 * (scene.head.size() + 1) - 1);
}

TEST(StashObjectPreparationTests, CommitsWithTheFallbackIdentityOnlyWhereNoneIsConfiguredOrInherited) {
    using namespace PrivateStashPreparation;
    const std::string name(fallbackName), email(fallbackEmail);
    ProcessEnvironment empty;
    ProcessEnvironment committerEmailPresent;
    committerEmailPresent.set("GIT_COMMITTER_EMAIL", "");
    using Fallback = std::map<std::string, std::string>;
    const Fallback everything{{"GIT_AUTHOR_NAME", name},
                              {"GIT_COMMITTER_NAME", name},
                              {"GIT_AUTHOR_EMAIL", email},
                              {"GIT_COMMITTER_EMAIL", email}};
    struct Case {
        std::vector<GitConfigurationEntry> configuration;
        const ProcessEnvironment* inherited;
        Fallback expected;
    };
    const std::vector<Case> cases = {
        {{}, &empty, everything},
        {{setting("user.name", "Ada"), setting("user.email", "ada@example.invalid")}, &empty, {}},
        {{setting("User.Name", "Ada")},
         &empty,
         {{"GIT_AUTHOR_EMAIL", email}, {"GIT_COMMITTER_EMAIL", email}}},
        // The role's own key wins even when empty.
        {{setting("author.name", ""), setting("user.name", "Ada"), setting("user.email", "a@b.invalid")},
         &empty,
         {{"GIT_AUTHOR_NAME", name}}},
        // The last of several entries counts.
        {{setting("user.name", "Ada"), setting("user.email", "a@b.invalid"), setting("user.email", "")},
         &empty,
         {{"GIT_AUTHOR_EMAIL", email}, {"GIT_COMMITTER_EMAIL", email}}},
        {{setting("user.name", ""), setting("user.name", "Ada"), setting("committer.email", "c@d.invalid"),
          setting("user.email", "")},
         &empty,
         {{"GIT_AUTHOR_EMAIL", email}}},
        // Present in this program's environment, even empty: left to Git.
        {{},
         &committerEmailPresent,
         {{"GIT_AUTHOR_NAME", name}, {"GIT_COMMITTER_NAME", name}, {"GIT_AUTHOR_EMAIL", email}}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(identityFallback(cases[index].configuration, *cases[index].inherited),
                  cases[index].expected)
            << "case " << index;
    }
}

TEST(StashObjectPreparationTests, CommitsWithTheFallbackIdentityThroughGit) {
    const ScopedTemporaryDirectory temporary;
    const StashScene scene("sha1", false);
    scene.repository.git({"config", "--unset", "user.name"});
    ProcessEnvironment environment = environmentOf(scene.repository.host);
    environment.remove("GIT_AUTHOR_NAME");
    environment.remove("GIT_COMMITTER_NAME");
    const GitResponse answer = scene.prepare(executorFor(environment));
    const StashPreparedObjects objects = std::get<GitResponse::StashObjects>(answer.value()).objects;
    const std::string commit = scene.commitObject(objects.worktree);
    EXPECT_NE(commit.find("\nauthor git stash <"), std::string::npos) << commit;
    EXPECT_NE(commit.find("\ncommitter git stash <"), std::string::npos) << commit;
}

TEST(StashObjectPreparationTests, FailureAtAnyStepLeavesNoPrivateIndexAndTheRepositoryIndexUnchanged) {
    const std::string missingObject = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        std::string_view name;
        void (*breakScene)(StashScene&, ProcessEnvironment&, const std::string&);
    };
    const std::vector<Case> cases = {
        {"configuration read",
         [](StashScene& scene, ProcessEnvironment&, const std::string&) {
             std::ofstream(scene.repository.path / ".git" / "config", std::ios::app) << "[broken\n";
         }},
        {"read-tree", [](StashScene& scene, ProcessEnvironment&,
                         const std::string& missing) { scene.preparation.head = GitObjectID{missing}; }},
        {"index write-tree",
         [](StashScene& scene, ProcessEnvironment&, const std::string& missing) {
             scene.preparation.indexEntries[0].objectID = GitObjectID{missing};
         }},
        {"commit-tree", [](StashScene&, ProcessEnvironment& environment,
                           const std::string&) { environment.set("GIT_COMMITTER_DATE", "not a date"); }},
        {"worktree write-tree",
         [](StashScene& scene, ProcessEnvironment&, const std::string& missing) {
             scene.preparation.worktreeEntries[0].objectID = GitObjectID{missing};
         }},
        {"untracked write-tree",
         [](StashScene& scene, ProcessEnvironment&, const std::string& missing) {
             scene.preparation.untrackedEntries[0].objectID = GitObjectID{missing};
         }},
    };
    for (const Case& test : cases) {
        const ScopedTemporaryDirectory temporary;
        StashScene scene("sha1", true);
        ProcessEnvironment environment = environmentOf(scene.repository.host);
        test.breakScene(scene, environment, missingObject);
        const std::string indexBefore = fileContents(scene.indexFile());
        EXPECT_THROW((void)scene.prepare(executorFor(environment)), GitCommandFailure) << test.name;
        EXPECT_TRUE(temporary.holdsNoPrivateStore()) << test.name;
        EXPECT_EQ(fileContents(scene.indexFile()), indexBefore) << test.name;
    }
}

TEST(StashObjectPreparationTests, RefusesWithoutStartingGit) {
    // A Git that cannot be started: any process would fail with another sentence.
    const GitBackendDescriptor missingGit =
        GitBackendDescriptor::makeSystem(url("/nonexistent/git"), {2, 45, 0}, false);
    GitCLIExecutor executor = executorFor(ProcessEnvironment{});
    const auto refusalOf = [&](const StashGitOperation& operation, const std::optional<FileURL>& where) {
        try {
            (void)executor.execute(GitRequest::stashOperation(operation), where, missingGit, {});
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.request, GitRequest::stashes());
            EXPECT_EQ(failure.exitCode, std::nullopt);
            return failure.message;
        }
        return std::string("no refusal");
    };
    const StashObjectPreparation preparation{.head = GitObjectID{std::string(40, 'a')},
                                             .indexEntries = {},
                                             .trackedPaths = {path("a")},
                                             .untrackedPaths = {},
                                             .worktreeEntries = {},
                                             .untrackedEntries = {},
                                             .message = "wip"};
    EXPECT_EQ(refusalOf(StashGitOperation{StashGitOperation::PrivateIndex{
                            StashPrivateIndexCommand{StashPrivateIndexCommand::WriteTree{}}}},
                        url("/tmp")),
              stashPrivateIndexCapabilityMessage);
    EXPECT_EQ(refusalOf(StashGitOperation{StashGitOperation::PrepareObjects{preparation}}, std::nullopt),
              PrivateStashPreparation::repositoryRequiredMessage);
    StashObjectPreparation nothing = preparation;
    nothing.trackedPaths.clear();
    EXPECT_EQ(refusalOf(StashGitOperation{StashGitOperation::PrepareObjects{nothing}}, url("/tmp")),
              stashNothingToSaveMessage);
}

} // namespace stash_object_preparation_tests
} // namespace vandrel
