#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace recovery_commands_tests {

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

// Its name ends in "/": the update is built like any other hidden one, and Git refuses the name, so
// nothing is kept and nothing already kept for the activity is deleted.
TEST(RecoveryReferenceTargetTests, EmptyHiddenComponentIsAMutationTargetWhoseNameGitRefuses) {
    const auto target = RecoveryReferenceTarget::hidden(activity, "");
    EXPECT_EQ(target.canonicalName(), "refs/vandrel/recovery/0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5/");
    EXPECT_TRUE(target.isValidMutationTarget());

    auto repository = testing::TemporaryRepository::create();
    const GitObjectID tip{repository.commitFile("a.txt", "a\n", "Work")};
    repository.git(RecoveryReferenceUpdate::keeping(activity, "original", tip).updateRefArguments());
    const std::string kept = repository.git({"for-each-ref", "--format=%(refname)", "refs/vandrel/"});
    for (const auto& update : {RecoveryReferenceUpdate::keeping(activity, "", tip),
                               RecoveryReferenceUpdate::releasing(activity, "", tip)}) {
        EXPECT_EQ(update.refusal(), std::nullopt);
        EXPECT_FALSE(repository.tryGit(update.updateRefArguments()).succeeded());
    }
    EXPECT_EQ(repository.git({"for-each-ref", "--format=%(refname)", "refs/vandrel/"}), kept);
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

TEST(RecoveryReferenceUpdateTests, BuildersGuardEveryChangeWithTheExpectedOldObject) {
    const GitObjectID sha1{std::string(40, 'a')};
    const GitObjectID sha256{std::string(64, 'b')};
    EXPECT_EQ(RecoveryReferenceUpdate::keeping(activity, "original", sha1).expectedOldObjectID,
              GitObjectID{std::string(40, '0')});
    EXPECT_EQ(RecoveryReferenceUpdate::keeping(activity, "original", sha256).expectedOldObjectID,
              GitObjectID{std::string(64, '0')});
    EXPECT_EQ(RecoveryReferenceUpdate::keeping(activity, "original", sha1).target,
              RecoveryReferenceTarget::hidden(activity, "original"));
    const auto tag = RecoveryReferenceTarget::tag(reference("refs/tags/v1"));
    EXPECT_EQ(RecoveryReferenceUpdate::recreating(tag, sha256),
              (RecoveryReferenceUpdate{tag, sha256, GitObjectID{std::string(64, '0')}}));
    EXPECT_EQ(
        RecoveryReferenceUpdate::releasing(activity, "original", sha1),
        (RecoveryReferenceUpdate{RecoveryReferenceTarget::hidden(activity, "original"), std::nullopt, sha1}));
}

TEST(RecoveryReferenceUpdateTests, UnguardedDeletionsAndUnguardedBranchOrTagChangesAreRefused) {
    const GitObjectID objectID{std::string(40, 'a')};
    const GitObjectID expected{std::string(40, 'c')};
    const auto branchTarget = RecoveryReferenceTarget::localBranch(reference("refs/heads/main"));
    const auto tagTarget = RecoveryReferenceTarget::tag(reference("refs/tags/v1"));
    const auto hiddenTarget = RecoveryReferenceTarget::hidden(activity, "original");
    const auto none = std::optional<GitObjectID>{};
    const struct {
        const char* name;
        RecoveryReferenceUpdate update;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {"branch deleted unconditionally",
         {branchTarget, none, none},
         RecoveryReferenceUpdate::unguardedChangeMessage},
        {"tag deleted unconditionally",
         {tagTarget, none, none},
         RecoveryReferenceUpdate::unguardedChangeMessage},
        {"hidden deleted unconditionally",
         {hiddenTarget, none, none},
         RecoveryReferenceUpdate::unguardedChangeMessage},
        {"branch overwritten unconditionally",
         {branchTarget, objectID, none},
         RecoveryReferenceUpdate::unguardedChangeMessage},
        {"tag overwritten unconditionally",
         {tagTarget, objectID, none},
         RecoveryReferenceUpdate::unguardedChangeMessage},
        {"abbreviated expected object",
         {branchTarget, none, GitObjectID{"cccccccc"}},
         RecoveryReferenceUpdate::incompleteObjectIDMessage},
        {"abbreviated new object",
         {hiddenTarget, GitObjectID{"aaaaaaa"}, GitObjectID{"0000000"}},
         RecoveryReferenceUpdate::incompleteObjectIDMessage},
        {"tag name as a branch",
         {RecoveryReferenceTarget::localBranch(reference("refs/tags/v1")), objectID, expected},
         RecoveryReferenceUpdate::invalidTargetMessage},
        {"guarded branch deletion", {branchTarget, none, expected}, std::nullopt},
        {"guarded branch move", {branchTarget, objectID, expected}, std::nullopt},
        {"guarded tag recreation", RecoveryReferenceUpdate::recreating(tagTarget, objectID), std::nullopt},
        {"hidden reference kept", RecoveryReferenceUpdate::keeping(activity, "original", objectID),
         std::nullopt},
        {"hidden reference set without a guard", {hiddenTarget, objectID, none}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.update.refusal(), testCase.refusal) << testCase.name;
        if (testCase.refusal) {
            try {
                (void)testCase.update.updateRefArguments();
                ADD_FAILURE() << testCase.name;
            } catch (const RecoveryReferenceUpdateRefused& refused) {
                EXPECT_EQ(refused.what(), *testCase.refusal) << testCase.name;
            }
        } else {
            EXPECT_NO_THROW((void)testCase.update.updateRefArguments()) << testCase.name;
        }
    }
}

TEST(RecoveryReferenceUpdateTests, GitAppliesEachGuardedUpdateOnceAndRefusesItsRepetition) {
    auto repository = testing::TemporaryRepository::create();
    const GitObjectID first{repository.commitFile("a.txt", "a\n", "First")};
    const GitObjectID second{repository.commitFile("b.txt", "b\n", "Second")};
    repository.createBranch("feature", first.text());
    repository.createTag("v1", first.text());

    const auto hidden = RecoveryReferenceTarget::hidden(activity, "original");
    const auto feature = RecoveryReferenceTarget::localBranch(reference("refs/heads/feature"));
    const auto tag = RecoveryReferenceTarget::tag(reference("refs/tags/v1"));
    const struct {
        const char* name;
        RecoveryReferenceUpdate update;
        std::string reference;
        std::optional<GitObjectID> afterwards;
    } steps[] = {
        {"keep an object", RecoveryReferenceUpdate::keeping(activity, "original", second),
         hidden.canonicalName(), second},
        {"release it", RecoveryReferenceUpdate::releasing(activity, "original", second),
         hidden.canonicalName(), std::nullopt},
        {"move a branch back", RecoveryReferenceUpdate::moving(feature, second, first), "refs/heads/feature",
         second},
        {"delete that branch", RecoveryReferenceUpdate{feature, std::nullopt, second}, "refs/heads/feature",
         std::nullopt},
        {"recreate it", RecoveryReferenceUpdate::recreating(feature, first), "refs/heads/feature", first},
        {"delete a tag", RecoveryReferenceUpdate{tag, std::nullopt, first}, "refs/tags/v1", std::nullopt},
        {"recreate it", RecoveryReferenceUpdate::recreating(tag, second), "refs/tags/v1", second},
    };
    for (const auto& step : steps) {
        const auto arguments = step.update.updateRefArguments();
        const auto applied = repository.tryGit(arguments);
        EXPECT_TRUE(applied.succeeded()) << step.name << ": " << applied.standardError;
        const auto resolved = repository.tryGit({"rev-parse", "--verify", "--quiet", step.reference});
        if (step.afterwards) {
            EXPECT_EQ(testing::trimmedLine(resolved.standardOutput), step.afterwards->text()) << step.name;
        } else {
            EXPECT_FALSE(resolved.succeeded()) << step.name;
        }
        const auto repeated = repository.tryGit(arguments);
        EXPECT_FALSE(repeated.succeeded()) << step.name << " applied twice";
    }
}

// A stale or replayed deletion must not erase the user's branch: without the object the branch is
// expected to hold, no command is built at all, and the branch survives.
TEST(RecoveryReferenceUpdateTests, UnguardedDeletionNeverReachesTheUsersBranch) {
    auto repository = testing::TemporaryRepository::create();
    const std::string tip = repository.commitFile("a.txt", "a\n", "Work");
    repository.createBranch("feature");
    const RecoveryReferenceUpdate deletion{
        .target = RecoveryReferenceTarget::localBranch(reference("refs/heads/feature")),
        .newObjectID = std::nullopt,
        .expectedOldObjectID = std::nullopt};
    try {
        repository.git(deletion.updateRefArguments());
    } catch (const RecoveryReferenceUpdateRefused&) {
    }
    EXPECT_EQ(repository.revParse("refs/heads/feature"), tip);
}

TEST(RecoveryObjectIDRequestTests, RevisionNamesHeadTheReferenceOrTheHiddenReference) {
    EXPECT_EQ(RecoveryObjectIDRequest::head().revision(), "HEAD");
    EXPECT_EQ(RecoveryObjectIDRequest::reference(reference("refs/tags/v1.0")).revision(), "refs/tags/v1.0");
    for (const auto* component : {"original", "notes 2/final.txt", ""}) {
        EXPECT_EQ(RecoveryObjectIDRequest::hidden(activity, component).revision(),
                  RecoveryReferenceTarget::hidden(activity, component).canonicalName())
            << component;
    }
}

TEST(RecoveryObjectIDRequestTests, HiddenRevisionResolvesWhatTheKeepingUpdateWrote) {
    auto repository = testing::TemporaryRepository::create();
    const std::string kept = repository.commitFile("a.txt", "a\n", "Kept");
    repository.git(
        RecoveryReferenceUpdate::keeping(activity, "before reset", GitObjectID{kept}).updateRefArguments());
    const auto lowerCaseActivity = uuid("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5");
    EXPECT_EQ(
        repository.revParse(RecoveryObjectIDRequest::hidden(lowerCaseActivity, "before reset").revision()),
        kept);
}

TEST(RecoveryObjectIDRequestTests, JSONFormOfEachCase) {
    const std::pair<RecoveryObjectIDRequest, const char*> cases[] = {
        {RecoveryObjectIDRequest::head(), R"({"head":{}})"},
        {RecoveryObjectIDRequest::reference(reference("refs/heads/main")),
         R"({"reference":{"_0":"refs/heads/main"}})"},
        {RecoveryObjectIDRequest::hidden(activity, "original"),
         R"({"hidden":{"activityID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5","component":"original"}})"},
    };
    for (const auto& [request, text] : cases) {
        EXPECT_EQ(encodeJSONText(request), text);
        EXPECT_EQ(decodeJSONText<RecoveryObjectIDRequest>(text), request);
    }
    expectDecodingFails<RecoveryObjectIDRequest>(R"({"head":{},"reference":{"_0":"refs/heads/main"}})",
                                                 DecodingError::Kind::typeMismatch,
                                                 invalidNumberOfKeysDescription);
    EXPECT_THROW((void)decodeJSONText<RecoveryObjectIDRequest>(R"({"reference":{"_0":"HEAD"}})"),
                 DecodingError);
    EXPECT_THROW((void)decodeJSONText<RecoveryObjectIDRequest>(R"({"tag":{"_0":"refs/tags/v1"}})"),
                 DecodingError);
}

TEST(RecoveryPatchRequestTests, JSONFormOfEachScope) {
    const std::pair<RecoveryPatchRequest, const char*> cases[] = {
        {RecoveryPatchRequest{RecoveryPatchScope::headToIndex()}, R"({"scope":{"headToIndex":{}}})"},
        {RecoveryPatchRequest{RecoveryPatchScope::indexToWorktree()}, R"({"scope":{"indexToWorktree":{}}})"},
        {RecoveryPatchRequest{RecoveryPatchScope::trackedWorktreePaths(
             {RepositoryPath::fromText("a/b"), RepositoryPath::fromBytes("\xff")})},
         R"({"scope":{"trackedWorktreePaths":{"_0":[{"bytes":[97,47,98]},{"bytes":[255]}]}}})"},
        {RecoveryPatchRequest{RecoveryPatchScope::commitToWorktreePaths(GitObjectID{std::string(40, 'a')},
                                                                        {RepositoryPath::fromText("a")})},
         R"({"scope":{"commitToWorktreePaths":{"commit":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","paths":[{"bytes":[97]}]}}})"},
    };
    for (const auto& [request, text] : cases) {
        EXPECT_EQ(encodeJSONText(request), text);
        EXPECT_EQ(decodeJSONText<RecoveryPatchRequest>(text), request);
    }
    EXPECT_NE(RecoveryPatchScope::headToIndex(), RecoveryPatchScope::indexToWorktree());
    EXPECT_NE(RecoveryPatchScope::trackedWorktreePaths(
                  {RepositoryPath::fromText("a"), RepositoryPath::fromText("b")}),
              RecoveryPatchScope::trackedWorktreePaths(
                  {RepositoryPath::fromText("b"), RepositoryPath::fromText("a")}));
    expectDecodingFails<RecoveryPatchRequest>(R"({"scope":{}})", DecodingError::Kind::typeMismatch,
                                              invalidNumberOfKeysDescription);
    EXPECT_THROW((void)decodeJSONText<RecoveryPatchRequest>(R"({})"), DecodingError);
}

} // namespace recovery_commands_tests
} // namespace vandrel
