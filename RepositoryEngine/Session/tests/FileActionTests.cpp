/*
 * Drives a repository session against a real temporary Git repository and checks how it stages,
 * unstages, discards and prepares to trash chosen files. The path has two steps: a review turns
 * names and an action into a preview, or refuses, and performing that preview gives one result row
 * per target. Fixture holds the repository, journal, coordinator and session together, and its
 * executor counts requests and can hold one so that a test can change files at a known moment.
 * Setup commands go to the repository directly, outside those counts. Results are judged from the
 * returned rows, Git's own status output, the journal and the recovery artifacts.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {
namespace file_action_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Action = WorkingCopyFileAction;
using Outcome = WorkingCopyFileOutcome;
namespace fs = std::filesystem;

// Keeps the order and any duplicates of the names, which the review cases rely on. Names are taken
// as raw bytes, so one that is not valid UTF-8 can be passed as well.
std::vector<RepositoryPath> pathsOf(const std::vector<std::string>& names) {
    std::vector<RepositoryPath> paths;
    for (const std::string& name : names) {
        paths.push_back(RepositoryPath::fromBytes(name));
    }
    return paths;
}

// The sentence of the session's own refusal thrown by `call`, checked to be a refusal (no exit status,
// the status read as its request); a description of anything else thrown.
std::string refusalOf(const std::function<void()>& call) {
    // The outcome comes back as text instead of failing here, so an EXPECT_EQ at the caller prints
    // what really happened beside the expected sentence.
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        // The request is compared as well as the exit status, so a failure that names another
        // request, such as a command or an index read, does not pass for a refusal of the session
        // itself.
        if (failure.exitCode || failure.request != GitRequest::status(false)) {
            return "not a refusal: " + failure.message;
        }
        return failure.message;
    } catch (const std::exception& other) {
        return std::string("other error: ") + other.what();
    }
    return "nothing thrown";
}

// A repository with one commit, a journal to read back and a session with a coordinator of its own.
struct Fixture {
    // The session gets this as a raw pointer. Members are destroyed in reverse order of
    // declaration, so keeping it above the session makes it outlive the session's last use by the
    // fixture.
    std::unique_ptr<RepositoryMutationCoordinator> coordinator =
        std::make_unique<RepositoryMutationCoordinator>();
    // One journal serves all sessions the fixture opens, so entries written before a reopening can
    // still be read after it.
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(500);
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;

    // Without a commit the repository has no HEAD to resolve, which the unstage test needs. The
    // session is opened after the commit, so it starts on the finished state.
    explicit Fixture(bool withCommit = true) {
        if (withCommit) {
            repository.commitFile("README", "first\n", "First");
        }
        open();
    }
    // This body runs before the members are destroyed, so the session is closed while its
    // repository folder, executor and coordinator still exist.
    ~Fixture() { session->close(); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // A new session on the repository; the recovery folder is "Recovery" in the temporary folder unless
    // the dependencies name one.
    void open(RepositorySession::Dependencies dependencies = {},
              const GitBackendDescriptor& backend = systemGitBackend()) {
        // The old session is closed first because both use the same coordinator and journal.
        if (session) {
            session->close();
        }
        // A new executor comes with each opening, so run counts from before a reopening are not
        // carried over, nor is a hold set on the earlier executor.
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        dependencies.executor = executor;
        dependencies.journal = journal;
        dependencies.mutationCoordinator = coordinator.get();
        // A folder named by the caller is kept, while executor, journal and coordinator are
        // replaced whatever the caller passed. artifactCount() looks in the default folder, so it
        // does not see artifacts stored elsewhere.
        if (!dependencies.recoveryFolder) {
            dependencies.recoveryFolder = recoveryFolder();
        }
        session = RepositorySession::make(urlOf(repository.path()), backend, std::move(dependencies));
    }

    fs::path recoveryFolder() const { return repository.temporaryFolder() / "Recovery"; }

    // Commits each file with its contents.
    void commitFiles(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> names;
        // All files are written before one stage and one commit, so the whole list lands in a
        // single commit. Anything already in the index goes into it too.
        for (const auto& [name, contents] : files) {
            repository.writeFile(name, contents);
            names.push_back(name);
        }
        repository.stage(names);
        (void)repository.commit("Files");
    }

    WorkingCopyFilePreview review(const std::vector<std::string>& names, Action action) const {
        return session->previewWorkingCopyFileAction(pathsOf(names), action);
    }

    // What Git shows for the paths, one "XY path" line each, in Git's order.
    std::string porcelain() const {
        return repository.git(
            {"-c", "core.quotePath=false", "status", "--porcelain=v1", "--untracked-files=all"});
    }

    std::vector<OperationJournalEntry> entries() const { return journal->legacyEntries(); }

    // The stored bytes of the artifact's component with that file name.
    std::string component(const RecoveryArtifactManifest& manifest, std::string_view fileName) const {
        // Needs a session that has a recovery root, since the value is dereferenced without a
        // check. Tests call this after a discard has recorded an artifact.
        const RecoveryArtifactCatalog catalog(*session->recoveryRoot(),
                                              RecoveryArtifactCatalog::defaultRetentionDays);
        for (const RecoveryArtifactComponent& each : manifest.components) {
            // The slash in front makes the whole last path component match:
            // "tracked-worktree.patch" is not found in a path ending "old-tracked-worktree.patch".
            // The first match wins.
            if (each.relativePath.ends_with("/" + std::string(fileName))) {
                std::ifstream in(catalog.componentURL(each), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        // A missing component marks the test as failed but lets it go on with empty bytes, so a
        // later step that applies the patch may fail too.
        ADD_FAILURE() << "no component " << fileName;
        return {};
    }

    // The number of artifact folders in the recovery folder.
    std::size_t artifactCount() const {
        // The folder may not exist before the first backup. Iterating a missing folder would
        // throw, so it counts as no artifacts.
        if (!fs::exists(recoveryFolder())) {
            return 0;
        }
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(recoveryFolder())) {
            count += entry.is_directory() ? 1 : 0;
        }
        return count;
    }
};

// Builds the result expected when every target succeeds: one row per target, in the preview's
// order, without a trash URL. Comparing with == therefore checks order and paths as well as
// outcomes.
WorkingCopyFilesResult allCompleted(const WorkingCopyFilePreview& preview) {
    WorkingCopyFilesResult result;
    for (const WorkingCopyFileTarget& target : preview.targets) {
        result.rows.push_back(
            {.path = target.change.path, .outcome = Outcome::completed(), .trashURL = std::nullopt});
    }
    return result;
}

// ---- review ----

TEST(FileActionTests, ReviewAcceptsOnlyBatchesTheActionCanTakeWhole) {
    // The setup gives each name one kind of state: README is unchanged, modified.txt and
    // deleted.txt differ only in the working copy, staged.txt only in the index, old.txt is a
    // staged rename to new.txt, and two files are untracked, one with a name that is not UTF-8.
    Fixture fixture;
    fixture.commitFiles(
        {{"modified.txt", "m\n"}, {"staged.txt", "s\n"}, {"deleted.txt", "d\n"}, {"old.txt", "o\n"}});
    fs::create_symlink("README", fixture.repository.path() / "link");
    fixture.repository.stage({"link"});
    (void)fixture.repository.commit("Link");
    fixture.repository.writeFile("modified.txt", "m2\n");
    fixture.repository.writeFile("staged.txt", "s2\n");
    fixture.repository.stage({"staged.txt"});
    fixture.repository.removeFile("deleted.txt");
    (void)fixture.repository.git({"mv", "old.txt", "new.txt"});
    fixture.repository.writeFile("untracked.txt", "u\n");
    fixture.repository.writeFile("bad\xff.txt", "b\n");
    // The link is pointed at another target so that it shows up as changed. Left as committed it
    // would be refused as a stale selection, like README, and the refusal of its index entry would
    // not be reached.
    fs::remove(fixture.repository.path() / "link");
    fs::create_symlink("modified.txt", fixture.repository.path() / "link");

    const std::string distinct(RepositorySession::distinctFileOccurrencesMessage);
    const std::string stale(RepositorySession::staleFileSelectionMessage);
    const std::string section(RepositorySession::fileActionSectionMessage);
    // One unsuitable path refuses the whole batch. untracked.txt can be staged alone, but together
    // with staged.txt, which has nothing left to stage, the pair gets the section message.
    // Likewise modified.txt cannot be discarded along with the unchanged README.
    const struct {
        std::vector<std::string> paths;
        Action action;
        std::string refusal; // empty: reviewed
    } cases[] = {
        {{}, Action::stage, distinct},
        {{"modified.txt", "modified.txt"}, Action::stage, distinct},
        {{"README"}, Action::stage, stale},
        {{"new.txt"}, Action::stage, stale},
        {{"modified.txt", "README"}, Action::discard, stale},
        {{"untracked.txt"}, Action::discard, section},
        {{"deleted.txt"}, Action::moveToTrash, section},
        {{"modified.txt"}, Action::unstage, section},
        {{"link"}, Action::stage, std::string(RepositorySession::unsupportedFileIndexEntryMessage)},
        {{"bad\xff.txt"}, Action::moveToTrash, std::string(RepositorySession::exactTrashPathsMessage)},
        {{"untracked.txt"}, Action::stage, ""},
        {{"untracked.txt"}, Action::moveToTrash, ""},
        {{"deleted.txt"}, Action::discard, ""},
        {{"staged.txt"}, Action::unstage, ""},
        {{"staged.txt", "untracked.txt"}, Action::stage, section},
        {{"modified.txt", "untracked.txt", "deleted.txt"}, Action::stage, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message()
                     << rawValue(each.action) << " of " << each.paths.size() << " paths");
        // Empty and duplicate lists must be refused from the request alone, so the run count may
        // not move. The other refusals depend on what Git reports and are not held to that.
        const std::size_t runsBefore = fixture.executor->totalRunCount();
        if (!each.refusal.empty()) {
            EXPECT_EQ(refusalOf([&] { (void)fixture.review(each.paths, each.action); }), each.refusal);
            if (each.refusal == distinct) {
                EXPECT_EQ(fixture.executor->totalRunCount(), runsBefore);
            }
            continue;
        }
        const WorkingCopyFilePreview preview = fixture.review(each.paths, each.action);
        EXPECT_TRUE(preview.matchesRequest(each.action, pathsOf(each.paths)));
        // Reviewing the same state again gives the same token.
        EXPECT_EQ(fixture.review(each.paths, each.action), preview);
    }

    // Targets follow the order of the request, not Git's order, so the positions 0, 1 and 2 below
    // are modified, untracked and deleted.
    const WorkingCopyFilePreview preview =
        fixture.review({"modified.txt", "untracked.txt", "deleted.txt"}, Action::stage);
    EXPECT_EQ(preview.canonicalRepositoryPath, fixture.repository.path().native());
    EXPECT_EQ(preview.expectedHEAD.objectID, GitObjectID{fixture.repository.headObjectID()});
    EXPECT_FALSE(preview.expectedOperation);
    // std::tie builds a tuple of references, so the three names refer to the targets inside the
    // preview and copy nothing.
    const auto& [modified, untracked, deleted] =
        std::tie(preview.targets.at(0), preview.targets.at(1), preview.targets.at(2));
    // Stage 0 is the entry of a path without conflict. Its object is the one in the index, holding
    // "m\n", although the file on disk already says "m2\n".
    EXPECT_EQ(modified.indexEntries,
              (std::vector<ConflictIndexEntry>{
                  {.stage = 0,
                   .mode = "100644",
                   .objectID = GitObjectID{fixture.repository.revParse(":modified.txt")}}}));
    EXPECT_TRUE(modified.worktreeVersion);
    // The two sides are recorded separately: an untracked file has a working copy version and no
    // index entry, and a deleted one has an index entry and no working copy version.
    EXPECT_TRUE(untracked.indexEntries.empty());
    EXPECT_EQ(untracked.change.worktreeStatus, GitDeltaStatus::untracked);
    EXPECT_TRUE(untracked.worktreeVersion);
    EXPECT_EQ(deleted.indexEntries.size(), 1u);
    EXPECT_FALSE(deleted.worktreeVersion);
}

TEST(FileActionTests, ReviewDuringAStoppedMergeRefusesDiscardAndTrashButReviewsStaging) {
    Fixture fixture;
    // Both branches change conflict.txt from the same base, so the merge stops there. free.txt is
    // equal on both sides, which leaves it outside the merge and free for an ordinary edit.
    fixture.commitFiles({{"conflict.txt", "base\n"}, {"free.txt", "free\n"}});
    fixture.repository.createBranch("other");
    fixture.repository.checkout("other");
    (void)fixture.repository.commitFile("conflict.txt", "theirs\n", "Theirs");
    fixture.repository.checkout("main");
    (void)fixture.repository.commitFile("conflict.txt", "ours\n", "Ours");
    // The merge is meant to fail, hence tryGit. If it went through, no operation would be in
    // progress and the checks below would test nothing.
    ASSERT_FALSE(fixture.repository.tryGit({"merge", "other"}).succeeded());
    fixture.repository.writeFile("free.txt", "edited\n");

    const std::string active(WorkingCopyFilePreview::activeOperationMessage);
    EXPECT_EQ(refusalOf([&] { (void)fixture.review({"free.txt"}, Action::discard); }), active);
    EXPECT_EQ(refusalOf([&] { (void)fixture.review({"free.txt"}, Action::moveToTrash); }), active);
    // Staging is allowed during a merge, but not for the conflicted path, which is refused as a
    // stale selection and not with the active operation message.
    EXPECT_EQ(refusalOf([&] { (void)fixture.review({"conflict.txt"}, Action::stage); }),
              RepositorySession::staleFileSelectionMessage);
    const WorkingCopyFilePreview preview = fixture.review({"free.txt"}, Action::stage);
    EXPECT_TRUE(preview.expectedOperation);
}

TEST(FileActionTests, UnstagingNeedsAHeadCommitWhileStagingDoesNot) {
    // Staging writes the index from the file and needs no commit. Unstaging puts back the entry
    // from HEAD, and here there is none, even though a.txt is plainly staged by then.
    Fixture fixture(/*withCommit=*/false);
    fixture.repository.writeFile("a.txt", "a\n");
    EXPECT_NO_THROW((void)fixture.review({"a.txt"}, Action::stage));
    fixture.repository.stage({"a.txt"});
    EXPECT_EQ(refusalOf([&] { (void)fixture.review({"a.txt"}, Action::unstage); }),
              RepositorySession::batchUnstageNeedsHEADMessage);
}

TEST(FileActionTests, ReviewRefusesWhenTheStatusMovesWhileTheFilesAreRead) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    fixture.repository.writeFile("a.txt", "a2\n");
    // A review of one path reads that path's index entry after it has read the status. Holding it
    // there opens a gap in which the repository can change under the review.
    fixture.executor->holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::workingCopyIndex;
    });
    auto review = std::async(std::launch::async, [&] { return fixture.review({"a.txt"}, Action::stage); });
    // The write must wait for the hold. Made earlier, it could land before the first status read,
    // and the review would see one steady state and succeed.
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    // b.txt is not part of the selection. The review is refused all the same, because the status
    // as a whole has to stay the same, not just the reviewed path.
    fixture.repository.writeFile("b.txt", "b2\n");
    fixture.executor->release();
    EXPECT_EQ(refusalOf([&] { (void)review.get(); }),
              RepositorySession::selectionChangedWhilePreparingMessage);
}

TEST(FileActionTests, LargeBatchReadsTheIndexOnceAndGivesEachPathWhatItsOwnReadWould) {
    Fixture fixture;
    // In byte order '-' comes before '.' and '.' before '/', so the index lists a-, a.txt, a/b,
    // the reverse of the request. Entries matched by position instead of by path would end up on
    // the wrong targets.
    std::vector<std::pair<std::string, std::string>> files{{"a/b", "b\n"}, {"a.txt", "a\n"}, {"a-", "-\n"}};
    // Adding as many files as the threshold to the three above puts the batch past it, whatever
    // the threshold is set to.
    for (std::size_t index = 0; index < RepositorySession::wholeIndexReadThreshold; ++index) {
        files.emplace_back("f" + std::to_string(index), "f\n");
    }
    fixture.commitFiles(files);
    std::vector<std::string> names;
    for (const auto& [name, contents] : files) {
        fixture.repository.writeFile(name, contents + "more\n");
        names.push_back(name);
    }
    (void)fixture.repository.git({"update-index", "--chmod=+x", "a.txt"});

    // The read of the whole index is counted under the stashOperation case. Both counts are taken
    // just before the review, so the differences belong to this batch: one whole read and no read
    // by path.
    const std::size_t wholeReads = fixture.executor->runCount(GitRequest::Case::stashOperation);
    const std::size_t pathReads = fixture.executor->runCount(GitRequest::Case::workingCopyIndex);
    const WorkingCopyFilePreview batch = fixture.review(names, Action::stage);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::stashOperation), wholeReads + 1);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::workingCopyIndex), pathReads);
    ASSERT_EQ(batch.targets.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        // The single review goes below the threshold and reads by path, so this compares the two
        // ways of reading target by target.
        EXPECT_EQ(batch.targets[index], fixture.review({names[index]}, Action::stage).targets.at(0));
    }
    // a.txt is at position 1 and had its mode changed in the index alone, so the mode must come
    // from the index entry and not from a default.
    EXPECT_EQ(batch.targets.at(1).indexEntries.at(0).mode, "100755");

    // A file where the index holds a folder: the read of the path lists the folder's entry, which the
    // runner refuses, and so does the batch.
    fs::remove_all(fixture.repository.path() / "a");
    fixture.repository.writeFile("a", "file now\n");
    // a/b leaves the list and a joins it, so the batch keeps its size and still reads the index
    // whole.
    std::erase(names, "a/b");
    names.push_back("a");
    // Returns the failing request together with its message, as both have to agree between the two
    // reviews. If nothing is thrown the test is marked failed and a placeholder pair is returned.
    const auto failureOf = [&](const std::vector<std::string>& reviewed) {
        try {
            (void)fixture.review(reviewed, Action::stage);
        } catch (const GitCommandFailure& failure) {
            return std::pair{failure.request, failure.message};
        }
        ADD_FAILURE() << "reviewed";
        return std::pair{GitRequest::status(false), std::string()};
    };
    const auto single = failureOf({"a"});
    EXPECT_EQ(single.first, GitRequest::workingCopyIndex(RepositoryPath::fromBytes("a")));
    // The batch must report the failure as the read of the path a, just as the single review does,
    // although it started from the whole index.
    EXPECT_EQ(failureOf(names), single);
}

// ---- execution ----

TEST(FileActionTests, StageUnstageAndDiscardReachTheRequestedStateOneJournalEntryEach) {
    Fixture fixture;
    fixture.commitFiles({{"m.txt", "m\n"}, {"d.txt", "d\n"}, {"s.txt", "s\n"}});
    const GitObjectID head{fixture.repository.headObjectID()};
    // The cases build on each other and must stay in this order. The first one changes the files
    // and stages them, the second takes the same three out of the index, and the third discards
    // the two tracked edits and leaves u.txt untracked.
    const struct {
        Action action;
        std::function<void()> prepare;
        std::vector<std::string> paths;
        std::string porcelainAfter;
    } cases[] = {
        {Action::stage,
         [&] {
             fixture.repository.writeFile("m.txt", "m2\n");
             fixture.repository.removeFile("d.txt");
             fixture.repository.writeFile("u.txt", "u\n");
         },
         {"m.txt", "u.txt", "d.txt"},
         "D  d.txt\nM  m.txt\nA  u.txt\n"},
        // A new file leaves the index and becomes untracked.
        {Action::unstage, [] {}, {"u.txt", "d.txt", "m.txt"}, " D d.txt\n M m.txt\n?? u.txt\n"},
        {Action::discard, [] {}, {"d.txt", "m.txt"}, "?? u.txt\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(rawValue(each.action));
        each.prepare();
        const WorkingCopyFilePreview preview = fixture.review(each.paths, each.action);
        EXPECT_EQ(fixture.session->performWorkingCopyFileAction(preview), allCompleted(preview));
        EXPECT_EQ(fixture.porcelain(), each.porcelainAfter);
        // The session's snapshot was refreshed before the answer came.
        EXPECT_EQ(fixture.session->currentSnapshot().status, fixture.session->readMergeState().status);

        // The newest entry is last. Together with the count of three after the loop, this shows
        // that one action adds exactly one entry.
        const OperationJournalEntry entry = fixture.entries().back();
        const std::vector<RepositoryPath> paths = pathsOf(each.paths);
        // Whatever is neither stage nor unstage is taken as a discard here, so a case with a
        // further action needs its own branch.
        const RepositoryCommand command = each.action == Action::stage ? RepositoryCommand::stage(paths)
                                          : each.action == Action::unstage
                                              ? RepositoryCommand::unstage(paths)
                                              : RepositoryCommand::discard(paths);
        EXPECT_EQ(entry.command, command);
        EXPECT_EQ(entry.originalHEAD, head);
        EXPECT_EQ(entry.outcome, OperationJournalOutcome::completed);
        EXPECT_TRUE(entry.finishedAt);
        EXPECT_FALSE(entry.sanitizedDiagnostics);
        EXPECT_EQ(entry.recoveryArtifact.has_value(), each.action == Action::discard);
    }
    EXPECT_EQ(fixture.entries().size(), 3u);
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);

    // The discard's backup gives the edits back.
    const OperationJournalEntry discard = fixture.entries().back();
    // Must stop the test when empty, as the artifact is dereferenced right after. The artifact
    // carries the id of its journal entry, which ties the two together.
    ASSERT_TRUE(discard.recoveryArtifact);
    EXPECT_EQ(discard.recoveryArtifact->id, discard.id);
    EXPECT_EQ(discard.recoveryArtifact->kind, RecoveryArtifactKind::trackedDiscard);
    // Kept out of the working copy, where it would appear as one more untracked file in the status
    // compared below.
    const fs::path patch = fixture.repository.temporaryFolder() / "discarded.patch";
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before git apply reads it.
    std::ofstream(patch, std::ios::binary)
        << fixture.component(*discard.recoveryArtifact, "tracked-worktree.patch");
    (void)fixture.repository.git({"apply", patch.native()});
    // Applying the patch touches the files and not the index, so the edit and the deletion come
    // back unstaged, exactly as they were before the discard.
    EXPECT_EQ(fixture.porcelain(), " D d.txt\n M m.txt\n?? u.txt\n");
}

// git apply drops one leading folder from the paths in a patch, normally the a/ or b/ prefix. With
// diff.noprefix taking effect the patch would name plain src/a.c, which apply would shorten to
// a.c, so the backup has to carry prefixes despite the setting.
TEST(FileActionTests, DiscardBackupAppliesToTheSameFileWhateverTheUsersDiffPrefixes) {
    Fixture fixture;
    fixture.commitFiles({{"src/a.c", "int a;\n"}});
    (void)fixture.repository.git({"config", "diff.noprefix", "true"});
    fixture.repository.writeFile("src/a.c", "int a = 1;\n");

    const WorkingCopyFilePreview preview = fixture.review({"src/a.c"}, Action::discard);
    ASSERT_EQ(fixture.session->performWorkingCopyFileAction(preview), allCompleted(preview));
    ASSERT_EQ(fixture.repository.readFile("src/a.c"), "int a;\n");

    const fs::path patch = fixture.repository.temporaryFolder() / "discarded.patch";
    std::ofstream(patch, std::ios::binary)
        << fixture.component(*fixture.entries().back().recoveryArtifact, "tracked-worktree.patch");
    const testing::ProcessResult applied = fixture.repository.tryGit({"apply", patch.native()});
    EXPECT_TRUE(applied.succeeded()) << applied.standardError;
    EXPECT_EQ(fixture.repository.readFile("src/a.c"), "int a = 1;\n");
    EXPECT_FALSE(fs::exists(fixture.repository.path() / "a.c"));
}

TEST(FileActionTests, AFileEditedAfterTheReviewStopsTheBatchBeforeAnyJournalEntry) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}});

    // Edited again after the review: the same status entry, other contents.
    fixture.repository.writeFile("a.txt", "a2\n");
    const WorkingCopyFilePreview staging = fixture.review({"a.txt"}, Action::stage);
    // Both versions show as " M a.txt", so comparing status alone would miss this edit. It is
    // found because the preview also holds the version of the file's contents.
    fixture.repository.writeFile("a.txt", "a3\n");
    EXPECT_EQ(refusalOf([&] { (void)fixture.session->performWorkingCopyFileAction(staging); }),
              WorkingCopyFilePreview::changedMessage);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0u);
    EXPECT_EQ(fixture.porcelain(), " M a.txt\n");

    // Edited while the discard's backup is read: the backup stays, the file keeps the edit.
    const WorkingCopyFilePreview discarding = fixture.review({"a.txt"}, Action::discard);
    // Holds the discard while it reads the patch for its backup, after its first checks and before
    // the restore. The edit made in this gap must be noticed by a later check, or a4 would be
    // overwritten without being in the backup.
    fixture.executor->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::recoveryPatch; });
    auto discard = std::async(std::launch::async,
                              [&] { return fixture.session->performWorkingCopyFileAction(discarding); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.repository.writeFile("a.txt", "a4\n");
    fixture.executor->release();
    EXPECT_EQ(refusalOf([&] { (void)discard.get(); }), WorkingCopyFilePreview::changedMessage);
    EXPECT_EQ(fixture.repository.readFile("a.txt"), "a4\n");
    EXPECT_EQ(fixture.artifactCount(), 1u);

    // Covers both attempts: no command reached Git and no entry was begun, even though the second
    // attempt had already stored an artifact. The session must also not be left marked as
    // executing.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0u);
    EXPECT_TRUE(fixture.entries().empty());
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

TEST(FileActionTests, AScopeNoLongerCurrentAbortsTheBegunJournalEntry) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}});
    fixture.repository.writeFile("a.txt", "a2\n");
    const WorkingCopyFilePreview preview = fixture.review({"a.txt"}, Action::stage);
    const WorkingCopyActionScope scope{.expectedStatus = std::nullopt, .isCurrent = [] { return false; }};
    EXPECT_EQ(refusalOf([&] { (void)fixture.session->performWorkingCopyFileAction(preview, scope); }),
              RepositorySession::actionScopeNotCurrentMessage);
    // Unlike a file changed since the review, an outdated scope is found after the entry has been
    // begun. The entry is therefore closed as aborted with the refusal as its diagnostics, and
    // does not vanish or stay open.
    ASSERT_EQ(fixture.entries().size(), 1u);
    EXPECT_EQ(fixture.entries()[0].outcome, OperationJournalOutcome::aborted);
    EXPECT_EQ(fixture.entries()[0].sanitizedDiagnostics,
              std::string(RepositorySession::actionScopeNotCurrentMessage));
    EXPECT_EQ(fixture.porcelain(), " M a.txt\n");
}

TEST(FileActionTests, DiscardWithoutRecoveryStorageChangesNothing) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}});
    // A relative path is not accepted as recovery folder, so this session has nowhere to keep
    // backups. The review still succeeds, and the refusal comes when the discard is performed.
    fixture.open({.recoveryFolder = fs::path("not-absolute")});
    fixture.repository.writeFile("a.txt", "a2\n");
    const WorkingCopyFilePreview preview = fixture.review({"a.txt"}, Action::discard);
    // refusalOf() does not fit here: this failure names the discard command as its request, and
    // refusalOf() accepts just those that name the status read.
    try {
        (void)fixture.session->performWorkingCopyFileAction(preview);
        ADD_FAILURE() << "the discard ran";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, RepositorySession::recoveryStorageUnavailableMessage);
        EXPECT_EQ(failure.request, GitRequest::command(RepositoryCommand::discard(pathsOf({"a.txt"}))));
    }
    EXPECT_EQ(fixture.repository.readFile("a.txt"), "a2\n");
    EXPECT_TRUE(fixture.entries().empty());
}

// A `git` that runs the real one, except that `aroundRestore` runs in place of a restore (with "$git"
// the real one and "$marker" a file whose presence fails every later status read).
GitBackendDescriptor scriptedGit(const TemporaryRepository& repository, std::string_view aroundRestore) {
    const fs::path script = repository.temporaryFolder() / "scripted-git";
    const std::string git = systemGitBackend().executableURL.path();
    const fs::path marker = repository.temporaryFolder() / "restored";
    // All arguments are compared, so options in front of the subcommand do not matter, but a path
    // named exactly "restore" or "status" would match too. The replacement text has to end the
    // script itself, since otherwise the loop goes on and the real restore runs after it.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "git='" << git << "'\n"
                          << "marker='" << marker.native() << "'\n"
                          << "for argument in \"$@\"; do\n"
                          << "  if [ \"$argument\" = restore ]; then " << aroundRestore << "; fi\n"
                          << "  if [ \"$argument\" = status ] && [ -e \"$marker\" ]; then exit 128; fi\n"
                          << "done\n"
                          << "exec \"$git\" \"$@\"\n";
    // A newly written file is not executable, and the session could not start the script without
    // this.
    fs::permissions(script, fs::perms::owner_all);
    return GitBackendDescriptor::makeSystem(urlOf(script), {2, 39, 0}, false);
}

TEST(FileActionTests, AKilledOrUnverifiableRestoreStillGivesVerifiedRowsAndAFinishedEntry) {
    // In the first case the files are restored but the process dies, in the second it dies with
    // the files untouched, and in the third the restore succeeds but no status can be read
    // afterwards. That last script saves $? before touch, which would otherwise replace it.
    const struct {
        std::string name;
        std::string aroundRestore;
        std::function<bool(const Outcome&)> expectedRow;
        std::string contentsAfter;
    } cases[] = {
        {"killed after restoring", "\"$git\" \"$@\"; kill -KILL $$",
         [](const Outcome& row) {
             return row == Outcome::unknown(std::string(Outcome::successNotConfirmedMessage));
         },
         "a\n"},
        {"killed before restoring", "kill -KILL $$",
         [](const Outcome& row) {
             // The row must carry a message about the failure itself and not the general sentence
             // that the requested state was not reached.
             const auto* failed = std::get_if<Outcome::Failed>(&row.value);
             return failed && !failed->message.empty() &&
                    failed->message != Outcome::requestedStateNotReachedMessage;
         },
         "a2\n"},
        {"status unreadable after restoring", "\"$git\" \"$@\"; status=$?; touch \"$marker\"; exit $status",
         [](const Outcome& row) {
             return row == Outcome::unknown(std::string(Outcome::resultNotVerifiedMessage));
         },
         "a\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case needs a repository of its own: the marker stays in the temporary folder and
        // would make the status reads of a following case fail.
        Fixture fixture;
        fixture.commitFiles({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        fixture.open({}, scriptedGit(fixture.repository, each.aroundRestore));
        fixture.repository.writeFile("a.txt", "a2\n");
        fixture.repository.writeFile("b.txt", "b2\n");
        const WorkingCopyFilePreview preview = fixture.review({"a.txt", "b.txt"}, Action::discard);
        const WorkingCopyFilesResult result = fixture.session->performWorkingCopyFileAction(preview);
        // The loop below looks at outcomes alone, so this first makes sure that the rows belong to
        // the preview's targets.
        ASSERT_TRUE(result.followsTargets(preview));
        for (const WorkingCopyFileResult& row : result.rows) {
            EXPECT_TRUE(each.expectedRow(row.outcome)) << row.outcome.message().value_or("completed");
        }
        EXPECT_EQ(fixture.repository.readFile("a.txt"), each.contentsAfter);
        ASSERT_EQ(fixture.entries().size(), 1u);
        // The entry counts as failed even where the contents did reach the requested state,
        // because the session could not confirm it. All three cases share the same diagnostics,
        // and the details are in the rows.
        EXPECT_EQ(fixture.entries()[0].outcome, OperationJournalOutcome::failed);
        EXPECT_EQ(fixture.entries()[0].sanitizedDiagnostics,
                  std::string(RepositorySession::fileActionUnconfirmedDiagnostics));
        EXPECT_TRUE(fixture.entries()[0].finishedAt);
    }
}

TEST(FileActionTests, NamesWithSpacesDashesNewlinesAndNonUTF8BytesAreStagedAndDiscarded) {
    Fixture fixture;
    // One name could be split at its space, one taken for an option, one breaks output read line
    // by line, and one is not valid UTF-8.
    const std::vector<std::string> names{"with space.txt", "-leading.txt", "new\nline.txt",
                                         "bad\xff\xfe.txt"};
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : names) {
        files.emplace_back(name, "one\n");
    }
    fixture.commitFiles(files);
    for (const std::string& name : names) {
        fixture.repository.writeFile(name, "two\n");
    }
    const WorkingCopyFilePreview staging = fixture.review(names, Action::stage);
    EXPECT_EQ(fixture.session->performWorkingCopyFileAction(staging), allCompleted(staging));
    EXPECT_EQ(fixture.repository.git({"diff", "--name-only", "-z"}), "");
    std::vector<std::string> sorted = names;
    // Git lists paths in byte order, and std::string compares its characters as unsigned bytes, so
    // sorting gives the same order even for \xff.
    std::sort(sorted.begin(), sorted.end());
    std::string staged;
    for (const std::string& name : sorted) {
        // With -z each name is followed by a NUL and printed without quoting. The character '\0'
        // is appended here, since the literal "\0" would count as an empty string and add nothing.
        staged += name + '\0';
    }
    EXPECT_EQ(fixture.repository.git({"diff", "--cached", "--name-only", "-z"}), staged);

    // Now HEAD holds "one", the index "two" and the file "three". The discard must bring back
    // "two", which shows that it restores from the index and keeps what was staged.
    for (const std::string& name : names) {
        fixture.repository.writeFile(name, "three\n");
    }
    const WorkingCopyFilePreview discarding = fixture.review(names, Action::discard);
    EXPECT_EQ(fixture.session->performWorkingCopyFileAction(discarding), allCompleted(discarding));
    for (const std::string& name : names) {
        EXPECT_EQ(fixture.repository.readFile(name), "two\n");
    }
}

// ---- the queue ----

// A scope whose check waits until the test opens it, then answers `current`.
struct GatedScope {
    // A promise can be set once, so a gate serves a single check. A second call of isCurrent would
    // throw when it sets this again.
    std::promise<void> entered;
    std::promise<void> open;
    // Must stay below the promise it is made from, as members are initialised in order of
    // declaration.
    std::shared_future<void> opened = open.get_future().share();

    WorkingCopyActionScope scope(bool current) {
        // The check captures this, so the gate has to outlive the request that uses it. It reports
        // its arrival first and then blocks the calling thread until the test sets open.
        return {.expectedStatus = std::nullopt, .isCurrent = [this, current] {
                    entered.set_value();
                    opened.wait();
                    return current;
                }};
    }
};

TEST(FileActionTests, RequestsRunInRequestOrderAlsoWhenTheFirstFails) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    fixture.repository.writeFile("a.txt", "a2\n");
    fixture.repository.writeFile("b.txt", "b2\n");
    const WorkingCopyFilePreview first = fixture.review({"a.txt"}, Action::stage);
    const WorkingCopyFilePreview second = fixture.review({"b.txt"}, Action::stage);

    GatedScope gate;
    auto firstRequest = std::async(std::launch::async, [&] {
        return fixture.session->performWorkingCopyFileAction(first, gate.scope(false));
    });
    // Once the check has been entered the first request is surely at the head of the queue and has
    // begun its journal entry. Starting the second any sooner would leave their order to the
    // threads.
    gate.entered.get_future().wait();
    auto secondRequest =
        std::async(std::launch::async, [&] { return fixture.session->performWorkingCopyFileAction(second); });
    // The second request gives no sign of its own while it waits, so the test watches the
    // session's task count until both are registered.
    ASSERT_TRUE(eventually([&] {
        return fixture.session->inspect()
                   .reviewedWorkflowTaskCounts[RepositorySession::ReviewedWorkflow::workingCopyFiles] == 2;
    }));
    // Queued behind the first: nothing of it has run.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0u);
    EXPECT_EQ(fixture.entries().size(), 1u);

    gate.open.set_value();
    EXPECT_EQ(refusalOf([&] { (void)firstRequest.get(); }), RepositorySession::actionScopeNotCurrentMessage);
    // The second preview was made before the first request ran. It is still valid because the
    // aborted request left the repository as it was, and a failure ahead in the queue does not
    // spread to those behind.
    EXPECT_EQ(secondRequest.get(), allCompleted(second));
    const auto entries = fixture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome, OperationJournalOutcome::aborted);
    EXPECT_EQ(entries[1].outcome, OperationJournalOutcome::completed);
    EXPECT_EQ(fixture.porcelain(), " M a.txt\nM  b.txt\n");
}

TEST(FileActionTests, ClosingCancelsAQueuedRequestWithoutAJournalRecord) {
    Fixture fixture;
    fixture.commitFiles({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    fixture.repository.writeFile("a.txt", "a2\n");
    fixture.repository.writeFile("b.txt", "b2\n");
    const WorkingCopyFilePreview first = fixture.review({"a.txt"}, Action::stage);
    const WorkingCopyFilePreview second = fixture.review({"b.txt"}, Action::stage);

    GatedScope gate;
    auto firstRequest = std::async(std::launch::async, [&] {
        return fixture.session->performWorkingCopyFileAction(first, gate.scope(false));
    });
    gate.entered.get_future().wait();
    auto secondRequest =
        std::async(std::launch::async, [&] { return fixture.session->performWorkingCopyFileAction(second); });
    ASSERT_TRUE(eventually([&] {
        return fixture.session->inspect()
                   .reviewedWorkflowTaskCounts[RepositorySession::ReviewedWorkflow::workingCopyFiles] == 2;
    }));
    // Closing has to come before the gate opens, or the second request could start and finish
    // first. The fixture closes the same session again at the end, so close() must bear being
    // called twice.
    fixture.session->close();
    gate.open.set_value();
    // The running request still ends with its own refusal and an entry, while the waiting one ends
    // as cancelled before it has begun one.
    EXPECT_EQ(refusalOf([&] { (void)firstRequest.get(); }), RepositorySession::actionScopeNotCurrentMessage);
    EXPECT_THROW((void)secondRequest.get(), CancellationError);
    ASSERT_EQ(fixture.entries().size(), 1u);
    EXPECT_EQ(fixture.entries()[0].command, RepositoryCommand::stage(pathsOf({"a.txt"})));
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::command), 0u);
    // A request made after closing is cancelled as well, not just those that were already waiting.
    EXPECT_THROW((void)fixture.session->performWorkingCopyFileAction(second), CancellationError);
}

} // namespace file_action_tests
} // namespace vandrel
