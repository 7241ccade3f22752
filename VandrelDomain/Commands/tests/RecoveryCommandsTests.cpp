#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

const UUID activity = UUID::parse("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5").value();

TEST(RecoveryReferenceTargetTests, HiddenNameUsesLowerCaseActivityIDWhateverTheInputCase) {
    const auto target = RecoveryReferenceTarget::hidden(activity, "original");
    EXPECT_EQ(target.canonicalName(), "refs/vandrel/recovery/0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5/original");
    const auto fromLowerCase = UUID::parse("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5").value();
    EXPECT_EQ(RecoveryReferenceTarget::hidden(fromLowerCase, "original").canonicalName(),
              target.canonicalName());
}

TEST(RecoveryReferenceTargetTests, SanitizeComponentKeepsLettersMarksNumbersAndHyphensOnly) {
    const struct {
        const char* component;
        const char* expected;
    } cases[] = {
        {"notes 2/final.txt", "notes-2-final-txt"},
        {"--x", "--x"},
        {"a__b", "a--b"},
        {"Stra\u00dfe", "Stra\u00dfe"},
        {"nai\u0308ve", "nai\u0308ve"}, // combining diaeresis kept as its own scalar
        {"\u0661\u0662\u00bd\u2163", "\u0661\u0662\u00bd\u2163"}, // Arabic-Indic digits, one half, Roman four
        {"\u65e5\u672c", "\u65e5\u672c"},
        {"\U0001F600", "-"},
        {"\U0001F1E9\U0001F1EA", "--"}, // a flag: two regional indicators
        {"a\tb\nc\u00a0d", "a-b-c-d"},
        {"..@{x}", "----x-"},
        {"", ""},
        {"a\xff!", "a--"}, // an ill-formed byte counts as one scalar that is no letter
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(RecoveryReferenceTarget::sanitizeComponent(testCase.component), testCase.expected)
            << testCase.component;
    }
}

TEST(RecoveryReferenceTargetTests, BranchAndTagNamesAreUnchangedAndValidOnlyUnderTheirPrefix) {
    const struct {
        RecoveryReferenceTarget target;
        const char* name;
        bool valid;
    } cases[] = {
        {RecoveryReferenceTarget::localBranch(reference("refs/heads/feature")), "refs/heads/feature", true},
        {RecoveryReferenceTarget::localBranch(reference("refs/tags/v1")), "refs/tags/v1", false},
        {RecoveryReferenceTarget::localBranch(reference("refs/remotes/origin/main")),
         "refs/remotes/origin/main", false},
        {RecoveryReferenceTarget::tag(reference("refs/tags/v1")), "refs/tags/v1", true},
        {RecoveryReferenceTarget::tag(reference("refs/heads/v1")), "refs/heads/v1", false},
        {RecoveryReferenceTarget::hidden(activity, "x y"),
         "refs/vandrel/recovery/0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5/x-y", true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.target.canonicalName(), testCase.name);
        EXPECT_EQ(testCase.target.isValidMutationTarget(), testCase.valid) << testCase.name;
    }
}

TEST(RecoveryReferenceTargetTests, EmptyHiddenComponentIsNoMutationTarget) {
    // Its name ends in "/", which Git rejects as a reference name.
    const auto target = RecoveryReferenceTarget::hidden(activity, "");
    EXPECT_EQ(target.canonicalName(), "refs/vandrel/recovery/0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5/");
    EXPECT_FALSE(target.isValidMutationTarget());
}

TEST(RecoveryReferenceTargetTests, ComponentsThatSanitizeAlikeAreStillDifferentValues) {
    const auto spaced = RecoveryReferenceTarget::hidden(activity, "a b");
    const auto hyphenated = RecoveryReferenceTarget::hidden(activity, "a-b");
    EXPECT_NE(spaced, hyphenated);
    EXPECT_EQ(spaced.canonicalName(), hyphenated.canonicalName());
}

TEST(RecoveryReferenceTargetTests, JSONFormOfEachCase) {
    const std::pair<RecoveryReferenceTarget, const char*> cases[] = {
        {RecoveryReferenceTarget::localBranch(reference("refs/heads/main")),
         R"({"localBranch":{"_0":"refs/heads/main"}})"},
        {RecoveryReferenceTarget::tag(reference("refs/tags/v1")), R"({"tag":{"_0":"refs/tags/v1"}})"},
        {RecoveryReferenceTarget::hidden(activity, "original"),
         R"({"hidden":{"activityID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5","component":"original"}})"},
    };
    for (const auto& [target, text] : cases) {
        EXPECT_EQ(encodeJSONText(target), text);
        EXPECT_EQ(decodeJSONText<RecoveryReferenceTarget>(text), target);
    }
    EXPECT_EQ(decodeJSONText<RecoveryReferenceTarget>(
                  R"({"hidden":{"activityID":"0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5","component":"c"}})"),
              RecoveryReferenceTarget::hidden(activity, "c"));
    for (const auto* text : {R"({})", R"({"branch":{"_0":"refs/heads/main"}})",
                             R"({"localBranch":{"_0":"refs/heads/a"},"tag":{"_0":"refs/tags/b"}})"}) {
        try {
            (void)decodeJSONText<RecoveryReferenceTarget>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description, invalidNumberOfKeysDescription) << text;
        }
    }
    for (const auto* text :
         {R"({"localBranch":{"_0":"main"}})", R"({"hidden":{"activityID":"x","component":"c"}})",
          R"({"hidden":{"activityID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"}})"}) {
        EXPECT_THROW((void)decodeJSONText<RecoveryReferenceTarget>(text), DecodingError) << text;
    }
}

TEST(RecoveryReferenceUpdateTests, JSONRoundTripKeepsEveryFieldAndLeavesOutAbsentObjects) {
    const RecoveryReferenceUpdate update{.target = RecoveryReferenceTarget::hidden(activity, "original"),
                                         .newObjectID = GitObjectID{std::string(40, 'a')},
                                         .expectedOldObjectID = GitObjectID{std::string(40, '0')}};
    const std::string text = encodeJSONText(update);
    EXPECT_EQ(text, R"({"expectedOldObjectID":")" + std::string(40, '0') + R"(","newObjectID":")" +
                        std::string(40, 'a') +
                        R"(","target":{"hidden":{"activityID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5",)"
                        R"("component":"original"}}})");
    EXPECT_EQ(decodeJSONText<RecoveryReferenceUpdate>(text), update);

    const RecoveryReferenceUpdate unconditionalDeletion{
        .target = RecoveryReferenceTarget::tag(reference("refs/tags/v1")),
        .newObjectID = std::nullopt,
        .expectedOldObjectID = std::nullopt};
    EXPECT_EQ(encodeJSONText(unconditionalDeletion), R"({"target":{"tag":{"_0":"refs/tags/v1"}}})");
    EXPECT_EQ(
        decodeJSONText<RecoveryReferenceUpdate>(
            R"({"target":{"tag":{"_0":"refs/tags/v1"}},"newObjectID":null,"expectedOldObjectID":null})"),
        unconditionalDeletion);
    EXPECT_THROW((void)decodeJSONText<RecoveryReferenceUpdate>(R"({"newObjectID":"abc"})"), DecodingError);
}

TEST(RecoveryStashRestoreTests, JSONRoundTripKeepsEveryField) {
    const RecoveryStashRestore restore{GitObjectID{std::string(40, 'e')}, activity};
    const std::string text = encodeJSONText(restore);
    EXPECT_EQ(text, R"({"activityID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5","objectID":")" +
                        std::string(40, 'e') + R"("})");
    EXPECT_EQ(decodeJSONText<RecoveryStashRestore>(text), restore);
    EXPECT_THROW((void)decodeJSONText<RecoveryStashRestore>(R"({"objectID":"abc"})"), DecodingError);
}

TEST(RecoveryPatchApplicationTests, JSONRoundTripKeepsEveryFieldAsABytesArray) {
    const RecoveryPatchApplication application{
        {0x64, 0x69, 0x00, 0xff}, RecoveryPatchDestination::indexAndWorktree, true};
    const std::string text = encodeJSONText(application);
    EXPECT_EQ(text, R"({"bytes":[100,105,0,255],"checksOnly":true,"destination":"indexAndWorktree"})");
    EXPECT_EQ(decodeJSONText<RecoveryPatchApplication>(text), application);

    const RecoveryPatchApplication empty{{}, RecoveryPatchDestination::worktree, false};
    EXPECT_EQ(encodeJSONText(empty), R"({"bytes":[],"checksOnly":false,"destination":"worktree"})");
    EXPECT_EQ(decodeJSONText<RecoveryPatchApplication>(encodeJSONText(empty)), empty);

    for (const auto* text : {R"({"bytes":[],"destination":"worktree"})", R"({"bytes":[],"checksOnly":false})",
                             R"({"checksOnly":false,"destination":"worktree"})",
                             R"({"bytes":[256],"checksOnly":false,"destination":"worktree"})",
                             R"({"bytes":"ZGk=","checksOnly":false,"destination":"worktree"})",
                             R"({"bytes":[],"checksOnly":0,"destination":"worktree"})",
                             R"({"bytes":[],"checksOnly":false,"destination":"index"})"}) {
        EXPECT_THROW((void)decodeJSONText<RecoveryPatchApplication>(text), DecodingError) << text;
    }
}

TEST(RecoveryPatchApplicationTests, DestinationRawValues) {
    expectRawValues<RecoveryPatchDestination>(
        {{RecoveryPatchDestination::worktree, "worktree"},
         {RecoveryPatchDestination::indexAndWorktree, "indexAndWorktree"}},
        {"index"});
}

} // namespace
} // namespace vandrel
