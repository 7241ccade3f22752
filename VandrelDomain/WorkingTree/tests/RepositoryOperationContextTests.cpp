/*
 * Fixes what can be derived from a repository operation context: a display state, an updated copy,
 * a merge token and JSON. The contexts come from a bare, a full and a stopped-merge builder, and
 * each test alters a copy to isolate one rule. The state depends on the kind, with progress
 * carried for a rebase alone. A merge token is given only when the metadata, branch and commit IDs
 * all agree, so most of its cases check for refusal.
 */
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_operation_context_tests {

// Fills the three required fields and leaves each optional one empty, so a test sees just the
// values it adds itself.
RepositoryOperationContext bareContext(RepositoryOperationKind kind) {
    return RepositoryOperationContext{.kind = kind,
                                      .phase = RepositoryOperationContextPhase::paused,
                                      .origin = RepositoryOperationOrigin::external,
                                      .branchReference = std::nullopt,
                                      .originalHEAD = std::nullopt,
                                      .targetReference = std::nullopt,
                                      .targetObjectID = std::nullopt,
                                      .currentCommitObjectID = std::nullopt,
                                      .currentCommitSubject = std::nullopt,
                                      .step = std::nullopt,
                                      .total = std::nullopt,
                                      .merge = std::nullopt};
}

RepositoryOperationContext fullContext() {
    return RepositoryOperationContext{.kind = RepositoryOperationKind::merge,
                                      .phase = RepositoryOperationContextPhase::active,
                                      .origin = RepositoryOperationOrigin::vandrel,
                                      .branchReference = reference("refs/heads/main"),
                                      .originalHEAD = GitObjectID{"1111"},
                                      .targetReference = reference("refs/remotes/origin/feature"),
                                      .targetObjectID = GitObjectID{"2222"},
                                      .currentCommitObjectID = GitObjectID{"3333"},
                                      .currentCommitSubject = "Fix the parser",
                                      .step = 4,
                                      .total = 9,
                                      .merge = MergeOperationMetadata{.headObjectIDs = {GitObjectID{"3333"}},
                                                                      .message = "Merge feature",
                                                                      .unsupportedReason = std::nullopt}};
}

// Fails both when decoding succeeds and when the error is of another kind. FAIL returns from this
// helper alone, so the calling test goes on to its next check.
void expectDecodingFails(std::string_view text, DecodingError::Kind kind) {
    try {
        (void)decodeJSONText<RepositoryOperationContext>(text);
        FAIL() << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << text;
    }
}

TEST(RepositoryOperationContextTests, StateFollowsKindAndCarriesRebaseProgress) {
    using State = RepositoryOperationState;
    using Kind = RepositoryOperationKind;
    // The merge row holds step 2 and total 5, yet expects a plain Merging state: progress is
    // dropped for kinds other than rebase. For a rebase the two values are passed on
    // independently, so step 3 without a total stays that way and no total is made up.
    const struct {
        Kind kind;
        std::optional<std::int64_t> step;
        std::optional<std::int64_t> total;
        State state;
    } cases[] = {
        {Kind::merge, 2, 5, State{State::Merging{}}},
        {Kind::rebase, 3, std::nullopt, State{State::Rebasing{3, std::nullopt}}},
        {Kind::rebase, 3, 7, State{State::Rebasing{3, 7}}},
        {Kind::rebase, std::nullopt, std::nullopt, State{State::Rebasing{}}},
        {Kind::cherryPick, std::nullopt, std::nullopt, State{State::CherryPicking{}}},
        {Kind::revert, std::nullopt, std::nullopt, State{State::Reverting{}}},
        {Kind::bisectUnsupported, std::nullopt, std::nullopt, State{State::BisectingUnsupported{}}},
    };
    for (const auto& testCase : cases) {
        auto context = bareContext(testCase.kind);
        context.step = testCase.step;
        context.total = testCase.total;
        EXPECT_EQ(context.state(), testCase.state) << rawValue(testCase.kind);
    }
}

TEST(RepositoryOperationContextTests, UpdatedReplacesOnlyTheGivenValuesAndNeverClearsTheTarget) {
    const auto context = fullContext();
    // With no value given for phase, origin or target, the copy equals the context it came from.
    EXPECT_EQ(context.updated(std::nullopt, std::nullopt, std::nullopt), context);

    // The expected value starts as a full copy, so the comparison also catches a change to a field
    // that was not asked for.
    auto expected = context;
    expected.origin = RepositoryOperationOrigin::external;
    EXPECT_EQ(context.updated(std::nullopt, RepositoryOperationOrigin::external, std::nullopt), expected);

    expected.phase = RepositoryOperationContextPhase::paused;
    expected.targetReference = reference("refs/tags/v1");
    // This call starts again from the untouched context, so external has to be passed a second
    // time to match the origin already set in expected.
    EXPECT_EQ(context.updated(RepositoryOperationContextPhase::paused, RepositoryOperationOrigin::external,
                              reference("refs/tags/v1")),
              expected);

    // A context read from the repository has no target; stamping sets it, a later stamp keeps it.
    const auto stamped =
        bareContext(RepositoryOperationKind::rebase)
            .updated(std::nullopt, RepositoryOperationOrigin::vandrel, reference("refs/heads/base"));
    EXPECT_EQ(stamped.targetReference, reference("refs/heads/base"));
    // An empty argument means keep, not clear. To remove a target, a caller has to reset the field
    // itself.
    const auto restamped =
        stamped.updated(RepositoryOperationContextPhase::active, std::nullopt, std::nullopt);
    EXPECT_EQ(restamped.targetReference, reference("refs/heads/base"));
    EXPECT_EQ(restamped.origin, RepositoryOperationOrigin::vandrel);
    EXPECT_EQ(restamped.phase, RepositoryOperationContextPhase::active);
}

TEST(RepositoryOperationContextTests, JSONRoundTripKeepsEveryField) {
    const auto context = fullContext();
    const std::string text = encodeJSONText(context);
    // The empty unsupportedReason is left out of the nested merge object too, so optional fields
    // follow the same rule at both levels.
    EXPECT_EQ(text, R"({"branchReference":"refs/heads/main","currentCommitObjectID":"3333",)"
                    R"("currentCommitSubject":"Fix the parser","kind":"merge",)"
                    R"("merge":{"headObjectIDs":["3333"],"message":"Merge feature"},"origin":"vandrel",)"
                    R"("originalHEAD":"1111","phase":"active","step":4,"targetObjectID":"2222",)"
                    R"("targetReference":"refs/remotes/origin/feature","total":9})");
    EXPECT_EQ(decodeJSONText<RepositoryOperationContext>(text), context);
}

TEST(RepositoryOperationContextTests, AbsentFieldsAreLeftOutAndOnlyKindPhaseAndOriginAreRequired) {
    const auto context = bareContext(RepositoryOperationKind::rebase);
    const std::string text = encodeJSONText(context);
    EXPECT_EQ(text, R"({"kind":"rebase","origin":"external","phase":"paused"})");
    EXPECT_EQ(decodeJSONText<RepositoryOperationContext>(text), context);

    // A key that is missing and a key that holds null are reported as different kinds, keyNotFound
    // here and valueNotFound for the null origin below.
    expectDecodingFails(R"({"kind":"rebase","origin":"external"})", DecodingError::Kind::keyNotFound);
    expectDecodingFails(R"({"phase":"paused","origin":"external"})", DecodingError::Kind::keyNotFound);
    expectDecodingFails(R"({"kind":"rebase","phase":"paused"})", DecodingError::Kind::keyNotFound);
    expectDecodingFails(R"({"kind":"rebase","phase":"paused","origin":null})",
                        DecodingError::Kind::valueNotFound);
    // A branch reference must obey the reference rules even when read back.
    expectDecodingFails(R"({"kind":"rebase","phase":"paused","origin":"external","branchReference":"main"})",
                        DecodingError::Kind::dataCorrupted);
}

TEST(RepositoryOperationContextTests, RawValuesAreExactAndCaseSensitive) {
    expectRawValues<RepositoryOperationKind>(
        {{RepositoryOperationKind::merge, "merge"},
         {RepositoryOperationKind::rebase, "rebase"},
         {RepositoryOperationKind::cherryPick, "cherryPick"},
         {RepositoryOperationKind::revert, "revert"},
         {RepositoryOperationKind::bisectUnsupported, "bisectUnsupported"}},
        {"cherry-pick"});
    expectRawValues<RepositoryOperationContextPhase>({{RepositoryOperationContextPhase::active, "active"},
                                                      {RepositoryOperationContextPhase::paused, "paused"}});
    expectRawValues<RepositoryOperationOrigin>(
        {{RepositoryOperationOrigin::vandrel, "vandrel"}, {RepositoryOperationOrigin::external, "external"}},
        {"internal"});
    // The hyphenated spelling is the name of the Git command, while the stored value is
    // "cherryPick". An unknown name is still a string, so it counts as corrupted data.
    expectDecodingFails(R"({"kind":"cherry-pick","phase":"paused","origin":"external"})",
                        DecodingError::Kind::dataCorrupted);
}

TEST(RepositoryOperationContextTests, StateJSONWrapsEveryCaseInOneKey) {
    using State = RepositoryOperationState;
    // The key names the case and the inner object holds its values. Cases without values still
    // write an empty object, and a rebase writes only the numbers it has: step 2 with no total
    // gives {"step":2}.
    const struct {
        State state;
        std::string text;
    } cases[] = {
        {State{State::Idle{}}, R"({"idle":{}})"},
        {State{State::Merging{}}, R"({"merging":{}})"},
        {State{State::Rebasing{}}, R"({"rebasing":{}})"},
        {State{State::Rebasing{2, std::nullopt}}, R"({"rebasing":{"step":2}})"},
        {State{State::Rebasing{2, 6}}, R"({"rebasing":{"step":2,"total":6}})"},
        {State{State::CherryPicking{}}, R"({"cherryPicking":{}})"},
        {State{State::Reverting{}}, R"({"reverting":{}})"},
        {State{State::BisectingUnsupported{}}, R"({"bisectingUnsupported":{}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.state), testCase.text);
        EXPECT_EQ(decodeJSONText<State>(testCase.text), testCase.state) << testCase.text;
    }
    // Two known keys, no key and one unknown key all break the rule of exactly one known key. The
    // unknown key is not counted, so it gives the same error and description as the empty object.
    for (const auto* text : {R"({"idle":{},"merging":{}})", R"({})", R"({"paused":{}})"}) {
        try {
            (void)decodeJSONText<State>(text);
            FAIL() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description, invalidNumberOfKeysDescription) << text;
        }
    }
    // The same two numbers in swapped places must not compare equal.
    EXPECT_NE((State{State::Rebasing{1, 2}}), (State{State::Rebasing{2, 1}}));
}

// Full 40-digit IDs, since a token is refused for abbreviated ones. The letters a and b are valid
// hexadecimal digits.
const GitObjectID headBeforeMerge{std::string(40, 'a')};
const GitObjectID mergeHead{std::string(40, 'b')};

// A stopped merge that meets every condition for a token.
RepositoryOperationContext stoppedMerge() {
    // The bare context is paused and external, so those two values stand for a merge begun outside
    // the application. Tests that need a refusal break one condition of this result at a time.
    auto context = bareContext(RepositoryOperationKind::merge);
    context.branchReference = reference("refs/heads/main");
    context.originalHEAD = headBeforeMerge;
    context.merge = MergeOperationMetadata{
        .headObjectIDs = {mergeHead}, .message = "Merge branch 'feature'", .unsupportedReason = std::nullopt};
    return context;
}

TEST(RepositoryOperationContextTests, MergeTokenOfASupportedStoppedMergeWhateverItsPhaseAndOrigin) {
    // A merge that stopped before its commit leaves HEAD where it was, so the expected and the
    // original HEAD are the same ID here.
    const MergeOperationToken expected{.destinationReference = reference("refs/heads/main"),
                                       .expectedHEADObjectID = headBeforeMerge,
                                       .originalHEADObjectID = headBeforeMerge,
                                       .incomingCommitObjectID = mergeHead};
    EXPECT_EQ(stoppedMerge().mergeToken(headBeforeMerge), expected);

    // Phase, origin and target take no part in the decision. The destination still comes from
    // branchReference, so it stays main although the target now names feature.
    auto startedHere = stoppedMerge();
    startedHere.phase = RepositoryOperationContextPhase::active;
    startedHere.origin = RepositoryOperationOrigin::vandrel;
    startedHere.targetReference = reference("refs/heads/feature");
    EXPECT_EQ(startedHere.mergeToken(headBeforeMerge), expected);

    // IDs of 64 digits, the length of SHA-256, are accepted as full ones, and so are upper-case
    // digits. The original and the current HEAD are written in the same case here, which the
    // comparison needs.
    auto sha256 = stoppedMerge();
    sha256.originalHEAD = GitObjectID{std::string(64, 'C')};
    sha256.merge->headObjectIDs = {GitObjectID{std::string(64, 'd')}};
    const auto token = sha256.mergeToken(GitObjectID{std::string(64, 'C')});
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->incomingCommitObjectID, GitObjectID{std::string(64, 'd')});
}

TEST(RepositoryOperationContextTests, NoMergeTokenUnlessEveryConditionHolds) {
    // Each row breaks one condition, either through change or through the current HEAD passed in,
    // so a token that appears points to the condition that was not checked. In the row with
    // agreeing short HEADs, both are "aaaaaaa": the comparison succeeds, and only the length can
    // cause the refusal. The letter-case row sets 40 times 'A' against 40 times 'a', which shows
    // that IDs are compared as exact text.
    const struct {
        const char* name;
        // Edits the ready merge in place. It does nothing in the rows that vary the current HEAD
        // alone.
        std::function<void(RepositoryOperationContext&)> change;
        // Handed to mergeToken as the HEAD of the moment, and empty when there is none.
        std::optional<GitObjectID> currentHEAD;
    } cases[] = {
        {"a rebase", [](auto& c) { c.kind = RepositoryOperationKind::rebase; }, headBeforeMerge},
        {"no merge metadata", [](auto& c) { c.merge.reset(); }, headBeforeMerge},
        {"an unsupported merge", [](auto& c) { c.merge->unsupportedReason = "Git names two merge heads."; },
         headBeforeMerge},
        {"two merge heads",
         [](auto& c) { c.merge->headObjectIDs.push_back(GitObjectID{std::string(40, 'c')}); },
         headBeforeMerge},
        {"no merge head", [](auto& c) { c.merge->headObjectIDs.clear(); }, headBeforeMerge},
        {"a detached HEAD", [](auto& c) { c.branchReference.reset(); }, headBeforeMerge},
        {"a remote-tracking branch",
         [](auto& c) { c.branchReference = reference("refs/remotes/origin/main"); }, headBeforeMerge},
        {"no original HEAD", [](auto& c) { c.originalHEAD.reset(); }, headBeforeMerge},
        {"no current HEAD", [](auto&) {}, std::nullopt},
        {"HEAD moved", [](auto&) {}, GitObjectID{std::string(40, 'c')}},
        {"HEAD differs in letter case only", [](auto&) {}, GitObjectID{std::string(40, 'A')}},
        {"abbreviated HEADs that agree", [](auto& c) { c.originalHEAD = GitObjectID{"aaaaaaa"}; },
         GitObjectID{"aaaaaaa"}},
        {"an abbreviated merge head", [](auto& c) { c.merge->headObjectIDs = {GitObjectID{"bbbbbbb"}}; },
         headBeforeMerge},
    };
    for (const auto& testCase : cases) {
        // A fresh context for each row keeps one row's damage from causing the refusal in the
        // next.
        auto context = stoppedMerge();
        testCase.change(context);
        EXPECT_EQ(context.mergeToken(testCase.currentHEAD), std::nullopt) << testCase.name;
    }
}

TEST(RepositoryOperationContextTests, MergeMetadataTakesPartInEqualityEvenWhenEmpty) {
    const auto withoutMetadata = bareContext(RepositoryOperationKind::merge);
    auto withEmptyMetadata = withoutMetadata;
    // Metadata that is present but holds nothing is a different value from no metadata at all.
    withEmptyMetadata.merge = MergeOperationMetadata{{}, std::nullopt, std::nullopt};
    EXPECT_NE(withoutMetadata, withEmptyMetadata);
    // The difference has to survive JSON as well: the merge key must still be written for empty
    // metadata, or the context would read back without it and compare unequal.
    EXPECT_EQ(decodeJSONText<RepositoryOperationContext>(encodeJSONText(withEmptyMetadata)),
              withEmptyMetadata);
    // The two contexts are built separately, so equal hashes show that the hash depends on the
    // values held. Unordered containers need equal values to hash alike.
    EXPECT_EQ(std::hash<RepositoryOperationContext>{}(fullContext()),
              std::hash<RepositoryOperationContext>{}(fullContext()));
}

} // namespace repository_operation_context_tests
} // namespace vandrel
