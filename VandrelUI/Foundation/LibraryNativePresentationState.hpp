#pragma once

#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace vandrel {

// The first-draw measurements of the repository library: the activation until the rows visible then
// are all drawn, and each row until it is drawn with its new data. Exists only while measurement is on;
// main thread only.
class LibraryNativePresentationState {
public:
    struct Row {
        std::shared_ptr<NativePresentationMeasurement> measurement;
        RepositoryLauncherSummary summary;
    };

    explicit LibraryNativePresentationState(PerformanceProbe probe) : probe(std::move(probe)) {}

    void beginActivation(const std::set<UUID>& expected);
    void finishAll(PerformanceOutcome outcome);
    void updateRows(const std::set<UUID>& visibleIDs);
    [[nodiscard]] std::shared_ptr<NativePresentationMeasurement> beginRow() const;
    void recordRow(const UUID& id, const RepositoryLauncherSummary& summary,
                   const std::shared_ptr<NativePresentationMeasurement>& measurement);
    void finishRow(const UUID& id, const std::shared_ptr<NativePresentationMeasurement>& measurement,
                   PerformanceOutcome outcome);
    void noteRowDrawn(const UUID& id, const std::optional<RepositoryLauncherSummary>& summary,
                      const UUID& revision, bool isVisiblyPresented);

    PerformanceProbe probe;
    std::map<UUID, Row> rows;
    std::shared_ptr<NativePresentationMeasurement> activation;
    std::set<UUID> expectedIDs;
    std::set<UUID> drawnIDs;
    // The expected rows are not known yet: the next non-empty visible set becomes them.
    bool waitsForVisibleIDs = false;
    std::uint64_t publication = 0;
};

} // namespace vandrel
