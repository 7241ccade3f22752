#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace {

using Kind = DecodingError::Kind;

const std::string tipID = "5555555555555555555555555555555555555555";
const std::string remoteID = "6666666666666666666666666666666666666666";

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
    EXPECT_FALSE(json.contains("trackingReference"));
    EXPECT_EQ(JSONDecoder().decode<BranchRemoteDeletionCandidate>(json), untracked);
    json["trackingReference"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<BranchRemoteDeletionCandidate>(json), untracked);

    auto badDestination = JSONEncoder().encode(candidate);
    badDestination["destination"]["remote"] = "";
    expectDecodingFails<BranchRemoteDeletionCandidate>(badDestination, Kind::dataCorrupted,
                                                       "destination.remote");
    auto badTracking = JSONEncoder().encode(candidate);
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
    json["candidate"].erase("destination");
    expectDecodingFails<BranchRemoteDeletionTarget>(json, Kind::keyNotFound, "candidate");
    expectDecodingFails<BranchRemoteDeletionTarget>(JSON::array(), Kind::typeMismatch, "");
}

} // namespace
} // namespace vandrel
