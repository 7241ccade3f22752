/*
 * Checks the values that carry a file action from preview to result: the preview the user
 * reviewed, the outcome for each file, and the list of result rows. The helpers build one fixed
 * preview with two targets, and the tests alter copies of it one detail at a time. Order matters
 * throughout, because a request and a result are both compared with the targets position by
 * position. The last test fixes the JSON form of these types.
 */
#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace working_copy_file_action_tests {

using Kind = DecodingError::Kind;
using Outcome = WorkingCopyFileOutcome;

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// Makes a modified, unstaged file. Targets from this helper differ only in path and checksum; the
// remaining fields are constants, so that two calls with the same arguments give equal values.
WorkingCopyFileTarget target(std::string_view file, std::string_view checksum) {
    return WorkingCopyFileTarget{.change = WorktreeChange{.path = path(file),
                                                          .originalPath = std::nullopt,
                                                          .indexStatus = GitDeltaStatus::unmodified,
                                                          .worktreeStatus = GitDeltaStatus::modified,
                                                          .isConflict = false,
                                                          .isSubmodule = false},
                                 .indexEntries = {ConflictIndexEntry{
                                     0, "100644", GitObjectID{"1111111111111111111111111111111111111111"}}},
                                 .worktreeVersion = ConflictFileVersion{.device = 66306,
                                                                        .inode = 42,
                                                                        .mode = 0100644,
                                                                        .modificationSeconds = 1700000000,
                                                                        .modificationNanoseconds = 1,
                                                                        .changeSeconds = 1700000000,
                                                                        .changeNanoseconds = 2,
                                                                        .checksum = std::string(checksum)}};
}

// Each call builds a new but equal preview, with src/a.c before src/b.c. Tests rely on that order
// and on those two checksums when they change single fields.
WorkingCopyFilePreview preview() {
    return WorkingCopyFilePreview{
        .canonicalRepositoryPath = "/home/ada/widgets",
        .action = WorkingCopyFileAction::discard,
        .targets = {target("src/a.c", "aa"), target("src/b.c", "bb")},
        .expectedHEAD = BranchState{.headName = "main",
                                    .objectID = GitObjectID{"2222222222222222222222222222222222222222"},
                                    .upstreamName = std::nullopt,
                                    .aheadCount = 0,
                                    .behindCount = 0,
                                    .upstreamComparison = std::nullopt},
        .expectedOperation = std::nullopt};
}

// An operation with just the kind, phase and origin filled in. It is enough to make a preview with
// an operation differ from one without.
RepositoryOperationContext merging() {
    return RepositoryOperationContext{.kind = RepositoryOperationKind::merge,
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

// A preview stands for the exact state that was reviewed, so a change in any of its parts has to
// make it unequal. The nine variants reach from the repository path down to a checksum inside the
// second target.
TEST(WorkingCopyFilePreviewTests, AnyChangeOfTheReviewedStateMakesThePreviewUnequal) {
    const auto base = preview();
    std::vector<WorkingCopyFilePreview> variants(9, base);
    variants[0].canonicalRepositoryPath = "/home/ada/other";
    variants[1].action = WorkingCopyFileAction::moveToTrash;
    // Changes one character, from "bb" to "bc", in a nested optional of the second target, so
    // comparing the first target alone would miss it.
    variants[2].targets[1].worktreeVersion->checksum = "bc";
    // A target without a worktree version differs from one that has a version.
    variants[3].targets[0].worktreeVersion.reset();
    variants[4].targets[0].indexEntries.clear();
    variants[5].targets[1].change.indexStatus = GitDeltaStatus::modified;
    // The same targets in another order make a different preview.
    std::swap(variants[6].targets[0], variants[6].targets[1]);
    variants[7].expectedHEAD.objectID = GitObjectID{"3333333333333333333333333333333333333333"};
    variants[8].expectedOperation = merging();

    std::unordered_set<WorkingCopyFilePreview> set{base};
    for (const auto& variant : variants) {
        // The variant is printed as JSON, which shows which field was altered.
        EXPECT_NE(variant, base) << encodeJSONText(variant);
        set.insert(variant);
    }
    // Nine variants and the base, all distinct, make ten.
    EXPECT_EQ(set.size(), variants.size() + 1);
    // The two values were built separately, so the hash has to come from the contents.
    EXPECT_EQ(std::hash<WorkingCopyFilePreview>{}(preview()), std::hash<WorkingCopyFilePreview>{}(base));
}

// A request matches when the action is the same and the paths equal those of the targets in
// number, order and bytes.
TEST(WorkingCopyFilePreviewTests, MatchesOnlyTheExactRequest) {
    const auto reviewed = preview();
    const std::vector<RepositoryPath> requested{path("src/a.c"), path("src/b.c")};
    EXPECT_TRUE(reviewed.matchesRequest(WorkingCopyFileAction::discard, requested));
    EXPECT_FALSE(reviewed.matchesRequest(WorkingCopyFileAction::stage, requested));

    // In turn: the right paths in reverse order, one too few, one too many, a path that differs
    // only in letter case, and none at all.
    const std::vector<std::vector<RepositoryPath>> otherSelections{
        {path("src/b.c"), path("src/a.c")},
        {path("src/a.c")},
        {path("src/a.c"), path("src/b.c"), path("src/c.c")},
        {path("src/a.c"), path("src/B.c")},
        {},
    };
    for (const auto& paths : otherSelections) {
        EXPECT_FALSE(reviewed.matchesRequest(WorkingCopyFileAction::discard, paths)) << paths.size();
    }
}

// Only a completed outcome takes its label from the action. The other three read the same for each
// action, and their details are in the message.
TEST(WorkingCopyFileOutcomeTests, LabelsAndMessages) {
    const struct {
        WorkingCopyFileAction action;
        std::string_view label;
    } completed[] = {
        {WorkingCopyFileAction::stage, "Staged"},
        {WorkingCopyFileAction::unstage, "Unstaged"},
        {WorkingCopyFileAction::discard, "Changes discarded"},
        {WorkingCopyFileAction::moveToTrash, "Moved to Trash"},
    };
    for (const auto& testCase : completed) {
        EXPECT_EQ(Outcome::completed().label(testCase.action), testCase.label);
        EXPECT_EQ(Outcome::notAttempted("m").label(testCase.action), "Not attempted");
        EXPECT_EQ(Outcome::failed("m").label(testCase.action), "Not completed");
        // The escaped bytes are an em dash in UTF-8, written this way so that the test does not
        // depend on the encoding of the source file.
        EXPECT_EQ(Outcome::unknown("m").label(testCase.action),
                  "Unconfirmed \xE2\x80\x94 inspect the file before continuing");
    }
    // A completed outcome has no message at all, which is not the same as an empty one.
    EXPECT_EQ(Outcome::completed().message(), std::nullopt);
    EXPECT_EQ(Outcome::failed("Git said no.").message(), "Git said no.");

    // These texts are compared word for word, so a change to the wording has to be made here as
    // well.
    EXPECT_EQ(Outcome::stoppedBeforeFileMessage, "Stopped before this file was moved.");
    EXPECT_EQ(Outcome::requestedStateNotReachedMessage, "The file did not reach the requested state.");
    EXPECT_EQ(Outcome::resultNotVerifiedMessage,
              "The command result could not be verified. Refresh before trying again.");
    EXPECT_EQ(Outcome::successNotConfirmedMessage,
              "The requested state is visible, but Git did not confirm success. Review before retrying.");
    EXPECT_EQ(Outcome::moveNotConfirmedMessage,
              "The move or its receipt could not be confirmed. Inspect the "
              "original location, Trash, or private backup before retrying.");
}

// The list holds different cases with the same message and one case with two messages, so both
// parts must take part in the comparison.
TEST(WorkingCopyFileOutcomeTests, CasesDifferByCaseAndMessage) {
    const std::vector<Outcome> outcomes{Outcome::completed(), Outcome::notAttempted("m"),
                                        Outcome::failed("m"), Outcome::unknown("m"), Outcome::unknown("n")};
    std::unordered_set<Outcome> set(outcomes.begin(), outcomes.end());
    EXPECT_EQ(set.size(), outcomes.size());
    for (std::size_t left = 0; left < outcomes.size(); ++left) {
        for (std::size_t right = 0; right < outcomes.size(); ++right) {
            // Tries every ordered pair, 25 in all. Two outcomes may be equal only when they are
            // the same element, which also checks that equality works in both directions.
            EXPECT_EQ(outcomes[left] == outcomes[right], left == right) << left << " " << right;
        }
    }
}

// A result belongs to a preview only if it has one row per target, in the same order. That lets a
// row be paired with its target by position.
TEST(WorkingCopyFilesResultTests, RowsMustFollowTheTargetsInOrder) {
    const auto reviewed = preview();
    // The outcome is the same for each row, so the checks below turn on the paths alone.
    const auto row = [](std::string_view file) {
        return WorkingCopyFileResult{
            .path = path(file), .outcome = Outcome::completed(), .trashURL = std::nullopt};
    };
    EXPECT_TRUE((WorkingCopyFilesResult{{row("src/a.c"), row("src/b.c")}}.followsTargets(reviewed)));
    // In turn: swapped rows, a missing row, a repeated extra row, and no rows. The third starts
    // with the right two rows, so comparing only the common length would wrongly accept it.
    const std::vector<WorkingCopyFilesResult> broken{
        {{row("src/b.c"), row("src/a.c")}},
        {{row("src/a.c")}},
        {{row("src/a.c"), row("src/b.c"), row("src/b.c")}},
        {{}},
    };
    for (const auto& result : broken) {
        EXPECT_FALSE(result.followsTargets(reviewed)) << encodeJSONText(result);
    }

    const auto unknown = Outcome::unknown(
        "The operation returned an incomplete result. Refresh and inspect this file before another action.");
    EXPECT_EQ(WorkingCopyFilesResult::incomplete(reviewed),
              (WorkingCopyFilesResult{{WorkingCopyFileResult{path("src/a.c"), unknown, std::nullopt},
                                       WorkingCopyFileResult{path("src/b.c"), unknown, std::nullopt}}}));
    // A row and its target have the same identifier when their paths are the same.
    EXPECT_EQ(row("src/a.c").id(), reviewed.targets[0].id());
}

// An action is a plain string that must match exactly, including letter case. An outcome is an
// object whose single key names the case.
TEST(WorkingCopyFileActionTests, JSONForm) {
    expectRawValues<WorkingCopyFileAction>({{WorkingCopyFileAction::stage, "stage"},
                                            {WorkingCopyFileAction::unstage, "unstage"},
                                            {WorkingCopyFileAction::discard, "discard"},
                                            {WorkingCopyFileAction::moveToTrash, "moveToTrash"}},
                                           {"movetotrash", "move To Trash", "MoveToTrash"});

    EXPECT_EQ(encodeJSONText(Outcome::completed()), R"({"completed":{}})");
    // The message sits under "_0" inside the case's object; a case without a message has an empty
    // object there.
    EXPECT_EQ(encodeJSONText(Outcome::failed("No.")), R"({"failed":{"_0":"No."}})");
    // No key and two keys are both refused with the same description, since neither text names
    // exactly one case.
    expectDecodingFails<Outcome>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<Outcome>(R"({"completed":{},"unknown":{"_0":"m"}})", Kind::typeMismatch,
                                 invalidNumberOfKeysDescription);
    // The case is recognised here, but its message is required.
    expectDecodingFails<Outcome>(R"({"failed":{}})", Kind::keyNotFound);

    const WorkingCopyFileResult inPlace{
        .path = path("a"), .outcome = Outcome::completed(), .trashURL = std::nullopt};
    // Without a trash location the key is left out and not written as null.
    EXPECT_EQ(encodeJSONText(inPlace), R"({"outcome":{"completed":{}},"path":{"bytes":[97]}})");
    const WorkingCopyFilesResult result{
        {inPlace,
         WorkingCopyFileResult{.path = path("b"),
                               .outcome = Outcome::unknown("m"),
                               .trashURL = FileURL::fromPath("/home/ada/.local/share/Trash/files/b")}}};
    EXPECT_EQ(decodeJSONText<WorkingCopyFilesResult>(encodeJSONText(result)), result);

    auto withOperation = preview();
    withOperation.expectedOperation = merging();
    // One optional is set and another cleared, so the round trip below covers both in one value.
    withOperation.targets[1].worktreeVersion.reset();
    // Parsed back into a JSON value, so that the presence of single keys can be checked without
    // spelling out the whole text.
    const auto json = parseJSONText(encodeJSONText(withOperation));
    EXPECT_EQ(json["action"], "discard");
    EXPECT_TRUE(json.contains("expectedOperation"));
    EXPECT_FALSE(json["targets"][1].contains("worktreeVersion"));
    EXPECT_FALSE(parseJSONText(encodeJSONText(preview())).contains("expectedOperation"));
    // Decoding must restore the cleared version as absent and the operation as present, with the
    // rest unchanged.
    EXPECT_EQ(decodeJSONText<WorkingCopyFilePreview>(encodeJSONText(withOperation)), withOperation);
    // A target cannot be decoded without its change, even when the index entries are there.
    expectDecodingFails<WorkingCopyFileTarget>(R"({"indexEntries":[]})", Kind::keyNotFound);
}

} // namespace working_copy_file_action_tests
} // namespace vandrel
