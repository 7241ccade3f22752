#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

// The request tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace real_git_reads_tests {

using testing::TemporaryRepository;

GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

// Runs a request the way the runner does: guards, argument vector behind the repository prefix, the
// exit-status rules, then decoding of what Git printed.
GitResponse run(const TemporaryRepository& repository, const GitRequest& request) {
    validateMergeRequest(request);
    validatePreviewRequest(request);
    validateTagRequest(request);
    validateForcePushRequest(request);
    const auto invocation = GitCommandSpecification::forRequest(request);
    if (!invocation) {
        return decodeResponse(request, "");
    }
    std::vector<std::string> arguments{"--git-dir=" + repository.gitDirectory().string(),
                                       "--work-tree=" + repository.path().string()};
    arguments.insert(arguments.end(), invocation->arguments.begin(), invocation->arguments.end());
    const testing::ProcessResult result =
        repository.tryGit(arguments, invocation->standardInput.value_or(""));
    const std::optional<std::int32_t> status =
        result.signal == 0 ? std::optional<std::int32_t>(result.exitCode) : std::nullopt;
    const bool accepted =
        status == 0 || isAcceptedExitStatus(request, status) ||
        isEmptyRemoteListStatus(request, status, result.standardOutput, result.standardError) ||
        isNoIndexDifferenceStatus(request, status, result.standardOutput, result.standardError) ||
        isMissingMergeBaseStatus(request, status, result.standardOutput, result.standardError);
    if (!accepted) {
        throw GitCommandFailure(request, status, result.standardError);
    }
    return decodeResponse(request, result.standardOutput);
}

template <class Case>
const Case& payload(const GitResponse& response) {
    return std::get<Case>(response.value());
}

TEST(RealGitReads, EveryReadRunsAgainstARealRepositoryAndDecodes) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("a.txt", "one\n", "first");
    TemporaryRepository origin = repository.makeBareRemote("origin");
    const std::string second = repository.commitFile("a.txt", "one\ntwo\n", "second");
    repository.createBranch("topic", first);
    repository.checkout("topic");
    const std::string topic = repository.commitFile("b.txt", "b\n", "topic work");
    repository.checkout("main");
    repository.createTag("v1", "HEAD", std::string("release notes"));
    repository.git({"push", "origin", "main", "refs/tags/v1"});
    repository.writeFile(".gitignore", "*.log\n");
    repository.writeFile("a.txt", "one\ntwo\nthree\n");
    repository.writeFile("new.txt", "fresh\n");
    const std::string blobID = repository.revParse("HEAD:a.txt");
    const std::string tagObject = repository.revParse("refs/tags/v1");
    const std::string originURL = origin.path().string();
    const auto path = RepositoryPath::fromBytes;
    const TagPushDestination destination{.remote = remote("origin"), .url = originURL};
    const BranchRemoteDeletionCandidate candidate{.sourceReference = reference("refs/remotes/origin/main"),
                                                  .sourceObjectID = id(first),
                                                  .remote = remote("origin"),
                                                  .reference = reference("refs/heads/main"),
                                                  .trackingReference = std::nullopt,
                                                  .destination = destination};
    const DiffComparison commitComparison{DiffComparison::Commit{.parent = id(first), .commit = id(second)}};

    const struct {
        GitRequest request;
        std::string_view responseCase;
    } cases[] = {
        {GitRequest::automaticFetchConfiguration(), "configuration"},
        {GitRequest::automaticFetchStatus(), "status"},
        {GitRequest::automaticFetchURLs(remote("origin")), "automaticFetchURLs"},
        {GitRequest::version(), "version"},
        {GitRequest::status(true), "status"},
        {GitRequest::ignoreCommonDirectory(), "ignoreCommonDirectory"},
        {GitRequest::checkIgnored(path("x.log")), "boolean"},
        {GitRequest::branchDeletionWorktrees(), "branchDeletionWorktrees"},
        {GitRequest::branchDeletionCount({.tip = id(topic), .excluding = {id(second)}}), "count"},
        {GitRequest::branchDeletionRemoteMapping(reference("refs/heads/main")),
         "branchDeletionRemoteMapping"},
        {GitRequest::branchDeletionRemoteObjectID(candidate, CredentialInteractionPolicy::silent),
         "branchDeletionRemoteObjectID"},
        {GitRequest::references(), "references"},
        {GitRequest::referenceListing(), "references"},
        {GitRequest::stashes(), "stashes"},
        {GitRequest::compareRead({CompareGitRead::MergeBases{{id(topic), id(second)}}}), "objectIDs"},
        {GitRequest::compareRead({CompareGitRead::UniqueCommits{
             CompareCommitRequest::make({id(topic), id(second)}, CompareSide::a, 0, 20)}}),
         "compareCommits"},
        {GitRequest::remotes(), "remotes"},
        {GitRequest::tagDetails(reference("refs/tags/v1")), "tagDetails"},
        {GitRequest::tagObjectDirectory(), "tagObjectDirectory"},
        {GitRequest::tagPreparationConfiguration(), "configuration"},
        {GitRequest::tagPeeledObjectID(reference("refs/tags/v1")), "objectID"},
        {GitRequest::tagObjectType(id(tagObject)), "tagObjectType"},
        {GitRequest::tagSigningRequired(), "boolean"},
        {GitRequest::resolveTagCreationTarget("main"), "objectID"},
        {GitRequest::tagPushURLs(remote("origin")), "tagPushURLs"},
        {GitRequest::tagRemoteObjectID(
             {.reference = reference("refs/tags/v1"), .objectID = id(tagObject), .destination = destination},
             CredentialInteractionPolicy::silent),
         "tagRemoteObjectID"},
        {GitRequest::forcePushRemoteObjectID(destination, reference("refs/heads/main"),
                                             CredentialInteractionPolicy::silent),
         "forcePushRemoteObjectID"},
        {GitRequest::anyTrackedPath({":(top,attr:filter=lfs)"}), "boolean"},
        {GitRequest::lfsFiles(), "lfsFiles"},
        {GitRequest::submodules(), "submodules"},
        {GitRequest::history({.scope = HistoryScope::allHistory(), .limit = 10, .skip = 0}), "history"},
        {GitRequest::diffOverview({commitComparison}), "diffOverview"},
        {GitRequest::diff({.comparison = {DiffComparison::WorktreeToIndex{}},
                           .path = path("a.txt"),
                           .context = {DiffContext::Lines{3}}}),
         "diff"},
        {GitRequest::diff({.comparison = {DiffComparison::UntrackedFile{}},
                           .path = path("new.txt"),
                           .context = {DiffContext::Lines{3}}}),
         "diff"},
        {GitRequest::filePreviewHEAD(), "filePreviewHEAD"},
        {GitRequest::filePreviewFileMode(), "boolean"},
        {GitRequest::filePreviewAttributes(path("a.txt")), "filePreviewAttributes"},
        {GitRequest::filePreviewAutoCRLF(), "boolean"},
        {GitRequest::filePreviewChanges(commitComparison), "filePreviewChanges"},
        {GitRequest::filePreviewChanges({DiffComparison::IndexToHEAD{}}), "filePreviewChanges"},
        {GitRequest::filePreviewBlobSize(id(blobID)), "count"},
        {GitRequest::filePreviewBlob(id(blobID)), "blob"},
        {GitRequest::workingCopyIndex(path("a.txt")), "conflictIndex"},
        {GitRequest::conflictObject(id(blobID)), "blob"},
        {GitRequest::conflictWorkingTreeObject(id(blobID), path("a.txt")), "blob"},
        {GitRequest::conflictResolutionObjectID(path("a.txt"), {'a', '\n'}), "objectID"},
        {GitRequest::conflictMarkerSize(path("a.txt")), "count"},
        {GitRequest::configuration(), "configuration"},
        {GitRequest::configurationRepositoryDirectory(), "configurationRepositoryDirectory"},
        {GitRequest::configurationFile(
             FileURL::fromPath((repository.gitDirectory() / "config").string()).value()),
         "configuration"},
        {GitRequest::mergeBase({.sourceObjectID = id(topic), .targetObjectID = id(second)}), "objectID"},
        {GitRequest::resolveMergeReference(reference("refs/tags/v1")), "mergeReference"},
        {GitRequest::mergeBases({id(second), id(topic)}), "objectIDs"},
        {GitRequest::mergeIncomingCount({id(second), id(topic)}), "count"},
        {GitRequest::mergeIncomingCommits(MergeCommitRequest::make({id(second), id(topic)}, 10, 0)),
         "mergeCommits"},
        {GitRequest::mergeCommitParents(id(second)), "objectIDs"},
        {GitRequest::rebaseReplayCount({.sourceObjectID = id(topic), .targetObjectID = id(second)}), "count"},
        {GitRequest::rebaseMergeCommitCount({.sourceObjectID = id(topic), .targetObjectID = id(second)}),
         "count"},
        {GitRequest::rebaseCommits(
             RebaseCommitRequest::make({.sourceObjectID = id(topic), .targetObjectID = id(second)}, 10, 0)),
         "rebaseCommits"},
        {GitRequest::verifyCommit(id(second)), "objectID"},
        {GitRequest::recoveryPatch({RecoveryPatchScope::indexToWorktree()}), "blob"},
        {GitRequest::recoveryObjectID(RecoveryObjectIDRequest::head()), "objectID"},
        {GitRequest::sparseCheckoutEnabled(), "boolean"},
        {GitRequest::workingTreeTop(), "workingTreeTop"},
    };
    for (const auto& testCase : cases) {
        try {
            EXPECT_EQ(run(repository, testCase.request).caseName(), testCase.responseCase)
                << testCase.request.caseName();
        } catch (const GitCommandFailure& failure) {
            ADD_FAILURE() << testCase.request.caseName() << ": " << failure.message;
        } catch (const std::exception& error) {
            ADD_FAILURE() << testCase.request.caseName() << ": " << error.what();
        }
    }

    // A few values, to show the readings take the right thing from the right place.
    EXPECT_EQ(
        payload<GitResponse::Count>(run(repository, GitRequest::mergeIncomingCount({id(second), id(topic)})))
            .count,
        1);
    EXPECT_EQ(payload<GitResponse::ObjectID>(
                  run(repository,
                      GitRequest::mergeBase({.sourceObjectID = id(topic), .targetObjectID = id(second)})))
                  .objectID.rawValue,
              first);
    EXPECT_EQ(payload<GitResponse::ObjectIDs>(run(repository, GitRequest::mergeCommitParents(id(second))))
                  .objectIDs,
              std::vector<GitObjectID>{id(first)});
    EXPECT_TRUE(
        payload<GitResponse::Boolean>(run(repository, GitRequest::checkIgnored(path("x.log")))).value);
    EXPECT_FALSE(
        payload<GitResponse::Boolean>(run(repository, GitRequest::checkIgnored(path("a.txt")))).value);
    EXPECT_EQ(payload<GitResponse::TagRemoteObjectID>(
                  run(repository, GitRequest::tagRemoteObjectID({.reference = reference("refs/tags/v2"),
                                                                 .objectID = id(tagObject),
                                                                 .destination = destination},
                                                                CredentialInteractionPolicy::silent)))
                  .objectID,
              std::nullopt);
}

TEST(RealGitReads, ConflictReadsDecodeAnUnmergedPath) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string base = repository.commitFile("c.txt", "base\n", "base");
    repository.commitFile("c.txt", "ours\n", "ours");
    repository.createBranch("theirs", base);
    repository.checkout("theirs");
    repository.commitFile("c.txt", "theirs\n", "theirs");
    repository.checkout("main");
    EXPECT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());

    const auto path = RepositoryPath::fromBytes("c.txt");
    const auto entries =
        payload<GitResponse::ConflictIndex>(run(repository, GitRequest::conflictIndex(path))).entries;
    EXPECT_EQ(entries.size(), 3u);
    const auto ours = payload<GitResponse::Blob>(run(repository, GitRequest::conflictBlob(path, 2))).bytes;
    EXPECT_EQ(std::string(ours.begin(), ours.end()), "ours\n");
}

} // namespace real_git_reads_tests
} // namespace vandrel
