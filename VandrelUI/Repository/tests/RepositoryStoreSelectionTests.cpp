/*
 * Drives a RepositoryStore through its public calls and checks the file selection, filter, chosen
 * folder and section state that result. A test describes the working copy as a list of changes,
 * sends it to the store as a snapshot, then makes selection, filter or file-action calls and reads
 * the state back. Recording doubles replace the diff, stash and file-operation stores, so a test
 * sees what the store asked of them and decides when an operation ends. The fixture shares those
 * doubles, a session on a temporary repository and a manual scheduler with the store. Some tests
 * advance that scheduler after changing section, before they check the outcome.
 */
#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <gtest/gtest.h>

// The working-copy selection and filter, driven by snapshots handed to the store directly.
namespace vandrel {
namespace repository_store_selection_tests {

using namespace store_testing;
using testing::TemporaryRepository;
using enum GitDeltaStatus;

// A row is a path plus a side, so a file with both staged and unstaged changes has two distinct
// rows: row("b.txt") and row("b.txt", true).
ChangeSelection row(std::string_view path, bool staged = false) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

// The two statuses decide which rows a file gets. The defaults give one unstaged row; index
// modified with worktree unmodified gives one staged row; both modified gives a row on each side.
WorktreeChange modifiedFile(std::string_view path, GitDeltaStatus index = unmodified,
                            GitDeltaStatus worktree = modified) {
    return WorktreeChange{.path = RepositoryPath::fromText(path),
                          .originalPath = std::nullopt,
                          .indexStatus = index,
                          .worktreeStatus = worktree};
}

// Folders carry a side as well: with only unstaged files below src, folder("src") exists for the
// store and folder("src", true) does not.
WorkingCopyDirectoryID folder(std::string_view path, bool staged = false) {
    return WorkingCopyDirectoryID{.path = RepositoryPath::fromText(path), .staged = staged};
}

// Records what the window asks its diff review.
class RecordingDiff final : public RepositoryDiffStoreInterface {
public:
    // Clears the reviewed row but leaves the count and the untracked flag, so a test can compare
    // counts across a reset. Nothing else here empties the row, which means an empty one after a
    // review shows that the store called this.
    void reset() override { reviewed.reset(); }
    using RepositoryDiffStoreInterface::reviewWorkingCopyFile;
    // Declaring this override would hide the base class's other overloads of the same name; the
    // using line above keeps them callable.
    void reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                               const std::optional<RepositoryPath>& /*originalPath*/,
                               const std::optional<WorkingCopyDiffSelection>& /*restoring*/) override {
        reviewed = ChangeSelection{.path = path, .staged = staged};
        reviewedAsUntracked = untracked;
        // The count reveals a repeated review of the same row, which the row alone could not show.
        ++reviews;
    }
    // Answers from the recorded row, so a caller sees the double as showing whichever file it was
    // last asked to review.
    std::optional<RepositoryPath> selectedPath() const override {
        return reviewed ? std::optional(reviewed->path) : std::nullopt;
    }

    std::optional<ChangeSelection> reviewed;
    bool reviewedAsUntracked = false;
    int reviews = 0;
};

// A stash store that records the create reviews it is asked to open, and can hold one open.
class RecordingStash final : public RepositoryStashStoreInterface {
public:
    // Both answers come from one flag, so an open review also means no new one can be created.
    bool canCreate() const override { return !reviewOpen; }
    bool hasOpenReview() const override { return reviewOpen; }
    // Recording a review does not mark one as open; a test that needs an open review sets the flag
    // itself.
    void presentCreateReview(const StashCreateScope& scope) override { reviews.push_back(scope); }

    bool reviewOpen = false;
    std::vector<StashCreateScope> reviews;
};

// A file-operation store that keeps the request it is given, so the test decides how it ends.
class HeldFileOperations final : public RepositoryFileOperationStoreInterface {
public:
    // Nothing runs here. The operation stays in progress for the store until finish is called, and
    // a second begin would replace the held request.
    void begin(RepositoryFileOperationRequest request) override { held = std::move(request); }
    // Needs a held request, since the optional is dereferenced without a check; tests assert that
    // one is held first.
    void finish(const WorkingCopyFilesResult& result) {
        // The request is moved out and the slot emptied before any callback runs. If a callback
        // began another request, clearing the slot afterwards would throw that one away.
        RepositoryFileOperationRequest request = std::move(*held);
        held.reset();
        // This callback is optional and comes before completion, so the store sees the start of
        // the work before its result.
        if (request.willExecute) {
            request.willExecute();
        }
        request.completion(result, std::nullopt, std::nullopt);
    }

    std::optional<RepositoryFileOperationRequest> held;
};

class RepositoryStoreSelectionTests : public ::testing::Test {
protected:
    RepositoryStoreSelectionTests() : repository_(TemporaryRepository::create()) {
        // Gives the repository a head commit, whose ID is read for each snapshot's branch.
        repository_.commitFile("a.txt", "one\n", "first");
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        // Made last because the configuration copies the session pointer, which must be set by
        // then. The doubles are ready earlier, through their member initialisers.
        store_ = RepositoryStore::make(configuration());
    }

    // Builds a fresh configuration on each call, so a test can change one and make a second store
    // over the same session and doubles.
    RepositoryStoreConfiguration configuration() {
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = scheduler_;
        configuration.subStores.diffReview = diff_;
        configuration.subStores.stashes = stash_;
        configuration.subStores.fileOperations = fileOperations_;
        // Captures the fixture, so the store must not outlive it. Each saved state is appended,
        // which lets tests count the saves as well as read the last one.
        configuration.persistWorkingCopyFileListState = [this](const WorkingCopyFileListState& state) {
            persistedLists_.push_back(state);
        };
        return configuration;
    }

    ~RepositoryStoreSelectionTests() override {
        // The store goes first, while the session it uses is still open and the list its callback
        // writes to still exists. That list is declared after the store, so default member
        // destruction would remove it before the store pointer.
        store_.reset();
        session_->close();
    }

    // Replaces the whole status: a file left out of the list is gone from the working copy as far
    // as the store can tell.
    void show(std::vector<WorktreeChange> changes) {
        RepositorySnapshot snapshot =
            RepositorySnapshot::starting(session_->repositoryURL(), SystemClock::shared().now());
        // Counts up from 1 and feeds both numbers, so every snapshot is newer than the one before
        // it.
        snapshot.generation = ++generation_;
        snapshot.publicationRevision = generation_;
        snapshot.status.branch.headName = "main";
        snapshot.status.branch.objectID = GitObjectID{repository_.headObjectID()};
        snapshot.status.changes = std::move(changes);
        // Delivered by a direct call, so tests can check the selection right after it without
        // waiting for a repository refresh.
        store_->handle(RepositoryEvent{RepositoryEvent::Snapshot{std::move(snapshot)}});
    }

    void showUnstaged(std::initializer_list<std::string_view> paths) {
        std::vector<WorktreeChange> changes;
        for (const std::string_view path : paths) {
            changes.push_back(modifiedFile(path));
        }
        show(std::move(changes));
    }

    TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingDiff> diff_ = std::make_shared<RecordingDiff>();
    std::shared_ptr<RecordingStash> stash_ = std::make_shared<RecordingStash>();
    std::shared_ptr<HeldFileOperations> fileOperations_ = std::make_shared<HeldFileOperations>();
    std::shared_ptr<RepositoryStore> store_;
    std::vector<WorkingCopyFileListState> persistedLists_;
    std::uint64_t generation_ = 0;
};

TEST_F(RepositoryStoreSelectionTests, BlankFilterTextIsKeptButIsNoNewQuery) {
    show({modifiedFile("src/main.c"), modifiedFile("README")});
    // Three counters are noted because typing may change the text without changing the query, the
    // filtered list or the selection.
    const std::uint64_t queries = store_->filterQueryRevision();
    const std::uint64_t rebuilds = store_->workingCopyFilterRevision();
    const std::uint64_t selections = store_->fileSelectionRevision();

    // The raw text is stored with its spaces and newline, yet it counts as the same query as no
    // text at all, so no counter moves.
    store_->setWorkingCopyFilterText("  \n");
    EXPECT_EQ(store_->workingCopyFilterText(), "  \n");
    EXPECT_EQ(store_->filterQueryRevision(), queries);
    EXPECT_EQ(store_->workingCopyFilterRevision(), rebuilds);
    EXPECT_EQ(store_->fileSelectionRevision(), selections);

    store_->setWorkingCopyFilterText("SRC");
    EXPECT_EQ(store_->fileFilterQuery(), "SRC");
    EXPECT_EQ(store_->filterQueryRevision(), queries + 1);
    EXPECT_EQ(store_->fileSelectionRevision(), selections + 1);
    // Containment ignores case.
    EXPECT_EQ(store_->filteredWorkingCopyFiles().occurrences, std::vector{row("src/main.c")});

    // Trimmed, this equals the current query "SRC". The text changes but the query count stays at
    // one above its start.
    store_->setWorkingCopyFilterText(" SRC ");
    EXPECT_EQ(store_->workingCopyFilterText(), " SRC ");
    EXPECT_EQ(store_->filterQueryRevision(), queries + 1);
}

TEST_F(RepositoryStoreSelectionTests, FilterKeepsARenameWhoseSourceMatches) {
    // Renamed in the index and unmodified in the worktree, so it has only a staged row, listed
    // under its new path. The word "manual" occurs only in the old path.
    WorktreeChange renamed = modifiedFile("docs/guide.md", GitDeltaStatus::renamed, unmodified);
    renamed.originalPath = RepositoryPath::fromText("legacy/manual.md");
    show({renamed, modifiedFile("other.txt")});
    store_->setWorkingCopyFilterText("manual");
    EXPECT_EQ(store_->filteredWorkingCopyFiles().occurrences, std::vector{row("docs/guide.md", true)});
    // The counts cover matching rows on each side: other.txt is unstaged but does not match,
    // giving 0, and the staged rename gives 1.
    EXPECT_EQ(store_->stageAllMenuTitle(), "Stage Matching (0)");
    EXPECT_EQ(store_->unstageAllMenuTitle(), "Unstage Matching (1)");
}

TEST_F(RepositoryStoreSelectionTests, TheLeadFollowsTheRowsTheListSelects) {
    showUnstaged({"1", "2", "3", "4", "5"});
    store_->setWorkingCopySelection({row("1"), row("2")}, row("1"));
    EXPECT_EQ(store_->selectedChange(), row("1"));

    // With no lead given, the newly added row takes it: going from 1, 2 to 1, 2, 5 adds only 5.
    store_->setWorkingCopySelection({row("1"), row("2"), row("5")}, std::nullopt);
    EXPECT_EQ(store_->selectedChange(), row("5"));
    EXPECT_EQ(store_->workingCopySelections().size(), 3U);
    EXPECT_EQ(diff_->reviewed, row("5"));

    // Nothing is added and the old lead, 5, has left the selection, so the first remaining row
    // leads.
    store_->setWorkingCopySelection({row("1"), row("2")}, std::nullopt);
    EXPECT_EQ(store_->selectedChange(), row("1"));

    // A lead outside the rows falls back to the lowest newly added row; rows no longer listed drop.
    store_->setWorkingCopySelection({row("1"), row("3"), row("4"), row("gone")}, row("2"));
    // The previous rows were 1 and 2, so 3 and 4 are new, and 4 wins as the one furthest down the
    // list. Row 2 cannot lead because it is not among the requested rows.
    EXPECT_EQ(store_->selectedChange(), row("4"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("1"), row("3"), row("4")}));

    const std::uint64_t revision = store_->fileSelectionRevision();
    const int reviews = diff_->reviews;
    // The same rows with the same lead are no change, so the revision stays put.
    store_->setWorkingCopySelection({row("1"), row("3"), row("4")}, row("4"));
    EXPECT_EQ(store_->fileSelectionRevision(), revision);
    // Focusing a row of the selection keeps the selection and shows that row.
    store_->setChangeSelection(row("3"));
    EXPECT_EQ(store_->selectedChange(), row("3"));
    EXPECT_EQ(store_->workingCopySelections().size(), 3U);
    // The single extra review comes from focusing row 3; repeating the selection before it added
    // none.
    EXPECT_EQ(diff_->reviews, reviews + 1);
}

TEST_F(RepositoryStoreSelectionTests, SelectingAnUntrackedFileReviewsItAsUntrackedOnlyUnstaged) {
    show({modifiedFile("new.txt", unmodified, untracked)});
    store_->selectChange(row("new.txt"));
    EXPECT_TRUE(diff_->reviewedAsUntracked);
    // The staged side of the same path is reviewed as tracked, although the snapshot still lists
    // the file as untracked.
    store_->loadSelectedChange(RepositoryPath::fromText("new.txt"), true, false);
    EXPECT_FALSE(diff_->reviewedAsUntracked);
}

TEST_F(RepositoryStoreSelectionTests, FolderContextsNormaliseAgainstTheWorkingCopy) {
    showUnstaged({"src/app/main.c", "src/app/util.c", "docs/a.md", "top.txt"});
    using Context = WorkingCopyBrowserContext;
    // Both helpers wrap their context in an optional because the normaliser's results are compared
    // as optionals, with an empty one meaning that no context is left.
    const auto mixed = [](std::unordered_set<ChangeSelection> files,
                          std::unordered_set<WorkingCopyDirectoryID> directories) {
        return std::optional(
            Context{Context::Mixed{.files = std::move(files), .directories = std::move(directories)}});
    };
    const auto directory = [](WorkingCopyDirectoryID id) {
        return std::optional(Context{Context::Directory{id}});
    };

    // One missing folder empties the whole context, even though top.txt is still listed.
    EXPECT_EQ(store_->normalizedBrowserContext(mixed({row("top.txt")}, {folder("gone")})), std::nullopt);
    // A mixed context holding a single folder and no files is reduced to the plain folder form.
    EXPECT_EQ(store_->normalizedBrowserContext(mixed({}, {folder("docs")})), directory(folder("docs")));
    // "src" and "src/app" hold the same two files.
    EXPECT_EQ(store_->normalizedBrowserContext(mixed({}, {folder("src"), folder("src/app")})),
              directory(folder("src")));
    // All four files are unstaged, so the staged side of src has nothing in it.
    EXPECT_EQ(store_->normalizedBrowserContext(directory(folder("src", true))), std::nullopt);
    EXPECT_EQ(store_->normalizedBrowserContext(mixed({row("top.txt")}, {folder("docs")})),
              mixed({row("top.txt")}, {folder("docs")}));

    // Starts from a selected file, so the checks below can show that choosing a folder clears it.
    store_->selectChange(row("top.txt"));
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    store_->setWorkingCopyBrowserContext(directory(folder("src")), true);
    EXPECT_EQ(store_->workingCopyBrowserContext(), directory(folder("src")));
    EXPECT_EQ(store_->selectedChange(), std::nullopt);
    EXPECT_TRUE(store_->workingCopySelections().empty());
    EXPECT_EQ(store_->selectedDirectoryFileCount(), 2);
    EXPECT_EQ(store_->filteredChangeSelections(folder("src")),
              (std::unordered_set{row("src/app/main.c"), row("src/app/util.c")}));

    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::list);
    EXPECT_EQ(store_->workingCopyBrowserContext(), std::nullopt);
    // The two saves are the switches to tree and back to list; choosing a folder in between saved
    // nothing.
    ASSERT_EQ(persistedLists_.size(), 2U);
    EXPECT_EQ(persistedLists_.back().mode, WorkingCopyFileListMode::list);
}

TEST_F(RepositoryStoreSelectionTests, FoldingWhileFilteringIsNeverPersistedAndEndsWithTheQuery) {
    showUnstaged({"src/a.c"});
    store_->setWorkingCopyFilterText("src");
    store_->setCollapsedDirectories({folder("src")});
    EXPECT_EQ(store_->filterCollapsedDirectories(), (std::unordered_set{folder("src")}));
    EXPECT_TRUE(persistedLists_.empty());
    // Adding the slash matches the same file but is a different query, and that is enough to
    // forget the folds made under the old one.
    store_->setWorkingCopyFilterText("src/");
    EXPECT_TRUE(store_->filterCollapsedDirectories().empty());
    store_->setWorkingCopyFilterText("");
    // The same call without a filter is saved. A count of 1 also confirms that the filtered fold
    // was not saved later.
    store_->setCollapsedDirectories({folder("src")});
    ASSERT_EQ(persistedLists_.size(), 1U);
    EXPECT_EQ(persistedLists_.back().collapsedDirectories, (std::unordered_set{folder("src")}));
}

TEST_F(RepositoryStoreSelectionTests, ReturningToWorkingCopyKeepsTheRowsThatStillExist) {
    showUnstaged({"a", "b", "c"});
    store_->setWorkingCopySelection({row("a"), row("b")}, row("b"));
    store_->selectSection(RepositorySection::history);
    // The lead, b, disappears while history is showing. On return a takes over as the surviving
    // selected row, and c stays unselected although it is listed.
    showUnstaged({"a", "c"});
    store_->selectSection(RepositorySection::workingCopy);
    EXPECT_EQ(store_->selectedChange(), row("a"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("a")}));
}

// A chosen folder is the Working Copy's own: any other section drops it, and it is not brought back.
TEST_F(RepositoryStoreSelectionTests, AnotherSectionDropsTheChosenFolder) {
    showUnstaged({"src/app/main.c", "src/app/util.c"});
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    // The ID is spelled out because this local variable hides the folder helper of the same name.
    const WorkingCopyBrowserContext folder{WorkingCopyBrowserContext::Directory{
        WorkingCopyDirectoryID{.path = RepositoryPath::fromText("src"), .staged = false}}};
    // Each pass ends back in the working copy, ready to choose the folder again for the next
    // section.
    for (const RepositorySection away : {RepositorySection::tags, RepositorySection::history}) {
        store_->setWorkingCopyBrowserContext(folder, true);
        ASSERT_EQ(store_->workingCopyBrowserContext(), folder);
        store_->selectSection(away);
        ASSERT_EQ(store_->selectedSection(), away);
        EXPECT_EQ(store_->workingCopyBrowserContext(), std::nullopt) << static_cast<int>(away);
        store_->selectSection(RepositorySection::workingCopy);
        // Lets work that is already due run, so the check after it would also catch a folder
        // brought back late.
        scheduler_->advance(std::chrono::milliseconds(0));
        EXPECT_EQ(store_->workingCopyBrowserContext(), std::nullopt) << static_cast<int>(away);
    }
}

// History reviews commits only: the working copy's files and their diff, which offers staging, are left
// behind, and coming back loads the lead's diff again.
TEST_F(RepositoryStoreSelectionTests, HistoryLeavesTheFilesBehindAndWorkingCopyLoadsTheirLeadAgain) {
    showUnstaged({"a", "b"});
    store_->setWorkingCopySelection({row("a"), row("b")}, row("b"));
    ASSERT_EQ(diff_->reviewed, row("b"));
    store_->selectSection(RepositorySection::history);
    ASSERT_EQ(store_->selectedSection(), RepositorySection::history);
    EXPECT_EQ(store_->selectedChange(), std::nullopt);
    EXPECT_TRUE(store_->workingCopySelections().empty());
    EXPECT_EQ(diff_->reviewed, std::nullopt);

    store_->selectSection(RepositorySection::workingCopy);
    scheduler_->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(store_->selectedChange(), row("b"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("a"), row("b")}));
    EXPECT_EQ(diff_->reviewed, row("b"));
}

// A window saved in Working Copy with a file selected and reopened in another section: on the way to
// Working Copy the remembered file is selected and its diff is loaded.
TEST_F(RepositoryStoreSelectionTests, AFileRememberedFromTheLastRunIsLoadedOnComingToWorkingCopy) {
    // The new store shares the doubles with the one it replaces. Nothing has been reviewed yet, so
    // a recorded row can only come from the steps below.
    RepositoryStoreConfiguration reopened = configuration();
    reopened.selectedSection = RepositorySection::tags;
    reopened.restoredPath = RepositoryPath::fromText("b");
    reopened.restoredChangeIsStaged = false;
    store_ = RepositoryStore::make(std::move(reopened));
    showUnstaged({"a", "b"});
    // A snapshot that lists the remembered file does not load its diff while another section is
    // showing.
    EXPECT_EQ(diff_->reviewed, std::nullopt);

    store_->selectSection(RepositorySection::workingCopy);
    scheduler_->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(store_->selectedChange(), row("b"));
    EXPECT_EQ(diff_->reviewed, row("b"));
}

TEST_F(RepositoryStoreSelectionTests, SnapshotsShrinkFollowOrClearTheSelection) {
    showUnstaged({"a", "b", "c"});
    store_->setWorkingCopySelection({row("a"), row("b"), row("c")}, row("b"));
    // Only a has gone, so the selection shrinks to b and c, and b keeps the lead.
    showUnstaged({"b", "c"});
    EXPECT_EQ(store_->selectedChange(), row("b"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("b"), row("c")}));

    store_->selectChange(row("c"));
    // Staged outside the window: the file stays selected on its new side without a new selection.
    const std::uint64_t revision = store_->fileSelectionRevision();
    // The unstaged row for c is replaced by its staged row. The selection follows the path across,
    // and the diff is reviewed again for the staged side, but the selection revision does not
    // move.
    show({modifiedFile("b"), modifiedFile("c", modified, unmodified)});
    EXPECT_EQ(store_->selectedChange(), row("c", true));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("c", true)}));
    EXPECT_EQ(store_->fileSelectionRevision(), revision);
    EXPECT_EQ(diff_->reviewed, row("c", true));

    // Now c is on neither side, so the selection empties instead of passing to b, which is still
    // listed.
    showUnstaged({"b"});
    EXPECT_EQ(store_->selectedChange(), std::nullopt);
    EXPECT_EQ(diff_->reviewed, std::nullopt);
}

TEST_F(RepositoryStoreSelectionTests, AdjacentSelectionStopsAtTheLastFile) {
    showUnstaged({"a", "b"});
    // With nothing selected, a step of 1 lands on the first file.
    store_->selectAdjacentChange(1);
    EXPECT_EQ(store_->selectedChange(), row("a"));
    store_->selectAdjacentChange(1);
    EXPECT_EQ(store_->selectedChange(), row("b"));
    // Already on the last file, so the step neither wraps round to a nor clears the selection.
    store_->selectAdjacentChange(1);
    EXPECT_EQ(store_->selectedChange(), row("b"));
}

TEST_F(RepositoryStoreSelectionTests, StashOfSelectedFilesNamesEachPathOnceInTextOrder) {
    // "e\u0301" composes to "\u00e9", which sorts after "z".
    show({modifiedFile("z.txt"), modifiedFile("e\xcc\x81.txt"), modifiedFile("b.txt", modified, modified)});
    // Four rows but three paths, as b.txt is given on both sides and must be named once.
    store_->stashSelectedFiles({row("b.txt", true), row("b.txt"), row("e\xcc\x81.txt"), row("z.txt")});
    ASSERT_EQ(stash_->reviews.size(), 1U);
    // By raw bytes the accented name begins with a plain "e" and would fall between b.txt and
    // z.txt. Compared in composed form it comes last.
    EXPECT_EQ(stash_->reviews.front(),
              StashCreateScope::selectedFiles({RepositoryPath::fromText("b.txt"), RepositoryPath::fromText("z.txt"),
                                               RepositoryPath::fromText("e\xcc\x81.txt")}));
    store_->setWorkingCopyFilterText("z");
    // The filter hides b.txt, and the whole request is refused; it is not cut down to z.txt.
    store_->stashSelectedFiles({row("b.txt"), row("z.txt")});
    EXPECT_EQ(stash_->reviews.size(), 1U);

    // Nor while a stage of the window runs.
    store_->stageChanges({row("z.txt")});
    ASSERT_TRUE(store_->isChangingFileStaging());
    // The file passes the filter, so what blocks the stash here is the stage that the double is
    // still holding.
    store_->stashSelectedFiles({row("z.txt")});
    EXPECT_EQ(stash_->reviews.size(), 1U);
}

TEST_F(RepositoryStoreSelectionTests, PartialApplyWaitsForAnOpenStashReview) {
    showUnstaged({"a"});
    stash_->reviewOpen = true;
    store_->applyPartialChange(
        PatchSelection{.patch = "patch", .reverse = false},
        DiffPartialApplyTarget{.path = RepositoryPath::fromText("a"), .hunkID = 0, .lineIDs = {}});
    // Equal to a default state, which shows that the partial apply did not start.
    EXPECT_EQ(diff_->partialApplyState(), DiffPartialApplyState{});
}

TEST_F(RepositoryStoreSelectionTests, DiscardAllTrackedKeepsTheUntrackedFilesInListOrder) {
    show({modifiedFile("a"), modifiedFile("u1", unmodified, untracked), modifiedFile("b"),
          modifiedFile("u2", unmodified, untracked)});
    ASSERT_TRUE(store_->canDiscardAllTrackedUnstagedChanges());
    store_->discardAllTrackedUnstagedChanges();
    ASSERT_TRUE(fileOperations_->held);
    // Refers into the held request, so it is valid only until finish or another begin.
    const RepositoryFileOperationRequest& request = *fileOperations_->held;
    EXPECT_EQ(request.action, WorkingCopyFileAction::discard);
    // Tracked and untracked files are interleaved in the snapshot; each group keeps its own order
    // when they are split.
    EXPECT_EQ(request.paths, (std::vector{RepositoryPath::fromText("a"), RepositoryPath::fromText("b")}));
    EXPECT_EQ(request.retainedUntrackedPaths,
              (std::vector{RepositoryPath::fromText("u1"), RepositoryPath::fromText("u2")}));
    // Discard waits in the review; it never sets the staging state.
    EXPECT_TRUE(request.presented);
    EXPECT_FALSE(store_->isChangingFileStaging());
}

TEST_F(RepositoryStoreSelectionTests, FileActionsNeverReachAFileTheFilterHides) {
    showUnstaged({"src/a", "src/b", "docs/c"});
    store_->setWorkingCopyFilterText("src");
    // One hidden row stops the whole action: src/a is visible, but it is not staged on its own.
    store_->applyFileAction(WorkingCopyFileAction::stage, {row("src/a"), row("docs/c")}, false, std::nullopt,
                            std::nullopt, std::nullopt);
    EXPECT_FALSE(fileOperations_->held);
    EXPECT_EQ(store_->fileActionAvailability({row("src/a"), row("docs/c")}).disabledReason,
              "The selected files changed. Select them again.");
    store_->discardAllTrackedUnstagedChanges();
    EXPECT_FALSE(fileOperations_->held);
}

TEST_F(RepositoryStoreSelectionTests, AStageResultAfterTheSelectionMovedMovesNothing) {
    showUnstaged({"a", "b", "c"});
    store_->stageChanges({row("a"), row("b")});
    ASSERT_TRUE(fileOperations_->held);
    // Unlike discard, a stage is not presented for review, and it sets the staging state at once.
    EXPECT_FALSE(fileOperations_->held->presented);
    EXPECT_TRUE(store_->isChangingFileStaging());
    // The row c has no part in the running stage, yet its actions are disabled until that ends.
    EXPECT_EQ(store_->fileActionAvailability({row("c")}).disabledReason,
              "Wait for the current operation to finish.");
    // Moves the selection while the stage is still held, so its result arrives for rows that are
    // no longer selected.
    store_->selectChange(row("c"));
    WorkingCopyFilesResult done;
    for (const char* path : {"a", "b"}) {
        done.rows.push_back(WorkingCopyFileResult{.path = RepositoryPath::fromText(path),
                                                  .outcome = WorkingCopyFileOutcome::completed(),
                                                  .trashURL = std::nullopt});
    }
    // Completion runs inside this call. The snapshot after it then shows a and b on their staged
    // side, as a real stage would.
    fileOperations_->finish(done);
    show({modifiedFile("a", modified, unmodified), modifiedFile("b", modified, unmodified),
          modifiedFile("c")});
    EXPECT_FALSE(store_->isChangingFileStaging());
    EXPECT_EQ(store_->selectedChange(), row("c"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set{row("c")}));
}

TEST_F(RepositoryStoreSelectionTests, AClosedWindowChangesNoSelectionOrFilter) {
    showUnstaged({"a", "b"});
    store_->selectChange(row("a"));
    store_->close();
    // Read after closing, so the comparison covers only the calls that follow.
    const std::uint64_t revision = store_->fileSelectionRevision();
    store_->selectChange(row("b"));
    store_->setWorkingCopySelection({row("a"), row("b")}, std::nullopt);
    store_->setWorkingCopyFilterText("b");
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    // Every call made after closing was ignored: the row chosen before it stays selected, and the
    // filter and list mode keep their starting values.
    EXPECT_EQ(store_->selectedChange(), row("a"));
    EXPECT_EQ(store_->workingCopyFilterText(), "");
    EXPECT_EQ(store_->workingCopyFileListState().mode, WorkingCopyFileListMode::list);
    EXPECT_EQ(store_->fileSelectionRevision(), revision);
}

} // namespace repository_store_selection_tests
} // namespace vandrel
