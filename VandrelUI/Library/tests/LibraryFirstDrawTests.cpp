/*
 * Puts a real outline widget on a library store and collects performance samples, to check which
 * native presentation spans end, how often and with what outcome. The store is told that its
 * window is visible only after the outline has reported its row, so that the activation has a row
 * to wait for. The measuring clock is a constant, so the tests rest on the samples and their
 * outcomes and not on durations.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Foundation/LibraryNativePresentationState.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QVBoxLayout>
#include <mutex>

namespace vandrel::library_testing {
namespace library_first_draw_tests {

using vandrel::testing::eventually;

// Keeps the samples in the order they arrive. The lock lets a sample be recorded on one thread
// while the test reads on another.
class Recorder final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // The ended samples of one stage and operation.
    std::vector<PerformanceSample> ended(PerformanceOperation operation) const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceSample> result;
        for (const auto& sample : samples_) {
            // Only a sample with an outcome counts as ended. The stage has to be compared too,
            // since other stages of the store can record under the same operation, libraryRefresh
            // for one.
            if (sample.outcome && sample.operation == operation &&
                sample.stage == PerformanceStage::libraryNativePresentation) {
                result.push_back(sample);
            }
        }
        return result;
    }

private:
    // Mutable so that the const ended() can lock it.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// Two kinds of span are expected from a single repository: one under libraryRefresh for the row
// itself and one under activation for the window's wait. Both must end as succeeded, and only
// once.
TEST(LibraryFirstDrawTests, ProbedRowIsMeasuredUntilTheOutlineDrawsItOnce) {
    LibraryFixture fixture;
    auto repository = testing::TemporaryRepository::create();
    (void)repository.commitFile("a.txt", "a\n", "First");
    (void)fixture.catalog().addRepository(urlOf(repository.path()));
    ProbeGate gate(repository);
    auto recorder = std::make_shared<Recorder>();
    auto configuration = fixture.configuration(false);
    configuration.dependencies.probeRepository = gate.closure();
    configuration.performance = PerformanceBindings{
        .probe = PerformanceProbe{.recorder = recorder, .clock = [] { return std::uint64_t{1}; }},
        .correlationID = std::nullopt,
        .operation = PerformanceOperation::unspecified};
    RepositoryLibraryStore store(std::move(configuration));
    ASSERT_NE(store.nativePresentation(), nullptr);

    VandrelTheme theme;
    QWidget window;
    theme.attach(&window);
    auto* layout = new QVBoxLayout(&window);
    // The layout makes `window` the owner of the view. The window is declared after the store and
    // the theme, so the view is deleted before the two objects it refers to.
    layout->addWidget(new RepositoryLibraryOutlineView(store, {}, &theme, fixture.scheduler));
    window.resize(720, 320);
    testing::activate(window);
    ASSERT_TRUE(eventually([&] { return store.visibleRepositoryIDs().size() == 1; }));

    // Comes after the wait for visibleRepositoryIDs(): marking the window visible earlier could
    // begin the activation with no row to expect.
    store.setWindowVisible(true);
    ASSERT_TRUE(eventually([&] { return !recorder->ended(PerformanceOperation::libraryRefresh).empty(); }));
    const auto rows = recorder->ended(PerformanceOperation::libraryRefresh);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, PerformanceOutcome::succeeded);
    ASSERT_TRUE(eventually([&] { return !recorder->ended(PerformanceOperation::activation).empty(); }));
    EXPECT_EQ(recorder->ended(PerformanceOperation::activation)[0].outcome, PerformanceOutcome::succeeded);

    // Later paints of the same row add nothing.
    window.update();
    // A sample that must not come cannot be waited for, so events run for 50 ms to give the
    // repaint its chance to record one.
    QTest::qWait(50);
    EXPECT_EQ(recorder->ended(PerformanceOperation::libraryRefresh).size(), 1u);
    EXPECT_EQ(recorder->ended(PerformanceOperation::activation).size(), 1u);
}

// A row the activation waits for whose probe fails can never be drawn with new data: the activation
// ends with the probe, as failed.
TEST(LibraryFirstDrawTests, AFailedProbeOfAnExpectedRowEndsTheActivation) {
    LibraryFixture fixture;
    auto repository = testing::TemporaryRepository::create();
    (void)repository.commitFile("a.txt", "a\n", "First");
    (void)fixture.catalog().addRepository(urlOf(repository.path()));
    auto recorder = std::make_shared<Recorder>();
    auto configuration = fixture.configuration(false);
    // Each probe throws, so no summary ever arrives and the row has nothing new to draw.
    configuration.dependencies.probeRepository = [](const FileURL&, std::optional<GitBackendKind>,
                                                    std::stop_token) -> RepositoryLauncherSummary {
        throw std::runtime_error("The status could not be read.");
    };
    configuration.performance = PerformanceBindings{
        .probe = PerformanceProbe{.recorder = recorder, .clock = [] { return std::uint64_t{1}; }},
        .correlationID = std::nullopt,
        .operation = PerformanceOperation::unspecified};
    RepositoryLibraryStore store(std::move(configuration));

    VandrelTheme theme;
    QWidget window;
    theme.attach(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new RepositoryLibraryOutlineView(store, {}, &theme, fixture.scheduler));
    window.resize(720, 320);
    testing::activate(window);
    ASSERT_TRUE(eventually([&] { return store.visibleRepositoryIDs().size() == 1; }));

    store.setWindowVisible(true);
    // Waits for the end itself and not only for the outcome: an activation that still hoped for a
    // drawn row would stay open, and this would time out.
    ASSERT_TRUE(eventually([&] { return !recorder->ended(PerformanceOperation::activation).empty(); }));
    EXPECT_EQ(recorder->ended(PerformanceOperation::activation)[0].outcome, PerformanceOutcome::failed);
}

// With a disabled probe the store makes no presentation object at all, so code that asks for it
// must be ready for null.
TEST(LibraryFirstDrawTests, NothingIsMeasuredWithoutARecorder) {
    LibraryFixture fixture;
    auto configuration = fixture.configuration(true);
    configuration.performance = PerformanceBindings{.probe = PerformanceProbe::disabled(),
                                                    .correlationID = std::nullopt,
                                                    .operation = PerformanceOperation::unspecified};
    RepositoryLibraryStore store(std::move(configuration));
    EXPECT_EQ(store.nativePresentation(), nullptr);
}

} // namespace library_first_draw_tests
} // namespace vandrel::library_testing
