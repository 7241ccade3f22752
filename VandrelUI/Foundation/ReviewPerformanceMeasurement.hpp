#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"

#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// The measurement of how fast a review reaches the screen and a staging action the window, and the
// context that work measured under a user input carries.
namespace vandrel {

// The measurement values of the work at hand: the probe, operation and correlation the engine's own
// spans join, and the span of the user input the work belongs to (none outside measured input).
// Asynchronous work gets the value handed to it explicitly; synchronous work on the main thread reads
// the innermost `PerfContextScope`.
struct PerfContext {
    PerformanceBindings performance{};
    std::shared_ptr<PerformanceSpan> inputSpan{};

    // The context of the innermost scope on this thread, or the default: the process-wide probe, no
    // operation, no correlation, no input span.
    static PerfContext current();
};

// Installs a context for the synchronous body it surrounds and restores the previous one on every exit.
// Main thread only; asynchronous work never reads it.
class PerfContextScope {
public:
    explicit PerfContextScope(PerfContext context);
    ~PerfContextScope();
    PerfContextScope(const PerfContextScope&) = delete;
    PerfContextScope& operator=(const PerfContextScope&) = delete;

private:
    friend struct PerfContext;
    PerfContext context_;
    PerfContextScope* previous_;
};

// Whether a span of `operation` joins the correlation of the work it starts under: only work of the
// same kind that already has one.
bool joinsCorrelation(const PerformanceBindings& bindings, PerformanceOperation operation);

// One review load or redraw: its document span (until the document is in the store) and its draw span
// (until the surface has drawn it), sharing one correlation, for one load generation of the store.
class ReviewPerformanceMeasurement {
public:
    ReviewPerformanceMeasurement(PerformanceProbe probe, PerformanceOperation operation, QUuid generation,
                                 const PerfContext& context = PerfContext::current());
    ReviewPerformanceMeasurement(const ReviewPerformanceMeasurement&) = delete;
    ReviewPerformanceMeasurement& operator=(const ReviewPerformanceMeasurement&) = delete;

    const PerformanceProbe& probe() const noexcept { return probe_; }
    const std::shared_ptr<PerformanceSpan>& document() const noexcept { return document_; }
    const std::shared_ptr<PerformanceSpan>& draw() const noexcept { return draw_; }
    const QUuid& generation() const noexcept { return generation_; }

    // `outer` with the operation and correlation of the document span, for the engine reads of the load.
    PerformanceBindings bindings(const PerformanceBindings& outer) const;

    template <class Body>
    auto withContext(const PerformanceBindings& outer, Body&& body) -> decltype(body(outer)) {
        return body(bindings(outer));
    }

private:
    PerformanceProbe probe_;
    std::shared_ptr<PerformanceSpan> document_;
    std::shared_ptr<PerformanceSpan> draw_;
    QUuid generation_;
};

// The measurement of one staging action, from the request until the window shows the new state. A
// selection the action itself moved to (`acceptedNavigationRevision`) still counts as the window
// following the action; any other selection change means the user moved on.
struct StagingPerformanceMeasurement {
    PerformanceProbe probe;
    std::shared_ptr<PerformanceSpan> span;
    std::uint64_t selectionRevision = 0;
    std::optional<std::uint64_t> acceptedNavigationRevision{};
};

// The context of a staging span: staging under its correlation, with it as the input span, on `probe`
// (or the current probe). Only for a recording span; an inert one leaves the context as it is.
PerfContext stagingMeasurementContext(const std::shared_ptr<PerformanceSpan>& span,
                                      const std::optional<PerformanceProbe>& probe);

// Runs the main-thread body in the staging context of the span; an inert span runs it plainly.
template <class Body>
auto withStagingMeasurementContext(const std::shared_ptr<PerformanceSpan>& span,
                                   const std::optional<PerformanceProbe>& probe, Body&& body)
    -> decltype(body()) {
    if (!span || !span->isRecording()) {
        return body();
    }
    const PerfContextScope scope(stagingMeasurementContext(span, probe));
    return body();
}

// The store publication stage of a staging action: a staging span of the action's correlation, or, for
// an inert staging span, a stage of whatever the current context measures (the inert span when nothing).
[[nodiscard]] std::shared_ptr<PerformanceSpan>
beginStagingStorePublication(const std::shared_ptr<PerformanceSpan>& span,
                             const std::optional<PerformanceProbe>& probe);

// Runs `body` inside a logical-return span of `operation` when the bound probe records; the body gets
// the bindings to pass on (that operation and the span's correlation, so nested work of the same kind
// joins it). Without a recorder it runs the body with `bindings` unchanged and begins nothing.
template <class Body>
auto measureLogicalReturn(const PerformanceBindings& bindings, PerformanceOperation operation, Body&& body)
    -> decltype(body(bindings)) {
    if (!bindings.probe.isEnabled()) {
        return body(bindings);
    }
    const auto span = bindings.probe.begin(operation, PerformanceStage::logicalReturn, PerformanceCounters{},
                                           !joinsCorrelation(bindings, operation), bindings.correlationID);
    return span->measure(bindings.withOperation(operation), std::forward<Body>(body));
}

QUuid quuidOf(const UUID& uuid);
UUID uuidOf(const QUuid& uuid);

} // namespace vandrel
