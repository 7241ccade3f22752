/*
 * Tests the records of a stash application: the contents of a stash, the preview shown before it
 * is applied, and the outcome. The builders below make complete, valid samples; a test changes one
 * thing in its own copy and checks the derived answer or the JSON form. Round trips compare whole
 * values, and separate checks on the text or its keys cover what a round trip alone can't show.
 */
#include "VandrelDomain/Stash/StashApplyReview.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace stash_apply_review_tests {

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

GitObjectID objectID(char digit) {
    // Forty equal digits have the length of a full SHA-1 object ID, and a different digit makes a
    // visibly different object.
    return GitObjectID{std::string(40, digit)};
}

// An absent old path stands for an added file and an absent new path for a deleted one; a rename
// gives two different paths.
DiffFileSummary summary(std::optional<std::string_view> oldPath, std::optional<std::string_view> newPath,
                        DiffFileChangeKind kind) {
    return DiffFileSummary{.oldPath = oldPath ? std::optional(path(*oldPath)) : std::nullopt,
                           .newPath = newPath ? std::optional(path(*newPath)) : std::nullopt,
                           .changeKind = kind,
                           .additions = 1,
                           .deletions = 0};
}

// The untracked object ID and the list of untracked files go together: with no ID the list stays
// empty. The file name ends in 0xFF, which is never valid UTF-8, so coding must carry raw bytes.
StashContents sampleContents(std::optional<GitObjectID> untrackedObjectID) {
    std::vector<DiffFileSummary> untrackedFiles;
    if (untrackedObjectID) {
        untrackedFiles.push_back(summary(std::nullopt, "notes\xff", DiffFileChangeKind::added));
    }
    return StashContents::make(objectID('a'), objectID('b'), objectID('c'), std::move(untrackedObjectID),
                               {summary("old", "new", DiffFileChangeKind::renamed)},
                               {summary("new", "new", DiffFileChangeKind::modified),
                                summary("gone", std::nullopt, DiffFileChangeKind::deleted)},
                               std::move(untrackedFiles));
}

// A preview that can be confirmed. The receiving HEAD and the token's branch name the same commit,
// 'd', and the tests below break one condition at a time.
StashApplyPreview samplePreview() {
    return StashApplyPreview{
        .objectID = objectID('a'),
        .receivingHEAD = objectID('d'),
        .currentBranch = "main",
        .restoreIndex = true,
        .blockingReason = std::nullopt,
        .token = StashApplyToken{.canonicalRepositoryPath = "/home/ada/widgets",
                                 .receivingBranch = BranchState{.headName = "main",
                                                                .objectID = objectID('d'),
                                                                .upstreamName = std::nullopt,
                                                                .upstreamComparison = std::nullopt},
                                 .indexEntries = {StashIndexEntry{
                                     .path = path("new"), .mode = "100644", .objectID = objectID('e')}},
                                 .paths = {makeStashPathToken(path("new"), {}, std::nullopt)},
                                 .configurationDigest = std::string(64, '1'),
                                 .attributesDigest = std::string(64, '2')}};
}

TEST(StashContentsTests, TheWorktreeCommitIsTheStashCommitItself) {
    for (const auto& contents : {sampleContents(std::nullopt), sampleContents(objectID('f'))}) {
        EXPECT_EQ(contents.worktreeObjectID, contents.objectID);
        // The round trip runs for both samples, so it covers the untracked ID when present and
        // when absent.
        EXPECT_EQ(decodeJSONText<StashContents>(encodeJSONText(contents)), contents);
    }
}

TEST(StashContentsTests, StashWithoutUntrackedFilesHasNoUntrackedKey) {
    const auto contents = sampleContents(std::nullopt);
    EXPECT_TRUE(contents.untracked.empty());
    const JSON json = JSONEncoder().encode(contents);
    // The two absences are coded differently: a missing ID leaves out its key, while an empty file
    // list is still written as [].
    EXPECT_FALSE(json.contains("untrackedObjectID"));
    EXPECT_EQ(json.at("untracked"), JSON::array());

    const auto withUntracked = sampleContents(objectID('f'));
    const auto decoded = decodeJSONText<StashContents>(encodeJSONText(withUntracked));
    EXPECT_EQ(decoded.untrackedObjectID, objectID('f'));
    EXPECT_EQ(decoded.untracked.at(0).newPath->bytes, "notes\xff");
}

TEST(StashContentsTests, TouchedPathsAreEveryOldAndNewPathInRawByteOrderOnce) {
    // "new" occurs three times in the sample, as the target of the rename and as both sides of the
    // modification, but is listed once. "new" precedes "notes\xff" because "e" sorts before "o" at
    // the second byte.
    EXPECT_EQ(stashTouchedPaths(sampleContents(objectID('f'))),
              (std::vector{path("gone"), path("new"), path("notes\xff"), path("old")}));
    EXPECT_TRUE(stashTouchedPaths(StashContents::make(objectID('a'), objectID('b'), objectID('c'),
                                                      std::nullopt, {}, {}, {}))
                    .empty());
}

TEST(StashApplyPreviewTests, CanConfirmNeedsNoBlockingReasonAndAReceivingCommit) {
    EXPECT_TRUE(samplePreview().canConfirm());

    auto detached = samplePreview();
    // A detached HEAD has no branch name but still has a commit to apply onto, so it does not
    // block.
    detached.currentBranch.reset();
    EXPECT_TRUE(detached.canConfirm());

    auto unborn = samplePreview();
    // Without a receiving commit, as on a branch with no commits yet, the preview can't be
    // confirmed even though no blocking reason is set.
    unborn.receivingHEAD.reset();
    EXPECT_FALSE(unborn.canConfirm());

    auto blocked = samplePreview();
    blocked.blockingReason = "Resolve the conflicts first.";
    EXPECT_FALSE(blocked.canConfirm());
}

TEST(StashApplyPreviewTests, JSONRoundTripLeavesOutAbsentOptionals) {
    auto preview = samplePreview();
    preview.currentBranch.reset();
    const std::string text = encodeJSONText(preview);
    EXPECT_EQ(text.find("currentBranch"), std::string::npos);
    EXPECT_EQ(text.find("blockingReason"), std::string::npos);
    EXPECT_EQ(decodeJSONText<StashApplyPreview>(text), preview);

    auto json = JSONEncoder().encode(preview);
    // An explicit null must decode like a missing key for an optional field. `token` is required,
    // so erasing it throws.
    json["blockingReason"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<StashApplyPreview>(json), preview);
    json.erase("token");
    EXPECT_THROW((void)JSONDecoder().decode<StashApplyPreview>(json), DecodingError);
}

TEST(StashApplyDispositionTests, RawValuesAreTheCaseNames) {
    using enum StashApplyDisposition;
    // "Conflicts" differs from a real raw value only in its capital letter.
    expectRawValues<StashApplyDisposition>(
        {{applied, "applied"}, {conflicts, "conflicts"}, {failed, "failed"}, {unknown, "unknown"}},
        {"Conflicts"});
}

TEST(StashApplyOutcomeTests, JSONRoundTripKeepsEveryField) {
    const StashApplyOutcome outcome{
        .disposition = StashApplyDisposition::conflicts,
        .sourceOID = objectID('a'),
        .message = "The stash was applied with conflicts.",
        .snapshot = RepositorySnapshot::starting(FileURL::fromPath("/home/ada/widgets/").value(), Date{800})};
    const std::string text = encodeJSONText(outcome);
    // A round trip would also pass if both directions agreed on a wrong name, so the written text
    // is checked too.
    EXPECT_NE(text.find(R"("disposition":"conflicts")"), std::string::npos);
    EXPECT_EQ(decodeJSONText<StashApplyOutcome>(text), outcome);
}

} // namespace stash_apply_review_tests
} // namespace vandrel
