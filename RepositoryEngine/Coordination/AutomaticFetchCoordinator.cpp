/*
 * Decides when a repository may be fetched and tells subscribers about each recorded change. One
 * entry per coordination key holds the fetch state; a begin call claims it by marking it active,
 * and finishFetch releases it and records the outcome, so a begin call that returned true must be
 * followed by finishFetch or the entry stays busy. Suspensions are kept apart, by common Git
 * directory and owner, and are merged in whenever a state is read or sent. The legacy pair of
 * methods uses its own records and sends no updates. One mutex guards all of this, and the helpers
 * ending in "Locked" expect the caller to hold it.
 */
#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"

#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace vandrel {

namespace {

constexpr std::size_t updateBufferLimit = 128;
// Five is the first count at which the doubled delay passes the longest one, so counting further
// would change nothing and the exponent stays small.
constexpr int maximumCountedFailures = 5;
constexpr double firstRetryDelaySeconds = 30;
constexpr double longestRetryDelaySeconds = 300;

using Lock = std::lock_guard<std::mutex>;

Date adding(Date date, double seconds) {
    return Date{date.secondsSince2001 + seconds};
}

// Suspensions are stored and looked up by this form of the path, so both sides must use it or a
// suspended directory would not match its entries.
std::string standardizedKey(const FileURL& url) {
    return standardizedPath(url);
}

std::string legacyKey(const FileURL& repositoryURL, std::string_view remote) {
    std::string key = standardizedKey(repositoryURL);
    // The NUL keeps the two parts apart, since a path cannot contain one. Without it "/a" with
    // "borigin" and "/ab" with "origin" would give the same key.
    key.push_back('\0');
    key.append(remote);
    return key;
}

} // namespace

// Gives the later of two times: the last success plus the interval, and the retry time. With a
// success at 1000, an interval of 600 and a retry at 1700, the answer is 1700. If neither is known
// the answer is now, so a first fetch is due at once. Null means that no time can be given while
// the state is blocked, active or suspended. Call it on an effective state, as the stored one does
// not carry the suspension.
std::optional<Date> AutomaticFetchState::nextEligibleAt(std::chrono::duration<double> interval,
                                                        Date now) const {
    if (authenticationBlocked || isActive || isSuspended) {
        return std::nullopt;
    }
    const Date spacing = lastSuccessfulAt ? adding(*lastSuccessfulAt, interval.count()) : now;
    const Date retry = retryAt.value_or(now);
    return std::max(spacing, retry);
}

AutomaticFetchCoordinator& AutomaticFetchCoordinator::shared() {
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive together.
    static AutomaticFetchCoordinator coordinator;
    return coordinator;
}

AutomaticFetchCoordinator::Entry&
AutomaticFetchCoordinator::entryLocked(const AutomaticFetchContext& context) {
    const std::string key = context.coordinationKey();
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
        // The newest context replaces the old one, so later updates and suspension lookups use the
        // caller's current data while the state and the failure count are kept.
        found->second.context = context;
        return found->second;
    }
    return entries_.emplace(key, Entry{.context = context, .state = {}, .failures = 0}).first->second;
}

AutomaticFetchState AutomaticFetchCoordinator::effectiveStateLocked(const Entry& entry) const {
    // Works on a copy, so the suspension is worked out afresh from the owners each time and cannot
    // go stale in the entry. One remaining owner is enough to keep it suspended.
    AutomaticFetchState state = entry.state;
    const auto owners = suspendedOwners_.find(standardizedKey(entry.context.commonGitDirectoryURL));
    state.isSuspended = owners != suspendedOwners_.end() && !owners->second.empty();
    return state;
}

void AutomaticFetchCoordinator::pruneEndedSubscriptionsLocked() {
    std::erase_if(continuations_, [](const auto& item) { return item.second.stopToken().stop_requested(); });
}

// Sends while the mutex is held, so subscribers are handed changes in the order in which they were
// made. Call it after the entry has been changed, because the update is a snapshot.
void AutomaticFetchCoordinator::broadcastLocked(const Entry& entry) {
    pruneEndedSubscriptionsLocked();
    const AutomaticFetchUpdate update{.context = entry.context, .state = effectiveStateLocked(entry)};
    for (auto& [id, writer] : continuations_) {
        writer.yield(update);
    }
}

EventStream<AutomaticFetchUpdate> AutomaticFetchCoordinator::updates() {
    auto [stream, writer] =
        EventStream<AutomaticFetchUpdate>::make(BufferingPolicy::keepNewest(updateBufferLimit));
    Lock lock(mutex_);
    pruneEndedSubscriptionsLocked();
    // Registered and filled in one step, so the subscriber misses no change and sees none twice.
    for (const auto& [key, entry] : entries_) {
        writer.yield(AutomaticFetchUpdate{.context = entry.context, .state = effectiveStateLocked(entry)});
    }
    continuations_.emplace(UUID::random(), std::move(writer));
    // The explicit move is needed because a structured binding is not moved implicitly on return.
    return std::move(stream);
}

std::size_t AutomaticFetchCoordinator::subscriberCount() const {
    Lock lock(mutex_);
    // Ended subscriptions may stay in the map until the next broadcast or subscription removes
    // them, so they are filtered out here instead of taking the map's size.
    return static_cast<std::size_t>(
        std::count_if(continuations_.begin(), continuations_.end(),
                      [](const auto& item) { return !item.second.stopToken().stop_requested(); }));
}

// Returns a copy, which does not follow later changes. A context seen for the first time gets an
// empty entry, without a broadcast.
AutomaticFetchCoordinator::Entry AutomaticFetchCoordinator::entry(const AutomaticFetchContext& context) {
    Lock lock(mutex_);
    return entryLocked(context);
}

AutomaticFetchState AutomaticFetchCoordinator::effectiveState(const Entry& entry) const {
    Lock lock(mutex_);
    return effectiveStateLocked(entry);
}

AutomaticFetchState AutomaticFetchCoordinator::state(const AutomaticFetchContext& context) {
    Lock lock(mutex_);
    return effectiveStateLocked(entryLocked(context));
}

void AutomaticFetchCoordinator::restoreLastSuccess(const AutomaticFetchContext& context, Date date,
                                                   Date now) {
    // A success dated in the future would push the next due time too far out, so it is ignored.
    if (date > now) {
        return;
    }
    Lock lock(mutex_);
    Entry& entry = entryLocked(context);
    // The date only moves forward. Restoring the same or an older one changes nothing and sends no
    // update.
    if (entry.state.lastSuccessfulAt && date <= *entry.state.lastSuccessfulAt) {
        return;
    }
    entry.state.lastSuccessfulAt = date;
    broadcastLocked(entry);
}

// The check and the claim happen under one lock, so of two callers arriving together only one gets
// true. A due time equal to now counts as due: after a success at 1000 with an interval of 300, a
// call at 1299 is refused and one at 1300 starts.
bool AutomaticFetchCoordinator::beginFetchIfDue(const AutomaticFetchContext& context,
                                                std::chrono::duration<double> interval, Date now) {
    Lock lock(mutex_);
    Entry& entry = entryLocked(context);
    const std::optional<Date> eligible = effectiveStateLocked(entry).nextEligibleAt(interval, now);
    if (!eligible || *eligible > now) {
        return false;
    }
    entry.state.isActive = true;
    broadcastLocked(entry);
    return true;
}

// Unlike beginFetchIfDue, this ignores the interval, the retry time, an authentication block and a
// suspension. It refuses only while a fetch is active or when a full fetch has succeeded at or
// after the given time, which makes another one needless.
bool AutomaticFetchCoordinator::beginFetch(const AutomaticFetchContext& context, std::optional<Date> since) {
    Lock lock(mutex_);
    Entry& entry = entryLocked(context);
    if (entry.state.isActive) {
        return false;
    }
    if (since && entry.state.lastSuccessfulAt && *entry.state.lastSuccessfulAt >= *since) {
        return false;
    }
    entry.state.isActive = true;
    broadcastLocked(entry);
    return true;
}

// An outcome that is neither a success nor a failure just releases the entry and leaves the retry
// time and the failure count as they were.
void AutomaticFetchCoordinator::finishFetch(const AutomaticFetchContext& context,
                                            const AutomaticFetchOutcome& outcome, bool automatic,
                                            const AutomaticFetchCoverage& coverage, Date now) {
    Lock lock(mutex_);
    Entry& entry = entryLocked(context);
    AutomaticFetchState& state = entry.state;
    state.isActive = false;
    if (std::holds_alternative<AutomaticFetchOutcome::Succeeded>(outcome.value)) {
        if (const auto* branch = std::get_if<AutomaticFetchCoverage::Branch>(&coverage.value)) {
            // A single branch does not count as a fetch of the whole, so the interval keeps
            // running from the last full success and an authentication block stays.
            state.lastSuccessfulBranchFetchAt[branch->reference.text()] = now;
        } else {
            state.lastSuccessfulAt = now;
            // Only a full fetch that was not automatic lifts the block.
            if (!automatic) {
                state.authenticationBlocked = false;
            }
        }
        entry.failures = 0;
        state.retryAt.reset();
        state.lastFailure.reset();
    } else if (const auto* failed = std::get_if<AutomaticFetchOutcome::Failed>(&outcome.value)) {
        state.lastFailure = failed->kind;
        // Automatic fetches stop altogether here, so no retry time is kept. The same failure in a
        // fetch that was not automatic is treated like the others and gets a delay.
        if (automatic && failed->kind == RepositoryOperationFailureKind::authenticationRequired) {
            state.authenticationBlocked = true;
            state.retryAt.reset();
        } else {
            // The delay doubles with each failure in a row: 30, 60, 120 and 240 seconds, then 300
            // in place of 480 from the fifth on.
            entry.failures = std::min(entry.failures + 1, maximumCountedFailures);
            const double delay = std::min(longestRetryDelaySeconds,
                                          firstRetryDelaySeconds * std::ldexp(1.0, entry.failures - 1));
            state.retryAt = adding(now, delay);
        }
    }
    broadcastLocked(entry);
}

// Records a branch success without a begin call: the active mark, the last full success and an
// authentication block are untouched, but the failure delay is cleared.
void AutomaticFetchCoordinator::recordBranchFetchSuccess(const AutomaticFetchContext& context,
                                                         const GitReferenceName& branch, Date date) {
    Lock lock(mutex_);
    Entry& entry = entryLocked(context);
    entry.state.lastSuccessfulBranchFetchAt[branch.text()] = date;
    entry.failures = 0;
    entry.state.retryAt.reset();
    entry.state.lastFailure.reset();
    broadcastLocked(entry);
}

void AutomaticFetchCoordinator::setSuspended(const FileURL& repositoryURL, const UUID& owner, bool suspend) {
    FileURL target = repositoryURL;
    try {
        // Resolved before the mutex is taken, so other callers do not wait for it. Using the
        // common directory lets worktrees of one repository share a suspension.
        target = RepositoryGitLayout::resolve(repositoryURL).commonDirectoryURL;
    } catch (const std::exception&) {
        // Without readable metadata the repository's own folder stands for it.
    }
    setSuspendedForKey(target, owner, suspend);
}

void AutomaticFetchCoordinator::setSuspendedForKey(const FileURL& directoryURL, const UUID& owner,
                                                   bool suspend) {
    Lock lock(mutex_);
    const std::string key = standardizedKey(directoryURL);
    // The named directory is always reported, even if its owners did not change.
    std::set<std::string> affected{key};
    if (suspend) {
        suspendedOwners_[key].insert(owner);
    } else {
        // Resuming removes the owner from every directory, not just the named one, so a suspension
        // is released even if the path resolved differently when it was set.
        for (auto item = suspendedOwners_.begin(); item != suspendedOwners_.end();) {
            if (item->second.erase(owner) > 0) {
                affected.insert(item->first);
            }
            // Emptied sets are dropped, and erase returns the next position because the old
            // iterator is no longer valid.
            item = item->second.empty() ? suspendedOwners_.erase(item) : std::next(item);
        }
    }
    // Runs after the owners are updated, so the updates show the new suspension. Several entries
    // can share one directory, and each gets its own update.
    for (const auto& [entryKey, entry] : entries_) {
        if (affected.contains(standardizedKey(entry.context.commonGitDirectoryURL))) {
            broadcastLocked(entry);
        }
    }
}

// A true result claims this repository and remote until finishLegacyFetch is called. Entries and
// suspensions are not consulted.
bool AutomaticFetchCoordinator::beginLegacyFetch(const FileURL& repositoryURL, std::string_view remote,
                                                 std::chrono::duration<double> interval, Date now) {
    Lock lock(mutex_);
    const std::string key = legacyKey(repositoryURL, remote);
    if (legacyActive_.contains(key)) {
        return false;
    }
    const auto completed = legacyCompletedAt_.find(key);
    if (completed != legacyCompletedAt_.end() &&
        now.secondsSince2001 - completed->second.secondsSince2001 < interval.count()) {
        return false;
    }
    legacyActive_.insert(key);
    return true;
}

void AutomaticFetchCoordinator::finishLegacyFetch(const FileURL& repositoryURL, std::string_view remote,
                                                  bool succeeded, Date now) {
    Lock lock(mutex_);
    const std::string key = legacyKey(repositoryURL, remote);
    legacyActive_.erase(key);
    // A failure leaves the last completion time alone, so the next attempt is not held back by the
    // failed one.
    if (succeeded) {
        legacyCompletedAt_[key] = now;
    }
}

} // namespace vandrel
