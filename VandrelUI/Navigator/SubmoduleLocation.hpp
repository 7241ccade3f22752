#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>

namespace vandrel {

// The working tree of a submodule, for opening it in its own window: none for a path with an empty,
// "." or ".." component, which could name a folder outside the repository's working tree.
std::optional<FileURL> submoduleWorkingTreeURL(const FileURL& repositoryURL, const RepositoryPath& path);

} // namespace vandrel
