/*
 * Checks how a launch is sorted into a production run or an isolated QA session, and what an
 * isolated session may open. Launches go through launch(), which passes the bootstrap a bundle
 * identifier and a map of variables, and notes the session folder so that TearDown can delete it.
 * The second fixture adds real git repositories and a manifest on disk, which the seed and resume
 * tests need. XDG_CONFIG_HOME is changed for the whole process, so tests must not run in parallel
 * threads.
 */
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPersistence/VandrelRuntimeBootstrap.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vandrel::testing {
namespace runtime_bootstrap_tests {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;
constexpr std::string_view productionIdentifier = "com.dorvale.Vandrel";
constexpr std::string_view failureMessage =
    "The isolated QA session could not be validated. No repository was opened.";

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and the set-id and sticky bits, leaving a value such as 0700.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Every bootstrap of a test runs with a private configuration folder and removes the session folders
// it made.
class RuntimeBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
            previousConfiguration = previous;
        }
        ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    }
    void TearDown() override {
        previousConfiguration ? ::setenv("XDG_CONFIG_HOME", previousConfiguration->c_str(), 1)
                              : ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& root : roots) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }

    // The defaults describe a production release build. The last argument hands over this
    // fixture's standard defaults, so a test can tell whether they were used or replaced.
    VandrelRuntimeContext launch(const Environment& environment,
                                 std::optional<std::string_view> bundle = productionIdentifier,
                                 bool isDevelopmentBuild = false) {
        auto context = VandrelRuntimeBootstrap::bootstrap(bundle, environment, isDevelopmentBuild,
                                                          [this] { return standard; });
        if (const auto* isolated =
                std::get_if<VandrelRuntimeDescriptor::Isolated>(&context.descriptor.value)) {
            roots.push_back(fileURLPath(isolated->paths.sessionRoot));
        }
        return context;
    }

    // Throws std::bad_variant_access for a production context. The reference points into the
    // context, so the context must outlive it.
    static const VandrelRuntimeDescriptor::Isolated& isolated(const VandrelRuntimeContext& context) {
        return std::get<VandrelRuntimeDescriptor::Isolated>(context.descriptor.value);
    }

    // Declared before standard, whose initializer takes a path inside this folder; members are
    // built in declaration order.
    TemporaryFolder configuration;
    std::optional<std::string> previousConfiguration;
    std::shared_ptr<UserDefaults> standard = UserDefaults::atFile(configuration.path() / "standard.json");
    std::vector<fs::path> roots;
};

TEST_F(RuntimeBootstrapTest, RunsInProductionUnlessIsolationIsAskedForExactly) {
    // The comparison is exact, with no trimming and no reading as a number, so 01 or a 1 with a
    // space beside it stays in production.
    for (const char* mode : {"", "true", "01", " 1", "1 "}) {
        const auto context = launch({{"VANDREL_UI_TEST_MODE", mode}});
        EXPECT_FALSE(context.descriptor.isIsolated()) << '"' << mode << '"';
        EXPECT_EQ(context.defaults, standard);
        EXPECT_FALSE(context.isNewCatalog);
        EXPECT_EQ(context.catalogURL(), std::nullopt);
        EXPECT_EQ(context.bootstrapError, std::nullopt);
    }
}

TEST_F(RuntimeBootstrapTest, QABuildGetsANewPrivateSessionEachLaunch) {
    const auto first = launch({}, VandrelRuntimeIsolation::qaBundleIdentifier);
    ASSERT_TRUE(first.descriptor.isIsolated());
    EXPECT_TRUE(first.isNewCatalog);
    EXPECT_EQ(first.bootstrapError, std::nullopt);
    EXPECT_EQ(isolated(first).admission, VandrelRepositoryAdmission::denyAll());
    EXPECT_NE(first.defaults, standard);

    const fs::path root = fileURLPath(isolated(first).paths.sessionRoot);
    EXPECT_TRUE(root.filename().string().starts_with("vandrel-qa-runtime."));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root / "Recovery"), 0700u);
    EXPECT_EQ(modeOf(root / "gitconfig"), 0600u);
    EXPECT_EQ(fs::file_size(root / "gitconfig"), 0u);
    EXPECT_EQ(modeOf(root / "session.json"), 0600u);
    EXPECT_EQ(first.catalogURL(), isolated(first).paths.catalogURL);
    EXPECT_EQ(fileURLPath(*first.catalogURL()), (root / "Vandrel.store").string());

    const auto second = launch({}, VandrelRuntimeIsolation::qaBundleIdentifier);
    EXPECT_NE(isolated(second).paths.sessionRoot, isolated(first).paths.sessionRoot);
    EXPECT_NE(second.defaults, first.defaults);
}

TEST_F(RuntimeBootstrapTest, ReleaseBuildInTestModeIgnoresTheSetUpVariables) {
    // The bundle is the production one, so test mode still isolates but the manifest variable has
    // no effect. A path like this makes a QA build fail, as the next test shows, and here no error
    // appears.
    const auto context = launch(
        {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_FIXTURE_MANIFEST", "/nowhere/manifest.json"}});
    ASSERT_TRUE(context.descriptor.isIsolated());
    EXPECT_EQ(isolated(context).admission, VandrelRepositoryAdmission::denyAll());
    EXPECT_EQ(context.bootstrapError, std::nullopt);
}

TEST_F(RuntimeBootstrapTest, FailedSetUpGivesAnIsolatedRunThatAdmitsNothing) {
    const auto context =
        launch({{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_FIXTURE_MANIFEST", "/nowhere/m.json"}},
               VandrelRuntimeIsolation::qaBundleIdentifier);
    // A failure does not fall back to production: the run stays isolated, with an error, no
    // admitted repository and an empty seed.
    ASSERT_TRUE(context.descriptor.isIsolated());
    EXPECT_EQ(context.bootstrapError, failureMessage);
    EXPECT_EQ(isolated(context).admission, VandrelRepositoryAdmission::denyAll());
    EXPECT_TRUE(context.isNewCatalog);
    EXPECT_TRUE(context.librarySeed.empty());
}

// A fixture folder directly in /tmp with real repositories and a manifest, as an automated run makes.
class QAFixtureTest : public RuntimeBootstrapTest {
protected:
    void SetUp() override {
        // The base part runs before the possible skip, because TearDown runs after a skip too and
        // would otherwise unset an XDG_CONFIG_HOME that was never saved.
        RuntimeBootstrapTest::SetUp();
        if (fixture.path().parent_path() != "/tmp") {
            GTEST_SKIP() << "fixtures must lie directly in /tmp, but TMPDIR puts them in " << fixture.path();
        }
        sandbox.rootFolder = sandboxFolder.path();
        prepareGitSandbox(sandbox);
        for (const char* name : {"one", "two"}) {
            git(sandbox, fixture.path(), {"init", "--quiet", name});
            fs::permissions(fixture.path() / name, fs::perms(0755));
            fs::permissions(fixture.path() / name / ".git", fs::perms(0755));
        }
        const auto manifest =
            VandrelQAFixtureManifest::make(UUID::random(), {repository("one"), repository("two")});
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a test reads it.
        std::ofstream(manifestPath()) << encodeJSONText(manifest);
        fs::permissions(manifestPath(), fs::perms(0600));
    }

    std::string repository(std::string_view name) const { return (fixture.path() / name).string(); }
    fs::path manifestPath() const { return fixture.path() / "manifest.json"; }
    VandrelRepositoryAdmission admission() const {
        return VandrelRepositoryAdmission::fromFixtureManifest(
            FileURL::fromPath(manifestPath().string()).value());
    }
    Environment testEnvironment(Environment extra = {}) const {
        // Written after the caller's entries, so extra cannot replace these two.
        extra["VANDREL_UI_TEST_MODE"] = "1";
        extra["VANDREL_UI_TEST_FIXTURE_MANIFEST"] = manifestPath().string();
        return extra;
    }

    TemporaryFolder fixture{"vandrel-qa-fixture."};
    TemporaryFolder sandboxFolder{"vandrel-qa-sandbox"};
    GitSandbox sandbox;
};

TEST_F(QAFixtureTest, SeedEntriesKeepEmptyPiecesAndAllowTwoToFourFields) {
    const auto admitted = admission();
    // Entries are split at ; and fields at |, in the order group, path, name, automatic fetch. The
    // second entry has four fields of which only the path is filled, and the three empty ones come
    // back as nullopt. Repository one appears twice, which is allowed.
    const auto entries = VandrelRuntimeBootstrap::parseLibrarySeed(
        "Work|" + repository("one") + ";|" + repository("two") + "||;|" + repository("one") + "|Shown|false",
        admitted);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].groupName, "Work");
    EXPECT_EQ(entries[0].repositoryURL.path(), repository("one") + "/");
    EXPECT_EQ(entries[0].displayName, std::nullopt);
    EXPECT_EQ(entries[0].automaticFetchEnabled, std::nullopt);
    EXPECT_EQ(entries[1].groupName, std::nullopt);
    EXPECT_EQ(entries[1].displayName, std::nullopt);
    EXPECT_EQ(entries[1].automaticFetchEnabled, std::nullopt);
    EXPECT_EQ(entries[2].displayName, "Shown");
    EXPECT_EQ(entries[2].automaticFetchEnabled, false);
    EXPECT_TRUE(VandrelRuntimeBootstrap::parseLibrarySeed(std::string(), admitted).empty());

    const std::string one = repository("one");
    // In order: an empty entry after the last ;, a flag in capitals, one field, two empty fields,
    // five fields, a path the manifest does not list, and 32001 separators with nothing between
    // them.
    const std::vector<std::string> refusals = {"|" + one + ";",
                                               "|" + one + "||TRUE",
                                               "only-one-field",
                                               "|",
                                               "a|" + one + "|b|true|extra",
                                               "|" + (fixture.path() / "elsewhere").string(),
                                               std::string(32001, ';')};
    for (const std::string& refused : refusals) {
        EXPECT_ANY_THROW((void)VandrelRuntimeBootstrap::parseLibrarySeed(refused, admitted)) << refused;
    }
    EXPECT_ANY_THROW(
        (void)VandrelRuntimeBootstrap::parseLibrarySeed("|" + one, VandrelRepositoryAdmission::denyAll()));
}

TEST_F(QAFixtureTest, FullSetUpAdmitsTheManifestAndCarriesTheSeed) {
    const auto context =
        launch(testEnvironment({{"VANDREL_DEBUG_LIBRARY_REPOSITORIES", "Work|" + repository("one")}}),
               VandrelRuntimeIsolation::qaBundleIdentifier);
    EXPECT_EQ(context.bootstrapError, std::nullopt);
    EXPECT_EQ(isolated(context).admission, admission());
    ASSERT_EQ(context.librarySeed.size(), 1u);
    EXPECT_EQ(context.librarySeed[0].groupName, "Work");

    // One bad piece spoils the whole seed: the trailing ; is refused, and the valid Work entry is
    // dropped with it.
    const auto refused =
        launch(testEnvironment({{"VANDREL_DEBUG_LIBRARY_REPOSITORIES", "Work|" + repository("one") + ";"}}),
               VandrelRuntimeIsolation::qaBundleIdentifier);
    EXPECT_EQ(refused.bootstrapError, failureMessage);
    EXPECT_TRUE(refused.librarySeed.empty());
}

TEST_F(QAFixtureTest, AnEarlierSessionIsContinuedOnlyByItsOwnCanonicalFolder) {
    const auto first = launch(testEnvironment(), VandrelRuntimeIsolation::qaBundleIdentifier);
    ASSERT_EQ(first.bootstrapError, std::nullopt);
    const fs::path root = fileURLPath(isolated(first).paths.sessionRoot);

    // The seed is well formed, yet it comes back empty because a resumed session already has its
    // catalog.
    const auto resumed =
        launch(testEnvironment({{"VANDREL_UI_TEST_STATE_DIRECTORY", root.string()},
                                {"VANDREL_DEBUG_LIBRARY_REPOSITORIES", "|" + repository("two")}}),
               VandrelRuntimeIsolation::qaBundleIdentifier);
    EXPECT_EQ(resumed.bootstrapError, std::nullopt);
    EXPECT_FALSE(resumed.isNewCatalog);
    EXPECT_TRUE(resumed.librarySeed.empty());
    EXPECT_EQ(isolated(resumed).paths, isolated(first).paths);
    EXPECT_EQ(resumed.defaults, first.defaults);

    TemporaryFolder links;
    fs::create_directory_symlink(root, links.path() / "vandrel-qa-runtime.link");
    // Returns the bootstrap error, so nullopt means that the folder was accepted.
    auto refusedBy = [&](const std::string& folder) {
        return launch(testEnvironment({{"VANDREL_UI_TEST_STATE_DIRECTORY", folder}}),
                      VandrelRuntimeIsolation::qaBundleIdentifier)
            .bootstrapError;
    };
    // The link has the session prefix in its name and leads to a valid session, so neither name
    // nor content explains the refusal.
    EXPECT_EQ(refusedBy((links.path() / "vandrel-qa-runtime.link").string()), failureMessage);
    fs::create_directory(fixture.path() / "not-a-session");
    EXPECT_EQ(refusedBy((fixture.path() / "not-a-session").string()), failureMessage);

    // Group read on gitconfig is enough for a refusal. The mode is put back so that the next case
    // fails for its own reason only.
    fs::permissions(root / "gitconfig", fs::perms(0640));
    EXPECT_EQ(refusedBy(root.string()), failureMessage);
    fs::permissions(root / "gitconfig", fs::perms(0600));

    // Opening the stream creates the store file. Group write (0664) is refused while read access
    // for others (0644) is accepted, a looser rule than for gitconfig. The accepted launch also
    // shows that the earlier changes were undone.
    std::ofstream(root / "Vandrel.store") << "";
    fs::permissions(root / "Vandrel.store", fs::perms(0664));
    EXPECT_EQ(refusedBy(root.string()), failureMessage);
    fs::permissions(root / "Vandrel.store", fs::perms(0644));
    EXPECT_EQ(refusedBy(root.string()), std::nullopt);

    auto marker = parseJSONText(
        std::string(std::istreambuf_iterator<char>(std::ifstream(root / "session.json").rdbuf()),
                    std::istreambuf_iterator<char>()));
    marker["schemaVersion"] = 2;
    // Truncating keeps the file's mode, so the refusal comes from the version alone. This case has
    // to stay last, as the marker is not put back.
    std::ofstream(root / "session.json", std::ios::trunc) << jsonText(marker);
    EXPECT_EQ(refusedBy(root.string()), failureMessage);
}

} // namespace runtime_bootstrap_tests
} // namespace vandrel::testing
