/*
 * Runs interactive fetches and pulls through a real session and real Git, then checks what the
 * shared fetch coordinator has on record. The fixture builds a temporary repository with bare
 * remotes and opens the session over a gated executor, which counts Git runs and notes the fetched
 * remotes. Tests send commands through the session and look up the coordinator's state with a
 * context built anew from the current configuration. A manual clock supplies the time, so two
 * requests can fall at exactly the same moment. The last test needs no session and gives plain
 * values to the rules that choose Fetch All's remotes.
 */
#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Sync/FetchAllSelection.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vandrel {
namespace fetch_dispatch_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

// value() throws when make refuses the text, so a bad name ends the test here instead of passing
// on an empty result.
GitRemoteName remoteName(std::string_view text) {
    return GitRemoteName::make(text).value();
}

RepositoryCommand fetchOf(std::string_view remote) {
    return RepositoryCommand::fetchTarget(FetchTarget::remote(remoteName(remote)), false,
                                          CredentialInteractionPolicy::interactive);
}

RepositoryCommand fetchAll() {
    return RepositoryCommand::fetchTarget(FetchTarget::all(), true, CredentialInteractionPolicy::interactive);
}

// Keys are written as Git lists them: section and variable in lower case, the remote's name
// between them in its own case. That is why "remote.Origin.skipfetchall" and
// "remote.origin.skipfetchall" stay two different settings.
GitConfigurationEntry entry(std::string key, std::string value) {
    return {.key = std::move(key),
            .value = std::move(value),
            .scope = GitConfigurationEntry::Scope::local,
            .origin = "file:.git/config"};
}

// A repository whose "main" tracks "main" of bare remotes at paths with spaces; the session books its
// fetches with the application's shared coordinator under the repository's own key.
struct DispatchFixture {
    // Must stay above the journal, whose initializer uses the clock: members are initialized in
    // the order they are declared.
    ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    std::shared_ptr<InMemoryOperationJournal> journal =
        std::make_shared<InMemoryOperationJournal>(100, clock);
    RepositoryMutationCoordinator mutations;
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
    // The remotes named by the commands Git was asked to run, in order.
    std::shared_ptr<std::vector<std::string>> fetchedRemotes = std::make_shared<std::vector<std::string>>();

    // The commit comes first because addRemote pushes "main", and the upstream is set only once
    // "origin" exists. This setup calls Git through the repository, not the executor, so it adds
    // nothing to the run counts.
    DispatchFixture() {
        repository.commitFile("README", "first\n", "First");
        addRemote("origin");
        repository.git({"push", "--quiet", "--set-upstream", "origin", "main"});
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        // Captures the shared list by value, so the recorder stays valid for as long as the
        // executor keeps it.
        const auto recordFetch = [remotes = fetchedRemotes](const GitRequest& request) {
            if (const auto* command = std::get_if<GitRequest::Command>(&request.value())) {
                if (const auto* fetch =
                        std::get_if<RepositoryCommand::FetchTarget>(&command->command.value)) {
                    // A target of all remotes does not match and leaves no note. The list
                    // therefore shows whether Fetch All was split into one command per remote.
                    if (const auto* remote = std::get_if<FetchTarget::Remote>(&fetch->target.value)) {
                        remotes->push_back(remote->remote.rawValue());
                    }
                }
            }
            return false;
        };
        // Commands run streamed, reads plainly; either way a fetch is noted and never held.
        executor->holdWhen(recordFetch);
        executor->holdStreamsWhen(recordFetch);
        session = openSessionOn(repository, executor,
                                {.journal = journal, .clock = &clock, .mutationCoordinator = &mutations});
    }
    // The session was given plain pointers to the clock and the mutation coordinator, so it is
    // closed while both still exist.
    ~DispatchFixture() { session->close(); }

    // Only builds the path and creates nothing, so a name that was never added yields a path with
    // no repository behind it.
    fs::path remotePath(std::string_view name) const {
        return repository.temporaryFolder() / ("remote " + std::string(name) + ".git");
    }
    void addRemote(std::string_view name) {
        repository.git({"init", "--quiet", "--bare", "--initial-branch=main", remotePath(name).string()});
        repository.git({"remote", "add", std::string(name), remotePath(name).string()});
        repository.git({"push", "--quiet", std::string(name), "main"});
    }
    // A commit on the remote's "main" that the local "main" lacks, touching `file`.
    void advanceRemote(std::string_view file, std::string_view bytes) {
        // Branches from the local "main", so the push to the remote's "main" is a fast-forward
        // only while the local one already contains it. Pull an earlier change before calling this
        // again.
        repository.git({"checkout", "--quiet", "-b", "side"});
        repository.commitFile(file, bytes, "Remote change");
        repository.git({"push", "--quiet", "origin", "side:main"});
        repository.git({"checkout", "--quiet", "main"});
        // Needs the forced -D, since "side" holds a commit that the local "main" does not.
        repository.git({"branch", "--quiet", "-D", "side"});
    }
    // Reads the configuration on each call, so the context follows a URL or setting that a test
    // changed after the fixture was built.
    AutomaticFetchContext remoteContext(std::string_view remote) {
        return session->makeRemoteFetchContext(remoteName(remote), session->readAutomaticFetchConfiguration(),
                                               std::nullopt, std::nullopt);
    }
    AutomaticFetchState state(std::string_view remote) {
        return AutomaticFetchCoordinator::shared().state(remoteContext(remote));
    }
    // Counts commands of every kind that went through the executor, pulls as well as fetches.
    std::size_t commandRuns() const { return executor->runCount(GitRequest::Case::command); }
};

TEST(FetchDispatchTests, AFetchIsBookedAndOneRequestedBeforeTheLastSuccessStartsNoGit) {
    DispatchFixture fixture;
    fixture.repository.git(
        {"--git-dir=" + fixture.remotePath("origin").string(), "branch", "zweig-ä", "main"});

    fixture.session->execute(fetchOf("origin"));
    EXPECT_TRUE(fixture.repository.tryGit({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/zweig-ä"})
                    .succeeded());
    AutomaticFetchState state = fixture.state("origin");
    EXPECT_EQ(state.lastSuccessfulAt, fixture.clock.now());
    EXPECT_FALSE(state.isActive);
    EXPECT_EQ(fixture.commandRuns(), 1U);

    // Requested at the moment of that success: nothing new can come of it.
    fixture.session->execute(fetchOf("origin"));
    EXPECT_EQ(fixture.commandRuns(), 1U);

    // With the last success at T, the request at T ran no Git. One second later the request is
    // newer than that success, so the count goes from 1 to 2.
    fixture.clock.advance(1);
    fixture.session->execute(fetchOf("origin"));
    EXPECT_EQ(fixture.commandRuns(), 2U);
    EXPECT_EQ(fixture.state("origin").lastSuccessfulAt, fixture.clock.now());
}

// A pull fetches a single branch, so its success is kept under that branch's ref and the time for
// the whole remote stays empty. Otherwise a later fetch of the remote could be held back although
// its other branches were never read.
TEST(FetchDispatchTests, APullRecordsItsBranchUnlessItStopsOnConflicts) {
    DispatchFixture fixture;
    const RepositoryCommand pull = RepositoryCommand::pullTarget(
        PullTarget{.remoteBranch = {.remote = remoteName("origin"), .branch = *GitBranchName::make("main")},
                   .strategy = PullStrategy::merge},
        CredentialInteractionPolicy::interactive);

    fixture.advanceRemote("remote.txt", "remote\n");
    fixture.session->execute(pull);
    EXPECT_TRUE(fs::exists(fixture.repository.path() / "remote.txt"));
    AutomaticFetchState state = fixture.state("origin");
    EXPECT_EQ(state.lastSuccessfulBranchFetchAt.at("refs/heads/main"), fixture.clock.now());
    EXPECT_FALSE(state.lastSuccessfulAt.has_value());

    fixture.clock.advance(10);
    // The remote changes README before the local commit does. In the other order "side" would
    // carry the local commit along, and the pull would meet no conflict.
    fixture.advanceRemote("README", "theirs\n");
    fixture.repository.commitFile("README", "ours\n", "Local change");
    // A stop on conflicts does not throw: execute returns a snapshot whose operation context is
    // set.
    const RepositorySnapshot stopped = fixture.session->execute(pull);
    EXPECT_TRUE(stopped.operationContext.has_value());
    // The first pull was recorded at T and this one stopped at T + 10, so the branch must still
    // show T. The remote must not be left active either, although the pull did not finish.
    state = fixture.state("origin");
    EXPECT_EQ(state.lastSuccessfulBranchFetchAt.at("refs/heads/main"),
              Date{fixture.clock.now().secondsSince2001 - 10});
    EXPECT_FALSE(state.isActive);
}

// The remote is a local path that never uses ssh, yet the setting alone keeps the fetch from being
// booked. The clock stands still between the two requests, which for a booked remote would have
// stopped the second.
TEST(FetchDispatchTests, ARemoteThatCannotBeDescribedSilentlyIsFetchedPlainly) {
    DispatchFixture fixture;
    fixture.repository.git({"config", "core.sshCommand", "ssh -v"});
    fixture.session->execute(fetchOf("origin"));
    fixture.session->execute(fetchOf("origin"));
    // Unbooked, so nothing holds the second fetch back.
    EXPECT_EQ(fixture.commandRuns(), 2U);
}

TEST(FetchDispatchTests, FetchAllFetchesInNameOrderAndThrowsTheFirstFailureLast) {
    DispatchFixture fixture;
    fixture.addRemote("upstream");
    fixture.addRemote("backup");
    fixture.addRemote("broken");
    fixture.addRemote("skipped");
    fixture.repository.git({"config", "remote.skipped.skipFetchAll", "true"});
    // Changed only after addRemote, whose push needs a working remote. The new path holds no
    // repository, so this fetch fails.
    fixture.repository.git({"remote", "set-url", "broken", (fixture.remotePath("none")).string()});

    try {
        fixture.session->execute(fetchAll());
        ADD_FAILURE() << "Fetch All reported no failure";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request.requestCase(), GitRequest::Case::command) << failure.message;
    }
    // The remotes were added in another order, so the sequence comes from sorting by name.
    // "origin" and "upstream" follow "broken", which shows that a failure does not end the run,
    // and "skipped" is absent.
    EXPECT_EQ(*fixture.fetchedRemotes, (std::vector<std::string>{"backup", "broken", "origin", "upstream"}));
    // Successes are booked remote by remote, even though the command as a whole threw.
    EXPECT_EQ(fixture.state("upstream").lastSuccessfulAt, fixture.clock.now());
    const AutomaticFetchState broken = fixture.state("broken");
    EXPECT_TRUE(broken.lastFailure.has_value());
    // A first failure sets the next try 30 seconds ahead.
    EXPECT_EQ(broken.retryAt, Date{fixture.clock.now().secondsSince2001 + 30});
}

// The only remote has a skip setting that cannot be read. The command is refused as a whole, and
// the setting is not taken as either yes or no.
TEST(FetchDispatchTests, AnInvalidSkipSettingFailsFetchAllBeforeAnyFetch) {
    DispatchFixture fixture;
    fixture.repository.git({"config", "remote.origin.skipDefaultUpdate", "1k"});
    try {
        fixture.session->execute(fetchAll());
        FAIL() << "Fetch All ran";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, FetchAllSelection::invalidSkipSettingReason);
    }
    EXPECT_EQ(fixture.commandRuns(), 0U);
}

// An empty optional means the value is neither yes nor no. Words match in any letter case and a
// nonzero number means skip, so "-1" skips and "-0" does not. Numbers must fit a signed 32-bit
// integer: 2147483647 is accepted, one more is not. A leading space, a unit suffix or a second
// sign makes the value unreadable.
TEST(FetchAllSelectionTests, SkipValuesAndWhichEntryDecides) {
    struct Case {
        std::string value;
        std::optional<bool> skips;
    };
    for (const Case& row : std::vector<Case>{{"", true},
                                             {"TRUE", true},
                                             {"Yes", true},
                                             {"on", true},
                                             {"1", true},
                                             {"-1", true},
                                             {"+7", true},
                                             {"Off", false},
                                             {"no", false},
                                             {"0", false},
                                             {"-0", false},
                                             {"2147483647", true},
                                             {"2147483648", std::nullopt},
                                             {" 1", std::nullopt},
                                             {"1k", std::nullopt},
                                             {"maybe", std::nullopt},
                                             {"+-1", std::nullopt}}) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FetchAllSelection::skipValue(row.value), row.skips);
    }

    // The repeated "origin" may appear only once in a result, and "-bad" not at all, since it is
    // no valid remote name.
    const std::vector<std::string> names{"upstream", "origin", "Origin", "backup", "origin", "-bad", "é"};
    // The last of the two keys decides; a setting for "Origin" is not one for "origin".
    EXPECT_EQ(FetchAllSelection::eligibleRemotes(names, {entry("remote.origin.skipdefaultupdate", "true"),
                                                         entry("remote.origin.skipfetchall", "false"),
                                                         entry("remote.Origin.skipfetchall", "yes")}),
              (std::vector<GitRemoteName>{remoteName("backup"), remoteName("origin"), remoteName("upstream"),
                                          remoteName("é")}));
    // With the same two keys swapped, "true" now comes last and "origin" drops out. "Origin" has
    // no setting this time and leads the list, because upper-case letters sort before lower-case
    // ones.
    EXPECT_EQ(FetchAllSelection::eligibleRemotes(names, {entry("remote.origin.skipfetchall", "false"),
                                                         entry("remote.origin.skipdefaultupdate", "true")}),
              (std::vector<GitRemoteName>{remoteName("Origin"), remoteName("backup"), remoteName("upstream"),
                                          remoteName("é")}));
    // A decomposed name sorts as its composed form, after every ASCII name.
    EXPECT_EQ(FetchAllSelection::eligibleRemotes({"e\xCC\x81x", "z"}, {}),
              (std::vector<GitRemoteName>{remoteName("z"), remoteName("e\xCC\x81x")}));
}

} // namespace fetch_dispatch_tests
} // namespace vandrel
