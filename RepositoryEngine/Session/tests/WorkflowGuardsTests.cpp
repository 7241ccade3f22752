/*
 * Checks the guards that throw a GitCommandFailure when a previewed workflow no longer fits the
 * repository, and the comparison of a stored tag annotation with the requested one. Everything
 * under test takes plain values, so small builders supply references, branch states, configuration
 * entries and tags, and no repository is opened. Most tests walk a table of cases; for refusals,
 * refusalOf() turns the exception into a value whose message and request are then compared. Where
 * several conditions fail at once, the expected message fixes the order of the checks.
 */
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace workflow_guards_tests {

// Three ids that differ, so that a case can name the expected source commit, the expected target
// commit and one that matches neither.
const GitObjectID first{std::string(40, 'a')};
const GitObjectID second{std::string(40, 'b')};
const GitObjectID third{std::string(40, 'c')};

// The defaults give an ordinary local branch that points straight at a commit. The short name,
// upstream and sync state stay empty, so a case states just the full name, commit, kind and
// symbolic target.
GitReference listedReference(std::string fullName, GitObjectID objectID,
                             GitReferenceKind kind = GitReferenceKind::localBranch,
                             std::optional<std::string> symbolicTarget = std::nullopt) {
    return GitReference{.fullName = std::move(fullName),
                        .shortName = {},
                        .objectID = std::move(objectID),
                        .upstream = std::nullopt,
                        .symbolicTarget = std::move(symbolicTarget),
                        .kind = kind,
                        .sync = {}};
}

// A name without a commit describes an unborn branch; "(detached)" as the name describes a
// detached HEAD.
BranchState checkedOut(std::optional<std::string> headName, std::optional<GitObjectID> objectID) {
    BranchState state;
    state.headName = std::move(headName);
    state.objectID = std::move(objectID);
    return state;
}

// The refusal the guard throws; fails the test when it returns instead.
std::optional<GitCommandFailure> refusalOf(const std::function<void()>& guard) {
    // An exception of another type is not caught here and fails the test by itself.
    try {
        guard();
    } catch (const GitCommandFailure& failure) {
        // The guard refuses on its own, without a finished git process behind it, so there is no
        // exit code to report.
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure;
    }
    // ADD_FAILURE does not leave the function, so an empty result follows; callers assert on it
    // before they read the failure.
    ADD_FAILURE() << "the guard did not refuse";
    return std::nullopt;
}

// The accepted case also shows the result: the short name "feature/x" comes back as the full name
// refs/heads/feature/x.
TEST(WorkflowGuardsTest, MergeReceivesIntoTheCheckedOutLocalBranchOnly) {
    EXPECT_EQ(requireMergeReceivingBranch(checkedOut("feature/x", first)), reference("refs/heads/feature/x"));

    struct Case {
        BranchState branch;
        std::string_view message;
    };
    // The order of the checks shows in the fourth case: with both a detached HEAD and no commit,
    // the missing local branch is reported. The unborn message needs a valid branch name first.
    // "bad..name" counts as no branch because Git does not allow two dots in a row in a reference
    // name.
    const std::vector<Case> refused{
        {checkedOut("(detached)", first), WorkflowGuardMessages::mergeNeedsLocalBranch},
        {checkedOut(std::nullopt, first), WorkflowGuardMessages::mergeNeedsLocalBranch},
        {checkedOut("bad..name", first), WorkflowGuardMessages::mergeNeedsLocalBranch},
        {checkedOut("(detached)", std::nullopt), WorkflowGuardMessages::mergeNeedsLocalBranch},
        {checkedOut("main", std::nullopt), WorkflowGuardMessages::mergeIntoUnbornBranch},
    };
    for (const auto& [branch, message] : refused) {
        // The init capture gives the lambda an ordinary reference to the structured binding.
        const auto failure = refusalOf([&, &branch = branch] { (void)requireMergeReceivingBranch(branch); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, message) << branch.headName.value_or("<none>");
        // Both kinds of refusal name the same request, since the guard judges the operation
        // context and is given no command.
        EXPECT_EQ(failure->request, GitRequest::operationContext());
    }
}

TEST(WorkflowGuardsTest, RebasePreviewChecksHeadThenSourceThenTarget) {
    // The preview expects topic at the first commit and main at the second; the cases below each
    // break some part of that.
    const RebaseTarget target{.sourceReference = reference("refs/heads/topic"),
                              .expectedSourceObjectID = first,
                              .targetReference = reference("refs/heads/main"),
                              .targetObjectID = second};
    const std::vector<GitReference> current{listedReference("refs/heads/topic", first),
                                            listedReference("refs/heads/main", second)};
    // The guard returns nothing, so passing means not throwing; an exception here would fail the
    // test.
    revalidateRebasePreview(target, checkedOut("topic", first), current);
    // The source may be symbolic; only where it points matters.
    revalidateRebasePreview(target, checkedOut("topic", first),
                            std::vector{listedReference("refs/heads/topic", first,
                                                        GitReferenceKind::localBranch, "refs/heads/other"),
                                        listedReference("refs/heads/main", second)});

    struct Case {
        std::string_view description;
        BranchState branch;
        std::vector<GitReference> references;
        std::string_view message;
    };
    // Some cases break two things at once to fix the order. With main checked out and the target
    // at the third commit, the HEAD message wins over the target one. With no references at all,
    // source and target are both missing and the source is reported. A symbolic target is refused
    // even at the expected commit, unlike a symbolic source.
    const std::vector<Case> refused{
        {"HEAD moved on the same branch", checkedOut("topic", third), current,
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"another branch checked out while the target moved too", checkedOut("main", second),
         std::vector{listedReference("refs/heads/topic", first), listedReference("refs/heads/main", third)},
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"detached", checkedOut("(detached)", first), current,
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"unborn", checkedOut("topic", std::nullopt), current,
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"source listed at another commit", checkedOut("topic", first),
         std::vector{listedReference("refs/heads/topic", third), listedReference("refs/heads/main", second)},
         WorkflowGuardMessages::rebaseSourceBranchChanged},
        {"no references", checkedOut("topic", first), {}, WorkflowGuardMessages::rebaseSourceBranchChanged},
        {"target at another commit", checkedOut("topic", first),
         std::vector{listedReference("refs/heads/topic", first), listedReference("refs/heads/main", third)},
         WorkflowGuardMessages::rebaseTargetBranchChanged},
        {"target now symbolic", checkedOut("topic", first),
         std::vector{
             listedReference("refs/heads/topic", first),
             listedReference("refs/heads/main", second, GitReferenceKind::localBranch, "refs/heads/topic")},
         WorkflowGuardMessages::rebaseTargetBranchChanged},
        {"target missing", checkedOut("topic", first),
         std::vector{listedReference("refs/heads/topic", first)},
         WorkflowGuardMessages::rebaseTargetBranchChanged},
    };
    for (const auto& [description, branch, references, message] : refused) {
        const auto failure = refusalOf([&, &branch = branch, &references = references] {
            revalidateRebasePreview(target, branch, references);
        });
        // Stops before the failure is dereferenced, and the description tells which row did not
        // refuse.
        ASSERT_TRUE(failure) << description;
        EXPECT_EQ(failure->message, message) << description;
        // The refusal carries the rebase command that would have been started, whichever of the
        // three checks failed.
        EXPECT_EQ(failure->request,
                  GitRequest::command(RepositoryCommand::rebase(RebaseAction::startTarget(target))))
            << description;
    }
}

// Keeps the order and repeated keys, which the mapping tests need, because one remote may have
// several fetch lines.
std::vector<GitConfigurationEntry>
fetchLines(std::initializer_list<std::pair<std::string, std::string>> lines) {
    std::vector<GitConfigurationEntry> entries;
    for (const auto& [key, value] : lines) {
        GitConfigurationEntry entry;
        entry.key = key;
        entry.value = value;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The lookup runs a fetch line backwards: the tracking reference is matched against the part after
// the colon, and the part before it gives the branch on the server.
TEST(WorkflowGuardsTest, PushTrackingMappingFindsTheOneServerBranch) {
    struct Case {
        std::string_view description;
        std::string trackingReference;
        std::vector<GitConfigurationEntry> configuration;
        // Holds the server branch in the first table and the refusal message in the second.
        std::string expected;
    };
    const std::vector<Case> mapped{
        {"default wildcard", "refs/remotes/origin/feature/x",
         fetchLines({{"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}}),
         "refs/heads/feature/x"},
        {"the same line twice counts once", "refs/remotes/origin/main",
         fetchLines({{"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"},
                     {"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"}}),
         "refs/heads/main"},
        {"exact line", "refs/remotes/origin/stable",
         fetchLines({{"remote.origin.fetch", "refs/heads/release:refs/remotes/origin/stable"}}),
         "refs/heads/release"},
        {"wildcard with a suffix", "refs/remotes/origin/x-mirror",
         fetchLines({{"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*-mirror"}}), "refs/heads/x"},
        {"other remotes' lines, even negative ones, are ignored", "refs/remotes/origin/main",
         fetchLines({{"remote.upstream.fetch", "^refs/heads/main"},
                     {"remote.upstream.fetch", "refs/heads/other:refs/remotes/origin/main"},
                     {"remote.Origin.fetch", "refs/heads/third:refs/remotes/origin/main"},
                     {"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}}),
         "refs/heads/main"},
        {"lines that do not map onto a branch are skipped", "refs/remotes/origin/v1",
         fetchLines({{"remote.origin.fetch", "refs/tags/*:refs/remotes/origin/*"},
                     {"remote.origin.fetch", "refs/heads/a*b*:refs/remotes/origin/*"},
                     {"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"}}),
         "refs/heads/v1"},
    };
    // The remote asked for is "origin" in each case, so lines under other keys must have no effect
    // on the result.
    for (const auto& [description, trackingReference, configuration, expected] : mapped) {
        EXPECT_EQ(resolvePushTrackingMapping(trackingReference, "origin", configuration), reference(expected))
            << description;
    }

    // Uncertainty leads to a refusal, not to a choice: main and trunk both map to origin/main, so
    // neither is taken. A negative line of this remote refuses even if it names another branch,
    // here secret, and even after a match; its caret is also found behind a plus.
    const std::vector<Case> refused{
        {"two different server branches", "refs/remotes/origin/main",
         fetchLines({{"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"},
                     {"remote.origin.fetch", "refs/heads/trunk:refs/remotes/origin/main"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"negative line after a match", "refs/remotes/origin/main",
         fetchLines({{"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"},
                     {"remote.origin.fetch", "+^refs/heads/secret"}}),
         std::string(WorkflowGuardMessages::negativeFetchMapping)},
        {"only a tag mapping", "refs/remotes/origin/v1",
         fetchLines({{"remote.origin.fetch", "refs/tags/*:refs/remotes/origin/*"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"mapped name is no valid branch name", "refs/remotes/origin/-x",
         fetchLines({{"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"malformed lines", "refs/remotes/origin/main",
         fetchLines({{"remote.origin.fetch", "refs/heads/main"},
                     {"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*:x"},
                     {"remote.origin.fetch", "refs/heads/*:refs/remotes/*/origin/*"},
                     {"remote.origin.fetch", "refs/heads/**:refs/remotes/origin/*"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"prefix and suffix overlap", "refs/remotes/origin/ab",
         fetchLines({{"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/ab*b"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"prefix ends inside a character", "refs/remotes/origin/e\u0301",
         fetchLines({{"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/e*"}}),
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
        {"no fetch line",
         "refs/remotes/origin/main",
         {},
         std::string(WorkflowGuardMessages::noSinglePushMapping)},
    };
    // In the overlap case the pattern needs 22 bytes before the star and 1 after it, but
    // refs/remotes/origin/ab has 22 in all, so the final b cannot serve both. In the accent case
    // the prefix matches byte for byte, yet it would cut the e from its combining accent, so it is
    // no match. Each of the four malformed lines is skipped, which leaves no mapping.
    for (const auto& [description, trackingReference, configuration, message] : refused) {
        const auto failure =
            refusalOf([&, &trackingReference = trackingReference, &configuration = configuration] {
                (void)resolvePushTrackingMapping(trackingReference, "origin", configuration);
            });
        // The failure is read below, so a row that did not refuse has to end the test here.
        ASSERT_TRUE(failure) << description;
        EXPECT_EQ(failure->message, message) << description;
        // The guard is given no command, so its refusals name the reading of references as the
        // request.
        EXPECT_EQ(failure->request, GitRequest::references()) << description;
    }
}

// A reference passes when its full name, kind and commit all fit and it is not symbolic; each
// refused row spoils one of these or the name itself.
TEST(WorkflowGuardsTest, RemoteTrackingBranchMustStillBeAtThePreviewedCommit) {
    const RemoteBranchTarget target{.remote = remote("origin"), .branch = branch("feature")};
    // Takes no part in the check in these cases; it comes back as the request of the refusal.
    const RepositoryCommand command = RepositoryCommand::checkout("origin/feature");
    // The full name is built from the remote and the branch: refs/remotes/, then origin, a slash
    // and feature.
    const std::string trackingName = "refs/remotes/origin/feature";
    // The local branch feature stands at another commit and comes first in the list, yet it must
    // not be mistaken for the remote-tracking one.
    requireUnchangedRemoteTrackingBranch(
        target, first,
        std::vector{listedReference("refs/heads/feature", second),
                    listedReference(trackingName, first, GitReferenceKind::remoteBranch)},
        command);

    struct Case {
        std::string_view description;
        RemoteBranchTarget target;
        std::vector<GitReference> references;
    };
    // The row with another kind has the right name and commit but is listed as a local branch,
    // through the builder's default. In the last row the listed reference fits in name, kind and
    // commit, and it is still refused, because "up..stream" cannot be part of a valid reference
    // name. Comparing strings alone would let it pass.
    const std::vector<Case> refused{
        {"moved", target, std::vector{listedReference(trackingName, second, GitReferenceKind::remoteBranch)}},
        {"missing", target, {}},
        {"symbolic", target,
         std::vector{listedReference(trackingName, first, GitReferenceKind::remoteBranch,
                                     "refs/remotes/origin/main")}},
        {"listed as another kind", target, std::vector{listedReference(trackingName, first)}},
        {"remote forms no valid reference name",
         RemoteBranchTarget{.remote = remote("up..stream"), .branch = branch("feature")},
         std::vector{
             listedReference("refs/remotes/up..stream/feature", first, GitReferenceKind::remoteBranch)}},
    };
    for (const auto& [description, refusedTarget, references] : refused) {
        const auto failure = refusalOf([&, &refusedTarget = refusedTarget, &references = references] {
            requireUnchangedRemoteTrackingBranch(refusedTarget, first, references, command);
        });
        ASSERT_TRUE(failure) << description;
        // All rows share one message: the caller learns that the branch is not as previewed, not
        // in which way.
        EXPECT_EQ(failure->message, WorkflowGuardMessages::remoteTrackingBranchChanged) << description;
        EXPECT_EQ(failure->request, GitRequest::command(command)) << description;
    }
}

// The annotation decides the object type: with one, the tag is an object of its own; without one,
// it is lightweight and its type is that of the commit.
TagDetails storedTag(std::optional<std::string> annotation) {
    return TagDetails{.reference = reference("refs/tags/v1.0"),
                      .objectID = second,
                      .objectType = annotation ? TagObjectType::tag : TagObjectType::commit,
                      .targetObjectID = first,
                      .targetType = TagObjectType::commit,
                      .annotation = std::move(annotation),
                      .taggerName = std::nullopt,
                      .createdAt = std::nullopt};
}

// Name and target agree with storedTag(), so the annotation and the two signing flags are what a
// case can vary. The flags stay separate because either of them can call for a signature.
TagCreationRequest requestedTag(std::optional<std::string> annotation, bool signingRequired,
                                bool annotationSigningRequired) {
    return TagCreationRequest{.name = "v1.0",
                              .preview =
                                  TagCreationPreview{.targetObjectID = first,
                                                     .signingRequired = signingRequired,
                                                     .annotationSigningRequired = annotationSigningRequired},
                              .annotation = std::move(annotation)};
}

// Without signing, the stored text must equal the request exactly. With signing, Git appends a
// signature to the message, so the comparison has to account for that block and accept nothing
// else.
TEST(WorkflowGuardsTest, StoredAnnotationMustBeTheRequestedOne) {
    // Both blocks end in a newline, which the comparison requires; the row that cuts off this last
    // byte is refused.
    const std::string pgpBlock =
        "-----BEGIN PGP SIGNATURE-----\n\niQEz\n=abcd\n-----END PGP SIGNATURE-----\n";
    const std::string sshBlock = "-----BEGIN SSH SIGNATURE-----\nU1NIU0lH\n-----END SSH SIGNATURE-----\n";
    struct Case {
        std::string_view description;
        std::optional<std::string> requested;
        // Becomes signingRequired in the request; the flag for annotated tags alone stays false
        // throughout the table.
        bool signedPolicy;
        std::optional<std::string> stored;
        bool matches;
    };
    // A signed message must be followed directly by one signature block. "Release 1.0" gets a
    // newline before the block, while "Release 1.0\n" already has one and gets no second, so both
    // match the same stored text. An extra line in between, a block with nothing inside or a
    // public key block is refused. In the first three rows, having no annotation is equal only to
    // having none.
    const std::vector<Case> cases{
        {"lightweight as requested", std::nullopt, false, std::nullopt, true},
        {"annotated where none was requested", std::nullopt, false, "Notes\n", false},
        {"lightweight where an annotation was requested", "Notes", false, std::nullopt, false},
        {"unsigned, byte for byte", "Release 1.0", false, "Release 1.0", true},
        {"unsigned, differs by a trailing newline", "Release 1.0", false, "Release 1.0\n", false},
        {"signed with a PGP block", "Release 1.0", true, "Release 1.0\n" + pgpBlock, true},
        {"signed with an SSH block", "Release 1.0", true, "Release 1.0\n" + sshBlock, true},
        {"signed message that already ends in a newline", "Release 1.0\n", true, "Release 1.0\n" + pgpBlock,
         true},
        {"signed without any block", "Release 1.0", true, "Release 1.0\n", false},
        {"text between message and block", "Release 1.0", true, "Release 1.0\nextra\n" + pgpBlock, false},
        {"block without its final newline", "Release 1.0", true,
         "Release 1.0\n" + pgpBlock.substr(0, pgpBlock.size() - 1), false},
        {"block of another kind", "Release 1.0", true,
         "Release 1.0\n-----BEGIN PGP PUBLIC KEY BLOCK-----\nAAAA\n-----END PGP PUBLIC KEY BLOCK-----\n",
         false},
        {"empty block", "Release 1.0", true,
         "Release 1.0\n-----BEGIN SSH SIGNATURE-----\n-----END SSH SIGNATURE-----\n", false},
        {"different message", "Release 1.0", true, "Release 2.0\n" + pgpBlock, false},
    };
    for (const auto& [description, requested, signedPolicy, stored, matches] : cases) {
        // The function answers with a bool and does not throw, so this test works without
        // refusalOf().
        EXPECT_EQ(
            tagAnnotationMatchesRequest(storedTag(stored), requestedTag(requested, signedPolicy, false)),
            matches)
            << description;
    }
    // Signing of annotated tags alone also expects a signature block.
    const TagCreationRequest annotatedSigning = requestedTag("Release 1.0", false, true);
    // Here signingRequired is false and annotationSigningRequired is true, and the request does
    // have an annotation.
    EXPECT_TRUE(tagAnnotationMatchesRequest(storedTag("Release 1.0\n" + pgpBlock), annotatedSigning));
    // This text equals the request byte for byte and would match without signing; it fails because
    // the expected block is absent.
    EXPECT_FALSE(tagAnnotationMatchesRequest(storedTag("Release 1.0"), annotatedSigning));
}

} // namespace workflow_guards_tests
} // namespace vandrel
