/*
 * Drives a repository store over a real temporary Git repository and checks what staging,
 * unstaging, discard reviews and partial applies leave in the index, the selection and the store's
 * flags. The fixture commits four files, a test edits them, and openStore joins a session, a
 * hand-advanced scheduler and a recording diff store to one store. Actions finish asynchronously,
 * so a test starts one, polls with eventually until the store settles, and then compares Git's own
 * output with what the store shows. Edits have to reach the store through its first snapshot or a
 * refresh before they are acted on, since actions are judged against the files it lists.
 */
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <filesystem>
#include <gtest/gtest.h>

// Staging, file actions, Space-to-stage and partial apply through a window's store and its real session.
namespace vandrel {
namespace repository_store_staging_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;
namespace Text = WorkingCopySelectionText;

// The side is part of a row's identity: a partly staged f.txt gives two different rows,
// row("f.txt", true) and row("f.txt").
ChangeSelection row(std::string_view path, bool staged = false) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

// A diff review that targets whatever it is asked for and records the partial-apply states it is given.
class TargetingDiff final : public RepositoryDiffStoreInterface {
public:
    // Refuses nothing, so when no apply starts it is the store that declined. The target keeps the
    // hunk id and line ids exactly as asked for, which lets a test tell two applies on one file
    // apart.
    std::optional<DiffPartialApplyTarget>
    makePartialApplyTarget(const FileDiff& file, const DiffHunk& hunk,
                           const std::unordered_set<std::int64_t>& lineIDs) override {
        return DiffPartialApplyTarget{.path = file.path(), .hunkID = hunk.id, .lineIDs = lineIDs};
    }
    // The copy has to be taken before the state is moved into the base class, which still receives
    // it so that partialApplyState() keeps answering.
    void setPartialApplyState(DiffPartialApplyState state) override {
        states.push_back(state);
        RepositoryDiffStoreInterface::setPartialApplyState(std::move(state));
    }
    // Tests wait on this count for an apply to end well; a failed apply leaves it unchanged.
    void finishPartialApply() override {
        ++finished;
        RepositoryDiffStoreInterface::finishPartialApply();
    }
    bool isPerformanceVisible() const override { return visible; }
    // Gives the same preset request whatever the target was, and none until a test sets one.
    std::optional<DiffRequest> partialApplyReread(const DiffPartialApplyTarget&) const override {
        return reread;
    }

    std::optional<DiffRequest> reread;
    // Kept in order of arrival, so states[1] after two quick applies belongs to the second one.
    std::vector<DiffPartialApplyState> states;
    int finished = 0;
    // Starts false, so staging is not measured until a test turns it on.
    bool visible = false;
};

// Keeps each sample under a lock, so one thread may record while the test reads from another.
class RecordingMeasurements final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // Returns a copy in recording order, so the result stays fixed while further samples arrive.
    // Samples in any other phase are skipped: a measurement that has begun but not ended does not
    // show up here.
    std::vector<PerformanceSample> ended(PerformanceStage stage) const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceSample> found;
        for (const PerformanceSample& sample : samples_) {
            if (sample.stage == stage && sample.phase == PerformancePhase::ended) {
                found.push_back(sample);
            }
        }
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// Owns the repository, session and store of one test. The constructor only prepares the
// repository; a test calls openStore itself, so it can choose which changes the first snapshot
// already contains.
class RepositoryStoreStagingTests : public ::testing::Test {
protected:
    // Each file holds its own name, such as "a.txt\n", so the "changed\n" written by modify always
    // differs from it. The commit makes the files tracked; without it later edits would be listed
    // as new files and not as modifications.
    RepositoryStoreStagingTests() : repository_(TemporaryRepository::create()) {
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            repository_.writeFile(name, std::string(name) + "\n");
        }
        repository_.stageAll();
        repository_.commit("files");
    }

    // The store is released before the session it works on is closed. The session is null when a
    // test never opened a store.
    ~RepositoryStoreStagingTests() override {
        store_.reset();
        if (session_) {
            session_->close();
        }
    }

    // Returns once the store is idle with its first snapshot. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void openStore(bool opensOnStoppedMerge = false) {
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = scheduler_;
        configuration.subStores.diffReview = diff_;
        // The configuration is moved away, but session_ holds its own reference, which the
        // destructor needs for closing and some tests need for inspecting the session.
        store_ = RepositoryStore::make(std::move(configuration));
        store_->start();
        if (opensOnStoppedMerge) {
            // The operation workspace is shown first; the merge state follows after a short wait.
            ASSERT_TRUE(eventually([&] { return store_->isPreparingOperationWorkspace(); }));
            // Time on the manual scheduler passes only when it is advanced, so without this step
            // the handoff would never come due and the wait below would run out.
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        }
        ASSERT_TRUE(eventually([&] { return store_->didReceiveInitialSnapshot() && !store_->isLoading(); }));
    }

    // Refreshes until the working copy lists exactly these rows.
    void refreshUntilRows(std::vector<ChangeSelection> rows) {
        // The comparison is between vectors, so callers must list rows in the store's own order:
        // staged before unstaged, then by path, as in a.txt staged, b.txt, new.txt.
        store_->refresh();
        ASSERT_TRUE(eventually(
            [&] { return !store_->isLoading() && store_->workingCopyFiles().occurrences == rows; }));
    }

    // Writes the same text each time, so a second call on an already modified file brings no new
    // change.
    void modify(std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            repository_.writeFile(name, "changed\n");
        }
    }

    // Staging and loading are separate flags, and an action is over for the tests only when both
    // are down.
    bool isIdle() const { return !store_->isChangingFileStaging() && !store_->isLoading(); }

    // Asks Git directly, so it checks the index independently of what the store believes. Names
    // come one to a line with a closing newline; an empty string means that the index matches
    // HEAD.
    std::string cachedNames() const { return repository_.git({"diff", "--cached", "--name-only"}); }

    // Declared first and therefore destroyed last, after the session and store that work in it.
    TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<TargetingDiff> diff_ = std::make_shared<TargetingDiff>();
    std::shared_ptr<RepositoryStore> store_;
};

// Builds one repository that holds a conflict, a staged edit, an unstaged edit, a deletion, an
// untracked file and a staged rename at once, then asks for the availability of different
// selections from it.
TEST_F(RepositoryStoreStagingTests, AvailabilityGivesItsReasonsOverARealStatus) {
    repository_.writeFile("both.txt", "base\n");
    repository_.stageAll();
    repository_.commit("base");
    repository_.createBranch("other");
    repository_.commitFile("both.txt", "main\n", "main side");
    repository_.checkout("other");
    repository_.commitFile("both.txt", "other\n", "other side");
    repository_.checkout("main");
    // Both branches changed the single line of both.txt, so the merge stops with a conflict and a
    // non-zero exit, which is wanted here. It has to run before the edits below, because Git
    // refuses to merge while the index already differs from HEAD.
    static_cast<void>(repository_.tryGit({"merge", "other"}));
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    modify({"b.txt"});
    repository_.removeFile("c.txt");
    repository_.writeFile("untracked.txt", "new\n");
    static_cast<void>(repository_.git({"mv", "d.txt", "moved.txt"}));
    openStore(true);
    // The file actions are asked from Working Copy.
    store_->selectSection(RepositorySection::workingCopy);
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());

    // An absent reason means the selection is allowed; the two flags then say which direction is
    // open.
    struct Case {
        std::unordered_set<ChangeSelection> changes;
        std::optional<std::string_view> reason;
        bool canStage = false;
        bool canUnstage = false;
    };
    // A selection needs one fault to be refused whole: both.txt with b.txt is refused for the
    // conflict although b.txt alone could be staged. The allowed stage case mixes a modified, a
    // deleted and an untracked file, which shows that staging does not depend on the kind of
    // change.
    const std::vector<Case> cases = {
        {{}, Text::empty},
        {{row("gone.txt")}, Text::changed},
        {{row("a.txt", true), row("b.txt")}, Text::mixedSides},
        {{row("both.txt"), row("b.txt")}, Text::conflicts},
        {{row("moved.txt", true)}, Text::unsupported},
        // A stopped merge withholds Discard and Move to Trash, never staging.
        {{row("b.txt"), row("c.txt"), row("untracked.txt")}, std::nullopt, true},
        {{row("a.txt", true)}, std::nullopt, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.reason.value_or("allowed"));
        const WorkingCopyFileActionAvailability availability = store_->fileActionAvailability(item.changes);
        EXPECT_EQ(availability.disabledReason,
                  item.reason ? std::optional(std::string(*item.reason)) : std::nullopt);
        EXPECT_EQ(availability.canStage, item.canStage);
        EXPECT_EQ(availability.canUnstage, item.canUnstage);
        // The open merge rules out both actions for the allowed selections too, so the check holds
        // for every case.
        EXPECT_FALSE(availability.canDiscard || availability.canMoveToTrash);
        // The count is of rows asked for, not rows found: gone.txt is not listed and still counts
        // as 1.
        EXPECT_EQ(availability.selectionCount, static_cast<std::int64_t>(item.changes.size()));
    }
    // Stage All waits for the conflict; any busy state closes the gate before every other reason.
    EXPECT_FALSE(store_->isWorkingCopyActionAvailable());
    // Refreshing raises the loading flag before it returns, so no wait is needed. The empty
    // selection would otherwise answer with Text::empty, which proves that busy is judged first.
    store_->refresh();
    EXPECT_EQ(store_->fileActionAvailability({}).disabledReason, std::string(Text::busy));
    ASSERT_TRUE(eventually([&] { return !store_->isLoading(); }));
}

// The lists are sorted out of each new status before it reaches the main thread; what the store shows
// is exactly what that status makes, and a status with the same changes keeps the lists it had.
TEST_F(RepositoryStoreStagingTests, EachNewStatusShowsTheListsItsChangesMake) {
    // Compares the store's lists with ones built here from the same snapshot, first for a clean
    // tree and then after each change.
    openStore();
    ASSERT_EQ(store_->workingCopyFiles(), WorkingCopyFiles::build(store_->snapshot().status));
    modify({"a.txt", "b.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt")});
    EXPECT_EQ(store_->workingCopyFiles(), WorkingCopyFiles::build(store_->snapshot().status));

    static_cast<void>(repository_.git({"add", "a.txt"}));
    repository_.writeFile("new.txt", "new\n");
    refreshUntilRows({row("a.txt", true), row("b.txt"), row("new.txt")});
    EXPECT_EQ(store_->workingCopyFiles(), WorkingCopyFiles::build(store_->snapshot().status));

    // The address is kept, not a copy, because the point is that the same object survives. The
    // generation must grow first; otherwise the pointers could match merely because no new status
    // had arrived.
    const WorkingCopyFiles* shown = &store_->workingCopyFiles();
    const std::uint64_t generation = store_->snapshot().generation;
    store_->refresh();
    ASSERT_TRUE(
        eventually([&] { return !store_->isLoading() && store_->snapshot().generation > generation; }));
    EXPECT_EQ(&store_->workingCopyFiles(), shown);
}

// d.txt is modified too but not chosen, so staging everything by mistake would show in the index.
TEST_F(RepositoryStoreStagingTests, StagingThreeFilesLeavesExactlyThoseSelectedOnTheStagedSide) {
    openStore();
    modify({"a.txt", "b.txt", "c.txt", "d.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt"), row("c.txt"), row("d.txt")});
    const std::unordered_set<ChangeSelection> chosen = {row("a.txt"), row("b.txt"), row("c.txt")};
    ASSERT_TRUE(store_->fileActionAvailability(chosen).canStage);

    store_->stageChanges(chosen);
    // The flag goes up inside the call, before any event is handled. Other tests rely on this when
    // they check right after a call that nothing was started.
    EXPECT_TRUE(store_->isChangingFileStaging());
    ASSERT_TRUE(
        eventually([&] { return isIdle() && store_->workingCopySelections().contains(row("a.txt", true)); }));
    EXPECT_EQ(cachedNames(), "a.txt\nb.txt\nc.txt\n");
    // The selection follows the files to the other side: the three unstaged rows are replaced by
    // their staged counterparts.
    EXPECT_EQ(store_->workingCopySelections(),
              (std::unordered_set{row("a.txt", true), row("b.txt", true), row("c.txt", true)}));
    ASSERT_TRUE(store_->selectedChange());
    EXPECT_TRUE(store_->selectedChange()->staged);
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
}

// Three files are modified and the filter "src/" matches two of them, so the titles count 2 to
// stage and 0 to unstage, and a.txt must stay out of the index.
TEST_F(RepositoryStoreStagingTests, StageMatchingStagesOnlyTheFilteredFiles) {
    openStore();
    repository_.writeFile("src/one.c", "1\n");
    repository_.writeFile("src/two.c", "2\n");
    repository_.stageAll();
    repository_.commit("sources");
    modify({"src/one.c", "src/two.c", "a.txt"});
    refreshUntilRows({row("a.txt"), row("src/one.c"), row("src/two.c")});
    EXPECT_EQ(store_->stageAllMenuTitle(), "Stage All");
    EXPECT_TRUE(store_->canDiscardAllTrackedUnstagedChanges());

    store_->setWorkingCopyFilterText("src/");
    EXPECT_EQ(store_->stageAllMenuTitle(), "Stage Matching (2)");
    EXPECT_EQ(store_->unstageAllMenuTitle(), "Unstage Matching (0)");
    EXPECT_FALSE(store_->canDiscardAllTrackedUnstagedChanges());
    // No staged file matches the filter, so this has nothing to do and must not even start
    // loading.
    store_->unstageFilteredChanges();
    EXPECT_FALSE(store_->isLoading());

    store_->stageFilteredChanges();
    ASSERT_TRUE(eventually(
        [&] { return !store_->isLoading() && store_->filteredWorkingCopyFiles().unstaged.empty(); }));
    EXPECT_EQ(cachedNames(), "src/one.c\nsrc/two.c\n");
}

// Discard All is offered only while each listed change can be discarded as a batch and no filter
// hides part of the list.
TEST_F(RepositoryStoreStagingTests, DiscardAllFollowsEachNewStatusAndTheFilter) {
    openStore();
    modify({"a.txt"});
    refreshUntilRows({row("a.txt")});
    EXPECT_TRUE(store_->canDiscardAllTrackedUnstagedChanges());

    // A file replaced by a link is no batch discard; the judgement is made again for the new files.
    repository_.removeFile("a.txt");
    // A relative link target is resolved from the link's own directory, so a.txt points to the
    // b.txt beside it. The old file has to be gone first, as creating a link over an existing path
    // fails.
    std::filesystem::create_symlink("b.txt", repository_.path() / "a.txt");
    // The rows stay the same: the status read after the link came is the one that shows its type change
    // (a read of the watch begun before it may answer the refresh first).
    store_->refresh();
    ASSERT_TRUE(
        eventually([&] {
            // Looked up again on each poll, since a new status may replace the lists and leave an
            // earlier pointer behind.
            const WorktreeChange* change =
                store_->workingCopyFiles().changeFor(RepositoryPath::fromText("a.txt"));
            return !store_->isLoading() && change != nullptr &&
                   change->worktreeStatus == GitDeltaStatus::typeChanged;
        }));
    EXPECT_FALSE(store_->canDiscardAllTrackedUnstagedChanges());

    // The link is removed first so that modify creates a plain file and does not write through the
    // link into b.txt.
    repository_.removeFile("a.txt");
    modify({"a.txt", "b.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt")});
    EXPECT_TRUE(store_->canDiscardAllTrackedUnstagedChanges());
    store_->setWorkingCopyFilterText("b.txt");
    EXPECT_FALSE(store_->canDiscardAllTrackedUnstagedChanges());
    store_->setWorkingCopyFilterText("");
    EXPECT_TRUE(store_->canDiscardAllTrackedUnstagedChanges());
}

// A discard review is tied to the filter and the files it was opened under. When either changes it
// must expire, drop its preview and refuse to run, so that nothing is discarded that the user no
// longer sees.
TEST_F(RepositoryStoreStagingTests, AFilteredDiscardReviewExpiresWhenTheFilterOrTheFilteredFilesChange) {
    openStore();
    repository_.writeFile("src/one.c", "1\n");
    repository_.stageAll();
    repository_.commit("sources");
    modify({"src/one.c", "a.txt"});
    refreshUntilRows({row("a.txt"), row("src/one.c")});
    // The preview, the expiry and the execution are reached through the concrete store, so the
    // interface pointer is cast and checked before use.
    auto* operations = dynamic_cast<RepositoryFileOperationStore*>(store_->subStores().fileOperations.get());
    ASSERT_NE(operations, nullptr);
    const std::string expired =
        "The file filter or working copy changed. Close this review and select the files again.";
    // Opens a review and waits until its preview can be confirmed, which happens later than the
    // presenting. An ASSERT inside leaves only the lambda, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto reviewDiscard = [&] {
        store_->applyFileAction(WorkingCopyFileAction::discard, {row("src/one.c")}, false, std::nullopt,
                                std::nullopt, std::nullopt);
        ASSERT_TRUE(operations->isPresented());
        ASSERT_TRUE(eventually([&] { return operations->canConfirm(); }))
            << operations->errorMessage().value_or("");
    };

    // Another filter text: what the review lists is no longer what the window shows.
    store_->setWorkingCopyFilterText("src/");
    ASSERT_NO_FATAL_FAILURE(reviewDiscard());
    // Spaces around the text do not count as a change. "src" below does expire the review although
    // it still matches src/one.c: the trimmed text is what is compared, not the files it finds.
    store_->setWorkingCopyFilterText(" src/ ");
    EXPECT_FALSE(operations->isFileScopeExpired());
    store_->setWorkingCopyFilterText("src");
    EXPECT_TRUE(operations->isFileScopeExpired());
    EXPECT_EQ(operations->errorMessage(), expired);
    EXPECT_FALSE(operations->preview());
    // Running an expired review must do nothing; the file content read at the end of the test
    // confirms it.
    operations->execute();
    EXPECT_FALSE(operations->isExecuting());
    operations->dismiss();

    // A refresh that brings other changes under the filter.
    ASSERT_NO_FATAL_FAILURE(reviewDiscard());
    // The review covers only src/one.c, yet a new file that matches the filter is enough to expire
    // it.
    repository_.writeFile("src/two.c", "2\n");
    store_->refresh();
    ASSERT_TRUE(eventually([&] { return operations->isFileScopeExpired(); }));
    EXPECT_EQ(operations->errorMessage(), expired);
    operations->dismiss();
    EXPECT_EQ(repository_.readFile("src/one.c"), "changed\n");
}

// Three unstaged rows a, b, c: staging b selects c, and staging c, now the last one, selects a.
// Each key press carries a stamp of the selection it was made on.
TEST_F(RepositoryStoreStagingTests, SpaceWithACurrentStampStagesTheFileAndMovesToTheNext) {
    openStore();
    modify({"a.txt", "b.txt", "c.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt"), row("c.txt")});
    store_->selectChange(row("b.txt"));
    const WorkingCopyNativeSelectionStamp stamp = store_->workingCopySelectionStamp();
    ASSERT_TRUE(store_->isSelectionStampCurrent(stamp));

    store_->toggleStagingForStamp({row("b.txt")}, stamp, std::nullopt);
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "b.txt\n"; }));
    EXPECT_EQ(store_->selectedChange(), row("c.txt"));
    // The move to c.txt made the stamp out of date, so a repeated key press with it would be
    // ignored. The next toggle therefore takes a new one.
    EXPECT_FALSE(store_->isSelectionStampCurrent(stamp));

    // On the last file of its side the selection goes up.
    store_->toggleStagingForStamp({row("c.txt")}, store_->workingCopySelectionStamp(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "b.txt\nc.txt\n"; }));
    EXPECT_EQ(store_->selectedChange(), row("a.txt"));
}

// Covers three ways a key press may not belong to the present selection: an older stamp, a stamp
// of another owner, and a current stamp that comes with other files.
TEST_F(RepositoryStoreStagingTests, StaleOrForeignStampsStageNothing) {
    openStore();
    modify({"a.txt", "b.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt")});
    store_->selectChange(row("a.txt"));
    // The selection goes to b.txt and back to a.txt, so the same row is selected again and the
    // stamp is still stale. It stands for one act of selecting, not for the row.
    const WorkingCopyNativeSelectionStamp stale = store_->workingCopySelectionStamp();
    store_->selectChange(row("b.txt"));
    store_->selectChange(row("a.txt"));

    WorkingCopyNativeSelectionStamp foreign = store_->workingCopySelectionStamp();
    // Only the address matters: it is one that cannot be the real owner's.
    const int elsewhere = 0;
    foreign.owner = &elsewhere;
    WorkingCopyNativeSelectionStamp otherFiles = store_->workingCopySelectionStamp();
    for (const WorkingCopyNativeSelectionStamp& stamp : {stale, foreign}) {
        // A toggle that was accepted would raise the staging flag before returning, so checking at
        // once is enough.
        store_->toggleStagingForStamp({row("a.txt")}, stamp, std::nullopt);
        EXPECT_FALSE(store_->isChangingFileStaging());
    }
    // A current stamp with files other than the selection does nothing either.
    store_->toggleStagingForStamp({row("b.txt")}, otherFiles, std::nullopt);
    EXPECT_FALSE(store_->isChangingFileStaging());
    EXPECT_FALSE(store_->isLoading());
    EXPECT_EQ(cachedNames(), "");
}

// A staged rename is two index changes, the removal of a.txt and the addition of renamed.txt, and
// unstaging has to undo both.
TEST_F(RepositoryStoreStagingTests, SpaceOnAStagedRenameUnstagesBothPaths) {
    static_cast<void>(repository_.git({"mv", "a.txt", "renamed.txt"}));
    openStore();
    // This reference is used only before the toggle; afterwards the lists are asked for again,
    // because a new status may replace them.
    const WorkingCopyFiles& files = store_->workingCopyFiles();
    ASSERT_EQ(files.staged.size(), 1U);
    ASSERT_EQ(files.staged.front().originalPath, RepositoryPath::fromText("a.txt"));
    store_->selectChange(row("renamed.txt", true));
    // A batch refuses the rename; the single-file path takes it whole.
    EXPECT_EQ(store_->fileActionAvailability({row("renamed.txt", true)}).disabledReason,
              std::string(Text::unsupported));

    store_->toggleStagingForStamp({row("renamed.txt", true)}, store_->workingCopySelectionStamp(),
                                  std::nullopt);
    ASSERT_TRUE(eventually([&] { return isIdle() && store_->workingCopyFiles().staged.empty(); }));
    EXPECT_EQ(cachedNames(), "");
    EXPECT_EQ(repository_.git({"status", "--porcelain"}), " D a.txt\n?? renamed.txt\n");
}

TEST_F(RepositoryStoreStagingTests, SpaceOnAFolderStagesItsFilesAndRevealsTheFolderOnTheStagedSide) {
    repository_.writeFile("src/one.c", "1\n");
    repository_.writeFile("src/two.c", "2\n");
    repository_.stageAll();
    repository_.commit("sources");
    openStore();
    modify({"src/one.c", "src/two.c", "a.txt"});
    refreshUntilRows({row("a.txt"), row("src/one.c"), row("src/two.c")});
    // Both ids name the same folder and differ only in the side, which is how the test tells where
    // the selection landed.
    const WorkingCopyDirectoryID unstagedFolder{.path = RepositoryPath::fromText("src"), .staged = false};
    const WorkingCopyDirectoryID stagedFolder{.path = RepositoryPath::fromText("src"), .staged = true};
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    store_->setWorkingCopyBrowserContext(
        WorkingCopyBrowserContext{WorkingCopyBrowserContext::Directory{unstagedFolder}}, true);
    const WorkingCopyNativeSelectionStamp stamp = store_->workingCopySelectionStamp();
    ASSERT_EQ(stamp.directory, unstagedFolder);
    // Space on files does nothing while a folder is selected.
    store_->toggleStagingForStamp({}, stamp, std::nullopt);
    EXPECT_FALSE(store_->isChangingFileStaging());

    // The folder passed in has to be the one recorded in the stamp. Staging it takes src/one.c and
    // src/two.c and leaves a.txt, which lies outside it.
    store_->changeStagingForStamp(unstagedFolder, stamp, std::nullopt);
    const WorkingCopyBrowserContext landed{WorkingCopyBrowserContext::Directory{stagedFolder}};
    ASSERT_TRUE(eventually([&] { return isIdle() && store_->workingCopyBrowserContext() == landed; }));
    EXPECT_EQ(cachedNames(), "src/one.c\nsrc/two.c\n");
    ASSERT_TRUE(store_->workingCopyDirectoryRevealReceipt());
    const WorkingCopyDirectoryRevealReceipt receipt = *store_->workingCopyDirectoryRevealReceipt();
    EXPECT_EQ(receipt.revision, 1U);
    EXPECT_EQ(receipt.directory, stagedFolder);
    // A native selection is accepted only for the folder that was revealed: with the same
    // revisions, the unstaged folder is turned down.
    EXPECT_TRUE(store_->canApplyNativeSelection(1, stagedFolder, receipt.selectionRevision));
    EXPECT_FALSE(store_->canApplyNativeSelection(1, unstagedFolder, receipt.selectionRevision));
}

// The edit is made before the store opens, so the first snapshot already lists it and no refresh
// is needed.
TEST_F(RepositoryStoreStagingTests, StageAllShowsTheStagedFileSoCommitAndUnstageAllBecomeAvailable) {
    modify({"a.txt"});
    openStore();
    // Set beforehand, so that a missing message cannot be what keeps the commit disabled at the
    // end.
    store_->setCommitMessage("message");
    ASSERT_TRUE(store_->isWorkingCopyActionAvailable());
    ASSERT_EQ(store_->filteredWorkingCopyFiles().unstaged.size(), 1U);

    store_->stageFilteredChanges();
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "a.txt\n"; }));
    // The returned snapshot alone must show the change staged: no watcher refreshes this window.
    EXPECT_EQ(store_->filteredWorkingCopyFiles().staged.size(), 1U);
    EXPECT_TRUE(store_->filteredWorkingCopyFiles().unstaged.empty());
    EXPECT_TRUE(store_->isWorkingCopyActionAvailable());
    // The commit state may settle later than the staged list, so it is polled, and its reason is
    // printed if it stays disabled.
    ASSERT_TRUE(eventually([&] { return store_->commitActionState().isEnabled(); }))
        << store_->commitActionState().disabledReason.value_or("");
    EXPECT_EQ(store_->commitActionState().stagedCount, 1);
}

// Three stagings are run: one with the review unseen, one seen to its end, and one interrupted by
// hiding the window. Only the last two may leave a sample.
TEST_F(RepositoryStoreStagingTests, StagingIsMeasuredOnlyWhileTheReviewIsSeenUntilTheWindowShowsIt) {
    openStore();
    auto recorder = std::make_shared<RecordingMeasurements>();
    store_->setPerformanceProbe(
        PerformanceProbe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock});
    modify({"a.txt", "b.txt", "c.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt"), row("c.txt")});

    // Unseen, nothing is measured.
    store_->stageChanges({row("a.txt")});
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "a.txt\n"; }));
    EXPECT_TRUE(recorder->ended(PerformanceStage::inputToState).empty());

    diff_->visible = true;
    store_->stageChanges({row("b.txt"), row("c.txt")});
    // The measurement is open as soon as the call returns and is gone again once the result is
    // shown. Its sample counts 2 items, for b.txt and c.txt.
    ASSERT_TRUE(store_->stagingPerformanceMeasurement());
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "a.txt\nb.txt\nc.txt\n"; }));
    const std::vector<PerformanceSample> staging = recorder->ended(PerformanceStage::inputToState);
    ASSERT_EQ(staging.size(), 1U);
    EXPECT_EQ(staging[0].operation, PerformanceOperation::staging);
    EXPECT_EQ(staging[0].outcome, PerformanceOutcome::succeeded);
    EXPECT_EQ(staging[0].counters.items(), 2);
    EXPECT_EQ(store_->stagingPerformanceMeasurement(), nullptr);
    // The snapshot the action brought was published within it.
    const std::vector<PerformanceSample> publications = recorder->ended(PerformanceStage::storePublication);
    ASSERT_FALSE(publications.empty());
    // The shared id ties the published snapshot to the staging that caused it.
    EXPECT_EQ(publications.back().correlationID, staging[0].correlationID);

    // Hiding the window ends a measurement still open.
    store_->unstageFilteredChanges();
    // Hiding comes before any completion is handled, so the second sample ends as hidden and not
    // as succeeded. The unstaging itself still runs to its end, as the empty index shows.
    store_->updateWindowActivity(RepositoryWindowActivity{.isVisible = false, .isForeground = false});
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames().empty(); }));
    const std::vector<PerformanceSample> after = recorder->ended(PerformanceStage::inputToState);
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[1].outcome, PerformanceOutcome::hidden);
}

// Unlike the Space key, which moves on to the next unstaged file, this action keeps a.txt selected
// and follows it to the staged side.
TEST_F(RepositoryStoreStagingTests, StageSelectedFileKeepsTheFileSelectedOnTheStagedSide) {
    openStore();
    modify({"a.txt", "b.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt")});
    store_->selectChange(row("a.txt"));
    store_->stageSelection();
    ASSERT_TRUE(eventually([&] { return isIdle() && cachedNames() == "a.txt\n"; }));
    EXPECT_EQ(store_->selectedChange(), row("a.txt", true));
}

// Refresh Repository while a stage runs reads the repository beside it: the stage keeps the window's
// busy state and error line, and its selection still follows the file.
TEST_F(RepositoryStoreStagingTests, ARefreshDuringAStageLeavesTheStageItsBusyStateAndErrorLine) {
    openStore();
    modify({"a.txt", "b.txt"});
    refreshUntilRows({row("a.txt"), row("b.txt")});
    // Puts a known text on the error line, so that a refresh which cleared it would be noticed.
    store_->handle(RepositoryEvent{RepositoryEvent::Failure{"Kept."}});
    ASSERT_EQ(store_->errorMessage(), std::optional<std::string>("Kept."));
    store_->stageChanges({row("a.txt")});
    ASSERT_TRUE(store_->isChangingFileStaging());

    store_->refresh();
    EXPECT_EQ(store_->errorMessage(), std::optional<std::string>("Kept."));
    // A refresh normally raises the loading flag at once; beside a running stage it must not.
    EXPECT_FALSE(store_->isLoading());
    ASSERT_TRUE(
        eventually([&] { return isIdle() && store_->workingCopySelections().contains(row("a.txt", true)); }));
    EXPECT_EQ(cachedNames(), "a.txt\n");
}

// A window closed while a stage and a configuration read run drops their completions, so closing itself
// ends both: a window kept after its session ended shows neither as still running.
TEST_F(RepositoryStoreStagingTests, ClosingEndsTheStagingAndTheConfigurationReadItDrops) {
    openStore();
    modify({"a.txt"});
    refreshUntilRows({row("a.txt")});
    store_->stageChanges({row("a.txt")});
    store_->readConfiguration(false);
    ASSERT_TRUE(store_->isChangingFileStaging());
    ASSERT_TRUE(store_->isLoadingConfiguration());

    // Closing follows directly on the two starts, with no event handled between them, so both are
    // still running. The flags are checked at once because no completion will come to lower them.
    store_->close();
    EXPECT_FALSE(store_->isChangingFileStaging());
    EXPECT_FALSE(store_->isLoadingConfiguration());
}

// Starts each test with f.txt selected and one unstaged hunk: the context lines one, two and
// three, followed by the added lines four and five.
class PartialApplyTests : public RepositoryStoreStagingTests {
protected:
    void SetUp() override {
        repository_.commitFile("f.txt", "one\ntwo\nthree\n", "lines");
        repository_.writeFile("f.txt", "one\ntwo\nthree\nfour\nfive\n");
        openStore();
        refreshUntilRows({row("f.txt")});
        store_->selectChange(row("f.txt"));
    }

    // The parsed diff and the ids of its two added lines.
    struct TwoLines {
        DiffDocument document;
        std::int64_t four = 0;
        std::int64_t five = 0;
    };
    // Takes the first hunk of the first file, and at() throws if the diff is empty. The text of a
    // line includes its marker, so "+four" matches the added line and would not match the same
    // line as context.
    TwoLines parse(const std::vector<std::string>& diffArguments) const {
        TwoLines parsed{.document = UnifiedDiffParser::parse(repository_.git(diffArguments))};
        const DiffHunk& hunk = parsed.document.files.at(0).hunks.at(0);
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            if (hunk.text(hunk.lines[index]) == "+four") {
                parsed.four = hunk.lineID(index);
            } else if (hunk.text(hunk.lines[index]) == "+five") {
                parsed.five = hunk.lineID(index);
            }
        }
        return parsed;
    }
};

TEST_F(PartialApplyTests, StagesOneLineOfATwoLineHunkAndUnstagesItFromTheStagedSide) {
    const TwoLines unstaged = parse({"diff"});
    const FileDiff& file = unstaged.document.files.front();
    // A context line is never applied.
    store_->applyDiffLine(file, file.hunks.front(), file.hunks.front().firstLineID);
    EXPECT_TRUE(diff_->states.empty());

    store_->applyDiffLine(file, file.hunks.front(), unstaged.four);
    ASSERT_FALSE(diff_->states.empty());
    EXPECT_TRUE(diff_->states.front().isApplying());
    ASSERT_TRUE(eventually([&] { return diff_->finished == 1; }));
    // With -U0 the diff has no context lines, so finding "+four" while "+five" is absent shows
    // that exactly the chosen line reached the index.
    EXPECT_EQ(repository_.git({"diff", "--cached", "--no-prefix", "-U0"}).find("+four\n") !=
                  std::string::npos,
              true);
    EXPECT_EQ(repository_.git({"diff", "--cached"}).find("+five"), std::string::npos);
    EXPECT_EQ(store_->isLoading(), false);

    // The file is now on both sides: the index has four lines and the working tree five.
    refreshUntilRows({row("f.txt", true), row("f.txt")});
    store_->selectChange(row("f.txt", true));
    // Unstaging needs the hunk and line ids of the staged diff, so it is parsed anew. Taking out
    // its only added line makes the index equal to HEAD again.
    const TwoLines staged = parse({"diff", "--cached"});
    store_->applyDiffLine(staged.document.files.front(), staged.document.files.front().hunks.front(),
                          staged.four);
    ASSERT_TRUE(eventually([&] { return diff_->finished == 2; }));
    EXPECT_EQ(cachedNames(), "");
}

// The file the review reads again after the apply is read by the session beside the refresh after it,
// so that the review's own read finds it in the session's cache; it shows the line staged.
TEST_F(PartialApplyTests, TheFileReadAgainAfterTheApplyIsReadBesideItsRefresh) {
    const TwoLines unstaged = parse({"diff"});
    const FileDiff& file = unstaged.document.files.front();
    diff_->reread =
        DiffRequest::make(RepositoryPath::fromText("f.txt"), false, std::nullopt, std::nullopt, 3);
    // The cache must start empty, or the single entry found after the apply would prove nothing.
    ASSERT_EQ(session_->inspect().cachedDiffCount, 0u);
    store_->applyDiffLine(file, file.hunks.front(), unstaged.four);
    ASSERT_TRUE(eventually([&] { return diff_->finished == 1; }));
    ASSERT_EQ(session_->inspect().cachedDiffCount, 1u);
    const DiffDocument reread = session_->readDiff(*diff_->reread);
    // With four in the index, the unstaged diff shows it as context and only five as added.
    EXPECT_EQ(reread.rawText().find("+four"), std::string::npos) << reread.rawText();
    EXPECT_NE(reread.rawText().find("+five"), std::string::npos) << reread.rawText();
}

// Both calls are made before any completion can be handled, so the first apply is still open when
// the second replaces it.
TEST_F(PartialApplyTests, ASecondApplySupersedesTheFirst) {
    const TwoLines unstaged = parse({"diff"});
    const FileDiff& file = unstaged.document.files.front();
    store_->applyDiffLine(file, file.hunks.front(), unstaged.four);
    store_->applyDiffLine(file, file.hunks.front(), unstaged.five);
    ASSERT_TRUE(eventually([&] { return diff_->finished == 1 && isIdle(); }));
    // Leaves time for a late completion of the first apply, which would raise the count to 2.
    QTest::qWait(100);
    EXPECT_EQ(diff_->finished, 1);
    // The three states are applying four, applying five and the final return to the default state,
    // so index 1 carries the target of the second apply.
    ASSERT_EQ(diff_->states.size(), 3U);
    const auto* last = std::get_if<DiffPartialApplyState::Applying>(&diff_->states[1].value);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->target.lineIDs, (std::unordered_set{unstaged.five}));
    EXPECT_EQ(diff_->partialApplyState(), DiffPartialApplyState{});
    EXPECT_NE(repository_.git({"diff", "--cached"}).find("+five"), std::string::npos);
}

TEST_F(PartialApplyTests, AFailureShowsInTheDiffNeverOnTheErrorLine) {
    // A patch for a file that the repository does not have, so it parses well and then fails when
    // applied.
    const DiffDocument ghost = UnifiedDiffParser::parse("diff --git a/ghost.txt b/ghost.txt\n"
                                                        "--- a/ghost.txt\n"
                                                        "+++ b/ghost.txt\n"
                                                        "@@ -1 +1,2 @@\n"
                                                        " one\n"
                                                        "+two\n");
    const FileDiff& file = ghost.files.front();
    // Index 0 is the context line " one"; index 1 is the added "+two", which is one that may be
    // applied.
    store_->applyDiffLine(file, file.hunks.front(), file.hunks.front().lineID(1));
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<DiffPartialApplyState::Failed>(diff_->partialApplyState().value);
    }));
    const auto& failed = std::get<DiffPartialApplyState::Failed>(diff_->partialApplyState().value);
    // The failed state keeps its target, so the diff can show the message at the place it
    // concerns.
    EXPECT_EQ(failed.target.path, RepositoryPath::fromText("ghost.txt"));
    EXPECT_FALSE(failed.message.empty());
    // The session's failure event arrives on the stream too.
    QTest::qWait(300);
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    EXPECT_EQ(diff_->finished, 0);
}

} // namespace repository_store_staging_tests
} // namespace vandrel
