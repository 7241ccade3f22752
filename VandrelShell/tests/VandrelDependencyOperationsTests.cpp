/*
 * Calls the members that makeVandrelDependencies returns and checks what each one gives back,
 * throws or writes to the journal. The fixture gathers one temporary folder, journal, probe
 * coordinator and recovery catalog. Its helpers then build a production run or an isolated one on
 * top of them, with a chosen list of Git candidates. Scripts that stand in for Git log the calls
 * of interest and pass the rest to the real program, so a test can prove that Git was not asked.
 * Refusals are checked for their order too: admission, then the Git installation, then the work
 * itself.
 */
#include "GitCLI/Environment/GitConfigurationWriteLease.hpp"
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace vandrel {
namespace vandrel_dependency_operations_tests {

using testing::fileURL;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

// GoogleTest builds a new fixture for each test, so the folder, journal and catalog start afresh.
// Several dependency sets made within one test share them, which lets a test compare runs or read
// what an earlier call left in the journal.
class DependencyOperationsTests : public ::testing::Test {
protected:
    // Each call builds a new set over the fixture's shared objects. The bundled path names a file
    // that no test creates, so Git has to come from `candidates`. Without `withRecovery` both the
    // catalog and the service are null, which is how a run without recovery is set up.
    VandrelDependencies dependencies(VandrelRuntimeDescriptor runtime,
                                     std::vector<FileURL> candidates = {fileURL("/usr/bin/git")},
                                     bool withRecovery = false,
                                     GitCLIExecutor::ConfigurationWriteAccess writeAccess = {}) {
        // The settings file lies in the temporary folder, so a choice of Git stored by the user
        // running the tests plays no part. The lambda below holds the shared pointer by value,
        // which keeps the object alive after this method returns.
        std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder_.path() / "settings.json");
        return makeVandrelDependencies(VandrelDependencyServices{
            .runtime = std::move(runtime),
            .journal = journal_,
            .mutationCoordinator = &RepositoryMutationCoordinator::shared(),
            .probeCoordinator = probes_,
            .recoveryCatalog = withRecovery ? catalog_ : nullptr,
            .recoveryService = withRecovery ? recoveryService_ : nullptr,
            .gitLocations =
                GitBackendLocations{
                    .bundledGitExecutable = fileURL(folder_.path() / "libexec/vandrel/git"),
                    .systemCandidates = std::move(candidates),
                    .openDefaults = [defaults](const VandrelRuntimeDescriptor&) { return defaults; },
                },
            .configurationWriteAccess = std::move(writeAccess),
        });
    }

    // Each call takes a new random ID, and its admission denies every repository. Tests use it to
    // show that a refusal comes from admission, even where the folder holds a real repository.
    VandrelRuntimeDescriptor isolated() const {
        return VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
            .paths =
                VandrelIsolatedRuntimePaths::make(UUID::random(), fileURL(folder_.path().string() + "/")),
            .admission = VandrelRepositoryAdmission::denyAll(),
        }};
    }

    // Returns the kind so that callers can compare it with EXPECT_EQ. If nothing is thrown the
    // test is already marked as failed, so it does not matter whether the default value returned
    // happens to equal the expected kind. An exception of another type passes through and fails
    // the test.
    static VandrelRuntimeIsolationError::Kind isolationFailure(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const VandrelRuntimeIsolationError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no isolation error";
        return {};
    }

    // A finished record of a change in `repository`, with an artifact of `kind` in the catalog, or none.
    RepositoryActivityRecord changeRecord(const TemporaryRepository& repository,
                                          std::optional<RecoveryArtifactKind> kind) {
        // The artifact and the record are made under the same ID.
        const UUID id = UUID::random();
        std::optional<RecoveryArtifactManifest> manifest;
        if (kind) {
            // The component is the same for every artifact kind, and its text is not a patch that
            // Git could apply. That is enough here because the tests that use this record expect
            // recovery to fail.
            const std::vector<RecoveryArtifactInput> inputs{
                {.kind = RecoveryArtifactComponentKind::trackedPatch,
                 .fileName = "tracked.patch",
                 .bytes = "patch\n"}};
            manifest = catalog_->createArtifact(id, *kind, inputs);
        }
        const Date now = SystemClock::shared().now();
        // The record is returned but not added to the journal, so journalRecords() shows just what
        // the dependencies themselves wrote.
        return RepositoryActivityRecord::make(
            id, std::nullopt, fromRepositoryURL(fileURL(repository.path())),
            RepositoryActivityKind::workingCopy, RepositoryActivitySource::user,
            ActivitySubject::make("Discard Changes"), RepositoryActivityOutcome::completed, now, now,
            std::nullopt, std::move(manifest), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }

    // Reads one page of at most 100 records, far more than a test here writes.
    std::vector<RepositoryActivityRecord> journalRecords() const {
        return journal_->activityPage({}, std::nullopt, 100).records;
    }

    // Members are initialised in the order they are declared: the catalog needs the folder's path
    // and the recovery service needs the catalog. Keep the folder first. It is then also destroyed
    // last, after the objects that were given paths inside it.
    TemporaryFolder folder_;
    const VandrelRuntimeDescriptor production_{VandrelRuntimeDescriptor::Production{}};
    std::shared_ptr<RepositoryLauncherProbeCoordinator> probes_ =
        std::make_shared<RepositoryLauncherProbeCoordinator>(1);
    std::shared_ptr<InMemoryOperationJournal> journal_ = std::make_shared<InMemoryOperationJournal>(500);
    std::shared_ptr<RecoveryArtifactCatalog> catalog_ = std::make_shared<RecoveryArtifactCatalog>(
        folder_.path() / "Recovery", RecoveryArtifactCatalog::defaultRetentionDays);
    // Uses the same process-wide mutation coordinator that dependencies() hands over, so
    // recoveries and session commands are coordinated by one object.
    std::shared_ptr<RepositoryRecoveryService> recoveryService_ =
        std::make_shared<RepositoryRecoveryService>(catalog_, RepositoryMutationCoordinator::shared());
};

TEST_F(DependencyOperationsTests, ProductionSessionOpensTheRepositoryWithTheResolvedGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    const VandrelDependencies production = dependencies(production_);
    // A production run offers a launcher for external tools. The isolated run further down leaves
    // this member empty.
    EXPECT_TRUE(production.launchExternalTool);
    const std::shared_ptr<RepositorySession> session =
        production.makeSession(fileURL(repository.path()), false, std::nullopt, {});
    EXPECT_EQ(session->repositoryURL().path(), repository.path().string());
    // No bundled Git exists at the configured path, so /usr/bin/git from the candidate list is
    // chosen and the backend counts as a system one.
    EXPECT_EQ(session->backend().kind, GitBackendKind::system);
    session->close();
}

// The write access callback throws, and two things must follow: the caller sees the text of that
// refusal, and Git is not started with --global at all.
TEST_F(DependencyOperationsTests, ProductionGitAsksForTheFolderGrantBeforeWritingGlobalSettings) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    // A Git that never writes the user's own global settings, whatever happens above it.
    const auto log = folder_.path() / "global-writes.log";
    // The script looks through all its arguments. With --global among them it logs the whole call
    // and exits with 1; otherwise exec replaces the shell with the git found on the PATH, so
    // opening the session works as usual.
    const auto git = testing::writeScript(
        folder_.path() / "bin" / "git",
        "for argument in \"$@\"; do\n  if [ \"$argument\" = --global ]; then echo \"$*\" >> '" +
            log.string() + "'; exit 1; fi\ndone\nexec git \"$@\"\n");
    std::vector<std::string> asked;
    // The return type is written out because the body just throws, and the compiler would
    // otherwise deduce void. The path is recorded before the throw, so the test can still see
    // which file was asked for.
    const auto refuse = [&](const FileURL& file) -> std::shared_ptr<GitConfigurationWriteLease> {
        asked.push_back(file.path());
        throw GitConfigurationWriteAccessIssue(GitConfigurationWriteAccessIssue::Kind::cancelled);
    };
    // The global scope is what makes this command need the grant.
    const RepositoryCommand globalWrite = RepositoryCommand::of(RepositoryCommand::SetConfiguration{
        .key = "user.name", .value = "Someone", .scope = ConfigurationScope::global});
    // Opens a session, runs the global write and returns the text of the error, or an empty string
    // if the write went through. The session is closed in both cases, because the exception is
    // caught before close().
    const auto failureOf = [&](const VandrelDependencies& made) {
        const std::shared_ptr<RepositorySession> session =
            made.makeSession(fileURL(repository.path()), false, std::nullopt, {});
        std::string message;
        try {
            (void)session->execute(globalWrite);
        } catch (const std::exception& error) {
            message = error.what();
        }
        session->close();
        return message;
    };

    EXPECT_EQ(failureOf(dependencies(production_, {fileURL(git)}, false, refuse)),
              "Global Git settings were not changed. Folder access was cancelled.");
    // An ASSERT, since the next check reads asked[0]. Exactly one entry also shows that the
    // refused write was not tried again.
    ASSERT_EQ(asked.size(), 1u);
    // Git keeps global settings in ~/.gitconfig or in git/config under the XDG configuration
    // folder. Which one is used depends on the machine, so both endings are accepted.
    EXPECT_TRUE(asked[0].ends_with("/.gitconfig") || asked[0].ends_with("/git/config")) << asked[0];
    // The script creates the log on the first --global call, so a missing file means there was
    // none.
    EXPECT_FALSE(std::filesystem::exists(log));
}

// The version found for an executable is kept until the file changes. The log grows by one line
// for each `git --version`, so the expected counts are 1 after three probes, 2 after the first
// rewrite, and 3 after the second, where it stays.
TEST_F(DependencyOperationsTests, LibraryProbesAskGitForItsVersionOnlyUntilTheExecutableChanges) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    const auto log = folder_.path() / "versions.log";
    // The mark labels the log entry and also makes each rewritten script differ from the one
    // before, in text and in length: "first", "second", "third". The call still goes on to the
    // real Git, so the version that comes back is genuine.
    const auto countingGit = [&](std::string_view mark) {
        return "if [ \"$1\" = --version ]; then echo " + std::string(mark) + " >> '" + log.string() +
               "'; fi\nexec git \"$@\"\n";
    };
    const auto git = testing::writeScript(folder_.path() / "bin" / "git", countingGit("first"));
    const VandrelDependencies made = dependencies(production_, {fileURL(git)});
    // Counts lines in the log. If the file does not exist yet the stream fails to open, the loop
    // body does not run and the result is 0.
    const auto versionRuns = [&] {
        std::ifstream stream(log);
        int count = 0;
        for (std::string line; std::getline(stream, line);) {
            ++count;
        }
        return count;
    };

    // The one file is committed and untouched, so each probe finds no changes. That also proves
    // the probes really ran instead of failing early.
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(made.probeRepository(fileURL(repository.path()), std::nullopt, {}).changedCount, 0);
    }
    EXPECT_EQ(versionRuns(), 1);
    // Same path, new contents. Of the two probes that follow, the first asks for the version again
    // and the second reuses the answer, so the count goes from 1 to 2.
    testing::writeScript(git, countingGit("second"));
    (void)made.probeRepository(fileURL(repository.path()), std::nullopt, {});
    (void)made.probeRepository(fileURL(repository.path()), std::nullopt, {});
    EXPECT_EQ(versionRuns(), 2);

    // A lane made ready resolves its Git then, through the same caches, and its probes share that Git
    // and runner. Each runs the work it is given while its Git runs.
    testing::writeScript(git, countingGit("third"));
    const VandrelDependencies::ProbeLane lane = made.beginProbeLane();
    // The count reaches 3 here, before any probe has run, which shows that the lane resolves Git
    // in prepare() and not at its first probe.
    lane.prepare(std::nullopt);
    EXPECT_EQ(versionRuns(), 3);
    int besideRuns = 0;
    // Stands for the work a caller wants done during a probe. It has to run once per probe, so
    // three probes give 3.
    const std::function<void()> beside = [&] { ++besideRuns; };
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(lane.probe(fileURL(repository.path()), std::nullopt, {}, beside).changedCount, 0);
    }
    EXPECT_EQ(versionRuns(), 3);
    EXPECT_EQ(besideRuns, 3);
    // An automated run's lane refuses a folder its admission does not let in, before any Git.
    const VandrelDependencies automated = dependencies(isolated());
    EXPECT_EQ(isolationFailure([&] {
                  (void)automated.beginProbeLane().probe(fileURL(repository.path()), std::nullopt, {},
                                                         beside);
              }),
              VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    // Still 3: the refused probe did not run the work passed along with it either.
    EXPECT_EQ(besideRuns, 3);
}

TEST_F(DependencyOperationsTests, NoUsableGitFailsSessionAndCheckWithTheInstallationIssue) {
    TemporaryRepository repository = TemporaryRepository::create();
    // Neither the bundled path nor the one candidate exists, so whatever needs Git must fail with
    // GitInstallationIssue. The repository is real, which rules it out as the cause.
    const VandrelDependencies production = dependencies(production_, {fileURL(folder_.path() / "none/git")});
    EXPECT_THROW(production.makeSession(fileURL(repository.path()), false, std::nullopt, {}),
                 GitInstallationIssue);
    EXPECT_THROW(production.checkGitInstallation(std::nullopt, {}), GitInstallationIssue);
    // A lane made ready without a Git leaves the failure to its first probe.
    const VandrelDependencies::ProbeLane lane = production.beginProbeLane();
    EXPECT_NO_THROW(lane.prepare(std::nullopt));
    EXPECT_THROW((void)lane.probe(fileURL(repository.path()), std::nullopt, {}, [] {}), GitInstallationIssue);
    // Asking for the bundled Git where the program ships none.
    EXPECT_THROW(production.checkGitInstallation(GitBackendKind::bundled, {}), GitInstallationIssue);
}

TEST_F(DependencyOperationsTests, LibraryAutomaticFetchRunsTheServiceOnAnAdmittedRepositoryOnly) {
    // A branch without an upstream: the service reports it without fetching, whatever the user's
    // global configuration says about silent fetches.
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    const VandrelDependencies production = dependencies(production_);
    const RepositoryLibraryAutomaticFetchResult result = production.automaticallyFetchLibraryRepository(
        fileURL(repository.path()), std::nullopt, std::chrono::seconds(60), {});
    EXPECT_EQ(result.outcome, RepositoryLibraryAutomaticFetchOutcome::noUpstream());
    // The summary stays empty for this outcome, so callers have to test it before reading it.
    EXPECT_FALSE(result.summary.has_value());

    // An automated run refuses a folder its admission does not let in, before any Git.
    const VandrelDependencies automated = dependencies(isolated());
    // This run has the default Git candidate, so the refusal cannot be put down to a missing Git.
    EXPECT_EQ(isolationFailure([&] {
                  automated.automaticallyFetchLibraryRepository(fileURL(repository.path()), std::nullopt,
                                                                std::chrono::seconds(60), {});
              }),
              VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    // Without a Git the installation issue comes first.
    const VandrelDependencies noGit = dependencies(production_, {fileURL(folder_.path() / "none/git")});
    EXPECT_THROW(noGit.automaticallyFetchLibraryRepository(fileURL(repository.path()), std::nullopt,
                                                           std::chrono::seconds(60), {}),
                 GitInstallationIssue);
}

// Covers the limits of an automated run. External tools are switched off by leaving the member
// empty, while opening a repository or cloning stays callable and throws. Callers therefore test
// the launcher before use and handle errors from the others.
TEST_F(DependencyOperationsTests, IsolatedRunRefusesUnadmittedFoldersAndClonesAndStartsNoTools) {
    TemporaryRepository repository = TemporaryRepository::create();
    const VandrelDependencies automated = dependencies(isolated());
    EXPECT_FALSE(automated.launchExternalTool);
    EXPECT_TRUE(automated.checkGitInstallation);
    EXPECT_EQ(
        isolationFailure([&] { automated.makeSession(fileURL(repository.path()), true, std::nullopt, {}); }),
        VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    // The source is a real local repository, so the clone could have worked. The error kind
    // differs from the one above because cloning as a whole is unavailable here, whatever the
    // admission says about a folder.
    const CloneRequest request{.remoteURL = repository.path().string(),
                               .destinationURL = fileURL(folder_.path() / "clone"),
                               .branch = std::nullopt,
                               .recurseSubmodules = false};
    EXPECT_EQ(isolationFailure([&] { automated.cloneRepository(request, {}, {}); }),
              VandrelRuntimeIsolationError::Kind::cloneUnavailable);
    // The refusal comes before anything is created at the destination.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "clone"));
}

TEST_F(DependencyOperationsTests, CloneReportsProgressAndReturnsTheStandardizedDestination) {
    TemporaryRepository origin = TemporaryRepository::create();
    // The origin needs a commit, or the clone would have no file to check out and the test below
    // could not find a.txt.
    origin.writeFile("a.txt", "a\n");
    origin.stageAll();
    origin.commit("first");
    const VandrelDependencies production = dependencies(production_);
    std::mutex mutex;
    std::vector<std::string> lines;
    // The destination contains "/./" on purpose. The returned URL must have it removed:
    // <folder>/./copy comes back as <folder>/copy, so callers can compare paths as text.
    const CloneRequest request{.remoteURL = origin.path().string(),
                               .destinationURL = fileURL(folder_.path().string() + "/./copy"),
                               .branch = std::nullopt,
                               .recurseSubmodules = false};
    const FileURL cloned = production.cloneRepository(request,
                                                      [&](const std::string& line) {
                                                          // The lock keeps the vector intact should progress
                                                          // arrive on another thread. The check at the end
                                                          // reads it without the lock, which relies on no
                                                          // callback running after cloneRepository has
                                                          // returned.
                                                          const std::lock_guard lock(mutex);
                                                          lines.push_back(line);
                                                      },
                                                      {});
    EXPECT_EQ(cloned.path(), (folder_.path() / "copy").string());
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "copy" / "a.txt"));
    // The wording of Git's progress varies, so the test asks just for some output.
    EXPECT_FALSE(lines.empty());
}

TEST_F(DependencyOperationsTests, RecoveryRefusedBeforeItBeginsWritesNoActivity) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The record has an artifact, so neither refusal below can be blamed on there being nothing to
    // restore.
    const RepositoryActivityRecord record = changeRecord(repository, RecoveryArtifactKind::trackedDiscard);

    // A run without a recovery folder has no service.
    try {
        (void)dependencies(production_).recoverActivity(record, std::nullopt, {});
        ADD_FAILURE() << "no error";
    } catch (const VandrelDependencyError& error) {
        EXPECT_EQ(error.kind, VandrelDependencyError::Kind::recoveryUnavailable);
        EXPECT_STREQ(error.what(), "Recovery is unavailable in this build.");
    }
    // An automated run refuses a repository it does not admit, service or not.
    EXPECT_EQ(isolationFailure([&] {
                  (void)dependencies(isolated(), {fileURL("/usr/bin/git")}, true)
                      .recoverActivity(record, std::nullopt, {});
              }),
              VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    // Both attempts were refused before they counted as begun, so neither left a record. The next
    // test covers failures after that point, which do leave one.
    EXPECT_TRUE(journalRecords().empty());
}

// Once a recovery has begun, its failure must both reach the caller and be kept as a failed
// activity of its own that points back to the original change.
TEST_F(DependencyOperationsTests, RecoveryThatFailsFinishesItsOwnActivityAsFailed) {
    TemporaryRepository repository = TemporaryRepository::create();
    // `artifact` decides the expected title. Empty `diagnostics` means the message is not fixed
    // and must merely equal the one thrown. `branchName` has a valid default, so a case sets it
    // just where the name is what fails.
    struct Case {
        std::string name;
        std::optional<RecoveryArtifactKind> artifact;
        std::vector<FileURL> gitCandidates;
        std::string title;
        std::string diagnostics;
        std::string branchName = "recovered";
    };
    // Each case fails at a different stage: no artifact to work from, no Git to run, and a name
    // that Git refuses, since ".." may not appear in a reference name.
    const std::vector<Case> cases{
        {"no artifact",
         std::nullopt,
         {fileURL("/usr/bin/git")},
         "Recovery",
         std::string(RepositoryRecoveryService::noArtifactMessage)},
        {"no usable Git",
         RecoveryArtifactKind::deletedStash,
         {fileURL(folder_.path() / "none/git")},
         "Restore Dropped Stash",
         ""},
        {"an invalid branch name",
         RecoveryArtifactKind::retainedObject,
         {fileURL("/usr/bin/git")},
         "Create Recovery Branch",
         std::string(RepositoryRecoveryService::invalidRecoveryBranchMessage),
         "a..b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The journal is shared by all cases and grows with each, while the dependencies are built
        // anew with the Git candidates of the case.
        const RepositoryActivityRecord record = changeRecord(repository, test.artifact);
        const VandrelDependencies production = dependencies(production_, test.gitCandidates, true);
        std::string thrown;
        try {
            (void)production.recoverActivity(record, test.branchName, {});
        } catch (const std::exception& error) {
            thrown = error.what();
        }
        // Stops before front() if recovery reported no error, as the checks below would then look
        // at the wrong record or at an empty list.
        ASSERT_FALSE(thrown.empty());
        // Relies on the page listing the newest record first. By the third case the journal also
        // holds the attempts of the first two.
        const RepositoryActivityRecord attempt = journalRecords().front();
        // The correlation ID is what ties the attempt to the change it tried to undo.
        EXPECT_EQ(attempt.correlationID, record.id);
        // The subject joins the title of the recovery with the subject of the original record,
        // which changeRecord() sets to "Discard Changes".
        EXPECT_EQ(attempt.subject, ActivitySubject::make(test.title, "Discard Changes"));
        EXPECT_EQ(attempt.kind, record.kind);
        EXPECT_EQ(attempt.outcome, RepositoryActivityOutcome::failed);
        // The journal must keep the very text the caller received, whichever message that is.
        EXPECT_EQ(attempt.diagnostics, thrown);
        if (!test.diagnostics.empty()) {
            EXPECT_EQ(thrown, test.diagnostics);
        }
    }
}

// Six artifact kinds have a title of their own. stashApply, movedTag and a record without an
// artifact share the plain "Recovery", so a kind without its own title still gets a usable one.
TEST(RecoveryActivityTitles, FollowTheKindOfTheRecordsArtifact) {
    const std::vector<std::pair<std::optional<RecoveryArtifactKind>, std::string_view>> cases{
        {RecoveryArtifactKind::trackedDiscard, "Restore Discarded Changes"},
        {RecoveryArtifactKind::hardReset, "Restore Pre-Reset State"},
        {RecoveryArtifactKind::deletedBranch, "Restore Deleted Branch"},
        {RecoveryArtifactKind::deletedTag, "Restore Deleted Tag"},
        {RecoveryArtifactKind::deletedStash, "Restore Dropped Stash"},
        {RecoveryArtifactKind::retainedObject, "Create Recovery Branch"},
        {RecoveryArtifactKind::stashApply, "Recovery"},
        {RecoveryArtifactKind::movedTag, "Recovery"},
        {std::nullopt, "Recovery"},
    };
    const Date now = SystemClock::shared().now();
    for (const auto& [kind, title] : cases) {
        std::optional<RecoveryArtifactManifest> manifest;
        if (kind) {
            // Built directly instead of through a catalog, with an empty list of components: the
            // title depends on the kind alone, so no files are needed.
            manifest = RecoveryArtifactManifest::make(
                UUID::random(), RecoveryArtifactManifest::currentVersion, *kind, {}, std::nullopt, 0, now,
                now, RecoveryArtifactAvailability::available);
        }
        // The folder need not be a repository, because the title is worked out from the record
        // without opening it.
        const RepositoryActivityRecord record = RepositoryActivityRecord::make(
            UUID::random(), std::nullopt, fromRepositoryURL(fileURL("/tmp")), RepositoryActivityKind::unknown,
            RepositoryActivitySource::user, ActivitySubject::make("Change"),
            RepositoryActivityOutcome::completed, now, now, std::nullopt, manifest, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(recoveryActivityTitle(record), title);
    }
}

} // namespace vandrel_dependency_operations_tests
} // namespace vandrel
