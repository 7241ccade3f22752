#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "RepositoryEngine/Recovery/tests/DiskSyncProbe.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace change_journal_tests {

namespace fs = std::filesystem;
namespace probe = disk_sync_probe;
using namespace session_testing;
using testing::TemporaryRepository;

RepositoryPath path(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// A session on a repository whose committed "lines.txt" has its second line changed in the work tree,
// with its changes journaled in a file and its recovery artifacts kept beside it.
struct JournaledSession {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::TemporaryFolder data{"vandrel-change-journal"};
    fs::path journalFolder = data.path() / "journal";
    fs::path journalFile = journalFolder / FileOperationJournal::fileName;
    std::shared_ptr<FileOperationJournal> journal =
        std::make_shared<FileOperationJournal>(journalFile, 500, 30);
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<RepositorySession> session;

    JournaledSession() {
        repository.commitFile("lines.txt", "one\ntwo\nthree\n", "Lines");
        repository.writeFile("lines.txt", "one\nTWO\nthree\n");
        session = openSessionOn(repository, executor,
                                {.journal = journal, .recoveryFolder = data.path() / "Recovery"});
        (void)session->refreshAll();
    }

    // The journal's one record, as a journal opened on its file once this one has ended reads it.
    RepositoryActivityRecord recordOnDisk() {
        session.reset();
        // Tasks the session left may hold the journal a while longer. It is to end here, on this thread,
        // writing what it holds in memory as it ends, rather than on theirs while the file is read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (journal.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (journal.use_count() > 1) {
            throw std::runtime_error("the session's tasks still hold the journal");
        }
        journal.reset();
        const ActivityPage page =
            FileOperationJournal(journalFile, 500, 30).activityPage(ActivityQuery::all(), std::nullopt, 10);
        if (page.records.size() != 1) {
            throw std::runtime_error("the journal's file does not hold one record");
        }
        return page.records.front();
    }
};

// What the diff's gutter stages for the changed line: a patch of its deletion alone.
RepositoryCommand stagingOfTheDeletedLine(RepositorySession& session) {
    const DiffDocument diff = session.readDiff(DiffRequest{.comparison = {DiffComparison::WorktreeToIndex{}},
                                                           .path = path("lines.txt"),
                                                           .context = {DiffContext::Lines{3}}});
    const FileDiff& file = diff.files.at(0);
    const DiffHunk& hunk = file.hunks.at(0);
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (hunk.lines[index].kind() == DiffLineKind::deletion) {
            if (const std::optional<PatchSelection> patch =
                    PatchBuilder::linePatch(file, hunk, {hunk.lineID(index)}, false)) {
                return RepositoryCommand::applyPatch(*patch, true);
            }
        }
    }
    throw std::logic_error("no deleted line to stage");
}

// A change that keeps no recovery artifact is journaled before and after its Git without waiting for
// the disk: the change returns, its record finished in memory, while every sync of the journal's file
// is held; the file holds the finished record once the journal has ended.
TEST(ChangeJournal, AStagedLineIsJournaledWithoutWaitingForTheDisk) {
    JournaledSession journaled;
    const RepositoryCommand staging = stagingOfTheDeletedLine(*journaled.session);
    probe::hold(journaled.journalFolder);

    (void)journaled.session->execute(staging);

    EXPECT_EQ(journaled.repository.git({"diff", "--cached", "--numstat"}), "0\t1\tlines.txt\n");
    const ActivityPage inMemory = journaled.journal->activityPage(ActivityQuery::all(), std::nullopt, 10);
    ASSERT_EQ(inMemory.records.size(), 1u);
    EXPECT_EQ(inMemory.records[0].outcome, RepositoryActivityOutcome::completed);
    // The journal's own thread waits for the disk meanwhile.
    EXPECT_TRUE(probe::waitUntilHeld());
    for (const probe::Sync& held : probe::release()) {
        EXPECT_NE(held.thread, std::this_thread::get_id()) << held.path;
    }
    EXPECT_EQ(journaled.recordOnDisk().outcome, RepositoryActivityOutcome::completed);
}

// The record naming a discard's recovery artifact is what finds the artifact again after a crash: it
// reaches the disk before Git changes the file, on the change's own thread.
TEST(ChangeJournal, ADiscardsRecordOfItsRecoveryArtifactIsOnTheDiskBeforeGitDiscards) {
    JournaledSession journaled;
    std::optional<std::string> fileWhenSynced;
    probe::hold(journaled.journalFolder, [&](const probe::Sync&) {
        if (!fileWhenSynced) {
            fileWhenSynced = journaled.repository.readFile("lines.txt");
        }
    });
    std::promise<std::thread::id> discardThread;
    std::future<void> discarded = std::async(std::launch::async, [&] {
        discardThread.set_value(std::this_thread::get_id());
        (void)journaled.session->execute(RepositoryCommand::discard({path("lines.txt")}));
    });
    const std::thread::id discarding = discardThread.get_future().get();

    ASSERT_TRUE(probe::waitUntilHeld());
    EXPECT_EQ(fileWhenSynced, "one\nTWO\nthree\n");
    const std::vector<probe::Sync> held = probe::release();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front().thread, discarding);
    discarded.get();
    EXPECT_EQ(journaled.repository.readFile("lines.txt"), "one\ntwo\nthree\n");

    const RepositoryActivityRecord record = journaled.recordOnDisk();
    ASSERT_TRUE(record.recovery.has_value());
    EXPECT_EQ(record.recovery->kind, RecoveryArtifactKind::trackedDiscard);
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
}

} // namespace change_journal_tests
} // namespace vandrel
