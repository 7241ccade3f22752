#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vandrel {

// The application's helper program `name` (VandrelAskPass, VandrelGitEditor): in libexec/vandrel/
// beside the folder of the running executable, else in the build tree's libexec/vandrel/ (where the
// tests find them). Nothing when neither holds an executable file of that name.
std::optional<FileURL> auxiliaryExecutableURL(std::string_view name);

// The same search from a given executable's path, without the build-tree fallback.
std::optional<FileURL> auxiliaryExecutableURL(std::string_view name,
                                              const std::filesystem::path& runningExecutable);

} // namespace vandrel
