/*
 * Moves untracked files to the Trash through a session and checks the file system, the returned
 * rows, the journal and the recovery artifacts against each other. TrashTest points the user's
 * data home into a temporary folder, so the real system Trash service runs without touching the
 * user's own Trash. A test opens a session, takes a preview of the selected files and performs the
 * action on that preview. Two tests interfere in between, one through HookedTrash and one through
 * the scope's callback, to act as another program at an exact moment.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vandrel {
namespace trash_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // A file that cannot be opened gives empty text, so a missing file fails a comparison with
    // expected content.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Runs `after` once the system Trash has moved an item: another program acting between two files.
class HookedTrash final : public WorkingCopyTrashing {
public:
    explicit HookedTrash(std::function<void()> after) : after_(std::move(after)) {}
    FileURL trashItem(const fs::path& root, const RepositoryPath& path) const override {
        // The real service does the move first. If it throws, the hook does not run.
        FileURL url = SystemWorkingCopyTrashService().trashItem(root, path);
        after_();
        return url;
    }

private:
    std::function<void()> after_;
};

// A repository with untracked files, a journal, a recovery folder and the user's data home (and so the
// Trash) in temporary folders of the test.
class TrashTest : public ::testing::Test {
protected:
    // The variable is set before a test opens its session, so the moves made there use the
    // temporary data home. The commit gives the repository a HEAD; the three files written after
    // it stay untracked.
    void SetUp() override {
        // getenv() returns null for an unset variable. `previous_` then stays empty, which
        // TearDown() reads as "unset it again".
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previous_ = previous;
        }
        ::setenv("XDG_DATA_HOME", (repository.temporaryFolder() / "data").c_str(), 1);
        repository.commitFile("README", "first\n", "First");
        repository.writeFile("a.txt", "alpha\n");
        repository.writeFile("dir/b.txt", "beta\n");
        repository.writeFile("c.txt", "gamma\n");
    }
    void TearDown() override {
        // A test that ended before open() has no session to close.
        if (session) {
            session->close();
        }
        // The environment belongs to the whole process, so a value left behind would send later
        // tests to a folder of this one.
        previous_ ? ::setenv("XDG_DATA_HOME", previous_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    }

    // Called by each test itself, so that it can pass its own Trash service. Without one the
    // session gets a null service and the files still arrive in the Trash folder, as the first
    // test checks.
    void open(std::shared_ptr<const WorkingCopyTrashing> trash = nullptr) {
        session = openSessionOn(
            repository, realExecutorFor(repository),
            {.journal = journal, .fileTrashService = std::move(trash), .recoveryFolder = recoveryFolder()});
    }
    // The rows of the result follow the order of `paths`, which the tests use to pick them by
    // index.
    WorkingCopyFilePreview preview(const std::vector<std::string>& paths) {
        std::vector<RepositoryPath> selected;
        for (const std::string& path : paths) {
            selected.push_back(RepositoryPath::fromBytes(path));
        }
        return session->previewWorkingCopyFileAction(selected, WorkingCopyFileAction::moveToTrash);
    }
    fs::path recoveryFolder() const { return repository.temporaryFolder() / "Recovery"; }
    // "Trash" below the data home is where the freedesktop.org convention puts it, with the files
    // in "files" and their records in "info".
    fs::path trash() const { return repository.temporaryFolder() / "data" / "Trash"; }
    // The activity of each file, by its path text.
    std::map<std::string, RepositoryActivityRecord> activities() const {
        std::map<std::string, RepositoryActivityRecord> byPath;
        for (RepositoryActivityRecord& record : journal->activityPage({}, std::nullopt, 100).records) {
            // The key is a separate string made before the record is moved from. A record without
            // a detail goes under an empty key, and a second record for the same path would be
            // dropped.
            byPath.emplace(record.subject.detail.value_or(""), std::move(record));
        }
        return byPath;
    }

    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    std::shared_ptr<RepositorySession> session;

private:
    std::optional<std::string> previous_;
};

TEST_F(TrashTest, MovesEachFileWithItsTrashRecordAndKeepsItsReceiptInItsArtifact) {
    open();
    const WorkingCopyFilesResult result =
        session->performWorkingCopyFileAction(preview({"a.txt", "dir/b.txt"}));

    // ASSERT, because the rows are indexed right after this.
    ASSERT_EQ(result.rows.size(), 2u);
    const std::string root = repository.path().native();
    // The Trash is flat: "dir/b.txt" arrives as "files/b.txt", and only its record in "info" still
    // says which folder it came from.
    for (const auto& [row, name, content] :
         {std::tuple{result.rows[0], "a.txt", "alpha\n"}, std::tuple{result.rows[1], "b.txt", "beta\n"}}) {
        EXPECT_EQ(row.outcome, WorkingCopyFileOutcome::completed()) << name;
        ASSERT_TRUE(row.trashURL) << name;
        EXPECT_EQ(row.trashURL->path(), (trash() / "files" / name).native());
        EXPECT_EQ(contentOf(row.trashURL->path()), content);
        const std::string info = contentOf(trash() / "info" / (std::string(name) + ".trashinfo"));
        EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + root + "/")) << info;
    }
    EXPECT_FALSE(fs::exists(repository.path() / "a.txt"));
    EXPECT_FALSE(fs::exists(repository.path() / "dir" / "b.txt"));
    // The file that was not selected stays in place.
    EXPECT_TRUE(fs::exists(repository.path() / "c.txt"));

    const auto records = activities();
    ASSERT_EQ(records.size(), 2u);
    const RepositoryActivityRecord& a = records.at("a.txt");
    EXPECT_EQ(a.subject.title, "Move File to Trash");
    EXPECT_EQ(a.kind, RepositoryActivityKind::workingCopy);
    EXPECT_EQ(a.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(a.beforeObjectID, GitObjectID{repository.headObjectID()});
    ASSERT_TRUE(a.correlationID);
    // Files moved by one action share a correlation ID, which ties their separate records
    // together.
    EXPECT_EQ(a.correlationID, records.at("dir/b.txt").correlationID);
    ASSERT_TRUE(a.recovery);
    EXPECT_EQ(a.recovery->id, a.id);
    EXPECT_EQ(a.recovery->kind, RecoveryArtifactKind::untrackedTrash);
    // The artifact's folder is named after the activity's ID, so a record leads straight to its
    // backup.
    const fs::path artifact = recoveryFolder() / a.id.text();
    EXPECT_EQ(contentOf(artifact / "original-file"), "alpha\n");
    // The path is stored as byte values, which also works for names that are not valid text:
    // "a.txt" is 97 for "a", 46 for ".", then 116, 120, 116 for "txt".
    EXPECT_EQ(contentOf(artifact / "original-path.json"), R"({"bytes":[97,46,116,120,116]})");
    // The receipt is a JSON string, hence the quotes around the URL.
    EXPECT_EQ(contentOf(artifact / "trash-receipt.json"), "\"" + result.rows[0].trashURL->text() + "\"");
    ASSERT_EQ(a.recovery->components.size(), 3u);
    EXPECT_EQ(a.recovery->components[2].kind, RecoveryArtifactComponentKind::trashItem);
    EXPECT_EQ(contentOf(artifact / "manifest.json"), a.recovery->storedText());
    const RecoveryArtifactCatalog catalog(recoveryFolder(), 30);
    // Evaluated at the artifact's own creation time, so its age is zero and cannot make it
    // unavailable.
    EXPECT_EQ(
        catalog.evaluateAvailability(*a.recovery, Date{a.recovery->createdAt.secondsSince2001}).availability,
        RecoveryArtifactAvailability::available);
}

TEST_F(TrashTest, FileEditedAfterItsBackupStopsTheBatchAndKeepsTheRest) {
    bool edited = false;
    open(std::make_shared<HookedTrash>([&] {
        // The hook runs after each move, but the edit happens only after the first one, when
        // "a.txt" is gone and "dir/b.txt" is next.
        if (!edited) {
            edited = true;
            repository.writeFile("dir/b.txt", "beta, edited by another program\n");
        }
    }));
    const WorkingCopyFilesResult result =
        session->performWorkingCopyFileAction(preview({"a.txt", "dir/b.txt", "c.txt"}));

    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0].outcome, WorkingCopyFileOutcome::completed());
    // The edit is noticed before the second file is moved. It fails, and "c.txt" is not tried
    // although nothing happened to it.
    EXPECT_EQ(result.rows[1].outcome, WorkingCopyFileOutcome::failed(
                                          "This file or the repository changed. Remaining files were kept."));
    EXPECT_FALSE(result.rows[1].trashURL);
    EXPECT_EQ(result.rows[2].outcome,
              WorkingCopyFileOutcome::notAttempted("Stopped before this file was moved."));
    EXPECT_EQ(repository.readFile("dir/b.txt"), "beta, edited by another program\n");
    EXPECT_EQ(repository.readFile("c.txt"), "gamma\n");

    const auto records = activities();
    // The journal mirrors the rows: completed, failed and not attempted become completed, failed
    // and aborted.
    EXPECT_EQ(records.at("a.txt").outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(records.at("dir/b.txt").outcome, RepositoryActivityOutcome::failed);
    EXPECT_EQ(records.at("dir/b.txt").diagnostics, "Move to Trash was not fully confirmed.");
    EXPECT_EQ(records.at("c.txt").outcome, RepositoryActivityOutcome::aborted);
    EXPECT_EQ(records.at("c.txt").diagnostics, "This file was not moved.");
    // The later files keep their backups all the same.
    EXPECT_EQ(contentOf(recoveryFolder() / records.at("c.txt").id.text() / "original-file"), "gamma\n");
}

// Replaces the folder with a link to one outside the repository that holds a file of the same
// name. Following the path by name would then trash the outside file.
TEST_F(TrashTest, FolderSwappedForALinkAfterTheChecksDoesNotRedirectTheMove) {
    const fs::path outside = repository.temporaryFolder() / "outside";
    fs::create_directories(outside);
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the session opens.
    std::ofstream(outside / "b.txt") << "not in the repository\n";
    open();
    // Taken while "dir" is still a real folder, so the preview itself is valid.
    const WorkingCopyFilePreview reviewed = preview({"dir/b.txt"});
    // The scope is the last thing asked before the first move: the folder becomes a link right then.
    bool swapped = false;
    const WorkingCopyActionScope scope{
        .expectedStatus = std::nullopt, .isCurrent = [&] {
            // The callback may be asked more than once; a second rename would move the link aside
            // and spoil the setup.
            if (!swapped) {
                swapped = true;
                // The real folder has to go first, since the link takes over its name.
                fs::rename(repository.path() / "dir", repository.temporaryFolder() / "dir-aside");
                fs::create_directory_symlink(outside, repository.path() / "dir");
            }
            // The scope still claims to be current, so it is not what stops the move.
            return true;
        }};

    const WorkingCopyFilesResult result = session->performWorkingCopyFileAction(reviewed, scope);

    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_TRUE(swapped);
    // The outcome is unknown and not failed: the session reports that it could not confirm the
    // move.
    EXPECT_EQ(result.rows[0].outcome,
              WorkingCopyFileOutcome::unknown(std::string(WorkingCopyFileOutcome::moveNotConfirmedMessage)));
    EXPECT_FALSE(result.rows[0].trashURL);
    // Neither file was touched: the outside one keeps its content, nothing reached the Trash, and
    // the original is intact in the folder moved aside.
    EXPECT_EQ(contentOf(outside / "b.txt"), "not in the repository\n");
    EXPECT_FALSE(fs::exists(trash() / "files" / "b.txt"));
    EXPECT_EQ(contentOf(repository.temporaryFolder() / "dir-aside" / "b.txt"), "beta\n");
}

} // namespace trash_tests
} // namespace vandrel
