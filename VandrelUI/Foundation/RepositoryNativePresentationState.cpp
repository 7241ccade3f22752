/*
 * Starts measurements when a window opens, a refresh or history load begins or the filter changes,
 * and uses published snapshots to tell the status and history measurements what to accept.
 * beginRefresh notes the generation of the snapshot it is given, and acceptPublication counts a
 * read as new only above that generation, so the refresh has to be announced before its result is
 * published. A measurement that gets replaced is first finished as superseded. The measurement
 * pointers may be null and are checked before use.
 */
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel {
namespace {

using Measurement = std::shared_ptr<NativePresentationMeasurement>;

std::optional<UUID> correlationOf(const Measurement& measurement) {
    return measurement ? std::optional(measurement->span().correlationID()) : std::nullopt;
}

void finishIfPresent(const Measurement& measurement, PerformanceOutcome outcome) {
    if (measurement) {
        measurement->finish(outcome);
    }
}

// With no generation noted yet, any read is newer. With 7 noted, 8 is newer and 7 is not.
bool isNewer(const std::optional<std::uint64_t>& readGeneration, std::uint64_t generation) {
    return !readGeneration || *readGeneration < generation;
}

bool failedFor(const RepositoryRefreshMetadata& metadata, RepositoryRefreshComponent component) {
    return std::any_of(
        metadata.failures.begin(), metadata.failures.end(),
        [&](const RepositoryRefreshFailure& failure) { return failure.component == component; });
}

} // namespace

// The parameter has a name of its own so that probe in the body means the member and not the
// moved-from argument.
RepositoryNativePresentationState::RepositoryNativePresentationState(PerformanceProbe givenProbe)
    : probe(std::move(givenProbe)) {
    // The three spans of one window opening share one correlation.
    opening = NativePresentationMeasurement::begin(
        probe, PerformanceOperation::windowOpen, PerformanceStage::workspaceMountedObservation, std::nullopt);
    const auto correlation = correlationOf(opening);
    status = NativePresentationMeasurement::begin(probe, PerformanceOperation::windowOpen,
                                                  PerformanceStage::statusNativeObservation, correlation);
    history = NativePresentationMeasurement::begin(probe, PerformanceOperation::windowOpen,
                                                   PerformanceStage::historyNativePresentation, correlation);
}

void RepositoryNativePresentationState::finishAll(PerformanceOutcome outcome) {
    // The list holds copies of the pointers, so the fields still refer to the finished
    // measurements afterwards.
    for (const auto& measurement : {opening, status, history, filter}) {
        finishIfPresent(measurement, outcome);
    }
}

// The running measurement ends even when the window is not visible; in that case none takes its
// place.
void RepositoryNativePresentationState::beginFilter() {
    finishIfPresent(filter, PerformanceOutcome::superseded);
    filter = visible
                 ? NativePresentationMeasurement::begin(probe, PerformanceOperation::workingCopyFilter,
                                                        PerformanceStage::inputToVisibleDraw, std::nullopt)
                 : nullptr;
}

void RepositoryNativePresentationState::beginRefresh(PerformanceOperation operation,
                                                     const RepositorySnapshot& snapshot) {
    if (!visible) {
        return;
    }
    // The window's first measurements belong to its opening and are kept while they run.
    if (!(firstStatus && status && !status->isFinished())) {
        finishIfPresent(status, PerformanceOutcome::superseded);
        status = NativePresentationMeasurement::begin(
            probe, operation, PerformanceStage::statusNativeObservation, std::nullopt);
    }
    // Noted even when the opening's measurement was kept. After a refresh starting from generation
    // 4, another publication of 4 is no new read, while 5 is.
    statusReadGeneration = snapshot.generation;
    if (!(firstHistory && history && !history->isFinished())) {
        finishIfPresent(history, PerformanceOutcome::superseded);
        // Takes the correlation of whichever status measurement is now in place, so history is
        // tied to the opening when that one was kept.
        history = NativePresentationMeasurement::begin(
            probe, operation, PerformanceStage::historyNativePresentation, correlationOf(status));
    }
    historyReadGeneration = snapshot.generation;
}

void RepositoryNativePresentationState::beginHistory() {
    if (!visible) {
        return;
    }
    // Once history is loaded explicitly, the opening no longer protects its measurement, and a
    // later refresh may replace it.
    firstHistory = false;
    finishIfPresent(history, PerformanceOutcome::superseded);
    history = NativePresentationMeasurement::begin(probe, PerformanceOperation::presentation,
                                                   PerformanceStage::historyNativePresentation, std::nullopt);
}

void RepositoryNativePresentationState::acceptPublication(const RepositorySnapshot& snapshot,
                                                          bool historyRequested) {
    if (!visible || snapshot.generation == 0) {
        return;
    }
    // The noted generations are not advanced here, so further publications of the same refresh
    // still count as newer.
    const bool newerForStatus = isNewer(statusReadGeneration, snapshot.generation);
    const bool newerForHistory = isNewer(historyReadGeneration, snapshot.generation);
    // A named local, because the reference below may bind to it and needs it to live until the end
    // of the function.
    const std::unordered_set<RepositoryRefreshComponent> none;
    const auto& successful = snapshot.refreshMetadata ? snapshot.refreshMetadata->successfulComponents : none;
    const bool statusRead = successful.contains(RepositoryRefreshComponent::status);
    const bool historyRead = successful.contains(RepositoryRefreshComponent::history);

    const NativePresentationIdentity statusIdentity{.generation = snapshot.generation,
                                                    .publication = snapshot.publicationRevision,
                                                    .scope = std::nullopt};
    const auto statusItems = static_cast<std::int64_t>(snapshot.status.changes.size());
    // A snapshot that does not say whether its status was loaded counts as loaded.
    if (snapshot.hasLoadedStatus.value_or(true) && statusRead && newerForStatus) {
        firstStatus = false;
        if (status) {
            status->accept(statusIdentity, statusItems);
        }
    } else if (status && status->acceptedIdentity()) {
        // A measurement that already accepted an identity follows later publications without a new
        // read, so it does not go on waiting for a revision that has been replaced.
        status->accept(statusIdentity, statusItems);
    }

    const NativePresentationIdentity historyIdentity{.generation = snapshot.generation,
                                                     .publication = snapshot.publicationRevision,
                                                     .scope = snapshot.historyScope};
    // The count is capped, so a history of 1350 entries is reported as 200.
    const auto historyItems = std::min(static_cast<std::int64_t>(snapshot.history.size()), historyItemsCap);
    // An explicit request is accepted whatever the generation, since it need not come with a
    // refresh. Otherwise an accepted measurement follows only publications of its own scope.
    if (historyRequested || (historyRead && newerForHistory)) {
        firstHistory = false;
        if (history) {
            history->accept(historyIdentity, historyItems);
        }
    } else if (history && history->acceptedIdentity() &&
               history->acceptedIdentity()->scope == snapshot.historyScope) {
        history->accept(historyIdentity, historyItems);
    }

    if (snapshot.refreshMetadata) {
        const auto& metadata = *snapshot.refreshMetadata;
        // A component listed as both failed and successful counts as read, and a failure from a
        // generation already noted does not end the measurement.
        if (newerForStatus && failedFor(metadata, RepositoryRefreshComponent::status) && !statusRead) {
            finishIfPresent(status, PerformanceOutcome::failed);
        }
        // A requested history was accepted above, so a refresh failure carried by the same
        // snapshot does not end it.
        if (!historyRequested && newerForHistory &&
            failedFor(metadata, RepositoryRefreshComponent::history) && !historyRead) {
            finishIfPresent(history, PerformanceOutcome::failed);
        }
    }
}

// The old set is finished before it is released, as others may still share it. Callers get null
// when the probe is disabled.
std::shared_ptr<RepositoryNativePresentationState> NativePresentationOwner::beginWindow() {
    if (current) {
        current->finishAll(PerformanceOutcome::superseded);
    }
    current = probe.isEnabled() ? std::make_shared<RepositoryNativePresentationState>(probe) : nullptr;
    return current;
}

} // namespace vandrel
