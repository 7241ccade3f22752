/*
 * Condenses a repository snapshot into the small summary a library listing shows, and defines how
 * that summary is coded as JSON. `fromSnapshot` works out the head, counts the changes, picks up a
 * running operation and chooses the observation time, then hands everything to `make`. Both `make`
 * functions send their counts through the `notNegative` helpers, so a summary built here holds no
 * count below zero. The field tables come first because the JSON instantiations at the end use
 * them.
 */
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryLauncherHead::Named::jsonFields() {
    // The string is the stored key and the member pointer says where its value lives. Renaming a
    // member is harmless to stored data, but changing the string is not.
    return std::tuple{jsonField("name", &Named::name), jsonField("objectID", &Named::objectID)};
}

constexpr auto RepositoryLauncherHead::Detached::jsonFields() {
    return std::tuple{jsonField("objectID", &Detached::objectID)};
}

constexpr auto RepositoryLauncherHead::Unborn::jsonFields() {
    return std::tuple{jsonField("name", &Unborn::name)};
}

constexpr auto RepositoryLauncherOperationSummary::jsonFields() {
    using O = RepositoryLauncherOperationSummary;
    return std::tuple{jsonField("kind", &O::kind), jsonField("phase", &O::phase), jsonField("step", &O::step),
                      jsonField("total", &O::total)};
}

constexpr auto RepositoryLauncherSummary::jsonFields() {
    using S = RepositoryLauncherSummary;
    // A field added to the struct is neither written nor read until it has an entry here.
    return std::tuple{jsonField("version", &S::version),
                      jsonField("head", &S::head),
                      jsonField("upstream", &S::upstream),
                      jsonField("aheadCount", &S::aheadCount),
                      jsonField("behindCount", &S::behindCount),
                      jsonField("upstreamComparison", &S::upstreamComparison),
                      jsonField("changedCount", &S::changedCount),
                      jsonField("stagedCount", &S::stagedCount),
                      jsonField("unstagedCount", &S::unstagedCount),
                      jsonField("untrackedCount", &S::untrackedCount),
                      jsonField("conflictCount", &S::conflictCount),
                      jsonField("operation", &S::operation),
                      jsonField("observedAt", &S::observedAt)};
}

namespace {

std::int64_t notNegative(std::int64_t count) {
    return std::max<std::int64_t>(count, 0);
}

// Keeps "not reported" apart from zero: an absent count stays absent, 5 stays 5 and -2 becomes 0.
// The inner call takes a plain integer and so picks the overload above.
std::optional<std::int64_t> notNegative(std::optional<std::int64_t> count) {
    return count ? std::optional(notNegative(*count)) : std::nullopt;
}

} // namespace

RepositoryLauncherOperationSummary
RepositoryLauncherOperationSummary::make(RepositoryOperationKind kind, RepositoryOperationContextPhase phase,
                                         std::optional<std::int64_t> step,
                                         std::optional<std::int64_t> total) {
    return RepositoryLauncherOperationSummary{
        .kind = kind, .phase = phase, .step = notNegative(step), .total = notNegative(total)};
}

RepositoryLauncherSummary RepositoryLauncherSummary::make(
    std::int64_t version, RepositoryLauncherHead head, std::optional<std::string> upstream,
    std::int64_t aheadCount, std::int64_t behindCount,
    std::optional<UpstreamComparisonState> upstreamComparison, std::int64_t changedCount,
    std::int64_t stagedCount, std::int64_t unstagedCount, std::int64_t untrackedCount,
    std::int64_t conflictCount, std::optional<RepositoryLauncherOperationSummary> operation,
    Date observedAt) {
    // Every count passes through the helper, so an ahead count of -3 is stored as 0. The version
    // is not a count and goes in unchecked.
    return RepositoryLauncherSummary{.version = version,
                                     .head = std::move(head),
                                     .upstream = std::move(upstream),
                                     .aheadCount = notNegative(aheadCount),
                                     .behindCount = notNegative(behindCount),
                                     .upstreamComparison = upstreamComparison,
                                     .changedCount = notNegative(changedCount),
                                     .stagedCount = notNegative(stagedCount),
                                     .unstagedCount = notNegative(unstagedCount),
                                     .untrackedCount = notNegative(untrackedCount),
                                     .conflictCount = notNegative(conflictCount),
                                     .operation = std::move(operation),
                                     .observedAt = observedAt};
}

std::optional<RepositoryLauncherSummary>
RepositoryLauncherSummary::fromSnapshot(const RepositorySnapshot& snapshot) {
    const BranchState& branch = snapshot.status.branch;
    // Checked before anything else, since the named and unborn cases below dereference `headName`
    // without asking again. It also means that a detached head without a head name gives no
    // summary.
    if (!branch.headName) {
        return std::nullopt;
    }
    RepositoryLauncherHead head;
    // Detached has to be tested before the object ID: a detached head has one too and would
    // otherwise be shown as a named branch.
    if (branch.isDetached()) {
        if (!branch.objectID) {
            return std::nullopt;
        }
        head.value = RepositoryLauncherHead::Detached{.objectID = *branch.objectID};
    } else if (branch.objectID) {
        head.value = RepositoryLauncherHead::Named{.name = *branch.headName, .objectID = *branch.objectID};
    } else {
        // Neither detached nor with an object ID, so the branch has no commit. All three paths
        // assign `head.value`, replacing the empty `Named` it starts with.
        head.value = RepositoryLauncherHead::Unborn{.name = *branch.headName};
    }

    // Paths are bytes; a rename's original path is not a change of its own here.
    std::unordered_set<std::string_view> changedPaths;
    std::int64_t staged = 0;
    std::int64_t unstaged = 0;
    std::int64_t untracked = 0;
    std::int64_t conflicts = 0;
    for (const WorktreeChange& change : snapshot.status.changes) {
        // A path listed in two entries counts once here, while the tallies below count both
        // entries. The set holds views, not copies, so `change` must remain a reference into the
        // snapshot.
        changedPaths.insert(change.path.bytes);
        // The tests are independent, so one entry can raise several tallies. A single file that is
        // both staged and unstaged gives changed 1, staged 1, unstaged 1; the tallies need not add
        // up to the changed count.
        staged += change.isStaged() ? 1 : 0;
        unstaged += change.isUnstaged() ? 1 : 0;
        untracked += change.worktreeStatus == GitDeltaStatus::untracked ? 1 : 0;
        conflicts += change.isConflict ? 1 : 0;
    }

    std::optional<RepositoryLauncherOperationSummary> operation;
    // Enters only when the snapshot has an operation context; otherwise `operation` stays absent.
    if (const auto& context = snapshot.operationContext) {
        operation = RepositoryLauncherOperationSummary::make(context->kind, context->phase, context->step,
                                                             context->total);
    }

    // The snapshot's own refresh time is the fallback. If the metadata records a successful status
    // read, that time replaces it, so a status read at 10:00 in a snapshot refreshed at 10:05 is
    // dated 10:00.
    Date observedAt = snapshot.refreshedAt;
    if (snapshot.refreshMetadata) {
        const auto& reads = snapshot.refreshMetadata->lastSuccessfulRead;
        if (const auto read = reads.find(RepositoryRefreshComponent::status); read != reads.end()) {
            observedAt = read->second;
        }
    }

    // New summaries get the current version. The branch's ahead and behind counts are passed raw,
    // as `make` does the clamping.
    return make(currentVersion, std::move(head), branch.upstreamName, branch.aheadCount, branch.behindCount,
                branch.upstreamComparison, static_cast<std::int64_t>(changedPaths.size()), staged, unstaged,
                untracked, conflicts, std::move(operation), observedAt);
}

// These match the `extern template` declarations in the header, which keep other sources from
// instantiating the coders themselves. Each such declaration needs its line here, or linking fails
// where the coder is used. They stand after the field tables because `jsonFields` has a deduced
// return type and can't be used before its definition.
template struct JSONForm<RepositoryLauncherHead>;
template struct JSONForm<RepositoryLauncherOperationSummary>;
template struct JSONForm<RepositoryLauncherSummary>;

} // namespace vandrel
