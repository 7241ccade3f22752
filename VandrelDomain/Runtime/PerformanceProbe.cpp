/*
 * Times pieces of work and reports each as a began and an ended sample to a recorder. Measurement
 * is on only if two environment variables ask for it; otherwise begin returns one shared inert
 * span and nothing is recorded. An enabled probe gives each span the recorder and the clock, so
 * the span can finish on its own, at the latest in its destructor. The process-wide probe is built
 * once on first use, and startShared then tells its recorder which file to write to. Bindings
 * carry probe, correlation and operation down to inner work.
 */
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"

#include "VandrelDomain/Runtime/PerformanceSampleFileRecorder.hpp"
#include "VandrelPlatform/Clock.hpp"

#include <algorithm>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vandrel {

namespace {

// The match is exact: "true", "01" or "1 " with a trailing space all count as not set.
bool holdsExactlyOne(const std::map<std::string, std::string>& environment, std::string_view name) {
    const auto entry = environment.find(std::string(name));
    return entry != environment.end() && entry->second == "1";
}

// Copies the environment into a map. An entry without an equals sign is skipped, and emplace keeps
// the first of two entries with the same name.
std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" becomes the name "A" with the value "b=c".
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return environment;
}

bool asksForMeasurement(const std::map<std::string, std::string>& environment) {
    return holdsExactlyOne(environment, PerformanceProbe::testModeVariable) &&
           holdsExactlyOne(environment, PerformanceProbe::measurementVariable);
}

// "/state" and "/state/" lead to the same file, because the separator is added only where it is
// missing.
FileURL samplesFile(const FileURL& stateFolder) {
    std::string folder = stateFolder.path();
    if (!folder.ends_with('/')) {
        folder.push_back('/');
    }
    return FileURL::fromPath(folder + std::string(PerformanceSampleFileRecorder::fileName)).value();
}

// The process-wide probe and the recorder behind it. Whether it measures is decided from the environment
// by the first layer that uses it, which may run before the isolated session's state folder is known:
// its samples are dropped until that folder is attached.
struct SharedProbe {
    std::shared_ptr<PerformanceSampleFileRecorder> recorder;
    PerformanceProbe probe;
};

const SharedProbe& sharedProbe() {
    // A function-local static is initialised once even when several threads arrive together. The
    // environment is therefore read a single time, and later changes to it have no effect on this
    // probe.
    static const SharedProbe shared = [] {
        if (!asksForMeasurement(processEnvironment())) {
            return SharedProbe{.recorder = nullptr, .probe = PerformanceProbe::disabled()};
        }
        auto recorder = std::make_shared<PerformanceSampleFileRecorder>();
        // Both members point to the same recorder. The first keeps the concrete type, which
        // startShared needs in order to call attach; the probe sees only the recording interface.
        return SharedProbe{
            .recorder = recorder,
            .probe = PerformanceProbe{.recorder = recorder, .clock = &PerformanceProbe::uptimeClock}};
    }();
    return shared;
}

std::int64_t nonNegative(std::int64_t count) noexcept {
    return std::max<std::int64_t>(count, 0);
}

} // namespace

PerformanceCounters::PerformanceCounters(const Counts& counts) noexcept
    : counts_{.bytes = nonNegative(counts.bytes),
              .items = nonNegative(counts.items),
              .cacheEntries = nonNegative(counts.cacheEntries),
              .cacheBytes = nonNegative(counts.cacheBytes),
              .cacheHits = nonNegative(counts.cacheHits),
              .cacheMisses = nonNegative(counts.cacheMisses)} {}

std::uint64_t PerformanceProbe::uptimeClock() {
    return static_cast<std::uint64_t>(SystemClock::shared().monotonicNow().sinceOrigin.count());
}

const PerformanceProbe& PerformanceProbe::disabled() {
    // The clock is a real function returning 0 rather than an empty std::function, which would
    // throw if called.
    static const PerformanceProbe probe{.recorder = nullptr, .clock = [] { return std::uint64_t{0}; }};
    return probe;
}

// Works from the map it is given, not from the process environment. Each enabled call creates a
// recorder of its own, with the file known from the start, so no attach is needed.
PerformanceProbe PerformanceProbe::fromEnvironment(const std::map<std::string, std::string>& environment,
                                                   const FileURL& stateFolder) {
    if (!asksForMeasurement(environment)) {
        return disabled();
    }
    return PerformanceProbe{.recorder =
                                std::make_shared<PerformanceSampleFileRecorder>(samplesFile(stateFolder)),
                            .clock = &PerformanceProbe::uptimeClock};
}

const PerformanceProbe& PerformanceProbe::startShared(const FileURL& stateFolder) {
    const SharedProbe& shared = sharedProbe();
    if (shared.recorder) {
        // Runs on each call, so keeping the first folder is up to the recorder's attach.
        shared.recorder->attach(samplesFile(stateFolder));
    }
    return shared.probe;
}

const PerformanceProbe& PerformanceProbe::shared() {
    return sharedProbe().probe;
}

std::shared_ptr<PerformanceSpan>
PerformanceProbe::begin(PerformanceOperation operation, PerformanceStage stage,
                        const PerformanceCounters& counters, bool newCorrelation,
                        const std::optional<UUID>& boundCorrelationID) const {
    // Has to come before the clock and the random IDs, so that a disabled probe costs next to
    // nothing.
    if (!recorder) {
        return PerformanceSpan::inert();
    }
    const UUID correlationID = !newCorrelation && boundCorrelationID ? *boundCorrelationID : UUID::random();
    // Initialisers run in the order written, so the clock is read after both IDs exist and making
    // them is not part of the interval.
    PerformanceSpan::Start start{
        .intervalID = UUID::random(),
        .correlationID = correlationID,
        .operation = operation,
        .stage = stage,
        .startedAt = clock(),
        .initialCounters = counters,
    };
    // The span is built before its began sample is recorded. If the allocation throws, no began
    // sample is left without a span to end it. The constructor gets a copy of start, which is
    // still read below.
    auto span = std::make_shared<PerformanceSpan>(PerformanceSpan::ConstructionKey{}, start, recorder, clock);
    recorder->record(PerformanceSample{
        .intervalID = start.intervalID,
        .correlationID = start.correlationID,
        .operation = operation,
        .stage = stage,
        .phase = PerformancePhase::began,
        .uptimeNanoseconds = start.startedAt,
        .durationNanoseconds = std::nullopt,
        .outcome = std::nullopt,
        .counters = counters,
    });
    return span;
}

PerformanceSpan::PerformanceSpan(ConstructionKey, Start start, std::shared_ptr<PerformanceMeasuring> recorder,
                                 std::function<std::uint64_t()> clock)
    : start_(std::move(start)), recorder_(std::move(recorder)), clock_(std::move(clock)) {}

PerformanceSpan::~PerformanceSpan() {
    try {
        // Has no effect on a span that was finished before, nor on the inert one, because finish
        // returns early for both.
        finish(PerformanceOutcome::cancelled);
    } catch (...) {
        // A clock that throws while the span is released loses the sample, never the program.
    }
}

// Callers of disabled probes all hold this same object. With no recorder, finish returns before it
// touches finished_, so one caller cannot change what another sees.
const std::shared_ptr<PerformanceSpan>& PerformanceSpan::inert() {
    static const std::shared_ptr<PerformanceSpan> span = std::make_shared<PerformanceSpan>(
        ConstructionKey{}, Start{}, nullptr, [] { return std::uint64_t{0}; });
    return span;
}

bool PerformanceSpan::finish(PerformanceOutcome outcome, const std::optional<PerformanceCounters>& counters,
                             const std::stop_token& stopToken) {
    if (!recorder_) {
        return false;
    }
    {
        // The lock covers only the flag, so of several threads finishing at once exactly one goes
        // on. The clock and the recorder run after it is released, which means isFinished can
        // return true shortly before the ended sample is recorded.
        std::lock_guard lock(finishedMutex_);
        if (finished_) {
            return false;
        }
        finished_ = true;
    }
    // Keeps the unsigned subtraction below from wrapping. With a start of 500, a clock reading of
    // 740 gives a duration of 240, and a reading of 480 is raised to 500 and gives 0.
    const std::uint64_t end = std::max(clock_(), start_.startedAt);
    // Only success is overridden; a failed or superseded outcome stays as given. A default stop
    // token never reports a stop, so callers who pass none get their outcome unchanged.
    const PerformanceOutcome recordedOutcome =
        outcome == PerformanceOutcome::succeeded && stopToken.stop_requested() ? PerformanceOutcome::cancelled
                                                                               : outcome;
    recorder_->record(PerformanceSample{
        .intervalID = start_.intervalID,
        .correlationID = start_.correlationID,
        .operation = start_.operation,
        .stage = start_.stage,
        .phase = PerformancePhase::ended,
        .uptimeNanoseconds = end,
        .durationNanoseconds = end - start_.startedAt,
        .outcome = recordedOutcome,
        .counters = counters.value_or(start_.initialCounters),
    });
    return true;
}

bool PerformanceSpan::isFinished() const {
    // Another thread may be setting the flag in finish, so reading it without the lock would be a
    // data race.
    std::lock_guard lock(finishedMutex_);
    return finished_;
}

PerformanceBindings PerformanceBindings::withProbe(PerformanceProbe boundProbe) const {
    PerformanceBindings bindings = *this;
    bindings.probe = std::move(boundProbe);
    return bindings;
}

PerformanceBindings PerformanceBindings::withCorrelationID(UUID boundCorrelationID) const {
    PerformanceBindings bindings = *this;
    bindings.correlationID = boundCorrelationID;
    return bindings;
}

PerformanceBindings PerformanceBindings::withOperation(PerformanceOperation boundOperation) const {
    PerformanceBindings bindings = *this;
    bindings.operation = boundOperation;
    return bindings;
}

std::shared_ptr<PerformanceSpan> PerformanceMeasurement::begin(const PerformanceBindings& bindings,
                                                               PerformanceOperation operation,
                                                               PerformanceStage stage,
                                                               const PerformanceCounters& counters,
                                                               bool newCorrelation) {
    return bindings.probe.begin(operation, stage, counters, newCorrelation, bindings.correlationID);
}

// Never asks for a new correlation, so stages begun from the same bindings share the bound ID. If
// none is bound, each stage gets a random ID and they are not linked.
std::shared_ptr<PerformanceSpan> PerformanceMeasurement::beginStage(const PerformanceBindings& bindings,
                                                                    PerformanceStage stage,
                                                                    const PerformanceCounters& counters) {
    return bindings.probe.begin(bindings.operation, stage, counters, false, bindings.correlationID);
}

} // namespace vandrel
