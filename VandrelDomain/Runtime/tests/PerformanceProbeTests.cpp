/*
 * Checks how spans are measured and how their samples reach a recorder. Most tests drive a probe
 * with a hand-set clock and an in-memory collector, then compare the samples that one begin and
 * one finish leave behind. The recorder tests skip the probe: they pass hand-made samples straight
 * to the file recorder and read its JSON lines back. The process-wide probe is built once per
 * process and cannot be reset, so the test that needs it unused runs in a child process.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelDomain/Runtime/PerformanceSampleFileRecorder.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vandrel {
namespace performance_probe_tests {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;
using testing::TemporaryFolder;

// Keeps samples in memory in the order they arrive. Both methods take the lock because spans may
// finish on several threads at once.
class SampleCollector final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // Returns a copy, so a test can go on reading its list while later samples are still being
    // added.
    std::vector<PerformanceSample> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    // Mutable so that the const samples() can lock it.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// A probe whose clock reads `now`, recording into a collector.
struct CollectingProbe {
    // The members must stay in this order: the probe's initializer reads `collector` and `now`,
    // which therefore have to be built first. The clock holds its own share of `now`, so a test
    // moves time with now->store() and the probe sees it at its next reading.
    std::shared_ptr<SampleCollector> collector = std::make_shared<SampleCollector>();
    std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1000);
    PerformanceProbe probe{.recorder = collector, .clock = [clock = now] { return clock->load(); }};
};

const PerformanceCounters noCounters;
const PerformanceCounters initialCounters({.bytes = 10, .items = 2});

// A missing file gives an empty list, because the stream fails to open and the loop does not run.
// A line that is not valid JSON makes parse() throw, which fails the calling test; this is how the
// tests notice a half-written line.
std::vector<nlohmann::json> readLines(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// The counters hold six different numbers, so two of them swapped in the written message would
// show. The correlation is fixed to let tests compare whole messages, and the outcome is left
// empty for a test to fill in.
PerformanceSample sample(PerformancePhase phase, UUID intervalID) {
    return PerformanceSample{
        .intervalID = intervalID,
        .correlationID = UUID::parse("12345678-9abc-4def-8123-456789abcdef").value(),
        .operation = PerformanceOperation::refresh,
        .stage = PerformanceStage::gitExecution,
        .phase = phase,
        .uptimeNanoseconds = 42,
        .durationNanoseconds = std::nullopt,
        .outcome = std::nullopt,
        .counters = PerformanceCounters(
            {.bytes = 1, .items = 2, .cacheEntries = 3, .cacheBytes = 4, .cacheHits = 5, .cacheMisses = 6})};
}

// The variables are compared as exact text: "true", " 1" and "01" do not count as "1", and one
// variable without the other is not enough.
TEST(PerformanceProbeTests, EnabledOnlyWhenBothVariablesAreExactlyOne) {
    TemporaryFolder stateFolder;
    const FileURL folderURL = FileURL::fromPath(stateFolder.path().string()).value();
    const fs::path samplesFile = stateFolder.path() / "PerformanceSamples.jsonl";
    // The enabled case has to come last. The cases share one folder, and once a samples file
    // exists, a disabled case after it would fail the check that no file is there.
    const std::vector<std::pair<Environment, bool>> cases = {
        {{}, false},
        {{{"VANDREL_UI_TEST_MODE", "1"}}, false},
        {{{"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}, false},
        {{{"VANDREL_UI_TEST_MODE", "true"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}, false},
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", " 1"}}, false},
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "01"}}, false},
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_PERFORMANCE_MEASUREMENT", "1"}}, true},
    };
    for (const auto& [environment, enabled] : cases) {
        const auto probe = PerformanceProbe::fromEnvironment(environment, folderURL);
        EXPECT_EQ(probe.isEnabled(), enabled) << environment.size();
        // A span is begun and finished even when the probe is disabled, to show that using such a
        // probe creates no file.
        probe.begin(PerformanceOperation::refresh, PerformanceStage::parsing, noCounters, true)
            ->finish(PerformanceOutcome::succeeded);
        EXPECT_EQ(fs::exists(samplesFile), enabled)
            << "samples are written only when measurement is asked for";
    }
    // One begin line and one end line, both from the single enabled case.
    EXPECT_EQ(readLines(samplesFile).size(), 2U);
}

// The first call decides. A later call that names another folder gets the same object back, and
// default-made bindings carry the same recorder.
TEST(PerformanceProbeTests, SharedProbeIsBuiltOnceAndNeverChanges) {
    TemporaryFolder first;
    TemporaryFolder second;
    const PerformanceProbe& shared =
        PerformanceProbe::startShared(FileURL::fromPath(first.path().string()).value());
    EXPECT_EQ(&PerformanceProbe::startShared(FileURL::fromPath(second.path().string()).value()), &shared);
    EXPECT_EQ(&PerformanceProbe::shared(), &shared);
    EXPECT_EQ(PerformanceBindings{}.probe.recorder, shared.recorder);
}

// The Git runner and the sessions made at start-up measure through the process-wide probe before the
// isolated session's folder is known. That first use must still follow the environment, and the spans
// begun once the folder is named reach its file. Run in a process of its own, whose probe nothing has
// used yet.
TEST(PerformanceProbeTests, SharedProbeUsedBeforeItsFolderIsNamedStillMeasures) {
    // In this style the child starts the test program afresh and runs just this test, so the
    // process-wide probe is still unbuilt there. A plain fork would inherit whatever the tests
    // before it had already set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The gitExecution span ends before the folder is named and is not expected in the file: the
    // two lines looked for are the begin and the end of the parsing span. The child leaves with 0
    // on success, 1 when a check fails and 2 when it cannot make its folder, so either failure
    // breaks the expectation on the exit code.
    EXPECT_EXIT(
        {
            ::setenv("VANDREL_UI_TEST_MODE", "1", 1);
            ::setenv("VANDREL_PERFORMANCE_MEASUREMENT", "1", 1);
            const PerformanceBindings early;
            PerformanceMeasurement::beginStage(early, PerformanceStage::gitExecution, noCounters)
                ->finish(PerformanceOutcome::succeeded);
            std::string folder = (fs::temp_directory_path() / "vandrel-probe-folder.XXXXXX").string();
            if (::mkdtemp(folder.data()) == nullptr) {
                std::_Exit(2);
            }
            const PerformanceProbe& started =
                PerformanceProbe::startShared(FileURL::fromPath(folder).value());
            PerformanceMeasurement::beginStage(early, PerformanceStage::parsing, noCounters)
                ->finish(PerformanceOutcome::succeeded);
            const std::vector<nlohmann::json> lines =
                readLines(fs::path(folder) / "PerformanceSamples.jsonl");
            fs::remove_all(folder);
            const bool measured =
                lines.size() == 2 && lines[0]["event"] == "begin" &&
                lines[0]["message"].get<std::string>().find("stage=parsing") != std::string::npos &&
                lines[1]["event"] == "end";
            if (&started != &PerformanceProbe::shared() || early.probe.recorder != started.recorder ||
                !measured) {
                // The child's expectations would not reach the parent, but its error output is
                // shown when the exit code is wrong.
                std::fprintf(stderr, "%zu sample lines\n", lines.size());
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A disabled probe gives callers the same span whatever they ask for. That sharing works because
// finish() returns false and leaves the span unfinished, so one caller cannot change what another
// one sees.
TEST(PerformanceProbeTests, DisabledProbeHandsOutTheOneInertSpan) {
    const PerformanceProbe& probe = PerformanceProbe::disabled();
    const auto first =
        probe.begin(PerformanceOperation::refresh, PerformanceStage::parsing, initialCounters, true);
    const auto second =
        probe.begin(PerformanceOperation::staging, PerformanceStage::gitExecution, noCounters, false);
    // This compares the pointers, so it proves one shared object and not just two equal ones.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, PerformanceSpan::inert());
    EXPECT_EQ(first->intervalID(), UUID{});
    EXPECT_EQ(first->correlationID(), UUID{});
    EXPECT_EQ(first->operation(), PerformanceOperation::unspecified);
    EXPECT_EQ(first->stage(), PerformanceStage::inputToDocument);
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(first->finish(PerformanceOutcome::succeeded, initialCounters));
    EXPECT_FALSE(first->isFinished());
}

// The first finish() wins and returns true. The second returns false, and neither its outcome nor
// its counters reach the recorder.
TEST(PerformanceProbeTests, SpanRecordsBeginAndOnlyItsFirstFinish) {
    CollectingProbe measured;
    auto span = measured.probe.begin(PerformanceOperation::refresh, PerformanceStage::gitExecution,
                                     initialCounters, true);
    // The clock stood at 1000 when the span began, so the end sample must carry 1750 and a
    // duration of 750.
    measured.now->store(1750);
    EXPECT_TRUE(span->finish(PerformanceOutcome::failed));
    EXPECT_TRUE(span->isFinished());
    EXPECT_FALSE(span->finish(PerformanceOutcome::succeeded, noCounters));
    // Letting go of an unfinished span records an end. Here the span is already finished, and the
    // count of two below shows that releasing it adds no third sample.
    span.reset();

    const auto samples = measured.collector->samples();
    ASSERT_EQ(samples.size(), 2U);
    EXPECT_EQ(samples[0].phase, PerformancePhase::began);
    EXPECT_EQ(samples[0].uptimeNanoseconds, 1000U);
    EXPECT_EQ(samples[0].durationNanoseconds, std::nullopt);
    EXPECT_EQ(samples[0].outcome, std::nullopt);
    EXPECT_EQ(samples[0].counters, initialCounters);
    EXPECT_EQ(samples[1].phase, PerformancePhase::ended);
    EXPECT_EQ(samples[1].intervalID, samples[0].intervalID);
    EXPECT_EQ(samples[1].correlationID, samples[0].correlationID);
    EXPECT_EQ(samples[1].uptimeNanoseconds, 1750U);
    EXPECT_EQ(samples[1].durationNanoseconds, 750U);
    EXPECT_EQ(samples[1].outcome, PerformanceOutcome::failed);
    // Without counters at finish, the ones given at begin.
    EXPECT_EQ(samples[1].counters, initialCounters);
}

// Counters given at the finish replace the ones given at the begin.
TEST(PerformanceProbeTests, FinishUsesGivenCountersAndNeverGoesBeforeTheStart) {
    CollectingProbe measured;
    const PerformanceCounters finalCounters({.bytes = 99});
    auto span =
        measured.probe.begin(PerformanceOperation::refresh, PerformanceStage::parsing, initialCounters, true);
    // The clock jumps back from 1000 to 400. The end is held at the start time, giving 1000 and a
    // duration of 0; subtracting the readings as unsigned numbers would wrap to a huge duration.
    measured.now->store(400);
    EXPECT_TRUE(span->finish(PerformanceOutcome::succeeded, finalCounters));
    const auto ended = measured.collector->samples().back();
    EXPECT_EQ(ended.counters, finalCounters);
    EXPECT_EQ(ended.uptimeNanoseconds, 1000U);
    EXPECT_EQ(ended.durationNanoseconds, 0U);
}

// Work that reports success after a stop was requested is recorded as cancelled. The other
// outcomes already say why the result was not used and stay as given.
TEST(PerformanceProbeTests, CancelledTaskTurnsOnlySucceededIntoCancelled) {
    std::stop_source stopSource;
    stopSource.request_stop();
    const std::vector<std::pair<PerformanceOutcome, PerformanceOutcome>> cases = {
        {PerformanceOutcome::succeeded, PerformanceOutcome::cancelled},
        {PerformanceOutcome::failed, PerformanceOutcome::failed},
        {PerformanceOutcome::superseded, PerformanceOutcome::superseded},
        {PerformanceOutcome::hidden, PerformanceOutcome::hidden},
    };
    for (const auto& [given, recorded] : cases) {
        // A new collector for each case, so back() is the end sample of this case's own span.
        CollectingProbe measured;
        auto span =
            measured.probe.begin(PerformanceOperation::staging, PerformanceStage::parsing, noCounters, true);
        EXPECT_TRUE(span->finish(given, std::nullopt, stopSource.get_token()));
        EXPECT_EQ(measured.collector->samples().back().outcome, recorded) << rawValue(given);
    }
}

// The end is tied to the last holder: dropping one of two pointers records nothing, and leaving
// the block drops the second.
TEST(PerformanceProbeTests, ReleasingAnUnfinishedSpanFinishesItAsCancelled) {
    CollectingProbe measured;
    {
        auto span = measured.probe.begin(PerformanceOperation::checkout, PerformanceStage::gitExecution,
                                         initialCounters, true);
        auto sharedHolder = span;
        span.reset();
        EXPECT_EQ(measured.collector->samples().size(), 1U) << "another holder still keeps the span open";
    }
    // Read after the block on purpose, since the end sample is recorded as the last pointer goes
    // away. It carries the counters from the begin, as no others were given.
    const auto samples = measured.collector->samples();
    ASSERT_EQ(samples.size(), 2U);
    EXPECT_EQ(samples[1].outcome, PerformanceOutcome::cancelled);
    EXPECT_EQ(samples[1].counters, initialCounters);
}

// Eight threads race to finish one span, and just one may be told that it did.
TEST(PerformanceProbeTests, ConcurrentFinishesRecordExactlyOnce) {
    CollectingProbe measured;
    auto span =
        measured.probe.begin(PerformanceOperation::refresh, PerformanceStage::parsing, noCounters, true);
    std::atomic<int> winners = 0;
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&] {
            if (span->finish(PerformanceOutcome::succeeded)) {
                ++winners;
            }
        });
    }
    // The threads use the span and the counter by reference, so they must be joined before the
    // results are read and before these locals are destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners, 1);
    // One begin and one end; a second recorded finish would make three.
    EXPECT_EQ(measured.collector->samples().size(), 2U);
}

// Bindings are values: the with... calls return changed copies and leave the bindings they are
// called on as they were.
TEST(PerformanceProbeTests, BindingsChooseCorrelationAndOperation) {
    CollectingProbe measured;
    const PerformanceBindings outer{.probe = measured.probe, .correlationID = std::nullopt};
    const UUID bound = UUID::random();
    const PerformanceBindings inner =
        outer.withCorrelationID(bound).withOperation(PerformanceOperation::windowOpen);

    // Without a bound correlation each stage gets a new one, so two stages begun from the same
    // outer bindings are not linked to each other.
    const auto stage = PerformanceMeasurement::beginStage(outer, PerformanceStage::cacheLookup, noCounters);
    EXPECT_EQ(stage->operation(), PerformanceOperation::unspecified);
    EXPECT_NE(stage->correlationID(), bound);
    const auto unboundAgain =
        PerformanceMeasurement::beginStage(outer, PerformanceStage::cacheLookup, noCounters);
    EXPECT_NE(unboundAgain->correlationID(), stage->correlationID());

    // A stage takes both its operation and its correlation from the bindings, which is what ties
    // the stages of one operation together.
    const auto innerStage =
        PerformanceMeasurement::beginStage(inner, PerformanceStage::nativeDraw, noCounters);
    EXPECT_EQ(innerStage->operation(), PerformanceOperation::windowOpen);
    EXPECT_EQ(innerStage->correlationID(), bound);
    // begin() starts an operation of its own: it uses the operation passed to it and a new
    // correlation, although the bindings have both set.
    const auto fresh = PerformanceMeasurement::begin(inner, PerformanceOperation::resize,
                                                     PerformanceStage::nativeLayout, noCounters, true);
    EXPECT_EQ(fresh->operation(), PerformanceOperation::resize);
    EXPECT_NE(fresh->correlationID(), bound);
    EXPECT_NE(fresh->intervalID(), innerStage->intervalID());

    // The outer bindings are untouched by the inner ones.
    EXPECT_EQ(outer.operation, PerformanceOperation::unspecified);
    EXPECT_EQ(outer.correlationID, std::nullopt);
}

// Negative counts become 0 one field at a time, so 5 and 3 survive beside them. INT64_MIN is
// included because it has no positive counterpart and would expose a solution that negates the
// value.
TEST(PerformanceProbeTests, CountersKeepNegativeValuesAsZero) {
    const PerformanceCounters counters({.bytes = -1,
                                        .items = 5,
                                        .cacheEntries = -7,
                                        .cacheBytes = 0,
                                        .cacheHits = 3,
                                        .cacheMisses = INT64_MIN});
    EXPECT_EQ(counters.counts(), (PerformanceCounters::Counts{.bytes = 0, .items = 5, .cacheHits = 3}));
}

// Text must match a case name exactly. Another letter case, a space on either side or empty text
// gives no value, not a nearest match.
TEST(PerformanceProbeTests, TextFormsMatchCaseNamesExactly) {
    for (const auto operation : allCases<PerformanceOperation>()) {
        EXPECT_EQ(enumerationFromRawValue<PerformanceOperation>(rawValue(operation)), operation);
    }
    EXPECT_EQ(enumerationFromRawValue<PerformanceOutcome>("hidden"), PerformanceOutcome::hidden);
    for (const std::string_view text : {"Refresh", " refresh", "refresh ", ""}) {
        EXPECT_EQ(enumerationFromRawValue<PerformanceOperation>(text), std::nullopt) << text;
    }
}

// Follows one interval through the recorder: its begin and end make two lines, while an end whose
// interval is not open is dropped without using up a number.
TEST(PerformanceProbeTests, FileRecorderWritesPrivateWellFormedIntervalLines) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "samples.jsonl";
    PerformanceSampleFileRecorder recorder(FileURL::fromPath(file.string()).value());
    ASSERT_TRUE(recorder.isRecording());
    const UUID interval = UUID::random();
    recorder.record(sample(PerformancePhase::began, interval));
    auto ended = sample(PerformancePhase::ended, interval);
    ended.outcome = PerformanceOutcome::superseded;
    recorder.record(ended);
    // An end without a begin, and a second end of the same interval, write nothing.
    recorder.record(sample(PerformancePhase::ended, UUID::random()));
    recorder.record(ended);

    struct stat attributes {};
    ASSERT_EQ(::stat(file.c_str(), &attributes), 0);
    // The mask leaves just the permission bits; 0600 means that no other account can read the
    // samples.
    EXPECT_EQ(attributes.st_mode & 0777, 0600U);
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2U);
    const nlohmann::json expectedBegin = {
        {"subsystem", "com.dorvale.VandrelQA"},
        {"category", "Performance"},
        {"name", "VandrelPerformance"},
        {"event", "begin"},
        {"signpostID", 1},
        {"uptimeNanoseconds", 42},
        {"message", "operation=refresh stage=gitExecution correlation=12345678-9ABC-4DEF-8123-456789ABCDEF"},
    };
    // Interval numbers start at 1. The correlation was given in lower case and is written in upper
    // case.
    EXPECT_EQ(lines[0], expectedBegin);
    EXPECT_EQ(lines[1]["event"], "end");
    EXPECT_EQ(lines[1]["signpostID"], 1);
    EXPECT_EQ(lines[1]["message"],
              "outcome=superseded bytes=1 items=2 cacheEntries=3 cacheBytes=4 hits=5 misses=6");

    // An end whose sample carries no outcome is written as cancelled.
    const UUID another = UUID::random();
    recorder.record(sample(PerformancePhase::began, another));
    recorder.record(sample(PerformancePhase::ended, another));
    EXPECT_EQ(readLines(file).back()["message"],
              "outcome=cancelled bytes=1 items=2 cacheEntries=3 cacheBytes=4 hits=5 misses=6");
}

// The recorder tracks up to 256 open intervals. Past that a begin is dropped, and its end is
// dropped with it, so the file holds no end without a begin.
TEST(PerformanceProbeTests, FileRecorderKeepsAtMost256OpenIntervals) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "samples.jsonl";
    PerformanceSampleFileRecorder recorder(FileURL::fromPath(file.string()).value());
    std::vector<UUID> open;
    for (int index = 0; index < 256; ++index) {
        open.push_back(UUID::random());
        recorder.record(sample(PerformancePhase::began, open.back()));
    }
    const UUID dropped = UUID::random();
    recorder.record(sample(PerformancePhase::began, dropped));
    recorder.record(sample(PerformancePhase::ended, dropped));
    // 256 begins were written; the 257th begin and its end left no line.
    EXPECT_EQ(readLines(file).size(), 256U);

    // Ending the oldest interval frees one place. The file then holds 256 begins, this end at
    // index 256 and the newly admitted begin at index 257. That interval is number 257, which
    // shows that the dropped one took no number.
    recorder.record(sample(PerformancePhase::ended, open.front()));
    const UUID admitted = UUID::random();
    recorder.record(sample(PerformancePhase::began, admitted));
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 258U);
    EXPECT_EQ(lines[256]["event"], "end");
    EXPECT_EQ(lines[257]["event"], "begin");
    EXPECT_EQ(lines[257]["signpostID"], 257);
}

// The parent folder does not exist, so the file cannot be opened. Recording must still be
// harmless, because record() is noexcept and an exception escaping from it would end the process.
TEST(PerformanceProbeTests, FileRecorderThatCannotOpenItsFileRecordsNothing) {
    PerformanceSampleFileRecorder recorder(FileURL::fromPath("/nonexistent-folder/samples.jsonl").value());
    EXPECT_FALSE(recorder.isRecording());
    recorder.record(sample(PerformancePhase::began, UUID::random()));
}

} // namespace performance_probe_tests
} // namespace vandrel
