#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <filesystem>
#include <gtest/gtest.h>

// The command tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace pipeline_mutations_tests {

using namespace std::chrono_literals;
using testing::TemporaryRepository;
using C = RepositoryCommand;

FileURL url(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// The repository's isolated configuration, identity and clock, applied over this process's environment.
ProcessEnvironment environmentOf(const TemporaryRepository& repository) {
    ProcessEnvironment environment = ProcessEnvironment::capture();
    for (const std::string& entry : repository.gitEnvironment()) {
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    // Identity variables would outrank the identity a commit command names; the sandbox's configuration
    // still gives every other commit the test identity.
    for (const char* name :
         {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"}) {
        environment.remove(name);
    }
    return environment;
}

class Pipeline {
public:
    explicit Pipeline(const TemporaryRepository& repository)
        : repository_(repository),
          executor_(GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                        .maximumCollectedOutputBytes = 134'217'728,
                                        .automaticFetchTimeout = 120s},
                    {}, environmentOf(repository)) {}

    GitResponse run(RepositoryCommand::Value command) {
        return executor_.execute(
            GitRequest::command(RepositoryCommand(std::move(command))), url(repository_.path()),
            GitBackendDescriptor::makeSystem(url("/usr/bin/git"), {2, 39, 0}, false), {});
    }

private:
    const TemporaryRepository& repository_;
    GitCLIExecutor executor_;
};

GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

TEST(PipelineMutations, WorkingTreeIndexAndCommitsTakeEffect) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("a.txt", "one\n", "first");
    Pipeline pipeline(repository);
    const auto path = RepositoryPath::fromBytes("a.txt");

    repository.writeFile("a.txt", "one\ntwo\n");
    EXPECT_EQ(pipeline.run(C::Stage{{path}}), GitResponse::completed());
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    pipeline.run(C::Unstage{{path}});
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "");
    pipeline.run(C::Discard{{path}});
    EXPECT_EQ(repository.readFile("a.txt"), "one\n");

    const std::string patch = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1,2 @@\n one\n+patched\n";
    pipeline.run(C::ApplyPatch{.selection = {.patch = patch}, .cached = true});
    EXPECT_EQ(repository.git({"show", ":a.txt"}), "one\npatched\n");
    EXPECT_EQ(repository.readFile("a.txt"), "one\n");

    pipeline.run(
        C::Commit{.message = "second",
                  .identity = GitIdentity{.name = "Other Person", .email = "other@example.invalid"}});
    EXPECT_EQ(repository.git({"log", "-1", "--format=%an <%ae> %s"}),
              "Other Person <other@example.invalid> second\n");
    pipeline.run(C::Commit{.message = "second, amended", .amend = true});
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "second, amended\nfirst\n");
    repository.git({"checkout", "--", "a.txt"});

    pipeline.run(C::CreateBranch{.name = "topic", .startPoint = first, .checkout = true});
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "topic\n");
    EXPECT_EQ(repository.headObjectID(), first);
    pipeline.run(C::Checkout{.reference = "main"});
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "main\n");
    pipeline.run(C::CreateTag{.name = "v1", .message = "release"});
    EXPECT_EQ(repository.git({"cat-file", "-t", "v1"}), "tag\n");

    repository.checkout("topic");
    const std::string topic = repository.commitFile("b.txt", "b\n", "topic work");
    repository.checkout("main");
    const std::string mainHead = repository.headObjectID();
    pipeline.run(C::StartMerge{.target = {.destinationReference = reference("refs/heads/main"),
                                          .expectedHEADObjectID = id(mainHead),
                                          .incomingReference = reference("refs/heads/topic"),
                                          .incomingReferenceObjectID = id(topic),
                                          .incomingCommitObjectID = id(topic)},
                               .mode = MergeMode::alwaysCreateCommit,
                               .message = "Merge topic exactly"});
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s%n%P"}),
              "Merge topic exactly\n" + mainHead + " " + topic + "\n");
}

TEST(PipelineMutations, AppliesAZeroContextPatchWhereItsLineBelongs) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("f", "one\ntwo\nthree\n", "first");
    repository.writeFile("f", "one\nnew\ntwo\nthree\nlast\n");
    const std::string patch = repository.git({"diff", "--unified=0"});
    repository.git({"checkout", "--", "f"});
    Pipeline pipeline(repository);

    pipeline.run(C::ApplyPatch{.selection = {.patch = patch}, .cached = false});
    EXPECT_EQ(repository.readFile("f"), "one\nnew\ntwo\nthree\nlast\n");
    pipeline.run(C::ApplyPatch{.selection = {.patch = patch, .reverse = true}, .cached = false});
    EXPECT_EQ(repository.readFile("f"), "one\ntwo\nthree\n");
}

TEST(PipelineMutations, RefusedCommandsNeverReachGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    repository.commitFile("a.txt", "two\n", "second");
    repository.writeFile("a.txt", "uncommitted\n");
    Pipeline pipeline(repository);
    try {
        pipeline.run(C::Reset{.reference = "--hard", .mode = ResetMode::soft});
        ADD_FAILURE() << "the reset ran";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, unsafeGitArgumentMessage);
    }
    EXPECT_EQ(repository.readFile("a.txt"), "uncommitted\n");
}

TEST(PipelineMutations, FetchPullAndPushAgainstALocalBareRemote) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    TemporaryRepository origin = repository.makeBareRemote("origin");
    Pipeline pipeline(repository);

    const std::string local = repository.commitFile("a.txt", "two\n", "second");
    pipeline.run(
        C::PushTarget{.target = {.localReference = reference("refs/heads/main"),
                                 .remoteBranch = {.remote = remote("origin"), .branch = branch("main")}},
                      .mode = PushMode::normal()});
    EXPECT_EQ(origin.revParse("refs/heads/main"), local);

    // Another clone moves the remote on; fetch sees it, pull brings it in.
    const std::filesystem::path other = repository.temporaryFolder() / "other";
    repository.git({"clone", "-q", origin.path().string(), other.string()});
    repository.git({"-C", other.string(), "commit", "-q", "--allow-empty", "-m", "remote work"});
    repository.git({"-C", other.string(), "push", "-q", "origin", "main"});
    const std::string remoteTip = origin.revParse("refs/heads/main");

    pipeline.run(C::FetchTarget{.target = vandrel::FetchTarget::remote(remote("origin")), .prune = true});
    EXPECT_EQ(repository.revParse("refs/remotes/origin/main"), remoteTip);
    pipeline.run(
        C::PullTarget{.target = {.remoteBranch = {.remote = remote("origin"), .branch = branch("main")},
                                 .strategy = PullStrategy::merge}});
    EXPECT_EQ(repository.headObjectID(), remoteTip);

    repository.commitEmpty("plain push");
    pipeline.run(C::Push{.remote = "origin", .branch = "main"});
    EXPECT_EQ(origin.revParse("refs/heads/main"), repository.headObjectID());
    pipeline.run(C::Fetch{.remote = "origin"});
    pipeline.run(C::Pull{.remote = "origin", .branch = "main"});
}

// Continuing a rebase makes Git open an editor on the replayed commit's message; the editor program
// keeps the message, and the run completes without a terminal.
TEST(PipelineMutations, RebaseContinuesThroughTheEditorProgram) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "base\n", "Base");
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFile("file", "topic\n", "Topic change");
    repository.checkout("main");
    repository.commitFile("file", "main\n", "Main change");
    repository.checkout("topic");
    EXPECT_FALSE(repository.tryGit({"rebase", "main"}).succeeded());
    repository.writeFile("file", "resolved\n");
    repository.git({"add", "file"});

    Pipeline pipeline(repository);
    pipeline.run(C::Rebase{.action = {RebaseAction::ContinueRebase{}}});
    EXPECT_FALSE(std::filesystem::exists(repository.path() / ".git" / "rebase-merge"));
    EXPECT_EQ(repository.git({"log", "-2", "--format=%s"}), "Topic change\nMain change\n");
    EXPECT_EQ(repository.readFile("file"), "resolved\n");
}

} // namespace pipeline_mutations_tests
} // namespace vandrel
