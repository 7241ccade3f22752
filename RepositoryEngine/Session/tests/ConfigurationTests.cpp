/*
 * Drives repository sessions against a real Git with a throwaway home, and checks how they read,
 * import and export the user's global configuration. The tests that run Git build their own
 * fixture, whose executor can hold a chosen request and count requests by case. That lets a test
 * stop a session at a known point, act from another thread and then release it. Results are
 * checked by asking Git for the values in a file, or by comparing raw bytes, instead of trusting
 * the session's own answer.
 */
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/AtomicFile.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace vandrel {
namespace configuration_tests {

namespace fs = std::filesystem;
using namespace session_testing;
using testing::TemporaryRepository;
using Scope = GitConfigurationEntry::Scope;
using RiskKind = ConfigurationImportRisk::Kind;

// A repository and a session whose Git finds the user's configuration the way it does for a real
// user: HOME and XDG_CONFIG_HOME point into the test's temporary folder and nothing overrides the
// global file, so Git reads both ~/.gitconfig and the XDG file and writes ~/.gitconfig.
struct ConfigurationFixture {
    // Declaration order matters: members are destroyed in reverse, so this reference to the
    // session goes before the coordinator it was given by pointer, and the temporary folder goes
    // last.
    TemporaryRepository repository;
    std::shared_ptr<GatedExecutor> executor;
    RepositoryMutationCoordinator coordinator;
    std::shared_ptr<RepositorySession> session;

    ConfigurationFixture() : repository(TemporaryRepository::create()) {
        repository.commitFile("README", "first\n", "First");
        ProcessEnvironment environment;
        // Entries have the form NAME=value and are split at the first equals sign, so a value may
        // hold more of them: "A=b=c" sets A to "b=c".
        for (const std::string& entry : repository.gitEnvironment()) {
            const std::size_t equals = entry.find('=');
            environment.set(entry.substr(0, equals), entry.substr(equals + 1));
        }
        // Has to follow the loop, which would otherwise put the variable back if the repository's
        // environment carries it.
        environment.remove("GIT_CONFIG_GLOBAL");
        // Imports write to the .gitconfig under HOME, so HOME is checked to lie in the temporary
        // folder before a session exists.
        EXPECT_TRUE(environment.value("HOME")->starts_with(repository.temporaryFolder().string()));
        // The gate wraps an executor that really runs Git, so requests that are not held have
        // their true effect on the files. The environment is moved into it and must not be used
        // afterwards.
        executor = std::make_shared<GatedExecutor>(std::make_shared<GitCLIExecutor>(
            GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                .maximumCollectedOutputBytes = 134'217'728,
                                .automaticFetchTimeout = 120s},
            GitCLIExecutor::ConfigurationWriteAccess{}, std::move(environment)));
        // The session shares the fixture's coordinator, which lets a test take a lease itself and
        // make the session wait for it.
        session = openSessionOn(repository, executor, {.mutationCoordinator = &coordinator});
    }
    // Some tests close the session themselves, so this can be the second close and relies on that
    // being allowed.
    ~ConfigurationFixture() { session->close(); }

    fs::path home() const { return repository.temporaryFolder() / "home"; }
    fs::path globalFile() const { return home() / ".gitconfig"; }

    // Every value of `key` in the file, in order.
    std::vector<std::string> valuesIn(const fs::path& file, std::string_view key) const {
        // Git exits with an error and prints nothing when the key is absent, so a missing key
        // comes back as an empty list instead of failing the test. Several tests use that to show
        // that a key was not written. Values are split at line ends, so the helper suits
        // single-line values.
        const testing::ProcessResult result =
            repository.tryGit({"config", "--file", file.string(), "--get-all", std::string(key)});
        std::vector<std::string> values;
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            values.push_back(line);
        }
        return values;
    }
    std::vector<std::string> globalValues(std::string_view key) const { return valuesIn(globalFile(), key); }
};

// The origin is a fixed placeholder. The scope defaults to command, and the import test passes
// other scopes to show that they don't change where a value is written.
GitConfigurationEntry entry(std::string key, std::string value, Scope scope = Scope::command) {
    return {.key = std::move(key), .value = std::move(value), .scope = scope, .origin = "file:/picked"};
}

// Reads the raw bytes, so a comparison also notices changes in layout that Git's own reading would
// hide. A file that can't be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces existing content. The stream is a temporary, so it
// is flushed and closed at the end of the statement, before a caller lets Git read the file.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool isGlobalWrite(const GitRequest& request, std::string_view key, std::string_view value) {
    // The case is checked first because std::get throws when the request holds another
    // alternative. The get_if below then gives null for commands other than SetConfiguration.
    if (request.requestCase() != GitRequest::Case::command) {
        return false;
    }
    const auto* write = std::get_if<RepositoryCommand::SetConfiguration>(
        &std::get<GitRequest::Command>(request.value()).command.value);
    return write && write->key == key && write->value == value;
}

bool hasEntry(const std::vector<GitConfigurationEntry>& entries, std::string_view key, std::string_view value,
              Scope scope) {
    // Key, value and scope must match on the same entry; a right value under the wrong scope
    // doesn't count.
    return std::any_of(entries.begin(), entries.end(), [&](const GitConfigurationEntry& found) {
        return found.key == key && found.value == value && found.scope == scope;
    });
}

TEST(ConfigurationTests, ReadListsLocalGlobalAndWorktreeEntriesWithTheirScopes) {
    ConfigurationFixture fixture;
    const TemporaryRepository& repository = fixture.repository;
    repository.git({"config", "--local", "vandrel.local", "here"});
    repository.git({"config", "--global", "vandrel.home", "home value"});
    writeFile(fixture.home() / ".config" / "git" / "config", "[vandrel]\n\txdg = from xdg\n");
    // Must come before the next write: without this extension Git treats --worktree like --local
    // in a repository with a single worktree, and the entry would be listed with local scope.
    repository.git({"config", "--local", "extensions.worktreeConfig", "true"});
    repository.git({"config", "--worktree", "vandrel.worktree", "this tree"});

    const std::vector<GitConfigurationEntry> entries = fixture.session->readConfiguration();
    EXPECT_TRUE(hasEntry(entries, "vandrel.local", "here", Scope::local));
    EXPECT_TRUE(hasEntry(entries, "vandrel.home", "home value", Scope::global));
    EXPECT_TRUE(hasEntry(entries, "vandrel.xdg", "from xdg", Scope::global));
    EXPECT_TRUE(hasEntry(entries, "vandrel.worktree", "this tree", Scope::worktree));
    for (const GitConfigurationEntry& found : entries) {
        if (found.scope == Scope::global) {
            // Only the test's own home: the user's real configuration is never read.
            EXPECT_TRUE(found.origin.starts_with("file:" + fixture.home().string())) << found.origin;
        }
    }

    // A picked file, read with every value of a repeated key in its order.
    const fs::path picked = repository.temporaryFolder() / "picked" / "settings";
    writeFile(picked, "[m]\n\tk = 1\n\tk = 2\n[user]\n\tname = Someone\n");
    // The path goes through ".." on purpose, so a picked file must also be readable by a path that
    // isn't in its simplest form.
    const std::vector<GitConfigurationEntry> file = fixture.session->readConfigurationFile(
        urlOf(repository.temporaryFolder() / "picked" / ".." / "picked" / "settings"));
    // Fatal on a mismatch, because the next lines index three entries.
    ASSERT_EQ(file.size(), 3U);
    EXPECT_EQ(std::vector<std::string>({file[0].key + "=" + file[0].value, file[1].key + "=" + file[1].value,
                                        file[2].key + "=" + file[2].value}),
              std::vector<std::string>({"m.k=1", "m.k=2", "user.name=Someone"}));
}

TEST(ConfigurationTests, ImportWritesEveryValueOfEachKeyEvenOverSeveralExistingValues) {
    ConfigurationFixture fixture;
    // Two existing values matter here: a plain "git config key value" refuses to overwrite a key
    // that has several, so the import has to replace them all.
    fixture.repository.git({"config", "--global", "--add", "x.y", "old 1"});
    fixture.repository.git({"config", "--global", "--add", "x.y", "old 2"});

    // The values of a key are grouped even when other keys stand between them: a.b gets "1" then
    // "3", and x.y gets "new 1" then "new 2". The entry with an empty key is skipped. The result
    // counts keys, not values, so five usable entries over x.y, a.b and c.d give 3.
    const std::int64_t written = fixture.session->importConfigurationEntries({
        entry("x.y", "new 1", Scope::system),
        entry("a.b", "1"),
        entry("c.d", "2", Scope::local),
        entry("", "ignored"),
        entry("a.b", "3"),
        entry("x.y", "new 2"),
    });
    EXPECT_EQ(written, 3);
    EXPECT_EQ(fixture.globalValues("a.b"), std::vector<std::string>({"1", "3"}));
    EXPECT_EQ(fixture.globalValues("c.d"), std::vector<std::string>({"2"}));
    EXPECT_EQ(fixture.globalValues("x.y"), std::vector<std::string>({"new 1", "new 2"}));
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);

    // Nothing to write still refreshes.
    const std::uint64_t revision = fixture.session->inspect().publicationRevision;
    EXPECT_EQ(fixture.session->importConfigurationEntries({entry("", "x")}), 0);
    EXPECT_GT(fixture.session->inspect().publicationRevision, revision);
}

TEST(ConfigurationTests, ExportThenImportKeepsAKeyWithThreeValues) {
    ConfigurationFixture fixture;
    for (const char* value : {"one", "two", "three"}) {
        fixture.repository.git({"config", "--global", "--add", "multi.key", value});
    }
    fixture.repository.git({"config", "--local", "local.only", "stays out"});
    const fs::path exported = fixture.repository.temporaryFolder() / "export" / "global.gitconfig";
    // The destination starts with other content and wider permissions, so the checks below show
    // that the export replaces both instead of adding to the file.
    writeFile(exported, "[stale]\n\tentry = gone\n");
    fs::permissions(exported, fs::perms(0644));

    // The sandbox's own three global entries and the three values.
    EXPECT_EQ(fixture.session->exportGlobalConfiguration(urlOf(exported)), 6);
    EXPECT_EQ(fixture.valuesIn(exported, "multi.key"), std::vector<std::string>({"one", "two", "three"}));
    EXPECT_TRUE(fixture.valuesIn(exported, "stale.entry").empty());
    EXPECT_TRUE(fixture.valuesIn(exported, "local.only").empty());
    struct stat status {};
    ASSERT_EQ(::stat(exported.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits, so 0644 must have become 0600,
    // readable and writable by the owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    // The exported file is the folder's one entry, so no working file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(exported.parent_path()), fs::directory_iterator()), 1);

    // Removes the values first, so that finding them again proves the import wrote them.
    fixture.repository.git({"config", "--global", "--unset-all", "multi.key"});
    const std::vector<GitConfigurationEntry> entries =
        fixture.session->readConfigurationFile(urlOf(exported));
    // An export counts values and an import counts keys: the 6 exported entries are three single
    // keys plus multi.key with its three values, which makes 4 keys.
    EXPECT_EQ(fixture.session->importConfigurationEntries(entries), 4);
    EXPECT_EQ(fixture.globalValues("multi.key"), std::vector<std::string>({"one", "two", "three"}));
}

TEST(ConfigurationTests, ImportReportsValuesThatRunProgramsAndWritesNothingUntilTheyAreConfirmed) {
    ConfigurationFixture fixture;
    const std::string before = readFile(fixture.globalFile());
    const std::vector<GitConfigurationEntry> entries{
        entry("user.name", "Someone"),        entry("core.sshCommand", "ssh -o ProxyCommand=evil"),
        entry("alias.co", "checkout"),        entry("alias.wipe", "!rm -rf ."),
        entry("include.path", "~/elsewhere"),
    };

    // The review needs no session. The expected risks are ordered by key, not by their place in
    // the input, where core.sshCommand comes before alias.wipe. alias.co is not reported because
    // its value doesn't start with an exclamation mark.
    const ConfigurationImportReview review = RepositorySession::reviewConfigurationImport(entries);
    EXPECT_EQ(
        review.risks,
        (std::vector<ConfigurationImportRisk>{
            {.key = "alias.wipe", .value = "!rm -rf .", .kind = RiskKind::runsProgram},
            {.key = "core.sshCommand", .value = "ssh -o ProxyCommand=evil", .kind = RiskKind::runsProgram},
            {.key = "include.path", .value = "~/elsewhere", .kind = RiskKind::readsFile},
        }));

    // Unconfirmed, and confirmed for another value than the one in the file.
    std::vector<ConfigurationImportRisk> staleConfirmation = review.risks;
    // Index 1 is core.sshCommand in the order checked above. A confirmation covers a key together
    // with its exact value, so confirming "ssh" doesn't cover the longer command.
    staleConfirmation[1].value = "ssh";
    for (const auto& confirmed : {std::vector<ConfigurationImportRisk>{}, staleConfirmation}) {
        try {
            (void)fixture.session->importConfigurationEntries(entries, confirmed);
            ADD_FAILURE() << "an unconfirmed sshCommand must be refused";
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.message, ConfigurationImportReview::unconfirmedRiskMessage);
            // No exit code means the refusal came from the session before Git ran. A failure
            // reported by Git itself carries one, as the import order test checks.
            EXPECT_FALSE(failure.exitCode);
        }
    }
    // Even harmless entries such as user.name must not be written when another entry is refused:
    // the file keeps its bytes and no command request reached the executor.
    EXPECT_EQ(readFile(fixture.globalFile()), before);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0U);
    EXPECT_EQ(fixture.session->inspect().generation, 0U);

    EXPECT_EQ(fixture.session->importConfigurationEntries(entries, review.risks), 5);
    // Git ignores case in section and variable names, so the lower-case spelling finds the value
    // imported as core.sshCommand.
    EXPECT_EQ(fixture.globalValues("core.sshcommand"),
              std::vector<std::string>({"ssh -o ProxyCommand=evil"}));
    EXPECT_EQ(fixture.globalValues("user.name"), std::vector<std::string>({"Someone"}));
}

TEST(ConfigurationTests, RecognisesKeysThatRunProgramsOrReadFilesWhateverTheirCase) {
    // An empty kind means the pair needs no confirmation. Several rows come in pairs that mark a
    // boundary: pager.log is a risk with "less -S" but not with "false", an exclamation mark
    // counts for an alias even after spaces but not for user.name, and diff.pdf.textconv counts
    // while diff.renames doesn't.
    const struct {
        std::string_view key;
        std::string_view value;
        std::optional<RiskKind> kind;
    } cases[] = {
        {"Core.SSHCommand", "ssh", RiskKind::runsProgram},
        {"core.fsmonitor", "true", RiskKind::runsProgram},
        {"core.hooksPath", "/x", RiskKind::runsProgram},
        {"core.pager", "less", RiskKind::runsProgram},
        {"core.editor", "vi", RiskKind::runsProgram},
        {"credential.helper", "store", RiskKind::runsProgram},
        {"credential.https://example.com.username", "me", RiskKind::runsProgram},
        {"filter.lfs.process", "git-lfs filter-process", RiskKind::runsProgram},
        {"alias.sh", "  !echo", RiskKind::runsProgram},
        {"alias.st", "status", std::nullopt},
        {"includeIf.gitdir:~/Work/.path", "~/work.gitconfig", RiskKind::readsFile},
        {"INCLUDE.path", "x", RiskKind::readsFile},
        {"url.git@host:.insteadOf", "https://host/", RiskKind::redirectsRemote},
        {"url.Ssh://Host/.PushInsteadOf", "https://host/", RiskKind::redirectsRemote},
        {"diff.pdf.textconv", "pdftotext", RiskKind::runsProgram},
        {"pager.log", "false", std::nullopt},
        {"pager.log", "less -S", RiskKind::runsProgram},
        {"user.name", "!not an alias", std::nullopt},
        {"core.bare", "false", std::nullopt},
        {"diff.renames", "copies", std::nullopt},
        {"url.x.pushurl", "y", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(configurationImportRiskKind(testCase.key, testCase.value), testCase.kind)
            << testCase.key << " = " << testCase.value;
    }
}

TEST(ConfigurationTests, ExportStoppedHalfwayLeavesTheDestinationAsItWas) {
    ConfigurationFixture fixture;
    fixture.repository.git({"config", "--global", "--add", "multi.key", "one"});
    fixture.repository.git({"config", "--global", "--add", "multi.key", "two"});
    const fs::path exported = fixture.repository.temporaryFolder() / "export" / "global.gitconfig";
    const std::string previous = "[previous]\n\texport = kept\n";
    writeFile(exported, previous);
    // Stops the export at its first value of multi.key, before "two" is added, so it is certainly
    // unfinished when the session closes.
    fixture.executor->holdWhen([](const GitRequest& request) {
        if (request.requestCase() != GitRequest::Case::command) {
            return false;
        }
        const auto* add = std::get_if<RepositoryCommand::AddConfigurationFileValue>(
            &std::get<GitRequest::Command>(request.value()).command.value);
        return add && add->value == "one";
    });

    // The future is declared after the fixture, so it is destroyed first and its destructor waits
    // for the thread that still uses the fixture.
    auto exporting = std::async(std::launch::async,
                                [&] { return fixture.session->exportGlobalConfiguration(urlOf(exported)); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    // Closing has to come before the release; the other way round, the export could finish before
    // it noticed the close.
    fixture.session->close();
    fixture.executor->release();
    EXPECT_THROW(exporting.get(), CancellationError);
    // The old bytes are intact although the export was already adding values, and the count below
    // shows that its unfinished output is gone too.
    EXPECT_EQ(readFile(exported), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(exported.parent_path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

TEST(ConfigurationTests, ExportToAMissingFolderFailsWithoutWriting) {
    ConfigurationFixture fixture;
    // The export doesn't create the parent folder. It fails with a filesystem error before a
    // command request is made, so no value has been written anywhere.
    EXPECT_THROW((void)fixture.session->exportGlobalConfiguration(
                     urlOf(fixture.repository.temporaryFolder() / "missing" / "global.gitconfig")),
                 fs::filesystem_error);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0U);
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

TEST(ConfigurationTests, ClosedSessionStillReadsTheConfigurationButRefusesEverythingElse) {
    ConfigurationFixture fixture;
    fixture.session->close();
    EXPECT_FALSE(fixture.session->readConfiguration().empty());
    EXPECT_THROW((void)fixture.session->readConfigurationFile(urlOf(fixture.globalFile())),
                 CancellationError);
    EXPECT_THROW((void)fixture.session->importConfigurationEntries({entry("a.b", "1")}), CancellationError);
    EXPECT_THROW((void)fixture.session->exportGlobalConfiguration(
                     urlOf(fixture.repository.temporaryFolder() / "export")),
                 CancellationError);
    // The refusals happen in the session: neither a write nor a read of a picked file reached the
    // executor.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0U);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::configurationFile), 0U);
}

TEST(ConfigurationTests, ReadOverlappingAnImportIsDroppedButOneOverlappingAnExportIsNot) {
    for (const bool importing : {true, false}) {
        SCOPED_TRACE(importing ? "import" : "export");
        ConfigurationFixture fixture;
        // Only the window's own read waits; the export's read goes through.
        auto heldOnce = std::make_shared<std::atomic<bool>>(false);
        // The exchange returns the old flag, so the first configuration read sees false and is
        // held, and later ones see true and pass. The request case is tested first so that other
        // requests don't use up the flag. The flag is shared so that copies of the predicate agree
        // on it.
        fixture.executor->holdWhen([heldOnce](const GitRequest& request) {
            return request.requestCase() == GitRequest::Case::configuration && !heldOnce->exchange(true);
        });
        auto reading = std::async(std::launch::async, [&] { return fixture.session->readConfiguration(); });
        ASSERT_TRUE(fixture.executor->waitUntilHeld());
        // Both calls must finish while the earlier read is still held, so a read in progress
        // doesn't block them.
        if (importing) {
            EXPECT_EQ(fixture.session->importConfigurationEntries({entry("a.b", "1")}), 1);
        } else {
            EXPECT_EQ(fixture.session->exportGlobalConfiguration(
                          urlOf(fixture.repository.temporaryFolder() / "exported")),
                      3);
        }
        fixture.executor->release();
        // The read started before the import changed the global file, so its answer could be out
        // of date and is dropped. An export leaves the configuration as it was, so the same read
        // stays valid.
        if (importing) {
            EXPECT_THROW(reading.get(), CancellationError);
        } else {
            EXPECT_FALSE(reading.get().empty());
        }
    }
}

TEST(ConfigurationTests, ImportsRunInCallOrderAndAStoppedOrFailingFirstStillRunsToItsEnd) {
    ConfigurationFixture fixture;
    fixture.executor->holdWhen(
        [](const GitRequest& request) { return isGlobalWrite(request, "q.k", "first"); });

    // The first import's caller stops while its change runs; the change goes on, and its second key,
    // which Git refuses (no section), ends it with Git's failure.
    std::stop_source firstCaller;
    auto first = std::async(std::launch::async, [&] {
        return fixture.session->importConfigurationEntries(
            {entry("q.k", "first"), entry("z", "invalid")}, {},
            TaskContext{.stop = firstCaller.get_token(), .performance = {}});
    });
    // The second import starts only once the first is known to be inside its write; otherwise the
    // two threads could begin in either order.
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    auto second = std::async(std::launch::async, [&] {
        return fixture.session->importConfigurationEntries(
            {entry("q.k", "second"), entry("second.only", "1")});
    });
    // The stop comes while the first write is held, so it reaches a change that has already begun.
    firstCaller.request_stop();
    // The second waits for the first, which holds the write.
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(fixture.globalValues("second.only").empty());

    fixture.executor->release();
    try {
        (void)first.get();
        ADD_FAILURE() << "the invalid key must fail the first import";
    } catch (const GitCommandFailure& failure) {
        // The exit code shows that Git ran and refused "z", so the first import went past its held
        // write despite the stop.
        EXPECT_TRUE(failure.exitCode);
    }
    EXPECT_EQ(second.get(), 2);
    // The first import wrote "first" before it failed, and the second then replaced it. Its
    // failure must not keep the next import from running.
    EXPECT_EQ(fixture.globalValues("q.k"), std::vector<std::string>({"second"}));
    EXPECT_EQ(fixture.globalValues("second.only"), std::vector<std::string>({"1"}));
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

TEST(ConfigurationTests, ImportWritesOnlyWhileItHoldsTheGlobalConfigurationLease) {
    ConfigurationFixture fixture;
    // The test takes the lease itself, standing in for another holder of the global configuration.
    std::optional<RepositoryMutationCoordinator::Lease> held =
        fixture.coordinator.acquire(std::string(RepositoryMutationCoordinator::globalConfigurationKey),
                                    RepositoryMutationCoordinator::LeaseKind::globalConfiguration, {}, {});
    auto importing = std::async(
        std::launch::async, [&] { return fixture.session->importConfigurationEntries({entry("a.b", "1")}); });
    // Waiting until the import is queued gives the zero below its meaning; without it, zero might
    // just mean that the thread hadn't started.
    ASSERT_TRUE(fixture.coordinator.waitForOccupancy(
        [](const auto& state) { return state.queuedRequests == 1; }, 10s));
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0U);
    // Gives the lease back, which lets the queued import go on and write.
    held.reset();
    EXPECT_EQ(importing.get(), 1);
    EXPECT_EQ(fixture.globalValues("a.b"), std::vector<std::string>({"1"}));
}

} // namespace configuration_tests
} // namespace vandrel
