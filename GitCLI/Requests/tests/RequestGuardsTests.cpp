/*
 * Exercises the checks made on a Git request before it runs and on its exit status afterwards,
 * calling them directly on values built in memory. Small builders supply exact requests, and
 * tables pair each variation with its expected verdict. Request guards refuse by throwing a
 * failure that carries a fixed sentence and the request, while the automatic fetch guard throws
 * its own type with a reason. The status checks return a boolean and need the request as well as
 * the number, because the same status can be an answer for one request and an error for another.
 */
#include "GitCLI/Requests/RequestGuards.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

// The request tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace request_guards_tests {

using C = RepositoryCommand;

// Forty hexadecimal digits, the length of a full SHA-1 object ID. Rows break this baseline by
// length, as in full + "a", or by one letter outside a to f.
const std::string full(40, 'a');
// The merge row built with this value expects no refusal, so upper-case digits count as
// hexadecimal too.
const std::string fullUpper(40, 'A');

// Wraps the text without checking it, so a row can hold a malformed ID such as "abc" and leave the
// refusal to the guard under test.
GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

GitRequest command(RepositoryCommand::Value value) {
    return GitRequest::command(RepositoryCommand(std::move(value)));
}

// Only the two arguments vary; the other references and IDs stay exact, so a refusal must come
// from the destination or the incoming commit. Passing a remote destination together with "x"
// breaks both at once and shows which is checked first.
MergeTarget mergeTarget(std::string destination, std::string incomingCommit) {
    return {.destinationReference = reference(destination),
            .expectedHEADObjectID = id(full),
            .incomingReference = reference("refs/heads/topic"),
            .incomingReferenceObjectID = id(full),
            .incomingCommitObjectID = id(std::move(incomingCommit))};
}

// The arguments are the parts that decide whether an annotation is needed. Name and target stay
// fixed, so rows differ just in a missing or blank annotation and in the two signing flags.
TagCreationRequest tagCreation(std::optional<std::string> annotation, bool signing, bool annotationSigning) {
    return {.name = "v1",
            .preview = {.targetObjectID = id(full),
                        .signingRequired = signing,
                        .annotationSigningRequired = annotationSigning},
            .annotation = std::move(annotation)};
}

// The push target always names "origin", while the destination takes its remote from the argument.
// Passing "Origin" therefore makes the two disagree by case alone, which the guard must refuse.
vandrel::ForcePushTarget forcePush(std::string destinationRemote) {
    return {.pushTarget = {.localReference = reference("refs/heads/main"),
                           .remoteBranch = {.remote = remote("origin"), .branch = branch("main")}},
            .localObjectID = id(full),
            .expectedRemoteObjectID = id(full),
            .destination = {.remote = remote(destinationRemote), .url = "/srv/r.git"}};
}

// Sends one request through all four guards, so a passing row also proves that the guards for
// other kinds of request leave it alone. The first guard to throw decides the message, and the
// later ones do not run.
void runGuards(const GitRequest& request) {
    validateMergeRequest(request);
    validatePreviewRequest(request);
    validateTagRequest(request);
    validateForcePushRequest(request);
}

// Each row gives a request and the sentence expected in its refusal, or nullopt when it must pass.
// Near misses come in pairs: 39 letters plus "g" has the right length but a wrong digit, while 41
// digits has the right digits but a wrong length. A blank annotation counts as none when signing
// is wanted, and deleting a tag named "-x" passes although "-v1" is refused as a tag target.
TEST(RequestGuards, RefuseWithTheirSentencesAndPassExactRequests) {
    const struct {
        const char* name;
        GitRequest request;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {"retired merge with full ID", command(C::Merge{.reference = full}), mergeUnreviewedFormMessage},
        {"merge continue", command(C::MergeContinue{}), mergeUnreviewedFormMessage},
        {"remote destination before IDs",
         command(C::StartMerge{.target = mergeTarget("refs/remotes/origin/main", "x")}),
         mergeDestinationMessage},
        {"abbreviated incoming commit",
         command(C::StartMerge{.target = mergeTarget("refs/heads/main", "abc1234")}),
         mergeExactValuesMessage},
        {"upper-case merge IDs", command(C::StartMerge{.target = mergeTarget("refs/heads/main", fullUpper)}),
         std::nullopt},
        {"41 digits", GitRequest::mergeCommitParents(id(full + "a")), mergeExactValuesMessage},
        {"letter after f", GitRequest::mergeCommitParents(id(std::string(39, 'a') + "g")),
         mergeExactValuesMessage},
        {"working-tree preview", GitRequest::filePreviewChanges({DiffComparison::WorktreeToIndex{}}),
         previewWorkingTreeMessage},
        {"staged preview", GitRequest::filePreviewChanges({DiffComparison::IndexToHEAD{}}), std::nullopt},
        {"root commit preview",
         GitRequest::filePreviewChanges({DiffComparison::Commit{.parent = std::nullopt, .commit = id(full)}}),
         std::nullopt},
        {"abbreviated blob", GitRequest::filePreviewBlob(id("abc")), previewObjectIDsMessage},
        {"tag details of a branch", GitRequest::tagDetails(reference("refs/heads/v1")), tagTargetMessage},
        {"option as tag target", GitRequest::resolveTagCreationTarget("-v1"), tagTargetMessage},
        {"tab in tag target", GitRequest::resolveTagCreationTarget("v\t1"), tagTargetMessage},
        {"unsigned tag without annotation",
         GitRequest::prepareTagObject(tagCreation(std::nullopt, false, false)), std::nullopt},
        {"blank annotation to sign", GitRequest::prepareTagObject(tagCreation(" \n ", false, true)),
         tagTargetMessage},
        {"signing without annotation", command(C::CreateVerifiedTag{tagCreation(std::nullopt, true, false)}),
         tagTargetMessage},
        {"plain tag deletion", command(C::DeleteTag{.name = "-x"}), std::nullopt},
        {"push without lease", command(C::Push{.remote = "origin", .forceWithLease = false}), std::nullopt},
        {"push with lease", command(C::Push{.forceWithLease = true}), forcePushMessage},
        {"push target with lease",
         command(C::PushTarget{.target = forcePush("origin").pushTarget,
                               .mode = PushMode::forceWithLease(id(full))}),
         forcePushMessage},
        {"push target setting upstream",
         command(C::PushTarget{.target = forcePush("origin").pushTarget, .mode = PushMode::setUpstream()}),
         std::nullopt},
        {"force push to its remote", command(C::ForcePushTarget{.target = forcePush("origin")}),
         std::nullopt},
        {"force push remote differs by case", command(C::ForcePushTarget{.target = forcePush("Origin")}),
         forcePushMessage},
        {"tracking reference after a push",
         GitRequest::remoteTrackingUpdate(reference("refs/remotes/origin/main"), id(full), id(full)),
         std::nullopt},
        {"local branch moved as a tracking reference",
         GitRequest::remoteTrackingUpdate(reference("refs/heads/main"), id(full), id(full)),
         forcePushMessage},
        {"tracking reference from an abbreviated object",
         GitRequest::remoteTrackingUpdate(reference("refs/remotes/origin/main"), id(full), id("abc1234")),
         forcePushMessage},
    };
    for (const auto& testCase : cases) {
        try {
            runGuards(testCase.request);
            // Reached only when no guard threw, so it fails for the rows that expected a refusal.
            EXPECT_FALSE(testCase.refusal.has_value()) << testCase.name << " passed";
        } catch (const GitCommandFailure& failure) {
            // The fallback text stands in for a missing refusal, so a row that should have passed
            // fails here and prints the sentence it was wrongly refused with.
            EXPECT_EQ(failure.message, testCase.refusal.value_or("(passes)")) << testCase.name;
            // The failure must carry the very request that was refused, not a rewritten one.
            EXPECT_EQ(failure.request, testCase.request) << testCase.name;
            // A guard refuses before Git has run, so there is no exit code to report.
            EXPECT_FALSE(failure.exitCode.has_value()) << testCase.name;
        }
    }
}

// The result is the smaller of the caller's limit and the request's own cap, if it has one. With a
// caller limit of 134217728 bytes (128 MiB), merge bases are held to 1048576 and a peeled commit
// to 256; with a caller limit of 1000, merge bases get 1000.
TEST(RequestGuards, LimitOutputPerRequest) {
    const CompareRangeRequest range{id(full), id(full)};
    // 20971521 is 20 MiB plus one byte. The decoder accepts a blob of exactly 20 MiB and refuses a
    // longer one, so the extra byte lets an oversized blob be told from one that just fits.
    EXPECT_EQ(outputLimit(GitRequest::filePreviewBlob(id(full)), 134217728), 20971521);
    EXPECT_EQ(outputLimit(GitRequest::filePreviewBlob(id(full)), 1000), 1000);
    EXPECT_EQ(outputLimit(GitRequest::compareRead({CompareGitRead::MergeBases{range}}), 1000), 1000);
    EXPECT_EQ(outputLimit(GitRequest::compareRead({CompareGitRead::MergeBases{range}}), 134217728), 1048576);
    EXPECT_EQ(outputLimit(GitRequest::compareRead({CompareGitRead::PeelCommit{id(full)}}), 134217728), 256);
    // The overview and status requests have no cap of their own, so the caller's limit comes back
    // unchanged.
    EXPECT_EQ(outputLimit(GitRequest::compareRead({CompareGitRead::Overview{id(full), id(full)}}), 134217728),
              134217728);
    EXPECT_EQ(outputLimit(GitRequest::status(false), 134217728), 134217728);
}

// Covers the non-zero statuses that are answers rather than failures. Some are accepted by number
// alone; others also need the printed text, because Git uses the same number for real errors.
TEST(RequestGuards, AcceptOnlyTheNamedNonZeroStatuses) {
    const GitRequest untracked = GitRequest::diff(
        {.comparison = {DiffComparison::UntrackedFile{}}, .context = {DiffContext::Lines{3}}});
    const GitRequest staged =
        GitRequest::diff({.comparison = {DiffComparison::IndexToHEAD{}}, .context = {DiffContext::Lines{3}}});
    const GitRequest remoteObject = GitRequest::forcePushRemoteObjectID(
        {.remote = remote("origin"), .url = "/r"}, reference("refs/heads/main"),
        CredentialInteractionPolicy::silent);
    // Status 1 from a diff is not accepted on its number alone, even for an untracked file. That
    // case is left to isNoIndexDifferenceStatus, which also looks at the output.
    EXPECT_FALSE(isAcceptedExitStatus(untracked, 1));
    EXPECT_FALSE(isAcceptedExitStatus(staged, 1));
    // Git's check-ignore exits with 1 when the path is not ignored, which is an ordinary answer,
    // and with 128 on a fatal error.
    EXPECT_TRUE(isAcceptedExitStatus(GitRequest::checkIgnored(RepositoryPath::fromBytes("f")), 1));
    EXPECT_FALSE(isAcceptedExitStatus(GitRequest::checkIgnored(RepositoryPath::fromBytes("f")), 128));
    // The accepted number belongs to the request: 2 is an answer here and 1 is a failure, the
    // reverse of what a shared list of statuses would allow.
    EXPECT_TRUE(isAcceptedExitStatus(remoteObject, 2));
    EXPECT_FALSE(isAcceptedExitStatus(remoteObject, 1));
    // A missing status means there is no exit code to judge, so it cannot count as accepted.
    EXPECT_FALSE(isAcceptedExitStatus(GitRequest::filePreviewHEAD(), std::nullopt));

    // Status 1 means an empty list of remotes only when Git printed nothing at all; text on
    // standard error turns the same status into a failure.
    EXPECT_TRUE(isEmptyRemoteListStatus(GitRequest::remotes(), 1, "", ""));
    EXPECT_FALSE(isEmptyRemoteListStatus(GitRequest::remotes(), 1, "", "error: bad config"));
    const GitRequest bases = GitRequest::compareRead({CompareGitRead::MergeBases{{id(full), id(full)}}});
    // Git's merge-base exits with 1 when the commits share no ancestor. Printed output contradicts
    // that reading, so the next check, with an ID on standard output, must be false.
    EXPECT_TRUE(isMissingMergeBaseStatus(bases, 1, "", ""));
    EXPECT_FALSE(isMissingMergeBaseStatus(bases, 1, full, ""));

    // Only Git's "no repository here" answers the working tree's top; its other fatal errors stay failures.
    const std::string noRepository = "fatal: not a git repository (or any of the parent directories): .git\n";
    // Git ends with 128 for many fatal errors, so the number cannot settle the case and the
    // message has to be matched too.
    EXPECT_TRUE(isOutsideRepositoryStatus(GitRequest::workingTreeTop(), 128, "", noRepository));
    // Git words the same answer differently when its search stops at a mount point, and adds a
    // second line, so the match must not depend on the parenthesis or on a single line.
    EXPECT_TRUE(isOutsideRepositoryStatus(
        GitRequest::workingTreeTop(), 128, "",
        "fatal: not a git repository (or any parent up to mount point /mnt)\n"
        "Stopping at filesystem boundary (GIT_DISCOVERY_ACROSS_FILESYSTEM not set).\n"));
    EXPECT_FALSE(isOutsideRepositoryStatus(GitRequest::workingTreeTop(), 128, "",
                                           "fatal: this operation must be run in a work tree\n"));
    EXPECT_FALSE(isOutsideRepositoryStatus(GitRequest::workingTreeTop(), 128, "",
                                           "fatal: detected dubious ownership in repository at '/r'\n"));
    // Status, message and request must all fit. Here the message is right but the status is 1; in
    // the next check both are right but the request is not the one for the working tree's top.
    EXPECT_FALSE(isOutsideRepositoryStatus(GitRequest::workingTreeTop(), 1, "", noRepository));
    EXPECT_FALSE(isOutsideRepositoryStatus(GitRequest::status(false), 128, "", noRepository));
}

// Comparing files outside the index exits with 1 when they differ, but also when reading fails.
// The status counts as a difference only for such a request, with a diff on standard output and no
// error on standard error.
TEST(RequestGuards, NoIndexStatusOneIsADifferenceOnlyWithADiffAndNoError) {
    const GitRequest untracked = GitRequest::diff(
        {.comparison = {DiffComparison::UntrackedFile{}}, .context = {DiffContext::Lines{3}}});
    const GitRequest staged =
        GitRequest::diff({.comparison = {DiffComparison::IndexToHEAD{}}, .context = {DiffContext::Lines{3}}});
    const GitRequest raw =
        GitRequest::filePreviewRaw(FilePreviewRawRequest{.context = {DiffContext::Lines{3}}});
    const std::string diff = "diff --git a/f b/f\nnew file mode 100644\n";
    // A warning alone does not spoil the result. One row appends a fatal line to this text, so
    // every line of standard error matters and not just the first.
    const std::string warning = "warning: in the working copy of 'f', LF will be replaced by CRLF\n";
    const struct {
        const char* name;
        // Held by reference, so the three requests above must outlive the table.
        const GitRequest& request;
        // Empty for a process that was killed and left no exit code; such a run is rejected even
        // though it printed a diff.
        std::optional<std::int32_t> status;
        std::string standardOutput;
        std::string standardError;
        bool accepted;
    } cases[] = {
        {"untracked difference", untracked, 1, diff, "", true},
        {"untracked difference with a warning", untracked, 1, diff, warning, true},
        {"raw preview difference", raw, 1, diff, "", true},
        {"vanished untracked file", untracked, 1, "", "error: Could not access 'f'\n", false},
        {"raw preview error after a warning", raw, 1, diff, warning + "fatal: cannot read\n", false},
        {"nothing printed", untracked, 1, "", "", false},
        {"other status", untracked, 128, diff, "", false},
        {"killed", untracked, std::nullopt, diff, "", false},
        {"indexed diff", staged, 1, diff, "", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isNoIndexDifferenceStatus(testCase.request, testCase.status, testCase.standardOutput,
                                            testCase.standardError),
                  testCase.accepted)
            << testCase.name;
    }
}

TEST(RequestGuards, AutomaticFetchNeedsAVerifiedContextAfterItsRefspecAndEndpointRules) {
    // Builds a context in which only the refspecs and the fingerprint vary; the folders, remote
    // and endpoint stay the same in each check.
    const auto context = [](std::vector<std::string> refspecs, std::string fingerprint) {
        return AutomaticFetchContext{.repositoryURL = FileURL::fromPath("/work/r").value(),
                                     .commonGitDirectoryURL = FileURL::fromPath("/work/r/.git").value(),
                                     .remote = remote("origin"),
                                     .endpoint = "/srv/r.git",
                                     .fetchRefspecs = std::move(refspecs),
                                     .configurationFingerprint = std::move(fingerprint)};
    };
    EXPECT_NO_THROW(validateAutomaticFetchContext(context({"+refs/heads/*:refs/remotes/origin/*"}, "f")));
    try {
        // The refspec is the one that just passed, so the empty fingerprint is the sole reason for
        // the refusal.
        validateAutomaticFetchContext(context({"+refs/heads/*:refs/remotes/origin/*"}, ""));
        ADD_FAILURE() << "an unverified context passed";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, automaticFetchUnverifiedReason);
    }
    try {
        // Both the refspec and the fingerprint are unacceptable here. Expecting a reason other
        // than the unverified one shows that the refspec rule is applied first.
        validateAutomaticFetchContext(context({"refs/tags/*:refs/tags/*"}, ""));
        ADD_FAILURE() << "a tag refspec passed";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_NE(refusal.reason, automaticFetchUnverifiedReason);
    }
}

// Exact reads pass untouched and all others are refused with one shared sentence. IDs must be
// complete, so 39 or 41 digits, a "g" or the name "HEAD" fail, while upper case is accepted.
TEST(RequestGuards, CompareReadsNeedCanonicalNamesFullObjectIDsAndABoundedPage) {
    const std::string lower(40, 'a');
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
    const auto id = [](std::string text) { return GitObjectID{std::move(text)}; };
    const auto range = [&](std::string a, std::string b) {
        return CompareRangeRequest{.objectIDA = id(std::move(a)), .objectIDB = id(std::move(b))};
    };
    // The second ID has 64 digits, the SHA-256 length, beside a first ID of 40 by default. Since
    // page(0, 100) must pass, both lengths are accepted, even within one range.
    const auto page = [&](std::int64_t skip, std::int64_t limit, std::string a = std::string(40, 'a')) {
        return CompareGitRead{
            CompareGitRead::UniqueCommits{{.range = range(std::move(a), std::string(64, 'b')),
                                           .side = CompareSide::b,
                                           .skip = skip,
                                           .limit = limit}}};
    };
    struct Case {
        CompareGitRead read;
        bool passes;
    };
    // The page rows mark the bounds: a limit of 100 passes while 0 and 101 fail, and a skip of 0
    // passes while -1 fails.
    const std::vector<Case> cases = {
        {CompareGitRead{
             CompareGitRead::ResolveEndpoint{{CompareEndpoint::Reference{reference("refs/heads/main")}}}},
         true},
        {CompareGitRead{CompareGitRead::ResolveEndpoint{{CompareEndpoint::Commit{id(upper)}}}}, true},
        {CompareGitRead{CompareGitRead::ResolveEndpoint{{CompareEndpoint::Commit{id(std::string(39, 'a'))}}}},
         false},
        {CompareGitRead{CompareGitRead::PeelCommit{id(std::string(41, 'a'))}}, false},
        {CompareGitRead{CompareGitRead::PeelCommit{id(std::string(39, 'a') + "g")}}, false},
        {CompareGitRead{CompareGitRead::MergeBases{range(lower, std::string(40, 'g'))}}, false},
        {CompareGitRead{CompareGitRead::UniqueCount{range(lower, upper), CompareSide::a}}, true},
        {page(0, 100), true},
        {page(0, 0), false},
        {page(0, 101), false},
        {page(-1, 20), false},
        {page(0, 20, "short"), false},
        {CompareGitRead{CompareGitRead::Overview{.from = id(lower), .to = id("HEAD")}}, false},
        {CompareGitRead{CompareGitRead::Overview{.from = id(lower), .to = id(upper)}}, true},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // The rows have no names, so the index identifies the one that failed.
        SCOPED_TRACE(index);
        const GitRequest request = GitRequest::compareRead(cases[index].read);
        if (cases[index].passes) {
            EXPECT_NO_THROW(validateCompareRequest(request));
            continue;
        }
        try {
            validateCompareRequest(request);
            ADD_FAILURE() << "an inexact compare read passed";
        } catch (const GitCommandFailure& failure) {
            // Compares the whole failure, so the request, the absent exit code and the sentence
            // must all match.
            EXPECT_EQ(failure, GitCommandFailure(request, std::nullopt, std::string(compareReadMessage)));
        }
    }
    // A request that is not a compare read must pass through this guard unjudged.
    EXPECT_NO_THROW(validateCompareRequest(GitRequest::status(false)));
}

} // namespace request_guards_tests
} // namespace vandrel
