/*
 * Runs FileOperationJournal against real files in a temporary folder and checks both what it holds
 * in memory and what it leaves on disk. Creating a journal is itself an action: it loads the file,
 * converts or moves aside what it finds, marks running records interrupted, prunes, and may write
 * the result back. Tests therefore choose between reloaded(), which opens a further journal, and
 * reading the raw file. Time comes from a ManualClock, so ages and time-stamped names are fixed.
 * The last tests add threads and a child process killed while it saves.
 */
#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "RepositoryEngine/Coordination/tests/JournalTestSupport.hpp"
#include "RepositoryEngine/Recovery/tests/DiskSyncProbe.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {
namespace file_operation_journal_tests {

namespace fs = std::filesystem;
using namespace journal_testing;
using ::testing::ElementsAre;

// Binary mode keeps the bytes exact for whole-file comparisons. A file that cannot be opened reads
// as an empty string, not as an error.
std::string readText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The stream is a temporary that closes at the end of its statement, so the text is in the file
// before the function returns and a journal can load it at once.
void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The mask drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
// The zeroed struct makes a failed stat return 0 after the test failure is recorded.
mode_t permissions(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Tells whether a save took place: a save renames a new file into place, which changes the inode
// even when the bytes come out the same.
ino_t inode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Directory iteration has no fixed order, hence the sort. Names that begin with a dot are
// included, so a leftover temporary file would show up.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A save of `file` has created its temporary file and not yet renamed it.
bool writeUnderWay(const fs::path& file) {
    // With the error code, a folder that does not exist yet gives an empty iteration instead of an
    // exception, and the answer is false.
    std::error_code error;
    for (const auto& item : fs::directory_iterator(file.parent_path(), error)) {
        if (item.path().filename().string().starts_with(".operation-journal.json.tmp-")) {
            return true;
        }
    }
    return false;
}

// Kills and reaps the child when a failed assertion leaves the test early.
class ChildProcessGuard {
public:
    explicit ChildProcessGuard(pid_t child) : child_(child) {}
    // Does nothing after an explicit kill(), because child_ is -1 by then.
    ~ChildProcessGuard() { (void)kill(); }
    // A copy would signal and wait for the same process a second time, after it had been reaped.
    ChildProcessGuard(const ChildProcessGuard&) = delete;
    ChildProcessGuard& operator=(const ChildProcessGuard&) = delete;

    // The child's wait status.
    int kill() {
        int status = 0;
        // The test is more than tidiness: kill() with 0 signals the caller's whole process group,
        // and with -1 every process it may signal.
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
            // Once reaped, the number may be given to another process, so it must not be signalled
            // again. A later call returns status 0.
            child_ = -1;
        }
        return status;
    }

private:
    // The process still to be reaped, or -1 once that is done.
    pid_t child_;
};

// Each record's outcome by its id, as the journal's file holds them.
using Outcomes = std::map<std::string, std::string>;

// Gives each test its own folder, path and clock. Opening is left to the test, since loading is
// often the step under examination and the file may have to be prepared first.
class FileOperationJournalTest : public ::testing::Test {
protected:
    // Each call loads the file anew and can change it. The capacity and the retention belong to
    // the journal and not to the file, so a test can write under one limit and reopen under
    // another.
    std::unique_ptr<FileOperationJournal> open(std::int64_t capacity = 500, std::int64_t retentionDays = 30) {
        return std::make_unique<FileOperationJournal>(file, capacity, retentionDays, clock);
    }

    // The records a fresh journal reads from the file, in feed order.
    std::vector<RepositoryActivityRecord> reloaded() { return allRecords(*open()); }

    // Read from the file as it is, without a second journal on it (which would rewrite it); none while
    // there is no file.
    Outcomes outcomesInFile() const {
        Outcomes outcomes;
        if (!fs::exists(file)) {
            return outcomes;
        }
        const JSON envelope = parseJSONText(readText(file));
        for (const JSON& item : envelope.at("records")) {
            // emplace keeps the first of two records with the same id, so a duplicate would not
            // show in this map.
            outcomes.emplace(item.at("id").get<std::string>(), item.at("outcome").get<std::string>());
        }
        return outcomes;
    }

    // Must stay declared before file, whose initializer uses it; members are initialized in the
    // order of their declaration.
    testing::TemporaryFolder folder;
    // Neither data nor vandrel exists at the start; the first save has to make both.
    fs::path file = folder.path() / "data" / "vandrel" / "operation-journal.json";
    // Stands still until a test sets it, so two journals opened one after the other see the same
    // time.
    ManualClock clock{referenceNow};
};

TEST_F(FileOperationJournalTest, WritesSortedCompactEnvelopeWithEscapedSlashesAndWholeSeconds) {
    // The extra 0.75 seconds must vanish from the file: startedAt is written as 09:30:00Z.
    auto stored = record(idA, Date{referenceNow.secondsSince2001 + 0.75});
    stored.referenceName = reference("refs/heads/feature/x");
    open()->upsertActivity(stored);

    // Keys are sorted at each level, slashes are escaped, and fields without a value, such as
    // finishedAt, are left out rather than written as null.
    const std::string expected =
        R"({"records":[{"id":"A0000000-0000-4000-8000-000000000000","kind":"commit","outcome":"running",)"
        R"("referenceName":"refs\/heads\/feature\/x","repository":{"canonicalPath":"\/work\/project",)"
        R"("displayName":"project","stableID":")" +
        repositoryIdentity().stableID.text() +
        R"("},"source":"user","startedAt":"2025-03-01T09:30:00Z","subject":{"title":"Commit"}}],"version":2})";
    EXPECT_EQ(readText(file), expected);

    // An empty journal is an envelope with no records.
    const fs::path emptyFile = folder.path() / "empty" / "operation-journal.json";
    // Finishing an unknown entry changes no record but still saves, which is how an empty journal
    // gets a file here.
    FileOperationJournal(emptyFile, 500, 30, clock).finishEntry(uuid(idB), std::nullopt);
    EXPECT_EQ(readText(emptyFile), R"({"records":[],"version":2})");
}

TEST_F(FileOperationJournalTest, EmptyEnvelopeIsLeftAsItIsUntilTheNextChange) {
    // The spaces and the key order differ from what the journal writes, so even a rewrite with the
    // same meaning would show.
    const std::string original = R"({ "version": 2, "records": [] })";
    writeText(file, original);

    auto journal = open();
    EXPECT_TRUE(allRecords(*journal).empty());
    EXPECT_EQ(readText(file), original);
    EXPECT_EQ(journal->setAsideFile(), std::nullopt);

    journal->upsertActivity(record(idA));
    EXPECT_THAT(idTexts(reloaded()), ElementsAre(idA));
}

TEST_F(FileOperationJournalTest, MovesAsideAFileItCannotReadAndNeverOverwritesIt) {
    // The cases cover other version numbers, JSON that is not an envelope, text cut off or empty,
    // and an envelope whose records are missing or not an array.
    const std::vector<std::string> unreadable = {
        R"({"records":[],"version":1})",
        // What a later version might write.
        R"({"records":[{"id":"A0000000-0000-4000-8000-000000000000","shape":"new"}],"version":3})",
        "42",
        "\"text\"",
        "{\"records\":[",
        "",
        R"({"records":{},"version":2})",
        R"({"version":2})",
    };
    for (const auto& original : unreadable) {
        // Clears the files of the case before, so that its set-aside file cannot take a name or be
        // mistaken for the new one.
        fs::remove_all(file.parent_path());
        writeText(file, original);

        auto journal = open();
        EXPECT_TRUE(allRecords(*journal).empty()) << original;
        const auto aside = journal->setAsideFile();
        ASSERT_TRUE(aside) << original;
        EXPECT_EQ(aside->parent_path(), file.parent_path());
        EXPECT_EQ(aside->filename().string().rfind("operation-journal.json.unreadable-", 0), 0u) << *aside;

        // The journal keeps working, and the file it writes takes a new place.
        journal->upsertActivity(record(idB));
        // Checked again after reloaded(), because opening a second journal runs the loading step
        // once more and that must leave the set-aside file alone too.
        EXPECT_EQ(readText(*aside), original);
        EXPECT_THAT(idTexts(reloaded()), ElementsAre(idB)) << original;
        EXPECT_EQ(readText(*aside), original);
    }
}

TEST_F(FileOperationJournalTest, MovesAsideBesideEarlierSetAsideFilesWithoutReplacingThem) {
    writeText(file, "first");
    const auto firstAside = open()->setAsideFile().value();
    writeText(file, "second");
    // The clock has not moved, so both files would get the same time-stamped name; the second has
    // to take another one instead of replacing the first.
    const auto secondAside = open()->setAsideFile().value();

    EXPECT_NE(firstAside, secondAside);
    EXPECT_EQ(readText(firstAside), "first");
    EXPECT_EQ(readText(secondAside), "second");
}

TEST_F(FileOperationJournalTest, KeepsWorkingInMemoryWhenAnUnreadableFileCannotBeMovedAside) {
    writeText(file, "not a journal");
    // Every name the file could be moved to is taken.
    const std::string base = file.native() + ".unreadable-20250301T093000Z";
    writeText(base, "taken");
    for (int attempt = 2; attempt <= 100; ++attempt) {
        writeText(base + "-" + std::to_string(attempt), "taken");
    }

    auto journal = open();
    EXPECT_EQ(journal->setAsideFile(), std::nullopt);
    journal->upsertActivity(record(idA));
    journal->beginEntry(entry(idB));

    EXPECT_THAT(idTexts(allRecords(*journal)), ElementsAre(idB, idA));
    // As the unreadable file could not be moved, saving would destroy it. Both changes above
    // therefore stay in memory.
    EXPECT_EQ(readText(file), "not a journal");
}

TEST_F(FileOperationJournalTest, SkipsRecordsThatDoNotDecodeAndRewritesTheFile) {
    const std::string valid = encodeJSONText(record(idA), JSONDateForm::iso8601);
    JSON missingKind = parseJSONText(encodeJSONText(record(idB), JSONDateForm::iso8601));
    missingKind.erase("kind");
    // Four items: one valid record, one object without its kind, a string and a number. One bad
    // item must not cost the readable one.
    writeText(file, R"({"records":[)" + valid + "," + jsonText(missingKind) + R"(,"text",7],"version":2})");

    // The feed comes from a journal that was merely opened, so the rewrite checked next was done
    // by creation itself.
    EXPECT_THAT(idTexts(allRecords(*open())), ElementsAre(idA));
    const JSON rewritten = parseJSONText(readText(file));
    EXPECT_EQ(rewritten.at("records").size(), 1u);
}

TEST_F(FileOperationJournalTest, RecordsLeftRunningComeBackInterrupted) {
    {
        auto journal = open();
        auto running = record(idA, daysFrom(referenceNow, -1));
        // Set so that the empty diagnostics checked below show that the interruption cleared them.
        running.diagnostics = "halfway";
        journal->upsertActivity(running);
        auto paused = record(idB, daysFrom(referenceNow, -1));
        // Paused is a state that outlives the process, so this record must come back as it was.
        paused.outcome = RepositoryActivityOutcome::paused;
        journal->upsertActivity(paused);
    }
    const auto records = reloaded();
    ASSERT_EQ(records.size(), 2u);
    const auto& interrupted = records[1];
    EXPECT_EQ(interrupted.id, uuid(idA));
    EXPECT_EQ(interrupted.outcome, RepositoryActivityOutcome::interrupted);
    // The finish time is the record's own start, one day back, and not the time of loading.
    EXPECT_EQ(interrupted.finishedAt, daysFrom(referenceNow, -1));
    EXPECT_EQ(interrupted.diagnostics, std::nullopt);
    EXPECT_EQ(records[0].outcome, RepositoryActivityOutcome::paused);
    EXPECT_EQ(records[0].finishedAt, std::nullopt);

    // Creation wrote the interrupted state back.
    EXPECT_NE(readText(file).find(R"("outcome":"interrupted")"), std::string::npos);
}

TEST_F(FileOperationJournalTest, ReadsALegacyEntryArrayAndWritesItAsRecords) {
    auto finished = entry(idA, daysFrom(referenceNow, -2));
    finished.finishedAt = daysFrom(referenceNow, -2);
    const auto unfinished = entry(idB, daysFrom(referenceNow, -1));
    // The older form is a bare array without an envelope. The middle item has an id and nothing
    // else, so it does not decode and is skipped.
    writeText(file, "[" + encodeJSONText(finished, JSONDateForm::iso8601) + ",{\"id\":\"broken\"}," +
                        encodeJSONText(unfinished, JSONDateForm::iso8601) + "]");

    auto journal = open();
    const auto records = allRecords(*journal);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, uuid(idB));
    EXPECT_EQ(records[0].outcome, RepositoryActivityOutcome::interrupted);
    // Unlike a record that was saved as running, a converted entry gets no finish time when it is
    // marked interrupted.
    EXPECT_EQ(records[0].finishedAt, std::nullopt);
    EXPECT_EQ(records[1].outcome, RepositoryActivityOutcome::completed);
    for (const auto& converted : records) {
        EXPECT_EQ(converted.source, RepositoryActivitySource::legacyUnknown);
        EXPECT_EQ(converted.subject.title, "Fetch");
    }
    // The entries keep the array's order, oldest first, while the feed above lists the newest
    // first. The unfinished one is still without a finish time here.
    EXPECT_EQ(journal->legacyEntries(), (std::vector<OperationJournalEntry>{finished, unfinished}));

    const JSON rewritten = parseJSONText(readText(file));
    EXPECT_EQ(rewritten.at("version"), 2);
    EXPECT_EQ(rewritten.at("records").size(), 2u);
}

TEST_F(FileOperationJournalTest, DropsRecordsOlderThanTheRetentionAtCreation) {
    struct Case {
        std::int64_t retentionDays;
        double ageInDays;
        bool kept;
    };
    // A retention of 0 still keeps a record half a day old but not one of two days, so it does not
    // mean dropping everything. The negative value drops the two-day-old record as well.
    const std::vector<Case> cases = {
        {30, 29.9, true}, {30, 31, false}, {0, 0.5, true}, {0, 2, false}, {-5, 2, false},
    };
    for (const auto& testCase : cases) {
        fs::remove_all(file.parent_path());
        // Moves the clock back to the record's start and gives the first journal 1000 days, so
        // that nothing is pruned before the journal under test opens.
        clock.set(daysFrom(referenceNow, -testCase.ageInDays));
        open(500, 1000)->upsertActivity(record(idA, clock.now()));
        clock.set(referenceNow);

        auto journal = open(500, testCase.retentionDays);
        EXPECT_EQ(allRecords(*journal).size(), testCase.kept ? 1u : 0u)
            << testCase.retentionDays << " days, " << testCase.ageInDays << " old";
        // Creation saved what it loaded, pruned.
        EXPECT_EQ(parseJSONText(readText(file)).at("records").size(), testCase.kept ? 1u : 0u);
    }
}

TEST_F(FileOperationJournalTest, TrimsToCapacityAtCreation) {
    {
        auto journal = open(10);
        for (const char* id : {idA, idB, idC}) {
            journal->upsertActivity(record(id));
        }
    }
    // The capacity applies on loading too: of the three records idA goes, and the trimmed list is
    // what the file then holds.
    EXPECT_THAT(idTexts(allRecords(*open(2))), ElementsAre(idC, idB));
    EXPECT_EQ(parseJSONText(readText(file)).at("records").size(), 2u);
}

TEST_F(FileOperationJournalTest, AnOldRecordPrunesFromItsOwnStart) {
    auto journal = open();
    // Adding a record prunes from that record's start when it lies in the past. For the second one
    // the cutoff is 40 + 30 = 70 days back, and the first, at 65, stays.
    journal->upsertActivity(record(idA, daysFrom(referenceNow, -65)));
    journal->upsertActivity(record(idB, daysFrom(referenceNow, -40)));
    EXPECT_EQ(allRecords(*journal).size(), 2u) << "the cutoff of that prune is 70 days back";

    // The id is unknown, so all this call does to the records is prune at the clock's time: the
    // cutoff is 30 days back, and 65 and 40 both lie beyond it.
    journal->finishEntry(uuid(idC), std::nullopt);
    EXPECT_TRUE(allRecords(*journal).empty()) << "a prune at the current time drops both";
}

TEST_F(FileOperationJournalTest, AFutureDatedRecordDoesNotEraseEarlierHistory) {
    // A cutoff reckoned from a start 40 days ahead would lie 10 days ahead and drop the earlier
    // records. Both ways of adding a record must keep them, so both are tried.
    const std::vector<std::function<void(FileOperationJournal&)>> futureWrites = {
        [](FileOperationJournal& journal) {
            journal.upsertActivity(record(idC, daysFrom(referenceNow, 40)));
        },
        [](FileOperationJournal& journal) { journal.beginEntry(entry(idC, daysFrom(referenceNow, 40))); },
    };
    for (const auto& write : futureWrites) {
        fs::remove_all(file.parent_path());
        auto journal = open();
        journal->upsertActivity(record(idA, daysFrom(referenceNow, -10)));
        journal->beginEntry(entry(idB, daysFrom(referenceNow, -20)));
        write(*journal);

        EXPECT_THAT(idTexts(allRecords(*journal)), ElementsAre(idC, idA, idB));
        EXPECT_THAT(idTexts(reloaded()), ElementsAre(idC, idA, idB));
    }
}

TEST_F(FileOperationJournalTest, OnlyAKnownFinishActivityRewritesTheFileWhileAnyFinishEntryDoes) {
    auto journal = open();
    journal->upsertActivity(record(idA));
    const auto before = inode(file);

    journal->finishActivity(uuid(idB), RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
    // An unknown id leaves the file in place, not even replaced by equal bytes.
    EXPECT_EQ(inode(file), before);

    journal->finishEntry(uuid(idB), std::nullopt);
    const auto afterUnknownEntry = inode(file);
    EXPECT_NE(afterUnknownEntry, before);

    journal->finishActivity(uuid(idA), RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
    EXPECT_NE(inode(file), afterUnknownEntry);
    EXPECT_EQ(reloaded().at(0).outcome, RepositoryActivityOutcome::completed);
}

TEST_F(FileOperationJournalTest, SignalsOnlyAfterTheChangeIsOnDisk) {
    auto journal = open();
    auto changes = journal->activityChanges();
    journal->beginEntry(entry(idA));
    // The signal is taken before the file is read, so a reader that reacts to it finds the change
    // there.
    ASSERT_TRUE(changes.tryNext());
    EXPECT_THAT(idTexts(reloaded()), ElementsAre(idA));
}

// Every change is in the file when its call returns, written on the caller's own thread before the
// change is signalled; only a synced change waits for the disk, syncing the file before its rename and
// the folder after it.
TEST_F(FileOperationJournalTest, EachChangeIsWrittenOnItsCallersThreadBeforeItIsSignalled) {
    for (const JournalDurability durability : {JournalDurability::written, JournalDurability::synced}) {
        const bool synced = durability == JournalDurability::synced;
        fs::remove_all(file.parent_path());
        auto journal = open();
        // Subscribed before the first change, so that a signal sent too early would be waiting
        // when the rename is intercepted.
        auto changes = journal->activityChanges();
        // Per rename of the file: its thread, and whether a change was signalled before it.
        std::vector<std::pair<std::thread::id, bool>> renames;
        // The callback runs at the rename itself. It takes a waiting signal if there is one, and
        // false therefore means that nothing had been signalled yet.
        disk_sync_probe::interceptRenames(file.parent_path(), [&](const disk_sync_probe::Rename& rename) {
            renames.emplace_back(rename.thread, changes.tryNext().has_value());
        });
        disk_sync_probe::watch(file.parent_path());

        journal->beginEntry(entry(idA), RepositoryActivitySource::user, durability);
        EXPECT_EQ(outcomesInFile(), (Outcomes{{idA, "running"}})) << synced;
        // Also empties the stream: a signal left here would be found at the next rename and look
        // as if it had been sent too early.
        EXPECT_TRUE(changes.tryNext()) << synced;
        journal->finishEntry(uuid(idA), std::nullopt, OperationJournalOutcome::completed, std::nullopt,
                             durability);
        EXPECT_EQ(outcomesInFile(), (Outcomes{{idA, "completed"}})) << synced;
        EXPECT_TRUE(changes.tryNext()) << synced;

        // The callback holds references to this pass's renames and changes, so it has to be
        // removed before they go out of scope.
        disk_sync_probe::stopInterceptingRenames();
        const std::thread::id self = std::this_thread::get_id();
        EXPECT_EQ(renames, (std::vector<std::pair<std::thread::id, bool>>{{self, false}, {self, false}}))
            << synced;
        std::vector<std::string> syncs;
        for (const disk_sync_probe::Sync& sync : disk_sync_probe::stopWatching()) {
            EXPECT_EQ(sync.thread, self) << sync.path;
            const std::string name = sync.path.filename().string();
            // Temporary names end in a varying part, so they are reduced to a fixed label that can
            // be compared.
            syncs.push_back(sync.path == file.parent_path()                    ? "folder"
                            : name.starts_with(".operation-journal.json.tmp-") ? "temporary file"
                                                                               : name);
        }
        // Two changes with two syncs each give four in the synced pass. The written pass must give
        // none.
        const std::vector<std::string> expectedSyncs =
            synced ? std::vector<std::string>{"temporary file", "folder", "temporary file", "folder"}
                   : std::vector<std::string>{};
        EXPECT_EQ(syncs, expectedSyncs);
    }
}

// However the records changed since the last save (a record added, finished, replaced, begun again
// under its id, trimmed or pruned), the file holds exactly the journal's records, and its bytes are
// what a journal encoding the same records afresh writes.
TEST_F(FileOperationJournalTest, EachSaveWritesTheRecordsAsAFreshEncodingWouldAfterAnyChange) {
    // One journal lives through the whole list, so each save builds on the one before; a mistake
    // in text kept from an earlier save would show at a later step.
    auto journal = open(4);
    // Each record starts a day after the one before, so that the feed lists them in reverse order of
    // insertion, the file's order.
    auto withSlashes = record(idA, daysFrom(referenceNow, -20));
    withSlashes.referenceName = reference("refs/heads/feature/x");
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a record added", [&] { journal->upsertActivity(withSlashes); }},
        {"an entry begun",
         [&] {
             journal->beginEntry(entry(idB, daysFrom(referenceNow, -10)), RepositoryActivitySource::user,
                                 JournalDurability::written);
         }},
        {"a record finished",
         [&] {
             journal->finishActivity(uuid(idA), RepositoryActivityOutcome::failed, "stopped at a/b",
                                     objectID('a'));
         }},
        {"an entry finished",
         [&] {
             journal->finishEntry(uuid(idB), std::nullopt, OperationJournalOutcome::completed, std::nullopt,
                                  JournalDurability::written);
         }},
        {"a record replaced",
         [&] {
             // Copied from the unfinished original, so the replacement also takes back the failed
             // outcome, the finish time and the diagnostics set above.
             auto replaced = withSlashes;
             replaced.subject.detail = "the feature/x branch";
             journal->upsertActivity(replaced);
         }},
        {"an entry begun again under its id",
         [&] { journal->beginEntry(entry(idB, daysFrom(referenceNow, -5))); }},
        {"the oldest trimmed beyond the capacity",
         [&] {
             journal->upsertActivity(record(idC, daysFrom(referenceNow, -3)));
             journal->upsertActivity(record(idD, daysFrom(referenceNow, -1)));
         }},
        {"a record pruned past the retention",
         [&] {
             // At day 22 the cutoff is 22 - 30 = day -8. The record from day -20 goes, and idB,
             // begun again at day -5, stays.
             clock.set(daysFrom(referenceNow, 22));
             journal->finishEntry(uuid(idB), "ended");
         }},
        {"every record finished",
         [&] {
             // Needed for the byte comparison after the loop: a record still running would be
             // turned into an interrupted one on loading, and the copy would differ.
             journal->finishEntry(uuid(idB), std::nullopt);
             for (const char* id : {idC, idD}) {
                 journal->finishActivity(uuid(id), RepositoryActivityOutcome::completed, std::nullopt,
                                         std::nullopt);
             }
         }},
    };
    for (const auto& [name, change] : changes) {
        change();
        std::vector<RepositoryActivityRecord> inMemory = allRecords(*journal);
        // The feed runs from newest to oldest and the file the other way round.
        std::reverse(inMemory.begin(), inMemory.end());
        std::vector<RepositoryActivityRecord> inFile;
        const JSON envelope = parseJSONText(readText(file));
        for (const JSON& item : envelope.at("records")) {
            // Decodes whole records, so a stale field is caught and not just a missing id.
            inFile.push_back(JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(item));
        }
        EXPECT_EQ(inFile, inMemory) << "after " << name;
    }
    EXPECT_THAT(idTexts(allRecords(*journal)), ElementsAre(idD, idC, idB));

    // With nothing left running, a journal that loads the file changes nothing and writes it afresh.
    const std::string saved = readText(file);
    // A separate path keeps the second journal away from the file the first one is still using.
    // The clock stays at day 22, so loading prunes nothing further.
    const fs::path copy = folder.path() / "copy" / "operation-journal.json";
    writeText(copy, saved);
    (void)FileOperationJournal(copy, 4, 30, clock);
    EXPECT_EQ(readText(copy), saved);
}

TEST_F(FileOperationJournalTest, LegacyEntriesAreRebuiltFromRecordsAfterARestart) {
    {
        auto journal = open();
        journal->beginEntry(entry(idA, referenceNow, RepositoryCommand(RepositoryCommand::Commit{})));
        journal->finishEntry(uuid(idA), std::nullopt, OperationJournalOutcome::completed, std::nullopt);
        // While the journal lives, the entry keeps the command it was begun with.
        EXPECT_EQ(journal->legacyEntries().at(0).command, RepositoryCommand(RepositoryCommand::Commit{}));
    }
    const auto rebuilt = open()->legacyEntries();
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].id, uuid(idA));
    // The command does not survive the restart: the entry rebuilt from the record carries Fetch,
    // although it was begun with Commit. The id and the finish time do survive.
    EXPECT_EQ(rebuilt[0].command, RepositoryCommand(RepositoryCommand::Fetch{}));
    EXPECT_EQ(rebuilt[0].finishedAt, referenceNow);
}

TEST_F(FileOperationJournalTest, RecordsOfOneSecondSortByIdAfterARestart) {
    auto journal = open();
    journal->upsertActivity(record(idB, Date{referenceNow.secondsSince2001 + 0.2}));
    journal->upsertActivity(record(idA, Date{referenceNow.secondsSince2001 + 0.7}));
    // In memory the fractions count, so idA, half a second later, is listed first.
    EXPECT_THAT(idTexts(allRecords(*journal)), ElementsAre(idA, idB));
    // The file keeps whole seconds, which makes the two starts equal; the tie is then settled by
    // id, the higher one first.
    EXPECT_THAT(idTexts(reloaded()), ElementsAre(idB, idA));
}

TEST_F(FileOperationJournalTest, FileIsPrivateFromItsFirstByteAndSoAreTheFoldersItMakes) {
    // With no mask, the modes checked below come from the journal's own requests and not from the
    // process's settings. The mask belongs to the whole process, so it is put back before the
    // checks.
    const mode_t previousMask = ::umask(0);
    auto journal = open();
    journal->upsertActivity(record(idA));
    ::umask(previousMask);

    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(permissions(file.parent_path()), 0700u);
    EXPECT_EQ(permissions(file.parent_path().parent_path()), 0700u);
    // The temporary file was renamed into place; nothing else is left beside the journal.
    EXPECT_THAT(folderEntries(file.parent_path()), ElementsAre("operation-journal.json"));

    // A file made more open by someone else is private again after the next save.
    ::chmod(file.c_str(), 0644);
    // The save renames a new private file over the old one, so the wider mode goes away with the
    // file it was set on.
    journal->finishActivity(uuid(idA), RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
    EXPECT_EQ(permissions(file), 0600u);
}

TEST_F(FileOperationJournalTest, KeepsChangesInMemoryWhenTheFolderCannotBeMade) {
    // A regular file stands where the parent folder should be, so the folder cannot be created and
    // each save fails.
    writeText(folder.path() / "blocker", "a file where the folder should be");
    FileOperationJournal journal(folder.path() / "blocker" / "operation-journal.json", 500, 30, clock);
    journal.upsertActivity(record(idA));
    // A message as the second argument makes the outcome failed. The calls must not throw although
    // nothing reaches the disk.
    journal.finishEntry(uuid(idA), "failed");

    const auto records = allRecords(journal);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, RepositoryActivityOutcome::failed);
}

TEST_F(FileOperationJournalTest, ConcurrentWritersAndReadersLoseNothing) {
    auto journal = open();
    auto changes = journal->activityChanges();
    constexpr int writers = 4;
    constexpr int entriesPerWriter = 10;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&journal] {
            for (int index = 0; index < entriesPerWriter; ++index) {
                auto begun = entry(idA);
                // A new id each time; with one id for everything, the writers would overwrite a
                // single record and a lost update could not be counted.
                begun.id = UUID::random();
                journal->beginEntry(begun, RepositoryActivitySource::automatic);
                journal->finishEntry(begun.id, std::nullopt, OperationJournalOutcome::completed,
                                     std::nullopt);
            }
        });
    }
    // Reads pages while the writers run, so that reading and changing the records overlap.
    threads.emplace_back([&journal] {
        for (int index = 0; index < 20; ++index) {
            (void)journal->activityPage(ActivityQuery::all(), std::nullopt, 5);
        }
    });
    for (auto& thread : threads) {
        // The threads use the journal by reference, so they must end before it is destroyed, and
        // before the totals are read.
        thread.join();
    }

    EXPECT_TRUE(changes.tryNext());
    for (const auto& records : {allRecords(*journal), reloaded()}) {
        // 4 writers with 10 entries give 40, well under the capacity of 500, so trimming cannot
        // explain a missing one.
        EXPECT_EQ(records.size(), std::size_t{writers * entriesPerWriter});
        for (const auto& item : records) {
            // For the reloaded records this also shows that the last save held every finish: an
            // entry saved as running would come back interrupted.
            EXPECT_EQ(item.outcome, RepositoryActivityOutcome::completed);
        }
    }
}

// A process killed at any moment, during a save or during an operation, leaves a file that loads in
// full, and the operations it was running come back interrupted.
TEST_F(FileOperationJournalTest, AKilledWriterLeavesAConsistentJournal) {
    // Starts a day before the clock's time, so that a finish time equal to the start can be told
    // from one taken at loading.
    const auto runningRecord = record(idA, daysFrom(referenceNow, -1));
    const auto runningEntry = entry(idB, daysFrom(referenceNow, -1));
    // A few identifiers used over and over, so that the file stays small however long the child runs.
    std::vector<UUID> busyIDs;
    // 8 busy records and the 2 running ones make 10, far below the capacity of 50, so idA and idB
    // are not trimmed away.
    for (int index = 0; index < 8; ++index) {
        busyIDs.push_back(UUID::random());
    }
    // Later rounds load the file the round before left behind. The child writes idA and idB as
    // running again, so each round starts from the same state.
    for (int round = 0; round < 6; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // Read before the fork, so the child has a value to compare with even if the parent ends
        // at once.
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // Created in the child, after the fork, so no journal state is shared between the two
            // processes.
            FileOperationJournal journal(file, 50, 30, clock);
            journal.upsertActivity(runningRecord);
            journal.beginEntry(runningEntry, RepositoryActivitySource::user);
            (void)!::write(ready[1], "r", 1);
            // Keep saving until killed.
            for (std::size_t count = 0;; ++count) {
                // A different parent means the test process is gone and nobody will send the kill.
                // _exit ends the child without running the test program's own exit handlers.
                if (::getppid() != parent) {
                    ::_exit(1);
                }
                const UUID id = busyIDs[count % busyIDs.size()];
                auto busy = record(idC);
                busy.id = id;
                // Large enough that a save takes a while, so the kill below lands inside one.
                busy.subject.detail = std::string(100'000, 'x');
                journal.upsertActivity(busy);
                journal.finishActivity(id, RepositoryActivityOutcome::completed, std::nullopt, std::nullopt);
            }
        }
        // Set up before the next assertion that can return early, so that an endless child is not
        // left behind.
        ChildProcessGuard guard(child);
        ::close(ready[1]);
        char signal = 0;
        // The byte comes after both running records are saved. As the parent has closed its own
        // write end, a child that dies early makes this read return 0 instead of blocking.
        ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);
        // Kill while a save is under way (its temporary file exists), or after a while at the latest.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 + 50 * round);
        // The limit grows from 50 ms in round 0 to 300 ms in round 5, so the rounds also differ in
        // how long the child ran.
        while (std::chrono::steady_clock::now() < deadline && !writeUnderWay(file)) {
        }
        const int status = guard.kill();
        // Confirms that the child was still running and did not leave by itself, in which case the
        // round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The file is whole: it parses, so it is not moved aside.
        ASSERT_NO_THROW((void)parseJSONText(readText(file))) << "round " << round;
        // Uses the child's capacity, so loading does not trim. The raw file was parsed before
        // this, because opening would move an unreadable one aside.
        auto journal = open(50);
        EXPECT_EQ(journal->setAsideFile(), std::nullopt);
        const auto records = allRecords(*journal);
        for (const auto& id : {idA, idB}) {
            const auto found = std::find_if(records.begin(), records.end(),
                                            [&](const auto& item) { return item.id == uuid(id); });
            ASSERT_NE(found, records.end()) << id << " in round " << round;
            EXPECT_EQ(found->outcome, RepositoryActivityOutcome::interrupted);
            // Finish equals start, as for other interrupted records, even though the process ran
            // on for a while.
            EXPECT_EQ(found->finishedAt, found->startedAt);
        }
        // The busy records may have been caught between their two saves, so they may be completed
        // or interrupted, but not running.
        for (const auto& item : records) {
            EXPECT_NE(item.outcome, RepositoryActivityOutcome::running);
        }
        // Whatever the killed write left behind is gone, and the file is private.
        EXPECT_THAT(folderEntries(file.parent_path()), ElementsAre("operation-journal.json"));
        EXPECT_EQ(permissions(file), 0600u);
    }
}

} // namespace file_operation_journal_tests
} // namespace vandrel
