/*
 * Checks the static helper that wraps a piece of library work in a performance span: it returns
 * the body's value, records how the body ended and lets exceptions through. A recorder keeps the
 * samples in the order they come, and the tests read outcomes and correlation from the ended ones.
 */
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vandrel {
namespace library_stage_measurement_tests {

// Arrival order is kept, so an index into ended() tells which span closed first.
class Recorder final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    std::vector<PerformanceSample> ended() const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceSample> result;
        for (const auto& sample : samples_) {
            if (sample.outcome) {
                result.push_back(sample);
            }
        }
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// Correlation and operation are left unset, so an outermost stage has to supply its own. That is
// what lets separate calls be told apart while nested ones share an id.
PerformanceBindings recording(const std::shared_ptr<Recorder>& recorder) {
    return PerformanceBindings{.probe = PerformanceProbe{.recorder = recorder, .clock = [] { return 1u; }},
                               .correlationID = std::nullopt,
                               .operation = PerformanceOperation::unspecified};
}

TEST(LibraryStageMeasurementTests, SpansEndAsTheBodyEndsAndNestedStepsJoin) {
    auto recorder = std::make_shared<Recorder>();
    const auto bindings = recording(recorder);
    // The outer span passes its own bindings to the inner one. The inner span closes first, so
    // ended[0] is the nested step and ended[1] the outer one, with one correlation id between
    // them.
    const int value = RepositoryLibraryStore::measureLibraryStage(
        bindings, PerformanceOperation::libraryRefresh, [](const PerformanceBindings& inner) {
            return RepositoryLibraryStore::measureLibraryStage(inner, PerformanceOperation::libraryRefresh,
                                                               [](const PerformanceBindings&) { return 7; });
        });
    EXPECT_EQ(value, 7);
    auto ended = recorder->ended();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].correlationID, ended[1].correlationID);
    EXPECT_EQ(ended[0].stage, PerformanceStage::logicalReturn);
    EXPECT_EQ(ended[1].outcome, PerformanceOutcome::succeeded);

    // The exception has to reach the caller with its type, and the span has to end all the same.
    // The type decides the outcome: CancellationError gives cancelled, another error failed.
    EXPECT_THROW(RepositoryLibraryStore::measureLibraryStage(
                     bindings, PerformanceOperation::libraryRefresh,
                     [](const PerformanceBindings&) -> int { throw CancellationError(); }),
                 CancellationError);
    EXPECT_THROW(RepositoryLibraryStore::measureLibraryStage(
                     bindings, PerformanceOperation::libraryRefresh,
                     [](const PerformanceBindings&) -> int { throw std::runtime_error("git failed"); }),
                 std::runtime_error);
    ended = recorder->ended();
    // The two nested spans from above and one for each throw.
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[2].outcome, PerformanceOutcome::cancelled);
    EXPECT_EQ(ended[3].outcome, PerformanceOutcome::failed);
    EXPECT_NE(ended[2].correlationID, ended[3].correlationID);
}

// The body still receives bindings it can pass on, so it needs no second path for unmeasured work,
// and its value of 3 comes back as usual.
TEST(LibraryStageMeasurementTests, WithoutARecorderTheBodyJustRuns) {
    PerformanceOperation seen = PerformanceOperation::unspecified;
    const PerformanceBindings disabled{.probe = PerformanceProbe::disabled(),
                                       .correlationID = std::nullopt,
                                       .operation = PerformanceOperation::unspecified};
    EXPECT_EQ(RepositoryLibraryStore::measureLibraryStage(disabled, PerformanceOperation::libraryRefresh,
                                                          [&](const PerformanceBindings& inner) {
                                                              seen = inner.operation;
                                                              return 3;
                                                          }),
              3);
    EXPECT_EQ(seen, PerformanceOperation::unspecified);
}

} // namespace library_stage_measurement_tests
} // namespace vandrel
