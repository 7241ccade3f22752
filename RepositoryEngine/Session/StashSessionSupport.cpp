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

} // namespace vandrel
