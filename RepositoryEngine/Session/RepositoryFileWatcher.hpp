#pragma once

#include "RepositoryEngine/Session/RepositoryWatching.hpp"
#include "VandrelPlatform/FileSystemEventStream.hpp"

#include <optional>
#include <vector>

namespace vandrel {

// Watches a repository through the platform's file-system event stream: one delivery of changed paths
// becomes at most one event, the united impact of its paths.
class RepositoryFileWatcher final : public RepositoryWatching {
public:
    // Seconds that changes following a delivery are gathered for; the first change after a quiet
    // period goes out at once.
    double latency = 0.15;

    explicit RepositoryFileWatcher(double latency = 0.15) : latency(latency) {}

    // Every call starts a watch of its own, which ends when the reader ends. A watch that cannot
    // start (a root missing, the watch limit reached) yields `failed` and ends.
    [[nodiscard]] EventStream<RepositoryWatchEvent>
    watch(const RepositoryWatchRoots& roots,
          std::optional<std::chrono::system_clock::time_point> changedSince = std::nullopt) const override;
    // A catch-up delivers what changed before it was asked for at once, however the changes are being
    // gathered, and is answered after it.
    [[nodiscard]] EventStream<RepositoryWatchEvent>
    watchCatchingUp(const RepositoryWatchRoots& roots,
                    std::optional<std::chrono::system_clock::time_point> changedSince,
                    const std::shared_ptr<RepositoryWatchCatchUp>& catchUp) const override;

    // The event for one delivery: `requiresRescan` as soon as an event says changes were lost (what
    // came before it in the delivery is dropped), otherwise the union of the paths' impacts, or nothing
    // when every path is ignored.
    static std::optional<RepositoryWatchEvent> eventForDelivery(const RepositoryWatchRoots& roots,
                                                                const std::vector<FileSystemEvent>& events);

    // The folders to watch and what to leave out below each: the object stores and large-file stores
    // of the Git directories, and the repositories nested in the working tree.
    static std::vector<FileSystemEventRoot> eventRoots(const RepositoryWatchRoots& roots);
};

} // namespace vandrel
