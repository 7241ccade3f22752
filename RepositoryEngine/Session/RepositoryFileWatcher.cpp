/*
 * Condenses batches of raw file-system events into repository watch events and pushes them into a
 * stream for one reader. The folders to watch come from `eventRoots`; each batch passes through
 * `eventForDelivery`, which unites the impacts of its paths into one event or none. The stream's
 * producer sets everything up before it starts the watch, then stays parked in `waitForStop`,
 * because the callbacks refer to its local variables. The caller is held back until the producer
 * has reported that the watch runs or has failed.
 */
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vandrel {
namespace {

// Dropped events, a changed or unmounted root, or folders whose changes must be scanned for; 0x08 (event
// identifiers wrapped) is never set here but belongs to the mask.
constexpr std::uint32_t rescanFlags = FileSystemEventFlags::mustScanSubdirectories |
                                      FileSystemEventFlags::userDropped |
                                      FileSystemEventFlags::kernelDropped | 0x08 |
                                      FileSystemEventFlags::rootChanged | FileSystemEventFlags::unmount;

// The union of the two, built in `united`: a delivery can hold tens of thousands of paths, and a new
// value per path would copy the growing set each time.
void uniteInPlace(RepositoryRefreshImpact& united, const RepositoryRefreshImpact& impact) {
    united.components.insert(impact.components.begin(), impact.components.end());
    // A missing path set absorbs the others: once one impact comes without it, the union stays
    // without it, in whatever order the paths arrive. {a} united with none gives none, and a later
    // {b} does not bring the set back.
    if (!impact.worktreePaths) {
        united.worktreePaths.reset();
    } else if (united.worktreePaths) {
        united.worktreePaths->insert(impact.worktreePaths->begin(), impact.worktreePaths->end());
    }
    united.indexChanged = united.indexChanged || impact.indexChanged;
    united.headChanged = united.headChanged || impact.headChanged;
}

// Blocks until `stop` is requested. The predicate is always false, so a spurious wake-up goes back
// to waiting, and a stop requested beforehand returns at once.
void waitForStop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
}

} // namespace

std::optional<RepositoryWatchEvent>
RepositoryFileWatcher::eventForDelivery(const RepositoryWatchRoots& roots,
                                        const std::vector<FileSystemEvent>& events) {
    // The path set starts present but empty. Starting without one would make `uniteInPlace` drop
    // every path that follows.
    RepositoryRefreshImpact united{.components = {},
                                   .worktreePaths = std::unordered_set<RepositoryPath>{},
                                   .indexChanged = false,
                                   .headChanged = false};
    for (const auto& event : events) {
        if ((event.flags & rescanFlags) != 0) {
            return RepositoryWatchEvent{.value = RepositoryWatchEvent::RequiresRescan{}};
        }
        const bool isDirectory = (event.flags & FileSystemEventFlags::itemIsDirectory) != 0;
        if (const auto impact = roots.refreshImpact(event.path, isDirectory)) {
            uniteInPlace(united, *impact);
        }
    }
    // Only the components decide whether anything is reported; an impact that names none yields no
    // event.
    if (united.components.empty()) {
        return std::nullopt;
    }
    return RepositoryWatchEvent{.value = RepositoryWatchEvent::Changed{.impact = std::move(united)}};
}

std::vector<FileSystemEventRoot> RepositoryFileWatcher::eventRoots(const RepositoryWatchRoots& roots) {
    std::vector<FileSystemEventRoot> eventRoots;
    for (const auto& path : roots.watchedPaths()) {
        // The comparison is on the exact path text, so the roots and `watchedPaths` must spell a
        // folder the same way.
        const bool isGitDirectory = (roots.gitDirectoryURL && roots.gitDirectoryURL->path() == path) ||
                                    (roots.commonDirectoryURL && roots.commonDirectoryURL->path() == path);
        if (isGitDirectory) {
            eventRoots.push_back(
                {.path = path, .excludedSubpaths = {"objects", "lfs"}, .skipsNestedRepositories = false});
        } else if (!roots.gitDirectoryURL && !roots.commonDirectoryURL) {
            // Without known metadata the working tree's own ".git" is watched as part of it.
            eventRoots.push_back({.path = path,
                                  .excludedSubpaths = {".git/objects", ".git/lfs"},
                                  .skipsNestedRepositories = true});
        } else {
            eventRoots.push_back({.path = path, .excludedSubpaths = {}, .skipsNestedRepositories = true});
        }
    }
    return eventRoots;
}

EventStream<RepositoryWatchEvent>
RepositoryFileWatcher::watch(const RepositoryWatchRoots& roots,
                             std::optional<std::chrono::system_clock::time_point> changedSince) const {
    return watchCatchingUp(roots, changedSince, nullptr);
}

EventStream<RepositoryWatchEvent>
RepositoryFileWatcher::watchCatchingUp(const RepositoryWatchRoots& roots,
                                       std::optional<std::chrono::system_clock::time_point> changedSince,
                                       const std::shared_ptr<RepositoryWatchCatchUp>& catchUp) const {
    const std::chrono::duration<double> window(latency);
    // Returns once the folders are watched, so that every change made after the call is seen.
    auto started = std::make_shared<std::promise<void>>();
    // The promise is shared because the wait at the end can return, and this frame go away, while
    // the producer is still inside `set_value`.
    std::future<void> watching = started->get_future();
    auto stream = EventStream<RepositoryWatchEvent>::start(
        BufferingPolicy::unbounded(),
        [roots, window, started, changedSince, catchUp](EventStreamWriter<RepositoryWatchEvent>& writer,
                                                        std::stop_token stop) {
            // The stream's thread yields while this one waits; it is stopped before the writer goes away.
            FileSystemEventStream events(eventRoots(roots), window,
                                         [&](const std::vector<FileSystemEvent>& batch) {
                                             if (auto event = eventForDelivery(roots, batch)) {
                                                 writer.yield(std::move(*event));
                                             }
                                         });
            // Both this and the catch-up callback are registered before `start`, so they are in
            // place when the first events arrive.
            if (changedSince) {
                events.reportChangesSince(*changedSince);
            }
            events.onCaughtUp([&](std::uint64_t number) {
                writer.yield(RepositoryWatchEvent{.value = RepositoryWatchEvent::CaughtUp{.number = number}});
            });
            const bool running = events.start();
            // A failed start yields its event and skips the waiting, but still runs through to
            // `set_value`; otherwise the caller would block for good.
            if (!running) {
                writer.yield(RepositoryWatchEvent{.value = RepositoryWatchEvent::Failed{}});
            }
            // Attached only to a running watch, and before the caller is released, so a catch-up
            // can be asked for as soon as this call returns.
            if (running && catchUp) {
                catchUp->attach([&events](std::uint64_t number) { return events.catchUp(number); });
            }
            started->set_value();
            if (running) {
                waitForStop(stop);
                // The attached function refers to the local `events`, so it is withdrawn before
                // that stream is stopped and destroyed.
                if (catchUp) {
                    catchUp->detach();
                }
                events.stop();
            }
        });
    watching.wait();
    return stream;
}

} // namespace vandrel
