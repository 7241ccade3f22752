/*
 * Tracks one activation measurement and one measurement per row, and ends them as rows are drawn,
 * hidden, replaced or failed. A row's measurement comes from beginRow and counts only after
 * recordRow has stored it with its summary; noteRowDrawn then matches each draw against that
 * entry. The activation succeeds once the drawn set covers the expected set, so both sets and the
 * row map have to stay in step.
 */
#include "VandrelUI/Foundation/LibraryNativePresentationState.hpp"

#include <algorithm>

namespace vandrel {

void LibraryNativePresentationState::beginActivation(const std::set<UUID>& expected) {
    // Comes before activation is overwritten below, since the old measurement would otherwise be
    // dropped without an outcome.
    finishAll(PerformanceOutcome::superseded);
    expectedIDs = expected;
    drawnIDs.clear();
    waitsForVisibleIDs = expected.empty();
    activation = NativePresentationMeasurement::begin(
        probe, PerformanceOperation::activation, PerformanceStage::libraryNativePresentation, std::nullopt);
    if (activation) {
        // Accepting gives the activation the revision and identity that noteRowDrawn asks for
        // before it can succeed. While the expected rows are still unknown the count accepted here
        // is 0; the final count is passed when it finishes.
        activation->accept({}, static_cast<std::int64_t>(expectedIDs.size()));
    }
}

void LibraryNativePresentationState::finishAll(PerformanceOutcome outcome) {
    if (activation) {
        activation->finish(outcome);
    }
    for (const auto& [id, row] : rows) {
        row.measurement->finish(outcome);
    }
    rows.clear();
}

void LibraryNativePresentationState::updateRows(const std::set<UUID>& visibleIDs) {
    // The call that adopts the visible rows skips the hidden check, as the two sets are then equal
    // by definition.
    if (waitsForVisibleIDs && !visibleIDs.empty()) {
        expectedIDs = visibleIDs;
        waitsForVisibleIDs = false;
    } else if (activation &&
               !std::includes(visibleIDs.begin(), visibleIDs.end(), expectedIDs.begin(), expectedIDs.end())) {
        // An expected row that has left the view ends the activation. With A and B expected,
        // visible rows A and C end it, while A, B and C let it go on. std::includes needs sorted
        // ranges, which std::set provides.
        activation->finish(PerformanceOutcome::hidden);
    }
    for (auto row = rows.begin(); row != rows.end();) {
        if (visibleIDs.contains(row->first)) {
            ++row;
            continue;
        }
        row->second.measurement->finish(PerformanceOutcome::hidden);
        // erase returns the following iterator, so the loop never steps from a removed entry.
        row = rows.erase(row);
    }
}

std::shared_ptr<NativePresentationMeasurement> LibraryNativePresentationState::beginRow() const {
    // Rows begun while the activation runs share its correlation identifier; later refreshes get
    // one of their own.
    const auto correlation = activation && !activation->isFinished()
                                 ? std::optional(activation->span().correlationID())
                                 : std::nullopt;
    return NativePresentationMeasurement::begin(probe, PerformanceOperation::libraryRefresh,
                                                PerformanceStage::libraryNativePresentation, correlation);
}

void LibraryNativePresentationState::recordRow(
    const UUID& id, const RepositoryLauncherSummary& summary,
    const std::shared_ptr<NativePresentationMeasurement>& measurement) {
    if (!measurement || measurement->isFinished()) {
        return;
    }
    if (const auto existing = rows.find(id); existing != rows.end()) {
        existing->second.measurement->finish(PerformanceOutcome::superseded);
    }
    // A draw of the row's earlier data must not count towards the activation, so the row has to be
    // drawn again.
    drawnIDs.erase(id);
    ++publication;
    measurement->accept({.generation = 0, .publication = publication, .scope = std::nullopt}, 1);
    rows.insert_or_assign(id, Row{.measurement = measurement, .summary = summary});
}

void LibraryNativePresentationState::finishRow(
    const UUID& id, const std::shared_ptr<NativePresentationMeasurement>& measurement,
    PerformanceOutcome outcome) {
    if (measurement) {
        measurement->finish(outcome);
    }
    // An expected row that ends here without a draw takes the activation with it, under the same
    // outcome.
    if (expectedIDs.contains(id) && activation) {
        activation->finish(outcome);
    }
}

void LibraryNativePresentationState::noteRowDrawn(const UUID& id,
                                                  const std::optional<RepositoryLauncherSummary>& summary,
                                                  const UUID& revision, bool isVisiblyPresented) {
    const auto row = rows.find(id);
    // A draw that still shows an older summary is not the one being measured.
    if (row == rows.end() || !summary || *summary != row->second.summary) {
        return;
    }
    const auto& measurement = row->second.measurement;
    if (!measurement->acceptedIdentity() || measurement->isFinished() || !isVisiblyPresented) {
        return;
    }
    if (!measurement->finishIfCurrent(revision, *measurement->acceptedIdentity(),
                                      measurement->acceptedItems())) {
        return;
    }
    drawnIDs.insert(id);
    const bool allDrawn =
        std::includes(drawnIDs.begin(), drawnIDs.end(), expectedIDs.begin(), expectedIDs.end());
    // std::includes is true for an empty expected set, so the emptiness test keeps an activation
    // without known rows from succeeding at the first draw.
    if (!waitsForVisibleIDs && !expectedIDs.empty() && allDrawn && activation &&
        activation->acceptedRevision() && activation->acceptedIdentity()) {
        activation->finishIfCurrent(*activation->acceptedRevision(), *activation->acceptedIdentity(),
                                    static_cast<std::int64_t>(expectedIDs.size()));
    }
}

} // namespace vandrel
