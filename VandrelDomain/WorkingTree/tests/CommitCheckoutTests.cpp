/*
 * Checks which checkout destinations a preview allows, and how previews, targets and destinations
 * are compared and written as JSON. Most preview tests start from one clean preview that allows
 * all four kinds of destination, then change a copy, so that a refusal can be traced to that
 * change. A second builder moves HEAD onto the target commit, where the current branch, or its
 * absence, decides the answer. Nothing is shared between tests but constant object IDs, and no
 * repository is touched.
 */
#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace commit_checkout_tests {

using Kind = DecodingError::Kind;

// The two IDs must differ: if they were equal, cleanPreview() would describe a checkout of the
// commit HEAD is already at. They are also spliced unchanged into the expected JSON.
const std::string commitID = "1111111111111111111111111111111111111111";
const std::string headID = "2222222222222222222222222222222222222222";

// The second parameter is called name because a parameter called branch would hide the branch()
// helper used in the body.
RemoteBranchTarget remoteBranch(std::string_view remote, std::string_view name) {
    return RemoteBranchTarget{GitRemoteName::make(remote).value(), branch(name)};
}

// A clean working copy on "main", checking out a commit that "release" and "hotfix" and origin's
// "release" point at.
CommitCheckoutPreview cleanPreview() {
    // "main" and "topic" exist but are missing from the matching list, which gives the tests local
    // branches that point elsewhere. The zero counts and the absent operation are what make this
    // preview ready.
    return CommitCheckoutPreview{
        .target = CommitCheckoutTarget{.objectID = GitObjectID{commitID},
                                       .expectedCurrentHEAD = GitObjectID{headID}},
        .targetSubject = "Prepare release",
        .currentBranch = reference("refs/heads/main"),
        .matchingLocalBranches = {reference("refs/heads/release"), reference("refs/heads/hotfix")},
        .matchingRemoteBranches = {remoteBranch("origin", "release")},
        .existingLocalBranches = {reference("refs/heads/main"), reference("refs/heads/release"),
                                  reference("refs/heads/hotfix"), reference("refs/heads/topic")},
        .changedPathCount = 0,
        .conflictCount = 0,
        .activeOperation = std::nullopt};
}

// The same preview with HEAD already at the commit, on "release" (or detached when no branch is given).
CommitCheckoutPreview previewAtHEAD(std::optional<GitReferenceName> currentBranch) {
    // The matching lists stay as they were, so "release" and "hotfix" now both point at HEAD's own
    // commit.
    auto preview = cleanPreview();
    preview.target.expectedCurrentHEAD = preview.target.objectID;
    preview.currentBranch = std::move(currentBranch);
    return preview;
}

TEST(CommitCheckoutPreviewTests, AnyChangeConflictOrOperationRefusesEveryDestination) {
    const CommitCheckoutDestination destinations[] = {
        CommitCheckoutDestination::localBranch(reference("refs/heads/release")),
        CommitCheckoutDestination::createBranch(branch("new")),
        CommitCheckoutDestination::createTrackingBranch(branch("new"), remoteBranch("origin", "release")),
        CommitCheckoutDestination::detached(),
    };
    // All four destinations pass on the clean preview first; without this, the refusals below
    // could come from an unsuitable destination instead of the changed state.
    for (const auto& destination : destinations) {
        EXPECT_TRUE(cleanPreview().allowsDestination(destination)) << encodeJSONText(destination);
    }

    // Each copy breaks one condition and leaves the others clean, so no condition can hide behind
    // another.
    auto changed = cleanPreview();
    changed.changedPathCount = 1;
    auto conflicted = cleanPreview();
    conflicted.conflictCount = 1;
    auto rebasing = cleanPreview();
    rebasing.activeOperation = RepositoryOperationKind::rebase;
    // Counts never go below zero in practice, but a negative one must not pass as clean.
    auto negative = cleanPreview();
    negative.changedPathCount = -1;
    for (const auto& preview : {changed, conflicted, rebasing, negative}) {
        EXPECT_FALSE(preview.isReadyForCheckout());
        for (const auto& destination : destinations) {
            EXPECT_FALSE(preview.allowsDestination(destination)) << encodeJSONText(destination);
        }
    }
}

TEST(CommitCheckoutPreviewTests, LocalBranchMustPointAtTheCommitAndNotBeTheCurrentBranch) {
    // Takes a full reference name, so a test can also pass one outside refs/heads/.
    const auto allows = [](const CommitCheckoutPreview& preview, std::string_view name) {
        return preview.allowsDestination(CommitCheckoutDestination::localBranch(reference(name)));
    };
    const auto preview = cleanPreview();
    EXPECT_TRUE(allows(preview, "refs/heads/release"));
    EXPECT_TRUE(allows(preview, "refs/heads/hotfix"));
    // Exists, but points elsewhere.
    EXPECT_FALSE(allows(preview, "refs/heads/topic"));
    // Differs from a matching branch in letter case alone: names compare exactly, even where a
    // file system would treat them as the same.
    EXPECT_FALSE(allows(preview, "refs/heads/Release"));
    EXPECT_FALSE(allows(preview, "refs/remotes/origin/release"));

    // "release" still matches the commit but is now the current branch, so choosing it would
    // change nothing. "hotfix" points at the same commit and stays allowed, since HEAD would move
    // to another branch.
    const auto onRelease = previewAtHEAD(reference("refs/heads/release"));
    EXPECT_FALSE(allows(onRelease, "refs/heads/release"));
    EXPECT_TRUE(allows(onRelease, "refs/heads/hotfix"));

    // With no current branch there is nothing to exclude, so both matching branches are allowed.
    const auto detachedHEAD = previewAtHEAD(std::nullopt);
    EXPECT_TRUE(allows(detachedHEAD, "refs/heads/release"));
    EXPECT_TRUE(allows(detachedHEAD, "refs/heads/hotfix"));

    // The current branch is cleared as well, which leaves the empty matching list as the sole
    // reason for the refusal.
    auto noMatches = cleanPreview();
    noMatches.matchingLocalBranches.clear();
    noMatches.currentBranch.reset();
    EXPECT_FALSE(allows(noMatches, "refs/heads/release"));
}

TEST(CommitCheckoutPreviewTests, NewBranchNamesAreNotCheckedHereButTrackingSourcesAre) {
    const auto preview = cleanPreview();
    // "topic" and "main" are both in existingLocalBranches, yet they are allowed. A caller must
    // not read a true result as proof that the new name is free.
    EXPECT_TRUE(preview.allowsDestination(CommitCheckoutDestination::createBranch(branch("topic"))));
    EXPECT_TRUE(preview.allowsDestination(CommitCheckoutDestination::createBranch(branch("main"))));
    EXPECT_TRUE(preview.allowsDestination(
        CommitCheckoutDestination::createTrackingBranch(branch("topic"), remoteBranch("origin", "release"))));

    // Just origin's "release" matches the commit. These sources miss it by remote, by branch and
    // by letter case, so both parts have to agree exactly.
    const RemoteBranchTarget refusedSources[] = {
        remoteBranch("upstream", "release"),
        remoteBranch("origin", "main"),
        remoteBranch("origin", "Release"),
    };
    for (const auto& source : refusedSources) {
        EXPECT_FALSE(
            preview.allowsDestination(CommitCheckoutDestination::createTrackingBranch(branch("new"), source)))
            << source.id();
    }

    // The local matches remain, which shows that a local "release" does not stand in for the
    // remote one.
    auto noRemoteMatches = cleanPreview();
    noRemoteMatches.matchingRemoteBranches.clear();
    EXPECT_FALSE(noRemoteMatches.allowsDestination(
        CommitCheckoutDestination::createTrackingBranch(branch("new"), remoteBranch("origin", "release"))));
}

TEST(CommitCheckoutPreviewTests, DetachingAtHEADIsAllowedOnlyWhenHEADIsOnABranch) {
    const auto detached = CommitCheckoutDestination::detached();
    EXPECT_TRUE(cleanPreview().allowsDestination(detached));
    // Going from one detached commit to another still moves HEAD, so a missing current branch
    // alone is no reason to refuse.
    auto elsewhereDetached = cleanPreview();
    elsewhereDetached.currentBranch.reset();
    EXPECT_TRUE(elsewhereDetached.allowsDestination(detached));

    // At the same commit, detaching still has an effect when it leaves a branch. When HEAD is
    // already detached there, nothing would change, and this is the one refusal among these cases.
    EXPECT_TRUE(previewAtHEAD(reference("refs/heads/release")).allowsDestination(detached));
    EXPECT_FALSE(previewAtHEAD(std::nullopt).allowsDestination(detached));

    // Object IDs compare as exact text.
    auto otherCase = previewAtHEAD(std::nullopt);
    otherCase.target =
        CommitCheckoutTarget{.objectID = GitObjectID{"abcdef"}, .expectedCurrentHEAD = GitObjectID{"ABCDEF"}};
    // "abcdef" and "ABCDEF" count as different commits, so the preview is not at HEAD and
    // detaching is allowed although no branch is checked out.
    EXPECT_FALSE(otherCase.targetsCurrentHEAD());
    EXPECT_TRUE(otherCase.allowsDestination(detached));
}

TEST(CommitCheckoutPreviewTests, DerivedStatesReadTheCountsAndTheOperation) {
    // The merge row separates the two states: with counts of 0 and 0 the working copy is clean,
    // but the running operation keeps it from being ready. The last row shows that conflicts make
    // it unclean even with no changed paths.
    const struct {
        std::int64_t changed, conflicts;
        std::optional<RepositoryOperationKind> operation;
        bool clean, ready;
    } cases[] = {
        {0, 0, std::nullopt, true, true},
        {0, 0, RepositoryOperationKind::merge, true, false},
        {3, 0, std::nullopt, false, false},
        {0, 2, std::nullopt, false, false},
    };
    for (const auto& testCase : cases) {
        auto preview = cleanPreview();
        preview.changedPathCount = testCase.changed;
        preview.conflictCount = testCase.conflicts;
        preview.activeOperation = testCase.operation;
        EXPECT_EQ(preview.hasCleanWorkingCopy(), testCase.clean);
        EXPECT_EQ(preview.isReadyForCheckout(), testCase.ready);
    }
    EXPECT_FALSE(cleanPreview().targetsCurrentHEAD());
    EXPECT_TRUE(previewAtHEAD(std::nullopt).targetsCurrentHEAD());
}

TEST(CommitCheckoutPreviewTests, JSONRoundTripKeepsEveryFieldAndLeavesOutAbsentOnes) {
    // The counts and the operation are given values other than those of the clean preview, so a
    // field dropped on the way would show up in the comparison.
    auto preview = cleanPreview();
    preview.changedPathCount = 4;
    preview.conflictCount = 2;
    preview.activeOperation = RepositoryOperationKind::cherryPick;
    // Keys are expected in alphabetical order, while the lists keep the order they have in the
    // preview.
    const std::string text =
        R"({"activeOperation":"cherryPick","changedPathCount":4,"conflictCount":2,"currentBranch":"refs/heads/main",)"
        R"("existingLocalBranches":["refs/heads/main","refs/heads/release","refs/heads/hotfix","refs/heads/topic"],)"
        R"("matchingLocalBranches":["refs/heads/release","refs/heads/hotfix"],)"
        R"("matchingRemoteBranches":[{"branch":"release","remote":"origin"}],)"
        R"("target":{"expectedCurrentHEAD":")" +
        headID + R"(","objectID":")" + commitID + R"("},"targetSubject":"Prepare release"})";
    EXPECT_EQ(encodeJSONText(preview), text);
    EXPECT_EQ(decodeJSONText<CommitCheckoutPreview>(text), preview);

    // An absent optional has to leave no key behind when written. When read, a missing key and an
    // explicit null must both give an absent value, so the same JSON is decoded again with nulls
    // put in.
    auto bare = cleanPreview();
    bare.targetSubject.reset();
    bare.currentBranch.reset();
    bare.activeOperation.reset();
    auto json = JSONEncoder().encode(bare);
    for (const auto* key : {"targetSubject", "currentBranch", "activeOperation"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(JSONDecoder().decode<CommitCheckoutPreview>(json), bare);
    for (const auto* key : {"targetSubject", "currentBranch", "activeOperation"}) {
        json[key] = nullptr;
    }
    EXPECT_EQ(JSONDecoder().decode<CommitCheckoutPreview>(json), bare);

    // These six keys are required. Each round encodes the preview afresh and erases a single key,
    // so the error can only concern that key.
    for (const auto* key : {"target", "matchingLocalBranches", "matchingRemoteBranches",
                            "existingLocalBranches", "changedPathCount", "conflictCount"}) {
        auto missing = JSONEncoder().encode(preview);
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<CommitCheckoutPreview>(missing);
            // Reached when decoding succeeds without the key, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, Kind::keyNotFound) << key;
        }
    }
    // Operation names are matched with their letter case: "cherryPick" was accepted above,
    // "CherryPick" is not.
    auto badOperation = JSONEncoder().encode(preview);
    badOperation["activeOperation"] = "CherryPick";
    EXPECT_THROW((void)JSONDecoder().decode<CommitCheckoutPreview>(badOperation), DecodingError);
}

TEST(CommitCheckoutPreviewTests, ListOrderCountsForEquality) {
    // Both previews hold the same two branches; only their positions differ.
    auto reordered = cleanPreview();
    std::swap(reordered.matchingLocalBranches[0], reordered.matchingLocalBranches[1]);
    EXPECT_NE(reordered, cleanPreview());
    auto otherSubject = cleanPreview();
    otherSubject.targetSubject = "prepare release";
    EXPECT_NE(otherSubject, cleanPreview());

    // Four values go in and three stay: the two clean previews are built separately but are equal
    // and must hash alike, while the reordered one and the one with another subject are kept
    // apart.
    const std::unordered_set<CommitCheckoutPreview> previews{cleanPreview(), cleanPreview(), reordered,
                                                             otherSubject};
    EXPECT_EQ(previews.size(), 3U);
}

TEST(CommitCheckoutTargetTests, JSONNeedsBothObjectIDs) {
    const CommitCheckoutTarget target{.objectID = GitObjectID{commitID},
                                      .expectedCurrentHEAD = GitObjectID{headID}};
    const std::string text =
        R"({"expectedCurrentHEAD":")" + headID + R"(","objectID":")" + commitID + R"("})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<CommitCheckoutTarget>(text), target);
    // The same two IDs with their roles exchanged make a different target.
    EXPECT_NE(target, (CommitCheckoutTarget{.objectID = GitObjectID{headID},
                                            .expectedCurrentHEAD = GitObjectID{commitID}}));
    // Neither ID is optional, so null is refused just like a missing key, unlike the optional
    // fields of the preview.
    EXPECT_THROW((void)decodeJSONText<CommitCheckoutTarget>(R"({"objectID":"a"})"), DecodingError);
    EXPECT_THROW((void)decodeJSONText<CommitCheckoutTarget>(R"({"objectID":"a","expectedCurrentHEAD":null})"),
                 DecodingError);
}

TEST(CommitCheckoutDestinationTests, EveryCaseHasItsJSONForm) {
    // Each destination is an object with one key that names the case. A single unnamed value sits
    // under "_0", named values sit under their own names, and a case without values holds an empty
    // object.
    const std::pair<CommitCheckoutDestination, std::string> cases[] = {
        {CommitCheckoutDestination::localBranch(reference("refs/heads/release")),
         R"({"localBranch":{"_0":"refs/heads/release"}})"},
        {CommitCheckoutDestination::createBranch(branch("feature/new")),
         R"({"createBranch":{"_0":"feature/new"}})"},
        {CommitCheckoutDestination::createTrackingBranch(branch("release-local"),
                                                         remoteBranch("origin", "release")),
         R"({"createTrackingBranch":{"name":"release-local","source":{"branch":"release","remote":"origin"}}})"},
        {CommitCheckoutDestination::detached(), R"({"detached":{}})"},
    };
    for (const auto& [destination, text] : cases) {
        EXPECT_EQ(encodeJSONText(destination), text);
        EXPECT_EQ(decodeJSONText<CommitCheckoutDestination>(text), destination) << text;
    }

    // A short name where a full reference name belongs, and a branch name Git would refuse.
    EXPECT_THROW((void)decodeJSONText<CommitCheckoutDestination>(R"({"localBranch":{"_0":"release"}})"),
                 DecodingError);
    EXPECT_THROW((void)decodeJSONText<CommitCheckoutDestination>(R"({"createBranch":{"_0":"new branch"}})"),
                 DecodingError);
    // Two case keys at once are ambiguous and must be refused. The description is compared as
    // well, because the exception type alone would not show that the number of keys was the cause.
    try {
        (void)decodeJSONText<CommitCheckoutDestination>(R"({"detached":{},"createBranch":{"_0":"x"}})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description, invalidNumberOfKeysDescription);
    }
}

TEST(CommitCheckoutDestinationTests, EqualityComparesCaseAndEveryPayloadPart) {
    // The comparisons below change the name, the remote and the remote's branch one at a time, so
    // that leaving any of them out of the equality would fail a test.
    const auto tracking =
        CommitCheckoutDestination::createTrackingBranch(branch("x"), remoteBranch("origin", "release"));
    EXPECT_EQ(tracking, CommitCheckoutDestination::createTrackingBranch(branch("x"),
                                                                        remoteBranch("origin", "release")));
    EXPECT_NE(tracking, CommitCheckoutDestination::createTrackingBranch(branch("y"),
                                                                        remoteBranch("origin", "release")));
    EXPECT_NE(tracking,
              CommitCheckoutDestination::createTrackingBranch(branch("x"), remoteBranch("fork", "release")));
    EXPECT_NE(tracking,
              CommitCheckoutDestination::createTrackingBranch(branch("x"), remoteBranch("origin", "main")));
    EXPECT_NE(CommitCheckoutDestination::createBranch(branch("x")), CommitCheckoutDestination::detached());
    EXPECT_EQ(CommitCheckoutDestination::detached(), CommitCheckoutDestination::detached());

    // The repeated tracking destination collapses into one entry, so four values leave three.
    const std::unordered_set<CommitCheckoutDestination> destinations{
        tracking, tracking, CommitCheckoutDestination::detached(),
        CommitCheckoutDestination::createBranch(branch("x"))};
    EXPECT_EQ(destinations.size(), 3U);
}

} // namespace commit_checkout_tests
} // namespace vandrel
