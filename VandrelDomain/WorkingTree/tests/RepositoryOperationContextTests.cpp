#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

RepositoryOperationContext bareContext(RepositoryOperationKind kind) {
    return RepositoryOperationContext{kind,
                                      RepositoryOperationContextPhase::paused,
                                      RepositoryOperationOrigin::external,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt};
}

RepositoryOperationContext fullContext() {
    return RepositoryOperationContext{
        RepositoryOperationKind::merge,
        RepositoryOperationContextPhase::active,
        RepositoryOperationOrigin::vandrel,
        reference("refs/heads/main"),
        GitObjectID{"1111"},
        reference("refs/remotes/origin/feature"),
        GitObjectID{"2222"},
        GitObjectID{"3333"},
        "Fix the parser",
        4,
        9,
        MergeOperationMetadata{{GitObjectID{"3333"}}, "Merge feature", std::nullopt}};
}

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
    auto withProgress = [](RepositoryOperationKind kind, std::optional<std::int64_t> step,
                           std::optional<std::int64_t> total) {
        auto context = bareContext(kind);
        context.step = step;
        context.total = total;
        return context;
    };
    const struct {
        RepositoryOperationContext context;
        State state;
    } cases[] = {
        {withProgress(RepositoryOperationKind::merge, 2, 5), State{State::Merging{}}},
        {withProgress(RepositoryOperationKind::rebase, 3, std::nullopt),
         State{State::Rebasing{3, std::nullopt}}},
        {withProgress(RepositoryOperationKind::rebase, 3, 7), State{State::Rebasing{3, 7}}},
        {withProgress(RepositoryOperationKind::rebase, std::nullopt, std::nullopt), State{State::Rebasing{}}},
        {bareContext(RepositoryOperationKind::cherryPick), State{State::CherryPicking{}}},
        {bareContext(RepositoryOperationKind::revert), State{State::Reverting{}}},
        {bareContext(RepositoryOperationKind::bisectUnsupported), State{State::BisectingUnsupported{}}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.context.state(), testCase.state) << rawValue(testCase.context.kind);
    }
}

TEST(RepositoryOperationContextTests, UpdatedReplacesOnlyTheGivenValuesAndNeverClearsTheTarget) {
    const auto context = fullContext();
    EXPECT_EQ(context.updated(std::nullopt, std::nullopt, std::nullopt), context);

    auto expected = context;
    expected.origin = RepositoryOperationOrigin::external;
    EXPECT_EQ(context.updated(std::nullopt, RepositoryOperationOrigin::external, std::nullopt), expected);

    expected.phase = RepositoryOperationContextPhase::paused;
    expected.targetReference = reference("refs/tags/v1");
    EXPECT_EQ(context.updated(RepositoryOperationContextPhase::paused, RepositoryOperationOrigin::external,
                              reference("refs/tags/v1")),
              expected);

    // A context read from the repository has no target; stamping sets it, a later stamp keeps it.
    const auto stamped =
        bareContext(RepositoryOperationKind::rebase)
            .updated(std::nullopt, RepositoryOperationOrigin::vandrel, reference("refs/heads/base"));
    EXPECT_EQ(stamped.targetReference, reference("refs/heads/base"));
    const auto restamped =
        stamped.updated(RepositoryOperationContextPhase::active, std::nullopt, std::nullopt);
    EXPECT_EQ(restamped.targetReference, reference("refs/heads/base"));
    EXPECT_EQ(restamped.origin, RepositoryOperationOrigin::vandrel);
    EXPECT_EQ(restamped.phase, RepositoryOperationContextPhase::active);
}

TEST(RepositoryOperationContextTests, JSONRoundTripKeepsEveryField) {
    const auto context = fullContext();
    const std::string text = encodeJSONText(context);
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
    EXPECT_EQ(allCases<RepositoryOperationKind>(),
              (std::vector{RepositoryOperationKind::merge, RepositoryOperationKind::rebase,
                           RepositoryOperationKind::cherryPick, RepositoryOperationKind::revert,
                           RepositoryOperationKind::bisectUnsupported}));
    for (auto kind : allCases<RepositoryOperationKind>()) {
        EXPECT_EQ(enumerationFromRawValue<RepositoryOperationKind>(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(RepositoryOperationKind::cherryPick), "cherryPick");
    EXPECT_EQ(rawValue(RepositoryOperationKind::bisectUnsupported), "bisectUnsupported");
    EXPECT_EQ(rawValue(RepositoryOperationContextPhase::active), "active");
    EXPECT_EQ(rawValue(RepositoryOperationContextPhase::paused), "paused");

    EXPECT_EQ(decodeJSONText<RepositoryOperationOrigin>(R"("vandrel")"), RepositoryOperationOrigin::vandrel);
    EXPECT_EQ(decodeJSONText<RepositoryOperationOrigin>(R"("external")"),
              RepositoryOperationOrigin::external);
    for (const auto* text : {R"("Vandrel")", R"("internal")", R"("")"}) {
        try {
            (void)decodeJSONText<RepositoryOperationOrigin>(text);
            FAIL() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted) << text;
        }
    }
    expectDecodingFails(R"({"kind":"cherry-pick","phase":"paused","origin":"external"})",
                        DecodingError::Kind::dataCorrupted);
}

TEST(RepositoryOperationContextTests, StateJSONWrapsEveryCaseInOneKey) {
    using State = RepositoryOperationState;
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
    for (const auto* text : {R"({"idle":{},"merging":{}})", R"({})", R"({"paused":{}})"}) {
        try {
            (void)decodeJSONText<State>(text);
            FAIL() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description, invalidNumberOfKeysDescription) << text;
        }
    }
    EXPECT_NE((State{State::Rebasing{1, 2}}), (State{State::Rebasing{2, 1}}));
}

TEST(RepositoryOperationContextTests, MergeMetadataTakesPartInEqualityEvenWhenEmpty) {
    const auto withoutMetadata = bareContext(RepositoryOperationKind::merge);
    auto withEmptyMetadata = withoutMetadata;
    withEmptyMetadata.merge = MergeOperationMetadata{{}, std::nullopt, std::nullopt};
    EXPECT_NE(withoutMetadata, withEmptyMetadata);
    EXPECT_EQ(decodeJSONText<RepositoryOperationContext>(encodeJSONText(withEmptyMetadata)),
              withEmptyMetadata);
    EXPECT_EQ(std::hash<RepositoryOperationContext>{}(fullContext()),
              std::hash<RepositoryOperationContext>{}(fullContext()));
}

} // namespace
} // namespace vandrel
