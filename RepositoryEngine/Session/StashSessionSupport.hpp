#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the session's stash operations share.
namespace vandrel {

// A stash operation's refusal, reported against the stash list.
GitCommandFailure stashRefusal(std::string_view message);

// The repository folder with every symbolic link resolved, or as given where it cannot be resolved.
std::string canonicalRepositoryPath(const FileURL& repositoryURL);

// The paths' exact bytes.
std::set<std::string> byteSet(const std::vector<RepositoryPath>& paths);

// Index or tree entries grouped by their path's bytes, each group in the order of the list. The groups
// refer to the list's paths, which must outlive them.
class StashEntriesByPath {
public:
    explicit StashEntriesByPath(const std::vector<StashIndexEntry>& entries);
    // The entries of `path`, in list order; empty when it has none.
    std::vector<StashIndexEntry> operator()(const RepositoryPath& path) const;

private:
    std::unordered_map<std::string_view, std::vector<const StashIndexEntry*>> groups_;
};

} // namespace vandrel
