/*
 * Drives RepositoryMutationCoordinator from several threads and checks who gets a lease, who waits
 * and in what order. Calls that must block run on their own threads through Request and
 * Reservation, while the test thread takes leases directly and keeps many in optionals, so that a
 * reset marks the moment of release. Before checking who still waits, a test waits until the
 * coordinator reports the expected queue length; this fixes the arrival order, which thread starts
 * alone would not. Most keys are plain strings that need nothing on disk, while the tests of key
 * derivation build real folders, links and worktrees.
 */
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace repository_mutation_coordinator_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Coordinator = RepositoryMutationCoordinator;
using Kind = Coordinator::LeaseKind;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

// Bounds every wait, so that a broken coordinator fails its test instead of hanging the run.
constexpr auto generousTimeout = 20s;

FileURL urlOf(const fs::path& path) {
    return FileURL::fromPath(path.native()).value();
}

// A request made on a thread of its own; its lease, once granted, is handed to the test to hold and
// release. Ending a request that still waits cancels it.
class Request {
public:
    // The thread keeps its own copies of key, kind and parent, since the caller's arguments may be
    // gone before it runs. The coordinator is held by reference and must outlive the request, so
    // tests declare it first.
    Request(Coordinator& coordinator, std::string key, Kind kind, RepositoryLeaseOwner parent = {})
        : answer_(promise_.get_future()),
          thread_([this, &coordinator, key, kind, parent](std::stop_token stop) {
              try {
                  promise_.set_value(coordinator.acquire(key, kind, parent, stop));
              } catch (...) {
                  // An exception that left the thread function would end the whole process. Stored
                  // in the promise, it is rethrown by take() on the test's thread, where
                  // EXPECT_THROW can see it.
                  promise_.set_exception(std::current_exception());
              }
          }) {}

    // A wait of zero only looks at the present state and never blocks. It must not be called after
    // take(), because get() leaves the future without a state to ask.
    bool isAnswered() const { return answer_.wait_for(0s) == std::future_status::ready; }
    // Only asks the thread to stop; take() shows the outcome. A request that has already been
    // answered keeps its answer.
    void cancel() { thread_.request_stop(); }
    // The granted lease, or the request's failure rethrown.
    Coordinator::Lease take() {
        // get() alone would wait without limit, so the bounded wait comes first. It can be taken
        // once only, as get() moves the lease out of the future.
        if (answer_.wait_for(generousTimeout) != std::future_status::ready) {
            throw std::runtime_error("the request got no answer in time");
        }
        return answer_.get();
    }

private:
    std::promise<Coordinator::Lease> promise_;
    std::future<Coordinator::Lease> answer_;
    // Declared last on purpose: the promise and the future exist before the thread starts to use
    // them, and on destruction the thread is stopped and joined before they go away.
    std::jthread thread_;
};

// reserveForUpdateRelaunch on a thread of its own, cancelled by ending it.
class Reservation {
public:
    // std::async passes no stop token to its task, unlike std::jthread, so the task draws one from
    // stop_. That member is declared before answer_ and is therefore ready when the task starts.
    explicit Reservation(Coordinator& coordinator)
        : answer_(std::async(std::launch::async, [this, &coordinator] {
              return coordinator.reserveForUpdateRelaunch(stop_.get_token());
          })) {}
    ~Reservation() {
        // The stop has to come before the wait. A reservation still waiting for a held lease would
        // otherwise block here, as it would in the destructor of a future made by std::async,
        // which also waits for its task.
        stop_.request_stop();
        // After take() the future is no longer valid and there is nothing left to wait for.
        if (answer_.valid()) {
            answer_.wait();
        }
    }

    bool isAnswered() const { return answer_.wait_for(0s) == std::future_status::ready; }
    void cancel() { stop_.request_stop(); }
    Coordinator::UpdateRelaunchReservation take() {
        if (answer_.wait_for(generousTimeout) != std::future_status::ready) {
            throw std::runtime_error("the reservation got no answer in time");
        }
        return answer_.get();
    }

private:
    std::stop_source stop_;
    std::future<Coordinator::UpdateRelaunchReservation> answer_;
};

// Waits for exactly this many queued requests, not for at least as many. Tests therefore add one
// request at a time and wait after each.
bool waitForQueued(const Coordinator& coordinator, std::size_t count) {
    return coordinator.waitForOccupancy([count](const auto& state) { return state.queuedRequests == count; },
                                        generousTimeout);
}

// The flag is set as soon as a reservation is registered, while it may still be waiting for held
// leases. A true result does not mean that the reservation was granted; Reservation::isAnswered
// tells that.
bool waitForReservation(const Coordinator& coordinator) {
    return coordinator.waitForOccupancy([](const auto& state) { return state.updateRelaunchReserved; },
                                        generousTimeout);
}

// Acquires on the calling thread with an empty stop token, which can never be cancelled. Use it
// only where the lease must be granted at once; where it would have to queue, the test would block
// with no timeout, and a Request is needed instead.
Coordinator::Lease lease(Coordinator& coordinator, const std::string& key, Kind kind = Kind::repository,
                         RepositoryLeaseOwner parent = {}) {
    return coordinator.acquire(key, kind, parent, {});
}

TEST(RepositoryMutationCoordinatorTests, GrantsOneKeyToOneHolderAtATimeInRequestOrder) {
    Coordinator coordinator;
    std::optional<Coordinator::Lease> held = lease(coordinator, "repository:/r/.git");
    std::vector<std::unique_ptr<Request>> requests;
    for (std::size_t index = 0; index < 4; ++index) {
        requests.push_back(std::make_unique<Request>(coordinator, "repository:/r/.git", Kind::repository));
        // The next thread starts only once this request is in the queue. Without the wait the four
        // threads could arrive in any order and the check of request order below would mean
        // nothing.
        ASSERT_TRUE(waitForQueued(coordinator, index + 1));
    }
    for (std::size_t index = 0; index < requests.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(requests[index]->isAnswered());
        // The old lease must go before the next is taken. In a plain assignment take() would run
        // first, while the old lease still blocked the very request it waits for.
        held.reset();
        held = requests[index]->take();
        // Each grant takes one request off the queue: of 4 requests, 3 are left after index 0 and
        // none after index 3.
        EXPECT_EQ(coordinator.occupancy().queuedRequests, requests.size() - index - 1);
        for (std::size_t later = index + 1; later < requests.size(); ++later) {
            EXPECT_FALSE(requests[later]->isAnswered()) << later;
        }
    }
    held.reset();
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0U);
}

// A repository lease asked for without waiting is granted only where nobody holds the repository and
// no update relaunch is reserved, under an owner of its own; refused, it holds nothing and leaves the
// queue as it was.
TEST(RepositoryMutationCoordinatorTests, ARepositoryLeaseTriedWithoutWaitingIsGrantedOnlyWhenFree) {
    Coordinator coordinator;
    const TemporaryRepository repository = TemporaryRepository::create();
    const FileURL url = urlOf(repository.path());
    const std::string key = Coordinator::repositoryKey(url);
    std::optional<Coordinator::Lease> held = coordinator.tryAcquireRepositoryLease(url);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->key(), key);
    ASSERT_TRUE(held->owner().id);
    EXPECT_TRUE(coordinator.isActiveRepositoryOwner(*held->owner().id));
    // The same thread asks again and is refused, so a lease cannot be taken twice even by its
    // holder.
    EXPECT_FALSE(coordinator.tryAcquireRepositoryLease(url));

    Request waiting(coordinator, key, Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    EXPECT_FALSE(coordinator.tryAcquireRepositoryLease(url));
    // The release lets the queued request go ahead, so the next attempt without waiting is refused
    // because of that request's lease and no longer because of this one.
    held.reset();
    std::optional<Coordinator::Lease> granted = waiting.take();
    EXPECT_FALSE(coordinator.tryAcquireRepositoryLease(url));
    granted.reset();

    // Nothing is held at this point, so the reservation is granted at once on the test's own
    // thread. From here on it alone is the reason for the refusal.
    const Coordinator::UpdateRelaunchReservation reservation = coordinator.reserveForUpdateRelaunch({});
    EXPECT_FALSE(coordinator.tryAcquireRepositoryLease(url));
    coordinator.releaseUpdateRelaunchReservation(reservation);
    // The granted lease is a temporary that ends with this expectation, which is why the next line
    // already counts no held lease.
    EXPECT_TRUE(coordinator.tryAcquireRepositoryLease(url));
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0U);
    EXPECT_EQ(coordinator.occupancy().queuedRequests, 0U);
}

// All four leases are taken on one thread and kept to the end, so the test gets to its counts only
// if none of them has to wait. Three of the keys concern the same folder /a, which shows that
// exclusion goes by the whole key and not by the path inside it.
TEST(RepositoryMutationCoordinatorTests, RunsLeasesOnDifferentKeysInParallel) {
    Coordinator coordinator;
    const Coordinator::Lease repository = lease(coordinator, "repository:/a/.git");
    const Coordinator::Lease other = lease(coordinator, "repository:/b/.git");
    const Coordinator::Lease clone = lease(coordinator, "clone:/a", Kind::clone);
    const Coordinator::Lease policy = lease(coordinator, "ignore-policy:/a/.gitignore", Kind::ignorePolicy);
    EXPECT_EQ(coordinator.occupancy().heldLeases, 4U);
    EXPECT_EQ(coordinator.occupancy().queuedRequests, 0U);
}

TEST(RepositoryMutationCoordinatorTests, UnresolvedKeyExcludesEveryRepositoryKeyAndNothingElse) {
    const std::string unresolved(Coordinator::unresolvedRepositoryKey);
    {
        Coordinator coordinator;
        const Coordinator::Lease held = lease(coordinator, unresolved);
        const Coordinator::Lease clone = lease(coordinator, "clone:/a", Kind::clone);
        const Coordinator::Lease policy =
            lease(coordinator, "ignore-policy:/a/.gitignore", Kind::ignorePolicy);
        // Still queued when the block ends. As the last one declared it is destroyed first, which
        // cancels it while the unresolved lease is still held.
        Request repository(coordinator, "repository:/a/.git", Kind::repository);
        ASSERT_TRUE(waitForQueued(coordinator, 1));
        EXPECT_FALSE(repository.isAnswered());
    }
    {
        Coordinator coordinator;
        std::optional<Coordinator::Lease> held = lease(coordinator, "repository:/a/.git");
        // A second repository lease is needed so that one can be released while the unresolved
        // request still has a reason to wait.
        std::optional<Coordinator::Lease> alsoHeld = lease(coordinator, "repository:/c/.git");
        Request unresolvedRequest(coordinator, unresolved, Kind::repository);
        ASSERT_TRUE(waitForQueued(coordinator, 1));
        // /b is free, but an earlier request for the unresolved key goes first, also when a release
        // wakes the queue and the unresolved request must still wait.
        Request other(coordinator, "repository:/b/.git", Kind::repository);
        ASSERT_TRUE(waitForQueued(coordinator, 2));
        const Coordinator::Lease clone = lease(coordinator, "clone:/b", Kind::clone);
        // Releasing /c leaves /a held, so the unresolved request stays blocked and /b stays behind
        // it. Both are still queued, hence the count of 2.
        alsoHeld.reset();
        EXPECT_EQ(coordinator.occupancy().queuedRequests, 2U);
        EXPECT_FALSE(other.isAnswered());

        // Now no repository is held. The unresolved request is granted and /b remains as the one
        // request in the queue until that lease ends too.
        held.reset();
        std::optional<Coordinator::Lease> unresolvedLease = unresolvedRequest.take();
        EXPECT_EQ(coordinator.occupancy().queuedRequests, 1U);
        unresolvedLease.reset();
        EXPECT_EQ(other.take().key(), "repository:/b/.git");
    }
}

TEST(RepositoryMutationCoordinatorTests, CancelledWaiterLeavesTheQueueWithoutMovingTheOthers) {
    Coordinator coordinator;
    std::optional<Coordinator::Lease> held = lease(coordinator, "repository:/r/.git");
    Request first(coordinator, "repository:/r/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    Request cancelled(coordinator, "repository:/r/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 2));
    Request last(coordinator, "repository:/r/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 3));

    cancelled.cancel();
    // The request has left the queue by the time its failure arrives, so the count of 2 below can
    // be read without another wait.
    EXPECT_THROW((void)cancelled.take(), CancellationError);
    EXPECT_EQ(coordinator.occupancy().queuedRequests, 2U);
    EXPECT_FALSE(first.isAnswered());

    // The two remaining requests are served in their old order: first gets the lease while last
    // keeps waiting, and last gets it only on the next release.
    held.reset();
    held = first.take();
    EXPECT_FALSE(last.isAnswered());
    held.reset();
    held = last.take();
    held.reset();
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0U);
}

TEST(RepositoryMutationCoordinatorTests, CancellingTheRequestOthersQueuedBehindLetsThemGoAhead) {
    Coordinator coordinator;
    // Kept until the end of the test, so no release can explain why /b goes ahead. The cancelled
    // request in front of it was all that held it back.
    const Coordinator::Lease held = lease(coordinator, "repository:/a/.git");
    Request unresolved(coordinator, std::string(Coordinator::unresolvedRepositoryKey), Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    Request other(coordinator, "repository:/b/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 2));

    unresolved.cancel();
    EXPECT_THROW((void)unresolved.take(), CancellationError);
    EXPECT_EQ(other.take().key(), "repository:/b/.git");
}

TEST(RepositoryMutationCoordinatorTests, RequestStoppedBeforeItIsMadeHoldsNothing) {
    Coordinator coordinator;
    std::stop_source stop;
    // The token is stopped before either call. The key is free, so without a check of the token
    // both calls could be granted; the body given to the second one reports a failure if it runs
    // at all.
    stop.request_stop();
    EXPECT_THROW((void)coordinator.acquire("repository:/r/.git", Kind::repository, {}, stop.get_token()),
                 CancellationError);
    EXPECT_THROW(
        coordinator.withRepositoryLease(
            urlOf("/nonexistent"), [](const RepositoryLeaseOwner&) { ADD_FAILURE(); }, stop.get_token()),
        CancellationError);
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0U);
}

TEST(RepositoryMutationCoordinatorTests, BodyRunsUnderItsOwnOwnerAndReleasesEverythingWhenItThrows) {
    Coordinator coordinator;
    const FileURL repository = urlOf("/nonexistent/repository");
    RepositoryLeaseOwner seen;
    const int result = coordinator.withRepositoryLease(
        repository,
        [&](const RepositoryLeaseOwner& owner) {
            // The owner is copied out so that its ID can be asked about after the call, when the
            // lease has ended and the ID must no longer be active.
            seen = owner;
            EXPECT_TRUE(owner.id && coordinator.isActiveRepositoryOwner(*owner.id));
            return 7;
        },
        {});
    EXPECT_EQ(result, 7);
    ASSERT_TRUE(seen.id);
    EXPECT_FALSE(coordinator.isActiveRepositoryOwner(*seen.id));

    std::unique_ptr<Request> waiting;
    EXPECT_THROW(coordinator.withRepositoryLease(repository,
                                                 [&](const RepositoryLeaseOwner& owner) {
                                                     seen = owner;
                                                     // Kept outside the body, because the request has to
                                                     // outlive the exception. The unresolved key clashes
                                                     // with any repository lease, so the request queues
                                                     // while the body runs and can be granted only if the
                                                     // throw releases the lease.
                                                     waiting = std::make_unique<Request>(
                                                         coordinator,
                                                         std::string(Coordinator::unresolvedRepositoryKey),
                                                         Kind::repository);
                                                     // The body throws only once the request is known to
                                                     // wait; otherwise the request might arrive after the
                                                     // release and prove nothing.
                                                     EXPECT_TRUE(waitForQueued(coordinator, 1));
                                                     throw std::logic_error("the body failed");
                                                 },
                                                 {}),
                 std::logic_error);
    EXPECT_FALSE(coordinator.isActiveRepositoryOwner(*seen.id));
    EXPECT_EQ(waiting->take().key(), Coordinator::unresolvedRepositoryKey);
}

TEST(RepositoryMutationCoordinatorTests, WorktreesOfOneRepositoryShareItsKeyAndOtherRepositoriesDoNot) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    const fs::path worktree = repository.addWorktree("feature", "feature");
    const TemporaryRepository other = TemporaryRepository::create();
    const TemporaryFolder plain;
    const fs::path link = plain.path() / "link";
    fs::create_directory_symlink(repository.path(), link);

    // The expected key names the canonical Git directory and not the working tree, which is what
    // lets several working trees share one key.
    const std::string expected = "repository:" + fs::canonical(repository.gitDirectory()).native();
    // Four ways to the same repository: its main working tree, a linked worktree, a symbolic link
    // to the main tree and the Git directory itself.
    for (const fs::path& location : {repository.path(), worktree, link, repository.gitDirectory()}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(Coordinator::repositoryKey(urlOf(location)), expected);
    }
    EXPECT_EQ(Coordinator::repositoryKey(urlOf(other.path())),
              "repository:" + fs::canonical(other.gitDirectory()).native());
    // A plain folder belongs to no repository and gets the unresolved key, which excludes every
    // repository key.
    EXPECT_EQ(Coordinator::repositoryKey(urlOf(plain.path())), Coordinator::unresolvedRepositoryKey);

    // The worktree's change waits for the main working tree's.
    Coordinator coordinator;
    const Coordinator::Lease main = lease(coordinator, Coordinator::repositoryKey(urlOf(repository.path())));
    Request fromWorktree(coordinator, Coordinator::repositoryKey(urlOf(worktree)), Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    // Granted at once on the test's thread although another request is queued: waiting requests
    // hold back only keys that clash with theirs.
    const Coordinator::Lease otherLease = lease(coordinator, Coordinator::repositoryKey(urlOf(other.path())));
    EXPECT_FALSE(fromWorktree.isAnswered());
}

TEST(RepositoryMutationCoordinatorTests, NamesTheSameIgnoreFileAndCloneDestinationAlikeHoweverReached) {
    const TemporaryFolder folder;
    const fs::path project = folder.path() / "project";
    fs::create_directories(project / "sub");
    fs::create_directory_symlink(project, folder.path() / "link");
    // Expected keys are built from this path as it stands, while the coordinator resolves links,
    // so the test relies on the temporary folder's path containing none.
    const std::string base = project.native();

    const std::string expected = "ignore-policy:" + base + "/.gitignore";
    // One file in five spellings: direct, through the link, with a parent step, with a doubled
    // slash and with a dot. No .gitignore is created here, so the key has to come out for a file
    // that does not exist.
    for (const std::string& path :
         {base + "/.gitignore", folder.path().native() + "/link/.gitignore", base + "/sub/../.gitignore",
          base + "//.gitignore", base + "/./.gitignore"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Coordinator::ignorePolicyKey(urlOf(path)), expected);
    }
    EXPECT_EQ(Coordinator::ignorePolicyKey(urlOf(folder.path() / "link/.git/info/exclude")),
              "ignore-policy:" + base + "/.git/info/exclude");

    // A destination that does not exist yet, below a linked folder.
    const std::string cloneKey = "clone:" + base + "/new";
    EXPECT_EQ(Coordinator::cloneKey(urlOf(project / "new")), cloneKey);
    // The slash at the end must not produce a second key for the same destination.
    EXPECT_EQ(Coordinator::cloneKey(urlOf(folder.path() / "link/new/")), cloneKey);
    EXPECT_EQ(Coordinator::cloneKey(urlOf(folder.path() / "link/sub/../new")), cloneKey);
}

TEST(RepositoryMutationCoordinatorTests, IgnorePolicyLeaseRunsOnlyWhileItsRepositoryLeaseRuns) {
    Coordinator coordinator;
    const FileURL ignoreFile = urlOf("/nonexistent/repository/.gitignore");
    std::optional<Coordinator::Lease> repository =
        lease(coordinator, "repository:/nonexistent/repository/.git");
    // Copied, because the same owner is used again below after its lease has been released.
    const RepositoryLeaseOwner parent = repository->owner();
    ASSERT_TRUE(parent.id);

    RepositoryLeaseOwner seen;
    coordinator.withIgnorePolicyLease(ignoreFile, parent,
                                      [&](const RepositoryLeaseOwner& owner) { seen = owner; }, {});
    // A nested lease runs under the owner of its parent instead of getting one of its own.
    EXPECT_EQ(seen, parent);

    repository.reset();
    bool ran = false;
    // Written out instead of using EXPECT_THROW, because the kind inside the error is checked as
    // well.
    try {
        coordinator.withIgnorePolicyLease(ignoreFile, parent,
                                          [&](const RepositoryLeaseOwner&) { ran = true; }, {});
        ADD_FAILURE() << "a lease under an ended repository lease must fail";
    } catch (const Coordinator::PolicyLeaseError& error) {
        EXPECT_EQ(error.kind, Coordinator::PolicyLeaseError::Kind::repositoryLeaseRequired);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0U);

    // Outside any repository lease there is no parent to check.
    coordinator.withIgnorePolicyLease(ignoreFile, {},
                                      [&](const RepositoryLeaseOwner& owner) { ran = !owner.id; }, {});
    EXPECT_TRUE(ran);
}

TEST(RepositoryMutationCoordinatorTests, ReservationWaitsForHeldLeasesAndHoldsNewOnesUntilReleased) {
    Coordinator coordinator;
    std::optional<Coordinator::Lease> first = lease(coordinator, "repository:/a/.git");
    // A clone lease, so that the reservation is seen to wait for other kinds of lease and not just
    // for repositories.
    std::optional<Coordinator::Lease> second = lease(coordinator, "clone:/b", Kind::clone);
    Reservation reservation(coordinator);
    ASSERT_TRUE(waitForReservation(coordinator));
    Request repository(coordinator, "repository:/c/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    // A second reservation is refused with an error instead of being queued, both here while the
    // first is still pending and again below once it is granted.
    EXPECT_THROW((void)coordinator.reserveForUpdateRelaunch({}), Coordinator::UpdateRelaunchError);

    first.reset();
    EXPECT_FALSE(reservation.isAnswered());
    second.reset();
    const Coordinator::UpdateRelaunchReservation granted = reservation.take();
    // No lease is held any more and /c is free, so the granted reservation is the one thing that
    // keeps this request waiting.
    EXPECT_FALSE(repository.isAnswered());
    EXPECT_THROW((void)coordinator.reserveForUpdateRelaunch({}), Coordinator::UpdateRelaunchError);

    // A release that carries some other ID changes nothing; the reservation ends only with the ID
    // that was granted.
    coordinator.releaseUpdateRelaunchReservation({.id = UUID::random()});
    EXPECT_TRUE(coordinator.occupancy().updateRelaunchReserved);
    coordinator.releaseUpdateRelaunchReservation(granted);
    EXPECT_EQ(repository.take().key(), "repository:/c/.git");
    EXPECT_FALSE(coordinator.occupancy().updateRelaunchReserved);

    // With nothing held it is granted at once.
    const Coordinator::UpdateRelaunchReservation immediate = coordinator.reserveForUpdateRelaunch({});
    coordinator.releaseUpdateRelaunchReservation(immediate);
}

TEST(RepositoryMutationCoordinatorTests, CancellingAPendingReservationLetsQueuedRequestsRunInOrder) {
    Coordinator coordinator;
    // Never released during the test, so the reservation cannot be granted and has to end by its
    // cancellation. The requests below use the free key /b and wait only because of the
    // reservation.
    const Coordinator::Lease held = lease(coordinator, "repository:/a/.git");
    Reservation reservation(coordinator);
    ASSERT_TRUE(waitForReservation(coordinator));
    Request first(coordinator, "repository:/b/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    Request second(coordinator, "repository:/b/.git", Kind::repository);
    ASSERT_TRUE(waitForQueued(coordinator, 2));

    reservation.cancel();
    EXPECT_THROW((void)reservation.take(), CancellationError);
    EXPECT_FALSE(coordinator.occupancy().updateRelaunchReserved);
    std::optional<Coordinator::Lease> firstLease = first.take();
    // Both requests ask for /b, so the second has to wait for the first one's lease even though
    // the reservation is gone.
    EXPECT_FALSE(second.isAnswered());
    firstLease.reset();
    EXPECT_EQ(second.take().key(), "repository:/b/.git");
}

TEST(RepositoryMutationCoordinatorTests,
     PendingReservationAdmitsOnlyIgnorePolicyLeasesNestedInARunningRepositoryLease) {
    Coordinator coordinator;
    std::optional<Coordinator::Lease> repository = lease(coordinator, "repository:/a/.git");
    Reservation reservation(coordinator);
    ASSERT_TRUE(waitForReservation(coordinator));

    // Given no parent, so it counts as new work and has to wait for the reservation to end,
    // although its key is free.
    Request unnested(coordinator, "ignore-policy:/b/.gitignore", Kind::ignorePolicy);
    ASSERT_TRUE(waitForQueued(coordinator, 1));
    // Queued earlier on the same key, but an unnested request takes no part while the reservation waits.
    std::optional<Coordinator::Lease> nested =
        lease(coordinator, "ignore-policy:/b/.gitignore", Kind::ignorePolicy, repository->owner());
    EXPECT_EQ(nested->owner(), repository->owner());
    EXPECT_FALSE(unnested.isAnswered());

    // The key is free again, yet the unnested request stays queued, because the reservation is
    // still pending until the repository lease ends.
    nested.reset();
    EXPECT_FALSE(unnested.isAnswered());
    repository.reset();
    const Coordinator::UpdateRelaunchReservation granted = reservation.take();
    EXPECT_FALSE(unnested.isAnswered());
    coordinator.releaseUpdateRelaunchReservation(granted);
    EXPECT_EQ(unnested.take().key(), "ignore-policy:/b/.gitignore");
}

TEST(RepositoryMutationCoordinatorTests, GlobalConfigurationLeaseQueuesWritersInOrderBesideRepositoryLeases) {
    Coordinator coordinator;
    // Repository work goes on while the global configuration is written, and the other way round.
    const Coordinator::Lease repository = lease(coordinator, "repository:/a/.git");
    // Holding the lease here makes all the writers queue up behind it, so that their order can be
    // settled before the first one runs.
    std::optional<Coordinator::Lease> held = coordinator.acquire(
        std::string(Coordinator::globalConfigurationKey), Kind::globalConfiguration, {}, {});
    EXPECT_EQ(coordinator.occupancy().heldLeases, 2U);

    std::vector<int> order;
    std::mutex orderMutex;
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 3; ++writer) {
        // The loop variable is captured by value, since it changes while the thread still needs
        // its own number. The rest is shared by reference.
        writers.emplace_back([&, writer] {
            coordinator.withGlobalConfigurationLease(
                [&](const RepositoryLeaseOwner& owner) {
                    EXPECT_FALSE(owner.id);
                    const std::lock_guard lock(orderMutex);
                    order.push_back(writer);
                },
                {});
        });
        ASSERT_TRUE(waitForQueued(coordinator, static_cast<std::size_t>(writer) + 1));
    }
    {
        const std::lock_guard lock(orderMutex);
        EXPECT_TRUE(order.empty());
    }
    held.reset();
    // Clearing the vector joins the threads, so all three writers have finished and order can be
    // read without the lock.
    writers.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The one lease left is the repository lease taken at the start, which the writers never had
    // to wait for.
    EXPECT_EQ(coordinator.occupancy().heldLeases, 1U);
}

} // namespace repository_mutation_coordinator_tests
} // namespace vandrel
