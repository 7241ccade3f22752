#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the session's stash operations share.
namespace vandrel {

// A stash operation's refusal, reported against the stash list.
GitCommandFailure stashRefusal(std::string_view message);

// The repository folder with every symbolic link resolved, or as given where it cannot be resolved.
std::string canonicalRepositoryPath(const FileURL& repositoryURL);

// The paths' exact bytes.
std::set<std::string> byteSet(const std::vector<RepositoryPath>& paths);

} // namespace vandrel
