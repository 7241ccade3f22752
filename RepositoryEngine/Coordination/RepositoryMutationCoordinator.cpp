/*
 * Grants are decided under one mutex from four pieces of state: the locked keys, the active
 * repository owners, the queue of waiters and the update reservation. A request takes its key at
 * once if nothing conflicts and nobody waits ahead of it, and otherwise queues a record on its own
 * stack and sleeps. Ending a lease, giving up a wait or ending the reservation walks the queue and
 * locks keys on behalf of the sleepers, which then only find their record marked as granted.
 * Changes are broadcast on a single condition variable, because lease requests, a pending
 * reservation and occupancy watchers all sleep on it with different conditions.
 */
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"

#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>

namespace vandrel {
namespace {

constexpr std::string_view repositoryKeyPrefix = "repository:";

// True for the unresolved key too, since it carries the same prefix; callers that treat that key
// differently must test for it first.
bool isRepositoryKey(std::string_view key) {
    return key.starts_with(repositoryKeyPrefix);
}

} // namespace

// Locks nothing itself: the key, and the owner if there is one, must already be registered with
// the coordinator.
RepositoryMutationCoordinator::Lease::Lease(RepositoryMutationCoordinator& coordinator, std::string key,
                                            std::optional<UUID> ownOwner, RepositoryLeaseOwner owner)
    : coordinator_(&coordinator), key_(std::move(key)), ownOwner_(ownOwner), owner_(std::move(owner)) {}

// The source loses its coordinator pointer, so its destructor releases nothing and the key is
// given back once.
RepositoryMutationCoordinator::Lease::Lease(Lease&& other) noexcept
    : coordinator_(std::exchange(other.coordinator_, nullptr)), key_(std::move(other.key_)),
      ownOwner_(other.ownOwner_), owner_(other.owner_) {}

RepositoryMutationCoordinator::Lease&
RepositoryMutationCoordinator::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The lease held so far must end before its key is overwritten, or that key would stay
        // locked with no handle left to free it.
        release();
        coordinator_ = std::exchange(other.coordinator_, nullptr);
        key_ = std::move(other.key_);
        ownOwner_ = other.ownOwner_;
        owner_ = other.owner_;
    }
    return *this;
}

void RepositoryMutationCoordinator::Lease::release() noexcept {
    if (RepositoryMutationCoordinator* coordinator = std::exchange(coordinator_, nullptr)) {
        coordinator->endLease(key_, ownOwner_);
    }
}

RepositoryMutationCoordinator& RepositoryMutationCoordinator::shared() {
    // A function-local static is made exactly once even when several threads ask for it first.
    static RepositoryMutationCoordinator instance;
    return instance;
}

// Touches the file system, so it is called before the mutex is taken. Two worktrees with the same
// common directory get the same key and so exclude each other.
std::string RepositoryMutationCoordinator::repositoryKey(const FileURL& repositoryURL) {
    try {
        return std::string(repositoryKeyPrefix) +
               RepositoryGitLayout::resolve(repositoryURL).commonDirectoryURL.path();
    } catch (const std::exception&) {
        // Unreadable metadata is serialised against every repository instead of failing the change.
        return std::string(unresolvedRepositoryKey);
    }
}

std::string RepositoryMutationCoordinator::cloneKey(const FileURL& destinationURL) {
    return "clone:" + standardizedResolvedURL(destinationURL).path();
}

// Only the folder is resolved; the file name is kept as given, so an ignore file that is itself a
// symbolic link is keyed by the link's name. For "/work/app/.gitignore" the last slash is at index
// 9, which gives the folder "/work/app" and the name ".gitignore".
std::string RepositoryMutationCoordinator::ignorePolicyKey(const FileURL& ignoreFileURL) {
    std::string_view path = ignoreFileURL.path();
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t lastSlash = path.rfind('/');
    const std::string_view name = path.substr(lastSlash + 1);
    // With the only slash at index 0 the prefix would be empty, so the root is named explicitly.
    const std::string_view folderPath = lastSlash == 0 ? std::string_view("/") : path.substr(0, lastSlash);
    // The folder comes from a valid file URL, so it is absolute and holds no NUL.
    const FileURL folder = standardizedResolvedURL(FileURL::fromPath(folderPath).value());
    return "ignore-policy:" + folder.path() + "/" + std::string(name);
}

RepositoryMutationCoordinator::Lease
RepositoryMutationCoordinator::acquire(std::string key, LeaseKind kind, const RepositoryLeaseOwner& parent,
                                       std::stop_token stop) {
    // Made before the lock: the identifier comes from the operating system's generator.
    const std::optional<UUID> ownOwner =
        kind == LeaseKind::repository ? std::optional(UUID::random()) : std::nullopt;
    const std::optional<UUID> parentOwner = kind == LeaseKind::ignorePolicy ? parent.id : std::nullopt;

    std::unique_lock lock(mutex_);
    // Checked before the key is tried, so a stopped caller does not take even a free key.
    throwIfStopRequested(stop);
    if (canAcquire(key, kind, parentOwner) && !mustQueueBehindWaiters(key)) {
        lockedRepositories_.insert(key);
    } else {
        // The queue holds a pointer to this local, so each way out of this block must have the
        // record off the list: a granter removes it, and a request that gives up removes itself.
        Waiter waiter{.key = key, .kind = kind, .parent = parentOwner};
        waiters_.push_back(&waiter);
        // Lets waitForOccupancy see that the request has queued.
        changed_.notify_all();
        // Returns when the request is granted or the stop token fires. By the time granted is
        // true, the granter has already locked the key.
        changed_.wait(lock, stop, [&] { return waiter.granted; });
        if (!waiter.granted) {
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
            // Requests queued behind this one for its sake may go ahead now.
            resumeEligibleWaiters();
            changed_.notify_all();
            throw CancellationError();
        }
        if (stop.stop_requested()) {
            // Granted as the caller gave up: a request that was cancelled never holds the lease.
            releaseKey(waiter.key);
            changed_.notify_all();
            throw CancellationError();
        }
    }
    // A queued request has its key locked before its owner is registered. Nothing can miss the
    // owner in between, because its identifier leaves this function only with the lease.
    if (ownOwner) {
        activeRepositoryOwners_.insert(*ownOwner);
    }
    changed_.notify_all();
    RepositoryLeaseOwner owner = ownOwner ? RepositoryLeaseOwner{.id = ownOwner} : parent;
    return Lease(*this, std::move(key), ownOwner, std::move(owner));
}

std::optional<RepositoryMutationCoordinator::Lease>
RepositoryMutationCoordinator::tryAcquireRepositoryLease(const FileURL& repositoryURL) {
    std::string key = repositoryKey(repositoryURL);
    const UUID ownOwner = UUID::random();
    std::lock_guard lock(mutex_);
    if (!canAcquire(key, LeaseKind::repository, std::nullopt) || mustQueueBehindWaiters(key)) {
        return std::nullopt;
    }
    lockedRepositories_.insert(key);
    activeRepositoryOwners_.insert(ownOwner);
    changed_.notify_all();
    // The temporary lease is moved into the optional while mutex_ is held. Its destructor then
    // finds no coordinator and does not try to lock the mutex again.
    return Lease(*this, std::move(key), ownOwner, RepositoryLeaseOwner{.id = ownOwner});
}

void RepositoryMutationCoordinator::endLease(const std::string& key,
                                             const std::optional<UUID>& ownOwner) noexcept {
    std::lock_guard lock(mutex_);
    // The owner ends first, so that no nested request counts it once its key is free.
    if (ownOwner) {
        activeRepositoryOwners_.erase(*ownOwner);
    }
    releaseKey(key);
    changed_.notify_all();
}

bool RepositoryMutationCoordinator::isNestedPolicyRequest(LeaseKind kind,
                                                          const std::optional<UUID>& parent) const {
    // The parent must still be active: once its repository lease ends, the request counts as an
    // ordinary one.
    return kind == LeaseKind::ignorePolicy && parent && activeRepositoryOwners_.contains(*parent);
}

bool RepositoryMutationCoordinator::takesPartInQueue(LeaseKind kind,
                                                     const std::optional<UUID>& parent) const {
    // While a reservation exists, ordinary waiters cannot be granted, so they must not hold back a
    // nested policy request queued behind them for the same key. The running repository lease
    // would otherwise never finish, nor would the reservation waiting for it.
    return !updateReservation_ || isNestedPolicyRequest(kind, parent);
}

bool RepositoryMutationCoordinator::canAcquire(const std::string& key, LeaseKind kind,
                                               const std::optional<UUID>& parent) const {
    if (updateReservation_ && !isNestedPolicyRequest(kind, parent)) {
        return false;
    }
    if (lockedRepositories_.contains(key)) {
        return false;
    }
    // Must come before the general repository test, which this key would also pass.
    if (key == unresolvedRepositoryKey) {
        return std::none_of(lockedRepositories_.begin(), lockedRepositories_.end(),
                            [](const std::string& held) { return isRepositoryKey(held); });
    }
    // Clone, ignore-policy and global configuration keys conflict only with an identical key.
    if (!isRepositoryKey(key)) {
        return true;
    }
    return !lockedRepositories_.contains(std::string(unresolvedRepositoryKey));
}

// A free key is still not taken past an earlier request for it (or, for a repository key, past an
// earlier request for the unresolved key), so that nobody overtakes in the queue.
bool RepositoryMutationCoordinator::mustQueueBehindWaiters(const std::string& key) const {
    return std::any_of(waiters_.begin(), waiters_.end(), [&](const Waiter* waiter) {
        return takesPartInQueue(waiter->kind, waiter->parent) &&
               (waiter->key == key || (waiter->key == unresolvedRepositoryKey && isRepositoryKey(key)));
    });
}

void RepositoryMutationCoordinator::releaseKey(const std::string& key) {
    lockedRepositories_.erase(key);
    resumeEligibleWaiters();
    // A pending reservation is granted when lockedRepositories_ runs empty; its caller sees that when
    // the change is signalled.
}

// Walks from the oldest waiter and remembers the keys of those that must keep waiting. Say A is
// held and the queue is the unresolved key, then B: the first stays blocked by A, and B, though
// free, stays behind it. If the first gives up, the next walk grants B.
void RepositoryMutationCoordinator::resumeEligibleWaiters() {
    std::unordered_set<std::string> blockedKeys;
    for (auto position = waiters_.begin(); position != waiters_.end();) {
        Waiter& waiter = **position;
        const bool eligible =
            canAcquire(waiter.key, waiter.kind, waiter.parent) && !blockedKeys.contains(waiter.key) &&
            !(blockedKeys.contains(std::string(unresolvedRepositoryKey)) && isRepositoryKey(waiter.key));
        if (eligible) {
            lockedRepositories_.insert(waiter.key);
            // Written through the pointer into the sleeping thread's stack. This is sound because
            // that thread cannot leave its wait without mutex_, which is held here.
            waiter.granted = true;
            position = waiters_.erase(position);
            continue;
        }
        if (takesPartInQueue(waiter.kind, waiter.parent)) {
            blockedKeys.insert(waiter.key);
        }
        ++position;
    }
}

RepositoryMutationCoordinator::UpdateRelaunchReservation
RepositoryMutationCoordinator::reserveForUpdateRelaunch(std::stop_token stop) {
    const UpdateRelaunchReservation reservation{.id = UUID::random()};
    std::unique_lock lock(mutex_);
    throwIfStopRequested(stop);
    if (updateReservation_) {
        throw UpdateRelaunchError(UpdateRelaunchError::Kind::alreadyReserved);
    }
    // Set before waiting, so that ordinary requests stop being granted and the held leases can
    // drain.
    updateReservation_ = reservation;
    changed_.notify_all();
    // Nested ignore-policy leases granted meanwhile also count as held, so the wait covers them
    // too.
    changed_.wait(lock, stop,
                  [&] { return updateReservation_ != reservation || lockedRepositories_.empty(); });
    if (updateReservation_ != reservation) {
        // Handed back by someone else while it waited.
        throw CancellationError();
    }
    // A stop that arrives together with the last release still counts: the reservation is dropped
    // and the queue resumes.
    if (stop.stop_requested()) {
        endReservation();
        throw CancellationError();
    }
    return reservation;
}

void RepositoryMutationCoordinator::releaseUpdateRelaunchReservation(
    const UpdateRelaunchReservation& reservation) {
    std::lock_guard lock(mutex_);
    // Compared by identifier, so a late hand-back cannot end a reservation made by someone else
    // afterwards.
    if (updateReservation_ == reservation) {
        endReservation();
    }
}

void RepositoryMutationCoordinator::endReservation() {
    updateReservation_.reset();
    // The requests that queued meanwhile are granted in their order.
    resumeEligibleWaiters();
    changed_.notify_all();
}

// Locks mutex_ itself, so it must not be called from the helpers that already run with it held.
bool RepositoryMutationCoordinator::isActiveRepositoryOwner(const UUID& owner) const {
    std::lock_guard lock(mutex_);
    return activeRepositoryOwners_.contains(owner);
}

RepositoryMutationCoordinator::Occupancy RepositoryMutationCoordinator::occupancy() const {
    std::lock_guard lock(mutex_);
    return {.heldLeases = lockedRepositories_.size(),
            .queuedRequests = waiters_.size(),
            .updateRelaunchReserved = updateReservation_.has_value()};
}

bool RepositoryMutationCoordinator::waitForOccupancy(const std::function<bool(const Occupancy&)>& condition,
                                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition runs with mutex_ held and must not call back into the coordinator; even
    // occupancy() would deadlock.
    return changed_.wait_for(lock, timeout, [&] {
        return condition({.heldLeases = lockedRepositories_.size(),
                          .queuedRequests = waiters_.size(),
                          .updateRelaunchReserved = updateReservation_.has_value()});
    });
}

} // namespace vandrel
