#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Sync/LibrarySyncFailureReport.hpp"
#include "RepositoryEngine/Sync/LibrarySyncRecords.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vandrel {

// The session's facts read and its check before Pull, which the library itself never sees.
struct LibrarySyncTestAccess {
    static LibrarySyncFacts readFacts(RepositorySession& session, const GitRemoteName& remote) {
        return session.readLibrarySyncFacts(remote, false);
    }
    static LibrarySyncFacts verifyBeforePull(RepositorySession& session,
                                             const std::vector<RepositoryCommand>& commands,
                                             const LibrarySyncFacts& expected,
                                             const LibrarySyncTarget& target) {
        return session.verifyUpstreamBeforePull(commands, 1, expected, target);
    }
};

namespace library_sync_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;
using Session = RepositorySession;

GitRemoteName remoteName(std::string_view text) {
    return GitRemoteName::make(text).value();
}

GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}

RemoteBranchTarget originMain() {
    return {.remote = remoteName("origin"), .branch = *GitBranchName::make("main")};
}

RepositoryCommand
fetchOrigin(CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive) {
    return RepositoryCommand::fetchTarget(FetchTarget::remote(remoteName("origin")), true, credentials);
}

RepositoryCommand
pullMain(CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive) {
    return RepositoryCommand::pullTarget(
        PullTarget{.remoteBranch = originMain(), .strategy = PullStrategy::merge}, credentials);
}

RepositoryCommand pushMain(PushMode mode = PushMode::normal(), std::string_view local = "refs/heads/main") {
    return RepositoryCommand::pushTarget(
        PushTarget{.localReference = reference(local), .remoteBranch = originMain()}, std::move(mode),
        CredentialInteractionPolicy::interactive);
}

RepositoryCommand setUpstreamMain(std::string_view upstream = "refs/remotes/origin/main",
                                  std::string_view local = "refs/heads/main") {
    return RepositoryCommand::setUpstream(reference(local), reference(upstream));
}

GitConfigurationEntry entry(std::string key, std::string value) {
    return {.key = std::move(key),
            .value = std::move(value),
            .scope = GitConfigurationEntry::Scope::local,
            .origin = "file:.git/config"};
}

// The message of the GitCommandFailure `run` throws; a failure of the test when it throws anything else.
std::string refusalOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::status(false));
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

// A repository whose "main" tracks "main" of a bare remote at a path with spaces, named by that path or by
// a file URL, and a library session claimed and refreshed on it.
struct LibraryFixture {
    ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    std::shared_ptr<InMemoryOperationJournal> journal =
        std::make_shared<InMemoryOperationJournal>(100, clock);
    RepositoryMutationCoordinator mutations;
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
    std::string remoteURL;

    explicit LibraryFixture(bool fileURL = false) {
        repository.commitFile("README", "first\n", "First");
        repository.git({"init", "--quiet", "--bare", "--initial-branch=main", remotePath().string()});
        remoteURL = fileURL ? "file://" + remotePath().string() : remotePath().string();
        repository.git({"remote", "add", "origin", remoteURL});
        repository.git({"push", "--quiet", "--set-upstream", "origin", "main"});
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        session = openSessionOn(repository, executor,
                                {.journal = journal, .clock = &clock, .mutationCoordinator = &mutations});
        session->refreshLibrarySyncSnapshot();
    }
    ~LibraryFixture() { session->close(); }

    fs::path remotePath(std::string_view name = "origin") const {
        return repository.temporaryFolder() / ("remote " + std::string(name) + ".git");
    }
    std::string remoteGit(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"--git-dir=" + remotePath().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return repository.git(all);
    }
    // A commit on the remote's "main" that the local "main" lacks.
    void advanceRemote(std::string_view file) {
        repository.git({"checkout", "--quiet", "-b", "side"});
        repository.commitFile(file, "remote\n", "Remote change");
        repository.git({"push", "--quiet", "origin", "side:main"});
        repository.git({"checkout", "--quiet", "main"});
        repository.git({"branch", "--quiet", "-D", "side"});
    }
    std::size_t commandRuns() const { return executor->runCount(GitRequest::Case::command); }
};

// ---- records ----

TEST(LibrarySyncRecordTests, PreviewsOfTwoPreparationsDifferAndHashApart) {
    const LibrarySyncPreview first{.id = UUID::random(),
                                   .commands = {fetchOrigin()},
                                   .localReference = reference("refs/heads/main"),
                                   .localObjectID = std::nullopt,
                                   .remote = remoteName("origin"),
                                   .remoteReference = std::nullopt,
                                   .redactedEndpoint = "/srv/remote.git"};
    LibrarySyncPreview second = first;
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<LibrarySyncPreview>{}(first), std::hash<LibrarySyncPreview>{}(second));
    second.id = UUID::random();
    EXPECT_NE(first, second);
    EXPECT_NE(std::hash<LibrarySyncPreview>{}(first), std::hash<LibrarySyncPreview>{}(second));
    second = first;
    second.commands.push_back(pullMain());
    EXPECT_NE(first, second);
}

TEST(LibrarySyncRecordTests, FactsComparisons) {
    const LibrarySyncFacts base{.headName = "main",
                                .head = GitObjectID{std::string(40, 'a')},
                                .upstreamName = "origin/main",
                                .localReference = reference("refs/heads/main"),
                                .localTip = GitObjectID{std::string(40, 'a')},
                                .upstream = BranchUpstreamState::none(),
                                .pushReference = std::nullopt,
                                .operation = std::nullopt,
                                .configuration = {entry("core.bare", "false"), entry("user.name", "A")},
                                .endpoint = "/srv/remote.git"};
    RepositoryOperationContext merge{};
    merge.kind = RepositoryOperationKind::merge;
    struct Case {
        std::string name;
        std::function<void(LibrarySyncFacts&)> change;
        bool equal;
        bool sameReceivingBranch;
    };
    for (const Case& row : std::vector<Case>{
             {"nothing", [](LibrarySyncFacts&) {}, true, true},
             {"endpoint", [](LibrarySyncFacts& facts) { facts.endpoint = "/srv/other.git"; }, false, true},
             {"configuration order",
              [](LibrarySyncFacts& facts) { std::swap(facts.configuration[0], facts.configuration[1]); },
              false, true},
             {"upstream absent", [](LibrarySyncFacts& facts) { facts.upstream.reset(); }, false, true},
             {"operation", [&](LibrarySyncFacts& facts) { facts.operation = merge; }, false, false},
             {"tip", [](LibrarySyncFacts& facts) { facts.localTip = GitObjectID{std::string(40, 'b')}; },
              false, false}}) {
        SCOPED_TRACE(row.name);
        LibrarySyncFacts changed = base;
        row.change(changed);
        EXPECT_EQ(changed == base, row.equal);
        EXPECT_EQ(changed.sameReceivingBranch(base), row.sameReceivingBranch);
    }
}

TEST(LibrarySyncRecordTests, ConfigurationWithoutUpstreamKeysDropsExactlyThoseKeys) {
    const std::vector<GitConfigurationEntry> entries{
        entry("branch.main.remote", "origin"), entry("core.bare", "false"),
        entry("branch.Main.merge", "refs/heads/main"), entry("branch.main.merge", "refs/heads/main"),
        entry("branch.main.rebase", "true")};
    EXPECT_EQ(configurationWithoutUpstreamKeys(entries, "main"),
              (std::vector<GitConfigurationEntry>{entries[1], entries[2], entries[4]}));
}

TEST(LibrarySyncRecordTests, TheReportOfAFailedPullAfterTheUpstreamKeepsItsBlankAndRedactsTheCause) {
    const std::string prefix(Session::upstreamSetPullIncompleteMessage);
    ASSERT_TRUE(prefix.ends_with(". "));
    struct Case {
        std::string name;
        std::exception_ptr failure;
        std::string expected;
    };
    for (const Case& row :
         std::vector<Case>{{"a Git failure",
                            std::make_exception_ptr(GitCommandFailure(
                                GitRequest::remotes(), 128,
                                "fatal: unable to access 'https://user:hunter2@example.invalid/r.git'")),
                            prefix + "fatal: unable to access 'https://<redacted>@example.invalid/r.git'"},
                           {"a cancellation", std::make_exception_ptr(CancellationError()),
                            prefix + "The operation was cancelled."},
                           {"a refusal",
                            std::make_exception_ptr(
                                GitCommandFailure(GitRequest::status(false), std::nullopt,
                                                  std::string(Session::upstreamChangedBeforePullMessage))),
                            prefix + std::string(Session::upstreamChangedBeforePullMessage)}}) {
        SCOPED_TRACE(row.name);
        const GitCommandFailure report = upstreamSetPullFailure(row.failure);
        EXPECT_EQ(report.message, row.expected);
        EXPECT_EQ(report.request, GitRequest::status(false));
        EXPECT_FALSE(report.exitCode.has_value());
    }
}

// ---- checks without state ----

TEST(LibrarySyncCheckTests, TargetOfEachCommandList) {
    const LibrarySyncTarget fetchTarget{
        .remote = remoteName("origin"), .remoteReference = std::nullopt, .isPush = false};
    const LibrarySyncTarget pullTarget{
        .remote = remoteName("origin"), .remoteReference = reference("refs/heads/main"), .isPush = false};
    const LibrarySyncTarget pushTarget{
        .remote = remoteName("origin"), .remoteReference = reference("refs/heads/main"), .isPush = true};
    struct Case {
        std::string name;
        std::vector<RepositoryCommand> commands;
        std::variant<LibrarySyncTarget, std::string_view> outcome;
    };
    const auto silent = CredentialInteractionPolicy::silent;
    for (const Case& row : std::vector<Case>{
             {"fetch with prune", {fetchOrigin()}, fetchTarget},
             {"pull", {pullMain()}, pullTarget},
             {"push", {pushMain()}, pushTarget},
             {"push setting the upstream", {pushMain(PushMode::setUpstream())}, pushTarget},
             {"set upstream then pull", {setUpstreamMain(), pullMain()}, pullTarget},
             {"nothing", {}, Session::chooseQuickOperationMessage},
             {"three", {fetchOrigin(), fetchOrigin(), fetchOrigin()}, Session::chooseQuickOperationMessage},
             {"other upstream",
              {setUpstreamMain("refs/remotes/origin/other"), pullMain()},
              Session::upstreamBeforePullOnlyMessage},
             {"silent pull after upstream",
              {setUpstreamMain(), pullMain(silent)},
              Session::upstreamBeforePullOnlyMessage},
             {"fetch then pull", {fetchOrigin(), pullMain()}, Session::upstreamBeforePullOnlyMessage},
             {"force push",
              {pushMain(PushMode::forceWithLease(GitObjectID{std::string(40, 'c')}))},
              Session::forcePushNeedsReviewMessage},
             {"fetch all",
              {RepositoryCommand::fetchTarget(FetchTarget::all(), false,
                                              CredentialInteractionPolicy::interactive)},
              Session::unavailableFromLibraryMessage},
             {"silent fetch", {fetchOrigin(silent)}, Session::unavailableFromLibraryMessage},
             {"set upstream alone", {setUpstreamMain()}, Session::unavailableFromLibraryMessage}}) {
        SCOPED_TRACE(row.name);
        if (const auto* target = std::get_if<LibrarySyncTarget>(&row.outcome)) {
            EXPECT_EQ(Session::librarySyncTarget(row.commands), *target);
        } else {
            EXPECT_EQ(refusalOf([&] { (void)Session::librarySyncTarget(row.commands); }),
                      std::get<std::string_view>(row.outcome));
        }
    }
}

TEST(LibrarySyncCheckTests, CommandsAgainstFacts) {
    const auto head = GitObjectID{std::string(40, 'a')};
    const LibrarySyncFacts onMain{.headName = "main",
                                  .head = head,
                                  .upstreamName = "origin/main",
                                  .localReference = reference("refs/heads/main"),
                                  .localTip = head,
                                  .upstream =
                                      BranchUpstreamState::tracked(reference("refs/remotes/origin/main")),
                                  .pushReference = std::nullopt,
                                  .operation = std::nullopt,
                                  .configuration = {entry("branch.main.remote", "origin"),
                                                    entry("branch.main.merge", "refs/heads/main")},
                                  .endpoint = "/srv/remote.git"};
    LibrarySyncFacts detached = onMain;
    detached.headName = "(detached)";
    detached.localReference.reset();
    detached.localTip.reset();
    detached.upstream.reset();
    struct Case {
        std::string name;
        std::vector<RepositoryCommand> commands;
        std::function<void(LibrarySyncFacts&)> change;
        std::optional<std::string_view> refusal;
    };
    for (const Case& row : std::vector<Case>{
             {"pull", {pullMain()}, [](LibrarySyncFacts&) {}, std::nullopt},
             {"push", {pushMain()}, [](LibrarySyncFacts&) {}, std::nullopt},
             {"nothing", {}, [](LibrarySyncFacts&) {}, Session::chooseOperationFirstMessage},
             {"fetch while detached",
              {fetchOrigin()},
              [&](LibrarySyncFacts& facts) { facts = detached; },
              std::nullopt},
             {"pull while detached",
              {pullMain()},
              [&](LibrarySyncFacts& facts) { facts = detached; },
              Session::checkOutLocalBranchMessage},
             {"pull with the tip elsewhere",
              {pullMain()},
              [](LibrarySyncFacts& facts) { facts.localTip = GitObjectID{std::string(40, 'b')}; },
              Session::checkOutLocalBranchMessage},
             {"last remote entry decides",
              {pullMain()},
              [](LibrarySyncFacts& facts) {
                  facts.configuration.insert(facts.configuration.begin(),
                                             entry("branch.main.remote", "backup"));
              },
              std::nullopt},
             {"a later remote entry elsewhere",
              {pullMain()},
              [](LibrarySyncFacts& facts) {
                  facts.configuration.push_back(entry("branch.main.remote", "backup"));
              },
              Session::configuredUpstreamChangedMessage},
             {"two merge entries",
              {pullMain()},
              [](LibrarySyncFacts& facts) {
                  facts.configuration.push_back(entry("branch.main.merge", "refs/heads/main"));
              },
              Session::configuredUpstreamChangedMessage},
             {"no merge entry",
              {pullMain()},
              [](LibrarySyncFacts& facts) { facts.configuration.pop_back(); },
              Session::configuredUpstreamChangedMessage},
             {"upstream being set",
              {setUpstreamMain(), pullMain()},
              [](LibrarySyncFacts& facts) { facts.configuration.clear(); },
              std::nullopt},
             {"upstream for another branch",
              {setUpstreamMain("refs/remotes/origin/main", "refs/heads/other"), pullMain()},
              [](LibrarySyncFacts&) {},
              Session::upstreamChoiceOtherBranchMessage},
             {"push of another branch",
              {pushMain(PushMode::normal(), "refs/heads/other")},
              [](LibrarySyncFacts&) {},
              Session::pushSourceChangedMessage},
             {"push without destination",
              {pushMain()},
              [](LibrarySyncFacts& facts) { facts.upstream = BranchUpstreamState::none(); },
              Session::configuredPushBranchChangedMessage},
             {"push setting its upstream",
              {pushMain(PushMode::setUpstream())},
              [](LibrarySyncFacts& facts) { facts.upstream = BranchUpstreamState::none(); },
              std::nullopt},
             {"push reference before upstream",
              {pushMain()},
              [](LibrarySyncFacts& facts) { facts.pushReference = reference("refs/remotes/origin/other"); },
              Session::configuredPushBranchChangedMessage}}) {
        SCOPED_TRACE(row.name);
        LibrarySyncFacts facts = onMain;
        row.change(facts);
        if (row.refusal) {
            EXPECT_EQ(refusalOf([&] { Session::verifyLibrarySyncCommands(row.commands, facts); }),
                      *row.refusal);
        } else {
            EXPECT_NO_THROW(Session::verifyLibrarySyncCommands(row.commands, facts));
        }
    }
}

// ---- preparation and run against real repositories ----

class LibrarySyncRunTests : public ::testing::TestWithParam<bool> {};

TEST_P(LibrarySyncRunTests, FetchPullAndPushEachRunOnceAndTheirPreviewOnlyOnce) {
    LibraryFixture fixture(GetParam());
    Session& session = *fixture.session;

    fixture.remoteGit({"branch", "other", "main"});
    const LibrarySyncPreview fetch = session.prepareLibrarySyncPreview({fetchOrigin()});
    EXPECT_EQ(fetch.redactedEndpoint, RemoteAddressDisplay::displayText(fixture.remoteURL));
    EXPECT_FALSE(fetch.remoteReference.has_value());
    session.runLibrarySyncPreview(fetch);
    EXPECT_EQ(fixture.repository.revParse("refs/remotes/origin/other"), fixture.repository.revParse("main"));
    EXPECT_EQ(fixture.commandRuns(), 1U);
    EXPECT_EQ(refusalOf([&] { session.runLibrarySyncPreview(fetch); }),
              Session::reviewNoLongerCurrentMessage);

    fixture.advanceRemote("remote.txt");
    const LibrarySyncPreview pull = session.prepareLibrarySyncPreview({pullMain()});
    EXPECT_EQ(pull.localReference, reference("refs/heads/main"));
    EXPECT_EQ(pull.remoteReference, reference("refs/heads/main"));
    EXPECT_EQ(pull.localObjectID, GitObjectID{fixture.repository.headObjectID()});
    session.runLibrarySyncPreview(pull);
    EXPECT_EQ(fixture.repository.readFile("remote.txt"), "remote\n");
    EXPECT_EQ(fixture.commandRuns(), 2U);
    EXPECT_EQ(refusalOf([&] { session.runLibrarySyncPreview(pull); }), Session::reviewNoLongerCurrentMessage);

    fixture.repository.commitFile("local.txt", "local\n", "Local change");
    const LibrarySyncPreview push = session.prepareLibrarySyncPreview({pushMain()});
    const RepositorySnapshot pushed = session.runLibrarySyncPreview(push);
    EXPECT_EQ(fixture.remoteGit({"rev-parse", "main"}), fixture.repository.headObjectID() + "\n");
    EXPECT_EQ(pushed.status.branch.objectID, GitObjectID{fixture.repository.headObjectID()});
    EXPECT_EQ(fixture.commandRuns(), 3U);
    EXPECT_EQ(refusalOf([&] { session.runLibrarySyncPreview(push); }), Session::reviewNoLongerCurrentMessage);
    EXPECT_EQ(fixture.commandRuns(), 3U);
}

TEST_P(LibrarySyncRunTests, ChangesBetweenReviewAndRunStopBeforeGit) {
    struct Case {
        std::string name;
        std::function<void(LibraryFixture&)> change;
    };
    for (const Case& row : std::vector<Case>{
             {"a commit",
              [](LibraryFixture& fixture) { fixture.repository.commitFile("x", "x\n", "Meanwhile"); }},
             {"an edited remote URL",
              [](LibraryFixture& fixture) {
                  fixture.repository.git(
                      {"remote", "set-url", "origin", fixture.remotePath("moved").string()});
              }},
             {"a configuration entry", [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "vandrel.note", "meanwhile"});
              }}}) {
        SCOPED_TRACE(row.name);
        LibraryFixture fixture(GetParam());
        fixture.advanceRemote("remote.txt");
        const LibrarySyncPreview pull = fixture.session->prepareLibrarySyncPreview({pullMain()});
        row.change(fixture);
        EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(pull); }),
                  Session::changedAfterReviewMessage);
        EXPECT_EQ(fixture.commandRuns(), 0U);
        EXPECT_FALSE(fs::exists(fixture.repository.path() / "remote.txt"));
        // Consumed all the same.
        EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(pull); }),
                  Session::reviewNoLongerCurrentMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(PathAndFileURL, LibrarySyncRunTests, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FileURL" : "Path";
                         });

TEST(LibrarySyncTests, AChangeAfterTheCheckUnderTheLeaseIsCaughtRightBeforeGit) {
    LibraryFixture fixture;
    fixture.repository.commitFile("local.txt", "local\n", "Local change");
    const std::string remoteMain = fixture.remoteGit({"rev-parse", "main"});
    const LibrarySyncPreview push = fixture.session->prepareLibrarySyncPreview({pushMain()});

    // The run's own check reads the status twice; the third read belongs to the check before Git.
    auto statusReads = std::make_shared<std::size_t>(0);
    fixture.executor->holdWhen([statusReads](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::status && ++*statusReads == 3;
    });
    std::string refusal;
    std::thread run([&] { refusal = refusalOf([&] { fixture.session->runLibrarySyncPreview(push); }); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.repository.git({"config", "vandrel.note", "meanwhile"});
    fixture.executor->release();
    run.join();

    EXPECT_EQ(refusal, Session::changedAfterReviewMessage);
    EXPECT_EQ(fixture.commandRuns(), 0U);
    EXPECT_EQ(fixture.remoteGit({"rev-parse", "main"}), remoteMain);
}

TEST(LibrarySyncTests, SetsTheUpstreamThenPulls) {
    LibraryFixture fixture;
    fixture.repository.git({"branch", "--unset-upstream"});
    fixture.advanceRemote("remote.txt");
    fixture.repository.git({"fetch", "--quiet", "origin"});
    // Without an upstream, Pull alone has nothing to agree with; setting the upstream first is the way.
    EXPECT_EQ(refusalOf([&] { (void)fixture.session->prepareLibrarySyncPreview({pullMain()}); }),
              Session::configuredUpstreamChangedMessage);

    const LibrarySyncPreview preview =
        fixture.session->prepareLibrarySyncPreview({setUpstreamMain(), pullMain()});
    const RepositorySnapshot after = fixture.session->runLibrarySyncPreview(preview);
    EXPECT_EQ(fixture.repository.readFile("remote.txt"), "remote\n");
    EXPECT_EQ(fixture.repository.git({"config", "--get-all", "branch.main.merge"}), "refs/heads/main\n");
    EXPECT_EQ(after.status.branch.upstreamName, "origin/main");
    EXPECT_EQ(fixture.commandRuns(), 2U);
}

TEST(LibrarySyncTests, APullStoppedByConflictsAfterTheUpstreamIsSetReturnsWhatItLeft) {
    LibraryFixture fixture;
    fixture.repository.git({"branch", "--unset-upstream"});
    fixture.advanceRemote("README");
    fixture.repository.git({"fetch", "--quiet", "origin"});
    fixture.repository.commitFile("README", "ours\n", "Local change");

    const LibrarySyncPreview preview =
        fixture.session->prepareLibrarySyncPreview({setUpstreamMain(), pullMain()});
    const RepositorySnapshot stopped = fixture.session->runLibrarySyncPreview(preview);
    ASSERT_TRUE(stopped.operationContext.has_value());
    EXPECT_EQ(stopped.operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_FALSE(stopped.status.conflicts().empty());
    EXPECT_EQ(fixture.commandRuns(), 2U);
}

TEST(LibrarySyncTests, AFailingPullAfterTheUpstreamIsSetReportsBothWithoutThePassword) {
    LibraryFixture fixture;
    fixture.repository.git({"branch", "--unset-upstream"});
    const fs::path missing =
        fixture.repository.temporaryFolder() / "gone" / "https://user:hunter2@example.invalid";
    fixture.repository.git({"remote", "set-url", "origin", missing.string() + "/repo.git"});
    const LibrarySyncPreview preview =
        fixture.session->prepareLibrarySyncPreview({setUpstreamMain(), pullMain()});

    const std::string message = refusalOf([&] { fixture.session->runLibrarySyncPreview(preview); });
    EXPECT_TRUE(message.starts_with(Session::upstreamSetPullIncompleteMessage)) << message;
    EXPECT_GT(message.size(), Session::upstreamSetPullIncompleteMessage.size());
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    // The upstream change stays.
    EXPECT_EQ(fixture.repository.git({"config", "--get", "branch.main.merge"}), "refs/heads/main\n");
}

TEST(LibrarySyncTests, ARunCancelledWhileAnEarlierChangeRunsEndsWithoutRunningGit) {
    LibraryFixture fixture;
    fixture.repository.commitFile("local.txt", "local\n", "Local change");
    const LibrarySyncPreview push = fixture.session->prepareLibrarySyncPreview({pushMain()});
    fixture.executor->holdStreamsWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::command; });
    std::thread first([&] { fixture.session->runLibrarySyncPreview(push); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    fixture.remoteGit({"branch", "other", "main"});
    const LibrarySyncPreview fetch = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    std::stop_source stop;
    bool cancelled = false;
    std::thread second([&] {
        try {
            fixture.session->runLibrarySyncPreview(fetch,
                                                   TaskContext{.stop = stop.get_token(), .performance = {}});
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Accepted, and waiting behind the push.
    ASSERT_TRUE(eventually([&] { return fixture.session->inspect().librarySyncPreviewCount == 0; }));
    stop.request_stop();
    fixture.executor->release();
    first.join();
    second.join();

    EXPECT_TRUE(cancelled);
    EXPECT_EQ(fixture.commandRuns(), 1U);
    EXPECT_EQ(fixture.remoteGit({"rev-parse", "main"}), fixture.repository.headObjectID() + "\n");
    EXPECT_FALSE(fixture.repository.tryGit({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/other"})
                     .succeeded());
}

TEST(LibrarySyncTests, WhatTheCheckBeforePullAccepts) {
    struct Case {
        std::string name;
        // Runs before the facts the run verified are read.
        std::function<void(LibraryFixture&)> before;
        // Runs after the upstream was set.
        std::function<void(LibraryFixture&)> after;
        bool accepted;
    };
    const auto nothing = [](LibraryFixture&) {};
    for (const Case& row : std::vector<Case>{
             {"nothing else", nothing, nothing, true},
             {"earlier upstream entries of other values",
              [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "branch.main.remote", "backup"});
                  fixture.repository.git({"config", "branch.main.merge", "refs/heads/other"});
              },
              nothing, true},
             {"a remote entry in the global configuration before", nothing,
              [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "--global", "branch.main.remote", "backup"});
              },
              true},
             {"a second remote entry last", nothing,
              [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "--global", "branch.main.remote", "origin"});
                  fixture.repository.git({"config", "--add", "branch.main.remote", "backup"});
              },
              false},
             {"a second merge entry", nothing,
              [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "--add", "branch.main.merge", "refs/heads/main"});
              },
              false},
             {"another entry", nothing,
              [](LibraryFixture& fixture) {
                  fixture.repository.git({"config", "vandrel.note", "meanwhile"});
              },
              false},
             {"an edited remote URL", nothing,
              [](LibraryFixture& fixture) {
                  fixture.repository.git(
                      {"remote", "set-url", "origin", fixture.remotePath("moved").string()});
              },
              false},
             {"a commit", nothing,
              [](LibraryFixture& fixture) { fixture.repository.commitFile("x", "x\n", "Meanwhile"); },
              false}}) {
        SCOPED_TRACE(row.name);
        LibraryFixture fixture;
        fixture.repository.git({"branch", "--unset-upstream"});
        row.before(fixture);
        const std::vector<RepositoryCommand> commands{setUpstreamMain(), pullMain()};
        const LibrarySyncTarget target = Session::librarySyncTarget(commands);
        const LibrarySyncFacts expected = LibrarySyncTestAccess::readFacts(*fixture.session, target.remote);
        fixture.repository.git({"branch", "--quiet", "--set-upstream-to=origin/main"});
        row.after(fixture);
        if (row.accepted) {
            EXPECT_NO_THROW(
                (void)LibrarySyncTestAccess::verifyBeforePull(*fixture.session, commands, expected, target));
        } else {
            EXPECT_EQ(refusalOf([&] {
                          (void)LibrarySyncTestAccess::verifyBeforePull(*fixture.session, commands, expected,
                                                                        target);
                      }),
                      Session::upstreamChangedBeforePullMessage);
        }
    }
}

TEST(LibrarySyncTests, OnlyTheNewestPreparationCanRunAndOnlyOnItsOwnSession) {
    LibraryFixture fixture;
    const LibrarySyncPreview first = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    const LibrarySyncPreview second = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    EXPECT_NE(first, second);
    EXPECT_EQ(fixture.session->inspect().librarySyncPreviewCount, 1U);
    EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(first); }),
              Session::reviewNoLongerCurrentMessage);

    // An altered copy of the stored preview is refused, and takes the stored one with it.
    LibrarySyncPreview altered = second;
    altered.commands = {RepositoryCommand::fetchTarget(FetchTarget::remote(remoteName("origin")), false,
                                                       CredentialInteractionPolicy::interactive)};
    EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(altered); }),
              Session::reviewNoLongerCurrentMessage);
    EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(second); }),
              Session::reviewNoLongerCurrentMessage);
    EXPECT_EQ(fixture.commandRuns(), 0U);

    // A window's session is no library session.
    SessionFixture window = openSession();
    EXPECT_EQ(refusalOf([&] { (void)window.session->prepareLibrarySyncPreview({fetchOrigin()}); }),
              Session::libraryOperationRequiredMessage);
    EXPECT_EQ(refusalOf([&] { (void)window.session->runLibrarySyncPreview(second); }),
              Session::libraryOperationRequiredMessage);
    window.session->close();
}

TEST(LibrarySyncTests, APreviewShowsTheEndpointWithoutCredentials) {
    LibraryFixture fixture;
    fixture.repository.git(
        {"remote", "set-url", "origin", "https://user:hunter2@example.invalid/repo.git?token=x"});
    const LibrarySyncPreview preview = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    EXPECT_EQ(preview.redactedEndpoint, "https://example.invalid/repo.git");
}

TEST(LibrarySyncTests, APreparationOvertakenByAnotherEndsCancelledAndOnlyTheNewerRuns) {
    LibraryFixture fixture;
    const LibrarySyncPreview earlier = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    // Holds the first preparation's references read while the second one runs to its end.
    auto referenceReads = std::make_shared<std::size_t>(0);
    fixture.executor->holdWhen([referenceReads](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::references && ++*referenceReads == 1;
    });
    bool cancelled = false;
    std::thread overtaken([&] {
        try {
            (void)fixture.session->prepareLibrarySyncPreview({pullMain()});
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    // The earlier preview went when the held preparation began.
    EXPECT_EQ(refusalOf([&] { fixture.session->runLibrarySyncPreview(earlier); }),
              Session::reviewNoLongerCurrentMessage);
    const LibrarySyncPreview newer = fixture.session->prepareLibrarySyncPreview({fetchOrigin()});
    fixture.executor->release();
    overtaken.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(fixture.session->inspect().librarySyncPreviewCount, 1U);
    fixture.session->runLibrarySyncPreview(newer);
    EXPECT_EQ(fixture.commandRuns(), 1U);
}

} // namespace library_sync_tests
} // namespace vandrel
