#pragma once

#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel {

// The repository lease a piece of work runs under; empty outside any. Work nested in a repository
// lease is handed this value and passes it on, so that an ignore-policy lease it asks for can still be
// granted while an update relaunch waits for that very repository lease to end.
struct RepositoryLeaseOwner {
    std::optional<UUID> id;

    friend bool operator==(const RepositoryLeaseOwner&, const RepositoryLeaseOwner&) = default;
};

// The one serialiser of changes to repositories in this process. Every change takes a lease on a key
// naming what it changes; leases on one key run one at a time, first come first served, and leases on
// different keys run in parallel. The key of a repository is its Git common directory, so every
// worktree and every window of one repository share it.
//
// The coordinator also grants the single update-relaunch reservation: once it is asked for, no new lease
// is granted (except an ignore-policy lease nested in a running repository lease), and it is granted
// when the last held lease ends.
//
// Waits block the calling thread and end early with CancellationError when their stop token is stopped;
// a request that gives up leaves the queue without holding anything and without moving the others.
// Leases are not re-entrant: asking again for a key the caller already holds waits for ever.
class RepositoryMutationCoordinator {
public:
    enum class LeaseKind {
        // The only kind that makes an owner of its own for the work it runs.
        repository,
        clone,
        // May be granted while an update relaunch is pending when its parent's repository lease runs.
        ignorePolicy,
        // Writes of the user's global Git configuration, which every repository shares.
        globalConfiguration,
    };

    struct UpdateRelaunchReservation {
        UUID id;

        friend bool operator==(const UpdateRelaunchReservation&, const UpdateRelaunchReservation&) = default;
    };

    // Carries no sentence: the update delegate decides what the user is told.
    class UpdateRelaunchError : public std::exception {
    public:
        enum class Kind { alreadyReserved };

        explicit UpdateRelaunchError(Kind kind) : kind(kind) {}
        const char* what() const noexcept override { return "alreadyReserved"; }

        Kind kind;
    };

    // An ignore-policy lease was asked for under a repository lease that has ended since.
    class PolicyLeaseError : public std::exception {
    public:
        enum class Kind { repositoryLeaseRequired };

        explicit PolicyLeaseError(Kind kind) : kind(kind) {}
        const char* what() const noexcept override { return "repositoryLeaseRequired"; }

        Kind kind;
    };

    // A granted lease. Ending the handle ends its owner and then releases the key.
    class [[nodiscard]] Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        const std::string& key() const { return key_; }
        // A repository lease's own owner; for the other kinds, the owner it was asked for under.
        const RepositoryLeaseOwner& owner() const { return owner_; }

        // Releases early; later calls do nothing.
        void release() noexcept;

    private:
        friend class RepositoryMutationCoordinator;
        Lease(RepositoryMutationCoordinator& coordinator, std::string key, std::optional<UUID> ownOwner,
              RepositoryLeaseOwner owner);

        RepositoryMutationCoordinator* coordinator_ = nullptr;
        std::string key_;
        // Registered by this lease and ended with it (repository leases only).
        std::optional<UUID> ownOwner_;
        RepositoryLeaseOwner owner_;
    };

    // What the coordinator holds and queues at one moment; for diagnostics and for tests that must know
    // a request has queued before they go on.
    struct Occupancy {
        std::size_t heldLeases = 0;
        std::size_t queuedRequests = 0;
        bool updateRelaunchReserved = false;
    };

    // Stands for every repository whose Git layout cannot be read: it excludes, and is excluded by,
    // every repository key.
    static constexpr std::string_view unresolvedRepositoryKey = "repository:unresolved-metadata";

    RepositoryMutationCoordinator() = default;
    RepositoryMutationCoordinator(const RepositoryMutationCoordinator&) = delete;
    RepositoryMutationCoordinator& operator=(const RepositoryMutationCoordinator&) = delete;

    // The process's coordinator, made on first use.
    static RepositoryMutationCoordinator& shared();

    // The one key of the user's global Git configuration: one file, whichever repository writes it.
    static constexpr std::string_view globalConfigurationKey = "global-configuration";

    // "repository:" and the repository's Git common directory (symbolic links resolved, no trailing
    // "/"), or the unresolved key when its layout cannot be read. Reads the repository's metadata.
    static std::string repositoryKey(const FileURL& repositoryURL);
    // "clone:" and the destination, standardised and with symbolic links resolved.
    static std::string cloneKey(const FileURL& destinationURL);
    // "ignore-policy:", the ignore file's folder (standardised, symbolic links resolved), "/" and the
    // file's name.
    static std::string ignorePolicyKey(const FileURL& ignoreFileURL);

    // Blocks until `key` is granted. `parent` is the repository lease the request is made under (only
    // an ignore-policy request uses it to pass a pending update relaunch). Throws CancellationError,
    // holding nothing, when `stop` is stopped before the grant.
    Lease acquire(std::string key, LeaseKind kind, const RepositoryLeaseOwner& parent, std::stop_token stop);

    // The repository lease of `repositoryURL` when it can be granted at once, with no request before it
    // in the queue; nothing, holding nothing, when it would have to wait. Reads the repository's
    // metadata.
    std::optional<Lease> tryAcquireRepositoryLease(const FileURL& repositoryURL);

    // Runs `body(owner)` under a lease on `key` and returns what it returns; whatever it throws passes
    // through after the lease is released.
    template <class Body>
    auto withLease(std::string key, LeaseKind kind, const RepositoryLeaseOwner& parent, Body&& body,
                   std::stop_token stop) -> std::invoke_result_t<Body&, const RepositoryLeaseOwner&> {
        const Lease lease = acquire(std::move(key), kind, parent, std::move(stop));
        return std::invoke(body, lease.owner());
    }

    // A working tree, a bare repository or a Git directory. The layout is read before the request queues.
    template <class Body>
    auto withRepositoryLease(const FileURL& repositoryURL, Body&& body, std::stop_token stop) {
        return withLease(repositoryKey(repositoryURL), LeaseKind::repository, RepositoryLeaseOwner{},
                         std::forward<Body>(body), std::move(stop));
    }

    template <class Body>
    auto withCloneLease(const FileURL& destinationURL, Body&& body, std::stop_token stop) {
        return withLease(cloneKey(destinationURL), LeaseKind::clone, RepositoryLeaseOwner{},
                         std::forward<Body>(body), std::move(stop));
    }

    // The lease around a write of ".gitignore" or "info/exclude", asked for from inside the repository
    // lease `parent`. Throws PolicyLeaseError when that lease has ended by the time this one is granted;
    // `body` then does not run.
    template <class Body>
    auto withIgnorePolicyLease(const FileURL& ignoreFileURL, const RepositoryLeaseOwner& parent, Body&& body,
                               std::stop_token stop)
        -> std::invoke_result_t<Body&, const RepositoryLeaseOwner&> {
        const Lease lease =
            acquire(ignorePolicyKey(ignoreFileURL), LeaseKind::ignorePolicy, parent, std::move(stop));
        if (parent.id && !isActiveRepositoryOwner(*parent.id)) {
            throw PolicyLeaseError(PolicyLeaseError::Kind::repositoryLeaseRequired);
        }
        return std::invoke(body, lease.owner());
    }

    // The lease around a series of writes of the user's global Git configuration, so that two of them
    // never interleave their values. Independent of any repository lease.
    template <class Body>
    auto withGlobalConfigurationLease(Body&& body, std::stop_token stop) {
        return withLease(std::string(globalConfigurationKey), LeaseKind::globalConfiguration,
                         RepositoryLeaseOwner{}, std::forward<Body>(body), std::move(stop));
    }

    // Blocks until no lease is held and returns the reservation, which keeps new leases waiting until it
    // is handed back. Throws UpdateRelaunchError while another reservation exists, and CancellationError
    // (after giving up its reservation) when `stop` is stopped first.
    [[nodiscard]] UpdateRelaunchReservation reserveForUpdateRelaunch(std::stop_token stop);
    // A reservation that is not the current one is ignored. A reservation still pending fails its
    // waiting reserveForUpdateRelaunch with CancellationError.
    void releaseUpdateRelaunchReservation(const UpdateRelaunchReservation& reservation);

    bool isActiveRepositoryOwner(const UUID& owner) const;

    Occupancy occupancy() const;
    // Blocks until `condition` holds for the occupancy, or `timeout` passes; says whether it held.
    bool waitForOccupancy(const std::function<bool(const Occupancy&)>& condition,
                          std::chrono::milliseconds timeout) const;

private:
    struct Waiter {
        std::string key;
        LeaseKind kind;
        std::optional<UUID> parent;
        bool granted = false;
    };

    // All of these run with mutex_ held.
    bool canAcquire(const std::string& key, LeaseKind kind, const std::optional<UUID>& parent) const;
    bool isNestedPolicyRequest(LeaseKind kind, const std::optional<UUID>& parent) const;
    bool takesPartInQueue(LeaseKind kind, const std::optional<UUID>& parent) const;
    bool mustQueueBehindWaiters(const std::string& key) const;
    void releaseKey(const std::string& key);
    void resumeEligibleWaiters();
    void endReservation();

    void endLease(const std::string& key, const std::optional<UUID>& ownOwner) noexcept;

    mutable std::mutex mutex_;
    // Signalled on every change of the state below; waiters check their own condition.
    mutable std::condition_variable_any changed_;
    std::unordered_set<std::string> lockedRepositories_;
    std::unordered_set<UUID> activeRepositoryOwners_;
    // Oldest first. Each record lives on the stack of the thread waiting for it; whoever grants a
    // request, or the request giving up, takes it out of the list.
    std::vector<Waiter*> waiters_;
    std::optional<UpdateRelaunchReservation> updateReservation_;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryMutationCoordinator::UpdateRelaunchReservation> {
    std::size_t operator()(
        const vandrel::RepositoryMutationCoordinator::UpdateRelaunchReservation& value) const noexcept {
        return std::hash<vandrel::UUID>{}(value.id);
    }
};
