#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"

#include <optional>
#include <unordered_set>

namespace vandrel {

// A refresh waiting in a session's queue. The session keeps at most one, merging every new request
// into it.
struct LocalRefreshRequest {
    RepositoryRefreshImpact impact;
    std::unordered_set<RepositoryRefreshReason> reasons;
    // Started by the system rather than asked for by the user: waits while the window is hidden, and
    // its failures are announced as automatic refresh failures.
    bool automatic = false;
    // May run while a mutation executes (the mutation's own final refresh).
    bool allowsDuringMutation = false;
    // A diff read beside the refresh's own reads and kept in the session's read cache once the refresh
    // is published: the diff a change's caller reviews next, which then costs it no Git run of its own.
    std::optional<DiffRequest> diffRead = std::nullopt;

    // Both requests as one: impacts and reasons united; automatic only when both are, so one manual
    // request makes the whole merge manual; allowed during a mutation when either is; the newer diff read,
    // else the older.
    LocalRefreshRequest merging(const LocalRefreshRequest& newer) const;

    // Whether the request may run now, given whether a mutation executes and whether the window is
    // visible.
    bool isRunnable(bool isMutationExecuting, bool isWindowVisible) const noexcept {
        return (!isMutationExecuting || allowsDuringMutation) &&
               (isWindowVisible || !automatic || allowsDuringMutation);
    }

    friend bool operator==(const LocalRefreshRequest&, const LocalRefreshRequest&) = default;
};

} // namespace vandrel
