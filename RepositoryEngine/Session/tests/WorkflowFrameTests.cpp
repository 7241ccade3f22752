/*
 * Runs requests from several threads against a repository session and checks their order, their
 * cancellation, what close() leaves behind and when folder access is given up. Most tests hold a
 * first request inside its body, by a gate or a promise, so that the state around it stands still.
 * They then poll inspect() until the later requests are counted, close the session or let the
 * first body go, and read the futures. Waiting for the first body before starting the next request
 * is needed, because otherwise the threads could queue in either order.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {

// Runs bodies through the session's reviewed-workflow frame, as the workflows themselves do.
struct ReviewedWorkflowTestAccess {
    // Hands back the body's result and lets its exceptions through. The UUID and lease owner that
    // the frame passes are dropped, so a body sees just the TaskContext of its turn.
    template <class Body>
    static int run(RepositorySession& session, RepositorySession::ReviewedWorkflow workflow, Body body,
                   const TaskContext& context = {}) {
        return session.runReviewedWorkflow<int>(
            workflow, context,
            [&](const UUID&, const RepositoryLeaseOwner&, const TaskContext& turn) { return body(turn); });
    }
    // Each call has to be paired with one finishStashWrite(); until the last pair is complete, a
    // closed session keeps its folder access.
    static void markStashWrite(RepositorySession& session) { session.markWorkflowMutation(true); }
};

namespace workflow_frame_tests {

using namespace session_testing;
using Workflow = RepositorySession::ReviewedWorkflow;
using namespace std::chrono_literals;

// A body that waits until the test lets it go, so that later requests queue behind it.
struct Gate {
    // A promise can be set once, so one Gate serves one pass() call; a second call would throw
    // std::future_error.
    std::promise<void> entered;
    std::promise<void> open;
    // Must stay declared after open: members are initialized in declaration order, and this one
    // takes its future from open.
    std::shared_future<void> opened = open.get_future().share();

    // Reports the entry before it blocks, so a test that has waited on entered knows this request
    // holds the turn. The mutex is taken after the wait, which keeps the log free for others while
    // the gate is shut.
    int pass(std::vector<std::string>& log, std::mutex& mutex, const std::string& name) {
        entered.set_value();
        opened.wait();
        std::lock_guard lock(mutex);
        log.push_back(name);
        return 1;
    }
};

// The first body throws after it is let go, which must neither stall the queue nor change the
// order of the two requests behind it.
TEST(WorkflowFrameTests, RequestsRunInRequestOrderAlsoWhenTheFirstFails) {
    auto fixture = openSession();
    std::vector<std::string> log;
    std::mutex mutex;
    Gate gate;
    auto first = std::async(std::launch::async, [&] {
        return ReviewedWorkflowTestAccess::run(*fixture.session, Workflow::stashCreate,
                                               [&](const TaskContext&) -> int {
                                                   gate.pass(log, mutex, "first");
                                                   throw std::runtime_error("refused");
                                               });
    });
    // Until the first body runs, a later request could still get ahead of it.
    gate.entered.get_future().wait();
    std::vector<std::future<int>> later;
    for (const std::string name : {"second", "third"}) {
        // The name is copied into the task because the loop variable is gone once the next round
        // starts, while the task may still be waiting.
        later.push_back(std::async(std::launch::async, [&, name] {
            return ReviewedWorkflowTestAccess::run(*fixture.session, Workflow::workingCopyFiles,
                                                   [&, name](const TaskContext&) {
                                                       std::lock_guard lock(mutex);
                                                       log.push_back(name);
                                                       return 2;
                                                   });
        }));
        // Each entry is queued before the next one starts.
        ASSERT_TRUE(eventually([&] {
            // The first request is a stashCreate and so is not counted here: one entry is expected
            // after "second" is started, two after "third". contains() comes first because at()
            // throws for a missing key.
            const auto counts = fixture.session->inspect().reviewedWorkflowTaskCounts;
            return counts.contains(Workflow::workingCopyFiles) &&
                   counts.at(Workflow::workingCopyFiles) == later.size();
        }));
    }
    gate.open.set_value();
    // The body's own exception reaches its caller through the future.
    EXPECT_THROW(first.get(), std::runtime_error);
    for (auto& request : later) {
        EXPECT_EQ(request.get(), 2);
    }
    // All three futures have been read by now, so no body can still write and the log is read
    // without the mutex.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
    // An empty map, not zero counts: a workflow's key goes away with its last request.
    EXPECT_TRUE(fixture.session->inspect().reviewedWorkflowTaskCounts.empty());
}

// Covers two ways to be cancelled without running: a request already waiting when the session
// closes, and one made afterwards.
TEST(WorkflowFrameTests, CloseCancelsAQueuedRequestBeforeItsBodyAndAClosedSessionQueuesNothing) {
    auto fixture = openSession();
    std::vector<std::string> log;
    std::mutex mutex;
    Gate gate;
    auto first = std::async(std::launch::async, [&] {
        return ReviewedWorkflowTestAccess::run(
            *fixture.session, Workflow::forcePush,
            [&](const TaskContext&) { return gate.pass(log, mutex, "first"); });
    });
    gate.entered.get_future().wait();
    std::atomic<bool> queuedBodyRan = false;
    auto queued = std::async(std::launch::async, [&] {
        return ReviewedWorkflowTestAccess::run(*fixture.session, Workflow::ignore, [&](const TaskContext&) {
            queuedBodyRan = true;
            return 2;
        });
    });
    // The size counts distinct workflows, not requests, so it becomes 2 when ignore has joined
    // forcePush.
    ASSERT_TRUE(
        eventually([&] { return fixture.session->inspect().reviewedWorkflowTaskCounts.size() == 2; }));
    // Closing has to come before the gate opens; in the other order the queued body could get its
    // turn first. The call also returns while the first body is still blocked.
    fixture.session->close();
    gate.open.set_value();
    // A body that had already started keeps its result after the close.
    EXPECT_EQ(first.get(), 1);
    EXPECT_THROW(queued.get(), CancellationError);
    EXPECT_FALSE(queuedBodyRan);

    bool ranAfterClose = false;
    EXPECT_THROW(ReviewedWorkflowTestAccess::run(*fixture.session, Workflow::tagPush,
                                                 [&](const TaskContext&) {
                                                     ranAfterClose = true;
                                                     return 3;
                                                 }),
                 CancellationError);
    EXPECT_FALSE(ranAfterClose);
    EXPECT_TRUE(fixture.session->inspect().reviewedWorkflowTaskCounts.empty());
}

// A push after merge that never gets to run: only its place in the queue and the registry matter.
MergedCommitPushTarget queuedPushTarget() {
    const GitReferenceName main = GitReferenceName::make("refs/heads/main").value();
    const GitReferenceName feature = GitReferenceName::make("refs/heads/feature").value();
    // The ids tell the roles apart: 'a' is main before the merge, 'b' the merged feature commit,
    // and 'c' in the receipt the resulting HEAD. Plan and receipt both use 'a' and 'b', so they
    // describe the same merge.
    const GitObjectID head{std::string(40, 'a')};
    const GitObjectID incoming{std::string(40, 'b')};
    return MergedCommitPushTarget{
        .plan =
            MergePushPlan{.mergeTarget = MergeTarget{.destinationReference = main,
                                                     .expectedHEADObjectID = head,
                                                     .incomingReference = feature,
                                                     .incomingReferenceObjectID = incoming,
                                                     .incomingCommitObjectID = incoming},
                          .pushTarget = PushTarget{.localReference = main,
                                                   .remoteBranch =
                                                       RemoteBranchTarget{
                                                           .remote = GitRemoteName::make("origin").value(),
                                                           .branch = GitBranchName::make("main").value()}},
                          .destination = TagPushDestination{.remote = GitRemoteName::make("origin").value(),
                                                            .url = "/nowhere.git"},
                          .canonicalRepositoryPath = "/nowhere",
                          .configurationToken = std::string(64, '0')},
        .receipt = MergeReceipt{.id = UUID::random(),
                                .outcome = MergeReceiptOutcome::merged,
                                .destinationReference = main,
                                .incomingReference = feature,
                                .incomingCommitObjectID = incoming,
                                .originalHEAD = head,
                                .resultingHEAD = GitObjectID{std::string(40, 'c')}}};
}

// Looks at the registry twice: right after close(), while the gate is still shut, and again when
// every request has ended.
TEST(WorkflowFrameTests, CloseForgetsEveryRequestAtOnceButTheStashWorkflowsWhichForgetThemselves) {
    auto fixture = openSession();
    std::vector<std::string> log;
    std::mutex mutex;
    Gate gate;
    auto running = std::async(std::launch::async, [&] {
        return ReviewedWorkflowTestAccess::run(
            *fixture.session, Workflow::forcePush,
            [&](const TaskContext&) { return gate.pass(log, mutex, "running"); });
    });
    gate.entered.get_future().wait();
    std::vector<std::future<int>> queued;
    for (const Workflow workflow : {Workflow::stashApply, Workflow::tagPush}) {
        queued.push_back(std::async(std::launch::async, [&, workflow] {
            return ReviewedWorkflowTestAccess::run(*fixture.session, workflow,
                                                   [](const TaskContext&) { return 2; });
        }));
    }
    // A push after merge has a count of its own, mergePushTaskCount, and does not appear among the
    // reviewed workflows.
    auto push =
        std::async(std::launch::async, [&] { return fixture.session->pushMergedCommit(queuedPushTarget()); });
    // The three workflows are forcePush, stashApply and tagPush. Closing before all four requests
    // are registered would test fewer of them.
    ASSERT_TRUE(eventually([&] {
        const auto inspection = fixture.session->inspect();
        return inspection.reviewedWorkflowTaskCounts.size() == 3 && inspection.mergePushTaskCount == 1;
    }));

    fixture.session->close();
    // The running request and the queued ones still wait for the gate.
    const auto closed = fixture.session->inspect();
    // The forcePush entry is gone although its body is still blocked, while stashApply stays until
    // its own request ends.
    EXPECT_EQ(closed.reviewedWorkflowTaskCounts,
              (decltype(closed.reviewedWorkflowTaskCounts){{Workflow::stashApply, 1}}));
    EXPECT_EQ(closed.mergePushTaskCount, 0u);

    gate.open.set_value();
    EXPECT_EQ(running.get(), 1);
    for (auto& request : queued) {
        // This holds for stashApply too: staying in the registry does not let it run after the
        // close.
        EXPECT_THROW(request.get(), CancellationError);
    }
    EXPECT_THROW((void)push.get(), CancellationError);
    // The remaining stashApply entry was removed by its own request on the way out.
    EXPECT_TRUE(fixture.session->inspect().reviewedWorkflowTaskCounts.empty());
}

TEST(WorkflowFrameTests, StoppingTheCallerStopsTheRunningRequestWhichStillFinishes) {
    auto fixture = openSession();
    std::stop_source caller;
    std::promise<void> entered;
    auto request = std::async(std::launch::async, [&] {
        return ReviewedWorkflowTestAccess::run(
            *fixture.session, Workflow::tagCreation,
            [&](const TaskContext& turn) {
                // The stop is sent after this signal, so it meets a running body and not a queued
                // request.
                entered.set_value();
                // Ends when the caller's stop shows up in the turn's context; if it were not
                // passed on, the test would hang here.
                while (!turn.isCancelled()) {
                    std::this_thread::sleep_for(1ms);
                }
                return 7;
            },
            TaskContext{}.withStop(caller.get_token()));
    });
    entered.get_future().wait();
    caller.request_stop();
    // The body's 7 comes back rather than a CancellationError, so a stop leaves it to the running
    // body how to finish.
    EXPECT_EQ(request.get(), 7);
}

// Two sessions on different folders of one repository must take turns, so the exclusion cannot lie
// in a single session.
TEST(WorkflowFrameTests, SessionsOnTwoWorktreesOfOneRepositoryNeverRunTogether) {
    auto fixture = openSession();
    const auto worktree = fixture.repository.addWorktree("other", "other");
    auto second =
        RepositorySession::make(urlOf(worktree), systemGitBackend(), {.executor = fixture.executor});
    std::atomic<int> running = 0;
    std::atomic<int> overlaps = 0;
    auto body = [&](const TaskContext&) {
        // The increment returns the new value, so 2 means that another body is inside at this
        // moment.
        if (++running > 1) {
            ++overlaps;
        }
        // Keeps each body inside long enough for an overlap to show.
        std::this_thread::sleep_for(30ms);
        --running;
        return 0;
    };
    // Declared after the body and the counters, so on an early exit these futures, whose
    // destructors wait for their tasks, are destroyed first.
    std::vector<std::future<int>> requests;
    for (int round = 0; round < 3; ++round) {
        requests.push_back(std::async(std::launch::async, [&] {
            return ReviewedWorkflowTestAccess::run(*fixture.session, Workflow::stashApply, body);
        }));
        requests.push_back(std::async(std::launch::async, [&] {
            return ReviewedWorkflowTestAccess::run(*second, Workflow::stashApply, body);
        }));
    }
    for (auto& request : requests) {
        request.get();
    }
    EXPECT_EQ(overlaps, 0);
}

// Two stash writes are open when the session closes, and access must end with the second one to
// finish, not with the close or the first.
TEST(WorkflowFrameTests, TheLastStashWriteAfterCloseGivesUpTheFolderAccessOnce) {
    struct CountingAccess final : SecurityScopedAccess {
        // Reporting success makes the session treat the access as active, which the assertion
        // below relies on.
        bool startAccessing(const FileURL&) override { return true; }
        void stopAccessing(const FileURL&) override { ++stops; }
        std::atomic<int> stops = 0;
    };
    auto access = std::make_shared<CountingAccess>();
    auto fixture = openSession({.requestsSecurityScopedAccess = true, .securityScopedAccess = access});
    ASSERT_TRUE(fixture.session->inspect().isSecurityScopedAccessActive);
    ReviewedWorkflowTestAccess::markStashWrite(*fixture.session);
    ReviewedWorkflowTestAccess::markStashWrite(*fixture.session);
    fixture.session->close();
    // The owner count is still two, so close() leaves the access in place.
    EXPECT_EQ(access->stops, 0);
    fixture.session->finishStashWrite();
    // One of the two writes is still open.
    EXPECT_EQ(access->stops, 0);
    fixture.session->finishStashWrite();
    // The count has reached zero on a closed session, and access is stopped exactly once.
    EXPECT_EQ(access->stops, 1);
    EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0);
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
}

} // namespace workflow_frame_tests
} // namespace vandrel
