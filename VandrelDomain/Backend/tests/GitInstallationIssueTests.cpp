#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/Text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_installation_issue_tests {

using Kind = GitInstallationIssue::Kind;

TEST(GitInstallationIssueTests, BlankEmptyOrAbsentDiagnosticGivesNone) {
    for (const std::optional<std::string_view> diagnostic :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>(" \n\t\r\n \xC2\xA0\xE2\x80\xA8\xC2\x85\x0B\x0C")}) {
        const GitInstallationIssue issue(Kind::systemUnusable, {}, diagnostic);
        EXPECT_FALSE(issue.diagnostic().has_value());
    }
}

TEST(GitInstallationIssueTests, DiagnosticLosesOuterWhiteSpaceAndKeepsInnerLines) {
    const GitInstallationIssue issue(
        Kind::systemUnusable, {"/usr/bin/git"},
        "\n\n  /usr/bin/git: exit status 1\n\n/usr/local/bin/git: not executable \r\n");
    EXPECT_EQ(issue.diagnostic(), "/usr/bin/git: exit status 1\n\n/usr/local/bin/git: not executable");
}

TEST(GitInstallationIssueTests, DiagnosticIsCutAtTwoThousandUserPerceivedCharacters) {
    const GitInstallationIssue longIssue(Kind::systemUnusable, {}, std::string(2500, 'a'));
    EXPECT_EQ(longIssue.diagnostic(), std::string(2000, 'a'));
    const GitInstallationIssue exact(Kind::systemUnusable, {}, std::string(2000, 'b'));
    EXPECT_EQ(exact.diagnostic(), std::string(2000, 'b'));
    // The 2000th character is an "e" with a combining acute accent: it stays whole.
    const std::string accented = "e\xCC\x81";
    const GitInstallationIssue combining(Kind::systemUnusable, {},
                                         std::string(1999, 'c') + accented + "tail");
    EXPECT_EQ(combining.diagnostic(), std::string(1999, 'c') + accented);
    EXPECT_EQ(graphemeCount(*combining.diagnostic()), 2000U);
    // The cut is not trimmed again, so it may end in a blank.
    const GitInstallationIssue blankAtCut(Kind::systemUnusable, {}, std::string(1999, 'd') + " more");
    EXPECT_EQ(blankAtCut.diagnostic(), std::string(1999, 'd') + " ");
}

TEST(GitInstallationIssueTests, DiagnosticIsRedactedBeforeItIsTrimmedAndCut) {
    const GitInstallationIssue issue(Kind::systemUnusable, {},
                                     "  fatal: unable to access 'https://alice:s3cret@example.com/r.git/'\n");
    EXPECT_EQ(issue.diagnostic(), "fatal: unable to access 'https://<redacted>@example.com/r.git/'");
    // A credential beyond the first 2000 characters is removed as well.
    const GitInstallationIssue late(Kind::systemUnusable, {}, std::string(2100, 'x') + " password=hunter2");
    EXPECT_EQ(late.diagnostic(), std::string(2000, 'x'));
    // A marker that the cut reaches is cut like any other text.
    const GitInstallationIssue cutMarker(Kind::systemUnusable, {}, std::string(1995, 'y') + " token=abc");
    EXPECT_EQ(cutMarker.diagnostic(), std::string(1995, 'y') + " toke");
    // A header line keeps its name and gets the marker.
    const GitInstallationIssue onlyHeader(Kind::systemUnusable, {}, "\nAuthorization: Basic abc\n");
    EXPECT_EQ(onlyHeader.diagnostic(), "Authorization: <redacted>");
}

TEST(GitInstallationIssueTests, SearchedPathsStayInTheOrderPassed) {
    const std::vector<std::string> paths = {"/usr/local/bin/git", "/usr/bin/git", "/usr/bin/git"};
    const GitInstallationIssue issue(Kind::systemNotFound, paths, std::nullopt);
    EXPECT_EQ(issue.searchedPaths(), paths);
    const GitInstallationIssue reversed(Kind::systemNotFound, {paths.rbegin(), paths.rend()}, std::nullopt);
    EXPECT_FALSE(issue == reversed);
}

TEST(GitInstallationIssueTests, EqualityComparesKindPathsAndDiagnostic) {
    const GitInstallationIssue base(Kind::systemUnusable, {"/usr/bin/git"}, "boom");
    EXPECT_TRUE(base == GitInstallationIssue(Kind::systemUnusable, {"/usr/bin/git"}, "  boom\n"));
    EXPECT_FALSE(base == GitInstallationIssue(Kind::systemNotFound, {"/usr/bin/git"}, "boom"));
    EXPECT_FALSE(base == GitInstallationIssue(Kind::systemUnusable, {}, "boom"));
    EXPECT_FALSE(base == GitInstallationIssue(Kind::systemUnusable, {"/usr/bin/git"}, std::nullopt));
    EXPECT_TRUE(GitInstallationIssue(Kind::systemUnusable, {}, std::nullopt) ==
                GitInstallationIssue(Kind::systemUnusable, {}, " "));
    EXPECT_EQ(std::hash<Kind>{}(Kind::bundledUnavailable), std::hash<Kind>{}(Kind::bundledUnavailable));
}

TEST(GitInstallationIssueTests, EachKindGivesItsMessageWhateverThePathsAndDiagnostic) {
    const struct {
        Kind kind;
        std::string message;
    } cases[] = {
        {Kind::systemNotFound, "No Git executable was found on this computer."},
        {Kind::systemUnusable, "Git was found, but it could not be used."},
        {Kind::bundledUnavailable, "The Git tools included with Vandrel are unavailable."},
    };
    for (const auto& testCase : cases) {
        const GitInstallationIssue bare(testCase.kind, {}, std::nullopt);
        const GitInstallationIssue detailed(testCase.kind, {"/usr/bin/git"}, "details");
        EXPECT_EQ(bare.errorDescription(), testCase.message);
        EXPECT_EQ(detailed.errorDescription(), testCase.message);
        EXPECT_EQ(std::string(bare.what()), testCase.message);
        EXPECT_EQ(GitInstallationIssue::message(testCase.kind), testCase.message);
    }
}

TEST(GitInstallationIssueTests, IsThrownAndCaughtAsAnError) {
    try {
        throw GitInstallationIssue(Kind::bundledUnavailable, {}, std::nullopt);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "The Git tools included with Vandrel are unavailable.");
    }
}

} // namespace git_installation_issue_tests
} // namespace vandrel
