#pragma once

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

namespace vandrel {

// How a fetch ended.
struct AutomaticFetchOutcome {
    struct Succeeded {
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Failed {
        RepositoryOperationFailureKind kind = RepositoryOperationFailureKind::unknown;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    using Value = std::variant<Succeeded, Failed, Cancelled>;
    Value value;

    static AutomaticFetchOutcome succeeded() { return {Succeeded{}}; }
    static AutomaticFetchOutcome failed(RepositoryOperationFailureKind kind) { return {Failed{kind}}; }
    static AutomaticFetchOutcome cancelled() { return {Cancelled{}}; }

    friend bool operator==(const AutomaticFetchOutcome&, const AutomaticFetchOutcome&) = default;
};

// What a successful fetch brought up to date: one upstream branch, or the whole remote.
struct AutomaticFetchCoverage {
    struct Branch {
        GitReferenceName reference;
        friend bool operator==(const Branch&, const Branch&) = default;
    };
    struct FullRemote {
        friend bool operator==(const FullRemote&, const FullRemote&) = default;
    };
    using Value = std::variant<Branch, FullRemote>;
    Value value;

    static AutomaticFetchCoverage branch(GitReferenceName reference) {
        return {Branch{std::move(reference)}};
    }
    static AutomaticFetchCoverage fullRemote() { return {FullRemote{}}; }

    friend bool operator==(const AutomaticFetchCoverage&, const AutomaticFetchCoverage&) = default;
};

// The fetch bookkeeping of one remote configuration. The default is the state of a configuration
// never seen.
struct AutomaticFetchState {
    // The last successful full-remote fetch.
    std::optional<Date> lastSuccessfulAt;
    // Upstream branches fetched on their own.
    std::map<std::string, Date> lastSuccessfulBranchFetchAt;
    // The earliest next automatic attempt after a failure.
    std::optional<Date> retryAt;
    // An automatic fetch lacked credentials: automatic fetching stays off until a fetch the user starts
    // succeeds.
    bool authenticationBlocked = false;
    bool isActive = false;
    bool isSuspended = false;
    std::optional<RepositoryOperationFailureKind> lastFailure;

    // When the next automatic fetch may start; nothing while none is possible (blocked, running or
    // suspended). Branch fetches play no part.
    std::optional<Date> nextEligibleAt(std::chrono::duration<double> interval, Date now) const;

    friend bool operator==(const AutomaticFetchState&, const AutomaticFetchState&) = default;
};

struct AutomaticFetchUpdate {
    AutomaticFetchContext context;
    // Always the effective state: suspension included.
    AutomaticFetchState state;

    friend bool operator==(const AutomaticFetchUpdate&, const AutomaticFetchUpdate&) = default;
};

// The one application-wide authority on background fetching of configured upstream remotes. It runs no
// Git: callers ask whether a fetch may begin, run it, and report its end. One fetch of a remote
// configuration runs at a time across the application; fetches are spaced after a success and backed
// off after failures; an automatic authentication failure stops automatic fetching until the user's own
// fetch succeeds; owners (windows) can suspend a repository. Every change is published on `updates`.
//
// An actor: every operation runs under one mutex and none fails (a refusal is `false`).
class AutomaticFetchCoordinator {
public:
    struct Entry {
        AutomaticFetchContext context;
        AutomaticFetchState state;
        // Consecutive failures counted for the back-off, 0 to 5.
        int failures = 0;
    };

    AutomaticFetchCoordinator() = default;
    AutomaticFetchCoordinator(const AutomaticFetchCoordinator&) = delete;
    AutomaticFetchCoordinator& operator=(const AutomaticFetchCoordinator&) = delete;

    // The instance the application shares, made on first use.
    static AutomaticFetchCoordinator& shared();

    // A stream that first holds every known entry in ascending key order, then each change. Keeps the
    // newest 128 undelivered updates.
    [[nodiscard]] EventStream<AutomaticFetchUpdate> updates();

    AutomaticFetchState state(const AutomaticFetchContext& context);
    // Adopts a last-success date kept from an earlier run; a date in the future is ignored.
    void restoreLastSuccess(const AutomaticFetchContext& context, Date date, Date now);
    // For an automatic fetch: true when it was due and is now marked running.
    bool beginFetchIfDue(const AutomaticFetchContext& context, std::chrono::duration<double> interval,
                         Date now);
    // For a fetch the user started: true when it is now marked running; false while one runs, or when a
    // full-remote fetch already succeeded at or after `since`. Never held back by back-off, the
    // authentication block or suspension.
    bool beginFetch(const AutomaticFetchContext& context, std::optional<Date> since);
    // Ends a fetch that a begin operation started.
    void finishFetch(const AutomaticFetchContext& context, const AutomaticFetchOutcome& outcome,
                     bool automatic, const AutomaticFetchCoverage& coverage, Date now);
    void recordBranchFetchSuccess(const AutomaticFetchContext& context, const GitReferenceName& branch,
                                  Date date);

    // Suspends or resumes automatic fetching of the repository for one owner. Resuming releases the
    // owner from every repository it suspended.
    void setSuspended(const FileURL& repositoryURL, const UUID& owner, bool suspend);
    void setSuspendedForKey(const FileURL& directoryURL, const UUID& owner, bool suspend);

    // A gate for fetches known only by repository and remote name, apart from the entries.
    bool beginLegacyFetch(const FileURL& repositoryURL, std::string_view remote,
                          std::chrono::duration<double> interval, Date now);
    void finishLegacyFetch(const FileURL& repositoryURL, std::string_view remote, bool succeeded, Date now);

    // Looks the context's entry up (making it when new) and gives it with its effective state; the
    // library service reads both in one step.
    Entry entry(const AutomaticFetchContext& context);
    AutomaticFetchState effectiveState(const Entry& entry) const;

    // How many subscriptions are live; for tests.
    std::size_t subscriberCount() const;

private:
    Entry& entryLocked(const AutomaticFetchContext& context);
    AutomaticFetchState effectiveStateLocked(const Entry& entry) const;
    void broadcastLocked(const Entry& entry);
    // Forgets the subscriptions whose readers have gone.
    void pruneEndedSubscriptionsLocked();

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::set<UUID>> suspendedOwners_;
    std::map<UUID, EventStreamWriter<AutomaticFetchUpdate>> continuations_;
    std::set<std::string> legacyActive_;
    std::map<std::string, Date> legacyCompletedAt_;
};

} // namespace vandrel
