/*
 * Checks the helpers that wrap a piece of work in a measurement: the span must end as the work
 * did, and nested work must share a correlation only when it is of the same kind. Each test also
 * covers a disabled probe or inert span, where the helpers measure nothing but still run the work.
 * measureLogicalReturn passes its bindings to the body as an argument, whereas
 * withStagingMeasurementContext puts them in PerfContext::current() for as long as the body runs.
 * Samples go through the probe of a Recording into a plain vector.
 */
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

// The measurement records of reviews and staging, and the context they put around work.
namespace vandrel {
namespace review_performance_measurement_tests {

// The mutex covers record() only. The tests read `samples` directly, which holds as long as they
// do so after the measured work has returned.
class RecordingMeasurements final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples.push_back(sample);
    }
    std::vector<PerformanceSample> samples;

private:
    std::mutex mutex_;
};

// The probe copies the pointer above it, so the order of the two members matters. The clock stands
// still at 7.
struct Recording {
    std::shared_ptr<RecordingMeasurements> measurements = std::make_shared<RecordingMeasurements>();
    PerformanceProbe probe{.recorder = measurements, .clock = [] { return std::uint64_t{7}; }};
};

TEST(ReviewPerformanceMeasurementTests, LogicalReturnsEndAsTheirBodyAndJoinWorkOfTheSameKind) {
    // Without a recorder the body runs with the bindings as they were and nothing begins.
    const PerformanceBindings off{.probe = PerformanceProbe::disabled()};
    EXPECT_EQ(measureLogicalReturn(off, PerformanceOperation::refresh,
                                   [](const PerformanceBindings& inner) {
                                       EXPECT_EQ(inner.operation, PerformanceOperation::unspecified);
                                       return 4;
                                   }),
              4);

    Recording recording;
    const PerformanceBindings on{.probe = recording.probe};
    // Takes the correlation the body was given, to be compared with the one on the first recorded
    // sample.
    UUID seen;
    EXPECT_EQ(measureLogicalReturn(on, PerformanceOperation::refresh,
                                   [&](const PerformanceBindings& inner) {
                                       EXPECT_EQ(inner.operation, PerformanceOperation::refresh);
                                       seen = *inner.correlationID;
                                       return 5;
                                   }),
              5);
    // An exception still reaches the caller. CancellationError ends the span as cancelled and any
    // other error as failed, which the list of outcomes below confirms.
    EXPECT_THROW(measureLogicalReturn(on, PerformanceOperation::refresh,
                                      [](const PerformanceBindings&) -> int { throw CancellationError(); }),
                 CancellationError);
    EXPECT_THROW(measureLogicalReturn(on, PerformanceOperation::refresh,
                                      [](const PerformanceBindings&) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    std::vector<PerformanceOutcome> outcomes;
    for (const PerformanceSample& sample : recording.measurements->samples) {
        EXPECT_EQ(sample.stage, PerformanceStage::logicalReturn);
        // Samples without an outcome are skipped, which leaves one entry for each of the three
        // calls, in call order.
        if (sample.outcome) {
            outcomes.push_back(*sample.outcome);
        }
    }
    EXPECT_EQ(outcomes, (std::vector{PerformanceOutcome::succeeded, PerformanceOutcome::cancelled,
                                     PerformanceOutcome::failed}));
    // The first sample belongs to the first call, so the body saw the same correlation that was
    // recorded.
    EXPECT_EQ(recording.measurements->samples.front().correlationID, seen);

    // Inside a refresh of its own correlation a refresh joins it; under another operation it does not.
    const UUID outer = UUID::random();
    for (const auto& testCase :
         {std::pair{PerformanceOperation::refresh, true}, std::pair{PerformanceOperation::staging, false}}) {
        const PerformanceBindings bindings = on.withOperation(testCase.first).withCorrelationID(outer);
        measureLogicalReturn(bindings, PerformanceOperation::refresh, [&](const PerformanceBindings& inner) {
            // Within a refresh the inner correlation equals `outer`; within staging the refresh
            // gets a new one, though the bindings carried `outer` in.
            EXPECT_EQ(*inner.correlationID == outer, testCase.second);
            return 0;
        });
    }
}

TEST(ReviewPerformanceMeasurementTests, AReviewMeasurementSharesOneCorrelationAndIsInertWithoutARecorder) {
    const ReviewPerformanceMeasurement off(PerformanceProbe::disabled(), PerformanceOperation::fileSelection,
                                           QUuid::createUuid());
    // Compared as pointers: without a recorder both spans are the shared inert one, not null, so
    // callers can use them unchecked.
    EXPECT_EQ(off.document(), PerformanceSpan::inert());
    EXPECT_EQ(off.draw(), PerformanceSpan::inert());

    Recording recording;
    const ReviewPerformanceMeasurement measured(recording.probe, PerformanceOperation::fileSelection,
                                                QUuid::createUuid());
    // One input has two spans, up to the document and up to the visible draw, tied together by the
    // correlation.
    EXPECT_EQ(measured.document()->correlationID(), measured.draw()->correlationID());
    EXPECT_EQ(measured.document()->stage(), PerformanceStage::inputToDocument);
    EXPECT_EQ(measured.draw()->stage(), PerformanceStage::inputToVisibleDraw);

    // A load started inside staging work joins its correlation when measured as staging, not otherwise.
    const UUID staging = UUID::random();
    // Handed over explicitly, so these checks do not depend on the current context.
    const PerfContext context{.performance = PerformanceBindings{.probe = recording.probe}
                                                 .withOperation(PerformanceOperation::staging)
                                                 .withCorrelationID(staging)};
    // The operation matches that of the context, so its correlation is taken over; the file
    // selection that follows differs and gets its own.
    EXPECT_EQ(ReviewPerformanceMeasurement(recording.probe, PerformanceOperation::staging, {}, context)
                  .document()
                  ->correlationID(),
              staging);
    EXPECT_NE(ReviewPerformanceMeasurement(recording.probe, PerformanceOperation::fileSelection, {}, context)
                  .document()
                  ->correlationID(),
              staging);
}

TEST(ReviewPerformanceMeasurementTests, StagingContextHoldsOnlyAroundItsBodyAndPublishesUnderTheAction) {
    // An inert span touches nothing.
    withStagingMeasurementContext(PerformanceSpan::inert(), std::nullopt, [] {
        // An inert span is not even put into the context: the input span stays null and the
        // operation unspecified.
        EXPECT_EQ(PerfContext::current().inputSpan, nullptr);
        EXPECT_EQ(PerfContext::current().performance.operation, PerformanceOperation::unspecified);
    });

    Recording recording;
    const auto span =
        recording.probe.begin(PerformanceOperation::staging, PerformanceStage::inputToState, {}, true);
    // The result of the body is passed through to the caller.
    const int value = withStagingMeasurementContext(span, recording.probe, [&] {
        const PerfContext inside = PerfContext::current();
        EXPECT_EQ(inside.inputSpan, span);
        EXPECT_EQ(inside.performance.operation, PerformanceOperation::staging);
        EXPECT_EQ(inside.performance.correlationID, span->correlationID());
        return 3;
    });
    EXPECT_EQ(value, 3);
    // The context is put back once the body returns, so later work is not counted towards the
    // staging action.
    EXPECT_EQ(PerfContext::current().inputSpan, nullptr);

    // Begun outside the staging context: operation and correlation come from the span passed in,
    // and only the stage is new.
    const auto publication = beginStagingStorePublication(span, recording.probe);
    EXPECT_EQ(publication->operation(), PerformanceOperation::staging);
    EXPECT_EQ(publication->stage(), PerformanceStage::storePublication);
    EXPECT_EQ(publication->correlationID(), span->correlationID());
    // An inert action gives an inert publication, so callers need no case of their own for
    // unmeasured staging.
    EXPECT_EQ(beginStagingStorePublication(PerformanceSpan::inert(), std::nullopt), PerformanceSpan::inert());
}

} // namespace review_performance_measurement_tests
} // namespace vandrel
