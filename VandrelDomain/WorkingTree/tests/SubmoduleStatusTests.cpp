/*
 * Checks the submodule states, how a status mark is mapped to one, and how a full submodule status
 * is compared and coded as JSON. Mapping a mark is lenient and falls back to `unknown`, while
 * decoding a state accepts only exact raw values. The optional description runs through the later
 * tests, since its absence must survive both comparison and coding.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace submodule_status_tests {

TEST(SubmoduleStatusTests, StateIsBuiltOnlyFromItsExactRawValues) {
    expectRawValues<SubmoduleState>({{SubmoduleState::current, "current"},
                                     {SubmoduleState::uninitialized, "uninitialized"},
                                     {SubmoduleState::checkoutDiffers, "checkoutDiffers"},
                                     {SubmoduleState::conflicted, "conflicted"},
                                     {SubmoduleState::unknown, "unknown"}},
                                    {"-"});
}

// Four marks have a state of their own and the other marks listed give `unknown`. The match is
// exact: a lower-case 'u' is not a conflict, and a tab does not stand in for the space that means
// `current`.
TEST(SubmoduleStatusTests, StateFollowsTheStatusMark) {
    const std::pair<char, SubmoduleState> cases[] = {
        {' ', SubmoduleState::current},         {'-', SubmoduleState::uninitialized},
        {'+', SubmoduleState::checkoutDiffers}, {'U', SubmoduleState::conflicted},
        {'u', SubmoduleState::unknown},         {'\t', SubmoduleState::unknown},
        {'?', SubmoduleState::unknown},
    };
    for (const auto& [mark, state] : cases) {
        EXPECT_EQ(submoduleStateForStatusMark(mark), state) << mark;
    }
}

// "No description" and "an empty description" are two different values. The identifier ignores the
// description, so both statuses still refer to the same submodule.
TEST(SubmoduleStatusTests, AbsentDescriptionDiffersFromAnEmptyOne) {
    const SubmoduleStatus plain{.path = RepositoryPath::fromText("lib"),
                                .objectID = GitObjectID{"abc"},
                                .state = SubmoduleState::current,
                                .description = std::nullopt};
    const SubmoduleStatus emptyDescription{
        .path = plain.path, .objectID = plain.objectID, .state = plain.state, .description = std::string()};
    EXPECT_NE(plain, emptyDescription);
    EXPECT_EQ(plain.id(), emptyDescription.id());
    const std::unordered_set<SubmoduleStatus> statuses{plain, emptyDescription, plain};
    // `plain` is listed twice and counts once; the status with the empty description stays
    // separate.
    EXPECT_EQ(statuses.size(), 2u);
}

TEST(SubmoduleStatusTests, JSONRoundTripKeepsEveryFieldAndLeavesOutAnAbsentDescription) {
    const SubmoduleStatus described{.path = RepositoryPath::fromText("vendor/lib"),
                                    .objectID = GitObjectID{"f00d"},
                                    .state = SubmoduleState::checkoutDiffers,
                                    .description = std::string("v1.2-3-gf00d")};
    const std::string text = encodeJSONText(described);
    // Keys are in alphabetical order, and the path is spelled as byte values, with 47 for the
    // slash.
    EXPECT_EQ(text, R"({"description":"v1.2-3-gf00d","objectID":"f00d",)"
                    R"("path":{"bytes":[118,101,110,100,111,114,47,108,105,98]},"state":"checkoutDiffers"})");
    EXPECT_EQ(decodeJSONText<SubmoduleStatus>(text), described);

    const SubmoduleStatus bare{.path = RepositoryPath::fromText("x"),
                               .objectID = GitObjectID{"beef"},
                               .state = SubmoduleState::uninitialized,
                               .description = std::nullopt};
    // The absent description has no key at all, which keeps it apart from an empty string in the
    // text too.
    EXPECT_EQ(encodeJSONText(bare), R"({"objectID":"beef","path":{"bytes":[120]},"state":"uninitialized"})");
    EXPECT_EQ(decodeJSONText<SubmoduleStatus>(encodeJSONText(bare)), bare);
    // A null description is read as absent, giving the same value as the text without the key.
    EXPECT_EQ(decodeJSONText<SubmoduleStatus>(
                  R"({"description":null,"objectID":"beef","path":{"bytes":[120]},"state":"uninitialized"})"),
              bare);
}

// Each text has one fault, paired with the error kind it must give. A state that is not recognised
// is refused and not turned into `unknown`, and the description may be missing but not of another
// type.
TEST(SubmoduleStatusTests, DecodingRefusesUnknownStatesAndMissingKeys) {
    const struct {
        std::string_view text;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"objectID":"a","path":{"bytes":[]},"state":"Current"})", DecodingError::Kind::dataCorrupted},
        {R"({"objectID":"a","path":{"bytes":[]},"state":"dirty"})", DecodingError::Kind::dataCorrupted},
        {R"({"objectID":"a","path":{"bytes":[]},"state":0})", DecodingError::Kind::typeMismatch},
        {R"({"objectID":"a","path":{"bytes":[]}})", DecodingError::Kind::keyNotFound},
        {R"({"path":{"bytes":[]},"state":"current"})", DecodingError::Kind::keyNotFound},
        {R"({"objectID":"a","state":"current"})", DecodingError::Kind::keyNotFound},
        {R"({"objectID":"a","path":{"bytes":[]},"state":"current","description":7})",
         DecodingError::Kind::typeMismatch},
    };
    for (const auto& testCase : cases) {
        try {
            (void)decodeJSONText<SubmoduleStatus>(testCase.text);
            // Decoding went through without an error. The text is printed because the rows have no
            // names.
            ADD_FAILURE() << testCase.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, testCase.kind) << testCase.text;
        }
    }
}

} // namespace submodule_status_tests
} // namespace vandrel
