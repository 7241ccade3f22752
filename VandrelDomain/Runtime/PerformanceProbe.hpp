#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vandrel {

// What the user asked for.
enum class PerformanceOperation {
    fileSelection,
    commitSelection,
    refresh,
    staging,
    checkout,
    libraryRefresh,
    workingCopyFilter,
    windowOpen,
    activation,
    resize,
    presentation,
    unspecified,
};

constexpr auto rawValueTable(PerformanceOperation) {
    using O = PerformanceOperation;
    return std::array{
        std::pair{O::fileSelection, std::string_view("fileSelection")},
        std::pair{O::commitSelection, std::string_view("commitSelection")},
        std::pair{O::refresh, std::string_view("refresh")},
        std::pair{O::staging, std::string_view("staging")},
        std::pair{O::checkout, std::string_view("checkout")},
        std::pair{O::libraryRefresh, std::string_view("libraryRefresh")},
        std::pair{O::workingCopyFilter, std::string_view("workingCopyFilter")},
        std::pair{O::windowOpen, std::string_view("windowOpen")},
        std::pair{O::activation, std::string_view("activation")},
        std::pair{O::resize, std::string_view("resize")},
        std::pair{O::presentation, std::string_view("presentation")},
        std::pair{O::unspecified, std::string_view("unspecified")},
    };
}

// Which part of the work a span measures.
enum class PerformanceStage {
    inputToDocument,
    inputToVisibleDraw,
    gitExecution,
    parsing,
    cacheLookup,
    snapshotPublication,
    storePublication,
    nativeLayout,
    nativeDraw,
    logicalReturn,
    inputToState,
    workspaceMountedObservation,
    statusNativeObservation,
    historyNativePresentation,
    libraryNativePresentation,
};

constexpr auto rawValueTable(PerformanceStage) {
    using S = PerformanceStage;
    return std::array{
        std::pair{S::inputToDocument, std::string_view("inputToDocument")},
        std::pair{S::inputToVisibleDraw, std::string_view("inputToVisibleDraw")},
        std::pair{S::gitExecution, std::string_view("gitExecution")},
        std::pair{S::parsing, std::string_view("parsing")},
        std::pair{S::cacheLookup, std::string_view("cacheLookup")},
        std::pair{S::snapshotPublication, std::string_view("snapshotPublication")},
        std::pair{S::storePublication, std::string_view("storePublication")},
        std::pair{S::nativeLayout, std::string_view("nativeLayout")},
        std::pair{S::nativeDraw, std::string_view("nativeDraw")},
        std::pair{S::logicalReturn, std::string_view("logicalReturn")},
        std::pair{S::inputToState, std::string_view("inputToState")},
        std::pair{S::workspaceMountedObservation, std::string_view("workspaceMountedObservation")},
        std::pair{S::statusNativeObservation, std::string_view("statusNativeObservation")},
        std::pair{S::historyNativePresentation, std::string_view("historyNativePresentation")},
        std::pair{S::libraryNativePresentation, std::string_view("libraryNativePresentation")},
    };
}

// How a span ended.
enum class PerformanceOutcome {
    succeeded,
    failed,
    // The work was cancelled, or the span was released unfinished.
    cancelled,
    // A newer measurement of the same kind replaced this one.
    superseded,
    // The window or surface was hidden before the work was shown.
    hidden,
};

constexpr auto rawValueTable(PerformanceOutcome) {
    using O = PerformanceOutcome;
    return std::array{
        std::pair{O::succeeded, std::string_view("succeeded")},
        std::pair{O::failed, std::string_view("failed")},
        std::pair{O::cancelled, std::string_view("cancelled")},
        std::pair{O::superseded, std::string_view("superseded")},
        std::pair{O::hidden, std::string_view("hidden")},
    };
}

enum class PerformancePhase { began, ended };

// Six counts, none ever negative: a negative count given to the constructor is kept as 0.
class PerformanceCounters {
public:
    struct Counts {
        std::int64_t bytes = 0;
        std::int64_t items = 0;
        std::int64_t cacheEntries = 0;
        std::int64_t cacheBytes = 0;
        std::int64_t cacheHits = 0;
        std::int64_t cacheMisses = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // All zero: what callers pass when they have nothing to count.
    PerformanceCounters() = default;
    explicit PerformanceCounters(const Counts& counts) noexcept;

    std::int64_t bytes() const noexcept { return counts_.bytes; }
    std::int64_t items() const noexcept { return counts_.items; }
    std::int64_t cacheEntries() const noexcept { return counts_.cacheEntries; }
    std::int64_t cacheBytes() const noexcept { return counts_.cacheBytes; }
    std::int64_t cacheHits() const noexcept { return counts_.cacheHits; }
    std::int64_t cacheMisses() const noexcept { return counts_.cacheMisses; }
    const Counts& counts() const noexcept { return counts_; }

    friend bool operator==(const PerformanceCounters&, const PerformanceCounters&) = default;

private:
    Counts counts_;
};

// One event of a span, handed to the recorder.
struct PerformanceSample {
    UUID intervalID;
    UUID correlationID;
    PerformanceOperation operation = PerformanceOperation::unspecified;
    PerformanceStage stage = PerformanceStage::inputToDocument;
    PerformancePhase phase = PerformancePhase::began;
    std::uint64_t uptimeNanoseconds = 0;
    // Present on `ended` only.
    std::optional<std::uint64_t> durationNanoseconds;
    // Present on `ended` only.
    std::optional<PerformanceOutcome> outcome;
    PerformanceCounters counters;

    friend bool operator==(const PerformanceSample&, const PerformanceSample&) = default;
};

// Where samples go. Called synchronously on whatever thread begins or finishes a span, from any number
// of threads at once.
class PerformanceMeasuring {
public:
    virtual ~PerformanceMeasuring() = default;
    virtual void record(const PerformanceSample& sample) noexcept = 0;
};

class PerformanceSpan;
struct PerformanceBindings;

// The entry to measurement: a small value, freely copied. Without a recorder it is disabled, and every
// begin hands out the one inert span without reading the clock or making an ID.
struct PerformanceProbe {
    std::shared_ptr<PerformanceMeasuring> recorder;
    // Nanoseconds of a monotonic clock; called from any thread.
    std::function<std::uint64_t()> clock;

    static constexpr std::string_view testModeVariable = "VANDREL_UI_TEST_MODE";
    static constexpr std::string_view measurementVariable = "VANDREL_PERFORMANCE_MEASUREMENT";

    // The monotonic clock of an enabled probe.
    static std::uint64_t uptimeClock();
    static const PerformanceProbe& disabled();

    // Enabled only when VANDREL_UI_TEST_MODE and VANDREL_PERFORMANCE_MEASUREMENT are both exactly "1";
    // the samples are then appended as JSON lines to a file of the isolated session's state folder.
    static PerformanceProbe fromEnvironment(const std::map<std::string, std::string>& environment,
                                            const FileURL& stateFolder);

    // The process-wide probe, built once from the process's environment by whichever of these two is
    // called first, and never changed afterwards. Its samples go to the state folder the first
    // `startShared` names; until then they are dropped.
    static const PerformanceProbe& startShared(const FileURL& stateFolder);
    static const PerformanceProbe& shared();

    bool isEnabled() const noexcept { return recorder != nullptr; }

    // Begins a span and records its `began` sample. The span's correlation ID is new when
    // `newCorrelation` holds or none is bound, else the bound one.
    [[nodiscard]] std::shared_ptr<PerformanceSpan>
    begin(PerformanceOperation operation, PerformanceStage stage, const PerformanceCounters& counters,
          bool newCorrelation, const std::optional<UUID>& boundCorrelationID = {}) const;
};

// One measured interval, shared by whoever holds it. Only its first finish counts, so callers finish
// it with the real outcome where the work ends and again with a fallback on every exit path; the last
// holder to let go of an unfinished span finishes it as `cancelled`.
class PerformanceSpan {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    friend struct PerformanceProbe;

public:
    struct Start {
        UUID intervalID;
        UUID correlationID;
        PerformanceOperation operation = PerformanceOperation::unspecified;
        PerformanceStage stage = PerformanceStage::inputToDocument;
        std::uint64_t startedAt = 0;
        PerformanceCounters initialCounters;
    };

    PerformanceSpan(ConstructionKey, Start start, std::shared_ptr<PerformanceMeasuring> recorder,
                    std::function<std::uint64_t()> clock);
    ~PerformanceSpan();
    PerformanceSpan(const PerformanceSpan&) = delete;
    PerformanceSpan& operator=(const PerformanceSpan&) = delete;

    // The span of every disabled probe: zero IDs, no recorder, never finished.
    static const std::shared_ptr<PerformanceSpan>& inert();

    // Ends the span and records its `ended` sample with the given counters, or those given at begin.
    // `succeeded` is recorded as `cancelled` when `stopToken` says the calling task was cancelled.
    // Returns whether this call ended the span.
    bool finish(PerformanceOutcome outcome, const std::optional<PerformanceCounters>& counters = std::nullopt,
                const std::stop_token& stopToken = {});

    // Runs `body` with `bindings` carrying this span's correlation (the body gets them to pass on) and
    // finishes the span as the body ends: succeeded with its initial counters, cancelled on a
    // CancellationError, failed on any other error, which is rethrown unchanged.
    template <class Body>
    auto measure(const PerformanceBindings& bindings, Body&& body) -> decltype(body(bindings));

    // Callers test this before computing counters that cost work.
    bool isEnabled() const noexcept { return recorder_ != nullptr; }
    bool isRecording() const noexcept { return isEnabled(); }
    bool isFinished() const;

    const UUID& intervalID() const noexcept { return start_.intervalID; }
    const UUID& correlationID() const noexcept { return start_.correlationID; }
    PerformanceOperation operation() const noexcept { return start_.operation; }
    PerformanceStage stage() const noexcept { return start_.stage; }

private:
    const Start start_;
    const std::shared_ptr<PerformanceMeasuring> recorder_;
    const std::function<std::uint64_t()> clock_;
    mutable std::mutex finishedMutex_;
    bool finished_ = false;
};

// The measurement values of a piece of work, passed along with it to whatever it starts: an inner
// piece of work takes a copy with one value changed, and the outer one keeps its own.
struct PerformanceBindings {
    PerformanceProbe probe = PerformanceProbe::shared();
    std::optional<UUID> correlationID;
    PerformanceOperation operation = PerformanceOperation::unspecified;

    PerformanceBindings withProbe(PerformanceProbe boundProbe) const;
    PerformanceBindings withCorrelationID(UUID boundCorrelationID) const;
    PerformanceBindings withOperation(PerformanceOperation boundOperation) const;
};

namespace PerformanceMeasurement {

// Begins a span on the bound probe.
[[nodiscard]] std::shared_ptr<PerformanceSpan> begin(const PerformanceBindings& bindings,
                                                     PerformanceOperation operation, PerformanceStage stage,
                                                     const PerformanceCounters& counters,
                                                     bool newCorrelation);

// Begins a span of one stage of the bound operation, for layers that do not know what the user asked
// for (the Git runner, the repository session).
[[nodiscard]] std::shared_ptr<PerformanceSpan>
beginStage(const PerformanceBindings& bindings, PerformanceStage stage, const PerformanceCounters& counters);

} // namespace PerformanceMeasurement

template <class Body>
auto PerformanceSpan::measure(const PerformanceBindings& bindings, Body&& body) -> decltype(body(bindings)) {
    const PerformanceBindings inner = bindings.withCorrelationID(correlationID());
    try {
        if constexpr (std::is_void_v<decltype(body(inner))>) {
            body(inner);
            finish(PerformanceOutcome::succeeded);
        } else {
            auto value = body(inner);
            finish(PerformanceOutcome::succeeded);
            return value;
        }
    } catch (const CancellationError&) {
        finish(PerformanceOutcome::cancelled);
        throw;
    } catch (...) {
        finish(PerformanceOutcome::failed);
        throw;
    }
}

} // namespace vandrel

template <>
struct std::hash<vandrel::PerformanceCounters> {
    std::size_t operator()(const vandrel::PerformanceCounters& counters) const noexcept {
        std::size_t seed = 0;
        for (const std::int64_t count :
             {counters.bytes(), counters.items(), counters.cacheEntries(), counters.cacheBytes(),
              counters.cacheHits(), counters.cacheMisses()}) {
            vandrel::hashCombine(seed, std::hash<std::int64_t>{}(count));
        }
        return seed;
    }
};
