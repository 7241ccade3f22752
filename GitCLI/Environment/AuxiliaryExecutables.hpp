#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vandrel {

// The application's helper program `name` (VandrelAskPass, VandrelGitEditor): in libexec/vandrel/
// beside the folder of the running executable (bin/../libexec/vandrel/ of an installed prefix, and the
// build tree's libexec/vandrel/ for the programs one folder below its root), wherever that folder
// lies: no path of the build is kept in the program. Nothing when it holds no executable file of that
// name.
std::optional<FileURL> auxiliaryExecutableURL(std::string_view name);

// The same search from a given executable's path.
std::optional<FileURL> auxiliaryExecutableURL(std::string_view name,
                                              const std::filesystem::path& runningExecutable);

} // namespace vandrel
