/*
 * Pins the JSON text, equality, hashing and derived answers of the values that describe a branch
 * deletion, from targets and candidates through the preview to the result per branch. Builder
 * functions give valid samples, and tests copy them and change fields to see what follows. Encoded
 * text is compared as a whole string, so key names, key order and left-out optionals are part of
 * the expectation. For broken input a JSON value is damaged in one place, decoded, and the kind
 * and path of the error are checked.
 */
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace branch_deletion_targets_tests {

using Kind = DecodingError::Kind;

// The two IDs differ so that a mix-up of the local and the remote object shows up in a comparison.
// They must stay above sampleCandidateText, which is built from tipID while the globals of this
// file are initialised in order of definition.
const std::string tipID = "5555555555555555555555555555555555555555";
const std::string remoteID = "6666666666666666666666666666666666666666";

// Decodes json as T and expects a DecodingError with this kind at this path. Nested keys in the
// path are joined by dots and array positions stand in brackets, as in items[0].candidate.kind; an
// empty path means the top-level value. A decode that succeeds is recorded as a failure. An
// exception of another type is not caught here and leaves the calling test.
template <class T>
void expectDecodingFails(const JSON& json, Kind kind, std::string_view path) {
    try {
        (void)JSONDecoder().decode<T>(json);
        ADD_FAILURE() << json.dump();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << json.dump();
        EXPECT_EQ(error.pathText(), path) << json.dump();
    }
}

BranchRemoteDeletionCandidate sampleCandidate() {
    return BranchRemoteDeletionCandidate{
        .sourceReference = reference("refs/heads/feature/login"),
        .sourceObjectID = GitObjectID{tipID},
        .remote = remote("origin"),
        .reference = reference("refs/heads/feature/login"),
        .trackingReference = reference("refs/remotes/origin/feature/login"),
        .destination = TagPushDestination{remote("origin"), "git@example.com:team/app.git"}};
}

// The exact encoding of sampleCandidate: keys in alphabetical order, no spaces, slashes not
// escaped. JSONNestsTheCandidate embeds the same text, so a change to sampleCandidate has to be
// made here too.
const std::string sampleCandidateText =
    R"({"destination":{"remote":"origin","url":"git@example.com:team/app.git"},)"
    R"("reference":"refs/heads/feature/login","remote":"origin","sourceObjectID":")" +
    tipID +
    R"(","sourceReference":"refs/heads/feature/login","trackingReference":"refs/remotes/origin/feature/login"})";

TEST(LocalBranchDeletionTargetTests, JSONRoundTripNeedsEveryFieldAndAValidReference) {
    const LocalBranchDeletionTarget target{reference("refs/heads/old-work"), GitObjectID{tipID}, true};
    const std::string text =
        R"({"expectedObjectID":")" + tipID + R"(","force":true,"reference":"refs/heads/old-work"})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<LocalBranchDeletionTarget>(text), target);

    const auto json = JSONEncoder().encode(target);
    for (const auto* key : {"reference", "expectedObjectID", "force"}) {
        auto missing = json;
        missing.erase(key);
        // A missing key is reported against the object that should hold it, not against the key,
        // so the path stays empty for a top-level object.
        expectDecodingFails<LocalBranchDeletionTarget>(missing, Kind::keyNotFound, "");
    }
    auto badReference = json;
    badReference["reference"] = "old-work";
    expectDecodingFails<LocalBranchDeletionTarget>(badReference, Kind::dataCorrupted, "reference");
    auto numericForce = json;
    numericForce["force"] = 1;
    expectDecodingFails<LocalBranchDeletionTarget>(numericForce, Kind::typeMismatch, "force");

    EXPECT_NE(target,
              (LocalBranchDeletionTarget{reference("refs/heads/old-work"), GitObjectID{tipID}, false}));
}

TEST(BranchRemoteDeletionCandidateTests, JSONRoundTripLeavesOutAnAbsentTrackingReference) {
    const auto candidate = sampleCandidate();
    EXPECT_EQ(encodeJSONText(candidate), sampleCandidateText);
    EXPECT_EQ(decodeJSONText<BranchRemoteDeletionCandidate>(sampleCandidateText), candidate);

    auto untracked = candidate;
    untracked.trackingReference.reset();
    auto json = JSONEncoder().encode(untracked);
    // An absent optional is written by leaving the key out, while reading accepts both a missing
    // key and an explicit null. The three checks from here cover the writing and then the two ways
    // of reading.
    EXPECT_FALSE(json.contains("trackingReference"));
    EXPECT_EQ(JSONDecoder().decode<BranchRemoteDeletionCandidate>(json), untracked);
    json["trackingReference"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<BranchRemoteDeletionCandidate>(json), untracked);

    auto badDestination = JSONEncoder().encode(candidate);
    badDestination["destination"]["remote"] = "";
    expectDecodingFails<BranchRemoteDeletionCandidate>(badDestination, Kind::dataCorrupted,
                                                       "destination.remote");
    auto badTracking = JSONEncoder().encode(candidate);
    // Without the refs/ prefix the text is no reference. An optional field that is present still
    // has to be valid; a bad value is not read as absent.
    badTracking["trackingReference"] = "origin/feature/login";
    expectDecodingFails<BranchRemoteDeletionCandidate>(badTracking, Kind::dataCorrupted, "trackingReference");
}

TEST(BranchRemoteDeletionCandidateTests, EqualityAndHashCoverEveryField) {
    const auto base = sampleCandidate();
    auto otherSource = base;
    otherSource.sourceReference = reference("refs/heads/feature/logout");
    auto otherSourceID = base;
    otherSourceID.sourceObjectID = GitObjectID{remoteID};
    auto otherRemote = base;
    otherRemote.remote = GitRemoteName::make("fork").value();
    auto otherReference = base;
    otherReference.reference = reference("refs/heads/login");
    auto untracked = base;
    untracked.trackingReference.reset();
    auto otherURL = base;
    otherURL.destination.url = "https://example.com/team/app.git";

    // Eight values go in and seven stay: base and the fresh sampleCandidate() are equal and
    // collapse into one, and the six variants remain apart. The collapse needs equal values to
    // hash alike; the variants are told apart by equality, whatever their hashes are.
    const std::unordered_set<BranchRemoteDeletionCandidate> candidates{
        base,        sampleCandidate(), otherSource, otherSourceID,
        otherRemote, otherReference,    untracked,   otherURL};
    EXPECT_EQ(candidates.size(), 7U);
}

TEST(BranchRemoteDeletionTargetTests, JSONNestsTheCandidate) {
    const BranchRemoteDeletionTarget target{sampleCandidate(), GitObjectID{remoteID}};
    const std::string text =
        R"({"candidate":)" + sampleCandidateText + R"(,"observedObjectID":")" + remoteID + R"("})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<BranchRemoteDeletionTarget>(text), target);
    EXPECT_NE(target, (BranchRemoteDeletionTarget{sampleCandidate(), GitObjectID{tipID}}));

    auto json = JSONEncoder().encode(target);
    // The damage is one level down, so the path is candidate, the object that lacks destination,
    // and not the empty path that a missing top-level key gives.
    json["candidate"].erase("destination");
    expectDecodingFails<BranchRemoteDeletionTarget>(json, Kind::keyNotFound, "candidate");
    expectDecodingFails<BranchRemoteDeletionTarget>(JSON::array(), Kind::typeMismatch, "");
}

// A local branch whose upstream is gone, with both references derived from name: "a" gives
// refs/heads/a and refs/remotes/origin/a. The candidate has no blockers or reservations of its
// own, so a test that wants them sets them.
BranchDeletionCandidate localCandidate(std::string_view name) {
    return BranchDeletionCandidate{
        .reference = reference("refs/heads/" + std::string(name)),
        .objectID = GitObjectID{tipID},
        .kind = GitReferenceKind::localBranch,
        .subject = "Add login form",
        .date = Date{720'000'000},
        .upstreamState = BranchUpstreamState::gone(reference("refs/remotes/origin/" + std::string(name))),
        .reservationPaths = {},
        .blockers = {}};
}

BranchDeletionComparison comparisonWithoutUpstream() {
    return BranchDeletionComparison{.headReference = reference("refs/heads/main"),
                                    .headOID = GitObjectID{remoteID},
                                    .mergedIntoHEAD = false,
                                    .upstreamReference = std::nullopt,
                                    .upstreamOID = std::nullopt,
                                    .mergedIntoUpstream = std::nullopt,
                                    .commitsNotInUpstream = std::nullopt,
                                    .uniqueCommitCount = 3};
}

// The blockers passed in belong to the item; the candidate inside keeps its own empty list. With
// the defaults an item is free of blockers and needs no acknowledgement, so a test names only what
// it changes.
BranchDeletionItem item(std::string_view name, std::vector<std::string> blockers = {}, bool risky = false) {
    return BranchDeletionItem{.candidate = localCandidate(name),
                              .comparison = comparisonWithoutUpstream(),
                              .blockers = std::move(blockers),
                              .requiresRiskAcknowledgement = risky};
}

// Starts from a preview that asks for the local step alone and has no blockers of its own, so with
// one unblocked item it can be deleted. Tests switch steps or add blockers from there.
BranchDeletionPreview preview(std::vector<BranchDeletionItem> items) {
    return BranchDeletionPreview{.canonicalRepositoryPath = "/home/dev/app",
                                 .items = std::move(items),
                                 .deleteLocal = true,
                                 .deleteRemote = false,
                                 .remoteCandidate = std::nullopt,
                                 .checkedRemote = std::nullopt,
                                 .blockers = {},
                                 .validationToken = "token-1"};
}

TEST(BranchDeletionPreviewTests, CanDeleteAndRiskAcknowledgementFollowItemsStepsAndBlockers) {
    const std::string blocked = "The branch is checked out in another worktree.";
    struct Case {
        std::string name;
        BranchDeletionPreview preview;
        bool canDelete;
        bool requiresRiskAcknowledgement;
    };
    auto noItems = preview({});
    // Both steps are on, since preview already sets deleteLocal, so the empty item list is the
    // only reason left for refusing.
    noItems.deleteRemote = true;
    auto noStep = preview({item("a"), item("b")});
    noStep.deleteLocal = false;
    auto remoteOnly = noStep;
    // Copied from noStep, so the local step stays off. checkedRemote is still empty, which shows
    // that canDelete does not wait for a remote reading.
    remoteOnly.deleteRemote = true;
    auto wholeBlocked = preview({item("a", {}, true)});
    wholeBlocked.blockers = {"The remote branch moved since it was read."};
    // Deletion is possible when there is at least one item, at least one step is chosen, and
    // neither an item nor the preview has a blocker. Risk acknowledgement is a separate question:
    // one risky item is enough, whether or not deletion is possible. The row with a blocked, b
    // risky and c plain therefore expects false and true.
    const std::vector<Case> cases = {
        {"no items", noItems, false, false},
        {"no step chosen", noStep, false, false},
        {"local step only", preview({item("a"), item("b")}), true, false},
        {"remote step only, never read from the remote", remoteOnly, true, false},
        {"one item blocked", preview({item("a"), item("b", {blocked})}), false, false},
        {"the review blocked", wholeBlocked, false, true},
        {"one risky item among blocked ones", preview({item("a", {blocked}), item("b", {}, true), item("c")}),
         false, true},
        {"risky and deletable", preview({item("a"), item("b", {}, true)}), true, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.preview.canDelete(), testCase.canDelete) << testCase.name;
        EXPECT_EQ(testCase.preview.requiresRiskAcknowledgement(), testCase.requiresRiskAcknowledgement)
            << testCase.name;
    }
}

TEST(BranchDeletionCandidateTests, IsGoneForTheGoneCaseWithOrWithoutAName) {
    // The answer follows the case alone: gone() without a reference counts as gone, while tracked
    // with the same reference as the first row does not.
    const std::pair<BranchUpstreamState, bool> cases[] = {
        {BranchUpstreamState::gone(reference("refs/remotes/origin/a")), true},
        {BranchUpstreamState::gone(), true},
        {BranchUpstreamState::tracked(reference("refs/remotes/origin/a")), false},
        {BranchUpstreamState::none(), false},
    };
    for (const auto& [state, gone] : cases) {
        auto candidate = localCandidate("a");
        candidate.upstreamState = state;
        EXPECT_EQ(candidate.isGone(), gone) << encodeJSONText(state);
    }
}

TEST(BranchDeletionPreviewTests, EqualityCoversEveryFieldDownToACandidatesDate) {
    const auto base = preview({item("a"), item("b")});
    auto otherToken = base;
    otherToken.validationToken = "token-2";
    auto otherDate = base;
    // The date moves by one on the second item, so equality has to go through the list and down
    // into the candidate.
    otherDate.items[1].candidate.date = Date{720'000'001};
    auto otherOrder = preview({item("b"), item("a")});
    auto checked = base;
    checked.checkedRemote = BranchRemoteDeletionTarget{sampleCandidate(), GitObjectID{remoteID}};
    auto withoutComparison = base;
    withoutComparison.items[0].comparison.reset();
    EXPECT_EQ(base, preview({item("a"), item("b")}));
    // Seven values go in and six stay, because the second is built anew but equals base.
    // withoutComparison counts as a value of its own, so an absent comparison differs from a
    // present one.
    const std::unordered_set<BranchDeletionPreview> previews{
        base, preview({item("a"), item("b")}), otherToken, otherDate, otherOrder, checked, withoutComparison};
    EXPECT_EQ(previews.size(), 6U);

    // One branch, two reviews of it: same identifier, different values.
    auto merged = item("a");
    merged.comparison->mergedIntoHEAD = true;
    EXPECT_EQ(merged.id(), item("a").id());
    // The identifier is the branch reference taken from the candidate, so a changed comparison
    // leaves it as it was.
    EXPECT_EQ(merged.id(), reference("refs/heads/a"));
    EXPECT_EQ(merged.candidate.id(), merged.id());
    EXPECT_NE(merged, item("a"));
}

TEST(BranchDeletionPreviewTests, JSONRoundTripKeepsEveryNestedValue) {
    // The two items are filled in opposite ways: the first loses its subject, date and upstream,
    // the second gets a comparison with an upstream but without HEAD values. One round trip thus
    // covers optionals both absent and present.
    auto full = preview({item("a"), item("b", {"Blocked."}, true)});
    full.items[0].candidate.kind = GitReferenceKind::remoteBranch;
    full.items[0].candidate.reservationPaths = {"/home/dev/app-wt"};
    full.items[0].candidate.subject.reset();
    full.items[0].candidate.date.reset();
    full.items[0].candidate.upstreamState = BranchUpstreamState::none();
    full.items[1].comparison =
        BranchDeletionComparison{.headReference = std::nullopt,
                                 .headOID = std::nullopt,
                                 .mergedIntoHEAD = true,
                                 .upstreamReference = reference("refs/remotes/origin/b"),
                                 .upstreamOID = GitObjectID{remoteID},
                                 .mergedIntoUpstream = false,
                                 .commitsNotInUpstream = 4,
                                 .uniqueCommitCount = 0};
    full.deleteRemote = true;
    full.remoteCandidate = sampleCandidate();
    full.checkedRemote = BranchRemoteDeletionTarget{sampleCandidate(), GitObjectID{remoteID}};
    full.blockers = {"Review again."};
    EXPECT_EQ(decodeJSONText<BranchDeletionPreview>(encodeJSONText(full)), full);

    const auto json = JSONEncoder().encode(full);
    EXPECT_EQ(json["items"][0]["candidate"]["kind"], "remoteBranch");
    EXPECT_EQ(json["items"][0]["candidate"]["upstreamState"], JSON::parse(R"({"none":{}})"));
    EXPECT_FALSE(json["items"][0]["candidate"].contains("date"));
    // The second item kept the gone state from localCandidate; its unlabelled payload sits under
    // _0.
    EXPECT_EQ(json["items"][1]["candidate"]["upstreamState"],
              JSON::parse(R"({"gone":{"_0":"refs/remotes/origin/b"}})"));
    // false is a known answer and is written out; only an absent value drops the key.
    EXPECT_EQ(json["items"][1]["comparison"]["mergedIntoUpstream"], false);

    auto badKind = json;
    badKind["items"][0]["candidate"]["kind"] = "branch";
    expectDecodingFails<BranchDeletionPreview>(badKind, Kind::dataCorrupted, "items[0].candidate.kind");
    auto missingToken = json;
    missingToken.erase("validationToken");
    expectDecodingFails<BranchDeletionPreview>(missingToken, Kind::keyNotFound, "");
}

TEST(BranchDeletionComparisonTests, LeavesOutTheUpstreamKeysWhenThereIsNoUpstream) {
    const auto comparison = comparisonWithoutUpstream();
    const std::string text =
        R"({"headOID":")" + remoteID +
        R"(","headReference":"refs/heads/main","mergedIntoHEAD":false,"uniqueCommitCount":3})";
    EXPECT_EQ(encodeJSONText(comparison), text);
    EXPECT_EQ(decodeJSONText<BranchDeletionComparison>(text), comparison);
    // The same comparison with the four upstream keys spelled out as null. It decodes to the same
    // value, though it is not the text that encoding gives.
    const std::string withNulls = R"({"commitsNotInUpstream":null,"headOID":")" + remoteID +
                                  R"(","headReference":"refs/heads/main","mergedIntoHEAD":false,)"
                                  R"("mergedIntoUpstream":null,"uniqueCommitCount":3,"upstreamOID":null,)"
                                  R"("upstreamReference":null})";
    EXPECT_EQ(decodeJSONText<BranchDeletionComparison>(withNulls), comparison);
}

TEST(BranchDeletionStepOutcomeTests, EncodesEachCaseAsOneKey) {
    using Outcome = BranchDeletionStepOutcome;
    // NotAttempted and Unknown carry the same message, so the set below reaches five only if the
    // case itself takes part in equality.
    const std::pair<Outcome, std::string> cases[] = {
        {Outcome{Outcome::NotRequested{}}, R"({"notRequested":{}})"},
        {Outcome{Outcome::Deleted{}}, R"({"deleted":{}})"},
        {Outcome{Outcome::NotDeleted{"Git refused."}}, R"({"notDeleted":{"_0":"Git refused."}})"},
        {Outcome{Outcome::NotAttempted{"The branch moved."}},
         R"({"notAttempted":{"_0":"The branch moved."}})"},
        {Outcome{Outcome::Unknown{"The branch moved."}}, R"({"unknown":{"_0":"The branch moved."}})"},
    };
    std::unordered_set<Outcome> distinct;
    for (const auto& [outcome, text] : cases) {
        EXPECT_EQ(encodeJSONText(outcome), text);
        EXPECT_EQ(decodeJSONText<Outcome>(text), outcome) << text;
        distinct.insert(outcome);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));

    // Two known cases, no case at all and one unknown name fail alike, because exactly one known
    // key is required.
    for (const std::string_view text : {R"({"deleted":{},"notRequested":{}})", "{}", R"({"removed":{}})"}) {
        expectDecodingFails<Outcome>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    // The case is known but its payload lacks _0, so the error is placed at the case and not at
    // the top.
    expectDecodingFails<Outcome>(JSON::parse(R"({"notAttempted":{}})"), Kind::keyNotFound, "notAttempted");

    const BranchDeletionResult result{
        .rows = {BranchDeletionRowResult{.reference = reference("refs/heads/a"),
                                         .local = Outcome{Outcome::Deleted{}},
                                         .remote = Outcome{Outcome::NotRequested{}}}}};
    const std::string resultText = R"({"rows":[{"local":{"deleted":{}},"reference":"refs/heads/a",)"
                                   R"("remote":{"notRequested":{}}}]})";
    EXPECT_EQ(encodeJSONText(result), resultText);
    EXPECT_EQ(decodeJSONText<BranchDeletionResult>(resultText), result);
    EXPECT_EQ(result.rows[0].id(), reference("refs/heads/a"));
}

TEST(BranchDeletionGitAnswersTests, WorktreeCountAndMappingUseTheirFieldNames) {
    const BranchDeletionWorktree worktree{.path = "/home/dev/app",
                                          .head = GitObjectID{tipID},
                                          .branch = reference("refs/heads/main"),
                                          .isBare = false};
    const std::string worktreeText =
        R"({"branch":"refs/heads/main","head":")" + tipID + R"(","isBare":false,"path":"/home/dev/app"})";
    EXPECT_EQ(encodeJSONText(worktree), worktreeText);
    EXPECT_EQ(decodeJSONText<BranchDeletionWorktree>(worktreeText), worktree);
    // A bare entry has neither head nor branch here, and both keys disappear; isBare is written in
    // both forms.
    const BranchDeletionWorktree bare{
        .path = "/srv/app.git", .head = std::nullopt, .branch = std::nullopt, .isBare = true};
    EXPECT_EQ(encodeJSONText(bare), R"({"isBare":true,"path":"/srv/app.git"})");

    const BranchDeletionCountRequest count{.tip = GitObjectID{tipID}, .excluding = {GitObjectID{remoteID}}};
    const std::string countText = R"({"excluding":[")" + remoteID + R"("],"tip":")" + tipID + R"("})";
    EXPECT_EQ(encodeJSONText(count), countText);
    EXPECT_EQ(decodeJSONText<BranchDeletionCountRequest>(countText), count);

    const BranchDeletionRemoteMapping mapping{.reference = reference("refs/heads/a"),
                                              .upstreamRemote = "origin",
                                              .upstreamReference = reference("refs/heads/a"),
                                              .pushRemote = std::nullopt,
                                              .pushReference = std::nullopt};
    const std::string mappingText =
        R"({"reference":"refs/heads/a","upstreamReference":"refs/heads/a","upstreamRemote":"origin"})";
    EXPECT_EQ(encodeJSONText(mapping), mappingText);
    EXPECT_EQ(decodeJSONText<BranchDeletionRemoteMapping>(mappingText), mapping);
    // The short name a is refused at pushReference. The upstream keys are missing as well, but
    // that is not the error reported.
    expectDecodingFails<BranchDeletionRemoteMapping>(
        JSON::parse(R"({"reference":"refs/heads/a","pushReference":"a"})"), Kind::dataCorrupted,
        "pushReference");
}

} // namespace branch_deletion_targets_tests
} // namespace vandrel
