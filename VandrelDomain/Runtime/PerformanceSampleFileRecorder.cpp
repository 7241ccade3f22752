/*
 * Turns begin and end samples into JSON lines appended to one file. The descriptor is an atomic
 * that leaves -1 once, when attach succeeds, and the destructor closes it. A begin takes the next
 * signpost ID, writes its line and stores the ID under the sample's interval ID; the matching end
 * takes that entry out and writes its line with the same ID. The map and the ID counter are shared
 * by recording threads and used under the mutex, while an end line is written after the lock is
 * released.
 */
#include "VandrelDomain/Runtime/PerformanceSampleFileRecorder.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

std::string beginMessage(const PerformanceSample& sample) {
    return "operation=" + std::string(rawValue(sample.operation)) +
           " stage=" + std::string(rawValue(sample.stage)) + " correlation=" + sample.correlationID.text();
}

std::string endMessage(const PerformanceSample& sample) {
    const auto& counts = sample.counters.counts();
    // An ended sample that carries no outcome is logged as cancelled.
    const std::string outcome(rawValue(sample.outcome.value_or(PerformanceOutcome::cancelled)));
    // Six 64-bit numbers of at most 20 characters plus 54 characters of labels need 174 and a
    // terminator, so 256 does not truncate; a further counter has to be added to that sum.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  " bytes=%" PRId64 " items=%" PRId64 " cacheEntries=%" PRId64 " cacheBytes=%" PRId64
                  " hits=%" PRId64 " misses=%" PRId64,
                  counts.bytes, counts.items, counts.cacheEntries, counts.cacheBytes, counts.cacheHits,
                  counts.cacheMisses);
    return "outcome=" + outcome + numbers;
}

std::string line(std::string_view event, std::uint64_t signpostID, std::uint64_t uptimeNanoseconds,
                 std::string message) {
    nlohmann::json object = {
        {"subsystem", PerformanceSampleFileRecorder::subsystem},
        {"category", PerformanceSampleFileRecorder::category},
        {"name", PerformanceSampleFileRecorder::intervalName},
        {"event", event},
        {"signpostID", signpostID},
        {"uptimeNanoseconds", uptimeNanoseconds},
        {"message", std::move(message)},
    };
    // dump escapes line breaks inside strings, so the one added here is the only one in the line.
    // It throws on invalid UTF-8, and record then drops the sample.
    return object.dump() + "\n";
}

} // namespace

PerformanceSampleFileRecorder::PerformanceSampleFileRecorder(const FileURL& file) {
    attach(file);
}

PerformanceSampleFileRecorder::~PerformanceSampleFileRecorder() {
    if (const int descriptor = descriptor_.load(); descriptor >= 0) {
        ::close(descriptor);
    }
}

void PerformanceSampleFileRecorder::attach(const FileURL& file) noexcept {
    if (isRecording()) {
        return;
    }
    const int descriptor =
        ::open(file.path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return;
    }
    // A file left by an earlier run keeps its mode on open; the samples must stay the owner's only.
    int unattached = -1;
    // Two threads may both get past the check at the top; the exchange lets one descriptor in and
    // the other is closed below.
    if (::fchmod(descriptor, 0600) != 0 || !descriptor_.compare_exchange_strong(unattached, descriptor)) {
        ::close(descriptor);
    }
}

void PerformanceSampleFileRecorder::record(const PerformanceSample& sample) noexcept {
    try {
        if (sample.phase == PerformancePhase::ended) {
            std::optional<std::uint64_t> signpostID;
            {
                std::lock_guard lock(intervalsMutex_);
                // An end whose begin was not recorded, because no file was attached or the map was
                // full, finds no entry and writes nothing.
                if (const auto interval = intervals_.find(sample.intervalID); interval != intervals_.end()) {
                    signpostID = interval->second;
                    intervals_.erase(interval);
                }
            }
            // Removed before the end is written, so one interval is never ended twice.
            if (signpostID && isRecording()) {
                writeLine(line("end", *signpostID, sample.uptimeNanoseconds, endMessage(sample)));
            }
            return;
        }
        if (!isRecording()) {
            return;
        }
        // The begin line and the entry are one step to other threads, so an end never overtakes its begin.
        std::lock_guard lock(intervalsMutex_);
        // With 256 entries the next begin is dropped, until an end removes one.
        if (intervals_.size() >= maximumOpenIntervals) {
            return;
        }
        const std::uint64_t signpostID = ++lastSignpostID_;
        writeLine(line("begin", signpostID, sample.uptimeNanoseconds, beginMessage(sample)));
        intervals_.insert_or_assign(sample.intervalID, signpostID);
    } catch (...) {
        // Measurement never changes behaviour: a sample that cannot be written is dropped.
    }
}

void PerformanceSampleFileRecorder::writeLine(std::string_view text) const noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor_.load(), text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // After a short write, say 200 of 300 bytes, the loop goes on with the remaining 100.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace vandrel
