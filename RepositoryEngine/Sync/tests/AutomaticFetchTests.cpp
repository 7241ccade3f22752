#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Sync/AutomaticFetchTarget.hpp"
#include "RepositoryEngine/Sync/SilentFetchSafety.hpp"
#include "RepositoryEngine/Sync/tests/LoopbackRemote.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/AutomaticFetchEnvironment.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vandrel {
namespace automatic_fetch_tests {

using namespace session_testing;
using namespace fetch_testing;
using testing::TemporaryRepository;

constexpr std::chrono::duration<double> interval = std::chrono::seconds(300);

struct FetchFixture {
    ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    std::shared_ptr<InMemoryOperationJournal> journal =
        std::make_shared<InMemoryOperationJournal>(100, clock);
    AutomaticFetchCoordinator coordinator;
    RepositoryMutationCoordinator mutations;
    TemporaryRepository repository = TemporaryRepository::create();
    std::filesystem::path remotePath;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;

    // "main" tracks "main" of a bare remote at a path with spaces, or of `url` when given. The session
    // watches with `watcher` when given, and its Git runs in the sandbox's environment as
    // `environment` leaves it.
    explicit FetchFixture(const std::optional<std::string>& url = std::nullopt,
                          std::shared_ptr<const RepositoryWatching> watcher = nullptr,
                          const std::function<void(ProcessEnvironment&)>& environment = nullptr) {
        repository.commitFile("README", "first\n", "First");
        remotePath = repository.temporaryFolder() / "remote with spaces.git";
        repository.git({"init", "--quiet", "--bare", "--initial-branch=main", remotePath.string()});
        repository.git({"remote", "add", "origin", remotePath.string()});
        repository.git({"push", "--quiet", "--set-upstream", "origin", "main"});
        if (url) {
            repository.git({"remote", "set-url", "origin", *url});
        }
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository, environment));
        RepositorySession::Dependencies dependencies{
            .journal = journal, .clock = &clock, .mutationCoordinator = &mutations};
        dependencies.watcher = std::move(watcher);
        session = openSessionOn(repository, executor, std::move(dependencies));
        session->setAutomaticFetchAllowed(true);
    }
    ~FetchFixture() { session->close(); }

    AutomaticFetchContext resolve() { return session->resolveAutomaticFetchContext().value(); }
    RepositorySnapshot fetch(const AutomaticFetchContext& context) {
        return session->performAutomaticFetch(context, interval, &coordinator);
    }
    // A branch only the remote has, which a fetch brings in as a remote-tracking branch.
    void addRemoteBranch(std::string_view name) {
        repository.git({"--git-dir=" + remotePath.string(), "branch", std::string(name), "main"});
    }
    bool hasTrackingBranch(std::string_view name) {
        return repository
            .tryGit({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/" + std::string(name)})
            .succeeded();
    }
    // A commit on the remote's "main" that the repository has not fetched.
    void advanceRemoteMain() {
        const std::string remote = "--git-dir=" + remotePath.string();
        std::string commit =
            repository.git({remote, "commit-tree", "-p", "main", "-m", "Remote", "main^{tree}"});
        commit.erase(commit.find_last_not_of('\n') + 1);
        repository.git({remote, "update-ref", "refs/heads/main", commit});
    }
    // As a window's launch reads: its first refresh waits for the watch, which opens once it ended.
    void launch() {
        ASSERT_TRUE(eventuallyPastLastWrite(repository.temporaryFolder()));
        std::thread opening([&] { session->openWatchForFirstRefresh(); });
        session->refreshOnceWatching();
        opening.join();
    }
    std::size_t fetchRuns() const { return executor->runCount(GitRequest::Case::automaticFetch); }
    // Full reads of the working tree, by a refresh or by a check of the automatic fetch.
    std::size_t statusRuns() const {
        return executor->runCount(GitRequest::Case::status) +
               executor->runCount(GitRequest::Case::automaticFetchStatus);
    }
    std::vector<OperationJournalEntry> fetchEntries() const {
        std::vector<OperationJournalEntry> found;
        for (const OperationJournalEntry& entry : journal->legacyEntries()) {
            if (std::holds_alternative<RepositoryCommand::FetchTarget>(entry.command.value)) {
                found.push_back(entry);
            }
        }
        return found;
    }
};

void expectFetchOnceThenWait(FetchFixture& fixture) {
    fixture.addRemoteBranch("topic");
    const AutomaticFetchContext context = fixture.resolve();

    fixture.fetch(context);
    EXPECT_TRUE(fixture.hasTrackingBranch("topic"));
    const AutomaticFetchState state = fixture.coordinator.state(context);
    EXPECT_FALSE(state.isActive);
    EXPECT_EQ(state.lastSuccessfulAt, fixture.clock.now());
    const auto entries = fixture.fetchEntries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].outcome, OperationJournalOutcome::completed);
    EXPECT_EQ(entries[0].command, RepositoryCommand::fetchTarget(FetchTarget::remote(context.remote), true,
                                                                 CredentialInteractionPolicy::silent));

    // Within the interval: not due, no Git fetch.
    fixture.addRemoteBranch("later");
    fixture.clock.advance(299);
    fixture.fetch(context);
    EXPECT_EQ(fixture.fetchRuns(), 1U);
    EXPECT_FALSE(fixture.hasTrackingBranch("later"));
    fixture.clock.advance(1);
    fixture.fetch(context);
    EXPECT_EQ(fixture.fetchRuns(), 2U);
    EXPECT_TRUE(fixture.hasTrackingBranch("later"));
}

TEST(AutomaticFetchTests, FetchesTheUpstreamRemoteOnceAndThenWaitsForTheInterval) {
    for (const bool byFileURL : {false, true}) {
        SCOPED_TRACE(byFileURL ? "file URL" : "path");
        FetchFixture fixture;
        if (byFileURL) {
            fixture.repository.git(
                {"remote", "set-url", "origin", FileURL::fromPath(fixture.remotePath.string())->text()});
        }
        expectFetchOnceThenWait(fixture);
    }
}

TEST(AutomaticFetchTests, DoesNothingWhenNotAllowedOrWhileAnOperationIsInProgress) {
    FetchFixture fixture;
    const AutomaticFetchContext context = fixture.resolve();
    fixture.session->setAutomaticFetchAllowed(false);
    fixture.fetch(context);
    EXPECT_EQ(fixture.coordinator.state(context), AutomaticFetchState{});

    fixture.session->setAutomaticFetchAllowed(true);
    // A merge stopped by a conflict.
    fixture.repository.createBranch("side");
    fixture.repository.commitFile("README", "main\n", "Main");
    fixture.repository.checkout("side");
    fixture.repository.commitFile("README", "side\n", "Side");
    fixture.repository.checkout("main");
    ASSERT_FALSE(fixture.repository.tryGit({"merge", "--quiet", "side"}).succeeded());
    const AutomaticFetchContext merging = fixture.resolve();
    fixture.fetch(merging);
    EXPECT_EQ(fixture.coordinator.state(merging), AutomaticFetchState{});
    EXPECT_EQ(fixture.fetchRuns(), 0U);
    EXPECT_TRUE(fixture.fetchEntries().empty());
}

TEST(AutomaticFetchTests, RefusesWhenTheUpstreamChangedWhileWaitingForTheLease) {
    FetchFixture fixture;
    fixture.repository.git({"--git-dir=" + fixture.remotePath.string(), "branch", "other", "main"});
    const AutomaticFetchContext context = fixture.resolve();

    // Another change of the repository holds the lease.
    std::optional<RepositoryMutationCoordinator::Lease> lease = fixture.mutations.acquire(
        RepositoryMutationCoordinator::repositoryKey(fixture.session->repositoryURL()),
        RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    auto fetch = std::async(std::launch::async, [&] { return fixture.fetch(context); });
    ASSERT_TRUE(eventually([&] { return fixture.mutations.occupancy().queuedRequests == 1; }));
    fixture.repository.git({"config", "branch.main.merge", "refs/heads/other"});
    lease.reset();

    try {
        fetch.get();
        FAIL() << "the fetch ran";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, AutomaticFetchTarget::changedWhileWaitingReason);
    }
    EXPECT_EQ(fixture.coordinator.state(context), AutomaticFetchState{});
    EXPECT_EQ(fixture.fetchRuns(), 0U);
    EXPECT_TRUE(fixture.fetchEntries().empty());
}

TEST(AutomaticFetchTests, CancellingTheCallerWhileTheFetchWaitsCancelsItAndTheQueueGoesOn) {
    FetchFixture fixture;
    const AutomaticFetchContext context = fixture.resolve();
    std::optional<RepositoryMutationCoordinator::Lease> lease = fixture.mutations.acquire(
        RepositoryMutationCoordinator::repositoryKey(fixture.session->repositoryURL()),
        RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    std::stop_source caller;
    auto fetch = std::async(std::launch::async, [&] {
        return fixture.session->performAutomaticFetch(
            context, interval, &fixture.coordinator,
            TaskContext{.stop = caller.get_token(), .performance = {}});
    });
    ASSERT_TRUE(eventually([&] { return fixture.mutations.occupancy().queuedRequests == 1; }));
    caller.request_stop();
    EXPECT_THROW(fetch.get(), CancellationError);
    lease.reset();
    EXPECT_EQ(fixture.coordinator.state(context), AutomaticFetchState{});

    // The next change still gets its turn.
    fixture.session->execute(RepositoryCommand::createTag("after", std::nullopt, std::nullopt));
    EXPECT_TRUE(fixture.repository.tryGit({"rev-parse", "--verify", "refs/tags/after"}).succeeded());
}

TEST(AutomaticFetchTests, ATargetChangedRightBeforeGitEndsAsCancelled) {
    FetchFixture fixture;
    const AutomaticFetchContext context = fixture.resolve();
    // The third resolution is the last check, made by the runner right before Git.
    std::atomic<int> statusReads = 0;
    fixture.executor->holdWhen([&](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::automaticFetchStatus && ++statusReads == 3;
    });
    auto fetch = std::async(std::launch::async, [&] { return fixture.fetch(context); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.repository.git({"config", "user.name", "Someone Else"});
    fixture.executor->release();
    EXPECT_THROW(fetch.get(), CancellationError);
    const AutomaticFetchState state = fixture.coordinator.state(context);
    EXPECT_FALSE(state.isActive);
    EXPECT_EQ(state.lastFailure, std::nullopt);
    EXPECT_EQ(state.retryAt, std::nullopt);
    EXPECT_EQ(fixture.fetchRuns(), 0U);
}

TEST(AutomaticFetchTests, RefusedConnectionsBackOffUpToFiveMinutes) {
    FetchFixture fixture("git://127.0.0.1:" + std::to_string(closedPort()) + "/remote.git");
    const AutomaticFetchContext context = fixture.resolve();
    for (const double expected : {30, 60, 120, 240, 300, 300}) {
        EXPECT_THROW(fixture.fetch(context), GitCommandFailure);
        const AutomaticFetchState state = fixture.coordinator.state(context);
        EXPECT_EQ(state.lastFailure, RepositoryOperationFailureKind::network);
        ASSERT_TRUE(state.retryAt);
        EXPECT_DOUBLE_EQ(state.retryAt->unixSeconds() - fixture.clock.now().unixSeconds(), expected);
        // Not yet due: nothing runs.
        const std::size_t runs = fixture.fetchRuns();
        fixture.clock.set(*state.retryAt);
        fixture.clock.advance(-1);
        fixture.fetch(context);
        EXPECT_EQ(fixture.fetchRuns(), runs);
        fixture.clock.advance(1);
    }
}

TEST(AutomaticFetchTests, AnAuthenticationFailureBlocksLaterAutomaticFetches) {
    LoopbackListener server(LoopbackListener::Answer::unauthorized);
    FetchFixture fixture("http://127.0.0.1:" + std::to_string(server.port()) + "/remote.git");
    const AutomaticFetchContext context = fixture.resolve();
    try {
        fixture.fetch(context);
        FAIL() << "the fetch succeeded";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(classifyGitFailureMessage(failure.message),
                  RepositoryOperationFailureKind::authenticationRequired)
            << failure.message;
    }
    const AutomaticFetchState state = fixture.coordinator.state(context);
    EXPECT_TRUE(state.authenticationBlocked);
    EXPECT_EQ(state.retryAt, std::nullopt);
    EXPECT_EQ(state.lastFailure, RepositoryOperationFailureKind::authenticationRequired);

    fixture.clock.advance(3600);
    fixture.fetch(context);
    EXPECT_EQ(fixture.fetchRuns(), 1U);
}

// Git follows a redirect unless told otherwise, and asks the credential helpers of the host it lands
// on. Only the helpers of the remote's own host were judged, so the fetch follows no redirect: it fails,
// and the other host is never asked.
TEST(AutomaticFetchTests, FollowsNoRedirectToAnotherHostWhoseHelperWasNeverJudged) {
    RedirectingLoopbackServer server;
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/remote.git";
    FetchFixture fixture(endpoint);
    const std::filesystem::path marker = fixture.repository.temporaryFolder() / "helper-asked";
    fixture.repository.git(
        {"config", "credential.http://localhost:" + std::to_string(server.redirectedPort()) + ".helper",
         "!f() { echo \"$1\" >> '" + marker.string() + "'; }; f"});
    // A helper for another host is no reason to keep the automatic fetch off.
    const AutomaticFetchContext context = fixture.resolve();
    EXPECT_THROW(fixture.fetch(context), GitCommandFailure);
    EXPECT_EQ(fixture.fetchRuns(), 1U);
    EXPECT_EQ(server.redirectedRequests(), 0U);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // A redirect setting for the remote's URL would win over the fetch's own: it keeps the fetch off.
    fixture.repository.git({"config", "http." + endpoint + ".followRedirects", "true"});
    try {
        (void)fixture.session->resolveAutomaticFetchContext();
        FAIL() << "the remote's redirect setting was not refused";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, SilentFetchSafety::redirectPolicyReason);
    }
}

// Beside the remote's own URL, Git asks the credential helpers about the proxy it connects through: for
// its user's password before it connects, whatever "no_proxy" says, and to erase what they gave when the
// proxy refuses a tunnel, with a user or without. It asks them about a password-protected client
// certificate before it connects too, and reads a pattern's host only up to a "?". A helper Git would
// ask in any of these ways keeps the automatic fetch off with the helper sentence and is never run; Git's
// own fetch with the same settings, last, shows that it would have been.
TEST(AutomaticFetchTests, NeverRunsAHelperThatGitAsksForTheProxyTheCertificateOrAnUnusualPattern) {
    LoopbackListener server(LoopbackListener::Answer::unauthorized);
    LoopbackListener proxy(LoopbackListener::Answer::proxyUnauthorized);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string http = "http://" + host + "/remote.git";
    // Reached through the proxy, or not at all.
    const std::string https = "https://127.0.0.1:" + std::to_string(closedPort()) + "/remote.git";
    const std::string proxyHost = "127.0.0.1:" + std::to_string(proxy.port());
    // The same proxy under another name than the remote's host, since a helper for that host is judged
    // as the remote's own anyway.
    const std::string namedProxyHost = "localhost:" + std::to_string(proxy.port());
    using Settings = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string name;
        std::string endpoint;
        Settings configuration;
        Settings environment;
        // The pattern the recording helper is set for.
        std::string pattern;
    };
    const std::string certificate = "/nonexistent/client.pem";
    const std::vector<Case> cases = {
        {"a proxy for every URL, with a user",
         http,
         {{"http.proxy", "http://alice@" + namedProxyHost}},
         {},
         "http://" + namedProxyHost},
        {"a proxy for the remote's URL, with a user and no scheme",
         http,
         {{"http." + http + ".proxy", "alice@" + namedProxyHost}},
         {},
         namedProxyHost},
        {"a proxy of the environment, with the remote's host in no_proxy",
         http,
         {},
         {{"http_proxy", "http://alice@" + namedProxyHost}, {"no_proxy", "127.0.0.1"}},
         "http://" + namedProxyHost},
        {"a proxy of the environment without a user, refusing the tunnel",
         https,
         {},
         {{"HTTPS_PROXY", "http://" + proxyHost}},
         "http://" + proxyHost},
        {"a password-protected certificate",
         http,
         {{"http.sslCert", certificate}, {"http.sslCertPasswordProtected", "true"}},
         {},
         "cert://"},
        {"a certificate the environment protects",
         https,
         {{"http.sslCert", certificate}},
         {{"GIT_SSL_CERT_PASSWORD_PROTECTED", "1"}},
         "cert://"},
        {"a pattern whose host ends at a \"?\"",
         "http://" + host + "?@example.com/remote.git",
         {},
         {},
         host + "?@example.com/remote.git"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Nothing of the test's own environment reaches Git's choice of a proxy.
        const auto adjust = [&](ProcessEnvironment& environment) {
            for (const std::string_view name : AutomaticFetchEnvironment::proxyVariables) {
                environment.remove(name);
            }
            environment.remove("no_proxy");
            environment.remove("NO_PROXY");
            for (const auto& [name, value] : testCase.environment) {
                environment.set(name, value);
            }
        };
        FetchFixture fixture(testCase.endpoint, nullptr, adjust);
        for (const auto& [key, value] : testCase.configuration) {
            fixture.repository.git({"config", key, value});
        }
        const std::filesystem::path marker = fixture.repository.temporaryFolder() / "helper-asked";
        fixture.repository.git({"config", "credential." + testCase.pattern + ".helper",
                                "!f() { echo \"$1\" >> '" + marker.string() + "'; }; f"});

        std::string outcome = "fetched";
        try {
            fixture.fetch(fixture.resolve());
        } catch (const AutomaticFetchUnavailable& refusal) {
            outcome = refusal.reason;
        } catch (const GitCommandFailure& failure) {
            outcome = "fetched and failed: " + failure.message;
        }
        EXPECT_EQ(outcome, SilentFetchSafety::credentialHelperReason);
        EXPECT_EQ(fixture.fetchRuns(), 0U);
        EXPECT_FALSE(std::filesystem::exists(marker));

        ProcessEnvironment environment;
        for (const std::string& entry : fixture.repository.gitEnvironment()) {
            const std::size_t equals = entry.find('=');
            environment.set(entry.substr(0, equals), entry.substr(equals + 1));
        }
        adjust(environment);
        const testing::ProcessResult manual =
            testing::runProcess({"git", "fetch", "origin"}, fixture.repository.path(), environment.entries());
        EXPECT_FALSE(manual.succeeded());
        EXPECT_TRUE(std::filesystem::exists(marker)) << manual.standardError;
    }
}

TEST(AutomaticFetchTests, AFetchKilledBySignalIsRecordedAsFailed) {
    LoopbackListener server(LoopbackListener::Answer::silence);
    const std::string endpoint = "git://127.0.0.1:" + std::to_string(server.port()) + "/remote.git";
    FetchFixture fixture(endpoint);
    const AutomaticFetchContext context = fixture.resolve();
    auto fetch = std::async(std::launch::async, [&] { return fixture.fetch(context); });
    std::optional<pid_t> git;
    ASSERT_TRUE(eventually([&] { return (git = processWithArgument(endpoint)).has_value(); }));
    ASSERT_EQ(::kill(*git, SIGKILL), 0);

    std::string message;
    try {
        fetch.get();
        FAIL() << "the fetch succeeded";
    } catch (const GitCommandFailure& failure) {
        message = failure.message;
    }
    const AutomaticFetchState state = fixture.coordinator.state(context);
    EXPECT_FALSE(state.isActive);
    EXPECT_EQ(state.lastFailure, classifyGitFailureMessage(message));
    const auto entries = fixture.fetchEntries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].outcome, OperationJournalOutcome::failed);
}

// The launch's status serves the target's resolution and every check of the fetch while the watcher
// vouches for it, and the refresh after the fetch reads what the fetch can change: the references, and
// the status (for its counts against the upstream) only when the upstream moved.
TEST(AutomaticFetchTests, ALaunchAndItsFetchReadAnUntouchedTreeOnce) {
    for (const bool upstreamMoved : {false, true}) {
        SCOPED_TRACE(upstreamMoved ? "the upstream moved" : "nothing new");
        FetchFixture fixture(std::nullopt, std::make_shared<RepositoryFileWatcher>());
        if (upstreamMoved) {
            fixture.advanceRemoteMain();
        }
        fixture.launch();
        const std::size_t glances = fixture.executor->runCount(GitRequest::Case::anyTrackedPath);
        EXPECT_EQ(fixture.statusRuns(), 1U);

        const AutomaticFetchContext context = fixture.resolve();
        const RepositorySnapshot fetched = fixture.fetch(context);
        EXPECT_EQ(fixture.fetchRuns(), 1U);
        EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::automaticFetchStatus), 0U);
        EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::anyTrackedPath), glances);
        EXPECT_EQ(fetched.status.branch.behindCount, upstreamMoved ? 1 : 0);
        if (!upstreamMoved) {
            EXPECT_EQ(fixture.statusRuns(), 1U);
            // The fetch changed nothing the watcher vouched for: the window coming back and the next
            // look for a target read no status either.
            fixture.session->refreshForReason(RepositoryRefreshReason{
                .value = RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::focus}});
            EXPECT_EQ(fixture.resolve(), context);
            EXPECT_EQ(fixture.statusRuns(), 1U);
        }
    }
}

// Where the watcher cannot vouch for the launch's status, each check reads it again: after a change it
// saw (its refresh held back while the window is hidden), and in a session that does not watch.
TEST(AutomaticFetchTests, EveryCheckReadsTheStatusAgainWhereTheWatcherCannotVouchForIt) {
    for (const bool watches : {true, false}) {
        SCOPED_TRACE(watches ? "a change seen" : "no watch");
        FetchFixture fixture(std::nullopt, watches ? std::make_shared<RepositoryFileWatcher>() : nullptr);
        fixture.launch();
        if (watches) {
            fixture.session->setAutomaticRefreshVisible(false);
            fixture.repository.writeFile("new.txt", "new\n");
            ASSERT_TRUE(
                eventually([&] { return fixture.session->inspect().pendingLocalRefresh.has_value(); }));
        }
        const AutomaticFetchContext context = fixture.resolve();
        const RepositorySnapshot fetched = fixture.fetch(context);
        EXPECT_EQ(fixture.fetchRuns(), 1U);
        // The resolution, the check after the queue, the one after beginning and the one before Git.
        EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::automaticFetchStatus), 4U);
        EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 2U);
        if (watches) {
            EXPECT_TRUE(
                std::any_of(fetched.status.changes.begin(), fetched.status.changes.end(),
                            [](const WorktreeChange& change) { return change.path.bytes == "new.txt"; }));
        }
    }
}

TEST(AutomaticFetchTests, CommandGateFetchesOnlyTheConfiguredUpstreamRemote) {
    FetchFixture fixture;
    fixture.repository.git({"remote", "add", "other", fixture.remotePath.string()});
    fixture.addRemoteBranch("topic");
    const auto automaticFetchOf = [&](std::string_view remote) {
        return fixture.session->execute(
            RepositoryCommand::fetchTarget(FetchTarget::remote(*GitRemoteName::make(remote)), true,
                                           CredentialInteractionPolicy::silent),
            true);
    };
    try {
        automaticFetchOf("other");
        FAIL() << "another remote was fetched";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, AutomaticFetchTarget::otherRemoteReason);
    }
    automaticFetchOf("origin");
    EXPECT_TRUE(fixture.hasTrackingBranch("topic"));
    EXPECT_TRUE(AutomaticFetchCoordinator::shared().state(fixture.resolve()).lastSuccessfulAt);

    fixture.repository.git({"checkout", "--quiet", "--detach"});
    EXPECT_THROW(automaticFetchOf("origin"), AutomaticFetchUnavailable);
}

TEST(AutomaticFetchTests, LibraryFetchLeavesTheSnapshotAsItStands) {
    FetchFixture fixture;
    fixture.addRemoteBranch("topic");
    const AutomaticFetchContext context = fixture.resolve();
    const RepositorySnapshot before = fixture.session->currentSnapshot();
    const RepositorySnapshot after = fixture.session->performLibraryAutomaticFetch(context, interval);
    EXPECT_TRUE(fixture.hasTrackingBranch("topic"));
    EXPECT_EQ(after.publicationRevision, before.publicationRevision);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 0U);
    EXPECT_EQ(AutomaticFetchCoordinator::shared().state(context).lastSuccessfulAt, fixture.clock.now());
}

} // namespace automatic_fetch_tests
} // namespace vandrel
