#include "TestSupport/RunGit.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_backend_descriptor_tests {

FileURL fileURL(std::string_view path) {
    return *FileURL::fromPath(path);
}

std::set<GitCapability> capabilities(std::initializer_list<GitCapability> list) {
    return {list};
}

GitBackendDescriptor systemGit(SemanticVersion version, std::set<GitCapability> capabilitySet = {},
                               std::optional<std::string> warning = std::nullopt) {
    return GitBackendDescriptor{.kind = GitBackendKind::system,
                                .executableURL = fileURL("/usr/local/bin/git"),
                                .version = version,
                                .capabilities = std::move(capabilitySet),
                                .warning = std::move(warning)};
}

TEST(GitBackendKindTests, RawValuesAreStoredData) {
    expectRawValues<GitBackendKind>(
        {{GitBackendKind::bundled, "bundled"}, {GitBackendKind::system, "system"}});
}

TEST(GitCapabilityTests, ListsAllCasesInDeclarationOrderWithTheirNamesAsRawValues) {
    using enum GitCapability;
    expectRawValues<GitCapability>({{porcelainV2, "porcelainV2"},
                                    {pathspecFromFile, "pathspecFromFile"},
                                    {forceWithLease, "forceWithLease"},
                                    {maintenance, "maintenance"},
                                    {mergeTree, "mergeTree"},
                                    {showScope, "showScope"},
                                    {sshSigningStatus, "sshSigningStatus"},
                                    {lfs, "lfs"}},
                                   {"worktrees"});
}

TEST(GitBackendDescriptorTests, FixedVersionsAreKeptAsWritten) {
    EXPECT_EQ(GitBackendDescriptor::minimumSupportedVersion, (SemanticVersion{2, 39, 0}));
    EXPECT_EQ(GitBackendDescriptor::bundledGitVersion, (SemanticVersion{2, 55, 0}));
    EXPECT_EQ(GitBackendDescriptor::bundledGitLFSVersion, (SemanticVersion{3, 7, 1}));
    EXPECT_EQ("git-lfs/" + GitBackendDescriptor::bundledGitLFSVersion.description(), "git-lfs/3.7.1");
}

TEST(GitBackendDescriptorTests, IdentityIsTheKindAndTheExecutablePath) {
    EXPECT_EQ(systemGit({2, 39, 0}).identity(), "system:/usr/local/bin/git");
    EXPECT_EQ(systemGit({2, 39, 0}).id(), "system:/usr/local/bin/git");
    const auto bundled = GitBackendDescriptor::makeBundled(fileURL("/opt/vandrel/libexec/vandrel/git"));
    EXPECT_EQ(bundled.identity(), "bundled:/opt/vandrel/libexec/vandrel/git");
    // The file system path, not the URL text: a blank stays a blank.
    const GitBackendDescriptor spaced{.kind = GitBackendKind::system,
                                      .executableURL = fileURL("/opt/my tools/git"),
                                      .version = {2, 40, 0},
                                      .capabilities = {},
                                      .warning = std::nullopt};
    EXPECT_EQ(spaced.identity(), "system:/opt/my tools/git");
}

TEST(GitBackendDescriptorTests, SameIdentityDoesNotMeanEqual) {
    const auto older = systemGit({2, 39, 0});
    const auto newer = systemGit({2, 40, 0});
    const auto withLFS = systemGit({2, 39, 0}, capabilities({GitCapability::lfs}));
    EXPECT_EQ(older.identity(), newer.identity());
    EXPECT_NE(older, newer);
    EXPECT_NE(older, withLFS);
    EXPECT_NE(older, systemGit({2, 39, 0}, {}, "warning"));
    EXPECT_EQ(older, systemGit({2, 39, 0}));
    EXPECT_EQ(std::hash<GitBackendDescriptor>{}(withLFS),
              std::hash<GitBackendDescriptor>{}(systemGit({2, 39, 0}, capabilities({GitCapability::lfs}))));
}

TEST(GitBackendDescriptorTests, MeetsMinimumVersionFromTwoThirtyNine) {
    const struct {
        SemanticVersion version;
        bool meets;
    } cases[] = {{{2, 39, 0}, true}, {{3, 0, 0}, true}, {{2, 38, 99}, false}, {{1, 99, 99}, false}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(systemGit(testCase.version).meetsMinimumVersion(), testCase.meets)
            << testCase.version.description();
    }
}

TEST(GitBackendDescriptorTests, SystemDescriptorGetsCapabilitiesByVersionAndLFS) {
    using enum GitCapability;
    const struct {
        SemanticVersion version;
        bool runsGitLFS;
        std::set<GitCapability> capabilities;
    } cases[] = {
        {{2, 33, 9}, false, {porcelainV2, pathspecFromFile, forceWithLease, showScope}},
        {{2, 34, 0}, false, {porcelainV2, pathspecFromFile, forceWithLease, showScope, sshSigningStatus}},
        {{2, 37, 99},
         true,
         {porcelainV2, pathspecFromFile, forceWithLease, showScope, sshSigningStatus, lfs}},
        {{2, 38, 0},
         false,
         {porcelainV2, pathspecFromFile, forceWithLease, showScope, sshSigningStatus, maintenance,
          mergeTree}},
        {{2, 45, 1},
         true,
         {porcelainV2, pathspecFromFile, forceWithLease, showScope, sshSigningStatus, maintenance, mergeTree,
          lfs}},
    };
    for (const auto& testCase : cases) {
        const auto descriptor =
            GitBackendDescriptor::makeSystem(fileURL("/usr/bin/git"), testCase.version, testCase.runsGitLFS);
        EXPECT_EQ(descriptor.kind, GitBackendKind::system);
        EXPECT_EQ(descriptor.executableURL, fileURL("/usr/bin/git"));
        EXPECT_EQ(descriptor.version, testCase.version);
        EXPECT_EQ(descriptor.capabilities, testCase.capabilities) << testCase.version.description();
    }
}

TEST(GitBackendDescriptorTests, SystemDescriptorBelowTheMinimumCarriesTheWarning) {
    const auto old = GitBackendDescriptor::makeSystem(fileURL("/usr/bin/git"), {2, 38, 1}, false);
    EXPECT_EQ(old.warning, "Git 2.38.1 is older than the supported minimum, 2.39.");
    EXPECT_FALSE(old.meetsMinimumVersion());
    EXPECT_EQ(GitBackendDescriptor::makeSystem(fileURL("/usr/bin/git"), {2, 39, 0}, false).warning,
              std::nullopt);
    EXPECT_EQ(GitBackendDescriptor::minimumVersionWarning({2, 9, 0}),
              "Git 2.9.0 is older than the supported minimum, 2.39.");
}

TEST(GitBackendDescriptorTests, BundledDescriptorHasTheBundledVersionAndEveryCapability) {
    const auto bundled = GitBackendDescriptor::makeBundled(fileURL("/opt/vandrel/libexec/vandrel/git"));
    EXPECT_EQ(bundled.kind, GitBackendKind::bundled);
    EXPECT_EQ(bundled.version, (SemanticVersion{2, 55, 0}));
    EXPECT_EQ(bundled.capabilities.size(), 8U);
    EXPECT_EQ(bundled.warning, std::nullopt);
    EXPECT_TRUE(bundled.meetsMinimumVersion());
}

TEST(GitBackendDescriptorTests, DescriptorWithoutWarningEncodesWithoutTheKeyAndDecodesEqual) {
    const auto descriptor =
        systemGit({2, 39, 5}, capabilities({GitCapability::lfs, GitCapability::porcelainV2}));
    const std::string text = encodeJSONText(descriptor);
    EXPECT_EQ(text, R"({"capabilities":["lfs","porcelainV2"],"executableURL":"file:///usr/local/bin/git",)"
                    R"("kind":"system","version":{"major":2,"minor":39,"patch":5}})");
    EXPECT_EQ(decodeJSONText<GitBackendDescriptor>(text), descriptor);
    const auto warned = systemGit({2, 38, 1}, {}, "Git 2.38.1 is older than the supported minimum, 2.39.");
    EXPECT_EQ(decodeJSONText<GitBackendDescriptor>(encodeJSONText(warned)), warned);
    const auto bundled = GitBackendDescriptor::makeBundled(fileURL("/opt/vandrel/libexec/vandrel/git"));
    EXPECT_EQ(decodeJSONText<GitBackendDescriptor>(encodeJSONText(bundled)), bundled);
}

TEST(GitBackendDescriptorTests, CapabilitiesDecodeAsASetInAnyOrder) {
    const std::string head = R"({"kind":"system","executableURL":"file:///usr/local/bin/git",)"
                             R"("version":{"major":2,"minor":39,"patch":5},"capabilities":)";
    const auto expected = systemGit({2, 39, 5}, capabilities({GitCapability::lfs, GitCapability::mergeTree}));
    for (const char* list :
         {R"(["lfs","mergeTree"])", R"(["mergeTree","lfs"])", R"(["lfs","mergeTree","lfs"])"}) {
        EXPECT_EQ(decodeJSONText<GitBackendDescriptor>(head + list + "}"), expected) << list;
    }
}

TEST(GitBackendDescriptorTests, DecodingFailsOnUnknownCasesAndMissingKeys) {
    const std::string valid = R"({"kind":"system","executableURL":"file:///usr/local/bin/git",)"
                              R"("version":{"major":2,"minor":39,"patch":5},"capabilities":[]})";
    EXPECT_NO_THROW((void)decodeJSONText<GitBackendDescriptor>(valid));
    for (const std::string& text : {
             std::string(R"({"kind":"homebrew","executableURL":"file:///usr/local/bin/git",)"
                         R"("version":{"major":2,"minor":39,"patch":5},"capabilities":[]})"),
             std::string(R"({"kind":"system","executableURL":"file:///usr/local/bin/git",)"
                         R"("version":{"major":2,"minor":39,"patch":5},"capabilities":["worktrees"]})"),
             std::string(R"({"kind":"system","executableURL":"file:///usr/local/bin/git",)"
                         R"("version":{"major":2,"minor":39,"patch":5}})"),
             std::string(R"({"kind":"system","version":{"major":2,"minor":39,"patch":5},"capabilities":[]})"),
             std::string(
                 R"({"kind":"system","executableURL":"file:///usr/local/bin/git","capabilities":[]})"),
             std::string(R"({"executableURL":"file:///usr/local/bin/git",)"
                         R"("version":{"major":2,"minor":39,"patch":5},"capabilities":[]})"),
         }) {
        EXPECT_THROW((void)decodeJSONText<GitBackendDescriptor>(text), DecodingError) << text;
    }
}

TEST(GitBackendDescriptorTests, SystemCandidatesAndBundledLocationAreThoseOfLinux) {
    EXPECT_EQ(std::vector<std::string_view>(systemGitCandidatePaths.begin(), systemGitCandidatePaths.end()),
              (std::vector<std::string_view>{"/usr/local/bin/git", "/usr/bin/git"}));
    EXPECT_EQ(bundledGitExecutablePath("/opt/vandrel/bin"),
              std::filesystem::path("/opt/vandrel/libexec/vandrel/git"));
    EXPECT_EQ(bundledGitLFSExecutablePath("/opt/vandrel/bin/"),
              std::filesystem::path("/opt/vandrel/libexec/vandrel/git-lfs"));
    EXPECT_EQ(bundledGitFolder("/usr/bin"), std::filesystem::path("/usr/libexec/vandrel"));
}

TEST(GitBackendDescriptorTests, PlainBuildShipsNoBundledGit) {
    const auto executableFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_FALSE(std::filesystem::exists(bundledGitExecutablePath(executableFolder)));
}

TEST(ParseGitVersionTests, ReadsTheVersionWordOfTheVersionLine) {
    const struct {
        std::string output;
        std::optional<SemanticVersion> version;
    } cases[] = {
        {"git version 2.39.5\n", SemanticVersion{2, 39, 5}},
        {"git version 2.39.5 (Apple Git-154)\n", SemanticVersion{2, 39, 5}},
        {"  \n git version 2.40.0  \r\n", SemanticVersion{2, 40, 0}},
        {"git version 2.45.1.windows.1", SemanticVersion{2, 45, 1}},
        {"git version 2.50.0-rc1", SemanticVersion{2, 50, 0}},
        {"git version 2.39", SemanticVersion{2, 39, 0}},
        {"git version 2.39 extra  words", SemanticVersion{2, 39, 0}},
        {"git version 2", std::nullopt},
        {"git version", std::nullopt},
        {"", std::nullopt},
        {"Git version 2.39.5", std::nullopt},
        {"git  version 2.39.5", std::nullopt},
        {"hub version 2.39.5", std::nullopt},
        {"git version 2.39x", std::nullopt},
        {"git version 2.39.5\nwarning: something", std::nullopt},
        {"prefix git version 2.39.5", std::nullopt},
        {"git version 2.39.5 (Apple\tGit, caf\xC3\xA9)", SemanticVersion{2, 39, 5}},
        {"git version 2.39.5x", SemanticVersion{2, 39, 5}},
        {"git version .39.5", std::nullopt},
        {"git version 2..5", std::nullopt},
        {"git version 2.39,5", std::nullopt},
        // The version line is one line, whichever character ends it.
        {"git version 2.39.5\rwarning", std::nullopt},
        {"git version 2.39.5 \v more", std::nullopt},
        {"git version 2.39.5 (\xC2\x85)", std::nullopt},
        {"git version 2.39.5 \xE2\x80\xA8 more", std::nullopt},
        {"git version 2.39-\xE2\x80\xA9more", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parseGitVersion(testCase.output), testCase.version) << testCase.output;
    }
}

TEST(ParseGitVersionTests, ReadsTheOutputOfTheRealGit) {
    const testing::TemporaryFolder folder("vandrel-git-version");
    const testing::GitSandbox sandbox{folder.path()};
    testing::prepareGitSandbox(sandbox);
    const auto result =
        testing::runProcess({"git", "--version"}, folder.path(), testing::isolatedGitEnvironment(sandbox));
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    const auto version = parseGitVersion(result.standardOutput);
    ASSERT_TRUE(version.has_value()) << result.standardOutput;
    EXPECT_GE(*version, (SemanticVersion{2, 0, 0}));
    // The printed version begins with the parsed numbers.
    const std::string printed = result.standardOutput.substr(std::string("git version ").size());
    EXPECT_TRUE(printed.starts_with(std::to_string(version->major) + "." + std::to_string(version->minor)))
        << result.standardOutput;
}

} // namespace git_backend_descriptor_tests
} // namespace vandrel
