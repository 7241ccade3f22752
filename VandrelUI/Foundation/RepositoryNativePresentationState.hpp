#pragma once

#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace vandrel {

// The first-draw measurements of one session load of a repository window: the opening until the
// workspace is drawn, the status and history until drawn, refreshes, explicit history loads and filter
// changes. It decides from each published snapshot which identity each measurement now waits to see
// drawn. Exists only while measurement is on; main thread only.
class RepositoryNativePresentationState {
public:
    static constexpr std::int64_t historyItemsCap = 200;

    explicit RepositoryNativePresentationState(PerformanceProbe probe);

    void finishAll(PerformanceOutcome outcome);
    void beginFilter();
    void beginRefresh(PerformanceOperation operation, const RepositorySnapshot& snapshot);
    void beginHistory();
    void acceptPublication(const RepositorySnapshot& snapshot, bool historyRequested);

    PerformanceProbe probe;
    std::shared_ptr<NativePresentationMeasurement> opening;
    std::shared_ptr<NativePresentationMeasurement> status;
    std::shared_ptr<NativePresentationMeasurement> history;
    std::shared_ptr<NativePresentationMeasurement> filter;
    bool visible = true;
    bool firstStatus = true;
    bool firstHistory = true;
    std::optional<std::uint64_t> statusReadGeneration;
    std::optional<std::uint64_t> historyReadGeneration;
};

// Belongs to a repository window's root view; starts a new set of measurements for each session load.
class NativePresentationOwner {
public:
    explicit NativePresentationOwner(PerformanceProbe probe) : probe(std::move(probe)) {}

    // Ends the current set as superseded and starts a new one, or none when the probe has no recorder.
    std::shared_ptr<RepositoryNativePresentationState> beginWindow();

    PerformanceProbe probe;
    std::shared_ptr<RepositoryNativePresentationState> current;
};

} // namespace vandrel
