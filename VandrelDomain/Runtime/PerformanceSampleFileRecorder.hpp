#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vandrel {

// Writes spans as named intervals, one JSON object per line: a "begin" line with the operation, stage
// and correlation, an "end" line with the outcome and counters, paired by `signpostID`. Lines are
// appended to a file readable by its owner only, each with one write, so lines of concurrent spans
// never interleave.
class PerformanceSampleFileRecorder final : public PerformanceMeasuring {
public:
    static constexpr std::string_view fileName = "PerformanceSamples.jsonl";
    static constexpr std::string_view subsystem = "com.dorvale.VandrelQA";
    static constexpr std::string_view category = "Performance";
    static constexpr std::string_view intervalName = "VandrelPerformance";
    // Spans never finished cannot make the map of open intervals grow beyond this.
    static constexpr std::size_t maximumOpenIntervals = 256;

    // Records nothing until a file is attached, as a trace facility that is not recording yet.
    PerformanceSampleFileRecorder() = default;
    // Opens the file for appending, creating it with mode 0600. When it cannot be opened, nothing is
    // recorded.
    explicit PerformanceSampleFileRecorder(const FileURL& file);
    ~PerformanceSampleFileRecorder() override;
    PerformanceSampleFileRecorder(const PerformanceSampleFileRecorder&) = delete;
    PerformanceSampleFileRecorder& operator=(const PerformanceSampleFileRecorder&) = delete;

    void record(const PerformanceSample& sample) noexcept override;

    // Sends the samples from now on to `file`, opened as the constructor opens it. Only the first file
    // attached counts; a recorder that has one keeps it.
    void attach(const FileURL& file) noexcept;

    bool isRecording() const noexcept { return descriptor_.load() >= 0; }

private:
    void writeLine(std::string_view line) const noexcept;

    // Set once, possibly while other threads record.
    std::atomic<int> descriptor_ = -1;
    std::mutex intervalsMutex_;
    // Interval ID of each open span to the signpost ID its lines carry.
    std::unordered_map<UUID, std::uint64_t> intervals_;
    std::uint64_t lastSignpostID_ = 0;
};

} // namespace vandrel
