/*
 * Reads working files in parallel for stash checks and indexes stash entries by path, next to
 * small helpers for refusals, canonical paths and path sets. The parallel read splits the paths
 * into contiguous shares, runs the first on the calling thread and the others on the pool, and
 * lets each share write only its own slots of one preallocated result. A failed read is stored in
 * its slot instead of being thrown, so callers have to look at each slot's error. The path index
 * keeps views and pointers into the caller's entry list and answers lookups from them.
 */
#include "RepositoryEngine/Session/StashSessionSupport.hpp"

#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Stash/StashUtilities.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace vandrel {

GitCommandFailure stashRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::stashes(), std::nullopt, std::string(message));
}

std::string canonicalRepositoryPath(const FileURL& repositoryURL) {
    std::string path = repositoryURL.path();
    // Given a null buffer, realpath allocates the result itself, so it must be released with free
    // once copied. A null return leaves the path as given.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return path;
}

std::vector<StashWorkingFileRead> readStashWorkingFiles(WorkerPool& pool, const FileURL& repositoryURL,
                                                        std::span<const RepositoryPath> paths,
                                                        bool keepBytes) {
    // The vector gets its full size before any helper starts and is never resized, so the shares
    // can fill separate elements without a lock.
    std::vector<StashWorkingFileRead> reads(paths.size());
    // The root is resolved once for all the files; where that fails, each read fails as it would alone.
    const WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL);
    const auto readRange = [&](std::size_t first, std::size_t last) {
        // Callers list the paths in path order, so the files of one folder mostly follow each other in
        // a share, and the share walks to that folder once.
        std::optional<ConflictFileAccess::FolderKeepingReader> reader;
        if (root.isOpen()) {
            reader.emplace(root.get());
        }
        for (std::size_t index = first; index < last; ++index) {
            // The catch sits inside the loop so that one unreadable file does not end its share.
            try {
                reads[index].snapshot = reader ? reader->snapshot(paths[index], true)
                                               : ConflictFileAccess::snapshot(repositoryURL, paths[index], true);
                // Dropping the bytes right after each read keeps the contents of a long list from
                // piling up in memory.
                if (!keepBytes) {
                    reads[index].snapshot.bytes.reset();
                }
            } catch (...) {
                reads[index].error = std::current_exception();
            }
        }
    };
    // Small reads are not worth a worker; beyond a few workers the file system gains little.
    constexpr std::size_t filesPerShare = 128;
    constexpr std::size_t maximumShares = 6;
    // Both divisions round up. 300 paths give 3 shares of 100; 2000 would give 16, are capped at
    // 6, and get a share size of 334 with 330 left for the last. An empty list still gives one
    // share, of size 0.
    const std::size_t shares =
        std::clamp<std::size_t>((paths.size() + filesPerShare - 1) / filesPerShare, 1, maximumShares);
    const std::size_t shareSize = (paths.size() + shares - 1) / shares;
    std::vector<Task<void>> helpers;
    helpers.reserve(shares);
    // Every helper ends before the reads it fills go away, whatever happens here.
    struct Awaiting {
        // The helpers use the reader lambda, the root and the results by reference. This guard is
        // declared after all of them, so it is destroyed first and waits even when starting a task
        // or the local share throws.
        std::vector<Task<void>>& tasks;
        ~Awaiting() {
            for (const Task<void>& task : tasks) {
                task.wait();
            }
        }
    } awaiting{helpers};
    for (std::size_t share = 1; share < shares; ++share) {
        const std::size_t first = std::min(paths.size(), share * shareSize);
        const std::size_t last = std::min(paths.size(), first + shareSize);
        // The bounds are captured by value because they change with each turn of the loop.
        helpers.push_back(
            Task<void>::run(pool, [&readRange, first, last](std::stop_token) { readRange(first, last); }));
    }
    readRange(0, std::min(paths.size(), shareSize));
    // This wait cannot be left to the guard, whose destructor runs only after the return value has
    // been formed.
    for (const Task<void>& task : helpers) {
        task.wait();
    }
    return reads;
}

std::set<std::string> byteSet(const std::vector<RepositoryPath>& paths) {
    std::set<std::string> set;
    for (const RepositoryPath& path : paths) {
        set.insert(path.bytes);
    }
    return set;
}

StashEntriesByPath::StashEntriesByPath(const std::vector<StashIndexEntry>& entries) {
    for (const StashIndexEntry& entry : entries) {
        // Growing or changing the list after this can leave both the keys and the stored pointers
        // dangling.
        groups_[entry.path.bytes].push_back(&entry);
    }
}

std::vector<StashIndexEntry> StashEntriesByPath::operator()(const RepositoryPath& path) const {
    std::vector<StashIndexEntry> found;
    if (const auto group = groups_.find(path.bytes); group != groups_.end()) {
        found.reserve(group->second.size());
        for (const StashIndexEntry* entry : group->second) {
            found.push_back(*entry);
        }
    }
    return found;
}

std::size_t StashEntriesByPath::count(const RepositoryPath& path) const {
    const auto group = groups_.find(path.bytes);
    return group != groups_.end() ? group->second.size() : 0;
}

bool StashEntriesByPath::allSupported(const RepositoryPath& path) const {
    const auto group = groups_.find(path.bytes);
    return group == groups_.end() ||
           std::all_of(group->second.begin(), group->second.end(), [](const StashIndexEntry* entry) {
               // The group holds pointers rather than adjacent entries, so each entry is passed as
               // a span of one.
               return allStashIndexEntriesSupported(std::span<const StashIndexEntry>(entry, 1));
           });
}

} // namespace vandrel
