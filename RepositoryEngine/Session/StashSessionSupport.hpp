#pragma once

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <exception>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the session's stash operations share.
namespace vandrel {

class WorkerPool;

// A stash operation's refusal, reported against the stash list.
GitCommandFailure stashRefusal(std::string_view message);

// The repository folder with every symbolic link resolved, or as given where it cannot be resolved.
std::string canonicalRepositoryPath(const FileURL& repositoryURL);

// The paths' exact bytes.
std::set<std::string> byteSet(const std::vector<RepositoryPath>& paths);

// One working file as a stash check reads it (ConflictFileAccess::snapshot, a missing parent folder
// counting as a missing file), or the error that read stopped with.
struct StashWorkingFileRead {
    ConflictFileAccess::Snapshot snapshot;
    std::exception_ptr error;
};

// The working files of `paths`, in their order, each read as a stash check reads it; without
// `keepBytes` only their versions are kept. The reads are independent and only read, so a share of them
// runs on each of a few workers of `pool`: the outcome is the one of reading them one after the other,
// only sooner. Like those reads, they run to their end.
std::vector<StashWorkingFileRead> readStashWorkingFiles(WorkerPool& pool, const FileURL& repositoryURL,
                                                        std::span<const RepositoryPath> paths,
                                                        bool keepBytes);

// Index or tree entries grouped by their path's bytes, each group in the order of the list. The groups
// refer to the list's paths, which must outlive them.
class StashEntriesByPath {
public:
    explicit StashEntriesByPath(const std::vector<StashIndexEntry>& entries);
    // The entries of `path`, in list order; empty when it has none.
    std::vector<StashIndexEntry> operator()(const RepositoryPath& path) const;
    // How many entries `path` has.
    std::size_t count(const RepositoryPath& path) const;
    // Whether every entry of `path` is one a stash supports (allStashIndexEntriesSupported); true when
    // it has none.
    bool allSupported(const RepositoryPath& path) const;

private:
    std::unordered_map<std::string_view, std::vector<const StashIndexEntry*>> groups_;
};

} // namespace vandrel
