#include "RepositoryEngine/Session/StashSessionSupport.hpp"

#include "VandrelDomain/Requests/GitRequest.hpp"

#include <cstdlib>
#include <optional>

namespace vandrel {

GitCommandFailure stashRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::stashes(), std::nullopt, std::string(message));
}

std::string canonicalRepositoryPath(const FileURL& repositoryURL) {
    std::string path = repositoryURL.path();
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return path;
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

} // namespace vandrel
