#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_store_conflict_tests {

using namespace store_testing;
using testing::eventually;

RepositoryPath pathOf(std::string_view text) {
    return RepositoryPath::fromText(text);
}

const std::string binaryOurs("ours\0bin", 8);
const std::string binaryTheirs("theirs\0bin", 10);

// A merge of "topic" into "main" stopped on conflicts in a.txt and b.txt, and, when asked, in a binary
// file.
class RepositoryStoreConflictTests : public RepositoryActionTests {
protected:
    void stopMerge(bool withBinary = false) {
        repository_.writeFile("a.txt", "base a\n");
        repository_.writeFile("b.txt", "base b\n");
        if (withBinary) {
            repository_.writeFile("bin.dat", std::string("base\0bin", 8));
        }
        repository_.stageAll();
        repository_.commit("base");
        repository_.createBranch("topic");
        repository_.writeFile("a.txt", "ours a\n");
        repository_.writeFile("b.txt", "ours b\n");
        if (withBinary) {
            repository_.writeFile("bin.dat", binaryOurs);
        }
        repository_.stageAll();
        repository_.commit("ours");
        repository_.checkout("topic");
        repository_.writeFile("a.txt", "theirs a\n");
        repository_.writeFile("b.txt", "theirs b\n");
        if (withBinary) {
            repository_.writeFile("bin.dat", binaryTheirs);
        }
        repository_.stageAll();
        repository_.commit("theirs");
        repository_.checkout("main");
        ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    }

    // Selects the conflicted file and waits for its document.
    void openConflict(RepositoryStore& store, std::string_view path) {
        store.clearConflictDocument();
        store.selectChange(ChangeSelection{.path = pathOf(path), .staged = false});
        store.loadConflictDocument(pathOf(path), false);
        ASSERT_TRUE(eventually([&] {
            return !store.isRefreshingConflict() && store.conflictDocument() &&
                   store.conflictDocument()->path == pathOf(path);
        }));
    }

    std::string unmergedNames() const { return git({"diff", "--name-only", "--diff-filter=U"}); }
};

TEST_F(RepositoryStoreConflictTests, KeepsResultDraftsPerFileAndDropsThoseEqualToTheWorkingText) {
    stopMerge();
    auto store = startedStore();
    openConflict(*store, "a.txt");
    const std::string working = store->conflictResult();
    EXPECT_FALSE(store->hasUnsavedConflictResult());

    store->setConflictResult("resolved a\n");
    EXPECT_TRUE(store->hasUnsavedConflictResult());
    EXPECT_TRUE(operations_->hasUnsavedResolutionDrafts);
    EXPECT_EQ(store->unsavedConflictResultPaths(), std::vector{pathOf("a.txt")});

    openConflict(*store, "b.txt");
    EXPECT_TRUE(store->conflictDrafts().entries.contains(pathOf("a.txt")));
    store->setConflictResult("resolved b\n");
    EXPECT_EQ(store->unsavedConflictResultPaths(), (std::vector{pathOf("a.txt"), pathOf("b.txt")}));

    // Showing a's draft keeps b's, and a Result put back to the working text is no draft at all.
    store->showConflictDraft(pathOf("a.txt"));
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    EXPECT_EQ(store->conflictResult(), "resolved a\n");
    const ChangeSelection shownDraft{.path = pathOf("a.txt"), .staged = false};
    EXPECT_EQ(store->selectedChange(), shownDraft);
    EXPECT_EQ(store->workingCopySelections(), std::unordered_set{shownDraft});
    EXPECT_TRUE(store->conflictDrafts().entries.contains(pathOf("b.txt")));
    store->setConflictResult(working);
    store->saveCurrentConflictDraft();
    EXPECT_FALSE(store->conflictDrafts().entries.contains(pathOf("a.txt")));

    store->discardConflictDraftForPath(pathOf("b.txt"));
    EXPECT_TRUE(store->conflictDrafts().entries.empty());
    EXPECT_FALSE(operations_->hasUnsavedResolutionDrafts);
}

TEST_F(RepositoryStoreConflictTests, SaveBlockersHoldUntilTheirCauseIsGone) {
    stopMerge();
    auto store = startedStore();
    // Until the conflict's document is read, saving is blocked: with no document shown, and while the
    // document is read. (The store reads the stopped merge's first conflict by itself, and that read may
    // or may not have ended by now; clearing the document sets it aside.)
    store->clearConflictDocument();
    EXPECT_TRUE(store->conflictSaveBlocker().has_value());
    store->loadConflictDocument(pathOf("a.txt"), false);
    EXPECT_EQ(store->conflictSaveBlocker(), "Checking the working file for external changes\u2026");
    openConflict(*store, "a.txt");
    EXPECT_EQ(store->conflictSaveBlocker(), std::nullopt);

    // Changed on disk under an edited Result.
    store->setConflictResult("mine\n");
    repository_.writeFile("a.txt", "changed outside\n");
    store->loadConflictDocument(pathOf("a.txt"), true);
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict(); }));
    EXPECT_TRUE(store->conflictChangedOnDisk());
    EXPECT_EQ(store->conflictResult(), "mine\n");
    EXPECT_EQ(store->conflictSaveBlocker(),
              "File changed on disk. Your Result draft is kept; reload before saving.");
    store->discardConflictDraft();
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict() && store->conflictDocument(); }));
    EXPECT_EQ(store->conflictResult(), "changed outside\n");
    EXPECT_EQ(store->conflictSaveBlocker(), std::nullopt);

    // An unedited document follows the file, here to its removal.
    repository_.removeFile("a.txt");
    store->loadConflictDocument(pathOf("a.txt"), true);
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict(); }));
    EXPECT_TRUE(store->conflictWasUpdatedFromDisk());
    EXPECT_EQ(
        store->conflictSaveBlocker(),
        "The working file is missing. Enter a result, or resolve the deletion outside Vandrel and refresh.");
    store->setConflictResult("typed\n");
    EXPECT_EQ(store->conflictSaveBlocker(), std::nullopt);

    // A snapshot of another HEAD.
    republished(*store, [](RepositorySnapshot& moved) {
        moved.status.branch.objectID = GitObjectID{ObjectIDText("0123456789012345678901234567890123456789")};
    });
    EXPECT_EQ(store->conflictSaveBlocker(), "This draft belongs to an earlier Git state. Copy your edits or "
                                            "reload the working file before continuing.");

    // Resolved behind the window's back.
    repository_.writeFile("a.txt", "done\n");
    repository_.stage({"a.txt"});
    refreshed(*store);
    EXPECT_EQ(store->conflictSaveBlocker(), "This file is no longer unresolved. Reload before continuing.");

    // A filter that hides the selected file.
    store->selectSection(RepositorySection::workingCopy);
    store->selectChange(ChangeSelection{.path = pathOf("b.txt"), .staged = false});
    store->setFileFilterQuery("zzz");
    EXPECT_EQ(store->conflictSaveBlocker(),
              "Clear the file filter or select a matching file before saving this resolution.");
}

TEST_F(RepositoryStoreConflictTests, SavingMovesToTheNextConflictAndTheLastOneSelectsItStaged) {
    stopMerge();
    auto store = startedStore();
    openConflict(*store, "a.txt");
    store->setConflictResult("resolved a\n");
    EXPECT_EQ(store->commitActionState().disabledReason, std::string(CommitActionText::completeMergeFirst));
    store->saveConflictResult();
    EXPECT_TRUE(store->isResolvingConflict());
    EXPECT_TRUE(store->isBusy());
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(repository_.readFile("a.txt"), "resolved a\n");
    EXPECT_EQ(git({"show", ":a.txt"}), "resolved a\n");
    EXPECT_EQ(unmergedNames(), "b.txt\n");
    EXPECT_EQ(store->conflictDocument(), std::nullopt);
    EXPECT_EQ(store->selectedChange(), (ChangeSelection{.path = pathOf("b.txt"), .staged = false}));

    openConflict(*store, "b.txt");
    store->setConflictResult("resolved b\n");
    store->saveConflictResult();
    settled(*store);
    EXPECT_EQ(unmergedNames(), "");
    EXPECT_EQ(store->selectedChange(), (ChangeSelection{.path = pathOf("b.txt"), .staged = true}));
    EXPECT_TRUE(store->conflictDrafts().entries.empty());
}

// The session's events may bring a save's refresh after the save has ended (here they never come: the
// store reads no events). The selection after a save follows the state the save returned, so the last
// saved file is not read again as a conflict it no longer is.
TEST_F(RepositoryStoreConflictTests, ASaveSelectsFromTheStateItLeftBeforeTheSessionsEventsArrive) {
    stopMerge();
    auto store = RepositoryStore::make(configuration());
    static_cast<void>(session_->refreshAll({}));
    store->handle(RepositoryEvent::snapshot(session_->currentSnapshot()));
    scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
    const auto conflicted = [&] {
        std::vector<std::string> paths;
        for (const WorktreeChange& change : store->snapshot().status.conflicts()) {
            paths.push_back(change.path.bytes);
        }
        return paths;
    };
    ASSERT_EQ(conflicted(), (std::vector<std::string>{"a.txt", "b.txt"}));

    const auto saved = [&](std::string_view path) {
        openConflict(*store, path);
        store->setConflictResult("resolved\n");
        store->saveConflictResult();
        settled(*store);
        EXPECT_TRUE(eventually([&] { return !store->isRefreshingConflict(); }));
        EXPECT_EQ(store->errorMessage(), std::nullopt) << path;
    };
    saved("a.txt");
    EXPECT_EQ(unmergedNames(), "b.txt\n");
    EXPECT_EQ(conflicted(), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(store->selectedChange(), (ChangeSelection{.path = pathOf("b.txt"), .staged = false}));

    saved("b.txt");
    EXPECT_EQ(unmergedNames(), "");
    EXPECT_EQ(conflicted(), std::vector<std::string>{});
    EXPECT_EQ(store->selectedChange(), (ChangeSelection{.path = pathOf("b.txt"), .staged = true}));
    EXPECT_EQ(store->conflictDocument(), std::nullopt);
}

TEST_F(RepositoryStoreConflictTests, TakingASideFillsATextResultButSavesABinaryOneAtOnce) {
    stopMerge(true);
    auto store = startedStore();
    openConflict(*store, "a.txt");
    store->takeTheirs();
    EXPECT_EQ(store->conflictResult(), "theirs a\n");
    EXPECT_FALSE(store->isResolvingConflict());
    EXPECT_EQ(unmergedNames(), "a.txt\nb.txt\nbin.dat\n");

    openConflict(*store, "bin.dat");
    ASSERT_TRUE(store->conflictDocument()->isBinary());
    store->takeOurs();
    EXPECT_TRUE(store->isResolvingConflict());
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(repository_.readFile("bin.dat"), binaryOurs);
    EXPECT_EQ(git({"show", ":bin.dat"}), binaryOurs);
    EXPECT_EQ(unmergedNames(), "a.txt\nb.txt\n");
}

TEST_F(RepositoryStoreConflictTests, AFailedSaveReportsItAndKeepsTheResult) {
    stopMerge();
    auto store = startedStore();
    openConflict(*store, "a.txt");
    store->setConflictResult("<<<<<<< left\nstill conflicted\n>>>>>>> right\n");
    store->saveConflictResult();
    settled(*store);
    EXPECT_TRUE(store->errorMessage());
    EXPECT_TRUE(store->conflictDocument());
    EXPECT_TRUE(store->hasUnsavedConflictResult());
    EXPECT_EQ(unmergedNames(), "a.txt\nb.txt\n");
}

TEST_F(RepositoryStoreConflictTests, ARefreshRereadsTheShownConflictAndLetsGoOfOneResolvedElsewhere) {
    stopMerge();
    auto store = startedStore();
    openConflict(*store, "a.txt");

    // Unedited: the Result follows the file.
    repository_.writeFile("a.txt", "edited outside\n");
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return store->conflictResult() == "edited outside\n"; }));
    EXPECT_TRUE(store->conflictWasUpdatedFromDisk());

    // Edited: the Result stays and the save waits for a reload.
    store->setConflictResult("mine\n");
    repository_.writeFile("a.txt", "edited again\n");
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict() && store->conflictChangedOnDisk(); }));
    EXPECT_EQ(store->conflictResult(), "mine\n");

    // Resolved elsewhere with nothing edited: the resolver gives way to the file's diff.
    store->discardConflictDraft();
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict() && store->conflictDocument(); }));
    repository_.stage({"a.txt"});
    refreshed(*store);
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict(); }));
    EXPECT_EQ(store->conflictDocument(), std::nullopt);
    EXPECT_TRUE(store->selectedChange());
}

// Back in the Operation section, the shown conflict is read again in place: never dropped on the way,
// so the resolver keeps its block, yet what changed on disk meanwhile comes in.
// Another section sets the shown conflict aside, its typed Result kept as a draft; back in the Operation
// section the file is chosen again and read afresh. History leaves the chosen conflict behind.
TEST_F(RepositoryStoreConflictTests, ASectionSwitchSetsTheShownConflictAsideAndHistoryLeavesIt) {
    stopMerge();
    auto store = startedStore();
    ASSERT_EQ(store->selectedSection(), RepositorySection::operation);
    openConflict(*store, "a.txt");

    store->selectSection(RepositorySection::tags);
    EXPECT_FALSE(store->conflictDocument());
    EXPECT_EQ(store->conflictResult(), "");
    repository_.writeFile("a.txt", "edited outside\n");
    store->selectSection(RepositorySection::operation);
    // The section applies its file again one turn later.
    scheduler_->advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(eventually([&] { return !store->isRefreshingConflict() && store->conflictDocument(); }));
    EXPECT_EQ(store->conflictDocument()->path, pathOf("a.txt"));
    EXPECT_EQ(store->conflictResult(), "edited outside\n");
    EXPECT_EQ(store->selectedChange(), (ChangeSelection{.path = pathOf("a.txt"), .staged = false}));

    store->setConflictResult("mine\n");
    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually([&] {
        return store->selectedSection() == RepositorySection::history && !store->isHistoryScopeLoading();
    }));
    EXPECT_EQ(store->selectedChange(), std::nullopt);
    EXPECT_FALSE(store->conflictDocument());
    ASSERT_TRUE(store->conflictDrafts().entries.contains(pathOf("a.txt")));
    EXPECT_EQ(store->conflictDrafts().entries.at(pathOf("a.txt")).text, "mine\n");
    // The draft is what the file shows when it is chosen again.
    store->showConflictDraft(pathOf("a.txt"));
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    EXPECT_EQ(store->conflictResult(), "mine\n");
}

TEST_F(RepositoryStoreConflictTests, AnOperationEndingUnderAnUnsavedResultKeepsTheOperationSection) {
    stopMerge();
    auto store = startedStore();
    ASSERT_EQ(store->selectedSection(), RepositorySection::operation);
    openConflict(*store, "a.txt");
    store->setConflictResult("mine\n");

    static_cast<void>(git({"merge", "--abort"}));
    refreshed(*store);
    EXPECT_FALSE(store->snapshot().operationContext);
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    EXPECT_EQ(store->conflictResult(), "mine\n");
    EXPECT_EQ(store->unsavedConflictResultPaths(), std::vector{pathOf("a.txt")});
}

TEST_F(RepositoryStoreConflictTests, TheCommitBlockersReviewOpensTheMergeOrTheFirstUnsavedResult) {
    stopMerge();
    auto store = startedStore();
    store->selectSection(RepositorySection::workingCopy);
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    store->openActiveOperation();
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);

    // Without a merge, the review is the unsaved Result draft.
    openConflict(*store, "b.txt");
    store->setConflictResult("mine b\n");
    static_cast<void>(git({"merge", "--abort"}));
    refreshed(*store);
    ASSERT_FALSE(store->snapshot().operationContext);
    store->selectSection(RepositorySection::workingCopy);
    ASSERT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    store->openActiveOperation();
    EXPECT_EQ(store->selectedSection(), RepositorySection::operation);
    ASSERT_TRUE(store->conflictDocument());
    EXPECT_EQ(store->conflictDocument()->path, pathOf("b.txt"));
    EXPECT_EQ(store->conflictResult(), "mine b\n");
}

// ---- operation controls ----

struct Availability {
    bool canContinue;
    bool canSkip;
    bool canAbort;

    friend bool operator==(const Availability&, const Availability&) = default;
};

Availability availabilityOf(const RepositoryStore& store) {
    return Availability{.canContinue = store.canContinueActiveOperation(),
                        .canSkip = store.canSkipActiveOperation(),
                        .canAbort = store.canAbortActiveOperation()};
}

class RepositoryStoreOperationControlTests : public RepositoryStoreConflictTests {
protected:
    // A commit on "topic" that conflicts with main's a.txt.
    std::string conflictingCommit() {
        repository_.commitFile("a.txt", "base\n", "base");
        repository_.createBranch("topic");
        repository_.commitFile("a.txt", "main\n", "main side");
        repository_.checkout("topic");
        const std::string commit = repository_.commitFile("a.txt", "topic\n", "topic side");
        repository_.checkout("main");
        return commit;
    }
};

TEST_F(RepositoryStoreOperationControlTests, CherryPickAndRevertFollowConflictsAndTheWindowsOwnWork) {
    struct Case {
        std::string name;
        // Leaves the repository stopped on a conflict.
        std::function<void(testing::TemporaryRepository&)> stop;
    };
    const std::vector<Case> cases{
        {"cherryPick",
         [this](testing::TemporaryRepository& repository) {
             const std::string commit = conflictingCommit();
             ASSERT_FALSE(repository.tryGit({"cherry-pick", commit}).succeeded());
         }},
        {"revert",
         [](testing::TemporaryRepository& repository) {
             repository.commitFile("a.txt", "base\n", "base");
             const std::string reverted = repository.commitFile("a.txt", "x\n", "x");
             repository.commitFile("a.txt", "y\n", "y");
             ASSERT_FALSE(repository.tryGit({"revert", "--no-edit", reverted}).succeeded());
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (session_) {
            session_->close();
            session_.reset();
        }
        repository_ = testing::TemporaryRepository::create();
        test.stop(repository_);
        auto store = startedStore();
        ASSERT_TRUE(store->snapshot().operationContext);
        EXPECT_EQ(availabilityOf(*store), (Availability{false, false, true}));

        // While another command of the window runs nothing is offered.
        store->run(RepositoryCommand::of(
            RepositoryCommand::CreateBranch{.name = "side", .startPoint = std::nullopt, .checkout = false}));
        EXPECT_EQ(availabilityOf(*store), (Availability{false, false, false}));
        settled(*store);

        // Resolved: Continue joins, even while a merge or rebase store command performs.
        repository_.writeFile("a.txt", "resolved\n");
        repository_.stage({"a.txt"});
        refreshed(*store);
        operations_->performing = true;
        // A refresh the watcher started before the file was staged may publish first.
        EXPECT_TRUE(eventually([&] {
            return availabilityOf(*store) == Availability{true, false, true};
        })) << "continue "
            << availabilityOf(*store).canContinue;
        operations_->performing = false;

        store->abortActiveOperation();
        settled(*store);
        ASSERT_TRUE(eventually([&] { return !store->snapshot().operationContext; }));
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_EQ(availabilityOf(*store), (Availability{false, false, false}));
        store->close();
    }
}

TEST_F(RepositoryStoreOperationControlTests, AStoppedRebaseOffersSkipAndAbortDespiteConflicts) {
    conflictingCommit();
    repository_.checkout("topic");
    ASSERT_FALSE(repository_.tryGit({"rebase", "main"}).succeeded());
    auto store = startedStore();
    ASSERT_EQ(store->snapshot().operationContext->kind, RepositoryOperationKind::rebase);
    EXPECT_EQ(availabilityOf(*store), (Availability{false, true, true}));
    operations_->performing = true;
    EXPECT_EQ(availabilityOf(*store), (Availability{false, false, false}));
    operations_->performing = false;

    operations_->setSkipConfirmationPresented(true);
    store->skipActiveOperation();
    EXPECT_FALSE(operations_->isSkipConfirmationPresented());
    store->requestAbortActiveOperation();
    EXPECT_TRUE(operations_->isAbortConfirmationPresented());
    store->abortActiveOperation();
    EXPECT_FALSE(operations_->isAbortConfirmationPresented());
    ASSERT_EQ(operations_->rebaseActions.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<RebaseAction::Skip>(operations_->rebaseActions[0].value));
    EXPECT_TRUE(std::holds_alternative<RebaseAction::Abort>(operations_->rebaseActions[1].value));

    repository_.writeFile("a.txt", "resolved\n");
    repository_.stage({"a.txt"});
    refreshed(*store);
    EXPECT_TRUE(store->canContinueActiveOperation());
}

TEST_F(RepositoryStoreOperationControlTests, AStoppedMergeAsksTheMergeStore) {
    stopMerge();
    auto store = startedStore();
    ASSERT_EQ(store->snapshot().operationContext->kind, RepositoryOperationKind::merge);
    operations_->completionBlocker = "Files still need resolving.";
    operations_->canAbort = true;
    EXPECT_EQ(availabilityOf(*store), (Availability{false, false, true}));
    operations_->completionBlocker.reset();
    EXPECT_EQ(availabilityOf(*store), (Availability{true, false, true}));

    operations_->setAbortConfirmationPresented(true);
    store->requestAbortActiveOperation();
    store->continueActiveOperation();
    store->abortActiveOperation();
    EXPECT_EQ(operations_->calls,
              (std::vector<std::string>{"requestMergeAbort", "completeMerge", "abortMerge"}));
    EXPECT_FALSE(operations_->isAbortConfirmationPresented());

    operations_->canAbort = false;
    EXPECT_FALSE(store->canAbortActiveOperation());
}

TEST_F(RepositoryStoreOperationControlTests, NothingIsOfferedForAnUnsupportedBisect) {
    repository_.commitFile("a.txt", "one\n", "first");
    auto store = startedStore();
    republished(*store, [](RepositorySnapshot& bisecting) {
        RepositoryOperationContext context{};
        context.kind = RepositoryOperationKind::bisectUnsupported;
        context.phase = RepositoryOperationContextPhase::paused;
        context.origin = RepositoryOperationOrigin::external;
        bisecting.operationContext = context;
    });
    ASSERT_TRUE(store->snapshot().operationContext);
    EXPECT_EQ(availabilityOf(*store), (Availability{false, false, false}));
    store->continueActiveOperation();
    store->abortActiveOperation();
    EXPECT_TRUE(operations_->rebaseActions.empty());
    EXPECT_FALSE(store->isLoading());
}

} // namespace repository_store_conflict_tests
} // namespace vandrel
