/*
 * Runs stash creation against a real temporary Git repository and checks what it leaves in the
 * stash list, the working copy, the Trash, the recovery folder and the activity journal. A test
 * changes files, takes a preview of the selection, and hands that preview to the session, which
 * refuses it when the files have changed since. The fixture owns the shared state: the gated Git
 * runner, which can count or hold requests, a Trash that moves into a test folder, and the
 * journal. Other runners and Trash services are put in its place to kill Git during publication or
 * to refuse a move. The last tests call the planning and checking functions directly on handmade
 * values, with no repository.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

namespace vandrel {
namespace stash_create_tests {

using namespace session_testing;
using testing::TemporaryFolder;
using testing::TemporaryRepository;
using Disposition = StashCreateDisposition;
using Phase = StashRecoveryPhase;

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// A Trash that moves items into a folder of the test, and runs a hook after each move.
class FolderTrash final : public WorkingCopyTrashing {
public:
    // The folder is made up front because a rename does not create the parent folder of its
    // target.
    explicit FolderTrash(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }

    // Moves the item by renaming it, so a failed move throws before the hook runs or an address is
    // returned. The rename works only within one file system, so the folder must be on the same
    // one as the repository.
    FileURL trashItem(const std::filesystem::path& repositoryRoot,
                      const RepositoryPath& path) const override {
        // Items are named by a running number, "1", "2" and so on, so files of the same name from
        // different folders cannot replace each other. The original name is not kept.
        const std::filesystem::path target = folder_ / std::to_string(++count_);
        std::filesystem::rename(repositoryRoot / path.bytes, target);
        // The hook runs once the file is gone from the working copy and before the caller gets the
        // address, so an edit made in it falls between this move and the caller's next step.
        if (afterMove) {
            afterMove(count_);
        }
        return FileURL::fromPath(target.string()).value();
    }

    // Empty unless a test sets it, and given the number of moves so far, the current one included.
    // Set it before the creation starts.
    std::function<void(int)> afterMove;
    int count() const { return count_; }

private:
    std::filesystem::path folder_;
    // Mutable because moving an item is a const operation of the interface, and atomic so that the
    // count can be raised on one thread and read on another.
    mutable std::atomic<int> count_ = 0;
};

// Runs every request through the gated runner, except that the requests `replaced` picks run with the
// Git of `backend` instead.
class RedirectingExecutor final : public GitCommandExecuting {
public:
    RedirectingExecutor(std::shared_ptr<GitCommandExecuting> inner, GitBackendDescriptor backend,
                        std::function<bool(const GitRequest&)> replaced)
        : inner_(std::move(inner)), backend_(std::move(backend)), replaced_(std::move(replaced)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // Only the backend changes. The request still goes through the inner runner, so counting
        // and holding requests there keep working for the replaced ones too.
        return inner_->execute(request, repositoryURL, replaced_(request) ? backend_ : backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        // Event streams and history cursors keep the caller's backend. The predicate is asked only
        // for requests that are executed directly.
        return inner_->events(request, repositoryURL, backend);
    }
    std::unique_ptr<HistoryCursor> openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                     const std::optional<FileURL>& repositoryURL,
                                                     const GitBackendDescriptor& backend) override {
        return inner_->openHistoryCursor(scope, skip, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    GitBackendDescriptor backend_;
    std::function<bool(const GitRequest&)> replaced_;
};

// Tells whether the request is a stash operation of the type of `step`. The value passed serves
// only to name that type, its fields are not compared, and a request of another kind gives false.
bool isStashStep(const GitRequest& request, auto step) {
    const auto* stash = std::get_if<GitRequest::StashOperation>(&request.value());
    return stash != nullptr && std::holds_alternative<decltype(step)>(stash->operation.value);
}

// The order of the members matters. The Trash is built from the folder and the runner from the
// repository, so each must come after what it uses. Members are destroyed in reverse, so the
// session's pointer is released first and the folder outlives everything that refers to it.
struct StashFixture {
    TemporaryFolder folder{"vandrel-stash-create"};
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    std::shared_ptr<FolderTrash> trash = std::make_shared<FolderTrash>(folder.path() / "Trash");
    // Starts with one commit, so that HEAD exists and a cleaned README has known content to go
    // back to: "first" and a newline.
    TemporaryRepository repository = [] {
        TemporaryRepository made = TemporaryRepository::create();
        made.commitFile("README", "first\n", "First");
        return made;
    }();
    // Stays the gated runner even when a test wraps it, so a test can hold or count requests here
    // whichever runner the session was given.
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<RepositorySession> session;

    // `wrap` may put another runner around the gated one; `trashService` moves files in place of the
    // folder Trash.
    explicit StashFixture(
        const std::function<std::shared_ptr<GitCommandExecuting>(std::shared_ptr<GitCommandExecuting>)>&
            wrap = {},
        std::shared_ptr<const WorkingCopyTrashing> trashService = nullptr) {
        // Opened in the body, when the members the dependencies are taken from are all built. An
        // empty `wrap` gives the session the gated runner itself.
        session = openSessionOn(repository, wrap ? wrap(executor) : executor, dependencies(trashService));
    }

    // Collects what the session works with. A null `trashService` selects the folder Trash. With
    // another service the count of `trash` stays at zero, so such tests look at receipts instead.
    RepositorySession::Dependencies
    dependencies(std::shared_ptr<const WorkingCopyTrashing> trashService = nullptr) const {
        RepositorySession::Dependencies made;
        made.journal = journal;
        made.fileTrashService = trashService ? std::move(trashService) : trash;
        // The same folder that `readComponent` reads from. Changing one without the other leaves
        // every component unreadable.
        made.recoveryFolder = folder.path() / "Recovery";
        return made;
    }

    // Takes the preview that a later creation is checked against. Any change a test wants to count
    // as reviewed must be made before this call, and any change by another program after it.
    StashCreatePreview review(std::vector<RepositoryPath> paths, bool includeUntracked) const {
        return session->previewStashCreation(StashCreateScope::selectedFiles(std::move(paths)),
                                             includeUntracked);
    }

    // One subject for each entry, the newest stash first, and an empty list when there is no
    // stash.
    std::vector<std::string> stashSubjects() const {
        std::vector<std::string> subjects;
        std::istringstream lines(repository.git({"stash", "list", "--format=%s"}));
        for (std::string line; std::getline(lines, line);) {
            subjects.push_back(line);
        }
        return subjects;
    }
    // Git prints the commit itself and then its parents on one line, so the first word is dropped.
    // A stash that holds untracked files gives four words and so three parents: HEAD, the saved
    // index and the untracked files, in that order.
    std::vector<std::string> parentsOf(const std::string& commit) const {
        std::istringstream words(repository.git({"rev-list", "--parents", "-n", "1", commit}));
        std::vector<std::string> parents;
        for (std::string word; words >> word;) {
            parents.push_back(word);
        }
        parents.erase(parents.begin());
        return parents;
    }
    // Component paths are relative to the recovery folder. The bytes are read unchanged, and a
    // file that cannot be opened gives empty text, which then fails the comparison in the test.
    std::string readComponent(const RecoveryArtifactComponent& component) const {
        std::ifstream file(folder.path() / "Recovery" / component.relativePath, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    // Collects the checkpoints by number, from 0 up to the first number with no component, so the
    // result is in the order they were numbered wherever they stand in the manifest. With 0, 1 and
    // 3 present it returns two. The last one returned is the state a recovery would start from.
    std::vector<StashRecoveryCheckpoint> checkpoints(const RecoveryArtifactManifest& manifest) const {
        std::vector<StashRecoveryCheckpoint> found;
        for (std::size_t number = 0;; ++number) {
            const std::string name = "stash-checkpoint-" + std::to_string(number) + ".json";
            const auto component =
                std::find_if(manifest.components.begin(), manifest.components.end(),
                             [&](const RecoveryArtifactComponent& c) { return fileName(c) == name; });
            if (component == manifest.components.end()) {
                return found;
            }
            found.push_back(decodeJSONText<StashRecoveryCheckpoint>(readComponent(*component)));
        }
    }
    static std::string fileName(const RecoveryArtifactComponent& component) {
        return std::filesystem::path(component.relativePath).filename().string();
    }
    std::vector<RepositoryActivityRecord> activities() const {
        return journal->activityPage(ActivityQuery{}, std::nullopt, 100).records;
    }
    // Git's own count of loose and packed objects as text. The same text before and after a step
    // shows that the step added no object to the repository.
    std::string objectCount() const { return repository.git({"count-objects", "-v"}); }
};

// Points the user's data home, and so the system's Trash, into a folder beside the repository: on its
// file system, so the home Trash is the one used.
class DataHomeInside {
public:
    explicit DataHomeInside(const std::filesystem::path& folder) {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            // Copied before the variable is set, since setting it may invalidate the pointer that
            // was read.
            previous_ = previous;
        }
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHomeInside() {
        // A variable that was not set before is removed again, not left empty. The optional keeps
        // these two cases apart. The environment belongs to the whole process, so leaving it
        // changed would reach the tests that run later.
        previous_ ? ::setenv("XDG_DATA_HOME", previous_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    }
    // A copy would put the variable back a second time, perhaps while the first object still needs
    // its own value.
    DataHomeInside(const DataHomeInside&) = delete;
    DataHomeInside& operator=(const DataHomeInside&) = delete;

private:
    std::optional<std::string> previous_;
};

// The system's Trash, except that moving `refused` fails as a move the system refuses does: before
// anything moves.
class RefusingTrash final : public WorkingCopyTrashing {
public:
    explicit RefusingTrash(RepositoryPath refused) : refused_(std::move(refused)) {}

    FileURL trashItem(const std::filesystem::path& repositoryRoot,
                      const RepositoryPath& path) const override {
        if (path == refused_) {
            throw std::filesystem::filesystem_error("Could not move the item to the Trash",
                                                    repositoryRoot / path.bytes,
                                                    std::make_error_code(std::errc::permission_denied));
        }
        return system_.trashItem(repositoryRoot, path);
    }

private:
    RepositoryPath refused_;
    SystemWorkingCopyTrashService system_;
};

// Where each receipt of the artifact says its file went, by the file's path.
std::map<std::string, std::string> trashReceipts(const StashFixture& fixture,
                                                 const RecoveryArtifactManifest& manifest) {
    // Keyed by the path in the repository, so a test can see both which files were moved and where
    // each one is. A file that was never moved has no key, and of two receipts for one path the
    // first would be kept.
    std::map<std::string, std::string> places;
    for (const RecoveryArtifactComponent& component : manifest.components) {
        if (component.kind == RecoveryArtifactComponentKind::trashItem) {
            const auto receipt =
                decodeJSONText<RecoveryArtifactCatalog::Receipt>(fixture.readComponent(component));
            places.emplace(receipt.path.bytes, receipt.trashURL.path());
        }
    }
    return places;
}

std::string fileContent(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The original path a Trash record names, its percent escapes decoded.
std::string recordedPath(const std::filesystem::path& record) {
    std::ifstream file(record, std::ios::binary);
    std::string line;
    // Skips the header and stops with `line` holding the path entry, which the loop below decodes.
    while (std::getline(file, line) && !line.starts_with("Path=")) {
    }
    std::string decoded;
    // Starts after the five characters of "Path=". An escape such as "%25" is read as hexadecimal
    // 25, the number 37, and gives back "%". The index then moves over both digits. Decoding works
    // byte by byte, so a letter of two UTF-8 bytes comes from two escapes.
    for (std::size_t index = 5; index < line.size(); ++index) {
        if (line[index] == '%' && index + 2 < line.size()) {
            decoded += static_cast<char>(std::stoi(line.substr(index + 1, 2), nullptr, 16));
            index += 2;
        } else {
            decoded += line[index];
        }
    }
    return decoded;
}

// The reference that keeps a stash commit reachable under the identifier of its activity, in lower
// case. Tests resolve it to show that the commit is still held when the publication could not be
// confirmed.
std::string hiddenOriginal(const UUID& activity) {
    std::string text = activity.text();
    // The parameter is an unsigned char because `tolower` is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return "refs/vandrel/recovery/" + text + "/original";
}

std::vector<Phase> phasesOf(const std::vector<StashRecoveryCheckpoint>& checkpoints) {
    std::vector<Phase> phases;
    for (const auto& checkpoint : checkpoints) {
        phases.push_back(checkpoint.phase);
    }
    return phases;
}

TEST(StashCreateTests, SavesTheSelectionAsAStashAndCleansItKeepingTheRestOfTheIndex) {
    StashFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("tracked.txt", "one\n");
    repository.writeFile("other.txt", "one\n");
    repository.writeFile("gone.txt", "one\n");
    // A name with a leading dash, a space and a line break: it would be taken for an option, or
    // split in two, if it reached Git unguarded or were read line by line.
    repository.writeFile("-x y\nz.txt", "one\n");
    repository.stageAll();
    repository.commit("Files");
    repository.writeFile("tracked.txt", "staged\n");
    repository.stage({"tracked.txt"});
    // The file now differs in three places: "one" in HEAD, "staged" in the index and "worktree" on
    // disk. That lets the checks below tell the stash's own tree from its index parent.
    repository.writeFile("tracked.txt", "worktree\n");
    repository.writeFile("other.txt", "staged, not selected\n");
    repository.stage({"other.txt"});
    repository.removeFile("gone.txt");
    repository.writeFile("-x y\nz.txt", "two\n");
    const std::vector<std::string> untracked{"with space.txt", "-leading.txt", "new\nline.txt"};
    for (const std::string& name : untracked) {
        repository.writeFile(name, "new " + name);
    }
    // Taken before the creation, because the entry of a file outside the selection must come out
    // identical, with its mode, object and stage.
    const std::string otherIndexEntry = repository.git({"ls-files", "--stage", "--", "other.txt"});
    const std::string head = repository.headObjectID();

    std::vector<RepositoryPath> selected{path("tracked.txt"), path("gone.txt"), path("-x y\nz.txt")};
    for (const std::string& name : untracked) {
        selected.push_back(path(name));
    }
    const StashCreatePreview preview = fixture.review(selected, true);
    ASSERT_TRUE(preview.canConfirm()) << preview.blockingReason.value_or("");

    // The message is only white space, which counts as no message, so the default subject is
    // expected.
    const StashCreateOutcome outcome = fixture.session->createStash(preview, std::string(" \n\t "));
    ASSERT_EQ(outcome.disposition, Disposition::savedAndCleaned) << outcome.message;
    EXPECT_EQ(outcome.message, StashCreation::savedAndCleanedMessage);

    // The stash: the given subject, three parents, the saved content.
    ASSERT_TRUE(outcome.objectID);
    const std::string stash = outcome.objectID->text();
    EXPECT_EQ(repository.revParse("stash@{0}"), stash);
    EXPECT_EQ(fixture.stashSubjects(), std::vector<std::string>{"Work in progress"});
    const auto parents = fixture.parentsOf(stash);
    ASSERT_EQ(parents.size(), 3U);
    EXPECT_EQ(parents[0], head);
    // The stash's own tree has the content on disk, its second parent the staged content, and its
    // third parent the untracked files. All three are read, because losing one of them would lose
    // a state the user had.
    EXPECT_EQ(repository.git({"show", stash + ":tracked.txt"}), "worktree\n");
    EXPECT_EQ(repository.git({"show", stash + ":-x y\nz.txt"}), "two\n");
    EXPECT_EQ(repository.git({"show", parents[1] + ":tracked.txt"}), "staged\n");
    EXPECT_EQ(repository.git({"show", parents[2] + ":new\nline.txt"}), "new new\nline.txt");
    // The file was deleted when the stash was made, so the stash's tree must not contain it. The
    // command is expected to fail, hence the call that reports failure instead of stopping the
    // test.
    EXPECT_FALSE(repository.tryGit({"cat-file", "-e", stash + ":gone.txt"}).succeeded());

    // The working copy: the selection is back at HEAD, the untracked files are in the Trash, and the
    // index entry of the unselected file is untouched.
    EXPECT_EQ(repository.readFile("tracked.txt"), "one\n");
    EXPECT_EQ(repository.readFile("gone.txt"), "one\n");
    EXPECT_EQ(repository.readFile("-x y\nz.txt"), "one\n");
    for (const std::string& name : untracked) {
        EXPECT_FALSE(std::filesystem::exists(repository.path() / name)) << name;
    }
    // Only the three untracked files go through the Trash. The tracked ones are put back from
    // HEAD, and "gone.txt" had nothing on disk to move.
    EXPECT_EQ(fixture.trash->count(), 3);
    EXPECT_EQ(repository.git({"ls-files", "--stage", "--", "other.txt"}), otherIndexEntry);
    // The letter stands in the first column, so the change is still staged, and nothing else in
    // the working copy differs from HEAD.
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "M  other.txt\n");

    // The artifact: components in order, every file but the deleted one copied, checkpoints 0 to n.
    ASSERT_TRUE(outcome.recoveryArtifact);
    const RecoveryArtifactManifest& manifest = *outcome.recoveryArtifact;
    std::vector<std::string> names;
    for (const auto& component : manifest.components) {
        names.push_back(StashFixture::fileName(component));
    }
    // The token's paths are in byte order: "-leading.txt", "-x y\nz.txt", "gone.txt", "new\nline.txt",
    // "tracked.txt", "with space.txt".
    ASSERT_EQ(preview.token.paths.size(), 6U);
    // The deleted file has number 2, so the expected names contain "path-2.json" but no
    // "original-2". The numbers of the later copies do not close the gap.
    ASSERT_EQ(preview.token.paths[2].path, path("gone.txt"));
    const std::vector<std::string> leading{"retained-reference.txt",
                                           "original-0",
                                           "path-0.json",
                                           "original-1",
                                           "path-1.json",
                                           "path-2.json",
                                           "original-3",
                                           "path-3.json",
                                           "original-4",
                                           "path-4.json",
                                           "original-5",
                                           "path-5.json",
                                           "stash-checkpoint-0.json"};
    // Checked before the leading names are cut out, since the range would otherwise run past the
    // end. Only the start is compared, because the later checkpoints and the Trash receipts follow
    // in the same manifest.
    ASSERT_GE(names.size(), leading.size());
    EXPECT_EQ(std::vector(names.begin(), names.begin() + leading.size()), leading);
    EXPECT_EQ(fixture.readComponent(manifest.components[0]), "detached\n" + stash + "\n");
    // Counting from 0, component 8 is "original-4", the copy of "tracked.txt". It holds the
    // content on disk, not the staged one.
    EXPECT_EQ(fixture.readComponent(manifest.components[8]), "worktree\n");
    const auto checkpoints = fixture.checkpoints(manifest);
    // Cleanup checkpoints: its start, the untracked files moved in one batch, the tracked files.
    EXPECT_EQ(
        phasesOf(checkpoints),
        (std::vector{Phase::objectsRetained, Phase::publicationAttempted, Phase::published,
                     Phase::cleanupStarted, Phase::cleanupStarted, Phase::cleanupStarted, Phase::cleaned}));
    // The order of cleaning, not of the token: first the untracked files in byte order, then the
    // tracked ones in byte order. So "-x y\nz.txt" comes fourth, although it is second in the
    // token.
    EXPECT_EQ(checkpoints.back().completedPaths,
              (std::vector{path("-leading.txt"), path("new\nline.txt"), path("with space.txt"),
                           path("-x y\nz.txt"), path("gone.txt"), path("tracked.txt")}));
    EXPECT_EQ(checkpoints.back().sourceObjectID.text(), stash);
    EXPECT_EQ(checkpoints.back().receivingHEAD.text(), head);

    const auto activities = fixture.activities();
    ASSERT_EQ(activities.size(), 1U);
    EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(activities[0].subject.title, "Create Stash");
    EXPECT_FALSE(activities[0].diagnostics);
    EXPECT_EQ(activities[0].recovery, outcome.recoveryArtifact);
    // The outcome carries the snapshot read after the change.
    ASSERT_EQ(outcome.snapshot.status.changes.size(), 1U);
    EXPECT_EQ(outcome.snapshot.status.changes[0].path, path("other.txt"));
    // After a finished creation the session must no longer count as busy, nor keep a stash writer
    // registered.
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
    EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0);
}

TEST(StashCreateTests, UntrackedFilesGoToTheTrashWithTheirRecordsInOneBatchBehindOneCheckOfTheState) {
    // Each name tests a different risk: a leading dash, a space, nested folders that may have no
    // counterpart in the Trash, a percent sign, which is itself the escape character of the
    // records, and letters outside ASCII.
    const std::vector<std::string> names{"a.txt",         "-leading.txt",       "with space.txt",
                                         "sub/dir/b.txt", "sub/deep/er/c%.txt", "\xc3\xbcn\xc3\xaf.txt"};
    // The checks of the whole state the stash makes, read with one tracked file and one untracked file,
    // then with all of them: a batch of untracked files is checked once, however many it holds.
    std::vector<std::size_t> stateReads;
    for (const std::size_t count : {std::size_t{1}, names.size()}) {
        // Each round has its own data home, so its Trash starts empty. The variable is set before
        // the fixture is made and put back after the fixture is gone, since locals are destroyed
        // in reverse order.
        TemporaryFolder dataHome{"vandrel-stash-trash"};
        const DataHomeInside inside(dataHome.path());
        StashFixture fixture({}, std::make_shared<SystemWorkingCopyTrashService>());
        TemporaryRepository& repository = fixture.repository;
        repository.writeFile("README", "changed\n");
        std::vector<RepositoryPath> selected{path("README")};
        for (std::size_t index = 0; index < count; ++index) {
            repository.writeFile(names[index], "new " + names[index]);
            selected.push_back(path(names[index]));
        }
        const auto preview = fixture.review(selected, true);
        ASSERT_TRUE(preview.canConfirm()) << preview.blockingReason.value_or("");
        // The number of configuration requests stands for the number of state checks. The preview
        // may already have made some, so they are taken off below and only those of the creation
        // remain.
        const std::size_t readsBefore = fixture.executor->runCount(GitRequest::Case::configuration);

        const auto outcome = fixture.session->createStash(preview, std::nullopt);
        ASSERT_EQ(outcome.disposition, Disposition::savedAndCleaned) << outcome.message;
        stateReads.push_back(fixture.executor->runCount(GitRequest::Case::configuration) - readsBefore);

        // Each file is in the Trash with its record naming where it was, and its receipt says where.
        ASSERT_TRUE(outcome.recoveryArtifact);
        const auto receipts = trashReceipts(fixture, *outcome.recoveryArtifact);
        ASSERT_EQ(receipts.size(), count);
        const std::filesystem::path trash = dataHome.path() / "Trash";
        for (std::size_t index = 0; index < count; ++index) {
            SCOPED_TRACE(names[index]);
            EXPECT_FALSE(std::filesystem::exists(repository.path() / names[index]));
            ASSERT_TRUE(receipts.contains(names[index]));
            // The place is read from the receipt and not built from the original name, since the
            // Trash keeps files from different folders side by side and may have to rename one.
            const std::filesystem::path trashed = receipts.at(names[index]);
            EXPECT_EQ(trashed.parent_path(), trash / "files");
            EXPECT_EQ(fileContent(trashed), "new " + names[index]);
            EXPECT_EQ(recordedPath(trash / "info" / (trashed.filename().string() + ".trashinfo")),
                      (repository.path() / names[index]).string());
        }
        const auto checkpoints = fixture.checkpoints(*outcome.recoveryArtifact);
        // The expected order is built by hand: the untracked files sorted, then README. README
        // would come before "a.txt" in byte order, so its place at the end shows that tracked
        // files are cleaned after the untracked ones.
        std::vector<RepositoryPath> cleaned(selected.begin() + 1, selected.end());
        std::sort(cleaned.begin(), cleaned.end(), precedesInByteOrder);
        cleaned.push_back(path("README"));
        EXPECT_EQ(checkpoints.back().phase, Phase::cleaned);
        EXPECT_EQ(checkpoints.back().completedPaths, cleaned);
        EXPECT_EQ(repository.readFile("README"), "first\n");
    }
    // The first round moved one untracked file and the second moved six. Equal counts show that
    // the work of checking does not grow with the size of the batch.
    EXPECT_EQ(stateReads[0], stateReads[1]);
}

TEST(StashCreateTests, AnUntrackedFileThatCannotBeMovedStopsTheBatchAndLosesNothing) {
    TemporaryFolder dataHome{"vandrel-stash-trash"};
    const DataHomeInside inside(dataHome.path());
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d/e.txt", "f.txt"};
    // The refused file lies in the middle of the byte order, so there are files before it, which
    // must be moved, and files after it, which must not be touched.
    StashFixture fixture({}, std::make_shared<RefusingTrash>(path("c.txt")));
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "changed\n");
    std::vector<RepositoryPath> selected{path("README")};
    for (const std::string& name : names) {
        repository.writeFile(name, "new " + name);
        selected.push_back(path(name));
    }
    const auto preview = fixture.review(selected, true);
    ASSERT_TRUE(preview.canConfirm()) << preview.blockingReason.value_or("");

    const auto outcome = fixture.session->createStash(preview, std::nullopt);

    // Reported: the cleanup is incomplete, and the last checkpoint names the files moved before it.
    EXPECT_EQ(outcome.disposition, Disposition::savedCleanupIncomplete);
    EXPECT_EQ(outcome.message, StashCreation::cleanupIncompleteMessage);
    ASSERT_TRUE(outcome.recoveryArtifact);
    const auto checkpoints = fixture.checkpoints(*outcome.recoveryArtifact);
    ASSERT_FALSE(checkpoints.empty());
    EXPECT_EQ(checkpoints.back().phase, Phase::cleanupIncomplete);
    EXPECT_EQ(checkpoints.back().completedPaths, (std::vector{path("a.txt"), path("b.txt")}));
    const auto receipts = trashReceipts(fixture, *outcome.recoveryArtifact);
    // One receipt for each file really moved. The refused file has none, although its move was
    // tried.
    EXPECT_EQ(receipts.size(), 2u);
    EXPECT_EQ(fixture.activities()[0].outcome, RepositoryActivityOutcome::failed);

    // Nothing lost: the moved files are in the Trash, the others and the tracked change are where they
    // were, and the stash holds every one of them.
    for (const std::string& name : {"a.txt", "b.txt"}) {
        ASSERT_TRUE(receipts.contains(name));
        EXPECT_EQ(fileContent(receipts.at(name)), "new " + name);
    }
    for (const std::string& name : {"c.txt", "d/e.txt", "f.txt"}) {
        EXPECT_EQ(repository.readFile(name), "new " + name);
    }
    // Tracked files come after the untracked batch, so a batch that stops leaves the tracked
    // change in place.
    EXPECT_EQ(repository.readFile("README"), "changed\n");
    const std::string stash = outcome.objectID->text();
    EXPECT_EQ(repository.git({"show", stash + ":README"}), "changed\n");
    for (const std::string& name : names) {
        // The third parent of the stash holds all five untracked files, moved or not, so each one
        // can be read back from the stash whatever the cleanup reached.
        EXPECT_EQ(repository.git({"show", stash + "^3:" + name}), "new " + name);
    }
}

// The untracked file is selected, but untracked files are switched off. It must then be neither
// saved nor moved, and the stash has no third parent. The surrounding white space of "  Half done
// \n" is dropped from the subject.
TEST(StashCreateTests, WithoutUntrackedFilesTheStashHasTwoParentsTheTrimmedSubjectAndTheFileStays) {
    StashFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "changed\n");
    repository.writeFile("untracked.txt", "stays\n");
    const auto preview = fixture.review({path("README"), path("untracked.txt")}, false);
    ASSERT_TRUE(preview.canConfirm()) << preview.blockingReason.value_or("");

    const auto outcome = fixture.session->createStash(preview, std::string("  Half done \n"));
    ASSERT_EQ(outcome.disposition, Disposition::savedAndCleaned) << outcome.message;
    EXPECT_EQ(fixture.stashSubjects(), std::vector<std::string>{"Half done"});
    EXPECT_EQ(fixture.parentsOf(outcome.objectID->text()).size(), 2U);
    EXPECT_EQ(repository.readFile("README"), "first\n");
    EXPECT_EQ(repository.readFile("untracked.txt"), "stays\n");
    EXPECT_EQ(fixture.trash->count(), 0);
}

TEST(StashCreateTests, AFileEditedAfterTheReviewStopsTheCreationBeforeAnyObjectIsWritten) {
    StashFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "reviewed\n");
    const auto preview = fixture.review({path("README")}, false);
    ASSERT_TRUE(preview.canConfirm());
    repository.writeFile("README", "edited by another program\n");
    // Counted after the foreign edit and just before the creation, so a difference could come only
    // from the creation itself.
    const std::string objectsBefore = fixture.objectCount();

    const auto outcome = fixture.session->createStash(preview, std::nullopt);
    // Stopping this early leaves no trace: no stash, no recovery artifact and no activity in the
    // journal, and the newer edit stays on disk.
    EXPECT_EQ(outcome.disposition, Disposition::notPublished);
    EXPECT_EQ(outcome.message, StashCreation::reviewChangedMessage);
    EXPECT_FALSE(outcome.objectID);
    EXPECT_FALSE(outcome.recoveryArtifact);
    EXPECT_EQ(fixture.objectCount(), objectsBefore);
    EXPECT_TRUE(fixture.stashSubjects().empty());
    EXPECT_EQ(repository.readFile("README"), "edited by another program\n");
    EXPECT_TRUE(fixture.activities().empty());
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

TEST(StashCreateTests, AStashStoredByAnotherProgramDuringPublicationLeavesItUnknownAndNothingCleaned) {
    StashFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "mine\n");
    repository.writeFile("new.txt", "untracked\n");
    // Writes a stash commit without adding it to the stash list, so the list is still empty at the
    // review. The commit is put into the list later, while the session is publishing.
    const std::string foreign = testing::trimmedLine(repository.git({"stash", "create", "x"}));
    const auto preview = fixture.review({path("README"), path("new.txt")}, true);
    ASSERT_TRUE(preview.canConfirm());
    ASSERT_FALSE(foreign.empty());
    // Holds the publication before Git runs it, so that the foreign stash is stored first and the
    // session's own one lands above it.
    fixture.executor->holdWhen(
        [](const GitRequest& request) { return isStashStep(request, StashGitOperation::Publish{}); });
    // The creation blocks while its request is held, so it needs a thread of its own. It uses
    // locals of this test by reference, and waiting for its result keeps them alive long enough.
    auto creation =
        std::async(std::launch::async, [&] { return fixture.session->createStash(preview, std::nullopt); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    repository.git({"stash", "store", "-m", "foreign", foreign});
    fixture.executor->release();
    const auto outcome = creation.get();

    // The new stash is on top, but the list grew from none to two entries instead of one. That is
    // not an exact publication, so the result is reported as unknown and no file is cleaned.
    EXPECT_EQ(outcome.disposition, Disposition::unknown);
    EXPECT_EQ(outcome.message, StashCreation::publicationUnconfirmedMessage);
    ASSERT_TRUE(outcome.objectID);
    // Subjects are the stash commits' own: ours, then the one made by `git stash create x`.
    EXPECT_EQ(fixture.stashSubjects(), (std::vector<std::string>{"Work in progress", "On main: x"}));
    EXPECT_EQ(repository.readFile("README"), "mine\n");
    EXPECT_EQ(repository.readFile("new.txt"), "untracked\n");
    ASSERT_TRUE(outcome.recoveryArtifact);
    const auto checkpoints = fixture.checkpoints(*outcome.recoveryArtifact);
    EXPECT_EQ(phasesOf(checkpoints),
              (std::vector{Phase::objectsRetained, Phase::publicationAttempted, Phase::unknown}));
    // The commit stays reachable through its own reference even if the stash list is changed
    // further.
    EXPECT_EQ(repository.revParse(hiddenOriginal(fixture.activities()[0].id)), outcome.objectID->text());
    ASSERT_EQ(fixture.activities().size(), 1U);
    EXPECT_EQ(fixture.activities()[0].outcome, RepositoryActivityOutcome::interrupted);
}

TEST(StashCreateTests, AnEditDuringCleanupStopsItAndRecordsThePathsCleanedBefore) {
    StashFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "saved\n");
    repository.writeFile("a-new.txt", "untracked\n");
    repository.writeFile("outside.txt", "not selected\n");
    const auto preview = fixture.review({path("README"), path("a-new.txt")}, true);
    ASSERT_TRUE(preview.canConfirm());
    // Once the untracked file is in the Trash, another program edits the tracked one: its step must not
    // run.
    fixture.trash->afterMove = [&](int) { repository.writeFile("README", "newer\n"); };

    const auto outcome = fixture.session->createStash(preview, std::nullopt);
    EXPECT_EQ(outcome.disposition, Disposition::savedCleanupIncomplete);
    EXPECT_EQ(outcome.message, StashCreation::cleanupIncompleteMessage);
    // The newer content was never saved in the stash, so resetting the file to HEAD would have
    // lost it. It must still be on disk after the cleanup stops.
    EXPECT_EQ(repository.readFile("README"), "newer\n");
    EXPECT_FALSE(std::filesystem::exists(repository.path() / "a-new.txt"));
    EXPECT_EQ(fixture.stashSubjects().size(), 1U);
    ASSERT_TRUE(outcome.recoveryArtifact);
    const auto checkpoints = fixture.checkpoints(*outcome.recoveryArtifact);
    ASSERT_FALSE(checkpoints.empty());
    EXPECT_EQ(checkpoints.back().phase, Phase::cleanupIncomplete);
    EXPECT_EQ(checkpoints.back().completedPaths, std::vector{path("a-new.txt")});
    EXPECT_EQ(fixture.activities()[0].outcome, RepositoryActivityOutcome::failed);
    // A cleanup that stopped halfway counts as failed in the journal and carries diagnostics,
    // whereas a full success has none.
    EXPECT_EQ(fixture.activities()[0].diagnostics, RepositoryActivityRecord::stashDiagnostics);
}

TEST(StashCreateTests, AGitKilledDuringStashStoreLeavesThePublicationUnknownWithTheStashAndBackupsKept) {
    // A git that stores the stash and is then killed, used for the publication only.
    TemporaryFolder scripts{"vandrel-killed-git"};
    const std::filesystem::path killer = scripts.path() / "git";
    {
        // The inner block closes the file before it is run. Until then the text may still be in
        // the buffer, and a system can refuse to execute a file that is open for writing.
        std::ofstream script(killer);
        // The real Git runs first with the same arguments and finishes its work. Then the shell
        // kills itself, so the caller sees a process ended by a signal although the stash was
        // stored.
        script << "#!/bin/sh\n\"" << systemGitBackend().executableURL.path() << "\" \"$@\"\nkill -KILL $$\n";
    }
    // The file must be executable, since it is started in place of Git.
    std::filesystem::permissions(killer, std::filesystem::perms::owner_all);
    // Only the publication goes to the script. All other requests use the real Git, so the
    // creation gets as far as storing the stash before anything goes wrong.
    StashFixture fixture([&](std::shared_ptr<GitCommandExecuting> inner) {
        return std::make_shared<RedirectingExecutor>(
            std::move(inner), GitBackendDescriptor::makeSystem(urlOf(killer), {2, 39, 0}, false),
            [](const GitRequest& request) { return isStashStep(request, StashGitOperation::Publish{}); });
    });
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("README", "saved\n");
    const auto preview = fixture.review({path("README")}, false);
    ASSERT_TRUE(preview.canConfirm());

    const auto outcome = fixture.session->createStash(preview, std::nullopt);
    EXPECT_EQ(outcome.disposition, Disposition::unknown);
    EXPECT_EQ(outcome.message, StashCreation::publicationUnconfirmedMessage);
    ASSERT_TRUE(outcome.objectID);
    // Git got as far as storing it; nothing was cleaned and the backup is there.
    EXPECT_EQ(repository.revParse("stash@{0}"), outcome.objectID->text());
    EXPECT_EQ(repository.readFile("README"), "saved\n");
    ASSERT_TRUE(outcome.recoveryArtifact);
    const auto& components = outcome.recoveryArtifact->components;
    ASSERT_GE(components.size(), 2U);
    // Component 1 is "original-0", the copy of the only selected file, written before the
    // publication was tried.
    EXPECT_EQ(fixture.readComponent(components[1]), "saved\n");
    EXPECT_EQ(fixture.checkpoints(*outcome.recoveryArtifact).back().phase, Phase::unknown);
    ASSERT_EQ(fixture.activities().size(), 1U);
    EXPECT_EQ(fixture.activities()[0].outcome, RepositoryActivityOutcome::interrupted);
    EXPECT_EQ(repository.revParse(hiddenOriginal(fixture.activities()[0].id)), outcome.objectID->text());
}

TEST(StashCreateTests, TheMessageIsTrimmedAndDefaultsToWorkInProgress) {
    // No message, an empty one and one of white space all give the default. Trimming touches the
    // ends only, so a line break or a no-break space inside the text stays. The characters outside
    // ASCII take several bytes in UTF-8, so they must be recognised whole and not byte by byte.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "Work in progress"},
        {std::string(), "Work in progress"},
        {std::string(" \n\t\r "), "Work in progress"},
        {std::string("  word \n"), "word"},
        {std::string("two\nlines"), "two\nlines"},
        // A no-break space, an ideographic space, a line separator and a next-line character are white
        // space and line breaks too.
        {std::string("\u00A0\u3000"), "Work in progress"},
        {std::string("\u2028 word\u00A0\u0085"), "word"},
        {std::string("a\u00A0b"), "a\u00A0b"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(stashMessage(given), expected) << given.value_or("(none)");
    }
}

TEST(StashCreateTests, APublicationCountsOnlyWithTheNewStashOnTopAndEveryOlderEntryShiftedByOne) {
    // Forty equal hexadecimal digits have the length and form of a SHA-1 identifier and are easy
    // to tell apart.
    const auto id = [](char digit) { return GitObjectID{std::string(40, digit)}; };
    // Identifier and date both follow from `digit`, so one stash keeps them at any position, and
    // only its index and reference name change. The date uses the character's code, 49 for '1',
    // which does no harm because only equality counts.
    const auto entry = [&](int index, char digit, std::string subject) {
        return StashEntry{.index = index,
                          .referenceName = "stash@{" + std::to_string(index) + "}",
                          .objectID = id(digit),
                          .subject = std::move(subject),
                          .createdAt = Date::fromUnixSeconds(1000.0 * digit)};
    };
    // Publishing moves "older" from 0 to 1 and "oldest" from 1 to 2, with the new stash at 0. That
    // shift is the one form accepted.
    const std::vector before{entry(0, '1', "older"), entry(1, '2', "oldest")};
    const std::vector after{entry(0, 'a', "new"), entry(1, '1', "older"), entry(2, '2', "oldest")};
    EXPECT_TRUE(isExactPublication(before, after, id('a')));
    // With no earlier entries the new stash alone is enough, but an empty list afterwards is not.
    EXPECT_TRUE(isExactPublication({}, {entry(0, 'a', "new")}, id('a')));
    EXPECT_FALSE(isExactPublication({}, {}, id('a')));
    // The list has the right form, but its top entry is not the stash that was made.
    EXPECT_FALSE(isExactPublication(before, after, id('b')));
    // Another entry slipped in, one went missing, or an older one changed.
    EXPECT_FALSE(isExactPublication(
        before,
        {entry(0, 'a', "new"), entry(1, 'f', "foreign"), entry(2, '1', "older"), entry(3, '2', "oldest")},
        id('a')));
    // Two entries before need three after. Here the new one is on top, but "oldest" is gone.
    EXPECT_FALSE(isExactPublication(before, {entry(0, 'a', "new"), entry(1, '1', "older")}, id('a')));
    // The second entry keeps its identifier and only its subject differs, so comparing identifiers
    // alone would not be enough.
    EXPECT_FALSE(isExactPublication(
        before, {entry(0, 'a', "new"), entry(1, '1', "renamed"), entry(2, '2', "oldest")}, id('a')));
}

TEST(StashCreateTests, TrackedAndUntrackedPathsFollowTheTokenOrderAndARenameCountsByItsOldPath) {
    StashCreatePreview preview;
    preview.includeUntracked = true;
    const auto change = [](std::string_view changed, std::optional<std::string_view> original,
                           GitDeltaStatus index, GitDeltaStatus worktree) {
        return WorktreeChange{.path = path(changed),
                              .originalPath = original ? std::optional(path(*original)) : std::nullopt,
                              .indexStatus = index,
                              .worktreeStatus = worktree,
                              .isConflict = false,
                              .isSubmodule = false};
    };
    // "both" stands for a file deleted from the index but still on disk as untracked, which gives
    // it two changes. The rename carries two paths in one change.
    preview.token.status.changes = {
        change("new-name", "old-name", GitDeltaStatus::renamed, GitDeltaStatus::unmodified),
        change("both", std::nullopt, GitDeltaStatus::deleted, GitDeltaStatus::unmodified),
        change("both", std::nullopt, GitDeltaStatus::unmodified, GitDeltaStatus::untracked),
        change("fresh", std::nullopt, GitDeltaStatus::unmodified, GitDeltaStatus::untracked),
    };
    const StashIndexEntry entry{.path = path("new-name"),
                                .mode = "100644",
                                .objectID = GitObjectID{std::string(40, 'a')},
                                .stage = 0};
    // The plan walks these paths in this order. "unmatched" belongs to no change, so it must
    // appear in neither list.
    for (const std::string_view name : {"both", "fresh", "new-name", "old-name", "unmatched"}) {
        preview.token.paths.push_back(StashPathToken{
            .path = path(name),
            .indexEntries = name == "new-name" ? std::vector{entry} : std::vector<StashIndexEntry>{},
            .worktreeVersion = std::nullopt});
    }
    const StashCreationPlan plan = stashCreationPlan(preview, std::string("  x "));
    // The rename counts under both names: the new one has to be removed and the old one put back.
    // "both" is in this list for its deletion and in the untracked list for its file on disk.
    EXPECT_EQ(plan.trackedPaths, (std::vector{path("both"), path("new-name"), path("old-name")}));
    EXPECT_EQ(plan.untrackedPaths, (std::vector{path("both"), path("fresh")}));
    EXPECT_EQ(plan.indexEntries, std::vector{entry});
    EXPECT_EQ(plan.message, "x");
    preview.includeUntracked = false;
    // With untracked files switched off the list is empty, even though the same changes still name
    // two of them.
    EXPECT_TRUE(stashCreationPlan(preview, std::nullopt).untrackedPaths.empty());
}

TEST(StashCreateTests, TheArtifactHoldsTheReferenceThenEachPathsCopyAndTokenThenTheFirstCheckpoint) {
    StashCreatePreview preview;
    preview.head = GitObjectID{std::string(40, 'b')};
    for (const std::string_view name : {"a", "deleted", "c"}) {
        preview.token.paths.push_back(
            StashPathToken{.path = path(name), .indexEntries = {}, .worktreeVersion = std::nullopt});
    }
    const GitObjectID stash{std::string(40, 'c')};
    // The contents run parallel to the token's paths, and a missing one marks a file that is not
    // on disk. For "deleted" at number 1 only "path-1.json" is made, and "c" keeps number 2.
    const auto inputs =
        stashCreationComponents(stash, preview, {std::string("A"), std::nullopt, std::string("C")});
    std::vector<std::string> names;
    for (const auto& input : inputs) {
        names.push_back(input.fileName);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"retained-reference.txt", "original-0", "path-0.json", "path-1.json",
                                        "original-2", "path-2.json", "stash-checkpoint-0.json"}));
    EXPECT_EQ(inputs[0].kind, RecoveryArtifactComponentKind::retainedReference);
    EXPECT_EQ(inputs[0].bytes, "detached\n" + stash.text() + "\n");
    // Nine bytes for "detached" with its line break, 40 for the identifier and one for the last
    // line break make 50.
    EXPECT_EQ(inputs[0].bytes.size(), 50U);
    EXPECT_EQ(inputs[1].kind, RecoveryArtifactComponentKind::worktreeFile);
    EXPECT_EQ(inputs[1].bytes, "A");
    // Compact JSON, absent fields left out.
    EXPECT_EQ(inputs[2].bytes, R"({"indexEntries":[],"path":{"bytes":[97]}})");
    const auto first = decodeJSONText<StashRecoveryCheckpoint>(inputs.back().bytes);
    // The first checkpoint lists all paths of the token, the deleted one included, and says that
    // the objects are kept but nothing has been published yet.
    EXPECT_EQ(first,
              StashRecoveryCheckpoint::make(stash, *preview.head, {path("a"), path("deleted"), path("c")},
                                            Phase::objectsRetained));
    // The phase is stored by name and not as a number, so the order of the enumeration can change
    // without giving stored checkpoints another meaning.
    EXPECT_NE(inputs.back().bytes.find(R"("phase":"objectsRetained")"), std::string::npos);
}

} // namespace stash_create_tests
} // namespace vandrel
