/*
 * Drives the presentation measurements with real widgets and hand-built snapshots, and checks
 * which spans end, when, and with what outcome. Most tests take their probe from ProbeFixture and
 * read either the measurement objects or the samples that reached its SampleLog; the first-draw
 * test builds its probe from environment values and reads the file left on disk. A measurement
 * first accepts an identity, which yields a revision token, and is finished later with that token
 * and the same identity. The window and library states apply this to several measurements at once,
 * replacing, ending or ignoring them as refreshes, rows and visibility change.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelUI/Foundation/LibraryNativePresentationState.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel {
namespace presentation_measurement_tests {

// Keeps every sample, for the tests to read.
class SampleLog final : public PerformanceMeasuring {
public:
    // The override is noexcept, so an allocation failure in push_back would end the test program
    // rather than lose a sample.
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // Hands out a copy made under the lock, so callers can walk the samples while more are being
    // recorded.
    std::vector<PerformanceSample> samples() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }
    // The outcome each span ended with, by stage, in order.
    std::vector<std::pair<PerformanceStage, PerformanceOutcome>> endings() const {
        // Takes no lock itself: samples() locks the same non-recursive mutex, and holding it here
        // would deadlock.
        std::vector<std::pair<PerformanceStage, PerformanceOutcome>> result;
        for (const auto& sample : samples()) {
            if (sample.phase == PerformancePhase::ended) {
                // The outcome is optional and read unchecked, which relies on ended samples
                // carrying one.
                result.emplace_back(sample.stage, *sample.outcome);
            }
        }
        return result;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// The log must stay declared before the probe, whose initializer copies the pointer. The clock
// answers 1 at every call, so no check can depend on elapsed time.
struct ProbeFixture {
    std::shared_ptr<SampleLog> log = std::make_shared<SampleLog>();
    PerformanceProbe probe{.recorder = log, .clock = [] { return std::uint64_t{1}; }};
};

// Gives an empty string for a file that cannot be opened, the same as for an empty one.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t countOf(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// A window opening measured through the probe the environment gives, up to the first draw of a widget.
std::string measureFirstDraw(const std::map<std::string, std::string>& environment) {
    // Declared outside the inner block so that the folder is still there for reading after the
    // probe, the owner and the widget are gone.
    testing::TemporaryFolder stateFolder;
    {
        const auto probe =
            PerformanceProbe::fromEnvironment(environment, *FileURL::fromPath(stateFolder.path().string()));
        NativePresentationOwner owner(probe);
        // May be empty when the environment does not ask for measuring; the widget is then shown
        // all the same, with an observer that has no revision.
        const auto state = owner.beginWindow();
        QLabel workspace("workspace");
        workspace.resize(200, 100);
        // The workspace, as Qt parent, deletes the observer.
        auto* observer = new NativePresentationObserverView(&workspace);
        if (state) {
            state->opening->accept({}, 1);
            // Set before show(), so that the first draw already has a token to report. The
            // callback holds its own copy of the opening pointer and does not depend on the state.
            observer->setRevision(*state->opening->acceptedRevision(),
                                  [opening = state->opening](const UUID& revision) {
                                      // Passes the same empty identity that was accepted above;
                                      // another one would be refused and the wait below would
                                      // fail.
                                      opening->finishIfCurrent(revision, {}, 1);
                                  });
        }
        workspace.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&workspace));
        if (state) {
            // The draw arrives through the event loop, so the end has to be waited for.
            EXPECT_TRUE(testing::eventually([&] { return state->opening->isFinished(); }));
            // Ends whatever else the window began. The opening has finished by now and keeps its
            // success, which is why the caller finds exactly one succeeded outcome.
            state->finishAll(PerformanceOutcome::cancelled);
        }
    }
    const auto file = stateFolder.path() / "PerformanceSamples.jsonl";
    return std::filesystem::exists(file) ? readFile(file) : std::string();
}

TEST(PresentationMeasurementTests, FirstDrawWritesOneSampleOnlyWhenMeasurementIsAskedFor) {
    // Both variables have to be exactly "1": the two calls at the end leave one out or write
    // "true", and get no output.
    const std::string asked =
        measureFirstDraw({{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "1"}});
    // Counted over the whole file, so a second line naming this stage would fail the test too.
    EXPECT_EQ(countOf(asked, "workspaceMountedObservation"), 1U) << asked;
    EXPECT_EQ(countOf(asked, "outcome=succeeded"), 1U) << asked;

    EXPECT_EQ(measureFirstDraw({{"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}), "");
    EXPECT_EQ(measureFirstDraw({{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "true"}}),
              "");
}

TEST(PresentationMeasurementTests, OnlyTheLastTokenWithTheSameIdentityFinishes) {
    ProbeFixture fixture;
    // A disabled probe yields a null pointer instead of an idle measurement, so callers must check
    // before using it.
    EXPECT_EQ(NativePresentationMeasurement::begin(PerformanceProbe::disabled(),
                                                   PerformanceOperation::refresh,
                                                   PerformanceStage::statusNativeObservation, std::nullopt),
              nullptr);
    const auto measurement =
        NativePresentationMeasurement::begin(fixture.probe, PerformanceOperation::refresh,
                                             PerformanceStage::statusNativeObservation, std::nullopt);
    const NativePresentationIdentity first{.generation = 1, .publication = 1, .scope = std::nullopt};
    const NativePresentationIdentity second{.generation = 2, .publication = 2, .scope = std::nullopt};

    // A negative item count is stored as 0.
    measurement->accept(first, -3);
    EXPECT_EQ(measurement->acceptedItems(), 0);
    const UUID firstToken = *measurement->acceptedRevision();
    // Accepting the same identity again keeps the token, so a draw already under way for it can
    // still finish the measurement.
    measurement->accept(first, 5);
    EXPECT_EQ(measurement->acceptedRevision(), firstToken);

    // A new identity brings a new token. The old token with the new identity fails, as does the
    // new token with the old identity; only the matching pair finishes, and only once.
    measurement->accept(second, 5);
    EXPECT_FALSE(measurement->finishIfCurrent(firstToken, second, 5));
    EXPECT_FALSE(measurement->finishIfCurrent(*measurement->acceptedRevision(), first, 5));
    EXPECT_TRUE(measurement->finishIfCurrent(*measurement->acceptedRevision(), second, -1));
    EXPECT_FALSE(measurement->finishIfCurrent(*measurement->acceptedRevision(), second, 5));
    const auto samples = fixture.log->samples();
    // One sample for the beginning and one for the end: the refused attempts record nothing. The
    // count of -1 given on finishing shows up as 0.
    ASSERT_EQ(samples.size(), 2U);
    EXPECT_EQ(samples[1].outcome, PerformanceOutcome::succeeded);
    EXPECT_EQ(samples[1].counters.items(), 0);
}

TEST(PresentationMeasurementTests, ObserverReportsOnlyWhileVisiblyPresentedAndTakesNoClicks) {
    QLabel view("history");
    view.resize(200, 100);
    auto* observer = new NativePresentationObserverView(&view);
    int reports = 0;
    // Set while the view is still hidden; the report is expected only after it is exposed.
    observer->setRevision(UUID::random(), [&](const UUID&) { ++reports; });
    EXPECT_FALSE(nativeViewIsVisiblyPresented(observer));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(testing::eventually([&] { return reports > 0; }));
    EXPECT_TRUE(nativeViewIsVisiblyPresented(observer));
    // The observer covers the whole view, so without the mouse attribute checked next it would
    // swallow clicks meant for the view.
    EXPECT_EQ(observer->size(), view.size());
    EXPECT_TRUE(observer->testAttribute(Qt::WA_TransparentForMouseEvents));

    view.showMinimized();
    EXPECT_FALSE(nativeViewIsVisiblyPresented(observer));
    // Restoring the window first leaves the empty size, not the minimised state, as the reason for
    // the last refusal.
    view.showNormal();
    observer->resize(0, 0);
    EXPECT_FALSE(nativeViewIsVisiblyPresented(observer));
}

// Builds a snapshot with loaded status whose generation and publication revision are the same
// number. The components in `read` count as read successfully; a component can also be listed in
// `failures`, and the tests use both together.
RepositorySnapshot snapshot(std::uint64_t generation, std::unordered_set<RepositoryRefreshComponent> read,
                            std::vector<RepositoryRefreshFailure> failures = {}) {
    auto value = RepositorySnapshot::starting(*FileURL::fromPath("/tmp/app"), Date{0});
    value.generation = generation;
    value.publicationRevision = generation;
    value.hasLoadedStatus = true;
    value.refreshMetadata = RepositoryRefreshMetadata{.impact = {},
                                                      .reasons = {},
                                                      .successfulComponents = std::move(read),
                                                      .failures = std::move(failures),
                                                      .lastSuccessfulRead = {}};
    return value;
}

using enum PerformanceStage;
using enum PerformanceOutcome;
using Component = RepositoryRefreshComponent;

TEST(PresentationMeasurementTests, RepositoryWindowKeepsItsOpeningMeasurementsUntilTheFirstStatusIsAccepted) {
    ProbeFixture fixture;
    NativePresentationOwner owner(fixture.probe);
    const auto state = owner.beginWindow();
    // Kept to tell, by comparing pointers, whether a later call replaced the measurement or went
    // on with it.
    const auto openingStatus = state->status;
    EXPECT_EQ(state->status->span().correlationID(), state->opening->span().correlationID());

    // An activation before any status has been accepted goes on with the opening measurement
    // instead of starting another.
    state->beginRefresh(PerformanceOperation::activation, snapshot(0, {}));
    EXPECT_EQ(state->status, openingStatus);

    // A snapshot published for a read that began at its own generation is not that read's result.
    state->beginRefresh(PerformanceOperation::activation, snapshot(3, {}));
    state->acceptPublication(snapshot(3, {Component::status}), false);
    EXPECT_FALSE(state->status->acceptedIdentity().has_value());
    // Generation 4 is past the 3 at which the read began, so its status is accepted, still into
    // the opening measurement, and firstStatus turns false.
    state->acceptPublication(snapshot(4, {Component::status, Component::history}), false);
    EXPECT_EQ(state->status, openingStatus);
    EXPECT_EQ(state->status->acceptedIdentity()->generation, 4U);
    EXPECT_FALSE(state->firstStatus);

    // With the first status accepted, a refresh now starts a measurement of its own.
    state->beginRefresh(PerformanceOperation::refresh, snapshot(4, {}));
    EXPECT_NE(state->status, openingStatus);
    EXPECT_EQ(state->status->span().operation(), PerformanceOperation::refresh);

    // A failed status listed while status was also read does not fail the measurement.
    state->acceptPublication(snapshot(5, {Component::status}, {{Component::status, "x"}}), false);
    EXPECT_FALSE(state->status->isFinished());
    state->beginRefresh(PerformanceOperation::refresh, snapshot(5, {}));
    // Here status failed and was not read, so the measurement ends, and as failed: the log is
    // searched for that ending below.
    state->acceptPublication(snapshot(6, {}, {{Component::status, "x"}}), false);
    EXPECT_TRUE(state->status->isFinished());

    const auto firstHistory = state->history;
    // The 250 commits are counted as 200, the upper limit for history items.
    auto longHistory = snapshot(7, {});
    longHistory.history = std::vector<CommitSummary>(250);
    state->beginHistory();
    state->acceptPublication(longHistory, true);
    EXPECT_EQ(state->history->acceptedItems(), 200);

    // Opening a second window supersedes the first one's opening, which was never drawn. Since
    // several spans end along the way, the log is searched for the two endings of interest instead
    // of being compared whole.
    owner.beginWindow();
    const auto endings = fixture.log->endings();
    EXPECT_NE(std::find(endings.begin(), endings.end(), std::pair{statusNativeObservation, failed}),
              endings.end());
    EXPECT_NE(std::find(endings.begin(), endings.end(), std::pair{workspaceMountedObservation, superseded}),
              endings.end());
    EXPECT_TRUE(firstHistory->isFinished());
}

TEST(PresentationMeasurementTests, HiddenRepositoryWindowOnlySupersedesTheRunningFilter) {
    ProbeFixture fixture;
    RepositoryNativePresentationState state(fixture.probe);
    state.beginFilter();
    // Held separately because state.filter is null by the end of the test.
    const auto filter = state.filter;
    state.visible = false;
    const auto status = state.status;
    // While hidden, neither the refresh nor the publication has an effect: the status measurement
    // stays the same object and accepts nothing, although generation 2 read status.
    state.beginRefresh(PerformanceOperation::refresh, snapshot(1, {}));
    state.acceptPublication(snapshot(2, {Component::status}), false);
    // Starts no new filter while hidden; the one begun when visible has ended and nothing takes
    // its place.
    state.beginFilter();
    EXPECT_EQ(state.status, status);
    EXPECT_FALSE(status->acceptedIdentity().has_value());
    EXPECT_TRUE(filter->isFinished());
    EXPECT_EQ(state.filter, nullptr);
}

// Summaries made here differ only in the time of observation, which is what tells an older one
// from a newer one.
RepositoryLauncherSummary summaryObservedAt(double seconds) {
    return RepositoryLauncherSummary::make(RepositoryLauncherSummary::currentVersion,
                                           RepositoryLauncherHead{RepositoryLauncherHead::Unborn{"main"}},
                                           std::nullopt, 0, 0, std::nullopt, 0, 0, 0, 0, 0, std::nullopt,
                                           Date{seconds});
}

TEST(PresentationMeasurementTests, LibraryActivationSucceedsOnceEveryExpectedRowIsDrawnWithItsNewData) {
    ProbeFixture fixture;
    LibraryNativePresentationState state(fixture.probe);
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    // Beginning without identifiers leaves the activation waiting; the first updateRows then fixes
    // which rows it expects.
    state.beginActivation({});
    EXPECT_TRUE(state.waitsForVisibleIDs);
    state.updateRows({a, b});
    EXPECT_EQ(state.expectedIDs, (std::set<UUID>{a, b}));

    // Draws with the row's current token, so only the age of the summary varies between calls. The
    // row must have been recorded before, or at() throws.
    const auto drawRow = [&](const UUID& id, double observedAt) {
        const auto& row = state.rows.at(id);
        state.noteRowDrawn(id, summaryObservedAt(observedAt), *row.measurement->acceptedRevision(), true);
    };
    const auto rowA = state.beginRow();
    EXPECT_EQ(rowA->span().correlationID(), state.activation->span().correlationID());
    state.recordRow(a, summaryObservedAt(1), rowA);
    const auto newerA = state.beginRow();
    // Recording a second measurement for the same row ends the first.
    state.recordRow(a, summaryObservedAt(2), newerA);
    EXPECT_TRUE(rowA->isFinished());

    drawRow(a, 1); // an older summary
    EXPECT_FALSE(newerA->isFinished());
    // Summary and token both match, but the final argument is false, so this draw does not count.
    state.noteRowDrawn(a, summaryObservedAt(2), *newerA->acceptedRevision(), false);
    EXPECT_FALSE(newerA->isFinished());
    drawRow(a, 2);
    EXPECT_TRUE(newerA->isFinished());
    // Row a is done, but b is expected as well, so the activation goes on.
    EXPECT_FALSE(state.activation->isFinished());

    state.recordRow(b, summaryObservedAt(3), state.beginRow());
    drawRow(b, 3);
    EXPECT_TRUE(state.activation->isFinished());
    const auto samples = fixture.log->samples();
    // The activation ends after the row that completes it, which makes its sample the last; its
    // two items are rows a and b.
    EXPECT_EQ(samples.back().stage, libraryNativePresentation);
    EXPECT_EQ(samples.back().operation, PerformanceOperation::activation);
    EXPECT_EQ(samples.back().outcome, succeeded);
    EXPECT_EQ(samples.back().counters.items(), 2);
}

TEST(PresentationMeasurementTests, LibraryActivationEndsHiddenOrWithTheProbeOutcome) {
    ProbeFixture fixture;
    LibraryNativePresentationState state(fixture.probe);
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const UUID other = UUID::random();
    state.beginActivation({a, b});
    const auto otherRow = state.beginRow();
    // This row is not among the expected ones. Its disappearance in the next update ends its own
    // measurement but not the activation.
    state.recordRow(other, summaryObservedAt(1), otherRow);
    state.updateRows({a, b});
    EXPECT_TRUE(otherRow->isFinished());
    EXPECT_FALSE(state.activation->isFinished());
    // Row b was expected, so losing it from view ends the activation as hidden.
    state.updateRows({a});
    EXPECT_TRUE(state.activation->isFinished());

    state.beginActivation({a, b});
    // One expected row that is cancelled ends the whole activation with that outcome.
    state.finishRow(b, state.beginRow(), cancelled);
    state.beginActivation({a, b});
    // A failure of a row outside the expected set leaves the activation running; the failure of a
    // then ends it as failed.
    state.finishRow(other, state.beginRow(), failed);
    EXPECT_FALSE(state.activation->isFinished());
    state.finishRow(a, state.beginRow(), failed);

    std::vector<PerformanceOutcome> activations;
    for (const auto& sample : fixture.log->samples()) {
        // Row measurements end under another operation, so this keeps just the three activations,
        // in the order they ended.
        if (sample.phase == PerformancePhase::ended && sample.operation == PerformanceOperation::activation) {
            activations.push_back(*sample.outcome);
        }
    }
    EXPECT_EQ(activations, (std::vector<PerformanceOutcome>{hidden, cancelled, failed}));
}

} // namespace presentation_measurement_tests
} // namespace vandrel
