#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/tests/JournalTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel {
namespace in_memory_operation_journal_tests {

using namespace journal_testing;
using ::testing::ElementsAre;

class InMemoryOperationJournalTest : public ::testing::Test {
protected:
    ManualClock clock{referenceNow};
    InMemoryOperationJournal journal{500, clock};
};

TEST_F(InMemoryOperationJournalTest, UpsertReplacesInPlaceWithTheSecondContent) {
    journal.upsertActivity(record(idA, daysFrom(referenceNow, -2)));
    journal.upsertActivity(record(idB, daysFrom(referenceNow, -1)));
    auto replacement = record(idA, daysFrom(referenceNow, -2));
    replacement.subject.title = "Amend Commit";
    journal.upsertActivity(replacement);

    // Capacity 2 trims by insertion order: the replaced record keeps its first position and goes first.
    InMemoryOperationJournal small(2, clock);
    small.upsertActivity(record(idA));
    small.upsertActivity(record(idB));
    small.upsertActivity(record(idA));
    small.upsertActivity(record(idC));

    const auto records = allRecords(journal);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, uuid(idA));
    EXPECT_EQ(records[1].subject.title, "Amend Commit");
    EXPECT_THAT(idTexts(allRecords(small)), ElementsAre(idC, idB));
}

TEST_F(InMemoryOperationJournalTest, UpsertStoresSafeDiagnostics) {
    auto stash = record(idA);
    stash.kind = RepositoryActivityKind::stash;
    stash.diagnostics = "hook printed secret file content";
    journal.upsertActivity(stash);

    EXPECT_EQ(allRecords(journal).at(0).diagnostics, std::string(RepositoryActivityRecord::stashDiagnostics));
}

TEST_F(InMemoryOperationJournalTest, TrimsByInsertionOrderNotByDate) {
    InMemoryOperationJournal small(2, clock);
    small.upsertActivity(record(idA, daysFrom(referenceNow, 5)));
    small.upsertActivity(record(idB, daysFrom(referenceNow, -5)));
    small.upsertActivity(record(idC, daysFrom(referenceNow, -6)));

    EXPECT_THAT(idTexts(allRecords(small)), ElementsAre(idB, idC));
}

TEST_F(InMemoryOperationJournalTest, CapacityAndLimitBelowOneCountAsOne) {
    InMemoryOperationJournal tiny(0, clock);
    EXPECT_EQ(tiny.capacity(), 1);
    tiny.upsertActivity(record(idA));
    tiny.upsertActivity(record(idB));
    tiny.beginEntry(entry(idC));
    tiny.beginEntry(entry(idD));
    EXPECT_THAT(idTexts(allRecords(tiny)), ElementsAre(idD));
    EXPECT_THAT(idTexts(tiny.legacyEntries()), ElementsAre(idD));
    EXPECT_EQ(InMemoryOperationJournal(-4, clock).capacity(), 1);

    journal.upsertActivity(record(idA));
    journal.upsertActivity(record(idB));
    for (const std::int64_t limit : {0, -3}) {
        const auto page = journal.activityPage(ActivityQuery::all(), std::nullopt, limit);
        EXPECT_EQ(page.records.size(), 1u) << limit;
        EXPECT_EQ(page.totalCount, 2) << limit;
    }
}

TEST_F(InMemoryOperationJournalTest, FinishActivityFinishesNowKeepingRecoveryAndReplacingAfterOnlyWhenGiven) {
    auto running = record(idA);
    running.afterObjectID = objectID('1');
    running.recovery =
        RecoveryArtifactManifest::make(uuid(idA), 1, RecoveryArtifactKind::hardReset, {}, std::nullopt, 0,
                                       referenceNow, referenceNow, RecoveryArtifactAvailability::available);
    journal.upsertActivity(running);
    clock.advance(30);

    journal.finishActivity(uuid(idA), RepositoryActivityOutcome::failed, "token=ghp_abcdefghijklmnopqrstu",
                           std::nullopt);
    auto finished = allRecords(journal).at(0);
    EXPECT_EQ(finished.outcome, RepositoryActivityOutcome::failed);
    EXPECT_EQ(finished.finishedAt, Date{referenceNow.secondsSince2001 + 30});
    EXPECT_EQ(finished.afterObjectID, objectID('1'));
    EXPECT_EQ(finished.recovery, running.recovery);
    EXPECT_EQ(finished.diagnostics.value().find("ghp_abcdefghijklmnopqrstu"), std::string::npos);

    // A finished record is finished again.
    journal.finishActivity(uuid(idA), RepositoryActivityOutcome::completed, std::nullopt, objectID('2'));
    finished = allRecords(journal).at(0);
    EXPECT_EQ(finished.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(finished.afterObjectID, objectID('2'));
    EXPECT_EQ(finished.diagnostics, std::nullopt);
}

TEST_F(InMemoryOperationJournalTest, BeginEntryTwiceStoresTwoEntriesAndTwoRecords) {
    journal.beginEntry(entry(idA));
    journal.beginEntry(entry(idA), RepositoryActivitySource::user);

    const auto records = allRecords(journal);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(journal.legacyEntries().size(), 2u);
    EXPECT_EQ(records[0].outcome, RepositoryActivityOutcome::running);
    // Stable order for equal dates and ids: the second insertion is not ahead of the first.
    EXPECT_EQ(records[0].source, RepositoryActivitySource::legacyUnknown);
    EXPECT_EQ(records[1].source, RepositoryActivitySource::user);
}

TEST_F(InMemoryOperationJournalTest, FinishEntryMapsItsOutcome) {
    struct Case {
        std::optional<OperationJournalOutcome> outcome;
        std::optional<std::string> diagnostics;
        RepositoryActivityOutcome expected;
    };
    const std::vector<Case> cases = {
        {OperationJournalOutcome::completed, std::nullopt, RepositoryActivityOutcome::completed},
        {OperationJournalOutcome::paused, "stopped", RepositoryActivityOutcome::paused},
        {OperationJournalOutcome::failed, std::nullopt, RepositoryActivityOutcome::failed},
        {OperationJournalOutcome::aborted, std::nullopt, RepositoryActivityOutcome::aborted},
        {std::nullopt, "rejected", RepositoryActivityOutcome::failed},
        {std::nullopt, std::nullopt, RepositoryActivityOutcome::completed},
    };
    for (const auto& testCase : cases) {
        InMemoryOperationJournal fresh(10, clock);
        fresh.beginEntry(entry(idA));
        fresh.finishEntry(uuid(idA), testCase.diagnostics, testCase.outcome, std::nullopt);
        const auto finished = allRecords(fresh).at(0);
        EXPECT_EQ(finished.outcome, testCase.expected) << testCase.diagnostics.value_or("none");
        EXPECT_EQ(finished.finishedAt, referenceNow);
        EXPECT_EQ(fresh.legacyEntries().at(0).outcome, testCase.outcome);
        EXPECT_EQ(fresh.legacyEntries().at(0).sanitizedDiagnostics, testCase.diagnostics);
    }
}

TEST_F(InMemoryOperationJournalTest, FinishEntryTakesTheResultingHeadOnlyWhenThereIsOne) {
    auto begun = entry(idA);
    begun.result = OperationJournalResult{
        .replayedCount = std::nullopt, .skippedCount = std::nullopt, .resultingHEAD = objectID('1')};
    journal.beginEntry(begun);
    journal.finishEntry(
        uuid(idA), std::nullopt, OperationJournalOutcome::completed,
        OperationJournalResult{.replayedCount = 2, .skippedCount = 0, .resultingHEAD = std::nullopt});
    EXPECT_EQ(allRecords(journal).at(0).afterObjectID, objectID('1'));

    journal.finishEntry(
        uuid(idA), std::nullopt, OperationJournalOutcome::completed,
        OperationJournalResult{.replayedCount = 2, .skippedCount = 0, .resultingHEAD = objectID('2')});
    EXPECT_EQ(allRecords(journal).at(0).afterObjectID, objectID('2'));
}

TEST_F(InMemoryOperationJournalTest, SignalsEachChangeButNotAnUnknownFinishActivity) {
    auto changes = journal.activityChanges();
    EXPECT_FALSE(changes.tryNext()) << "no signal for subscribing";

    journal.finishActivity(uuid(idA), RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
    EXPECT_FALSE(changes.tryNext());
    EXPECT_TRUE(allRecords(journal).empty());

    journal.finishEntry(uuid(idA), std::nullopt);
    EXPECT_TRUE(changes.tryNext()) << "an unknown finishEntry still signals";
    EXPECT_TRUE(allRecords(journal).empty());

    // Three quick changes leave one pending signal.
    journal.upsertActivity(record(idA));
    journal.beginEntry(entry(idB));
    journal.finishActivity(uuid(idA), RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
    EXPECT_TRUE(changes.tryNext());
    EXPECT_FALSE(changes.tryNext());
    EXPECT_FALSE(changes.isFinished());
}

TEST_F(InMemoryOperationJournalTest, ForgetsSubscribersWhoseReaderEnded) {
    auto kept = journal.activityChanges();
    {
        auto dropped = journal.activityChanges();
        auto cancelled = journal.activityChanges();
        cancelled.cancel();
    }
    journal.upsertActivity(record(idA));
    EXPECT_TRUE(kept.tryNext());
    // A subscription made afterwards sees only later changes.
    auto later = journal.activityChanges();
    EXPECT_FALSE(later.tryNext());
    journal.upsertActivity(record(idB));
    EXPECT_TRUE(later.tryNext());
    EXPECT_TRUE(kept.tryNext());
}

TEST_F(InMemoryOperationJournalTest, PagesNewestFirstWithIdsBreakingTies) {
    for (const char* id : {idB, idA, idC}) {
        journal.upsertActivity(record(id));
    }
    journal.upsertActivity(record(idD, daysFrom(referenceNow, -1)));

    std::vector<std::string> walked;
    std::vector<std::int64_t> totals;
    std::optional<ActivityCursor> cursor;
    do {
        const auto page = journal.activityPage(ActivityQuery::all(), cursor, 1);
        ASSERT_EQ(page.records.size(), 1u);
        walked.push_back(page.records[0].id.text());
        totals.push_back(page.totalCount);
        cursor = page.nextCursor;
    } while (cursor);

    EXPECT_THAT(walked, ElementsAre(idC, idB, idA, idD));
    EXPECT_THAT(totals, ElementsAre(4, 3, 2, 1));

    const auto whole = journal.activityPage(ActivityQuery::all(), std::nullopt, 4);
    EXPECT_EQ(whole.records.size(), 4u);
    EXPECT_EQ(whole.nextCursor, std::nullopt);
}

TEST_F(InMemoryOperationJournalTest, FiltersByRepositorySourceOutcomeAndSearch) {
    auto other = record(idA);
    other.repository = repositoryIdentity("other");
    other.source = RepositoryActivitySource::automatic;
    auto tagged = record(idB);
    tagged.referenceName = reference("refs/heads/feature/login");
    auto worded = record(idC);
    worded.subject = ActivitySubject{.title = "Create Branch", .detail = "topic"};
    worded.outcome = RepositoryActivityOutcome::failed;
    for (const auto& item : {other, tagged, worded}) {
        journal.upsertActivity(item);
    }

    struct Case {
        ActivityQuery query;
        std::vector<std::string> expected;
    };
    const auto search = [](std::string text) {
        ActivityQuery query;
        query.search = std::move(text);
        return query;
    };
    ActivityQuery byRepository;
    byRepository.repositoryID = repositoryIdentity("other").stableID;
    ActivityQuery bySource;
    bySource.sources = {RepositoryActivitySource::user};
    ActivityQuery byOutcome;
    byOutcome.outcomes = {RepositoryActivityOutcome::failed, RepositoryActivityOutcome::paused};
    const std::vector<Case> cases = {
        {byRepository, {idA}},
        {bySource, {idC, idB}},
        {byOutcome, {idC}},
        // Capitals find lower-case reference text.
        {search("FEATURE/LOGIN"), {idB}},
        // Title and detail join with one space.
        {search("branch topic"), {idC}},
        {search("branch  topic"), {}},
        // The repository's display name is searched too.
        {search("other"), {idA}},
    };
    for (const auto& testCase : cases) {
        const auto page = journal.activityPage(testCase.query, std::nullopt, 100);
        EXPECT_EQ(idTexts(page.records), testCase.expected) << testCase.query.search.value_or("filter");
        EXPECT_EQ(page.totalCount, static_cast<std::int64_t>(testCase.expected.size()));
    }
}

TEST(NoOpOperationJournalTest, KeepsNothingAndItsChangeStreamHasEnded) {
    NoOpOperationJournal journal;
    journal.upsertActivity(record(idA));
    journal.beginEntry(entry(idB));
    journal.finishEntry(uuid(idB), "failed");

    const auto page = journal.activityPage(ActivityQuery::all(), std::nullopt, 10);
    EXPECT_TRUE(page.records.empty());
    EXPECT_EQ(page.nextCursor, std::nullopt);
    EXPECT_EQ(page.totalCount, 0);
    auto changes = journal.activityChanges();
    EXPECT_TRUE(changes.isFinished());
    EXPECT_EQ(changes.next(), std::nullopt);
}

TEST(RepositoryIdentityTest, StableIDIsTheDigestPrefixOfTheCanonicalPath) {
    const auto identity = fromRepositoryURL(FileURL::fromPath("/Users/dev/./tmp/../project/").value());
    EXPECT_EQ(identity.canonicalPath, "/Users/dev/project");
    EXPECT_EQ(identity.stableID.text(), "1DF36FE9-37B2-B01C-F202-86FCEEF17D08");
    EXPECT_EQ(identity.displayName, "project");
}

TEST(RepositoryIdentityTest, LinkAndTargetShareTheIdentityButNotTheName) {
    testing::TemporaryFolder folder;
    const auto target = folder.path() / "project";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(target, folder.path() / "shortcut");

    const auto direct = fromRepositoryURL(FileURL::fromPath(target.native()).value());
    const auto linked =
        fromRepositoryURL(FileURL::fromPath((folder.path() / "shortcut").native() + "/").value());
    EXPECT_EQ(linked.stableID, direct.stableID);
    EXPECT_EQ(linked.canonicalPath, target.native());
    EXPECT_EQ(linked.displayName, "shortcut");
    EXPECT_EQ(direct.displayName, "project");
}

} // namespace in_memory_operation_journal_tests
} // namespace vandrel
