/*
 * Works out what a repository refresh has to read again. A reason maps to an impact, which holds
 * components, worktree paths and the index and HEAD flags, and `unionWith` merges impacts so that
 * nothing either side asked for is lost. An absent path set is the widest value and an empty one
 * the narrowest, a distinction the ready-made impacts rely on. The JSON field tables stand ahead
 * of the instantiations at the end, which need their deduced return types.
 */
#include "VandrelDomain/Records/RepositoryRefresh.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <type_traits>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryRefreshImpact::jsonFields() {
    return std::tuple{jsonField("components", &RepositoryRefreshImpact::components),
                      jsonField("worktreePaths", &RepositoryRefreshImpact::worktreePaths),
                      jsonField("indexChanged", &RepositoryRefreshImpact::indexChanged),
                      jsonField("headChanged", &RepositoryRefreshImpact::headChanged)};
}

constexpr auto RepositoryRefreshReason::Lifecycle::jsonFields() {
    return std::tuple{jsonField("_0", &Lifecycle::event)};
}

constexpr auto RepositoryRefreshReason::Filesystem::jsonFields() {
    return std::tuple{jsonField("_0", &Filesystem::impact)};
}

constexpr auto RepositoryRefreshFailure::jsonFields() {
    return std::tuple{jsonField("component", &RepositoryRefreshFailure::component),
                      jsonField("message", &RepositoryRefreshFailure::message)};
}

constexpr auto RepositoryRefreshMetadata::jsonFields() {
    return std::tuple{jsonField("impact", &RepositoryRefreshMetadata::impact),
                      jsonField("reasons", &RepositoryRefreshMetadata::reasons),
                      jsonField("successfulComponents", &RepositoryRefreshMetadata::successfulComponents),
                      jsonField("failures", &RepositoryRefreshMetadata::failures),
                      jsonField("lastSuccessfulRead", &RepositoryRefreshMetadata::lastSuccessfulRead)};
}

namespace {

std::unordered_set<RepositoryRefreshComponent> everyComponent() {
    const auto cases = allCases<RepositoryRefreshComponent>();
    return {cases.begin(), cases.end()};
}

} // namespace

const RepositoryRefreshImpact& RepositoryRefreshImpact::full() {
    // Built on the first call and shared afterwards; initialisation of a local static is
    // thread-safe. The absent paths absorb any path set in a union.
    static const RepositoryRefreshImpact impact{everyComponent(), std::nullopt, true, true};
    return impact;
}

const RepositoryRefreshImpact& RepositoryRefreshImpact::lifecycleRefresh() {
    static const RepositoryRefreshImpact impact = [] {
        auto components = everyComponent();
        // Differs from `full()` in two ways: history is left out and `headChanged` is false.
        components.erase(RepositoryRefreshComponent::history);
        return RepositoryRefreshImpact{std::move(components), std::nullopt, true, false};
    }();
    return impact;
}

const RepositoryRefreshImpact& RepositoryRefreshImpact::indexChange() {
    // The path set is empty, not absent, so it adds nothing to a union: joined with a worktree
    // change of {a.txt}, the result keeps {a.txt} and has `indexChanged` true.
    static const RepositoryRefreshImpact impact{
        {RepositoryRefreshComponent::status, RepositoryRefreshComponent::operation},
        std::unordered_set<RepositoryPath>{},
        true,
        false};
    return impact;
}

RepositoryRefreshImpact RepositoryRefreshImpact::worktreeChange(std::unordered_set<RepositoryPath> paths) {
    return RepositoryRefreshImpact{
        {RepositoryRefreshComponent::status, RepositoryRefreshComponent::operation},
        std::move(paths),
        false,
        false};
}

RepositoryRefreshImpact RepositoryRefreshImpact::unionWith(const RepositoryRefreshImpact& other) const {
    RepositoryRefreshImpact result = *this;
    result.components.insert(other.components.begin(), other.components.end());
    // Two present sets merge, so {a} and {b} give {a, b}. If either is absent the result is
    // absent, because keeping only {a} would narrow the side that named no limit.
    if (result.worktreePaths && other.worktreePaths) {
        result.worktreePaths->insert(other.worktreePaths->begin(), other.worktreePaths->end());
    } else {
        result.worktreePaths.reset();
    }
    result.indexChanged = indexChanged || other.indexChanged;
    result.headChanged = headChanged || other.headChanged;
    return result;
}

bool areOnlyComingBack(const std::unordered_set<RepositoryRefreshReason>& reasons) {
    // An empty set returns false explicitly, since `all_of` is true for an empty range. A single
    // filesystem, configuration or watcher reason, or one manual event, makes the whole answer
    // false.
    return !reasons.empty() && std::ranges::all_of(reasons, [](const RepositoryRefreshReason& reason) {
        const auto* lifecycle = std::get_if<RepositoryRefreshReason::Lifecycle>(&reason.value);
        return lifecycle != nullptr && lifecycle->event != RepositoryRefreshLifecycle::manualRetry &&
               lifecycle->event != RepositoryRefreshLifecycle::manualFallback;
    });
}

RepositoryRefreshImpact RepositoryRefreshReason::impact() const {
    return std::visit(
        [](const auto& reason) -> RepositoryRefreshImpact {
            using Case = std::decay_t<decltype(reason)>;
            if constexpr (std::is_same_v<Case, Lifecycle>) {
                // `manualFallback` takes the second branch with the other lifecycle events,
                // although `areOnlyComingBack` groups it with `manualRetry`.
                return reason.event == RepositoryRefreshLifecycle::manualRetry
                           ? RepositoryRefreshImpact::full()
                           : RepositoryRefreshImpact::lifecycleRefresh();
            } else if constexpr (std::is_same_v<Case, Filesystem>) {
                return reason.impact;
            } else if constexpr (std::is_same_v<Case, ConfigurationChanged>) {
                // Leaves out operation and history. The paths are absent, so a union with this
                // impact has no path list.
                return RepositoryRefreshImpact{
                    {RepositoryRefreshComponent::status, RepositoryRefreshComponent::references,
                     RepositoryRefreshComponent::remotes, RepositoryRefreshComponent::configuration},
                    std::nullopt,
                    true,
                    false};
            } else {
                // A new alternative of the variant stops compilation here instead of silently
                // receiving the full impact.
                static_assert(std::is_same_v<Case, WatcherRecovery>);
                return RepositoryRefreshImpact::full();
            }
        },
        value);
}

std::unordered_set<RepositoryRefreshComponent> RepositoryRefreshMetadata::failedComponents() const {
    // Several failures of one component collapse into one entry; no failures give an empty set.
    std::unordered_set<RepositoryRefreshComponent> components;
    for (const auto& failure : failures) {
        components.insert(failure.component);
    }
    return components;
}

template struct JSONForm<RepositoryRefreshImpact>;
template struct JSONForm<RepositoryRefreshReason>;
template struct JSONForm<RepositoryRefreshFailure>;
template struct JSONForm<RepositoryRefreshMetadata>;

} // namespace vandrel
