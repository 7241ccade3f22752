#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace vandrel {
namespace remote_command_field_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Command = RepositoryCommand;

// The remote's branches with their commits, as `git for-each-ref` lists them.
std::string branchesOf(const TemporaryRepository& remote) {
    return remote.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});
}

// Texts in the remote and branch fields that Git would read as refspecs or addresses: each would
// delete, force or create a remote branch, or reach another host, if it were passed on.
TEST(RemoteCommandFieldTests, RefspecsAndAddressesInRemoteAndBranchFieldsNeverReachGit) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    const TemporaryRepository remote = repository.makeBareRemote("origin");
    remote.git({"branch", "victim", "main"});
    const std::string tree = remote.git({"rev-parse", "main^{tree}"});
    const std::string foreign =
        remote.git({"commit-tree", tree.substr(0, tree.find('\n')), "-p", "main", "-m", "not here"});
    remote.git({"update-ref", "refs/heads/diverged", foreign.substr(0, foreign.find('\n'))});
    const std::string before = branchesOf(remote);
    const std::size_t runsBefore = fixture.executor->totalRunCount();

    const std::vector<Command> refused{
        Command::push("origin", ":victim", false, false),
        Command::push("origin", "+main:diverged", false, false),
        Command::push("origin", "main:other", true, false),
        Command::push("HEAD:refs/heads/main", std::nullopt, false, false),
        Command::pull("origin", "+main:main", false),
        Command::pull("origin", "main:other", true),
        Command::pull("HEAD:refs/heads/main", std::nullopt, false),
        Command::fetch("HEAD:refs/heads/main", false),
        Command::fetch(":victim", true),
        Command::fetch("../elsewhere.git", false),
        Command::lfsPull("HEAD:refs/heads/main"),
        Command::lfsPush("origin", "main:other"),
        Command::lfsPush("origin", "+main"),
        Command::lfsPush(":victim", "main"),
    };
    for (const Command& command : refused) {
        const auto failure = thrownBy<GitCommandFailure>([&] { fixture.session->execute(command); });
        EXPECT_EQ(failure.message, refspecArgumentMessage) << encodeJSONText(command);
    }
    EXPECT_EQ(fixture.executor->totalRunCount(), runsBefore);
    EXPECT_EQ(branchesOf(remote), before);

    // A plain branch still pushes, as the same branch on the remote.
    repository.commitFile("a.txt", "a\n", "A");
    fixture.session->execute(Command::push("origin", "main", true, false));
    EXPECT_EQ(remote.git({"rev-parse", "refs/heads/main"}), repository.git({"rev-parse", "HEAD"}));
    EXPECT_EQ(repository.git({"config", "branch.main.merge"}), "refs/heads/main\n");
    // A name that is no configured remote is refused after the remotes were read, before any change.
    const auto unknown =
        thrownBy<GitCommandFailure>([&] { fixture.session->execute(Command::fetch("elsewhere", false)); });
    EXPECT_EQ(unknown.message, refspecArgumentMessage);
}

// A password written into a remote's address would be on the command line of Git's transport helper,
// readable by every user of the computer: such a remote is never fetched from or pushed to, and the
// address reaches no snapshot or event with its password.
TEST(RemoteCommandFieldTests, ARemoteWhoseAddressHoldsAPasswordIsRefusedAndNeverPublished) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    constexpr std::string_view password = "hunter2-secret";
    repository.addRemote("secret", "https://someone:" + std::string(password) + "@example.invalid/r.git");
    repository.git({"config", "remote.secret.pushurl",
                    "https://someone:" + std::string(password) + "@push.example.invalid/r.git"});

    std::vector<std::string> published;
    std::mutex publishedMutex;
    EventStream<RepositoryEvent> events = fixture.session->events();
    std::jthread reader([&](std::stop_token stop) {
        try {
            while (auto event = events.next(stop)) {
                std::lock_guard lock(publishedMutex);
                published.push_back(encodeJSONText(*event));
            }
        } catch (const CancellationError&) {
            // The session closed, or the test stopped reading.
        }
    });

    const RepositorySnapshot snapshot = fixture.session->refreshAll();
    ASSERT_EQ(snapshot.remotes.size(), 1U);
    EXPECT_EQ(snapshot.remotes.front().fetchURLs, std::vector<std::string>{"https://example.invalid/r.git"});
    EXPECT_EQ(encodeJSONText(snapshot).find(password), std::string::npos);

    const GitRemoteName secret = *GitRemoteName::make("secret");
    const RemoteBranchTarget secretMain{.remote = secret, .branch = *GitBranchName::make("main")};
    const std::vector<Command> refused{
        Command::fetch("secret", false),
        Command::fetch(std::nullopt, false),
        Command::push("secret", "main", false, false),
        Command::pull("secret", "main", false),
        Command::fetchTarget(FetchTarget::remote(secret), false, CredentialInteractionPolicy::silent),
        Command::fetchTarget(FetchTarget::all(), false, CredentialInteractionPolicy::silent),
        Command::pushTarget(
            {.localReference = *GitReferenceName::make("refs/heads/main"), .remoteBranch = secretMain},
            PushMode::normal(), CredentialInteractionPolicy::silent),
    };
    for (const Command& command : refused) {
        const auto failure = thrownBy<GitCommandFailure>([&] { fixture.session->execute(command); });
        EXPECT_EQ(failure.message, credentialRemoteAddressMessage) << encodeJSONText(command);
    }
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0U);

    fixture.session->refreshAll();
    fixture.session->close();
    reader.request_stop();
    reader.join();
    std::lock_guard lock(publishedMutex);
    EXPECT_FALSE(published.empty());
    for (const std::string& event : published) {
        EXPECT_EQ(event.find(password), std::string::npos) << event;
    }
}

} // namespace remote_command_field_tests
} // namespace vandrel
