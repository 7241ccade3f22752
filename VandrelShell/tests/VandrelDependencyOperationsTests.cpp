#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace vandrel {
namespace {

using testing::fileURL;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

class DependencyOperationsTests : public ::testing::Test {
protected:
    VandrelDependencies dependencies(VandrelRuntimeDescriptor runtime,
                                     std::vector<FileURL> candidates = {fileURL("/usr/bin/git")}) {
        std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder_.path() / "settings.json");
        return makeVandrelDependencies(VandrelDependencyServices{
            .runtime = std::move(runtime),
            .mutationCoordinator = &RepositoryMutationCoordinator::shared(),
            .gitLocations =
                GitBackendLocations{
                    .bundledGitExecutable = fileURL(folder_.path() / "libexec/vandrel/git"),
                    .systemCandidates = std::move(candidates),
                    .openDefaults = [defaults](const VandrelRuntimeDescriptor&) { return defaults; },
                },
        });
    }

    VandrelRuntimeDescriptor isolated() const {
        return VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
            .paths =
                VandrelIsolatedRuntimePaths::make(UUID::random(), fileURL(folder_.path().string() + "/")),
            .admission = VandrelRepositoryAdmission::denyAll(),
        }};
    }

    static VandrelRuntimeIsolationError::Kind isolationFailure(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const VandrelRuntimeIsolationError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no isolation error";
        return {};
    }

    TemporaryFolder folder_;
    const VandrelRuntimeDescriptor production_{VandrelRuntimeDescriptor::Production{}};
};

TEST_F(DependencyOperationsTests, ProductionSessionOpensTheRepositoryWithTheResolvedGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    const VandrelDependencies production = dependencies(production_);
    EXPECT_TRUE(production.launchExternalTool);
    const std::shared_ptr<RepositorySession> session =
        production.makeSession(fileURL(repository.path()), false, std::nullopt, {});
    EXPECT_EQ(session->repositoryURL().path(), repository.path().string());
    EXPECT_EQ(session->backend().kind, GitBackendKind::system);
    session->close();
}

TEST_F(DependencyOperationsTests, NoUsableGitFailsSessionAndCheckWithTheInstallationIssue) {
    TemporaryRepository repository = TemporaryRepository::create();
    const VandrelDependencies production = dependencies(production_, {fileURL(folder_.path() / "none/git")});
    EXPECT_THROW(production.makeSession(fileURL(repository.path()), false, std::nullopt, {}),
                 GitInstallationIssue);
    EXPECT_THROW(production.checkGitInstallation(std::nullopt, {}), GitInstallationIssue);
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
    EXPECT_FALSE(result.summary.has_value());

    // An automated run refuses a folder its admission does not let in, before any Git.
    const VandrelDependencies automated = dependencies(isolated());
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

TEST_F(DependencyOperationsTests, IsolatedRunRefusesUnadmittedFoldersAndClonesAndStartsNoTools) {
    TemporaryRepository repository = TemporaryRepository::create();
    const VandrelDependencies automated = dependencies(isolated());
    EXPECT_FALSE(automated.launchExternalTool);
    EXPECT_TRUE(automated.checkGitInstallation);
    EXPECT_EQ(
        isolationFailure([&] { automated.makeSession(fileURL(repository.path()), true, std::nullopt, {}); }),
        VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    const CloneRequest request{.remoteURL = repository.path().string(),
                               .destinationURL = fileURL(folder_.path() / "clone"),
                               .branch = std::nullopt,
                               .recurseSubmodules = false};
    EXPECT_EQ(isolationFailure([&] { automated.cloneRepository(request, {}, {}); }),
              VandrelRuntimeIsolationError::Kind::cloneUnavailable);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "clone"));
}

TEST_F(DependencyOperationsTests, CloneReportsProgressAndReturnsTheStandardizedDestination) {
    TemporaryRepository origin = TemporaryRepository::create();
    origin.writeFile("a.txt", "a\n");
    origin.stageAll();
    origin.commit("first");
    const VandrelDependencies production = dependencies(production_);
    std::mutex mutex;
    std::vector<std::string> lines;
    const CloneRequest request{.remoteURL = origin.path().string(),
                               .destinationURL = fileURL(folder_.path().string() + "/./copy"),
                               .branch = std::nullopt,
                               .recurseSubmodules = false};
    const FileURL cloned = production.cloneRepository(request,
                                                      [&](const std::string& line) {
                                                          const std::lock_guard lock(mutex);
                                                          lines.push_back(line);
                                                      },
                                                      {});
    EXPECT_EQ(cloned.path(), (folder_.path() / "copy").string());
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "copy" / "a.txt"));
    EXPECT_FALSE(lines.empty());
}

} // namespace
} // namespace vandrel
