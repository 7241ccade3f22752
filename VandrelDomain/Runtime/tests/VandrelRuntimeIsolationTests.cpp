/*
 * Pins down which inputs make a runtime isolated, what paths and defaults suite name a session
 * gets, what a descriptor reports in its production and isolated forms, and the exact text of the
 * isolation errors. The environment is handed in as a map instead of being read from the process,
 * so the cases don't depend on the machine running them. The tests share only the constant session
 * ID and can run in any order.
 */
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace vandrel_runtime_isolation_tests {

using Kind = VandrelRuntimeIsolationError::Kind;
using Environment = std::map<std::string, std::string>;

// Given in lower case, while the suite name expected below holds the same ID in upper case, so the
// path test also covers that change of case.
const UUID sessionID = UUID::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9").value();

TEST(VandrelRuntimeIsolationTests, IsolatedByQABuildIdentifierOrTestModeExactlyOne) {
    struct Case {
        std::optional<std::string_view> bundleIdentifier;
        Environment environment;
        bool isolated;
    };
    // Either condition is enough: the QA identifier isolates even with the mode set to "0", and
    // mode "1" isolates even without an identifier. Both match exactly, with no trimming, case
    // folding or number parsing, so "01", " 1" and an identifier with a trailing space all give
    // false.
    const std::vector<Case> cases = {
        {std::nullopt, {{"VANDREL_UI_TEST_MODE", "1"}}, true},
        {"com.dorvale.VandrelQA", {}, true},
        {"com.dorvale.VandrelQA", {{"VANDREL_UI_TEST_MODE", "0"}}, true},
        {"com.dorvale.Vandrel", {{"VANDREL_UI_TEST_MODE", "1"}}, true},
        {std::nullopt, {}, false},
        {"com.dorvale.Vandrel", {}, false},
        {"com.dorvale.vandrelqa", {}, false},
        {"com.dorvale.VandrelQA ", {}, false},
        {"com.dorvale.Vandrel", {{"VANDREL_UI_TEST_MODE", "true"}}, false},
        {"com.dorvale.Vandrel", {{"VANDREL_UI_TEST_MODE", "01"}}, false},
        {"com.dorvale.Vandrel", {{"VANDREL_UI_TEST_MODE", " 1"}}, false},
        {"com.dorvale.Vandrel", {{"VANDREL_UI_TEST_MODE", ""}}, false},
        {std::nullopt, {{"vandrel_ui_test_mode", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}, false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(VandrelRuntimeIsolation::isIsolated(testCase.bundleIdentifier, testCase.environment),
                  testCase.isolated)
            << testCase.bundleIdentifier.value_or("(none)") << " / " << testCase.environment.size();
    }
}

TEST(VandrelRuntimeIsolationTests, SessionPathsAreDerivedFromTheFolderPathAlone) {
    // Spelled out field by field instead of through `make`, so that `make` is compared with
    // independent values. The two folders end in a slash; the two files don't.
    const auto expected = VandrelIsolatedRuntimePaths{
        .sessionID = sessionID,
        .sessionRoot = FileURL::fromPath("/tmp/qa session/").value(),
        .catalogURL = FileURL::fromPath("/tmp/qa session/Vandrel.store").value(),
        .recoveryRoot = FileURL::fromPath("/tmp/qa session/Recovery/").value(),
        .gitConfigurationURL = FileURL::fromPath("/tmp/qa session/gitconfig").value(),
        .defaultsSuiteName = "com.dorvale.VandrelQA.session.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
    };
    // A folder given with or without its trailing slash must yield equal paths.
    for (const std::string_view folder : {"/tmp/qa session", "/tmp/qa session/"}) {
        EXPECT_EQ(VandrelIsolatedRuntimePaths::make(sessionID, FileURL::fromPath(folder).value()), expected)
            << folder;
    }
    // `fromPath` takes the raw space, and the URL text shows it as %20.
    EXPECT_EQ(expected.sessionRoot.text(), "file:///tmp/qa%20session/");
}

TEST(VandrelRuntimeIsolationTests, DescriptorGivesPayloadOrProductionDefaults) {
    const VandrelRuntimeDescriptor production{VandrelRuntimeDescriptor::Production{}};
    EXPECT_FALSE(production.isIsolated());
    EXPECT_EQ(production.admission(), VandrelRepositoryAdmission::unrestricted());
    EXPECT_EQ(production.defaultsSuiteName(), std::nullopt);

    // The admission and suite name read back below must be those stored in this payload, whereas
    // production answers with unrestricted admission and no suite name.
    const auto paths = VandrelIsolatedRuntimePaths::make(sessionID, FileURL::fromPath("/tmp/s").value());
    const VandrelRuntimeDescriptor isolated{VandrelRuntimeDescriptor::Isolated{
        .paths = paths, .admission = VandrelRepositoryAdmission::denyAll()}};
    EXPECT_TRUE(isolated.isIsolated());
    EXPECT_EQ(isolated.admission(), VandrelRepositoryAdmission::denyAll());
    EXPECT_EQ(isolated.defaultsSuiteName(), paths.defaultsSuiteName);
    EXPECT_NE(isolated, production);
}

TEST(VandrelRuntimeIsolationTests, EachErrorShowsExactlyItsMessage) {
    const std::vector<std::pair<Kind, std::string>> cases = {
        {Kind::invalidManifest, "The isolated QA fixture manifest is invalid. No repository was opened."},
        {Kind::invalidRuntime, "The isolated QA session could not be validated. No repository was opened."},
        {Kind::repositoryNotAdmitted,
         "This repository is not in this isolated QA session's exact fixture manifest."},
        {Kind::fixtureChanged,
         "The isolated QA fixture changed since admission. Start a new verified QA session."},
        {Kind::cloneUnavailable, "Clone is unavailable in an isolated QA session."},
    };
    // If two kinds compared equal, the set would drop one and its size would fall below the five
    // cases.
    std::unordered_set<VandrelRuntimeIsolationError> distinct;
    for (const auto& [kind, message] : cases) {
        const VandrelRuntimeIsolationError error(kind);
        EXPECT_EQ(error.errorDescription(), message);
        EXPECT_EQ(std::string(error.what()), message);
        distinct.insert(error);
    }
    EXPECT_EQ(distinct.size(), cases.size());
}

} // namespace vandrel_runtime_isolation_tests
} // namespace vandrel
