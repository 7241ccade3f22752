#include "RepositoryEngine/Coordination/LegacyJournalEntries.hpp"
#include "RepositoryEngine/Coordination/tests/JournalTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel {
namespace legacy_journal_entries_tests {

using namespace journal_testing;
using R = RepositoryCommand;
using enum RepositoryActivityKind;

template <class Case>
RepositoryCommand command(Case payload) {
    return RepositoryCommand(RepositoryCommand::Value(std::move(payload)));
}

std::vector<RepositoryPath> paths(int count) {
    std::vector<RepositoryPath> made;
    for (int index = 0; index < count; ++index) {
        made.push_back(RepositoryPath::fromText("file" + std::to_string(index)));
    }
    return made;
}

CommitCheckoutTarget checkoutTarget() {
    return CommitCheckoutTarget{.objectID = GitObjectID{"0123456789abcdef0123456789abcdef01234567"},
                                .expectedCurrentHEAD = objectID('e')};
}

TEST(ActivitySummaryTest, TitlesAndDetailsOfCommands) {
    struct Case {
        RepositoryCommand command;
        RepositoryActivityKind kind;
        std::string title;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases = {
        {command(R::Stage{.paths = paths(1)}), workingCopy, "Stage 1 File", std::nullopt},
        {command(R::Unstage{.paths = paths(3)}), workingCopy, "Unstage 3 Files", std::nullopt},
        {command(R::Discard{.paths = {}}), workingCopy, "Discard 0 Files", std::nullopt},
        {command(R::Discard{.paths = paths(1)}), workingCopy, "Discard 1 File", std::nullopt},
        {command(R::Commit{.message = "m", .amend = true, .identity = std::nullopt}), commit, "Amend Commit",
         std::nullopt},
        {command(R::Commit{.message = "m", .amend = false, .identity = std::nullopt}), commit, "Commit",
         std::nullopt},
        {command(R::CreateBranch{.name = "topic", .startPoint = std::nullopt, .checkout = true}), branch,
         "Create Branch", "topic"},
        {command(R::Checkout{.reference = "main"}), branch, "Check Out Branch", "main"},
        {command(R::CheckoutCommit{.target = checkoutTarget(),
                                   .destination =
                                       CommitCheckoutDestination::localBranch(reference("refs/heads/main"))}),
         branch, "Check Out Commit Branch", "main"},
        {command(R::CheckoutCommit{.target = checkoutTarget(),
                                   .destination =
                                       CommitCheckoutDestination::localBranch(reference("refs/tags/v1"))}),
         branch, "Check Out Commit Branch", "refs/tags/v1"},
        {command(R::CheckoutCommit{.target = checkoutTarget(),
                                   .destination =
                                       CommitCheckoutDestination::createBranch(vandrel::branch("fix"))}),
         branch, "Create Branch from Commit", "fix"},
        {command(R::CheckoutCommit{
             .target = checkoutTarget(),
             .destination = CommitCheckoutDestination::createTrackingBranch(
                 vandrel::branch("fix"),
                 RemoteBranchTarget{.remote = remote("origin"), .branch = vandrel::branch("fix")})}),
         branch, "Create Tracking Branch from Commit", "fix"},
        {command(R::CheckoutCommit{.target = checkoutTarget(),
                                   .destination = {CommitCheckoutDestination::Detached{}}}),
         branch, "Check Out Detached Commit", "01234567"},
        {command(R::DeleteBranch{.name = "old", .force = false}), branch, "Delete Branch", "old"},
        {command(R::DeleteVerifiedBranch{LocalBranchDeletionTarget{
             .reference = reference("refs/heads/old"), .expectedObjectID = objectID('1'), .force = false}}),
         branch, "Delete Local Branch", "refs/heads/old"},
        {command(R::CreateTag{.name = "v1", .target = std::nullopt, .message = std::nullopt}), tag,
         "Create Tag", "v1"},
        {command(R::MoveVerifiedTag{.reference = reference("refs/tags/v1"),
                                    .expectedObjectID = objectID('1'),
                                    .newObjectID = objectID('2')}),
         tag, "Move Local Tag", "refs/tags/v1"},
        {command(
             R::DeleteVerifiedTag{.reference = reference("refs/tags/v1"), .expectedObjectID = objectID('1')}),
         tag, "Delete Tag", "refs/tags/v1"},
        {command(R::StashDrop{.index = 0}), stash, "Drop Stash", std::nullopt},
        {command(R::Fetch{}), fetch, "Fetch", std::nullopt},
        {command(R::MergeAbort{}), merge, "Abort Merge", std::nullopt},
        {command(R::CherryPickContinue{}), cherryPick, "Continue Cherry-pick", std::nullopt},
        {command(R::Reset{.reference = "HEAD~1", .mode = ResetMode::hard}), reset, "Hard Reset",
         std::nullopt},
        {command(R::Reset{.reference = "HEAD~1", .mode = ResetMode::soft}), reset, "Soft Reset",
         std::nullopt},
        {command(R::LFSPull{.remote = std::nullopt}), lfs, "Git LFS Operation", std::nullopt},
        {command(R::SubmoduleSync{.paths = {}, .recursive = true}), submodule, "Submodule Operation",
         std::nullopt},
        // Credentials in a detail never reach the feed.
        {command(R::Checkout{.reference = "https://user:hunter2@example.com/repo.git"}), branch,
         "Check Out Branch", "https://<redacted>@example.com/repo.git"},
    };
    for (const auto& testCase : cases) {
        const auto summary = activitySummary(testCase.command);
        EXPECT_EQ(summary.kind, testCase.kind) << testCase.title;
        EXPECT_EQ(summary.subject.title, testCase.title);
        EXPECT_EQ(summary.subject.detail, testCase.detail) << testCase.title;
    }
}

TEST(ActivityRecordTest, OutcomeFollowsTheEntryAndTheInterruptedFlag) {
    auto unfinished = entry(idA);
    unfinished.originalHEAD = objectID('1');
    EXPECT_EQ(activityRecord(unfinished, RepositoryActivitySource::user, false).outcome,
              RepositoryActivityOutcome::running);
    const auto interrupted = activityRecord(unfinished, RepositoryActivitySource::legacyUnknown, true);
    EXPECT_EQ(interrupted.outcome, RepositoryActivityOutcome::interrupted);
    EXPECT_EQ(interrupted.finishedAt, std::nullopt);
    EXPECT_EQ(interrupted.beforeObjectID, objectID('1'));

    auto finished = unfinished;
    finished.finishedAt = referenceNow;
    EXPECT_EQ(activityRecord(finished, RepositoryActivitySource::user, false).outcome,
              RepositoryActivityOutcome::completed);
    finished.sanitizedDiagnostics = "remote rejected";
    EXPECT_EQ(activityRecord(finished, RepositoryActivitySource::user, false).outcome,
              RepositoryActivityOutcome::failed);
    finished.outcome = OperationJournalOutcome::aborted;
    EXPECT_EQ(activityRecord(finished, RepositoryActivitySource::user, false).outcome,
              RepositoryActivityOutcome::aborted);
}

TEST(ActivityRecordTest, TakesReferencesMergeAndResultFromTheEntry) {
    const MergeActivityContext merge{.correlationID = uuid(idD),
                                     .destinationReference = reference("refs/heads/main"),
                                     .incomingReference = std::nullopt,
                                     .incomingReferenceObjectID = std::nullopt,
                                     .incomingCommitObjectID = objectID('3'),
                                     .mode = std::nullopt,
                                     .originalHEAD = objectID('1')};
    auto begun = entry(idA, referenceNow, command(R::MergeContinue{}));
    begun.originalHEAD = objectID('1');
    begun.context = OperationJournalContext{.originalReference = reference("refs/heads/main"),
                                            .originalObjectID = objectID('2'),
                                            .targetReference = std::nullopt,
                                            .targetObjectID = std::nullopt,
                                            .mergeBaseObjectID = std::nullopt,
                                            .replayCount = std::nullopt,
                                            .merge = merge};
    begun.result = OperationJournalResult{
        .replayedCount = std::nullopt, .skippedCount = std::nullopt, .resultingHEAD = objectID('4')};
    begun.finishedAt = referenceNow;
    begun.sanitizedDiagnostics = "CONFLICT in secret.txt";

    const auto made = activityRecord(begun, RepositoryActivitySource::user, false);
    EXPECT_EQ(made.kind, RepositoryActivityKind::merge);
    EXPECT_EQ(made.subject.title, "Continue Merge");
    EXPECT_EQ(made.correlationID, uuid(idD));
    EXPECT_EQ(made.beforeObjectID, objectID('2')) << "the context's object wins over originalHEAD";
    EXPECT_EQ(made.afterObjectID, objectID('4'));
    EXPECT_EQ(made.referenceName, reference("refs/heads/main"));
    EXPECT_EQ(made.mergeContext, merge);
    EXPECT_EQ(made.repository, repositoryIdentity());
    EXPECT_EQ(made.diagnostics, std::string(RepositoryActivityRecord::mergeFailedDiagnostics));
}

TEST(ActivityRecordTest, DescribesALegacyPatchFileAndPrefersARecoveryArtifact) {
    testing::TemporaryFolder folder;
    const auto patch = folder.path() / "saved.patch";
    std::ofstream(patch) << "diff --git a/x b/x\n";
    auto withPatch = entry(idA);
    withPatch.recoveryPatchURL = FileURL::fromPath(patch.native()).value();

    auto manifest = activityRecord(withPatch, RepositoryActivitySource::user, false).recovery.value();
    EXPECT_EQ(manifest.id, uuid(idA));
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.kind, RecoveryArtifactKind::legacyPatch);
    EXPECT_EQ(manifest.availability, RecoveryArtifactAvailability::available);
    EXPECT_EQ(manifest.byteCount, 19);
    EXPECT_EQ(manifest.checksum, std::nullopt);
    ASSERT_EQ(manifest.components.size(), 1u);
    EXPECT_EQ(manifest.components[0].kind, RecoveryArtifactComponentKind::legacyPatch);
    EXPECT_EQ(manifest.components[0].relativePath, patch.native());
    EXPECT_EQ(manifest.components[0].byteCount, 19);

    std::filesystem::remove(patch);
    manifest = activityRecord(withPatch, RepositoryActivitySource::user, false).recovery.value();
    EXPECT_EQ(manifest.availability, RecoveryArtifactAvailability::missing);
    EXPECT_EQ(manifest.byteCount, 0);
    EXPECT_EQ(manifest.components.at(0).byteCount, std::nullopt);
    EXPECT_EQ(manifest.createdAt, referenceNow);
    EXPECT_EQ(manifest.expiresAt, Date{referenceNow.secondsSince2001 + 2'592'000});

    auto both = withPatch;
    both.recoveryArtifact =
        RecoveryArtifactManifest::make(uuid(idA), 1, RecoveryArtifactKind::hardReset, {}, std::nullopt, 5,
                                       referenceNow, referenceNow, RecoveryArtifactAvailability::available);
    EXPECT_EQ(activityRecord(both, RepositoryActivitySource::user, false).recovery, both.recoveryArtifact);
}

TEST(FinishedEntryTest, SanitizesForTheCommandAndKeepsTheOutcomeAsGiven) {
    const Date finishedAt = daysFrom(referenceNow, 1);
    const auto tagEntry = entry(idA, referenceNow, command(R::DeleteTag{.name = "v1"}));
    const auto finished = finishedEntry(tagEntry, "hook output", std::nullopt, std::nullopt, finishedAt);
    EXPECT_EQ(finished.finishedAt, finishedAt);
    EXPECT_EQ(finished.sanitizedDiagnostics, std::string(RepositoryActivityRecord::tagDiagnostics));
    EXPECT_EQ(finished.outcome, std::nullopt);

    const auto mergeEntry = entry(idB, referenceNow, command(R::MergeContinue{}));
    EXPECT_EQ(finishedEntry(mergeEntry, "CONFLICT", OperationJournalOutcome::paused, std::nullopt, finishedAt)
                  .sanitizedDiagnostics,
              std::string(RepositoryActivityRecord::mergePausedDiagnostics));
    EXPECT_EQ(
        finishedEntry(mergeEntry, "CONFLICT", std::nullopt, std::nullopt, finishedAt).sanitizedDiagnostics,
        std::string(RepositoryActivityRecord::mergeFailedDiagnostics));
    EXPECT_EQ(
        finishedEntry(mergeEntry, std::nullopt, OperationJournalOutcome::completed, std::nullopt, finishedAt)
            .sanitizedDiagnostics,
        std::nullopt);
}

TEST(RebuiltLegacyEntryTest, KeepsWhatARecordHoldsAndLosesTheRest) {
    auto stored = record(idA);
    stored.kind = RepositoryActivityKind::branch;
    stored.subject = ActivitySubject{.title = "Create Branch", .detail = "topic"};
    stored.outcome = RepositoryActivityOutcome::failed;
    stored.finishedAt = daysFrom(referenceNow, 1);
    stored.diagnostics = "refused";
    stored.beforeObjectID = objectID('1');
    stored.referenceName = reference("refs/heads/topic");

    const auto rebuilt = rebuiltLegacyEntry(stored);
    EXPECT_EQ(rebuilt.id, stored.id);
    EXPECT_EQ(rebuilt.repositoryURL.path(), "/work/project");
    EXPECT_EQ(rebuilt.command, command(R::Fetch{.remote = std::nullopt, .prune = false}));
    EXPECT_EQ(rebuilt.originalHEAD, objectID('1'));
    EXPECT_EQ(rebuilt.finishedAt, stored.finishedAt);
    EXPECT_EQ(rebuilt.sanitizedDiagnostics, "refused");
    EXPECT_EQ(rebuilt.outcome, std::nullopt);

    const auto again = activityRecord(rebuilt, RepositoryActivitySource::user, false);
    EXPECT_EQ(again.kind, RepositoryActivityKind::fetch);
    EXPECT_EQ(again.subject.title, "Fetch");
    EXPECT_EQ(again.referenceName, std::nullopt);
    EXPECT_EQ(again.outcome, RepositoryActivityOutcome::failed) << "from the diagnostics alone";
}

} // namespace legacy_journal_entries_tests
} // namespace vandrel
