#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <filesystem>
#include <gtest/gtest.h>

// The request tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace read_request_arguments_tests {

using Arguments = std::vector<std::string>;
using testing::TemporaryRepository;

const std::string commitA(40, 'a');
const std::string commitB(40, 'b');

GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

std::optional<GitCommandSpecification> build(const GitRequest& request) {
    return GitCommandSpecification::forRequest(request);
}

DiffRequest diffOf(DiffComparison comparison, std::optional<std::string> path, DiffContext context,
                   DiffWhitespacePolicy whitespace = DiffWhitespacePolicy::visible) {
    return DiffRequest{.comparison = std::move(comparison),
                       .path = path ? std::optional(RepositoryPath::fromBytes(*path)) : std::nullopt,
                       .context = std::move(context),
                       .whitespace = whitespace};
}

TEST(ReadRequestArguments, BuildsTheTabledVectors) {
    const std::string notUTF8 = "d\xFF/f";
    const Arguments status{"-c",       "core.fsmonitor=false", "status", "--porcelain=v2",
                           "--branch", "--ahead-behind",       "-z",     "--untracked-files=all"};
    Arguments statusWithIgnored = status;
    statusWithIgnored.emplace_back("--ignored=matching");
    const DiffComparison root{DiffComparison::Commit{.parent = std::nullopt, .commit = id(commitB)}};
    const DiffComparison withParent{DiffComparison::Commit{.parent = id(commitA), .commit = id(commitB)}};
    const struct {
        const char* name;
        GitRequest request;
        Arguments arguments;
    } cases[] = {
        {"status", GitRequest::status(false), status},
        {"status with ignored", GitRequest::status(true), statusWithIgnored},
        {"automatic fetch status", GitRequest::automaticFetchStatus(), status},
        {"history page clamps",
         GitRequest::history({.scope = HistoryScope::head(), .limit = 0, .skip = -3}),
         {"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "1", "--skip=0",
          "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00", "--ignore-missing",
          "HEAD"}},
        {"history page with a negative limit",
         GitRequest::history(HistoryRequest::make(HistoryScope::head(), -1, 0)),
         {"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "1", "--skip=0",
          "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00", "--ignore-missing",
          "HEAD"}},
        {"history page in walk order",
         GitRequest::history(
             {.scope = HistoryScope::allHistory(), .limit = 200, .skip = 0, .order = HistoryOrder::walk}),
         {"log", "--decorate=full", "--no-show-signature", "-n", "200", "--skip=0",
          "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00", "--branches",
          "--remotes", "--tags", "--ignore-missing", "HEAD"}},
        // The listing asks for the names, objects, symbolic targets, upstreams and push destinations
        // only: neither the tracking note nor the tips' subjects and dates.
        {"reference listing",
         GitRequest::referenceListing(),
         {"for-each-ref",
          "--format=%1e%(refname)%00%(refname:short)%00%(objectname)%00%(upstream:short)%00%(symref)%00"
          "%(upstream)%00%00%(push)%00%00%00",
          "refs/heads", "refs/remotes", "refs/tags", "refs/stash"}},
        {"merge commits keep limit 0",
         GitRequest::mergeIncomingCommits({.range = {id(commitA), id(commitB)}, .limit = 0, .skip = 2}),
         {"log", "--date-order", "--no-show-signature", "-n", "0", "--skip=2", "--format=%x1e%H%x00%s%x00",
          commitA + ".." + commitB}},
        {"negative rebase page",
         GitRequest::rebaseCommits({.range = {id(commitA), id(commitB)}, .limit = -1, .skip = -1}),
         {"log", "--cherry-pick", "--right-only", "--no-merges", "--reverse", "-n", "0", "--skip=0",
          "--format=%x1e%H%x00%s%x00", commitB + "..." + commitA}},
        {"deletion count without exclusions",
         GitRequest::branchDeletionCount({.tip = id(commitA), .excluding = {}}),
         {"rev-list", "--count", commitA, "--not", "--"}},
        {"conflict blob stage 0",
         GitRequest::conflictBlob(RepositoryPath::fromBytes(notUTF8), 0),
         {"show", ":1:" + notUTF8}},
        {"conflict blob stage 7",
         GitRequest::conflictBlob(RepositoryPath::fromBytes("f"), 7),
         {"show", ":3:f"}},
        {"untracked diff",
         GitRequest::diff(diffOf({DiffComparison::UntrackedFile{}}, "new", {DiffContext::Lines{3}},
                                 DiffWhitespacePolicy::ignoreAll)),
         {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
          "--unified=3", "--no-index", "--ignore-all-space", "--", "/dev/null", "new"}},
        {"whole-file staged diff",
         GitRequest::diff(diffOf({DiffComparison::IndexToHEAD{}}, notUTF8, {DiffContext::WholeFile{}})),
         {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
          "--unified=1000000", "--cached", "--", notUTF8}},
        {"staged rename diff reads the source path too",
         GitRequest::diff(DiffRequest{.comparison = {DiffComparison::IndexToHEAD{}},
                                      .path = RepositoryPath::fromBytes("new"),
                                      .context = {DiffContext::Lines{3}},
                                      .originalPath = RepositoryPath::fromBytes(notUTF8)}),
         {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
          "--unified=3", "--cached", "--", "new", notUTF8}},
        {"commit rename diff reads the source path too",
         GitRequest::diff(DiffRequest{.comparison = withParent,
                                      .path = RepositoryPath::fromBytes("new"),
                                      .context = {DiffContext::Lines{3}},
                                      .originalPath = RepositoryPath::fromBytes("old")}),
         {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
          "--unified=3", commitA, commitB, "--", "new", "old"}},
        {"root commit diff",
         GitRequest::diff(diffOf(root, std::nullopt, {DiffContext::Lines{-2}})),
         {"--literal-pathspecs", "diff-tree", "--no-ext-diff", "--no-textconv", "--no-color",
          "--find-renames", "--unified=0", "--root", "--no-commit-id", "-r", "--patch", commitB}},
        {"overview with parent",
         GitRequest::diffOverview({withParent}),
         {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
          "--raw", "--numstat", "-z", commitA, commitB}},
        {"preview changes of root",
         GitRequest::filePreviewChanges(root),
         {"--literal-pathspecs", "diff-tree", "--no-ext-diff", "--no-textconv", "--no-color",
          "--find-renames", "--raw", "--no-abbrev", "-z", "--root", "--no-commit-id", "-r", commitB}},
        {"recovery patch of no paths",
         GitRequest::recoveryPatch({RecoveryPatchScope::trackedWorktreePaths({})}),
         {"--literal-pathspecs", "diff", "--binary", "--full-index", "--no-renames", "--no-ext-diff",
          "--no-textconv", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "--no-relative",
          "--ignore-submodules=none", "--"}},
        {"recovery patch from a commit of a path",
         GitRequest::recoveryPatch({RecoveryPatchScope::commitToWorktreePaths(
             GitObjectID{commitA}, {RepositoryPath::fromText("-x")})}),
         {"--literal-pathspecs", "diff", "--binary", "--full-index", "--no-renames", "--no-ext-diff",
          "--no-textconv", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "--no-relative",
          "--ignore-submodules=none", commitA, "--", "-x"}},
        {"tag creation target",
         GitRequest::resolveTagCreationTarget("-x"),
         {"rev-parse", "--verify", "--end-of-options", "-x^{commit}"}},
        {"clone",
         GitRequest::clone({.remoteURL = "/srv/r.git",
                            .destinationURL = FileURL::fromPath("/tmp/c").value(),
                            .branch = ""}),
         {"clone", "--progress", "--", "/srv/r.git", "/tmp/c"}},
        {"remotes",
         GitRequest::remotes(),
         {"config", "--null", "--get-regexp", "^remote\\..*\\.(url|pushurl)$"}},
        {"compare unique count of side a",
         GitRequest::compareRead(
             {CompareGitRead::UniqueCount{.range = {id(commitA), id(commitB)}, .side = CompareSide::a}}),
         {"rev-list", "--count", commitB + ".." + commitA, "--"}},
    };
    for (const auto& testCase : cases) {
        const auto invocation = build(testCase.request);
        ASSERT_TRUE(invocation.has_value()) << testCase.name;
        EXPECT_EQ(invocation->arguments, testCase.arguments) << testCase.name;
    }
}

TEST(ReadRequestArguments, SetsSwitchesStandardInputAndNoSpecification) {
    const auto ignored = build(GitRequest::checkIgnored(RepositoryPath::fromBytes("a\xFF")));
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->arguments, (Arguments{"check-ignore", "--stdin", "-z"}));
    EXPECT_EQ(ignored->standardInput, std::string("a\xFF") + '\0');
    EXPECT_TRUE(ignored->disablesOptionalLocks);
    EXPECT_TRUE(ignored->isLocalOnly);
    EXPECT_EQ(ignored->credentialInteractionPolicy, CredentialInteractionPolicy::silent);

    const auto listing = build(GitRequest::forcePushRemoteObjectID(
        {.remote = remote("origin"), .url = "/srv/r.git"}, reference("refs/heads/main"),
        CredentialInteractionPolicy::interactive));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->arguments, (Arguments{"ls-remote", "--quiet", "--refs", "--exit-code", "--",
                                             "/srv/r.git", "refs/heads/main"}));
    EXPECT_FALSE(listing->isLocalOnly);
    EXPECT_EQ(listing->credentialInteractionPolicy, CredentialInteractionPolicy::interactive);

    EXPECT_FALSE(build(GitRequest::filePreviewChanges({DiffComparison::WorktreeToIndex{}})));
    EXPECT_FALSE(build(GitRequest::filePreviewChanges({DiffComparison::UntrackedFile{}})));
    EXPECT_FALSE(build(GitRequest::operationState()));
    EXPECT_FALSE(build(GitRequest::operationContext()));
}

TEST(ReadRequestArguments, RefusesUncheckedObjectIDsAndCredentialAddresses) {
    const struct {
        const char* name;
        GitRequest request;
        std::string_view message;
    } cases[] = {
        {"rebase target as option",
         GitRequest::rebaseCommits({.range = {id(commitA), id("--output=/tmp/p")}, .limit = 5}),
         abbreviatedObjectIDMessage},
        {"abbreviated commit", GitRequest::verifyCommit(id("abc1234")), abbreviatedObjectIDMessage},
        {"abbreviated count tip", GitRequest::branchDeletionCount({.tip = id("HEAD")}),
         abbreviatedObjectIDMessage},
        {"clone with password",
         GitRequest::clone({.remoteURL = "https://u:p@example.com/r.git",
                            .destinationURL = FileURL::fromPath("/tmp/c").value()}),
         credentialRemoteAddressMessage},
        {"clone branch as option",
         GitRequest::clone({.remoteURL = "/srv/r",
                            .destinationURL = FileURL::fromPath("/tmp/c").value(),
                            .branch = "--bare"}),
         unsafeGitArgumentMessage},
    };
    for (const auto& testCase : cases) {
        try {
            (void)build(testCase.request);
            ADD_FAILURE() << testCase.name << " was not refused";
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.message, testCase.message) << testCase.name;
            EXPECT_EQ(failure.request, testCase.request) << testCase.name;
            EXPECT_FALSE(failure.exitCode.has_value()) << testCase.name;
        }
    }
}

// What the refusals and clamps above keep from happening in a real repository.
TEST(ReadRequestArguments, UncheckedRangesAndPagesWouldMisleadRealGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitEmpty("one");
    repository.commitEmpty("two");
    repository.commitEmpty("three");

    // A revision that begins with "--output=" makes "git log" write a file of the caller's choosing.
    const std::filesystem::path written = repository.temporaryFolder() / "written";
    repository.git({"log", "--format=%H", "--output=" + written.string() + "..." + first});
    EXPECT_TRUE(std::filesystem::exists(written.string() + "..." + first));

    // "-n -1" is no page at all: Git lists every commit.
    EXPECT_EQ(repository.git({"log", "--format=%H", "-n", "-1", "HEAD"}).size(), 3u * 41u);
    const auto page =
        build(GitRequest::rebaseCommits({.range = {id(first), id(repository.headObjectID())}, .limit = -1}));
    ASSERT_TRUE(page);
    EXPECT_EQ(repository.git(page->arguments), "");
}

} // namespace read_request_arguments_tests
} // namespace vandrel
