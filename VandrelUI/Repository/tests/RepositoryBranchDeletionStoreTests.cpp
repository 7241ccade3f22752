#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

// The review's workflows against a stand-in for the session's four operations, so that each outcome,
// late answer and refusal can be arranged exactly.
namespace vandrel {
namespace repository_branch_deletion_store_tests {

using namespace std::chrono_literals;
using Operations = RepositoryBranchDeletionStore::Operations;
using Outcome = BranchDeletionStepOutcome;

GitReferenceName name(std::string_view text) {
    return GitReferenceName::make(text).value();
}

const GitObjectID tipA{std::string(40, 'a')};
const GitObjectID tipB{std::string(40, 'b')};

BranchDeletionCandidate candidate(std::string_view reference,
                                  BranchUpstreamState upstream = {BranchUpstreamState::Gone{}},
                                  GitReferenceKind kind = GitReferenceKind::localBranch) {
    return BranchDeletionCandidate{
        .reference = name(reference), .objectID = tipA, .kind = kind, .upstreamState = upstream};
}

GitReference reference(std::string fullName, GitReferenceKind kind, BranchUpstreamState upstream = {}) {
    GitReference made;
    made.shortName = branchDeletionShortName(fullName);
    made.fullName = std::move(fullName);
    made.objectID = tipA;
    made.kind = kind;
    made.sync.upstreamState = std::move(upstream);
    return made;
}

// The session as the test arranges it; every call is recorded. Calls arrive on the worker pool.
struct FakeSession {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    int waiting = 0;
    std::vector<BranchDeletionCandidate> candidates;
    std::vector<std::optional<std::string>> candidateRequests;
    std::vector<std::tuple<std::vector<std::string>, bool, bool, bool>> previewRequests;
    // Changes the preview the session would give, when set.
    std::function<void(BranchDeletionPreview&)> alter;
    std::optional<BranchRemoteDeletionCandidate> remoteCandidate;
    std::function<BranchRemoteDeletionTarget(const BranchRemoteDeletionCandidate&)> check;
    std::function<BranchDeletionResult(const BranchDeletionPreview&)> deletion;
    int deletions = 0;

    void pass(std::unique_lock<std::mutex>& lock) {
        waiting += held ? 1 : 0;
        opened.wait(lock, [this] { return !held; });
    }
    void hold() {
        const std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex);
            held = false;
        }
        opened.notify_all();
    }
    int waitingCount() {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    std::size_t previewCount() {
        const std::lock_guard lock(mutex);
        return previewRequests.size();
    }

    static Operations operationsOf(const std::shared_ptr<FakeSession>& fake) {
        Operations operations;
        operations.loadCandidates = [fake](const std::optional<std::string>& prefix, std::stop_token) {
            std::unique_lock lock(fake->mutex);
            fake->pass(lock);
            fake->candidateRequests.push_back(prefix);
            return fake->candidates;
        };
        operations.loadPreview = [fake](const std::vector<GitReferenceName>& references, bool local,
                                        bool remote, const std::optional<BranchRemoteDeletionTarget>& checked,
                                        std::stop_token) {
            std::unique_lock lock(fake->mutex);
            fake->pass(lock);
            std::vector<std::string> texts;
            BranchDeletionPreview preview{
                .deleteLocal = local, .deleteRemote = remote, .checkedRemote = checked};
            for (const GitReferenceName& reference : references) {
                texts.push_back(reference.text());
                for (const BranchDeletionCandidate& held : fake->candidates) {
                    if (held.reference == reference) {
                        preview.items.push_back({.candidate = held});
                    }
                }
            }
            if (remote) {
                preview.remoteCandidate = fake->remoteCandidate;
            }
            fake->previewRequests.emplace_back(texts, local, remote, checked.has_value());
            if (fake->alter) {
                fake->alter(preview);
            }
            return preview;
        };
        operations.checkRemote = [fake](const BranchRemoteDeletionCandidate& remote, std::stop_token) {
            std::unique_lock lock(fake->mutex);
            fake->pass(lock);
            return fake->check(remote);
        };
        operations.performDeletion = [fake](const BranchDeletionPreview& preview, bool, std::stop_token) {
            std::unique_lock lock(fake->mutex);
            fake->pass(lock);
            ++fake->deletions;
            return BranchDeletionRun{.result = fake->deletion(preview)};
        };
        return operations;
    }
};

struct Review {
    std::shared_ptr<FakeSession> fake = std::make_shared<FakeSession>();
    std::shared_ptr<store_testing::ManualScheduler> scheduler =
        std::make_shared<store_testing::ManualScheduler>();
    RepositoryBranchDeletionStore store{FakeSession::operationsOf(fake), scheduler};

    ~Review() {
        fake->release();
        store.shutdown();
    }
    [[nodiscard]] bool idle() {
        return testing::eventually([&] { return !store.isBusy(); });
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const BranchDeletionCandidate& held : store.candidates()) {
            names.push_back(held.reference.text());
        }
        return names;
    }
    std::vector<std::string> selected() const {
        std::vector<std::string> names;
        for (const GitReferenceName& held : branchDeletionReferenceOrder(store.selectedReferences())) {
            names.push_back(held.text());
        }
        return names;
    }
};

TEST(RepositoryBranchDeletionStore, OpensOnlyExactBranchesAndValidFolders) {
    Review review;
    GitReference symbolic = reference("refs/heads/alias", GitReferenceKind::localBranch);
    symbolic.symbolicTarget = "refs/heads/main";
    for (const GitReference& refused :
         {reference("refs/tags/v1", GitReferenceKind::tag), reference("refs/stash", GitReferenceKind::stash),
          symbolic, reference("refs/heads/bad..name", GitReferenceKind::localBranch)}) {
        review.store.present(refused);
        EXPECT_FALSE(review.store.isPresented()) << refused.fullName;
    }
    for (const std::string folder : {"", "bad..name"}) {
        review.store.presentCleanup(folder, false);
        EXPECT_FALSE(review.store.isPresented()) << folder;
    }

    review.store.present(reference("refs/remotes/origin/topic", GitReferenceKind::remoteBranch));
    ASSERT_TRUE(review.store.isPresented());
    EXPECT_FALSE(review.store.deleteLocal());
    EXPECT_TRUE(review.store.deleteRemote());
    EXPECT_EQ(review.store.deleteButtonTitle(), "Delete Remote Branch");
    // A review already shown is not replaced.
    review.store.presentCleanup(std::nullopt, false);
    EXPECT_FALSE(review.store.isCleanup());
    ASSERT_TRUE(review.idle());
    review.store.setDeleteLocal(true);
    EXPECT_FALSE(review.store.deleteLocal());
    review.store.setDeleteRemote(false);
    EXPECT_FALSE(review.store.deleteRemote());
    EXPECT_EQ(review.store.deleteButtonTitle(), "Delete Local Branch");
    review.store.close();

    review.store.presentCleanup(std::string("feature"), false);
    EXPECT_EQ(review.store.cleanupScopeTitle(), "feature/ and its subfolders");
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.fake->candidateRequests.back(), std::optional<std::string>("refs/heads/feature"));
}

TEST(RepositoryBranchDeletionStore, CleanUpListsGoneLocalBranchesAndAReloadAddsNone) {
    Review review;
    BranchDeletionCandidate blocked = candidate("refs/heads/held");
    blocked.reservationPaths = {"/work/held"};
    review.fake->candidates = {
        candidate("refs/heads/fix-10"),
        candidate("refs/heads/tracked", {BranchUpstreamState::Tracked{name("refs/remotes/origin/tracked")}}),
        candidate("refs/heads/Fix-2"),
        candidate("refs/heads/untracked", {BranchUpstreamState::None{}}),
        candidate("refs/tags/gone", {BranchUpstreamState::Gone{}}, GitReferenceKind::tag),
        candidate("refs/remotes/origin/gone", {BranchUpstreamState::Gone{}}, GitReferenceKind::remoteBranch),
        blocked,
        candidate("refs/heads/alpha"),
    };
    review.store.presentCleanup(std::nullopt, false);
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.listed(), (std::vector<std::string>{"refs/heads/alpha", "refs/heads/Fix-2",
                                                         "refs/heads/fix-10", "refs/heads/held"}));
    EXPECT_EQ(review.selected(),
              (std::vector<std::string>{"refs/heads/alpha", "refs/heads/Fix-2", "refs/heads/fix-10"}));
    ASSERT_EQ(review.fake->previewCount(), 1U);
    EXPECT_EQ(std::get<0>(review.fake->previewRequests[0]),
              (std::vector<std::string>{"refs/heads/alpha", "refs/heads/Fix-2", "refs/heads/fix-10"}));

    // Blocked and unknown branches cannot be chosen; choosing what is chosen starts nothing.
    review.store.toggle(name("refs/heads/held"), true);
    review.store.toggle(name("refs/heads/nowhere"), true);
    review.store.toggle(name("refs/heads/alpha"), true);
    EXPECT_FALSE(review.store.isLoading());
    review.store.toggle(name("refs/heads/alpha"), false);
    EXPECT_TRUE(review.store.isLoading());
    review.scheduler->advance(120ms);
    ASSERT_TRUE(review.idle());

    // A reload while reviewing keeps the deselection and never adds a branch that went away since.
    review.fake->candidates.push_back(candidate("refs/heads/later"));
    review.store.reload(true);
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.listed().size(), 4U);
    EXPECT_EQ(review.selected(), (std::vector<std::string>{"refs/heads/Fix-2", "refs/heads/fix-10"}));

    // Deselecting the last branch drops the preview without asking for one.
    const std::size_t asked = review.fake->previewCount();
    review.store.selectShown(false);
    EXPECT_TRUE(review.store.selectedReferences().empty());
    EXPECT_FALSE(review.store.isLoading());
    EXPECT_FALSE(review.store.preview());
    review.scheduler->advance(1s);
    EXPECT_EQ(review.fake->previewCount(), asked);
    EXPECT_FALSE(review.store.canDelete());
}

TEST(RepositoryBranchDeletionStore, SingleReviewsThatDoNotMatchShowTheChangedMessage) {
    struct Case {
        const char* title;
        std::function<void(BranchDeletionPreview&)> alter;
    };
    const std::vector<Case> cases{
        {"no item", [](BranchDeletionPreview& preview) { preview.items.clear(); }},
        {"two items", [](BranchDeletionPreview& preview) { preview.items.push_back(preview.items.front()); }},
        {"moved tip",
         [](BranchDeletionPreview& preview) { preview.items.front().candidate.objectID = tipB; }},
    };
    for (const Case& each : cases) {
        Review review;
        review.fake->candidates = {candidate("refs/heads/work")};
        review.fake->alter = each.alter;
        review.store.present(
            reference("refs/heads/work", GitReferenceKind::localBranch, {BranchUpstreamState::Gone{}}));
        ASSERT_TRUE(review.idle());
        EXPECT_EQ(review.store.errorMessage(),
                  std::optional<std::string>(BranchDeletionReviewFailure::changedMessage))
            << each.title;
        EXPECT_FALSE(review.store.preview()) << each.title;
    }
}

TEST(RepositoryBranchDeletionStore, ABranchCheckedOutElsewhereIsReviewedWithoutTheLocalStep) {
    Review review;
    BranchDeletionCandidate checkedOut = candidate("refs/heads/work");
    checkedOut.reservationPaths = {"/work/linked"};
    review.fake->candidates = {checkedOut};
    review.fake->alter = [](BranchDeletionPreview& preview) {
        if (!preview.deleteLocal && !preview.deleteRemote) {
            preview.blockers = {"Choose local or remote deletion."};
        }
    };
    review.store.present(
        reference("refs/heads/work", GitReferenceKind::localBranch, {BranchUpstreamState::Gone{}}));
    ASSERT_TRUE(review.idle());
    ASSERT_EQ(review.fake->previewCount(), 2U);
    EXPECT_FALSE(std::get<1>(review.fake->previewRequests[1]));
    EXPECT_FALSE(review.store.deleteLocal());
    EXPECT_EQ(
        review.store.localDeletionBlocker(),
        std::optional<std::string>("The local branch is checked out or reserved in a worktree and cannot be "
                                   "deleted: \u2068/work/linked\u2069."));
    ASSERT_TRUE(review.store.preview());
    EXPECT_EQ(review.store.preview()->blockers, std::vector<std::string>{"Choose local or remote deletion."});
    review.store.setDeleteLocal(true);
    EXPECT_FALSE(review.store.deleteLocal());
}

TEST(RepositoryBranchDeletionStore, LateOutcomesOfAClosedReviewChangeNothing) {
    Review review;
    review.fake->candidates = {candidate("refs/heads/alpha")};
    review.fake->hold();
    review.store.presentCleanup(std::nullopt, false);
    ASSERT_TRUE(testing::eventually([&] { return review.fake->waitingCount() == 1; }));
    review.store.close();
    EXPECT_FALSE(review.store.isLoading());
    review.fake->release();
    QTest::qWait(100);
    EXPECT_TRUE(review.store.candidates().empty());

    // A deletion cannot be dismissed; the window's closing ends it without applying its outcome.
    review.fake->deletion = [](const BranchDeletionPreview& preview) {
        return BranchDeletionResult{{{.reference = preview.items.front().candidate.reference,
                                      .local = {Outcome::Deleted{}},
                                      .remote = {Outcome::NotRequested{}}}}};
    };
    review.store.presentCleanup(std::nullopt, false);
    ASSERT_TRUE(review.idle());
    ASSERT_TRUE(review.store.canDelete());
    review.fake->hold();
    review.store.deleteBranches();
    ASSERT_TRUE(testing::eventually([&] { return review.fake->waitingCount() == 2; }));
    review.store.close();
    EXPECT_TRUE(review.store.isPresented());
    review.store.presentCleanup(std::nullopt, false);
    EXPECT_TRUE(review.store.isDeleting());
    review.store.shutdown();
    EXPECT_FALSE(review.store.isPresented());
    EXPECT_FALSE(review.store.isDeleting());
    review.fake->release();
    QTest::qWait(100);
    EXPECT_FALSE(review.store.result());
    review.store.presentCleanup(std::nullopt, false);
    EXPECT_FALSE(review.store.isPresented());
}

TEST(RepositoryBranchDeletionStore, ARemoteCheckWhosePreviewNamesAnotherTargetKeepsThePreviousPreview) {
    Review review;
    review.fake->candidates = {candidate("refs/remotes/origin/topic", {BranchUpstreamState::None{}},
                                         GitReferenceKind::remoteBranch)};
    const BranchRemoteDeletionCandidate target{
        .sourceReference = name("refs/remotes/origin/topic"),
        .sourceObjectID = tipA,
        .remote = GitRemoteName::make("origin").value(),
        .reference = name("refs/heads/topic"),
        .trackingReference = name("refs/remotes/origin/topic"),
        .destination = {.remote = GitRemoteName::make("origin").value(), .url = "/srv/origin.git"}};
    review.fake->remoteCandidate = target;
    review.fake->check = [](const BranchRemoteDeletionCandidate& checked) {
        return BranchRemoteDeletionTarget{.candidate = checked, .observedObjectID = tipA};
    };
    review.store.present(reference("refs/remotes/origin/topic", GitReferenceKind::remoteBranch));
    ASSERT_TRUE(review.idle());
    ASSERT_TRUE(review.store.canCheckRemote());
    EXPECT_FALSE(review.store.canDelete());
    const std::optional<BranchDeletionPreview> unchecked = review.store.preview();

    review.fake->alter = [](BranchDeletionPreview& preview) {
        if (preview.checkedRemote) {
            preview.remoteCandidate->remote = GitRemoteName::make("mirror").value();
        }
    };
    review.store.checkRemoteBranch();
    EXPECT_TRUE(review.store.isCheckingRemote());
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.store.errorMessage(),
              std::optional<std::string>(BranchDeletionReviewFailure::changedMessage));
    EXPECT_EQ(review.store.preview(), unchecked);

    review.fake->alter = {};
    review.store.reload(true);
    ASSERT_TRUE(review.idle());
    review.store.checkRemoteBranch();
    ASSERT_TRUE(review.idle());
    ASSERT_TRUE(review.store.preview() && review.store.preview()->checkedRemote);
    EXPECT_TRUE(review.store.canDelete());
}

TEST(RepositoryBranchDeletionStore, WhatADeletionLeftUnfinishedIsReviewedAgain) {
    Review review;
    review.fake->candidates = {candidate("refs/heads/a"), candidate("refs/heads/b"),
                               candidate("refs/heads/c")};
    review.fake->deletion = [](const BranchDeletionPreview&) -> BranchDeletionResult {
        throw std::runtime_error("fatal: could not reach https://alice:s3cret@example.invalid/app.git");
    };
    review.store.presentCleanup(std::nullopt, false);
    ASSERT_TRUE(review.idle());
    review.store.setSearchQuery("a");
    review.store.deleteBranches();
    ASSERT_TRUE(review.idle());
    ASSERT_TRUE(review.store.errorMessage());
    EXPECT_EQ(review.store.errorMessage()->find("s3cret"), std::string::npos);
    EXPECT_NE(review.store.errorMessage()->find(SensitiveDataRedactor::marker), std::string::npos);
    EXPECT_TRUE(review.store.requiresFreshReview());
    EXPECT_FALSE(review.store.canEdit());
    ASSERT_TRUE(review.store.canRefresh());

    // After a failed call the same selection is reviewed again.
    review.fake->deletion = [](const BranchDeletionPreview& preview) {
        BranchDeletionResult result;
        for (const BranchDeletionItem& item : preview.items) {
            const bool a = item.candidate.reference.text() == "refs/heads/a";
            result.rows.push_back(
                {.reference = item.candidate.reference,
                 .local = a ? Outcome{Outcome::Deleted{}} : Outcome{Outcome::Unknown{"Verify first."}},
                 .remote = {Outcome::NotRequested{}}});
        }
        return result;
    };
    review.store.refresh();
    EXPECT_TRUE(review.store.searchQuery().empty());
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.listed().size(), 3U);
    const std::size_t asked = review.fake->previewCount();
    review.store.deleteBranches();
    ASSERT_TRUE(review.idle());
    ASSERT_TRUE(review.store.result());
    EXPECT_EQ(review.fake->previewCount(), asked);
    EXPECT_EQ(review.store.deletedLocalCount(), 1);

    review.store.refresh();
    ASSERT_TRUE(review.idle());
    EXPECT_EQ(review.listed(), (std::vector<std::string>{"refs/heads/b", "refs/heads/c"}));
    EXPECT_FALSE(review.store.result());

    review.fake->deletion = [](const BranchDeletionPreview& preview) {
        BranchDeletionResult result;
        for (const BranchDeletionItem& item : preview.items) {
            result.rows.push_back({.reference = item.candidate.reference,
                                   .local = {Outcome::Deleted{}},
                                   .remote = {Outcome::NotRequested{}}});
        }
        return result;
    };
    review.store.deleteBranches();
    ASSERT_TRUE(review.idle());
    EXPECT_FALSE(review.store.canRefresh());
    review.store.refresh();
    EXPECT_TRUE(review.store.result());
}

} // namespace repository_branch_deletion_store_tests
} // namespace vandrel
