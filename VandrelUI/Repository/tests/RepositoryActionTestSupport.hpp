/*
 * Lets tests drive a real RepositoryStore on a temporary repository while the sync and operation
 * stores are replaced by simple doubles. RepositoryActionTests builds the configuration, injects
 * the doubles and a manual scheduler, and keeps shared pointers to them so a test can set flags or
 * read recorded calls while the store runs. Snapshots reach SnapshotSync through applySnapshot,
 * and its branch and destination answers are derived from the latest one. Work completes
 * asynchronously, so the helpers poll for a condition, and some advance the scheduler on each
 * poll.
 */
#pragma once

#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <functional>
#include <gtest/gtest.h>

// Stand-ins for the sync and workflow stores that the window's actions consult, and a fixture that
// opens a window store on a real temporary repository.
namespace vandrel::store_testing {

// Resolves the current branch and its destinations from the snapshot it was given, and holds one
// upstream draft, as the sync store does.
class SnapshotSync final : public RepositorySyncStoreInterface {
public:
    // Keeps a whole copy and replaces the previous one. Until the first call, no branch or
    // destination resolves.
    void applySnapshot(const RepositorySnapshot& snapshot) override { snapshot_ = snapshot; }

    std::optional<GitReference> currentBranch() const override {
        if (!snapshot_) {
            return std::nullopt;
        }
        const std::optional<std::string>& head = snapshot_->status.branch.headName;
        // A missing head name and a detached head both mean no current branch.
        if (!head || *head == BranchState::detachedHeadName) {
            return std::nullopt;
        }
        for (const GitReference& reference : snapshot_->references) {
            // Compares full names, so head "main" matches only "refs/heads/main" and not a tag or
            // remote-tracking branch with the same short name.
            if (reference.fullName == "refs/heads/" + *head) {
                return reference;
            }
        }
        // The head names a branch that has no reference, as before its first commit.
        return std::nullopt;
    }
    std::optional<RemoteBranchTarget> currentBranchUpstream() const override {
        const std::optional<GitReference> branch = currentBranch();
        // A branch can only come from a held snapshot, so snapshot_ has a value once this check
        // has passed.
        if (!branch) {
            return std::nullopt;
        }
        // Only a tracked upstream gives a target; the none and gone states both end in nullopt.
        const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&branch->sync.upstreamState.value);
        return tracked ? RemoteBranchTarget::parse(tracked->upstream.text(), snapshot_->remotes)
                       : std::nullopt;
    }
    std::optional<PushTarget> currentPushTarget() const override {
        const std::optional<GitReference> branch = currentBranch();
        if (!branch) {
            return std::nullopt;
        }
        // An explicit push reference takes precedence over the upstream. If it is present but does
        // not parse, the result is no target, with no fallback to the upstream.
        const std::optional<RemoteBranchTarget> remote =
            branch->sync.pushReference
                ? RemoteBranchTarget::parse(branch->sync.pushReference->text(), snapshot_->remotes)
                : currentBranchUpstream();
        if (!remote) {
            return std::nullopt;
        }
        return PushTarget{.localReference = GitReferenceName::make(branch->fullName).value(),
                          .remoteBranch = *remote};
    }

    std::optional<UpstreamDraft> pendingUpstreamDraft() const override { return draft; }
    void setPendingUpstreamDraft(const std::optional<UpstreamDraft>& value) override { draft = value; }
    // Replaces any earlier draft under a new identifier and does nothing without a current branch.
    // The remote is fixed to origin, so a test that needs another one sets draft itself.
    void presentUpstreamDraft(const UpstreamDraftIntent& intent) override {
        const std::optional<GitReference> branch = currentBranch();
        if (!branch) {
            return;
        }
        draft = UpstreamDraft{.id = UUID::random(),
                              .intent = intent,
                              .localReference = GitReferenceName::make(branch->fullName).value(),
                              .remoteName = "origin",
                              .branchName = branch->shortName,
                              .searchQuery = ""};
    }
    // Only records the request by full reference name; draft stays as it was, so this alone opens
    // no review here.
    void beginUpstreamChange(const GitReference& branch) override {
        upstreamChanges.push_back(branch.fullName);
    }

    std::optional<UpstreamDraft> draft;
    std::vector<std::string> upstreamChanges;

private:
    std::optional<RepositorySnapshot> snapshot_;
};

// The merge and rebase stores as flags a test sets, and a record of what the window asked of them.
class ScriptedOperations final : public RepositoryOperationStoresInterface {
public:
    bool isPerforming() const override { return performing; }
    bool isMergePresented() const override { return mergePresented; }
    std::optional<std::string> mergeCompletionBlocker() const override { return completionBlocker; }
    bool canAbortMerge() const override { return canAbort; }
    // Calls are logged by name in order and change none of the flags. A test that expects the
    // merge to end must clear mergePresented itself. Rebase actions go to their own list, so their
    // order relative to these calls is not kept.
    void completeMerge() override { calls.emplace_back("completeMerge"); }
    void abortMerge() override { calls.emplace_back("abortMerge"); }
    void requestMergeAbort() override { calls.emplace_back("requestMergeAbort"); }
    void performRebase(const RebaseAction& action) override { rebaseActions.push_back(action); }
    void setHasUnsavedResolutionDrafts(bool value) override { hasUnsavedResolutionDrafts = value; }

    bool performing = false;
    bool mergePresented = false;
    std::optional<std::string> completionBlocker;
    bool canAbort = false;
    bool hasUnsavedResolutionDrafts = false;
    std::vector<std::string> calls;
    std::vector<RebaseAction> rebaseActions;
};

// Each test gets its own repository; a session is opened only when a configuration is first
// requested.
class RepositoryActionTests : public ::testing::Test {
protected:
    RepositoryActionTests() : repository_(testing::TemporaryRepository::create()) {}

    ~RepositoryActionTests() override {
        // A test that never asked for a configuration has no session to close.
        if (session_) {
            session_->close();
        }
    }

    RepositoryStoreConfiguration configuration() {
        // Later calls reuse the session, so several stores made in one test share it, along with
        // the same scheduler and doubles.
        if (!session_) {
            session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        }
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = scheduler_;
        configuration.subStores.sync = sync_;
        configuration.subStores.operations = operations_;
        return configuration;
    }

    // Started, with its first snapshot applied (past the operation workspace's hand-off) and the
    // configuration read.
    std::shared_ptr<RepositoryStore> startedStore() {
        auto store = RepositoryStore::make(configuration());
        store->start();
        // The delay passes only when the manual scheduler is advanced, so each poll moves it on. A
        // timeout is recorded as a failure but does not stop the test, and the store is still
        // returned.
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return store->didReceiveInitialSnapshot() && !store->isLoading();
        }));
        store->readConfiguration(false);
        EXPECT_TRUE(testing::eventually([&] { return !store->isLoadingConfiguration(); }));
        return store;
    }

    // Refreshes and waits for the snapshot the refresh publishes (a refresh publishes under a new
    // revision, not a new generation).
    void refreshed(RepositoryStore& store) {
        // Copied before the refresh starts, since the wait ends only when the store's snapshot
        // differs from this one.
        const RepositorySnapshot before = store.snapshot();
        store.refresh();
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return !store.isLoading() && store.snapshot() != before;
        }));
    }

    // The window's snapshot published once more with a change the test makes.
    static void republished(RepositoryStore& store, const std::function<void(RepositorySnapshot&)>& change) {
        RepositorySnapshot snapshot = store.snapshot();
        // Raises the revision so the event counts as a newer publication: none becomes 1, and 4
        // becomes 5. It is set before the change runs, so a test can still choose its own
        // revision.
        snapshot.publicationRevision = snapshot.publicationRevision.value_or(0) + 1;
        change(snapshot);
        // Handed straight to the store without passing through the session, so the repository on
        // disk is unaffected.
        store.handle(RepositoryEvent{RepositoryEvent::Snapshot{std::move(snapshot)}});
    }

    // Waits for the window's current operation to end.
    static void settled(RepositoryStore& store) {
        // Does not advance the scheduler, so work waiting on a scheduled delay needs the test to
        // move time itself.
        EXPECT_TRUE(testing::eventually([&] { return !store.isLoading() && !store.isBusy(); }));
    }

    std::string git(const std::vector<std::string>& arguments) const { return repository_.git(arguments); }

    // Declared before the session, and members are destroyed in reverse order, so the repository
    // outlives the fixture's hold on the session.
    testing::TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<SnapshotSync> sync_ = std::make_shared<SnapshotSync>();
    std::shared_ptr<ScriptedOperations> operations_ = std::make_shared<ScriptedOperations>();
};

} // namespace vandrel::store_testing
