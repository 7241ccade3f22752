#include "VandrelDomain/Commands/MergePushPlan.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace vandrel {
namespace merge_push_plan_tests {

const std::string headID(40, 'a');
const std::string incomingID(40, 'c');
const std::string mergeCommitID(40, 'd');
const std::string repositoryPath = "/home/me/Project";

MergePushPlan samplePlan() {
    return MergePushPlan{
        .mergeTarget = MergeTarget{.destinationReference = reference("refs/heads/main"),
                                   .expectedHEADObjectID = GitObjectID{headID},
                                   .incomingReference = reference("refs/remotes/origin/feature"),
                                   .incomingReferenceObjectID = GitObjectID{incomingID},
                                   .incomingCommitObjectID = GitObjectID{incomingID}},
        .pushTarget =
            PushTarget{reference("refs/heads/main"), RemoteBranchTarget{remote("origin"), branch("main")}},
        .destination = TagPushDestination{remote("origin"), "https://example.com/project.git"},
        .canonicalRepositoryPath = repositoryPath,
        .configurationToken = std::string(64, 'f')};
}

MergeReceipt sampleReceipt() {
    return MergeReceipt{.id = uuid("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"),
                        .outcome = MergeReceiptOutcome::merged,
                        .destinationReference = reference("refs/heads/main"),
                        .incomingReference = reference("refs/remotes/origin/feature"),
                        .incomingCommitObjectID = GitObjectID{incomingID},
                        .originalHEAD = GitObjectID{headID},
                        .resultingHEAD = GitObjectID{mergeCommitID}};
}

TEST(MergePushPlanTests, JSONRoundTripKeepsEveryField) {
    const auto plan = samplePlan();
    const std::string text = encodeJSONText(plan);
    EXPECT_EQ(text, R"({"canonicalRepositoryPath":"/home/me/Project","configurationToken":")" +
                        std::string(64, 'f') +
                        R"(","destination":{"remote":"origin","url":"https://example.com/project.git"},)"
                        R"("mergeTarget":)" +
                        encodeJSONText(plan.mergeTarget) +
                        R"(,"pushTarget":{"localReference":"refs/heads/main",)"
                        R"("remoteBranch":{"branch":"main","remote":"origin"}}})");
    EXPECT_EQ(decodeJSONText<MergePushPlan>(text), plan);

    for (const auto* key :
         {"mergeTarget", "pushTarget", "destination", "canonicalRepositoryPath", "configurationToken"}) {
        auto missing = JSONEncoder().encode(plan);
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder().decode<MergePushPlan>(missing), DecodingError) << key;
    }
    auto badRemote = JSONEncoder().encode(plan);
    badRemote["destination"]["remote"] = "-origin";
    EXPECT_THROW((void)JSONDecoder().decode<MergePushPlan>(badRemote), DecodingError);
    auto badBranch = JSONEncoder().encode(plan);
    badBranch["pushTarget"]["remoteBranch"]["branch"] = "HEAD";
    EXPECT_THROW((void)JSONDecoder().decode<MergePushPlan>(badBranch), DecodingError);
}

TEST(MergePushPlanTests, PlansDifferingOnlyInConfigurationTokenAreUnequal) {
    auto other = samplePlan();
    other.configurationToken = std::string(64, 'e');
    EXPECT_NE(other, samplePlan());
    EXPECT_EQ(std::hash<MergePushPlan>{}(samplePlan()), std::hash<MergePushPlan>{}(samplePlan()));
}

TEST(MergedCommitPushTargetTests, JSONRoundTripKeepsEveryField) {
    const MergedCommitPushTarget pair{samplePlan(), sampleReceipt()};
    const std::string text = encodeJSONText(pair);
    EXPECT_EQ(text, R"({"plan":)" + encodeJSONText(samplePlan()) + R"(,"receipt":)" +
                        encodeJSONText(sampleReceipt()) + "}");
    EXPECT_EQ(decodeJSONText<MergedCommitPushTarget>(text), pair);
    EXPECT_THROW(
        (void)decodeJSONText<MergedCommitPushTarget>(R"({"plan":)" + encodeJSONText(samplePlan()) + "}"),
        DecodingError);
}

TEST(MergedCommitPushTargetTests, OnlyTheSuccessfulReviewedMergeInTheSameFolderIsConsistent) {
    const MergedCommitPushTarget pair{samplePlan(), sampleReceipt()};
    EXPECT_TRUE(pair.isConsistent(repositoryPath));
    auto fastForward = pair;
    fastForward.receipt.outcome = MergeReceiptOutcome::fastForward;
    fastForward.receipt.resultingHEAD = GitObjectID{incomingID};
    EXPECT_TRUE(fastForward.isConsistent(repositoryPath));

    const struct {
        const char* name;
        std::function<void(MergedCommitPushTarget&)> change;
        std::string path;
    } inconsistent[] = {
        {"another folder", [](auto&) {}, "/home/me/Other"},
        {"folder differs in letter case", [](auto&) {}, "/home/me/project"},
        {"aborted", [](auto& p) { p.receipt.outcome = MergeReceiptOutcome::aborted; }, repositoryPath},
        {"abbreviated result", [](auto& p) { p.receipt.resultingHEAD = GitObjectID{"dddddddd"}; },
         repositoryPath},
        {"non-hex result", [](auto& p) { p.receipt.resultingHEAD = GitObjectID{std::string(39, 'd') + "g"}; },
         repositoryPath},
        {"receipt for another branch",
         [](auto& p) { p.receipt.destinationReference = reference("refs/heads/other"); }, repositoryPath},
        {"push of another branch",
         [](auto& p) { p.plan.pushTarget.localReference = reference("refs/heads/other"); }, repositoryPath},
        {"merge into another branch",
         [](auto& p) { p.plan.mergeTarget.destinationReference = reference("refs/heads/other"); },
         repositoryPath},
        {"original HEAD differs in letter case",
         [](auto& p) { p.receipt.originalHEAD = GitObjectID{std::string(40, 'A')}; }, repositoryPath},
        {"no incoming commit", [](auto& p) { p.receipt.incomingCommitObjectID.reset(); }, repositoryPath},
        {"another incoming commit",
         [](auto& p) { p.receipt.incomingCommitObjectID = GitObjectID{std::string(40, 'e')}; },
         repositoryPath},
    };
    for (const auto& testCase : inconsistent) {
        auto changed = pair;
        testCase.change(changed);
        EXPECT_FALSE(changed.isConsistent(testCase.path)) << testCase.name;
    }

    auto sha256Result = pair;
    sha256Result.receipt.resultingHEAD = GitObjectID{std::string(64, 'D')};
    EXPECT_TRUE(sha256Result.isConsistent(repositoryPath));
}

TEST(MergePushPlanTests, PlanOnlyForAStartableMergeOfTheBranchBeingPushed) {
    const auto target = samplePlan().mergeTarget;
    const PushTarget pushOfMain{reference("refs/heads/main"),
                                RemoteBranchTarget{remote("origin"), branch("main")}};
    const struct {
        MergeDisposition disposition;
        PushTarget push;
        bool allowed;
    } cases[] = {
        {MergeDisposition::diverged, pushOfMain, true},
        {MergeDisposition::fastForward, pushOfMain, true},
        {MergeDisposition::alreadyIncluded, pushOfMain, false},
        {MergeDisposition::unrelatedHistories, pushOfMain, false},
        {MergeDisposition::diverged,
         PushTarget{reference("refs/heads/Main"), RemoteBranchTarget{remote("origin"), branch("main")}},
         false},
    };
    for (const auto& testCase : cases) {
        const auto preview = MergePreview::make(target, {}, testCase.disposition, 1, {}, 0);
        EXPECT_EQ(MergePushPlan::canPlan(preview, testCase.push), testCase.allowed)
            << rawValue(testCase.disposition) << " " << testCase.push.localReference.text();
    }
}

TEST(MergePushPlanTests, DestinationIsTheSameOnlyWhenRemoteURLAndTokenAreExactlyEqual) {
    const auto plan = samplePlan();
    EXPECT_TRUE(plan.hasSameDestination(plan.destination, plan.configurationToken));
    EXPECT_FALSE(plan.hasSameDestination(TagPushDestination{remote("upstream"), plan.destination.url},
                                         plan.configurationToken));
    EXPECT_FALSE(plan.hasSameDestination(
        TagPushDestination{remote("origin"), "https://example.com/Project.git"}, plan.configurationToken));
    EXPECT_FALSE(plan.hasSameDestination(plan.destination, std::string(64, 'F')));
}

TEST(MergePushResultTests, EqualityAndHashFollowCaseThenMessage) {
    EXPECT_EQ(MergePushResult::published(), MergePushResult::published());
    EXPECT_NE(MergePushResult::unconfirmed(""), MergePushResult::published());
    EXPECT_NE(MergePushResult::unconfirmed("a"), MergePushResult::unconfirmed("b"));
    EXPECT_TRUE(MergePushResult::published().isPublished());
    EXPECT_FALSE(MergePushResult::unconfirmed("").isPublished());
    EXPECT_EQ(std::hash<MergePushResult>{}(MergePushResult::unconfirmed("a")),
              std::hash<MergePushResult>{}(MergePushResult::unconfirmed("a")));
    EXPECT_NE(std::hash<MergePushResult>{}(MergePushResult::unconfirmed("")),
              std::hash<MergePushResult>{}(MergePushResult::published()));
}

TEST(MergePushResultTests, GitFailureTextFollowsTheSentencesWithoutCredentials) {
    const std::string failure = "fatal: unable to access 'https://ada:s3cret@example.com/project.git/'";
    const std::string redacted = "fatal: unable to access 'https://<redacted>@example.com/project.git/'";

    EXPECT_EQ(MergePushResult::remoteHoldsCommitDespiteFailure(failure),
              MergePushResult::unconfirmed(
                  "Merge succeeded locally. The remote contains the merged commit, but Git reported a push "
                  "failure. Check & Retry Push verifies again; nothing retries automatically. " +
                  redacted));

    const std::string notOnRemote =
        "Merge succeeded locally, but its commit was not confirmed on the remote. "
        "Nothing will be retried automatically.";
    EXPECT_EQ(MergePushResult::commitNotOnRemoteFailure(std::nullopt), notOnRemote);
    EXPECT_EQ(MergePushResult::commitNotOnRemoteFailure(failure), notOnRemote + " " + redacted);
}

TEST(MergePushResultTests, GitsHintLinesAreLeftOutOfTheSentence) {
    // What Git prints for a push the remote rejects as not a fast-forward.
    const std::string rejected =
        "To /tmp/remote.git\n"
        " ! [rejected]        main -> main (fetch first)\n"
        "error: failed to push some refs to '/tmp/remote.git'\n"
        "hint: Updates were rejected because the remote contains work that you do\n"
        "hint: not have locally. This is usually caused by another repository pushing\n"
        "hint: to the same ref.\n"
        "hint:\n"
        "hint: See the 'Note about fast-forwards' in 'git push --help' for details.\n";
    const std::string kept = "To /tmp/remote.git\n"
                             " ! [rejected]        main -> main (fetch first)\n"
                             "error: failed to push some refs to '/tmp/remote.git'";
    EXPECT_EQ(MergePushResult::commitNotOnRemoteFailure(rejected),
              std::string(MergePushResult::commitNotOnRemoteMessage) + " " + kept);
    EXPECT_EQ(MergePushResult::remoteHoldsCommitDespiteFailure(rejected),
              MergePushResult::unconfirmed(std::string(MergePushResult::failureReportedPrefix) + kept));
}

// A push with progress that the remote's hook refuses: the meter redraws its lines after carriage
// returns, and the remote's reason comes after it. Only the remote's line and Git's own are kept.
TEST(MergePushResultTests, GitsProgressMeterIsLeftOutOfTheSentence) {
    const std::string refused =
        "Enumerating objects: 9, done.\n"
        "Counting objects:  11% (1/9)\rCounting objects:  55% (5/9)\rCounting objects: 100% (9/9)\r"
        "Counting objects: 100% (9/9), done.\n"
        "Delta compression using up to 15 threads\n"
        "Compressing objects:  20% (1/5)\rCompressing objects: 100% (5/5), done.\n"
        "Writing objects:  11% (1/9)\rWriting objects: 100% (9/9), 714 bytes | 714.00 KiB/s, done.\n"
        "Total 9 (delta 1), reused 0 (delta 0), pack-reused 0\n"
        "remote: Resolving deltas: 100% (1/1)\rremote: Resolving deltas: 100% (1/1), done.\n"
        "remote: Pushes to main need a review.        \n"
        "To ../r.git\n"
        " ! [remote rejected] HEAD -> main (pre-receive hook declined)\n"
        "error: failed to push some refs to '../r.git'\n";
    const std::string kept = "remote: Pushes to main need a review.\n"
                             "To ../r.git\n"
                             " ! [remote rejected] HEAD -> main (pre-receive hook declined)\n"
                             "error: failed to push some refs to '../r.git'";
    EXPECT_EQ(MergePushResult::commitNotOnRemoteFailure(refused),
              std::string(MergePushResult::commitNotOnRemoteMessage) + " " + kept);
    // A line that only looks like a count in prose stays.
    const std::string prose = "remote: Rule 2: 3 approvals needed\nerror: failed to push some refs to 'x'";
    EXPECT_EQ(MergePushResult::commitNotOnRemoteFailure(prose),
              std::string(MergePushResult::commitNotOnRemoteMessage) + " " + prose);
}

} // namespace merge_push_plan_tests
} // namespace vandrel
