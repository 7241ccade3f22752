#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelShell/QALibrarySeeding.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace vandrel {
namespace qa_library_seeding_tests {

namespace fs = std::filesystem;
using testing::fileURL;
using testing::TemporaryFolder;

// A fixture folder in /tmp with three repositories and the manifest that admits them, and an empty
// library store in memory.
class SeedingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (fixtureFolder_.path().parent_path() != "/tmp") {
            GTEST_SKIP() << "fixture folders must lie directly in /tmp";
        }
        sandbox_.rootFolder = sandboxFolder_.path();
        testing::prepareGitSandbox(sandbox_);
        std::vector<std::string> paths;
        for (const char* name : {"one", "two", "three"}) {
            testing::git(sandbox_, fixtureFolder_.path(), {"init", "--quiet", name});
            fs::permissions(fixtureFolder_.path() / name, fs::perms(0755));
            fs::permissions(fixtureFolder_.path() / name / ".git", fs::perms(0755));
            paths.push_back((fixtureFolder_.path() / name).string());
        }
        const fs::path manifest = fixtureFolder_.path() / "manifest.json";
        std::ofstream(manifest, std::ios::binary | std::ios::trunc)
            << encodeJSONText(VandrelQAFixtureManifest::make(UUID::random(), paths));
        fs::permissions(manifest, fs::perms(0600));
        admission_ = VandrelRepositoryAdmission::fromFixtureManifest(fileURL(manifest));
        container_ = VandrelModelContainer::make(true);
    }

    FileURL repository(const char* name) const { return fileURL(fixtureFolder_.path() / name); }

    static VandrelQALibrarySeedEntry entry(FileURL url, std::optional<std::string> group = std::nullopt,
                                           std::optional<std::string> name = std::nullopt,
                                           std::optional<bool> fetch = std::nullopt) {
        return VandrelQALibrarySeedEntry{
            .groupName = std::move(group),
            .repositoryURL = std::move(url),
            .displayName = std::move(name),
            .automaticFetchEnabled = fetch,
        };
    }

    RepositoryCatalog::RecordHandle record(const char* name) {
        RepositoryCatalog catalog(container_->mainContext());
        return catalog.recordAtPath((fixtureFolder_.path() / name).string());
    }

    TemporaryFolder sandboxFolder_{"vandrel-seed-sandbox"};
    TemporaryFolder fixtureFolder_{"vandrel-qa-fixture."};
    testing::GitSandbox sandbox_;
    VandrelRepositoryAdmission admission_;
    std::unique_ptr<ModelContainer> container_;
};

TEST_F(SeedingFixture, FillsGroupsAliasesAndFetchFlagsInOrder) {
    seedQALibrary({entry(repository("one"), "Work", "First", false), entry(repository("two"), "Work"),
                   entry(repository("three"), std::nullopt, std::nullopt, true)},
                  container_->mainContext(), admission_);

    RepositoryCatalog catalog(container_->mainContext());
    ASSERT_EQ(catalog.groups().size(), 1u);
    EXPECT_EQ(catalog.groups().front()->name, "Work");
    ASSERT_EQ(catalog.recentRepositories().size(), 3u);
    EXPECT_EQ(record("one")->alias, "First");
    EXPECT_FALSE(record("one")->automaticFetchEnabled);
    EXPECT_EQ(record("one")->groupID, catalog.groups().front()->id);
    EXPECT_EQ(record("two")->groupID, catalog.groups().front()->id);
    EXPECT_FALSE(record("two")->alias);
    EXPECT_TRUE(record("two")->automaticFetchEnabled);
    EXPECT_FALSE(record("three")->groupID);
}

TEST_F(SeedingFixture, SeedsNothingWhenAnyEntryIsNotAdmittedOrThereIsNoManifest) {
    TemporaryFolder outside;
    seedQALibrary({entry(repository("one")), entry(fileURL(outside.path()))}, container_->mainContext(),
                  admission_);
    seedQALibrary({entry(repository("two"))}, container_->mainContext(),
                  VandrelRepositoryAdmission::unrestricted());
    RepositoryCatalog catalog(container_->mainContext());
    EXPECT_TRUE(catalog.recentRepositories().empty());
}

TEST_F(SeedingFixture, AGroupTheCatalogRefusesLeavesTheEntryOutsideAnyGroup) {
    seedQALibrary({entry(repository("one"), "   ")}, container_->mainContext(), admission_);
    RepositoryCatalog catalog(container_->mainContext());
    EXPECT_TRUE(catalog.groups().empty());
    ASSERT_NE(record("one"), nullptr);
    EXPECT_FALSE(record("one")->groupID);
}

} // namespace qa_library_seeding_tests
} // namespace vandrel
