#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"

#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace refresh_queue_tests {

using namespace session_testing;

bool isStatusRead(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::status;
}

LocalRefreshRequest automaticRequest(RepositoryRefreshImpact impact = RepositoryRefreshImpact::full()) {
    return {.impact = std::move(impact), .reasons = {}, .automatic = true, .allowsDuringMutation = false};
}

LocalRefreshRequest manualRequest() {
    return {.impact = RepositoryRefreshImpact::full(),
            .reasons = {},
            .automatic = false,
            .allowsDuringMutation = false};
}

std::future<RepositorySnapshot> requestInBackground(RepositorySession& session, LocalRefreshRequest request) {
    return std::async(std::launch::async,
                      [&session, request] { return session.requestLocalRefresh(request); });
}

TEST(RefreshQueueTests, MergingUnitesImpactsAndReasonsAndCombinesTheFlags) {
    const RepositoryRefreshReason focus{
        RepositoryRefreshReason::Lifecycle{RepositoryRefreshLifecycle::focus}};
    const RepositoryRefreshReason watcher{RepositoryRefreshReason::WatcherRecovery{}};
    const LocalRefreshRequest first{
        .impact = RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromBytes("a")}),
        .reasons = {focus},
        .automatic = true,
        .allowsDuringMutation = false};
    const LocalRefreshRequest second{
        .impact = RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromBytes("b")}),
        .reasons = {watcher},
        .automatic = false,
        .allowsDuringMutation = true};
    const LocalRefreshRequest merged = first.merging(second);
    EXPECT_EQ(merged.impact, first.impact.unionWith(second.impact));
    EXPECT_EQ(merged.reasons, (std::unordered_set<RepositoryRefreshReason>{focus, watcher}));
    EXPECT_FALSE(merged.automatic);
    EXPECT_TRUE(merged.allowsDuringMutation);
    EXPECT_TRUE(first.merging(first).automatic);
    EXPECT_FALSE(first.merging(first).allowsDuringMutation);
}

TEST(RefreshQueueTests, RequestsArrivingDuringARefreshAreMergedIntoOneFurtherRefresh) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    fixture.executor->holdWhen(isStatusRead);
    auto first = requestInBackground(session, manualRequest());
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    auto second = requestInBackground(session, manualRequest());
    auto third = requestInBackground(session, manualRequest());
    ASSERT_TRUE(eventually([&] { return session.inspect().pendingLocalRefresh.has_value(); }));
    fixture.executor->release();

    const RepositorySnapshot afterSecond = second.get();
    EXPECT_EQ(afterSecond, third.get());
    EXPECT_LT(first.get().generation, afterSecond.generation);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 2u);
}

TEST(RefreshQueueTests, ACallerReturnsOnceItsOwnRequestIsDoneWhileLaterOnesStillRun) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    fixture.executor->holdWhen(isStatusRead);
    auto own = requestInBackground(session, manualRequest());
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    auto later = requestInBackground(session, manualRequest());
    ASSERT_TRUE(eventually([&] { return session.inspect().pendingLocalRefresh.has_value(); }));

    // The first refresh ends; the later request's refresh starts and is held in its turn.
    fixture.executor->releaseHeld();
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    ASSERT_EQ(own.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(own.get().generation, 1u);
    EXPECT_NE(later.wait_for(50ms), std::future_status::ready);

    fixture.executor->release();
    EXPECT_EQ(later.get().generation, 2u);
}

TEST(RefreshQueueTests, AutomaticRequestsWaitWhileHiddenAndManualOnesRunAtOnce) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    session.setAutomaticRefreshVisible(false);

    const RepositorySnapshot returned = session.requestLocalRefresh(automaticRequest());
    EXPECT_EQ(returned.generation, 0u);
    EXPECT_TRUE(session.inspect().pendingLocalRefresh);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 0u);

    // A manual request makes the merged request manual, so both run now.
    EXPECT_EQ(session.requestLocalRefresh(manualRequest()).generation, 1u);
    EXPECT_FALSE(session.inspect().pendingLocalRefresh);

    session.requestLocalRefresh(automaticRequest());
    EXPECT_TRUE(session.inspect().pendingLocalRefresh);
    EventStream<RepositoryEvent> events = session.events();
    session.setAutomaticRefreshVisible(true);
    EXPECT_TRUE(eventually([&] { return session.currentSnapshot().generation == 2; }));
}

TEST(RefreshQueueTests, DuringAMutationRequestsWaitUnlessTheyMayRunThenAndTheEndRefreshesEverything) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    session.beginMutation();
    const std::uint64_t generation = session.inspect().generation;

    const LocalRefreshRequest narrow = automaticRequest(RepositoryRefreshImpact::indexChange());
    EXPECT_EQ(session.requestLocalRefresh(narrow).generation, 0u);
    EXPECT_TRUE(session.inspect().refreshRequestedDuringMutation);
    EXPECT_EQ(session.refreshAll().generation, 0u);
    EXPECT_EQ(session.inspect().pendingLocalRefresh->impact, RepositoryRefreshImpact::full());
    EXPECT_FALSE(session.inspect().pendingLocalRefresh->automatic);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 0u);

    // The mutation's own refresh runs now, and takes the pending request with it.
    LocalRefreshRequest own = automaticRequest();
    own.allowsDuringMutation = true;
    EXPECT_EQ(session.requestLocalRefresh(own).generation, generation + 1);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), 1u);

    session.endMutation();
    EXPECT_TRUE(eventually([&] { return fixture.executor->runCount(GitRequest::Case::status) == 2; }));
    EXPECT_TRUE(eventually([&] { return !session.inspect().isDrainingRefreshes; }));
    EXPECT_FALSE(session.inspect().refreshRequestedDuringMutation);
}

TEST(RefreshQueueTests, EmptyReasonsAndAClosedSessionQueueNothing) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    EXPECT_EQ(session.refreshForReasons({}).generation, 0u);
    EXPECT_FALSE(session.inspect().pendingLocalRefresh);

    session.close();
    const RepositoryRefreshReason focus{
        RepositoryRefreshReason::Lifecycle{RepositoryRefreshLifecycle::focus}};
    EXPECT_EQ(session.refreshForReason(focus).generation, 0u);
    EXPECT_EQ(session.refreshAll().generation, 0u);
    EXPECT_EQ(session.requestLocalRefresh(manualRequest()).generation, 0u);
    session.startLocalRefreshTaskIfNeeded();
    EXPECT_FALSE(session.inspect().pendingLocalRefresh);
    EXPECT_FALSE(session.inspect().isDrainingRefreshes);
    EXPECT_EQ(fixture.executor->totalRunCount(), 0u);
}

TEST(RefreshQueueTests, CloseWhileDrainingDropsThePendingRequest) {
    SessionFixture fixture = openSession();
    RepositorySession& session = *fixture.session;
    fixture.executor->holdWhen(isStatusRead);
    auto running = requestInBackground(session, manualRequest());
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    auto waiting = requestInBackground(session, manualRequest());
    ASSERT_TRUE(eventually([&] { return session.inspect().pendingLocalRefresh.has_value(); }));

    session.close();
    EXPECT_EQ(waiting.get().generation, 0u);
    EXPECT_EQ(running.get().generation, 0u);
    EXPECT_FALSE(session.inspect().pendingLocalRefresh);
    EXPECT_LE(fixture.executor->runCount(GitRequest::Case::status), 1u);
}

} // namespace refresh_queue_tests
} // namespace vandrel

namespace vandrel {
namespace refresh_queue_tests {

using namespace session_testing;

TEST(RefreshQueueTests, AStatusRefreshTouchingASubmoduleAlsoRereadsSubmodules) {
    testing::TemporaryRepository library = testing::TemporaryRepository::create();
    library.commitFile("lib.c", "int lib;\n", "Library");
    SessionFixture fixture = openSession();
    fixture.repository.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                            library.path().string(), "vendor/lib"});
    fixture.repository.git({"commit", "-q", "-m", "Add the library"});

    const auto statusChange = [](std::optional<std::unordered_set<RepositoryPath>> paths, bool indexChanged) {
        RepositoryRefreshImpact impact{.components = {RepositoryRefreshComponent::status},
                                       .worktreePaths = std::move(paths),
                                       .indexChanged = indexChanged,
                                       .headChanged = false};
        return RepositoryRefreshReason{RepositoryRefreshReason::Filesystem{std::move(impact)}};
    };
    using Paths = std::unordered_set<RepositoryPath>;
    const struct {
        const char* name;
        RepositoryRefreshReason reason;
        bool rereadsSubmodules;
    } cases[] = {
        {"a path inside the submodule",
         statusChange(Paths{RepositoryPath::fromBytes("vendor/lib/src/a.c")}, false), true},
        {"the submodule itself", statusChange(Paths{RepositoryPath::fromBytes("vendor/lib")}, false), true},
        {"a sibling sharing its prefix",
         statusChange(Paths{RepositoryPath::fromBytes("vendor/library.txt")}, false), false},
        {"every path", statusChange(std::nullopt, false), true},
        {"the index", statusChange(Paths{}, true), true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto session = openSessionOn(fixture.repository, fixture.executor);
        ASSERT_EQ(session->refreshAll().submodules.size(), 1u);
        // While a change runs the request stays pending, where its impact can be read.
        session->beginMutation();
        session->refreshForReason(item.reason);
        const auto pending = session->inspect().pendingLocalRefresh;
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->impact.components.contains(RepositoryRefreshComponent::submodules),
                  item.rereadsSubmodules);
        session->close();
    }
}

} // namespace refresh_queue_tests
} // namespace vandrel
