/*
 * Drives one AutomaticFetchCoordinator per test with plain seconds in place of a clock, so that
 * each due time, back-off step and block can be checked to the second. A fetch is claimed by
 * beginFetch or beginFetchIfDue and has to be given back with finishFetch before the same context
 * can be claimed again; the outcome, the automatic flag and the finish time decide what state()
 * then holds. Changes also reach subscribers through updates(), which first replays the known
 * entries. The later tests cover suspension by owner, the bounded replay and the separate legacy
 * gate.
 */
#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace vandrel {
namespace automatic_fetch_coordinator_tests {

using namespace std::chrono_literals;
using Kind = RepositoryOperationFailureKind;

FileURL url(const std::string& path) {
    return FileURL::fromPath(path).value();
}

// Two calls with the same arguments name the same coordinator entry, which is why the tests build
// a new context for each call instead of keeping one. The common directory, the remote and the
// fingerprint are the parts that tests vary to reach another entry.
AutomaticFetchContext context(const std::string& commonDirectory = "/work/repo/.git",
                              std::string remote = "origin", std::string fingerprint = "fingerprint") {
    return AutomaticFetchContext::make(
        url("/work/repo"), url(commonDirectory), GitRemoteName::make(remote).value(),
        GitReferenceName::make("refs/heads/main"), GitReferenceName::make("refs/remotes/" + remote + "/main"),
        "https://example.invalid/repo.git", {"+refs/heads/*:refs/remotes/origin/*"}, std::move(fingerprint),
        false);
}

// Small whole seconds keep the sums exact, so a due time such as 100 + 600 can be compared for
// equality.
Date at(double seconds) {
    return Date{seconds};
}

const std::chrono::duration<double> interval = 600s;

// Takes what is already buffered and stops at the first empty answer, without waiting for more.
// Draining consumes the updates, so a second drain shows just what happened since the first.
std::vector<AutomaticFetchUpdate> drain(EventStream<AutomaticFetchUpdate>& updates) {
    std::vector<AutomaticFetchUpdate> received;
    while (auto update = updates.tryNext()) {
        received.push_back(*update);
    }
    return received;
}

TEST(AutomaticFetchCoordinatorTests, NextEligibleTimeSpacesSuccessesAndWaitsForRetries) {
    AutomaticFetchState state;
    // With neither a success nor a retry on record, the answer is the time passed in: eligible at
    // once.
    EXPECT_EQ(state.nextEligibleAt(interval, at(100)), at(100));
    state.lastSuccessfulAt = at(1000);
    // 1000 + 600 = 1600, which is later than the 100 passed in.
    EXPECT_EQ(state.nextEligibleAt(interval, at(100)), at(1600));
    state.retryAt = at(2000);
    // The later of the two limits wins: the retry at 2000 over the spacing at 1600.
    EXPECT_EQ(state.nextEligibleAt(interval, at(100)), at(2000));
    for (bool AutomaticFetchState::*flag :
         {&AutomaticFetchState::authenticationBlocked, &AutomaticFetchState::isActive,
          &AutomaticFetchState::isSuspended}) {
        // A new copy in each pass keeps one flag from carrying over into the next, so this proves
        // that a single flag is enough to leave no eligible time.
        AutomaticFetchState blocked = state;
        blocked.*flag = true;
        EXPECT_FALSE(blocked.nextEligibleAt(interval, at(100)));
    }
}

TEST(AutomaticFetchCoordinatorTests, OneFetchRunsAtATimeAndIsDueExactlyAtItsTime) {
    AutomaticFetchCoordinator coordinator;
    EXPECT_EQ(coordinator.state(context()), AutomaticFetchState{});
    EXPECT_TRUE(coordinator.beginFetchIfDue(context(), interval, at(0)));
    // The interval is not what refuses here, as no success is recorded yet; the fetch begun on the
    // line above is still active. The same holds for the user's fetch below.
    EXPECT_FALSE(coordinator.beginFetchIfDue(context(), interval, at(0)));
    EXPECT_FALSE(coordinator.beginFetch(context(), std::nullopt));
    // Another configuration of the same remote is another entry.
    EXPECT_TRUE(coordinator.beginFetch(context("/work/repo/.git", "origin", "changed"), std::nullopt));

    coordinator.finishFetch(context(), AutomaticFetchOutcome::succeeded(), true,
                            AutomaticFetchCoverage::fullRemote(), at(100));
    // The success finished at 100, so the next fetch is due at 100 + 600 = 700. The spacing counts
    // from the finish, and the bound is inclusive.
    EXPECT_FALSE(coordinator.beginFetchIfDue(context(), interval, at(699.999)));
    EXPECT_TRUE(coordinator.beginFetchIfDue(context(), interval, at(700)));
    coordinator.finishFetch(context(), AutomaticFetchOutcome::cancelled(), true,
                            AutomaticFetchCoverage::fullRemote(), at(701));
    // A cancelled fetch frees the entry but leaves the time of the last success where it was, at
    // 100 and not 701.
    EXPECT_EQ(coordinator.state(context()).lastSuccessfulAt, at(100));
    EXPECT_FALSE(coordinator.state(context()).isActive);

    // A user's fetch refuses only when a full fetch already succeeded at or after its moment.
    EXPECT_FALSE(coordinator.beginFetch(context(), at(100)));
    EXPECT_TRUE(coordinator.beginFetch(context(), at(100.5)));
}

TEST(AutomaticFetchCoordinatorTests, FailuresBackOffUpTo300SecondsAndASuccessResetsTheCount) {
    AutomaticFetchCoordinator coordinator;
    // Begins with beginFetch, which does not wait for retryAt; beginFetchIfDue would refuse the
    // repeated failures at one moment. The assertion inside returns from the lambda alone, not
    // from the test.
    const auto fail = [&](double now, Kind kind = Kind::network, bool automatic = true) {
        ASSERT_TRUE(coordinator.beginFetch(context(), std::nullopt));
        coordinator.finishFetch(context(), AutomaticFetchOutcome::failed(kind), automatic,
                                AutomaticFetchCoverage::fullRemote(), at(now));
    };
    // The delay doubles from 30 with each failure in a row. The fifth would be 480 and is held at
    // 300, as is the sixth.
    for (const double delay : {30.0, 60.0, 120.0, 240.0, 300.0, 300.0}) {
        fail(1000);
        EXPECT_EQ(coordinator.state(context()).retryAt, at(1000 + delay));
    }
    EXPECT_EQ(coordinator.state(context()).lastFailure, Kind::network);

    ASSERT_TRUE(coordinator.beginFetch(context(), std::nullopt));
    coordinator.finishFetch(context(), AutomaticFetchOutcome::succeeded(), true,
                            AutomaticFetchCoverage::fullRemote(), at(2000));
    EXPECT_FALSE(coordinator.state(context()).retryAt);
    EXPECT_FALSE(coordinator.state(context()).lastFailure);
    fail(3000);
    // 3000 + 30: the success above cleared the count, so the back-off starts again at its first
    // step.
    EXPECT_EQ(coordinator.state(context()).retryAt, at(3030));

    // A branch fetch also resets the count but leaves the spacing of full fetches alone.
    const GitReferenceName upstream = GitReferenceName::make("refs/remotes/origin/main").value();
    // A branch fetch is recorded directly, with no beginFetch before it, and is kept per upstream
    // under the reference's full text.
    coordinator.recordBranchFetchSuccess(context(), upstream, at(3100));
    const AutomaticFetchState afterBranch = coordinator.state(context());
    EXPECT_EQ(afterBranch.lastSuccessfulBranchFetchAt.at(upstream.text()), at(3100));
    EXPECT_EQ(afterBranch.lastSuccessfulAt, at(2000));
    EXPECT_FALSE(afterBranch.retryAt);
    fail(4000);
    EXPECT_EQ(coordinator.state(context()).retryAt, at(4030));
}

TEST(AutomaticFetchCoordinatorTests, AnAutomaticAuthenticationFailureBlocksUntilTheUsersOwnFetchSucceeds) {
    AutomaticFetchCoordinator coordinator;
    const auto finish = [&](const AutomaticFetchOutcome& outcome, bool automatic) {
        ASSERT_TRUE(coordinator.beginFetch(context(), std::nullopt));
        coordinator.finishFetch(context(), outcome, automatic, AutomaticFetchCoverage::fullRemote(), at(10));
    };
    // Comes first so that a retry time exists for the authentication failure to clear; otherwise
    // the empty retryAt below would prove nothing.
    finish(AutomaticFetchOutcome::failed(Kind::network), true);
    finish(AutomaticFetchOutcome::failed(Kind::authenticationRequired), true);
    AutomaticFetchState state = coordinator.state(context());
    EXPECT_TRUE(state.authenticationBlocked);
    EXPECT_FALSE(state.retryAt);
    EXPECT_FALSE(state.nextEligibleAt(interval, at(10'000)));
    // The block has no end in time: 10'000 is far past both the interval and the longest back-off,
    // and the fetch is still refused.
    EXPECT_FALSE(coordinator.beginFetchIfDue(context(), interval, at(10'000)));

    // Even a success leaves the block in place when the fetch was automatic.
    finish(AutomaticFetchOutcome::succeeded(), true);
    EXPECT_TRUE(coordinator.state(context()).authenticationBlocked);
    // The user's own failing fetch backs off (the count went on from the network failure) instead.
    finish(AutomaticFetchOutcome::failed(Kind::authenticationRequired), false);
    // 10 + 30 = 40, the first step of the back-off. The failure kind is the one that blocked
    // before; the automatic flag makes the difference.
    EXPECT_EQ(coordinator.state(context()).retryAt, at(40));
    finish(AutomaticFetchOutcome::succeeded(), false);
    EXPECT_FALSE(coordinator.state(context()).authenticationBlocked);
}

TEST(AutomaticFetchCoordinatorTests, RestoredSuccessesOnlyMoveForwardAndNeverFromTheFuture) {
    AutomaticFetchCoordinator coordinator;
    EventStream<AutomaticFetchUpdate> updates = coordinator.updates();
    // The last argument is the current time. A success at 500 lies after 100 and is ignored, with
    // no update sent.
    coordinator.restoreLastSuccess(context(), at(500), at(100));
    EXPECT_TRUE(drain(updates).empty());
    coordinator.restoreLastSuccess(context(), at(50), at(100));
    EXPECT_EQ(drain(updates).size(), 1u);
    // 40 is earlier than the 50 already held, so neither the state nor the subscriber sees a
    // change.
    coordinator.restoreLastSuccess(context(), at(40), at(100));
    EXPECT_TRUE(drain(updates).empty());
    EXPECT_EQ(coordinator.state(context()).lastSuccessfulAt, at(50));
}

TEST(AutomaticFetchCoordinatorTests, SuspensionIsSharedByWorktreesAndReleasedPerOwner) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    repository.commitFile("file", "x", "first");
    const std::filesystem::path linked = repository.addWorktree("linked", "side");
    // A linked worktree has its own Git directory but shares the common one, and entries are keyed
    // by the common one.
    const FileURL common = RepositoryGitLayout::resolve(url(repository.path())).commonDirectoryURL;

    AutomaticFetchCoordinator coordinator;
    const AutomaticFetchContext shared = context(common.path());
    const AutomaticFetchContext other = context("/elsewhere/.git");
    // Asking for a state is enough to create the entry, so the new subscriber below is sent two
    // updates.
    coordinator.state(shared);
    coordinator.state(other);
    EventStream<AutomaticFetchUpdate> updates = coordinator.updates();
    EXPECT_EQ(drain(updates).size(), 2u);

    const UUID first = UUID::random();
    const UUID second = UUID::random();
    coordinator.setSuspended(url(repository.path()), first, true);
    coordinator.setSuspended(url(linked.string()), second, true);
    // This form takes the common directory itself rather than a folder inside the repository. The
    // trailing slash must not make it another key, or the entry for /elsewhere/.git would stay
    // unsuspended.
    coordinator.setSuspendedForKey(url("/elsewhere/.git/"), second, true);
    EXPECT_TRUE(coordinator.state(shared).isSuspended);
    EXPECT_FALSE(coordinator.beginFetchIfDue(shared, interval, at(0)));
    // Suspension holds back due fetches but not one begun directly.
    EXPECT_TRUE(coordinator.beginFetch(shared, std::nullopt));
    coordinator.finishFetch(shared, AutomaticFetchOutcome::cancelled(), false,
                            AutomaticFetchCoverage::fullRemote(), at(0));

    coordinator.setSuspended(url(repository.path()), first, false);
    // The second owner still holds the same repository through the linked worktree.
    EXPECT_TRUE(coordinator.state(shared).isSuspended);
    // Discards the updates so far, so that the next drain counts those of the release alone.
    drain(updates);
    // Resuming an owner releases every repository it suspended, whatever URL it names.
    coordinator.setSuspendedForKey(url("/unrelated"), second, false);
    const std::vector<AutomaticFetchUpdate> released = drain(updates);
    ASSERT_EQ(released.size(), 2u);
    for (const AutomaticFetchUpdate& update : released) {
        EXPECT_FALSE(update.state.isSuspended);
    }
    EXPECT_FALSE(coordinator.state(other).isSuspended);

    // A folder without Git metadata is suspended under its own standardized path.
    testing::TemporaryFolder plain;
    const AutomaticFetchContext unresolved = context(plain.path().string());
    coordinator.setSuspended(url(plain.path().string() + "/sub/.."), first, true);
    EXPECT_TRUE(coordinator.state(unresolved).isSuspended);
}

TEST(AutomaticFetchCoordinatorTests, NewSubscribersGetEveryEntryInKeyOrderThenChanges) {
    AutomaticFetchCoordinator coordinator;
    // Created out of order, so the sorted replay below cannot come from insertion order.
    for (const char* directory : {"/c/.git", "/a/.git", "/b/.git"}) {
        coordinator.state(context(directory));
    }
    EventStream<AutomaticFetchUpdate> updates = coordinator.updates();
    std::vector<std::string> order;
    for (const AutomaticFetchUpdate& update : drain(updates)) {
        order.push_back(update.context.commonGitDirectoryURL.path());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/a/.git", "/b/.git", "/c/.git"}));
    ASSERT_TRUE(coordinator.beginFetchIfDue(context("/b/.git"), interval, at(0)));
    const std::vector<AutomaticFetchUpdate> change = drain(updates);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_TRUE(change.front().state.isActive);

    // With more entries than the buffer holds, the first in key order are gone before reading.
    for (int index = 0; index < 130; ++index) {
        // Starting at 1000 gives the numbers one width, so their order as text is also their order
        // as numbers.
        coordinator.state(context("/many/" + std::to_string(1000 + index) + "/.git"));
    }
    EventStream<AutomaticFetchUpdate> crowded = coordinator.updates();
    const std::vector<AutomaticFetchUpdate> kept = drain(crowded);
    ASSERT_EQ(kept.size(), 128u);
    // There are 3 + 130 = 133 entries for 128 places, so five are lost: /a, /b, /c, /many/1000 and
    // /many/1001.
    EXPECT_EQ(kept.front().context.commonGitDirectoryURL.path(), "/many/1002/.git");

    crowded.cancel();
    updates.cancel();
    EXPECT_EQ(coordinator.subscriberCount(), 0u);
}

TEST(AutomaticFetchCoordinatorTests, TheLegacyGateSpacesSuccessfulFetchesOnly) {
    AutomaticFetchCoordinator coordinator;
    const FileURL repository = url("/work/repo");
    EXPECT_TRUE(coordinator.beginLegacyFetch(repository, "origin", interval, at(0)));
    // The trailing slash still names the same repository, whose fetch of origin is unfinished. The
    // remote is part of the key too, so upstream may start.
    EXPECT_FALSE(coordinator.beginLegacyFetch(url("/work/repo/"), "origin", interval, at(0)));
    EXPECT_TRUE(coordinator.beginLegacyFetch(repository, "upstream", interval, at(0)));
    coordinator.finishLegacyFetch(repository, "origin", true, at(100));
    EXPECT_FALSE(coordinator.beginLegacyFetch(repository, "origin", interval, at(699)));
    EXPECT_TRUE(coordinator.beginLegacyFetch(repository, "origin", interval, at(700)));
    coordinator.finishLegacyFetch(repository, "origin", false, at(710));
    // The failure leaves the earlier success in force.
    EXPECT_FALSE(coordinator.beginLegacyFetch(repository, "origin", interval, at(650)));
    // Had the failure at 710 counted as a success, the next fetch would be due at 1310 and this
    // one refused.
    EXPECT_TRUE(coordinator.beginLegacyFetch(repository, "origin", interval, at(1300)));
    // The legacy gate keeps its own times; the state of the matching context stays untouched.
    EXPECT_EQ(coordinator.state(context()), AutomaticFetchState{});
}

} // namespace automatic_fetch_coordinator_tests
} // namespace vandrel
