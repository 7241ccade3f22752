/*
 * Checks the payloads of repository commands: how they look as JSON, when two of them are equal,
 * and which input is refused. The choice types are written as an object whose one key names the
 * case, and they are checked from value to text and back. The plain structs use their field names
 * as keys, and an enumeration travels inside them as a string. RebaseCommitRequest has two
 * entrances that behave differently: make corrects its numbers, while decoding keeps them.
 */
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace command_payloads_tests {

using Kind = DecodingError::Kind;

// Distinct IDs, so that swapped source and target fields give a different text and an unequal
// value.
const std::string sourceID = "1111111111111111111111111111111111111111";
const std::string targetID = "2222222222222222222222222222222222222222";

// Both names have to pass their make functions, since value() is taken here without looking at the
// result first.
RemoteBranchTarget remoteBranch(std::string_view remote, std::string_view branch) {
    return RemoteBranchTarget{GitRemoteName::make(remote).value(), GitBranchName::make(branch).value()};
}

TEST(ResetModeTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<ResetMode>(
        {{ResetMode::soft, "soft"}, {ResetMode::mixed, "mixed"}, {ResetMode::hard, "hard"}});
}

TEST(GitEditorPolicyTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<GitEditorPolicy>(
        {{GitEditorPolicy::inherit, "inherit"}, {GitEditorPolicy::vandrel, "vandrel"}});
}

TEST(ConfigurationScopeTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<ConfigurationScope>({{ConfigurationScope::worktree, "worktree"},
                                         {ConfigurationScope::local, "local"},
                                         {ConfigurationScope::global, "global"}});
}

TEST(CredentialInteractionPolicyTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<CredentialInteractionPolicy>({{CredentialInteractionPolicy::interactive, "interactive"},
                                                  {CredentialInteractionPolicy::silent, "silent"}});
}

TEST(PullStrategyTests, RawValuesAreExactAndCaseSensitive) {
    // These strings also appear in the JSON of PullTarget, so changing one changes that payload as
    // well.
    expectRawValues<PullStrategy>({{PullStrategy::merge, "merge"}, {PullStrategy::rebase, "rebase"}});
}

TEST(RepositoryOperationSourceTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<RepositoryOperationSource>(
        {{RepositoryOperationSource::user, "user"}, {RepositoryOperationSource::automatic, "automatic"}});
}

RebaseTarget sampleRebaseTarget() {
    return RebaseTarget{.sourceReference = reference("refs/heads/feature"),
                        .expectedSourceObjectID = GitObjectID{sourceID},
                        .targetReference = reference("refs/remotes/origin/main"),
                        .targetObjectID = GitObjectID{targetID}};
}

TEST(RebaseActionTests, EveryCaseHasItsJSONForm) {
    const std::string targetJSON = R"({"expectedSourceObjectID":")" + sourceID +
                                   R"(","sourceReference":"refs/heads/feature","targetObjectID":")" +
                                   targetID + R"(","targetReference":"refs/remotes/origin/main"})";
    // A labelled payload uses its label as key, as onto does, and an unlabelled one uses _0. The
    // cases without a payload hold an empty object. continueRebase keeps its full name; the
    // shorter continue is refused in the next test.
    const std::pair<RebaseAction, std::string> cases[] = {
        {RebaseAction::start("origin/main~2"), R"({"start":{"onto":"origin/main~2"}})"},
        {RebaseAction::startTarget(sampleRebaseTarget()), R"({"startTarget":{"_0":)" + targetJSON + "}}"},
        {RebaseAction::continueRebase(), R"({"continueRebase":{}})"},
        {RebaseAction::skip(), R"({"skip":{}})"},
        {RebaseAction::abort(), R"({"abort":{}})"},
    };
    for (const auto& [action, text] : cases) {
        EXPECT_EQ(encodeJSONText(action), text);
        EXPECT_EQ(decodeJSONText<RebaseAction>(text), action) << text;
    }
}

TEST(RebaseActionTests, DecodingNeedsExactlyOneKnownCaseAndItsPayload) {
    // Only known case names are counted, and the count must be one. The first text has two; the
    // others have none, since Skip differs in its capital letter and continue is not a case name.
    for (const auto* text : {R"({"skip":{},"abort":{}})", R"({})", R"({"Skip":{}})", R"({"continue":{}})"}) {
        expectDecodingFails<RebaseAction>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    expectDecodingFails<RebaseAction>(R"({"start":{}})", Kind::keyNotFound);
    expectDecodingFails<RebaseAction>(R"({"start":{"onto":3}})", Kind::typeMismatch);
    // feature is not a full reference. The three other fields are missing too, yet the error is
    // the bad value, so sourceReference has to be read before them.
    expectDecodingFails<RebaseAction>(R"({"startTarget":{"_0":{"sourceReference":"feature"}}})",
                                      Kind::dataCorrupted);
    // Unknown members beside the one case are ignored.
    EXPECT_EQ(decodeJSONText<RebaseAction>(R"({"abort":{"extra":1},"note":"x"})"), RebaseAction::abort());
}

TEST(RebaseActionTests, StartTargetsAreEqualOnlyWhenAllFourFieldsAre) {
    const auto base = sampleRebaseTarget();
    auto otherSource = base;
    otherSource.sourceReference = reference("refs/heads/other");
    auto otherSourceID = base;
    otherSourceID.expectedSourceObjectID = GitObjectID{targetID};
    auto otherTarget = base;
    otherTarget.targetReference = reference("refs/heads/main");
    auto otherTargetID = base;
    otherTargetID.targetObjectID = GitObjectID{sourceID};

    const auto action = RebaseAction::startTarget(base);
    EXPECT_EQ(action, RebaseAction::startTarget(sampleRebaseTarget()));
    // Equal values have to hash alike, or a set that holds them could keep duplicates.
    EXPECT_EQ(std::hash<RebaseAction>{}(action), std::hash<RebaseAction>{}(RebaseAction::startTarget(base)));
    for (const auto& changed : {otherSource, otherSourceID, otherTarget, otherTargetID}) {
        EXPECT_NE(action, RebaseAction::startTarget(changed));
    }
    EXPECT_NE(RebaseAction::start("a"), RebaseAction::start("A"));
    EXPECT_NE(RebaseAction::skip(), RebaseAction::abort());

    // Four entries, three distinct: the two skips collapse, and the two startTarget actions differ
    // in the target object alone.
    const std::unordered_set<RebaseAction> actions{RebaseAction::skip(), RebaseAction::skip(), action,
                                                   RebaseAction::startTarget(otherTargetID)};
    EXPECT_EQ(actions.size(), 3U);
}

TEST(FetchTargetTests, RemoteWrapsItsNameAndAllIsAnEmptyObject) {
    const auto remote = FetchTarget::remote(GitRemoteName::make("upstream").value());
    EXPECT_EQ(encodeJSONText(remote), R"({"remote":{"_0":"upstream"}})");
    EXPECT_EQ(decodeJSONText<FetchTarget>(R"({"remote":{"_0":"upstream"}})"), remote);
    EXPECT_EQ(encodeJSONText(FetchTarget::all()), R"({"all":{}})");
    EXPECT_EQ(decodeJSONText<FetchTarget>(R"({"all":{}})"), FetchTarget::all());
    EXPECT_NE(remote, FetchTarget::all());

    // The name rule applies inside the payload: a leading dash makes the text invalid. That is a
    // different kind of error from the bare string below, where an object was expected.
    expectDecodingFails<FetchTarget>(R"({"remote":{"_0":"-upstream"}})", Kind::dataCorrupted);
    expectDecodingFails<FetchTarget>(R"({"remote":"upstream"})", Kind::typeMismatch);
    expectDecodingFails<FetchTarget>(R"({"remote":{"_0":"a"},"all":{}})", Kind::typeMismatch,
                                     invalidNumberOfKeysDescription);
}

TEST(PushModeTests, EveryCaseHasItsJSONForm) {
    const std::pair<PushMode, std::string> cases[] = {
        {PushMode::normal(), R"({"normal":{}})"},
        {PushMode::setUpstream(), R"({"setUpstream":{}})"},
        {PushMode::forceWithLease(GitObjectID{targetID}),
         R"({"forceWithLease":{"expectedRemoteObjectID":")" + targetID + R"("}})"},
    };
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(encodeJSONText(mode), text);
        EXPECT_EQ(decodeJSONText<PushMode>(text), mode) << text;
    }
    // Object IDs are compared letter for letter, so abc and ABC are two different leases.
    EXPECT_NE(PushMode::forceWithLease(GitObjectID{"abc"}), PushMode::forceWithLease(GitObjectID{"ABC"}));
    // An empty payload and a null payload fail differently: the first lacks its key, the second
    // has no value to look into.
    expectDecodingFails<PushMode>(R"({"forceWithLease":{}})", Kind::keyNotFound);
    expectDecodingFails<PushMode>(R"({"forceWithLease":null})", Kind::valueNotFound);
}

TEST(RebaseRangeRequestTests, JSONRoundTripKeepsBothEnds) {
    const RebaseRangeRequest range{.sourceObjectID = GitObjectID{sourceID},
                                   .targetObjectID = GitObjectID{targetID}};
    const std::string text =
        R"({"sourceObjectID":")" + sourceID + R"(","targetObjectID":")" + targetID + R"("})";
    EXPECT_EQ(encodeJSONText(range), text);
    EXPECT_EQ(decodeJSONText<RebaseRangeRequest>(text), range);
    // The ends are swapped, so the range has a direction.
    EXPECT_NE(range, (RebaseRangeRequest{.sourceObjectID = GitObjectID{targetID},
                                         .targetObjectID = GitObjectID{sourceID}}));
    expectDecodingFails<RebaseRangeRequest>(R"({"sourceObjectID":"a"})", Kind::keyNotFound);
}

TEST(RebaseCommitRequestTests, MakeRaisesTheLimitToOneAndTheSkipToZero) {
    const RebaseRangeRequest range{.sourceObjectID = GitObjectID{sourceID},
                                   .targetObjectID = GitObjectID{targetID}};
    // make applies lower bounds only: limit becomes at least 1 and skip at least 0. So (-5, -1)
    // gives 1 and 0, (1, 40) is unchanged, and the largest 64-bit values pass through.
    const struct {
        std::int64_t limit, skip, expectedLimit, expectedSkip;
    } cases[] = {
        {0, 0, 1, 0},
        {-5, -1, 1, 0},
        {1, 40, 1, 40},
        {250, 0, 250, 0},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), 1, 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& testCase : cases) {
        const auto request = RebaseCommitRequest::make(range, testCase.limit, testCase.skip);
        EXPECT_EQ(request.range, range);
        EXPECT_EQ(request.limit, testCase.expectedLimit) << testCase.limit;
        EXPECT_EQ(request.skip, testCase.expectedSkip) << testCase.skip;
    }
}

TEST(RebaseCommitRequestTests, DecodingKeepsTheStoredNumbers) {
    const std::string rangeText =
        R"({"sourceObjectID":")" + sourceID + R"(","targetObjectID":")" + targetID + R"("})";
    // Decoding does not go through the correction in make: 0 and -3 come back as stored. Code that
    // takes a decoded request can therefore meet a limit below 1 or a negative skip.
    const auto decoded =
        decodeJSONText<RebaseCommitRequest>(R"({"limit":0,"range":)" + rangeText + R"(,"skip":-3})");
    EXPECT_EQ(decoded.limit, 0);
    EXPECT_EQ(decoded.skip, -3);

    const auto request = RebaseCommitRequest::make(
        {.sourceObjectID = GitObjectID{sourceID}, .targetObjectID = GitObjectID{targetID}}, 50, 100);
    const std::string text = R"({"limit":50,"range":)" + rangeText + R"(,"skip":100})";
    EXPECT_EQ(encodeJSONText(request), text);
    EXPECT_EQ(decodeJSONText<RebaseCommitRequest>(text), request);

    // A fraction is a number in JSON but has no exact integer value, hence corrupted data and not
    // a type mismatch.
    expectDecodingFails<RebaseCommitRequest>(R"({"limit":1.5,"range":)" + rangeText + R"(,"skip":0})",
                                             Kind::dataCorrupted);
    expectDecodingFails<RebaseCommitRequest>(R"({"limit":1,"range":)" + rangeText + "}", Kind::keyNotFound);
}

TEST(PullTargetTests, JSONRoundTripKeepsBranchAndStrategy) {
    const PullTarget target{remoteBranch("upstream", "release/2.0"), PullStrategy::rebase};
    const std::string text =
        R"({"remoteBranch":{"branch":"release/2.0","remote":"upstream"},"strategy":"rebase"})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<PullTarget>(text), target);
    EXPECT_NE(target, (PullTarget{remoteBranch("upstream", "release/2.0"), PullStrategy::merge}));

    // The capital letter is enough to refuse the strategy.
    expectDecodingFails<PullTarget>(
        R"({"remoteBranch":{"branch":"main","remote":"origin"},"strategy":"Rebase"})", Kind::dataCorrupted);
    // There is no default strategy; a missing key is an error.
    expectDecodingFails<PullTarget>(R"({"remoteBranch":{"branch":"main","remote":"origin"}})",
                                    Kind::keyNotFound);
}

TEST(PushTargetTests, JSONRoundTripKeepsBothEnds) {
    // The branch on the remote has a different name from the local one, so the two ends are stored
    // separately and not derived from each other.
    const PushTarget target{reference("refs/heads/topic"), remoteBranch("fork", "topic-review")};
    const std::string text =
        R"({"localReference":"refs/heads/topic","remoteBranch":{"branch":"topic-review","remote":"fork"}})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<PushTarget>(text), target);
    EXPECT_NE(target, (PushTarget{reference("refs/heads/topic"), remoteBranch("origin", "topic-review")}));

    // The local end needs the full refs/heads/topic, while the remote end takes the plain branch
    // name.
    expectDecodingFails<PushTarget>(
        R"({"localReference":"topic","remoteBranch":{"branch":"topic","remote":"fork"}})",
        Kind::dataCorrupted);
}

} // namespace command_payloads_tests
} // namespace vandrel
